// Process-wide services of the camera library: the machine measured once at load, the
// trace and behaviour mask with its trace writer, and the CPU-latency threads that keep
// processors out of deep sleep while a camera streams.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Bits of PrivateFlags that the library itself tests.
constexpr std::uint32_t PRIVFLAG_HZ_WITH_AE = 0x4;    // anti-flicker rounding also under auto exposure
constexpr std::uint32_t PRIVFLAG_ERROR_TRACE = 0x100; // errors and device events
constexpr std::uint32_t PRIVFLAG_TRACE = 0x200;       // every trace

// The mask as it stands; callers test it before PrintMessage so disabled traces cost a load.
std::uint32_t GetPrivateFlags();
inline bool TraceOn(std::uint32_t mask) { return (GetPrivateFlags() & mask) != 0; }

// One trace line: "#:", the formatted text, a line feed; never longer than the 2048-byte
// line buffer (terminator included).
void PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
constexpr std::size_t kTraceLineBytes = 2048;
// Builds the line PrintMessage sends; answers its length without the terminator.
std::size_t FormatTraceLine(char (&line)[kTraceLineBytes], const char* format, std::va_list args);

// Processors counted at load and the number of CPU-latency threads that gives.
std::uint32_t GetProcessorCount();
std::uint32_t GetCpuLatencyThreadCount();

// Monotonic clock standing in for the performance counter.
std::int64_t QueryPerformanceCounterValue();
std::int64_t QueryPerformanceFrequencyValue();

void register_cpu_latency(bool on);
void thread_usage();
void StopCpuLatencyThreads(); // with the registration lock held
void SpinOneMillisecond(bool yield);

// Load and unload of the shared object; also callable directly by tests.
void ZarvixProcessAttach();
void ZarvixProcessDetach();

// Test seams: pretend the machine has this many processors (recomputes the thread count),
// and how many CPU-latency threads are inside their body right now.
void SetProcessorCountForTesting(std::uint32_t processors);
std::uint32_t LiveCpuLatencyThreads();
