// The 640 x 480 progressive models of the FPGA-clocked CCD family: 0x8306 and 0x8307 (two
// speed levels choosing the pixel clock) and 0x8309 and 0x830A (four levels choosing the line
// length, with 12-bit transfers; 0x830A is the colour one).
#pragma once

#include <vector>

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants8306();
const FpgaCcdConstants& Constants8307();
const FpgaCcdConstants& Constants8309();
const FpgaCcdConstants& Constants830A();
// The four-level models' speed rows.
extern const SpeedLevels kSpeedLevels8309;

} // namespace ccd

FPGACCD_MODEL_CLASS(8306, ccd::Constants8306)
FPGACCD_MODEL_CLASS(8307, ccd::Constants8307)
FPGACCD_MODEL_CLASS(8309, ccd::Constants8309)
FPGACCD_MODEL_CLASS(830A, ccd::Constants830A)
