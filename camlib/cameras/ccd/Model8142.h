// The 1360 x 1024 one-resolution models of the FPGA-clocked CCD family in two FPGA
// generations: 0x8142 (mono) and 0x8141 (colour) keep their level until the next start and
// load a 2-word table (0x8141 the 5-byte one when its firmware revision byte is 1); 0x814F
// (mono) and 0x814E (colour) always write the 5-byte form and program the frame through the
// control registers.
#pragma once

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants8142();
const FpgaCcdConstants& Constants814F();
const FpgaCcdConstants& Constants8141();
const FpgaCcdConstants& Constants814E();

} // namespace ccd

FPGACCD_MODEL_CLASS(8142, ccd::Constants8142)
FPGACCD_MODEL_CLASS(814F, ccd::Constants814F)
FPGACCD_MODEL_CLASS(8141, ccd::Constants8141)
FPGACCD_MODEL_CLASS(814E, ccd::Constants814E)
