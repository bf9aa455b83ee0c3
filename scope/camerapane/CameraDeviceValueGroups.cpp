/*
 * Drives three pane groups: the power-line choice, the five-slider colour group and the
 * three-slider fbs colour group. Each picks its route from the session kind and attach flags:
 * network parameters, fbs property numbers or the proc-amp interface. RefreshFromDevice reads the
 * device into the widgets and enables them, and widget events write back along the same route. In
 * the five-slider group a refresh fills m_supported and m_default, which the Defaults handler and
 * the proc-amp slider path read, so it has to come first.
 */
#include "camerapane/CameraDeviceValueGroups.h"

#include <wx/radiobut.h>
#include <wx/slider.h>

#include <algorithm>

#include "camerapane/CameraPane.h"
#include "camerapane/DeviceInterface.h"
#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"

namespace {
constexpr long PropertyPowerLine = 13;
constexpr unsigned FbsPowerLine = 6;
// Video-proc-amp properties of hue, saturation, brightness, contrast and gamma.
constexpr long ProcAmpProperty[5] = {2, 3, 0, 1, 5};
// fbs properties of saturation, contrast and gamma, their ranges and defaults.
constexpr struct {
    // Row in CCameraHSBNtvDlg::Values, which supplies the slider and text ids for the property.
    int index;
    unsigned property;
    // The ranges start at 0: saturation runs from 0 to 15 and rests at 8, gamma from 0 to 63 and
    // rests at 32.
    int maximum, def;
} FbsValues[3] = {{1, 66, 15, 8}, {3, 67, 15, 8}, {4, 72, 63, 32}};
// The Hz tables below are indexed in this order, so a change here has to be made in all three of
// them too.
constexpr int LsButtons[3] = {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC};

// The button of a value in a device's order of 50 Hz, 60 Hz and DC.
int ButtonOf(int value, const int (&values)[3])
{
    for (int i = 0; i < 3; ++i)
        if (value == values[i]) return LsButtons[i];
    return 0;
}

// Inverse of ButtonOf: IDC_LS_60HZ with UvcHz gives 2. An unknown button gives 0, which is also a
// real value in each table, so callers must pass one of the three ids.
int ValueOf(int button, const int (&values)[3])
{
    for (int i = 0; i < 3; ++i)
        if (button == LsButtons[i]) return values[i];
    return 0;
}

// The same button has a different number on each route: 50 Hz is 1 for the network, 0 for fbs and
// 1 for UVC.
constexpr int NetworkHz[3] = {1, 0, 2};
constexpr int FbsHz[3] = {0, 1, 2};
constexpr int UvcHz[3] = {1, 2, 0};
} // namespace

// ---- light source --------------------------------------------------------------------------------

int CCameraLsUvcDlg::ButtonOfNetwork(int value) { return ButtonOf(value, NetworkHz); }
int CCameraLsUvcDlg::ButtonOfFbs(int value) { return ButtonOf(value, FbsHz); }
int CCameraLsUvcDlg::ButtonOfUvc(int value) { return ButtonOf(value, UvcHz); }

void CCameraLsUvcDlg::BuildControls()
{
    new CVisualManagerRadioButton(this, IDC_LS_50HZ, "AC (50 Hz)", TemplatePoint(8, 4), TemplateSize(90, 18), true);
    new CVisualManagerRadioButton(this, IDC_LS_60HZ, "AC (60 Hz)", TemplatePoint(104, 4), TemplateSize(90, 18));
    new CVisualManagerRadioButton(this, IDC_LS_DC, "DC", TemplatePoint(8, 24), TemplateSize(90, 18));
    // Each lambda keeps its own copy of id, because the loop variable is gone when the event
    // arrives.
    for (int id : LsButtons)
        Bind(
            wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnPowerLine(id); }, id);
}

// Tests the flag alone; callers first make sure that a device session is open.
bool CCameraLsUvcDlg::Fbs() const { return (*m_attachFlags & AttachFbs) != 0; }

void CCameraLsUvcDlg::Check(int button)
{
    // Each button set by hand: a value outside the table checks none.
    for (int id : LsButtons)
        if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(id))) b->SetValue(id == button);
}

void CCameraLsUvcDlg::EnableButtons(bool enable)
{
    for (int id : LsButtons) EnableDlgItem(this, id, enable);
}

// The range query serves as a support test and its results are dropped. The output is written on
// success alone, so the caller's starting value survives a failure.
bool CCameraLsUvcDlg::ReadUvc(int* value) const
{
    DeviceProcAmp amp(*m_session);
    LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0, v = 0, flags = 0;
    if (!amp || amp->GetRange(PropertyPowerLine, &mn, &mx, &st, &df, &caps) < 0 ||
        amp->Get(PropertyPowerLine, &v, &flags) < 0)
        return false;
    *value = v;
    return true;
}

void CCameraLsUvcDlg::RefreshFromDevice()
{
    int button = 0;
    bool enable = false;
    if (*m_sessionKind == SessionKindNetwork) {
        int value = 0;
        // The order matters: the parameter is looked up and read only once a camera is known to be
        // present.
        enable = *m_camera && NetParamAvailable(QUENNET_PARA_POWERLINE) && NetGet(QUENNET_PARA_POWERLINE, &value);
        button = ButtonOfNetwork(value);
    } else if (*m_sessionKind == SessionKindDevice && *m_session) {
        if (Fbs()) {
            long value = 2;
            strovid_get_fbs(*m_session, FbsPowerLine, &value);
            // Anything unreadable or unknown is DC.
            button = value == 0 || value == 1 ? ButtonOfFbs(static_cast<int>(value)) : IDC_LS_DC;
            enable = true;
        } else {
            int value = 0;
            enable = ReadUvc(&value);
            button = ButtonOfUvc(value);
        }
    }
    EnableButtons(enable);
    // Without a readable value the buttons are greyed but keep their last selection.
    if (enable) Check(button);
}

void CCameraLsUvcDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (*m_sessionKind != SessionKindDevice || !*m_session || !(bits & 0x22)) return;
    if (Fbs()) {
        long value = 2;
        strovid_get_fbs(*m_session, FbsPowerLine, &value);
        Check(ButtonOfFbs(static_cast<int>(value)));
    } else if (int value = 0; ReadUvc(&value)) {
        Check(ButtonOfUvc(value));
    }
}

// The radio button has already moved, so this just sends the value: 60 Hz goes out as 0 to a
// network camera, 1 to fbs and 2 through the proc-amp interface.
void CCameraLsUvcDlg::OnPowerLine(int button)
{
    if (*m_sessionKind == SessionKindNetwork) {
        if (*m_camera && NetParamAvailable(QUENNET_PARA_POWERLINE))
            NetPut(QUENNET_PARA_POWERLINE, ValueOf(button, NetworkHz));
    } else if (*m_sessionKind == SessionKindDevice && *m_session) {
        if (Fbs())
            strovid_put_fbs(*m_session, FbsPowerLine, ValueOf(button, FbsHz));
        else if (DeviceProcAmp amp(*m_session); amp)
            amp->Set(PropertyPowerLine, ValueOf(button, UvcHz), STROVID_FLAGS_MANUAL);
    }
}

// ---- colour adjustment of capture devices and UVC-kind network cameras ---------------------------

CCameraHSBUvcDlg::CCameraHSBUvcDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{1391, 2}, {1211, 2}, {1393, 2}, {1208, 2}, {1203, 2}, {1388, 1},
                                  {1227, 1}, {1389, 1}, {1223, 1}, {1217, 1}, {1024, 4}};
    AddLayoutEntries(layout);
}

void CCameraHSBUvcDlg::BuildControls()
{
    // The callbacks receive the row index, which addresses Values, ProcAmpProperty, m_supported,
    // m_default and m_dragged alike; the five arrays must keep one order.
    CCameraHSBNtvDlg::AddValueRows(
        this, {0, 1, 2, 3, 4}, [this](int i) { OnHScroll(i); }, [this](int i) { OnReleased(i); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_HSB_DEFAULTS);
}

// An nxp device also takes this route; RefreshUvc then leaves out two of its rows.
bool CCameraHSBUvcDlg::DirectShow() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && !(*m_attachFlags & AttachFbs);
}

bool CCameraHSBUvcDlg::Network() const { return *m_sessionKind == SessionKindNetwork && *m_camera; }

void CCameraHSBUvcDlg::Show(int index, int value)
{
    const auto& v = CCameraHSBNtvDlg::Values[index];
    ShowSliderValue(this, v.slider, v.text, value);
}

// Colour rows also need colour mode, but the Defaults button asks only whether some row is
// supported, so it can be live while those sliders are grey.
void CCameraHSBUvcDlg::EnableAll()
{
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        const auto& v = CCameraHSBNtvDlg::Values[i];
        EnableDlgItem(this, v.slider, m_supported[i] && (!v.colour || Colour()));
        any |= m_supported[i];
    }
    EnableDlgItem(this, IDC_HSB_DEFAULTS, any);
}

void CCameraHSBUvcDlg::RefreshFromDevice()
{
    // Cleared first so that nothing of an earlier device stays marked as supported when neither
    // route applies.
    std::fill(std::begin(m_supported), std::end(m_supported), false);
    std::fill(std::begin(m_default), std::end(m_default), 0);
    if (DirectShow()) {
        RefreshUvc();
    } else if (Network()) {
        RefreshNetwork();
    } else {
        for (const auto& v : CCameraHSBNtvDlg::Values) EnableDlgItem(this, v.slider, FALSE);
        EnableDlgItem(this, IDC_HSB_DEFAULTS, FALSE);
    }
}

// Works in two passes: the first settles support, defaults and ranges, the second reads the
// values. A value shown before its range is set could be clipped to the old limits.
void CCameraHSBUvcDlg::RefreshUvc()
{
    DeviceProcAmp amp(*m_session);
    const bool nxp = (*m_attachFlags & AttachNxp) != 0;
    for (int i = 0; i < 5; ++i) {
        const auto& v = CCameraHSBNtvDlg::Values[i];
        LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0;
        // Only a manual-only property is offered; an nxp device has no hue or brightness.
        m_supported[i] = amp && !(nxp && (i == 0 || i == 2)) &&
                         amp->GetRange(ProcAmpProperty[i], &mn, &mx, &st, &df, &caps) >= 0 && caps == 2 && mn <= mx;
        wxSlider* s = SliderOf(this, v.slider);
        if (m_supported[i]) {
            m_default[i] = df;
            if (s) s->SetRange(mn, mx);
        } else {
            if (s) s->SetRange(v.min, v.max);
            Show(i, v.neutral);
        }
    }
    EnableAll();
    for (int i = 0; i < 5; ++i) {
        const auto& v = CCameraHSBNtvDlg::Values[i];
        if (!m_supported[i]) continue;
        // In monochrome mode the row shows neutral while the device keeps its own value.
        if (v.colour && !Colour()) {
            Show(i, v.neutral);
            continue;
        }
        LONG value = 0, flags = 0;
        if (amp->Get(ProcAmpProperty[i], &value, &flags) >= 0) Show(i, value);
    }
}

void CCameraHSBUvcDlg::RefreshNetwork()
{
    for (int i = 0; i < 5; ++i) {
        const auto& v = CCameraHSBNtvDlg::Values[i];
        m_supported[i] = NetParamAvailable(v.param);
        wxSlider* s = SliderOf(this, v.slider);
        if (m_supported[i]) {
            // The entry is used without a null test, which relies on NetParamAvailable having
            // answered true.
            const NetParamEntry* e = NetParam(v.param);
            // std::clamp needs minimum <= maximum. With limits 0 to 100, a default of 120 becomes
            // 100.
            m_default[i] = std::clamp(e->defaultValue, e->minimum, e->maximum);
            if (s) s->SetRange(e->minimum, e->maximum);
            int value = m_default[i];
            if (!v.colour || Colour()) {
                if (NetGet(v.param, &value)) Show(i, value);
            }
        } else {
            if (s) s->SetRange(v.min, v.max);
            Show(i, v.neutral);
        }
    }
    EnableAll();
}

void CCameraHSBUvcDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Skips the clearing in RefreshFromDevice: RefreshUvc rewrites each support flag, and a
    // default left in an unsupported row is not used. Network cameras report through
    // OnNetworkParamChanged instead.
    if (DirectShow() && (bits & 0x22)) RefreshUvc();
}

void CCameraHSBUvcDlg::OnHScroll(int index)
{
    const auto& v = CCameraHSBNtvDlg::Values[index];
    const int position = SliderPosition(this, v.slider);
    // The cast only suits the parameter type; TRUE has the number shown as signed, so -10 stays
    // -10.
    SetDlgItemInt(this, v.text, static_cast<UINT>(position), TRUE);
    if (DirectShow()) {
        if (!m_supported[index] || (v.colour && !Colour())) return;
        if (DeviceProcAmp amp(*m_session); amp) amp->Set(ProcAmpProperty[index], position, STROVID_FLAGS_MANUAL);
    } else if (Network() && NetParamAvailable(v.param)) {
        // Set before the write, so that a notification caused by it cannot pull the slider from
        // under the user.
        m_dragged[index] = true;
        NetPut(v.param, position);
    }
}

// Notifications for this row were ignored during the drag, so the camera's value is read back once
// it ends.
void CCameraHSBUvcDlg::OnReleased(int index)
{
    const auto& v = CCameraHSBNtvDlg::Values[index];
    // Cleared before the route test, so the flag cannot stick if the session changed during the
    // drag.
    m_dragged[index] = false;
    if (!Network() || !NetParamAvailable(v.param)) return;
    int value = NetParam(v.param)->defaultValue;
    // The flag is tested again in case a new drag is handled while NetGet runs.
    if (NetGet(v.param, &value) && !m_dragged[index]) Show(index, value);
}

void CCameraHSBUvcDlg::OnNetworkParamChanged(int id, int value)
{
    for (int i = 0; i < 5; ++i)
        if (CCameraHSBNtvDlg::Values[i].param == id && !m_dragged[i]) Show(i, value);
}

void CCameraHSBUvcDlg::OnDefaults()
{
    // One interface object serves all rows; on other routes it is built from null and not used.
    DeviceProcAmp amp(DirectShow() ? *m_session : nullptr);
    for (int i = 0; i < 5; ++i) {
        const auto& v = CCameraHSBNtvDlg::Values[i];
        // Unsupported rows go to neutral on screen and nothing is sent for them.
        if (!m_supported[i] || (!DirectShow() && !Network())) {
            Show(i, v.neutral);
        } else if (DirectShow()) {
            if (amp) amp->Set(ProcAmpProperty[i], m_default[i], STROVID_FLAGS_MANUAL);
            Show(i, m_default[i]);
        } else {
            NetPut(v.param, m_default[i]);
            Show(i, m_default[i]);
        }
    }
}

// ---- fbs colour adjustment -----------------------------------------------------------------------

CCameraHSBFbsDlg::CCameraHSBFbsDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{1211, 2}, {1208, 2}, {1203, 2}, {1227, 1}, {1223, 1}, {1217, 1}, {1024, 4}};
    AddLayoutEntries(layout);
}

void CCameraHSBFbsDlg::BuildControls()
{
    CCameraHSBNtvDlg::AddValueRows(
        this, {1, 3, 4},
        [this](int i) {
            const auto& v = CCameraHSBNtvDlg::Values[i];
            const int position = SliderPosition(this, v.slider);
            SetDlgItemInt(this, v.text, static_cast<UINT>(position), TRUE);
            // Turns the row index into a property number: row 3 writes property 67. Rows 1, 3 and
            // 4 must match the index fields of FbsValues.
            for (const auto& f : FbsValues)
                if (f.index == i && Fbs()) strovid_put_fbs(*m_session, f.property, position);
        },
        nullptr);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_HSB_DEFAULTS);
}

void CCameraHSBFbsDlg::InitGroup(const char* key)
{
    // Ranges come before any value is shown; the gamma default of 32 needs its limit of 63 in
    // place.
    for (const auto& f : FbsValues)
        if (wxSlider* s = SliderOf(this, CCameraHSBNtvDlg::Values[f.index].slider)) s->SetRange(0, f.maximum);
    CCameraBaseDlg::InitGroup(key);
    // Opening the group therefore also writes the defaults to a connected fbs device.
    OnDefaults();
}

bool CCameraHSBFbsDlg::Fbs() const
{
    return *m_sessionKind == SessionKindDevice && *m_session && (*m_attachFlags & AttachFbs);
}

void CCameraHSBFbsDlg::RefreshFromDevice()
{
    const bool fbs = Fbs();
    for (const auto& f : FbsValues) {
        const auto& v = CCameraHSBNtvDlg::Values[f.index];
        EnableDlgItem(this, v.slider, fbs);
        long value = f.def;
        // A failed read leaves the slider and text as they were; the default held in value is not
        // shown.
        if (fbs && strovid_get_fbs(*m_session, f.property, &value) >= 0)
            ShowSliderValue(this, v.slider, v.text, static_cast<int>(value));
    }
    EnableDlgItem(this, IDC_HSB_DEFAULTS, fbs);
}

void CCameraHSBFbsDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Needs no session test, since RefreshFromDevice greys the group when no fbs device is open.
    if (bits & 0x22) RefreshFromDevice();
}

// The widgets are reset with or without a device; the write alone depends on Fbs().
void CCameraHSBFbsDlg::OnDefaults()
{
    for (const auto& f : FbsValues) {
        const auto& v = CCameraHSBNtvDlg::Values[f.index];
        ShowSliderValue(this, v.slider, v.text, f.def);
        if (Fbs()) strovid_put_fbs(*m_session, f.property, f.def);
    }
}
