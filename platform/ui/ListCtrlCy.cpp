/*
 * Paints and drives a report list made of a header control above a scrolled canvas, asking the
 * subclass for a cell's text when it is painted, measured or copied. Events reach the canvas first
 * and are handed to the list, which turns positions into rows and columns, updates the selection
 * and then notifies the subclass. m_columns is the master copy of the widths that painting, hit
 * testing and the header rely on, and m_selected carries one byte per row, so code that changes
 * m_count resizes it as well. A change of row count, row height or column width goes through
 * UpdateVirtualSize, which also brings the header in line with the horizontal scroll.
 */
#include "ui/ListCtrlCy.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/headerctrl.h>
#include <wx/renderer.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "ui/ScreenDpi.h"
#include "ui/SkinHeader.h"
#include "win/WinTypes.h"

wxSize GetCheckBoxSize(wxWindow* window)
{
    // A null window leaves 0 x 0 here and so takes the same fallback as a renderer without a size;
    // at 192 DPI that gives 26 x 26.
    wxSize size = window ? wxRendererNative::Get().GetCheckBoxSize(window) : wxSize();
    if (size.x <= 0 || size.y <= 0) size = wxSize(MulDiv(13, ScreenDpiX, 96), MulDiv(13, ScreenDpiY, 96));
    return size;
}

wxRect CenterRectToSize(const wxRect& rect, const wxSize& size)
{
    wxRect r = rect;
    if (r.width > size.x) {
        r.x += (r.width - size.x) / 2;
        r.width = size.x;
    }
    // Integer halving puts the odd pixel after the box: a cell 20 high and a box 13 high leave 3
    // pixels above and 4 below.
    if (r.height > size.y) {
        r.y += (r.height - size.y) / 2;
        r.height = size.y;
    }
    return r;
}

wxRect PlaceCheckBoxRect(const wxRect& rect, const wxSize& size)
{
    wxRect r = CenterRectToSize(rect, size);
    // Only the vertical centring is kept; the horizontal part is worked out again from the cell.
    // At 96 DPI a 13 wide box starts 4 pixels into a 40 wide cell but 2 pixels into a 15 wide one,
    // and a cell narrower than the box gives it the cell's whole width.
    r.x = rect.x;
    r.width = rect.width;
    if (rect.width >= size.x) {
        r.x = rect.x + std::min(rect.width - size.x, ScaleByDpiX(4));
        r.width = size.x;
    }
    return r;
}

void DrawCheckBox(wxWindow* window, wxDC& dc, const wxRect& box, bool checked, bool highlighted)
{
    int flags = checked ? static_cast<int>(wxCONTROL_CHECKED) : 0;
    if (highlighted) flags |= wxCONTROL_CURRENT;
    wxRendererNative::Get().DrawCheckBox(window, dc, box, flags);
}

// The scrolled area under the header; it paints through the list and hands it the input.
class CListCtrlCy::RowArea : public wxScrolledCanvas {
public:
    explicit RowArea(CListCtrlCy* list)
        : wxScrolledCanvas(list, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxWANTS_CHARS),
          m_list(list)
    {
        // wxAutoBufferedPaintDC requires this style; the background is no longer erased
        // beforehand, so PaintRows has to fill the whole visible area itself.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            // Shifts the origin by the scroll position, which lets PaintRows draw in unscrolled
            // list coordinates.
            DoPrepareDC(dc);
            m_list->PaintRows(dc);
        });
        for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN})
            Bind(type, [this](wxMouseEvent& e) { m_list->HandleMouse(e); });
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { m_list->HandleKey(e); });
        Bind(wxEVT_SCROLLWIN_THUMBTRACK, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_LINEUP, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_LINEDOWN, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_PAGEUP, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_PAGEDOWN, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_TOP, &RowArea::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_BOTTOM, &RowArea::OnScroll, this);
    }

    // Keeps the header level with the rows when the canvas moves its contents. Meeting the same
    // scroll twice, here and in OnScroll, does no harm, since SyncHeaderScroll acts only on a
    // changed position.
    void ScrollWindow(int dx, int dy, const wxRect* rect) override
    {
        wxScrolledCanvas::ScrollWindow(dx, dy, rect);
        m_list->SyncHeaderScroll();
    }

private:
    void OnScroll(wxScrollWinEvent& e)
    {
        // Skipping lets the base class do the actual scrolling. The view start is still the old
        // one at this point, so the header is synchronised after the event has been processed.
        e.Skip();
        CallAfter([this] { m_list->SyncHeaderScroll(); });
    }
    CListCtrlCy* m_list;
};

CListCtrlCy::CListCtrlCy(wxWindow* parent, int id, bool gridLines)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxWANTS_CHARS), m_gridLines(gridLines),
      m_text(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)),
      m_background(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW))
{
    // Both children belong to this panel as their wxWidgets parent, which destroys them; the list
    // must not delete them.
    m_header = new CVisualManagerHeaderCtrl(this, wxID_ANY);
    m_area = new RowArea(this);
    m_area->SetBackgroundColour(m_background);
    // One pixel per scroll unit: the values of GetViewStart and Scroll are used as pixels
    // throughout, and another rate would break painting, EnsureVisible and the header offset.
    m_area->SetScrollRate(1, 1);
    const int textHeight = GetCharHeight();
    // Two pixels above and below the text, but at least 20 in all: a text height of 13 gives 20,
    // one of 18 gives 22.
    m_rowHeight = std::max(textHeight + 4, 20);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_header, 0, wxEXPAND);
    sizer->Add(m_area, 1, wxEXPAND);
    SetSizer(sizer);
    m_header->Bind(wxEVT_HEADER_RESIZING, &CListCtrlCy::OnHeaderResize, this);
    m_header->Bind(wxEVT_HEADER_END_RESIZE, &CListCtrlCy::OnHeaderResize, this);
    // The keys are handled by the row area, so focus given to the panel is passed on to it.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_area->SetFocus(); });
}

CListCtrlCy::~CListCtrlCy() = default;

// Defined here because the conversion to wxWindow needs the complete RowArea class, which the
// header only declares.
wxWindow* CListCtrlCy::GetRowArea() const { return m_area; }

// The position is clamped, so the returned index can differ from the one asked for: with three
// columns, position 10 inserts at 3. A negative width becomes 0, which hides the column.
int CListCtrlCy::InsertColumn(int position, const wxString& title, int width, Align align, std::intptr_t data)
{
    position = std::clamp(position, 0, GetColumnCount());
    m_columns.insert(m_columns.begin() + position, Column{title, std::max(width, 0), align, data});
    RebuildHeader();
    return position;
}

void CListCtrlCy::DeleteAllColumns()
{
    m_columns.clear();
    RebuildHeader();
}

int CListCtrlCy::GetColumnWidth(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_columns[column].width : 0;
}

// Meant for code, not for the user's dragging: it rebuilds the header and does not call
// OnColumnResized.
void CListCtrlCy::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= GetColumnCount()) return;
    m_columns[column].width = std::max(width, 0);
    RebuildHeader();
}

int CListCtrlCy::FitColumnsToText()
{
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    // The header's renderer keeps 5 pixels (at 96 DPI) free on each side of a title, the rows
    // the cell margin of PaintRows.
    const int titleMargins = 2 * ScaleByDpiX(5), cellMargins = 2 * ScaleByDpiX(3);
    int total = 0;
    for (int c = 0; c < GetColumnCount(); ++c) {
        // Starting from the present width is what prevents narrowing. At 96 DPI a column 40 wide
        // with a 50 pixel title grows to 60, and a 70 pixel cell text then takes it to 76.
        int width = std::max(m_columns[c].width, dc.GetTextExtent(m_columns[c].title).x + titleMargins);
        // Asks for the text of every row, not just the visible ones, so the cost grows with rows
        // times columns.
        for (int row = 0; row < m_count; ++row) {
            const wxString text = OnGetItemText(row, c);
            if (!text.empty()) width = std::max(width, dc.GetTextExtent(text).x + cellMargins);
        }
        m_columns[c].width = width;
        total += width;
    }
    // The widths were stored directly, so the header is rebuilt once instead of once per column.
    RebuildHeader();
    return total;
}

void CListCtrlCy::SizeToColumns(const wxSize& minimum)
{
    const int columns = FitColumnsToText() + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + ScaleByDpiX(4);
    SetMinSize(wxSize(std::max(columns, minimum.x), minimum.y));
}

std::intptr_t CListCtrlCy::GetColumnData(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_columns[column].data : 0;
}

wxString CListCtrlCy::GetColumnTitle(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_columns[column].title : wxString();
}

// The header keeps its own copies of the columns, so they are dropped and added again in the order
// of m_columns; that keeps a header index equal to a column index, as OnHeaderResize expects.
void CListCtrlCy::RebuildHeader()
{
    m_header->DeleteAllColumns();
    for (const Column& c : m_columns) {
        wxHeaderColumnSimple column(c.title, c.width,
                                    c.align == AlignLeft     ? wxALIGN_LEFT
                                    : c.align == AlignCentre ? wxALIGN_CENTRE
                                                             : wxALIGN_RIGHT,
                                    wxCOL_RESIZABLE);
        m_header->AppendColumn(column);
    }
    UpdateVirtualSize();
    m_area->Refresh();
}

void CListCtrlCy::UpdateVirtualSize()
{
    int width = 0;
    for (const Column& c : m_columns) width += c.width;
    m_area->SetVirtualSize(width, m_count * m_rowHeight);
    // A smaller virtual size can move the view start, and the header has to follow.
    SyncHeaderScroll();
}

void CListCtrlCy::SyncHeaderScroll()
{
    int x = 0, y = 0;
    m_area->GetViewStart(&x, &y);
    if (x != m_headerScroll) {
        // Moves the header by the difference only: going from offset 30 to 50 shifts its contents
        // by -20, to the left.
        m_header->ScrollWindow(m_headerScroll - x, 0);
        m_headerScroll = x;
    }
}

// Starts the selection afresh even when the count stays the same, and forgets the anchor, because
// the rows may now stand for other data. OnSelectionChanged is not called. The hot row survives if
// it is still in range.
void CListCtrlCy::SetItemCount(int count)
{
    m_count = std::max(count, 0);
    m_selected.assign(static_cast<std::size_t>(m_count), 0);
    if (m_hot >= m_count) m_hot = -1;
    m_anchor = -1;
    UpdateVirtualSize();
    m_area->Refresh();
}

// Unlike SetItemCount, keeps the selection, the anchor and the hot row, so a list can grow while
// the user works in it.
void CListCtrlCy::AppendItems(int count)
{
    if (count <= 0) return;
    m_count += count;
    m_selected.resize(static_cast<std::size_t>(m_count), 0);
    UpdateVirtualSize();
}

void CListCtrlCy::DeleteLastItem()
{
    if (m_count == 0) return;
    --m_count;
    m_selected.resize(static_cast<std::size_t>(m_count));
    // The hot row and the anchor must not point past the end: HandleMouse and HandleKey use the
    // anchor as a row index without checking it against the count.
    if (m_hot >= m_count) m_hot = -1;
    if (m_anchor >= m_count) m_anchor = -1;
    UpdateVirtualSize();
    m_area->Refresh();
}

void CListCtrlCy::RefreshItem(int row) { RefreshItems(row, row); }

void CListCtrlCy::RefreshItems(int first, int last)
{
    if (m_count == 0 || last < first) return;
    // Clamping also absorbs the row -1 that SetHotItem passes for "none": first becomes 0, last
    // stays -1, and the next test returns.
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (last < first) return;
    wxRect r(0, first * m_rowHeight, std::max(m_area->GetVirtualSize().x, m_area->GetClientSize().x),
             (last - first + 1) * m_rowHeight);
    int x = 0, y = 0;
    m_area->CalcScrolledPosition(r.x, r.y, &x, &y);
    r.x = x;
    r.y = y;
    r.width = m_area->GetClientSize().x;
    m_area->RefreshRect(r, false);
}

void CListCtrlCy::RefreshAll() { m_area->Refresh(); }

bool CListCtrlCy::IsSelected(int row) const { return row >= 0 && row < m_count && m_selected[row]; }

void CListCtrlCy::SelectItem(int row, bool select)
{
    // A call that changes nothing neither repaints nor notifies. The anchor is left alone, so a
    // later Shift+click still extends from the row the user last picked.
    if (row < 0 || row >= m_count || (m_selected[row] != 0) == select) return;
    m_selected[row] = select ? 1 : 0;
    RefreshItem(row);
    OnSelectionChanged();
}

void CListCtrlCy::ClearSelection()
{
    bool changed = false;
    for (int i = 0; i < m_count; ++i)
        if (m_selected[i]) {
            m_selected[i] = 0;
            changed = true;
        }
    // Notifies only if a row was really selected; SelectAll and SetSelectionTo notify without such
    // a test.
    if (!changed) return;
    m_area->Refresh();
    OnSelectionChanged();
}

void CListCtrlCy::SelectAll()
{
    if (m_count == 0) return;
    std::fill(m_selected.begin(), m_selected.end(), 1);
    m_area->Refresh();
    OnSelectionChanged();
}

// Makes `row` the sole selected row and the anchor from which Shift+click and the arrow keys
// continue.
void CListCtrlCy::SetSelectionTo(int row)
{
    std::fill(m_selected.begin(), m_selected.end(), 0);
    if (row >= 0 && row < m_count) m_selected[row] = 1;
    m_anchor = row;
    m_area->Refresh();
    OnSelectionChanged();
}

std::vector<int> CListCtrlCy::GetSelectedItems() const
{
    std::vector<int> rows;
    for (int i = 0; i < m_count; ++i)
        if (m_selected[i]) rows.push_back(i);
    return rows;
}

int CListCtrlCy::GetFirstSelected() const
{
    for (int i = 0; i < m_count; ++i)
        if (m_selected[i]) return i;
    return -1;
}

int CListCtrlCy::GetSelectedCount() const
{
    // Counting the value 1 is enough because m_selected is only ever given 0 or 1.
    return static_cast<int>(std::count(m_selected.begin(), m_selected.end(), 1));
}

void CListCtrlCy::SetHotItem(int row)
{
    if (row >= m_count) row = -1;
    if (row == m_hot) return;
    // Both rows are repainted after m_hot has changed, the old one to lose the hot colour and the
    // new one to gain it.
    const int old = m_hot;
    m_hot = row;
    RefreshItem(old);
    RefreshItem(row);
}

bool CListCtrlCy::IsRowFullyVisible(int row) const
{
    if (row < 0 || row >= m_count) return false;
    int x = 0, y = 0;
    m_area->GetViewStart(&x, &y);
    const int height = m_area->GetClientSize().y;
    // With rows 20 high, a view starting at 30 and 100 pixels of height, row 1 (20 to 40) is cut
    // off at the top and row 6 (120 to 140) at the bottom; rows 2 to 5 pass.
    return row * m_rowHeight >= y && (row + 1) * m_rowHeight <= y + height;
}

void CListCtrlCy::EnsureVisible(int row)
{
    if (row < 0 || row >= m_count || IsRowFullyVisible(row)) return;
    int x = 0, y = 0;
    m_area->GetViewStart(&x, &y);
    const int height = m_area->GetClientSize().y;
    const int top = row * m_rowHeight;
    // Scrolls no further than needed: a row above the view is aligned with the top edge, one below
    // with the bottom edge. For row 9 at 20 pixels and a 100 pixel area at the top, the new start
    // is 180 + 20 - 100 = 100.
    int newY = top < y ? top : top + m_rowHeight - height;
    m_area->Scroll(x, std::max(newY, 0));
}

void CListCtrlCy::SetRowHeight(int height)
{
    // Never below 1, since HitTest and PaintRows divide by the row height.
    m_rowHeight = std::max(height, 1);
    UpdateVirtualSize();
    m_area->Refresh();
}

// The column is found independently of the row, so it can be valid while the result is -1 below
// the last row. A column of width 0 is never hit, because its range is empty.
int CListCtrlCy::HitTest(const wxPoint& areaPoint, int* column) const
{
    int x = 0, y = 0;
    m_area->CalcUnscrolledPosition(areaPoint.x, areaPoint.y, &x, &y);
    if (column) {
        *column = -1;
        int left = 0;
        for (int c = 0; c < GetColumnCount(); ++c) {
            if (x >= left && x < left + m_columns[c].width) {
                *column = c;
                break;
            }
            left += m_columns[c].width;
        }
    }
    // Needed before the division, which rounds towards zero: -5 / 20 would name row 0.
    if (y < 0) return -1;
    const int row = y / m_rowHeight;
    return row < m_count ? row : -1;
}

// The reverse of HitTest, giving client coordinates that may lie outside the visible area. An
// unknown column gives a rectangle of width 0.
wxRect CListCtrlCy::GetCellRect(int row, int column) const
{
    int left = 0;
    for (int c = 0; c < column && c < GetColumnCount(); ++c) left += m_columns[c].width;
    wxRect r(left, row * m_rowHeight, GetColumnWidth(column), m_rowHeight);
    int x = 0, y = 0;
    m_area->CalcScrolledPosition(r.x, r.y, &x, &y);
    r.x = x;
    r.y = y;
    return r;
}

void CListCtrlCy::SetListColours(const wxColour& text, const wxColour& background)
{
    // An invalid colour keeps the current one, so a caller can change just one of the two.
    if (text.IsOk()) m_text = text;
    if (background.IsOk()) m_background = background;
    m_area->SetBackgroundColour(m_background);
    m_area->Refresh();
}

wxString CListCtrlCy::OnGetItemText(int, int) const { return wxString(); }

bool CListCtrlCy::DrawCell(wxDC&, int, int, const wxRect&, bool) { return false; }

void CListCtrlCy::PaintRows(wxDC& dc)
{
    const wxSize client = m_area->GetClientSize();
    int vx = 0, vy = 0;
    m_area->GetViewStart(&vx, &vy);
    // Row backgrounds reach at least the right edge of the view, even where the columns end
    // earlier: 300 visible pixels scrolled by 50 need 350.
    const int totalWidth = std::max(m_area->GetVirtualSize().x, client.x + vx);
    dc.SetBackground(wxBrush(m_background));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_background));
    dc.DrawRectangle(vx, vy, client.x, client.y);
    if (m_count == 0) return;
    const int first = std::max(vy / m_rowHeight, 0);
    // Includes a row that shows only in part. For a view at 30, 100 high, with rows of 20, rows 1
    // to 6 are painted if the list has that many.
    const int last = std::min((vy + client.y) / m_rowHeight, m_count - 1);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour highlightText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    const wxColour hot = highlight.ChangeLightness(170);
    const int margin = ScaleByDpiX(3);
    dc.SetFont(GetFont());
    for (int row = first; row <= last; ++row) {
        const bool selected = m_selected[row] != 0;
        const wxRect rowRect(0, row * m_rowHeight, totalWidth, m_rowHeight);
        // Selection wins over the hot colour when a row is both.
        const wxColour back = selected ? highlight : row == m_hot ? hot : m_background;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(back));
        dc.DrawRectangle(rowRect);
        int left = 0;
        for (int c = 0; c < GetColumnCount(); ++c) {
            const Column& column = m_columns[c];
            const wxRect cell(left, rowRect.y, column.width, m_rowHeight);
            left += column.width;
            // Tested after `left` has advanced, and before the subclass is asked for anything
            // about a hidden column.
            if (cell.width <= 0) continue;
            // Holds for one cell only and also confines what a subclass draws in DrawCell; it is
            // gone again before the grid lines are drawn.
            wxDCClipper clip(dc, cell);
            if (DrawCell(dc, row, c, cell, selected)) continue;
            const wxString text = OnGetItemText(row, c);
            if (text.empty()) continue;
            dc.SetTextForeground(selected ? highlightText : m_text);
            const wxRect inner = cell.Deflate(margin, 0);
            // A column narrower than its two margins leaves no inner width, so at least 1 is
            // passed.
            const wxString shown = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(inner.width, 1));
            const int align = (column.align == AlignLeft     ? wxALIGN_LEFT
                               : column.align == AlignCentre ? wxALIGN_CENTRE_HORIZONTAL
                                                             : wxALIGN_RIGHT) |
                              wxALIGN_CENTRE_VERTICAL;
            dc.DrawLabel(shown, inner, align);
        }
        // Drawn after the cells so that no cell covers the lines. Each vertical line takes the
        // last pixel of its column: a first column 60 wide has it at x = 59. DrawLine leaves out
        // its end point, hence the + 1 at the bottom.
        if (m_gridLines) {
            dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT)));
            dc.DrawLine(0, rowRect.GetBottom(), totalWidth, rowRect.GetBottom());
            int x = 0;
            for (const Column& column : m_columns) {
                x += column.width;
                dc.DrawLine(x - 1, rowRect.y, x - 1, rowRect.GetBottom() + 1);
            }
        }
    }
}

void CListCtrlCy::HandleMouse(wxMouseEvent& event)
{
    m_area->SetFocus();
    int column = -1;
    const int row = HitTest(event.GetPosition(), &column);
    if (event.GetEventType() == wxEVT_RIGHT_DOWN) {
        // A right click inside the selection keeps it, so a command can apply to all selected
        // rows. The notification follows even with row -1, for a click on empty space.
        if (row >= 0 && !IsSelected(row)) SetSelectionTo(row);
        OnRowRightClick(row, event.GetPosition());
        return;
    }
    // The selection is already set by the ordinary press that comes before a double click.
    if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
        if (row >= 0) OnRowDoubleClick(row, column);
        return;
    }
    if (row < 0) {
        ClearSelection();
    } else if (event.ControlDown()) {
        // Ctrl toggles this one row and makes it the anchor, even when it has just been
        // deselected.
        m_selected[row] = m_selected[row] ? 0 : 1;
        m_anchor = row;
        RefreshItem(row);
        OnSelectionChanged();
    } else if (event.ShiftDown() && m_anchor >= 0) {
        // The anchor stays put, so repeated Shift+clicks pivot around it: with anchor 5, a click
        // on 8 selects 5 to 8, and a click on 3 then selects 3 to 5.
        std::fill(m_selected.begin(), m_selected.end(), 0);
        for (int i = std::min(m_anchor, row); i <= std::max(m_anchor, row); ++i) m_selected[i] = 1;
        m_area->Refresh();
        OnSelectionChanged();
    } else {
        SetSelectionTo(row);
    }
    if (row >= 0) OnRowClick(row, column, event.GetPosition());
}

void CListCtrlCy::HandleKey(wxKeyEvent& event)
{
    // The subclass comes first and can take over any key, including the list's own shortcuts.
    if (OnListKey(event)) return;
    const int key = event.GetKeyCode();
    if (event.ControlDown() && (key == 'A' || key == 'a')) {
        SelectAll();
        return;
    }
    if (event.ControlDown() && (key == 'C' || key == 'c')) {
        CopySelection();
        return;
    }
    if (key == WXK_UP || key == WXK_DOWN || key == WXK_HOME || key == WXK_END) {
        if (m_count == 0) return;
        // Without an anchor or a selection this is -1, and the clamps below then send both Up and
        // Down to row 0.
        int current = m_anchor >= 0 ? m_anchor : GetFirstSelected();
        if (key == WXK_UP)
            current = std::max(current - 1, 0);
        else if (key == WXK_DOWN)
            current = std::min(current + 1, m_count - 1);
        else if (key == WXK_HOME)
            current = 0;
        else
            current = m_count - 1;
        // The movement keys reduce a multiple selection to one row, whether or not Shift is held.
        SetSelectionTo(current);
        EnsureVisible(current);
        return;
    }
    event.Skip();
}

void CListCtrlCy::OnHeaderResize(wxHeaderCtrlEvent& event)
{
    event.Skip(); // the simple header keeps its own copy of the width
    const int column = event.GetColumn();
    if (column < 0 || column >= GetColumnCount()) return;
    // Only the list's copy is updated. RebuildHeader would delete the header's columns while the
    // user is still dragging one.
    m_columns[column].width = std::max(event.GetWidth(), 0);
    UpdateVirtualSize();
    m_area->Refresh();
    OnColumnResized(column);
}

wxString CListCtrlCy::GetSelectionText() const
{
    wxString text;
    if (GetColumnCount() == 0) return text;
    // Testing `text` for emptiness would not do: if the first selected row has an empty text, the
    // line break after it would be lost.
    bool first = true;
    for (int row = 0; row < m_count; ++row) {
        if (!m_selected[row]) continue;
        if (!first) text += "\r\n";
        first = false;
        for (int c = 0; c < GetColumnCount(); ++c) {
            if (c) text += '\t';
            text += OnGetItemText(row, c);
        }
    }
    return text;
}

bool CListCtrlCy::CopySelection()
{
    const wxString text = GetSelectionText();
    if (text.empty()) return false;
    // Opens the clipboard and closes it again on every return; it tests false when the clipboard
    // could not be opened.
    wxClipboardLocker lock;
    if (!lock) return false;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    return wxTheClipboard->SetData(new wxTextDataObject(text));
}
