// Counts the library's frame events, so stream tests through the library wait on frames rather
// than on time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "zarvix.h"

namespace {

struct FrameWaiter {
    std::mutex lock;
    std::condition_variable cv;
    int frames = 0;
    static void OnEvent(std::uint32_t event, void* context)
    {
        auto* w = static_cast<FrameWaiter*>(context);
        if (event != ZARVIX_EVENT_FRAME_READY) return;
        std::lock_guard<std::mutex> g(w->lock);
        ++w->frames;
        w->cv.notify_all();
    }
    bool WaitMore(int seen, int seconds = 20)
    {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::seconds(seconds), [&] { return frames > seen; });
    }
    // Until `state` holds, looked at again on every frame event and every millisecond; false
    // when it still fails after `seconds`.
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
    int Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
};

} // namespace
