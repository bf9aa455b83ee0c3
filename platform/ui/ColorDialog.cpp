/*
 * Converts colours between RGB and an integer hue/luminance/saturation scale, and builds a colour
 * chooser on that. Colours from the swatch bars, the custom page and screen picking meet in
 * CMFCColorDialogEx::SetNewColor, which updates the other controls. The custom page holds its
 * colour twice, as m_colour and m_hls: an edit changes one, FromHls or FromRgb derives the other,
 * ShowValues displays both, and the callback then tells the dialog. Screen picking is a state kept
 * in m_picking between StartPicking and EndPicking, except in a Wayland session, where one
 * blocking portal call does it. Texts start in English and are replaced once the controls exist.
 */
#include "ui/ColorDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/DesktopPortal.h"
#include "ui/ScreenDpi.h"

// Pure red (255, 0, 0) gives hi 1 and lo 0, so l is 0.5 and the result is hue 0, luminance 128
// (127.5 rounded up), saturation 255. Pure blue takes the last branch: 4 / 6 of a turn, hue 170.
ColorHls255 ColorToHls255(const wxColour& colour)
{
    const double r = colour.Red() / 255.0, g = colour.Green() / 255.0, b = colour.Blue() / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const double l = (hi + lo) / 2;
    double h = 0, s = 0;
    // A grey has hi equal to lo; it skips the divisions by d and keeps hue 0 and saturation 0.
    if (hi > lo) {
        const double d = hi - lo;
        s = l <= 0.5 ? d / (hi + lo) : d / (2 - hi - lo);
        if (r == hi)
            h = (g - b) / d;
        else if (g == hi)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        h /= 6;
        // Red as the highest channel with more blue than green gives a negative angle: (255, 0,
        // 128) yields about -0.084, which becomes 0.916, hue 234.
        if (h < 0) h += 1;
    }
    auto level = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); };
    // Hue 255 is the same angle as 0, so it is folded: (255, 0, 1) rounds to 255 and comes back as
    // 0. The hue returned is therefore 0..254.
    return {level(h) % 255, level(l), level(s)};
}

// Arguments outside 0..255 are clamped. The round trip through whole numbers is not exact: red
// (255, 0, 0) becomes 0/128/255, and that comes back as (255, 1, 1). Code that has an RGB colour
// must keep it and not rebuild it from the HLS values.
wxColour ColorFromHls255(int hue, int luminance, int saturation)
{
    const double h = std::clamp(hue, 0, 255) / 255.0, l = std::clamp(luminance, 0, 255) / 255.0,
                 s = std::clamp(saturation, 0, 255) / 255.0;
    auto level = [](double v) {
        return static_cast<unsigned char>(std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255));
    };
    if (s == 0) return wxColour(level(l), level(l), level(l));
    // q is the highest channel value and p the lowest; their mean is the luminance.
    const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    // Each channel reads the same curve a third of a turn apart: up from p to q, flat, down again,
    // flat. With h in 0..1 the shifted angle lies between -1/3 and 4/3, so one wrap in either
    // direction is enough.
    auto channel = [p, q](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return wxColour(level(channel(h + 1.0 / 3)), level(channel(h)), level(channel(h - 1.0 / 3)));
}

// Walks the descendants with an explicit stack; `window` itself is not tested. The comparison is
// on the whole label text, mnemonic ampersand included, so the English given here must equal the
// text the label was created with.
int TranslateColorLabels(wxWindow* window, std::initializer_list<std::pair<const char*, const char*>> labels)
{
    if (!window) return 0;
    int changed = 0;
    std::vector<wxWindow*> pending(window->GetChildren().begin(), window->GetChildren().end());
    while (!pending.empty()) {
        wxWindow* w = pending.back();
        pending.pop_back();
        // A child dialog or frame is left out together with everything in it, because its children
        // are not pushed.
        if (w->IsTopLevel()) continue;
        pending.insert(pending.end(), w->GetChildren().begin(), w->GetChildren().end());
        auto* label = dynamic_cast<wxStaticText*>(w);
        if (!label || label->GetId() != IDC_COLOR_STATIC) continue;
        const wxString text = label->GetLabel();
        for (const auto& [english, key] : labels) {
            if (text != english) continue;
            const wchar_t* translated = lingrel_string(key);
            // An empty translation leaves the English text standing. The entry still counts as the
            // match, so later entries with the same text are not tried.
            if (*translated) {
                label->SetLabel(translated);
                ++changed;
            }
            break;
        }
    }
    return changed;
}

namespace {

// The shared id is what TranslateColorLabels looks for; a label created with another id would stay
// in English.
wxStaticText* Label(wxWindow* parent, const char* text) { return new wxStaticText(parent, IDC_COLOR_STATIC, text); }

// Swatches of the Standard page: sixteen hues at seven lightnesses, and a row of greys.
std::vector<wxColour> StandardColours()
{
    std::vector<wxColour> colours;
    // Lightness is the outer loop, so each run of sixteen entries is one lightness, 112 colours in
    // all. The hues go from 0 to 240 in steps of 16 and stop short of 255, which would repeat the
    // red of hue 0.
    for (int l : {40, 72, 104, 128, 160, 192, 216})
        for (int h = 0; h < 16; ++h) colours.push_back(ColorFromHls255(h * 16, l, 255));
    return colours;
}

std::vector<wxColour> GreyColours()
{
    std::vector<wxColour> colours;
    // 255 is 15 times 17, so the steps hit both white and black exactly and give 16 greys.
    for (int v = 255; v >= 0; v -= 17) colours.emplace_back(v, v, v);
    return colours;
}

} // namespace

CMFCCustomColorsPropertyPageEx::CMFCCustomColorsPropertyPageEx(wxWindow* parent,
                                                               std::function<void(const wxColour&)> changed)
    : wxPanel(parent), m_changed(std::move(changed))
{
    m_field = new wxPanel(this, Field, wxDefaultPosition, wxSize(ScaleByDpiX(200), ScaleByDpiX(150)));
    m_bar = new wxPanel(this, LuminanceBar, wxDefaultPosition, wxSize(ScaleByDpiX(24), ScaleByDpiX(150)));
    // wxAutoBufferedPaintDC, used in both paint methods, requires this background style.
    for (wxPanel* p : {m_field, m_bar}) p->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_field->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintField(); });
    m_bar->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintBar(); });
    // One handler per picture takes press, move and release, and tells them apart from the event
    // itself.
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_MOTION, wxEVT_LEFT_UP}) {
        m_field->Bind(type, [this](wxMouseEvent& e) { FieldMouse(e); });
        m_bar->Bind(type, [this](wxMouseEvent& e) { BarMouse(e); });
    }
    // wxWidgets expects a window that captures the mouse to handle the loss of the capture. There
    // is nothing to undo here, since a drag keeps no state besides the capture.
    for (wxPanel* p : {m_field, m_bar}) p->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});

    const char* names[6] = {"H&ue:", "&Saturation:", "&Luminence:", "&Red:", "&Green:", "&Blue:"};
    auto* grid = new wxFlexGridSizer(3, 4, ScaleByDpiX(4), ScaleByDpiX(6));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column) {
            // The sizer fills row by row, while names and ids run down the columns: row 0 holds
            // edits 0 and 3 (hue, red), row 1 holds 1 and 4. HueEdit + i relies on the order of
            // the ids in the enum.
            const int i = column * 3 + row;
            m_edits[i] =
                new wxSpinCtrl(this, HueEdit + i, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 255, 0);
            grid->Add(Label(this, names[i]), 0, wxALIGN_CENTER_VERTICAL);
            grid->Add(m_edits[i]);
        }
    // Bound after all six edits exist, because a handler for one edit reads others and ShowValues
    // writes them all.
    for (int i = 0; i < 6; ++i) {
        auto edited = [this, i](wxCommandEvent&) {
            // ShowValues changes the edits one after another, which may raise these same events.
            // Without this test a half-updated set of edits would be read back as a new colour.
            if (m_showing) return;
            const int v = m_edits[i]->GetValue();
            if (i == 0)
                m_hls.hue = v;
            else if (i == 1)
                m_hls.saturation = v;
            else if (i == 2)
                m_hls.luminance = v;
            if (i < 3) {
                FromHls(true);
                return;
            }
            // The two edits the user did not touch already show the current colour, so all three
            // can be read together.
            m_colour = wxColour(m_edits[3]->GetValue(), m_edits[4]->GetValue(), m_edits[5]->GetValue());
            FromRgb(true);
        };
        m_edits[i]->Bind(wxEVT_SPINCTRL, edited);
        // The text event covers typed values as well as the arrows. A change that raises both
        // events computes the same colour twice.
        m_edits[i]->Bind(wxEVT_TEXT, edited);
    }

    auto* pictures = new wxBoxSizer(wxHORIZONTAL);
    pictures->Add(m_field, 0, wxRIGHT, ScaleByDpiX(8));
    pictures->Add(m_bar);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(Label(this, "Colors:"), 0, wxLEFT | wxTOP | wxRIGHT, ScaleByDpiX(8));
    top->Add(pictures, 0, wxALL, ScaleByDpiX(8));
    top->Add(grid, 0, wxLEFT | wxRIGHT | wxBOTTOM, ScaleByDpiX(8));
    SetSizerAndFit(top);
    // The labels follow the translation in every language, English included.
    TranslateColorLabels(this, {{"H&ue:", "ids_colorhue"},
                                {"&Saturation:", "ids_colorsaturation"},
                                {"&Luminence:", "ids_colorluminence"},
                                {"&Red:", "ids_colorred"},
                                {"&Green:", "ids_colorgreen"},
                                {"&Blue:", "ids_colorblue"},
                                {"Colors:", "ids_colorcolorscolon"}});
    // The translated labels can be wider than the English ones the page was first fitted to, so
    // the minimum size is computed again.
    top->SetSizeHints(this);
}

void CMFCCustomColorsPropertyPageEx::SetColor(const wxColour& colour)
{
    m_colour = colour;
    FromRgb(false);
}

// m_colour is set before the callback runs. The dialog compares GetColor() with the colour it
// hears, finds them equal and does not call SetColor. Were it to do so, m_hls would be derived
// anew from the RGB: at luminance 0 every hue and saturation is black, and the chosen saturation
// would fall back to 0.
void CMFCCustomColorsPropertyPageEx::FromHls(bool notify)
{
    m_colour = ColorFromHls255(m_hls.hue, m_hls.luminance, m_hls.saturation);
    ShowValues();
    if (notify && m_changed) m_changed(m_colour);
}

void CMFCCustomColorsPropertyPageEx::FromRgb(bool notify)
{
    const ColorHls255 hls = ColorToHls255(m_colour);
    // A grey has no hue of its own: the field keeps the column it was on.
    m_hls = {hls.saturation == 0 ? m_hls.hue : hls.hue, hls.luminance, hls.saturation};
    ShowValues();
    if (notify && m_changed) m_changed(m_colour);
}

// The array follows the order of m_edits. Edits that already hold their value are not written, so
// the one being typed in is left alone.
void CMFCCustomColorsPropertyPageEx::ShowValues()
{
    const int values[6] = {m_hls.hue,      m_hls.saturation, m_hls.luminance,
                           m_colour.Red(), m_colour.Green(), m_colour.Blue()};
    m_showing = true;
    for (int i = 0; i < 6; ++i)
        if (m_edits[i]->GetValue() != values[i]) m_edits[i]->SetValue(values[i]);
    m_showing = false;
    // No background erase is needed: both paint methods cover their whole area.
    m_field->Refresh(false);
    m_bar->Refresh(false);
}

// Inverse of the mapping in FieldMouse, with saturation 255 at the top. Both divisions truncate,
// so the mark can land a pixel beside the pointer: in a field 200 wide, a click at x 99 gives hue
// 126, which is drawn at 98.
wxPoint CMFCCustomColorsPropertyPageEx::FieldPoint(int hue, int saturation) const
{
    const wxSize size = m_field->GetClientSize();
    return wxPoint(hue * std::max(size.x - 1, 1) / 255, (255 - saturation) * std::max(size.y - 1, 1) / 255);
}

// Luminance 255 is at the top. In a bar 150 high, luminance 128 gives 127 * 149 / 255, y 74.
int CMFCCustomColorsPropertyPageEx::LuminanceY(int luminance) const
{
    return (255 - luminance) * std::max(m_bar->GetClientSize().y - 1, 1) / 255;
}

void CMFCCustomColorsPropertyPageEx::PaintField()
{
    // Created before the size test, since a paint handler has to create its paint DC even when it
    // draws nothing.
    wxAutoBufferedPaintDC dc(m_field);
    const wxSize size = m_field->GetClientSize();
    if (size.x < 1 || size.y < 1) return;
    wxImage image(size.x, size.y);
    // The image data is packed rows of three bytes per pixel, so a single pointer advanced by 3
    // visits it in the order of the loops.
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < size.y; ++y) {
        const int s = 255 - y * 255 / std::max(size.y - 1, 1);
        for (int x = 0; x < size.x; ++x, rgb += 3) {
            // The luminance is fixed at 128, so the field looks the same whatever the bar is set
            // to.
            const wxColour c = ColorFromHls255(x * 255 / std::max(size.x - 1, 1), 128, s);
            rgb[0] = c.Red(), rgb[1] = c.Green(), rgb[2] = c.Blue();
        }
    }
    dc.DrawBitmap(wxBitmap(image), 0, 0);
    const wxPoint at = FieldPoint(m_hls.hue, m_hls.saturation);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    // A black ring with a white one inside it keeps the mark visible on light and dark colours.
    dc.DrawCircle(at, ScaleByDpiX(5));
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawCircle(at, ScaleByDpiX(4));
}

void CMFCCustomColorsPropertyPageEx::PaintBar()
{
    wxAutoBufferedPaintDC dc(m_bar);
    const wxSize size = m_bar->GetClientSize();
    dc.SetBackground(wxBrush(m_bar->GetBackgroundColour()));
    dc.Clear();
    // The rest of the width is for the arrow. For a width of 24 with 8 reserved, the stripe is 16
    // and w below is 7: the tip is at x 17 and the base reaches from y - 7 to y + 7.
    const int stripe = std::max(size.x - ScaleByDpiX(8), 1);
    for (int y = 0; y < size.y; ++y) {
        const int l = 255 - y * 255 / std::max(size.y - 1, 1);
        dc.SetPen(wxPen(ColorFromHls255(m_hls.hue, l, m_hls.saturation)));
        dc.DrawLine(0, y, stripe, y);
    }
    const int y = LuminanceY(m_hls.luminance), w = size.x - stripe - 1;
    const wxPoint arrow[3] = {{stripe + 1, y}, {stripe + 1 + w, y - w}, {stripe + 1 + w, y + w}};
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawPolygon(3, arrow);
}

void CMFCCustomColorsPropertyPageEx::FieldMouse(wxMouseEvent& e)
{
    // With the mouse captured, a drag goes on outside the field; the clamping below then holds it
    // at the nearest edge.
    if (e.LeftDown() && !m_field->HasCapture()) m_field->CaptureMouse();
    if (e.LeftUp() && m_field->HasCapture()) m_field->ReleaseMouse();
    // Plain movement without the left button ends here, after the capture has been dealt with.
    if (!e.LeftDown() && !e.LeftIsDown()) return;
    const wxSize size = m_field->GetClientSize();
    const int x = std::clamp(e.GetX(), 0, std::max(size.x - 1, 0)),
              y = std::clamp(e.GetY(), 0, std::max(size.y - 1, 0));
    // The right edge gives hue 255, which m_hls keeps as it is, so the mark stays at that edge
    // instead of jumping to 0 on the left. The luminance is untouched: from black, a click moves
    // the mark but the colour stays black until the luminance is raised.
    m_hls.hue = x * 255 / std::max(size.x - 1, 1);
    m_hls.saturation = 255 - y * 255 / std::max(size.y - 1, 1);
    FromHls(true);
}

void CMFCCustomColorsPropertyPageEx::BarMouse(wxMouseEvent& e)
{
    if (e.LeftDown() && !m_bar->HasCapture()) m_bar->CaptureMouse();
    if (e.LeftUp() && m_bar->HasCapture()) m_bar->ReleaseMouse();
    if (!e.LeftDown() && !e.LeftIsDown()) return;
    const int height = m_bar->GetClientSize().y;
    const int y = std::clamp(e.GetY(), 0, std::max(height - 1, 0));
    // The top row gives 255 and the bottom row 0; the lower bound of 1 avoids dividing by zero in
    // a bar one pixel high.
    m_hls.luminance = 255 - y * 255 / std::max(height - 1, 1);
    FromHls(true);
}

// An invalid initial colour becomes black. m_new is copied from m_current, which works because
// m_current is declared first in the class.
CMFCColorDialogEx::CMFCColorDialogEx(wxWindow* parent, const wxColour& initial)
    : wxDialog(parent, wxID_ANY, "Colors"), m_current(initial.IsOk() ? initial : *wxBLACK), m_new(m_current)
{
    if (wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) SetLayoutDirection(main->GetLayoutDirection());

    m_sheet = new wxNotebook(this, Sheet);
    auto* standard = new wxPanel(m_sheet);
    m_standardLabel = Label(standard, "Colors:");
    m_standard = new CMFCColorBarEx(standard, StandardColours(), 16, [this](const wxColour& c) { SetNewColor(c); });
    m_standard->SetId(StandardBar);
    m_greys = new CMFCColorBarEx(standard, GreyColours(), 16, [this](const wxColour& c) { SetNewColor(c); });
    m_greys->SetId(GreyBar);
    auto* standardSizer = new wxBoxSizer(wxVERTICAL);
    standardSizer->Add(m_standardLabel, 0, wxLEFT | wxTOP | wxRIGHT, ScaleByDpiX(8));
    standardSizer->Add(m_standard, 0, wxALL, ScaleByDpiX(8));
    standardSizer->Add(m_greys, 0, wxLEFT | wxRIGHT | wxBOTTOM, ScaleByDpiX(8));
    standard->SetSizerAndFit(standardSizer);
    m_custom = new CMFCCustomColorsPropertyPageEx(m_sheet, [this](const wxColour& c) { SetNewColor(c); });
    // Translate addresses the pages by index, so Standard has to stay page 0 and Custom page 1.
    m_sheet->AddPage(standard, "Standard");
    m_sheet->AddPage(m_custom, "Custom");

    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    m_pick = new wxButton(this, PickButton, "&Select");
    m_pick->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartPicking(); });
    // The button is hidden where neither way of picking exists: no X11 display and no Wayland
    // session.
    m_pick->Show(CanReadScreen() || ui::WaylandSession());
    m_swatches = new wxPanel(this, Swatches, wxDefaultPosition, wxSize(ScaleByDpiX(64), ScaleByDpiX(64)));
    m_swatches->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_swatches->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(m_swatches);
        const wxSize size = m_swatches->GetClientSize();
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(wxBrush(m_new));
        // The upper rectangle is one row taller than its half, so its lower border falls on the
        // upper border of the other: for a height of 64 both draw row 32.
        dc.DrawRectangle(0, 0, size.x, size.y / 2 + 1);
        dc.SetBrush(wxBrush(m_current));
        dc.DrawRectangle(0, size.y / 2, size.x, size.y - size.y / 2);
    });
    // The lower half is the colour at opening: a click there takes it back.
    m_swatches->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (e.GetY() >= m_swatches->GetClientSize().y / 2) SetNewColor(m_current);
    });

    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(ok, 0, wxEXPAND | wxBOTTOM, ScaleByDpiX(4));
    side->Add(cancel, 0, wxEXPAND | wxBOTTOM, ScaleByDpiX(12));
    side->Add(m_pick, 0, wxEXPAND | wxBOTTOM, ScaleByDpiX(12));
    side->AddStretchSpacer();
    side->Add(Label(this, "New"), 0, wxALIGN_CENTER_HORIZONTAL);
    side->Add(m_swatches, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, ScaleByDpiX(2));
    side->Add(Label(this, "Current"), 0, wxALIGN_CENTER_HORIZONTAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_sheet, 1, wxEXPAND | wxALL, ScaleByDpiX(8));
    top->Add(side, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, ScaleByDpiX(8));
    SetSizer(top);
    // Has to come after the controls it looks up and before SetSizeHints, so that the minimum size
    // fits the translated texts.
    Translate();
    top->SetSizeHints(this);
    SetEscapeId(wxID_CANCEL);
    // Needs both bars, the custom page and the swatches, all of which SetNewColor touches.
    SetNewColor(m_current);
    // SetNewColor passes over the page when the colours are equal. The page starts out black, so
    // for a black initial colour it is this call that makes it show its values.
    m_custom->SetColor(m_current);

    // While picking, the dialog has the mouse captured and also gets movement outside its own
    // area. Positions are relative to the dialog and are converted before the screen is read.
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        wxColour c;
        if (m_picking && ReadScreenPixel(ClientToScreen(e.GetPosition()), c)) SetNewColor(c);
        e.Skip();
    });
    // The click that ends the picking is not skipped, so nothing else acts on it. If the pixel
    // cannot be read, the last colour seen on the way stays.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (!m_picking) {
            e.Skip();
            return;
        }
        wxColour c;
        if (ReadScreenPixel(ClientToScreen(e.GetPosition()), c)) SetNewColor(c);
        EndPicking(true);
    });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // Escape while picking ends the picking, not the dialog.
        if (m_picking && e.GetKeyCode() == WXK_ESCAPE)
            EndPicking(false);
        else
            e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { EndPicking(false); });
}

void CMFCColorDialogEx::Translate()
{
    // In English the dialog keeps its own texts; the custom page translated itself.
    if (std::wcscmp(lingrel_current()->id, L"en") == 0) return;
    // A key without text leaves the English in place.
    auto apply = [](const char* key, const std::function<void(const wxString&)>& set) {
        const wchar_t* text = lingrel_string(key);
        if (*text) set(text);
    };
    apply("ids_color", [this](const wxString& t) { SetTitle(t); });
    apply("ids_ok", [this](const wxString& t) { FindWindow(wxID_OK)->SetLabel(t); });
    apply("ids_cancel", [this](const wxString& t) { FindWindow(wxID_CANCEL)->SetLabel(t); });
    apply("ids_colorselect", [this](const wxString& t) { m_pick->SetLabel(t); });
    apply("ids_colorstandard", [this](const wxString& t) { m_sheet->SetPageText(0, t); });
    apply("ids_colorcustom", [this](const wxString& t) { m_sheet->SetPageText(1, t); });
    TranslateColorLabels(this, {{"New", "ids_colornew"}, {"Current", "ids_current"}});
    // Set through its pointer, as the list above does not contain this text; the label with the
    // same English text on the custom page was handled by that page.
    apply("ids_colorcolorscolon", [this](const wxString& t) { m_standardLabel->SetLabel(t); });
}

// Callers read GetColor() after either dialog, so the result of the system's one is stored in
// m_new. Nothing resets m_new on Cancel: it may hold a colour that was merely tried, so it counts
// as a choice only when wxID_OK is returned.
int CMFCColorDialogEx::ShowModal()
{
    if (wxDisplayDepth() >= 8) return wxDialog::ShowModal();
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(m_current);
    wxColourDialog dialog(GetParent(), &data);
    const int result = dialog.ShowModal();
    if (result == wxID_OK) m_new = dialog.GetColourData().GetColour();
    return result;
}

// Called by the controls and by picking. The comparison before SetColor spares the custom page its
// own colour when it is the sender, which keeps its hue and saturation as the user set them.
void CMFCColorDialogEx::SetNewColor(const wxColour& colour)
{
    if (!colour.IsOk()) return;
    m_new = colour;
    m_standard->SetSelected(colour);
    m_greys->SetSelected(colour);
    if (m_custom->GetColor() != colour) m_custom->SetColor(colour);
    m_swatches->Refresh(false);
}

// Looks at the display connection, not the session: an X11 program inside a Wayland session gets
// true as well. StartPicking therefore tests for Wayland first.
bool CMFCColorDialogEx::CanReadScreen()
{
    // X11 lets a program read what the screen shows; Wayland does not.
    return wxGetDisplayInfo().type == wxDisplayX11;
}

// `colour` is written only on success; on false it keeps its value.
bool CMFCColorDialogEx::ReadScreenPixel(const wxPoint& screen, wxColour& colour)
{
    if (!CanReadScreen()) return false;
    auto* display = static_cast<Display*>(wxGetDisplayInfo().dpy);
    if (!display) return false;
    // The root window always shows what is on the screen; a point off it would be an X error.
    const int number = DefaultScreen(display);
    if (screen.x < 0 || screen.y < 0 || screen.x >= DisplayWidth(display, number) ||
        screen.y >= DisplayHeight(display, number))
        return false;
    XImage* image = XGetImage(display, RootWindow(display, number), screen.x, screen.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // Moves the channel down to bit 0 and stretches it to 0..255. For the mask 0xF800 the shifted
    // mask is 31, so a value of 31 gives 255 and 16 gives 131; an eight-bit channel comes out
    // unchanged.
    auto channel = [pixel](unsigned long mask) {
        // A zero mask has no lowest bit to find, and the loop below would not end.
        if (!mask) return 0;
        unsigned long value = pixel & mask;
        while (!(mask & 1)) mask >>= 1, value >>= 1;
        return static_cast<int>(value * 255 / mask);
    };
    colour = wxColour(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
    // Frees the image with its pixel data, so the masks have to be read before this.
    XDestroyImage(image);
    return true;
}

void CMFCColorDialogEx::StartPicking()
{
    if (m_picking) return;
    // A Wayland session lets no program read the screen (an X program under it sees only its
    // own kind of windows): the desktop portal lets the user pick the point and answers its colour.
    if (ui::WaylandSession()) {
        // PortalPickColor clamps its values to 0..1, so the rounded products fit a byte: 0.5
        // becomes 128. The call returns once the portal has answered or the wait is over, so
        // m_picking stays false; on failure the colour is left as it was.
        double rgb[3];
        if (ui::PortalPickColor(rgb))
            SetNewColor(wxColour(static_cast<unsigned char>(std::lround(rgb[0] * 255)),
                                 static_cast<unsigned char>(std::lround(rgb[1] * 255)),
                                 static_cast<unsigned char>(std::lround(rgb[2] * 255))));
        return;
    }
    if (!CanReadScreen()) return;
    m_picking = true;
    // Movement overwrites m_new with every pixel read, so the colour to return to is saved here
    // for EndPicking(false).
    m_beforePick = m_new;
    SetCursor(wxCursor(wxCURSOR_CROSS));
    CaptureMouse();
}

void CMFCColorDialogEx::EndPicking(bool keep)
{
    if (!m_picking) return;
    // Cleared before the capture is released, so that a further call during the release returns at
    // the test above and does not restore the old colour.
    m_picking = false;
    // After a lost capture there is nothing left to release, and wxWidgets does not allow
    // releasing a mouse that is not captured.
    if (HasCapture()) ReleaseMouse();
    SetCursor(wxNullCursor);
    if (!keep) SetNewColor(m_beforePick);
}
