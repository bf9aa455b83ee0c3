#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>
#include <wx/weakref.h>

#include <cstdlib>

#include "ShellTestSupport.h"
#include "StillRoad.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerPane.h"
#include "measure/MeasureDialogs.h"
#include "measure/MeasurementPane.h"
#include "measure/PropertyPane.h"
#include "measure/Tool.h"
#include "res/CommandIds.h"
#include "shell/InputFilter.h"
#include "shell/MainDeviceWatch.h"
#include "shell/MainHotKeys.h"
#include "shell/SplashWnd.h"
#include "ui/GlobalHotKeys.h"
#include "ui/TabChildFrame.h"
#include "ui/testing/GuiTest.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Xlib last: its macros (None, Status, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#if SHELL_HAVE_XTEST
#include <X11/extensions/XTest.h>
// The input extension's COUNT would break OpenCV's headers in a later file of the same
// unity batch.
#undef COUNT
#endif
#include <X11/keysym.h>
// Nor must its None, Status and Bool reach the headers of a later file in the same batch.
#undef None
#undef Status
#undef Bool

using namespace shelltest;

// The program's tabs are its own child frames (a bare toolkit child frame realizes as a
// top-level window and the toolkit complains about the resize grip it asks for).
namespace {
ui::TabChildFrame* NewTabChild(wxAuiMDIParentFrame* parent, const wxString& title)
{
    auto* child = new ui::TabChildFrame;
    child->Create(parent, wxID_ANY, title);
    return child;
}
} // namespace

TEST(MainFrame, TitledWithTheProductAndClosesCleanly)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    wxWeakRef<CMainFrame> alive(frame);
    EXPECT_EQ(frame->GetTitle(), "Pellimo");
    NewTabChild(frame, "open image"); // children go with the frame
    EXPECT_TRUE(frame->Close(true));
    wxTheApp->ProcessIdle(); // a top-level window is deleted at idle time
    EXPECT_FALSE(alive) << "the closed main frame was not destroyed";
    EXPECT_EQ(run.app->MainFrame(), nullptr);
}

TEST(MainFrame, TitleRule)
{
    InstallationSettings install;
    EXPECT_EQ(CMainFrame::BuildTitle(install, "Kelvaro", "Brennomar"), "Kelvaro");
    install.MakerInTitle = true;
    EXPECT_EQ(CMainFrame::BuildTitle(install, "Kelvaro", "Brennomar"), "Brennomar Kelvaro");
    install.CustomTitle = true;
    EXPECT_EQ(CMainFrame::BuildTitle(install, "Kelvaro", "Brennomar"), "Brennomar Kelvaro"); // no text: not used
    install.CustomTitleText = L"Lab scope";
    EXPECT_EQ(CMainFrame::BuildTitle(install, "Kelvaro", "Brennomar"), "Lab scope");
}

TEST(MainFrame, PanesMenusAndCameraListFollowTheMode)
{
    for (bool astronomy : {false, true}) {
        OuterDoubles doubles;
        wchar_t id[] = L"/dev/video7", name[] = L"Test camera";
        FakeDevicesPresent = !astronomy;
        FakeDevices = {{id, name, 3}};
        RoadRun run(astronomy);
        ASSERT_TRUE(run.Start());
        CMainFrame* frame = run.app->MainFrame();
        wxTheApp->ProcessPendingEvents(); // the posted refresh fills the camera list
        for (int id : {21, 22, 23}) EXPECT_NE(frame->FindPane(id), nullptr) << id;
        EXPECT_EQ(frame->FindPane(21)->GetParent(), frame->TabbedPane());
        EXPECT_TRUE(frame->IsPaneShown(21)) << "the camera pane is active with no saved layout";
        if (astronomy) {
            ASSERT_NE(frame->FindPane(30), nullptr);
            EXPECT_FALSE(frame->IsPaneShown(30));
            EXPECT_TRUE(frame->DockManager().GetPane(frame->FindPane(30)).dock_direction == wxAUI_DOCK_BOTTOM);
            EXPECT_EQ(frame->FindPane(10), nullptr);
            EXPECT_EQ(frame->GetMenuBar()->GetMenuCount(), 11u);
            EXPECT_EQ(frame->GetMenuBar()->GetMenuLabelText(10), "Help");
            ASSERT_EQ(ListedDevices(frame).size(), 1u);
            EXPECT_EQ(ListedDevices(frame)[0], wxString(lingrel_string("ids_nodevice")));
        } else {
            // The measurement panes themselves: the list at the bottom, shown; layers and
            // properties as tabs; the core's slots point at them.
            EXPECT_EQ(frame->FindPane(10), MeasurementPaneWindow);
            EXPECT_TRUE(frame->IsPaneShown(10));
            EXPECT_EQ(frame->DockManager().GetPane(frame->FindPane(10)).caption, wxString(lingrel_string("ids_sheet")));
            EXPECT_EQ(frame->FindPane(11), LayerPaneWindow);
            EXPECT_EQ(frame->FindPane(12), PropertyPaneWindow);
            EXPECT_EQ(frame->FindPane(11)->GetParent(), frame->TabbedPane());
            EXPECT_EQ(frame->FindPane(12)->GetParent(), frame->TabbedPane());
            EXPECT_EQ(MeasureListPane, MeasurementPaneWindow->List());
            EXPECT_TRUE(MeasureDialogs.IsSet());
            EXPECT_EQ(frame->FindPane(30), nullptr);
            EXPECT_EQ(frame->GetMenuBar()->GetMenuCount(), 13u);
            EXPECT_EQ(frame->GetMenuBar()->GetMenuLabelText(12), "Help");
            ASSERT_EQ(ListedDevices(frame).size(), 1u);
            EXPECT_EQ(ListedDevices(frame)[0], "Test camera");
        }
        // No help file next to the test program: Help Contents goes, About stays.
        wxMenu* help = frame->GetMenuBar()->GetMenu(frame->GetMenuBar()->GetMenuCount() - 1);
        EXPECT_EQ(help->FindItem(ShellCommandId(cmd::HelpContents)), nullptr);
        EXPECT_NE(help->FindItem(ShellCommandId(cmd::AppAbout)), nullptr);
        // ShowPane shows a hidden pane by its id.
        frame->SelectTab(22);
        ui::Send(frame, ShowPane{21});
        EXPECT_TRUE(frame->IsPaneShown(21));
        if (astronomy) {
            ui::Send(frame, ShowPane{30});
            EXPECT_TRUE(frame->IsPaneShown(30));
        }
    }
}

TEST(MainFrame, DeviceEventsStartTimersAndRefreshOnlyOnChange)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    wxTheApp->ProcessPendingEvents();
    int refreshes = 0;
    frame->Bind(ui::MessageTag<RefreshDeviceList>(), [&refreshes](ui::TypedMessageEvent<RefreshDeviceList>& e) {
        ++refreshes;
        e.Skip();
    });

    frame->DeviceWatch().OnDeviceEvent(true);
    EXPECT_TRUE(frame->DeviceWatch().DeviceTimerRunning(1168));
    EXPECT_EQ(frame->DeviceWatch().DeviceTimerCounter(1168), 1);
    EXPECT_FALSE(frame->DeviceWatch().DeviceTimerRunning(1164));
    frame->DeviceWatch().OnDeviceEvent(false);
    for (int id : {1164, 1165, 1166}) EXPECT_TRUE(frame->DeviceWatch().DeviceTimerRunning(id)) << id;
    EXPECT_FALSE(frame->DeviceWatch().DeviceTimerRunning(1167));

    // Nothing changed: the timers re-enumerate but post no refresh.
    frame->DeviceWatch().FireDeviceTimer(1168);
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(frame->DeviceWatch().DeviceTimerRunning(1168));
    EXPECT_EQ(refreshes, 0);
    // A camera arrived: the next timer's enumeration sees it and the list is refreshed.
    wchar_t id[] = L"/dev/video3", name[] = L"New camera";
    FakeDevicesPresent = true;
    FakeDevices = {{id, name, 3}};
    frame->DeviceWatch().FireDeviceTimer(1164);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(refreshes, 1);
    ASSERT_FALSE(ListedDevices(frame).empty());
    EXPECT_EQ(ListedDevices(frame)[0], "New camera");
    frame->DeviceWatch().FireDeviceTimer(1165);
    frame->DeviceWatch().FireDeviceTimer(1166);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(refreshes, 1);
    for (int id : {1164, 1165, 1166}) EXPECT_EQ(frame->DeviceWatch().DeviceTimerCounter(id), 0) << id;
}

TEST(MainFrame, ModifiedViewKeepsTheApplicationOpen)
{
    OuterDoubles doubles;
    Steps().windows.on.ViewsKeepOpen = [] { return true; };
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    wxWeakRef<CMainFrame> frame(run.app->MainFrame());
    EXPECT_FALSE(frame->Close(false));
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(frame);
    Steps().windows.on.ViewsKeepOpen = nullptr;
}

namespace {
// Dock art that counts what it is asked to draw.
class CountingDockArt final : public wxAuiDefaultDockArt {
public:
    explicit CountingDockArt(int& drawn) : m_drawn(drawn) {}
    void DrawBackground(wxDC& dc, wxWindow* window, int orientation, const wxRect& rect) override
    {
        ++m_drawn;
        wxAuiDefaultDockArt::DrawBackground(dc, window, orientation, rect);
    }
    void DrawCaption(wxDC& dc, wxWindow* window, const wxString& text, const wxRect& rect, wxAuiPaneInfo& pane) override
    {
        ++m_drawn;
        wxAuiDefaultDockArt::DrawCaption(dc, window, text, rect, pane);
    }
    void DrawBorder(wxDC& dc, wxWindow* window, const wxRect& rect, wxAuiPaneInfo& pane) override
    {
        ++m_drawn;
        wxAuiDefaultDockArt::DrawBorder(dc, window, rect, pane);
    }

private:
    int& m_drawn;
};
} // namespace

TEST(MainFrame, APaintInsideTheDocumentAreaLeavesTheDockArtAloneAndAnyOtherDrawsIt)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    int drawn = 0;
    frame->DockManager().SetArtProvider(new CountingDockArt(drawn));
    const wxRect documents = frame->GetClientWindow()->GetRect();
    const wxSize client = frame->GetClientSize();
    ASSERT_GT(documents.width, 40);
    ASSERT_GT(documents.height, 40);
    ASSERT_TRUE(documents.x > 0 || documents.y > 0 || documents.width < client.x || documents.height < client.y)
        << "no pane beside the document area";
    const struct {
        const char* name;
        wxRect area; // empty: no clipping
        bool drawn;
    } rows[] = {
        {"inside the document area", wxRect(documents).Deflate(10), false},
        {"the whole document area", documents, false},
        {"the document area and one pixel beyond", wxRect(documents).Inflate(1), true},
        {"the whole window", wxRect(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wxBitmap bitmap(client.x, client.y, 24);
        wxMemoryDC dc(bitmap);
        if (!row.area.IsEmpty()) dc.SetClippingRegion(row.area);
        drawn = 0;
        wxAuiManagerEvent render(wxEVT_AUI_RENDER);
        render.SetManager(&frame->DockManager());
        render.SetDC(&dc);
        frame->DockManager().ProcessEvent(render);
        EXPECT_EQ(drawn > 0, row.drawn) << drawn;
    }
}

TEST(InputFilter, DrawingLockSwallowsClicksElsewhereButNotTheZoomBoxOrPaint)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    auto* view = new wxWindow(frame, wxID_ANY);
    auto* elsewhere = new wxWindow(frame, wxID_ANY);
    auto* zoom = new wxWindow(frame, cmd::ZoomBox);
    DrawingWindow = view;
    auto filter = [](wxWindow* target, wxEventType type) {
        wxMouseEvent e(type);
        e.SetEventObject(target);
        return ShellFilterEvent(e);
    };
    EXPECT_EQ(filter(elsewhere, wxEVT_LEFT_DOWN), 1);
    EXPECT_EQ(filter(zoom, wxEVT_LEFT_DOWN), -1);
    EXPECT_EQ(filter(view, wxEVT_LEFT_DOWN), -1);
    wxCommandEvent paint(wxEVT_PAINT);
    paint.SetEventObject(elsewhere);
    EXPECT_EQ(ShellFilterEvent(paint), -1);
    DrawingWindow = nullptr;
    EXPECT_EQ(filter(elsewhere, wxEVT_LEFT_DOWN), -1);
}

TEST(InputFilter, TabStripDoubleClickClosesTheActiveChild)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    auto* child = NewTabChild(frame, "image 1");
    child->Show();
    child->Activate();
    wxWeakRef<wxAuiMDIChildFrame> alive(child);
    wxAuiTabCtrl* strip = nullptr;
    for (wxWindow* w : frame->GetClientWindow()->GetChildren())
        if ((strip = dynamic_cast<wxAuiTabCtrl*>(w))) break;
    ASSERT_NE(strip, nullptr);
    wxMouseEvent e(wxEVT_LEFT_DCLICK);
    e.SetEventObject(strip);
    EXPECT_EQ(ShellFilterEvent(e), -1);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(alive);
}

TEST(Splash, SettingTimerKeyAndStartupClose)
{
    auto picture = [] {
        PackedDib dib = DibAllocate(8, 4, 24);
        return dib;
    };
    // SplashWnd=0: no window, the picture is freed (the leak checker of the sanitizer build sees it).
    CreateSplashWindow(picture(), 0, 0);
    EXPECT_EQ(SplashWindow, nullptr);
    // Its timer closes it.
    CreateSplashWindow(picture(), 1, 0);
    ASSERT_NE(SplashWindow, nullptr);
    SplashWindow->OnTimerFired();
    EXPECT_EQ(SplashWindow, nullptr);
    wxTheApp->ProcessIdle();
    // A key press anywhere closes it (the input filter runs for an application that has started).
    {
        OuterDoubles doubles;
        RoadRun run(false);
        CreateSplashWindow(picture(), 1, 0);
        ASSERT_NE(SplashWindow, nullptr);
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.SetEventObject(wxTheApp->GetTopWindow());
        ShellFilterEvent(key);
        EXPECT_EQ(SplashWindow, nullptr);
        wxTheApp->ProcessIdle();
    }

    // Start-up closes it only once 2000 ms have passed since it was made.
    for (std::uint32_t elapsed : {1999u, 2000u}) {
        OuterDoubles doubles;
        Tick = 50000;
        Outer().files.on.loadSplashPicture = [] { return DibAllocate(8, 4, 24); };
        Outer().machine.on.tickCount = [elapsed] {
            const std::uint32_t now = Tick;
            Tick = 50000 + elapsed; // every later reading is `elapsed` after creation
            return now;
        };
        RoadRun run(false);
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(SplashWindow != nullptr, elapsed < 2000) << elapsed;
        if (SplashWindow) SplashWindow->OnTimerFired();
        wxTheApp->ProcessIdle();
    }
}

TEST(HotKeys, XTestPressReachesTheHandlerAndTakenKeysAreSkipped)
{
#if !SHELL_HAVE_XTEST
    GTEST_SKIP() << "built without XTest (libxtst-dev)";
#else
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window root = DefaultRootWindow(other);
    const unsigned mods = ControlMask | Mod1Mask | ShiftMask;
    const KeyCode f8 = XKeysymToKeycode(other, XK_F8);
    // Another client holds Ctrl+Alt+Shift+F8 first. The X server frees the grabs of the
    // previous test's program only when it notices that client is gone, so a refused grab is
    // tried again for a while.
    static int grabError = 0;
    bool grabbed = false;
    for (int attempt = 0; attempt < 100 && !grabbed; ++attempt) {
        grabError = 0;
        auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
            grabError = e->error_code;
            return 0;
        });
        XGrabKey(other, f8, mods, root, False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        XSetErrorHandler(previous);
        grabbed = grabError == 0;
        if (!grabbed) ui::test::PumpUntil([] { return false; }, 50);
    }
    ASSERT_TRUE(grabbed) << "another client kept Ctrl+Alt+Shift+F8";
    {
        OuterDoubles doubles;
        RoadRun run(false);
        ASSERT_TRUE(run.Start());
        CMainFrame* frame = run.app->MainFrame();
        EXPECT_EQ(frame->HotKeys().HotKeyCapture(), 0);
        EXPECT_EQ(frame->HotKeys().HotKeyVideo(), 2);

        // Press Ctrl+Alt+Shift+F6 through XTest.
        const KeySym syms[] = {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_F6};
        for (KeySym s : syms) XTestFakeKeyEvent(other, XKeysymToKeycode(other, s), True, 0);
        for (int i = 3; i >= 0; --i) XTestFakeKeyEvent(other, XKeysymToKeycode(other, syms[i]), False, 0);
        XSync(other, False);
        EXPECT_TRUE(ui::test::PumpUntil([&] { return frame->HotKeys().HotKeyHits() > 0; }, 5000));
        EXPECT_EQ(frame->HotKeys().LastHotKey(), frame->HotKeys().HotKeyVideo());
    }
    // Our frame is gone and the other client's grab is still in force.
    {
        ui::GlobalHotKeys probe(nullptr, [](int) {});
        EXPECT_EQ(probe.Register(7, WXK_F8), 0);
    }
    XUngrabKey(other, f8, mods, root);
    XSync(other, False);
    {
        ui::GlobalHotKeys probe(nullptr, [](int) {});
        EXPECT_EQ(probe.Register(7, WXK_F8), 7);
    }
    XCloseDisplay(other);
#endif
}

TEST(InputFilter, EscapeInFullScreenGoesToTheCameraFrame)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    auto* camera = new wxWindow(frame, wxID_ANY);
    int commands = 0;
    camera->Bind(
        wxEVT_MENU, [&commands](wxCommandEvent&) { ++commands; }, cmd::FullScreen);
    frame->SetActiveCameraFrame(camera);
    auto escape = [frame] {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(frame);
        return ShellFilterEvent(key);
    };
    EXPECT_EQ(escape(), -1); // not in full screen: an ordinary key
    frame->SetFullScreenMode(true);
    EXPECT_EQ(escape(), 1);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(commands, 1);
    frame->SetActiveCameraFrame(nullptr);
    EXPECT_EQ(escape(), -1);
}

namespace {

// A window manager on the test display while it lives, as on a desktop: it places each new
// window and reports its frame, which changes how the toolkit shows a window.
class ScopedWindowManager {
public:
    ScopedWindowManager() : m_display(XOpenDisplay(nullptr))
    {
        char name[] = "openbox", quiet[] = "--sm-disable";
        char* const argv[] = {name, quiet, nullptr};
        if (posix_spawnp(&m_pid, "openbox", nullptr, nullptr, argv, environ) != 0) m_pid = 0;
    }
    ~ScopedWindowManager()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
    }
    ScopedWindowManager(const ScopedWindowManager&) = delete;
    ScopedWindowManager& operator=(const ScopedWindowManager&) = delete;
    // Waits for the manager to announce itself on the root window.
    bool Running()
    {
        if (!m_display || m_pid <= 0) return false;
        return ui::test::PumpUntil(
            [&] { return HasProperty(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK"); }, 10000);
    }
    // The top-left corner and size on screen of this process's managed window of that title.
    bool ManagedWindow(const char* title, wxRect& out)
    {
        const Window window = Find(DefaultRootWindow(m_display), title);
        if (!window || !HasProperty(window, "WM_STATE")) return false;
        XWindowAttributes a{};
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(m_display, window, &a) ||
            !XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
            return false;
        out = wxRect(x, y, a.width, a.height);
        return true;
    }

private:
    bool HasProperty(Window window, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(m_display, name, False);
        const int status = XGetWindowProperty(m_display, window, atom, 0, 1, False, AnyPropertyType, &type, &format,
                                              &count, &after, &data);
        if (data) XFree(data);
        return status == Success && type != 0;
    }
    Window Find(Window window, const char* title)
    {
        char* name = nullptr;
        const bool named = XFetchName(m_display, window, &name) && name && std::string(name) == title;
        if (name) XFree(name);
        if (named && Pid(window) == static_cast<unsigned long>(getpid())) return window;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) found = Find(children[i], title);
            if (children) XFree(children);
        }
        return found;
    }
    unsigned long Pid(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(m_display, "_NET_WM_PID", False);
        unsigned long pid = 0;
        if (XGetWindowProperty(m_display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data && count == 1)
            pid = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return pid;
    }

    Display* m_display;
    pid_t m_pid = 0;
};

} // namespace

// Process > Count > OTSU Bright, twice, on a desktop with a window manager: the Options
// dialog comes up over its picture both times, not in the screen's corner.
TEST(CountOptionsPlacement, TheDialogOpensOverItsPictureEveryTime)
{
    ScopedWindowManager manager;
    ASSERT_TRUE(manager.Running()) << "openbox did not start (scripts/setup installs it)";
    StillRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.OpenRamp());
    CScopeView* view = OpenStillViews().back();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        wxRect parent, placed;
        bool over = false;
        ui::test::ScopedModalAnswer answer([&](wxDialog& dialog) {
            dialog.CallAfter([&] {
                parent = view->GetScreenRect();
                // Where the manager keeps it once it has taken it: its centre within a few
                // pixels (the frame's title bar) of the picture's.
                over = ui::test::PumpUntil(
                    [&] {
                        if (!manager.ManagedWindow("Options", placed)) return false;
                        const wxPoint a = placed.GetPosition() + placed.GetSize() / 2;
                        const wxPoint b = parent.GetPosition() + parent.GetSize() / 2;
                        return std::abs(a.x - b.x) <= 8 && std::abs(a.y - b.y) <= 24;
                    },
                    3000);
                dialog.EndModal(wxID_CANCEL);
            });
            return wxID_NONE;
        });
        SendCommand(road.main, cmd::CountOtsuBright);
        EXPECT_EQ(answer.Count(), 1);
        EXPECT_TRUE(over) << "picture at " << parent.x << "," << parent.y << " " << parent.width << "x" << parent.height
                          << ", dialog at " << placed.x << "," << placed.y << " " << placed.width << "x"
                          << placed.height;
    }
}
