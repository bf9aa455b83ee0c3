/*
 * Loads a CCD model's timing registers by pairing a register table with walk rules and handing
 * both to the walker of the CEzusb object, whose bool result is passed back unchanged. Member
 * models are looked up by number in FindCcdMemberTiming, then LoadMemberTiming picks the table by
 * the row's load form. The series A0 to I1 have a loader each, built on FirstRevision or
 * SecondRevision. Both routes end in WalkCcdTiming, which alone fills line-dependent values into a
 * table. The member list is built once and then only read.
 */
#include "cameras/ccd/CcdTiming.h"

#include <vector>

namespace ccd {

namespace {

// Packs the current line fields into one 32-bit register value. A shift by 13 places a field above
// the low 13 bits, and `add` supplies the rest: a line length of 1000 with an add of 5 gives
// 8192005.
std::uint32_t ComputedValue(const CcdComputedPair& c, const LineFields& f)
{
    switch (c.field) {
    case CcdLineField::LineLength13:
        return (f.lineLength << 13) + c.add;
    case CcdLineField::PulseEnd13:
        return (f.pulseEnd << 13) + c.add;
    case CcdLineField::MinFrameLines13:
        return (f.minFrameLines << 13) + c.add;
    case CcdLineField::LineLengthMask:
        // 0x3FFE000 is thirteen one bits above the low 13, so here the upper part is fixed at all
        // ones and the line length goes into the low part.
        return 0x3FFE000u + f.lineLength + c.add;
    case CcdLineField::Ctrl4LineBlank:
        // Both halves vary here. They are summed, not masked, so a blank plus add of 8192 or more
        // would carry into the ctrl4 half.
        return (f.ctrl4Value << 13) + f.lineBlank + c.add;
    }
    return 0;
}

// Starting point for the rule sets: the remaining rules keep their defaults until one of the With
// functions changes them.
CcdWalkRules TimingRules(CcdWriteForm form, std::uint32_t clockCode = 48)
{
    CcdWalkRules r;
    r.form = form;
    r.clockCode = clockCode;
    return r;
}

// Takes the rules by value and returns the changed copy, so one base set such as `byFlag` can
// serve several rows with different register 54 pairs.
CcdWalkRules With54(CcdWalkRules r, std::uint32_t fast, std::uint32_t slow)
{
    r.reg54 = {true, fast, slow};
    return r;
}

// In the member rows this goes with the five-byte rules, while With54 goes with the two-word and
// by-flag ones.
CcdWalkRules With55(CcdWalkRules r, std::uint32_t fast, std::uint32_t slow)
{
    r.reg55 = {true, fast, slow};
    return r;
}

// Control registers 0-7 and the run mode after the table.
CcdWalkRules WithControls(CcdWalkRules r, std::initializer_list<std::uint16_t> controls, std::uint16_t runMode)
{
    r.controlFrame = true;
    std::size_t i = 0;
    // The list length is not checked: it must not exceed the eight control registers, and a
    // shorter list would leave the later ones at their defaults.
    for (std::uint16_t v : controls) r.controls[i++] = v;
    r.runMode = runMode;
    return r;
}

CcdWalkRules WithControls(CcdWalkRules r, const CcdControlFrame& f)
{
    r.controlFrame = true;
    for (int i = 0; i < 8; ++i) r.controls[i] = f.controls[i];
    r.runMode = f.runMode;
    return r;
}

// The family's load on a four-level model: the pixel-clock entry keeps its stored value on
// the 640- and 748-pixel models, and FpgaCcd10 selects the fast clock at level 3.
CcdWalkRules FourLevelRules(std::uint16_t runMode, bool clockStored, std::uint32_t fastLevel)
{
    // The eight zeros are placeholders: LoadMemberTiming overwrites them with the current line
    // fields when its caller passes them.
    CcdWalkRules r = WithControls(TimingRules(CcdWriteForm::FiveByte), {0, 0, 0, 0, 0, 0, 0, 0}, runMode);
    r.clockStored = clockStored;
    r.fastLevel = fastLevel;
    // Turns the write on only; the value comes from the bit depth at load time.
    r.writeCtrl12 = true;
    return r;
}

// The form of a row decides which columns must be filled: A needs the two-word table and rules, C
// and Family the five-byte ones, B both. LoadMemberTiming dereferences those pointers unchecked,
// so a row whose form and tables disagree would crash. The last column marks rows whose values
// follow the line fields.
std::vector<CcdMemberTiming> MakeMembers()
{
    const auto five = TimingRules(CcdWriteForm::FiveByte);
    const auto two = TimingRules(CcdWriteForm::TwoWord);
    const auto byFlag = TimingRules(CcdWriteForm::ByFlag);
    // The order is that of the array in LoadMemberTiming: frame lines, 0, line blank, line length,
    // ctrl4, then frame lines, blank and length again. Length minus blank gives the width in the
    // name: 845 - 205 = 640, and 1834 - 474 = 1360.
    const std::initializer_list<std::uint16_t> c640 = {505, 0, 205, 845, 25, 505, 205, 845};
    const std::initializer_list<std::uint16_t> c748a = {314, 0, 212, 960, 25, 314, 212, 960};
    const std::initializer_list<std::uint16_t> c748b = {314, 0, 212, 960, 26, 314, 212, 960};
    const std::initializer_list<std::uint16_t> c1360 = {1054, 0, 474, 1834, 30, 1054, 474, 1834};
    const std::initializer_list<std::uint16_t> c1600 = {1228, 0, 358, 1958, 28, 1228, 358, 1958};
    using F = CcdLoadForm;
    std::vector<CcdMemberTiming> m = {
        {1, F::Family, &kCcdTimingFpgaCcd01, nullptr, WithControls(five, c640, 1), {}, false},
        {2, F::Family, &kCcdTimingFpgaCcd02, nullptr, WithControls(five, c640, 1), {}, false},
        {3, F::Family, &kCcdTimingFpgaCcd03, nullptr, FourLevelRules(1, true, 1), {}, true},
        {4, F::Family, &kCcdTimingFpgaCcd04, nullptr, FourLevelRules(1, true, 1), {}, true},
        {5, F::Family, &kCcdTimingFpgaCcd05, nullptr, WithControls(five, c748a, 2), {}, false},
        {6, F::Family, &kCcdTimingFpgaCcd06, nullptr, WithControls(five, c748a, 2), {}, false},
        {7, F::Family, &kCcdTimingFpgaCcd07, nullptr, WithControls(five, c748b, 2), {}, false},
        {8, F::Family, &kCcdTimingFpgaCcd08, nullptr, WithControls(five, c748b, 2), {}, false},
        {9, F::Family, &kCcdTimingFpgaCcd09, nullptr, FourLevelRules(2, true, 1), {}, true},
        {10, F::Family, &kCcdTimingFpgaCcd10, nullptr, FourLevelRules(1, false, 3), {}, true},
        {11, F::A, nullptr, &kCcdTimingFpgaCcd11, {}, TimingRules(CcdWriteForm::ByFlag, 0x3030), false},
        {12, F::C, &kCcdTimingFpgaCcd12, nullptr, WithControls(five, c748a, 2), {}, false},
        {13, F::C, &kCcdTimingFpgaCcd13, nullptr, WithControls(five, c748a, 2), {}, false},
        {14, F::C, &kCcdTimingFpgaCcd14, nullptr, WithControls(five, c748a, 2), {}, false},
        {15, F::C, &kCcdTimingFpgaCcd15, nullptr, WithControls(five, c748b, 2), {}, false},
        {16, F::A, nullptr, &kCcdTimingW2, {}, byFlag, false},
        {17, F::C, &kCcdTimingS3, nullptr, WithControls(five, c1360, 1), {}, false},
        {18, F::B, &kCcdTimingS2, &kCcdTimingW2, five, two, false},
        {19, F::C, &kCcdTimingS3, nullptr, WithControls(five, c1360, 1), {}, false},
        {20, F::A, nullptr, &kCcdTimingT20, {}, With54(byFlag, 35, 32), false},
        {21, F::B, &kCcdTimingT21X, &kCcdTimingT21W, With55(five, 42, 34), With54(two, 40, 32), false},
        {22, F::A, nullptr, &kCcdTimingT20, {}, With54(byFlag, 35, 32), false},
        {23, F::A, nullptr, &kCcdTimingT23, {}, With54(byFlag, 40, 32), false},
        {25, F::A, nullptr, &kCcdTimingU1, {}, byFlag, false},
        {26, F::A, nullptr, &kCcdTimingW3, {}, With54(byFlag, 32, 32), false},
        {27, F::B, &kCcdTimingS4, &kCcdTimingW3, With55(five, 42, 34), With54(two, 40, 32), false},
        {28, F::C, &kCcdTimingS5, nullptr, WithControls(With55(five, 42, 34), c1360, 1), {}, false},
        {29, F::A, nullptr, &kCcdTimingW3, {}, With54(byFlag, 32, 32), false},
        {30, F::B, &kCcdTimingS4, &kCcdTimingW3b, With55(five, 42, 34), With54(two, 40, 32), false},
        {31, F::C, &kCcdTimingS5, nullptr, WithControls(With55(five, 42, 34), c1360, 1), {}, false},
        {32, F::B, &kCcdTimingS6, &kCcdTimingW4, five, two, false},
        {33, F::C, &kCcdTimingS7, nullptr, WithControls(five, c1600, 1), {}, false},
    };
    return m;
}

// Series A to D: the 5-byte table with the flag byte set, else the 2-word table, whose
// pixel-clock entry of page 0 is coded 0xFF30 (plain 48 in D's).
bool FirstRevision(CEzusb& t, const CcdTimingTableInfo& five, const CcdTimingTableInfo& two, std::uint32_t twoClock,
                   const CcdSpeedRule& reg55, bool substitutions = false, const CcdSubstitution& sub = {})
{
    // No clock code is passed, so the five-byte walk uses the default 48; `twoClock` affects the
    // two-word walk only, and `reg55` the five-byte walk only.
    CcdWalkRules r5 = TimingRules(CcdWriteForm::FiveByte);
    r5.reg55 = reg55;
    r5.substitutions = substitutions;
    CcdWalkRules r2 = TimingRules(CcdWriteForm::TwoWord, twoClock);
    r2.substitutions = substitutions;
    // The null line fields make WalkCcdTiming send the stored table without computing entries;
    // they are spelled out only to reach the substitution argument after them.
    return t.Commands().modelFlagByte_ ? WalkCcdTiming(t, five, r5, nullptr, sub)
                                       : WalkCcdTiming(t, two, r2, nullptr, sub);
}

// Uses the five-byte form whatever the model flag byte says, and adds the control frame that
// FirstRevision leaves out.
bool SecondRevision(CEzusb& t, const CcdTimingTableInfo& table, const CcdControlFrame& frame)
{
    return WalkCcdTiming(t, table, WithControls(TimingRules(CcdWriteForm::FiveByte), frame));
}

} // namespace

// These records use the same order as the control lists above, followed by the run mode. In E0 the
// length 2308 minus the blank 260 gives 2048 pixels.
const CcdControlFrame kCcdFrameE0 = {{818, 0, 260, 2308, 50, 818, 260, 2308}, 2};
const CcdControlFrame kCcdFrameE1 = {{252, 0, 252, 2300, 12, 252, 252, 2300}, 1};
const CcdControlFrame kCcdFrameF0 = {{1040, 0, 366, 2926, 80, 1040, 366, 2926}, 2};
const CcdControlFrame kCcdFrameF1 = {{1023, 0, 366, 2926, 63, 1023, 366, 2926}, 1};
const CcdControlFrame kCcdFrameG0 = {{729, 0, 480, 3072, 81, 729, 480, 3072}, 3};
const CcdControlFrame kCcdFrameG1 = {{219, 0, 1080, 3672, 9, 219, 1080, 3320}, 1};
const CcdControlFrame kCcdFrameH0 = {{2060, 0, 812, 3260, 20, 2060, 812, 3260}, 1};
const CcdControlFrame kCcdFrameH1 = {{1066, 0, 812, 3260, 191, 1066, 812, 3260}, 1};

bool WalkCcdTiming(CEzusb& t, const CcdTimingTableInfo& info, const CcdWalkRules& rules, const LineFields* fields,
                   const CcdSubstitution& sub)
{
    // With no fields or no computed entries the constant table goes to the walker directly, with
    // no copy made.
    if (!fields || info.computedCount == 0) return t.CcdWalker().Walk(info.table, rules, sub);
    // Built per load: the line fields change between loads.
    std::vector<CcdRegisterPair> pairs(info.table.pairs, info.table.pairs + info.table.count);
    // Each computed index must lie below the table's count, because the copy has exactly that many
    // pairs. Only the value is replaced, so the register and the order of the writes stay as in
    // the table.
    for (std::size_t i = 0; i < info.computedCount; ++i)
        pairs[info.computed[i].index].value = ComputedValue(info.computed[i], *fields);
    // This table record points into the local copy, which is freed when the function returns.
    return t.CcdWalker().Walk(CcdRegisterTable{pairs.data(), pairs.size()}, rules, sub);
}

// Returns null for a number without a row, such as 24, so callers must test the result before
// passing it to LoadMemberTiming.
const CcdMemberTiming* FindCcdMemberTiming(int model)
{
    // Built on the first call, under the language's guard for static locals. The list is never
    // changed afterwards, so the returned row pointers stay valid.
    static const std::vector<CcdMemberTiming> members = MakeMembers();
    for (const auto& m : members)
        if (m.model == model) return &m;
    return nullptr;
}

bool LoadTimingFormA(CEzusb& t, const CcdTimingTableInfo& table, const CcdWalkRules& rules)
{
    return WalkCcdTiming(t, table, rules);
}

bool LoadTimingFormB(CEzusb& t, const CcdTimingTableInfo& five, const CcdWalkRules& fiveRules,
                     const CcdTimingTableInfo& two, const CcdWalkRules& twoRules)
{
    // Each table travels with its own rules: a nonzero flag byte selects the five-byte pair, zero
    // the two-word pair.
    return t.Commands().modelFlagByte_ ? WalkCcdTiming(t, five, fiveRules) : WalkCcdTiming(t, two, twoRules);
}

bool LoadTimingFormC(CEzusb& t, const CcdTimingTableInfo& five, const CcdWalkRules& rules)
{
    return WalkCcdTiming(t, five, rules);
}

// Forms A, B and C return from the switch and ignore `fields` and `highBitDepth`; only Family rows
// carry on below it.
bool LoadMemberTiming(CEzusb& t, const CcdMemberTiming& m, const LineFields* fields, bool highBitDepth)
{
    switch (m.form) {
    case CcdLoadForm::A:
        return LoadTimingFormA(t, *m.two, m.twoRules);
    case CcdLoadForm::B:
        return LoadTimingFormB(t, *m.five, m.fiveRules, *m.two, m.twoRules);
    case CcdLoadForm::C:
        return LoadTimingFormC(t, *m.five, m.fiveRules);
    case CcdLoadForm::Family:
        break;
    }
    // Works on a copy, since the row belongs to the shared member list and the next load must
    // start from its stored rules.
    CcdWalkRules r = m.fiveRules;
    if (m.lineFields && fields) {
        const std::uint32_t v[8] = {fields->minFrameLines, 0,
                                    fields->lineBlank,     fields->lineLength,
                                    fields->ctrl4Value,    fields->minFrameLines,
                                    fields->lineBlank,     fields->lineLength};
        // The registers take 16 bits, so a field above 65535 would lose its upper bits: 70000
        // would be written as 4464.
        for (int i = 0; i < 8; ++i) r.controls[i] = static_cast<std::uint16_t>(v[i]);
        r.ctrl12 = highBitDepth ? 1 : 0;
    }
    // A row without the line-field mark passes null even if the caller gave fields, so its table
    // goes out as stored.
    return WalkCcdTiming(t, *m.five, r, m.lineFields ? fields : nullptr);
}

bool LoadCcdTimingA0(CEzusb& t) { return FirstRevision(t, kCcdTimingA0x, kCcdTimingA0w, 0xFF30, {}); }
bool LoadCcdTimingA1(CEzusb& t) { return FirstRevision(t, kCcdTimingA1x, kCcdTimingA1w, 0xFF30, {}); }
bool LoadCcdTimingB0(CEzusb& t) { return FirstRevision(t, kCcdTimingB0x, kCcdTimingB0w, 0xFF30, {}); }
bool LoadCcdTimingB1(CEzusb& t) { return FirstRevision(t, kCcdTimingB1x, kCcdTimingB1w, 0xFF30, {}); }
// C0 switches on the register 55 rule with 40 and 32, which C1 does not. It takes effect only when
// the flag byte selects the five-byte table.
bool LoadCcdTimingC0(CEzusb& t) { return FirstRevision(t, kCcdTimingC0x, kCcdTimingC0w, 0xFF30, {true, 40, 32}); }
bool LoadCcdTimingC1(CEzusb& t) { return FirstRevision(t, kCcdTimingC1x, kCcdTimingC1w, 0xFF30, {}); }

// Turns substitutions on for both table forms and packs the four arguments into the record the
// walker receives; the other series loaders leave them off.
bool LoadCcdTimingD0(CEzusb& t, bool useTableValues, std::uint32_t wholePeriods, std::uint32_t shutterLines,
                     std::uint16_t gainCode)
{
    return FirstRevision(t, kCcdTimingD0x, kCcdTimingD0w, 48, {true, 36, 32}, true,
                         CcdSubstitution{useTableValues, wholePeriods, shutterLines, gainCode});
}

// Shares D0's clock code and register 55 rule but sends its tables without substitutions.
bool LoadCcdTimingD1(CEzusb& t) { return FirstRevision(t, kCcdTimingD1x, kCcdTimingD1w, 48, {true, 36, 32}); }

bool LoadCcdTimingE0(CEzusb& t) { return SecondRevision(t, kCcdTimingE0, kCcdFrameE0); }
bool LoadCcdTimingE1(CEzusb& t) { return SecondRevision(t, kCcdTimingE1, kCcdFrameE1); }
bool LoadCcdTimingF0(CEzusb& t) { return SecondRevision(t, kCcdTimingF0, kCcdFrameF0); }
bool LoadCcdTimingF1(CEzusb& t) { return SecondRevision(t, kCcdTimingF1, kCcdFrameF1); }
bool LoadCcdTimingG0(CEzusb& t) { return SecondRevision(t, kCcdTimingG0, kCcdFrameG0); }
bool LoadCcdTimingG1(CEzusb& t) { return SecondRevision(t, kCcdTimingG1, kCcdFrameG1); }
bool LoadCcdTimingH0(CEzusb& t) { return SecondRevision(t, kCcdTimingH0, kCcdFrameH0); }
bool LoadCcdTimingH1(CEzusb& t) { return SecondRevision(t, kCcdTimingH1, kCcdFrameH1); }
bool LoadCcdTimingI0(CEzusb& t) { return SecondRevision(t, kCcdTimingI0, kCcdFrameH0); }
bool LoadCcdTimingI1(CEzusb& t) { return SecondRevision(t, kCcdTimingI1, kCcdFrameH1); }

} // namespace ccd
