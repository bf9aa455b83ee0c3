#include "shell/ReportServices.h"

#include "dialogs/MosaicSheet.h"
#include "dialogs/WordReport.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewServices.h"

#include <cstdlib>

void InstallReportServices()
{
    InstalledReportTemplatePath = [] { return ModuleSiblingPath(".docx"); };
    // The mosaic's pages go to the window that ran the command: the main frame.
    AppDialogs.MosaicPrintSheet = [](wxWindow* parent, const std::vector<std::pair<std::wstring, PackedDib*>>& images) {
        RunMosaicPrintSheet(parent, images, parent);
    };
}

void ShellViewImageServices::WordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables)
{
    if (!TheScopeApp) {
        for (PackedDib p : pictures) std::free(p);
        return;
    }
    GenerateWordReport(std::move(pictures), tables, TheScopeApp->Profile(), TheScopeApp->MainFrame());
}
