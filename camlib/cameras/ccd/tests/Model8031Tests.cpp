// The 640 x 480 model 0x8031 on the simulated camera: its constants, its two-page 2-word load
// with the coded pixel-clock entry, law F and gain C, and the path through the exported C
// interface with frames read in 32 KB transfers and a speed change that restarts the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FpgaCcdMemberRig.h"
#include "camera/ZarvixImpl.h"
#include "ccd/Model8031.h"
#include "models/ModelTable.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace m8031 {

using namespace ccd;
using namespace fpgamember;

class Model8031Rig : public MemberRig {
protected:
    void SetUp() override
    {
        MemberRig::SetUp();
        ASSERT_NE(Make(0x8031, 1, 13000), nullptr);
    }
};

TEST_F(Model8031Rig, ConstantsAndAnswers)
{
    EXPECT_TRUE(cam->Requests().empty()) << "the factory sends nothing";
    const FpgaCcdConstants& c = model->Constants();
    EXPECT_EQ(c.frameBufferSize, 308352u);
    EXPECT_EQ(c.transferSize, 32768u);
    EXPECT_EQ(c.frameBytes, 307200u);
    EXPECT_EQ(model->modelFlags & 0xFFFFFFFFu, 0x80000012u);
    EXPECT_EQ(model->Commands().modelFlagByte_, 0) << "2-word form";
    EXPECT_EQ(model->bayerOrder, 4u);
    EXPECT_EQ(model->modelCurve, 0);
    EXPECT_EQ(model->speedLevel, 1);
    EXPECT_TRUE(model->IsSpeedDeferred());
    for (int which : {0, 3, 25}) EXPECT_EQ(model->QueryParam(which), 90) << which;
    EXPECT_EQ(model->GetField(), 1);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(model->get_ExpTimeRange(&lo, &hi, nullptr), S_OK);
    EXPECT_EQ(model->get_ExpTimeRange(nullptr, nullptr, &def), S_OK);
    EXPECT_EQ(std::vector<unsigned>({lo, hi, def}), std::vector<unsigned>({56, 60000000, 13000}));
    ExpectPixelSizeAnswers(*model, 0, 5.6f, 5.6f, 1);
    EXPECT_EQ(model->linearTable8, nullptr);
}

// The page-1 pair (48, 0x30C005) goes out as stored; the page-0 entry coded 0x3030 becomes
// register 48 := 0 at level 1 and 1 at level 0. No control register is written.
TEST_F(Model8031Rig, TwoPageLoadWithTheCodedPixelClock)
{
    for (std::uint16_t level : {1, 0}) {
        SCOPED_TRACE(level);
        model->put_Speed(level, false);
        EXPECT_EQ(model->speedLevel, level) << "stored while closed";
        ASSERT_TRUE(model->OpenDevice());
        cam->ClearLog();
        ASSERT_TRUE(model->ApplyResolution(0));
        const Writes t = Logged(*cam, usbdev::SimSpace::CcdRegister);
        EXPECT_NE(std::find(t.begin(), t.end(), std::make_pair(0x100u + 48, 0x30C005u)), t.end());
        std::vector<std::uint32_t> page0Clock;
        for (const auto& [reg, value] : t)
            if (reg == 48) page0Clock.push_back(value);
        EXPECT_EQ(page0Clock, std::vector<std::uint32_t>{level == 1 ? 0u : 1u});
        for (const auto& [reg, value] : t) EXPECT_LT(reg, 0x200u) << "2-word form only";
        EXPECT_TRUE(Logged(*cam, usbdev::SimSpace::CcdControl).empty());
        cam->WithLock([&] { EXPECT_TRUE(usbdev::FpgaCcdSim(*cam)->Started()); });
        model->StopSensor();
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Law F at level 1 around one whole period of 13,619.03 us, and gain C (factor 671) in
// register 1.
TEST_F(Model8031Rig, LawFAndGainC)
{
    ASSERT_TRUE(model->OpenDevice());
    struct Case {
        std::uint32_t us;
        Writes writes;
    };
    for (const Case& k : {Case{13619, {{98, 0}, {99, 0}}}, Case{13620, {{98, 1}, {99, 499u << 12}}},
                          Case{10, {{98, 0}, {99, 498u << 12}}}}) {
        SCOPED_TRACE(k.us);
        cam->ClearLog();
        model->SetExposure(k.us);
        EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdRegister), k.writes);
    }
    for (auto [percent, code] : {std::pair<int, std::uint32_t>{100, 300}, {200, 471}, {500, 698}, {99, 300}}) {
        SCOPED_TRACE(percent);
        cam->ClearLog();
        model->put_ExpoAGain(static_cast<std::uint16_t>(percent));
        EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdRegister), (Writes{{1, code}}));
    }
}

// A frame is nine full 32 KB transfers and a tail of 12,288 bytes, rows where they belong.
TEST_F(Model8031Rig, FrameReadInThirtyTwoKilobyteTransfers)
{
    ASSERT_TRUE(model->OpenDevice());
    ASSERT_TRUE(model->ApplyResolution(0));
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
    FrameNode node;
    node.buffer = buffer.data();
    for (int k = 0; k < 2; ++k) {
        const std::uint64_t before = cam->FramesStarted();
        ASSERT_EQ(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
        const auto want = cam->ExpectedFrame(before);
        ASSERT_EQ(want.size(), 307200u);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
        EXPECT_EQ((buffer[479u * 640u] << 8) | buffer[479u * 640u + 1], 479);
    }
}

using Model8031ThroughLibrary = MemberThroughLibrary;

TEST_F(Model8031ThroughLibrary, StreamsInTenTransfersRestartsForSpeedAndStops)
{
    LibraryEvents w;
    IZarvix* h = Start(0x8031, w);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    auto span = [&](int n, int line = __builtin_LINE()) { PullSpan(h, w, n, 640, 480, line); };
    span(3);
    EXPECT_EQ(cam->FrameLength(), 307200u);

    ASSERT_EQ(Zarvix_put_ExpoTime(h, 20000), S_OK);
    span(2);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    usbdev::FpgaCcdSimState* sim = usbdev::FpgaCcdSim(*cam);
    cam->WithLock([&] { EXPECT_EQ(sim->Timing(1), 471u); });
    span(2);

    // Level 0 while streaming: stop, a new start whose load writes register 48 := 1.
    const std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
    EXPECT_TRUE(SentSince(mark, usbdev::SimSpace::CcdRegister, 48, 1));
    span(3);

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

} // namespace m8031
