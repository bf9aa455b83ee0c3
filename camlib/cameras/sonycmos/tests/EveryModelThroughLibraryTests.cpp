// Every model of the library's table through the exported C interface against its simulated
// camera: a software trigger brings its frame, or trigger mode is refused as the model's
// flags say.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_model_rules.h"

namespace {

// The first product id of every model (the two rows of a model share their factory).
std::vector<std::uint16_t> FirstPidOfEveryModel()
{
    std::vector<std::uint16_t> pids;
    std::vector<ModelFactory> seen;
    for (std::size_t i = 0; i < kModelRowCount; ++i) {
        const ModelRow& row = kModelRows[i];
        if (row.factory && std::find(seen.begin(), seen.end(), row.factory) != seen.end()) continue;
        seen.push_back(row.factory);
        pids.push_back(row.pid[0]);
    }
    return pids;
}

class EveryModelTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override { cam = PlugAlone(usbdev::SimProfileFor(GetParam()), false); }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

// After the frames a camera that triggers itself sent before the mode took hold are drained,
// `n` software triggers bring one frame each (pulled into `image`, room for the model's largest).
void ExpectOneFrameEachTrigger(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, const ModelRecord& model,
                               std::uint8_t* image, int n)
{
    if (model.flags & (FLAG_TRIGGER1 | FLAG_TRIGGER2)) {
        ASSERT_TRUE(w.WaitUntil([&] { return cam.ReadsWaitingForData() > 0; }));
    }
    FrameDescriptor info{};
    while (Zarvix_PullImageV2(h, image, 8, &info) == S_OK) {
    }
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const int seen = w.Frames();
        ASSERT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.WaitMore(seen, 30)) << "the trigger brought no frame";
        EXPECT_EQ(w.Frames(), seen + 1);
        EXPECT_EQ(Zarvix_PullImageV2(h, image, 8, &info), S_OK);
        EXPECT_NE(Zarvix_PullImageV2(h, image, 8, &info), S_OK) << "more than one frame a trigger";
    }
}

// Trigger mode 1 is taken exactly when the flags check allows it. Taken before the start and
// again while streaming, each software trigger brings one frame, and nothing comes between
// the triggers and the stop; back in video mode the camera streams on its own.
TEST_P(EveryModelTest, ATriggerBringsOneFrameOrTriggerModeIsRefused)
{
    const std::uint16_t pid = GetParam();
    CameraEnumRecord entry{};
    ASSERT_TRUE(FindEnumerated(pid, &entry)) << "not enumerated";
    IZarvix* h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    const HRESULT allowed = modelflags::CheckTriggerMode(entry.model->flags, 1);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), allowed);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    if (allowed != S_OK) {
        EXPECT_TRUE(w.WaitMore(0, 60)) << "refusing trigger mode stopped the stream";
        return;
    }
    // Only the pulls' answers are looked at: the buffer is made once and left unfilled (a
    // zeroed one a call was a third of this test's time).
    const std::unique_ptr<std::uint8_t[]> image(
        new std::uint8_t[static_cast<std::size_t>(entry.model->resolutions[0].width) *
                             entry.model->resolutions[0].height * 2 +
                         4096]);
    ExpectOneFrameEachTrigger(h, w, *cam, *entry.model, image.get(), 2);

    // Counted from before the switch: the restarted stream may fill all three pull buffers
    // before the option returns, and with none pulled back the frames after them are dropped
    // unannounced, so a count taken after the switch could wait for events that never come.
    const int beforeFreeRun = w.Frames();
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 0), S_OK);
    EXPECT_TRUE(w.WaitMore(beforeFreeRun + 1, 60)) << "no free run after trigger mode";
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    ExpectOneFrameEachTrigger(h, w, *cam, *entry.model, image.get(), 1);

    const int triggered = w.Frames();
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(w.Frames(), triggered) << "a frame came without a trigger";
}
// Pull mode with all three pull buffers waiting for the caller: the camera streams on, its
// frames are dropped and none is announced; one frame pulled lets the next be announced.
// (The trigger test above met this at random when it counted after the restart.)
class FullPullQueueTest : public EveryModelTest {};

TEST_P(FullPullQueueTest, DropsUnannouncedUntilAFrameIsPulled)
{
    CameraEnumRecord entry{};
    ASSERT_TRUE(FindEnumerated(GetParam(), &entry)) << "not enumerated";
    IZarvix* h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    ASSERT_TRUE(w.WaitMore(2, 60)) << "the stream did not fill the three pull buffers";
    const std::uint64_t started = cam->FramesStarted();
    ASSERT_TRUE(w.WaitUntil([&] { return cam->FramesStarted() >= started + 5; }, 60)) << "the camera stopped";
    EXPECT_EQ(w.Frames(), 3) << "a frame was announced with no pull buffer free";

    std::vector<std::uint8_t> image(
        static_cast<std::size_t>(entry.model->resolutions[0].width) * entry.model->resolutions[0].height * 2 + 4096);
    FrameDescriptor queued[3]{};
    ASSERT_EQ(Zarvix_PullImageV2(h, image.data(), 8, &queued[0]), S_OK);
    ASSERT_TRUE(w.WaitMore(3, 60)) << "no frame announced after one was pulled";
    ASSERT_EQ(Zarvix_PullImageV2(h, image.data(), 8, &queued[1]), S_OK);
    ASSERT_EQ(Zarvix_PullImageV2(h, image.data(), 8, &queued[2]), S_OK);
    FrameDescriptor next{};
    ASSERT_EQ(Zarvix_PullImageV2(h, image.data(), 8, &next), S_OK);
    EXPECT_LT(queued[0].sequence, queued[1].sequence);
    EXPECT_LT(queued[1].sequence, queued[2].sequence);
    EXPECT_GT(next.sequence, queued[2].sequence + 1) << "no frame was dropped";
}

INSTANTIATE_TEST_SUITE_P(TriggerModel, FullPullQueueTest, ::testing::Values(0xB134), PidTestName);

// The mean sample of the raw frame (`bytes` a sample, little-endian) that comes once the frames
// read before the last change have passed; -1 when frames stop coming.
double MeanOfASettledFrame(IZarvix* h, LibraryEvents& w, std::vector<std::uint8_t>& image, std::uint32_t bytes)
{
    int width = 0, height = 0;
    for (int k = 0; k <= kStaleFrames + 2; ++k) {
        const int seen = w.Frames();
        if (Zarvix_PullImage(h, image.data(), 8, &width, &height) != S_OK) {
            if (!w.WaitMore(seen, 30)) return -1;
            --k;
        }
    }
    // Only the last frame is summed: the ones before it are pulled to pass the stale ones, and
    // summing each of them (unoptimised, byte by byte) cost more than the stream itself.
    const std::size_t n = static_cast<std::size_t>(width) * height;
    const std::uint8_t* p = image.data();
    std::uint64_t sum = 0;
    if (bytes == 2)
        for (std::size_t i = 0; i < n; ++i) sum += p[2 * i] | (p[2 * i + 1] << 8);
    else
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return n ? static_cast<double>(sum) / static_cast<double>(n) : -1;
}

// One model of each family of simulator profiles, by the sensor registers its exposure and
// gain go to, and the models found once to keep a mid-grey picture.
class BrightnessTest : public EveryModelTest {};

// The raw picture gets brighter with a longer exposure and with more gain, as a camera's does.
TEST_P(BrightnessTest, FollowsExposureAndGain)
{
    const std::uint16_t pid = GetParam();
    CameraEnumRecord entry{};
    ASSERT_TRUE(FindEnumerated(pid, &entry)) << "not enumerated";
    IZarvix* h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    cam->SetNoise(false);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
    unsigned tMin = 0, tMax = 0, tDefault = 0;
    std::uint16_t gMin = 0, gMax = 0, gDefault = 0;
    ASSERT_EQ(Zarvix_get_ExpTimeRange(h, &tMin, &tMax, &tDefault), S_OK);
    ASSERT_EQ(Zarvix_get_ExpoAGainRange(h, &gMin, &gMax, &gDefault), S_OK);
    const unsigned t1 = std::clamp(2000u, tMin, tMax), t2 = std::clamp(4 * t1, tMin, tMax);
    const std::uint16_t g1 = gMin, g2 = static_cast<std::uint16_t>(std::min<unsigned>(gMax, 3u * gMin));
    ASSERT_LT(t1, t2);
    ASSERT_LT(g1, g2);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(
        static_cast<std::size_t>(entry.model->resolutions[0].width) * entry.model->resolutions[0].height * 2 + 4096);
    auto meanAt = [&](unsigned t, std::uint16_t g) {
        EXPECT_EQ(Zarvix_put_ExpoAGain(h, g), S_OK);
        EXPECT_EQ(Zarvix_put_ExpoTime(h, t), S_OK);
        return MeanOfASettledFrame(h, w, image, cam->Geometry().bytesPerSample);
    };
    const double base = meanAt(t1, g1), longer = meanAt(t2, g1), moreGain = meanAt(t1, g2);
    ASSERT_GE(base, 0) << "frames stopped coming";
    EXPECT_GT(longer, base * 1.5) << t1 << " us: " << base << ", " << t2 << " us: " << longer;
    EXPECT_GT(moreGain, base * 1.5) << "gain " << g1 << ": " << base << ", gain " << g2 << ": " << moreGain;
}

INSTANTIATE_TEST_SUITE_P(OnePerSensorFamily, BrightnessTest,
                         ::testing::Values(0x1146, 0x1072, 0x116E, 0x1071, 0x119C, 0x124D, 0x110D, 0x10C1, 0x1176,
                                           0x115E, 0x11C2, 0x11C0, 0x4002, 0x11D2, 0x116C, 0x11D0, 0x113A, 0x106D,
                                           0x11F6, 0x1104, 0x1158, 0x107D, 0x1168, 0x103A, 0x1012, 0x11D4, 0x1106,
                                           0x110F, 0x1107, 0x1108, 0x1208, 0xB121, 0xF132, 0x6121, 0x1188, 0x1148,
                                           0xA010, 0xA014, 0xB133, 0x3BB4, 0x1186, 0xA131, 0x6131, 0x11E0, 0x1187,
                                           0x8080, 0x8031, 0x8200, 0x8142, 0x8146, 0x7140, 0x10C7, 0x10F8, 0x3723,
                                           0x11FA, 0x120B, 0x11E4, 0x113C, 0x1189, 0x113E, 0x117D, 0x3510, 0x3018,
                                           0x1142, 0x6130, 0x6035, 0x6200, 0x11FC, 0x1238, 0x10FC, 0x1205, 0x1203,
                                           0x3731, 0xC312, 0x1063, 0x3016, 0x11FD, 0x4000, 0xC310, 0xB310),
                         PidTestName);

// The simulated cameras of one model per family of simulator profiles.
class FamilyTest : public EveryModelTest {};

std::uint64_t MonotonicMicroseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Every frame pulled through the descriptor export carries a number that grows from frame to
// frame and a time stamp: the camera's own where it sends them (flag bit 0), else the count
// of frames the library read and their arrival on the monotonic clock.
TEST_P(FamilyTest, FramesCarryTheirNumberAndTimeStamp)
{
    const std::uint16_t pid = GetParam();
    CameraEnumRecord entry{};
    ASSERT_TRUE(FindEnumerated(pid, &entry)) << "not enumerated";
    IZarvix* h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    const std::uint64_t started = MonotonicMicroseconds();
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * 3 + 4096);
    FrameDescriptor last{};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        FrameDescriptor info{};
        ASSERT_EQ(PullOfSize(h, w, image.data(), 24, {fw, fh}, 60, &info), std::make_pair(fw, fh));
        const std::uint64_t pulled = MonotonicMicroseconds();
        if (k) {
            EXPECT_GT(info.sequence, last.sequence);
            EXPECT_GE(info.timestamp, last.timestamp);
        }
        EXPECT_EQ(info.flag & 1u, 1u) << "the sequence is valid";
        // Numbered and timed by the library as read (bit 1 is a camera's own number and time).
        if (!(info.flag & 2)) {
            EXPECT_GT(info.sequence, 0u);
            EXPECT_GE(info.timestamp, started);
            EXPECT_LE(info.timestamp, pulled);
        }
        last = info;
    }
}

// Unplugged in the middle of a stream, a camera gives one device-lost event at once and leaves
// the list; plugged in again, it is listed, opens and streams.
TEST_P(FamilyTest, UnpluggedInTheStreamThenPluggedInAgain)
{
    const std::uint16_t pid = GetParam();
    cam->UnplugAfterReads(12);
    cam->ReplugAfterLooks(2);
    CameraEnumRecord entry{};
    ASSERT_TRUE(FindEnumerated(pid, &entry)) << "not enumerated";
    IZarvix* h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    ASSERT_TRUE(w.WaitFor([&] { return w.gone > 0; }));
    EXPECT_EQ(EnumeratedId(pid), "") << "an unplugged camera is listed";
    EXPECT_EQ(EnumeratedId(pid), entry.id) << "a camera plugged in again is not listed";
    Zarvix_Close(h);
    EXPECT_EQ(w.gone, 1);
    EXPECT_EQ(w.Ended(), 1);

    h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr) << "the camera plugged in again does not open";
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * 3 + 4096);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 10), 10) << "the camera plugged in again does not stream";
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(w.gone, 1);
}

INSTANTIATE_TEST_SUITE_P(OnePerProfileFamily, FamilyTest,
                         ::testing::Values(0x1146, 0x11E0, 0x106D, 0x1104, 0x116E, 0x119C, 0x110D, 0x10C1, 0x4002,
                                           0x3731, 0x11D0, 0x1106, 0xA010, 0x1012, 0x8031),
                         PidTestName);

} // namespace

INSTANTIATE_TEST_SUITE_P(AllModels, EveryModelTest, ::testing::ValuesIn(FirstPidOfEveryModel()), PidTestName);
