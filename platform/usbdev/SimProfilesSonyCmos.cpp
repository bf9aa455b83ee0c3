#include "usbdev/SimProfilesSonyCmos.h"

#include "usbdev/SimExposure.h"
#include "usbdev/SimProfilesFpgaPort.h"
#include "usbdev/SimProfilesFpgaPortB.h"
#include "usbdev/SimProfilesFx2Sony.h"
#include "usbdev/SimProfilesSerialBus.h"
#include "usbdev/SimProfilesSonyI2c.h"
#include "usbdev/SimProfilesSonySpi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace usbdev {

namespace {

struct SonyCmosSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    std::uint16_t identity;  // FPGA 0xFFFF
    std::uint32_t widthUnit; // pixels per unit of FPGA 0xA200
    std::uint32_t trailer;   // bytes behind the pixels
    int bayer;               // -1 mono
    std::uint32_t clockMHz;  // line-length clock
    bool footer;             // long-exposure frames start late by the footer rule
    enum Origin {
        Fixed,         // origin 0
        Page3Crop,     // the sensor crops (page 3 registers 0x20-0x23 give the origin)
        RowCropFpgaX8, // sensor 3:03/3:04 give the first row, FPGA 0xA600 the column in 8s
        FpgaX4,        // FPGA 0xA600 gives the column in 4s; rows from the sensor's first
        I2cCrop,       // I2C 0x319C/0x31A0 crop the full readout (0x31A5 = 1); the binned
                       // readout (0x300D = 5) is cut by the FPGA at 0xA600 in 8s, 0xA800 - 16
        FpgaCutByMode, // the FPGA cuts each readout (0x2000) at 0xA600 in 4s and 0xA800, less
                       // the readout's offsets; the full 8-bit readout's rows at sensor 0:6F/0:70
    } origin;
    bool framingWord; // the same 32-bit word before and after the pixels
};

constexpr SonyCmosSimModel kSonyCmosSimModels[] = {
    {0x11E0, 0x11E1, "sonycmos-11E0", 0x071A, 8, 12, 1, 54, true, SonyCmosSimModel::Fixed, false},
    {0x11D2, 0x11D3, "sonycmos-11D2", 0x230B, 4, 20, -1, 48, false, SonyCmosSimModel::FpgaCutByMode, false},
    {0x1114, 0x1115, "sonycmos-1114", 0x230B, 4, 20, 1, 48, false, SonyCmosSimModel::FpgaCutByMode, false},
    {0x124D, 0x124E, "sonycmos-124D", 0x432A, 4, 68, -1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x1249, 0x124A, "sonycmos-1249", 0x432A, 4, 68, 1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x1245, 0x1246, "sonycmos-1245", 0x428A, 4, 68, -1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x1241, 0x1242, "sonycmos-1241", 0x428A, 4, 68, 1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x1071, 0x107A, "sonycmos-1071", 0x230B, 8, 4, -1, 50, false, SonyCmosSimModel::RowCropFpgaX8, true},
    {0x1070, 0x1079, "sonycmos-1070", 0x230B, 4, 4, 1, 50, false, SonyCmosSimModel::FpgaX4, true},
    {0x1072, 0x107B, "sonycmos-1072", 0x230B, 8, 4, 1, 31, false, SonyCmosSimModel::I2cCrop, true},
    // the cooled FPGA-port models of the second group
    {0x124F, 0x1250, "sonycmos-124F", 0x432A, 4, 68, -1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x124B, 0x124C, "sonycmos-124B", 0x432A, 4, 68, 1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x1247, 0x1248, "sonycmos-1247", 0x428A, 4, 68, -1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x1243, 0x1244, "sonycmos-1243", 0x428A, 4, 68, 1, 20, false, SonyCmosSimModel::Page3Crop, false},
    {0x11EE, 0x11EF, "sonycmos-11EE", 0x230B, 4, 20, -1, 48, false, SonyCmosSimModel::FpgaCutByMode, false},
    {0x1116, 0x1117, "sonycmos-1116", 0x230B, 4, 20, 1, 48, false, SonyCmosSimModel::FpgaCutByMode, false},
    // the 5440 x 3648 models of the second group on 0x11D2's bodies (identity 6204)
    {0x11EC, 0x11ED, "sonycmos-11EC", 0x183C, 4, 20, -1, 48, false, SonyCmosSimModel::FpgaCutByMode, false},
    {0x11E6, 0x11E7, "sonycmos-11E6", 0x183C, 4, 20, 1, 48, false, SonyCmosSimModel::FpgaCutByMode, false},
};

// Models whose temperature word FPGA 0x6000 only the camera writes (the cooler's priming
// writes of 0 leave it as it is; a test sets it with SetReadOnlyFpga).
constexpr std::uint16_t kReadOnlyTemperatureSims[] = {
    0x124F, 0x1250, 0x124B, 0x124C, 0x1247, 0x1248, 0x1243, 0x1244, 0x11EE, 0x11EF, 0x1116, 0x1117,
};

// Models with a switchable cooler whose temperature word the host primes and reads (0x6000),
// its drive in the revision word (0x7200).
constexpr std::uint16_t kCooledSims[] = {0x1071, 0x107A, 0x1070, 0x1079, 0x1072, 0x107B};

// The word that frames each frame of the framing-word models.
constexpr std::uint32_t kFramingWord = 0x5AA5C33Cu;

// The frame time of `lines` lines of the Panasonic-SPI cameras' line length (FPGA 0x8000 in
// 54 MHz clocks).
std::uint32_t PanasFrameUs(const SimCamera& cam, std::uint32_t lines)
{
    const std::uint64_t L = cam.FpgaLocked(0x8000);
    const std::uint64_t us = lines && L ? lines * L / 54 : 10000;
    return static_cast<std::uint32_t>(us > 0xFFFFFFFFull ? 0xFFFFFFFFull : us);
}

const SonyCmosSimModel* FindSonyCmosSim(std::uint16_t pid)
{
    for (const auto& m : kSonyCmosSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

// The footer rule of the long-exposure readout: f from the footer word W the test set at
// FPGA 0xE400 and the programmed window; the image starts 12 - f lines into the frame.
int SonyCmosLateLines(const SimCamera& cam, std::uint32_t imageLines)
{
    if (cam.FpgaLocked(0xE600) != 1) return 0;
    const std::uint16_t W = cam.FpgaLocked(0xE400);
    const std::uint16_t h = static_cast<std::uint16_t>(imageLines);
    const std::uint16_t a800 = cam.FpgaLocked(0xA800);
    std::uint16_t f;
    if (a800 == 0x4F || a800 == 0x43) {
        const std::uint16_t y =
            static_cast<std::uint16_t>((cam.SensorLocked(0x0208) | ((cam.SensorLocked(0x0209) & 0x0F) << 8)) - 60);
        f = static_cast<std::uint16_t>(y + h >= 3250 ? 3355 - y - W : h - W + 106);
    } else {
        f = static_cast<std::uint16_t>(h - W + 57);
    }
    return f <= 12 ? 12 - f : 0;
}

// Where a Panasonic-SPI camera keeps its exposure: the shutter's sensor words (high, low;
// counted back from the frame's end), the gain code's sensor word (its low ten bits), and the
// FPGA words of the frame's low lines and of the line length (54 MHz clocks).
struct PanasExposureRegisters {
    std::uint16_t shutterHigh = 0x56, shutterLow = 0x57, gain = 0x52;
    std::uint16_t frameLow = 0x5000, lineLength = 0x8000;
};
constexpr PanasExposureRegisters kPanasExposure{};
constexpr PanasExposureRegisters kPanasExposureLater{.frameLow = 0x4100, .lineLength = 0x4200};
// 0x1064/0x1063 keep the frame's low word and the line length at their own FPGA words.
constexpr PanasExposureRegisters kPanasExposure1064{.frameLow = 0x4100, .lineLength = 0x4A00};
// 0x3016's sensor takes its shutter at 0x63/0x64 and its gain at 97.
constexpr PanasExposureRegisters kPanasExposure3016{.shutterHigh = 0x63, .shutterLow = 0x64, .gain = 97};

// The Panasonic-SPI models: product ids of both rows, name, Bayer code (-1 mono), and the
// later FPGA revision (width in 4s, a 20-byte trailer, the run gate 0x5200, the footer word
// at 0xE400/0xE200 in place of the trailer byte).
struct PanasSimModel {
    std::uint16_t first, second;
    const char* name;
    int bayer;
    bool later;
    // Cameras without a window: the frame is the readout's whole size (by FPGA 0x2000).
    const std::uint32_t (*fixedSizes)[2] = nullptr;
    // The run word 1 starts the readout for good (no frame count).
    bool runWordStarts = false;
    // The window in every readout (0x1064/0x1063): the FPGA's start column from 10 (full, in
    // 8s) or 17 (binned, in 6s); the first line from the sensor's row window (full, 8-bit) or
    // 0xA800 less 20, 12 or 8 (full in HBD, 2 x 2, 3 x 3).
    bool windowEverywhere = false;
    // The five readouts of 0x1168/0x11C8 (sensor coordinates of each binning): the full
    // readouts' column from 10 in 8s, rows from the sensor's row window less 35 (8-bit) or
    // from 0xA800 less the first line (20 on the monochrome camera, 19 on the colour one);
    // the binned ones' column from 12 in 6s and rows from 0xA800 less 12 (2 x 2) or 8 (3 x 3).
    bool fiveReadouts = false;
    // Null: the first revision's words, or the later revision's.
    const PanasExposureRegisters* exposure = nullptr;
};
constexpr std::uint32_t kPanasWhole1104[3][2] = {{4640, 3506}, {2304, 1750}, {1536, 1168}};
constexpr std::uint32_t kPanasWhole107D[3][2] = {{4648, 3506}, {2304, 1750}, {1536, 1168}};
constexpr std::uint32_t kPanasWhole3016[3][2] = {{4632, 3488}, {2320, 1740}, {1536, 1160}};
constexpr PanasSimModel kPanasSimModels[] = {
    {0x106D, 0x1076, "sonycmos-106D", -1, false},
    {0x106B, 0x1075, "sonycmos-106B", 2, false},
    {0x11F6, 0x11F7, "sonycmos-11F6", -1, true},
    {0x11EA, 0x11EB, "sonycmos-11EA", 2, true},
    {0x1104, 0x1105, "sonycmos-1104", -1, false, kPanasWhole1104},
    {0x1102, 0x1103, "sonycmos-1102", 2, false, kPanasWhole1104},
    {0x1184, 0x1185, "sonycmos-1184", -1, false},
    {0x1182, 0x1183, "sonycmos-1182", 2, false},
    {0x11F0, 0x11F1, "sonycmos-11F0", 2, false},
    {0x1215, 0x1216, "sonycmos-1215", -1, true},
    {0x1213, 0x1214, "sonycmos-1213", 2, true},
    {0x11F4, 0x11F5, "sonycmos-11F4", -1, true},
    {0x11F2, 0x11F3, "sonycmos-11F2", 2, true},
    {0x1158, 0x1159, "sonycmos-1158", 2, false, kPanasWhole1104},
    {0x107D, 0x107F, "sonycmos-107D", -1, false, kPanasWhole107D},
    {0x107C, 0x107E, "sonycmos-107C", 2, false, kPanasWhole107D},
    {0x3016, 0x4016, "sonycmos-3016", 2, false, kPanasWhole3016, true, false, false, &kPanasExposure3016},
    {0x1064, 0x1068, "sonycmos-1064", -1, false, nullptr, false, true, false, &kPanasExposure1064},
    {0x1063, 0x1067, "sonycmos-1063", 2, false, nullptr, false, true, false, &kPanasExposure1064},
    {0x1168, 0x1169, "sonycmos-1168", -1, false, nullptr, false, false, true},
    {0x11C8, 0x11C9, "sonycmos-11C8", 2, false, nullptr, false, false, true},
};

const PanasSimModel* FindPanasSim(std::uint16_t pid)
{
    for (const auto& m : kPanasSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

SimProfile PanasSimProfile(const PanasSimModel& model, std::uint16_t pid)
{
    SimProfile p;
    p.name = model.name;
    p.productId = pid;
    p.bcdDevice = 0x0300;
    p.revisionByte = 60;
    p.fpga = {{0xFFFF, 0x1200}, {0xFEFF, 0x0105}, {0x7200, 0x0011}, {0x6000, 250}};
    // The plain FPGA write (request 13) travels unmasked.
    p.request13Masked = false;
    auto state = std::make_shared<PanasSimState>();
    p.layer = state;
    p.firstRequest = [model, state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                    std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                    std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request != 11 || !in) return std::nullopt;
        if (model.later && index == 0x5200) {
            // The run gate: frames waiting for it flow once it opens.
            cam.WriteFpgaLocked(index, value);
            if (value == 1 && cam.FpgaLocked(0x0A00) != 0) cam.WakeWaitingReadsLocked();
        } else {
            // The SPI port, or else an FPGA register.
            if (PanasSpiHalf(cam, *state, index, value, data, length, n)) return kOk;
            return std::nullopt;
        }
        if (data && length) {
            data[0] = 8;
            *n = 1;
        }
        return kOk;
    };
    p.frame = [model, state](const SimCamera& cam) {
        SimFrameGeometry g;
        // The binned readouts (FPGA 0x2000 = 1, 2) count the width in 6s, the full one in 8s.
        const std::uint16_t mode = cam.FpgaLocked(0x2000);
        const bool hbd = cam.FpgaLocked(0x0200) == 1;
        g.width = cam.FpgaLocked(0xA200) * (model.later ? 4u : (mode == 0 ? 8u : 6u));
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = hbd ? 2 : 1;
        g.trailerBytes = model.later ? 20 : 4;
        g.bayer = model.bayer;
        g.frameTimeUs =
            PanasFrameUs(cam, (static_cast<std::uint32_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000));
        if (model.fixedSizes) {
            g.width = model.fixedSizes[std::min<std::uint16_t>(mode, 2)][0];
            g.height = model.fixedSizes[std::min<std::uint16_t>(mode, 2)][1];
            return g;
        }
        if (model.fiveReadouts) {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            const std::uint16_t column = mode == 0 ? 10 : 12;
            g.originX = a600 >= column ? (a600 - column) * (mode == 0 ? 8u : 6u) : 0u;
            const std::uint16_t first = mode == 0 ? (model.bayer < 0 ? 20 : 19) : (mode == 1 ? 12 : 8);
            if (mode == 0 && !hbd) {
                const std::uint16_t row = state->Sensor(0x2DC);
                g.originY = row >= 35 ? row - 35u : 0u;
            } else {
                g.originY = a800 >= first ? a800 - first : 0u;
            }
            return g;
        }
        if (model.windowEverywhere) {
            static constexpr std::uint16_t kFirstLine[3] = {20, 12, 8};
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            const std::uint16_t m = std::min<std::uint16_t>(mode, 2), column = m == 0 ? 10 : 17;
            g.originX = a600 >= column ? (a600 - column) * (m == 0 ? 8u : 6u) : 0u;
            if (m == 0 && !hbd) {
                const std::uint16_t row = state->Sensor(0x2DC);
                g.originY = row >= 34 ? row - 34u : 0u;
            } else {
                g.originY = a800 >= kFirstLine[m] ? a800 - kFirstLine[m] : 0u;
            }
            return g;
        }
        if (mode == 0 && !hbd) {
            // The sensor's row window and the FPGA's first column (the later revision's
            // long-exposure window, first line 8, starts its sensor rows one earlier).
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), row = state->Sensor(0x2DC);
            const std::uint32_t firstColumn = model.later ? 13 : 10, unit = model.later ? 4 : 8;
            const std::uint32_t top = model.later && cam.FpgaLocked(0xA800) != 8 ? 35 : 34;
            g.originX = a600 >= firstColumn ? (a600 - firstColumn) * unit : 0u;
            g.originY = row >= top ? row - top : 0u;
        }
        // A long exposure's frame (0xB600 = 1) starts late by the mode's row count less
        // the footer (the trailer byte, or the later revision's footer word); a footer
        // above the accepted range leaves it in place.
        if (cam.FpgaLocked(0xB600) == 1) {
            std::uint32_t footer = state->footer, limit = 0, accepted = 0;
            if (model.later) {
                footer = cam.FpgaLocked(mode == 0 && hbd ? 0xE400 : 0xE200);
                limit = (mode == 0 && hbd) || mode == 1 ? 17 : 15;
                accepted = 12;
            } else {
                limit = mode == 2 ? 16 : (mode == 0 && hbd ? 20 : 18);
                accepted = limit;
            }
            if (footer <= accepted) g.lateLines = limit - footer;
        }
        return g;
    };
    p.writeTrailer = [state](const SimCamera&, const SimFrameGeometry&, const SimFrameRows&, std::uint8_t* out) {
        out[0] = state->footer;
    };
    // The shutter counts back from the frame's end; the gain code's steps are 0.09375 dB.
    const PanasExposureRegisters& x = model.exposure ? *model.exposure
                                      : model.later  ? kPanasExposureLater
                                                     : kPanasExposure;
    p.level = [&x, state](const SimCamera& cam) {
        const std::uint32_t lines =
            (static_cast<std::uint32_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(x.frameLow);
        const std::uint32_t shutter =
            (static_cast<std::uint32_t>(state->Sensor(x.shutterHigh)) << 16) | state->Sensor(x.shutterLow);
        const std::uint64_t L = cam.FpgaLocked(x.lineLength);
        if (!L) return 0.5;
        return SimShutterLevelOf(static_cast<double>(lines * L) / 54.0, lines, shutter,
                                 SimGainFactor(SimGainLaw::PanasSteps, state->Sensor(x.gain) & 0x3FF));
    };
    if (model.runWordStarts) p.running = [](const SimCamera& cam) { return cam.FpgaLocked(0x0A00) != 0; };
    // The later revision delivers only while its run gate is open.
    if (model.later) p.gate = [](const SimCamera& cam) { return cam.FpgaLocked(0x5200) == 1; };
    return p;
}

} // namespace

bool PanasSpiHalf(SimCamera& cam, PanasSimState& state, std::uint16_t index, std::uint16_t value, std::uint8_t* data,
                  std::uint16_t length, std::uint32_t* n)
{
    if ((index & 0xFF00) == 0x1000) {
        // The low address byte, then the high one with the same value.
        state.spiLow = static_cast<std::uint8_t>(index);
    } else if ((index & 0xFF00) == 0x1100) {
        const auto reg = static_cast<std::uint16_t>(((index & 0xFF) << 8) | state.spiLow);
        state.sensor[reg] = value;
        cam.LogWriteLocked(SimSpace::SensorWord, reg, value);
    } else {
        return false;
    }
    if (data && length) {
        data[0] = 8;
        *n = 1;
    }
    return true;
}

namespace {

// The I2C mode-table models 0x11FD and 0x121A: request 218 loads whole sensor tables, the
// stream runs after bSystemInit(3) and stops on bSystemInit(0), and every frame ends in 12
// bytes. The full readouts crop in the sensor (the first column at 0x3036 less 48, the first
// row at 0x30E0 in 4s); the binned ones are cut by the FPGA (0xA600 in 8s less 4, 0xA800
// less 10).
constexpr std::uint16_t kI2cTableSims[][2] = {{0x11FD, 0x11FE}, {0x121A, 0x121B}};

bool IsI2cTableSim(std::uint16_t pid)
{
    for (const auto& m : kI2cTableSims)
        if (m[0] == pid || m[1] == pid) return true;
    return false;
}

} // namespace

PanasSimState* SonyCmosPanasSim(SimCamera& camera)
{
    if (!FindPanasSim(camera.productId())) return nullptr;
    return static_cast<PanasSimState*>(camera.profile().layer.get());
}

SimProfile SonyCmosSimProfile(std::uint16_t pid)
{
    if (const PanasSimModel* panas = FindPanasSim(pid)) return PanasSimProfile(*panas, pid);
    if (IsI2cTableSim(pid))
        return FourModeTableSimProfile(pid, pid == 0x11FD || pid == 0x11FE ? "sonycmos-11FD" : "sonycmos-121A");
    if (IsFpgaPortGroupSim(pid)) return FpgaPortGroupSimProfile(pid);
    if (IsFpgaPortGroupSimB(pid)) return FpgaPortGroupSimProfileB(pid);
    if (IsSerialBusSim(pid)) return SerialBusSimProfile(pid);
    // the Sony-SPI models
    if (IsSonySpiSim(pid)) return SonySpiSimProfile(pid);
    // the Sony-I2C models of the second group
    if (IsSonyI2cSim(pid)) return SonyI2cSimProfile(pid);
    // the FX2 Sony-sensor models of the second group
    if (IsFx2SonySim(pid)) return Fx2SonySimProfile(pid);
    const SonyCmosSimModel* m = FindSonyCmosSim(pid);
    SimProfile p;
    if (!m) return p;
    const SonyCmosSimModel model = *m;
    p.name = model.name;
    p.productId = pid;
    p.bcdDevice = 0x0300;
    p.revisionByte = 60;
    p.fpga = {{0xFFFF, model.identity}, {0xFEFF, 0x0105}, {0x7200, 0x0011}, {0x6000, 250}};
    if (std::find(std::begin(kReadOnlyTemperatureSims), std::end(kReadOnlyTemperatureSims), pid) !=
        std::end(kReadOnlyTemperatureSims))
        p.readOnlyFpga.insert(0x6000);
    if (std::find(std::begin(kCooledSims), std::end(kCooledSims), pid) != std::end(kCooledSims)) p.cooler = SimCooler{};
    p.frame = [model](const SimCamera& cam) {
        SimFrameGeometry g;
        g.width = cam.FpgaLocked(0xA200) * model.widthUnit;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = model.trailer;
        g.bayer = model.bayer;
        const std::uint64_t lines = (static_cast<std::uint64_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000);
        const std::uint64_t L = cam.FpgaLocked(0x8000);
        const std::uint64_t us = lines && L ? lines * L / model.clockMHz : 10000;
        g.frameTimeUs = static_cast<std::uint32_t>(us > 0xFFFFFFFFull ? 0xFFFFFFFFull : us);
        const std::uint16_t a600 = cam.FpgaLocked(0xA600);
        switch (model.origin) {
        case SonyCmosSimModel::Fixed:
            break;
        case SonyCmosSimModel::Page3Crop:
            if (cam.SensorLocked(0x0304) == 3) {
                g.originX = cam.SensorLocked(0x0320) | ((cam.SensorLocked(0x0321) & 0x1F) << 8);
                g.originY = cam.SensorLocked(0x0322) | ((cam.SensorLocked(0x0323) & 0x0F) << 8);
            }
            break;
        case SonyCmosSimModel::RowCropFpgaX8:
            g.originX = a600 >= 1 ? (a600 - 1u) * 8u : 0u;
            g.originY = cam.SensorLocked(0x0303) | (cam.SensorLocked(0x0304) << 8);
            break;
        case SonyCmosSimModel::FpgaX4:
            g.originX = a600 >= 2 ? (a600 - 2u) * 4u : 0u;
            break;
        case SonyCmosSimModel::FpgaCutByMode: {
            static constexpr std::uint16_t kColumn[4] = {30, 20, 17, 11}, kRow[4] = {41, 17, 15, 15};
            const std::uint16_t mode = std::min<std::uint16_t>(cam.FpgaLocked(0x2000), 3);
            const std::uint16_t a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= kColumn[mode] ? (a600 - kColumn[mode]) * 4u : 0u;
            if (mode == 0 && g.bytesPerSample == 1)
                g.originY = cam.SensorLocked(0x006F) | ((cam.SensorLocked(0x0070) & 0x0F) << 8);
            else
                g.originY = a800 >= kRow[mode] ? a800 - kRow[mode] : 0u;
            break;
        }
        case SonyCmosSimModel::I2cCrop:
            if (cam.SensorLocked(0x300D) == 5) {
                const std::uint16_t a800 = cam.FpgaLocked(0xA800);
                g.originX = a600 >= 1 ? (a600 - 1u) * 8u : 0u;
                g.originY = a800 >= 16 ? a800 - 16u : 0u;
            } else if (cam.SensorLocked(0x31A5) == 1) {
                g.originX = cam.SensorLocked(0x319C) | (cam.SensorLocked(0x319D) << 8);
                g.originY = cam.SensorLocked(0x31A0) | (cam.SensorLocked(0x31A1) << 8);
            }
            break;
        }
        if (model.framingWord) g.headerBytes = 4;
        // Long-exposure frames start late: the image moves down and the trailer stays zero.
        if (model.footer && g.height >= 12) {
            const int late = SonyCmosLateLines(cam, g.height - 12);
            if (late > 0) g.lateLines = static_cast<std::uint32_t>(late);
        }
        return g;
    };
    if (model.framingWord) {
        auto word = [](const SimCamera&, const SimFrameGeometry&, std::uint8_t* out) {
            std::memcpy(out, &kFramingWord, 4);
        };
        p.writeHeader = word;
        p.writeTrailer = [word](const SimCamera& cam, const SimFrameGeometry& geo, const SimFrameRows&,
                                std::uint8_t* out) { word(cam, geo, out); };
    }
    return p;
}

void RegisterSonyCmosSimProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& m : kSonyCmosSimModels)
            for (std::uint16_t pid : {m.first, m.second})
                RegisterSimProfile(pid, [pid] { return SonyCmosSimProfile(pid); });
        for (const auto& m : kPanasSimModels)
            for (std::uint16_t pid : {m.first, m.second})
                RegisterSimProfile(pid, [pid] { return SonyCmosSimProfile(pid); });
        for (const auto& m : kI2cTableSims)
            for (std::uint16_t pid : m) RegisterSimProfile(pid, [pid] { return SonyCmosSimProfile(pid); });
        RegisterFpgaPortGroupSimProfiles();
        RegisterFpgaPortGroupSimProfilesB();
        RegisterSerialBusSimProfiles();
        // the Sony-SPI models
        RegisterSonySpiSimProfiles();
        // the Sony-I2C models of the second group
        RegisterSonyI2cSimProfiles();
        // the FX2 Sony-sensor models of the second group
        RegisterFx2SonySimProfiles();
    });
}

} // namespace usbdev
