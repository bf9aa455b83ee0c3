/*
 * Shows the size of the view's selection in the camera side bar, lets either side be typed, and
 * has the active scope frame turn the selection into the camera's region or go back to the
 * defaults. A size button opens the modal CRoiDlg; the accepted number is scaled by the binning
 * divisor, fitted into the picture and written to the view's Selection. Apply and Defaults then go
 * through SetRoiFromSelection on the frame. The buttons depend on the session kind, ROI support
 * and the trigger state, which RefreshFromDevice and OnCameraStateChanged test anew.
 */
#include "camerapane/CameraRoiDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraSettingsGroups.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

namespace {
// While this is null, CRoiDlg::ShowModal runs the real modal loop.
RoiDialogRunner Runner = nullptr;
constexpr int RoiMinimum = 32;
} // namespace

void SetRoiDialogRunner(RoiDialogRunner runner) { Runner = runner; }

// ---- the size button ---------------------------------------------------------------------------------

CRoiButton::CRoiButton(wxWindow* parent, int id, bool rightAligned, const wxPoint& position, const wxSize& size)
    : ui::HoverLabelButton(parent, id, position, size), m_rightAligned(rightAligned)
{
    // The width's number sits at its right edge and the height's at its left, so both stand next
    // to the "X" between them.
    SetLabelAlignment(rightAligned ? wxALIGN_RIGHT : wxALIGN_LEFT);
    SetLabel("0");
}

// ---- the typed size --------------------------------------------------------------------------------

CRoiDlg::CRoiDlg(wxWindow* parent, int maximum, int value)
    : wxDialog(parent, wxID_ANY, "ROI"), m_maximum(maximum), m_value(value)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* edit = new wxTextCtrl(this, IDC_ROIDLG_EDIT, wxString::Format("%u", static_cast<unsigned>(value)));
    edit->SetMaxLength(4);
    auto* spin = new wxSpinButton(this, IDC_ROIDLG_SPIN, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // The inner max keeps the range from turning over when the maximum is below 32: a maximum of 0
    // gives 32..32, and Check then refuses every number.
    spin->SetRange(RoiMinimum, std::max(RoiMinimum, maximum));
    spin->SetValue(value);
    // The arrows only rewrite the text; OnOK reads the number back from the edit field.
    spin->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
        SetDlgItemText(this, IDC_ROIDLG_EDIT, wxString::Format("%d", e.GetPosition()));
    });
    row->Add(edit, 1, wxALL | wxALIGN_CENTRE_VERTICAL, 6);
    row->Add(spin, 0, wxTOP | wxBOTTOM | wxRIGHT | wxEXPAND, 6);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 0, wxEXPAND);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 6);
    SetSizerAndFit(top);
    // Handling OK here without Skip keeps wxDialog's own handler from closing the dialog on a text
    // that Check refuses.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    lingrel_dialog(this, "IDD_ROI");
}

int CRoiDlg::ShowModal() { return Runner ? Runner(*this) : wxDialog::ShowModal(); }

// With a maximum of 1000, " 640 " is accepted as 640, "641" gives "ids_even" and "1002" gives
// "ids_outofrange". *value is already written when the range test fails, so OnOK passes a local
// copy.
const char* CRoiDlg::Check(const wxString& text, int maximum, int* value)
{
    unsigned long v = 0;
    const wxString t = text.Strip(wxString::both);
    // IsNumber lets a leading sign through, hence the two StartsWith tests. The last bound keeps
    // the cast to int from overflowing.
    if (t.empty() || !t.IsNumber() || t.StartsWith("-") || t.StartsWith("+") || !t.ToULong(&v) || (v & 1) ||
        v > 0x7FFFFFFFul)
        return "ids_even";
    *value = static_cast<int>(v);
    if (*value < RoiMinimum || *value > maximum) return "ids_outofrange";
    return nullptr;
}

void CRoiDlg::OnOK()
{
    int value = m_value;
    const char* key = Check(GetDlgItemText(this, IDC_ROIDLG_EDIT), m_maximum, &value);
    if (!key) {
        m_value = value;
        // EndModal is valid only inside a modal loop. When a runner has replaced that loop,
        // storing the return code is enough.
        if (IsModal())
            EndModal(wxID_OK);
        else
            SetReturnCode(wxID_OK);
        return;
    }
    if (wxWindow* edit = FindWindow(IDC_ROIDLG_EDIT)) edit->SetFocus();
    ui::MessageBoxKey(this, key, MB_ICONINFORMATION);
}

// ---- the group -----------------------------------------------------------------------------------------

void ResizeSelectionAxis(float& low, float& high, float d, float limit)
{
    // With low 600, d 640 and limit 1000, high would be 1240, so the axis becomes 360..1000. With
    // d 1200 it becomes 0..1000, shorter than asked.
    high = low + d;
    if (high > limit) {
        high = limit;
        low = std::max(0.0f, limit - d);
    }
}

CCameraRoiDlg::CCameraRoiDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    // The "X" is listed without a flag because Relayout looks up its entry and centres the label
    // itself.
    static const Pair layout[] = {{IDC_ROI_APPLY, LAYOUT_LEFT_HALF},
                                  {IDC_ROI_DEFAULTS, LAYOUT_RIGHT_HALF},
                                  {IDC_ROI_WIDTH, LAYOUT_LEFT_HALF},
                                  {IDC_ROI_HEIGHT, LAYOUT_RIGHT_HALF},
                                  {IDC_ROI_MUL, 0}};
    AddLayoutEntries(layout);
}

void CCameraRoiDlg::BuildControls()
{
    new CRoiButton(this, IDC_ROI_WIDTH, true, TemplatePoint(6, 4), TemplateSize(86, 20));
    new wxStaticText(this, IDC_ROI_MUL, "X", TemplatePoint(92, 6), TemplateSize(16, 16),
                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    new CRoiButton(this, IDC_ROI_HEIGHT, false, TemplatePoint(108, 4), TemplateSize(86, 20));
    new wxButton(this, IDC_ROI_APPLY, "Apply", TemplatePoint(6, 30), TemplateSize(92, 22));
    new wxButton(this, IDC_ROI_DEFAULTS, "Defaults", TemplatePoint(102, 30), TemplateSize(92, 22));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(true); }, IDC_ROI_APPLY);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(false); }, IDC_ROI_DEFAULTS);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSizeButton(true); }, IDC_ROI_WIDTH);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSizeButton(false); }, IDC_ROI_HEIGHT);
}

void CCameraRoiDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    SetDlgItemText(this, IDC_ROI_MUL, wxString(lingrel_string("ids_mul")));
}

bool CCameraRoiDlg::RoiSupported() const
{
    // The live geometry learns it at the first layout, which may come after the attachment.
    IZarvix* cam = NativeCamera();
    // The four outputs are null because only the result code matters: a non-negative one means the
    // camera knows the call.
    return LiveGeometry.roiSupported || (cam && cam->get_Roi(nullptr, nullptr, nullptr, nullptr) >= 0);
}

void CCameraRoiDlg::RefreshFromDevice()
{
    const bool enable = *m_sessionKind == SessionKindCamera && RoiSupported() && ::TriggerState == 0;
    for (int id : {IDC_ROI_APPLY, IDC_ROI_DEFAULTS, IDC_ROI_WIDTH, IDC_ROI_HEIGHT}) EnableDlgItem(this, id, enable);
    // Both numbers are blanked here and stay so until ShowActiveRoiSize writes them.
    SetDlgItemText(this, IDC_ROI_WIDTH, "");
    SetDlgItemText(this, IDC_ROI_HEIGHT, "");
    ShowDlgItem(this, IDC_ROI_MUL, enable);
}

void CCameraRoiDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Changes outside these bits leave the buttons alone. The decision below reads the whole state
    // from *m_cameraState, not just the changed bits, and leaves the two size buttons as
    // RefreshFromDevice set them.
    if (*m_sessionKind != SessionKindCamera || !(bits & 0xE9B)) return;
    const bool enable = RoiSupported() && ::TriggerState == 0 && !(*m_cameraState & 0xE19);
    for (int id : {IDC_ROI_APPLY, IDC_ROI_DEFAULTS}) EnableDlgItem(this, id, enable);
}

void CCameraRoiDlg::ApplyDefaults(bool factory)
{
    if (factory) ShowActiveRoiSize();
}

void CCameraRoiDlg::OnApply(bool apply)
{
    // Tested again because this method is public and can be called without going through a
    // disabled button.
    if (::TriggerState != 0) return;
    if (CScopeFrame* frame = ActiveScopeFrame()) frame->SetRoiFromSelection(apply);
}

void CCameraRoiDlg::ShowActiveRoiSize()
{
    CScopeFrame* frame = ActiveScopeFrame();
    int w = 0, h = 0;
    // Without a frame or a size the numbers already shown stay.
    if (!frame || !frame->GetRoiSize(w, h)) return;
    SetDlgItemText(this, IDC_ROI_WIDTH, wxString::Format("%u", static_cast<unsigned>(w)));
    SetDlgItemText(this, IDC_ROI_HEIGHT, wxString::Format("%u", static_cast<unsigned>(h)));
}

void CCameraRoiDlg::OnSizeButton(bool width)
{
    CScopeFrame* frame = ActiveScopeFrame();
    int w = 0, h = 0;
    // A missing size opens the dialog with 0, which Check refuses until a valid number is typed.
    if (!frame || !frame->GetRoiSize(w, h)) w = h = 0;
    CRoiDlg dialog(this, width ? LiveFrameWidth() : LiveFrameHeight(), width ? w : h);
    if (dialog.ShowModal() != wxID_OK || !frame || !frame->View()) return;
    const LiveGeometryRecord& g = LiveGeometry;
    const bool quarter = g.rotation == 90 || g.rotation == 270;
    // The width runs along the video's height when the picture is turned a quarter.
    const bool alongWidth = width != quarter;
    // An active region replaces the full video size as the limit.
    const int limit =
        alongWidth ? (g.roiActive ? g.roiWidth : g.videoWidth) : (g.roiActive ? g.roiHeight : g.videoHeight);
    float edges[4] = {0, 0, 0, 0};
    frame->View()->Selection().Get(edges);
    // The typed number counts binned pixels while the edges are unbinned: 640 with a divisor of 2
    // makes an edge length of 1280.
    const float d = static_cast<float>(SaneBinningDivisor(g.binning)) * static_cast<float>(dialog.Value());
    if (width)
        ResizeSelectionAxis(edges[0], edges[2], d, static_cast<float>(limit));
    else
        ResizeSelectionAxis(edges[1], edges[3], d, static_cast<float>(limit));
    frame->View()->Selection().Set(edges[0], edges[1], edges[2], edges[3]);
    // Read back from the frame, since fitting to the limit may have made the size smaller than
    // typed.
    ShowActiveRoiSize();
}

void CCameraRoiDlg::Relayout()
{
    CCameraBaseDlg::Relayout();
    const LayoutEntry e = FindLayoutEntry(IDC_ROI_MUL);
    wxWindow* label = FindWindow(IDC_ROI_MUL);
    if (!label || e.rect.IsEmpty()) return;
    const wxRect group(GetClientSize());
    // Centres the label: a 16 wide label at 92..107 in a group 300 wide gives (92 + 299 - 107) / 2
    // = 142, the same as (300 - 16) / 2.
    const int x = (e.rect.GetLeft() + group.GetRight() + 1 - e.rect.GetRight() - 1 - group.GetLeft()) / 2;
    label->Move(x, e.rect.GetTop());
    Refresh();
}
