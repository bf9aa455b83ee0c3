// The composition services of this program: the processing layer's stitcher and fusion, the
// composition wizards and dialogs, the analysis module's colour composite, and live stitching
// and live EDF over the active camera window. The program has every one of them.
#include <wx/aui/tabmdi.h>

#include "analysis/DialogColorComposite.h"
#include "app/AppHost.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfProgressDlg.h"
#include "compose/EdfPropertySheet.h"
#include "compose/EdfView.h"
#include "compose/HdrDlg.h"
#include "compose/StitchView.h"
#include "compose/StitchWizard.h"
#include "ipex/Ipex.h"
#include "shell/LiveComposition.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHosts.h"
#include "view/ViewServices.h"
#include "win/Profile.h"

namespace {

// The indices of the chosen entries among the inputs, in the order chosen.
std::vector<int> ChosenIndices(const std::vector<ComposeInputItem>& inputs,
                               const std::vector<ComposeImageEntry>& selected)
{
    // Entries are matched by their image, not by their position in the selection. With inputs A,
    // B, C and the selection C, A the result is 2, 0. An entry whose image is not among the inputs
    // adds nothing, so the result can be shorter than the selection.
    std::vector<int> chosen;
    for (const ComposeImageEntry& entry : selected)
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].image == entry.image) {
                chosen.push_back(static_cast<int>(i));
                // At most one index per entry: when two inputs share an image, the earlier one is
                // taken.
                break;
            }
    return chosen;
}

// The wizards and dialogs here live on the stack of one call: they run modally, and their results
// are copied into the caller's variables before they are destroyed. Settings, choices and
// selections are copied only after Finish or OK, so a cancelled dialog leaves the caller's values
// alone. The live functions keep nothing here and go on to free functions.
class ShellComposeServices final : public ComposeServices {
public:
    bool CanStitch() override { return true; }
    bool CanFuseHdr() override { return true; }
    bool CanFuseEdf() override { return true; }
    bool CanComposeColors() override { return true; }
    bool HasStitchImageSheet() override { return true; }
    bool CanStitchLive() override { return true; }
    bool CanEdfLive() override { return true; }

    int StitchPropertySheet(wxWindow* parent, StitchSettings& settings) override
    {
        CStitchPropertySheet sheet(parent, TheAppHost->Profile());
        const int answer = sheet.DoModal();
        if (answer == kWizardFinish) settings = sheet.Settings();
        return answer;
    }
    PackedDib IpexStitch(int warp, int feature, int seam, int exposure, int adjuster, int matchConfidence,
                         int confidenceThreshold, int blend, int match, const ConstPackedDib* images, unsigned count,
                         int direction, wxWindow* progress, std::int32_t* cancel, IpexStitchFailure* failure) override
    {
        // The stitcher reports through a callback, which is turned into messages for the progress
        // window; PostProgress posts only while that window exists. The leading :: selects the
        // global function, not this override.
        return ::IpexStitch(
            warp, feature, seam, exposure, adjuster, matchConfidence, confidenceThreshold, blend, match, images, count,
            direction, [progress](int percent) { PostProgress(progress, percent); }, cancel, failure);
    }
    PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count) override
    {
        return ::IpexHdrFuse(images, count);
    }
    int EdfPropertySheet(wxWindow* parent, int jobKind, EdfWizardChoice& choice) override
    {
        CEdfPropertySheet sheet(parent, jobKind, TheAppHost->Profile());
        // Only job kind 1 shows the offered images on the sheet; for other kinds choice.offered is
        // not used.
        if (jobKind == 1) sheet.AddImages(choice.offered);
        const int answer = sheet.DoModal();
        if (answer != ID_WIZFINISH) return answer;
        choice.method = sheet.method;
        choice.alignMode = sheet.alignMode;
        choice.params = sheet.params;
        choice.frames.assign(sheet.frames.begin(), sheet.frames.end());
        return answer;
    }
    void EDFProgessDlg(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<std::wstring>& files) override
    {
        // The file road: 0 goes with an empty image list and the file names come last, where
        // EDFProgessDlgImages passes 1 and its images. The dialog gets a pointer to choice.params,
        // which stays valid because the caller's choice outlives this modal run.
        CEDFProgessDlg dialog(parent, 0, {}, choice.method, choice.alignMode, &choice.params, 0, files);
        dialog.DoModal();
    }
    void EDFProgessDlgImages(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<ConstPackedDib>& images,
                             bool created) override
    {
        CEDFProgessDlg dialog(parent, 1, images, choice.method, choice.alignMode, &choice.params, created ? 1 : 0);
        dialog.DoModal();
    }
    bool ColorCompositeOpen(wxWindow* mainFrame, const std::vector<ColorCompositeInput>& inputs) override
    {
        std::vector<CompositeItem> items;
        for (const ColorCompositeInput& in : inputs) items.push_back({in.path, in.image, in.resolution});
        return CDialogColorComposite::Open(mainFrame, items);
    }
    bool ColorCompositeIsOpen() override { return CDialogColorComposite::Instance() != nullptr; }
    bool HdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen) override
    {
        CHdrDlg dialog(parent, inputs);
        const bool ok = dialog.DoModal() == IDOK;
        // The selection is taken out before DestroyMembers, which runs after OK and cancel alike.
        if (ok) chosen = ChosenIndices(inputs, dialog.lists.selected);
        dialog.DestroyMembers();
        // OK with fewer than two matched images also answers false, but chosen has then already
        // been replaced; callers should use it only after true.
        return ok && chosen.size() >= 2;
    }
    int StitchImageSheet(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, StitchSettings& settings,
                         std::vector<int>& chosen) override
    {
        // The inputs go to the constructor here, unlike in StitchPropertySheet, and the sheet's
        // imagePage is used below whatever the answer.
        CStitchPropertySheet sheet(parent, TheAppHost->Profile(), inputs);
        const int answer = sheet.DoModal();
        if (answer == kWizardFinish) {
            settings = sheet.Settings();
            // HdrDlg's minimum of two is not applied here, so the caller receives whatever number
            // was matched.
            chosen = ChosenIndices(inputs, sheet.imagePage->lists.selected);
        }
        sheet.imagePage->DestroyMembers();
        return answer;
    }
    // The Stitch and ED&F commands on a camera window open the live window over it; used
    // again, they stop it with the result kept.
    wxWindow* StitchFrame() override
    {
        wxAuiMDIParentFrame* main = nullptr;
        // The camera frame is the return value and the main frame comes back through the pointer.
        // Without an active camera window the answer is null and nothing is opened.
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveStitchFrame(main, camera) : nullptr;
    }
    wxWindow* EdfFrame() override
    {
        wxAuiMDIParentFrame* main = nullptr;
        CVideoFrame* camera = ActiveCameraWindow(&main);
        return camera ? OpenLiveEdfFrame(main, camera) : nullptr;
    }
    // The :: is needed here and in LiveEdfRunning, since the unqualified name would find the
    // override itself.
    bool LiveStitchRunning() override { return ::LiveStitchRunning(); }
    bool LiveEdfRunning() override { return ::LiveEdfRunning(); }
    void StopLiveStitch() override { StopCurrentLiveStitch(); }
    void StopLiveEdf() override { StopCurrentLiveEdf(); }
};

} // namespace

void InstallShellComposeServices()
{
    // Static because TheComposeServices is given only the address and uses it after this function
    // returns.
    static ShellComposeServices services;
    TheComposeServices.Set(&services);
}
