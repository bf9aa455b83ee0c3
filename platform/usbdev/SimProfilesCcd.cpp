/*
 * Simulates the control side of a family of CCD cameras as a register map behind vendor requests.
 * A profile is built per product id, and its callbacks share one CcdSimState, which is also the
 * profile's layer, so a test can change it through CcdSim. Register writes arrive as two halves
 * and are stored by address; the frame geometry, frame time and exposure level are worked out from
 * those registers whenever they are asked for. Writing the start register sets the count of frames
 * left, which each started frame lowers until the camera stops.
 */
#include "usbdev/SimProfilesCcd.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "usbdev/Device.h"
#include "usbdev/SimExposure.h"

namespace usbdev {

namespace {

// Either product id selects the same row. `bayer` is handed unchanged to the frame geometry, and
// `gainRegister` is the address the exposure level reads its gain code from.
struct CcdSimModel {
    std::uint16_t first, second;
    const char* name;
    int bayer;
    std::uint16_t gainRegister = 0x105; // the front end's amplifier code
};

// Rows are looked up by product id, not by name: two rows share a name, so a name does not
// identify one.
constexpr CcdSimModel kCcdSimModels[] = {
    {0x103A, 0x104E, "AfeCcd01", -1}, {0x1039, 0x104D, "AfeCcd02", 3}, {0x8826, 0x9826, "AfeCcd03", -1},
    {0x8825, 0x9825, "AfeCcd04", 1},  {0x11D4, 0x11D5, "AfeCcd05", 1, 0x005}, {0x101D, 0x1031, "AfeCcd06", 1},
    {0x1022, 0x1036, "AfeCcd07", -1}, {0x1021, 0x1035, "AfeCcd08", 2},
    {0x1083, 0x1097, "AfeCcd09", -1},
    {0x1082, 0x1096, "AfeCcd10", 1},
    {0x108C, 0x10A0, "AfeCcd11", 1},
    {0x1090, 0x10A4, "AfeCcd12", 2},
    {0x101A, 0x102E, "AfeCcd13", -1},
    {0x4020, 0x4021, "AfeCcd19", 2},
    {0x101C, 0x1030, "AfeCcd14", -1},
    {0x101B, 0x102F, "AfeCcd15", 1},
    {0x1016, 0x102A, "AfeCcd16", -1},
    {0x1015, 0x1029, "AfeCcd17", 1},
    {0x1085, 0x1099, "AfeCcd21", -1},
    {0x4004, 0x4005, "AfeCcd22", 1},
    {0x1012, 0x1026, "AfeCcd18", -1},
    {0x400A, 0x400B, "AfeCcd20", 3},
    {0x1089, 0x109D, "AfeCcd23", -1},
    {0x2106, 0x2107, "AfeCcd24", 3},
    {0x1088, 0x109C, "AfeCcd24", 3},
};

const CcdSimModel* FindCcdSim(std::uint16_t pid)
{
    for (const auto& m : kCcdSimModels)
        if (m.first == pid || m.second == pid) return &m;
    return nullptr;
}

std::uint32_t Reg(const CcdSimState& s, std::uint16_t reg)
{
    // Looked up with find so that reading leaves the map alone; a register not yet written reads
    // as 0.
    auto it = s.regs.find(reg);
    return it == s.regs.end() ? 0 : it->second;
}

// The frame time: the frame's lines (word 0x4000) of the programmed line time (word 0x2000)
// at about 54 pixel clocks a microsecond.
double CcdFrameUs(const CcdSimState& s)
{
    // The lower bound of 1 keeps the time above zero before either register is written. The
    // product is taken in double, so it cannot overflow 32 bits: 1000 lines of 540 clocks give
    // 10000 microseconds.
    return static_cast<double>(std::max<std::uint32_t>(Reg(s, 0x4000), 1)) * std::max<std::uint32_t>(Reg(s, 0x2000), 1) /
           54.0;
}

} // namespace

bool IsCcdSim(std::uint16_t pid) { return FindCcdSim(pid) != nullptr; }

CcdSimState* CcdSim(SimCamera& camera)
{
    // The id has to be checked before the cast, which cannot tell what the layer holds. The
    // pointer returned is not owned by the caller.
    if (!FindCcdSim(camera.productId())) return nullptr;
    return static_cast<CcdSimState*>(camera.profile().layer.get());
}

void RegisterCcdSimProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // `pid` is captured by value because the factory outlives the loop. Each call of it builds
        // a new state, so two profiles do not share registers.
        for (const auto& m : kCcdSimModels)
            for (std::uint16_t pid : {m.first, m.second}) RegisterSimProfile(pid, [pid] { return CcdSimProfile(pid); });
    });
}

SimProfile CcdSimProfile(std::uint16_t pid)
{
    SimProfile p;
    const CcdSimModel* found = FindCcdSim(pid);
    if (!found) return p;
    // Copied so the callbacks below can hold the row by value. They also hold the shared state,
    // which therefore lives as long as any of them.
    const CcdSimModel m = *found;
    p.name = m.name;
    p.productId = pid;
    p.bcdDevice = 0x0300;
    p.revisionByte = 1;
    p.fpga = {{0xFFFF, 0x9928}, {0xFEFF, 0x0105}};
    auto state = std::make_shared<CcdSimState>();
    p.layer = state;
    p.firstRequest = [state](SimCamera& cam, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::uint8_t* data, std::uint16_t length,
                             std::uint32_t* n) -> std::optional<std::uint32_t> {
        CcdSimState& s = *state;
        // Writes also come as IN requests: `value` carries the half, `index` the address, and the
        // byte returned is the status.
        if (!in || !data) return std::nullopt;
        if (request == 13 || request == 14) {
            if (length < 1) return kErrIoDevice;
            // The transfer itself succeeds and only the status byte tells of the refusal. The
            // register, the log and the frame count stay as they were.
            if (request == 14 && s.failWriteAt == index) {
                data[0] = 0;
                *n = 1;
                return kOk;
            }
            if (request == 13) {
                s.high[index] = value;
            } else {
                // A high half of 0x0012 and a low half of 0x3400 store 0x00123400. The high half
                // is kept afterwards, so a later low half alone joins the same one; without any,
                // it counts as 0.
                const std::uint32_t v = (static_cast<std::uint32_t>(s.high[index]) << 16) | value;
                s.regs[index] = v;
                cam.LogWriteLocked(SimSpace::FrontEnd, index, v);
                if (index == 0x1500) {
                    s.framesLeft = v;
                    // Reads already waiting for a frame have to be woken when frames start; a stop
                    // leaves them waiting.
                    if (v) cam.WakeWaitingReadsLocked();
                }
            }
            data[0] = 8;
            *n = 1;
            return kOk;
        }
        if (request != 12) return std::nullopt;
        if (length < 4) return kErrIoDevice;
        // The stored word is the default answer; the special addresses below replace it.
        std::uint32_t v = Reg(s, index);
        if (index == 0xFFFF) {
            v = s.identityNever ? 0 : 0x9928;
        } else if (index >= 0xFFF9 && index <= 0xFFFE) {
            // The read counter is shared by all the probe addresses. With `probeAfterReads` 2 the
            // first two reads give 0 and the third echoes: a register holding 0x12345678 answers
            // 0x99285678.
            if (s.probeNever || s.probeReads++ < s.probeAfterReads)
                v = 0;
            else
                v = s.probeAnswer ? *s.probeAnswer : 0x99280000u | (Reg(s, index) & 0xFFFF);
        } else if (index == 0x6000) {
            if (!s.temperature) return kErrIoDevice;
            v = *s.temperature;
        } else if (index == 0xFFF0) {
            v = s.version;
        } else if (index == 0x8000) {
            v = s.revision;
        }
        data[0] = static_cast<std::uint8_t>(v >> 24);
        data[1] = static_cast<std::uint8_t>(v >> 16);
        data[2] = static_cast<std::uint8_t>(v >> 8);
        data[3] = static_cast<std::uint8_t>(v);
        *n = 4;
        return kOk;
    };
    p.running = [state](const SimCamera&) { return state->framesLeft != 0; };
    p.frameStarted = [state](SimCamera&) {
        // Free run is not counted down, and the test for zero keeps the unsigned count from
        // wrapping.
        if (state->framesLeft != 0xFFFF && state->framesLeft > 0) --state->framesLeft;
    };
    p.frame = [state, m](const SimCamera&) {
        const CcdSimState& s = *state;
        SimFrameGeometry g;
        g.width = Reg(s, 0x1300);
        g.height = Reg(s, 0x1400);
        // Both sides are halved by integer division, so an odd size loses its last column or row.
        if (Reg(s, 0x2800) == 1) {
            g.width /= 2;
            g.height /= 2;
        }
        g.bytesPerSample = Reg(s, 0x5000) == 1 ? 2 : 1;
        // Every model of the family has the 14-bit raw format, its default, and no other deep one.
        g.sampleBits = 14;
        g.trailerBytes = 4;
        g.bayer = m.bayer;
        // Capped before the cast, because converting a double beyond the 32-bit range is
        // undefined.
        g.frameTimeUs = static_cast<std::uint32_t>(std::min(CcdFrameUs(s), 4.0e9));
        return g;
    };
    // The front end's shutter (register 0x075, its line count from the frame's end above bit
    // 14) and amplifier code.
    p.level = [state, m](const SimCamera&) {
        const CcdSimState& s = *state;
        // The shift drops the low 14 bits: 0x00190000 gives a line count of 100.
        return SimShutterLevelOf(CcdFrameUs(s), Reg(s, 0x4000), Reg(s, 0x075) >> 14,
                                 SimGainFactor(SimGainLaw::FrontEndSteps, Reg(s, m.gainRegister)));
    };
    return p;
}

} // namespace usbdev
