/*
 * Drives one set of exposure controls for two kinds of device: a camera reached through IZarvix,
 * and a network session reached through NetGet and NetPut. RefreshFromDevice decides what may be
 * edited, then ReloadRanges fetches the limits and ApplyDefaults the present values; the limits
 * must come first, because slider positions are computed from them. User input goes from a control
 * to the device and on to the labels, while posted messages and network notices bring device
 * values back into the controls. m_current holds the exposure time last set or read, m_shown the
 * one last drawn on the button.
 */
#include "camerapane/CameraExposureNtvDlg.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/ExposureTime.h"
#include "camerapane/ExposureTimeDlg.h"
#include "ui/DlgItems.h"
#include "ui/ScreenDpi.h"
#include "view/ExposureProgress.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {
constexpr unsigned OptionAutoExpoPolicy = 16;

wxStaticText* Label(wxWindow* parent, int id, const wxString& text, int x, int y, int w, long style = 0)
{
    return new wxStaticText(parent, id, text, TemplatePoint(x, y), TemplateSize(w, 14), style | wxST_NO_AUTORESIZE);
}

wxSlider* NewSlider(wxWindow* parent, int id, int y) { return TemplateSlider(parent, id, 0, 0, 1, 4, y, 192); }
} // namespace

CCameraExposureNtvDlg::CCameraExposureNtvDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    // The first number of each pair is an ExposureControl id. The entry for 1144, the exposure
    // button, is the one RefreshFromDevice looks up and resizes, so without it the button keeps
    // its template width.
    static const Pair layout[] = {{1316, 4}, {1139, 2}, {1144, 256}, {1157, 2}, {1132, 1}, {1137, 1}, {1142, 1}};
    AddLayoutEntries(layout);
}

// The value labels start empty and the sliders without a device's limits; ReloadRanges later sets
// the ranges of the exposure time and gain sliders.
void CCameraExposureNtvDlg::BuildControls()
{
    new wxCheckBox(this, IDC_AUTOEXPO, "Auto Exposure", TemplatePoint(6, 4), TemplateSize(150, 16));
    Label(this, wxID_ANY, "Exposure Target:", 6, 24, 120);
    Label(this, IDC_EXPOTARGET_VALUE, "", 160, 24, 34, wxALIGN_RIGHT);
    NewSlider(this, IDC_EXPOTARGET, 36);
    Label(this, wxID_ANY, "Exposure Time:", 6, 74, 90);
    m_button = new CExposureButton(this, IDC_EXPOTIME_BUTTON, TemplatePoint(96, 71), TemplateSize(98, 18));
    NewSlider(this, IDC_EXPOTIME, 88);
    Label(this, wxID_ANY, "Analog Gain:", 6, 126, 120);
    Label(this, IDC_AGAIN_VALUE, "", 150, 126, 44, wxALIGN_RIGHT);
    NewSlider(this, IDC_AGAIN, 138);
    new wxButton(this, IDC_EXPO_DEFAULTS, "Defaults", TemplatePoint(68, 176), TemplateSize(64, 22));

    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAutoExposure(); }, IDC_AUTOEXPO);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_EXPO_DEFAULTS);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnExposureButton(); }, IDC_EXPOTIME_BUTTON);
    BindSliderIds(this, {IDC_EXPOTARGET, IDC_EXPOTIME, IDC_AGAIN}, &CCameraExposureNtvDlg::OnHScroll,
                  &CCameraExposureNtvDlg::OnReleased);
    ui::BindMessage<CameraDlgRefresh>(this,
                                      [this](const CameraDlgRefresh& refresh) { return OnCameraDlgRefresh(refresh); });
}

// Null when there is no such control or it is not a slider, which is why callers test the result
// before using it.
wxSlider* CCameraExposureNtvDlg::Slider(int id) const { return dynamic_cast<wxSlider*>(FindWindow(id)); }

bool CCameraExposureNtvDlg::AutoExposureChecked() const
{
    return IsDlgButtonChecked(const_cast<CCameraExposureNtvDlg*>(this), IDC_AUTOEXPO) == BST_CHECKED;
}

// The gain is shown relative to the smallest one: with a minimum of 200, a gain of 300 reads 300 *
// 100 / 200 = 150%. A minimum of 0 would mean dividing by zero, so the raw number is shown
// instead.
wxString CCameraExposureNtvDlg::GainText(std::uint16_t gain) const
{
    if (m_gainMin != 0) return wxString::Format("%u%%", static_cast<unsigned>(gain) * 100u / m_gainMin);
    return wxString::Format("%hu%%", gain);
}

void CCameraExposureNtvDlg::ShowGain(std::uint16_t gain) { SetDlgItemText(this, IDC_AGAIN_VALUE, GainText(gain)); }

void CCameraExposureNtvDlg::ShowTarget(int target)
{
    if (wxSlider* s = Slider(IDC_EXPOTARGET)) s->SetValue(target);
    SetDlgItemInt(this, IDC_EXPOTARGET_VALUE, static_cast<UINT>(target), FALSE);
}

// The slider does not hold the time itself but a position worked out from the time and both
// limits, so m_expoMin and m_expoMax must be current before this is called.
void CCameraExposureNtvDlg::SetExposureSlider(std::uint32_t value)
{
    if (wxSlider* s = Slider(IDC_EXPOTIME))
        s->SetValue(static_cast<int>(ExposureToSliderPos(value, m_expoMin, m_expoMax)));
}

// Asks the device for the time rather than taking m_current, so the button shows what is really in
// effect. A failed read leaves the old text in place.
void CCameraExposureNtvDlg::UpdateExposureButtonText()
{
    std::uint32_t real = 0;
    int value = 0;
    if (IZarvix* cam = NativeCamera()) {
        if (cam->get_RealExpoTime(&real) < 0) return;
    } else if (NetGet(QUENNET_PARA_EXPOTIME, &value)) {
        real = static_cast<std::uint32_t>(value);
    } else {
        return;
    }
    // Skips the relabelling and repaint when the same time is already on the button; m_shown must
    // therefore change only together with the label or when the device goes away.
    if (real == m_shown) return;
    m_shown = real;
    if (m_button) {
        m_button->SetLabel(wxString(FormatExposureTime(real)));
        m_button->Refresh();
    }
}

// Starts the progress display only if the camera now reports another time than previous. Callers
// must read previous before they write the new exposure; read afterwards, the two would match and
// nothing would start. Passing 0 starts it for any nonzero time. Network sessions have no native
// camera and so do nothing here.
void CCameraExposureNtvDlg::RestartExposureProgress(std::uint32_t previous)
{
    IZarvix* cam = NativeCamera();
    std::uint32_t real = 0;
    if (cam && cam->get_RealExpoTime(&real) >= 0 && real != previous) StartExposureProgress(real);
}

void CCameraExposureNtvDlg::EnableManual(bool exposure, bool gain)
{
    EnableDlgItem(this, IDC_EXPOTIME, exposure);
    EnableDlgItem(this, IDC_EXPOTIME_BUTTON, exposure);
    EnableDlgItem(this, IDC_AGAIN, gain);
}

// Decides which manual controls stay usable during automatic exposure. Policy 2 leaves the
// exposure time open, policy 0 leaves the gain open, and other values, such as the default 1, lock
// both. With automatic exposure off, both are open whatever the policy.
void CCameraExposureNtvDlg::UpdateAutoExposureEnables()
{
    // In a trigger mode the enable states are left as they are.
    if (::TriggerMode != 0) return;
    const bool automatic = AutoExposureChecked();
    int policy = Pane() ? static_cast<int>(Pane()->Profile().GetProfileInt(L"Settings", L"AutoExpoPolicy", 1)) : 1;
    int option = 0;
    // The camera's own option wins over the profile setting, which counts only when the option
    // cannot be read.
    if (IZarvix* cam = NativeCamera(); cam && cam->get_Option(OptionAutoExpoPolicy, &option) >= 0) policy = option;
    EnableManual(!automatic || policy == 2, !automatic || policy == 0);
}

// Brings the rest of the group in line after the box has changed, whoever changed it. It does not
// write the switch to the device: OnAutoExposure does that beforehand, and a network notice
// reports a change already made. The target is usable only while automatic exposure is on.
void CCameraExposureNtvDlg::OnAutoExposureChanged(bool on)
{
    const int kind = *m_sessionKind;
    if (kind == SessionKindCamera || (kind == SessionKindNetwork && NetParamAvailable(QUENNET_PARA_AE_TARGET)))
        EnableDlgItem(this, IDC_EXPOTARGET, on);
    if (kind == SessionKindCamera)
        UpdateAutoExposureEnables();
    else
        EnableManual(!on && m_editable, !on && m_editable);
    if (Pane()) Pane()->PostAutoExposureOption();
    // The true marks the message as the dialog's own, which makes OnCameraDlgRefresh update just
    // the button text.
    ui::Post(this, CameraDlgRefresh{true});
    if (m_lightSource) ui::Post(m_lightSource, CameraDlgUpdate{});
}

void CCameraExposureNtvDlg::OnAutoExposure()
{
    if (!HasDevice()) return;
    // Any run of this handler drops a pending restore, so a user who clicks the box during a job
    // has the last word. ApplyLiveJobRule relies on this and sets the flag only after calling the
    // handler.
    m_suspended = false;
    const bool on = AutoExposureChecked();
    if (IZarvix* cam = NativeCamera()) {
        cam->put_AutoExpoEnable(on ? 1 : 0);
    } else if (*m_sessionKind == SessionKindNetwork) {
        if (!NetParamAvailable(QUENNET_PARA_AUTOEXPO)) return;
        NetPut(QUENNET_PARA_AUTOEXPO, on ? 1 : 0);
    }
    OnAutoExposureChanged(on);
}

// Writes the default target, exposure time and gain to the device, then shows them. A camera gets
// the fixed target 120, a network session the default its parameter table gives.
void CCameraExposureNtvDlg::OnDefaults()
{
    int target = 120;
    std::uint32_t previous = 0;
    if (IZarvix* cam = NativeCamera()) {
        // Has to come before the writes, as RestartExposureProgress compares the new time with
        // this one.
        cam->get_RealExpoTime(&previous);
        cam->put_AutoExpoTarget(120);
        cam->put_ExpoTime(m_expoDef);
        cam->put_ExpoAGain(m_gainDef);
        m_current = m_expoDef;
    } else if (*m_sessionKind == SessionKindNetwork && HasDevice() && m_editable) {
        target = NetParam(QUENNET_PARA_AE_TARGET)->defaultValue;
        NetPut(QUENNET_PARA_AE_TARGET, target);
        NetPut(QUENNET_PARA_EXPOTIME, NetParam(QUENNET_PARA_EXPOTIME)->defaultValue);
        NetPut(QUENNET_PARA_AGAIN, NetParam(QUENNET_PARA_AGAIN)->defaultValue);
        m_current = static_cast<std::uint32_t>(NetParam(QUENNET_PARA_EXPOTIME)->defaultValue);
    }
    if (!m_editable) return;
    ShowTarget(target);
    UpdateExposureButtonText();
    if (NativeCamera()) RestartExposureProgress(previous);
    ShowGain(m_gainDef);
    SetExposureSlider(m_expoDef);
    if (wxSlider* s = Slider(IDC_AGAIN)) s->SetValue(m_gainDef);
}

// Handles slider movement, sending each value to the device while the drag is still going on.
// OnReleased finishes the job when the slider is let go.
void CCameraExposureNtvDlg::OnHScroll(int id)
{
    if (!HasDevice()) return;
    wxSlider* slider = Slider(id);
    if (!slider) return;
    const int kind = *m_sessionKind;
    IZarvix* cam = NativeCamera();
    if (id == IDC_EXPOTARGET) {
        // Keeps only the low byte, so the target sent lies between 0 and 255.
        const int v = slider->GetValue() & 0xff;
        SetDlgItemInt(this, IDC_EXPOTARGET_VALUE, static_cast<UINT>(v), FALSE);
        if (cam) {
            cam->put_AutoExpoTarget(static_cast<std::uint16_t>(v));
        } else if (kind == SessionKindNetwork && NetParamAvailable(QUENNET_PARA_AE_TARGET)) {
            m_targetDragged = true;
            NetPut(QUENNET_PARA_AE_TARGET, v);
        }
    } else if (id == IDC_EXPOTIME) {
        std::uint32_t previous = 0;
        if (cam) cam->get_RealExpoTime(&previous);
        const std::uint32_t t =
            SliderPosToExposure(static_cast<std::uint32_t>(slider->GetValue()), m_expoMin, m_expoMax);
        m_current = t;
        if (cam) {
            cam->put_ExpoTime(t);
            UpdateExposureButtonText();
            RestartExposureProgress(previous);
        } else if (kind == SessionKindNetwork && m_editable) {
            // Set before the write so that a notice about the parameter cannot pull the slider
            // away from the mouse; OnNetworkParamChanged ignores exposure notices while it is set.
            // Gain and target have flags of their own.
            m_expoDragged = true;
            NetPut(QUENNET_PARA_EXPOTIME, static_cast<int>(t));
            UpdateExposureButtonText();
        }
    } else if (id == IDC_AGAIN) {
        const auto g = static_cast<std::uint16_t>(slider->GetValue());
        if (cam) {
            ShowGain(g);
            cam->put_ExpoAGain(g);
        } else if (kind == SessionKindNetwork && m_editable) {
            m_gainDragged = true;
            ShowGain(g);
            NetPut(QUENNET_PARA_AGAIN, g);
        }
    }
}

// Ends a drag. Clearing the flag lets notices move the slider again, and reading the value back
// shows what the device settled on, which may differ from the last value sent. If the read fails,
// the controls keep what the drag left.
void CCameraExposureNtvDlg::OnReleased(int id)
{
    int value = 0;
    if (id == IDC_AGAIN) {
        m_gainDragged = false;
        if (NetGet(QUENNET_PARA_AGAIN, &value) && !m_gainDragged) {
            if (wxSlider* s = Slider(IDC_AGAIN)) s->SetValue(value);
            ShowGain(static_cast<std::uint16_t>(value));
        }
    } else if (id == IDC_EXPOTIME) {
        m_expoDragged = false;
        if (NetGet(QUENNET_PARA_EXPOTIME, &value) && !m_expoDragged) {
            m_current = static_cast<std::uint32_t>(value);
            SetExposureSlider(m_current);
            UpdateExposureButtonText();
        }
    } else if (id == IDC_EXPOTARGET) {
        m_targetDragged = false;
        if (NetGet(QUENNET_PARA_AE_TARGET, &value) && !m_targetDragged) ShowTarget(value);
    }
}

void CCameraExposureNtvDlg::OnExposureButton()
{
    // The dialog opens with the device's present time; m_current serves only when that cannot be
    // read.
    std::uint32_t start = m_current;
    int value = 0;
    if (IZarvix* cam = NativeCamera()) {
        std::uint32_t real = 0;
        if (cam->get_RealExpoTime(&real) >= 0) start = real;
    } else if (NetGet(QUENNET_PARA_EXPOTIME, &value)) {
        start = static_cast<std::uint32_t>(value);
    }
    std::uint32_t result = 0;
    // Leaving the dialog without a result returns here, before anything has been changed.
    if (!RunExposureTimeDialog(this, m_expoMin, m_expoMax, start, &result)) return;
    m_current = result;
    if (HasDevice()) {
        if (IZarvix* cam = NativeCamera())
            cam->put_ExpoTime(result);
        else if (NetParamAvailable(QUENNET_PARA_AUTOEXPO))
            NetPut(QUENNET_PARA_EXPOTIME, static_cast<int>(result));
    }
    // start is the time from before the write, so entering the same time again does not restart
    // the progress.
    if (NativeCamera()) RestartExposureProgress(start);
    UpdateExposureButtonText();
    SetExposureSlider(m_current);
}

// On a failed network read *real is left untouched, so callers must look at the result before
// using it.
bool CCameraExposureNtvDlg::ReadRealExposure(std::uint32_t* real) const
{
    if (IZarvix* cam = NativeCamera()) return cam->get_RealExpoTime(real) >= 0;
    int value = 0;
    if (!NetGet(QUENNET_PARA_EXPOTIME, &value)) return false;
    *real = static_cast<std::uint32_t>(value);
    return true;
}

void CCameraExposureNtvDlg::ReadTarget()
{
    std::uint16_t target = 120;
    int value = 120;
    IZarvix* cam = NativeCamera();
    if (cam ? cam->get_AutoExpoTarget(&target) >= 0 : NetGet(QUENNET_PARA_AE_TARGET, &value))
        ShowTarget(cam ? target : value);
}

void CCameraExposureNtvDlg::ReadGain()
{
    std::uint16_t gain = 0;
    int value = 0;
    IZarvix* cam = NativeCamera();
    if (!(cam ? cam->get_ExpoAGain(&gain) >= 0 : NetGet(QUENNET_PARA_AGAIN, &value))) return;
    if (!cam) gain = static_cast<std::uint16_t>(value);
    if (wxSlider* s = Slider(IDC_AGAIN)) s->SetValue(gain);
    ShowGain(gain);
}

LRESULT CCameraExposureNtvDlg::OnCameraDlgRefresh(const CameraDlgRefresh& refresh)
{
    if (!HasDevice()) return 0;
    // The dialog's own message follows a change it has already shown, so only the button text can
    // be out of date; other messages reread target, time and gain.
    if (refresh.own) {
        UpdateExposureButtonText();
        return 0;
    }
    IZarvix* cam = NativeCamera();
    ReadTarget();
    std::uint32_t real = 0;
    if (ReadRealExposure(&real)) {
        // The slider is moved only for a time that differs from the last known one, while the
        // button text is checked in either case.
        if (real != m_current) {
            m_current = real;
            SetExposureSlider(real);
            // With 0 as the previous time, any nonzero exposure starts the progress display anew.
            if (cam) RestartExposureProgress(0);
        }
        UpdateExposureButtonText();
    }
    ReadGain();
    return 0;
}

// Takes values reported by a network camera into the controls without writing them back. Notices
// for a slider being dragged are dropped, since OnReleased rereads the value at the end.
void CCameraExposureNtvDlg::OnNetworkParamChanged(int id, int value)
{
    switch (id) {
    case QUENNET_PARA_EXPOTIME:
        if (m_expoDragged) return;
        m_current = static_cast<std::uint32_t>(value);
        SetExposureSlider(m_current);
        UpdateExposureButtonText();
        break;
    case QUENNET_PARA_AGAIN:
        if (m_gainDragged) return;
        if (wxSlider* s = Slider(IDC_AGAIN)) s->SetValue(value);
        ShowGain(static_cast<std::uint16_t>(value));
        break;
    case QUENNET_PARA_AE_TARGET:
        if (!m_targetDragged) ShowTarget(value);
        break;
    case QUENNET_PARA_AUTOEXPO:
        CheckDlgButton(this, IDC_AUTOEXPO, value ? BST_CHECKED : BST_UNCHECKED);
        OnAutoExposureChanged(value != 0);
        break;
    default:
        break;
    }
}

void CCameraExposureNtvDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (!HasDevice()) return;
    // Must precede the live-job rule: reloading also sets the check box from the device, and the
    // rule decides by that box.
    if (bits & 2) ReloadRanges();
    ApplyLiveJobRule(this, bits, *m_cameraState, m_suspended, [this] { OnAutoExposure(); });
}

void ApplyLiveJobRule(wxWindow* group, std::uint32_t bits, std::uint32_t state, bool& suspended,
                      const std::function<void()>& onAutoExposure)
{
    // bits tells what has changed and state what holds now; a change that has nothing to do with
    // automatic exposure ends here.
    if (!AutoExposureForbidden(bits)) return;
    const bool checked = IsDlgButtonChecked(group, IDC_AUTOEXPO) == BST_CHECKED;
    if (AutoExposureForbidden(state)) {
        if (checked) {
            CheckDlgButton(group, IDC_AUTOEXPO, BST_UNCHECKED);
            // The handler reads the box, so the box is cleared first. The flag is set last because
            // the handler itself resets it; the other way round, automatic exposure would not come
            // back after the job.
            onAutoExposure();
            suspended = true;
        }
    } else if (suspended && !checked) {
        CheckDlgButton(group, IDC_AUTOEXPO, BST_CHECKED);
        onAutoExposure();
    }
}

// Removes any exposure callback from the newly attached camera; RefreshFromDevice installs this
// dialog's own.
void CCameraExposureNtvDlg::OnDeviceAttached()
{
    if (IZarvix* cam = NativeCamera()) cam->put_ExpoCallback(nullptr, nullptr);
}

void CCameraExposureNtvDlg::ReloadRanges()
{
    if (IZarvix* cam = NativeCamera()) {
        cam->get_ExpoAGainRange(&m_gainMin, &m_gainMax, &m_gainDef);
        cam->get_ExpTimeRange(&m_expoMin, &m_expoMax, &m_expoDef);
        cam->get_RealExpoTime(&m_current);
    } else if (*m_sessionKind == SessionKindNetwork) {
        auto clampDefault = [](const NetParamEntry& e) {
            // std::clamp is undefined when the lower bound exceeds the upper, so a reversed range
            // yields its minimum: 5 to 3 gives 5. Otherwise a default of 50 in a range of 1 to 30
            // becomes 30.
            return e.minimum > e.maximum ? e.minimum : std::clamp(e.defaultValue, e.minimum, e.maximum);
        };
        const NetParamEntry& gain = *NetParam(QUENNET_PARA_AGAIN);
        const NetParamEntry& expo = *NetParam(QUENNET_PARA_EXPOTIME);
        m_gainMin = static_cast<std::uint16_t>(gain.minimum);
        m_gainMax = static_cast<std::uint16_t>(gain.maximum);
        m_gainDef = static_cast<std::uint16_t>(clampDefault(gain));
        // The fields are unsigned, so negative limits are raised to 0 first; -1 would otherwise
        // turn into 4294967295.
        m_expoMin = static_cast<std::uint32_t>(std::max(expo.minimum, 0));
        m_expoMax = static_cast<std::uint32_t>(std::max(expo.maximum, 0));
        m_expoDef = static_cast<std::uint32_t>(std::max(clampDefault(expo), 0));
    }
    if (wxSlider* s = Slider(IDC_EXPOTIME))
        s->SetRange(static_cast<int>(ExposureSliderMin(m_expoMin, m_expoMax)),
                    static_cast<int>(ExposureSliderMax(m_expoMax)));
    // Keeps the range from being reversed: a minimum of 100 with a maximum of 0 gives 100 to 100.
    if (wxSlider* s = Slider(IDC_AGAIN)) s->SetRange(m_gainMin, std::max(m_gainMin, m_gainMax));
    ApplyDefaults(false);
    std::uint32_t real = 0;
    // Runs even if the time is unchanged, unlike the restart in ApplyDefaults, so the progress
    // also begins for a newly loaded device. A time of 0 starts nothing.
    if (IZarvix* cam = NativeCamera(); cam && cam->get_RealExpoTime(&real) >= 0 && real) StartExposureProgress(real);
}

// Despite the name, this reads the device's present switch, target, time and gain into the
// controls; the argument is ignored. Each value that cannot be read leaves its control as it was.
void CCameraExposureNtvDlg::ApplyDefaults(bool)
{
    IZarvix* cam = NativeCamera();
    std::uint32_t previous = 0;
    int on = 0;
    if (cam) cam->get_RealExpoTime(&previous);
    if (cam ? cam->get_AutoExpoEnable(&on) >= 0 : NetGet(QUENNET_PARA_AUTOEXPO, &on)) {
        // The box comes before the call because the enable logic for cameras reads it back.
        CheckDlgButton(this, IDC_AUTOEXPO, on ? BST_CHECKED : BST_UNCHECKED);
        OnAutoExposureChanged(on != 0);
    }
    ReadTarget();
    std::uint32_t real = 0;
    if (ReadRealExposure(&real)) {
        m_current = real;
        SetExposureSlider(m_current);
        UpdateExposureButtonText();
        if (cam) RestartExposureProgress(previous);
    }
    ReadGain();
}

void CCameraExposureNtvDlg::RefreshFromDevice()
{
    static const int controls[] = {IDC_AUTOEXPO, IDC_EXPOTARGET,      IDC_EXPOTIME,
                                   IDC_AGAIN,    IDC_EXPOTIME_BUTTON, IDC_EXPO_DEFAULTS};
    // Both flags start afresh, so that a restore pending for one device cannot switch on automatic
    // exposure for the next.
    m_editable = false;
    m_suspended = false;
    if (!HasDevice()) {
        for (int id : controls) EnableDlgItem(this, id, FALSE);
        m_gainMin = m_gainMax = m_gainDef = 0;
        m_expoMin = m_expoMax = m_expoDef = 0;
        // Resetting m_shown makes the next device's first nonzero time redraw the button, even if
        // it equals the last one shown.
        m_current = m_shown = 0;
        return;
    }
    IZarvix* cam = NativeCamera();
    if (cam) {
        m_editable = true;
        for (int id : controls) EnableDlgItem(this, id, TRUE);
        cam->put_ExpoCallback(&ExposureChangedCallback, GetSafeHwnd());
    } else if (*m_sessionKind == SessionKindNetwork) {
        // Whether the automatic exposure parameter is available decides for the manual controls
        // too; the target depends on its own parameter.
        m_editable = NetParamAvailable(QUENNET_PARA_AUTOEXPO);
        EnableDlgItem(this, IDC_AUTOEXPO, m_editable);
        EnableDlgItem(this, IDC_EXPOTARGET, NetParamAvailable(QUENNET_PARA_AE_TARGET));
        for (int id : {IDC_EXPOTIME, IDC_AGAIN, IDC_EXPOTIME_BUTTON, IDC_EXPO_DEFAULTS})
            EnableDlgItem(this, id, m_editable);
    }
    ReloadRanges();
    LayoutEntry* button = LayoutEntryOf(IDC_EXPOTIME_BUTTON);
    if (!button) return;
    if (cam && m_button) {
        wxClientDC dc(m_button);
        dc.SetFont(m_button->GetFont());
        // Measures the text of the longest exposure the camera allows, so the button need not
        // change size as the time changes.
        const int w = dc.GetTextExtent(wxString(FormatExposureTimeWide(m_expoMax))).x;
        if (w > 0) {
            // The right edge stays put and the left one moves. SetLeft shifts the rectangle
            // without resizing it, so SetRight must follow to fix the width. With a last pixel at
            // 299, text 90 wide and a scaled margin of 16, left becomes 300 - 106 = 194 and the
            // width 106.
            const int right = button->rect.GetRight() + 1;
            button->rect.SetLeft(right - (w + ScaleByDpiX(16)));
            button->rect.SetRight(right - 1);
            Relayout();
        }
    } else if (!cam && button->rect != m_initialButton && !m_initialButton.IsEmpty()) {
        button->rect = m_initialButton;
        Relayout();
    }
}
