/*
 * Implements one sensor family from data: each TenMpModel pairs constants with a window layout, an
 * exposure law and an optional gain law, and CModel1148 branches on those instead of on the model.
 * Bring-up resets the chip, sets its PLL, sends the fixed writes, then the window and line length
 * for the current index and sampling. Exposure is counted in lines, so it depends on the clock set
 * by the speed and on the LineLength left by SetLineLength10Mp. A change of sampling alters the
 * line length and therefore ends with a new exposure.
 */
#include "cmos/Model1148.h"

#include <algorithm>

#include "cmos/Model1188.h"

using namespace cmos;

namespace {

const ModelResolutionEntry kRes3584[3] = {{3584, 2746, 1, 1}, {1792, 1372, 2, 1}, {896, 680, 4, 1}};
const ModelResolutionEntry kRes3328[2] = {{3328, 2548, 1, 1}, {1664, 1272, 2, 1}};
constexpr ExposureRange kExposure1148{50, 2000000, 150000};
constexpr ExposureRange kExposure10Mp{100, 2000000, 150000};
constexpr QueryAnswers kQuery3584{8, 26, 70};
constexpr QueryAnswers kQuery3328{9, 26, 26};
constexpr std::uint16_t kHold = 0x0104;

// Two independent choices fill the constants: the layout decides sizes, row counts and query
// answers, while mono decides the Bayer code, colour data, exposure range and option10. Buffer
// size and flags are passed in because models with the same layout can differ in them.
ModelConstants TenMpConstants(bool layout3328, bool mono, std::uint32_t buffer, std::uint64_t flags)
{
    ModelConstants c;
    c.resolutions = layout3328 ? kRes3328 : kRes3584;
    c.resolutionCount = layout3328 ? 2 : 3;
    c.frameBufferSize = buffer;
    c.transferSize = layout3328 ? 425984 : 458752;
    c.endpoint = 1;
    c.slots = 4;
    c.initialLineLength = 14880;
    c.lookupTable = &TableC();
    c.bayer = mono ? 4 : 0;
    c.fullWidth = layout3328 ? 3328 : 3584;
    c.fullHeight = layout3328 ? 2548 : 2746;
    c.resolutionRows = layout3328 ? 3 : 5;
    c.maxSpeed = 3;
    c.initialSpeed = 3;
    c.exposure = mono ? kExposure1148 : kExposure10Mp;
    c.colour = mono ? &colour::kNone : &colour::k1188;
    c.pixelPitch = pitch::k1p67;
    c.query = layout3328 ? kQuery3328 : kQuery3584;
    c.option10 = mono ? 0 : 1;
    c.defaultParamsSpeed = 3;
    c.storedFlags = flags;
    return c;
}

// The bring-up's fixed writes after the PLL.
constexpr SensorWrite kInit10Mp[] = {
    {0x316C, 0x0429}, {0x3174, 0x8000}, {0x3E40, 0xDC05}, {0x3E42, 0x6E22}, {0x3E44, 0xDC22}, {0x3E46, 0xFF00},
    {0x3ED4, 0xF998}, {0x3ED6, 0x9789}, {0x3EDE, 0xE424}, {0x3EE0, 0xA43F}, {0x3EE2, 0xA4B7}, {0x3EEC, 0x1C21},
    {0x31AE, 0x0301}, {0x301A, 0x0010}, {0x3064, 0x0805}, {0x301E, 0x00A8},
};

// Window per layout and index: x start, x end, y start, y end, width, height, frame lines.
struct Window10Mp {
    std::uint16_t x0, x1, y0, y1, width, height, frameLines;
};
// The ends are inclusive: 3655 - 72 + 1 = 3584. Reduced modes read pixels in pairs, so the end is
// the last pair's second pixel. At half size pairs start every 4 columns, and 1792 pixels are 896
// pairs: 72 + 895 * 4 + 1 = 3653. At quarter size the step is 8: 72 + 447 * 8 + 1 = 3649.
constexpr Window10Mp kWindow3584[3] = {
    {72, 3655, 8, 2753, 3584, 2746, 3000}, {72, 3653, 8, 2749, 1792, 1372, 1600}, {72, 3649, 8, 2721, 896, 680, 1000}};
constexpr Window10Mp kWindow3328[2] = {{72, 3399, 8, 2555, 3328, 2548, 2800}, {72, 3397, 8, 2549, 1664, 1272, 1500}};
// Line length per layout and index: skip, bin (index 0 reads alike).
constexpr std::uint16_t kLine3584[3][2] = {{3720, 3720}, {2040, 3400}, {1200, 1700}};
constexpr std::uint16_t kLine3328[2][2] = {{3470, 3470}, {2040, 3400}};

} // namespace

namespace cmos {

// The data is a function-local static, built on the first call and kept until the program ends.
// CModel1148 holds just a reference to it, so a temporary would not do here.
const TenMpModel& TenMp1148()
{
    static const TenMpModel k{TenMpConstants(false, true, 9845760, 0x81000071), kRead10Mp3584, false, Exposure10Mp::A,
                              nullptr};
    return k;
}
const TenMpModel& TenMpC010()
{
    static const TenMpModel k{TenMpConstants(false, false, 9845760, 0x81000061), kRead10Mp3584, false, Exposure10Mp::B,
                              &kGainLaw2CB};
    return k;
}
const TenMpModel& TenMp3010()
{
    static const TenMpModel k{TenMpConstants(false, false, 9845760, 0x81000061), kRead10Mp3584, false, Exposure10Mp::C,
                              &kGainLaw2CB};
    return k;
}
const TenMpModel& TenMpC850()
{
    static const TenMpModel k{TenMpConstants(true, false, 8490240, 0x81000061), kRead10Mp3328, true, Exposure10Mp::B,
                              &kGainLaw2CB};
    return k;
}
const TenMpModel& TenMp3850()
{
    static const TenMpModel k{TenMpConstants(true, false, 8483584, 0x81000061), kRead10Mp3328, true, Exposure10Mp::B,
                              &kGainLaw2CB};
    return k;
}

} // namespace cmos

CModel1148::CModel1148(const TenMpModel& data, const ModelRecord* record, const char* deviceId, const char* helperKey,
                       bool openFlagA, bool openFlagB)
    : CUsb3CmosModel(data.constants, data.read, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

bool CModel1148::InitSensor10Mp()
{
    Hold hold(*this);
    W(0x0103, 0x0100);
    Wait(30);
    W(0x0100, 0x0000);
    W(kHold, 0x0100);
    W(0x0300, 0x0004);
    W(0x0302, 0x0001);
    W(0x0308, 0x0008);
    W(0x030A, 0x0001);
    W(0x0304, 0x0004);
    // 0x40 is 64, the value SetSensorClock10Mp computes for speed 3, which is also the initial
    // speed.
    W(0x0306, 0x0040);
    W(kHold, 0x0000);
    for (const SensorWrite& w : kInit10Mp) W(w.reg, w.value);
    SetWindow10Mp();
    SetLineLength10Mp();
    W(0x301A, 0x50DC);
    return true;
}

void CModel1148::SetSensorClock10Mp(std::uint16_t speed)
{
    Hold hold(*this);
    W(0x0100, 0x0000);
    // Speeds 0 to 3 give 40, 48, 56 and 64. A higher speed leaves the register as it was, though
    // streaming is still stopped and restarted. The factor in SetExposure10Mp rises in the same
    // proportion, 50 to 80, so the two formulas must change together.
    if (speed <= 3) W(0x0306, static_cast<std::uint16_t>(40 + 8 * speed));
    Wait(20);
    W(0x0100, 0x0100);
    Wait(30);
}

void CModel1148::SetExposure10Mp(std::uint32_t t, std::uint16_t speed)
{
    Hold hold(*this);
    // The lower limit also protects the subtraction below: the smallest product is 50 * 50 = 2500,
    // well above 1010, so the unsigned result cannot wrap.
    t = std::clamp<std::uint32_t>(t, data_.constants.exposure.minimum, 2000000);
    const std::uint64_t factor = 50 + 10 * std::min<std::uint16_t>(speed, 3);
    // With 10000 us, speed 3 and a line of 3720 this is (800000 - 1010) / 3720 = 214 rows. The
    // product is formed in 64 bits.
    std::uint64_t rows = (t * factor - 1010) / LineLength;
    if (data_.exposure == Exposure10Mp::A) rows = std::max<std::uint64_t>(rows, 1);
    // The row count can outgrow the 16-bit shutter register: 2 s at speed 3 with a line of 1200
    // makes 133332 rows. A longer line brings it back into range.
    const FittedShutter fit = FitShutterByLineLength(rows, LineLength);
    if (data_.exposure == Exposure10Mp::B) {
        // Compares with what the sensor last received, not with LineLength, so the normal length
        // is written again once a long exposure is over.
        if (fit.lineLength != lineLengthWritten) {
            W(0x300C, static_cast<std::uint16_t>(fit.lineLength));
            lineLengthWritten = fit.lineLength;
        }
    } else if (fit.lineLength != LineLength) {
        LineLength = fit.lineLength;
        W(0x300C, static_cast<std::uint16_t>(fit.lineLength));
    }
    W(0x3012, fit.lines);
}

void CModel1148::SetLineLength10Mp()
{
    Hold hold(*this);
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, data_.layout3328 ? 1 : 2);
    // i is limited to the layout's last entry, so an index beyond it reads the smallest mode.
    const std::uint16_t* row = data_.layout3328 ? kLine3328[i] : kLine3584[i];
    const std::uint16_t L = row[Skip() ? 0 : 1];
    // Both copies are set, which drops any longer line stored by an earlier exposure and keeps the
    // comparison in SetExposure10Mp true to the register.
    LineLength = lineLengthWritten = L;
    W(0x300C, L);
}

void CModel1148::SetWindow10Mp()
{
    Hold hold(*this);
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, data_.layout3328 ? 1 : 2);
    const Window10Mp& w = data_.layout3328 ? kWindow3328[i] : kWindow3584[i];
    static constexpr std::uint16_t kSampling[3] = {1, 3, 7};
    // Multiplying by 0x41 puts the step in two fields, at bit 0 and bit 6. Full size gives 0x0241,
    // half 0x02C3 and quarter 0x03C7; binning adds 0x0400, so half becomes 0x06C3.
    std::uint16_t mode = static_cast<std::uint16_t>(0x0200 + 0x41 * kSampling[i]);
    if (i > 0 && !Skip()) mode |= 0x0400;
    // The grouped hold keeps the sensor from using a half-written window; it is released after the
    // last write.
    W(kHold, 0x0100);
    W(0x0344, w.x0);
    W(0x0348, w.x1);
    W(0x0346, w.y0);
    W(0x034A, w.y1);
    W(0x0400, 0x0000);
    W(0x0404, 0x0010);
    W(0x034C, w.width);
    W(0x034E, w.height);
    W(0x3040, mode);
    W(0x300A, w.frameLines);
    W(0x3170, 0x0071);
    W(kHold, 0x0000);
}

HRESULT CModel1148::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    if (data_.gain)
        PutGain4(*this, *data_.gain, g);
    else
        W(0x305E, SetGainCode10M(g));
    return S_OK;
}

void CModel1148::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    // When SwitchStill returns false, neither the wait nor the 0x301A write takes place.
    if (!SwitchStill(index, entering, 0)) return;
    Wait(30);
    W(0x301A, 0x10DE);
}

void CModel1148::StopSensor()
{
    {
        // The inner block ends the Hold before EndStop is called.
        Hold hold(*this);
        Commands().bSystemInit(0);
        Wait(10);
        W(0x0103, 0x0100);
        Wait(30);
        Wait(20);
    }
    EndStop();
}

void CModel1148::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // At index 0 both samplings share one line length and the binning bit is not set, so there is
    // nothing to send.
    if (resolutionIndex == 0) return;
    // The row's defect table is in use on the grabber thread; it changes before its next frame.
    ReselectRowBeforeNextFrame();
    // Streaming stays off while window and line length change, so no frame mixes the two
    // samplings.
    W(0x0100, 0x0000);
    W(kHold, 0x0100);
    SetWindow10Mp();
    SetLineLength10Mp();
    W(kHold, 0x0000);
    W(0x0100, 0x0100);
    // Line length differs between the samplings, for example 3400 binned and 2040 skipped at half
    // size, so the old row count would give another exposure time.
    RefreshExposure();
}
