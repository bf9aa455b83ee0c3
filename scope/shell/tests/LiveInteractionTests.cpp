// Mouse and keys over the live picture of the simulated camera: the camera areas dragged and
// sent back, the drag-out, the watermark and marker keys, the live zoom steps and the
// calibration preconditions.
#include <gtest/gtest.h>

#include <cstring>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraRoiDlg.h"
#include "lingrel/Lingrel.h"
#include "measure/Tool.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewInteraction.h"
#include "view/tests/InputDoubles.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {
bool CtrlDown = false, ShiftDown = false;
bool Keys(UINT vk) { return (vk == VK_CONTROL && CtrlDown) || (vk == VK_SHIFT && ShiftDown); }
int DragOuts = 0;
bool DragStill = false;

struct LiveKeys {
    viewtest::ScriptedKeyboard keyboard{&Keys};
    viewtest::ScriptedModalLoops loops;
    ~LiveKeys() { CtrlDown = ShiftDown = false; }
};

void Mouse(CScopeView* view, wxEventType type, POINT p, bool shift = false, bool ctrl = false)
{
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(p.x, p.y));
    e.m_leftDown = type != wxEVT_LEFT_UP;
    e.SetShiftDown(shift);
    e.SetControlDown(ctrl);
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
}

void Key(CScopeView* view, int code)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    view->GetEventHandler()->ProcessEvent(e);
}
} // namespace

TEST_F(LiveRoad, CameraAreasAreDraggedAndSentBackInSensorOrientation)
{
    LiveKeys keys;
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    view->Live().SetLiveZoom(1, 1, false);
    view->CameraAreas().SetOption(1, 1);
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip);
        camera->put_HFlip(flip);
        const RECT put{100, 100, 300, 200};
        ASSERT_GE(camera->put_AWBAuxRect(&put), 0);
        view->CameraAreas().ReadCameraOverlays();
        RECT r, image;
        ASSERT_TRUE(view->CameraAreas().GetOverlayScreenRect(1, r));
        view->GetImageRect(image);
        const POINT s = view->ScrollPosition();
        const POINT from{(r.left + r.right) / 2 + image.left - s.x, (r.top + r.bottom) / 2 + image.top - s.y};
        Mouse(view, wxEVT_LEFT_DOWN, from);
        Mouse(view, wxEVT_MOTION, POINT{from.x + 20, from.y + 10});
        Mouse(view, wxEVT_LEFT_UP, POINT{from.x + 20, from.y + 10});
        RECT back{};
        ASSERT_GE(camera->get_AWBAuxRect(&back), 0);
        // Moved right on the screen: right on the sensor, or left when mirrored.
        EXPECT_EQ(back.left, flip ? 80 : 120);
        EXPECT_EQ(back.right, flip ? 280 : 320);
        EXPECT_EQ(back.top, 110);
        EXPECT_EQ(back.bottom, 210);
    }
    camera->put_HFlip(0);

    // With binning divisor 2 at 1/1 the area is drawn halved; the grey rectangle is not.
    const RECT put{100, 100, 300, 200};
    camera->put_AWBAuxRect(&put);
    view->CameraAreas().ReadCameraOverlays();
    const LiveGeometryRecord saved = LiveGeometry;
    LiveGeometry.binning = 2;
    LiveGeometry.zoomNumerator = LiveGeometry.zoomDenominator = 1;
    RECT r;
    ASSERT_TRUE(view->CameraAreas().GetOverlayScreenRect(1, r));
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 150);
    EXPECT_EQ(r.bottom, 100);
    ASSERT_TRUE(view->CameraAreas().GetOverlayScreenRect(4, r));
    EXPECT_EQ(r.left, static_cast<LONG>(view->CameraAreas().GreyRect()[0]));
    EXPECT_EQ(r.right, static_cast<LONG>(view->CameraAreas().GreyRect()[2]));
    LiveGeometry = saved;
}

// A selection drawn over the live picture of a camera that takes regions is the region the
// ROI group's size readout stands for: the readout shows it once the button is released, and
// follows a handle of it while the handle is dragged.
TEST_F(LiveRoad, TheRoiReadoutShowsTheSelectionDrawnAndFollowsItsHandle)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(LiveGeometry.binning, 1);
    ASSERT_EQ(LiveGeometry.rotation, 0);
    CCameraRoiDlg* roi = main->CameraPane()->Groups().RoiGroup();
    ASSERT_TRUE(roi->Initialised());
    CScopeView* view = frame->View();
    view->Live().SetLiveZoom(1, 1, false);
    SendCommand(main, cmd::ImageSelect); // the selection tool, as its toolbar button picks it
    ASSERT_EQ(view->Tools().ToolState(), 1);
    RECT image;
    view->GetImageRect(image);
    const POINT s = view->ScrollPosition();
    // A picture pixel where the mouse reports it (zoom 1/1).
    const auto at = [&](int x, int y) { return POINT{image.left - s.x + x, image.top - s.y + y}; };
    const auto readout = [&] {
        return (GetDlgItemText(roi, IDC_ROI_WIDTH) + " x " + GetDlgItemText(roi, IDC_ROI_HEIGHT)).ToStdString();
    };
    // From picture pixel (20, 16) to (420, 316), by way of a first short move.
    Mouse(view, wxEVT_LEFT_DOWN, at(20, 16));
    Mouse(view, wxEVT_MOTION, at(100, 68));
    Mouse(view, wxEVT_MOTION, at(420, 316));
    Mouse(view, wxEVT_LEFT_UP, at(420, 316));
    EXPECT_EQ(readout(), "400 x 300") << "after the new selection is drawn";
    // Its bottom right handle 100 pixels left and 50 up, the button still down.
    Mouse(view, wxEVT_LEFT_DOWN, at(420, 316));
    Mouse(view, wxEVT_MOTION, at(320, 266));
    EXPECT_EQ(readout(), "300 x 250") << "while the handle is dragged";
    Mouse(view, wxEVT_LEFT_UP, at(320, 266));
    EXPECT_EQ(readout(), "300 x 250") << "after the handle is let go";
}

TEST_F(LiveRoad, DragOutKeysZoomStepsAndCalibrationRules)
{
    LiveKeys keys;
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    HSTROVID session = frame->SessionHandle();
    view->Live().SetLiveZoom(1, 1, false);
    // The drag-out belongs to the moving (track) state; the tool is the program's, so whatever
    // an earlier road picked is still chosen: the user picks Track first.
    SendCommand(main, cmd::Track);
    ASSERT_EQ(view->Tools().ToolState(), 0);

    // A Ctrl drag past the drag distance leaves with a grab request, Shift with a still one
    // when the capture layer allows it; a Shift click that does not move starts nothing.
    keys.loops.dragOut = [](CScopeView*, bool live, bool still) {
        EXPECT_TRUE(live);
        ++DragOuts, DragStill = still;
    };
    DragOuts = 0;
    const POINT p{100, 100};
    Mouse(view, wxEVT_LEFT_DOWN, p, true);
    Mouse(view, wxEVT_LEFT_UP, p, true);
    EXPECT_EQ(DragOuts, 0);
    Mouse(view, wxEVT_LEFT_DOWN, p, false, true);
    Mouse(view, wxEVT_MOTION, POINT{p.x + 30, p.y}, false, true);
    Mouse(view, wxEVT_LEFT_UP, POINT{p.x + 30, p.y}, false, true);
    ASSERT_NE(strovid_can_grabber(session, frame->CurrentCaptureFormat()), 0);
    EXPECT_EQ(DragOuts, 1);
    EXPECT_FALSE(DragStill);
    const int before = DragOuts;
    Mouse(view, wxEVT_LEFT_DOWN, p, true);
    Mouse(view, wxEVT_MOTION, POINT{p.x, p.y + 30}, true);
    Mouse(view, wxEVT_LEFT_UP, POINT{p.x, p.y + 30}, true);
    if (strovid_can_grabber_stillimage(session)) {
        EXPECT_EQ(DragOuts, before + 1);
        EXPECT_TRUE(DragStill);
    } else {
        EXPECT_EQ(DragOuts, before);
    }

    // Ctrl+Right moves the marker; Shift+Right moves the watermark, Ctrl+Shift+Right turns it.
    const MarkerGeometry cross{1, 0x00FF00, 0, 10, 10, 10, 10, 0, 0, 0};
    strovid_set_markergeo(session, &cross);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_markergeo_can(session) == 1; }, 5000));
    const POINT markerBefore = strovid_markergeo_move(session, 0, 0);
    CtrlDown = true;
    Key(view, WXK_RIGHT);
    CtrlDown = false;
    const POINT markerAfter = strovid_markergeo_move(session, 0, 0);
    EXPECT_EQ(markerAfter.x, markerBefore.x + 1);
    EXPECT_EQ(markerAfter.y, markerBefore.y);
    PackedDib mark = DibAllocate(16, 16, 24);
    std::memset(DibPixels(mark), 200, DibRowStride(mark) * 16);
    ASSERT_GE(strovid_set_water(session, 50, mark), 0);
    std::free(mark);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_water_can(session) != 0; }, 5000));
    const POINT waterBefore = strovid_water_move(session, 0, 0);
    const int angleBefore = strovid_water_rotate(session, 0);
    ShiftDown = true;
    Key(view, WXK_RIGHT);
    CtrlDown = true;
    Key(view, WXK_RIGHT);
    CtrlDown = ShiftDown = false;
    const POINT waterAfter = strovid_water_move(session, 0, 0);
    EXPECT_EQ(waterAfter.x, waterBefore.x + 1);
    EXPECT_EQ(strovid_water_rotate(session, 0), angleBefore + 1000);

    // Live zoom steps: nothing above 400%; from 12% out to 10% and in to 20%.
    view->Live().SetLiveZoom(1, 4, false);
    view->RunCommand(cmd::ZoomIn);
    EXPECT_EQ(view->Live().RememberedLiveZoom(), (std::pair<int, int>{1, 4}));
    view->Live().SetLiveZoom(100, 12, false);
    view->RunCommand(cmd::ZoomOut);
    EXPECT_EQ(view->Live().RememberedLiveZoom(), (std::pair<int, int>{100, 10}));
    view->Live().SetLiveZoom(100, 12, false);
    view->RunCommand(cmd::ZoomIn);
    EXPECT_EQ(view->Live().RememberedLiveZoom(), (std::pair<int, int>{100, 20}));

    // Calibration: a binned picture and a reduced video are refused with their sizes.
    int created = 0;
    ViewHosts.CreateCalibrationDialog = [&](CScopeView*) -> CalibrationWindow* {
        ++created;
        return nullptr;
    };
    const LiveGeometryRecord saved = LiveGeometry;
    LiveGeometry.videoWidth = LiveGeometry.sensorWidth;
    LiveGeometry.videoHeight = LiveGeometry.sensorHeight;
    LiveGeometry.binning = 2;
    {
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        view->RunCommand(cmd::Calibrate);
        EXPECT_EQ(box.Last().text, wxString::Format(wxString(lingrel_string("ids_calibratebin")), 2));
    }
    LiveGeometry.binning = 1;
    LiveGeometry.videoWidth = LiveGeometry.sensorWidth / 2;
    {
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        view->RunCommand(cmd::Calibrate);
        EXPECT_EQ(box.Last().text,
                  wxString::Format(wxString(lingrel_string("ids_videocalibratemax1")), LiveGeometry.videoWidth,
                                   LiveGeometry.videoHeight, LiveGeometry.sensorWidth, LiveGeometry.sensorHeight));
    }
    EXPECT_EQ(created, 0);
    LiveGeometry = saved;
}
