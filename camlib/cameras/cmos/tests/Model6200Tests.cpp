// M6200, the sensor with its own processor: the bring-up with the processor's variables and
// its state change at both indexes, the state poll that gives up, the speed and exposure
// law, the four-channel gain in page 0, the flicker hook, the stop and the packed-YUV read.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model6200.h"

using namespace cmos;

// The expected codes fit v = q x 2 / 5, truncated and used as it is below 128, so 122 gives 48.
// From 128 on v is divided and a prefix added: 320 gives 128 / 2 + 128 = 192, and 700 gives 280 /
// 4 + 384 = 454. A v of 0 (q of 0 or 2) and a v of 512 (q of 1280) both fall back to 40, the code
// of 100 %.
TEST(Model6200Law, GainCodes)
{
    const std::pair<std::uint32_t, std::uint16_t> cases[] = {
        {100, 40}, {122, 48}, {138, 55}, {300, 120}, {320, 128 + 64}, {700, 384 + 70}, {0, 40}, {1280, 40}, {2, 40}};
    for (auto [q, code] : cases) EXPECT_EQ(GainCodeSoc(q), code) << q;
}

class Model6200Test : public CmosRigTest {
protected:
    // polls is how long the simulated processor keeps answering its old state; a negative count
    // means it never reports the new one. It is set after Make, so it governs the first
    // ApplyResolution.
    CModel6200* Make6200(int polls = 0)
    {
        auto* m = Make<CModel6200>(0x6200);
        WithState([&](usbdev::CmosSimState& s) { s.socStatePolls = polls; });
        return m;
    }
    // The values written to processor variable `v` since the mark, in order.
    std::vector<std::uint16_t> VariableWrites(std::uint16_t v)
    {
        std::vector<std::uint16_t> out;
        // A variable is written in two steps within page 1: 0xC6 takes its address, then 0xC8 its
        // value. The scan therefore tracks the page and the latest address while it collects
        // values. It assumes page 0 at the start, so a Mark set after the page select would hide
        // the writes that follow.
        std::uint16_t address = 0, page = 0;
        for (const auto& e : cam->Writes(usbdev::SimSpace::SensorWord)) {
            // Only the low byte is compared, because a page 1 register carries its page above it,
            // as 0x121 does for 0x21.
            const std::uint16_t reg = e.reg & 0xFF;
            if (e.reg == 0xF0) page = static_cast<std::uint16_t>(e.regValue);
            if (page == 1 && reg == 0xC6) address = static_cast<std::uint16_t>(e.regValue);
            if (page == 1 && reg == 0xC8 && address == v) out.push_back(static_cast<std::uint16_t>(e.regValue));
        }
        return out;
    }
};

TEST_F(Model6200Test, BringUpAtIndexOneAndTheStop)
{
    auto* m = Make6200(1);
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_6200_1.txt");
    EXPECT_EQ(cam->Geometry().width, 800u);
    EXPECT_EQ(cam->Geometry().height, 600u);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_6200.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
    Mark();
    m->StopSensor();
    EXPECT_TRUE(Events().empty()) << "a closed transport sends nothing";
}

TEST_F(Model6200Test, IndexZeroCommandsTwoAndWaitsForSeven)
{
    auto* m = Make6200(30);
    // Elapsed time is compared for equality below, which works only because the test clock
    // advances by the requested waits and not by real time.
    const std::uint64_t start = clock.clock().NowMs();
    ASSERT_TRUE(m->ApplyResolution(0));
    // 30 polls answer the old state: rounds of 12 polls, the third round's sixth poll sees 7.
    EXPECT_EQ(VariableWrites(0xA103), (std::vector<std::uint16_t>{5, 5, 2, 2, 2}));
    EXPECT_EQ(VariableWrites(0x2703), std::vector<std::uint16_t>{1600});
    EXPECT_EQ(VariableWrites(0x2709), std::vector<std::uint16_t>{1200});
    EXPECT_EQ(VariableWrites(0xA702), std::vector<std::uint16_t>{1});
    EXPECT_EQ(LastSensorWrite(0x121), -1) << "0x21 is index 1's only";
    EXPECT_EQ(cam->Geometry().width, 1600u);
    EXPECT_EQ(cam->Geometry().height, 1200u);
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    // 122 ms of bring-up, 3 x 5 ms, 30 x 50 ms of polls, then the speed's 50 ms.
    EXPECT_EQ(clock.clock().NowMs() - start, 122u + 15u + 1500u + 50u);
}

TEST_F(Model6200Test, ProcessorThatNeverReportsFailsAfterTenRounds)
{
    auto* m = Make6200(-1);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(0));
    // Ten rounds of 5 + 600 ms after 122 ms of bring-up make 6172 ms.
    EXPECT_EQ(clock.clock().NowMs() - start, 122u + 10u * (5u + 12u * 50u)) << "about six seconds";
    // The two extra writes are the 5s sent before the first round; each round then repeats its
    // command once.
    EXPECT_EQ(VariableWrites(0xA103).size(), 2u + 10u);
    int polls = 0;
    for (const std::string& e : Events()) {
        // Each read of 0xC8 is one poll, and the comparison adds 1 when it matches.
        polls += e == "R10 00C8";
        EXPECT_NE(e, "INIT 3") << "the bridge never starts";
    }
    EXPECT_EQ(polls, 120);
    EXPECT_EQ(LastSensorWrite(0x66), 0x1001) << "no speed after the failure";
}

TEST_F(Model6200Test, FailedPollsKeepPollingAndAnAnswerAfterThemCounts)
{
    // With no delay set, the processor would answer at once, so the failure below can come only
    // from the refused reads.
    auto* m = Make6200(0);
    WithState([](usbdev::CmosSimState& s) { s.failReads.insert(0xC8); });
    EXPECT_FALSE(m->ApplyResolution(1)) << "no read succeeds";
    Mark();
    WithState([](usbdev::CmosSimState& s) { s.failReads.clear(); });
    // The retry uses the same object, so a failed bring-up must not leave state behind that blocks
    // the next one.
    EXPECT_TRUE(m->ApplyResolution(1));
}

TEST_F(Model6200Test, SpeedExposureGainAndFlickerHook)
{
    auto* m = Make6200();
    ASSERT_TRUE(m->ApplyResolution(0));
    // Rows are (us x K + 1948) / 3896. K is 42 at speed 5: 8,436,220 / 3896 = 2165. At speed 6 it
    // is 48, and the longest exposure still fits 16 bits.
    EXPECT_EQ(m->ExposureRows(200816, 5), 2165);
    EXPECT_EQ(m->ExposureRows(2000000, 6), 24641);
    EXPECT_EQ(m->ExposureRows(100, 0), m->ExposureRows(163, 0)) << "clamped to the range";
    Mark();
    // K changes with the speed, so the row count in register 9 must be written again to keep the
    // same exposure time.
    m->put_Speed(3, false);
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 00F0 = 0000", "S11 0066 = 1702", "S11 0067 = 0502", "WAIT 50",
                                                  "S11 00F0 = 0000", "S11 0009 = 004D"}))
        << "10,000 us in the pipeline: (300,000 + 1948) / 3896 = 77 at K 30";
    Mark();
    m->put_ExpoAGain(100);
    // The four codes are 40, 48, 55 and 40, the GainCodeSoc results for 100, 122, 138 and 100 %.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 00F0 = 0000", "S11 002B = 0028", "S11 002C = 0030",
                                                  "S11 002D = 0037", "S11 002E = 0028"}));
    Mark();
    m->put_HZHook(2);
    EXPECT_EQ(VariableWrites(0x2411), std::vector<std::uint16_t>{0x85});
    EXPECT_EQ(VariableWrites(0x2413), std::vector<std::uint16_t>{0xA0});
    // The variable is cleared before the mode's value goes in, so the order of the two writes
    // matters.
    EXPECT_EQ(VariableWrites(0xA404), (std::vector<std::uint16_t>{0, 0x80}));
    Mark();
    m->put_HZHook(1);
    EXPECT_EQ(VariableWrites(0xA404), (std::vector<std::uint16_t>{0, 0xC0}));
    Mark();
    m->put_HZHook(0);
    // Mode 0 ends on the same value as mode 2; only mode 1 ends on 0xC0.
    EXPECT_EQ(VariableWrites(0xA404), (std::vector<std::uint16_t>{0, 0x80}));
    Mark();
    m->put_HZHook(3);
    EXPECT_TRUE(Events().empty()) << "a refused flicker mode leaves the processor untouched";
}

TEST_F(Model6200Test, ConstantsAndThePackedFrames)
{
    auto* m = Make6200();
    EXPECT_EQ(m->QueryParam(0), 8);
    EXPECT_EQ(m->QueryParam(1), 18);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 5.6f);
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), E_INVALIDARG);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(163u, 2000000u, 200816u));
    // The buffer holds the largest frame at two bytes a pixel: 1600 x 1200 x 2.
    EXPECT_EQ(m->Constants().frameBufferSize, 3840000u);
    for (unsigned index : {1u, 0u}) {
        ASSERT_TRUE(m->ApplyResolution(index));
        const std::uint32_t w = index ? 800 : 1600, h = index ? 600 : 1200;
        std::vector<std::uint8_t> buffer(std::size_t{w} * h * 2);
        FrameNode node;
        node.buffer = buffer.data();
        ASSERT_EQ(m->ReadFrame(&node, w, h, nullptr, nullptr, true), 1) << index;
        bool found = false;
        // The test doesn't know which simulated frame the read caught, so it accepts a match with
        // any frame up to the latest one started.
        for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t)
            found = cam->ExpectedFrame(t, nullptr) == buffer;
        EXPECT_TRUE(found) << "index " << index << ": the read is no simulated frame";
    }
}
