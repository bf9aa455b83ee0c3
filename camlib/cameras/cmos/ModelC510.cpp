/*
 * Runs the 5.1-MP sensor at full, half and quarter size, the smaller two by binning or skipping.
 * The speed sets a clock multiplier, and the exposure becomes a row count from a factor per speed
 * and a row time per index and sampling mode. No line length is kept, so a change of sampling mode
 * rewrites the window and then refreshes the exposure.
 */
#include "cmos/ModelC510.h"

#include <algorithm>

#include "cmos/Model120F.h"

using namespace cmos;

namespace {

const ModelResolutionEntry kRes5Mp[3] = {{2560, 1922, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
constexpr Usb3ReadRule kRead5Mp{0, {}, true, false, 0, 0};

ModelConstants FiveMpConstants()
{
    ModelConstants c;
    c.resolutions = kRes5Mp;
    c.resolutionCount = 3;
    // 2560 x 1922 is 4920320, so a full frame at a byte a pixel fits with 3072 bytes over.
    c.frameBufferSize = 4923392;
    c.transferSize = 327680;
    c.endpoint = 1;
    c.slots = 4;
    c.initialIndex = 1;
    c.lookupTable = &TableA();
    c.bayer = 1;
    c.fullWidth = 2560;
    c.fullHeight = 1922;
    c.resolutionRows = 5;
    c.maxSpeed = 6;
    c.initialSpeed = 6;
    c.exposure = range::k50;
    c.colour = &colour::k120F;
    c.pixelPitch = pitch::k2p2;
    c.query = query::k15_30_102;
    c.defaultParamsSpeed = 6;
    c.storedFlags = 0x81000061;
    return c;
}

// Address mode (0x22/0x23) and blanking (0x05) of an index, binning / skipping.
struct Window5Mp {
    std::uint16_t rows, mode[2], blanking[2];
};
// Rows are stored less one and count sensor rows before reduction: 1919 stands for 1920, which
// gives 960 at half and 480 at quarter size.
constexpr Window5Mp kWindow5Mp[3] = {
    {1921, {0x0000, 0x0000}, {450, 450}}, {1919, {0x0011, 0x0001}, {960, 620}}, {1919, {0x0033, 0x0003}, {1600, 600}}};

} // namespace

namespace cmos {

const FiveMpModel& FiveMpC510()
{
    // With both ids zero, any non-zero product id gets the 0x0A write in the bring-up.
    static const FiveMpModel k{FiveMpConstants(), kRead5Mp, {0, 0}};
    return k;
}
const FiveMpModel& FiveMp3510()
{
    static const FiveMpModel k{FiveMpConstants(), kRead5Mp, {0x3511, 0x4511}};
    return k;
}

} // namespace cmos

CModelC510::CModelC510(const FiveMpModel& data, const ModelRecord* record, const char* deviceId, const char* helperKey,
                       bool openFlagA, bool openFlagB)
    : CUsb3CmosModel(data.constants, data.read, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

bool CModelC510::InitSensor5Mp()
{
    Hold hold(*this);
    W(0x0D, 0x0001);
    Wait(30);
    W(0x0D, 0x0000);
    Wait(30);
    W(0x10, 0x0051);
    W(0x11, 0x4001);
    // 0x4001 is 64 * 256 + 1, the same value SetSensorClock5Mp writes for speed 6.
    W(0x12, 0x0007);
    Wait(30);
    W(0x10, 0x0053);
    Wait(10);
    W(0x49, 0x0000);
    const std::uint16_t pid = ProductId();
    if (pid != data_.noReg0A[0] && pid != data_.noReg0A[1]) W(0x0A, 0x8000);
    W(0x20, 0x4040);
    return true;
}

// The multiplier sits in the high byte: speed 0 gives 54 * 256 + 1 = 0x3601, and speeds above 6
// use 64. Register 0x10 has bit 1 clear during the change and gets it back after the 30 ms pause.
void CModelC510::SetSensorClock5Mp(std::uint16_t speed)
{
    static constexpr std::uint16_t kMultiplier[7] = {54, 56, 56, 58, 60, 62, 64};
    Hold hold(*this);
    W(0x10, 0x0051);
    W(0x11, static_cast<std::uint16_t>((speed <= 6 ? kMultiplier[speed] : 64) * 256 + 1));
    W(0x12, 0x0007);
    Wait(30);
    W(0x10, 0x0053);
}

void CModelC510::SetExposure5Mp(std::uint32_t t, std::uint16_t speed)
{
    static constexpr double kFactor[7] = {78, 81, 84, 87, 90, 93, 96};
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 50, 2000000);
    const bool bin = !Skip();
    double rowTime = 3460;
    if (ResIndex == 1) rowTime = bin ? 3200 : 2520;
    if (ResIndex == 2) rowTime = bin ? 3840 : 1840;
    // At speed 6 and full size 10000 microseconds give 960000 / 3460 = 277 rows, the fraction
    // dropped. The largest count, two seconds at quarter size with skipping, is 104347: too big
    // for 16 bits but within the 20 of the two shutter registers.
    const auto rows = static_cast<std::uint64_t>(t * kFactor[std::min<std::uint16_t>(speed, 6)] / rowTime);
    const ShutterWords words = SplitShutter20(rows);
    W(0x08, words.high);
    W(0x09, words.low);
}

void CModelC510::SetWindow5Mp()
{
    Hold hold(*this);
    if (ResIndex <= 2) {
        const Window5Mp& w = kWindow5Mp[ResIndex];
        const int k = Skip() ? 1 : 0;
        W(0x04, 2559);
        W(0x03, w.rows);
        W(0x22, w.mode[k]);
        W(0x23, w.mode[k]);
        W(0x05, w.blanking[k]);
    }
    // Written for any index, while an index above 2 leaves the rest of the window alone.
    W(0x06, 34);
}

HRESULT CModelC510::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    SetGain5M(*this, g, 126);
    return S_OK;
}

void CModelC510::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (SwitchStill(index, entering, 0)) W(0x0B, 0x0001);
}

void CModelC510::StopSensor()
{
    {
        Hold hold(*this);
        Commands().bSystemInit(0);
        Wait(10);
        // The same pulse on 0x0D that opens the bring-up.
        W(0x0D, 0x0001);
        Wait(30);
        W(0x0D, 0x0000);
    }
    EndStop();
}

void CModelC510::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    SetWindow5Mp();
    // The row time depends on the sampling mode, so the old row count would change the exposure:
    // at index 1 and speed 6, 10000 microseconds are 300 rows binned but 380 skipped.
    RefreshExposure();
}
