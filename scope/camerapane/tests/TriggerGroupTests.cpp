// The trigger group on a camera double: the time fields, the watchdog on an injected tick,
// the frame state machine as a table, counts, and the format list.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include <initializer_list>

#include "FakeCameraBase.h"
#include "GroupTestSupport.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraTriggerDlg.h"
#include "camerapane/ExposureTime.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"
#include "zarvix_flags.h"

// Drives the trigger group through its handlers against a camera that records what it is told. The
// fixture builds a pane, attaches this camera and returns the pane's trigger group; a test then
// fills the fields, calls a handler or feeds frames, and compares the recorded triggers with
// TriggerMode, TriggerState and the control texts. The mode and state are shared between the group
// and the tests, so they are put back to 0 after use. Time comes from the fixture's tick, which
// lets the watchdog be tested without waiting. The remaining tests cover time parsing, stored
// settings, layout and the exposure track bar.
struct TriggerCamera : FakeCameraBase, IZarvixInternal {
    // Arguments of Trigger() in call order. Setting up a mode can add entries, so tests clear this
    // before the step they measure.
    std::vector<int> triggers;
    // One number per put_Option call, option * 1000 + value: option 11 set to 0 is stored as
    // 11000.
    std::vector<int> options;
    // Exposure times in microseconds: index 0 for video, 1 for trigger mode. put_ModeTime and
    // get_ModeTime map any non-zero trigger argument to index 1.
    unsigned modeTime[2] = {1000, 2000000};
    std::uint32_t fourcc = 0x42474752; // "RGGB"
    std::uint32_t bits = 12;
    // One hour in microseconds. It fits an unsigned 32-bit value but not a signed one, whose limit
    // is 2,147,483,647.
    unsigned maxExposure = 3600000000u;
    // The cast matters: with two base classes the IZarvixInternal part has its own address, so a
    // plain this would give the caller the wrong vtable. Other interface ids get a null pointer
    // and E_NOINTERFACE.
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IZarvixInternal) {
            *out = static_cast<IZarvixInternal*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Nothing is counted, because the camera is a member of the fixture and is destroyed with it,
    // not by a last Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Trigger(std::uint16_t n) override { return triggers.push_back(n), S_OK; }
    HRESULT put_Option(unsigned o, int v) override { return options.push_back(int(o) * 1000 + v), S_OK; }
    HRESULT get_Option(unsigned, int* v) override { return *v = 0, S_OK; }
    HRESULT get_ExpTimeRange(unsigned* lo, unsigned* hi, unsigned* def) override
    {
        *lo = 10, *hi = maxExposure, *def = 1000;
        return S_OK;
    }
    HRESULT get_ExpoAGainRange(std::uint16_t* lo, std::uint16_t* hi, std::uint16_t* def) override
    {
        *lo = 100, *hi = 500, *def = 100;
        return S_OK;
    }
    // Reports the video time, so a change to modeTime[0] is what the exposure track bar sees on
    // its next refresh.
    HRESULT get_RealExpoTime(unsigned* us) override { return *us = modeTime[0], S_OK; }
    HRESULT get_ExpoAGain(std::uint16_t* g) override { return *g = 100, S_OK; }
    HRESULT put_ExpoAGain(std::uint16_t) override { return S_OK; }
    HRESULT get_AutoExpoEnable(int* on) override { return *on = 0, S_OK; }
    HRESULT get_AutoExpoTarget(std::uint16_t* t) override { return *t = 120, S_OK; }
    HRESULT put_ExpoCallback(ZarvixExposureCallback, void*) override { return S_OK; }
    HRESULT get_ResolutionNumber() override { return 2; }
    // Index 0 is 1280x960 and any other index 640x480, in line with the count of 2 above.
    HRESULT get_Resolution(unsigned i, int* w, int* h) override
    {
        *w = i ? 640 : 1280, *h = i ? 480 : 960;
        return S_OK;
    }
    HRESULT get_eSize(unsigned* i) override { return *i = 0, S_OK; }
    HRESULT get_RawFormat(std::uint32_t* f, std::uint32_t* b) override
    {
        *f = fourcc, *b = bits;
        return S_OK;
    }
    // IZarvixInternal
    HRESULT get_FrameTimeout() override { return 0; }
    HRESULT QueryTransport(int, int, int) override { return E_NOTIMPL; }
    HRESULT QueryTransportEx(int, int, int) override { return E_NOTIMPL; }
    HRESULT GetHistogramEx(ZarvixHistogramCallback, void*, int) override { return E_NOTIMPL; }
    HRESULT put_ModeTime(int trigger, unsigned us) override { return modeTime[trigger ? 1 : 0] = us, S_OK; }
    HRESULT get_ModeTime(int trigger, unsigned* us) override { return *us = modeTime[trigger ? 1 : 0], S_OK; }
};

// Gives each test a fresh pane, camera and clock. The camera is attached by the test itself, since
// the model flags differ from case to case.
class TriggerGroup : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        boxAnswer = IDCANCEL;
        pane = MakePane(true);
        // The lambda reads the member at each call, so a test moves the clock simply by assigning
        // tick.
        hosts.tick = [this] { return tick; };
    }
    void TearDown() override
    {
        // Back to video and idle before the base tears down, so a test that stops in the middle of
        // a sequence leaves no running state behind.
        TriggerMode = 0;
        TriggerState = 0;
        GroupTest::TearDown();
    }
    // A failed attach is recorded with EXPECT and the pointer is still returned, because gtest's
    // ASSERT macros need a void function. Callers can check it with ASSERT_NE.
    CCameraTriggerDlg* Attach(ModelFlags flags)
    {
        // No capture session: the group's calls into the capture layer check for one.
        AttachNative(pane, static_cast<IZarvix*>(&camera), flags, nullptr);
        CCameraTriggerDlg* g = pane->Groups().TriggerGroup();
        EXPECT_TRUE(g && g->Initialised());
        return g;
    }
    static void Set(CCameraTriggerDlg* g, const char* m, const char* s, const char* ms, const char* us)
    {
        SetDlgItemText(g, IDC_TRG_MIN, m);
        SetDlgItemText(g, IDC_TRG_SEC, s);
        SetDlgItemText(g, IDC_TRG_MS, ms);
        SetDlgItemText(g, IDC_TRG_US, us);
    }
    // Source 0 is software (TriggerMode 1) and 1 is external (TriggerMode 2). The source is chosen
    // first so that it is in place when the mode handler runs, and the handler is called directly
    // instead of through a click.
    static void ToTrigger(CCameraTriggerDlg* g, int source)
    {
        static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(source);
        static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_TRIGGER))->SetValue(true);
        g->OnTriggerMode();
    }

    CCameraPane* pane = nullptr;
    TriggerCamera camera;
    std::uint32_t tick = 1000;
};

TEST(TriggerTime, FieldsAreCheckedAsNumbersBeforeTheyAreConverted)
{
    // The limits are 10 and 3,600,000,000 microseconds. Fractions pass in seconds but not in
    // microseconds. With both "2x" and "1y" wrong, the milliseconds field is the one reported. 72
    // minutes is 4,320,000,000, which would wrap in 32 bits to 25,032,704 and look valid, so the
    // range has to be checked before narrowing. Text such as "inf" or "nan" counts as a number and
    // fails on range. A field id comes back with Invalid alone, and a rejected time leaves 0.
    const struct Case {
        TriggerTimeFields f;
        TriggerTimeResult result;
        std::uint32_t us;
        int field;
    } cases[] = {
        {{"", "", "", "30"}, TriggerTimeResult::Accepted, 30, 0},
        {{"", "1.5", "", ""}, TriggerTimeResult::Accepted, 1500000, 0},
        {{"1", "2", "3", "4"}, TriggerTimeResult::Accepted, 62003004, 0},
        {{" 0 ", " 1 ", "", ""}, TriggerTimeResult::Accepted, 1000000, 0},
        {{"", "", "", "1.5"}, TriggerTimeResult::Invalid, 0, IDC_TRG_US},
        {{"", "2x", "1y", ""}, TriggerTimeResult::Invalid, 0, IDC_TRG_MS},
        {{"", "-1", "", ""}, TriggerTimeResult::OutOfRange, 0, 0},
        {{"", "1e300", "", ""}, TriggerTimeResult::OutOfRange, 0, 0},
        {{"", "inf", "", ""}, TriggerTimeResult::OutOfRange, 0, 0},
        {{"", "nan", "", ""}, TriggerTimeResult::OutOfRange, 0, 0},
        {{"72", "", "", ""}, TriggerTimeResult::OutOfRange, 0, 0},
        {{"", "", "", "5"}, TriggerTimeResult::Below, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t us = 0;
        int field = 0;
        EXPECT_EQ(ParseTriggerTime(c.f, 10, 3600000000u, &us, &field), c.result) << c.f.seconds << c.f.microseconds;
        EXPECT_EQ(us, c.us) << c.f.seconds << c.f.microseconds;
        EXPECT_EQ(field, c.field) << c.f.seconds << c.f.microseconds;
    }
    // Below one minute of maximum the minutes field is blank.
    EXPECT_EQ(SplitTriggerTime(62003004, 3600000000u).minutes, "1");
    // The maximum here is 2 s, under a minute, so the minutes stay empty while 1,500,030 splits
    // into 1 s, 500 ms and 30 us.
    const TriggerTimeFields short_ = SplitTriggerTime(1500030, 2000000);
    EXPECT_EQ(short_.minutes, "");
    EXPECT_EQ(short_.seconds, "1");
    EXPECT_EQ(short_.milliseconds, "500");
    EXPECT_EQ(short_.microseconds, "30");
    // Takes microseconds and returns milliseconds. The margin over the exposure is not constant:
    // 7,000 ms for 2 s, 8,000 ms for 400 s.
    EXPECT_EQ(TriggerWatchdogTimeout(2000000), 9000u);
    EXPECT_EQ(TriggerWatchdogTimeout(400000000), 408000u);
}

TEST_F(TriggerGroup, FrameStateMachineAsATable)
{
    // A lost frame in software states 1 and 4 sends the trigger again and keeps the state. States
    // 2 and 3 send triggers in the rows with FLAG_TRIGGER_SINGLE and none in the others.
    // LastTriggerTick moves when a delivered frame leads to a new trigger; a re-send after a lost
    // frame leaves it alone.
    const struct Case {
        bool single; // FLAG_TRIGGER_SINGLE
        int mode, state;
        bool delivered;
        int stateAfter;
        std::vector<int> triggers;
        bool tickMoved;
    } cases[] = {
        {false, 1, 1, true, 0, {}, false},   {false, 1, 1, false, 1, {1}, false}, {false, 1, 2, true, 2, {}, false},
        {false, 1, 2, false, 2, {}, false},  {true, 1, 2, true, 2, {1}, true},    {true, 1, 2, false, 2, {1}, false},
        {true, 1, 3, true, 3, {1}, true},    {false, 1, 3, false, 3, {}, false},  {false, 1, 4, true, 4, {1}, true},
        {false, 1, 4, false, 4, {1}, false}, {false, 2, 4, true, 4, {}, false},   {false, 2, 4, false, 4, {}, false},
        {false, 0, 0, true, 0, {}, false},   {false, 1, 0, false, 0, {}, false},
    };
    for (const auto& c : cases) {
        CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2 | (c.single ? FLAG_TRIGGER_SINGLE : 0));
        ASSERT_NE(g, nullptr);
        // Three frames, so the single frame fed below cannot complete a sequence and state 4 is
        // expected to last.
        SetDlgItemText(g, IDC_TRG_COUNT, "3");
        // State 4 needs a sequence set up through the handlers, not just the number. OnSequence is
        // pressed for software alone, since in external mode that press ends a sequence.
        if (c.state == 4) {
            ToTrigger(g, c.mode == 2 ? 1 : 0);
            if (c.mode == 1) g->OnSequence();
        }
        // Set after the handlers above, which write both values themselves.
        TriggerMode = c.mode;
        TriggerState = c.state;
        camera.triggers.clear();
        // 5 and 777 are two marks that cannot be confused: whichever is found afterwards tells
        // whether the handler stamped the tick.
        LastTriggerTick = 5;
        tick = 777;
        g->OnTriggerFrame(c.delivered);
        const auto what = ::testing::Message() << "mode " << c.mode << " state " << c.state << " delivered "
                                               << c.delivered << " single " << c.single;
        EXPECT_EQ(TriggerState, c.stateAfter) << what;
        EXPECT_EQ(camera.triggers, c.triggers) << what;
        EXPECT_EQ(LastTriggerTick, c.tickMoved ? 777u : 5u) << what;
        // TearDown runs once after the whole table, so each row has to return to video itself
        // before the next Attach.
        TriggerMode = 0;
        TriggerState = 0;
    }
}

TEST_F(TriggerGroup, SoftwareSequenceEndsAtItsCountAndExternalWaitsForItsButton)
{
    CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2);
    ToTrigger(g, 0);
    EXPECT_EQ(TriggerMode, 1);
    Set(g, "", "2", "", "");
    SetDlgItemText(g, IDC_TRG_COUNT, "3");
    camera.triggers.clear();
    // Sends the first trigger at once. Frames one and two each send another and frame three ends
    // the sequence, which makes three triggers for a count of 3.
    g->OnSequence();
    EXPECT_EQ(TriggerState, 4);
    EXPECT_EQ(camera.modeTime[1], 2000000u);
    // Starting a sequence also stores its count, which a later group reads back as its initial
    // value.
    EXPECT_EQ(profile.GetProfileInt(L"CameraTrigger", L"SeqNum", 0), 3u);
    for (int i = 0; i < 3; ++i) g->OnTriggerFrame(true);
    EXPECT_EQ(TriggerState, 0);
    EXPECT_EQ(camera.triggers, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(GetDlgItemText(g, IDC_TRG_SEQUENCE), "Sequence");

    // External: Trigger(5), the state stays 4 after the fifth frame until pressed.
    static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(1);
    // The count goes in before the source change, because switching to external starts the
    // sequence immediately and passes the count to Trigger.
    SetDlgItemText(g, IDC_TRG_COUNT, "5");
    camera.triggers.clear();
    g->OnTriggerSourceChanged();
    EXPECT_EQ(TriggerMode, 2);
    EXPECT_EQ(TriggerState, 4);
    EXPECT_EQ(camera.triggers, std::vector<int>{5});
    for (int i = 0; i < 6; ++i) g->OnTriggerFrame(true);
    EXPECT_EQ(TriggerState, 4);
    g->OnSequence();
    EXPECT_EQ(TriggerState, 0);
    // Ending an external sequence sends Trigger(0) to cancel what the camera still waits for.
    EXPECT_EQ(camera.triggers, (std::vector<int>{5, 0}));
}

// The pane hears of a frame through two calls, OnTriggerFrame and CountDeliveredFrame. Together
// they must raise the group's counter by one, not two.
TEST_F(TriggerGroup, ADeliveredFrameToldToThePaneIsCountedOnce)
{
    CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2);
    ToTrigger(g, 0);
    // An external sequence of five: it stays running past its count, so each frame shows.
    static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(1);
    SetDlgItemText(g, IDC_TRG_COUNT, "5");
    g->OnTriggerSourceChanged();
    ASSERT_EQ(TriggerState, 4);
    CameraSideBar& bar = *pane;
    // Compared as a difference, so the test does not depend on where the counter starts.
    const int before = g->SequenceCounter();
    // As the camera frame tells the bar of each delivered frame of a sequence.
    for (int i = 1; i <= 3; ++i) {
        bar.OnTriggerFrame(true);
        bar.CountDeliveredFrame();
        EXPECT_EQ(g->SequenceCounter(), before + i) << "frame " << i;
    }
    g->OnSequence();
}

TEST_F(TriggerGroup, CountsTimesAndTheWatchdog)
{
    CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2);
    ToTrigger(g, 0);
    Set(g, "", "2", "", "");
    const wxString minmax = wxString::Format(lingrel_string("ids_intminmax"), 1, 65534);
    // The valid range is 1 to 65534, so 0 and 65535 get the range message, while empty or partly
    // numeric text gets the invalid-integer one. Each shows exactly one box and starts nothing.
    const struct {
        const char* count;
        wxString box;
    } counts[] = {{"0", minmax},
                  {"65535", minmax},
                  {"", lingrel_string("ids_integerinvalid")},
                  {"1x", lingrel_string("ids_integerinvalid")}};
    for (const auto& c : counts) {
        boxes.clear();
        SetDlgItemText(g, IDC_TRG_COUNT, c.count);
        g->OnSequence();
        EXPECT_EQ(TriggerState, 0) << c.count;
        EXPECT_EQ(boxes, std::vector<wxString>{c.box}) << c.count;
    }
    // Single: one trigger, the watchdog re-sends after 9,000 ms of a 2-s exposure.
    camera.triggers.clear();
    // Set before OnSingle, since the watchdog measures from the tick of the trigger.
    tick = 10000;
    g->OnSingle();
    EXPECT_EQ(TriggerState, 1);
    EXPECT_EQ(GetDlgItemText(g, IDC_TRG_SINGLE), wxString(lingrel_string("ids_stop")));
    for (std::uint32_t t : {10000u, 19000u}) {
        tick = t;
        g->OnTimer();
    }
    EXPECT_EQ(camera.triggers, std::vector<int>{1});
    // The comparison is strict: at 19000 exactly 9,000 ms have passed and nothing is sent, one
    // millisecond later the trigger goes out again. The re-send stamps the tick, so the next wait
    // starts from 19001.
    tick = 19001;
    g->OnTimer();
    EXPECT_EQ(camera.triggers, (std::vector<int>{1, 1}));
    EXPECT_EQ(LastTriggerTick, 19001u);
    g->OnTriggerFrame(true);
    EXPECT_EQ(TriggerState, 0);
    EXPECT_EQ(GetDlgItemText(g, IDC_TRG_SINGLE), "Single");
    // An invalid time starts nothing.
    Set(g, "", "2", "x", "");
    boxes.clear();
    g->OnLoop();
    EXPECT_EQ(TriggerState, 0);
    EXPECT_EQ(boxes, std::vector<wxString>{lingrel_string("ids_exptimeinvalid")});
}

TEST_F(TriggerGroup, SingleTriggerModelsFixTheCountAndRetriggerLoops)
{
    CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2 | FLAG_TRIGGER_SINGLE);
    ToTrigger(g, 0);
    Set(g, "", "1", "", "");
    camera.triggers.clear();
    g->OnLoop();
    EXPECT_EQ(camera.triggers, std::vector<int>{1});
    // While the loop runs its own button stays enabled, as a second press is what stops it.
    EXPECT_FALSE(g->FindWindow(IDC_TRG_SINGLE)->IsEnabled());
    EXPECT_TRUE(g->FindWindow(IDC_TRG_LOOP)->IsEnabled());
    g->OnLoop();
    EXPECT_EQ(TriggerState, 0);
    // External: the count is fixed to 1 and Sequence disabled.
    static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->SetSelection(1);
    g->OnTriggerSourceChanged();
    EXPECT_EQ(GetDlgItemText(g, IDC_TRG_COUNT), "1");
    EXPECT_FALSE(g->FindWindow(IDC_TRG_COUNT)->IsEnabled());
    EXPECT_FALSE(g->FindWindow(IDC_TRG_SEQUENCE)->IsEnabled());
    // Back to video mode.
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TRG_VIDEO))->SetValue(true);
    g->OnVideoMode();
    EXPECT_EQ(TriggerMode, 0);
    // Leaving trigger mode sets option 11 to 0 as the last option written.
    EXPECT_EQ(camera.options.back(), 11000);
    for (int id : {IDC_TRG_SINGLE, IDC_TRG_LOOP, IDC_TRG_SEQUENCE, IDC_TRG_SOURCE, IDC_TRG_SEC})
        EXPECT_FALSE(g->FindWindow(id)->IsEnabled()) << id;
}

TEST_F(TriggerGroup, StoredSourceCountAndCaptureFormatAreClampedAndAWrongTypeReadsAsTheDefault)
{
    // When text is set, number is ignored.
    struct Stored {
        const wchar_t *key, *text; // text: stored as a string, not a number
        int number;
    };
    // Out-of-range values are treated differently: a source of 7 is limited to 1 and -1 to 0,
    // while a count of 0 or 65535 falls back to 1 and a format of 3 or -1 to 0.
    const struct Case {
        const char* what;
        std::vector<Stored> stored;
        int source;
        const char* count;
        int format;
    } cases[] = {
        {"nothing stored", {}, 0, "1", 0},
        {"in range", {{L"Source", nullptr, 1}, {L"SeqNum", nullptr, 500}, {L"eCapture", nullptr, 2}}, 1, "500", 2},
        {"too large", {{L"Source", nullptr, 7}, {L"SeqNum", nullptr, 65535}, {L"eCapture", nullptr, 3}}, 1, "1", 0},
        {"negative", {{L"Source", nullptr, -1}, {L"SeqNum", nullptr, 0}, {L"eCapture", nullptr, -1}}, 0, "1", 0},
        {"strings", {{L"Source", L"1", 0}, {L"SeqNum", L"500", 0}, {L"eCapture", L"2", 0}}, 0, "1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row wrote; otherwise "nothing stored" would hold for the first
        // row alone.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        for (const Stored& s : c.stored) {
            if (s.text)
                profile.WriteProfileString(L"CameraTrigger", s.key, s.text);
            else
                profile.WriteProfileInt(L"CameraTrigger", s.key, s.number);
        }
        // The old pane goes before a new one is made, and ProcessIdle lets wx delete windows whose
        // destruction it has deferred. The new group then starts from the values just stored.
        pane->Destroy();
        wxTheApp->ProcessIdle();
        pane = MakePane(true);
        // With both RAW flags format 2 is accepted and 3 is not, which the table relies on.
        CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2 | FLAG_RAW8 | FLAG_RAW12);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(static_cast<wxControlWithItems*>(g->FindWindow(IDC_TRG_SOURCE))->GetSelection(), c.source);
        EXPECT_EQ(GetDlgItemText(g, IDC_TRG_COUNT), c.count);
        EXPECT_EQ(g->CaptureFormat(), c.format);
    }
}

TEST_F(TriggerGroup, LabelsShowTheirWholeTextAndTheVideoBoxHoldsItsTrackBars)
{
    for (int width : {200, 300}) {
        pane->SetSize(width + 20, 800);
        CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2);
        ASSERT_NE(g, nullptr);
        g->SetSize(width, g->GetSize().y);
        g->Relayout();
        SCOPED_TRACE(width);
        // GetRect is relative to the parent window, so these rectangles compare directly between
        // siblings.
        auto rect = [g](int id) { return g->FindWindow(id)->GetRect(); };
        // Each label is as wide as its text and ends before the control to its right.
        const struct {
            int label, control;
        } rows[] = {{IDC_TRG_RESOLUTION_LABEL, IDC_TRG_RESOLUTION},
                    {IDC_TRG_FORMAT_LABEL, IDC_TRG_FORMAT},
                    {IDC_TRG_SOURCE_LABEL, IDC_TRG_SOURCE},
                    {IDC_TRG_MIN_LABEL, IDC_TRG_SEC},
                    {IDC_TRG_SEC_LABEL, IDC_TRG_MS},
                    {IDC_TRG_MS_LABEL, IDC_TRG_US}};
        for (const auto& r : rows) {
            EXPECT_GE(rect(r.label).width, g->FindWindow(r.label)->GetBestSize().x) << r.label;
            // GetRight is the last pixel inside the rectangle, so strictly less means the two do
            // not share a column.
            EXPECT_LT(rect(r.label).GetRight(), rect(r.control).x) << r.label;
        }
        // No control follows the microseconds label, so its limit is the group's client width.
        EXPECT_GE(rect(IDC_TRG_US_LABEL).width, g->FindWindow(IDC_TRG_US_LABEL)->GetBestSize().x);
        EXPECT_LE(rect(IDC_TRG_US_LABEL).GetRight(), g->GetClientSize().x);
        EXPECT_GE(rect(IDC_TRG_EXPOTIME_LABEL).width, g->FindWindow(IDC_TRG_EXPOTIME_LABEL)->GetBestSize().x);
        // The lists keep their right edge at the group's (the Options row divides in thirds).
        for (int id : {IDC_TRG_RESOLUTION, IDC_TRG_SOURCE})
            EXPECT_NEAR(rect(id).GetRight(), rect(IDC_TRG_OPTIONS).GetRight(), 3) << id;
        // The video box holds both track bars; the trigger box starts below it.
        const wxRect video = rect(IDC_TRG_VIDEO_BOX);
        for (int id : {IDC_EXPOTARGET, IDC_EXPOTIME}) EXPECT_TRUE(video.Contains(rect(id))) << id;
        EXPECT_GT(rect(IDC_TRG_TRIGGER_BOX).y, video.GetBottom());
    }
}

TEST_F(TriggerGroup, TheExposureTrackBarShowsTheCamerasTimeAfterARefresh)
{
    camera.modeTime[0] = 20000; // 20 ms
    CCameraTriggerDlg* g = Attach(FLAG_TRIGGER1 | FLAG_TRIGGER2);
    ASSERT_NE(g, nullptr);
    auto* bar = static_cast<wxSlider*>(g->FindWindow(IDC_EXPOTIME));
    // The bar's scale ends at 5 s, not at the camera's maximum of an hour, so the expected
    // position uses 5,000,000.
    const int expected = static_cast<int>(ExposureToSliderPos(20000, 10, 5000000));
    // The bar is moved to 0 below; an expected position of 0 would make the check after the
    // refresh pass without any refresh.
    ASSERT_GT(expected, 0);
    EXPECT_EQ(bar->GetValue(), expected);
    // Moved away and refreshed with the same camera time: the bar follows the camera again.
    bar->SetValue(0);
    g->RefreshValues(false);
    EXPECT_EQ(bar->GetValue(), expected);
    // The camera's own refresh message follows a new time.
    camera.modeTime[0] = 40000;
    ui::Send(g, CameraDlgRefresh{});
    EXPECT_EQ(bar->GetValue(), static_cast<int>(ExposureToSliderPos(40000, 10, 5000000)));
}
