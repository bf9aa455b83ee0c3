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

template <class Row> std::string PidRowName(const ::testing::TestParamInfo<Row>& info)
{
    char name[8];
    std::snprintf(name, sizeof name, "%04X", info.param.pid);
    return name;
}

} // namespace ccdtest
