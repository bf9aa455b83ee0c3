#include "usbdev/SimProfilesFx2Sony.h"

#include "usbdev/SimExposure.h"

#include <memory>
#include <optional>

namespace usbdev {

namespace {

struct Fx2SonySimModel {
    std::uint16_t first, second; // product ids (second 0: one row)
    const char* name;
    // The readout mode's exposure clock (sensor clocks per microsecond, squared factor of a
    // reduced readout included) by mode word 0, 1, 2, and for the high-bit-depth word 16.
    double clock[3], clockWide;
    // Frames flow from register 0 = 68 until 69; the 8-bit cameras also stop at 13 = 1 written
    // alone (13 is also the shutter offset's high byte, always written right after 12).
    bool stopsAt13;
    std::uint8_t endpoint;
};

// clang-format off
constexpr Fx2SonySimModel kFx2SonySimModels[] = {
    {0x3731, 0x4731, "sonycmos-3731", {112.944, 28.236 * 4, 28.236 * 4}, 53.334, false, 1},
    {0xC312, 0xD312, "sonycmos-C312", {107.9, 27 * 4, 27 * 4}, 107.9, true, 1},
    {0xF312, 0, "sonycmos-F312", {48, 48 * 4, 21.3 * 9}, 48, true, 2},
    {0x3314, 0x4314, "sonycmos-3314", {107.9, 27 * 4, 27 * 4}, 107.9, true, 1},
};
// clang-format on

const Fx2SonySimModel* FindFx2SonySim(std::uint16_t pid)
{
    if (!pid) return nullptr;
    for (const auto& m : kFx2SonySimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

} // namespace

bool IsFx2SonySim(std::uint16_t pid) { return FindFx2SonySim(pid) != nullptr; }

void RegisterFx2SonySimProfiles()
{
    for (const auto& m : kFx2SonySimModels)
        for (std::uint16_t pid : {m.first, m.second})
            if (pid) RegisterSimProfile(pid, [pid] { return Fx2SonySimProfile(pid); });
}

Fx2SonySimState* Fx2SonySim(SimCamera& camera)
{
    if (!FindFx2SonySim(camera.productId())) return nullptr;
    return static_cast<Fx2SonySimState*>(camera.profile().layer.get());
}

SimProfile Fx2SonySimProfile(std::uint16_t pid)
{
    const Fx2SonySimModel* m = FindFx2SonySim(pid);
    if (!m) return SimProfile{};
    const Fx2SonySimModel model = *m;
    SimProfile p;
    p.name = model.name;
    p.productId = pid;
    p.bcdDevice = 0x0200;
    p.bulkEndpoint = model.endpoint;
    auto state = std::make_shared<Fx2SonySimState>();
    p.layer = state;
    auto running = [state] { return state->reg[0] == 68 && !state->stopped; };
    p.firstRequest = [state, running, model](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                             std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                             std::uint32_t* n) -> std::optional<std::uint32_t> {
        if (request == 37 && !in) {
            ++state->resets;
            return kOk;
        }
        // The sensor request answers its status byte, as every request 11 does.
        if (request != 11 || !in || (index & 0xFF00) != 0x1000) return std::nullopt;
        if (!data || length < 1) return kErrIoDevice;
        const bool was = running();
        const std::uint8_t reg = index & 0xFF;
        state->reg[reg] = static_cast<std::uint8_t>(value);
        if (reg == 0) state->stopped = false;
        if (model.stopsAt13 && reg == 13 && value == 1 && state->last != 12) state->stopped = true;
        state->last = reg;
        cam.LogWriteLocked(SimSpace::Fx2Sensor, index & 0xFFu, value & 0xFFu);
        if (!was && running()) cam.WakeWaitingReadsLocked();
        if (was && !running()) cam.AbortFrameLocked();
        data[0] = 8;
        *n = 1;
        return kOk;
    };
    p.running = [running](const SimCamera&) { return running(); };
    p.frame = [state, model](const SimCamera& cam) {
        SimFrameGeometry g;
        const std::uint16_t mode = cam.FpgaLocked(0x2000);
        const unsigned r = mode == 1 ? 1 : mode == 2 ? 2 : 0;
        static constexpr std::uint32_t kSize[3][2] = {{2048, 1536}, {1024, 768}, {684, 512}};
        g.width = kSize[r][0];
        g.height = kSize[r][1];
        g.bytesPerSample = cam.FpgaLocked(0x0200) == 1 ? 2 : 1;
        g.trailerBytes = 0;
        g.bayer = 1;
        // Frame length V lines of L sensor clocks.
        const std::uint32_t V = state->reg[9] | (state->reg[10] << 8) | ((state->reg[11] & 1u) << 16);
        const std::uint32_t L = state->reg[7] | (state->reg[8] << 8);
        const double clock = mode == 16 ? model.clockWide : model.clock[r];
        g.frameTimeUs = V && L ? static_cast<std::uint32_t>(static_cast<double>(V) * L / clock) : 10000;
        return g;
    };
    // The exposure is the frame's lines after the offset in 12-13; the analog gain a 10-bit
    // code in 5-6 (1024 / (1024 - code)), above it 0.3 dB steps in 97.
    p.level = [state, frame = p.frame](const SimCamera& cam) {
        const std::uint32_t V = state->reg[9] | (state->reg[10] << 8) | ((state->reg[11] & 1u) << 16);
        const std::uint32_t offset = state->reg[12] | (state->reg[13] << 8);
        const std::uint32_t analog = state->reg[5] | ((state->reg[6] & 3u) << 8);
        return SimShutterLevelOf(frame(cam).frameTimeUs, V, offset,
                                 SimGainFactor(SimGainLaw::Reciprocal1024, analog) *
                                     SimGainFactor(SimGainLaw::ThreeTenthsDb, state->reg[97]));
    };
    return p;
}

} // namespace usbdev
