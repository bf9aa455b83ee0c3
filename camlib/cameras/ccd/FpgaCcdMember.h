// A member's own slots of the FPGA-clocked CCD family as data: what a model answers and
// programs itself where the family's wiring row says "own" (its open, exposure and gain laws,
// pixel size, QueryParam answer and colour defaults), and the helper settings a model starts
// with (its 8-bit lookup table, the option-10 switch, the first pixel format). Every member
// fills this one record in its constants; the family's slots read it and write what its laws
// compute, so a member adds no body for a slot that differs only in data.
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
// The family's colours A (PAL colour models), B (1360 x 1024 colour models of 6.45 um) and C
// (1600 x 1200 colour models), and the colour 1360 x 1024 sensor of 4.65 um (FpgaCcd23's).
extern const FpgaColourDefaults kColourCcdA, kColourCcdB, kColourCcdC, kColourFpgaCcd23;

// The open of a model whose wiring row says "own": the family's open with system init; the
// transport alone, marked open; or the driver-state open followed by the firmware revision
// byte (request 16; a failed request counts as 0), whose value 1 sets the transport's 5-byte
// flag and anything else clears it.
enum class FpgaOwnOpen : std::uint8_t { Family, OpenOnly, RevisionByte };

// A null or zero field leaves the slot to the wiring row's body.
struct FpgaCcdMember {
    FpgaOwnOpen open = FpgaOwnOpen::Family;
    // The colour arrangement after a revision-byte open: [1] with byte 1, [0] with any other.
    // Equal codes (the mono models) leave the arrangement of construction.
    std::uint32_t revisionBayer[2] = {0, 0};
    // The exposure: whole frame periods and a shutter line by the law of the flag byte's form
    // (a model with one form names its law in both), or a frame-length law.
    const fpga::PeriodLawForms* periodLaw = nullptr;
    const fpga::FrameLaw* frameLaw = nullptr;
    // The gain law; its register and form follow the law and the flag byte.
    const fpga::GainLaw* gain = nullptr;
    float pixelSize = 0; // um
    int queryParam = 0;
    const FpgaColourDefaults* colour = nullptr;
    // Handed to the 8-bit pipeline at construction; a table with unknown entries is not.
    const CcdLookupTable* lookup = nullptr;
    // The helper's option-10 switch (camera option 10 acts only where it is set).
    bool option10 = false;
    // The pixel-format code the helper starts with (9: 8-bit raw under its second code).
    std::uint8_t startPixelFormat = 0;
};

} // namespace ccd
