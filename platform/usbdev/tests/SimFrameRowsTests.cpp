// The frame maker's rows: under the address sanitizer, rows made unchecked where their memory
// is all addressable still report a read that overruns the buffer it fills; a large frame's
// rows sent past the caches are the frame's; window sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "usbdev/SimFrames.h"

TEST(SimFrameRows, AnOverrunOfTheBufferARowFillsIsReported)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the address sanitizer sees an overrun";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::uint32_t bytes : {1u, 2u}) {
        SCOPED_TRACE(bytes);
        usbdev::SimFrameGeometry g;
        g.width = 64;
        g.height = 4;
        g.bytesPerSample = bytes;
        usbdev::SimFrameSource source;
        source.Start(g, 0.5, 3, std::vector<std::uint16_t>(65536, 2));
        // A whole frame fits; one byte less and the last row's last sample lands past the end.
        auto fits = std::make_unique<std::uint8_t[]>(source.Size());
        source.Copy(0, source.Size(), fits.get());
        EXPECT_DEATH(
            {
                auto shorter = std::make_unique<std::uint8_t[]>(source.Size() - 1);
                source.Copy(0, source.Size(), shorter.get());
            },
            "heap-buffer-overflow");
    }
#endif
}

// A frame large enough to go into the reader's buffer past the caches gives the bytes its rows
// hold, whatever the reads' sizes (rows cut anywhere) and the buffer's alignment.
TEST(SimFrameRows, AFrameSentPastTheCachesIsItsRows)
{
    usbdev::SimFrameGeometry g;
    g.width = 4099;
    g.height = 2048;
    g.bytesPerSample = 1;
    std::vector<std::uint16_t> noise(65536);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint16_t>(i * 7 % 9);
    usbdev::SimFrameSource source;
    source.Start(g, 0.5, 5, noise);
    ASSERT_GE(source.PixelBytes(), std::size_t{8} << 20);
    std::vector<std::uint8_t> want(source.PixelBytes());
    source.CopyImage(want.data());
    for (const std::size_t chunk : {source.Size(), std::size_t{1000003}}) {
        SCOPED_TRACE(chunk);
        std::vector<std::uint8_t> got(source.Size() + 3);
        for (std::size_t pos = 0; pos < source.Size(); pos += chunk)
            source.Copy(pos, std::min(chunk, source.Size() - pos), got.data() + 3 + pos);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 3));
    }
}

namespace {

// Rows of samples given by a rule, two bytes little-endian or one.
class RuleRows final : public usbdev::SimFrameRows {
public:
    RuleRows(std::uint32_t width, std::uint32_t bytes) : width_(width), bytes_(bytes), row_(width * bytes) {}
    static std::uint32_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t bytes)
    {
        const std::uint32_t v = (x * 2654435761u + y * 40503u) >> 13;
        return bytes == 2 ? v & 0xFFFF : v & 0xFF;
    }
    const std::uint8_t* Row(std::uint32_t y) const override
    {
        for (std::uint32_t x = 0; x < width_; ++x) {
            const std::uint32_t v = Sample(x, y, bytes_);
            if (bytes_ == 2) {
                row_[2 * x] = static_cast<std::uint8_t>(v);
                row_[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                row_[x] = static_cast<std::uint8_t>(v);
            }
        }
        return row_.data();
    }

private:
    std::uint32_t width_, bytes_;
    mutable std::vector<std::uint8_t> row_;
};

} // namespace

TEST(SimFrameRows, WindowSumsAddEveryBayerSiteOfTheWindowOnce)
{
    // Windows that start on odd columns and rows, end anywhere, and are narrower than a vector.
    struct Window {
        std::uint32_t x0, y0, x1, y1;
    } windows[] = {{0, 0, 300, 6}, {1, 1, 2, 2}, {3, 0, 40, 5}, {17, 2, 299, 6}, {0, 3, 15, 4}};
    for (std::uint32_t bytes : {1u, 2u})
        for (const Window& w : windows) {
            SCOPED_TRACE(testing::Message()
                         << bytes << " bytes, " << w.x0 << "," << w.y0 << "-" << w.x1 << "," << w.y1);
            std::uint64_t expect[3] = {0, 0, 0};
            for (std::uint32_t y = w.y0; y < w.y1; ++y)
                for (std::uint32_t x = w.x0; x < w.x1; ++x)
                    expect[(y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2)] +=
                        RuleRows::Sample(x, y, bytes);
            std::uint64_t got[3] = {0, 0, 0};
            usbdev::SumBayerWindow(RuleRows(300, bytes), bytes, w.x0, w.y0, w.x1, w.y1, got);
            EXPECT_EQ(got[0], expect[0]);
            EXPECT_EQ(got[1], expect[1]);
            EXPECT_EQ(got[2], expect[2]);
        }
}
