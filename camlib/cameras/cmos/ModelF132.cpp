/*
 * Drives the sensor that reports chip id 0x2402 for two models, which differ in their constants
 * and in a table of line lengths, exposure factors and clock values per speed. Programming a speed
 * stores LineLength, and the exposure divides by it, so the speed comes first and the shutter is
 * refreshed after it. The resolution index picks the line-length column and the window, so it is
 * set before both. Entering a still switch runs at level 0 without touching the stored speed, and
 * leaving it restores that speed.
 */
#include "cmos/ModelF132.h"

#include <algorithm>

#include "cmos/ModelA014.h"

using namespace cmos;

namespace cmos {
std::uint16_t DigitalCode2402(double g)
{
    const auto whole = static_cast<std::uint32_t>(g);
    return static_cast<std::uint16_t>(32 * whole + static_cast<std::uint32_t>(32 * (g - whole)));
}
} // namespace cmos

namespace {
const ModelResolutionEntry kRes2402[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};
constexpr std::uint16_t kReset = 0x301A;

ModelConstants Constants2402(std::uint16_t maxSpeed, QueryAnswers query)
{
    ModelConstants c = PlainBridgeConstants(kRes2402, 2, maxSpeed);
    c.transferSize = 163840;
    c.lookupTable = &Table2402();
    c.bayer = 0;
    c.exposure = range::k400c;
    c.gain = range::kGain300;
    c.colour = &kColour2E;
    c.pixelPitch = pitch::k3p75;
    c.query = query;
    c.storedFlags = 0x80000001;
    return c;
}
} // namespace

const ModelConstants& CModelF132::ConstantsF132()
{
    static const ModelConstants k = Constants2402(5, query::k60_30);
    return k;
}
const ModelConstants& CModelF132::Constants6122()
{
    // Copies the shared constants and changes one field before they become const.
    static const ModelConstants k = [] {
        ModelConstants c = Constants2402(4, QueryAnswers{19, 38, 19});
        c.initialLineLength = 2100;
        return c;
    }();
    return k;
}

// All clock entries are zero, so a speed changes the line length alone, from 2600 at level 0 to
// 1600 at level 5 at full size, with the factor fixed at 48.
const Mode2402& CModelF132::DataF132()
{
    static constexpr Mode2402 d{5,
                                {{2600, 1930}, {2400, 1830}, {2200, 1730}, {2000, 1630}, {1800, 1530}, {1600, 1480}},
                                {48, 48, 48, 48, 48, 48},
                                {0, 0, 0, 0, 0, 0}};
    return d;
}
const Mode2402& CModelF132::Data6122()
{
    // The clock gives 30 a microsecond at P = 8, yet levels 0-2 count 32 (kept as made).
    static constexpr Mode2402 d{6,
                                {{2100, 2000}, {1900, 1800}, {1700, 1600}, {2100, 2000}, {1900, 1800}, {1900, 1800}},
                                {32, 32, 32, 40, 40, 40},
                                {8, 8, 8, 6, 6, 6}};
    return d;
}

// Constants and data must belong to the same model; both are passed separately and nothing here
// compares them.
CModelF132::CModelF132(const ModelConstants& constants, const Mode2402& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

std::int32_t CModelF132::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    // The last size grows with the width: 1280 gives 163840, equal to transferSize, and 640 gives
    // 81920.
    return ReadFrameBytes(node, width * height, width * 128, stopEvent);
}

// Full size covers columns 0 to 1279 and rows 2 to 961, exactly 1280 x 960. Index 1 reads 0 to
// 1281 and 2 to 963, slightly more than twice 640 x 480, and sets 0x3032 to 2.
void CModelF132::SetMode2402()
{
    Hold hold(*this);
    const std::uint32_t w = ResWidth(ResIndex), h = ResHeight(ResIndex);
    const bool full = ResIndex == 0, binned = ResIndex == 1;
    W(0x3004, 0);
    W(0x3008, static_cast<std::uint16_t>(full ? w - 1 : (binned ? 2 * w + 1 : w)));
    W(0x3002, full || binned ? 2 : 0);
    W(0x3006, static_cast<std::uint16_t>(full ? h + 1 : (binned ? 2 * h + 3 : h)));
    W(0x300A, static_cast<std::uint16_t>(full || binned ? 1000 : h + 160));
    W(0x3032, binned ? 2 : 0);
    W(kReset, 0x10DC);
}

void CModelF132::InitSensor2402Mode()
{
    Hold hold(*this);
    // A chip that never answers 0x2402 costs the pauses; the bring-up goes on.
    ProbeCounted(0x3000, 5, 30, 0xFFFF, 0x2402);
    W(kReset, 0x0001);
    Wait(100);
    W(kReset, 0x10D8);
    W(0x3030, 40);
    W(0x302E, 2);
    W(0x302C, 2);
    // Stays in force for levels whose clock entry is zero; for the others ProgramSpeed2402
    // overwrites it.
    W(0x302A, data_.pixelDivider);
    Wait(10);
    W(kReset, 0x10DE);
    W(kReset, 0x10D8);
    Wait(200);
    W(0x3082, 0x29);
    W(0x301E, 0);
    W(0x3044, 0);
    W(0x30D4, 0xE007);
    W(0x3012, 672);
    Wait(200);
    W(0x3064, 0x1802);
    W(kReset, 0x10DC);
    SetMode2402();
    Wait(10);
}

void CModelF132::ProgramSpeed2402(std::uint16_t level)
{
    Hold hold(*this);
    // The tables have six rows, so higher levels use the last one.
    level = std::min<std::uint16_t>(level, 5);
    LineLength = data_.lines[level][ResIndex == 0 ? 0 : 1];
    const std::uint16_t p = data_.clock[level];
    // A zero clock entry means the PLL stays as the bring-up left it: the mode register 0x0100
    // goes off around the line-length write and on again. Otherwise 0x301A takes over that part
    // while the PLL registers are rewritten.
    if (!p) {
        W(0x0100, 0);
        W(0x300C, static_cast<std::uint16_t>(LineLength));
        Wait(20);
        W(0x0100, 0x0100);
        Wait(30);
        return;
    }
    W(kReset, 0x10D8);
    W(0x3030, 40);
    W(0x302E, 2);
    W(0x302C, 2);
    W(0x302A, p);
    Wait(10);
    W(0x300C, static_cast<std::uint16_t>(LineLength));
    Wait(10);
    W(kReset, 0x10DE);
    Wait(20);
}

// Computes the line count without writing it, so callers can ask for a level other than
// speedLevel. At level 5 of DataF132, 10000 microseconds at full size are 10000 * 48 / 1600 = 300
// lines.
std::uint16_t CModelF132::SetExposure2402(std::uint32_t t, std::uint16_t level) const
{
    level = std::min<std::uint16_t>(level, 5);
    // The standby form's line comes from the table at any time; the PLL form's is the one
    // its speed programming stored.
    const std::uint32_t line = data_.clock[level] ? LineLength : data_.lines[level][ResIndex == 0 ? 0 : 1];
    return SaturateShutter16(RoundedLines(t, data_.factor[level], line));
}

HRESULT CModelF132::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    W(0x3012, SetExposure2402(t, speedLevel));
    return S_OK;
}

void CModelF132::SetGain2402(std::uint16_t percent)
{
    Hold hold(*this);
    std::uint16_t a = 0, b = 0;
    // Written back only after a successful read; otherwise the zero in the variable would wipe the
    // other bits. Bits 4 and 5 are cleared here.
    if (ReadSensor(0x30B0, &a)) W(0x30B0, static_cast<std::uint16_t>(a & 0xFFCF));
    // Bit 8 is cleared before 0x0100 is added, so the sum sets it without a carry into higher
    // bits.
    if (ReadSensor(0x3EE4, &b)) W(0x3EE4, static_cast<std::uint16_t>((b & 0xFEFF) + 0x0100));
    const double g = percent / 100.0;
    W(0x3056, DigitalCode2402(g));
    W(0x305C, DigitalCode2402(g));
    // Two of the four gains are raised by fixed factors: at 150 percent the codes are 48, 48, 57
    // and 62.
    W(0x305A, DigitalCode2402(g * 1.2));
    W(0x3058, DigitalCode2402(g * 1.3));
}

HRESULT CModelF132::put_ExpoAGain(std::uint16_t percent)
{
    SetGain2402(percent);
    return S_OK;
}

void CModelF132::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    // Stored before the refresh because put_ExpoTime computes with speedLevel.
    speedLevel = level;
    ProgramSpeed2402(level);
    RefreshExposure();
}

bool CModelF132::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    InitSensor2402Mode();
    put_Speed(speedLevel, true);
    return true;
}

void CModelF132::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    ResIndex = index;
    if (entering) {
        // Goes past put_Speed so that speedLevel keeps the user's level for the way back. The
        // shutter is then computed for level 0 as well, or left as it is when context8 is null.
        ProgramSpeed2402(0);
        if (context8) W(0x3012, SetExposure2402(context8->ExposureNow(), 0));
    } else {
        // Forced, since speedLevel still holds this level and put_Speed would otherwise return
        // early with the level 0 timing in place.
        put_Speed(speedLevel, true);
    }
    SetMode2402();
    Wait(30);
    W(kReset, 0x10DC);
}
