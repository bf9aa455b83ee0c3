// The EDF job thread: one worker for the whole run, fed one job at a time through the
// request block. The command word is 1 while idle, 0 to quit, 256 and 257 for the two job
// kinds; the job itself is run by the composition module's runner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "win/HostRef.h"

// An auto-reset event: a Wait consumes the signal.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled) : m_signalled(signalled) {}
    void Set();
    void Wait();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_signalled;
};

struct EdfJobRequest {
    std::int32_t command = 1;
    void* job = nullptr; // the job data, owned by the poster
};

// What the EDF thread runs for job 256 or 257 (its stages poll EdfCancelFlag): the composition
// module's runner, set at start-up; tests give a job of their own.
class EdfJobRunner {
public:
    virtual ~EdfJobRunner() = default;
    virtual void Run(std::int32_t command, void* job) = 0;
};

extern EdfJobRequest EdfRequest;
extern std::mutex EdfRequestLock;
extern std::atomic<int> EdfCancelFlag;
extern win::HostRef<EdfJobRunner> TheEdfJobRunner;

// Start-up: clears the request block, makes the events and starts the thread.
void StartEdfJobThread();
// Posts a job: waits until the thread is idle, fills the block and wakes the thread.
void PostEdfJob(std::int32_t command, void* job);
// Shutdown: stops a running job at its next check, tells the thread to quit and waits.
void StopEdfJobThread();
bool EdfJobThreadRunning();
void EdfWorkerThreadProc();
