/*
 * Derives the constants of three cameras from CModel0A51's tables and, for one product id,
 * replaces the colour matrix after each resolution switch.
 */
#include "cmos/Model6510.h"

#include <algorithm>

using namespace cmos;

const ModelConstants& CModel6510::Constants6510()
{
    static const ModelConstants k = [] {
        ModelConstants c = CModel0A51::Constants0A51();
        c.colour = &colour::k1187;
        return c;
    }();
    return k;
}

bool CModel6510::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    CModel1187::ApplyResolution(index);
    // Other ids, such as 0x6512, keep the colour data set in Constants6510.
    if (ProductId() != 0x6510) return true;
    const double* m = CModel6518::Constants6518().colour->matrix;
    std::copy(m, m + 9, colourMatrix);
    put_ColorMatrix();
    if (initialGainsOption) {
        // Cleared before the call, so the range option is applied here once and not at every later
        // switch.
        initialGainsOption = false;
        ApplyRangeOption();
    }
    return true;
}

const ModelConstants& CModel6518::Constants6518() { return CModel0A51::Constants0A51(); }

const ModelConstants& CModel6511::Constants6511()
{
    static const ModelConstants k = [] {
        ModelConstants c = CModel0A51::Constants0A51();
        c.bayer = 4;
        c.lookupTable = nullptr;
        c.colour = &colour::kNone;
        c.option10 = 0;
        c.storedFlags = 0x80000039;
        return c;
    }();
    return k;
}

const FiveMpCmos& CModel6511::Data6511()
{
    static constexpr FiveMpMono kMono{0x4040, 3528, {{2544, 5016}, {1648, 4008}}};
    static const FiveMpCmos d = [] {
        FiveMpCmos x = CModel0A51::Data0A51();
        // Only this pointer differs from the copied data; kMono is static, so it stays valid.
        x.mono = &kMono;
        return x;
    }();
    return d;
}
