// The frames of the first FPGA revision's two-resolution models on the simulated camera.
#include <cstring>

#include "usbdev/SimFpgaCcd.h"
#include "usbdev/SimFramesFpgaCcd.h"

namespace usbdev {

namespace {

struct FirstRevisionLayout {
    std::uint16_t pid;
    std::uint32_t width, height; // full resolution
    std::uint32_t fields, firstRow, leadingLines, transfer;
    std::uint32_t reducedWidth, reducedHeight, reducedTransfer; // what the reduced readout sends
    // The exposure law of each readout (full, reduced) in each form (2-word, 5-byte).
    ShutterLaw law[2][2];
};

// The laws: 0x8311 counts whole periods of 818 / 252 lines of 2218 / 2300 clocks in the
// 5-byte form, one frame of 871 / 259 shutter lines in the 2-word form; 0x8500 periods of
// 1049 / 1023 lines of 2894 clocks in both forms; 0x8510 one frame of 733 lines, or of 250
// (5-byte) / 219 (2-word) in its reduced readout.
// clang-format off
constexpr FirstRevisionLayout kFirstRevisionLayouts[] = {
    {0x8311, 2048, 1536, 2, 0, 41, 524288, 2048, 240, 131072,
     {{{871, 2544}, {817, 2288, 818, 2218}}, {{259, 5248}, {251, 2300, 252, 2300}}}},
    {0x8500, 2560, 1920, 2, 0, 26, 327680, 2560, 960, 163840,
     {{{1048, 2894, 1049, 2894}, {1048, 2894, 1049, 2894}}, {{1022, 2894, 1023, 2894}, {1022, 2894, 1023, 2894}}}},
    {0x8510, 2592, 1944, 3, 1, 22, 331776, 2240, 210, 71680,
     {{{733, 3032}, {733, 3032}}, {{219, 3632}, {250, 3632}}}},
};
// clang-format on

} // namespace

bool AddFirstRevisionFrames(std::uint16_t productId, SimProfile& p, const std::shared_ptr<FpgaCcdSimState>& state)
{
    const FirstRevisionLayout* found = nullptr;
    for (const auto& l : kFirstRevisionLayouts)
        if (l.pid == productId) found = &l;
    if (!found) return false;
    const FirstRevisionLayout l = *found;
    // The loads of these models write no control registers, and each table's 16 := 1 halts
    // the sequencer until its start sequence.
    state->controlRegisters = false;
    state->sixteenHalts = true;
    // Both timing tables are placeholders with no register that tells the readouts apart; the
    // host reads each readout with its own transfer size.
    p.frameRead = [state, l](SimCamera&, std::uint32_t readLength) {
        state->resolution = readLength == l.reducedTransfer ? 1 : 0;
    };
    auto base = p.frame;
    p.frame = [state, l, base](const SimCamera& cam) {
        SimFrameGeometry g = base(cam);
        g.width = state->resolution ? l.reducedWidth : l.width;
        g.height = state->resolution ? l.reducedHeight : l.height;
        return g;
    };
    p.level = [state, l](const SimCamera&) {
        const FpgaCcdSimState& s = *state;
        return ShutterLevel(s, l.law[s.resolution ? 1 : 0][s.fiveByteForm ? 1 : 0]);
    };
    p.transfers = [state, l](const SimCamera&, const SimFrameGeometry&, const SimFrameRows& rows) {
        const SimRowWriter row = [&rows](std::uint32_t y, std::uint8_t* out, std::uint32_t bytes) {
            std::memcpy(out, rows.Row(y), bytes);
        };
        if (state->resolution)
            return SimProgressiveStream(l.reducedHeight, l.reducedWidth, l.reducedTransfer, 1, false, row);
        return SimFirstRevisionFieldStream({l.height, l.width, l.fields, l.firstRow, l.leadingLines, l.transfer}, row);
    };
    return true;
}

} // namespace usbdev
