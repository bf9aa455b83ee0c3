// The first FPGA revision's two-resolution models 0x8311, 0x8500 and 0x8510: their constants,
// the open that reads the register form, the start at either resolution, the still switch and
// its failures, the field read on the simulated camera, and the models through the exported C
// interface (both resolutions, stills, speed, stop).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FieldGrab.h"
#include "ccd/Model8311.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace m8311 {

using namespace ccd;

BaseImpl* AsCamera(IZarvix* h) { return static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h)); }

struct Write {
    std::uint32_t reg, value;
    bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
};
std::ostream& operator<<(std::ostream& os, const Write& w) { return os << w.reg << " := " << w.value; }

// Timing writes in the camera's log from entry `from` on (2-word page 1 at 0x100 + register).
std::vector<Write> TimingSince(const usbdev::SimCamera& cam, std::size_t from = 0)
{
    std::vector<Write> out;
    const auto log = cam.Log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].kind == usbdev::SimLogEntry::Write && log[i].space == usbdev::SimSpace::CcdRegister)
            out.push_back({log[i].reg, log[i].regValue});
    return out;
}

// System init 3 requests in the log from entry `from` on.
int Init3Since(const usbdev::SimCamera& cam, std::size_t from = 0)
{
    int n = 0;
    const auto log = cam.Log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].kind == usbdev::SimLogEntry::Request && log[i].request == 1 && log[i].index == 15 &&
            log[i].value == 3)
            ++n;
    return n;
}

// Index of the last write `w` in `writes`, -1 when absent.
int LastIndexOf(const std::vector<Write>& writes, Write w)
{
    for (int i = static_cast<int>(writes.size()) - 1; i >= 0; --i)
        if (writes[static_cast<std::size_t>(i)] == w) return i;
    return -1;
}

// A write each timing table of the series carries where the loaders put it: A0's 5-byte
// (1026, 0x128063), A0's 2-word first page-1 pair (0, 0x9F000C).
constexpr Write kA0Five{1026, 0x128063}, kA0Two{0x100, 0x9F000C};

// ---- constants and answers, against the models' table ----

TEST(FpgaCcdFirstRevision, ConstantsRangesAndAnswersPerModel)
{
    struct Row {
        const FirstRevisionConstants& c;
        std::uint16_t pid;
        std::uint32_t w0, h0, w1, h1, frameBuffer, transfer, bayer;
        float pixel1; // pixel size at index 1
        int queryNonZero, queryZero;
        std::int32_t wb[3];
        double matrix0;
    } rows[] = {
        {Constants8311(), 0x8311, 2048, 1536, 640, 480, 3316224, 524288, 0, 3.45f * 3, 41, 6, {368, 256, 371}, 1.34701},
        {Constants8500(), 0x8500, 2560, 1920, 1280, 960, 5000192, 327680, 4, 3.4f * 2, 9, 5, {379, 256, 343}, 1.65185},
        {Constants8510(),
         0x8510,
         2592,
         1944,
         560,
         420,
         5213024,
         331776,
         2,
         2.775f * 4,
         30,
         4,
         {397, 256, 371},
         1.493814},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pid);
        const FirstRevisionConstants& c = r.c;
        EXPECT_EQ(c.pid, r.pid);
        EXPECT_EQ(c.resolutions[0].width, r.w0);
        EXPECT_EQ(c.resolutions[0].height, r.h0);
        EXPECT_EQ(c.resolutions[1].width, r.w1);
        EXPECT_EQ(c.resolutions[1].height, r.h1);
        EXPECT_EQ(c.frameBufferSize, r.frameBuffer);
        EXPECT_EQ(c.transferSize, r.transfer);
        EXPECT_EQ(c.bayer, r.bayer);
        EXPECT_FALSE(c.fiveByteFlag);
        EXPECT_EQ(c.maxSpeed, 1);
        const FpgaCcdWiring* w = FpgaCcdWiringOf(r.pid);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->speedDeferred);
        EXPECT_EQ(w->stop, FpgaStop::C);
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(slot->factory, nullptr) << "still pending";
        EXPECT_EQ(static_cast<std::uint32_t>(slot->record->flags), 0x80000004u);
        // Built on a simulated camera the factory sends nothing.
        usbdev::RegisterFpgaCcdSimProfiles();
        usbdev::SimBus::Instance().Clear();
        auto cam = usbdev::SimBus::Instance().Plug(usbdev::FpgaCcdSimProfile(r.pid));
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", r.pid);
        IZarvix* h = slot->factory(id, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        auto* m = dynamic_cast<CFpgaCcdFirstRevision*>(AsCamera(h)->transport);
        ASSERT_NE(m, nullptr);
        ExpectPixelSizeAnswers(*m, 1, r.pixel1, r.pixel1, 2);
        EXPECT_EQ(m->QueryParam(1), r.queryNonZero);
        EXPECT_EQ(m->QueryParam(0), r.queryZero);
        EXPECT_EQ(m->GetField(), r.pid == 0x8510 ? 3 : 2);
        std::int32_t wb[3] = {};
        m->DefaultWBGain(wb);
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), std::vector<std::int32_t>(r.wb, r.wb + 3));
        double matrix[9] = {};
        m->DefaultColorMatrix(matrix);
        EXPECT_DOUBLE_EQ(matrix[0], r.matrix0);
        // The helper and the pipeline start from the same white balance and matrix.
        EXPECT_EQ(std::vector<std::int32_t>(m->initialGains, m->initialGains + 3),
                  std::vector<std::int32_t>(wb, wb + 3));
        EXPECT_EQ(std::vector<std::int32_t>(m->ActiveContext()->initialGain, m->ActiveContext()->initialGain + 3),
                  std::vector<std::int32_t>(wb, wb + 3));
        EXPECT_DOUBLE_EQ(m->colourMatrix[0], r.matrix0);
        EXPECT_EQ(m->CurrentForm(), fpga::Form::TwoWord);
        // The pipeline keeps an exposure per resolution ("ExposureTime%d").
        ASSERT_NE(m->ActiveContext(), nullptr);
        EXPECT_EQ(m->ActiveContext()->perResolutionExposure, 1);
        if (r.pid != 0x8311) {
            // Only 0x8311's getters open the camera.
            unsigned lo = 0, hi = 0, def = 0;
            EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
            EXPECT_EQ(lo, c.range[0].minimum);
            EXPECT_EQ(hi, c.range[0].maximum);
        }
        EXPECT_TRUE(TimingSince(*cam).empty());
        EXPECT_EQ(cam->OpenHandles(), 0);
        AsCamera(h)->DeletingDestructor(1);
    }
    usbdev::SimBus::Instance().Clear();
}

// ---- on the simulated camera ----

class FpgaCcdFirstRevisionRig : public FpgaCcdRigOf<CFpgaCcdFirstRevision> {
protected:
    // Model `pid` on a fresh camera answering `revision` to request 16 (nothing: the request
    // fails), not opened, the pipeline's exposure and gain set.
    CFpgaCcdFirstRevision* Make(std::uint16_t pid, std::optional<std::uint8_t> revision, std::uint32_t exposure = 10000,
                                std::uint16_t gain = 100)
    {
        return Build(pid, false, revision, exposure, gain);
    }
    // One frame read as the grabber reads it, into a node of the frame buffer's size.
    std::int32_t Read(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& buffer)
    {
        return ReadFrameInto(buffer, model->Constants().frameBufferSize, 0, width, height);
    }
};

TEST_F(FpgaCcdFirstRevisionRig, TheRevisionByteChoosesTheFormOfEveryWrite)
{
    struct Case {
        std::optional<std::uint8_t> revision;
        fpga::Form form;
    } cases[] = {{1, fpga::Form::FiveByte},
                 {0, fpga::Form::TwoWord},
                 {2, fpga::Form::TwoWord},
                 {std::nullopt, fpga::Form::TwoWord}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision ? *c.revision : -1);
        ASSERT_NE(Make(0x8311, c.revision), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        EXPECT_EQ(model->CurrentForm(), c.form);
        const bool five = c.form == fpga::Form::FiveByte;
        ASSERT_TRUE(model->ApplyResolution(0));
        std::vector<Write> t = TimingSince(*cam);
        EXPECT_GE(LastIndexOf(t, five ? kA0Five : kA0Two), 0) << "the full resolution's table in its form";
        EXPECT_LT(LastIndexOf(t, five ? kA0Two : kA0Five), 0);
        EXPECT_EQ(Init3Since(*cam), 1);
        // 50,000 us at speed 1, index 0: the 5-byte form's periods and delay; the 2-word form
        // clamps to one frame (77,376 us at most) and writes the shutter only.
        const std::size_t mark = cam->Log().size();
        model->put_ExpoTime(50000);
        model->put_ExpoAGain(200);
        t = TimingSince(*cam, mark);
        if (five)
            EXPECT_EQ(t, (std::vector<Write>{{99, 4096}, {100, 192u << 12}, {5, 396}}));
        else
            EXPECT_EQ(t, (std::vector<Write>{{99, (871u - 562u) << 12}, {1, 396}}));
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(model->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(hi, five ? 60000000u : 77376u);
        // The stop goes in the same form, then the transport closes.
        const std::size_t stop = cam->Log().size();
        model->StopSensor();
        EXPECT_EQ(TimingSince(*cam, stop), (std::vector<Write>{{0, 3}}));
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

TEST_F(FpgaCcdFirstRevisionRig, TheReducedResolutionsStartWalksA1InTheCamerasForm)
{
    struct Case {
        std::uint8_t revision;
        const char* golden;
    };
    for (const Case& c : {Case{0, "start_8311_index1_twoword.txt"}, Case{1, "start_8311_index1.txt"}}) {
        ASSERT_NE(Make(0x8311, c.revision), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        Mark();
        ASSERT_TRUE(model->ApplyResolution(1));
        ExpectGolden(c.golden);
    }
}

TEST_F(FpgaCcdFirstRevisionRig, GettersAndSettersOpenOnlyTheFirstModel)
{
    ASSERT_NE(Make(0x8311, 1), nullptr);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(model->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_TRUE(model->IsOpen());
    EXPECT_EQ(lo, 200u);
    EXPECT_EQ(hi, 60000000u);
    EXPECT_EQ(def, 50000u);
    // Already open: the helper's open finds it so.
    EXPECT_FALSE(model->EnsureOpen());
    EXPECT_TRUE(model->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 1);

    ASSERT_NE(Make(0x8500, 1), nullptr);
    model->put_ExpoTime(20000);
    EXPECT_FALSE(model->IsOpen());
}

TEST_F(FpgaCcdFirstRevisionRig, RepeatedFailingOpensLeaveNoHandleAndALaterOpenWorks)
{
    ASSERT_NE(Make(0x8311, 1), nullptr);
    Sim([](usbdev::FpgaCcdSimState& s) { s.failSystemInit = 0; });
    unsigned lo = 0, hi = 0, def = 0;
    for (int k = 0; k < 5; ++k) {
        // Each getter and setter tries the open again.
        EXPECT_FALSE(model->EnsureOpen());
        model->put_ExpoTime(30000);
        EXPECT_EQ(model->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_FALSE(model->OpenDevice());
        EXPECT_LE(cam->OpenHandles(), 1);
    }
    EXPECT_EQ(cam->OpenHandles(), 0);
    // The form stays undecided: the 2-word form's range at index 0.
    EXPECT_EQ(model->CurrentForm(), fpga::Form::TwoWord);
    EXPECT_EQ(hi, 77376u);
    Sim([](usbdev::FpgaCcdSimState& s) { s.failSystemInit.reset(); });
    EXPECT_TRUE(model->OpenDevice());
    EXPECT_EQ(model->CurrentForm(), fpga::Form::FiveByte);
    EXPECT_EQ(model->RevisionByte(), 1);
    EXPECT_EQ(cam->OpenHandles(), 1);
}

TEST_F(FpgaCcdFirstRevisionRig, StillSwitchReloadsTheFullTableWithTheStillExposureAndRestoresThePreview)
{
    // Preview at the reduced resolution, exposure 30,000 us and gain 300 % in the 2-word form.
    ASSERT_NE(Make(0x8311, 0, 30000, 300), nullptr);
    ASSERT_TRUE(model->OpenDevice());
    ASSERT_TRUE(model->ApplyResolution(1));
    EXPECT_EQ(model->resolutionIndex, 1u);

    std::size_t mark = cam->Log().size();
    model->PrepareResolution(0, 1);
    std::vector<Write> t = TimingSince(*cam, mark);
    const int table = LastIndexOf(t, kA0Two);
    ASSERT_GE(table, 0) << "the full resolution's table";
    // t = 60,000: 7,737,600 / t < 300, so 77,376 us at 232 %; register 99 then the gain.
    const fpga::StillPeriod still = fpga::StillFpgaCcd34(30000, 300, 1, fpga::Form::TwoWord, 1);
    EXPECT_EQ(still.fold.exposure, 77376u);
    EXPECT_EQ(still.fold.gain, 232);
    const std::vector<Write> tail(t.begin() + table + 1, t.end());
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ((std::vector<Write>(tail.end() - 2, tail.end())),
              (std::vector<Write>{{99, still.exposure.shutterWrite.value}, {1, still.gain.write.value}}));
    EXPECT_EQ(Init3Since(*cam, mark), 1);

    // Back to the preview: the reduced table, then the preview's exposure and gain.
    mark = cam->Log().size();
    model->PrepareResolution(1, 0);
    t = TimingSince(*cam, mark);
    const fpga::PeriodExposure preview =
        fpga::PeriodShutterExposure(fpga::LawFpgaCcd34(1, fpga::Form::TwoWord), model->hardwareExposure.load(), 1);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ((std::vector<Write>(t.end() - 2, t.end())),
              (std::vector<Write>{{99, preview.shutterWrite.value}, {1, fpga::GainCode(fpga::kGainFpgaCcd34, 300)}}));
    EXPECT_LT(LastIndexOf(t, kA0Two), 0);
    EXPECT_EQ(Init3Since(*cam, mark), 1);

    // A preview at the full resolution (index 0, leaving the still): X0 again with the still's
    // exposure, now folded from the 5-byte period in the other form.
    ASSERT_NE(Make(0x8311, 1, 50000, 100), nullptr);
    ASSERT_TRUE(model->OpenDevice());
    ASSERT_TRUE(model->ApplyResolution(0));
    mark = cam->Log().size();
    model->PrepareResolution(0, 0);
    t = TimingSince(*cam, mark);
    ASSERT_GE(LastIndexOf(t, kA0Five), 0);
    const fpga::StillPeriod five = fpga::StillFpgaCcd34(50000, 100, 1, fpga::Form::FiveByte, 0);
    EXPECT_EQ(
        (std::vector<Write>(t.end() - 3, t.end())),
        (std::vector<Write>{{99, five.exposure.wholeWrite.value}, {100, five.exposure.shutterWrite.value}, {5, 224}}));
}

TEST_F(FpgaCcdFirstRevisionRig, StillGainFoldedPastFiveHundredIsCapped)
{
    // e 50,000 us at 400 %: t = 100,000 folds to 516 %, capped at 500 % (code 623, not the
    // fallback 225).
    ASSERT_NE(Make(0x8311, 0, 50000, 400), nullptr);
    ASSERT_TRUE(model->OpenDevice());
    ASSERT_TRUE(model->ApplyResolution(1));
    const std::size_t mark = cam->Log().size();
    model->PrepareResolution(0, 1);
    const std::vector<Write> t = TimingSince(*cam, mark);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.back(), (Write{1, 623}));
    EXPECT_EQ(t[t.size() - 2], (Write{99, 1u << 12})) << "77,376 us at full speed: 870 lines";
}

TEST_F(FpgaCcdFirstRevisionRig, ALoadFailingInsideAStillSwitchSendsNoStartAndReadsFailUntilAGoodLoad)
{
    for (std::uint16_t pid : {0x8311, 0x8500, 0x8510}) {
        SCOPED_TRACE(pid);
        ASSERT_NE(Make(pid, 1), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        ASSERT_TRUE(model->ApplyResolution(1));
        const std::uint32_t w0 = model->Constants().resolutions[0].width, h0 = model->Constants().resolutions[0].height;
        std::vector<std::uint8_t> frame;
        EXPECT_EQ(Read(model->Constants().resolutions[1].width, model->Constants().resolutions[1].height, frame), 1);

        // The third table write of the still's load fails.
        std::size_t mark = cam->Log().size();
        Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 2; });
        EXPECT_FALSE(model->PrepareStill(0));
        EXPECT_EQ(Init3Since(*cam, mark), 0);
        EXPECT_EQ(TimingSince(*cam, mark).size(), 2u) << "nothing after the failed write";
        EXPECT_TRUE(model->LastLoadFailed());
        mark = cam->Log().size();
        EXPECT_EQ(Read(w0, h0, frame), -1) << "the still answers a failed frame";
        EXPECT_EQ(Read(w0, h0, frame), -1);
        EXPECT_EQ(cam->ReadsWaitingForData(), 0u);

        // The switch back loads well: frames come again.
        EXPECT_TRUE(model->PrepareStill(1));
        EXPECT_FALSE(model->LastLoadFailed());
        EXPECT_EQ(Read(model->Constants().resolutions[1].width, model->Constants().resolutions[1].height, frame), 1);
        // And a failed start at a resolution answers false without system init 3.
        mark = cam->Log().size();
        Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites; });
        EXPECT_FALSE(model->ApplyResolution(0));
        EXPECT_EQ(Init3Since(*cam, mark), 0);
    }
}

TEST_F(FpgaCcdFirstRevisionRig, FieldFramesAssembleOnTheCameraAndAShortTransferRestartsTheFrame)
{
    for (std::uint16_t pid : {0x8311, 0x8500, 0x8510}) {
        SCOPED_TRACE(pid);
        ASSERT_NE(Make(pid, 1), nullptr);
        ASSERT_TRUE(model->OpenDevice());
        for (unsigned index : {0u, 1u}) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(model->ApplyResolution(index));
            const std::uint32_t w = model->Constants().resolutions[index].width,
                                h = model->Constants().resolutions[index].height;
            FieldRead read;
            ASSERT_TRUE(FieldReadFor(pid, w, h, false, &read));
            std::vector<std::uint8_t> frame;
            for (int k = 0; k < 2; ++k) {
                const std::uint64_t before = cam->FramesStarted();
                ASSERT_EQ(Read(w, h, frame), 1);
                usbdev::SimFrameGeometry geo;
                const std::vector<std::uint8_t> sent = cam->ExpectedFrame(before, &geo);
                ASSERT_EQ(sent.size(), read.imageBytes);
                EXPECT_TRUE(std::equal(sent.begin(), sent.end(), frame.begin())) << "frame " << before;
            }
            if (index == 0) {
                // A transfer of the first field cut short (the camera drops the rest of its
                // frame): the read restarts from the first field and the frame comes whole
                // from the camera's next one.
                cam->TruncateRead(1, 1000);
                const std::uint64_t before = cam->FramesStarted();
                ASSERT_EQ(Read(w, h, frame), 1);
                const std::vector<std::uint8_t> sent = cam->ExpectedFrame(before + 1, nullptr);
                EXPECT_TRUE(std::equal(sent.begin(), sent.end(), frame.begin()));
            }
        }
    }
}

// ---- through the exported C interface ----

using FirstRevisionRow = fpgaccdlib::PidRevision;

const FirstRevisionRow kLibraryRows[] = {{0x8311, 1}, {0x8311, 0}, {0x8500, 1}, {0x8510, 0}};

class FpgaCcdFirstRevisionThroughLibrary : public fpgaccdlib::FpgaCcdLibraryTest<FirstRevisionRow> {
protected:
    // The next raw image pulled (fw x fh) that is a frame the camera sent after `after`,
    // compared byte for byte with the start of that frame (the reduced readouts send a raw
    // frame the image is cut from). Its number.
    std::int64_t PullFrame(IZarvix* h, LibraryEvents& w, int fw, int fh, std::int64_t after, bool still = false)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        for (int stale = 0; stale < 8; ++stale) {
            FrameDescriptor info{};
            const auto got = PullOfSize(h, w, image.data(), 8, {fw, fh}, 60, &info, still);
            if (got != std::make_pair(fw, fh)) {
                ADD_FAILURE() << "pulled " << got.first << " x " << got.second;
                break;
            }
            // Only frames started by now can be the one pulled.
            const std::int64_t found =
                FindFrameStartingWith(*cam, image, after + 1, static_cast<std::int64_t>(cam->FramesStarted()));
            if (found >= 0) return found;
            if (still) break;
        }
        ADD_FAILURE() << "no frame of the camera after " << after << " (started " << cam->FramesStarted() << ")";
        return -1;
    }
    void PullSpan(IZarvix* h, LibraryEvents& w, int fw, int fh, int n)
    {
        // Frames count from 0: the next one the camera starts is number FramesStarted().
        std::int64_t after = static_cast<std::int64_t>(cam->FramesStarted()) - 1;
        for (int k = 0; k < n; ++k) {
            const std::int64_t found = PullFrame(h, w, fw, fh, after);
            ASSERT_GT(found, after);
            after = found;
        }
    }
};

TEST_P(FpgaCcdFirstRevisionThroughLibrary, StreamsBothResolutionsTakesStillsChangesSpeedAndStops)
{
    const FirstRevisionRow row = GetParam();
    const bool five = row.revision == 1;
    ASSERT_NE(Open(), nullptr);
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    ASSERT_EQ(Zarvix_get_Resolution(h, 0, &w0, &h0), S_OK);
    ASSERT_EQ(Zarvix_get_Resolution(h, 1, &w1, &h1), S_OK);
    ASSERT_EQ(Zarvix_put_eSize(h, 0), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    usbdev::FpgaCcdSimState* sim = usbdev::FpgaCcdSim(*cam);
    {
        SCOPED_TRACE("full resolution");
        PullSpan(h, w, w0, h0, 3);
        std::size_t mark = cam->Log().size();
        ASSERT_EQ(Zarvix_put_ExpoTime(h, 20000), S_OK);
        const fpga::PeriodExposure x = fpga::PeriodShutterExposure(
            Constants8311().pid == row.pid ? fpga::LawFpgaCcd34(0, five ? fpga::Form::FiveByte : fpga::Form::TwoWord)
            : row.pid == 0x8500            ? fpga::LawFpgaCcd36(0, five ? fpga::Form::FiveByte : fpga::Form::TwoWord)
                                           : fpga::LawFpgaCcd38(0, five ? fpga::Form::FiveByte : fpga::Form::TwoWord),
            20000, 1);
        cam->WithLock([&] { EXPECT_EQ(sim->Timing(x.shutterWrite.reg), x.shutterWrite.value); });
        EXPECT_EQ(x.shutterWrite.reg, five ? 100 : 99);
        PullSpan(h, w, w0, h0, 2);
        ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
        cam->WithLock([&] { EXPECT_EQ(sim->Timing(five ? 5 : 1), row.pid == 0x8500 ? 396u : 396u); });
        PullSpan(h, w, w0, h0, 2);
        (void)mark;
    }
    {
        SCOPED_TRACE("reduced resolution");
        // The readout changes with the stream stopped.
        ASSERT_EQ(Zarvix_Stop(h), S_OK);
        ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        PullSpan(h, w, w1, h1, 3);
        cam->WithLock([&] { EXPECT_EQ(sim->resolution, 1u); });
    }
    {
        SCOPED_TRACE("still at the full resolution from the reduced preview");
        const std::size_t mark = cam->Log().size();
        const auto before = static_cast<std::int64_t>(cam->FramesStarted());
        ASSERT_EQ(Zarvix_Snap(h, 0), S_OK);
        const std::int64_t still = PullFrame(h, w, w0, h0, before - 1, true);
        EXPECT_GE(still, before - 1);
        const std::vector<Write> t = TimingSince(*cam, mark);
        EXPECT_GE(Init3Since(*cam, mark), 2) << "into the still and back";
        // The preview comes back at its own resolution.
        PullSpan(h, w, w1, h1, 3);
        EXPECT_FALSE(t.empty());
    }
    {
        SCOPED_TRACE("speed");
        // The level is deferred: the camera restarts and the new load carries the slow pixel
        // clock; frames keep coming.
        const std::size_t mark = cam->Log().size();
        ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
        PullSpan(h, w, w1, h1, 3);
        const std::vector<Write> t = TimingSince(*cam, mark);
        EXPECT_GE(LastIndexOf(t, {0, 3}), 0) << "stopped for the change";
        EXPECT_GE(LastIndexOf(t, {five ? 48u : 48u, 1}), 0) << "the slow pixel clock";
    }
    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

INSTANTIATE_TEST_SUITE_P(FirstRevisionRows, FpgaCcdFirstRevisionThroughLibrary,
                         ::testing::ValuesIn(m8311::kLibraryRows), fpgaccdlib::PidRevisionName);

// One model shows the family's switch, in both register forms.
class FpgaCcdFirstRevisionFailedStill : public FpgaCcdFirstRevisionThroughLibrary {};

TEST_P(FpgaCcdFirstRevisionFailedStill, AStillWhoseLoadFailsAnswersAFailedFrameAndEndsTheStream)
{
    const FirstRevisionRow row = GetParam();
    // No exposure write from the grabber may take the fault meant for the load.
    ASSERT_NE(Open(), nullptr);
    // The third table write of the still's load fails on the wire.
    std::size_t mark = 0;
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::ExpectAFailedStillLoadEndsTheStream(
        h, w, *cam, [&](int n) { PullSpan(h, w, 640, 480, n); }, mark));
    // The load stopped at the failed write, and the camera was never started on it: the first
    // system init 3 after the mark is the preview's (the switch back), after its own table.
    const std::vector<Write> t = TimingSince(*cam, mark);
    EXPECT_LT(LastIndexOf(t, row.revision == 1 ? kA0Five : kA0Two), 0);
    EXPECT_LE(Init3Since(*cam, mark), 1);
}

const FirstRevisionRow kFailedStillRows[] = {{0x8311, 1}, {0x8311, 0}};

INSTANTIATE_TEST_SUITE_P(FirstRevisionRows, FpgaCcdFirstRevisionFailedStill,
                         ::testing::ValuesIn(m8311::kFailedStillRows), fpgaccdlib::PidRevisionName);

} // namespace m8311
