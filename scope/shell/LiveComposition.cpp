#include "shell/LiveComposition.h"

#include <wx/aui/tabmdi.h>

#include "compose/ComposeEntries.h"
#include "compose/EdfView.h"
#include "shell/ScopeApp.h"

CVideoFrame* ActiveCameraWindow(wxAuiMDIParentFrame** mainOut)
{
    AppHost* host = TheAppHost();
    wxAuiMDIParentFrame* main = host ? host->MainWindow() : nullptr;
    if (mainOut) *mainOut = main;
    return main ? dynamic_cast<CVideoFrame*>(main->GetActiveChild()) : nullptr;
}

void InstallLiveComposition()
{
    // The ED&F command on a camera window opens live EDF over it; used again, it stops it
    // with the result kept.
    ComposeEntries.EdfFrame = []() -> wxWindow* {
        wxAuiMDIParentFrame* main = nullptr;
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveEdfFrame(main, camera) : nullptr;
    };
    ComposeEntries.LiveEdfRunning = [] { return LiveEdfRunning(); };
    ComposeEntries.StopLiveEdf = [] { StopCurrentLiveEdf(); };
}
