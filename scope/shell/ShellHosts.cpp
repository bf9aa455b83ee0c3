#include "shell/ShellHosts.h"

#include "measure/ShapeDialogs.h"
#include "strovid/Dialogs.h"
#include "twain/SourceManager.h"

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
    // The dialogs of the lower modules in the toolkit's modal loop.
    strovid::InstallModalDialogRunner();
    twain::InstallWindowManagerDialogs();
}
