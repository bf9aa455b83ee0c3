// The process-wide stand-alone ST4 guider: a connected camera with the guide port, reached
// through a bare transport without a camera object, or else the HID guide box. At most one
// of the two is connected at a time.
#pragma once

#include <memory>
#include <string>

#include "models/ModelTable.h"
#include "usbdev/GuideBox.h"

class CEzusb;

// The guide box as the guider holds it: where it was found and its open device.
struct HidGuider {
    std::string path;
    std::unique_ptr<usbdev::GuideBox> device;
    // Closes the device if still open and releases the record.
    static void Free(HidGuider* guider);
};

// Connect (not 0: cameras with the port first, in enumeration order, then the box) or
// disconnect (0); 1 on success, 0 when nothing could be connected.
int ST4Connect(const ModelTable& table, int connect);
// Finds and opens the first guide box; 1 when connected.
int ConnectHidGuider();
// 1 when the pulse went out, 0 when refused or failed or with no guider connected.
int ST4PlusGuide(unsigned direction, unsigned durationMs);
// 1 while a pulse runs.
int ST4PlusGuideState();

// True when the guider holds the camera with this id (its device is open for guiding).
bool StandaloneGuiderHolds(const char* id);

// What is connected now (tests).
enum class StandaloneGuiderKind { None, Transport, Hid };
StandaloneGuiderKind CurrentStandaloneGuider();
