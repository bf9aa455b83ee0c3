/*
 * Runs a 1.3 MP sensor on the 2630 bridge at two image heights. ApplyResolution enters the index,
 * then InitSensor1M3 writes the bring-up list and the window, and SetWindow1M3 keeps sensor and
 * bridge in step. Speed, exposure and gain are left to the timing-block base class.
 */
#include "cmos/Model1238.h"

#include "cmos/CmosShared.h"
#include "services/LibraryEntry.h"

using namespace cmos;

const ModelConstants& CModel1238::Constants1238()
{
    static const ModelConstants k = [] {
        ModelConstants c = TimingBlockConstants(0);
        c.transferSize = 0x40000;
        c.endpoint = 1;
        c.slots = 12;
        c.bayer = 2;
        c.query = query::k25;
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
    // The request size equals transferSize in Constants1238; keep them the same.
    return ReadFrame2630(node, width, height, rect, stopEvent, 0x40000, true);
}

void CModel1238::SetWindow1M3(std::uint32_t a, std::uint32_t b)
{
    Hold hold(*this);
    // Comes first because the bridge timing below is built from WrittenLineLength, which has to
    // belong to the current speed.
    put_Speed(speedLevel, true);
    // Together 5 and 8 form 0x0508 = 1288, the width taken off the line length below. Rows also
    // get 8 extra: 960 becomes 968, written as 0x03 and 0xC8.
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
    // The crop is centred: (960 - 720) / 2 = 120 rows are left out above it.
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
