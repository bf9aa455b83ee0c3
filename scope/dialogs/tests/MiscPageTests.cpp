/*
 * Checks how CMiscPage loads its option tree, validates it and spreads the changes to the profile,
 * the application and other windows. Host stands in for the application: it clears the profile
 * sections, registers itself as the page's host and records each call and message it gets. A test
 * first puts starting values into the host's `app` or the profile, then calls Open, edits the tree
 * by its handles and calls OnApply or OnKillActive. The records then show both what was sent and
 * that nothing was sent twice.
 */
#include <gtest/gtest.h>
#include <wx/aui/tabmdi.h>
#include <wx/frame.h>

#include "HostDoubles.h"

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/tests/QuietApplication.h"
#include "dialogs/MiscPage.h"
#include "lingrel/Lingrel.h"
#include "measure/Tool.h"
#include "ui/TypedMessages.h"
#include "ui/testing/GuiTest.h"
#include "view/ViewMessages.h"
#include "win/Profile.h"

namespace {

// The main frame takes posted messages.
struct MainWindow : wxAuiMDIParentFrame, ui::MessageTarget {
    MainWindow()
        : wxAuiMDIParentFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(700, 700)), ui::MessageTarget(this)
    {
    }
};

// The application around the page: its main window (which counts the messages the page
// sends) and the profile the shell would hand over.
struct Host {
    Host()
    {
        // Each section is emptied first, so that a value read back later was written by the test
        // or the page and not by an earlier run.
        for (const wchar_t* section : {L"Settings", L"PrintPage", L"CameraSidebar", L"imgMouse", L"titleext", L"Auto",
                                       L"Stitch", L"EDF", L"ExportOptions"})
            profile.WriteProfileString(section, nullptr, nullptr);
        ui::BindMessage<RebuildCameraPane>(main, [this](const RebuildCameraPane&) { ++rebuilds; });
        child = new wxWindow(main, wxID_ANY);
        // A plain child of the main window listens here, so the count shows that the message gets
        // as far as the main window's children.
        ui::BindMessage<SettingsChanged>(child, [this](const SettingsChanged&) { ++settingsChanged; });
        main->Show();
    }
    ~Host()
    {
        // The page goes before the sheet that is its parent, as the sheet would otherwise delete
        // it too. Open must have run, since the sheet is used without a check.
        delete page;
        sheet->Destroy();
        main->Destroy();
        // Destroy on a top-level window only queues it; the idle pass deletes the queued frames
        // before the next test starts.
        wxTheApp->ProcessIdle();
    }
    // The handlers capture this and Application holds a reference to its Host, so a copy would
    // still report to the first object.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    CMiscPage& Open(bool astronomy = false)
    {
        sheet = new wxFrame(main, wxID_ANY, "sheet", wxDefaultPosition, wxSize(500, 600));
        page = new CMiscPage(sheet, profile, astronomy);
        sheet->Show();
        // The condition is never true, so the loop handles events until its limit of 30 is used
        // up.
        ui::test::PumpUntil([] { return false; }, 30);
        return *page;
    }
    void Pump()
    {
        ui::test::PumpUntil([] { return false; }, 30);
    }

    // The application's side of the page: its values, and what the page tells it.
    struct Application final : dialogtest::MiscPageHostBase {
        explicit Application(Host& h) : host(h) {}
        MiscAppValues ReadValues() override { return host.app; }
        void StoreValues(const MiscAppValues& v) override { host.app = v; }
        void CameraAutoExposure(bool limits, int time, int gain, bool policyChanged, int policy) override
        {
            host.camera.push_back({limits, time, gain, policyChanged, policy});
        }
        void ApplyUiStyle(int style) override { host.styles.push_back(style); }
        void ResizeRecentFiles(int n) override { host.resized.push_back(n); }
        void EdfDisplayChanged() override { ++host.edfChanged; }
        Host& host;
    };

    struct CameraCall {
        bool limits;
        int time, gain;
        bool policyChanged;
        int policy;
    };
    // The order of these members matters. `quiet` takes `main`, `hosting` takes the address of
    // `quiet`, and `profile` refers into `quiet`, so each must be built after the one it uses.
    wxAuiMDIParentFrame* main = new ::MainWindow();
    apptest::QuietApplication quiet{main, L"Brennomar\\MiscPageTest"};
    win::HostRef<AppHost>::Scoped hosting{TheAppHost, &quiet};
    win::Profile& profile = quiet.Profile();
    wxWindow* child;
    wxFrame* sheet = nullptr;
    CMiscPage* page = nullptr;
    // Handed to the page by ReadValues and replaced whole by StoreValues, so it serves as both the
    // starting state and the saved result.
    MiscAppValues app;
    int rebuilds = 0, settingsChanged = 0;
    std::vector<CameraCall> camera;
    std::vector<int> styles, resized;
    int edfChanged = 0;
    dialogtest::DefaultHosts hosts;
    Application application{*this};
    // Declared after `application` and so released before it: the page host never points to a
    // destroyed object.
    win::HostRef<MiscPageHost>::Scoped applicationRef{TheMiscPageHost, &application};
};

HTREEITEM ChildNamed(CTreeOptionsCtrl& t, HTREEITEM parent, const std::wstring& text)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // label that goes on after `text` still matches. The first match in tree order wins, and null
    // means none.
    for (HTREEITEM c = t.GetChildItem(parent); c; c = t.GetNextSiblingItem(c))
        if (t.GetItemText(c).rfind(text, 0) == 0) return c;
    return nullptr;
}

TEST(MiscPage, AStoredRecentCountAboveTheRangeLoadsEverythingAndIsCheckedOnSave)
{
    Host h;
    h.app.RecentFileCount = 12;
    h.app.External = L"/usr/bin/gimp";
    h.app.PrintHeader = L"Head";
    h.app.PrintFooter = L"Foot";
    // The same texts go into the profile because the page does not write an unchanged text;
    // without them the reads after the apply would find nothing.
    h.profile.WriteProfileString(L"Settings", L"External", L"/usr/bin/gimp");
    h.profile.WriteProfileString(L"PrintPage", L"Header", L"Head");
    h.profile.WriteProfileString(L"PrintPage", L"Footer", L"Foot");
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    CMiscPage& page = h.Open();
    CTreeOptionsCtrl& t = page.Tree();
    const auto& items = page.Handles();
    EXPECT_EQ(boxes.Count(), 0) << "loading shows nothing";
    EXPECT_EQ(t.GetEditText(items.exe), L"/usr/bin/gimp");
    EXPECT_EQ(t.GetEditText(items.printHeader), L"Head");
    EXPECT_EQ(t.GetEditText(items.printFooter), L"Foot");
    EXPECT_EQ(t.GetEditText(items.recent), L"12");

    // The stored 12 was shown as it stands, and only the apply holds it against the range of 0 to
    // 8.
    EXPECT_FALSE(page.OnApply());
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, wxString::Format(wxString(lingrel_string("ids_intminmax")), 0, 8));
    EXPECT_EQ(boxes.Last().flags & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    // A refused apply tells the live-EDF windows nothing; a done one tells them once.
    EXPECT_EQ(h.edfChanged, 0);

    t.SetEditText(items.recent, L"8");
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(h.edfChanged, 1);
    EXPECT_EQ(h.profile.GetProfileInt(L"Settings", L"MaxRecentFiles", 0), 8u);
    EXPECT_EQ(h.resized, std::vector<int>{8});
    EXPECT_EQ(h.profile.GetProfileString(L"Settings", L"External", L""), L"/usr/bin/gimp");
    EXPECT_EQ(h.profile.GetProfileString(L"PrintPage", L"Header", L""), L"Head");
    EXPECT_EQ(h.profile.GetProfileString(L"PrintPage", L"Footer", L""), L"Foot");
    EXPECT_EQ(h.app.External, L"/usr/bin/gimp");
}

TEST(MiscPage, SideBarChoiceRebuildsTheCameraPaneOnce)
{
    Host h;
    CMiscPage& page = h.Open();
    ASSERT_FALSE(page.SidebarItems().empty());
    HTREEITEM first = page.SidebarItems().front();
    page.Tree().SetCheckInverted(first, false);
    EXPECT_TRUE(page.OnApply());
    // The message is posted, so it is counted only once the events have run.
    h.Pump();
    EXPECT_EQ(h.rebuilds, 1);
    EXPECT_EQ(h.profile.GetProfileInt(L"CameraSidebar", L"27", 1), 0u);
    // Nothing has changed since the last apply, so the pane must not be rebuilt again.
    EXPECT_TRUE(page.OnApply());
    h.Pump();
    EXPECT_EQ(h.rebuilds, 1);
}

TEST(MiscPage, CrossHairAndFooter)
{
    Host h;
    h.app.PrintHeader = L"H";
    h.app.PrintFooter = L"F";
    CMiscPage& page = h.Open();
    CTreeOptionsCtrl& t = page.Tree();
    // The stored value is the radio index less one: the first choice gives -1, the second 0 and
    // the seventh 5.
    const struct {
        int radio;
        int stored;
    } cases[] = {{0, -1}, {1, 0}, {6, 5}};
    for (const auto& c : cases) {
        h.settingsChanged = 0;
        t.SelectRadioIndex(page.Handles().cross, c.radio);
        EXPECT_TRUE(page.OnApply());
        // GetProfileInt returns an unsigned number, and the cast brings the stored -1 back. The
        // default of 99 is none of the expected values, so a missing entry fails.
        EXPECT_EQ(static_cast<int>(h.profile.GetProfileInt(L"imgMouse", L"hv", 99)), c.stored);
        EXPECT_EQ(h.app.MouseHv, c.stored);
        EXPECT_GE(h.settingsChanged, 1);
    }
    t.SetEditText(page.Handles().printFooter, L"new footer");
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(h.profile.GetProfileString(L"PrintPage", L"Footer", L"-"), L"new footer");
    // Only the footer was edited. The header still gives the default, which shows that an
    // unchanged text is not written.
    EXPECT_EQ(h.profile.GetProfileString(L"PrintPage", L"Header", L"-"), L"-");

    // The cursor type goes to the measurement tools.
    t.SelectRadioIndex(page.Handles().cursorType, 2);
    EXPECT_TRUE(page.OnApply());
    // A null pointer sets nothing and just reads the current cursor type.
    EXPECT_EQ(SetMeasureCursor(nullptr), 2);
    // The cursor type lives outside Host, so it is put back to 0 for the tests that follow.
    const std::int32_t zero = 0;
    SetMeasureCursor(&zero);
}

TEST(MiscPage, AstronomyModeOffersItsOwnGroups)
{
    Host h;
    CMiscPage& page = h.Open(true);
    CTreeOptionsCtrl& t = page.Tree();
    const auto& items = page.Handles();
    // Groups that astronomy mode leaves out have null handles, so code using a handle must allow
    // for that.
    for (HTREEITEM absent :
         {items.lyrRemind, items.edf, items.exportGroup, items.external, items.print, items.cursor, items.whiteBalance})
        EXPECT_EQ(absent, nullptr);
    auto has = [&](const char* key) {
        return ChildNamed(t, items.sidebar, wxString(lingrel_string(key)).ToStdWstring()) != nullptr;
    };
    EXPECT_TRUE(has("ids_bl"));
    EXPECT_TRUE(has("ids_cvtgain"));
    EXPECT_TRUE(has("ids_livestack"));
    EXPECT_FALSE(has("ids_blackbalance"));
    // The fixed groups show their names as the side bar does, the '&' between the words
    // kept, and stay checked and disabled.
    HTREEITEM fixed = t.GetChildItem(items.sidebar);
    EXPECT_EQ(t.GetItemText(fixed), L"Capture & Resolution");
    EXPECT_EQ(t.GetItemText(t.GetNextSiblingItem(fixed)), L"Exposure & Gain");
    // Starts as true so that a call which fills in nothing cannot pass the check.
    bool enabled = true;
    t.GetCheckEnabled(fixed, enabled);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(page.OnApply());

    // A second host in the other mode; being declared later, it is torn down before the first.
    Host micro;
    CMiscPage& m = micro.Open(false);
    EXPECT_NE(ChildNamed(m.Tree(), m.Handles().sidebar, wxString(lingrel_string("ids_blackbalance")).ToStdWstring()),
              nullptr);
}

TEST(MiscPage, RestoreOffEmptiesTheRememberedFolderAndPolicyReachesTheCameraRoad)
{
    Host h;
    h.profile.WriteProfileString(L"titleext", L"dir", L"/tmp/x");
    CMiscPage& page = h.Open();
    CTreeOptionsCtrl& t = page.Tree();
    t.SetCheckInverted(page.Handles().restore, false);
    t.SelectRadioIndex(page.Handles().policy, 3);
    EXPECT_TRUE(page.OnApply());
    // The default is a dash, so an entry that is present but empty can be told from a missing one.
    EXPECT_EQ(h.profile.GetProfileString(L"titleext", L"dir", L"-"), L"");
    EXPECT_EQ(h.profile.GetProfileInt(L"Settings", L"AutoExpoPolicy", 0), 3u);
    // One call carries the change: the policy is marked as changed and the limits are not.
    ASSERT_EQ(h.camera.size(), 1u);
    EXPECT_FALSE(h.camera[0].limits);
    EXPECT_TRUE(h.camera[0].policyChanged);
    EXPECT_EQ(h.camera[0].policy, 3);

    // New limits: a value out of range is refused with its warning, then accepted.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    // 9 is just below the minimum of 10. Leaving the page runs the same range check as an apply.
    t.SetEditText(page.Handles().aeTime, L"9");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(boxes.Last().text, wxString::Format(wxString(lingrel_string("ids_intminmax")), 10, 5000));
    t.SetEditText(page.Handles().aeTime, L"1200");
    t.SetEditText(page.Handles().aeGain, L"800");
    EXPECT_TRUE(page.OnKillActive());
    // The refused attempt made no call, so the second entry comes from the accepted values.
    ASSERT_EQ(h.camera.size(), 2u);
    EXPECT_TRUE(h.camera[1].limits);
    EXPECT_EQ(h.camera[1].time, 1200);
    EXPECT_EQ(h.camera[1].gain, 800);
    EXPECT_FALSE(h.camera[1].policyChanged);
    // Leaving the page has saved the value already, with no apply in between.
    EXPECT_EQ(h.profile.GetProfileInt(L"Settings", L"AeMaxExpTime", 0), 1200u);

    // A style change switches the style once.
    t.SelectRadioIndex(page.Handles().style, 4);
    EXPECT_TRUE(page.OnApply());
    // The second apply finds the style unchanged and must not switch it again.
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(h.styles, std::vector<int>{4});
}

TEST(MiscPage, TreeChangesMarkThePageModified)
{
    Host h;
    CMiscPage& page = h.Open();
    // Filling the tree on load must not count as a change.
    EXPECT_FALSE(page.IsModified());
    page.Tree().ToggleByUser(page.Handles().screenSaver);
    EXPECT_TRUE(page.IsModified());
}

} // namespace
