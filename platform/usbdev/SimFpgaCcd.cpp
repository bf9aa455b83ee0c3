#include "usbdev/SimFpgaCcd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "usbdev/Device.h"
#include "usbdev/SimExposure.h"

namespace usbdev {

namespace {

struct FpgaCcdSimModel {
    std::uint16_t pid;
    const char* name;
    std::uint32_t width, height;
    int bayer;               // -1 mono
    std::uint8_t triggerReg; // 0: no camera-side trigger
    // Models whose loads write no control registers (the first-revision FPGAs among them):
    // a load's start sequence runs them without control 8.
    bool controlRegisters = true;
    // Interlaced sensors: fields sent one after the other, the first one on the odd rows.
    bool palFields = false;
    int sensor2448 = 0;      // the 2448-pixel sensor: 1 first FPGA revision, 2 second
    // Models without control registers: the fixed frame (lines x pixel clocks of a line)
    // their exposure counts whole periods of; they run without control 8. Without it such a
    // model has no frame its shutter line counts in, and its picture keeps one level.
    std::uint32_t periodLines = 0, periodLineClocks = 0;
    // Two-resolution models: the full frame's fields (2 or 3) and the one sent first; the
    // reduced frame is sent in order while control 4 holds its loader's value.
    std::uint32_t fields = 0, firstField = 0;
    std::uint16_t reducedControl4 = 0;
    std::uint32_t reducedWidth = 0, reducedHeight = 0;
};

// One row a model (kept so, rows are added by several hands).
// clang-format off
constexpr FpgaCcdSimModel kFpgaCcdSimModels[] = {
    {0x8306, "FpgaCcd01", 640, 480, -1, 0},
    {0x8307, "FpgaCcd02", 640, 480, -1, 10},
    {0x8309, "FpgaCcd03", 640, 480, -1, 10},
    {0x830A, "FpgaCcd04", 640, 480, 0, 10},
    {0x8080, "FpgaCcd25", 1024, 768, 2, 0, false, false, 0, 792, 1274},
    {0x7140, "FpgaCcd26", 1360, 1024, -1, 0, false, false, 0, 1052, 1810},
    {0x7141, "FpgaCcd27", 1360, 1024, -1, 0, false, false, 0, 1052, 1810},
    {0x8149, "FpgaCcd28", 1360, 1024, -1, 0},
    {0x8140, "FpgaCcd29", 1360, 1024, 1, 0, false, false, 0, 1052, 1810},
    {0x8146, "FpgaCcd30", 1360, 1024, 1, 0, false, false, 0, 1052, 1810},
    {0x8148, "FpgaCcd31", 1360, 1024, 1, 0},
    {0x8200, "FpgaCcd32", 1600, 1200, 1, 0, false, false, 0, 1228, 1920},
    {0x8206, "FpgaCcd33", 1600, 1200, 0, 0},
    {0x814D, "FpgaCcd10", 1360, 1024, 1, 13},
    {0x8142, "FpgaCcd16", 1360, 1024, -1, 0, false, false, 0, 1068, 1790},
    {0x814F, "FpgaCcd17", 1360, 1024, -1, 0},
    {0x8141, "FpgaCcd18", 1360, 1024, 1, 0, false, false, 0, 1068, 1790},
    {0x814E, "FpgaCcd19", 1360, 1024, 1, 0},
    {0x8031, "FpgaCcd11", 640, 480, -1, 0, false, false, 0, 500, 780},
    {0x804D, "FpgaCcd05", 748, 578, -1, 10, true, true},
    {0x804C, "FpgaCcd06", 748, 578, -1, 10, true, true},
    {0x804B, "FpgaCcd07", 748, 576, 1, 10, true, true},
    {0x804A, "FpgaCcd08", 748, 576, 1, 10, true, true},
    {0x805A, "FpgaCcd09", 748, 576, 1, 10, true, true},
    {0x8045, "FpgaCcd12", 748, 578, -1, 0, true, true},
    {0x8047, "FpgaCcd13", 748, 578, -1, 0, true, true},
    {0x8044, "FpgaCcd14", 748, 578, 0, 0, true, true},
    {0x8046, "FpgaCcd15", 748, 576, 1, 0, true, true},
    {0x9520, "FpgaCcd24", 2448, 2040, 0, 0, false, false, 1},
    {0x8520, "FpgaCcd41", 2448, 2040, 0, 0, false, false, 1},
    {0x8527, "FpgaCcd40", 2448, 2040, -1, 0, true, false, 2},
    {0x8526, "FpgaCcd42", 2448, 2040, 0, 0, true, false, 2},
    {0x9142, "FpgaCcd20", 1360, 1024, -1, 0, false, false, 0, 1068, 1790},
    {0x9143, "FpgaCcd21", 1360, 1024, -1, 0, false, false, 0, 1052, 1810},
    {0x9141, "FpgaCcd22", 1360, 1024, 0, 0, false, false, 0, 1068, 1790},
    {0x9146, "FpgaCcd23", 1360, 1024, 1, 0, false, false, 0, 1052, 1810},
    {0x8311, "FpgaCcd34", 2048, 1536, 0, 0},
    {0x8500, "FpgaCcd36", 2560, 1920, 0, 0},
    {0x8510, "FpgaCcd38", 2592, 1944, 2, 0},
    {0x8316, "FpgaCcd35", 2048, 1536, 0, 0, true, false, 0, 0, 0, 2, 1, 12, 2048, 240},
    {0x8506, "FpgaCcd37", 2560, 1920, 0, 0, true, false, 0, 0, 0, 2, 1, 63, 2560, 960},
    {0x8516, "FpgaCcd39", 2592, 1944, 2, 0, true, false, 0, 0, 0, 3, 2, 9, 2240, 210},
};
// clang-format on

const FpgaCcdSimModel* FindFpgaCcdSim(std::uint16_t pid)
{
    for (const auto& m : kFpgaCcdSimModels)
        if (m.pid == pid) return &m;
    return nullptr;
}

constexpr double kFastClockMHz = 28.6364;

double PixelClock(const FpgaCcdSimState& s) { return s.Timing(48) == 1 ? kFastClockMHz / 2 : kFastClockMHz; }

std::uint32_t FrameLines(const FpgaCcdSimState& s)
{
    return static_cast<std::uint32_t>(s.control[0]) | (static_cast<std::uint32_t>(s.control[1]) << 16);
}

// Whole periods and the shutter line of a period model, in the form they last came in.
struct PeriodExposure {
    std::uint32_t whole, shutter;
};
PeriodExposure PeriodRegisters(const FpgaCcdSimState& s)
{
    if (s.fiveByteForm) {
        const std::uint32_t w = s.Timing(99);
        return {w >= 4096 ? w - 4096 : 0, s.Timing(100) >> 12};
    }
    return {s.Timing(98), s.Timing(99) >> 12};
}

SimFrameGeometry PeriodFrame(const FpgaCcdSimState& s, const FpgaCcdSimModel& m)
{
    SimFrameGeometry g;
    g.width = m.width;
    g.height = m.height;
    g.bayer = m.bayer;
    g.rowNumbers = true;
    const double period = static_cast<double>(m.periodLines) * m.periodLineClocks / PixelClock(s);
    g.frameTimeUs = static_cast<std::uint32_t>(std::min(period * (PeriodRegisters(s).whole + 1), 4.0e9));
    return g;
}

// The 1360 x 1024 models' law: the shutter line counts back from the last line of the frame.
ShutterLaw PeriodLaw(const FpgaCcdSimModel& m)
{
    ShutterLaw law;
    law.base = m.periodLines - 1;
    law.lineClocks = law.periodClocks = m.periodLineClocks;
    law.periodLines = m.periodLines;
    return law;
}

void TakeTiming(SimCamera& cam, FpgaCcdSimState& s, std::uint32_t reg, std::uint32_t value)
{
    s.timing[reg] = value;
    ++s.timingWrites;
    cam.LogWriteLocked(SimSpace::CcdRegister, reg, value);
    if (s.sensor2448) Note2448Timing(s, reg, value);
    // A first-revision field model starts every table with 16 := 1, which halts the sequencer
    // until the table's start sequence.
    if ((reg == 0 && value == 3) || (s.sixteenHalts && reg == 16 && value == 1)) {
        // The stop: the sequencer halts until the next load and start.
        s.seen17 = s.seen21 = false;
        s.systemInit3 = false;
        cam.AbortFrameLocked();
    } else if (reg == 17 && value == 1) {
        s.seen17 = true;
    } else if (reg == 21 && value == 1) {
        s.seen21 = true;
    }
    if (s.Started()) cam.WakeWaitingReadsLocked();
}

// The second FPGA revision: the full frame as whole-line fields, the reduced one in order.
void TwoResolutionFrame(const FpgaCcdSimModel& m, const FpgaCcdSimState& s, SimFrameGeometry& g)
{
    if (s.control[4] == m.reducedControl4) {
        g.width = m.reducedWidth;
        g.height = m.reducedHeight;
        return;
    }
    g.sentFields = m.fields;
    g.firstSentField = m.firstField;
}

} // namespace

double ShutterLevel(const FpgaCcdSimState& s, const ShutterLaw& law)
{
    const PeriodExposure x = PeriodRegisters(s);
    const std::uint32_t lines = x.shutter <= law.base ? law.base - x.shutter : 0;
    const double clock = PixelClock(s);
    double us = lines * (law.lineClocks / clock);
    if (law.periodLines) us += x.whole * (static_cast<double>(law.periodLines) * law.periodClocks / clock);
    const std::uint32_t code = s.Timing(s.fiveByteForm ? 5 : 1);
    const double gain = std::pow(10.0, (code * 0.0351 + 6.0) / 20.0) / law.unity;
    return SimLevelOf(us, gain);
}

bool IsFpgaCcdSim(std::uint16_t pid) { return FindFpgaCcdSim(pid) != nullptr; }

FpgaCcdSimState* FpgaCcdSim(SimCamera& camera)
{
    if (!FindFpgaCcdSim(camera.productId())) return nullptr;
    return static_cast<FpgaCcdSimState*>(camera.profile().layer.get());
}

void RegisterFpgaCcdSimProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& m : kFpgaCcdSimModels) {
            const std::uint16_t pid = m.pid;
            RegisterSimProfile(pid, [pid] { return FpgaCcdSimProfile(pid); });
        }
    });
}

SimProfile FpgaCcdSimProfile(std::uint16_t pid)
{
    SimProfile p;
    const FpgaCcdSimModel* found = FindFpgaCcdSim(pid);
    if (!found) return p;
    const FpgaCcdSimModel m = *found;
    p.name = m.name;
    p.productId = pid;
    p.bcdDevice = 0x0200;
    p.bulkEndpoint = 2;
    p.request13Masked = false;
    auto state = std::make_shared<FpgaCcdSimState>();
    state->controlRegisters = m.controlRegisters && m.periodLines == 0;
    state->sensor2448 = m.sensor2448;
    p.layer = state;
    p.firstRequest = [state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::uint8_t* data, std::uint16_t length,
                             std::uint32_t* n) -> std::optional<std::uint32_t> {
        FpgaCcdSimState& s = *state;
        switch (request) {
        case 1:
            // System init: noted, and answered by the simulator's own decoder.
            if (!in && index == 15 && s.failSystemInit && *s.failSystemInit == value) return kErrIoDevice;
            if (!in && index == 15 && value == 3) {
                s.systemInit3 = true;
                if (s.Started()) cam.WakeWaitingReadsLocked();
            }
            return std::nullopt;
        case 8: {
            if (in) return kErrIoDevice;
            if (s.failTimingWrite && *s.failTimingWrite == s.timingWrites) {
                s.failTimingWrite.reset();
                return kErrIoDevice;
            }
            if (length == 5 && data) {
                // The bytes arrive masked with the session word's low byte.
                std::uint8_t b[5];
                const auto mask = static_cast<std::uint8_t>(CommandMask(cam.SessionWordLocked()) & 0xFF);
                for (int i = 0; i < 5; ++i) b[i] = data[i] ^ mask;
                const std::uint32_t reg = b[0] | ((b[1] & 0x0F) << 8);
                const std::uint32_t v =
                    (b[1] >> 4) | (b[2] << 4) | (b[3] << 12) | (static_cast<std::uint32_t>(b[4]) << 20);
                s.fiveByteForm = true;
                TakeTiming(cam, s, reg, v);
            } else {
                s.fiveByteForm = false;
                const std::uint32_t reg = index >> 8;
                const std::uint32_t v = (static_cast<std::uint32_t>(value) << 8) | (index & 0xFF);
                if (reg == 127) {
                    s.page = v & 1;
                    ++s.timingWrites;
                    cam.LogWriteLocked(SimSpace::CcdRegister, 127, v);
                } else {
                    TakeTiming(cam, s, (s.page << 8) | reg, v);
                }
            }
            return kOk;
        }
        case 13: {
            if (!in || !data || length < 1) return kErrIoDevice;
            const bool bad = index >= 16 || (s.badStatusControl && *s.badStatusControl == index);
            if (!bad) {
                s.control[index] = value;
                cam.LogWriteLocked(SimSpace::CcdControl, index, value);
                if (index == 8 && value == 0) s.seen17 = s.seen21 = false;
                if (s.sensor2448) Note2448Control(s, index, value);
                if (s.Started()) cam.WakeWaitingReadsLocked();
            }
            data[0] = bad ? 0 : 8;
            *n = 1;
            return kOk;
        }
        case 16:
            if (!in || !data || length < 1) return kErrIoDevice;
            if (!s.revision) return kErrIoDevice;
            data[0] = *s.revision;
            *n = 1;
            return kOk;
        default:
            return std::nullopt;
        }
    };
    p.running = [state, m](const SimCamera&) {
        const FpgaCcdSimState& s = *state;
        return s.Started() && (m.triggerReg == 0 || s.control[m.triggerReg] != 0);
    };
    p.frameStarted = [state, m](SimCamera&) {
        if (m.triggerReg == 0) return;
        std::uint16_t& left = state->control[m.triggerReg];
        if (left != 0xFFFF && left > 0) --left;
    };
    p.frame = [state, m](const SimCamera&) {
        const FpgaCcdSimState& s = *state;
        if (m.periodLines) return PeriodFrame(s, m);
        SimFrameGeometry g;
        g.width = m.width;
        g.height = m.height;
        g.bytesPerSample = s.control[12] == 1 ? 2 : 1;
        g.bayer = m.bayer;
        g.rowNumbers = true;
        if (m.palFields) {
            g.sentFields = 2;
            g.firstSentField = 1;
        }
        if (m.fields) TwoResolutionFrame(m, s, g);
        const double us = static_cast<double>(std::max<std::uint32_t>(FrameLines(s), 1)) *
                          std::max<std::uint32_t>(s.control[3], 1) / PixelClock(s);
        g.frameTimeUs = static_cast<std::uint32_t>(std::min(us, 4.0e9));
        if (s.sensor2448) return Frame2448(s, g);
        return g;
    };
    p.level = [state, m](const SimCamera&) {
        const FpgaCcdSimState& s = *state;
        if (m.periodLines) return ShutterLevel(s, PeriodLaw(m));
        if (s.sensor2448 == 1) return ShutterLevel(s, Law2448(s));
        const std::uint32_t frame = FrameLines(s), shutter = s.Timing(100) >> 12;
        if (frame <= shutter || s.control[3] == 0) return 0.5;
        const double us = static_cast<double>(frame - shutter) * s.control[3] / PixelClock(s);
        // Register 5 is 0.0351 dB a step above 6 dB; code 224 (100 percent) is unity.
        const double gain = std::pow(10.0, (s.Timing(5) * 0.0351 + 6.0) / 20.0) / 4.95;
        return SimLevelOf(us, gain);
    };
    AddFirstRevisionFrames(pid, p, state);
    return p;
}

} // namespace usbdev
