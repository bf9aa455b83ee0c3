// Timing loads of the FPGA-clocked CCD cameras: every load is the transport's one table
// walker with the rules of its table. The speed level a load follows is the walker's
// speedIndex, which the model keeps equal to its helper's current level.
#pragma once

#include <cstdint>

#include "cameras/ccd/FpgaCcdSingle.h"
#include "cameras/ccd/tables/CcdTimingTables.h"
#include "transport/Ezusb.h"

namespace ccd {

// Walks `info`'s table; with `fields`, its computed pairs are taken from them first (a
// copy made for this load).
bool WalkCcdTiming(CEzusb& t, const CcdTimingTableInfo& info, const CcdWalkRules& rules,
                   const LineFields* fields = nullptr, const CcdSubstitution& sub = {});

// The forms of a one-resolution model's load:
// A one table, written by the flag byte's form with the register cut to 8 bits;
// B a 5-byte and a 2-word table, walked by the flag byte;
// C the 5-byte table between the control-register prologue and epilogue;
// Family the FPGA-CCD family's load (the 5-byte form whatever the flag byte, the control
//   registers around it, from the line fields on the four-level models).
enum class CcdLoadForm : std::uint8_t { A, B, C, Family };

// A member's timing load as data.
struct CcdMemberTiming {
    int model; // FpgaCcd number
    CcdLoadForm form;
    const CcdTimingTableInfo* five; // forms B, C, Family
    const CcdTimingTableInfo* two;  // forms A, B
    CcdWalkRules fiveRules, twoRules;
    bool lineFields; // four-level: computed pairs, controls 0-7 and 12 from the line fields
};

// The load of FpgaCcd01 - FpgaCcd33 (the 2448 x 2040 model loads through the core's
// LoadRegisterTable(B)); null for another number.
const CcdMemberTiming* FindCcdMemberTiming(int model);

bool LoadTimingFormA(CEzusb& t, const CcdTimingTableInfo& table, const CcdWalkRules& rules);
bool LoadTimingFormB(CEzusb& t, const CcdTimingTableInfo& five, const CcdWalkRules& fiveRules,
                     const CcdTimingTableInfo& two, const CcdWalkRules& twoRules);
bool LoadTimingFormC(CEzusb& t, const CcdTimingTableInfo& five, const CcdWalkRules& rules);
// A member's load; `fields` and `highBitDepth` serve the four-level models.
bool LoadMemberTiming(CEzusb& t, const CcdMemberTiming& m, const LineFields* fields = nullptr,
                      bool highBitDepth = false);

// The loaders of the two-resolution models. A to D pick the 5-byte or the 2-word table by
// the flag byte; E to I write the control registers around their table.
bool LoadCcdTimingA0(CEzusb& t);
bool LoadCcdTimingA1(CEzusb& t);
bool LoadCcdTimingB0(CEzusb& t);
bool LoadCcdTimingB1(CEzusb& t);
bool LoadCcdTimingC0(CEzusb& t);
bool LoadCcdTimingC1(CEzusb& t);
// With `useTableValues` false the exposure and gain go into the walk in place of the
// table's defaults (the still switch).
bool LoadCcdTimingD0(CEzusb& t, bool useTableValues, std::uint32_t wholePeriods, std::uint32_t shutterLines,
                     std::uint16_t gainCode);
bool LoadCcdTimingD1(CEzusb& t);
bool LoadCcdTimingE0(CEzusb& t);
bool LoadCcdTimingE1(CEzusb& t);
bool LoadCcdTimingF0(CEzusb& t);
bool LoadCcdTimingF1(CEzusb& t);
bool LoadCcdTimingG0(CEzusb& t);
bool LoadCcdTimingG1(CEzusb& t);
bool LoadCcdTimingH0(CEzusb& t);
bool LoadCcdTimingH1(CEzusb& t);
bool LoadCcdTimingI0(CEzusb& t);
bool LoadCcdTimingI1(CEzusb& t);

// The control values (0-7) and run mode of loaders E0 - I1, for the models' exposure laws.
struct CcdControlFrame {
    std::uint16_t controls[8];
    std::uint16_t runMode;
};
extern const CcdControlFrame kCcdFrameE0, kCcdFrameE1, kCcdFrameF0, kCcdFrameF1, kCcdFrameG0, kCcdFrameG1, kCcdFrameH0,
    kCcdFrameH1;

} // namespace ccd
