/*
 * Holds the camera pane's small groups for sharpness, denoise, negative and tone mapping, one
 * class per family of devices. Each group tests the shared session kind, handles and attach flags
 * to see whether the current device is its own. RefreshFromDevice then reads the device into the
 * controls, and the control handlers write user changes back. The supported flags and default
 * values collected during a refresh are what OnDefaults of the capture and network group relies on
 * later, so a refresh has to come first.
 */
#include "camerapane/CameraMiscGroups.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "camerapane/CameraPane.h"
#include "camerapane/DeviceInterface.h"
#include "lingrel/Lingrel.h"
#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/SkinComboBox.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

namespace {
constexpr long ProcAmpSharpness = 4;
// The dragging id is the denoise id with the top bit set: 0x80000000 | 5. OnHScroll writes through
// it while the slider moves, and OnReleased writes the final value through the plain id.
constexpr unsigned NxpDenoise = 5, NxpDenoiseDragging = 0x80000005u;
constexpr unsigned FbsSharpness = 65, FbsDenoise = 73;
// Both lie inside the fixed 0 to 7 range that CCameraMiscFbsDlg gives its sliders.
constexpr int FbsSharpnessDefault = 3, FbsDenoiseDefault = 5;
constexpr unsigned OptionToneMapping = 10;

void SetSliderRange(wxWindow* group, int id, int minimum, int maximum)
{
    // A maximum below the minimum is raised to it, so 5 and 3 give the range 5 to 5. Callers pass
    // 0 and 0 for a control that the device does not offer.
    if (wxSlider* s = SliderOf(group, id)) s->SetRange(minimum, std::max(minimum, maximum));
}

// The two slider rows of the device groups and Defaults below them.
void AddMiscRows(wxWindow* group)
{
    const struct {
        int label, slider, text;
        const char* caption;
    } rows[] = {{1444, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, "Sharpness:"},
                {1331, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, "Denoise:"}};
    for (int i = 0; i < 2; ++i) {
        // The rows start at 4 and 44, and each slider sits 14 below its caption, at 18 and 58.
        const int y = 4 + 40 * i;
        new wxStaticText(group, rows[i].label, rows[i].caption, TemplatePoint(6, y), TemplateSize(100, 14));
        // Without auto-resize the text keeps its full width, so numbers of different length stay
        // aligned at the right edge.
        new wxStaticText(group, rows[i].text, "0", TemplatePoint(150, y), TemplateSize(44, 14),
                         wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        TemplateSlider(group, rows[i].slider, 0, 0, 1, 4, y + 14, 192);
    }
}
} // namespace

// ---- capture devices and network cameras ---------------------------------------------------------

CCameraMiscUvcNetDlg::CCameraMiscUvcNetDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{1233, 1}, {1238, 1}, {1352, 4}, {1235, 2}, {1241, 2}};
    AddLayoutEntries(layout);
}

void CCameraMiscUvcNetDlg::BuildControls()
{
    AddMiscRows(this);
    new wxCheckBox(this, IDC_MISC_NEGATIVE, "Negative", TemplatePoint(6, 88), TemplateSize(120, 18));
    new wxButton(this, IDC_MISC_DEFAULTS, "Defaults", TemplatePoint(68, 112), TemplateSize(64, 22));
    // Movement and release are handled apart: OnHScroll follows the drag, and OnReleased commits
    // or re-reads the value.
    BindSliderIds(this, {IDC_MISC_SHARPNESS, IDC_MISC_DENOISE}, &CCameraMiscUvcNetDlg::OnHScroll,
                  &CCameraMiscUvcNetDlg::OnReleased);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnNegative(); }, IDC_MISC_NEGATIVE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_MISC_DEFAULTS);
}

void CCameraMiscUvcNetDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    // The ranges stay empty until RefreshFromDevice learns the real ones from a device.
    for (int id : {IDC_MISC_SHARPNESS, IDC_MISC_DENOISE}) SetSliderRange(this, id, 0, 0);
    SetDlgItemText(this, IDC_MISC_SHARPNESS_TEXT, "0");
    SetDlgItemText(this, IDC_MISC_DENOISE_TEXT, "0");
}

bool CCameraMiscUvcNetDlg::Fbs() const
{
    // The session is tested before the flags, so the flags count only for an open device session.
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachFbs);
}

bool CCameraMiscUvcNetDlg::Nxp() const
{
    // Fbs takes precedence: a device with both attach bits set is Fbs and not Nxp. At most one of
    // the three tests is true, and for a network session all of them are false.
    return *m_sessionKind == SessionKindDevice && *m_session && !Fbs() && (*m_attachFlags & AttachNxp);
}

bool CCameraMiscUvcNetDlg::Uvc() const
{
    // The remaining case, a device session with neither attach bit set.
    return *m_sessionKind == SessionKindDevice && *m_session && !(*m_attachFlags & (AttachFbs | AttachNxp));
}

void CCameraMiscUvcNetDlg::RefreshFromDevice()
{
    // Cleared first, so that no drag, support flag or default of the previous device survives into
    // this one.
    m_sharpDragged = m_denoiseDragged = m_sharpSupported = m_denoiseSupported = false;
    m_sharpDefault = m_denoiseDefault = m_denoise = 0;
    if (Uvc() || Nxp()) {
        RefreshSharpness();
        // Enabled even when sharpness is unsupported, because Defaults also switches the negative
        // picture off.
        EnableDlgItem(this, IDC_MISC_DEFAULTS, TRUE);
        if (Nxp()) {
            RefreshNxpDenoise();
        } else {
            SetSliderRange(this, IDC_MISC_DENOISE, 0, 0);
            ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, 0);
            EnableDlgItem(this, IDC_MISC_DENOISE, FALSE);
        }
    } else if (*m_sessionKind == SessionKindNetwork && *m_camera) {
        RefreshNetwork();
    } else {
        // Reached with no session and also for an Fbs device, whose sliders belong to
        // CCameraMiscFbsDlg.
        for (int id : {IDC_MISC_DEFAULTS, IDC_MISC_SHARPNESS, IDC_MISC_DENOISE}) EnableDlgItem(this, id, FALSE);
    }
    CheckDlgButton(this, IDC_MISC_NEGATIVE, *m_session && strovid_get_negative(*m_session) ? BST_CHECKED : 0);
    // An Fbs device is left out here just as in OnNegative, which ignores it.
    EnableDlgItem(this, IDC_MISC_NEGATIVE,
                  *m_session &&
                      (*m_sessionKind == SessionKindNetwork || (*m_sessionKind == SessionKindDevice && !Fbs())));
}

void CCameraMiscUvcNetDlg::RefreshSharpness()
{
    DeviceProcAmp amp(*m_session);
    LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0, value = 0, flags = 0;
    // The interface is tested before use, since the device may not offer it. The capability must
    // be exactly manual: a control that also reports another mode counts as unsupported, as does a
    // range with its minimum above its maximum.
    m_sharpSupported = amp && amp->GetRange(ProcAmpSharpness, &mn, &mx, &st, &df, &caps) >= 0 &&
                       caps == STROVID_FLAGS_MANUAL && mn <= mx;
    EnableDlgItem(this, IDC_MISC_SHARPNESS, m_sharpSupported);
    if (!m_sharpSupported) {
        SetSliderRange(this, IDC_MISC_SHARPNESS, 0, 0);
        SetDlgItemText(this, IDC_MISC_SHARPNESS_TEXT, "0");
        return;
    }
    m_sharpDefault = df;
    // The range is set before the value, because a slider cannot stand outside its range.
    SetSliderRange(this, IDC_MISC_SHARPNESS, mn, mx);
    // If the value cannot be read, the slider stays enabled with the new range and the text is
    // left as it was.
    if (amp->Get(ProcAmpSharpness, &value, &flags) >= 0)
        ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, value);
}

void CCameraMiscUvcNetDlg::RefreshNxpDenoise()
{
    long current = 0, mn = 0, mx = 0, st = 0, df = 0;
    // Support depends on reading the value alone. If the range query then fails, the slider gets
    // the range 0 to 0 and m_denoiseDefault keeps what it held.
    m_denoiseSupported = strovid_get_nxp(*m_session, NxpDenoise, &current) >= 0;
    if (m_denoiseSupported && strovid_range_nxp(*m_session, NxpDenoise, &mn, &mx, &st, &df) >= 0 && mn <= mx) {
        SetSliderRange(this, IDC_MISC_DENOISE, static_cast<int>(mn), static_cast<int>(mx));
        m_denoiseDefault = static_cast<int>(df);
    } else {
        SetSliderRange(this, IDC_MISC_DENOISE, 0, 0);
    }
    // When the read failed, this is normally still the initial 0. The member is kept because
    // OnReleased sends it as the final value.
    m_denoise = static_cast<int>(current);
    ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, m_denoise);
    EnableDlgItem(this, IDC_MISC_DENOISE, m_denoiseSupported);
}

void CCameraMiscUvcNetDlg::RefreshNetwork()
{
    // The rows point at the members to fill, so one loop sets support flag and default for both
    // parameters.
    const struct {
        int param, slider, text;
        bool* supported;
        int* def;
    } rows[] = {
        {QUENNET_PARA_SHARPNESS, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, &m_sharpSupported, &m_sharpDefault},
        {QUENNET_PARA_DENOISE, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, &m_denoiseSupported, &m_denoiseDefault}};
    for (const auto& r : rows) {
        *r.supported = NetParamAvailable(r.param);
        EnableDlgItem(this, r.slider, *r.supported);
        if (!*r.supported) {
            SetSliderRange(this, r.slider, 0, 0);
            SetDlgItemText(this, r.text, "0");
            continue;
        }
        // The default is clamped into the reported range: 120 with limits 0 to 100 is kept as 100,
        // so OnDefaults does not send a value outside the limits.
        const NetParamEntry* e = NetParam(r.param);
        *r.def = std::clamp(e->defaultValue, e->minimum, e->maximum);
        SetSliderRange(this, r.slider, e->minimum, e->maximum);
        int value = 0;
        if (NetGet(r.param, &value)) ShowSliderValue(this, r.slider, r.text, value);
    }
    EnableDlgItem(this, IDC_MISC_DEFAULTS, TRUE);
}

void CCameraMiscUvcNetDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Acts only if bit 0x02 or 0x20 is set: 0x20 passes, while 0x200 alone is ignored.
    if (!(bits & 0x22)) return;
    if (Nxp()) {
        RefreshSharpness();
        RefreshNxpDenoise();
    } else if (Uvc()) {
        // Denoise has no source on such a device, so only sharpness is read again.
        RefreshSharpness();
    }
}

void CCameraMiscUvcNetDlg::OnHScroll(int id)
{
    const int position = SliderPosition(this, id);
    const bool sharpness = id == IDC_MISC_SHARPNESS;
    const int text = sharpness ? IDC_MISC_SHARPNESS_TEXT : IDC_MISC_DENOISE_TEXT;
    if (Uvc() || Nxp()) {
        if (sharpness) {
            // An Nxp device without sharpness stops here with the text unchanged. A Uvc device
            // goes on to update the text, but the write below still requires support.
            if (!m_sharpSupported && Nxp()) return;
            // The cast is undone by the signed flag, so a negative position such as -5 is shown as
            // -5.
            SetDlgItemInt(this, text, static_cast<UINT>(position), TRUE);
            if (DeviceProcAmp amp(*m_session); amp && m_sharpSupported)
                amp->Set(ProcAmpSharpness, position, STROVID_FLAGS_MANUAL);
        } else if (Nxp()) {
            // Remembered because OnReleased writes this member and does not read the slider again.
            m_denoise = position;
            SetDlgItemInt(this, text, static_cast<UINT>(position), TRUE);
            strovid_put_nxp(*m_session, NxpDenoiseDragging, position);
        }
    } else if (*m_sessionKind == SessionKindNetwork) {
        (sharpness ? m_sharpDragged : m_denoiseDragged) = true;
        // The drag flag was set just before, so a value reported by the camera in the meantime
        // cannot pull the slider from under the user's hand.
        SetDlgItemInt(this, text, static_cast<UINT>(position), TRUE);
        NetPut(sharpness ? QUENNET_PARA_SHARPNESS : QUENNET_PARA_DENOISE, position);
    }
}

void CCameraMiscUvcNetDlg::OnReleased(int id)
{
    // The drag flag is cleared before anything else, because OnNetworkParamChanged drops values
    // for a slider that is still marked as dragged.
    const bool sharpness = id == IDC_MISC_SHARPNESS;
    (sharpness ? m_sharpDragged : m_denoiseDragged) = false;
    if (*m_sessionKind == SessionKindNetwork) {
        const int param = sharpness ? QUENNET_PARA_SHARPNESS : QUENNET_PARA_DENOISE;
        int value = 0;
        // The camera's own value is read back and shown, so the slider ends on what the camera
        // holds even if that differs from what was sent. The flag is tested again after the call
        // in case a new drag has begun.
        if (NetGet(param, &value) && !(sharpness ? m_sharpDragged : m_denoiseDragged))
            OnNetworkParamChanged(param, value);
    } else if (!sharpness && Nxp()) {
        // Commits the last dragged position through the plain id, after the drag used the other
        // one.
        strovid_put_nxp(*m_session, NxpDenoise, m_denoise);
    }
}

void CCameraMiscUvcNetDlg::OnNetworkParamChanged(int id, int value)
{
    // Serves values reported by the camera as well as the read-back in OnReleased. Other parameter
    // ids fall through both tests.
    if (id == QUENNET_PARA_SHARPNESS && !m_sharpDragged)
        ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, value);
    if (id == QUENNET_PARA_DENOISE && !m_denoiseDragged)
        ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, value);
}

void CCameraMiscUvcNetDlg::OnDefaults()
{
    if (Uvc() || Nxp()) {
        // Shows the default recorded by RefreshSharpness and writes it without reading it back; an
        // unsupported control is only shown as 0.
        if (m_sharpSupported) {
            ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, m_sharpDefault);
            if (DeviceProcAmp amp(*m_session); amp) amp->Set(ProcAmpSharpness, m_sharpDefault, STROVID_FLAGS_MANUAL);
        } else {
            ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, 0);
        }
        if (Nxp() && m_denoiseSupported) {
            // The member is updated along with the slider, so a later release does not send an
            // older position.
            m_denoise = m_denoiseDefault;
            ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, m_denoise);
            strovid_put_nxp(*m_session, NxpDenoise, m_denoise);
        }
    } else if (*m_sessionKind == SessionKindNetwork) {
        const struct {
            int param, slider, text;
            bool supported;
            int def;
        } rows[] = {
            {QUENNET_PARA_SHARPNESS, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, m_sharpSupported, m_sharpDefault},
            {QUENNET_PARA_DENOISE, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, m_denoiseSupported, m_denoiseDefault}};
        for (const auto& r : rows) {
            // Only supported parameters are sent. An unsupported row shows 0 and leaves the camera
            // alone.
            if (r.supported) NetPut(r.param, r.def);
            ShowSliderValue(this, r.slider, r.text, r.supported ? r.def : 0);
        }
    }
    // The negative picture goes off for every kind of session, whatever the sliders support.
    CheckDlgButton(this, IDC_MISC_NEGATIVE, 0);
    if (*m_session) strovid_put_negative(*m_session, 0);
}

void CCameraMiscUvcNetDlg::OnNegative()
{
    if (!*m_session) return;
    const int on = IsDlgButtonChecked(this, IDC_MISC_NEGATIVE) == BST_CHECKED ? 1 : 0;
    // Devices take the setting through the session, network cameras through a table of calls in
    // the pane. An entry of that table may be null, so it is tested before the call.
    if (*m_sessionKind == SessionKindDevice && !Fbs())
        strovid_put_negative(*m_session, on);
    else if (*m_sessionKind == SessionKindNetwork && *m_camera && Pane() && Pane()->NetCalls().putNegative)
        Pane()->NetCalls().putNegative(static_cast<HQUENNET>(*m_camera), on);
}

// ---- fbs -----------------------------------------------------------------------------------------

CCameraMiscFbsDlg::CCameraMiscFbsDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{1233, 1}, {1238, 1}, {1352, 4}, {1235, 2}, {1241, 2}};
    AddLayoutEntries(layout);
}

void CCameraMiscFbsDlg::BuildControls()
{
    AddMiscRows(this);
    new wxButton(this, IDC_MISC_DEFAULTS, "Defaults", TemplatePoint(68, 84), TemplateSize(64, 22));
    // One handler is bound per slider, and the id is captured by value because the loop variable
    // is gone when the handler runs.
    for (int id : {IDC_MISC_SHARPNESS, IDC_MISC_DENOISE})
        Bind(
            wxEVT_SLIDER,
            [this, id](wxCommandEvent&) {
                const int position = SliderPosition(this, id);
                const bool sharpness = id == IDC_MISC_SHARPNESS;
                SetDlgItemInt(this, sharpness ? IDC_MISC_SHARPNESS_TEXT : IDC_MISC_DENOISE_TEXT,
                              static_cast<UINT>(position), TRUE);
                // Each movement is written at once, so there is no release step here. The text
                // follows the slider even without an Fbs device.
                if (Fbs()) strovid_put_fbs(*m_session, sharpness ? FbsSharpness : FbsDenoise, position);
            },
            id);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_MISC_DEFAULTS);
}

void CCameraMiscFbsDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    // The range is fixed and not asked from the device. The defaults are shown until
    // RefreshFromDevice reads real values.
    for (int id : {IDC_MISC_SHARPNESS, IDC_MISC_DENOISE}) SetSliderRange(this, id, 0, 7);
    ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, FbsSharpnessDefault);
    ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, FbsDenoiseDefault);
}

bool CCameraMiscFbsDlg::Fbs() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachFbs);
}

void CCameraMiscFbsDlg::RefreshFromDevice()
{
    const bool fbs = Fbs();
    for (int id : {IDC_MISC_SHARPNESS, IDC_MISC_DENOISE, IDC_MISC_DEFAULTS}) EnableDlgItem(this, id, fbs);
    // Without an Fbs device the controls are disabled but keep the values they last showed.
    if (!fbs) return;
    long value = FbsSharpnessDefault;
    // A failed read leaves that slider where it was, and the other one is still read.
    if (strovid_get_fbs(*m_session, FbsSharpness, &value) >= 0)
        ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, static_cast<int>(value));
    value = FbsDenoiseDefault;
    if (strovid_get_fbs(*m_session, FbsDenoise, &value) >= 0)
        ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, static_cast<int>(value));
}

void CCameraMiscFbsDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Uses the same two bits as the capture group, but repeats the whole refresh, since both
    // sliders come from the device.
    if (bits & 0x22) RefreshFromDevice();
}

void CCameraMiscFbsDlg::OnDefaults()
{
    ShowSliderValue(this, IDC_MISC_SHARPNESS, IDC_MISC_SHARPNESS_TEXT, FbsSharpnessDefault);
    ShowSliderValue(this, IDC_MISC_DENOISE, IDC_MISC_DENOISE_TEXT, FbsDenoiseDefault);
    // The sliders show the defaults in any case; only the writes need a device.
    if (!Fbs()) return;
    strovid_put_fbs(*m_session, FbsSharpness, FbsSharpnessDefault);
    strovid_put_fbs(*m_session, FbsDenoise, FbsDenoiseDefault);
}

// ---- native and network cameras -----------------------------------------------------------------

CCameraMiscMicroDlg::CCameraMiscMicroDlg(const CameraPanePointers& p, bool toneMapping)
    : CCameraBaseDlg(p), m_toneMapping(toneMapping)
{
    // Arrays of different length are different types, so each is passed in its own call. The
    // longer one adds an entry that is used only with tone mapping.
    static const Pair micro[] = {{1352, 4}, {1143, 1}};
    static const Pair astro[] = {{1352, 4}};
    if (toneMapping)
        AddLayoutEntries(micro);
    else
        AddLayoutEntries(astro);
}

void CCameraMiscMicroDlg::BuildControls()
{
    new wxCheckBox(this, IDC_MISC_NEGATIVE, "Negative", TemplatePoint(6, 4), TemplateSize(120, 18));
    // Places the Defaults button: at 28 directly below the check box, or at 54 when the tone
    // mapping row lies between them.
    int y = 28;
    if (m_toneMapping) {
        new wxStaticText(this, wxID_ANY, "Tone Mapping:", TemplatePoint(6, 30), TemplateSize(80, 14));
        new CVisualManagerComboBox(this, IDC_MISC_TONEMAPPING, TemplatePoint(88, 26), TemplateSize(106, 24));
        Bind(
            wxEVT_CHOICE, [this](wxCommandEvent&) { OnToneMapping(); }, IDC_MISC_TONEMAPPING);
        y = 54;
    }
    new wxButton(this, IDC_MISC_DEFAULTS, "Defaults", TemplatePoint(68, y), TemplateSize(64, 22));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnNegative(); }, IDC_MISC_NEGATIVE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_MISC_DEFAULTS);
}

void CCameraMiscMicroDlg::InitGroup(const char* key)
{
    // The list exists only if the group was built with tone mapping; otherwise the lookup gives
    // null and the step is skipped. The order of the entries matters: index 0 is option value 2
    // and index 1 is option value 1 in the methods below.
    if (auto* list = dynamic_cast<wxControlWithItems*>(FindWindow(IDC_MISC_TONEMAPPING))) {
        list->Append(wxString(lingrel_string("ids_log")));
        list->Append(wxString(lingrel_string("ids_poly")));
        list->SetSelection(0);
    }
    CCameraBaseDlg::InitGroup(key);
}

bool CCameraMiscMicroDlg::Usable() const
{
    // Needs an open camera handle of the native or the network kind; capture devices are excluded.
    return *m_camera && (*m_sessionKind == SessionKindCamera || *m_sessionKind == SessionKindNetwork);
}

void CCameraMiscMicroDlg::RefreshFromDevice()
{
    for (int id : {IDC_MISC_NEGATIVE, IDC_MISC_DEFAULTS, IDC_MISC_TONEMAPPING}) EnableDlgItem(this, id, Usable());
    // Despite its name this call writes no defaults. It reads the camera's present state into the
    // controls.
    ApplyDefaults(false);
}

void CCameraMiscMicroDlg::ApplyDefaults(bool)
{
    // Stays 0, and the box unchecked, when neither kind of camera supplies a value.
    int negative = 0;
    if (IZarvix* cam = NativeCamera()) {
        cam->get_Negative(&negative);
        if (auto* list = dynamic_cast<wxControlWithItems*>(FindWindow(IDC_MISC_TONEMAPPING))) {
            // Preset to 2, so a call that leaves it untouched selects the first entry. Only 1
            // selects the second.
            int curve = 2;
            cam->get_Option(OptionToneMapping, &curve);
            list->SetSelection(curve == 1 ? 1 : 0);
        }
    } else if (*m_sessionKind == SessionKindNetwork && *m_camera && Pane() && Pane()->NetCalls().getNegative) {
        std::int32_t on = 0;
        // The value is taken only when the call reports success.
        if (Pane()->NetCalls().getNegative(static_cast<HQUENNET>(*m_camera), &on) >= 0) negative = on;
    }
    CheckDlgButton(this, IDC_MISC_NEGATIVE, negative ? BST_CHECKED : 0);
}

void CCameraMiscMicroDlg::OnToneMapping()
{
    auto* list = dynamic_cast<wxControlWithItems*>(FindWindow(IDC_MISC_TONEMAPPING));
    // The reverse of the mapping in ApplyDefaults: index 1 sends 1, and index 0 or no selection
    // sends 2.
    if (IZarvix* cam = NativeCamera(); cam && list)
        cam->put_Option(OptionToneMapping, list->GetSelection() == 1 ? 1 : 2);
}

void CCameraMiscMicroDlg::OnNegative()
{
    const int on = IsDlgButtonChecked(this, IDC_MISC_NEGATIVE) == BST_CHECKED ? 1 : 0;
    // A native camera is tried first. With neither a native nor a network camera the click changes
    // nothing but the check mark.
    if (IZarvix* cam = NativeCamera())
        cam->put_Negative(on);
    else if (*m_sessionKind == SessionKindNetwork && *m_camera && Pane() && Pane()->NetCalls().putNegative)
        Pane()->NetCalls().putNegative(static_cast<HQUENNET>(*m_camera), on);
}

void CCameraMiscMicroDlg::OnDefaults()
{
    // Without a camera even the check mark stays as it is.
    if (!*m_camera) return;
    if (IZarvix* cam = NativeCamera()) {
        cam->put_Negative(0);
        if (auto* list = dynamic_cast<wxControlWithItems*>(FindWindow(IDC_MISC_TONEMAPPING))) {
            // SetSelection sends no choice event, so OnToneMapping does not run and the option
            // must be written here. Value 2 and index 0 are the same curve and have to change
            // together.
            cam->put_Option(OptionToneMapping, 2);
            list->SetSelection(0);
        }
    } else if (*m_sessionKind == SessionKindNetwork && Pane() && Pane()->NetCalls().putNegative) {
        Pane()->NetCalls().putNegative(static_cast<HQUENNET>(*m_camera), 0);
    }
    CheckDlgButton(this, IDC_MISC_NEGATIVE, 0);
}
