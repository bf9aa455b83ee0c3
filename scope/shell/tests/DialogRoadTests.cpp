// The dialogs behind the views' hosts and the commands, run through the real program:
// start-up, the real view, the built camera library with its simulated camera.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "dialogs/CalibrationDlgs.h"
#include "dialogs/SmallDlgs.h"
#include "dialogs/St4Dlg.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "res/CommandIds.h"
#include "shell/AppCommands.h"
#include "shell/DialogCommands.h"
#include "shell/DialogHosts.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ViewHosts.h"
#include "view/ViewInteraction.h"
#include "win/PackedDib.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

namespace {

// Goes through the toolkit's list in order and takes the first match. A window already marked for
// deletion stays in that list until idle time, so it is skipped; otherwise a second dialog of the
// same type could be confused with the one just closed. Null when none is up.
template <class T> T* FindTopLevel()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<T*>(w); t && !t->IsBeingDeleted()) return t;
    return nullptr;
}

// Runs `act` on the first modal dialog of type T once it shows; Cancel ends it if it is
// still open then.
template <class T> void WhenShown(std::function<void(T&)> act)
{
    // Must be called before the command that opens the dialog: the command does not return until
    // the modal loop ends, and the queued call runs inside that loop.
    wxTheApp->CallAfter([act] {
        T* dialog = FindTopLevel<T>();
        // Without a dialog `act` never runs, so the test notices through the missing effect and
        // not through a failure here.
        if (!dialog) return;
        act(*dialog);
        // `act` usually presses a button that has already ended the loop. Ending it here covers
        // the case where the press was refused, which would otherwise leave the test stuck in the
        // modal loop.
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
}

// Sends the click straight to the dialog's handlers, which have run when this returns. It does not
// look at whether the button is enabled, so a test that cares about that checks IsEnabled first.
void PressButton(wxWindow* dialog, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(GetDlgItem(dialog, id));
    dialog->ProcessWindowEvent(event);
}

// The guide port of the live frame's camera: true while a pulse runs.
bool PulseRunning(CScopeFrame* frame)
{
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    void* st4 = nullptr;
    // No camera object or no guide interface reads as "no pulse". A false result therefore says
    // something about the port only when the camera is known to have one.
    if (!camera || camera->QueryInterface(IID_IZarvixST4, &st4) != S_OK || !st4) return false;
    static_cast<IZarvixST4*>(st4)->Release();
    return static_cast<IZarvixST4*>(st4)->ST4PlusGuideState() == S_OK;
}

// Looks at the direct children of the view only; null means that the window is not open.
CSt4Dlg* St4Window(CScopeView* view)
{
    for (wxWindow* child : view->GetChildren())
        if (auto* dialog = dynamic_cast<CSt4Dlg*>(child)) return dialog;
    return nullptr;
}

// The live road with the calibration dialogs' host the program hands down at start-up; other
// tests get theirs back.
class DialogRoad : public LiveRoad {
protected:
    void TearDown() override
    {
        // The magnification table and the hosts are globals that outlive the fixture, so each test
        // has to leave them empty. The image windows go first, while the program is still running,
        // and the hosts are reset only after the base class has shut down.
        CloseStillsSince(0);
        std::memset(static_cast<void*>(&AppMagnification()), 0, sizeof(MagnificationRecords));
        // The table was cleared directly in memory, so whatever is derived from it has to be
        // brought into line by hand.
        SyncMagnificationScales();
        LiveRoad::TearDown();
        ViewHosts = ViewHostScripts{};
    }
    // As a member it lives until the fixture is destroyed, which is after TearDown has finished.
    ScopedDataHome home{"dialog-road-"};
};

// The guide window is offered only for a camera with the guide port: a model whose flags carry it.
// A camera of its own, plugged only in a process of its own.
class St4DialogRoad : public AloneRoad<DialogRoad> {
protected:
    St4DialogRoad() : AloneRoad(nullptr) {}
    const char* SimulatedCameras() const override { return "1008"; }
};

// Drives one window through refused input, a long pulse, a short pulse and closing. The port's
// state is read from the camera itself, so the checks do not rely on what the dialog believes.
// Each stage has to leave the port idle, because a press during a pulse is ignored.
TEST_F(St4DialogRoad, St4WindowDrivesTheSimulatedGuidePort)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    // Written before the command, because the window takes its starting duration from the profile
    // when it opens.
    run->app->Profile().WriteProfileInt(L"Settings", L"St4DlgDuration", 50);
    ASSERT_TRUE(Enabled(view, cmd::St4Test)) << "the guide window's command is offered for this camera";
    SendCommand(view, cmd::St4Test);
    CSt4Dlg* dialog = St4Window(view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetDlgItemText(dialog, CSt4Dlg::Duration), "100") << "a stored 50 starts at 100";

    ui::test::ScopedMessageBoxAnswer box(IDOK);
    const wxString range = wxString::Format(wxString(lingrel_string("ids_intminmax")), 100, 60000);
    // 99 and 60001 lie one step outside the limits 100 and 60000. "1e3" would be 1000 and in range
    // if read as a floating-point number, so its refusal shows that only plain whole numbers are
    // taken.
    for (const char* typed : {"99", "60001", "-100", "1e3"}) {
        SetDlgItemText(dialog, CSt4Dlg::Duration, typed);
        // One box answers all four inputs, so each round compares with the count before it.
        const int before = box.Count();
        dialog->Pulse(0);
        ASSERT_EQ(box.Count(), before + 1) << typed;
        EXPECT_EQ(box.Last().text, range);
        EXPECT_TRUE(box.Last().flags & MB_ICONWARNING);
        EXPECT_FALSE(PulseRunning(frame)) << typed << ": nothing is sent";
        EXPECT_TRUE(GetDlgItem(dialog, CSt4Dlg::Up)->IsEnabled());
    }
    // The longest pulse runs until stopped; while it runs a press does nothing.
    SetDlgItemText(dialog, CSt4Dlg::Duration, "60000");
    // A minute is far longer than the checks that follow, so the pulse cannot run out by itself
    // between them.
    dialog->Pulse(2);
    EXPECT_TRUE(PulseRunning(frame));
    EXPECT_EQ(dialog->DurationMs(), 60000);
    EXPECT_FALSE(GetDlgItem(dialog, CSt4Dlg::Right)->IsEnabled());
    // 500 is valid and differs from 60000, so if the second press were accepted, DurationMs would
    // change to 500.
    SetDlgItemText(dialog, CSt4Dlg::Duration, "500");
    dialog->Pulse(3);
    EXPECT_EQ(dialog->DurationMs(), 60000);
    // The tick is called by hand instead of waiting for the timer. It must leave the buttons
    // disabled while the port reports a pulse.
    dialog->OnTimer();
    EXPECT_FALSE(GetDlgItem(dialog, CSt4Dlg::Left)->IsEnabled()) << "still running";
    PressButton(dialog, CSt4Dlg::Stop);
    EXPECT_FALSE(PulseRunning(frame));
    // With the port idle, the same tick has to leave all four directions enabled.
    dialog->OnTimer();
    for (int id : {CSt4Dlg::Up, CSt4Dlg::Down, CSt4Dlg::Right, CSt4Dlg::Left})
        EXPECT_TRUE(GetDlgItem(dialog, id)->IsEnabled()) << id;
    // The shortest is sent as well.
    SetDlgItemText(dialog, CSt4Dlg::Duration, "100");
    dialog->Pulse(1);
    // These checks read the dialog and not the port, since a pulse of 100 ms may be over before
    // the camera is asked.
    EXPECT_EQ(dialog->DurationMs(), 100);
    EXPECT_FALSE(GetDlgItem(dialog, CSt4Dlg::Down)->IsEnabled());

    // The command does not close the window under its message box.
    {
        // The answer runs while Pulse is still on the stack waiting for the box. If the toggle
        // closed the window here, Pulse would return into a destroyed dialog.
        ui::test::ScopedMessageBoxAnswer toggling([&](const ui::MessageBoxRequest&) {
            view->ToolWindows().ToggleSt4Dialog();
            return IDOK;
        });
        SetDlgItemText(dialog, CSt4Dlg::Duration, "99");
        dialog->Pulse(0);
        EXPECT_EQ(toggling.Count(), 1);
    }
    EXPECT_EQ(St4Window(view), dialog);
    EXPECT_TRUE(view->ToolWindows().HasSt4Window());

    // Closing stops a running pulse and keeps the last duration sent.
    PressButton(dialog, CSt4Dlg::Stop);
    dialog->OnTimer();
    SetDlgItemText(dialog, CSt4Dlg::Duration, "60000");
    dialog->Pulse(0);
    ASSERT_TRUE(PulseRunning(frame));
    view->ToolWindows().ToggleSt4Dialog();
    // The view forgets the window at once. The window object itself may be deleted only at idle
    // time, hence the ProcessIdle below.
    EXPECT_FALSE(view->ToolWindows().HasSt4Window());
    EXPECT_FALSE(PulseRunning(frame)) << "the stop pulse";
    wxTheApp->ProcessIdle();
    // 60000 was the last duration sent. The 99 refused earlier and the 50 stored at the start must
    // not be found here.
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"Settings", L"St4DlgDuration", 0), 60000u);
    // Closing without a pulse sends the stop as well (the port stays idle, no error).
    view->ToolWindows().ToggleSt4Dialog();
    ASSERT_NE(St4Window(view), nullptr);
    view->ToolWindows().ToggleSt4Dialog();
    EXPECT_FALSE(PulseRunning(frame));
    wxTheApp->ProcessIdle();
}

TEST_F(St4DialogRoad, St4WindowOutlivesItsViewUnderTheMessageBox)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    SendCommand(view, cmd::St4Test);
    // The weak reference turns null when the window is destroyed, so the test can ask whether it
    // still exists without touching freed memory.
    wxWeakRef<CSt4Dlg> dialog = St4Window(view);
    ASSERT_TRUE(dialog);
    // The camera window goes while the range message is up.
    ui::test::ScopedMessageBoxAnswer box([&](const ui::MessageBoxRequest&) {
        // Destroying the frame and running idle inside the answer deletes the view while Pulse
        // waits for the box. The dialog has to survive until Pulse has returned.
        main->ActiveCameraFrame()->Destroy();
        wxTheApp->ProcessIdle();
        return IDOK;
    });
    SetDlgItemText(dialog, CSt4Dlg::Duration, "99");
    dialog->Pulse(0);
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(main->ActiveCameraFrame(), nullptr);
    // Without a view and session every button does nothing, and the window is on its way.
    ASSERT_TRUE(dialog);
    // The field still holds 99, so a dialog that went on reading its input would raise a second
    // box; the count staying at 1 shows that it returns early.
    dialog->Pulse(0);
    dialog->StopPulse();
    EXPECT_EQ(box.Count(), 1);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(dialog);
}

TEST_F(DialogRoad, CalibrationByALineInTheLiveViewBecomesTheCurrentEntry)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    std::vector<WPARAM> posted;
    main->Bind(ui::MessageTag<CalibrationChanged>(), [&](ui::TypedMessageEvent<CalibrationChanged>& e) {
        // Skipping the event lets the main frame's own handler see it too; without that, the test
        // would swallow the message.
        posted.push_back(e.Payload().table);
        e.Skip();
    });
    // The geometry is a global, so it is put back at the end. Equal video and sensor sizes with
    // binning 1 mean that a length in the picture needs no scaling, and the 200 pixels below count
    // as 200.
    const LiveGeometryRecord saved = LiveGeometry;
    LiveGeometry.videoWidth = LiveGeometry.sensorWidth;
    LiveGeometry.videoHeight = LiveGeometry.sensorHeight;
    LiveGeometry.binning = 1;
    {
        // The answer holds for the command only. The dialog is modeless, so RunCommand returns
        // with it still open.
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        view->RunCommand(cmd::Calibrate);
    }
    CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(view->Calibration().Dialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(GetDlgItem(dialog, IDC_CAL_APPLY)->IsShown()) << "no Apply in a live view";
    // The line is 200 pixels long and is declared to be 10 micrometres: 20 pixels per micrometre,
    // or 2e7 per metre, the unit in which the resolution is stored.
    const double line[4] = {10, 10, 210, 10};
    dialog->SetLine(line);
    SetDlgItemText(dialog, IDC_CAL_NAME, "40");
    dynamic_cast<wxChoice*>(GetDlgItem(dialog, IDC_CAL_UNIT))->SetSelection(3);
    SetDlgItemText(dialog, IDC_CAL_LENGTH, "10");
    ASSERT_TRUE(GetDlgItem(dialog, wxID_OK)->IsEnabled());
    PressButton(dialog, wxID_OK);
    EXPECT_EQ(view->Calibration().Dialog(), nullptr);
    const MagnificationRecords& table = AppMagnification();
    ASSERT_EQ(table.Count(), 1);
    // The typed "40" is stored with an X added.
    EXPECT_EQ(U16ToWide(table.entries[0].name, 32), L"40X");
    EXPECT_DOUBLE_EQ(table.entries[0].resolution, 2e7);
    EXPECT_EQ(run->app->MagnificationIndex(), 0);
    // The change is announced through the event queue, so the list stays empty until pending
    // events run. Exactly one message is expected.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(posted, std::vector<WPARAM>{1});
    wxTheApp->ProcessIdle();
    LiveGeometry = saved;
}

TEST_F(DialogRoad, StillViewCalibrationResolutionAndDpiThroughTheViewsCommands)
{
    TempFolder files;
    const std::filesystem::path file = files.path / "still.png";
    PackedDib image = DibAllocate(300, 200, 24);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(file.wstring().c_str(), image, &info));
    // The pixels are in the file now; the view loads its own image from there.
    std::free(image);
    ASSERT_TRUE(TheAppHost->OpenFile(file.wstring()));
    wxTheApp->ProcessPendingEvents();
    ASSERT_FALSE(OpenStillViews().empty());
    // The view just opened is the last in the list.
    CScopeView* view = OpenStillViews().back();
    view->SetZoom(1, 1);

    // Calibrate with Apply: the image takes the resolution, the dialog stays.
    view->RunCommand(cmd::Calibrate);
    CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(view->Calibration().Dialog());
    ASSERT_NE(dialog, nullptr);
    // 150 pixels for 3 mm are 50 per mm, hence 50000 per metre below.
    const double line[4] = {0, 0, 0, 150};
    dialog->SetLine(line);
    dynamic_cast<wxChoice*>(GetDlgItem(dialog, IDC_CAL_UNIT))->SetSelection(2); // mm
    SetDlgItemText(dialog, IDC_CAL_LENGTH, "3");
    ASSERT_TRUE(GetDlgItem(dialog, IDC_CAL_APPLY)->IsShown());
    ASSERT_TRUE(GetDlgItem(dialog, IDC_CAL_APPLY)->IsEnabled());
    PressButton(dialog, IDC_CAL_APPLY);
    EXPECT_DOUBLE_EQ(view->Document().Info().resolution, 50000.0);
    EXPECT_EQ(view->Calibration().Dialog(), dialog->ViewHandle());
    PressButton(dialog, wxID_CANCEL);
    EXPECT_EQ(view->Calibration().Dialog(), nullptr);
    EXPECT_EQ(AppMagnification().Count(), 0) << "Cancel stores nothing";
    wxTheApp->ProcessIdle();

    // Resolution: 2 pixels per micrometre.
    run->app->Profile().WriteProfileInt(L"Settings", L"ResDlgCombo", 3);
    WhenShown<CResDlg>([](CResDlg& d) {
        SetDlgItemText(&d, CResDlg::Value, "2");
        PressButton(&d, wxID_OK);
    });
    view->ImageCommands().RunImageCommand(cmd::Resolution);
    EXPECT_DOUBLE_EQ(view->Document().Info().resolution, 2e6);
    // DPI: 300 marks the image modified.
    view->Document().SetModified(false);
    WhenShown<CDpiDlg>([](CDpiDlg& d) {
        SetDlgItemText(&d, CDpiDlg::Value, "300");
        PressButton(&d, wxID_OK);
    });
    view->ImageCommands().RunImageCommand(cmd::Dpi);
    // 300 / 0.0254 is 11811.02, stored as 11811 pixels per metre.
    EXPECT_EQ(view->Document().Image()->biXPelsPerMeter, static_cast<LONG>(std::lround(300 / 0.0254)));
    EXPECT_TRUE(view->Document().Flags() & ViewFlagModified);
    // Leaves no modified image behind for TearDown to close.
    view->Document().SetModified(false);
}

TEST_F(DialogRoad, WatermarkAndOpenUrlFromTheMainFrame)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    // The dialog has to show the stored 50 when it opens and write the typed 30 back on OK.
    run->app->Profile().WriteProfileInt(L"Water", L"Transparnet", 50);
    WhenShown<CWatermarkDlg>([](CWatermarkDlg& d) {
        EXPECT_EQ(GetDlgItemText(&d, CWatermarkDlg::TransparencyEdit), "50");
        SetDlgItemText(&d, CWatermarkDlg::TransparencyEdit, "30");
        PressButton(&d, wxID_OK);
    });
    SendCommand(main, cmd::VideoWatermark);
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"Water", L"Transparnet", 0), 30u);

    // Open URL: while a camera window is open the command is off.
    EXPECT_FALSE(Enabled(main, cmd::OpenUrl));
    main->ActiveCameraFrame()->Destroy();
    // Destroy only schedules the deletion; the frame is gone, and the command available again,
    // after idle processing.
    wxTheApp->ProcessIdle();
    ASSERT_TRUE(Enabled(main, cmd::OpenUrl));
    std::vector<std::pair<std::wstring, LPARAM>> opened;
    ui::BindMessage<OpenVideoRequest>(
        main, [&](const OpenVideoRequest& request) { opened.emplace_back(request.path, request.url ? 1 : 0); });
    WhenShown<COpenurlDlg>([](COpenurlDlg& d) {
        // The blanks around the address must be cut off. The second round types blanks only, which
        // leaves an empty address.
        SetDlgItemText(&d, COpenurlDlg::AddressEdit, "  rtsp://camera.local/live  ");
        PressButton(&d, wxID_OK);
    });
    SendCommand(main, cmd::OpenUrl);
    WhenShown<COpenurlDlg>([](COpenurlDlg& d) {
        SetDlgItemText(&d, COpenurlDlg::AddressEdit, "   ");
        PressButton(&d, wxID_OK);
    });
    SendCommand(main, cmd::OpenUrl);
    // Requests are delivered from the queue, so both rounds are judged together: one entry means
    // that the second sent nothing.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(opened.size(), 1u) << "an empty address opens nothing";
    EXPECT_EQ(opened[0].first, L"rtsp://camera.local/live");
    EXPECT_EQ(opened[0].second, 1);
}

} // namespace

namespace {

TEST_F(DialogRoad, SavePromptOverSeveralModifiedWindowsAnswersForAll)
{
    TempFolder files;
    for (const char* name : {"a.png", "b.png"}) {
        const std::filesystem::path file = files.path / name;
        PackedDib image = DibAllocate(40, 30, 24);
        ImageInfo info{};
        ASSERT_TRUE(Graviel_Save(file.wstring().c_str(), image, &info));
        std::free(image);
        ASSERT_TRUE(TheAppHost->OpenFile(file.wstring()));
        // Opening finishes through pending events; before that the last view could still be the
        // previous image.
        wxTheApp->ProcessPendingEvents();
        OpenStillViews().back()->Document().SetModified(true);
    }
    ASSERT_EQ(OpenStillViews().size(), 2u);
    // No box is expected. It is set up so that a question for a single window would be counted
    // instead of blocking the test.
    ui::test::ScopedMessageBoxAnswer box(IDNO);
    // Cancel keeps both; No to All closes both without a further question.
    WhenShown<CPromptSaveDlg>([](CPromptSaveDlg& d) { PressButton(&d, CPromptSaveDlg::CancelAll); });
    main->CloseFrames(nullptr);
    // Windows closed by mistake would disappear here, so the count below is read after it.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(OpenStillViews().size(), 2u);
    WhenShown<CPromptSaveDlg>([](CPromptSaveDlg& d) { PressButton(&d, CPromptSaveDlg::NoToAll); });
    main->CloseFrames(nullptr);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(OpenStillViews().empty());
    EXPECT_EQ(box.Count(), 0);
    // The answer for all windows lasts for one closing only and must be back at 0 afterwards.
    EXPECT_EQ(ProcessSaveAnswer, 0);
}

} // namespace

namespace {

TEST_F(DialogRoad, MagnificationCommandKeepsTheCurrentEntryThroughADelete)
{
    MagnificationRecords& table = AppMagnification();
    const wchar_t* names[] = {L"4X", L"10X", L"20X", L"40X", L"100X"};
    for (int i = 0; i < 5; ++i) {
        WideToU16(names[i], table.entries[i].name, 32);
        table.entries[i].resolution = 1000.0 * (i + 1);
    }
    // The entries were written directly into the table, so the derived scales are updated before
    // anything uses them.
    SyncMagnificationScales();
    run->app->SetMagnificationIndex(3);
    ui::test::ScopedMessageBoxAnswer yes(IDYES);
    ASSERT_TRUE(Enabled(main, cmd::Magnification));
    WhenShown<CMagDlg>([](CMagDlg& d) {
        d.Select(0);
        d.DeleteSelected();
        PressButton(&d, wxID_OK);
    });
    SendCommand(main, cmd::Magnification);
    EXPECT_EQ(yes.Count(), 1) << "the delete question";
    ASSERT_EQ(table.Count(), 4);
    // The current entry is kept by identity, not by position: removing index 0 moves 40X from
    // index 3 to 2, and the current index has to follow.
    EXPECT_EQ(run->app->MagnificationIndex(), 2);
    EXPECT_EQ(U16ToWide(table.entries[2].name, 32), L"40X") << "the same calibration stays current";
    // Cancel keeps the application's table.
    WhenShown<CMagDlg>([](CMagDlg& d) {
        // The dialog edits its own copy, so clearing it has no effect on the application's table
        // unless OK is pressed.
        d.ClearAll();
        PressButton(&d, wxID_CANCEL);
    });
    SendCommand(main, cmd::Magnification);
    EXPECT_EQ(table.Count(), 4);
    EXPECT_EQ(run->app->MagnificationIndex(), 2);
}

} // namespace
