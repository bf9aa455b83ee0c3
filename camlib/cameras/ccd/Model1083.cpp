/*
 * Adapts the earlier uncooled pair's records to a later build and brings up a front end that may
 * give either of two answers. The probe answer decides the value of register 0x138, after which
 * the base registers and the frame of bring-up C are written. Stopping writes to the front end
 * first and then runs the base class's stop.
 */
#include "ccd/Model1083.h"

#include "ccd/Model103A.h"

namespace ccd {

namespace {

const double kMatrix1082[9] = {1.255130,  -0.272180, 0.017050,  -0.309011, 1.441553,
                               -0.132541, 0.033922,  -0.238077, 1.204155};
const std::int32_t kWBGain1082[3] = {348, 256, 393};

// The earlier uncooled pair's record with this build's differences.
SonyCcdConstants LaterBuild(const SonyCcdConstants& earlier, const char* name)
{
    SonyCcdConstants c = earlier;
    c.name = name;
    c.blackLevel = false;
    c.fpgaVersionAtFeff = false;
    // The limit equals the exposureMax inherited from the earlier record; keep them the same.
    c.exposureLaw = {53.846, 1000000000u};
    return c;
}

} // namespace

const SonyCcdConstants& Constants1083()
{
    static const SonyCcdConstants k = LaterBuild(Constants8826(), "AfeCcd09");
    return k;
}

const SonyCcdConstants& Constants1082()
{
    static const SonyCcdConstants k = [] {
        SonyCcdConstants c = LaterBuild(Constants8825(), "AfeCcd10");
        // Undoes the SystemInitFirst copied from the 0x8825 record.
        c.open = OpenBody::Family;
        c.colourMatrix = kMatrix1082;
        c.wbGains = kWBGain1082;
        return c;
    }();
    return k;
}

} // namespace ccd

using namespace ccd;

CSonyCcdAfe09::CSonyCcdAfe09(const SonyCcdConstants& constants, bool writes104, const ModelRecord* record,
                             const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCcdModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), writes104_(writes104)
{
}

bool CSonyCcdAfe09::InitFrontEnd()
{
    Hold hold(*this);
    const DWORD start = GetTickCount();
    const ProbeCode p = ProbeOf(BringUp::C);
    // Two front-end builds: each answers its own code and wants its own 0x138.
    const std::uint32_t answers[2] = {0x99280000u | p.code, 0x99281000u | p.code};
    const std::uint32_t answer = ProbeAd9928For(p.reg, p.code, answers, 2, false, start);
    if (!answer) return false;
    // The answers differ in bit 12; the one with it set gets 0xA3614.
    W(0x138, answer == answers[1] ? 0xA3614 : 0xA3B11);
    if (writes104_) W(0x104, 4);
    W(0x000, 20);
    W(0x5000, HighBitDepthTransfer() ? 1 : 0);
    WriteFrame(FrameOf(BringUp::C));
    FinishBringUp(800, true);
    return true;
}

void CSonyCcdAfe09::SetSpeed(std::uint16_t level)
{
    // Writer C's registers with 701 clocks at the middle level.
    WriteSpeedAd9928(SpeedTimingOf(SpeedWriter::C, 0), level == 0 ? 2070 : level == 1 ? 701 : 0);
}

void CSonyCcdAfe09::StopSensor()
{
    {
        Hold hold(*this);
        W(0x000, 3);
    }
    CSonyCcdModel::StopSensor();
}
