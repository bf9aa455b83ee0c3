// The one-resolution FPGA-CCD models 0x8080, 0x7140, 0x7141, 0x8149, 0x8140, 0x8146, 0x8148,
// 0x8200 and 0x8206 on the simulated camera: their constants and answers, the start as the
// camera receives it, the register form the revision byte picks at open, the speed rules of
// registers 48, 54 and 55, the exposure and gain writes of each law, the stops, the failing
// opens, and each model through the exported C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/Model8080.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/CountingModel.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "win/Events.h"
#include "zarvix.h"

namespace single8080 {

using namespace ccd;

using camtest::AsCamera;

// A timing write as the camera logged it: form (2 or 5), register (page 1 at 0x100 + r), value.
struct Write {
    int form;
    std::uint32_t reg, value;
    bool operator==(const Write& o) const { return form == o.form && reg == o.reg && value == o.value; }
};

std::vector<Write> TimingWrites(const std::vector<usbdev::SimLogEntry>& log)
{
    std::vector<Write> out;
    for (const std::string& l : RenderSonyCmosLog(log, 0, 0)) {
        unsigned page = 0, reg = 0, value = 0;
        if (std::sscanf(l.c_str(), "T5 %x = %x", &reg, &value) == 2)
            out.push_back({5, reg, value});
        else if (std::sscanf(l.c_str(), "T2 %x:%x = %x", &page, &reg, &value) == 3)
            out.push_back({2, (page << 8) | reg, value});
    }
    return out;
}
std::vector<Write> TimingWrites(const usbdev::SimCamera& cam) { return TimingWrites(cam.Log()); }

// The last value written to `reg` in `form`, if any.
std::optional<std::uint32_t> Last(const std::vector<Write>& w, int form, std::uint32_t reg)
{
    std::optional<std::uint32_t> v;
    for (const Write& x : w)
        if (x.form == form && x.reg == reg) v = x.value;
    return v;
}

int CountForm(const std::vector<Write>& w, int form)
{
    int n = 0;
    for (const Write& x : w) n += x.form == form;
    return n;
}

class Model8080Rig : public FpgaCcdRigOf<CFpgaCcdModel> {
protected:
    // The pipeline's settings as the model made them.
    CFpgaCcdModel* Make(std::uint16_t pid, bool open = true, std::optional<std::uint8_t> revision = 1)
    {
        return Build(pid, open, revision, std::nullopt);
    }
};

TEST_F(Model8080Rig, FactoriesSendNothingAndTheAnswersFollowTheMemberTable)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t width, height;
        float pixel;
        std::uint32_t frameBuffer, transfer;
        std::uint8_t fiveByte;
        std::uint32_t bayer;
        std::uint8_t option10;
        int query;
        unsigned expMin, expDefault;
        bool deferred;
        std::int32_t wb[3];
        double matrix0;
    } const cases[] = {
        {0x8080, 1024, 768, 4.65f, 787968, 262144, 0, 2, 1, 16, 160, 62000, true, {352, 218, 305}, 1.54096},
        {0x7140, 1360, 1024, 4.65f, 1394512, 348160, 0, 4, 0, 12, 227, 110000, true, {0, 0, 0}, 0},
        {0x7141, 1360, 1024, 4.65f, 1394512, 348160, 0, 4, 0, 12, 127, 110000, true, {0, 0, 0}, 0},
        {0x8149, 1360, 1024, 4.65f, 1394512, 348160, 1, 4, 0, 12, 127, 110000, false, {0, 0, 0}, 0},
        {0x8140, 1360, 1024, 4.65f, 1394512, 348160, 0, 1, 1, 12, 227, 110000, true, {337, 221, 311}, 1.61359},
        {0x8146, 1360, 1024, 4.65f, 1394512, 348160, 0, 1, 1, 12, 127, 110000, true, {337, 221, 311}, 1.61359},
        {0x8148, 1360, 1024, 4.65f, 1394512, 348160, 1, 1, 1, 12, 127, 110000, false, {337, 221, 311}, 1.61359},
        {0x8200, 1600, 1200, 4.4f, 1922112, 409600, 0, 1, 1, 10, 135, 100000, true, {360, 220, 278}, 1.52735},
        {0x8206, 1600, 1200, 4.4f, 1922112, 409600, 1, 0, 1, 10, 135, 100000, false, {360, 220, 278}, 1.52735},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        ASSERT_NE(Make(c.pid, false), nullptr);
        ExpectBuiltTransport(c.fiveByte, c.transfer);
        EXPECT_EQ(model->rawFrameBufferSize, c.frameBuffer);
        EXPECT_EQ(model->Constants().frameBytes, c.width * c.height);
        EXPECT_EQ(model->speedLevel, 1);
        EXPECT_EQ(model->bayerOrder, c.bayer);
        EXPECT_EQ(model->modelCurve, c.option10);
        EXPECT_EQ(model->QueryParam(7), c.query);
        EXPECT_EQ(model->GetField(), 1);
        EXPECT_EQ(model->IsSpeedDeferred(), c.deferred);
        // The raw tables of these models are incomplete in the maker's data: none installed.
        EXPECT_EQ(model->linearTable8, nullptr);
        EXPECT_EQ(model->linearTable16, nullptr);
        ExpectExposureRange(*model, c.expMin, 60000000u, c.expDefault);
        EXPECT_EQ(model->exposureMin, c.expMin);
        EXPECT_EQ(model->videoModeExposure, c.expDefault);
        EXPECT_EQ(model->triggerModeExposure, 5000000u);
        ExpectGainRange(*model);
        ExpectPixelSizeAnswers(*model, 0, c.pixel, c.pixel, 1);
        std::int32_t wb[3] = {1, 1, 1};
        model->DefaultWBGain(wb);
        EXPECT_EQ(wb[0], c.wb[0]);
        EXPECT_EQ(wb[1], c.wb[1]);
        EXPECT_EQ(wb[2], c.wb[2]);
        double m[9] = {9};
        model->DefaultColorMatrix(m);
        EXPECT_DOUBLE_EQ(m[0], c.matrix0);
        if (c.wb[0]) {
            EXPECT_EQ(model->initialGains[0], c.wb[0]);
            EXPECT_DOUBLE_EQ(model->colourMatrix[0], c.matrix0);
        }
        ParameterSet set{};
        model->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, 1);
        EXPECT_EQ(set.fan, 0);
    }
}

TEST_F(Model8080Rig, StartOf8080IsItsTableInTheTwoWordForm)
{
    ASSERT_NE(Make(0x8080), nullptr);
    ExpectStartIs(2, "start_8080.txt");
    // The open before it: driver state, system init 1, 0, 1 and no revision byte.
    Make(0x8080, false);
    ASSERT_TRUE(model->OpenDevice());
    std::vector<unsigned> inits;
    int revisionReads = 0;
    for (const auto& e : cam->Requests()) {
        if (e.request == 1) inits.push_back(e.value);
        revisionReads += e.request == 16;
    }
    EXPECT_EQ(inits, (std::vector<unsigned>{1, 0, 1}));
    EXPECT_EQ(revisionReads, 0);
}

TEST_F(Model8080Rig, RevisionByteDecidesTheRegisterFormAndTheColourArrangement)
{
    struct Case {
        std::uint16_t pid;
        std::optional<std::uint8_t> revision;
        std::uint8_t fiveByte;
        std::uint32_t bayer;
        std::uint32_t markReg, markValue; // a pair that tells the table walked
    };
    // S4 and S6 begin (16, 1), pause 16, (144, 2) / (144, 3); W3 and W3b (0, 7,413,765) on
    // page 1, W4 (0, 0x78000C); W3b alone has register 101 = 1,294,588.
    const Case cases[] = {
        {0x7141, 1, 1, 4, 144, 2},
        {0x7141, 0, 0, 4, 0x100, 7413765},
        {0x7141, std::nullopt, 0, 4, 0x100, 7413765},
        {0x8146, 1, 1, 1, 144, 2},
        {0x8146, 2, 0, 1, 101, 1294588},
        {0x8200, 1, 1, 0, 144, 3},
        {0x8200, 0, 0, 1, 0x100, 0x78000C},
        {0x8200, std::nullopt, 0, 1, 0x100, 0x78000C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " revision "
                                        << (c.revision ? static_cast<int>(*c.revision) : -1));
        ASSERT_NE(Make(c.pid, true, c.revision), nullptr);
        EXPECT_EQ(model->Commands().modelFlagByte_, c.fiveByte);
        EXPECT_EQ(model->bayerOrder, c.bayer);
        if (PLContext* ctx = model->ActiveContext()) {
            EXPECT_EQ(ctx->bayerOrder, c.bayer);
        }
        ASSERT_TRUE(model->ApplyResolution(0));
        const auto w = TimingWrites(*cam);
        EXPECT_GT(CountForm(w, c.fiveByte ? 5 : 2), 20);
        EXPECT_EQ(CountForm(w, c.fiveByte ? 2 : 5), 0);
        EXPECT_EQ(Last(w, c.fiveByte ? 5 : 2, c.markReg), c.markValue);
        // Exposure and gain take the form's registers: 99 + 4096 / 100 / 5, else 98 / 99 / 1.
        Mark();
        model->put_ExpoTime(200000);
        model->put_ExpoAGain(200);
        const auto e = TimingWrites(*cam);
        ASSERT_EQ(e.size(), 3u);
        if (c.fiveByte) {
            EXPECT_EQ(e[0].form, 5);
            EXPECT_EQ(e[0].reg, 99u);
            EXPECT_GE(e[0].value, 4096u);
            EXPECT_EQ(e[1].reg, 100u);
            EXPECT_EQ(e[2], (Write{5, 5, e[2].value}));
        } else {
            EXPECT_EQ(e[0].form, 2);
            EXPECT_EQ(e[0].reg, 98u);
            EXPECT_EQ(e[1].reg, 99u);
            EXPECT_EQ(e[2], (Write{2, 1, e[2].value}));
        }
        // Closed and opened on a camera of the other revision: decided again.
        model->StopSensor();
        Sim([&](usbdev::FpgaCcdSimState& s) { s.revision = c.fiveByte ? 0 : 1; });
        ASSERT_TRUE(model->OpenDevice());
        EXPECT_EQ(model->Commands().modelFlagByte_, c.fiveByte ? 0 : 1);
    }
}

TEST_F(Model8080Rig, PixelClockAndRegisterFiftyFourAndFiftyFiveFollowTheSpeed)
{
    struct Case {
        std::uint16_t pid;
        std::uint8_t revision;
        int form;
        std::uint32_t reg;
        std::uint32_t atFast, atSlow; // register `reg` at speed level 1 / 0
    } const cases[] = {
        {0x7140, 0, 2, 54, 32, 32}, {0x8140, 0, 2, 54, 32, 32}, {0x7141, 0, 2, 54, 40, 32}, {0x8146, 0, 2, 54, 40, 32},
        {0x7141, 1, 5, 55, 42, 34}, {0x8149, 1, 5, 55, 42, 34}, {0x8148, 1, 5, 55, 42, 34}, {0x8080, 0, 2, 48, 0, 1},
        {0x8206, 1, 5, 48, 0, 1},   {0x8200, 0, 2, 48, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " reg " << std::dec << c.reg);
        for (std::uint16_t level : {1, 0}) {
            ASSERT_NE(Make(c.pid, false, c.revision), nullptr);
            model->put_Speed(level, false);
            ASSERT_EQ(model->speedLevel, level);
            ASSERT_TRUE(model->OpenDevice());
            Mark();
            ASSERT_TRUE(model->ApplyResolution(0));
            const auto w = TimingWrites(*cam);
            EXPECT_EQ(Last(w, c.form, c.reg), level == 1 ? c.atFast : c.atSlow) << "level " << level;
            // The pixel clock is always written from the level.
            EXPECT_EQ(Last(w, c.form, 48), level == 1 ? 0u : 1u);
        }
    }
    // FpgaCcd29 loads FpgaCcd26's pairs; FpgaCcd30 in the 2-word form the changed table.
    std::vector<Write> loads[3];
    const std::uint16_t pids[3] = {0x7140, 0x8140, 0x8146};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Make(pids[i], true, 0), nullptr);
        ASSERT_TRUE(model->ApplyResolution(0));
        loads[i] = TimingWrites(*cam);
    }
    EXPECT_EQ(loads[0], loads[1]);
    EXPECT_EQ(Last(loads[0], 2, 101), 884888u);
    EXPECT_EQ(Last(loads[2], 2, 101), 1294588u);
}

TEST_F(Model8080Rig, ExposureAndGainWritesOfEachLaw)
{
    struct Case {
        std::uint16_t pid;
        std::uint8_t revision;
        std::uint16_t level;
        std::uint32_t us;
        std::uint16_t gain;
        std::vector<Write> timing; // exposure, then gain
        std::vector<std::uint32_t> controls;
    };
    const Case cases[] = {
        // Law I at level 0: 7 periods of 126,126 us, 936,944 clocks of the rest, 734 lines.
        {0x8080, 0, 0, 1000000, 200, {{2, 98, 7}, {2, 99, 233472}, {2, 1, 427}}, {}},
        // FpgaCcd21's law, 5-byte: 3 periods, 1688 us left, 26 lines.
        {0x7141, 1, 1, 200000, 200, {{5, 99, 4099}, {5, 100, 1027u << 12}, {5, 5, 678}}, {}},
        // ... 2-word: 3 periods, 522 us left, 7 lines.
        {0x7141, 0, 1, 200000, 100, {{2, 98, 3}, {2, 99, 1044u << 12}, {2, 1, 506}}, {}},
        {0x8146, 0, 1, 200000, 500, {{2, 98, 3}, {2, 99, 1044u << 12}, {2, 1, 733}}, {}},
        // Law J's remainder is clamped again to 227 us: 1 period of 119,007.5 us, 7 us left.
        {0x7140, 0, 1, 119015, 200, {{2, 98, 1}, {2, 99, (1051u - 1) << 12}, {2, 1, 506}}, {}},
        {0x8140, 0, 1, 119015, 100, {{2, 98, 1}, {2, 99, (1051u - 1) << 12}, {2, 1, 335}}, {}},
        // Kind F below the shortest frame: 780 lines in a frame of 1054.
        {0x8149, 1, 1, 50000, 200, {{5, 100, 274u << 12}, {5, 5, 678}}, {1054, 0, 1, 0}},
        {0x8148, 1, 1, 50000, 500, {{5, 100, 274u << 12}, {5, 5, 733}}, {1054, 0, 1, 0}},
        // Law M at 1 s, level 0: 7312 lines, frame 7313.
        {0x8206, 1, 0, 1000000, 100, {{5, 100, 1u << 12}, {5, 5, 255}}, {7313, 0, 1, 0}},
        // Law L, 5-byte at level 1: 2 periods of 82,334.37 us, 35,332 us left, 526 lines.
        {0x8200, 1, 1, 200000, 200, {{5, 99, 4098}, {5, 100, (1227u - 526) << 12}, {5, 5, 427}}, {}},
        {0x8200, 0, 1, 200000, 200, {{2, 98, 2}, {2, 99, (1227u - 526) << 12}, {2, 1, 427}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " revision " << int(c.revision) << " "
                                        << c.us << " us at level " << c.level);
        ASSERT_NE(Make(c.pid, false, c.revision), nullptr);
        model->speedLevel = c.level;
        ASSERT_TRUE(model->OpenDevice());
        Mark();
        model->put_ExpoTime(c.us);
        model->put_ExpoAGain(c.gain);
        EXPECT_EQ(TimingWrites(*cam), c.timing);
        std::vector<std::uint32_t> controls;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdControl)
                controls.push_back(e.regValue);
        EXPECT_EQ(controls, c.controls);
    }
}

TEST_F(Model8080Rig, SpeedIsStoredOnlyWhileClosedOrReappliesTheExposure)
{
    // The deferring models: open, a forced level changes nothing; closed, it is stored.
    ASSERT_NE(Make(0x8080), nullptr);
    ExpectLevelStoredOnlyWhileClosed(true, false);
    // The control-register models store it at once and write the exposure again; registers
    // 48 and 55 wait for the next load.
    ASSERT_NE(Make(0x8149), nullptr);
    if (PLContext* ctx = model->ActiveContext()) {
        ctx->settings.exposure = 50000;
        ctx->settings.hzMode = 2;
    }
    model->put_Speed(0, false);
    EXPECT_EQ(model->speedLevel, 0);
    const auto w = TimingWrites(*cam);
    EXPECT_EQ(Last(w, 5, 100), (1054u - 390) << 12) << "50,000 us at the slow clock: 390 lines";
    EXPECT_EQ(Last(w, 5, 48), std::nullopt);
    EXPECT_EQ(Last(w, 5, 55), std::nullopt);
}

TEST_F(Model8080Rig, StopsWriteRegisterZeroInTheirFormAndClose)
{
    struct Case {
        std::uint16_t pid;
        std::uint8_t revision;
        Write stop;
    } const cases[] = {{0x8080, 0, {2, 0, 3}}, {0x7141, 1, {5, 0, 3}}, {0x7141, 0, {2, 0, 3}}, {0x8206, 1, {5, 0, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        ASSERT_NE(Make(c.pid, true, c.revision), nullptr);
        ASSERT_TRUE(model->ApplyResolution(0));
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_TRUE(s.Started()); });
        Mark();
        model->StopSensor();
        EXPECT_EQ(TimingWrites(*cam), std::vector<Write>{c.stop});
        EXPECT_FALSE(model->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 0);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_FALSE(s.Started()); });
    }
}

TEST_F(Model8080Rig, FailingOpensCloseTheTransportAndALaterOpenWorks)
{
    for (std::uint16_t pid : {0x8080, 0x7141, 0x8200}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        ASSERT_NE(Make(pid, false), nullptr);
        // A system init of the open fails: the transport is closed again every time.
        ExpectFailingOpensLeaveNothingOpen();
        EXPECT_TRUE(model->ApplyResolution(0));
    }
}

TEST_F(Model8080Rig, AFailedLoadFailsTheStartAndTheReadsUntilALoadSucceeds)
{
    ASSERT_NE(Make(0x7140, true, 0), nullptr);
    Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = 2; });
    EXPECT_FALSE(model->ApplyResolution(0));
    int inits = 0;
    for (const auto& e : cam->Requests()) inits += e.request == 1;
    EXPECT_EQ(inits, 0) << "no system init 3 after a failed load";
    EXPECT_EQ(TimingWrites(*cam).size(), 1u) << "nothing after the failed third pair";
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
    FrameNode node{};
    node.buffer = buffer.data();
    EXPECT_EQ(model->ReadFrame(&node, 1360, 1024, nullptr, nullptr, true), -1);
    EXPECT_TRUE(model->ApplyResolution(0));
    EXPECT_EQ(model->ReadFrame(&node, 1360, 1024, nullptr, nullptr, true), 1);
    EXPECT_EQ(cam->FrameLength(), 1360u * 1024u);
}

TEST_F(Model8080Rig, ExposureSpeedAndLoadsFromTwoThreadsStayInWholeGroups)
{
    // The control-register model: its exposure is a group of register 100, the frame length
    // and the latch, its speed change writes the exposure again, and its load runs between
    // control 8 := 0 and the run mode.
    ASSERT_NE(Make(0x8149), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    std::size_t tableWrites = 0;
    for (const auto& e : cam->Log())
        tableWrites += e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister;
    Mark();
    const int frames = BesideGrabberAndExposures(*model, 1360, 1024, [&] {
        for (int i = 0; i < 4; ++i) {
            model->put_Speed(static_cast<std::uint16_t>(i % 2), true);
            EXPECT_TRUE(model->ApplyResolution(0));
        }
    });
    EXPECT_GE(frames, 2) << "the grabber read no frames beside the writes";
    LoadsAndGroups seen;
    ASSERT_NO_FATAL_FAILURE(ExpectWholeLoadsAndGroups(WriteEvents(*cam), tableWrites, {}, {}, true, seen));
    EXPECT_EQ(seen.loads, 4);
    EXPECT_GE(seen.groups, 4);
}

// ---- through the exported C interface ----

struct Single8080Row {
    std::uint16_t pid;
    int width, height;
    std::uint8_t revision;
    bool deferred;
    int gainForm;            // 2 or 5
    std::uint32_t gainAt200; // the code of 200 %
    const char* name;
};

const Single8080Row kRows[] = {
    {0x8080, 1024, 768, 0, true, 2, 427, "FpgaCcd25"},   {0x7140, 1360, 1024, 0, true, 2, 506, "FpgaCcd26"},
    {0x7141, 1360, 1024, 1, true, 5, 678, "FpgaCcd27"},  {0x8149, 1360, 1024, 1, false, 5, 678, "FpgaCcd28"},
    {0x8140, 1360, 1024, 0, true, 2, 506, "FpgaCcd29"},  {0x8146, 1360, 1024, 0, true, 2, 506, "FpgaCcd30"},
    {0x8148, 1360, 1024, 1, false, 5, 506, "FpgaCcd31"}, {0x8200, 1600, 1200, 1, true, 5, 427, "FpgaCcd32"},
    {0x8206, 1600, 1200, 1, false, 5, 427, "FpgaCcd33"},
};

class Single8080ThroughLibraryTest : public fpgaccdlib::FpgaCcdLibraryTest<Single8080Row> {
protected:
    // `n` frames started from now on, each equal to what the camera sent.
    void PullSpan(IZarvix* h, LibraryEvents& w, int n)
    {
        ::PullSpan(h, w, *cam, GetParam().width, GetParam().height, n, kStaleFrames);
    }
    std::vector<Write> WritesSince(std::size_t from)
    {
        const auto log = cam->Log();
        return TimingWrites(std::vector<usbdev::SimLogEntry>(
            log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()));
    }
};

TEST_P(Single8080ThroughLibraryTest, OpensStreamsChangesSpeedAndStops)
{
    const Single8080Row row = GetParam();
    ASSERT_NE(Open(), nullptr);
    // The slow clock chosen before the start reaches the first load.
    ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::StartPull(h, w, row.width, row.height));
    auto start = WritesSince(0);
    EXPECT_EQ(CountForm(start, row.revision == 1 ? 2 : 5), 0) << "one register form";
    EXPECT_EQ(Last(start, row.revision == 1 ? 5 : 2, 48), 1u);
    PullSpan(h, w, 4);
    EXPECT_EQ(cam->FrameLength(), static_cast<std::uint32_t>(row.width * row.height));

    // Exposure and gain reach the camera in the model's form, and frames keep coming.
    std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 1000000), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    auto changes = WritesSince(mark);
    EXPECT_EQ(Last(changes, row.gainForm, row.gainForm == 5 ? 5 : 1), row.gainAt200);
    if (row.pid == 0x8080) {
        // Level 0, 1,000,000 us: 7 whole periods, 734 lines of the rest.
        EXPECT_EQ(Last(changes, 2, 98), 7u);
        EXPECT_EQ(Last(changes, 2, 99), 233472u);
    }
    PullSpan(h, w, 3);

    // Speed while streaming: the deferring models restart and load with the fast clock; the
    // others write the exposure again at once.
    mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, 1), S_OK);
    changes = WritesSince(mark);
    if (row.deferred) {
        EXPECT_EQ(Last(changes, row.revision == 1 ? 5 : 2, 48), 0u);
        EXPECT_TRUE(std::find(changes.begin(), changes.end(), Write{row.revision == 1 ? 5 : 2, 0, 3}) != changes.end())
            << "stopped before the restart";
    } else {
        EXPECT_EQ(Last(changes, 5, 48), std::nullopt);
        EXPECT_NE(Last(changes, 5, 100), std::nullopt);
    }
    PullSpan(h, w, 3);

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

INSTANTIATE_TEST_SUITE_P(Single8080Rows, Single8080ThroughLibraryTest, ::testing::ValuesIn(single8080::kRows),
                         PidTestName);

} // namespace single8080
