// The device side of the camera transport: one interface over a real USB device (libusb)
// and the simulated camera. Results are Win32 error codes, because the transport above
// was written against them and its recovery paths branch on their values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win/WinTypes.h"

namespace usbdev {

// Win32 errors a device call answers.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kErrNotFound = 2;    // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kErrAccess = 5;      // ERROR_ACCESS_DENIED
constexpr std::uint32_t kErrDeviceGone = 31; // ERROR_GEN_FAILURE: the device failed or left
constexpr std::uint32_t kErrTimeout = 121;   // ERROR_SEM_TIMEOUT
constexpr std::uint32_t kErrBusy = 170;      // ERROR_BUSY
constexpr std::uint32_t kErrAborted = 995;   // ERROR_OPERATION_ABORTED
constexpr std::uint32_t kErrPending = 997;   // ERROR_IO_PENDING
constexpr std::uint32_t kErrIoDevice = 1117; // ERROR_IO_DEVICE: stall, overflow, I/O
constexpr unsigned kMaxReadSlots = 16;

class Device {
public:
    virtual ~Device() = default;

    // One EP0 vendor request (type vendor, recipient device). `in`: device to host.
    virtual std::uint32_t Control(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                                  std::uint16_t length, std::uint32_t* transferred) = 0;

    // Starts an asynchronous bulk-IN read into `buffer` in transfer slot `slot` (< 16);
    // `done` (a manual-reset event) is signalled when it completes, fails, times out
    // after `timeoutMs` (INFINITE: never) or is cancelled.
    virtual std::uint32_t SubmitRead(unsigned slot, std::uint8_t endpoint, void* buffer, std::uint32_t length,
                                     std::uint32_t timeoutMs, HANDLE done) = 0;
    // The outcome of the completed read in `slot`; kErrPending while it runs.
    virtual std::uint32_t ReadResult(unsigned slot, std::uint32_t* transferred) = 0;

    // Cancels every read in flight on the endpoint; each completes with kErrAborted.
    virtual std::uint32_t AbortPipe(std::uint8_t endpoint) = 0;
    // Clears a halt of the endpoint.
    virtual std::uint32_t ResetPipe(std::uint8_t endpoint) = 0;
    virtual std::uint32_t ResetPort() = 0;
    virtual std::uint32_t SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternate) = 0;
    // The 18-byte device descriptor.
    virtual std::uint32_t GetDeviceDescriptor(std::uint8_t descriptor[18]) = 0;
    // Synchronous bulk transfer on a pipe address (bit 7 set: IN).
    virtual std::uint32_t BulkTransfer(std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* transferred,
                                       std::uint32_t timeoutMs) = 0;
    // True once the device has left; every later call fails with kErrDeviceGone.
    virtual bool Gone() const = 0;
};

// The mask of the scrambled command words, derived from the session word the host sends
// in the ready poll. Host and device use this one function.
std::uint16_t CommandMask(std::uint16_t sessionWord);

// Interface class text that device paths end with.
inline constexpr char kCameraInterfaceGuid[] = "{05476310-0000-0000-0000-000000000000}";

} // namespace usbdev
