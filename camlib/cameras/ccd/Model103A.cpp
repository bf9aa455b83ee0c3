/*
 * Holds the constant records of the first camera group and the timing tables, size lists and
 * colour data they point to. Small builders fill in what related models share, and each accessor
 * adds its own differences once, in a local static. Other models copy these finished records and
 * override some fields, so an edit here can reach cameras defined elsewhere. Fields that no
 * builder sets keep the defaults of SonyCcdConstants.
 */
#include "ccd/Model103A.h"

namespace ccd {

namespace {

// The vertical-timing block of a readout from its ten leading values; 0x56A to 0x56F are
// 0x1FFF on every table of the group.
constexpr VTimingTable VTiming(std::int32_t v0, std::int32_t v1, std::int32_t v2, std::int32_t v3, std::int32_t v4,
                               std::int32_t v5, std::int32_t v6, std::int32_t v7, std::int32_t v8, std::int32_t v9)
{
    // Sixteen consecutive registers, 0x560 to 0x56F. CSonyCcdAfe11 passes the literal count 16
    // when it loads such a table, so the length must not shrink.
    return {{{0x560, v0},
             {0x561, v1},
             {0x562, v2},
             {0x563, v3},
             {0x564, v4},
             {0x565, v5},
             {0x566, v6},
             {0x567, v7},
             {0x568, v8},
             {0x569, v9},
             {0x56A, 0x1FFF},
             {0x56B, 0x1FFF},
             {0x56C, 0x1FFF},
             {0x56D, 0x1FFF},
             {0x56E, 0x1FFF},
             {0x56F, 0x1FFF}}};
}

constexpr VTimingTable kVFull2748 =
    VTiming(0x1, 0x100000, 0xC70, 0x46000, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x8D5, 0x2002, 0x0);
constexpr VTimingTable kVLines103A =
    VTiming(0x300801, 0x1100000, 0x8C70, 0x4601E, 0xB402B, 0x9CC4D0, 0x3FFFFFF, 0x4BB, 0x2002, 0x0);
// Differs from the 0x103A table only at 0x563, 0x564 and 0x565.
constexpr VTimingTable kVLines1039 =
    VTiming(0x300801, 0x1100000, 0x8C70, 0xA001, 0x7400D, 0xA164F7, 0x3FFFFFF, 0x4BB, 0x2002, 0x0);
constexpr VTimingTable kV11D4 =
    VTiming(0x1, 0x100000, 0x725, 0x108000, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x938000, 0x2001, 0x0);
constexpr VTimingTable kV101D =
    VTiming(0x1, 0x100000, 0xF20, 0x60001, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x15CA000, 0x2001, 0x0);
constexpr VTimingTable kV1022 =
    VTiming(0x1, 0x100000, 0x125E, 0x86001, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x1700000, 0x2001, 0x0);

// The order matches the timing tables in Pair2748: full readout first, 1092 lines second.
const ModelResolutionEntry kRes2748[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
const ModelResolutionEntry kRes1376[1] = {{1376, 1040, 1, 1}};
// The second size is exactly half the first in both directions, as it is in the next two lists.
const ModelResolutionEntry kRes11D4[2] = {{1376, 1040, 1, 1}, {688, 520, 2, 1}};
const ModelResolutionEntry kRes101D[2] = {{3388, 2712, 1, 1}, {1694, 1356, 2, 1}};
const ModelResolutionEntry kRes1022[2] = {{4248, 2836, 1, 1}, {2124, 1418, 2, 1}};

// 2 x width x (height + 1) + 1024 of the full readout.
constexpr std::uint32_t FrameBuffer(std::uint32_t w, std::uint32_t h) { return 2 * w * (h + 1) + 1024; }

SonyCcdConstants Pair2748(const char* name, std::uint32_t bayer, const VTimingTable* lines, BringUp b, SpeedWriter s)
{
    SonyCcdConstants c;
    c.name = name;
    c.resolutions = kRes2748;
    c.resolutionCount = 2;
    // Sized for the larger readout, which also covers the 1092 lines: 2 x 2748 x 2201 + 1024 =
    // 12097720.
    c.frameBufferSize = FrameBuffer(2748, 2200);
    c.transferSize = 2748 * 256;
    c.bayer = bayer;
    c.optionSwitch = 0;
    c.bringUp = b;
    // Only addresses are stored, so the tables must have static storage; copies of the record
    // share them.
    c.vtiming[0] = &kVFull2748;
    c.vtiming[1] = lines;
    c.speed = s;
    c.blackLevel = true;
    c.fpgaVersionAtFeff = true;
    return c;
}

// The uncooled 1376 x 1040 pair.
SonyCcdConstants Pair1376(const char* name, std::uint32_t bayer, std::uint8_t optionSwitch, OpenBody open)
{
    // The two records made here are also the starting point for 0x101C, 0x101B, 0x1083 and 0x1082,
    // so a changed field reaches those unless their own builders replace it.
    SonyCcdConstants c;
    c.name = name;
    c.resolutions = kRes1376;
    c.resolutionCount = 1;
    c.frameBufferSize = FrameBuffer(1376, 1040);
    c.bayer = bayer;
    c.optionSwitch = optionSwitch;
    c.maxSpeed = 2;
    // The default is the top level of 0 to 2.
    c.defaultSpeed = 2;
    c.maxFan = 0;
    // In microseconds: at most 1000 s, with a default of 10 ms.
    c.exposureMax = 1000000000;
    c.exposureDefault = 10000;
    c.pixelSize = 6.45f;
    c.queryParamOne = c.queryParamOther = 15;
    c.bringUp = BringUp::C;
    c.speed = SpeedWriter::C;
    c.exposure = ExposureWriter::B;
    c.gain = kGainB;
    c.open = open;
    c.frameReadB = true;
    c.triggerVariant2 = true;
    c.triggerMode = TriggerModeBody::Short;
    // Goes with the zero fan fields above and below; a cooled record derived from this one has to
    // set all three again.
    c.cooled = false;
    c.blackLevel = true;
    c.defaultsSpeed = 2;
    c.defaultsFan = 0;
    c.fpgaVersionAtFeff = true;
    c.initialLineTime = 2000;
    return c;
}

// The cooled cameras with a half-size readout.
SonyCcdConstants Halved(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                        std::uint8_t optionSwitch, std::uint32_t frameBuffer)
{
    SonyCcdConstants c;
    c.name = name;
    c.resolutions = res;
    c.resolutionCount = 2;
    c.frameBufferSize = frameBuffer;
    c.bayer = bayer;
    c.optionSwitch = optionSwitch;
    // A common starting point: callers override single fields afterwards, as 0x11D4 does with the
    // exposure writer.
    c.open = OpenBody::PauseFirst;
    c.frameReadB = true;
    c.exposure = ExposureWriter::D;
    return c;
}

} // namespace

// A const at namespace scope is normally private to its source file; the extern declarations in
// the included header are what let other models link to these arrays.
const double kMatrix11D4[9] = {1.801116,  0.489228,  -1.290344, -0.593068, 2.659261,
                               -1.066193, -0.344534, 0.273793,  1.070741};
const std::int32_t kWBGain11D4[3] = {349, 256, 395};
const double kMatrix101D[9] = {1.47234,   -0.482594, 0.010254, -0.233591, 1.405095,
                               -0.171505, 0.189322,  -0.81178, 1.622458};
const std::int32_t kWBGain101D[3] = {379, 256, 408};

const SonyCcdConstants& Constants103A()
{
    // The mono and colour models of this size differ in bayer code, 1092-line table, bring-up and
    // speed writer.
    static const SonyCcdConstants k = Pair2748("AfeCcd01", 4, &kVLines103A, BringUp::A, SpeedWriter::A);
    return k;
}

const SonyCcdConstants& Constants1039()
{
    static const SonyCcdConstants k = Pair2748("AfeCcd02", 3, &kVLines1039, BringUp::B, SpeedWriter::B);
    return k;
}

const SonyCcdConstants& Constants8826()
{
    // Other models copy this record while building their own. Since it is built on first call, the
    // copy is complete whatever order the source files are initialised in.
    static const SonyCcdConstants k = Pair1376("AfeCcd03", 4, 0, OpenBody::Family);
    return k;
}

const SonyCcdConstants& Constants8825()
{
    // Unlike the mono record this one opens with SystemInitFirst; the records derived from it set
    // the open body back to Family.
    static const SonyCcdConstants k = Pair1376("AfeCcd04", 1, 1, OpenBody::SystemInitFirst);
    return k;
}

const SonyCcdConstants& Constants11D4()
{
    static const SonyCcdConstants k = [] {
        SonyCcdConstants c = Halved("AfeCcd05", kRes11D4, 1, 1, FrameBuffer(1376, 1040));
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.pixelSize = 6.45f;
        c.queryParamOne = c.queryParamOther = 25;
        c.colourMatrix = kMatrix11D4;
        c.wbGains = kWBGain11D4;
        c.bringUp = BringUp::D;
        // One table serves both sizes, because the half size is made in the camera from the full
        // readout.
        c.vtiming[0] = &kV11D4;
        c.speed = SpeedWriter::D;
        // Replaces the writer D that Halved has set, so it must follow that call.
        c.exposure = ExposureWriter::C;
        c.gain = kGainC;
        c.triggerVariant2 = true;
        c.triggerMode = TriggerModeBody::FullVariant2;
        c.defaultsSpeed = 2;
        return c;
    }();
    return k;
}

const SonyCcdConstants& Constants101D()
{
    static const SonyCcdConstants k = [] {
        SonyCcdConstants c = Halved("AfeCcd06", kRes101D, 1, 1, FrameBuffer(3388, 2712));
        // Specific to the cooled camera; the uncooled record copied from this one sets its own
        // gain limit.
        c.gainMax = 4300;
        c.pixelSize = 3.69f;
        c.queryParamOne = c.queryParamOther = 7;
        c.colourMatrix = kMatrix101D;
        c.wbGains = kWBGain101D;
        c.bringUp = BringUp::E;
        c.vtiming[0] = &kV101D;
        c.speed = SpeedWriter::E;
        c.gain = kGainD;
        return c;
    }();
    return k;
}

namespace {
SonyCcdConstants Pair4248(const char* name, std::uint32_t bayer, std::uint8_t optionSwitch, BringUp b)
{
    // The buffer is for the full size, 2 x 4248 x 2837 + 1024 = 24104176, which leaves ample room
    // for the half size.
    SonyCcdConstants c = Halved(name, kRes1022, bayer, optionSwitch, FrameBuffer(4248, 2836));
    c.gainMax = 3900;
    c.pixelSize = 3.1f;
    c.queryParamOne = c.queryParamOther = 4;
    c.bringUp = b;
    // Both models share this table although their bring-up variants differ.
    c.vtiming[0] = &kV1022;
    c.speed = SpeedWriter::F;
    c.gain = kGainE;
    return c;
}
} // namespace

const SonyCcdConstants& Constants1022()
{
    static const SonyCcdConstants k = Pair4248("AfeCcd07", 4, 0, BringUp::F);
    return k;
}

const SonyCcdConstants& Constants1021()
{
    static const SonyCcdConstants k = [] {
        SonyCcdConstants c = Pair4248("AfeCcd08", 2, 1, BringUp::G);
        // Borrows the colour data of 0x101D; the uncooled 0x1090 copies this record but brings its
        // own matrix and gains.
        c.colourMatrix = kMatrix101D;
        c.wbGains = kWBGain101D;
        return c;
    }();
    return k;
}

} // namespace ccd
