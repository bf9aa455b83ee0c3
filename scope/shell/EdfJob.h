// The EDF job thread: one worker for the whole run, fed one job at a time through the
// request block. The command word is 1 while idle, 0 to quit, 256 and 257 for the two job
// kinds; the job itself is run by the composition module's runner, installed there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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

// Runs job 256 or 257 on the EDF thread; stages poll EdfCancelFlag.
using EdfJobRunner = void (*)(std::int32_t command, void* job);

extern EdfJobRequest EdfRequest;
extern std::mutex EdfRequestLock;
extern std::atomic<int> EdfCancelFlag;
extern EdfJobRunner EdfRunJobHook;

// Start-up: clears the request block, makes the events and starts the thread.
void StartEdfJobThread();
// Posts a job: waits until the thread is idle, fills the block and wakes the thread.
void PostEdfJob(std::int32_t command, void* job);
// Shutdown: stops a running job at its next check, tells the thread to quit and waits.
void StopEdfJobThread();
bool EdfJobThreadRunning();
void EdfWorkerThreadProc();
