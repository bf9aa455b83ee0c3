// The 0x2402 sensor models on the simulated camera: clock and line-length law, the 89 s
// clock switch, exposure widening, the window at both indexes, the gain's read-modify-write,
// the transfer-depth hook, the 12-bit repack and the bring-ups.
#include <gtest/gtest.h>

#include <algorithm>

#include "CmosRig.h"
#include "cmos/ModelB121.h"

using namespace cmos;

// Checks the register values and USB traffic that the 0x2402 models produce for a given
// resolution, speed, depth, exposure and gain. The law tests call pure functions, while the
// fixture tests build a model on the simulated camera, drive it and read back what it sent. Mark
// starts a fresh stretch of the log, so a LastSensorWrite of -1 means the register was not written
// since then. Fields such as ResIndex, speedLevel and pixelFormat are set by hand before the call
// that reads them, so their order matters.
class Sensor2402Test : public CmosRigTest {};

TEST(Sensor2402Law, LineLengthsAndLongestExposure)
{
    struct Case {
        std::uint32_t index, speed;
        bool twelve;
        std::uint32_t width, lineLength, divider;
    };
    // Widths 1024 and 1025 sit on either side of a step in the line length: 1830 against 2000 in 8
    // bit, 2230 against 2400 in 12 bit.
    const Case cases[] = {
        {0, 0, false, 1280, 2300, 8}, {0, 0, false, 1024, 1830, 8}, {0, 0, true, 1024, 2230, 16},
        {0, 0, false, 1025, 2000, 8}, {0, 0, true, 1025, 2400, 16}, {0, 3, false, 1200, 2550, 6},
        {0, 4, true, 1280, 2200, 16}, {1, 0, false, 640, 2500, 8},  {1, 0, true, 640, 2700, 16},
        {1, 3, false, 640, 2400, 5},  {1, 4, false, 10, 2300, 5},
    };
    for (const Case& c : cases) {
        const Clock2402 k = ClockSetting2402(c.index, c.speed, c.twelve, c.width, false);
        EXPECT_EQ(k.lineLength, c.lineLength) << c.index << "/" << c.speed << "/" << c.twelve << "/" << c.width;
        EXPECT_EQ(k.pixelDivider, c.divider) << c.index << "/" << c.speed << "/" << c.twelve;
        EXPECT_EQ(k.multiplier, 40);
        EXPECT_EQ(k.systemDivider, 2);
    }
    // The clock counts 24 x 40 / (2 x 2 x 8) = 30 per microsecond, so 65,535 lines of 2300 clocks
    // last 150,730,500 / 30 = 5,024,350 us.
    EXPECT_EQ(LongestExposure2402(ClockSetting2402(0, 0, false, 1280, false)), 5024350u);
    const Clock2402 l = ClockSetting2402(0, 0, false, 1280, true);
    EXPECT_EQ(l.multiplier, 32);
    EXPECT_EQ(l.systemDivider, 6);
    EXPECT_EQ(l.pixelDivider, 12);
    EXPECT_EQ(l.lineLength, 0xFFFEu);
}

TEST(Sensor2402Law, GainStepsAndRepack)
{
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {{100, 0}, {124, 0}, {125, 1}, {199, 1}, {200, 2},
                                                             {250, 3}, {400, 4}, {500, 5}, {800, 6}, {1000, 7}};
    for (auto [g, s] : steps) EXPECT_EQ(GainStepSeq(g), s) << g;
    // Read as a little-endian word the first sample is 0xC0AB, and a rotation left by 4 bits gives
    // 0x0ABC. The second, 0xFF00, becomes 0xF00F, which shows that the low four bits sent move to
    // the top and are not dropped.
    std::uint8_t sample[4] = {0xAB, 0xC0, 0x00, 0xFF};
    Repack12Bit2402(sample, 2);
    EXPECT_EQ(sample[0] | sample[1] << 8, 0x0ABC);
    EXPECT_EQ(sample[2] | sample[3] << 8, 0xF00F);
}

TEST_F(Sensor2402Test, ClockSwitchesAt89SecondsAndBack)
{
    auto* m = Make<CModelB121>(0xB121);
    // With the smallest divider in the law's table, 5, the clock counts 48 per microsecond. Then
    // 65,535 lines of 65,534 clocks last about 89.47 s, so 89 s still fits the normal clock with
    // the widest line.
    m->put_ExpoTime(89000000);
    EXPECT_EQ(LastSensorWrite(0x3030), -1) << "89 s is the normal clock";
    Mark();
    m->put_ExpoTime(89000001);
    EXPECT_EQ(LastSensorWrite(0x3030), 32);
    EXPECT_EQ(LastSensorWrite(0x302C), 6);
    EXPECT_EQ(LastSensorWrite(0x302A), 12);
    EXPECT_EQ(LastSensorWrite(0x300C), 0xFFFE);
    EXPECT_EQ(SensorWrites(0x301A), (std::vector<std::uint32_t>{0x10D8, 0x10DE}));
    // The slow clock counts 24 x 32 / (2 x 6 x 12) = 16/3 per microsecond. Multiplying by 3 keeps
    // the sum in integers, and adding half the divisor rounds to the nearest line, here 7243. The
    // ull suffix keeps the product from overflowing 32 bits.
    EXPECT_EQ(LastSensorWrite(0x3012), static_cast<int>((89000001ull * 16 + 3 * 0xFFFE / 2) / (3 * 0xFFFE)));
    Mark();
    m->put_ExpoTime(89000000);
    EXPECT_EQ(LastSensorWrite(0x3030), 40);
    EXPECT_EQ(SensorWrites(0x301A), (std::vector<std::uint32_t>{0x10D8, 0x10DE}));
}

TEST_F(Sensor2402Test, ExposureWidensTheLineBeyondSixtyFiveThousandLines)
{
    auto* m = Make<CModelB121>(0xB121);
    m->speedLevel = 0;
    // SetClock2402 takes no width argument, so the window width has to be in place first for the
    // 1280-column line length of 2300.
    m->WindowWidth = 1280;
    m->SetClock2402(0, 0, false);
    EXPECT_EQ(m->LineLength, 2300u);
    Mark();
    m->put_ExpoTime(5024350); // 150,730,500 clocks: 65,535 lines at 2300 still fit
    EXPECT_EQ(LastSensorWrite(0x300C), -1);
    EXPECT_EQ(LastSensorWrite(0x3012), 65535);
    Mark();
    // At 30 clocks per microsecond this is 180,000,000 clocks, or 78,260 lines of 2300, too many
    // for 16 bits. With the wide line the count is 2746, cut down and not rounded.
    m->put_ExpoTime(6000000);
    EXPECT_EQ(LastSensorWrite(0x300C), 0xFFFE);
    EXPECT_EQ(LastSensorWrite(0x3012), 180000000 / 65534);
    Mark();
    m->put_ExpoTime(100000); // the stored line length is written back
    EXPECT_EQ(LastSensorWrite(0x300C), 2300);
    EXPECT_EQ(LastSensorWrite(0x3012), 3000000 / 2300);
    // A current exposure beyond the longest makes the clock write the wide line.
    if (PLContext* ctx = m->ActiveContext()) ctx->settings.exposure = 5100000;
    Mark();
    // The clock setup looks at the context's exposure as well: 5,100,000 us is above the 5,024,350
    // us that a 2300-clock line can reach.
    m->SetClock2402(0, 0, false);
    EXPECT_EQ(LastSensorWrite(0x300C), 0xFFFE);
}

TEST_F(Sensor2402Test, WindowAtBothIndexes)
{
    auto* m = Make<CModelB121>(0xB121);
    m->ResIndex = 1;
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastSensorWrite(0x3004), 0);
    EXPECT_EQ(LastSensorWrite(0x3008), 1281);
    EXPECT_EQ(LastSensorWrite(0x3002), 0);
    EXPECT_EQ(LastSensorWrite(0x3006), 961);
    EXPECT_EQ(LastSensorWrite(0x300A), 520);
    EXPECT_EQ(LastSensorWrite(0x3032), 2);
    m->ResIndex = 0;
    m->speedLevel = 0;
    Mark();
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastSensorWrite(0x3008), 1279);
    EXPECT_EQ(LastSensorWrite(0x3006), 959);
    EXPECT_EQ(LastSensorWrite(0x300A), 1000);
    EXPECT_EQ(LastSensorWrite(0x3032), 0);
    EXPECT_EQ(LastSensorWrite(0x300C), 2300);
    Mark();
    // This region is exactly 1024 columns wide and gets the short line; the next one, two columns
    // wider, gets 2000. The end registers hold the last column and row, so right and bottom are
    // written less one, and 0x300A is the height plus 40 (400 + 40 = 440).
    m->ApplyRoi(RoiRect{100, 10, 1124, 410});
    EXPECT_EQ(LastSensorWrite(0x300C), 1830);
    Mark();
    m->ApplyRoi(RoiRect{100, 10, 1126, 410});
    EXPECT_EQ(LastSensorWrite(0x300C), 2000);
    EXPECT_EQ(LastSensorWrite(0x3004), 100);
    EXPECT_EQ(LastSensorWrite(0x3008), 1125);
    EXPECT_EQ(LastSensorWrite(0x3002), 10);
    EXPECT_EQ(LastSensorWrite(0x3006), 409);
    EXPECT_EQ(LastSensorWrite(0x300A), 440);
    // 10 ms before the restart and 20 after it on MB121; 20 and none on M0A12.
    const auto events = Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 4], "WAIT 10");
}

TEST_F(Sensor2402Test, CoarseGainKeepsTheOtherBitsAndSkipsAFailedRead)
{
    auto* m = Make<CModelB121>(0xB121);
    WithState([](usbdev::CmosSimState& s) {
        s.sensor[0x30B0] = 0xFFFF;
        s.sensor[0x3EE4] = 0x1234;
    });
    // The column goes into bits 4 and 5 of 0x30B0 and the extra step into bit 8 of 0x3EE4. Seeding
    // with 0xFFFF and 0x1234 makes a lost neighbour bit visible: 0xFFFF becomes 0xFFEF and 0x1234
    // becomes 0x1334.
    m->put_ExpoAGain(550); // step 5: column 2, extra 1
    EXPECT_EQ(LastSensorWrite(0x30B0), 0xFFEF);
    EXPECT_EQ(LastSensorWrite(0x3EE4), 0x1334);
    EXPECT_EQ(LastSensorWrite(0x305E), -1) << "MB121 writes the coarse step only";

    // MB124's law adds the digital remainder; a failed read of 0x3EE4 leaves it alone.
    auto* b = Make<CModelB124>(0xB124);
    WithState([](usbdev::CmosSimState& s) {
        s.sensor[0x30B0] = 0x1300;
        s.sensor[0x3EE4] = 0xD208;
        s.failReads.insert(0x3EE4);
    });
    // In 0x305E 32 stands for a factor of 1, so 1.2 x 32 = 38.4 is cut to 38.
    b->put_ExpoAGain(150); // step 1: column 0, extra 1; 1.5 / 1.25 = 1.2
    EXPECT_EQ(LastSensorWrite(0x30B0), 0x1300);
    EXPECT_EQ(LastSensorWrite(0x3EE4), -1);
    EXPECT_EQ(LastSensorWrite(0x305E), 32 + 6);
}

TEST_F(Sensor2402Test, DepthHookSendsTheRunRequestAndRefreshesTheExposure)
{
    auto* m = Make<CModelB121>(0xB121);
    m->PLModelHookA(true);
    const auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "REQ 34 0000 0001");
    EXPECT_NE(LastSensorWrite(0x3012), -1);
    // M0A12 has no such hook.
    auto* z = Make<CModel0A12>(0x0A12);
    z->PLModelHookA(true);
    // This holds only because Make starts a new log; the requests of the first camera are no
    // longer in it.
    EXPECT_TRUE(Events().empty());
}

TEST_F(Sensor2402Test, BringUpsAndStopsFollowTheirSteps)
{
    auto* b = Make<CModelB124>(0xB124);
    b->speedLevel = 4;
    b->ApplyResolution(0);
    ExpectGolden("apply_resolution_B124_0.txt");
    Mark();
    b->StopSensor();
    ExpectGolden("stop_2402_100.txt");

    auto* m = Make<CModelB121>(0xB121);
    m->speedLevel = 4;
    m->ApplyResolution(1);
    ExpectGolden("apply_resolution_B121_1.txt");
}

TEST_F(Sensor2402Test, SilentProbeCostsItsPausesAndTheBringUpRuns)
{
    auto* b = Make<CModelB124>(0xB124);
    WithState([](usbdev::CmosSimState& s) { s.chipSilent = true; });
    // The first argument is the pause after each failed probe: five reads at 30 ms cost 150 ms,
    // and the write that follows shows that a silent chip does not abort the bring-up.
    b->InitSensor2402Short(30, 100, false);
    const auto events = Events();
    ASSERT_GT(events.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(events[2 * i], "R10 3000");
        EXPECT_EQ(events[2 * i + 1], "WAIT 30");
    }
    EXPECT_EQ(events[10], "S11 301A = 0001");
}

TEST_F(Sensor2402Test, RangesBlackLevelAndPixelSize)
{
    auto* m = Make<CModelB121>(0xB121);
    EXPECT_EQ(m->blackLevel, 48);
    EXPECT_EQ(m->QueryParam(1), 38);
    EXPECT_EQ(m->QueryParam(0), 19);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 7.5f);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 180u);
    EXPECT_EQ(hi, 800000000u);
    EXPECT_EQ(def, 85000u);
    Mark();
    m->put_BlackLevelHw(3);
    EXPECT_EQ(LastSensorWrite(0x301E), 48);
    auto* z = Make<CModel0A12>(0x0A12);
    EXPECT_EQ(z->blackLevel, 0);
    EXPECT_EQ(z->put_BlackLevelHw(3), E_NOTIMPL);
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    z->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(gmax, 1000);
}

TEST_F(Sensor2402Test, TwelveBitFrameEqualsThePatternAfterTheRepack)
{
    auto* m = Make<CModelB121>(0xB121);
    // The depth must be set before ApplyResolution, which derives the clock from it, and again on
    // the node, with two bytes per pixel in the buffer.
    m->pixelFormat = 1;
    ASSERT_TRUE(m->TwelveBit());
    m->ApplyResolution(1);
    m->Commands().bSystemInit(3);
    m->ModelHookB(nullptr); // request 34 with wIndex 1: two bytes a sample
    std::vector<std::uint8_t> buffer(640 * 480 * 2);
    FrameNode node;
    node.pixelFormat = 1;
    node.buffer = buffer.data();
    ASSERT_EQ(m->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
    bool found = false;
    // Which simulated frame the read caught is not known, so each one started so far is rebuilt
    // and compared; those of another depth or size are skipped.
    for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t) {
        usbdev::SimFrameGeometry geo;
        std::vector<std::uint8_t> sent = cam->ExpectedFrame(t, &geo);
        if (geo.bytesPerSample != 2 || sent.size() != buffer.size()) continue;
        Repack12Bit2402(sent.data(), 640 * 480);
        found = sent == buffer;
    }
    EXPECT_TRUE(found) << "the read is no simulated 12-bit frame after the repack";
    // The sensor sends its samples top bits first: repacked, each is a 12-bit value again.
    std::uint32_t top = 0;
    for (std::size_t i = 0; i < buffer.size(); i += 2)
        top = std::max<std::uint32_t>(top, buffer[i] | buffer[i + 1] << 8);
    // A sample left unrotated would exceed 4095, and the lower bound rules out a buffer of zeros.
    EXPECT_LT(top, 4096u);
    EXPECT_GT(top, 0u);
}

TEST(Sensor2402Law, TheSequencerProgramReportsWhatIsMissing)
{
    const PlaceholderCount c = PlaceholderNamed("Sequencer2402");
    EXPECT_EQ(c.known, 36u);
    EXPECT_EQ(c.missing, 240u);
}
