/*
 * Answers parameter, gain range and pixel size queries from constants and resolution rows, keeping
 * no state.
 */
#include "ccd/CcdShared.h"

namespace ccd {

int QueryParamCcdA(int) { return 15; }

HRESULT get_ExpoAGainRangeCcd(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue)
{
    if (minimum) *minimum = 100;
    if (maximum) *maximum = 500;
    if (defaultValue) *defaultValue = 100;
    return S_OK;
}

HRESULT PixelSizeOfRow(float base, const ModelResolutionEntry* rows, unsigned count, unsigned index, float* x, float* y)
{
    // The row is checked before the outputs, so a bad index with both outputs null answers
    // E_INVALIDARG.
    if (!rows || index >= count) return E_INVALIDARG;
    if (!x && !y) return E_POINTER;
    // A row of 2 over 1 turns 6.45 um into 12.9 um.
    const float size = base * static_cast<float>(rows[index].numerator) / static_cast<float>(rows[index].denominator);
    if (x) *x = size;
    if (y) *y = size;
    return S_OK;
}

HRESULT get_PixelSizeCcdC(const ModelResolutionEntry* rows, unsigned count, unsigned index, float* x, float* y)
{
    return PixelSizeOfRow(6.45f, rows, count, index, x, y);
}

} // namespace ccd
