/*
 * Builds the constant and member records that the header's aliases pass to the shared model
 * templates, each in a function-local static made on the first call and returned by reference from
 * then on.
 */
#include "sonycmos/Model1215.h"

using namespace sonycmos;

namespace {

// Line lengths of 0x11F2 by speed and readout (no distinction by depth).
constexpr std::uint32_t kLine11F2[4][3] = {
    {6930, 3960, 2160}, {4620, 2640, 1440}, {3460, 1980, 1080}, {2310, 1320, 720}};

ModelConstants FanByLevel(const char* name, std::uint32_t bayer, std::uint64_t flags)
{
    ModelConstants c = CModelPanasSpiA::FamilyConstants(name, bayer, flags);
    c.exposureMax = 1000000000u;
    // Two is the highest level, so the defaultFan of 2 in MemberFanLevel has to stay within it.
    c.maxFan = 2;
    return c;
}

} // namespace

const ModelConstants& sonycmos::Constants1215()
{
    static const ModelConstants c = FanByLevel("1215", 4, 0x83692259ull);
    return c;
}

const ModelConstants& sonycmos::Constants1213()
{
    static const ModelConstants c = FanByLevel("1213", 2, 0x83692249ull);
    return c;
}

const ModelConstants& sonycmos::Constants11F4()
{
    static const ModelConstants c = CModelPanasSpiA::FamilyConstants("11F4", 4, 0x836B24D9ull);
    return c;
}

const ModelConstants& sonycmos::Constants11F2()
{
    static const ModelConstants c = CModelPanasSpiA::FamilyConstants("11F2", 2, 0x836B24C9ull);
    return c;
}

const PanasMember& sonycmos::MemberFanLevel()
{
    static const PanasMember m{.fan = PanasMember::Fan::Level, .defaultSpeed = 3, .defaultFan = 2};
    return m;
}

const PanasMember& sonycmos::Member11F2()
{
    // lineSpeeds has to follow the number of rows in kLine11F2; with 4 the last valid speed is 3,
    // whose row starts at 2310.
    static const PanasMember m{.lineLengths = kLine11F2, .lineSpeeds = 4};
    return m;
}
