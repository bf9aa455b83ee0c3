// The 1360 x 1024 FPGA-clocked CCD models (0x9142, 0x9143, 0x9141, 0x9146) on the simulated
// camera: their constants and slots, the timing load as the camera receives it, the revision
// byte that picks 0x9143's interface, the period exposure and gain writes, the stored-only
// speed, failing opens and loads, the stop; and through the exported C interface: open,
// stream with every pixel compared, frames counted after each change, a speed change while
// streaming that restarts the stream, stop and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/Model9142.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "pipeline/PipelineContext.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"

namespace ccd1360 {

using namespace ccd;

struct Write {
    std::uint32_t reg, value;
    bool fiveByte;
    bool operator==(const Write& o) const { return reg == o.reg && value == o.value && fiveByte == o.fiveByte; }
};

// Timing-register writes since the log was cleared, page selects left out (page 1 at 0x100),
// each with its form: the length of the request 8 it came in.
std::vector<Write> TimingWrites(const usbdev::SimCamera& cam)
{
    std::vector<Write> out;
    std::size_t length = 0;
    for (const auto& e : cam.Log()) {
        if (e.kind == usbdev::SimLogEntry::Request && e.request == 8) length = e.data.size();
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister && e.reg != 127)
            out.push_back({e.reg, e.regValue, length == 5});
    }
    return out;
}

std::vector<std::uint32_t> ValuesOf(const std::vector<Write>& writes, std::uint32_t reg)
{
    std::vector<std::uint32_t> out;
    for (const Write& w : writes)
        if (w.reg == reg) out.push_back(w.value);
    return out;
}

// The family's rig; Make's revision byte picks 0x9143's interface.
class FpgaCcd1360Rig : public FpgaCcdRig {};

TEST_F(FpgaCcd1360Rig, FactoriesSendNothingAndEachModelAnswersItsTable)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t bayer;
        unsigned expMin, expMax, expDefault;
        float pixel;
        int query;
        std::int32_t wb[3];
        double matrix0;
        const CcdLookupTable* lookup; // installed at construction
    } const cases[] = {
        {0x9142, 4, 126, 240000000, 12000, 6.45f, 15, {317, 256, 384}, 1.267239, nullptr},
        {0x9143, 4, 127, 60000000, 110000, 4.65f, 12, {0, 0, 0}, 0, nullptr},
        {0x9141, 0, 126, 240000000, 12000, 6.45f, 15, {317, 256, 384}, 1.267239, &kCcdLutT1},
        // T3 still has entries the maker's data leaves open: not installed.
        {0x9146, 1, 127, 240000000, 110000, 4.65f, 12, {337, 221, 311}, 1.61359, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        ASSERT_NE(Make(c.pid, false), nullptr);
        ExpectBuiltTransport(0, 348160u);
        EXPECT_EQ(model->speedLevel, 1);
        EXPECT_EQ(model->bayerOrder, c.bayer);
        EXPECT_EQ(model->rawFrameBufferSize, 1394512u);
        EXPECT_EQ(model->QueryParam(3), c.query);
        EXPECT_EQ(model->GetField(), 1);
        EXPECT_TRUE(model->IsSpeedDeferred());
        ExpectExposureRange(*model, c.expMin, c.expMax, c.expDefault);
        ExpectGainRange(*model);
        ExpectPixelSizeAnswers(*model, 0, c.pixel, c.pixel, 1);
        std::int32_t wb[3] = {-1, -1, -1};
        model->DefaultWBGain(wb);
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), std::vector<std::int32_t>(c.wb, c.wb + 3));
        double m[9] = {-1};
        model->DefaultColorMatrix(m);
        EXPECT_DOUBLE_EQ(m[0], c.matrix0);
        ParameterSet set{};
        model->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, 1);
        EXPECT_EQ(set.fan, 0);
        EXPECT_EQ(set.triggerExposure, 5000000u);
        EXPECT_EQ(model->linearTable8, c.lookup ? c.lookup->values : nullptr);
        PLContext* ctx = model->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->linearTable, c.lookup ? static_cast<const void*>(c.lookup->values) : nullptr);
    }
}

TEST_F(FpgaCcd1360Rig, StartOf9142IsItsTableInTheTwoWordFormWithoutControlRegisters)
{
    ASSERT_NE(Make(0x9142), nullptr);
    ExpectStartIs(2, "start_9142.txt");
}

TEST_F(FpgaCcd1360Rig, StartOf9143WithTheOlderInterfaceIsTheTwoWordTable)
{
    ASSERT_NE(Make(0x9143, true, 0), nullptr);
    ExpectStartIs(0, "start_9143_twoword.txt");
}

TEST_F(FpgaCcd1360Rig, TheSpeedLevelPicksRegistersFortyEightAndFiftyFourOrFiftyFive)
{
    struct Case {
        std::uint16_t pid;
        std::optional<std::uint8_t> revision;
        std::uint16_t level;
        bool fiveByte;
        std::uint32_t reg48, reg, value; // register 54 or 55 and its value
    } const cases[] = {
        {0x9142, 1, 1, false, 0, 54, 35}, {0x9142, 1, 0, false, 1, 54, 32},
        {0x9141, 1, 0, false, 1, 54, 32}, {0x9146, 1, 1, false, 0, 54, 40},
        {0x9146, 1, 0, false, 1, 54, 32}, {0x9143, 1, 1, true, 0, 55, 42},
        {0x9143, 1, 0, true, 1, 55, 34},  {0x9143, 0, 1, false, 0, 54, 40},
        {0x9143, 0, 0, false, 1, 54, 32}, {0x9143, std::nullopt, 1, false, 0, 54, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " level " << c.level << " revision "
                                        << (c.revision ? int(*c.revision) : -1));
        ASSERT_NE(Make(c.pid, false, c.revision), nullptr);
        model->put_Speed(c.level, false); // stored: the transport is closed
        EXPECT_EQ(model->speedLevel, c.level);
        ASSERT_TRUE(model->OpenDevice());
        EXPECT_EQ(model->Commands().modelFlagByte_, c.fiveByte ? 1 : 0);
        Mark();
        ASSERT_TRUE(model->ApplyResolution(0));
        const auto writes = TimingWrites(*cam);
        ASSERT_FALSE(writes.empty());
        for (const Write& w : writes) EXPECT_EQ(w.fiveByte, c.fiveByte) << w.reg;
        EXPECT_EQ(ValuesOf(writes, 48), std::vector<std::uint32_t>{c.reg48});
        EXPECT_EQ(ValuesOf(writes, c.reg), std::vector<std::uint32_t>{c.value});
        // The 2-word tables leave register 55 to the maker's data: never sent.
        if (c.reg == 54) {
            EXPECT_TRUE(ValuesOf(writes, 55).empty());
        }
        EXPECT_EQ(RequestCount(13), 0);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_TRUE(s.Started()); });
    }
}

TEST_F(FpgaCcd1360Rig, ExposureIsWholePeriodsAndAShutterLineInTheModelsForm)
{
    struct Case {
        std::uint16_t pid;
        std::uint8_t revision;
        std::uint16_t level;
        std::uint32_t us;
        std::vector<Write> writes;
    } const cases[] = {
        // 200,000 us at level 1: 2 periods of 66,758.39 us, 66,484 us left = 1,903,862 clocks,
        // 1063 lines.
        {0x9142, 1, 1, 200000, {{98, 2, false}, {99, 4u << 12, false}}},
        // Clamped to 126 us: no whole period, 1804 clocks at the slow clock: no whole line.
        {0x9141, 1, 0, 100, {{98, 0, false}, {99, 1067u << 12, false}}},
        // 0x9143's 5-byte interface: 99 := whole + 4096, 100 := (1053 - lines) << 12; 200,000
        // us at level 1: 3 periods of 66,104.12 us, 1,688 us left = 48,338 clocks, 26 lines.
        {0x9143, 1, 1, 200000, {{99, 4099, true}, {100, 1027u << 12, true}}},
        // Its 2-word interface: 3 periods of 66,493 us, 522 us left = 14,948 clocks, 7 lines.
        {0x9143, 0, 1, 200000, {{98, 3, false}, {99, 1044u << 12, false}}},
        // 60 s is 0x9143's longest: 902 periods at level 1, 23,319 us left = 667,772 clocks,
        // 368 lines.
        {0x9143, 0, 1, 100000000, {{98, 902, false}, {99, 683u << 12, false}}},
        // 0x9146 keeps 240 s: 1804 periods of 132,985.99 us at level 0, 93,275 us left =
        // 1,335,530 clocks at the slow clock, 737 lines.
        {0x9146, 1, 0, 240000000, {{98, 1804, false}, {99, 314u << 12, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " " << c.us << " us, level " << c.level);
        ASSERT_NE(Make(c.pid, false, c.revision), nullptr);
        model->put_Speed(c.level, false);
        ASSERT_TRUE(model->OpenDevice());
        Mark();
        model->put_ExpoTime(c.us);
        EXPECT_EQ(TimingWrites(*cam), c.writes);
    }
}

TEST_F(FpgaCcd1360Rig, GainCodesByEachModelsLawAndRegister)
{
    struct Case {
        std::uint16_t pid;
        std::uint8_t revision;
        std::uint16_t percent;
        Write write;
    } const cases[] = {
        {0x9142, 1, 100, {1, 224, false}}, {0x9142, 1, 500, {1, 623, false}}, {0x9142, 1, 99, {1, 225, false}},
        {0x9141, 1, 200, {1, 396, false}}, {0x9146, 1, 100, {1, 335, false}}, {0x9146, 1, 500, {1, 733, false}},
        {0x9146, 1, 99, {1, 335, false}},  {0x9146, 1, 200, {1, 506, false}}, {0x9143, 1, 500, {5, 733, true}},
        {0x9143, 0, 500, {1, 733, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " " << c.percent << " %");
        ASSERT_NE(Make(c.pid, true, c.revision), nullptr);
        model->put_ExpoAGain(c.percent);
        EXPECT_EQ(TimingWrites(*cam), std::vector<Write>{c.write});
    }
}

TEST_F(FpgaCcd1360Rig, ALevelReachesTheCameraOnlyWithTheNextStart)
{
    ASSERT_NE(Make(0x9142), nullptr);
    ExpectLevelStoredOnlyWhileClosed(false, true);
}

TEST_F(FpgaCcd1360Rig, StopWritesRegisterZeroInTheFlagsFormAndCloses)
{
    for (std::uint8_t revision : {0, 1}) {
        SCOPED_TRACE(int(revision));
        ASSERT_NE(Make(0x9143, true, revision), nullptr);
        ASSERT_TRUE(model->ApplyResolution(0));
        Mark();
        model->StopSensor();
        EXPECT_EQ(TimingWrites(*cam), (std::vector<Write>{{0, 3, revision == 1}}));
        EXPECT_FALSE(model->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 0);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_FALSE(s.Started()); });
    }
}

TEST_F(FpgaCcd1360Rig, FailingOpensCloseTheTransportAndALaterOpenWorks)
{
    for (std::uint16_t pid : {0x9142, 0x9143}) {
        for (std::uint16_t failing : {1, 0}) {
            SCOPED_TRACE(testing::Message() << std::hex << pid << std::dec << " system init " << failing);
            ASSERT_NE(Make(pid, false), nullptr);
            ExpectFailingOpensLeaveNothingOpen([&](bool on) {
                Sim([&](usbdev::FpgaCcdSimState& s) {
                    if (on)
                        s.failSystemInit = failing;
                    else
                        s.failSystemInit.reset();
                });
            });
            // No revision byte is read when the open failed: only the good open reads it.
            EXPECT_EQ(RequestCount(16), pid == 0x9143 ? 1 : 0);
        }
    }
}

TEST_F(FpgaCcd1360Rig, AFailedTableWriteFailsTheStartAndTheReads)
{
    ASSERT_NE(Make(0x9146), nullptr);
    Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 5; });
    EXPECT_FALSE(model->ApplyResolution(0));
    // The sixth write of the table fails: before it page 0, 16 := 1, 0 := 4, page 1, 0 := ...;
    // nothing after it, and no system init 3.
    EXPECT_EQ(TimingWrites(*cam), (std::vector<Write>{{16, 1, false}, {0, 4, false}, {0x100, 7413765, false}}));
    for (const auto& r : cam->Requests()) EXPECT_FALSE(r.request == 1 && r.index == 15 && r.value == 3);
    EXPECT_TRUE(model->LastLoadFailed());
    std::vector<std::uint8_t> buffer(1394512);
    FrameNode node{};
    node.buffer = buffer.data();
    EXPECT_EQ(model->ReadFrame(&node, 1360, 1024, nullptr, nullptr, true), -1);
    // A good load clears it.
    ASSERT_TRUE(model->ApplyResolution(0));
    EXPECT_FALSE(model->LastLoadFailed());
}

// ---- through the exported C interface ----

using Row1360 = fpgaccdlib::PidRevision;

const Row1360 kRows[] = {{0x9142, 1}, {0x9143, 1}, {0x9143, 0}, {0x9141, 1}, {0x9146, 1}};

class FpgaCcd1360ThroughLibraryTest : public fpgaccdlib::FpgaCcdLibraryTest<Row1360> {
protected:
    // `n` frames sent after the current one, each equal to what the camera sent.
    void PullSpan(IZarvix* h, LibraryEvents& w, int n) { ::PullSpan(h, w, *cam, 1360, 1024, n, kStaleFrames); }
};

TEST_P(FpgaCcd1360ThroughLibraryTest, OpensStreamsChangesRestartsOnSpeedAndStops)
{
    const Row1360 row = GetParam();
    const bool five = row.pid == 0x9143 && row.revision == 1;
    ASSERT_NE(Open(), nullptr);
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::StartPull(h, w, 1360, 1024));
    PullSpan(h, w, 3);
    EXPECT_EQ(cam->FrameLength(), 1360u * 1024u);

    // Exposure: whole periods and the shutter line reach the camera, frames keep coming.
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 200000), S_OK);
    if (five) {
        EXPECT_EQ(Timing(99), 4099u);
        EXPECT_EQ(Timing(100), 1027u << 12);
    } else {
        EXPECT_EQ(Timing(98), row.pid == 0x9142 || row.pid == 0x9141 ? 2u : 3u);
    }
    PullSpan(h, w, 2);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 500), S_OK);
    const bool law773 = row.pid == 0x9143 || row.pid == 0x9146;
    EXPECT_EQ(Timing(five ? 5 : 1), law773 ? 733u : 623u);
    PullSpan(h, w, 2);

    // Speed while streaming: the stream stops, the level is stored while closed and the start
    // loads the table again with the slow pixel clock.
    const std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
    // In order: the stop (register 0 := 3), the new table's pixel clock, system init 3.
    std::vector<std::string> steps;
    const auto log = cam->Log();
    for (std::size_t i = mark; i < log.size(); ++i) {
        const auto& e = log[i];
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister && e.reg == 0 &&
            e.regValue == 3)
            steps.push_back("stop");
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister && e.reg == 48)
            steps.push_back("48 := " + std::to_string(e.regValue));
        if (e.kind == usbdev::SimLogEntry::Request && e.request == 1 && !e.in && e.index == 15 && e.value == 3)
            steps.push_back("init 3");
    }
    // (The model's resolution step sends system init 3, and the start step once more.)
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "48 := 1", "init 3", "init 3"}));
    PullSpan(h, w, 3);
    // The exposure is written again at the slow clock's periods after the restart: one.
    if (five)
        EXPECT_EQ(Timing(99), 4097u);
    else
        EXPECT_EQ(Timing(98), 1u);
    ASSERT_EQ(Zarvix_put_Speed(h, 1), S_OK);
    EXPECT_EQ(Timing(48), 0u);
    PullSpan(h, w, 3);

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

INSTANTIATE_TEST_SUITE_P(FpgaCcd1360Rows, FpgaCcd1360ThroughLibraryTest, ::testing::ValuesIn(ccd1360::kRows),
                         fpgaccdlib::PidRevisionName);

TEST(FpgaCcd1360Groups, ExposureFromAnotherThreadNeverLandsInsideALoad)
{
    usbdev::RegisterFpgaCcdSimProfiles();
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam = PlugAlone(usbdev::FpgaCcdSimProfile(0x9142), false);
    const ModelTableSlot* slot = FindModelByPid(0x9142);
    ASSERT_NE(slot, nullptr);
    IZarvix* handle = slot->factory("0-9142", nullptr, false, false, slot->record);
    ASSERT_NE(handle, nullptr);
    struct Drop {
        IZarvix* h;
        ~Drop()
        {
            camtest::AsCamera(h)->DeletingDestructor(1);
            usbdev::SimBus::Instance().Clear();
        }
    } drop{handle};
    auto* model = dynamic_cast<CFpgaCcdModel*>(camtest::AsCamera(handle)->transport);
    ASSERT_TRUE(model->OpenDevice());
    // One load alone: the writes every load must show unbroken.
    cam->ClearLog();
    ASSERT_TRUE(model->ApplyResolution(0));
    const std::vector<Write> load = TimingWrites(*cam);
    ASSERT_GT(load.size(), 20u);

    cam->ClearLog();
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> written{0};
    std::thread exposure([&] {
        for (std::uint32_t k = 0; !stop.load(); ++k) {
            model->put_ExpoTime(1000 + (k % 500) * 997);
            written = k + 1;
        }
    });
    // Each load starts while the other thread keeps writing.
    auto waitWrites = [&](std::uint32_t n) {
        const std::uint32_t from = written.load();
        while (written.load() < from + n) std::this_thread::yield();
    };
    for (int k = 0; k < 4; ++k) {
        waitWrites(3);
        EXPECT_TRUE(model->ApplyResolution(0));
    }
    waitWrites(3);
    stop = true;
    exposure.join();

    // The log parses as whole loads and whole exposure groups (98 then 99), nothing between.
    const std::vector<Write> writes = TimingWrites(*cam);
    int loads = 0, groups = 0;
    for (std::size_t i = 0; i < writes.size();) {
        if (i + load.size() <= writes.size() && std::equal(load.begin(), load.end(), writes.begin() + i)) {
            ++loads;
            i += load.size();
        } else if (i + 1 < writes.size() && writes[i].reg == 98 && writes[i + 1].reg == 99) {
            ++groups;
            i += 2;
        } else {
            ADD_FAILURE() << "a broken group at write " << i << ": register " << writes[i].reg;
            break;
        }
    }
    EXPECT_EQ(loads, 4);
    EXPECT_GT(groups, 0);
}

} // namespace ccd1360
