// The composition services as a test gives them: each entry of `on` a function of the test's
// own, an entry left empty being a service this program lacks (its query answers false, its
// call does nothing and answers nothing). In place while it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compose/ComposeEntries.h"

// One flat table for stitching, HDR, EDF, colour and live entries alike. Which entries are filled
// decides not only what the calls do but also what the capability queries answer.
struct ComposeEntryTable {
    std::function<int(wxWindow*, StitchSettings&)> StitchPropertySheet;
    std::function<PackedDib(int, int, int, int, int, int, int, int, int, const ConstPackedDib*, unsigned, int,
                            wxWindow*, std::int32_t*)>
        IpexStitch;
    std::function<PackedDib(const ConstPackedDib*, unsigned)> IpexHdrFuse;
    std::function<int(wxWindow*, int, EdfWizardChoice&)> EdfPropertySheet;
    std::function<void(wxWindow*, const EdfWizardChoice&, const std::vector<std::wstring>&)> EDFProgessDlg;
    std::function<bool(wxWindow*, const std::vector<ColorCompositeInput>&)> ColorCompositeOpen;
    std::function<bool()> ColorCompositeIsOpen;
    std::function<bool(wxWindow*, const std::vector<ComposeInputItem>&, std::vector<int>&)> HdrDlg;
    std::function<wxWindow*()> StitchFrame, EdfFrame;
    std::function<bool()> LiveStitchRunning, LiveEdfRunning;
    std::function<void()> StopLiveStitch, StopLiveEdf;
    std::function<void(wxWindow*, const EdfWizardChoice&, const std::vector<ConstPackedDib>&, bool)>
        EDFProgessDlgImages;
    std::function<int(wxWindow*, const std::vector<ComposeInputItem>&, StitchSettings&, std::vector<int>&)>
        StitchImageSheet;
};

class ComposeServicesDouble final : public ComposeServices {
public:
    // Read afresh at every call, so a service can be given or taken away in the middle of a test.
    ComposeEntryTable on;

    // Stitching counts as present only with both halves, the settings sheet and the stitcher; a
    // test that fills just one of them gets false.
    bool CanStitch() override { return on.StitchPropertySheet && on.IpexStitch; }
    // The conversion of std::function to bool is explicit, so a plain return needs the cast, while
    // && in the neighbouring queries converts on its own.
    bool CanFuseHdr() override { return static_cast<bool>(on.IpexHdrFuse); }
    // The sheet is required, but either progress entry will do. With only the file variant filled
    // the answer is true, and a call to the picture variant then does nothing.
    bool CanFuseEdf() override { return on.EdfPropertySheet && (on.EDFProgessDlg || on.EDFProgessDlgImages); }
    bool CanComposeColors() override { return static_cast<bool>(on.ColorCompositeOpen); }
    // Independent of CanStitch: filling StitchImageSheet alone gives true here and false there.
    bool HasStitchImageSheet() override { return static_cast<bool>(on.StitchImageSheet); }
    // Decided by the frame entry alone. A filled entry that returns null still counts as present,
    // and the running and stopping entries play no part.
    bool CanStitchLive() override { return static_cast<bool>(on.StitchFrame); }
    bool CanEdfLive() override { return static_cast<bool>(on.EdfFrame); }

    // The result of the test's function is passed on as it is; an empty entry gives 0 and leaves
    // settings unchanged.
    int StitchPropertySheet(wxWindow* parent, StitchSettings& settings) override
    {
        return on.StitchPropertySheet ? on.StitchPropertySheet(parent, settings) : 0;
    }
    // The last parameter is unnamed and never written, so whatever the caller put there before the
    // call is still there afterwards.
    PackedDib IpexStitch(int warp, int feature, int seam, int exposure, int adjuster, int matchConfidence,
                         int confidenceThreshold, int blend, int match, const ConstPackedDib* images, unsigned count,
                         int direction, wxWindow* progress, std::int32_t* cancel, IpexStitchFailure*) override
    {
        // The scripted stitchers give no reason: the general message stands alone.
        return on.IpexStitch
                   ? on.IpexStitch(warp, feature, seam, exposure, adjuster, matchConfidence, confidenceThreshold, blend,
                                   match, images, count, direction, progress, cancel)
                   : nullptr;
    }
    // Images and count belong together: the pointer is handed on without a look at it, so the
    // test's function must stay within count entries.
    PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count) override
    {
        return on.IpexHdrFuse ? on.IpexHdrFuse(images, count) : nullptr;
    }
    int EdfPropertySheet(wxWindow* parent, int jobKind, EdfWizardChoice& choice) override
    {
        return on.EdfPropertySheet ? on.EdfPropertySheet(parent, jobKind, choice) : 0;
    }
    // Having no result, an empty entry cannot be told from one that ran; a test that cares has to
    // record the call itself.
    void EDFProgessDlg(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<std::wstring>& files) override
    {
        if (on.EDFProgessDlg) on.EDFProgessDlg(parent, choice, files);
    }
    void EDFProgessDlgImages(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<ConstPackedDib>& images,
                             bool created) override
    {
        if (on.EDFProgessDlgImages) on.EDFProgessDlgImages(parent, choice, images, created);
    }
    bool ColorCompositeOpen(wxWindow* mainFrame, const std::vector<ColorCompositeInput>& inputs) override
    {
        // The entry is checked before it is called, so a missing service answers false instead of
        // throwing.
        return on.ColorCompositeOpen && on.ColorCompositeOpen(mainFrame, inputs);
    }
    bool ColorCompositeIsOpen() override { return on.ColorCompositeIsOpen && on.ColorCompositeIsOpen(); }
    bool HdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen) override
    {
        return on.HdrDlg && on.HdrDlg(parent, inputs, chosen);
    }
    // The settings and the chosen indices both go back through references, so the test's function
    // has to write them before it returns.
    int StitchImageSheet(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, StitchSettings& settings,
                         std::vector<int>& chosen) override
    {
        return on.StitchImageSheet ? on.StitchImageSheet(parent, inputs, settings, chosen) : 0;
    }
    wxWindow* StitchFrame() override { return on.StitchFrame ? on.StitchFrame() : nullptr; }
    wxWindow* EdfFrame() override { return on.EdfFrame ? on.EdfFrame() : nullptr; }
    bool LiveStitchRunning() override { return on.LiveStitchRunning && on.LiveStitchRunning(); }
    bool LiveEdfRunning() override { return on.LiveEdfRunning && on.LiveEdfRunning(); }
    // Only forwards the request; LiveStitchRunning keeps answering whatever its own entry says.
    void StopLiveStitch() override
    {
        if (on.StopLiveStitch) on.StopLiveStitch();
    }
    void StopLiveEdf() override
    {
        if (on.StopLiveEdf) on.StopLiveEdf();
    }

private:
    // Last member, hence first to be destroyed: the double leaves TheComposeServices before its
    // table is torn down.
    win::HostRef<ComposeServices>::Scoped m_scoped{TheComposeServices, this};
};
