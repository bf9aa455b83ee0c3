// The composition engines and dialogs that the browsers and the application's commands
// reach. They come with the composition module's engines; until one is installed its slot
// is empty and the command that needs it is disabled. Tests install recording entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compose/ComposeImageLists.h"
#include "compose/EdfProgress.h"
#include "compose/StitchContext.h"
#include "imageops/PackedDib.h"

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

struct ComposeEntryTable {
    // The stitching wizard; fills the ten settings and answers kWizardFinish to go on.
    std::function<int(wxWindow* parent, StitchSettings& settings)> StitchPropertySheet;
    // The batch stitcher: warp, feature, seam, exposure and adjuster kinds, match confidence,
    // confidence threshold, blend strength, match strength, the images, their count, the
    // wave direction, the progress window and the cancel flag. A new image or null.
    std::function<PackedDib(int, int, int, int, int, int, int, int, int, const ConstPackedDib*, unsigned, int,
                            wxWindow*, std::int32_t*)>
        IpexStitch;
    // Fuses equal-sized 24-bit exposures into one image; null on failure.
    std::function<PackedDib(const ConstPackedDib* images, unsigned count)> IpexHdrFuse;
    // The EDF wizard for a job of the given kind (0 files); answers kWizardFinish to go on.
    std::function<int(wxWindow* parent, int jobKind, EdfWizardChoice& choice)> EdfPropertySheet;
    // The EDF progress dialog for files: posts the job to the EDF job thread and runs it.
    std::function<void(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<std::wstring>& files)>
        EDFProgessDlg;
    // The colour-composite dialog, made for the inputs; true when it opened.
    std::function<bool(wxWindow* mainFrame, const std::vector<ColorCompositeInput>& inputs)> ColorCompositeOpen;
    // Whether the colour-composite dialog is open now.
    std::function<bool()> ColorCompositeIsOpen;
    // The application's HDR dialog over the open images: true on OK, with the indices of the
    // chosen inputs in the order chosen.
    std::function<bool(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen)> HdrDlg;
    // Live stitching and live EDF over the active camera window: a new frame (null when none
    // was made), whether one runs, and the stop that keeps its result.
    std::function<wxWindow*()> StitchFrame;
    std::function<wxWindow*()> EdfFrame;
    std::function<bool()> LiveStitchRunning;
    std::function<bool()> LiveEdfRunning;
    std::function<void()> StopLiveStitch;
    std::function<void()> StopLiveEdf;
    // The EDF progress dialog for images in memory (job kind 2): the images, and whether
    // every input window made its image itself (its creator flag).
    std::function<void(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<ConstPackedDib>& images,
                       bool created)>
        EDFProgessDlgImages;
    // The stitching wizard with its image page over the open images: answers kWizardFinish to
    // go on, with the settings and the indices of the chosen inputs in the order chosen.
    std::function<int(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, StitchSettings& settings,
                      std::vector<int>& chosen)>
        StitchImageSheet;
};

extern ComposeEntryTable ComposeEntries;
