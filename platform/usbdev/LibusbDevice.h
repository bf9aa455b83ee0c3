// The libusb-1.0 back end: one context and one event thread per process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usbdev/Device.h"

namespace usbdev {

// libusb error codes and transfer states as the Win32 errors the transport expects.
std::uint32_t Win32FromLibusbError(int libusbError);
std::uint32_t Win32FromTransferStatus(int transferStatus);
// At open: access denied, busy and not found become 5, 170 and 2.
std::uint32_t Win32FromLibusbOpenError(int libusbError);

struct LibusbDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string busPorts; // "<bus>-<port>.<port>..."
};

// Devices with one of the maker's vendor ids; empty when libusb has none or cannot start.
std::vector<LibusbDeviceInfo> ListLibusbDevices();
// Opens the device at "<bus>-<ports>" and claims interface 0.
std::unique_ptr<Device> OpenLibusbDevice(const std::string& busPorts, std::uint32_t* error);

} // namespace usbdev
