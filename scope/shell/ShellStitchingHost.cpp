// Stitching as this program has it: the stitching wizard (with its image page over open
// windows) and the processing layer's stitcher reporting to the progress window.
#include "app/AppHost.h"
#include "compose/ComposeEntries.h"
#include "compose/StitchWizard.h"
#include "ipex/Ipex.h"
#include "shell/ComposeChoices.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHosts.h"

namespace {

class ShellStitchingHost final : public StitchingHost {
public:
    // The caller's settings are replaced only when the wizard ends with kWizardFinish. With
    // another answer they stay as they were, and the answer itself is returned so that the caller
    // can tell the cases apart.
    int StitchPropertySheet(wxWindow* parent, StitchSettings& settings) override
    {
        CStitchPropertySheet sheet(parent, TheAppHost->Profile());
        const int answer = sheet.DoModal();
        if (answer == kWizardFinish) settings = sheet.Settings();
        return answer;
    }
    int StitchImageSheet(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, StitchSettings& settings,
                         std::vector<int>& chosen) override
    {
        // Passing the inputs selects the constructor for the sheet with an image page, the page
        // the lines below read from and tear down.
        CStitchPropertySheet sheet(parent, TheAppHost->Profile(), inputs);
        const int answer = sheet.DoModal();
        if (answer == kWizardFinish) {
            settings = sheet.Settings();
            // The selection has to be read here, before DestroyMembers runs on the page that holds
            // its lists.
            chosen = ChosenIndices(inputs, sheet.imagePage->lists.selected);
        }
        // Runs after a cancelled wizard as well as a finished one, so the page's members are
        // released on both paths.
        sheet.imagePage->DestroyMembers();
        return answer;
    }
    PackedDib IpexStitch(int warp, int feature, int seam, int exposure, int adjuster, int matchConfidence,
                         int confidenceThreshold, int blend, int match, const ConstPackedDib* images, unsigned count,
                         int direction, wxWindow* progress, std::int32_t* cancel, IpexStitchFailure* failure) override
    {
        // The progress window is turned into a callback that posts each percentage to it. The
        // lambda holds the bare pointer, so the window must exist for as long as the stitcher
        // reports.
        return ::IpexStitch(
            warp, feature, seam, exposure, adjuster, matchConfidence, confidenceThreshold, blend, match, images, count,
            direction, [progress](int percent) { PostProgress(progress, percent); }, cancel, failure);
    }
};

} // namespace

void InstallStitchingHost()
{
    static ShellStitchingHost host;
    TheStitchingHost.Set(&host);
}
