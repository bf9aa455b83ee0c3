/*
 * Drives three cameras whose sensor handling comes from existing sensor classes, adding fixed
 * constants, line length tables and an ISP start. Each public constructor passes its model's
 * constants to the CIspOn base and applies the helper defaults last. A bring-up programs the
 * sensor and FPGA first and starts the ISP last. Readout index and speed level select the line
 * length, which in turn converts exposure time into lines, so a mode change has to go through the
 * speed again. Bring-up and switch bodies take a Hold and call others that take one too, so it has
 * to nest.
 */
#include "isp/Model1134.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions1134[2] = {{4000, 3000, 1, 1}, {2048, 1080, 2, 1}};
const ModelResolutionEntry kResolutions118A[2] = {{4096, 3000, 1, 1}, {2048, 1500, 2, 1}};
const ModelResolutionEntry kResolutions1122[3] = {{5440, 3648, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};

constexpr double kMatrix118A[9] = {1.524979,  -0.283296, -0.241683, -0.377614, 1.836539,
                                   -0.458925, 0.098343,  -0.672711, 1.574368};
constexpr std::int32_t kWBGain118A[3] = {468, 256, 490};

// What every member here shares with the family's first model: the helper's flag byte, the
// transfer size, the gain range and the default exposure.
isp::IspConstants BaseConstants(const char* name, const ModelResolutionEntry* res, std::uint32_t count,
                                std::uint32_t frameBuffer, std::uint32_t width, std::uint32_t height)
{
    // The models' lambdas run after this and overwrite what differs: 0x1134 raises maxSpeed to 3
    // but keeps the default level 2, and 0x118A replaces the temperature law. A change here
    // reaches just the fields a model doesn't set itself.
    isp::IspConstants i = isp::SizedConstants(name, res, count, frameBuffer, width, height);
    ModelConstants& c = i.model;
    c.maxSpeed = 2;
    c.defaultSpeed = 2;
    c.maxFan = 0;
    c.gainMax = 5000;
    c.gainDefault = 100;
    c.exposureMax = 15000000;
    c.exposureDefault = 10000;
    c.flagByte = 1;
    i.firmwareHigh = 4095;
    i.temperature = isp::TemperatureLaw::None;
    return i;
}

// The FPGA window and mode words of the 4000 x 3000 sensor's two readouts.
struct ModeWords13 {
    std::uint16_t width, height, x, y, mode;
};
// The width word counts groups of pixels whose size depends on the readout: 4000 / 400 gives 10 in
// mode 0, 2048 / 512 gives 4 in mode 1. Heights are plain rows.
constexpr ModeWords13 kModeWords13[2] = {{400, 3000, 13, 22, 0}, {512, 1080, 15, 10, 1}};

} // namespace

// ---- 0x1134 ----

const isp::IspConstants& CModel1134::Constants1134()
{
    // Built on the first call and kept until the program ends, so the reference given to the base
    // constructor stays valid. Constants4002() is called when needed, whatever order the files'
    // statics are initialised in.
    static const isp::IspConstants k = [] {
        isp::IspConstants i = BaseConstants("1134", kResolutions1134, 2, 24009024, 4000, 3000);
        ModelConstants& c = i.model;
        c.bayer = 3;
        c.storedFlags = 0x81042041ull;
        c.maxSpeed = 3;
        c.exposureMin = 244;
        c.pixelSize = 1.85f;
        c.fpgaId = 8810;
        // The sensor's colour data are 0x4002's.
        c.colourMatrix = CModelSpiA::Constants4002().colourMatrix;
        c.wbGains = CModelSpiA::Constants4002().wbGains;
        i.firmwareLow = 512;
        i.tickDivisor = 84.001;
        i.start = {4, 4, 4, 4, true};
        i.queryParam[0] = 7;
        i.queryParam[1] = 30;
        i.lineLength = 530;
        i.wholeFrame = true;
        return i;
    }();
    return k;
}

CModel1134::CModel1134(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspOn<CModelSpiA>(Constants1134(), Constants1134().lineLength, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

std::uint32_t CModel1134::LineLengthFor(std::uint16_t s) const
{
    // This check keeps s inside both four-row tables. At level 3 with the timing bit, mode 0 gives
    // 530 in 8-bit and 1060 packed, while mode 1 gives 360 for both; without the bit the packed
    // state doubles either mode, 5400 to 10800 in mode 0.
    if (s > 3) return 880;
    // [speed][mode 0 8-bit, mode 0 packed, mode 1] with the timing bit; [speed][mode] without.
    static constexpr std::uint32_t kShort[4][3] = {
        {1260, 2520, 720}, {860, 1720, 560}, {660, 1320, 460}, {530, 1060, 360}};
    static constexpr std::uint32_t kLong[4][2] = {{10800, 2400}, {8800, 2000}, {6600, 1600}, {5400, 1200}};
    const unsigned mode = ResIndex == 0 ? 0 : 1;
    if (RecordBit6()) return kShort[s][mode == 0 ? (Hbd() ? 1 : 0) : 2];
    return Hbd() ? kLong[s][mode] * 2 : kLong[s][mode];
}

// LineLength has to match the current mode and speed before this runs. With t = 10000 and a line
// length of 530 the rule gives (265 + 420000) / 530 = 792 lines. At the 15,000,000 limit t·42 is
// 630,000,000, which still fits 32 bits.
HRESULT CModel1134::PutExpoTimeIsp13(std::uint32_t t)
{
    Hold hold(*this);
    ExposureRule r;
    // Taken from the constants the object was built with, so a camera that passes its own set
    // through the protected constructor gets its own limits.
    r.minimum = constants_.exposureMin;
    r.maximum = constants_.exposureMax;
    // (L / 2 + t·42) / L: t·42 / L rounded to the nearest line.
    r.clockMHz = 42;
    r.minLines = 1;
    r.shutterMargin = 10;
    // The largest 32-bit value less the margin of 10: a count at this threshold plus 10 is exactly
    // 0xFFFFFFFF and doesn't wrap.
    r.capThreshold = 0xFFFFFFF5u;
    r.frameCap = 0xFFFFFFFFu;
    // SPI 0x000B/0x000C are the port's page 0 registers.
    Sensor().WriteShutterPage0(ComputeExposure(t, LineLength, ShortestFrameSpiA(), r));
    return S_OK;
}

void CModel1134::ProgramModeIsp13()
{
    Hold hold(*this);
    const ModeWords13& m = kModeWords13[ResIndex == 0 ? 0 : 1];
    WriteFpgaWindow(m.width, m.height, m.x, m.y);
    F(isp::kRegMode, m.mode);
    Wait(10);
    // The level is unchanged, but LineLengthFor also depends on ResIndex, so the speed is applied
    // again after each mode change.
    put_Speed(speedLevel, true);
}

void CModel1134::InitSensorIsp13()
{
    Hold hold(*this);
    Wait(50);
    // Window and mode word reach the FPGA before the sensor set-up; free run and the ISP start
    // wait until the SPI sequence has ended.
    ProgramModeIsp13();
    Wait(10);
    F(kRegHbd, Packed() ? 1 : 0);
    SensorSetUpSpiA();
    Spi(0x001A, 1);
    Spi(0x0000, 6);
    Wait(10);
    Spi(0x0000, 4);
    Wait(30);
    Spi(0x0001, 0x11);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    StartIsp();
}

void CModel1134::SwitchModeIsp13(unsigned index)
{
    Hold hold(*this);
    // A repeated index leaves the stream running. For a new one, ResIndex has to change before
    // ProgramModeIsp13 and LineLengthFor read it.
    if (index == ResIndex) return;
    ResIndex = index;
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, 0);
    ProgramModeIsp13();
    Wait(10);
    F(kRegHbd, Packed() ? 1 : 0);
    // A switch rewrites just the mode registers; the full SensorSetUpSpiA sequence and StartIsp
    // belong to the bring-up.
    WriteModeRegistersSpiA();
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    Wait(100);
}

void CModel1134::StopSensorIsp13()
{
    {
        // The inner block releases this Hold before Close() runs.
        Hold hold(*this);
        F(kRegRun, 0);
        Wait(10);
        F(kRegRun, 0);
        Spi(0x0000, 3);
    }
    Close();
}

// ---- 0x118A ----

const isp::IspConstants& CModel118A::Constants118A()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = BaseConstants("118A", kResolutions118A, 2, 24585216, 4096, 3000);
        ModelConstants& c = i.model;
        c.bayer = 0;
        c.storedFlags = 0x1081042449ull;
        c.exposureMin = 20;
        c.pixelSize = 3.45f;
        c.fpgaId = 9482;
        c.colourMatrix = kMatrix118A;
        c.wbGains = kWBGain118A;
        i.firmwareLow = 514;
        i.tickDivisor = 86.401;
        i.start = {1, 2, 1, 2, true};
        i.temperature = isp::TemperatureLaw::C;
        i.queryParam[0] = 22;
        i.queryParam[1] = 50;
        i.lineLength = 736;
        // Replaced by the first window programmed.
        i.windowHeight = 4096;
        return i;
    }();
    return k;
}

CModel118A::CModel118A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspOn<CModelFpgaPortH>(Constants118A(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Unlike CIspOn<CModelSpiA>, this base constructor gets no line length argument, so the
    // starting values are copied from the constants here.
    LineLength = Constants118A().lineLength;
    WindowHeight = Constants118A().windowHeight;
    ApplyHelperDefaults();
}

bool CModel118A::ApplyResolution(unsigned index)
{
    // Indices from 2 up are refused before any state changes. ApplyIndex receives the whole
    // bring-up as its callback, so this model changes readout through InitSensorIsp14 rather than
    // a shorter switch sequence.
    if (index >= isp_.model.resolutionCount) return false;
    return ApplyIndex(index, ResIndex, [this] { InitSensorIsp14(); });
}

void CModel118A::InitSensorIsp14()
{
    Hold hold(*this);
    InitSensorFpgaPortX();
    StartIsp();
}

std::uint32_t CModel118A::LineLengthH(std::uint16_t s) const
{
    // With the timing bit the packed state alters mode 0 alone: level 2 gives 684, or 1368 packed.
    // Without the bit both modes double, 3000 becoming 6000 in mode 1.
    if (s > 2) return 684;
    // [speed][mode 0 8-bit, mode 0 packed, mode 1] with the timing bit; [speed][mode] without.
    static constexpr std::uint32_t kShort[3][3] = {{1368, 2736, 1368}, {900, 1800, 900}, {684, 1368, 684}};
    static constexpr std::uint32_t kLong[3][2] = {{12480, 6000}, {8112, 3900}, {6240, 3000}};
    const unsigned mode = ResIndex == 0 ? 0 : 1;
    if (RecordBit6()) return kShort[s][mode == 0 ? (Hbd() ? 1 : 0) : 2];
    return Hbd() ? kLong[s][mode] * 2 : kLong[s][mode];
}

// ---- 0x1122 ----

const isp::IspConstants& CModel1122::Constants1122()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = BaseConstants("1122", kResolutions1122, 3, 39702144, 5440, 3648);
        ModelConstants& c = i.model;
        c.bayer = 0;
        c.storedFlags = 0x81042041ull;
        c.exposureMin = 264;
        c.pixelSize = 2.4f;
        c.fpgaId = 6202;
        // The sensor's colour data are 0x1110's.
        c.colourMatrix = CModel1110::Constants1110().colourMatrix;
        c.wbGains = CModel1110::Constants1110().wbGains;
        i.firmwareLow = 513;
        i.tickDivisor = 98.183;
        i.start = {8, 2, 8, 2, true};
        // No queryParam values are set for this model, because QueryParamIsp15 answers with its
        // own fixed numbers.
        i.lineLength = 2320;
        i.wholeFrame = true;
        return i;
    }();
    return k;
}

CModel1122::CModel1122(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspOn<CModelFpgaPortZ>(Constants1122(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    LineLength = Constants1122().lineLength;
    ApplyHelperDefaults();
}

void CModel1122::InitSensorIsp15()
{
    Hold hold(*this);
    Wait(30);
    InitSensorFpgaPortZ();
    // This camera's ISP takes its demosaic code before the Bayer code.
    IspEnable();
    Commands().IspSetDebayer(isp_.start.debayerNew);
    Commands().IspSetBayer(isp_.start.bayerNew);
    StartWord();
}

// The mode comes from the index argument, not from the current readout; indices above 2 share mode
// 2's row. At level 2, mode 2 gives 210 in 8-bit and 260 packed with the timing bit, 816 and 1632
// without it.
std::uint32_t CModel1122::LineLengthZ(std::uint16_t s, unsigned index) const
{
    if (s > 2) return 740;
    // [speed][mode][8-bit, packed] with the timing bit; [speed][mode] without.
    static constexpr std::uint32_t kShort[3][3][2] = {{{1480, 2960}, {520, 860}, {400, 400}},
                                                      {{1000, 2000}, {340, 580}, {300, 300}},
                                                      {{850, 1700}, {280, 500}, {210, 260}}};
    static constexpr std::uint32_t kLong[3][3] = {{14716, 3696, 1632}, {9934, 2494, 1100}, {7358, 1848, 816}};
    const unsigned mode = index < 3 ? index : 2;
    if (RecordBit6()) return kShort[s][mode][Hbd() ? 1 : 0];
    return Hbd() ? kLong[s][mode] * 2 : kLong[s][mode];
}
