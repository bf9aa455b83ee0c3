// What the live-stack group needs of a stacking engine, and of the application that makes
// engines and their worker threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "win/HostRef.h"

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

// The application's side of live stacking; the shell sets it at start-up.
class LiveStackHost {
public:
    virtual ~LiveStackHost() = default;
    // A new engine (mode 1 additive / 2 average, type 1 planet / 2 deep sky, the result
    // callback and its context), or null.
    virtual std::shared_ptr<LiveStackEngine> MakeEngine(int mode, int type, LiveStackResultFn result,
                                                        void* context) = 0;
    // Starts the worker thread into `thread`; false when no thread could be made. The body is
    // the one engine's loop of this start.
    virtual bool StartWorker(std::thread& thread, std::function<void()> body) = 0;
};
extern win::HostRef<LiveStackHost> TheLiveStackHost;
