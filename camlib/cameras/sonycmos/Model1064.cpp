/*
 * Builds the constants records of models 1064 and 1063 and carries the camera steps in which
 * CModelPanasSpi1064 departs from its base class. Programming a mode sets the window to the whole
 * readout, a region request passes through AlignRoi and ApplyRoi to SetWindow1064, and a depth
 * switch at the full readout replays the window kept in WindowWidth, WindowHeight, WindowX and
 * WindowY. ResIndex and Hbd() choose the register values in these steps, so both must be settled
 * before a window is written. The two models share the class and are told apart by maxSpeed.
 */
#include "sonycmos/Model1064.h"

#include <algorithm>

#include "sonycmos/Model1184.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1064[3] = {{4632, 3506, 1, 1}, {2304, 1750, 2, 1}, {1536, 1168, 3, 1}};

// 0x1063's line lengths (speeds 0..2), in the columns of PanasLineTable.
constexpr std::uint32_t kLine1063[3][5] = {
    {6400, 7800, 2832, 2832, 1932}, {3220, 3900, 2280, 2280, 1500}, {2120, 2580, 1920, 1920, 1272}};

ModelConstants Cooled(const char* name, std::uint32_t bayer, std::uint64_t flags)
{
    ModelConstants c = CModelPanasSpiA::FamilyConstants(name, bayer, flags);
    c.resolutions = kRes1064;
    c.maxWidth = 4632;
    // Room for a full frame at two bytes a sample: 4632 x 3506 x 2 = 32479584 bytes, with 10288 to
    // spare.
    c.frameBufferSize = 32489872;
    c.exposureMax = 1000000000u;
    return c;
}

} // namespace

const ModelConstants& sonycmos::Constants1064()
{
    static const ModelConstants c = Cooled("1064", 4, 0x810B24D9ull);
    return c;
}

const ModelConstants& sonycmos::Constants1063()
{
    static const ModelConstants c = [] {
        ModelConstants k = Cooled("1063", 2, 0x810B24C9ull);
        // The value 2 also marks the colour camera: Member() and Lines() test maxSpeed == 2, while
        // the monochrome record keeps the family's 3. Changing it here would switch the default
        // speed and the line-length table as well.
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.colourMatrix = kColourMatrixPanasA;
        k.wbGains = kWbGainsPanasA;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

const PanasRevision& CModelPanasSpi1064::Revision1064()
{
    static const PanasRevision r = [] {
        PanasRevision k = RevisionA();
        k.frameLowRegister = 0x4100;
        k.lineLengthRegister = 0x4A00;
        return k;
    }();
    return r;
}

const PanasMember& CModelPanasSpi1064::Member() const
{
    static const PanasMember mono{}, colour{.defaultSpeed = 2};
    return constants_.maxSpeed == 2 ? colour : mono;
}

PanasLineTable CModelPanasSpi1064::Lines() const
{
    return constants_.maxSpeed == 2 ? PanasLineTable{kLine1063, 3} : CModelPanasSpi1104::Lines();
}

// ---- window ----

void CModelPanasSpi1064::SetWindow1064(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    const bool hbd = Hbd();
    // In 8-bit the sensor registers take the row window, so the FPGA's first line stays 20; in HBD
    // they are left alone and the FPGA starts at y + 20 itself. With h = 240 and y = 100 in 8-bit,
    // 0x2DC gets 134 and 0x2DD gets 389.
    if (ResIndex == 0) {
        if (!hbd) {
            P(0x218, static_cast<std::uint16_t>(h + 28));
            P(0x21C, static_cast<std::uint16_t>(h + 29));
            P(0x21E, static_cast<std::uint16_t>(h + 28));
            P(0x2DC, static_cast<std::uint16_t>(y + 34));
            P(0x2DD, static_cast<std::uint16_t>(y + h + 49));
            Wait(10);
        }
        WriteFpgaWindow(static_cast<std::uint16_t>(w >> 3), h, static_cast<std::uint16_t>((x >> 3) + 10),
                        static_cast<std::uint16_t>(hbd ? y + 20 : 20));
    } else if (ResIndex <= 2) {
        // The binned readouts count columns in units of 6 pixels, the full one in units of 8: 2304
        // / 6 = 384 units. The 24 in AlignRoi's rule divides by both, so a width in steps of 24
        // loses nothing here.
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 6), h, static_cast<std::uint16_t>(x / 6 + 17),
                        static_cast<std::uint16_t>(y + (ResIndex == 1 ? 12 : 8)));
    }
    put_Speed(speedLevel, true);
}

RoiRect CModelPanasSpi1064::AlignRoi(const RoiRect& in)
{
    const auto W = static_cast<std::int32_t>(ResWidth(ResIndex)), H = static_cast<std::int32_t>(ResHeight(ResIndex));
    // Only the full readout in 8-bit has the minimum and the whole-frame default; the
    // others take the rounded request as it is (an empty one stays empty).
    if (Hbd() || ResIndex != 0) {
        if (in.IsEmpty()) return in;
        return AlignRoiCapped(in, W, H, RoiAlignRule{24, 2, 0, 0});
    }
    return AlignRoiCapped(in, W, H, RoiAlignRule{24, 2, 240, 240});
}

int CModelPanasSpi1064::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    SetWindow1064(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                  static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// ---- mode, depth ----

void CModelPanasSpi1064::ProgramMode1064()
{
    Hold hold(*this);
    SensorPulse();
    if (ResIndex <= 2) {
        F(0x2000, static_cast<std::uint16_t>(ResIndex));
        F(0x1200, ResIndex == 0 ? (Hbd() ? 4 : 1) : static_cast<std::uint16_t>(ResIndex + 1));
        Wait(50);
        SetWindow1064(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)),
                      0, 0);
    }
    SensorModeDefaults();
    F(kRegHbd, Hbd() ? 1 : 0);
    Wait(20);
    SetExposurePanasSpi(1000);
    RunPulse(600);
}

void CModelPanasSpi1064::SwitchBitDepth1064(bool on)
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    F(kRegHbd, on ? 1 : 0);
    if (ResIndex == 0) {
        F(0x1200, on ? 4 : 1);
        Wait(50);
        SensorModeDefaults();
        // SetWindow1064 picks its branch by Hbd(), not by `on`, so the depth state must already
        // match `on` here, or the mode word and the window would disagree.
        SetWindow1064(WindowWidth, WindowHeight, WindowX, WindowY);
        ApplyGain();
        SetExposurePanasSpi(1000);
        RunPulse(600, true);
    }
    put_Speed(speedLevel, true);
    Commands().bSystemInit(3);
    // What a region may be depends on the depth: the next frame step aligns it again.
    Roi().SetPending(Roi().Pending());
}

std::int32_t CModelPanasSpi1064::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                           HANDLE stopEvent, bool)
{
    // CModelPanasSpiA::ReadFrame counts a fixed number of pixels for binned frames, which would
    // not fit here, where a binned readout can be windowed too.
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent);
}
