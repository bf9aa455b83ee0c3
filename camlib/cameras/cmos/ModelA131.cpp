#include "cmos/ModelA131.h"

#include <algorithm>

using namespace cmos;

namespace cmos {

std::uint16_t GainCodeA131(std::uint32_t g)
{
    const std::uint32_t q = (g & 0xFFFF) * 20 / 100;
    if (q >= 1 && q <= 64) return static_cast<std::uint16_t>(q);
    if (q >= 65 && q <= 128) return static_cast<std::uint16_t>(64 + q / 2);
    return 20;
}

std::uint16_t GainCode6131(std::uint32_t g)
{
    const std::uint32_t c = g * 20 / 100;
    if (c >= 1 && c <= 31) return static_cast<std::uint16_t>(c);
    if (c <= 61) return static_cast<std::uint16_t>(64 + c / 2);
    return 96;
}

} // namespace cmos

namespace {
const ModelResolutionEntry kRes1M3[1] = {{1280, 1024, 1, 1}};

ModelConstants MonoConstants(std::uint32_t exposureMax)
{
    ModelConstants c;
    c.resolutions = kRes1M3;
    c.resolutionCount = 1;
    c.frameBufferSize = 1280 * 1024 + 1280 + 512;
    c.transferSize = 327680;
    c.endpoint = 2;
    c.slots = 4;
    c.bayer = 4;
    c.option10 = 0;
    c.fullWidth = 1280;
    c.fullHeight = 1024;
    c.resolutionRows = 1;
    c.maxSpeed = 1;
    c.initialSpeed = 1;
    c.exposure = ExposureRange{96, exposureMax, 6400};
    c.gain = range::kGain300;
    c.pixelPitch = pitch::k5p2;
    c.query = query::k15;
    c.sensorRead = 18;
    c.sensorWrite = 19;
    c.defaultParamsSpeed = 1;
    c.storedFlags = 0x80000011;
    return c;
}

constexpr SensorWrite kBringUpA131[] = {{13, 1, 300}, {13, 0},  {1, 12}, {2, 20},     {3, 1023},
                                        {4, 1279},    {5, 803}, {6, 31}, {32, 0x1104}};
constexpr SensorWrite kBringUp6131[] = {{0x0D, 1, 300}, {0x0D, 0},    {0x29, 1},  {0x3F, 0},  {0x40, 6},
                                        {0x4A, 96},     {0x4E, 12},   {0x5F, 0},  {0x01, 12}, {0x02, 20},
                                        {0x03, 1023},   {0x04, 1279}, {0x05, 48}, {0x06, 40}, {0x20, 0x9104}};
constexpr SensorWrite kStopReg0[] = {{0, 3}};
} // namespace

const ModelConstants& CModelA131::ConstantsA131()
{
    static const ModelConstants k = MonoConstants(750000);
    return k;
}
const ModelConstants& CModelA131::Constants6131()
{
    static const ModelConstants k = MonoConstants(500000);
    return k;
}

const SmallSensor& CModelA131::DataA131()
{
    static const SmallSensor d{kBringUpA131, {2308, 1154, 2308}, {0, 1, 1}, 0, {0, 0, 0}, GainCodeA131, 53, 50, 327680,
                               1310720,      kStopReg0};
    return d;
}
const SmallSensor& CModelA131::Data6131()
{
    static const SmallSensor d{
        kBringUp6131, {2977, 1553, 2977}, {0, 0, 0}, 5, {1472, 48, 1472}, GainCode6131, 0x35, 50, 327680,
        1310720,      kStopReg0};
    return d;
}

CModelA131::CModelA131(const ModelConstants& constants, const SmallSensor& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

void CModelA131::WriteList(std::span<const SensorWrite> list)
{
    for (const SensorWrite& w : list) {
        W(w.reg, w.value);
        if (w.pauseMs) Wait(w.pauseMs);
    }
}

std::int32_t CModelA131::ReadFrame(FrameNode* node, std::uint32_t, std::uint32_t, const RECT*, HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, data_.frameBytes, data_.requestBytes, stopEvent);
}

std::uint16_t CModelA131::ExposureRows(std::uint32_t t, std::uint16_t level) const
{
    t = std::clamp(t, constants_.exposure.minimum, constants_.exposure.maximum);
    return SaturateShutter16(RoundedLines(t, 24, data_.lines[std::min<std::uint16_t>(level, 2)]));
}

HRESULT CModelA131::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    W(9, ExposureRows(t, speedLevel));
    return S_OK;
}

HRESULT CModelA131::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    W(data_.gainRegister, data_.gainCode(percent));
    return S_OK;
}

void CModelA131::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    const std::uint16_t i = std::min<std::uint16_t>(level, 2);
    if (data_.clockCode[i] >= 0)
        this->VenReq({0, 10, 0, static_cast<std::uint16_t>(data_.clockCode[i])}, nullptr, 0, nullptr);
    if (data_.speedRegister) W(data_.speedRegister, data_.speedValue[i]);
    RefreshExposure();
}

bool CModelA131::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(std::min<unsigned>(index, constants_.resolutionCount - 1));
    WriteList(data_.bringUp);
    put_Speed(speedLevel, true);
    Wait(data_.settleMs);
    bSystemInit(3);
    return true;
}

void CModelA131::StopSensor()
{
    {
        Hold hold(*this);
        WriteList(data_.stop);
    }
    this->Close();
}
