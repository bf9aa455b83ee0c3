/*
 * Runs the pane groups for light source, for hue to gamma, and for black balance. In each group
 * BuildControls creates the controls and binds their events, RefreshFromDevice sets enables and
 * values from the open device, and the handlers write the user's changes back. The groups reach
 * the device through the pointers given to their constructors, and test the camera or session kind
 * before writing to it. The hue-to-gamma group also serves network cameras, where a drag flag per
 * value keeps reported changes from moving a slider the user holds. An automatic black balance
 * ends in a library callback that posts a message, and the group then reads the result.
 */
#include "camerapane/CameraValueGroups.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "camerapane/CameraGlobals.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

namespace {
constexpr const char* LightSourceText =
    "The anti-flicker function can remove side-effects that caused by the power-frequency of illumination used "
    "during imaging, including the flicker-bar exhibited by rolling shutter sensor, and blinking issue for global "
    "shutter sensor. Exposure time will be limited only to multiples of 10ms for 50HZ, and multiples of (1000/120) "
    "ms for 60HZ.";
} // namespace

CCameraLsNtvDlg::CCameraLsNtvDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{IDC_LS_TEXT, LAYOUT_STRETCH}};
    AddLayoutEntries(layout);
}

// The text control starts empty here; InitGroup fills and wraps it.
void CCameraLsNtvDlg::BuildControls()
{
    new CVisualManagerRadioButton(this, IDC_LS_50HZ, "AC (50 Hz)", TemplatePoint(8, 4), TemplateSize(90, 18), true);
    new CVisualManagerRadioButton(this, IDC_LS_60HZ, "AC (60 Hz)", TemplatePoint(104, 4), TemplateSize(90, 18));
    new CVisualManagerRadioButton(this, IDC_LS_DC, "DC", TemplatePoint(8, 24), TemplateSize(90, 18));
    new wxStaticText(this, IDC_LS_TEXT, "", TemplatePoint(8, 46), TemplateSize(186, 62));
    const struct {
        int id, mode;
    } buttons[] = {{IDC_LS_50HZ, 1}, {IDC_LS_60HZ, 0}, {IDC_LS_DC, 2}};
    // The mode is captured by value because the buttons array is gone once this method returns.
    for (const auto& b : buttons)
        Bind(
            wxEVT_RADIOBUTTON, [this, mode = b.mode](wxCommandEvent&) { OnPowerLine(mode); }, b.id);
    ui::BindMessage<CameraDlgUpdate>(this, [this](const CameraDlgUpdate&) { return OnCameraDlgUpdate(); });
}

void CCameraLsNtvDlg::InitGroup(const char* key)
{
    SetDlgItemText(this, IDC_LS_TEXT, LightSourceText);
    // Wrap breaks the label the control holds at that moment, so it has to follow the text
    // assignment. The width is the 186 template units the control was created with, converted to
    // pixels.
    if (auto* text = dynamic_cast<wxStaticText*>(FindWindow(IDC_LS_TEXT))) text->Wrap(TemplateSize(186, 0).x);
    CCameraBaseDlg::InitGroup(key);
}

int CCameraLsNtvDlg::ButtonOfMode(int mode)
{
    switch (mode) {
    case 1:
        return IDC_LS_50HZ;
    case 0:
        return IDC_LS_60HZ;
    case 2:
        return IDC_LS_DC;
    default:
        return 0;
    }
}

// Shows the camera's mode and decides whether it can be changed. Without a camera, or when get_HZ
// returns anything but S_OK, the three buttons are disabled and their checks are left as they
// were.
void CCameraLsNtvDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    int mode = 0;
    if (cam && cam->get_HZ(&mode) == S_OK) {
        int automatic = 0;
        cam->get_AutoExpoEnable(&automatic);
        // A mode outside the three leaves every button unchecked (GTK keeps one checked, so
        // each is set by hand).
        for (int id : {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC})
            if (auto* b = dynamic_cast<CVisualManagerRadioButton*>(FindWindow(id)))
                b->SetValue(id == ButtonOfMode(mode));
        // Exposure time and light source depend on each other, so automatic exposure locks the
        // buttons unless HzOnAutoExpo is set. With automatic = 1 and HzOnAutoExpo false, enable is
        // false.
        const BOOL enable = !automatic || HzOnAutoExpo;
        for (int id : {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC}) EnableDlgItem(this, id, enable);
        return;
    }
    for (int id : {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC}) EnableDlgItem(this, id, FALSE);
}

// Writes the mode, then tells the exposure group to refresh, since the light source limits the
// exposure times. The post is skipped while SetExposureWindow has not supplied a window.
void CCameraLsNtvDlg::OnPowerLine(int mode)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    cam->put_HZ(mode);
    if (m_exposure) ui::Post(m_exposure, CameraDlgRefresh{true});
}

// Follows changes of automatic exposure without touching the checked button. With HzOnAutoExpo set
// there is nothing to follow, because RefreshFromDevice then enables the buttons regardless of
// exposure. The mode is read just to learn whether the camera supports the setting.
LRESULT CCameraLsNtvDlg::OnCameraDlgUpdate()
{
    IZarvix* cam = NativeCamera();
    int mode = 0, automatic = 0;
    if (!cam || HzOnAutoExpo || cam->get_HZ(&mode) != S_OK) return 0;
    cam->get_AutoExpoEnable(&automatic);
    for (int id : {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC}) EnableDlgItem(this, id, !automatic);
    return 0;
}

// The order is a contract: the labels and label ids in AddValueRows, the getters in ApplyDefaults,
// the switch in OnHScroll and m_dragged use the same index. The ranges and neutral values apply to
// cameras of the library; a network camera brings its own. The last column marks values that need
// a colour image.
const CCameraHSBNtvDlg::Value CCameraHSBNtvDlg::Values[5] = {
    {IDC_HUE, IDC_HUE_TEXT, -180, 180, 0, QUENNET_PARA_HUE, true},
    {IDC_SATURATION, IDC_SATURATION_TEXT, 0, 255, 128, QUENNET_PARA_SATURATION, true},
    {IDC_BRIGHTNESS, IDC_BRIGHTNESS_TEXT, -64, 64, 0, QUENNET_PARA_BRIGHTNESS, true},
    {IDC_CONTRAST, IDC_CONTRAST_TEXT, -100, 100, 0, QUENNET_PARA_CONTRAST, false},
    {IDC_GAMMA, IDC_GAMMA_TEXT, 20, 180, 100, QUENNET_PARA_GAMMA, false},
};

CCameraHSBNtvDlg::CCameraHSBNtvDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{1391, 2}, {1211, 2}, {1393, 2}, {1388, 1}, {1227, 1}, {1389, 1},
                                  {1024, 4}, {1208, 2}, {1203, 2}, {1223, 1}, {1217, 1}};
    AddLayoutEntries(layout);
}

// Static and driven by callbacks, so another window can show a subset of the values. The callbacks
// are copied into the event handlers and may outlive the caller's objects; whatever they capture
// must live as long as the group.
void CCameraHSBNtvDlg::AddValueRows(wxWindow* group, std::initializer_list<int> values,
                                    const std::function<void(int)>& moved, const std::function<void(int)>& released)
{
    static const char* const labels[] = {"Hue:", "Saturation:", "Brightness:", "Contrast:", "Gamma:"};
    static const int labelIds[] = {1390, 1109, 1392, 1198, 1193};
    int row = 0;
    for (int i : values) {
        const Value& v = Values[i];
        // Rows follow the position in the list, not the value's index, so a subset leaves no gaps.
        // Five rows start at 4, 54, 104, 154 and 204, and Defaults lands at 4 + 5 * 50 = 254.
        const int y = 4 + row++ * 50;
        new wxStaticText(group, labelIds[i], labels[i], TemplatePoint(6, y), TemplateSize(100, 14));
        new wxStaticText(group, v.text, "", TemplatePoint(150, y), TemplateSize(44, 14),
                         wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        TemplateSlider(group, v.slider, v.neutral, v.min, v.max, 4, y + 14, 192);
        group->Bind(
            wxEVT_SLIDER, [moved, i](wxCommandEvent&) { moved(i); }, v.slider);
        // An empty released callback means that the end of a drag is not watched.
        if (released)
            group->Bind(
                wxEVT_SCROLL_THUMBRELEASE,
                [released, i](wxScrollEvent& e) {
                    // Lets the slider's own handling of the release continue after this handler.
                    e.Skip();
                    released(i);
                },
                v.slider);
    }
    new wxButton(group, IDC_HSB_DEFAULTS, "Defaults", TemplatePoint(68, 4 + row * 50), TemplateSize(64, 22));
}

void CCameraHSBNtvDlg::BuildControls()
{
    AddValueRows(
        this, {0, 1, 2, 3, 4}, [this](int i) { OnHScroll(i); }, [this](int i) { OnReleased(i); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, IDC_HSB_DEFAULTS);
}

wxSlider* CCameraHSBNtvDlg::Slider(const Value& v) const { return dynamic_cast<wxSlider*>(FindWindow(v.slider)); }

// Moves the slider and its text together without writing to the device. Gamma is held in
// hundredths, so position 180 reads "1.80"; the other values are shown as integers.
void CCameraHSBNtvDlg::Show(const Value& v, int position)
{
    if (wxSlider* s = Slider(v)) s->SetValue(position);
    SetDlgItemText(this, v.text,
                   v.slider == IDC_GAMMA ? wxString::Format("%.2f", position / 100.0)
                                         : wxString::Format("%d", position));
}

// Sets ranges and enables first and reads the values last, because a slider cannot show a position
// outside its current range.
void CCameraHSBNtvDlg::RefreshFromDevice()
{
    const bool device = *m_camera != nullptr;
    const int kind = *m_sessionKind;
    bool anyParam = false;
    for (const Value& v : Values) {
        // Hue, saturation and brightness stay disabled while the image is monochrome; contrast and
        // gamma need just a device.
        bool enable = device && (!v.colour || Colour());
        if (kind == SessionKindNetwork) {
            const bool handled = NetParamAvailable(v.param);
            anyParam |= handled;
            enable = enable && handled;
            if (handled)
                if (wxSlider* s = Slider(v)) s->SetRange(NetParam(v.param)->minimum, NetParam(v.param)->maximum);
        } else if (wxSlider* s = Slider(v)) {
            // Restores the library range, which an earlier network session may have replaced with
            // its own.
            s->SetRange(v.min, v.max);
        }
        EnableDlgItem(this, v.slider, enable);
    }
    // A network camera gets Defaults as soon as one of the five parameters is available;
    // OnDefaults skips writing the others.
    EnableDlgItem(this, IDC_HSB_DEFAULTS,
                  device && (kind == SessionKindCamera || (kind == SessionKindNetwork && anyParam)));
    if (device) ApplyDefaults(false);
}

// Reads the current values from the device and shows them; nothing is written, and the argument is
// ignored. Each value starts at its neutral position, which is what appears if the read leaves it
// untouched.
void CCameraHSBNtvDlg::ApplyDefaults(bool)
{
    IZarvix* cam = NativeCamera();
    using Getter = HRESULT (IZarvix::*)(int*);
    static const Getter getters[] = {&IZarvix::get_Hue, &IZarvix::get_Saturation, &IZarvix::get_Brightness,
                                     &IZarvix::get_Contrast, &IZarvix::get_Gamma};
    for (int i = 0; i < 5; ++i) {
        const Value& v = Values[i];
        int value = v.neutral;
        // A colour value is not read in monochrome mode. It shows the network camera's declared
        // default if there is one, and otherwise the neutral value.
        if (v.colour && !Colour()) {
            if (*m_sessionKind == SessionKindNetwork && NetParam(v.param)) value = NetParam(v.param)->defaultValue;
        } else if (cam) {
            (cam->*getters[i])(&value);
        } else {
            NetGet(v.param, &value);
        }
        Show(v, value);
    }
}

// With no device open this resets just the display. Otherwise it writes the defaults and then
// shows what it wrote, without reading back.
void CCameraHSBNtvDlg::OnDefaults()
{
    IZarvix* cam = NativeCamera();
    if (!*m_camera) {
        for (const Value& v : Values) Show(v, v.neutral);
        return;
    }
    if (cam) {
        // A monochrome image gets contrast and gamma alone, the same rule as in OnHScroll. The
        // constants repeat the neutral column of Values and must change together with it, since
        // the sliders are then set from that column.
        if (Colour()) {
            cam->put_Hue(0);
            cam->put_Saturation(128);
            cam->put_Brightness(0);
        }
        cam->put_Contrast(0);
        cam->put_Gamma(100);
        for (const Value& v : Values) Show(v, v.neutral);
    } else if (*m_sessionKind == SessionKindNetwork) {
        for (const Value& v : Values) {
            const NetParamEntry* e = NetParam(v.param);
            // std::clamp requires its lower bound not to exceed the upper one, so the maximum is
            // raised to the minimum if needed. With minimum 0, maximum 0 and default 50 the result
            // is 0.
            const int def = std::clamp(e->defaultValue, e->minimum, std::max(e->minimum, e->maximum));
            if (NetParamAvailable(v.param)) NetPut(v.param, def);
            Show(v, def);
        }
    }
}

// The text follows the slider even without a device. With a library camera the value is written at
// once, except for a colour value on a monochrome image.
void CCameraHSBNtvDlg::OnHScroll(int index)
{
    const Value& v = Values[index];
    wxSlider* s = Slider(v);
    if (!s) return;
    const int position = s->GetValue();
    Show(v, position);
    if (IZarvix* cam = NativeCamera()) {
        if (v.colour && !Colour()) return;
        switch (index) {
        case 0:
            cam->put_Hue(position);
            break;
        case 1:
            cam->put_Saturation(position);
            break;
        case 2:
            cam->put_Brightness(position);
            break;
        case 3:
            cam->put_Contrast(position);
            break;
        case 4:
            cam->put_Gamma(position);
            break;
        default:
            break;
        }
    } else if (*m_sessionKind == SessionKindNetwork && NetParamAvailable(v.param)) {
        // Set before the write, so that a change reported during the drag does not pull the slider
        // away; OnReleased clears it.
        m_dragged[index] = true;
        NetPut(v.param, position);
    }
}

// Ends the drag and replaces the slider's position with the value the network camera now holds,
// which may differ from the one requested. If the read fails, the dragged position stays.
void CCameraHSBNtvDlg::OnReleased(int index)
{
    const Value& v = Values[index];
    m_dragged[index] = false;
    if (*m_sessionKind != SessionKindNetwork || !NetParamAvailable(v.param)) return;
    int value = NetParam(v.param)->defaultValue;
    if (NetGet(v.param, &value) && !m_dragged[index]) Show(v, value);
}

void CCameraHSBNtvDlg::OnNetworkParamChanged(int id, int value)
{
    for (int i = 0; i < 5; ++i)
        if (Values[i].param == id && !m_dragged[i]) Show(Values[i], value);
}

// The monochrome layout holds the same buttons but just the green row's ids, because the single
// "Value:" row reuses the green slider and text.
CCameraAbbBaseDlg::CCameraAbbBaseDlg(const CameraPanePointers& p, bool colour) : CCameraBaseDlg(p), m_colour(colour)
{
    static const Pair rgb[] = {{1566, 32}, {1568, 64}, {1451, 1}, {1452, 1},
                               {1453, 1},  {1454, 2},  {1455, 2}, {1456, 2}};
    static const Pair mono[] = {{1566, 32}, {1568, 64}, {1452, 1}, {1455, 2}};
    if (colour)
        AddLayoutEntries(rgb);
    else
        AddLayoutEntries(mono);
}

void CCameraAbbBaseDlg::BuildControls()
{
    struct Row {
        int slider, text;
        const char* label;
    };
    static const Row rgb[] = {{IDC_ABB_RED, IDC_ABB_RED_TEXT, "Red:"},
                              {IDC_ABB_GREEN, IDC_ABB_GREEN_TEXT, "Green:"},
                              {IDC_ABB_BLUE, IDC_ABB_BLUE_TEXT, "Blue:"}};
    static const Row mono[] = {{IDC_ABB_GREEN, IDC_ABB_GREEN_TEXT, "Value:"}};
    const Row* rows = m_colour ? rgb : mono;
    const int count = m_colour ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        AddColourRow(this, rows[i].slider, rows[i].text, rows[i].label, 4 + 36 * i, 0, 255);
        Bind(
            wxEVT_SLIDER, [this, id = rows[i].slider](wxCommandEvent&) { OnHScroll(id); }, rows[i].slider);
    }
    // The buttons sit below the last row: y is 4 + 36 * 3 + 2 = 114 with three colours and 42 with
    // one, which is why TemplateExtent differs between the two.
    const int y = 4 + 36 * count + 2;
    new wxButton(this, IDC_ABB_ONEPUSH, "Black Balance", TemplatePoint(6, y), TemplateSize(92, 22));
    new wxButton(this, IDC_ABB_DEFAULTS, "Defaults", TemplatePoint(102, y), TemplateSize(92, 22));
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The call only starts the balance. The window goes along as the callback's context,
            // and the sliders change when BlackBalanceDone arrives.
            if (IZarvix* cam = NativeCamera()) cam->AbbOnePush(&BlackBalanceCallback, GetSafeHwnd());
        },
        IDC_ABB_ONEPUSH);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (IZarvix* cam = NativeCamera()) {
                std::uint16_t zero[3] = {0, 0, 0};
                cam->put_BlackBalance(zero);
                Show(zero);
            }
        },
        IDC_ABB_DEFAULTS);
    ui::BindMessage<BlackBalanceDone>(this, [this](const BlackBalanceDone&) {
        // The camera may have been closed between the post and its delivery, so it is looked up
        // again here.
        if (IZarvix* cam = NativeCamera()) {
            std::uint16_t v[3] = {0, 0, 0};
            cam->get_BlackBalance(v);
            Show(v);
        }
    });
    ui::BindMessage<CameraDlgUpdate>(this, [this](const CameraDlgUpdate&) {
        // The colour and monochrome groups both get this message; just the one that matches the
        // current image mode reads the camera.
        if (m_colour == (*m_colorMode != 0)) RefreshFromDevice();
    });
}

// Ignores the levels it is given and touches no control; the message handler reads them from the
// camera instead.
void CCameraAbbBaseDlg::BlackBalanceCallback(const std::uint16_t*, void* groupWindow)
{
    ui::Post(static_cast<wxWindow*>(groupWindow), BlackBalanceDone{});
}

// The limit is 2^depth - 1, for example 1023 for 10 bits. It stays 255 without a camera, when the
// bit depth cannot be read or is 0, and for depths not listed.
int CCameraAbbBaseDlg::SliderMaximum() const
{
    IZarvix* cam = NativeCamera();
    int high = 0;
    if (!cam || cam->get_BitDepth(&high) < 0 || !high) return 255;
    switch (cam->get_MaxBitDepth()) {
    case 10:
        return 1023;
    case 12:
        return 4095;
    case 14:
        return 16383;
    case 16:
        return 65535;
    default:
        return 255;
    }
}

int CCameraAbbBaseDlg::Slider(int id) const
{
    auto* s = dynamic_cast<wxSlider*>(FindWindow(id));
    return s ? s->GetValue() : 0;
}

// A monochrome group runs the loop for index 1 alone, so of the three levels it shows the green
// one.
void CCameraAbbBaseDlg::Show(const std::uint16_t v[3])
{
    const int ids[3][2] = {
        {IDC_ABB_RED, IDC_ABB_RED_TEXT}, {IDC_ABB_GREEN, IDC_ABB_GREEN_TEXT}, {IDC_ABB_BLUE, IDC_ABB_BLUE_TEXT}};
    for (int i = m_colour ? 0 : 1; i < (m_colour ? 3 : 2); ++i) {
        if (auto* s = dynamic_cast<wxSlider*>(FindWindow(ids[i][0]))) s->SetValue(v[i]);
        SetDlgItemInt(this, ids[i][1], v[i], FALSE);
    }
}

void CCameraAbbBaseDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    const int maximum = SliderMaximum();
    const bool usable = cam && (*m_colorMode != 0) == m_colour;
    const int sliders[] = {IDC_ABB_RED, IDC_ABB_GREEN, IDC_ABB_BLUE};
    for (int id : {IDC_ABB_ONEPUSH, IDC_ABB_DEFAULTS}) EnableDlgItem(this, id, usable);
    for (int id : sliders)
        if (auto* s = dynamic_cast<wxSlider*>(FindWindow(id))) {
            // The range precedes Show below: a level of 900 needs the 1023 limit in place before
            // the slider can take it.
            s->SetRange(0, maximum);
            s->Enable(usable);
        }
    std::uint16_t v[3] = {0, 0, 0};
    if (cam) cam->get_BlackBalance(v);
    Show(v);
}

// The camera takes the three levels in one call, so the two unmoved sliders are read as well. In
// monochrome the single value goes into each of the three.
void CCameraAbbBaseDlg::OnHScroll(int id)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    std::uint16_t v[3];
    if (m_colour) {
        v[0] = static_cast<std::uint16_t>(Slider(IDC_ABB_RED));
        v[1] = static_cast<std::uint16_t>(Slider(IDC_ABB_GREEN));
        v[2] = static_cast<std::uint16_t>(Slider(IDC_ABB_BLUE));
    } else {
        v[0] = v[1] = v[2] = static_cast<std::uint16_t>(Slider(IDC_ABB_GREEN));
    }
    // Relies on each text id being its slider's id plus 3, such as 1451 and 1454 for red;
    // renumbering the controls would break this.
    SetDlgItemInt(this, id + 3, static_cast<UINT>(Slider(id)), FALSE);
    cam->put_BlackBalance(v);
}
