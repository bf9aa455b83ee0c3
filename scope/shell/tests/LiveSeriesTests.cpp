// Stills, series, recordings and playback through the real program's layers: the capture
// layer, the built camera library with its simulated camera, the camera frame and its view.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/slider.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <linux/videodev2.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "FrameLoopsDouble.h"
#include "LiveRoadFixture.h"
#include "TestPaths.h"
#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/MainStatus.h"
#include "strovid/Dialogs.h"
#include "strovid/Globals.h"
#include "strovid/VideoModule.h"
#include "strovid/testing/DialogDouble.h"
#include "strovid/testing/ScriptedV4l2.h"
#include "ui/DlgItems.h"
#include "ui/Launcher.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/ViewExternal.h"
#include "view/ViewHosts.h"
#include "win/Clock.h"
#include "win/OpenCvFiles.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

class LiveSeries : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        folder = fs::temp_directory_path() / ("live-series-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ViewHosts.GetSaveFolder = [this](wxWindow*, std::wstring& out, const wchar_t*) {
            out = folder.wstring();
            return true;
        };
        frame = OpenCamera();
    }
    void TearDown() override
    {
        ViewHosts = ViewHostScripts{};
        AstronomyMode = false;
        ui::SetMessageBoxHandler(previousBoxes);
        LiveRoad::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Message boxes are recorded and answered OK.
    void RecordBoxes()
    {
        previousBoxes = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        });
    }
    // Waits for `n` more delivered frames.
    bool Frames(int n)
    {
        const int seen = frame->View()->LiveFramesSeen();
        return ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + n; }, 10000);
    }

    fs::path folder;
    CScopeFrame* frame = nullptr;
    std::vector<wxString> boxes;
    ui::MessageBoxHandler previousBoxes;
};

TEST_F(LiveSeries, StillRequestsSaveQuicklyAndOpenTheExternalApplication)
{
    ASSERT_NE(frame, nullptr);
    run->app->Profile().WriteProfileString(L"Settings", L"External", L"/usr/bin/viewer app");
    std::vector<ui::LaunchRequest> launched;
    auto previous = ui::SetLaunchHandler([&](const ui::LaunchRequest& r) {
        launched.push_back(r);
        return true;
    });
    // The live frame quick-saved by the view's Quick Save command: one file.
    wxCommandEvent quick(wxEVT_MENU, cmd::QuickSave);
    quick.SetEventObject(frame->View());
    frame->View()->ProcessWindowEvent(quick);
    EXPECT_EQ(FilesIn(folder).size(), 1u);
    EXPECT_TRUE(launched.empty());
    // The camera's still: the capture layer takes it and answers with the request's code.
    // Code 2 writes one quick-save file at the still size; pending and bit 4 end.
    HSTROVID s = frame->SessionHandle();
    ASSERT_GT(LiveGeometry.stillWidth, 0);
    const auto stillRequest = [&](int code) {
        main->SetCameraStateFlag(true, 4);
        EXPECT_TRUE(strovid_grabber_stillimage(s, code));
        EXPECT_TRUE(ui::test::PumpUntil([&] { return (main->CameraState() & 4u) == 0; }, 15000));
    };
    stillRequest(2);
    EXPECT_EQ(FilesIn(folder).size(), 2u);
    EXPECT_TRUE(launched.empty());
    // Code 3: saved and handed to the external application as its one argument.
    stillRequest(3);
    ASSERT_EQ(FilesIn(folder).size(), 3u);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, L"/usr/bin/viewer app");
    ASSERT_EQ(launched[0].arguments.size(), 1u);
    EXPECT_TRUE(fs::exists(launched[0].arguments[0]));
    launched.clear();
    // A still at the other still resolution with code 0 opens a window; a selection is
    // scaled from the live size to the still size.
    ASSERT_GE(strovid_set_esize(s, 1, 1), 0);
    frame->QueryLiveSizes();
    // The re-layout it posts re-reads the camera's overlays, which puts the selection back to
    // the whole picture: let it land before selecting.
    wxTheApp->ProcessPendingEvents();
    const int sw = LiveGeometry.stillWidth, sh = LiveGeometry.stillHeight;
    ASSERT_GT(sw, 0);
    ASSERT_NE(sw, LiveFrameWidth());
    frame->View()->Selection().Set(100, 50, 300, 250);
    const std::size_t windows = OpenStillViews().size();
    stillRequest(0);
    ASSERT_EQ(OpenStillViews().size(), windows + 1);
    const PackedDib still = OpenStillViews().back()->Document().Image();
    const int lw = LiveFrameWidth(), lh = LiveFrameHeight();
    EXPECT_EQ(still->biWidth, MulDiv(300, sw, lw) - MulDiv(100, sw, lw));
    EXPECT_EQ(still->biHeight, MulDiv(250, sh, lh) - MulDiv(50, sh, lh));
    OpenStillViews().back()->Frame()->Destroy();
    wxTheApp->ProcessIdle();
    // A still answer with nothing to grab (the camera sent no still): nothing is saved or
    // started, and the pending still and bit 4 end all the same.
    main->SetCameraStateFlag(true, 4);
    const std::size_t before = FilesIn(folder).size();
    ResetLiveGeometry(); // no still size: the grab has nothing to take
    frame->OnCaptureRequest(CaptureRequest{3});
    frame->QueryLiveSizes();
    EXPECT_EQ(FilesIn(folder).size(), before);
    EXPECT_TRUE(launched.empty());
    EXPECT_FALSE(frame->StillPending());
    EXPECT_EQ(main->CameraState() & 4u, 0u);
    // A network camera's still (uncompressed) with code 3: quick-saved and handed to the
    // external application as its one argument.
    const int w = 32, h = 16;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * 3 * h, 0x55);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    NetStillCallback(main, pixels.data(), static_cast<std::uint32_t>(pixels.size()),
                     reinterpret_cast<const QuennetBitmapInfoHeader*>(&header), 3);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !launched.empty(); }, 5000));
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), before + 1);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, L"/usr/bin/viewer app");
    ASSERT_EQ(launched[0].arguments.size(), 1u);
    EXPECT_TRUE(fs::exists(launched[0].arguments[0]));
    // A still that claims more rows than arrived makes no image; the request still ends.
    header.biHeight = 4 * h;
    main->SetCameraStateFlag(true, 4);
    NetStillCallback(main, pixels.data(), static_cast<std::uint32_t>(pixels.size()),
                     reinterpret_cast<const QuennetBitmapInfoHeader*>(&header), 2);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return (main->CameraState() & 4u) == 0; }, 5000));
    EXPECT_EQ(FilesIn(folder).size(), before + 1);
    ui::SetLaunchHandler(previous);
}

TEST_F(LiveSeries, RawCapturesInAstronomyModeGoToTheFitsDialogWithTheExposureOrZero)
{
    ASSERT_NE(frame, nullptr);
    ChooseCaptureFormat(STROVID_FORMAT_RAW);
    ASSERT_EQ(frame->CurrentCaptureFormat(), STROVID_FORMAT_RAW);
    AstronomyMode = true;
    run->app->Settings().Target = L"M 42 \u00e9";
    struct Written {
        std::wstring path;
        bool bayer;
        double exposure;
        int stretch;
    };
    std::vector<Written> written;
    int dialogs = 0;
    ViewHosts.FitsSaveDialog = [&](wxWindow*, const SaveDialogRequest& r, std::wstring& path, int options[2]) {
        ++dialogs;
        EXPECT_EQ(r.initialExtension, L"fit");
        path = (folder / ("shot" + std::to_string(dialogs) + ".fit")).wstring();
        options[0] = 0;
        options[1] = 7;
        return true;
    };
    auto writer = [&](bool bayer) {
        return [&written, bayer](const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int, double ratio) {
            EXPECT_NE(image->biCompression, 0u);
            EXPECT_STREQ(info->object, "M 42 \xc3\xa9");
            written.push_back({path, bayer, ratio, info->optionInts[2]});
            return 0;
        };
    };
    ViewHosts.WriteFitsBayer = writer(true);
    ViewHosts.WriteFitsImage = writer(false);
    // Auto exposure (on in the simulator) moves the exposure from frame to frame while it
    // settles; a fixed one is the value the record must hold.
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_GE(camera->put_AutoExpoEnable(0), 0);
    ASSERT_GE(camera->put_ExpoTime(20000), 0);
    struct Case {
        bool exptime;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        ViewHosts.IsMetadataEnabled = [c](const char* key) { return c.exptime || std::strcmp(key, "exptime") != 0; };
        // The capture command, handled once (the frame keeps it from the main frame).
        wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
        capture.SetEventObject(frame);
        frame->ProcessWindowEvent(capture);
    }
    ASSERT_EQ(dialogs, 2);
    ASSERT_EQ(written.size(), 2u);
    unsigned us = 0;
    ASSERT_GE(camera->get_RealExpoTime(&us), 0);
    EXPECT_TRUE(written[0].bayer);
    EXPECT_NEAR(written[0].exposure, us / 1e6, 1e-6);
    EXPECT_GT(written[0].exposure, 0);
    EXPECT_EQ(written[0].stretch, 7);
    EXPECT_EQ(written[1].exposure, 0);
}

TEST_F(LiveSeries, TimeLapseSavesUpToItsLimitStopsOnFailureAndFollowsFramesInEveryFrameMode)
{
    ASSERT_NE(frame, nullptr);
    RecordBoxes();
    AutoCaptureSettings next;
    ViewHosts.AutoDialog = [&](wxWindow*, bool raw, int, AutoCaptureSettings& out) {
        EXPECT_FALSE(raw);
        out = next;
        return true;
    };
    // Limit 3: three shots under automatic names, then the series stops by itself.
    next.folder = (folder / "lapse").wstring();
    next.interval = 2;
    next.limited = true;
    next.limit = 3;
    next.numbering = true;
    next.firstNumber = 7;
    frame->Series().StartStopAutoCapture();
    ASSERT_TRUE(frame->Series().AutoCaptureRunning());
    EXPECT_TRUE(frame->Timers().Running(3));
    EXPECT_TRUE(main->CameraState() & 8u);
    EXPECT_FALSE(frame->CanCapture());
    for (int i = 0; i < 3; ++i) frame->OnFrameTimer(3);
    EXPECT_FALSE(frame->Series().AutoCaptureRunning());
    EXPECT_FALSE(frame->Timers().Running(3));
    EXPECT_EQ(main->CameraState() & 8u, 0u);
    EXPECT_EQ(FilesIn(folder / "lapse").size(), 3u);
    EXPECT_EQ(frame->Series().State().sequenceNumber, 10);

    // A limit of 0 stops before any grab.
    next.folder = (folder / "none").wstring();
    next.limit = 0;
    frame->Series().StartStopAutoCapture();
    frame->OnFrameTimer(3);
    EXPECT_FALSE(frame->Series().AutoCaptureRunning());
    EXPECT_TRUE(FilesIn(folder / "none").empty());
    EXPECT_TRUE(boxes.empty());

    // A folder that cannot exist: the save fails, the series stops and says so.
    std::ofstream(folder / "plainfile") << "x";
    next.folder = (folder / "plainfile" / "sub").wstring();
    next.limited = false;
    frame->Series().StartStopAutoCapture();
    EXPECT_EQ(frame->Series().State().framesLeft, INT_MAX);
    frame->OnFrameTimer(3);
    EXPECT_FALSE(frame->Series().AutoCaptureRunning());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], wxString(lingrel_string("ids_videoautofail")));

    // Every-frame mode: no timer, one shot per delivered frame.
    next.folder = (folder / "every").wstring();
    next.everyFrame = true;
    next.limited = true;
    next.limit = 4;
    frame->Series().StartStopAutoCapture();
    EXPECT_FALSE(frame->Timers().Running(3));
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !frame->Series().AutoCaptureRunning(); }, 10000));
    EXPECT_EQ(FilesIn(folder / "every").size(), 4u);
}

TEST_F(LiveSeries, AMicroscopeQuickRecordCanBeReadBack)
{
    ASSERT_NE(frame, nullptr);
    run->app->Profile().WriteProfileInt(L"Record", L"QuickRecord", 1);
    // Into this test's folder: a test process beside this one may record in the same second.
    strovid::WriteSettingText(L"RecordFolder", folder.wstring());
    // The rename question is shown; its "don't show again" is ticked, and the setting
    // follows what the capture layer returned.
    run->app->Profile().WriteProfileInt(L"Record", L"ShowRenameDlg", 1);
    auto dialogs = std::make_unique<strovid::test::AnsweredDialogs>([&](wxDialog& dialog) {
        CheckDlgButton(&dialog, STROVID_IDC_DONTSHOW, BST_CHECKED);
        return static_cast<int>(wxID_OK);
    });
    // The record command through the frame's menu road: one start, not a start and a stop.
    wxCommandEvent record(wxEVT_MENU, cmd::StartRecord);
    record.SetEventObject(frame);
    frame->ProcessWindowEvent(record);
    const int asked = dialogs->runs;
    dialogs.reset();
    HSTROVID s = frame->SessionHandle();
    ASSERT_TRUE(strovid_fcapturing(s));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"Record", L"ShowRenameDlg", 1), 0u);
    EXPECT_TRUE(main->CameraState() & 1u);
    EXPECT_FALSE(frame->IsLiveCaptureReady());
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_dwframecount(s) >= 10; }, 15000));
    // The status pane shows the recording's figures.
    frame->OnFrameTimer(64);
    EXPECT_EQ(wxString(main->Status().PaneText(140)).Find(wxString(lingrel_string("ids_record"))), 0);
    const std::wstring path = strovid_filepath(s);
    frame->Series().StartStopRecording();
    ASSERT_FALSE(strovid_fcapturing(s));
    EXPECT_TRUE(ui::test::PumpUntil([&] { return (main->CameraState() & 1u) == 0; }, 5000));
    const strovid::VideoModuleTable* video = strovid::VideoModuleCalls();
    ASSERT_NE(video, nullptr);
    std::unique_ptr<cv::VideoCapture> reader(video->openReader(wxString(path).utf8_string(), cv::CAP_FFMPEG));
    ASSERT_NE(reader, nullptr) << wxString(path);
    cv::Mat picture;
    int frames = 0;
    while (reader->read(picture)) {
        EXPECT_EQ(picture.cols, LiveFrameWidth());
        ++frames;
    }
    EXPECT_GE(frames, 10);
    std::error_code ec;
    fs::remove(path, ec);
}

TEST_F(LiveSeries, BatchRecordingRecordsItsClampedTotalWithTheCappedPause)
{
    ASSERT_NE(frame, nullptr);
    AstronomyMode = true;
    win::ScopedVirtualClock clock;
    int names = 0;
    ViewHosts.NextRecordFileName = [&](std::wstring& name, unsigned& seconds, unsigned& frames, int) {
        name = (folder / ("batch" + std::to_string(++names) + ".ser")).wstring();
        seconds = 0;
        frames = 0;
        return true;
    };
    run->app->Profile().WriteProfileInt(L"BatchRecord", L"Number", 1);
    run->app->Profile().WriteProfileInt(L"BatchRecord", L"Inteval", 40000);
    HSTROVID s = frame->SessionHandle();
    frame->Series().StartStopBatchRecord();
    EXPECT_EQ(frame->Series().State().batchTotal, 2);
    EXPECT_EQ(frame->Series().State().batchInterval, 36000);
    ASSERT_TRUE(strovid_fcapturing(s));
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_dwframecount(s) >= 3; }, 15000));
    // The end of the first recording: capture state 1 starts the pause (timer 66).
    strovid_stop_capture(s);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->Timers().Running(66); }, 5000));
    EXPECT_EQ(frame->Series().State().batchDone, 1);
    clock.clock().Advance(20000);
    frame->Series().UpdateRecordingStatus();
    wchar_t expected[160];
    std::swprintf(expected, 160, L"%ls: 1/2; %ls=00:20/600:00", wxString(lingrel_string("ids_batchrecord")).wc_str(),
                  wxString(lingrel_string("ids_time")).wc_str());
    EXPECT_EQ(wxString(main->Status().PaneText(140)).Find(wxString(expected)), 0)
        << wxString(main->Status().PaneText(140));
    clock.clock().Advance(36000u * 1000u);
    frame->OnFrameTimer(66);
    EXPECT_FALSE(frame->Timers().Running(66));
    ASSERT_TRUE(strovid_fcapturing(s));
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_dwframecount(s) >= 3; }, 15000));
    strovid_stop_capture(s);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !frame->Series().State().batchRunning; }, 5000));
    EXPECT_EQ(names, 2);
    EXPECT_FALSE(frame->Timers().Running(66));
    // Each recording is a SER file with its frames.
    for (int i = 1; i <= 2; ++i) {
        std::ifstream in(folder / ("batch" + std::to_string(i) + ".ser"), std::ios::binary);
        char id[14] = {};
        in.read(id, 14);
        EXPECT_EQ(std::string(id, 14), "LUCAM-RECORDER") << i;
    }
}

TEST_F(LiveSeries, APlaybackPausesSeeksAndShowsItsPosition)
{
    ASSERT_NE(frame, nullptr);
    frame->Destroy();
    wxTheApp->ProcessIdle();
    const fs::path clip = folder / "clip.avi";
    {
        const strovid::VideoModuleTable* video = strovid::VideoModuleCalls();
        ASSERT_NE(video, nullptr);
        std::unique_ptr<cv::VideoWriter> writer(video->openWriter(
            clip.string(), cv::CAP_FFMPEG, win::VideoFourCC('M', 'J', 'P', 'G'), 10, 64, 48, {}, true));
        ASSERT_NE(writer, nullptr);
        for (int i = 0; i < 20; ++i) writer->write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 10, 40, 200 - i * 5)));
    }
    ui::Post(main, OpenVideoRequest{clip.wstring(), false});
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return CameraFrame() && CameraFrame()->SessionHandle() && CameraFrame()->View()->LiveFramesSeen() > 0; },
        10000));
    CScopeFrame* playback = CameraFrame();
    EXPECT_EQ(playback->Mode(), ViewModePlayback);
    HSTROVID s = playback->SessionHandle();
    ASSERT_TRUE(playback->Timers().Running(63));
    const LONGLONG duration = strovid_get_seek(s);
    ASSERT_GT(duration, 0);
    // Start/Pause: 1 -> 2 (asking the main frame to update its buttons) -> 1.
    ASSERT_EQ(strovid_get_state(s), STROVID_STATE_RUNNING);
    playback->Series().StartPause();
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_PAUSED);
    EXPECT_TRUE(playback->Series().StartPauseChecked());
    playback->Series().StartPause();
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_RUNNING);
    // An ended file starts again.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_get_state(s) == STROVID_STATE_ENDED; }, 15000));
    playback->Series().StartPause();
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_RUNNING);
    // A slider release seeks; timer 63 puts the slider where the playback is.
    playback->Series().OnVideoSliderScroll(wxEVT_SCROLL_THUMBTRACK, 10);
    EXPECT_EQ(playback->Series().State().sliderDragging, 1);
    playback->Series().OnVideoSliderScroll(wxEVT_SCROLL_THUMBRELEASE, 50);
    EXPECT_EQ(playback->Series().State().sliderDragging, 0);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_get_pos(s) >= duration * 2 / 5; }, 5000))
        << strovid_get_pos(s) << " of " << duration;
    playback->Series().StartPause();
    ASSERT_EQ(strovid_get_state(s), STROVID_STATE_PAUSED);
    playback->FrameSlider()->SetValue(0);
    playback->OnFrameTimer(63);
    EXPECT_EQ(playback->FrameSlider()->GetValue(), static_cast<int>(strovid_get_pos(s) * 100 / duration));
    EXPECT_GT(playback->FrameSlider()->GetValue(), 30);
    // cmd::ReadoutPane shows position and duration.
    const long long d = duration / 10000000, p = strovid_get_pos(s) / 10000000;
    wchar_t expected[64];
    std::swprintf(expected, 64, L"0:00:%02lld/0:00:%02lld", p, d);
    EXPECT_EQ(playback->Series().PlaybackStatusText(), expected);
}

// A capture device whose exposure control says -3 (log2 seconds) gives a shot of 1/8 s.
TEST_F(LiveRoad, ACaptureDevicesExposureOfMinusThreeIsAnEighthOfASecond)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {1250, 3, 20000, 1, 156}; // 100-us units
    cam.controls[V4L2_CID_EXPOSURE_AUTO] = {V4L2_EXPOSURE_MANUAL, 0, 3, 1, 3};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ViewHosts.IsMetadataEnabled = [](const char*) { return true; };
    auto* request = static_cast<DeviceRequest*>(std::calloc(1, sizeof(DeviceRequest)));
    request->path = wcsdup(L"usb#vid_046d&pid_0825#usb-0000:00:14.0-1#/dev/video0");
    request->name = wcsdup(L"Cam A");
    request->kind = SessionKindDevice;
    ui::Post(main, OpenCameraRequest{decltype(OpenCameraRequest::request)(request)});
    const std::vector<std::uint8_t> picture(16 * 8 * 3, 0x40);
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] {
            cam.Produce(picture);
            return CameraFrame() && CameraFrame()->SessionHandle() && CameraFrame()->View()->LiveFramesSeen() >= 2;
        },
        10000));
    CScopeFrame* frame = CameraFrame();
    EXPECT_EQ(frame->SessionKind(), SessionKindDevice);
    CaptureInfo info{};
    PackedDib image = frame->GrabFrame(false, STROVID_FORMAT_RGB24, &info, false);
    ASSERT_NE(image, nullptr);
    std::free(image);
    EXPECT_EQ(info.exposureNumerator, 1);
    EXPECT_EQ(info.exposureDenominator, 8);
    EXPECT_STREQ(info.model, "Cam A");
    ViewHosts = ViewHostScripts{};
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// A raw grab of each Bayer order, saved as DNG through the image-file layer and read back,
// shows the colours of the camera library's own demosaic. The camera sends one order; the
// other three are the same grab started one column, one row or both further on, and the
// order the library gives each of them is the one whose demosaic shows the grab's picture
// moved by that step.
TEST_F(LiveSeries, RawGrabsOfEveryBayerOrderReadBackFromDngWithTheLibrarysColours)
{
    ASSERT_NE(frame, nullptr);
    // The demosaic of the same built library the capture layer loaded.
    void* library = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto deBayer = reinterpret_cast<decltype(&Zarvix_deBayerV2)>(dlsym(library, "Zarvix_deBayerV2"));
    dlclose(library);
    ASSERT_NE(deBayer, nullptr);
    HSTROVID s = frame->SessionHandle();
    ASSERT_GE(strovid_put_capture(s, STROVID_FORMAT_RAW), 0);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_can_grabber(s, STROVID_FORMAT_RAW) != 0; }, 10000));
    PackedDib grab = frame->GrabFrame(false, STROVID_FORMAT_RAW, nullptr, false);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->biBitCount, 8) << "the simulated camera sends 8-bit raw frames";
    const int w = grab->biWidth, h = grab->biHeight;
    const std::uint32_t own = grab->biCompression;
    const auto* mosaic = reinterpret_cast<const std::uint8_t*>(grab + 1); // rows top-down
    auto code = [](const char* t) {
        return static_cast<std::uint32_t>(t[0]) | static_cast<std::uint32_t>(t[1]) << 8 |
               static_cast<std::uint32_t>(t[2]) << 16 | static_cast<std::uint32_t>(t[3]) << 24;
    };
    const char* const names[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    // The grab names the order its top-down rows have: the sensor's order, or the order of its
    // rows turned over where the camera reads its sensor from the bottom.
    ASSERT_NE(std::find_if(std::begin(names), std::end(names), [&](const char* n) { return own == code(n); }),
              std::end(names));
    // A window of the picture is enough and keeps the demosaics few.
    const int W = std::min(w - 2, 640), H = std::min(h - 2, 480);
    // Blue, green, red rows top-down (padded to 4 bytes) of the library's demosaic of the
    // window at (dx, dy).
    const std::size_t stride = (static_cast<std::size_t>(W) * 3 + 3) & ~std::size_t{3};
    auto window = [&](int dx, int dy, std::uint32_t fourcc) {
        PackedDib dib = static_cast<PackedDib>(std::malloc(sizeof(BITMAPINFOHEADER) + std::size_t(W) * H));
        *dib = *grab;
        dib->biWidth = W;
        dib->biHeight = H;
        dib->biCompression = fourcc;
        dib->biSizeImage = static_cast<DWORD>(W * H);
        auto* out = reinterpret_cast<std::uint8_t*>(dib + 1);
        for (int y = 0; y < H; ++y) std::memcpy(out + std::size_t(y) * W, mosaic + std::size_t(y + dy) * w + dx, W);
        return dib;
    };
    auto demosaic = [&](ConstPackedDib dib) {
        std::vector<std::uint8_t> bgr(stride * H);
        deBayer(dib->biCompression, W, H, dib + 1, bgr.data(), 8, 24);
        return bgr;
    };
    // Mean difference per sample over the inner picture; `at` reads the other picture.
    auto meanDiff = [&](const std::vector<std::uint8_t>& a, auto at) {
        double d = 0;
        for (int y = 4; y < H - 4; ++y)
            for (int x = 4; x < W - 4; ++x)
                for (int c = 0; c < 3; ++c) d += std::abs(int(a[stride * y + x * 3 + c]) - int(at(x, y, c)));
        return d / (double(W - 8) * (H - 8) * 3);
    };
    PackedDib base = window(0, 0, own);
    const std::vector<std::uint8_t> reference = demosaic(base);
    std::free(base);
    std::vector<std::uint32_t> seen;
    for (int step = 0; step < 4; ++step) {
        const int dx = step & 1, dy = step >> 1;
        // The order the library reads for this window: its picture is the reference moved.
        int fits = -1, count = 0;
        for (int k = 0; k < 4; ++k) {
            PackedDib dib = window(dx, dy, code(names[k]));
            const double d = meanDiff(
                demosaic(dib), [&](int x, int y, int c) { return reference[stride * (y + dy) + (x + dx) * 3 + c]; });
            std::free(dib);
            if (d < 6.0) {
                fits = k;
                ++count;
            }
        }
        ASSERT_EQ(count, 1) << "step " << dx << "," << dy;
        seen.push_back(code(names[fits]));
        // The DNG road with that order.
        PackedDib dib = window(dx, dy, code(names[fits]));
        const std::vector<std::uint8_t> mine = demosaic(dib);
        std::wstring path;
        ASSERT_TRUE(SaveCapturedImage(dib, CaptureInfo{}, folder.wstring(), true, 0, &path));
        std::free(dib);
        ASSERT_TRUE(PathHasExtension(path, L"dng")) << wxString(path);
        ImageInfo open{};
        PackedDib back = Graviel_Open(path.c_str(), &open);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->biWidth, W);
        ASSERT_EQ(back->biHeight, H);
        ASSERT_EQ(back->biBitCount, 24);
        const auto* rows = reinterpret_cast<const std::uint8_t*>(back) + back->biSize;
        EXPECT_LT(
            meanDiff(mine, [&](int x, int y, int c) { return rows[stride * std::size_t(H - 1 - y) + x * 3 + c]; }), 6.0)
            << names[fits];
        Graviel_Free(back);
    }
    std::free(grab);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 4);
}

// The status panes a camera frame fills on its timers: temperature (cmd::TemperaturePane) in both scales,
// frame rate and count (173), and the overlay read-out (cmd::ReadoutPane).
TEST_F(LiveSeries, StatusPanesShowTemperatureFramesAndOverlayOffsets)
{
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    std::int16_t t = 0;
    if (camera->get_Temperature(&t) >= 0) {
        struct Case {
            int centigrade;
            const char* unit;
        } cases[] = {{1, "ids_ucelsius"}, {0, "ids_ufahrenheit"}};
        for (const Case& c : cases) {
            run->app->Profile().WriteProfileInt(L"Settings", L"Centigrade", c.centigrade);
            frame->OnFrameTimer(65);
            std::int16_t now = 0;
            ASSERT_GE(camera->get_Temperature(&now), 0);
            const double value = c.centigrade ? now / 10.0 : now / 10.0 * 1.8 + 32;
            EXPECT_EQ(wxString(main->Status().PaneText(cmd::TemperaturePane)),
                      wxString::Format("%.1f%s", value, wxString(lingrel_string(c.unit))));
        }
    }
    ASSERT_TRUE(Frames(5));
    frame->OnFrameTimer(64);
    wchar_t frames[32] = {}, rate[32] = {};
    strovid_get_property(frame->SessionHandle(), frames, rate);
    ASSERT_NE(frames[0], 0);
    EXPECT_TRUE(wxString(main->Status().PaneText(173)).StartsWith(wxString(lingrel_string("ids_framerate")) + ": "))
        << wxString(main->Status().PaneText(173));
    EXPECT_EQ(frame->Series().CaptureStatusText(), main->Status().PaneText(173));
    // Nothing moved: the offsets and the angle are zero.
    EXPECT_EQ(wxString(frame->Series().PlaybackStatusText()),
              wxString::Format(wxString(lingrel_string("ids_videomarker")), 0, 0, 0, 0, 0.0));
}

TEST_F(LiveSeries, SeriesCommandsFollowTheirEnableAndTextRules)
{
    ASSERT_NE(frame, nullptr);
    struct Rule {
        bool enabled, checked;
        wxString text;
    };
    auto update = [&](int id) {
        wxUpdateUIEvent event(id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        return Rule{event.GetEnabled(), event.GetChecked(), event.GetText()};
    };
    auto text = [](const char* key) { return wxString(lingrel_string(key)); };
    // Recording's text carries its key.
    auto record = [&](const char* key) { return text(key) + "\tF9"; };
    ViewHosts.AutoDialog = [&](wxWindow*, bool, int, AutoCaptureSettings& out) {
        out.folder = (folder / "lapse").wstring();
        out.interval = 2;
        return true;
    };
    run->app->Profile().WriteProfileInt(L"Record", L"QuickRecord", 1);
    run->app->Profile().WriteProfileInt(L"Record", L"ShowRenameDlg", 0);
    struct Case {
        const char* state;
        std::function<void()> enter, leave;
        Rule lapse, record, batch;
    } cases[] = {
        {"previewing",
         [] {},
         [] {},
         {true, false, text("ids_videostarttimelapse")},
         {true, false, record("ids_videostartrecord")},
         {true, false, ""}},
        {"astronomy",
         [] { AstronomyMode = true; },
         [] { AstronomyMode = false; },
         {true, false, text("ids_startacapture")},
         {true, false, record("ids_videostartrecord")},
         {true, false, ""}},
        {"full screen",
         [&] { main->SetFullScreenMode(true); },
         [&] { main->SetFullScreenMode(false); },
         {false, false, text("ids_videostarttimelapse")},
         {true, false, record("ids_videostartrecord")},
         {true, false, ""}},
        {"time-lapse",
         [&] { frame->Series().StartStopAutoCapture(); },
         [&] { frame->Series().StartStopAutoCapture(); },
         {true, true, text("ids_videostoptimelapse")},
         {false, false, record("ids_videostartrecord")},
         {false, false, ""}},
        {"recording",
         [&] { frame->Series().StartStopRecording(); },
         [&] { frame->Series().StartStopRecording(); },
         {true, false, text("ids_videostarttimelapse")},
         {true, false, record("ids_videostoprecord")},
         {false, false, ""}},
    };
    for (const Case& c : cases) {
        c.enter();
        const Rule got[] = {update(cmd::StartAutoCapture), update(cmd::StartRecord), update(cmd::BatchRecord)};
        const Rule* want[] = {&c.lapse, &c.record, &c.batch};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].enabled, want[i]->enabled) << c.state << " " << i;
            EXPECT_EQ(got[i].checked, want[i]->checked) << c.state << " " << i;
            EXPECT_EQ(got[i].text, want[i]->text) << c.state << " " << i;
        }
        c.leave();
    }
    EXPECT_FALSE(frame->Series().AutoCaptureRunning());
    EXPECT_FALSE(strovid_fcapturing(frame->SessionHandle()));
}

std::vector<std::wstring> OpenedFolders;

TEST_F(LiveSeries, TheFolderCommandsOpenTheImageAndRecordFoldersOfWhatRuns)
{
    ASSERT_NE(frame, nullptr);
    OpenedFolders.clear();
    auto previousOpen = Steps().opening.on.OpenFolder;
    Steps().opening.on.OpenFolder = [](const std::wstring& f) { OpenedFolders.push_back(f); };
    std::vector<std::wstring> sections;
    ViewHosts.GetSaveFolder = [&](wxWindow*, std::wstring& out, const wchar_t* section) {
        sections.emplace_back(section);
        out = folder.wstring();
        return true;
    };
    ViewHosts.AppendCaptureSubfolder = [](std::wstring& f, int) { f += L"/captures"; };
    ViewHosts.PrepareRecordFolder = [&](std::wstring& out) {
        out = (folder / "records").wstring();
        return true;
    };
    ViewHosts.AutoDialog = [&](wxWindow*, bool, int, AutoCaptureSettings& out) {
        out.folder = (folder / "lapse").wstring();
        out.interval = 2;
        return true;
    };
    run->app->Profile().WriteProfileInt(L"Record", L"QuickRecord", 1);
    run->app->Profile().WriteProfileInt(L"Record", L"ShowRenameDlg", 0);
    auto command = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(main);
        main->ProcessWindowEvent(event);
    };
    const std::wstring images = (folder / "captures").wstring(), records = (folder / "records").wstring();
    // The folder button's menu as the user meets it: its number and items, and the item the
    // user then chooses, sent as the toolkit sends it.
    std::vector<int> menus, items;
    int pick = 0;
    ScriptedFrameLoops loops;
    loops.popup = [&](CMainFrame* owner, wxMenu* menu, int id, const wxPoint&) {
        menus.push_back(id);
        for (wxMenuItem* item : menu->GetMenuItems())
            if (!item->IsSeparator()) items.push_back(item->GetId());
        if (pick) {
            wxCommandEvent choice(wxEVT_MENU, pick);
            choice.SetEventObject(owner);
            owner->ProcessWindowEvent(choice);
        }
    };
    struct Case {
        const char* state;
        std::function<void()> enter, leave;
        int id;
        int pick;
        std::vector<int> menu; // the folder button's menu, when it opens
        std::vector<std::wstring> opened;
    } cases[] = {
        {"image folder", [] {}, [] {}, cmd::OpenImageFolder, 0, {}, {images}},
        {"record folder", [] {}, [] {}, cmd::OpenRecordFolder, 0, {}, {records}},
        // While nothing is written the folder button drops its menu of both folders.
        {"button, idle, image folder chosen",
         [] {},
         [] {},
         cmd::GoTo,
         cmd::OpenImageFolder,
         {cmd::OpenImageFolder, cmd::OpenRecordFolder},
         {images}},
        {"button, idle, record folder chosen",
         [] {},
         [] {},
         cmd::GoTo,
         cmd::OpenRecordFolder,
         {cmd::OpenImageFolder, cmd::OpenRecordFolder},
         {records}},
        {"button, time-lapse",
         [&] { frame->Series().StartStopAutoCapture(); },
         [&] { frame->Series().StartStopAutoCapture(); },
         cmd::GoTo,
         0,
         {},
         {images}},
        {"button, recording",
         [&] { frame->Series().StartStopRecording(); },
         [&] { frame->Series().StartStopRecording(); },
         cmd::GoTo,
         0,
         {},
         {records}},
    };
    for (const Case& c : cases) {
        OpenedFolders.clear();
        menus.clear();
        items.clear();
        pick = c.pick;
        c.enter();
        command(c.id);
        c.leave();
        EXPECT_EQ(menus, c.menu.empty() ? std::vector<int>{} : std::vector<int>{506}) << c.state;
        EXPECT_EQ(items, c.menu) << c.state;
        EXPECT_EQ(OpenedFolders, c.opened) << c.state;
        for (const std::wstring& f : OpenedFolders) EXPECT_TRUE(fs::is_directory(fs::path(f))) << c.state;
    }
    // With no camera window nothing is written either: the button drops its menu.
    frame->Destroy();
    frame = nullptr;
    wxTheApp->ProcessIdle();
    ASSERT_EQ(main->ActiveCameraFrame(), nullptr);
    menus.clear();
    items.clear();
    pick = 0;
    command(cmd::GoTo);
    EXPECT_EQ(menus, std::vector<int>{506});
    EXPECT_EQ(items, (std::vector<int>{cmd::OpenImageFolder, cmd::OpenRecordFolder}));
    EXPECT_TRUE(std::all_of(sections.begin(), sections.end(), [](const std::wstring& s) { return s == L"Autoastro"; }));
    // Without a folder there is nothing to open.
    ViewHosts.GetSaveFolder = [](wxWindow*, std::wstring&, const wchar_t*) { return false; };
    ViewHosts.PrepareRecordFolder = [](std::wstring&) { return false; };
    OpenedFolders.clear();
    for (int id : {cmd::OpenImageFolder, cmd::OpenRecordFolder}) command(id);
    EXPECT_TRUE(OpenedFolders.empty());
    Steps().opening.on.OpenFolder = previousOpen;
}

// A side bar for a camera whose stills come at another resolution than its live picture.
class StillResolutionSideBar : public RecordingSideBar {
public:
    bool NeedsStillResolution() const override { return true; }
};

TEST_F(LiveSeries, ExternalApplicationOnALiveViewHandsOverTheFrameOrAsksForTheStill)
{
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    bool handled = false;
    EXPECT_FALSE(view->CommandEnabled(cmd::ExternalApplication, &handled)); // none set
    EXPECT_TRUE(handled);
    run->app->Profile().WriteProfileString(L"Settings", L"External", L"/usr/bin/viewer app");
    ASSERT_TRUE(view->CommandEnabled(cmd::ExternalApplication, &handled));
    std::vector<ui::LaunchRequest> launched;
    auto previous = ui::SetLaunchHandler([&](const ui::LaunchRequest& r) {
        launched.push_back(r);
        return true;
    });
    auto command = [view] {
        wxCommandEvent e(wxEVT_MENU, cmd::ExternalApplication);
        e.SetEventObject(view);
        view->ProcessWindowEvent(e);
    };
    // The camera's pane: stills at the live size. The frame shown is quick-saved and handed
    // over at once, with no still asked for.
    ASSERT_FALSE(frame->TakesStillForCapture());
    command();
    ASSERT_EQ(FilesIn(folder).size(), 1u);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, L"/usr/bin/viewer app");
    const fs::path frameFile = FilesIn(folder)[0];
    EXPECT_EQ(launched[0].arguments, std::vector<std::wstring>{frameFile.wstring()});
    EXPECT_FALSE(frame->StillPending());
    EXPECT_EQ(main->CameraState() & 4u, 0u);
    launched.clear();

    // Stills at another resolution: the command asks the camera for a still with code 3 and
    // returns; the still, when it arrives, is saved and handed over.
    StillResolutionSideBar bar;
    ScopedSideBar scoped(TheCameraSideBar, &bar);
    ASSERT_TRUE(frame->TakesStillForCapture());
    ASSERT_GE(strovid_set_esize(frame->SessionHandle(), 1, 1), 0);
    frame->QueryLiveSizes();
    wxTheApp->ProcessPendingEvents();
    const int stillWidth = LiveGeometry.stillWidth;
    ASSERT_GT(stillWidth, 0);
    ASSERT_NE(stillWidth, static_cast<int>(LiveFrameWidth()));
    command();
    EXPECT_TRUE(frame->StillPending());
    EXPECT_NE(main->CameraState() & 4u, 0u);
    EXPECT_TRUE(launched.empty());
    // A second request while the still is on its way asks for nothing more.
    command();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !launched.empty() && (main->CameraState() & 4u) == 0; }, 15000));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_FALSE(frame->StillPending());
    ASSERT_EQ(FilesIn(folder).size(), 2u);
    ASSERT_EQ(launched[0].arguments.size(), 1u);
    const fs::path handed(launched[0].arguments[0]);
    EXPECT_TRUE(fs::exists(handed));
    EXPECT_NE(handed, frameFile);
    // What was handed over is the still, at the still's size, not the live frame.
    ImageInfo info{};
    PackedDib saved = Graviel_Open(handed.wstring().c_str(), &info);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->biWidth, stillWidth);
    EXPECT_EQ(saved->biHeight, LiveGeometry.stillHeight);
    std::free(saved);
    ui::SetLaunchHandler(previous);
}

} // namespace
