#include "ccd/Model8311.h"

#include <algorithm>
#include <stdexcept>

#include "ccd/CcdShared.h"
#include "services/LibraryEntry.h"
#include "zarvix_flags.h"

namespace ccd {

// Resolutions; frame buffer, transfer size, colour code (by index where it follows it); raw
// frame at index 1; pixel size; QueryParam for a nonzero type; white balance and matrix.
// clang-format off
const TwinSensor kSensorFpgaCcd34{{{2048, 1536, 1, 1}, {640, 480, 3, 1}}, 3316224, 524288, 0, {-1, -1}, 2048, 240, 3.45f, 41,
    {{368, 256, 371}, {1.34701, -0.322637, -0.031562, -0.103847, 1.356682, -0.277828, 0.087038, -0.516015, 1.340615}}};
const TwinSensor kSensorFpgaCcd36{{{2560, 1920, 1, 1}, {1280, 960, 2, 1}}, 5000192, 327680, 4, {0, 3}, 2560, 960, 3.4f, 9,
    {{379, 256, 343}, {1.65185, -0.591291, -0.06056, -0.194473, 1.6106, -0.416127, -0.00247, -0.797703, 1.80017}}};
const TwinSensor kSensorFpgaCcd38{{{2592, 1944, 1, 1}, {560, 420, 4, 1}}, 5213024, 331776, 2, {-1, -1}, 2240, 210, 2.775f, 30,
    {{397, 256, 371}, {1.493814, -0.469627, -0.066095, -0.185461, 1.452483, -0.345314, 0.060192, -0.581342, 1.465509}}};
// clang-format on
const FpgaColourDefaults kColourFpgaCcd41{
    {78, 50, 87}, {1.035416, -0.201492, 0.166076, -0.241309, 1.310634, -0.069325, -0.048737, -0.257595, 1.306332}};

FpgaCcdConstants TwoResolutionRecord(std::uint16_t pid, const ModelResolutionEntry* rows, std::uint32_t frameBuffer,
                                     std::uint32_t transfer, std::uint32_t bayer, const fpga::ExposureRange& exposure,
                                     CFpgaCcdModel::IndexLoader index0, CFpgaCcdModel::IndexLoader index1,
                                     const FpgaColourDefaults* colour)
{
    // The helper starts from the colour the camera answers.
    return FpgaCcdConstants{.pid = pid,
                            .resolutions = rows,
                            .resolutionCount = 2,
                            .frameBufferSize = frameBuffer,
                            .transferSize = transfer,
                            .bayer = bayer,
                            .maxSpeed = 1,
                            .exposureMin = exposure.minimum,
                            .exposureMax = exposure.maximum,
                            .exposureDefault = exposure.defaultValue,
                            .member = {.colour = colour},
                            .indexLoaders = {index0, index1}};
}

FpgaCcdConstants TwinRecord(std::uint16_t pid, const TwinSensor& sensor, const fpga::ExposureRange& exposure,
                            CFpgaCcdModel::IndexLoader index0, CFpgaCcdModel::IndexLoader index1)
{
    return TwoResolutionRecord(pid, sensor.rows, sensor.frameBuffer, sensor.transfer, sensor.bayer, exposure, index0,
                               index1, &sensor.colour);
}

namespace {

using fpga::ExposureRange;
using fpga::Form;
using RR = FirstRevisionConstants::RangeRecord;

// The record of one model: its twin's sensor, exposure range, loaders and laws; the range
// rule with the ranges by index (and the 5-byte form's), the QueryParam answer for 0, the
// linear table, and whether its getters and setters open the camera.
FirstRevisionConstants Record(std::uint16_t pid, const TwinSensor& sensor, const ExposureRange& exposure,
                              CFpgaCcdModel::IndexLoader index0, CFpgaCcdModel::IndexLoader index1, const char* name,
                              fpga::PeriodLaw (*law)(std::uint32_t, Form), const fpga::GainLaw& gain,
                              decltype(FirstRevisionConstants::still) still, FirstRevisionRange rule, RR record,
                              const ExposureRange& range0, const ExposureRange& range1, int queryZero,
                              const CcdLookupTable& linear, bool opensOnUse)
{
    FirstRevisionConstants c;
    static_cast<FpgaCcdConstants&>(c) = TwinRecord(pid, sensor, exposure, index0, index1);
    // The open decides the form; until then the 2-word form.
    c.fiveByteFlag = false;
    c.perResolutionExposure = true;
    c.sensor = &sensor;
    c.name = name;
    c.law = law;
    c.gain = &gain;
    c.still = still;
    c.rangeRule = rule;
    c.rangeRecord = record;
    c.range[0] = range0;
    c.range[1] = range1;
    c.fiveByteRange = exposure;
    c.queryZero = queryZero;
    c.linear = &linear;
    c.opensOnUse = opensOnUse;
    return c;
}

fpga::StillPeriod Still8500(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form, std::uint32_t)
{
    return fpga::StillFpgaCcd36(e, g, level, form);
}

fpga::StillPeriod Still8510(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form, std::uint32_t)
{
    return fpga::StillFpgaCcd38(e, g, level, form);
}

const FirstRevisionConstants* FirstRevisionRecords()
{
    // clang-format off
    static const FirstRevisionConstants r[3] = {
        Record(0x8311, kSensorFpgaCcd34, {200, 60000000, 50000}, LoadCcdTimingA0, LoadCcdTimingA1, "FpgaCcd34",
               fpga::LawFpgaCcd34, fpga::kGainFpgaCcd34, fpga::StillFpgaCcd34, FirstRevisionRange::ByFormAndIndex,
               RR::TwoWordOnly, {178, 77376, 77376}, {184, 23000, 23000}, 6, kCcdLutLinear34, true),
        Record(0x8500, kSensorFpgaCcd36, {203, 103000, 50000}, LoadCcdTimingB0, LoadCcdTimingB1, "FpgaCcd36",
               fpga::LawFpgaCcd36, fpga::kGainFpgaCcd36, Still8500, FirstRevisionRange::Fixed, RR::Never,
               {203, 103000, 50000}, {203, 103000, 50000}, 5, kCcdLutLinear36, false),
        Record(0x8510, kSensorFpgaCcd38, {212, 77503, 77503}, LoadCcdTimingC0, LoadCcdTimingC1, "FpgaCcd38",
               fpga::LawFpgaCcd38, fpga::kGainFpgaCcd34, Still8510, FirstRevisionRange::ByIndex, RR::Always,
               {212, 77503, 77503}, {254, 27649, 27649}, 4, kCcdLutLinear38, false),
    };
    // clang-format on
    return r;
}

} // namespace

const FirstRevisionConstants& Constants8311() { return FirstRevisionRecords()[0]; }
const FirstRevisionConstants& Constants8500() { return FirstRevisionRecords()[1]; }
const FirstRevisionConstants& Constants8510() { return FirstRevisionRecords()[2]; }

} // namespace ccd

using namespace ccd;

namespace {

// A record without a loader of each index or a law is refused.
const FpgaCcdConstants& WithFamilyLoad(const FirstRevisionConstants& c)
{
    if (!c.indexLoaders[0] || !c.indexLoaders[1] || !c.law || !c.gain || !c.still || !c.sensor)
        throw std::invalid_argument("a two-resolution model without its loads and laws");
    return c;
}

} // namespace

CFpgaCcdFirstRevision::CFpgaCcdFirstRevision(const FirstRevisionConstants& c, const ModelRecord* record,
                                             const char* deviceId, const char* helperKey, bool openFlagA,
                                             bool openFlagB)
    : CFpgaCcdModel(WithFamilyLoad(c), record, deviceId, helperKey, openFlagA, openFlagB), model_(c)
{
    // Auto exposure stays inside what one frame of these models can hold.
    aeTimeLimit = std::min<std::uint32_t>(c.exposureMax, 350000);
    // Only a complete table is handed over; a table with open entries would clip.
    if (c.linear) InstallLookupTable(*c.linear);
}

void CFpgaCcdFirstRevision::OpenOnUse()
{
    if (model_.opensOnUse) EnsureOpen();
}

bool CFpgaCcdFirstRevision::EnsureOpen()
{
    Hold hold(*this);
    if (OpenOnDemand(true)) return true;
    // Getters and setters call this again and again while the camera fails; they go on in
    // the 2-word form.
    if (!IsOpen()) Commands().modelFlagByte_ = 0;
    return false;
}

bool CFpgaCcdFirstRevision::OpenDevice()
{
    if (EnsureOpen()) AfterOpen();
    return IsOpen();
}

// ---- camera slots ----

bool CFpgaCcdFirstRevision::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    OpenOnUse();
    const unsigned i = index == 0 ? 0 : 1;
    const TwinSensor& sensor = *model_.sensor;
    if (sensor.bayerByIndex[i] >= 0) bayerOrder = static_cast<std::uint32_t>(sensor.bayerByIndex[i]);
    const bool record = model_.rangeRecord == FirstRevisionConstants::RangeRecord::Always ||
                        (model_.rangeRecord == FirstRevisionConstants::RangeRecord::TwoWordOnly &&
                         CurrentForm() == fpga::Form::TwoWord);
    const fpga::ExposureRange& r = model_.range[i];
    const std::uint32_t range[3] = {r.minimum, r.maximum, r.defaultValue};
    return ApplyResolutionTwo(i, record ? range : nullptr, i == 1 ? sensor.rawWidth1 : 0,
                              i == 1 ? sensor.rawHeight1 : 0, model_.indexLoaders[i]);
}

void CFpgaCcdFirstRevision::PrepareResolution(unsigned index, int)
{
    // The switch acts on the index alone; a failed load shows in the still's frame read.
    PrepareStill(index);
}

bool CFpgaCcdFirstRevision::PrepareStill(unsigned index)
{
    const unsigned i = index == 0 ? 0 : 1;
    return SwitchStill(i == 0, model_.indexLoaders[i],
                       [this](std::uint32_t e, std::uint16_t g) { return WriteStill(e, g); });
}

bool CFpgaCcdFirstRevision::WriteStill(std::uint32_t e, std::uint16_t g)
{
    OpenOnUse();
    const fpga::StillPeriod s = model_.still(e, g, speedLevel, CurrentForm(), resolutionIndex);
    fpga::TraceStillFold(model_.name, s.fold);
    WritePeriods(s.exposure, CurrentForm());
    WriteTiming(s.gain.form, s.gain.write);
    return true;
}

HRESULT CFpgaCcdFirstRevision::get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue)
{
    OpenOnUse();
    const std::uint32_t index = resolutionIndex;
    switch (model_.rangeRule) {
    case FirstRevisionRange::Fixed:
        return fpga::ExpTimeRangeOf(model_.range[0], minimum, maximum, defaultValue);
    case FirstRevisionRange::ByFormAndIndex:
        if (CurrentForm() == fpga::Form::FiveByte)
            return fpga::ExpTimeRangeOf(model_.fiveByteRange, minimum, maximum, defaultValue);
        break;
    case FirstRevisionRange::ByIndex:
        break;
    }
    if (index > 1) return E_INVALIDARG;
    return fpga::ExpTimeRangeOf(model_.range[index], minimum, maximum, defaultValue);
}

HRESULT CFpgaCcdFirstRevision::get_PixelSize(unsigned index, float* x, float* y) const
{
    return PixelSizeAt(model_.sensor->pixelSize, index, x, y);
}

// ---- transport and helper slots ----

int CFpgaCcdFirstRevision::QueryParam(int which) { return which != 0 ? model_.sensor->query : model_.queryZero; }

HRESULT CFpgaCcdFirstRevision::put_ExpoTime(std::uint32_t microseconds)
{
    OpenOnUse();
    // The shutter is computed from the index and speed that are set, under the same hold.
    Hold hold(*this);
    const fpga::Form form = CurrentForm();
    WritePeriods(fpga::PeriodShutterExposure(model_.law(resolutionIndex, form), microseconds, speedLevel), form);
    return S_OK;
}

HRESULT CFpgaCcdFirstRevision::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    const fpga::GainWrite g = fpga::GainWriteOf(*model_.gain, percent, CurrentForm());
    WriteTiming(g.form, g.write);
    return S_OK;
}
