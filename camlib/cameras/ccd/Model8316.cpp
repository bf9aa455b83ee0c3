#include "ccd/Model8316.h"

#include <algorithm>

#include "ccd/CcdShared.h"
#include "services/LibraryEntry.h"

namespace ccd {

namespace {

// Per model: the family record (the twin's sensor, the exposure range, the loaders), the
// sensor, laws, name, QueryParam for 0, still processing code by index.
const SecondRevisionConstants* SecondRevisionRecords()
{
    // clang-format off
    static const SecondRevisionConstants r[3] = {
        {TwinRecord(0x8316, kSensorFpgaCcd34, {200, 60000000, 50000}, LoadCcdTimingE0, LoadCcdTimingE1),
         &kSensorFpgaCcd34, &fpga::kFpgaCcd35, "FpgaCcd35", 6, {4, 4}},
        {TwinRecord(0x8506, kSensorFpgaCcd36, {203, 60000000, 50000}, LoadCcdTimingF0, LoadCcdTimingF1),
         &kSensorFpgaCcd36, &fpga::kFpgaCcd37, "FpgaCcd37", 5, {0, 3}},
        {TwinRecord(0x8516, kSensorFpgaCcd38, {212, 60000000, 50000}, LoadCcdTimingG0, LoadCcdTimingG1),
         &kSensorFpgaCcd38, &fpga::kFpgaCcd39, "FpgaCcd39", 5, {4, 4}},
    };
    // clang-format on
    return r;
}

} // namespace

const SecondRevisionConstants& Constants8316() { return SecondRevisionRecords()[0]; }
const SecondRevisionConstants& Constants8506() { return SecondRevisionRecords()[1]; }
const SecondRevisionConstants& Constants8516() { return SecondRevisionRecords()[2]; }

} // namespace ccd

using namespace ccd;

CFpgaCcdSecondRevision::CFpgaCcdSecondRevision(const SecondRevisionConstants& c, const ModelRecord* record,
                                               const char* deviceId, const char* helperKey, bool openFlagA,
                                               bool openFlagB)
    : CFpgaCcdModel(c.family, record, deviceId, helperKey, openFlagA, openFlagB), member_(c)
{
}

// ---- camera slots ----

bool CFpgaCcdSecondRevision::ApplyResolution(unsigned index)
{
    const unsigned i = index == 0 ? 0 : 1;
    Hold hold(*this);
    const TwinSensor& sensor = *member_.sensor;
    if (sensor.bayerByIndex[i] >= 0) bayerOrder = static_cast<std::uint32_t>(sensor.bayerByIndex[i]);
    // At the reduced resolution the camera sends its own raw frame, which the pipeline scales.
    return ApplyResolutionTwo(i, nullptr, i == 1 ? sensor.rawWidth1 : 0, i == 1 ? sensor.rawHeight1 : 0,
                              Constants().indexLoaders[i]);
}

HRESULT CFpgaCcdSecondRevision::get_PixelSize(unsigned index, float* x, float* y) const
{
    return PixelSizeAt(member_.sensor->pixelSize, index, x, y);
}

// ---- transport and helper slots ----

int CFpgaCcdSecondRevision::QueryParam(int which) { return which != 0 ? member_.sensor->query : member_.queryZero; }

HRESULT CFpgaCcdSecondRevision::put_ExpoTime(std::uint32_t microseconds)
{
    // The law of the resolution that is set, read under the same hold as the writes.
    Hold hold(*this);
    SetExposureWith(member_.laws->index[resolutionIndex == 0 ? 0 : 1], microseconds);
    return S_OK;
}

HRESULT CFpgaCcdSecondRevision::put_ExpoAGain(std::uint16_t percent)
{
    SetGainWith(member_.laws->gain, percent);
    return S_OK;
}

bool CFpgaCcdSecondRevision::PrepareStill(unsigned index, bool entering)
{
    const unsigned i = index == 0 ? 0 : 1;
    return SwitchStill(entering, Constants().indexLoaders[i], [this, i](std::uint32_t e, std::uint16_t g) {
        return WriteStillFrame(*member_.laws, member_.name, i, e, g);
    });
}
