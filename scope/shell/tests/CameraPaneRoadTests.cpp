// The camera side bar on the live road: the real capture layer and the built camera library
// with its simulated reference camera.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/slider.h>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "camerapane/CameraExposureNtvDlg.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraValueGroups.h"
#include "camerapane/ExposureTime.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {
void MoveSlider(wxWindow* group, int id, int position)
{
    auto* slider = static_cast<wxSlider*>(group->FindWindow(id));
    slider->SetValue(position);
    wxCommandEvent move(wxEVT_SLIDER, id);
    move.SetEventObject(slider);
    slider->ProcessWindowEvent(move);
}
} // namespace

TEST_F(LiveRoad, ExposureGroupDrivesTheCameraAndFollowsAutomaticExposure)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    CCameraPane* pane = main->CameraPane();
    // Every simulated model has a camera-side trigger: the trigger variant, with the trigger
    // group in group 1 standing for the exposure group, stored for the next start.
    EXPECT_EQ(pane->DeviceType(), 8);
    EXPECT_EQ(pane->State().SessionKind, SessionKindCamera);
    EXPECT_EQ(pane->State().Session, frame->SessionHandle());
    EXPECT_EQ(pane->GetGroupWindow(1), pane->Groups().TriggerGroup());
    EXPECT_EQ(pane->State().ExposureIndex, 1);
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"CameraPane", L"DeviceType", -1), 8u);
    // The native exposure group on the same attached camera (it is the one shown for cameras
    // without a trigger).
    CCameraExposureNtvDlg* expo = pane->Groups().ExposureNtv();
    expo->OnDeviceAttached();
    expo->RefreshFromDevice();
    for (int id : {IDC_AUTOEXPO, IDC_EXPO_DEFAULTS}) EXPECT_TRUE(expo->FindWindow(id)->IsEnabled()) << id;
    int policy = -1;
    ASSERT_GE(camera->get_Option(16, &policy), 0);

    // Automatic exposure off, then the slider: the camera gets the time of the position.
    CheckDlgButton(expo, IDC_AUTOEXPO, BST_UNCHECKED);
    wxCommandEvent box(wxEVT_CHECKBOX, IDC_AUTOEXPO);
    box.SetEventObject(expo->FindWindow(IDC_AUTOEXPO));
    expo->FindWindow(IDC_AUTOEXPO)->ProcessWindowEvent(box);
    int on = -1;
    ASSERT_GE(camera->get_AutoExpoEnable(&on), 0);
    EXPECT_EQ(on, 0);
    for (int id : {IDC_EXPOTIME, IDC_EXPOTIME_BUTTON, IDC_AGAIN}) EXPECT_TRUE(expo->FindWindow(id)->IsEnabled()) << id;
    unsigned lo = 0, hi = 0, def = 0;
    ASSERT_GE(camera->get_ExpTimeRange(&lo, &hi, &def), 0);
    const auto* slider = static_cast<wxSlider*>(expo->FindWindow(IDC_EXPOTIME));
    EXPECT_EQ(slider->GetMin(), static_cast<int>(ExposureSliderMin(lo, hi)));
    EXPECT_EQ(slider->GetMax(), static_cast<int>(ExposureSliderMax(hi)));
    for (int position : {slider->GetMin() + 10, (slider->GetMin() + slider->GetMax()) / 2}) {
        MoveSlider(expo, IDC_EXPOTIME, position);
        unsigned us = 0;
        ASSERT_GE(camera->get_ExpoTime(&us), 0);
        EXPECT_EQ(us, SliderPosToExposure(static_cast<unsigned>(position), lo, hi)) << position;
        unsigned real = 0;
        ASSERT_GE(camera->get_RealExpoTime(&real), 0);
        EXPECT_EQ(GetDlgItemText(expo, IDC_EXPOTIME_BUTTON), wxString(FormatExposureTime(real)));
    }
    // The gain slider as well.
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    ASSERT_GE(camera->get_ExpoAGainRange(&gmin, &gmax, &gdef), 0);
    MoveSlider(expo, IDC_AGAIN, gmin + 1);
    std::uint16_t gain = 0;
    ASSERT_GE(camera->get_ExpoAGain(&gain), 0);
    EXPECT_EQ(gain, gmin + 1);

    // Automatic exposure on: the library's exposure callback reaches the group, which reads
    // the camera's time and gain back.
    int refreshes = 0;
    expo->Bind(ui::MessageTag<CameraDlgRefresh>(), [&](ui::TypedMessageEvent<CameraDlgRefresh>& e) {
        if (!e.Payload().own) ++refreshes;
        e.Skip();
    });
    CheckDlgButton(expo, IDC_AUTOEXPO, BST_CHECKED);
    expo->FindWindow(IDC_AUTOEXPO)->ProcessWindowEvent(box);
    ASSERT_GE(camera->get_AutoExpoEnable(&on), 0);
    EXPECT_EQ(on, 1);
    // Under automatic exposure the camera's policy decides which manual control stays.
    EXPECT_EQ(expo->FindWindow(IDC_EXPOTIME)->IsEnabled(), policy == 2);
    EXPECT_EQ(expo->FindWindow(IDC_AGAIN)->IsEnabled(), policy == 0);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return refreshes > 0; }, 10000)) << "no exposure callback";
    unsigned real = 0;
    ASSERT_GE(camera->get_RealExpoTime(&real), 0);
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] {
            camera->get_RealExpoTime(&real);
            return expo->CurrentExposure() == real;
        },
        5000));

    // Closing the frame detaches: the group's controls go off.
    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(pane->State().SessionKind, SessionKindNone);
    EXPECT_FALSE(expo->FindWindow(IDC_EXPOTIME)->IsEnabled());
}

TEST_F(LiveRoad, LightSourceAndColourGroupsWriteTheCamera)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(camera, nullptr);
    CCameraPane* pane = main->CameraPane();
    auto shown = [&](wxWindow* group) {
        for (int g = 2; g < pane->GetGroupCount(); ++g)
            if (pane->GetGroupWindow(g) == group) return true;
        return false;
    };
    auto* ls = dynamic_cast<CCameraLsNtvDlg*>(pane->FindWindow(443));
    auto* hsb = dynamic_cast<CCameraHSBNtvDlg*>(pane->FindWindow(441));
    ASSERT_NE(ls, nullptr);
    ASSERT_NE(hsb, nullptr);
    ASSERT_TRUE(shown(ls));
    ASSERT_TRUE(shown(hsb));
    auto click = [](wxWindow* group, int id, wxEventType type) {
        wxCommandEvent e(type, id);
        e.SetEventObject(group->FindWindow(id));
        group->FindWindow(id)->ProcessWindowEvent(e);
    };

    // Automatic exposure on: the mode shows but cannot be changed; off: the buttons come on
    // without a change of the mark.
    ASSERT_GE(camera->put_AutoExpoEnable(1), 0);
    ASSERT_GE(camera->put_HZ(1), 0);
    ls->RefreshFromDevice();
    EXPECT_EQ(IsDlgButtonChecked(ls, IDC_LS_50HZ), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(ls->FindWindow(IDC_LS_60HZ)->IsEnabled());
    ASSERT_GE(camera->put_AutoExpoEnable(0), 0);
    ui::Send(ls, CameraDlgUpdate{});
    EXPECT_TRUE(ls->FindWindow(IDC_LS_60HZ)->IsEnabled());
    EXPECT_EQ(IsDlgButtonChecked(ls, IDC_LS_50HZ), static_cast<UINT>(BST_CHECKED));
    // 60 Hz reaches the camera, and the exposure group shows the time the camera rounded to.
    ASSERT_GE(camera->put_ExpoTime(20000), 0);
    CheckDlgButton(ls, IDC_LS_60HZ, BST_CHECKED);
    click(ls, IDC_LS_60HZ, wxEVT_RADIOBUTTON);
    int hz = -1;
    ASSERT_GE(camera->get_HZ(&hz), 0);
    EXPECT_EQ(hz, 0);
    wxTheApp->ProcessPendingEvents();
    unsigned real = 0;
    ASSERT_GE(camera->get_RealExpoTime(&real), 0);
    EXPECT_EQ(GetDlgItemText(pane->Groups().ExposureNtv(), IDC_EXPOTIME_BUTTON), wxString(FormatExposureTime(real)));

    // Colour adjustment: Defaults writes the neutral values, the sliders write as they move.
    ASSERT_GE(camera->put_Saturation(40), 0);
    hsb->RefreshFromDevice();
    EXPECT_EQ(GetDlgItemText(hsb, IDC_SATURATION_TEXT), "40");
    click(hsb, IDC_HSB_DEFAULTS, wxEVT_BUTTON);
    int hue = -1, sat = -1, bright = -1, contrast = -1, gamma = -1;
    camera->get_Hue(&hue);
    camera->get_Saturation(&sat);
    camera->get_Brightness(&bright);
    camera->get_Contrast(&contrast);
    camera->get_Gamma(&gamma);
    EXPECT_EQ((std::vector<int>{hue, sat, bright, contrast, gamma}), (std::vector<int>{0, 128, 0, 0, 100}));
    EXPECT_EQ(GetDlgItemText(hsb, IDC_GAMMA_TEXT), "1.00");
    MoveSlider(hsb, IDC_CONTRAST, 37);
    ASSERT_GE(camera->get_Contrast(&contrast), 0);
    EXPECT_EQ(contrast, 37);
    EXPECT_EQ(GetDlgItemText(hsb, IDC_CONTRAST_TEXT), "37");
}

TEST_F(LiveRoad, BlackBalanceFollowsTheSampleDepth)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPane* pane = main->CameraPane();
    ASSERT_GT(pane->State().AbbRgbIndex, 1);
    auto* abb = dynamic_cast<CCameraAbbRgbDlg*>(pane->GetGroupWindow(pane->State().AbbRgbIndex));
    ASSERT_NE(abb, nullptr);
    auto* red = static_cast<wxSlider*>(abb->FindWindow(IDC_ABB_RED));
    // 8 bits, then the camera's high bit depth: 0..255, then the range of its depth.
    ASSERT_GE(camera->put_Option(ZARVIX_OPTION_BITDEPTH, 0), 0);
    ui::Send(abb, CameraDlgUpdate{});
    EXPECT_EQ(red->GetMax(), 255);
    ASSERT_GE(camera->put_Option(ZARVIX_OPTION_BITDEPTH, 1), 0);
    ui::Send(abb, CameraDlgUpdate{});
    const int depth = camera->get_MaxBitDepth();
    EXPECT_EQ(red->GetMax(), (1 << depth) - 1) << depth;
    ASSERT_GE(camera->put_Option(ZARVIX_OPTION_BITDEPTH, 0), 0);
    ui::Send(abb, CameraDlgUpdate{});
    EXPECT_EQ(red->GetMax(), 255);
    // A slider writes the triple of the three sliders; Defaults writes zeros.
    MoveSlider(abb, IDC_ABB_GREEN, 7);
    MoveSlider(abb, IDC_ABB_RED, 12);
    std::uint16_t offsets[3] = {};
    ASSERT_GE(camera->get_BlackBalance(offsets), 0);
    EXPECT_EQ(offsets[0], 12);
    EXPECT_EQ(offsets[1], 7);
    EXPECT_EQ(GetDlgItemText(abb, IDC_ABB_RED_TEXT), "12");
    wxCommandEvent defaults(wxEVT_BUTTON, IDC_ABB_DEFAULTS);
    defaults.SetEventObject(abb->FindWindow(IDC_ABB_DEFAULTS));
    abb->FindWindow(IDC_ABB_DEFAULTS)->ProcessWindowEvent(defaults);
    ASSERT_GE(camera->get_BlackBalance(offsets), 0);
    EXPECT_EQ((std::vector<int>{offsets[0], offsets[1], offsets[2]}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(red->GetValue(), 0);
}
