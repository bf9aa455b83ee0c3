// Names are made at the system's local time; the record rename question is the program's
// rename dialog, whose "Don't show the rename dialog later" clears the switch.
#include "dialogs/CaptureNaming.h"
#include "dialogs/RenameDlg.h"
#include "shell/DialogHosts.h"
#include "shell/ScopeApp.h"
#include "win/Profile.h"

namespace {

class ShellCaptureNamingHost final : public CaptureNamingHost {
public:
    std::tm LocalTime() override { return SystemLocalTime(); }

    bool AskRecordRename(std::wstring& name) override
    {
        CRecordRenameDlg dialog(TheScopeApp->MainWindow(), name);
        if (dialog.ShowModal() != wxID_OK) return false;
        name = dialog.Name();
        if (dialog.DontShowAgain()) {
            TheScopeApp->Settings().RecordShowRenameDlg = false;
            TheScopeApp->Profile().WriteProfileInt(L"Record", L"ShowRenameDlg", 0);
        }
        return true;
    }
};

} // namespace

void InstallCaptureNamingHost()
{
    static ShellCaptureNamingHost host;
    TheCaptureNamingHost.Set(&host);
}
