// The 640 x 480 monochrome model 0x8031 of the FPGA-clocked CCD family: a 2-word timing table
// on two register pages, whole frame periods and a shutter line for the exposure, its level
// kept until the next start, and frames read in 32 KB transfers.
#pragma once

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants8031();

} // namespace ccd

FPGACCD_MODEL_CLASS(8031, ccd::Constants8031)
