#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>

#include <cerrno>
#include <cstring>

#include "lingrel/Lingrel.h"
#include "ui/ListCtrlCy.h"
#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"

namespace {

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

wxString ClipboardText()
{
    wxClipboardLocker lock;
    wxTextDataObject data;
    if (!lock || !wxTheClipboard->GetData(data)) return wxString();
    return data.GetText();
}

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
        wxClipboardLocker lock;
        wxTheClipboard->SetData(new wxTextDataObject("before"));
    }
    // Nothing selected: nothing copied.
    PressCtrl(list, 'C');
    EXPECT_EQ(ClipboardText(), "before");
    list->SelectItem(0);
    list->SelectItem(2);
    PressCtrl(list, 'C');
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
    list->SetItemCount(5);
    EXPECT_EQ(list->GetHotItem(), -1);
    frame->Destroy();
}

TEST(CheckBoxGeometry, CenterRectToSize)
{
    const wxRect r = CenterRectToSize(wxRect(0, 0, 20, 10), wxSize(13, 13));
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.width, 13);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.height, 10);
    const wxRect tall = CenterRectToSize(wxRect(10, 10, 13, 21), wxSize(13, 13));
    EXPECT_EQ(tall, wxRect(10, 14, 13, 13));
    const wxSize box = GetCheckBoxSize(nullptr);
    EXPECT_GT(box.x, 0);
    EXPECT_GT(box.y, 0);
}

TEST(LastError, ShowsTheSystemTextOrTheGenericOne)
{
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    ShowLastErrorMessage(ENOSPC);
    EXPECT_EQ(box.Last().text, wxString::FromUTF8(std::strerror(ENOSPC)));
    EXPECT_EQ(box.Last().flags & MB_ICONMASK, MB_ICONWARNING);
    ShowLastErrorMessage(0);
    EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_errgeneric")));
    ShowLastErrorMessage(123456);
    EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_errgeneric")) + ". 0x0001e240");
    EXPECT_EQ(box.Count(), 3);
}

} // namespace
