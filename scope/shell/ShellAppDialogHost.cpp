// The dialogs of the application's commands: the magnification calibrations, the mosaic print
// sheet and the platform's print set-up.
#include <wx/printdlg.h>

#include "dialogs/CalibrationDlgs.h"
#include "dialogs/MosaicSheet.h"
#include "shell/AppCommands.h"
#include "shell/ShellHosts.h"

namespace {

class ShellAppDialogHost final : public AppDialogHost {
public:
    bool MagDlg(wxWindow* parent, MagnificationRecords& table, int& current) override
    {
        CMagDlg dialog(parent, table, current);
        if (dialog.ShowModal() != wxID_OK) return false;
        table = dialog.Table();
        current = dialog.Current();
        return true;
    }
    // The mosaic's pages go to the window that ran the command: the main frame.
    void MosaicPrintSheet(wxWindow* parent, const std::vector<std::pair<std::wstring, ConstPackedDib>>& images) override
    {
        RunMosaicPrintSheet(parent, images, parent);
    }
    bool PrintSetup(wxWindow* parent, wxPrintData& data) override
    {
        wxPrintDialogData dialogData(data);
        dialogData.SetAllPages(true);
        dialogData.EnablePageNumbers(false);
        dialogData.EnablePrintToFile(false);
        dialogData.EnableSelection(false);
        wxPrintDialog dialog(parent, &dialogData);
        if (dialog.ShowModal() != wxID_OK) return false;
        data = dialog.GetPrintDialogData().GetPrintData();
        return true;
    }
};

} // namespace

void InstallAppDialogHost()
{
    static ShellAppDialogHost host;
    TheAppDialogHost.Set(&host);
}
