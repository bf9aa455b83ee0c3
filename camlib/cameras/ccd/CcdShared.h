// Constant bodies that several CCD families answer alike.
#pragma once

#include <cstdint>

#include "camera/BaseImpl.h"
#include "pipeline/AutoExposure.h"
#include "win/WinTypes.h"

namespace ccd {

// The one resolution row of the 1360 x 1024 sensors (one object, so a model's record can be told
// by its address).
inline constexpr ModelResolutionEntry kRes1360[1] = {{1360, 1024, 1, 1}};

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

// The speed setter of the CCD models whose level picks a clock or line timing: where the
// level is deferred to the next start it is only stored, and only while closed; otherwise an
// unchanged, unforced level is dropped, `apply` programs the new level and the exposure is
// written again at the new line time. One group under the model's command lock.
template <class Model, class Apply> void PutSpeedCcd(Model& m, std::uint16_t level, bool force, Apply apply)
{
    typename Model::Hold hold(m);
    if (m.IsSpeedDeferred()) {
        if (!m.IsOpen()) m.speedLevel = level;
        return;
    }
    if (!force && level == m.speedLevel) return;
    m.speedLevel = level;
    apply(level);
    if (auto* ctx = m.ActiveContext()) {
        const std::uint32_t x = ctx->RoundedExposureNow();
        m.hardwareExposure = x;
        m.put_ExpoTime(x);
    }
    m.NotifyParameterChanged();
}

} // namespace ccd
