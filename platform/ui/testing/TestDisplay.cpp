#include "ui/testing/TestDisplay.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testdisplay {

std::string DisplayFromResourceGroup(const std::string& value)
{
    static const std::string kId = "id:";
    static const std::string kSlots = ",slots:";
    if (value.compare(0, kId.size(), kId) != 0) return {};
    const size_t end = value.find(kSlots, kId.size());
    if (end == std::string::npos || end == kId.size()) return {};
    const std::string number = value.substr(kId.size(), end - kId.size());
    if (number.find_first_not_of("0123456789") != std::string::npos) return {};
    // One pair only: a second ";id:..." means more than one display was handed over.
    if (value.find(';') != std::string::npos) return {};
    return ":" + number;
}

std::string LockFilePath(const std::string& display)
{
    // host:number.screen -> host_number; the screen is part of the same display.
    const size_t colon = display.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
    std::string number = colon == std::string::npos ? display : display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    std::string key = host + "_" + number;
    for (char& c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            c = '_';
    // A fixed folder, not TMPDIR: every process that may use the display must find the same file.
    return "/tmp/pellimo-display-" + key + ".lock";
}

bool ClaimTestDisplay()
{
    if (const char* handed = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS")) {
        const std::string display = DisplayFromResourceGroup(handed);
        if (display.empty()) {
            std::fprintf(stderr, "CTEST_RESOURCE_GROUP_0_DISPLAYS=\"%s\" is not one display (id:<number>,slots:1)\n",
                         handed);
            return false;
        }
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return true; // wx says there is no display
    const std::string path = LockFilePath(display);
    // Read-only is enough for flock, so a file another user created serves too. The lock
    // stays with this process alone (not inherited by programs it starts) until it ends.
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the display lock %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    std::fprintf(stderr, "waiting for display %s: another test holds it (%s)\n", display, path.c_str());
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
            close(fd);
            return false;
        }
    }
    return true;
}

bool DisplayHold::Open(const char* display, int timeoutMs)
{
    Release();
    for (int waited = 0;; waited += 100) {
        connection_ = XOpenDisplay(display);
        if (connection_) return true;
        if (waited >= timeoutMs) return false;
        usleep(100 * 1000);
    }
}

void DisplayHold::Release()
{
    if (connection_) XCloseDisplay(static_cast<Display*>(connection_));
    connection_ = nullptr;
}

} // namespace testdisplay
