#include "usbdev/SimProfilesSonyI2c.h"

#include <memory>
#include <optional>

namespace usbdev {

namespace {

struct SonyI2cSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    int bayer;              // -1 mono
    std::uint16_t identity; // FPGA 0xFFFF
    enum Window {
        // 1280 x 960 sensor: FPGA 0xA200 in 4-pixel units; in the full readout (0x3006 = 0)
        // the sensor crops from 0x303C and 0x3038 - 8, else the FPGA cuts from (0xA600 - 2)
        // units and 0xA800 - 13 lines.
        Crop1280,
    } window;
    std::uint32_t clockMHz; // line-length clock, for the frame time
};

constexpr SonyI2cSimModel kSonyI2cSimModels[] = {
    {0x1162, 0x1163, "sonycmos-1162", 1, 0x224A, SonyI2cSimModel::Crop1280, 27},
};

const SonyI2cSimModel* FindSonyI2cSim(std::uint16_t pid)
{
    for (const auto& m : kSonyI2cSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

struct SonyI2cLayer : SonyI2cSimState {
    std::shared_ptr<void> board;
};

} // namespace

bool IsSonyI2cSim(std::uint16_t pid) { return FindSonyI2cSim(pid) != nullptr; }

void RegisterSonyI2cSimProfiles()
{
    for (const auto& m : kSonyI2cSimModels)
        for (std::uint16_t pid : {m.first, m.second}) RegisterSimProfile(pid, [pid] { return SonyI2cSimProfile(pid); });
}

SonyI2cSimState* SonyI2cSim(SimCamera& camera)
{
    if (!FindSonyI2cSim(camera.productId())) return nullptr;
    return static_cast<SonyI2cLayer*>(camera.profile().layer.get());
}

SimProfile SonyI2cSimProfile(std::uint16_t pid)
{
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
    p.firstRequest = [layer, boardRequest](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                           std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 39 && in) {
            if (layer->failReads || !data || length < 2) return kErrIoDevice;
            data[0] = cam.SensorLocked(index);
            data[1] = layer->readStatus;
            *n = 2;
            return kOk;
        }
        if (request == 40 && in) {
            if (layer->failTemperature || !data || length < 2) return kErrIoDevice;
            // 13 bits, left-aligned in a big-endian word.
            const auto word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(layer->temperatureEighths) << 5);
            data[0] = static_cast<std::uint8_t>(word >> 8);
            data[1] = static_cast<std::uint8_t>(word & 0xFF);
            *n = 2;
            return kOk;
        }
        return boardRequest ? boardRequest(cam, in, request, value, index, data, length, n) : std::nullopt;
    };
    p.writeHeader = nullptr;
    p.writeTrailer = nullptr;
    p.frame = [model](const SimCamera& cam) {
        SimFrameGeometry g;
        g.width = cam.FpgaLocked(0xA200) * 4u;
        g.height = cam.FpgaLocked(0xA400);
        g.bytesPerSample = (cam.FpgaLocked(0x0200) & 1) ? 2 : 1;
        g.trailerBytes = 4;
        g.bayer = model.bayer;
        if (cam.SensorLocked(0x3006) == 0) {
            const std::uint32_t top = cam.SensorLocked(0x3038) | ((cam.SensorLocked(0x3039) & 3u) << 8);
            g.originX = cam.SensorLocked(0x303C) | ((cam.SensorLocked(0x303D) & 7u) << 8);
            g.originY = top >= 8 ? top - 8 : 0;
        } else {
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.originX = a600 >= 2 ? (a600 - 2u) * 4u : 0u;
            g.originY = a800 >= 13 ? a800 - 13u : 0u;
        }
        g.frameTimeUs = FrameTimeFromTimingWords(cam, model.clockMHz);
        return g;
    };
    return p;
}

} // namespace usbdev
