#include "ui/ColorButton.h"

#include <wx/bitmap.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

#include "ui/ScreenDpi.h"

CMFCColorBarEx::CMFCColorBarEx(wxWindow* parent, const std::vector<wxColour>& colours, int columns,
                               std::function<void(const wxColour&)> chosen)
    : wxPanel(parent), m_colours(colours), m_columns(columns > 0 ? columns : 8), m_cell(ScaleByDpiX(18)),
      m_chosen(std::move(chosen))
{
    const int rows = (static_cast<int>(m_colours.size()) + m_columns - 1) / m_columns;
    SetMinSize(wxSize(m_columns * m_cell + 2, rows * m_cell + 2));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        for (std::size_t i = 0; i < m_colours.size(); ++i) {
            const int c = static_cast<int>(i) % m_columns, r = static_cast<int>(i) / m_columns;
            dc.SetPen(*wxGREY_PEN);
            dc.SetBrush(wxBrush(m_colours[i]));
            dc.DrawRectangle(1 + c * m_cell + 2, 1 + r * m_cell + 2, m_cell - 4, m_cell - 4);
        }
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        const int i = HitTest(e.GetPosition());
        if (i >= 0 && m_chosen) m_chosen(m_colours[static_cast<std::size_t>(i)]);
    });
}

int CMFCColorBarEx::HitTest(const wxPoint& at) const
{
    if (at.x < 1 || at.y < 1) return -1;
    const int c = (at.x - 1) / m_cell, r = (at.y - 1) / m_cell;
    if (c >= m_columns) return -1;
    const int i = r * m_columns + c;
    return i < static_cast<int>(m_colours.size()) ? i : -1;
}

CMFCColorPopupMenuEx::CMFCColorPopupMenuEx(wxWindow* owner, ColorPopupChoices choices)
    : wxPopupTransientWindow(owner, wxBORDER_SIMPLE), m_choices(std::move(choices))
{
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (!m_choices.automaticLabel.empty()) {
        auto* automatic = new wxButton(panel, wxID_ANY, m_choices.automaticLabel);
        automatic->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            Dismiss();
            if (m_choices.chosen) m_choices.chosen(wxColour(), true);
        });
        sizer->Add(automatic, 0, wxEXPAND | wxALL, 2);
    }
    m_bar = new CMFCColorBarEx(panel, CColorButton::Palette(), 8, [this](const wxColour& c) {
        Dismiss();
        if (m_choices.chosen) m_choices.chosen(c, false);
    });
    sizer->Add(m_bar, 0, wxALL, 2);
    if (!m_choices.otherLabel.empty()) {
        auto* other = new wxButton(panel, wxID_ANY, m_choices.otherLabel);
        other->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            Dismiss();
            // The colour dialog opens after the pop-up has gone.
            if (m_choices.other) GetParent()->CallAfter(m_choices.other);
        });
        sizer->Add(other, 0, wxEXPAND | wxALL, 2);
    }
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    SetClientSize(panel->GetSize());
}

void CMFCColorPopupMenuEx::PopupBelow(const wxRect& screenRect)
{
    Position(screenRect.GetTopLeft(), wxSize(0, screenRect.height));
    Popup();
}

CColorButton::CColorButton(wxWindow* parent, int id)
    : wxButton(parent, id, wxString(), wxDefaultPosition, wxSize(ScaleByDpiX(80), -1))
{
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        // Our own click opens the pop-up; the choice later reaches the parent as wxEVT_BUTTON.
        if (e.GetEventObject() == this && !e.GetClientData()) {
            OpenPopup();
            return;
        }
        e.Skip();
    });
    UpdateFace();
}

const std::vector<wxColour>& CColorButton::Palette()
{
    static const std::vector<wxColour> colours = [] {
        std::vector<wxColour> c;
        const unsigned char levels[] = {0, 64, 128, 192, 255};
        for (unsigned char r : {0, 128, 255})
            for (unsigned char g : {0, 128, 255})
                for (unsigned char b : {0, 128, 255}) c.emplace_back(r, g, b);
        for (unsigned char v : levels) c.emplace_back(v, v, v);
        return c;
    }();
    return colours;
}

void CColorButton::SetColor(const wxColour& colour)
{
    m_colour = colour;
    m_automatic = false;
    UpdateFace();
}

void CColorButton::SelectAutomatic()
{
    if (!HasAutomatic()) return;
    m_automatic = true;
    UpdateFace();
    Choose(m_autoColour, true);
}

void CColorButton::EnableAutomaticButton(const wxString& label, const wxColour& automatic)
{
    m_autoLabel = label;
    m_autoColour = automatic;
    UpdateFace();
}

void CColorButton::EnableOtherButton(const wxString& label) { m_otherLabel = label; }

void CColorButton::ChooseOther()
{
    wxColourData data;
    data.SetColour(GetColor());
    wxColourDialog dialog(this, &data);
    if (dialog.ShowModal() == wxID_OK) Choose(dialog.GetColourData().GetColour(), false);
}

void CColorButton::OpenPopup()
{
    ColorPopupChoices choices{m_autoLabel, m_otherLabel,
                              [this](const wxColour& c, bool automatic) {
                                  if (automatic) SelectAutomatic();
                                  else Choose(c, false);
                              },
                              [this] { ChooseOther(); }};
    auto* popup = new CMFCColorPopupMenuEx(this, std::move(choices));
    popup->PopupBelow(wxRect(ClientToScreen(wxPoint(0, 0)), GetSize()));
}

void CColorButton::Choose(const wxColour& colour, bool automatic)
{
    m_automatic = automatic;
    if (!automatic) m_colour = colour;
    UpdateFace();
    // Tell the parent as a button click carrying a marker, so that it is not taken for ours.
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    event.SetClientData(this);
    ProcessWindowEvent(event);
}

void CColorButton::UpdateFace()
{
    const wxSize size(ScaleByDpiX(40), ScaleByDpiX(12));
    wxBitmap swatch(size.x, size.y);
    {
        wxMemoryDC dc(swatch);
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(wxBrush(GetColor()));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    SetBitmap(swatch);
    SetToolTip(m_automatic ? m_autoLabel : GetColor().GetAsString(wxC2S_HTML_SYNTAX));
}
