// The side bar's white-balance groups on the live road: the simulated camera of the built
// camera library, and a scripted video4linux device through the real capture layer.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "app/AppMessages.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraWhiteBalanceDlg.h"
#include "strovid/Strovid.h"
#include "strovid/testing/ScriptedV4l2.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {
void DragTo(wxWindow* group, int id, int position)
{
    auto* slider = static_cast<wxSlider*>(group->FindWindow(id));
    slider->SetValue(position);
    wxCommandEvent move(wxEVT_SLIDER, id);
    move.SetEventObject(slider);
    slider->ProcessWindowEvent(move);
}

void LetGo(wxWindow* group, int id)
{
    wxScrollEvent e(wxEVT_SCROLL_THUMBRELEASE, id);
    e.SetEventObject(group->FindWindow(id));
    group->FindWindow(id)->ProcessWindowEvent(e);
}

void Press(wxWindow* group, int id)
{
    wxWindow* control = group->FindWindow(id);
    wxEventType type = wxEVT_BUTTON;
    if (dynamic_cast<wxCheckBox*>(control)) type = wxEVT_CHECKBOX;
    if (auto* radio = dynamic_cast<CVisualManagerRadioButton*>(control)) {
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
    }
    wxCommandEvent e(type, id);
    e.SetEventObject(control);
    control->ProcessWindowEvent(e);
}

int Value(wxWindow* group, int id) { return static_cast<wxSlider*>(group->FindWindow(id))->GetValue(); }

// Red, green and blue means of a live frame grabbed once four more frames have been shown,
// over the whole frame or over the middle fifth of its width and height (the camera's
// white-balance window when none was set).
void LiveMeans(CScopeFrame* frame, bool middle, double out[3])
{
    const int seen = frame->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 4; }, 10000));
    PackedDib image = frame->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, false);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->biBitCount, 24);
    const int w = image->biWidth, h = image->biHeight;
    const int x0 = middle ? w * 2 / 5 : 0, x1 = middle ? w * 3 / 5 : w;
    const int y0 = middle ? h * 2 / 5 : 0, y1 = middle ? h * 3 / 5 : h;
    double sum[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const BYTE* row = DibStoredRow(image, y);
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += row[x * 3 + 2 - c];
    }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / n;
    std::free(image);
}
} // namespace

TEST_F(LiveRoad, TemperatureAndTintGroupWritesTheCameraAndShowsItsOnePushResult)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPane* pane = main->CameraPane();
    ASSERT_GT(pane->State().WbIndex, 1);
    auto* group = dynamic_cast<CCameraWBNtvTemptintDlg*>(pane->GetGroupWindow(pane->State().WbIndex));
    ASSERT_NE(group, nullptr);
    int temperature = 0, tint = 0;
    ASSERT_GE(camera->get_TempTint(&temperature, &tint), 0);
    EXPECT_EQ(Value(group, IDC_WB_TEMP), temperature);
    EXPECT_EQ(Value(group, IDC_WB_TINT), tint);
    EXPECT_TRUE(group->FindWindow(IDC_WB_ONEPUSH)->IsEnabled());

    DragTo(group, IDC_WB_TEMP, 4000);
    DragTo(group, IDC_WB_TINT, 1300);
    ASSERT_GE(camera->get_TempTint(&temperature, &tint), 0);
    EXPECT_EQ(temperature, 4000);
    EXPECT_EQ(tint, 1300);
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_TEMP_TEXT), "4000");
    Press(group, IDC_WB_DEFAULTS);
    ASSERT_GE(camera->get_TempTint(&temperature, &tint), 0);
    EXPECT_EQ(temperature, WbDefaultTemperature);
    EXPECT_EQ(tint, WbDefaultTint);

    // One push: the library measures over live frames and its callback's post reaches the
    // sliders with the camera's new balance.
    DragTo(group, IDC_WB_TEMP, 2500);
    Press(group, IDC_WB_ONEPUSH);
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] {
            return camera->get_TempTint(&temperature, &tint) >= 0 && Value(group, IDC_WB_TEMP) != 2500 &&
                   Value(group, IDC_WB_TEMP) == temperature && Value(group, IDC_WB_TINT) == tint;
        },
        10000))
        << temperature << " " << Value(group, IDC_WB_TEMP);
}

// The temperature slider changes the picture: a low temperature balances for warm light and
// so turns the picture blue, a high one red. Channel means of grabbed live frames, each
// taken after frames made with the new balance have arrived.
TEST_F(LiveRoad, TemperatureAtBothEndsTurnsTheLivePictureBlueOrRed)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CCameraPane* pane = main->CameraPane();
    auto* group = dynamic_cast<CCameraWBNtvTemptintDlg*>(pane->GetGroupWindow(pane->State().WbIndex));
    ASSERT_NE(group, nullptr);
    // Red, green and blue means over the whole frame.
    const auto means = [&](int temperature, double out[3]) {
        DragTo(group, IDC_WB_TEMP, temperature);
        LetGo(group, IDC_WB_TEMP);
        LiveMeans(frame, false, out);
    };
    double cold[3], warm[3];
    means(2151, cold);
    if (HasFatalFailure()) return;
    means(15000, warm);
    if (HasFatalFailure()) return;
    // Blue over red at each end, and how far apart the two ends are.
    const double coldRatio = cold[2] / std::max(cold[0], 1.0), warmRatio = warm[2] / std::max(warm[0], 1.0);
    EXPECT_GT(coldRatio, 2 * warmRatio) << "2151 K r/g/b " << cold[0] << " " << cold[1] << " " << cold[2]
                                        << "; 15000 K " << warm[0] << " " << warm[1] << " " << warm[2];
    EXPECT_GT(cold[2], warm[2]);
    EXPECT_LT(cold[0], warm[0]);
}

// "White Balance" after a tint set by hand: the camera measures its window and the picture
// there comes out grey, and the sliders show the balance the camera now holds (not the
// defaults, which leave this camera's picture pink).
TEST_F(LiveRoad, WhiteBalanceButtonGreysTheWindowAfterATintSetByHand)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPane* pane = main->CameraPane();
    auto* group = dynamic_cast<CCameraWBNtvTemptintDlg*>(pane->GetGroupWindow(pane->State().WbIndex));
    ASSERT_NE(group, nullptr);
    const struct {
        int slider, position;
    } cases[] = {{IDC_WB_TEMP, 2353}, {IDC_WB_TINT, 2411}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.slider == IDC_WB_TEMP ? "temperature " : "tint ") << c.position);
        Press(group, IDC_WB_DEFAULTS);
        DragTo(group, c.slider, c.position);
        LetGo(group, c.slider);
        double tinted[3];
        LiveMeans(frame, true, tinted);
        if (HasFatalFailure()) return;
        Press(group, IDC_WB_ONEPUSH);
        int temperature = 0, tint = 0;
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] {
                return camera->get_TempTint(&temperature, &tint) >= 0 && Value(group, c.slider) != c.position &&
                       Value(group, IDC_WB_TEMP) == temperature && Value(group, IDC_WB_TINT) == tint;
            },
            10000))
            << "sliders " << Value(group, IDC_WB_TEMP) << " / " << Value(group, IDC_WB_TINT);
        EXPECT_EQ(GetDlgItemText(group, IDC_WB_TEMP_TEXT), std::to_string(temperature));
        EXPECT_EQ(GetDlgItemText(group, IDC_WB_TINT_TEXT), std::to_string(tint));
        double balanced[3];
        LiveMeans(frame, true, balanced);
        if (HasFatalFailure()) return;
        const double low = std::min({balanced[0], balanced[1], balanced[2]});
        const double high = std::max({balanced[0], balanced[1], balanced[2]});
        EXPECT_LE(high, 1.03 * low) << "r/g/b before " << tinted[0] << " " << tinted[1] << " " << tinted[2]
                                    << "; after " << balanced[0] << " " << balanced[1] << " " << balanced[2] << " at "
                                    << temperature << " K, tint " << tint;
    }
}

TEST_F(LiveRoad, CaptureDeviceWhiteBalanceGroupsDriveTheDevice)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    // The driver's default lies outside its own range.
    cam.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {4600, 2800, 6500, 10, 9000};
    cam.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {0, 0, 1, 1, 1};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    auto control = [&](std::uint32_t id) {
        std::lock_guard<std::mutex> g(cam.lock);
        return cam.controls[id].value;
    };
    CCameraPane* pane = main->CameraPane();
    ASSERT_EQ(pane->DeviceType(), 1);
    auto* uvc = dynamic_cast<CCameraWBUvcDlg*>(pane->FindWindow(1277));
    ASSERT_NE(uvc, nullptr);
    EXPECT_EQ(uvc->Capabilities(), 3);
    auto* slider = static_cast<wxSlider*>(uvc->FindWindow(IDC_WB_TEMP));
    EXPECT_EQ(slider->GetMin(), 2800);
    EXPECT_EQ(slider->GetMax(), 6500);
    EXPECT_EQ(slider->GetValue(), 4600);
    EXPECT_TRUE(slider->IsEnabled());
    DragTo(uvc, IDC_WB_TEMP, 5000);
    EXPECT_EQ(control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    // The poll follows the device.
    {
        std::lock_guard<std::mutex> g(cam.lock);
        cam.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE].value = 3300;
        cam.controls[V4L2_CID_AUTO_WHITE_BALANCE].value = 1;
    }
    uvc->OnTimerTick();
    EXPECT_EQ(slider->GetValue(), 3300);
    EXPECT_EQ(IsDlgButtonChecked(uvc, IDC_WB_AUTO), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(slider->IsEnabled());
    CheckDlgButton(uvc, IDC_WB_AUTO, 0);
    Press(uvc, IDC_WB_AUTO);
    EXPECT_EQ(control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_TRUE(slider->IsEnabled());
    // Defaults with a default outside the range: daylight, automatic.
    Press(uvc, IDC_WB_DEFAULTS);
    EXPECT_EQ(GetDlgItemText(uvc, IDC_WB_TEMP_TEXT), "6503");
    EXPECT_EQ(control(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(IsDlgButtonChecked(uvc, IDC_WB_AUTO), static_cast<UINT>(BST_CHECKED));

    // The same session as an nxp device: the red and blue gains of property 14.
    HSTROVID session = CameraFrame()->SessionHandle();
    ASSERT_GE(strovid_put_nxp(session, 14, 20 << 8 | 10), 0);
    pane->Attach(session, nullptr, SessionKindDevice, AttachNxp, nullptr);
    ASSERT_EQ(pane->DeviceType(), 10);
    auto* nxp = dynamic_cast<CCameraWBFbsNxpDlg*>(pane->GetGroupWindow(pane->State().WbIndex));
    ASSERT_NE(nxp, nullptr);
    EXPECT_EQ(Value(nxp, IDC_WB_RED), 10);
    EXPECT_EQ(Value(nxp, IDC_WB_BLUE), 20);
    // The capture layer gives no range for the gains: each byte's whole width, no defaults.
    EXPECT_EQ(static_cast<wxSlider*>(nxp->FindWindow(IDC_WB_RED))->GetMax(), 255);
    EXPECT_FALSE(nxp->FindWindow(IDC_WB_GAIN_DEFAULTS)->IsEnabled());
    Press(nxp, IDC_WB_MANUAL);
    EXPECT_EQ(control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_TRUE(nxp->FindWindow(IDC_WB_RED)->IsEnabled());
    // A drag is applied but not kept; the release keeps blue << 8 | red.
    DragTo(nxp, IDC_WB_RED, 33);
    long stored = 0;
    ASSERT_GE(strovid_get_nxp(session, 14, &stored), 0);
    EXPECT_EQ(stored, 20 << 8 | 10);
    LetGo(nxp, IDC_WB_RED);
    ASSERT_GE(strovid_get_nxp(session, 14, &stored), 0);
    EXPECT_EQ(stored, 20 << 8 | 33);
    // ROI: the poll runs while few frames or few polls have passed, then stops.
    Press(nxp, IDC_WB_ROI);
    EXPECT_TRUE(nxp->RoiChecked());
    EXPECT_TRUE(nxp->FindWindow(IDC_WB_ONEPUSH)->IsEnabled());
    EXPECT_FALSE(nxp->FindWindow(IDC_WB_RED)->IsEnabled());
    for (int i = 0; i < 5; ++i) pane->OnTriggerFrame(true);
    for (int i = 0; i < 6; ++i) nxp->OnTimerTick();
    EXPECT_EQ(nxp->Polls(), 4u);
    ASSERT_GE(strovid_put_nxp(session, 14, 21 << 8 | 11), 0);
    nxp->OnTimerTick();
    EXPECT_EQ(Value(nxp, IDC_WB_RED), 33) << "the ROI poll has stopped";
    // Global Auto polls without limit.
    Press(nxp, IDC_WB_GLOBAL);
    nxp->OnTimerTick();
    EXPECT_EQ(Value(nxp, IDC_WB_RED), 11);
    EXPECT_EQ(Value(nxp, IDC_WB_BLUE), 21);
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}
