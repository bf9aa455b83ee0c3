/*
 * Supplies the constants and member records that the header's three PanasSpiMemberModel aliases
 * take as template arguments. Each accessor builds a function-local static on its first call and
 * returns that same object from then on, so the references stay valid while the program runs. The
 * uncooled two share one helper and one member record.
 */
#include "sonycmos/Model1184.h"

using namespace sonycmos;

const double sonycmos::kColourMatrixPanasA[9] = {1.231948,  -0.251293, 0.019345,  -0.191412, 1.352658,
                                                 -0.161246, 0.090898,  -0.676402, 1.585504};
const std::int32_t sonycmos::kWbGainsPanasA[3] = {451, 256, 393};

namespace {

// Line lengths of 0x11F0 by speed and readout (no distinction by depth).
constexpr std::uint32_t kLine11F0[3][3] = {{4800, 3360, 1920}, {3000, 2280, 1320}, {2400, 1680, 960}};

// Changes only the exposure range on its own copy; the other values stay as FamilyConstants gave
// them.
ModelConstants Uncooled(const char* name, std::uint32_t bayer, std::uint64_t flags)
{
    ModelConstants c = CModelPanasSpiA::FamilyConstants(name, bayer, flags);
    c.exposureMin = 244;
    c.exposureMax = 1000000000u;
    return c;
}

} // namespace

const ModelConstants& sonycmos::Constants1184()
{
    static const ModelConstants c = Uncooled("1184", 4, 0x81692259ull);
    return c;
}

const ModelConstants& sonycmos::Constants1182()
{
    static const ModelConstants c = Uncooled("1182", 2, 0x81692249ull);
    return c;
}

const ModelConstants& sonycmos::Constants11F0()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModelPanasSpiA::FamilyConstants("11F0", 2, 0x812B24C9ull);
        k.exposureMax = 1000000000u;
        // Speeds 0 to 2 match the three rows of kLine11F0 and lineSpeeds = 3 in Member11F0; change
        // them together.
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.colourMatrix = kColourMatrixPanasA;
        k.wbGains = kWbGainsPanasA;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

const PanasMember& sonycmos::MemberFanOnOff()
{
    static const PanasMember m{.fan = PanasMember::Fan::OnOff, .depthRegister = 0x2600, .stopFanFirst = true};
    return m;
}

const PanasMember& sonycmos::Member11F0()
{
    static const PanasMember m{.lineLengths = kLine11F0, .lineSpeeds = 3, .defaultSpeed = 2, .defaultFan = 1};
    return m;
}
