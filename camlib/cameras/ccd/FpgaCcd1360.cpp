/*
 * Constant records for four FPGA CCD cameras, and the methods that turn an exposure time or gain
 * percentage into register writes. Exposure and gain each take the Hold, derive the register form
 * from modelFlagByte_, let an fpga law compute register and value, and send them with
 * WriteRegisterEx in the five-byte form, WriteRegister otherwise.
 */
#include "ccd/FpgaCcd1360.h"

#include <algorithm>

#include "ccd/FpgaCcdFamily.h"

namespace ccd {

const FpgaColourDefaults kColourCcdB = {
    {317, 256, 384}, {1.267239, -0.312888, -0.028034, -0.093572, 1.189703, -0.1849, 0.078343, -0.444512, 1.24067}};
// Taken three at a time, the nine coefficients sum to about 1: 1.61359 - 0.576641 - 0.0369465 =
// 1.0000025.
const FpgaColourDefaults kColourFpgaCcd23 = {
    {337, 221, 311}, {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151, 0.0333748, -0.752198, 1.71882}};

namespace {

// Both entries are the same law, so the flag byte does not change these models' exposure law.
constexpr fpga::PeriodLawForms kFormsFpgaCcd20{fpga::kLawFpgaCcd20, fpga::kLawFpgaCcd20};
constexpr fpga::PeriodLawForms kFormsFpgaCcd23{fpga::kLawFpgaCcd23, fpga::kLawFpgaCcd23};

} // namespace

// Exposure law, gain law, pixel size, QueryParam, colour, revision byte at open, lookup table.
const FpgaCcdMember kMemberFpgaCcd20{&kFormsFpgaCcd20, &fpga::kGainFpgaCcd20, 0, 0, nullptr, false, nullptr};
const FpgaCcdMember kMemberFpgaCcd21{&fpga::kLawFpgaCcd21, &fpga::kGainFpgaCcd21, 4.65f, 12, nullptr, true, nullptr};
const FpgaCcdMember kMemberFpgaCcd22{&kFormsFpgaCcd20, &fpga::kGainFpgaCcd20, 0, 0, nullptr, false, &kCcdLutT1};
const FpgaCcdMember kMemberFpgaCcd23{&kFormsFpgaCcd23, &fpga::kGainFpgaCcd23, 4.65f, 12, &kColourFpgaCcd23, false,
                                     &kCcdLutT3};

} // namespace ccd

using namespace ccd;

void CFpgaCcdModel::SetExposurePeriods(const fpga::PeriodLawForms& laws, std::uint32_t us)
{
    // The whole periods and the shutter line are one group; the flag and the level are read
    // under it, as a reload may change either.
    Hold hold(*this);
    const fpga::PeriodLaw& law = laws[FormOfFlag(modelFlagByte_)];
    const fpga::PeriodExposure x = fpga::PeriodShutterExposure(law, us, speedLevel);
    const bool five = law.form == fpga::Form::FiveByte;
    // Without a whole-period write that register keeps its earlier value; otherwise it goes out
    // ahead of the shutter line.
    if (x.hasWhole) {
        if (five)
            WriteRegisterEx(x.wholeWrite.reg, x.wholeWrite.value);
        else
            WriteRegister(x.wholeWrite.reg, x.wholeWrite.value);
    }
    if (five)
        WriteRegisterEx(x.shutterWrite.reg, x.shutterWrite.value);
    else
        WriteRegister(x.shutterWrite.reg, x.shutterWrite.value);
}

void CFpgaCcdModel::SetGainByLaw(const fpga::GainLaw& law, std::uint16_t percent)
{
    // Reading the flag and writing under one hold keeps the form matched to the loaded table.
    Hold hold(*this);
    const fpga::GainWrite g = fpga::GainWriteOf(law, percent, FormOfFlag(modelFlagByte_));
    if (g.form == fpga::Form::FiveByte)
        WriteRegisterEx(g.write.reg, g.write.value);
    else
        WriteRegister(g.write.reg, g.write.value);
}

void CFpgaCcdModel::InstallLookupTable(const CcdLookupTable& table)
{
    const fpga::RawTableHandOver h = fpga::HandOverRawTable(table.values, table.missing);
    // Without an 8-bit table nothing is assigned or applied, so the earlier tables stay.
    if (!h.table8) return;
    linearTable8 = h.table8;
    linearTable16 = h.table16;
    ApplyLinearTable();
}
