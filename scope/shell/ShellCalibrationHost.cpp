// The calibration dialog over the application's magnification table: a new calibration
// becomes current, the table file is saved and the windows are told.
#include "dialogs/CalibrationDlgs.h"
#include "shell/AppCommands.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"

namespace {

class ShellCalibrationHost final : public CalibrationHost {
public:
    MagnificationRecords* Table() override { return &AppMagnification(); }

    void Added(int index) override
    {
        SyncMagnificationScales();
        TheScopeApp->SetMagnificationIndex(index);
        SaveAndAnnounceMagnification(TheScopeApp->MainFrame());
    }
};

} // namespace

void InstallCalibrationHost()
{
    static ShellCalibrationHost host;
    TheCalibrationHost.Set(&host);
}
