/*
 * Drives two cameras that share one sensor board with three fixed readouts, numbered 0 to 2 by
 * ResIndex. That index picks the mode registers, FPGA window, exposure offset, shortest frame and
 * line length, so it has to be set before any of them is programmed. Bring-up and mode switch both
 * go through ProgramModeFpgaPortZ, which ends in put_Speed and so refreshes LineLength. The
 * exposure code then divides by LineLength to turn microseconds into sensor lines. Virtual
 * InitSensor and LineLengthZ let the second model put in its own start sequence and table.
 */
#include "sonycmos/Model1110.h"

#include "sonycmos/ColourDefaultsFpga.h"
#include "sonycmos/ColourPlaceholders.h"
#include "sonycmos/Model11DE.h"

using namespace sonycmos;

namespace {

// The order must match kModesZ, kOffsetZ and kFrameZ, which are read with the same index. Binned
// widths are not plain quotients: 5440 / 2 is 2720, but the row says 2736. The heights do divide
// evenly, 3648 / 3 = 1216.
const ModelResolutionEntry kRes5440Colour[3] = {{5440, 3648, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};

// The fixed readouts: mode registers 0.03-0.07, the FPGA window (0xA200 in units of the
// mode, lines, first unit, first row) and the mode word 0x2000.
struct ModeZ {
    std::uint8_t reg[5];
    // The first word times the mode's unit gives the width in kRes5440Colour: 544 x 10 = 5440, 456
    // x 6 = 2736 and 456 x 4 = 1824. That is why two modes of different width share the word 456.
    std::uint16_t window[4];
};
constexpr ModeZ kModesZ[3] = {{{0x00, 0x00, 0x03, 0x10, 0x00}, {544, 3648, 15, 41}},
                              {{0x22, 0x19, 0x11, 0x50, 0x00}, {456, 1824, 11, 15}},
                              {{0x33, 0x2E, 0x18, 0x10, 0x00}, {456, 1216, 11, 15}}};

// The exposure law: t·48 less K of the mode, over the line length, truncated; at least 4
// lines (8 at index 2); the shortest frame of the mode.
constexpr std::uint32_t kOffsetZ[3] = {209, 157, 135};
constexpr std::uint32_t kFrameZ[3] = {3728, 3713, 3744};

} // namespace

CModelFpgaPortZ::CModelFpgaPortZ(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

bool CModelFpgaPortZ::ApplyResolution(unsigned index)
{
    // The lambda calls the virtual InitSensor, so each model runs its own start sequence here.
    return ApplyIndex(index, ResIndex, [this] { InitSensor(); });
}

// Does not touch the run word, so each caller has to start the sensor itself afterwards:
// InitSensorFpgaPortZ goes to free run, InitSensorFpgaPortM goes through a run pulse.
void CModelFpgaPortZ::BringUpZ()
{
    Hold hold(*this);
    for (const PageWrite& w : kListFpgaPortY) S(w.page, w.reg, w.value);
    F(kRegHbd, Hbd() ? 1 : 0);
    S(0, 0x02, 0x00);
    ProgramModeFpgaPortZ();
    static constexpr std::uint8_t kZeros[] = {0x08, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x1A};
    for (std::uint8_t r : kZeros) S(0, r, 0x00);
    S(0, 0x45, 0x01);
    for (std::uint8_t r : {0x6F, 0x70, 0x71, 0x72}) S(0, r, 0x00);
    S(0, 0x00, 0x02);
    Wait(10);
    S(0, 0x00, 0x00);
    Wait(30);
    S(0, 0x01, 0x11);
}

void CModelFpgaPortZ::InitSensorFpgaPortZ()
{
    Hold hold(*this);
    BringUpZ();
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}

void CModelFpgaPortZ::ProgramModeFpgaPortZ()
{
    Hold hold(*this);
    // An index above 2 programs no mode, which keeps the table access in range, but the speed is
    // still applied below with the fallback line length.
    if (ResIndex < 3) {
        const ModeZ& m = kModesZ[ResIndex];
        for (std::uint8_t i = 0; i < 5; ++i) S(0, static_cast<std::uint8_t>(0x03 + i), m.reg[i]);
        F(0xA200, m.window[0]);
        F(0xA400, m.window[1]);
        F(0xA600, m.window[2]);
        F(0xA800, m.window[3]);
        F(0x2000, static_cast<std::uint16_t>(ResIndex));
    }
    // Forced because the speed level is the same as before while the line length also depends on
    // the readout, which may have just changed.
    put_Speed(speedLevel, true);
}

// Switches between readouts without the full bring-up list. An unchanged index returns at once, so
// the stream is not interrupted.
void CModelFpgaPortZ::PrepareResolution(unsigned index, int)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    // Stored before the programming below, since ProgramModeFpgaPortZ and LineLengthZ read the
    // member and not the argument.
    ResIndex = index;
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, 0);
    S(0, 0x00, 0x03);
    ProgramModeFpgaPortZ();
    ApplyGain();
    // From here on the steps repeat the end of BringUpZ and the start in InitSensorFpgaPortZ, with
    // the same 10 and 30 waits; keep the two sequences alike.
    S(0, 0x00, 0x02);
    Wait(10);
    S(0, 0x00, 0x00);
    Wait(30);
    S(0, 0x01, 0x11);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}

int CModelFpgaPortZ::QueryParam(int index)
{
    switch (index) {
    case 1:
        return 15;
    case 2:
        return 30;
    default:
        return 5;
    }
}

std::uint32_t CModelFpgaPortZ::LineLengthZ(std::uint16_t s, unsigned index) const
{
    // Rows are speeds and columns are readouts. Speed 2 at index 0 gives 2320, which is also
    // LineLength's initial value in the class.
    static constexpr std::uint32_t kLine[3][3] = {{4800, 1536, 856}, {3200, 1008, 576}, {2320, 792, 428}};
    return s > 2 || index > 2 ? 736 : kLine[s][index];
}

void CModelFpgaPortZ::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        // Kept in the member as well as sent out, because the exposure code divides by it. The
        // largest entry of either model is 4800, so the cast to 16 bits loses nothing.
        LineLength = LineLengthZ(v, ResIndex);
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    });
}

// Turns a time into lines using the current LineLength, so the readout and speed must be applied
// first. At index 0 and speed 2, 10000 us gives (480000 - 209) / 2320 = 206 lines after
// truncation.
void CModelFpgaPortZ::SetExposureFpgaPortZ(std::uint32_t t)
{
    Hold hold(*this);
    // An index outside the tables falls back to the full readout's constants.
    const unsigned mode = ResIndex < 3 ? ResIndex : 0;
    ExposureRule rule;
    rule.minimum = constants_.exposureMin;
    rule.maximum = constants_.exposureMax;
    rule.clockMHz = 48;
    rule.productOffset = kOffsetZ[mode];
    rule.truncate = true;
    rule.minLines = mode == 2 ? 8 : 4;
    rule.shutterMargin = 15;
    // With the margin of 15 added, 0xFFFFFFF0 reaches 0xFFFFFFFF, the largest 32-bit value.
    rule.capThreshold = 0xFFFFFFF0u;
    rule.frameCap = 0xFFFFFFFFu;
    Sensor().WriteShutterPage0(ComputeExposure(t, LineLength, kFrameZ[mode], rule));
}

HRESULT CModelFpgaPortZ::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposureFpgaPortZ(microseconds);
    return S_OK;
}

std::int32_t CModelFpgaPortZ::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*,
                                        HANDLE stopEvent, bool)
{
    // The fixed windows ignore a region: the readout is read whole.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent);
}

// ---- the models ----

const ModelConstants& CModel1110::Constants1110()
{
    // Built once, on the first call, and shared by every camera of the model. CModel114E copies
    // this record, so a change here reaches that model too unless it overrides the field.
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "1110";
        k.resolutions = kRes5440Colour;
        k.resolutionCount = 3;
        // Two bytes for each of 5440 x 3648 pixels make 39690240; the remaining 11904 bytes are
        // extra room.
        k.frameBufferSize = 39702144;
        k.maxWidth = 5440;
        k.maxHeight = 3648;
        k.bayer = UnverifiedColourCodeOf(0x1110);
        k.storedFlags = 0x81002041ull;
        k.resolutionRows = 3;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.exposureMin = 264;
        k.exposureMax = 15000000;
        k.exposureDefault = 10000;
        k.pixelSize = 2.4f;
        k.fpgaId = 0x183A;
        k.wbGains = kWBGainFpgaC;
        k.colourMatrix = kColourMatrixFpgaC;
        return k;
    }();
    return c;
}

CModel1110::CModel1110(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortZ(Constants1110(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

const ModelConstants& CModel114E::Constants114E()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel1110::Constants1110();
        k.name = "114E";
        k.bayer = UnverifiedColourCodeOf(0x114E);
        k.storedFlags = 0x81492241ull;
        k.maxFan = 1;
        k.exposureMax = 1000000000;
        // Null drops the gains and matrix that came with the copied record.
        k.wbGains = nullptr;
        k.colourMatrix = nullptr;
        return k;
    }();
    return c;
}

CModel114E::CModel114E(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPortZ(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // The fan starts on; a persisted speed read by the defaults replaces it.
    fanSpeed = maxFanSpeed;
    ApplyHelperDefaults();
}

void CModel114E::InitSensorFpgaPortM()
{
    Hold hold(*this);
    BringUpZ();
    Wait(20);
    // 1 ms for the run cycle; the stored exposure stays.
    SetExposureFpgaPortZ(1000);
    // Free run for 600 ms and a stop, each through the pausing trigger; free run again
    // unless a trigger mode is chosen.
    RunPulse(600);
    // The word only says on or off; a fan speed above zero becomes 1.
    F(0x0C00, fanSpeed ? 1 : 0);
}

std::uint32_t CModel114E::LineLengthZ(std::uint16_t s, unsigned index) const
{
    // Speed rows; columns index 0 (8-bit, high bit depth), index 1 (the same), index 2.
    static constexpr std::uint32_t kLine[3][5] = {
        {1472, 2944, 516, 860, 428}, {994, 1988, 348, 580, 288}, {736, 1472, 258, 430, 214}};
    // The fallback equals the entry for speed 2, index 0, 8-bit.
    if (s > 2 || index > 2) return 736;
    const std::uint32_t* row = kLine[s];
    // Index 2 has one column for both depths. Otherwise the depth picks within a pair: speed 2,
    // index 1 at high bit depth reads row[3], which is 430.
    return index == 2 ? row[4] : row[2 * index + (Hbd() ? 1 : 0)];
}
