/*
 * Tests the report page against a real folder of template files: which template it selects, and
 * how cloning, resetting and deleting change the files, the list and the selection. A test puts
 * files into the folder and a choice into the profile, then calls Page, which builds a page that
 * reads both. The inherited fixture supplies the folder, the profile, the answer to questions, the
 * messages shown and the record of opened files.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestPaths.h"
#include "dialogs/ReportPage.h"
#include "dialogs/WordReport.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureExport.h"
#include "measure/Units.h"
#include "office/testing/ReadBack.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

#include "ReportTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so they can be compared exactly later; the unnamed stream
// closes before the function returns.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

} // namespace

class ReportPageTest : public ReportFolderTest {
protected:
    void TearDown() override
    {
        // The page goes first because it was built on the profile that belongs to the base
        // fixture.
        page.reset();
        ReportFolderTest::TearDown();
    }
    // Each call replaces the page, so a reference from an earlier call is dead afterwards. Tests
    // call it again to see what a newly opened page makes of changed files or settings.
    CReportPage& Page()
    {
        page = std::make_unique<Host>(profile);
        return *page->page;
    }
    bool Enabled(int id) { return page->page->FindWindow(id)->IsEnabled(); }

    struct Host {
        explicit Host(win::Profile& profile) : frame(nullptr, wxID_ANY, "sheet"), page(new CReportPage(&frame, profile))
        {
        }
        // Declared before the page because it must exist as the page's parent. The frame deletes
        // the page with itself, hence the plain pointer below.
        wxFrame frame;
        CReportPage* page;
    };

    std::unique_ptr<Host> page;
};

TEST_F(ReportPageTest, AnEmptyFolderGetsTheDefaultTemplateAlone)
{
    CReportPage& p = Page();
    fs::path user;
    ASSERT_TRUE(GetAppDataFilePath(user, L".docx"));
    EXPECT_EQ(p.Templates(), std::vector<fs::path>{user});
    EXPECT_EQ(p.SelectedTemplate(), user);
    EXPECT_EQ(office::test::FileBytes(user), office::test::FileBytes(REPORT_TEMPLATE_FILE));
    // The only template cannot be deleted, while the other three commands work on it.
    EXPECT_FALSE(Enabled(CReportPage::DeleteButton));
    for (int id : {CReportPage::EditButton, CReportPage::CloneButton, CReportPage::ResetButton})
        EXPECT_TRUE(Enabled(id));
    EXPECT_EQ(std::wstring(p.FindWindow(CReportPage::TipText)->GetLabel().ToStdWstring()).find(L"<<TIP>>"),
              std::wstring::npos);
    p.Edit();
    EXPECT_EQ(Opened(), std::vector<std::string>{user.string()});
}

TEST_F(ReportPageTest, TheStoredChoiceElseTheProductNameElseTheFirst)
{
    // Three of the four files count as templates: the extension is matched without regard to case,
    // so a.DOCX is listed, and notes.txt is not.
    for (const char* name : {"b.docx", "Pellimo.docx", "a.DOCX", "notes.txt"}) Write(folder / name, "x");
    const struct {
        const wchar_t* stored; // null: not stored
        const char* selected;
    } cases[] = {{L"b", "b.docx"}, {L"gone", "Pellimo.docx"}, {L"", "Pellimo.docx"}, {nullptr, "Pellimo.docx"}};
    for (const auto& c : cases) {
        // A null value removes the entry, which covers the case of a choice that was never stored.
        profile.WriteProfileString(L"Settings", L"Report", c.stored);
        CReportPage& p = Page();
        EXPECT_EQ(p.Templates().size(), 3u);
        EXPECT_EQ(p.SelectedTemplate(), folder / c.selected) << (c.stored ? c.stored : L"(none)");
    }
    fs::remove(folder / "Pellimo.docx");
    profile.WriteProfileString(L"Settings", L"Report", L"gone");
    CReportPage& p = Page();
    // Neither the stored name nor the product's template exists now, so the first entry of the
    // list is taken.
    EXPECT_EQ(p.SelectedTemplate(), p.Templates().front());
    EXPECT_TRUE(Enabled(CReportPage::DeleteButton));
    // Apply keeps the file title.
    p.SelectTemplateByName(L"b");
    EXPECT_TRUE(p.OnApply());
    EXPECT_EQ(profile.GetProfileString(L"Settings", L"Report"), L"b");
}

TEST_F(ReportPageTest, CloneNamesAndCopies)
{
    Write(folder / "Base.docx", "base");
    CReportPage& p = Page();
    CReportNameDlg dialog(&p, folder);
    auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(IDC_NAME_EDIT));
    ASSERT_NE(edit, nullptr);
    const std::wstring longName(300, L'n');
    // Blank text is turned down without a message. "BASE.docx" clashes with Base.docx because the
    // extension and the case are ignored. Outer spaces go but the final dot stays, and 300 letters
    // are cut to 255.
    const struct {
        std::wstring typed;
        const char* message; // null: accepted
        std::wstring name;
    } cases[] = {{L"  ", nullptr, L""},
                 {L"a/b", "ids_filenr", L""},
                 {L"base", "ids_errsamename", L""},
                 {L"BASE.docx", "ids_errsamename", L""},
                 {L" Copy. ", nullptr, L"Copy."},
                 {longName, nullptr, longName.substr(0, 255)}};
    for (const auto& c : cases) {
        messages.clear();
        edit->SetValue(c.typed);
        const bool accepted = dialog.AcceptReportName();
        EXPECT_EQ(accepted, !c.message && !c.name.empty()) << c.typed;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u) << c.typed;
            EXPECT_EQ(messages[0], lingrel_string(c.message));
        } else {
            EXPECT_TRUE(messages.empty()) << c.typed;
        }
        if (accepted) {
            EXPECT_EQ(dialog.Name().ToStdWstring(), c.name);
        }
    }
    // The clone is a copy of the selected template, listed and opened.
    p.CloneAs(L"Copy.");
    EXPECT_EQ(office::test::FileBytes(folder / "Copy.docx"), "base");
    EXPECT_EQ(p.Templates().size(), 2u);
    // Cloning leaves the selection on the source, so the next clone would again copy Base.docx and
    // not the new file.
    EXPECT_EQ(p.SelectedTemplate(), folder / "Base.docx");
    EXPECT_EQ(Opened(), std::vector<std::string>{(folder / "Copy.docx").string()});
    // A copy that fails shows the error, adds nothing and opens nothing.
    fs::remove(folder / "Base.docx");
    // A folder now bears the name of the selected template, so there is no file to copy and the
    // clone must fail. The list still counts two entries, Base and Copy.
    fs::create_directory(folder / "Base.docx");
    messages.clear();
    Opened().clear();
    p.CloneAs(L"Other");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(Opened().empty());
    EXPECT_EQ(p.Templates().size(), 2u);
    EXPECT_FALSE(fs::exists(folder / "Other.docx"));
}

TEST_F(ReportPageTest, DeleteAndReset)
{
    Write(folder / "a.docx", "a");
    Write(folder / "b.docx", "b");
    profile.WriteProfileString(L"Settings", L"Report", L"b");
    CReportPage& p = Page();
    // Reset answered No changes nothing; Yes puts the installed template there.
    answer = IDNO;
    p.Reset();
    EXPECT_EQ(office::test::FileBytes(folder / "b.docx"), "b");
    answer = IDYES;
    p.Reset();
    EXPECT_EQ(office::test::FileBytes(folder / "b.docx"), office::test::FileBytes(REPORT_TEMPLATE_FILE));
    // A delete that fails shows its message and keeps the entry.
    fs::remove(folder / "b.docx");
    fs::create_directory(folder / "b.docx");
    // The file inside makes the removal fail, since a folder that is not empty cannot be removed
    // by a plain delete.
    Write(folder / "b.docx" / "inside", "x");
    messages.clear();
    p.Delete();
    EXPECT_EQ(messages.size(), 2u); // the question and the error
    EXPECT_EQ(p.Templates().size(), 2u);
    EXPECT_EQ(p.SelectedTemplate(), folder / "b.docx");
    // No keeps it; Yes removes the file and the entry and selects the first.
    fs::remove_all(folder / "b.docx");
    // The page still lists b.docx because the failed delete kept its entry, so putting a file back
    // under that name is enough to go on with the same page.
    Write(folder / "b.docx", "b");
    answer = IDNO;
    p.Delete();
    EXPECT_TRUE(fs::exists(folder / "b.docx"));
    answer = IDYES;
    p.Delete();
    EXPECT_FALSE(fs::exists(folder / "b.docx"));
    EXPECT_EQ(p.Templates(), std::vector<fs::path>{folder / "a.docx"});
    EXPECT_EQ(p.SelectedTemplate(), folder / "a.docx");
    EXPECT_TRUE(p.IsModified());
    // The last template cannot be deleted.
    EXPECT_FALSE(Enabled(CReportPage::DeleteButton));
    messages.clear();
    // Called directly, past the disabled button: the method itself must stop before it even asks,
    // as the answer is still Yes and would let the file go.
    p.Delete();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(fs::exists(folder / "a.docx"));
}
