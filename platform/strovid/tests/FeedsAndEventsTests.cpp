/*
 * Drives sessions through the strovid C interface with a fake source and checks the callbacks,
 * window messages and drawn pixels that come out. The test thread doubles as the UI thread: Emit
 * hands a frame to the session at once, while posted messages wait until the event loop is run. So
 * direct results are checked right after Emit, and message counts only after pumping. Tests that
 * hold a callback emit from a second thread, and the pacing tests use a virtual clock. Frame rate
 * and factory mode outlive a session, so tests that change them set them back at their end.
 */
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <atomic>
#include <future>
#include <thread>

#include "StrovidTestSupport.h"
#include "strovid/DeviceWatch.h"
#include "strovid/Globals.h"
#include "win/Clock.h"

using namespace strovid_test;

namespace {

class SessionTest : public StrovidFixture {
protected:
    // The base set-up has to run first, because StartFake is given the windows it creates. A
    // failed assertion here keeps the test body from running with a null session.
    void SetUp() override
    {
        StrovidFixture::SetUp();
        session = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
        ASSERT_NE(session, nullptr);
    }
    HSTROVID session = nullptr;
    // Filled in by StartFake; the tests use it to play the camera's part and do not delete it.
    FakeSource* source = nullptr;
};

TEST_F(SessionTest, DarkFieldCaptureSubtractExportAndImport)
{
    ASSERT_EQ(strovid_has_dfc(session), 0);
    ASSERT_EQ(strovid_dfc_capture(session, 3), S_OK);
    // Exactly as many frames as the capture asked for; the dark frame is there as soon as the
    // third Emit returns.
    for (int i = 0; i < 3; ++i) source->Emit(Solid(10, 6, 40, 50, 60));
    EXPECT_EQ(strovid_has_dfc(session), 1);
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, STROVID_EVENT_DFC_DONE); }));
    const auto progress = frame->Of(kCorrectionProgress);
    // Three frames give four messages. The first reads 1 of 3; the last repeats the 3 with lParam
    // 0, which marks the end. The size is asserted because progress[3] is indexed below.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].wParam, 1u);
    EXPECT_EQ(progress[0].lParam, 3);
    EXPECT_EQ(progress[3].wParam, 3u);
    EXPECT_EQ(progress[3].lParam, 0);

    strovid_dfc_enable(session, 1);
    EXPECT_EQ(strovid_is_dfc(session), 1);
    // The same colour as the dark frame, so subtraction leaves 0 in each channel. The 3 returned
    // below is one point times three channels.
    source->Emit(Solid(10, 6, 40, 50, 60));
    const POINT p{4, 4};
    unsigned px[3];
    ASSERT_EQ(strovid_get_pixel(session, &p, 1, px, nullptr), 3);
    EXPECT_EQ(px[0] + px[1] + px[2], 0u);

    const auto bmp = Temp("dark.bmp");
    ASSERT_EQ(strovid_dfc_export(session, bmp.wstring().c_str()), S_OK);
    // Another dark frame, then the exported one back: subtraction gives black again.
    ASSERT_EQ(strovid_dfc_capture(session, 1), S_OK);
    strovid_dfc_enable(session, 0);
    // The replacement dark frame is 1, 1, 1. If the import below did nothing, 40, 50, 60 would
    // come out as 39, 49, 59 and the sum would not be 0.
    source->Emit(Solid(10, 6, 1, 1, 1));
    ASSERT_EQ(strovid_dfc_import(session, bmp.wstring().c_str()), S_OK);
    strovid_dfc_enable(session, 1);
    source->Emit(Solid(10, 6, 40, 50, 60));
    ASSERT_EQ(strovid_get_pixel(session, &p, 1, px, nullptr), 3);
    EXPECT_EQ(px[0] + px[1] + px[2], 0u);

    // A BMP of another size is refused and the dark frame stays.
    FakeSource* other = nullptr;
    HSTROVID big = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &other);
    ASSERT_EQ(strovid_dfc_capture(big, 1), S_OK);
    // Twelve pixels wide against ten in the first session, so the exported picture cannot fit
    // there.
    other->Emit(Solid(12, 6, 9, 9, 9));
    const auto bmp2 = Temp("dark12.bmp");
    ASSERT_EQ(strovid_dfc_export(big, bmp2.wstring().c_str()), S_OK);
    EXPECT_EQ(strovid_dfc_import(session, bmp2.wstring().c_str()), E_INVALIDARG);
    source->Emit(Solid(10, 6, 40, 50, 60));
    ASSERT_EQ(strovid_get_pixel(session, &p, 1, px, nullptr), 3);
    EXPECT_EQ(px[0] + px[1] + px[2], 0u);
    strovid_stop(big);
}

TEST_F(SessionTest, GreyCalibrationPostsTenthsAndStops)
{
    // Lies wholly inside the 10 by 6 frames, which are evenly 100, so the mean is 100.0 and is
    // posted as 1000 tenths.
    const RECT r{2, 2, 8, 5};
    strovid_set_greycalibration(session, &r, view->Hwnd(), kGreyLevel);
    source->Emit(Solid(10, 6, 100, 100, 100));
    ASSERT_TRUE(Until([&] { return view->Count(kGreyLevel) == 1; }));
    EXPECT_EQ(view->Of(kGreyLevel)[0].wParam, 1000u);
    // At most one pending: frames while the UI thread is away add nothing.
    for (int i = 0; i < 5; ++i) source->Emit(Solid(10, 6, 100, 100, 100));
    ASSERT_TRUE(Until([&] { return view->Count(kGreyLevel) == 2; }));
    // The condition is never true, so the loop is pumped for the whole 50 ms and a surplus message
    // would have time to show up.
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(view->Count(kGreyLevel), 2);
    strovid_set_greycalibration(session, nullptr, nullptr, 0);
    source->Emit(Solid(10, 6, 100, 100, 100));
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(view->Count(kGreyLevel), 2);
}

// Lets a test hold a callback in the middle of its run. The callback sets entered and waits for
// release; both flags are guarded by the mutex, while the two atomic counters can be read without
// it.
struct Latch {
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<int> returned{0};
    int rowBytes = 0;
    int lastWidth = 0;
};

// Runs on the emitting thread and blocks it there. The wait gives up the mutex, which is how the
// test can read the fields and set release. Once release is set a further call passes straight
// through, so an unwanted one shows in the count and does not hang.
void HeldStitch(void* c, const void*, int w, int h)
{
    auto* l = static_cast<Latch*>(c);
    ++l->calls;
    std::unique_lock<std::mutex> lock(l->lock);
    // Worked out from the width handed in, 101 * 3 = 303; the pixels are not read.
    l->rowBytes = w * 3;
    l->lastWidth = w;
    (void)h;
    l->entered = true;
    l->cv.notify_all();
    l->cv.wait(lock, [l] { return l->release; });
    ++l->returned;
}

TEST_F(SessionTest, StitchFeedGivesUnpaddedRowsAndItsStopWaitsForTheCallback)
{
    Latch latch;
    strovid_stitchedf(session, HeldStitch, &latch);
    std::thread producer([&] { source->Emit(Solid(101, 3, 1, 2, 3)); });
    {
        std::unique_lock<std::mutex> lock(latch.lock);
        ASSERT_TRUE(latch.cv.wait_for(lock, std::chrono::seconds(5), [&] { return latch.entered; }));
    }
    EXPECT_EQ(latch.rowBytes, 303);
    // The stop form returns only after the held callback has returned.
    auto stopped = std::async(std::launch::async, [&] { strovid_stitchedf(session, nullptr, nullptr); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> lock(latch.lock);
        latch.release = true;
    }
    latch.cv.notify_all();
    stopped.get();
    EXPECT_EQ(latch.returned.load(), 1);
    producer.join();
    source->Emit(Solid(101, 3, 1, 2, 3));
    EXPECT_EQ(latch.calls.load(), 1); // none starts after the stop
}

struct StackSeen {
    std::atomic<int> frames{0};
    int stride = 0;
    int bits = 0;
};

// Counts the frame last, after the stride and bits are stored, so whoever sees the new count also
// sees the values belonging to it.
void OnStackFrame(void* c, const void*, int, int, int bits, int stride)
{
    auto* s = static_cast<StackSeen*>(c);
    s->stride = stride;
    s->bits = bits;
    ++s->frames;
}

TEST_F(SessionTest, LiveStackFeedAndItsDisplayPair)
{
    StackSeen seen;
    StrovidDisplayPair pair{};
    // One call both installs the feed and fills in the pair, the function and context through
    // which a stacker hands its picture back.
    strovid_livestack(session, OnStackFrame, &seen, &pair);
    ASSERT_NE(pair.function, nullptr);
    source->Emit(Solid(5, 4, 0, 0, 0));
    EXPECT_EQ(seen.frames.load(), 1);
    EXPECT_EQ(seen.stride, 16); // 5 * 3 padded to 4
    EXPECT_EQ(seen.bits, 8);
    // The stacker's picture replaces the drawn frame.
    std::vector<std::uint8_t> white(5 * 4 * 3, 255);
    pair.function(pair.context, 5, 4, 16, white.data());
    wxBitmap bmp(5, 4, 24);
    {
        wxMemoryDC dc(bmp);
        RECT r{0, 0, 5, 4};
        ASSERT_TRUE(strovid_draw_gdi(session, dc, &r, 5, 4));
    }
    // The live frame was black, so 255 can only come from the picture passed through the pair.
    EXPECT_EQ(bmp.ConvertToImage().GetRed(2, 2), 255);
    // Stopped: the pair stays safe to call and does nothing; the live frame is drawn again.
    StrovidDisplayPair after{};
    strovid_livestack(session, nullptr, nullptr, &after);
    pair.function(pair.context, 5, 4, 16, white.data());
    source->Emit(Solid(5, 4, 0, 0, 0));
    EXPECT_EQ(seen.frames.load(), 1);
    {
        wxMemoryDC dc(bmp);
        RECT r{0, 0, 5, 4};
        ASSERT_TRUE(strovid_draw_gdi(session, dc, &r, 5, 4));
    }
    EXPECT_EQ(bmp.ConvertToImage().GetRed(2, 2), 0);
    strovid_stop(session);
    pair.function(pair.context, 5, 4, 16, white.data()); // after the session is gone
}

TEST_F(SessionTest, NewFrameStaysBoundedWhileTheUiThreadIsAway)
{
    // This thread is the UI thread: while it emits, nothing is delivered.
    for (int i = 0; i < 50; ++i) source->Emit(Solid(4, 4, i, i, i));
    // The first of the 50 frames queues a message and the other 49 find it still pending.
    EXPECT_EQ(strovid::S(session)->NewFrameSkipped(), 49u);
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(view->Count(kNewFrame), 1);
}

// The live view's pacing on a driven clock: the view hears of one frame at a time and of the
// next once it has drawn (or, when it does not paint, once the undrawn wait has passed); what
// it draws is always the newest frame, so a burst leaves none waiting when the loop is idle.
TEST_F(SessionTest, TheViewHearsOfTheNextFrameOnceItHasDrawnAndDrawsTheNewest)
{
    win::ScopedVirtualClock clock;
    view->Show(); // a view that is not shown hears of every frame it can take
    // Numbers the frames. It goes in as Solid's last argument, red, so the red value that draw
    // returns tells which frame was painted. The test emits 39 frames, well within one byte.
    int red = 0;
    const auto emit = [&](int frames) {
        for (int i = 0; i < frames; ++i) source->Emit(Solid(4, 4, 0, 0, ++red));
    };
    // The loop runs until nothing is queued for it.
    const auto idle = [&] {
        while (wxTheApp->HasPendingEvents()) wxTheApp->ProcessPendingEvents();
        // The total since the test began, not the number since the last call.
        return view->Count(kNewFrame);
    };
    // What a paint of the view shows.
    const auto draw = [&] {
        wxBitmap bitmap(4, 4, 24);
        {
            wxMemoryDC dc(bitmap);
            const RECT r{0, 0, 4, 4};
            EXPECT_TRUE(strovid_draw_gdi(session, dc, &r, 4, 4));
        }
        return static_cast<int>(bitmap.ConvertToImage().GetRed(1, 1));
    };

    emit(20); // a burst while the UI thread is away
    EXPECT_EQ(idle(), 1);
    emit(10); // the announced frame is not drawn yet
    EXPECT_EQ(idle(), 1);
    EXPECT_EQ(draw(), 30);
    emit(1);
    EXPECT_EQ(idle(), 2);
    EXPECT_EQ(draw(), 31);
    // A view that does not paint still hears of frames, one per undrawn wait.
    emit(1);
    EXPECT_EQ(idle(), 3);
    emit(5);
    // One millisecond short of the wait, so the frame that follows is not announced. After one
    // more millisecond the next frame is. An Emit follows each step because time alone brings no
    // new frame to announce.
    clock.clock().Advance(strovid::Session::AnnounceUndrawnMs - 1);
    emit(1);
    EXPECT_EQ(idle(), 3);
    clock.clock().Advance(1);
    emit(1);
    EXPECT_EQ(idle(), 4);
    EXPECT_EQ(draw(), red);
    // Announcing is what gets held back, not delivery: 39 frames went through and the view heard
    // of four.
    EXPECT_EQ(strovid::S(session)->Delivered(), static_cast<std::uint64_t>(red));
}

TEST_F(SessionTest, TriggerModePostsEventSevenPerFrameAndLibraryEventsAreForwarded)
{
    strovid_put_trigger(session, 1, 3);
    source->Emit(Solid(4, 4, 1, 1, 1));
    source->Emit(Solid(4, 4, 1, 1, 1));
    strovid_put_trigger(session, 0, 0);
    source->Emit(Solid(4, 4, 1, 1, 1));
    source->host->Event(9, 0, 0);
    source->host->Event(10, 0, 0);
    // Event 10 was raised last, so by the time it arrives the events before it can be counted,
    // including any surplus 7 from the frame after trigger mode ended.
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, 10); }));
    int sevens = 0;
    for (const auto& m : view->Of(kCameraEvent)) sevens += m.wParam == 7;
    EXPECT_EQ(sevens, 2);
    EXPECT_TRUE(view->Has(kCameraEvent, 9));
    source->host->Event(STROVID_EVENT_DEVICE_GONE, 0, 0);
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, STROVID_EVENT_DEVICE_GONE); }));
    // Reports the lost device once; the second call further down gives 0.
    EXPECT_EQ(strovid_notify(session), STROVID_EVENT_DEVICE_GONE);
    EXPECT_EQ(strovid_get_state(session), STROVID_STATE_ENDED);
    ASSERT_TRUE(Until([&] { return main->Count(kDevicesChanged) == 1; }));
    EXPECT_EQ(strovid_notify(session), 0);
}

TEST_F(SessionTest, FactoryModeAndFrameRateSettingsPersistAndClamp)
{
    strovid_factorymode(1);
    strovid_set_framerate(99, 5);
    int limit = -1, baseline = -1;
    strovid_get_framerate(&limit, &baseline);
    EXPECT_EQ(limit, 63);
    EXPECT_EQ(baseline, 10);
    strovid_set_framerate(20, 150);
    strovid_fini();
    // Wiped by hand, so the values seen after the next init can only have come from the stored
    // settings.
    strovid::G().frameRateLimit = 0;
    strovid::G().factoryMode = 0;
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", L"", L"Zarvix", L"", kCameraEvent, kLiveLayout,
                 kCaptureState, kCorrectionProgress, kNewFrame, 0, 0, main->Hwnd(), kDevicesChanged, 0, 0, 0);
    strovid_get_framerate(&limit, &baseline);
    EXPECT_EQ(limit, 20);
    EXPECT_EQ(baseline, 150);
    EXPECT_EQ(strovid::G().factoryMode.load(), 1);
    // Damaged values read back clamped.
    strovid::WriteSettingInt(L"FrameRateLimit", 1000);
    strovid_fini();
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", L"", L"Zarvix", L"", kCameraEvent, kLiveLayout,
                 kCaptureState, kCorrectionProgress, kNewFrame, 0, 0, main->Hwnd(), kDevicesChanged, 0, 0, 0);
    strovid_get_framerate(&limit, nullptr);
    EXPECT_EQ(limit, 63);
    strovid_set_framerate(0, 100);
    strovid_factorymode(0);
}

TEST_F(SessionTest, DeviceChangesPostAtMostOnePending)
{
    int added = 0;
    // A bool adds 1 for an arrival and 0 for a removal, so the three changes below make 2. The
    // lambda refers to a local, so it is unsubscribed before the test ends.
    const int token = strovid::DeviceWatch::Instance().Subscribe([&](bool a, const std::string&) { added += a; });
    strovid::DeviceWatch::Instance().Inject(true, "video4linux");
    strovid::DeviceWatch::Instance().Inject(false, "usb");
    strovid::DeviceWatch::Instance().Inject(true, "usb");
    strovid::DeviceWatch::Instance().Unsubscribe(token);
    EXPECT_EQ(added, 2);
    ASSERT_TRUE(Until([&] { return main->Count(kDevicesChanged) == 1; }));
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(main->Count(kDevicesChanged), 1);
    // The earlier message has been handled, so a new change may post again.
    strovid::DeviceWatch::Instance().Inject(true, "usb");
    ASSERT_TRUE(Until([&] { return main->Count(kDevicesChanged) == 2; }));
    EXPECT_TRUE(strovid::DeviceWatch::Instance().Running());
}

TEST_F(SessionTest, StopAndFiniLeaveNothingRunningAndPostNothingLater)
{
    // A frame whose messages are still queued for the UI thread when the session stops.
    for (int i = 0; i < 3; ++i) source->Emit(Solid(4, 4, 1, 1, 1));
    // Stopped without pumping in between, so whatever the three frames queued runs only after the
    // session has ended. That is why the view counts no new frame.
    strovid_stop(session);
    strovid_fini();
    // What was posted before the stop may still arrive; closures queued then post nothing.
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(view->Count(kNewFrame), 0);
    EXPECT_FALSE(strovid::DeviceWatch::Instance().Running());
    strovid_fini(); // twice is fine
    // Calls on a stopped handle are refused.
    EXPECT_EQ(strovid_get_state(session), 0);
    EXPECT_EQ(strovid_fsource(session), 0);
    EXPECT_EQ(strovid_fsource(nullptr), 0);
}

} // namespace

namespace {

struct StackLatch {
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    std::atomic<int> calls{0};
};

// Holds the live stack feed the way HeldStitch holds the stitch feed: the emitting thread stays in
// here until release is set.
void HeldStack(void* c, const void*, int, int, int, int)
{
    auto* l = static_cast<StackLatch*>(c);
    ++l->calls;
    std::unique_lock<std::mutex> lock(l->lock);
    l->entered = true;
    l->cv.notify_all();
    l->cv.wait(lock, [l] { return l->release; });
}

TEST_F(SessionTest, LiveStackStopWaitsForTheCallbackInFlight)
{
    StackLatch latch;
    StrovidDisplayPair pair{};
    strovid_livestack(session, HeldStack, &latch, &pair);
    std::thread producer([&] { source->Emit(Solid(8, 8, 1, 2, 3)); });
    {
        std::unique_lock<std::mutex> lock(latch.lock);
        ASSERT_TRUE(latch.cv.wait_for(lock, std::chrono::seconds(5), [&] { return latch.entered; }));
    }
    // The display pair may be null when stopping. The call runs on its own thread because it
    // blocks until HeldStack returns.
    auto stopped = std::async(std::launch::async, [&] { strovid_livestack(session, nullptr, nullptr, nullptr); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> lock(latch.lock);
        latch.release = true;
    }
    latch.cv.notify_all();
    stopped.get();
    producer.join();
    source->Emit(Solid(8, 8, 1, 2, 3));
    EXPECT_EQ(latch.calls.load(), 1);
}

TEST_F(SessionTest, TheFrameRateLimitCapsWhatIsNotified)
{
    win::ScopedVirtualClock clock;
    // Ten a second means one notification per 100 ms. The five frames at one instant give one, and
    // the frame after the clock moves by 100 gives the second, while all six count as delivered.
    strovid_set_framerate(10, 100);
    for (int i = 0; i < 5; ++i) source->Emit(Solid(4, 4, 1, 1, 1)); // all at one instant
    // The view keeps up: it has handled the first before the next comes.
    while (wxTheApp->HasPendingEvents()) wxTheApp->ProcessPendingEvents();
    clock.clock().Advance(100);
    source->Emit(Solid(4, 4, 1, 1, 1));
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(view->Count(kNewFrame), 2);
    EXPECT_EQ(strovid::S(session)->Delivered(), 6u);
    strovid_set_framerate(0, 100);
}

TEST_F(SessionTest, ResetDropsGeometryBoundState)
{
    source->Emit(Solid(6, 4, 100, 100, 100));
    const RECT r{0, 0, 6, 4};
    strovid_set_greycalibration(session, &r, view->Hwnd(), kGreyLevel);
    strovid_reset(session);
    std::vector<std::uint8_t> buf(40 + 24 * 4);
    // The frame emitted before the reset is gone, so there is nothing to grab until the next one
    // arrives.
    EXPECT_FALSE(strovid_grabber(session, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
    source->Emit(Solid(6, 4, 100, 100, 100));
    ui::test::PumpUntil([] { return false; }, 50);
    // The calibration was set before the reset and went with it: the frame after the reset posts
    // no level.
    EXPECT_EQ(view->Count(kGreyLevel), 0);
    EXPECT_TRUE(strovid_grabber(session, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
}

} // namespace

namespace {

TEST_F(SessionTest, AViewDestroyedFirstIsNeitherPaintedNorPosted)
{
    // Emitted while the view still exists, so a message for it may be queued when it is destroyed.
    source->Emit(Solid(4, 4, 1, 1, 1));
    view->Destroy();
    // wx can put off deleting a window until idle time, so idle work is run here to have the view
    // gone before the next frames.
    wxTheApp->ProcessIdle();
    for (int i = 0; i < 3; ++i) source->Emit(Solid(4, 4, 1, 1, 1));
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(strovid::S(session)->Delivered(), 4u);
    strovid_stop(session);
    // The old pointer refers to a deleted window, so a fresh one takes its place.
    view = new MessageWindow(); // for the fixture's tear-down
}

} // namespace
