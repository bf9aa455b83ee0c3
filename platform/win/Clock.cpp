#include "win/Clock.h"

#include <chrono>
#include <thread>

namespace win {

std::uint64_t RealClock::NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
RealClock& TheRealClock()
{
    static RealClock real;
    return real;
}
std::atomic<Clock*> g_installedClock{nullptr};
} // namespace

Clock& CurrentClock()
{
    Clock* c = g_installedClock.load(std::memory_order_acquire);
    return c ? *c : TheRealClock();
}

Clock* InstallClock(Clock* clock) { return g_installedClock.exchange(clock, std::memory_order_acq_rel); }

} // namespace win
