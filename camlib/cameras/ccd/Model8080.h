// The one-resolution FPGA-clocked CCD models with 4.65 and 4.4 um pixels: 0x8080 (1024 x 768
// colour), the 1360 x 1024 models 0x7140, 0x7141, 0x8149 (mono) and 0x8140, 0x8146, 0x8148
// (colour), and the 1600 x 1200 colour models 0x8200 and 0x8206. Three FPGA generations share
// them: the first always writes its timing registers in the 2-word form (0x8080, 0x7140,
// 0x8140), the second decides the form from the firmware revision byte at every open
// (0x7141, 0x8146, 0x8200), and the third writes the 5-byte form and steers the frame through
// the control registers (0x8149, 0x8148, 0x8206).
//
// Each model is the family's constants record with its own slots (open, exposure law, gain
// law, pixel size, QueryParam, colour, raw table) in the record's member part.
#pragma once

#include <cstdint>

#include "ccd/CcdTiming.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants8080();
const FpgaCcdConstants& Constants7140();
const FpgaCcdConstants& Constants7141();
const FpgaCcdConstants& Constants8149();
const FpgaCcdConstants& Constants8140();
const FpgaCcdConstants& Constants8146();
const FpgaCcdConstants& Constants8148();
const FpgaCcdConstants& Constants8200();
const FpgaCcdConstants& Constants8206();

} // namespace ccd

FPGACCD_MODEL_CLASS(8080, ccd::Constants8080)
FPGACCD_MODEL_CLASS(7140, ccd::Constants7140)
FPGACCD_MODEL_CLASS(7141, ccd::Constants7141)
FPGACCD_MODEL_CLASS(8149, ccd::Constants8149)
FPGACCD_MODEL_CLASS(8140, ccd::Constants8140)
FPGACCD_MODEL_CLASS(8146, ccd::Constants8146)
FPGACCD_MODEL_CLASS(8148, ccd::Constants8148)
FPGACCD_MODEL_CLASS(8200, ccd::Constants8200)
FPGACCD_MODEL_CLASS(8206, ccd::Constants8206)
