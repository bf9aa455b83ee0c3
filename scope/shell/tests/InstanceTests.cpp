/*
 * Plays the first instance of the program inside the test process and checks what reaches its
 * raise callback. The second instance is either the real program, started in a forked child, or
 * raw bytes written straight to the socket. Callbacks are awaited by pumping events, and an
 * InstanceFolder has to exist before the socket is claimed. The last test covers the other end of
 * the road, bringing the main frame back.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "ui/InstanceSocket.h"

using namespace shelltest;

namespace {
// Each test gets its own runtime folder, so the lock and socket are its own.
class InstanceFolder {
public:
    InstanceFolder()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char name[] = "/tmp/pellimo-instance-XXXXXX";
        m_path = mkdtemp(name);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_old = old ? old : "";
        // Tells an unset variable from an empty one, so the destructor can put back exactly what
        // was there.
        m_had = old != nullptr;
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~InstanceFolder()
    {
        if (m_had)
            setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(m_path);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path, m_old;
    bool m_had = false;
};

// Returns the count of bytes written, or -1 when nothing accepts the connection; the close marks
// the end of the message for the reader.
int SendBytes(const std::string& path, const std::string& bytes)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    const auto n = write(fd, bytes.data(), bytes.size());
    close(fd);
    return static_cast<int>(n);
}
} // namespace

TEST(SingleInstance, RealProgramAsSecondInstanceRaisesTheFirstAndExitsZero)
{
    InstanceFolder folder;
    // A stale socket file left by a crashed run does not stop the first instance.
    const std::string socketName = "{514CAF40-BC61-4056-A7FD-D9B6252DC724}";
    // The temporary stream closes at the end of this statement, so the file exists before Claim
    // runs.
    std::ofstream(folder.Path() + "/" + socketName) << "stale";
    int raises = 0;
    ui::InstanceSocket first("{1330F37E-709F-44BF-850A-EF43FBFD1662}", socketName);
    ASSERT_TRUE(first.Claim([&raises] { ++raises; }));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits the changed XDG_RUNTIME_DIR. execl returns only on failure, and the
        // 99 then fails the exit status check below.
        execl(PELLIMO_PROGRAM, PELLIMO_PROGRAM, static_cast<char*>(nullptr));
        _exit(99);
    }
    int status = 0;
    bool ended = false;
    ui::test::PumpUntil(
        [&] {
            // WNOHANG keeps events pumping while the child runs; once it is reaped, a further
            // waitpid would fail.
            if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
            return ended && raises > 0;
        },
        20000);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the second instance did not end by itself";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(raises, 1);
}

TEST(SingleInstance, OnlyAWholeRaiseCounts)
{
    InstanceFolder folder;
    int raises = 0;
    ui::InstanceSocket first("lock-test", "socket-test");
    ASSERT_TRUE(first.Claim([&raises] { ++raises; }));
    EXPECT_GT(SendBytes(first.SocketPath(), "hello"), 0);
    EXPECT_GT(SendBytes(first.SocketPath(), "rai"), 0);
    // None of these three may count: other text, a mere beginning of the word, and an overlong
    // run.
    EXPECT_GT(SendBytes(first.SocketPath(), std::string(4096, 'r')), 0);
    EXPECT_GT(SendBytes(first.SocketPath(), "raise\n"), 0);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return raises > 0; }, 5000));
    ui::test::PumpUntil([] { return false; }, 200); // anything else would have arrived by now
    EXPECT_EQ(raises, 1);
    EXPECT_TRUE(ui::InstanceSocket::IsRaiseRequest("raise", 5));
    EXPECT_FALSE(ui::InstanceSocket::IsRaiseRequest("raisex", 6));
}

TEST(SingleInstance, RaiseRestoresAnIconisedFrameAndNeedsNoFrame)
{
    RaiseMainFrame(nullptr); // no frame yet: nothing to do
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    frame->Iconize(true);
    // Iconising is up to the window manager, so without this wait the final check could pass on a
    // frame that never was iconised.
    if (!ui::test::PumpUntil([&] { return frame->IsIconized(); }, 2000))
        GTEST_SKIP() << "this display has no window manager to iconise the frame";
    RaiseMainFrame(frame);
    EXPECT_FALSE(frame->IsIconized());
}
