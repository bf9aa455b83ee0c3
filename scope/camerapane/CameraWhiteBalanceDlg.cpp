/*
 * Implements the white-balance groups: temperature and tint, RGB gains of library and network
 * cameras, capture-device temperature, and red and blue gains of fbs and nxp devices.
 * RefreshFromDevice works out what the open device supports, sets enables and shows its values;
 * the handlers check session and support again before writing. Library cameras report a finished
 * balance through a static callback that posts a message to the group. Network cameras report
 * changes by parameter id, and these are ignored for a slider being dragged. The two
 * capture-device groups poll once a second, because automatic modes change the values on the
 * device's side.
 */
#include "camerapane/CameraWhiteBalanceDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>

#include "camerapane/CameraPane.h"
#include "camerapane/DeviceInterface.h"
#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

namespace {
constexpr long PropertyWhiteBalance = 7;
// fbs and nxp property numbers.
constexpr unsigned FbsMode = 8, FbsRed = 69, FbsBlue = 71;
constexpr unsigned NxpGains = 14, NxpMode = 16;
// Combined with the property number while a slider is moving; OnReleased then sends the gains once
// more without it.
constexpr long NxpDragging = 0x80000000L;
constexpr int ModeManual = 0, ModeGlobal = 1, ModeRoi = 2;

void SetRange(wxWindow* group, int id, int minimum, int maximum)
{
    if (wxSlider* s = SliderOf(group, id)) s->SetRange(minimum, maximum);
}

bool Checked(wxWindow* group, int id) { return IsDlgButtonChecked(group, id) == BST_CHECKED; }

// An empty released callback means that no release handler is bound. Both callbacks are copied
// into the handlers, so what they capture must live as long as the group.
void BindSlider(wxWindow* group, int id, std::function<void()> moved, std::function<void()> released)
{
    group->Bind(
        wxEVT_SLIDER, [moved](wxCommandEvent&) { moved(); }, id);
    if (released)
        group->Bind(
            wxEVT_SCROLL_THUMBRELEASE,
            [released](wxScrollEvent& e) {
                // Keeps the slider's own release handling running.
                e.Skip();
                released();
            },
            id);
}

void BindButton(wxWindow* group, int id, std::function<void()> clicked)
{
    group->Bind(
        wxEVT_BUTTON, [clicked](wxCommandEvent&) { clicked(); }, id);
}

// The three gain rows of the RGB-gain groups.
constexpr int GainSliders[3] = {IDC_WB_RED, IDC_WB_GREEN, IDC_WB_BLUE};
// Same order as GainSliders: one index picks both the slider and the network parameter.
constexpr int GainParams[3] = {QUENNET_PARA_RGAIN, QUENNET_PARA_GGAIN, QUENNET_PARA_BGAIN};
// Each text gets its slider's id plus 3, which the Show methods and scroll handlers rely on. The
// row counter advances just for rows that are created, so without green and with top 26 red sits
// at 26 and blue at 62.
void AddGainRows(wxWindow* group, bool green, int minimum, int maximum, int top)
{
    for (int i = 0, row = 0; i < 3; ++i) {
        if (i == 1 && !green) continue;
        AddColourRow(group, GainSliders[i], GainSliders[i] + 3,
                     i == 0   ? "Red:"
                     : i == 1 ? "Green:"
                              : "Blue:",
                     top + 36 * row++, minimum, maximum);
    }
}
} // namespace

// ---- temperature and tint ----------------------------------------------------------------------

CCameraWBBaseDlg::CCameraWBBaseDlg(const CameraPanePointers& p, Kind kind) : CCameraBaseDlg(p), m_kind(kind)
{
    static const Pair native[] = {{1180, 2}, {1188, 2}, {1170, 1}, {1183, 1}, {1158, 32}, {1164, 64}, {1138, 1}};
    static const Pair onePush[] = {{1180, 2}, {1188, 2}, {1170, 1}, {1183, 1}, {1158, 32}, {1164, 64}};
    static const Pair check[] = {{1180, 2}, {1188, 2}, {1170, 1}, {1183, 1}, {1164, 4}};
    if (kind == Native)
        AddLayoutEntries(native);
    else if (kind == NetOnePush)
        AddLayoutEntries(onePush);
    else
        AddLayoutEntries(check);
}

void CCameraWBBaseDlg::BuildControls()
{
    new wxStaticText(this, wxID_ANY, "Temperature:", TemplatePoint(6, 4), TemplateSize(100, 14));
    new wxStaticText(this, IDC_WB_TEMP_TEXT, "", TemplatePoint(150, 4), TemplateSize(44, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    TemplateSlider(this, IDC_WB_TEMP, WbDefaultTemperature, 2000, 15000, 4, 18, 192);
    new wxStaticText(this, wxID_ANY, "Tint:", TemplatePoint(6, 44), TemplateSize(100, 14));
    new wxStaticText(this, IDC_WB_TINT_TEXT, "", TemplatePoint(150, 44), TemplateSize(44, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    TemplateSlider(this, IDC_WB_TINT, WbDefaultTint, 200, 2500, 4, 58, 192);
    // A NetCheck group has a checkbox that switches the automatic mode on and off; the other kinds
    // have a button that starts a single balance.
    if (m_kind == NetCheck) {
        new wxCheckBox(this, IDC_WB_AUTO, "Auto White Balance", TemplatePoint(6, 86), TemplateSize(120, 20));
        new wxButton(this, IDC_WB_DEFAULTS, "Defaults", TemplatePoint(130, 84), TemplateSize(64, 22));
        Bind(
            wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); }, IDC_WB_AUTO);
    } else {
        new wxButton(this, IDC_WB_ONEPUSH, "White Balance", TemplatePoint(6, 84), TemplateSize(92, 22));
        new wxButton(this, IDC_WB_DEFAULTS, "Defaults", TemplatePoint(102, 84), TemplateSize(92, 22));
        BindButton(this, IDC_WB_ONEPUSH, [this] { OnOnePush(); });
    }
    if (m_kind == Native) {
        auto* help = new wxStaticText(this, IDC_WB_HELP,
                                      "Move the ROI (Marked by a red rectangle) to a pure white or gray object and "
                                      "click \"White Balance\" to establish the white balance for future video.",
                                      TemplatePoint(6, 110), TemplateSize(188, m_nativeHeight - 112));
        help->Wrap(TemplateSize(188, 0).x);
    }
    BindButton(this, IDC_WB_DEFAULTS, [this] { OnDefaults(); });
    BindSlider(
        this, IDC_WB_TEMP, [this] { OnHScroll(false); }, [this] { OnReleased(false); });
    BindSlider(
        this, IDC_WB_TINT, [this] { OnHScroll(true); }, [this] { OnReleased(true); });
    ui::BindMessage<TempTintDone>(this, [this](const TempTintDone& done) {
        // The message can arrive after the camera was closed; the result is then dropped.
        if (NativeCamera()) Show(done.temperature, done.tint);
    });
}

void CCameraWBBaseDlg::InitGroup(const char* key)
{
    OnDefaults(); // no camera yet: only the shown values
    CCameraBaseDlg::InitGroup(key);
}

// Network cameras with the RGB-gain capability are excluded here, since CCameraNetGainWBDlg serves
// them.
bool CCameraWBBaseDlg::Network() const
{
    return *m_sessionKind == SessionKindNetwork && !(m_netInfo->flags & QUENNET_CAP_WB_RGB_GAINS);
}

// Changes the display alone; writing to the device is left to the callers.
void CCameraWBBaseDlg::Show(int temperature, int tint)
{
    ShowSliderValue(this, IDC_WB_TEMP, IDC_WB_TEMP_TEXT, temperature);
    ShowSliderValue(this, IDC_WB_TINT, IDC_WB_TINT_TEXT, tint);
}

// Sets m_usable, which OnHScroll and OnDefaults check later, and enables the sliders and Defaults.
// Enabling also needs an open device in colour mode.
void CCameraWBBaseDlg::UpdateEnables()
{
    const bool device = *m_camera && *m_colorMode;
    bool enable = false;
    if (*m_sessionKind == SessionKindCamera) {
        m_usable = true;
        enable = device;
    } else if (Network()) {
        const NetParamEntry* awb = NetParam(QUENNET_PARA_AWB);
        // A network camera must offer both temperature and tint. Its automatic mode must also be
        // controllable, or be off by default: a camera with a fixed automatic mode would override
        // what the user sets.
        m_usable = NetParamAvailable(QUENNET_PARA_TEMP) && NetParamAvailable(QUENNET_PARA_TINT) &&
                   (NetParamAvailable(QUENNET_PARA_AWB) || awb->defaultValue == 0);
        enable = device && m_usable;
    }
    for (int id : {IDC_WB_TEMP, IDC_WB_TINT, IDC_WB_DEFAULTS}) EnableDlgItem(this, id, enable);
}

// UpdateEnables has to run first, because the cases below use the m_usable it computes.
void CCameraWBBaseDlg::RefreshFromDevice()
{
    UpdateEnables();
    ApplyDefaults(false);
    const bool device = *m_camera && *m_colorMode;
    const std::uint32_t caps = m_netInfo->flags;
    const bool awb = NetParamAvailable(QUENNET_PARA_AWB);
    switch (m_kind) {
    case Native:
        EnableDlgItem(this, IDC_WB_ONEPUSH, device && *m_sessionKind == SessionKindCamera);
        break;
    case NetOnePush:
        // A network camera gets the one-push button just when it lacks the checkbox capability;
        // otherwise the same parameter is an on/off state, which belongs to the NetCheck kind.
        EnableDlgItem(this, IDC_WB_ONEPUSH,
                      Network() && !(caps & QUENNET_CAP_WB_CHECKBOX) && awb && device && m_usable);
        break;
    case NetCheck:
        EnableDlgItem(this, IDC_WB_AUTO, Network() && (caps & QUENNET_CAP_WB_CHECKBOX) && awb && device && m_usable);
        break;
    }
}

// Reads from the device and writes nothing, despite taking part in applying defaults. If the
// temperature cannot be read the display stays as it is.
void CCameraWBBaseDlg::ApplyDefaults(bool)
{
    if (!*m_camera || !*m_colorMode) return;
    int temperature = WbDefaultTemperature, tint = WbDefaultTint;
    if (IZarvix* cam = NativeCamera()) {
        if (cam->get_TempTint(&temperature, &tint) < 0) return;
    } else if (Network()) {
        if (!NetGet(QUENNET_PARA_TEMP, &temperature)) return;
        // The result is not checked: tint starts at WbDefaultTint and temperature alone decides
        // whether anything is shown.
        NetGet(QUENNET_PARA_TINT, &tint);
    } else {
        return;
    }
    Show(temperature, tint);
    if (m_kind == NetCheck && (m_netInfo->flags & QUENNET_CAP_WB_CHECKBOX)) {
        int automatic = 0;
        // If the read fails, the checkbox keeps its state instead of falling to unchecked.
        if (NetGet(QUENNET_PARA_AWB, &automatic)) CheckDlgButton(this, IDC_WB_AUTO, automatic ? BST_CHECKED : 0);
    }
}

// Carries the two results in the message, so the group does not have to ask the camera again. The
// context pointer is the window that OnOnePush passed.
void CCameraWBBaseDlg::TempTintCallback(int temperature, int tint, void* groupWindow)
{
    ui::Post(static_cast<wxWindow*>(groupWindow), TempTintDone{temperature, tint});
}

// A library camera answers later through TempTintCallback. For a network camera writing 1 starts
// the balance, and new values come in through OnNetworkParamChanged.
void CCameraWBBaseDlg::OnOnePush()
{
    if (!*m_camera || !*m_colorMode) return;
    if (IZarvix* cam = NativeCamera()) {
        cam->AwbOnePush(&TempTintCallback, GetSafeHwnd());
    } else if (Network() && NetParamAvailable(QUENNET_PARA_AWB) && !(m_netInfo->flags & QUENNET_CAP_WB_CHECKBOX)) {
        NetPut(QUENNET_PARA_AWB, 1);
    }
}

// While automatic balance is on, the camera controls temperature and tint, so the two sliders are
// disabled.
void CCameraWBBaseDlg::OnAuto()
{
    if (!*m_camera || !*m_colorMode || !Network() || !NetParamAvailable(QUENNET_PARA_AWB)) return;
    const bool checked = Checked(this, IDC_WB_AUTO);
    if (m_netInfo->flags & QUENNET_CAP_WB_CHECKBOX) NetPut(QUENNET_PARA_AWB, checked ? 1 : 0);
    EnableDlgItem(this, IDC_WB_TEMP, !checked);
    EnableDlgItem(this, IDC_WB_TINT, !checked);
}

// The argument tells which slider moved. A library camera takes temperature and tint as a pair, so
// both are read; a network camera gets just the parameter that moved.
void CCameraWBBaseDlg::OnHScroll(bool tint)
{
    if (!*m_camera || !*m_colorMode) return;
    const int temperature = SliderPosition(this, IDC_WB_TEMP), tintValue = SliderPosition(this, IDC_WB_TINT);
    SetDlgItemInt(this, tint ? IDC_WB_TINT_TEXT : IDC_WB_TEMP_TEXT, static_cast<UINT>(tint ? tintValue : temperature),
                  TRUE);
    if (IZarvix* cam = NativeCamera()) {
        cam->put_TempTint(temperature, tintValue);
    } else if (Network() && m_usable) {
        (tint ? m_draggingTint : m_draggingTemp) = true;
        NetPut(tint ? QUENNET_PARA_TINT : QUENNET_PARA_TEMP, tint ? tintValue : temperature);
    }
}

// Clears the drag flag of this slider, then shows the value the network camera holds. A failed
// read leaves the dragged position on display.
void CCameraWBBaseDlg::OnReleased(bool tint)
{
    (tint ? m_draggingTint : m_draggingTemp) = false;
    if (!Network()) return;
    const int param = tint ? QUENNET_PARA_TINT : QUENNET_PARA_TEMP;
    int value = NetParam(param)->defaultValue;
    if (NetGet(param, &value) && !(tint ? m_draggingTint : m_draggingTemp))
        ShowSliderValue(this, tint ? IDC_WB_TINT : IDC_WB_TEMP, tint ? IDC_WB_TINT_TEXT : IDC_WB_TEMP_TEXT, value);
}

// Each slider has its own drag flag, so dragging the temperature does not stop reported tint
// changes from being shown.
void CCameraWBBaseDlg::OnNetworkParamChanged(int id, int value)
{
    if (id == QUENNET_PARA_TEMP && !m_draggingTemp) ShowSliderValue(this, IDC_WB_TEMP, IDC_WB_TEMP_TEXT, value);
    if (id == QUENNET_PARA_TINT && !m_draggingTint) ShowSliderValue(this, IDC_WB_TINT, IDC_WB_TINT_TEXT, value);
}

// A library camera gets the fixed defaults and a network camera the ones it declares. With no
// device open nothing is written, and this is how InitGroup uses it.
void CCameraWBBaseDlg::OnDefaults()
{
    int temperature = WbDefaultTemperature, tint = WbDefaultTint;
    if (IZarvix* cam = NativeCamera()) {
        if (*m_colorMode) cam->put_TempTint(temperature, tint);
    } else if (*m_camera && Network()) {
        if (!m_usable) return;
        temperature = NetParam(QUENNET_PARA_TEMP)->defaultValue;
        tint = NetParam(QUENNET_PARA_TINT)->defaultValue;
        NetPut(QUENNET_PARA_TEMP, temperature);
        NetPut(QUENNET_PARA_TINT, tint);
    }
    if (m_usable) Show(temperature, tint);
}

// ---- native RGB gains ----------------------------------------------------------------------------

CCameraWBNtvRgbgainDlg::CCameraWBNtvRgbgainDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{1454, 2}, {1455, 2}, {1456, 2},  {1451, 1},
                                  {1452, 1}, {1453, 1}, {1158, 32}, {1460, 64}};
    AddLayoutEntries(layout);
}

void CCameraWBNtvRgbgainDlg::BuildControls()
{
    AddGainRows(this, true, -127, 127, 4);
    new wxButton(this, IDC_WB_ONEPUSH, "White Balance", TemplatePoint(6, 114), TemplateSize(92, 22));
    new wxButton(this, IDC_WB_GAIN_DEFAULTS, "Defaults", TemplatePoint(102, 114), TemplateSize(92, 22));
    // No release handler is needed: each move writes the gains directly, and this group keeps no
    // drag state.
    for (int id : GainSliders)
        BindSlider(
            this, id, [this, id] { OnHScroll(id); }, nullptr);
    BindButton(this, IDC_WB_ONEPUSH, [this] {
        // AwbInit reports through WbGainCallback, which posts WbGainDone; the handler below then
        // reads the new gains back.
        if (IZarvix* cam = NativeCamera(); cam && *m_colorMode) cam->AwbInit(&WbGainCallback, GetSafeHwnd());
    });
    BindButton(this, IDC_WB_GAIN_DEFAULTS, [this] { OnDefaults(); });
    ui::BindMessage<WbGainDone>(this, [this](const WbGainDone&) { ApplyDefaults(false); });
}

// Shows neutral gains until a camera is read. The display is set directly, as OnDefaults returns
// early when no camera is open.
void CCameraWBNtvRgbgainDlg::InitGroup(const char* key)
{
    const std::int32_t zero[3] = {0, 0, 0};
    Show(zero);
    CCameraBaseDlg::InitGroup(key);
}

void CCameraWBNtvRgbgainDlg::Show(const std::int32_t gains[3])
{
    for (int i = 0; i < 3; ++i) ShowSliderValue(this, GainSliders[i], GainSliders[i] + 3, gains[i]);
}

void CCameraWBNtvRgbgainDlg::RefreshFromDevice()
{
    const bool enable = NativeCamera() && *m_colorMode;
    for (int id : {IDC_WB_RED, IDC_WB_GREEN, IDC_WB_BLUE, IDC_WB_ONEPUSH, IDC_WB_GAIN_DEFAULTS})
        EnableDlgItem(this, id, enable);
    ApplyDefaults(false);
}

// Shows the gains the camera holds and writes nothing. Without a camera or in monochrome mode the
// old display stays.
void CCameraWBNtvRgbgainDlg::ApplyDefaults(bool)
{
    IZarvix* cam = NativeCamera();
    std::int32_t gains[3] = {0, 0, 0};
    if (!cam || !*m_colorMode) return;
    cam->get_WhiteBalanceGain(gains);
    Show(gains);
}

// Passes no gains on; the message merely says that they can be read from the camera.
void CCameraWBNtvRgbgainDlg::WbGainCallback(const std::int32_t*, void* groupWindow)
{
    ui::Post(static_cast<wxWindow*>(groupWindow), WbGainDone{});
}

// The camera takes the three gains in one call, so the unmoved sliders are read too; just the
// moved one gets a new text.
void CCameraWBNtvRgbgainDlg::OnHScroll(int id)
{
    IZarvix* cam = NativeCamera();
    if (!cam || !*m_colorMode) return;
    std::int32_t gains[3];
    for (int i = 0; i < 3; ++i) gains[i] = SliderPosition(this, GainSliders[i]);
    SetDlgItemInt(this, id + 3, static_cast<UINT>(SliderPosition(this, id)), TRUE);
    cam->put_WhiteBalanceGain(gains);
}

// Zero on each channel is the neutral setting, the middle of the -127 to 127 slider range.
void CCameraWBNtvRgbgainDlg::OnDefaults()
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    std::int32_t zero[3] = {0, 0, 0};
    cam->put_WhiteBalanceGain(zero);
    Show(zero);
}

// ---- network RGB gains ---------------------------------------------------------------------------

CCameraNetGainWBDlg::CCameraNetGainWBDlg(const CameraPanePointers& p, bool checkBox)
    : CCameraBaseDlg(p), m_checkBox(checkBox)
{
    static const Pair onePush[] = {{1454, 2}, {1455, 2}, {1456, 2},  {1451, 1},
                                   {1452, 1}, {1453, 1}, {1158, 32}, {1164, 64}};
    static const Pair check[] = {{1454, 2}, {1455, 2}, {1456, 2}, {1451, 1}, {1452, 1}, {1453, 1}, {1164, 64}};
    // The two layouts differ because the check-box form has no one-push button to place.
    if (checkBox)
        AddLayoutEntries(check);
    else
        AddLayoutEntries(onePush);
}

void CCameraNetGainWBDlg::BuildControls()
{
    AddGainRows(this, true, -127, 127, 4);
    if (m_checkBox) {
        new wxCheckBox(this, IDC_WB_AUTO, "Auto White Balance", TemplatePoint(6, 116), TemplateSize(120, 20));
        new wxButton(this, IDC_WB_DEFAULTS, "Defaults", TemplatePoint(130, 114), TemplateSize(64, 22));
        Bind(
            wxEVT_CHECKBOX,
            [this](wxCommandEvent&) {
                // The group's form and the camera's capability must agree: the checkbox writes
                // just to a camera that has the checkbox flag, and the one-push button just to one
                // without it.
                if (Usable() && (m_netInfo->flags & QUENNET_CAP_WB_CHECKBOX) && NetParamAvailable(QUENNET_PARA_AWB))
                    NetPut(QUENNET_PARA_AWB, Checked(this, IDC_WB_AUTO) ? 1 : 0);
            },
            IDC_WB_AUTO);
    } else {
        new wxButton(this, IDC_WB_ONEPUSH, "White Balance", TemplatePoint(6, 114), TemplateSize(92, 22));
        new wxButton(this, IDC_WB_DEFAULTS, "Defaults", TemplatePoint(102, 114), TemplateSize(92, 22));
        BindButton(this, IDC_WB_ONEPUSH, [this] {
            if (Usable() && !(m_netInfo->flags & QUENNET_CAP_WB_CHECKBOX) && NetParamAvailable(QUENNET_PARA_AWB))
                NetPut(QUENNET_PARA_AWB, 1);
        });
    }
    BindButton(this, IDC_WB_DEFAULTS, [this] { OnDefaults(); });
    for (int i = 0; i < 3; ++i)
        BindSlider(
            this, GainSliders[i], [this, i] { OnHScroll(i); }, [this, i] { OnReleased(i); });
}

void CCameraNetGainWBDlg::InitGroup(const char* key)
{
    for (int i = 0; i < 3; ++i) Show(i, 0);
    CCameraBaseDlg::InitGroup(key);
}

// The counterpart of CCameraWBBaseDlg::Network: the same session kind, but with the RGB-gain
// capability present.
bool CCameraNetGainWBDlg::Usable() const
{
    return *m_sessionKind == SessionKindNetwork && *m_camera && (m_netInfo->flags & QUENNET_CAP_WB_RGB_GAINS);
}

void CCameraNetGainWBDlg::Show(int index, int value)
{
    ShowSliderValue(this, GainSliders[index], GainSliders[index] + 3, value);
}

// Fills m_supported, on which OnHScroll, OnReleased and OnDefaults depend; it must run again when
// another camera is opened. Defaults is enabled if at least one gain is supported.
void CCameraNetGainWBDlg::RefreshGains()
{
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        m_supported[i] = Usable() && NetParamAvailable(GainParams[i]);
        if (m_supported[i]) {
            const NetParamEntry* e = NetParam(GainParams[i]);
            // Replaces the -127 to 127 range from BuildControls with the camera's own, before the
            // value is shown, so that the slider can reach it.
            SetRange(this, GainSliders[i], e->minimum, e->maximum);
            int value = 0;
            if (NetGet(GainParams[i], &value)) Show(i, value);
        }
        EnableDlgItem(this, GainSliders[i], m_supported[i]);
        any |= m_supported[i];
    }
    EnableDlgItem(this, IDC_WB_DEFAULTS, any);
}

// Relies on RefreshGains having just updated m_supported. The automatic control needs a supported
// gain, the automatic parameter, and a capability flag that matches the form of the group.
void CCameraNetGainWBDlg::RefreshFromDevice()
{
    RefreshGains();
    const bool any = m_supported[0] || m_supported[1] || m_supported[2];
    const bool base = Usable() && NetParamAvailable(QUENNET_PARA_AWB) && any;
    const bool check = (m_netInfo->flags & QUENNET_CAP_WB_CHECKBOX) != 0;
    if (m_checkBox)
        EnableDlgItem(this, IDC_WB_AUTO, base && check);
    else
        EnableDlgItem(this, IDC_WB_ONEPUSH, base && !check);
}

void CCameraNetGainWBDlg::OnHScroll(int index)
{
    if (!Usable() || !m_supported[index]) return;
    // Precedes NetPut, so that a change reported for this gain during the drag does not move the
    // slider.
    m_dragging[index] = true;
    const int value = SliderPosition(this, GainSliders[index]);
    SetDlgItemInt(this, GainSliders[index] + 3, static_cast<UINT>(value), TRUE);
    NetPut(GainParams[index], value);
}

// The flag is cleared even if the camera is no longer usable, so a drag cannot leave the gain cut
// off from later reports. The value shown afterwards is the camera's own.
void CCameraNetGainWBDlg::OnReleased(int index)
{
    m_dragging[index] = false;
    if (!Usable() || !m_supported[index]) return;
    int value = NetParam(GainParams[index])->defaultValue;
    if (NetGet(GainParams[index], &value) && !m_dragging[index]) Show(index, value);
}

void CCameraNetGainWBDlg::OnNetworkParamChanged(int id, int value)
{
    for (int i = 0; i < 3; ++i)
        if (GainParams[i] == id && !m_dragging[i]) Show(i, value);
}

// Skips unsupported gains and keeps each default within the camera's range: a default of 300 with
// a range of 0 to 255 is shown and written as 255.
void CCameraNetGainWBDlg::OnDefaults()
{
    if (!Usable()) return;
    for (int i = 0; i < 3; ++i) {
        if (!m_supported[i]) continue;
        const NetParamEntry* e = NetParam(GainParams[i]);
        const int value = std::clamp(e->defaultValue, e->minimum, e->maximum);
        Show(i, value);
        NetPut(GainParams[i], value);
    }
}

// ---- capture device temperature ----------------------------------------------------------------

CCameraWBUvcDlg::CCameraWBUvcDlg(const CameraPanePointers& p) : CCameraBaseDlg(p), m_timer(this, GroupPollTimer)
{
    static const Pair layout[] = {{1180, 2}, {1170, 1}, {1164, 4}};
    AddLayoutEntries(layout);
}

void CCameraWBUvcDlg::BuildControls()
{
    new wxStaticText(this, wxID_ANY, "Temperature:", TemplatePoint(6, 4), TemplateSize(100, 14));
    new wxStaticText(this, IDC_WB_TEMP_TEXT, "", TemplatePoint(150, 4), TemplateSize(44, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    TemplateSlider(this, IDC_WB_TEMP, WbDefaultTemperature, 2000, 15000, 4, 18, 192);
    new wxCheckBox(this, IDC_WB_AUTO, "Auto White Balance", TemplatePoint(6, 50), TemplateSize(120, 20));
    new wxButton(this, IDC_WB_DEFAULTS, "Defaults", TemplatePoint(130, 48), TemplateSize(64, 22));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); }, IDC_WB_AUTO);
    BindButton(this, IDC_WB_DEFAULTS, [this] { OnDefaults(); });
    BindSlider(
        this, IDC_WB_TEMP, [this] { OnHScroll(); }, [this] { OnReleased(); });
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnTimerTick(); }, GroupPollTimer);
}

void CCameraWBUvcDlg::InitGroup(const char* key)
{
    Show(WbDefaultTemperature);
    // The timer runs from the start, before a device is known; OnTimerTick returns at once while
    // no matching device is open.
    m_timer.Start(1000);
    CCameraBaseDlg::InitGroup(key);
}

// True for capture devices controlled through the standard interface; fbs and nxp devices are left
// to CCameraWBFbsNxpDlg.
bool CCameraWBUvcDlg::DirectShow() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && !(*m_attachFlags & (AttachFbs | AttachNxp));
}

bool CCameraWBUvcDlg::NetworkUvc() const
{
    return *m_sessionKind == SessionKindNetwork && *m_camera && (m_netInfo->flags & QUENNET_CAP_UVC);
}

void CCameraWBUvcDlg::Show(int value) { ShowSliderValue(this, IDC_WB_TEMP, IDC_WB_TEMP_TEXT, value); }

void CCameraWBUvcDlg::RefreshFromDevice()
{
    if (NetworkUvc()) {
        RefreshNetwork();
    } else if (DirectShow()) {
        RefreshDirectShow();
    } else {
        // Clearing the capabilities makes the group forget what an earlier device could do.
        m_caps = 0;
        for (int id : {IDC_WB_AUTO, IDC_WB_TEMP, IDC_WB_DEFAULTS}) EnableDlgItem(this, id, FALSE);
    }
}

// m_caps ends up 0 if the interface is missing, the range cannot be read or the range is inverted,
// and the controls are then disabled. Otherwise its two low bits say which of the automatic and
// manual modes the driver offers.
void CCameraWBUvcDlg::RefreshDirectShow()
{
    m_caps = 0;
    if (DeviceProcAmp amp(*m_session); amp) {
        LONG minimum = 0, maximum = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
        if (amp->GetRange(PropertyWhiteBalance, &minimum, &maximum, &step, &def, &caps) >= 0 && minimum <= maximum) {
            m_caps = static_cast<int>(caps & 3);
            if (amp->Get(PropertyWhiteBalance, &value, &flags) >= 0) {
                SetRange(this, IDC_WB_TEMP, minimum, maximum);
                Show(value);
                CheckDlgButton(this, IDC_WB_AUTO, (flags & STROVID_FLAGS_AUTO) ? BST_CHECKED : 0);
            }
        }
    }
    // A device with a single mode has nothing to switch, so the checkbox needs both bits.
    EnableDlgItem(this, IDC_WB_AUTO, (m_caps & 3) == 3);
    if (!m_caps) {
        CheckDlgButton(this, IDC_WB_AUTO, 0);
        EnableDlgItem(this, IDC_WB_TEMP, FALSE);
    } else {
        // Uses the checkbox state set above; the slider is live just in manual mode.
        EnableDlgItem(this, IDC_WB_TEMP, !Checked(this, IDC_WB_AUTO) && (m_caps & STROVID_FLAGS_MANUAL));
    }
    EnableDlgItem(this, IDC_WB_DEFAULTS, (m_caps & STROVID_FLAGS_MANUAL) != 0);
}

void CCameraWBUvcDlg::RefreshNetwork()
{
    const NetParamEntry* temp = NetParam(QUENNET_PARA_TEMP);
    // The declared default is shown if the camera does not return a current value.
    int value = temp->defaultValue;
    NetGet(QUENNET_PARA_TEMP, &value);
    if (NetParamAvailable(QUENNET_PARA_TEMP)) SetRange(this, IDC_WB_TEMP, temp->minimum, temp->maximum);
    Show(value);
    const bool awb = NetParamAvailable(QUENNET_PARA_AWB);
    int automatic = NetParam(QUENNET_PARA_AWB)->defaultValue;
    // An automatic mode that cannot be read counts as on, which keeps the slider disabled. If the
    // camera does not offer the parameter, its default decides.
    if (awb && !NetGet(QUENNET_PARA_AWB, &automatic)) automatic = 1;
    EnableDlgItem(this, IDC_WB_AUTO, awb);
    CheckDlgButton(this, IDC_WB_AUTO, automatic ? BST_CHECKED : 0);
    EnableDlgItem(this, IDC_WB_TEMP, NetParamAvailable(QUENNET_PARA_TEMP) && !automatic);
    EnableDlgItem(this, IDC_WB_DEFAULTS, awb || NetParamAvailable(QUENNET_PARA_TEMP));
}

// In automatic mode the device changes the temperature by itself, so the display follows it here.
// The checkbox and slider are touched just when the device's mode differs from the one shown, for
// instance after another program changed it.
void CCameraWBUvcDlg::OnTimerTick()
{
    if (!DirectShow() || !*m_colorMode) return;
    DeviceProcAmp amp(*m_session);
    LONG value = 0, flags = 0;
    if (!amp || amp->Get(PropertyWhiteBalance, &value, &flags) < 0) return;
    Show(value);
    const bool checked = Checked(this, IDC_WB_AUTO);
    if ((flags & STROVID_FLAGS_AUTO) && !checked) {
        CheckDlgButton(this, IDC_WB_AUTO, BST_CHECKED);
        EnableDlgItem(this, IDC_WB_TEMP, FALSE);
    } else if ((flags & STROVID_FLAGS_MANUAL) && checked) {
        CheckDlgButton(this, IDC_WB_AUTO, 0);
        EnableDlgItem(this, IDC_WB_TEMP, TRUE);
    }
}

void CCameraWBUvcDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Certain state changes update the display at once instead of waiting up to a second for the
    // next tick.
    if (bits & 0x22) OnTimerTick();
}

// The driver takes a value together with the mode, so switching either way sends its default
// temperature. After a change to manual the slider therefore shows that default at the next tick,
// not its earlier position.
void CCameraWBUvcDlg::OnAuto()
{
    const bool checked = Checked(this, IDC_WB_AUTO);
    if (DirectShow() && *m_colorMode && (m_caps & STROVID_FLAGS_AUTO)) {
        DeviceProcAmp amp(*m_session);
        LONG minimum = 0, maximum = 0, step = 0, def = 0, caps = 0;
        if (amp && amp->GetRange(PropertyWhiteBalance, &minimum, &maximum, &step, &def, &caps) >= 0)
            amp->Set(PropertyWhiteBalance, def, checked ? STROVID_FLAGS_AUTO : STROVID_FLAGS_MANUAL);
        EnableDlgItem(this, IDC_WB_TEMP, !checked);
    } else if (NetworkUvc() && NetParamAvailable(QUENNET_PARA_AWB)) {
        NetPut(QUENNET_PARA_AWB, checked ? 1 : 0);
        EnableDlgItem(this, IDC_WB_TEMP, !checked);
    }
}

// Setting a value also selects manual mode on a capture device. The text is updated just when the
// value can be sent.
void CCameraWBUvcDlg::OnHScroll()
{
    const int value = SliderPosition(this, IDC_WB_TEMP);
    if (DirectShow() && *m_colorMode && (m_caps & STROVID_FLAGS_MANUAL)) {
        SetDlgItemInt(this, IDC_WB_TEMP_TEXT, static_cast<UINT>(value), TRUE);
        if (DeviceProcAmp amp(*m_session); amp) amp->Set(PropertyWhiteBalance, value, STROVID_FLAGS_MANUAL);
    } else if (NetworkUvc() && NetParamAvailable(QUENNET_PARA_TEMP)) {
        SetDlgItemInt(this, IDC_WB_TEMP_TEXT, static_cast<UINT>(value), TRUE);
        // Just network cameras need the flag: OnNetworkTemp and OnReleased check it, while the
        // timer serves capture devices.
        m_dragging = true;
        NetPut(QUENNET_PARA_TEMP, value);
    }
}

void CCameraWBUvcDlg::OnReleased()
{
    m_dragging = false;
    if (!NetworkUvc()) return;
    int value = NetParam(QUENNET_PARA_TEMP)->defaultValue;
    if (NetGet(QUENNET_PARA_TEMP, &value) && !m_dragging) Show(value);
}

// Ignored during a drag; OnReleased reads the camera once the drag ends.
void CCameraWBUvcDlg::OnNetworkTemp(int value)
{
    if (!m_dragging) Show(value);
}

// On a capture device this returns to automatic mode, starting from the default temperature. On a
// network camera the declared defaults decide, and the slider is disabled if automatic is among
// them.
void CCameraWBUvcDlg::OnDefaults()
{
    if (DirectShow() && *m_colorMode && (m_caps & STROVID_FLAGS_MANUAL)) {
        DeviceProcAmp amp(*m_session);
        LONG minimum = 0, maximum = 0, step = 0, def = 0, caps = 0;
        if (!amp || amp->GetRange(PropertyWhiteBalance, &minimum, &maximum, &step, &def, &caps) < 0) return;
        // A driver default outside its own range is replaced by daylight.
        if (def < minimum || def > maximum) def = WbDefaultTemperature;
        // The value goes out with the automatic flag, so the checkbox and slider below are brought
        // to the automatic state.
        amp->Set(PropertyWhiteBalance, def, STROVID_FLAGS_AUTO);
        Show(def);
        if (!Checked(this, IDC_WB_AUTO)) {
            CheckDlgButton(this, IDC_WB_AUTO, BST_CHECKED);
            EnableDlgItem(this, IDC_WB_TEMP, FALSE);
        }
    } else if (NetworkUvc()) {
        const NetParamEntry* awb = NetParam(QUENNET_PARA_AWB);
        if (NetParamAvailable(QUENNET_PARA_AWB)) {
            NetPut(QUENNET_PARA_AWB, awb->defaultValue);
            if (awb->defaultValue) CheckDlgButton(this, IDC_WB_AUTO, BST_CHECKED);
        }
        if (NetParamAvailable(QUENNET_PARA_TEMP)) {
            const NetParamEntry* temp = NetParam(QUENNET_PARA_TEMP);
            // Keeps the default within the camera's range, so that the value written and the
            // slider position agree.
            const int def = std::clamp(temp->defaultValue, temp->minimum, temp->maximum);
            NetPut(QUENNET_PARA_TEMP, def);
            Show(def);
        }
        if (awb->defaultValue) EnableDlgItem(this, IDC_WB_TEMP, FALSE);
    }
}

// ---- fbs and nxp red and blue gains ------------------------------------------------------------

CCameraWBFbsNxpDlg::CCameraWBFbsNxpDlg(const CameraPanePointers& p) : CCameraBaseDlg(p), m_timer(this, GroupPollTimer)
{
    static const Pair layout[] = {{1454, 2}, {1456, 2}, {1451, 1}, {1453, 1}, {1158, 32}, {1460, 64}};
    AddLayoutEntries(layout);
}

void CCameraWBFbsNxpDlg::BuildControls()
{
    new CVisualManagerRadioButton(this, IDC_WB_GLOBAL, "Global Auto", TemplatePoint(6, 4), TemplateSize(70, 18), true);
    new CVisualManagerRadioButton(this, IDC_WB_MANUAL, "Manual", TemplatePoint(80, 4), TemplateSize(60, 18));
    new CVisualManagerRadioButton(this, IDC_WB_ROI, "ROI", TemplatePoint(144, 4), TemplateSize(50, 18));
    // The sliders have an empty range until RefreshFromDevice sets the one that suits the device
    // type.
    AddGainRows(this, false, 0, 0, 26);
    new wxButton(this, IDC_WB_ONEPUSH, "White Balance", TemplatePoint(6, 104), TemplateSize(92, 22));
    new wxButton(this, IDC_WB_GAIN_DEFAULTS, "Defaults", TemplatePoint(102, 104), TemplateSize(92, 22));
    const struct {
        int id, mode;
    } modes[] = {{IDC_WB_GLOBAL, ModeGlobal}, {IDC_WB_MANUAL, ModeManual}, {IDC_WB_ROI, ModeRoi}};
    for (const auto& m : modes)
        Bind(
            wxEVT_RADIOBUTTON, [this, mode = m.mode](wxCommandEvent&) { OnMode(mode); }, m.id);
    BindSlider(
        this, IDC_WB_RED, [this] { OnHScroll(true); }, [this] { OnReleased(); });
    BindSlider(
        this, IDC_WB_BLUE, [this] { OnHScroll(false); }, [this] { OnReleased(); });
    BindButton(this, IDC_WB_ONEPUSH, [this] {
        // Sends the ROI mode again to start a new balance; on nxp devices PutMode also reopens the
        // polling window.
        if (RoiChecked()) PutMode(ModeRoi);
    });
    BindButton(this, IDC_WB_GAIN_DEFAULTS, [this] { OnDefaults(); });
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnTimerTick(); }, GroupPollTimer);
}

void CCameraWBFbsNxpDlg::InitGroup(const char* key)
{
    for (int id : {IDC_WB_RED, IDC_WB_BLUE}) {
        SetRange(this, id, 0, 0);
        ShowSliderValue(this, id, id + 3, 0);
    }
    m_timer.Start(1000);
    CCameraBaseDlg::InitGroup(key);
}

bool CCameraWBFbsNxpDlg::Fbs() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachFbs);
}

bool CCameraWBFbsNxpDlg::Nxp() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachNxp);
}

bool CCameraWBFbsNxpDlg::RoiChecked() const
{
    return IsDlgButtonChecked(const_cast<CCameraWBFbsNxpDlg*>(this), IDC_WB_ROI) == BST_CHECKED;
}

// Valid just after Fbs() or Nxp() was found true, since anything that is not fbs is asked as nxp.
// Callers pass the value on display as the fallback, so a failed read changes nothing visible.
long CCameraWBFbsNxpDlg::Get(unsigned property, long fallback) const
{
    long value = fallback;
    const HRESULT hr =
        Fbs() ? strovid_get_fbs(*m_session, property, &value) : strovid_get_nxp(*m_session, property, &value);
    return hr < 0 ? fallback : value;
}

// Does nothing when neither device type is open, unlike Get.
void CCameraWBFbsNxpDlg::Put(unsigned property, long value) const
{
    if (Fbs())
        strovid_put_fbs(*m_session, property, value);
    else if (Nxp())
        strovid_put_nxp(*m_session, property, value);
}

// Also stores the gain in m_red or m_blue. Handlers call it before Put, which then sends the
// stored gains, and Poll compares new readings with them.
void CCameraWBFbsNxpDlg::ShowGain(bool red, int value)
{
    (red ? m_red : m_blue) = value;
    ShowSliderValue(this, red ? IDC_WB_RED : IDC_WB_BLUE, red ? IDC_WB_RED_TEXT : IDC_WB_BLUE_TEXT, value);
}

// An fbs device has a property for each gain and a fixed range of 0 to 63. An nxp device packs
// both into one word, red in the low byte and blue in the next.
void CCameraWBFbsNxpDlg::RefreshFromDevice()
{
    const int controls[] = {IDC_WB_GLOBAL, IDC_WB_MANUAL,  IDC_WB_ROI,          IDC_WB_RED,
                            IDC_WB_BLUE,   IDC_WB_ONEPUSH, IDC_WB_GAIN_DEFAULTS};
    if (!Fbs() && !Nxp()) {
        for (int id : controls) EnableDlgItem(this, id, FALSE);
        return;
    }
    int mode = ModeGlobal;
    if (Fbs()) {
        ShowGain(true, static_cast<int>(Get(FbsRed, m_red)));
        ShowGain(false, static_cast<int>(Get(FbsBlue, m_blue)));
        mode = static_cast<int>(Get(FbsMode, ModeGlobal));
        SetRange(this, IDC_WB_RED, 0, 63);
        SetRange(this, IDC_WB_BLUE, 0, 63);
    } else {
        long minimum = 0, maximum = 0, step = 0, def = 0;
        m_rangeKnown = strovid_range_nxp(*m_session, NxpGains, &minimum, &maximum, &step, &def) >= 0;
        // A device that gives no range keeps the whole width of each byte and no defaults.
        const long words[3] = {m_rangeKnown ? minimum : 0, m_rangeKnown ? maximum : 0xFFFF, m_rangeKnown ? def : 0};
        // Splits the packed minimum, maximum and default: m_range[0..2] are red's and [3..5]
        // blue's. A maximum word of 0x3F2A gives 42 for red in m_range[1] and 63 for blue in
        // m_range[4].
        for (int i = 0; i < 3; ++i) {
            m_range[i] = static_cast<std::uint8_t>(words[i] & 0xFF);
            m_range[3 + i] = static_cast<std::uint8_t>((words[i] >> 8) & 0xFF);
        }
        const long gains = Get(NxpGains, Packed());
        mode = static_cast<int>(Get(NxpMode, ModeGlobal));
        // Raising the maximum to at least the minimum keeps the slider's range from being
        // inverted.
        SetRange(this, IDC_WB_RED, m_range[0], std::max(m_range[0], m_range[1]));
        SetRange(this, IDC_WB_BLUE, m_range[3], std::max(m_range[3], m_range[4]));
        ShowGain(true, static_cast<int>(gains & 0xFF));
        ShowGain(false, static_cast<int>((gains >> 8) & 0xFF));
    }
    for (int id : {IDC_WB_GLOBAL, IDC_WB_MANUAL, IDC_WB_ROI}) EnableDlgItem(this, id, TRUE);
    // Each button set by hand: a mode outside the three checks none.
    const struct {
        int id, mode;
    } modes[] = {{IDC_WB_GLOBAL, ModeGlobal}, {IDC_WB_MANUAL, ModeManual}, {IDC_WB_ROI, ModeRoi}};
    for (const auto& m : modes)
        if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(m.id))) b->SetValue(mode == m.mode);
    // In the other modes the device sets the gains itself, so the sliders just display them.
    EnableDlgItem(this, IDC_WB_RED, mode == ModeManual);
    EnableDlgItem(this, IDC_WB_BLUE, mode == ModeManual);
    EnableDlgItem(this, IDC_WB_ONEPUSH, mode > ModeGlobal);
    // An nxp device that reported no range has no known default to return to.
    EnableDlgItem(this, IDC_WB_GAIN_DEFAULTS, Fbs() || m_rangeKnown);
    if (Pane()) Pane()->PostFbsNxpRoiOption();
    // Restarts the limited polling that OnTimerTick does in ROI mode.
    m_frames = m_polls = 0;
}

void CCameraWBFbsNxpDlg::PutMode(int mode)
{
    // Choosing ROI starts a new balance on nxp devices, so its results are polled again.
    if (Nxp() && mode == ModeRoi) m_frames = m_polls = 0;
    Put(Fbs() ? FbsMode : NxpMode, mode);
}

void CCameraWBFbsNxpDlg::OnMode(int mode)
{
    if (!Fbs() && !Nxp()) return;
    PutMode(mode);
    EnableDlgItem(this, IDC_WB_RED, mode == ModeManual);
    EnableDlgItem(this, IDC_WB_BLUE, mode == ModeManual);
    EnableDlgItem(this, IDC_WB_ONEPUSH, mode == ModeRoi);
    if (Pane()) Pane()->PostFbsNxpRoiOption();
}

void CCameraWBFbsNxpDlg::OnHScroll(bool red)
{
    if (!Fbs() && !Nxp()) return;
    // Comes before Put, because the gains sent below are the stored ones that ShowGain updates.
    ShowGain(red, SliderPosition(this, red ? IDC_WB_RED : IDC_WB_BLUE));
    if (Fbs())
        Put(red ? FbsRed : FbsBlue, red ? m_red : m_blue);
    else
        Put(NxpGains | NxpDragging, Packed());
}

// Sends the final nxp gains without the dragging bit. An fbs device already received its value on
// each move.
void CCameraWBFbsNxpDlg::OnReleased()
{
    if (Nxp()) Put(NxpGains, Packed());
}

// The fbs defaults are fixed at 18 for red and 20 for blue. The nxp ones come from the device's
// range word, read by RefreshFromDevice.
void CCameraWBFbsNxpDlg::OnDefaults()
{
    if (Fbs()) {
        ShowGain(true, 18);
        ShowGain(false, 20);
        Put(FbsRed, m_red);
        Put(FbsBlue, m_blue);
    } else if (Nxp() && m_rangeKnown) {
        ShowGain(true, m_range[2]);
        ShowGain(false, m_range[5]);
        Put(NxpGains, Packed());
    }
}

// Redraws a gain just when it differs from the stored one. A failed read returns the stored gains
// and so changes nothing.
void CCameraWBFbsNxpDlg::Poll()
{
    int red = m_red, blue = m_blue;
    if (Fbs()) {
        red = static_cast<int>(Get(FbsRed, m_red));
        blue = static_cast<int>(Get(FbsBlue, m_blue));
    } else {
        const long gains = Get(NxpGains, Packed());
        red = static_cast<int>(gains & 0xFF);
        blue = static_cast<int>((gains >> 8) & 0xFF);
    }
    if (red != m_red) ShowGain(true, red);
    if (blue != m_blue) ShowGain(false, blue);
}

// Global automatic mode is polled at each tick, as the gains keep changing. In ROI mode polling
// stops once m_frames exceeds 4 and m_polls exceeds 3: if m_frames is already 5, the ticks with
// m_polls at 0, 1, 2 and 3 still poll. Manual mode is not polled, since the gains change through
// the sliders.
void CCameraWBFbsNxpDlg::OnTimerTick()
{
    if (!Fbs() && !Nxp()) return;
    if (IsDlgButtonChecked(this, IDC_WB_GLOBAL) == BST_CHECKED) {
        Poll();
    } else if (RoiChecked() && (m_frames <= 4 || m_polls <= 3)) {
        ++m_polls;
        Poll();
    }
}
