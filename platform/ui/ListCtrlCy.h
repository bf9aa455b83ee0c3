// The report list of the application: a header over a scrolled row area whose texts are
// asked for on demand, cells that a subclass may draw itself (check boxes, samples),
// multi-selection, a hot row, list and header colours, Ctrl+A and Ctrl+C.
//
// The generic wxListCtrl cannot centre drawn cells nor tell which cell a click hit, so the
// rows are painted here. The list holds no data: a subclass answers OnGetItemText and may
// draw cells in DrawCell.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

class wxDC;
class CVisualManagerHeaderCtrl;
class wxHeaderCtrlEvent;
class wxKeyEvent;
class wxPaintEvent;
class wxMouseEvent;

// The size of a check box drawn by the platform renderer for `window` (13 x 13 at 96 DPI
// when the renderer has no size).
wxSize GetCheckBoxSize(wxWindow* window);
// On each axis where `rect` is larger than `size`, moves its start by half the difference
// and sets its extent to the size; a smaller axis is left alone.
wxRect CenterRectToSize(const wxRect& rect, const wxSize& size);
// Horizontally the box sits near the left edge (at most 4 pixels at 96 DPI in); vertically
// as CenterRectToSize.
wxRect PlaceCheckBoxRect(const wxRect& rect, const wxSize& size);
// Draws a check box through the platform renderer.
void DrawCheckBox(wxWindow* window, wxDC& dc, const wxRect& box, bool checked, bool highlighted);

class CListCtrlCy : public wxPanel {
public:
    enum Align { AlignLeft, AlignCentre, AlignRight };

    CListCtrlCy(wxWindow* parent, int id, bool gridLines = false);
    ~CListCtrlCy() override;

    // Columns, in display order.
    int InsertColumn(int position, const wxString& title, int width, Align align, std::intptr_t data = 0);
    void DeleteAllColumns();
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    int GetColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    // Widens each column to the widest of its title on the header and its rows' texts (never
    // narrows one), and returns the columns' total width. For a list whose rows are known
    // when it opens.
    int FitColumnsToText();
    // FitColumnsToText, and a smallest size wide enough for all columns with the vertical
    // scroll bar beside them (at least `minimum`).
    void SizeToColumns(const wxSize& minimum);
    std::intptr_t GetColumnData(int column) const;
    wxString GetColumnTitle(int column) const;

    // Rows: the list only knows how many there are.
    int GetItemCount() const { return m_count; }
    void SetItemCount(int count);
    void AppendItems(int count);
    void DeleteLastItem();
    void DeleteAllItems() { SetItemCount(0); }
    void RefreshItem(int row);
    void RefreshItems(int first, int last);
    void RefreshAll();

    // Selection and the hot row.
    bool IsSelected(int row) const;
    void SelectItem(int row, bool select = true);
    void ClearSelection();
    void SelectAll();
    std::vector<int> GetSelectedItems() const;
    int GetFirstSelected() const;
    int GetSelectedCount() const;
    int GetHotItem() const { return m_hot; }
    void SetHotItem(int row);
    // Scrolls until the row is wholly visible.
    void EnsureVisible(int row);
    bool IsRowFullyVisible(int row) const;

    // Geometry in the row area's client coordinates (scrolled).
    int GetRowHeight() const { return m_rowHeight; }
    void SetRowHeight(int height);
    int HitTest(const wxPoint& areaPoint, int* column = nullptr) const;
    wxRect GetCellRect(int row, int column) const;
    wxWindow* GetRowArea() const;
    // The header paints in the skin's colours; a skin change refreshes it.
    CVisualManagerHeaderCtrl* GetHeader() const { return m_header; }

    // Colours: list background, text.
    void SetListColours(const wxColour& text, const wxColour& background);
    wxColour GetListTextColour() const { return m_text; }
    wxColour GetListBackground() const { return m_background; }

    // The selected rows' texts: cells by tabs, rows by CR LF, nothing after the last row.
    wxString GetSelectionText() const;
    // Puts GetSelectionText on the clipboard; false when there is nothing to copy.
    bool CopySelection();

    // The text of a cell; the default is empty.
    virtual wxString OnGetItemText(int row, int column) const;

protected:
    // A subclass draws a cell itself and answers true; the default draws the text.
    virtual bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected);
    // Notifications after the list's own handling.
    virtual void OnSelectionChanged() {}
    virtual void OnRowClick(int /*row*/, int /*column*/, const wxPoint& /*areaPoint*/) {}
    virtual void OnRowDoubleClick(int /*row*/, int /*column*/) {}
    virtual void OnRowRightClick(int /*row*/, const wxPoint& /*areaPoint*/) {}
    // Called first for every key; true when handled.
    virtual bool OnListKey(wxKeyEvent& /*event*/) { return false; }
    // Called when the user resized a column.
    virtual void OnColumnResized(int /*column*/) {}

private:
    class RowArea;
    friend class RowArea;
    struct Column {
        wxString title;
        int width;
        Align align;
        std::intptr_t data;
    };

    void RebuildHeader();
    void UpdateVirtualSize();
    void PaintRows(wxDC& dc);
    void HandleMouse(wxMouseEvent& event);
    void HandleKey(wxKeyEvent& event);
    void OnHeaderResize(wxHeaderCtrlEvent& event);
    void SyncHeaderScroll();
    void SetSelectionTo(int row);

    CVisualManagerHeaderCtrl* m_header = nullptr;
    RowArea* m_area = nullptr;
    std::vector<Column> m_columns;
    std::vector<std::uint8_t> m_selected;
    int m_count = 0;
    int m_hot = -1;
    int m_anchor = -1;
    int m_rowHeight = 20;
    int m_headerScroll = 0;
    bool m_gridLines = false;
    wxColour m_text;
    wxColour m_background;
};
