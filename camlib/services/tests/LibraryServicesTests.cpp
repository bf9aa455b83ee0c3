// Trace mask, trace lines and the CPU-latency threads that run while cameras stream.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "TestPaths.h"
#include "services/LibraryEntry.h"
#include "win/Trace.h"
#include "zarvix.h"

namespace {

// Formats through FormatTraceLine alone, so nothing goes to the trace output, and checks that the
// answered length matches the string.
std::string TraceLineOf(const char* format, ...)
{
    char line[kTraceLineBytes];
    va_list args;
    va_start(args, format);
    std::size_t n = FormatTraceLine(line, format, args);
    va_end(args);
    EXPECT_EQ(n, std::strlen(line));
    return line;
}

// Waits (bounded) until the given number of CPU-latency threads are inside their body.
bool WaitForLiveThreads(std::uint32_t n)
{
    // The bound is a number of yields, not a time; the count is read once more to decide the
    // result.
    for (int i = 0; i < 200000 && LiveCpuLatencyThreads() != n; ++i) std::this_thread::yield();
    return LiveCpuLatencyThreads() == n;
}

} // namespace

// Leaves the machine as measured at load and no thread running.
class CpuLatencyThreads : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Detach ends and joins any threads before Attach measures the machine again, which undoes
        // SetProcessorCountForTesting.
        ZarvixProcessDetach();
        ZarvixProcessAttach();
    }
};

TEST(PrivateFlags, MaskStartsAtFourAndSetWins)
{
    // Loaded into a fresh process: the mask holds its load value.
    void* lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using GetFn = unsigned (*)();
    using PutFn = unsigned (*)(unsigned, unsigned);
    auto get = reinterpret_cast<GetFn>(dlsym(lib, "DllgetPrivateFlag"));
    auto put = reinterpret_cast<PutFn>(dlsym(lib, "DllputPrivateFlag"));
    ASSERT_TRUE(get && put);
    EXPECT_EQ(get(), 4u);
    EXPECT_EQ(put(0x200, 0), 0u);
    EXPECT_EQ(get(), 0x204u);
    put(0x10, 0x10);
    EXPECT_EQ(get(), 0x214u) << "a bit both set and cleared ends set";
    put(0, 0x214);
    EXPECT_EQ(get(), 0u);
    // dlclose drops one reference and may leave the library mapped, so the load value is put back
    // first.
    put(4, 0);
    dlclose(lib);
}

TEST(PrintMessage, LineIsPrefixedAndEndsInLineFeed)
{
    EXPECT_EQ(TraceLineOf("trigger: %hx", static_cast<unsigned short>(1)), "#:trigger: 1\n");

    win::SetTraceOutput(true);
    testing::internal::CaptureStderr();
    PrintMessage("OPTION_TRIGGER: %d", 3);
    std::string out = testing::internal::GetCapturedStderr();
    win::SetTraceOutput(false);
    EXPECT_NE(out.find("#:OPTION_TRIGGER: 3\n"), std::string::npos) << out;
}

TEST(PrintMessage, LongTextIsCutToTheLineBuffer)
{
    std::string text(3000, 'x');
    // Of the 3000 characters 2044 stay: 2 of prefix, 2044 of text and 1 line feed make 2047.
    std::string line = TraceLineOf("%s", text.c_str());
    // The line, its line feed and the terminator fill exactly the 2048-byte buffer.
    EXPECT_EQ(line.size() + 1, kTraceLineBytes);
    EXPECT_EQ(line.substr(0, 3), "#:x");
    EXPECT_EQ(line.back(), '\n');
}

TEST_F(CpuLatencyThreads, ThreadCountFollowsProcessors)
{
    // Integer division by four, capped at four: 3 gives 0, 7 gives 1, and 32 gives 8, which is cut
    // to 4.
    const struct {
        std::uint32_t processors, threads;
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {12, 3}, {16, 4}, {32, 4}};
    for (const auto& c : cases) {
        SetProcessorCountForTesting(c.processors);
        EXPECT_EQ(GetCpuLatencyThreadCount(), c.threads) << c.processors << " processors";
    }
}

TEST_F(CpuLatencyThreads, FewProcessorsStartNothing)
{
    SetProcessorCountForTesting(3);
    // With a thread count of zero both calls return before touching the user count.
    register_cpu_latency(true);
    EXPECT_EQ(LiveCpuLatencyThreads(), 0u);
    register_cpu_latency(false);
    EXPECT_EQ(LiveCpuLatencyThreads(), 0u);
}

TEST_F(CpuLatencyThreads, LastUnregistrationStopsAndWaits)
{
    SetProcessorCountForTesting(8);
    register_cpu_latency(true);
    // The second registration only raises the user count, so eight processors still give two
    // threads.
    register_cpu_latency(true);
    // pthread_create can return before the new thread has counted itself, so the start has to be
    // waited for; the stop does not, because it joins.
    ASSERT_TRUE(WaitForLiveThreads(2));
    register_cpu_latency(false);
    EXPECT_EQ(LiveCpuLatencyThreads(), 2u) << "one camera still streams";
    register_cpu_latency(false);
    EXPECT_EQ(LiveCpuLatencyThreads(), 0u) << "the stop returns only after the threads ended";
}

TEST_F(CpuLatencyThreads, UnloadWhileRegisteredEndsThem)
{
    SetProcessorCountForTesting(32);
    register_cpu_latency(true);
    ASSERT_TRUE(WaitForLiveThreads(4));
    // Detach sets the user count to zero with one registration outstanding. The next one therefore
    // counts as the first and starts four threads, and a single unregistration stops them.
    ZarvixProcessDetach();
    EXPECT_EQ(LiveCpuLatencyThreads(), 0u);
    // A registration after the forced stop starts the threads again from none.
    register_cpu_latency(true);
    ASSERT_TRUE(WaitForLiveThreads(4));
    register_cpu_latency(false);
    EXPECT_EQ(LiveCpuLatencyThreads(), 0u);
}

TEST(CpuLatencyThreadsSpin, SpinLastsAtLeastOneMillisecond)
{
    const std::int64_t start = QueryPerformanceCounterValue();
    SpinOneMillisecond(true);
    // start is taken before the spin reads its own, and the spin goes on while the difference is
    // <= 1 ms, so the strict comparison holds.
    EXPECT_GT(QueryPerformanceCounterValue() - start, QueryPerformanceFrequencyValue() / 1000);
}
