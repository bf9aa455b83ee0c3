/*
 * Holds two cameras that work in different ways. The first programs its sensor register by
 * register over I2C: InitSensorIsp10 and SwitchModeIsp10 both go through ProgramModeIsp10, which
 * writes the readout's registers and then the whole window. Its exposure depends on the lineLength
 * that put_Speed leads to, so a speed change calls for a new exposure. The second supplies
 * constants, a sensor word list and a readout record, and the shared bodies of CIspTableModel do
 * the work from them.
 */
#include "isp/Model11FA.h"

#include <algorithm>
#include <cmath>

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions11FA[2] = {{3840, 2160, 1, 1}, {1920, 1080, 2, 1}};
constexpr double kMatrix11FA[9] = {1.600189,  -0.309887, -0.290302, -0.336682, 1.809908,
                                   -0.473225, 0.051532,  -0.530182, 1.47865};
constexpr std::int32_t kWBGain11FA[3] = {501, 256, 429};

const ModelResolutionEntry kResolutions116A[2] = {{4096, 2160, 1, 1}, {2048, 1080, 2, 1}};
constexpr double kMatrix116A[9] = {1.311367,  -0.238358, -0.073009, -0.215008, 1.23695,
                                   -0.021942, 0.107952,  -0.574389, 1.466437};
constexpr std::int32_t kWBGain116A[3] = {454, 256, 502};

// The sensor's hold, run and standby registers.
constexpr std::uint16_t kHold10 = 0x3001, kStandby10 = 0x3000, kStop10 = 0x3002;

// The bring-up list: 74 writes, of which the first three and the last are known. The others
// are never sent.
constexpr I2cWrite kListHead10[] = {{0x304C, 20}, {0x3074, 176}, {0x3075, 0}};
constexpr I2cWrite kListTail10[] = {{0x3E04, 14}};

// The readout modes, in the order sent: registers with their mode-0 and mode-1 values
// (-1: not written in that mode).
struct ModeWrite10 {
    std::uint16_t reg;
    // Signed and wider than a register byte, so that -1 can mark a skipped write beside the values
    // 0 to 255.
    std::int16_t mode0, mode1;
};
// Mode 0 skips 0x3308 and 0x3309 because SetWindowIsp10 writes that pair from the window height.
// Mode 1 gets fixed bytes here, 66 and 4, as its window code writes no sensor registers.
constexpr ModeWrite10 kModes10[] = {
    {0x3018, 4, 1},   {0x3050, 1, 0},     {0x3199, 0, 48},  {0x31DD, 3, 4},     {0x3300, 0, 1},   {0x3308, -1, 66},
    {0x3309, -1, 4},  {0x341C, 71, 255},  {0x341D, 0, 1},   {0x3A18, 183, 183}, {0x3A19, 0, 0},   {0x3A1A, 103, 103},
    {0x3A1B, 0, 0},   {0x3A1C, 111, 111}, {0x3A1D, 0, 0},   {0x3A1E, 223, 223}, {0x3A1F, 1, 1},   {0x3A20, 111, 111},
    {0x3A21, 0, 0},   {0x3A22, 207, 207}, {0x3A23, 0, 0},   {0x3A24, 111, 111}, {0x3A25, 0, 0},   {0x3A26, 183, 183},
    {0x3A27, 0, 0},   {0x3A28, 95, 95},   {0x3A29, 0, 0},   {0x3078, 2, 4},     {0x3079, 0, 254}, {0x307A, 0, 4},
    {0x307B, 0, 2},   {0x3080, 2, 4},     {0x3081, 0, 254}, {0x3082, 0, 4},     {0x3083, 0, 2},   {0x3088, 2, 4},
    {0x3094, 0, 254}, {0x3095, 0, 4},     {0x3096, 0, 2},   {0x309B, 2, 4},     {0x309C, 0, 254}, {0x309D, 0, 4},
    {0x309E, 0, 2},   {0x30A4, 0, 51},    {0x30A5, 0, 51}};
static_assert(std::size(kModes10) == 45);

// 0x116A's bring-up list and the words between it and the readout mode.
constexpr PortWord kList116A[] = {{0x12, 0x02, 0x20}, {0x12, 0x17, 0x03}, {7, 0x18, 0x78},    {7, 0x19, 0x0C},
                                  {0x12, 0x1E, 0x03}, {4, 0x26, 0x03},    {0x12, 0x3D, 0x24}, {0x12, 0x40, 0x09},
                                  {0x12, 0x41, 0x6A}, {0x12, 0x4A, 0xC0}, {3, 0x65, 0x40},    {3, 0x66, 0x00},
                                  {0xF, 0x70, 0x1E},  {0xF, 0x71, 0x00},  {0xF, 0x72, 0x67},  {0xF, 0x73, 0x01},
                                  {0xF, 0x74, 0x1E},  {0xF, 0x75, 0x00},  {0xF, 0x76, 0x67},  {0xF, 0x77, 0x01},
                                  {2, 0x79, 0x80},    {0x12, 0x94, 0x06}};
static_assert(std::size(kList116A) == 22);
constexpr PortWord kAfter116A[] = {{2, 0x05, 0x10}, {2, 0x0E, 0x01}, {2, 0x1B, 0x00}, {2, 0x1C, 0x10}, {2, 0x9E, 0x0A},
                                   {2, 0xA0, 0x08}, {4, 0x54, 0x00}, {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}};

} // namespace

// ---- 0x11FA ----

const isp::IspConstants& CModel11FA::Constants11FA()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i;
        ModelConstants& c = i.model;
        c.name = "11FA";
        c.resolutions = kResolutions11FA;
        c.resolutionCount = 2;
        // 3840 x 2160 pixels at two bytes come to 16588800; the size leaves 8704 bytes more.
        c.frameBufferSize = 16597504;
        c.maxWidth = 3840;
        c.maxHeight = 2160;
        c.bayer = 1;
        c.storedFlags = 0x81042449ull;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.maxFan = 0;
        c.gainMax = 5000;
        c.exposureMin = 13;
        c.exposureMax = 15000000;
        c.pixelSize = 2.0f;
        c.fpgaId = 13131;
        c.colourMatrix = kMatrix11FA;
        c.wbGains = kWBGain11FA;
        c.flagByte = 1;
        i.firmwareLow = 513;
        i.firmwareHigh = 4095;
        i.tickDivisor = 87.274;
        i.start = {2, 2, 2, 2, true};
        i.temperature = isp::TemperatureLaw::B;
        i.queryParam[0] = 30;
        i.queryParam[1] = 60;
        i.lineLength = 1000;
        // As constructed; the first window writes the real height.
        i.windowHeight = 3840;
        i.roi = {24, 4, 312, 372};
        // The sensor reads top-down: no mirrored rows.
        i.bottomUp = false;
        return i;
    }();
    return k;
}

const ListWithGap<I2cWrite>& CModel11FA::InitSensorListIsp10()
{
    // The gap is 74 - 3 - 1 = 70 entries, kept as a count so that the list's full length stays on
    // record.
    static const ListWithGap<I2cWrite> l{kListHead10, 74 - std::size(kListHead10) - std::size(kListTail10),
                                         kListTail10};
    return l;
}

CModel11FA::CModel11FA(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants11FA(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel11FA::LineLengthIsp(std::uint16_t s) const
{
    // One row for each speed 0 to 2, with shorter lines at higher speed. The long table is ten
    // times the short one in its first column (1504 to 15040) and four times in its second (880 to
    // 3520).
    static constexpr std::uint32_t kShort[3][2] = {{1504, 880}, {1012, 588}, {752, 440}};
    static constexpr std::uint32_t kLong[3][2] = {{15040, 3520}, {10120, 2352}, {7520, 1760}};
    return LineLengthModeZeroPacked(s, kShort, kLong, 500);
}

void CModel11FA::SetLineLengthIsp10(std::uint16_t s)
{
    Hold hold(*this);
    lineLength = LineLengthIsp(s);
    // The hold register brackets the two byte writes so that the sensor does not run on half of a
    // new length. 1504 is 0x05E0: 0xE0 goes to 0x3034 and 0x05 to 0x3035.
    I(kHold10, 1);
    I(0x3034, static_cast<std::uint8_t>(lineLength & 0xFF));
    I(0x3035, static_cast<std::uint8_t>((lineLength >> 8) & 0xFF));
    I(kHold10, 0);
}

void CModel11FA::put_Speed(std::uint16_t level, bool force)
{
    ApplySpeedRule(level, force, [this](std::uint16_t s) { SetLineLengthIsp10(s); });
}

HRESULT CModel11FA::SetExposureIsp10(std::uint32_t t)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 13, 15000000);
    std::uint32_t L = lineLength;
    // Time becomes lines at 60 clocks a microsecond, rounded to nearest by the added half line:
    // 10000 us at length 1504 gives 600752 / 1504 = 399. A zero length gives 0 lines instead of a
    // division by zero.
    std::uint64_t lines = L ? (L / 2 + std::uint64_t{t} * 60) / L : 0;
    // The sensor counts at most 20 bits of lines: longer exposures run at a doubled line
    // length, which is written here only (the stored one stays for the next change).
    while (lines > 0xFFFF9) {
        // Halving the count while doubling the length keeps the time. At length 752, 15 s is
        // 1196809 lines, which becomes 598404 lines of 1504. The limit 0xFFFF9 leaves room for the
        // 5 added below within 20 bits.
        lines >>= 1;
        L *= 2;
    }
    // Short times can round to nothing: 13 us at length 15040 gives 8300 / 15040 = 0.
    if (lines == 0) lines = 1;
    const auto n = static_cast<std::uint32_t>(lines);
    const std::uint32_t base = ShortestFrame();
    std::uint32_t frame = base, shutter = 5;
    // Both branches keep frame - shutter equal to n. With a base of 2250, 399 lines give frame
    // 2250 and shutter 1851, while 3000 lines stretch the frame to 3005 with shutter 5. The
    // shutter value never falls below 5.
    if (n + 5 < base)
        shutter = base - n;
    else
        frame = n + 5;
    // Writes a 20-bit value low byte first, with four bits in the third register: 598409 is
    // 0x92189 and goes out as 0x89, 0x21, 0x09.
    auto triple = [this](std::uint16_t reg, std::uint32_t v) {
        I(reg, static_cast<std::uint8_t>(v & 0xFF));
        I(static_cast<std::uint16_t>(reg + 1), static_cast<std::uint8_t>((v >> 8) & 0xFF));
        I(static_cast<std::uint16_t>(reg + 2), static_cast<std::uint8_t>((v >> 16) & 0x0F));
    };
    I(kHold10, 1);
    triple(0x3058, shutter);
    triple(0x3030, frame);
    // Written even when nothing was doubled, because an earlier long exposure may have left its
    // doubled length in the registers.
    I(0x3034, static_cast<std::uint8_t>(L & 0xFF));
    I(0x3035, static_cast<std::uint8_t>((L >> 8) & 0xFF));
    I(kHold10, 0);
    return S_OK;
}

HRESULT CModel11FA::PutGainIsp10(std::uint16_t g)
{
    // Steps of 0.3 dB; below unity (outside the range) the code stays 0.
    const double code = std::log10((g ? g : 100) / 100.0) * 200.0 / 3.0;
    return Sensor().WriteHeldI2c({kHold10, 0x30E8, 2, 0x07}, code > 0 ? static_cast<std::uint32_t>(code) : 0u) ? S_OK
                                                                                                               : E_FAIL;
}

void CModel11FA::SetWindowIsp10(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    windowHeight = h;
    if (readoutMode == 0) {
        // Rows count double in this register: y 100 gives 376. The bring-up list's 176 for 0x3074
        // is the value for y 0.
        const unsigned v = 2u * y + 176u;
        // The full window, h 2160 at y 0, would give 4736 and is capped at 4640; h 1080 at y 100
        // gives 2776.
        const unsigned e = std::min(2u * h + v + 240u, 4640u);
        I2cPair(0x302C, x + 48u);
        I2cPair(0x302E, w + 16u);
        I2cPair(0x3074, v);
        I2cPair(0x3076, h + 16u);
        I2cPair(0x308E, 2u * y + 177u);
        I2cPair(0x3090, h + 16u);
        I2cPair(0x3308, h + 16u);
        // The switch comes at y 50, where v reaches 276. This register and the next change
        // together.
        I2cPair(0x30C6, v < 276 ? 0u : 18u);
        I2cPair(0x30CE, v < 276 ? 0u : 100u);
        I2cPair(0x30D8, e);
        WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, 1, 12);
    } else {
        // In the binned readout the FPGA does the cropping, with columns in units of four pixels:
        // x 100, y 10 becomes 26, 14.
        WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, static_cast<std::uint16_t>((x + 4) >> 2),
                        static_cast<std::uint16_t>(y + 4));
    }
}

void CModel11FA::ProgramModeIsp10()
{
    Hold hold(*this);
    const bool m0 = readoutMode == 0;
    for (const ModeWrite10& w : kModes10) {
        const std::int16_t v = m0 ? w.mode0 : w.mode1;
        // The test has to come before the cast, which would turn -1 into 255 and write it.
        if (v >= 0) I(w.reg, static_cast<std::uint8_t>(v));
    }
    // Comes after the mode registers and opens the whole readout, so a region set earlier is lost
    // and has to be set again.
    SetWindowIsp10(m0 ? 3840 : 1920, m0 ? 2160 : 1080, 0, 0);
}

void CModel11FA::InitSensorIsp10()
{
    Hold hold(*this);
    Wait(100);
    // The FPGA stays in mode word 0 in both readouts.
    F(isp::kRegMode, 0);
    Wait(10);
    I({I2cWrite{0x300C, 91}, I2cWrite{0x300D, 64}, I2cWrite{0x314C, 192}, I2cWrite{0x314D, 0}, I2cWrite{0x315A, 2},
       I2cWrite{0x3168, 104}, I2cWrite{0x316A, 126}, I2cWrite{0x319E, 0}});
    Wait(10);
    // The known entries only: the unknown ones are never sent.
    const ListWithGap<I2cWrite>& list = InitSensorListIsp10();
    for (const I2cWrite& w : list.head) I(w.reg, w.value);
    for (const I2cWrite& w : list.tail) I(w.reg, w.value);
    I(0x3280, 0);
    WritePackedState();
    I({I2cWrite{0x319D, 1}, I2cWrite{0x3A01, 3}, I2cWrite{0x304E, 0}, I2cWrite{0x304F, 0}, I2cWrite{0x3302, 0},
       I2cWrite{0x3303, 0}, I2cWrite{0x31A0, 42}, I2cWrite{0x31A1, 0}, I2cWrite{0x31D4, 0}, I2cWrite{0x31D5, 0}});
    ProgramModeIsp10();
    // The sensor leaves standby after its registers are loaded, gets a pause, and then starts to
    // run. The ISP is started last.
    I(kStandby10, 0);
    Wait(20);
    I(kStop10, 0);
    StartIsp();
}

void CModel11FA::SwitchModeIsp10(unsigned index)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    // ProgramModeIsp10 reads this to choose its column and window, so it changes first. The sensor
    // is stopped and put in standby around the reload, then released in the reverse order. The
    // FPGA mode word and the ISP are left alone, as the word is 0 in both readouts.
    readoutMode = index;
    I(kStop10, 1);
    I(kStandby10, 1);
    Wait(20);
    ProgramModeIsp10();
    Wait(25);
    I(kStandby10, 0);
    Wait(20);
    I(kStop10, 0);
}

void CModel11FA::StopSensorIsp10()
{
    {
        // The block ends the hold before Close, after the sensor has had its pause in standby.
        Hold hold(*this);
        I(kStop10, 1);
        I(kStandby10, 1);
        Wait(20);
    }
    Close();
}

// ---- 0x116A ----

const isp::IspConstants& CModel116A::Constants116A()
{
    static const isp::IspConstants k = [] {
        // Starts from a copy of 0x11D0's constants, so a field not set below follows any change
        // made there. The call also makes sure that those constants are built first.
        isp::IspConstants i = CModel11D0::Constants11D0();
        ModelConstants& c = i.model;
        c.name = "116A";
        // The resolution count is inherited, so this table has to keep at least as many rows as
        // 0x11D0 counts.
        c.resolutions = kResolutions116A;
        c.frameBufferSize = 17703936;
        c.maxWidth = 4096;
        c.maxHeight = 2160;
        c.exposureMin = 20;
        c.fpgaId = 9482;
        c.colourMatrix = kMatrix116A;
        c.wbGains = kWBGain116A;
        i.tickDivisor = 86.401;
        i.temperature = isp::TemperatureLaw::C;
        i.queryParam[0] = 30;
        i.queryParam[1] = 60;
        i.lineLength = 736;
        // As constructed; the first window writes the real height.
        i.windowHeight = 4096;
        ExposureRule& e = i.exposure;
        e.minimum = 20;
        e.clockFactor = 49.4;
        e.shutterMargin = 20;
        // 0xFFFFFFEB plus the margin of 20 is 0xFFFFFFFF, the largest count that can take the
        // margin without wrapping in 32 bits.
        e.capThreshold = 0xFFFFFFEBu;
        i.roi = {8, 4, 320, 16};
        return i;
    }();
    return k;
}

const PortWordList& CModel116A::InitSensorListIsp11()
{
    // All 22 words are in the head, with no gap and an empty tail.
    static const PortWordList l{kList116A, 0, {}};
    return l;
}

// The values are matched to the struct by position, so a field added in the middle would shift the
// rest. The last two replace the defaults 8 and 46. The shortest frame is 2160 + 54 = 2214 for the
// whole window in mode 0, and 1134 in mode 1 whatever the window height.
const IspTableReadout& CModel116A::Readout116A()
{
    // [bit 6][speed][mode][packed]; without bit 6 doubled when packed.
    static const IspTableReadout r{
        4096,
        2160,
        2048,
        1080,
        8,
        1,
        20,
        8,
        16,
        1134,
        {{{{12800, 25600}, {6120, 12240}}, {{8640, 17280}, {4080, 8160}}, {{6400, 12800}, {3200, 6400}}},
         {{{1280, 2560}, {1440, 1440}}, {{864, 1728}, {960, 960}}, {{640, 1280}, {720, 720}}}},
        736,
        &CModel116A::InitSensorListIsp11,
        kAfter116A,
        16,
        54};
    return r;
}

// The base class keeps a reference to the readout record and not a copy, so the record must
// outlive the camera; a function static does.
CModel116A::CModel116A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspTableModel(Constants116A(), Readout116A(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}
