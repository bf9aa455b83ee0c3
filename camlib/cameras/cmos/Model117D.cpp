/*
 * Drives paged 8-bit sensor registers for two models that share CPortSensorModel and differ in a
 * PortVariant table. SetMode sends the register list of the current index and then calls
 * SetWindow, which places the window in the sensor and FPGA or, for crops, in the FPGA alone.
 * Bring-up adds a common list; a later mode change holds the frame engine, repeats only SetMode
 * and starts the engine again. WindowHeight, stored by SetWindow, gives the frame length in modes
 * whose table entry is zero.
 */
#include "cmos/Model117D.h"

#include <algorithm>

using namespace cmos;

namespace {
const ModelResolutionEntry kRes117D[4] = {
    {3072, 2160, 1, 1}, {2592, 1944, 1, 1}, {3072, 1728, 1, 1}, {2160, 2160, 1, 1}};
const ModelResolutionEntry kRes117C[2] = {{3840, 2160, 1, 1}, {1920, 1080, 2, 1}};

// The readout modes, page 0 in the order sent.
constexpr PortWrite kModeD0[] = {{0, 0x03, 0x22}, {0, 0x04, 0x00}, {0, 0x05, 0x07}, {0, 0x06, 0x00}, {0, 0x07, 0xA2},
                                 {0, 0x37, 0x01}, {0, 0x6B, 0x07}, {0, 0xDD, 0x01}, {0, 0xE2, 0x00}, {0, 0xEE, 0x01}};
// A crop of the array: columns from (3840 - width) / 2 to there + width + 24, rows from
// (2160 - height) / 2, with the row start's half.
#define PORT_CROP_MODE(R07, S38, S39, E3A, E3B, DD, DE, E0)                                                            \
    {                                                                                                                  \
        {0, 0x03, 0x22}, {0, 0x04, 0x00}, {0, 0x05, 0x07}, {0, 0x06, 0x00}, {0, 0x07, R07}, {0, 0x37, 0x01},           \
            {0, 0x38, S38}, {0, 0x39, S39}, {0, 0x3A, E3A}, {0, 0x3B, E3B}, {0, 0x6B, 0x07}, {0, 0xDD, DD},            \
            {0, 0xDE, DE}, {0, 0xDF, 0x00}, {0, 0xE0, E0}, {0, 0xE1, 0x00}, {0, 0xE2, 0x00},                           \
        {                                                                                                              \
            0, 0xEE, 0x01                                                                                              \
        }                                                                                                              \
    }
// For 2592 x 1944 the first column is (3840 - 2592) / 2 = 624 (0x0270) and the end 624 + 2592 + 24
// = 3240 (0x0CA8), each sent low byte first. The first row is (2160 - 1944) / 2 = 108 (0x6C), and
// its half is 0x36.
constexpr PortWrite kModeD1[] = PORT_CROP_MODE(0xA2, 0x70, 0x02, 0xA8, 0x0C, 0x01, 0x6C, 0x36);
constexpr PortWrite kModeD2[] = PORT_CROP_MODE(0xA2, 0x80, 0x01, 0x98, 0x0D, 0x01, 0xD8, 0x6C);
constexpr PortWrite kModeD3[] = PORT_CROP_MODE(0x02, 0x48, 0x03, 0xD0, 0x0B, 0x00, 0x00, 0x00);
#undef PORT_CROP_MODE
// Line lengths are listed by speed, then by index. A frame length of 0 means that it follows the
// window height, and an FPGA mode of -1 means that none is sent.
const PortVariant kVariantD{0x326A,
                            1.2,
                            {{3080, 2560, 3120, 2160}, {2000, 1680, 2000, 1380}, {1540, 1280, 1560, 1080}},
                            {0, 4000, 3560, 4462},
                            384,
                            {{kModeD0, std::size(kModeD0), -1},
                             {kModeD1, std::size(kModeD1), -1},
                             {kModeD2, std::size(kModeD2), -1},
                             {kModeD3, std::size(kModeD3), -1}},
                            false};
// This model has two modes; the zeros and empty entries fill the places of indices 2 and 3, and
// SetMode returns on an empty entry.
const PortVariant kVariantC{
    0x274A,
    1.0,
    {{3840, 2000, 0, 0}, {2560, 1400, 0, 0}, {1800, 1000, 0, 0}},
    {0, 2226, 0, 0},
    0,
    {{kPort3840Full, std::size(kPort3840Full), 0}, {kPort3840Half, std::size(kPort3840Half), 1}, {}, {}},
    true};

} // namespace

const ModelConstants& CModel117D::Constants117D()
{
    static const ModelConstants k = FpgaWindowConstants(
        {kRes117D, 4, 6639104, 0x40000, 1900, 4, range::k105Long, &colour::k117D, pitch::k1p62, query::k6, 0x81000009});
    return k;
}

const ModelConstants& CModel117C::Constants117C()
{
    static const ModelConstants k = FpgaWindowConstants({kRes117C, 2, 8298752, 0x40000, 1900, 2, range::k105Long,
                                                         &colour::k117C, pitch::k1p62, query::k4_15, 0x81000009});
    return k;
}

// ApplyHelperDefaults is left to the constructors of the model classes, which set WindowHeight
// first.
CPortSensorModel::CPortSensorModel(const ModelConstants& constants, const PortVariant& variant,
                                   const ModelRecord* record, const char* deviceId, const char* helperKey,
                                   bool openFlagA, bool openFlagB)
    : CFpgaWindowModel(constants, FpgaAlignRule{24, 4, 240, 32, true, true}, record, deviceId, helperKey, openFlagA,
                       openFlagB),
      variant_(variant)
{
}

CModel117D::CModel117D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CPortSensorModel(Constants117D(), kVariantD, record, deviceId, helperKey, openFlagA, openFlagB)
{
    WindowHeight = 2160;
    ApplyHelperDefaults();
}

CModel117C::CModel117C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CPortSensorModel(Constants117C(), kVariantC, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // As the factory has it; the bring-up writes the real height before any exposure.
    WindowHeight = 3840;
    ApplyHelperDefaults();
}

std::uint32_t CPortSensorModel::LineLengthFor(std::uint16_t speed) const
{
    // The index is held to the table's last column, but speed must already be 0 to 2.
    return variant_.lineLength[speed][std::min<std::uint32_t>(ResIndex, 3)];
}

void CPortSensorModel::SetMode()
{
    if (ResIndex >= 4) return;
    const PortMode& mode = variant_.modes[ResIndex];
    // A mode without a list sends nothing at all, not even a window.
    if (!mode.writes) return;
    if (mode.fpgaMode >= 0) F(0x2000, static_cast<std::uint16_t>(mode.fpgaMode));
    for (std::size_t i = 0; i < mode.count; ++i) P(mode.writes[i].page, mode.writes[i].reg, mode.writes[i].value);
    // Has to follow the list: for index 0 of the first model the list holds no crop registers, and
    // SetWindow supplies them.
    SetWindow(ResWidth(ResIndex), ResHeight(ResIndex), 0, 0);
}

void CPortSensorModel::WriteCommonList()
{
    WritePort3840Common(
        variant_.halfMode && ResIndex == 1,
        [this](std::uint8_t page, std::uint8_t reg, std::uint8_t value) { P(page, reg, value); },
        [this](std::uint32_t ms) { Wait(ms); });
}

void CPortSensorModel::InitSensor()
{
    Hold hold(*this);
    Wait(100);
    SetMode();
    WriteCommonList();
    StartFrameEngine();
}

void CPortSensorModel::PrepareResolution(unsigned index, bool)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    // Frames are held before the mode registers change, and restarted after the new mode has had
    // time to settle.
    F(0x0A00, 0);
    F(0x0A00, 0);
    SetMode();
    Wait(25);
    StartFrameEngine();
}

void CPortSensorModel::SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    WindowHeight = h;
    if (ResIndex == 0) {
        // With w = 3072, x = 0 and an offset of 384, s is 384 (0x0180) and e is 3480 (0x0D98). The
        // 24 extra columns match those in the fixed crop lists.
        const std::uint32_t s = x + variant_.cropOffset, e = x + w + variant_.cropOffset + 24;
        // Centres the height in the 2160 rows: h = 1080 gives 540. h must not exceed 2160, or the
        // unsigned subtraction wraps.
        const std::uint32_t l = (2160 - h) / 2;
        P(0, 0x38, s & 0xFF);
        P(0, 0x39, (s >> 8) & 0x1F);
        P(0, 0x3A, e & 0xFF);
        P(0, 0x3B, (e >> 8) & 0x1F);
        // The row offset is sent halved, so an odd y loses its last bit; y >> 9 is the upper part
        // of that half.
        P(0, 0xE0, (y >> 1) & 0xFF);
        P(0, 0xE1, (y >> 9) & 0xF);
        P(0, 0xDE, l & 0xFF);
        P(0, 0xDF, (l >> 8) & 7);
        // The sensor has already applied x and y, so the FPGA offsets are constant. Width is
        // counted in sixes, 3072 giving 512, and a remainder would be lost.
        WriteFpgaWindow(0xA200, w / 6, h, 3, 36);
    } else if (!variant_.halfMode) {
        // Here the sensor keeps the crop from its list and the FPGA moves the window inside it; x
        // = 0 gives (0 + 12) / 6 = 2.
        WriteFpgaWindow(0xA200, w / 6, h, (x + 12) / 6, y + 30);
    } else if (ResIndex == 1) {
        WriteFpgaWindow(0xA200, w / 4, h, (x + 8) / 4, y + 18);
    }
    put_Speed(speedLevel, true);
}

HRESULT CPortSensorModel::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    std::uint64_t lines = RoundedLines(t, 36, LineLength);
    // A count beyond 32 bits becomes 0 and is then raised to the four-line minimum below.
    if (lines > 0xFFFFFFFFull) lines = 0;
    const std::uint32_t fixed = ResIndex < 4 ? variant_.frameLength[ResIndex] : 0;
    // Two units per row plus 142: a height of 2160 gives 4462, the same value the first model's
    // table holds for its 2160 x 2160 mode.
    const std::uint32_t frame = fixed ? fixed : 2 * WindowHeight + 142;
    const StretchedFrame f =
        StretchFrame(std::max<std::uint32_t>(static_cast<std::uint32_t>(lines), 4), frame, StretchRule{12, 12, 0});
    P(0, 0x0C, f.shutter & 0xFF);
    P(0, 0x0D, (f.shutter >> 8) & 0xFF);
    WriteFrameLength(f.frame);
    return S_OK;
}

std::uint16_t CPortSensorModel::GainCodePort(std::uint16_t g, double k)
{
    // The code approaches 2048 as gain grows: g = 200 with k = 1.2 gives (1 - 100 / 240) * 2048 =
    // 1194. Even g = 65535 stays below 2048, so the result fits the 11 bits that put_ExpoAGain
    // sends. A product g * k of 100 or less, zero included, ends as code 0.
    const double code = (1.0 - 100.0 / (g * k)) * 2048.0;
    return code > 0 ? static_cast<std::uint16_t>(code) : 0;
}

HRESULT CPortSensorModel::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    const std::uint16_t code = GainCodePort(g, variant_.gainFactor);
    P(0, 0x0A, code & 0xFF);
    P(0, 0x0B, (code >> 8) & 7);
    return S_OK;
}
