/*
 * Exercises CTargetPage by calling its methods directly, with a plain frame in place of the
 * preferences sheet. Page builds that frame and records message boxes instead of showing them, so
 * a test can tell a refusal with a message from a silent one. After the changes the tests compare
 * Targets() with the expected order, and in places the list control as well, since both must stay
 * in step. Applying hands the list to a host reached through a process-wide reference, which the
 * last test points at its own recorder.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <filesystem>
#include <fstream>

#include "HostDoubles.h"
#include "dialogs/TargetPage.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"

namespace {

namespace fs = std::filesystem;

// The page is created with new and never deleted here, because its parent window destroys it.
// sheet has to be declared before page, whose construction needs it. The handler captures this, so
// a Page must stay where it was built.
struct Page {
    Page(const TargetList& list) : sheet(nullptr, wxID_ANY, "sheet"), page(new CTargetPage(&sheet, list))
    {
        previous = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
    }
    // When two Page objects exist, the later one is destroyed first and puts back the handler of
    // the earlier, so the chain unwinds in order.
    ~Page() { ui::SetMessageBoxHandler(previous); }
    wxListCtrl* List() const { return dynamic_cast<wxListCtrl*>(GetDlgItem(page, CTargetPage::List)); }
    void Select(int row) const { List()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }
    bool Enabled(int id) const { return GetDlgItem(page, id)->IsEnabled(); }
    wxFrame sheet;
    CTargetPage* page;
    std::vector<wxString> texts;
    ui::MessageBoxHandler previous;
};

TEST(TargetPage, AddRefusesDuplicatesAndNamesThatCannotBeFolders)
{
    Page p({L"Sun", L"moon"});
    // The cases build on each other on one page. " Moon " is trimmed and added although "moon"
    // exists, as case counts; the second "Moon" is then a duplicate. A blank inside a name is
    // fine.
    const struct {
        const wchar_t* typed;
        const char* message; // null: added
    } cases[] = {{L" Moon ", nullptr},  {L"Moon", "ids_sametarget"}, {L"a/b", "ids_filenr"},
                 {L"..", "ids_filenr"}, {L".", "ids_filenr"},        {L"M 42", nullptr}};
    for (const auto& c : cases) {
        p.texts.clear();
        const std::size_t before = p.page->Targets().size();
        p.page->AddName(c.typed);
        if (c.message) {
            ASSERT_EQ(p.texts.size(), 1u) << c.typed;
            // The duplicate message has a placeholder for the name, while the other is compared as
            // it stands.
            const wxString want = std::string(c.message) == "ids_sametarget"
                                      ? wxString::Format(wxString(lingrel_string(c.message)), "Moon")
                                      : wxString(lingrel_string(c.message));
            EXPECT_EQ(p.texts[0], want) << c.typed;
            EXPECT_EQ(p.page->Targets().size(), before) << c.typed;
        } else {
            EXPECT_TRUE(p.texts.empty()) << c.typed;
            EXPECT_EQ(p.page->Targets().size(), before + 1) << c.typed;
        }
    }
    EXPECT_EQ(p.page->Targets(), (TargetList{L"Sun", L"moon", L"Moon", L"M 42"}));
    EXPECT_EQ(p.List()->GetItemCount(), 4);
    // Column 0 shows the position counted from 1, column 1 the name.
    EXPECT_EQ(p.List()->GetItemText(3, 0), "4");
    EXPECT_EQ(p.List()->GetItemText(3, 1), "M 42");
    EXPECT_TRUE(p.page->IsModified());
}

TEST(TargetPage, OrderAndRemoveFollowTheSelection)
{
    Page p({L"A", L"B", L"C"});
    EXPECT_FALSE(p.Enabled(CTargetPage::RemoveButton));
    EXPECT_FALSE(p.Enabled(CTargetPage::UpButton));
    p.Select(0);
    p.page->Move(0); // a no-op move refreshes the buttons through a fill
    // Up is offered on the first row too, and does nothing there.
    EXPECT_TRUE(p.Enabled(CTargetPage::UpButton));
    p.page->Move(-1);
    EXPECT_EQ(p.page->Targets(), (TargetList{L"A", L"B", L"C"}));
    p.page->Move(1);
    EXPECT_EQ(p.page->Targets(), (TargetList{L"B", L"A", L"C"}));
    p.page->Move(1); // the selection moved with the name
    EXPECT_EQ(p.page->Targets(), (TargetList{L"B", L"C", L"A"}));
    p.page->Move(1); // at the end: nothing
    EXPECT_EQ(p.page->Targets(), (TargetList{L"B", L"C", L"A"}));
    EXPECT_EQ(p.List()->GetItemText(2, 1), "A");
    p.page->RemoveSelected();
    EXPECT_EQ(p.page->Targets(), (TargetList{L"B", L"C"}));
    // Nothing is selected after a removal, so the button goes off again.
    EXPECT_FALSE(p.Enabled(CTargetPage::RemoveButton));
    p.Select(0);
    p.page->Move(0);
    EXPECT_TRUE(p.Enabled(CTargetPage::DownButton));
}

TEST(TargetPage, ImportExportAndApply)
{
    const fs::path folder = fs::temp_directory_path() / ("target-page-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Page p({L"Sun", L"Mars"});
    ASSERT_TRUE(p.page->ExportTo((folder / "list.tgt").string()));
    // Starts with a different name, so the import below proves that the list is replaced and not
    // extended.
    Page other({L"x"});
    // A damaged file changes nothing and says nothing.
    std::ofstream(folder / "bad.tgt") << "not a target file";
    EXPECT_FALSE(other.page->ImportFrom((folder / "bad.tgt").string()));
    EXPECT_EQ(other.page->Targets(), TargetList{L"x"});
    EXPECT_TRUE(other.texts.empty());
    ASSERT_TRUE(other.page->ImportFrom((folder / "list.tgt").string()));
    EXPECT_EQ(other.page->Targets(), (TargetList{L"Sun", L"Mars"}));
    EXPECT_EQ(other.List()->GetItemCount(), 2);

    struct Application final : dialogtest::PreferencesSheetHostBase {
        void ApplyTargets(const TargetList& list) override { applied = list; }
        TargetList applied;
    } application;
    // Declared after application, so the reference is restored before the object it points to is
    // destroyed.
    win::HostRef<PreferencesSheetHost>::Scoped applicationRef(ThePreferencesSheetHost, &application);
    EXPECT_TRUE(other.page->OnApply());
    EXPECT_EQ(application.applied, (TargetList{L"Sun", L"Mars"}));
    EXPECT_FALSE(other.page->IsModified());
    fs::remove_all(folder);
}

} // namespace
