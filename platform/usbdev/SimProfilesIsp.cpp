#include "usbdev/SimProfilesIsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "usbdev/SimExposure.h"
#include "usbdev/SimFrames.h"
#include "win/Clock.h"

namespace usbdev {

namespace {

struct IspSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    std::uint16_t identity; // FPGA 0xFFFF
    int bayer;
    std::uint16_t unit;       // pixels of a 0xA200 unit
    std::uint16_t fullHeight; // mode 0 counts the crop's first row from the bottom of this
    std::uint16_t x1, y1;     // mode 1: the FPGA cut's first column (units) and row
    double lineClock;         // line-length periods a microsecond
    bool firmwareWindow;      // the trailer grows by 8 inside the firmware window
    std::uint16_t fwLow, fwHigh;
    double divisor;            // MHz of the tick counter
    std::uint32_t baseTrailer; // 52 (68)
    std::uint32_t ticksFromEnd, sequenceFromEnd;
    enum Crop {
        Page5,     // mode 0 while 5:0x00 = 3: the sensor crops at page 5 (0x10-0x13)
        Page2Rows, // one mode: the sensor crops at page 2, 0x38/0x39 = y + 8, 0x3C/0x3D = x
        I2cRows,   // mode 0 while FPGA 0x2000 = 0: I2C 0x303C = x, 0x3038 = y counted bottom-up
        I2cStart,  // mode 0 while FPGA 0x2000 = 0: I2C 0x319C = x, 0x31A0 = the start row
        I2cDown,   // I2C 0x319C = x, 0x31A0 = 4096 - y, both in full-resolution pixels (halved
                   // while 0xAA00 = 1); frames from the sensor's standby-off until 0x0A00 = 0
        Page0Rows, // while FPGA 0x2000 = 0: 0xA200 in 6-pixel units, the sensor crops at page 0
                   // (0x38/0x39 = x, 0xE0/0xE1 = y / 2 counted bottom-up); else 4-pixel units
        I2cLines,  // while I2C 0x3018 != 1: 0x302C = x + 48, 0x3074 = 2y + 176; frames while
                   // I2C 0x3002 = 0 and 0x3000 = 0
        I2cTables, // by FPGA 0x2000: modes 0-2 crop on the sensor (0x3036 = x + 48, 0x30E0 =
                   // y / 4; mode 2 a centre at (480, 352)); frames while I2C 0x3033 = 0x20
        Fixed,     // no sensor window: each readout's fixed FPGA words, the frame whole
        PanasRows, // Panasonic SPI sensor: while FPGA 0x2000 = 0 the sensor's rows from 0x2DC less
                   // 34 and the columns from 0xA600 less 8 in 8s; else 0xA200 and 0xA600 (less 11)
                   // in 6s, 0xA800 less 9
    } crop = Page5;
    // Fixed readouts: the pixels of a 0xA200 unit by FPGA 0x2000 (0: `unit`).
    std::uint16_t modeUnits[3] = {};
    // The sensor is programmed in its SPI address space (its port words logged as such).
    bool sonySpi = false;
    // The sensor is on the Panasonic SPI link (request 11 halves at 0x10xx and 0x11xx).
    bool panasSpi = false;
};

constexpr IspSimModel kIspSimModels[] = {
    {0x11D0, 0x11D1, "isp-11D0", 10042, 1, 8, 1080, 1, 12, 49.5, true, 514, 4095, 96.002, 52, 12, 4},
    {0x11C0, 0x11C1, "isp-11C0", 9482, 0, 8, 1080, 0, 0, 37.092, true, 514, 4095, 90.668, 52, 12, 4,
     IspSimModel::Page2Rows},
    {0x113A, 0x113B, "isp-113A", 4666, 3, 8, 1536, 1, 19, 27.0, true, 512, 4095, 96.002, 52, 12, 4,
     IspSimModel::I2cRows},
    {0x111A, 0x111B, "isp-111A", 8971, 3, 8, 2048, 1, 20, 30.857, true, 512, 4095, 91.638, 52, 12, 4,
     IspSimModel::I2cStart},
    {0x1217, 0x1218, "isp-1217", 8971, 1, 4, 2048, 0, 0, 43.2, false, 0, 0, 100.0, 68, 12, 20, IspSimModel::I2cDown},
    {0x1138, 0x1139, "isp-1138", 9802, 1, 4, 1536, 1, 12, 49.078, true, 512, 4095, 91.201, 52, 12, 4},
    {0x111C, 0x111D, "isp-111C", 9482, 1, 8, 2048, 2, 14, 24.539, false, 0, 0, 0.0, 52, 12, 4},
    {0x114C, 0x114D, "isp-114C", 9802, 1, 4, 2048, 1, 12, 49.078, true, 512, 4095, 91.201, 52, 12, 4},
    // IspCam09 to IspCam12
    {0x116C, 0x116D, "isp-116C", 10058, 1, 4, 2160, 1, 17, 48.0, true, 512, 4095, 87.274, 52, 12, 4,
     IspSimModel::Page0Rows},
    {0x11FA, 0x11FB, "isp-11FA", 13131, 1, 4, 2160, 1, 4, 60.0, true, 513, 4095, 87.274, 52, 12, 4,
     IspSimModel::I2cLines},
    {0x116A, 0x116B, "isp-116A", 9482, 1, 8, 2160, 1, 16, 49.4, true, 514, 4095, 86.401, 52, 12, 4},
    {0x11E4, 0x11E5, "isp-11E4", 10570, 1, 4, 2778, 6, 9, 54.0, false, 0, 0, 0.0, 52, 12, 4, IspSimModel::I2cTables},
    // The cameras on the Sony-CMOS models' sensors.
    // clang-format off
    {0x1134, 0x1135, "isp-1134", 8810, 3, 10, 3000, 0, 0, 42.0, true, 512, 4095, 84.001, 52, 12, 4,
     IspSimModel::Fixed, {10, 4, 0}, true},
    {0x118A, 0x118B, "isp-118A", 9482, 0, 8, 3000, 1, 12, 49.4, true, 514, 4095, 86.401, 52, 12, 4},
    {0x1122, 0x1123, "isp-1122", 6202, 0, 10, 3648, 0, 0, 48.0, true, 513, 4095, 98.183, 52, 12, 4,
     IspSimModel::Fixed, {10, 6, 4}},
    // Firmware without the firmware word: the short trailer only.
    {0x1209, 0x120A, "isp-1209", 10042, 1, 8, 1080, 1, 12, 49.5, false, 0, 0, 96.002, 52, 12, 4},
    {0x120D, 0x120E, "isp-120D", 9482, 0, 8, 1080, 0, 0, 37.092, false, 0, 0, 90.668, 52, 12, 4,
     IspSimModel::Page2Rows},
    {0x11C4, 0x11C5, "isp-11C4", 8810, 3, 10, 3000, 0, 0, 42.0, false, 0, 0, 84.001, 52, 12, 4,
     IspSimModel::Fixed, {10, 4, 0}, true},
    // The Panasonic SPI sensors.
    {0x113C, 0x113D, "isp-113C", 4608, 2, 8, 3488, 0, 0, 54.0, false, 0, 0, 96.0, 52, 12, 4,
     IspSimModel::Fixed, {8, 4, 4}, false, true},
    {0x113E, 0x113F, "isp-113E", 4608, 2, 8, 3506, 0, 0, 59.5, false, 0, 0, 96.0, 52, 12, 4,
     IspSimModel::PanasRows, {}, false, true},
    // clang-format on
};

const IspSimModel* FindIspSim(std::uint16_t pid)
{
    for (const auto& m : kIspSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

std::uint16_t SensorAt(const SimCamera& cam, std::uint8_t page, std::uint8_t reg)
{
    return cam.SensorLocked(static_cast<std::uint16_t>((page << 8) | reg));
}

bool InWindow(const SimCamera& cam, const IspSimModel& m)
{
    const std::uint16_t fw = cam.FpgaLocked(0xFEFF);
    return m.firmwareWindow && fw >= m.fwLow && fw <= m.fwHigh;
}

// The sums of one measurement window (FPGA words in 4-pixel columns and rows), the whole
// frame when the words hold no window inside it.
void WindowSums(const SimCamera& cam, const SimFrameGeometry& g, const SimFrameRows& rows, std::uint16_t first,
                std::uint64_t out[3])
{
    std::uint32_t w[4] = {cam.FpgaLocked(first) * 4u, cam.FpgaLocked(static_cast<std::uint16_t>(first + 0x200)),
                          cam.FpgaLocked(static_cast<std::uint16_t>(first + 0x400)) * 4u,
                          cam.FpgaLocked(static_cast<std::uint16_t>(first + 0x600))};
    if (w[2] <= w[0] || w[3] <= w[1] || w[2] > g.width || w[3] > g.height) {
        w[0] = w[1] = 0;
        w[2] = g.width;
        w[3] = g.height;
    }
    SumBayerWindow(rows, g.bytesPerSample, w[0], w[1], w[2], w[3], out);
}

} // namespace

void WriteIspTrailerSums(const SimCamera& cam, const SimFrameGeometry& g, const SimFrameRows& rows, std::uint8_t* tail)
{
    std::memset(tail, 0, g.trailerBytes);
    std::uint64_t sums[6] = {};
    WindowSums(cam, g, rows, 0x7200, sums);
    WindowSums(cam, g, rows, 0x3200, sums + 3);
    std::memcpy(tail, sums, std::min<std::size_t>(sizeof sums, g.trailerBytes));
}

std::uint64_t IspSimTicks(std::uint64_t us, double divisor)
{
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(us) * divisor));
}

bool IsIspSim(std::uint16_t pid) { return FindIspSim(pid) != nullptr; }

IspSimState* IspSim(SimCamera& camera)
{
    if (!FindIspSim(camera.productId())) return nullptr;
    return static_cast<IspSimState*>(camera.profile().layer.get());
}

void RegisterIspSimProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& m : kIspSimModels)
            for (std::uint16_t pid : {m.first, m.second}) RegisterSimProfile(pid, [pid] { return IspSimProfile(pid); });
    });
}

SimProfile IspSimProfile(std::uint16_t pid)
{
    SimProfile p;
    const IspSimModel* found = FindIspSim(pid);
    if (!found) return p;
    const IspSimModel m = *found;
    p.name = m.name;
    p.productId = pid;
    p.bcdDevice = 0x0300;
    p.revisionByte = 60;
    p.sonySpiPort = m.sonySpi;
    p.fpga = {{0xFFFF, m.identity}, {0xFEFF, m.fwLow}, {0x7200, 0x0011}};
    auto state = std::make_shared<IspSimState>();
    p.layer = state;
    p.firstRequest = [m, state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::uint8_t* data, std::uint16_t length,
                                std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (m.panasSpi && request == 11 && in && PanasSpiHalf(cam, state->panas, index, value, data, length, n))
            return kOk;
        if (request == 11 && in && index == 0x1002 && value == 0x1D01) {
            state->latchedTemperature = state->rawTemperature;
            return std::nullopt;
        }
        if (request == 10 && in && (index == 0x121E || index == 0x121F)) {
            const bool high = index == 0x121F;
            if (high ? state->failHighByte : state->failLowByte) return kErrIoDevice;
            if (!data || length < 2) return kErrIoDevice;
            data[0] = 0;
            data[1] = static_cast<std::uint8_t>(high ? state->latchedTemperature >> 8 : state->latchedTemperature);
            *n = 2;
            return kOk;
        }
        // The FPGA reset drops the frame it was sending.
        if (request == 11 && in && index == 0x0A00 && value == 0) {
            cam.AbortFrameLocked();
            return std::nullopt;
        }
        if (request == 10 && in && index == 0xFFFF && win::CurrentClock().NowMs() < state->identityFromMs) {
            if (!data || length < 2) return kErrIoDevice;
            data[0] = data[1] = 0;
            *n = 2;
            return kOk;
        }
        if (request == 40 && in) {
            if (!state->sensorDegrees || !data || length < 2) return kErrIoDevice;
            // The sensor's word: eighths of a degree in the top eleven bits.
            const auto raw = static_cast<std::int32_t>(std::lround(*state->sensorDegrees * 8.0f));
            const auto word = static_cast<std::uint16_t>((raw & 0x7FF) << 5);
            data[0] = static_cast<std::uint8_t>(word >> 8);
            data[1] = static_cast<std::uint8_t>(word);
            *n = 2;
            return kOk;
        }
        return std::nullopt;
    };
    if (m.crop == IspSimModel::I2cDown) {
        // This camera's bring-up never writes the run word: its frames flow from the sensor's
        // standby-off (I2C 0x3000 = 0) until the run is held (0x0A00 = 0).
        p.running = [state](const SimCamera&) { return !state->halted; };
        auto earlier = p.firstRequest;
        p.firstRequest = [state, earlier](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                          std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                          std::uint32_t* n) -> std::optional<std::uint32_t> {
            if (request == 11 && in && index == 0x0A00) state->halted = value == 0;
            if (request == 38 && in && index == 0x3000 && value == 0) {
                state->halted = false;
                cam.WakeWaitingReadsLocked();
            }
            return earlier(cam, in, request, value, index, data, length, n);
        };
    }
    if (m.crop == IspSimModel::I2cLines)
        p.running = [](const SimCamera& cam) {
            return cam.FpgaLocked(0xA200) != 0 && cam.SensorLocked(0x3002) == 0 && cam.SensorLocked(0x3000) == 0;
        };
    if (m.crop == IspSimModel::I2cTables)
        p.running = [](const SimCamera& cam) { return cam.SensorLocked(0x3033) == 0x20; };
    // Request 219: whole sensor tables of 4-byte entries (register, value), each applied
    // to the sensor register file and logged.
    p.extraRequest = [](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t, std::uint16_t, std::uint8_t* data,
                        std::uint16_t length, std::uint32_t* n) {
        if (request != 219 || in) return false;
        for (std::uint16_t i = 0; data && i + 3 < length; i += 4)
            cam.WriteSensorLocked(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)),
                                  static_cast<std::uint8_t>(data[i + 2]));
        *n = length;
        return true;
    };
    p.frameStarted = [state](SimCamera&) { state->frames += 1 + state->skipEvery; };
    p.frame = [m, state](const SimCamera& cam) {
        SimFrameGeometry g;
        const std::uint16_t mode = cam.FpgaLocked(0x2000);
        const std::uint16_t unit = m.modeUnits[0] && mode < 3 && m.modeUnits[mode] ? m.modeUnits[mode] : m.unit;
        g.width = cam.FpgaLocked(0xA200) * unit;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = m.baseTrailer + (InWindow(cam, m) ? 8 : 0);
        g.bayer = m.bayer;
        const std::uint64_t lines = (static_cast<std::uint64_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000);
        const double us = lines ? static_cast<double>(lines) * cam.FpgaLocked(0x8000) / m.lineClock : 10000.0;
        g.frameTimeUs = static_cast<std::uint32_t>(std::min(us, 4.0e9));
        auto word = [&](std::uint16_t reg) {
            return static_cast<std::uint32_t>(cam.SensorLocked(reg) | (cam.SensorLocked(reg + 1) << 8));
        };
        const bool i2c =
            m.crop == IspSimModel::I2cRows || m.crop == IspSimModel::I2cStart || m.crop == IspSimModel::I2cDown;
        if (m.crop == IspSimModel::Fixed) {
            // The fixed windows start where the readout starts.
        } else if (m.crop == IspSimModel::PanasRows) {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600);
            if (mode == 0) {
                const std::uint16_t row = state->panas.Sensor(0x2DC);
                g.originX = a600 >= 8 ? (a600 - 8) * 8u : 0u;
                g.originY = row >= 34 ? row - 34u : 0u;
            } else {
                g.width = cam.FpgaLocked(0xA200) * 6u;
                g.originX = a600 >= 11 ? (a600 - 11) * 6u : 0u;
                const std::uint16_t a800 = cam.FpgaLocked(0xA800);
                g.originY = a800 >= 9 ? a800 - 9u : 0u;
            }
        } else if (m.crop == IspSimModel::Page0Rows && cam.FpgaLocked(0x2000) == 0) {
            g.width = cam.FpgaLocked(0xA200) * 6u;
            g.originX = SensorAt(cam, 0, 0x38) | ((SensorAt(cam, 0, 0x39) & 0x1F) << 8);
            const std::uint32_t y = 2u * (SensorAt(cam, 0, 0xE0) | ((SensorAt(cam, 0, 0xE1) & 0x0F) << 8));
            g.originY = y + g.height <= m.fullHeight ? m.fullHeight - y - g.height : 0;
        } else if (m.crop == IspSimModel::I2cLines && cam.SensorLocked(0x3018) != 1) {
            const std::uint32_t x = word(0x302C), v = word(0x3074);
            g.originX = x >= 48 ? x - 48 : 0;
            g.originY = v >= 176 ? (v - 176) / 2 : 0;
        } else if (m.crop == IspSimModel::I2cTables && cam.FpgaLocked(0x2000) <= 2) {
            const bool centre = cam.FpgaLocked(0x2000) == 2;
            const std::uint32_t x = word(0x3036) & 0x3FFF, y = 4 * word(0x30E0);
            const std::uint32_t x0 = 48 + (centre ? 480 : 0), y0 = centre ? 352 : 0;
            g.originX = x >= x0 ? x - x0 : 0;
            g.originY = y >= y0 ? y - y0 : 0;
        } else if (m.crop == IspSimModel::I2cTables) {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= m.x1 ? (a600 - m.x1) * 4u : 0u;
            g.originY = a800 >= m.y1 ? a800 - m.y1 : 0u;
        } else if (m.crop == IspSimModel::I2cDown) {
            const std::uint32_t k = cam.FpgaLocked(0xAA00) == 1 ? 2 : 1;
            g.originX = word(0x319C) / k;
            const std::uint32_t r = word(0x31A0);
            g.originY = r <= 4096 ? (4096 - r) / k : 0;
        } else if (i2c && cam.FpgaLocked(0x2000) == 0) {
            g.originX = word(m.crop == IspSimModel::I2cRows ? 0x303C : 0x319C);
            if (m.crop == IspSimModel::I2cRows) {
                const std::uint32_t y = word(0x3038);
                g.originY = y + g.height <= m.fullHeight ? m.fullHeight - y - g.height : 0;
            } else {
                // Early firmware counts the full height's rows from 8, later ones down from 4088.
                const std::uint32_t r = word(0x31A0);
                const bool early = g.height == 2048 && cam.profile().revisionByte <= 49;
                g.originY = early ? (r >= 8 ? r - 8 : 0) : (r <= 4088 ? 4088 - r : 0);
            }
        } else if (m.crop == IspSimModel::Page2Rows) {
            g.originX = SensorAt(cam, 2, 0x3C) | ((SensorAt(cam, 2, 0x3D) & 0x07) << 8);
            const std::uint32_t y8 = SensorAt(cam, 2, 0x38) | ((SensorAt(cam, 2, 0x39) & 0x07) << 8);
            const std::uint32_t y = y8 >= 8 ? y8 - 8 : 0;
            g.originY = y + g.height <= m.fullHeight ? m.fullHeight - y - g.height : 0;
        } else if (!i2c && SensorAt(cam, 5, 0x00) == 0x03) {
            // Mode 0: the sensor crops at page 5, its first row counted from the bottom.
            g.originX = SensorAt(cam, 5, 0x10) | ((SensorAt(cam, 5, 0x11) & 0x1F) << 8);
            const std::uint32_t y = SensorAt(cam, 5, 0x12) | ((SensorAt(cam, 5, 0x13) & 0x0F) << 8);
            g.originY = y + g.height <= m.fullHeight ? m.fullHeight - y - g.height : 0;
        } else {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= m.x1 ? (a600 - m.x1) * m.unit : 0u;
            g.originY = a800 >= m.y1 ? a800 - m.y1 : 0u;
        }
        return g;
    };
    p.writeTrailer = [m, state](const SimCamera& cam, const SimFrameGeometry& g, const SimFrameRows& rows,
                                std::uint8_t* tail) {
        WriteIspTrailerSums(cam, g, rows, tail);
        // Without a firmware window the trailer always carries the time and the counter.
        if (g.trailerBytes == m.baseTrailer && m.firmwareWindow) return;
        std::uint8_t* end = tail + g.trailerBytes;
        const std::uint64_t ticks = IspSimTicks(win::CurrentClock().NowMs() * 1000ull, m.divisor);
        const auto sequence = static_cast<std::uint32_t>(state->frames);
        std::memcpy(end - m.ticksFromEnd, &ticks, sizeof ticks);
        std::memcpy(end - m.sequenceFromEnd, &sequence, sizeof sequence);
    };
    // A Panasonic sensor's exposure and gain sit in the words its SPI link wrote.
    if (const SimShutterRegisters* registers = SimShutterRegistersOf(pid); registers && m.panasSpi)
        p.level = SimShutterLevel(*registers, p.frame,
                                  [state](const SimCamera&, std::uint16_t reg) { return state->panas.Sensor(reg); });
    return p;
}

} // namespace usbdev
