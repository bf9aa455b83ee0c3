#include "usbdev/SimProfilesSonySpi.h"

namespace usbdev {

namespace {

struct SonySpiSimModel {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    // Exposure clock: line-length periods per microsecond, for the frame time.
    std::uint32_t clockMHz;
    // The FPGA window in units of `unit[mode]` pixels (0: no window; the frame is the mode's
    // whole readout, `modes[mode]`), the mode being the word 0x2000.
    std::uint16_t unit[3];
    std::uint16_t modes[2][2];
};

// clang-format off
constexpr SonySpiSimModel kSonySpiSimModels[] = {
    {0x4002, 0x4003, "sonycmos-4002", 24, {0, 0, 0}, {{4000, 3000}, {2048, 1080}}},
    {0x1233, 0x1234, "sonycmos-1233", 72, {10, 6, 4}, {}},
};
// clang-format on

const SonySpiSimModel* FindSonySpiSim(std::uint16_t pid)
{
    for (const auto& m : kSonySpiSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

// The sensor's start/standby control at SPI address 0x0000: 3 is standby.
constexpr std::uint16_t kStandbyControl = 0x0000;
constexpr std::uint8_t kStandby = 3;

} // namespace

bool IsSonySpiSim(std::uint16_t pid) { return FindSonySpiSim(pid) != nullptr; }

void RegisterSonySpiSimProfiles()
{
    for (const auto& m : kSonySpiSimModels)
        for (std::uint16_t pid : {m.first, m.second}) RegisterSimProfile(pid, [pid] { return SonySpiSimProfile(pid); });
}

SimProfile SonySpiSimProfile(std::uint16_t pid)
{
    const SonySpiSimModel* m = FindSonySpiSim(pid);
    if (!m) return SimProfile{};
    const SonySpiSimModel model = *m;
    // The board of the group (its bSystemInit hold), with this family's identity.
    SimProfile p = FpgaPortGroupSimProfile(0x1144);
    p.name = model.name;
    p.productId = pid;
    p.fpga[0xFFFF] = 0x1200;
    p.sonySpiPort = true;
    p.writeHeader = nullptr;
    p.writeTrailer = nullptr;
    // Any non-zero run word runs the camera freely, while the sensor is not in standby.
    p.running = [](const SimCamera& cam) {
        return cam.FpgaLocked(0x0A00) != 0 && cam.SensorLocked(kStandbyControl) != kStandby;
    };
    p.frame = [model](const SimCamera& cam) {
        SimFrameGeometry g;
        const std::uint16_t word = cam.FpgaLocked(0x2000);
        const unsigned mode = word < 3 ? word : 0;
        if (model.unit[0]) {
            g.width = cam.FpgaLocked(0xA200) * std::uint32_t{model.unit[mode]};
            g.height = cam.FpgaLocked(0xA400);
        } else {
            g.width = model.modes[mode == 1 ? 1 : 0][0];
            g.height = model.modes[mode == 1 ? 1 : 0][1];
        }
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = 4;
        g.bayer = 3;
        g.frameTimeUs = FrameTimeFromTimingWords(cam, model.clockMHz);
        return g;
    };
    return p;
}

} // namespace usbdev
