#include "shell/ShellHosts.h"

#include "measure/ShapeDialogs.h"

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
}
