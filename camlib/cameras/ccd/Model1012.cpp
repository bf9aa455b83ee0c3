#include "ccd/Model1012.h"

#include "ccd/Model103A.h"

namespace ccd {

namespace {

// The records of 0x103A (mono) and 0x1039 (colour) are these models' but for the hardware
// black level, which these do not have; the colour one runs with the colour switch and
// 0x101D's colour data.
SonyCcdConstants Sensor2748(const SonyCcdConstants& reference, const char* name)
{
    SonyCcdConstants c = reference;
    c.name = name;
    c.blackLevel = false;
    if (c.bayer != 4) {
        c.optionSwitch = 1;
        c.colourMatrix = kMatrix101D;
        c.wbGains = kWBGain101D;
    }
    return c;
}

} // namespace

const SonyCcdConstants& Constants1012()
{
    static const SonyCcdConstants k = Sensor2748(Constants103A(), "AfeCcd18");
    return k;
}

const SonyCcdConstants& Constants400A()
{
    static const SonyCcdConstants k = Sensor2748(Constants1039(), "AfeCcd20");
    return k;
}

const SonyCcdConstants& Constants1089()
{
    static const SonyCcdConstants k = WithoutCooling(Sensor2748(Constants103A(), "AfeCcd23"));
    return k;
}

const SonyCcdConstants& Constants2106()
{
    static const SonyCcdConstants k = WithoutCooling(Sensor2748(Constants1039(), "AfeCcd24"));
    return k;
}

// Bring-up A's probe; a front end of the later build answers 0x695.
const ProbeChoices& Probe1089()
{
    static const ProbeChoices k = {0xFFFB, 0x694, {{0x99280694, 0xA2F07}, {0x99280695, 0xA2F07}}, 2};
    return k;
}

const ProbeChoices& Probe2106()
{
    static const ProbeChoices k = {0xFFFB, 0x694, {{0x99280694, 0xA2504}, {0x99280695, 0xA2F07}}, 2};
    return k;
}

} // namespace ccd

std::int32_t CSonyCcdWholeRowsModel::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                               HANDLE stopEvent, bool)
{
    return ReadFrameSonyCcd(node, width, height, stopEvent, Constants().transferSize);
}
