// Pulling frames from a camera opened through the exported C interface: an event counter
// for the frame and still callbacks, and a pull loop that waits for frames of one size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "win/WinTypes.h"
#include "zarvix.h"

struct EventCounter {
    std::mutex lock;
    std::condition_variable cv;
    int frames = 0, stills = 0;
    static void OnEvent(std::uint32_t event, void* context)
    {
        auto* w = static_cast<EventCounter*>(context);
        std::lock_guard<std::mutex> g(w->lock);
        if (event == ZARVIX_EVENT_FRAME_READY) ++w->frames;
        if (event == ZARVIX_EVENT_STILL_READY) ++w->stills;
        w->cv.notify_all();
    }
    bool Wait(int* counter, int seen, int seconds)
    {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::seconds(seconds), [&] { return *counter > seen; });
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
};

// Pulls frames until `count` frames of size `want` came in a row after the change; the
// number of such frames pulled (less than `count` when they stopped coming).
inline int PullFramesOfSize(IZarvix* h, EventCounter& w, std::vector<std::uint8_t>& image, std::pair<int, int> want,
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
