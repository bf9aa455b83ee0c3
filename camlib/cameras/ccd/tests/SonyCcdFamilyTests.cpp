// The Sony-CCD family bodies on the simulated camera and virtual time: what a model
// programs is read back from the simulator's log as (address, value) pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ccd/Model103A.h"
#include "ccd/tests/SonyCcdRig.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCcd.h"
#include "win/Clock.h"

using usbdev::SimBus;
using usbdev::SimCamera;
using usbdev::SimLogEntry;
using usbdev::SimSpace;

using namespace ccdtest;

// Each model through its row's factory, on the shared rig.
class SonyCcdModelTest : public SonyCcdRowRig {
protected:
    // The exposure writes a model makes for `t` at its current line time.
    std::vector<Pair> ExposureWrites(std::uint32_t t, const ccd::ExposureLaw& law)
    {
        // Reads lineTime and frameLines when called, so the result is right only after the
        // bring-up or speed change under test has set them. The two pairs come in the order the
        // model writes them: shutter word first, then frame length.
        const ccd::ExposureWords x = ccd::ComputeExposure(t, model->lineTime, model->frameLines, law);
        return {{0x075, x.shutter}, {0x4000, x.frame}};
    }
};

// Compares two bring-ups with stored listings. Later tests build the same kind of sequence by
// hand, so a failure here alone points to a part of the log they do not spell out.
TEST_F(SonyCcdModelTest, GoldenBringUps)
{
    CSonyCcdModel* m = Make<CModel103A>(0x103A);
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_103a_index0.txt");
    m = Make<CModel11D4>(0x11D4);
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("bringup_11d4_index1.txt");
}

TEST(SonyCcdLawTest, ExposureGainAndSpeedLaws)
{
    using namespace ccd;
    // The writers differ in their upper limit: A clamps at 3,600,000,000 us and B at 1,000,000,000
    // us. The 4,000,000,000 us inputs below exceed both and still fit in 32 bits.
    const ExposureLaw a = ExposureLawOf(ExposureWriter::A), b = ExposureLawOf(ExposureWriter::B);
    // Clamped to 60 us and to the writer's maximum.
    EXPECT_EQ(ComputeExposure(0, 3184, 2261, a).lines, ComputeExposure(60, 3184, 2261, a).lines);
    EXPECT_EQ(ComputeExposure(4000000000u, 3184, 2261, a).lines, ComputeExposure(3600000000u, 3184, 2261, a).lines);
    EXPECT_EQ(ComputeExposure(4000000000u, 3900, 1200, b).lines, 13736153u);
    // Shorter than a line: one line; reaching the frame: the frame stretches.
    ExposureWords x = ComputeExposure(60, 3184, 2261, a);
    // The shutter word is the frame length minus the exposure lines, shifted left by 14. One line
    // in a frame of 2261 gives 2260 << 14, and the frame keeps its length because the exposure
    // fits inside it.
    EXPECT_EQ(x.lines, 1u);
    EXPECT_EQ(x.shutter, 2260u << 14);
    EXPECT_EQ(x.frame, 2261u);
    x = ComputeExposure(10000, 3184, 2261, a);
    EXPECT_EQ(x.lines, 169u);
    EXPECT_EQ(x.shutter, (2261u - 169u) << 14);
    // 1830 is the line length of 0x8826 and 2070 the extension its speed level 0 adds. The
    // 13736153 lines far exceed the 1200-line frame, so the frame becomes one line longer than the
    // exposure, and the remaining difference of 1 gives the shutter word 1 << 14 = 16384.
    x = ComputeExposure(1000000000, 1830 + 2070, 1200, b);
    EXPECT_EQ(x.lines, 13736153u);
    EXPECT_EQ(x.frame, 13736154u);
    EXPECT_EQ(x.shutter, 16384u);
    // The AD9928 gain law.
    EXPECT_EQ(GainCode(100, kGainC), 30u);
    EXPECT_EQ(GainCode(3900, kGainE), 1023u);
    // Speed level 1 on writer A and any level above a table: no extension.
    EXPECT_EQ(LineExtension(SpeedWriter::A, 1), 0u);
    // A smaller level number means a longer line: writer A adds 800 clocks at level 0 and none at
    // level 1. Writers B and C still add clocks at level 1.
    EXPECT_EQ(LineExtension(SpeedWriter::A, 0), 800u);
    EXPECT_EQ(LineExtension(SpeedWriter::B, 1), 30u);
    EXPECT_EQ(LineExtension(SpeedWriter::C, 1), 700u);
    // Level 2 is the default speed of 0x8826, 0x8825 and 0x11D4, so a table lookup past its end
    // has to yield zero and not a stray value.
    for (SpeedWriter w :
         {SpeedWriter::A, SpeedWriter::B, SpeedWriter::C, SpeedWriter::D, SpeedWriter::E, SpeedWriter::F})
        EXPECT_EQ(LineExtension(w, 2), 0u);
}

// Spells out the whole write sequence of a bring-up, in order: probe code, base registers, sixteen
// timing words, geometry, speed block, two exposures, then the trigger writes. An extra, missing
// or swapped write fails the comparison.
TEST_F(SonyCcdModelTest, BringUpAOfTheFullReadout)
{
    CModel103A* m = Make<CModel103A>(0x103A);
    ASSERT_TRUE(m->ApplyResolution(0));
    std::vector<Pair> want = {{0xFFFB, 0x694}, {0x000, 20}, {0x138, 0xA2003}, {0x5000, 1}};
    const std::uint32_t v[16] = {0x1,    0x100000, 0xC70,  0x46000, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x8D5,
                                 0x2002, 0x0,      0x1FFF, 0x1FFF,  0x1FFF,    0x1FFF,    0x1FFF,    0x1FFF};
    // The sixteen words go to consecutive addresses, 0x560 to 0x56F, in table order.
    for (std::uint32_t i = 0; i < 16; ++i) want.emplace_back(0x560 + i, v[i]);
    // 0x2000 carries the line length and 0x4000 the frame length. The exposure writes further on
    // send 0x4000 again, because a long exposure may have to stretch the frame.
    Append(want, {{0x1000, 436}, {0x2000, 3184}, {0x3000, 61}, {0x4000, 2261}, {0x1300, 2748}, {0x1400, 2200}});
    // Speed 1 on writer A: no line extension.
    Append(want, SpeedWritesAForm(0, 436, 3184, 61, 2261, 0x2EE000, 0x1A02177, 0x32C17B));
    // The speed change writes the pipeline's exposure again, then the bring-up's 10,000 us:
    // 169 lines of 3184 clocks.
    Append(want, ExposureWrites(m->hardwareExposure, ccd::ExposureLawOf(ccd::ExposureWriter::A)));
    Append(want, {{0x075, (2261u - 169u) << 14}, {0x4000, 2261}});
    // Reads as three pairs: run (0, 0xFFFF), stop (0, 0) and run again (0, 0xFFFF). The same pairs
    // appear alone in TriggerModesAndStops for mode 0 and for StopSensor.
    Append(want, {{0x1500, 0}, {0x1500, 0xFFFF}, {0x1500, 0}, {0x1500, 0}, {0x1500, 0}, {0x1500, 0xFFFF}});
    ExpectSequence(Pairs(*cam), want);
    // The probe answered at once: no pause before the base registers; 800 ms of free run.
    const auto w = FrontEndWrites(*cam);
    EXPECT_EQ(w[1].ms, w[0].ms);
    // Counted from the end, the last six entries are the trigger writes. Size - 5 is the first
    // 0xFFFF and size - 4 the zero that ends that run, so the difference is the length of the free
    // run.
    EXPECT_EQ(w[w.size() - 4].ms - w[w.size() - 5].ms, 800u);
    EXPECT_EQ(m->lineTime, 3184);
}

// Sets the speed level before the bring-up, so the speed block inside it already carries the level
// 0 extension. Then it changes the level on the running model and checks that the line time
// follows.
TEST_F(SonyCcdModelTest, BringUpBOfTheLineReadoutAndSpeedZero)
{
    CModel1039* m = Make<CModel1039>(0x1039);
    m->speedLevel = 0;
    ASSERT_TRUE(m->ApplyResolution(1));
    const auto got = Pairs(*cam);
    // Layout of the log: entries 0 to 3 are the probe and base registers, 4 to 19 the timing
    // words, 20 to 25 the geometry, 26 to 43 the speed block. The size check keeps the fixed
    // offsets below inside the vector.
    ASSERT_GE(got.size(), 4u + 16 + 6 + 18u);
    EXPECT_EQ(got[2], Pair(0x138, 0xA2504));
    EXPECT_EQ(got[4], Pair(0x560, 0x300801));
    EXPECT_EQ(got[7], Pair(0x563, 0xA001));
    const std::vector<Pair> geometry = {{0x1000, 436},  {0x2000, 3184}, {0x3000, 140},
                                        {0x4000, 1301}, {0x1300, 2748}, {0x1400, 1092}};
    ExpectSequence({got.begin() + 20, got.begin() + 26}, geometry);
    ExpectSequence({got.begin() + 26, got.begin() + 44},
                   SpeedWritesAForm(800, 436, 3184, 140, 1301, 0x2EE000, 0x1A02177, 0x32C17B));
    // 3184 + 800. Register 0x2000 was written with the bare 3184 in the geometry, so lineTime is
    // the value that includes the extension and the one exposures are computed from.
    EXPECT_EQ(m->lineTime, 3984);
    // A speed change on the caller's thread: writer B at level 1 is 30 clocks longer.
    cam->ClearLog();
    m->put_Speed(1, false);
    const auto speed = Pairs(*cam);
    ASSERT_GE(speed.size(), 18u);
    ExpectSequence({speed.begin(), speed.begin() + 18},
                   SpeedWritesAForm(30, 436, 3184, 140, 1301, 0x2EE000, 0x1A02177, 0x32C17B));
    // 3184 + 30, not 3984 + 30: a new extension replaces the previous one and is added to the base
    // line length.
    EXPECT_EQ(m->lineTime, 3214);
}

// Runs four models through one check. The table holds what differs between them, and the loop
// walks the log with a cursor in the fixed order probe, base, 0x5000, optional timing words,
// geometry.
TEST_F(SonyCcdModelTest, BringUpsCToGWriteTheirConstants)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t probeReg, probeCode;
        // Excludes the probe code before it and the 0x5000 write after it, which the loop checks
        // separately.
        std::vector<Pair> base;
        std::vector<Pair> geometry;
        std::uint32_t pulseMs;
        bool pauseFirst, vtiming;
    };
    const Case cases[] = {
        {0x8826,
         0xFFF9,
         0x825,
         {{0x138, 0xA3B11}, {0x000, 20}},
         {{0x1000, 454}, {0x2000, 1830}, {0x3000, 140}, {0x4000, 1200}, {0x1300, 1376}, {0x1400, 1040}},
         800,
         false,
         false},
        {0x11D4,
         0xFFF9,
         0x825,
         {{0x1100, 1}, {0x138, 0xA3F1D}, {0x034, 0x11C04}, {0x036, 0x6666666}, {0x037, 0x6666666}, {0x000, 20}},
         {{0x1000, 453}, {0x2000, 1829}, {0x3000, 140}, {0x4000, 1181}, {0x1300, 1376}, {0x1400, 1040}, {0x2800, 0}},
         300,
         true,
         true},
        {0x101D,
         0xFFFD,
         0x814,
         {{0x1200, 1}, {0x000, 20}},
         {{0x1000, 484}, {0x2000, 3872}, {0x3000, 56}, {0x4000, 3139}, {0x1300, 3388}, {0x1400, 2712}, {0x2800, 0}},
         600,
         true,
         true},
        {0x1022,
         0xFFFC,
         0x834,
         {{0x1100, 1}, {0x138, 0xA2808}, {0x034, 0x11C0D}, {0x104, 4}, {0x000, 20}},
         {{0x1000, 452}, {0x2000, 4702}, {0x3000, 76}, {0x4000, 3144}, {0x1300, 4248}, {0x1400, 2836}, {0x2800, 0}},
         600,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        CSonyCcdModel* m = Make<CSonyCcdModel>(c.pid);
        ASSERT_TRUE(m->ApplyResolution(0));
        const auto w = FrontEndWrites(*cam);
        const auto got = Pairs(*cam);
        // Index of the next unchecked entry. For 0x8826 the geometry starts at 1 + 2 + 1 = 4; for
        // 0x11D4 it starts at 1 + 6 + 1 + 16 = 24. A block that gains or loses a write shifts
        // every later comparison.
        std::size_t at = 0;
        EXPECT_EQ(got[at++], Pair(c.probeReg, c.probeCode));
        // D to G pause 100 ms before their first read; A to C read at once.
        EXPECT_EQ(w[1].ms - w[0].ms, c.pauseFirst ? 100u : 0u);
        ExpectSequence({got.begin() + 1, got.begin() + 1 + static_cast<std::ptrdiff_t>(c.base.size())}, c.base);
        at += c.base.size();
        // Here and for the timing words only the address is compared, so a wrong value in them
        // does not fail this test.
        EXPECT_EQ(got[at++].first, 0x5000u);
        if (c.vtiming) {
            for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(got[at + i].first, 0x560 + i);
            at += 16;
        }
        ExpectSequence({got.begin() + static_cast<std::ptrdiff_t>(at),
                        got.begin() + static_cast<std::ptrdiff_t>(at + c.geometry.size())},
                       c.geometry);
        // The free-run pulse: its length between the first run and the stop.
        const std::size_t n = w.size();
        EXPECT_EQ(w[n - 4].ms - w[n - 5].ms, c.pulseMs);
    }
}

TEST_F(SonyCcdModelTest, HalfSizeIndexAndProbeFailures)
{
    // Index 1 of the in-camera half size: 0x2800 = 1, then 0x2900 = 0.
    CSonyCcdModel* m = Make<CModel11D4>(0x11D4);
    ASSERT_TRUE(m->ApplyResolution(1));
    auto got = Pairs(*cam);
    const Pair w2800(0x2800, 1), w2900(0x2900, 0);
    // Searches for the pair with value 1, because index 0 writes 0x2800 as 0. The assertion on the
    // iterator must come before the next entry is read.
    auto it = std::find(got.begin(), got.end(), w2800);
    ASSERT_NE(it, got.end());
    EXPECT_EQ(*(it + 1), w2900);
    // The probe answering later: polls 100 ms apart on D.
    Sim([](usbdev::CcdSimState& s) {
        // Clears the count left by the first bring-up, so that the two unanswered reads are
        // counted from this ApplyResolution.
        s.probeReads = 0;
        s.probeAfterReads = 2;
    });
    cam->ClearLog();
    ASSERT_TRUE(m->ApplyResolution(0));
    auto w = FrontEndWrites(*cam);
    // The 100 ms pause before the first read plus two more polling steps of 100 ms.
    EXPECT_EQ(w[1].ms - w[0].ms, 300u);
    // Never: false after 3000 ms, nothing written after the probe code.
    for (std::uint16_t pid : {0x103A, 0x11D4}) {
        SCOPED_TRACE(pid);
        m = Make<CSonyCcdModel>(pid);
        Sim([](usbdev::CcdSimState& s) { s.probeNever = true; });
        const std::uint64_t t0 = win::CurrentClock().NowMs();
        EXPECT_FALSE(m->ApplyResolution(0));
        const std::uint64_t spent = win::CurrentClock().NowMs() - t0;
        EXPECT_GE(spent, 3000u);
        EXPECT_LE(spent, 3140u);
        EXPECT_EQ(Pairs(*cam).size(), 1u);
    }
}

TEST_F(SonyCcdModelTest, SpeedWritersCAndEAndExposureWriters)
{
    CSonyCcdModel* m = Make<CModel8826>(0x8826);
    ASSERT_TRUE(m->ApplyResolution(0));
    // Drops the bring-up from the log, so that the speed block starts at entry 0.
    cam->ClearLog();
    m->put_Speed(0, true);
    const std::vector<Pair> wantC = SpeedWritesC(2070);
    auto got = Pairs(*cam);
    ASSERT_GE(got.size(), wantC.size());
    ExpectSequence({got.begin(), got.begin() + static_cast<std::ptrdiff_t>(wantC.size())}, wantC);
    // Writer B at 1e9 us on a 3900-clock line: the frame stretches one line past the exposure.
    cam->ClearLog();
    // The line is 3900 clocks here only because put_Speed(0) ran just before: 1830 + 2070. At
    // another level the expected line count would differ.
    m->put_ExpoTime(1000000000);
    ExpectSequence(Pairs(*cam), {{0x075, 16384}, {0x4000, 13736154}});
    cam->ClearLog();
    // Clamped to writer B's limit, this gives the same words as the previous call. The writes
    // still appear in the cleared log, so the model does not skip an unchanged exposure.
    m->put_ExpoTime(4000000000u);
    ExpectSequence(Pairs(*cam), {{0x075, 16384}, {0x4000, 13736154}});
    // Writer E (0x101D) at level 0.
    m = Make<CModel101D>(0x101D);
    ASSERT_TRUE(m->ApplyResolution(0));
    cam->ClearLog();
    m->put_Speed(0, true);
    got = Pairs(*cam);
    ASSERT_GE(got.size(), 18u);
    ExpectSequence({got.begin(), got.begin() + 18},
                   SpeedWritesAForm(800, 484, 3872, 56, 3139, 0x362001, 0x1E021B0, 0x3981B1));
}

TEST_F(SonyCcdModelTest, GainAndBlackLevelRegisters)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t percent;
        Pair want;
    };
    // A second value of 0 means that no literal code is given and only the address and the gain
    // law are checked. The literals 30 and 1023 test the law independently, since the other
    // comparison calls the same GainCode as the expected value.
    const Case cases[] = {
        {0x103A, 100, {0x105, 0}},  {0x11D4, 100, {0x005, 30}}, {0x1022, 3900, {0x105, 1023}},
        {0x8826, 4700, {0x105, 0}}, {0x101D, 4300, {0x105, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        CSonyCcdModel* m = Make<CSonyCcdModel>(c.pid);
        m->put_ExpoAGain(c.percent);
        const auto got = Pairs(*cam);
        // One gain call must give exactly one write.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, c.want.first);
        const ccd::GainWriter w = m->Constants().gain;
        EXPECT_EQ(got[0].second, ccd::GainCode(c.percent, w));
        if (c.want.second) {
            EXPECT_EQ(got[0].second, c.want.second);
        }
    }
    // Black level: 0x106 shifted by 6 at eight bits, as given in a deep format.
    CSonyCcdModel* m = Make<CModel103A>(0x103A);
    // Format 0 is the eight-bit case: 5 << 6 = 320. Format 3 is a deep one and passes 5 through.
    m->pixelFormat = 0;
    m->put_BlackLevelHw(5);
    m->pixelFormat = 3;
    m->put_BlackLevelHw(5);
    ExpectSequence(Pairs(*cam), {{0x106, 320}, {0x106, 5}});
    m = Make<CModel11D4>(0x11D4);
    // A model without a black level register reports that and must leave the camera untouched,
    // hence the check for an empty log.
    EXPECT_EQ(m->put_BlackLevelHw(5), E_NOTIMPL);
    EXPECT_TRUE(Pairs(*cam).empty());
}

TEST_F(SonyCcdModelTest, TemperatureCoolerAndFan)
{
    CSonyCcdModel* m = Make<CModel103A>(0x103A);
    struct Case {
        std::optional<std::uint32_t> word;
        HRESULT result;
        std::int16_t tenths;
    };
    // The low 16 bits are a signed count of tenths: 0xFF9C is -100 and 0x00FA is 250. The word
    // 0x7FFFFFFF and a missing word both fail, and the caller's value must stay as it was.
    const Case cases[] = {
        {0xFF9C, S_OK, -100}, {0x00FA, S_OK, 250}, {0x7FFFFFFF, E_FAIL, 77}, {std::nullopt, E_FAIL, 77}};
    for (const Case& c : cases) {
        Sim([&](usbdev::CcdSimState& s) { s.temperature = c.word; });
        // 77 is a marker. Finding it again after a failure shows that the output was not written.
        std::int16_t t = 77;
        EXPECT_EQ(m->GetTemperature(&t), c.result);
        EXPECT_EQ(t, c.tenths);
    }
    cam->ClearLog();
    // A negative target goes out as its 16-bit two's complement: 65536 - 300 = 0xFED4, without
    // sign bits above bit 15.
    m->put_TecTargetHw(-300);
    m->put_TecTargetHw(7);
    ExpectSequence(Pairs(*cam), {{0x2600, 0xFED4}, {0x2600, 7}});
    cam->ClearLog();
    // A non-zero level sends 0xB000 and 0x2400 before the level's own value in 0x2300, even when
    // the fan already runs. Level 0 takes another path, 0xE000 then 0xF000.
    m->put_FanHw(4);
    m->put_FanHw(1);
    m->put_FanHw(0);
    ExpectSequence(Pairs(*cam), {{0xB000, 0},
                                 {0x2400, 1000},
                                 {0x2300, 100},
                                 {0xB000, 0},
                                 {0x2400, 1000},
                                 {0x2300, 20},
                                 {0xE000, 0},
                                 {0xF000, 0}});
    cam->ClearLog();
    // Switching on writes 0x2700 = 1 last, after its three preparing writes; switching off clears
    // 0x2700 first and then writes 0xF000.
    m->put_TecHw(true);
    m->put_TecHw(false);
    ExpectSequence(Pairs(*cam), {{0xB000, 0}, {0xD000, 0}, {0xA000, 48}, {0x2700, 1}, {0x2700, 0}, {0xF000, 0}});
    // Closed: no temperature.
    m->StopSensor();
    std::int16_t t = 5;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 5);
    // The uncooled models keep the base bodies.
    m = Make<CModel8826>(0x8826);
    EXPECT_NE(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(m->PLModelHookD(), 0);
    EXPECT_EQ(Make<CModel103A>(0x103A)->PLModelHookD(), 106);
}

TEST_F(SonyCcdModelTest, TriggerModesAndStops)
{
    // Counts the control requests with code 42. These are not register writes, so they do not show
    // up in Pairs.
    auto dmaClears = [&] {
        int n = 0;
        for (const auto& e : cam->Requests()) n += e.request == 42;
        return n;
    };
    struct Case {
        std::uint16_t pid;
        std::uint8_t mode;
        std::vector<Pair> want;
    };
    // An empty list marks a mode the model does not support: no trigger register is written, but
    // the loop still expects one DMA clear and the basic 30 ms.
    const Case cases[] = {
        {0x103A, 0, {{0x1500, 0}, {0x1500, 0xFFFF}}},
        {0x103A, 1, {{0x1500, 0}, {0x1500, 0}, {0x2500, 1}}},
        {0x103A, 2, {{0x1500, 0}, {0x1500, 0}, {0x2500, 0}, {0x1500, 0}, {0x1500, 1}}},
        {0x103A, 3, {}},
        {0x8826, 0, {{0x1500, 0}, {0x1500, 0xFFFF}}},
        {0x8826, 1, {{0x1500, 0}, {0x1500, 0}}},
        {0x8826, 2, {}},
        {0x11D4, 2, {{0x1500, 0}, {0x1500, 0}, {0x2500, 0}, {0x1500, 0}, {0x1500, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " mode " << int(c.mode));
        CSonyCcdModel* m = Make<CSonyCcdModel>(c.pid);
        m->triggerMode_ = c.mode;
        const std::uint64_t t0 = win::CurrentClock().NowMs();
        m->ApplyTriggerMode();
        ExpectSequence(Pairs(*cam), c.want);
        EXPECT_EQ(dmaClears(), 1);
        const bool v2 = c.pid != 0x103A;
        // Variant 2 adds 10 ms for every two writes, with integer division. Mode 0 on 0x8826 has
        // two writes and takes 40 ms; mode 2 on 0x11D4 has five, so 30 + 10 * 2 = 50 ms; an
        // unsupported mode stays at 30 ms.
        const std::uint64_t pauses = 30 + (v2 ? 10u * (c.want.size() / 2) : 0u);
        EXPECT_EQ(win::CurrentClock().NowMs() - t0, pauses);
    }
    // Stop: 10 ms, the trigger stopped (variant 2 with its pause), the transport closed.
    for (std::uint16_t pid : {0x103A, 0x8826}) {
        CSonyCcdModel* m = Make<CSonyCcdModel>(pid);
        const std::uint64_t t0 = win::CurrentClock().NowMs();
        m->StopSensor();
        ExpectSequence(Pairs(*cam), {{0x1500, 0}, {0x1500, 0}});
        EXPECT_EQ(win::CurrentClock().NowMs() - t0, pid == 0x8826 ? 20u : 10u);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

TEST_F(SonyCcdModelTest, OpensAndTheirFailures)
{
    // An identity that never answers: false after 2000 ms, nothing left open; a later open works.
    for (std::uint16_t pid : {0x103A, 0x8825, 0x11D4}) {
        SCOPED_TRACE(pid);
        // False leaves the model unopened, so that OpenDevice is first called under the failure
        // set on the next line.
        CSonyCcdModel* m = Make<CSonyCcdModel>(pid, false);
        Sim([](usbdev::CcdSimState& s) { s.identityNever = true; });
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 0);
        Sim([](usbdev::CcdSimState& s) { s.identityNever = false; });
        // The failed attempt also talked to the camera. Without clearing, its start requests would
        // be counted with those of the second open.
        cam->ClearLog();
        EXPECT_TRUE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 1);
        // The transport's start is 1, 0, 1; 0x8825 sends one more 1 before its poll.
        std::vector<std::uint16_t> inits;
        for (const auto& e : cam->Requests())
            if (e.request == 1 && e.index == 15) inits.push_back(e.value);
        const std::vector<std::uint16_t> once = {1, 0, 1}, withOne = {1, 0, 1, 1};
        EXPECT_EQ(inits, pid == 0x8825 ? withOne : once);
    }
}

TEST_F(SonyCcdModelTest, ConstantsRangesAndTemplateSlots)
{
    // Expected values for each model. pixel1 belongs to the last resolution index, query1 and
    // query0 to QueryParam(1) and QueryParam(0), and colour decides whether the white balance and
    // matrix defaults are non-zero.
    struct Case {
        std::uint16_t pid;
        unsigned expMax, expDefault;
        std::uint16_t gainMax;
        float pixel1; // at the last index
        int query1, query0;
        std::uint8_t speed, fan;
        bool colour;
    };
    const Case cases[] = {
        {0x103A, 3600000000u, 100000, 4700, 4.54f, 13, 7, 1, 4, false},
        {0x1039, 3600000000u, 100000, 4700, 4.54f, 13, 7, 1, 4, false},
        {0x8826, 1000000000u, 10000, 4700, 6.45f, 15, 15, 2, 0, false},
        {0x8825, 1000000000u, 10000, 4700, 6.45f, 15, 15, 2, 0, false},
        {0x11D4, 3600000000u, 100000, 4700, 12.9f, 25, 25, 2, 4, true},
        {0x101D, 3600000000u, 100000, 4300, 7.38f, 7, 7, 1, 4, true},
        {0x1022, 3600000000u, 100000, 3900, 6.2f, 4, 4, 1, 4, false},
        {0x1021, 3600000000u, 100000, 3900, 6.2f, 4, 4, 1, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        // Left unopened on purpose: ranges, pixel sizes and defaults have to be available without
        // a connected transport.
        CSonyCcdModel* m = Make<CSonyCcdModel>(c.pid, false);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(lo, 60u);
        EXPECT_EQ(hi, c.expMax);
        EXPECT_EQ(def, c.expDefault);
        std::uint16_t glo = 0, ghi = 0, gdef = 0;
        EXPECT_EQ(m->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
        EXPECT_EQ(ghi, c.gainMax);
        // The last valid index comes from the model's own count, so last + 1 is the first one that
        // must be refused.
        const unsigned last = m->Constants().resolutionCount - 1;
        float x = 0, y = 0;
        EXPECT_EQ(m->get_PixelSize(last, &x, &y), S_OK);
        EXPECT_NEAR(x, c.pixel1, 1e-5);
        EXPECT_EQ(m->get_PixelSize(last + 1, &x, &y), E_INVALIDARG);
        EXPECT_EQ(m->get_PixelSize(0, nullptr, nullptr), E_POINTER);
        EXPECT_EQ(m->QueryParam(1), c.query1);
        EXPECT_EQ(m->QueryParam(0), c.query0);
        ParameterSet p{};
        m->get_DefaultParams(&p);
        EXPECT_EQ(p.speed, c.speed);
        EXPECT_EQ(p.fan, c.fan);
        EXPECT_EQ(p.triggerExposure, 5000000u);
        EXPECT_EQ(p.videoExposure, c.expDefault);
        EXPECT_EQ(p.blackLevel, c.pid == 0x103A || c.pid == 0x1039 || c.pid == 0x8826 || c.pid == 0x8825 ? 3 : 0);
        // The model's own fields must already hold the defaults that get_DefaultParams reports,
        // before anyone applies them.
        EXPECT_EQ(m->speedLevel, c.speed);
        EXPECT_EQ(m->pixelFormat, 3);
        // Filled with ones so that a monochrome model passes only if it really writes zeros; a
        // body that left the arrays alone would fail.
        double matrix[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        std::int32_t gains[3] = {1, 1, 1};
        m->DefaultColorMatrix(matrix);
        m->DefaultWBGain(gains);
        EXPECT_EQ(gains[1], c.colour ? 256 : 0);
        EXPECT_EQ(matrix[0] != 0.0, c.colour);
    }
    // The frame size of the helper: the current size binned by the low 7 bits, kept even.
    CSonyCcdModel* m = Make<CModel8826>(0x8826, false);
    m->frameWidth = 1375;
    m->frameHeight = 1040;
    // 0x82 & 0x7F = 2, so the high bit does not affect the size. 1375 / 2 = 687 is rounded down to
    // the even 686, and 1040 / 2 = 520 is even already.
    m->binningFactor_ = 0x82;
    std::int32_t w = 0, h = 0;
    m->get_FrameSize(&w, &h);
    EXPECT_EQ(w, 686);
    EXPECT_EQ(h, 520);
    // Factor 1 returns the size as it is. The odd 1375 stays odd, so the rounding to even applies
    // only when binning.
    m->binningFactor_ = 1;
    m->get_FrameSize(&w, &h);
    EXPECT_EQ(w, 1375);
    EXPECT_EQ(h, 1040);
}

// One thread sets gain and exposure without pause while the other switches the speed 200 times.
// The speed block has to reach the camera as one unit, so the log is searched for foreign writes
// inside it.
TEST_F(SonyCcdModelTest, SpeedWritesStayWholeBesideGainAndExposureSetters)
{
    CSonyCcdModel* m = Make<CModel103A>(0x103A);
    ASSERT_TRUE(m->ApplyResolution(0));
    cam->ClearLog();
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Runs from 100 to 4099 percent, which stays below this model's maximum of 4700.
            m->put_ExpoAGain(static_cast<std::uint16_t>(100 + i % 4000));
            m->put_ExpoTime(static_cast<std::uint32_t>(1000 + i));
        }
    });
    // The level alternates, starting with 0 after the bring-up's 1, so each call is a real change.
    for (int i = 0; i < 200; ++i) m->put_Speed(static_cast<std::uint16_t>(i % 2), true);
    stop = true;
    // Joined before the log is read, so that no further writes are added during the check.
    setter.join();
    // Each speed writer's 18 writes follow each other with nothing between them.
    const auto got = Pairs(*cam);
    int writers = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // 0x1800 is the first write of a speed block and serves as its marker.
        if (got[i].first != 0x1800) continue;
        ++writers;
        ASSERT_LE(i + 18, got.size());
        // Recovers the extension from the block itself: 1236 - 436 = 800 at level 0 and 436 - 436
        // = 0 at level 1. The remaining 17 writes must then agree with that extension, which
        // catches a mixture of two levels.
        const std::uint32_t e = got[i].second - 436;
        ExpectSequence(
            {got.begin() + static_cast<std::ptrdiff_t>(i), got.begin() + static_cast<std::ptrdiff_t>(i + 18)},
            SpeedWritesAForm(e, 436, 3184, 61, 2261, 0x2EE000, 0x1A02177, 0x32C17B));
    }
    // One block for each put_Speed call. It also keeps the loop from passing without having found
    // a block to check.
    EXPECT_EQ(writers, 200);
}
