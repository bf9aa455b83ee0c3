// Finding and opening the maker's devices: simulated cameras answer the kernel-driver id
// form ("<instance>-<product id>"), libusb devices are listed as device paths. Either
// form opens a device of either kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usbdev/Device.h"

namespace usbdev {

// True when the `instance`-th simulated camera of product `pid` is plugged in. The cameras
// of one product are instances 0..n-1, without gaps (enumeration stops at the first gap).
bool DriverDevicePresent(unsigned instance, std::uint16_t pid);

// "\\?\usb#vid_%04x&pid_%04x#<bus>-<ports>#{05476310-...}" of every libusb device with one
// of the maker's vendor ids. Empty, without error, when there are none or no USB at all.
std::vector<std::string> UsbDevicePaths();

// An enumeration is looking at the bus now: a simulated camera that plugs itself in again after
// so many looks counts it.
void NoteEnumeration();

// Instance `instance` of product `pid`: the simulated cameras first, then libusb devices.
std::unique_ptr<Device> OpenByDriverId(unsigned instance, std::uint16_t pid, std::uint32_t* error);
// A device path as listed, without the interface class tail (the camera id form).
std::unique_ptr<Device> OpenByPath(const std::string& path, std::uint32_t* error);

// Reads ZARVIX_SIMULATE once per process and plugs the cameras it names: hexadecimal
// product ids (a repeated id adds another camera), "all" for one camera of each id in
// `allPids`, "guidebox" for the HID guide box. Malformed entries are traced and skipped.
// Test support: ZARVIX_SIMULATE_UNPLUG_AFTER_READS=n (1..1000000) makes every camera so
// plugged unplug itself once n bulk reads have completed, and with
// ZARVIX_SIMULATE_REPLUG_AFTER_ENUMS=m (1..1000) one so unplugged plugs itself in again at the
// m-th enumeration after it left (a camera plugged back in while the program runs).
void LoadSimulationFromEnvironment(const std::vector<std::uint16_t>& allPids);
// Parses a ZARVIX_SIMULATE value (exposed for tests); returns the product ids to plug
// and sets `guideBox`; `rejected` receives the malformed entries.
std::vector<std::uint16_t> ParseSimulateList(const std::string& value, const std::vector<std::uint16_t>& allPids,
                                             bool* guideBox, std::vector<std::string>* rejected);

} // namespace usbdev
