// Streaming of the camera object over a synthetic sensor under the virtual clock: start and
// stop, delivery in the push, V2, pull and callback-free modes, the limiter, triggers,
// stills, the pull conversions and the end of a stream.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CameraObjectFake.h"
#include "pipeline/Demosaic.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "win/Events.h"
#include "zarvix.h"

// What the callbacks saw, with a wait for a condition on it (bounded, never a sleep).
struct CameraStreamLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint32_t> events;
    std::vector<ZarvixBitmapInfoHeader> headers;
    std::vector<FrameDescriptor> infos;
    std::vector<std::uint32_t> sequences; // first four bytes of each delivered image
    std::vector<int> stillFlags;
    int nullFrames = 0;

    template <class P> bool WaitFor(P pred)
    {
        // Some conditions are on the camera, not on this log: they are looked at again
        // every few milliseconds, up to a bound.
        std::unique_lock<std::mutex> l(lock);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred(*this)) {
            if (std::chrono::steady_clock::now() > end) return false;
            changed.wait_for(l, std::chrono::milliseconds(5));
        }
        return true;
    }
    std::size_t CountEvent(std::uint32_t e)
    {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), e));
    }
};

namespace {

void StreamingOnData(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* ctx)
{
    auto* log = static_cast<CameraStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (!frame) {
        ++log->nullFrames;
    } else {
        log->headers.push_back(*header);
        std::uint32_t seq = 0;
        std::memcpy(&seq, frame, 4);
        log->sequences.push_back(seq);
        log->stillFlags.push_back(still);
    }
    log->changed.notify_all();
}

void StreamingOnDataV2(const void* frame, const FrameDescriptor* info, int, void* ctx)
{
    auto* log = static_cast<CameraStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (!frame)
        ++log->nullFrames;
    else
        log->infos.push_back(*info);
    log->changed.notify_all();
}

void StreamingOnEvent(std::uint32_t event, void* ctx)
{
    auto* log = static_cast<CameraStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    // Event 129 must come after the null-frame callbacks: the order is kept as seen.
    log->events.push_back(event);
    log->changed.notify_all();
}

} // namespace

class CameraStreaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.emplace();
        usbdev::SimBus::Instance().Clear();
        sim = usbdev::SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
        sim->SetPacing(false);
        record = MakeFakeRecord(FLAG_RAW8);
        transportPart = std::make_unique<CEzusb>(0x80000, 1, &record, "0-1146", 4, 0);
        camera = new FakeCamera(&record, nullptr, transportPart.get());
    }
    void TearDown() override
    {
        if (camera) camera->Close();
        transportPart.reset();
        usbdev::SimBus::Instance().Clear();
    }
    HRESULT StartPush()
    {
        return camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &log, nullptr, nullptr, nullptr, 0, nullptr,
                             0);
    }
    HRESULT StartPull()
    {
        return camera->Start(nullptr, nullptr, nullptr, nullptr, nullptr, StreamingOnEvent, &log, nullptr, 0, nullptr,
                             0);
    }

    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    ModelRecord record{};
    std::unique_ptr<CEzusb> transportPart;
    FakeCamera* camera = nullptr;
    CameraStreamLog log;
};

TEST_F(CameraStreaming, PushDeliversPaddedBitmapsAndASecondStartIsRefused)
{
    ASSERT_EQ(StartPush(), S_OK);
    EXPECT_EQ(StartPush(), E_UNEXPECTED);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.headers.size() >= 3; }));
    camera->Stop();
    const ZarvixBitmapInfoHeader& h = log.headers.front();
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 3080);
    EXPECT_EQ(h.height, 2048);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(h.sizeImage, 9240u * 2048u);
    for (std::size_t i = 1; i < log.sequences.size(); ++i) EXPECT_GT(log.sequences[i], log.sequences[i - 1]);
    EXPECT_EQ(camera->streaming, 0);
    EXPECT_GE(camera->Count("StopSensor"), 1);
    // Stopped cleanly: a new start streams again.
    const std::size_t before = log.headers.size();
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog& l) { return l.headers.size() > before; }));
}

TEST_F(CameraStreaming, V2CarriesTheSequenceAndRawOutputTheFourCC)
{
    ASSERT_EQ(
        camera->Start(nullptr, StreamingOnDataV2, nullptr, nullptr, &log, nullptr, nullptr, nullptr, 0, nullptr, 0),
        S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.infos.size() >= 2; }));
    camera->Stop();
    EXPECT_EQ(log.infos[0].width, 3080u);
    EXPECT_EQ(log.infos[0].flag & 1, 1u);
    EXPECT_EQ(log.infos[1].sequence, log.infos[0].sequence + 1);

    camera->rawOutput = 1;
    camera->pixelFormat = 2; // 12-bit samples
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
    camera->Stop();
    EXPECT_EQ(log.headers[0].bitCount, 12);
    EXPECT_EQ(log.headers[0].compression, 0x42474752u) << "the FourCC at the frame's origin";
    EXPECT_EQ(log.headers[0].sizeImage, 2u * 3080 * 2048);
}

TEST_F(CameraStreaming, StartPausedDeliversNothingUntilResumed)
{
    ASSERT_EQ(camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &log, nullptr, nullptr, nullptr, 0, nullptr, 1),
              S_OK);
    // The grabber reads nothing while paused.
    for (int i = 0; i < 5; ++i) camera->Pause(1);
    EXPECT_EQ(camera->grabs.load(), 0);
    EXPECT_TRUE(log.headers.empty());
    camera->Pause(0);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
}

TEST_F(CameraStreaming, PullAnnouncesEachFrameAndPullsAtTheAskedDepth)
{
    ASSERT_EQ(StartPull(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.CountEvent(ZARVIX_EVENT_FRAME_READY) >= 1; }));
    std::vector<std::uint8_t> image(9240u * 2048u);
    FrameDescriptor info{};
    ASSERT_EQ(camera->PullImageV2(image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, 3080u);
    std::uint32_t seq = 0;
    std::memcpy(&seq, image.data(), 4);
    EXPECT_EQ(seq, info.sequence);
    camera->Stop();
}

TEST_F(CameraStreaming, CallerHoldingEveryPullRecordDropsFramesButTheStreamGoesOn)
{
    ASSERT_EQ(StartPull(), S_OK);
    FrameRecord held[3]{};
    for (FrameRecord& r : held) {
        ASSERT_TRUE(log.WaitFor([&](CameraStreamLog&) {
            camera->AcquirePreviewFrame(&r);
            return r.data != nullptr;
        }));
    }
    const int grabsBefore = camera->grabs.load();
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog&) { return camera->grabs.load() > grabsBefore + 10; }));
    FrameDescriptor info{};
    EXPECT_EQ(camera->PullImageV2(nullptr, 24, 0, &info), E_FAIL) << "nothing could be queued";
    for (FrameRecord& r : held) camera->ReleaseFrame(&r);
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog&) { return SUCCEEDED(camera->PullImageV2(nullptr, 24, 0, &info)); }));
}

TEST_F(CameraStreaming, NoCallbackStartIsServedByWaitFrameToBuffer)
{
    ASSERT_EQ(camera->Start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0),
              S_OK);
    EXPECT_FALSE(camera->deliveryThread.joinable());
    std::vector<std::uint8_t> image(9240u * 2048u);
    HRESULT hr = S_FALSE;
    for (int i = 0; i < 100 && hr == S_FALSE; ++i) hr = camera->WaitFrameToBuffer(image.data(), image.size(), nullptr);
    ASSERT_EQ(hr, S_OK);
    std::uint32_t seq = 0;
    std::memcpy(&seq, image.data(), 4);
    EXPECT_GT(seq, 0u);
    // A buffer for 24 bits is too small once the output has 32: refused, nothing written.
    camera->outputMode = 2;
    std::vector<std::uint8_t> small(9240u * 2048u);
    small[0] = 0xEE;
    hr = S_FALSE;
    for (int i = 0; i < 100 && hr == S_FALSE; ++i) hr = camera->WaitFrameToBuffer(small.data(), small.size(), nullptr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(small[0], 0xEE);
}

TEST_F(CameraStreaming, TenFramesASecondLimitFromAThirtyFrameSourceDeliversEveryThird)
{
    camera->frameRate.SetLimit(10);
    // Each frame is read once the previous one has been taken, so the clock at delivery
    // is the clock of the source.
    camera->grab = [](FakeCamera& c, FrameNode* node) {
        while (true) {
            {
                std::lock_guard<std::mutex> l(c.cameraBuffer.mutex);
                if (!c.cameraBuffer.readyList && c.cameraBuffer.freeList && c.cameraBuffer.freeList->next) break;
            }
            std::this_thread::yield();
            if (c.grabState.load() == 0) return -2;
        }
        Sleep(33);
        node->pixelFormat = 0;
        node->sequence = ++c.sequenceCounter;
        std::memcpy(node->data, &node->sequence, 4);
        return 1;
    };
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.headers.size() >= 10; }));
    camera->Stop();
    const double ratio = static_cast<double>(camera->sequenceCounter) / static_cast<double>(log.headers.size());
    EXPECT_NEAR(ratio, 3.0, 0.35);
}

TEST_F(CameraStreaming, SequenceGapsAreReportedAsLostFrames)
{
    std::vector<std::uint32_t> seqs = {5, 6, 9};
    camera->grab = [&](FakeCamera& c, FrameNode* node) {
        Sleep(33);
        const int i = c.grabs.load() - 1;
        if (i >= 3) return 0;
        node->pixelFormat = 0;
        node->flags = 1;
        node->sequence = seqs[static_cast<std::size_t>(i)];
        std::memcpy(node->data, &node->sequence, 4);
        return 1;
    };
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.headers.size() >= 3; }));
    unsigned lost = 0;
    EXPECT_EQ(camera->get_FrameRateParam(&lost), S_OK);
    EXPECT_EQ(lost, 3u);
}

TEST_F(CameraStreaming, SoftwareTriggerDeliversExactlyTheAskedFrames)
{
    transportPart->triggerMode_ = 1;
    ASSERT_EQ(StartPush(), S_OK);
    EXPECT_EQ(camera->Snap(0, 1, 0), E_UNEXPECTED) << "no stills in a trigger mode";
    ASSERT_EQ(camera->Trigger(3), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.headers.size() >= 3; }));
    camera->Stop();
    EXPECT_EQ(log.headers.size(), 3u);
    EXPECT_EQ(camera->grabs.load(), 3);
    EXPECT_EQ(camera->Trigger(1), E_UNEXPECTED) << "not streaming";
}

TEST_F(CameraStreaming, StillAtTheOtherResolutionThenThePreviewResumes)
{
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
    camera->stillIndex = 1;
    EXPECT_EQ(camera->Snap(0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(camera->Snap(2, 1, 0), E_INVALIDARG);
    ASSERT_EQ(camera->Snap(0xFFFFFFFFu, 1, 0), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) {
        return std::find(l.stillFlags.begin(), l.stillFlags.end(), 1) != l.stillFlags.end();
    }));
    std::size_t stillAt = 0;
    {
        // The delivery thread is still appending while the stream runs.
        std::lock_guard<std::mutex> l(log.lock);
        stillAt = static_cast<std::size_t>(std::find(log.stillFlags.begin(), log.stillFlags.end(), 1) -
                                           log.stillFlags.begin());
    }
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog& l) { return l.headers.size() > stillAt + 2; }));
    camera->Stop();
    EXPECT_EQ(log.headers[stillAt].width, 1520);
    EXPECT_EQ(log.headers[stillAt].height, 1024);
    EXPECT_EQ(log.sequences[stillAt], 1520u) << "the still's own read";
    EXPECT_EQ(log.headers[stillAt + 1].width, 3080);
    ASSERT_GE(camera->prepared.size(), 2u);
    EXPECT_EQ(camera->prepared[0], (std::pair<unsigned, int>{1, 1}));
    EXPECT_EQ(camera->prepared[1], (std::pair<unsigned, int>{0, 0}));
}

// A still at the preview's resolution is one of the streamed frames: its buffers are asked
// for as a still's, so a caller that keeps still and preview buffers apart gets it back.
struct StillBuffers {
    std::mutex lock;
    std::vector<std::uint8_t> slots[2];
    std::vector<int> asked;     // still flag of each buffer request
    std::vector<int> delivered; // still flag of each delivered frame
    std::vector<const void*> frames;
};

TEST_F(CameraStreaming, AStillAtThePreviewResolutionAsksForTheStillsBuffer)
{
    StillBuffers buffers;
    auto onBuffers = [](int still, void** frame, void** rawCopy, void** extra, void* ctx) {
        auto* b = static_cast<StillBuffers*>(ctx);
        std::lock_guard<std::mutex> l(b->lock);
        b->asked.push_back(still);
        b->slots[still ? 1 : 0].resize(3080u * 2048u * 3u + 4096u);
        *frame = b->slots[still ? 1 : 0].data();
        *rawCopy = nullptr;
        *extra = nullptr;
    };
    auto onData = [](const void* frame, const ZarvixBitmapInfoHeader*, int still, void*, void*, std::uint32_t,
                     std::uint32_t, std::uint64_t, void* ctx) {
        auto* b = static_cast<StillBuffers*>(ctx);
        std::lock_guard<std::mutex> l(b->lock);
        if (!frame) return;
        b->delivered.push_back(still);
        b->frames.push_back(frame);
    };
    ASSERT_EQ(
        camera->Start(nullptr, nullptr, onData, onBuffers, &buffers, StreamingOnEvent, &log, nullptr, 0, nullptr, 0),
        S_OK);
    auto count = [&](auto pred) {
        std::lock_guard<std::mutex> l(buffers.lock);
        return pred(buffers);
    };
    ASSERT_TRUE(
        log.WaitFor([&](CameraStreamLog&) { return count([](StillBuffers& b) { return b.delivered.size() >= 2; }); }));
    camera->stillIndex = camera->previewIndex;
    ASSERT_EQ(camera->Snap(0xFFFFFFFFu, 1, 0), S_OK);
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog&) {
        return count(
            [](StillBuffers& b) { return std::find(b.delivered.begin(), b.delivered.end(), 1) != b.delivered.end(); });
    }));
    camera->Stop();
    std::lock_guard<std::mutex> l(buffers.lock);
    const auto at = static_cast<std::size_t>(std::find(buffers.delivered.begin(), buffers.delivered.end(), 1) -
                                             buffers.delivered.begin());
    EXPECT_EQ(buffers.frames[at], buffers.slots[1].data()) << "the still lands in the buffer asked for a still";
    EXPECT_EQ(std::count(buffers.asked.begin(), buffers.asked.end(), 1), 1);
    EXPECT_EQ(std::count(buffers.delivered.begin(), buffers.delivered.end(), 1), 1);
}

TEST_F(CameraStreaming, FailedStillReadEndsTheStreamWithAnEvent)
{
    camera->stillStatus = -1;
    ASSERT_EQ(
        camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &log, StreamingOnEvent, &log, nullptr, 0, nullptr, 0),
        S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
    ASSERT_EQ(camera->Snap(1, 1, 0), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.CountEvent(ZARVIX_EVENT_STREAM_ERROR) == 1; }));
    EXPECT_EQ(log.nullFrames, 1);
    camera->Stop();
}

TEST_F(CameraStreaming, UnpluggedCameraEndsOnceWithEvent129AndStaysLost)
{
    camera->grab = [](FakeCamera& c, FrameNode* node) {
        Sleep(33);
        if (c.grabs.load() > 3) return -3;
        node->pixelFormat = 0;
        return 1;
    };
    ASSERT_EQ(
        camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &log, StreamingOnEvent, &log, nullptr, 0, nullptr, 0),
        S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.CountEvent(ZARVIX_EVENT_DEVICE_GONE) == 1; }));
    EXPECT_EQ(log.nullFrames, 1) << "the null frame first, then the event";
    EXPECT_TRUE(camera->DeviceGone());
    camera->Stop();
    EXPECT_EQ(log.CountEvent(ZARVIX_EVENT_DEVICE_GONE), 1u);
    sim->ClearLog();
    EXPECT_EQ(StartPush(), ZARVIX_E_DEVICE_GONE);
    EXPECT_EQ(camera->Snap(0, 1, 0), ZARVIX_E_DEVICE_GONE);
    std::uint8_t b[4];
    EXPECT_EQ(camera->read_EEPROM(0, b, 4), ZARVIX_E_DEVICE_GONE);
    FrameDescriptor info{};
    EXPECT_EQ(camera->PullImageV2(nullptr, 24, 0, &info), ZARVIX_E_DEVICE_GONE);
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(CameraStreaming, NoFrameTimeoutEndsWithEvent130AfterItsClockTime)
{
    struct Case {
        std::uint32_t exposureUs;
        std::uint64_t limitMs;
    };
    for (Case k : {Case{15000000, 32000}, Case{1000, 10000}}) {
        CameraStreamLog local;
        camera->exposureUs = k.exposureUs;
        camera->noFrameTimeout = 1;
        camera->timeoutPickup = 0;
        camera->grab = [](FakeCamera&, FrameNode*) {
            Sleep(500);
            return 0;
        };
        const std::uint64_t start = win::CurrentClock().NowMs();
        ASSERT_EQ(camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &local, StreamingOnEvent, &local, nullptr,
                                0, nullptr, 0),
                  S_OK);
        ASSERT_TRUE(local.WaitFor([](CameraStreamLog& l) { return l.CountEvent(ZARVIX_EVENT_NO_FRAME) == 1; }));
        const std::uint64_t elapsed = win::CurrentClock().NowMs() - start;
        EXPECT_GT(elapsed, k.limitMs);
        EXPECT_LE(elapsed, k.limitMs + 1100);
        EXPECT_EQ(local.nullFrames, 1);
        camera->Stop();
    }
}

// The frame-wait limit switched on while frames run: when the sensor then stops sending, the
// stream ends with event 130 once the limit has passed.
TEST_F(CameraStreaming, FrameWaitLimitSetWhileStreamingEndsTheStreamWhenFramesStop)
{
    camera->exposureUs = 1000;
    ASSERT_EQ(
        camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &log, StreamingOnEvent, &log, nullptr, 0, nullptr, 0),
        S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.headers.size() >= 2; }));
    ASSERT_EQ(camera->put_Option(ZARVIX_OPTION_FRAME_WAIT_LIMIT, 1), S_OK);
    int on = 0;
    EXPECT_EQ(camera->get_Option(ZARVIX_OPTION_FRAME_WAIT_LIMIT, &on), S_OK);
    EXPECT_EQ(on, 1);
    const std::uint64_t start = win::CurrentClock().NowMs();
    camera->silent = true;
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.CountEvent(ZARVIX_EVENT_NO_FRAME) == 1; }));
    EXPECT_GT(win::CurrentClock().NowMs() - start, 10000u) << "the limit of a 1 ms exposure";
    EXPECT_EQ(log.nullFrames, 1);
}

namespace {

// How many threads of this process run at the nice value `nice`, as the system reports them.
int ThreadsAtNice(int nice)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Fields after the name start with the state (field 3); nice is field 19.
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19 && std::stoi(field) == nice) ++count;
    }
    closedir(tasks);
    return count;
}

// Whether this process may raise a thread's priority: a thread tries, and puts its own back
// before it ends (an ended thread can still be listed for a moment).
bool MayRaiseThreadPriority()
{
    bool may = false;
    std::thread probe([&] {
        const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, tid);
        may = errno == 0 && setpriority(PRIO_PROCESS, tid, -5) == 0;
        if (may) setpriority(PRIO_PROCESS, tid, nice);
    });
    probe.join();
    return may;
}

} // namespace

// A new worker priority reaches the grabber and the delivery thread while they run (nice -5
// for level 1, -10 for level 2, level 0 the value they started with), and frames go on.
TEST_F(CameraStreaming, WorkerPrioritySetWhileStreamingReachesTheRunningThreads)
{
    if (!MayRaiseThreadPriority()) GTEST_SKIP() << "this process may not raise a thread's priority";
    ASSERT_EQ(ThreadsAtNice(-10), 0);
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
    EXPECT_EQ(ThreadsAtNice(-5), 2) << "level 1 from the start";
    ASSERT_EQ(camera->put_Option(ZARVIX_OPTION_WORKER_PRIORITY, 2), S_OK);
    EXPECT_EQ(ThreadsAtNice(-10), 2);
    EXPECT_EQ(ThreadsAtNice(-5), 0);
    ASSERT_EQ(camera->put_Option(ZARVIX_OPTION_WORKER_PRIORITY, 0), S_OK);
    EXPECT_EQ(ThreadsAtNice(-10), 0);
    EXPECT_EQ(ThreadsAtNice(-5), 0);
    std::size_t before = 0;
    log.WaitFor([&](CameraStreamLog& l) {
        before = l.headers.size();
        return true;
    });
    EXPECT_TRUE(log.WaitFor([&](CameraStreamLog& l) { return l.headers.size() > before + 2; }));
    camera->Stop();
    log.WaitFor([&](CameraStreamLog& l) {
        before = l.headers.size();
        return true;
    });
    ASSERT_EQ(camera->put_Option(ZARVIX_OPTION_WORKER_PRIORITY, 2), S_OK);
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog& l) { return l.headers.size() > before; }));
    EXPECT_EQ(ThreadsAtNice(-10), 2) << "threads started later take the stored level";
}

TEST_F(CameraStreaming, FlushKeepsStillsAndRealTimePullGivesTheNewest)
{
    // Queued frames put in place by hand: three previews, one still.
    auto queued = [](std::uint32_t seq) {
        FrameRecord r{};
        r.data = AllocFrameBuffer(64);
        std::memcpy(r.data, &seq, 4);
        r.info = {4, 1, 1, seq, 0};
        return r;
    };
    for (std::uint32_t s : {1u, 2u, 3u}) camera->previewQueue.push_back(queued(s));
    camera->stillQueue.push_back(queued(9));
    camera->realTime = 1;
    std::uint8_t out[64] = {};
    FrameDescriptor info{};
    ASSERT_EQ(camera->PullImageV2(out, 24, 0, &info), S_OK);
    EXPECT_EQ(info.sequence, 3u);
    EXPECT_EQ(camera->freeRecords.size(), 3u) << "the two older buffers are free again, and the pulled one";
    camera->previewQueue.push_back(queued(4));
    camera->Flush();
    EXPECT_TRUE(camera->previewQueue.empty());
    EXPECT_EQ(camera->stillQueue.size(), 1u);
    ASSERT_EQ(camera->PullStillImageV2(out, 24, 0, &info), S_OK);
    EXPECT_EQ(info.sequence, 9u);
}

TEST_F(CameraStreaming, PullConversionsByDepth)
{
    auto queue = [&](std::vector<std::uint8_t> pixels, std::uint32_t w) {
        FrameRecord r{};
        r.data = AllocFrameBuffer(pixels.size());
        std::memcpy(r.data, pixels.data(), pixels.size());
        r.info = {w, 1, 0, 0, 0};
        camera->previewQueue.push_back(r);
    };
    // 3 x 1 BGR at 24 bits (row padded to 12 bytes) pulled at 32 bits.
    queue({10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0}, 3);
    std::uint8_t out[16] = {};
    ASSERT_EQ(camera->PullImageV2(out, 32, 0, nullptr), S_OK);
    const std::uint8_t want32[12] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    EXPECT_EQ(std::memcmp(out, want32, 12), 0);
    // White at 8 bits on a colour model: the truncated luma tables give 254.
    queue({255, 255, 255, 0}, 1);
    ASSERT_EQ(camera->PullImageV2(out, 8, 0, nullptr), S_OK);
    EXPECT_EQ(out[0], 254);
    // Refusals leave the frame queued: 24 bits from 48-bit output, 8 bits from 48-bit
    // output, and a pitch below the least row.
    queue({1, 2, 3, 0}, 1);
    camera->outputMode = 1;
    EXPECT_EQ(camera->PullImageV2(out, 24, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(camera->PullImageV2(out, 8, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(camera->PullImageV2(out, 48, 5, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(camera->previewQueue.size(), 1u);
}

// Every pixel of every depth the pull converts to, from each output mode that differs, on a
// colour and a mono model: a frame wider than a vector register (so a vectorised row's tail is
// reached) and rows pulled at a pitch past the natural one, whose padding stays untouched.
TEST_F(CameraStreaming, PullConversionsConvertEveryPixelAtAnyPitch)
{
    constexpr std::uint32_t w = 37, h = 3;
    const std::uint32_t inBytes[5] = {3, 6, 4, 1, 2}; // bytes a pixel of each output mode
    // The byte c of pixel (x, y) of the delivered frame (white on the first pixel of each row).
    auto in = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
        return x == 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(x * 37 + y * 101 + c * 59);
    };
    struct Case {
        std::uint32_t mode;
        int bits;
        bool mono;
        // Byte c of pixel (x, y) pulled, from `in`.
        std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, std::uint32_t c)> out;
    };
    auto luma = [&](std::uint32_t x, std::uint32_t y, std::uint32_t) {
        return static_cast<std::uint8_t>(static_cast<std::uint8_t>(in(x, y, 2) * 299 / 1000) +
                                         static_cast<std::uint8_t>(in(x, y, 1) * 587 / 1000) +
                                         static_cast<std::uint8_t>(in(x, y, 0) * 114 / 1000));
    };
    auto first = [&](std::uint32_t x, std::uint32_t y, std::uint32_t) { return in(x, y, 0); };
    auto bgr = [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) { return c < 3 ? in(x, y, c) : std::uint8_t{0}; };
    const Case cases[] = {
        {4, 8, false, [&](std::uint32_t x, std::uint32_t y, std::uint32_t) { return in(x, y, 1); }},
        {0, 8, false, luma},
        {2, 8, false, luma},
        {0, 8, true, first},
        {2, 8, true, first},
        {2, 24, false, bgr},
        {0, 32, false, bgr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " at " << k.bits << (k.mono ? " mono" : " colour"));
        record.flags = k.mono ? (record.flags | FLAG_MONO) : (record.flags & ~FLAG_MONO);
        camera->outputMode = k.mode;
        const std::uint32_t inStride = ZarvixStride(w, 8 * inBytes[k.mode]);
        std::vector<std::uint8_t> frame(std::size_t{inStride} * h, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint32_t c = 0; c < inBytes[k.mode]; ++c)
                    frame[y * inStride + x * inBytes[k.mode] + c] = in(x, y, c);
        FrameRecord r{};
        r.data = AllocFrameBuffer(frame.size());
        std::memcpy(r.data, frame.data(), frame.size());
        r.info = {w, h, 0, 0, 0};
        camera->previewQueue.push_back(r);

        const std::uint32_t outBytes = static_cast<std::uint32_t>(k.bits) / 8;
        const std::uint32_t pitch = ZarvixStride(w, static_cast<std::uint32_t>(k.bits)) + 8;
        std::vector<std::uint8_t> out(std::size_t{pitch} * h, 0xCC);
        ASSERT_EQ(camera->PullImageV2(out.data(), k.bits, pitch, nullptr), S_OK);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t b = 0; b < pitch; ++b) {
                const std::uint32_t x = b / outBytes, c = b % outBytes;
                const std::uint8_t want = x < w ? k.out(x, y, c) : std::uint8_t{0xCC};
                ASSERT_EQ(out[y * pitch + b], want) << "pixel " << x << ", " << y << " byte " << c;
            }
    }
}

// A whole image at its natural pitch, written past the caches as a large one is (every size
// here), lands byte for byte wherever the caller's buffer starts.
TEST_F(CameraStreaming, WholeImagePulledPastTheCachesIsTheImage)
{
    constexpr std::uint32_t w = 37, h = 5;
    camera->outputMode = 0;
    const std::size_t bytes = std::size_t{ZarvixStride(w, 24)} * h;
    PL_DemosaicStreamFromBytesForTesting(0);
    for (const std::size_t offset : {0, 1, 7, 32}) {
        SCOPED_TRACE(offset);
        FrameRecord r{};
        r.data = AllocFrameBuffer(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            static_cast<std::uint8_t*>(r.data)[i] = static_cast<std::uint8_t>(i * 7);
        const std::vector<std::uint8_t> image(static_cast<std::uint8_t*>(r.data),
                                              static_cast<std::uint8_t*>(r.data) + bytes);
        r.info = {w, h, 0, 0, 0};
        camera->previewQueue.push_back(r);
        std::vector<std::uint8_t> out(bytes + 64, 0xCC);
        ASSERT_EQ(camera->PullImageV2(out.data() + offset, 24, 0, nullptr), S_OK);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin() + static_cast<std::ptrdiff_t>(offset)));
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset),
                                [](std::uint8_t b) { return b == 0xCC; }));
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(offset + bytes), out.end(),
                                [](std::uint8_t b) { return b == 0xCC; }));
    }
    PL_DemosaicStreamFromBytesForTesting(-1);
}

// A mono record that holds only grey samples (the image being those samples in each channel):
// a pull at each depth and an acquired record give the image a record holding it would give,
// pads of 24-bit rows as a zeroed pull buffer has them and bytes past the rows untouched; in
// both row orders, and from a record whose memory is smaller than the image.
TEST_F(CameraStreaming, GreyRecordsGiveTheImageOfTheirSamples)
{
    constexpr int w = 37, h = 3;
    record.flags |= FLAG_MONO;
    camera->outputMode = 0;
    const std::uint32_t stride = ZarvixStride(w, 24);
    auto sample = [](int x, int y) { return static_cast<std::uint8_t>(x * 37 + y * 101 + 5); };
    for (const bool topDown : {false, true})
        for (const int bits : {8, 24, 32, 0}) { // 0: acquired
            SCOPED_TRACE(::testing::Message() << "bits " << bits << (topDown ? " top-down" : " bottom-up"));
            // The smallest memory the samples may come in (a node's), or a pull buffer's.
            const std::size_t bytes = bits == 0 && topDown ? std::size_t{w} * h : std::size_t{stride} * h;
            FrameRecord r{};
            r.data = AllocFrameBuffer(bytes);
            auto* samples = static_cast<std::uint8_t*>(r.data);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) samples[y * w + x] = sample(x, y);
            r.info = {w, h, 0, 0, 0};
            {
                std::lock_guard<std::mutex> lock(camera->queueMutex);
                camera->MarkGreyRecordLocked(r.data, BaseImpl::GreyRecord{r.data, w, h, topDown});
                camera->previewQueue.push_back(r);
            }
            // Byte b of image row y as the whole road writes it into zeroed memory.
            auto image = [&](int y, std::uint32_t b) {
                const int row = topDown ? y : h - 1 - y;
                return b < 3u * w ? sample(static_cast<int>(b / 3), row) : std::uint8_t{0};
            };
            if (bits == 0) {
                FrameRecord got{};
                ASSERT_EQ(camera->AcquirePreviewFrame(&got), S_OK);
                ASSERT_NE(got.data, nullptr);
                ASSERT_GE(FrameBufferBytes(got.data), std::size_t{stride} * h);
                for (int y = 0; y < h; ++y)
                    for (std::uint32_t b = 0; b < stride; ++b)
                        ASSERT_EQ(static_cast<std::uint8_t*>(got.data)[y * stride + b], image(y, b)) << y << ", " << b;
                camera->FreeFrame(&got);
                continue;
            }
            const std::uint32_t outBytes = static_cast<std::uint32_t>(bits) / 8;
            const std::uint32_t pitch = ZarvixStride(w, static_cast<std::uint32_t>(bits)) + 8;
            std::vector<std::uint8_t> out(std::size_t{pitch} * h, 0xCC);
            ASSERT_EQ(camera->PullImageV2(out.data(), bits, pitch, nullptr), S_OK);
            for (int y = 0; y < h; ++y)
                for (std::uint32_t b = 0; b < pitch; ++b) {
                    std::uint8_t want = 0xCC;
                    if (bits == 24 && b < stride)
                        want = image(y, b);
                    else if (b < outBytes * w)
                        want = b % outBytes == 3 ? 0 : image(y, 3 * (b / outBytes));
                    ASSERT_EQ(out[y * pitch + b], want) << y << ", " << b;
                }
        }
    // Pulled records went back to the free list as plain records.
    std::lock_guard<std::mutex> lock(camera->queueMutex);
    EXPECT_TRUE(camera->greyRecords.empty());
}

// A pulled image large enough to be written beside helper threads: the bytes are those this
// thread writes alone, for grey samples spread into pixels (a pitch with pad bytes), a whole
// image copied, and rows converted to another layout.
TEST_F(CameraStreaming, LargePullsGiveTheSameBytesWithHelpers)
{
    constexpr std::uint32_t w = 2048, h = 1400; // a 24-bit image of 8.6 MB
    struct Case {
        std::uint32_t mode;
        int bits;
        bool grey;
        unsigned extraPitch;
    };
    const Case cases[] = {{0, 24, true, 8}, {0, 24, false, 0}, {2, 24, false, 0}};
    const std::uint32_t inBytes[5] = {3, 6, 4, 1, 2};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " at " << k.bits << (k.grey ? " from grey" : ""));
        record.flags = k.grey ? (record.flags | FLAG_MONO) : (record.flags & ~FLAG_MONO);
        camera->outputMode = k.mode;
        const std::uint32_t inStride = k.grey ? w : ZarvixStride(w, 8 * inBytes[k.mode]);
        std::vector<std::uint8_t> frame(std::size_t{inStride} * h);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        const std::uint32_t pitch = ZarvixStride(w, static_cast<std::uint32_t>(k.bits)) + k.extraPitch;
        std::vector<std::uint8_t> pulled[2];
        for (const int helpers : {0, 3}) {
            camera->pullHelpers = helpers;
            FrameRecord r{};
            r.data = AllocFrameBuffer(frame.size());
            std::memcpy(r.data, frame.data(), frame.size());
            r.info = {w, h, 0, 0, 0};
            {
                std::lock_guard<std::mutex> lock(camera->queueMutex);
                if (k.grey) camera->MarkGreyRecordLocked(r.data, BaseImpl::GreyRecord{r.data, w, h, false});
                camera->previewQueue.push_back(r);
            }
            std::vector<std::uint8_t>& out = pulled[helpers ? 1 : 0];
            out.assign(std::size_t{pitch} * h, 0xCC);
            ASSERT_EQ(camera->PullImageV2(out.data(), k.bits, pitch, nullptr), S_OK);
        }
        // This thread alone wrote every row, not the pad byte's default.
        EXPECT_NE(std::count(pulled[0].begin(), pulled[0].end(), std::uint8_t{0xCC}),
                  static_cast<std::ptrdiff_t>(pulled[0].size()));
        EXPECT_TRUE(pulled[0] == pulled[1]);
    }
    camera->pullHelpers = -1;
}

TEST_F(CameraStreaming, BuffersHoldRawAndTurnedImages)
{
    // Mono 8-bit grey output with a 12-bit transfer: the raw copy is the larger.
    camera->outputMode = 3;
    camera->pixelFormat = 2;
    EXPECT_EQ(camera->DeliveredFrameBytes(), 2u * 3080 * 2048);
    // 24-bit output turned by 90 degrees needs rows of the other length.
    ASSERT_EQ(camera->put_eSize(1), S_OK);
    camera->outputMode = 0;
    camera->pixelFormat = 0;
    EXPECT_GE(camera->DeliveredFrameBytes(), std::size_t{ZarvixStride(1024, 24)} * 1520);
    EXPECT_GE(camera->DeliveredFrameBytes(), std::size_t{ZarvixStride(1520, 24)} * 1024);
}

// ---- options ------------------------------------------------------------------------------------
TEST_F(CameraStreaming, OptionNumbersAndObjectHeldOptions)
{
    int v = 0;
    EXPECT_EQ(camera->put_Option(0, 1), E_INVALIDARG);
    EXPECT_EQ(camera->get_Option(34, &v), E_INVALIDARG);
    EXPECT_EQ(camera->get_Option(1, nullptr), E_POINTER);
    EXPECT_EQ(camera->put_Option(36, 0), E_INVALIDARG);
    struct Case {
        unsigned option;
        int value;
        HRESULT expected;
    };
    const Case cases[] = {
        {ZARVIX_OPTION_WORKER_PRIORITY, 3, E_INVALIDARG},
        {ZARVIX_OPTION_WORKER_PRIORITY, 1, S_FALSE},
        {ZARVIX_OPTION_FPS_LIMIT, 64, E_INVALIDARG},
        {ZARVIX_OPTION_FPS_LIMIT, 10, S_OK},
        {ZARVIX_OPTION_BINNING, 5, E_INVALIDARG},
        {ZARVIX_OPTION_BINNING, 0x85, E_INVALIDARG},
        {ZARVIX_OPTION_BINNING, 0x81, S_FALSE},
        {ZARVIX_OPTION_CAMERA_ISP_MODE, 1, E_NOTIMPL},
        {ZARVIX_OPTION_TRIGGER, 2, E_NOTIMPL},
        {ZARVIX_OPTION_TRIGGER, 3, E_INVALIDARG},
        {ZARVIX_OPTION_FACTORY, 1, E_INVALIDARG},
        {ZARVIX_OPTION_FPGA_REV_READ, 0, E_NOTIMPL},
        {ZARVIX_OPTION_MODEL_CONSTANT, 0, E_NOTIMPL},
        {ZARVIX_OPTION_BITDEPTH, 1, E_NOTIMPL},
        {ZARVIX_OPTION_RGB, 3, E_NOTIMPL},
        {ZARVIX_OPTION_CONVERSION_GAIN, 1, E_NOTIMPL},
    };
    for (const Case& k : cases)
        EXPECT_EQ(camera->put_Option(k.option, k.value), k.expected) << k.option << " = " << k.value;
    EXPECT_EQ(camera->get_Option(ZARVIX_OPTION_FPS_LIMIT, &v), S_OK);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(camera->get_Option(ZARVIX_OPTION_FPGA_REV_READ, &v), E_NOTIMPL);

    // Option 28 on a model that offers it.
    record.flags |= FLAG_MONO;
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_CAMERA_ISP_MODE, 2), E_INVALIDARG);
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_CAMERA_ISP_MODE, -1), S_OK);
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_CAMERA_ISP_MODE, -1), S_FALSE);
    EXPECT_EQ(camera->get_Option(ZARVIX_OPTION_CAMERA_ISP_MODE, &v), S_OK);
    EXPECT_EQ(v, -1);
}

TEST_F(CameraStreaming, BinningRestartsOnlyOnAChangeAndRawOutputIsRefusedWhileStreaming)
{
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_RAW_OUTPUT, 1), E_UNEXPECTED);
    EXPECT_EQ(camera->put_Option(ZARVIX_UPSIDE_DOWN, 1), E_UNEXPECTED);
    const std::thread::id first = camera->deliveryThread.get_id();
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_BINNING, 0x81), S_FALSE);
    EXPECT_EQ(camera->deliveryThread.get_id(), first) << "no restart";
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_BINNING, 2), S_OK);
    EXPECT_NE(camera->deliveryThread.get_id(), first) << "restarted";
    int v = 0;
    EXPECT_EQ(camera->get_Option(ZARVIX_OPTION_BINNING, &v), S_OK);
    EXPECT_EQ(v, 2);
    std::size_t before = 0;
    log.WaitFor([&](CameraStreamLog& l) {
        before = l.headers.size();
        return true;
    });
    int width = 0;
    ASSERT_TRUE(log.WaitFor([&](CameraStreamLog& l) {
        if (l.headers.size() <= before) return false;
        width = l.headers.back().width;
        return true;
    }));
    EXPECT_EQ(width, 1540) << "frames are binned 2 x 2 after the restart";
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_BINNING, 0x81), S_OK);
    EXPECT_EQ(camera->get_Option(ZARVIX_OPTION_BINNING, &v), S_OK);
    EXPECT_EQ(v, 1);
}

namespace {
// Asks for a restart, a stop and a close from the first frame of a stream, where the delivery
// thread has only just begun: each would wait for the thread that asks.
struct CameraRestartProbe {
    FakeCamera* camera = nullptr;
    CameraStreamLog* log = nullptr;
    std::atomic<HRESULT> restart{S_OK};
    std::atomic<HRESULT> stop{S_OK};
    std::atomic<bool> closed{false};
    std::atomic<int> frames{0};
};
void CameraRestartFromCallback(const void* frame, const ZarvixBitmapInfoHeader*, int, void* ctx)
{
    auto* p = static_cast<CameraRestartProbe*>(ctx);
    if (!frame) return;
    const int seen = p->frames++;
    if (seen == 0) {
        p->restart = p->camera->put_Option(ZARVIX_OPTION_BINNING, 3);
        p->stop = Zarvix_Stop(p->camera);
        p->closed = p->camera->Close() != nullptr;
    }
    std::lock_guard<std::mutex> l(p->log->lock);
    p->log->changed.notify_all();
}
} // namespace

// The first callback of a stream can come before the thread that started it returns: the
// stream is restarted 2000 times, three frames each, the first ready at once, so that a
// delivery thread not yet known as such is caught (that showed in about one start of a
// thousand, only when the starting thread lost its processor at that moment).
TEST_F(CameraStreaming, RestartFromTheDeliveryThreadIsRefusedAndChangesNothing)
{
    // The processor-latency threads spin for their time, and they are none of this test's
    // business.
    record.flags |= FLAG_NO_CPU_LATENCY;
    std::atomic<int> grabs{0};
    camera->grab = [this, &grabs](FakeCamera& c, FrameNode* node) {
        if (grabs++ >= 3) {
            {
                std::lock_guard<std::mutex> l(log.lock);
                log.changed.notify_all();
            }
            WaitForSingleObject(c.stopEvent, INFINITE);
            return -2;
        }
        node->pixelFormat = c.pixelFormat;
        node->flags = 1;
        node->sequence = ++c.sequenceCounter;
        std::memcpy(node->data, &node->sequence, 4);
        return 1;
    };
    CameraRestartProbe probe;
    probe.camera = camera;
    probe.log = &log;
    ASSERT_EQ(camera->Start(CameraRestartFromCallback, nullptr, nullptr, nullptr, &probe, nullptr, nullptr, nullptr, 0,
                            nullptr, 0),
              S_OK);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        // The stream goes on after the refusals: its other frames come, and its grabber waits.
        ASSERT_TRUE(log.WaitFor([&](CameraStreamLog&) { return probe.frames.load() == 3 && grabs.load() > 3; }));
        EXPECT_EQ(camera->streaming, 1);
        EXPECT_EQ(probe.restart.load(), RPC_E_WRONG_THREAD);
        EXPECT_EQ(probe.stop.load(), RPC_E_WRONG_THREAD);
        EXPECT_FALSE(probe.closed.load());
        EXPECT_EQ(transportPart->binningFactor_, 1);
        // The stream's threads are idle now, so the next stream's counts start here. A new
        // region restarts the stream.
        probe.frames = 0;
        probe.restart = S_OK;
        probe.stop = S_OK;
        grabs = 0;
        ASSERT_EQ(camera->put_Roi(0, round % 2 ? 100 : 200, 64, 64), S_OK);
    }
    camera->Stop(); // the probe lives in this scope
}

TEST_F(CameraStreaming, FailedRestartIsReportedAndLeavesTheCameraStopped)
{
    camera->grab = [](FakeCamera& c, FrameNode*) {
        Sleep(33);
        return c.grabs.load() > 2 ? -3 : 0;
    };
    ASSERT_EQ(
        camera->Start(StreamingOnData, nullptr, nullptr, nullptr, &log, StreamingOnEvent, &log, nullptr, 0, nullptr, 0),
        S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return l.CountEvent(ZARVIX_EVENT_DEVICE_GONE) == 1; }));
    EXPECT_EQ(camera->put_Option(ZARVIX_OPTION_BINNING, 2), E_FAIL);
    EXPECT_EQ(camera->streaming, 0);
    EXPECT_FALSE(camera->grabberThread.joinable());
    EXPECT_EQ(transportPart->binningFactor_, 2) << "the new value stays";
}

TEST_F(CameraStreaming, RoiWithoutStoredSettingsRestartsOnlyOnAChange)
{
    ASSERT_EQ(StartPush(), S_OK);
    ASSERT_TRUE(log.WaitFor([](CameraStreamLog& l) { return !l.headers.empty(); }));
    const std::thread::id first = camera->deliveryThread.get_id();
    ASSERT_EQ(camera->put_Roi(0, 100, 64, 64), S_OK);
    const std::thread::id second = camera->deliveryThread.get_id();
    EXPECT_NE(second, first);
    ASSERT_EQ(camera->put_Roi(0, 100, 64, 64), S_OK);
    EXPECT_EQ(camera->deliveryThread.get_id(), second) << "the same region twice: no restart";
}
