// Shared-texture streaming end to end: the simulated reference camera uploads its frames to
// the OpenCL device on pocl, announces each with the extended callback, and the application
// pulls them into its surface with ProcessNextFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/BaseImpl.h"
#include "core/ImplModel1146.h"
#include "models/ModelTable.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace {

struct OclStreamLog {
    std::mutex lock;
    std::condition_variable changed;
    int deviceFrames = 0; // calls carrying the value 1 in place of a frame buffer
    int otherFrames = 0;
    ZarvixBitmapInfoHeader header{};
    // Raw copies of the recent frames, round robin; frozen before the application takes one.
    std::vector<std::vector<std::uint8_t>> raws;
    std::size_t next = 0;
    bool frozen = false;
    std::vector<const void*> rawOfFrame;
};

void OclStreamBuffers(int, void**, void** rawCopy, void**, void* ctx)
{
    auto* log = static_cast<OclStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (log->frozen) return;
    *rawCopy = log->raws[log->next++ % log->raws.size()].data();
}

void OclStreamOnFrame(const void* frame, const ZarvixBitmapInfoHeader* header, int, void* rawCopy, void*, uint32_t,
                      uint32_t, uint64_t, void* ctx)
{
    auto* log = static_cast<OclStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (frame == reinterpret_cast<const void*>(std::uintptr_t{1}) && header) {
        ++log->deviceFrames;
        log->header = *header;
        log->rawOfFrame.push_back(rawCopy);
    } else {
        ++log->otherFrames;
    }
    log->changed.notify_all();
}

template <class P> bool OclStreamWait(OclStreamLog& log, P pred)
{
    std::unique_lock<std::mutex> l(log.lock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        log.changed.wait_for(l, std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

class OclStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.emplace();
        usbdev::SimBus::Instance().Clear();
        sim = usbdev::SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
        sim->SetPacing(false);
        record = FindModelByPid(LibraryModelTable(), 0x1146)->record;
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }

    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    const ModelRecord* record = nullptr;
};

TEST_F(OclStream, ReferenceCameraFillsTheSharedSurface)
{
    ASSERT_EQ(Zarvix_InitOcl(), S_OK);
    IZarvix* h = ImplModel1146Factory("0-1146", nullptr, true, true, record);
    ASSERT_NE(h, nullptr);
    auto* object = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));

    const std::uint32_t W = 3080, H = 2048;
    ZarvixSurface surface = {W, H, 4 * W, 0};
    std::vector<std::uint8_t> pixels(std::size_t(4) * W * H, 0);
    const ZarvixSharedTexture descriptor = {&surface, pixels.data()};
    OclStreamLog log;
    // The newest upload can be at most four frames older than the one being copied.
    log.raws.assign(6, std::vector<std::uint8_t>(std::size_t(2) * W * H));
    ASSERT_EQ(h->Start(nullptr, nullptr, OclStreamOnFrame, OclStreamBuffers, &log, nullptr, nullptr, nullptr, 0,
                       &descriptor, 0),
              S_OK);
    EXPECT_TRUE(h->get_PipelineFlag());

    // Six frames the application does not take: three device buffers, so at most three waiting.
    ASSERT_TRUE(OclStreamWait(log, [&] { return log.deviceFrames >= 6; }));
    {
        std::lock_guard<std::mutex> l(log.lock);
        EXPECT_EQ(log.otherFrames, 0) << "shared-texture mode never hands out a host frame";
        EXPECT_EQ(log.header.size, 40u);
        EXPECT_EQ(log.header.width, static_cast<std::int32_t>(W));
        EXPECT_EQ(log.header.height, static_cast<std::int32_t>(H));
    }
    {
        std::lock_guard<std::mutex> l(object->queueMutex);
        EXPECT_GE(object->oclQueue.size(), 1u);
        EXPECT_LE(object->oclQueue.size(), 3u);
    }

    {
        std::lock_guard<std::mutex> l(log.lock);
        log.frozen = true;
        for (const void* raw : log.rawOfFrame) EXPECT_NE(raw, nullptr) << "the raw copy is handed on";
    }
    ASSERT_TRUE(h->ProcessNextFrame());
    // Written inside width x height, opaque, and a picture rather than one flat colour.
    std::size_t opaque = 0;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i + 3] == 255) ++opaque;
        if (colours.size() < 64) colours.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
    }
    EXPECT_EQ(opaque, std::size_t(W) * H);
    EXPECT_GT(colours.size(), 16u);

    h->Stop();
    {
        std::lock_guard<std::mutex> l(object->queueMutex);
        EXPECT_TRUE(object->oclQueue.empty());
    }
    EXPECT_FALSE(h->ProcessNextFrame());

    // Each announced frame's raw copy was filled before the upload.
    for (const auto& raw : log.raws)
        EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](std::uint8_t v) { return v != 0; }));
    h->Close();
}
