// The FPGA-clocked CCD models with a PAL-format interlaced sensor of 8.6 x 8.3 um pixels and
// 748-pixel lines, read as two fields: 0x804D, 0x804C (mono, 748 x 578), 0x804B, 0x804A
// (colour, 748 x 576), all four choosing the pixel clock by their two speed levels and
// triggered on control 10; 0x805A (colour, 748 x 576), a four-level model with 12-bit
// transfers; and the later 0x8045, 0x8047 (mono), 0x8044 (colour, 748 x 578) and 0x8046
// (colour, 748 x 576) without a camera-side trigger, whose speed waits for the next start.
#pragma once

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

const FpgaCcdConstants& Constants804D();
const FpgaCcdConstants& Constants804C();
const FpgaCcdConstants& Constants804B();
const FpgaCcdConstants& Constants804A();
const FpgaCcdConstants& Constants805A();
const FpgaCcdConstants& Constants8045();
const FpgaCcdConstants& Constants8047();
const FpgaCcdConstants& Constants8044();
const FpgaCcdConstants& Constants8046();

} // namespace ccd

FPGACCD_MODEL_CLASS(804D, ccd::Constants804D)
FPGACCD_MODEL_CLASS(804C, ccd::Constants804C)
FPGACCD_MODEL_CLASS(804B, ccd::Constants804B)
FPGACCD_MODEL_CLASS(804A, ccd::Constants804A)
FPGACCD_MODEL_CLASS(805A, ccd::Constants805A)
FPGACCD_MODEL_CLASS(8045, ccd::Constants8045)
FPGACCD_MODEL_CLASS(8047, ccd::Constants8047)
FPGACCD_MODEL_CLASS(8044, ccd::Constants8044)
FPGACCD_MODEL_CLASS(8046, ccd::Constants8046)
