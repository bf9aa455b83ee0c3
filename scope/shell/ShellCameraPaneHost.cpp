// The camera side bar's host: its Settings... command opens the application's preferences.
#include "camerapane/CameraPane.h"
#include "shell/Preferences.h"
#include "shell/ShellHosts.h"

namespace {

class ShellCameraPaneHost final : public CameraPaneHost {
public:
    void OpenPreferences(wxWindow* mainFrame, int captureFormat, int startPage) override
    {
        RunPreferencesSheet(mainFrame, captureFormat, startPage);
    }
};

} // namespace

void InstallCameraPaneHost()
{
    static ShellCameraPaneHost host;
    TheCameraPaneHost.Set(&host);
}
