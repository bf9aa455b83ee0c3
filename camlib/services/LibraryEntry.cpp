/*
 * Measures the processor count when the shared object loads, keeps the trace mask, writes trace
 * lines, and runs up to four threads that keep processors busy while anyone is registered. The
 * first register_cpu_latency(true) starts the threads, and each runs thread_usage until the user
 * count is zero. The last register_cpu_latency(false), or the unload, brings the count to zero and
 * then joins them. That order matters, because the count is the threads' only stop signal. The
 * registration lock guards starting and stopping; the threads themselves never take it.
 */
#include "services/LibraryEntry.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "win/Trace.h"
#include "win/WinTypes.h"
#include "zarvix.h"

namespace {

// Everything here is constant-initialised: the constructor and destructor of the shared
// object may run before or after any C++ static object of the library.
std::atomic<std::uint32_t> g_privateFlags{0x4};
std::uint32_t g_processorCount = 1;
std::uint32_t g_cpuLatencyThreadCount = 0;
std::atomic<std::int32_t> g_cpuLatencyUsers{0};
std::atomic<std::uint32_t> g_cpuLatencyLive{0};
pthread_mutex_t g_registrationLock = PTHREAD_MUTEX_INITIALIZER;
pthread_t g_threadTable[4];
// True marks a handle in the same slot that was created and not yet joined. The four slots match
// the cap in LatencyThreadsFor.
bool g_threadStarted[4];

constexpr std::int64_t kCounterFrequency = 1000000000; // nanoseconds

std::uint32_t LatencyThreadsFor(std::uint32_t processors) { return processors / 4 < 4 ? processors / 4 : 4; }

// The system times as Windows reports them: kernel time includes idle time.
struct SystemTimesSample {
    std::uint64_t kernel;
    std::uint64_t user;
    std::uint64_t idle;
};

bool ReadSystemTimes(SystemTimesSample& s)
{
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return false;
    unsigned long long v[8] = {};
    int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &v[6], &v[7]);
    std::fclose(f);
    if (n < 4) return false;
    // user nice system idle iowait irq softirq steal
    s.idle = v[3] + v[4];
    s.user = v[0] + v[1];
    // With idle counted in kernel, kernel + user is the whole time, and subtracting idle leaves
    // the busy part.
    s.kernel = v[2] + v[5] + v[6] + v[7] + s.idle;
    return true;
}

void* CpuLatencyThreadStart(void*)
{
    thread_usage();
    return nullptr;
}

__attribute__((constructor)) void ZarvixLibraryLoad() { ZarvixProcessAttach(); }
__attribute__((destructor)) void ZarvixLibraryUnload() { ZarvixProcessDetach(); }

} // namespace

std::uint32_t GetPrivateFlags() { return g_privateFlags.load(std::memory_order_relaxed); }

extern "C" ZARVIX_API unsigned DllputPrivateFlag(unsigned setBits, unsigned clearBits)
{
    // A plain read-modify-write: concurrent writers may lose one update, readers see
    // either value.
    std::uint32_t mask = g_privateFlags.load(std::memory_order_relaxed);
    g_privateFlags.store(setBits | (mask & ~clearBits), std::memory_order_relaxed);
    return 0;
}

extern "C" ZARVIX_API unsigned DllgetPrivateFlag(void) { return GetPrivateFlags(); }

std::size_t FormatTraceLine(char (&line)[kTraceLineBytes], const char* format, std::va_list args)
{
    std::memset(line, 0, sizeof line);
    line[0] = '#';
    line[1] = ':';
    // Room for the text: the buffer less the prefix, the line feed and the terminator.
    constexpr std::size_t room = kTraceLineBytes - 2 - 1 - 1;
    // The size passed counts the terminator, whose place the line feed then takes. vsnprintf
    // answers the uncut length, so n is limited to room: 3000 characters become 2044 and the line
    // is 2047 long.
    int n = std::vsnprintf(line + 2, room + 1, format, args);
    std::size_t text = n < 0 ? 0 : (static_cast<std::size_t>(n) > room ? room : static_cast<std::size_t>(n));
    line[2 + text] = '\n';
    line[3 + text] = '\0';
    return 3 + text;
}

void PrintMessage(const char* format, ...)
{
    char line[kTraceLineBytes];
    std::va_list args;
    va_start(args, format);
    FormatTraceLine(line, format, args);
    va_end(args);
    OutputDebugStringA(line);
}

std::uint32_t GetProcessorCount() { return g_processorCount; }
std::uint32_t GetCpuLatencyThreadCount() { return g_cpuLatencyThreadCount; }

std::int64_t QueryPerformanceCounterValue()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec;
}

std::int64_t QueryPerformanceFrequencyValue() { return kCounterFrequency; }

void ZarvixProcessAttach()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    g_processorCount = n > 0 ? static_cast<std::uint32_t>(n) : 1;
    g_cpuLatencyThreadCount = LatencyThreadsFor(g_processorCount);
}

void ZarvixProcessDetach()
{
    pthread_mutex_lock(&g_registrationLock);
    // Setting the count to zero first ends the loops however many registrations remain; otherwise
    // the joins would wait for ever.
    g_cpuLatencyUsers.store(0);
    StopCpuLatencyThreads();
    pthread_mutex_unlock(&g_registrationLock);
}

void SetProcessorCountForTesting(std::uint32_t processors)
{
    // Change this only with nobody registered: below four processors register_cpu_latency returns
    // before it counts down, so running threads would not be stopped.
    g_processorCount = processors;
    g_cpuLatencyThreadCount = LatencyThreadsFor(processors);
}

std::uint32_t LiveCpuLatencyThreads() { return g_cpuLatencyLive.load(); }

void register_cpu_latency(bool on)
{
    if (g_cpuLatencyThreadCount == 0) return;
    pthread_mutex_lock(&g_registrationLock);
    if (on) {
        // The count goes up before the threads are created, since a thread that read zero would
        // leave at once. A failed creation leaves its slot false, so it is not joined.
        if (g_cpuLatencyUsers.fetch_add(1) + 1 == 1) {
            if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("register_cpu_latency");
            for (std::uint32_t i = 0; i < g_cpuLatencyThreadCount; ++i)
                g_threadStarted[i] = pthread_create(&g_threadTable[i], nullptr, CpuLatencyThreadStart, nullptr) == 0;
        }
    } else {
        // fetch_sub answers the old value, so 1 means the last user has gone. Joining under the
        // lock keeps a new registration from reusing the slots too early.
        if (g_cpuLatencyUsers.fetch_sub(1) == 1) {
            if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("unregister_cpu_latency");
            StopCpuLatencyThreads();
        }
    }
    pthread_mutex_unlock(&g_registrationLock);
}

void StopCpuLatencyThreads()
{
    // All four slots are checked, whatever the current thread count. Clearing the flag keeps a
    // handle from being joined twice.
    for (int i = 0; i < 4; ++i) {
        if (g_threadStarted[i]) pthread_join(g_threadTable[i], nullptr);
        g_threadStarted[i] = false;
    }
}

void SpinOneMillisecond(bool yield)
{
    const std::int64_t start = QueryPerformanceCounterValue();
    const std::int64_t span = QueryPerformanceFrequencyValue() / 1000;
    while (QueryPerformanceCounterValue() - start <= span)
        if (yield) sched_yield();
}

void thread_usage()
{
    g_cpuLatencyLive.fetch_add(1);
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("thread_usage: enter");
    // SCHED_IDLE lets ordinary threads go ahead of this one's spinning.
    sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);

    SystemTimesSample ring[50];
    int held = 0;
    int newest = -1;
    while (g_cpuLatencyUsers.load(std::memory_order_relaxed) != 0) {
        SystemTimesSample s{};
        // A failed read repeats the newest sample; with no sample yet, zeros are stored.
        if (!ReadSystemTimes(s) && newest >= 0) s = ring[newest];
        newest = (newest + 1) % 50;
        ring[newest] = s;
        if (held < 50) ++held;
        if (held < 50) {
            SpinOneMillisecond(false);
            continue;
        }
        // Once the ring is full, the slot after the newest holds the oldest, 49 steps back.
        const SystemTimesSample& oldS = ring[(newest + 1) % 50];
        const SystemTimesSample& newS = ring[newest];
        std::int64_t kernel = static_cast<std::int64_t>(newS.kernel - oldS.kernel);
        std::int64_t user = static_cast<std::int64_t>(newS.user - oldS.user);
        std::int64_t idleTime = static_cast<std::int64_t>(newS.idle - oldS.idle);
        std::int64_t total = kernel + user;
        // /proc/stat ticks are coarse: an unchanged window counts as no load.
        std::int64_t load = total > 0 ? (kernel + user - idleTime) * 100 / total : 0;
        // Load is the busy percentage of the whole machine: 10 ticks with 8 idle give 20, and from
        // there on the spin yields.
        SpinOneMillisecond(load >= 20);
    }
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("thread_usage: leave");
    g_cpuLatencyLive.fetch_sub(1);
}
