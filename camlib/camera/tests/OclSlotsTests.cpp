// The camera object's shared-texture slots over a real pipeline context on pocl, and the
// rule that keeps the queue of uploaded frames to one entry per device buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "camera/OclSlots.h"
#include "pipeline/OclPipeline.h"
#include "pipeline/PipelineContext.h"
#include "zarvix.h"

namespace {

// Appending a buffer that is already queued drops its old entry and puts a new one at the back, so
// the fifteen appends below leave three entries, oldest upload first.
TEST(OclQueue, OneEntryPerBufferInUploadOrderWithTheRectangleOfItsFrame)
{
    int buffers[3];
    FrameNode nodes[3];
    for (int i = 0; i < 3; ++i) nodes[i].clBuffer = &buffers[i];
    std::deque<OclQueueEntry> q;
    // The application takes nothing while the three nodes go round five times.
    for (int round = 0; round < 5; ++round)
        for (auto& n : nodes) OclQueueAppend(q, n, 40, 30);
    ASSERT_EQ(q.size(), 3u);
    nodes[0].hasRoi = 1;
    // The four values are left, top, right, bottom. An entry appended while hasRoi is unset gets
    // the whole frame instead, here right 40 and bottom 30.
    nodes[0].roi = {2, 4, 18, 12};
    OclQueueAppend(q, nodes[0], 40, 30);
    ASSERT_EQ(q.size(), 3u);
    // Buffer 0 was at the front and moves behind 1 and 2, because its upload is now the latest.
    EXPECT_EQ(q[0].clBuffer, &buffers[1]);
    EXPECT_EQ(q[1].clBuffer, &buffers[2]);
    EXPECT_EQ(q[2].clBuffer, &buffers[0]);

    // The grabber refills a node while its entry waits: the entry keeps its own rectangle.
    nodes[1].hasRoi = 1;
    nodes[1].roi = {6, 6, 10, 10};
    OclQueueEntry taken;
    ASSERT_TRUE(OclTakeNext(q, taken));
    EXPECT_EQ(taken.clBuffer, &buffers[1]);
    EXPECT_EQ(taken.rect.right, 40);
    EXPECT_EQ(taken.rect.bottom, 30);
    ASSERT_TRUE(OclTakeNext(q, taken));
    ASSERT_TRUE(OclTakeNext(q, taken));
    EXPECT_EQ(taken.clBuffer, &buffers[0]);
    EXPECT_EQ(taken.rect.left, 2);
    EXPECT_EQ(taken.rect.top, 4);
    EXPECT_EQ(taken.rect.right, 18);
    EXPECT_EQ(taken.rect.bottom, 12);
    EXPECT_FALSE(OclTakeNext(q, taken));
}

TEST(OclSlots, UploadAndProcessFillTheSurfaceWithTheCpuImage)
{
    ASSERT_TRUE(PL_InitOcl());
    const int W = 24, H = 16;
    static const std::uint16_t gains[3] = {100, 1000, 200};
    static const std::uint32_t exposures[3] = {100, 1000000, 20000};
    static const std::uint8_t formats[12] = {1};
    PLInitParams p;
    p.frameWidth = p.processedWidth = W;
    p.frameHeight = p.processedHeight = H;
    p.maxWidth = W;
    p.maxHeight = H;
    p.colour = 1;
    p.bayerOrder = 2;
    p.gainRange = gains;
    p.exposureRange = exposures;
    p.pixelFormatTable = formats;
    PLContext* c = PL_Init(&p);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(OclGetPipelineFlag(c));
    EXPECT_EQ(OclGetPipelineTable(c, 0), nullptr);

    ZarvixSurface surface = {W, H, 4 * W, 0};
    std::vector<std::uint8_t> pixels(4 * W * H, 0);
    const ZarvixSharedTexture descriptor = {&surface, pixels.data()};
    // The descriptor has to be in the context before PL_OclStart. The copy holds pointers only, so
    // surface and pixels must outlive the processing that fills them.
    std::memcpy(c->oclDescriptor, &descriptor, sizeof descriptor);
    ASSERT_TRUE(PL_OclStart(c));
    EXPECT_TRUE(OclGetPipelineFlag(c));
    EXPECT_NE(OclGetPipelineTable(c, 2), nullptr);
    EXPECT_EQ(OclGetPipelineTable(c, 3), nullptr);

    std::vector<std::uint8_t> raw(W * H);
    for (int i = 0; i < W * H; ++i) raw[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    void* buffer = OclGetPipelineTable(c, 1);
    // A height of 17 does not match the context's 16 and is refused. raw holds 384 bytes and 17
    // rows would need 408, so the refusal must come before any copy.
    EXPECT_FALSE(OclUploadFrame(c, raw.data(), buffer, W, H + 1));
    ASSERT_TRUE(OclUploadFrame(c, raw.data(), buffer, W, H));
    const RECT rect = {0, 0, W, H};
    ASSERT_TRUE(OclProcessFrame(c, buffer, &rect));

    // Rows are rounded up to a multiple of four bytes; at width 24 that is (72 + 3) / 4 * 4 = 72,
    // so no padding is added.
    std::vector<std::uint8_t> cpu((3 * W + 3) / 4 * 4 * H);
    std::vector<std::uint8_t> in(raw);
    PL_ProcessFrame(c, in.data(), cpu.data(), nullptr, nullptr, 1);
    const int pitch = (3 * W + 3) / 4 * 4;
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* d = &pixels[4 * (r * W + x)];
            // The CPU image is stored bottom row first and with its channels in the opposite
            // order: surface row 0 is compared with cpu row 15, at byte 15 * 72 = 1080, and d[0]
            // with h[2]. The surface's fourth byte is not compared.
            const std::uint8_t* h = &cpu[(H - 1 - r) * pitch + 3 * x];
            ASSERT_EQ(d[0], h[2]) << x << "," << r;
            ASSERT_EQ(d[1], h[1]) << x << "," << r;
            ASSERT_EQ(d[2], h[0]) << x << "," << r;
        }
    PL_OclFini(c);
    EXPECT_FALSE(OclGetPipelineFlag(c));
    EXPECT_FALSE(OclProcessFrame(c, buffer, &rect));
    PL_Fini(c);
}

} // namespace
