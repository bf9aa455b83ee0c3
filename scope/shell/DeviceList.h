// The capture-device list the camera pane shows: Strovid's enumeration with the display
// names of the installation's device families.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StrovidDeviceInfo;

#include "app/CaptureDeviceEntry.h"

struct DeviceNameFlags {
    std::wstring namePart;
    std::wstring displayName;
    std::uint8_t startFlagA = 0;
    std::uint8_t startFlagB = 0;
    std::uint8_t fbs = 0;
    std::uint8_t nxpLevel = 0;
    std::uint8_t thirdStartArgument = 0;
};

// "usb#(A)|(B).*\global" for rows A and B; empty (no pattern) with the filter off or no rows.
// Built in a growing string, so long rows cannot overrun anything.
std::wstring BuildDevicePattern(const std::vector<DeviceNameFlags>& rows, bool filterOn);

// The Strovid calls the list makes, replaceable by tests.
struct DeviceEnumCalls {
    StrovidDeviceInfo* (*enumDevice)(const wchar_t* pattern);
    void (*freeList)(StrovidDeviceInfo* list);
};
DeviceEnumCalls& DeviceEnumerator();

// Process-wide device-name filter, on unless factory mode switched it off.
extern bool DeviceNameFilterOn;

// Rebuilds `list` (a C-heap array ended by a null id, or null) and answers whether the ids
// or names differ from before.
bool RebuildDeviceList(CaptureDeviceEntry*& list, const std::vector<DeviceNameFlags>& rows);
void FreeDeviceList(CaptureDeviceEntry*& list);
