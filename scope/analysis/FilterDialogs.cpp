/*
 * Runs modal dialogs whose trackbars feed one image filter and show the result in the picture.
 * RunFilterDialog creates the dialog for a command, hands it the edit and calls DoModal;
 * OnInitDialog arranges the first preview, and a released thumb restores the picture and applies
 * again. Apply takes the copy from the edit, and the subclass's Operation turns trackbar positions
 * into arguments for TheFilterOperations, which has to be bound by then. The denoisers put off
 * their first preview with a timer, and the local colour correction skips a rerun at an unchanged
 * strength.
 */
#include "analysis/FilterDialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <memory>

#include "analysis/FilterSheet.h"
#include "app/IpexReport.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "document/PictureEdit.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewFilters.h"

using namespace filterdlg;

win::HostRef<FilterOperations> TheFilterOperations("FilterOperations");

namespace {

// Forwards to the Ipex functions without touching arguments or results; the result travels back
// through Operation to Apply, which reports it.
class IpexFilterOperations final : public FilterOperations {
public:
    std::int32_t NlMeans(PackedDib dib, int templateWindow, float h, float hColor, int searchWindow) override
    {
        return IpexNlMeansDenoise(dib, templateWindow, h, hColor, searchWindow);
    }
    std::int32_t Bm3d(PackedDib dib, int blockSize, float h, int searchWindow) override
    {
        return IpexBm3dDenoise(dib, blockSize, h, searchWindow);
    }
    std::int32_t Bilateral(PackedDib dib, int diameter, int sigma) override
    {
        return IpexBilateralFilter(dib, diameter, sigma);
    }
    std::int32_t Clahe(PackedDib dib, int strength) override { return IpexClahe(dib, strength); }
    std::int32_t UnsharpMask(PackedDib dib, int radius, int threshold, int amount) override
    {
        return IpexUnsharpMask(dib, radius, threshold, amount);
    }
    std::int32_t LocalColorCorrection(PackedDib dib, int radiusPercent) override
    {
        return IpexLocalColorCorrection(dib, radiusPercent);
    }
    std::int32_t EdgePreserving(PackedDib dib, int flags, int spatialSigma, int rangeSigma) override
    {
        return IpexEdgePreservingFilter(dib, flags, spatialSigma, rangeSigma);
    }
    std::int32_t DetailEnhance(PackedDib dib, int spatialSigma, int rangeSigma) override
    {
        return IpexDetailEnhance(dib, spatialSigma, rangeSigma);
    }
};

} // namespace

FilterOperations& ProcessingFilterOperations()
{
    // Created on the first call and kept until the program ends, so the returned reference can be
    // stored. The object has no state of its own.
    static IpexFilterOperations operations;
    return operations;
}

namespace {
// The index in these arrays is also the index into Layout::rows, m_tracks and m_values, so the
// orders have to agree.
constexpr int TrackIds[3] = {Track1, Track2, Track3};
constexpr int ValueIds[3] = {Value1, Value2, Value3};

// Rows are label, minimum, maximum and initial position. The dialog keeps a reference to its
// layout and not a copy, so a layout has to outlive the dialog, as these constants do.
const CFilterParamDlg::Layout NlmLayout = {
    "IDD_NLM",
    "Non Local Means",
    {{"Strength:", 1, 20, 5}, {"Template Window:", 1, 28, 7}, {"Search Window:", 5, 84, 21}},
    true,
    false};
// BM3D has a template of its own but shares the translations of the non-local-means dialog.
const CFilterParamDlg::Layout Bm3dLayout = {
    "IDD_NLM",
    "BM3D",
    {{"Strength:", 1, 4, 1}, {"Template Window:", 1, 16, 4}, {"Search Window:", 4, 64, 16}},
    true,
    false};
// The empty third row has a null label, so the constructor makes no trackbar for it and
// m_tracks[2] stays null.
const CFilterParamDlg::Layout BfLayout = {
    "IDD_BF", "Bilateral Filter", {{"Value domain:", 1, 10, 5}, {"Space domain:", 1, 100, 20}, {}}, false, false};
const CFilterParamDlg::Layout ClaheLayout = {
    "IDD_CLAHE", "Histogram Equalization", {{"Strength:", 1, 200, 10}, {}, {}}, false, false};
const CFilterParamDlg::Layout UnsharpLayout = {
    "IDD_UNSHARPMASK",
    "Unsharp Mask",
    {{"Radius:", 1, 5, 1}, {"Threshold:", 1, 255, 5}, {"Amount:", 1, 255, 1}},
    false,
    false};
const CFilterParamDlg::Layout LlcLayout = {
    "IDD_LLC", "Local Color Correction", {{"Strength:", 1, 100, 50}, {}, {}}, false, false};
const CFilterParamDlg::Layout EdgeSmoothLayout = {"IDD_EDGEPRESERVINGSMOOTH",
                                                  "Edge Preserving Smooth",
                                                  {{"Spatial Sigma:", 0, 200, 60}, {"Range Sigma:", 0, 100, 40}, {}},
                                                  false,
                                                  true};
const CFilterParamDlg::Layout DetailLayout = {"IDD_DETAILENHANCE",
                                              "Detail Enhance",
                                              {{"Spatial Sigma:", 0, 200, 60}, {"Range Sigma:", 0, 100, 40}, {}},
                                              false,
                                              false};
} // namespace

// Rounds an even position up to the next odd number: 7 stays 7 and 28 becomes 29. Anything below 1
// gives 1.
int OddWindow(int position)
{
    if (position < 1) return 1;
    return position % 2 == 0 ? position + 1 : position;
}

// Gives the smallest power of two greater than the position, and 2 for positions below 2. Position
// 3 gives 4, while 4 gives 8, because the loop goes on while the block equals the position.
int Bm3dBlockSize(int position)
{
    if (position < 2) return 2;
    int block = 1;
    while (block <= position) block *= 2;
    return block;
}

// Keeps the search window larger than the block: with a block of 8, position 16 stays 16, but
// position 8 or 4 gives 9.
int Bm3dSearchWindow(int position, int blockSize) { return position > blockSize ? position : blockSize + 1; }

CFilterParamDlg::CFilterParamDlg(wxWindow* parent, const Layout& layout)
    : wxDialog(parent, wxID_ANY, layout.caption), m_layout(layout)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 6, 8);
    grid->AddGrowableCol(1);
    for (int i = 0; i < 3; ++i) {
        const Row& row = layout.rows[i];
        // A skipped row leaves its m_tracks and m_values entries null, which is why the base class
        // methods test the pointer before using a trackbar.
        if (!row.label) continue;
        grid->Add(new wxStaticText(this, wxID_ANY, row.label), 0, wxALIGN_CENTER_VERTICAL);
        m_tracks[i] =
            new wxSlider(this, TrackIds[i], row.initial, row.min, row.max, wxDefaultPosition, wxSize(220, -1));
        grid->Add(m_tracks[i], 1, wxEXPAND);
        // The fixed width without autoresize keeps the row steady when the number gains or loses a
        // digit.
        m_values[i] = new wxStaticText(this, ValueIds[i], "", wxDefaultPosition, wxSize(40, -1),
                                       wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        grid->Add(m_values[i], 0, wxALIGN_CENTER_VERTICAL);
        // The thumb let go (also after a click beside it): the trackbar's released capture.
        m_tracks[i]->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent&) { OnReleasedCapture(); });
    }
    top->Add(grid, 0, wxEXPAND | wxALL, 10);
    if (layout.edgeRadios) {
        auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Filter");
        box->Add(new wxRadioButton(box->GetStaticBox(), Recursive, "Recursive", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP),
                 0, wxALL, 4);
        box->Add(new wxRadioButton(box->GetStaticBox(), NormalizedConvolution, "Normalized Convolution"), 0, wxALL, 4);
        top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    if (layout.defaultsButton) {
        auto* defaults = new wxButton(this, Defaults, "Defaults");
        buttons->Add(defaults, 0, wxRIGHT, 6);
    }
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    // wxDialog's own Escape handling is switched off, and Escape and the close box are sent to
    // OnCancel below. Closing by another route would leave the preview in the picture.
    SetEscapeId(wxID_NONE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            OnCancel();
        else
            event.Skip();
    });
}

// OnInitDialog runs before the modal loop, so a preview made there is finished before the dialog
// appears. m_edit must be set by then.
int CFilterParamDlg::DoModal()
{
    OnInitDialog();
    return ShowModal();
}

int CFilterParamDlg::Position(int trackId) const
{
    for (int i = 0; i < 3; ++i)
        if (TrackIds[i] == trackId) return m_tracks[i] ? m_tracks[i]->GetValue() : 0;
    return 0;
}

// An unknown id or an absent trackbar is ignored. The value label is not touched; UpdateLabels
// does that.
void CFilterParamDlg::SetPosition(int trackId, int value)
{
    for (int i = 0; i < 3; ++i)
        if (TrackIds[i] == trackId && m_tracks[i]) m_tracks[i]->SetValue(value);
}

void CFilterParamDlg::UpdateLabels()
{
    for (int i = 0; i < 3; ++i)
        if (m_tracks[i]) m_values[i]->SetLabel(wxString::Format("%d", m_tracks[i]->GetValue()));
}

void CFilterParamDlg::RestoreImage() { m_edit->Reset(); }

// Filters whatever the edit holds now, so a caller that has already previewed must call
// RestoreImage first or the filters pile up. A copy that tests false skips the operation and
// leaves the result at 0.
void CFilterParamDlg::Apply()
{
    std::int32_t result = 0;
    {
        // The inner block ends the wait cursor before the view is updated and a message may come
        // up.
        wxBusyCursor busy;
        if (PackedDib copy = m_edit->Copy()) result = Operation(copy);
    }
    m_edit->Show();
    ReportIpexResult(result);
}

void CFilterParamDlg::EndDialog(int code)
{
    // EndModal may be called only while the modal loop runs. A dialog that was not started with
    // ShowModal gets its return code and is hidden instead.
    if (IsModal())
        EndModal(code);
    else {
        SetReturnCode(code);
        Hide();
    }
}

// Sets the positions before the labels and the first Apply, since both read them from the
// trackbars.
void CFilterParamDlg::OnInitDialog()
{
    lingrel_dialog(this, m_layout.key);
    for (int i = 0; i < 3; ++i)
        if (m_tracks[i]) {
            m_tracks[i]->SetRange(m_layout.rows[i].min, m_layout.rows[i].max);
            m_tracks[i]->SetValue(m_layout.rows[i].initial);
        }
    UpdateLabels();
    Apply();
}

// Runs when the thumb is let go, not while it moves, so one drag costs one filter run. Going from
// strength 5 to 6 gives the effect of 6 alone because the picture is restored in between.
void CFilterParamDlg::OnReleasedCapture()
{
    UpdateLabels();
    RestoreImage();
    Apply();
}

// Filters once more instead of keeping the preview, so a position or radio choice changed without
// a thumb release still counts.
void CFilterParamDlg::OnOK()
{
    RestoreImage();
    Apply();
    EndDialog(wxID_OK);
}

void CFilterParamDlg::OnCancel()
{
    RestoreImage();
    EndDialog(wxID_CANCEL);
}

// ---- The denoisers ---------------------------------------------------------------------

CDenoiseDlg::CDenoiseDlg(wxWindow* parent, const Layout& layout)
    : CFilterParamDlg(parent, layout), m_timer(this, PreviewTimerId)
{
    // The timer is owned by this dialog and carries this id, so its ticks arrive here.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); }, PreviewTimerId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, Defaults);
}

// Replaces the base version without calling it, because that one would filter at once. The
// trackbars are used without a null test, so a denoiser's layout must fill all three rows.
void CDenoiseDlg::OnInitDialog()
{
    lingrel_dialog(this, m_layout.key);
    for (int i = 0; i < 3; ++i) {
        m_tracks[i]->SetRange(m_layout.rows[i].min, m_layout.rows[i].max);
        m_tracks[i]->SetValue(m_layout.rows[i].initial);
    }
    UpdateLabels();
    // The trackbars stand at their initial values, so there is nothing to put back until a thumb
    // has been released.
    EnableDlgItem(this, Defaults, FALSE);
    // The first filtering is slow: the dialog shows first.
    m_timer.Start(200);
}

void CDenoiseDlg::OnReleasedCapture()
{
    EnableDlgItem(this, Defaults, TRUE);
    CFilterParamDlg::OnReleasedCapture();
}

// The timer repeats, so it is stopped here even when nothing is pending. If a thumb release has
// already run the filter, Operation has cleared m_bPending and the tick does not filter a second
// time.
void CDenoiseDlg::OnTimer()
{
    if (m_bPending) Apply();
    m_timer.Stop();
}

// Setting the trackbars does not run the release handler, so labels, restoring and filtering are
// done here.
void CDenoiseDlg::OnDefaults()
{
    EnableDlgItem(this, Defaults, FALSE);
    for (int i = 0; i < 3; ++i) m_tracks[i]->SetValue(m_layout.rows[i].initial);
    UpdateLabels();
    RestoreImage();
    Apply();
}

void CDenoiseDlg::OnCancel()
{
    // Cleared and stopped before the picture is restored, so that a tick still to come cannot
    // filter it again.
    m_bPending = 0;
    m_timer.Stop();
    CFilterParamDlg::OnCancel();
}

CNlmDlg::CNlmDlg(wxWindow* parent) : CDenoiseDlg(parent, NlmLayout) {}

// The strength goes in as both h and hColor. The initial positions 5, 7 and 21 give a strength of
// 5 with windows of 7 and 21.
std::int32_t CNlmDlg::Operation(PackedDib image)
{
    // Done before the slow call, so a tick cannot start the waiting first preview a second time.
    m_bPending = 0;
    m_timer.Stop();
    const int h = Position(Track1);
    // The lowest position means no filtering: the restored picture stays as it is, and 0 is the
    // value Apply starts with.
    if (h == 1) return 0;
    return TheFilterOperations->NlMeans(image, OddWindow(Position(Track2)), static_cast<float>(h),
                                        static_cast<float>(h), OddWindow(Position(Track3)));
}

CBm3dDlg::CBm3dDlg(wxWindow* parent) : CDenoiseDlg(parent, Bm3dLayout) {}

std::int32_t CBm3dDlg::Operation(PackedDib image)
{
    m_bPending = 0;
    m_timer.Stop();
    const int h = Position(Track1);
    // The layout starts at strength 1, so the first preview leaves the picture unchanged until the
    // strength is raised.
    if (h == 1) return 0;
    // The block size is worked out first because the search window depends on it. The initial
    // positions 4 and 16 give a block of 8 and a window of 16.
    const int block = Bm3dBlockSize(Position(Track2));
    return TheFilterOperations->Bm3d(image, block, static_cast<float>(h), Bm3dSearchWindow(Position(Track3), block));
}

// ---- The others ----------------------------------------------------------------------------

CBfDlg::CBfDlg(wxWindow* parent) : CFilterParamDlg(parent, BfLayout) {}

std::int32_t CBfDlg::Operation(PackedDib image)
{
    return TheFilterOperations->Bilateral(image, Position(Track1), Position(Track2));
}

CCLAHEDlg::CCLAHEDlg(wxWindow* parent) : CFilterParamDlg(parent, ClaheLayout) {}

std::int32_t CCLAHEDlg::Operation(PackedDib image) { return TheFilterOperations->Clahe(image, Position(Track1)); }

CUnsharpmaskDlg::CUnsharpmaskDlg(wxWindow* parent) : CFilterParamDlg(parent, UnsharpLayout) {}

std::int32_t CUnsharpmaskDlg::Operation(PackedDib image)
{
    return TheFilterOperations->UnsharpMask(image, Position(Track1), Position(Track2), Position(Track3));
}

CLLCDlg::CLLCDlg(wxWindow* parent) : CFilterParamDlg(parent, LlcLayout) {}

// The argument runs opposite to the trackbar: strength 1 passes 100, 50 passes 51 and 100 passes
// 1, so it does not reach 0. The strength is noted before the call, whatever the call returns.
std::int32_t CLLCDlg::Operation(PackedDib image)
{
    const int s = Position(Track1);
    m_nLastStrength = s;
    return TheFilterOperations->LocalColorCorrection(image, 101 - s);
}

void CLLCDlg::OnReleasedCapture()
{
    UpdateLabels();
    // The picture already shows this strength, so the preview is kept and the filter run is saved.
    if (Position(Track1) == m_nLastStrength) return;
    RestoreImage();
    Apply();
}

// Unlike the base class, keeps the current preview as the final result when the strength has not
// changed since it was made.
void CLLCDlg::OnOK()
{
    if (Position(Track1) != m_nLastStrength) {
        RestoreImage();
        Apply();
    }
    EndDialog(wxID_OK);
}

CEdgePreservingSmoothDlg::CEdgePreservingSmoothDlg(wxWindow* parent) : CFilterParamDlg(parent, EdgeSmoothLayout) {}

std::int32_t CEdgePreservingSmoothDlg::Operation(PackedDib image)
{
    // Read on each run. The radio buttons have no handler here, so a click on one takes effect
    // with the next thumb release or with OK.
    const int flags = IsDlgButtonChecked(this, Recursive) == BST_CHECKED ? 1 : 2;
    return TheFilterOperations->EdgePreserving(image, flags, Position(Track1), Position(Track2));
}

CDetailEnhanceDlg::CDetailEnhanceDlg(wxWindow* parent) : CFilterParamDlg(parent, DetailLayout) {}

std::int32_t CDetailEnhanceDlg::Operation(PackedDib image)
{
    return TheFilterOperations->DetailEnhance(image, Position(Track1), Position(Track2));
}

// ---- The view's slot ---------------------------------------------------------------------

namespace {
// Gives null for a command without a parameter dialog, cmd::Filter included, which RunFilterDialog
// handles beforehand. A new dialog needs its command here and in FilterDialogKnows.
std::unique_ptr<CFilterParamDlg> MakeFilterDialog(wxWindow* parent, int command)
{
    switch (command) {
    case cmd::NonLocalMeans:
        return std::make_unique<CNlmDlg>(parent);
    case cmd::Bm3d:
        return std::make_unique<CBm3dDlg>(parent);
    case cmd::Bilateral:
        return std::make_unique<CBfDlg>(parent);
    case cmd::HistogramEqualization:
        return std::make_unique<CCLAHEDlg>(parent);
    case cmd::UnsharpMask:
        return std::make_unique<CUnsharpmaskDlg>(parent);
    case cmd::LocalColorCorrection:
        return std::make_unique<CLLCDlg>(parent);
    case cmd::EdgePreservingSmooth:
        return std::make_unique<CEdgePreservingSmoothDlg>(parent);
    case cmd::DetailEnhance:
        return std::make_unique<CDetailEnhanceDlg>(parent);
    default:
        return nullptr;
    }
}

} // namespace

// Has to match what RunFilterDialog can run: the commands of MakeFilterDialog plus cmd::Filter for
// the sheet.
bool FilterDialogKnows(int command)
{
    switch (command) {
    case cmd::NonLocalMeans:
    case cmd::Bm3d:
    case cmd::Bilateral:
    case cmd::HistogramEqualization:
    case cmd::UnsharpMask:
    case cmd::LocalColorCorrection:
    case cmd::EdgePreservingSmooth:
    case cmd::DetailEnhance:
    case cmd::Filter:
        return true;
    default:
        return false;
    }
}

// False covers a null view and an unknown command as well as a cancelled dialog, so the caller
// cannot tell these apart.
bool RunFilterDialog(CScopeView* view, int command, PictureEdit& edit)
{
    if (!view) return false;
    if (command == cmd::Filter) return RunFilterSheet(view, edit);
    std::unique_ptr<CFilterParamDlg> dialog = MakeFilterDialog(view, command);
    if (!dialog) return false;
    // Set before DoModal, whose OnInitDialog may already filter through it.
    dialog->m_edit = &edit;
    // Without this flag the denoiser's first tick would only stop the timer, and the dialog would
    // open without a preview.
    if (auto* denoiser = dynamic_cast<CDenoiseDlg*>(dialog.get())) denoiser->m_bPending = 1;
    return dialog->DoModal() == wxID_OK;
}
