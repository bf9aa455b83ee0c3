/*
 * Lets the user choose what the camera or capture device delivers, through rows of radio buttons
 * and two command buttons. In the radio groups RefreshFromDevice reads the current value and sets
 * the buttons, and a click handler checks the device again before writing. The bit-depth and
 * pixel-format groups are enabled for different values of *m_formatType, so at most one of them is
 * usable at a time. After a write both call NotifyFormatChanged, which posts an update to the
 * windows registered with SetFormatWindows and refills the capture group's format list.
 */
#include "camerapane/CameraFormatGroups.h"

#include <wx/button.h>
#include <wx/radiobut.h>

#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/Skin.h"
#include "ui/SkinRadio.h"
#include "zarvix_interfaces.h"
#include "zarvix_model_rules.h"

namespace {
constexpr unsigned OptionBitDepth = 6, OptionConversionGain = 25, OptionPixelFormat = 26;
constexpr unsigned FbsColorMode = 1;

// True when at least one bit of f is set in the model.
bool ModelHas(const ModelRecord& m, ModelFlags f) { return (m.flags & f) != 0; }
// A null or empty name marks a record that describes no model; Writable then refuses to write.
bool KnownModel(const ModelRecord& m) { return m.name && *m.name; }
} // namespace

void CheckRadioIds(wxWindow* group, std::initializer_list<int> ids, int checked)
{
    // An id that is missing from the group, or belongs to another kind of control, is skipped by
    // the cast.
    for (int id : ids)
        if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(group->FindWindow(id))) b->SetValue(id == checked);
}

void EnableIds(wxWindow* group, std::initializer_list<int> ids, bool enable)
{
    for (int id : ids) EnableDlgItem(group, id, enable);
}

void AddRadioColumn(wxWindow* group, std::initializer_list<std::pair<int, const char*>> buttons, int x, int y, int step,
                    int width)
{
    // Only the first entry passes true to the button. Groups whose buttons stand side by side call
    // this with a single entry and step 0, then add the others by hand.
    bool first = true;
    for (const auto& [id, label] : buttons) {
        new CVisualManagerRadioButton(group, id, label, TemplatePoint(x, y), TemplateSize(width, 18), first);
        first = false;
        y += step;
    }
}

wxString BitsLabel(const wxString& text, unsigned bits)
{
    // The image information uses the same key as a plain label.
    if (text.Find('%') == wxNOT_FOUND) return wxString::Format("%u %s", bits, text);
    // The placeholder is replaced as text, not run as a format string. "%d" is tried only if no
    // "%u" was found, and false limits the change to the first match: "%u bits" with 12 gives "12
    // bits". A text with some other percent sign comes back unchanged.
    wxString out = text;
    if (!out.Replace("%u", wxString::Format("%u", bits), false)) out.Replace("%d", wxString::Format("%u", bits), false);
    return out;
}

// ---- capture device's own pages -----------------------------------------------------------------

CCameraFormatDlg::CCameraFormatDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{IDC_FMT_PROPERTIES, LAYOUT_LEFT_HALF}, {IDC_FMT_FORMAT, LAYOUT_RIGHT_HALF}};
    AddLayoutEntries(layout);
}

void CCameraFormatDlg::BuildControls()
{
    new wxButton(this, IDC_FMT_PROPERTIES, "Properties", TemplatePoint(6, 4), TemplateSize(92, 22));
    new wxButton(this, IDC_FMT_FORMAT, "Format", TemplatePoint(102, 4), TemplateSize(92, 22));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnProperties(); }, IDC_FMT_PROPERTIES);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnFormat(); }, IDC_FMT_FORMAT);
}

void CCameraFormatDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    // Both buttons stay disabled until RefreshFromDevice finds a usable device.
    EnableIds(this, {IDC_FMT_PROPERTIES, IDC_FMT_FORMAT}, false);
}

bool CCameraFormatDlg::Usable() const
{
    // The fbs and nxp families are left out, so their sessions never enable these pages.
    return *m_session && *m_sessionKind == SessionKindDevice && !(*m_attachFlags & (AttachFbs | AttachNxp));
}

void CCameraFormatDlg::RefreshFromDevice() { EnableIds(this, {IDC_FMT_PROPERTIES, IDC_FMT_FORMAT}, Usable()); }

void CCameraFormatDlg::PostToFrame(int command)
{
    // Checked again at the click, as the session can have changed since the buttons were enabled.
    if (!Usable() || !Pane() || !Pane()->MainFrame()) return;
    wxCommandEvent e(wxEVT_MENU, command);
    // wxPostEvent queues a copy, so the local event may go out of scope before the frame handles
    // it.
    wxPostEvent(Pane()->MainFrame(), e);
}

// ---- colour or grey -------------------------------------------------------------------------------

void CCameraModeDlg::BuildControls()
{
    AddRadioColumn(this, {{IDC_MODE_COLOR, "Color"}}, 8, 4, 0);
    new CVisualManagerRadioButton(this, IDC_MODE_GRAY, "Gray", TemplatePoint(104, 4), TemplateSize(90, 18));
    // The loop value is both the button selector and the number written to the device: 0 for
    // colour, 1 for grey.
    for (int grey : {0, 1})
        Bind(
            wxEVT_RADIOBUTTON, [this, grey](wxCommandEvent&) { OnChrome(grey); },
            grey ? IDC_MODE_GRAY : IDC_MODE_COLOR);
}

bool CCameraModeDlg::DeviceNotFbs() const
{
    // The fbs family is excluded because its colour mode has three values and is handled by
    // CCameraModeFbsDlg.
    return *m_sessionKind == SessionKindDevice && *m_session && !(*m_attachFlags & AttachFbs);
}

void CCameraModeDlg::Show(int grey)
{
    CheckRadioIds(this, {IDC_MODE_COLOR, IDC_MODE_GRAY}, grey ? IDC_MODE_GRAY : IDC_MODE_COLOR);
}

void CCameraModeDlg::RefreshFromDevice()
{
    const bool colour = *m_colorMode != 0;
    EnableIds(this, {IDC_MODE_COLOR, IDC_MODE_GRAY}, (*m_camera && colour) || *m_sessionKind == SessionKindDevice);
    // An open camera takes precedence; the capture session is asked only when there is none.
    if (*m_camera) {
        // With *m_colorMode zero the row shows grey without asking the camera, and the buttons are
        // disabled unless a device session is open.
        int grey = 1;
        if (colour) {
            grey = 0;
            if (IZarvix* cam = NativeCamera()) {
                cam->get_Chrome(&grey);
            } else if (*m_sessionKind == SessionKindNetwork && Pane() && Pane()->NetCalls().getChrome) {
                // The network call fills a 32-bit integer of fixed size, so it gets its own
                // variable. If the call table has no getter, grey stays 0 and colour is shown.
                std::int32_t v = 0;
                Pane()->NetCalls().getChrome(static_cast<HQUENNET>(*m_camera), &v);
                grey = v;
            }
        }
        Show(grey);
    } else if (DeviceNotFbs()) {
        Show(strovid_get_chrome(*m_session));
    }
}

void CCameraModeDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (DeviceNotFbs() && (bits & 0x02)) Show(strovid_get_chrome(*m_session));
}

void CCameraModeDlg::OnChrome(int grey)
{
    if (*m_camera && *m_colorMode) {
        if (IZarvix* cam = NativeCamera())
            cam->put_Chrome(grey);
        else if (*m_sessionKind == SessionKindNetwork && Pane() && Pane()->NetCalls().putChrome)
            Pane()->NetCalls().putChrome(static_cast<HQUENNET>(*m_camera), grey);
    } else if (DeviceNotFbs()) {
        strovid_put_chrome(*m_session, grey);
    }
}

// ---- colour, grey or negative of the fbs family ----------------------------------------------

void CCameraModeFbsDlg::BuildControls()
{
    AddRadioColumn(this, {{IDC_MODE_COLOR, "Color"}}, 6, 4, 0, 60);
    new CVisualManagerRadioButton(this, IDC_MODE_GRAY, "Gray", TemplatePoint(68, 4), TemplateSize(60, 18));
    new CVisualManagerRadioButton(this, IDC_MODE_NEGATIVE, "Negative", TemplatePoint(130, 4), TemplateSize(66, 18));
    // The index is the mode value written to the device, so this order must match the 0, 1, 2
    // mapping in RefreshFromDevice.
    const int ids[3] = {IDC_MODE_COLOR, IDC_MODE_GRAY, IDC_MODE_NEGATIVE};
    for (int mode = 0; mode < 3; ++mode)
        Bind(
            wxEVT_RADIOBUTTON, [this, mode](wxCommandEvent&) { OnColorMode(mode); }, ids[mode]);
}

bool CCameraModeFbsDlg::Fbs() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachFbs);
}

void CCameraModeFbsDlg::RefreshFromDevice()
{
    const bool fbs = Fbs();
    EnableIds(this, {IDC_MODE_COLOR, IDC_MODE_GRAY, IDC_MODE_NEGATIVE}, fbs);
    if (!fbs) return;
    long value = 0;
    strovid_get_fbs(*m_session, FbsColorMode, &value);
    // A value outside 0 to 2 gives 0, which is no button's id, so none is selected.
    const int button = value == 0 ? IDC_MODE_COLOR : value == 1 ? IDC_MODE_GRAY : value == 2 ? IDC_MODE_NEGATIVE : 0;
    CheckRadioIds(this, {IDC_MODE_COLOR, IDC_MODE_GRAY, IDC_MODE_NEGATIVE}, button);
}

void CCameraModeFbsDlg::OnColorMode(int mode)
{
    if (Fbs()) strovid_put_fbs(*m_session, FbsColorMode, mode);
}

// ---- conversion gain --------------------------------------------------------------------------------

void CCameraCGDlg::BuildControls()
{
    AddRadioColumn(this, {{IDC_CG_HCG, "HCG"}}, 6, 4, 0, 60);
    new CVisualManagerRadioButton(this, IDC_CG_LCG, "LCG", TemplatePoint(68, 4), TemplateSize(60, 18));
    new CVisualManagerRadioButton(this, IDC_CG_HDR, "HDR", TemplatePoint(130, 4), TemplateSize(60, 18));
    // The buttons stand in the order HCG, LCG, HDR, but their values are 1, 0 and 2, so each id is
    // paired with its value instead of using the loop index.
    const std::pair<int, int> values[] = {{IDC_CG_HCG, 1}, {IDC_CG_LCG, 0}, {IDC_CG_HDR, 2}};
    for (auto [id, value] : values)
        Bind(
            wxEVT_RADIOBUTTON, [this, value](wxCommandEvent&) { OnConversionGain(value); }, id);
}

void CCameraCGDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    const bool cg = cam && ModelHas(*m_model, FLAG_CG);
    EnableIds(this, {IDC_CG_HCG, IDC_CG_LCG}, cg);
    // HDR depends on a model flag of its own, so it can differ from the other two.
    EnableDlgItem(this, IDC_CG_HDR, cam && ModelHas(*m_model, FLAG_CG3));
    if (!cg) {
        // Without the feature the row rests on HCG. The return also protects the option read
        // below, because cg is true only when cam is not null.
        CheckRadioIds(this, {IDC_CG_HCG, IDC_CG_LCG, IDC_CG_HDR}, IDC_CG_HCG);
        return;
    }
    int value = 0;
    cam->get_Option(OptionConversionGain, &value);
    CheckRadioIds(this, {IDC_CG_HCG, IDC_CG_LCG, IDC_CG_HDR},
                  value == 0   ? IDC_CG_LCG
                  : value == 1 ? IDC_CG_HCG
                  : value == 2 ? IDC_CG_HDR
                               : 0);
}

void CCameraCGDlg::OnConversionGain(int value)
{
    IZarvix* cam = NativeCamera();
    // The flag tested follows the value: 2 needs FLAG_CG3, while 0 and 1 need FLAG_CG.
    if (!cam || !ModelHas(*m_model, value == 2 ? FLAG_CG3 : FLAG_CG)) return;
    cam->put_Option(OptionConversionGain, value);
}

// ---- bit depth and pixel format --------------------------------------------------------------------

void CCameraFormatNotifier::SetFormatWindows(std::initializer_list<wxWindow*> windows)
{
    // Entries are stored by position and null ones are kept as they are. Anything past the fifth
    // is ignored, and a shorter list leaves the later places from an earlier call.
    int i = 0;
    for (wxWindow* w : windows)
        if (i < 5) m_windows[i++] = w;
}

bool CCameraFormatNotifier::Writable() const { return NativeCamera() && KnownModel(*m_model); }

void CCameraFormatNotifier::NotifyFormatChanged()
{
    for (wxWindow* w : m_windows)
        if (w) ui::Post(w, CameraDlgUpdate{});
    if (!Pane()) return;
    const int type = Pane()->State().DeviceType;
    // The capture group: the preview group of the standard variant, the trigger group's of the
    // trigger variant.
    if (type == 0) {
        // The cast gives null when the capture group is of another class, and the refill is then
        // skipped.
        if (auto* preview = dynamic_cast<CCameraPreviewDlg*>(Pane()->CaptureGroup())) preview->FillFormatCombo();
    } else if (type == 8) {
        if (auto* trigger = dynamic_cast<CCameraTriggerDlg*>(Pane()->CaptureGroup())) trigger->FillFormatCombo();
    }
}

CCameraBitDepthDlg::CCameraBitDepthDlg(const CameraPanePointers& p) : CCameraFormatNotifier(p)
{
    // "8 Bits per pixel" beside "12 Bits per pixel": each takes half of the pane's width; the
    // template's width cut the first.
    static const Pair layout[] = {{IDC_PXF_RAW8, LAYOUT_LEFT_HALF}, {IDC_PXF_HIGH, LAYOUT_RIGHT_HALF}};
    AddLayoutEntries(layout);
}

void CCameraBitDepthDlg::BuildControls()
{
    AddRadioColumn(this, {{IDC_PXF_RAW8, "8 bits"}}, 8, 4, 0);
    new CVisualManagerRadioButton(this, IDC_PXF_HIGH, "16 bits", TemplatePoint(104, 4), TemplateSize(90, 18));
    for (int high : {0, 1})
        Bind(
            wxEVT_RADIOBUTTON, [this, high](wxCommandEvent&) { OnBitDepth(high); }, high ? IDC_PXF_HIGH : IDC_PXF_RAW8);
}

void CCameraBitDepthDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    const wxString text(lingrel_string("ids_bits"));
    // Without a translated text the captions stay as they are.
    if (text.empty()) return;
    // The labels are 8 and 16 until RefreshFromDevice knows the model and can put its real depth
    // on the second button.
    SetDlgItemText(this, IDC_PXF_RAW8, BitsLabel(text, 8));
    SetDlgItemText(this, IDC_PXF_HIGH, BitsLabel(text, 16));
}

void CCameraBitDepthDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    // Format type 1 belongs to this group; type 2 belongs to the pixel-format group.
    if (!cam || *m_formatType != 1) {
        EnableIds(this, {IDC_PXF_RAW8, IDC_PXF_HIGH}, false);
        return;
    }
    const wxString text(lingrel_string("ids_bits"));
    if (!text.empty()) {
        SetDlgItemText(this, IDC_PXF_RAW8, BitsLabel(text, 8));
        const unsigned deep = modelflags::get_MaxBitDepth(m_model->flags);
        // A maximum of 8 would give both buttons the same label, so 16 is shown instead; a maximum
        // of 12 is shown as 12.
        SetDlgItemText(this, IDC_PXF_HIGH, BitsLabel(text, deep == 8 ? 16 : deep));
    }
    int value = 0;
    cam->get_Option(OptionBitDepth, &value);
    CheckRadioIds(this, {IDC_PXF_RAW8, IDC_PXF_HIGH}, value ? IDC_PXF_HIGH : IDC_PXF_RAW8);
    EnableIds(this, {IDC_PXF_RAW8, IDC_PXF_HIGH}, true);
}

void CCameraBitDepthDlg::OnBitDepth(int high)
{
    if (!Writable()) return;
    // The option is written before the others are told, so that what they read back already
    // reflects the new depth.
    NativeCamera()->put_Option(OptionBitDepth, high);
    NotifyFormatChanged();
}

namespace {
// The high-depth raw button's label: the first of the four raw flags.
unsigned HighRawBits(ModelFlags f)
{
    // The lowest depth wins: a model with RAW10 and RAW12 is labelled RAW10. The order must stay
    // that of HighRawCodes, or the label and the code written would disagree.
    if (f & FLAG_RAW10) return 10;
    if (f & FLAG_RAW12) return 12;
    if (f & FLAG_RAW14) return 14;
    if (f & FLAG_RAW16) return 16;
    return 0;
}

// Ties a button to the model flag it needs and to the code that the pixel-format option takes.
struct PixelFormatButton {
    int id;
    ModelFlags flag;
    int code;
};
constexpr PixelFormatButton FixedButtons[] = {{IDC_PXF_RAW8, FLAG_RAW8, 0},
                                              {IDC_PXF_YUV411, FLAG_YUV411, 5},
                                              {IDC_PXF_YUV422, FLAG_VUYY, 6},
                                              {IDC_PXF_RGB888, FLAG_RGB888, 8}};
// One button serves all these rows, and CodeOfButton takes the first whose flag the model has.
constexpr PixelFormatButton HighRawCodes[] = {{IDC_PXF_HIGH, FLAG_RAW10, 1},
                                              {IDC_PXF_HIGH, FLAG_RAW12, 2},
                                              {IDC_PXF_HIGH, FLAG_RAW14, 3},
                                              {IDC_PXF_HIGH, FLAG_RAW16, 4},
                                              {IDC_PXF_HIGH, FLAG_CMY12, 10}};
} // namespace

int CCameraPixelFormatDlg::CodeOfButton(ModelFlags flags, int button)
{
    // A fixed button is settled here: its code if the model has the flag, otherwise -1. For the
    // high button, a model with RAW12 and RAW16 but not RAW10 gives 2.
    for (const auto& b : FixedButtons)
        if (b.id == button) return (flags & b.flag) ? b.code : -1;
    if (button == IDC_PXF_HIGH)
        for (const auto& b : HighRawCodes)
            if (flags & b.flag) return b.code;
    return -1;
}

void CCameraPixelFormatDlg::BuildControls()
{
    AddRadioColumn(this, {{IDC_PXF_RAW8, "RAW8"}, {IDC_PXF_YUV411, "YUV411"}, {IDC_PXF_RGB888, "RGB888"}}, 8, 4, 20);
    new CVisualManagerRadioButton(this, IDC_PXF_HIGH, "RAW16", TemplatePoint(104, 4), TemplateSize(90, 18));
    new CVisualManagerRadioButton(this, IDC_PXF_YUV422, "YUV422", TemplatePoint(104, 24), TemplateSize(90, 18));
    // The handler keeps the button id, not a code, because the high button's code depends on the
    // model attached at the time of the click.
    for (int id : {IDC_PXF_RAW8, IDC_PXF_HIGH, IDC_PXF_YUV411, IDC_PXF_YUV422, IDC_PXF_RGB888})
        Bind(
            wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnPixelFormat(id); }, id);
}

void CCameraPixelFormatDlg::RefreshFromDevice()
{
    const std::initializer_list<int> all = {IDC_PXF_RAW8, IDC_PXF_HIGH, IDC_PXF_YUV411, IDC_PXF_YUV422, IDC_PXF_RGB888};
    IZarvix* cam = NativeCamera();
    if (!cam || *m_formatType != 2) {
        EnableIds(this, all, false);
        return;
    }
    const ModelFlags f = m_model->flags;
    for (const auto& b : FixedButtons) EnableDlgItem(this, b.id, (f & b.flag) != 0);
    const unsigned high = HighRawBits(f);
    // Without a deep raw format the button shows its template caption again, not the label a
    // camera attached before left on it.
    SetDlgItemText(this, IDC_PXF_HIGH, wxString::Format("RAW%u", high ? high : 16u));
    EnableDlgItem(this, IDC_PXF_HIGH, high != 0);
    int code = 0;
    cam->get_Option(OptionPixelFormat, &code);
    int button = 0;
    // Codes 1 to 4 share the high button, whatever depth its label shows. The loop then matches
    // the fixed codes: 0 selects RAW8, 6 selects YUV422, and 7 matches nothing, so no button is
    // selected.
    if (code >= 1 && code <= 4) button = IDC_PXF_HIGH;
    for (const auto& b : FixedButtons)
        if (b.code == code) button = b.id;
    CheckRadioIds(this, all, button);
}

void CCameraPixelFormatDlg::OnPixelFormat(int button)
{
    if (!Writable()) return;
    const int code = CodeOfButton(m_model->flags, button);
    // A negative code means that the model lacks the format; nothing is written and no group is
    // told.
    if (code < 0) return;
    NativeCamera()->put_Option(OptionPixelFormat, code);
    NotifyFormatChanged();
}
