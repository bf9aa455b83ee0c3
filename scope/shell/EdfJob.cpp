/*
 * Runs EDF jobs one at a time on a single worker thread. A poster takes the done event, fills the
 * shared request block under its lock and sets the request event; the worker copies the block,
 * runs the job and sets the done event again. The done event thus stands for an idle worker. Start
 * must come before any post, and stop uses the same handshake to send the quit command.
 */
#include "shell/EdfJob.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_signalled = true;
    }
    m_cv.notify_one();
}

void AutoResetEvent::Wait()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate guards against spurious wakeups and lets a Set made before the Wait count;
    // several Sets before one Wait merge into one.
    m_cv.wait(hold, [this] { return m_signalled; });
    m_signalled = false;
}

EdfJobRequest EdfRequest;
std::mutex EdfRequestLock;
std::atomic<int> EdfCancelFlag{0};
win::HostRef<EdfJobRunner> TheEdfJobRunner("EdfJobRunner");

namespace {
std::unique_ptr<AutoResetEvent> EdfRequestEvent;
std::unique_ptr<AutoResetEvent> EdfDoneEvent;
std::thread EdfThread;
} // namespace

namespace {
// The thread works below normal priority, so the user interface and live video stay
// responsive. Linux lets a thread lower its priority but not raise it again without
// privilege, so it is lowered once for the thread's life (nothing happens when refused).
void LowerThreadPriority()
{
    const id_t self = static_cast<id_t>(::gettid());
    // getpriority can return -1 as a real value, so only errno tells a failure. A nice value of 0
    // becomes 2, and 18 becomes 19, the upper limit.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0 && nice < 19) ::setpriority(PRIO_PROCESS, self, std::min(nice + 2, 19));
}
} // namespace

void EdfWorkerThreadProc()
{
    LowerThreadPriority();
    for (;;) {
        EdfRequestEvent->Wait();
        EdfJobRequest copy;
        {
            // The lock covers only the copy, so it is not held while a job runs.
            std::lock_guard<std::mutex> hold(EdfRequestLock);
            copy = EdfRequest;
        }
        if (copy.command == 0) {
            EdfDoneEvent->Set();
            return;
        }
        if (copy.command == 256 || copy.command == 257) TheEdfJobRunner->Run(copy.command, copy.job);
        // The flag is 1 while a job may go on and 0 when it should stop, whatever its name
        // suggests.
        EdfCancelFlag = 0;
        EdfDoneEvent->Set();
    }
}

void StartEdfJobThread()
{
    if (EdfThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(EdfRequestLock);
        EdfRequest = EdfJobRequest{};
        EdfRequest.command = 1;
    }
    EdfRequestEvent = std::make_unique<AutoResetEvent>(false);
    // It starts signalled so that the first post does not wait for a job that never ran.
    EdfDoneEvent = std::make_unique<AutoResetEvent>(true);
    EdfThread = std::thread(EdfWorkerThreadProc);
}

void PostEdfJob(std::int32_t command, void* job)
{
    if (!EdfThread.joinable()) return;
    EdfDoneEvent->Wait();
    {
        std::lock_guard<std::mutex> hold(EdfRequestLock);
        EdfRequest.command = command;
        EdfRequest.job = job;
    }
    EdfCancelFlag = 1;
    EdfRequestEvent->Set();
}

void StopEdfJobThread()
{
    if (!EdfThread.joinable()) return;
    // Cleared before the wait, so a running job can end early instead of holding up shutdown.
    EdfCancelFlag = 0;
    EdfDoneEvent->Wait();
    {
        std::lock_guard<std::mutex> hold(EdfRequestLock);
        EdfRequest.command = 0;
    }
    EdfCancelFlag = 1;
    EdfRequestEvent->Set();
    // The worker uses both events until it returns, so they are destroyed only after the join.
    EdfThread.join();
    EdfRequestEvent.reset();
    EdfDoneEvent.reset();
}

bool EdfJobThreadRunning() { return EdfThread.joinable(); }
