// The command walk: in each of four states of the real program (nothing open; a still image
// with a measurement on the second of two layers; a live camera window; astronomy mode with a
// live camera window) every command of the main frame's menus and toolbar and of the panes'
// toolbars and menus is compared with the table beside this file (enabled, disabled, or not offered in
// that state), and every enabled command is then run once, each dialog it opens answered by
// Cancel, with the program still answering after each.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <typeinfo>

#include "CommandWalk.h"
#include "CommandWalkTable.h"
#include "LiveRoadFixture.h"
#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "shell/ScopeApp.h"
#include "ui/Launcher.h"
#include "ui/PaneMenu.h"
#include "ui/TasksPane.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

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

enum class WalkState { Nothing = 0, Image = 1, Live = 2, AstronomyLive = 3 };

const char* StateName(WalkState s)
{
    switch (s) {
    case WalkState::Nothing:
        return "nothing open";
    case WalkState::Image:
        return "image with a measurement on two layers";
    case WalkState::Live:
        return "live camera";
    default:
        return "astronomy, live camera";
    }
}

class CommandWalk : public LiveRoad, public ::testing::WithParamInterface<WalkState> {
protected:
    bool Astronomy() const override { return GetParam() == WalkState::AstronomyLive; }
    // Every host and service the program hands its modules at start-up.
    void BeforeStart() override { InstallProgramServices(); }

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
        ASSERT_NE(view->Layers().GetLayer(1), nullptr);
        ASSERT_EQ(view->Layers().GetLayer(1)->GetShapeCount(), 1) << "the line tool drew nothing";
    }

    void EnterState()
    {
        switch (GetParam()) {
        case WalkState::Nothing:
            break;
        case WalkState::Image:
            OpenImageWithMeasurement();
            break;
        case WalkState::Live:
        case WalkState::AstronomyLive:
            ASSERT_NE(OpenCamera(), nullptr);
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
        std::vector<wxWindow*> stack{main};
        while (!stack.empty()) {
            wxWindow* w = stack.back();
            stack.pop_back();
            if (auto* aui = dynamic_cast<wxAuiToolBar*>(w); aui && aui->IsShownOnScreen())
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
        return all;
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
        if (c.road == CommandRoad::DockingMenu) {
            RunPaneMenuCommand(c.owner, c.id);
            return;
        }
        wxCommandEvent event(wxEVT_MENU, c.id);
        wxWindow* target = c.owner ? c.owner : main;
        event.SetEventObject(target);
        target->ProcessWindowEvent(event);
    }

    bool Answers()
    {
        bool answered = false;
        wxTheApp->CallAfter([&answered] { answered = true; });
        return ui::test::PumpUntil([&] { return answered; }, 10000);
    }

    TempFolder folder;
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
    std::stable_partition(toRun.begin(), toRun.end(), [](const ReachableCommand& c) { return !RunsLast(c.id); });
    std::vector<wxWeakRef<wxWindow>> owners;
    for (const ReachableCommand& c : toRun) owners.emplace_back(c.owner);
    std::set<std::pair<int, wxWindow*>> ran;
    for (std::size_t i = 0; i < toRun.size(); ++i) {
        const ReachableCommand& c = toRun[i];
        // A window an earlier command closed takes its toolbar's commands with it.
        if (!owners[i]) continue;
        if (EndsTheProgram(c.id) || !ran.insert({c.id, c.owner}).second) continue;
        const std::size_t dialogsBefore = closer.closed.size();
        Run(c);
        if (std::getenv("PELLIMO_WALK_TRACE"))
            std::cerr << "ran " << c.place << ": " << closer.closed.size() - dialogsBefore << " dialog(s) closed\n";
        ASSERT_TRUE(Answers()) << "the program stopped answering after " << c.place;
    }
    ui::SetLaunchHandler(previous);
}

std::string WalkStateName(const ::testing::TestParamInfo<WalkState>& info)
{
    static const char* const names[] = {"NothingOpen", "ImageWithMeasurement", "LiveCamera", "AstronomyLiveCamera"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, CommandWalk,
                         ::testing::Values(WalkState::Nothing, WalkState::Image, WalkState::Live,
                                           WalkState::AstronomyLive),
                         WalkStateName);

} // namespace
} // namespace shelltest
