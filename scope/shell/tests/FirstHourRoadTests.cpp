// What a new user meets first, through the real start-up, the real capture layer and the
// simulated camera: the live status figures, the pixel read-out, wheel zoom and the like.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "StillRoad.h"
#include "camerapane/CameraPane.h"
#include "dialogs/SmallDlgs.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/DialogHosts.h"
#include "shell/MainStatus.h"
#include "shell/ScopeApp.h"
#include "strovid/Dialogs.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "ui/TasksPane.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoPane.h"
#include "view/ViewHosts.h"
#include "win/PackedDib.h"

using namespace shelltest;

namespace {

// The frame-rate pane's two figures; false when the text is not "<rate>: r; <frame>: n".
bool ReadRatePane(const std::wstring& text, double& rate, unsigned long& frames)
{
    const std::wstring head = std::wstring(lingrel_string("ids_framerate")) + L": ";
    const std::wstring middle = std::wstring(L"; ") + lingrel_string("ids_frame") + L": ";
    if (text.rfind(head, 0) != 0) return false;
    const auto split = text.find(middle);
    if (split == std::wstring::npos) return false;
    rate = std::wcstod(text.c_str() + head.size(), nullptr);
    frames = std::wcstoul(text.c_str() + split + middle.size(), nullptr, 10);
    return true;
}

class FirstHourLive : public LiveRoad, public ::testing::WithParamInterface<bool> {
protected:
    bool Astronomy() const override { return GetParam(); }
};

// The simulated camera streams several frames a second: the status bar counts them and
// shows a rate from the first seconds of plain live video, without any recording.
TEST_P(FirstHourLive, TheStatusBarCountsTheDeliveredFramesAndShowsTheirRate)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    double rate = 0;
    unsigned long first = 0, later = 0;
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return ReadRatePane(main->Status().PaneText(173), rate, first) && first >= 3 && rate > 0; }, 10000))
        << "pane 173: \"" << wxString(main->Status().PaneText(173)) << "\"";
    // Over a span the count keeps rising with the stream.
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return ReadRatePane(main->Status().PaneText(173), rate, later) && later >= first + 5; }, 10000))
        << "pane 173: \"" << wxString(main->Status().PaneText(173)) << "\" after " << first;
    EXPECT_GT(rate, 0.5);
    EXPECT_LT(rate, 200.0);
}

// The live zoom in percent, as the zoom box shows it.
int LiveZoomPercent(const CScopeView* view)
{
    const auto [den, num] = view->Live().RememberedLiveZoom();
    return den ? num * 100 / den : 0;
}

wxMouseEvent WheelStep(wxWindow* window, int rotation, bool shift, bool ctrl)
{
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    if (window) {
        e.SetEventObject(window);
        e.SetId(window->GetId());
        e.m_x = window->GetClientSize().x / 2;
        e.m_y = window->GetClientSize().y / 2;
    }
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    e.m_linesPerAction = 3;
    e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    e.SetShiftDown(shift);
    e.SetControlDown(ctrl);
    return e;
}

// A wheel step forward over the picture zooms in one step, back zooms out; with Shift or Ctrl
// held the zoom stays. The middle button fits the picture, and sets 100 % with Ctrl or Shift.
TEST_P(FirstHourLive, TheWheelZoomsInStepsAndTheMiddleButtonFitsOrSetsOneToOne)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    view->ZoomPercent(50);
    ASSERT_EQ(LiveZoomPercent(view), 50);
    struct Case {
        int rotation;
        bool shift, ctrl;
        int expected;
    } cases[] = {
        {120, false, false, 60},  {120, false, false, 67}, {-120, false, false, 60}, {-120, false, false, 50},
        {-120, false, false, 40}, {120, true, false, 40},  {-120, false, true, 40},  {0, false, false, 40},
    };
    for (const Case& c : cases) {
        wxMouseEvent e = WheelStep(view, c.rotation, c.shift, c.ctrl);
        view->ProcessWindowEvent(e);
        EXPECT_EQ(LiveZoomPercent(view), c.expected)
            << "rotation " << c.rotation << " shift " << c.shift << " ctrl " << c.ctrl;
    }
    // The middle button: with Shift or Ctrl 100 %, without them the whole picture.
    auto middle = [&](bool shift, bool ctrl) {
        wxMouseEvent e(wxEVT_MIDDLE_DOWN);
        e.SetEventObject(view);
        e.SetShiftDown(shift);
        e.SetControlDown(ctrl);
        view->ProcessWindowEvent(e);
        return LiveZoomPercent(view);
    };
    view->ZoomPercent(100);
    wxTheApp->Yield(true);
    const int fitted = middle(false, false);
    // A fit of a 3080 x 2048 picture into a window of a test display is below 100 %.
    EXPECT_LT(fitted, 100);
    EXPECT_GT(fitted, 0);
    view->ZoomPercent(400);
    EXPECT_EQ(middle(false, true), 100);
    EXPECT_LT(middle(false, false), 100);
    EXPECT_EQ(middle(true, false), 100);
}

INSTANTIATE_TEST_SUITE_P(BothModes, FirstHourLive, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Astronomy") : std::string("Microscope");
                         });

template <typename T> T* FindChild(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* found = FindChild<T>(child)) return found;
    }
    return nullptr;
}

std::vector<std::uint8_t> Pixels(ConstPackedDib image)
{
    const BYTE* bytes = DibPixels(image);
    return std::vector<std::uint8_t>(bytes, bytes + DibRowStride(image) * static_cast<std::size_t>(image->biHeight));
}

// The pane's back arrow returns the picture to the step before, the forward arrow to the one
// after, as a user clicks them on its toolbar.
TEST(FirstHourStill, TheUndoPanesArrowsStepThroughTheHistory)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.OpenRamp());
    CScopeView* view = OpenStillViews().back();
    CUrImplPane* pane = FindChild<CUrImplPane>(road.main);
    ASSERT_NE(pane, nullptr);
    const std::vector<std::uint8_t> opened = Pixels(view->Document().Image());
    SendCommand(road.main, cmd::Invert); // Image > Invert
    wxTheApp->ProcessPendingEvents();
    const std::vector<std::uint8_t> inverted = Pixels(view->Document().Image());
    ASSERT_NE(inverted, opened);
    ASSERT_EQ(pane->List()->GetItemCount(), 2);
    auto click = [&](int tool) {
        wxToolBar* tools = pane->Tools();
        // The update the idle time gives every window; a click reaches only an enabled
        // button of an enabled bar.
        tools->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
        ASSERT_TRUE(tools->IsThisEnabled()) << "the bar takes no clicks";
        ASSERT_TRUE(tools->GetToolEnabled(tool)) << "tool " << tool;
        wxCommandEvent e(wxEVT_TOOL, tool);
        e.SetEventObject(tools);
        tools->ProcessWindowEvent(e);
        wxTheApp->ProcessPendingEvents();
    };
    struct Step {
        int tool;
        const std::vector<std::uint8_t>& shows;
        int checkedRow;
    } const steps[] = {{cmd::UndoBack, opened, 0}, {cmd::UndoForward, inverted, 1}, {cmd::UndoBack, opened, 0}};
    for (const Step& step : steps) {
        click(step.tool);
        EXPECT_TRUE(Pixels(view->Document().Image()) == step.shows) << "after tool " << step.tool;
        EXPECT_TRUE(pane->List()->IsItemChecked(step.checkedRow)) << "after tool " << step.tool;
        EXPECT_FALSE(pane->List()->IsItemChecked(1 - step.checkedRow)) << "after tool " << step.tool;
    }
}

// Runs a command and hands each modal dialog it opens to `act` once that dialog's loop runs;
// a dialog `act` leaves open is cancelled.
class DialogActor final : public wxModalDialogHook {
public:
    explicit DialogActor(std::function<void(wxDialog*)> act) : m_act(std::move(act)) { Register(); }
    ~DialogActor() override { Unregister(); }
    int opened = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++opened;
        wxTheApp->CallAfter([this, dialog] {
            m_act(dialog);
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_act;
};

// The small things of the first hour with a still image, each a row: what a user does and
// what must hold afterwards.
TEST(FirstHourStill, SmallThingsOfTheImageWindow)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.OpenRamp());
    CScopeView* view = OpenStillViews().back();
    // The program's services, with the save dialog answered by the row that needs it.
    viewtest::ScriptedViewHosts scripted{true};
    viewtest::ViewHostScripts& ViewHosts = scripted.slots;
    struct Row {
        const char* what;
        std::function<void()> check;
    } const rows[] = {
        {"the resolution dialog keeps a typed number when its unit changes",
         [&] {
             wxString shown;
             DialogActor actor([&](wxDialog* d) {
                 auto* value = dynamic_cast<wxTextCtrl*>(GetDlgItem(d, CResDlg::Value));
                 auto* units = dynamic_cast<wxChoice*>(GetDlgItem(d, CResDlg::Units));
                 if (!value || !units || units->GetCount() < 2) return;
                 value->SetValue("123.5"); // as typed: the edit reports the change
                 const int other = units->GetSelection() == 0 ? 1 : 0;
                 units->SetSelection(other);
                 wxCommandEvent chosen(wxEVT_CHOICE, CResDlg::Units);
                 chosen.SetEventObject(units);
                 chosen.SetInt(other);
                 units->ProcessWindowEvent(chosen);
                 shown = value->GetValue();
             });
             SendCommand(road.main, cmd::Resolution); // Image > Resolution...
             EXPECT_EQ(actor.opened, 1);
             EXPECT_EQ(shown, "123.5");
         }},
        {"after Save As the tab shows the new file name",
         [&] {
             const std::wstring target = (road.folder.path / "renamed.png").wstring();
             ViewHosts.SaveDialog = [&](wxWindow*, const SaveDialogRequest&, std::wstring& path, ImageInfo& meta) {
                 path = target;
                 meta.format = FindFormatByExtension(L"png");
                 return true;
             };
             SendCommand(road.main, ShellCommandId(cmd::FileSaveAs)); // File > Save As...
             wxTheApp->ProcessPendingEvents();
             EXPECT_TRUE(std::filesystem::exists(target));
             EXPECT_EQ(view->Frame()->GetTitle(), "renamed.png");
             EXPECT_EQ(view->Document().Path(), target);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.check();
    }
}

void MoveOver(CScopeView* view, wxPoint at)
{
    wxMouseEvent e(wxEVT_MOTION);
    e.SetEventObject(view);
    e.SetPosition(at);
    view->ProcessWindowEvent(e);
}

// Moving the pointer over an image shows the pixel's position and value; off the image the
// read-out empties.
TEST(FirstHourStill, ThePointerOverAnImageShowsThePixelsPositionAndValue)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.OpenRamp());
    CScopeView* view = OpenStillViews().back();
    view->SetZoom(1, 1);
    wxTheApp->ProcessPendingEvents();
    RECT r;
    view->GetImageRect(r);
    const POINT scroll = view->ScrollPosition();
    // The ramp's pixel (x, y) from the top: blue 4x, green 5 (47 - y), red 200.
    struct Case {
        int x, y;
        const wchar_t* text;
    } const cases[] = {{10, 5, L"10, 5: 200, 210, 40"}, {0, 0, L"0, 0: 200, 235, 0"}, {63, 47, L"63, 47: 200, 0, 252"}};
    for (const Case& c : cases) {
        MoveOver(view, wxPoint(r.left - scroll.x + c.x, r.top - scroll.y + c.y));
        EXPECT_EQ(road.main->Status().PaneText(179), c.text);
    }
    MoveOver(view, wxPoint(r.left - scroll.x + 70, r.top - scroll.y + 5));
    EXPECT_EQ(road.main->Status().PaneText(179), L"");
    // Leaving the window empties it too.
    MoveOver(view, wxPoint(r.left - scroll.x + 10, r.top - scroll.y + 5));
    ASSERT_NE(road.main->Status().PaneText(179), L"");
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetEventObject(view);
    view->ProcessWindowEvent(leave);
    EXPECT_EQ(road.main->Status().PaneText(179), L"");
}

// Over the live picture the live information pane shows the position and the value of the
// frame's pixel there, and follows the pointer.
TEST_P(FirstHourLive, ThePointerOverTheLivePictureShowsThePixelsPositionAndValue)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    view->ZoomPercent(100);
    wxTheApp->ProcessPendingEvents();
    RECT r;
    view->GetImageRect(r);
    const POINT scroll = view->ScrollPosition();
    for (const POINT at : {POINT{12, 34}, POINT{200, 100}}) {
        MoveOver(view, wxPoint(r.left - scroll.x + at.x, r.top - scroll.y + at.y));
        const std::wstring text = main->Status().PaneText(cmd::ExposurePane);
        int x = -1, y = -1;
        unsigned red = 999, green = 999, blue = 999;
        ASSERT_EQ(std::swscanf(text.c_str(), L"%d, %d: %u, %u, %u", &x, &y, &red, &green, &blue), 5) << wxString(text);
        EXPECT_EQ(x, at.x);
        EXPECT_EQ(y, at.y);
        EXPECT_LE(std::max({red, green, blue}), 255u);
    }
    // Beside a small picture the read-out empties.
    view->ZoomPercent(10);
    wxTheApp->ProcessPendingEvents();
    view->GetImageRect(r);
    const POINT now = view->ScrollPosition();
    ASSERT_LT(r.right - now.x + 10, view->GetClientSize().x);
    MoveOver(view, wxPoint(r.right - now.x + 10, r.top - now.y + 5));
    EXPECT_EQ(main->Status().PaneText(cmd::ExposurePane), L"");
}

class FirstHourLiveMicroscope : public LiveRoad {};

// The small things of the first hour with live video, each a row.
TEST_F(FirstHourLiveMicroscope, SmallThingsOfTheSideBarAndRecording)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CCameraPane* pane = main->CameraPane();
    ASSERT_NE(pane, nullptr);
    struct Row {
        const char* what;
        std::function<void()> check;
    } const rows[] = {
        {"the wheel over a slider of the side bar scrolls the side bar",
         [&] {
             wxSlider* slider = FindChild<wxSlider>(pane);
             ASSERT_NE(slider, nullptr);
             // A side bar shorter than its groups, scrolled to the top.
             pane->SetSize(pane->GetSize().x, 200);
             pane->Scroll(0, 0);
             wxTheApp->ProcessPendingEvents();
             const int value = slider->GetValue();
             const int before = pane->GetViewStart().y;
             wxMouseEvent e = WheelStep(nullptr, -120, false, false);
             e.SetEventObject(slider);
             e.SetId(slider->GetId());
             slider->ProcessWindowEvent(e);
             EXPECT_GT(pane->GetViewStart().y, before);
             EXPECT_EQ(slider->GetValue(), value);
         }},
        {"the record dialog starts in the capture folder and can browse for another",
         [&] {
             std::wstring expected;
             ASSERT_TRUE(TheViewNamingHost->PrepareRecordFolder(expected));
             wxString folder;
             bool browse = false;
             {
                 strovid::test::AnsweredDialogs dialogs([&](wxDialog& d) {
                     folder = GetDlgItemText(&d, STROVID_IDC_FOLDER);
                     browse = dynamic_cast<wxButton*>(d.FindWindow(STROVID_IDC_BROWSE)) != nullptr;
                     return static_cast<int>(wxID_CANCEL);
                 });
                 frame->Series().StartStopRecording();
                 EXPECT_EQ(dialogs.runs, 1);
             }
             EXPECT_EQ(folder, wxString(expected));
             EXPECT_TRUE(browse);
             EXPECT_EQ(strovid_fcapturing(frame->SessionHandle()), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.check();
    }
}

} // namespace
