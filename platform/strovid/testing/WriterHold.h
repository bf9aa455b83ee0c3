// Holds a recording's writer behind the camera: a recording that blends overlays reads the
// overlay layer under the overlay settings' lock before each frame it writes, and this holds
// that lock until let go (or destroyed). The camera meanwhile goes on delivering. The UI
// thread renders the live overlays under the same lock: a test that holds the writer must
// not wait on the UI thread's work meanwhile.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "strovid/Overlay.h"

namespace strovid_test {

class WriterHold {
public:
    explicit WriterHold(strovid::OverlayState& overlay)
        : m_thread([this, &overlay] {
              overlay.Change([this](strovid::OverlaySettings&) {
                  std::unique_lock<std::mutex> lock(m_lock);
                  m_holding = true;
                  m_changed.notify_all();
                  m_changed.wait(lock, [this] { return m_release; });
              });
          })
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_holding; });
    }
    ~WriterHold() { Release(); }
    WriterHold(const WriterHold&) = delete;
    WriterHold& operator=(const WriterHold&) = delete;
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_release = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_release = false;
    std::thread m_thread;
};

} // namespace strovid_test
