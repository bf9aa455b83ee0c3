// The network-camera entry points bound by name and called through their typed accessors,
// here filled with the double's functions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "quennet/testing/QuennetFake.h"
#include "shell/AppStartup.h"

namespace {

// Collects what push mode delivers: the callback updates the counters under the lock and signals
// wake, and the test waits on the same pair until the stream's end is counted.
struct Frames {
    std::mutex lock;
    std::condition_variable wake;
    int count = 0;
    int ends = 0;
    // Static, so it can be passed as a plain function pointer; the Frames object comes back
    // through context. A call lacking pixels or header counts as an end, not a frame.
    static void OnFrame(const void* pixels, const QuennetBitmapInfoHeader* header, void* context)
    {
        auto* self = static_cast<Frames*>(context);
        std::lock_guard<std::mutex> g(self->lock);
        if (pixels && header)
            ++self->count;
        else
            ++self->ends;
        self->wake.notify_all();
    }
};

} // namespace

TEST(NetCameraEntries, TypedAccessorsCallTheBoundFunctions)
{
    NetCameraEntryPoints entries;
    for (int i = 0; i < NetCameraEntryCount; ++i) {
        // Names and slots share one index, so each accessor depends on its function's position in
        // the name table.
        entries.entries[i] = quennet_fake::Entry(NetCameraEntryNames[i]);
        ASSERT_NE(entries.entries[i], nullptr) << NetCameraEntryNames[i];
    }
    quennet_fake::Controller& fake = quennet_fake::GetController();
    fake.Reset();
    NetCameraInfo info{};
    info.flags = QUENNET_CAP_STILL | QUENNET_CAP_FOCUS;
    info.zoneGrid = 4u << 16 | 3u;
    // The last number is the current value, read back as 150 below; the third is the upper limit
    // that cuts 900 to 500.
    info.params[QUENNET_PARA_AGAIN] = {0, 100, 500, 150};
    info.params[QUENNET_PARA_FOCUS_ZONE] = {0, 0, 11, 0};
    for (int id : {0, 3, 31}) info.params[id].notHandled = 1;
    fake.SetInfo(info);

    HQUENNET h = entries.Open()("quennet#fake");
    ASSERT_NE(h, nullptr);
    const NetCameraInfo got = entries.GetInst()(h);
    EXPECT_EQ(got.flags, info.flags);
    EXPECT_EQ(got.zoneGrid, info.zoneGrid);
    std::int32_t v = 0;
    EXPECT_EQ(entries.GetPara()(h, QUENNET_PARA_AGAIN, &v), QUENNET_S_OK);
    EXPECT_EQ(v, 150);
    EXPECT_EQ(entries.PutPara()(h, QUENNET_PARA_AGAIN, 900), QUENNET_S_OK);
    EXPECT_EQ(entries.GetPara()(h, QUENNET_PARA_AGAIN, &v), QUENNET_S_OK);
    EXPECT_EQ(v, 500) << "the double clamps to the entry's range";
    EXPECT_LT(entries.PutPara()(h, 3, 1), 0) << "not handled";
    EXPECT_EQ(entries.PutHFlip()(h, 1), QUENNET_S_OK);
    EXPECT_EQ(entries.GetHFlip()(h, &v), QUENNET_S_OK);
    EXPECT_EQ(v, 1);
    Frames frames;
    ASSERT_EQ(entries.StartPushMode()(h, &Frames::OnFrame, nullptr, &frames), QUENNET_S_OK);
    fake.PushFrames(3, true);
    {
        std::unique_lock<std::mutex> g(frames.lock);
        // The predicate also covers an end that arrived before the wait began, and waiting
        // releases the lock so OnFrame can take it.
        ASSERT_TRUE(frames.wake.wait_for(g, std::chrono::seconds(10), [&] { return frames.ends == 1; }));
        EXPECT_EQ(frames.count, 3);
    }
    EXPECT_EQ(entries.Stop()(h), QUENNET_S_OK);
    EXPECT_LT(entries.Stop()(h), 0);
    // The log keeps the requested 900 rather than the clamped 500, and includes the refused put to
    // 3; the flip calls and the second stop leave no entry.
    const std::vector<std::string> expected = {"open quennet#fake", "get 2", "put 2 900", "get 2",
                                               "put 3 1",           "start", "stop"};
    EXPECT_EQ(fake.Log(), expected);
    EXPECT_EQ(entries.PriFlag()(1, 1) & 1u, 1u);
    entries.PriFlag()(0, 1);
}
