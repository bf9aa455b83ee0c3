#include "usbdev/SimProfilesSonyI2c.h"

#include <cstring>
#include <memory>
#include <optional>

namespace usbdev {

namespace {

struct SonyI2cSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    int bayer;              // -1 mono
    std::uint16_t identity; // FPGA 0xFFFF
    // The frame is FPGA 0xA200 x `widthUnit` wide and 0xA400 high. The sensor crops from
    // its registers `cropX` and `cropY` (two bytes each, low first) less `cropYOffset` rows;
    // with `reducedByFpga`, while the sensor reads a reduced mode (0x3006 != 0) the FPGA cuts
    // from (0xA600 - 2) units and 0xA800 - `fpgaTop` lines instead.
    std::uint32_t widthUnit;
    std::uint16_t cropX, cropY, cropYOffset;
    bool reducedByFpga;
    std::uint16_t fpgaTop;
    std::uint32_t clockMHz; // line-length clock, for the frame time
    // A sensor register the model polls until it reads `readyValue` (0: none).
    std::uint16_t readyRegister = 0;
    std::uint8_t readyValue = 0;
    // The FPGA cut's horizontal start word: `fpgaLeft` plus x in units of `fpgaXUnit` pixels.
    std::uint16_t fpgaLeft = 2;
    std::uint32_t fpgaXUnit = 4;
    // Two bytes a sample exactly when the readout word is 1 (else when its bit 0 is set).
    bool wordOneWide = false;
    // From revision byte 1 on, each image comes between two equal 32-bit words.
    bool framed = false;
    // The sensor register whose nonzero value is a reduced readout (the FPGA cuts then), and
    // what the crop's first column carries beyond the image's.
    std::uint16_t modeRegister = 0x3006;
    std::uint16_t cropXOffset = 0;
};

// clang-format off
constexpr SonyI2cSimModel kSonyI2cSimModels[] = {
    {0x1162, 0x1163, "sonycmos-1162", 1, 0x224A, 4, 0x303C, 0x3038, 8, true, 13, 27},
    {0x1176, 0x1177, "sonycmos-1176", 1, 0x287A, 4, 0x3310, 0x3312, 0, false, 0, 72},
    {0x1178, 0x1179, "sonycmos-1178", -1, 0x287A, 4, 0x3310, 0x3312, 0, false, 0, 72},
    {0x115E, 0x115F, "sonycmos-115E", 1, 0x290A, 8, 0x3040, 0x303C, 8, false, 0, 37},
    {0x1160, 0x1161, "sonycmos-1160", -1, 0x290A, 8, 0x3040, 0x303C, 8, false, 0, 37},
    {0x117A, 0x117B, "sonycmos-117A", 1, 0x385A, 8, 0x303C, 0x3038, 8, false, 0, 37},
    {0x10C1, 0x10CE, "sonycmos-10C1", 1, 0, 4, 0x303C, 0x3038, 0, true, 12, 25, 0x3054, 0x67},
    {0x1007, 0x100C, "sonycmos-1007", 1, 0x230A, 1, 0x303C, 0x3038, 0, true, 12, 59, 0, 0, 8, 1, true, true},
    {0x10F6, 0x10F7, "sonycmos-10F6", -1, 0x230B, 10, 0x319C, 0x31A0, 0, true, 16, 31, 0, 0, 1, 10, true, true, 0x3010},
    {0x100B, 0x1010, "sonycmos-100B", 1, 0x230B, 10, 0x319C, 0x31A0, 0, true, 16, 31, 0, 0, 1, 10, true, true, 0x3010},
    {0x115A, 0x115B, "sonycmos-115A", 1, 0x230B, 10, 0x319C, 0x31A0, 0, true, 15, 27, 0, 0, 2, 10, true, false, 0x3010, 10},
    {0x11CA, 0x11CB, "sonycmos-11CA", 1, 0x230B, 10, 0x319C, 0x31A0, 0, true, 15, 27, 0, 0, 2, 10, true, false, 0x3010, 10},
    {0x115C, 0x115D, "sonycmos-115C", -1, 0x230B, 10, 0x319C, 0x31A0, 0, true, 15, 27, 0, 0, 2, 10, true, false, 0x3010, 10},
    {0x11CC, 0x11CD, "sonycmos-11CC", -1, 0x230B, 10, 0x319C, 0x31A0, 0, true, 15, 27, 0, 0, 2, 10, true, false, 0x3010, 10},
};
// clang-format on

// The four-readout models of the group, on the board of the mode-table cameras: the name,
// and whether the FPGA temperature word is the cooler's (read-only; the other two answer
// request 40).
struct FourModeSimModel {
    std::uint16_t first, second;
    const char* name;
    bool cooled;
};
constexpr FourModeSimModel kFourModeSimModels[] = {
    {0x11C6, 0x11C7, "sonycmos-11C6", false},
    {0x121E, 0x121F, "sonycmos-121E", false},
    {0x11FF, 0x1200, "sonycmos-11FF", true},
    {0x121C, 0x121D, "sonycmos-121C", true},
};

const FourModeSimModel* FindFourModeSim(std::uint16_t pid)
{
    for (const auto& m : kFourModeSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

const SonyI2cSimModel* FindSonyI2cSim(std::uint16_t pid)
{
    for (const auto& m : kSonyI2cSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

// The word a framed model's firmware puts before and after each image.
constexpr std::uint32_t kFramingWord = 0x5AA5C33Cu;

struct SonyI2cLayer : SonyI2cSimState {
    std::shared_ptr<void> board;
    std::uint16_t latched = 0;
    int readyPolls = 0;
};

} // namespace

bool IsSonyI2cSim(std::uint16_t pid) { return FindSonyI2cSim(pid) != nullptr || FindFourModeSim(pid) != nullptr; }

void RegisterSonyI2cSimProfiles()
{
    for (const auto& m : kSonyI2cSimModels)
        for (std::uint16_t pid : {m.first, m.second}) RegisterSimProfile(pid, [pid] { return SonyI2cSimProfile(pid); });
    for (const auto& m : kFourModeSimModels)
        for (std::uint16_t pid : {m.first, m.second}) RegisterSimProfile(pid, [pid] { return SonyI2cSimProfile(pid); });
}

SonyI2cSimState* SonyI2cSim(SimCamera& camera)
{
    if (!IsSonyI2cSim(camera.productId())) return nullptr;
    return static_cast<SonyI2cLayer*>(camera.profile().layer.get());
}

SimProfile FourModeTableSimProfile(std::uint16_t pid, const char* name)
{
    SimProfile p;
    p.name = name;
    p.productId = pid;
    p.bcdDevice = 0x0300;
    p.revisionByte = 60;
    p.fpga = {{0xFFFF, 0x294A}, {0xFEFF, 0x0105}, {0x7200, 0x0011}, {0x6000, 250}};
    auto streaming = std::make_shared<bool>(false);
    p.layer = streaming;
    p.firstRequest = [streaming](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                 std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 1 && !in && index == 15) {
            if (value == 3 || value == 0) *streaming = value == 3;
            if (*streaming) cam.WakeWaitingReadsLocked();
            return std::nullopt; // the simulator's own decoder answers it
        }
        if (request != 218 || in) return std::nullopt;
        if (length % 4 != 0 || (length && !data)) return kErrIoDevice;
        for (std::uint16_t i = 0; i + 4 <= length; i += 4)
            cam.WriteSensorLocked(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)), data[i + 2]);
        *n = length;
        return kOk;
    };
    p.running = [streaming](const SimCamera&) { return *streaming; };
    p.frame = [](const SimCamera& cam) {
        SimFrameGeometry g;
        g.width = cam.FpgaLocked(0xA200) * 8u;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = 12;
        g.bayer = 1;
        auto word = [&cam](std::uint16_t lo) { return cam.SensorLocked(lo) | (cam.SensorLocked(lo + 1) << 8); };
        const std::uint64_t frame = word(0x30A9) | ((cam.SensorLocked(0x30AB) & 0x0F) << 16);
        const std::uint64_t L = word(0x3084);
        const std::uint64_t scale = word(0x300E) == 999 ? 1000 : 1;
        const std::uint64_t us = frame && L ? frame * scale * L / 60 : 10000;
        g.frameTimeUs = static_cast<std::uint32_t>(us > 0xFFFFFFFFull ? 0xFFFFFFFFull : us);
        if (cam.FpgaLocked(0x2000) <= 1) {
            const std::uint32_t x = word(0x3036) & 0x3FFF;
            g.originX = x >= 48 ? x - 48 : 0;
            g.originY = static_cast<std::uint32_t>(word(0x30E0)) * 4u;
        } else {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= 4 ? (a600 - 4u) * 8u : 0u;
            g.originY = a800 >= 10 ? a800 - 10u : 0u;
        }
        return g;
    };
    return p;
}

namespace {

// Request 40: the temperature in 0.125 degree steps, 13 bits left-aligned in a big-endian word.
std::optional<std::uint32_t> AnswerTemperature(const SonyI2cSimState& state, std::uint8_t* data, std::uint16_t length,
                                               std::uint32_t* n)
{
    if (state.failTemperature || !data || length < 2) return kErrIoDevice;
    const auto word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(state.temperatureEighths) << 5);
    data[0] = static_cast<std::uint8_t>(word >> 8);
    data[1] = static_cast<std::uint8_t>(word & 0xFF);
    *n = 2;
    return kOk;
}

SimProfile FourModeSimProfile(const FourModeSimModel& model, std::uint16_t pid)
{
    SimProfile p = FourModeTableSimProfile(pid, model.name);
    auto layer = std::make_shared<SonyI2cLayer>();
    layer->board = p.layer;
    p.layer = layer;
    // The cooled models' temperature word changes only when the test sets it: the primer
    // writes of the temperature read do not reach it.
    if (model.cooled) p.readOnlyFpga.insert(0x6000);
    auto boardRequest = p.firstRequest;
    p.firstRequest = [layer, boardRequest](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                           std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 40 && in) return AnswerTemperature(*layer, data, length, n);
        return boardRequest(cam, in, request, value, index, data, length, n);
    };
    return p;
}

} // namespace

SimProfile SonyI2cSimProfile(std::uint16_t pid)
{
    if (const FourModeSimModel* four = FindFourModeSim(pid)) return FourModeSimProfile(*four, pid);
    const SonyI2cSimModel* m = FindSonyI2cSim(pid);
    if (!m) return SimProfile{};
    const SonyI2cSimModel model = *m;
    // The board of the group: its bSystemInit hold and run rule.
    SimProfile p = FpgaPortGroupSimProfile(0x1144);
    p.name = model.name;
    p.productId = pid;
    p.fpga[0xFFFF] = model.identity;
    auto layer = std::make_shared<SonyI2cLayer>();
    layer->board = p.layer;
    p.layer = layer;
    auto boardRequest = p.firstRequest;
    p.firstRequest = [layer, boardRequest, model](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                                  std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                                  std::uint32_t* n) -> std::optional<std::uint32_t> {
        // The temperature latch: 0x301D back to 0 takes the raw temperature that 0x301E/0x301F
        // then answer.
        if (request == 38 && index == 0x301D && value == 0) layer->latched = layer->rawTemperature;
        if (request == 16 && in) {
            if (layer->failRevision || !data || length < 1) return kErrIoDevice;
            data[0] = layer->revision;
            *n = 1;
            return kOk;
        }
        if (request == 39 && in) {
            if (layer->failReads || index == layer->failReadRegister || !data || length < 2) return kErrIoDevice;
            if (model.readyRegister && index == model.readyRegister) {
                ++layer->readyPolls;
                const bool ready = layer->readyAfterPolls >= 0 && layer->readyPolls > layer->readyAfterPolls;
                data[0] = ready ? model.readyValue : 0;
                data[1] = layer->readStatus;
                *n = 2;
                return kOk;
            }
            data[0] = index == 0x301E   ? static_cast<std::uint8_t>(layer->latched & 0xFF)
                      : index == 0x301F ? static_cast<std::uint8_t>(layer->latched >> 8)
                                        : cam.SensorLocked(index);
            data[1] = layer->readStatus;
            *n = 2;
            return kOk;
        }
        if (request == 40 && in) return AnswerTemperature(*layer, data, length, n);
        return boardRequest ? boardRequest(cam, in, request, value, index, data, length, n) : std::nullopt;
    };
    p.writeHeader = nullptr;
    p.writeTrailer = nullptr;
    p.frame = [model, layer](const SimCamera& cam) {
        SimFrameGeometry g;
        g.width = cam.FpgaLocked(0xA200) * model.widthUnit;
        g.height = cam.FpgaLocked(0xA400);
        const std::uint16_t word = cam.FpgaLocked(0x0200);
        g.bytesPerSample = (model.wordOneWide ? word == 1 : (word & 1) != 0) ? 2 : 1;
        g.trailerBytes = 4;
        if (model.framed && layer->revision >= 1) g.headerBytes = 4;
        g.bayer = model.bayer;
        if (!model.reducedByFpga || cam.SensorLocked(model.modeRegister) == 0) {
            auto pair = [&](std::uint16_t reg) {
                return cam.SensorLocked(reg) | ((cam.SensorLocked(static_cast<std::uint16_t>(reg + 1)) & 0x1Fu) << 8);
            };
            const std::uint32_t top = pair(model.cropY);
            const std::uint32_t left = pair(model.cropX);
            g.originX = left >= model.cropXOffset ? left - model.cropXOffset : 0;
            g.originY = top >= model.cropYOffset ? top - model.cropYOffset : 0;
        } else {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= model.fpgaLeft ? (a600 - model.fpgaLeft) * model.fpgaXUnit : 0u;
            g.originY = a800 >= model.fpgaTop ? a800 - model.fpgaTop : 0u;
        }
        g.frameTimeUs = FrameTimeFromTimingWords(cam, model.clockMHz);
        return g;
    };
    if (model.framed) {
        auto word = [](const SimCamera&, const SimFrameGeometry&, std::uint8_t* out) {
            std::memcpy(out, &kFramingWord, 4);
        };
        p.writeHeader = word;
        p.writeTrailer = [word, layer](const SimCamera& cam, const SimFrameGeometry& geo, const SimFrameRows&,
                                       std::uint8_t* out) {
            word(cam, geo, out);
            if (geo.headerBytes && layer->unequalFramingWords) out[0] ^= 0xFF;
        };
    }
    return p;
}

} // namespace usbdev
