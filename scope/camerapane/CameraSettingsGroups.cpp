/*
 * Builds the side bar groups for sampling, frame-rate level, network bit rate, black level,
 * sharpening and binning. In each, RefreshFromDevice reads the present value from the native
 * camera or the network parameters, enables the controls to suit and shows it, and the control's
 * handler sends the user's choice back. The groups keep no copy of the device value, so what they
 * show is as fresh as the last read, report or user action. Binning is the exception on the way
 * out: it goes through the active scope frame instead of straight to the camera.
 */
#include "camerapane/CameraSettingsGroups.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/AppHost.h"
#include "camerapane/CameraFormatGroups.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/Skin.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"
#include "zarvix_model_rules.h"

namespace {
constexpr unsigned OptionDepth = 6, OptionBlackLevel = 21, OptionBinning = 23, OptionSharpening = 30;
constexpr int SharpeningMaximum = 500;
// Radius 2 and threshold 0 go with every amount.
constexpr int SharpeningFixedBits = 0x20000;

void SetRange(wxWindow* group, int minimum, int maximum)
{
    // The larger of the two bounds is used so that a maximum below the minimum gives an empty
    // range, not a reversed one. A group without the slider is left alone.
    if (wxSlider* s = SliderOf(group, IDC_SET_SLIDER)) s->SetRange(minimum, std::max(minimum, maximum));
}

void SetSliderPos(wxWindow* group, int value)
{
    if (wxSlider* s = SliderOf(group, IDC_SET_SLIDER)) s->SetValue(value);
}

wxString Percent(int value) { return wxString::Format("%u%%", static_cast<unsigned>(value)); }

// The slider row of the option groups: the slider, the minimum at its left, the maximum at its
// right and the value above it.
void AddLevelRow(wxWindow* group, int minimumId, const char* minimum)
{
    new wxStaticText(group, IDC_LEVEL_VALUE, "0", TemplatePoint(70, 2), TemplateSize(60, 14),
                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    TemplateSlider(group, IDC_SET_SLIDER, 0, 0, 1, 4, 16, 192);
    // Sharpening passes a real id because its InitGroup rewrites this text; the black level passes
    // wxID_ANY because its "0" stays.
    new wxStaticText(group, minimumId, minimum, TemplatePoint(6, 2), TemplateSize(64, 14));
    new wxStaticText(group, IDC_LEVEL_MAX, "0", TemplatePoint(130, 2), TemplateSize(64, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
}

// Indexed by factor minus 1.
constexpr int FactorIds[4] = {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4};
} // namespace

// Null when no camera frame is active or the active one is of another class, so callers test the
// result.
CScopeFrame* ActiveScopeFrame() { return dynamic_cast<CScopeFrame*>(TheAppHost->ActiveCameraFrame()); }

wxString BitRateText(int value)
{
    // The text is the value divided by 1024 with one decimal: 2560 gives "2.5". Zero is written
    // plainly, not as "0.0".
    return value == 0 ? wxString("0") : wxString::Format("%.1f", static_cast<double>(value) / 1024.0);
}

int BlackLevelMaximum(ModelFlags flags, bool highBitDepth)
{
    // The model's own limit counts only at high bit depth; otherwise the level ends at 31 for
    // every model.
    return highBitDepth ? modelflags::BlackLevelLimit(flags) : 31;
}

// Builds the binning value from the clicked button and the state of the other row: the factor is
// in the low bits and 0x80 marks averaging. A number button takes its method from `average`, a
// method button takes its number from `factor`. Button 3 with averaging gives 0x83, Additive with
// factor 3 gives 3.
int BinningValue(int button, int factor, bool average)
{
    // A factor outside 2..4 counts as 1.
    const int checked = factor >= 2 && factor <= 4 ? factor : 1;
    switch (button) {
    case IDC_BIN_1:
        return 1;
    case IDC_BIN_ADDITIVE:
        return checked;
    case IDC_BIN_AVERAGE:
        // Factor 1 never carries the averaging bit, as a single pixel has nothing to average.
        return checked == 1 ? 1 : (0x80 | checked);
    default:
        for (int f = 2; f <= 4; ++f)
            if (FactorIds[f - 1] == button) return average ? (0x80 | f) : f;
        return 1;
    }
}

// ---- sampling ---------------------------------------------------------------------------------------

void CCameraSampleDlg::BuildControls()
{
    AddRadioColumn(this, {{IDC_SAMPLE_BIN, "Bin"}}, 8, 4, 0);
    new CVisualManagerRadioButton(this, IDC_SAMPLE_SKIP, "Skip", TemplatePoint(104, 4), TemplateSize(90, 18));
    for (int skip : {0, 1})
        Bind(
            wxEVT_RADIOBUTTON, [this, skip](wxCommandEvent&) { OnSampling(skip); },
            skip ? IDC_SAMPLE_SKIP : IDC_SAMPLE_BIN);
}

bool CCameraSampleDlg::NetworkSampling() const
{
    return *m_sessionKind == SessionKindNetwork && *m_camera && NetParamAvailable(QUENNET_PARA_SAMPLING);
}

void CCameraSampleDlg::RefreshFromDevice()
{
    int value = 0;
    bool read = false;
    // A native camera takes precedence; the network parameter is asked only when there is none.
    if (IZarvix* cam = NativeCamera())
        read = cam->get_Mode(&value) >= 0;
    else if (NetworkSampling())
        read = NetGet(QUENNET_PARA_SAMPLING, &value);
    EnableIds(this, {IDC_SAMPLE_BIN, IDC_SAMPLE_SKIP}, read);
    // The native mode uses the same coding as the network parameter, 0 for Bin and anything else
    // for Skip, so both sources end in one display routine.
    if (read) OnNetworkParamChanged(QUENNET_PARA_SAMPLING, value);
}

void CCameraSampleDlg::OnNetworkParamChanged(int, int value)
{
    // The parameter id is ignored: whatever value arrives is taken as the sampling mode.
    CheckRadioIds(this, {IDC_SAMPLE_BIN, IDC_SAMPLE_SKIP}, value == 0 ? IDC_SAMPLE_BIN : IDC_SAMPLE_SKIP);
}

void CCameraSampleDlg::OnSampling(int skip)
{
    if (IZarvix* cam = NativeCamera())
        cam->put_Mode(skip);
    else if (NetworkSampling())
        NetPut(QUENNET_PARA_SAMPLING, skip);
}

// ---- frame-rate level -------------------------------------------------------------------------------

CCameraSpeedDlg::CCameraSpeedDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {
        {IDC_SET_SLIDER, LAYOUT_STRETCH}, {IDC_SPEED_HIGH, LAYOUT_MOVE_RIGHT}, {IDC_SPEED_HINT, LAYOUT_STRETCH}};
    AddLayoutEntries(layout);
}

void CCameraSpeedDlg::BuildControls()
{
    TemplateSlider(this, IDC_SET_SLIDER, 0, 0, 1, 4, 2, 192);
    new wxStaticText(this, wxID_ANY, "Low", TemplatePoint(6, 30), TemplateSize(60, 14));
    new wxStaticText(this, IDC_SPEED_HIGH, "High", TemplatePoint(134, 30), TemplateSize(60, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    new wxStaticText(this, IDC_SPEED_HINT,
                     "Move the slider to the right to ensure that the camera plays live video at the fastest frame "
                     "rate that the computer USB hub supports. If live video fails to display, move the slider to "
                     "the left to decrease the frame rate.",
                     TemplatePoint(6, 46), TemplateSize(188, 100), wxST_NO_AUTORESIZE);
    Bind(
        wxEVT_SLIDER, [this](wxCommandEvent&) { OnHScroll(0); }, IDC_SET_SLIDER);
}

void CCameraSpeedDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    EnableDlgItem(this, IDC_SET_SLIDER, cam != nullptr);
    if (!cam) return;
    // The range is set before ApplyDefaults places the thumb, because a position set under the old
    // range could be clipped.
    SetRange(this, 0, std::max(0, static_cast<int>(cam->get_MaxSpeed())));
    ApplyDefaults(false);
}

// Only shows the speed the camera reports and writes nothing to it; the factory flag makes no
// difference. When the read fails the thumb stays where it is.
void CCameraSpeedDlg::ApplyDefaults(bool)
{
    std::uint16_t speed = 0;
    if (IZarvix* cam = NativeCamera(); cam && cam->get_Speed(&speed) >= 0) SetSliderPos(this, speed);
}

void CCameraSpeedDlg::OnHScroll(int)
{
    if (IZarvix* cam = NativeCamera())
        cam->put_Speed(static_cast<std::uint16_t>(SliderPosition(this, IDC_SET_SLIDER) & 0xFF));
}

// ---- network bit rate -------------------------------------------------------------------------------

CCameraBpsDlg::CCameraBpsDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{IDC_SET_SLIDER, LAYOUT_STRETCH},
                                  {IDC_BPS_MAX, LAYOUT_MOVE_RIGHT},
                                  {IDC_BPS_VALUE, LAYOUT_CENTRE},
                                  {IDC_BPS_DEFAULTS, LAYOUT_CENTRE}};
    AddLayoutEntries(layout);
}

void CCameraBpsDlg::BuildControls()
{
    new wxStaticText(this, IDC_BPS_MIN, "0", TemplatePoint(6, 2), TemplateSize(60, 14));
    new wxStaticText(this, IDC_BPS_VALUE, "0", TemplatePoint(70, 2), TemplateSize(60, 14),
                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    new wxStaticText(this, IDC_BPS_MAX, "0", TemplatePoint(134, 2), TemplateSize(60, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    TemplateSlider(this, IDC_SET_SLIDER, 0, 0, 1, 4, 16, 192);
    new wxButton(this, IDC_BPS_DEFAULTS, "Defaults", TemplatePoint(68, 44), TemplateSize(64, 22));
    // Both handlers are needed: OnHScroll sets m_dragging and OnReleased clears it. Without the
    // second, ShowNetworkBitRate would ignore reports for good after the first drag.
    BindSliderIds(this, {IDC_SET_SLIDER}, &CCameraBpsDlg::OnHScroll, &CCameraBpsDlg::OnReleased);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_BPS_DEFAULTS);
}

bool CCameraBpsDlg::Usable() const
{
    // The other methods dereference the result of NetParam without a null test and rely on this
    // check having passed, so it must come first in each of them.
    return *m_camera && *m_sessionKind == SessionKindNetwork && NetParamAvailable(QUENNET_PARA_BITRATE);
}

void CCameraBpsDlg::Show(int value)
{
    SetSliderPos(this, value);
    SetDlgItemText(this, IDC_BPS_VALUE, BitRateText(value));
}

void CCameraBpsDlg::RefreshFromDevice()
{
    const bool usable = Usable();
    EnableIds(this, {IDC_SET_SLIDER, IDC_BPS_DEFAULTS}, usable);
    if (!usable) {
        for (int id : {IDC_BPS_MAX, IDC_BPS_MIN, IDC_BPS_VALUE}) SetDlgItemText(this, id, "0");
        return;
    }
    const NetParamEntry* e = NetParam(QUENNET_PARA_BITRATE);
    SetDlgItemText(this, IDC_BPS_MAX, BitRateText(e->maximum));
    SetDlgItemText(this, IDC_BPS_MIN, BitRateText(e->minimum));
    // The slider works in the parameter's raw units; only the texts are divided by 1024.
    SetRange(this, e->minimum, e->maximum);
    int value = 0;
    if (NetGet(QUENNET_PARA_BITRATE, &value)) Show(value);
}

void CCameraBpsDlg::OnHScroll(int)
{
    if (!Usable()) return;
    m_dragging = true;
    const int position = SliderPosition(this, IDC_SET_SLIDER);
    SetDlgItemText(this, IDC_BPS_VALUE, BitRateText(position));
    // Sent on every movement, not just at the end of a drag.
    NetPut(QUENNET_PARA_BITRATE, position);
}

void CCameraBpsDlg::OnReleased(int)
{
    // Cleared before the early return, so that a network parameter lost in the middle of a drag
    // does not leave the flag set.
    m_dragging = false;
    if (!Usable()) return;
    int value = NetParam(QUENNET_PARA_BITRATE)->defaultValue;
    // Replaces the slider's position with the rate the device reports, which may differ from the
    // one asked for. The flag is tested after NetGet so that a drag begun meanwhile is not
    // disturbed.
    if (NetGet(QUENNET_PARA_BITRATE, &value) && !m_dragging) Show(value);
}

void CCameraBpsDlg::OnDefaults()
{
    if (!Usable()) return;
    const int value = NetParam(QUENNET_PARA_BITRATE)->defaultValue;
    Show(value);
    NetPut(QUENNET_PARA_BITRATE, value);
}

void CCameraBpsDlg::ShowNetworkBitRate(int value)
{
    // A report that arrives during a drag is dropped, otherwise the thumb would jump away from the
    // mouse.
    if (!m_dragging) Show(value);
}

// ---- black level ------------------------------------------------------------------------------------

CCameraBlackLevelDlg::CCameraBlackLevelDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {
        {IDC_SET_SLIDER, LAYOUT_STRETCH}, {IDC_LEVEL_MAX, LAYOUT_MOVE_RIGHT}, {IDC_LEVEL_VALUE, LAYOUT_CENTRE}};
    AddLayoutEntries(layout);
}

void CCameraBlackLevelDlg::BuildControls()
{
    AddLevelRow(this, wxID_ANY, "0");
    Bind(
        wxEVT_SLIDER, [this](wxCommandEvent&) { OnHScroll(0); }, IDC_SET_SLIDER);
    RefreshOnDlgUpdate();
}

int CCameraBlackLevelDlg::Maximum() const
{
    IZarvix* cam = NativeCamera();
    int high = 0;
    // The depth is asked only of models that have a high one; for the rest `high` stays 0 and the
    // maximum is 31.
    if (cam && modelflags::HasHighBitDepth(m_model->flags)) cam->get_Option(OptionDepth, &high);
    return BlackLevelMaximum(m_model->flags, high != 0);
}

void CCameraBlackLevelDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    int value = 0;
    // A camera that cannot report the level gets a disabled slider, and the old numbers stay in
    // place.
    if (!cam || cam->get_Option(OptionBlackLevel, &value) < 0) {
        EnableDlgItem(this, IDC_SET_SLIDER, FALSE);
        return;
    }
    const int maximum = Maximum();
    EnableDlgItem(this, IDC_SET_SLIDER, TRUE);
    SetRange(this, 0, maximum);
    SetDlgItemInt(this, IDC_LEVEL_MAX, static_cast<UINT>(maximum), TRUE);
    // The level shown is clamped to the range: a reading of 200 with a maximum of 31 appears as
    // 31. The camera itself is not written here.
    ShowSliderValue(this, IDC_SET_SLIDER, IDC_LEVEL_VALUE, std::clamp(value, 0, maximum));
}

void CCameraBlackLevelDlg::OnHScroll(int)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    // Every model whose level can be read takes the value: an enabled slider that changed
    // nothing would show a level the camera does not use.
    const int value = std::min(SliderPosition(this, IDC_SET_SLIDER), Maximum());
    cam->put_Option(OptionBlackLevel, value);
    SetDlgItemInt(this, IDC_LEVEL_VALUE, static_cast<UINT>(value), TRUE);
}

// ---- sharpening -------------------------------------------------------------------------------------

CCameraUsmDlg::CCameraUsmDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {
        {IDC_SET_SLIDER, LAYOUT_STRETCH}, {IDC_LEVEL_MAX, LAYOUT_MOVE_RIGHT}, {IDC_LEVEL_VALUE, LAYOUT_CENTRE}};
    AddLayoutEntries(layout);
}

void CCameraUsmDlg::BuildControls()
{
    AddLevelRow(this, IDC_LEVEL_MIN, "0%");
    Bind(
        wxEVT_SLIDER, [this](wxCommandEvent&) { OnHScroll(0); }, IDC_SET_SLIDER);
}

void CCameraUsmDlg::InitGroup(const char* key)
{
    // The sharpening range is the same for every camera, so it is set once here and
    // RefreshFromDevice only moves the thumb.
    SetRange(this, 0, SharpeningMaximum);
    SetDlgItemText(this, IDC_LEVEL_MAX, Percent(SharpeningMaximum));
    SetDlgItemText(this, IDC_LEVEL_MIN, wxString::Format("%u%% (%s)", 0u, wxString(lingrel_string("ids_dis"))));
    CCameraBaseDlg::InitGroup(key);
}

void CCameraUsmDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    int value = 0;
    if (cam && cam->get_Option(OptionSharpening, &value) >= 0) {
        // The amount is in the low 16 bits and the fixed bits above it are dropped: 0x200C8 shows
        // as 200%.
        const int amount = value & 0xFFFF;
        EnableDlgItem(this, IDC_SET_SLIDER, TRUE);
        SetSliderPos(this, amount);
        SetDlgItemText(this, IDC_LEVEL_VALUE, Percent(amount));
        return;
    }
    // With a session or camera that has no sharpening the row goes back to 0%; with neither, the
    // last amount stays visible on the disabled slider.
    if (*m_session || *m_camera) {
        SetSliderPos(this, 0);
        SetDlgItemText(this, IDC_LEVEL_VALUE, "0%");
    }
    EnableDlgItem(this, IDC_SET_SLIDER, FALSE);
}

void CCameraUsmDlg::OnHScroll(int)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    const int position = SliderPosition(this, IDC_SET_SLIDER);
    // The two parts cannot overlap, since the position ends at 500 and the fixed bits begin above
    // bit 15: 200 is sent as 0x200C8.
    cam->put_Option(OptionSharpening, position | SharpeningFixedBits);
    SetDlgItemText(this, IDC_LEVEL_VALUE, Percent(position));
}

// ---- binning ----------------------------------------------------------------------------------------

void CCameraBinningDlg::BuildControls()
{
    new wxStaticBox(this, IDC_BIN_METHOD_BOX, "Method", TemplatePoint(4, 2), TemplateSize(192, 40));
    AddRadioColumn(this, {{IDC_BIN_ADDITIVE, "Additive"}}, 10, 18, 0);
    new CVisualManagerRadioButton(this, IDC_BIN_AVERAGE, "Average", TemplatePoint(104, 18), TemplateSize(88, 18));
    new wxStaticBox(this, IDC_BIN_NUMBER_BOX, "Number", TemplatePoint(4, 44), TemplateSize(192, 40));
    for (int i = 0; i < 4; ++i)
        new CVisualManagerRadioButton(this, FactorIds[i], wxString::Format("%d", i + 1), TemplatePoint(10 + 46 * i, 60),
                                      TemplateSize(40, 18), i == 0);
    // All six buttons share one handler because number and method make up a single binning value.
    for (int id : {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4, IDC_BIN_ADDITIVE, IDC_BIN_AVERAGE})
        Bind(
            wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnButton(id); }, id);
}

void CCameraBinningDlg::Show(int value)
{
    const int factor = value & 0xF;
    // The low four bits select the number and 0x80 the method, so 0x82 checks 2 and Average. A
    // factor outside 1..4 passes 0, which is none of the four ids.
    CheckRadioIds(this, {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4},
                  factor >= 1 && factor <= 4 ? FactorIds[factor - 1] : 0);
    CheckRadioIds(this, {IDC_BIN_ADDITIVE, IDC_BIN_AVERAGE}, (value & 0x80) ? IDC_BIN_AVERAGE : IDC_BIN_ADDITIVE);
}

int CCameraBinningDlg::CheckedFactor() const
{
    // Button 1 is not asked: 1 is the answer both when it is checked and when no number is. The
    // const_cast is there because IsDlgButtonChecked takes a non-const window.
    for (int f = 2; f <= 4; ++f)
        if (IsDlgButtonChecked(const_cast<CCameraBinningDlg*>(this), FactorIds[f - 1])) return f;
    return 1;
}

void CCameraBinningDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    if (!cam) {
        EnableIds(this, {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4, IDC_BIN_ADDITIVE, IDC_BIN_AVERAGE}, false);
        return;
    }
    int value = 1;
    // On a failed read the buttons keep their checks and their enabled state.
    if (cam->get_Option(OptionBinning, &value) < 0) return;
    Show(value);
    EnableIds(this, {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4, IDC_BIN_ADDITIVE, IDC_BIN_AVERAGE}, true);
}

void CCameraBinningDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (!NativeCamera() || !(bits & 0xE97)) return;
    // Only the number buttons follow the trigger and camera state; Additive and Average stay as
    // RefreshFromDevice left them.
    EnableIds(this, {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4}, ::TriggerState == 0 && !(*m_cameraState & 0xE15));
}

void CCameraBinningDlg::OnButton(int button)
{
    if (!NativeCamera()) return;
    // The clicked id decides its own row, and the two checks supply the other row: with 2 checked,
    // a click on Average gives 0x82.
    const int value = BinningValue(button, CheckedFactor(), IsDlgButtonChecked(this, IDC_BIN_AVERAGE) != 0);
    if (CScopeFrame* frame = ActiveScopeFrame()) frame->SetBinning(value, false);
}

void CCameraBinningDlg::ApplyDefaults(bool)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    int value = 1;
    cam->get_Option(OptionBinning, &value);
    Show(value);
    // Hands the frame the value just read from the camera, with true where a click in OnButton
    // passes false.
    if (CScopeFrame* frame = ActiveScopeFrame()) frame->SetBinning(value, true);
}
