#include "usbdev/SimProfilesSerialBus.h"

#include <memory>
#include <optional>

namespace usbdev {

namespace {

struct SerialBusSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    int bayer; // -1 mono
    // The probe register and the value the sensor gives there once powered.
    std::uint16_t probeRegister;
    std::uint8_t probeValue;
    enum Window {
        // FPGA-timed 1280 x 960: 0xA200 in 4-pixel units; while the sensor reads its full mode
        // (0x3006 = 0) it crops at 0x3038-0x303F, else the FPGA cuts from (0xA600 - 2) units
        // and 0xA800 - 12 lines.
        Crop1280,
        // FPGA-timed without a window: the whole frame of the mode word 0x2000 (`modes`).
        ModeFrame,
        // Sensor-timed: the whole frame of the mode word, paced by the sensor's own VMAX and
        // HMAX; frames flow after bSystemInit(3) while the sensor operates.
        SensorTimed,
    } window;
    std::uint32_t clockMHz; // line-length clock, for the frame time
    // The probe value comes only after the camera's sensor reset (request 37).
    bool probeAfterReset = false;
    // ModeFrame: the frame size by the mode word.
    std::uint16_t modes[2][2] = {};
    // SensorTimed: the first of the three VMAX registers and of the two HMAX registers, the
    // exposure clock (line-length periods per microsecond) by mode, and the register whose
    // non-zero value puts the sensor in standby.
    std::uint16_t vmaxRegister = 0, hmaxRegister = 0;
    double clock[2] = {};
    std::uint16_t standbyRegister = 0x3000;
    // A second probe register read in the same round (0: none).
    std::uint16_t probeRegister2 = 0;
    std::uint8_t probeValue2 = 0;
};

// clang-format off
constexpr SerialBusSimModel kSerialBusSimModels[] = {
    {0x110D, 0x110E, "sonycmos-110D", 1, 0x3054, 0x67, SerialBusSimModel::Crop1280, 25},
    {0x11F8, 0x11F9, "sonycmos-11F8", 1, 0x3054, 0x67, SerialBusSimModel::Crop1280, 59},
    {0x400C, 0x400D, "sonycmos-400C", 1, 0x3010, 0x39, SerialBusSimModel::ModeFrame, 148, false, {{1920, 1200}, {960, 600}}},
    {0x1150, 0x1151, "sonycmos-1150", -1, 0x3037, 0x07, SerialBusSimModel::ModeFrame, 31, true, {{3072, 2048}, {1536, 1024}}},
    {0x1100, 0x1101, "sonycmos-1100", 3, 0x3037, 0x07, SerialBusSimModel::ModeFrame, 31, true, {{3072, 2048}, {1536, 1024}}},
    // the sensor-timed models
    {0x3723, 0x4723, "sonycmos-3723", 3, 0x3010, 0x39, SerialBusSimModel::SensorTimed, 0, false, {{1920, 1200}, {960, 600}}, 0x3018, 0x301B, {150.5, 150.5}},
    {0x4008, 0x4009, "sonycmos-4008", 3, 0x3484, 0x23, SerialBusSimModel::SensorTimed, 0, false, {{2048, 1536}, {1920, 1080}}, 0x3018, 0x301B, {22.18 * 2.46, 30.5 * 2.46}, 0x3000, 0x3485, 0x01},
    {0x10F8, 0x10F9, "sonycmos-10F8", -1, 0x3037, 0x07, SerialBusSimModel::SensorTimed, 0, true, {{3072, 2048}, {1536, 1024}}, 0x302C, 0x302F, {54.6, 54.6}},
    {0x4000, 0x4001, "sonycmos-4000", 3, 0x3037, 0x07, SerialBusSimModel::SensorTimed, 0, true, {{3072, 2048}, {1536, 1024}}, 0x302C, 0x302F, {54.6, 54.6}},
    {0x10C7, 0x10D4, "sonycmos-10C7", 3, 0x3484, 0x23, SerialBusSimModel::SensorTimed, 0, false, {{2048, 1536}, {1920, 1080}}, 0x3018, 0x301B, {27 * 2.46, 30.5 * 2.46}, 0x3000, 0x3485, 0x01},
};
// clang-format on

const SerialBusSimModel* FindSerialBusSim(std::uint16_t pid)
{
    for (const auto& m : kSerialBusSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

// The profile's own layer: its faults beside the board's state.
struct SerialBusLayer : SerialBusSimState {
    std::shared_ptr<void> board;
    bool reset = false; // request 37 came
    // Sensor-timed: bSystemInit(3) came (and no 0 since), and the sensor operates (it left
    // reset and standby by an operate write).
    bool systemRun = false;
    bool operating = false;
};

// A value of `bytes` sensor registers from `reg` on, low byte first (the third keeps bit 16).
std::uint32_t SensorValue(const SimCamera& cam, std::uint16_t reg, unsigned bytes)
{
    std::uint32_t v = 0;
    for (unsigned k = 0; k < bytes; ++k)
        v |= static_cast<std::uint32_t>(cam.SensorLocked(static_cast<std::uint16_t>(reg + k)) & (k == 2 ? 1u : 0xFFu))
             << (8 * k);
    return v;
}

} // namespace

bool IsSerialBusSim(std::uint16_t pid) { return FindSerialBusSim(pid) != nullptr; }

void RegisterSerialBusSimProfiles()
{
    for (const auto& m : kSerialBusSimModels)
        for (std::uint16_t pid : {m.first, m.second})
            RegisterSimProfile(pid, [pid] { return SerialBusSimProfile(pid); });
}

SerialBusSimState* SerialBusSim(SimCamera& camera)
{
    if (!FindSerialBusSim(camera.productId())) return nullptr;
    return static_cast<SerialBusLayer*>(camera.profile().layer.get());
}

SimProfile SerialBusSimProfile(std::uint16_t pid)
{
    const SerialBusSimModel* m = FindSerialBusSim(pid);
    if (!m) return SimProfile{};
    const SerialBusSimModel model = *m;
    // The board of the group: its bSystemInit hold and run rule.
    SimProfile p = FpgaPortGroupSimProfile(0x1144);
    p.name = model.name;
    p.productId = pid;
    auto layer = std::make_shared<SerialBusLayer>();
    layer->board = p.layer;
    p.layer = layer;
    auto boardRequest = p.firstRequest;
    p.firstRequest = [layer, boardRequest, model](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                                  std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                                  std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 37 && !in) {
            layer->reset = true;
            layer->operating = false;
        }
        if (request == 1 && !in && index == 15 && value == 0 && layer->failSystemHold) return kErrIoDevice;
        if (model.window == SerialBusSimModel::SensorTimed) {
            if (request == 1 && !in && index == 15) {
                if (value == 3) layer->systemRun = true;
                if (value == 0) layer->systemRun = false;
            }
            if (request == 38) {
                if (index == 0x3003 && value == 1) layer->operating = false;
                if (index == model.standbyRegister) layer->operating = value == 0;
                if (layer->operating && layer->systemRun) cam.WakeWaitingReadsLocked();
            }
        }
        if (request == 39 && in) {
            if (layer->failReads) return kErrIoDevice;
            if (!data || length < 2) return kErrIoDevice;
            const std::uint8_t written = cam.SensorLocked(index);
            const bool powered = !layer->sensorAbsent && (layer->reset || !model.probeAfterReset);
            data[0] = index == model.probeRegister                            ? (powered ? model.probeValue : 0)
                      : model.probeRegister2 && index == model.probeRegister2 ? (powered ? model.probeValue2 : 0)
                                                                              : written;
            data[1] = layer->readStatus;
            *n = 2;
            return kOk;
        }
        return boardRequest ? boardRequest(cam, in, request, value, index, data, length, n) : std::nullopt;
    };
    if (model.window == SerialBusSimModel::SensorTimed)
        p.running = [layer](const SimCamera&) { return layer->systemRun && layer->operating; };
    p.writeHeader = nullptr;
    p.writeTrailer = nullptr;
    p.frame = [model](const SimCamera& cam) {
        SimFrameGeometry g;
        g.width = cam.FpgaLocked(0xA200) * 4u;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = 4;
        g.bayer = model.bayer;
        if (model.window == SerialBusSimModel::SensorTimed) {
            const unsigned mode = cam.FpgaLocked(0x2000) == 1 ? 1 : 0;
            g.width = model.modes[mode][0];
            g.height = model.modes[mode][1];
            // VMAX lines of HMAX / K microseconds each.
            const std::uint32_t vmax = SensorValue(cam, model.vmaxRegister, 3);
            const std::uint32_t hmax = SensorValue(cam, model.hmaxRegister, 2);
            g.frameTimeUs =
                vmax && hmax ? static_cast<std::uint32_t>(static_cast<double>(vmax) * hmax / model.clock[mode]) : 10000;
            return g;
        }
        if (model.window == SerialBusSimModel::ModeFrame) {
            const unsigned mode = cam.FpgaLocked(0x2000) == 1 ? 1 : 0;
            g.width = model.modes[mode][0];
            g.height = model.modes[mode][1];
        } else if (cam.SensorLocked(0x3006) == 0) {
            g.originX = cam.SensorLocked(0x303C) | ((cam.SensorLocked(0x303D) & 7u) << 8);
            g.originY = cam.SensorLocked(0x3038) | ((cam.SensorLocked(0x3039) & 3u) << 8);
        } else {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= 2 ? (a600 - 2u) * 4u : 0u;
            g.originY = a800 >= 12 ? a800 - 12u : 0u;
        }
        const std::uint64_t lines = (static_cast<std::uint64_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000);
        const std::uint64_t L = cam.FpgaLocked(0x8000);
        const std::uint64_t us = lines && L ? lines * L / model.clockMHz : 10000;
        g.frameTimeUs = static_cast<std::uint32_t>(us > 0xFFFFFFFFull ? 0xFFFFFFFFull : us);
        return g;
    };
    return p;
}

} // namespace usbdev
