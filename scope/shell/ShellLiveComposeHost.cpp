// Live stitching and live EDF over the active camera window.
#include <wx/aui/tabmdi.h>

#include "compose/ComposeEntries.h"
#include "compose/EdfView.h"
#include "compose/StitchView.h"
#include "shell/LiveComposition.h"
#include "shell/ShellHosts.h"

namespace {

class ShellLiveComposeHost final : public LiveComposeHost {
public:
    // The Stitch and ED&F commands on a camera window open the live window over it; used
    // again, they stop it with the result kept.
    wxWindow* StitchFrame() override
    {
        wxAuiMDIParentFrame* main = nullptr;
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveStitchFrame(main, camera) : nullptr;
    }
    wxWindow* EdfFrame() override
    {
        wxAuiMDIParentFrame* main = nullptr;
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveEdfFrame(main, camera) : nullptr;
    }
    bool LiveStitchRunning() override { return ::LiveStitchRunning(); }
    bool LiveEdfRunning() override { return ::LiveEdfRunning(); }
    void StopLiveStitch() override { StopCurrentLiveStitch(); }
    void StopLiveEdf() override { StopCurrentLiveEdf(); }
};

} // namespace

void InstallLiveComposeHost()
{
    static ShellLiveComposeHost host;
    TheLiveComposeHost.Set(&host);
}
