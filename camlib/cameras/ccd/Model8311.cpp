#include "ccd/Model8311.h"

#include <algorithm>
#include <stdexcept>

#include "ccd/CcdShared.h"
#include "services/LibraryEntry.h"
#include "zarvix_flags.h"

namespace ccd {

namespace {

using fpga::ExposureRange;
using fpga::Form;

constexpr ModelResolutionEntry kRes8311[] = {{2048, 1536, 1, 1}, {640, 480, 3, 1}};
constexpr ModelResolutionEntry kRes8500[] = {{2560, 1920, 1, 1}, {1280, 960, 2, 1}};
constexpr ModelResolutionEntry kRes8510[] = {{2592, 1944, 1, 1}, {560, 420, 4, 1}};

FirstRevisionConstants Base(std::uint16_t pid, const ModelResolutionEntry* res, std::uint32_t frameBuffer,
                            std::uint32_t transfer, const ExposureRange& exposure)
{
    FirstRevisionConstants c;
    c.pid = pid;
    c.resolutions = res;
    c.resolutionCount = 2;
    c.frameBufferSize = frameBuffer;
    c.transferSize = transfer;
    c.maxSpeed = 1;
    c.exposureMin = exposure.minimum;
    c.exposureMax = exposure.maximum;
    c.exposureDefault = exposure.defaultValue;
    // The open decides the form; until then the 2-word form.
    c.fiveByteFlag = false;
    c.perResolutionExposure = true;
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

} // namespace

const FirstRevisionConstants& Constants8311()
{
    static const FirstRevisionConstants c = [] {
        FirstRevisionConstants k = Base(0x8311, kRes8311, 3316224, 524288, {200, 60000000, 50000});
        k.bayer = 0;
        k.name = "FpgaCcd34";
        k.load[0] = LoadCcdTimingA0;
        k.load[1] = LoadCcdTimingA1;
        k.law = fpga::LawFpgaCcd34;
        k.gain = &fpga::kGainFpgaCcd34;
        k.still = fpga::StillFpgaCcd34;
        k.rangeRule = FirstRevisionRange::ByFormAndIndex;
        k.range[0] = {178, 77376, 77376};
        k.range[1] = {184, 23000, 23000};
        k.fiveByteRange = {200, 60000000, 50000};
        k.rangeRecord = FirstRevisionConstants::RangeRecord::TwoWordOnly;
        k.rawWidth1 = 2048;
        k.rawHeight1 = 240;
        k.query[0] = 41;
        k.query[1] = 6;
        k.pixelSize = 3.45f;
        k.wb[0] = 368;
        k.wb[1] = 256;
        k.wb[2] = 371;
        const double m[9] = {1.34701,   -0.322637, -0.031562, -0.103847, 1.356682,
                             -0.277828, 0.087038,  -0.516015, 1.340615};
        std::copy(m, m + 9, k.matrix);
        k.linear = &kCcdLutLinear34;
        k.opensOnUse = true;
        return k;
    }();
    return c;
}

const FirstRevisionConstants& Constants8500()
{
    static const FirstRevisionConstants c = [] {
        FirstRevisionConstants k = Base(0x8500, kRes8500, 5000192, 327680, {203, 103000, 50000});
        k.bayer = 4;
        k.name = "FpgaCcd36";
        k.load[0] = LoadCcdTimingB0;
        k.load[1] = LoadCcdTimingB1;
        k.law = fpga::LawFpgaCcd36;
        k.gain = &fpga::kGainFpgaCcd36;
        k.still = Still8500;
        k.rangeRule = FirstRevisionRange::Fixed;
        k.range[0] = k.range[1] = {203, 103000, 50000};
        k.rangeRecord = FirstRevisionConstants::RangeRecord::Never;
        k.rawWidth1 = 2560;
        k.rawHeight1 = 960;
        k.bayerByIndex[0] = 0;
        k.bayerByIndex[1] = 3;
        k.query[0] = 9;
        k.query[1] = 5;
        k.pixelSize = 3.4f;
        k.wb[0] = 379;
        k.wb[1] = 256;
        k.wb[2] = 343;
        const double m[9] = {1.65185, -0.591291, -0.06056, -0.194473, 1.6106, -0.416127, -0.00247, -0.797703, 1.80017};
        std::copy(m, m + 9, k.matrix);
        k.linear = &kCcdLutLinear36;
        return k;
    }();
    return c;
}

const FirstRevisionConstants& Constants8510()
{
    static const FirstRevisionConstants c = [] {
        FirstRevisionConstants k = Base(0x8510, kRes8510, 5213024, 331776, {212, 77503, 77503});
        k.bayer = 2;
        k.name = "FpgaCcd38";
        k.load[0] = LoadCcdTimingC0;
        k.load[1] = LoadCcdTimingC1;
        k.law = fpga::LawFpgaCcd38;
        k.gain = &fpga::kGainFpgaCcd34;
        k.still = Still8510;
        k.rangeRule = FirstRevisionRange::ByIndex;
        k.range[0] = {212, 77503, 77503};
        k.range[1] = {254, 27649, 27649};
        k.rangeRecord = FirstRevisionConstants::RangeRecord::Always;
        k.rawWidth1 = 2240;
        k.rawHeight1 = 210;
        k.query[0] = 30;
        k.query[1] = 4;
        k.pixelSize = 2.775f;
        k.wb[0] = 397;
        k.wb[1] = 256;
        k.wb[2] = 371;
        const double m[9] = {1.493814,  -0.469627, -0.066095, -0.185461, 1.452483,
                             -0.345314, 0.060192,  -0.581342, 1.465509};
        std::copy(m, m + 9, k.matrix);
        k.linear = &kCcdLutLinear38;
        return k;
    }();
    return c;
}

} // namespace ccd

using namespace ccd;

namespace {

// A record without a loader of each index or a law is refused.
const FpgaCcdConstants& WithFamilyLoad(const FirstRevisionConstants& c)
{
    if (!c.load[0] || !c.load[1] || !c.law || !c.gain || !c.still)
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
    std::copy(c.wb, c.wb + 3, initialGains);
    if (c.linear) {
        // Only a complete table is handed over; a table with open entries would clip.
        const fpga::RawTableHandOver t = fpga::HandOverRawTable(c.linear->values, c.linear->missing);
        linearTable8 = t.table8;
        linearTable16 = t.table16;
        ApplyLinearTable();
    }
}

void CFpgaCcdFirstRevision::OpenOnUse()
{
    if (model_.opensOnUse) EnsureOpen();
}

bool CFpgaCcdFirstRevision::EnsureOpen()
{
    Hold hold(*this);
    if (IsOpen()) return false;
    bool ok = Open(false);
    if (ok) {
        const std::int32_t state = QueryDriverState();
        ok = state >= 0;
        if (ok && state == 0) {
            ResetDevice();
            Wait(30);
            SetDriverMode();
        }
        ok = ok && bSystemInit(1) && bSystemInit(0) && bSystemInit(1);
    }
    if (!ok) {
        // Getters and setters call this again and again while the camera fails: a transport
        // left open here would keep a handle each time.
        Close();
        modelFlagByte_ = 0;
        return false;
    }
    firmwareRevision_ = ReadFirmwareRevision();
    SetOpenFlag(true);
    modelFlagByte_ = firmwareRevision_ == 1 ? 1 : 0;
    return true;
}

bool CFpgaCcdFirstRevision::OpenDevice()
{
    if (EnsureOpen()) AfterOpen();
    return IsOpen();
}

void CFpgaCcdFirstRevision::WriteTiming(const fpga::TimingWrite& w)
{
    if (Form() == fpga::Form::FiveByte)
        WriteRegisterEx(w.reg, w.value);
    else
        WriteRegister2Word(w.reg, w.value);
}

void CFpgaCcdFirstRevision::WritePeriod(const fpga::PeriodExposure& x)
{
    if (x.hasWhole) WriteTiming(x.wholeWrite);
    WriteTiming(x.shutterWrite);
}

// ---- camera slots ----

bool CFpgaCcdFirstRevision::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    OpenOnUse();
    const unsigned i = index == 0 ? 0 : 1;
    if (model_.bayerByIndex[i] >= 0) bayerOrder = static_cast<std::uint32_t>(model_.bayerByIndex[i]);
    using RR = FirstRevisionConstants::RangeRecord;
    const bool record =
        model_.rangeRecord == RR::Always || (model_.rangeRecord == RR::TwoWordOnly && Form() == fpga::Form::TwoWord);
    const fpga::ExposureRange& r = model_.range[i];
    const std::uint32_t range[3] = {r.minimum, r.maximum, r.defaultValue};
    return ApplyResolutionTwo(i, record ? range : nullptr, i == 1 ? model_.rawWidth1 : 0,
                              i == 1 ? model_.rawHeight1 : 0, model_.load[i]);
}

void CFpgaCcdFirstRevision::PrepareResolution(unsigned index, int)
{
    // The switch acts on the index alone; a failed load shows in the still's frame read.
    PrepareStill(index);
}

bool CFpgaCcdFirstRevision::PrepareStill(unsigned index)
{
    return SwitchStill(index, model_.load[index == 0 ? 0 : 1], &CFpgaCcdFirstRevision::WriteStill);
}

bool CFpgaCcdFirstRevision::WriteStill(CFpgaCcdModel& model, std::uint32_t e, std::uint16_t g)
{
    auto& self = static_cast<CFpgaCcdFirstRevision&>(model);
    self.OpenOnUse();
    const fpga::StillPeriod s = self.model_.still(e, g, self.speedLevel, self.Form(), self.resolutionIndex);
    fpga::TraceStillFold(self.model_.name, s.fold);
    self.WritePeriod(s.exposure);
    self.WriteTiming(s.gain.write);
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
        if (Form() == fpga::Form::FiveByte)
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
    const std::uint32_t count = std::min<std::uint32_t>(
        modelRecord_ ? modelRecord_->previewCount : model_.resolutionCount, model_.resolutionCount);
    return PixelSizeOfRow(model_.pixelSize, model_.resolutions, count, index, x, y);
}

void CFpgaCcdFirstRevision::DefaultColorMatrix(double matrix[9]) const
{
    std::copy(model_.matrix, model_.matrix + 9, matrix);
}

void CFpgaCcdFirstRevision::DefaultWBGain(std::int32_t gains[3]) const { std::copy(model_.wb, model_.wb + 3, gains); }

// ---- transport and helper slots ----

int CFpgaCcdFirstRevision::QueryParam(int which) { return which != 0 ? model_.query[0] : model_.query[1]; }

HRESULT CFpgaCcdFirstRevision::put_ExpoTime(std::uint32_t microseconds)
{
    OpenOnUse();
    // The shutter is computed from the index and speed that are set, under the same hold.
    Hold hold(*this);
    WritePeriod(fpga::PeriodShutterExposure(model_.law(resolutionIndex, Form()), microseconds, speedLevel));
    return S_OK;
}

HRESULT CFpgaCcdFirstRevision::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    WriteTiming(fpga::GainWriteOf(*model_.gain, percent, Form()).write);
    return S_OK;
}
