// The acquisition session: its protocol walk against a recording source manager, and the
// main frame's import through our source manager over SANE's "test" back end.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../../platform/twain/tests/SaneTestBackEnd.h"
#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "res/CommandIds.h"
#include "shell/MainTwain.h"
#include "shell/Twain.h"
#include "twain/SourceManager.h"
#include "twain/testing/ManagerDouble.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"

using namespace shelltest;

namespace twaintest {

// ---- a recording source manager ----

struct Recorded {
    TW_UINT16 type, message;
    bool toSource; // addressed to the source (else the manager)
    // Compares all three fields, so the tests can check a whole conversation with EXPECT_EQ,
    // including the order of the calls and the party each was addressed to.
    bool operator==(const Recorded&) const = default;
};

// The session reaches the manager through a plain function pointer that carries no context, so the
// script and the record are static and shared by whatever session is running. Reset must run
// between sessions, or answers that were not taken would leak into the next one.
struct FakeDsm {
    static inline std::vector<Recorded> calls;
    // Return codes by (type, message), taken in order; unlisted calls succeed.
    static inline std::map<std::pair<TW_UINT16, TW_UINT16>, std::deque<TW_UINT16>> answers;
    // Image counts handed out one per MSG_ENDXFER. When the queue is empty the count is 0, meaning
    // no further image.
    static inline std::deque<TW_UINT16> pendingCounts;
    // The message the source claims to have raised. MSG_NULL makes DAT_EVENT answer that the event
    // is not the source's.
    static inline TW_UINT16 eventMessage = MSG_NULL;

    // Works in a fixed order: record the call, choose the usual return code, let a queued answer
    // replace it, then fill in the data that fits the final code.
    static TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32, TW_UINT16 type, TW_UINT16 message,
                           TW_MEMREF data)
    {
        EXPECT_STREQ(origin->ProductName, "TWAIN Application");
        // A null destination means the manager itself. That is why opening and closing the source
        // are recorded with toSource false, although they concern the source.
        calls.push_back({type, message, dest != nullptr});
        TW_UINT16 rc = TWRC_SUCCESS;
        if (type == DAT_EVENT) rc = eventMessage == MSG_NULL ? TWRC_NOTDSEVENT : TWRC_DSEVENT;
        if (type == DAT_IMAGENATIVEXFER) rc = TWRC_XFERDONE;
        // A queued answer wins over the defaults above, also for events and transfers. It is used
        // up by one call, so a repeated call falls back to the default.
        auto& queue = answers[{type, message}];
        if (!queue.empty()) {
            rc = queue.front();
            queue.pop_front();
        }
        // Written whatever the return code, because the session reads this field to learn what the
        // source wants.
        if (type == DAT_EVENT) static_cast<TW_EVENT*>(data)->TWMessage = eventMessage;
        if (type == DAT_PENDINGXFERS) {
            auto* pending = static_cast<TW_PENDINGXFERS*>(data);
            // The count is zeroed first, so MSG_RESET, which takes nothing from the queue, also
            // reports that no image is left.
            pending->Count = 0;
            if (message == MSG_ENDXFER && !pendingCounts.empty()) {
                pending->Count = pendingCounts.front();
                pendingCounts.pop_front();
            }
        }
        // A transfer scripted to fail or be cancelled leaves the caller's handle untouched. On
        // success the block passes to the session, and RecordingSession frees it in
        // OnImageReceived; its zeroed content is never looked at.
        if (type == DAT_IMAGENATIVEXFER && rc == TWRC_XFERDONE) {
            TW_HANDLE block = twain::GlobalAlloc(twain::GMEM_ZEROINIT, 40);
            *static_cast<TW_HANDLE*>(data) = block;
        }
        return rc;
    }
    static void Reset()
    {
        calls.clear();
        answers.clear();
        pendingCounts.clear();
        eventMessage = MSG_NULL;
    }
};

// The condition questions that follow an answer other than success: the first goes to the manager,
// the second to the open source.
constexpr Recorded Status{DAT_STATUS, MSG_GET, false}, SourceStatus{DAT_STATUS, MSG_GET, true};

// A session whose hooks write down what they are told instead of acting on it. Its backEnd member
// installs the fake manager, and being a member it is in place before the constructor body runs
// and stays until after the destructor body.
class RecordingSession : public CTwain {
public:
    RecordingSession()
    {
        FakeDsm::Reset();
        CTwain::ResetAvailability();
    }
    ~RecordingSession() override
    {
        // The walk down has to happen here and not in the base class: at this point the fake back
        // end is still installed and the overridden hooks with their vectors still exist.
        DropToState(1, nullptr);
        CTwain::ResetAvailability();
    }
    // The fake source manager, and a container allocation that fails the first `failures` times.
    struct FakeBackEnd final : TwainBackEnd {
        DSMENTRYPROC LoadEntry() override { return &FakeDsm::Entry; }
        TW_HANDLE AllocContainer(UINT flags, std::size_t bytes) override
        {
            // The counter drops with each allocation. With failures at 2 the first two calls
            // return null and the third gets real memory.
            return failures-- > 0 ? nullptr : twain::GlobalAlloc(flags, bytes);
        }
        int failures = 0;
        // Puts this object in the place of the program's back end for as long as the session
        // lives.
        win::HostRef<TwainBackEnd>::Scoped scope{TheTwainBackEnd, this};
    } backEnd;
    // Plays one window message from the source. The fake's answer is set first, because
    // ProcessMessage asks the manager whose message it is; the result is true when the session
    // took it. The value stays set until the next call.
    bool Filter(TW_UINT16 eventMessage)
    {
        FakeDsm::eventMessage = eventMessage;
        MSG msg{nullptr, twain::SourceMessage, eventMessage, 0};
        return ProcessMessage(&msg);
    }
    std::vector<int> states;
    std::vector<int> errors;
    int images = 0;
    bool negotiate = true;

protected:
    // Only gives the scripted verdict and sends nothing, so the DAT_CAPABILITY call in the
    // expected lists comes from the session's own code and not from this hook.
    bool NegotiateCapabilities() override { return negotiate; }
    // The hook owns the block it receives. Counting it is enough here, but it must be freed.
    void OnImageReceived(TW_HANDLE image) override
    {
        ++images;
        twain::GlobalFree(image);
    }
    void OnStateChanged(int state) override { states.push_back(state); }
    // Replaces the report to the user, so an expected failure shows up as a code in the list.
    void ReportTwainError(int code) override { errors.push_back(code); }
};

} // namespace twaintest

using namespace twaintest;

TEST(Twain, AcquisitionWalksUpAndDropToStateWalksDownOneStepAtATime)
{
    RecordingSession s;
    s.StartTwain(nullptr);
    EXPECT_EQ(s.TwainState(), 3);
    EXPECT_TRUE(s.Acquire());
    EXPECT_EQ(s.TwainState(), 5);
    // The first acquisition in full: the manager and the source are opened through the manager,
    // and the remaining two calls go to the open source.
    EXPECT_EQ(FakeDsm::calls, (std::vector<Recorded>{{DAT_PARENT, MSG_OPENDSM, false},
                                                     {DAT_IDENTITY, MSG_OPENDS, false},
                                                     {DAT_CAPABILITY, MSG_SET, true},
                                                     {DAT_USERINTERFACE, MSG_ENABLEDS, true}}));
    // Two pending images, then none: two images, back to 5. Every answer other than success
    // is followed by a status question to the source.
    FakeDsm::calls.clear();
    // The first ended transfer reports one more image, so the session transfers again; the second
    // reports none, which ends the loop after two images.
    FakeDsm::pendingCounts = {1, 0};
    EXPECT_TRUE(s.Filter(MSG_XFERREADY));
    EXPECT_EQ(s.images, 2);
    EXPECT_EQ(s.TwainState(), 5);
    const Recorded event{DAT_EVENT, MSG_PROCESSEVENT, true}, get{DAT_IMAGENATIVEXFER, MSG_GET, true},
        end{DAT_PENDINGXFERS, MSG_ENDXFER, true};
    // The event and both transfers answer with codes other than TWRC_SUCCESS, hence a status
    // question after each. MSG_ENDXFER answers success and has none.
    EXPECT_EQ(FakeDsm::calls,
              (std::vector<Recorded>{event, SourceStatus, get, SourceStatus, end, get, SourceStatus, end}));
    // A message that is not the source's passes through.
    EXPECT_FALSE(s.Filter(MSG_NULL));
    EXPECT_EQ(s.TwainState(), 5);
    FakeDsm::calls.clear();
    EXPECT_TRUE(s.DropToState(1, nullptr));
    EXPECT_EQ(FakeDsm::calls, (std::vector<Recorded>{{DAT_USERINTERFACE, MSG_DISABLEDS, true},
                                                     {DAT_IDENTITY, MSG_CLOSEDS, false},
                                                     {DAT_PARENT, MSG_CLOSEDSM, false}}));
    // Start gives 2 and 3, Acquire 4 and 5, and the ready message 6. The first image goes to 7 and
    // back to 6 because one is pending; the second goes to 7 and straight to 5. The last four
    // entries are the walk down.
    EXPECT_EQ(s.states, (std::vector<int>{2, 3, 4, 5, 6, 7, 6, 7, 5, 4, 3, 2, 1}));
    // Below state 5 the filter asks nothing.
    FakeDsm::calls.clear();
    // The session is at state 1 here, so the message is turned away before the manager is asked,
    // even though the fake would claim it.
    EXPECT_FALSE(s.Filter(MSG_XFERREADY));
    EXPECT_TRUE(FakeDsm::calls.empty());
}

TEST(Twain, FailuresAskTheRightPartyForTheirConditionAndDropBack)
{
    {
        // The source does not open: the manager is asked (state 3), error 1, state 3 again.
        RecordingSession s;
        s.StartTwain(nullptr);
        // Drops the calls of the start, so that the list below holds nothing but the attempt to
        // acquire.
        FakeDsm::calls.clear();
        // One failure is queued and the next attempt to open takes it, so the later Acquire calls
        // on this session open the source normally.
        FakeDsm::answers[{DAT_IDENTITY, MSG_OPENDS}] = {TWRC_FAILURE};
        EXPECT_FALSE(s.Acquire());
        EXPECT_EQ(s.errors, std::vector<int>{1});
        EXPECT_EQ(s.TwainState(), 3);
        EXPECT_EQ(FakeDsm::calls, (std::vector<Recorded>{{DAT_IDENTITY, MSG_OPENDS, false}, Status}));
        // Negotiation refused: the open source is closed again.
        s.negotiate = false;
        EXPECT_FALSE(s.Acquire());
        // A refused negotiation is reported with the same code as a source that does not open.
        EXPECT_EQ(s.errors, (std::vector<int>{1, 1}));
        EXPECT_EQ(s.TwainState(), 3);
        // Enabling fails: the source is asked, error 2, and the source closes (3).
        s.negotiate = true;
        FakeDsm::calls.clear();
        FakeDsm::answers[{DAT_USERINTERFACE, MSG_ENABLEDS}] = {TWRC_FAILURE};
        EXPECT_FALSE(s.Acquire());
        EXPECT_EQ(s.errors, (std::vector<int>{1, 1, 2}));
        EXPECT_EQ(s.TwainState(), 3);
        // The status question comes before the close, while there is still a source to ask.
        // MSG_DISABLEDS is missing because the source was never enabled.
        EXPECT_EQ(FakeDsm::calls, (std::vector<Recorded>{{DAT_IDENTITY, MSG_OPENDS, false},
                                                         {DAT_CAPABILITY, MSG_SET, true},
                                                         {DAT_USERINTERFACE, MSG_ENABLEDS, true},
                                                         SourceStatus,
                                                         {DAT_IDENTITY, MSG_CLOSEDS, false}}));
    }
    {
        // A failed transfer delivers nothing and returns to 5; a cancelled one still ends.
        RecordingSession s;
        s.StartTwain(nullptr);
        ASSERT_TRUE(s.Acquire());
        FakeDsm::calls.clear();
        // The two answers serve two separate ready messages: the first transfer fails, and the one
        // after it is cancelled.
        FakeDsm::answers[{DAT_IMAGENATIVEXFER, MSG_GET}] = {TWRC_FAILURE, TWRC_CANCEL};
        EXPECT_TRUE(s.Filter(MSG_XFERREADY));
        EXPECT_EQ(s.images, 0);
        EXPECT_EQ(s.TwainState(), 5);
        // After a failure the session drops whatever is pending with MSG_RESET and does not end
        // the single transfer.
        EXPECT_EQ(FakeDsm::calls, (std::vector<Recorded>{{DAT_EVENT, MSG_PROCESSEVENT, true},
                                                         SourceStatus,
                                                         {DAT_IMAGENATIVEXFER, MSG_GET, true},
                                                         SourceStatus,
                                                         {DAT_PENDINGXFERS, MSG_RESET, true}}));
        FakeDsm::calls.clear();
        EXPECT_TRUE(s.Filter(MSG_XFERREADY));
        EXPECT_EQ(s.images, 0);
        EXPECT_EQ(s.TwainState(), 5);
        // A cancelled transfer was begun, so it is closed with MSG_ENDXFER, unlike the failed one
        // above.
        EXPECT_EQ(FakeDsm::calls.back(), (Recorded{DAT_PENDINGXFERS, MSG_ENDXFER, true}));
        // The source's close request: 5, then disabled and closed.
        s.states.clear();
        EXPECT_TRUE(s.Filter(MSG_CLOSEDSREQ));
        EXPECT_EQ(s.TwainState(), 3);
        // The walk stops at 3: the source is gone but the manager stays open, which lets the
        // Acquire below work without a new start.
        EXPECT_EQ(s.states, (std::vector<int>{4, 3}));
        // A step that fails ends the walk.
        ASSERT_TRUE(s.Acquire());
        FakeDsm::calls.clear();
        // Disabling succeeds and closing fails, so the walk from 5 gets to 4 and goes no further.
        // The answer is then used up, and the destructor can close the source properly.
        FakeDsm::answers[{DAT_IDENTITY, MSG_CLOSEDS}] = {TWRC_FAILURE};
        EXPECT_FALSE(s.DropToState(1, nullptr));
        EXPECT_EQ(s.TwainState(), 4);
        EXPECT_EQ(FakeDsm::calls,
                  (std::vector<Recorded>{
                      {DAT_USERINTERFACE, MSG_DISABLEDS, true}, {DAT_IDENTITY, MSG_CLOSEDS, false}, SourceStatus}));
    }
}

TEST(Twain, SetCapabilityAsksRetryOrCancelWhileItsContainerCannotBeHad)
{
    RecordingSession s;
    s.StartTwain(nullptr);
    // Outside state 4: error 3.
    EXPECT_FALSE(s.SetCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE));
    EXPECT_EQ(s.errors, std::vector<int>{3});
    FakeDsm::answers[{DAT_USERINTERFACE, MSG_ENABLEDS}] = {TWRC_FAILURE};
    // Opens the source without enabling it, which leaves the session at 4, the state SetCapability
    // needs.
    s.OpenSource();
    ASSERT_EQ(s.TwainState(), 4);
    // The handler reads the front entry without removing it, so a single IDRETRY answers every
    // box; an empty list means Cancel.
    std::vector<int> answers;
    ui::test::ScopedMessageBoxAnswer box([&](const ui::MessageBoxRequest& r) {
        EXPECT_EQ(r.text, "Internal error while preparing for TWAIN acquire.");
        EXPECT_EQ(r.flags, MB_RETRYCANCEL | MB_ICONWARNING);
        return answers.empty() ? IDCANCEL : answers.front();
    });
    // Two failed allocations give two boxes, both answered Retry. The third allocation succeeds,
    // and the source sees one call.
    s.backEnd.failures = 2;
    answers = {IDRETRY};
    FakeDsm::calls.clear();
    EXPECT_TRUE(s.SetCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE));
    EXPECT_EQ(box.Count(), 2);
    EXPECT_EQ(FakeDsm::calls, (std::vector<Recorded>{{DAT_CAPABILITY, MSG_SET, true}}));
    // More failures than will be met: the first box is cancelled, which brings the count from 2 to
    // 3. Without a container nothing may be sent to the source.
    s.backEnd.failures = 1000;
    answers.clear();
    FakeDsm::calls.clear();
    EXPECT_FALSE(s.SetCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE));
    EXPECT_EQ(box.Count(), 3);
    EXPECT_TRUE(FakeDsm::calls.empty());
    s.backEnd.failures = 0;
}

// ---- the real source manager over SANE's test back end ----

namespace twaintest {

// The two devices of SANE's test back end, configured beside the source manager's tests.
const char* const kSaneTestData = TEST_DATA_DIR "/../../../../platform/twain/tests/data";

void UseTestBackEnd() { UseSaneTestBackEnd(kSaneTestData); }

// Start-up in the given mode with the session's hooks.
struct ImportRoad {
    // The members stand in the order they must come to life: the doubles before the program, and
    // the program before the scripted user. The destructor takes them down the other way round.
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    std::unique_ptr<twain::test::AnsweredManager> user;
    explicit ImportRoad(bool astronomy)
    {
        UseTestBackEnd();
        CTwain::ResetAvailability();
        // Start-up and exit then run the program's own opening and closing of TWAIN. This has to
        // be arranged before the run starts.
        UseProgramSteps(&PeripheralCalls::OpenTwain, &PeripheralCalls::CloseTwain);
        run = std::make_unique<RoadRun>(astronomy);
        // If the start fails, main stays null, which is why each test asserts it before use.
        if (run->Start()) main = run->app->MainFrame();
        // After start-up, which put the program's windows in place.
        user = std::make_unique<twain::test::AnsweredManager>();
        // By default the user picks the first source; a test may put in another choice.
        user->choose = [](const std::vector<std::string>&, int) { return 0; };
    }
    ~ImportRoad()
    {
        // Reset by hand, because the library name and the availability may only be changed once
        // the program has gone.
        user.reset();
        run.reset();
        twain::SetBackendLibrary("");
        CTwain::ResetAvailability();
    }
    // Puts the question the menu puts before it shows an item, through the main frame's own update
    // handler.
    bool Enabled(int id)
    {
        wxUpdateUIEvent update(id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        return update.GetEnabled();
    }
    void Command(int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        main->ProcessWindowEvent(command);
    }
    // Presses a button of the source's dialog without a mouse. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    void Press(int id)
    {
        wxDialog* dialog = twain::SourceDialog();
        ASSERT_NE(dialog, nullptr);
        auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id));
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        // Handles what the click queued, so that callers can check the windows and the state as
        // soon as this returns.
        wxTheApp->ProcessPendingEvents();
    }
};

std::size_t OpenViews() { return OpenStillViews().size(); }

} // namespace twaintest

TEST(TwainImport, TheMainFrameSelectsAcquiresAndOpensEachImage)
{
    ImportRoad road(false);
    ASSERT_NE(road.main, nullptr);
    CMainFrame* main = road.main;
    EXPECT_EQ(main->Twain().TwainState(), 3) << "the start opens the source manager";
    ASSERT_NE(main->GetMenuBar()->FindItem(cmd::TwainSelect), nullptr);
    ASSERT_NE(main->GetMenuBar()->FindItem(cmd::TwainAcquire), nullptr);
    EXPECT_TRUE(road.Enabled(cmd::TwainSelect));
    EXPECT_TRUE(road.Enabled(cmd::TwainAcquire));

    // Select Device lists both devices and stores the choice; the session stays at 3.
    std::vector<std::string> listed;
    // Answers with the second source, so that the stored choice differs from what the default
    // answer would give.
    road.user->choose = [&](const std::vector<std::string>& names, int) {
        listed = names;
        return 1;
    };
    road.Command(cmd::TwainSelect);
    EXPECT_EQ(listed, (std::vector<std::string>{"test:0", "test:1"}));
    EXPECT_EQ(twain::StoredDefaultSource(), "test:1");
    EXPECT_EQ(main->Twain().TwainState(), 3);

    // Acquire: the chosen source with its dialog (5); Acquire is then disabled.
    road.Command(cmd::TwainAcquire);
    ASSERT_EQ(main->Twain().TwainState(), 5);
    EXPECT_STREQ(CTwain::SourceIdentity().ProductName, "test:1");
    ASSERT_NE(twain::SourceDialog(), nullptr);
    EXPECT_FALSE(road.Enabled(cmd::TwainAcquire));

    // The feeder: ten windows, one per page (the back end's feeder holds ten pages for
    // the session).
    ASSERT_TRUE(twain::SetSourceOption("source", "Automatic Document Feeder"));
    // Windows opened by earlier steps stay open, so each step compares with a count taken just
    // before it.
    std::size_t before = OpenViews();
    road.Press(twain::IdSourceScan);
    EXPECT_EQ(OpenViews(), before + 10);
    EXPECT_EQ(main->Twain().TwainState(), 5);

    // Colour 8 bits: one window with a 24-bit picture of the back end's size.
    ASSERT_TRUE(twain::SetSourceOption("source", "Flatbed"));
    ASSERT_TRUE(twain::SetSourceOption("mode", "Color"));
    ASSERT_TRUE(twain::SetSourceOption("test-picture", "Color pattern"));
    before = OpenViews();
    road.Press(twain::IdSourceScan);
    ASSERT_EQ(OpenViews(), before + 1);
    ConstPackedDib image = OpenStillViews().back()->Document().Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->biBitCount, 24);
    EXPECT_NEAR(image->biWidth, 79, 1);
    EXPECT_NEAR(image->biHeight, 59, 1);
    // 50 dots per inch divided by 0.0254 metres per inch is 1968.5, rounded to 1969.
    EXPECT_EQ(image->biXPelsPerMeter, 1969); // 50 dpi
    std::set<std::uint32_t> colours;
    for (int y = 0; y < image->biHeight; ++y)
        for (int x = 0; x < image->biWidth; ++x) {
            // A pixel takes 3 bytes, but stored rows are padded to a multiple of 4: 79 pixels are
            // 237 bytes in a row of 240. The row must therefore be looked up and not reached by
            // counting pixels.
            const BYTE* px = DibStoredRow(image, y) + 3 * x;
            // Packs the three bytes into one number, so that the set counts distinct colours.
            // Their order does not matter for that.
            colours.insert(px[0] | px[1] << 8 | px[2] << 16);
        }
    EXPECT_GE(colours.size(), 4u) << "the back end's colour pattern";
    EXPECT_EQ(main->Twain().TwainState(), 5);

    // Cancelled and failed reads open nothing and leave the source enabled.
    for (const char* status : {"SANE_STATUS_CANCELLED", "SANE_STATUS_IO_ERROR"}) {
        ASSERT_TRUE(twain::SetSourceOption("read-return-value", status));
        before = OpenViews();
        road.Press(twain::IdSourceScan);
        EXPECT_EQ(OpenViews(), before) << status;
        EXPECT_EQ(main->Twain().TwainState(), 5) << status;
    }

    // Close: the source goes (3) and Acquire is enabled again, except with a camera frame.
    road.Press(twain::IdSourceClose);
    EXPECT_EQ(main->Twain().TwainState(), 3);
    EXPECT_EQ(twain::SourceDialog(), nullptr);
    EXPECT_TRUE(road.Enabled(cmd::TwainAcquire));
    wxWindow camera(main, wxID_ANY);
    main->SetActiveCameraFrame(&camera);
    EXPECT_FALSE(road.Enabled(cmd::TwainAcquire));
    EXPECT_TRUE(road.Enabled(cmd::TwainSelect));
    // The frame must let go of the window before it is destroyed at the end of this scope, ahead
    // of the road.
    main->SetActiveCameraFrame(nullptr);
}

// With no source at all, Select Device still answers: the user is told that none was found,
// and the session stays where it was.
TEST(TwainImport, SelectDeviceWithNoSourceSaysSo)
{
    // Declared before the road, so that it is in force when the program starts and outlasts it.
    ScopedNoSaneBackEnds none(kSaneTestData);
    ImportRoad road(false);
    ASSERT_NE(road.main, nullptr);
    ASSERT_EQ(road.main->Twain().TwainState(), 3);
    EXPECT_TRUE(road.Enabled(cmd::TwainSelect));
    // The program's own dialogs, as the user meets them.
    road.user.reset();
    twain::WindowManagerDialogs windows;
    const win::HostRef<twain::ManagerDialogs>::Scoped program(twain::TheManagerDialogs, &windows);
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    road.Command(cmd::TwainSelect);
    ASSERT_EQ(box.Count(), 1) << "Select Device showed nothing";
    EXPECT_EQ(box.Last().text, "No source was found.");
    EXPECT_EQ(road.main->Twain().TwainState(), 3);
}

TEST(TwainImport, WithoutTheLibraryOrInAstronomyModeNothingStarts)
{
    {
        // Start-up tries to open the source manager, so the library name must be set before the
        // road is built.
        twain::SetBackendLibrary("libsane-missing-for-test.so.1");
        ImportRoad road(false); // a message box here would fail the test
        ASSERT_NE(road.main, nullptr);
        EXPECT_EQ(road.main->Twain().TwainState(), 1);
        EXPECT_FALSE(road.Enabled(cmd::TwainSelect));
        EXPECT_FALSE(road.Enabled(cmd::TwainAcquire));
    }
    {
        // In this mode the session stays at 1 as well, but the two commands are missing from the
        // menu instead of being disabled.
        ImportRoad road(true);
        ASSERT_NE(road.main, nullptr);
        EXPECT_EQ(road.main->Twain().TwainState(), 1);
        EXPECT_EQ(road.main->GetMenuBar()->FindItem(cmd::TwainSelect), nullptr);
        EXPECT_EQ(road.main->GetMenuBar()->FindItem(cmd::TwainAcquire), nullptr);
    }
}

// The close road through the source's own dialog, state by state.
class DialogSession : public wxFrame, public ui::MessageTarget, public CTwain {
public:
    // The window receives the source's messages itself. Each one comes in as a wx event under the
    // id of SourceMessage, is put back into a MSG, and goes to ProcessMessage as it would from a
    // message loop.
    DialogSession() : wxFrame(nullptr, wxID_ANY, "session"), ui::MessageTarget(this)
    {
        Bind(
            ui::wxEVT_WMU,
            [this](ui::MessageEvent& e) {
                MSG msg{GetSafeHwnd(), e.GetMessage(), e.GetWParam(), e.GetLParam()};
                ProcessMessage(&msg);
            },
            static_cast<int>(twain::SourceMessage));
    }
    // Closes the source while the window and the overridden hook still exist.
    ~DialogSession() override { DropToState(1, nullptr); }
    std::vector<int> states;

protected:
    void OnStateChanged(int state) override { states.push_back(state); }
};

TEST(TwainImport, TheSourcesCloseRequestDisablesAndClosesIt)
{
    UseTestBackEnd();
    CTwain::ResetAvailability();
    // On the heap, because wxWidgets deletes a top-level window itself after Destroy.
    auto* session = new DialogSession;
    session->StartTwain(session);
    ASSERT_EQ(session->TwainState(), 3);
    ASSERT_TRUE(session->Acquire());
    ASSERT_NE(twain::SourceDialog(), nullptr);
    auto* close = dynamic_cast<wxButton*>(twain::SourceDialog()->FindWindow(twain::IdSourceClose));
    ASSERT_NE(close, nullptr);
    // Forgets the states of the start and of Acquire, so that the list below shows the close
    // alone.
    session->states.clear();
    wxCommandEvent click(wxEVT_BUTTON, twain::IdSourceClose);
    click.SetEventObject(close);
    close->ProcessWindowEvent(click);
    // The click only queues the close request; handling the pending events carries it to the bound
    // handler.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(session->states, (std::vector<int>{4, 3}));
    EXPECT_EQ(session->TwainState(), 3);
    session->Destroy();
    // Destroy only marks the frame for deletion. The idle pass deletes it here, and with it the
    // session, before the next test begins.
    wxTheApp->ProcessIdle();
}
