/*
 * Drives a 14-MP sensor by register writes: bring-up, clock, line length, exposure, gain and the
 * change between skipping and binning. A resolution switch enters the index, starts the bridge,
 * runs the whole bring-up and then forces the speed. Line length follows ResIndex and Skip(), and
 * exposure is counted in lines, so a change of sampling rewrites the exposure last.
 */
#include "cmos/Model3BB4.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "cmos/ModelA014.h"

using namespace cmos;

namespace {
constexpr std::uint16_t kHold3BB4 = 0x0104, kMode3BB4 = 0x0100;
} // namespace

namespace cmos {

const FourteenMpModel& FourteenMp3BB4()
{
    static const FourteenMpModel k{FourteenMpConstants(2), {0, 0}};
    return k;
}

std::uint16_t GainCode14MpB(std::uint32_t g)
{
    // The cap 1008 is 63·16, so the loop below ends at range 4 at the latest. For g = 200, c = 184
    // needs range 2 and gives 0x1100 + 46 = 0x112E.
    const std::uint32_t c = std::min<std::uint32_t>(g * 92 / 100, 1008);
    std::uint32_t range = 0;
    while ((63u << range) < c) ++range;
    return static_cast<std::uint16_t>(0x1000 + 0x80 * range + (c >> range));
}

} // namespace cmos

bool CModel3BB4::InitSensor14MpB()
{
    Hold hold(*this);
    if (!ProbeTimed(0, 0xFFFF, 0x2E01, 3000, 50)) return false;
    W(0x0103, 0x0100);
    Wait(30);
    static constexpr SensorWrite kInit[] = {
        {kMode3BB4, 0}, {0x31C6, 0x0002},    {0x0112, 0x0C0C}, {0x31C0, 0x06DB}, {kMode3BB4, 0x0100},
        {kMode3BB4, 0}, {kHold3BB4, 0x0100}, {0x0300, 4},      {0x0302, 1},      {0x0308, 12},
        {0x030A, 1},    {0x0304, 8},         {0x0306, 42}};
    for (const SensorWrite& w : kInit) W(w.reg, w.value);
    Wait(30);
    W(kHold3BB4, 0);
    SetWindow14MpB();
    SetLineLength14MpB();
    W(0x301A, 0x001C);
    return true;
}

void CModel3BB4::SetSensorClock14MpB(std::uint16_t speed)
{
    static constexpr std::uint16_t kMultiplier[4] = {42, 60, 80, 100};
    Hold hold(*this);
    W(kMode3BB4, 0);
    Wait(30);
    // A level above 3 leaves the multiplier as it is, though the mode register is still cleared
    // and set again.
    if (speed <= 3) W(0x0306, kMultiplier[speed]);
    Wait(20);
    W(kMode3BB4, 0x0100);
    Wait(30);
}

void CModel3BB4::SetLineLength14MpB()
{
    Hold hold(*this);
    std::uint32_t L = 4500;
    if (ResIndex == 1) L = Skip() ? 2500 : 3000;
    if (ResIndex == 2) L = Skip() ? 1800 : 3600;
    LineLength = lineLengthWritten = L;
    W(0x300C, static_cast<std::uint16_t>(L));
    WriteColumnCount14Mp();
    Wait(30);
}

void CModel3BB4::SetExposure14MpB(std::uint32_t t, std::uint16_t speed)
{
    // 1.5 times the PLL multiplier of the speed.
    static constexpr double kFactor[4] = {63, 90, 120, 150};
    WriteExposureFitted(t, kFactor[std::min<std::uint16_t>(speed, 3)]);
}

HRESULT CModel3BB4::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    PutGain4(*this, GainLaw4{GainCode14MpB, 1.15, 1.58}, g);
    return S_OK;
}

bool CModel3BB4::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    Commands().bSystemInit(3);
    Wait(30);
    if (!InitSensor14MpB()) return false;
    Wait(30);
    // Forced, because the bring-up has put multiplier 42, that of level 0, into 0x0306 whatever
    // speedLevel says.
    put_Speed(speedLevel, true);
    return true;
}

void CModel3BB4::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (SwitchStill(index, entering, 0)) W(0x301A, 0x001C);
}

void CModel3BB4::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    // Only zero against nonzero counts: going from one nonzero mode to another does nothing.
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // At index 0 the line length is 4500 in both modes, so the new mode is just stored for later.
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    W(kMode3BB4, 0);
    W(kHold3BB4, 0x0100);
    SetWindow14MpB();
    SetLineLength14MpB();
    W(kHold3BB4, 0);
    W(kMode3BB4, 0x0100);
    RefreshExposure();
}
