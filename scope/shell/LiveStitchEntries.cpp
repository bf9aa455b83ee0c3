// The live stitching window's follow mode, from the application's settings.
#include <wx/aui/tabmdi.h>

#include "compose/StitchView.h"
#include "shell/LiveComposition.h"
#include "shell/ScopeApp.h"

void InstallLiveStitchEntries()
{
    StitchFollowModeSource = [] { return TheScopeApp && !TheScopeApp->Settings().StitchScrollMode ? 0 : 1; };
}
