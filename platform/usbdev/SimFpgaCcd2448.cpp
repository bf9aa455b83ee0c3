// The simulated 2448 x 2040 sensor of the FPGA-clocked CCD cameras: the whole sensor, or its
// fast mode of 875 lines of 2448 pixels from which the host cuts the 816 x 680 centre window.
//
// Which one the FPGA reads is fixed by the last load. On the second revision the load's
// frame length (control 0 when the run mode is set) tells it: 2060 lines for the whole
// sensor, 1066 for the fast mode. On the first revision a 5-byte walk that programs timing
// register 4 (the full-readout tables do, the fast-mode ones leave it) reads the whole
// sensor, any other 5-byte walk the fast mode; the 2-word walks of the two modes send the
// same known pairs, so this camera reads the whole sensor after any of them.
#include <algorithm>

#include "usbdev/SimFpgaCcd.h"

namespace usbdev {

void Note2448Timing(FpgaCcdSimState& s, std::uint32_t reg, std::uint32_t value)
{
    if (s.sensor2448 != 1) return;
    if (reg == 16 && value == 1) {
        // Every table starts so.
        s.walkWroteFour = false;
    } else if (reg == 4 && s.lastWriteFiveByte) {
        s.walkWroteFour = true;
    } else if (reg == 17 && value == 1) {
        // The start sequence ends the table.
        s.fastMode = s.lastWriteFiveByte && !s.walkWroteFour;
    }
}

void Note2448Control(FpgaCcdSimState& s, std::uint16_t reg, std::uint16_t value)
{
    if (s.sensor2448 != 2 || reg != 8 || value == 0) return;
    s.fastMode = s.control[0] < 2040;
}

SimFrameGeometry Frame2448(const FpgaCcdSimState& s, SimFrameGeometry g)
{
    g.width = 2448;
    g.height = s.fastMode ? 875 : 2040;
    if (s.sensor2448 == 1) {
        // No frame length in the control registers: the mode's own lines of 3226 clocks.
        const double clock = s.Timing(48) == 1 ? 14.3182 : 28.6364;
        const double us = (s.fastMode ? 1066.0 : 2060.0) * 3226.0 / clock;
        g.frameTimeUs = static_cast<std::uint32_t>(us);
    }
    return g;
}

} // namespace usbdev
