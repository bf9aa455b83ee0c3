// A recording whose writer falls behind the camera: what the file holds is what the camera
// delivered inside the recording's span, however late the writer gets to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "StrovidTestSupport.h"
#include "strovid/Session.h"
#include "strovid/testing/WriterHold.h"
#include "win/Clock.h"

using namespace strovid_test;

namespace {

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A SER file of `frames` 16 x 8 frames, each of one colour: frame i's first blue sample i + 1.
void ExpectSerFrames(const std::filesystem::path& path, int frames)
{
    const auto bytes = FileBytes(path);
    const std::size_t frameBytes = 16 * 8 * 3;
    ASSERT_GE(bytes.size(), 178u);
    EXPECT_EQ(Le32(bytes, 38), static_cast<std::uint32_t>(frames));
    ASSERT_EQ(bytes.size(), 178 + frames * frameBytes + frames * 8);
    for (int i = 0; i < frames; ++i) EXPECT_EQ(bytes[178 + i * frameBytes], i + 1) << "frame " << i;
}

class RecorderPace : public StrovidFixture {
protected:
    // A SER recording of a fake camera's session that blends the overlays, so that a
    // WriterHold holds its writer; `seconds` its time limit (0: none).
    HSTROVID StartRecording(const std::filesystem::path& path, int seconds, FakeSource*& source)
    {
        HSTROVID session = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
        if (!session) return nullptr;
        marker_set_captureafter(1);
        return strovid_start_capture_astro(session, path.wstring().c_str(), seconds, 0) == 0 ? session : nullptr;
    }
    void TearDown() override
    {
        marker_set_captureafter(0);
        StrovidFixture::TearDown();
    }
};

// Frames stamped inside a 3 s limit come faster than the writer writes (it is held), and one
// comes after the limit; let go, the writer writes every frame of the span, in order, and the
// recording ends without the late one. More frames wait than the session keeps in flight
// without a recording, so the camera must still find buffers while the writer is behind.
TEST_F(RecorderPace, AWriterBehindTheCameraWritesEveryFrameOfTheSpanAndNoneAfter)
{
    win::ScopedVirtualClock clock;
    FakeSource* source = nullptr;
    const auto path = Temp("behind.ser");
    HSTROVID session = StartRecording(path, 3, source);
    ASSERT_NE(session, nullptr);
    constexpr int kFrames = 20; // at 150 ms
    {
        WriterHold hold(strovid::S(session)->overlay);
        int taken = 0;
        for (int i = 0; i < kFrames; ++i) {
            taken += source->Emit(Solid(16, 8, i + 1, 0, 0)) ? 1 : 0;
            clock.clock().Advance(150);
        }
        EXPECT_EQ(taken, kFrames) << "the camera found no buffer while the writer was behind";
        clock.clock().Advance(100); // 3.1 s
        source->Emit(Solid(16, 8, 200, 0, 0));
    }
    ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    EXPECT_EQ(strovid_fcapturing(session), 0);
    ExpectSerFrames(path, kFrames);
}

// The stop comes while the writer is held with the recording's frames waiting: every frame
// delivered before the stop is written once the writer goes on, in order, and one delivered
// after it is not. The stop waits for the writer, so it runs on a thread of its own here.
TEST_F(RecorderPace, AStopWhileTheWriterIsBehindWritesEveryFrameDeliveredBeforeIt)
{
    win::ScopedVirtualClock clock;
    FakeSource* source = nullptr;
    const auto path = Temp("stopped.ser");
    HSTROVID session = StartRecording(path, 0, source);
    ASSERT_NE(session, nullptr);
    constexpr int kFrames = 20;
    std::thread stop;
    {
        WriterHold hold(strovid::S(session)->overlay);
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_TRUE(source->Emit(Solid(16, 8, i + 1, 0, 0))) << "frame " << i;
            clock.clock().Advance(150);
        }
        stop = std::thread([session] { strovid_stop_capture(session); });
        // The recording has left the session: the stop is under way, the writer still held.
        // (No event is handled meanwhile: the user-interface thread's overlay work would wait
        // on the held writer.)
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (strovid_fcapturing(session) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(strovid_fcapturing(session), 0) << "the stop did not take the recording";
        source->Emit(Solid(16, 8, 200, 0, 0));
    }
    stop.join();
    ExpectSerFrames(path, kFrames);
}

} // namespace
