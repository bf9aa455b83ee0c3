// Opens the scripted video4linux camera as a capture device through the main frame, as a
// click in the device list does, and waits for its first frames.
#pragma once

#include <cstdlib>
#include <cwchar>
#include <functional>
#include <vector>

#include "app/AppMessages.h"
#include "strovid/testing/ScriptedV4l2.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"

namespace shelltest {

inline bool OpenScriptedDevice(wxWindow* main, strovid_test::ScriptedCamera& cam,
                               const std::function<CScopeFrame*()>& cameraFrame)
{
    auto* request = static_cast<DeviceRequest*>(std::calloc(1, sizeof(DeviceRequest)));
    request->path = wcsdup(L"usb#vid_046d&pid_0825#usb-0000:00:14.0-1#/dev/video0");
    request->name = wcsdup(L"Cam A");
    request->kind = SessionKindDevice;
    ui::Post(main, OpenCameraRequest{decltype(OpenCameraRequest::request)(request)});
    return ui::test::PumpUntil(
        [&] {
            int w = 0, h = 0;
            {
                std::lock_guard<std::mutex> g(cam.lock);
                w = cam.width;
                h = cam.height;
            }
            cam.Produce(std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3, 0x40));
            CScopeFrame* frame = cameraFrame();
            return frame && frame->SessionHandle() && frame->View()->LiveFramesSeen() >= 2;
        },
        10000);
}

} // namespace shelltest
