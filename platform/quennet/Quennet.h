// Quennet: the network-camera library, loaded by the application by file name
// (libquennet.so) with its entry points looked up by name. Entry points come here as the
// network-camera work needs them.
#pragma once

#include <cstdint>

extern "C" {
// Process-wide flags: 0x01 RTP over RTSP, 0x08 and 0x10 trace levels, 0x20 factory mode.
// The bits of `clearMask` are replaced by those of `value`; the other bits stay. Returns the
// new flag word.
std::uint32_t Quennet_PriFlag(std::uint32_t value, std::uint32_t clearMask);
}
