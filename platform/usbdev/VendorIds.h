// The maker's USB vendor ids: the only list enumeration and the udev rules draw on.
#pragma once

#include <array>
#include <cstdint>

namespace usbdev {

// The cameras' bridges enumerate with the bridge vendor's ids.
inline constexpr std::array<std::uint16_t, 2> kMakerVendorIds = {0x0547, 0x04B4};

// The HID guide box of the stand-alone guider.
inline constexpr std::uint16_t kGuideBoxVendorId = 0x10C4;
inline constexpr std::uint16_t kGuideBoxProductId = 0x82CD;

inline bool IsMakerVendorId(std::uint16_t vid)
{
    for (auto v : kMakerVendorIds)
        if (v == vid) return true;
    return false;
}

} // namespace usbdev
