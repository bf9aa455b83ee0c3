#include "shell/ShellHosts.h"

#include "measure/ShapeDialogs.h"

void InstallShellHosts()
{
    InstallCameraPaneHost();
    InstallLiveStackServices();
    InstallTriggerClock();
    InstallShellComposeServices();
    InstallEdfJobThread();
    InstallAppDialogs();
    InstallLayerEventHost();
    InstallStitchViewHost();
    InstallShapeDialogs();
}
