#include "isp/Model1209.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions11C4[4] = {
    {4000, 3000, 1, 1}, {2048, 1080, 2, 1}, {2000, 1500, 2, 1}, {1280, 1000, 3, 1}};

// What the firmware without the firmware word changes: no word read, so the old-firmware
// codes, no ISP start word and the short trailer never parsed.
void WithoutFirmwareWord(isp::IspConstants& i)
{
    i.keepsFirmwareWord = false;
    i.start.startWord = false;
}

// The readouts of the 4000 x 3000 sensor: its four readout registers, the FPGA window and the
// two FPGA words after it.
struct ReadoutIsp18 {
    SpiWrite sensor[4];
    std::uint16_t width, height, x, y;
    std::uint16_t aa00, ac00;
};
constexpr ReadoutIsp18 kReadoutsIsp18[4] = {
    {{{0x0003, 0x00}, {0x0004, 0x00}, {0x0005, 0x07}, {0x00B6, 0x47}}, 400, 3000, 12, 22, 0, 0},
    {{{0x0003, 0x33}, {0x0004, 0x89}, {0x0005, 0x4D}, {0x00B6, 0x67}}, 512, 1080, 15, 10, 0, 0},
    {{{0x0003, 0x00}, {0x0004, 0x00}, {0x0005, 0x07}, {0x00B6, 0x47}}, 200, 1500, 6, 11, 1, 0},
    {{{0x0003, 0x00}, {0x0004, 0x00}, {0x0005, 0x07}, {0x00B6, 0x47}}, 128, 1000, 8, 8, 1, 2},
};

} // namespace

// ---- 0x1209 ----

const isp::IspConstants& CModel1209::Constants1209()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = CModel11D0::Constants11D0();
        i.model.name = "1209";
        WithoutFirmwareWord(i);
        i.defaultParamsSpeed = 2;
        return i;
    }();
    return k;
}

CModel1209::CModel1209(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11D0(Constants1209(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// ---- 0x120D ----

const isp::IspConstants& CModel120D::Constants120D()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = CModel11C0::Constants11C0();
        i.model.name = "120D";
        i.model.storedFlags = 0x810C1449ull;
        WithoutFirmwareWord(i);
        i.defaultParamsSpeed = 2;
        return i;
    }();
    return k;
}

CModel120D::CModel120D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11C0(Constants120D(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// ---- 0x11C4 ----

const isp::IspConstants& CModel11C4::Constants11C4()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = CModel1134::Constants1134();
        ModelConstants& c = i.model;
        c.name = "11C4";
        c.resolutions = kResolutions11C4;
        c.resolutionCount = 4;
        c.resolutionRows = 4;
        c.storedFlags = 0x810C2041ull;
        c.defaultSpeed = 3;
        WithoutFirmwareWord(i);
        i.queryParam[0] = 25;
        i.queryParam[1] = 30;
        i.defaultParamsSpeed = 3;
        return i;
    }();
    return k;
}

CModel11C4::CModel11C4(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1134(Constants11C4(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

std::uint32_t CModel11C4::LineLengthFor(std::uint16_t s) const
{
    if (s > 3) return 880;
    // With the timing bit: [speed][mode 1, mode 0 8-bit, mode 0 packed, modes 2-3 8-bit, modes
    // 2-3 packed]. Speed 1 of mode 0 in 8-bit transfer is 2520, longer than packed.
    static constexpr std::uint32_t kShort[4][5] = {{720, 1260, 2520, 1260, 2520},
                                                   {560, 2520, 1720, 860, 1720},
                                                   {460, 660, 1320, 660, 1320},
                                                   {300, 540, 1080, 540, 1080}};
    // Without it: [speed][mode 1, other modes], doubled in the packed state.
    static constexpr std::uint32_t kLong[4][2] = {{2400, 10800}, {2000, 8800}, {1600, 6600}, {1200, 5400}};
    const bool packed = Packed();
    if (!RecordBit6()) return kLong[s][ResIndex == 1 ? 0 : 1] * (packed ? 2 : 1);
    if (ResIndex == 1) return kShort[s][0];
    if (ResIndex == 0) return kShort[s][packed ? 2 : 1];
    return kShort[s][packed ? 4 : 3];
}

void CModel11C4::ProgramModeIsp18()
{
    Hold hold(*this);
    if (ResIndex > 3) return;
    const ReadoutIsp18& r = kReadoutsIsp18[ResIndex];
    for (const SpiWrite& w : r.sensor) Spi(w.address, w.value);
    F(isp::kRegWidth, r.width);
    F(isp::kRegHeight, r.height);
    F(isp::kRegX, r.x);
    F(isp::kRegY, r.y);
    F(0xAA00, r.aa00);
    F(0xAC00, r.ac00);
    Wait(10);
    put_Speed(speedLevel, true);
}

void CModel11C4::InitSensorIsp18()
{
    Hold hold(*this);
    Wait(50);
    F(isp::kRegMode, ResIndex == 1 ? 1 : 0);
    Wait(10);
    ProgramModeIsp18();
    Wait(10);
    F(kRegHbd, Packed() ? 1 : 0);
    // Its readout registers went out with the readout.
    SensorSetUpSpiA(false);
    Spi(0x001A, 1);
    Spi(0x0000, 6);
    Wait(10);
    Spi(0x0000, 4);
    Wait(30);
    Spi(0x0001, 0x11);
    // In a trigger mode the camera waits for its trigger.
    if (triggerMode_ == 0) {
        F(kRegRun, 0);
        F(kRegRun, kFreeRun);
    }
    IspEnable();
    IspCodes(isp_.start.bayerOld, isp_.start.debayerOld);
}

void CModel11C4::SwitchModeIsp18(unsigned index)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    Commands().bSystemInit(0);
    InitSensorIsp18();
    // The gain again, its callback after the hold ends.
    ReapplyContextGain();
    NotifyParameterChanged();
    Commands().bFX3DMAClear();
    Wait(100);
    Commands().bSystemInit(3);
}

void CModel11C4::StopSensorIsp18()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegRun, 0);
        Spi(0x0000, 3);
    }
    Close();
}
