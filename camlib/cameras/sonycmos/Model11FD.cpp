#include "sonycmos/Model11FD.h"

#include <algorithm>

#include "services/LibraryEntry.h"

using namespace sonycmos;

namespace {

// Only index 0 differs between the two tables; the other three readouts are the same.
const ModelResolutionEntry kRes11FD[4] = {
    {3704, 2778, 1, 1}, {4096, 2160, 1, 1}, {2048, 1080, 2, 1}, {1360, 720, 3, 1}};
const ModelResolutionEntry kRes121A[4] = {
    {4128, 2808, 1, 1}, {4096, 2160, 1, 1}, {2048, 1080, 2, 1}, {1360, 720, 3, 1}};

constexpr std::uint16_t kRegResIndex = 0x2000;
// Set to 1 before a group of sensor writes and back to 0 after it, so that the bytes of a split
// value take effect together.
constexpr std::uint16_t kRegHold = 0x302B;

} // namespace

ModelConstants sonycmos::FourModeConstants(const char* name, bool sensor4128, std::uint64_t storedFlags)
{
    const ModelResolutionEntry* res = sensor4128 ? kRes121A : kRes11FD;
    // For the smaller sensor the maxima come from different readouts: width 4096 from index 1 and
    // height 2778 from index 0. The buffer is then 4096 * 2779 * 2 + 1024 = 22766592 bytes.
    const std::uint32_t maxWidth = sensor4128 ? 4128 : 4096, maxHeight = sensor4128 ? 2808 : 2778;
    // The widest readout's rows plus one, two bytes a sample, and 1024 bytes.
    const std::uint32_t bufferSize = maxWidth * (maxHeight + 1) * 2 + 1024;
    return ModelConstants{.name = name,
                          .resolutions = res,
                          .resolutionCount = 4,
                          .frameBufferSize = bufferSize,
                          .maxWidth = maxWidth,
                          .maxHeight = maxHeight,
                          .bayer = 1,
                          .storedFlags = storedFlags,
                          .resolutionRows = 4,
                          .maxSpeed = 2,
                          .defaultSpeed = 2,
                          .gainMax = 16000,
                          .exposureMin = 100,
                          .exposureMax = 1000000000u,
                          .pixelSize = 4.63f,
                          .fpgaId = 0x294A};
}

const ModelConstants& CModel11FD::Constants11FD()
{
    static const ModelConstants c = FourModeConstants("11FD", false, 0x876B44C9ull);
    return c;
}

const ModelConstants& CModel121A::Constants121A()
{
    static const ModelConstants c = FourModeConstants("121A", true, 0x876B44C9ull);
    return c;
}

CModelI2cA::CModelI2cA(const ModelConstants& constants, const FourModeVariant& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), variant_(variant)
{
    // Gives the exposure calculation a real frame height before the first window is written.
    FrameHeight = static_cast<std::uint16_t>(ResHeight(0));
    ApplyHelperDefaults();
}

CModel11FD::CModel11FD(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cA(Constants11FD(), FourModeVariant{}, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel121A::CModel121A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cA(Constants121A(), FourModeVariant{.sensor4128 = true}, record, deviceId, helperKey, openFlagA,
                 openFlagB)
{
}

bool CModelI2cA::Usb3() const { return RecordBit6(); }

// ---- bring-up and readout mode ----

bool CModelI2cA::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // An index past the table falls back to the last readout: 7 selects index 3, 1360 x 720.
    ResIndex = std::min(index, 3u);
    InitPipeLineStep1(ResIndex, ResWidth(ResIndex), ResHeight(ResIndex), nullptr, 0, 0);
    // In software-trigger mode this returns without programming, and the new ResIndex reaches the
    // sensor with the next trigger.
    InitSensor();
    return true;
}

void CModelI2cA::ModeTableRequest(std::span<const I2cWrite> entries)
{
    Sensor().SendSensorTable(kModeTableRequest, entries);
}

BOOL CModelI2cA::InitSensor()
{
    Hold hold(*this);
    // In software-trigger mode only a trigger programs the sensor.
    if (SoftwareTrigger() && !TriggerReinit) {
        Wait(50);
        return TRUE;
    }
    const bool hbd = Hbd();
    if (variant_.resetBridge) F(0xB400, 7);
    F(kRegResIndex, static_cast<std::uint16_t>(ResIndex));
    Wait(10);
    F(kRegHbd, hbd ? 1 : 0);
    Wait(50);
    I(0x3000, 0x13);
    I(0x3008, 0x00);
    I(0x3019, 0x00);
    ApplyBlackLevel();
    I(0x3092, get_ConversionGain() ? 1 : 0);
    I(0x3033, 0x30);
    I(0x303C, 0x01);
    ModeTableRequest(StartupTableI2cA());
    Wait(10);
    I(0x3000, 0x12);
    I(0x3A43, 0x00);
    I(0x310B, 0x00);
    // Only the known entries of the default table go out.
    ModeTableRequest(KnownDefaultEntriesI2cA());
    // Must precede SetExposure: the window write inside it sets FrameHeight and, through
    // put_Speed, LineLength.
    LoadModeTable();
    // A minimal exposure serves while the sensor starts; ReapplyContextExposure puts the
    // configured one back once it is running.
    SetExposure(1);
    ReapplyContextGain();
    NotifyParameterChanged();
    Wait(20);
    I(0x3000, 0x02);
    I(0x35E5, 0x92);
    I(0x35E5, 0x9A);
    I(0x3000, 0x00);
    Wait(10);
    I(0x3033, 0x20);
    I(0x3017, 0xA8);
    Wait(100);
    ReapplyContextExposure();
    Wait(SettlePauseI2cA(Usb3(), ResIndex, speedLevel, hbd, variant_.fastLinkSettleMs));
    // Brings back the fan speed that StopSensor sets to 0. The caller gets the result of this
    // write alone.
    return F(0x0C00, fanSpeed);
}

void CModelI2cA::LoadModeTable()
{
    Hold hold(*this);
    std::span<const I2cWrite> table = ModeTableI2c(variant_.sensor4128, ResIndex, Hbd());
    // With no table for this readout and depth, nothing is sent and the earlier window and line
    // length stay.
    if (table.empty()) return;
    ModeTableRequest(table);
    // This selects the whole readout, so a region set earlier is lost until UpdateRoi applies it
    // again.
    SetWindow(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)), 0, 0);
}

void CModelI2cA::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    FrameHeight = h;
    // A readout with window constants is cropped in the sensor itself; the FPGA then gets the
    // fixed offsets S and T.
    if (const WindowConstantsI2c* c = WindowConstantsI2cFor(variant_.sensor4128, ResIndex)) {
        for (const I2cWrite& e : SensorCropI2c(*c, w, h, x, y)) I(e.reg, e.value);
        // Width is sent in units of 8 pixels, 4096 as 512. A remainder would be dropped, so w
        // should be a multiple of 8.
        F(0xA200, static_cast<std::uint16_t>(w / 8));
        F(0xA400, h);
        F(0xA600, c->S);
        F(0xA800, c->T);
        SetTransferBlocks(w, h);
    } else if (ResIndex <= 3) {
        // The binned readouts send their whole frame; the FPGA cuts the window.
        F(0xA200, static_cast<std::uint16_t>(w / 8));
        F(0xA400, h);
        // The offsets are relative to a fixed start of 4 units and 10 rows: x = 64, y = 100 gives
        // 12 and 110.
        F(0xA600, static_cast<std::uint16_t>(x / 8 + 4));
        F(0xA800, static_cast<std::uint16_t>(y + 10));
        // Doubling the width and halving the rows keeps the sample count: 2048 x 1080 is counted
        // as 4096 x 540.
        SetTransferBlocks(static_cast<std::uint16_t>(2 * w), static_cast<std::uint16_t>(h / 2));
    } else {
        return;
    }
    // Forced because the level is unchanged, yet the line length must be written again after a
    // window change.
    put_Speed(speedLevel, true);
}

void CModelI2cA::SetTransferBlocks(std::uint16_t w, std::uint16_t h)
{
    Hold hold(*this);
    const TransferBlocks b = ComputeTransferBlocks(w, h, Hbd());
    F(0x5C00, b.geometry);
    F(0x5E00, static_cast<std::uint16_t>(b.total));
}

// ---- timing, gain, levels ----

BOOL CModelI2cA::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    // Stored before the writes because SetExposure reads it. The same value goes to three register
    // pairs, low byte first: 0x0456 is sent as 0x56, then 0x04.
    LineLength = variant_.lineLength(Usb3(), s, ResIndex, Hbd());
    I(kRegHold, 1);
    I(0x3084, LowByte(LineLength));
    I(0x3085, LowByte(LineLength >> 8));
    I(0x3086, LowByte(LineLength));
    I(0x3087, LowByte(LineLength >> 8));
    I(0x30AC, LowByte(LineLength));
    I(0x30AD, LowByte(LineLength >> 8));
    return I(kRegHold, 0);
}

void CModelI2cA::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t speed) { SetLineLength(speed); });
}

BOOL CModelI2cA::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // The result depends on LineLength and FrameHeight, so the same time must be applied again
    // after either changes.
    const ExposureI2cA x = ComputeExposureI2cA(t, LineLength, FrameHeight, ResIndex);
    return WriteExposureI2cA([this](std::uint16_t reg, std::uint8_t v) { return I(reg, v); }, x);
}

HRESULT CModelI2cA::put_ExpoTime(std::uint32_t microseconds) { return SetExposure(microseconds) ? S_OK : E_FAIL; }

HRESULT CModelI2cA::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    // The code depends on the conversion gain as well as the percentage, which is why PLModelHookC
    // applies the gain again after a switch.
    const std::uint16_t code = GainCodeI2cA(percent, get_ConversionGain() != 0);
    return WriteGainI2cA([this](std::uint16_t reg, std::uint8_t v) { return I(reg, v); }, code) ? S_OK : E_FAIL;
}

HRESULT CModelI2cA::PLModelHookC(std::uint8_t conversionGain)
{
    {
        Hold hold(*this);
        I(0x3092, conversionGain ? 1 : 0);
        ReapplyContextGain();
    }
    // Sent after the inner block ends, so this method's Hold is already released.
    NotifyParameterChanged();
    return 0;
}

HRESULT CModelI2cA::put_BlackLevelHw(std::uint16_t v)
{
    Hold hold(*this);
    // High depth divides by 16, so 800 becomes 50; low depth multiplies by 4, so 10 becomes 40.
    // Only one byte is sent, so v must stay within 4095 at high depth and 63 at low depth.
    const std::uint32_t b = Hbd() ? v >> 4 : ((static_cast<std::uint32_t>(v) << 4) & 0xFFFF) >> 2;
    I(0x3042, LowByte(b));
    return 0;
}

// ---- region of interest ----

RoiRect CModelI2cA::AlignRoi(const RoiRect& in)
{
    // The bounds are those of the current readout, so a region aligned for one resolution has to
    // be aligned again for another.
    return AlignRoiI2c(in, SoftwareTrigger(), ResIndex, static_cast<std::int32_t>(ResWidth(ResIndex)),
                       static_cast<std::int32_t>(ResHeight(ResIndex)));
}

int CModelI2cA::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect r = aligned;
    // An empty region means the whole readout.
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    // Right and bottom are exclusive: left 64 and right 1088 give a width of 1024.
    WindowWidth = static_cast<std::uint16_t>(r.right - r.left);
    WindowHeight = static_cast<std::uint16_t>(r.bottom - r.top);
    WindowX = static_cast<std::uint16_t>(r.left);
    WindowY = static_cast<std::uint16_t>(r.top);
    SetWindow(WindowWidth, WindowHeight, WindowX, WindowY);
    return 0;
}

// ---- trigger and restart ----

void CModelI2cA::RestartStream()
{
    Hold hold(*this);
    InitSensor();
    // Has to follow InitSensor, whose mode table load sets the window back to the whole readout.
    UpdateRoi();
    Wait(10);
    IspReset();
}

void CModelI2cA::StopAfterTrigger()
{
    Hold hold(*this);
    F(kRegHbd, Hbd() ? 0 : 1);
    Commands().bSystemInit(0);
    Commands().bFX3DMAClear();
}

HRESULT CModelI2cA::Trigger(std::uint16_t frames)
{
    Hold hold(*this);
    // A count of 0 stops: it must not start an exposure.
    if (frames == 0) {
        StopAfterTrigger();
        TriggerReinit = 0;
        return 0;
    }
    // Lets InitSensor past its software-trigger check; without it the restart below would not
    // program the sensor. Any nonzero count runs this sequence once.
    TriggerReinit = 1;
    Commands().bSystemInit(0);
    IspReset();
    RestartStream();
    Commands().bSystemInit(3);
    // Lowered again so that later setting changes in software-trigger mode do not program the
    // sensor by themselves.
    TriggerReinit = 0;
    return 0;
}

void CModelI2cA::ApplyTriggerMode()
{
    Hold hold(*this);
    F(kRegHbd, Hbd() ? 0 : 1);
    Wait(20);
    Commands().bSystemInit(0);
    Wait(20);
    Commands().bFX3DMAClear();
    Wait(30);
    // Software-trigger mode ends here with the stream stopped and the DMA cleared, and Trigger
    // does the restart.
    if (SoftwareTrigger()) return;
    RestartStream();
    Commands().bSystemInit(3);
}

void CModelI2cA::PLModelHookA(bool)
{
    Hold hold(*this);
    // The argument is unused, since the restart reads the depth through Hbd(). In software-trigger
    // mode the next trigger picks it up.
    if (SoftwareTrigger()) return;
    Commands().bSystemInit(0);
    RestartStream();
    Commands().bSystemInit(3);
}

// ---- open, read, stop ----

bool CModelI2cA::OpenDevice()
{
    // The first identity read 100 ms after the open, then one every 100 ms for 2 s.
    return OpenDevicePoll(
        {.identity = Constants().fpgaId, .preReadMs = 100, .intervalMs = 0, .timeoutMs = 2000, .fromOpen = true});
}

std::int32_t CModelI2cA::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    // The byte count follows the shape of this read: 2048 x 1080 at two bytes a sample is 4423680,
    // plus 12.
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    // The 12 bytes after the pixels carry nothing the frame needs.
    const std::uint32_t bytes = shape.width * shape.height * shape.bytesPerSample + 12;
    const std::int32_t r = ReadFrameBytes(node, bytes, stopEvent);
    // In software-trigger mode a read that returns 1 ends the shot; any other result leaves the
    // stream as it is.
    if (r == 1 && SoftwareTrigger()) StopAfterTrigger();
    return r;
}

void CModelI2cA::StopSensor()
{
    {
        Hold hold(*this);
        F(0x0C00, 0);
        I(0x3033, 0x30);
    }
    // Called outside the block so that the Hold is released before the device closes.
    Close();
}
