#include "ccd/Model8080.h"

#include <algorithm>

#include "ccd/CcdShared.h"
#include "services/LibraryEntry.h"

namespace ccd {

namespace {

using fpga::Form;

constexpr ModelResolutionEntry kRes1024[] = {{1024, 768, 1, 1}};
constexpr ModelResolutionEntry kRes1600[] = {{1600, 1200, 1, 1}};

constexpr std::int32_t kWb8080[3] = {352, 218, 305};
constexpr double kMatrix8080[9] = {1.54096,   -0.529985, -0.0109804, -0.224953, 1.48832,
                                   -0.263372, 0.0341369, -0.733514,  1.69938};
// The colour 1360 x 1024 sensor's defaults (those of the 0x9146 model).
constexpr std::int32_t kWb1360[3] = {337, 221, 311};
constexpr double kMatrix1360[9] = {1.61359,   -0.576641, -0.0369465, -0.246383, 1.64853,
                                   -0.402151, 0.0333748, -0.752198,  1.71882};

struct Colour1600 {
    std::int32_t wb[3];
    double matrix[9];
};
const Colour1600& Colour1600Defaults()
{
    static const Colour1600 c = [] {
        Colour1600 k{};
        fpga::get_DefaultWBGainCcdC(k.wb);
        fpga::get_DefaultColorMatrixCcdC(k.matrix);
        return k;
    }();
    return c;
}

FpgaCcdConstants Single(std::uint16_t pid, int model, const ModelResolutionEntry* res, std::uint32_t bayer,
                        const fpga::ExposureRange& range, bool fiveByte)
{
    FpgaCcdConstants c;
    c.pid = pid;
    c.resolutions = res;
    c.bayer = bayer;
    c.maxSpeed = 1;
    c.exposureMin = range.minimum;
    c.exposureMax = range.maximum;
    c.exposureDefault = range.defaultValue;
    c.fiveByteFlag = fiveByte;
    c.timing = FindCcdMemberTiming(model);
    c.resolutionForm = FpgaResolutionForm::ANoFreeRun;
    const fpga::FrameRead read = res == kRes1024   ? fpga::FrameRead{262144, 1024 * 768}
                                 : res == kRes1360 ? fpga::kReadFrameCcdC
                                                   : fpga::kReadFrameCcdD;
    c.transferSize = read.transferSize;
    c.frameBytes = read.frameSize;
    c.frameBufferSize = res == kRes1024 ? 787968 : (res == kRes1360 ? 1394512 : 1922112);
    return c;
}

FpgaCcdConstants Colour(FpgaCcdConstants c, const std::int32_t* wb, const double* matrix)
{
    c.wbGains = wb;
    c.colourMatrix = matrix;
    c.option10 = 1;
    return c;
}

constexpr fpga::ExposureRange kRange8080{160, 60000000, 62000}, kRange1360{127, 60000000, 110000};

FpgaCcdSingleMember PeriodMember(SingleOpen open, const fpga::PeriodLaw& two, const fpga::PeriodLaw* five,
                                 fpga::GainLaw gain, const CcdLookupTable* raw = nullptr)
{
    FpgaCcdSingleMember m;
    m.open = open;
    m.periodTwoWord = &two;
    m.periodFiveByte = five;
    m.gain = gain;
    m.rawTable = raw;
    return m;
}

// The control-register models: the family's open and stop, a frame-length law.
FpgaCcdSingleMember FrameMember(const fpga::FrameLaw& law, fpga::GainLaw gain, const CcdLookupTable* raw = nullptr)
{
    FpgaCcdSingleMember m;
    m.open = SingleOpen::Family;
    m.stopByFlag = false;
    m.frameLaw = &law;
    m.gain = gain;
    m.rawTable = raw;
    return m;
}

FpgaCcdSingleMember Member1600(FpgaCcdSingleMember m)
{
    m.queryParam = fpga::QueryParamCcdD(0);
    m.pixelSize = 4.4f;
    return m;
}

} // namespace

const FpgaCcdConstants& Constants8080()
{
    static const FpgaCcdConstants c = Colour(Single(0x8080, 25, kRes1024, 2, kRange8080, false), kWb8080, kMatrix8080);
    return c;
}
const FpgaCcdConstants& Constants7140()
{
    static const FpgaCcdConstants c = Single(0x7140, 26, kRes1360, 4, fpga::kExpTimeRangeCcdD, false);
    return c;
}
const FpgaCcdConstants& Constants7141()
{
    static const FpgaCcdConstants c = Single(0x7141, 27, kRes1360, 4, kRange1360, false);
    return c;
}
const FpgaCcdConstants& Constants8149()
{
    static const FpgaCcdConstants c = Single(0x8149, 28, kRes1360, 4, kRange1360, true);
    return c;
}
const FpgaCcdConstants& Constants8140()
{
    static const FpgaCcdConstants c =
        Colour(Single(0x8140, 29, kRes1360, 1, fpga::kExpTimeRangeCcdD, false), kWb1360, kMatrix1360);
    return c;
}
const FpgaCcdConstants& Constants8146()
{
    static const FpgaCcdConstants c = Colour(Single(0x8146, 30, kRes1360, 1, kRange1360, false), kWb1360, kMatrix1360);
    return c;
}
const FpgaCcdConstants& Constants8148()
{
    static const FpgaCcdConstants c = Colour(Single(0x8148, 31, kRes1360, 1, kRange1360, true), kWb1360, kMatrix1360);
    return c;
}
const FpgaCcdConstants& Constants8200()
{
    static const FpgaCcdConstants c = Colour(Single(0x8200, 32, kRes1600, 1, fpga::kExpTimeRangeCcdE, false),
                                             Colour1600Defaults().wb, Colour1600Defaults().matrix);
    return c;
}
const FpgaCcdConstants& Constants8206()
{
    static const FpgaCcdConstants c = Colour(Single(0x8206, 33, kRes1600, 0, fpga::kExpTimeRangeCcdE, true),
                                             Colour1600Defaults().wb, Colour1600Defaults().matrix);
    return c;
}

const FpgaCcdSingleMember& Member8080()
{
    static const FpgaCcdSingleMember m = [] {
        FpgaCcdSingleMember k =
            PeriodMember(SingleOpen::DriverState, fpga::kLawI, nullptr, fpga::kGainCcdE, &kCcdLutT2);
        k.queryParam = 16;
        return k;
    }();
    return m;
}
const FpgaCcdSingleMember& Member7140()
{
    static const FpgaCcdSingleMember m =
        PeriodMember(SingleOpen::DriverState, fpga::kLawJ, nullptr, fpga::kGainFpgaCcd23);
    return m;
}
const FpgaCcdSingleMember& Member7141()
{
    static const FpgaCcdSingleMember m =
        PeriodMember(SingleOpen::Revision, fpga::kLawFpgaCcd21.twoWord, &fpga::kLawFpgaCcd21.fiveByte, fpga::kGainCcdF);
    return m;
}
const FpgaCcdSingleMember& Member8149()
{
    static const FpgaCcdSingleMember m = FrameMember(fpga::kLawK, fpga::kGainCcdG);
    return m;
}
const FpgaCcdSingleMember& Member8140()
{
    static const FpgaCcdSingleMember m =
        PeriodMember(SingleOpen::DriverState, fpga::kLawJ, nullptr, fpga::kGainFpgaCcd23, &kCcdLutT3);
    return m;
}
const FpgaCcdSingleMember& Member8146()
{
    static const FpgaCcdSingleMember m = PeriodMember(SingleOpen::Revision, fpga::kLawFpgaCcd21.twoWord,
                                                      &fpga::kLawFpgaCcd21.fiveByte, fpga::kGainFpgaCcd21, &kCcdLutT3);
    return m;
}
const FpgaCcdSingleMember& Member8148()
{
    static const FpgaCcdSingleMember m = FrameMember(fpga::kLawK, fpga::kGainCcdH, &kCcdLutT3);
    return m;
}
const FpgaCcdSingleMember& Member8200()
{
    static const FpgaCcdSingleMember m = [] {
        FpgaCcdSingleMember k = Member1600(PeriodMember(SingleOpen::RevisionBayer, fpga::kLawL.twoWord,
                                                        &fpga::kLawL.fiveByte, fpga::kGainCcdI, &kCcdLutT4));
        k.bayerRevisionOne = 0;
        k.bayerOther = 1;
        return k;
    }();
    return m;
}
const FpgaCcdSingleMember& Member8206()
{
    static const FpgaCcdSingleMember m = Member1600(FrameMember(fpga::kLawM, fpga::kGainCcdJ, &kCcdLutT4));
    return m;
}

} // namespace ccd

using namespace ccd;

CFpgaCcdModel8080::CFpgaCcdModel8080(const FpgaCcdConstants& constants, const FpgaCcdSingleMember& member,
                                     const ModelRecord* record, const char* deviceId, const char* helperKey,
                                     bool openFlagA, bool openFlagB)
    : CFpgaCcdModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), member_(member)
{
    // The raw table goes to the 8-bit pipeline right after the helper; a table the maker's
    // data leaves incomplete stays out rather than mapping samples to guessed values.
    if (member_.rawTable) InstallLookupTable(*member_.rawTable);
}

void CFpgaCcdModel8080::StopSensor()
{
    if (!member_.stopByFlag) {
        CFpgaCcdModel::StopSensor();
        return;
    }
    {
        Hold hold(*this);
        WriteRegister(0, 3);
    }
    Close();
}

HRESULT CFpgaCcdModel8080::get_PixelSize(unsigned index, float* x, float* y) const
{
    const FpgaCcdConstants& c = Constants();
    const std::uint32_t count =
        std::min<std::uint32_t>(modelRecord_ ? modelRecord_->previewCount : c.resolutionCount, c.resolutionCount);
    return PixelSizeOfRow(member_.pixelSize, c.resolutions, count, index, x, y);
}

void CFpgaCcdModel8080::DefaultColorMatrix(double matrix[9]) const
{
    if (Constants().colourMatrix)
        std::copy(Constants().colourMatrix, Constants().colourMatrix + 9, matrix);
    else
        CFpgaCcdModel::DefaultColorMatrix(matrix);
}

void CFpgaCcdModel8080::DefaultWBGain(std::int32_t gains[3]) const
{
    if (Constants().wbGains)
        std::copy(Constants().wbGains, Constants().wbGains + 3, gains);
    else
        CFpgaCcdModel::DefaultWBGain(gains);
}

int CFpgaCcdModel8080::QueryParam(int) { return member_.queryParam; }

bool CFpgaCcdModel8080::OpenDevice()
{
    if (member_.open == SingleOpen::Family) return CFpgaCcdModel::OpenDevice();
    const std::uint32_t bayer[2] = {member_.bayerOther, member_.bayerRevisionOne};
    return OpenDeviceCcdB(member_.open != SingleOpen::DriverState,
                          member_.open == SingleOpen::RevisionBayer ? bayer : nullptr);
}

HRESULT CFpgaCcdModel8080::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    if (member_.frameLaw) {
        WriteFrameExposure(fpga::FrameLengthExposure(*member_.frameLaw, microseconds, speedLevel, lines));
        return S_OK;
    }
    const Form form = CurrentForm();
    const fpga::PeriodLaw& law =
        form == Form::FiveByte && member_.periodFiveByte ? *member_.periodFiveByte : *member_.periodTwoWord;
    const fpga::PeriodExposure x = fpga::PeriodShutterExposure(law, microseconds, speedLevel);
    if (x.hasWhole) WriteRegister(x.wholeWrite.reg, x.wholeWrite.value);
    WriteRegister(x.shutterWrite.reg, x.shutterWrite.value);
    return S_OK;
}

HRESULT CFpgaCcdModel8080::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    const fpga::GainWrite g = fpga::GainWriteOf(member_.gain, percent, CurrentForm());
    if (g.form == Form::FiveByte)
        WriteRegisterEx(g.write.reg, g.write.value);
    else
        WriteRegister(g.write.reg, g.write.value);
    return S_OK;
}
