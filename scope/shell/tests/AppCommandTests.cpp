// The application's commands on the main frame: printer set-up, preferences, the
// magnification calibrations, the layout reset, batch save, the mosaic sheet and the
// multi-image HDR command's failure.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/combobox.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "compose/ComposeEntries.h"
#include "compose/tests/ComposeHostDoubles.h"
#include "dialogs/CalibrationFiles.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/AppCommands.h"
#include "shell/DialogHosts.h"
#include "shell/MainToolbar.h"
#include "ui/Launcher.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/Printers.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewExternal.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "view/ViewPrint.h"
#include "win/PackedDib.h"
#include "win/Profile.h"

namespace apptest {
using namespace shelltest;

// Builds a packed DIB whose pixel bytes all hold `value`, row padding included, so a 48-bit image
// of value 30 has samples of 0x1E1E. Images given to Graviel_Save stay the caller's and are
// released with std::free; those passed to OpenImageWithInfo are not freed by these tests.
PackedDib NewImage(int w, int h, int bits, int value)
{
    PackedDib dib = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
    // An 8-bit image gets the identity grey ramp, entry i being (i, i, i). The colour composite
    // test below counts on it: its 8-bit window is accepted as an input because of this ramp.
    if (bits == 8)
        for (int i = 0; i < 256; ++i) DibColorTable(dib)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::memset(DibPixels(dib), value, DibRowStride(dib) * static_cast<std::size_t>(h));
    return dib;
}

// Fills one calibration entry from an ASCII name. Clearing the entry first leaves zeros after the
// copied characters, and the copy stops after index 30, so a longer name is cut and still followed
// by a zero.
void SetEntry(MagnificationEntry& e, const char* name, double resolution)
{
    std::memset(&e, 0, sizeof e);
    for (int i = 0; name[i] && i < 31; ++i) e.name[i] = static_cast<char16_t>(name[i]);
    e.resolution = resolution;
}

// The road with the application's own hooks and a data folder of its own.
struct AppRoad : ::testing::Test {
    TempFolder data;
    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    // A reference into `scripted`, so it has to be declared after it.
    ViewHostScripts& ViewHosts = scripted.slots;
    // Declared after the data folder and the doubles, and members are destroyed in reverse order,
    // so the application ends while the folder and the hooks it uses still exist.
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    std::vector<ui::MessageBoxRequest> boxes;
    ui::MessageBoxHandler previousBoxes;

    void SetUp() override
    {
        // Has to be set before the application starts, so that its data files are looked up in
        // this test's own folder and not in the user's.
        setenv("XDG_DATA_HOME", data.path.c_str(), 1);
        UseProgramNamingSteps();
        UseProgramViewSteps();
        run = std::make_unique<RoadRun>(false);
        // A fatal failure here skips the test body but not TearDown, which therefore touches only
        // process-wide state and never `run` or `main`.
        ASSERT_TRUE(run->Start());
        main = run->app->MainFrame();
        ASSERT_TRUE(main);
        // Records each message box and answers OK at once, so no modal box holds up a test. It is
        // installed after the start, so `boxes` holds only what the commands show.
        previousBoxes = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r);
            return IDOK;
        });
    }
    void TearDown() override
    {
        ui::SetMessageBoxHandler(previousBoxes);
        DestroyStillViews();
        // The slot's function captures locals of the test body by reference, and those are gone by
        // now.
        ViewHosts.PreferencesSheet = nullptr;
        // The calibration table outlives the fixture. Without clearing it, the 4x, 10x and 40x
        // entries of one test would be there in the next; the scales are derived from the table,
        // so they are synchronised after it is cleared.
        std::memset(&AppMagnification(), 0, sizeof(MagnificationRecords));
        SyncMagnificationScales();
        unsetenv("XDG_DATA_HOME");
    }
};

// Runs the command once per starting index against a dialog that leaves three entries. Indices 0
// to 2 are then valid: 7 and 3 come down to 2, 2 and 0 stay, and -5 comes up to -1, the lowest
// value kept. A last run is cancelled.
TEST_F(AppRoad, MagnificationOkClampsTheIndexSavesTheTableAndAnnouncesTheChange)
{
    std::vector<std::pair<WPARAM, LPARAM>> posted;
    main->Bind(ui::MessageTag<CalibrationChanged>(), [&](ui::TypedMessageEvent<CalibrationChanged>& e) {
        posted.emplace_back(e.Payload().table, e.Payload().toolbar);
        // Skipping lets the event go on to the frame's other handlers; this one is bound last, so
        // it is called first and would otherwise swallow the announcement.
        e.Skip();
    });
    AppDialogHostDouble appDialogs;
    int dialogs = 0;
    bool answer = true;
    // The index parameter is left unnamed and unchanged, so a different index after the command
    // comes from the command's own clamping. `answer` is captured by reference and is turned to
    // false for the cancelled run.
    appDialogs.on.MagDlg = [&](wxWindow* parent, MagnificationRecords& table, int&) {
        EXPECT_EQ(parent, main);
        ++dialogs;
        // The dialog edits a copy of the application's table.
        EXPECT_NE(&table, &AppMagnification());
        SetEntry(table.entries[0], "4x", 1000.0);
        SetEntry(table.entries[1], "10x", 2500.0);
        SetEntry(table.entries[2], "40x", 10000.0);
        return answer;
    };
    ASSERT_TRUE(Enabled(main, cmd::Magnification));
    std::filesystem::path file;
    ASSERT_TRUE(GetAppDataFilePath(file, L".magn"));

    struct Case {
        int index, expected;
    } cases[] = {{7, 2}, {3, 2}, {2, 2}, {0, 0}, {-5, -1}};
    for (const Case& c : cases) {
        posted.clear();
        // The setter stores the number as given, even out of range; the cancelled run below reads
        // back its 9. The clamping seen here is thus the command's.
        run->app->SetMagnificationIndex(c.index);
        SendCommand(main, cmd::Magnification);
        // The announcement is queued, not delivered within the command, so the pending events must
        // run before `posted` is checked.
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(run->app->MagnificationIndex(), c.expected) << c.index;
        // Written through the hook: the file reads back as the dialog left the table.
        MagnificationRecords back;
        // A value no case expects, so a load that left the index alone would be noticed.
        int index = 99;
        LoadMagnificationFile(back, index, file.string());
        EXPECT_EQ(back.Count(), 3) << c.index;
        EXPECT_EQ(index, c.expected) << c.index;
        ASSERT_EQ(posted.size(), 1u) << c.index;
        EXPECT_EQ(posted[0].first, 1u);
        // The views' scales and the toolbar's calibration box follow the new table.
        EXPECT_DOUBLE_EQ(MagnificationTable[1], 2500.0);
        ASSERT_TRUE(main->Toolbar().CalibrationCombo());
        EXPECT_EQ(main->Toolbar().CalibrationCombo()->FindString("10x"), 1);
    }

    // Cancel changes nothing and announces nothing.
    answer = false;
    posted.clear();
    // The earlier runs wrote this file. It is removed so that its absence afterwards shows that
    // the cancelled command wrote nothing.
    std::filesystem::remove(file);
    // Beyond the three entries on purpose: an index still at 9 afterwards shows that Cancel skips
    // the clamping as well.
    run->app->SetMagnificationIndex(9);
    SendCommand(main, cmd::Magnification);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(run->app->MagnificationIndex(), 9);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(posted.empty());
    // Five cases and the cancelled run, which shows that the dialog did open in the last one.
    EXPECT_EQ(dialogs, 6);
    EXPECT_TRUE(boxes.empty());
}

// The command itself only leaves a mark in the profile and tells the user; the saved layout is
// dropped when the application next starts. Three runs in a row show the mark being set, used up
// and then absent.
TEST_F(AppRoad, ResetWindowLayoutDiscardsTheSavedLayoutAtTheNextStart)
{
    ASSERT_TRUE(Enabled(main, cmd::ResetWindowLayout));
    SendCommand(main, cmd::ResetWindowLayout);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, wxString(lingrel_string("ids_resetlayout")));
    EXPECT_TRUE(boxes[0].flags & MB_ICONINFORMATION);
    win::Profile& profile = run->app->Profile();
    EXPECT_EQ(profile.GetProfileInt(L"Ui", L"ResetLayout", 0), 0x12345678u);
    // A docking layout saved after the command, as the closing frame saves its own.
    profile.WriteProfileString(L"Workspace", L"Perspective", L"layout2|name=x;state=0|");
    // Ends the first application before the second starts. `main` and `profile` belong to it and
    // must not be used from here on.
    run.reset();

    {
        RoadRun second(false);
        ASSERT_TRUE(second.Start());
        // The fallback is 7, so a result of 0 is a stored value: the start has reset the mark and
        // not merely found none.
        EXPECT_EQ(second.app->Profile().GetProfileInt(L"Ui", L"ResetLayout", 7), 0u);
        EXPECT_EQ(second.app->Profile().GetProfileString(L"Workspace", L"Perspective", L""), L"");
        // Without the mark the next layout stays.
        second.app->Profile().WriteProfileString(L"Workspace", L"Perspective", L"layout2|kept|");
    }
    RoadRun third(false);
    ASSERT_TRUE(third.Start());
    EXPECT_EQ(third.app->Profile().GetProfileString(L"Workspace", L"Perspective", L""), L"layout2|kept|");
}

// The cases share one profile and depend on their order. The first stores "Office Laser"; the
// second confirms without a name and the third cancels with another name, and both must leave the
// first one's value in place.
TEST_F(AppRoad, PrintSetupStoresANamedPrinterOnly)
{
    struct Case {
        bool ok;
        const char* chosen;
        std::wstring stored;
    } cases[] = {
        {true, "Office Laser", L"Office Laser"}, {true, "", L"Office Laser"}, {false, "Other", L"Office Laser"}};
    ASSERT_TRUE(Enabled(main, appcmd::PrintSetup()));
    AppDialogHostDouble appDialogs;
    // Static, so the function in the slot can read it without a capture; it is set to the current
    // case before the command is sent.
    static Case current;
    for (const Case& c : cases) {
        current = c;
        appDialogs.on.PrintSetup = [](wxWindow*, wxPrintData& data) {
            data.SetPrinterName(current.chosen);
            return current.ok;
        };
        SendCommand(main, appcmd::PrintSetup());
        EXPECT_EQ(run->app->Profile().GetProfileString(L"Printer", L"DevName", L""), c.stored) << c.chosen;
        EXPECT_EQ(run->app->Settings().PrinterDevName, c.stored) << c.chosen;
    }
}

// Runs without the fixture, since it needs only the process-wide print data, which it empties
// before and after. A name the print system does not know must be refused and leave the selection
// as it was.
TEST(AppPrinters, StartUpSelectsAStoredPrinterOnlyWhenThePrintSystemHasIt)
{
    const std::vector<std::wstring> printers = ui::PrinterNames();
    AppPrintData().SetPrinterName("");
    EXPECT_FALSE(SelectPrinterByName(L"No such printer 7f3a"));
    EXPECT_EQ(AppPrintData().GetPrinterName(), "");
    // The refusal above is checked on every machine; only the selection of a real printer needs
    // one to be installed.
    if (printers.empty()) GTEST_SKIP() << "the print system lists no printer here";
    EXPECT_TRUE(SelectPrinterByName(printers.back()));
    EXPECT_EQ(AppPrintData().GetPrinterName().ToStdWstring(), printers.back());
    AppPrintData().SetPrinterName("");
}

TEST_F(AppRoad, PreferencesBatchSaveAndMosaicFollowTheirSlotsAndWindows)
{
    // Preferences: the sheet at its first page with the capture format (no camera: 0).
    std::vector<std::pair<int, int>> sheets;
    ViewHosts.PreferencesSheet = [&](wxWindow* parent, int format, int page) {
        EXPECT_EQ(parent, main);
        sheets.emplace_back(format, page);
    };
    ASSERT_TRUE(Enabled(main, cmd::Preferences));
    SendCommand(main, cmd::Preferences);
    EXPECT_EQ(sheets, (std::vector<std::pair<int, int>>{{0, 0}}));

    // Batch Save: enabled only while a window needs saving; a named one is saved in place.
    EXPECT_FALSE(Enabled(main, cmd::BatchSave));
    const std::filesystem::path file = data.path / "named.png";
    PackedDib first = NewImage(16, 12, 24, 40);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(file.wstring().c_str(), first, &info));
    // Saving does not take over the image, so it is released here; the window opened next has an
    // image of its own.
    std::free(first);
    ASSERT_TRUE(Steps().opening.on.OpenFile && Steps().opening.on.OpenFile(file.wstring()));
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(OpenStillViews().size(), 1u);
    CScopeView* named = OpenStillViews().back();
    EXPECT_FALSE(Enabled(main, cmd::BatchSave));
    // Writing straight into the pixels goes past the document, so the modified flag has to be set
    // by hand. The bytes go from 40 to 200, which lets the reopened file show which picture it
    // holds.
    std::memset(DibPixels(named->Document().Image()), 200, DibRowStride(named->Document().Image()) * 12);
    named->Document().SetModified(true);
    ASSERT_TRUE(Enabled(main, cmd::BatchSave));
    SendCommand(main, cmd::BatchSave);
    EXPECT_FALSE(DocumentNeedsSaving(named->Document()));
    EXPECT_FALSE(Enabled(main, cmd::BatchSave));
    PackedDib saved = Graviel_Open(file.wstring().c_str(), nullptr);
    ASSERT_TRUE(saved);
    // PNG is lossless, so the byte can be compared exactly.
    EXPECT_EQ(DibPixels(saved)[0], 200);
    std::free(saved);
    EXPECT_TRUE(boxes.empty());

    // Mosaic: the windows below 30 bits per pixel, ended by an empty pair.
    ASSERT_TRUE(OpenImageWithInfo(NewImage(8, 8, 48, 1), nullptr, nullptr, 0, 0, 0, 0));
    ASSERT_TRUE(OpenImageWithInfo(NewImage(8, 8, 8, 1), nullptr, nullptr, 0, 0, 0, 0));
    wxTheApp->ProcessPendingEvents();
    AppDialogHostDouble appDialogs;
    std::vector<std::pair<std::wstring, ConstPackedDib>> given;
    appDialogs.on.MosaicPrintSheet =
        [&](wxWindow*, const std::vector<std::pair<std::wstring, ConstPackedDib>>& images) { given = images; };
    ASSERT_TRUE(Enabled(main, cmd::Mosaic));
    SendCommand(main, cmd::Mosaic);
    // Three windows are open, of 24, 48 and 8 bits. The 48-bit one is left out, and the two others
    // with the closing pair make three.
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(given[0].first, file.wstring());
    // The sheet is given the window's own image, not a copy.
    EXPECT_EQ(given[0].second, named->Document().Image());
    EXPECT_EQ(given[1].second->biBitCount, 8);
    EXPECT_FALSE(given[1].first.empty());
    EXPECT_EQ(given[2].second, nullptr);
}

TEST_F(AppRoad, HdrThatCannotFuseShowsItsFailureAndOpensNothing)
{
    ComposeHostDoubles compose;
    ASSERT_TRUE(OpenImageWithInfo(NewImage(16, 12, 24, 10), nullptr, nullptr, 0, 1.0, 0, 0));
    ASSERT_TRUE(OpenImageWithInfo(NewImage(16, 12, 24, 90), nullptr, nullptr, 0, 2.0, 0, 0));
    wxTheApp->ProcessPendingEvents();
    compose.hdr.on.HdrDlg = [](wxWindow*, const std::vector<ComposeInputItem>&, std::vector<int>& chosen) {
        chosen = {0, 1};
        return true;
    };
    // A null result stands for a fusion that failed. Both inputs are valid and chosen, so the one
    // message box comes from this.
    compose.hdr.on.IpexHdrFuse = [](const ConstPackedDib*, unsigned) -> PackedDib { return nullptr; };
    ASSERT_TRUE(Enabled(main, cmd::Hdr));
    SendCommand(main, cmd::Hdr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, wxString(lingrel_string("ids_hdrfail")));
    EXPECT_TRUE(boxes[0].flags & MB_ICONERROR);
    EXPECT_EQ(OpenStillViews().size(), 2u);
}

// Of four windows only two qualify beside the active 16 x 12 one: `other` is 20 wide and `deep`
// has 48 bits, while `grey` and `colour` fit in both size and depth.
TEST_F(AppRoad, ColorCompositeTakesTheWindowsOfTheActiveOnesSizeAndMarksThem)
{
    ComposeHostDoubles compose;
    CScopeView* grey = OpenImageWithInfo(NewImage(16, 12, 8, 30), nullptr, nullptr, 0, 0.5, 0, 0);
    CScopeView* other = OpenImageWithInfo(NewImage(20, 12, 24, 30), nullptr, nullptr, 0, 0, 0, 0);
    CScopeView* deep = OpenImageWithInfo(NewImage(16, 12, 48, 30), nullptr, nullptr, 0, 0, 0, 0);
    CScopeView* colour = OpenImageWithInfo(NewImage(16, 12, 24, 30), nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(grey && other && deep && colour);
    wxTheApp->ProcessPendingEvents();
    // The window opened last is the active one, and its size decides which others are taken, so
    // the expectations below rest on this.
    ASSERT_EQ(dynamic_cast<CScopeFrame*>(main->GetActiveChild())->View(), colour);
    std::vector<ColorCompositeInput> given;
    // `opens` is what the dialog double answers when asked to open; `open` is what it then reports
    // about itself.
    bool opens = false, open = false;
    compose.colorComposite.on.ColorCompositeOpen = [&](wxWindow* parent,
                                                       const std::vector<ColorCompositeInput>& inputs) {
        EXPECT_EQ(parent, main);
        given = inputs;
        open = opens;
        return opens;
    };
    compose.colorComposite.on.ColorCompositeIsOpen = [&] { return open; };
    ASSERT_TRUE(Enabled(main, cmd::ColorComposite));

    // A dialog that cannot open leaves no window marked.
    SendCommand(main, cmd::ColorComposite);
    ASSERT_EQ(given.size(), 2u);
    // The inputs were handed over all the same, so marks may only remain once the dialog has
    // reported success.
    EXPECT_FALSE(grey->Document().ComposeMark() || colour->Document().ComposeMark());
    // It opens: the grey-ramp and 24-bit windows of the same size, marked, in list order.
    opens = true;
    SendCommand(main, cmd::ColorComposite);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].image, grey->Document().Image());
    EXPECT_DOUBLE_EQ(given[0].resolution, 0.5);
    EXPECT_FALSE(given[0].path.empty());
    EXPECT_EQ(given[1].image, colour->Document().Image());
    EXPECT_TRUE(grey->Document().ComposeMark() && colour->Document().ComposeMark());
    EXPECT_FALSE(other->Document().ComposeMark() || deep->Document().ComposeMark());
    EXPECT_FALSE(Enabled(main, cmd::ColorComposite)); // open now
    // With the dialog reported closed, the mark on the active window is the only thing left that
    // can disable the command.
    open = false;
    EXPECT_FALSE(Enabled(main, cmd::ColorComposite)); // the active window is an input
    for (CScopeView* v : {grey, colour}) v->Document().SetComposeMark(false);
}

TEST_F(AppRoad, ExternalApplicationGetsTheSavedFile)
{
    // The blank in the name matters: a command line split at blanks would give the program two
    // arguments instead of the one expected below.
    const std::filesystem::path file = data.path / "hand over.png";
    PackedDib first = NewImage(16, 12, 24, 40);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(file.wstring().c_str(), first, &info));
    std::free(first);
    ASSERT_TRUE(Steps().opening.on.OpenFile(file.wstring()));
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(OpenStillViews().size(), 1u);
    CScopeView* view = OpenStillViews().back();
    std::vector<ui::LaunchRequest> launched;
    // Records the request in place of starting a program and reports success. It captures a local
    // by reference, so the previous handler is put back before the test ends.
    auto previous = ui::SetLaunchHandler([&](const ui::LaunchRequest& r) {
        launched.push_back(r);
        return true;
    });
    bool handled = false;
    EXPECT_FALSE(view->CommandEnabled(cmd::ExternalApplication, &handled)); // none set
    // Being disabled and being handled are separate answers: the view claims the command even
    // while no program is configured.
    EXPECT_TRUE(handled);
    // The running view picks the program up from the profile, so the command is enabled without a
    // restart.
    run->app->Profile().WriteProfileString(L"Settings", L"External", L"/opt/viewer/bin/viewer");
    ASSERT_TRUE(view->CommandEnabled(cmd::ExternalApplication, &handled));
    // A changed picture is saved in place first; the program gets the path as one argument.
    std::memset(DibPixels(view->Document().Image()), 210, DibRowStride(view->Document().Image()) * 12);
    view->Document().SetModified(true);
    EXPECT_TRUE(view->RunCommand(cmd::ExternalApplication));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, L"/opt/viewer/bin/viewer");
    EXPECT_EQ(launched[0].arguments, std::vector<std::wstring>{file.wstring()});
    PackedDib saved = Graviel_Open(file.wstring().c_str(), nullptr);
    ASSERT_TRUE(saved);
    // The file holds the new bytes and not the 40 it was created with, so the changed picture was
    // written as part of the command.
    EXPECT_EQ(DibPixels(saved)[0], 210);
    std::free(saved);
    ui::SetLaunchHandler(previous);
    run->app->Profile().WriteProfileString(L"Settings", L"External", L"");
}

} // namespace apptest
