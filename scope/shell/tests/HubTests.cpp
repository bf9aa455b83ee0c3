// The main frame as a hub: the status bar's layouts and clicks, and the receivers of the
// messages that belong to no single feature.
#include <algorithm>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FrameLoopsDouble.h"
#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "compose/StitchView.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureExport.h"
#include "measure/Point.h"
#include "measure/Units.h"
#include "measure/tests/LauncherDouble.h"
#include "res/CommandIds.h"
#include "res/IconData.h"
#include "shell/AppStartup.h"
#include "shell/BrowseView.h"
#include "shell/MainStatus.h"
#include "shell/MainToolbar.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusBarEx.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "ui/TypedMessages.h"
#include "ui/testing/GuiTest.h"
#include "view/GridFile.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"
#include <wx/combobox.h>

using namespace shelltest;

namespace {

std::vector<int> Ids(const std::vector<StatusPaneSpec>& panes)
{
    std::vector<int> ids;
    for (const StatusPaneSpec& p : panes) ids.push_back(p.id);
    return ids;
}

TEST(StatusLayout, EachModeHasItsPanesInOrderWithTheirWidthRules)
{
    StatusLayoutInputs in;
    in.screenWidth = 2100;
    in.measure = [](const wxString& text) { return static_cast<int>(text.length()) * 7; };
    in.unitRule = 111;
    in.calibrationRule = 222;
    in.temperatureRule = 33;
    // The pixel pane holds the pointer's position and a 16-bit pixel's three values.
    const int sample =
        MulDiv(24, ScreenDpiX, 96) + static_cast<int>(wxString("99999, 99999: 65535, 65535, 65535").length()) * 7;
    // The quality pane: its share of the screen, at least its icon and "Quality" whole.
    const int quality = std::max(2100 * 40 / 1024, MulDiv(16, ScreenDpiX, 96) + MulDiv(24, ScreenDpiX, 96) +
                                                       static_cast<int>(ShellText("ids_quality").length()) * 7);
    struct Case {
        int mode;
        bool astronomy;
        std::vector<int> ids;
        std::vector<int> widths; // -1: a sample width, checked by its text elsewhere
    } cases[] = {
        {0, false, {122}, {200}},
        {1,
         false,
         {149, 154, 152, 156, 179, cmd::UnitPane, 158},
         {2100 * 200 / 1120, -1, -1, -1, sample, 111, 2100 * 240 / 1120}},
        {1, true, {149, 154, 152, 156, 179, 159, 158}, {2100 * 200 / 920, -1, -1, -1, sample, -1, 2100 * 120 / 920}},
        {2,
         false,
         {140, cmd::ExposurePane, 173, 147, cmd::CalibrationPane, cmd::TemperaturePane, cmd::UnitPane},
         {2100 * 200 / 1050, 2100 * 180 / 1050, -1, -1, 222, 33, 111}},
        {2,
         true,
         {140, cmd::ExposurePane, 173, 147, cmd::TemperaturePane},
         {2100 * 300 / 960, 2100 * 200 / 960, -1, -1, 33}},
        {3, false, {141, 144, 142}, {2100 * 120 / 1024, 2100 * 200 / 1024, 2100 * 180 / 1024}},
        {4, false, {169}, {256}},
        {5, false, {154, 151, 152}, {2100 * 240 / 1024, quality, 2100 * 120 / 1024}},
        {6, true, {154, 152}, {2100 * 240 / 1024, 2100 * 120 / 1024}},
    };
    for (const Case& c : cases) {
        in.astronomy = c.astronomy;
        const std::vector<StatusPaneSpec> panes = StatusLayout(c.mode, in);
        EXPECT_EQ(Ids(panes), c.ids) << "mode " << c.mode << " astronomy " << c.astronomy;
        ASSERT_EQ(panes.size(), c.widths.size());
        for (std::size_t i = 0; i < panes.size(); ++i)
            if (c.widths[i] >= 0)
                EXPECT_EQ(panes[i].width, c.widths[i]) << "mode " << c.mode << " pane " << i;
            else
                EXPECT_GT(panes[i].width, MulDiv(24, ScreenDpiX, 96)) << "mode " << c.mode << " pane " << i;
    }
}

class Hub : public ::testing::Test {
protected:
    void SetUp() override { StartShownRoad(run, main); }
    void TearDown() override { run.reset(); }
    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    ViewHostScripts& ViewHosts = scripted.slots;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    // The main frame's update rule for a command.
    bool Enabled(int id)
    {
        wxUpdateUIEvent update(id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        return update.GetEnabled();
    }
};

TEST_F(Hub, StatusModesRebuildTheBarOnlyWhenTheyChangeAndIdleReturnsWithTheLastChild)
{
    CStatusBarEx* bar = main->Status().StatusBarEx();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(main->Status().StatusMode(), 0);
    EXPECT_EQ(Ids(bar->Panes()), std::vector<int>{122});
    EXPECT_EQ(bar->PaneText(122), main->GetTitle());
    // wParam 0 changes nothing, except that the image message stores its mode.
    ui::Send(main, FrameActive{StatusModeVideo, 0});
    EXPECT_EQ(main->Status().StatusMode(), 0);
    ui::Send(main, FrameActive{StatusModeVideo, 1});
    EXPECT_EQ(main->Status().StatusMode(), 2);
    EXPECT_EQ(Ids(bar->Panes()), (std::vector<int>{140, cmd::ExposurePane, 173, 147, cmd::CalibrationPane,
                                                   cmd::TemperaturePane, cmd::UnitPane}));
    // The live panes with icons carry them: calibration and temperature; the others none.
    EXPECT_TRUE(bar->PaneIcon(cmd::CalibrationPane).IsOk());
    EXPECT_TRUE(bar->PaneIcon(cmd::TemperaturePane).IsOk());
    EXPECT_FALSE(bar->PaneIcon(173).IsOk());
    // The same mode again keeps the panes and their texts; the live message with 2 rebuilds.
    main->Status().SetPaneText(173, L"kept");
    ui::Send(main, FrameActive{StatusModeVideo, 1});
    EXPECT_EQ(bar->PaneText(173), "kept");
    ui::Send(main, FrameActive{StatusModeVideo, 2});
    EXPECT_EQ(bar->PaneText(173), "");
    ui::Send(main, FrameActive{StatusModeImage, 0});
    EXPECT_EQ(main->Status().StatusMode(), 1);
    EXPECT_EQ(bar->IndexOf(149), -1) << "stored without a rebuild";
    ui::Send(main, FrameActive{StatusModeBrowse, 1});
    EXPECT_EQ(Ids(bar->Panes()), (std::vector<int>{141, 144, 142}));
    EXPECT_TRUE(bar->PaneIcon(142).IsOk());
    EXPECT_FALSE(bar->PaneIcon(141).IsOk());
    // A progress bar lives in its pane and goes with the layout.
    ui::Send(main, FrameActive{StatusModeVideo, 1});
    main->Status().SetPaneProgress(cmd::ExposurePane, 40);
    EXPECT_EQ(bar->PaneProgress(cmd::ExposurePane), 40);
    main->Status().SetPaneProgress(cmd::ExposurePane, -1);
    EXPECT_EQ(bar->PaneProgress(cmd::ExposurePane), -1);
    // No child is active: the closing message brings the idle layout back.
    ui::Send(main, ChildClosed{});
    EXPECT_EQ(main->Status().StatusMode(), 0);
    EXPECT_EQ(Ids(bar->Panes()), std::vector<int>{122});
    EXPECT_TRUE(bar->PaneIcon(122).IsOk()) << "the idle pane shows the program's icon";
}

// The stitching layout's quality pane shows the icon of the tracking state the stitching view
// reports; outside that layout the icon is not set.
TEST_F(Hub, TheStitchingQualityPaneShowsTheTrackingStateIcon)
{
    CStatusBarEx* bar = main->Status().StatusBarEx();
    ui::Send(main, FrameActive{StatusModeImage, 1});
    main->Status().SetStatusIcon(1);
    EXPECT_FALSE(bar->PaneIcon(151).IsOk());
    ui::Send(main, FrameActive{StatusModeStitch, 1});
    ASSERT_EQ(Ids(bar->Panes()), (std::vector<int>{154, 151, 152}));
    EXPECT_EQ(bar->PaneText(151), ShellText("ids_quality"));
    EXPECT_FALSE(bar->PaneIcon(151).IsOk());
    // Each state's own icon, in the stitching view's outline colours (a pixel in the lamp).
    auto colourOf = [&](int state) {
        main->Status().SetStatusIcon(state);
        const wxBitmap icon = bar->PaneIcon(151);
        EXPECT_TRUE(icon.IsOk()) << state;
        if (!icon.IsOk()) return wxColour();
        const wxImage image = icon.ConvertToImage();
        const int x = image.GetWidth() * 3 / 4, y = image.GetHeight() / 2;
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    const wxColour placed = colourOf(1), uncertain = colourOf(2), lost = colourOf(3);
    EXPECT_TRUE(placed.Green() > 150 && placed.Red() < 100) << placed.GetAsString();
    EXPECT_TRUE(uncertain.Green() > 150 && uncertain.Red() > 150 && uncertain.Blue() < 100) << uncertain.GetAsString();
    EXPECT_TRUE(lost.Red() > 150 && lost.Green() < 100) << lost.GetAsString();
    EXPECT_EQ(bar->PaneText(151), ShellText("ids_quality"));
    // Out of range is no state: the icon and the text go; the next state brings its icon back.
    main->Status().SetStatusIcon(7);
    EXPECT_FALSE(bar->PaneIcon(151).IsOk());
    EXPECT_EQ(bar->PaneText(151), "");
    EXPECT_EQ(colourOf(3), lost);
    // Through the program's stitching host, as the stitching view's status update calls it.
    TheStitchViewHost->ShowTrackingIcon(0);
    EXPECT_FALSE(bar->PaneIcon(151).IsOk());
    TheStitchViewHost->ShowTrackingIcon(1);
    EXPECT_TRUE(bar->PaneIcon(151).IsOk());
    // Another layout drops it.
    ui::Send(main, FrameActive{StatusModeImage, 1});
    EXPECT_FALSE(bar->PaneIcon(151).IsOk());
}

TEST_F(Hub, StatusBarClicksOpenTheirMenusAndPostTheirCommands)
{
    CStatusBarEx* bar = main->Status().StatusBarEx();
    ui::Send(main, FrameActive{StatusModeImage, 1});
    main->SendSizeEvent();
    // The panes take their shares of the screen's width, as a frame that fills the screen
    // shows them; a narrower bar on a wide screen leaves the first pane no room.
    bar->SetSize(wxSize(std::max(1200, wxSystemSettings::GetMetric(wxSYS_SCREEN_X, main)), bar->GetSize().y));
    wxTheApp->ProcessPendingEvents();
    static std::vector<int> menus;
    static std::vector<int> firstItems;
    menus.clear();
    firstItems.clear();
    ScriptedFrameLoops loops;
    loops.popup = [](CMainFrame*, wxMenu* menu, int id, const wxPoint&) {
        menus.push_back(id);
        firstItems.push_back(menu->FindItemByPosition(0)->GetId());
    };
    auto centre = [&](int pane) {
        wxRect r;
        EXPECT_TRUE(bar->GetFieldRect(bar->IndexOf(pane), r)) << pane;
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    };
    for (int pane : {152, 149, cmd::UnitPane, 154}) bar->RightClick(centre(pane), false, false);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(menus, (std::vector<int>{344, 346, 221}));
    EXPECT_EQ(firstItems[0], cmd::Zoom10);
    EXPECT_EQ(firstItems[1], cmd::FileProperties);
    // Double-clicks post the table's commands to the frame.
    std::vector<int> posted;
    for (int id : {cmd::FileProperties, cmd::ImageSize, cmd::ActualSize, cmd::Resolution, cmd::LengthUnitCustomize})
        main->Bind(
            wxEVT_MENU, [&posted, id](wxCommandEvent&) { posted.push_back(id); }, id);
    for (int pane : {149, 154, 152, 158, cmd::UnitPane, 156}) bar->DoubleClick(centre(pane));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(posted, (std::vector<int>{cmd::FileProperties, cmd::ImageSize, cmd::ActualSize, cmd::Resolution,
                                        cmd::LengthUnitCustomize}));
    EXPECT_EQ(StatusPaneDoubleClickCommand(173), cmd::Diagnose);
    EXPECT_EQ(StatusPaneDoubleClickCommand(cmd::CalibrationPane), cmd::Magnification);
    EXPECT_EQ(StatusPaneDoubleClickCommand(cmd::ReadoutPane), cmd::RotateWatermarkToZero);
}

std::vector<std::wstring> Magnifications() { return {L"10x", L"A long calibration name 40x", L"", L"unused"}; }

TEST_F(Hub, TheCalibrationPaneNamesTheCurrentMagnificationAndIsWideEnoughForEach)
{
    Steps().dataFiles.on.MagnificationNames = &Magnifications;
    MagnificationTable[0] = 1.5;
    MagnificationTable[1] = 4.125;
    MagnificationTable[3] = 9;
    CStatusBarEx* bar = main->Status().StatusBarEx();
    ui::Send(main, FrameActive{StatusModeVideo, 2});
    ASSERT_EQ(main->Status().StatusMode(), 2);
    int width = 0;
    for (const StatusPaneSpec& p : bar->Panes())
        if (p.id == cmd::CalibrationPane) width = p.width;
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    EXPECT_GT(width, dc.GetTextExtent("A long calibration name 40x: 4.12").x);
    const wxString pixel = wxString::Format("%s: 0", wxString(lingrel_string("ids_pixel")));
    // The table ends at its first empty name: index 3 is not a used calibration.
    struct Case {
        int index;
        wxString text;
    } cases[] = {{0, "10x: 1.50"}, {1, "A long calibration name 40x: 4.12"}, {-1, pixel}, {3, pixel}, {1024, pixel}};
    for (const Case& c : cases) {
        run->app->SetMagnificationIndex(c.index);
        wxIdleEvent idle;
        main->ProcessWindowEvent(idle);
        EXPECT_EQ(bar->PaneText(cmd::CalibrationPane), c.text) << c.index;
    }
    run->app->SetMagnificationIndex(-1);
    MagnificationTable[0] = MagnificationTable[1] = MagnificationTable[3] = 0;
}

int UpdateChecks = 0;

TEST_F(Hub, ToolbarResetAsksFirstAndUpdateReadyRunsTheUpdatersCheck)
{
    // Reset: Cancel keeps the toolbar as it is, OK builds it anew.
    std::vector<ui::MessageBoxRequest> boxes;
    int answer = IDCANCEL;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r);
        return answer;
    });
    wxComboBox* zoom = main->Toolbar().ZoomCombo();
    ASSERT_NE(zoom, nullptr);
    zoom->SetValue("300%");
    wxCommandEvent reset(wxEVT_MENU, cmd::ResetToolbar);
    main->ProcessWindowEvent(reset);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, wxString(lingrel_string("ids_resetask")));
    EXPECT_EQ(boxes[0].flags & (MB_OKCANCEL | MB_ICONWARNING), static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
    EXPECT_EQ(main->Toolbar().ZoomCombo(), zoom);
    EXPECT_EQ(zoom->GetValue(), "300%");
    answer = IDOK;
    main->ProcessWindowEvent(reset);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_NE(main->Toolbar().ZoomCombo(), nullptr);
    EXPECT_EQ(main->Toolbar().ZoomCombo()->GetValue(), "100%");
    ui::SetMessageBoxHandler(previous);

    // Update ready: the updater's check once per message; without the updater nothing.
    ui::Send(main, UpdateReady{});
    Steps().updater.on.BmUpdateCheck = [] { ++UpdateChecks; };
    ui::Send(main, UpdateReady{});
    EXPECT_EQ(UpdateChecks, 1);
}

std::vector<wxString> OfferedToolbarItems;
std::size_t OfferedChecked = 0;
// Takes the unit box (the microscope toolbar's cmd::UnitBox) off.
bool HideTheUnitBox(CMainFrame*, const wxArrayString& names, wxArrayInt& shown)
{
    OfferedToolbarItems.assign(names.begin(), names.end());
    OfferedChecked = shown.size();
    const std::vector<int>& commands = CMainToolbar::ToolbarCommands(false);
    const int unit = static_cast<int>(std::find(commands.begin(), commands.end(), cmd::UnitBox) - commands.begin());
    if (shown.Index(unit) != wxNOT_FOUND) shown.Remove(unit);
    return true;
}

TEST_F(Hub, CustomizeToolbarHidesTheUncheckedItemsUntilReset)
{
    std::vector<ui::MessageBoxRequest> boxes;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    ScriptedFrameLoops loops;
    loops.choose = &HideTheUnitBox;
    wxCommandEvent customize(wxEVT_MENU, cmd::CustomizeToolbar);
    main->ProcessWindowEvent(customize);
    // Microscope mode: every button, group and combo is offered; the unit box goes and stays
    // gone when the toolbar is built again.
    const std::size_t all = CMainToolbar::ToolbarCommands(false).size();
    ASSERT_EQ(OfferedToolbarItems.size(), all);
    EXPECT_EQ(OfferedChecked, all);
    EXPECT_EQ(main->Toolbar().UnitCombo(), nullptr);
    EXPECT_EQ(main->GetToolBar()->FindById(cmd::UnitBox), nullptr);
    ASSERT_NE(main->Toolbar().ZoomCombo(), nullptr);
    EXPECT_NE(main->GetToolBar()->FindById(cmd::ToolArbitraryLine), nullptr);
    main->Toolbar().ResetToolbar();
    EXPECT_EQ(main->Toolbar().UnitCombo(), nullptr);
    // Asked again, the hidden item is offered unchecked; Reset brings everything back.
    main->ProcessWindowEvent(customize);
    EXPECT_EQ(OfferedToolbarItems.size(), all);
    EXPECT_EQ(OfferedChecked, all - 1);
    wxCommandEvent reset(wxEVT_MENU, cmd::ResetToolbar);
    main->ProcessWindowEvent(reset);
    EXPECT_NE(main->Toolbar().UnitCombo(), nullptr);
    EXPECT_NE(main->GetToolBar()->FindById(cmd::UnitBox), nullptr);
    ui::SetMessageBoxHandler(previous);
}

TEST_F(Hub, ProcessErrorsShowTheirTextsAndTakeTheirHeapTexts)
{
    std::vector<wxString> boxes;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    const wxString generic = lingrel_string("ids_errgeneric");
    ui::Send(main, ProcessError{-6, {}});
    ui::Send(main, ProcessError{-20, {}});
    ui::Send(main, ProcessError{3, {}});
    ui::Send(main, ProcessError{-8, L"a.tif"});
    ui::Send(main, ProcessError{-9, L"b.tif"});
    ui::Send(main, ProcessError{-3, {}});
    ui::Send(main, ProcessError{-11, {}});
    ui::SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[0], generic);
    EXPECT_EQ(boxes[1], generic);
    EXPECT_EQ(boxes[2], wxString(lingrel_string("ids_erropenfile")) + ": a.tif");
    EXPECT_EQ(boxes[3], wxString::Format(wxString(lingrel_string("ids_imagesizenotsame")), "b.tif"));
    EXPECT_EQ(boxes[4], wxString(lingrel_string("ids_memoryx86")));
    EXPECT_EQ(boxes[5], wxString::Format(wxString(lingrel_string("ids_maxedf")), 512));
}

// Modified image windows, each with a small image.
std::vector<CScopeView*> OpenModified(int count)
{
    std::vector<CScopeView*> views;
    for (int i = 0; i < count; ++i) {
        PackedDib dib = DibAllocate(16, 8, 24);
        EXPECT_NE(OpenImageWindow(dib, 0, nullptr, 0), 0);
        views.push_back(OpenStillViews().back());
        views.back()->Document().SetModified(true);
    }
    wxTheApp->ProcessPendingEvents();
    return views;
}

std::vector<std::string> ExportedWorkbooks;
bool RecordExport(const std::string& path, bool)
{
    ExportedWorkbooks.push_back(path);
    return true;
}

TEST_F(Hub, ExportAllToExcelNeedsAgreeingViewsWithShapesAndWritesOneWorkbook)
{
    mtest::ScopedLauncher launcher(&RecordExport);
    int asked = 0;
    bool accept = false;
    ViewHosts.ExportOptionsDialog = [&](wxWindow*, int&, int&) {
        ++asked;
        return accept;
    };
    auto enabled = [&] { return Enabled(cmd::ExportAllToExcel); };
    wxCommandEvent exportAll(wxEVT_MENU, cmd::ExportAllToExcel);
    std::vector<CScopeView*> views;
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(OpenImageWindow(DibAllocate(16, 8, 24), 0, nullptr, 0), 0);
        views.push_back(OpenStillViews().back());
    }
    EXPECT_FALSE(enabled()) << "no shapes";
    views[0]->Document().Layers().AddLayer(L"a")->AddShape(new Point(POINT{3, 4}));
    views[1]->Document().Layers().AddLayer(L"b")->AddShape(new Point(POINT{5, 6}));
    EXPECT_TRUE(enabled());
    // One view with a resolution and one without do not agree: nothing runs.
    views[1]->Document().Info().resolution = 1000;
    EXPECT_FALSE(enabled());
    main->ProcessWindowEvent(exportAll);
    EXPECT_EQ(asked, 0);
    views[0]->Document().Info().resolution = 1000;
    EXPECT_TRUE(enabled());
    // Cancel in the options ends it; OK writes one workbook with both views' pictures.
    main->ProcessWindowEvent(exportAll);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ExportedWorkbooks.empty());
    accept = true;
    main->ProcessWindowEvent(exportAll);
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(ExportedWorkbooks.size(), 1u);
    std::ifstream file(ExportedWorkbooks[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 2), "PK");
    EXPECT_NE(bytes.find("xl/media/image2"), std::string::npos);
    EXPECT_EQ(bytes.find("xl/media/image3"), std::string::npos);
    ViewHosts = ViewHostScripts{};
}

TEST_F(Hub, CloseAllAsksOnceOverSeveralModifiedWindows)
{
    std::vector<int> answers;
    int prompts = 0, saves = 0;
    ViewHosts.PromptSaveDialog = [&](wxWindow*) {
        ++prompts;
        const int a = answers.empty() ? 3 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return a;
    };
    // Saving an untitled window asks for a name: counted and cancelled.
    ViewHosts.SaveDialog = [&](wxWindow*, const SaveDialogRequest&, std::wstring&, ImageInfo&) {
        ++saves;
        return false;
    };
    std::vector<wxString> boxes;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDNO;
    });
    const std::size_t before = OpenStillViews().size();
    auto settle = [] {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    };
    // Cancel keeps both.
    OpenModified(2);
    answers = {3};
    main->CloseFrames(nullptr);
    settle();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(OpenStillViews().size(), before + 2);
    // No to All closes both without a further question.
    answers = {5};
    main->CloseFrames(nullptr);
    settle();
    EXPECT_EQ(prompts, 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(OpenStillViews().size(), before);
    EXPECT_EQ(ProcessSaveAnswer, 0);
    // Yes saves the first only and asks again over the rest.
    OpenModified(3);
    answers = {1, 5};
    prompts = 0;
    main->CloseFrames(nullptr);
    settle();
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(boxes.empty());
    // The first stayed (its save was cancelled), the other two went.
    EXPECT_EQ(OpenStillViews().size(), before + 1);
    // With one modified window left, it asks by itself.
    prompts = 0;
    main->CloseFrames(nullptr);
    settle();
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(OpenStillViews().size(), before);
    ui::SetMessageBoxHandler(previous);
    ViewHosts = ViewHostScripts{};
}

TEST_F(Hub, PaneTogglesHideAndShowTheirPanesAndNullImagesOpenNothing)
{
    struct Case {
        int command, pane;
    } cases[] = {{cmd::ViewFoldersPane, 22}, {cmd::ViewUndoPane, 23},        {cmd::ViewCameraPane, 21},
                 {cmd::ViewLayerPane, 11},   {cmd::ViewMeasurementPane, 12}, {cmd::ViewMeasurementSheet, 10}};
    for (const Case& c : cases) {
        ASSERT_NE(main->FindPane(c.pane), nullptr) << c.pane;
        main->TogglePane(c.pane);
        const bool shown = main->IsPaneShown(c.pane);
        wxUpdateUIEvent update(c.command);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        EXPECT_EQ(update.GetChecked(), shown) << c.command;
        main->TogglePane(c.pane);
        EXPECT_NE(main->IsPaneShown(c.pane), shown) << c.pane;
        EXPECT_NE(main->FindPane(c.pane), nullptr) << c.pane;
    }
    // Browse does nothing in full screen.
    main->SetFullScreenMode(true);
    main->OnBrowseCommand();
    EXPECT_EQ(TheBrowseFrame, nullptr);
    main->SetFullScreenMode(false);
    // A null image opens no window.
    const std::size_t before = OpenStillViews().size();
    ui::Send(main, OpenImageDib{});
    EXPECT_EQ(OpenStillViews().size(), before);
    ui::Send(main, OpenImageDib{HeapDib(DibAllocate(8, 8, 24))});
    EXPECT_EQ(OpenStillViews().size(), before + 1);
    // Without a camera window, Activate Video Window is grey.
    wxUpdateUIEvent activate(cmd::ActivateVideoWindow);
    activate.SetEventObject(main);
    main->ProcessWindowEvent(activate);
    EXPECT_FALSE(activate.GetEnabled());
}

TEST_F(Hub, DropsOpenFilesAndSoundBitmapsAndCaptureOnlyWithTheCameraWindowsToken)
{
    // Files: a video opens while no camera window exists, never beside one; unknown files
    // are left alone.
    // (the missing file's warning is answered and the frame it made closes)
    int warnings = 0;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest&) {
        ++warnings;
        return IDOK;
    });
    EXPECT_TRUE(main->DropFiles({L"/tmp/none/clip.avi"}));
    EXPECT_TRUE(ui::test::PumpUntil([&] { return warnings == 1; }, 3000));
    ui::test::PumpUntil([&] { return main->ActiveCameraFrame() == nullptr; }, 3000);
    EXPECT_FALSE(main->DropFiles({L"/tmp/none/notes.txt"}));
    auto* camera = dynamic_cast<CScopeFrame*>(main->CreateChildFrame(ChildFrameKind::Video));
    ASSERT_NE(camera, nullptr);
    main->SetActiveCameraFrame(camera);
    EXPECT_FALSE(main->DropFiles({L"/tmp/none/clip.avi"}));

    // The view drag: the camera window's own word captures, a stale or foreign one does not.
    int captures = 0;
    camera->Bind(
        wxEVT_MENU, [&](wxCommandEvent&) { ++captures; }, cmd::CaptureImage);
    auto drag = [&](std::uint32_t token, std::size_t size) {
        std::uint8_t data[8] = {};
        std::memcpy(data, &token, 4);
        const bool taken = main->DropViewDrag(data, size);
        wxTheApp->ProcessPendingEvents();
        return taken;
    };
    ASSERT_NE(camera->DragToken(), 0u);
    EXPECT_TRUE(drag(camera->DragToken(), 8));
    EXPECT_EQ(captures, 1);
    EXPECT_FALSE(drag(camera->DragToken(), 7)) << "shorter than the layout";
    EXPECT_FALSE(drag(camera->DragToken() ^ 0x5a5a5a5au, 8)) << "foreign";
    const std::uint32_t stale = camera->DragToken();
    auto* second = dynamic_cast<CScopeFrame*>(main->CreateChildFrame(ChildFrameKind::Video));
    ASSERT_NE(second, nullptr);
    main->SetActiveCameraFrame(second);
    EXPECT_NE(second->DragToken(), stale);
    EXPECT_FALSE(drag(stale, 8)) << "stale";
    EXPECT_EQ(captures, 1);
    main->SetActiveCameraFrame(nullptr);
    second->Destroy();
    camera->Destroy();
    wxTheApp->ProcessIdle();

    // Bitmaps: a sound block opens as a new window, crafted ones are refused.
    auto block = [](int size, int width, int height, int bits, std::size_t bytes) {
        std::vector<std::uint8_t> b(bytes);
        BITMAPINFOHEADER h{};
        h.biSize = static_cast<DWORD>(size);
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bits);
        std::memcpy(b.data(), &h, std::min(sizeof h, bytes));
        return b;
    };
    struct Case {
        std::vector<std::uint8_t> data;
        bool opens;
        const char* what;
    } cases[] = {
        {block(40, 4, 2, 24, 40 + 12 * 2), true, "sound"},
        {block(40, 4, 2, 24, 40 + 12 * 2 - 1), false, "rows beyond the block"},
        {block(40, 1 << 20, 1 << 20, 24, 64), false, "huge header"},
        {block(40, -4, 2, 24, 40 + 12 * 2), false, "negative width"},
        {block(40, 4, 2, 24, 20), false, "short header"},
    };
    for (Case& c : cases) {
        const std::size_t before = OpenStillViews().size();
        EXPECT_EQ(main->DropDib(c.data.data(), c.data.size()), c.opens) << c.what;
        EXPECT_EQ(OpenStillViews().size(), before + (c.opens ? 1 : 0)) << c.what;
    }
    ui::SetMessageBoxHandler(previous);
}

TEST_F(Hub, ResultWindowsAreShownLockedAndReleased)
{
    PackedDib image = DibAllocate(8, 4, 24);
    ASSERT_NE(image, nullptr);
    ResultWindowRecord first{nullptr, image, 2.5};
    const std::size_t before = OpenStillViews().size();
    EXPECT_EQ(ui::Send(main, HoldResultWindow{&first, 0}), 0);
    ASSERT_EQ(OpenStillViews().size(), before + 1);
    auto* view = dynamic_cast<CScopeView*>(first.window);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Document().FileLocked());
    EXPECT_EQ(view->Document().Info().resolution, 2.5);
    // Shown again into the same window: no new window.
    EXPECT_EQ(ui::Send(main, HoldResultWindow{&first, 0}), 0);
    EXPECT_EQ(OpenStillViews().size(), before + 1);
    ResultWindowRecord second{nullptr, image, 0};
    ui::Send(main, HoldResultWindow{&second, 0});
    auto* other = dynamic_cast<CScopeView*>(second.window);
    ASSERT_NE(other, nullptr);
    ui::Send(main, HoldResultWindow{&first, 1});
    EXPECT_FALSE(view->Document().FileLocked());
    EXPECT_TRUE(other->Document().FileLocked());
    ui::Send(main, HoldResultWindow{&second, 2});
    EXPECT_FALSE(other->Document().FileLocked());
    ResultWindowRecord empty{nullptr, nullptr, 0};
    EXPECT_EQ(ui::Send(main, HoldResultWindow{&empty, 0}), -1);
    std::free(image);
    view->Document().SetModified(false);
    other->Document().SetModified(false);
}

} // namespace

namespace {

TEST(Toolbar, ZoomTextsAndTooltips)
{
    struct Case {
        const char* text;
        bool parses;
        int value;
    } cases[] = {{" 150 % ", true, 150}, {"\t75", true, 75}, {"150%x", false, 0}, {"x150", false, 0},
                 {"", false, 0},         {"  ", false, 0},   {"20 %%", false, 0}};
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(CMainToolbar::ParseZoomText(c.text, value), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    for (int k = 0; k < 3; ++k) {
        int value = 0;
        const wxString key = wxString(lingrel_string(("ids_zoom" + std::to_string(k)).c_str()));
        ASSERT_TRUE(CMainToolbar::ParseZoomText(key, value));
        EXPECT_EQ(value, -1 - k);
    }
    // A button without a tooltip key: its text without '&', the key after the tab and "...".
    EXPECT_EQ(CMainToolbar::ToolbarTip(12345, "&Open...\tCtrl+O"), "Open");
    EXPECT_EQ(CMainToolbar::ToolbarTip(12345, ""), "");
    EXPECT_EQ(CMainToolbar::ToolbarTip(cmd::ZoomBox, "whatever"), wxString(lingrel_string("ids_zoom")));
    EXPECT_EQ(CMainToolbar::ToolbarTipKeys().size(), 50u);
}

TEST_F(Hub, EveryToolbarCommandHasItsPictureAndTheMenusShowThem)
{
    // Every command of the tooltip table has a picture, and so has every button and group of
    // both modes' toolbars (the combos are drawn by themselves).
    for (const auto& [command, key] : CMainToolbar::ToolbarTipKeys())
        EXPECT_NE(IconOfCommand(command), nullptr) << command << " " << key;
    for (bool astronomy : {false, true})
        for (int command : CMainToolbar::ToolbarCommands(astronomy)) {
            EXPECT_TRUE(CMainToolbar::ToolbarTipKeys().count(command)) << command << " has no tooltip";
            EXPECT_NE(IconOfCommand(command), nullptr) << command;
        }
    // The microscope toolbar as built: its buttons carry the pictures of their commands.
    wxToolBar* bar = main->GetToolBar();
    for (int command :
         {cmd::FileOpen, cmd::ToolArbitraryLine, cmd::ToolGroupCircle, cmd::Calibrate, cmd::Preferences}) {
        const wxToolBarToolBase* tool = bar->FindById(ShellCommandId(command));
        ASSERT_NE(tool, nullptr) << command;
        EXPECT_TRUE(tool->GetNormalBitmapBundle().IsOk()) << command;
    }
    // A group button opens the menu of its tools.
    const wxToolBarToolBase* circles = bar->FindById(cmd::ToolGroupCircle);
    ASSERT_NE(circles, nullptr);
    ASSERT_NE(circles->GetDropdownMenu(), nullptr);
    EXPECT_NE(circles->GetDropdownMenu()->FindItem(cmd::ToolCircleThreePoints), nullptr);
    // The menu bar: Open Image shows the toolbar's picture; an item without one shows none.
    wxMenuItem* open = main->GetMenuBar()->FindItem(ShellCommandId(cmd::FileOpen));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->GetBitmapBundle().IsOk());
    wxMenuItem* exit = main->GetMenuBar()->FindItem(ShellCommandId(cmd::AppExit));
    ASSERT_NE(exit, nullptr);
    EXPECT_FALSE(exit->GetBitmapBundle().IsOk());
}

std::vector<std::wstring> TwoMagnifications() { return {L"4x", L"10x", L"", L"40x"}; }

TEST_F(Hub, ToolbarCombosOfTheMicroscopeFollowTheirRules)
{
    main->Toolbar().SetZoomText(1, 3);
    EXPECT_EQ(main->Toolbar().ZoomCombo()->GetValue(), "33%");
    main->Toolbar().SetZoomText(2, 3); // rounded, not cut
    EXPECT_EQ(main->Toolbar().ZoomCombo()->GetValue(), "67%");
    main->Toolbar().SetZoomText(3, 2);
    EXPECT_EQ(main->Toolbar().ZoomCombo()->GetStringSelection(), "150%");
    // The calibration combo: the used names, then N/A; an index past the table or naming an
    // empty entry selects N/A.
    Steps().dataFiles.on.MagnificationNames = &TwoMagnifications;
    const wxString na = lingrel_string("ids_na");
    struct Case {
        int index;
        wxString shown;
    } cases[] = {{1, "10x"}, {0, "4x"}, {2, na}, {1024, na}, {-1, na}};
    for (const Case& c : cases) {
        run->app->SetMagnificationIndex(c.index);
        main->Toolbar().FillCalibrationCombo(true);
        EXPECT_EQ(main->Toolbar().CalibrationCombo()->GetCount(), 3u);
        EXPECT_EQ(main->Toolbar().CalibrationCombo()->GetStringSelection(), c.shown) << c.index;
    }
    main->Toolbar().CalibrationCombo()->SetSelection(2);
    main->Toolbar().OnCalibrationComboSelected();
    EXPECT_EQ(run->app->MagnificationIndex(), -1);
    main->Toolbar().CalibrationCombo()->SetSelection(1);
    main->Toolbar().OnCalibrationComboSelected();
    EXPECT_EQ(run->app->MagnificationIndex(), 1);
    Steps().dataFiles.on.MagnificationNames = nullptr;
    EXPECT_EQ(main->Toolbar().TargetCombo(), nullptr);
}

TEST(Toolbar, AstronomyImageTypeAndTarget)
{
    OuterDoubles doubles;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_NE(main->Toolbar().ImageTypeCombo(), nullptr);
    EXPECT_EQ(main->Toolbar().UnitCombo(), nullptr);
    win::Profile& p = run.app->Profile();
    struct Case {
        const wchar_t* stored;
        int selected;
    } cases[] = {{L"Tricolor Image", 4}, {L"Dark Frame", 2}, {L"Nonsense", 0}};
    for (const Case& c : cases) {
        p.WriteProfileString(L"Settings", L"ImageType", c.stored);
        main->Toolbar().ResetToolbar();
        EXPECT_EQ(main->Toolbar().ImageTypeCombo()->GetSelection(), c.selected);
    }
    main->Toolbar().ImageTypeCombo()->SetSelection(3);
    main->Toolbar().OnImageTypeSelected();
    EXPECT_EQ(p.GetProfileString(L"Settings", L"ImageType", L""), L"Flat Frame");
    // The stored target "NA" is not in the list: N/A, the last item, is selected.
    ASSERT_NE(main->Toolbar().TargetCombo(), nullptr);
    EXPECT_EQ(main->Toolbar().TargetCombo()->GetStringSelection(), wxString(lingrel_string("ids_na")));
    EXPECT_EQ(main->Toolbar().TargetCombo()->GetSelection(),
              static_cast<int>(main->Toolbar().TargetCombo()->GetCount()) - 1);
}

} // namespace

namespace {

TEST_F(Hub, CameraCommandsAreGreyWithoutACameraWindow)
{
    for (int id : {cmd::CaptureImage, cmd::StartAutoCapture, cmd::StartRecord, cmd::BatchRecord, cmd::StartBroadcast,
                   cmd::DeviceProperties, cmd::DeviceFormat, cmd::RotateWatermarkTo, cmd::RotateWatermarkToZero,
                   cmd::MoveWatermarkTo, cmd::MoveWatermarkToZero, cmd::ActivateVideoWindow}) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        EXPECT_TRUE(update.GetSetEnabled()) << id;
        EXPECT_FALSE(update.GetEnabled()) << id;
    }
    // A camera window without a session: broadcast and the device dialogs stay grey too.
    auto* camera = dynamic_cast<CScopeFrame*>(main->CreateChildFrame(ChildFrameKind::Video));
    ASSERT_NE(camera, nullptr);
    main->SetActiveCameraFrame(camera);
    for (int id : {cmd::StartBroadcast, cmd::DeviceProperties, cmd::DeviceFormat, cmd::MoveWatermarkToZero}) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        EXPECT_FALSE(update.GetEnabled()) << id;
    }
    main->SetActiveCameraFrame(nullptr);
    camera->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(Toolbar, ATargetOutsideTheListIsStoredAsNA)
{
    OuterDoubles doubles;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_NE(main->Toolbar().TargetCombo(), nullptr);
    // The list's first name is stored; the last item, N/A, names no target.
    ASSERT_FALSE(run.app->Targets().empty());
    main->Toolbar().TargetCombo()->SetSelection(0);
    main->Toolbar().OnTargetSelected();
    EXPECT_EQ(run.app->Settings().Target, run.app->Targets().front());
    main->Toolbar().TargetCombo()->SetSelection(static_cast<int>(main->Toolbar().TargetCombo()->GetCount()) - 1);
    main->Toolbar().OnTargetSelected();
    EXPECT_EQ(run.app->Settings().Target, L"NA");
    EXPECT_EQ(run.app->Profile().GetProfileString(L"Settings", L"Target", L""), L"NA");
}

TEST(Stacking, SumsAreAveragedCappedAndLaidOutInTheDialogsChannelOrder)
{
    // 2 x 1, 4 frames: the first plane goes to the third byte.
    std::vector<std::uint64_t> sums[3] = {{400, 4 * 300}, {40, 0}, {8, 4 * 255 + 3}};
    PackedDib image = StackedImage(2, 1, 4, sums);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->biBitCount, 24);
    EXPECT_EQ(image->biXPelsPerMeter, 0);
    const BYTE* row = DibStoredRow(image, 0);
    EXPECT_EQ(row[0], 2);   // third plane 8 / 4
    EXPECT_EQ(row[1], 10);  // second plane 40 / 4
    EXPECT_EQ(row[2], 100); // first plane 400 / 4
    EXPECT_EQ(row[3], 255);
    EXPECT_EQ(row[4], 0);
    EXPECT_EQ(row[5], 255); // 300 on average
    std::free(image);
    EXPECT_EQ(StackedImage(2, 1, 0, sums), nullptr);
    std::vector<std::uint64_t> shortPlanes[3] = {{1}, {1}, {1}};
    EXPECT_EQ(StackedImage(2, 1, 1, shortPlanes), nullptr);
}

TEST_F(Hub, EditDyeListNeedsAListAndNoOpenComposite)
{
    namespace fs = std::filesystem;
    ScopedDataHome data("hub-dye-");
    fs::path list;
    ASSERT_TRUE(GetAppDataFilePath(list, L".dye"));
    // Beside the program there is no list in the build tree.
    ASSERT_FALSE(fs::exists(ModuleSiblingPath(".dye")));
    int shown = 0;
    bool compositeOpen = false;
    struct Case {
        const char* state;
        bool file, composite, enabled;
    } cases[] = {
        {"no list", false, false, false},
        {"list", true, false, true},
        {"composite open", true, true, false},
    };
    for (const Case& c : cases) {
        ViewHosts.DyeListDialog = [&](wxWindow*) { ++shown; };
        ViewHosts.ColorCompositeOpen = [&] { return compositeOpen; };
        compositeOpen = c.composite;
        fs::remove(list);
        if (c.file) {
            fs::create_directories(list.parent_path());
            std::ofstream(list) << "dye\n";
        }
        wxUpdateUIEvent update(cmd::EditDyeList);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        EXPECT_EQ(update.GetEnabled(), c.enabled) << c.state;
        shown = 0;
        wxCommandEvent command(wxEVT_MENU, cmd::EditDyeList);
        command.SetEventObject(main);
        main->ProcessWindowEvent(command);
        EXPECT_EQ(shown, c.enabled ? 1 : 0) << c.state;
    }
    ViewHosts = ViewHostScripts{};
}

TEST_F(Hub, PresetManagementWritesTheEditedPresetsOnOk)
{
    ScopedDataHome data("hub-grid-");
    std::filesystem::path file;
    ASSERT_TRUE(GetAppDataFilePath(file, L".grid"));
    const std::vector<GridPreset> before = GridPresets;
    auto enabled = [&] { return Enabled(cmd::GridPresetManagement); };
    wxCommandEvent manage(wxEVT_MENU, cmd::GridPresetManagement);
    bool ok = false;
    ViewHosts.GridPresetDialog = [&](wxWindow*, std::vector<GridPreset>& presets) {
        presets.push_back({u"Cross", {GridLine{1, 40, 0}, GridLine{0, 30, 0}}});
        return ok;
    };
    EXPECT_TRUE(enabled());
    // Cancel changes nothing and writes nothing.
    main->ProcessWindowEvent(manage);
    EXPECT_EQ(GridPresets.size(), before.size());
    EXPECT_FALSE(std::filesystem::exists(file));
    ok = true;
    main->ProcessWindowEvent(manage);
    ASSERT_EQ(GridPresets.size(), before.size() + 1);
    std::vector<GridPreset> read;
    ASSERT_EQ(ReadGridFile(file, read), 0);
    ASSERT_EQ(read.size(), GridPresets.size());
    EXPECT_EQ(read.back().name, u"Cross");
    ASSERT_EQ(read.back().lines.size(), 2u);
    EXPECT_EQ(read.back().lines[0].position, 40);
    EXPECT_EQ(read.back().lines[1].flags, 0u);
    GridPresets = before;
    ViewHosts = ViewHostScripts{};
}

TEST_F(Hub, NewTabGroupsTakeTheActiveWindowOutOfAGroupOfSeveral)
{
    auto enabled = [&](int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        return update.GetEnabled();
    };
    auto command = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(main);
        main->ProcessWindowEvent(event);
    };
    wxAuiNotebook* notebook = main->GetNotebook();
    ASSERT_NE(notebook, nullptr);
    // One window: nothing to split.
    std::vector<CScopeView*> views = OpenModified(1);
    EXPECT_FALSE(enabled(cmd::NewHorizontalTabGroup));
    EXPECT_FALSE(enabled(cmd::NewVerticalTabGroup));
    for (int id : {cmd::NewHorizontalTabGroup, cmd::NewVerticalTabGroup}) {
        OpenModified(2);
        ASSERT_TRUE(enabled(id)) << id;
        const int page = notebook->GetSelection();
        ASSERT_NE(page, wxNOT_FOUND);
        wxWindow* window = notebook->GetPage(static_cast<std::size_t>(page));
        wxAuiTabCtrl* before = notebook->GetActiveTabCtrl();
        const std::size_t groupSize = before->GetPageCount();
        command(id);
        wxAuiTabCtrl* after = nullptr;
        int index = -1;
        ASSERT_TRUE(notebook->FindTab(window, &after, &index)) << id;
        EXPECT_NE(after, before) << id;
        EXPECT_EQ(after->GetPageCount(), 1u) << id;
        EXPECT_EQ(before->GetPageCount(), groupSize - 1) << id;
        // The new group holds one window: no further split from it.
        EXPECT_FALSE(enabled(id)) << id;
    }
    for (CScopeView* view : OpenStillViews()) view->Document().SetModified(false);
    main->CloseFrames(nullptr);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

} // namespace

namespace {

// Move to Next / Previous Tab Group over three image windows of the real frame: a window of
// a group of several starts a new group at that end, a window goes into the neighbouring
// group where there is one, a group left empty goes, and a window alone at an end has nowhere
// to go.
TEST_F(Hub, WindowsMoveToTheNextAndPreviousTabGroup)
{
    constexpr int Next = cmd::MoveToNextTabGroup, Previous = cmd::MoveToPreviousTabGroup;
    auto command = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(main);
        main->ProcessWindowEvent(event);
        wxTheApp->ProcessPendingEvents();
    };
    wxAuiNotebook* notebook = main->GetNotebook();
    ASSERT_NE(notebook, nullptr);
    const std::vector<CScopeView*> views = OpenModified(3);
    wxWindow* const a = views[0]->Frame();
    wxWindow* const b = views[1]->Frame();
    wxWindow* const c = views[2]->Frame();
    auto group = [&](wxWindow* window) {
        wxAuiTabCtrl* strip = nullptr;
        int index = -1;
        EXPECT_TRUE(notebook->FindTab(window, &strip, &index));
        return strip;
    };
    auto groups = [&] {
        int count = 0;
        for (wxWindow* child : notebook->GetChildren())
            if (auto* strip = dynamic_cast<wxAuiTabCtrl*>(child); strip && strip->GetPageCount() > 0) ++count;
        return count;
    };
    auto active = [&] { return notebook->GetPage(static_cast<std::size_t>(notebook->GetSelection())); };
    auto activate = [&](wxWindow* window) {
        notebook->SetSelection(static_cast<std::size_t>(notebook->GetPageIndex(window)));
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(active(), window);
    };

    // [a b c], c active: either way starts a new group.
    ASSERT_EQ(active(), c);
    EXPECT_TRUE(Enabled(Next));
    EXPECT_TRUE(Enabled(Previous));
    command(Next); // [a b] [c]
    EXPECT_EQ(groups(), 2);
    EXPECT_EQ(group(a), group(b));
    EXPECT_NE(group(c), group(a));
    EXPECT_EQ(active(), c);
    // c is alone in the last group.
    EXPECT_FALSE(Enabled(Next));
    EXPECT_TRUE(Enabled(Previous));

    activate(b);
    command(Next); // [a] [b c]
    EXPECT_EQ(groups(), 2);
    EXPECT_EQ(group(b), group(c));
    EXPECT_NE(group(a), group(b));
    EXPECT_EQ(group(c)->GetPageCount(), 2u);
    EXPECT_EQ(active(), b);

    // a is alone in the first group: no previous; next empties its group, which goes.
    activate(a);
    EXPECT_FALSE(Enabled(Previous));
    EXPECT_TRUE(Enabled(Next));
    command(Next); // [b c a]
    EXPECT_EQ(groups(), 1);
    EXPECT_EQ(group(a), group(b));
    EXPECT_EQ(group(a)->GetPageCount(), 3u);
    EXPECT_EQ(active(), a);

    // Previous from the only group makes a new first group; the group after it is a's.
    activate(c);
    command(Previous); // [c] [b a]
    EXPECT_EQ(groups(), 2);
    EXPECT_NE(group(c), group(a));
    EXPECT_FALSE(Enabled(Previous));
    EXPECT_TRUE(Enabled(Next));
    activate(a);
    command(Previous); // [c a] [b]
    EXPECT_EQ(group(a), group(c));
    EXPECT_NE(group(b), group(a));
    EXPECT_EQ(active(), a);

    for (CScopeView* view : OpenStillViews()) view->Document().SetModified(false);
    main->CloseFrames(nullptr);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

} // namespace
