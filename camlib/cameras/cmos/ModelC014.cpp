/*
 * Brings up and runs the 14-MP sensor in two revisions told apart by product id. A resolution
 * change runs the probe, the register list, the PLL and the window, then programs the line length
 * through the speed, and last switches the mode register 0x0100 back on. Window and line length
 * depend on the revision, the resolution index and the skip choice, so these must be settled
 * before either is written; the exposure factor depends on the revision alone.
 */
#include "cmos/ModelC014.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "cmos/ModelA014.h"

using namespace cmos;

namespace {

const ModelResolutionEntry kRes14Mp[3] = {{4096, 3286, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
constexpr QueryAnswers kQuery14Mp{7, 22, 60};
constexpr std::uint16_t kHold14 = 0x0104, kMode14 = 0x0100;

// Line length by speed 0-3 and index 0, 1, 2 bin, 2 skip; revision A, B.
constexpr std::uint16_t kLine14Mp[2][4][4] = {
    {{5700, 3600, 3300, 2400}, {5100, 3000, 3000, 2100}, {4800, 2700, 2400, 1950}, {4500, 2400, 2400, 1800}},
    {{5700, 3600, 3300, 2400}, {5100, 3000, 3000, 2100}, {4800, 2700, 2700, 1800}, {4500, 2400, 2400, 1500}}};

} // namespace

namespace cmos {

const Window14Mp kWindow14Mp[3] = {
    {4096, 3286, 4095, 3317, 1, 3432}, {2048, 1644, 4093, 3317, 3, 1844}, {1024, 822, 4089, 3313, 7, 1000}};

ModelConstants FourteenMpConstants(std::uint16_t defaultSpeed)
{
    ModelConstants c;
    c.resolutions = kRes14Mp;
    c.resolutionCount = 3;
    // 4096 x 3286 is 13459456, so one full frame at a byte a pixel fits with 4608 bytes over.
    c.frameBufferSize = 13464064;
    c.transferSize = 524288;
    c.endpoint = 1;
    c.slots = 4;
    // The kLine14Mp entry of speed 3 at full size, which is the default speed both models pass in.
    c.initialLineLength = 4500;
    c.lookupTable = &Table2402();
    c.bayer = 0;
    c.fullWidth = 4096;
    c.fullHeight = 3286;
    c.resolutionRows = 5;
    c.maxSpeed = 3;
    c.initialSpeed = defaultSpeed;
    c.exposure = range::k100b;
    c.colour = &kColour2E;
    c.pixelPitch = pitch::k1p4;
    c.query = kQuery14Mp;
    c.defaultParamsSpeed = defaultSpeed;
    c.storedFlags = 0x81000061;
    return c;
}

// Built on the first call and kept until the program ends; the camera holds a reference to it, so
// it must outlive every camera.
const FourteenMpModel& FourteenMpC014()
{
    static const FourteenMpModel k{FourteenMpConstants(3), {0xCB14, 0xDB14}};
    return k;
}
const FourteenMpModel& FourteenMp3014()
{
    static const FourteenMpModel k{FourteenMpConstants(3), {0x3B14, 0x4B14}};
    return k;
}

} // namespace cmos

CModelC014::CModelC014(const FourteenMpModel& data, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CUsb3CmosModel(data.constants, data.read, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    LineLength = data.constants.initialLineLength;
    ApplyHelperDefaults();
}

// The comparison is grouped before the conditional, so a match with either id gives 1 and no match
// gives 0.
std::uint8_t CModelC014::GetStatusWord()
{
    const std::uint16_t pid = ProductId();
    return pid == data_.revisionB[0] || pid == data_.revisionB[1] ? 1 : 0;
}

// A failed probe returns false before the writes below, and ApplyResolution then gives up without
// programming the speed.
bool CModelC014::InitSensor14Mp()
{
    Hold hold(*this);
    if (!ProbeTimed(0, 0xFF00, 0x2E00, 3000, 50)) return false;
    W(0x0103, 0x0100);
    Wait(30);
    const bool b = RevisionB();
    if (b) {
        static constexpr SensorWrite kSetB[] = {{kMode14, 0},     {0x31C6, 0x8006}, {0x0112, 0x0C0C},
                                                {0x31C0, 0x06DB}, {0x3140, 0x2214}, {0x304A, 0x0010}};
        for (const SensorWrite& w : kSetB) W(w.reg, w.value);
        Wait(30);
    } else {
        static constexpr SensorWrite kSetA[] = {{0x0112, 0x0C0C}, {0x301A, 0x0010}, {0x3064, 0x0805}, {0x31AE, 0x0301}};
        for (const SensorWrite& w : kSetA) W(w.reg, w.value);
    }
    SetPll14Mp();
    SetWindow14Mp();
    W(0x301A, b ? 0x001E : 0x10DE);
    Wait(30);
    return true;
}

// Registers and values pair up by position: 0x0306 gets 115 on the first revision and 66 on the
// second. The mode register is left at 0, so the caller has to write 0x0100 to it afterwards.
void CModelC014::SetPll14Mp()
{
    static constexpr std::uint16_t kRegs[6] = {0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306};
    static constexpr std::uint16_t kValues[2][6] = {{4, 1, 8, 1, 6, 115}, {4, 1, 12, 1, 8, 66}};
    Hold hold(*this);
    const int r = RevisionB() ? 1 : 0;
    W(kMode14, 0);
    W(kHold14, 0x0100);
    for (int i = 0; i < 6; ++i) W(kRegs[i], kValues[r][i]);
    Wait(5);
    W(kHold14, 0);
    Wait(20);
}

// Index 2 has separate columns for binning and skipping, while indexes 0 and 1 ignore the choice.
// Speed 3 at index 2 with skipping gives 1800 on the first revision and 1500 on the second; a
// speed above 3 or an index above 2 falls back to 4500.
void CModelC014::SetLineLength14Mp(std::uint16_t speed)
{
    Hold hold(*this);
    std::uint32_t L = 4500;
    if (speed <= 3 && ResIndex <= 2) {
        const int column = ResIndex < 2 ? static_cast<int>(ResIndex) : (Skip() ? 3 : 2);
        L = kLine14Mp[RevisionB() ? 1 : 0][speed][column];
    }
    W(0x300C, static_cast<std::uint16_t>(L));
    Wait(20);
    // Both copies follow the register, because exposure times are converted to lines of this
    // length.
    LineLength = lineLengthWritten = L;
}

void CModelC014::SetExposure14Mp(std::uint32_t t) { WriteExposureFitted(t, RevisionB() ? 99.0 : 95.83); }

void CModelC014::SetWindow14Mp()
{
    Hold hold(*this);
    const bool b = RevisionB();
    if (b) {
        // The revision sends four columns more; the FPGA's column count drops them.
        WriteColumnCount14Mp();
        Wait(30);
    }
    W(kMode14, 0);
    WriteWindowHeld14Mp(b ? 286 : 288, b);
}

// Counts groups of four columns, less three: a width of 4096 gives 4100 / 4 - 3 = 1022, and 1024
// gives 254.
void CModelC014::WriteColumnCount(std::uint32_t width)
{
    Commands().bFX2WriteFpga(0, static_cast<std::uint16_t>((width + 4) / 4 - 3));
}

// At full size the first revision reads columns 288 to 4383, which is 4096, and the second 286 to
// 4385, which is 4100. The read mode is 0x0241 at full size; index 1 has k = 3 and gives 0x02C3
// when skipping, 0x06C3 when binning.
void CModelC014::WriteWindowHeld14Mp(std::uint16_t xStart, bool fourMore)
{
    const Window14Mp& w = kWindow14Mp[std::min<std::uint32_t>(ResIndex, 2)];
    const std::uint16_t extra = fourMore ? 4 : 0;
    WriteHeldWindow({xStart, static_cast<std::uint16_t>(w.xEnd + xStart + extra), 32, w.yEnd,
                     static_cast<std::uint16_t>(w.width + extra), w.height,
                     static_cast<std::uint16_t>(0x0200 + 0x41 * w.k + (ResIndex != 0 && !Skip() ? 0x0400 : 0)), 0x300A,
                     w.frameLines});
}

void CModelC014::WriteHeldWindow(const HeldWindow& w)
{
    Hold hold(*this);
    // From here to the closing 0 the sensor gathers the writes and takes them as one group, so no
    // frame mixes old and new geometry.
    W(kHold14, 0x0100);
    W(0x0344, w.xStart);
    W(0x0348, w.xEnd);
    W(0x0346, w.yStart);
    W(0x034A, w.yEnd);
    W(0x0400, 0);
    W(0x0404, 0x0010);
    W(0x034C, w.width);
    W(0x034E, w.height);
    W(0x3040, w.readMode);
    W(w.frameLinesRegister, w.frameLines);
    W(kHold14, 0);
}

HRESULT CModelC014::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    PutGain4(*this, GainLaw4{GainCode2E, 1.15, 1.58}, g);
    return S_OK;
}

bool CModelC014::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // The index has to be entered first, since the window and line length below are looked up by
    // it.
    EnterResolution(index);
    if (RevisionB()) {
        Commands().bSystemInit(3);
        Wait(30);
    }
    if (!InitSensor14Mp()) return false;
    put_Speed(speedLevel, true);
    W(kMode14, 0);
    Wait(10);
    W(kMode14, 0x0100);
    Wait(10);
    return true;
}

void CModelC014::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (!SwitchStill(index, entering, 0)) return;
    Wait(100);
    // Repeats the value the bring-up ended with for this revision.
    W(0x301A, RevisionB() ? 0x001E : 0x10DE);
    Wait(100);
}

void CModelC014::StopSensor()
{
    {
        Hold hold(*this);
        Commands().bSystemInit(0);
        Wait(10);
        W(kMode14, 0);
        Wait(20);
    }
    EndStop();
}

void CModelC014::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    // Compares on or off, not the number: going from 1 to 2 changes nothing and leaves the stored
    // mode as it was.
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // Full size has the same window and line length either way, so storing the mode is enough.
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    W(kMode14, 0);
    SetWindow14Mp();
    // Forced because the level is unchanged while its line length may not be: speed 0 at index 2
    // goes from 3300 binned to 2400 skipped.
    put_Speed(speedLevel, true);
    W(kMode14, 0x0100);
    RefreshExposure();
}
