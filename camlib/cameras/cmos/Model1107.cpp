/*
 * Drives a two-mode sensor through register writes and pairs each sensor mode with a matching FPGA
 * window. Bring-up and a change of mode share one path: ProgramFromReset loads the chip in
 * standby, and Wake then lets it run and starts the frame engine. ResIndex has to be set before
 * ProgramFromReset, since the mode registers, SetWindow, the line length and the exposure clock
 * all branch on it. SetWindow stores WindowHeight, from which put_ExpoTime derives the frame
 * length at full resolution.
 */
#include "cmos/Model1107.h"

#include "sonycmos/SensorListHoldC.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes1107[2] = {{2048, 1536, 1, 1}, {1920, 1080, 1, 1}};
constexpr SensorWrite kStandbyModeHoldC[] = {{0x3000, 0x01}, {0x3005, 0x02}, {0x3007, 0x00}, {0x3009, 0x02},
                                             {0x300A, 0x00}, {0x300B, 0x00}, {0x3010, 0x01}};
} // namespace

const ModelConstants& CModel1107::Constants1107()
{
    static const ModelConstants k = FpgaWindowConstants({kRes1107, 2, 3148288, 0x20000, 3480, 2, range::k105Long,
                                                         &colour::k1107, pitch::k2p5, query::k10_15, 0x80000009});
    return k;
}

CModel1107::CModel1107(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CFpgaWindowModel(Constants1107(), FpgaAlignRule{8, 2, 368, 304, true, false}, record, deviceId, helperKey,
                       openFlagA, openFlagB)
{
    WindowHeight = 1536;
    ApplyHelperDefaults();
}

std::uint32_t CModel1107::LineLengthFor(std::uint16_t speed) const
{
    // The rows are the full array and the crop, the columns speeds 0 to 2; speed indexes directly,
    // so it must stay within that range.
    static constexpr std::uint32_t kLine[2][3] = {{9720, 6480, 3480}, {8280, 5520, 2760}};
    return kLine[ResIndex == 0 ? 0 : 1][speed];
}

void CModel1107::ProgramFromReset()
{
    W(0x3003, 0x01);
    Wait(10);
    const bool full = ResIndex == 0;
    W(0x3061, full ? 0xA1 : 0x81);
    W(0x3062, 0x00);
    W(0x306C, 0x20);
    W(0x306D, 0x0A);
    W(0x3170, 0x62);
    W(0x3171, full ? 0x20 : 0x18);
    Wait(10);
    for (const auto& s : sonycmos::SensorListHoldC()) W(s.reg, s.value);
    SendRunState(true);
    WriteSensorList(kStandbyModeHoldC, std::size(kStandbyModeHoldC));
    // The standby list has just set 0x3007 to 0x00, so the mode's own value has to come after it.
    W(0x3007, full ? 0x40 : 0x10);
    W(0x3130, full ? 0x89 : 0x4D);
    W(0x31EB, full ? 0x80 : 0x44);
    if (full)
        SetWindow(2048, 1536, 0, 0);
    else
        SetWindow(1920, 1080, 0, 0);
}

void CModel1107::Wake()
{
    W(0x3000, 0x00);
    Wait(25);
    W(0x3044, 0xE5);
    Wait(20);
    W(0x3044, 0xA5);
    Wait(30);
    StartFrameEngine();
}

void CModel1107::InitSensor()
{
    Hold hold(*this);
    ProbeCounted(0x3016, 30, 30, 0xFFFF, 0x0900);
    ProgramFromReset();
    Wake();
}

void CModel1107::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    ProgramFromReset();
    // Exposure or speed is set while 0x3000 still holds its standby value, so the settings are in
    // place before Wake.
    if (entering) {
        ExposeAtSlowestLine(StillExposure());
    } else {
        put_Speed(speedLevel, true);
    }
    Wake();
    Wait(200);
}

void CModel1107::SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    WindowHeight = static_cast<std::uint16_t>(h);
    if (ResIndex == 0) {
        W(0x3001, 0x01);
        W(0x3036, 0x0C);
        // Starts and sizes are split into a low byte and the bits above it. At y = 0 the start is
        // 8, sent as 0x08 and 0x00; a height of 1536 (0x600) is sent as 0x00 and 0x06. The masks
        // leave 11 bits for rows and 12 for columns.
        W(0x3038, static_cast<std::uint16_t>((y + 8) & 0xFF));
        W(0x3039, static_cast<std::uint16_t>(((y + 8) >> 8) & 7));
        W(0x303A, static_cast<std::uint16_t>(h & 0xFF));
        W(0x303B, static_cast<std::uint16_t>((h >> 8) & 7));
        W(0x303C, static_cast<std::uint16_t>((x + 8) & 0xFF));
        W(0x303D, static_cast<std::uint16_t>(((x + 8) >> 8) & 0xF));
        W(0x303E, static_cast<std::uint16_t>(w & 0xFF));
        W(0x303F, static_cast<std::uint16_t>((w >> 8) & 0xF));
        WriteFpgaWindow(0x8200, w >> 2, h, 0, 13);
        W(0x3001, 0x00);
    } else {
        // In the crop the FPGA alone moves the window, in steps of four columns: x = 0 gives (0 +
        // 8) >> 2 = 2. At full resolution the sensor does the shifting, so the FPGA offsets there
        // are constant.
        WriteFpgaWindow(0x8200, w >> 2, h, (x + 8) >> 2, y + 21);
    }
    put_Speed(speedLevel, true);
}

HRESULT CModel1107::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    const double f = ResIndex == 0 ? 1.0 : 0.75;
    // The crop keeps 1125 lines whatever its window, while the full array follows the height: 1536
    // rows give 1681.
    const std::uint32_t frame = ResIndex == 1 ? 1125 : WindowHeight + 145;
    WriteShutterHeld(StretchFrame(LinesAtClock(t, f * 64, LineLength), frame, kStretchHoldC),
                     ShutterLayout{0x301E, 1, FramePlace::BeforeShutter});
    return S_OK;
}

HRESULT CModel1107::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    WriteGainHeld(GainCodeTenthDb(g), 0xFF);
    return S_OK;
}
