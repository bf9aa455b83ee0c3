// The image windows and the analysis tool windows, as start-up, shutdown and the main frame
// reach them.
#include "analysis/DialogColorComposite.h"
#include "analysis/ProfileDlg.h"
#include "shell/AppStartup.h"
#include "shell/ShellHosts.h"

namespace {

class ShellViewWindowsHost final : public ViewWindowsHost {
public:
    bool ViewsKeepOpen() override { return ViewsKeepOpenHook(); }
    void ViewToolEvent(wxWindow* view, int kind) override { ViewToolEventHook(view, kind); }
    void DestroyProfileDlg() override { CProfileDlg::DestroyInstance(); }
    void DestroyColorComposite() override { CDialogColorComposite::DestroyInstance(); }
};

} // namespace

ViewWindowsHost& ProgramViewWindowsHost()
{
    static ShellViewWindowsHost host;
    return host;
}
