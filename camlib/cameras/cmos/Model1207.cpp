/*
 * Sets up a timing-block sensor for a 1280-pixel-wide output of 960 or 720 lines and reads its
 * frames whole. ApplyResolution stores the index, then the bring-up, the window and the forced
 * speed follow in that order, each building on the one before. Two sets of constants come from one
 * builder and differ only in the initial line length.
 */
#include "cmos/Model1207.h"

#include "cmos/CmosShared.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kResTb[2] = {{1280, 960, 1, 1}, {1280, 720, 1, 1}};
} // namespace

ModelConstants cmos::TimingBlockConstants(std::uint32_t lineLength)
{
    ModelConstants c;
    c.resolutions = kResTb;
    c.resolutionCount = 2;
    c.frameBufferSize = 1230592;
    c.transferSize = 0x10000;
    c.endpoint = 2;
    c.slots = 4;
    c.initialLineLength = lineLength;
    c.bayer = 1;
    c.fullWidth = 1280;
    c.fullHeight = 960;
    c.resolutionRows = 2;
    c.maxSpeed = 2;
    c.initialSpeed = 2;
    c.exposure = range::k100;
    c.gain = range::kGain500;
    c.colour = &colour::kTimingBlock;
    c.pixelPitch = pitch::k3p75;
    c.query = query::k20;
    c.storedFlags = 0x80000001;
    return c;
}

const ModelConstants& CModel1207::Constants1207()
{
    static const ModelConstants k = TimingBlockConstants(1800);
    return k;
}
const ModelConstants& CModel1207::Constants11FC()
{
    static const ModelConstants k = TimingBlockConstants(0);
    return k;
}

CModel1207::CModel1207(const ModelConstants& constants, bool speedKeepsWritten, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CTimingBlockModel(TimingBlockSpeed{{6000, 4200, 3000}, 6000, speedKeepsWritten}, constants, record, deviceId,
                        helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// Reads one byte per pixel in requests of the transfer size; live and still frames are treated
// alike.
std::int32_t CModel1207::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, width * height, constants_.transferSize, stopEvent);
}

void CModel1207::SetWindowTb(std::uint32_t h)
{
    Hold hold(*this);
    // Sizes are split into high and low bytes: 0x05, 0x00 is 1280, and a height of 720 goes out as
    // 0x02, 0xD0.
    W(0x3208, 0x05);
    W(0x3209, 0x00);
    W(0x320A, static_cast<std::uint16_t>(h >> 8));
    W(0x320B, static_cast<std::uint16_t>(h & 0xFF));
    for (const SensorWrite& w :
         {SensorWrite{0x3210, 0x00}, SensorWrite{0x3211, 0x03}, SensorWrite{0x3212, 0x00}, SensorWrite{0x3213, 0x03}})
        W(w.reg, w.value);
    put_Speed(speedLevel, true);
}

void CModel1207::InitSensorTb()
{
    Hold hold(*this);
    WriteBringUpTb(*this);
    // Index 1 selects the 720-line output and every other index 960, so ResIndex must already hold
    // the new resolution, as ApplyResolution ensures.
    SetWindowTb(ResIndex == 1 ? 720 : 960);
    W(0x3228, 0x00);
}

bool CModel1207::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    InitSensorTb();
    return true;
}
