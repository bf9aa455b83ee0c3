// The light-source and colour-adjustment groups of capture devices on the live road: a
// scripted video4linux camera through the real capture layer, as a plain, nxp and fbs device.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include <linux/videodev2.h>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "camerapane/CameraDeviceValueGroups.h"
#include "camerapane/CameraMiscGroups.h"
#include "camerapane/CameraPane.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "ui/testing/GuiTest.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {
void Pick(wxWindow* group, int id) { ui::test::PickRadio(group, id); }

// Setting a wxSlider's value sends no event, so one is sent by hand. The event holds no position
// of its own; the slider has to be moved first for a handler to find it there.
void Shift(wxWindow* group, int id, int position)
{
    auto* slider = static_cast<wxSlider*>(group->FindWindow(id));
    slider->SetValue(position);
    wxCommandEvent e(wxEVT_SLIDER, id);
    e.SetEventObject(slider);
    slider->ProcessWindowEvent(e);
}

// The cast is unchecked: the id must belong to a radio button of this class inside the group.
bool On(wxWindow* group, int id) { return static_cast<CVisualManagerRadioButton*>(group->FindWindow(id))->GetValue(); }
} // namespace

// One open session is attached to the pane three ways in turn, as a plain, an nxp and an fbs
// device. Values are checked at the scripted camera or the session as well as in the windows, so a
// group that only changes its own display fails.
TEST_F(LiveRoad, CaptureDeviceLightSourceAndColourGroupsDriveTheDevice)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    // The numbers are value, minimum, maximum, step and default: contrast below stands at 20, runs
    // from 0 to 95 and goes back to 32. Gamma is left out on purpose, for the check of a missing
    // control.
    cam.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {1, 0, 3, 1, 1};
    cam.controls[V4L2_CID_BRIGHTNESS] = {10, -64, 64, 1, 0};
    cam.controls[V4L2_CID_CONTRAST] = {20, 0, 95, 1, 32};
    cam.controls[V4L2_CID_HUE] = {0, -40, 40, 1, 0};
    cam.controls[V4L2_CID_SATURATION] = {60, 0, 100, 1, 64};
    // Works on cam itself, whose later changes the groups must see, so cam is declared first and
    // outlives it.
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    auto control = [&](std::uint32_t id) {
        std::lock_guard<std::mutex> g(cam.lock);
        return cam.controls[id].value;
    };
    CCameraPane* pane = main->CameraPane();
    HSTROVID session = CameraFrame()->SessionHandle();

    // Light source: the device's 1/2/0 are 50 Hz, 60 Hz and DC both ways.
    auto* ls = dynamic_cast<CCameraLsUvcDlg*>(pane->FindWindow(1281));
    ASSERT_NE(ls, nullptr);
    EXPECT_TRUE(On(ls, IDC_LS_50HZ));
    EXPECT_TRUE(ls->FindWindow(IDC_LS_DC)->IsEnabled());
    const struct {
        int button;
        long value;
    } choices[] = {{IDC_LS_60HZ, 2}, {IDC_LS_DC, 0}, {IDC_LS_50HZ, 1}};
    // The group starts at 50 Hz, so each pick in this order is a real change, and the last one
    // returns to 50 Hz for the next step.
    for (const auto& c : choices) {
        Pick(ls, c.button);
        EXPECT_EQ(control(V4L2_CID_POWER_LINE_FREQUENCY), c.value) << c.button;
    }
    {
        // Changes the device behind the group's back. The block ends the lock before the group is
        // told to look again.
        std::lock_guard<std::mutex> g(cam.lock);
        cam.controls[V4L2_CID_POWER_LINE_FREQUENCY].value = 2;
    }
    ls->OnCameraStateChanged(false, 0x20);
    EXPECT_TRUE(On(ls, IDC_LS_60HZ));

    // Colour adjustment: the device's ranges and values; a slider writes; Defaults writes the
    // device's defaults.
    auto* hsb = dynamic_cast<CCameraHSBUvcDlg*>(pane->FindWindow(1286));
    ASSERT_NE(hsb, nullptr);
    auto* contrast = static_cast<wxSlider*>(hsb->FindWindow(IDC_CONTRAST));
    EXPECT_EQ(contrast->GetMax(), 95);
    EXPECT_EQ(contrast->GetValue(), 20);
    EXPECT_EQ(GetDlgItemText(hsb, IDC_BRIGHTNESS_TEXT), "10");
    EXPECT_FALSE(hsb->Supported(4)) << "the device has no gamma";
    EXPECT_FALSE(hsb->FindWindow(IDC_GAMMA)->IsEnabled());
    // With no control to read, this text cannot come from the device; the disabled slider still
    // shows a value.
    EXPECT_EQ(GetDlgItemText(hsb, IDC_GAMMA_TEXT), "100");
    // 77 differs from both the starting 60 and the default 64, so the write here and the reset
    // below each show.
    Shift(hsb, IDC_SATURATION, 77);
    EXPECT_EQ(control(V4L2_CID_SATURATION), 77);
    hsb->OnDefaults();
    EXPECT_EQ(control(V4L2_CID_SATURATION), 64);
    // Contrast was never moved by its slider, yet Defaults takes it from 20 to 32.
    EXPECT_EQ(control(V4L2_CID_CONTRAST), 32);
    EXPECT_EQ(contrast->GetValue(), 32);

    // As an nxp device hue and brightness are never offered.
    pane->Attach(session, nullptr, SessionKindDevice, AttachNxp, nullptr);
    // Attaching again keeps the same window, so the pointer found earlier stays usable.
    ASSERT_EQ(pane->FindWindow(1286), hsb);
    // Disabled although the scripted camera has both controls: the kind of attachment decides
    // here, not the device.
    EXPECT_FALSE(hsb->FindWindow(IDC_HUE)->IsEnabled());
    EXPECT_FALSE(hsb->FindWindow(IDC_BRIGHTNESS)->IsEnabled());
    EXPECT_TRUE(hsb->FindWindow(IDC_SATURATION)->IsEnabled());

    // As an fbs device: its three values by property number, Defaults 8, 8, 32; an unreadable
    // light source is DC.
    pane->Attach(session, nullptr, SessionKindDevice, AttachFbs, nullptr);
    ASSERT_EQ(pane->DeviceType(), 5);
    auto* fbs = dynamic_cast<CCameraHSBFbsDlg*>(pane->FindWindow(502));
    ASSERT_NE(fbs, nullptr);
    // Enabled although the camera has no gamma control, as this group goes by property numbers
    // instead.
    EXPECT_TRUE(fbs->FindWindow(IDC_GAMMA)->IsEnabled());
    EXPECT_EQ(static_cast<wxSlider*>(fbs->FindWindow(IDC_GAMMA))->GetMax(), 63);
    fbs->OnDefaults();
    long value = 0;
    ASSERT_GE(strovid_get_fbs(session, 66, &value), 0);
    EXPECT_EQ(value, 8);
    ASSERT_GE(strovid_get_fbs(session, 72, &value), 0);
    EXPECT_EQ(value, 32);
    // Moves the property that Defaults has just set to 32, so 72 is the number behind the gamma
    // slider.
    Shift(fbs, IDC_GAMMA, 40);
    ASSERT_GE(strovid_get_fbs(session, 72, &value), 0);
    EXPECT_EQ(value, 40);
    {
        std::lock_guard<std::mutex> g(cam.lock);
        // Without the control the light source can no longer be read. The group last showed 60 Hz,
        // so DC below has to come from the refresh.
        cam.controls.erase(V4L2_CID_POWER_LINE_FREQUENCY);
    }
    ls->RefreshFromDevice();
    EXPECT_TRUE(On(ls, IDC_LS_DC));
    EXPECT_TRUE(ls->FindWindow(IDC_LS_50HZ)->IsEnabled());
    // Destroy may only schedule the window, and the idle pass deletes it. Both happen here, while
    // the scripted camera still exists.
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}

// Runs the simulated native camera first and closes its frame, then opens a scripted capture
// device and attaches it a second time as fbs.
TEST_F(LiveRoad, MiscGroupsDriveTheCameraAndTheDevice)
{
    // The native camera: negative.
    {
        CScopeFrame* frame = OpenCamera();
        ASSERT_NE(frame, nullptr);
        auto* camera = static_cast<IZarvix*>(frame->CameraObject());
        auto* misc = dynamic_cast<CCameraMiscMicroDlg*>(main->CameraPane()->FindWindow(1578));
        ASSERT_NE(misc, nullptr);
        misc->RefreshFromDevice();
        // The simulated camera has no tone-mapping option: the list keeps its first entry.
        auto* list = static_cast<wxControlWithItems*>(misc->FindWindow(IDC_MISC_TONEMAPPING));
        EXPECT_EQ(list->GetSelection(), 0);
        // Neither 0 nor 1, so a getter that writes nothing cannot pass.
        int value = -1;
        // Ticking the box from code sends no event, so the click is completed by hand below.
        CheckDlgButton(misc, IDC_MISC_NEGATIVE, BST_CHECKED);
        wxCommandEvent check(wxEVT_CHECKBOX, IDC_MISC_NEGATIVE);
        misc->FindWindow(IDC_MISC_NEGATIVE)->ProcessWindowEvent(check);
        ASSERT_GE(camera->get_Negative(&value), 0);
        EXPECT_EQ(value, 1);
        misc->OnDefaults();
        ASSERT_GE(camera->get_Negative(&value), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(list->GetSelection(), 0);
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    // A capture device: sharpness through its controls, negative through the capture layer;
    // as an fbs device the fbs properties.
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    // Starting value 2, the slider's 5 and the default 3 all differ, so each step below leaves its
    // own trace.
    cam.controls[V4L2_CID_SHARPNESS] = {2, 0, 6, 1, 3};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    CCameraPane* pane = main->CameraPane();
    HSTROVID session = CameraFrame()->SessionHandle();
    auto* misc = dynamic_cast<CCameraMiscUvcNetDlg*>(pane->FindWindow(1289));
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ(GetDlgItemText(misc, IDC_MISC_SHARPNESS_TEXT), "2");
    // Offered only once the session is attached as fbs, further down.
    EXPECT_FALSE(misc->FindWindow(IDC_MISC_DENOISE)->IsEnabled());
    Shift(misc, IDC_MISC_SHARPNESS, 5);
    {
        std::lock_guard<std::mutex> g(cam.lock);
        EXPECT_EQ(cam.controls[V4L2_CID_SHARPNESS].value, 5);
    }
    CheckDlgButton(misc, IDC_MISC_NEGATIVE, BST_CHECKED);
    wxCommandEvent check(wxEVT_CHECKBOX, IDC_MISC_NEGATIVE);
    misc->FindWindow(IDC_MISC_NEGATIVE)->ProcessWindowEvent(check);
    // Read from the session, since the scripted camera was given no control for it.
    EXPECT_EQ(strovid_get_negative(session), 1);
    misc->OnDefaults();
    EXPECT_EQ(strovid_get_negative(session), 0);
    {
        std::lock_guard<std::mutex> g(cam.lock);
        EXPECT_EQ(cam.controls[V4L2_CID_SHARPNESS].value, 3);
    }
    // The same session now gets a group of another class under another id, so it is looked up
    // afresh.
    pane->Attach(session, nullptr, SessionKindDevice, AttachFbs, nullptr);
    auto* fbs = dynamic_cast<CCameraMiscFbsDlg*>(pane->FindWindow(503));
    ASSERT_NE(fbs, nullptr);
    // Property 73 has never been written: its slider keeps 5.
    EXPECT_EQ(GetDlgItemText(fbs, IDC_MISC_DENOISE_TEXT), "5");
    Shift(fbs, IDC_MISC_DENOISE, 7);
    long value = 0;
    ASSERT_GE(strovid_get_fbs(session, 73, &value), 0);
    EXPECT_EQ(value, 7);
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}
