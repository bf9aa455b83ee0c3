#include "app/ProgressJob.h"

#include <chrono>
#include <cstdlib>

#include "app/AppMessages.h"
#include "ui/Messages.h"

void ProgressJob::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool ProgressJob::StartSuspended(std::function<void()> body)
{
    if (m_thread.joinable()) return false;
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            {
                std::unique_lock<std::mutex> hold(m_gateLock);
                m_gate.wait(hold, [this] { return m_gateState != 0; });
                // Abandoned: the destructor is waiting for this thread.
                if (m_gateState != 1) return;
            }
            // The thread keeps the job alive until it has signalled its end, so the holder
            // of the last reference never frees it under the thread's feet.
            AddRef();
            body();
            {
                std::lock_guard<std::mutex> hold(m_endLock);
                m_ended = true;
            }
            m_endSignal.notify_all();
            Release();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ProgressJob::Resume()
{
    {
        std::lock_guard<std::mutex> hold(m_gateLock);
        if (m_gateState == 0) m_gateState = 1;
    }
    m_gate.notify_all();
}

bool ProgressJob::WaitThreadEnd(int milliseconds)
{
    if (!m_thread.joinable()) return true;
    std::unique_lock<std::mutex> hold(m_endLock);
    return m_endSignal.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_ended.load(); });
}

ProgressJob::~ProgressJob()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m_gateLock);
            if (m_gateState == 0) m_gateState = 2;
        }
        m_gate.notify_all();
        // The worker may drop the last reference itself (its done message found no main
        // frame); it cannot wait for its own end.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    std::free(result);
}

void PostJobProgress(ProgressJob& job, unsigned percent)
{
    if (wxWindow* window = job.progressWindow.load()) ::PostMessage(window, WMU_PROGRESS, percent, 0);
}
