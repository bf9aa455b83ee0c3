// Counts the library's frame events for the CCD stream tests through the library, so they
// wait on frames rather than on time; and names a parameterised row by its product id.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "usbdev/SimCamera.h"
#include "zarvix.h"

namespace ccdtest {

struct StreamWaiter {
    std::mutex lock;
    std::condition_variable cv;
    int frames = 0;
    static void OnEvent(std::uint32_t event, void* context)
    {
        auto* w = static_cast<StreamWaiter*>(context);
        std::lock_guard<std::mutex> g(w->lock);
        if (event == ZARVIX_EVENT_FRAME_READY) ++w->frames;
        w->cv.notify_all();
    }
    void WaitChange(int seconds = 1)
    {
        std::unique_lock<std::mutex> g(lock);
        const int f = frames;
        cv.wait_for(g, std::chrono::seconds(seconds), [&] { return frames != f; });
    }
    int Frames()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
};

// The next fw x fh frame pulled (8 bits): the number of the frame `cam` sent after `after`
// that it shows from (x, y) on, or -1 with a failure.
inline std::int64_t PullSimulatedFrame(IZarvix* h, StreamWaiter& w, const usbdev::SimCamera& cam, int fw, int fh,
                                       std::int64_t after, int x = 0, int y = 0)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int stale = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        FrameDescriptor info{};
        if (Zarvix_PullImageV2(h, image.data(), 8, &info) != S_OK) {
            w.WaitChange();
            continue;
        }
        if (info.width != static_cast<std::uint32_t>(fw) || info.height != static_cast<std::uint32_t>(fh)) continue;
        const std::int64_t found = FindSimulatedFrame(cam, image, x, y, fw, fh, 0, after);
        // Frames read before a change may still come first: at most the pull queue's three
        // and the camera buffer's three nodes.
        if (found < 0 && stale++ < 6) continue;
        EXPECT_GE(found, 0) << "no simulated frame after " << after;
        return found;
    }
    ADD_FAILURE() << "frames stopped coming";
    return -1;
}

template <class Row> std::string PidRowName(const ::testing::TestParamInfo<Row>& info)
{
    char name[8];
    std::snprintf(name, sizeof name, "%04X", info.param.pid);
    return name;
}

} // namespace ccdtest
