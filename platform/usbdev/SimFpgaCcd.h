// The simulated FPGA-clocked CCD camera: an FX2 bridge in front of an FPGA that takes
// sixteen-bit control registers 0-13 by request 13 (one status byte back, 8 = taken) and timing
// registers by request 8 in two forms: 5 bytes (12-bit register, 28-bit value) and 2 words
// (8-bit register, 24-bit value) on two pages that register 127 selects (page 1's registers
// are logged at 0x100 + register). Request 16 answers the firmware revision byte.
//
// Frames flow once a load's start sequence (registers 17 and 21 := 1 on page 0) and system
// init 3 have come and control 8 is not 0; a model with a trigger also needs a frame count in
// its trigger register (10, or 13 on 0x814D; 0xFFFF free run). Timing register 0 := 3 stops.
// Frames are progressive (the PAL-format sensors send the odd rows as one field, then the
// even ones), two bytes a sample while control 12 = 1, each row starting with its row number; their level follows the
// programmed exposure (register 100 and the frame length of controls 0/1) and gain (register 5), and they are paced by
// the frame length times the line length of control 3 at the pixel clock register 48 selects.
// The 1360 x 1024 models have no control registers: they run on the start sequence and
// system init 3 alone, count their exposure in whole frame periods and a shutter line
// (registers 98/99, or 99/100 in the 5-byte form), and are paced by their fixed frame. The
// first FPGA revision's models count theirs so too, each readout and form by its own law.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "usbdev/SimCamera.h"

namespace usbdev {

// What a test reads and sets on a camera plugged from one of these profiles (under its lock).
struct FpgaCcdSimState {
    std::uint16_t control[16] = {};
    std::map<std::uint32_t, std::uint32_t> timing; // by register (page 1 at 0x100 + register)
    std::uint32_t page = 0;
    std::uint32_t timingWrites = 0; // taken so far
    bool seen17 = false, seen21 = false;
    bool systemInit3 = false;
    bool fiveByteForm = false; // the form of the last timing write
    // Faults: the timing write number `failTimingWrite` (counted as `timingWrites`) fails on
    // the wire; a write to control `badStatusControl` answers status 0 and is not taken.
    std::optional<std::uint32_t> failTimingWrite;
    std::optional<std::uint16_t> badStatusControl;
    // System init with this value fails (request 1 answers an error).
    std::optional<std::uint16_t> failSystemInit;
    // Request 16: the byte, or nothing for a failing request.
    std::optional<std::uint8_t> revision = 1;

    // False on the FPGAs whose loads write no control registers (the first revisions among
    // them), which run without control 8.
    bool controlRegisters = true;
    // The 2448-pixel sensor (SimFpgaCcd2448.cpp): which revision, and its 875-line fast mode
    // rather than the whole sensor.
    int sensor2448 = 0; // 0 none, 1 first revision, 2 second
    bool fastMode = false;
    bool walkWroteFour = false;
    // The first revision's 2-word walk carried the still's exposure (its register 99).
    bool walkCarriedExposure = false;
    // The 2-word tables of the two modes send the same known pairs, so a 2-word walk that
    // carries no exposure cannot say which it is: the readout it leaves is this camera's
    // setting (false: the whole sensor).
    bool twoWordWalkFast = false;
    // First-revision field models: a table's 16 := 1 halts the sequencer until the table's
    // start sequence.
    bool sixteenHalts = false;
    // The readout of the two-resolution models: 0 full, 1 reduced (the simulator takes it
    // from the transfer size a frame is read with).
    std::uint32_t resolution = 0;

    bool Started() const { return seen17 && seen21 && systemInit3 && (!controlRegisters || control[8] != 0); }
    std::uint32_t Timing(std::uint32_t reg) const
    {
        auto it = timing.find(reg);
        return it == timing.end() ? 0 : it->second;
    }
};

// An exposure counted as a shutter line and, where the law has them, whole frame periods:
// `base` - shutter line lines of `lineClocks` pixel clocks, plus the whole periods of
// `periodLines` lines of `periodClocks` clocks (0: one frame, no whole periods). The gain
// code is 0.0351 dB a step above 6 dB; `unity` is its factor at 100 percent.
struct ShutterLaw {
    std::uint32_t base = 0, lineClocks = 0;
    std::uint32_t periodLines = 0, periodClocks = 0;
    double unity = 4.95;
};
// The level (0..1) of the exposure and gain a shutter-law camera holds now: whole periods
// in 99 (less 4096) and the shutter line in 100 >> 12 in the 5-byte form, 98 and 99 >> 12
// in the 2-word form; the gain code in 5 or 1.
double ShutterLevel(const FpgaCcdSimState& s, const ShutterLaw& law);

bool IsFpgaCcdSim(std::uint16_t productId);
SimProfile FpgaCcdSimProfile(std::uint16_t productId);
// Registers every FPGA-CCD model the simulator knows (idempotent).
void RegisterFpgaCcdSimProfiles();
// The 2448-pixel sensor's rules: the mode a timing write or a control write picks, and the
// frame of the mode.
void Note2448Timing(FpgaCcdSimState& s, std::uint32_t reg, std::uint32_t value);
void Note2448Control(FpgaCcdSimState& s, std::uint16_t reg, std::uint16_t value);
SimFrameGeometry Frame2448(const FpgaCcdSimState& s, SimFrameGeometry g);
// The first revision's exposure law of the mode and form it reads now.
ShutterLaw Law2448(const FpgaCcdSimState& s);
// The layer of a camera plugged from one of these profiles (null for others).
FpgaCcdSimState* FpgaCcdSim(SimCamera& camera);
// The first FPGA revision's two-resolution models (0x8311, 0x8500, 0x8510): the full
// resolution as fields with their leading lines and field-end bytes, the reduced one
// progressive with the byte the camera appends. False for another product.
bool AddFirstRevisionFrames(std::uint16_t productId, SimProfile& p, const std::shared_ptr<FpgaCcdSimState>& state);

} // namespace usbdev
