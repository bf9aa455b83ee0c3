/*
 * Drives a family of Sony CCD cameras by writing numbered registers, with the figures that differ
 * between models kept in small tables chosen by writer or bring-up variant. A resolution change
 * stores the index, prepares the pipeline and starts the front end: probe the chip, write base
 * registers and frame geometry, then speed, exposure and a short free run. The methods share
 * hBlank, lineLength, frameLines and lineTime. Geometry has to be set before speed, and speed
 * before exposure, because each step computes from what the previous one stored. Register
 * sequences run under a Hold so that they are not interleaved.
 */
#include "ccd/SonyCcdFamily.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/ZeroDefaults.h"
#include "ccd/CcdShared.h"
#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "usbdev/SimProfilesCcd.h"
#include "zarvix_model_rules.h"

namespace ccd {

namespace {

// TriggerVariant writes a frame count here: 0 stops the sensor and 0xFFFF lets it run freely.
constexpr std::uint16_t kRegTrigger = 0x1500;

// The per-writer numbers of the speed law (line extension by level, line constants, the
// frame geometry written with it) and the packed registers' constants.
struct SpeedLaw {
    std::uint32_t extension[2]; // levels 0 and 1; 0 above
    std::uint32_t k1, k2;
    std::int32_t start[2], lines[2]; // index 0, any other index
    std::uint32_t c1, c2, c3;        // the A-form packed constants (C has its own list)
};

// Rows stand in the order of the SpeedWriter enumerators, since the enum value is the index; a new
// writer needs its row at the same position. Only the first two rows have a different geometry for
// the second resolution.
const SpeedLaw& LawOf(SpeedWriter w)
{
    static const SpeedLaw laws[6] = {
        {{800, 0}, 436, 3184, {61, 119}, {2261, 1211}, 0x2EE000, 0x1A02177, 0x32C17B},
        {{800, 30}, 436, 3184, {61, 140}, {2261, 1301}, 0x2EE000, 0x1A02177, 0x32C17B},
        {{2070, 700}, 454, 1830, {140, 140}, {1200, 1200}, 0x31A029, 0x1A02164, 0x356190},
        {{2070, 700}, 453, 1829, {140, 140}, {1181, 1181}, 0x320001, 0x1E0218F, 0x35E190},
        {{800, 30}, 484, 3872, {56, 56}, {3139, 3139}, 0x362001, 0x1E021B0, 0x3981B1},
        {{800, 30}, 452, 4702, {76, 76}, {3144, 3144}, 0x320000, 0x1E0218F, 0x356190},
    };
    return laws[static_cast<int>(w)];
}

// The packed registers of writers A, B, D, E, F and of writer C; C's last takes constant 3
// (0x1A12000).
constexpr PackedWrite kPackedA[] = {{0x03A, 0, 0}, {0x4D7, 0, 0}, {0x4D8, 1, 1}, {0x4FF, 0, 0},
                                    {0x500, 1, 1}, {0x4E2, 2, 2}, {0x50A, 2, 2}};
// Each entry is register, scale index and constant index, as WriteSpeedAd9928 uses them. The last
// one with an extension of 2070 gives 2070 x 8192 + 0x1A12000 = 0x2A3E000.
constexpr PackedWrite kPackedC[] = {{0x4D7, 0, 0}, {0x4D8, 1, 1}, {0x4FF, 0, 0}, {0x500, 1, 1}, {0x54F, 0, 0},
                                    {0x550, 1, 1}, {0x50A, 2, 2}, {0x4E2, 2, 2}, {0x4F5, 0, 3}};

// Probe register and code, and the base registers, of each bring-up.
struct BringUpData {
    std::uint16_t probeReg, probeCode;
    CcdPair base[6];
    // Slots of `base` past this count are zero-filled, and sending them would overwrite register 0
    // with 0, so loops must stop here.
    int baseCount;
    bool pauseFirst;
    // How long the sensor runs freely at the end of the bring-up, in FreeRunPulse.
    std::uint32_t pulseMs;
    // Variants C to G: the frame constants.
    std::uint16_t hBlank, lineLength;
    std::int32_t vStart, frameLines;
    std::uint32_t width, height;
};

const BringUpData& BringUpOf(BringUp v)
{
    // G is F's bring-up on another model.
    static const BringUpData data[6] = {
        {0xFFFB, 0x694, {{0x000, 20}, {0x138, 0xA2003}}, 2, false, 800, 0, 0, 0, 0, 0, 0},
        {0xFFFB, 0x694, {{0x000, 20}, {0x138, 0xA2504}}, 2, false, 800, 0, 0, 0, 0, 0, 0},
        {0xFFF9, 0x825, {{0x138, 0xA3B11}, {0x000, 20}}, 2, false, 800, 454, 1830, 140, 1200, 1376, 1040},
        {0xFFF9,
         0x825,
         {{0x1100, 1}, {0x138, 0xA3F1D}, {0x034, 0x11C04}, {0x036, 0x6666666}, {0x037, 0x6666666}, {0x000, 20}},
         6,
         true,
         300,
         453,
         1829,
         140,
         1181,
         1376,
         1040},
        {0xFFFD, 0x814, {{0x1200, 1}, {0x000, 20}}, 2, true, 600, 484, 3872, 56, 3139, 3388, 2712},
        {0xFFFC,
         0x834,
         {{0x1100, 1}, {0x138, 0xA2808}, {0x034, 0x11C0D}, {0x104, 4}, {0x000, 20}},
         5,
         true,
         600,
         452,
         4702,
         76,
         3144,
         4248,
         2836},
    };
    // There are six rows, so G has to be mapped to F before the value is used as an index.
    return data[static_cast<int>(v == BringUp::G ? BringUp::F : v)];
}

} // namespace

// Gives the pixel clock in MHz and the longest exposure in microseconds. Writer B ends at 1000
// seconds, the others at 3600, which still fits 32 unsigned bits. A value outside the enum gets
// A's law.
ExposureLaw ExposureLawOf(ExposureWriter w)
{
    switch (w) {
    case ExposureWriter::A:
        return {53.846, 3600000000u};
    case ExposureWriter::B:
        return {53.571, 1000000000u};
    case ExposureWriter::C:
        return {55.556, 3600000000u};
    case ExposureWriter::D:
        return {54.545, 3600000000u};
    }
    return {53.846, 3600000000u};
}

// Converts a gain in percent to decibels, subtracts an offset of 5.75 dB and counts steps of
// 0.0358 dB. With a factor of 1, 200 percent is 12.04 dB, and 6.29 / 0.0358 truncates to code 175.
// Percent must be above 0, as the logarithm has no finite value there.
std::uint32_t GainCode(std::uint16_t percent, const GainWriter& w)
{
    // A small gain can make the code negative. The cast through a signed integer keeps that
    // conversion defined, and the mask then leaves the low 16 bits.
    const double code = (20.0 * std::log10(percent * w.factor * 2.0 / 100.0) - 5.75) / 0.0358;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(code)) & 0xFFFFu;
}

// Extra clocks per line: a lower level stretches the line and slows the readout, and levels from 2
// up add nothing. Writer A at level 0 makes a line of 3184 + 800 = 3984 clocks.
std::uint32_t LineExtension(SpeedWriter w, std::uint16_t level) { return level < 2 ? LawOf(w).extension[level] : 0; }

SpeedTiming SpeedTimingOf(SpeedWriter w, std::int32_t resIndex)
{
    const SpeedLaw& law = LawOf(w);
    // Writers other than A and B use the first column for each resolution.
    const int at = (w == SpeedWriter::A || w == SpeedWriter::B) && resIndex != 0 ? 1 : 0;
    SpeedTiming t{law.k1,
                  law.k2,
                  law.start[at],
                  law.lines[at],
                  kPackedA,
                  std::size(kPackedA),
                  {law.c1, law.c2, law.c3, 0x1A12000}};
    // Only this list refers to the fourth constant, which the other writers carry without using.
    if (w == SpeedWriter::C) {
        t.packed = kPackedC;
        t.packedCount = std::size(kPackedC);
    }
    return t;
}

ProbeCode ProbeOf(BringUp v)
{
    const BringUpData& d = BringUpOf(v);
    return {d.probeReg, d.probeCode};
}

// For A and B the result is all zeros, because their geometry comes from LoadVTimingAd9928
// instead.
FrontEndFrame FrameOf(BringUp v)
{
    const BringUpData& d = BringUpOf(v);
    return {d.hBlank, d.lineLength, d.vStart, d.frameLines, d.width, d.height};
}

ExposureWords ComputeExposure(std::uint32_t t, std::int32_t lineTime, std::int32_t frameLines, const ExposureLaw& law)
{
    t = std::clamp<std::uint32_t>(t, 60, law.maximum);
    double l = lineTime > 0 ? static_cast<double>(t) * law.clockMHz / lineTime : 1.0;
    // Converting a double too large for 32 bits is undefined, hence the explicit ceiling.
    std::uint32_t lines = l >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(l);
    return ExposureWordsOf(std::max<std::uint32_t>(lines, 1), frameLines);
}

// An exposure shorter than the frame keeps the frame length and puts the unexposed lines in the
// shutter word, from bit 14 up. A longer one stretches the frame to one line more than the
// exposure. With 2261 frame lines, 135 lines give shutter 2126 and frame 2261, while 3000 lines
// give shutter 1 and frame 3001.
ExposureWords ExposureWordsOf(std::uint32_t lines, std::int32_t frameLines)
{
    // A negative line count would turn into a huge unsigned one and send each exposure down the
    // short path.
    const std::uint32_t frame = static_cast<std::uint32_t>(std::max(frameLines, 0));
    ExposureWords out{lines, 1u << 14, lines + 1};
    if (lines < frame) {
        out.shutter = (frame - lines) << 14;
        out.frame = frame;
    }
    return out;
}

} // namespace ccd

using namespace ccd;

CSonyCcdModel::CSonyCcdModel(const SonyCcdConstants& c, const ModelRecord* record, const char* deviceId,
                             const char* helperKey, bool openFlagA, bool openFlagB)
    : CEzusbSonyCcd(c.transferSize, 1, record, deviceId, 4, 0),
      PLHlperCcd<CSonyCcdModel>(helperKey, c.bayer, c.resolutions[0].width, c.resolutions[0].height,
                                c.resolutions[0].width, c.resolutions[0].height, openFlagA, openFlagB, c.optionSwitch,
                                record ? record->flags : 0, c.resolutionCount, c.maxSpeed, c.maxFan, c.frameBufferSize,
                                0, 0, 0.5, 1.0, 1.0),
      constants_(c)
{
    // Stands in for the line time until the first speed write computes it; exposure divides by it.
    lineTime = c.initialLineTime;
    hBlank = static_cast<std::uint16_t>(LawOf(c.speed).k1);
    lineLength = static_cast<std::uint16_t>(LawOf(c.speed).k2);
    // Has to come after constants_ is bound, as the defaults are read from there.
    ApplyHelperDefaults();
}

CSonyCcdModel::~CSonyCcdModel() = default;

void CSonyCcdModel::ApplyHelperDefaults()
{
    const SonyCcdConstants& c = constants_;
    speedLevel = c.defaultSpeed;
    aeTimeLimit = 350000;
    aeGainLimit = 500;
    // The first flag set, from 12 upwards, decides. The steps are 3, 12, 48, 192 and 768, each
    // four times the one before, which matches two more bits per sample.
    if (c.blackLevel) {
        // The black-level scale of the deepest raw format.
        if (ModelFlag(12))
            blackLevel = 12;
        else if (ModelFlag(13))
            blackLevel = 48;
        else if (ModelFlag(14))
            blackLevel = 192;
        else if (ModelFlag(15))
            blackLevel = 768;
        else
            blackLevel = 3;
    }
    if (c.wbGains) std::copy(c.wbGains, c.wbGains + 3, initialGains);
    if (c.colourMatrix) std::copy(c.colourMatrix, c.colourMatrix + 9, colourMatrix);
    pixelFormat = 3;
    gainMin = 100;
    gainMax = c.gainMax;
    gainDefault = 100;
    // The automatic exposure limits start from fixed figures and are cut to what the model allows,
    // so gainMax here and exposureMax below must be set first.
    aeGainLimit = std::min(aeGainLimit, gainMax);
    exposureMin = 60;
    exposureMax = c.exposureMax;
    exposureDefault = c.exposureDefault;
    aeTimeLimit = std::min(aeTimeLimit, exposureMax);
    videoModeExposure = c.exposureDefault;
    triggerModeExposure = std::min<std::uint32_t>(5000000, c.exposureMax);
    // Without gains of its own the model starts with the three channels equal.
    if (!c.wbGains) initialGains[0] = initialGains[1] = initialGains[2] = 256;
    // Runs last, so that the assignments above cannot overwrite what it loads.
    LoadStoredStateAndInit();
}

std::uint32_t CSonyCcdModel::ResWidth(unsigned i) const
{
    return i < constants_.resolutionCount ? constants_.resolutions[i].width : 0;
}
std::uint32_t CSonyCcdModel::ResHeight(unsigned i) const
{
    return i < constants_.resolutionCount ? constants_.resolutions[i].height : 0;
}

// ---- camera slots ----

bool CSonyCcdModel::ApplyResolution(unsigned index)
{
    if (index >= constants_.resolutionCount) return false;
    Hold hold(*this);
    // Stored before InitFrontEnd, because the bring-up selects timing table, geometry and speed
    // law by this index.
    resIndex = static_cast<std::int32_t>(index);
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    return InitFrontEnd();
}

void CSonyCcdModel::StopSensor()
{
    {
        Hold hold(*this);
        Wait(10);
        TriggerVariant(0, constants_.triggerVariant2);
    }
    // The hold's scope has ended by now, so the device is closed only after the trigger write is
    // done and the hold released.
    Close();
}

HRESULT CSonyCcdModel::get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const
{
    if (minimum) *minimum = 60;
    if (maximum) *maximum = constants_.exposureMax;
    if (defaultValue) *defaultValue = constants_.exposureDefault;
    return S_OK;
}

HRESULT CSonyCcdModel::get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum,
                                          std::uint16_t* defaultValue) const
{
    if (minimum) *minimum = 100;
    if (maximum) *maximum = constants_.gainMax;
    if (defaultValue) *defaultValue = 100;
    return S_OK;
}

HRESULT CSonyCcdModel::get_PixelSize(unsigned index, float* x, float* y) const
{
    // The smaller of the two counts is used, so a model record that lists more previews than the
    // resolution table has rows cannot lead past its end.
    const std::uint32_t count = std::min<std::uint32_t>(
        modelRecord_ ? modelRecord_->previewCount : constants_.resolutionCount, constants_.resolutionCount);
    return PixelSizeOfRow(constants_.pixelSize, constants_.resolutions, count, index, x, y);
}

void CSonyCcdModel::DefaultColorMatrix(double matrix[9]) const
{
    if (constants_.colourMatrix)
        std::copy(constants_.colourMatrix, constants_.colourMatrix + 9, matrix);
    else
        ZeroDefaultColorMatrix(matrix);
}

void CSonyCcdModel::DefaultWBGain(std::int32_t gains[3]) const
{
    if (constants_.wbGains)
        std::copy(constants_.wbGains, constants_.wbGains + 3, gains);
    else
        ZeroDefaultWBGain(gains);
}

// ---- register path ----

bool CSonyCcdModel::R(std::uint16_t reg, std::uint32_t* value)
{
    if (!IsHandleValid()) return false;
    std::uint8_t b[4] = {};
    std::uint32_t n = 0;
    // A short answer counts as a failure and leaves *value untouched, which the polling in
    // ProbeAd9928For relies on. The bytes arrive highest first: 99 28 06 94 becomes 0x99280694.
    if (!VenReq({1, 12, 0, reg}, b, 4, &n) || n < 4) return false;
    *value = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    return true;
}

bool CSonyCcdModel::HighBitDepthTransfer() const
{
    return modelflags::HasHighBitDepth(modelFlags) && IsHighBitDepthCode(pixelFormat);
}

// ---- transport slots ----

HRESULT CSonyCcdModel::TriggerVariant(std::uint16_t frames, bool variant2)
{
    // The count is preceded by a 0, so whatever was running is stopped before the new request. The
    // second variant gives the sensor 10 ms between the two writes.
    Hold hold(*this);
    W(kRegTrigger, 0);
    if (variant2) Wait(10);
    W(kRegTrigger, frames);
    return S_OK;
}

HRESULT CSonyCcdModel::Trigger(std::uint16_t frames) { return TriggerVariant(frames, constants_.triggerVariant2); }

void CSonyCcdModel::ApplyTriggerMode()
{
    Hold hold(*this);
    // The short body starts and stops the free run only.
    const bool v2 = constants_.triggerVariant2;
    if (constants_.triggerMode == TriggerModeBody::Short) {
        if (triggerMode_ == 0)
            TriggerVariant(0xFFFF, v2);
        else if (triggerMode_ == 1)
            TriggerVariant(0, v2);
    } else if (triggerMode_ == 0) {
        TriggerVariant(0xFFFF, v2);
    } else if (triggerMode_ == 1) {
        TriggerVariant(0, v2);
        W(0x2500, 1);
    } else if (triggerMode_ == 2) {
        // Free run is stopped before 0x2500 changes, and the single-frame request comes last so
        // that it already meets the new setting.
        TriggerVariant(0, v2);
        W(0x2500, 0);
        TriggerVariant(1, v2);
    }
    // Clears the transfer path after the trigger writes, in each mode, so data queued under the
    // previous mode does not reach the next read.
    Commands().bFX3DMAClear();
    Wait(30);
}

HRESULT CSonyCcdModel::GetTemperature(std::int16_t* tenths)
{
    if (!constants_.cooled) return CEzusbSonyCcd::GetTemperature(tenths);
    Hold hold(*this);
    if (!IsHandleValid()) return E_FAIL;
    if (!W(0x6000, 0) || !W(0x6000, 0)) return E_FAIL;
    std::uint32_t v = 0;
    // The value 0x7FFFFFFF is treated as no reading.
    if (!R(0x6000, &v) || v == 0x7FFFFFFFu) return E_FAIL;
    std::int32_t t = static_cast<std::int32_t>(v & 0xFFFF);
    // The reading is a signed 16-bit number in tenths of a degree: 0xFF9C is 65436 - 65536 = -100,
    // so -10.0 degrees.
    if (v > 0x7FFF) t = static_cast<std::int32_t>(v) - 0x10000;
    if (tenths) *tenths = static_cast<std::int16_t>(t);
    return S_OK;
}

int CSonyCcdModel::QueryParam(int which)
{
    // A negative queryParamTwo means the model has no separate answer for 2, which then gets the
    // general one.
    if (which == 2 && constants_.queryParamTwo >= 0) return constants_.queryParamTwo;
    return which == 1 ? constants_.queryParamOne : constants_.queryParamOther;
}

HRESULT CSonyCcdModel::GetFpgaVersion(std::uint16_t* version)
{
    if (!constants_.fpgaVersionAtFeff) return CEzusbSonyCcd::GetFpgaVersion(version);
    // The FPGA word by request 10; a failed read leaves the caller's value.
    std::uint16_t v = 0;
    if (!Commands().bFX2ReadFPGAV2(0xFEFF, &v)) return E_FAIL;
    if (version) *version = v;
    return S_OK;
}

// ---- helper slots ----

bool CSonyCcdModel::OpenDevice()
{
    return OpenDeviceSonyCcd(constants_.open == OpenBody::SystemInitFirst, constants_.open == OpenBody::PauseFirst);
}

std::int32_t CSonyCcdModel::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                      HANDLE stopEvent, bool)
{
    // The last argument is either fixed at 524288 or follows the width; 1376 pixels give 352256.
    return ReadFrameSonyCcd(node, width, height, stopEvent, constants_.frameReadB ? 0x80000 : width * 256);
}

void CSonyCcdModel::put_Speed(std::uint16_t level, bool force)
{
    ccd::PutSpeedCcd(*this, level, force, [this](std::uint16_t l) { SetSpeed(l); });
}

HRESULT CSonyCcdModel::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

HRESULT CSonyCcdModel::put_ExpoAGain(std::uint16_t percent)
{
    SetGain(percent);
    return S_OK;
}

HRESULT CSonyCcdModel::put_BlackLevelHw(std::uint16_t level)
{
    if (!constants_.blackLevel) return PLHlperBase::put_BlackLevelHw(level);
    Hold hold(*this);
    // Transfers without high bit depth need the level moved up six bits, so level 3 is written as
    // 192. The register value therefore depends on the pixel format at the time of the call.
    W(0x106, HighBitDepthTransfer() ? level : static_cast<std::uint32_t>(level) << 6);
    return S_OK;
}

HRESULT CSonyCcdModel::put_FanHw(std::uint16_t level)
{
    if (!constants_.cooled) return PLHlperBase::put_FanHw(level);
    Hold hold(*this);
    if (level == 0) {
        W(0xE000, 0);
        Wait(10);
        W(0xF000, 0);
        Wait(10);
        return 0;
    }
    W(0xB000, 0);
    Wait(10);
    W(0x2400, 1000);
    // Levels 1, 2 and 3 write 20, 30 and 35; anything higher writes 100.
    W(0x2300, level == 1 ? 20 : level == 2 ? 30 : level == 3 ? 35 : 100);
    Wait(20);
    return 0;
}

HRESULT CSonyCcdModel::put_TecHw(bool on)
{
    if (!constants_.cooled) return PLHlperBase::put_TecHw(on);
    Hold hold(*this);
    // Switching on ends with 1 in 0x2700 and switching off starts with 0 there, so the other
    // registers are written while it is off. The 0xB000 and 0xF000 writes are shared with
    // put_FanHw.
    if (on) {
        W(0xB000, 0);
        Wait(10);
        W(0xD000, 0);
        Wait(10);
        W(0xA000, 48);
        Wait(20);
        W(0x2700, 1);
        Wait(100);
    } else {
        W(0x2700, 0);
        Wait(100);
        W(0xF000, 0);
        Wait(10);
    }
    return 0;
}

HRESULT CSonyCcdModel::put_TecTargetHw(std::int32_t tenths)
{
    if (!constants_.cooled) return PLHlperBase::put_TecTargetHw(tenths);
    Hold hold(*this);
    // Negative targets go out as 16-bit two's complement with the upper half clear: -100 becomes
    // 0xFF9C, the same coding GetTemperature reads.
    W(0x2600, static_cast<std::uint16_t>(static_cast<std::int16_t>(tenths)));
    return 0;
}

void CSonyCcdModel::get_DefaultParams(ParameterSet* record)
{
    DefaultParamsWith(record, constants_.defaultsSpeed, constants_.defaultsFan);
}

// ---- family bodies ----

bool CSonyCcdModel::ProbeAd9928(std::uint16_t reg, std::uint16_t code, bool pauseFirst, DWORD start)
{
    // The expected answer is 0x9928 in the upper half and the code itself in the lower: code 0x694
    // must read back as 0x99280694.
    const std::uint32_t want = 0x99280000u | code;
    return ProbeAd9928For(reg, code, &want, 1, pauseFirst, start) != 0;
}

// Writes the code once, then polls until one of the accepted answers is read and returns it. Zero
// means the time ran out, so it cannot serve as an accepted answer.
std::uint32_t CSonyCcdModel::ProbeAd9928For(std::uint16_t reg, std::uint16_t code, const std::uint32_t* answers,
                                            std::size_t count, bool pauseFirst, DWORD start)
{
    Hold hold(*this);
    W(reg, code);
    // A read with the handle closed keeps the answer before it.
    std::uint32_t v = 0;
    for (;;) {
        if (pauseFirst) Wait(100);
        R(reg, &v);
        if (std::find(answers, answers + count, v) != answers + count) return v;
        // Checked after a read, so at least one attempt is made however late the call starts. The
        // 3 seconds count from the caller's `start`, and the unsigned difference stays right when
        // the tick counter wraps.
        if (GetTickCount() - start > 3000) return 0;
        if (!pauseFirst) Wait(30);
    }
}

bool CSonyCcdModel::LoadTable(const CcdPair* pairs, std::size_t count)
{
    Hold hold(*this);
    for (std::size_t i = 0; i < count; ++i) {
        // A row with register 0xFFFF is a pause of `value` milliseconds, not a write. The first
        // failed write ends the load with the remaining rows unsent.
        if (pairs[i].reg == 0xFFFF) {
            Wait(static_cast<std::uint32_t>(pairs[i].value));
            continue;
        }
        if (!W(static_cast<std::uint16_t>(pairs[i].reg), static_cast<std::uint32_t>(pairs[i].value))) return false;
    }
    return true;
}

void CSonyCcdModel::LoadVTimingAd9928(bool variantB)
{
    Hold hold(*this);
    // Only two resolutions have a table and a geometry column; for another index nothing is
    // written and the stored geometry stays.
    if (resIndex != 0 && resIndex != 1) return;
    const VTimingTable* table = constants_.vtiming[resIndex];
    if (table) LoadTable(table->data(), table->size());
    const SpeedLaw& law = LawOf(variantB ? SpeedWriter::B : SpeedWriter::A);
    hBlank = 436;
    lineLength = 3184;
    // Kept in the fields as well as written, because the exposure is later computed from
    // frameLines.
    vStart = law.start[resIndex];
    frameLines = law.lines[resIndex];
    W(0x1000, hBlank);
    W(0x2000, lineLength);
    W(0x3000, static_cast<std::uint32_t>(vStart));
    W(0x4000, static_cast<std::uint32_t>(frameLines));
    W(0x1300, 2748);
    W(0x1400, resIndex == 0 ? 2200 : 1092);
}

bool CSonyCcdModel::InitFrontEndAd9928(BringUp v)
{
    Hold hold(*this);
    const BringUpData& d = BringUpOf(v);
    // Taken before the probe, whose time limit is measured from it.
    const DWORD start = GetTickCount();
    // A chip that does not answer ends the bring-up before any setting is written.
    if (!ProbeAd9928(d.probeReg, d.probeCode, d.pauseFirst, start)) return false;
    for (int i = 0; i < d.baseCount; ++i)
        W(static_cast<std::uint16_t>(d.base[i].reg), static_cast<std::uint32_t>(d.base[i].value));
    W(0x5000, HighBitDepthTransfer() ? 1 : 0);
    if (v == BringUp::A || v == BringUp::B) {
        LoadVTimingAd9928(v == BringUp::B);
    } else {
        // Variants D to G send just the first 16 rows of the first timing table, whatever the
        // resolution, so that table must have at least 16.
        if (v != BringUp::C && constants_.vtiming[0]) LoadTable(constants_.vtiming[0]->data(), 16);
        WriteFrame(FrameOf(v));
        if (v != BringUp::C) {
            if (resIndex == 0) {
                W(0x2800, 0);
            } else {
                W(0x2800, 1);
                W(0x2900, 0);
            }
        }
    }
    FinishBringUp(d.pulseMs, v == BringUp::C || v == BringUp::D);
    return true;
}

void CSonyCcdModel::FinishBringUp(std::uint32_t pulseMs, bool variant2)
{
    Hold hold(*this);
    // The speed goes first because it sets the line time that SetExposure divides by. It is
    // forced, since the level itself has not changed and the registers still need writing. The 10
    // ms exposure is a starting value.
    put_Speed(speedLevel, true);
    SetExposure(10000);
    FreeRunPulse(pulseMs, variant2);
}

void CSonyCcdModel::WriteFrame(const FrontEndFrame& f)
{
    Hold hold(*this);
    // The fields hold the unextended geometry. Speed writes add their extension to it and exposure
    // counts against it, so fields and registers have to be set together.
    hBlank = f.hBlank;
    lineLength = f.lineLength;
    vStart = f.vStart;
    frameLines = f.frameLines;
    W(0x1000, hBlank);
    W(0x2000, lineLength);
    W(0x3000, static_cast<std::uint32_t>(vStart));
    W(0x4000, static_cast<std::uint32_t>(frameLines));
    W(0x1300, f.width);
    W(0x1400, f.height);
}

void CSonyCcdModel::FreeRunPulse(std::uint32_t ms, bool variant2)
{
    Hold hold(*this);
    TriggerVariant(0xFFFF, variant2);
    Wait(ms);
    TriggerVariant(0, variant2);
    // Only the free-running mode starts again; in the trigger modes the sensor is left stopped,
    // waiting for a request.
    if (triggerMode_ == 0) TriggerVariant(0xFFFF, variant2);
}

void CSonyCcdModel::SetSpeedAd9928(SpeedWriter w, std::uint16_t level)
{
    WriteSpeedAd9928(SpeedTimingOf(w, resIndex), LineExtension(w, level));
}

void CSonyCcdModel::WriteSpeedAd9928(const SpeedTiming& t, std::uint32_t e)
{
    Hold hold(*this);
    // Computed from the stored base length, so repeated speed changes do not add up: 3184 + 800
    // gives 3984 each time.
    lineTime = static_cast<std::int32_t>(lineLength + e);
    if (t.frameWords) {
        W(0x1800, t.k1 + e);
        W(0x1900, t.k2 + e);
        W(0x2100, static_cast<std::uint32_t>(t.start));
        W(0x2200, static_cast<std::uint32_t>(t.lines));
    }
    W(0x1000, hBlank + e);
    W(0x2000, lineLength + e);
    for (std::uint16_t reg : {0x4C1, 0x4C2, 0x4E9, 0x4EA, 0x562}) W(reg, lineLength + e);
    // Each packed register is E x 8192, E or E x 8193 plus one of the writer's constants.
    const std::uint32_t scaled[3] = {e * 8192, e, e * 8193};
    // For writer A at level 0, register 0x4D8 gets 800 + 0x1A02177 = 0x1A02497. The factor 8193
    // adds E at bit 13 and at bit 0 in one go, for registers that hold two line positions.
    for (std::size_t i = 0; i < t.packedCount; ++i)
        W(t.packed[i].reg, scaled[t.packed[i].scale] + t.constants[t.packed[i].constant]);
}

void CSonyCcdModel::SetExposureAd9928(const ExposureLaw& law, std::uint32_t t)
{
    // The line time a speed write changes is read under the same hold, so an exposure set beside
    // a speed change is computed from one line time or the other, never from half of one.
    Hold hold(*this);
    WriteExposureAd9928(ComputeExposure(t, lineTime, frameLines, law));
}

void CSonyCcdModel::WriteExposureAd9928(const ExposureWords& x)
{
    Hold hold(*this);
    W(0x075, x.shutter);
    // A long exposure enlarges the frame register but not the frameLines field, so the next short
    // exposure brings the normal frame length back.
    W(0x4000, x.frame);
}

void CSonyCcdModel::SetGainAd9928(const GainWriter& w, std::uint16_t percent)
{
    Hold hold(*this);
    W(w.reg, GainCode(percent, w));
}

namespace {
// The simulated camera knows these models from the library's load on.
const bool kCcdSimProfilesRegistered = (usbdev::RegisterCcdSimProfiles(), true);
} // namespace
