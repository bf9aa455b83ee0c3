/*
 * Checks the debug output calls and the switch that turns them on. The TraceTest cases flip the
 * switch inside this process, capture stderr and compare the text. How the variable acts at
 * program start needs a fresh process, so RunTraceChild starts this same binary with a prepared
 * environment, and its filter selects TraceChild.WritesOneLine. The parent then searches the
 * child's stderr for that test's line.
 */
#include <gtest/gtest.h>

#include "win/Trace.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; no header is bound to supply it.
extern char** environ;

namespace {

// RunTraceChild puts this into the child's environment; WritesOneLine skips itself without it.
constexpr const char* kTraceChildFlag = "PLATFORM_WIN_TRACE_CHILD";

// Runs this test program as a child with one test selected and BRENNOMAR_TRACE set to
// traceValue (unset when null); returns what the child wrote to stderr.
std::string RunTraceChild(const char* traceValue)
{
    std::vector<std::string> env;
    // The child runs the one test it names: a shard setting of the parent's run would leave it out.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "BRENNOMAR_TRACE=", 16) != 0 && std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0 &&
            std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kTraceChildFlag) + "=1");
    if (traceValue) env.push_back(std::string("BRENNOMAR_TRACE=") + traceValue);
    // envp points into the strings of env, so env must be complete first: a later push_back could
    // move the strings and leave dangling pointers.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    // Until exec replaces it, the spawned process still runs this program, so the link leads to
    // the right binary there too.
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=TraceChild.WritesOneLine";
    char* argv[] = {exe.data(), filter.data(), nullptr};

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stderr goes into the pipe; the test report that the child prints on stdout is dropped.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // read reports the end only once each write end is closed, so keeping this one open would make
    // the loop below wait forever. After a failed spawn no child holds one, and the loop ends at
    // once.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (rc != 0) return "spawn failed";
    int status = 0;
    // Waiting comes after reading: a child that had filled the pipe would never exit if the parent
    // waited first.
    waitpid(pid, &status, 0);
    // The mark lets a caller tell a child that was silent from one that failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "[child failed]";
    return out;
}

// Restores the switch after each test.
class TraceTest : public ::testing::Test {
protected:
    void TearDown() override { win::SetTraceOutput(false); }
};

TEST_F(TraceTest, SilentUntilSwitchedOnThenOneLinePerCall)
{
    // Set explicitly, because the test program itself may have been started with tracing on.
    win::SetTraceOutput(false);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("not shown");
    OutputDebugStringW(L"not shown either");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    win::SetTraceOutput(true);
    EXPECT_TRUE(win::TraceOutputEnabled());
    ::testing::internal::CaptureStderr();
    // Expected below: a missing line feed is added, one already there is not doubled, and CR LF
    // becomes LF. The empty string and the null pointer add one empty line between them, and wide
    // text arrives as UTF-8 (U+00FC as C3 BC).
    OutputDebugStringA("plain");
    OutputDebugStringA("#:ends with a line feed\n");
    OutputDebugStringA("windows line end\r\n");
    OutputDebugStringA("");
    OutputDebugStringA(nullptr);
    OutputDebugStringW(L"Gr\u00fcn");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "plain\n#:ends with a line feed\nwindows line end\n\nGr\xc3\xbcn\n");
}

TEST_F(TraceTest, LinesFromManyThreadsStayWhole)
{
    win::SetTraceOutput(true);
    // 8 threads with 200 lines each give 1600 different lines. Each thread pads with its own
    // letter, 'a' to 'h', so a torn or mixed line is a new string: it changes the count or leaves
    // an expected line missing.
    constexpr int kThreads = 8, kLines = 200;
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(200, static_cast<char>('a' + t));
                OutputDebugStringA(line.c_str());
            }
        });
    for (std::thread& t : threads) t.join();
    std::istringstream captured(::testing::internal::GetCapturedStderr());
    std::set<std::string> seen;
    std::string line;
    while (std::getline(captured, line)) seen.insert(line);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            std::string expected = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(200, static_cast<char>('a' + t));
            EXPECT_EQ(seen.count(expected), 1u) << expected;
        }
}

TEST(TraceEnvironment, BrennomarTraceOneSwitchesOutputOnAtStart)
{
    EXPECT_NE(RunTraceChild("1").find("hello from the child\n"), std::string::npos);
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile.
    for (const char* off : {static_cast<const char*>(nullptr), "0", ""}) {
        std::string out = RunTraceChild(off);
        EXPECT_EQ(out.find("hello from the child"), std::string::npos) << (off ? off : "(unset)");
        EXPECT_EQ(out.find("[child failed]"), std::string::npos) << out;
    }
}

// Entry point for the child processes of the test above; does nothing in a normal run.
TEST(TraceChild, WritesOneLine)
{
    if (!std::getenv(kTraceChildFlag)) GTEST_SKIP() << "runs as the child of TraceEnvironment only";
    OutputDebugStringA("hello from the child");
}

} // namespace
