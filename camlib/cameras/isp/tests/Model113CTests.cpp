/*
 * Checks the camera models 0x113C and 0x113E on a simulated camera: constants, gain codes,
 * exposure arithmetic, line lengths, region alignment, pixel positions and the order of register
 * writes. Tests common to both go through MakeRow and the shared base class, while the rest build
 * the concrete type. Expected values come from pinned numbers, from frames the simulator says it
 * sent, or from golden files compared with the event log. The log is cut with Mark, so each golden
 * comparison covers the writes since the last cut. The final test runs setters on one thread
 * beside a frame grabber and looks for register groups that were split.
 */
#include "IspRig.h"
#include "isp/Model113C.h"

namespace {

class IspCam19To20Test : public IspRigTest {
protected:
    // A 16-bit register of the Panasonic SPI sensor.
    std::uint16_t Panas(std::uint16_t reg)
    {
        // The register is read inside WithLock and only this copy leaves it.
        std::uint16_t v = 0;
        cam->WithLock([&] { v = Sim().panas.Sensor(reg); });
        return v;
    }
    // Any pid other than 0x113C builds a CModel113E, so callers must pass one of the two. With
    // open false the constants can be read without opening the device.
    CSonyCmosModel* MakeRow(std::uint16_t pid, bool open = true)
    {
        if (pid == 0x113C) return Make<CModel113C>(pid, open);
        return Make<CModel113E>(pid, open);
    }
};

TEST_F(IspCam19To20Test, ConstantsAreTheModelsAndTheHelperStartsFromThem)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t frameBuffer;
        std::uint64_t flags;
        std::uint16_t maxSpeed, gainMax;
        int query[4];
        std::int32_t wb[3];
        // These are the diagonal entries of the 3 x 3 colour matrix, stored row by row.
        double m0, m4, m8;
        float pixel; // at index 1
        std::uint32_t lineLength;
    };
    // The buffers have room for a packed full-scale frame with its trailer. For 0x113C that is
    // 4632 x 3488 x 2 + 52 = 32312884 bytes, below 32323120.
    for (const Case& c : {Case{0x113C,
                               32323120,
                               0x81042041ull,
                               2,
                               1400,
                               {15, 15, 15, 15},
                               {518, 256, 427},
                               1.283077,
                               1.221577,
                               1.718768,
                               1.335f * 2,
                               930},
                          Case{0x113E,
                               32545984,
                               0x81041049ull,
                               3,
                               2000,
                               {20, 30, 30, 40},
                               {451, 256, 393},
                               1.231948,
                               1.352658,
                               1.585504,
                               3.8f,
                               6440}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        CSonyCmosModel* m = MakeRow(c.pid, false);
        const sonycmos::ModelConstants& k = m->Constants();
        EXPECT_EQ(k.frameBufferSize, c.frameBuffer);
        EXPECT_EQ(k.storedFlags, c.flags);
        EXPECT_EQ(record->flags, c.flags);
        EXPECT_EQ(k.fpgaId, 4608);
        EXPECT_EQ(k.maxSpeed, c.maxSpeed);
        // Both models start at their top speed, so tests that need a slower one must set it
        // themselves.
        EXPECT_EQ(m->speedLevel, c.maxSpeed);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m->QueryParam(i), c.query[i]) << i;
        EXPECT_EQ(m->exposureMin, 244u);
        EXPECT_EQ(m->exposureMax, 15000000u);
        EXPECT_EQ(m->videoModeExposure, 10000u);
        EXPECT_EQ(m->aeTimeLimit, 350000u);
        EXPECT_EQ(m->aeGainLimit, 500);
        std::uint16_t gmin = 0, gmax = 0, gdef = 0;
        ASSERT_EQ(m->get_ExpoAGainRange(&gmin, &gmax, &gdef), S_OK);
        EXPECT_EQ(std::make_tuple(gmin, gmax, gdef), std::make_tuple(100, c.gainMax, 100));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], c.wb[i]);
        EXPECT_DOUBLE_EQ(m->colourMatrix[0], c.m0);
        EXPECT_DOUBLE_EQ(m->colourMatrix[4], c.m4);
        EXPECT_DOUBLE_EQ(m->colourMatrix[8], c.m8);
        ExpectPixelSize(m, 1, c.pixel);
        ParameterSet set{};
        m->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, c.maxSpeed);
        EXPECT_EQ(set.fan, 0);
        // The 77 has to come back unchanged, which shows that E_NOTIMPL leaves the output
        // untouched.
        std::int16_t t = 77;
        EXPECT_EQ(m->GetTemperature(&t), E_NOTIMPL);
        EXPECT_EQ(t, 77);
        // For 0x113C the initial 930 equals its 8-bit line length at readout 0 and top speed. For
        // 0x113E the initial 6440 is what LineLengthIsp returns for speed 4, beyond its range.
        EXPECT_EQ(static_cast<CIspFamily*>(m)->lineLength, c.lineLength);
    }
    EXPECT_EQ(Make<CModel113E>(0x113E, false)->windowHeight, 3506u);
    ExpectPixelSize(Make<CModel113C>(0x113C, false), 2, 1.335f * 3);
}

TEST_F(IspCam19To20Test, GainCodesArePinned)
{
    CModel113C* m19 = Make<CModel113C>(0x113C);
    m19->put_ExpoAGain(100);
    // The high byte is 0x61 at both ends of the gain range, while the low byte runs from 0x0C at
    // 100 to its full 0xFF at 1400.
    EXPECT_EQ(Panas(0x61), 0x610C);
    m19->put_ExpoAGain(1400);
    EXPECT_EQ(Panas(0x61), 0x61FF);
    CModel113E* m20 = Make<CModel113E>(0x113E);
    m20->put_ExpoAGain(100);
    EXPECT_EQ(Panas(0x52), 0x00A0);
    EXPECT_EQ(Panas(0x54), 0x0100);
    m20->put_ExpoAGain(2000);
    EXPECT_EQ(Panas(0x52), 437);
    // The conversion is static, so it can be tested past the setter's range of 2000. A gain of
    // 60000 is 600 times, about 55.6 dB, well into the limited part.
    EXPECT_EQ(CModel113E::GainCodeIsp20(100), 160);
    // 30 dB and more is limited to 576.
    EXPECT_EQ(CModel113E::GainCodeIsp20(60000), 576);
}

TEST_F(IspCam19To20Test, ExposureLinesFrameAndShutter)
{
    CModel113C* m = Up<CModel113C>(0x113C, false, 0);
    // Speed 0 is chosen for its 2880 line length, which the expected values below are worked out
    // from.
    m->put_Speed(0, true);
    ASSERT_EQ(m->lineLength, 2880u);
    m->put_ExpoTime(10000);
    // 10000 x 54 / 2880 = 187.5, rounded to 188 lines. The shutter is the frame less those lines:
    // 3620 - 188 = 3432.
    EXPECT_EQ(FrameRegister(), 3620u);
    EXPECT_EQ(Panas(0x64), 3432);
    EXPECT_EQ(Panas(0x63), 0);
    // Long: frame = lines + 10, shutter 10.
    m->put_ExpoTime(15000000);
    // Adding 1440, half a line, rounds to the nearest: 281250 lines and a frame of 281260, more
    // than 16 bits can hold. The shutter is again frame less lines, which leaves 10.
    EXPECT_EQ(FrameRegister(), (15000000ull * 54 + 1440) / 2880 + 10);
    EXPECT_EQ(Panas(0x64), 10);

    CModel113E* m20 = Up<CModel113E>(0x113E, false, 2);
    // 660 is the 8-bit length of readout 2 at speed 3, the speed this model starts with.
    ASSERT_EQ(m20->lineLength, 660u);
    m20->put_ExpoTime(244);
    // trunc(244 x 59.5 / 660) = 21 lines; mode 2's frame 2051.
    EXPECT_EQ(FrameRegister(), 2051u);
    // The exact quotient is 21.997, so rounding as IspCam19 does would give 22 lines. Truncation
    // gives 21, and 2051 - 21 = 2030.
    EXPECT_EQ(Panas(0x57), 2030);
    // Modes 0 and 1 count the shortest frame from the window height.
    m20 = Up<CModel113E>(0x113E, false, 0);
    m20->ApplyRoi(RoiRect{0, 0, 480, 240});
    EXPECT_EQ(m20->windowHeight, 240u);
    m20->put_ExpoTime(244);
    // The region's 240 rows plus 101 give the shortest frame, so a small region permits a faster
    // frame rate.
    EXPECT_EQ(FrameRegister(), 341u);
}

TEST_F(IspCam19To20Test, LineLengthCells)
{
    using A = std::array<std::uint32_t, 4>;
    CModel113C* m = Make<CModel113C>(0x113C);
    auto cells19 = [&](unsigned mode, bool bit6, bool packed) {
        m->readoutMode = mode;
        // The lambda sets readoutMode directly, so the table is checked without switching the
        // camera. The fourth cell is 7440 in all combinations.
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    EXPECT_EQ(cells19(0, true, false), (A{2880, 1440, 930, 7440}));
    EXPECT_EQ(cells19(0, true, true), (A{4080, 2040, 1350, 7440}));
    EXPECT_EQ(cells19(1, true, true), (A{2160, 1080, 720, 7440}));
    EXPECT_EQ(cells19(2, true, false), (A{2880, 2100, 1680, 7440}));
    EXPECT_EQ(cells19(0, false, false), (A{16000, 11000, 8000, 7440}));
    EXPECT_EQ(cells19(2, false, true), (A{10400, 7200, 5200, 7440}));

    CModel113E* e = Make<CModel113E>(0x113E);
    auto cells20 = [&](unsigned mode, bool bit6, bool packed) {
        e->readoutMode = mode;
        // This model has one speed more than the other, so the helper's fourth cell is dropped and
        // speed 3 is asked for separately below.
        const A first = SpeedCells(e, bit6, packed, [&](std::uint16_t s) { return e->LineLengthIsp(s); });
        ModelRecord row = *record;
        // The stored flags 0x81041049 already contain bit 6, so it only ever has to be cleared,
        // and on a copy, to leave the shared record intact.
        if (!bit6) row.flags &= ~(1ull << 6);
        e->modelRecord_ = &row;
        e->pixelFormat = packed ? 2 : 0;
        const std::uint32_t s3 = e->LineLengthIsp(3);
        EXPECT_EQ(e->LineLengthIsp(4), 6440u);
        // The pointer must go back before returning, since row is a local and would leave it
        // dangling.
        e->modelRecord_ = record;
        return A{first[0], first[1], first[2], s3};
    };
    // Speed 0 of the full-scale readouts is shorter packed.
    for (unsigned mode : {0u, 1u}) {
        EXPECT_EQ(cells20(mode, true, false), (A{7800, 2640, 1020, 720}));
        EXPECT_EQ(cells20(mode, true, true), (A{6480, 3240, 2160, 1440}));
        EXPECT_EQ(cells20(mode, false, true), (A{60000, 30000, 20400, 16200}));
    }
    EXPECT_EQ(cells20(2, true, false), (A{2820, 1380, 900, 660}));
    EXPECT_EQ(cells20(2, true, true), (A{2820, 1380, 900, 780}));
    EXPECT_EQ(cells20(3, true, true), (A{1950, 1260, 960, 780}));
    EXPECT_EQ(cells20(2, false, false), (A{6960, 4630, 3480, 3200}));
    EXPECT_EQ(cells20(3, false, false), (A{6300, 3690, 2640, 2100}));
}

TEST_F(IspCam19To20Test, IspCam20RegionsAlignInsideTheMode)
{
    CModel113E* m = Up<CModel113E>(0x113E, false, 0);
    // Columns move in steps of 24 and rows in steps of 2: 100 goes down to 96, 130 up to 144, 101
    // down to 100. The result is under the 240 x 240 minimum, so it is widened to 96 + 240 = 336
    // and 100 + 240 = 340.
    EXPECT_EQ(m->AlignRoi({100, 101, 130, 150}), (RoiRect{96, 100, 336, 340}));
    // Rounded up past the right edge: capped at 4640, the minimum taken from there on the step.
    EXPECT_EQ(m->AlignRoi({4600, 0, 4640, 240}), (RoiRect{4392, 0, 4640, 240}));
    // An empty region stands for the whole frame in the full-scale readouts, whereas the scaled
    // ones further down return it empty.
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 4640, 3506}));
    m->readoutMode = 1;
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 3360, 2526}));
    // Too close to the corner to grow right or down, the region is extended back from it: 3360 -
    // 240 = 3120 and 2526 - 240 = 2286.
    EXPECT_EQ(m->AlignRoi({3350, 2520, 3360, 2526}), (RoiRect{3120, 2286, 3360, 2526}));
    // The scaled readouts only round.
    m->readoutMode = 2;
    EXPECT_EQ(m->AlignRoi({100, 101, 130, 150}), (RoiRect{96, 100, 144, 150}));
    EXPECT_EQ(m->AlignRoi({}), RoiRect{});
}

// Pixels of every readout at their place: the whole frame, then a region (none on IspCam19).
TEST_F(IspCam19To20Test, FramesOfEveryReadoutAreThePattern)
{
    struct Case {
        unsigned index;
        std::uint32_t w, h;
    };
    for (bool packed : {false, true}) {
        for (const Case c : {Case{0, 4632, 3488}, Case{1, 2320, 1740}, Case{2, 1536, 1160}}) {
            SCOPED_TRACE(testing::Message() << "113C " << c.index << (packed ? " packed" : ""));
            CModel113C* m = Up<CModel113C>(0x113C, packed, c.index);
            const std::uint32_t bps = packed ? 2 : 1;
            EXPECT_EQ(cam->FrameLength(), c.w * c.h * bps + 52);
            Node n(c.w * c.h * bps + 52);
            n.node.pixelFormat = packed ? 2 : 0;
            const RECT region{100, 100, 500, 400};
            // The region is passed on purpose although this model ignores it: the buffer must
            // still hold the whole frame from (0, 0).
            ASSERT_EQ(m->ReadFrame(&n.node, c.w, c.h, &region, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, c.w, c.h, bps, 0, 0));
        }
        // Index 1 is missing here because its pixels start at an offset on the sensor; it is
        // checked after the loops.
        for (const Case c : {Case{0, 4640, 3506}, Case{2, 2304, 1750}, Case{3, 1536, 1168}}) {
            SCOPED_TRACE(testing::Message() << "113E " << c.index << (packed ? " packed" : ""));
            CModel113E* m = Up<CModel113E>(0x113E, packed, c.index);
            const RoiRect r = m->AlignRoi({240, 100, 720, 400});
            // 240 and 720 are multiples of 24 and the size is above the minimum, so alignment must
            // change nothing. The pixel check below then uses exactly this region.
            ASSERT_EQ(r, (RoiRect{240, 100, 720, 400}));
            ExpectFramesOfReadout(m, c.w, c.h, packed, r, 52);
        }
    }
    // The second full-scale readout is the sensor's centre: its (0, 0) is the sensor's (648, 490).
    CModel113E* m = Up<CModel113E>(0x113E, false, 1);
    Node n(3360u * 2526u + 52);
    ASSERT_EQ(m->ReadFrame(&n.node, 3360, 2526, nullptr, nullptr, true), 1);
    EXPECT_TRUE(IsSentRegion(n.node.data, 3360, 2526, 1, 648, 490));
    // The region has to be applied to the sensor as well as passed to ReadFrame. Its offset adds
    // to that of the readout, so the first pixel is the sensor's (888, 590).
    m->ApplyRoi(RoiRect{240, 100, 720, 400});
    const RECT r{240, 100, 720, 400};
    ASSERT_EQ(m->ReadFrame(&n.node, 3360, 2526, &r, nullptr, true), 1);
    EXPECT_TRUE(IsSentRegion(n.node.data, 480, 300, 1, 648 + 240, 490 + 100));
}

// The still path reads twice and keeps the second frame; a failed first read ends it; the live
// path reads once.
TEST_F(IspCam19To20Test, StillReadsTwiceLiveOnce)
{
    for (std::uint16_t pid : {std::uint16_t{0x113C}, std::uint16_t{0x113E}}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = MakeRow(pid);
        // Readout 2 is the smallest one tested on IspCam19 and keeps the buffers modest on both
        // models.
        ASSERT_TRUE(m->ApplyResolution(2));
        const std::uint32_t w = pid == 0x113C ? 1536 : 2304, h = pid == 0x113C ? 1160 : 1750;
        Node n(w * h + 52);
        auto frames = [&] { return cam->FramesStarted(); };
        std::uint64_t before = frames();
        ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1);
        // Counting the frames started by the simulator shows how many reads took place, which the
        // return value alone cannot.
        EXPECT_EQ(frames() - before, 1u);
        before = frames();
        ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, false), 1);
        EXPECT_EQ(frames() - before, 2u);
        // The frame kept is the second one sent.
        usbdev::SimFrameGeometry geo;
        // Frames are numbered from 0, so the latest one started is frames() - 1. Only the pixels
        // are compared, without the trailer.
        const std::vector<std::uint8_t> second = cam->ExpectedFrame(frames() - 1, &geo);
        EXPECT_EQ(std::memcmp(n.node.data, second.data(), static_cast<std::size_t>(w) * h), 0);
        // One failure is enough to hit the first of the two still reads. No second frame may then
        // be started, hence at most 1.
        cam->FailReads(1, usbdev::SimReadFault::NoDevice);
        before = frames();
        EXPECT_LE(m->ReadFrame(&n.node, w, h, nullptr, nullptr, false), 0);
        EXPECT_LE(frames() - before, 1u);
    }
}

TEST_F(IspCam19To20Test, GoldenBringUpsSwitchesAndStops)
{
    {
        CModel113C* m = Make<CModel113C>(0x113C);
        ASSERT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_113c_index0_8bit.txt");
        Mark();
        // The camera is already at readout 0, so this request must write nothing.
        m->PrepareResolution(0, 1);
        EXPECT_TRUE(Events().empty());
        // A still at readout 2 with 90,000 us in the pipeline: 10,000 us written.
        m->ActiveContext()->settings.exposure = 90000;
        m->PrepareResolution(2, 1);
        ExpectGolden("switch_113c_to2_entering.txt");
        // Leaving: the pipeline's exposure at the preview's line length.
        Mark();
        m->PrepareResolution(0, 0);
        EXPECT_EQ(Panas(0x64), 10);
        // 90000 x 54 / 930 = 5225.8, rounded to 5226 lines by the added half line of 465. With the
        // 10 on top the frame is 5236.
        EXPECT_EQ(FrameRegister(), (90000u * 54 + 465) / 930 + 10);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_113c.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    {
        CModel113E* m = Make<CModel113E>(0x113E);
        ASSERT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_113e_index0_8bit.txt");
        Mark();
        m->PrepareResolution(2, 1);
        ExpectGolden("switch_113e_to2.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_113e.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

TEST_F(IspCam19To20Test, IdentityNeverAnsweringFailsClosed)
{
    CModel113E* m = Make<CModel113E>(0x113E, false);
    // The second argument is the identity, and 0x1234 differs from the 4608 both models expect.
    cam->SetFpga(0xFFFF, 0x1234);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    // The open has to go on trying for at least 2000 ms on the rig's clock before it gives up, and
    // must then leave no handle open.
    EXPECT_GE(clock.clock().NowMs() - start, 2000u);
    EXPECT_EQ(cam->OpenHandles(), 0);
    EXPECT_FALSE(Logged("READ FEFF"));
    cam->SetFpga(0xFFFF, 4608);
    // The same object is opened again with the right identity, so a failed open must leave nothing
    // behind that blocks a later one.
    EXPECT_TRUE(m->OpenDevice());
}

// Exposure, gain and speed from this thread while the grabber takes new regions on IspCam20:
// every exposure pair and gain pair stays whole beside the window writes.
TEST_F(IspCam19To20Test, SettersBesideTheGrabberKeepIspCam20sGroupsWhole)
{
    CModel113E* m = Up<CModel113E>(0x113E, false, 0);
    const std::vector<std::string> ev = SettersBesideTheGrabber(m, 480, false);
    // A group starts at the write to 056 and counts as whole when the three listed writes follow
    // it. A window write landing between them would split the shutter from the frame length.
    EXPECT_GE(WholeGroups(ev, "SPI 056 = 0000", {{"SPI 057", "F 4000", "F 5000"}}), 400);
    // The grabber's window writes (512 rows: 0x218 = 540) stay whole beside the setters.
    EXPECT_GE(WholeGroups(ev, "SPI 218 = 021C", {{"SPI 21C = 021D", "SPI 21E = 021C", "SPI 2DC", "SPI 2DD"}}), 1);
}

} // namespace
