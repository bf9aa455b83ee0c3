// The exposure groups of capture devices on the live road: a scripted video4linux camera
// through the real capture layer, as a plain capture device and as fbs and nxp devices.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/slider.h>

#include <linux/videodev2.h>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "camera/CameraExposureDeviceDlg.h"
#include "camera/CameraPane.h"
#include "camera/ExposureTimeDlg.h"
#include "ui/DlgItems.h"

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

std::uint32_t TypedMilliseconds = 0;
int TypeAndAccept(CExposureTimeDlgBase& dialog)
{
    SetDlgItemText(&dialog, IDC_EXPTIME_MS, wxString::Format("%u", TypedMilliseconds));
    return dialog.Accept() ? wxID_OK : wxID_CANCEL;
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
    TypedMilliseconds = 40;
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
