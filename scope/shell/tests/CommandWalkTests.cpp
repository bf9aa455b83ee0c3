// The command walk: in each of five states of the real program (nothing open; a still image
// with a measurement on the second of two layers; a live camera window; astronomy mode with a
// live camera window; the measured image in front of a second image window) every command of
// the main frame's menus and toolbar, of the panes' toolbars (each side pane's with its tab in
// front) and menus, and of the right-button menus of the main frame and of the active child
// frame is compared with the table beside this file (enabled, disabled, or not offered in that
// state), and every enabled command is then run once, each dialog it opens answered by Cancel,
// with the program still answering after each and some handler taking each command.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <typeinfo>

#include "CommandWalk.h"
#include "CommandWalkTable.h"
#include "FrameLoopsDouble.h"
#include "LiveRoadFixture.h"
#include "TextFit.h"
#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "measure/Tool.h"
#include "shell/ScopeApp.h"
#include "shell/StatusBarEx.h"
#include "ui/Launcher.h"
#include "ui/PaneMenu.h"
#include "ui/TasksPane.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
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

enum class WalkState { Nothing = 0, Image = 1, Live = 2, AstronomyLive = 3, TwoImages = 4 };

const char* StateName(WalkState s)
{
    switch (s) {
    case WalkState::Nothing:
        return "nothing open";
    case WalkState::Image:
        return "image with a measurement on two layers";
    case WalkState::Live:
        return "live camera";
    case WalkState::TwoImages:
        return "image with a measurement in front of a second image";
    default:
        return "astronomy, live camera";
    }
}

// A right-button menu: where it opens, and how a user opens it.
struct ContextMenuRoad {
    std::string where;
    std::function<void()> open;
};

class CommandWalk : public LiveRoad, public ::testing::WithParamInterface<WalkState> {
protected:
    bool Astronomy() const override { return GetParam() == WalkState::AstronomyLive; }
    // Every host and service the program hands its modules at start-up.
    void BeforeStart() override
    {
        InstallProgramServices();
        // The undo history start-up makes, which the undo/redo pane's rules read.
        UseProgramSteps(&ShellHookTable::CreateUndoHistory);
    }

    // A 24-bit picture of 400 x 300 opened as a user opens a file; a line is drawn on the
    // second layer with the line tool.
    void OpenImageWithMeasurement()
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
        // An image opens with no layer or one; the line goes onto the second.
        if (view->Layers().GetLayerCount() == 0) view->Layers().AddLayer(L"First");
        view->Layers().AddLayer(L"Second");
        ASSERT_EQ(view->Layers().GetLayerCount(), 2);
        view->Layers().SetCurrentLayer(1);
        SendCommand(main, 31017); // Measure > Line > Arbitrary Line
        DragOverImage(view, {40, 40}, {200, 140});
        // The line ends with a click at its end point, as a user ends it: until then the
        // program holds every other window's input for the drawing.
        DragOverImage(view, {200, 140}, {200, 140});
        ASSERT_NE(view->Layers().GetLayer(1), nullptr);
        ASSERT_EQ(view->Layers().GetLayer(1)->GetShapeCount(), 1) << "the line tool drew nothing";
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
        switch (GetParam()) {
        case WalkState::Nothing:
            break;
        case WalkState::Image:
            OpenImageWithMeasurement();
            break;
        case WalkState::TwoImages:
            OpenPlainImage();
            OpenImageWithMeasurement();
            break;
        case WalkState::Live:
        case WalkState::AstronomyLive:
            ASSERT_NE(OpenCamera(), nullptr);
            // The view's right-button menu leads with the current tool's group, and the tool
            // is the program's, not the window's: the walk picks one as a user would, so the
            // menu does not depend on which state ran before.
            if (GetParam() == WalkState::Live) SendCommand(main, 31017);
            break;
        }
        wxTheApp->ProcessIdle();
    }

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
                if (c.road == CommandRoad::PaneTool && c.id == 30206)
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
            contextRoads.push_back({"image view", [view] { view->ShowContextMenu(wxPoint(20, 20)); }});
        if (CScopeRuler* ruler = frame ? frame->HorizontalRuler() : nullptr; ruler && ruler->IsShown())
            contextRoads.push_back({"ruler", [ruler] {
                                        wxMouseEvent press(wxEVT_RIGHT_DOWN);
                                        press.SetPosition(wxPoint(5, 5));
                                        press.SetEventObject(ruler);
                                        ruler->GetEventHandler()->ProcessEvent(press);
                                    }});
        if (CStatusBarEx* bar = main->StatusBarEx()) {
            // Each pane the layout shows, right-clicked at its centre; the menus are told
            // apart by their numbers. The bar is as wide as on a wide screen: at the frame's
            // first 1024 pixels the image layout leaves the title pane (and its menu) no room.
            std::set<int> menus;
            for (const StatusPaneSpec& pane : bar->Panes()) {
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
        // A command nobody rules over stays as it was made: enabled.
        return !update.GetSetEnabled() || update.GetEnabled();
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
            return;
        }
        // A box of the main toolbar is run as a user runs it: by choosing the item it shows.
        if (wxToolBar* bar = main->GetToolBar(); c.owner == main && bar)
            if (auto* box = dynamic_cast<wxComboBox*>(bar->FindControl(c.id))) {
                wxCommandEvent chosen(wxEVT_COMBOBOX, c.id);
                chosen.SetEventObject(box);
                chosen.SetInt(box->GetSelection());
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

    bool Answers()
    {
        bool answered = false;
        wxTheApp->CallAfter([&answered] { answered = true; });
        return ui::test::PumpUntil([&] { return answered; }, 10000);
    }

    TempFolder folder;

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

    void SetUp() override
    {
        LiveRoad::SetUp();
        viewLoops.popup = [this](wxWindow* window, wxMenu* menu, const wxPoint&) { Popup(window, menu, 0); };
        frameLoops.popup = [this](CMainFrame* frame, wxMenu* menu, int id, const wxPoint&) { Popup(frame, menu, id); };
    }
};

// The commands that end what the walk stands on run after the others; so do the docking
// items that float or hide the panes the other commands stand in.
bool RunsLast(int id)
{
    static const std::set<int> last = {ShellCommandId(57602), 30214, 31393, PaneMenuFloating, PaneMenuHide};
    return last.count(id) > 0;
}

// Exit ends the program, and with it the state the test's fixture closes; its road is the
// program's start-and-exit tests'.
bool EndsTheProgram(int id) { return id == ShellCommandId(57665); }

TEST_P(CommandWalk, EveryCommandIsRuledAsTheTableSaysAndRunsWithoutHarm)
{
    EnterState();
    if (HasFatalFailure()) return;
    const int column = static_cast<int>(GetParam());
    // A place can hold two commands of one text (two buttons with one tooltip): a row is its
    // place and its command.
    std::map<std::pair<std::string, int>, const WalkRow*> rows;
    for (const WalkRow& row : WalkTable) rows[{row.place, row.command}] = &row;

    const std::vector<ReachableCommand> reachable = Reachable();
    std::set<std::pair<std::string, int>> seen;
    std::ostringstream missing;
    std::vector<ReachableCommand> toRun;
    for (const ReachableCommand& c : reachable) {
        seen.insert({c.place, CommandOfShellId(c.id)});
        const bool enabled = EnabledNow(c);
        const auto row = rows.find({c.place, CommandOfShellId(c.id)});
        if (row == rows.end()) {
            missing << "ROW\t" << column << "\t" << CommandOfShellId(c.id) << "\t" << (enabled ? 'E' : 'D') << "\t"
                    << c.place << "\n";
            if (enabled) toRun.push_back(c);
            continue;
        }
        const char expected = row->second->states[column];
        EXPECT_NE(expected, '-') << c.place << " is offered " << StateName(GetParam());
        if (expected == 'E' || expected == 'D') {
            EXPECT_EQ(enabled, expected == 'E') << c.place << " in state " << StateName(GetParam());
        }
        if (enabled) toRun.push_back(c);
    }
    EXPECT_TRUE(missing.str().empty()) << "commands without a row in the walk's table (" << StateName(GetParam())
                                       << "):\n"
                                       << missing.str();
    for (const WalkRow& row : WalkTable)
        if (row.states[column] != '-') {
            EXPECT_TRUE(seen.count({row.place, row.command}))
                << row.place << " is not offered " << StateName(GetParam());
        }

    // Every enabled command once: dialogs answered with Cancel, messages with Cancel, nothing
    // started outside the program.
    ui::test::ScopedMessageBoxAnswer boxes(IDCANCEL);
    std::vector<ui::LaunchRequest> launched;
    const ui::LaunchHandler previous = ui::SetLaunchHandler([&](const ui::LaunchRequest& r) {
        launched.push_back(r);
        return true;
    });
    ModalCloser closer;
    TextFitCheck fit;
    fit.MeasureTabsAndPanes(main, "main frame");
    closer.seen = [&fit](wxDialog& dialog) { fit.Measure(&dialog, dialog.GetTitle().ToStdString()); };
    std::stable_partition(toRun.begin(), toRun.end(), [](const ReachableCommand& c) { return !RunsLast(c.id); });
    std::vector<wxWeakRef<wxWindow>> owners;
    for (const ReachableCommand& c : toRun) owners.emplace_back(c.owner);
    std::set<std::tuple<int, wxWindow*, CommandRoad>> ran;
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
        const std::size_t dialogsBefore = closer.closed.size();
        Run(c);
        if (std::getenv("PELLIMO_WALK_TRACE"))
            std::cerr << "ran " << c.place << ": " << closer.closed.size() - dialogsBefore << " dialog(s) closed\n";
        ASSERT_TRUE(Answers()) << "the program stopped answering after " << c.place;
    }
    ui::SetLaunchHandler(previous);
    std::ostringstream dead;
    for (const std::string& place : unanswered) dead << place << "\n";
    EXPECT_TRUE(unanswered.empty()) << "enabled, but nothing runs them (" << StateName(GetParam()) << "):\n"
                                    << dead.str();
    EXPECT_TRUE(fit.misfits.empty()) << "texts that do not fit their controls (" << StateName(GetParam()) << "):\n"
                                     << fit.Report();
}

std::string WalkStateName(const ::testing::TestParamInfo<WalkState>& info)
{
    static const char* const names[] = {"NothingOpen", "ImageWithMeasurement", "LiveCamera", "AstronomyLiveCamera",
                                        "TwoImages"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, CommandWalk,
                         ::testing::Values(WalkState::Nothing, WalkState::Image, WalkState::Live,
                                           WalkState::AstronomyLive, WalkState::TwoImages),
                         WalkStateName);

} // namespace
} // namespace shelltest
