/*
 * Turns exposure and gain requests into register writes, taking each law either from the model's
 * member record or from the one its wiring row names. The setters choose the law, ccd::fpga does
 * the arithmetic, and the results go out through Commands() under a Hold. SetExposure and
 * SetExposurePeriods both take that Hold in one call chain, so it has to nest on a single thread.
 * The model's colour defaults and its fixed lookup table are passed on as plain data.
 */
#include "ccd/FpgaCcdMember.h"

#include "ccd/FpgaCcdFamily.h"

namespace ccd {

const FpgaColourDefaults kColourCcdA = {
    {298, 256, 480}, {1.003128, -0.281329, 0.278201, -0.165548, 1.248416, -0.082868, -0.074785, -0.279399, 1.354184}};
const FpgaColourDefaults kColourCcdB = {
    {317, 256, 384}, {1.267239, -0.312888, -0.028034, -0.093572, 1.189703, -0.1849, 0.078343, -0.444512, 1.24067}};
const FpgaColourDefaults kColourCcdC = {
    {360, 220, 278}, {1.52735, -0.588822, 0.0614695, -0.255836, 1.67844, -0.422601, 0.031961, -0.795947, 1.76398}};
const FpgaColourDefaults kColourFpgaCcd23 = {
    {337, 221, 311}, {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151, 0.0333748, -0.752198, 1.71882}};

} // namespace ccd

using namespace ccd;

// ---- the slots that program from the member record ----

HRESULT CFpgaCcdModel::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

void CFpgaCcdModel::SetExposure(std::uint32_t us)
{
    // Register 100, the frame length and the latch are one group, and the line fields they
    // are computed from are read under it.
    Hold hold(*this);
    const bool own = wiring_->exposure == FpgaExposure::Own;
    const FpgaCcdMember& m = constants_.member;
    // A period law wins over a frame law when the record holds both; with neither, the row's value
    // goes to ExposureLawOf.
    if (own && m.periodLaw) {
        SetExposurePeriods(*m.periodLaw, us);
        return;
    }
    SetExposureWith(own && m.frameLaw ? *m.frameLaw : ExposureLawOf(wiring_->exposure), us);
}

HRESULT CFpgaCcdModel::put_ExpoAGain(std::uint16_t percent)
{
    if (wiring_->gain == FpgaGain::Own && constants_.member.gain)
        SetGainByLaw(*constants_.member.gain, percent);
    else
        SetGainWith(GainLawOf(wiring_->gain), percent);
    return S_OK;
}

void CFpgaCcdModel::SetExposurePeriods(const fpga::PeriodLawForms& laws, std::uint32_t us)
{
    // The whole periods and the shutter line are one group; the flag and the level are read
    // under it, as a reload may change either.
    Hold hold(*this);
    const fpga::PeriodLaw& law = laws[CurrentForm()];
    const fpga::PeriodExposure x = fpga::PeriodShutterExposure(law, us, speedLevel);
    // The law's own form decides the write, not the flag byte, because a model with one form names
    // the same law under both flags.
    const bool five = law.form == fpga::Form::FiveByte;
    // A law without a frame period leaves the whole-period register untouched.
    if (x.hasWhole) {
        if (five)
            Commands().WriteRegisterEx(x.wholeWrite.reg, x.wholeWrite.value);
        else
            Commands().WriteRegister(x.wholeWrite.reg, x.wholeWrite.value);
    }
    if (five)
        Commands().WriteRegisterEx(x.shutterWrite.reg, x.shutterWrite.value);
    else
        Commands().WriteRegister(x.shutterWrite.reg, x.shutterWrite.value);
}

void CFpgaCcdModel::SetGainByLaw(const fpga::GainLaw& law, std::uint16_t percent)
{
    Hold hold(*this);
    // The form comes back with the result, since some gain laws force the 5-byte write whatever
    // the flag says.
    const fpga::GainWrite g = fpga::GainWriteOf(law, percent, CurrentForm());
    if (g.form == fpga::Form::FiveByte)
        Commands().WriteRegisterEx(g.write.reg, g.write.value);
    else
        Commands().WriteRegister(g.write.reg, g.write.value);
}

void CFpgaCcdModel::InstallLookupTable(const CcdLookupTable& table)
{
    const fpga::RawTableHandOver h = fpga::HandOverRawTable(table.values, table.missing);
    // An incomplete table leaves the current linear tables in place.
    if (!h.table8) return;
    linearTable8 = h.table8;
    linearTable16 = h.table16;
    ApplyLinearTable();
}

const FpgaColourDefaults* CFpgaCcdModel::ColourOf() const
{
    switch (wiring_->colour) {
    case FpgaColour::A:
        return &kColourCcdA;
    case FpgaColour::B:
        return &kColourCcdB;
    case FpgaColour::Own:
        return constants_.member.colour;
    case FpgaColour::Zero:
        break;
    }
    // The own-colour case can give null too, when the record names no colours, so a caller has to
    // test the result.
    return nullptr;
}
