/*
 * Draws a grid of colour swatches, offers it in a transient pop-up and ties that pop-up to a
 * button showing the current colour. A click on a swatch goes from the bar's hit test through its
 * callback to the pop-up's Report, and from there to the button's Choose, which redraws the face
 * and sends an event. Closing has two stages: the pop-up is hidden at once and destroyed later
 * from the application's event queue, with m_closing barring a second closing. A sink hears of the
 * end from the bar's destructor, so it must outlive the bar.
 */
#include "ui/ColorButton.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

#include "lingrel/Lingrel.h"
#include "ui/ColorDialog.h"
#include "ui/ScreenDpi.h"

namespace {
// Drops the alpha, so two colours that differ only in transparency compare equal in SetSelected.
COLORREF RefOf(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }
} // namespace

CMFCColorBarEx::CMFCColorBarEx(wxWindow* parent, const std::vector<wxColour>& colours, int columns,
                               std::function<void(const wxColour&)> chosen)
    : wxPanel(parent), m_colours(colours), m_columns(columns > 0 ? columns : 8), m_cell(ScaleByDpiX(18)),
      m_chosen(std::move(chosen))
{
    // Rounds up so that a partly filled last row gets its space: 32 colours in 8 columns give 39 /
    // 8 = 4 rows, 33 give 40 / 8 = 5. The constructor keeps m_columns above zero, which this
    // division and those below rely on.
    const int rows = (static_cast<int>(m_colours.size()) + m_columns - 1) / m_columns;
    SetMinSize(wxSize(m_columns * m_cell + 2, rows * m_cell + 2));
    // wxAutoBufferedPaintDC requires this style; the paint handler then has to clear the
    // background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        for (std::size_t i = 0; i < m_colours.size(); ++i) {
            const int c = static_cast<int>(i) % m_columns, r = static_cast<int>(i) / m_columns;
            // The frame fills the whole cell while the swatch is inset by 2 pixels on each side,
            // so the frame stays visible around it.
            if (static_cast<int>(i) == m_selected) {
                dc.SetPen(*wxBLACK_PEN);
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
                dc.DrawRectangle(1 + c * m_cell, 1 + r * m_cell, m_cell, m_cell);
            }
            dc.SetPen(*wxGREY_PEN);
            dc.SetBrush(wxBrush(m_colours[i]));
            dc.DrawRectangle(1 + c * m_cell + 2, 1 + r * m_cell + 2, m_cell - 4, m_cell - 4);
        }
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        const int i = HitTest(e.GetPosition());
        if (i < 0) return;
        m_selected = i;
        Refresh(false);
        if (m_chosen) m_chosen(m_colours[static_cast<std::size_t>(i)]);
    });
}

CMFCColorBarEx::~CMFCColorBarEx()
{
    if (m_pSink) m_pSink->OnColorBarClosed();
}

int CMFCColorBarEx::HitTest(const wxPoint& at) const
{
    // Needed before the division, which truncates towards zero: x = 0 would give -1 / 18 = 0 and
    // count as the first column.
    if (at.x < 1 || at.y < 1) return -1;
    const int c = (at.x - 1) / m_cell, r = (at.y - 1) / m_cell;
    // Without this check a point right of the grid would wrap: column 8 of row 0 would become
    // index 8, the first swatch of the next row.
    if (c >= m_columns) return -1;
    const int i = r * m_columns + c;
    return i < static_cast<int>(m_colours.size()) ? i : -1;
}

wxRect CMFCColorBarEx::SwatchRect(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_colours.size())) return wxRect();
    // With 8 columns and a cell of 18, index 10 is column 2, row 1, hence the point (37, 19). The
    // leading 1 is the margin that HitTest subtracts.
    const wxPoint at(1 + index % m_columns * m_cell, 1 + index / m_columns * m_cell);
    return wxRect(ClientToScreen(at), wxSize(m_cell, m_cell));
}

void CMFCColorBarEx::SetSelected(const wxColour& colour)
{
    // The first match wins when the palette holds a colour twice. An invalid colour matches
    // nothing and so clears the selection.
    int found = -1;
    for (std::size_t i = 0; i < m_colours.size() && found < 0; ++i)
        if (colour.IsOk() && RefOf(m_colours[i]) == RefOf(colour)) found = static_cast<int>(i);
    if (found == m_selected) return;
    m_selected = found;
    Refresh(false);
}

bool CMFCColorBarEx::OpenColorDialog(const wxColour& colorDefault, wxColour& colorRes)
{
    // The pop-up is hidden by now: the dialog belongs to the window the pop-up came from.
    wxWindow* owner = GetParent();
    while (owner && !dynamic_cast<wxPopupWindow*>(owner) && !owner->IsTopLevel()) owner = owner->GetParent();
    // Steps from the pop-up to the window that owns it, whose top-level parent then serves as the
    // dialog's parent. colorRes is written only when the dialog ends with OK.
    if (owner && dynamic_cast<wxPopupWindow*>(owner)) owner = owner->GetParent();
    wxWindow* parent = owner ? wxGetTopLevelParent(owner) : nullptr;
    if (m_standardDialog) {
        wxColourData data;
        data.SetChooseFull(true);
        data.SetColour(colorDefault);
        wxColourDialog dialog(parent, &data);
        if (dialog.ShowModal() != wxID_OK) return false;
        colorRes = dialog.GetColourData().GetColour();
        return true;
    }
    CMFCColorDialogEx dialog(parent, colorDefault);
    if (dialog.ShowModal() != wxID_OK) return false;
    colorRes = dialog.GetColor();
    return true;
}

CMFCColorPopupMenuEx::CMFCColorPopupMenuEx(wxWindow* owner, ColorPopupChoices choices)
    : wxPopupTransientWindow(owner, wxBORDER_SIMPLE), m_choices(std::move(choices))
{
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The body reads m_choices throughout, since the parameter has been moved from. An empty label
    // leaves the button pointer null.
    if (!m_choices.automaticLabel.empty()) {
        m_automatic = new wxButton(panel, wxID_ANY, m_choices.automaticLabel);
        m_automatic->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Report(wxColour(), true); });
        sizer->Add(m_automatic, 0, wxEXPAND | wxALL, 2);
    }
    m_bar = new CMFCColorBarEx(panel, m_choices.colours.empty() ? CColorButton::Palette() : m_choices.colours,
                               m_choices.columns, [this](const wxColour& c) { Report(c, false); });
    m_bar->SetSink(m_choices.sink);
    m_bar->SetStandardDialog(m_choices.standardDialog);
    m_bar->SetSelected(m_choices.current);
    sizer->Add(m_bar, 0, wxALL, 2);
    if (!m_choices.otherLabel.empty()) {
        m_other = new wxButton(panel, wxID_ANY, m_choices.otherLabel);
        m_other->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseOther(); });
        sizer->Add(m_other, 0, wxEXPAND | wxALL, 2);
    }
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    SetClientSize(panel->GetSize());
    // Comes last because WatchChildren walks the tree once; a child added afterwards would not be
    // watched.
    if (m_choices.sink) WatchChildren(this);
}

void CMFCColorPopupMenuEx::WatchChildren(wxWindow* window)
{
    // Key and mouse events do not propagate to parent windows, so the handlers are bound on every
    // window of the tree. Keys that do not close the pop-up are skipped to keep their normal
    // handling.
    window->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_ESCAPE || key == WXK_ALT || key == WXK_F10 || e.AltDown())
            ClosePopup();
        else
            e.Skip();
    });
    window->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ClosePopup(); });
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN})
        window->Bind(type, [this](wxMouseEvent& e) {
            if (!CloseOnMouse(e)) e.Skip();
        });
    for (wxWindow* child : window->GetChildren()) WatchChildren(child);
}

bool CMFCColorPopupMenuEx::CloseOnMouse(wxMouseEvent& event)
{
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window) return false;
    // The event's position is relative to the window that received it, so it goes through screen
    // coordinates to be compared with the pop-up's own client area.
    const wxPoint at = ScreenToClient(window->ClientToScreen(event.GetPosition()));
    if (wxRect(GetClientSize()).Contains(at)) return false;
    ClosePopup();
    return true;
}

void CMFCColorPopupMenuEx::Report(const wxColour& colour, bool automatic)
{
    if (m_closing) return;
    // Hides the pop-up before the receivers run. Its destruction is only queued, so m_choices can
    // still be read below.
    ClosePopup();
    if (m_choices.sink) m_choices.sink->OnColorBarChosen(automatic ? static_cast<COLORREF>(-1) : RefOf(colour));
    if (m_choices.chosen) m_choices.chosen(colour, automatic);
}

void CMFCColorPopupMenuEx::ChooseOther()
{
    if (m_closing) return;
    // Hidden but kept: the dialog runs on the bar, which tells the sink before it goes.
    m_closing = true;
    // As m_closing is already set, a ClosePopup call arriving from here on returns at once and
    // queues no Destroy while the dialog still needs the bar.
    Dismiss();
    wxWeakRef<CMFCColorPopupMenuEx> self(this);
    wxTheApp->CallAfter([self] {
        if (!self) return;
        wxColour colour;
        // The modal dialog runs its own event loop, in which the pop-up may be destroyed, so the
        // weak reference is tested again before m_choices is touched. Cancelling reports nothing
        // and goes straight to Destroy.
        if (self->m_bar->OpenColorDialog(self->m_choices.current, colour) && self) {
            if (self->m_choices.sink) self->m_choices.sink->OnColorBarChosen(RefOf(colour));
            if (self->m_choices.chosen) self->m_choices.chosen(colour, false);
        }
        if (self) self->Destroy();
    });
}

void CMFCColorPopupMenuEx::ClosePopup()
{
    if (m_closing) return;
    // Set before Dismiss so that a nested call through OnDismiss stops at the check above.
    m_closing = true;
    if (IsShown()) Dismiss();
    wxWeakRef<CMFCColorPopupMenuEx> self(this);
    // Destruction waits for the queue because the caller is often a handler of this window or of
    // one of its children. The weak reference covers the case where the window has gone by then.
    wxTheApp->CallAfter([self] {
        if (self) self->Destroy();
    });
}

void CMFCColorPopupMenuEx::OnDismiss()
{
    // Dismissed from outside (a click elsewhere, the focus gone): nothing chosen.
    ClosePopup();
}

void CMFCColorPopupMenuEx::PopupBelow(const wxRect& screenRect)
{
    // The height makes the pop-up clear the control vertically; the zero width keeps their left
    // edges aligned.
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

CColorButton::CColorButton(wxWindow* parent, int id, const wxColour& automatic, int columns) : CColorButton(parent, id)
{
    EnableAutomaticButton(lingrel_string("ids_default"), automatic);
    EnableOtherButton(lingrel_string("ids_colorbuttonother"), true);
    // Zero or less keeps the default of 8 columns.
    if (columns > 0) m_columns = columns;
}

const std::vector<wxColour>& CColorButton::Palette()
{
    static const std::vector<wxColour> colours = [] {
        std::vector<wxColour> c;
        const unsigned char levels[] = {0, 64, 128, 192, 255};
        // Blue varies fastest, then green, then red: (128, 0, 255) is at 1 * 9 + 0 * 3 + 2 = 11.
        // These 27 colours and the 5 greys make 32, or four full rows of 8. Black, middle grey and
        // white occur in both groups.
        for (unsigned char r : {0, 128, 255})
            for (unsigned char g : {0, 128, 255})
                for (unsigned char b : {0, 128, 255}) c.emplace_back(r, g, b);
        for (unsigned char v : levels) c.emplace_back(v, v, v);
        return c;
    }();
    return colours;
}

// Sends no event, unlike SelectAutomatic, which goes through Choose and so notifies the parent.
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
    // The face may be showing the automatic colour at this moment; the call does not itself switch
    // to it.
    UpdateFace();
}

void CColorButton::EnableOtherButton(const wxString& label, bool altColorDlg)
{
    m_otherLabel = label;
    m_altColorDlg = altColorDlg;
}

CMFCColorPopupMenuEx* CColorButton::OpenPopup()
{
    // The weak reference stays set until the pop-up is really destroyed, including while its
    // "other" dialog is open. A call in that time opens no second pop-up, and ClosePopup does
    // nothing if closing has begun.
    if (m_popup) {
        m_popup->ClosePopup();
        return nullptr;
    }
    ColorPopupChoices choices;
    choices.automaticLabel = m_autoLabel;
    choices.otherLabel = m_otherLabel;
    // For the automatic entry the colour passed in is an invalid one, so SelectAutomatic supplies
    // m_autoColour instead.
    choices.chosen = [this](const wxColour& c, bool automatic) {
        if (automatic)
            SelectAutomatic();
        else
            Choose(c, false);
    };
    choices.current = GetColor();
    choices.columns = m_columns;
    choices.standardDialog = !m_altColorDlg;
    auto* popup = new CMFCColorPopupMenuEx(this, std::move(choices));
    m_popup = popup;
    popup->PopupBelow(wxRect(ClientToScreen(wxPoint(0, 0)), GetSize()));
    return popup;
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
    // Runs this button's own handler first, where the marker makes it skip the event onwards. The
    // state and face are already updated, so a receiver calling GetColor gets the new colour.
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
    // Shows the label for the automatic entry, otherwise the colour in the form #0080FF.
    SetToolTip(m_automatic ? m_autoLabel : GetColor().GetAsString(wxC2S_HTML_SYNTAX));
}
