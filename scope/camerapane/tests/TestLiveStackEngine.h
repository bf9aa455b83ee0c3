// A stacking engine for tests with the real engine's rules: frames are copied on push, the
// first frame after the start is the reference and frames of another size are ignored, at
// most 5 frames wait (the oldest goes first), and results come on the worker thread. The first
// byte of a frame picks the result: 0 a stacked image (the frame's pixels), 1..3 that status.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "camerapane/LiveStackEngine.h"

class TestLiveStackEngine : public LiveStackEngine {
public:
    TestLiveStackEngine(int mode, int type, LiveStackResultFn result, void* context)
        : mode(mode), type(type), m_result(result), m_context(context)
    {
    }
    ~TestLiveStackEngine() override { alive = false; }

    void PushFrame(const void* pixels, int width, int height, int bits, int stride) override
    {
        if (!running) return;
        const std::uint8_t* p = static_cast<const std::uint8_t*>(pixels);
        Frame f{width, height, bits, std::vector<std::uint8_t>(p, p + static_cast<std::size_t>(stride) * height)};
        std::lock_guard<std::mutex> lock(m_lock);
        ++pushed;
        if (!referenceSet) {
            // The base of the stack; it is not queued.
            referenceSet = true;
            m_width = width;
            m_height = height;
            return;
        }
        if (width != m_width || height != m_height) return;
        m_queue.push_back(std::move(f));
        if (m_queue.size() > 5) {
            m_queue.pop_front();
            ++dropped;
        }
        m_wake.notify_one();
    }

    void Work() override
    {
        workerThread = std::this_thread::get_id();
        while (running) {
            Frame f;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                if (hold || m_queue.empty()) {
                    // The real engine naps 100 ms; here a push or a stop wakes the worker.
                    m_wake.wait_for(lock, std::chrono::milliseconds(100));
                    continue;
                }
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            busy = true;
            const int status = f.pixels.empty() ? 1 : f.pixels[0] % 4;
            if (status == 0)
                // Type 16 is the capture layer's 24-bit picture; deeper frames are not shown.
                m_result(m_context, f.width, f.height, f.bits == 8 ? 16 : 1, 0, f.pixels.data());
            else
                m_result(m_context, 0, 0, 0, status, nullptr);
            ++delivered;
            busy = false;
        }
    }

    // Queued frames (under the lock).
    std::size_t Queued()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_queue.size();
    }
    void Release()
    {
        hold = false;
        m_wake.notify_one();
    }

    const int mode, type;
    std::atomic<bool> hold{false}; // the worker takes nothing while set
    std::atomic<int> pushed{0}, dropped{0}, delivered{0};
    std::atomic<bool> alive{true};
    std::thread::id workerThread;

private:
    struct Frame {
        int width = 0, height = 0, bits = 8;
        std::vector<std::uint8_t> pixels;
    };
    LiveStackResultFn m_result;
    void* m_context;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Frame> m_queue;
    int m_width = 0, m_height = 0;
};
