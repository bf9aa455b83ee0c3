// The FPGA-clocked CCD models on the 2448 x 2040 sensor (0x9520, 0x8520, 0x8527, 0x8526) on
// the simulated camera: their constants, the register form chosen at open, the loads of both
// modes, the exposure and gain laws, the still switches (with a load that fails inside one),
// the frames of both modes with the window move, and the wait before a still on the second
// revision; then each model through the exported C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FieldGrab.h"
#include "ccd/Model9520.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "win/Events.h"
#include "zarvix.h"

using namespace ccd;

namespace m2448 {

BaseImpl* AsCamera(IZarvix* h) { return static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h)); }

constexpr auto T_ = usbdev::SimSpace::CcdRegister;

struct Write {
    usbdev::SimSpace space;
    std::uint32_t reg, value;
    bool operator==(const Write& o) const { return space == o.space && reg == o.reg && value == o.value; }
};

std::vector<Write> Writes(const usbdev::SimCamera& cam)
{
    std::vector<Write> out;
    for (const auto& e : cam.Log())
        if (e.kind == usbdev::SimLogEntry::Write &&
            (e.space == usbdev::SimSpace::CcdRegister || e.space == usbdev::SimSpace::CcdControl))
            out.push_back({e.space, e.reg, e.regValue});
    return out;
}

// The last value written to timing register `reg` (page 0), or -1.
std::int64_t LastTiming(const std::vector<Write>& w, std::uint32_t reg)
{
    std::int64_t v = -1;
    for (const auto& x : w)
        if (x.space == T_ && x.reg == reg) v = x.value;
    return v;
}

std::size_t IndexOf(const std::vector<Write>& w, const Write& x, std::size_t from = 0)
{
    for (std::size_t i = from; i < w.size(); ++i)
        if (w[i] == x) return i;
    return w.size();
}

// Where the table's start sequence ends (its last 17 := 1).
std::size_t StartOf(const std::vector<Write>& w)
{
    std::size_t at = w.size();
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i] == Write{T_, 17, 1}) at = i;
    return at;
}

} // namespace m2448

constexpr auto T = usbdev::SimSpace::CcdRegister;
constexpr auto C = usbdev::SimSpace::CcdControl;

class Model2448Rig : public FpgaCcdRigOf<CFpgaCcdModel9520> {
protected:
    // Not rounded to the mains period: the pipeline's exposure and gain as given.
    CFpgaCcdModel9520* Make(std::uint16_t pid, std::optional<std::uint8_t> revision = 1, bool open = true,
                            std::uint32_t exposure = 12000, std::uint16_t gain = 100)
    {
        return Build(pid, open, revision, exposure, gain);
    }
    int Requests(std::uint8_t request, std::uint16_t index = 0xFFFF, std::uint16_t value = 0xFFFF)
    {
        int n = 0;
        for (const auto& e : cam->Requests())
            n += e.request == request && (index == 0xFFFF || e.index == index) && (value == 0xFFFF || e.value == value);
        return n;
    }
    int SystemInit3() { return Requests(1, 15, 3); }
    // One frame read through the model's read slot into a node of the helper's buffer size.
    std::int32_t Read(std::uint32_t width, std::vector<std::uint8_t>& buffer)
    {
        return ReadFrameInto(buffer, model->rawFrameBufferSize, 0x5A, width, 0);
    }
};

namespace m2448 {

struct ModelCase {
    std::uint16_t pid;
    std::uint8_t number; // FpgaCcdNN
    bool firstRevision;
    std::uint32_t exposureMin, exposureMax;
    std::uint32_t bayer;
    bool colour;
};

const ModelCase kModels[] = {
    {0x9520, 24, true, 224, 240000000, 0, true},
    {0x8520, 41, true, 230, 60000000, 0, true},
    {0x8527, 40, false, 230, 60000000, 4, false},
    {0x8526, 42, false, 230, 60000000, 0, true},
};

} // namespace m2448

TEST_F(Model2448Rig, ConstantsFactoriesAndAnswersFollowTheMemberTable)
{
    for (const auto& k : m2448::kModels) {
        SCOPED_TRACE(k.number);
        ASSERT_NE(Make(k.pid, 1, false), nullptr);
        EXPECT_TRUE(cam->Requests().empty()) << "the factory sent something";
        const ModelRecord* rec = FindModelByPid(k.pid)->record;
        EXPECT_EQ(rec->previewCount, 2u);
        EXPECT_EQ(m2448::AsCamera(handle)->resolutions[1].width, 816u);
        EXPECT_EQ(m2448::AsCamera(handle)->resolutions[1].height, 680u);
        EXPECT_EQ(model->Commands().modelFlagByte_, k.firstRevision ? 0 : 1);
        EXPECT_EQ(model->bayerOrder, k.bayer);
        EXPECT_EQ(model->rawFrameBufferSize, 4996880u);
        EXPECT_EQ(model->speedLevel, 1);
        EXPECT_EQ(model->QueryParam(0), 4);
        EXPECT_EQ(model->QueryParam(1), 30);
        EXPECT_EQ(model->GetField(), 1);
        EXPECT_EQ(model->IsSpeedDeferred(), k.firstRevision);
        ExpectExposureRange(*model, k.exposureMin, k.exposureMax, 12000u);
        ExpectPixelSizeAnswers(*model, 1, 3.45f, 3.45f, 2);
        std::int32_t wb[3] = {};
        double matrix[9] = {};
        model->DefaultWBGain(wb);
        model->DefaultColorMatrix(matrix);
        // The pipeline starts from the white balance the camera answers (the mono model from
        // unit gains), the helper from its matrix.
        const std::vector<std::int32_t> start =
            k.colour ? std::vector<std::int32_t>{78, 50, 87} : std::vector<std::int32_t>{256, 256, 256};
        PLContext* ctx = model->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(std::vector<std::int32_t>(ctx->initialGain, ctx->initialGain + 3), start);
        EXPECT_EQ(std::vector<std::int32_t>(model->initialGains, model->initialGains + 3), start);
        if (k.colour) {
            EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), start);
            EXPECT_DOUBLE_EQ(matrix[0], 1.035416);
            EXPECT_DOUBLE_EQ(matrix[4], 1.310634);
            EXPECT_DOUBLE_EQ(matrix[8], 1.306332);
            for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(model->colourMatrix[i], matrix[i]) << i;
        } else {
            EXPECT_EQ(wb[0], 0);
            EXPECT_EQ(matrix[0], 0.0);
            EXPECT_EQ(model->colourMatrix[0], 0.0);
        }
    }
}

TEST_F(Model2448Rig, OpenTakesTheRegisterFormFromTheRevisionByte)
{
    struct Case {
        std::optional<std::uint8_t> revision;
        std::uint8_t flag;
    };
    for (const Case& k : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{std::nullopt, 0}}) {
        SCOPED_TRACE(k.revision ? int{*k.revision} : -1);
        ASSERT_NE(Make(0x9520, k.revision, false), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        EXPECT_EQ(model->Commands().modelFlagByte_, k.flag);
        // Open without the system init of the plain open, then 1, 0, 1 and the byte.
        EXPECT_EQ(Requests(1, 15, 1), 2);
        EXPECT_EQ(Requests(1, 15, 0), 1);
        EXPECT_EQ(Requests(16), 1);
        // Already open: nothing more.
        Mark();
        EXPECT_TRUE(model->OpenDevice());
        EXPECT_TRUE(cam->Requests().empty());
    }
}

TEST_F(Model2448Rig, FailingOpensLeaveNothingOpenAndALaterOpenWorks)
{
    for (std::uint16_t pid : {std::uint16_t{0x9520}, std::uint16_t{0x8520}}) {
        ASSERT_NE(Make(pid, 1, false), nullptr);
        // The system inits of the open fail: the transport is closed again each time.
        ExpectFailingOpensLeaveNothingOpen();
        EXPECT_EQ(model->Commands().modelFlagByte_, 1);
    }
}

TEST_F(Model2448Rig, StartOf9520InTheFiveByteForm)
{
    ASSERT_NE(Make(0x9520), nullptr);
    ExpectStartIs(0, "start_9520_index0.txt");
}

TEST_F(Model2448Rig, FirstRevisionExposureByIndexFormAndLevel)
{
    struct Case {
        std::optional<std::uint8_t> revision;
        unsigned index;
        std::uint16_t level;
        std::uint32_t us;
        std::uint32_t wholeReg, whole, shutterReg, shutterLines;
    };
    const Case cases[] = {
        {1, 0, 1, 12000, 99, 4096, 100, 1953},   // 2060 lines, 106 lines of 3226
        {1, 1, 1, 12000, 99, 4096, 100, 959},    // 1066 lines in the 5-byte form
        {0, 1, 1, 12000, 98, 0, 99, 830},        // 938 in the 2-word form, 107 lines of 3196
        {0, 0, 1, 12000, 98, 0, 99, 1952},       //
        {1, 0, 1, 1000000, 99, 4100, 100, 1423}, // four whole periods of 232,067 us
        {0, 0, 0, 1000000, 98, 2, 99, 1699},     // level 0: the whole period and lines doubled
        {1, 1, 0, 50000, 99, 4096, 100, 844},    //
        {1, 0, 1, 100, 99, 4096, 100, 2059 - 1}, // the remainder's clamp at 224: one line
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.index << " " << k.level << " " << k.us);
        ASSERT_NE(Make(0x9520, k.revision), nullptr);
        model->speedLevel = k.level;
        ASSERT_TRUE(model->ApplyResolution(k.index));
        Mark();
        model->SetExposure(k.us);
        const auto w = m2448::Writes(*cam);
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0].reg, k.wholeReg);
        EXPECT_EQ(w[0].value, k.whole);
        EXPECT_EQ(w[1].reg, k.shutterReg);
        EXPECT_EQ(w[1].value, k.shutterLines << 12);
    }
}

TEST_F(Model2448Rig, TheRemainderClampIsEachModelsOwn)
{
    // 100 us leaves a remainder clamped to 224 us (one line) on 0x9520, 230 us (two) on 0x8520.
    for (auto [pid, lines] : {std::pair<std::uint16_t, std::uint32_t>{0x9520, 1}, {0x8520, 2}}) {
        ASSERT_NE(Make(pid), nullptr);
        ASSERT_TRUE(model->ApplyResolution(0));
        Mark();
        model->SetExposure(100);
        EXPECT_EQ(m2448::LastTiming(m2448::Writes(*cam), 100), (2059 - lines) << 12) << std::hex << pid;
    }
}

TEST_F(Model2448Rig, EachModelLoadsItsOwnTablesForEachMode)
{
    // The full-readout tables differ in pair 225: (4, 0) in the core's, (4, 1) in D0; the
    // fast-mode tables leave register 4 open. The second revision's loads set the frame
    // length and line timing in the control registers around the table.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::int64_t reg4;
    };
    const Case cases[] = {{0x9520, 0, 0},  {0x9520, 1, -1}, {0x8520, 0, 1},
                          {0x8520, 1, -1}, {0x8527, 0, -1}, {0x8527, 1, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.pid << " " << k.index);
        ASSERT_NE(Make(k.pid), nullptr);
        ASSERT_TRUE(model->ApplyResolution(k.index));
        const auto w = m2448::Writes(*cam);
        EXPECT_EQ(m2448::LastTiming(w, 4), k.reg4);
        EXPECT_EQ(SystemInit3(), 1);
        if (k.pid == 0x8527) {
            // Control 8 := 0 first; frame length, line timing, the latch, the run mode last.
            const std::uint16_t c0 = k.index == 0 ? 2060 : 1066, c4 = k.index == 0 ? 20 : 191;
            EXPECT_EQ(w.front(), (m2448::Write{C, 8, 0}));
            const std::size_t at = m2448::IndexOf(w, {C, 0, c0});
            ASSERT_LT(at, w.size());
            const std::vector<m2448::Write> tail(w.begin() + static_cast<std::ptrdiff_t>(at), w.end());
            const std::vector<m2448::Write> want = {{C, 0, c0}, {C, 1, 0},  {C, 2, 812}, {C, 3, 3260},
                                                    {C, 4, c4}, {C, 5, c0}, {C, 6, 812}, {C, 7, 3260},
                                                    {C, 9, 1},  {C, 9, 0},  {C, 8, 1}};
            EXPECT_TRUE(tail == want);
        } else {
            // 0xFF63's register 99 and register 100's 0x64000 only in the full-readout table.
            EXPECT_EQ(m2448::LastTiming(w, 100), k.index == 0 ? 0x64000 : -1);
        }
        Sim([&](usbdev::FpgaCcdSimState& s) { EXPECT_EQ(s.fastMode, k.index == 1); });
    }
}

TEST_F(Model2448Rig, GainCodesOfTheFactor1050LawInEachForm)
{
    for (std::optional<std::uint8_t> revision : {std::optional<std::uint8_t>{1}, std::optional<std::uint8_t>{0}}) {
        ASSERT_NE(Make(0x9520, revision), nullptr);
        const std::uint32_t reg = *revision == 1 ? 5 : 1;
        for (auto [g, code] : {std::pair{0, 308}, {600, 308}, {100, 410}, {500, 809}, {200, 582}}) {
            Mark();
            model->put_ExpoAGain(static_cast<std::uint16_t>(g));
            EXPECT_EQ(m2448::LastTiming(m2448::Writes(*cam), reg), code) << g;
            EXPECT_EQ(CFpgaCcdModel9520::GainCode(static_cast<std::uint16_t>(g)), code);
        }
    }
}

TEST_F(Model2448Rig, SwitchModeToTheFullModePutsTheStillIntoTheLoad)
{
    for (auto [pid, rev] : {std::pair<std::uint16_t, std::uint8_t>{0x9520, 1}, {0x9520, 0}, {0x8520, 1}, {0x8520, 0}}) {
        const std::optional<std::uint8_t> revision = rev;
        SCOPED_TRACE(::testing::Message() << std::hex << pid << " " << int{rev});
        const bool five = rev == 1;
        // Previewing the fast mode at 12,000 us and 200 %.
        ASSERT_NE(Make(pid, revision, true, 12000, 200), nullptr);
        ASSERT_TRUE(model->ApplyResolution(1));
        Mark();
        ASSERT_TRUE(model->SwitchMode(0));
        auto w = m2448::Writes(*cam);
        // Inside the walk, before the start sequence: the periods, the shutter and the gain.
        const std::size_t start = m2448::StartOf(w);
        ASSERT_LT(start, w.size());
        const std::uint32_t shutter = (2059u - (five ? 106u : 107u)) << 12;
        const std::size_t at = m2448::IndexOf(w, {T, five ? 100u : 99u, shutter});
        EXPECT_LT(at, start);
        EXPECT_LT(m2448::IndexOf(w, {T, five ? 99u : 98u, five ? 4096u : 0u}), at);
        EXPECT_LT(m2448::IndexOf(w, {T, five ? 5u : 1u, 582u}), start);
        EXPECT_EQ(SystemInit3(), 1);
        // The same shutter as the exposure law writes at index 0.
        ASSERT_TRUE(model->ApplyResolution(0));
        Mark();
        model->SetExposure(12000);
        EXPECT_EQ(m2448::LastTiming(m2448::Writes(*cam), five ? 100 : 99), shutter);
    }
}

TEST_F(Model2448Rig, SwitchModeToTheFastModeReappliesThePreview)
{
    ASSERT_NE(Make(0x9520, 1, true, 50000, 200), nullptr);
    ASSERT_TRUE(model->ApplyResolution(1));
    Mark();
    ASSERT_TRUE(model->SwitchMode(1));
    const auto w = m2448::Writes(*cam);
    const std::size_t start = m2448::StartOf(w);
    ASSERT_LT(start, w.size());
    // After the fast-mode table: the exposure of the fast mode's 1066 lines and the gain.
    EXPECT_GT(m2448::IndexOf(w, {T, 100, (1065u - 443u) << 12}), start);
    EXPECT_GT(m2448::IndexOf(w, {T, 5, 582}), start);
    EXPECT_EQ(SystemInit3(), 1);
    Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_TRUE(s.fastMode); });
}

TEST_F(Model2448Rig, ALoadFailingInTheStillSwitchFailsItAndTheReadsUntilAGoodLoad)
{
    for (unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        ASSERT_NE(Make(0x9520), nullptr);
        ASSERT_TRUE(model->ApplyResolution(1));
        std::vector<std::uint8_t> buffer;
        ASSERT_EQ(Read(816, buffer), 1);
        Mark();
        Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 3; });
        EXPECT_FALSE(model->SwitchMode(index));
        EXPECT_EQ(SystemInit3(), 0);
        EXPECT_TRUE(model->LastLoadFailed());
        // Nothing after the failed write: no start sequence, no exposure.
        EXPECT_EQ(m2448::IndexOf(m2448::Writes(*cam), {T, 17, 1}), m2448::Writes(*cam).size());
        const std::uint64_t started = cam->FramesStarted();
        EXPECT_EQ(Read(816, buffer), -1);
        EXPECT_EQ(cam->FramesStarted(), started) << "a read reached the camera";
        // A good load ends it.
        ASSERT_TRUE(model->ApplyResolution(index));
        EXPECT_FALSE(model->LastLoadFailed());
        EXPECT_EQ(Read(index == 0 ? 2448 : 816, buffer), 1);
    }
}

TEST_F(Model2448Rig, FramesOfBothModesAndTheWindowMove)
{
    ASSERT_NE(Make(0x9520), nullptr);
    std::vector<std::uint8_t> buffer;
    auto sentAs = [&](std::uint32_t w, std::uint32_t h, int x, int y) {
        const std::vector<std::uint8_t> image(buffer.begin(), buffer.begin() + std::size_t{w} * h);
        return FindSimulatedFrame(*cam, image, x, y, static_cast<int>(w), static_cast<int>(h), 0, -1);
    };
    ASSERT_TRUE(model->ApplyResolution(0));
    ASSERT_EQ(Read(2448, buffer), 1);
    EXPECT_GE(sentAs(2448, 2040, 0, 0), 0) << "not the camera's whole frame";
    EXPECT_EQ(buffer[kFastModeFullBytes], 0x5A);

    // The fast mode: 875 lines read, the 816 x 680 window from line 90, column 816 moved to
    // the start; the rest stays as read.
    ASSERT_TRUE(model->ApplyResolution(1));
    ASSERT_EQ(Read(816, buffer), 1);
    const std::int64_t frame = sentAs(816, 680, 816, 90);
    ASSERT_GE(frame, 0) << "not the camera's window";
    usbdev::SimFrameGeometry geo;
    const std::vector<std::uint8_t> sent = cam->ExpectedFrame(static_cast<std::uint64_t>(frame), &geo);
    ASSERT_EQ(geo.height, 875u);
    EXPECT_TRUE(std::equal(sent.begin() + 680 * 816, sent.end(), buffer.begin() + 680 * 816));
    EXPECT_EQ(buffer[kFastModeReducedBytes], 0x5A);
    // Another width reads the fast mode and leaves it as read.
    ASSERT_EQ(Read(1000, buffer), 1);
    EXPECT_GE(sentAs(2448, 875, 0, 0), 0);
}

TEST_F(Model2448Rig, StartOf8527)
{
    ASSERT_NE(Make(0x8527), nullptr);
    ExpectStartIs(0, "start_8527_index0.txt");
}

TEST_F(Model2448Rig, SecondRevisionExposureInTheFrameLength)
{
    struct Case {
        unsigned index;
        std::uint16_t level;
        std::uint32_t us;
        std::uint32_t lines, frame;
    };
    const Case cases[] = {
        {0, 0, 1000000, 4392, 4393},      // 14.3182 MHz, 3260 clocks a line
        {0, 1, 60000000, 527050, 527051}, // above 65,535 lines: the high part in control 1
        {0, 1, 12000, 105, 2060},         // shorter than the least frame: the delay moves
        {1, 1, 12000, 105, 1066},         //
        {1, 1, 100, 2, 1066},             // clamped to 230 us
    };
    for (std::uint16_t pid : {std::uint16_t{0x8527}, std::uint16_t{0x8526}}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << pid << std::dec << " " << k.index << " " << k.us);
            ASSERT_NE(Make(pid), nullptr);
            model->speedLevel = k.level;
            ASSERT_TRUE(model->ApplyResolution(k.index));
            Mark();
            model->put_ExpoTime(k.us);
            const std::vector<m2448::Write> want = {{T, 100, (k.frame - k.lines) << 12},
                                                    {C, 0, k.frame & 0xFFFF},
                                                    {C, 1, k.frame >> 16},
                                                    {C, 9, 1},
                                                    {C, 9, 0}};
            EXPECT_TRUE(m2448::Writes(*cam) == want);
            Mark();
            model->put_ExpoAGain(500);
            EXPECT_TRUE(m2448::Writes(*cam) == (std::vector<m2448::Write>{{T, 5, 809}}));
        }
    }
}

TEST_F(Model2448Rig, SecondRevisionStillSwitchFoldsTheGainAndRestoresThePreview)
{
    struct Case {
        std::uint32_t e;
        std::uint16_t g;
        std::uint32_t frame; // of the still exposure at level 1, index 0
        std::uint16_t code;
    };
    // 20,000,000 us at 200 %: 40,000,000 us at 100 %; at 400 %: 60,000,000 us at 133 %.
    for (const Case& k : {Case{20000000, 200, 351367, 410}, Case{20000000, 400, 527051, 481}}) {
        SCOPED_TRACE(k.g);
        ASSERT_NE(Make(0x8527, 1, true, k.e, k.g), nullptr);
        ASSERT_TRUE(model->ApplyResolution(1));
        Mark();
        ASSERT_TRUE(model->PrepareStill(0, true));
        const auto w = m2448::Writes(*cam);
        const std::size_t run = m2448::IndexOf(w, {C, 8, 1});
        ASSERT_LT(run, w.size());
        EXPECT_LT(m2448::IndexOf(w, {C, 0, 2060}), run) << "not the full mode's load";
        const std::vector<m2448::Write> after(w.begin() + static_cast<std::ptrdiff_t>(run) + 1, w.end());
        const std::vector<m2448::Write> want = {
            {T, 100, 1u << 12}, {C, 0, k.frame & 0xFFFF}, {C, 1, k.frame >> 16}, {C, 9, 1}, {C, 9, 0}, {T, 5, k.code}};
        EXPECT_TRUE(after == want);
        EXPECT_EQ(SystemInit3(), 1);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_FALSE(s.fastMode); });

        // Back to the preview: the fast mode's load, then its exposure and gain again.
        Mark();
        ASSERT_TRUE(model->PrepareStill(1, false));
        const auto back = m2448::Writes(*cam);
        const std::size_t run1 = m2448::IndexOf(back, {C, 8, 1});
        ASSERT_LT(run1, back.size());
        const std::uint32_t lines = static_cast<std::uint32_t>(k.e * 28.6364 / 3260);
        EXPECT_GT(m2448::IndexOf(back, {C, 0, (lines + 1) & 0xFFFF}), run1);
        EXPECT_GT(m2448::IndexOf(back, {T, 5, CFpgaCcdModel9520::GainCode(k.g)}), run1);
        EXPECT_EQ(SystemInit3(), 1);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_TRUE(s.fastMode); });
    }
    // A load failing inside: no system init 3, a failed switch, reads failing until a good load.
    ASSERT_NE(Make(0x8527), nullptr);
    ASSERT_TRUE(model->ApplyResolution(1));
    Mark();
    Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 2; });
    EXPECT_FALSE(model->PrepareStill(0, true));
    EXPECT_EQ(SystemInit3(), 0);
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(Read(2448, buffer), -1);
    ASSERT_TRUE(model->ApplyResolution(0));
    EXPECT_EQ(Read(2448, buffer), 1);
}

TEST_F(Model2448Rig, SecondRevisionWaitsOnTheStopEventBeforeAStill)
{
    ASSERT_NE(Make(0x8527), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    BaseImpl* camera = m2448::AsCamera(handle);
    std::vector<std::uint8_t> out(kFastModeFullBytes);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stop, nullptr);
    for (std::uint16_t level : {std::uint16_t{1}, std::uint16_t{0}}) {
        SCOPED_TRACE(level);
        model->speedLevel = level;
        // The event set: no frame, status 0, nothing read.
        SetEvent(stop);
        const std::uint64_t started = cam->FramesStarted();
        GrabResult r{};
        r.status = 7;
        camera->GrabFrame(&r, out.data(), nullptr, 0, stop, 2448, 2040, 2448, 2040, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.pixelFormat, 12);
        EXPECT_EQ(cam->FramesStarted(), started);
        // Not set: the whole wait, then the frame.
        ResetEvent(stop);
        const std::uint64_t t0 = clock.clock().NowMs();
        camera->GrabFrame(&r, out.data(), nullptr, 0, stop, 2448, 2040, 2448, 2040, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_GE(clock.clock().NowMs() - t0, level == 1 ? 250u : 450u);
    }
    CloseHandle(stop);
    // The first revision takes its still at once.
    ASSERT_NE(Make(0x9520), nullptr);
    EXPECT_FALSE(model->StillWaitStopped(nullptr));
}

TEST_F(Model2448Rig, ExposureFromAnotherThreadNeverLandsInsideALoad)
{
    // Auto exposure writes from the grabber's thread while the caller switches modes: every
    // load (control 8 := 0 to the run mode) and every exposure group (register 100, controls
    // 0 and 1, the latch) stays whole.
    ASSERT_NE(Make(0x8527), nullptr);
    ASSERT_TRUE(model->ApplyResolution(1));
    Mark();
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::thread exposures([&] {
        for (std::uint32_t us = 1000; !done.load(); us += 997) {
            model->put_ExpoTime(us % 3000000 + 230);
            ++written;
        }
    });
    for (int k = 0; k < 6; ++k) {
        // Each switch meets exposures written before and while it runs.
        for (const int seen = written.load(); written.load() < seen + 3;) std::this_thread::yield();
        EXPECT_TRUE(model->PrepareStill(0, true));
        EXPECT_TRUE(model->PrepareStill(1, false));
    }
    done = true;
    exposures.join();
    const auto w = m2448::Writes(*cam);
    bool inLoad = false;
    int loads = 0, groups = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const m2448::Write& x = w[i];
        if (x == m2448::Write{C, 8, 0}) {
            EXPECT_FALSE(inLoad) << "a load inside a load at " << i;
            inLoad = true;
            ++loads;
        } else if (x.space == C && x.reg == 8) {
            inLoad = false;
        } else if (x.space == T && x.reg == 100) {
            EXPECT_FALSE(inLoad) << "an exposure inside a load at " << i;
            // The group: controls 0 and 1 and the latch follow at once.
            ASSERT_LT(i + 4, w.size());
            EXPECT_TRUE(w[i + 1].space == C && w[i + 1].reg == 0 && w[i + 2].space == C && w[i + 2].reg == 1 &&
                        w[i + 3] == (m2448::Write{C, 9, 1}) && w[i + 4] == (m2448::Write{C, 9, 0}))
                << "a broken exposure group at " << i;
            ++groups;
        }
    }
    EXPECT_EQ(loads, 12);
    EXPECT_GE(groups, 12 + 18);
}

TEST_F(Model2448Rig, StopWritesRegisterZeroInTheCamerasFormAndCloses)
{
    for (std::optional<std::uint8_t> revision : {std::optional<std::uint8_t>{1}, std::optional<std::uint8_t>{0}}) {
        ASSERT_NE(Make(0x9520, revision), nullptr);
        ASSERT_TRUE(model->ApplyResolution(0));
        Mark();
        model->StopSensor();
        const auto w = m2448::Writes(*cam);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], (m2448::Write{T, 0, 3}));
        EXPECT_FALSE(model->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 0);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_FALSE(s.Started()); });
    }
}

// ---- through the exported C interface ----

class Model2448ThroughLibraryTest : public fpgaccdlib::FpgaCcdLibraryTest<m2448::ModelCase> {
protected:
    // `n` frames of fw x fh sent after the current one, each equal to what the camera sent at
    // (x, y).
    void PullSpan(IZarvix* h, LibraryEvents& w, int fw, int fh, int x, int y, int n)
    {
        ::PullSpan(h, w, *cam, fw, fh, n, kStaleFrames, x, y);
    }
};

TEST_P(Model2448ThroughLibraryTest, StreamsBothModesChangesTakesAStillAndStops)
{
    const m2448::ModelCase row = GetParam();
    ASSERT_NE(Open(), nullptr);

    // The whole sensor.
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::StartPull(h, w, 2448, 2040));
    PullSpan(h, w, 2448, 2040, 0, 0, 3);
    EXPECT_EQ(cam->FrameLength(), kFastModeFullBytes);

    // Exposure and gain reach the camera and frames keep coming.
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 1000000), S_OK);
    Sim([&](usbdev::FpgaCcdSimState& s) {
        if (row.firstRevision) {
            EXPECT_EQ(s.Timing(99), 4096u + 4);
            EXPECT_EQ(s.Timing(100), 1423u << 12);
        } else {
            // 1,000,000 us at the fast clock: 8784 lines of 3260 clocks.
            EXPECT_EQ(s.control[0], 8785);
            EXPECT_EQ(s.Timing(100), 1u << 12);
        }
    });
    PullSpan(h, w, 2448, 2040, 0, 0, 2);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    Sim([&](usbdev::FpgaCcdSimState& s) { EXPECT_EQ(s.Timing(5), 582u); });
    PullSpan(h, w, 2448, 2040, 0, 0, 2);

    // Speed while streaming: the first revision restarts and loads its table at the new
    // level (register 48 := 1); the second rewrites the exposure at the slow clock.
    std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
    EXPECT_EQ(SentSince(mark, usbdev::SimSpace::CcdRegister, 48), row.firstRevision);
    Sim([&](usbdev::FpgaCcdSimState& s) {
        if (row.firstRevision)
            EXPECT_EQ(s.Timing(48), 1u);
        else
            EXPECT_EQ(s.control[0], 4393); // 4392 lines at 14.3182 MHz
    });
    PullSpan(h, w, 2448, 2040, 0, 0, 2);

    // The fast mode with its window.
    ASSERT_EQ(Zarvix_Stop(h), S_OK);
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::StartPull(h, w, 816, 680));
    PullSpan(h, w, 816, 680, 816, 90, 3);
    EXPECT_EQ(cam->FrameLength(), kFastModeReducedBytes);

    // A still of the whole sensor while previewing the window, then the window again.
    const int stills = w.Stills();
    ASSERT_EQ(Zarvix_Snap(h, 0), S_OK);
    ASSERT_TRUE(w.WaitStill(stills));
    std::vector<std::uint8_t> still(kFastModeFullBytes);
    int sw = 0, sh = 0;
    ASSERT_EQ(Zarvix_PullStillImage(h, still.data(), 8, &sw, &sh), S_OK);
    ASSERT_EQ(sw, 2448);
    ASSERT_EQ(sh, 2040);
    // The camera is back in the fast mode: the still's first 875 rows are a frame it sent,
    // and every row below carries its own number.
    const std::vector<std::uint8_t> top(still.begin(), still.begin() + kFastModeReducedBytes);
    EXPECT_GE(FindSimulatedFrame(*cam, top, 0, 0, 2448, 875, 0, -1), 0) << "the still is no frame the camera sent";
    for (std::uint32_t r = 875; r < 2040; ++r)
        ASSERT_EQ((still[r * 2448] << 8) | still[r * 2448 + 1], static_cast<int>(r)) << r;
    PullSpan(h, w, 816, 680, 816, 90, 2);

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

TEST_P(Model2448ThroughLibraryTest, AStillWhoseLoadFailsEndsTheStreamWithoutAStill)
{
    ASSERT_NE(Open(), nullptr);
    // The full-mode load inside the still switch fails at its third timing write.
    std::size_t mark = 0;
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::ExpectAFailedStillLoadEndsTheStream(
        h, w, *cam, [&](int n) { PullSpan(h, w, 816, 680, 816, 90, n); }, mark));
    // No system init 3 after the failed walk: the next one comes only after the walk of the
    // switch back to the preview (which the still step runs whatever the frame).
    const auto log = cam->Log();
    int walks = 0;
    bool initAfterFailedWalk = false;
    for (std::size_t i = mark; i < log.size(); ++i) {
        const auto& e = log[i];
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister && e.reg == 16 &&
            e.regValue == 1)
            ++walks;
        else if (e.kind != usbdev::SimLogEntry::Write && e.request == 1 && e.index == 15 && e.value == 3 && walks < 2)
            initAfterFailedWalk = true;
    }
    EXPECT_GE(walks, 1);
    EXPECT_FALSE(initAfterFailedWalk);
}

INSTANTIATE_TEST_SUITE_P(Rows2448, Model2448ThroughLibraryTest, ::testing::ValuesIn(m2448::kModels), PidTestName);
