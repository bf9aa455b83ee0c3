// The 1360 x 1024 models of the FPGA-clocked CCD family: 0x9142 (mono, 6.45 um), 0x9143
// (mono, 4.65 um; the firmware revision byte picks its register interface and timing table
// at open), 0x9141 (colour, 6.45 um) and 0x9146 (colour, 4.65 um). One resolution; a speed
// level reaches the camera with the next start; the exposure is whole frame periods and a
// shutter line.
#pragma once

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants9142();
const FpgaCcdConstants& Constants9143();
const FpgaCcdConstants& Constants9141();
const FpgaCcdConstants& Constants9146();

} // namespace ccd

FPGACCD_MODEL_CLASS(9142, ccd::Constants9142)
FPGACCD_MODEL_CLASS(9143, ccd::Constants9143)
FPGACCD_MODEL_CLASS(9141, ccd::Constants9141)
FPGACCD_MODEL_CLASS(9146, ccd::Constants9146)
