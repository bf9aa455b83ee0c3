// Which X display a GUI test process uses, and how it keeps that display to itself.
//
// A test run with several virtual displays (scripts/test) hands each GUI test one of them
// through CTest's resource groups: CTEST_RESOURCE_GROUP_0_DISPLAYS=id:<display number>,slots:1.
// Without that (plain ctest on one display, an executable started by hand) the process
// uses $DISPLAY and holds the display's lock file while it runs, so that no two test
// processes move one display's pointer, focus or clipboard at the same time.
#pragma once

#include <string>

namespace testdisplay {

// The display named by a CTest resource group value ("id:101,slots:1" -> ":101"); empty
// when the value is not one display of that form.
std::string DisplayFromResourceGroup(const std::string& value);

// The lock file every test process of this project takes for a display; ":0" and ":0.0"
// (another screen of the same display) share it.
std::string LockFilePath(const std::string& display);

// Points DISPLAY at the display CTest handed this process, or else waits for and takes
// the lock of $DISPLAY for the rest of the process. Returns false, with the reason on
// stderr, when the handed value is not understood or the lock file cannot be opened.
bool ClaimTestDisplay();

// A connection to a display, opened once the display answers (tried again until `timeoutMs`
// has passed) and held until Release. A virtual display resets when its last client goes, and
// the test process before this one on it has just gone: held across wx's start, the
// connection keeps the server from resetting under the one wx makes.
class DisplayHold {
public:
    DisplayHold() = default;
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;
    ~DisplayHold() { Release(); }
    // False when `display` did not answer in time.
    bool Open(const char* display, int timeoutMs);
    void Release();

private:
    void* connection_ = nullptr;
};

} // namespace testdisplay
