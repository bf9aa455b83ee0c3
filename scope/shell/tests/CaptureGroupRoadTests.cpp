// The side bar's capture group on the live road: the simulated camera of the built camera
// library, and a scripted video4linux device through the real capture layer.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>

#include <linux/videodev2.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "app/AppMessages.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPreviewDlg.h"
#include "strovid/testing/ScriptedV4l2.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {
std::vector<std::string> ChoiceEntries(wxWindow* group, int id)
{
    std::vector<std::string> out;
    auto* list = static_cast<wxControlWithItems*>(group->FindWindow(id));
    for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).ToStdString());
    return out;
}

void ChooseEntry(wxWindow* group, int id, int index)
{
    auto* list = static_cast<wxControlWithItems*>(group->FindWindow(id));
    list->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, id);
    e.SetEventObject(list);
    e.SetInt(index);
    list->ProcessWindowEvent(e);
}

int Selection(wxWindow* group, int id)
{
    return static_cast<wxControlWithItems*>(group->FindWindow(id))->GetSelection();
}
} // namespace

TEST_F(LiveRoad, CaptureGroupListsTheCamerasSizesAndChangesThemThroughTheFrame)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    CCameraPane* pane = main->CameraPane();
    auto* group = dynamic_cast<CCameraPreviewDlg*>(pane->Groups().PreviewGroup());
    ASSERT_NE(group, nullptr);
    // The reference camera is shown by the trigger variant; its capture group still reads it.
    group->RefreshFromDevice();
    const std::vector<std::string> sizes = {"3080 x 2048", "1520 x 1024"};
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_LIVE), sizes);
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_STILL), sizes);
    EXPECT_EQ(group->StillFlags(), StillOwnResolutions);
    unsigned index = 99;
    ASSERT_GE(camera->get_eSize(&index), 0);
    EXPECT_EQ(Selection(group, IDC_PREVIEW_LIVE), static_cast<int>(index));
    EXPECT_TRUE(group->FindWindow(IDC_PREVIEW_STILL)->IsEnabled());

    // A live size goes through the main frame to the camera, and so does a still size.
    const int otherLive = index == 0 ? 1 : 0;
    ChooseEntry(group, IDC_PREVIEW_LIVE, otherLive);
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] { return camera->get_eSize(&index) >= 0 && static_cast<int>(index) == otherLive; }, 10000));
    // The still size is the capture layer's until a still is taken.
    HSTROVID session = frame->SessionHandle();
    int w = 0, h = 0;
    ASSERT_TRUE(strovid_stillimage_size(session, &w, &h));
    const int otherStill = w == 3080 ? 1 : 0;
    ChooseEntry(group, IDC_PREVIEW_STILL, otherStill);
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] { return strovid_stillimage_size(session, &w, &h) && w == (otherStill ? 1520 : 3080); }, 10000))
        << w;
    EXPECT_EQ(LiveGeometry.stillWidth, w);
    // The live size came back with frames of the new size.
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] { return strovid_video_size(session, &w, &h) && w == (otherLive ? 1520 : 3080); }, 10000))
        << w;

    // The formats follow the camera's raw format, and a choice is stored.
    std::uint32_t fourcc = 0, bits = 0;
    ASSERT_GE(camera->get_RawFormat(&fourcc, &bits), 0);
    std::vector<std::string> formats = {"RGB24", "RAW"};
    if (bits >= 9) formats.push_back("RGB48");
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_FORMAT), formats) << bits;
    ChooseEntry(group, IDC_PREVIEW_FORMAT, 1);
    EXPECT_EQ(group->Capture(), 1); // the pane answers the trigger group's choice on this variant
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"CameraPreview", L"eCapture", -1), 1u);
    ChooseEntry(group, IDC_PREVIEW_FORMAT, 0);
}

TEST_F(LiveRoad, CaptureGroupListsACaptureDevicesSizesOnceAndSwitchesThem)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    // Two pixel formats that offer the same two sizes.
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}, {32, 16}}}, {V4L2_PIX_FMT_YUYV, {{16, 8}, {32, 16}}}};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    auto produce = [&] {
        int w = 0, h = 0;
        {
            std::lock_guard<std::mutex> g(cam.lock);
            w = cam.width;
            h = cam.height;
        }
        cam.Produce(std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 3), 0x40));
    };
    CCameraPane* pane = main->CameraPane();
    ASSERT_NE(pane->GetGroupCount(), 0);
    auto* group = dynamic_cast<CCameraPreviewDlg*>(pane->GetGroupWindow(1));
    ASSERT_NE(group, nullptr) << "the capture group heads a capture device's groups";
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_LIVE), (std::vector<std::string>{"16 x 8", "32 x 16"}));
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_STILL), ChoiceEntries(group, IDC_PREVIEW_LIVE));
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_FORMAT), std::vector<std::string>{"RGB24"});
    HSTROVID session = CameraFrame()->SessionHandle();
    int w = 0, h = 0;
    ASSERT_TRUE(strovid_video_size(session, &w, &h));
    const int current = Selection(group, IDC_PREVIEW_LIVE);
    ASSERT_GE(current, 0);
    EXPECT_EQ(ChoiceEntries(group, IDC_PREVIEW_LIVE)[current], std::to_string(w) + " x " + std::to_string(h));
    // The other size reaches the device through the main frame.
    const int other = current == 0 ? 1 : 0;
    const int otherWidth = other == 0 ? 16 : 32;
    ChooseEntry(group, IDC_PREVIEW_LIVE, other);
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] {
            produce();
            return strovid_video_size(session, &w, &h) && w == otherWidth;
        },
        10000))
        << w;
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}
