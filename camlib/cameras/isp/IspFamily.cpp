/*
 * Runs the speed, exposure and window mechanics of the ISP cameras, leaving sensor programs,
 * line-length tables and shortest frames to the member's virtual methods. A region goes from
 * ApplyRoi through the member's SetWindow; WriteFpgaWindow sends the FPGA words and forces the
 * current speed again. That speed path stores lineLength, which put_ExpoTime turns into shutter
 * and frame values, so an exposure computed before a line-length change rests on the old timing.
 */
#include "isp/IspFamily.h"

#include <cmath>
#include <cstring>

#include "usbdev/SimProfilesIsp.h"

using namespace sonycmos;

// The fraction is cut, not rounded: 96 ticks at 96.002 MHz give 0.
std::uint64_t IspTicksToMicroseconds(std::uint64_t ticks, double divisorMHz)
{
    // Unsigned both ways: a counter near its end stays a large positive time.
    return static_cast<std::uint64_t>(static_cast<double>(ticks) / divisorMHz);
}

CIspFamily::CIspFamily(const isp::IspConstants& c, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CIspOn<CSonyCmosModel>(c, record, deviceId, helperKey, openFlagA, openFlagB)
{
    readoutMode = 0;
    lineLength = c.lineLength;
    windowHeight = c.windowHeight;
    // Lies above the default firmware window (514 to 4095), so until a read replaces it the camera
    // is handled as old firmware.
    firmwareWord = 0xFFFF;
    ApplyHelperDefaults();
}

bool CIspFamily::ApplyResolution(unsigned index)
{
    if (index >= isp_.model.resolutionCount) return false;
    return ApplyIndex(index, readoutMode, [this] { InitSensor(); });
}

void CIspFamily::StopSensorFpgaPortA()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        S(2, 0x00, 0x01);
    }
    // Runs after the inner block has ended the Hold.
    Close();
}

void CIspFamily::StopSensorIsp07()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegRun, 0);
        I(0x3009, 1);
        Wait(20);
    }
    Close();
}

void CIspFamily::SetLineLengthIsp(std::uint16_t speed)
{
    Hold hold(*this);
    lineLength = LineLengthIsp(speed);
    F(kRegLineLength, static_cast<std::uint16_t>(lineLength));
}

std::uint32_t CIspFamily::LineLengthModeZeroPacked(std::uint16_t s, const std::uint32_t (&withBit6)[3][2],
                                                   const std::uint32_t (&withoutBit6)[3][2], std::uint32_t other) const
{
    // The tables have rows for speeds 0 to 2 only; this check keeps the index inside them.
    if (s > 2) return other;
    const unsigned mode = readoutMode == 0 ? 0 : 1;
    // With the bit, a packed cell of 550 gives 1100 in mode 0 but stays 550 in mode 1.
    if (RecordBit6()) return mode == 0 && Packed() ? withBit6[s][0] * 2 : withBit6[s][mode];
    return Packed() ? withoutBit6[s][mode] * 2 : withoutBit6[s][mode];
}

void CIspFamily::put_Speed(std::uint16_t level, bool force)
{
    ApplySpeedRule(level, force, [this](std::uint16_t s) { SetLineLengthIsp(s); });
}

HRESULT CIspFamily::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    Sensor().WriteShutterAndFrame(isp_.shutter,
                                  ComputeExposure(microseconds, lineLength, ShortestFrame(), isp_.exposure));
    return S_OK;
}

RoiRect CIspFamily::AlignRoi(const RoiRect& in)
{
    if (readoutMode == 0 || isp_.roiRulesEveryMode)
        return AlignRoiRule(in, static_cast<std::int32_t>(ResWidth(readoutMode)),
                            static_cast<std::int32_t>(ResHeight(readoutMode)), isp_.roi);
    return RoundRoi(in, isp_.roi.xStep, isp_.roi.yStep);
}

int CIspFamily::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, readoutMode);
    // The sensor of mode 0 reads bottom-up: its first row is counted from the bottom.
    const bool mirror = isp_.bottomUp && (readoutMode == 0 || isp_.mirrorEveryMode);
    // With a height of 2160, top 202 and bottom 602 give y = 1558.
    const auto y = mirror ? static_cast<std::int32_t>(ResHeight(0)) - r.bottom : r.top;
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(y));
    return 0;
}

void CIspFamily::WriteFpgaWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    F(isp::kRegWidth, w);
    F(isp::kRegHeight, h);
    F(isp::kRegX, x);
    F(isp::kRegY, y);
    // The level itself is unchanged, hence the force flag.
    put_Speed(speedLevel, true);
}

namespace {
// The simulated camera knows these models from the library's load on.
const bool kIspSimProfilesRegistered = (usbdev::RegisterIspSimProfiles(), true);
} // namespace
