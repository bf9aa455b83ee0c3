// The composition engines and dialogs that the browsers, the application's commands and the
// stitching context reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compose/ComposeImageLists.h"
#include "compose/EdfProgress.h"
#include "compose/StitchContext.h"
#include "win/PackedDib.h"
#include "win/HostRef.h"

class wxWindow;

// The wizard's Finish answer.
constexpr int kWizardFinish = 12325;

// What the EDF wizard chose: the method, the alignment mode and the parameter block. Kind 1
// (open image windows) offers its images through `offered` and answers the chosen ones, in
// the order the user listed them, in `frames`.
struct EdfWizardChoice {
    int method = 0;
    int alignMode = 0;
    EdfParams params;
    std::vector<EdfImageOffer> offered;
    std::vector<ConstPackedDib> frames;
};

// One colour-composite input: the view's path text, its image and resolution.
struct ColorCompositeInput {
    std::wstring path;
    PackedDib image = nullptr;
    double resolution = 0;
};

// The composition engines and dialogs as the application has them, one interface for each
// composition; the shell implements each over the processing layer and the composition and
// analysis dialogs and sets its reference at start-up.

// Stitching: the wizard, with or without its image page, and the stitcher.
class StitchingHost {
public:
    virtual ~StitchingHost() = default;
    // The stitching wizard; fills the ten settings and answers kWizardFinish to go on.
    virtual int StitchPropertySheet(wxWindow* parent, StitchSettings& settings) = 0;
    // The stitching wizard with its image page over the open images: answers kWizardFinish to
    // go on, with the settings and the indices of the chosen inputs in the order chosen.
    virtual int StitchImageSheet(wxWindow* parent, const std::vector<ComposeInputItem>& inputs,
                                 StitchSettings& settings, std::vector<int>& chosen) = 0;
    // The batch stitcher: warp, feature, seam, exposure and adjuster kinds, match confidence,
    // confidence threshold, blend strength, match strength, the images, their count, the
    // wave direction, the progress window and the cancel flag. A new image, or null with the
    // reason in *failure.
    virtual PackedDib IpexStitch(int warp, int feature, int seam, int exposure, int adjuster, int matchConfidence,
                                 int confidenceThreshold, int blend, int match, const ConstPackedDib* images,
                                 unsigned count, int direction, wxWindow* progress, std::int32_t* cancel,
                                 IpexStitchFailure* failure) = 0;
};
extern win::HostRef<StitchingHost> TheStitchingHost;

// HDR fusion: the dialog over the open images and the fusion.
class HdrFusionHost {
public:
    virtual ~HdrFusionHost() = default;
    // The application's HDR dialog over the open images: true on OK, with the indices of the
    // chosen inputs in the order chosen.
    virtual bool HdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen) = 0;
    // Fuses equal-sized 24-bit exposures into one image; null on failure.
    virtual PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count) = 0;
};
extern win::HostRef<HdrFusionHost> TheHdrFusionHost;

// EDF fusion: the wizard and its progress dialogs.
class EdfFusionHost {
public:
    virtual ~EdfFusionHost() = default;
    // The EDF wizard for a job of the given kind (0 files); answers kWizardFinish to go on.
    virtual int EdfPropertySheet(wxWindow* parent, int jobKind, EdfWizardChoice& choice) = 0;
    // The EDF progress dialog for files: posts the job to the EDF job thread and runs it.
    virtual void EDFProgessDlg(wxWindow* parent, const EdfWizardChoice& choice,
                               const std::vector<std::wstring>& files) = 0;
    // The EDF progress dialog for images in memory (job kind 2): the images, and whether
    // every input window made its image itself (its creator flag).
    virtual void EDFProgessDlgImages(wxWindow* parent, const EdfWizardChoice& choice,
                                     const std::vector<ConstPackedDib>& images, bool created) = 0;
};
extern win::HostRef<EdfFusionHost> TheEdfFusionHost;

// The colour-composite dialog (one at a time).
class ColorCompositeHost {
public:
    virtual ~ColorCompositeHost() = default;
    // The colour-composite dialog, made for the inputs; true when it opened.
    virtual bool ColorCompositeOpen(wxWindow* mainFrame, const std::vector<ColorCompositeInput>& inputs) = 0;
    // Whether the colour-composite dialog is open now.
    virtual bool ColorCompositeIsOpen() = 0;
};
extern win::HostRef<ColorCompositeHost> TheColorCompositeHost;

// Live stitching and live EDF over the active camera window: a new frame (null when none was
// made), whether one runs, and the stop that keeps its result.
class LiveComposeHost {
public:
    virtual ~LiveComposeHost() = default;
    virtual wxWindow* StitchFrame() = 0;
    virtual wxWindow* EdfFrame() = 0;
    virtual bool LiveStitchRunning() = 0;
    virtual bool LiveEdfRunning() = 0;
    virtual void StopLiveStitch() = 0;
    virtual void StopLiveEdf() = 0;
};
extern win::HostRef<LiveComposeHost> TheLiveComposeHost;
