// One capture device of the application's list (the list ends with a null id); start-up
// makes the list and the camera pane shows it.
#pragma once

#include <cstdint>

struct CaptureDeviceEntry {
    wchar_t* deviceId;    // C heap
    wchar_t* displayName; // C heap
    std::int32_t kind;
};
