// The Word report's place in the program: the report command of the image windows and the
// thumbnail browser, and the mosaic sheet.
#include "dialogs/MosaicSheet.h"
#include "dialogs/WordReport.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewHosts.h"

#include <cstdlib>

void ShellViewImageHost::WordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables)
{
    if (!TheScopeApp) {
        for (PackedDib p : pictures) std::free(p);
        return;
    }
    GenerateWordReport(std::move(pictures), tables, TheScopeApp->Profile(), TheScopeApp->MainFrame());
}
