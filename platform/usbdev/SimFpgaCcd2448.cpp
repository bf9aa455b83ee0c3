// The simulated 2448 x 2040 sensor of the FPGA-clocked CCD cameras: the whole sensor, or its
// fast mode of 875 lines of 2448 pixels from which the host cuts the 816 x 680 centre window.
//
// Which one the FPGA reads is fixed by the last load. On the second revision the load's
// frame length (control 0 when the run mode is set) tells it: 2060 lines for the whole
// sensor, 1066 for the fast mode. On the first revision a 5-byte walk that programs timing
// register 4 (the full-readout tables do, the fast-mode ones leave it) reads the whole
// sensor, any other 5-byte walk the fast mode. The 2-word tables of the two modes send the
// same known pairs; only the whole-sensor load of a still carries the still's exposure in
// its substitution entries, and so writes register 99, which the tables leave open. A 2-word
// walk that writes it reads the whole sensor; any other leaves the readout the camera's
// setting names (`twoWordWalkFast`).
#include <algorithm>

#include "usbdev/SimFpgaCcd.h"

namespace usbdev {

void Note2448Timing(FpgaCcdSimState& s, std::uint32_t reg, std::uint32_t value)
{
    if (s.sensor2448 != 1) return;
    if (reg == 16 && value == 1) {
        // Every table starts so.
        s.walkWroteFour = s.walkCarriedExposure = false;
    } else if (s.fiveByteForm) {
        if (reg == 4) {
            s.walkWroteFour = true;
        } else if (reg == 17 && value == 1) {
            // The start sequence ends the table.
            s.fastMode = !s.walkWroteFour;
        }
    } else if (reg == 99) {
        s.walkCarriedExposure = true;
    } else if (reg == 32 && value == 1) {
        // The 2-word start sequence begins: the table is complete (its 17 := 1 comes twice).
        s.fastMode = !s.walkCarriedExposure && s.twoWordWalkFast;
    }
}

void Note2448Control(FpgaCcdSimState& s, std::uint16_t reg, std::uint16_t value)
{
    if (s.sensor2448 != 2 || reg != 8 || value == 0) return;
    s.fastMode = s.control[0] < 2040;
}

ShutterLaw Law2448(const FpgaCcdSimState& s)
{
    // Frame lines and clocks a line: 2060 for the whole sensor; the fast mode 1066 in the
    // 5-byte form, 938 in the 2-word form; 3226 clocks a line (5-byte) or 3196 (2-word).
    // The shutter line counts back from the frame's last line; the gain is the factor-1050
    // law's.
    ShutterLaw law;
    law.periodLines = !s.fastMode ? 2060 : s.fiveByteForm ? 1066 : 938;
    law.periodClocks = law.lineClocks = s.fiveByteForm ? 3226 : 3196;
    law.base = law.periodLines - 1;
    law.unity = 10.5;
    return law;
}

SimFrameGeometry Frame2448(const FpgaCcdSimState& s, SimFrameGeometry g)
{
    g.width = 2448;
    g.height = s.fastMode ? 875 : 2040;
    if (s.sensor2448 == 1) {
        // No frame length in the control registers: the mode's own frame.
        const ShutterLaw law = Law2448(s);
        const double clock = s.Timing(48) == 1 ? 14.3182 : 28.6364;
        g.frameTimeUs = static_cast<std::uint32_t>(static_cast<double>(law.periodLines) * law.periodClocks / clock);
    }
    return g;
}

} // namespace usbdev
