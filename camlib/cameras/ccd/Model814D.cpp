#include "ccd/Model814D.h"
#include "ccd/CcdShared.h"

namespace ccd {

const FpgaCcdConstants& Constants814D()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k;
        k.pid = 0x814D;
        k.resolutions = kRes1360;
        k.frameBufferSize = 2789024;
        k.transferSize = 348160;
        k.bayer = 1; // RGGB
        k.maxSpeed = 3;
        k.exposureMin = 126;
        k.exposureMax = 240000000;
        k.exposureDefault = 12000;
        k.timing = FindCcdMemberTiming(10);
        k.lines = kLineFields814D;
        k.levels = &kSpeedLevels814D;
        k.resolutionForm = FpgaResolutionForm::B;
        // A level asked for while closed is stored and its row taken; an unchanged one is not
        // resent.
        k.gateOnOpen = false;
        // A whole 8-bit frame fills exactly four transfers: the fifth comes back empty.
        k.frameBytes = 1360 * 1024;
        k.member.option10 = true;
        k.member.lookup = &kCcdLutT1;
        return k;
    }();
    return c;
}

} // namespace ccd
