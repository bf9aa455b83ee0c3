// The 1360 x 1024 progressive colour model of the FPGA-clocked CCD family, 0x814D: four
// speed levels choosing the line length, 12-bit transfers, a frame count in control register
// 13, and the camera's own 8-bit tone curve installed in the pipeline when it is built.
#pragma once

#include "ccd/CcdShared.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants814D();

} // namespace ccd

FPGACCD_MODEL_CLASS(814D, ccd::Constants814D)
