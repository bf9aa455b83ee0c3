#include "shell/ComposeServices.h"

#include "app/AppHost.h"
#include "compose/ComposeEntries.h"
#include "compose/HdrDlg.h"
#include "compose/StackingDlg.h"
#include "compose/StitchWizard.h"
#include "ipex/Ipex.h"
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewServices.h"
#include "win/Profile.h"

namespace {

// The indices of the chosen entries among the inputs, in the order chosen.
std::vector<int> ChosenIndices(const std::vector<ComposeInputItem>& inputs,
                               const std::vector<ComposeImageEntry>& selected)
{
    std::vector<int> chosen;
    for (const ComposeImageEntry& entry : selected)
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].image == entry.image) {
                chosen.push_back(static_cast<int>(i));
                break;
            }
    return chosen;
}

} // namespace

void InstallComposeServices()
{
    ComposeEntries.IpexStitch = [](int warp, int feature, int seam, int exposure, int adjuster, int matchconf,
                                   int confthresh, int blend, int match, const ConstPackedDib* images, unsigned count,
                                   int direction, wxWindow* window, std::int32_t* cancel) {
        return IpexStitch(
            warp, feature, seam, exposure, adjuster, matchconf, confthresh, blend, match, images, count, direction,
            [window](int percent) { PostProgress(window, percent); }, cancel);
    };
    ComposeEntries.IpexHdrFuse = [](const ConstPackedDib* images, unsigned count) {
        return IpexHdrFuse(images, count);
    };
    ComposeEntries.StitchPropertySheet = [](wxWindow* parent, StitchSettings& settings) {
        CStitchPropertySheet sheet(parent, TheAppHost()->Profile());
        const int answer = sheet.DoModal();
        if (answer == kWizardFinish) settings = sheet.Settings();
        return answer;
    };
    ComposeEntries.StitchImageSheet = [](wxWindow* parent, const std::vector<ComposeInputItem>& inputs,
                                         StitchSettings& settings, std::vector<int>& chosen) {
        CStitchPropertySheet sheet(parent, TheAppHost()->Profile(), inputs);
        const int answer = sheet.DoModal();
        if (answer == kWizardFinish) {
            settings = sheet.Settings();
            chosen = ChosenIndices(inputs, sheet.imagePage->lists.selected);
        }
        sheet.imagePage->DestroyMembers();
        return answer;
    };
    ComposeEntries.HdrDlg = [](wxWindow* parent, const std::vector<ComposeInputItem>& inputs,
                               std::vector<int>& chosen) {
        CHdrDlg dialog(parent, inputs);
        const bool ok = dialog.DoModal() == IDOK;
        if (ok) chosen = ChosenIndices(inputs, dialog.lists.selected);
        dialog.DestroyMembers();
        return ok && chosen.size() >= 2;
    };
}

bool ShellViewCameraServices::StackingDialog(wxWindow* parent, const std::wstring& video, int& width, int& height,
                                             int& frames, std::vector<std::uint64_t> sums[3])
{
    const QuennetVideoFunctions functions{NetCameraEntries.Open(), NetCameraEntries.GetDuration(),
                                          NetCameraEntries.StartPushMode(), NetCameraEntries.GetPos(),
                                          NetCameraEntries.Stop()};
    return RunStackingDialog(parent, functions, video, width, height, frames, sums);
}
