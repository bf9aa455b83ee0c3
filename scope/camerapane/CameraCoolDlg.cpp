/*
 * Runs a camera's cooler and fan from one pane group. RefreshFromDevice loads the controls from
 * the camera and decides which are enabled; after that each handler writes one value and reads the
 * other half back, so switching the cooler refreshes the fan slider and moving the fan refreshes
 * the cooler radios. A typed target goes out only through ApplyTargetTemperature, and
 * m_targetEdited remembers that one is pending. Targets travel to and from the camera in tenths of
 * a degree Celsius, whatever unit the field shows. The timer started by InitGroup keeps the power
 * text current.
 */
#include "camerapane/CameraCoolDlg.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NotifyingEdits.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

// Writes `tenths` only when the result is Accepted. Celsius "25.55" gives 255.5 and is cut to 255;
// Fahrenheit "77" gives (77 - 32) / 1.8 * 10 = 250.
CoolerTargetResult ParseCoolerTarget(const wxString& typed, bool celsius, int* tenths)
{
    wxString text = typed;
    text.Trim(true).Trim(false);
    if (text.empty()) return CoolerTargetResult::Empty;
    const std::string s = text.ToStdString();
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole trimmed text must be a number: "20C" stops at the C and is Invalid.
    if (end == s.c_str() || *end != 0) return CoolerTargetResult::Invalid;
    const double t = celsius ? v * 10.0 : (v - 32.0) / 1.8 * 10.0;
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too. It must come before the cast, since converting a double that does not fit an int is
    // undefined.
    if (!(t >= -301.0 && t <= 301.0)) return CoolerTargetResult::OutOfRange;
    // The window above is one tenth wider than the limits, so a fraction just beyond them is cut
    // toward zero and accepted: 30.05 becomes 300, while 30.1 becomes 301 and is refused below.
    const int truncated = static_cast<int>(std::trunc(t));
    if (truncated < -300 || truncated > 300) return CoolerTargetResult::OutOfRange;
    *tenths = truncated;
    return CoolerTargetResult::Accepted;
}

CCameraCoolDlg::CCameraCoolDlg(const CameraPanePointers& p) : CCameraBaseDlg(p), m_timer(this, 1)
{
    // The second numbers are LayoutAnchor values: 1 stretches, 2 moves right, 32 takes the left
    // half and 128 runs right from the centre.
    static const Pair layout[] = {{IDC_TEC_BOX, 1},          {IDC_FAN_BOX, 1},   {IDC_FAN, 1},
                                  {IDC_TEC_ON, 1},           {IDC_TEC_OFF, 1},   {IDC_TEC_TARGET, 128},
                                  {IDC_TEC_POWER, 128},      {IDC_TEC_APPLY, 2}, {IDC_TEC_TARGET_LABEL, 32},
                                  {IDC_TEC_POWER_LABEL, 32}, {IDC_FAN_HIGH, 2}};
    AddLayoutEntries(layout);
}

void CCameraCoolDlg::BuildControls()
{
    new wxStaticBox(this, IDC_TEC_BOX, "TEC", TemplatePoint(4, 2), TemplateSize(192, 84));
    new CVisualManagerRadioButton(this, IDC_TEC_ON, "On", TemplatePoint(12, 18), TemplateSize(80, 18), true);
    new CVisualManagerRadioButton(this, IDC_TEC_OFF, "Off", TemplatePoint(104, 18), TemplateSize(80, 18));
    new wxStaticText(this, IDC_TEC_TARGET_LABEL, "Target Temperature:", TemplatePoint(12, 42), TemplateSize(100, 18));
    // The boxes' right ends hold what this toolkit's fonts need: Apply's word, and the fan's
    // "High" right-aligned inside the Fan box, the slider ending before it.
    m_target = new CMFCEditWithReturn(this, IDC_TEC_TARGET, TemplatePoint(112, 38), TemplateSize(40, 22));
    m_target->m_notifyReturn = true;
    new wxButton(this, IDC_TEC_APPLY, "Apply", TemplatePoint(152, 38), TemplateSize(40, 22));
    new wxStaticText(this, IDC_TEC_POWER_LABEL, "Power:", TemplatePoint(12, 64), TemplateSize(100, 18));
    new wxStaticText(this, IDC_TEC_POWER, "%", TemplatePoint(112, 64), TemplateSize(80, 18));
    new wxStaticBox(this, IDC_FAN_BOX, "Fan", TemplatePoint(4, 90), TemplateSize(192, 56));
    new wxStaticText(this, wxID_ANY, "Off", TemplatePoint(12, 108), TemplateSize(24, 18));
    new wxStaticText(this, IDC_FAN_HIGH, "High", TemplatePoint(148, 108), TemplateSize(40, 18),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    // The range 0..1 is a placeholder; RefreshFromDevice sets the real one from the camera's
    // maximum speed.
    m_fan = TemplateSlider(this, IDC_FAN, 0, 0, 1, 36, 104, 110);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnTecSwitch(true); }, IDC_TEC_ON);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnTecSwitch(false); }, IDC_TEC_OFF);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyTargetTemperature(); }, IDC_TEC_APPLY);
    m_target->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnTargetEdited(); });
    // Return in the target field does the same as the Apply button, even while that button is
    // disabled.
    ui::BindMessage<EditReturned>(this, [this](const EditReturned& returned) {
        if (returned.id == IDC_TEC_TARGET) ApplyTargetTemperature();
    });
    m_fan->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnFanScroll(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
}

bool CCameraCoolDlg::Centigrade() const
{
    // Read from the profile at each call, so a changed unit needs no copy updated here. Without a
    // pane, or without a stored setting, the unit is Celsius.
    return !Pane() || Pane()->Profile().GetProfileInt(L"Settings", L"Centigrade", 1) != 0;
}

// Gives 0 without a native camera, so each flag test in this group then fails and the model record
// is not consulted.
ModelFlags CCameraCoolDlg::Flags() const { return NativeCamera() ? m_model->flags : 0; }

void CCameraCoolDlg::InitGroup(const char* key)
{
    CCameraBaseDlg::InitGroup(key);
    EnableDlgItem(this, IDC_TEC_APPLY, FALSE);
    // Keeps the label as it was before a unit went in. UpdateTemperatureUnit builds from this
    // copy, so repeated calls replace the unit instead of adding another.
    m_label = GetDlgItemText(this, IDC_TEC_TARGET_LABEL);
    UpdateTemperatureUnit();
    m_timer.Start(2000);
}

// Three cooler cases: a switchable one shows its real state and target; one with FLAG_TEC alone
// shows On with radios and target disabled; no cooler shows Off, also disabled.
void CCameraCoolDlg::RefreshFromDevice()
{
    int on = 0;
    std::uint16_t fan = 0;
    bool hasFan = false, switchable = false;
    IZarvix* cam = NativeCamera();
    const ModelFlags flags = Flags();
    if (cam) {
        if (flags & FLAG_FAN) {
            hasFan = true;
            cam->get_Fan(&fan);
        }
        if (flags & FLAG_TEC) {
            if (flags & FLAG_TEC_ONOFF) {
                switchable = true;
                cam->get_Tec(&on);
                ShowTargetTemperature();
            } else {
                on = 1;
            }
        }
    }
    EnableDlgItem(this, IDC_FAN, hasFan);
    if (hasFan && m_fan) {
        const int maximum = static_cast<int>(cam->get_FanMaxSpeed());
        // The range goes in before the value, because a slider holds its value within its current
        // range. A negative maximum is taken as 0.
        m_fan->SetRange(0, std::max(maximum, 0));
        m_fan->SetValue(fan);
    }
    if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TEC_ON))) b->SetValue(on != 0);
    if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TEC_OFF))) b->SetValue(on == 0);
    EnableDlgItem(this, IDC_TEC_ON, switchable);
    EnableDlgItem(this, IDC_TEC_OFF, switchable);
    if (!switchable) {
        if (m_target) m_target->ChangeValue("");
        EnableDlgItem(this, IDC_TEC_TARGET, FALSE);
    } else {
        EnableDlgItem(this, IDC_TEC_TARGET, on != 0);
    }
    // The field now shows the camera's target or nothing, so an edit not yet applied is dropped
    // together with its flag.
    EnableDlgItem(this, IDC_TEC_APPLY, FALSE);
    m_targetEdited = 0;
    ShowTecPower();
}

void CCameraCoolDlg::ShowTargetTemperature()
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    int value = 0;
    cam->get_TecTarget(&value);
    double degrees = value / 10.0;
    if (!Centigrade()) degrees = degrees * 1.8 + 32.0;
    // Showing a value is not an edit.
    if (m_target) m_target->ChangeValue(wxString::Format("%.1f", degrees));
}

void CCameraCoolDlg::UpdateTemperatureUnit()
{
    // Searches from the end, so the unit goes before the last colon: "Target Temperature:" becomes
    // "Target Temperature(unit):". A translation without this colon keeps its label unchanged.
    const int colon = m_label.Find(':', true);
    if (colon != wxNOT_FOUND) {
        const wxString unit =
            wxString::Format("(%s)", lingrel_string(Centigrade() ? "ids_ucelsius" : "ids_ufahrenheit"));
        wxString label = m_label;
        label.insert(static_cast<std::size_t>(colon), unit);
        SetDlgItemText(this, IDC_TEC_TARGET_LABEL, label);
    }
    ShowTargetTemperature();
}

void CCameraCoolDlg::ShowTecPower()
{
    IZarvix* cam = NativeCamera();
    const ModelFlags flags = Flags();
    if (!cam) {
        SetDlgItemText(this, IDC_TEC_POWER, "");
    } else if (flags & FLAG_TEC_ONOFF) {
        // Starts as on, so if the call leaves it untouched the level is still read rather than
        // shown as 0%.
        int on = 1;
        cam->get_Tec(&on);
        if (!on) {
            SetDlgItemText(this, IDC_TEC_POWER, "0%");
            return;
        }
        int maximum = 0, level = 0;
        cam->get_Option(33, &maximum);
        // A maximum of 0 or less cannot be divided by; the text shown before stays, as it does
        // when the level cannot be read.
        if (maximum <= 0) return;
        if (cam->get_Option(32, &level) < 0) return;
        level = std::min(level, maximum);
        // Level 30 of a maximum of 120 shows "25.0%".
        SetDlgItemText(this, IDC_TEC_POWER, wxString::Format("%.1f%%", std::min(100.0, level * 100.0 / maximum)));
    } else if (flags & FLAG_TEC) {
        // This cooler cannot be switched and no level is read for it, so the text is fixed.
        SetDlgItemText(this, IDC_TEC_POWER, "100%");
    } else {
        SetDlgItemText(this, IDC_TEC_POWER, "");
    }
}

// Skips the camera calls while the group is collapsed or the pane holds another window at the
// cooler's index. With no pane, or an index of -1, there is nothing to compare and the poll goes
// on.
void CCameraCoolDlg::OnTimer()
{
    if (Pane()) {
        const int index = Pane()->State().CoolIndex;
        if (index != -1 && (Pane()->GetGroupWindow(index) != this || Pane()->IsGroupCollapsed(index))) return;
    }
    if (NativeCamera() && (Flags() & FLAG_TEC_ONOFF)) ShowTecPower();
}

void CCameraCoolDlg::OnTecSwitch(bool onButton)
{
    IZarvix* cam = NativeCamera();
    if (!cam || !(Flags() & FLAG_TEC_ONOFF)) return;
    if (onButton) {
        cam->put_Tec(IsDlgButtonChecked(this, IDC_TEC_ON) ? 1 : 0);
        EnableDlgItem(this, IDC_TEC_TARGET, TRUE);
        // Switching off leaves m_targetEdited alone, so a target typed earlier can be applied once
        // the cooler is on again.
        EnableDlgItem(this, IDC_TEC_APPLY, m_targetEdited != 0);
    } else {
        cam->put_Tec(IsDlgButtonChecked(this, IDC_TEC_OFF) ? 0 : 1);
        EnableDlgItem(this, IDC_TEC_TARGET, FALSE);
        EnableDlgItem(this, IDC_TEC_APPLY, FALSE);
    }
    // Read back from the camera, so the slider follows if switching the cooler also changed the
    // fan.
    ShowFan();
    ShowTecPower();
}

void CCameraCoolDlg::ShowFan()
{
    IZarvix* cam = NativeCamera();
    if (!cam || !(Flags() & FLAG_FAN) || !m_fan) return;
    std::uint16_t fan = 0;
    cam->get_Fan(&fan);
    m_fan->SetValue(fan);
}

void CCameraCoolDlg::OnTargetEdited()
{
    m_targetEdited = 1;
    // With the cooler off the edit is only remembered; OnTecSwitch enables Apply later.
    if (IsDlgButtonChecked(this, IDC_TEC_ON)) EnableDlgItem(this, IDC_TEC_APPLY, TRUE);
}

// Serves both the Apply button and Return. Only an Accepted target reaches the camera; an empty
// field sends nothing and shows no message.
LRESULT CCameraCoolDlg::ApplyTargetTemperature()
{
    IZarvix* cam = NativeCamera();
    if (cam && (Flags() & (FLAG_TEC | FLAG_TEC_ONOFF))) {
        const bool celsius = Centigrade();
        int tenths = 0;
        switch (ParseCoolerTarget(GetDlgItemText(this, IDC_TEC_TARGET), celsius, &tenths)) {
        case CoolerTargetResult::Accepted:
            cam->put_TecTarget(tenths);
            break;
        case CoolerTargetResult::Invalid:
            m_target->SetFocus();
            ui::MessageBoxKey(this, "ids_inputv", MB_OK | MB_ICONWARNING);
            break;
        case CoolerTargetResult::OutOfRange: {
            m_target->SetFocus();
            wxString format = lingrel_string("ids_tecoutofrange");
            // The same limits as in ParseCoolerTarget, in the user's unit: -300 and 300 tenths are
            // -30 and 30 Celsius, or -22 and 86 Fahrenheit.
            const double low = celsius ? -30.0 : -22.0, high = celsius ? 30.0 : 86.0;
            ui::MessageBox(this, wxString::Format(format, low, high), wxString(), MB_OK | MB_ICONWARNING);
            break;
        }
        case CoolerTargetResult::Empty:
            break;
        }
    }
    // Done after refused input as well; the next edit enables Apply again through OnTargetEdited.
    EnableDlgItem(this, IDC_TEC_APPLY, FALSE);
    m_targetEdited = 0;
    return 0;
}

void CCameraCoolDlg::OnFanScroll()
{
    IZarvix* cam = NativeCamera();
    if (!cam || !m_fan) return;
    cam->put_Fan(static_cast<std::uint16_t>(m_fan->GetValue() & 0xFFFF));
    // The cooler's state is read back after the fan speed is written, so the radios and the target
    // field show what the camera now reports.
    if (Flags() & FLAG_TEC_ONOFF) {
        int on = 1;
        cam->get_Tec(&on);
        if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TEC_ON))) b->SetValue(on != 0);
        if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TEC_OFF))) b->SetValue(on == 0);
        EnableDlgItem(this, IDC_TEC_TARGET, on != 0);
    }
}
