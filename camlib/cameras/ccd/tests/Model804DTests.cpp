// The PAL-format FPGA-clocked CCD models (0x804D, 0x804C, 0x804B, 0x804A, 0x805A and 0x8045,
// 0x8047, 0x8044, 0x8046) on the simulated camera, which sends the odd rows as one field and
// then the even ones: their registry answers, the timing load, the frames assembled row by
// row with the restart after a broken transfer, the 12-bit frame of 0x805A, the exposure
// writers' numbers and the speed rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FieldGrab.h"
#include "ccd/Model804D.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "pipeline/Converters.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace paltest {

using namespace ccd;

using PalPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

PalPairs Writes(const usbdev::SimCamera& cam, usbdev::SimSpace space)
{
    PalPairs out;
    for (const auto& e : cam.Log())
        if (e.kind == usbdev::SimLogEntry::Write && e.space == space) out.emplace_back(e.reg, e.regValue);
    return out;
}

// Row number a row carries in its first two bytes.
unsigned RowMark(const std::uint8_t* row, bool wide) { return wide ? row[0] | (row[1] << 8) : (row[0] << 8) | row[1]; }

class PalRig : public FpgaCcdRig {
protected:
    // Started and streaming, ready for reads.
    CFpgaCcdModel* Started(std::uint16_t pid)
    {
        if (!Make(pid)) return nullptr;
        // The start runs the camera free (the models with a trigger get their free run here).
        EXPECT_TRUE(model->ApplyResolution(0));
        return model;
    }
    // One frame read into `buffer`; the simulated frame it should be is the one started
    // first by this read.
    int Read(std::vector<std::uint8_t>& buffer, std::uint8_t format, std::uint64_t* frame)
    {
        FrameNode node;
        node.buffer = buffer.data();
        node.pixelFormat = format;
        *frame = cam->FramesStarted();
        const auto& r = model->Constants().resolutions[0];
        return model->ReadFrame(&node, r.width, r.height, nullptr, nullptr, true);
    }
};

// ---- what each member answers, against the members' table ----

TEST_F(PalRig, MembersAnswerTheirTableAndTheFactoriesSendNothing)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t rows, frameBuffer, bayer;
        std::uint16_t speed;
        std::uint8_t format; // start pixel format and the default set's
        bool deferred;
        std::int32_t wb[3]; // 0: the zero answer
        double matrix0;     // first matrix entry (0: zero answer)
        std::uint64_t flags;
    } const cases[] = {
        {0x804D, 578, 433604, 4, 1, 0, false, {0, 0, 0}, 0, 0x80080014ull},
        {0x804C, 578, 457540, 4, 1, 0, false, {0, 0, 0}, 0, 0x80080014ull},
        {0x804B, 576, 456044, 1, 1, 9, false, {298, 256, 480}, 1.003128, 0x100080004ull},
        {0x804A, 576, 456044, 1, 1, 9, false, {298, 256, 480}, 1.003128, 0x100080004ull},
        {0x805A, 576, 912088, 1, 3, 0, false, {0, 0, 0}, 0, 0x300080004ull},
        {0x8045, 578, 433604, 4, 1, 0, true, {0, 0, 0}, 0, 0x80000014ull},
        {0x8047, 578, 457540, 4, 1, 0, true, {0, 0, 0}, 0, 0x80000014ull},
        {0x8044, 578, 457540, 0, 1, 0, true, {310, 256, 454}, 1.568119, 0x80000004ull},
        {0x8046, 576, 456044, 1, 1, 9, true, {298, 256, 480}, 1.003128, 0x100000004ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        ASSERT_NE(Make(c.pid, false), nullptr);
        ExpectBuiltTransport(1, 95744u);
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        // The registry marks the sensor class on top of the members' flags.
        EXPECT_EQ(slot->record->flags & ~FLAG_SENSOR_CLASS, c.flags);
        EXPECT_EQ(model->Constants().resolutions[0].width, 748u);
        EXPECT_EQ(model->Constants().resolutions[0].height, c.rows);
        EXPECT_EQ(model->rawFrameBufferSize, c.frameBuffer);
        EXPECT_EQ(model->bayerOrder, c.bayer);
        EXPECT_EQ(model->speedLevel, c.speed);
        EXPECT_EQ(model->pixelFormat, c.format);
        EXPECT_EQ(model->QueryParam(1), 25);
        EXPECT_EQ(model->GetField(), 2);
        EXPECT_EQ(model->IsSpeedDeferred(), c.deferred);
        ExpectExposureRange(*model, 203u, 3600000000u, 50000u);
        EXPECT_EQ(model->triggerModeExposure, 5000000u);
        EXPECT_EQ(model->aeTimeLimit, 350000u);
        ExpectPixelSizeAnswers(*model, 0, 8.6f, 8.3f, 1);
        ParameterSet set{};
        model->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, c.speed);
        std::uint32_t flags = 0;
        std::memcpy(&flags, set.settings + 116, 4);
        EXPECT_EQ((flags >> 16) & 0xF, c.format);
        std::int32_t wb[3] = {1, 1, 1};
        model->DefaultWBGain(wb);
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), std::vector<std::int32_t>(c.wb, c.wb + 3));
        double m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        model->DefaultColorMatrix(m);
        EXPECT_DOUBLE_EQ(m[0], c.matrix0);
        if (c.wb[0]) {
            // The helper starts from the same white balance and matrix.
            EXPECT_EQ(model->initialGains[0], c.wb[0]);
            EXPECT_EQ(model->initialGains[2], c.wb[2]);
            EXPECT_DOUBLE_EQ(model->colourMatrix[8], m[8]);
        } else {
            EXPECT_EQ(model->initialGains[0], 256);
            EXPECT_EQ(m[8], 0.0);
        }
    }
}

// ---- the timing load ----

TEST_F(PalRig, StartOf804DIsTheTableThenTheFreeRun)
{
    ASSERT_NE(Make(0x804D), nullptr);
    ExpectStartIs(0, "start_804d.txt");
}

TEST_F(PalRig, EveryLoadWritesRegisterEightyFourTwiceAndFollowsItsClockRule)
{
    // Register 48 by level; the free-run trigger only where the camera has a trigger.
    struct Case {
        std::uint16_t pid, level;
        std::uint32_t reg48;
        bool freeRun;
        std::uint16_t control4;
    } const cases[] = {
        {0x804D, 1, 0, true, 25},  {0x804D, 0, 1, true, 25},  {0x804C, 0, 1, true, 25},  {0x804B, 1, 0, true, 26},
        {0x804A, 0, 1, true, 26},  {0x805A, 3, 0, true, 26},  {0x805A, 0, 0, true, 26},  {0x8045, 1, 0, false, 25},
        {0x8047, 0, 1, false, 25}, {0x8044, 1, 0, false, 25}, {0x8046, 0, 1, false, 26},
    };
    paltest::PalPairs first12;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " level " << c.level);
        ASSERT_NE(Make(c.pid), nullptr);
        ExpectLoadAtLevel(c.level, c.reg48, c.freeRun);
        const paltest::PalPairs t = paltest::Writes(*cam, usbdev::SimSpace::CcdRegister);
        EXPECT_EQ(Written(usbdev::SimSpace::CcdRegister, 84).size(), 2u);
        EXPECT_TRUE(Written(usbdev::SimSpace::CcdRegister, 1284).empty());
        const std::vector<std::uint32_t> control4 = Written(usbdev::SimSpace::CcdControl, 4);
        ASSERT_FALSE(control4.empty());
        EXPECT_EQ(control4.back(), c.control4);
        // The second group loads the first five's table: 0x8047 and 0x8044 exactly 0x8045's
        // (at the same level), 0x8046 with its six values.
        if (c.pid == 0x8045) first12 = t;
        if (c.pid == 0x8044) {
            EXPECT_EQ(t, first12);
        }
        if (c.pid == 0x8046) {
            int differ = 0;
            ASSERT_EQ(t.size(), first12.size());
            for (std::size_t i = 0; i < t.size(); ++i) differ += t[i] != first12[i] && t[i].first != 48;
            EXPECT_EQ(differ, 6);
        }
    }
}

// ---- frames ----

TEST_F(PalRig, FieldsAssembleIntoRowsPixelForPixel)
{
    for (std::uint16_t pid : {std::uint16_t{0x804D}, std::uint16_t{0x804B}, std::uint16_t{0x8045},
                              std::uint16_t{0x8046}, std::uint16_t{0x805A}}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        ASSERT_NE(Started(pid), nullptr);
        const std::uint32_t rows = model->Constants().resolutions[0].height;
        std::vector<std::uint8_t> buffer(model->rawFrameBufferSize, 0xAB);
        // Two frames in a row: each is whole and its own.
        for (int k = 0; k < 2; ++k) {
            std::uint64_t frame = 0;
            ASSERT_EQ(Read(buffer, 0, &frame), 1);
            EXPECT_EQ(cam->FramesStarted(), frame + 1);
            const auto want = cam->ExpectedFrame(frame);
            ASSERT_EQ(want.size(), 748u * rows);
            EXPECT_EQ(0, std::memcmp(buffer.data(), want.data(), want.size()));
            for (std::uint32_t row : {0u, 1u, 2u, rows - 2, rows - 1})
                EXPECT_EQ(paltest::RowMark(buffer.data() + row * 748, false), row);
            // Nothing past the frame.
            EXPECT_EQ(buffer[want.size()], 0xAB);
        }
    }
}

TEST_F(PalRig, ABrokenTransferRestartsTheFrameWithinTwoRetries)
{
    ASSERT_NE(Started(0x804D), nullptr);
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
    // The third transfer breaks inside the first field's end, then the second transfer of
    // the next frame: two restarts, and the third camera frame comes whole from its first
    // field.
    cam->TruncateRead(2, 5000);
    cam->TruncateRead(4, 300);
    std::uint64_t frame = 0;
    ASSERT_EQ(Read(buffer, 0, &frame), 1);
    const std::uint64_t last = cam->FramesStarted() - 1;
    EXPECT_EQ(last, frame + 2);
    const auto want = cam->ExpectedFrame(last);
    EXPECT_EQ(0, std::memcmp(buffer.data(), want.data(), want.size()));
    // Three broken frames pass the budget: the read fails, and the next one works again.
    cam->TruncateRead(1, 100);
    cam->TruncateRead(2, 100);
    cam->TruncateRead(3, 100);
    EXPECT_NE(Read(buffer, 0, &frame), 1);
    ASSERT_EQ(Read(buffer, 0, &frame), 1);
    const auto next = cam->ExpectedFrame(cam->FramesStarted() - 1);
    EXPECT_EQ(0, std::memcmp(buffer.data(), next.data(), next.size()));
}

TEST_F(PalRig, TwelveBitsOn805AAtLevelThreeReadTenTransfers)
{
    ASSERT_NE(Started(0x805A), nullptr);
    model->pixelFormat = 1;
    Mark();
    model->PLModelHookA(true);
    EXPECT_EQ(model->speedLevel, 3);
    EXPECT_EQ(model->lines.lineLength, 1660u);
    Sim([](usbdev::FpgaCcdSimState& s) {
        EXPECT_EQ(s.control[3], 1660);
        EXPECT_EQ(s.control[7], 1660);
        EXPECT_EQ(s.control[12], 1);
        // The computed pairs follow: block base, (base + 10), register 34.
        EXPECT_EQ(s.Timing(1224), (1660u << 13) + 3);
        EXPECT_EQ(s.Timing(1234), (834u << 13) + 43);
        EXPECT_EQ(s.Timing(34), (26u << 13) + 912);
    });
    ASSERT_EQ(cam->Geometry().bytesPerSample, 2u);
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize, 0xAB);
    // Nine full transfers and the empty tenth; frame after frame, each whole.
    for (int k = 0; k < 3; ++k) {
        std::uint64_t frame = 0;
        ASSERT_EQ(Read(buffer, 1, &frame), 1) << k;
        EXPECT_EQ(cam->FramesStarted(), frame + 1);
        const auto want = cam->ExpectedFrame(frame);
        ASSERT_EQ(want.size(), 861696u);
        EXPECT_EQ(0, std::memcmp(buffer.data(), want.data(), want.size()));
        EXPECT_EQ(paltest::RowMark(buffer.data() + 575u * 1496u, true), 575u);
        EXPECT_EQ(paltest::RowMark(buffer.data() + 1496u, true), 1u);
    }
    // Back to 8 bits: the 8-bit row of level 3 and five transfers.
    model->pixelFormat = 0;
    model->PLModelHookA(false);
    EXPECT_EQ(model->lines.lineLength, 960u);
    std::uint64_t frame = 0;
    ASSERT_EQ(Read(buffer, 0, &frame), 1);
    const auto want = cam->ExpectedFrame(frame);
    ASSERT_EQ(want.size(), 430848u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), want.data(), want.size()));
}

// ---- exposure, speed, trigger ----

TEST_F(PalRig, WriterCAndDNumbers)
{
    struct Case {
        std::uint16_t pid, level;
        std::uint32_t us, frame, reg100;
    } const cases[] = {
        {0x804D, 1, 50000, 1459, 4096},
        {0x804D, 0, 203, 314, 1277952},
        {0x8046, 1, 50000, 1459, 4096},
        // Writer D at level 3 (960-clock line, 28.6364 MHz): 50,000 us are 1,491 lines.
        {0x805A, 3, 50000, 1492, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " " << c.us);
        ASSERT_NE(Make(c.pid), nullptr);
        model->speedLevel = c.level;
        Mark();
        model->put_ExpoTime(c.us);
        EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdRegister), (paltest::PalPairs{{100, c.reg100}}));
        Sim([&](usbdev::FpgaCcdSimState& s) {
            EXPECT_EQ(s.control[0], c.frame & 0xFFFF);
            EXPECT_EQ(s.control[1], c.frame >> 16);
        });
        Mark();
        model->put_ExpoAGain(200);
        EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdRegister), (paltest::PalPairs{{5, 396}}));
    }
}

TEST_F(PalRig, SpeedOfTheSecondGroupIsStoredOnlyWhileClosed)
{
    ASSERT_NE(Make(0x8047), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    // The next start loads the slow pixel clock.
    ExpectLevelStoredOnlyWhileClosed(false, true);

    // The first group changes at once: the exposure at the new clock, no reload.
    ASSERT_NE(Make(0x804C), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    model->put_ExpoTime(50000);
    Mark();
    model->put_Speed(0, false);
    EXPECT_EQ(model->speedLevel, 0);
    const paltest::PalPairs t = paltest::Writes(*cam, usbdev::SimSpace::CcdRegister);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].first, 100u);
}

TEST_F(PalRig, TriggersAndStopsOfBothGroups)
{
    // 0x805A: control 10 := 0, then the count only when not 0.
    ASSERT_NE(Make(0x805A), nullptr);
    EXPECT_EQ(model->Trigger(0), S_OK);
    EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdControl), (paltest::PalPairs{{10, 0}}));
    Mark();
    EXPECT_EQ(model->Trigger(3), S_OK);
    EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdControl), (paltest::PalPairs{{10, 0}, {10, 3}}));
    // 0x804B: control 10 twice, even for 0.
    ASSERT_NE(Make(0x804B), nullptr);
    EXPECT_EQ(model->Trigger(0), S_OK);
    EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdControl), (paltest::PalPairs{{10, 0}, {10, 0}}));
    // Its stop stops the trigger first.
    Mark();
    model->StopSensor();
    EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdControl), (paltest::PalPairs{{10, 0}, {10, 0}}));
    EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdRegister), (paltest::PalPairs{{0, 3}}));
    EXPECT_EQ(cam->OpenHandles(), 0);
    // 0x8044: no camera-side trigger; the stop is register 0 := 3 alone.
    ASSERT_NE(Make(0x8044), nullptr);
    EXPECT_EQ(model->Trigger(1), E_NOTIMPL);
    model->StopSensor();
    EXPECT_TRUE(paltest::Writes(*cam, usbdev::SimSpace::CcdControl).empty());
    EXPECT_EQ(paltest::Writes(*cam, usbdev::SimSpace::CcdRegister), (paltest::PalPairs{{0, 3}}));
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// ---- through the exported C interface ----

struct PalLibraryRow {
    std::uint16_t pid;
    int rows;
    bool trigger;
    bool fourLevel;
    bool deferredSpeed;
};

const PalLibraryRow kLibraryRows[] = {
    {0x804D, 578, true, false, false}, {0x804C, 578, true, false, false}, {0x804B, 576, true, false, false},
    {0x804A, 576, true, false, false}, {0x805A, 576, true, true, false},  {0x8045, 578, false, false, true},
    {0x8047, 578, false, false, true}, {0x8044, 578, false, false, true}, {0x8046, 576, false, false, true},
};

// Real time, the camera paced by its frame length: a frame every 10 to 40 ms, so the frames
// the library drops between two pulls stay few. (On virtual time a paced camera runs as fast
// as the library reads, and every pull searches through thousands.)
class PalThroughLibraryTest : public fpgaccdlib::FpgaCcdLibraryTest<PalLibraryRow, false> {
protected:
    // The next frame pulled that is a frame the camera sent after `after`; -1 when none.
    // The models whose 8-bit raw format has the second code hand out their raw frames
    // through the raw-mosaic conversion, so their frames are compared converted.
    std::int64_t PullFrame(IZarvix* h, LibraryEvents& w, std::int64_t after)
    {
        const int rows = GetParam().rows;
        const bool converted = (FindModelByPid(GetParam().pid)->record->flags & FLAG_CMY8) != 0;
        std::vector<std::uint8_t> image(748u * rows), want(748u * rows);
        FrameDescriptor info{};
        // Frames read before a change may still come first: at most the pull queue's three
        // and the camera buffer's three nodes.
        for (int stale = 6; PullOfSize(h, w, image.data(), 8, {748, rows}, 60, &info) == std::make_pair(748, rows);
             --stale) {
            const auto started = static_cast<std::int64_t>(cam->FramesStarted());
            // The library drops frames while none is pulled: the pulled one is among the
            // newest, so the search runs back from the last frame begun.
            for (std::int64_t t = started; t > after; --t) {
                usbdev::SimFrameGeometry geo;
                const std::vector<std::uint8_t> sent = cam->ExpectedFrame(static_cast<std::uint64_t>(t), &geo);
                if (geo.bytesPerSample != 1 || sent.size() != image.size()) continue;
                if (converted)
                    PL_ConvertRawMosaic8(sent.data(), want.data(), 748, rows);
                else
                    want = sent;
                if (want == image) return t;
            }
            if (stale == 0) break;
        }
        ADD_FAILURE() << "no frame the camera sent after " << after;
        return -1;
    }
};

TEST_P(PalThroughLibraryTest, OpensStreamsFieldsChangesTriggersAndStops)
{
    const PalLibraryRow row = GetParam();
    ASSERT_NE(Open(), nullptr);
    // Two fields, sent as the two fields and compared row for row. The first group's two-level
    // models rewrite the exposure only at a speed change; 0x805A reloads its timing with the
    // line of 1160 clocks (1860 at 12 bits, two bytes a sample in nine full transfers and an
    // empty tenth); the second group restarts the camera with the slow pixel clock.
    fpgaccdlib::WalkStream(h, w, *cam,
                           {748, row.rows, 2, row.trigger, row.fourLevel, row.deferredSpeed, 1160, 1860, 861696u, 3,
                            [&](std::int64_t after, int) { return PullFrame(h, w, after); }});
}

INSTANTIATE_TEST_SUITE_P(PalRows, PalThroughLibraryTest, ::testing::ValuesIn(paltest::kLibraryRows), PidTestName);

} // namespace paltest
