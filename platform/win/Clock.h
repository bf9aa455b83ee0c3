// One clock for the camera library's Sleep and GetTickCount. Tests install a virtual
// clock whose Sleep advances time at once, so protocol pauses and polls cost no wall time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace win {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start.
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    // True when waits that nothing ends should take no wall time (the virtual clock).
    virtual bool IsVirtual() const { return false; }
};

// Steady real time.
class RealClock final : public Clock {
public:
    std::uint64_t NowMs() override;
    void SleepMs(std::uint32_t ms) override;
};

// Time that moves only when someone sleeps on it or advances it.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint64_t startMs = 1000000) : now_(startMs) {}
    std::uint64_t NowMs() override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override { now_ += ms; }
    bool IsVirtual() const override { return true; }
    void Advance(std::uint64_t ms) { now_ += ms; }
    // Moves the time forward to `ms` when it lies ahead.
    void AdvanceTo(std::uint64_t ms)
    {
        std::uint64_t cur = now_.load();
        while (cur < ms && !now_.compare_exchange_weak(cur, ms)) {
        }
    }

private:
    std::atomic<std::uint64_t> now_;
};

// The clock in use; the real clock unless another one is installed.
Clock& CurrentClock();
// Installs `clock` (null: the real clock again) and returns the one it replaces.
Clock* InstallClock(Clock* clock);

// Installs a virtual clock for the life of the object (tests).
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(std::uint64_t startMs = 1000000) : clock_(startMs), previous_(InstallClock(&clock_)) {}
    ~ScopedVirtualClock() { InstallClock(previous_); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& clock() { return clock_; }

private:
    VirtualClock clock_;
    Clock* previous_;
};

} // namespace win
