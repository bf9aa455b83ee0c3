// A scriptable stand-in for the network-camera library, for tests of the capture layer, the
// application and the camera panes. QuennetFake::Entry gives its functions by export name
// (to fill a table of entry points); libquennet_fake.so exports them under those names, with
// QuennetFake_Controller giving the controller below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quennet/Quennet.h"

namespace quennet_fake {

enum class StillForm {
    Dib,       // compression 0, 24-bit bottom-up rows
    Jpeg,      // compression "JPEG", the data a JPEG file
    Malformed, // compression 0, but the data is shorter than the header says
    Failed,    // the failure answer: null data, size 0
    Delayed,   // a Dib that waits for ReleaseStill
};

class Controller {
public:
    virtual ~Controller() = default;
    // Forgets every script, log entry and instance (instances still open are stopped).
    virtual void Reset() = 0;
    // The record the next opened instances carry; opening fails while `openFails`.
    virtual void SetInfo(const NetCameraInfo& info) = 0;
    virtual void SetOpenFails(bool fails) = 0;
    // Sets a stored value directly (no clamp, no log).
    virtual void SetValue(int id, int value) = 0;
    virtual void FailGet(int id, bool fail) = 0;
    // After each successful put, an event (id, stored value) follows.
    virtual void SetEchoAfterPut(bool echo) = 0;
    // Calls made: "open <name>", "get <id>", "put <id> <value>", "start", "stop", "capture <code>".
    virtual std::vector<std::string> Log() = 0;
    // Frames of the test pattern: each pixel's B = frame number, G = x, R = y (mod 256).
    virtual void SetFrameSize(int width, int height) = 0;
    // Delivers `count` frames (then the end of the stream when `end`) on each started
    // instance's own thread.
    virtual void PushFrames(int count, bool end) = 0;
    // Sends (id, value) through the event callback of each started instance.
    virtual void SendEvent(int id, int value) = 0;
    virtual void SetStill(StillForm form, int width, int height) = 0;
    virtual void ReleaseStill() = 0;
    // Open instances.
    virtual int Instances() = 0;
};

// The fake's function of that export name ("Quennet_Open", ...), or null.
void* Entry(const char* name);
Controller& GetController();

} // namespace quennet_fake
