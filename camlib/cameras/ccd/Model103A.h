// Sony-CCD models of the first group: the 2748 x 2200 pair 0x103A (mono) and 0x1039
// (colour) with a 1092-line readout; the uncooled 1376 x 1040 pair 0x8826/0x8825; the
// cooled 1376 x 1040 camera 0x11D4 with its in-camera half size; 0x101D (3388 x 2712) and
// the 4248 x 2836 pair 0x1022 (mono) and 0x1021 (colour), each with a half size.
#pragma once

#include "ccd/SonyCcdFamily.h"
#include "ccd/SonyCcdImpl.h"

namespace ccd {
const SonyCcdConstants& Constants103A();
const SonyCcdConstants& Constants1039();
const SonyCcdConstants& Constants8826();
const SonyCcdConstants& Constants8825();
const SonyCcdConstants& Constants11D4();
const SonyCcdConstants& Constants101D();
const SonyCcdConstants& Constants1022();
const SonyCcdConstants& Constants1021();
// Colour data other members share.
extern const double kMatrix11D4[9];
extern const std::int32_t kWBGain11D4[3];
extern const double kMatrix101D[9];
extern const std::int32_t kWBGain101D[3];
} // namespace ccd

SONYCCD_MODEL_CLASS(103A, ccd::Constants103A)
SONYCCD_MODEL_CLASS(1039, ccd::Constants1039)
SONYCCD_MODEL_CLASS(8826, ccd::Constants8826)
SONYCCD_MODEL_CLASS(8825, ccd::Constants8825)
SONYCCD_MODEL_CLASS(11D4, ccd::Constants11D4)
SONYCCD_MODEL_CLASS(101D, ccd::Constants101D)
SONYCCD_MODEL_CLASS(1022, ccd::Constants1022)
SONYCCD_MODEL_CLASS(1021, ccd::Constants1021)
