// The preferences sheet through the program's own road: start-up, the Preferences command,
// the filled slots and hooks, and the simulated camera of the built camera library.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfView.h"
#include "dialogs/FilefmtPage.h"
#include "dialogs/MiscPage.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/PreferencesSheet.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/BrowseJobs.h"
#include "shell/DialogHosts.h"
#include "shell/LiveComposition.h"
#include "shell/Preferences.h"
#include "shell/ScopeApp.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/PaneMenu.h"
#include "ui/testing/GuiTest.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ViewCommands.h"
#include "view/ViewHosts.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {

CPreferencesSheet* OpenSheet()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* sheet = dynamic_cast<CPreferencesSheet*>(w)) return sheet;
    return nullptr;
}

// With PELLIMO_SHOTS naming a folder and PELLIMO_FRAMEBUFFER the test display's frame-buffer
// file (Xvfb -fbdir), the screen as it stands goes there (to look at the sheet).
void Shot(const char* name)
{
    const char* folder = std::getenv("PELLIMO_SHOTS");
    const char* framebuffer = std::getenv("PELLIMO_FRAMEBUFFER");
    if (!folder || !*folder || !framebuffer || !*framebuffer) return;
    std::error_code error;
    std::filesystem::copy_file(framebuffer, std::filesystem::path(folder) / (std::string(name) + ".xwd"),
                               std::filesystem::copy_options::overwrite_existing, error);
}

// A one-shot timer that runs the next step from the event loop.
struct Stepper : wxTimer {
    std::function<void()> step;
    void Notify() override { step(); }
};

// Runs the Preferences command of the main frame; `onPage` sees each page of the sheet of type
// Page, then OK is pressed. True when the sheet had such a page.
template <class Page> bool EditPreferencesPages(CMainFrame* main, const std::function<void(Page*)>& onPage)
{
    bool found = false;
    Stepper stepper;
    stepper.step = [&] {
        CPreferencesSheet* sheet = OpenSheet();
        if (!sheet) return;
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<Page*>(sheet->Page(i).window)) {
                found = true;
                onPage(page);
            }
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(sheet);
        sheet->ProcessWindowEvent(ok);
        if (sheet->IsModal()) sheet->EndModal(wxID_CANCEL);
    };
    stepper.StartOnce(20);
    SendCommand(main, cmd::Preferences);
    return found;
}

class PreferencesRoad : public ::testing::TestWithParam<bool> {};

TEST_P(PreferencesRoad, TheCommandOpensTheSheetOnEveryPageAndApplies)
{
    const bool astronomy = GetParam();
    OuterDoubles doubles;
    TempFolder data;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    UseProgramNamingSteps();
    UseProgramViewSteps();
    RoadRun run(astronomy);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_TRUE(main);
    main->Show();
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);

    int pages = 0, applied = 0;
    std::vector<wxString> titles;
    // Each step returns to the event loop, so the sheet is drawn between the steps.
    const int pause = std::getenv("PELLIMO_SHOTS") ? 400 : 20;
    int next = 0;
    Stepper stepper;
    stepper.step = [&] {
        CPreferencesSheet* sheet = OpenSheet();
        if (!sheet) return;
        pages = sheet->GetPageCount();
        if (next > 0) Shot(wxString::Format("prefs-%s-%d", astronomy ? "astro" : "micro", next - 1).c_str());
        if (next < pages) {
            EXPECT_TRUE(sheet->SetActivePage(next)) << next;
            EXPECT_EQ(sheet->GetActiveIndex(), next);
            titles.push_back(sheet->Page(next).title);
            ++next;
            stepper.StartOnce(pause);
            return;
        }
        for (int i = 0; i < pages; ++i) {
            sheet->SetActivePage(i);
            EXPECT_TRUE(sheet->Page(i).window->IsShownOnScreen()) << i;
        }
        applied += sheet->ApplyAll() ? 1 : 0;
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(sheet);
        sheet->ProcessWindowEvent(ok);
        applied += sheet->IsModal() ? 0 : 1;
        if (sheet->IsModal()) sheet->EndModal(wxID_CANCEL);
    };
    stepper.StartOnce(pause);
    SendCommand(main, cmd::Preferences);
    EXPECT_EQ(pages, astronomy ? 9 : 8) << "every page of the mode's order";
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(boxes.Count(), 0) << (boxes.Count() ? boxes.Last().text : wxString());
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), wxString(lingrel_string("ids_misc")));
    EXPECT_EQ(OpenSheet(), nullptr);
    unsetenv("XDG_DATA_HOME");
}

INSTANTIATE_TEST_SUITE_P(BothModes, PreferencesRoad, ::testing::Values(false, true));

// The camera side bar's Settings..., chosen from its pane menu with the simulated camera open,
// opens the preferences over the main frame at the mode's last page (the general page).
class CameraSettingsRoad : public LiveRoad, public ::testing::WithParamInterface<bool> {
protected:
    bool Astronomy() const override { return GetParam(); }
};

TEST_P(CameraSettingsRoad, SettingsOpensThePreferencesAtTheGeneralPage)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    // The hosts of the sheet's other pages, as start-up installs them.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    CCameraPane* pane = main->CameraPane();
    ASSERT_NE(pane, nullptr);
    std::unique_ptr<wxMenu> menu(pane->CreateOptionsMenu());
    ASSERT_NE(menu, nullptr);
    const wxMenuItem* item = menu->FindItem(cmd::CameraPaneSettings);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText(), wxString(lingrel_string("ids_settings")) + "...");

    int pages = -1, shown = -1;
    wxString title;
    wxWindow* parent = nullptr;
    Stepper stepper;
    stepper.step = [&] {
        CPreferencesSheet* sheet = OpenSheet();
        if (!sheet) return;
        pages = sheet->GetPageCount();
        shown = sheet->GetActiveIndex();
        title = sheet->Page(shown).title;
        parent = sheet->GetParent();
        sheet->EndModal(wxID_CANCEL);
    };
    stepper.StartOnce(20);
    pane->RunOptionsCommand(item->GetId());
    ASSERT_GT(pages, 0) << "the sheet opened";
    EXPECT_EQ(shown, pages - 1);
    EXPECT_EQ(title, wxString(lingrel_string("ids_misc")));
    EXPECT_EQ(parent, main);
    EXPECT_EQ(OpenSheet(), nullptr);
    EXPECT_EQ(boxes.Count(), 0);
}

// The same menu's docking items move the side bar the camera pane is a page of, as they do
// for the other panes.
TEST_P(CameraSettingsRoad, TheDockingItemsFloatDockAndHideTheSideBar)
{
    ASSERT_NE(OpenCamera(), nullptr);
    CCameraPane* pane = main->CameraPane();
    ASSERT_NE(pane, nullptr);
    auto checked = [&](int id) {
        std::unique_ptr<wxMenu> menu(pane->CreateOptionsMenu());
        return menu && menu->FindItem(id) && menu->FindItem(id)->IsChecked();
    };
    ASSERT_TRUE(checked(PaneMenuDocking));
    pane->RunOptionsCommand(PaneMenuFloating);
    EXPECT_TRUE(InFloatingPane(pane));
    EXPECT_TRUE(checked(PaneMenuFloating));
    pane->RunOptionsCommand(PaneMenuDocking);
    EXPECT_FALSE(InFloatingPane(pane));
    EXPECT_TRUE(checked(PaneMenuDocking));
    pane->RunOptionsCommand(PaneMenuHide);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(pane->IsShownOnScreen());
}

INSTANTIATE_TEST_SUITE_P(BothModes, CameraSettingsRoad, ::testing::Values(false, true));

// The general page's camera values reach the open simulated camera and are read back from it.
TEST_F(LiveRoad, GeneralPageSendsAutoExposureLimitsAndPolicyToTheOpenCamera)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->Session().camera);
    ASSERT_NE(camera, nullptr);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    {
        auto* page = new CMiscPage(main, run->app->Profile(), false);
        CTreeOptionsCtrl& t = page->Tree();
        t.SetEditText(page->Handles().aeTime, L"1200");
        t.SetEditText(page->Handles().aeGain, L"800");
        EXPECT_TRUE(page->OnApply());
        unsigned time = 0;
        std::uint16_t gain = 0;
        ASSERT_EQ(camera->get_MaxAutoExpoTimeAGain(&time, &gain), S_OK);
        EXPECT_EQ(time, 1200u * 1000u);
        EXPECT_EQ(gain, 800);

        t.SelectRadioIndex(page->Handles().policy, 3);
        EXPECT_TRUE(page->OnApply());
        int policy = -1;
        ASSERT_EQ(camera->get_Option(16, &policy), S_OK);
        EXPECT_EQ(policy, 3);
        EXPECT_EQ(run->app->Settings().AutoExpoPolicy, 3);
        EXPECT_EQ(run->app->Settings().AeMaxExpTime, 1200);
        page->Destroy();
    }
    EXPECT_EQ(boxes.Count(), 0);
}

} // namespace

// A new live-EDF inset size chosen on the general page of the Preferences command's sheet
// reaches the open live-EDF window at once: the window shows its inset at the new width.
TEST_F(LiveRoad, GeneralPageEdfInsetSizeReachesTheOpenLiveEdfWindow)
{
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    // The hosts of the sheet's other pages, as start-up installs them.
    run->app->Profile().WriteProfileInt(L"EDF", L"Size", 3);
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(Enabled(main, browsejob::Edf));
    SendCommand(main, browsejob::Edf);
    CEdfFrame* frame = CEdfFrame::Current();
    ASSERT_NE(frame, nullptr);
    CEdfView* view = frame->EdfView();
    // The inset of the running window, at 25 % of its width.
    const auto insetWidth = [&] {
        RECT r{};
        view->GetInsetRect(r);
        return r.right - r.left;
    };
    ASSERT_TRUE(ui::test::PumpUntil([&] { return insetWidth() > 0; }, 10000));
    EXPECT_EQ(view->InsetPercent(), 25);
    EXPECT_EQ(insetWidth(), view->GetClientSize().x * 25 / 100);

    // The user picks 40 % on the general page and presses OK.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    int sheets = 0;
    ui::test::ScopedModalAnswer modal([&](wxDialog& dialog) {
        auto* sheet = dynamic_cast<CPreferencesSheet*>(&dialog);
        if (!sheet) return static_cast<int>(wxID_NONE);
        ++sheets;
        CMiscPage* page = sheet->MiscPage();
        for (int i = 0; i < sheet->GetPageCount(); ++i) {
            if (sheet->Page(i).window == page) {
                EXPECT_TRUE(sheet->SetActivePage(i));
            }
        }
        page->Tree().SelectRadioIndex(page->Handles().edfSize, 0);
        // OK's work: every page applied.
        EXPECT_TRUE(sheet->ApplyAll());
        return static_cast<int>(wxID_OK);
    });
    SendCommand(main, cmd::Preferences);
    ASSERT_EQ(sheets, 1);
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"EDF", L"Size", 3), 0u);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return view->InsetPercent() == 40; }, 5000)) << view->InsetPercent();
    EXPECT_EQ(insetWidth(), view->GetClientSize().x * 40 / 100);
    EXPECT_EQ(boxes.Count(), 0) << (boxes.Count() ? boxes.Last().text : wxString());

    // ED&F again stops live EDF.
    SendCommand(main, browsejob::Edf);
    EXPECT_FALSE(LiveEdfRunning());
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// A file type switched off on the sheet's file-type page and applied is hidden by the
// browser's extension filter, and stays hidden after the program exits and starts again
// (TIF: a type of the image-file layer double these road tests start with).
TEST(PreferencesRoadFileTypes, ASwitchedOffTypeStaysHiddenAfterARestart)
{
    OuterDoubles doubles;
    TempFolder data;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    UseProgramNamingSteps();
    UseProgramViewSteps();
    // The browser's extension filter (its hook is this function).
    auto tifShown = [] { return IsFormatEnabled(L"tif"); };
    {
        RoadRun run(false);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        ASSERT_TRUE(main);
        main->Show();
        ASSERT_EQ(tifShown(), 1) << "shown before";
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        bool switched = false;
        EditPreferencesPages<CFilefmtPage>(main, [&](CFilefmtPage* page) {
            for (std::size_t row = 0; row < page->Table().size(); ++row) {
                if (page->Table()[row].extension != L"tif") continue;
                page->ListCtrl()->switches[row] = 0;
                page->SetModified();
                switched = true;
            }
        });
        ASSERT_TRUE(switched) << "the file-type page lists TIF";
        EXPECT_EQ(tifShown(), 0) << "hidden once applied";
        run.Exit();
    }
    {
        RoadRun run(false);
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(tifShown(), 0) << "still hidden after the restart";
        // Shown again for whoever starts the program next.
        for (FileFormatRow& row : FileFormatTable)
            if (row.extension == L"tif") row.enabled = 1;
        run.Exit();
    }
    unsetenv("XDG_DATA_HOME");
}

// The file-type page lists each extension once in both modes, also where the mode's own rows
// (astronomy's FITS) and the image-file layer's list name the same extension: one row, one
// switch, as the browser looks a file up.
TEST(PreferencesRoadFileTypes, EachExtensionIsListedOnce)
{
    OuterDoubles doubles;
    TempFolder data;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    // The image-file layer's own list of extensions and formats.
    Outer().files.on.gravielExtFmt = [] { return Graviel_ExtFmt(); };
    Outer().files.on.gravielGetFmtInfo = [](int format) { return Graviel_GetFmtInfo(format); };
    for (const bool astronomy : {true, false}) {
        SCOPED_TRACE(astronomy ? "astronomy" : "microscope");
        RoadRun run(astronomy);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        ASSERT_TRUE(main);
        main->Show();
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        std::vector<std::wstring> listed;
        ASSERT_TRUE(EditPreferencesPages<CFilefmtPage>(main, [&](CFilefmtPage* page) {
            for (int row = 0; row < page->ListCtrl()->GetItemCount(); ++row)
                listed.push_back(page->ListCtrl()->OnGetItemText(row, 0).ToStdWstring());
        }));
        std::map<std::wstring, int> rows;
        for (const std::wstring& e : listed) ++rows[e];
        for (const auto& [extension, count] : rows) EXPECT_EQ(count, 1) << wxString(extension);
        if (astronomy)
            for (const wchar_t* e : {L"ser", L"fit", L"fits", L"png"}) EXPECT_EQ(rows[e], 1) << wxString(e);
        run.Exit();
    }
    unsetenv("XDG_DATA_HOME");
}

// The Quick Save page's file prefix names the next quick save and is on the page again after
// a restart.
TEST(PreferencesRoadQuickSave, TheFilePrefixNamesTheQuickSaveAndStaysAfterARestart)
{
    OuterDoubles doubles;
    TempFolder data, pictures;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    // Runs the Preferences command; `onPage` sees the Quick Save page, then OK is pressed.
    const auto withQuickSavePage = [](CMainFrame* main, const std::function<void(CQuickSavePage*)>& onPage) {
        EXPECT_TRUE(EditPreferencesPages(main, onPage)) << "the microscope mode's sheet has the Quick Save page";
    };
    {
        RoadRun run(false);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        ASSERT_TRUE(main);
        main->Show();
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        withQuickSavePage(main, [&](CQuickSavePage* page) {
            SetDlgItemText(page, NamingGroup::BaseEdit, wxString(pictures.path.string()));
            SetDlgItemText(page, NamingGroup::PrefixEdit, "abc");
            CheckDlgButton(page, CQuickSavePage::RenameBox, BST_UNCHECKED);
        });
        ASSERT_NE(OpenImageWindow(DibAllocate(40, 30, 24), 0, nullptr, 0), 0);
        ASSERT_FALSE(OpenStillViews().empty());
        CScopeView* view = OpenStillViews().back();
        SendCommand(view->Frame(), cmd::QuickSave);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(pictures.path))
            if (entry.is_regular_file()) written.push_back(entry.path().filename().string());
        ASSERT_EQ(written.size(), 1u) << boxes.Count();
        EXPECT_EQ(written[0].rfind("abc", 0), 0u) << written[0];
        run.Exit();
    }
    {
        RoadRun run(false);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        ASSERT_TRUE(main);
        main->Show();
        wxString shown;
        withQuickSavePage(main, [&](CQuickSavePage* page) { shown = GetDlgItemText(page, NamingGroup::PrefixEdit); });
        EXPECT_EQ(shown, "abc") << "after the restart";
        run.Exit();
    }
    unsetenv("XDG_DATA_HOME");
}
