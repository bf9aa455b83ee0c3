/*
 * Paints a list header column by column and keeps track of the column under the mouse. Motion,
 * leaving and scrolling each change one of two integers, the hot column's index or the horizontal
 * offset in pixels, and painting works from those two and the columns themselves. Drawing and hit
 * testing both walk the columns in display order from the same offset and skip hidden ones; if the
 * two walks differed, the wrong column would light up.
 */
#include "ui/SkinHeader.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>

#include "ui/Skin.h"

CVisualManagerHeaderCtrl::CVisualManagerHeaderCtrl(wxWindow* parent, int id) : wxHeaderCtrlSimple(parent, id)
{
    // With this style nothing erases the background before the paint event, so Draw has to cover
    // the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Bound handlers run before the platform header's own painting, which is left out; its
    // mouse handling (resizing, clicks) stays.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        Draw(dc);
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        const int hot = ColumnAt(e.GetX());
        if (hot != m_hot) {
            m_hot = hot;
            Refresh();
        }
        // Skipping passes the motion on to the platform header, which needs it for resizing.
        e.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        if (m_hot != -1) {
            m_hot = -1;
            Refresh();
        }
        e.Skip();
    });
}

void CVisualManagerHeaderCtrl::ScrollWindow(int dx, int dy, const wxRect* rect)
{
    // The argument is a step, not a position: steps of -30 and -20 leave the offset at -50, and
    // the first column then starts 50 pixels left of the window.
    m_scroll += dx;
    wxHeaderCtrlSimple::ScrollWindow(dx, dy, rect);
}

int CVisualManagerHeaderCtrl::ColumnAt(int x) const
{
    int left = m_scroll;
    for (unsigned idx : GetColumnsOrder()) {
        const wxHeaderColumn& column = GetColumn(idx);
        if (column.IsHidden()) continue;
        // The right edge is exclusive: with columns 100 and 50 wide at offset 0, x = 100 is in the
        // second. The result is the column's index, not its place on screen, so it stays
        // comparable in Draw after a reorder.
        if (x >= left && x < left + column.GetWidth()) return static_cast<int>(idx);
        left += column.GetWidth();
    }
    return -1;
}

void CVisualManagerHeaderCtrl::Draw(wxDC& dc)
{
    const ui::SkinPalette& skin = ui::CurrentSkinPalette();
    const bool black = ui::SkinIsBlack();
    const wxSize size = GetClientSize();
    dc.SetFont(GetFont());
    if (black) {
        const wxColour text = GetSkinTextColor();
        dc.SetBackground(wxBrush(GetSkinBackColor()));
        dc.Clear();
        dc.SetTextForeground(text);
        dc.SetPen(wxPen(text));
    }
    wxRendererNative& renderer = wxRendererNative::Get();
    int x = m_scroll;
    for (unsigned idx : GetColumnsOrder()) {
        const wxHeaderColumn& column = GetColumn(idx);
        if (column.IsHidden()) continue;
        const wxRect cell(x, 0, column.GetWidth(), size.y);
        // Advanced before anything is drawn, since the black branch leaves the iteration early;
        // after the loop it is the right end of the last visible column.
        x += column.GetWidth();
        if (black) {
            dc.DrawLabel(column.GetTitle(), wxRect(cell).Deflate(4, 0),
                         column.GetAlignment() | wxALIGN_CENTRE_VERTICAL);
            dc.DrawLine(cell.GetRight(), 2, cell.GetRight(), size.y - 2);
            continue;
        }
        wxHeaderButtonParams params;
        params.m_labelText = column.GetTitle();
        params.m_labelFont = GetFont();
        params.m_labelAlignment = column.GetAlignment();
        // The skin's text colour on the buttons under its Office 2007 styles.
        if (skin.office2007) params.m_labelColour = GetSkinTextColor();
        int flags = IsEnabled() ? 0 : int(wxCONTROL_DISABLED);
        if (static_cast<int>(idx) == m_hot) flags |= wxCONTROL_CURRENT;
        const wxHeaderSortIconType sort = !column.IsSortKey()             ? wxHDR_SORT_ICON_NONE
                                          : column.IsSortOrderAscending() ? wxHDR_SORT_ICON_UP
                                                                          : wxHDR_SORT_ICON_DOWN;
        renderer.DrawHeaderButton(this, dc, cell, flags, sort, &params);
    }
    if (black) {
        dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    } else if (x < size.x) {
        // The space after the last column is an empty button, as the platform header draws it.
        renderer.DrawHeaderButton(this, dc, wxRect(x, 0, size.x - x, size.y),
                                  IsEnabled() ? 0 : int(wxCONTROL_DISABLED));
    }
}
