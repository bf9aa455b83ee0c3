// The 1360 x 1024 one-resolution models 0x8142, 0x814F, 0x8141 and 0x814E on the simulated
// camera: their constants, the load each one sends (and 0x8141's choice by its revision
// byte), their exposure and gain writes, speed kept or applied, stops, failing opens that
// leave nothing open, and the whole path through the exported C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FpgaCcdMemberRig.h"
#include "camera/ZarvixImpl.h"
#include "ccd/Model8142.h"
#include "ccd/Model814D.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace m8142 {

using namespace ccd;
using namespace fpgamember;

std::uint32_t Highest(const fpgamember::Writes& w)
{
    std::uint32_t h = 0;
    for (const auto& [reg, value] : w) h = std::max(h, reg);
    return h;
}

struct Model {
    std::uint16_t pid;
    bool fiveByte;       // flag byte after construction
    std::uint32_t bayer; // at construction
    bool colour;
    bool deferred; // speed kept until the next start
    std::uint8_t revision = 1;
};
const Model kModels[] = {
    {0x8142, false, 4, false, true},
    {0x814F, true, 4, false, false},
    {0x8141, false, 4, true, true},
    {0x814E, true, 1, true, false},
};
// Streamed: the four, and 0x8141 on a first-revision camera (2-word table W2).
const Model kStreamRows[] = {
    {0x8142, false, 4, false, true},   {0x814F, true, 4, false, false}, {0x8141, false, 4, true, true},
    {0x8141, false, 4, true, true, 0}, {0x814E, true, 1, true, false},
};

class Model8142Rig : public MemberRig {};

TEST_F(Model8142Rig, ConstantsOfTheFourAndNothingSentByTheFactories)
{
    const double colourB[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703,
                               -0.1849,  0.078343,  -0.444512, 1.24067};
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.pid);
        ASSERT_NE(Make(m.pid), nullptr);
        EXPECT_TRUE(cam->Requests().empty()) << "the factory sends nothing";
        const FpgaCcdConstants& c = model->Constants();
        EXPECT_EQ(c.frameBufferSize, 1394512u);
        EXPECT_EQ(c.transferSize, 348160u);
        EXPECT_EQ(c.frameBytes, 1392640u);
        EXPECT_EQ(model->modelFlags & 0xFFFFFFFFu, m.colour ? 0x80000002u : 0x80000012u);
        EXPECT_EQ(model->Commands().modelFlagByte_, m.fiveByte ? 1 : 0);
        EXPECT_EQ(model->bayerOrder, m.bayer);
        EXPECT_EQ(model->modelCurve, m.colour ? 1 : 0) << "option 10";
        EXPECT_EQ(model->speedLevel, 1);
        EXPECT_EQ(model->IsSpeedDeferred(), m.deferred);
        EXPECT_EQ(model->QueryParam(3), 15);
        EXPECT_EQ(model->GetField(), 1);
        ExpectExposureRange(*model, 126u, 240000000u, 12000u);
        ExpectPixelSizeAnswers(*model, 0, 6.45f, 6.45f, 1);
        std::int32_t wb[3] = {};
        double matrix[9] = {};
        model->DefaultWBGain(wb);
        model->DefaultColorMatrix(matrix);
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3),
                  (m.colour ? std::vector<std::int32_t>{317, 256, 384} : std::vector<std::int32_t>{0, 0, 0}));
        for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(matrix[i], m.colour ? colourB[i] : 0.0) << i;
        // Table T1 on the colour pair, installed as the 8-bit road's table.
        PLContext* ctx = model->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        if (m.colour) {
            ASSERT_EQ(model->linearTable8, kCcdLutT1.values);
            EXPECT_EQ(ctx->linearTable, model->linearTable8);
            EXPECT_EQ(model->linearTable8[128], 114);
        } else {
            EXPECT_EQ(model->linearTable8, nullptr);
            EXPECT_EQ(ctx->linearTable, nullptr);
        }
    }
}

// Each model's start: the first generation's one table in the flag byte's form without control
// registers, the second's 5-byte table between the control registers; 0x8141 by the revision
// byte (1: the 5-byte table and RGGB; anything else or a failed read: the 2-word table, arrangement code 0).
// A member-record slot that the wiring row keeps for a family body would be data nobody reads:
// building such a model fails instead.
TEST_F(Model8142Rig, AMemberSlotTheWiringKeepsForTheFamilyIsRefused)
{
    const auto build = [](const FpgaCcdConstants& c) {
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        return std::make_unique<CFpgaCcdModel>(c, slot ? slot->record : nullptr, "0-0000", nullptr, false, false);
    };
    EXPECT_NO_THROW(build(Constants814F()));
    EXPECT_NO_THROW(build(Constants8142()));
    // 0x814F: gain, pixel size, QueryParam and colour are the family's; 0x8142: the open and
    // the colour; 0x814D: every slot.
    void (*const strays814F[])(FpgaCcdMember&) = {
        [](FpgaCcdMember& m) { m.gain = &fpga::kGainCcdD; },
        [](FpgaCcdMember& m) { m.pixelSize = 4.65f; },
        [](FpgaCcdMember& m) { m.queryParam = 12; },
        [](FpgaCcdMember& m) { m.colour = &kColourCcdB; },
    };
    for (auto stray : strays814F) {
        FpgaCcdConstants c = Constants814F();
        stray(c.member);
        EXPECT_THROW(build(c), std::invalid_argument);
    }
    FpgaCcdConstants c = Constants8142();
    c.member.open = FpgaOwnOpen::RevisionByte;
    EXPECT_THROW(build(c), std::invalid_argument);
    c = Constants8142();
    c.member.colour = &kColourCcdB;
    EXPECT_THROW(build(c), std::invalid_argument);
    c = Constants814D();
    c.member.frameLaw = &fpga::kLawH;
    EXPECT_THROW(build(c), std::invalid_argument);
    c = Constants814D();
    c.member.periodLaw = &fpga::kLawG;
    EXPECT_THROW(build(c), std::invalid_argument);
}

TEST_F(Model8142Rig, LoadFormsAndTheRevisionByteOf8141)
{
    struct Case {
        std::uint16_t pid;
        std::optional<std::uint8_t> revision;
        bool fiveByte, controls;
        std::uint32_t bayer;
    };
    const Case cases[] = {
        {0x8142, 1, false, false, 4}, {0x814F, 1, true, true, 4},   {0x8141, 1, true, false, 1},
        {0x8141, 0, false, false, 0}, {0x8141, 2, false, false, 0}, {0x8141, std::nullopt, false, false, 0},
        {0x814E, 0, true, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.pid << " revision " << (k.revision ? *k.revision : -1));
        ASSERT_NE(Make(k.pid, k.revision), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        EXPECT_EQ(model->Commands().modelFlagByte_, k.fiveByte ? 1 : 0);
        EXPECT_EQ(model->bayerOrder, k.bayer);
        cam->ClearLog();
        ASSERT_TRUE(model->ApplyResolution(0));
        const Writes t = Logged(*cam, usbdev::SimSpace::CcdRegister);
        const Writes c = Logged(*cam, usbdev::SimSpace::CcdControl);
        // The 5-byte tables reach the pattern registers from 1024 on; the 2-word ones stay
        // within a page (page 1 logged at 0x100 + register).
        if (k.fiveByte)
            EXPECT_GE(Highest(t), 1024u);
        else
            EXPECT_LT(Highest(t), 0x200u);
        EXPECT_TRUE(Has(t, 48, 0)) << "pixel clock at level 1";
        if (k.controls) {
            ASSERT_GE(c.size(), 12u);
            EXPECT_EQ(c.front(), std::make_pair(8u, 0u));
            const Writes frame(c.begin() + 1, c.begin() + 9);
            EXPECT_EQ(frame, (Writes{{0, 1054}, {1, 0}, {2, 474}, {3, 1834}, {4, 30}, {5, 1054}, {6, 474}, {7, 1834}}));
            EXPECT_EQ(c.back(), std::make_pair(8u, 1u));
        } else {
            EXPECT_TRUE(c.empty());
        }
        cam->WithLock([&] { EXPECT_TRUE(Sim().Started()); });
        EXPECT_EQ(model->GetField(), 1);
    }
}

// 0x814F's start as the camera receives it (form C over S3, golden sequence).
TEST_F(Model8142Rig, StartOf814FIsTableS3BetweenTheControlRegisters)
{
    ASSERT_NE(Make(0x814F), nullptr);
    ASSERT_TRUE(model->OpenDevice());
    cam->ClearLog();
    const std::uint64_t mark = clock.clock().NowMs();
    ASSERT_TRUE(model->ApplyResolution(0));
    ExpectSameSequence(ExpandGolden("start_814f.txt"), RenderSonyCmosLog(cam->Log(), mark, clock.clock().NowMs()));
}

// Exposure and gain at level 1: law G in the flag byte's form with gain D on the first
// generation, law H with gain A on the second.
TEST_F(Model8142Rig, ExposureAndGainWrites)
{
    struct Case {
        std::uint16_t pid;
        std::optional<std::uint8_t> revision;
        std::uint32_t us;
        Writes exposure;
        std::vector<std::uint16_t> controls; // 0 and 1, after the exposure
        std::pair<std::uint32_t, std::uint32_t> gain200;
    };
    const Case cases[] = {
        // 2 whole periods of 66,758.39 us, 66,484 us left: 1,903,862 clocks, 1063 lines.
        {0x8142, 1, 200000, {{98, 2}, {99, 4u << 12}}, {}, {1, 396}},
        {0x8141, 0, 200000, {{98, 2}, {99, 4u << 12}}, {}, {1, 396}},
        // 3 periods of 66,104.12 us, 1,688 us left: 48,338 clocks, 26 lines of 1796.
        {0x8141, 1, 200000, {{99, 3 + 4096}, {100, 1027u << 12}}, {}, {5, 396}},
        // 187 lines of 1834 clocks at 28.6364 MHz in the least frame of 1054.
        {0x814F, 1, 12000, {{100, 3551232}}, {1054, 0}, {5, 396}},
        {0x814E, 1, 12000, {{100, 3551232}}, {1054, 0}, {5, 396}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.pid);
        ASSERT_NE(Make(k.pid, k.revision), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        cam->ClearLog();
        model->SetExposure(k.us);
        EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdRegister), k.exposure);
        const Writes c = Logged(*cam, usbdev::SimSpace::CcdControl);
        if (k.controls.empty()) {
            EXPECT_TRUE(c.empty());
        } else {
            ASSERT_GE(c.size(), 2u);
            EXPECT_EQ(c[0], std::make_pair(0u, std::uint32_t{k.controls[0]}));
            EXPECT_EQ(c[1], std::make_pair(1u, std::uint32_t{k.controls[1]}));
        }
        cam->ClearLog();
        model->put_ExpoAGain(200);
        EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdRegister), Writes{k.gain200});
    }
}

// The first generation keeps a level asked for while open until the next start; the second
// takes it at once and re-applies the exposure (register 48 waits for the next load). Stops:
// timing register 0 := 3 in the flag byte's form, then the transport closes.
TEST_F(Model8142Rig, SpeedKeptOrAppliedAndStops)
{
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.pid);
        ASSERT_NE(Make(m.pid), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        ASSERT_TRUE(model->ApplyResolution(0));
        cam->ClearLog();
        model->put_Speed(0, true);
        const Writes t = Logged(*cam, usbdev::SimSpace::CcdRegister);
        EXPECT_FALSE(Has(t, 48, 1));
        if (m.deferred) {
            EXPECT_EQ(model->speedLevel, 1) << "kept while open";
            EXPECT_TRUE(cam->Requests().empty());
        } else {
            EXPECT_EQ(model->speedLevel, 0);
            EXPECT_FALSE(t.empty()) << "the exposure re-applied";
        }
        cam->ClearLog();
        model->StopSensor();
        EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdRegister), (Writes{{0, 3}}));
        EXPECT_FALSE(model->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 0);
        cam->WithLock([&] { EXPECT_FALSE(Sim().Started()); });
        // Closed: the level is stored, and the next start loads it.
        model->put_Speed(0, false);
        EXPECT_EQ(model->speedLevel, 0);
        ASSERT_TRUE(model->OpenDevice());
        cam->ClearLog();
        ASSERT_TRUE(model->ApplyResolution(0));
        EXPECT_TRUE(Has(Logged(*cam, usbdev::SimSpace::CcdRegister), 48, 1)) << "level 0 at the next load";
    }
}

// A system init that fails closes the transport again: repeated failing opens hold no handle,
// and a later good open works. 0x814F opens the transport only and needs no system init.
TEST_F(Model8142Rig, FailingOpensLeaveNothingOpenAndALaterOpenWorks)
{
    for (std::uint16_t pid : {0x8142, 0x8141}) {
        SCOPED_TRACE(pid);
        ASSERT_NE(Make(pid), nullptr);
        ExpectFailingOpensLeaveNothingOpen();
    }
    ASSERT_NE(Make(0x814F), nullptr);
    cam->StallRequest(1, true);
    EXPECT_TRUE(model->OpenDevice());
    int inits = 0;
    for (const auto& e : cam->Requests()) inits += e.request == 1;
    EXPECT_EQ(inits, 0);
}

// ---- through the exported C interface ----

class Model8142ThroughLibrary : public MemberThroughLibrary, public ::testing::WithParamInterface<Model> {
protected:
    void Span(IZarvix* h, LibraryEvents& w, int n, int line = __builtin_LINE()) { PullSpan(h, w, n, 1360, 1024, line); }
};

TEST_P(Model8142ThroughLibrary, OpensStreamsChangesSpeedAndStops)
{
    const Model m = GetParam();
    LibraryEvents w;
    IZarvix* h = Start(m.pid, w, m.revision);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(1360, 1024));
    Span(h, w, 3);
    EXPECT_EQ(cam->FrameLength(), 1392640u);

    ASSERT_EQ(Zarvix_put_ExpoTime(h, 200000), S_OK);
    Span(h, w, 2);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    usbdev::FpgaCcdSimState* sim = usbdev::FpgaCcdSim(*cam);
    // Gain D by the form (register 1 in the 2-word form, 5 in the 5-byte one), gain A in register 5.
    const bool twoWord = m.pid == 0x8142 || (m.pid == 0x8141 && m.revision != 1);
    cam->WithLock([&] { EXPECT_EQ(sim->Timing(twoWord ? 1 : 5), 396u); });
    Span(h, w, 2);

    // Level 0 while streaming: the deferred models restart and load register 48 := 1; the
    // others take the level at once and rewrite the exposure without a load.
    const std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
    EXPECT_EQ(SentSince(mark, usbdev::SimSpace::CcdRegister, 48, 1), m.deferred);
    EXPECT_EQ(SentSince(mark, usbdev::SimSpace::CcdRegister, 0, 3), m.deferred) << "the restart's stop";
    Span(h, w, 3);

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

INSTANTIATE_TEST_SUITE_P(Fpga1360Rows, Model8142ThroughLibrary, ::testing::ValuesIn(m8142::kStreamRows),
                         fpgaccdlib::PidRevisionName);

} // namespace m8142
