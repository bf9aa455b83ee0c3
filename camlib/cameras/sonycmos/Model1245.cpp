/*
 * Programs the 3200 x 2200 cameras and their 1600 x 1100 readout on top of CModelFpgaPortA,
 * replacing the parts that depend on the readout. Register values, window, line length and
 * exposure rule are chosen from ResIndex, so it has to be set before InitSensor runs, as the
 * inherited ApplyResolution does. SetWindow then leads through the inherited put_Speed into
 * SetExposure, which uses the overrides given here.
 */
#include "sonycmos/Model1245.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1245[2] = {{3200, 2200, 1, 1}, {1600, 1100, 1, 1}};
const ModelResolutionEntry kRes1241[2] = {{3200, 2200, 1, 1}, {1600, 1100, 1, 1}};

// Line length by speed: bit 6 index 0, bit 6 index 1, no bit 6 index 0, no bit 6 index 1.
const std::uint32_t kLineB[3][4] = {{344, 260, 3096, 1560}, {240, 180, 2160, 1080}, {172, 130, 1548, 780}};

} // namespace

ModelConstants sonycmos::ConstantsFpgaPortB(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                                            std::uint64_t flags)
{
    ModelConstants k;
    k.name = name;
    k.resolutions = res;
    k.resolutionCount = 2;
    k.frameBufferSize = 14087424;
    k.maxWidth = 3200;
    k.maxHeight = 2200;
    k.bayer = bayer;
    k.storedFlags = flags;
    k.resolutionRows = 2;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 1;
    k.gainMax = 5000;
    k.gainDefault = 100;
    k.exposureMin = 100;
    k.exposureMax = 3600000000u; // lowered to the longest exact exposure by the constructor
    k.exposureDefault = 10000;
    k.pixelSize = 4.5f;
    k.fpgaId = 0x428A;
    return k;
}

const SensorListEntry kSensorListFpgaPortB[] = {
    {0x04, 0x00, 0x05}, {0x17, 0x03, 0x0F}, {0x02, 0x05, 0x55}, {0x06, 0x14, 0xD0}, {0x06, 0x15, 0x08},
    {0x04, 0x30, 0x21}, {0x06, 0x30, 0x01}, {0x07, 0x44, 0x32}, {0x18, 0xDA, 0x00}, {0x18, 0xDB, 0x00},
    {0x18, 0xDC, 0xFF}, {0x18, 0xDD, 0x0F}, {0x10, 0xF5, 0x00}, {0x13, 0xF6, 0x00}, {0x13, 0xF8, 0xFB}};
const int kSensorListFpgaPortBCount = static_cast<int>(sizeof kSensorListFpgaPortB / sizeof kSensorListFpgaPortB[0]);

CModelFpgaPortB::CModelFpgaPortB(const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB, bool colour)
    : CModelFpgaPortA(c, record, deviceId, helperKey, openFlagA, openFlagB), colour_(colour)
{
    // ShortestFrame adds 56 to this at index 0, giving 2256 lines until SetWindow stores a real
    // height.
    FrameHeight = 2200;
}

void CModelFpgaPortB::WriteSensorList()
{
    for (int i = 0; i < kSensorListFpgaPortBCount; ++i) {
        const SensorListEntry& e = kSensorListFpgaPortB[i];
        S(e.page, e.reg, e.value);
    }
    Wait(5);
}

// Writes the readout's registers while 0x02/0x34 is 1, then programs the full window of that
// readout once it is back at 0. An index above 1 writes nothing, the window included.
void CModelFpgaPortB::ModeBlock()
{
    if (ResIndex == 0) {
        S(0x02, 0x34, 0x01);
        S(0x02, 0x3C, 0x00);
        S(0x02, 0xE2, 0x0C);
        S(0x02, 0xE3, 0x08);
        S(0x02, 0x34, 0x00);
        SetWindow(3200, 2200, 0, 0);
    } else if (ResIndex == 1) {
        S(0x02, 0x34, 0x01);
        if (colour_) {
            S(0x02, 0x3C, 0x11);
        } else {
            S(0x02, 0x3C, 0x02);
            // Replaces the 0x05 from the sensor list. Index 0 has no write to undo it and relies
            // on BringUpHead sending the list again first.
            S(0x04, 0x00, 0x0D);
        }
        S(0x02, 0xE2, 0x0E);
        S(0x02, 0xE3, 0x0A);
        S(0x02, 0x34, 0x00);
        SetWindow(1600, 1100, 0, 0);
    }
}

void CModelFpgaPortB::InitSensor()
{
    Hold hold(*this);
    BringUpHead(0x01, 0x01);
    ModeBlock();
    BringUpTail();
}

ExposureRule CModelFpgaPortB::RuleFor() const
{
    ExposureRule r = CModelFpgaPortA::RuleFor();
    if (ResIndex != 0) {
        // Margin and caps move together: 0xFFFFF1 + 14 is 0xFFFFFF, the largest value the three
        // shutter bytes hold.
        r.shutterMargin = 14;
        r.capThreshold = 0xFFFFF1;
        r.frameCap = 0xFFFFF1;
    }
    return r;
}

std::uint32_t CModelFpgaPortB::LineLengthFor(std::uint16_t s) const
{
    std::uint32_t L = 2000;
    // Speed 1 at index 1 without bit 6 takes column 2 + 1, which is 1080, and 2160 at high bit
    // depth. Values outside the table keep 2000.
    if (s <= 2 && ResIndex <= 1) L = kLineB[s][(RecordBit6() ? 0 : 2) + ResIndex];
    return Hbd() ? 2 * L : L;
}

void CModelFpgaPortB::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    if (ResIndex == 0) {
        WriteCropRegisters(w, h, x, y);
        F(0xA200, w >> 2);
        F(0xA400, h);
        F(0xA600, 2);
        F(0xA800, 20);
    } else if (ResIndex == 1) {
        S(0x03, 0x04, 0x00);
        S(0x03, 0x05, 0x00);
        F(0xA200, w >> 2);
        F(0xA400, h);
        // Here the offset goes to the FPGA, as the sensor crop registers are not filled: x = 8, y
        // = 4 gives 4 and 22. At index 0 the crop registers carry x and y, so these two stay
        // constant.
        F(0xA600, static_cast<std::uint16_t>((x >> 2) + 2));
        F(0xA800, static_cast<std::uint16_t>(y + 18));
    }
    // Must precede put_Speed, whose exposure calculation reads it through ShortestFrame.
    FrameHeight = h;
    put_Speed(speedLevel, true);
    F(kRegLatch, 1);
    WriteTransferBlocks(w, h);
    F(kRegLatch, 0);
}

RoiRect CModelFpgaPortB::AlignRoi(const RoiRect& in)
{
    RoiRect o = RoundRoi(in, 8, 4);
    if (ResIndex == 1) return o;
    return AlignRoiRule(o, 3200, 2200, RoiAlignRule{8, 4, 64, 64});
}

const ModelConstants& CModel1245::Constants1245()
{
    static const ModelConstants c = ConstantsFpgaPortB("1245", kRes1245, 4, 0x876B24D9ull);
    return c;
}

CModel1245::CModel1245(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortB(Constants1245(), record, deviceId, helperKey, openFlagA, openFlagB, false)
{
    // Done here and not in a base constructor, because the calculation calls virtual methods and
    // needs the CModelFpgaPortB overrides in effect. The shared static record keeps its
    // 3600000000.
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

const ModelConstants& CModel1241::Constants1241()
{
    static const ModelConstants c = ConstantsFpgaPortB("1241", kRes1241, 1, 0x876B24C9ull);
    return c;
}

CModel1241::CModel1241(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortB(Constants1241(), record, deviceId, helperKey, openFlagA, openFlagB, true)
{
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}
