// The live road through the real program's layers: the capture layer, the camera library
// with its simulated camera, the main frame's device command, the camera frame and its view.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/MainHotKeys.h"
#include "shell/MainStatus.h"
#include "shell/Skins.h"
#include "shell/StatusBarEx.h"
#include "shell/VideoOverlaySheet.h"
#include "strovid/Strovid.h"
#include "ui/KeepAwake.h"
#include "ui/MessageBox.h"
#include "ui/Skin.h"
#include "ui/SkinPaint.h"
#include "ui/SkinRadio.h"
#include "ui/testing/DialogDoubles.h"
#include "ui/testing/GuiTest.h"
#include "view/CameraSideBar.h"
#include "view/ExposureProgress.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Clock.h"
#include "win/PackedDib.h"
#include "win/Profile.h"
#include "zarvix_flags.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {

// The view painted into a bitmap of its client size.
wxImage PaintView(CScopeView* view)
{
    const wxSize size = view->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    view->PaintTo(dc);
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

TEST_F(LiveRoad, TheDeviceCommandOpensOneLiveFrameThatShowsTheCamerasFrames)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Mode(), ViewModeLive);
    EXPECT_EQ(frame->SessionKind(), SessionKindCamera);
    const wxString title = frame->GetTitle();
    EXPECT_EQ(title,
              wxString::Format("%s [%s]", wxString(lingrel_string("ids_video")), wxString(frame->Session().shownName)));
    EXPECT_NE(wxString(frame->Session().shownName), wxString());
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    int w = 0, h = 0;
    ASSERT_GE(camera->get_Size(&w, &h), 0);
    EXPECT_EQ(LiveGeometry.videoWidth, w);
    EXPECT_EQ(LiveGeometry.videoHeight, h);
    EXPECT_EQ(LiveFrameWidth(), w & ~1);
    EXPECT_EQ(LiveFrameHeight(), h & ~1);
    // What the session set on the camera, read back.
    int value = -1;
    ASSERT_GE(camera->get_Option(18, &value), 0);
    EXPECT_EQ(value, LiveDemosaicMethod);
    ASSERT_GE(camera->get_Option(16, &value), 0);
    EXPECT_EQ(value, run->app->Settings().AutoExpoPolicy);
    std::int16_t t = 0;
    EXPECT_EQ(frame->Timers().Running(65), camera->get_Temperature(&t) >= 0);
    EXPECT_TRUE(frame->Timers().Running(64));
    // The side bar got the session with its model record.
    const CameraPaneState& attach = main->CameraPane()->State();
    EXPECT_EQ(attach.Session, frame->SessionHandle());
    EXPECT_EQ(attach.SessionKind, SessionKindCamera);
    EXPECT_NE(attach.Model.name, nullptr);
    EXPECT_EQ(wxString(main->Status().PaneText(140)), wxString(frame->Session().shownName));

    // Frames keep arriving over a span, not only the first.
    const int seen = frame->View()->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 20; }, 10000));

    // A second device command only activates the frame.
    main->OnDeviceCommand(CameraCommand());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(CameraFrame(), frame);
}

// The camera double-clicked in the side bar's device list, as the mouse gives it: the list runs
// the device's command on each click, both before the first one's window exists. One window
// opens, shows the camera's frames, and no box says the source could not be started.
TEST_F(LiveRoad, ADoubleClickedCameraOpensOneWindowThatShowsIt)
{
    CCameraPane* pane = main->CameraPane();
    ASSERT_NE(pane, nullptr);
    int task = -1;
    for (int t = 0; t < pane->GetTaskCount(0); ++t)
        if (pane->GetTaskCommand(0, t) == CameraCommand()) task = t;
    ASSERT_GE(task, 0) << "the camera is not in the device list";
    const wxPoint at = pane->TaskRect(0, task).GetPosition() + wxPoint(12, 2);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}) {
        wxMouseEvent click(type);
        click.SetPosition(at);
        click.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
        click.SetEventObject(pane);
        pane->GetEventHandler()->ProcessEvent(click);
    }
    const auto cameraWindows = [&] {
        int count = 0;
        wxAuiNotebook* book = main->GetNotebook();
        for (std::size_t i = 0; book && i < book->GetPageCount(); ++i)
            if (auto* frame = dynamic_cast<CScopeFrame*>(book->GetPage(i)); frame && frame->Mode() == ViewModeLive)
                ++count;
        return count;
    };
    CScopeFrame* frame = nullptr;
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] {
            frame = CameraFrame();
            return frame && frame->View()->LiveFramesSeen() >= 5 && LiveFrameWidth() > 0;
        },
        10000))
        << "boxes " << boxes.Count() << ": " << boxes.Last().text;
    // Whatever the second click set going has run by the time more frames have come.
    const int seen = frame->View()->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 5; }, 10000));
    EXPECT_EQ(boxes.Count(), 0) << boxes.Last().text;
    EXPECT_EQ(cameraWindows(), 1);
    EXPECT_EQ(CameraFrame(), frame);
    EXPECT_NE(frame->CameraObject(), nullptr);
    EXPECT_EQ(strovid_get_state(frame->SessionHandle()), STROVID_STATE_RUNNING);
}

TEST_F(LiveRoad, PaintingAtOneToOneAndOneToTwoGivesTheGrabbedPixels)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    HSTROVID session = frame->SessionHandle();
    // Paused, the latest frame stays the one both the paint and the grab take.
    strovid_set_state(session, STROVID_STATE_PAUSED);
    ui::test::PumpUntil([] { return false; }, 100);
    const int w = LiveFrameWidth(), h = LiveFrameHeight();
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> grab(40 + stride * h);
    ASSERT_TRUE(strovid_grabber(session, grab.data(), grab.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
    auto pixel = [&](int x, int y) { return grab.data() + 40 + stride * (h - 1 - y) + x * 3; };
    struct Case {
        int denominator, numerator;
    } cases[] = {{1, 1}, {2, 1}};
    for (const Case& c : cases) {
        view->Live().SetLiveZoom(c.denominator, c.numerator, true);
        view->Scroll(0, 0);
        EXPECT_EQ(LiveScaledWidth(), w * c.numerator / c.denominator);
        RECT r;
        view->GetImageRect(r);
        const wxImage img = PaintView(view);
        const int shownW = std::min<int>(img.GetWidth() - r.left, r.right - r.left);
        const int shownH = std::min<int>(img.GetHeight() - r.top, r.bottom - r.top);
        ASSERT_GT(shownW, 8);
        ASSERT_GT(shownH, 8);
        int differ = 0;
        for (int y = 0; y < shownH; ++y)
            for (int x = 0; x < shownW; ++x) {
                const std::uint8_t* p = pixel(x * c.denominator / c.numerator, y * c.denominator / c.numerator);
                if (img.GetRed(r.left + x, r.top + y) != p[2] || img.GetGreen(r.left + x, r.top + y) != p[1] ||
                    img.GetBlue(r.left + x, r.top + y) != p[0])
                    ++differ;
            }
        EXPECT_EQ(differ, 0) << "zoom " << c.numerator << "/" << c.denominator;
    }
}

TEST_F(LiveRoad, ClosingTheFrameDetachesAndALaterVideoRequestMakesANewFrame)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(main->CameraPane()->State().Session, nullptr);
    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(main->ActiveCameraFrame(), nullptr);
    EXPECT_EQ(main->CameraPane()->State().Session, nullptr);
    EXPECT_EQ(main->CameraPane()->State().SessionKind, SessionKindNone);
    EXPECT_EQ(LiveGeometry.videoWidth, 0);
    // A missing video file: a new frame, the warning with the name on the next line, and
    // the frame closes.
    std::vector<wxString> boxes;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    const wchar_t* missing = L"/nonexistent/clip.avi";
    ui::Post(main, OpenVideoRequest{missing, false});
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !boxes.empty(); }, 5000));
    ui::test::PumpUntil([&] { return main->ActiveCameraFrame() == nullptr; }, 5000);
    ui::SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], wxString(lingrel_string("ids_filenofound")) + "\n" + wxString(L"clip.avi"));
    EXPECT_EQ(main->ActiveCameraFrame(), nullptr);
}

TEST_F(LiveRoad, CaptureOpensANewImageWindowWithTheShotsRecord)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    ViewHosts.IsMetadataEnabled = [](const char*) { return true; };
    ViewHosts.FindMetadataField = [](const char* key) {
        return std::string(key) == "observer" ? std::wstring(L"Ann \u00e9") : std::wstring();
    };
    run->app->Profile().WriteProfileInt(L"Settings", L"CaptureDPI", 300);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    // Auto exposure moves the camera's exposure from frame to frame (most while it is still settling, as on a
    // loaded machine); a fixed exposure makes the value the record must hold a known one.
    ASSERT_GE(camera->put_AutoExpoEnable(0), 0);
    ASSERT_GE(camera->put_ExpoTime(20000), 0);
    unsigned fixedUs = 0;
    ASSERT_GE(camera->get_RealExpoTime(&fixedUs), 0);
    ASSERT_GT(fixedUs, 0u);
    const std::size_t before = OpenStillViews().size();
    // The capture hot key runs the same dispatcher.
    main->HotKeys().OnHotKey(main->HotKeys().HotKeyCapture());
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(OpenStillViews().size(), before + 1);
    OpenStillViews().back()->Frame()->Destroy();
    wxTheApp->ProcessIdle();
    ASSERT_EQ(OpenStillViews().size(), before);
    wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
    capture.SetEventObject(frame);
    frame->ProcessWindowEvent(capture);
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(OpenStillViews().size(), before + 1);
    CScopeView* shot = OpenStillViews().back();
    const ImageInfo& info = shot->Document().Info();
    const auto* record = reinterpret_cast<const ModelRecord*>(frame->Session().modelRecord);
    ASSERT_NE(record->name, nullptr);
    EXPECT_STREQ(info.model, record->name);
    EXPECT_NE(info.sn[0], 0);
    EXPECT_EQ(info.exposureNumerator, static_cast<std::int32_t>(fixedUs));
    EXPECT_EQ(info.exposureDenominator, 1000000);
    std::uint16_t gain = 0;
    ASSERT_GE(camera->get_ExpoAGain(&gain), 0);
    EXPECT_EQ(info.gain, gain);
    EXPECT_EQ(info.binning, 1);
    unsigned index = 0;
    float px = 0, py = 0;
    ASSERT_GE(camera->get_eSize(&index), 0);
    ASSERT_GE(camera->get_PixelSize(index, &px, &py), 0);
    EXPECT_FLOAT_EQ(info.pixelSizeX, px);
    EXPECT_FLOAT_EQ(info.pixelSizeY, py);
    EXPECT_EQ(std::strlen(info.datetimeorg), 19u);
    EXPECT_STREQ(info.datetimeorg, info.datetimedig);
    EXPECT_STREQ(info.observer, "Ann \xc3\xa9");
    // The whole frame, with the DPI setting written as pixels per metre.
    ASSERT_NE(shot->Document().Image(), nullptr);
    EXPECT_EQ(shot->Document().Image()->biWidth, LiveFrameWidth());
    EXPECT_EQ(shot->Document().Image()->biHeight, LiveFrameHeight());
    EXPECT_EQ(shot->Document().Image()->biXPelsPerMeter, 11811);

    // A selection inside the picture crops; one that touches the right or bottom edge does not.
    const int w = LiveFrameWidth(), h = LiveFrameHeight();
    struct Case {
        float l, t, r, b;
        int width, height;
    } cases[] = {{10, 20, 110, 70, 100, 50},
                 {10, 20, 111, 70, 101, 50}, // rows of 303 bytes and a pad byte
                 {10, 20, static_cast<float>(w), 70, w, h},
                 {10, 20, 110, static_cast<float>(h), w, h}};
    for (const Case& c : cases) {
        frame->View()->Selection().Set(c.l, c.t, c.r, c.b);
        PackedDib image = frame->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, true);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->biWidth, c.width) << c.r;
        EXPECT_EQ(image->biHeight, c.height) << c.b;
        // A cut's pad bytes are zero, as a whole frame's are (not what its fresh block held).
        const std::size_t used = static_cast<std::size_t>(image->biWidth) * 3, stride = DibRowStride(image);
        for (int y = 0; y < image->biHeight; ++y)
            for (std::size_t k = used; k < stride; ++k) ASSERT_EQ(DibStoredRow(image, y)[k], 0) << c.r << " " << y;
        std::free(image);
    }
    // A selection reaching past the middle: its far margins are smaller than its near edges,
    // and every row and column of the cut holds the picture (none left black).
    frame->View()->Selection().Set(10, 20, static_cast<float>(w * 3 / 4), static_cast<float>(h * 3 / 4));
    PackedDib cut = frame->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, true);
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(cut->biWidth, w * 3 / 4 - 10);
    ASSERT_EQ(cut->biHeight, h * 3 / 4 - 20);
    std::vector<bool> columnInked(static_cast<std::size_t>(cut->biWidth)),
        rowInked(static_cast<std::size_t>(cut->biHeight));
    for (int y = 0; y < cut->biHeight; ++y) {
        const BYTE* row = DibStoredRow(cut, y);
        for (int x = 0; x < cut->biWidth; ++x)
            if (row[3 * x] || row[3 * x + 1] || row[3 * x + 2]) columnInked[x] = rowInked[y] = true;
    }
    EXPECT_EQ(std::count(columnInked.begin(), columnInked.end(), false), 0);
    EXPECT_EQ(std::count(rowInked.begin(), rowInked.end(), false), 0);
    std::free(cut);
    ViewHosts = ViewHostScripts{};
}

TEST_F(LiveRoad, RotationAndBinningChangeOnlyWhatDiffersUnlessForced)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    CScopeView* view = frame->View();
    int value = -1;
    frame->SetRotation(90, false);
    ASSERT_GE(camera->get_Option(24, &value), 0);
    EXPECT_EQ(value, 90);
    EXPECT_EQ(LiveGeometry.rotation, 90);
    // The same value again leaves the overlays (here the selection) alone; forced, it does not.
    view->Selection().Set(10, 10, 60, 60);
    ASSERT_TRUE(view->Selection().Active());
    frame->SetRotation(90, false);
    EXPECT_TRUE(view->Selection().Active());
    frame->SetRotation(90, true);
    EXPECT_FALSE(view->Selection().Active());
    frame->SetRotation(0, false);
    EXPECT_EQ(LiveGeometry.rotation, 0);
    frame->SetBinning(0x82, false);
    ASSERT_GE(camera->get_Option(23, &value), 0);
    EXPECT_EQ(value, 0x82);
    EXPECT_EQ(LiveGeometry.binning, 2);
    // Frames keep coming after the changes.
    const int seen = view->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return view->LiveFramesSeen() >= seen + 20; }, 15000));
}

TEST_F(LiveRoad, ATriggerSequenceCapturesEachDeliveredFrameAndTheTriggerGroupCountsThem)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    RecordingSideBar bar;
    ScopedSideBar installed(TheCameraSideBar, &bar);
    const std::size_t before = OpenStillViews().size();
    // Each delivered frame, told here without pumping, so that live frames add none.
    struct Case {
        const char* state;
        int trigger, triggerState;
        std::size_t captures;
        std::size_t told;
    } cases[] = {{"trigger off", 0, 4, 0, 0},
                 {"trigger on, not in its sequence", 1, 3, 0, 2},
                 {"software trigger sequence", 1, 4, 2, 2},
                 {"hardware trigger sequence", 2, 4, 2, 2}};
    for (const Case& c : cases) {
        bar.trigger = c.trigger;
        bar.triggerState = c.triggerState;
        bar.triggers.clear();
        bar.counted = 0;
        frame->Series().OnFrameDelivered();
        frame->Series().OnFrameDelivered();
        EXPECT_EQ(OpenStillViews().size(), before + c.captures) << c.state;
        EXPECT_EQ(bar.triggers, std::vector<bool>(c.told, true)) << c.state;
        EXPECT_EQ(bar.counted, static_cast<int>(c.told)) << c.state;
        bar.trigger = 0; // live frames arriving while the windows close capture nothing
        CloseStillsSince(before);
    }
}

TEST_F(LiveRoad, CameraEventsReachTheSideBarAndAnUnchangedLayoutDoesNothing)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    RecordingSideBar bar;
    ScopedSideBar installed(TheCameraSideBar, &bar);
    // Event 7 reaches the trigger group only in trigger mode.
    ::SendMessage(view, WMU_CAMERA_EVENT, STROVID_EVENT_TRIGGERED, 0);
    EXPECT_TRUE(bar.triggers.empty());
    bar.trigger = 1;
    ::SendMessage(view, WMU_CAMERA_EVENT, STROVID_EVENT_TRIGGERED, 0);
    EXPECT_EQ(bar.triggers, std::vector<bool>{false});
    // 9 and 10 refresh the flat- and dark-field groups.
    ::SendMessage(view, WMU_CAMERA_EVENT, 9, 0);
    ::SendMessage(view, WMU_CAMERA_EVENT, STROVID_EVENT_DFC_DONE, 0);
    EXPECT_EQ(bar.corrections, (std::vector<int>{9, 10}));
    // A size event with the same size keeps a zoom the user chose.
    view->Live().SetLiveZoom(3, 1, true);
    ::SendMessage(view, WMU_CAMERA_EVENT, STROVID_EVENT_NEW_SIZE, 0);
    EXPECT_EQ(LiveGeometry.zoomDenominator, 3);
    EXPECT_EQ(LiveGeometry.zoomNumerator, 1);
    // A layout message with parameters but the same size does nothing at all (the pending
    // bit stays); without parameters the layout runs and clears it.
    main->SetCameraStateFlag(true, 2);
    bar.states.clear();
    ::SendMessage(view, WMU_LIVE_LAYOUT, 1, 1);
    EXPECT_TRUE(main->CameraState() & 2);
    EXPECT_TRUE(bar.states.empty());
    ::SendMessage(view, WMU_LIVE_LAYOUT, 0, 0);
    EXPECT_FALSE(main->CameraState() & 2);
    // Every camera group heard the change (the side bar passes it on by group).
    EXPECT_FALSE(bar.states.empty());
}

TEST_F(LiveRoad, ExposureProgressFollowsTheTickSource)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    strovid_set_state(frame->SessionHandle(), STROVID_STATE_PAUSED);
    ui::test::PumpUntil([] { return false; }, 100);
    ASSERT_EQ(main->Status().StatusMode(), 2);
    CStatusBarEx* status = main->Status().StatusBarEx();
    ASSERT_NE(status, nullptr);
    const wxString exposure = wxString(lingrel_string("ids_exposure")) + ": ";
    const wxString mul = lingrel_string("ids_mul");
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    const HRESULT field = camera->get_Field();
    const unsigned factor = field > 0 ? static_cast<unsigned>(field) : 1;
    ASSERT_EQ(factor, 1u) << "the simulated camera takes one field";
    win::ScopedVirtualClock clock;
    struct Case {
        unsigned microseconds; // through StartExposureProgress; 0: the frame's fields below
        unsigned tenths, factor;
        std::uint64_t afterMs;
        const char* text; // null: the pane shows nothing
        int percent;
    } cases[] = {
        {2900000, 0, 0, 0, nullptr, -1},
        {3000000, 0, 0, 0, "00.0 / 03.0", 0},
        {75000000, 0, 0, 65300, "01:05.3 / 01:15.0", 87},
        {0, 50, 2, 3000, "03.0 / (05.0 %s 2)", 30},
        {0, 50, 2, 9000, "05.0 / (05.0 %s 2)", 50},
    };
    for (const Case& c : cases) {
        const std::uint64_t start = clock.clock().NowMs();
        if (c.microseconds)
            StartExposureProgress(c.microseconds);
        else
            frame->Exposure().Set(c.tenths, c.factor, GetTickCount());
        clock.clock().Advance(c.afterMs);
        frame->Exposure().Show();
        if (!c.text) {
            EXPECT_EQ(status->PaneText(cmd::ExposurePane), wxString()) << c.microseconds;
            EXPECT_EQ(status->PaneProgress(cmd::ExposurePane), -1) << c.microseconds;
        } else {
            EXPECT_EQ(status->PaneText(cmd::ExposurePane), exposure + wxString::Format(c.text, mul)) << c.microseconds;
            EXPECT_EQ(status->PaneProgress(cmd::ExposurePane), c.percent) << c.text;
        }
        clock.clock().AdvanceTo(start + 100000);
    }
    // A short exposure after a long one removes the bar and the text.
    StartExposureProgress(1000000);
    EXPECT_EQ(status->PaneProgress(cmd::ExposurePane), -1);
    EXPECT_EQ(status->PaneText(cmd::ExposurePane), wxString());
}

TEST_F(LiveRoad, CameraRectanglesAreReadBackAndDefaultsPutInsideTheSelection)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    // A 100 x 300 selection: margin 0.2, a centred 60 x 180 rectangle, read back.
    view->Selection().Set(200, 100, 300, 400);
    view->CameraAreas().ResetAwbRect();
    RECT back{};
    ASSERT_GE(camera->get_AWBAuxRect(&back), 0);
    EXPECT_EQ(back.left, 220);
    EXPECT_EQ(back.top, 160);
    EXPECT_EQ(back.right, 280);
    EXPECT_EQ(back.bottom, 340);
    const FloatRect stored = view->CameraAreas().CameraRect(1);
    EXPECT_EQ(stored.left, 220.f);
    EXPECT_EQ(stored.bottom, 340.f);
    // Reading them all: inside the whole frame they stay as the camera has them, and the
    // selection becomes the whole displayed picture.
    view->CameraAreas().ReadCameraOverlays();
    EXPECT_EQ(view->CameraAreas().CameraRect(1).left, 220.f);
    EXPECT_EQ(view->CameraAreas().CameraRect(1).right, 280.f);
    RECT ae{};
    ASSERT_GE(camera->get_AEAuxRect(&ae), 0);
    EXPECT_EQ(view->CameraAreas().CameraRect(0).top, static_cast<float>(ae.top));
    RECT sel;
    view->Selection().Rect(sel);
    EXPECT_EQ(sel.left, 0);
    EXPECT_EQ(sel.right, LiveGeometry.videoWidth);
    EXPECT_EQ(sel.bottom, LiveGeometry.videoHeight);
    // Turned a quarter, the rectangles are shown in display orientation.
    frame->SetRotation(90, false);
    const FloatRect expect = MapSensorRectWith(LiveGeometry, FloatRect{220, 160, 280, 340}, false, false, false, 90);
    const FloatRect shown = view->CameraAreas().CameraRect(1);
    EXPECT_EQ(shown.left, expect.left);
    EXPECT_EQ(shown.top, expect.top);
    EXPECT_EQ(shown.right, expect.right);
    EXPECT_EQ(shown.bottom, expect.bottom);
    frame->SetRotation(0, false);
}

// Tool windows that record their fate.
template <class Window> class FakeToolWindow : public Window {
public:
    explicit FakeToolWindow(int* destroyed) : m_destroyed(destroyed) {}
    void Destroy() override
    {
        ++*m_destroyed;
        delete this;
    }

private:
    int* m_destroyed;
};

class FakeGreyWindow final : public FakeToolWindow<GreyCalibrationWindow> {
public:
    using FakeToolWindow::FakeToolWindow;
    void StoreRect(const RECT& r) override { stored = r; }
    HWND MessageWindow() const override { return nullptr; }
    RECT stored{};
};

class FakeSt4Window final : public FakeToolWindow<St4Window> {
public:
    FakeSt4Window(int* destroyed, bool busy) : FakeToolWindow(destroyed), m_busy(busy) {}
    bool IsBusy() const override { return m_busy; }
    void DetachFromView() override { Destroy(); }

private:
    bool m_busy;
};

class GreySideBar : public RecordingSideBar {
public:
    GreyCalibrationWindow* CreateGreyCalibrationDialog(const RECT& r, StrovidSession* s, CScopeView*) override
    {
        rect = r;
        session = s;
        return new FakeGreyWindow(&destroyed);
    }
    RECT rect{};
    StrovidSession* session = nullptr;
    int destroyed = 0;
};

TEST_F(LiveRoad, FullScreenCoversTheDisplayAndComesBackWithItsZoomAndScroll)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    view->Live().SetLiveZoom(2, 1, true);
    view->ScrollToPosition(POINT{40, 30});
    const POINT scroll = view->ScrollPosition();
    wxCommandEvent command(wxEVT_MENU, cmd::FullScreen);
    command.SetEventObject(view);
    view->ProcessWindowEvent(command);
    ASSERT_TRUE(view->FullScreen().Active());
    EXPECT_TRUE(main->FullScreenMode());
    wxWindow* top = view->GetParent();
    ASSERT_NE(top, frame);
    EXPECT_TRUE(top->IsTopLevel());
    EXPECT_EQ(top->GetRect(), wxDisplay(0u).GetGeometry());
    EXPECT_FALSE(main->IsShown());
    // Browse waits while a view is full screen.
    main->OnBrowseCommand();
    EXPECT_FALSE(main->IsShown());
    view->ProcessWindowEvent(command);
    EXPECT_FALSE(view->FullScreen().Active());
    EXPECT_FALSE(main->FullScreenMode());
    EXPECT_EQ(view->GetParent(), frame);
    EXPECT_TRUE(main->IsShown());
    EXPECT_EQ(LiveGeometry.zoomDenominator, 2);
    EXPECT_EQ(LiveGeometry.zoomNumerator, 1);
    EXPECT_EQ(view->ScrollPosition().x, scroll.x);
    EXPECT_EQ(view->ScrollPosition().y, scroll.y);
    // Closing the frame while full screen takes the view along, and the main window returns.
    view->FullScreen().Enter();
    ASSERT_TRUE(view->FullScreen().Active());
    frame->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(main->FullScreenMode());
    EXPECT_TRUE(main->IsShown());
    EXPECT_EQ(main->ActiveCameraFrame(), nullptr);
}

TEST_F(LiveRoad, GreyCalibrationAndSt4WindowsToggle)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    GreySideBar bar;
    std::optional<ScopedSideBar> installed(std::in_place, TheCameraSideBar, &bar);
    view->ToolWindows().ToggleGreyCalibration();
    ASSERT_TRUE(view->ToolWindows().HasGreyCalibrationWindow());
    const float* g = view->CameraAreas().GreyRect();
    EXPECT_EQ(bar.rect.left, static_cast<LONG>(g[0]));
    EXPECT_EQ(bar.rect.bottom, static_cast<LONG>(g[3]));
    EXPECT_EQ(bar.rect.left, LiveFrameWidth() / 3);
    EXPECT_EQ(bar.session, frame->SessionHandle());
    view->ToolWindows().ToggleGreyCalibration();
    EXPECT_FALSE(view->ToolWindows().HasGreyCalibrationWindow());
    EXPECT_EQ(bar.destroyed, 1);
    installed.reset();

    // ST4: the pulse duration from the profile, clamped; the command toggles unless busy.
    std::vector<int> durations;
    int destroyed = 0;
    bool busy = false;
    ViewHosts.St4Dialog = [&](StrovidSession*, CScopeView*, int ms) {
        durations.push_back(ms);
        return new FakeSt4Window(&destroyed, busy);
    };
    struct Case {
        long stored;
        int want;
    } cases[] = {{-1, 2000}, {50, 100}, {1500, 1500}, {99999, 60000}};
    for (const Case& c : cases) {
        if (c.stored >= 0) run->app->Profile().WriteProfileInt(L"Settings", L"St4DlgDuration", c.stored);
        view->ToolWindows().ToggleSt4Dialog();
        ASSERT_TRUE(view->ToolWindows().HasSt4Window());
        view->ToolWindows().ToggleSt4Dialog();
        EXPECT_FALSE(view->ToolWindows().HasSt4Window());
    }
    EXPECT_EQ(durations, (std::vector<int>{2000, 100, 1500, 60000}));
    EXPECT_EQ(destroyed, 4);
    busy = true;
    view->ToolWindows().ToggleSt4Dialog();
    view->ToolWindows().ToggleSt4Dialog();
    EXPECT_TRUE(view->ToolWindows().HasSt4Window()) << "a busy test stays";
    // The command is there only for a model with the guide port.
    wxUpdateUIEvent update(cmd::St4Test);
    update.SetEventObject(view);
    view->ProcessWindowEvent(update);
    const auto* record = reinterpret_cast<const ModelRecord*>(frame->Session().modelRecord);
    EXPECT_EQ(update.GetEnabled(), (record->flags & FLAG_ST4) != 0);
    ViewHosts = ViewHostScripts{};
}

TEST_F(LiveRoad, PaneViewOptionsSetTheFourSwitchesOfTheCameraView)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    for (int option = 0; option < 4; ++option) {
        ui::Send(main, PaneViewOption{10 + option, option});
        EXPECT_EQ(view->CameraAreas().Option(option), 10 + option);
    }
    ui::Send(main, PaneViewOption{99, 4});
    for (int option = 0; option < 4; ++option) EXPECT_EQ(view->CameraAreas().Option(option), 10 + option);
    // The camera-state word reaches the side bar on every change.
    RecordingSideBar bar;
    ScopedSideBar installed(TheCameraSideBar, &bar);
    main->SetCameraStateFlag(true, 8);
    main->SetCameraStateFlag(false, 8);
    EXPECT_EQ(bar.states, (std::vector<std::uint32_t>{8, 8}));
}

TEST_F(LiveRoad, KeepAwakeFollowsPreviewAndTheScreenSaverSetting)
{
    ui::test::SeenAwakeRequests requests;
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->Timers().Running(62));
    win::Profile& profile = run->app->Profile();
    profile.WriteProfileInt(L"Settings", L"ScreenSaver", 1);
    frame->KeepAwakeTick();
    frame->KeepAwakeTick(); // the same state again asks nothing
    profile.WriteProfileInt(L"Settings", L"ScreenSaver", 0);
    frame->KeepAwakeTick();
    profile.WriteProfileInt(L"Settings", L"ScreenSaver", 1);
    frame->KeepAwakeTick();
    // Stopped, the session neither previews nor records.
    strovid_set_state(frame->SessionHandle(), STROVID_STATE_IDLE);
    ASSERT_FALSE(strovid_fpreviewing(frame->SessionHandle()));
    frame->KeepAwakeTick();
    strovid_set_state(frame->SessionHandle(), STROVID_STATE_RUNNING);
    frame->KeepAwakeTick();
    // Closing the session lets go.
    frame->Destroy();
    wxTheApp->ProcessIdle();
    using D = std::pair<bool, bool>;
    EXPECT_EQ(
        requests.seen,
        (std::vector<D>{{true, true}, {true, false}, {true, true}, {false, false}, {true, true}, {false, false}}));
}

// The simulated camera unplugs itself in the middle of the stream (the simulator's test
// support reads this once, when the camera library first enumerates in this process).
class LiveRoadUnplug : public LiveRoad {
protected:
    void SetUp() override
    {
        // The setting takes effect only in a process whose camera library has not enumerated
        // yet, and the camera it unplugs stays gone for every later test of the process: so
        // the test runs only when it was picked alone (as CTest runs every test).
        if (::testing::GTEST_FLAG(filter).find("LiveRoadUnplug.") == std::string::npos) {
            alone = false;
            GTEST_SKIP() << "needs a process of its own (run it with --gtest_filter=LiveRoadUnplug.*)";
        }
        setenv("ZARVIX_SIMULATE_UNPLUG_AFTER_READS", "400", 1);
        LiveRoad::SetUp();
    }
    void TearDown() override
    {
        if (!alone) return;
        LiveRoad::TearDown();
        unsetenv("ZARVIX_SIMULATE_UNPLUG_AFTER_READS");
    }
    bool alone = true;
};

TEST_F(LiveRoadUnplug, AnUnpluggedCameraEndsTheSessionAndLeavesTheDeviceList)
{
    const int command = CameraCommand();
    ASSERT_GE(command, cmd::DeviceFirst);
    const wxString name = main->CameraPane()->GetTaskText(0, 2 * (command - cmd::DeviceFirst) + 1);
    ASSERT_FALSE(name.empty());
    // The camera leaves after a fixed number of reads, whatever the view has drawn by then.
    CScopeFrame* frame = OpenCamera(1);
    ASSERT_NE(frame, nullptr);
    HSTROVID session = frame->SessionHandle();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_get_state(session) == STROVID_STATE_ENDED; }, 30000))
        << "frames seen " << frame->View()->LiveFramesSeen();
    EXPECT_FALSE(strovid_fpreviewing(session));
    EXPECT_FALSE(main->CameraState() & 1);
    // The device watch re-enumerates and the camera leaves the list and the side bar.
    EXPECT_TRUE(ui::test::PumpUntil([&] { return CameraCommand() < 0; }, 10000));
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] {
            const auto names = ListedDevices(main);
            return std::find(names.begin(), names.end(), name) == names.end();
        },
        5000));
    // No frame arrives any more, and the frame still closes cleanly.
    const int seen = frame->View()->LiveFramesSeen();
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(frame->View()->LiveFramesSeen(), seen);
    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(main->ActiveCameraFrame(), nullptr);
}

// The overlay sheet's controls, found by id as the dialog translation finds them.
template <class T> T* Control(wxWindow* page, int id) { return dynamic_cast<T*>(page->FindWindow(id)); }

void Choose(wxWindow* page, int id, int index)
{
    auto* choice = Control<wxChoice>(page, id);
    ASSERT_NE(choice, nullptr) << id;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->ProcessWindowEvent(event);
}

// Two simulated cameras: the library lists what it reads at its first enumeration, so the
// test needs a process of its own (as CTest runs every test).
class TwoCameraRoad : public LiveRoad {
protected:
    void SetUp() override
    {
        if (::testing::GTEST_FLAG(filter).find("TwoCameraRoad.") == std::string::npos) {
            alone = false;
            GTEST_SKIP() << "needs a process of its own (run it with --gtest_filter=TwoCameraRoad.*)";
        }
        LiveRoad::SetUp();
    }
    void TearDown() override
    {
        if (alone) LiveRoad::TearDown();
    }
    const char* SimulatedCameras() const override { return "1146,1146"; }
    bool Astronomy() const override { return true; }
    bool alone = true;
};

TEST_F(TwoCameraRoad, ChoosingTheOtherCameraSwitchesTheOpenFrameToIt)
{
    std::vector<int> cameras;
    const CaptureDeviceEntry* list = run->app->DeviceList();
    for (int i = 0; list && list[i].deviceId; ++i)
        if (list[i].kind == SessionKindCamera) cameras.push_back(i);
    ASSERT_EQ(cameras.size(), 2u);
    ASSERT_NE(std::wstring(list[cameras[0]].deviceId), std::wstring(list[cameras[1]].deviceId));
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(std::wstring(frame->Session().path), std::wstring(list[cameras[0]].deviceId));
    // Its own device again only brings the frame forward.
    main->OnDeviceCommand(cmd::DeviceFirst + cameras[0]);
    const int before = frame->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= before + 3; }, 10000));
    EXPECT_EQ(std::wstring(frame->Session().path), std::wstring(list[cameras[0]].deviceId));
    // The other device, double-clicked (the task pane runs its command on each click): the
    // same frame, now streaming from the second camera.
    const std::wstring second = list[cameras[1]].deviceId;
    main->OnDeviceCommand(cmd::DeviceFirst + cameras[1]);
    main->OnDeviceCommand(cmd::DeviceFirst + cameras[1]);
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return frame->Session().path && second == frame->Session().path && frame->CameraObject(); }, 10000));
    EXPECT_EQ(CameraFrame(), frame) << "one camera frame at a time";
    const int seen = frame->View()->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 5; }, 10000))
        << "the second camera's live video shows";
    EXPECT_EQ(strovid_get_state(frame->SessionHandle()), STROVID_STATE_RUNNING);
}

class AstronomyLiveRoad : public LiveRoad {
protected:
    bool Astronomy() const override { return true; }
    // The program's skin step, as its start-up runs it.
    void BeforeStart() override { UseProgramSteps(&SkinCalls::ApplySkin); }
    void TearDown() override
    {
        LiveRoad::TearDown();
        ApplySkinStyle(0);
    }
};

// Contrast of two colours as the accessibility guidelines measure it (1 to 21).
double Contrast(const wxColour& a, const wxColour& b)
{
    const auto luminance = [](const wxColour& c) {
        const auto channel = [](unsigned char v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Astronomy mode's black skin: a disabled radio button's label is drawn once, the camera under
// the pointer in the device list stays readable on the dark face, and the camera window's
// rulers start where its live picture does.
TEST_F(AstronomyLiveRoad, TheBlackSkinDrawsLabelsOnceKeepsTheCameraReadableAndRulersOnThePicture)
{
    ASSERT_TRUE(ui::SkinIsBlack());
    CCameraPane* pane = main->CameraPane();
    // Without a camera the side bar's mode radios are off.
    CVisualManagerRadioButton* radio = nullptr;
    const std::function<void(wxWindow*)> find = [&](wxWindow* w) {
        for (wxWindow* child : w->GetChildren()) {
            auto* r = dynamic_cast<CVisualManagerRadioButton*>(child);
            if (!radio && r && !r->IsEnabled() && !r->GetLabel().empty()) radio = r;
            find(child);
        }
    };
    find(pane);
    ASSERT_NE(radio, nullptr);
    const wxSize size = radio->GetClientSize();
    ASSERT_GT(size.x, 0);
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        ui::DrawSkinButton(radio, dc, ui::SkinGlyph::Radio, false, false);
    }
    const wxImage shot = bitmap.ConvertToImage();
    const wxColour raised = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour face = GetSkinBackColor();
    int raisedPixels = 0, inked = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) {
            const wxColour c(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
            if (c == raised) ++raisedPixels;
            if (c != face) ++inked;
        }
    EXPECT_EQ(raisedPixels, 0) << "a second, raised copy of \"" << radio->GetLabel() << "\"";
    EXPECT_GT(inked, 20) << "the label and glyph are drawn";

    int device = -1;
    for (int t = 0; t < pane->GetTaskCount(0) && device < 0; ++t)
        if (pane->GetTaskCommand(0, t) >= cmd::DeviceFirst) device = t;
    ASSERT_GE(device, 0);
    EXPECT_GE(Contrast(pane->GetTaskTextColor(0, device, true), face), 4.5);
    EXPECT_GE(Contrast(pane->GetTaskTextColor(0, device, false), face), 4.5);

    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return LiveScaledWidth() > 0; }, 5000));
    // The picture's top left on the screen, as the view places it.
    const auto picture = [&] {
        RECT r;
        view->GetImageRect(r);
        const POINT scroll = view->ScrollPosition();
        return POINT{r.left - scroll.x, r.top - scroll.y};
    };
    const auto onPicture = [&](CScopeRuler* ruler) {
        return ruler->Origin().x == picture().x && ruler->Origin().y == picture().y;
    };
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] { return onPicture(frame->HorizontalRuler()) && onPicture(frame->VerticalRuler()); }, 5000))
        << "rulers at " << frame->HorizontalRuler()->Origin().x << ", " << frame->HorizontalRuler()->Origin().y
        << "; picture at " << picture().x << ", " << picture().y;
}

TEST_F(LiveRoad, TheOverlaySheetKeepsUnusedFieldsAndReachesTheRunningSession)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    const MarkerGeometry before = marker_get_markergeo();
    const MarkerTextSettings textsBefore = marker_get_markertxt();
    struct Case {
        const char* name;
        int type;
        const wchar_t* size1;
        const wchar_t* rotation;
        bool rotationShown, size2Shown, offsetsEnabled;
        MarkerGeometry want;
    } cases[] = {
        // A circle hides rotation and the second size, which keeps its value; rotation is kept in thousandths.
        {"circle", 3, L"15", L"45", false, false, true, {3, 0x00FF00, 1, 15, 20, 30, 40, 7, -7, 45000}},
        // No marker: colour and offsets are off, and the sizes and offsets go back unchanged.
        {"none", 0, nullptr, L"30", false, false, false, {0, 0x00FF00, 1, 10, 20, 30, 40, 5, -5, 30000}},
        {"cross", 1, L"60", L"90", true, true, true, {1, 0x00FF00, 1, 60, 20, 30, 40, 7, -7, 90000}},
    };
    for (const Case& c : cases) {
        const MarkerGeometry start{4, 0x00FF00, 1, 10, 20, 30, 40, 5, -5, 30000};
        marker_set_markergeo(&start);
        CVideoOverlaySheet sheet(main);
        CMarkerGeoPage* page = sheet.GeometryPage();
        EXPECT_EQ(Control<wxTextCtrl>(page, IdGeoRotation)->GetValue(), "30") << c.name;
        Choose(page, IdGeoType, c.type);
        EXPECT_TRUE(page->IsModified()) << c.name;
        EXPECT_EQ(Control<wxTextCtrl>(page, IdGeoSize1 + 1)->IsShown(), c.size2Shown) << c.name;
        if (!c.size2Shown) {
            EXPECT_TRUE(Control<wxTextCtrl>(page, IdGeoSize1 + 1)->IsEmpty()) << c.name;
        }
        EXPECT_EQ(Control<wxTextCtrl>(page, IdGeoRotation)->IsShown(), c.rotationShown) << c.name;
        EXPECT_EQ(Control<wxTextCtrl>(page, IdGeoX)->IsEnabled(), c.offsetsEnabled) << c.name;
        EXPECT_EQ(page->FindWindow(IdGeoColor)->IsEnabled(), c.offsetsEnabled) << c.name;
        if (c.size1) Control<wxTextCtrl>(page, IdGeoSize1)->ChangeValue(c.size1);
        Control<wxTextCtrl>(page, IdGeoX)->ChangeValue("7");
        Control<wxTextCtrl>(page, IdGeoY)->ChangeValue("-7");
        Control<wxTextCtrl>(page, IdGeoRotation)->ChangeValue(c.rotation);
        ASSERT_TRUE(sheet.ApplyAll());
        const MarkerGeometry got = marker_get_markergeo();
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0)
            << c.name << ": type " << got.type << " sizes " << got.size1 << "," << got.size2 << "," << got.size3 << ","
            << got.size4 << " at " << got.x << "," << got.y << " rotation " << got.rotation;
        if (c.type == 3) {
            // Shown again as 45.
            CVideoOverlaySheet again(main);
            EXPECT_EQ(Control<wxTextCtrl>(again.GeometryPage(), IdGeoRotation)->GetValue(), "45");
        }
    }
    // Apply reaches the running session through the main frame and the camera frame.
    HSTROVID session = frame->SessionHandle();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_markergeo_can(session) == 1; }, 5000));
    const MarkerGeometry none{};
    marker_set_markergeo(&none);
    ui::Post(main, MarkerChanged{1});
    EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_markergeo_can(session) == 0; }, 5000));

    // The text page: the astronomy page has no scale group and stores show scale 0; the microscope
    // page keeps the box; no position selection stores 1.
    for (bool astronomy : {false, true}) {
        MarkerTextSettings start = textsBefore;
        start.showScale = 1;
        start.position = 3;
        marker_set_markertxt(&start);
        AstronomyMode = astronomy;
        {
            CVideoOverlaySheet sheet(main);
            CMarkerTxtPage* page = sheet.TextPage();
            EXPECT_EQ(page->FindWindow(IdTxtShowScale) == nullptr, astronomy);
            EXPECT_EQ(Control<wxChoice>(page, IdTxtPosition)->GetSelection(), 2);
            Control<wxChoice>(page, IdTxtPosition)->SetSelection(wxNOT_FOUND);
            ASSERT_TRUE(sheet.ApplyAll());
        }
        AstronomyMode = false;
        const MarkerTextSettings got = marker_get_markertxt();
        EXPECT_EQ(got.showScale, astronomy ? 0 : 1) << astronomy;
        EXPECT_EQ(got.position, 1) << astronomy;
    }
    marker_set_markergeo(&before);
    marker_set_markertxt(&textsBefore);
}

} // namespace
