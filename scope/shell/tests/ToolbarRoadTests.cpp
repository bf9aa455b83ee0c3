// The main toolbar as a user meets it: its Line button chooses the line tool of the image
// window, a drag draws a line, and the button shows the tool as chosen. After the first click
// of a line, the other image windows and the toolbar refuse input while a dialog takes its own
// and the side bar works; once another image window is in front, the half-made line goes.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <dlfcn.h>
#include <glib-object.h>

#include "ShellTestSupport.h"
#include "measure/Layer.h"
#include "measure/Tool.h"
#include "res/CommandIds.h"
#include "shell/InputFilter.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

namespace shelltest {
namespace {

TEST(ToolbarRoad, TheLineButtonDrawsALineOnTheImage)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    TempFolder folder;
    wxImage picture(320, 240);
    picture.SetRGB(wxRect(0, 0, 320, 240), 90, 120, 150);
    const auto path = folder.path / "line.png";
    ASSERT_TRUE(picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
    auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    wxTheApp->ProcessIdle();

    // The click on the button, as the toolbar reports it.
    wxToolBar* bar = main->GetToolBar();
    ASSERT_NE(bar->FindById(cmd::ToolArbitraryLine), nullptr);
    bar->UpdateWindowUI();
    ASSERT_TRUE(bar->GetToolEnabled(cmd::ToolArbitraryLine)) << "the line tool is offered on an open image";
    wxCommandEvent click(wxEVT_TOOL, cmd::ToolArbitraryLine);
    click.SetEventObject(bar);
    bar->ProcessWindowEvent(click);
    bar->UpdateWindowUI();
    EXPECT_TRUE(bar->GetToolState(cmd::ToolArbitraryLine)) << "the chosen tool's button shows it";

    DragOverImage(view, {20, 30}, {180, 150});
    int shapes = 0;
    for (int i = 0; i < view->Document().Layers().GetLayerCount(); ++i)
        shapes += view->Document().Layers().GetLayer(i)->GetShapeCount();
    EXPECT_EQ(shapes, 1) << "the drag drew one line";
}

// What the application's filter answers for an input event addressed to a window: -1 it goes
// on to the window, 1 it is refused.
int LockAnswer(wxWindow* target, wxEventType type)
{
    if (type == wxEVT_CHAR || type == wxEVT_KEY_DOWN) {
        wxKeyEvent key(type);
        key.m_keyCode = 'a';
        key.SetEventObject(target);
        return ShellFilterEvent(key);
    }
    wxMouseEvent mouse(type);
    mouse.SetEventObject(target);
    return ShellFilterEvent(mouse);
}

void ClickOnce(CScopeView* view, wxPoint at)
{
    RECT r;
    view->GetImageRect(r);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(r.left + at.x, r.top + at.y));
        e.m_leftDown = type == wxEVT_LEFT_DOWN;
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    }
    wxTheApp->ProcessPendingEvents();
}

wxAuiTabCtrl* SideTabStrip(wxWindow* notebook)
{
    for (wxWindow* w : notebook->GetChildren())
        if (auto* strip = dynamic_cast<wxAuiTabCtrl*>(w)) return strip;
    return nullptr;
}

int ShapesOf(CScopeView* view)
{
    int shapes = 0;
    for (int i = 0; i < view->Document().Layers().GetLayerCount(); ++i)
        shapes += view->Document().Layers().GetLayer(i)->GetShapeCount();
    return shapes;
}

TEST(DrawingLock, ADialogAndTheSideBarTakeTheirInputWhileALineIsHalfMade)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    ASSERT_NE(OpenImageWindow(DibAllocate(64, 48, 24), 0, nullptr, 0), 0);
    CScopeView* other = OpenStillViews().back();
    ASSERT_NE(OpenImageWindow(DibAllocate(64, 48, 24), 0, nullptr, 0), 0);
    CScopeView* view = OpenStillViews().back();
    ASSERT_NE(view, other);
    wxTheApp->ProcessPendingEvents();

    // Measure > Line > Arbitrary Line (the toolbar's Line button), then the first click.
    wxToolBar* bar = main->GetToolBar();
    wxCommandEvent line(wxEVT_TOOL, cmd::ToolArbitraryLine);
    line.SetEventObject(bar);
    bar->ProcessWindowEvent(line);
    ClickOnce(view, {10, 12});
    ASSERT_EQ(DrawingWindow, view) << "the line waits for its second point";
    ASSERT_EQ(ShapesOf(view), 1);

    // Still refused, as before: the other image window, the toolbar and the status bar.
    EXPECT_EQ(LockAnswer(other, wxEVT_LEFT_DOWN), 1);
    EXPECT_EQ(LockAnswer(bar, wxEVT_LEFT_DOWN), 1);
    EXPECT_EQ(LockAnswer(main->GetStatusBar(), wxEVT_LEFT_DOWN), 1);
    EXPECT_EQ(LockAnswer(view, wxEVT_LEFT_DOWN), -1);

    // A dialog that is up takes its typing and its buttons.
    auto* dialog = new wxDialog(main, wxID_ANY, "Layer");
    auto* name = new wxTextCtrl(dialog, wxID_ANY);
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    for (wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR}) EXPECT_EQ(LockAnswer(name, type), -1) << type;
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) EXPECT_EQ(LockAnswer(ok, type), -1) << type;
    dialog->Destroy();

    // The side bar: its tabs and what its pages hold.
    wxAuiNotebook* side = main->TabbedPane();
    ASSERT_NE(side, nullptr);
    wxAuiTabCtrl* tabs = SideTabStrip(side);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(LockAnswer(tabs, wxEVT_LEFT_DOWN), -1);
    ASSERT_GT(side->GetPageCount(), 1u);
    EXPECT_EQ(LockAnswer(side->GetPage(1), wxEVT_LEFT_DOWN), -1);
    EXPECT_EQ(DrawingWindow, view) << "the side bar leaves the line as it is";

    // Another image window in front: the half-made line goes and nothing is refused.
    other->Frame()->Activate();
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(main->GetActiveChild(), other->Frame());
    EXPECT_EQ(LockAnswer(other, wxEVT_LEFT_DOWN), -1);
    EXPECT_EQ(DrawingWindow, nullptr);
    EXPECT_EQ(ShapesOf(view), 0);
}

// The toolbar's boxes (zoom, and unit and magnification, or target and image type) stand in
// the bar itself at the size the main window starts with, maximised on this display: the
// toolkit's overflow menu, where the items past the window's edge go, cannot show a box.
TEST(ToolbarRoad, EveryBoxStandsInTheBarAtTheStartingWindowSize)
{
    for (bool astronomy : {false, true}) {
        SCOPED_TRACE(astronomy ? "astronomy" : "microscope");
        OuterDoubles doubles;
        RoadRun run(astronomy);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        main->Show();
        wxToolBar* bar = main->GetToolBar();
        // First wide enough for every item, so that each has its place along the bar; then
        // the display's width.
        const wxRect display = wxGetClientDisplayRect();
        for (int width : {4000, display.width}) {
            main->SetSize(display.x, display.y, width, display.height);
            ui::test::PumpUntil([&] { return bar->GetClientSize().x == width; }, 2000);
        }
        ASSERT_EQ(bar->GetClientSize().x, display.width);
        // The overflow button takes about a square of the bar's height at its end.
        const int room = display.width - bar->GetClientSize().y;
        const std::vector<int> boxes = astronomy ? std::vector<int>{cmd::ZoomBox, cmd::TargetBox, cmd::ImageTypeBox}
                                                 : std::vector<int>{cmd::ZoomBox, cmd::UnitBox, cmd::MagnificationBox};
        for (int id : boxes) {
            wxControl* box = bar->FindControl(id);
            ASSERT_NE(box, nullptr) << id;
            EXPECT_LE(box->GetRect().GetRight(), room) << id << " is past the bar's end (" << display.width << " px)";
        }
    }
}

// The toolbar's boxes as the toolkit draws them: the zoom box has a text field a user types a
// zoom into; the unit, magnification, target and image type boxes are drop-down lists, a button
// that drops their items with nothing to type into.
TEST(ToolbarRoad, TheZoomBoxTakesTypingAndTheOtherBoxesAreDropDownLists)
{
    using TypeFn = GType (*)();
    using BoolFn = gboolean (*)(void*);
    static auto comboType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_combo_box_get_type"));
    static auto hasEntry = reinterpret_cast<BoolFn>(dlsym(RTLD_DEFAULT, "gtk_combo_box_get_has_entry"));
    ASSERT_TRUE(comboType && hasEntry) << "the toolkit's calls are not there";
    const struct Case {
        bool astronomy;
        int id;
        bool typed;
    } cases[] = {{false, cmd::ZoomBox, true}, {false, cmd::UnitBox, false},  {false, cmd::MagnificationBox, false},
                 {true, cmd::ZoomBox, true},  {true, cmd::TargetBox, false}, {true, cmd::ImageTypeBox, false}};
    for (bool astronomy : {false, true}) {
        OuterDoubles doubles;
        RoadRun run(astronomy);
        ASSERT_TRUE(run.Start());
        CMainFrame* main = run.app->MainFrame();
        main->Show();
        wxTheApp->ProcessIdle();
        for (const Case& c : cases) {
            if (c.astronomy != astronomy) continue;
            wxControl* box = main->GetToolBar()->FindControl(c.id);
            ASSERT_NE(box, nullptr) << c.id;
            auto* widget = reinterpret_cast<GTypeInstance*>(box->GetHandle());
            ASSERT_TRUE(widget && g_type_check_instance_is_a(widget, comboType())) << c.id << " is no drop-down";
            EXPECT_EQ(hasEntry(widget) != 0, c.typed)
                << c.id << (c.typed ? " has no text field" : " has a text field") << (astronomy ? " (astronomy)" : "");
        }
    }
}

} // namespace
} // namespace shelltest
