// The menus of the real program: commands chosen by walking the real menu bar draw on a real
// image window and land in the measurement list; the Grids, Camera and Target menus hold their
// commands in both modes; the image view's right-click menu acts on the selected shape.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "FrameLoopsDouble.h"
#include "ShellTestSupport.h"
#include "app/ImageHelpers.h"
#include "graviel/Graviel.h"
#include "measure/MeasurementPane.h"
#include "res/CommandIds.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/tests/InputDoubles.h"
#include "win/PackedDib.h"

using namespace shelltest;

namespace {

// The item a user reaches through the labels shown (without access keys and accelerators).
wxMenuItem* WalkMenu(wxMenuBar* bar, std::initializer_list<const char*> path)
{
    auto it = path.begin();
    const int top = bar->FindMenu(*it);
    if (top == wxNOT_FOUND) return nullptr;
    wxMenu* menu = bar->GetMenu(static_cast<std::size_t>(top));
    wxMenuItem* found = nullptr;
    for (++it; it != path.end(); ++it) {
        found = nullptr;
        for (wxMenuItem* item : menu->GetMenuItems())
            if (!item->IsSeparator() && item->GetItemLabelText() == *it) found = item;
        if (!found) return nullptr;
        menu = found->GetSubMenu();
    }
    return found;
}

// Chooses a menu item as the menu bar does: its update rule first, then the command posted to
// the frame.
bool Choose(CMainFrame* main, wxMenuItem* item)
{
    if (!item || !Enabled(main, item->GetId())) return false;
    wxPostEvent(main, wxCommandEvent(wxEVT_MENU, item->GetId()));
    wxTheApp->ProcessPendingEvents();
    return true;
}

bool Checked(wxWindow* window, int id)
{
    wxUpdateUIEvent event(id);
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
    return event.GetSetChecked() && event.GetChecked();
}

void Mouse(CScopeView* view, wxEventType type, int x, int y)
{
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.m_leftDown = type == wxEVT_LEFT_DOWN || (type == wxEVT_MOTION && x >= 0);
    e.m_rightDown = type == wxEVT_RIGHT_DOWN;
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
}

// The client point of an image pixel (zoom 1, no scrolling).
wxPoint At(CScopeView* view, int x, int y)
{
    RECT r;
    view->GetImageRect(r);
    return wxPoint(r.left + x, r.top + y);
}

// Every text of a row of the measurement list, joined.
std::string RowTexts(CMeasureList* list, int row)
{
    std::string all;
    for (int c = 0; c < list->GetColumnCount(); ++c) all += list->OnGetItemText(row, c).ToStdString() + "|";
    return all;
}

// A menu's commands in order: 0 for a separator, -1 for a submenu.
std::vector<int> Commands(wxMenu* menu)
{
    std::vector<int> ids;
    for (wxMenuItem* item : menu->GetMenuItems())
        ids.push_back(item->IsSeparator() ? 0 : item->GetSubMenu() ? -1 : item->GetId());
    return ids;
}

struct MenuRoad {
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    bool Start(bool astronomy)
    {
        run = std::make_unique<RoadRun>(astronomy);
        if (!run->Start()) return false;
        main = run->app->MainFrame();
        if (!main) return false;
        main->Show();
        wxTheApp->ProcessPendingEvents();
        return true;
    }
    // A grey picture opened from a file as File > Open opens it, at zoom 1, the active window.
    CScopeView* OpenImage()
    {
        PackedDib dib = DibAllocate(400, 300, 24);
        for (int y = 0; y < 300; ++y) std::memset(DibStoredRow(dib, y), 90, 400 * 3);
        const std::filesystem::path file = folder.path / "grey.png";
        ImageInfo info{};
        const bool saved = Graviel_Save(file.wstring().c_str(), dib, &info);
        std::free(dib);
        if (!saved || !run->app->OpenFile(file.wstring())) return nullptr;
        wxTheApp->ProcessPendingEvents();
        CScopeView* view = OpenStillViews().back();
        view->GetParent()->SetSize(900, 700);
        static_cast<CScopeFrame*>(view->GetParent())->RecalcLayout();
        view->SetZoom(1, 1);
        wxTheApp->ProcessPendingEvents();
        return view;
    }
    TempFolder folder;
    ~MenuRoad() { CViewTools::RememberedToolState() = 0; }
};

} // namespace

TEST(MenuRoad, ALineAndAThreePointCircleChosenFromTheMeasureMenuAreDrawnAndListed)
{
    MenuRoad road;
    ASSERT_TRUE(road.Start(false));
    CScopeView* view = road.OpenImage();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(road.main->GetActiveChild(), view->GetParent());
    ASSERT_NE(MeasurementPaneWindow, nullptr);
    CMeasureList* list = MeasurementPaneWindow->List();
    ASSERT_EQ(list->GetItemCount(), 0);
    wxMenuBar* bar = road.main->GetMenuBar();
    // With a still image window: Close, the image browser and the toolbar's customising are
    // there; what only a camera window answers is grey.
    for (int id : {ShellCommandId(cmd::FileClose), cmd::ImageBrowser, cmd::CustomizeToolbar})
        EXPECT_TRUE(Enabled(road.main, id)) << id;
    for (int id : {cmd::GrayCalibration, cmd::St4Test, cmd::StartPause, cmd::FullScreen})
        EXPECT_FALSE(Enabled(road.main, id)) << id;

    // Measure > Line > Arbitrary Line, then a drag across 120 pixels and a click where it ends.
    wxMenuItem* line = WalkMenu(bar, {"Measure", "Line", "Arbitrary Line"});
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Choose(road.main, line));
    EXPECT_TRUE(Checked(road.main, line->GetId()));
    const wxPoint a = At(view, 60, 80), b = At(view, 180, 80);
    Mouse(view, wxEVT_LEFT_DOWN, a.x, a.y);
    Mouse(view, wxEVT_MOTION, (a.x + b.x) / 2, a.y);
    Mouse(view, wxEVT_MOTION, b.x, b.y);
    Mouse(view, wxEVT_LEFT_UP, b.x, b.y);
    Mouse(view, wxEVT_LEFT_DOWN, b.x, b.y);
    Mouse(view, wxEVT_LEFT_UP, b.x, b.y);
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_NE(RowTexts(list, 0).find("|120"), std::string::npos) << RowTexts(list, 0);

    // Measure > Circle > Three Points through three points of the circle of radius 50 about
    // (250, 150).
    wxMenuItem* circle = WalkMenu(bar, {"Measure", "Circle", "Three Points"});
    ASSERT_NE(circle, nullptr);
    ASSERT_TRUE(Choose(road.main, circle));
    EXPECT_TRUE(Checked(road.main, circle->GetId()));
    EXPECT_FALSE(Checked(road.main, line->GetId()));
    for (const wxPoint& p : {At(view, 300, 150), At(view, 250, 100), At(view, 200, 150)}) {
        Mouse(view, wxEVT_LEFT_DOWN, p.x, p.y);
        Mouse(view, wxEVT_LEFT_UP, p.x, p.y);
    }
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(list->GetItemCount(), 2);
    const std::string row = RowTexts(list, 1);
    EXPECT_NE(row.find("|(250.00, 150.00)|"), std::string::npos) << row; // the centre
    EXPECT_NE(row.find("|100.00|"), std::string::npos) << row;           // the diameter
}

TEST(MenuRoad, TheViewsRightClickMenuActsOnTheSelectedShape)
{
    MenuRoad road;
    ASSERT_TRUE(road.Start(false));
    CScopeView* view = road.OpenImage();
    ASSERT_NE(view, nullptr);
    CMeasureList* list = MeasurementPaneWindow->List();
    ASSERT_TRUE(Choose(road.main, WalkMenu(road.main->GetMenuBar(), {"Measure", "Rectangle"})));
    // A press, a move and a second press each.
    const wxPoint corners[][2] = {{At(view, 20, 20), At(view, 80, 70)}, {At(view, 120, 120), At(view, 200, 190)}};
    for (const auto& [from, to] : corners) {
        Mouse(view, wxEVT_LEFT_DOWN, from.x, from.y);
        Mouse(view, wxEVT_LEFT_UP, from.x, from.y);
        Mouse(view, wxEVT_MOTION, to.x, to.y);
        Mouse(view, wxEVT_LEFT_DOWN, to.x, to.y);
        Mouse(view, wxEVT_LEFT_UP, to.x, to.y);
    }
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(list->GetItemCount(), 2);
    CLayer* layer = view->Document().Layers().currentLayer;
    Shape* first = layer->GetShapeAt(0);
    view->Document().Layers().selection->Select(first, 1, 0);

    static std::vector<int> shown, enabled;
    static std::vector<int> current;
    shown.clear();
    enabled.clear();
    current.clear();
    viewtest::ScriptedModalLoops loops;
    loops.popup = [](wxWindow*, wxMenu* menu, const wxPoint&) {
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSeparator() || item->GetSubMenu()) continue;
            shown.push_back(item->GetId());
            if (item->IsEnabled()) enabled.push_back(item->GetId());
        }
        // The current tool's own command leads, checked.
        if (wxMenuItem* lead = menu->FindItemByPosition(0)) current = {lead->GetId(), lead->IsChecked() ? 1 : 0};
    };
    // A right click on the selected shape: its menu offers the order and delete.
    const wxPoint on = At(view, 20, 45);
    Mouse(view, wxEVT_RIGHT_DOWN, on.x, on.y);
    Mouse(view, wxEVT_RIGHT_UP, on.x, on.y);
    loops.popup = nullptr;
    EXPECT_EQ(current, (std::vector<int>{cmd::ToolRectangle, 1}));
    for (int id : {cmd::ShapeTop, cmd::ShapeBottom, cmd::ShapeMoveUp, cmd::ShapeMoveDown,
                   ShellCommandId(cmd::EditDelete), ShellCommandId(cmd::EditCopy), cmd::Track, cmd::ImageSelect})
        EXPECT_NE(std::find(enabled.begin(), enabled.end(), id), enabled.end()) << id;
    // Top from the menu: the selected rectangle is drawn last; Delete removes it from the list.
    SendCommand(view, cmd::ShapeTop);
    EXPECT_EQ(layer->GetShapeAt(1), first);
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES); // "Delete the selected objects?"
        SendCommand(view, ShellCommandId(cmd::EditDelete));
        wxTheApp->ProcessPendingEvents();
    }
    EXPECT_EQ(list->GetItemCount(), 1);

    // Off every shape the click leaves nothing selected: no order command, though the menu holds
    // each twice (at its top and in its Measure submenu).
    enabled.clear();
    loops.popup = [](wxWindow*, wxMenu* menu, const wxPoint&) {
        for (int id : {cmd::ShapeTop, cmd::ShapeBottom, cmd::ShapeMoveUp, cmd::ShapeMoveDown}) {
            wxMenuItem* top = nullptr;
            for (wxMenuItem* item : menu->GetMenuItems())
                if (item->GetId() == id) top = item;
            if (top && top->IsEnabled()) enabled.push_back(id);
        }
    };
    const wxPoint off = At(view, 350, 250);
    Mouse(view, wxEVT_RIGHT_DOWN, off.x, off.y);
    Mouse(view, wxEVT_RIGHT_UP, off.x, off.y);
    loops.popup = nullptr;
    EXPECT_TRUE(enabled.empty());

    // A right click that ends a polygon being drawn opens no menu.
    ASSERT_TRUE(Choose(road.main, WalkMenu(road.main->GetMenuBar(), {"Measure", "Polygon"})));
    for (const wxPoint& p : {At(view, 250, 30), At(view, 300, 30), At(view, 300, 90)}) {
        Mouse(view, wxEVT_LEFT_DOWN, p.x, p.y);
        Mouse(view, wxEVT_LEFT_UP, p.x, p.y);
    }
    shown.clear();
    loops.popup = [](wxWindow*, wxMenu*, const wxPoint&) { shown.push_back(1); };
    const wxPoint end = At(view, 260, 90);
    Mouse(view, wxEVT_RIGHT_DOWN, end.x, end.y);
    Mouse(view, wxEVT_RIGHT_UP, end.x, end.y);
    loops.popup = nullptr;
    EXPECT_TRUE(shown.empty());
}

TEST(MenuRoad, GridsCameraAndTargetMenusHoldTheirCommandsInBothModes)
{
    // The menus by the labels a user sees; -1 a submenu, 0 a separator.
    const std::vector<int> grids = {cmd::NoGrids,
                                    cmd::AutoGrids,
                                    cmd::ManualGrids,
                                    cmd::DivideGrid,
                                    cmd::AddGridPreset,
                                    -1,
                                    cmd::GridPresetManagement,
                                    0,
                                    cmd::RemoveAllGrids};
    const std::vector<int> cameraMicroscope = {cmd::CaptureImage,
                                               cmd::StartAutoCapture,
                                               cmd::StartRecord,
                                               cmd::BatchRecord,
                                               cmd::StartPause,
                                               cmd::StartBroadcast,
                                               0,
                                               cmd::DeviceProperties,
                                               cmd::DeviceFormat,
                                               cmd::CameraSettings,
                                               0,
                                               cmd::VideoOverlay,
                                               cmd::VideoWatermark,
                                               -1,
                                               0,
                                               -1,
                                               cmd::GrayCalibration,
                                               cmd::St4Test,
                                               0,
                                               cmd::OpenImageFolder,
                                               cmd::OpenRecordFolder};
    const std::vector<int> cameraAstronomy = {cmd::CaptureImage,
                                              cmd::StartAutoCapture,
                                              cmd::StartRecord,
                                              cmd::BatchRecord,
                                              cmd::StartPause,
                                              cmd::StartBroadcast,
                                              0,
                                              cmd::DeviceProperties,
                                              cmd::DeviceFormat,
                                              cmd::CameraSettings,
                                              0,
                                              cmd::VideoOverlay,
                                              cmd::VideoWatermark,
                                              -1,
                                              0,
                                              cmd::GrayCalibration,
                                              cmd::St4Test,
                                              0,
                                              cmd::OpenImageFolder,
                                              cmd::OpenRecordFolder};
    const std::vector<int> watermark = {cmd::MoveWatermarkTo, cmd::RotateWatermarkTo, cmd::MoveWatermarkToZero,
                                        cmd::RotateWatermarkToZero};
    const std::vector<int> reticle = {cmd::ReticleCrosshair, cmd::ReticleCircle, cmd::ReticleCircleHole,
                                      cmd::ReticleCenter};
    for (bool astronomy : {false, true}) {
        SCOPED_TRACE(astronomy ? "astronomy" : "microscope");
        MenuRoad road;
        ASSERT_TRUE(road.Start(astronomy));
        wxMenuBar* bar = road.main->GetMenuBar();
        // Microscope mode has a Grids menu; astronomy mode has the same popup in its View menu.
        wxMenu* gridMenu = astronomy ? WalkMenu(bar, {"View", "Grids"})->GetSubMenu()
                                     : bar->GetMenu(static_cast<std::size_t>(bar->FindMenu("Grids")));
        ASSERT_NE(gridMenu, nullptr);
        EXPECT_EQ(Commands(gridMenu), grids);
        // Without presets the presets' popup holds one grey "None".
        wxMenu* presets = WalkMenu(bar, astronomy ? std::initializer_list<const char*>{"View", "Grids", "Presets"}
                                                  : std::initializer_list<const char*>{"Grids", "Presets"})
                              ->GetSubMenu();
        ASSERT_EQ(presets->GetMenuItemCount(), 1u);
        EXPECT_EQ(presets->FindItemByPosition(0)->GetItemLabelText(), "None");

        const int cameraAt = bar->FindMenu("Camera");
        ASSERT_NE(cameraAt, wxNOT_FOUND);
        wxMenu* camera = bar->GetMenu(static_cast<std::size_t>(cameraAt));
        EXPECT_EQ(Commands(camera), astronomy ? cameraAstronomy : cameraMicroscope);
        EXPECT_EQ(Commands(WalkMenu(bar, {"Camera", "Watermark Position"})->GetSubMenu()), watermark);
        if (astronomy) {
            const int targetAt = bar->FindMenu("Target");
            ASSERT_NE(targetAt, wxNOT_FOUND);
            EXPECT_EQ(Commands(bar->GetMenu(static_cast<std::size_t>(targetAt))), reticle);
        } else {
            EXPECT_EQ(Commands(WalkMenu(bar, {"Camera", "Reticle"})->GetSubMenu()), reticle);
        }
        // With no window at all every camera command and Close are grey.
        for (int id : {cmd::CaptureImage, cmd::StartAutoCapture, cmd::StartRecord, cmd::BatchRecord,
                       cmd::StartBroadcast, ShellCommandId(cmd::FileClose)})
            EXPECT_FALSE(Enabled(road.main, id)) << id;
    }
}

// Edit > Paste as New File in both modes: offered only with a picture on the clipboard (as
// another program's PNG or as this program's bitmap) and out of full screen; chosen, the picture
// opens upright in a new image window.
TEST(MenuRoad, PasteAsNewFileOpensThePictureOnTheClipboardAndIsGreyWithoutOne)
{
    // 6 x 4, grey, with one red pixel at the top left: upside down or mirrored it moves.
    PackedDib mark = DibAllocate(6, 4, 24);
    ASSERT_NE(mark, nullptr);
    for (int y = 0; y < 4; ++y) std::memset(DibStoredRow(mark, y), 120, 6 * 3);
    BYTE* topLeft = DibStoredRow(mark, 3);
    topLeft[0] = 0, topLeft[1] = 0, topLeft[2] = 255;
    wxImage png(6, 4);
    png.SetRGB(wxRect(0, 0, 6, 4), 120, 120, 120);
    png.SetRGB(0, 0, 255, 0, 0);
    const std::vector<std::uint8_t> bmp = BmpFileBytes(mark);
    std::free(mark);
    auto put = [](wxDataObject* data) {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->Clear();
        if (data) wxTheClipboard->SetData(data);
        wxTheClipboard->Close();
    };
    const struct {
        const char* clipboard;
        std::function<wxDataObject*()> data;
        bool fullScreen;
        bool enabled;
    } cases[] = {
        {"empty", [] { return nullptr; }, false, false},
        {"text", [] { return new wxTextDataObject("not a picture"); }, false, false},
        {"a PNG", [&] { return new wxBitmapDataObject(wxBitmap(png)); }, false, true},
        {"a bitmap",
         [&] {
             auto* data = new wxCustomDataObject(wxDataFormat("image/bmp"));
             data->SetData(bmp.size(), bmp.data());
             return data;
         },
         false, true},
        {"a PNG, full screen", [&] { return new wxBitmapDataObject(wxBitmap(png)); }, true, false},
    };
    for (bool astronomy : {false, true}) {
        MenuRoad road;
        ASSERT_TRUE(road.Start(astronomy));
        wxMenuItem* paste = WalkMenu(road.main->GetMenuBar(), {"Edit", "Paste as New File"});
        ASSERT_NE(paste, nullptr);
        for (const auto& c : cases) {
            const std::string where = std::string(c.clipboard) + (astronomy ? ", astronomy" : ", microscope");
            put(c.data());
            road.main->SetFullScreenMode(c.fullScreen);
            const std::size_t before = OpenStillViews().size();
            EXPECT_EQ(Enabled(road.main, paste->GetId()), c.enabled) << where;
            const bool chosen = Choose(road.main, paste);
            road.main->SetFullScreenMode(false);
            if (!c.enabled) {
                EXPECT_FALSE(chosen) << where;
                continue;
            }
            ASSERT_EQ(OpenStillViews().size(), before + 1) << where << ": nothing opened";
            ConstPackedDib image = OpenStillViews().back()->Document().Image();
            ASSERT_NE(image, nullptr) << where;
            ASSERT_EQ(image->biWidth, 6) << where;
            ASSERT_EQ(image->biHeight, 4) << where;
            ASSERT_EQ(image->biBitCount, 24) << where;
            const BYTE* top = DibStoredRow(image, 3);
            EXPECT_EQ(std::vector<int>(top, top + 6), (std::vector<int>{0, 0, 255, 120, 120, 120})) << where;
            const BYTE* bottom = DibStoredRow(image, 0);
            EXPECT_EQ(std::vector<int>(bottom, bottom + 3), (std::vector<int>{120, 120, 120})) << where;
        }
        put(nullptr);
    }
}

// The toolbar's tool group buttons, clicked, drop their menus of tools, and the tool chosen
// there is the one the view then draws with; with nothing open no menu drops.
TEST(MenuRoad, AToolGroupButtonDropsItsMenuOfTools)
{
    MenuRoad road;
    ASSERT_TRUE(road.Start(false));
    std::vector<int> menus, items;
    int pick = 0;
    ScriptedFrameLoops loops;
    loops.popup = [&](CMainFrame* owner, wxMenu* menu, int id, const wxPoint&) {
        menus.push_back(id);
        for (wxMenuItem* item : menu->GetMenuItems()) items.push_back(item->GetId());
        if (pick) {
            wxCommandEvent choice(wxEVT_MENU, pick);
            choice.SetEventObject(owner);
            owner->ProcessWindowEvent(choice);
        }
    };
    auto click = [&](int button) {
        menus.clear();
        items.clear();
        wxCommandEvent event(wxEVT_MENU, button);
        event.SetEventObject(road.main->GetToolBar());
        road.main->ProcessWindowEvent(event);
        wxTheApp->ProcessPendingEvents();
    };
    EXPECT_FALSE(Enabled(road.main, cmd::ToolGroupAngle)) << "nothing open";
    ASSERT_NE(road.OpenImage(), nullptr);
    const struct {
        int button, menu;
        std::vector<int> tools;
    } groups[] = {{cmd::ToolGroupAngle, 475, {cmd::ToolAngle3Points, cmd::ToolAngle4Points}},
                  {cmd::ToolGroupPerpendicular, 197, {cmd::ToolVerticalFourPoints, cmd::ToolVerticalThreePoints}},
                  {cmd::ToolGroupCircle,
                   196,
                   {cmd::ToolCircleCenterRadius, cmd::ToolCircleTwoPoints, cmd::ToolCircleThreePoints}},
                  {cmd::ToolGroupTwoCircles, 383, {cmd::ToolTwoCirclesThreePoints, cmd::ToolTwoCirclesCenterRadius}}};
    for (const auto& g : groups) {
        ASSERT_TRUE(Enabled(road.main, g.button)) << g.button;
        pick = g.tools.back();
        click(g.button);
        EXPECT_EQ(menus, std::vector<int>{g.menu}) << g.button;
        EXPECT_EQ(items, g.tools) << g.button;
        EXPECT_TRUE(Checked(road.main, g.tools.back())) << g.button << ": the chosen tool is not the view's";
        EXPECT_TRUE(Checked(road.main, g.button)) << g.button;
    }
}
