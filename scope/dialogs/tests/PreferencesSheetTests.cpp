/*
 * Drives the preferences sheet, some of its pages and the grid preset manager as real windows,
 * then checks widgets, stored profile values and message boxes. Sheet bundles a profile, the host
 * doubles and the sheet window: a test first writes the profile values it wants read, then calls
 * Open, and the destructor takes the window down again. Tests that need a special answer from the
 * application derive a host double and install it in the global host reference for one scope.
 * Message boxes are answered by a scoped stub that also counts them, so a refusal can be checked
 * without a user.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

#include "HostDoubles.h"

#include "app/AppGlobals.h"
#include "dialogs/GridPage.h"
#include "dialogs/MiscPage.h"
#include "dialogs/PreferencesSheet.h"
#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/DlgItems.h"
#include "ui/NameDlg.h"
#include "ui/testing/GuiTest.h"
#include "win/Profile.h"

namespace {

namespace fs = std::filesystem;

// The order of the members matters: applicationRef comes last, so it is set after application
// exists and withdrawn before application dies. The sheet itself is taken down earlier still, in
// the destructor's body, while the profile and all hosts are alive.
struct Sheet {
    // The application's side of the sheet: a quick-save folder, a metadata list of the mode
    // and a video text page of its own.
    struct Application final : dialogtest::PreferencesSheetHostBase {
        explicit Application(Sheet& s) : sheet(s) {}
        void ReadQuickSave(NamingValues& v, bool& rename) override
        {
            v.folder = (fs::temp_directory_path() / "sheet-quick").wstring();
            v.prefix = L"p";
            v.typeText = L"tif";
            rename = false;
        }
        MetadataList* ApplicationMetadata() override
        {
            // Built on first use from the mode that Open stored. The fixture keeps ownership and
            // hands out a plain pointer, so the list must outlive the sheet; a second Open in the
            // other mode would still get the first list.
            if (!sheet.metadata) sheet.metadata = std::make_unique<MetadataList>(sheet.astronomyList);
            return sheet.metadata.get();
        }
        PreferencesPage MakeMarkerTxtPage(wxWindow* parent) override
        {
            auto* page = new wxPanel(parent);
            return PreferencesPage{page, "Video", [] { return true; }, {}};
        }
        Sheet& sheet;
    };

    Sheet()
    {
        // The tests use a registry key of their own, and the null names clear whole sections, so
        // values left by an earlier test or run cannot decide what a page shows.
        profile.SetRegistryKey(L"Brennomar\\PreferencesSheetTest");
        for (const wchar_t* section : {L"Settings", L"BatchRecord", L"Ruler", L"CameraSidebar"})
            profile.WriteProfileString(section, nullptr, nullptr);
    }
    ~Sheet()
    {
        // Destroy only queues a top-level window for deletion; the idle pass below carries it out
        // while the members the sheet refers to still exist. The check covers tests that use the
        // fixture's profile without calling Open.
        if (sheet) sheet->Destroy();
        wxTheApp->ProcessIdle();
        // Applying the grid page writes to this global, so it goes back to its defaults for the
        // next test.
        ViewDrawing = ViewDrawSettings{};
    }
    CPreferencesSheet& Open(bool astronomy, int start = 0)
    {
        // Set before the sheet is built, so that a host call made from its constructor already
        // sees the right mode.
        astronomyList = astronomy;
        sheet = new CPreferencesSheet(nullptr, profile, astronomy, 0, start);
        sheet->Show();
        // The condition never becomes true, so events are pumped until the time limit ends and the
        // sheet has had time to lay itself out.
        ui::test::PumpUntil([] { return false; }, 30);
        return *sheet;
    }
    std::vector<wxString> Titles() const
    {
        std::vector<wxString> titles;
        for (int i = 0; i < sheet->GetPageCount(); ++i) titles.push_back(sheet->Page(i).title);
        return titles;
    }
    win::Profile profile;
    // A plain pointer because wxWidgets deletes the window after Destroy; an owning pointer would
    // delete it a second time.
    CPreferencesSheet* sheet = nullptr;
    bool astronomyList = false;
    std::unique_ptr<MetadataList> metadata;
    dialogtest::DefaultHosts hosts;
    Application application{*this};
    win::HostRef<PreferencesSheetHost>::Scoped applicationRef{ThePreferencesSheetHost, &application};
};

wxString Key(const char* key) { return lingrel_string(key); }

TEST(PreferencesSheet, PagesPerModeInOrderWithTheStartPages)
{
    {
        Sheet s;
        s.Open(false);
        EXPECT_EQ(s.Titles(), (std::vector<wxString>{Key("ids_quicksave"), Key("ids_quickrecord"), Key("ids_file"),
                                                     Key("ids_report"), Key("ids_grids"), Key("ids_capture"),
                                                     Key("ids_meta"), Key("ids_misc")}));
        EXPECT_EQ(s.sheet->GetActiveIndex(), 0);
    }
    {
        Sheet s;
        // 99 is far past the nine pages of this mode, so the start index is limited to the last
        // one, 8.
        s.Open(true, 99); // the side bar's settings item: the last page
        EXPECT_EQ(s.Titles(), (std::vector<wxString>{Key("ids_record"), Key("ids_batchrecord"), Key("ids_autocapture"),
                                                     Key("ids_file"), Key("ids_target"), Key("ids_grids"), "Video",
                                                     Key("ids_meta"), Key("ids_misc")}));
        EXPECT_EQ(s.sheet->GetActiveIndex(), s.sheet->GetPageCount() - 1);
        EXPECT_EQ(s.sheet->Page(s.sheet->GetActiveIndex()).window, s.sheet->MiscPage());
    }
    // The main frame's Settings command: the grid page in both modes.
    for (const auto& [astronomy, start] : {std::pair{false, 4}, std::pair{true, 5}}) {
        // The start index counts pages in the orders checked above: the grid page is number 4 of 0
        // to 7 in one mode and 5 of 0 to 8 in the other. Adding or moving a page before it shifts
        // these numbers.
        Sheet s;
        s.Open(astronomy, start);
        EXPECT_EQ(s.sheet->Page(s.sheet->GetActiveIndex()).window, s.sheet->GridPage());
    }
}

TEST(FilefmtPage, TheCheckBoxTogglesAndSelectsApplyHandsOverTheSwitches)
{
    win::Profile profile;
    profile.SetRegistryKey(L"Brennomar\\FilefmtPageTest");
    wxFrame frame(nullptr, wxID_ANY, "files", wxDefaultPosition, wxSize(600, 500));
    // The last number of a row is its initial switch: LYR and PNG start on, BMP starts off.
    const std::vector<FileTypeRow> table = {
        {L"lyr", L"LYR", L"LYR", 1}, {L"png", L"PNG", L"Portable Network Graphics", 1}, {L"bmp", L"BMP", L"Bitmap", 0}};
    struct Application final : dialogtest::PreferencesSheetHostBase {
        void FileTypesApplied(const std::vector<int>& s) override { handed = s; }
        std::vector<int> handed;
    } application;
    win::HostRef<PreferencesSheetHost>::Scoped applicationRef(ThePreferencesSheetHost, &application);
    std::vector<int>& handed = application.handed;
    auto* page = new CFilefmtPage(&frame, profile, false, table);
    frame.Show();
    ui::test::PumpUntil([] { return false; }, 50);
    CFmtListCtrl* list = page->ListCtrl();
    EXPECT_EQ(list->OnGetItemText(1, 0), "png");
    EXPECT_EQ(list->OnGetItemText(1, 2), "Portable Network Graphics");
    // Nothing is selected yet, so there is no file type whose options could be opened.
    EXPECT_FALSE(GetDlgItem(page, CFilefmtPage::OptionsButton)->IsEnabled());

    // A click on the box of an unselected row: toggled and selected. Elsewhere: selected only.
    auto click = [&](const wxPoint& at) {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(at);
        // ProcessEvent handles the click before it returns, so the switches and the selection can
        // be read straight afterwards without pumping events.
        list->GetRowArea()->GetEventHandler()->ProcessEvent(down);
    };
    // Two pixels in from the corner lands inside the box and not on its edge. PNG goes from 1 to
    // 0.
    click(list->CheckBoxRect(1).GetPosition() + wxPoint(2, 2));
    EXPECT_EQ(list->switches[1], 0);
    EXPECT_TRUE(list->IsSelected(1));
    EXPECT_TRUE(page->IsModified());
    // The corner of the cell lies outside the check box, so BMP keeps its 0 although the row
    // becomes selected.
    click(list->GetCellRect(2, 0).GetPosition() + wxPoint(2, 2));
    EXPECT_EQ(list->switches[2], 0);
    EXPECT_TRUE(list->IsSelected(2));

    // LYR has options in microscope mode; two rows never do.
    list->ClearSelection();
    list->SelectItem(0);
    page->UpdateOptions();
    EXPECT_TRUE(GetDlgItem(page, CFilefmtPage::OptionsButton)->IsEnabled());
    // Row 0 stays selected, so this makes two selected rows, and the button goes off although LYR
    // is still among them.
    list->SelectItem(1);
    page->UpdateOptions();
    EXPECT_FALSE(GetDlgItem(page, CFilefmtPage::OptionsButton)->IsEnabled());

    EXPECT_TRUE(page->OnApply());
    // LYR was only selected and keeps 1, PNG was switched off by the click, and BMP was 0 from the
    // start.
    EXPECT_EQ(handed, (std::vector<int>{1, 0, 0}));
}

TEST(PreferencesSheet, BatchRecordValuesAreClamped)
{
    // A number of 1 is raised to 2 and 20000 is cut to 10000. An interval of 10 is kept, while -1
    // turns into 36000, the long end, and not into the smallest interval.
    const struct {
        int number, interval;
        const char *numberShown, *intervalShown;
    } cases[] = {{1, 10, "2", "10"}, {20000, -1, "10000", "36000"}};
    for (const auto& c : cases) {
        // A new fixture for each case, because its constructor clears the section and the page
        // needs the values in the profile before Open builds it.
        Sheet s;
        s.profile.WriteProfileInt(L"BatchRecord", L"Number", c.number);
        s.profile.WriteProfileInt(L"BatchRecord", L"Inteval", c.interval);
        CPreferencesSheet& sheet = s.Open(true);
        wxWindow* page = sheet.Page(1).window;
        EXPECT_EQ(GetDlgItemText(page, CBatchRecordDlg::NumberEdit), c.numberShown);
        EXPECT_EQ(GetDlgItemText(page, CBatchRecordDlg::IntervalEdit), c.intervalShown);
    }
}

TEST(PreferencesSheet, NavigationListFitsTheWidestTitle)
{
    Sheet s;
    CPreferencesSheet& sheet = s.Open(false);
    wxClientDC dc(&sheet);
    // The titles are measured in the default GUI font; with the device context's own font the
    // widths might not be comparable.
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    int widest = 0;
    for (int i = 0; i < sheet.GetPageCount(); ++i) widest = std::max(widest, dc.GetTextExtent(sheet.Page(i).title).x);
    // 64 is the floor for the text width, which counts when all titles are short. The list itself
    // must be at least 20 pixels wider than the text.
    EXPECT_GE(sheet.NavigationTextWidth(), std::max(widest, 64));
    ASSERT_NE(sheet.NavigationList(), nullptr);
    EXPECT_GE(sheet.NavigationList()->GetSize().x, sheet.NavigationTextWidth() + 20);
}

TEST(PreferencesSheet, ApplyStopsAtAFailingPageAndShowsIt)
{
    Sheet s;
    // Feeds the general page a recent-file count of 12, which it refuses, so the sheet opens with
    // a bad value on a page that is not the active one.
    struct Application final : dialogtest::MiscPageHostBase {
        MiscAppValues ReadValues() override
        {
            MiscAppValues v;
            v.RecentFileCount = 12;
            return v;
        }
    } application;
    win::HostRef<MiscPageHost>::Scoped applicationRef(TheMiscPageHost, &application);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    CPreferencesSheet& sheet = s.Open(false, 0);
    // The sheet was opened on page 0, yet the failed apply must bring up the last page, where the
    // bad value is, with a single message.
    EXPECT_FALSE(sheet.ApplyAll());
    EXPECT_EQ(sheet.GetActiveIndex(), sheet.GetPageCount() - 1);
    EXPECT_EQ(boxes.Count(), 1);
    // 3 is accepted, so the same sheet now applies completely and the count reaches the profile.
    sheet.MiscPage()->Tree().SetEditText(sheet.MiscPage()->Handles().recent, L"3");
    EXPECT_TRUE(sheet.ApplyAll());
    EXPECT_EQ(s.profile.GetProfileInt(L"Settings", L"MaxRecentFiles", 0), 3u);
    // Leaving the general page saves it: with a bad value the page stays.
    sheet.MiscPage()->Tree().SetEditText(sheet.MiscPage()->Handles().recent, L"9");
    EXPECT_FALSE(sheet.SetActivePage(0));
    EXPECT_EQ(sheet.GetActiveIndex(), sheet.GetPageCount() - 1);
}

// ---- the grid page and the preset manager ------------------------------------------------

TEST(GridPage, AutomaticColourIsRedAndMicroscopeHasNoReticule)
{
    Sheet s;
    s.profile.WriteProfileString(L"Ruler", nullptr, nullptr);
    wxFrame frame(nullptr, wxID_ANY, "grid");
    // Colours are numbers with red in the lowest byte, so 255 is pure red and 0x00FF00 is green.
    auto* micro = new CGridPage(&frame, s.profile, false, 255, 2, 0x00FF00);
    EXPECT_TRUE(micro->GridButton()->IsAutomatic()) << "a stored red shows as automatic";
    EXPECT_FALSE(micro->ReticuleButton()->IsShown());
    EXPECT_FALSE(GetDlgItem(micro, CGridPage::ReticuleLabel)->IsShownOnScreen());
    micro->GridButton()->SetColor(wxColour(0, 0, 255));
    EXPECT_TRUE(micro->OnApply());
    // Blue sits in the third byte: wxColour(0, 0, 255) is stored as 255 shifted left by 16, which
    // is 0xFF0000.
    EXPECT_EQ(s.profile.GetProfileInt(L"Ruler", L"clrGrid", 0), 0xFF0000u);
    EXPECT_EQ(s.profile.GetProfileInt(L"Ruler", L"GridStyle", 0), 2u);
    // The section was cleared at the start, so getting the fallback 7 back proves that the key
    // does not exist.
    EXPECT_EQ(s.profile.GetProfileInt(L"Ruler", L"clrReticule", 7), 7u) << "never written in microscope mode";
    EXPECT_EQ(ViewDrawing.gridColour, 0xFF0000u);

    auto* astro = new CGridPage(&frame, s.profile, true, 0x123456, 0, 0x00FF00);
    EXPECT_FALSE(astro->GridButton()->IsAutomatic());
    astro->GridButton()->SelectAutomatic();
    EXPECT_TRUE(astro->OnApply());
    EXPECT_EQ(s.profile.GetProfileInt(L"Ruler", L"clrGrid", 0), 255u) << "automatic stores red";
    // The reticule colour was not touched, but in this mode applying writes it along with the grid
    // colour.
    EXPECT_EQ(s.profile.GetProfileInt(L"Ruler", L"clrReticule", 0), 0x00FF00u);
}

// Only the second preset holds a line, so a test can tell whether a move or a file round trip
// carried the contents along with the name.
std::vector<GridPreset> ThreePresets()
{
    std::vector<GridPreset> p(3);
    p[0].name = u"One";
    p[1].name = u"Two";
    p[2].name = u"Three";
    p[1].lines.push_back(GridLine{1, 40, 0});
    return p;
}

std::vector<std::u16string> Names(const std::vector<GridPreset>& presets)
{
    std::vector<std::u16string> names;
    for (const auto& p : presets) names.push_back(p.name);
    return names;
}

TEST(GridManDlg, RenameRulesAndOrder)
{
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    CGridManDlg dialog(nullptr, ThreePresets());
    auto* list = dynamic_cast<wxListCtrl*>(GetDlgItem(&dialog, CGridManDlg::List));
    ASSERT_EQ(list->GetItemCount(), 3);
    // The first column shows the position counted from one, so row 2 reads "3".
    EXPECT_EQ(list->GetItemText(2, 0), "3");
    EXPECT_FALSE(GetDlgItem(&dialog, CGridManDlg::RenameButton)->IsEnabled());

    dialog.Select(1);
    EXPECT_TRUE(GetDlgItem(&dialog, CGridManDlg::UpButton)->IsEnabled());
    dialog.Rename("Two"); // its own name
    dialog.Rename("one"); // another's name in other case
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(dialog.Presets()[1].name, u"one");
    // "One" belongs to row 0 in exactly this spelling and is refused, while "one" passed above:
    // the comparison minds case. The text of ids_fset is refused as well, with the same message,
    // although no preset bears it.
    dialog.Rename("One");
    dialog.Rename(lingrel_string("ids_fset"));
    EXPECT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_errsamename")));
    EXPECT_EQ(dialog.Presets()[1].name, u"one");

    dialog.Select(0);
    dialog.Move(-1); // Up on the first row
    EXPECT_EQ(Names(dialog.Presets()), (std::vector<std::u16string>{u"One", u"one", u"Three"}));
    dialog.Move(1);
    EXPECT_EQ(Names(dialog.Presets()), (std::vector<std::u16string>{u"one", u"One", u"Three"}));
    EXPECT_EQ(dialog.Presets()[0].lines.size(), 1u) << "moved whole";
    // The selection follows the moved preset from row 0 to row 1, so the removal below takes "One"
    // and not the preset that took its place.
    EXPECT_EQ(dialog.Selected(), 1);
    dialog.RemoveSelected();
    EXPECT_EQ(Names(dialog.Presets()), (std::vector<std::u16string>{u"one", u"Three"}));
    EXPECT_EQ(list->GetItemCount(), 2);
}

TEST(GridManDlg, FailedImportKeepsTheListAndExportReportsItsFailure)
{
    const fs::path dir = fs::temp_directory_path() / "gridman-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // the import reads them.
        std::ofstream(dir / "damaged.grid") << "not a grid file at all, but long enough to be read as one";
    }
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    CGridManDlg dialog(nullptr, ThreePresets());
    // A file that opens but does not parse and a file that is not there give different messages;
    // neither may touch the three presets already listed.
    EXPECT_FALSE(dialog.ImportFrom(dir / "damaged.grid"));
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_errfileformat")));
    EXPECT_FALSE(dialog.ImportFrom(dir / "missing.grid"));
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_erropenfile")));
    EXPECT_EQ(Names(dialog.Presets()), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    EXPECT_EQ(dynamic_cast<wxListCtrl*>(GetDlgItem(&dialog, CGridManDlg::List))->GetItemCount(), 3);

    // A written file reads back into a fresh manager.
    ASSERT_TRUE(dialog.ExportTo(dir / "good.grid"));
    CGridManDlg other(nullptr, {});
    EXPECT_TRUE(other.ImportFrom(dir / "good.grid"));
    EXPECT_EQ(Names(other.Presets()), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    EXPECT_EQ(other.Presets()[1].lines.size(), 1u);

    // A folder that cannot be written (a file stands where the folder should be; the same for
    // every user, unlike permissions).
    std::ofstream(dir / "plain") << "x";
    // The two failed imports have already been counted, so only the difference shows that the
    // failed export reported itself once.
    const int before = boxes.Count();
    EXPECT_FALSE(dialog.ExportTo(dir / "plain" / "x.grid"));
    EXPECT_EQ(boxes.Count(), before + 1);
    fs::remove_all(dir);
}

} // namespace
