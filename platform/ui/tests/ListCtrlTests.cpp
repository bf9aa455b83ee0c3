/*
 * Tests the list control through small subclasses that supply its cell texts: copying by keyboard,
 * hit testing, scrolling and column widths. Two further tests cover the centring of a check box in
 * its cell and the message shown for a system error code. Each list lives in a frame of its own,
 * which the test destroys at its end.
 */
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include <cerrno>
#include <cstring>

#include "lingrel/Lingrel.h"
#include "ui/ListCtrlCy.h"
#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"

namespace {

// Three rows of three one-letter cells, so that copied text shows at a glance which row and column
// it came from. The list holds no texts itself; it asks OnGetItemText for them.
class TextList : public CListCtrlCy {
public:
    explicit TextList(wxWindow* parent) : CListCtrlCy(parent, 1)
    {
        for (int c = 0; c < 3; ++c) InsertColumn(c, wxString::Format("c%d", c), 50, AlignLeft);
        SetItemCount(3);
    }
    wxString OnGetItemText(int row, int column) const override
    {
        static const char* const texts[3][3] = {{"a", "b", "c"}, {"x", "y", "z"}, {"d", "e", "f"}};
        // wx may still ask a list of an earlier test while it goes (seen in a single-process run).
        if (row < 0 || row >= 3 || column < 0 || column >= 3) return wxString();
        return texts[row][column];
    }
};

// Gives an empty string both when the clipboard cannot be opened and when it holds no text.
wxString ClipboardText()
{
    wxClipboardLocker lock;
    wxTextDataObject data;
    if (!lock || !wxTheClipboard->GetData(data)) return wxString();
    return data.GetText();
}

// Hands the key event straight to the row area's handler, so neither the keyboard focus nor a real
// key press is needed.
void PressCtrl(CListCtrlCy* list, int key)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = key;
    e.SetControlDown(true);
    list->GetRowArea()->GetEventHandler()->ProcessEvent(e);
}

TEST(ListCtrlCy, CtrlCCopiesTheSelectedRowsWithTabsAndCrLf)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "list");
    auto* list = new TextList(frame);
    frame->Show();
    {
        // The block closes the clipboard before the key press, so that it can be opened again for
        // the copy and for reading it back.
        wxClipboardLocker lock;
        wxTheClipboard->SetData(new wxTextDataObject("before"));
    }
    // Nothing selected: nothing copied.
    PressCtrl(list, 'C');
    EXPECT_EQ(ClipboardText(), "before");
    list->SelectItem(0);
    list->SelectItem(2);
    PressCtrl(list, 'C');
    // Only rows 0 and 2, with tabs between the cells and CR LF between the rows but none after the
    // last.
    EXPECT_EQ(ClipboardText(), "a\tb\tc\r\nd\te\tf");
    PressCtrl(list, 'A');
    EXPECT_EQ(list->GetSelectedCount(), 3);
    frame->Destroy();
}

TEST(ListCtrlCy, RowsHitTestAndScroll)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "list", wxDefaultPosition, wxSize(300, 200));
    auto* list = new TextList(frame);
    frame->Show();
    list->SetItemCount(100);
    int column = -1;
    const wxRect cell = list->GetCellRect(1, 2);
    EXPECT_EQ(list->HitTest(wxPoint(cell.x + 2, cell.y + 2), &column), 1);
    EXPECT_EQ(column, 2);
    EXPECT_FALSE(list->IsRowFullyVisible(90));
    list->EnsureVisible(90);
    EXPECT_TRUE(list->IsRowFullyVisible(90));
    list->SetHotItem(90);
    EXPECT_EQ(list->GetHotItem(), 90);
    // Row 90 no longer exists among 5 rows, so the hot row must fall back to -1.
    list->SetItemCount(5);
    EXPECT_EQ(list->GetHotItem(), -1);
    frame->Destroy();
}

// A column widens to a long title or a long row (each between its margins) and keeps a width
// its texts do not need; the list's smallest width then holds every column.
TEST(ListCtrlCy, ColumnsGrowToTheirTitlesAndRowsButNeverShrink)
{
    // Each column tries another case: in the first the title is longer than the rows' texts, the
    // second is wider than it needs, and in the third a row is the longest.
    class Names final : public CListCtrlCy {
    public:
        explicit Names(wxWindow* parent) : CListCtrlCy(parent, 1)
        {
            InsertColumn(0, "Extension", 20, AlignLeft);
            InsertColumn(1, "F", 180, AlignLeft);
            InsertColumn(2, "Name", 30, AlignLeft);
            SetItemCount(2);
        }
        wxString OnGetItemText(int row, int column) const override
        {
            static const char* const texts[2][3] = {{"tif", "TIFF", "Tagged Image File Format"}, {"bmp", "BMP", ""}};
            if (row < 0 || row >= 2 || column < 0 || column >= 3) return wxString();
            return texts[row][column];
        }
    };
    auto* frame = new wxFrame(nullptr, wxID_ANY, "list", wxDefaultPosition, wxSize(300, 200));
    auto* list = new Names(frame);
    frame->Show();
    wxClientDC dc(list);
    // The expected widths hold only if the texts are measured in the list's own font.
    dc.SetFont(list->GetFont());
    const int total = list->FitColumnsToText();
    const int title = dc.GetTextExtent("Extension").x, name = dc.GetTextExtent("Tagged Image File Format").x;
    EXPECT_GE(list->GetColumnWidth(0), title + 10) << "the title's margins of 5 on each side";
    // Together the two bounds allow 2 pixels beyond the text and its margins, so a column grown
    // too far fails as well.
    EXPECT_LE(list->GetColumnWidth(0), title + 12);
    EXPECT_EQ(list->GetColumnWidth(1), 180) << "a wide column stays wide";
    EXPECT_GE(list->GetColumnWidth(2), name + 6) << "the row's margins of 3 on each side";
    EXPECT_LE(list->GetColumnWidth(2), name + 8);
    EXPECT_EQ(total, list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2));
    list->SizeToColumns(wxSize(100, 80));
    // The width asked for is 100, less than the second column's 180 alone, so it has to be raised;
    // the height of 80 is kept as given.
    EXPECT_GT(list->GetMinSize().x, total) << "the columns and the scroll bar beside them";
    EXPECT_EQ(list->GetMinSize().y, 80);
    frame->Destroy();
}

TEST(CheckBoxGeometry, CenterRectToSize)
{
    // Across, (20 - 13) / 2 gives 3 after rounding down. The cell is only 10 high, less than the
    // 13 wanted, so top and height stay those of the cell.
    const wxRect r = CenterRectToSize(wxRect(0, 0, 20, 10), wxSize(13, 13));
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.width, 13);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.height, 10);
    const wxRect tall = CenterRectToSize(wxRect(10, 10, 13, 21), wxSize(13, 13));
    // Here the width fits exactly and the spare height is halved: 10 + (21 - 13) / 2 = 14.
    EXPECT_EQ(tall, wxRect(10, 14, 13, 13));
    const wxSize box = GetCheckBoxSize(nullptr);
    EXPECT_GT(box.x, 0);
    EXPECT_GT(box.y, 0);
}

TEST(LastError, ShowsTheSystemTextOrTheGenericOne)
{
    // Answers each message box with IDOK instead of waiting for a user, and keeps what was shown
    // for the checks.
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    ShowLastErrorMessage(ENOSPC);
    EXPECT_EQ(box.Last().text, wxString::FromUTF8(std::strerror(ENOSPC)));
    EXPECT_EQ(box.Last().flags & MB_ICONMASK, MB_ICONWARNING);
    ShowLastErrorMessage(0);
    EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_errgeneric")));
    ShowLastErrorMessage(123456);
    // A code without a system text of its own gets the generic message and the code in eight
    // hexadecimal digits: 123456 is 0x0001e240. Code 0 gets the generic message alone.
    EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_errgeneric")) + ". 0x0001e240");
    EXPECT_EQ(box.Count(), 3);
}

} // namespace
