#include "usbdev/SimProfilesFpgaPort.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "usbdev/SimExposure.h"

namespace usbdev {

namespace {

struct FpgaPortSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    std::uint16_t identity; // FPGA 0xFFFF
    int bayer;              // -1 mono
    std::uint32_t clockMHz; // line-length clock
    enum Window {
        Page5Crop,  // the sensor crops at page 5 (0x10-0x13); FPGA 0xA200 in 4s
        RowsPage3,  // the sensor crops the rows at 3:03/3:04; FPGA 0xA200 in pixels and
                    // 0xA600 the first column + 8; framing words while the revision byte >= 1
        TwoMode,    // while 5:0x00 = 3 the sensor crops at page 5 (the bottom-up sensors count
                    // the crop's y from the bottom); else the FPGA cuts the window at
                    // (0xA600 - 1) units, 0xA800 - fpgaTop lines. 0xA200 in `unit`s.
        LargePixel, // the window in sensor pixels at 0xA200-0xA800, halved while 0x8200 = 1
                    // (binned); 20 bytes behind the pixels; 16-bit sensor words
    } window;
    std::uint16_t unit = 4;           // TwoMode: pixels of a 0xA200 unit
    std::uint16_t fpgaTop = 0;        // TwoMode: 0xA800 of the FPGA cut's first row
    std::uint16_t bottomUpHeight = 0; // TwoMode: the full height of a bottom-up sensor
    // LargePixel: the exposure's line (FPGA 0x9E40 high, 0x9640 low: the lines of the frame,
    // which the sensor exposes whole) in microseconds, and how its gain words read.
    double lineUs = 0;
    enum Gain {
        // A 6-bit code in word 0x48 (code x 16 + code / 4): its high four bits a fine gain of
        // 0.32 and binary-weighted steps, its low two a column amplifier.
        WeightedCode,
        // A 6-bit code split over words 0x4A (bits 0-2, high) and 0x49 (bits 13-15, low):
        // (code + 4) / 6.
        SplitCode,
    } gain = WeightedCode;
};

constexpr FpgaPortSimModel kFpgaPortSimModels[] = {
    {0x116E, 0x116F, "sonycmos-116E", 0x287A, -1, 74, FpgaPortSimModel::Page5Crop},
    {0x1170, 0x1171, "sonycmos-1170", 0x287A, 1, 74, FpgaPortSimModel::Page5Crop},
    {0x117E, 0x117F, "sonycmos-117E", 0x287A, -1, 74, FpgaPortSimModel::Page5Crop},
    {0x1180, 0x1181, "sonycmos-1180", 0x287A, 1, 74, FpgaPortSimModel::Page5Crop},
    {0x1144, 0x1145, "sonycmos-1144", 0x230B, -1, 50, FpgaPortSimModel::RowsPage3},
    {0x11CE, 0x11CF, "sonycmos-11CE", 0x273A, -1, 74, FpgaPortSimModel::TwoMode, 8, 12, 1080},
    {0x1174, 0x1175, "sonycmos-1174", 0x264A, -1, 49, FpgaPortSimModel::TwoMode, 4, 12, 1536},
    {0x10A9, 0x10AB, "sonycmos-10A9", 0x250A, -1, 25, FpgaPortSimModel::TwoMode, 8, 14, 0},
    {0x1172, 0x1173, "sonycmos-1172", 0x264A, -1, 49, FpgaPortSimModel::TwoMode, 4, 12, 2048},
    {0x10A8, 0x10AA, "sonycmos-10A8", 0x250A, 1, 25, FpgaPortSimModel::TwoMode, 8, 14, 0},
    {0x1205, 0x1206, "sonycmos-1205", 0x1200, -1, 50, FpgaPortSimModel::LargePixel, 4, 0, 0, 534.0 / 50},
    {0x1203, 0x1204, "sonycmos-1203", 0x1200, -1, 50, FpgaPortSimModel::LargePixel, 4, 0, 0, 560.0 / 25,
     FpgaPortSimModel::SplitCode},
};

// The word that frames each frame of the framing-word models.
constexpr std::uint32_t kFpgaPortFramingWord = 0xC33C5AA5u;

const FpgaPortSimModel* FindFpgaPortSim(std::uint16_t pid)
{
    for (const auto& m : kFpgaPortSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

// A sensor register of the FPGA sensor port: page p, register r.
std::uint16_t SensorAt(const SimCamera& cam, std::uint8_t page, std::uint8_t reg)
{
    return cam.SensorLocked(static_cast<std::uint16_t>((page << 8) | reg));
}

// The gain a large-pixel sensor's words program.
double LargePixelGain(const FpgaPortSimModel& model, const FpgaPortSimState& state)
{
    const auto word = [&](std::uint8_t reg) -> std::uint32_t {
        const auto it = state.sensorWords.find(reg);
        return it == state.sensorWords.end() ? 0 : it->second;
    };
    if (model.gain == FpgaPortSimModel::SplitCode) {
        const std::uint32_t code = (word(0x4A) & 7) << 3 | word(0x49) >> 13;
        return (code + 4) / 6.0;
    }
    static constexpr double kFineSteps[4] = {0.36, 0.54, 2.13, 4.12};
    static constexpr double kColumn[4] = {1.0, 1.44, 1.57, 3.05};
    const std::uint32_t code = (word(0x48) >> 4) & 0x3F;
    double fine = 0.32;
    for (unsigned bit = 0; bit < 4; ++bit)
        if (code >> (2 + bit) & 1) fine += kFineSteps[bit];
    return fine * kColumn[code & 3];
}

// The large-pixel models: identity, ready word, capability and version words at 0xFFxx and
// 0xFExx, the handshake, 16-bit sensor words, and a window in sensor pixels.
SimProfile LargePixelProfile(SimProfile p, const FpgaPortSimModel& model, std::shared_ptr<FpgaPortSimState> state)
{
    p.fpga = {{0xFF00, model.identity}, {0xFF40, 0x1201}, {0xFE40, 0x0100}, {0xFE00, 0x0203}, {0x7200, 0x0011}};
    const bool runWord = model.first == 0x1205;
    p.firstRequest = [state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::uint8_t* data, std::uint16_t length,
                             std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 11 && in && (index & 0xFF00) == 0x1000) {
            const auto reg = static_cast<std::uint8_t>(index & 0xFF);
            state->sensorWords[reg] = value;
            cam.LogWriteLocked(SimSpace::SensorWord, reg, value);
            if (!data || length < 1) return kErrIoDevice;
            data[0] = 8;
            *n = 1;
            return kOk;
        }
        if (request == 11 && in && index == 0x9040) state->statusRequests = 0;
        if (request == 11 && in && index == 0x9240) state->delivering = true;
        if (request == 11 && in && index == 0x0A00 && value == 0) state->delivering = false;
        if (request == 10 && in && index == 0x7E00) {
            // Each host read is two requests; the value is the second answer.
            const std::uint32_t hostRead = state->statusRequests++ / 2;
            const std::uint16_t v = state->handshakeOnes == 0xFFFF || hostRead < state->handshakeOnes ? 1 : 3;
            if (!data || length < 2) return kErrIoDevice;
            data[0] = static_cast<std::uint8_t>(v >> 8);
            data[1] = static_cast<std::uint8_t>(v);
            *n = 2;
            return kOk;
        }
        return std::nullopt;
    };
    p.running = [state, runWord](const SimCamera& cam) {
        return runWord ? cam.FpgaLocked(0x5400) == 1 : state->delivering;
    };
    p.frame = [model](const SimCamera& cam) {
        SimFrameGeometry g;
        const std::uint32_t k = cam.FpgaLocked(0x8200) == 1 ? 2 : 1;
        g.width = cam.FpgaLocked(0xA200) / k;
        g.height = cam.FpgaLocked(0xA400) / k;
        g.originX = cam.FpgaLocked(0xA600) / k;
        g.originY = cam.FpgaLocked(0xA800) / k;
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = 20;
        g.bayer = model.bayer;
        const std::uint64_t lines = (static_cast<std::uint64_t>(cam.FpgaLocked(0x9E40)) << 16) | cam.FpgaLocked(0x9640);
        const double us = lines ? static_cast<double>(lines) * model.lineUs : 10000.0;
        g.frameTimeUs = static_cast<std::uint32_t>(std::min(us, 4.0e9));
        return g;
    };
    p.level = [model, state](const SimCamera& cam) {
        const std::uint64_t lines = (static_cast<std::uint64_t>(cam.FpgaLocked(0x9E40)) << 16) | cam.FpgaLocked(0x9640);
        return lines ? SimLevelOf(static_cast<double>(lines) * model.lineUs, LargePixelGain(model, *state)) : 0.5;
    };
    return p;
}

} // namespace

void RegisterFpgaPortGroupSimProfiles()
{
    for (const auto& m : kFpgaPortSimModels)
        for (std::uint16_t pid : {m.first, m.second})
            RegisterSimProfile(pid, [pid] { return FpgaPortGroupSimProfile(pid); });
}

bool IsFpgaPortGroupSim(std::uint16_t pid) { return FindFpgaPortSim(pid) != nullptr; }

FpgaPortSimState* FpgaPortSim(SimCamera& camera)
{
    if (!FindFpgaPortSim(camera.productId())) return nullptr;
    return static_cast<FpgaPortSimState*>(camera.profile().layer.get());
}

std::uint32_t FrameTimeFromTimingWords(const SimCamera& cam, std::uint32_t clockMHz)
{
    const std::uint64_t lines = (static_cast<std::uint64_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000);
    const std::uint64_t L = cam.FpgaLocked(0x8000);
    const std::uint64_t us = lines && L ? lines * L / clockMHz : 10000;
    return static_cast<std::uint32_t>(us > 0xFFFFFFFFull ? 0xFFFFFFFFull : us);
}

SimProfile FpgaPortGroupSimProfile(std::uint16_t pid)
{
    SimProfile p;
    const FpgaPortSimModel* m = FindFpgaPortSim(pid);
    if (!m) return p;
    const FpgaPortSimModel model = *m;
    p.name = model.name;
    p.productId = pid;
    p.bcdDevice = 0x0300;
    p.revisionByte = 60;
    p.fpga = {{0xFFFF, model.identity}, {0xFEFF, 0x0105}, {0x7200, 0x0011}};
    auto state = std::make_shared<FpgaPortSimState>();
    p.layer = state;
    if (model.window == FpgaPortSimModel::LargePixel) return LargePixelProfile(std::move(p), model, state);
    p.firstRequest = [state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::uint8_t* data, std::uint16_t length,
                             std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 1 && !in && index == 15) {
            // 0 holds the output; the start words (1 at open, 3 after a depth switch) release it.
            state->held = value == 0;
            if (!state->held) cam.WakeWaitingReadsLocked();
            return std::nullopt; // the simulator's own decoder answers it
        }
        if (request == 11 && in && index == 0x1002 && value == 0x1D01) {
            state->latchedTemperature = state->rawTemperature;
            return std::nullopt;
        }
        if (request == 10 && in && (index == state->temperatureAddress || index == state->temperatureAddress + 1)) {
            const bool high = index != state->temperatureAddress;
            if (high ? state->failHighByte : state->failLowByte) return kErrIoDevice;
            if (!data || length < 2) return kErrIoDevice;
            data[0] = 0;
            data[1] = static_cast<std::uint8_t>(high ? state->latchedTemperature >> 8 : state->latchedTemperature);
            *n = 2;
            return kOk;
        }
        return std::nullopt;
    };
    p.gate = [state](const SimCamera&) { return !state->held; };
    const bool framed = model.window == FpgaPortSimModel::RowsPage3;
    p.frame = [model](const SimCamera& cam) {
        SimFrameGeometry g;
        const std::uint32_t unit = model.window == FpgaPortSimModel::Page5Crop ? 4u
                                   : model.window == FpgaPortSimModel::TwoMode ? model.unit
                                                                               : 1u;
        g.width = cam.FpgaLocked(0xA200) * unit;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = 4;
        g.bayer = model.bayer;
        g.frameTimeUs = FrameTimeFromTimingWords(cam, model.clockMHz);
        const bool sensorCrops = model.window == FpgaPortSimModel::Page5Crop ||
                                 (model.window == FpgaPortSimModel::TwoMode && SensorAt(cam, 5, 0x00) == 0x03);
        if (model.window == FpgaPortSimModel::TwoMode && !sensorCrops) {
            // The reduced readout: the sensor sends its whole area and the FPGA cuts.
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= 1 ? (a600 - 1u) * unit : 0u;
            g.originY = a800 >= model.fpgaTop ? a800 - model.fpgaTop : 0u;
        } else if (sensorCrops) {
            // The sensor crops: the window's first column and row at page 5, 0x10-0x13.
            g.originX = SensorAt(cam, 5, 0x10) | ((SensorAt(cam, 5, 0x11) & 0x1F) << 8);
            g.originY = SensorAt(cam, 5, 0x12) | ((SensorAt(cam, 5, 0x13) & 0x0F) << 8);
            // A bottom-up sensor counts the crop's first row from the bottom.
            if (model.bottomUpHeight && g.originY + g.height <= model.bottomUpHeight)
                g.originY = model.bottomUpHeight - g.originY - g.height;
        } else {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600);
            g.originX = a600 >= 8 ? a600 - 8u : 0u;
            g.originY = SensorAt(cam, 3, 0x03) | (SensorAt(cam, 3, 0x04) << 8);
            if (cam.profile().revisionByte >= 1) g.headerBytes = 4;
        }
        return g;
    };
    if (framed) {
        auto word = [](const SimCamera&, const SimFrameGeometry&, std::uint8_t* out) {
            std::memcpy(out, &kFpgaPortFramingWord, 4);
        };
        p.writeHeader = word;
        p.writeTrailer = [word, state](const SimCamera& cam, const SimFrameGeometry& geo, const SimFrameRows&,
                                       std::uint8_t* out) {
            word(cam, geo, out);
            if (state->unequalFramingWords) out[0] ^= 0xFF;
        };
    }
    return p;
}

} // namespace usbdev
