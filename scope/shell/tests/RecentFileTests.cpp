/*
 * Checks the recent file list against a real settings store and a real menu, then the helpers
 * behind the help file lookup, the unit menu, the window list dialog and the font and power
 * functions. The list tests share a fixture that clears the stored settings before each test; they
 * seed entries through the profile, load them with ReadList, change the list, then compare the
 * list, the store and the menu. The unit menu test changes global tables and puts them back
 * itself. The dialog tests build real windows, so they need a running wxApp.
 */
#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/listbox.h>
#include <wx/menu.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "res/CommandIds.h"
#include "shell/MainFrame.h"
#include "shell/RecentFileList.h"
#include "shell/ScopeApp.h"
#include "win/Profile.h"
#include "win/Registry.h"

// Settings outlive a single test, so the tree is deleted at the start of each one. Nothing is
// removed afterwards: what a test wrote stays until the next SetUp.
class RecentFiles : public testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
    }
    // Stored names count from 1 and list indexes from 0, so File1 belongs to list[0]. No default
    // is passed here; a test that must tell a missing value from a stored empty one reads with its
    // own default.
    std::wstring Entry(int i)
    {
        return profile.GetProfileString(L"Recent File List", (L"File" + std::to_wstring(i)).c_str());
    }
    win::Profile profile;
    // Command id of the first recent entry. The menus below give their placeholder this id, and
    // their other items use ids well away from it.
    static constexpr int First = 100;
};

TEST_F(RecentFiles, ZeroVisibleKeepsTheListEmpty)
{
    CRecentFileListEx list(profile, First);
    list.SetVisibleCount(0);
    list.Add(L"/data/a.tif");
    EXPECT_EQ(list[0], L"");
}

TEST_F(RecentFiles, FourVisibleOfEightStoredShowsFourAndEmptiesTheRest)
{
    for (int i = 1; i <= 8; ++i)
        profile.WriteProfileString(L"Recent File List", (L"File" + std::to_wstring(i)).c_str(),
                                   (L"/data/f" + std::to_wstring(i) + L".tif").c_str());
    CRecentFileListEx list(profile, First);
    list.ReadList();
    // Must follow ReadList: the eight entries are loaded first, then cut to four, which also
    // empties File5 to File8 in the store.
    list.SetVisibleCount(4);
    for (int i = 5; i <= 8; ++i) EXPECT_EQ(Entry(i), L"") << i;
    list.Add(L"/data/new.tif"); // the list never grows past the visible count
    EXPECT_EQ(list[0], L"/data/new.tif");
    EXPECT_EQ(list[4], L"");

    wxMenu menu;
    menu.Append(1, "&Open...");
    menu.Append(First, "Recent File");
    menu.Append(2, "E&xit");
    // The second argument is the placeholder's position. Adding new.tif pushed f4 out, so the four
    // entries new, f1, f2 and f3 take positions 1 to 4 between Open and Exit: six items, with Exit
    // moved to position 5.
    list.UpdateMenu(&menu, 1);
    EXPECT_EQ(menu.GetMenuItemCount(), 6u);
    EXPECT_EQ(menu.FindItemByPosition(1)->GetItemLabel(), "&1 /data/new.tif");
    EXPECT_EQ(menu.FindItemByPosition(4)->GetItemLabel(), "&4 /data/f3.tif");
    EXPECT_EQ(menu.FindItemByPosition(5)->GetId(), 2);
}

namespace {
// How often the settings file was replaced while `what` ran: each replacement is one rewrite
// of the whole file, flushed to the disk, which a start and every open pay for.
int SettingsFileRewrites(const std::function<void()>& what)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path folder = std::filesystem::path(config ? config : "") / "brennomar";
    // A watch can only be put on a folder that exists, and nothing may have been saved yet.
    std::filesystem::create_directories(folder);
    // Non-blocking, so that the read loop below ends once the queue is drained instead of waiting
    // for another event.
    const int fd = inotify_init1(IN_NONBLOCK);
    // Each rewrite moves a new temporary file over it; the moves into the file itself would
    // be merged into one event.
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_MOVED_FROM) < 0) return -1;
    what();
    int count = 0;
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // An event without a name has len 0. The rfind from position 0 is a prefix test, so a
            // temporary name with something after the prefix counts too.
            if (e->len && std::string(e->name).rfind("hkcu.reg.tmp", 0) == 0) ++count;
            // Events vary in size: len covers the name with its padding, so this step lands on the
            // next header.
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(fd);
    return count;
}
} // namespace

TEST_F(RecentFiles, HidingEntriesAndSavingTheListRewriteTheSettingsOnce)
{
    for (int i = 1; i <= 8; ++i)
        profile.WriteProfileString(L"Recent File List", (L"File" + std::to_wstring(i)).c_str(),
                                   (L"/data/f" + std::to_wstring(i) + L".tif").c_str());
    CRecentFileListEx list(profile, First);
    list.ReadList();
    // Five entries are hidden at once, yet the file may be replaced only once, not once per entry.
    EXPECT_EQ(SettingsFileRewrites([&] { list.SetVisibleCount(3); }), 1);
    // The section is made anew with the hidden entries empty; the shown ones are kept in
    // the list and written with it.
    const auto stored = [&](int i) {
        // The default "none" separates a value that is absent from one stored as an empty string.
        return profile.GetProfileString(L"Recent File List", (L"File" + std::to_wstring(i)).c_str(), L"none");
    };
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(stored(i), L"none") << i;
    for (int i = 4; i <= 8; ++i) EXPECT_EQ(stored(i), L"") << i;
    EXPECT_EQ(list[2], L"/data/f3.tif");

    // Until this call File1 to File3 exist only in the list. Writing it stores those three and
    // drops the emptied File4 to File8, again in one rewrite.
    EXPECT_EQ(SettingsFileRewrites([&] { list.WriteList(); }), 1);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Entry(i), L"/data/f" + std::to_wstring(i) + L".tif") << i;
    for (int i = 4; i <= 8; ++i) EXPECT_EQ(stored(i), L"none") << i;
}

TEST_F(RecentFiles, AmpersandsShowAndEmptyListRestoresThePlaceholder)
{
    CRecentFileListEx list(profile, First);
    wxMenu menu;
    menu.Append(First, "Recent File");
    list.UpdateMenu(&menu, 0);
    ASSERT_EQ(menu.GetMenuItemCount(), 1u);
    EXPECT_FALSE(menu.FindItemByPosition(0)->IsEnabled());
    // The same menu is updated a second time, so the entry has to replace the disabled placeholder
    // left by the first update.
    list.Add(L"/data/R&D.tif");
    list.UpdateMenu(&menu, 0);
    // A single ampersand in a label marks the shortcut key, so the one in the path is doubled.
    // GetItemLabelText strips the marks and gives the path as the user sees it.
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabel(), "&1 /data/R&&D.tif");
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabelText(), "1 /data/R&D.tif");
}

TEST(RecentFilePrefix, NumbersBelowAtAndAboveTen)
{
    EXPECT_EQ(CRecentFileListEx::MenuPrefix(1), L"&1 ");
    EXPECT_EQ(CRecentFileListEx::MenuPrefix(9), L"&9 ");
    // Ten takes its last digit as the shortcut, since 1 already belongs to the first entry; from
    // 11 on there is none.
    EXPECT_EQ(CRecentFileListEx::MenuPrefix(10), L"1&0 ");
    EXPECT_EQ(CRecentFileListEx::MenuPrefix(11), L"11 ");
    EXPECT_EQ(CRecentFileListEx::MenuPrefix(16), L"16 ");
}

TEST_F(RecentFiles, LongPathsLoseMiddleFoldersToFitThirtyCharacters)
{
    CRecentFileListEx list(profile, First);
    list.Add(L"/home/user/pictures/2026/december/sample.tif");
    // The full path has 44 characters. Keeping 2026 as well would give 34, so it goes too, and the
    // result has 29.
    const std::wstring shown = list.GetDisplayName(0, L"/elsewhere/");
    EXPECT_LE(shown.size(), 30u);
    EXPECT_EQ(shown, L"/home/.../december/sample.tif");
    // For a file in the folder passed in, the name alone is shown.
    EXPECT_EQ(list.GetDisplayName(0, L"/home/user/pictures/2026/december/"), L"sample.tif");
}

TEST(HelpPdf, LanguageFileElseEnglishElseNone)
{
    const auto root = std::filesystem::temp_directory_path() / "pellimo-help-test";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "help");
    // The program file itself is never created: the lookup works from its path, and help lies
    // beside bin, not in it.
    const wxString program = wxString((root / "bin" / "pellimo").string());
    wxString found;
    EXPECT_FALSE(CMainFrame::FindHelpPdfFor(program, "de", &found));
    // The temporary stream closes at the end of this statement, so the file is there before the
    // next lookup.
    std::ofstream(root / "help" / "en.pdf") << "%PDF";
    ASSERT_TRUE(CMainFrame::FindHelpPdfFor(program, "de", &found));
    EXPECT_EQ(found, wxString((root / "help" / "en.pdf").string()));
    std::ofstream(root / "help" / "de.pdf") << "%PDF";
    ASSERT_TRUE(CMainFrame::FindHelpPdfFor(program, "de", &found));
    EXPECT_EQ(found, wxString((root / "help" / "de.pdf").string()));
    std::filesystem::remove_all(root);
}

#include <wx/aui/tabmdi.h>
#include <wx/dialog.h>

#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "shell/ShellHelpers.h"
#include "view/MenuTable.h"

TEST(UnitMenu, ListsUsedUnitsWithTheCurrentOneChecked)
{
    // The unit table and the current unit are globals that other tests in the process also see, so
    // they are saved before being changed.
    const UnitEntry saved[3] = {UnitTable[0], UnitTable[1], UnitTable[2]};
    const int savedUnit = CurrentUnit;
    auto setName = [](UnitEntry& e, const char16_t* name, const char16_t* abbr) {
        // The extra element copies the terminating zero.
        std::char_traits<char16_t>::copy(e.name, name, std::char_traits<char16_t>::length(name) + 1);
        std::char_traits<char16_t>::copy(e.abbreviation, abbr, std::char_traits<char16_t>::length(abbr) + 1);
    };
    setName(UnitTable[0], u"pixel", u"px");
    setName(UnitTable[1], u"R&D unit", u"rd");
    UnitTable[1].used = 1;
    UnitTable[2].used = 0;
    CurrentUnit = 1;
    wxMenu menu;
    // An item left from an earlier fill; the last check shows that filling the menu removes it.
    menu.Append(1, "old");
    FillUnitMenu(&menu);
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // would skip it.
    UnitTable[0] = saved[0], UnitTable[1] = saved[1], UnitTable[2] = saved[2];
    CurrentUnit = savedUnit;
    ASSERT_EQ(menu.GetMenuItemCount(), 7u); // pixel, -, unit 1, -, customise, -, angle unit
    EXPECT_EQ(menu.FindItemByPosition(0)->GetItemLabel(), "pixel");
    EXPECT_FALSE(menu.IsChecked(cmd::LengthUnitFirst));
    EXPECT_EQ(menu.FindItemByPosition(2)->GetItemLabel(), "R&&D unit (rd)");
    // A unit's command id is LengthUnitFirst plus its table index, so unit 1 is the checked one.
    EXPECT_TRUE(menu.IsChecked(cmd::LengthUnitFirst + 1));
    EXPECT_EQ(menu.FindItemByPosition(4)->GetId(), cmd::LengthUnitCustomize);
    EXPECT_EQ(menu.FindItemByPosition(6)->GetId(), cmd::AngleUnit);
    EXPECT_EQ(menu.FindItem(1), nullptr);
}

TEST(WindowsDialog, HasTheNineControlsByTheirIds)
{
    auto* frame = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "frame");
    auto* child = new wxAuiMDIChildFrame(frame, wxID_ANY, "image 1");
    wxDialog* dlg = CreateWindowsDialog(frame);
    // The wx ids are converted to int so that the braced list has a single element type.
    for (int id : {int{wxID_STATIC}, 16920, int{wxID_OK}, 16921, 16922, 16926, 16924, 16928, 16925})
        EXPECT_NE(dlg->FindWindow(id), nullptr) << id;
    dlg->Destroy();
    child->Destroy(); // the plain MDI frame cannot take its children down with it
    frame->Destroy();
    // Destroying a top-level window only queues it; idle processing carries out the deletion
    // before the next test.
    wxTheApp->ProcessIdle();
}

TEST(WindowsDialog, ListsTheChildFramesAndTakesAFrameOfAnyClass)
{
    auto* frame = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "frame");
    auto* child = new wxAuiMDIChildFrame(frame, wxID_ANY, "image 1");
    wxDialog* dlg = CreateWindowsDialog(frame);
    auto* list = dynamic_cast<wxListBox*>(dlg->FindWindow(16919));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetString(0), "image 1");
    dlg->Destroy();

    // A parent that is no MDI frame lists nothing: its class is checked before any cast (the
    // sanitizer build stops on a downcast to the wrong class).
    auto* plain = new wxFrame(nullptr, wxID_ANY, "plain");
    wxDialog* empty = CreateWindowsDialog(plain);
    list = dynamic_cast<wxListBox*>(empty->FindWindow(16919));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0u);
    empty->Destroy();
    plain->Destroy();
    child->Destroy();
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(UiFont, HeightAndAngle)
{
    int angle = 0;
    std::unique_ptr<wxFont> font(CreateUiFont(20, 900, &angle));
    ASSERT_TRUE(font);
    EXPECT_EQ(angle, 900);
    EXPECT_GT(font->GetPixelSize().GetHeight(), 0);
    EXPECT_EQ(Pow2(0), 1);
    // A negative exponent gives 1, not a fraction; Pow10U64 does the same below.
    EXPECT_EQ(Pow2(-3), 1);
    EXPECT_EQ(Pow2(10), 1024);
    // The largest power of ten that fits in 64 unsigned bits, whose maximum is about 1.8e19.
    EXPECT_EQ(Pow10U64(19), 10000000000000000000ull);
    EXPECT_EQ(Pow10U64(-1), 1ull);
}
