// Simulated-camera profiles of the Sony-CCD cameras: an FX3 bridge whose FPGA passes
// (address, 32-bit value) pairs to an AD9928 front end (request 13 the high half, 14 the
// low half; each logged as one FrontEnd write) and answers 32-bit big-endian reads by
// request 12: identity 0x9928 at 0xFFFF, the probe registers 0xFFF9-0xFFFD, the
// temperature at 0x6000, the version at 0xFFF0 and the revision at 0x8000. Frames are
// 0x1300 x 0x1400 samples (halved while 0x2800 = 1), two bytes a sample while 0x5000 = 1,
// and a 4-byte tail; word 0x1500 starts them (0 stop, n frames, 0xFFFF free run).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "usbdev/SimCamera.h"

namespace usbdev {

// What a test sets on a camera plugged from one of these profiles (under its lock).
struct CcdSimState {
    std::map<std::uint16_t, std::uint32_t> regs; // every pair written, by address
    std::map<std::uint16_t, std::uint16_t> high; // request 13's half, waiting for 14
    std::uint32_t framesLeft = 0;                // 0xFFFF: free run
    // The probe register echoes its code after this many reads of it (never: no echo),
    // or answers `probeAnswer` when set.
    std::uint32_t probeAfterReads = 0;
    bool probeNever = false;
    std::optional<std::uint32_t> probeAnswer;
    std::uint32_t probeReads = 0;
    bool identityNever = false;
    // The temperature word; nothing: the read fails.
    std::optional<std::uint32_t> temperature = 250;
    std::uint32_t version = 0x00000102, revision = 0x00000301;
    // A write to this address answers status 0 on its low half and is not taken.
    std::optional<std::uint16_t> failWriteAt;
};

bool IsCcdSim(std::uint16_t productId);
SimProfile CcdSimProfile(std::uint16_t productId);
// Registers both rows of every Sony-CCD model with the simulator (idempotent).
void RegisterCcdSimProfiles();
// The layer of a camera plugged from one of these profiles (null for others).
CcdSimState* CcdSim(SimCamera& camera);

} // namespace usbdev
