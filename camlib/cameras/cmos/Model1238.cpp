#include "cmos/Model1238.h"

#include "cmos/CmosShared.h"
#include "services/LibraryEntry.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes1238[2] = {{1280, 960, 1, 1}, {1280, 720, 1, 1}};
} // namespace

const ModelConstants& CModel1238::Constants1238()
{
    static const ModelConstants k = [] {
        ModelConstants c;
        c.resolutions = kRes1238;
        c.resolutionCount = 2;
        c.frameBufferSize = 1230592;
        c.transferSize = 0x40000;
        c.endpoint = 1;
        c.slots = 12;
        c.bayer = 2;
        c.fullWidth = 1280;
        c.fullHeight = 960;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.initialSpeed = 2;
        c.exposure = range::k100;
        c.gain = range::kGain500;
        c.colour = &colour::kTimingBlock;
        c.pixelPitch = pitch::k3p75;
        c.query = query::k25;
        c.defaultParamsSpeed = 2;
        c.storedFlags = 0x81000001;
        return c;
    }();
    return k;
}

CModel1238::CModel1238(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CTimingBlockModel(TimingBlockSpeed{{6000, 3000, 1900}, 1900, true}, Constants1238(), record, deviceId, helperKey,
                        openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

bool CModel1238::OpenDevice()
{
    Open2630 p;
    p.pauseBefore = 100;
    p.probe = false;
    return OpenDevice2630(p);
}

std::int32_t CModel1238::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    return ReadFrame2630(node, width, height, rect, stopEvent, 0x40000, true);
}

void CModel1238::SetWindow1M3(std::uint32_t a, std::uint32_t b)
{
    Hold hold(*this);
    put_Speed(speedLevel, true);
    W(0x3208, 5);
    W(0x3209, 8);
    W(0x320A, static_cast<std::uint16_t>((a + 8) >> 8));
    W(0x320B, static_cast<std::uint16_t>((a + 8) & 0xFF));
    W(0x3210, 0);
    W(0x3211, 0);
    W(0x3212, static_cast<std::uint16_t>(b >> 8));
    W(0x3213, static_cast<std::uint16_t>(b & 0xFF));
    const std::uint32_t L = WrittenLineLength;
    BridgeWindow2630 r{{1280, 4, static_cast<std::uint16_t>(a), 4, static_cast<std::uint16_t>(L),
                        static_cast<std::uint16_t>(L - 1288), static_cast<std::uint16_t>(a + 48), 40, 3, 500, 516,
                        0x2710, 0x2720}};
    SetBridgeWindow2630(r);
}

void CModel1238::InitSensor1M3()
{
    Hold hold(*this);
    WriteBringUpTb(*this);
    if (ResIndex == 1)
        SetWindow1M3(720, 120);
    else
        SetWindow1M3(960, 0);
    W(0x3228, 0);
}

bool CModel1238::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    InitSensor1M3();
    return true;
}
