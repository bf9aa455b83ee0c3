// What the FPGA-clocked CCD models with one resolution answer themselves where the family's
// wiring row says "own": the exposure law of whole frame periods and a shutter line, the
// gain law, the pixel size, the QueryParam answer, the colour defaults, the firmware revision
// byte at open that picks the register-write form, and the fixed 8-bit lookup table. The
// 1360 x 1024 models (0x9142, 0x9143, 0x9141, 0x9146) defined these bodies; the other
// one-resolution members take them by naming their own records.
#pragma once

#include <cstdint>

#include "ccd/FpgaCcdSingle.h"
#include "ccd/tables/CcdTimingTables.h"

namespace ccd {

// White-balance gains (256 = 1.0) and the colour matrix, row by row.
struct FpgaColourDefaults {
    std::int32_t wb[3];
    double matrix[9];
};
// Colour B of the family (the 1360 x 1024 models of 6.45 um), and FpgaCcd23's.
extern const FpgaColourDefaults kColourCcdB, kColourFpgaCcd23;

// A member's own slots as data; a null or zero field leaves the slot to the wiring.
struct FpgaCcdMember {
    // Whole periods and the shutter line, per register-write form (a model with one form
    // names its law in both).
    const fpga::PeriodLawForms* exposure = nullptr;
    const fpga::GainLaw* gain = nullptr;
    float pixelSize = 0; // um
    int queryParam = 0;
    const FpgaColourDefaults* colour = nullptr;
    // The open reads the firmware revision byte (request 16; a failed request counts as 0):
    // 1 sets the transport's 5-byte flag, anything else clears it.
    bool revisionPicksForm = false;
    // Handed to the 8-bit pipeline at construction; a table with unknown entries is not.
    const CcdLookupTable* lookup = nullptr;
};

// The records of the 1360 x 1024 models.
extern const FpgaCcdMember kMemberFpgaCcd20, kMemberFpgaCcd21, kMemberFpgaCcd22, kMemberFpgaCcd23;

// The register-write form the transport's 5-byte flag selects.
constexpr fpga::Form FormOfFlag(std::uint8_t fiveByteFlag)
{
    return fiveByteFlag ? fpga::Form::FiveByte : fpga::Form::TwoWord;
}

} // namespace ccd
