#include "shell/ShellHosts.h"

#include "camerapane/CameraCorrectionDlg.h"
#include "camerapane/CameraPgtDlg.h"
#include "measure/ShapeDialogs.h"
#include "strovid/Dialogs.h"
#include "twain/SourceManager.h"
#include "ui/KeepAwake.h"
#include "ui/NameDlg.h"
#include "ui/WizardSheet.h"

void InstallShellHosts()
{
    InstallCameraPaneHost();
    InstallLiveStackHost();
    InstallTriggerClock();
    InstallStitchingHost();
    InstallHdrFusionHost();
    InstallEdfFusionHost();
    InstallColorCompositeHost();
    InstallLiveComposeHost();
    InstallEdfJobThread();
    InstallAppDialogHost();
    InstallLayerEventHost();
    InstallStitchViewHost();
    InstallShapeDialogs();
    // The dialogs of the lower modules in the toolkit's modal loop, and the buses that keep
    // the computer awake while a camera runs.
    InstallNameDlgRunner();
    InstallWizardRunner();
    ui::InstallBusInhibitors();
    strovid::InstallModalDialogRunner();
    twain::InstallWindowManagerDialogs();
    InstallCorrectionFileChooser();
    InstallPgtManagerDialogs();
}
