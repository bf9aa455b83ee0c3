// What the live-stack group needs of a stacking engine, and the one place that makes engines.
// The engine's module fills the factory; while it is empty live stacking cannot be enabled.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The engine's report, on its worker thread: a stacked image (status 0 with pixels), or a
// frame that failed with status 1 (validation failed), 2 (no stars) or 3 (no matches).
using LiveStackResultFn = int (*)(void* context, int width, int height, int type, int status, const void* pixels);

class LiveStackEngine {
public:
    virtual ~LiveStackEngine() = default;
    // Copies the frame (3 channels of 8 or 16 bits) before returning; nothing unless running.
    virtual void PushFrame(const void* pixels, int width, int height, int bitsPerChannel, int stride) = 0;
    // The worker's loop: stacks queued frames while running is set, returns when it is cleared.
    virtual void Work() = 0;

    std::atomic<bool> running{false};
    std::atomic<bool> align{false};
    std::atomic<int> frameCount{10};
    // The engine's two internal state flags, cleared together with running on a stop.
    std::atomic<bool> referenceSet{false}, busy{false};
    std::thread worker;
};

// (mode 1 additive / 2 average, type 1 planet / 2 deep sky, result callback, its context).
using LiveStackEngineFactory =
    std::function<std::shared_ptr<LiveStackEngine>(int mode, int type, LiveStackResultFn result, void* context)>;
extern LiveStackEngineFactory LiveStackEngines;

// Starts the worker thread into `thread`; false when no thread could be made. Tests replace
// it to fail the start.
using LiveStackThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;
extern LiveStackThreadStarter StartLiveStackThread;
