#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ui/testing/TestDisplay.h"

namespace {

TEST(TestDisplay, ResourceGroupValueNamesOneDisplay)
{
    const struct {
        const char* value;
        const char* display;
    } cases[] = {
        {"id:101,slots:1", ":101"},
        {"id:0,slots:1", ":0"},
        // Not one numbered display: nothing.
        {"", ""},
        {"id:,slots:1", ""},
        {"id:a1,slots:1", ""},
        {"101", ""},
        {"id:101", ""},
        {"id:101,slots:1;id:102,slots:1", ""},
        {"ID:101,slots:1", ""},
        {"id:1/../2,slots:1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(testdisplay::DisplayFromResourceGroup(c.value), c.display) << c.value;
}

TEST(TestDisplay, OneLockFilePerDisplayWhateverTheScreen)
{
    using testdisplay::LockFilePath;
    EXPECT_EQ(LockFilePath(":0"), LockFilePath(":0.0"));
    EXPECT_EQ(LockFilePath(":99"), LockFilePath(":99.1"));
    EXPECT_NE(LockFilePath(":0"), LockFilePath(":1"));
    EXPECT_NE(LockFilePath(":1"), LockFilePath(":10"));
    EXPECT_NE(LockFilePath(":10"), LockFilePath("localhost:10.0"));
    // Whatever the variable holds, the file stays directly in /tmp.
    for (const char* display : {":0", "host.example:3.0", "/tmp/launch/org.x:0", "../../x:1"}) {
        const std::string path = LockFilePath(display);
        EXPECT_EQ(path.rfind("/tmp/pellimo-display-", 0), 0u) << path;
        EXPECT_EQ(path.find('/', 5), std::string::npos) << path;
    }
}

// The process runs on the display CTest handed it, or else holds its display's lock, so
// that no other test process can use the display while it runs.
TEST(TestDisplay, ThisProcessHasItsDisplayToItself)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    if (const char* handed = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS")) {
        EXPECT_EQ(std::string(display), testdisplay::DisplayFromResourceGroup(handed));
        return;
    }
    const int fd = open(testdisplay::LockFilePath(display).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(fd);
}

// A display that answers is held; one that never answers is given up once the time has passed.
TEST(TestDisplay, AHoldWaitsForTheDisplayToAnswer)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    testdisplay::DisplayHold hold;
    EXPECT_TRUE(hold.Open(display, 1000));
    hold.Release();
    // A display number no server here has (a socket path that cannot exist).
    EXPECT_FALSE(hold.Open("/nonexistent/pellimo-test:0", 300));
}

} // namespace
