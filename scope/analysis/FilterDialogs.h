// The filter parameter dialogs of the Process menu: a few trackbars over one processing call
// that previews in the view's image in place. Every preview starts from the unfiltered image
// (put back from the view's current undo step), Cancel puts it back for good, and on OK the
// view records the step.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>

#include "win/HostRef.h"
#include "win/PackedDib.h"

class CScopeView;
class PictureEdit;
class wxSlider;
class wxStaticText;

// The processing calls the dialogs make. The program hands in the processing layer's at
// start-up; tests put in their own.
class FilterOperations {
public:
    virtual ~FilterOperations() = default;
    virtual std::int32_t NlMeans(PackedDib dib, int templateWindow, float h, float hColor, int searchWindow) = 0;
    virtual std::int32_t Bm3d(PackedDib dib, int blockSize, float h, int searchWindow) = 0;
    virtual std::int32_t Bilateral(PackedDib dib, int diameter, int sigma) = 0;
    virtual std::int32_t Clahe(PackedDib dib, int strength) = 0;
    virtual std::int32_t UnsharpMask(PackedDib dib, int radius, int threshold, int amount) = 0;
    virtual std::int32_t LocalColorCorrection(PackedDib dib, int radiusPercent) = 0;
    virtual std::int32_t EdgePreserving(PackedDib dib, int flags, int spatialSigma, int rangeSigma) = 0;
    virtual std::int32_t DetailEnhance(PackedDib dib, int spatialSigma, int rangeSigma) = 0;
};
extern win::HostRef<FilterOperations> TheFilterOperations;
// The processing layer's calls.
FilterOperations& ProcessingFilterOperations();

// Control ids shared by the eight dialogs.
namespace filterdlg {
constexpr int Track1 = 1421, Track2 = 1425, Track3 = 1426;
constexpr int Value1 = 1141, Value2 = 1182, Value3 = 1145;
constexpr int Defaults = 1092, Recursive = 1197, NormalizedConvolution = 1207;
constexpr int PreviewTimerId = 1;
} // namespace filterdlg

class CFilterParamDlg : public wxDialog {
public:
    struct Row {
        const char* label; // null: no such trackbar
        int min, max, initial;
    };
    struct Layout {
        const char* key;
        const char* caption;
        Row rows[3];
        bool defaultsButton;
        bool edgeRadios;
    };

    CFilterParamDlg(wxWindow* parent, const Layout& layout);

    // The copy of the view's picture the dialog previews in; set before the dialog runs.
    PictureEdit* m_edit = nullptr;

    // Initialises (the first preview included) and runs the modal loop.
    int DoModal();

    // A trackbar's position (0 for a trackbar the dialog lacks).
    int Position(int trackId) const;

    // The handlers, as the dialog's events call them.
    virtual void OnInitDialog();
    virtual void OnReleasedCapture();
    virtual void OnOK();
    virtual void OnCancel();

protected:
    // The call with the trackbars' arguments on the image; its result.
    virtual std::int32_t Operation(PackedDib image) = 0;
    // Wait cursor, the call on the copy, the view showing it, then the result's message.
    void Apply();
    void RestoreImage();
    void UpdateLabels();
    void SetPosition(int trackId, int value);
    void EndDialog(int code);

    const Layout& m_layout;
    wxSlider* m_tracks[3] = {};
    wxStaticText* m_values[3] = {};
};

// The two denoisers: the first preview waits 200 ms for the dialog to show, and "Defaults"
// puts the trackbars back.
class CDenoiseDlg : public CFilterParamDlg {
public:
    CDenoiseDlg(wxWindow* parent, const Layout& layout);
    int m_bPending = 0;
    wxTimer& PreviewTimer() { return m_timer; }

    void OnInitDialog() override;
    void OnReleasedCapture() override;
    void OnCancel() override;
    void OnTimer();
    void OnDefaults();

protected:
    wxTimer m_timer;
};

class CNlmDlg : public CDenoiseDlg {
public:
    explicit CNlmDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

class CBm3dDlg : public CDenoiseDlg {
public:
    explicit CBm3dDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

class CBfDlg : public CFilterParamDlg {
public:
    explicit CBfDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

class CCLAHEDlg : public CFilterParamDlg {
public:
    explicit CCLAHEDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

class CUnsharpmaskDlg : public CFilterParamDlg {
public:
    explicit CUnsharpmaskDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

// Re-applies only when the strength differs from the one applied last.
class CLLCDlg : public CFilterParamDlg {
public:
    explicit CLLCDlg(wxWindow* parent);
    int m_nLastStrength = 0;

    void OnReleasedCapture() override;
    void OnOK() override;

protected:
    std::int32_t Operation(PackedDib image) override;
};

class CEdgePreservingSmoothDlg : public CFilterParamDlg {
public:
    explicit CEdgePreservingSmoothDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

class CDetailEnhanceDlg : public CFilterParamDlg {
public:
    explicit CDetailEnhanceDlg(wxWindow* parent);

protected:
    std::int32_t Operation(PackedDib image) override;
};

// The view's slot for these dialogs and the filter sheet: whether a command is one of
// theirs, and running it on the view's picture through `edit` (true when accepted: the view
// commits a dialog's edit; the sheet commits each of its own).
bool FilterDialogKnows(int command);
bool RunFilterDialog(CScopeView* view, int command, PictureEdit& edit);

// The odd window sizes the denoisers pass; BM3D's block size and search window.
int OddWindow(int position);
int Bm3dBlockSize(int position);
int Bm3dSearchWindow(int position, int blockSize);
