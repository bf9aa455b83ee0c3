/*
 * Lets the user pick a tint in a dialog where a hue slider, fixed colour buttons and a dye list
 * all write one selected colour. Each handler stores the colour, notes in m_nSource which control
 * it came from and calls Refresh2, which moves the other controls to their nearest match. The hues
 * come from GradientColors, which turns a base colour through the colour circle; the strip paints
 * the same table that the slider indexes. The dye colours must stay in the order of the combo box
 * entries, because positions link the two.
 */
#include "analysis/SelectColorDlg.h"

#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "analysis/DialogLayout.h"
#include "analysis/DyeFile.h"
#include "lingrel/Lingrel.h"

CExtraColorButton::CExtraColorButton(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size, wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC needs this style; the background is then not erased beforehand, so
    // OnPaint has to cover the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CExtraColorButton::OnPaint, this);
    Bind(wxEVT_LEFT_UP, &CExtraColorButton::OnClick, this);
}

void CExtraColorButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    wxRect r(GetClientSize());
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    wxRendererNative::Get().DrawPushButton(this, dc, r, m_bChecked ? static_cast<int>(wxCONTROL_PRESSED) : 0);
    r.Deflate(3);
    const wxColour fill = m_bChecked ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)
                                     : wxColour(GetRValue(m_crColor), GetGValue(m_crColor), GetBValue(m_crColor));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(r);
}

void CExtraColorButton::OnClick(wxMouseEvent& e)
{
    // A release outside the button, after the pointer was dragged off it, does not count as a
    // click.
    if (!IsEnabled() || !GetClientRect().Contains(e.GetPosition())) return;
    // Sends an ordinary button event with this window's id, so owners bind it as they would a
    // wxButton; being a command event, it also travels up to the parent.
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

// Converts the base to hue, saturation and lightness, then back to RGB for 360 hues in steps of
// one degree. With pure red (0x0000FF, as a COLORREF keeps red in the low byte) l is 0.5, s is 1
// and h is 0, so entry 120 is RGB(0, 255, 0). A grey base has s = 0 and gives 360 equal greys.
void GradientColors(COLORREF base, COLORREF out[360])
{
    const double r = GetRValue(base), g = GetGValue(base), b = GetBValue(base);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = std::clamp((mx + mn) / 510.0, 0.0, 1.0), s = 0, h = 0;
    // Greys skip this block, which also keeps both divisions for s and the one by d away from
    // zero.
    if (mx != mn) {
        s = l <= 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (510.0 - mx - mn);
        const double d = mx - mn;
        if (mx == r)
            h = 60.0 * std::fmod((g - b) / d, 6.0);
        else if (mx == g)
            h = 60.0 * ((b - r) / d + 2.0);
        else
            h = 60.0 * ((r - g) / d + 4.0);
        // fmod keeps the sign, so reds with more blue than green come out negative: RGB(255, 0,
        // 128) gives about -30, which becomes 330.
        if (h < 0) h += 360.0;
    }
    s = std::clamp(s, 0.0, 1.0);
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    for (int i = 0; i < 360; ++i) {
        // The sum can reach almost 719, so it is wrapped to stay below 360.
        const double hue = std::fmod(i + h, 360.0);
        const double x = c * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
        // Shifts the three parts, which run from 0 to c, so that their middle lies at the wanted
        // lightness.
        const double m = l - c / 2.0;
        double rr = 0, gg = 0, bb = 0;
        switch (static_cast<int>(hue / 60.0) % 6) {
        case 0:
            rr = c, gg = x;
            break;
        case 1:
            rr = x, gg = c;
            break;
        case 2:
            gg = c, bb = x;
            break;
        case 3:
            gg = x, bb = c;
            break;
        case 4:
            rr = x, bb = c;
            break;
        default:
            rr = c, bb = x;
            break;
        }
        // The clamp catches rounding errors just outside 0..255 before the cast, which cuts off
        // the fraction.
        auto to = [m](double v) { return static_cast<BYTE>(std::clamp((v + m) * 255.0, 0.0, 255.0)); };
        out[i] = RGB(to(rr), to(gg), to(bb));
    }
}

int NearestColorIndex(const COLORREF* colours, int count, COLORREF c)
{
    int best = -1;
    long long bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const long long dr = GetRValue(colours[i]) - GetRValue(c), dg = GetGValue(colours[i]) - GetGValue(c),
                        db = GetBValue(colours[i]) - GetBValue(c);
        const long long d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the earlier of two equal distances. With a count of 0 the
        // loop never reads colours, so the pointer may then be null.
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

CGradient::CGradient(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size, wxFULL_REPAINT_ON_RESIZE)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CGradient::OnPaint, this);
}

wxImage CGradient::Render(wxSize size) const
{
    // A client area of zero width or height still gives a valid image of at least one pixel.
    wxImage image(std::max(1, size.x), std::max(1, size.y));
    COLORREF colours[360];
    GetColors(colours);
    for (int x = 0; x < image.GetWidth(); ++x) {
        const COLORREF c = colours[std::min(x * 360 / image.GetWidth(), 359)];
        for (int y = 0; y < image.GetHeight(); ++y) image.SetRGB(x, y, GetRValue(c), GetGValue(c), GetBValue(c));
    }
    return image;
}

void CGradient::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.DrawBitmap(wxBitmap(Render(GetClientSize())), 0, 0);
}

namespace {
wxString RgbText(COLORREF c)
{
    return wxString::Format("%s: %03d, %s: %03d, %s: %03d", lingrel_string("ids_red"), GetRValue(c),
                            lingrel_string("ids_green"), GetGValue(c), lingrel_string("ids_blue"), GetBValue(c));
}

struct FixedColour {
    int id;
    COLORREF colour;
};
// The ids are those of the dialog's colour enum, and the values hold blue in the high byte:
// 0xFFFF00 is cyan, not yellow.
constexpr FixedColour Fixed[] = {{1174, 0x0000FF}, {1184, 0x00FF00}, {1276, 0xFF0000}, {1189, 0x00FFFF},
                                 {1194, 0xFFFF00}, {1199, 0xFF00FF}, {1204, 0xFFFFFF}};
} // namespace

CDialogSelectColor::CDialogSelectColor(wxWindow* parent, const std::wstring& file, COLORREF colour)
    : wxDialog(parent, wxID_ANY, "Select Color"), m_crSelected(colour), m_crCurrent(colour)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(new wxStaticText(this, ForFile, wxString(lingrel_string("ids_extraforfile")) + ": " + wxString(file)), 0,
              wxBOTTOM, 6);
    m_strip = new CGradient(this, Strip, wxDefaultPosition, wxSize(360, 16));
    body->Add(m_strip, 0, wxEXPAND);
    m_hue = new wxSlider(this, Hue, 0, 0, 359, wxDefaultPosition, wxSize(360, -1));
    body->Add(m_hue, 0, wxEXPAND | wxBOTTOM, 6);
    auto* fixed = new wxBoxSizer(wxHORIZONTAL);
    for (const FixedColour& f : Fixed) {
        auto* b = new CExtraColorButton(this, f.id);
        b->m_crColor = f.colour;
        fixed->Add(b, 0, wxRIGHT, 4);
        b->Bind(wxEVT_BUTTON, [this, id = f.id](wxCommandEvent&) { FixedChosen(id); });
    }
    body->Add(fixed, 0, wxBOTTOM, 6);
    auto* dyeRow = new wxBoxSizer(wxHORIZONTAL);
    m_dyes = new wxChoice(this, DyeCombo);
    dyeRow->Add(m_dyes, 1, wxRIGHT, 4);
    dyeRow->Add(new CExtraColorButton(this, DyeSwatch));
    body->Add(dyeRow, 0, wxEXPAND | wxBOTTOM, 6);
    auto* grid = new wxFlexGridSizer(3, 4, 4);
    grid->Add(new wxStaticText(this, wxID_STATIC, "Selected:"));
    grid->Add(new CExtraColorButton(this, SelectedSwatch));
    grid->Add(new wxTextCtrl(this, SelectedText, "", wxDefaultPosition, wxSize(260, -1), wxTE_READONLY));
    grid->Add(new wxStaticText(this, wxID_STATIC, "Current:"));
    grid->Add(new CExtraColorButton(this, CurrentSwatch));
    grid->Add(new wxTextCtrl(this, CurrentText, "", wxDefaultPosition, wxSize(260, -1), wxTE_READONLY));
    body->Add(grid);
    FinishDialogLayout(this, body, "IDD_DIALOG_SELECT_COLOR");

    // The dyes, sorted by name as the combo box sorts them; no file: no dyes and no message.
    std::string header;
    std::vector<DyeRecord> dyes;
    if (const auto path = ExistingDyeFile(); !path.empty()) ReadDyeFile(path, DyeReadRule::Selection, header, dyes);
    // Names are compared without case, and names that compare equal keep their file order. The
    // loop below fills the combo box and m_dyeColors together, so a combo position is also an
    // index into the colours.
    std::stable_sort(dyes.begin(), dyes.end(), [](const DyeRecord& a, const DyeRecord& b) {
        return wxString(a.name).CmpNoCase(wxString(b.name)) < 0;
    });
    for (const DyeRecord& d : dyes) {
        m_dyes->Append(wxString(d.name));
        m_dyeColors.push_back(d.color);
    }
    m_hue->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { HueMoved(); });
    m_dyes->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { DyeChosen(); });
    // m_nSource is still 0 here, so both the slider and the dye selection are derived from the
    // colour passed in.
    Refresh2();
}

void CDialogSelectColor::HueMoved()
{
    m_nHue = m_hue->GetValue();
    COLORREF colours[360];
    m_strip->GetColors(colours);
    m_crSelected = colours[std::clamp(m_nHue, 0, 359)];
    // Marks the slider as the source, so that Refresh2 leaves it where the user put it.
    m_nSource = 1;
    Refresh2();
}

void CDialogSelectColor::FixedChosen(int id)
{
    for (const FixedColour& f : Fixed)
        if (f.id == id) m_crSelected = f.colour;
    m_nSource = 2;
    Refresh2();
}

void CDialogSelectColor::DyeChosen()
{
    m_nDye = m_dyes->GetSelection();
    // GetSelection gives -1 when nothing is selected; the selected colour then stays as it was.
    if (m_nDye < 0 || m_nDye >= static_cast<int>(m_dyeColors.size())) return;
    m_crSelected = m_dyeColors[static_cast<std::size_t>(m_nDye)];
    // Without this mark, picking the second of two dyes with the same colour would jump back to
    // the first, the one NearestColorIndex finds.
    m_nSource = 3;
    Refresh2();
}

// Brings all controls in line with m_crSelected, searching for a nearest match except in the
// control the user has just used. Choosing white, for instance, puts the slider at 60: on the
// red-based strip, yellow is the first hue at the smallest distance.
void CDialogSelectColor::Refresh2()
{
    if (m_nSource != 3)
        m_nDye = NearestColorIndex(m_dyeColors.data(), static_cast<int>(m_dyeColors.size()), m_crSelected);
    if (m_nSource != 1) {
        COLORREF colours[360];
        m_strip->GetColors(colours);
        m_nHue = NearestColorIndex(colours, 360, m_crSelected);
    }
    m_hue->SetValue(m_nHue);
    m_dyes->SetSelection(m_nDye);
    auto swatch = [this](int id, COLORREF c) {
        if (auto* b = dynamic_cast<CExtraColorButton*>(FindWindow(id))) {
            b->m_crColor = c;
            b->m_bChecked = 0;
            b->Refresh();
        }
    };
    // With no dyes m_nDye is -1, which clears the combo selection and leaves the dye swatch as it
    // is.
    if (m_nDye >= 0) swatch(DyeSwatch, m_dyeColors[static_cast<std::size_t>(m_nDye)]);
    swatch(SelectedSwatch, m_crSelected);
    swatch(CurrentSwatch, m_crCurrent);
    // ChangeValue sets the text without sending a text event. The casts rely on the constructor
    // having created both fields.
    static_cast<wxTextCtrl*>(FindWindow(SelectedText))->ChangeValue(RgbText(m_crSelected));
    static_cast<wxTextCtrl*>(FindWindow(CurrentText))->ChangeValue(RgbText(m_crCurrent));
}
