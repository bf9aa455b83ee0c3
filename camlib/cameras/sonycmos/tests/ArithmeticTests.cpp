// Exposure, line-length, gain, transfer-block and ROI arithmetic of the six models, read
// back from the registers the simulated camera holds.
#include "SonyCmosRig.h"
#include "sonycmos/Model11D2.h"
#include "sonycmos/Model11E0.h"
#include "sonycmos/Model1245.h"

using namespace sonycmos;

// Checks exposure, gain, transfer and window settings against numbers worked out by hand. Most
// tests make a model on the rig, select a resolution, call a setter, then read the result from the
// FPGA and sensor registers of the shared `cam`; a few call the arithmetic directly or look at
// fields and return values. The exposure tests share one relation: time becomes a number of sensor
// lines, and the shutter register holds the frame length minus those lines. Resolution comes
// before exposure because line length and shortest frame depend on it. Sensor values wider than a
// byte are put together low byte first.
class ArithmeticTest : public SonyCmosRigTest {};

TEST_F(ArithmeticTest, Model11E0ExposureAtSpeedTwo)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(0);
    EXPECT_EQ(m->LineLength, 1512u);
    // 10000 us * 54 MHz / 1512 clocks a line is 357.1, so 357 lines; they fit the shortest frame
    // of 3380, and the shutter is 3380 - 357 = 3023.
    m->SetExposure(10000);
    EXPECT_EQ(FrameRegister(), 3380u);
    EXPECT_EQ(Sensor(2, 0x06) | ((Sensor(2, 0x07) & 0x0F) << 8), 3023);
    // 6 s is 214286 lines, far more than 3380, so the frame grows to the lines plus 15 and the
    // shutter stays at 15. The sum 214301 is 0x3451D, split over two FPGA registers with the high
    // half in 0x4000.
    m->SetExposure(6000000);
    EXPECT_EQ(cam->Fpga(0x4000), 0x0003);
    EXPECT_EQ(cam->Fpga(0x5000), 0x451D);
    EXPECT_EQ(Sensor(2, 0x06), 15);
    EXPECT_EQ(Sensor(2, 0x07), 0);
}

TEST_F(ArithmeticTest, ExposureWriterEdges)
{
    // 100 us is clamped to 150 us: 10 lines at L = 840.
    ExposureLines x = ComputeExposure(100, 840, 1120, CModel11E0::Rule());
    EXPECT_EQ(x.lines, 10u);
    // Line length 0: the minimum lines and the shortest frame.
    x = ComputeExposure(10000, 0, 3380, CModel11E0::Rule());
    EXPECT_EQ(x.lines, 4u);
    EXPECT_EQ(x.frame, 3380u);
    EXPECT_EQ(x.shutter, 3376u);
    // An overflowing frame length gives all ones.
    ExposureRule r = CModel11E0::Rule();
    // The maximum is raised so that the clamp does not cut the time first. With a clock of 1 and a
    // line length of 1, the lines equal the time, 4294967285; adding 15 gives 4294967300, past the
    // 32-bit limit of 4294967295.
    r.maximum = 0xFFFFFFFFu;
    r.clockMHz = 1;
    x = ComputeExposure(0xFFFFFFF5u, 1, 3380, r);
    EXPECT_EQ(x.frame, 0xFFFFFFFFu);
    EXPECT_EQ(x.shutter, 15u);
    // 0x11D2: 100 us is clamped to 264 us.
    ExposureLines a = ComputeExposure(100, 720, 3728, CModelFpgaPortD::RuleFpgaPortD());
    ExposureLines b = ComputeExposure(264, 720, 3728, CModelFpgaPortD::RuleFpgaPortD());
    EXPECT_EQ(a.lines, b.lines);
    // Adding half a line length before the division rounds to the nearest line: 264 * 48 / 720 is
    // 17.6, and 13032 / 720 gives 18 where plain truncation would give 17.
    EXPECT_EQ(a.lines, (264u * 48 + 360) / 720);
}

TEST_F(ArithmeticTest, Model11E0BinModeShortestFrame)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(1);
    EXPECT_EQ(m->ShortestFrame(), 1060u + 60u); // skip is the default
    // Leaving skip for the other bin mode triples the shortest frame, from 1120 to 3360 lines. The
    // exposure writer has to use the new floor too, which the 150 us exposure below shows: it
    // needs few lines, so the frame register holds the floor itself.
    m->PLModelHookB(0);
    EXPECT_EQ(m->ShortestFrame(), 3u * (1060u + 60u));
    m->SetExposure(150);
    EXPECT_EQ(FrameRegister(), 3u * (1060u + 60u));
}

TEST_F(ArithmeticTest, Model11D2ClampsAndIndexThreeMinimum)
{
    auto* m = Make<CModel11D2>(0x11D2);
    m->ApplyResolution(3);
    m->SetExposureFpgaPortD(264);
    const std::uint32_t frame = FrameRegister();
    const std::uint32_t shutter = Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8);
    EXPECT_EQ(frame, 3744u);
    // Frame minus shutter is the exposure in lines, and it may not drop under 8 at this index even
    // at the shortest time.
    EXPECT_GE(frame - shutter, 8u);
    m->SetExposureFpgaPortD(100);
    EXPECT_EQ(Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8), static_cast<int>(shutter));
}

TEST_F(ArithmeticTest, Model124DExposures)
{
    auto* m = Make<CModel124D>(0x124D);
    m->ApplyResolution(0);
    // With 20 clocks a microsecond and a line of 180, 10000 us is 1111 lines, so the shutter is
    // 1176 - 1111 = 65.
    m->SetExposure(10000);
    EXPECT_EQ(FrameRegister(), 1176u);
    EXPECT_EQ(Sensor(4, 0x40) | (Sensor(4, 0x41) << 8) | (Sensor(4, 0x42) << 16), 65);
    EXPECT_EQ(cam->Fpga(0xEC05), 0x0003);
    EXPECT_EQ(cam->Fpga(0xEC06), 0x0CDC);
    // 1 s is 111111 lines and the frame stretches to the lines plus 12. The margin belongs to the
    // model family: 0x11E0 keeps 15.
    m->SetExposure(1000000);
    EXPECT_EQ(FrameRegister(), 111123u);
    EXPECT_EQ(Sensor(4, 0x40), 12);
    // Below 105 us the writer programs 100 us.
    m->SetExposure(100);
    const std::uint32_t f100 = FrameRegister();
    const int s100 = Sensor(4, 0x40) | (Sensor(4, 0x41) << 8);
    // 105 us is itself still brought down to 100. Taken as it is, it would round to 12 lines (2190
    // / 180), while 100 us gives 11 (2090 / 180), so equal registers show that the time was
    // replaced.
    m->SetExposure(105);
    EXPECT_EQ(FrameRegister(), f100);
    EXPECT_EQ(Sensor(4, 0x40) | (Sensor(4, 0x41) << 8), s100);
    EXPECT_EQ(f100 - static_cast<std::uint32_t>(s100), (100u * 20 + 90) / 180);
}

// One exposure of `t` microseconds at a resolution index, with the frame length and shutter
// expected in the registers.
struct ModeCase {
    unsigned index;
    std::uint32_t t, frame, shutter;
};

TEST_F(ArithmeticTest, Model1245ExposuresByMode)
{
    // Frame minus shutter gives 1162, 1538 and 153 lines. At index 1 the 1538 lines do not fit the
    // frame of 1156 that the short exposure keeps, so the frame becomes 1538 + 14 and the shutter
    // 14.
    const ModeCase cases[] = {{0, 10000, 2256, 1094}, {1, 10000, 1552, 14}, {1, 1000, 1156, 1003}};
    for (const ModeCase& c : cases) {
        auto* m = Make<CModel1245>(0x1245);
        m->ApplyResolution(c.index);
        m->SetExposure(c.t);
        EXPECT_EQ(FrameRegister(), c.frame) << c.index << " " << c.t;
        EXPECT_EQ(Sensor(4, 0x40) | (Sensor(4, 0x41) << 8), static_cast<int>(c.shutter)) << c.index << " " << c.t;
    }
}

TEST_F(ArithmeticTest, LineLengthCellsThroughTheRowThatSelectsThem)
{
    struct Cell {
        std::uint16_t pid;
        unsigned index;
        std::uint16_t speed;
        bool hbd;
        std::uint32_t L;
    };
    // Where two cells differ only in `hbd`, the deeper format doubles the line length: 720 to
    // 1440, 7200 to 14400, 6384 to 12768, 180 to 360. A row picked for the wrong depth therefore
    // shows at once.
    const Cell cells[] = {
        {0x11D2, 0, 3, false, 720},  {0x11D2, 0, 3, true, 1440},  {0x11D3, 0, 3, false, 7200},
        {0x11D3, 0, 3, true, 14400}, {0x11D2, 1, 0, false, 1560}, {0x11D2, 3, 0, true, 600},
        {0x11D3, 2, 1, true, 8000},  {0x11E0, 0, 2, true, 1512},  {0x11E1, 0, 2, true, 12768},
        {0x11E1, 0, 2, false, 6384}, {0x11E0, 1, 0, false, 1680}, {0x11E1, 1, 0, false, 4480},
        {0x124D, 0, 2, false, 180},  {0x124D, 0, 2, true, 360},   {0x124E, 0, 0, false, 1800},
        {0x1249, 0, 1, true, 480},   {0x1245, 0, 0, false, 344},  {0x1246, 1, 2, false, 780},
        {0x1241, 1, 2, true, 260},   {0x1242, 0, 1, true, 4320},
    };
    for (const Cell& c : cells) {
        CSonyCmosModel* m = nullptr;
        if (c.pid == 0x11D2 || c.pid == 0x11D3)
            m = Make<CModel11D2>(c.pid);
        else if (c.pid == 0x11E0 || c.pid == 0x11E1)
            m = Make<CModel11E0>(c.pid);
        else if (c.pid == 0x124D || c.pid == 0x124E)
            m = Make<CModel124D>(c.pid);
        else if (c.pid == 0x1249)
            m = Make<CModel1249>(c.pid);
        else if (c.pid == 0x1245 || c.pid == 0x1246)
            m = Make<CModel1245>(c.pid);
        else
            m = Make<CModel1241>(c.pid);
        // Setting the field alone writes no register, so it has to come before the resolution and
        // speed calls that put the line length into the FPGA.
        m->pixelFormat = c.hbd ? 2 : 0;
        // The deep format is 3 for the 0x11E0 pair and 2 for the others.
        if (c.hbd && (c.pid == 0x11E0 || c.pid == 0x11E1)) m->pixelFormat = 3;
        m->ApplyResolution(c.index);
        // Speed goes last so that the register holds the line length of the cell's speed and not
        // of the model's default.
        m->put_Speed(c.speed, true);
        EXPECT_EQ(cam->Fpga(0x8000), c.L)
            << std::hex << c.pid << std::dec << " index " << c.index << " speed " << c.speed << " hbd " << c.hbd;
    }
}

TEST_F(ArithmeticTest, GainCodes)
{
    auto* e0 = Make<CModel11E0>(0x11E0);
    // The codes fit 4095 * (g - 100) / g, cut to a whole number: gain 200 gives 2047 and 2500
    // gives 3931.
    const std::pair<std::uint16_t, int> e0Cases[] = {{100, 0}, {200, 2047}, {2500, 3931}};
    for (auto [g, code] : e0Cases) {
        e0->put_ExpoAGain(g);
        // The 12-bit code sits four bits up in its register pair: for 2047 (0x7FF) the high nibble
        // of 0x2C is 0xF and 0x2D is 0x7F. The three pairs from 0x2E on hold the same code
        // unshifted.
        EXPECT_EQ((Sensor(2, 0x2C) >> 4) | (Sensor(2, 0x2D) << 4), code) << g;
        for (std::uint8_t r = 0x2E; r <= 0x32; r += 2) EXPECT_EQ(Sensor(2, r) | (Sensor(2, r + 1) << 8), code) << g;
    }
    auto* d2 = Make<CModel11D2>(0x11D2);
    // Here the codes fit 2048 * (g - 100) / g, so 5000 gives 2007.
    const std::pair<std::uint16_t, int> d2Cases[] = {{100, 0}, {200, 1024}, {5000, 2007}};
    for (auto [g, code] : d2Cases) {
        d2->put_ExpoAGain(g);
        EXPECT_EQ(Sensor(0, 0x09) | (Sensor(0, 0x0A) << 8), code) << g;
    }
    // These codes fit tenths of a decibel, cut down: gain 200 is 6.02 dB, hence 60, and 5000 is
    // 33.98 dB, hence 339.
    const std::pair<std::uint16_t, int> aCases[] = {{100, 0}, {200, 60}, {1000, 200}, {5000, 339}};
    for (std::uint16_t pid : {0x124D, 0x1245}) {
        // Both branches are cast to the base because a conditional expression needs one common
        // pointer type.
        CSonyCmosModel* m = pid == 0x124D ? static_cast<CSonyCmosModel*>(Make<CModel124D>(pid))
                                          : static_cast<CSonyCmosModel*>(Make<CModel1245>(pid));
        for (auto [g, code] : aCases) {
            m->put_ExpoAGain(g);
            EXPECT_EQ(Sensor(7, 0x14) | (Sensor(7, 0x15) << 8), code) << std::hex << pid << std::dec << " " << g;
        }
    }
}

TEST_F(ArithmeticTest, TransferBlocksOfTheFpgaPortFamilies)
{
    auto* a = Make<CModel124D>(0x124D);
    a->ApplyResolution(0);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x0803);
    EXPECT_EQ(cam->Fpga(0x5E00), 4400);
    a->pixelFormat = 2;
    // The hook rewrites the transfer registers for the new depth. The count does not simply
    // double: 4400 is 4 for each of 1100 rows, and 7700 is 7.
    a->PLModelHookA(true);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x1006);
    EXPECT_EQ(cam->Fpga(0x5E00), 7700);
    auto* b = Make<CModel1245>(0x1245);
    b->ApplyResolution(0);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x1006);
    EXPECT_EQ(cam->Fpga(0x5E00), 15400);
    b->pixelFormat = 2;
    b->PLModelHookA(true);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x200C);
    EXPECT_EQ(cam->Fpga(0x5E00), 28600);
}

TEST_F(ArithmeticTest, RoiAlignment)
{
    auto* e0 = Make<CModel11E0>(0x11E0);
    e0->ApplyResolution(0);
    EXPECT_EQ(e0->AlignRoi({1, 1, 11, 11}), (RoiRect{0, 0, 64, 64}));
    // A window grown to the minimum of 64 would pass the sensor's edge, so it is moved back: 4944
    // - 64 = 4880 and 3260 - 64 = 3196.
    EXPECT_EQ(e0->AlignRoi({4900, 3250, 4944, 3260}), (RoiRect{4880, 3196, 4944, 3260}));
    EXPECT_EQ(e0->AlignRoi({}), (RoiRect{0, 0, 4944, 3260}));

    auto* d2 = Make<CModel11D2>(0x11D2);
    d2->ResIndex = 0;
    RoiRect r = d2->AlignRoi({0, 0, 100, 100});
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 1800);
    d2->ResIndex = 2;
    // Above the minimum size the edges only move outward, left and top down, right and bottom up,
    // so the requested area stays covered.
    EXPECT_EQ(d2->AlignRoi({3, 5, 101, 99}), (RoiRect{0, 4, 104, 100}));
    // An empty rectangle stays empty here and for 0x1245, while 0x11E0 and 0x124D turn it into the
    // full frame.
    EXPECT_EQ(d2->AlignRoi({}), RoiRect{});

    auto* a = Make<CModel124D>(0x124D);
    EXPECT_EQ(a->AlignRoi({1590, 1090, 1600, 1100}), (RoiRect{1536, 1036, 1600, 1100}));
    EXPECT_EQ(a->AlignRoi({0, 0, 10, 10}), (RoiRect{0, 0, 64, 64}));
    EXPECT_EQ(a->AlignRoi({3, 5, 101, 99}), (RoiRect{0, 4, 104, 100}));
    EXPECT_EQ(a->AlignRoi({}), (RoiRect{0, 0, 1600, 1100}));

    auto* b = Make<CModel1245>(0x1245);
    b->ApplyResolution(1);
    Mark();
    EXPECT_EQ(b->AlignRoi({0, 0, 10, 10}), (RoiRect{0, 0, 16, 12}));
    b->ApplyRoi(b->AlignRoi({0, 0, 10, 10}));
    // 0xA200 holds a quarter of the width, 16 / 4 = 4, and 0xA400 the height in rows.
    EXPECT_EQ(cam->Fpga(0xA200), 4);
    EXPECT_EQ(cam->Fpga(0xA400), 12);
    EXPECT_EQ(cam->Fpga(0xA600), 2);
    EXPECT_EQ(cam->Fpga(0xA800), 18);
    EXPECT_EQ(b->AlignRoi({}), RoiRect{});
    // Applying the empty rectangle brings back the full window, 400 * 4 = 1600 by 1100.
    b->ApplyRoi(RoiRect{});
    EXPECT_EQ(cam->Fpga(0xA200), 400);
    EXPECT_EQ(cam->Fpga(0xA400), 1100);
}

TEST_F(ArithmeticTest, Model11D2WindowAtIndexZero)
{
    auto* d2 = Make<CModel11D2>(0x11D2);
    d2->ApplyResolution(0);
    d2->SetWindowFpgaPortD(5440, 2000, 0, 500);
    EXPECT_EQ(Sensor(0, 0x6F) | (Sensor(0, 0x70) << 8), 500);
    EXPECT_EQ(Sensor(0, 0x71) | (Sensor(0, 0x72) << 8), 824);
    EXPECT_EQ(cam->Fpga(0xA800), 41);
    d2->pixelFormat = 2;
    Mark();
    d2->SetWindowFpgaPortD(5440, 2000, 0, 500);
    // In the deep format the top offset moves from the sensor to the FPGA: 41 + 500 = 541. The
    // second call must then leave sensor register 0x6F alone, or the offset would be applied
    // twice.
    EXPECT_EQ(cam->Fpga(0xA800), 541);
    for (const std::string& e : Events()) EXPECT_EQ(e.rfind("S 00:6F", 0), std::string::npos) << e;
}

TEST_F(ArithmeticTest, QueriesAndPixelSizes)
{
    auto* e0 = Make<CModel11E0>(0x11E0);
    EXPECT_EQ(e0->QueryParam(1), 20);
    EXPECT_EQ(e0->QueryParam(0), 10);
    float x = 0, y = 0;
    EXPECT_EQ(e0->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 9.56f);
    EXPECT_EQ(e0->get_PixelSize(2, &x, &y), E_INVALIDARG);
    // One null pointer is accepted, as the calls further down show for either side; both null is
    // an error.
    EXPECT_EQ(e0->get_PixelSize(0, nullptr, nullptr), E_POINTER);
    auto* d2 = Make<CModel11D2>(0x11D2);
    EXPECT_EQ(d2->QueryParam(2), 50);
    EXPECT_EQ(d2->QueryParam(0), 17);
    EXPECT_EQ(d2->get_PixelSize(3, &x, nullptr), S_OK);
    EXPECT_FLOAT_EQ(x, 7.2f);
    auto* a = Make<CModel124D>(0x124D);
    EXPECT_EQ(a->QueryParam(7), 94);
    EXPECT_EQ(a->get_PixelSize(1, &x, &y), E_INVALIDARG);
    auto* b = Make<CModel1241>(0x1241);
    EXPECT_EQ(b->QueryParam(1), 133);
    EXPECT_EQ(b->QueryParam(0), 51);
    EXPECT_EQ(b->get_PixelSize(1, nullptr, &y), S_OK);
    EXPECT_FLOAT_EQ(y, 4.5f);
    EXPECT_EQ(b->get_PixelSize(2, &x, &y), E_INVALIDARG);
    std::uint16_t lo = 0, hi = 0, def = 0;
    EXPECT_EQ(b->get_ExpoAGainRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 5000);
    EXPECT_EQ(def, 100);
}

TEST_F(ArithmeticTest, HelperDefaultsAndDefaultParameterSets)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t blackLevel, speed, defaultsSpeed, gainMax;
        std::uint32_t exposureMin;
    };
    // The shortest exposures of 150, 264 and 100 us match the times that the exposure writers
    // clamp to in the tests above.
    const Case cases[] = {{0x11E0, 192, 2, 2, 2500, 150},
                          {0x11D2, 48, 3, 3, 5000, 264},
                          {0x124D, 48, 2, 2, 5000, 100},
                          {0x1241, 48, 2, 2, 5000, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* m = nullptr;
        if (c.pid == 0x11E0)
            m = Make<CModel11E0>(c.pid, false);
        else if (c.pid == 0x11D2)
            m = Make<CModel11D2>(c.pid, false);
        else if (c.pid == 0x124D)
            m = Make<CModel124D>(c.pid, false);
        else
            m = Make<CModel1241>(c.pid, false);
        EXPECT_EQ(m->blackLevel, c.blackLevel);
        EXPECT_EQ(m->speedLevel, c.speed);
        EXPECT_EQ(m->gainMax, c.gainMax);
        EXPECT_EQ(m->exposureMin, c.exposureMin);
        EXPECT_EQ(m->exposureDefault, 10000u);
        EXPECT_EQ(m->videoModeExposure, 10000u);
        EXPECT_EQ(m->triggerModeExposure, 5000000u);
        EXPECT_EQ(m->aeTimeLimit, 350000u);
        EXPECT_EQ(m->aeGainLimit, 500);
        EXPECT_EQ(m->PLModelHookD(), 61);
        ParameterSet set{};
        m->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, c.defaultsSpeed);
        EXPECT_EQ(set.fan, 1);
        EXPECT_EQ(set.triggerExposure, 5000000u);
        EXPECT_EQ(set.videoExposure, 10000u);
        // The default set carries 3 for all four models although their own fields hold 192 or 48,
        // so the two values are not interchangeable.
        EXPECT_EQ(set.blackLevel, 3);
        EXPECT_EQ(set.coolerTarget, 0);
    }
}
