// The trigger group on the simulated camera through the built camera library and the capture
// layer: frames per trigger, a loop until stopped, and the format list.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/radiobut.h>

#include <array>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraTriggerDlg.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

TEST_F(LiveRoad, TriggerGroupSingleGivesOneFrameAndLoopRunsUntilStopped)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    CCameraTriggerDlg* g = main->CameraPane()->Groups().TriggerGroup();
    ASSERT_TRUE(g && g->Initialised());

    // An 8-bit Bayer raw format: RGB24 and RAW; at 12 bits also RGB48.
    auto formats = [&] { return static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_FORMAT))->GetStrings(); };
    std::uint32_t fourcc = 0, bits = 0;
    ASSERT_GE(cam->get_RawFormat(&fourcc, &bits), 0);
    ASSERT_EQ(bits, 8u);
    EXPECT_EQ(formats(), wxArrayString(2, std::array<wxString, 2>{"RGB24", "RAW"}.data()));
    ASSERT_GE(cam->put_Option(ZARVIX_OPTION_BITDEPTH, 1), 0);
    ASSERT_GE(cam->get_RawFormat(&fourcc, &bits), 0);
    ASSERT_EQ(bits, 12u);
    g->FillFormatCombo();
    EXPECT_EQ(formats(), wxArrayString(3, std::array<wxString, 3>{"RGB24", "RAW", "RGB48"}.data()));
    ASSERT_GE(cam->put_Option(ZARVIX_OPTION_BITDEPTH, 0), 0);

    // Software trigger mode with a short exposure.
    static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(0);
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_TRIGGER))->SetValue(true);
    SetDlgItemText(g, IDC_TRG_SEC, "0");
    SetDlgItemText(g, IDC_TRG_MS, "2");
    SetDlgItemText(g, IDC_TRG_US, "0");
    g->OnTriggerMode();
    ASSERT_EQ(TriggerMode, 1);
    CScopeView* view = frame->View();
    // Frames already on their way when the mode changed are let through first.
    ui::test::PumpUntil([] { return false; }, 300);
    for (int run = 0; run < 3; ++run) {
        const int before = view->LiveFramesSeen();
        g->OnSingle();
        ASSERT_EQ(TriggerState, 1);
        ASSERT_TRUE(ui::test::PumpUntil([] { return TriggerState == 0; }, 10000)) << run;
        EXPECT_EQ(view->LiveFramesSeen(), before + 1) << run;
    }
    const int before = view->LiveFramesSeen();
    g->OnLoop();
    EXPECT_EQ(TriggerState, 2);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return view->LiveFramesSeen() >= before + 6; }, 10000));
    EXPECT_EQ(TriggerState, 2);
    g->OnLoop();
    EXPECT_EQ(TriggerState, 0);
    // Back to video mode the camera runs freely again.
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_VIDEO))->SetValue(true);
    g->OnVideoMode();
    EXPECT_EQ(TriggerMode, 0);
    const int video = view->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return view->LiveFramesSeen() >= video + 5; }, 10000));
}
