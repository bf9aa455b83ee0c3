#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/slider.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "FakeCameraBase.h"
#include "GroupTestSupport.h"
#include "camerapane/CameraAfDlg.h"
#include "camerapane/CameraPane.h"
#include "ui/DlgItems.h"
#include "ui/RepeatButton.h"
#include "ui/ScreenDpi.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"

namespace aftest {
struct Camera : FakeCameraBase {};
} // namespace aftest

using namespace aftest;
using namespace netdouble;

class AfGroup : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        SetScreenDpi(96, 96);
        pane = MakePane(true);
        pane->SetNetCameraCalls({&GetInst, &GetPara, &PutPara});
        Reset();
        Info.flags = QUENNET_CAP_FOCUS;
        Info.params[QUENNET_PARA_FOCUS_POS] = {0, 0, 1000, 500};
        Info.params[QUENNET_PARA_FOCUS_MODE] = {0, 0, 3, 0};
        Info.params[QUENNET_PARA_FOCUS_RANGE] = {0, 0, 12500, 0};
        Values[QUENNET_PARA_FOCUS_POS] = 300;
        Values[QUENNET_PARA_FOCUS_MODE] = 0;
        Puts.clear();
        group = pane->Groups().AfGroup();
        ASSERT_EQ(pane->FindWindow(1580), group);
    }
    void AttachNetwork()
    {
        pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
        group->RefreshFromDevice();
    }
    bool Enabled(int id) const { return group->FindWindow(id)->IsEnabled(); }
    CCameraPane* pane = nullptr;
    CCameraAfDlg* group = nullptr;
    Camera camera;
};

TEST_F(AfGroup, LabelsRangeAndUpsideDownPosition)
{
    AttachNetwork();
    EXPECT_EQ(GetDlgItemText(group, IDC_AF_BOTTOM_LABEL), "0.0mm");
    EXPECT_EQ(GetDlgItemText(group, IDC_AF_TOP_LABEL), "12.5mm");
    wxSlider* s = group->Position();
    EXPECT_EQ(s->GetMin(), 0);
    EXPECT_EQ(s->GetMax(), 1000);
    EXPECT_EQ(s->GetValue(), 700); // position 300
    // The camera's own moves reach the track bar through the pane.
    pane->OnNetworkCameraEvent(QUENNET_PARA_FOCUS_POS, 1000);
    EXPECT_EQ(s->GetValue(), 0);
    // At the top "+" does nothing; "-" moves one step down and writes the position.
    group->OnStep(true);
    EXPECT_TRUE(Puts.empty());
    group->OnStep(false);
    ASSERT_EQ(Puts.size(), 1u);
    EXPECT_EQ(Puts.back(), std::make_pair(25, 999));
    s->SetValue(1000);
    group->OnStep(false);
    EXPECT_EQ(Puts.size(), 1u); // the bottom
    group->OnStep(true);
    EXPECT_EQ(Puts.back(), std::make_pair(25, 1));
    // Releasing the track bar writes maximum - thumb.
    s->SetValue(250);
    group->OnPositionReleased();
    EXPECT_EQ(Puts.back(), std::make_pair(25, 750));
    // A flagged position parameter: releasing writes nothing, the steps still do.
    Info.params[QUENNET_PARA_FOCUS_POS].notHandled = 1;
    AttachNetwork();
    const std::size_t n = Puts.size();
    group->OnPositionReleased();
    EXPECT_EQ(Puts.size(), n);
    // The step buttons repeat at the keyboard's repeat interval; each repetition is a step.
    s->SetValue(500);
    group->StepButton(false)->Repeat();
    EXPECT_EQ(Puts.back(), std::make_pair(25, 499));
    group->StepButton(true)->Repeat();
    group->StepButton(true)->Repeat();
    EXPECT_EQ(Puts.back(), std::make_pair(25, 501));
    EXPECT_GT(group->StepButton(true)->RepeatInterval(), 0);
    EXPECT_EQ(group->StepButton(true)->RepeatInterval(), group->StepButton(false)->RepeatInterval());
}

TEST_F(AfGroup, ModesEnableManualFocusing)
{
    AttachNetwork();
    EXPECT_TRUE(IsDlgButtonChecked(group, IDC_AF_MANUAL));
    for (int id :
         {IDC_AF_POSITION, IDC_AF_UP, IDC_AF_DOWN, IDC_AF_ONEPUSH, IDC_AF_AUTO, IDC_AF_MANUAL, IDC_AF_CONJUGATE})
        EXPECT_TRUE(Enabled(id)) << id;
    struct Step {
        int command;
        int mode;
        bool manual; // track bar and One Push
        bool steps;
    };
    const Step steps[] = {
        {IDC_AF_AUTO, 1, false, false},
        {IDC_AF_MANUAL, 0, true, false}, // the step buttons wait for the next
                                         // refresh
        {IDC_AF_CONJUGATE, 3, true, true},
        {IDC_AF_AUTO, 1, false, false},
        {IDC_AF_ONEPUSH, 2, false, false},
    };
    for (const Step& s : steps) {
        group->OnMode(s.command);
        EXPECT_EQ(Puts.back(), std::make_pair(26, s.mode)) << s.command;
        EXPECT_EQ(Enabled(IDC_AF_POSITION), s.manual) << s.command;
        EXPECT_EQ(Enabled(IDC_AF_UP), s.steps) << s.command;
    }
    // Auto read from the camera: manual focusing off, "Auto" checked.
    Values[QUENNET_PARA_FOCUS_MODE] = 1;
    AttachNetwork();
    EXPECT_TRUE(IsDlgButtonChecked(group, IDC_AF_AUTO));
    EXPECT_FALSE(Enabled(IDC_AF_POSITION));
    EXPECT_FALSE(Enabled(IDC_AF_ONEPUSH));
    // A flagged mode parameter: the mode buttons do nothing.
    Info.params[QUENNET_PARA_FOCUS_MODE].notHandled = 1;
    AttachNetwork();
    const std::size_t n = Puts.size();
    group->OnMode(IDC_AF_MANUAL);
    EXPECT_EQ(Puts.size(), n);
}

TEST_F(AfGroup, OtherDevicesDisableEverything)
{
    const int all[] = {IDC_AF_POSITION, IDC_AF_UP,     IDC_AF_DOWN,     IDC_AF_ONEPUSH,
                       IDC_AF_AUTO,     IDC_AF_MANUAL, IDC_AF_CONJUGATE};
    AttachNative(pane, &camera, FLAG_AF, reinterpret_cast<StrovidSession*>(this));
    group->RefreshFromDevice();
    for (int id : all) EXPECT_FALSE(Enabled(id)) << "native " << id;
    Info.flags = 0;
    AttachNetwork();
    for (int id : all) EXPECT_FALSE(Enabled(id)) << "network without focus " << id;
}

TEST_F(AfGroup, CommandButtonsShowTheirCaptionsBesideTheTrackBarColumn)
{
    AttachNetwork();
    const wxRect up = group->FindWindow(IDC_AF_UP)->GetRect();
    for (int id : {IDC_AF_ONEPUSH, IDC_AF_CONJUGATE}) {
        const wxRect r = group->FindWindow(id)->GetRect();
        EXPECT_LT(r.GetRight(), up.x) << id;
        // As wide as the caption needs, up to 4 pixels before the step buttons' template column.
        EXPECT_GE(r.width, std::min(group->FindWindow(id)->GetBestSize().x, 164 - 4 - r.x)) << id;
    }
}
