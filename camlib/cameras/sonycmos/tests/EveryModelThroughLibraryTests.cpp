// Every model of the library's table through the exported C interface against its simulated
// camera: a software trigger brings its frame, or trigger mode is refused as the model's
// flags say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "models/ModelTable.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_flags.h"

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
// `n` software triggers bring one frame each.
void ExpectOneFrameEachTrigger(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, const ModelRecord& model,
                               int n)
{
    if (model.flags & (FLAG_TRIGGER1 | FLAG_TRIGGER2)) {
        ASSERT_TRUE(w.WaitUntil([&] { return cam.ReadsWaitingForData() > 0; }));
    }
    std::vector<std::uint8_t> image(
        static_cast<std::size_t>(model.resolutions[0].width) * model.resolutions[0].height * 2 + 4096);
    FrameDescriptor info{};
    while (Zarvix_PullImageV2(h, image.data(), 8, &info) == S_OK) {
    }
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const int seen = w.Frames();
        ASSERT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.WaitMore(seen, 30)) << "the trigger brought no frame";
        EXPECT_EQ(w.Frames(), seen + 1);
        EXPECT_EQ(Zarvix_PullImageV2(h, image.data(), 8, &info), S_OK);
        EXPECT_NE(Zarvix_PullImageV2(h, image.data(), 8, &info), S_OK) << "more than one frame a trigger";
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
    ExpectOneFrameEachTrigger(h, w, *cam, *entry.model, 2);

    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 0), S_OK);
    EXPECT_TRUE(w.WaitMore(w.Frames() + 1, 60)) << "no free run after trigger mode";
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    ExpectOneFrameEachTrigger(h, w, *cam, *entry.model, 1);

    const int triggered = w.Frames();
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(w.Frames(), triggered) << "a frame came without a trigger";
}
} // namespace

INSTANTIATE_TEST_SUITE_P(AllModels, EveryModelTest, ::testing::ValuesIn(FirstPidOfEveryModel()), PidTestName);
