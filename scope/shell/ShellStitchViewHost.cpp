// The live stitching window's follow mode comes from the application's settings, and its
// tracking state goes to whichever main frame the program has.
#include "compose/StitchView.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHosts.h"

namespace {

class ShellStitchViewHost final : public StitchViewHost {
public:
    int FollowMode() override { return TheScopeApp->Settings().StitchScrollMode ? 1 : 0; }
    void ShowTrackingIcon(int state) override
    {
        if (TheScopeApp->MainFrame()) TheScopeApp->MainFrame()->Status().SetStatusIcon(state);
    }
};

} // namespace

void InstallStitchViewHost()
{
    static ShellStitchViewHost host;
    TheStitchViewHost.Set(&host);
}
