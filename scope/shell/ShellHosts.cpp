#include "shell/ShellHosts.h"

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
}
