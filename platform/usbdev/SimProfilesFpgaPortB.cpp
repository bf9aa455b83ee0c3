#include "usbdev/SimProfilesFpgaPortB.h"

#include <algorithm>

namespace usbdev {

namespace {

struct FpgaPortSimModelB {
    std::uint16_t first, second; // product ids of the two rows
    const char* name;
    std::uint16_t board; // the group's profile of the same sensor board
    int bayer;           // -1 mono
    // ModeUnits: pixels a unit and the FPGA row of the sensor's first row, by the mode word.
    std::uint8_t units[4] = {};
    std::uint8_t firstRows[4] = {};
    enum Window {
        Board,       // the board profile's frame rule
        FullFrame,   // no window registers: the whole 1920 x 1200, run while 0x0A00 is not 0
        Page5Bottom, // identity 0x250A, temperature at 0x121E: in the full readout (5:00 = 3)
                     // the sensor crops at page 5, counting rows from the bottom, 0xA200 in
                     // 8s; else the FPGA cuts from 0xA600 (8s, one unit in) and 0xA800 (12 in)
        ModeUnits,   // identity 0x183A; FPGA 0xA200 and 0xA600 in units of the mode word 0x2000,
                     // the first unit 11 units in, rows from 0xA800 on
        IoTrigger,   // identity 10042, temperature at 0x121E: the 1440 x 1080 sensor, cropped at
                     // page 5 from the bottom in the full readout (5:00 = 3), else cut by the FPGA
                     // (0xA600 in 8s, one unit in; 0xA800, 12 in); 0xA200 in 8s; 60-byte
                     // trailers; it runs from 0xEE00 = 1 while the sensor operates, freely with
                     // 0xEC00 = 0, else the frames a pulse on 0xEC0A (0xEC03 of them, source 5)
                     // or an external edge (source 0) released
        FullCounted, // as FullFrame, but 0x0A00 counts frames (0xFFFF: free run)
        Packed20,    // the 1920 x 1200 board without framing words whose FPGA counts columns in
                     // 8s, or in 20/3 in high bit depth (packed), the first unit one in; rows at
                     // the sensor (3:03/3:04)
        ModeQuarter, // identity 8970: the readout by the mode word 0x2000 (1: 2 x 2 binned
                     // 960 x 600); a windowed row (units[0] not 0) takes 0xA200 in 4s, 0xA600
                     // from units[mode] on, 0xA800 from firstRows[mode] on; else the readout whole
    } window = Board;
};

constexpr FpgaPortSimModelB kFpgaPortSimModelsB[] = {
    {0x4006, 0x4007, "sonycmos-4006", 0x1144, 2, {}, {}, FpgaPortSimModelB::FullFrame},
    {0x1152, 0x1153, "sonycmos-1152", 0x1144, -1, {}, {}, FpgaPortSimModelB::Board},
    {0x1154, 0x1155, "sonycmos-1154", 0x1144, 1, {}, {}, FpgaPortSimModelB::Board},
    // The fixed colour windows count their three readouts 0-2.
    {0x1110, 0x1111, "sonycmos-1110", 0x1144, 1, {10, 6, 4, 4}, {40, 14, 14, 14}, FpgaPortSimModelB::ModeUnits},
    {0x114E, 0x114F, "sonycmos-114E", 0x1144, 1, {10, 6, 4, 4}, {40, 14, 14, 14}, FpgaPortSimModelB::ModeUnits},
    // Mode 1 is a crop at full pixel size; mode 0 without high bit depth crops rows at the
    // sensor (0:6F/0:70).
    {0x11DE, 0x11DF, "sonycmos-11DE", 0x1144, -1, {10, 10, 6, 4}, {40, 16, 14, 14}, FpgaPortSimModelB::ModeUnits},
    {0x1201, 0x1202, "sonycmos-1201", 0x116E, -1, {}, {}, FpgaPortSimModelB::Page5Bottom},
    // the 5440 x 3648 models of the second group (identity 6202)
    {0x11A0, 0x11A1, "sonycmos-11A0", 0x1144, -1, {10, 10, 6, 4}, {40, 16, 14, 14}, FpgaPortSimModelB::ModeUnits},
    {0x11A2, 0x11A3, "sonycmos-11A2", 0x1144, 1, {10, 10, 6, 4}, {40, 16, 14, 14}, FpgaPortSimModelB::ModeUnits},
    {0x1112, 0x1113, "sonycmos-1112", 0x1144, 1, {10, 6, 4, 4}, {40, 14, 14, 14}, FpgaPortSimModelB::ModeUnits},
    // the 1440 x 1080 model of the second group with I/O lines
    {0x120B, 0x120C, "sonycmos-120B", 0x116E, -1, {}, {}, FpgaPortSimModelB::IoTrigger},
    // the 1920 x 1200 models of the second group
    {0x119C, 0x119D, "sonycmos-119C", 0x1144, -1, {}, {}, FpgaPortSimModelB::Packed20},
    {0x100A, 0x100F, "sonycmos-100A", 0x1144, -1, {}, {}, FpgaPortSimModelB::Board},
    {0x1009, 0x100E, "sonycmos-1009", 0x1144, 1, {}, {}, FpgaPortSimModelB::Board},
    {0x1008, 0x100D, "sonycmos-1008", 0x1144, 2, {}, {}, FpgaPortSimModelB::FullCounted},
    {0x11C2, 0x11C3, "sonycmos-11C2", 0x1144, 3, {4, 2}, {29, 15}, FpgaPortSimModelB::ModeQuarter},
    {0x1156, 0x1157, "sonycmos-1156", 0x1144, 3, {}, {}, FpgaPortSimModelB::ModeQuarter},
    {0xE317, 0xE217, "sonycmos-E317", 0x1144, 3, {}, {}, FpgaPortSimModelB::ModeQuarter},
};

const FpgaPortSimModelB* FindFpgaPortSimB(std::uint16_t pid)
{
    for (const auto& m : kFpgaPortSimModelsB)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

} // namespace

bool IsFpgaPortGroupSimB(std::uint16_t pid) { return FindFpgaPortSimB(pid) != nullptr; }

void RegisterFpgaPortGroupSimProfilesB()
{
    for (const auto& m : kFpgaPortSimModelsB)
        for (std::uint16_t pid : {m.first, m.second})
            RegisterSimProfile(pid, [pid] { return FpgaPortGroupSimProfileB(pid); });
}

FpgaPortSimState* FpgaPortSimB(SimCamera& camera)
{
    if (!FindFpgaPortSimB(camera.productId())) return nullptr;
    return static_cast<FpgaPortSimState*>(camera.profile().layer.get());
}

SimProfile FpgaPortGroupSimProfileB(std::uint16_t pid)
{
    const FpgaPortSimModelB* m = FindFpgaPortSimB(pid);
    if (!m) return SimProfile{};
    const FpgaPortSimModelB model = *m;
    SimProfile p = FpgaPortGroupSimProfile(model.board);
    p.name = model.name;
    p.productId = pid;
    auto boardFrame = p.frame;
    switch (model.window) {
    case FpgaPortSimModelB::Board:
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            g.bayer = model.bayer;
            return g;
        };
        break;
    case FpgaPortSimModelB::FullFrame:
    case FpgaPortSimModelB::FullCounted:
        p.writeHeader = nullptr;
        p.writeTrailer = nullptr;
        if (model.window == FpgaPortSimModelB::FullFrame)
            p.running = [](const SimCamera& cam) { return cam.FpgaLocked(0x0A00) != 0; };
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            g.width = 1920;
            g.height = 1200;
            g.originX = g.originY = 0;
            g.headerBytes = 0;
            g.bayer = model.bayer;
            return g;
        };
        break;
    case FpgaPortSimModelB::Page5Bottom:
        p.fpga[0xFFFF] = 0x250A;
        static_cast<FpgaPortSimState*>(p.layer.get())->temperatureAddress = 0x121E;
        p.frame = [boardFrame](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            g.width = cam.FpgaLocked(0xA200) * 8u;
            if (cam.SensorLocked(0x0500) == 0x03) {
                const std::uint32_t cropY = cam.SensorLocked(0x0512) | ((cam.SensorLocked(0x0513) & 0x0F) << 8);
                g.originX = cam.SensorLocked(0x0510) | ((cam.SensorLocked(0x0511) & 0x1F) << 8);
                g.originY = cropY + g.height <= 3000 ? 3000 - cropY - g.height : 0u;
            } else {
                const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
                g.originX = a600 >= 1 ? (a600 - 1u) * 8u : 0u;
                g.originY = a800 >= 12 ? a800 - 12u : 0u;
            }
            return g;
        };
        break;
    case FpgaPortSimModelB::IoTrigger: {
        p.fpga[0xFFFF] = 10042;
        p.revisionByte = 1;
        auto* state = static_cast<FpgaPortSimState*>(p.layer.get());
        state->temperatureAddress = 0x121E;
        p.frame = [boardFrame](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            g.width = cam.FpgaLocked(0xA200) * 8u;
            g.trailerBytes = 60;
            g.headerBytes = 0;
            g.bayer = -1;
            if (cam.SensorLocked(0x0500) == 0x03) {
                const std::uint32_t cropY = cam.SensorLocked(0x0512) | ((cam.SensorLocked(0x0513) & 0x0F) << 8);
                g.originX = cam.SensorLocked(0x0510) | ((cam.SensorLocked(0x0511) & 0x1F) << 8);
                g.originY = cropY + g.height <= 1080 ? 1080 - cropY - g.height : 0u;
            } else {
                const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
                g.originX = a600 >= 1 ? (a600 - 1u) * 8u : 0u;
                g.originY = a800 >= 12 ? a800 - 12u : 0u;
            }
            // The frame length (2:10-2:12) of line length 2:14/2:15 at 74.25 MHz.
            const std::uint64_t lines =
                cam.SensorLocked(0x0210) | (cam.SensorLocked(0x0211) << 8) | ((cam.SensorLocked(0x0212) & 0x0F) << 16);
            const std::uint64_t L = cam.SensorLocked(0x0214) | (cam.SensorLocked(0x0215) << 8);
            g.frameTimeUs = lines && L ? static_cast<std::uint32_t>(lines * L * 4 / 297) : 10000;
            return g;
        };
        p.writeHeader = nullptr;
        p.writeTrailer = nullptr;
        auto shared = std::static_pointer_cast<FpgaPortSimState>(p.layer);
        p.running = [shared](const SimCamera& cam) {
            return cam.FpgaLocked(0xEE00) == 1 && cam.SensorLocked(0x0200) == 0 &&
                   (cam.FpgaLocked(0xEC00) == 0 || shared->triggeredFrames > 0);
        };
        p.frameStarted = [shared](SimCamera& cam) {
            if (cam.FpgaLocked(0xEC00) != 0 && shared->triggeredFrames > 0) --shared->triggeredFrames;
        };
        auto board = p.firstRequest;
        p.firstRequest = [shared, board](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value,
                                         std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                         std::uint32_t* n) -> std::optional<std::uint32_t> {
            if (request == 11 && in && (index == 0xEC00 || index == 0xEC0A || index == 0xEE00)) {
                if (index == 0xEC00) shared->triggeredFrames = 0;
                // A rising edge of the software pulse releases 0xEC03 frames (one when unset).
                if (index == 0xEC0A && value == 1 && cam.FpgaLocked(0xEC0A) == 0 && cam.FpgaLocked(0xEC00) != 0 &&
                    cam.FpgaLocked(0xEC01) == 5)
                    shared->triggeredFrames += std::max<std::uint16_t>(1, cam.FpgaLocked(0xEC03));
                cam.WriteFpgaLocked(index, value);
                cam.WakeWaitingReadsLocked();
                if (data && length) {
                    data[0] = 8;
                    *n = 1;
                }
                return kOk;
            }
            return board ? board(cam, in, request, value, index, data, length, n) : std::nullopt;
        };
        break;
    }
    case FpgaPortSimModelB::Packed20:
        p.writeHeader = nullptr;
        p.writeTrailer = nullptr;
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            const bool packed = cam.FpgaLocked(0x0200) == 1;
            auto pixels = [packed](std::uint32_t units) { return packed ? units * 20u / 3u : units * 8u; };
            const std::uint16_t a600 = cam.FpgaLocked(0xA600);
            g.width = pixels(cam.FpgaLocked(0xA200));
            g.originX = a600 >= 1 ? pixels(a600 - 1u) : 0u;
            g.headerBytes = 0;
            g.bayer = model.bayer;
            return g;
        };
        break;
    case FpgaPortSimModelB::ModeQuarter:
        p.fpga[0xFFFF] = 8970;
        p.writeHeader = nullptr;
        p.writeTrailer = nullptr;
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            const unsigned mode = cam.FpgaLocked(0x2000) == 1 ? 1 : 0;
            g.width = mode ? 960 : 1920;
            g.height = mode ? 600 : 1200;
            g.originX = g.originY = 0;
            if (model.units[0] && cam.FpgaLocked(0xA200)) {
                const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
                g.width = cam.FpgaLocked(0xA200) * 4u;
                g.height = cam.FpgaLocked(0xA400);
                g.originX = a600 >= model.units[mode] ? (a600 - model.units[mode]) * 4u : 0u;
                g.originY = a800 >= model.firstRows[mode] ? a800 - model.firstRows[mode] : 0u;
            }
            g.headerBytes = 0;
            g.bayer = model.bayer;
            return g;
        };
        break;
    case FpgaPortSimModelB::ModeUnits:
        p.fpga[0xFFFF] = 0x183A;
        p.writeHeader = nullptr;
        p.writeTrailer = nullptr;
        p.frame = [boardFrame, model](const SimCamera& cam) {
            SimFrameGeometry g = boardFrame(cam);
            const std::uint16_t mode = cam.FpgaLocked(0x2000) & 3;
            const std::uint32_t unit = model.units[mode], first = model.firstRows[mode];
            const std::uint16_t a600 = cam.FpgaLocked(0xA600), a800 = cam.FpgaLocked(0xA800);
            g.width = cam.FpgaLocked(0xA200) * unit;
            g.originX = a600 >= 11 ? (a600 - 11u) * unit : 0u;
            g.originY = a800 >= first ? a800 - first : 0u;
            if (mode == 0 && cam.FpgaLocked(0x0200) != 1)
                g.originY += cam.SensorLocked(0x006F) | ((cam.SensorLocked(0x0070) & 0x0F) << 8);
            g.headerBytes = 0;
            g.bayer = model.bayer;
            return g;
        };
        break;
    }
    return p;
}

} // namespace usbdev

namespace usbdev {

void InjectExternalTriggerEdge(SimCamera& camera)
{
    camera.WithLock([&camera] {
        auto* state = static_cast<FpgaPortSimState*>(camera.profile().layer.get());
        if (camera.FpgaLocked(0xEC00) != 0 && camera.FpgaLocked(0xEC01) == 0) ++state->triggeredFrames;
        camera.WakeWaitingReadsLocked();
    });
}

} // namespace usbdev
