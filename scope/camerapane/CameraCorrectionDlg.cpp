/*
 * Implements dark-field and flat-field correction as one group driven by a CorrectionKind table.
 * Each action first looks for a native camera and uses the table's option number and member
 * pointers; failing that, a dark field can go through the session's strovid calls, while a flat
 * field does nothing. Capture stores the frame count, passes it to the device and starts the
 * capture. Results come back separately: RefreshState decodes a native camera's option value, and
 * OnCorrectionProgress takes the capture layer's counts. A file chooser must be installed before
 * Import or Export is used.
 */
#include "camerapane/CameraCorrectionDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/SkinSpin.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {
// The groups keep a reference to their table, so it must live as long as they do; static storage
// sees to that. The initialisers follow the member order of CorrectionKind.
const CorrectionKind DarkField = {
    29,
    L"CameraDfc",
    IDC_DFC_ENABLE,
    IDC_DFC_CAPTURE,
    "Cover the lens, press Capture, then tick Enable.",
    L"DFC Files (*.dfc)|*.dfc|All Files (*.*)|*.*",
    &IZarvix::DfcOnePush,
    &IZarvix::DfcExport,
    &IZarvix::DfcImport,
    true,
};
// The final false keeps ThroughStrovid false for this kind, so the strovid dark-field calls are
// never made on its behalf.
const CorrectionKind FlatField = {
    27,
    L"CameraFfc",
    IDC_FFC_ENABLE,
    IDC_FFC_CAPTURE,
    "Remove the sample from the field of view, press Capture, then tick Enable.",
    L"FFC Files (*.ffc)|*.ffc|All Files (*.*)|*.*",
    &IZarvix::FfcOnePush,
    &IZarvix::FfcExport,
    &IZarvix::FfcImport,
    false,
};
// Used in place of the table's filter when files go through the capture layer instead of a native
// camera.
constexpr const wchar_t* BitmapFilter = L"Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*";

class DialogCorrectionFileChooser final : public CorrectionFileChooser {
public:
    std::wstring ChooseFile(wxWindow* parent, bool save, const std::wstring& filter) override
    {
        // Saving asks before it replaces a file; opening accepts only one that exists.
        const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
        wxFileDialog dialog(parent, wxEmptyString, wxEmptyString, wxEmptyString, filter, style);
        if (dialog.ShowModal() != wxID_OK) return {};
        return dialog.GetPath().ToStdWstring();
    }
};
} // namespace

win::HostRef<CorrectionFileChooser> TheCorrectionFileChooser("CorrectionFileChooser");

void InstallCorrectionFileChooser()
{
    // Static, so the pointer handed to the reference stays valid after this function returns.
    static DialogCorrectionFileChooser chooser;
    TheCorrectionFileChooser.Set(&chooser);
}

// The upper test is unsigned, so a stored -1 reads as 4294967295 and gives 99, not 1. The cast to
// int sees only 1..99.
int CorrectionQuantity(std::uint32_t stored) { return stored == 0 ? 1 : (stored > 99 ? 99 : int(stored)); }

CCameraDfcDlg::CCameraDfcDlg(const CameraPanePointers& p) : CCameraCorrectionDlg(p, DarkField) {}
CCameraFfcDlg::CCameraFfcDlg(const CameraPanePointers& p) : CCameraCorrectionDlg(p, FlatField) {}

CCameraCorrectionDlg::CCameraCorrectionDlg(const CameraPanePointers& p, const CorrectionKind& kind)
    : CCameraBaseDlg(p), m_kind(kind)
{
    // Not static, unlike a table of fixed ids: two of the ids come from the kind and differ
    // between the two groups.
    const Pair layout[] = {
        {kind.enableId, 32},  {kind.captureId, 32},   {IDC_CORR_PROGRESS, 64}, {IDC_CORR_QUANTITY_LABEL, 128},
        {IDC_CORR_SPIN, 2},   {IDC_CORR_QUANTITY, 2}, {IDC_CORR_TEXT, 1},      {IDC_CORR_IMPORT, 32},
        {IDC_CORR_EXPORT, 64}};
    AddLayoutEntries(layout);
}

void CCameraCorrectionDlg::BuildControls()
{
    new wxCheckBox(this, m_kind.enableId, "Enable", TemplatePoint(8, 6), TemplateSize(88, 18));
    new wxStaticText(this, IDC_CORR_PROGRESS, "", TemplatePoint(104, 6), TemplateSize(88, 18), wxALIGN_RIGHT);
    new wxButton(this, m_kind.captureId, "Capture", TemplatePoint(8, 28), TemplateSize(88, 24));
    new wxStaticText(this, IDC_CORR_QUANTITY_LABEL, "Quantity:", TemplatePoint(104, 32), TemplateSize(46, 18));
    new wxTextCtrl(this, IDC_CORR_QUANTITY, "", TemplatePoint(150, 28), TemplateSize(30, 22));
    new CVisualManagerSpinButtonCtrl(this, IDC_CORR_SPIN, TemplatePoint(180, 28), TemplateSize(12, 22));
    new wxStaticText(this, IDC_CORR_TEXT, m_kind.text, TemplatePoint(8, 58), TemplateSize(184, 36));
    new wxButton(this, IDC_CORR_IMPORT, "Import...", TemplatePoint(8, 98), TemplateSize(88, 24));
    new wxButton(this, IDC_CORR_EXPORT, "Export...", TemplatePoint(104, 98), TemplateSize(88, 24));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEnable(); }, m_kind.enableId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCapture(); }, m_kind.captureId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); }, IDC_CORR_IMPORT);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); }, IDC_CORR_EXPORT);
    // The spin only writes the text; OnCapture takes its count from the text field, whether it was
    // typed or spun.
    FindWindow(IDC_CORR_SPIN)->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) { ShowQuantity(e.GetPosition()); });
    RefreshOnDlgUpdate();
}

void CCameraCorrectionDlg::ShowQuantity(int n) { SetDlgItemText(this, IDC_CORR_QUANTITY, wxString::Format("%d", n)); }

void CCameraCorrectionDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    // Two characters are enough for the largest count, 99.
    static_cast<wxTextCtrl*>(FindWindow(IDC_CORR_QUANTITY))->SetMaxLength(2);
    static_cast<CVisualManagerSpinButtonCtrl*>(FindWindow(IDC_CORR_SPIN))->SetRange(1, 99);
    const std::uint32_t stored = Pane() ? Pane()->Profile().GetProfileInt(m_kind.section, L"Num", 5) : 5;
    ShowQuantity(CorrectionQuantity(stored));
    static_cast<CVisualManagerSpinButtonCtrl*>(FindWindow(IDC_CORR_SPIN))->SetValue(CorrectionQuantity(stored));
    SetDlgItemText(this, IDC_CORR_PROGRESS, "");
    // The quantity label takes the width of its (translated) text, growing to the left; the
    // layout never places it left of the group's centre, where the Capture button ends.
    LayoutEntry* e = LayoutEntryOf(IDC_CORR_QUANTITY_LABEL);
    wxWindow* label = FindWindow(IDC_CORR_QUANTITY_LABEL);
    if (e && label && !e->rect.IsEmpty()) {
        const int right = e->rect.GetRight() + 1;
        // The right edge stays fixed. At 96 DPI the label spans 104 to 150; a text 60 wide moves
        // the left edge to 90, while one 40 wide would give 110 and changes nothing.
        const int left = std::max(0, right - label->GetBestSize().x);
        if (left < e->rect.x) {
            e->rect.x = left;
            e->rect.width = right - left;
            Relayout();
        }
    }
}

// The option value packs three bytes: the state in bits 0-7, frames done in 8-15 and frames
// requested in 16-23. For example, 0x050302 is state 2 with progress "3 / 5".
void CCameraCorrectionDlg::RefreshState()
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    int value = 0;
    cam->get_Option(m_kind.option, &value);
    const unsigned state = static_cast<unsigned>(value) & 0xFF;
    auto* enable = static_cast<wxCheckBox*>(FindWindow(m_kind.enableId));
    // State 0 has no correction to enable or export, 1 is in use, and 2 is present but off. A
    // higher state leaves the controls as they are.
    if (state <= 2) {
        enable->SetValue(state == 1);
        enable->Enable(state != 0);
        EnableDlgItem(this, IDC_CORR_EXPORT, state != 0);
    }
    const unsigned requested = (static_cast<unsigned>(value) >> 16) & 0xFF;
    SetDlgItemText(this, IDC_CORR_PROGRESS,
                   requested ? wxString::Format("%u / %u", (static_cast<unsigned>(value) >> 8) & 0xFF, requested)
                             : wxString());
}

// Capture and Import need only a usable device; Enable and Export also need correction data to
// exist.
void CCameraCorrectionDlg::RefreshFromDevice()
{
    const bool session = *m_session != nullptr;
    const bool native = NativeCamera() != nullptr;
    // The flat field works only on cameras of the camera library.
    const bool capture = m_kind.strovid ? session : native;
    // The casts give the list a single element type, since the enum constants and the kind's int
    // id would not deduce one.
    for (int id : {int(IDC_CORR_QUANTITY), int(IDC_CORR_SPIN), m_kind.captureId}) EnableDlgItem(this, id, capture);
    EnableDlgItem(this, IDC_CORR_IMPORT, m_kind.strovid ? session : native);
    if (native) {
        RefreshState();
        return;
    }
    auto* enable = static_cast<wxCheckBox*>(FindWindow(m_kind.enableId));
    if (m_kind.strovid && session) {
        enable->SetValue(strovid_is_dfc(*m_session) != 0);
        const bool has = strovid_has_dfc(*m_session) != 0;
        enable->Enable(has);
        EnableDlgItem(this, IDC_CORR_EXPORT, has);
    } else {
        enable->Disable();
        EnableDlgItem(this, IDC_CORR_EXPORT, FALSE);
    }
    // Only reached without a native camera; there, progress arrives through OnCorrectionProgress.
    SetDlgItemText(this, IDC_CORR_PROGRESS, "");
}

void CCameraCorrectionDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Bit 256 matters only to the kind that also works through the capture layer. Whether the bits
    // were set or cleared is ignored, because the device is read again either way.
    if ((bits & 2) || (m_kind.strovid && (bits & 256))) RefreshFromDevice();
}

void CCameraCorrectionDlg::ApplyDefaults(bool factory)
{
    RefreshFromDevice();
    // Changes only the shown count; the profile keeps its old one until the next Capture writes
    // it.
    if (factory) ShowQuantity(5);
}

void CCameraCorrectionDlg::OnCorrectionProgress(unsigned done, unsigned total, bool hasData)
{
    // While frames are still coming only the text changes. The closing call, with total 0, clears
    // it and lets hasData decide on Enable and Export.
    if (total) {
        SetDlgItemText(this, IDC_CORR_PROGRESS, wxString::Format("%u / %u", done, total));
        return;
    }
    SetDlgItemText(this, IDC_CORR_PROGRESS, "");
    EnableDlgItem(this, m_kind.enableId, hasData);
    EnableDlgItem(this, IDC_CORR_EXPORT, hasData);
}

void CCameraCorrectionDlg::OnEnable()
{
    const bool on = IsDlgButtonChecked(this, m_kind.enableId) == BST_CHECKED;
    if (IZarvix* cam = NativeCamera())
        cam->put_Option(m_kind.option, on ? 1 : 0);
    else if (ThroughStrovid())
        strovid_dfc_enable(*m_session, on ? 1 : 0);
}

// The count is settled before the device is touched: text that is no number counts as 0 and so
// becomes 1, and the corrected value is shown and stored even if the capture then fails to start.
void CCameraCorrectionDlg::OnCapture()
{
    IZarvix* cam = NativeCamera();
    if (!cam && !ThroughStrovid()) return;
    wxString text = GetDlgItemText(this, IDC_CORR_QUANTITY);
    text.Trim(true).Trim(false);
    unsigned long typed = 0;
    if (!text.ToULong(&typed)) typed = 0;
    // unsigned long can be 64 bits wide, where a plain cast would wrap 4294967296 to 0 and give 1;
    // capping first gives 99.
    const int n = CorrectionQuantity(typed > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(typed));
    ShowQuantity(n);
    if (Pane()) Pane()->Profile().WriteProfileInt(m_kind.section, L"Num", n);
    if (cam) {
        // The option that takes 0 or 1 in OnEnable also takes the count, marked by 0xFF in the top
        // byte: 5 frames are sent as 0xFF000005. The count must be accepted before the one-push
        // call starts the capture.
        if (cam->put_Option(m_kind.option, static_cast<int>(0xFF000000u | static_cast<unsigned>(n))) < 0) return;
        (cam->*m_kind.onePush)();
    } else {
        strovid_dfc_capture(*m_session, n);
    }
}

std::wstring CCameraCorrectionDlg::ChooseFile(bool save)
{
    return TheCorrectionFileChooser->ChooseFile(this, save, NativeCamera() ? m_kind.filter : BitmapFilter);
}

void CCameraCorrectionDlg::OnImport()
{
    IZarvix* cam = NativeCamera();
    if (!cam && !ThroughStrovid()) return;
    const std::wstring path = ChooseFile(false);
    if (path.empty()) return;
    HRESULT r;
    if (cam) {
        // The temporary UTF-8 buffer lives until the end of this statement, so the pointer is
        // valid for the whole call.
        r = (cam->*m_kind.importFile)(wxString(path).utf8_str());
    } else {
        r = strovid_dfc_import(*m_session, path.c_str());
        // Asked whether or not the import succeeded, so the controls follow what the session holds
        // now. The native branch sets no controls here.
        const bool has = strovid_has_dfc(*m_session) != 0;
        EnableDlgItem(this, m_kind.enableId, has);
        EnableDlgItem(this, IDC_CORR_EXPORT, has);
    }
    // Both kinds share these messages; E_INVALIDARG has one of its own, apart from other failures.
    if (r < 0)
        ui::MessageBoxKey(this, r == E_INVALIDARG ? "ids_dfcimportmis" : "ids_dfcimportfail", MB_OK | MB_ICONERROR);
}

// A cancelled dialog gives an empty path and ends here quietly; only a failed export shows a
// message.
void CCameraCorrectionDlg::OnExport()
{
    IZarvix* cam = NativeCamera();
    if (!cam && !ThroughStrovid()) return;
    const std::wstring path = ChooseFile(true);
    if (path.empty()) return;
    const HRESULT r =
        cam ? (cam->*m_kind.exportFile)(wxString(path).utf8_str()) : strovid_dfc_export(*m_session, path.c_str());
    if (r < 0) ui::MessageBoxKey(this, "ids_dfcexportfail", MB_OK | MB_ICONERROR);
}
