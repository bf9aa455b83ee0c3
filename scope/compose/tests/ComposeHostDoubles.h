// The composition hosts as a test gives them: each entry of a double's `on` a function of the
// test's own; an entry left empty answers Cancel, false or no image and does nothing. Each
// double is in place while it lives; ComposeHostDoubles puts all five in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compose/ComposeEntries.h"

// IpexStitch has no failure parameter here, so a test's stitcher can report failure only through
// its result or the cancel pointer.
struct StitchingCalls {
    std::function<int(wxWindow*, StitchSettings&)> StitchPropertySheet;
    std::function<int(wxWindow*, const std::vector<ComposeInputItem>&, StitchSettings&, std::vector<int>&)>
        StitchImageSheet;
    std::function<PackedDib(int, int, int, int, int, int, int, int, int, const ConstPackedDib*, unsigned, int,
                            wxWindow*, std::int32_t*)>
        IpexStitch;
};

// Each override looks its entry up at the moment of the call, so a test may fill or replace
// entries while the double is in place.
class StitchingHostDouble final : public StitchingHost {
public:
    StitchingCalls on;
    int StitchPropertySheet(wxWindow* parent, StitchSettings& settings) override
    {
        return on.StitchPropertySheet ? on.StitchPropertySheet(parent, settings) : 0;
    }
    // With the entry empty, settings and chosen stay as the caller passed them; a test that
    // answers with success has to fill chosen itself.
    int StitchImageSheet(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, StitchSettings& settings,
                         std::vector<int>& chosen) override
    {
        return on.StitchImageSheet ? on.StitchImageSheet(parent, inputs, settings, chosen) : 0;
    }
    // Ten of the arguments are plain ints, so a swapped pair would compile unnoticed: blend comes
    // before match, and direction follows the image count.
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

private:
    // Declared after `on`, so it is destroyed first: the double is withdrawn from TheStitchingHost
    // while its entries still exist.
    win::HostRef<StitchingHost>::Scoped m_scoped{TheStitchingHost, this};
};

struct HdrFusionCalls {
    std::function<bool(wxWindow*, const std::vector<ComposeInputItem>&, std::vector<int>&)> HdrDlg;
    std::function<PackedDib(const ConstPackedDib*, unsigned)> IpexHdrFuse;
};

class HdrFusionHostDouble final : public HdrFusionHost {
public:
    HdrFusionCalls on;
    // The left side of && tests whether the entry is filled. Without it, calling an empty
    // std::function would throw std::bad_function_call.
    bool HdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen) override
    {
        return on.HdrDlg && on.HdrDlg(parent, inputs, chosen);
    }
    PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count) override
    {
        // The test's result is passed on untouched, so who frees the picture is settled between
        // the test's function and the code that called the host.
        return on.IpexHdrFuse ? on.IpexHdrFuse(images, count) : nullptr;
    }

private:
    win::HostRef<HdrFusionHost>::Scoped m_scoped{TheHdrFusionHost, this};
};

// Two progress entries, one taking file names and one taking pictures in memory; a test fills the
// one its path reaches, or both to tell them apart.
struct EdfFusionCalls {
    std::function<int(wxWindow*, int, EdfWizardChoice&)> EdfPropertySheet;
    std::function<void(wxWindow*, const EdfWizardChoice&, const std::vector<std::wstring>&)> EDFProgessDlg;
    std::function<void(wxWindow*, const EdfWizardChoice&, const std::vector<ConstPackedDib>&, bool)>
        EDFProgessDlgImages;
};

class EdfFusionHostDouble final : public EdfFusionHost {
public:
    EdfFusionCalls on;
    // jobKind goes to the test's function unchanged, and choice is passed by reference, so the
    // function can fill in what a user would have picked.
    int EdfPropertySheet(wxWindow* parent, int jobKind, EdfWizardChoice& choice) override
    {
        return on.EdfPropertySheet ? on.EdfPropertySheet(parent, jobKind, choice) : 0;
    }
    void EDFProgessDlg(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<std::wstring>& files) override
    {
        if (on.EDFProgessDlg) on.EDFProgessDlg(parent, choice, files);
    }
    // The created flag is handed through as it comes, so a test can check which value the caller
    // chose.
    void EDFProgessDlgImages(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<ConstPackedDib>& images,
                             bool created) override
    {
        if (on.EDFProgessDlgImages) on.EDFProgessDlgImages(parent, choice, images, created);
    }

private:
    win::HostRef<EdfFusionHost>::Scoped m_scoped{TheEdfFusionHost, this};
};

struct ColorCompositeCalls {
    std::function<bool(wxWindow*, const std::vector<ColorCompositeInput>&)> ColorCompositeOpen;
    std::function<bool()> ColorCompositeIsOpen;
};

// Opening and being open are separate entries: a successful ColorCompositeOpen does not make
// ColorCompositeIsOpen answer true unless the test's functions share a variable.
class ColorCompositeHostDouble final : public ColorCompositeHost {
public:
    ColorCompositeCalls on;
    bool ColorCompositeOpen(wxWindow* mainFrame, const std::vector<ColorCompositeInput>& inputs) override
    {
        return on.ColorCompositeOpen && on.ColorCompositeOpen(mainFrame, inputs);
    }
    bool ColorCompositeIsOpen() override { return on.ColorCompositeIsOpen && on.ColorCompositeIsOpen(); }

private:
    win::HostRef<ColorCompositeHost>::Scoped m_scoped{TheColorCompositeHost, this};
};

// Stitching and EDF have separate entries throughout, so one can be scripted as running while the
// other stays idle.
struct LiveComposeCalls {
    std::function<wxWindow*()> StitchFrame, EdfFrame;
    std::function<bool()> LiveStitchRunning, LiveEdfRunning;
    std::function<void()> StopLiveStitch, StopLiveEdf;
};

class LiveComposeHostDouble final : public LiveComposeHost {
public:
    LiveComposeCalls on;
    wxWindow* StitchFrame() override { return on.StitchFrame ? on.StitchFrame() : nullptr; }
    wxWindow* EdfFrame() override { return on.EdfFrame ? on.EdfFrame() : nullptr; }
    bool LiveStitchRunning() override { return on.LiveStitchRunning && on.LiveStitchRunning(); }
    bool LiveEdfRunning() override { return on.LiveEdfRunning && on.LiveEdfRunning(); }
    // Stopping does not change what LiveStitchRunning answers; a test that expects the state to
    // flip has to let both functions work on the same variable.
    void StopLiveStitch() override
    {
        if (on.StopLiveStitch) on.StopLiveStitch();
    }
    void StopLiveEdf() override
    {
        if (on.StopLiveEdf) on.StopLiveEdf();
    }

private:
    win::HostRef<LiveComposeHost>::Scoped m_scoped{TheLiveComposeHost, this};
};

// Every composition host a double, for a test that drives the composition commands.
struct ComposeHostDoubles {
    // Each member puts itself in place as it is constructed and withdraws in reverse order when
    // the struct goes away.
    StitchingHostDouble stitching;
    HdrFusionHostDouble hdr;
    EdfFusionHostDouble edf;
    ColorCompositeHostDouble colorComposite;
    LiveComposeHostDouble live;
    // Every entry empty again.
    void Clear()
    {
        // Assigning an empty table also destroys the old functions and whatever they captured; the
        // doubles themselves stay in place.
        stitching.on = {};
        hdr.on = {};
        edf.on = {};
        colorComposite.on = {};
        live.on = {};
    }
};
