/*
 * Brings up and runs cameras with one 1920 x 1200 readout, writing the sensor through S by page
 * and register and the FPGA through F. ApplyResolution runs InitSensor, which sends the register
 * tables, then the window, speed and exposure. Later settings build on earlier ones: SetWindow
 * stores the window size and forces put_Speed, SetLineLength derives LineLength, and SetExposure
 * computes its line counts from LineLength and WindowHeight. Keep that order when adding steps.
 * The steps that differ by model are virtual, so a derived class can change its tables, window or
 * reset point without repeating the rest.
 */
#include "sonycmos/Model1071.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/LibraryEntry.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1071[1] = {{1920, 1200, 1, 1}};
const ModelResolutionEntry kRes1070[1] = {{1920, 1200, 1, 1}};

// resolutionCount and resolutionRows are fixed at 1, so only the first entry of res counts. The
// exposure limits repeat those in ExposureRule1071, so change both places together. Designated
// initialisers must follow the declaration order of ModelConstants.
ModelConstants Constants1920(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                             std::uint64_t flags, std::uint16_t maxSpeed, std::uint16_t defaultSpeed)
{
    // 0x466300 = 1920 x 1201 x 2 + 1024.
    return ModelConstants{.name = name,
                          .resolutions = res,
                          .resolutionCount = 1,
                          .frameBufferSize = 0x466300,
                          .maxWidth = 1920,
                          .maxHeight = 1200,
                          .bayer = bayer,
                          .storedFlags = flags,
                          .resolutionRows = 1,
                          .maxSpeed = maxSpeed,
                          .defaultSpeed = defaultSpeed,
                          .exposureMin = 25,
                          .exposureMax = 1000000000u,
                          .pixelSize = 5.86f,
                          .fpgaId = 0x230B};
}

// The bring-up writes between the FPGA sample-width word and the frame length, with the
// value of each model (0x1071, 0x1070).
struct BringUpRow {
    // InitSensor indexes value with BringUpColumn(), so a row needs both entries even where the
    // models agree.
    std::uint8_t page, reg, value[2];
};
constexpr BringUpRow kBringUpHead[] = {
    {0x02, 0x00, {0x01, 0x01}}, {0x02, 0x92, {0x20, 0x20}}, {0x02, 0x93, {0x00, 0x00}},
    {0x02, 0x94, {0x20, 0x20}}, {0x02, 0x95, {0x00, 0x00}},
};
// The columns differ in four rows only: page 2 registers 0x05 and 0x1C, and page 5 registers 0x73
// and 0x75.
constexpr BringUpRow kBringUpBody[] = {
    {0x02, 0x2E, {0x00, 0x00}}, {0x02, 0x14, {0x01, 0x01}}, {0x02, 0x1D, {0x01, 0x01}}, {0x02, 0x1E, {0x02, 0x02}},
    {0x02, 0x28, {0x30, 0x30}}, {0x02, 0x05, {0x00, 0x10}}, {0x02, 0x1C, {0x11, 0x31}}, {0x02, 0x1F, {0x00, 0x00}},
    {0x02, 0xA9, {0x18, 0x18}}, {0x02, 0xBC, {0x10, 0x10}}, {0x02, 0xBE, {0x45, 0x45}}, {0x02, 0xBF, {0x20, 0x20}},
    {0x02, 0xC0, {0x02, 0x02}}, {0x02, 0xC2, {0x0A, 0x0A}}, {0x02, 0xD7, {0x00, 0x00}}, {0x04, 0x12, {0x20, 0x20}},
    {0x04, 0x13, {0x20, 0x20}}, {0x04, 0x1A, {0x08, 0x08}}, {0x05, 0x67, {0x04, 0x04}}, {0x05, 0x68, {0x11, 0x11}},
    {0x05, 0x6C, {0x05, 0x05}}, {0x05, 0x73, {0xFC, 0x0C}}, {0x05, 0x75, {0x15, 0x0F}}, {0x05, 0x8F, {0x7C, 0x7C}},
    {0x07, 0xB7, {0x04, 0x04}}, {0x07, 0xC5, {0x85, 0x85}}, {0x07, 0xD5, {0x5A, 0x5A}}, {0x08, 0x25, {0x10, 0x10}},
    {0x08, 0x2B, {0xE0, 0xE0}}, {0x08, 0x2C, {0x0A, 0x0A}}, {0x08, 0x30, {0xAF, 0xAF}}, {0x08, 0x31, {0x10, 0x10}},
};
constexpr BringUpRow kBringUpTail[] = {
    {0x02, 0x15, {0x00, 0x00}},
    {0x02, 0x1F, {0x00, 0x00}},
    {0x02, 0xA0, {0xA4, 0xA4}},
    {0x02, 0xA5, {0x08, 0x08}},
};

// 0x1071's line lengths with bit 6 (8-bit, HBD), and without it the width-based factors
// (numerator, denominator) in 8-bit; HBD doubles the numerator.
constexpr std::uint32_t kLine1071Fast[3][2] = {{640, 1280}, {480, 960}, {320, 640}};
constexpr std::uint32_t kLine1071Slow[3][2] = {{16, 5}, {24, 10}, {8, 5}};
// 0x1070's: with bit 6 whatever the sample width; without it in 8-bit (HBD doubles).
constexpr std::uint32_t kLine1070Fast[4] = {1280, 960, 768, 640};
constexpr std::uint32_t kLine1070Slow[4] = {5120, 3840, 3072, 2560};

} // namespace

// ---- construction ----

const ModelConstants& CModel1071::Constants1071()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // every camera object constructed from it.
    static const ModelConstants c = Constants1920("1071", kRes1071, 4, 0x10814B26D9ull, 2, 1);
    return c;
}

const ModelConstants& CModel1070::Constants1070()
{
    // The flag word differs from 0x1071's in bit 4 alone.
    static const ModelConstants c = Constants1920("1070", kRes1070, 1, 0x10814B26C9ull, 3, 2);
    return c;
}

// For derived models. It leaves ApplyHelperDefaults to their constructors, so they can set their
// own field values first and the call is made once per object.
CModel1071::CModel1071(const ModelConstants& c, const ModelRecord* record, const char* deviceId, const char* helperKey,
                       bool openFlagA, bool openFlagB)
    : CSonyCmosModel(c, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel1071::CModel1071(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1071(Constants1071(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

CModel1070::CModel1070(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1071(Constants1070(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// ---- bring-up ----

void CModel1071::ResetHardware() { CSonyCmosModel::ResetHardware(30); }

void CModel1071::InitSensor()
{
    // Holds nest: this one is still alive when SetWindow, SetLineLength and SetExposure take their
    // own.
    Hold hold(*this);
    const int col = BringUpColumn();
    auto rows = [&](const auto& table) {
        for (const BringUpRow& r : table) S(r.page, r.reg, r.value[col]);
    };
    if (ResetsInBringUp()) ResetHardware();
    rows(kBringUpHead);
    Wait(5);
    F(kRegHbd, Hbd() ? 1 : 0);
    rows(kBringUpBody);
    // A starting frame length of 0x08E6 = 2278 lines; SetExposure below replaces it.
    F(kRegFrameHigh, 0x0000);
    F(kRegFrameLow, 0x08E6);
    rows(kBringUpTail);
    SetWindow(1920, 1200, 0, 0);
    put_Speed(speedLevel, true);
    S(0x04, 0x58, 0x00);
    S(0x04, 0x59, 0x00);
    // Takes back the 1 that kBringUpHead wrote to this register. EnterStandby writes the 1 again
    // at the stop, so this line must come after the programming above.
    S(0x02, 0x00, 0x00);
    Wait(25);
    SetExposure(10000);
    RunPulse(200);
}

// There is one readout, so the index is ignored; each call repeats the whole bring-up.
bool CModel1071::ApplyResolution(unsigned)
{
    Hold hold(*this);
    InitPipeLineStep1(0, 1920, 1200, nullptr, 0, 0);
    InitSensor();
    return true;
}

// ---- exposure and speed ----

ExposureRule CModel1071::ExposureRule1071()
{
    // capThreshold is frameCap minus shutterMargin (0xFFFFFFFF - 10 = 0xFFFFFFF5), the largest
    // line count to which the margin can be added without wrapping 32 bits. Change the three
    // together.
    return ExposureRule{.minimum = 25,
                        .maximum = 1000000000u,
                        .minLines = 1,
                        .shutterMargin = 10,
                        .capThreshold = 0xFFFFFFF5u,
                        .frameCap = 0xFFFFFFFFu,
                        .clockFactor = 49.64};
}

BOOL CModel1071::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // Uses the LineLength and WindowHeight stored at this moment, so both must be current. The
    // shortest frame is the window plus 100 lines, 1300 for the full 1200.
    const ExposureLines x = ComputeExposure(t, LineLength, WindowHeight + 100u, ExposureRule1071());
    // Page 2 register 0x0C is 1 while the shutter and frame length change and 0 afterwards, so
    // they take effect together. The gain and black level writes name the same register for their
    // hold.
    S(0x02, 0x0C, 0x01);
    S(0x02, 0x9A, static_cast<std::uint8_t>(x.shutter & 0xFF));
    // The shutter value has 12 bits: 0x0ABC goes out as 0xBC, then 0x0A.
    S(0x02, 0x9B, static_cast<std::uint8_t>((x.shutter >> 8) & 0x0F));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    return S(0x02, 0x0C, 0x00);
}

HRESULT CModel1071::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

BOOL CModel1071::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    // The tables have three rows, so a higher speed is clamped rather than read past their end.
    s = std::min<std::uint16_t>(s, 2);
    const bool hbd = Hbd();
    if (RecordBit6()) {
        LineLength = kLine1071Fast[s][hbd ? 1 : 0];
    } else {
        const std::uint32_t num = kLine1071Slow[s][0] * (hbd ? 2 : 1), den = kLine1071Slow[s][1];
        // Rounded down to a multiple of 8. A 208 pixel window at speed 0 in 8-bit gives 208 x 16 /
        // 5 = 665, stored as 664; the full width gives 6144, or 12288 in HBD.
        LineLength = static_cast<std::uint16_t>(WindowWidth * num / den) & 0xFFF8u;
    }
    return F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

// Unlike 0x1071's, the length does not depend on the window width, and there are four speeds.
// Without bit 6, speed 0 gives 5120 in 8-bit and 10240 in HBD.
BOOL CModel1070::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    s = std::min<std::uint16_t>(s, 3);
    LineLength = RecordBit6() ? kLine1070Fast[s] : kLine1070Slow[s] * (Hbd() ? 2 : 1);
    return F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CModel1071::put_Speed(std::uint16_t s, bool force)
{
    // The lambda calls the virtual SetLineLength, so a derived model's table is used without
    // overriding put_Speed.
    ApplySpeedRule(s, force, [this](std::uint16_t speed) { SetLineLength(speed); });
}

// ---- window and ROI ----

void CModel1071::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // The sensor reads 16 rows more than the image: 1200 becomes 1216 = 0x04C0, sent as 0xC0 and
    // 0x04.
    const auto rows = static_cast<std::uint16_t>(h + 16);
    S(0x03, 0x00, 0x02);
    S(0x03, 0x03, static_cast<std::uint8_t>(y & 0xFF));
    S(0x03, 0x04, static_cast<std::uint8_t>(y >> 8));
    S(0x03, 0x07, static_cast<std::uint8_t>(rows & 0xFF));
    S(0x03, 0x08, static_cast<std::uint8_t>(rows >> 8));
    // The FPGA counts columns in units of 8 pixels, so 1920 is 240 units and x = 64 starts at unit
    // 9. The shift drops the low three bits, which is why AlignRoi1920 keeps columns in 8s.
    WriteFpgaWindow(w >> 3, h, static_cast<std::uint16_t>((x >> 3) + 1), 19);
    // Stored before the speed is forced, because SetLineLength reads WindowWidth.
    WindowWidth = w;
    WindowHeight = h;
    put_Speed(speedLevel, true);
}

void CModel1070::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // WindowHeight takes this sum, not h, so the exposure's shortest frame covers the skipped rows
    // too. With y = 100 and h = 400 the FPGA sends 500 lines, the shortest frame is 600 and
    // ReadFrame skips 100 rows.
    const auto rows = static_cast<std::uint16_t>(y + h);
    WriteFpgaWindow(w >> 2, rows, static_cast<std::uint16_t>((x >> 2) + 2), 20);
    WindowWidth = w;
    WindowHeight = rows;
    WindowTop = y;
    put_Speed(speedLevel, true);
}

void CModel1071::WriteFpgaWindow(std::uint16_t units, std::uint16_t lines, std::uint16_t column,
                                 std::uint16_t firstLine)
{
    F(0xA200, units);
    F(0xA400, lines);
    F(0xA600, column);
    F(0xA800, firstLine);
}

RoiRect CModel1071::AlignRoi1920(const RoiRect& in)
{
    return AlignRoiRule(in, 1920, 1200, RoiAlignRule{8, 2, 208, 64});
}

int CModel1071::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect r = aligned;
    const unsigned mode = ReadoutMode();
    // An empty rectangle means the full frame of the current readout mode. ReadoutMode and
    // SetWindow are virtual, so derived models get their own size and registers here.
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(mode)), static_cast<std::int32_t>(ResHeight(mode))};
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// ---- gain, black level ----

HRESULT CModel1071::put_ExpoAGain(std::uint16_t g)
{
    return Sensor().SetGainTenthDb(g, HeldRegisterPair{2, 0x0C, 4, 0x04});
}

HRESULT CModel1071::put_BlackLevelHw(std::uint16_t v)
{
    // An 8-bit level is scaled by 16, so 10 is written as 160; in HBD the level goes out as given.
    Sensor().WriteInHold(HeldRegisterPair{2, 0x0C, 4, 0x58}, static_cast<std::uint16_t>(Hbd() ? v : v << 4));
    return 0;
}

// ---- open, read, stop ----

bool CModel1071::OpenDevice() { return OpenDevicePoll(0, 30); }

void CModel1071::OnTransportOpened()
{
    // The counterpart of the test in InitSensor: a model resets in one place or the other. Here it
    // happens when the transport opens, not at each ApplyResolution.
    if (!ResetsInBringUp()) ResetHardware();
}

std::int32_t CModel1071::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    const std::uint32_t above = RowsAboveImage();
    const std::uint32_t rowBytes = shape.width * shape.bytesPerSample;
    // The 8 extra bytes are the framing. For an 8-bit 1920 x 400 image with 100 rows above it, the
    // read is 1920 x 500 + 8 = 960008 bytes, of which 192000 are skipped as rows above.
    const std::uint32_t bytes = rowBytes * (shape.height + above) + 8;
    return ReadFramedBytes(node, bytes, static_cast<std::size_t>(above) * rowBytes, stopEvent);
}

void CModel1071::StopSensor()
{
    {
        // The inner block ends the hold before Close runs. The frame output stops before the
        // sensor goes to standby.
        Hold hold(*this);
        Trigger(0);
        EnterStandby();
    }
    Close();
}

// ---- cooling and fan ----

HRESULT CModel1071::GetTemperature(std::int16_t* tenths)
{
    // CoolerOn, kept by put_TecHw, tells the reader whether the cooler is off.
    return Sensor().ReadTemperatureWord(tenths, CoolerOn == 0, 0);
}

HRESULT CModel1071::put_TecHw(bool on)
{
    Hold hold(*this);
    if (on) {
        // The fan runs before the cooler gets power, and the other branch cuts the power first and
        // stops the fan last, so the cooler's heat is carried away throughout.
        F(kRegFanOn, 0);
        Wait(10);
        F(kRegCoolerStart, 0);
        Wait(10);
        F(kRegCoolerSetting, 48);
        Wait(20);
        F(kRegCoolerPower, 1);
        CoolerOn = 1;
        Wait(100);
    } else {
        F(kRegCoolerPower, 0);
        CoolerOn = 0;
        Wait(100);
        F(kRegFanOff, 0);
        Wait(10);
    }
    return 0;
}

HRESULT CModel1071::put_FanHw(std::uint16_t level) { return PutFanWord(level); }
