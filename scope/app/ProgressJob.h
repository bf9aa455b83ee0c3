// A job that runs on a worker thread under a progress window: the record the progress
// dialog takes and the base of the batch jobs' contexts. Several holders share it (the
// command that made it, the worker thread, the progress dialog, the main frame's done
// handler); each holds one reference, and the last release deletes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "win/PackedDib.h"

class wxWindow;

class ProgressJob {
public:
    ProgressJob() = default;
    ProgressJob(const ProgressJob&) = delete;
    ProgressJob& operator=(const ProgressJob&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the job through its virtual destructor when this was the last reference.
    void Release();
    long RefCount() const { return m_refs.load(); }

    // Makes the worker thread, held back until Resume; `body` runs on it once resumed. The
    // reference the body works with is the caller's to give (AddRef before) and the body's
    // to pass on or release. False when a thread exists or cannot be made.
    bool StartSuspended(std::function<void()> body);
    bool HasThread() const { return m_thread.joinable(); }
    void Resume();
    // True once the body has returned (or when there never was a thread).
    bool ThreadEnded() const { return !m_thread.joinable() || m_ended.load(); }
    // Waits at most `milliseconds` for the thread's end; true when it has ended.
    bool WaitThreadEnd(int milliseconds);

    // The cancel flag stays a 32-bit value because the stitcher takes its address; every
    // access goes through an atomic view, since two threads share it.
    void RequestCancel() { std::atomic_ref<std::int32_t>(m_cancel).store(1); }
    bool CancelRequested() { return std::atomic_ref<std::int32_t>(m_cancel).load() != 0; }
    std::int32_t* CancelFlag() { return &m_cancel; }

    // The window that receives WMU_PROGRESS; set by the progress dialog while it lives.
    std::atomic<wxWindow*> progressWindow{nullptr};
    // The result image (the worker's); whoever takes it sets this to null. The destructor
    // frees one nobody took.
    PackedDib result = nullptr;

protected:
    // Closes the worker thread: waits for a resumed one, lets a never-resumed one end
    // without running its body.
    virtual ~ProgressJob();

private:
    std::atomic<long> m_refs{1};
    std::int32_t m_cancel = 0;
    std::thread m_thread;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    int m_gateState = 0; // 0 held back, 1 resumed, 2 abandoned
    std::atomic<bool> m_ended{false};
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
};

// The progress-window side of the protocol: WMU_PROGRESS with the percent (101 = finished)
// to the job's window when it still exists.
void PostJobProgress(ProgressJob& job, unsigned percent);
