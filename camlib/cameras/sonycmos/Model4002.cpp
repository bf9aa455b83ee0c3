/*
 * Programs two sensors over SPI, one of 4000 x 3000 and one of 5200 x 3888 pixels, from constant
 * register tables. A shared base handles speed, line length, list writing and stopping, and asks
 * each sensor's class for its line length. Bring-up loads the fixed lists, programs the readout
 * and speed, and starts the sensor last. The readout index and sample width determine the line
 * length, and exposures are computed from the stored line length, so a readout change must update
 * them in that order.
 */
#include "sonycmos/Model4002.h"

#include <algorithm>
#include <array>

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes4002[2] = {{4000, 3000, 1, 1}, {2048, 1080, 2, 1}};
const ModelResolutionEntry kRes1233[3] = {{5200, 3888, 1, 1}, {2592, 1458, 2, 1}, {1728, 1296, 3, 1}};

const std::int32_t kWbSonySpi[3] = {518, 256, 410};
const double kMatrixSonySpi[9] = {1.381781,  -0.413124, 0.031342,  -0.166946, 1.249711,
                                  -0.082765, 0.103121,  -0.615071, 1.51195};

// The array size has to equal the number of entries: a shorter list would be padded with default
// entries, and WriteSpiList would send those too.
constexpr SpiWrite kFixedGroupSonySpi[32] = {
    {0x004D, 0x10}, {0x0054, 0x04}, {0x0057, 0x24}, {0x0210, 0x0A}, {0x0211, 0x00}, {0x0212, 0x31}, {0x0213, 0x01},
    {0x021C, 0x64}, {0x021D, 0x00}, {0x021E, 0xEF}, {0x021F, 0x00}, {0x0222, 0x30}, {0x0223, 0x01}, {0x0313, 0x10},
    {0x0366, 0x01}, {0x0371, 0x01}, {0x0528, 0x0F}, {0x0529, 0x0F}, {0x052C, 0x1F}, {0x052D, 0x01}, {0x052E, 0x04},
    {0x0534, 0x10}, {0x057A, 0x0B}, {0x057B, 0x00}, {0x057D, 0x0A}, {0x057E, 0x00}, {0x0582, 0x07}, {0x0617, 0x10},
    {0x0650, 0x00}, {0x065C, 0x07}, {0x0700, 0x19}, {0x0701, 0x19}};

// A list of writes: the named ones, then runs of zeros over address ranges, then the rest.
template <std::size_t N> struct SpiList {
    // Add does no range check of its own. The lists are built at compile time, where writing past
    // N is an error, and the static_asserts catch a list that falls short.
    std::array<SpiWrite, N> writes{};
    std::size_t size = 0;
    constexpr void Add(std::uint16_t address, std::uint8_t value) { writes[size++] = SpiWrite{address, value}; }
    constexpr void Zeros(std::uint16_t first, std::uint16_t last)
    {
        // Both ends are included, so 0x0080 to 0x0087 is eight writes. The 32-bit counter lets a
        // range end at 0xFFFF without wrapping round for ever.
        for (std::uint32_t a = first; a <= last; ++a) Add(static_cast<std::uint16_t>(a), 0);
    }
};

constexpr SpiList<47> MakeRegisterListSpiA()
{
    SpiList<47> l;
    for (const SpiWrite w :
         {SpiWrite{0x0006, 0x00}, SpiWrite{0x0007, 0x00}, SpiWrite{0x001A, 0x00}, SpiWrite{0x0026, 0x74},
          SpiWrite{0x0027, 0x74}, SpiWrite{0x0028, 0x74}, SpiWrite{0x007E, 0x20}, SpiWrite{0x007F, 0x01}})
        l.Add(w.address, w.value);
    l.Zeros(0x0080, 0x0087);
    l.Zeros(0x0095, 0x009C);
    // The run starts just after 0x00B6, a readout register from kModeSpiA, so loading this list
    // after the mode registers leaves them as they were.
    l.Zeros(0x00B7, 0x00CC);
    l.Add(0x00CE, 0x0E);
    return l;
}
constexpr SpiList<47> kRegisterListSpiA = MakeRegisterListSpiA();
// 8 named writes, runs of 8, 8 and 22 zeros, and 1 last write make 47.
static_assert(kRegisterListSpiA.size == 47);

constexpr SpiList<58> MakeSensorDefaultsSpiB()
{
    SpiList<58> l;
    for (const SpiWrite w :
         {SpiWrite{0x0026, 0x53}, SpiWrite{0x0027, 0x53}, SpiWrite{0x0028, 0x53}, SpiWrite{0x002B, 0x21},
          SpiWrite{0x03A1, 0x01}, SpiWrite{0x0523, 0x00}, SpiWrite{0x053A, 0x44}, SpiWrite{0x0650, 0x00},
          SpiWrite{0x065E, 0x1F}, SpiWrite{0x071B, 0x00}, SpiWrite{0x006F, 0x00}, SpiWrite{0x0070, 0x00},
          SpiWrite{0x0071, 0x00}, SpiWrite{0x0072, 0x00}})
        l.Add(w.address, w.value);
    l.Zeros(0x0080, 0x0087);
    l.Zeros(0x0095, 0x009C);
    l.Zeros(0x00BC, 0x00CC);
    l.Zeros(0x00D0, 0x00D2);
    l.Zeros(0x0102, 0x0108);
    l.Add(0x010A, 0x00);
    return l;
}
constexpr SpiList<58> kSensorDefaultsSpiB = MakeSensorDefaultsSpiB();
// 14 named writes, runs of 8, 8, 17, 3 and 7 zeros, and 1 last write make 58.
static_assert(kSensorDefaultsSpiB.size == 58);

// The 4000 x 3000 sensor's readout registers 0x0003, 0x0004, 0x0005, 0x00B6: full / binned.
constexpr SpiWrite kModeSpiA[2][4] = {{{0x0003, 0x00}, {0x0004, 0x00}, {0x0005, 0x07}, {0x00B6, 0x47}},
                                      {{0x0003, 0x33}, {0x0004, 0x89}, {0x0005, 0x4D}, {0x00B6, 0x67}}};

// Line lengths of the 4000 x 3000 sensor by [record bit 6][index][speed 0..2]; any other speed
// 880. Without bit 6 doubled in high-bit-depth transfer.
constexpr std::uint32_t kLineSpiA[2][2][3] = {{{5000, 3500, 2500}, {1360, 960, 680}},
                                              {{2160, 1400, 1080}, {720, 460, 360}}};
constexpr std::uint32_t kOtherSpeedSpiA = 880;

// The 5200 x 3888 readouts: the mode word, the registers 0x0003..0x0007, the window.
struct ModeSpiB {
    // The word equals the row's index. SetWindowSpiB receives it as its mode and picks the width
    // divisor by it.
    std::uint16_t word;
    std::uint8_t registers[5];
    std::uint16_t width, height;
};
constexpr ModeSpiB kModeSpiB[3] = {{0, {0x00, 0x00, 0x03, 0x10, 0x00}, 5200, 3888},
                                   {1, {0x22, 0x0D, 0x11, 0x50, 0x00}, 2592, 1458},
                                   {2, {0x33, 0x1A, 0x19, 0x10, 0x00}, 1728, 1296}};

// Line lengths of the 5200 x 3888 sensor by [record bit 6][index 0, 1, other][speed 0, 1, 2+].
constexpr std::uint32_t kLineSpiB[2][3][3] = {{{24000, 18000, 12000}, {6000, 4500, 3000}, {2400, 1800, 1200}},
                                              {{7000, 5000, 3500}, {1600, 1200, 800}, {800, 600, 400}}};

// Holds only what both sensors share; names, readouts, buffer sizes and exposure ranges are added
// by Constants4002 and Constants1233.
ModelConstants ConstantsSonySpi()
{
    ModelConstants k;
    k.bayer = 3;
    k.flagByte = 1;
    k.storedFlags = 0x81002041ull;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 0;
    k.fpgaId = 0x1200;
    k.wbGains = kWbSonySpi;
    k.colourMatrix = kMatrixSonySpi;
    return k;
}

} // namespace

std::span<const SpiWrite> sonycmos::FixedGroupSonySpi() { return kFixedGroupSonySpi; }
// The literal length is tied to the static_assert on the list, so a change to the list needs both
// altered. The same goes for the 58 below.
std::span<const SpiWrite> sonycmos::RegisterListSpiA() { return {kRegisterListSpiA.writes.data(), 47}; }
std::span<const SpiWrite> sonycmos::SensorDefaultsSpiB() { return {kSensorDefaultsSpiB.writes.data(), 58}; }

// ---- shared ----

CModelSonySpi::CModelSonySpi(const ModelConstants& constants, std::uint32_t lineLength, const ModelRecord* record,
                             const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB),
      LineLength(lineLength)
{
}

bool CModelSonySpi::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { InitSensor(); });
}

void CModelSonySpi::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    LineLength = LineLengthFor(s);
    // The 16-bit cast loses nothing with the present tables: the largest value is 24000 doubled,
    // or 48000.
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CModelSonySpi::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLength(v); });
}

void CModelSonySpi::StopSensor()
{
    {
        // The Hold covers the two stopping writes and ends with this block, before Close.
        Hold hold(*this);
        F(kRegRun, 0);
        Spi(0x0000, 3);
    }
    Close();
}

// Entries go out in list order, so a later entry for the same address wins. The pause comes once,
// after the whole list.
void CModelSonySpi::WriteSpiList(std::span<const SpiWrite> list, std::uint32_t pauseMs)
{
    Hold hold(*this);
    for (const SpiWrite& w : list) Spi(w.address, w.value);
    Wait(pauseMs);
}

// ---- the 4000 x 3000 sensor ----

const ModelConstants& CModelSpiA::Constants4002()
{
    static const ModelConstants c = [] {
        ModelConstants k = ConstantsSonySpi();
        k.name = "4002";
        k.resolutions = kRes4002;
        k.resolutionCount = 2;
        k.resolutionRows = 2;
        // A full 16-bit frame takes 4000 x 3000 x 2 = 24000000 bytes, leaving 9024 to spare.
        k.frameBufferSize = 24009024;
        k.maxWidth = 4000;
        k.maxHeight = 3000;
        SetExposureRange(k, kSerialBusRange);
        k.pixelSize = 1.85f;
        k.transferSize = 512000;
        return k;
    }();
    return c;
}

// The 3360 is a starting value found in no line table; the first SetLineLength replaces it.
CModelSpiA::CModelSpiA(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelSonySpi(Constants4002(), 3360, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // One maximum serves every readout and speed, computed from the line tables instead of taken
    // from the constants.
    constants_.exposureMax = LongestExactExposureSpiA();
    ApplyHelperDefaults();
}

void CModelSpiA::InitSensorSonySpi() { WriteSpiList(kFixedGroupSonySpi, 5); }

void CModelSpiA::LoadRegisterListSpiA() { WriteSpiList(RegisterListSpiA(), 5); }

void CModelSpiA::WriteModeRegistersSpiA()
{
    Hold hold(*this);
    // Index 0 takes the full readout's registers, any other index the binned ones.
    for (const SpiWrite& w : kModeSpiA[ResIndex == 0 ? 0 : 1]) Spi(w.address, w.value);
}

void CModelSpiA::SensorSetUpSpiA(bool modeRegisters)
{
    Hold hold(*this);
    Spi(0x0012, 0);
    // When this is skipped, the sensor keeps the readout registers it already has.
    if (modeRegisters) WriteModeRegistersSpiA();
    Spi(0x0045, 0);
    Spi(0x0352, 0x3C);
    Spi(0x0353, 0);
    Spi(0x0356, 0x3B);
    Spi(0x0357, 0);
    InitSensorSonySpi();
    LoadRegisterListSpiA();
}

void CModelSpiA::SetUpSpiA()
{
    Hold hold(*this);
    SensorSetUpSpiA();
    // The controller's mode word is the readout index itself and is sent only for the two readouts
    // that exist.
    if (ResIndex <= 1) Commands().bFX2WriteSonyMode(0, static_cast<std::uint16_t>(ResIndex));
    Wait(10);
}

void CModelSpiA::StartSpiA()
{
    Hold hold(*this);
    // The run flag is part of this start sequence, whereas StartSpiB leaves it to its callers.
    F(kRegRun, 1);
    Spi(0x0000, 6);
    Wait(3);
    Spi(0x0000, 4);
    Wait(20);
    Spi(0x0001, 0x11);
}

void CModelSpiA::InitSensorSpiA()
{
    Hold hold(*this);
    SetUpSpiA();
    // Comes after set-up and before the start, so the sensor begins with the line length of the
    // current readout and sample width.
    put_Speed(speedLevel, true);
    Commands().bFX2WriteSonyBitdepth(0, Hbd() ? 1 : 0);
    StartSpiA();
}

void CModelSpiA::SwitchResolutionSpiA(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    // Stored before anything is written, because the mode registers, the mode word and
    // LineLengthFor all read it.
    ResIndex = index;
    Commands().bFX2WriteSonyBitdepth(0, Hbd() ? 1 : 0);
    SetUpSpiA();
    if (entering) {
        // The still takes the preview's exposure at the still's line length.
        std::uint32_t e = 0;
        const bool known = RoundedContextExposure(&e);
        // SetExposureSpiA calculates with the stored LineLength, so the still's line has to be set
        // first.
        SetLineLength(speedLevel);
        Wait(5);
        // With no exposure known, nothing is written and the sensor keeps its present shutter
        // values.
        if (known) SetExposureSpiA(e);
    } else {
        put_Speed(speedLevel, true);
    }
    StartSpiA();
}

std::uint32_t CModelSpiA::LineLengthFor(std::uint16_t s) const
{
    // Returns before the doubling below, so 880 applies at both sample widths, unlike the table
    // values.
    if (s > 2) return kOtherSpeedSpiA;
    const bool bit6 = RecordBit6();
    const std::uint32_t v = kLineSpiA[bit6 ? 1 : 0][ResIndex == 0 ? 0 : 1][s];
    // On the full readout at speed 2 without bit 6, 2500 becomes 5000 in high bit depth; with bit
    // 6 it is 1080 either way.
    return !bit6 && Hbd() ? 2 * v : v;
}

ExposureRule CModelSpiA::RuleSpiA() const
{
    ExposureRule r;
    r.minimum = kSerialBusRange.minimum;
    r.maximum = kSerialBusRange.maximum;
    // (t x 72 + 3L / 2) / 3L: t x 24 / L rounded to the nearest line.
    r.clockMHz = 24;
    r.minLines = 1;
    r.shutterMargin = 10;
    // The threshold plus the margin of 10 equals the frame cap: 131061 + 10 = 131071.
    r.capThreshold = 0x1FFF5;
    r.frameCap = 0x1FFFF;
    return r;
}

void CModelSpiA::SetExposureSpiA(std::uint32_t t)
{
    Hold hold(*this);
    // The sensor port's page 0 is the SPI address 0x00xx: the shutter to 0x000B/0x000C.
    Sensor().WriteShutterPage0(ComputeExposure(t, LineLength, ShortestFrameSpiA(), RuleSpiA()));
}

std::uint32_t CModelSpiA::LongestExactExposureSpiA() const
{
    // LineLengthFor depends on ResIndex, so each readout has to be put in place while the cells
    // are compared. The cast requires that the object itself is not const.
    auto& resIndex = const_cast<std::uint32_t&>(ResIndex);
    return LeastOverTimingCells(*this, resIndex, 2, [this](std::uint16_t s) {
        return sonycmos::LongestExactExposure(LineLengthFor(s), RuleSpiA());
    });
}

std::int32_t CModelSpiA::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool live)
{
    // No region is programmed: the readout is read whole, in pieces of 128 lines. The first
    // frame after a still's mode switch was exposed across the switch, so a still reads two
    // and keeps the second; a first read that brings no frame answers at once.
    const std::int32_t first = ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, w * 128);
    if (live || first != 1) return first;
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, w * 128);
}

// ---- the 5200 x 3888 sensor ----

const ModelConstants& CModelSpiB::Constants1233()
{
    static const ModelConstants c = [] {
        ModelConstants k = ConstantsSonySpi();
        k.name = "1233";
        k.resolutions = kRes1233;
        k.resolutionCount = 3;
        k.resolutionRows = 3;
        k.frameBufferSize = 40446624;
        k.maxWidth = 5200;
        k.maxHeight = 3888;
        k.gainMax = 1500;
        // SetExposureSpiB repeats this minimum and maximum in its rule, so the two places must be
        // changed together.
        k.exposureMin = 100;
        k.exposureMax = 15000000;
        k.exposureDefault = 50000;
        k.pixelSize = 1.2f;
        k.transferSize = 0x80000;
        return k;
    }();
    return c;
}

CModelSpiB::CModelSpiB(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelSonySpi(Constants1233(), 1000, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

void CModelSpiB::WriteSensorDefaultsSpiB() { WriteSpiList(SensorDefaultsSpiB(), 5); }

// Expects ResIndex to be set already, since the speed applied at the end looks up the line length
// by it.
void CModelSpiB::SetWindowSpiB(std::uint16_t mode, std::uint16_t w, std::uint16_t h)
{
    Hold hold(*this);
    const bool binned = mode == 1 || mode == 2;
    // The divisor depends on the mode: 5200 / 10 = 520 for the full readout, while 2592 / 6 and
    // 1728 / 4 both give 432.
    F(0xA200, static_cast<std::uint16_t>(mode == 1 ? w / 6 : mode == 2 ? w >> 2 : w / 10));
    F(0xA400, h);
    F(0xA600, binned ? 11 : 12);
    F(0xA800, binned ? 14 : 40);
    // Forced because a new readout needs a new line length even when the speed stays the same.
    put_Speed(speedLevel, true);
}

void CModelSpiB::ProgramModeSpiB()
{
    Hold hold(*this);
    // An index past the table falls back to the full readout.
    const ModeSpiB& m = kModeSpiB[ResIndex < 3 ? ResIndex : 0];
    F(0x2000, m.word);
    // The five values go to consecutive addresses, 0x0003 up to 0x0007.
    for (std::uint16_t k = 0; k < 5; ++k) Spi(static_cast<std::uint16_t>(0x0003 + k), m.registers[k]);
    SetWindowSpiB(m.word, m.width, m.height);
}

void CModelSpiB::StartSpiB()
{
    Hold hold(*this);
    Spi(0x0000, 2);
    Wait(3);
    Spi(0x0000, 0);
    Wait(10);
    Spi(0x0001, 0x11);
}

void CModelSpiB::InitSensorSpiB()
{
    Hold hold(*this);
    // The defaults go first, then the individual writes, then the readout, so that the more
    // specific settings are the last to reach the sensor.
    WriteSensorDefaultsSpiB();
    for (const SpiWrite& w :
         {SpiWrite{0x001A, 0}, SpiWrite{0x0045, 0}, SpiWrite{0x0053, 0x1E}, SpiWrite{0x0057, 0x3F}, SpiWrite{0x007E, 0},
          SpiWrite{0x007F, 0}, SpiWrite{0x0477, 0}, SpiWrite{0x0478, 0}, SpiWrite{0x0537, 0x11}, SpiWrite{0x0008, 0}})
        Spi(w.address, w.value);
    ProgramModeSpiB();
    F(kRegHbd, Hbd() ? 1 : 0);
    F(kRegRun, 1);
    StartSpiB();
}

// Stops the sensor, programs the new readout and starts it again. The second argument is ignored,
// so entering and leaving a still take the same path.
void CModelSpiB::PrepareResolution(unsigned index, int)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    Spi(0x0000, 3);
    Wait(10);
    F(kRegRun, 0);
    Wait(3);
    // The window's speed rewrites the line length and the pipeline's exposure.
    ProgramModeSpiB();
    StartSpiB();
    // Set again only after the start sequence, mirroring the stop above, where the sensor is
    // halted before the flag is cleared.
    F(kRegRun, 1);
}

std::uint32_t CModelSpiB::LineLengthFor(std::uint16_t s) const
{
    const bool bit6 = RecordBit6();
    // Speeds above 2 count as 2 here, unlike CModelSpiA, which has a separate value for them.
    // Without bit 6, the full readout at speed 2 gives 12000, or 24000 in high bit depth.
    const std::uint32_t v = kLineSpiB[bit6 ? 1 : 0][ResIndex < 2 ? ResIndex : 2][std::min<std::uint16_t>(s, 2)];
    return !bit6 && Hbd() ? 2 * v : v;
}

// Builds its rule on each call and uses the stored LineLength, so a speed or readout change must
// have updated that first.
void CModelSpiB::SetExposureSpiB(std::uint32_t t)
{
    Hold hold(*this);
    ExposureRule r;
    r.minimum = 100;
    r.maximum = 15000000;
    r.clockFactor = 72.0;
    r.minLines = 1;
    r.shutterMargin = 10;
    // lines + 10 beyond 32 bits is the largest frame.
    r.capThreshold = 0xFFFFFFF6u;
    r.frameCap = 0xFFFFFFFFu;
    Sensor().WriteShutterPage0(ComputeExposure(t, LineLength, ShortestFrameSpiB(), r));
}

// Stills and preview take the same single read; the live flag is unused, whereas CModelSpiA reads
// a second frame for a still.
std::int32_t CModelSpiB::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // The FPGA window is the readout's own: the frame is read whole.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent);
}
