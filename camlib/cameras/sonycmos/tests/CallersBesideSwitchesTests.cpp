// Calls from the application's threads beside a streaming reference camera while another
// thread changes what its frames are made with: the OpenCL road's calls beside a bit-depth
// switch that replaces the processing context, and the full-depth histogram callback replaced
// and cleared while frames call it. They run threads of their own, so they sit in the thread
// tests that the thread-sanitizer build compiles on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "camera/BaseImpl.h"
#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace {

// Frames seen by a callback, with a bounded wait on their number (never a sleep).
struct SwitchFrameCount {
    std::mutex lock;
    std::condition_variable changed;
    long long frames = 0;

    void Add()
    {
        std::lock_guard<std::mutex> l(lock);
        ++frames;
        changed.notify_all();
    }
    long long Now()
    {
        std::lock_guard<std::mutex> l(lock);
        return frames;
    }
    template <class P> bool WaitFor(P pred)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(300), [&] { return pred(frames); });
    }
};

void SwitchOnSharedFrame(const void*, const ZarvixBitmapInfoHeader*, int, void*, void*, uint32_t, uint32_t, uint64_t,
                         void* ctx)
{
    static_cast<SwitchFrameCount*>(ctx)->Add();
}

void SwitchOnFrame(const void* frame, const ZarvixBitmapInfoHeader*, int, void* ctx)
{
    if (frame) static_cast<SwitchFrameCount*>(ctx)->Add();
}

// A listener of the full-depth histogram: its callback counts the calls that reached it with
// its own context, and those that came with another listener's context (a callback and a
// context of two different settings).
struct RawHistogramListener {
    char name;
    std::atomic<int> calls{0};
    std::atomic<int> foreign{0};
    std::atomic<int> partial{0}; // a table whose counts do not add up to the frame's pixels
};

template <char Name> void SwitchOnRawHistogram(const uint32_t* counts, uint32_t code, void* ctx)
{
    auto* listener = static_cast<RawHistogramListener*>(ctx);
    if (listener->name != Name) {
        listener->foreign.fetch_add(1);
        return;
    }
    // The colour camera at 8 bits: three tables of 256 counts, each the whole 1520 x 1024 frame.
    std::uint64_t red = 0;
    for (int k = 0; k < 256; ++k) red += counts[k];
    if (code != 8 || red != std::uint64_t(1520) * 1024) listener->partial.fetch_add(1);
    listener->calls.fetch_add(1);
}

} // namespace

class CallersBesideSwitches : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.emplace();
        sim = PlugAlone(usbdev::ReferenceSimProfile(0x1146), false);
        record = FindModelByPid(LibraryModelTable(), 0x1146)->record;
        h = ModelFactory1146("0-1146", nullptr, true, true, record);
        ASSERT_NE(h, nullptr);
        // The smaller resolution keeps the frames quick under the thread sanitizer.
        ASSERT_EQ(h->put_eSize(1), S_OK);
    }
    void TearDown() override
    {
        if (h) {
            h->Stop();
            h->Close();
        }
        usbdev::SimBus::Instance().Clear();
    }

    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    const ModelRecord* record = nullptr;
    IZarvix* h = nullptr;
    // What the camera's threads write to or call into until TearDown has stopped the stream.
    SwitchFrameCount frames;
    ZarvixSurface surface{1520, 1024, 4 * 1520, 0};
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(4) * 1520 * 1024, 0);
    RawHistogramListener a{'A'}, b{'B'};
};

// The application takes frames into its surface and asks for the road and the device buffers
// in a loop while the main thread switches the bit depth back and forth: each switch replaces
// the processing context those calls answer through, and none of them may read it while it is
// replaced (ThreadSanitizer). Frames keep reaching the surface at both depths.
TEST_F(CallersBesideSwitches, OpenClCallsBesideABitDepthSwitchWhileStreaming)
{
    ASSERT_EQ(Zarvix_InitOcl(), S_OK);
    auto* object = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
    const ZarvixSharedTexture descriptor = {&surface, pixels.data()};
    ASSERT_EQ(
        h->Start(nullptr, nullptr, SwitchOnSharedFrame, nullptr, &frames, nullptr, nullptr, nullptr, 0, &descriptor, 0),
        S_OK);
    ASSERT_TRUE(h->get_PipelineFlag());

    std::atomic<bool> done{false};
    std::atomic<long long> taken{0}, asked{0};
    std::thread application([&] {
        while (!done.load()) {
            // Between the stop and the start of a switch the road may answer either way.
            if (h->get_PipelineFlag()) asked.fetch_add(1);
            object->get_PipelineTable(0);
            if (h->ProcessNextFrame()) taken.fetch_add(1);
        }
    });
    auto framesTaken = [&](long long count) {
        const long long start = taken.load();
        return frames.WaitFor([&](long long) { return taken.load() >= start + count; });
    };
    EXPECT_TRUE(framesTaken(2));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const int deep = round % 2 == 0 ? 1 : 0;
        // No assertion may leave the loop while the application's thread runs.
        EXPECT_EQ(h->put_Option(ZARVIX_OPTION_BITDEPTH, deep), S_OK);
        int now = -1;
        EXPECT_EQ(h->get_Option(ZARVIX_OPTION_BITDEPTH, &now), S_OK);
        EXPECT_EQ(now, deep);
        EXPECT_TRUE(framesTaken(2)) << "frames reach the surface after the switch";
        EXPECT_TRUE(h->get_PipelineFlag()) << "the stream stays on the OpenCL road";
    }
    done = true;
    application.join();
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(pixels[3], 255);
}

// One thread installs one listener, then another, then none, in a loop, while the camera
// streams: every call a frame makes reaches a callback with its own context and a whole frame's
// counts, and both listeners are heard after every change (ThreadSanitizer: no race between the
// setter and the frames reading the callback).
TEST_F(CallersBesideSwitches, LiveHistogramCallbackReplacedAndClearedWhileStreaming)
{
    ASSERT_EQ(h->Start(SwitchOnFrame, nullptr, nullptr, nullptr, &frames, nullptr, nullptr, nullptr, 0, nullptr, 0),
              S_OK);
    auto heard = [&](RawHistogramListener& l, int before) {
        return frames.WaitFor([&](long long) { return l.calls.load() > before; });
    };
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread setter([&] {
        while (!done.load()) {
            h->put_LiveHistogramCallback(SwitchOnRawHistogram<'A'>, &a);
            h->put_LiveHistogramCallback(SwitchOnRawHistogram<'B'>, &b);
            h->put_LiveHistogramCallback(nullptr, &a);
            changes.fetch_add(1);
        }
    });
    const long long start = frames.Now();
    EXPECT_TRUE(frames.WaitFor([&](long long n) { return n >= start + 20 && changes.load() >= 20; }));
    done = true;
    setter.join();

    // Alone again: each listener in turn hears the next frames, and after clearing none does.
    for (RawHistogramListener* l : {&a, &b}) {
        ASSERT_EQ(
            h->put_LiveHistogramCallback(l->name == 'A' ? SwitchOnRawHistogram<'A'> : SwitchOnRawHistogram<'B'>, l),
            S_OK);
        EXPECT_TRUE(heard(*l, l->calls.load())) << l->name;
    }
    ASSERT_EQ(h->put_LiveHistogramCallback(nullptr, nullptr), S_OK);
    // A frame already under way may still call the listener it started with; the next ones do not.
    const long long cleared = frames.Now();
    ASSERT_TRUE(frames.WaitFor([&](long long n) { return n >= cleared + 2; }));
    const int afterA = a.calls.load(), afterB = b.calls.load();
    ASSERT_TRUE(frames.WaitFor([&](long long n) { return n >= cleared + 5; }));
    EXPECT_EQ(a.calls.load(), afterA);
    EXPECT_EQ(b.calls.load(), afterB);

    for (RawHistogramListener* l : {&a, &b}) {
        EXPECT_EQ(l->foreign.load(), 0) << l->name << ": a callback called with another listener's context";
        EXPECT_EQ(l->partial.load(), 0) << l->name << ": counts of a partial or foreign frame";
    }
}
