// The command walk: in each walked state of the real program (both modes; nothing open, with
// and without a picture on the clipboard; a still image with a measurement on the second of two
// layers; that image in front of a second image; a live camera window, also in full screen,
// recording, and capturing on its timer) every command of the main frame's menus and toolbar,
// of the panes' toolbars (each side pane's with its tab in front) and menus, and of the
// right-button menus of the main frame and of the active child frame is judged by its rule
// (beside this file), computed from the state's facts, and every enabled command is then run
// once, each dialog it opens answered by Cancel, and must show its effect: a window, a dialog,
// a message, a menu, a launched program, a changed picture, view, setting or file.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dataobj.h>
#include <wx/eventfilter.h>
#include <wx/image.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <typeinfo>

#include "../../../platform/twain/tests/SaneTestBackEnd.h"
#include "CommandWalk.h"
#include "CommandWalkTable.h"
#include "FrameLoopsDouble.h"
#include "LiveRoadFixture.h"
#include "TextFit.h"
#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "measure/MeasureExport.h"
#include "measure/Tool.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/FoldersPane.h"
#include "shell/MainStatus.h"
#include "shell/RecentFileList.h"
#include "shell/ScopeApp.h"
#include "shell/StatusBarEx.h"
#include "shell/ThumbnailView.h"
#include "shell/Twain.h"
#include "strovid/Dialogs.h"
#include "strovid/Strovid.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "ui/Launcher.h"
#include "ui/PaneMenu.h"
#include "ui/TasksPane.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewPreview.h"
#include "view/tests/InputDoubles.h"

namespace shelltest {
namespace {

std::string ClassName(wxWindow* w)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(*w).name();
    std::free(name);
    return out;
}

// The program still answers: a call queued now runs.
bool ProgramAnswers()
{
    bool answered = false;
    wxTheApp->CallAfter([&answered] { answered = true; });
    return ui::test::PumpUntil([&] { return answered; }, 10000);
}

// A walked state: the mode, the windows open, and one condition that rules read.
enum class WalkWindows { Nothing, Image, TwoImages, Live };
enum class WalkSetting { None, ClipboardImage, FullScreen, Recording, AutoCapture };
struct WalkState {
    bool astronomy;
    WalkWindows windows;
    WalkSetting setting = WalkSetting::None;
};

std::string StateName(const WalkState& s)
{
    static const char* const windows[] = {"nothing open", "an image with a measurement on two layers",
                                          "that image in front of a second image", "a live camera window"};
    static const char* const settings[] = {"", ", a picture on the clipboard", ", full screen", ", recording",
                                           ", capturing on its timer"};
    return std::string(s.astronomy ? "astronomy: " : "microscope: ") + windows[static_cast<int>(s.windows)] +
           settings[static_cast<int>(s.setting)];
}

// The condition a state's setting stands for.
unsigned SettingReads(WalkSetting s)
{
    switch (s) {
    case WalkSetting::ClipboardImage:
        return ReadsClipboard;
    case WalkSetting::FullScreen:
        return ReadsFullScreen;
    case WalkSetting::Recording:
        return ReadsRecording;
    case WalkSetting::AutoCapture:
        return ReadsAutoCapture;
    case WalkSetting::None:
        break;
    }
    return 0;
}

// A right-button menu: where it opens, and how a user opens it.
struct ContextMenuRoad {
    std::string where;
    std::function<void()> open;
};

// A window of a document tab in front with the keyboard's focus, as a user clicks into it.
bool FocusByClick(wxUIActionSimulator& sim, CMainFrame* main, wxAuiMDIChildFrame* frame, wxWindow* target)
{
    main->Raise();
    if (main->GetActiveChild() != frame) frame->Activate();
    sim.MouseMove(target->GetScreenRect().GetPosition() + wxPoint(40, 40));
    target->SetFocus();
    return ui::test::PumpUntil([&] { return target->HasFocus(); }, 3000);
}

// The windows of the document tabs.
std::set<wxWindow*> ChildFramesOf(CMainFrame* main)
{
    std::set<wxWindow*> children;
    if (wxAuiNotebook* book = main->GetNotebook())
        for (std::size_t i = 0; i < book->GetPageCount(); ++i) children.insert(book->GetPage(i));
    return children;
}

// The tabs and top-level windows opened since, closed as the user closes them; `keep` stays.
void CloseWindowsOpenedSince(CMainFrame* main, const std::set<wxWindow*>& children, const std::set<wxWindow*>& windows,
                             wxWindow* keep)
{
    std::vector<wxWindow*> opened;
    for (wxWindow* child : ChildFramesOf(main))
        if (!children.count(child) && child != keep) opened.push_back(child);
    for (wxWindow* window : wxTopLevelWindows)
        if (!windows.count(window) && window != main) opened.push_back(window);
    for (wxWindow* window : opened) window->Destroy();
    wxTheApp->ProcessIdle();
}

// Everything a command can visibly do, read as a user (and the desktop) would see it: what
// opened (windows, dialogs, messages, menus, launched programs), the picture, zoom, tool,
// selection, layers and grids of the window in front, the panes shown, every check mark of the
// menus, the camera window's recording, broadcasting and timed capture, full screen, the
// clipboard's formats, the files written and the settings stored.
struct EffectCounts {
    std::size_t dialogs = 0, boxes = 0, launched = 0, popups = 0, folders = 0, choices = 0, documents = 0;
};

// The reports and workbooks handed to the desktop's browser or office program, counted.
struct CountedDocuments final : DocumentLauncher {
    bool Launch(const std::string&, bool) override
    {
        ++launched;
        return true;
    }
    std::size_t launched = 0;
    win::HostRef<DocumentLauncher>::Scoped scoped{TheDocumentLauncher, this};
};

std::uint64_t HashBytes(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The files under a folder, each with its size and its time of writing.
std::string FolderDigest(const std::filesystem::path& root)
{
    std::ostringstream out;
    std::error_code ec;
    if (root.empty() || !std::filesystem::exists(root, ec)) return {};
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        out << f.string();
        // Its size and time of writing: reading every recording whole at every command is
        // more than the walk can spend.
        if (std::filesystem::is_regular_file(f, ec))
            out << ":" << std::filesystem::file_size(f, ec) << ":"
                << std::filesystem::last_write_time(f, ec).time_since_epoch().count();
        out << "\n";
    }
    return out.str();
}

class CommandWalk : public LiveRoad, public ::testing::WithParamInterface<WalkState> {
protected:
    bool Astronomy() const override { return GetParam().astronomy; }
    void BeforeStart() override
    {
        // The undo history start-up makes, which the undo/redo pane's rules read; the scanner
        // session start-up opens (microscope mode), over the scanner back end's test devices;
        // the colour composite the walk opened, closed at the end (Edit Dye List's rule reads it).
        UseProgramSteps(&ViewWindowsCalls::CreateUndoHistory, &PeripheralCalls::OpenTwain, &PeripheralCalls::CloseTwain,
                        &ViewWindowsCalls::DestroyColorComposite);
        UseSaneTestBackEnd(TEST_DATA_DIR "/../../../../platform/twain/tests/data");
        CTwain::ResetAvailability();
    }

    // The dye list the user's data folder holds in every state with a window open: Edit Dye
    // List is enabled only with one there or beside the program, and none is beside the test.
    // Placed once the program runs: the folder is named after the mode's application.
    void PlaceDyeList()
    {
        ASSERT_FALSE(std::filesystem::exists(ModuleSiblingPath(".dye"))) << "a dye list lies beside the test";
        if (GetParam().windows == WalkWindows::Nothing) return;
        std::filesystem::path dyes;
        ASSERT_TRUE(GetAppDataFilePath(dyes, L".dye"));
        std::ofstream out(dyes, std::ios::binary);
        out << "Dyes\n647\t546\t255\t0\t0\tCy5\n-1\t-1\t-1\t-1\t-1";
        ASSERT_TRUE(out.good());
    }

    // A 24-bit picture of 400 x 300 opened as a user opens a file; a line is drawn on the
    // second layer with the line tool.
    void OpenImageWithMeasurement(bool measure)
    {
        wxImage picture(400, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) picture.SetRGB(x, y, x % 256, y % 256, (x + y) % 256);
        const auto path = folder.path / "walk.png";
        ASSERT_TRUE(picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
        wxWindow* frame = run->app->OpenFile(path.wstring());
        ASSERT_NE(frame, nullptr);
        auto* scope = dynamic_cast<CScopeFrame*>(frame);
        ASSERT_NE(scope, nullptr);
        CScopeView* view = scope->View();
        ASSERT_NE(view, nullptr);
        // Astronomy mode measures nothing.
        if (!measure) return;
        // An image opens with no layer or one; the line goes onto the second.
        if (view->Document().Layers().GetLayerCount() == 0) view->Document().Layers().AddLayer(L"First");
        view->Document().Layers().AddLayer(L"Second");
        ASSERT_EQ(view->Document().Layers().GetLayerCount(), 2);
        view->Document().Layers().SetCurrentLayer(1);
        SendCommand(main, cmd::ToolArbitraryLine); // Measure > Line > Arbitrary Line
        DragOverImage(view, {40, 40}, {200, 140});
        // The line ends with a click at its end point, as a user ends it: until then the
        // program holds every other window's input for the drawing.
        DragOverImage(view, {200, 140}, {200, 140});
        ASSERT_NE(view->Document().Layers().GetLayer(1), nullptr);
        ASSERT_EQ(view->Document().Layers().GetLayer(1)->GetShapeCount(), 1) << "the line tool drew nothing";
        ASSERT_EQ(DrawingWindow, nullptr) << "the line is still being drawn";
    }

    // A second picture, opened before the measured one so that the measured one is in front.
    void OpenPlainImage()
    {
        wxImage picture(200, 150);
        picture.SetRGB(wxRect(0, 0, 200, 150), 30, 90, 150);
        const auto path = folder.path / "second.png";
        ASSERT_TRUE(picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
        ASSERT_NE(run->app->OpenFile(path.wstring()), nullptr);
    }

    void EnterState()
    {
        PlaceDyeList();
        if (HasFatalFailure()) return;
        // The clipboard holds nothing of an earlier run: Paste's rules read it.
        if (wxTheClipboard->Open()) {
            wxTheClipboard->Clear();
            wxTheClipboard->Close();
        }
        const WalkState state = GetParam();
        facts = WalkFacts{};
        facts.astronomy = state.astronomy;
        facts.scanner = !state.astronomy;
        facts.dyeList = state.windows != WalkWindows::Nothing;
        // Quick saves go to a folder of the walk's own, which it reads back.
        ViewHosts.GetSaveFolder = [this](wxWindow*, std::wstring& out, const wchar_t*) {
            out = (folder.path / "saved").wstring();
            std::filesystem::create_directories(folder.path / "saved");
            return true;
        };
        switch (state.windows) {
        case WalkWindows::Nothing:
            break;
        case WalkWindows::Image:
            OpenImageWithMeasurement(!state.astronomy);
            break;
        case WalkWindows::TwoImages:
            OpenPlainImage();
            OpenImageWithMeasurement(!state.astronomy);
            facts.twoStills = true;
            break;
        case WalkWindows::Live:
            ASSERT_NE(OpenCamera(), nullptr);
            // The view's right-button menu leads with the current tool's group, and the tool
            // is the program's, not the window's: the walk picks one as a user would, so the
            // menu does not depend on which state ran before.
            if (!state.astronomy) SendCommand(main, cmd::ToolArbitraryLine);
            facts.live = true;
            break;
        }
        if (HasFatalFailure()) return;
        facts.still = state.windows == WalkWindows::Image || state.windows == WalkWindows::TwoImages;
        facts.measured = facts.still && !state.astronomy;
        auto* frame = dynamic_cast<CScopeFrame*>(main->GetActiveChild());
        switch (state.setting) {
        case WalkSetting::None:
            break;
        case WalkSetting::ClipboardImage: {
            wxImage picture(20, 10);
            picture.SetRGB(wxRect(0, 0, 20, 10), 200, 40, 40);
            ASSERT_TRUE(wxTheClipboard->Open());
            wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(picture)));
            wxTheClipboard->Close();
            facts.clipboardImage = true;
            break;
        }
        case WalkSetting::FullScreen:
            ASSERT_NE(frame, nullptr);
            SendCommand(main, cmd::FullScreen);
            wxTheApp->ProcessIdle();
            facts.fullScreen = true;
            break;
        case WalkSetting::Recording: {
            ASSERT_NE(frame, nullptr);
            // The recording's dialog answered as a user answers it.
            strovid::test::AnsweredDialogs answered(RecordDialogAnswer(folder.path.string(), "walked"));
            frame->Series().StartStopRecording();
            ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_fcapturing(frame->SessionHandle()) != 0; }, 10000))
                << "no recording started";
            facts.recording = true;
            break;
        }
        case WalkSetting::AutoCapture:
            ASSERT_NE(frame, nullptr);
            ViewHosts.AutoDialog = [this](wxWindow*, bool, int, AutoCaptureSettings& out) {
                out.folder = (folder.path / "timed").wstring();
                out.interval = 3600;
                return true;
            };
            frame->Series().StartStopAutoCapture();
            ASSERT_TRUE(frame->Series().AutoCaptureRunning()) << "no timed capture started";
            facts.autoCapture = true;
            break;
        }
        if (run->app->RecentFiles())
            for (int i = 0; i < run->app->RecentFiles()->GetSize() && !(*run->app->RecentFiles())[i].empty(); ++i)
                ++facts.recentFiles;
        // What the capture layer reports of the session.
        if (facts.live) {
            HSTROVID session = frame->SessionHandle();
            facts.previewing = strovid_fpreviewing(session) != 0;
            facts.frameSource = strovid_fsource(session) != 0;
            facts.canGrab = strovid_can_grabber(session, frame->CurrentCaptureFormat()) != 0;
            facts.canGrabFormat0 = strovid_can_grabber(session, 0) != 0;
        }
        if (facts.still) {
            CScopeView* view = frame->View();
            facts.stillZoomedAway = view->ZoomNumerator() != view->ZoomDenominator();
        }
        wxTheApp->ProcessIdle();
    }

    // The walked state's facts, as EnterState set them up.
    WalkFacts facts;

    // Every command the state offers, with the state a user sees it in.
    std::vector<ReachableCommand> Reachable()
    {
        std::vector<ReachableCommand> all;
        CollectMenuBar(main->GetMenuBar(), main, all);
        // A recent file's item is named after its file, which each run makes anew.
        for (ReachableCommand& c : all)
            if (c.id >= ShellCommandId(0xE110) && c.id < ShellCommandId(0xE110) + 16)
                c.place = c.place.substr(0, c.place.find(" > ")) + " > recent file " +
                          std::to_string(c.id - ShellCommandId(0xE110) + 1);
        CollectToolBar(main->GetToolBar(), "Main toolbar", main, all);
        // The side panes' tab group: each page brought to the front as a user clicks its tab,
        // its toolbars read there; then the page that was in front comes back.
        wxAuiNotebook* tabs = main->TabbedPane();
        if (tabs) {
            const int front = tabs->GetSelection();
            for (std::size_t page = 0; page < tabs->GetPageCount(); ++page) {
                tabs->SetSelection(page);
                wxTheApp->ProcessIdle();
                CollectPaneTools(tabs->GetPage(page), "Pane toolbar of " + ClassName(tabs->GetPage(page)), all);
            }
            if (front != wxNOT_FOUND) tabs->SetSelection(static_cast<std::size_t>(front));
            // The capture folder's tooltip names the folder, which each run makes anew.
            for (ReachableCommand& c : all)
                if (c.road == CommandRoad::PaneTool && c.id == cmd::FoldersCaptureFolder)
                    c.place = c.place.substr(0, c.place.find(" [")) + " [capture folder]";
            wxTheApp->ProcessIdle();
        }
        std::vector<wxWindow*> stack{main};
        while (!stack.empty()) {
            wxWindow* w = stack.back();
            stack.pop_back();
            if (w == tabs) {
                // Its toolbars were read above; its pages' menus are read here.
                for (wxWindow* child : w->GetChildren()) stack.push_back(child);
                continue;
            }
            if (auto* aui = dynamic_cast<wxAuiToolBar*>(w); aui && aui->IsShownOnScreen() && !IsInside(aui, tabs))
                CollectAuiToolBar(aui, "Pane toolbar of " + ClassName(aui->GetParent()), all);
            // The panes' right-button menus, whichever page of their tab group is in front.
            if (auto* tasks = dynamic_cast<ui::TasksPane*>(w)) {
                std::unique_ptr<wxMenu> menu(tasks->CreateOptionsMenu());
                if (menu) CollectMenu(menu.get(), "Options menu of " + ClassName(w), w, all, CommandRoad::OptionsMenu);
            }
            if (dynamic_cast<CLayerPane*>(w)) {
                std::unique_ptr<wxMenu> menu(CreatePaneMenuFor(w));
                if (menu) CollectMenu(menu.get(), "Docking menu of " + ClassName(w), w, all, CommandRoad::DockingMenu);
            }
            for (wxWindow* child : w->GetChildren()) stack.push_back(child);
        }
        CollectContextMenus(all);
        return all;
    }

    // The right-button menus a user can open in this state, each opened by the program's own
    // road to its popup: the image view's, a ruler's, each status bar menu, the document tab's
    // and the main toolbar's.
    void CollectContextMenus(std::vector<ReachableCommand>& all)
    {
        contextRoads.clear();
        auto* frame = dynamic_cast<CScopeFrame*>(main->GetActiveChild());
        if (CScopeView* view = frame ? frame->View() : nullptr)
            contextRoads.push_back({"image view", [view] { view->Tools().ShowContextMenu(wxPoint(20, 20)); }});
        if (CScopeRuler* ruler = frame ? frame->HorizontalRuler() : nullptr; ruler && ruler->IsShown())
            contextRoads.push_back({"ruler", [ruler] {
                                        wxMouseEvent press(wxEVT_RIGHT_DOWN);
                                        press.SetPosition(wxPoint(5, 5));
                                        press.SetEventObject(ruler);
                                        ruler->GetEventHandler()->ProcessEvent(press);
                                    }});
        if (CStatusBarEx* bar = main->Status().StatusBarEx()) {
            // Each pane the layout shows, right-clicked at its centre; the menus are told
            // apart by their numbers. The bar is as wide as on a wide screen: at the frame's
            // first 1024 pixels the image layout leaves the title pane (and its menu) no room.
            std::set<int> menus;
            // The layout as wide as the clicks meet it; a copy, since a layout can be made
            // anew while a menu is opened.
            bar->SetSize(wxSize(1400, bar->GetSize().y));
            wxTheApp->ProcessPendingEvents();
            const std::vector<StatusPaneSpec> panes = bar->Panes();
            for (const StatusPaneSpec& pane : panes) {
                ContextMenuRoad road{"", [bar, id = pane.id] {
                                         bar->SetSize(wxSize(1400, bar->GetSize().y));
                                         wxTheApp->ProcessPendingEvents();
                                         wxRect r;
                                         // A window another command opened may have its own layout.
                                         const int index = bar->IndexOf(id);
                                         if (index < 0 || !bar->GetFieldRect(index, r)) return;
                                         bar->RightClick(wxPoint(r.x + r.width / 2, r.y + r.height / 2), false, false);
                                         wxTheApp->ProcessPendingEvents();
                                     }};
                const int menu = OpenedMenu(road);
                if (menu > 0 && menus.insert(menu).second) {
                    road.where = "status bar " + std::to_string(menu);
                    contextRoads.push_back(road);
                }
            }
        }
        if (wxAuiNotebook* notebook = main->GetNotebook(); notebook && notebook->GetPageCount() > 0)
            contextRoads.push_back({"document tab", [this, notebook] {
                                        main->ShowTabContextMenu(notebook->GetSelection(), wxPoint(20, 10));
                                    }});
        if (wxToolBar* toolbar = main->GetToolBar())
            contextRoads.push_back({"main toolbar", [toolbar] {
                                        wxContextMenuEvent e(wxEVT_CONTEXT_MENU, toolbar->GetId(),
                                                             toolbar->ClientToScreen(wxPoint(5, 5)));
                                        e.SetEventObject(toolbar);
                                        toolbar->GetEventHandler()->ProcessEvent(e);
                                    }});
        for (std::size_t i = 0; i < contextRoads.size(); ++i) {
            capture = &all;
            captureRoad = static_cast<int>(i);
            const std::size_t before = all.size();
            contextRoads[i].open();
            capture = nullptr;
            EXPECT_GT(all.size(), before) << "the " << contextRoads[i].where << "'s menu did not open";
        }
    }

    // The number of the frame menu a road opens (0: none), nothing chosen.
    int OpenedMenu(const ContextMenuRoad& road)
    {
        openedMenu = 0;
        road.open();
        return openedMenu;
    }

    // What the toolkit's popup does with the menu the program hands it: it sets the window that
    // opened it, runs the update handlers, shows the items, and sends the chosen one's event.
    void Popup(wxWindow* window, wxMenu* menu, int menuId)
    {
        openedMenu = menuId ? menuId : -1;
        if (popupCount && !capture && !choice) ++*popupCount;
        wxMenuInvokingWindowSetter invoking(*menu, window);
        menu->UpdateUI();
        if (capture) {
            const std::size_t first = capture->size();
            CollectMenu(menu, "Context menu of " + contextRoads[captureRoad].where, window, *capture,
                        CommandRoad::ContextMenu);
            for (std::size_t i = first; i < capture->size(); ++i) (*capture)[i].contextRoad = captureRoad;
        } else if (choice) {
            wxMenu* owner = nullptr;
            wxMenuItem* item = menu->FindItem(choice, &owner);
            if (!item || !owner || !item->IsEnabled()) return;
            const int checked = item->IsCheck() ? !item->IsChecked() : item->IsRadio() ? 1 : -1;
            if (checked >= 0) item->Check(checked != 0);
            chosen = true;
            owner->SendEvent(choice, checked);
        }
    }

    static bool IsInside(wxWindow* w, wxWindow* ancestor)
    {
        for (; w; w = w->GetParent())
            if (w == ancestor) return true;
        return false;
    }

    bool EnabledNow(const ReachableCommand& c)
    {
        if (c.road != CommandRoad::Event) return c.menuEnabled;
        if (auto* aui = dynamic_cast<wxAuiToolBar*>(c.owner)) {
            wxTheApp->ProcessIdle();
            return aui->GetToolEnabled(c.id);
        }
        wxUpdateUIEvent update(c.id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        // A command nobody rules over stays as it was made (a menu's placeholder greyed).
        return update.GetSetEnabled() ? update.GetEnabled() : c.menuEnabled;
    }

    void Run(const ReachableCommand& c)
    {
        if (c.road == CommandRoad::OptionsMenu) {
            static_cast<ui::TasksPane*>(c.owner)->RunOptionsCommand(c.id);
            return;
        }
        if (c.road == CommandRoad::PaneTool) {
            wxCommandEvent click(wxEVT_TOOL, c.id);
            click.SetEventObject(c.owner);
            c.owner->ProcessWindowEvent(click);
            return;
        }
        if (c.road == CommandRoad::DockingMenu) {
            RunPaneMenuCommand(c.owner, c.id);
            return;
        }
        if (c.road == CommandRoad::ContextMenu) {
            choice = c.id;
            chosen = false;
            contextRoads[c.contextRoad].open();
            choice = 0;
            // An earlier command can take the item away or grey it (the window it stood for
            // closed); what the menu no longer offers is not run.
            if (!chosen && std::getenv("PELLIMO_WALK_TRACE")) std::cerr << "not offered any more: " << c.place << "\n";
            notChosen = !chosen;
            return;
        }
        // A box of the main toolbar is run as a user runs it: by choosing the item it shows.
        if (wxToolBar* bar = main->GetToolBar(); c.owner == main && bar)
            if (auto [box, items] = ToolbarBox(c.id); box) {
                // Another item than the one shown, as a user changes the box: the editable
                // box may show a text its list does not select (a zoom of 37%), or the item
                // after the selected one may say what the box shows.
                const int count = static_cast<int>(items->GetCount());
                const auto* combo = dynamic_cast<wxComboBox*>(box);
                const wxString shown = combo ? combo->GetValue() : items->GetStringSelection();
                for (int step = 1; step <= count; ++step) {
                    const int next = (std::max(items->GetSelection(), -1) + step) % count;
                    const wxString item = items->GetString(static_cast<unsigned>(next));
                    if (item == shown) continue;
                    // A fit the view already has changes nothing (as with the Fit commands):
                    // the zoom box is run with another percentage.
                    if (c.id == cmd::ZoomBox && !item.EndsWith("%")) continue;
                    items->SetSelection(next);
                    break;
                }
                // (This toolkit's editable box is a list box too: it is told apart first.)
                wxCommandEvent chosen(dynamic_cast<wxComboBox*>(box) ? wxEVT_COMBOBOX : wxEVT_CHOICE, c.id);
                chosen.SetEventObject(box);
                chosen.SetInt(items->GetSelection());
                box->ProcessWindowEvent(chosen);
                return;
            }
        wxCommandEvent event(wxEVT_MENU, c.id);
        wxWindow* target = c.owner ? c.owner : main;
        event.SetEventObject(target);
        // An enabled command that no handler takes is a control that silently does nothing.
        if (!target->ProcessWindowEvent(event)) unanswered.push_back(c.place);
    }
    std::vector<std::string> unanswered;
    bool notChosen = false;

    // The main toolbar's box of a command (an editable drop-down or a drop-down list) and its
    // items; null when the command is no box there.
    std::pair<wxControl*, wxItemContainer*> ToolbarBox(int id) const
    {
        wxToolBar* bar = main->GetToolBar();
        wxControl* control = bar ? bar->FindControl(id) : nullptr;
        if (auto* combo = dynamic_cast<wxComboBox*>(control)) return {combo, combo};
        if (auto* list = dynamic_cast<wxChoice*>(control)) return {list, list};
        return {nullptr, nullptr};
    }

    bool Answers() { return ProgramAnswers(); }

    // The state's window in front with the keyboard's focus, as a user clicks into it: the
    // picture of an image or camera window, else the main frame.
    bool FocusStateWindow(wxUIActionSimulator& sim, wxWindow* stateWindow)
    {
        if (auto* frame = dynamic_cast<CScopeFrame*>(stateWindow); frame && frame->View())
            return FocusByClick(sim, main, frame, frame->View());
        main->Raise();
        // With no window open the user clicks into the empty area of the documents.
        wxWindow* area = main->GetClientWindow();
        sim.MouseMove(area->GetScreenRect().GetPosition() + wxPoint(40, 40));
        area->SetFocus();
        return ui::test::PumpUntil([&] { return main->IsActive() && IsInside(wxWindow::FindFocus(), area); }, 3000);
    }

    std::set<wxWindow*> ChildFrames() const { return ChildFramesOf(main); }

    // What a user sees of the program now (see EffectCounts).
    std::string Effects(const EffectCounts& counts, int)
    {
        wxTheApp->ProcessIdle();
        std::ostringstream out;
        out << counts.dialogs << "/" << counts.boxes << "/" << counts.launched << "/" << (popupCount ? *popupCount : 0)
            << "/" << counts.folders << "/" << counts.choices << "/" << (documents ? documents->launched : 0) << "\n";
        out << wxTopLevelWindows.size() << " " << ChildFramesOf(main).size() << " " << main->GetActiveChild() << " "
            << main->Status().StatusMode() << " " << main->FullScreenMode() << " " << main->IsFullScreen() << "\n";
        if (auto* frame = dynamic_cast<CScopeFrame*>(main->GetActiveChild())) {
            if (CScopeView* view = frame->View()) {
                ConstPackedDib image = view->Document().Image();
                out << "image " << (image ? HashBytes(image, DibImageSize(image)) : 0) << " zoom "
                    << view->ZoomNumerator() << "/" << view->ZoomDenominator() << " live " << LiveGeometry.zoomNumerator
                    << "/" << LiveGeometry.zoomDenominator << " flags " << view->Document().Flags() << " selection "
                    << view->Selection().Active() << view->Selection().Banding() << " grid "
                    << view->Grids().Mode() << " " << view->Grids().Lines().size();
                const CLayerSet& layers = view->Document().Layers();
                out << " layers " << layers.GetLayerCount() << " " << layers.currentIndex << " shapes "
                    << layers.GetShapeCount() << " selected " << (layers.selection ? layers.selection->GetCount() : 0)
                    << "\n";
            }
            if (HSTROVID session = frame->SessionHandle())
                out << "session " << strovid_fcapturing(session) << strovid_fbroadcasting(session)
                    << frame->Series().AutoCaptureRunning() << frame->Series().State().batchRunning << "\n";
        }
        out << "tool " << ToolNumber << " unit " << CurrentUnit << " target " << wxString(run->app->Settings().Target)
            << " type " << wxString(run->app->Profile().GetProfileString(L"Settings", L"ImageType", L"")) << "\n";
        out << "magnification " << run->app->MagnificationIndex() << "\n";
        // Where each document window stands: the tab groups it is split into.
        if (wxAuiNotebook* book = main->GetNotebook())
            for (std::size_t i = 0; i < book->GetPageCount(); ++i) {
                const wxRect r = book->GetPage(i)->GetScreenRect();
                out << "page " << r.x << "," << r.y << "," << r.width << "," << r.height << "\n";
            }
        // What went to the outside steps the test stands in for (files opened, videos opened,
        // calibration files written).
        out << "outside " << Opened.size() << " " << OpenedVideos.size() << " " << Log.size() << "\n";
        // The panes as docked, floated or hidden, the side bar's groups as opened, the
        // folder chosen in the folders pane, and every toolbar's pressed buttons.
        wxAuiPaneInfoArray& panes = main->DockManager().GetAllPanes();
        for (std::size_t i = 0; i < panes.GetCount(); ++i)
            out << "pane " << panes[i].name << " " << panes[i].IsShown() << panes[i].IsFloating() << panes[i].IsDocked()
                << "\n";
        std::vector<wxWindow*> windows{main};
        while (!windows.empty()) {
            wxWindow* w = windows.back();
            windows.pop_back();
            if (auto* tasks = dynamic_cast<ui::TasksPane*>(w))
                for (int g = 0; g < tasks->GetGroupCount(); ++g) out << "group " << g << tasks->IsGroupCollapsed(g);
            if (auto* folders = dynamic_cast<CFoldersPane*>(w)) {
                std::wstring chosen;
                if (folders->GetSelectedFolder(chosen)) out << "folder " << wxString(chosen) << "\n";
            }
            if (auto* bar = dynamic_cast<wxToolBar*>(w); bar && bar != main->GetToolBar())
                for (std::size_t i = 0; i < bar->GetToolsCount(); ++i)
                    if (const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
                        tool && tool->IsToggled())
                        out << "pressed " << tool->GetId() << "\n";
            if (auto* aui = dynamic_cast<wxAuiToolBar*>(w))
                for (std::size_t i = 0; i < aui->GetToolCount(); ++i)
                    if (const wxAuiToolBarItem* tool = aui->FindToolByIndex(static_cast<int>(i));
                        tool && (tool->GetState() & wxAUI_BUTTON_STATE_CHECKED))
                        out << "pressed " << tool->GetId() << "\n";
            for (wxWindow* child : w->GetChildren()) windows.push_back(child);
        }
        // Every check mark of the menus and every pressed toolbar button.
        if (wxMenuBar* bar = main->GetMenuBar()) {
            std::vector<ReachableCommand> items;
            for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) bar->GetMenu(i)->UpdateUI(main);
            CollectMenuBar(bar, main, items);
            for (const ReachableCommand& c : items)
                if (wxMenuItem* item = bar->FindItem(c.id); item && item->IsCheckable() && item->IsChecked())
                    out << "checked " << c.id << "\n";
        }
        if (wxToolBar* bar = main->GetToolBar()) {
            bar->UpdateWindowUI();
            for (std::size_t i = 0; i < bar->GetToolsCount(); ++i)
                if (const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i)); tool && tool->IsToggled())
                    out << "pressed " << tool->GetId() << "\n";
        }
        if (wxTheClipboard->Open()) {
            out << "clipboard " << wxTheClipboard->IsSupported(wxDataFormat(ShapeClipboardFormatName))
                << wxTheClipboard->IsSupported(wxDataFormat("image/bmp")) << wxTheClipboard->IsSupported(wxDF_BITMAP)
                << wxTheClipboard->IsSupported(wxDF_TEXT) << wxTheClipboard->IsSupported(wxDF_FILENAME) << "\n";
            wxTheClipboard->Close();
        }
        out << FolderDigest(folder.path);
        for (const char* home : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            if (const char* path = std::getenv(home)) out << FolderDigest(path);
        return out.str();
    }

    // A command that sets what is already set shows nothing new: a check item already checked,
    // a fixed zoom the view already has.
    bool AlreadySet(const ReachableCommand& c)
    {
        wxUpdateUIEvent update(c.id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        if (update.GetSetChecked() && update.GetChecked()) return true;
        if (c.road != CommandRoad::Event && c.menuChecked) return true;
        // A box with one item has no other to choose.
        if (auto [box, items] = ToolbarBox(c.id); box && items->GetCount() < 2) return true;
        // The camera window in front is already active; a recent file open in front is shown.
        if (CommandOfShellId(c.id) == cmd::ActivateVideoWindow && facts.live) return true;
        auto* front = dynamic_cast<CScopeFrame*>(main->GetActiveChild());
        const int recent = c.id - ShellCommandId(0xE110);
        if (recent >= 0 && recent < 16 && front && front->View() && run->app->RecentFiles() &&
            recent < run->app->RecentFiles()->GetSize() &&
            (*run->app->RecentFiles())[recent] == front->View()->Document().Path())
            return true;
        // Select All with every shape of the current layer selected.
        if (CommandOfShellId(c.id) == cmd::SelectAll && front && front->View()) {
            const CLayerSet& layers = front->View()->Document().Layers();
            if (layers.currentLayer && layers.selection &&
                static_cast<std::size_t>(layers.selection->GetCount()) ==
                    static_cast<std::size_t>(layers.currentLayer->GetShapeCount()))
                return true;
        }
        // A copy of the picture already on the clipboard.
        if ((c.id == ShellCommandId(cmd::EditCopy) || c.id == cmd::DeepCopy) && wxTheClipboard->Open()) {
            const bool held = wxTheClipboard->IsSupported(wxDataFormat("image/bmp"));
            wxTheClipboard->Close();
            if (held) return true;
        }
        const int command = CommandOfShellId(c.id);
        if (command >= cmd::LengthUnitFirst && command <= cmd::LengthUnitLast &&
            command - cmd::LengthUnitFirst == CurrentUnit)
            return true;
        const std::map<int, int> zooms = {
            {cmd::Zoom10, 10},   {cmd::Zoom20, 20},   {cmd::Zoom25, 25},   {cmd::Zoom50, 50},   {cmd::Zoom75, 75},
            {cmd::Zoom100, 100}, {cmd::Zoom150, 150}, {cmd::Zoom200, 200}, {cmd::Zoom300, 300}, {cmd::Zoom400, 400}};
        const auto zoom = zooms.find(CommandOfShellId(c.id));
        auto* frame = dynamic_cast<CScopeFrame*>(main->GetActiveChild());
        if (zoom == zooms.end() || !frame || !frame->View()) return false;
        const int n = facts.live ? LiveGeometry.zoomNumerator : frame->View()->ZoomNumerator();
        const int d = facts.live ? LiveGeometry.zoomDenominator : frame->View()->ZoomDenominator();
        return d > 0 && n * 100 == zoom->second * d;
    }
    std::size_t* popupCount = nullptr;
    CountedDocuments* documents = nullptr;
    static inline std::size_t* folderCount = nullptr;

    // What a command started undone before the next key, as the user undoes it: the windows it
    // opened (a browser, a still, a print preview) closed, a recording or a batch of recordings
    // it started stopped (Batch Record is checked while its batch runs).
    void CloseWhatOpenedSince(const std::set<wxWindow*>& children, const std::set<wxWindow*>& windows,
                              wxWindow* stateWindow)
    {
        if (auto* frame = dynamic_cast<CScopeFrame*>(stateWindow)) {
            wxUpdateUIEvent batch(cmd::BatchRecord);
            batch.SetEventObject(main);
            main->ProcessWindowEvent(batch);
            if (batch.GetSetChecked() && batch.GetChecked()) frame->Series().StartStopBatchRecord();
        }
        if (auto* frame = dynamic_cast<CScopeFrame*>(stateWindow);
            frame && frame->SessionHandle() && strovid_fcapturing(frame->SessionHandle())) {
            frame->Series().StartStopRecording();
            ASSERT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(frame->SessionHandle()); }, 10000))
                << "the recording a key started did not stop";
        }
        CloseWindowsOpenedSince(main, children, windows, stateWindow);
    }

    TempFolder folder;
    ScopedDataHome dataHome{"pellimo-walk-data"};

    std::vector<ContextMenuRoad> contextRoads;
    // The popups of the view and of the main frame, answered by Popup for the whole walk (a
    // command that opened one would otherwise wait for a person).
    viewtest::ScriptedModalLoops viewLoops;
    ScriptedFrameLoops frameLoops;
    std::vector<ReachableCommand>* capture = nullptr;
    int captureRoad = -1;
    int openedMenu = 0;
    int choice = 0;
    bool chosen = false;

    void TearDown() override
    {
        LiveRoad::TearDown();
        CTwain::ResetAvailability();
    }

    void SetUp() override
    {
        LiveRoad::SetUp();
        viewLoops.popup = [this](wxWindow* window, wxMenu* menu, const wxPoint&) { Popup(window, menu, 0); };
        frameLoops.popup = [this](CMainFrame* frame, wxMenu* menu, int id, const wxPoint&) { Popup(frame, menu, id); };
    }
};

// The commands that end what the walk stands on run after the others; so do the docking
// items that float or hide the panes the other commands stand in, and Close All, which closes
// a camera window (an image asks first).
bool RunsLast(int id)
{
    static const std::set<int> last = {ShellCommandId(cmd::FileClose),
                                       cmd::GridPresetFirst + 4,
                                       cmd::OpenVideo,
                                       cmd::CloseAll,
                                       PaneMenuFloating,
                                       PaneMenuHide};
    return last.count(id) > 0;
}

// The commands that take away the measurement others work on run after those others.
bool RunsLate(int id)
{
    static const std::set<int> late = {ShellCommandId(cmd::EditCut), ShellCommandId(cmd::EditDelete), cmd::SelectNone,
                                       cmd::MergeToImage};
    return late.count(id) > 0;
}

// What a command does that this walk cannot see, each for its reason (read by the lead: these
// are where the walk stops short).
bool OutsideTheWalk(int id)
{
    static const std::map<int, const char*> outside = {
        // A fit the view already has changes nothing; the walk cannot tell it from a fit that
        // does nothing.
        {cmd::FitWidth, "Fit to Width"},
        {cmd::FitHeight, "Fit to Height"},
        {cmd::FitWindow, "Fit to Window"},
        {cmd::BestFit, "Best Fit"},
        // Centring a live picture that is centred already.
        {cmd::ReticleCenter, "Center"},
        // Start/Pause of a recording: the pause is the capture layer's, which the walk does
        // not read.
        {cmd::StartPause, "Start/Pause"},
    };
    return outside.count(id) > 0;
}

// Exit ends the program, and with it the state the test's fixture closes; its road is the
// program's start-and-exit tests'.
bool EndsTheProgram(int id) { return id == ShellCommandId(cmd::AppExit); }

TEST_P(CommandWalk, EveryCommandIsRuledAsItsRuleSaysAndDoesWhatItShould)
{
    EnterState();
    if (HasFatalFailure()) return;
    const WalkState state = GetParam();
    const unsigned reads = SettingReads(state.setting);
    // A place can hold two commands of one text (two buttons with one tooltip): a row is its
    // place and its command.
    std::map<std::pair<std::string, int>, const WalkRow*> rows;
    for (const WalkRow& row : WalkTable) rows[{row.place, row.command}] = &row;

    const std::vector<ReachableCommand> reachable = Reachable();
    std::set<std::pair<std::string, int>> seen;
    std::ostringstream missing, wrong;
    std::vector<ReachableCommand> toRun;
    for (const ReachableCommand& c : reachable) {
        const int command = CommandOfShellId(c.id);
        seen.insert({c.place, command});
        const bool enabled = EnabledNow(c);
        const auto row = rows.find({c.place, command});
        const CommandRule* rule = RuleOf(command);
        if (row == rows.end() || !rule) {
            missing << (row == rows.end() ? "no place: " : "no rule: ") << command << " " << c.place << "\n";
            continue;
        }
        if (!Offered(row->second->offer, facts)) wrong << c.place << ": offered here\n";
        const bool expected = rule->enabled(facts);
        if (enabled != expected)
            wrong << c.place << ": " << (enabled ? "enabled" : "disabled") << ", but " << command << " " << rule->says
                  << "\n";
        // A state set up for a condition runs the commands whose rules read it; the others
        // ran in the state without it.
        if (enabled && expected && (!reads || (rule->reads & reads))) toRun.push_back(c);
    }
    for (const WalkRow& row : WalkTable)
        if (Offered(row.offer, facts) && !seen.count({row.place, row.command})) {
            wrong << row.place << ": not offered\n";
        }
    {
        std::size_t enabledCount = 0;
        for (const ReachableCommand& c : reachable) enabledCount += EnabledNow(c) ? 1 : 0;
        std::cerr << "walked " << StateName(state) << ": " << reachable.size() << " places, " << enabledCount
                  << " enabled, " << reachable.size() - enabledCount << " disabled, " << toRun.size() << " to run\n";
    }
    EXPECT_TRUE(missing.str().empty()) << "commands the walk cannot judge (" << StateName(state) << "):\n"
                                       << missing.str();
    EXPECT_TRUE(wrong.str().empty()) << "commands against their rules (" << StateName(state) << "):\n" << wrong.str();

    // Every enabled command once: dialogs answered with Cancel, messages with Cancel, nothing
    // started outside the program (what would start is counted). Each must show its effect.
    EffectCounts counts;
    ui::test::ScopedMessageBoxAnswer boxes([&counts](const ui::MessageBoxRequest&) {
        ++counts.boxes;
        return IDCANCEL;
    });
    const ui::LaunchHandler previous = ui::SetLaunchHandler([&counts](const ui::LaunchRequest&) {
        ++counts.launched;
        return true;
    });
    popupCount = &counts.popups;
    CountedDocuments reports;
    documents = &reports;
    // The folders the program opens in the desktop's file manager, and the toolbar items
    // the user is asked to choose.
    auto previousOpen = Steps().opening.on.OpenFolder;
    folderCount = &counts.folders;
    Steps().opening.on.OpenFolder = [](const std::wstring&) { ++*folderCount; };
    frameLoops.choose = [&counts](CMainFrame*, const wxArrayString&, wxArrayInt&) {
        ++counts.choices;
        return false;
    };
    ModalCloser closer;
    TextFitCheck fit;
    fit.MeasureTabsAndPanes(main, "main frame");
    closer.seen = [&fit](wxDialog& dialog) { fit.Measure(&dialog, dialog.GetTitle().ToStdString()); };
    std::stable_partition(toRun.begin(), toRun.end(), [](const ReachableCommand& c) { return !RunsLast(c.id); });
    std::stable_partition(toRun.begin(), toRun.end(),
                          [](const ReachableCommand& c) { return !RunsLate(c.id) && !RunsLast(c.id); });
    std::vector<wxWeakRef<wxWindow>> owners;
    for (const ReachableCommand& c : toRun) owners.emplace_back(c.owner);
    std::set<std::tuple<int, wxWindow*, CommandRoad>> ran;
    // A command is held to its effect the first time it runs: run again from another place it
    // meets what it did already.
    std::set<int> judged;
    std::ostringstream idle;
    // The state's window: a command that opened another window (the browser, a print
    // preview) leaves it behind, and the user comes back to it by its tab before the next.
    wxWeakRef<wxWindow> stateWindow(main->GetActiveChild());
    for (std::size_t i = 0; i < toRun.size(); ++i) {
        const ReachableCommand& c = toRun[i];
        // A window an earlier command closed takes its toolbar's commands with it.
        if (!owners[i]) continue;
        if (auto* child = dynamic_cast<wxAuiMDIChildFrame*>(stateWindow.get());
            child && main->GetActiveChild() != child)
            child->Activate();
        if (EndsTheProgram(c.id) || !ran.insert({c.id, c.owner, c.road}).second) continue;
        counts.dialogs = closer.closed.size();
        const std::string before = Effects(counts, c.id);
        // An earlier command may have taken away what this one works on (Cut the line Delete
        // would delete): only a command still enabled is held to an effect.
        const bool set = AlreadySet(c) || !EnabledNow(c) || !judged.insert(CommandOfShellId(c.id)).second;
        notChosen = false;
        Run(c);
        ASSERT_TRUE(Answers()) << "the program stopped answering after " << c.place;
        counts.dialogs = closer.closed.size();
        const std::string after = Effects(counts, c.id);
        if (before == after && !set && !notChosen && !OutsideTheWalk(CommandOfShellId(c.id)))
            idle << c.place << " (" << CommandOfShellId(c.id) << ")\n";
        if (std::getenv("PELLIMO_WALK_TRACE"))
            std::cerr << "ran " << c.place << (before == after ? ": no effect\n" : "\n");
        // Full screen changes what the other commands' rules read (its own state is walked on
        // its own): the user leaves it as entered, before the next command.
        if (CommandOfShellId(c.id) == cmd::FullScreen && main->FullScreenMode()) {
            SendCommand(main, cmd::FullScreen);
            wxTheApp->ProcessIdle();
        }
    }
    popupCount = nullptr;
    documents = nullptr;
    Steps().opening.on.OpenFolder = previousOpen;
    frameLoops.choose = nullptr;
    ui::SetLaunchHandler(previous);
    std::ostringstream dead;
    for (const std::string& place : unanswered) dead << place << "\n";
    EXPECT_TRUE(unanswered.empty()) << "enabled, but nothing runs them (" << StateName(state) << "):\n" << dead.str();
    EXPECT_TRUE(idle.str().empty()) << "enabled, but choosing them changed nothing a user can see (" << StateName(state)
                                    << "):\n"
                                    << idle.str();
    EXPECT_TRUE(fit.misfits.empty()) << "texts that do not fit their controls (" << StateName(state) << "):\n"
                                     << fit.Report();
}

// The commands the keys pressed through the X server send. (That some handler takes each
// enabled command is the event walk's check.)
class KeyWatch : public wxEventFilter {
public:
    KeyWatch() { wxEvtHandler::AddFilter(this); }
    ~KeyWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_MENU) sent.insert(event.GetId());
        return Event_Skip;
    }
    std::set<int> sent;
};

// Everything the X server made of the keys pressed so far, handed to the program: a round trip
// on the toolkit's own connection brings in every event the server sent before it, and those
// are then dispatched (a dialog a key opened runs, and is closed, inside).
void DeliverXEvents()
{
    using DisplayFn = void* (*)();
    using SyncFn = void (*)(void*);
    using PendingFn = gboolean (*)();
    using IterateFn = gboolean (*)(gboolean);
    static auto display = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static auto sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    static auto pending = reinterpret_cast<PendingFn>(dlsym(RTLD_DEFAULT, "gtk_events_pending"));
    static auto iterate = reinterpret_cast<IterateFn>(dlsym(RTLD_DEFAULT, "gtk_main_iteration_do"));
    ASSERT_TRUE(display && sync && pending && iterate) << "the toolkit's calls are not there";
    sync(display());
    // The program repaints while it runs: the queue is taken as far as it goes now, not until empty.
    for (int i = 0; i < 1000 && pending(); ++i) iterate(FALSE);
    wxTheApp->ProcessPendingEvents();
}

std::string KeyName(const ReachableCommand& c)
{
    wxAcceleratorEntry accel(0, c.key, 0);
    std::string name = (c.keyModifiers & wxMOD_CONTROL ? "Ctrl+" : std::string()) +
                       (c.keyModifiers & wxMOD_ALT ? "Alt+" : "") + (c.keyModifiers & wxMOD_SHIFT ? "Shift+" : "");
    return name + accel.ToString().ToStdString();
}

// The keys that change what other commands' rules read go last, in an order that leaves each
// the state its row describes: Copy fills the clipboard Paste reads, Delete asks first and is
// answered No, Select None clears the selection, Select All selects the line again, Cut takes
// it away; Close ends the window; a new layer leaves the line's layer behind the current one;
// Start/Stop Record ends the recording that other keys' rules read.
int KeyOrder(int id)
{
    static const std::map<int, int> order = {{ShellCommandId(cmd::EditCopy), 1},
                                             {ShellCommandId(cmd::EditDelete), 2},
                                             {cmd::SelectNone, 3},
                                             {cmd::SelectAll, 4},
                                             {ShellCommandId(cmd::EditCut), 5},
                                             {ShellCommandId(cmd::FileClose), 6},
                                             {cmd::LayerNew, 7},
                                             {cmd::StartRecord, 8}};
    const auto found = order.find(id);
    return found == order.end() ? 0 : found->second;
}

// Every menu item that has a key: the key pressed through the X server over the state's window,
// as a user presses it. Where the table enables the command in this state the key sends it;
// where the table disables it the key sends nothing. Whatever a key opened
// (a window, a dialog) is closed before the next, so each key meets the state its row describes.
// A place of the menu bar (not a toolbar, pane or right-button menu).
bool InMenuBar(const std::string& place)
{
    for (const char* other : {"Main toolbar", "Pane toolbar", "Context menu", "Docking menu", "Options menu"})
        if (place.rfind(other, 0) == 0) return false;
    return true;
}

// Every key of the rules' tables: the command that takes it in this mode (the first of its
// commands that the mode's menus offer) shows it in the menus, and no other item does; pressed
// through the X server over the state's window, as a user presses it, it sends that command
// where the command's rule enables it and nothing where it does not. Whatever a key opened (a
// window, a dialog) is closed before the next, so each key meets the state it was judged in.
TEST_P(CommandWalk, EveryKeyOfTheRulesRunsItsCommandWhereItsRuleEnablesIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "drives the keyboard through the X server; not at sanitizer speed";
#endif
    wxUIActionSimulator sim;
    EnterState();
    if (HasFatalFailure()) return;
    const WalkState state = GetParam();
    const unsigned reads = SettingReads(state.setting);
    std::vector<ReachableCommand> menu;
    CollectMenuBar(main->GetMenuBar(), main, menu);
    struct Press {
        const WalkKey* key;
        int command;
        wxAcceleratorEntry accel;
    };
    std::vector<Press> presses;
    std::ostringstream wrong;
    for (const WalkKey& key : WalkKeys) {
        int command = 0;
        for (int candidate : key.commands)
            for (const WalkRow& row : WalkTable)
                if (!command && row.command == candidate && InMenuBar(row.place) && Offered(row.offer, facts))
                    command = candidate;
        wxAcceleratorEntry accel;
        EXPECT_TRUE(accel.FromString(key.name)) << key.name;
        std::vector<int> showing;
        for (const ReachableCommand& c : menu)
            if (c.key == accel.GetKeyCode() && c.keyModifiers == KeyModifiersOf(accel))
                showing.push_back(CommandOfShellId(c.id));
        if (showing != (command ? std::vector<int>{command} : std::vector<int>{})) {
            wrong << key.name << ": shown by";
            for (int id : showing) wrong << " " << id;
            wrong << ", but it is " << (command ? std::to_string(command) : std::string("no command's"))
                  << " in this mode\n";
        }
        const CommandRule* rule = command ? RuleOf(command) : nullptr;
        if (rule && (!reads || (rule->reads & reads)) && !EndsTheProgram(command))
            presses.push_back({&key, command, accel});
    }
    // In the menus' order, as a user going down them would press them; the keys that change
    // what other rules read go last.
    std::map<int, std::size_t> menuPlace;
    for (std::size_t i = 0; i < menu.size(); ++i) menuPlace.emplace(CommandOfShellId(menu[i].id), i);
    std::stable_sort(presses.begin(), presses.end(),
                     [&](const Press& a, const Press& b) { return menuPlace[a.command] < menuPlace[b.command]; });
    const auto order = [](int command) { return std::max(KeyOrder(command), KeyOrder(ShellCommandId(command))); };
    std::stable_sort(presses.begin(), presses.end(),
                     [&](const Press& a, const Press& b) { return order(a.command) < order(b.command); });

    ui::test::ScopedMessageBoxAnswer boxes(IDNO);
    const ui::LaunchHandler previous = ui::SetLaunchHandler([](const ui::LaunchRequest&) { return true; });
    ModalCloser closer;
    KeyWatch watch;
    wxWeakRef<wxWindow> stateWindow(main->GetActiveChild());
    for (const Press& p : presses) {
        const bool expected = RuleOf(p.command)->enabled(facts);
        ASSERT_TRUE(FocusStateWindow(sim, stateWindow.get()))
            << "the state's window took no focus before " << p.key->name;
        const std::set<wxWindow*> childrenBefore = ChildFrames();
        const std::set<wxWindow*> windowsBefore(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        watch.sent.clear();
        sim.Char(p.accel.GetKeyCode(), KeyModifiersOf(p.accel));
        DeliverXEvents();
        const int sent = ShellCommandId(p.command) == p.command ? p.command : ShellCommandId(p.command);
        auto wasSent = [&] { return watch.sent.count(p.command) > 0 || watch.sent.count(sent) > 0; };
        // A command the key sends later than the key itself (posted on) is waited for.
        if (expected && !wasSent()) ui::test::PumpUntil(wasSent, 5000);
        if (std::getenv("PELLIMO_WALK_TRACE")) std::cerr << "key " << p.key->name << ": sent " << wasSent() << "\n";
        if (expected && !wasSent())
            wrong << p.key->name << " (" << p.command << "): enabled, but the key ran nothing\n";
        else if (!expected && wasSent())
            wrong << p.key->name << " (" << p.command << "): disabled, but the key ran it\n";
        CloseWhatOpenedSince(childrenBefore, windowsBefore, stateWindow.get());
        ASSERT_TRUE(Answers()) << "the program stopped answering after " << p.key->name;
    }
    ui::SetLaunchHandler(previous);
    EXPECT_TRUE(wrong.str().empty()) << "keys (" << StateName(state) << "):\n" << wrong.str();
}

std::string WalkStateName(const ::testing::TestParamInfo<WalkState>& info)
{
    static const char* const windows[] = {"NothingOpen", "ImageWithMeasurement", "TwoImages", "LiveCamera"};
    static const char* const settings[] = {"", "ClipboardImage", "FullScreen", "Recording", "AutoCapture"};
    return std::string(info.param.astronomy ? "Astronomy" : "Microscope") +
           windows[static_cast<int>(info.param.windows)] + settings[static_cast<int>(info.param.setting)];
}

std::vector<WalkState> WalkStates()
{
    std::vector<WalkState> states;
    for (bool astronomy : {false, true}) {
        states.push_back({astronomy, WalkWindows::Nothing});
        states.push_back({astronomy, WalkWindows::Nothing, WalkSetting::ClipboardImage});
        states.push_back({astronomy, WalkWindows::Image});
        states.push_back({astronomy, WalkWindows::TwoImages});
        states.push_back({astronomy, WalkWindows::Live});
        states.push_back({astronomy, WalkWindows::Live, WalkSetting::FullScreen});
        states.push_back({astronomy, WalkWindows::Live, WalkSetting::Recording});
        states.push_back({astronomy, WalkWindows::Live, WalkSetting::AutoCapture});
    }
    return states;
}

INSTANTIATE_TEST_SUITE_P(States, CommandWalk, ::testing::ValuesIn(WalkStates()), WalkStateName);

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

// The file browser's and the image browser's windows with their right-button menus: each item
// of the menu the window builds, in the state it shows, against its rule, then every enabled
// item chosen once (each dialog answered by Cancel, each question by No) with the program still
// answering.
class WindowMenuWalk : public LiveRoad {
protected:
    void BeforeStart() override
    {
        setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
        UseProgramSteps(&ViewWindowsCalls::CreateUndoHistory, &ViewWindowsCalls::DestroyColorComposite);
        UseProgramBrowserSteps();
    }
    void TearDown() override
    {
        LiveRoad::TearDown();
        StopThumbnailLoader();
        unsetenv("XDG_CACHE_HOME");
    }
    // A 24-bit picture of the given size written as a bitmap file.
    std::filesystem::path Picture(const char* name, int width, int height)
    {
        wxImage picture(width, height);
        picture.SetRGB(wxRect(0, 0, width, height), 180, 90, 30);
        const std::filesystem::path path = pictures.path / name;
        EXPECT_TRUE(picture.SaveFile(path.string(), wxBITMAP_TYPE_BMP));
        return path;
    }

    // The menu's items against the rules (place: E enabled, D disabled), then each enabled one
    // chosen and sent to the window that opened the menu.
    void WalkMenu(wxMenu* menu, wxWindow* window, const std::string& name, const std::map<std::string, char>& rules,
                  bool run)
    {
        wxMenuInvokingWindowSetter invoking(*menu, window);
        menu->UpdateUI(window);
        std::vector<ReachableCommand> items;
        CollectMenu(menu, name, window, items);
        std::set<std::string> seen;
        std::vector<int> enabled;
        for (const ReachableCommand& c : items) {
            seen.insert(c.place);
            const auto rule = rules.find(c.place);
            if (rule == rules.end()) {
                ADD_FAILURE() << c.place << " (" << CommandOfShellId(c.id) << ") has no rule";
                continue;
            }
            EXPECT_EQ(c.menuEnabled, rule->second == 'E') << c.place;
            if (c.menuEnabled) enabled.push_back(c.id);
        }
        for (const auto& [place, state] : rules) EXPECT_TRUE(seen.count(place)) << place << " is not in the menu";
        if (!run) return;
        ui::test::ScopedMessageBoxAnswer boxes(IDNO);
        const ui::LaunchHandler previous = ui::SetLaunchHandler([](const ui::LaunchRequest&) { return true; });
        ModalCloser closer;
        wxWeakRef<wxWindow> alive(window);
        for (int id : enabled) {
            if (!alive) break;
            wxCommandEvent choice(wxEVT_MENU, id);
            choice.SetEventObject(menu);
            EXPECT_TRUE(window->ProcessWindowEvent(choice)) << name << ": nothing runs " << CommandOfShellId(id);
            ASSERT_TRUE(ProgramAnswers()) << "the program stopped answering after " << CommandOfShellId(id);
        }
        ui::SetLaunchHandler(previous);
    }

    // Each key the menu shows pressed through the X server into the window, as a user presses
    // it: where the rule enables the item the key runs its command, where it disables it the key
    // runs nothing. The keys that change what other rules read (the selection, the clipboard,
    // the list) are pressed last, in the order given; the others in the menu's order. What a key
    // opens (a dialog, a window) is closed, each question answered No.
    void PressMenuKeys(wxMenu* menu, wxAuiMDIChildFrame* frame, wxWindow* window, const std::string& name,
                       const std::map<std::string, char>& rules, const std::vector<std::string>& last)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return; // drives the keyboard through the X server; not at sanitizer speed
#endif
        std::vector<ReachableCommand> keys;
        {
            std::vector<ReachableCommand> items;
            CollectMenu(menu, name, window, items);
            for (const ReachableCommand& c : items)
                if (c.key) keys.push_back(c);
        }
        ASSERT_FALSE(keys.empty()) << name << " shows no keys";
        const auto rank = [&last](const ReachableCommand& c) {
            const auto at = std::find(last.begin(), last.end(), c.place);
            return at == last.end() ? 0 : at - last.begin() + 1;
        };
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const ReachableCommand& a, const ReachableCommand& b) { return rank(a) < rank(b); });
        wxUIActionSimulator sim;
        ui::test::ScopedMessageBoxAnswer boxes(IDNO);
        const ui::LaunchHandler previous = ui::SetLaunchHandler([](const ui::LaunchRequest&) { return true; });
        ModalCloser closer;
        KeyWatch watch;
        std::ostringstream wrong;
        for (const ReachableCommand& c : keys) {
            const auto rule = rules.find(c.place);
            ASSERT_NE(rule, rules.end()) << c.place << " has no rule";
            ASSERT_TRUE(FocusByClick(sim, main, frame, window)) << name << " took no focus before " << KeyName(c);
            const std::set<wxWindow*> windowsBefore(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
            const std::set<wxWindow*> childrenBefore = ChildFramesOf(main);
            watch.sent.clear();
            sim.Char(c.key, c.keyModifiers);
            DeliverXEvents();
            if (rule->second == 'E' && !watch.sent.count(c.id))
                ui::test::PumpUntil([&] { return watch.sent.count(c.id) > 0; }, 5000);
            if (rule->second == 'E' && !watch.sent.count(c.id))
                wrong << KeyName(c) << " (" << c.place << "): enabled, but the key ran nothing\n";
            else if (rule->second == 'D' && watch.sent.count(c.id))
                wrong << KeyName(c) << " (" << c.place << "): disabled, but the key ran it\n";
            CloseWindowsOpenedSince(main, childrenBefore, windowsBefore, frame);
            ASSERT_TRUE(ProgramAnswers()) << "the program stopped answering after " << KeyName(c);
        }
        ui::SetLaunchHandler(previous);
        EXPECT_TRUE(wrong.str().empty()) << "keys of the " << name << ":\n" << wrong.str();
    }

    static void ClearClipboard()
    {
        if (wxTheClipboard->Open()) {
            wxTheClipboard->Clear();
            wxTheClipboard->Close();
        }
    }

    TempFolder cache, pictures;
};

// The file browser over a folder of two pictures of different sizes, first with none of them
// selected, then with both: what its menu offers follows the browser's rules (all thumbnails
// read, nothing on the clipboard); with both selected every enabled item is chosen once.
TEST_F(WindowMenuWalk, TheFileBrowsersMenu)
{
    ClearClipboard();
    Picture("a.bmp", 40, 30);
    Picture("b.bmp", 20, 10);
    auto* folders = dynamic_cast<CFoldersPane*>(main->FindPane(22));
    ASSERT_NE(folders, nullptr);
    ASSERT_TRUE(folders->SelectFolder(pictures.path.wstring()));
    wxCommandEvent browse(wxEVT_MENU, cmd::Browse);
    main->ProcessWindowEvent(browse);
    CBrowseView* view = TheBrowseView;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([] { return BrowseList.size() == 2 && AllThumbnailsLoaded.load(); }, 60000));
    ASSERT_EQ(CountSelectedBrowseItems(), 0);
    const std::string m = "Browser menu > ";
    // Stitch, HDR and EDF take two or more selected files, or all files when none is selected;
    // Color Composite selected files of one size and depth.
    std::map<std::string, char> rules = {{m + "Open", 'D'},
                                         {m + "Cut", 'D'},
                                         {m + "Copy", 'D'},
                                         {m + "Paste", 'D'},
                                         {m + "Paste Shortcut", 'D'},
                                         {m + "Delete", 'D'},
                                         {m + "Sort by Name", 'E'},
                                         {m + "Sort by Type", 'E'},
                                         {m + "Sort by Size", 'E'},
                                         {m + "Sort by Width", 'E'},
                                         {m + "Sort by Height", 'E'},
                                         {m + "Ascending", 'E'},
                                         {m + "Descending", 'E'},
                                         {m + "Large Icons", 'E'},
                                         {m + "Small Icons", 'E'},
                                         {m + "Refresh", 'E'},
                                         {m + "Properties...", 'D'},
                                         {m + "Stitch...", 'E'},
                                         {m + "High Dynamic Range (HDR)...", 'E'},
                                         {m + "EDF...", 'E'},
                                         {m + "Color Composite...", 'D'},
                                         {m + "Select All", 'E'},
                                         {m + "Select None", 'D'}};
    {
        std::unique_ptr<wxMenu> menu(BuildBrowseContextMenu(false));
        WalkMenu(menu.get(), view, "Browser menu", rules, false);
        PressMenuKeys(menu.get(), TheBrowseFrame, view, "Browser menu", rules, {m + "Select All"});
        if (HasFatalFailure()) return;
    }
    view->Command(cmd::SelectAll);
    ASSERT_EQ(CountSelectedBrowseItems(), 2);
    for (const char* item : {"Open", "Cut", "Copy", "Delete", "Select None"}) rules[m + item] = 'E';
    std::unique_ptr<wxMenu> menu(BuildBrowseContextMenu(false));
    // Cut and Copy fill the clipboard Paste reads; Select None clears the selection and Select
    // All makes it again; Refresh reads the folder anew, unselected.
    PressMenuKeys(menu.get(), TheBrowseFrame, view, "Browser menu", rules,
                  {m + "Cut", m + "Copy", m + "Select None", m + "Select All", m + "Refresh"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ui::test::PumpUntil([] { return BrowseList.size() == 2 && AllThumbnailsLoaded.load(); }, 60000));
    ClearClipboard();
    view->Command(cmd::SelectAll);
    ASSERT_EQ(CountSelectedBrowseItems(), 2);
    WalkMenu(menu.get(), view, "Browser menu", rules, true);
}

// The image browser over two open pictures, none of its entries selected: its status pane
// counts them; the composition commands take every entry, the commands of selected windows
// are greyed.
TEST_F(WindowMenuWalk, TheImageBrowsersMenu)
{
    ASSERT_NE(run->app->OpenFile(Picture("c.bmp", 40, 30).wstring()), nullptr);
    ASSERT_NE(run->app->OpenFile(Picture("d.bmp", 40, 30).wstring()), nullptr);
    wxCommandEvent show(wxEVT_MENU, cmd::ImageBrowser);
    main->ProcessWindowEvent(show);
    ASSERT_NE(TheThumbnailView, nullptr);
    wxTheApp->ProcessIdle();
    ASSERT_EQ(TheThumbnailView->Items().size(), 2u);
    // Its one status pane counts the selected entries and all of them.
    CStatusBarEx* bar = main->Status().StatusBarEx();
    ASSERT_GE(bar->IndexOf(169), 0) << "status mode " << main->Status().StatusMode();
    EXPECT_EQ(bar->PaneText(169), "0/2");
    const std::string m = "Image browser menu > ";
    const std::map<std::string, char> rules = {{m + "Quick Save...", 'D'},
                                               {m + "Batch Save...", 'D'},
                                               {m + "Close", 'D'},
                                               {m + "Close Others", 'E'},
                                               {m + "Delete", 'D'},
                                               {m + "File Properties...", 'D'},
                                               {m + "Copy Full Path", 'D'},
                                               {m + "Browse Containing Folder", 'D'},
                                               {m + "Open Containing Folder", 'D'},
                                               {m + "Copy", 'D'},
                                               {m + "Cut", 'D'},
                                               {m + "Select None", 'D'},
                                               {m + "Select All", 'E'},
                                               {m + "Stitch...", 'E'},
                                               {m + "High Dynamic Range (HDR)...", 'E'},
                                               {m + "EDF...", 'E'},
                                               {m + "Color Composite...", 'D'},
                                               {m + "External Application", 'D'},
                                               {m + "Microsoft Word Report...", 'D'}};
    std::unique_ptr<wxMenu> menu(BuildThumbnailContextMenu(false));
    PressMenuKeys(menu.get(), TheThumbnailFrame, TheThumbnailView, "Image browser menu", rules, {});
    if (HasFatalFailure()) return;
    WalkMenu(menu.get(), TheThumbnailView, "Image browser menu", rules, true);
}

// The print preview of a one-page picture opened from the File menu: its bar's buttons as the
// preview's rules give them (zoomed out, the only page shown: no next or previous page, no
// second page to show beside it, nothing to zoom out of), the page described in its status
// bar, then every enabled button clicked once, Close last.
TEST_F(WindowMenuWalk, ThePrintPreviewsBar)
{
    ASSERT_NE(run->app->OpenFile(Picture("e.bmp", 60, 40).wstring()), nullptr);
    std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    wxCommandEvent preview(wxEVT_MENU, ShellCommandId(cmd::FilePrintPreview));
    main->ProcessWindowEvent(preview);
    CPreviewFrame2* frame = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (!before.count(w)) frame = dynamic_cast<CPreviewFrame2*>(w);
    ASSERT_NE(frame, nullptr) << "Print Preview opened no preview";
    wxTheApp->ProcessIdle();
    const struct {
        int command;
        const char* name;
        bool enabled;
    } rules[] = {{cmd::PreviewPrint, "Print...", true},  {cmd::PreviewNext, "Next Page", false},
                 {cmd::PreviewPrev, "Prev Page", false}, {cmd::PreviewNumPage, "Two Page", false},
                 {cmd::PreviewZoomIn, "Zoom In", true},  {cmd::PreviewZoomOut, "Zoom Out", false},
                 {cmd::PreviewClose, "Close", true}};
    std::vector<wxButton*> enabled;
    for (const auto& r : rules) {
        wxButton* button = frame->Bar()->Button(r.command);
        ASSERT_NE(button, nullptr) << r.name;
        EXPECT_EQ(wxStripMenuCodes(button->GetLabel()).ToStdString(), r.name);
        EXPECT_EQ(button->IsEnabled(), r.enabled) << r.name;
        if (button->IsEnabled() && r.command != cmd::PreviewClose) enabled.push_back(button);
    }
    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), PreviewPageDescription(1, 1));
    enabled.push_back(frame->Bar()->Button(cmd::PreviewClose));
    ModalCloser closer;
    wxWeakRef<wxWindow> alive(frame);
    for (wxButton* button : enabled) {
        ASSERT_TRUE(alive) << "the preview closed before " << button->GetLabel();
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        ASSERT_TRUE(ProgramAnswers()) << "the program stopped answering after " << button->GetLabel();
    }
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(alive) << "Close left the preview open";
}

} // namespace
} // namespace shelltest
