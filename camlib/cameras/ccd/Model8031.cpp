/*
 * Supplies the constant record of one 640 x 480 camera, built on first use from the family's
 * defaults and this model's limits, timing and laws.
 */
#include "ccd/Model8031.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes8031[] = {{640, 480, 1, 1}};
// The model writes only the 2-word form.
constexpr fpga::PeriodLawForms kLawF = fpga::OneForm(fpga::kLawF);

} // namespace

const FpgaCcdConstants& Constants8031()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k;
        k.pid = 0x8031;
        k.resolutions = kRes8031;
        // The 307200 bytes of a frame plus 1152.
        k.frameBufferSize = 308352;
        k.transferSize = 32768;
        k.frameBytes = 640 * 480;
        k.maxSpeed = 1;
        k.exposureMin = 56;
        k.exposureMax = 60000000;
        k.exposureDefault = 13000;
        k.fiveByteFlag = false;
        k.timing = FindCcdMemberTiming(11);
        k.resolutionForm = FpgaResolutionForm::ANoFreeRun;
        // The record keeps this address, so the law must have static storage.
        k.member.periodLaw = &kLawF;
        k.member.gain = &fpga::kGainCcdC;
        k.member.queryParam = 90;
        return k;
    }();
    return c;
}

} // namespace ccd
