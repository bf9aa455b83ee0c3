// The exposure groups on the live road: a scripted video4linux camera through the real capture
// layer, as a plain capture device and as fbs and nxp devices, and the simulated camera of the
// built camera library, whose picture follows the exposure time and the gain set there.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/slider.h>

#include <linux/videodev2.h>

#include <cstdlib>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "camerapane/CameraExposureDeviceDlg.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraSettingsGroups.h"
#include "camerapane/CameraTriggerDlg.h"
#include "camerapane/ExposureTimeDlg.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {
void Slide(wxWindow* group, int id, int position)
{
    auto* slider = static_cast<wxSlider*>(group->FindWindow(id));
    slider->SetValue(position);
    wxCommandEvent move(wxEVT_SLIDER, id);
    move.SetEventObject(slider);
    slider->ProcessWindowEvent(move);
}

void Lift(wxWindow* group, int id)
{
    wxScrollEvent e(wxEVT_SCROLL_THUMBRELEASE, id);
    e.SetEventObject(group->FindWindow(id));
    group->FindWindow(id)->ProcessWindowEvent(e);
}

void Hit(wxWindow* group, int id)
{
    wxWindow* control = group->FindWindow(id);
    wxCommandEvent e(dynamic_cast<wxCheckBox*>(control) ? wxEVT_CHECKBOX : wxEVT_BUTTON, id);
    e.SetEventObject(control);
    control->ProcessWindowEvent(e);
}

wxSlider* SliderIn(wxWindow* group, int id) { return static_cast<wxSlider*>(group->FindWindow(id)); }

wxString TypedMilliseconds;
int TypeAndAccept(CExposureTimeDlgBase& dialog)
{
    SetDlgItemText(&dialog, IDC_EXPTIME_MS, TypedMilliseconds);
    return dialog.Accept() ? wxID_OK : wxID_CANCEL;
}

// The green mean of a live frame grabbed once four more frames have been shown.
double LiveGreenMean(CScopeFrame* frame)
{
    const int seen = frame->View()->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 4; }, 20000));
    PackedDib image = frame->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, false);
    EXPECT_NE(image, nullptr);
    if (!image) return -1;
    double sum = 0;
    for (int y = 0; y < image->biHeight; ++y) {
        const BYTE* row = DibStoredRow(image, y);
        for (int x = 0; x < image->biWidth; ++x) sum += row[3 * x + 1];
    }
    const double mean = sum / (static_cast<double>(image->biWidth) * image->biHeight);
    std::free(image);
    return mean;
}

// Waits until auto exposure holds one exposure time over 12 frames shown (four of the
// library's measures); that time.
unsigned SettledExposure(CScopeFrame* frame, IZarvix* camera)
{
    unsigned settled = 0;
    int same = 0, seen = frame->View()->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] {
            if (frame->View()->LiveFramesSeen() == seen) return same >= 12;
            seen = frame->View()->LiveFramesSeen();
            unsigned now = 0;
            camera->get_ExpoTime(&now);
            same = now == settled ? same + 1 : 0;
            settled = now;
            return same >= 12;
        },
        60000));
    return settled;
}

} // namespace

TEST_F(LiveRoad, CaptureDeviceExposureGroupsDriveTheDevice)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    // Exposure 100-us units: 2..1000 ms; manual at first.
    cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {1250, 20, 10000, 1, 160};
    cam.controls[V4L2_CID_EXPOSURE_AUTO] = {V4L2_EXPOSURE_MANUAL, 0, 3, 1, 3};
    cam.controls[V4L2_CID_GAIN] = {5, 0, 63, 1, 2};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    auto control = [&](std::uint32_t id) {
        std::lock_guard<std::mutex> g(cam.lock);
        return cam.controls[id].value;
    };
    CCameraPane* pane = main->CameraPane();
    HSTROVID session = CameraFrame()->SessionHandle();

    // The plain capture device: the exposure in the device's unit, the gain linear.
    auto* uvc = dynamic_cast<CCameraExposureUvcDlg*>(pane->FindWindow(1283));
    ASSERT_NE(uvc, nullptr);
    ASSERT_TRUE(uvc->ExposureAvailable());
    auto* gain = SliderIn(uvc, IDC_AGAIN);
    EXPECT_EQ(gain->GetMax(), 63);
    EXPECT_TRUE(uvc->FindWindow(IDC_EXPOTIME)->IsEnabled());
    EXPECT_FALSE(uvc->FindWindow(IDC_LOWLIGHT)->IsEnabled());
    Slide(uvc, IDC_AGAIN, 40);
    EXPECT_EQ(control(V4L2_CID_GAIN), 40);
    EXPECT_EQ(GetDlgItemText(uvc, IDC_AGAIN_VALUE), "40");
    CheckDlgButton(uvc, IDC_AUTOEXPO, BST_CHECKED);
    Hit(uvc, IDC_AUTOEXPO);
    EXPECT_NE(control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_FALSE(uvc->FindWindow(IDC_EXPOTIME)->IsEnabled());
    // The poll follows the device's switch back to manual.
    {
        std::lock_guard<std::mutex> g(cam.lock);
        cam.controls[V4L2_CID_EXPOSURE_AUTO].value = V4L2_EXPOSURE_MANUAL;
    }
    uvc->OnTimerTick();
    EXPECT_EQ(IsDlgButtonChecked(uvc, IDC_AUTOEXPO), 0u);
    EXPECT_TRUE(uvc->FindWindow(IDC_EXPOTIME)->IsEnabled());

    // As an fbs device: Defaults gives target 9, 16 ms and gain 0.
    pane->Attach(session, nullptr, SessionKindDevice, AttachFbs, nullptr);
    ASSERT_EQ(pane->DeviceType(), 5);
    auto* fbs = dynamic_cast<CCameraExposureFbsNxpDlg*>(pane->FindWindow(501));
    ASSERT_NE(fbs, nullptr);
    EXPECT_EQ(fbs->Exposure(), 125);
    EXPECT_EQ(GetDlgItemText(fbs, IDC_EXPOTIME_BUTTON), "125ms");
    Hit(fbs, IDC_EXPO_DEFAULTS);
    long value = 0;
    ASSERT_GE(strovid_get_fbs(session, 68, &value), 0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(control(V4L2_CID_EXPOSURE_ABSOLUTE), 160);
    EXPECT_EQ(control(V4L2_CID_GAIN), 0);
    EXPECT_EQ(GetDlgItemText(fbs, IDC_EXPOTIME_BUTTON), "16ms");
    // A typed time reaches the device.
    TypedMilliseconds = "40";
    SetExposureDialogRunner(&TypeAndAccept);
    fbs->OnExposureButton();
    SetExposureDialogRunner(nullptr);
    EXPECT_EQ(control(V4L2_CID_EXPOSURE_ABSOLUTE), 400);
    EXPECT_EQ(SliderIn(fbs, IDC_EXPOTIME)->GetValue(), 40);

    // As an nxp device: a 2..1000 ms range is the slider's 126..1000; a drag is applied at
    // every move and the release writes the plain property.
    pane->Attach(session, nullptr, SessionKindDevice, AttachNxp, nullptr);
    ASSERT_EQ(pane->DeviceType(), 10);
    ASSERT_EQ(pane->FindWindow(501), fbs);
    auto* expo = SliderIn(fbs, IDC_EXPOTIME);
    EXPECT_EQ(expo->GetMin(), 126);
    EXPECT_EQ(expo->GetMax(), 1000);
    Slide(fbs, IDC_EXPOTIME, 500);
    EXPECT_EQ(fbs->Exposure(), 125);
    EXPECT_EQ(control(V4L2_CID_EXPOSURE_ABSOLUTE), 1250);
    Slide(fbs, IDC_EXPOTIME, 1000);
    EXPECT_EQ(control(V4L2_CID_EXPOSURE_ABSOLUTE), 10000);
    Lift(fbs, IDC_EXPOTIME);
    ASSERT_GE(strovid_get_nxp(session, 17, &value), 0);
    EXPECT_EQ(value, 1000);
    // Level 1 switches automatic exposure through the exposure flags, level 2 by property 19.
    CheckDlgButton(fbs, IDC_AUTOEXPO, BST_CHECKED);
    Hit(fbs, IDC_AUTOEXPO);
    EXPECT_NE(control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    pane->Attach(session, nullptr, SessionKindDevice, AttachNxp | AttachNxpLevel2, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(fbs, IDC_AUTOEXPO), static_cast<UINT>(BST_CHECKED));
    CheckDlgButton(fbs, IDC_AUTOEXPO, 0);
    Hit(fbs, IDC_AUTOEXPO);
    EXPECT_EQ(control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_TRUE(fbs->FindWindow(IDC_EXPOTIME)->IsEnabled());
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}

TEST_F(LiveRoad, CaptureDeviceWithManualOnlyExposureOffersNoExposure)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {1250, 20, 10000, 1, 160};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    auto* uvc = dynamic_cast<CCameraExposureUvcDlg*>(main->CameraPane()->FindWindow(1283));
    ASSERT_NE(uvc, nullptr);
    EXPECT_FALSE(uvc->ExposureAvailable());
    EXPECT_FALSE(uvc->FindWindow(IDC_AUTOEXPO)->IsEnabled());
    EXPECT_FALSE(uvc->FindWindow(IDC_EXPOTIME)->IsEnabled());
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}

// Auto exposure off, a time typed through the exposure button and the gain slider of the
// capture group: the picture's green is the sensor's green sites (neither the pattern's cast
// nor the camera's white balance scales them), 0.625 x 255 x L at level L (the exposure over
// 20 ms times the gain; the sensor full past L 1) plus the sensor's noise (0 to 8, 4 on
// average), within a level. The time is whole lines of 9.444 us; a gain of g % is programmed
// as the code (20 lg(1.42 g / 100) - 3) x 10 rounded down, a factor of
// 10^((code / 10 + 3) / 20) / 1.42:
//   6.9 ms (731 lines, 6.904 ms), 100 % (code 0, 0.9947): L 0.3434, green 54.7 + 4
//   6.9 ms, 200 % (code 60, 1.9846): L 0.6851, green 109.2 + 4, twice as bright
//   6.9 ms, 4490 % (code 330, 44.43): L 15.3, full: 159.4 + 4
//   350 ms, 500 % (code 140, 4.97): L 87, full: 159.4 + 4
TEST_F(LiveRoad, TheSideBarsExposureAndGainSetTheLivePicturesBrightness)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    // A camera with a trigger mode has its exposure in the capture group's video mode.
    CCameraTriggerDlg* group = main->CameraPane()->Groups().TriggerGroup();
    ASSERT_NE(group, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(IsDlgButtonChecked(group, IDC_AUTOEXPO), static_cast<UINT>(BST_CHECKED));
    // At first start auto exposure (350 ms and 500 % at most) settles where the camera's window
    // sums, weighed as the library weighs them, reach the target of 120 within 4: at level L
    // the sensor's share weighs 0.625 x 255 x L x (0.299 x 1.2 + 0.587 + 0.114 x 0.8) = 165.3 L
    // and its noise (4 on average) 4 x 0.648 = 2.6, so L 0.686 to 0.734, 13.7 to 14.7 ms at
    // 100 %; the picture mid grey, its green at the settled level.
    const unsigned settled = SettledExposure(frame, camera);
    std::uint16_t autoGain = 0;
    ASSERT_GE(camera->get_ExpoAGain(&autoGain), 0);
    const double autoGreen = LiveGreenMean(frame);
    EXPECT_GE(settled, 13700u);
    EXPECT_LE(settled, 14700u);
    EXPECT_EQ(autoGain, 100);
    EXPECT_EQ(GetDlgItemText(group, IDC_AGAIN_VALUE), "100%");
    EXPECT_NEAR(autoGreen, 159.4 * settled / 20000.0 * 0.9947 + 4, 1.0);
    CheckDlgButton(group, IDC_AUTOEXPO, BST_UNCHECKED);
    Hit(group, IDC_AUTOEXPO);
    int on = 1;
    ASSERT_GE(camera->get_AutoExpoEnable(&on), 0);
    ASSERT_EQ(on, 0);
    SetExposureDialogRunner(&TypeAndAccept);
    const struct {
        const char* ms; // typed
        int gain;
        double green;
    } cases[] = {{"6.9", 100, 58.7}, {"6.9", 200, 113.2}, {"6.9", 4490, 163.4}, {"350", 500, 163.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.gain << " %");
        TypedMilliseconds = c.ms;
        Hit(group, IDC_EXPOTIME_BUTTON);
        Slide(group, IDC_AGAIN, c.gain);
        Lift(group, IDC_AGAIN);
        std::uint16_t gain = 0;
        ASSERT_GE(camera->get_ExpoAGain(&gain), 0);
        EXPECT_EQ(gain, c.gain);
        EXPECT_EQ(GetDlgItemText(group, IDC_AGAIN_VALUE), wxString::Format("%d%%", c.gain));
        // Frames queued before the change pass first.
        LiveGreenMean(frame);
        EXPECT_NEAR(LiveGreenMean(frame), c.green, 1.0);
    }
    SetExposureDialogRunner(nullptr);
}

// Auto exposure sets the exposure for the picture the camera delivers: binned by 2 with the
// samples added, four raw samples make one, so it settles at a quarter of the time the
// averaged binning takes, and the two pictures come out alike, neither white.
TEST_F(LiveRoad, AutoExposureSettlesAnAddedBinningLikeAnAveragedOne)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    int on = 0;
    ASSERT_GE(camera->get_AutoExpoEnable(&on), 0);
    ASSERT_EQ(on, 1);
    CCameraBinningDlg* bin = main->CameraPane()->Groups().BinningGroup();
    ASSERT_TRUE(bin->Initialised());
    bin->RefreshFromDevice();
    struct Result {
        unsigned exposure;
        double green;
    };
    std::vector<Result> results;
    for (const int mode : {IDC_BIN_AVERAGE, IDC_BIN_ADDITIVE}) {
        SCOPED_TRACE(mode == IDC_BIN_AVERAGE ? "average" : "additive");
        ui::test::PickRadio(bin, mode);
        ui::test::PickRadio(bin, IDC_BIN_2);
        int value = 0;
        ASSERT_GE(camera->get_Option(23, &value), 0);
        ASSERT_EQ(value, mode == IDC_BIN_AVERAGE ? 0x82 : 2);
        const int seen = frame->View()->LiveFramesSeen();
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] { return LiveFrameWidth() == 1540 && frame->View()->LiveFramesSeen() >= seen + 3; }, 20000))
            << LiveFrameWidth();
        const unsigned exposure = SettledExposure(frame, camera);
        results.push_back({exposure, LiveGreenMean(frame)});
        std::printf("%s: %u us, green %.1f\n", mode == IDC_BIN_AVERAGE ? "average" : "additive", exposure,
                    results.back().green);
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_LT(results[1].green, 200.0) << "the added picture is white";
    EXPECT_NEAR(results[1].green, results[0].green, 12.0);
    // The sum of four samples of 4 noise each weighs a little more than one: a quarter or less.
    EXPECT_LE(results[1].exposure, results[0].exposure / 4 + 500);
    EXPECT_GE(results[1].exposure, results[0].exposure / 6);
}
