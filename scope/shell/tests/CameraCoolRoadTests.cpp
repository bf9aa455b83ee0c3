// The cooling group on a simulated cooled camera through the built camera library.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/radiobut.h>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "TextFit.h"
#include "camerapane/CameraCoolDlg.h"
#include "camerapane/CameraPane.h"
#include "ui/DlgItems.h"
#include "ui/NotifyingEdits.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "zarvix_flags.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

class CoolRoad : public LiveRoad {
protected:
    // A cooled model with a fan and a switchable cooler. The simulated cameras are read from
    // the environment once, when the camera library first enumerates in this process: the
    // test runs only when it was picked alone (as CTest runs every test).
    void SetUp() override
    {
        if (::testing::GTEST_FLAG(filter).find("CoolRoad.") == std::string::npos)
            GTEST_SKIP() << "needs a process of its own (run it with --gtest_filter=CoolRoad.*)";
        LiveRoad::SetUp();
    }
    void TearDown() override
    {
        if (run) LiveRoad::TearDown();
    }
    void BeforeStart() override { setenv("ZARVIX_SIMULATE", "124D", 1); }
};

TEST_F(CoolRoad, TargetAndSwitchReachTheCamera)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPane* pane = main->CameraPane();
    ASSERT_TRUE(pane->State().Model.flags & FLAG_TEC_ONOFF);
    CCameraCoolDlg* g = pane->Groups().CoolGroup();
    ASSERT_TRUE(g && g->Initialised());
    EXPECT_GE(pane->State().CoolIndex, 1);
    ASSERT_EQ(cam->put_Tec(1), S_OK);
    g->RefreshFromDevice();
    EXPECT_TRUE(IsDlgButtonChecked(g, IDC_TEC_ON));
    EXPECT_TRUE(g->FindWindow(IDC_TEC_TARGET)->IsEnabled());

    for (const auto& [text, tenths] : {std::pair{"-10", -100}, std::pair{"5.5", 55}}) {
        auto* edit = static_cast<CMFCEditWithReturn*>(g->FindWindow(IDC_TEC_TARGET));
        edit->SetValue(text);
        edit->OnReturn();
        wxTheApp->ProcessPendingEvents();
        int target = 0;
        ASSERT_EQ(cam->get_TecTarget(&target), S_OK);
        EXPECT_EQ(target, tenths) << text;
    }
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TEC_OFF))->SetValue(true);
    wxCommandEvent off(wxEVT_RADIOBUTTON, IDC_TEC_OFF);
    g->ProcessWindowEvent(off);
    int on = -1;
    ASSERT_EQ(cam->get_Tec(&on), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_POWER), "0%");
}

// Every text of the cooling group shows whole in the side bar: the cooler's labels and Apply,
// and the fan slider's "Off" and "High".
TEST_F(CoolRoad, EveryTextOfTheGroupShowsWhole)
{
    ASSERT_NE(OpenCamera(), nullptr);
    CCameraPane* pane = UnfoldedSideBar();
    ASSERT_NE(pane, nullptr);
    CCameraCoolDlg* g = pane->Groups().CoolGroup();
    ASSERT_TRUE(g && g->Initialised());
    ASSERT_TRUE(g->IsShownOnScreen());
    TextFitCheck fit;
    fit.Measure(g, "cooling group");
    EXPECT_TRUE(fit.misfits.empty()) << fit.Report();
}
