// Constant bodies that several CCD families answer alike.
#pragma once

#include <cstdint>

#include "camera/BaseImpl.h"
#include "win/WinTypes.h"

namespace ccd {

// The parameter the one-resolution CCD cameras report for every argument.
int QueryParamCcdA(int which);
// Gain 100 to 500 percent, 100 by default; each output may be null.
HRESULT get_ExpoAGainRangeCcd(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue);
// `base` um times the binning ratio of row `index` (of `count`), the same for x and y:
// E_INVALIDARG past the rows, E_POINTER with both outputs null.
HRESULT PixelSizeOfRow(float base, const ModelResolutionEntry* rows, unsigned count, unsigned index, float* x,
                       float* y);
// The 6.45 um sensors.
HRESULT get_PixelSizeCcdC(const ModelResolutionEntry* rows, unsigned count, unsigned index, float* x, float* y);

} // namespace ccd
