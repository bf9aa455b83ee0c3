// The binning, rotate, region-of-interest and flip groups on the live road: the simulated
// camera through the built camera library, and the scripted video4linux camera through the
// real capture layer as a UVC and an fbs device.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include <cmath>

#include <linux/videodev2.h>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "app/AppMessages.h"
#include "camerapane/CameraFlipRotateDlg.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPreviewDlg.h"
#include "camerapane/CameraRoiDlg.h"
#include "camerapane/CameraSettingsGroups.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/SkinRadio.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace settingsroad {
void Pick(wxWindow* group, int id) { ui::test::PickRadio(group, id); }

// Setting a wxCheckBox from code sends no event, so the group would not notice the new state. The
// function therefore sets the box and then hands it the wxEVT_CHECKBOX that a click would send.
// The handlers run before the call returns, so a test can read the device on the next line. The id
// must belong to a check box inside the group.
void Tick(wxWindow* group, int id, bool on)
{
    auto* box = static_cast<wxCheckBox*>(group->FindWindow(id));
    box->SetValue(on);
    wxCommandEvent e(wxEVT_CHECKBOX, id);
    e.SetEventObject(box);
    // Handlers may read the new state from the event instead of from the box; both must agree.
    e.SetInt(on ? 1 : 0);
    box->ProcessWindowEvent(e);
}

// The id must name a skinned radio button in the group, because the found window is cast and read
// without a check.
bool Checked(wxWindow* g, int id) { return static_cast<CVisualManagerRadioButton*>(g->FindWindow(id))->GetValue(); }

// The flip messages that reach the main frame.
struct FlipMessages {
    explicit FlipMessages(wxWindow* main)
    {
        // Bound beside the handlers the frame already has. Skipping the event lets those still
        // run, so listening does not change what the program does with the message.
        main->Bind(ui::MessageTag<FlipChanged>(), [this](ui::TypedMessageEvent<FlipChanged>& e) {
            seen.emplace_back(e.Payload().flip, 0);
            e.Skip();
        });
    }
    // One entry per message in order of arrival: the flip value, then a constant 0. A horizontal
    // flip of a native camera thus shows up as {1, 0}.
    std::vector<std::pair<int, int>> seen;
};

// The text the next scripted dialog types. The runner receives nothing but the dialog, so the
// answer has to reach it through this variable; set it before each size button is pressed.
const char* RoiAnswer = "";
// Stands in for running the size dialog modally: it types RoiAnswer, confirms and returns the
// dialog's code. The code is cleared to 0 first, so a value from before cannot pass for the result
// of this confirmation.
int AnswerRoi(CRoiDlg& dialog)
{
    SetDlgItemText(&dialog, IDC_ROIDLG_EDIT, RoiAnswer);
    dialog.SetReturnCode(0);
    dialog.OnOK();
    return dialog.GetReturnCode();
}
} // namespace settingsroad

TEST_F(LiveRoad, BinningRotateAndRoiGroupsChangeTheLiveGeometry)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPane* pane = main->CameraPane();
    CScopeView* view = frame->View();
    int value = -1;

    // Binning: "Average" with factor 3 writes 0x83; "1" writes plain 1 and keeps "Average".
    CCameraBinningDlg* bin = pane->Groups().BinningGroup();
    ASSERT_TRUE(bin->Initialised());
    bin->RefreshFromDevice();
    ASSERT_TRUE(bin->FindWindow(IDC_BIN_3)->IsEnabled());
    // The mode is picked before the factor, so the write caused by the factor has to carry the
    // mode along.
    settingsroad::Pick(bin, IDC_BIN_AVERAGE);
    settingsroad::Pick(bin, IDC_BIN_3);
    ASSERT_GE(camera->get_Option(23, &value), 0);
    EXPECT_EQ(value, 0x83);
    EXPECT_EQ(LiveGeometry.binning, 3);
    settingsroad::Pick(bin, IDC_BIN_1);
    ASSERT_GE(camera->get_Option(23, &value), 0);
    EXPECT_EQ(value, 1);
    // The value 1 on the camera says nothing about averaging, so the group itself has to remember
    // the chosen mode for the next factor.
    EXPECT_TRUE(settingsroad::Checked(bin, IDC_BIN_AVERAGE));

    // Region of interest: with binning 2 a typed width of 100 makes the selection 200 video
    // pixels wide; the buttons show the size in binned pixels.
    settingsroad::Pick(bin, IDC_BIN_ADDITIVE);
    settingsroad::Pick(bin, IDC_BIN_2);
    ASSERT_EQ(LiveGeometry.binning, 2);
    CCameraRoiDlg* roi = pane->Groups().RoiGroup();
    for (int id : {IDC_ROI_APPLY, IDC_ROI_DEFAULTS, IDC_ROI_WIDTH, IDC_ROI_HEIGHT})
        EXPECT_TRUE(roi->FindWindow(id)->IsEnabled()) << id;
    view->Selection().Set(10, 10, 150, 150);
    pane->ShowActiveRoiSize();
    int w = 0, h = 0;
    ASSERT_TRUE(frame->GetRoiSize(w, h));
    // The expected text comes from the frame's own size calculation, not from a fixed number, so
    // this checks that the button and the frame agree.
    EXPECT_EQ(GetDlgItemText(roi, IDC_ROI_WIDTH), wxString::Format("%d", w));
    SetRoiDialogRunner(&settingsroad::AnswerRoi);
    settingsroad::RoiAnswer = "100";
    roi->OnSizeButton(true);
    float edges[4] = {};
    ASSERT_TRUE(view->Selection().Get(edges));
    EXPECT_EQ(edges[0], 10.0f);
    // The typed width is in binned pixels and the selection in video pixels: 100 * 2 = 200, added
    // to the left edge at 10, gives 210.
    EXPECT_EQ(edges[2], 210.0f);
    EXPECT_EQ(edges[3], 150.0f) << "the height is left alone";
    // A refused answer changes nothing.
    settingsroad::RoiAnswer = "101";
    std::vector<wxString> boxes;
    // Catches the refusal text so that no real message box waits for a click. The old handler is
    // put back right after the button, before the local list it fills goes away.
    auto oldBox = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    roi->OnSizeButton(false);
    ui::SetMessageBoxHandler(oldBox);
    EXPECT_EQ(boxes, std::vector<wxString>{wxString(lingrel_string("ids_even"))});
    ASSERT_TRUE(view->Selection().Get(edges));
    EXPECT_EQ(edges[3], 150.0f);
    SetRoiDialogRunner(nullptr);
    // Back to factor 1, so that the region checks below compare selection and camera one to one:
    // 240 - 40 = 200 wide and 200 - 40 = 160 high.
    settingsroad::Pick(bin, IDC_BIN_1);
    // Apply hands the selection to the camera; Defaults returns to the full frame.
    view->Selection().Set(40, 40, 240, 200);
    roi->OnApply(true);
    unsigned rx = 0, ry = 0, rw = 0, rh = 0;
    ASSERT_GE(camera->get_Roi(&rx, &ry, &rw, &rh), 0);
    EXPECT_EQ(rw, 200u);
    EXPECT_EQ(rh, 160u);
    EXPECT_EQ(LiveGeometry.roiActive, 1);
    roi->OnApply(false);
    EXPECT_EQ(LiveGeometry.roiActive, 0);

    // Rotate: 180 reaches the camera; the same angle again leaves the overlays (the selection)
    // alone, so the stream is not restarted.
    CCameraRotateDlg* rotate = pane->Groups().RotateGroup();
    rotate->RefreshFromDevice();
    settingsroad::Pick(rotate, IDC_ROTATE_180);
    ASSERT_GE(camera->get_Option(24, &value), 0);
    EXPECT_EQ(value, 180);
    EXPECT_EQ(LiveGeometry.rotation, 180);
    // The selection serves as a probe: if picking the same angle again restarted the stream, the
    // overlays would be cleared and the selection would no longer be active.
    view->Selection().Set(10, 10, 60, 60);
    ASSERT_TRUE(view->Selection().Active());
    settingsroad::Pick(rotate, IDC_ROTATE_180);
    EXPECT_TRUE(view->Selection().Active());
    settingsroad::Pick(rotate, IDC_ROTATE_0);
    EXPECT_EQ(LiveGeometry.rotation, 0);

    // Flip of a native camera: the camera's flag and the main frame's message.
    settingsroad::FlipMessages messages(main);
    CCameraFlipDlg* flip = pane->Groups().FlipGroup();
    settingsroad::Tick(flip, IDC_FLIP_H, true);
    // The flip message comes through the event queue, so pending events are handled before the
    // recorded messages are compared.
    wxTheApp->ProcessPendingEvents();
    int on = 0;
    ASSERT_GE(camera->get_HFlip(&on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(messages.seen, (std::vector<std::pair<int, int>>{{1, 0}}));
    settingsroad::Tick(flip, IDC_FLIP_H, false);

    // Frames keep coming after the changes.
    const int seen = view->LiveFramesSeen();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return view->LiveFramesSeen() >= seen + 10; }, 15000));
}

// The exposure and white-balance rectangles stay inside the picture when the live size is
// changed in the side bar (3080 x 2048 to 1520 x 1024, and back), as the view draws them and
// as the camera holds them.
TEST_F(LiveRoad, TheCameraRectanglesStayInsideThePictureWhenTheLiveSizeChanges)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    CScopeView* view = frame->View();
    CCameraPreviewDlg* preview = main->CameraPane()->Groups().PreviewGroup();
    auto* live = dynamic_cast<wxControlWithItems*>(preview->FindWindow(IDC_PREVIEW_LIVE));
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(preview->Initialised());
    preview->RefreshFromDevice();
    // Selects the live size by its visible text, such as "1520", the translated multiplication
    // sign and "1024". Changing a list's selection from code sends no event, so the choice event
    // is sent by hand. A size missing from the list fails with the list's entries in the message.
    const auto choose = [&](int w, int h) {
        const int index = live->FindString(wxString::Format("%d %s %d", w, wxString(lingrel_string("ids_mul")), h));
        ASSERT_GE(index, 0) << w << " x " << h << " among " << wxJoin(live->GetStrings(), '|');
        live->SetSelection(index);
        wxCommandEvent e(wxEVT_CHOICE, IDC_PREVIEW_LIVE);
        e.SetEventObject(live);
        e.SetInt(index);
        live->ProcessWindowEvent(e);
    };
    // Right and bottom are exclusive, so they may equal the width and height. An empty or inverted
    // rectangle counts as not inside, which keeps a collapsed one from passing.
    const auto inside = [](const RECT& r, int w, int h) {
        return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.right > r.left && r.bottom > r.top;
    };
    // Rounds outwards for the check: left and top lose their fraction, right and bottom go up.
    // Edges of 10.4 and 20.2 become 10 and 21, so a part of a pixel beyond the border is noticed.
    const auto shown = [](const FloatRect& f) {
        return RECT{static_cast<LONG>(f.left), static_cast<LONG>(f.top), static_cast<LONG>(std::ceil(f.right)),
                    static_cast<LONG>(std::ceil(f.bottom))};
    };
    ASSERT_EQ(LiveGeometry.videoWidth, 3080);
    // Both rectangles in the far corner of the large picture, as a user drags them there.
    const RECT corner{2600, 1700, 3000, 2000};
    // The corner starts at x 2600 and y 1700, wholly outside a 1520 x 1024 picture, so the change
    // to the small size has to move both rectangles and not just trim them.
    ASSERT_GE(camera->put_AEAuxRect(&corner), 0);
    ASSERT_GE(camera->put_AWBAuxRect(&corner), 0);
    // The rectangles were written straight to the camera, past the view, so the view has to read
    // them again before it can draw them.
    view->CameraAreas().ReadCameraOverlays();
    const struct Step {
        int w, h;
    } steps[] = {{1520, 1024}, {3080, 2048}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.w);
        choose(step.w, step.h);
        ASSERT_TRUE(ui::test::PumpUntil([&] { return LiveGeometry.videoWidth == step.w && view->LiveFramesSeen() > 0; },
                                        10000));
        // The view is fetched afresh from the frame here, and three frames must have arrived
        // before the rectangles are read, so the check sees the new size in use.
        ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= 3; }, 10000));
        wxTheApp->ProcessPendingEvents();
        RECT ae{}, awb{};
        ASSERT_GE(camera->get_AEAuxRect(&ae), 0);
        ASSERT_GE(camera->get_AWBAuxRect(&awb), 0);
        EXPECT_TRUE(inside(ae, step.w, step.h))
            << "camera exposure " << ae.left << "," << ae.top << " " << ae.right << "," << ae.bottom;
        EXPECT_TRUE(inside(awb, step.w, step.h))
            << "camera white balance " << awb.left << "," << awb.top << " " << awb.right << "," << awb.bottom;
        // Index 0 is the exposure rectangle and index 1 the white balance one.
        const RECT viewAe = shown(view->CameraAreas().CameraRect(0)),
                   viewAwb = shown(view->CameraAreas().CameraRect(1));
        EXPECT_TRUE(inside(viewAe, step.w, step.h))
            << "drawn exposure " << viewAe.left << "," << viewAe.top << " " << viewAe.right << "," << viewAe.bottom;
        EXPECT_TRUE(inside(viewAwb, step.w, step.h)) << "drawn white balance " << viewAwb.left << "," << viewAwb.top
                                                     << " " << viewAwb.right << "," << viewAwb.bottom;
    }
}

TEST_F(LiveRoad, FlipOfACaptureDeviceGoesThroughStrovidAndOnlyTheFamiliesTellTheMainFrame)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    cam.controls[V4L2_CID_HFLIP] = {0, 0, 1, 1, 0};
    cam.controls[V4L2_CID_VFLIP] = {0, 0, 1, 1, 0};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    CCameraPane* pane = main->CameraPane();
    HSTROVID session = CameraFrame()->SessionHandle();
    CCameraFlipDlg* flip = pane->Groups().FlipGroup();
    settingsroad::FlipMessages messages(main);

    // UVC: Strovid's own mirror bits, no message.
    pane->Attach(session, nullptr, SessionKindDevice, 0, nullptr);
    flip->RefreshFromDevice();
    EXPECT_TRUE(flip->FindWindow(IDC_FLIP_H)->IsEnabled());
    settingsroad::Tick(flip, IDC_FLIP_V, true);
    // Horizontal is bit 1 and vertical bit 2. Ticking V gives 2, adding H gives 3, and clearing V
    // leaves 1, so each box must change its own bit and keep the other.
    EXPECT_EQ(strovid_get_flip(session), 2);
    settingsroad::Tick(flip, IDC_FLIP_H, true);
    EXPECT_EQ(strovid_get_flip(session), 3);
    settingsroad::Tick(flip, IDC_FLIP_V, false);
    EXPECT_EQ(strovid_get_flip(session), 1);
    wxTheApp->ProcessPendingEvents();
    // Pending events were handled just before, so a message that had been queued would be in the
    // list by now.
    EXPECT_TRUE(messages.seen.empty());

    // fbs: properties 3 and 4, and the message for each.
    pane->Attach(session, nullptr, SessionKindDevice, AttachFbs, nullptr);
    settingsroad::Tick(flip, IDC_FLIP_H, true);
    settingsroad::Tick(flip, IDC_FLIP_V, true);
    wxTheApp->ProcessPendingEvents();
    long h = 0, v = 0;
    // Property 3 holds the horizontal flip and property 4 the vertical one; their messages carry 1
    // and 2.
    ASSERT_GE(strovid_get_fbs(session, 3, &h), 0);
    ASSERT_GE(strovid_get_fbs(session, 4, &v), 0);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(messages.seen, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
    // The boxes read the device back.
    settingsroad::Tick(flip, IDC_FLIP_H, false);
    // Makes the box disagree with the device on purpose, without an event that would write to it.
    // The state change must then bring H back to off from the device while V stays on.
    static_cast<wxCheckBox*>(flip->FindWindow(IDC_FLIP_H))->SetValue(true);
    flip->OnCameraStateChanged(true, 2);
    EXPECT_FALSE(static_cast<wxCheckBox*>(flip->FindWindow(IDC_FLIP_H))->GetValue());
    EXPECT_TRUE(static_cast<wxCheckBox*>(flip->FindWindow(IDC_FLIP_V))->GetValue());
    // Destroying a top-level window in wxWidgets just marks it for deletion; the idle pass carries
    // it out, here while the scripted camera is still in scope.
    CameraFrame()->Destroy();
    wxTheApp->ProcessIdle();
}
