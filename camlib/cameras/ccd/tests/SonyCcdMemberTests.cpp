// The Sony-CCD members with bodies of their own: the two-answer probes and their 0x138
// values, the later build's speed and exposure laws, the uncooled half-size pair's short
// bring-up, the 1360 x 1024 pair's revision lists and rounded exposure, the pulse outputs,
// and the settings key one camera shares with another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "ccd/Model101A.h"
#include "ccd/Model101C.h"
#include "ccd/Model103A.h"
#include "ccd/Model1083.h"
#include "ccd/Model108C.h"
#include "ccd/tests/SonyCcdRig.h"
#include "win/Registry.h"
#include "zarvix.h"

using namespace ccdtest;

namespace {

int DmaClears(const usbdev::SimCamera& cam)
{
    int n = 0;
    for (const auto& e : cam.Requests()) n += e.request == 42;
    return n;
}

std::vector<Pair> Slice(const std::vector<Pair>& v, std::size_t from, std::size_t count)
{
    if (from + count > v.size()) return {};
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Where `pair` first appears in `v` (v.size() when it does not).
std::size_t IndexOf(const std::vector<Pair>& v, const Pair& pair)
{
    return static_cast<std::size_t>(std::find(v.begin(), v.end(), pair) - v.begin());
}

} // namespace

class SonyCcdMemberTest : public SonyCcdRowRig {};

TEST_F(SonyCcdMemberTest, LaterBuildBringsUpWithEitherProbeAnswer)
{
    CSonyCcdModel* m = Make(0x1083);
    Sim([](usbdev::CcdSimState& s) { s.probeAnswer = 0x99281825u; });
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_1083_probe1825.txt");

    // Each answer picks its 0x138; the colour camera leaves 0x104 alone. The rest is the
    // golden's: the geometry, writer C at level 2, 294 lines, the 800 ms pulse.
    struct Case {
        std::uint16_t pid;
        std::uint32_t answer, value138;
    };
    for (const Case& c :
         {Case{0x1083, 0x99280825u, 0xA3B11}, Case{0x1082, 0x99281825u, 0xA3614}, Case{0x1082, 0x99280825u, 0xA3B11}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " " << c.answer);
        m = Make(c.pid);
        Sim([&](usbdev::CcdSimState& s) { s.probeAnswer = c.answer; });
        ASSERT_TRUE(m->ApplyResolution(0));
        const auto got = Pairs(*cam);
        std::vector<Pair> want = {{0xFFF9, 0x825}, {0x138, c.value138}};
        if (c.pid == 0x1083) want.emplace_back(0x104, 4);
        Append(want, {{0x000, 20}, {0x5000, 1}});
        Append(want, {{0x1000, 454}, {0x2000, 1830}, {0x3000, 140}, {0x4000, 1200}, {0x1300, 1376}, {0x1400, 1040}});
        Append(want, SpeedWritesC(0));
        Append(want, {{0x075, 906u << 14}, {0x4000, 1200}, {0x075, 906u << 14}, {0x4000, 1200}});
        Append(want, {{0x1500, 0}, {0x1500, 0xFFFF}, {0x1500, 0}, {0x1500, 0}, {0x1500, 0}, {0x1500, 0xFFFF}});
        ExpectSequence(got, want);
        EXPECT_EQ(m->lineTime, 1830);
    }

    // The family's code is not this build's answer: false after 3000 ms, only the probe code
    // written. A later answer is taken after its 30 ms pauses.
    m = Make(0x1083);
    Sim([](usbdev::CcdSimState& s) { s.probeAnswer = 0x99280694u; });
    std::uint64_t t0 = Now();
    EXPECT_FALSE(m->ApplyResolution(0));
    EXPECT_GE(Now() - t0, 3000u);
    EXPECT_LE(Now() - t0, 3060u);
    ExpectSequence(Pairs(*cam), {{0xFFF9, 0x825}});
    Sim([](usbdev::CcdSimState& s) {
        s.probeAnswer = 0x99281825u;
        s.probeReads = 0;
        s.probeAfterReads = 3;
    });
    cam->ClearLog();
    t0 = Now();
    ASSERT_TRUE(m->ApplyResolution(0));
    const auto w = FrontEndWrites(*cam);
    EXPECT_EQ(w[1].ms - w[0].ms, 90u);
    EXPECT_EQ(w[1].reg, 0x138u);
    EXPECT_EQ(w[1].value, 0xA3614u);
}

TEST_F(SonyCcdMemberTest, LaterBuildSpeedExposureGainTriggerAndStop)
{
    CSonyCcdModel* m = Make(0x1083);
    ASSERT_TRUE(m->ApplyResolution(0));
    // Level 1 is 701 clocks longer, not 700; level 0 is writer C's 2070.
    cam->ClearLog();
    m->put_Speed(1, false);
    auto got = Pairs(*cam);
    ExpectSequence(Slice(got, 0, 20), SpeedWritesC(701));
    EXPECT_EQ(got[0], Pair(0x1800, 1155));
    EXPECT_EQ(got[1], Pair(0x1900, 2531));
    EXPECT_EQ(m->lineTime, 2531);
    cam->ClearLog();
    m->put_Speed(0, false);
    ExpectSequence(Slice(Pairs(*cam), 0, 20), SpeedWritesC(2070));
    EXPECT_EQ(m->lineTime, 3900);
    // 53.846 MHz, at most 1,000 s.
    cam->ClearLog();
    m->put_ExpoTime(1000000000);
    m->put_ExpoTime(4000000000u);
    ExpectSequence(Pairs(*cam), {{0x075, 16384}, {0x4000, 13806667}, {0x075, 16384}, {0x4000, 13806667}});
    cam->ClearLog();
    m->put_Speed(2, false);
    cam->ClearLog();
    m->put_ExpoTime(10000);
    ExpectSequence(Pairs(*cam), {{0x075, 906u << 14}, {0x4000, 1200}});
    // Gain factor 1.1 on 0x105; no hardware black level.
    cam->ClearLog();
    m->put_ExpoAGain(100);
    m->put_ExpoAGain(4700);
    ExpectSequence(Pairs(*cam), {{0x105, ccd::GainCode(100, ccd::kGainB)}, {0x105, ccd::GainCode(4700, ccd::kGainB)}});
    EXPECT_EQ(Pairs(*cam)[0].second, 30u);
    EXPECT_EQ(m->put_BlackLevelHw(5), E_NOTIMPL);
    // The short trigger-mode body with variant 2.
    cam->ClearLog();
    m->triggerMode_ = 0;
    m->ApplyTriggerMode();
    m->triggerMode_ = 2;
    m->ApplyTriggerMode();
    ExpectSequence(Pairs(*cam), {{0x1500, 0}, {0x1500, 0xFFFF}});
    EXPECT_EQ(DmaClears(*cam), 2);
    // The stop parks the front end first: 0x000 = 3, 10 ms, the variant-2 stop, closed.
    cam->ClearLog();
    const std::uint64_t t0 = Now();
    m->StopSensor();
    const auto w = FrontEndWrites(*cam);
    ExpectSequence(Pairs(*cam), {{0x000, 3}, {0x1500, 0}, {0x1500, 0}});
    EXPECT_EQ(w[1].ms - w[0].ms, 10u);
    EXPECT_EQ(w[2].ms - w[1].ms, 10u);
    EXPECT_EQ(Now() - t0, 20u);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(SonyCcdMemberTest, HalfSizePairBringsUpShortAtBothIndices)
{
    CSonyCcdModel* m = Make(0x108C);
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_108c_index0.txt");

    // Index 1: the full sensor programmed, halved in the camera; 0x4000 from writer F's
    // frame on the 4248 sensor.
    struct Case {
        std::uint16_t pid, probeReg, probeCode;
        std::vector<Pair> frame;
    };
    const Case cases[] = {
        {0x108C,
         0xFFFD,
         0x814,
         {{0x1000, 484}, {0x2000, 3872}, {0x3000, 56}, {0x4000, 3139}, {0x1300, 3388}, {0x1400, 2712}}},
        {0x1090,
         0xFFFC,
         0x834,
         {{0x1000, 452}, {0x2000, 4702}, {0x3000, 76}, {0x4000, 3144}, {0x1300, 4248}, {0x1400, 2836}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        m = Make(c.pid);
        ASSERT_TRUE(m->ApplyResolution(1));
        if (c.pid == 0x1090) ExpectGolden("bringup_1090_index1.txt");
        const auto got = Pairs(*cam);
        const auto w = FrontEndWrites(*cam);
        EXPECT_EQ(w[0].ms - markTime, 100u);
        ExpectSequence(Slice(got, 0, 4), {{c.probeReg, c.probeCode}, {0x1200, 1}, {0x000, 20}, {0x5000, 1}});
        EXPECT_EQ(got[4], Pair(0x560, 1));
        EXPECT_EQ(got[11].first, 0x567u);
        std::vector<Pair> frame = c.frame;
        Append(frame, {{0x2800, 1}, {0x2900, 0}});
        ExpectSequence(Slice(got, 20, 8), frame);
        // Then the speed writer (18 writes), the pipeline's exposure, and the free run.
        ASSERT_EQ(got.size(), 28u + 18 + 2 + 2);
        EXPECT_EQ(got[28].first, 0x1800u);
        ExpectSequence(Slice(got, 48, 2), {{0x1500, 0}, {0x1500, 0xFFFF}});
    }
    // In trigger mode the bring-up ends after the speed: no free run.
    m = Make(0x108C);
    m->triggerMode_ = 1;
    ASSERT_TRUE(m->ApplyResolution(0));
    const auto got = Pairs(*cam);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Pair& p) { return p.first == 0x1500; }), 0);
    EXPECT_EQ(got.back().first, 0x4000u);
    // A probe that never answers: false 3000 ms after the start, the 100 ms included.
    m = Make(0x1090);
    Sim([](usbdev::CcdSimState& s) { s.probeNever = true; });
    const std::uint64_t t0 = Now();
    EXPECT_FALSE(m->ApplyResolution(0));
    EXPECT_GE(Now() - t0, 3000u);
    EXPECT_LE(Now() - t0, 3060u);
    ExpectSequence(Pairs(*cam), {{0xFFFC, 0x834}});
}

TEST_F(SonyCcdMemberTest, HalfSizePairExposureGainAndTriggerMode)
{
    // Speed 1 and 100,000 us: 1379 lines of 3902 clocks / 1137 lines of 4732.
    struct Case {
        std::uint16_t pid;
        std::int32_t lineTime;
        std::uint32_t shutterLines, frame;
    };
    for (const Case& c : {Case{0x108C, 3902, 1760, 3139}, Case{0x1090, 4732, 2007, 3144}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        CSonyCcdModel* m = Make(c.pid);
        ASSERT_TRUE(m->ApplyResolution(0));
        EXPECT_EQ(m->lineTime, c.lineTime);
        cam->ClearLog();
        m->put_ExpoTime(100000);
        // Gain factor 1.45 on 0x105.
        m->put_ExpoAGain(100);
        m->put_ExpoAGain(4500);
        ExpectSequence(Pairs(*cam), {{0x075, c.shutterLines << 14}, {0x4000, c.frame}, {0x105, 97}, {0x105, 1021}});
        // The trigger-mode switch starts or stops the free run only; external: DMA clear only.
        struct Mode {
            std::uint8_t mode;
            std::vector<Pair> want;
        };
        for (const Mode& t :
             {Mode{0, {{0x1500, 0}, {0x1500, 0xFFFF}}}, Mode{1, {{0x1500, 0}, {0x1500, 0}}}, Mode{2, {}}}) {
            SCOPED_TRACE(int(t.mode));
            cam->ClearLog();
            m->triggerMode_ = t.mode;
            const std::uint64_t t0 = Now();
            m->ApplyTriggerMode();
            ExpectSequence(Pairs(*cam), t.want);
            EXPECT_EQ(DmaClears(*cam), 1);
            EXPECT_EQ(Now() - t0, 30u);
        }
        // No temperature, fan or cooler; 1,000 s at most.
        std::int16_t tenths = 7;
        EXPECT_NE(m->GetTemperature(&tenths), S_OK);
        EXPECT_EQ(tenths, 7);
        EXPECT_EQ(m->PLModelHookD(), 0);
        cam->ClearLog();
        m->put_FanHw(4);
        m->put_TecHw(true);
        m->put_ExpoTime(2000000000u);
        const auto got = Pairs(*cam);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].second, ccd::ComputeExposure(1000000000u, c.lineTime, c.frame, {53.846, 1000000000u}).frame);
    }
}

TEST_F(SonyCcdMemberTest, RevisionPicksTheRegisterList)
{
    CSonyCcdAfe13* m = Make<CSonyCcdAfe13>(0x101A);
    ASSERT_NE(m, nullptr);
    Sim([](usbdev::CcdSimState& s) { s.probeAnswer = 0x99281285u; });
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_101a_rev1.txt");
    EXPECT_EQ(m->revision, 1);

    // Revision 0 (the simulator's echo): 55 pairs between 0x5000 and the frame constants, the
    // same on the colour camera.
    for (std::uint16_t pid : {0x101A, 0x4020}) {
        SCOPED_TRACE(pid);
        m = Make<CSonyCcdAfe13>(pid);
        ASSERT_TRUE(m->ApplyResolution(0));
        EXPECT_EQ(m->revision, 0);
        if (pid == 0x4020) ExpectGolden("bringup_4020_rev0.txt");
        const auto got = Pairs(*cam);
        ExpectSequence(Slice(got, 0, 3), {{0xFFFA, 0x285}, {0x000, 20}, {0x5000, 1}});
        EXPECT_EQ(got[3], Pair(0x01C, 0xFF8000));
        EXPECT_EQ(got[4], Pair(0x138, 0xA2A03));
        EXPECT_EQ(got[22], Pair(0x4D3, 0x3FFFFFF));
        EXPECT_EQ(got[26], Pair(0x4D9, 0x3FFFFFF));
        EXPECT_EQ(got[49], Pair(0x567, 0x83DFFF));
        EXPECT_EQ(got[51], Pair(0x569, 0xF9FFFF));
        EXPECT_EQ(got[57], Pair(0x56F, 0x1FFF));
        ExpectSequence(Slice(got, 58, 6),
                       {{0x1000, 430}, {0x2000, 1790}, {0x3000, 30}, {0x4000, 1055}, {0x1300, 1360}, {0x1400, 1024}});
        // Speed level 1 (line time 1790): the bring-up's 10,000 us are 168 lines.
        EXPECT_EQ(got[got.size() - 8], Pair(0x075, (1055u - 168u) << 14));
    }
    // At level 0 they are 112 lines of 2690 clocks.
    m->speedLevel = 0;
    cam->ClearLog();
    ASSERT_TRUE(m->ApplyResolution(0));
    auto got = Pairs(*cam);
    EXPECT_EQ(got[got.size() - 8], Pair(0x075, (1055u - 112u) << 14));
    // A failed write ends the list; the bring-up goes on with the frame constants.
    m = Make<CSonyCcdAfe13>(0x101A);
    Sim([](usbdev::CcdSimState& s) {
        s.probeAnswer = 0x99281285u;
        s.failWriteAt = 0x563;
    });
    ASSERT_TRUE(m->ApplyResolution(0));
    got = Pairs(*cam);
    const std::size_t frame = IndexOf(got, Pair(0x1000, 430));
    ASSERT_LT(frame, got.size());
    EXPECT_EQ(got[frame - 1].first, 0x562u);
    // Any other answer keeps the probe polling until 3000 ms have passed.
    m = Make<CSonyCcdAfe13>(0x4020);
    Sim([](usbdev::CcdSimState& s) { s.probeAnswer = 0x99280825u; });
    const std::uint64_t t0 = Now();
    EXPECT_FALSE(m->ApplyResolution(0));
    EXPECT_GE(Now() - t0, 3000u);
    ExpectSequence(Pairs(*cam), {{0xFFFA, 0x285}});
}

TEST_F(SonyCcdMemberTest, RevisionCamerasSpeedRoundedExposureAndGain)
{
    using ccd::ComputeExposureRounded;
    // 30 clocks a microsecond, rounded to the nearest line.
    EXPECT_EQ(ComputeExposureRounded(60, 2690, 1055, 30, 3600000000u).lines, 1u);
    ccd::ExposureWords x = ComputeExposureRounded(3600000000u, 2690, 1055, 30, 3600000000u);
    EXPECT_EQ(x.lines, 40148699u);
    EXPECT_EQ(x.frame, 40148700u);
    EXPECT_EQ(x.shutter, 16384u);
    EXPECT_EQ(ComputeExposureRounded(4000000000u, 2690, 1055, 30, 3600000000u).lines, 40148699u);
    EXPECT_EQ(ComputeExposureRounded(10000, 1790, 1055, 30, 3600000000u).lines, 168u);
    // A quotient past 32 bits and a zero line time give the one-line floor.
    EXPECT_EQ(ComputeExposureRounded(3600000000u, 1, 1055, 30, 3600000000u).lines, 1u);
    EXPECT_EQ(ComputeExposureRounded(10000, 0, 1055, 30, 3600000000u).lines, 1u);

    CSonyCcdModel* m = Make(0x101A);
    ASSERT_TRUE(m->ApplyResolution(0));
    cam->ClearLog();
    m->put_Speed(0, false);
    const std::uint32_t e = 900;
    std::vector<Pair> want = {{0x1800, 430 + e}, {0x1900, 1790 + e}, {0x2100, 30},
                              {0x2200, 1055},    {0x1000, 430 + e},  {0x2000, 1790 + e}};
    for (std::uint32_t reg : {0x4C1, 0x4C2, 0x4E9, 0x4EA, 0x562}) want.emplace_back(reg, 1790 + e);
    Append(want, {{0x03A, e * 8192 + 0x312038},
                  {0x4D7, e * 8192 + 0x312038},
                  {0x4D8, e + 0x1402151},
                  {0x4FF, e * 8192 + 0x312038},
                  {0x500, e + 0x1402151},
                  {0x54F, e * 8192 + 0x312038},
                  {0x550, e + 0x1402151}});
    auto got = Pairs(*cam);
    ExpectSequence(Slice(got, 0, want.size()), want);
    EXPECT_EQ(m->lineTime, 2690);
    cam->ClearLog();
    m->put_ExpoTime(60);
    m->put_ExpoTime(3600000000u);
    ExpectSequence(Pairs(*cam), {{0x075, 1054u << 14}, {0x4000, 1055}, {0x075, 16384}, {0x4000, 40148700}});
    // Level 1 has no extension on these cameras, in either depth.
    for (std::uint8_t format : {0, 3}) {
        m->pixelFormat = format;
        m->put_Speed(1, true);
        EXPECT_EQ(m->lineTime, 1790);
    }
    // Gain factor 1.2 on 0x105.
    cam->ClearLog();
    m->put_ExpoAGain(100);
    m->put_ExpoAGain(4700);
    ExpectSequence(Pairs(*cam), {{0x105, 51}, {0x105, 985}});
    // Cooled: the family's temperature and hook.
    std::int16_t tenths = 0;
    EXPECT_EQ(m->GetTemperature(&tenths), S_OK);
    EXPECT_EQ(tenths, 250);
    EXPECT_EQ(m->PLModelHookD(), 106);
}

TEST_F(SonyCcdMemberTest, CooledPairExposureAndPulseOutputs)
{
    CSonyCcdModel* m = Make(0x101C);
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_101c.txt");
    // Bring-up C; its 10,000 us at 53.571 MHz on 1830 clocks: 292 lines.
    auto got = Pairs(*cam);
    ExpectSequence(Slice(got, 0, 4), {{0xFFF9, 0x825}, {0x138, 0xA3B11}, {0x000, 20}, {0x5000, 1}});
    ExpectSequence(Slice(got, got.size() - 8, 2), {{0x075, (1200u - 292u) << 14}, {0x4000, 1200}});
    // 3,600 s at speed 2 stretch the frame.
    cam->ClearLog();
    m->put_ExpoTime(3600000000u);
    m->put_ExpoTime(4000000000u);
    const std::uint32_t lines = static_cast<std::uint32_t>(3600000000.0 * 53.571 / 1830);
    ExpectSequence(Pairs(*cam), {{0x075, 16384}, {0x4000, lines + 1}, {0x075, 16384}, {0x4000, lines + 1}});

    // The pulse outputs, through the camera object's I/O control.
    BaseImpl* camera = ccdtest::AsCamera(handle);
    cam->ClearLog();
    int out = 0;
    struct Case {
        unsigned channel, type;
        int value;
        HRESULT result;
        std::vector<Pair> writes;
    };
    const Case cases[] = {
        {0, 26, 0, S_OK, {{0x2A01, 100000000}, {0x2B01, 50000000}}},
        {0, 26, 200000, S_OK, {{0x2A01, 1000}, {0x2B01, 500}}},
        {1, 28, 1000, S_OK, {{0x2A02, 50000000}, {0x2B02, 50000000}}},
        {1, 26, 400, S_OK, {{0x2A02, 250000}, {0x2B02, 250000}}},
        {0, 28, 2500, S_OK, {{0x2A01, 1000}, {0x2B01, 2500}}},
        {2, 26, 5, E_INVALIDARG, {}},
        {2, 25, 0, E_INVALIDARG, {}},
        {0, 24, 0, E_NOTIMPL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.type << " " << c.value);
        cam->ClearLog();
        EXPECT_EQ(camera->IoControl(c.channel, c.type, c.value, &out), c.result);
        ExpectSequence(Pairs(*cam), c.writes);
    }
    // The reading types answer what was stored; channel 2 is refused by the transport too.
    EXPECT_EQ(camera->IoControl(0, 25, 0, &out), S_OK);
    EXPECT_EQ(out, 200000);
    EXPECT_EQ(camera->IoControl(1, 27, 0, &out), S_OK);
    EXPECT_EQ(out, 1000);
    unsigned raw = 0;
    EXPECT_EQ(m->IoControl(2, 27, 0, &raw), E_INVALIDARG);
    EXPECT_EQ(m->IoControl(0, 29, 0, &raw), E_NOTIMPL);
    // The colour camera has no I/O lines: refused before the transport.
    m = Make(0x101B);
    EXPECT_EQ(ccdtest::AsCamera(handle)->IoControl(0, 26, 5, &out), E_NOTIMPL);
    EXPECT_TRUE(Pairs(*cam).empty());
}

// Both rows of every model here, and the constants each answers.
TEST_F(SonyCcdMemberTest, ConstantsOfEveryRow)
{
    struct Case {
        std::uint16_t pid, second;
        unsigned expMax, expDefault;
        std::uint16_t gainMax;
        float pixelLast;
        int query;
        std::uint8_t speed, fan;
        bool cooled, colour, versionAtFeff;
        std::uint32_t bayer;
    };
    const Case cases[] = {
        {0x1083, 0x1097, 1000000000u, 10000, 4700, 6.45f, 15, 2, 0, false, false, false, 4},
        {0x1082, 0x1096, 1000000000u, 10000, 4700, 6.45f, 15, 2, 0, false, true, false, 1},
        {0x108C, 0x10A0, 1000000000u, 100000, 4500, 7.38f, 7, 1, 0, false, true, false, 1},
        {0x1090, 0x10A4, 1000000000u, 100000, 4500, 6.2f, 4, 1, 0, false, true, false, 2},
        {0x101A, 0x102E, 3600000000u, 100000, 4700, 6.45f, 15, 1, 4, true, false, true, 4},
        {0x4020, 0x4021, 3600000000u, 100000, 4700, 6.45f, 15, 1, 4, true, true, true, 2},
        {0x101C, 0x1030, 3600000000u, 10000, 4700, 6.45f, 15, 2, 4, true, false, true, 4},
        {0x101B, 0x102F, 3600000000u, 10000, 4700, 6.45f, 15, 2, 4, true, true, true, 1},
    };
    for (const Case& c : cases) {
        for (std::uint16_t pid : {c.pid, c.second}) {
            SCOPED_TRACE(testing::Message() << std::hex << pid);
            CSonyCcdModel* m = Make(pid);
            ASSERT_NE(m, nullptr);
            unsigned lo = 0, hi = 0, def = 0;
            EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
            EXPECT_EQ(lo, 60u);
            EXPECT_EQ(hi, c.expMax);
            EXPECT_EQ(def, c.expDefault);
            EXPECT_EQ(m->exposureMax, c.expMax);
            EXPECT_EQ(m->triggerModeExposure, 5000000u);
            std::uint16_t glo = 0, ghi = 0, gdef = 0;
            EXPECT_EQ(m->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
            EXPECT_EQ(glo, 100);
            EXPECT_EQ(ghi, c.gainMax);
            EXPECT_EQ(gdef, 100);
            const unsigned last = m->Constants().resolutionCount - 1;
            float x = 0, y = 0;
            EXPECT_EQ(m->get_PixelSize(last, &x, &y), S_OK);
            EXPECT_NEAR(x, c.pixelLast, 1e-5);
            EXPECT_EQ(m->get_PixelSize(last + 1, &x, &y), E_INVALIDARG);
            EXPECT_EQ(m->QueryParam(1), c.query);
            EXPECT_EQ(m->QueryParam(0), c.query);
            ParameterSet p{};
            m->get_DefaultParams(&p);
            EXPECT_EQ(p.speed, c.speed);
            EXPECT_EQ(p.fan, c.fan);
            EXPECT_EQ(p.blackLevel, 0);
            EXPECT_EQ(p.videoExposure, c.expDefault);
            EXPECT_EQ(p.triggerExposure, 5000000u);
            EXPECT_EQ(m->speedLevel, c.speed);
            EXPECT_EQ(m->pixelFormat, 3);
            EXPECT_EQ(m->PLModelHookD(), c.cooled ? 106 : 0);
            EXPECT_EQ(m->Constants().bayer, c.bayer);
            double matrix[9] = {};
            std::int32_t gains[3] = {};
            m->DefaultColorMatrix(matrix);
            m->DefaultWBGain(gains);
            EXPECT_EQ(gains[1], c.colour ? 256 : 0);
            EXPECT_EQ(matrix[0] != 0.0, c.colour);
            // The version word: by request 10 at 0xFEFF, or the front end's 0xFFF0.
            cam->ClearLog();
            std::uint16_t version = 0;
            EXPECT_EQ(m->GetFpgaVersion(&version), S_OK);
            bool read10 = false;
            for (const auto& e : cam->Requests()) read10 |= e.request == 10 && e.index == 0xFEFF;
            EXPECT_EQ(read10, c.versionAtFeff);
        }
    }
    // The word at 0xFEFF is the FPGA's (the first group's four cameras read it there too); a
    // closed camera answers E_FAIL and leaves the caller's value.
    for (std::uint16_t pid : {0x101A, 0x103A}) {
        SCOPED_TRACE(pid);
        CSonyCcdModel* m = Make(pid);
        std::uint16_t version = 0;
        EXPECT_EQ(m->GetFpgaVersion(&version), S_OK);
        EXPECT_EQ(version, 0x0105);
        m->StopSensor();
        version = 7;
        EXPECT_EQ(m->GetFpgaVersion(&version), E_FAIL);
        EXPECT_EQ(version, 7);
    }
    // The colour data of each colour model.
    double matrix[9] = {};
    std::int32_t gains[3] = {};
    Make(0x1082)->DefaultWBGain(gains);
    EXPECT_EQ(std::vector<std::int32_t>(gains, gains + 3), (std::vector<std::int32_t>{348, 256, 393}));
    Make(0x108C)->DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[4], 1.628065);
    Make(0x1090)->DefaultWBGain(gains);
    EXPECT_EQ(std::vector<std::int32_t>(gains, gains + 3), (std::vector<std::int32_t>{425, 256, 474}));
    Make(0x4020)->DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[5], -0.1849);
    Make(0x101B)->DefaultWBGain(gains);
    EXPECT_EQ(std::vector<std::int32_t>(gains, gains + 3), (std::vector<std::int32_t>{349, 256, 395}));
}

// 0x101B carries the display name of 0x11D4, so the two keep their settings under one key;
// each reads them back within its own ranges.
TEST_F(SonyCcdMemberTest, SharedSettingsKeyIsReadWithinEachModelsRanges)
{
    const char* root = "Software\\Brennomar\\capi";
    Make(0x11D4, false, root);
    const std::string key = model->registryPath;
    EXPECT_NE(key.find(FindModelByPid(0x11D4)->record->name), std::string::npos) << key;
    Drop();
    // 0x11D4's half size, a speed, fan, exposure and gain past both models' limits.
    // Each camera object writes its settings back when it goes, so they are stored afresh
    // before each one.
    auto store = [&] {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : {std::pair<const char*, DWORD>{"FrameRate", 7},
                                          {"ExposureTime", 4000000000u},
                                          {"VideoModeTime", 4000000000u},
                                          {"ExposureAGain", 9000},
                                          {"Fan", 9},
                                          {"PreviewSize", 1}}) {
            ASSERT_EQ(RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                      ERROR_SUCCESS);
        }
        RegCloseKey(k);
    };
    struct Case {
        std::uint16_t pid;
        unsigned previewIndex;
    };
    for (const Case& c : {Case{0x11D4, 1}, Case{0x101B, 0}, Case{0x102F, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        store();
        CSonyCcdModel* m = Make(c.pid, false, root);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::string(m->registryPath), key);
        unsigned index = 9;
        EXPECT_EQ(Zarvix_get_eSize(handle, &index), S_OK);
        EXPECT_EQ(index, c.previewIndex);
        EXPECT_EQ(m->speedLevel, 2);
        EXPECT_EQ(m->fanSpeed, 4);
        PLContext* ctx = m->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        unsigned hi = 0;
        m->get_ExpTimeRange(nullptr, &hi, nullptr);
        EXPECT_EQ(m->videoModeExposure, hi);
        std::uint16_t ghi = 0;
        m->get_ExpoAGainRange(nullptr, &ghi, nullptr);
        EXPECT_EQ(ctx->appliedGain, ghi);
        int w = 0, h = 0;
        EXPECT_EQ(Zarvix_get_Size(handle, &w, &h), S_OK);
        EXPECT_EQ(w, c.previewIndex ? 688 : 1376);
    }
}
