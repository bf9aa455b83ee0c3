/*
 * Drives CMetadataPage without a user and checks what reaches the MetadataList, the message boxes
 * and the profile. Each test builds a Page, which puts the page on a real list inside a frame and
 * answers the two dialogs the page opens. A double click on a cell opens a dialog, the test's
 * answer types into it through TypeAndOk and calls its Accept, and the result becomes the dialog's
 * OK or Cancel. An answer must therefore be set before the double click that needs it. OnApply
 * then carries the list to the profile.
 */
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include "dialogs/MetadataPage.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "win/Profile.h"

namespace {

// The page on a live list, with the dialogs answered by `answer` as the user fills them.
struct Page {
    explicit Page(bool astronomy) : list(astronomy), frame(nullptr, wxID_ANY, "metadata")
    {
        profile.SetRegistryKey(L"Brennomar\\MetadataPageTest");
        // A null key with a null value removes the whole section, so values saved by an earlier
        // run cannot reach a list that a test reads back from the profile.
        profile.WriteProfileString(L"Metadata", nullptr, nullptr);
        // The frame is the parent and deletes the page, so the plain pointer needs no delete.
        page = new CMetadataPage(&frame, profile, list, astronomy);
    }
    // The row of a field with an EXIF tag, found by its tag's column.
    int RowOf(const std::wstring& key) const
    {
        // The tag column stands just left of the enabled column, so its index is derived from
        // EnabledColumn. The result is -1 when no row shows the tag.
        for (int r = 0; r < page->RowCount(); ++r)
            if (page->CellText(r, page->EnabledColumn() - 1) == wxString(list.Find(key).exifTag)) return r;
        return -1;
    }
    win::Profile profile;
    MetadataList list;
    wxFrame frame;
    CMetadataPage* page;
    std::function<bool(wxDialog&)> answer;
    int dialogs = 0;
    // The page's own dialogs are answered in place of the user; others run as usual.
    ui::test::ScopedModalAnswer modal{[this](wxDialog& dialog) {
        // Declined before the count, so `dialogs` tells how many of the page's own dialogs opened.
        if (!dynamic_cast<CEditDlg*>(&dialog) && !dynamic_cast<CFitsAddDlg*>(&dialog))
            return static_cast<int>(wxID_NONE);
        ++dialogs;
        // With no answer set the dialog is cancelled but still counted.
        if (!answer) return static_cast<int>(wxID_CANCEL);
        return answer(dialog) ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
    }};
};

// Types into the dialog's controls and presses OK: true when the dialog took it.
bool TypeAndOk(wxDialog& dialog, std::initializer_list<std::pair<int, const char*>> texts, int typeIndex = -1)
{
    for (const auto& [id, text] : texts) SetDlgItemText(&dialog, id, text);
    // An index of -1 leaves the type list alone. A real index needs a CFitsAddDlg, as the
    // control's id belongs to that class.
    if (typeIndex >= 0) static_cast<wxChoice*>(GetDlgItem(&dialog, CFitsAddDlg::TypeList))->SetSelection(typeIndex);
    if (auto* edit = dynamic_cast<CEditDlg*>(&dialog)) return edit->Accept();
    // The cast holds because Page answers only CEditDlg and CFitsAddDlg, and the first has just
    // been ruled out.
    return static_cast<CFitsAddDlg&>(dialog).Accept();
}

TEST(MetadataPage, MicroscopeShowsTheExifFieldsOnly)
{
    Page p(false);
    EXPECT_EQ(p.page->RowCount(), 11);
    EXPECT_EQ(p.page->ListCtrl()->GetColumnCount(), 4);
    EXPECT_EQ(p.page->ListCtrl()->GetColumnTitle(0), wxString(lingrel_string("ids_exif")));
    // Row 3 is a field, so the delete key must leave the 11 rows as they are.
    p.page->ListCtrl()->SelectItem(3);
    p.page->DeleteKey();
    EXPECT_EQ(p.page->RowCount(), 11);
    // The enabled column toggles; other columns do not.
    const bool before = p.list.Fields()[0].enabled;
    p.page->Click(0, 0);
    EXPECT_EQ(p.list.Fields()[0].enabled, before);
    p.page->Click(0, p.page->EnabledColumn());
    EXPECT_NE(p.list.Fields()[0].enabled, before);
    EXPECT_TRUE(p.page->IsModified());
}

TEST(MetadataPage, ProgramFilledValuesAreNotEditedAndRangesAreChecked)
{
    Page p(true);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    const int model = p.RowOf(L"model");
    ASSERT_GE(model, 0);
    EXPECT_EQ(p.page->CellText(model, 3), wxString::Format("[%s]", lingrel_string("ids_auto")));
    p.page->DoubleClick(model, 3);
    EXPECT_EQ(p.dialogs, 0);

    const int latitude = p.RowOf(L"latitude");
    ASSERT_GE(latitude, 0);
    // A latitude ends at 90, so 91 is refused: Accept returns false, the answer becomes Cancel and
    // the list keeps its empty value.
    p.answer = [](wxDialog& d) { return TypeAndOk(d, {{CEditDlg::ValueEdit, "91"}}); };
    p.page->DoubleClick(latitude, 3);
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_outofrange")));
    EXPECT_EQ(boxes.Last().flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(p.list.Find(L"latitude").value, L"");
    // The outer spaces are trimmed while the N stays: the list holds 45.5N, not a converted
    // number.
    p.answer = [](wxDialog& d) { return TypeAndOk(d, {{CEditDlg::ValueEdit, " 45.5N "}}); };
    p.page->DoubleClick(latitude, 3);
    EXPECT_EQ(p.list.Find(L"latitude").value, L"45.5N") << "stored as typed";
    // Text that is no number gets the input message, distinct from the range message above.
    p.answer = [](wxDialog& d) { return TypeAndOk(d, {{CEditDlg::ValueEdit, "x12"}}); };
    p.page->DoubleClick(latitude, 3);
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_inputv")));

    const int observer = p.RowOf(L"observer");
    p.answer = [](wxDialog& d) { return TypeAndOk(d, {{CEditDlg::ValueEdit, "Ada"}}); };
    p.page->DoubleClick(observer, 3);
    EXPECT_EQ(p.list.Find(L"observer").value, L"Ada");
    EXPECT_TRUE(p.page->OnApply());
    // A second list built from the same profile proves that OnApply wrote the value, not just that
    // the list in memory holds it.
    MetadataList reread(p.profile, true);
    EXPECT_EQ(reread.Find(L"observer").value, L"Ada");
}

TEST(MetadataPage, AddingKeywordsRefusesWhatTheListWouldRefuse)
{
    Page p(true);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    const int rows = p.page->RowCount();
    const int add = rows - 1;
    EXPECT_EQ(p.page->CellText(add, 0), wxString::Format("[%s]", lingrel_string("ids_add")));
    // The cases run in order on one list, and the last needs the one before it: mykey is added as
    // MYKEY, so MYKEY is then a duplicate. OBSERVER and bitpix clash with names already taken, in
    // either case of letters. A hyphen or a ninth character makes a keyword invalid, and 12.5 does
    // not fit type 2, which is int.
    const struct {
        const char* keyword;
        const char* value;
        int type;
        const char* message; // null: added
        int control;
    } cases[] = {{"OBSERVER", "", 0, "ids_fitssame", CFitsAddDlg::KeywordEdit},
                 {"bitpix", "", 0, "ids_fitssame", CFitsAddDlg::KeywordEdit},
                 {"MY-KEY", "", 0, "ids_inputv", CFitsAddDlg::KeywordEdit},
                 {"NINECHARS", "", 0, "ids_inputv", CFitsAddDlg::KeywordEdit},
                 {"COUNT", "12.5", 2, "ids_inputv", CFitsAddDlg::ValueEdit},
                 {"mykey", "7", 2, nullptr, 0},
                 {"MYKEY", "", 0, "ids_fitssame", CFitsAddDlg::KeywordEdit}};
    for (const auto& c : cases) {
        const int before = boxes.Count();
        wxWindow* focus = nullptr;
        p.answer = [&](wxDialog& d) {
            const bool ok =
                TypeAndOk(d, {{CFitsAddDlg::KeywordEdit, c.keyword}, {CFitsAddDlg::ValueEdit, c.value}}, c.type);
            // Read while the dialog is still open, since closing it would move the focus away.
            focus = wxWindow::FindFocus();
            if (c.message) {
                EXPECT_EQ(focus, GetDlgItem(&d, c.control)) << c.keyword;
            }
            return ok;
        };
        const std::size_t keywords = p.list.Keywords().size();
        // The add row is the last one and moves down when a keyword is added, so its index is
        // taken afresh.
        p.page->DoubleClick(p.page->RowCount() - 1, 1);
        if (c.message) {
            EXPECT_EQ(boxes.Count(), before + 1) << c.keyword;
            EXPECT_EQ(boxes.Last().text, wxString(lingrel_string(c.message))) << c.keyword;
            EXPECT_EQ(p.list.Keywords().size(), keywords) << c.keyword;
        } else {
            EXPECT_EQ(boxes.Count(), before) << c.keyword;
            ASSERT_EQ(p.list.Keywords().size(), keywords + 1);
        }
    }
    EXPECT_EQ(p.list.Keywords().back().keyword, L"MYKEY");
    EXPECT_EQ(std::wstring(p.list.Keywords().back().valueType), L"int");
    EXPECT_EQ(p.page->RowCount(), rows + 1);
    // The new keyword takes the index the add row had before.
    EXPECT_EQ(p.page->CellText(rows - 1, 0), "MYKEY");
}

TEST(MetadataPage, DeleteTakesOnlyAUserKeywordAfterItsQuestion)
{
    Page p(true);
    ASSERT_TRUE(p.list.AddFitsKeyword(L"ONE", L"1", L"str", true));
    ASSERT_TRUE(p.list.AddFitsKeyword(L"TWO", L"2", L"str", true));
    // The keywords went straight into the list, so the page must rebuild its rows before they are
    // counted.
    p.page->Fill();
    const int rows = p.page->RowCount();
    int answer = IDNO;
    // `answer` is captured by reference, so the later change to IDYES reaches this same handler.
    ui::test::ScopedMessageBoxAnswer boxes([&](const ui::MessageBoxRequest&) { return answer; });
    for (int row : {0, rows - 1, 3}) { // the first row, the add row, a field
        p.page->ListCtrl()->ClearSelection();
        p.page->ListCtrl()->SelectItem(row);
        p.page->DeleteKey();
    }
    EXPECT_EQ(boxes.Count(), 0);
    p.page->ListCtrl()->ClearSelection();
    // With two keywords the table ends in ONE at rows - 3, TWO at rows - 2 and the add row at rows
    // - 1.
    p.page->ListCtrl()->SelectItem(rows - 3); // ONE
    p.page->DeleteKey();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(p.list.Keywords().size(), 2u) << "No keeps it";
    answer = IDYES;
    p.page->ListCtrl()->SelectItem(rows - 3);
    p.page->DeleteKey();
    ASSERT_EQ(p.list.Keywords().size(), 1u);
    EXPECT_EQ(p.list.Keywords()[0].keyword, L"TWO");
    EXPECT_EQ(p.page->RowCount(), rows - 1);
}

} // namespace
