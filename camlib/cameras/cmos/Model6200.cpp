/*
 * Brings up a sensor that has its own processor and sets its output size, speed, exposure and
 * mains-frequency mode. Core registers sit on page 0 and the processor's variables on page 1, so
 * each sequence selects the page it needs. ApplyResolution enters the index first, because size,
 * command and expected state all follow ResIndex; it then resets the sensor, polls for the state
 * and forces the speed. Speed and exposure share one table, which keeps clock and line count in
 * step.
 */
#include "cmos/Model6200.h"

#include <algorithm>

using namespace cmos;

namespace {

const ModelResolutionEntry kRes6200[2] = {{1600, 1200, 1, 1}, {800, 600, 2, 1}};
constexpr std::uint16_t kPage = 0xF0, kVarAddress = 0xC6, kVarData = 0xC8;
constexpr std::uint16_t kVarCommand = 0xA103, kVarState = 0xA104;

// The sensor held in reset and released: also the tail of the stop.
constexpr SensorWrite kResetSoc[] = {{kPage, 0}, {0x65, 0xA000},  {kPage, 1}, {0xC3, 0x0501},
                                     {kPage, 0}, {0x0D, 0x21, 1}, {kPage, 0}, {0x0D, 0}};
// The clock, then page 1 for the processor's variables.
constexpr SensorWrite kClockSoc[] = {{kPage, 0},        {0x66, 0x1001},      {0x67, 0x0501},
                                     {0x65, 0xA000, 1}, {0x65, 0x2000, 100}, {kPage, 1}};
struct SocVar {
    std::uint16_t variable, value;
};
constexpr SocVar kSettingsSoc[] = {{0xA102, 0}, {0x270B, 0x30},   {0xA77D, 0},
                                   {0xA77E, 0}, {0x2774, 0xE5E1}, {0xA776, 0xE3}};
// Output sizes of index 0 and 1, then the processor's mode and the refresh command.
constexpr SocVar kSizeSoc[2][6] = {
    {{0x2703, 1600}, {0x2705, 1200}, {0x2707, 1600}, {0x2709, 1200}, {0xA702, 1}, {kVarCommand, 5}},
    {{0x2707, 800}, {0x2709, 600}, {0x2703, 800}, {0x2705, 600}, {0xA702, 0}, {kVarCommand, 5}}};

// Clock registers 0x66, 0x67 and the exposure's clock factor by speed level.
struct SpeedSoc {
    std::uint16_t pll, divider, factor;
};
constexpr SpeedSoc kSpeedSoc[7] = {{0x1201, 0x0508, 12}, {0x1201, 0x0505, 18}, {0x1001, 0x0503, 24},
                                   {0x1702, 0x0502, 30}, {0x1201, 0x0502, 36}, {0x1502, 0x0501, 42},
                                   {0x1802, 0x0501, 48}};

std::uint32_t RowsSoc(std::uint32_t height) { return height == 600 ? 128 : 64; }

} // namespace

const ModelConstants& CModel6200::Constants6200()
{
    static const ModelConstants k = [] {
        ModelConstants c = PlainBridgeConstants(kRes6200, 2, 6);
        c.initialSpeed = c.defaultParamsSpeed = 5;
        // One full frame of two bytes a pixel exactly: the bound the frame itself sets.
        c.frameBufferSize = 1600 * 1200 * 2;
        c.transferSize = 204800;
        c.bayer = 0;
        c.option10 = 0;
        c.exposure = ExposureRange{163, 2000000, 200816};
        c.gain = range::kGain300;
        c.pixelPitch = 2.8f;
        c.query = QueryAnswers{8, 18, 18};
        c.storedFlags = 0x400000001;
        return c;
    }();
    return k;
}

const SmallSensor& CModel6200::Data6200()
{
    static const SmallSensor d{{},   {}, {}, {-1, -1, -1}, 0, {0, 0, 0}, GainCodeSoc, 0x2B,  {1.0, 1.22, 1.38, 1.0},
                               true, 0,  0,  RowsSoc,      0, 0,         {},          false, 0x09,
                               2};
    return d;
}

CModel6200::CModel6200(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelA131(Constants6200(), Data6200(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// Address and data are two writes, so the Hold keeps them together with the page select. Page 1
// stays selected afterwards: a core register write that follows has to select page 0 itself.
void CModel6200::WriteSocVar(std::uint16_t variable, std::uint16_t value)
{
    Hold hold(*this);
    W(kPage, 1);
    W(kVarAddress, variable);
    W(kVarData, value);
}

bool CModel6200::ReadSocVar(std::uint16_t variable, std::uint16_t* value)
{
    Hold hold(*this);
    W(kPage, 1);
    W(kVarAddress, variable);
    return ReadSensor(kVarData, value);
}

bool CModel6200::InitSensorSoc()
{
    Hold hold(*this);
    WriteList(kResetSoc);
    Wait(10);
    WriteList(kClockSoc);
    for (const SocVar& v : kSettingsSoc) WriteSocVar(v.variable, v.value);
    // Clears 25 of the 27 variables in this span; 0xA128 and 0xA136 are left untouched.
    for (std::uint16_t v = 0xA122; v <= 0xA13C; ++v)
        if (v != 0xA128 && v != 0xA136) WriteSocVar(v, 0);
    WriteSocVar(0xA120, 2);
    WriteSocVar(kVarCommand, 5);
    Wait(10);
    SetSizeSoc();
    const bool full = ResIndex == 0;
    // Full size commands 2 and waits for state 7, half size commands 1 and waits for state 3.
    const std::uint16_t command = full ? 2 : 1, expected = full ? 7 : 3;
    // Each round issues the command again, and a failed read counts as a state not yet reached. A
    // processor that never answers costs 10·(5 + 12·50) = 6050 of Wait's units before the method
    // gives up.
    for (int round = 0; round < kStateRounds; ++round) {
        WriteSocVar(kVarCommand, command);
        Wait(5);
        for (int poll = 0; poll < kStatePolls; ++poll) {
            std::uint16_t state = 0;
            if (ReadSocVar(kVarState, &state) && state == expected) {
                // The bridge gets this step only once the processor has reported the expected
                // state.
                Commands().bSystemInit(3);
                return true;
            }
            Wait(50);
        }
    }
    return false;
}

void CModel6200::SetSizeSoc()
{
    Hold hold(*this);
    // The variable writes before this call left page 1 selected, while registers 0x03 and 0x04 are
    // meant for page 0.
    W(kPage, 0);
    W(0x03, 1200);
    W(0x04, 1600);
    const bool full = ResIndex == 0;
    for (const SocVar& v : kSizeSoc[full ? 0 : 1]) WriteSocVar(v.variable, v.value);
    if (!full) W(0x21, 0x8090);
}

bool CModel6200::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(std::min<unsigned>(index, constants_.resolutionCount - 1));
    if (!InitSensorSoc()) return false;
    // Forced, because the bring-up's clock list has overwritten 0x66 and 0x67 with values that do
    // not follow speedLevel.
    put_Speed(speedLevel, true);
    return true;
}

void CModel6200::ProgramSpeed(std::uint16_t level)
{
    // Levels above 6 use the last row, the same limit as in ExposureRows, so the exposure factor
    // matches the programmed clock.
    const SpeedSoc& s = kSpeedSoc[std::min<std::uint16_t>(level, 6)];
    W(kPage, 0);
    W(0x66, s.pll);
    W(0x67, s.divider);
    Wait(50);
}

std::uint16_t CModel6200::ExposureRows(std::uint32_t t, std::uint16_t level) const
{
    // The minimum 163 is the shortest time that still gives a line at level 0: (163·12 + 1948) /
    // 3896 = 1, while 162 would give 0. The maximum at level 6 gives 24641 lines, well inside 16
    // bits.
    t = std::clamp(t, constants_.exposure.minimum, constants_.exposure.maximum);
    return SaturateShutter16(RoundedLines(t, kSpeedSoc[std::min<std::uint16_t>(level, 6)].factor, 3896));
}

void CModel6200::put_HZHook(std::int32_t mode)
{
    Hold hold(*this);
    // A mode that put_HZ refuses leaves the sensor's variables unchanged.
    if (FAILED(put_HZ(mode))) return;
    WriteSocVar(0x2411, 0x85);
    WriteSocVar(0x2413, 0xA0);
    WriteSocVar(0xA404, 0);
    Wait(10);
    // Mode 1 gets 0xC0, every other accepted mode 0x80, after the variable has been held at 0 for
    // the wait.
    WriteSocVar(0xA404, mode == 1 ? 0xC0 : 0x80);
}

void CModel6200::StopSensor()
{
    {
        // The inner block ends the Hold before Close runs; Close is called even when the handle is
        // no longer valid.
        Hold hold(*this);
        if (IsHandleValid()) {
            Commands().bSystemInit(0);
            Wait(5);
            for (std::uint8_t step : {1, 0, 1, 3}) Commands().bSystemInit(step);
            WriteList(kResetSoc);
        }
    }
    this->Close();
}
