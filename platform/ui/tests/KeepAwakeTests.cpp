#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/KeepAwake.h"
#include "ui/testing/DialogDoubles.h"
#include "win/Trace.h"

namespace {

// The buses are asked; a machine without them (CI) only traces, and the service still
// follows the requests so that a release comes when due.
TEST(KeepAwake, FollowsTheRequestsWithOrWithoutABus)
{
    ui::KeepAwake& k = ui::KeepAwake::Instance();
    ui::BusInhibitors buses;
    std::optional<win::HostRef<ui::AwakeInhibitors>::Scoped> onTheBuses(std::in_place, ui::TheAwakeInhibitors, &buses);
    k.Set(true, true);
    EXPECT_TRUE(k.SystemHeld());
    EXPECT_TRUE(k.ScreenHeld());
    k.Set(true, false);
    EXPECT_TRUE(k.SystemHeld());
    EXPECT_FALSE(k.ScreenHeld());
    k.Set(false, false);
    EXPECT_FALSE(k.SystemHeld());

    onTheBuses.reset();
    ui::test::SeenAwakeRequests requests;
    k.Set(false, false);
    k.Set(true, false);
    k.Set(true, false);
    k.Set(false, false);
    EXPECT_EQ(requests.seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

// A session bus that takes the connection and then says nothing until the test lets it go
// (or a safety bound passes): the inhibitor's first call waits on it.
class SilentBus {
public:
    SilentBus()
    {
        m_path = (std::filesystem::temp_directory_path() / ("silent-bus-" + std::to_string(::getpid()))).string();
        ::unlink(m_path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            m_ok = ::listen(m_listener, 4) == 0;
        m_thread = std::thread([this] {
            pollfd p{m_listener, POLLIN, 0};
            const int peer = ::poll(&p, 1, 20000) == 1 ? ::accept(m_listener, nullptr, nullptr) : -1;
            if (peer >= 0) accepted = true;
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_letGo; });
            letGo = true;
            if (peer >= 0) ::close(peer);
        });
    }
    ~SilentBus()
    {
        LetGo();
        m_thread.join();
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }
    bool Ok() const { return m_ok; }
    std::string Address() const { return "unix:path=" + m_path; }
    void LetGo()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_letGo = true;
        }
        m_wake.notify_all();
    }
    std::atomic<bool> accepted{false}, letGo{false};

private:
    std::string m_path;
    int m_listener = -1;
    bool m_ok = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_letGo = false;
    std::thread m_thread;
};

// The user-interface thread asks for the inhibitors; a bus that does not answer must not hold
// it up (it waited for the bus, the screen-saver's call and its time-out before).
TEST(KeepAwake, ASilentBusDoesNotHoldUpTheCaller)
{
    SilentBus bus;
    ASSERT_TRUE(bus.Ok());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    {
        ui::BusInhibitors buses;
        buses.Hold(false, true);
        EXPECT_FALSE(bus.letGo.load()) << "Hold waited for the bus";
        // The call does go to the bus, beside the caller.
        for (int i = 0; i < 2000 && !bus.accepted.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(bus.accepted.load());
        buses.Hold(false, false);
        EXPECT_FALSE(bus.letGo.load()) << "Hold waited for the bus";
        bus.LetGo();
    } // the inhibitors go with the bus call ended
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// With no session bus running, the bus library would start one: a launcher found on the path.
// Nothing listens for the screen saver's request on such a bus, and starting it stalls the
// program beside a camera's stream; so none is started, and the request is traced as unmet.
TEST(KeepAwake, WithNoSessionBusRunningNoneIsStarted)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("no-bus-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "runtime"); // no bus socket in it
    const fs::path marker = dir / "launched";
    const fs::path launcher = dir / "bin" / "dbus-launch";
    {
        std::FILE* f = std::fopen(launcher.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "#!/bin/sh\ntouch '%s'\nexit 1\n", marker.c_str());
        std::fclose(f);
    }
    fs::permissions(launcher, fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The worker's trace says when it has tried the session bus.
    const fs::path traced = dir / "trace";
    std::fflush(stderr);
    const int savedStderr = ::dup(2);
    const int traceFile = ::open(traced.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(traceFile, 2);
    win::SetTraceOutput(true);
    bool tried = false;
    {
        ui::BusInhibitors buses;
        buses.Hold(false, true);
        for (int i = 0; i < 6000 && !tried; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(traced);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            tried = text.find("keep-awake: session bus") != std::string::npos;
        }
    }
    win::SetTraceOutput(false);
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    ::close(traceFile);
    ::setenv("PATH", oldPath.c_str(), 1);
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(tried) << "the screen's request never reached the session bus";
    EXPECT_FALSE(fs::exists(marker)) << "a session bus was started";
    fs::remove_all(dir);
}

TEST(KeepAwakeUnset, ARequestStopsTheProgramInsteadOfDoingNothing)
{
    ASSERT_FALSE(ui::TheAwakeInhibitors.IsSet());
    ui::KeepAwake& k = ui::KeepAwake::Instance();
    ASSERT_FALSE(k.SystemHeld());
    EXPECT_DEATH(k.Set(true, false), "AwakeInhibitors was used before start-up set it");
}

} // namespace
