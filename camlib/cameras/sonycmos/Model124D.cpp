/*
 * Drives the 1600 x 1100 cameras and provides the register sequences that CModelFpgaPortB reuses
 * through virtual calls. ApplyResolution stores ResIndex, sets up the pipeline and runs
 * InitSensor, which goes through BringUpHead, ModeBlock and BringUpTail in that order. Timing is a
 * chain: SetWindow sets FrameHeight, put_Speed sets LineLength, and SetExposure computes its
 * counts from both, so a change of window or depth has to run the whole chain again. These methods
 * take Hold and call each other while holding it, so it must allow nesting.
 */
#include "sonycmos/Model124D.h"
#include "zarvix_model_rules.h"

#include <algorithm>
#include <cmath>

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes124D[1] = {{1600, 1100, 1, 1}};
const ModelResolutionEntry kRes1249[1] = {{1600, 1100, 1, 1}};

// Line length by speed, bit 6 set / clear.
const std::uint32_t kLineA[3][2] = {{360, 1800}, {240, 1200}, {180, 900}};

} // namespace

ModelConstants sonycmos::ConstantsFpgaPortA(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                                            std::uint64_t flags)
{
    ModelConstants k;
    k.name = name;
    k.resolutions = res;
    k.resolutionCount = 1;
    // Has to cover the largest read: 1600 x 1100 samples of two bytes plus the 68 bytes ReadFrame
    // adds make 3520068.
    k.frameBufferSize = 3524224;
    k.maxWidth = 1600;
    k.maxHeight = 1100;
    k.bayer = bayer;
    k.storedFlags = flags;
    k.resolutionRows = 1;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 1;
    k.gainMax = 5000;
    k.gainDefault = 100;
    k.exposureMin = 100;
    k.exposureMax = 3600000000u; // lowered to the longest exact exposure by the constructor
    k.exposureDefault = 10000;
    k.pixelSize = 9.0f;
    k.fpgaId = 0x432A;
    return k;
}

const SensorListEntry kSensorListFpgaPortA[] = {
    {0x04, 0x00, 0x05}, {0x17, 0x03, 0x0F}, {0x02, 0x05, 0x55}, {0x06, 0x0C, 0x98}, {0x06, 0x0D, 0x04},
    {0x02, 0x10, 0x81}, {0x02, 0x11, 0x0E}, {0x02, 0x14, 0x49}, {0x06, 0x14, 0x98}, {0x02, 0x15, 0x3B},
    {0x06, 0x15, 0x04}, {0x07, 0x22, 0x21}, {0x04, 0x30, 0x31}, {0x07, 0x44, 0x34}, {0x07, 0x46, 0x24},
    {0x08, 0xA1, 0x40}, {0x02, 0xD0, 0x48}, {0x02, 0xD1, 0x06}, {0x18, 0xDA, 0x23}, {0x18, 0xDB, 0x01},
    {0x18, 0xDC, 0xEE}, {0x18, 0xDD, 0x00}, {0x07, 0xE6, 0x90}, {0x07, 0xE7, 0x0C}, {0x10, 0xF5, 0x00},
    {0x13, 0xF6, 0x00}, {0x13, 0xF8, 0xFB}};
const int kSensorListFpgaPortACount = static_cast<int>(sizeof kSensorListFpgaPortA / sizeof kSensorListFpgaPortA[0]);

CModelFpgaPortA::CModelFpgaPortA(const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(c, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// ---- bring-up ----

void CModelFpgaPortA::WriteSensorList()
{
    for (int i = 0; i < kSensorListFpgaPortACount; ++i) {
        const SensorListEntry& e = kSensorListFpgaPortA[i];
        S(e.page, e.reg, e.value);
    }
    Wait(5);
}

void CModelFpgaPortA::BringUpHead(std::uint8_t reg44, std::uint8_t reg45)
{
    // A virtual call, so a derived class sends its own list at this point. The writes below come
    // after the list and win where both touch a register.
    WriteSensorList();
    S(0x04, 0x20, 0x50);
    S(0x04, 0x21, 0x16);
    S(0x04, 0x24, 0x50);
    S(0x04, 0x25, 0x16);
    Wait(10);
    // Set before ModeBlock, since the window and line length programmed there also follow Hbd().
    F(kRegHbd, Hbd() ? 1 : 0);
    S(0x02, 0xDC, 0x00);
    S(0x07, 0x02, 0x09);
    S(0x06, 0x3C, 0xF0);
    S(0x04, 0x04, 0x00);
    S(0x06, 0x44, reg44);
    S(0x06, 0x45, reg45);
    S(0x06, 0x00, 0x00);
    S(0x04, 0x26, 0x93);
    // These are the registers put_BlackLevelHw fills, so each bring-up returns the black level to
    // 0 until that method is called again.
    S(0x07, 0xC0, 0x00);
    S(0x07, 0xC1, 0x00);
}

void CModelFpgaPortA::ModeBlock()
{
    if (ResIndex != 0) return;
    S(0x02, 0x34, 0x01);
    S(0x02, 0x3C, 0x00);
    S(0x02, 0xE2, 0x0C);
    S(0x02, 0xE3, 0x0C);
    S(0x02, 0x34, 0x00);
    SetWindow(1600, 1100, 0, 0);
}

void CModelFpgaPortA::BringUpTail()
{
    // Forced, because the level is usually unchanged here and an unforced call would return
    // without writing anything.
    put_Speed(speedLevel, true);
    S(0x02, 0x00, 0x00);
    Wait(100);
    F(0x2000, static_cast<std::uint16_t>(ResIndex));
    // Replaces the exposure put_Speed has just reapplied, so the sensor starts running at 1000 us.
    SetExposure(1000);
    F(kRegRun, kFreeRun);
    Wait(100);
    F(0xEE00, 1);
    Wait(10);
}

void CModelFpgaPortA::InitSensor()
{
    Hold hold(*this);
    BringUpHead(0x02, 0x03);
    ModeBlock();
    BringUpTail();
}

bool CModelFpgaPortA::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // Stored first, because InitSensor takes the readout from this field and not from an argument.
    ResIndex = index;
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    InitSensor();
    return true;
}

// ---- exposure and speed ----

ExposureRule CModelFpgaPortA::RuleFor() const
{
    ExposureRule r;
    r.offset = 5;
    r.minimum = 100;
    r.maximum = 3600000000u;
    r.clockMHz = 20;
    r.minLines = 1;
    r.shutterMargin = 12;
    // The cap plus the margin of 12 is 0xFFFFFF, the most the three shutter bytes can carry;
    // change these values together.
    r.capThreshold = 0xFFFFF3;
    r.frameCap = 0xFFFFF3;
    return r;
}

// Converts t to shutter and frame counts using the current LineLength and frame height, so both
// must be up to date before the call. The result reports the last FPGA write alone.
BOOL CModelFpgaPortA::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureLines x = ComputeExposure(t, LineLength, ShortestFrame(), RuleFor());
    // The three shutter bytes are sent between this 1 and the 0 below, the same bracket ModeBlock
    // uses, so they belong to one update.
    S(0x02, 0x34, 0x01);
    S(0x04, 0x40, static_cast<std::uint8_t>(x.shutter & 0xFF));
    S(0x04, 0x41, static_cast<std::uint8_t>((x.shutter >> 8) & 0xFF));
    S(0x04, 0x42, static_cast<std::uint8_t>((x.shutter >> 16) & 0xFF));
    S(0x02, 0x34, 0x00);
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    // 20·(t - 5) modulo 2^32, from t itself; below 5 us it wraps as the device expects.
    const std::uint32_t product = 20u * (t - 5u);
    // For t = 10000 the product is 199900, or 0x30CDC, sent as 0x0003 and 0x0CDC. The 20 and 5
    // repeat clockMHz and offset of RuleFor and must match them.
    F(0xEC05, static_cast<std::uint16_t>(product >> 16));
    return Commands().bFX2WriteFPGAV2(0xEC06, static_cast<std::uint16_t>(product & 0xFFFF));
}

HRESULT CModelFpgaPortA::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

// Speed 0 without bit 6 gives 1800, or 3600 at high bit depth; a speed above 2 falls back to 2000
// before doubling.
std::uint32_t CModelFpgaPortA::LineLengthFor(std::uint16_t s) const
{
    std::uint32_t L = s <= 2 ? kLineA[s][RecordBit6() ? 0 : 1] : 2000;
    return Hbd() ? 2 * L : L;
}

// Exposure is programmed in lines, so a new line length makes the old counts wrong. The context's
// exposure is computed again and recorded in hardwareExposure; without a context 100 us is
// programmed and the record is left alone.
void CModelFpgaPortA::ReapplyExposureAfterSpeed()
{
    std::uint32_t x = 100;
    const bool haveContext = RoundedContextExposure(&x);
    SetExposure(haveContext ? x : 100);
    if (haveContext) {
        hardwareExposure = x;
        put_ExpoTime(x);
    }
}

void CModelFpgaPortA::put_Speed(std::uint16_t s, bool force)
{
    Hold hold(*this);
    if (!force && s == speedLevel) return;
    speedLevel = s;
    // Must be stored before ReapplyExposureAfterSpeed, because SetExposure reads the field.
    LineLength = LineLengthFor(s);
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    ReapplyExposureAfterSpeed();
    NotifyParameterChanged();
}

std::uint32_t CModelFpgaPortA::LongestExactExposure() const
{
    // Every line length the tables can program (both row timings, both sample widths),
    // at every readout mode the model has.
    std::uint8_t hbdFormat = 0;
    // Keeps the highest available format code of 1 to 4, or 0 when none is available.
    for (std::uint8_t code = 1; code <= 4; ++code)
        if (modelflags::IsPixelFormatAvailable(modelFlags, code)) hbdFormat = code;
    // LineLengthFor and RuleFor read the readout from this field, so the walk over the readouts
    // needs it writable even in a const method.
    auto& resIndex = const_cast<std::uint32_t&>(ResIndex);
    return LeastOverTimingCells(*this, resIndex, hbdFormat, [this](std::uint16_t s) {
        const ExposureRule r = RuleFor();
        // 20·(t - 5) must stay below 2^32 as well.
        const std::uint32_t wrap = static_cast<std::uint32_t>((0xFFFFFFFFull / r.clockMHz) + r.offset);
        // With 20 counts per microsecond and offset 5, wrap is 214748369: one microsecond more
        // would make the product 4294967300, past 32 bits.
        return std::min(sonycmos::LongestExactExposure(LineLengthFor(s), r), wrap);
    });
}

// ---- window ----

void CModelFpgaPortA::WriteCropRegisters(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    // The sensor window is 16 wider and 8 taller than the image: 1600 x 1100 is sent as 1616 and
    // 1108. The masks below leave 13 bits for horizontal values and 12 for vertical ones.
    const auto w16 = static_cast<std::uint16_t>(w + 16), h8 = static_cast<std::uint16_t>(h + 8);
    S(0x03, 0x04, 0x03);
    S(0x03, 0x20, static_cast<std::uint8_t>(x & 0xFF));
    S(0x03, 0x21, static_cast<std::uint8_t>((x >> 8) & 0x1F));
    S(0x03, 0x22, static_cast<std::uint8_t>(y & 0xFF));
    S(0x03, 0x23, static_cast<std::uint8_t>((y >> 8) & 0x0F));
    S(0x03, 0x24, static_cast<std::uint8_t>(w16 & 0xFF));
    S(0x03, 0x25, static_cast<std::uint8_t>((w16 >> 8) & 0x1F));
    S(0x03, 0x26, static_cast<std::uint8_t>(h8 & 0xFF));
    S(0x03, 0x27, static_cast<std::uint8_t>((h8 >> 8) & 0x0F));
}

void CModelFpgaPortA::WriteTransferBlocks(std::uint16_t w, std::uint16_t h)
{
    const bool hbd = Hbd();
    // Splits a row into 512-byte blocks and a remainder in 8-byte units, with two bytes per sample
    // at high bit depth. A width of 1600 at low depth gives 3 blocks and 8 units; the remainder
    // costs one more block, so 1100 rows need 4400.
    const std::uint32_t rest = hbd ? (w >> 2) & 0x3F : (w >> 3) & 0x3F;
    const std::uint32_t full = hbd ? w >> 8 : w >> 9;
    F(0x5C00, static_cast<std::uint16_t>((rest << 8) + full));
    F(0x5E00, static_cast<std::uint16_t>(h * (rest ? full + 1 : full)));
}

void CModelFpgaPortA::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    if (ResIndex == 0) {
        WriteCropRegisters(w, h, x, y);
        F(0xA200, w >> 2);
        F(0xA400, h);
        F(0xA600, 2);
        F(0xA800, 34);
    }
    // Set before put_Speed, which is forced so that the exposure is recomputed for the new height
    // even at the same speed.
    FrameHeight = h;
    put_Speed(speedLevel, true);
    F(kRegLatch, 1);
    WriteTransferBlocks(w, h);
    F(kRegLatch, 0);
}

RoiRect CModelFpgaPortA::AlignRoi(const RoiRect& in)
{
    RoiRect o = RoundRoi(in, 8, 4);
    if (ResIndex != 0) return o;
    return AlignRoiRule(o, static_cast<std::int32_t>(ResWidth(0)), static_cast<std::int32_t>(ResHeight(0)),
                        RoiAlignRule{8, 4, 64, 64});
}

// Expects a rectangle already passed through AlignRoi, since the shifts in WriteTransferBlocks
// drop width bits below 8. An empty one selects the whole current readout.
int CModelFpgaPortA::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect r = aligned;
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// ---- gain, conversion gain, black level, HBD ----

HRESULT CModelFpgaPortA::put_ExpoAGain(std::uint16_t g)
{
    // Names 0x02/0x34, the bracket register SetExposure also uses, ahead of 0x07/0x14.
    return Sensor().SetGainTenthDb(g, HeldRegisterPair{0x02, 0x34, 0x07, 0x14});
}

HRESULT CModelFpgaPortA::PLModelHookC(std::uint8_t v)
{
    {
        Hold hold(*this);
        S(0x07, 0x10, v ? 0x01 : 0x00);
        // Follows the switch so that the context's gain is written again under the new setting.
        ReapplyContextGain();
        NotifyParameterChanged();
    }
    return 0;
}

HRESULT CModelFpgaPortA::put_BlackLevelHw(std::uint16_t v)
{
    Hold hold(*this);
    // At low depth the level is scaled by 16, so 10 becomes 160. Twelve bits are kept, which
    // limits v to 255 there and 4095 at high depth; 256 would become 0x1000 and be masked to 0.
    const auto w = static_cast<std::uint16_t>(Hbd() ? v : v << 4);
    S(0x07, 0xC0, static_cast<std::uint8_t>(w & 0xFF));
    S(0x07, 0xC1, static_cast<std::uint8_t>((w >> 8) & 0x0F));
    return 0;
}

// Changes the sample depth with the stream stopped and the DMA cleared, because the frame's byte
// size changes with it. SetWindow and the methods it calls take the depth from Hbd(), not from the
// argument, so the two must already agree.
void CModelFpgaPortA::PLModelHookA(bool on)
{
    Hold hold(*this);
    F(kRegRun, 0);
    F(kRegLatch, 1);
    Wait(1);
    Commands().bFX3DMAClear();
    Wait(1);
    F(kRegHbd, on ? 1 : 0);
    // The window is the stored one; the call is needed for the transfer blocks, line length and
    // exposure, which all depend on depth.
    SetWindow(WindowWidth, WindowHeight, WindowX, WindowY);
    F(kRegLatch, 0);
    Wait(1);
    // In trigger mode the run register stays at 0 as written above.
    if (!triggerMode_) F(kRegRun, kFreeRun);
}

// ---- open and read ----

bool CModelFpgaPortA::OpenDevice() { return OpenDevicePoll(100, 30); }

std::int32_t CModelFpgaPortA::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    // The requested size is replaced by the shape worked out here, so the byte count below matches
    // what is really read.
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    w = shape.width;
    h = shape.height;
    const std::uint32_t bps = shape.bytesPerSample;
    return ReadFrameBytes(node, w * h * bps + 68, stopEvent);
}

// ---- the two models ----

const ModelConstants& CModel124D::Constants124D()
{
    static const ModelConstants c = ConstantsFpgaPortA("124D", kRes124D, 4, 0x876B24D9ull);
    return c;
}

CModel124D::CModel124D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortA(Constants124D(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Lowers the limit in this object alone, before ApplyHelperDefaults runs, and leaves the
    // shared static record unchanged.
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

const ModelConstants& CModel1249::Constants1249()
{
    static const ModelConstants c = ConstantsFpgaPortA("1249", kRes1249, 1, 0x876B24C9ull);
    return c;
}

CModel1249::CModel1249(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortA(Constants1249(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}
