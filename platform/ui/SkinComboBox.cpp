#include "ui/SkinComboBox.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/popupwin.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/vlbox.h>

#include <algorithm>

#include "ui/Skin.h"

namespace {
// Entries the open list shows before it scrolls; also the step of Page Up and Page Down.
constexpr int kDropLines = 10;

wxFont ParentFont(const wxWindow* window)
{
    if (window->GetParent() && window->GetParent()->GetFont().IsOk()) return window->GetParent()->GetFont();
    if (window->GetFont().IsOk()) return window->GetFont();
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// One line, vertically centred, clipped to `rect`; a disabled text is embossed: a highlight
// copy one pixel down and right, then the grey text.
void DrawLine(wxDC& dc, const wxString& text, const wxRect& rect, bool enabled, const wxColour& ink)
{
    wxDCClipper clip(dc, rect);
    const int y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
    if (!enabled) {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
        dc.DrawText(text, rect.x + 1, y + 1);
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    } else {
        dc.SetTextForeground(ink);
    }
    dc.DrawText(text, rect.x, y);
}
} // namespace

// The open list: a plain list box in the system's colours under the control. The control
// keeps the keyboard; the list follows the mouse and picks on a click.
class CVisualManagerComboBox::DropList : public wxVListBox {
public:
    DropList(wxWindow* parent, CVisualManagerComboBox* owner)
        : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE), m_owner(owner)
    {
        SetFont(ParentFont(owner));
        Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            const int hit = VirtualHitTest(e.GetPosition().y);
            if (hit != wxNOT_FOUND) SetSelection(hit);
        });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
            const int hit = VirtualHitTest(e.GetPosition().y);
            if (hit == wxNOT_FOUND) return;
            m_owner->HideDropDown();
            m_owner->Pick(hit);
        });
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
            if (!m_owner->HandleKey(e)) e.Skip();
        });
    }
    int LineHeight() const { return GetCharHeight() + 4; }

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override
    {
        dc.SetFont(GetFont());
        const bool marked = IsSelected(n);
        DrawLine(dc, m_owner->GetString(static_cast<unsigned>(n)), wxRect(rect).Deflate(3, 0), true,
                 wxSystemSettings::GetColour(marked ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
    }
    wxCoord OnMeasureItem(size_t) const override { return LineHeight(); }

private:
    CVisualManagerComboBox* m_owner;
};

namespace {
class DropPopup : public wxPopupTransientWindow {
public:
    DropPopup(wxWindow* owner) : wxPopupTransientWindow(owner, wxBORDER_NONE), m_owner(owner) {}

protected:
    // A click elsewhere closes the list; the control drops its pressed look.
    void OnDismiss() override { m_owner->Refresh(); }

private:
    wxWindow* m_owner;
};
} // namespace

CVisualManagerComboBox::CVisualManagerComboBox(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
{
    Create(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CVisualManagerComboBox::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CVisualManagerComboBox::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CVisualManagerComboBox::OnLeftDown, this);
    Bind(wxEVT_KEY_DOWN, &CVisualManagerComboBox::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    SetInitialSize(size);
}

CVisualManagerComboBox::~CVisualManagerComboBox()
{
    // The client objects of the entries are ours to delete.
    Clear();
}

wxString CVisualManagerComboBox::GetString(unsigned int n) const
{
    return n < m_items.size() ? m_items[n].text : wxString();
}

void CVisualManagerComboBox::SetString(unsigned int n, const wxString& text)
{
    if (n >= m_items.size()) return;
    m_items[n].text = text;
    InvalidateBestSize();
    Refresh();
}

void CVisualManagerComboBox::SetSelection(int n)
{
    const int selection = n >= 0 && n < static_cast<int>(m_items.size()) ? n : wxNOT_FOUND;
    if (selection == m_selection) return;
    m_selection = selection;
    Refresh();
}

int CVisualManagerComboBox::DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** clientData,
                                          wxClientDataType type)
{
    const unsigned count = static_cast<unsigned>(items.GetCount());
    if (pos > m_items.size() || !count) return wxNOT_FOUND;
    HideDropDown();
    for (unsigned i = 0; i < count; ++i) {
        m_items.insert(m_items.begin() + pos + i, Item{items[i], nullptr});
        AssignNewItemClientData(pos + i, clientData, i, type);
    }
    if (m_selection >= static_cast<int>(pos)) m_selection += static_cast<int>(count);
    InvalidateBestSize();
    Refresh();
    return static_cast<int>(pos + count - 1);
}

void CVisualManagerComboBox::DoSetItemClientData(unsigned int n, void* clientData)
{
    if (n < m_items.size()) m_items[n].data = clientData;
}

void* CVisualManagerComboBox::DoGetItemClientData(unsigned int n) const
{
    return n < m_items.size() ? m_items[n].data : nullptr;
}

void CVisualManagerComboBox::DoClear()
{
    HideDropDown();
    m_items.clear();
    m_selection = wxNOT_FOUND;
    InvalidateBestSize();
    Refresh();
}

void CVisualManagerComboBox::DoDeleteOneItem(unsigned int pos)
{
    if (pos >= m_items.size()) return;
    HideDropDown();
    m_items.erase(m_items.begin() + pos);
    if (m_selection == static_cast<int>(pos))
        m_selection = wxNOT_FOUND;
    else if (m_selection > static_cast<int>(pos))
        --m_selection;
    InvalidateBestSize();
    Refresh();
}

wxSize CVisualManagerComboBox::DoGetBestSize() const
{
    wxClientDC dc(const_cast<CVisualManagerComboBox*>(this));
    dc.SetFont(ParentFont(this));
    int width = dc.GetTextExtent("Wg").x;
    for (const Item& item : m_items) width = std::max(width, dc.GetTextExtent(item.text).x);
    const int height = dc.GetCharHeight() + 10;
    // Text, the arrow's square and the border with its gap on both sides.
    return wxSize(width + height + 8, height);
}

bool CVisualManagerComboBox::IsDroppedDown() const { return m_popup && m_popup->IsShown(); }

int CVisualManagerComboBox::DropDownHighlight() const { return IsDroppedDown() ? m_list->GetSelection() : wxNOT_FOUND; }

void CVisualManagerComboBox::ShowDropDown()
{
    if (IsDroppedDown() || !IsEnabled() || m_items.empty()) return;
    if (!m_popup) {
        m_popup = new DropPopup(this);
        m_list = new DropList(m_popup, this);
    }
    const int count = static_cast<int>(m_items.size());
    m_list->SetItemCount(count);
    m_list->SetSelection(m_selection);
    const wxSize size(GetSize().x, std::min(count, kDropLines) * m_list->LineHeight() + 2);
    m_list->SetSize(size);
    m_popup->SetClientSize(size);
    if (m_selection != wxNOT_FOUND) m_list->ScrollToRow(m_selection);
    // Below the control, or above it where the screen ends.
    m_popup->Position(ClientToScreen(wxPoint(0, 0)), wxSize(0, GetSize().y));
    m_popup->Popup(this);
    Refresh();
}

void CVisualManagerComboBox::HideDropDown()
{
    if (!IsDroppedDown()) return;
    m_popup->Dismiss();
    Refresh();
}

void CVisualManagerComboBox::Pick(int n)
{
    if (n < 0 || n >= static_cast<int>(m_items.size()) || n == m_selection) return;
    m_selection = n;
    Refresh();
    SendSelectionChangedEvent(wxEVT_CHOICE);
}

namespace {
// Where a step key moves the mark at `at` among the entries 0..`last` (-1: none marked);
// wxNOT_FOUND for any other key. Left and Right step
// only where `sideways` (on the closed control).
int StepTarget(int key, int at, int last, bool sideways)
{
    int to;
    switch (key) {
    case WXK_LEFT:
        if (!sideways) return wxNOT_FOUND;
        [[fallthrough]];
    case WXK_UP:
        to = at < 0 ? 0 : at - 1;
        break;
    case WXK_RIGHT:
        if (!sideways) return wxNOT_FOUND;
        [[fallthrough]];
    case WXK_DOWN:
        to = at + 1;
        break;
    case WXK_PAGEUP:
        to = at - kDropLines;
        break;
    case WXK_PAGEDOWN:
        to = at + kDropLines;
        break;
    case WXK_HOME:
        to = 0;
        break;
    case WXK_END:
        to = last;
        break;
    default:
        return wxNOT_FOUND;
    }
    return std::clamp(to, 0, last);
}
} // namespace

bool CVisualManagerComboBox::HandleKey(const wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const bool alt = event.AltDown();
    const int last = static_cast<int>(m_items.size()) - 1;
    if (last < 0 || !IsEnabled()) return false;
    if (IsDroppedDown()) {
        const int at = m_list->GetSelection();
        if (key == WXK_ESCAPE) {
            HideDropDown();
            return true;
        }
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_F4 || (alt && key == WXK_UP)) {
            HideDropDown();
            Pick(at);
            return true;
        }
        const int to = StepTarget(key, at, last, false);
        if (to == wxNOT_FOUND) return false;
        m_list->SetSelection(to);
        m_list->ScrollToRow(to);
        return true;
    }
    if (key == WXK_F4 || (alt && (key == WXK_DOWN || key == WXK_UP))) {
        ShowDropDown();
        return true;
    }
    const int to = StepTarget(key, m_selection, last, true);
    if (to == wxNOT_FOUND) return false;
    Pick(to);
    return true;
}

void CVisualManagerComboBox::OnKeyDown(wxKeyEvent& event)
{
    if (!HandleKey(event)) event.Skip();
}

void CVisualManagerComboBox::OnLeftDown(wxMouseEvent&)
{
    if (!IsEnabled()) return;
    SetFocus();
    if (IsDroppedDown())
        HideDropDown();
    else
        ShowDropDown();
}

void CVisualManagerComboBox::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    Draw(dc);
}

void CVisualManagerComboBox::Draw(wxDC& dc)
{
    const wxRect client(GetClientSize());
    const bool enabled = IsEnabled();
    const wxString text = m_selection != wxNOT_FOUND ? m_items[m_selection].text : wxString();
    dc.SetFont(ParentFont(this));
    if (!ui::SkinIsBlack()) {
        wxColour back = GetParent()->GetBackgroundColour();
        if (!back.IsOk()) back = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        dc.SetBrush(wxBrush(back));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(client);
        int flags = 0;
        if (!enabled) flags |= wxCONTROL_DISABLED;
        if (IsDroppedDown()) flags |= wxCONTROL_PRESSED;
        // The platform draws its read-only drop-down list as a push button with a down arrow.
        wxRendererNative& renderer = wxRendererNative::Get();
        renderer.DrawPushButton(this, dc, client, flags);
        const int arrow = client.height;
        renderer.DrawDropArrow(this, dc, wxRect(client.GetRight() + 1 - arrow, client.y, arrow, client.height),
                               flags & wxCONTROL_DISABLED);
        if (HasFocus()) renderer.DrawFocusRect(this, dc, wxRect(client).Deflate(3), 0);
        const wxRect room(client.x + 6, client.y, client.width - arrow - 6, client.height);
        if (!text.empty() && room.width > 0)
            DrawLine(dc, text, room, enabled, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
        return;
    }
    // Black style: the skin's face inside a border of its text colour; the text and the
    // arrow only where two pixels in from each side at least 16 remain.
    // The ring as a fill under the face, so that every pixel of it, corners too, is the
    // border colour whatever the pen rules of the device.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(enabled ? GetSkinTextColor() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)));
    dc.DrawRectangle(client);
    dc.SetBrush(wxBrush(GetSkinBackColor()));
    dc.DrawRectangle(wxRect(client).Deflate(1));
    const wxRect rest = wxRect(client).Deflate(2);
    if (rest.width < 16) return;
    const int side = std::min(rest.height, rest.width);
    const wxRect square(rest.GetRight() + 1 - side, rest.y + (rest.height - side) / 2, side, side);
    const wxRect room(rest.x, rest.y, rest.width - side, rest.height);
    if (!text.empty() && room.width > 0) DrawLine(dc, text, room, enabled, GetSkinTextColor());
    // The down arrow, centred in its square: white, or grey when disabled.
    const int half = std::max(2, side / 5);
    const wxPoint centre(square.x + square.width / 2, square.y + square.height / 2);
    const wxPoint tip[] = {{centre.x - half, centre.y - half / 2},
                           {centre.x + half, centre.y - half / 2},
                           {centre.x, centre.y + half / 2 + 1}};
    const wxColour arrow = enabled ? *wxWHITE : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    dc.SetPen(wxPen(arrow));
    dc.SetBrush(wxBrush(arrow));
    // Crisp, as the arrow image it stands for: no blended edge pixels.
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    const wxAntialiasMode smooth = gc ? gc->GetAntialiasMode() : wxANTIALIAS_NONE;
    if (gc) gc->SetAntialiasMode(wxANTIALIAS_NONE);
    dc.DrawPolygon(3, tip);
    if (gc) gc->SetAntialiasMode(smooth);
}
