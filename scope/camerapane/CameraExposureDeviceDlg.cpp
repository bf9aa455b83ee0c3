/*
 * Runs two exposure and gain groups: one for camera-control devices and UVC-kind network cameras,
 * the other for fbs and nxp devices. A refresh reads ranges, defaults and current values into
 * members, sets the widgets from them and then derives the greying from the auto box. User events
 * update the members and write along a route chosen anew each time, so a refresh has to come
 * before them. A one-second timer follows what the device changes by itself, while network cameras
 * report through OnNetworkParamChanged. Exposure sliders hold converted positions on the network
 * and nxp routes, and the plain device value on the others.
 */
#include "camerapane/CameraExposureDeviceDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

#include "camerapane/CameraPane.h"
#include "camerapane/DeviceInterface.h"
#include "camerapane/ExposureTime.h"
#include "camerapane/ExposureTimeDlg.h"
#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "view/ScopeFrame.h"

namespace {
constexpr long CameraControlExposure = 4, CameraControlLowLight = 19, VideoProcAmpGain = 9;
// fbs and nxp property numbers.
constexpr unsigned FbsAuto = 7, FbsExposure = 12, FbsGain = 14, FbsTarget = 68;
constexpr unsigned NxpTarget = 4, NxpExposure = 17, NxpAuto = 19;
// Added to an nxp property number while its slider moves, so 17 goes out as 0x80000011. OnReleased
// then repeats the write with the plain number.
constexpr unsigned Dragging = 0x80000000u;

// The range goes in before the position, which would otherwise be held to the old limits. An
// inverted range such as 5 to 3 is narrowed to 5 to 5.
void SetSlider(wxWindow* group, int id, int minimum, int maximum, int position)
{
    if (wxSlider* s = SliderOf(group, id)) {
        s->SetRange(minimum, std::max(minimum, maximum));
        s->SetValue(position);
    }
}

void Label(wxWindow* parent, int id, const char* text, int x, int y, int width, long style = 0)
{
    // Without wxST_NO_AUTORESIZE a new text would resize the label, and right-aligned values would
    // lose their edge.
    new wxStaticText(parent, id, text, TemplatePoint(x, y), TemplateSize(width, 14), style | wxST_NO_AUTORESIZE);
}

} // namespace

// ---- capture device or UVC-kind network camera -------------------------------------------------

CCameraExposureUvcDlg::CCameraExposureUvcDlg(const CameraPanePointers& p)
    : CCameraBaseDlg(p), m_timer(this, GroupPollTimer)
{
    static const Pair layout[] = {{1316, 4}, {1144, 2}, {1157, 2}, {1137, 1}, {1142, 1}};
    AddLayoutEntries(layout);
}

void CCameraExposureUvcDlg::BuildControls()
{
    new wxCheckBox(this, IDC_AUTOEXPO, "Auto Exposure", TemplatePoint(6, 4), TemplateSize(150, 16));
    new wxCheckBox(this, IDC_LOWLIGHT, "Low Light Compensation", TemplatePoint(6, 24), TemplateSize(180, 16));
    Label(this, wxID_ANY, "Exposure Time:", 6, 48, 90);
    // A plain label in this group, although the fbs and nxp group uses the same id for a real
    // button.
    Label(this, IDC_EXPOTIME_BUTTON, "", 96, 48, 98, wxALIGN_RIGHT);
    // The range of 0 to 1 is a placeholder until ShowAll sets the real limits.
    TemplateSlider(this, IDC_EXPOTIME, 0, 0, 1, 4, 62, 192);
    Label(this, wxID_ANY, "Analog Gain:", 6, 92, 120);
    Label(this, IDC_AGAIN_VALUE, "", 150, 92, 44, wxALIGN_RIGHT);
    TemplateSlider(this, IDC_AGAIN, 0, 0, 1, 4, 106, 192);
    new wxButton(this, IDC_EXPO_DEFAULTS, "Defaults", TemplatePoint(68, 134), TemplateSize(64, 22));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAutoExposure(); }, IDC_AUTOEXPO);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnLowLight(); }, IDC_LOWLIGHT);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_EXPO_DEFAULTS);
    BindSliderIds(this, {IDC_EXPOTIME, IDC_AGAIN}, &CCameraExposureUvcDlg::OnHScroll,
                  &CCameraExposureUvcDlg::OnReleased);
    // The id has to be the one given to m_timer in the constructor, or the ticks do not arrive
    // here.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnTimerTick(); }, GroupPollTimer);
}

void CCameraExposureUvcDlg::InitGroup(const char* key)
{
    m_timer.Start(1000);
    CCameraBaseDlg::InitGroup(key);
    // Comes last because it acts on the availability flags that a refresh sets; with both false it
    // does nothing. Otherwise it writes the default exposure and gain to the device.
    OnDefaults();
}

// Devices flagged fbs or nxp are left to CCameraExposureFbsNxpDlg.
bool CCameraExposureUvcDlg::DirectShow() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && !(*m_attachFlags & (AttachFbs | AttachNxp));
}

bool CCameraExposureUvcDlg::Network() const
{
    return *m_sessionKind == SessionKindNetwork && *m_camera && (m_netInfo->flags & QUENNET_CAP_UVC);
}

bool CCameraExposureUvcDlg::Checked(int id) const
{
    // The cast is needed because this method is const while the helper takes a modifiable window;
    // the window is only read.
    return IsDlgButtonChecked(const_cast<CCameraExposureUvcDlg*>(this), id) == BST_CHECKED;
}

// The value is a power of two in seconds: -5 gives 0.03125 s, shown as 31.250ms, and 0 gives
// 1000.000ms.
wxString CCameraExposureUvcDlg::DirectShowExposureText(int value)
{
    return wxString::Format("%.3fms", std::ldexp(1.0, value) * 1000.0);
}

// m_expo has two units: microseconds for a network camera, where 20000 shows as 20.000ms, and a
// power-of-two exponent for a device.
void CCameraExposureUvcDlg::ShowExposure()
{
    SetDlgItemText(this, IDC_EXPOTIME_BUTTON,
                   Network() ? wxString::Format("%.3fms", m_expo / 1000.0) : DirectShowExposureText(m_expo));
}

void CCameraExposureUvcDlg::RefreshFromDevice()
{
    // Everything is reset first, so a feature whose query fails below stays unavailable and keeps
    // no value of an earlier device.
    m_expoAvailable = m_gainAvailable = m_lowLightAvailable = false;
    m_gainMin = m_gainMax = m_gainDef = m_gain = m_expoMin = m_expoMax = m_expoDef = m_expo = 0;
    m_auto = m_lowLight = false;
    if (DirectShow())
        RefreshDirectShow();
    else if (Network())
        RefreshNetwork();
    // The early return leaves the last values on display, greyed out.
    if (!DirectShow() && !Network()) {
        for (int id :
             std::initializer_list<int>{IDC_AUTOEXPO, IDC_EXPO_DEFAULTS, IDC_EXPOTIME, IDC_AGAIN, IDC_LOWLIGHT})
            EnableDlgItem(this, id, FALSE);
        return;
    }
    // Has to precede UpdateEnables, which reads the auto check box that ShowAll sets.
    ShowAll();
    UpdateEnables();
}

// Exposure and low light come from the camera-control interface, gain from the proc-amp one. If
// either interface is missing, just its own features stay unavailable.
void CCameraExposureUvcDlg::RefreshDirectShow()
{
    if (DeviceCameraControl control(*m_session); control) {
        LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0, value = 0, flags = 0;
        // Only an exposure with both automatic and manual modes is offered.
        if (control->GetRange(CameraControlExposure, &mn, &mx, &st, &df, &caps) >= 0 && (caps & 3) == 3 && mn <= mx) {
            m_expoMin = mn;
            m_expoMax = mx;
            m_expoDef = df;
            m_expoAvailable = true;
            if (control->Get(CameraControlExposure, &value, &flags) >= 0) {
                m_expo = value;
                m_auto = (flags & STROVID_FLAGS_AUTO) != 0;
            }
        }
        // Success of the range query is the support test; the limits themselves are not used.
        if (control->GetRange(CameraControlLowLight, &mn, &mx, &st, &df, &caps) >= 0) {
            m_lowLightAvailable = true;
            if (control->Get(CameraControlLowLight, &value, &flags) >= 0) m_lowLight = value != 0;
        }
    }
    if (DeviceProcAmp amp(*m_session); amp) {
        LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0, value = 0, flags = 0;
        if (amp->GetRange(VideoProcAmpGain, &mn, &mx, &st, &df, &caps) >= 0 && mn <= mx) {
            m_gainMin = mn;
            m_gainMax = mx;
            m_gainDef = df;
            m_gainAvailable = true;
            if (amp->Get(VideoProcAmpGain, &value, &flags) >= 0) m_gain = value;
        }
    }
}

void CCameraExposureUvcDlg::RefreshNetwork()
{
    if (NetParamAvailable(QUENNET_PARA_EXPOTIME)) {
        const NetParamEntry* e = NetParam(QUENNET_PARA_EXPOTIME);
        m_expoMin = e->minimum;
        m_expoMax = e->maximum;
        // std::clamp needs minimum <= maximum. The default is held within the limits because
        // OnDefaults sends it to the camera as it is.
        m_expoDef = std::clamp(e->defaultValue, e->minimum, e->maximum);
        m_expoAvailable = true;
        // The default stands in as the current value should the read on the next line fail.
        m_expo = m_expoDef;
        NetGet(QUENNET_PARA_EXPOTIME, &m_expo);
        // Read inside this branch because the auto box is enabled by the exposure parameter's
        // availability.
        int automatic = 0;
        if (NetGet(QUENNET_PARA_AUTOEXPO, &automatic)) m_auto = automatic != 0;
    }
    if (NetParamAvailable(QUENNET_PARA_AGAIN)) {
        const NetParamEntry* e = NetParam(QUENNET_PARA_AGAIN);
        m_gainMin = e->minimum;
        m_gainMax = e->maximum;
        m_gainDef = std::clamp(e->defaultValue, e->minimum, e->maximum);
        m_gainAvailable = true;
        m_gain = m_gainDef;
        NetGet(QUENNET_PARA_AGAIN, &m_gain);
    }
    if (NetParamAvailable(QUENNET_PARA_LOWLIGHT)) {
        m_lowLightAvailable = true;
        int value = 0;
        if (NetGet(QUENNET_PARA_LOWLIGHT, &value)) m_lowLight = value != 0;
    }
}

void CCameraExposureUvcDlg::ShowAll()
{
    if (Network()) {
        // Negative limits are raised to 0 before the cast, since -1 would turn into 4294967295.
        const auto min = static_cast<std::uint32_t>(std::max(0, m_expoMin));
        const auto max = static_cast<std::uint32_t>(std::max(0, m_expoMax));
        SetSlider(this, IDC_EXPOTIME, static_cast<int>(ExposureSliderMin(min, max)),
                  static_cast<int>(ExposureSliderMax(max)),
                  static_cast<int>(ExposureToSliderPos(static_cast<std::uint32_t>(std::max(0, m_expo)), min, max)));
    } else {
        // Here one slider step is one exponent step, so each move doubles or halves the exposure
        // time.
        SetSlider(this, IDC_EXPOTIME, m_expoMin, m_expoMax, m_expo);
    }
    SetSlider(this, IDC_AGAIN, m_gainMin, m_gainMax, m_gain);
    ShowExposure();
    SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(m_gain), TRUE);
    CheckDlgButton(this, IDC_AUTOEXPO, m_auto ? BST_CHECKED : 0);
    CheckDlgButton(this, IDC_LOWLIGHT, m_lowLight ? BST_CHECKED : 0);
}

// Low light needs automatic exposure and the exposure slider needs manual, so the two are not live
// together. Gain does not depend on the mode.
void CCameraExposureUvcDlg::UpdateEnables()
{
    const bool automatic = Checked(IDC_AUTOEXPO);
    EnableDlgItem(this, IDC_AUTOEXPO, m_expoAvailable);
    EnableDlgItem(this, IDC_LOWLIGHT, m_lowLightAvailable && automatic);
    EnableDlgItem(this, IDC_EXPOTIME, m_expoAvailable && !automatic);
    EnableDlgItem(this, IDC_AGAIN, m_gainAvailable);
    EnableDlgItem(this, IDC_EXPO_DEFAULTS, m_expoAvailable || m_gainAvailable);
}

// Gives E_NOINTERFACE when the device has no camera-control interface, so callers need no test of
// their own.
HRESULT CCameraExposureUvcDlg::WriteExposure(int value, long flags) const
{
    DeviceCameraControl control(*m_session);
    return control ? control->Set(CameraControlExposure, value, flags) : E_NOINTERFACE;
}

HRESULT CCameraExposureUvcDlg::WriteGain(int value, long flags) const
{
    DeviceProcAmp amp(*m_session);
    return amp ? amp->Set(VideoProcAmpGain, value, flags) : E_NOINTERFACE;
}

// Reached from the check box and also handed to ApplyLiveJobRule as its callback. In both cases
// the mode to write is taken from the box, so the box must be right beforehand.
void CCameraExposureUvcDlg::OnAutoExposure()
{
    if (!m_expoAvailable) return;
    // The flag is shared with ApplyLiveJobRule; a change of mode made here ends any suspension it
    // records.
    m_suspended = false;
    const bool on = Checked(IDC_AUTOEXPO);
    EnableDlgItem(this, IDC_EXPOTIME, !on);
    EnableDlgItem(this, IDC_LOWLIGHT, on && m_lowLightAvailable);
    if (DirectShow()) {
        // The default exposure goes along with either mode. m_expo is not touched here;
        // OnTimerTick picks up the difference and moves the slider.
        WriteExposure(m_expoDef, on ? STROVID_FLAGS_AUTO : STROVID_FLAGS_MANUAL);
    } else if (Network()) {
        NetPut(QUENNET_PARA_EXPOTIME, m_expoDef);
        NetPut(QUENNET_PARA_AUTOEXPO, on ? 1 : 0);
    }
}

void CCameraExposureUvcDlg::OnLowLight()
{
    if (!m_lowLightAvailable) return;
    const int on = Checked(IDC_LOWLIGHT) ? 1 : 0;
    if (DirectShow()) {
        if (DeviceCameraControl control(*m_session); control)
            control->Set(CameraControlLowLight, on, STROVID_FLAGS_MANUAL);
    } else if (Network()) {
        NetPut(QUENNET_PARA_LOWLIGHT, on);
    }
}

void CCameraExposureUvcDlg::OnHScroll(int id)
{
    const int position = SliderPosition(this, id);
    if (id == IDC_EXPOTIME) {
        if (DirectShow() && m_expoAvailable) {
            m_expo = position;
            ShowExposure();
            WriteExposure(m_expo, STROVID_FLAGS_MANUAL);
        } else if (Network()) {
            // Turns the slider position back into microseconds, the inverse of the conversion in
            // ShowAll, and so needs the same limits.
            m_expo = static_cast<int>(SliderPosToExposure(static_cast<std::uint32_t>(position),
                                                          static_cast<std::uint32_t>(std::max(0, m_expoMin)),
                                                          static_cast<std::uint32_t>(std::max(0, m_expoMax))));
            if (m_expoAvailable) {
                // Set before the write so that OnNetworkParamChanged ignores notifications for
                // this value until the slider is released.
                m_expoDragged = true;
                NetPut(QUENNET_PARA_EXPOTIME, m_expo);
                ShowExposure();
            }
        }
    } else if (id == IDC_AGAIN && m_gainAvailable) {
        m_gain = position;
        SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(m_gain), TRUE);
        // Gain is written as manual on a device whatever the auto box says.
        if (DirectShow()) {
            WriteGain(m_gain, STROVID_FLAGS_MANUAL);
        } else if (Network()) {
            m_gainDragged = true;
            NetPut(QUENNET_PARA_AGAIN, m_gain);
        }
    }
}

// Values reported during the drag were dropped, so the camera's value is fetched at the end and
// shown along the same path as a notification.
void CCameraExposureUvcDlg::OnReleased(int id)
{
    if (!Network()) return;
    if (id == IDC_AGAIN) {
        // Has to be cleared before the call below, since OnNetworkParamChanged returns at once
        // while it is set.
        m_gainDragged = false;
        int value = m_gain;
        if (NetGet(QUENNET_PARA_AGAIN, &value) && !m_gainDragged) OnNetworkParamChanged(QUENNET_PARA_AGAIN, value);
    } else if (id == IDC_EXPOTIME) {
        m_expoDragged = false;
        int value = m_expo;
        // Tests the flag again in case another scroll is handled while NetGet runs.
        if (NetGet(QUENNET_PARA_EXPOTIME, &value) && !m_expoDragged)
            OnNetworkParamChanged(QUENNET_PARA_EXPOTIME, value);
    }
}

// Updates the display without writing back: setting a wxSlider value from code raises no scroll
// event, so the camera's own report is not sent to it again.
void CCameraExposureUvcDlg::OnNetworkParamChanged(int id, int value)
{
    const auto min = static_cast<std::uint32_t>(std::max(0, m_expoMin));
    const auto max = static_cast<std::uint32_t>(std::max(0, m_expoMax));
    switch (id) {
    case QUENNET_PARA_EXPOTIME:
        // The user's hand wins during a drag; OnReleased catches up afterwards.
        if (m_expoDragged) return;
        m_expo = value;
        if (wxSlider* s = SliderOf(this, IDC_EXPOTIME))
            s->SetValue(
                static_cast<int>(ExposureToSliderPos(static_cast<std::uint32_t>(std::max(0, value)), min, max)));
        ShowExposure();
        break;
    case QUENNET_PARA_AGAIN:
        if (m_gainDragged) return;
        m_gain = value;
        if (wxSlider* s = SliderOf(this, IDC_AGAIN)) s->SetValue(value);
        SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(value), TRUE);
        break;
    case QUENNET_PARA_AUTOEXPO:
        CheckDlgButton(this, IDC_AUTOEXPO, value ? BST_CHECKED : 0);
        break;
    case QUENNET_PARA_LOWLIGHT:
        CheckDlgButton(this, IDC_LOWLIGHT, value ? BST_CHECKED : 0);
        break;
    default:
        break;
    }
}

void CCameraExposureUvcDlg::OnDefaults()
{
    if (m_expoAvailable) {
        m_expo = m_expoDef;
        if (DirectShow()) {
            // Writes the exposure as manual without touching the auto box. If the device then
            // reports manual mode, the next timer tick clears the box and frees the slider.
            WriteExposure(m_expoDef, STROVID_FLAGS_MANUAL);
            if (wxSlider* s = SliderOf(this, IDC_EXPOTIME)) s->SetValue(m_expoDef);
        } else if (Network()) {
            NetPut(QUENNET_PARA_EXPOTIME, m_expoDef);
            // The slider needs a converted position here, whereas the device branch sets the raw
            // value.
            if (wxSlider* s = SliderOf(this, IDC_EXPOTIME))
                s->SetValue(static_cast<int>(ExposureToSliderPos(static_cast<std::uint32_t>(std::max(0, m_expoDef)),
                                                                 static_cast<std::uint32_t>(std::max(0, m_expoMin)),
                                                                 static_cast<std::uint32_t>(std::max(0, m_expoMax)))));
        }
        ShowExposure();
    }
    if (m_gainAvailable) {
        m_gain = m_gainDef;
        if (DirectShow())
            WriteGain(m_gainDef, STROVID_FLAGS_MANUAL);
        else if (Network())
            NetPut(QUENNET_PARA_AGAIN, m_gainDef);
        if (wxSlider* s = SliderOf(this, IDC_AGAIN)) s->SetValue(m_gainDef);
        SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(m_gainDef), TRUE);
    }
}

// Keeps the group in step with a device that changes exposure or mode by itself. Network cameras
// are not polled.
void CCameraExposureUvcDlg::OnTimerTick()
{
    if (!DirectShow()) return;
    DeviceCameraControl control(*m_session);
    if (!control) return;
    LONG value = 0, flags = 0;
    if (m_lowLightAvailable && control->Get(CameraControlLowLight, &value, &flags) >= 0)
        CheckDlgButton(this, IDC_LOWLIGHT, value ? BST_CHECKED : 0);
    // This one read supplies both the value and the mode flags, and a failure leaves the widgets
    // as they are.
    if (!m_expoAvailable || control->Get(CameraControlExposure, &value, &flags) < 0) return;
    // Widgets are touched on a real change alone, which spares the label and slider a redraw each
    // second.
    if (value != m_expo) {
        m_expo = value;
        ShowExposure();
        if (wxSlider* s = SliderOf(this, IDC_EXPOTIME)) s->SetValue(value);
    }
    const bool checked = Checked(IDC_AUTOEXPO);
    // The device's mode wins over the box. The greying is repeated by hand because setting the box
    // from code does not run OnAutoExposure. If neither flag is set, the box stays as it is.
    if ((flags & STROVID_FLAGS_AUTO) && !checked) {
        CheckDlgButton(this, IDC_AUTOEXPO, BST_CHECKED);
        EnableDlgItem(this, IDC_EXPOTIME, FALSE);
        EnableDlgItem(this, IDC_LOWLIGHT, m_lowLightAvailable);
    } else if ((flags & STROVID_FLAGS_MANUAL) && checked) {
        CheckDlgButton(this, IDC_AUTOEXPO, 0);
        EnableDlgItem(this, IDC_EXPOTIME, TRUE);
        EnableDlgItem(this, IDC_LOWLIGHT, FALSE);
    }
}

void CCameraExposureUvcDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (!DirectShow()) return;
    // Refreshing first gives the callback below an up-to-date box and m_expoDef to work from.
    if (bits & 0x22) RefreshFromDevice();
    ApplyLiveJobRule(this, bits, *m_cameraState, m_suspended, [this] { OnAutoExposure(); });
}

// ---- fbs and nxp ---------------------------------------------------------------------------------

CCameraExposureFbsNxpDlg::CCameraExposureFbsNxpDlg(const CameraPanePointers& p)
    : CCameraBaseDlg(p), m_timer(this, GroupPollTimer)
{
    static const Pair layout[] = {{1316, 4}, {1139, 2}, {1144, 2}, {1157, 2}, {1132, 1}, {1137, 1}, {1142, 1}};
    AddLayoutEntries(layout);
}

void CCameraExposureFbsNxpDlg::BuildControls()
{
    new wxCheckBox(this, IDC_AUTOEXPO, "Auto Exposure", TemplatePoint(6, 4), TemplateSize(150, 16));
    Label(this, wxID_ANY, "Exposure Target:", 6, 24, 120);
    Label(this, IDC_EXPOTARGET_VALUE, "0", 160, 24, 34, wxALIGN_RIGHT);
    TemplateSlider(this, IDC_EXPOTARGET, 0, 0, 19, 4, 38, 192);
    Label(this, wxID_ANY, "Exposure Time:", 6, 74, 90);
    m_button = new CExposureButton(this, IDC_EXPOTIME_BUTTON, TemplatePoint(96, 71), TemplateSize(98, 18));
    m_button->SetLabel("0ms");
    TemplateSlider(this, IDC_EXPOTIME, 1, 1, 999, 4, 90, 192);
    Label(this, wxID_ANY, "Analog Gain:", 6, 126, 120);
    Label(this, IDC_AGAIN_VALUE, "0", 150, 126, 44, wxALIGN_RIGHT);
    TemplateSlider(this, IDC_AGAIN, 0, 0, 63, 4, 140, 192);
    new wxButton(this, IDC_EXPO_DEFAULTS, "Defaults", TemplatePoint(68, 180), TemplateSize(64, 22));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAutoExposure(); }, IDC_AUTOEXPO);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_EXPO_DEFAULTS);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnExposureButton(); }, IDC_EXPOTIME_BUTTON);
    BindSliderIds(this, {IDC_EXPOTARGET, IDC_EXPOTIME, IDC_AGAIN}, &CCameraExposureFbsNxpDlg::OnHScroll,
                  &CCameraExposureFbsNxpDlg::OnReleased);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnTimerTick(); }, GroupPollTimer);
}

// Unlike the other exposure group, this one does not write defaults when it opens, so the device
// keeps its settings.
void CCameraExposureFbsNxpDlg::InitGroup(const char* key)
{
    m_timer.Start(1000);
    CCameraBaseDlg::InitGroup(key);
}

bool CCameraExposureFbsNxpDlg::Fbs() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachFbs);
}

// Excludes Fbs(), so a device with both flags counts as fbs. After a guard on both tests, an else
// branch can therefore take the device to be nxp.
bool CCameraExposureFbsNxpDlg::Nxp() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && !Fbs() && (*m_attachFlags & AttachNxp);
}

// An fbs slider runs directly in milliseconds. For nxp the conversion works in microseconds, so 16
// ms is passed as 16000; the unsigned product wraps above 4294967 ms.
int CCameraExposureFbsNxpDlg::ExposureSliderPosition(int ms) const
{
    if (Fbs()) return ms;
    return static_cast<int>(ExposureToSliderPos(static_cast<std::uint32_t>(std::max(0, ms)) * 1000u,
                                                static_cast<std::uint32_t>(m_expoMin) * 1000u,
                                                static_cast<std::uint32_t>(m_expoMax) * 1000u));
}

void CCameraExposureFbsNxpDlg::ShowExposure() { m_button->SetLabel(wxString::Format("%dms", m_expo)); }

// The output is written on success alone. Refresh and OnTimerTick rely on this by loading a
// fallback value first.
bool CCameraExposureFbsNxpDlg::ReadGain(int* gain) const
{
    if (Fbs()) {
        long v = 0;
        if (strovid_get_fbs(*m_session, FbsGain, &v) < 0) return false;
        *gain = static_cast<int>(v);
        return true;
    }
    DeviceProcAmp amp(*m_session);
    LONG v = 0, flags = 0;
    if (!amp || amp->Get(VideoProcAmpGain, &v, &flags) < 0) return false;
    *gain = v;
    return true;
}

// The flags reach the proc-amp interface alone; the fbs property has no place for a mode.
void CCameraExposureFbsNxpDlg::WriteGain(int gain, long flags) const
{
    if (Fbs()) {
        strovid_put_fbs(*m_session, FbsGain, gain);
    } else if (DeviceProcAmp amp(*m_session); amp) {
        amp->Set(VideoProcAmpGain, gain, flags);
    }
}

void CCameraExposureFbsNxpDlg::RefreshFromDevice()
{
    if (!Fbs() && !Nxp()) {
        for (int id : {IDC_AUTOEXPO, IDC_EXPO_DEFAULTS, IDC_EXPOTIME, IDC_AGAIN, IDC_EXPOTARGET, IDC_EXPOTIME_BUTTON})
            EnableDlgItem(this, id, FALSE);
        return;
    }
    // Sets the auto box, which UpdateEnables then reads, so the order of these calls matters.
    Refresh();
    EnableDlgItem(this, IDC_AUTOEXPO, TRUE);
    EnableDlgItem(this, IDC_EXPO_DEFAULTS, TRUE);
    UpdateEnables();
}

void CCameraExposureFbsNxpDlg::Refresh()
{
    StrovidSession* s = *m_session;
    long automatic = 0, target = 0, expo = 0;
    int gain = 0;
    // Used for the sliders as they stand on fbs, and on nxp when the range queries fail.
    int targetMin = 0, targetMax = 19, gainMin = 0, gainMax = 63;
    if (Fbs()) {
        m_expoMin = 1;
        m_expoMax = 999;
        m_expoDef = 16;
        m_targetDef = 9;
        m_gainDef = 0;
        // Stays in place if the target cannot be read, so the slider then shows 9.
        target = 9;
        strovid_get_fbs(s, FbsAuto, &automatic);
        strovid_get_fbs(s, FbsExposure, &expo);
        ReadGain(&gain);
        strovid_get_fbs(s, FbsTarget, &target);
        SetSlider(this, IDC_EXPOTIME, 1, 999, static_cast<int>(expo));
    } else {
        long mn = 0, mx = 0, st = 0, df = 0;
        // The lower limit must not be negative because it is later cast to unsigned. If the query
        // fails, the limits held so far remain.
        if (strovid_range_nxp(s, NxpExposure, &mn, &mx, &st, &df) >= 0 && mn <= mx && mn >= 0) {
            m_expoMin = static_cast<int>(mn);
            m_expoMax = static_cast<int>(mx);
            m_expoDef = static_cast<int>(df);
        }
        if (strovid_range_nxp(s, NxpTarget, &mn, &mx, &st, &df) >= 0 && mn <= mx) {
            targetMin = static_cast<int>(mn);
            targetMax = static_cast<int>(mx);
            m_targetDef = static_cast<int>(df);
        }
        if (DeviceProcAmp amp(s); amp) {
            LONG gmn = 0, gmx = 0, gst = 0, gdf = 0, caps = 0;
            if (amp->GetRange(VideoProcAmpGain, &gmn, &gmx, &gst, &gdf, &caps) >= 0 && gmn <= gmx) {
                gainMin = gmn;
                gainMax = gmx;
                m_gainDef = gdf;
            }
        }
        // Devices with this flag have a property of their own for the mode; the others report it
        // in the exposure flags. OnAutoExposure splits the same way and must stay in step.
        if (*m_attachFlags & AttachNxpLevel2) {
            strovid_get_nxp(s, NxpAuto, &automatic);
        } else if (DeviceCameraControl control(s); control) {
            LONG v = 0, flags = 0;
            if (control->Get(CameraControlExposure, &v, &flags) >= 0) automatic = (flags & STROVID_FLAGS_AUTO) ? 1 : 0;
        }
        strovid_get_nxp(s, NxpExposure, &expo);
        ReadGain(&gain);
        strovid_get_nxp(s, NxpTarget, &target);
        // Milliseconds to microseconds, the unit of the conversion functions.
        // ExposureSliderPosition takes its limits from m_expoMin and m_expoMax, so those have to
        // be set by now.
        const auto lo = static_cast<std::uint32_t>(m_expoMin) * 1000u,
                   hi = static_cast<std::uint32_t>(m_expoMax) * 1000u;
        SetSlider(this, IDC_EXPOTIME, static_cast<int>(ExposureSliderMin(lo, hi)),
                  static_cast<int>(ExposureSliderMax(hi)), ExposureSliderPosition(static_cast<int>(expo)));
    }
    m_expo = static_cast<int>(expo);
    m_gain = gain;
    ShowExposure();
    SetSlider(this, IDC_AGAIN, gainMin, gainMax, gain);
    SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(gain), TRUE);
    CheckDlgButton(this, IDC_AUTOEXPO, automatic ? BST_CHECKED : 0);
    SetSlider(this, IDC_EXPOTARGET, targetMin, targetMax, static_cast<int>(target));
    SetDlgItemInt(this, IDC_EXPOTARGET_VALUE, static_cast<UINT>(target), TRUE);
}

// With automatic exposure on, the target is the one live slider; with it off, exposure, its button
// and gain are live. Gain therefore follows the mode here, unlike in the UVC group.
void CCameraExposureFbsNxpDlg::UpdateEnables()
{
    const bool on = IsDlgButtonChecked(this, IDC_AUTOEXPO) == BST_CHECKED;
    for (int id : {IDC_EXPOTIME, IDC_AGAIN, IDC_EXPOTIME_BUTTON}) EnableDlgItem(this, id, !on);
    EnableDlgItem(this, IDC_EXPOTARGET, on);
}

void CCameraExposureFbsNxpDlg::OnAutoExposure()
{
    if (!Fbs() && !Nxp()) return;
    m_suspended = false;
    UpdateEnables();
    const bool on = IsDlgButtonChecked(this, IDC_AUTOEXPO) == BST_CHECKED;
    if (Fbs()) {
        strovid_put_fbs(*m_session, FbsAuto, on ? 1 : 0);
    } else if (*m_attachFlags & AttachNxpLevel2) {
        strovid_put_nxp(*m_session, NxpAuto, on ? 1 : 0);
    } else if (DeviceCameraControl control(*m_session); control) {
        control->Set(CameraControlExposure, 0, on ? STROVID_FLAGS_AUTO : STROVID_FLAGS_MANUAL);
    }
}

void CCameraExposureFbsNxpDlg::OnHScroll(int id)
{
    if (!Fbs() && !Nxp()) return;
    const int position = SliderPosition(this, id);
    switch (id) {
    case IDC_EXPOTIME:
        // Both routes leave m_expo in whole milliseconds. The nxp division drops the fraction, so
        // 16700 microseconds becomes 16.
        m_expo = Fbs() ? position
                       : static_cast<int>(SliderPosToExposure(static_cast<std::uint32_t>(position),
                                                              static_cast<std::uint32_t>(m_expoMin) * 1000u,
                                                              static_cast<std::uint32_t>(m_expoMax) * 1000u) /
                                          1000u);
        ShowExposure();
        if (Fbs())
            strovid_put_fbs(*m_session, FbsExposure, m_expo);
        else
            strovid_put_nxp(*m_session, NxpExposure | Dragging, m_expo);
        break;
    case IDC_EXPOTARGET:
        SetDlgItemInt(this, IDC_EXPOTARGET_VALUE, static_cast<UINT>(position), TRUE);
        if (Fbs())
            strovid_put_fbs(*m_session, FbsTarget, position);
        else
            strovid_put_nxp(*m_session, NxpTarget | Dragging, position);
        break;
    case IDC_AGAIN:
        m_gain = position;
        SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(position), TRUE);
        WriteGain(position, STROVID_FLAGS_MANUAL);
        break;
    default:
        break;
    }
}

// Ends an nxp drag by writing the final value without the Dragging bit. An fbs device needs no
// such step, as its scroll writes use the plain property number already.
void CCameraExposureFbsNxpDlg::OnReleased(int id)
{
    if (!Nxp()) return;
    // Sends the milliseconds worked out by the last scroll event, so the final write matches the
    // label.
    if (id == IDC_EXPOTIME) strovid_put_nxp(*m_session, NxpExposure, m_expo);
    if (id == IDC_EXPOTARGET) strovid_put_nxp(*m_session, NxpTarget, SliderPosition(this, IDC_EXPOTARGET));
}

void CCameraExposureFbsNxpDlg::OnExposureButton()
{
    if (!Fbs() && !Nxp()) return;
    // The dialog takes its limits and starting value in milliseconds and leaves its answer in
    // m_result. Cancelling changes nothing.
    CExposureTimeFbsDlg dialog(this, static_cast<std::uint32_t>(m_expoMin), static_cast<std::uint32_t>(m_expoMax),
                               static_cast<std::uint32_t>(std::max(0, m_expo)));
    if (dialog.ShowModal() != wxID_OK) return;
    m_expo = static_cast<int>(dialog.m_result);
    // Moving the slider from code raises no scroll event, so the value has to be written
    // separately below.
    if (wxSlider* s = SliderOf(this, IDC_EXPOTIME)) s->SetValue(ExposureSliderPosition(m_expo));
    if (Fbs())
        strovid_put_fbs(*m_session, FbsExposure, m_expo);
    else
        strovid_put_nxp(*m_session, NxpExposure, m_expo);
    ShowExposure();
}

void CCameraExposureFbsNxpDlg::OnDefaults()
{
    if (!Fbs() && !Nxp()) return;
    if (wxSlider* s = SliderOf(this, IDC_EXPOTARGET)) s->SetValue(m_targetDef);
    SetDlgItemInt(this, IDC_EXPOTARGET_VALUE, static_cast<UINT>(m_targetDef), TRUE);
    m_expo = m_expoDef;
    ShowExposure();
    // Uses the converted position for nxp and plain milliseconds for fbs, while the writes below
    // send milliseconds to both.
    if (wxSlider* s = SliderOf(this, IDC_EXPOTIME)) s->SetValue(ExposureSliderPosition(m_expo));
    if (Fbs()) {
        strovid_put_fbs(*m_session, FbsTarget, m_targetDef);
        strovid_put_fbs(*m_session, FbsExposure, m_expo);
        m_gain = 0;
        if (wxSlider* s = SliderOf(this, IDC_AGAIN)) s->SetValue(0);
        SetDlgItemInt(this, IDC_AGAIN_VALUE, 0, TRUE);
        WriteGain(0, STROVID_FLAGS_MANUAL);
    } else {
        strovid_put_nxp(*m_session, NxpTarget, m_targetDef);
        strovid_put_nxp(*m_session, NxpExposure, m_expo);
        // The gain shows its default at once, as the fbs branch does.
        m_gain = m_gainDef;
        if (wxSlider* s = SliderOf(this, IDC_AGAIN)) s->SetValue(m_gainDef);
        SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(m_gainDef), TRUE);
        // The mode flag follows the auto box, so restoring the default does not switch gain to
        // manual while automatic exposure is on.
        WriteGain(m_gainDef,
                  IsDlgButtonChecked(this, IDC_AUTOEXPO) == BST_CHECKED ? STROVID_FLAGS_AUTO : STROVID_FLAGS_MANUAL);
    }
}

void CCameraExposureFbsNxpDlg::OnTimerTick()
{
    // Polls in automatic mode alone, when the device moves exposure and gain by itself; in manual
    // mode the values come from this group.
    if ((!Fbs() && !Nxp()) || IsDlgButtonChecked(this, IDC_AUTOEXPO) != BST_CHECKED) return;
    // Starting from the shown value means that a read which leaves it untouched counts as no
    // change.
    long expo = m_expo;
    if (Fbs())
        strovid_get_fbs(*m_session, FbsExposure, &expo);
    else
        strovid_get_nxp(*m_session, NxpExposure, &expo);
    if (expo != m_expo) {
        m_expo = static_cast<int>(expo);
        if (wxSlider* s = SliderOf(this, IDC_EXPOTIME)) s->SetValue(ExposureSliderPosition(m_expo));
        ShowExposure();
    }
    int gain = m_gain;
    if (ReadGain(&gain) && gain != m_gain) {
        m_gain = gain;
        if (wxSlider* s = SliderOf(this, IDC_AGAIN)) s->SetValue(gain);
        SetDlgItemInt(this, IDC_AGAIN_VALUE, static_cast<UINT>(gain), TRUE);
    }
}

void CCameraExposureFbsNxpDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // If the device is neither fbs nor nxp, RefreshFromDevice just greys the group.
    if ((bits & 0x22) && *m_sessionKind == SessionKindDevice) RefreshFromDevice();
    // Runs for other session kinds as well; the callback returns at once unless an fbs or nxp
    // device is open.
    ApplyLiveJobRule(this, bits, *m_cameraState, m_suspended, [this] { OnAutoExposure(); });
}
