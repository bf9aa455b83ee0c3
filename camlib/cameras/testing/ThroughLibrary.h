// What the camera families' tests through the exported C interface share: a simulated camera
// plugged alone on the bus, the id the library enumerates it under, the library's events
// counted, frames pulled until one of a size comes or until one is the simulated pattern,
// triggers that bring exactly their frames, and a test's name from its product id.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "usbdev/SimCamera.h"
#include "win/WinTypes.h"
#include "zarvix.h"

// The simulated camera of `profile` alone on the bus, its frames paced or not.
inline std::shared_ptr<usbdev::SimCamera> PlugAlone(const usbdev::SimProfile& profile, bool paced)
{
    usbdev::SimBus::Instance().Clear();
    std::shared_ptr<usbdev::SimCamera> cam = usbdev::SimBus::Instance().Plug(profile);
    cam->SetPacing(paced);
    return cam;
}

// The library's enumeration record of the camera of product `pid`; false: not enumerated.
inline bool FindEnumerated(std::uint16_t pid, CameraEnumRecord* out)
{
    std::vector<CameraEnumRecord> list(16);
    const unsigned n = Zarvix_EnumV2(list.data());
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "-%04x", pid);
    bool found = false;
    for (unsigned i = 0; i < n && i < 16; ++i)
        if (std::string(list[i].id).find(wanted) != std::string::npos) {
            *out = list[i];
            found = true;
        }
    return found;
}

// The id the library enumerates the camera of product `pid` under (empty: not enumerated).
inline std::string EnumeratedId(std::uint16_t pid)
{
    CameraEnumRecord entry{};
    return FindEnumerated(pid, &entry) ? std::string(entry.id) : std::string();
}

// The simulated camera of product `pid` opened by its bus id, unenumerated (null: refused).
inline IZarvix* OpenSimulated(std::uint16_t pid)
{
    char id[16];
    std::snprintf(id, sizeof id, "0-%04x", pid);
    return Zarvix_Open(id);
}

// Stops and closes a camera opened through the library when the test leaves.
struct ScopedClose {
    IZarvix* h;
    ~ScopedClose()
    {
        Zarvix_Stop(h);
        Zarvix_Close(h);
    }
};

// The library's frame, still and device-gone events counted, so tests wait on events rather
// than on time.
struct LibraryEvents {
    std::mutex lock;
    std::condition_variable cv;
    int frames = 0, stills = 0, gone = 0;
    int ended = 0; // the library ended the stream on a fault (read error, no frame, device gone)
    static void OnEvent(std::uint32_t event, void* context)
    {
        auto* w = static_cast<LibraryEvents*>(context);
        std::lock_guard<std::mutex> g(w->lock);
        if (event == ZARVIX_EVENT_FRAME_READY) ++w->frames;
        if (event == ZARVIX_EVENT_STILL_READY) ++w->stills;
        if (event == ZARVIX_EVENT_DEVICE_GONE) ++w->gone;
        if (event == ZARVIX_EVENT_DEVICE_GONE || event == ZARVIX_EVENT_STREAM_ERROR || event == ZARVIX_EVENT_NO_FRAME)
            ++w->ended;
        w->cv.notify_all();
    }
    // Until `pred` (read under the lock) holds; false when it still fails after `seconds`.
    template <class Pred> bool WaitFor(Pred pred, int seconds = 20)
    {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::seconds(seconds), pred);
    }
    // Until the count `counter` (frames or stills) passes `seen`.
    bool Wait(const int* counter, int seen, int seconds)
    {
        return WaitFor([&] { return *counter > seen; }, seconds);
    }
    bool WaitMore(int seen, int seconds = 20) { return Wait(&frames, seen, seconds); }
    bool WaitStill(int seen, int seconds = 30) { return Wait(&stills, seen, seconds); }
    // Until another frame or still comes, at most `seconds`.
    void WaitChange(int seconds = 1)
    {
        std::unique_lock<std::mutex> g(lock);
        const int f = frames, s = stills;
        cv.wait_for(g, std::chrono::seconds(seconds), [&] { return frames != f || stills != s; });
    }
    // Until `state` holds, looked at again on every event and every millisecond; false when it
    // still fails after `seconds`.
    bool WaitUntil(const std::function<bool()>& state, int seconds = 20)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::unique_lock<std::mutex> g(lock);
        while (!state()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            cv.wait_for(g, std::chrono::milliseconds(1));
        }
        return true;
    }
    int Frames()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
    int Stills()
    {
        std::lock_guard<std::mutex> g(lock);
        return stills;
    }
    int Ended()
    {
        std::lock_guard<std::mutex> g(lock);
        return ended;
    }
};

// Pulls (stills when `still`) at `bits` a sample into `image` until a frame of `want` size
// comes, waiting on the events between pulls; frames of another size (from before a change)
// are passed over. `info` given: pulled through the descriptor export, which fills it. The
// size of the last frame pulled (not `want` when none came in `seconds`).
inline std::pair<int, int> PullOfSize(IZarvix* h, LibraryEvents& w, void* image, int bits, std::pair<int, int> want,
                                      int seconds = 60, FrameDescriptor* info = nullptr, bool still = false)
{
    std::pair<int, int> last{0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int seen = still ? w.Stills() : w.Frames();
        int width = 0, height = 0;
        HRESULT r;
        if (info) {
            *info = FrameDescriptor{};
            r = still ? Zarvix_PullStillImageV2(h, image, bits, info) : Zarvix_PullImageV2(h, image, bits, info);
            width = static_cast<int>(info->width);
            height = static_cast<int>(info->height);
        } else {
            r = still ? Zarvix_PullStillImage(h, image, bits, &width, &height)
                      : Zarvix_PullImage(h, image, bits, &width, &height);
        }
        if (r == S_OK) {
            last = {width, height};
            if (last == want) return last;
            continue;
        }
        w.Wait(still ? &w.stills : &w.frames, seen, 1);
    }
    return last;
}

// Pulls frames until `count` frames of size `want` came in a row after the change; the
// number of such frames pulled (less than `count` when they stopped coming).
inline int PullFramesOfSize(IZarvix* h, LibraryEvents& w, std::vector<std::uint8_t>& image, std::pair<int, int> want,
                            int count)
{
    int got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < count && std::chrono::steady_clock::now() < deadline) {
        const int seen = w.Frames();
        int width = 0, height = 0;
        if (Zarvix_PullImage(h, image.data(), 8, &width, &height) == S_OK) {
            if (std::make_pair(width, height) == want)
                ++got;
            else
                got = 0;
            continue;
        }
        w.Wait(&w.frames, seen, 2);
    }
    return got;
}

// The next fw x fh frame pulled through the descriptor export that is a simulated frame after
// `after`, cut at (x, y); up to `stale` frames that are none (queued before a change) are
// passed over. Its number; -1, with a failure added, when none came.
inline std::int64_t PullSimulatedFrame(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, int fw, int fh,
                                       std::int64_t after, int x, int y, int stale)
{
    // One buffer for every pull of the thread, grown to the largest frame and zeroed before each
    // pull as a fresh one was: a fresh one a frame cost more than the frame (a frame-sized block
    // is new pages, each faulted in and cleared by the kernel before the zeroing).
    static thread_local std::vector<std::uint8_t> image;
    const std::size_t bytes = static_cast<std::size_t>(fw) * fh;
    if (image.size() < bytes) image.resize(bytes);
    FrameDescriptor info{};
    for (;;) {
        std::fill_n(image.begin(), bytes, std::uint8_t{0});
        if (PullOfSize(h, w, image.data(), 8, {fw, fh}, 60, &info) != std::make_pair(fw, fh)) break;
        const std::int64_t found = FindSimulatedFrame(cam, image, x, y, fw, fh, 0, after);
        if (found < 0 && stale-- > 0) continue;
        EXPECT_GE(found, 0) << "no simulated frame after " << after;
        return found;
    }
    ADD_FAILURE() << "frames stopped coming";
    return -1;
}

// Frames read before a change that may still come first: the pull queue's three records, the
// camera buffer's three nodes and the frame under way when the change was made.
inline constexpr int kStaleFrames = 7;

// Frames of the wanted kind counted after a change to show that the stream keeps going: beyond
// the stale ones, every record of the library's rings (the pull queue's three and the camera
// buffer's three) has been filled again with the change in force. Each frame is a whole frame
// streamed and copied (and often compared), so more prove nothing more and cost the most.
inline constexpr int kKeepsComingFrames = kStaleFrames + 3;

// Pulls frames of `size` at `bits` into `image` until auto exposure has settled: the same
// exposure over 12 frames (four of the library's measures), at most 300 frames. The exposure
// it settled at (or held at the 300th frame).
inline unsigned PullUntilExposureSettles(IZarvix* h, LibraryEvents& w, void* image, int bits, std::pair<int, int> size)
{
    unsigned exposure = 0, last = 0;
    for (int frame = 0, same = 0; frame < 300 && same < 12; ++frame) {
        EXPECT_EQ(PullOfSize(h, w, image, bits, size), size) << "frames stopped coming";
        EXPECT_EQ(Zarvix_get_ExpoTime(h, &exposure), S_OK);
        same = exposure == last ? same + 1 : 0;
        last = exposure;
    }
    return exposure;
}

// `n` fw x fh frames started from now on, each equal to what the camera sent at (x, y) (frames
// count from 0, so the next one is number FramesStarted()); up to `stale` frames begun before
// pass over first.
inline void PullSpan(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, int fw, int fh, int n, int stale,
                     int x = 0, int y = 0)
{
    std::int64_t after = static_cast<std::int64_t>(cam.FramesStarted()) - 1;
    for (int k = 0; k < n; ++k) {
        const std::int64_t found = PullSimulatedFrame(h, w, cam, fw, fh, after, x, y, stale);
        ASSERT_GT(found, after);
        after = found;
    }
}

// On a camera just put in its trigger mode: the frames under way pass and are drained, then
// software triggers of 1, 3 and 1 frames bring exactly their frames, each a later frame than
// the last (`after`, moved on; with `fromDrain` the search starts at the frames begun after the
// drain) as `pull` finds it (the frame after which to look; the number found, -1 none), and
// none comes without a trigger.
inline void ExpectTriggersBringTheirFramesBy(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, int fw, int fh,
                                             std::int64_t& after, bool fromDrain,
                                             const std::function<std::int64_t(std::int64_t)>& pull)
{
    // Frames under way when the mode changed are all sent once the library's read waits at the
    // camera for data (a camera still sending fills it at once); then drain what came.
    ASSERT_TRUE(w.WaitUntil([&] { return cam.ReadsWaitingForData() > 0; }))
        << "the library keeps no read waiting at the camera";
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
    FrameDescriptor info{};
    while (Zarvix_PullImageV2(h, image.data(), 8, &info) == S_OK) {
    }
    const std::uint64_t started = cam.FramesStarted();
    if (fromDrain) after = static_cast<std::int64_t>(started) - 1;
    for (std::uint16_t count : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{1}}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(Zarvix_Trigger(h, count), S_OK);
        for (int k = 0; k < count; ++k) {
            const std::int64_t found = pull(after);
            ASSERT_GT(found, after);
            after = found;
        }
    }
    // Nothing more without a trigger: the library waits at a camera that started exactly the
    // triggered frames, and no frame is left to pull.
    EXPECT_TRUE(w.WaitUntil([&] { return cam.ReadsWaitingForData() > 0; }))
        << "the library keeps no read waiting at the camera";
    EXPECT_EQ(cam.FramesStarted(), started + 5);
    EXPECT_NE(Zarvix_PullImageV2(h, image.data(), 8, &info), S_OK) << "a frame came without a trigger";
}

// The same, each frame a simulated whole fw x fh frame (up to `stale` others passed over).
inline void ExpectTriggersBringTheirFrames(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, int fw, int fh,
                                           std::int64_t& after, int stale, bool fromDrain)
{
    ExpectTriggersBringTheirFramesBy(h, w, cam, fw, fh, after, fromDrain, [&](std::int64_t from) {
        return PullSimulatedFrame(h, w, cam, fw, fh, from, 0, 0, stale);
    });
}

// Nothing more comes after a trigger's frame was pulled: the library's read waits at the camera
// for data (a camera sending on its own would fill it at once), the camera started `started`
// frames in all, `frames` were announced, and none is left to pull (into `image`, at 8 bits).
// Looked at once the library waits, not after a wall second of streaming nothing.
inline void ExpectNothingMoreAfterTrigger(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, void* image,
                                          int frames, std::uint64_t started)
{
    EXPECT_TRUE(w.WaitUntil([&] { return cam.ReadsWaitingForData() > 0; }))
        << "the library keeps no read waiting at the camera";
    EXPECT_EQ(cam.FramesStarted(), started) << "the camera started a frame without a trigger";
    EXPECT_EQ(w.Frames(), frames) << "a frame came without a trigger";
    int width = 0, height = 0;
    EXPECT_NE(Zarvix_PullImage(h, image, 8, &width, &height), S_OK) << "a frame is left to pull";
}

// `n` single software triggers bring one frame each, pulled at `bits` into `image`, and no
// frame comes after them.
inline void ExpectOneFrameATrigger(IZarvix* h, LibraryEvents& w, void* image, int bits, int n)
{
    const int afterChange = w.Frames();
    for (int k = 0; k < n; ++k) {
        const int seen = w.Frames();
        ASSERT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.WaitMore(seen, 20)) << k;
        int width = 0, height = 0;
        ASSERT_EQ(Zarvix_PullImage(h, image, bits, &width, &height), S_OK);
    }
    EXPECT_FALSE(w.WaitMore(w.Frames(), 1));
    EXPECT_EQ(w.Frames(), afterChange + n);
}

// A parameterised test's name: its product id in four hex digits (the parameter's, or its
// row's `pid`).
struct PidTestNameOf {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param>& info) const
    {
        std::uint16_t pid;
        if constexpr (std::is_integral_v<Param>)
            pid = static_cast<std::uint16_t>(info.param);
        else
            pid = info.param.pid;
        char name[8];
        std::snprintf(name, sizeof name, "%04X", pid);
        return name;
    }
};
inline constexpr PidTestNameOf PidTestName{};
