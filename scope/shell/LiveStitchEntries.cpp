// The live stitching entries of the composition table: the Stitch command on a camera window
// opens a stitching window over it, and used again stops it with the panorama kept.
#include <wx/aui/tabmdi.h>

#include "compose/ComposeEntries.h"
#include "compose/StitchView.h"
#include "shell/LiveComposition.h"
#include "shell/ScopeApp.h"

void InstallLiveStitchEntries()
{
    ComposeEntries.StitchFrame = []() -> wxWindow* {
        wxAuiMDIParentFrame* main = nullptr;
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveStitchFrame(main, camera) : nullptr;
    };
    ComposeEntries.LiveStitchRunning = [] { return LiveStitchRunning(); };
    ComposeEntries.StopLiveStitch = [] { StopCurrentLiveStitch(); };
    StitchFollowModeSource = [] { return TheScopeApp && !TheScopeApp->Settings().StitchScrollMode ? 0 : 1; };
}
