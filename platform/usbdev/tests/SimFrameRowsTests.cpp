// The frame maker's rows: under the address sanitizer, rows made unchecked where their memory
// is all addressable still report a read that overruns the buffer it fills; a large frame's
// rows sent past the caches are the frame's; window sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "usbdev/SimFrames.h"
#include "win/SimdCap.h"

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

// A camera's own white balance: every frame sent is its unbalanced rows with each colour site's
// gain applied (at most the sample range), whatever the window's offset and origin parity, the
// late lines, the row numbers, the sample size, the reads' sizes, and the gains changing
// between frames or going back to none; a scene's rows too.
TEST(SimFrameRows, ABalancedFrameIsItsUnbalancedRowsTimesEachSitesGain)
{
    std::vector<std::uint16_t> noise(65536);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint16_t>(i * 7 % 23);
    struct Gains {
        std::uint16_t red, green, blue;
    } gains[] = {{300, 256, 200}, {300, 256, 200}, {512, 100, 1000}, {256, 256, 256}, {300, 256, 200}};
    struct Case {
        std::uint32_t width, height, bytes;
        bool topBitsFirst;
        std::uint32_t originX, originY, lateLines;
        bool rowNumbers;
        usbdev::SimSceneKind scene;
    } cases[] = {
        {301, 9, 1, false, 0, 0, 0, false, usbdev::SimSceneKind::Pattern},
        {301, 9, 1, false, 1, 0, 3, true, usbdev::SimSceneKind::Pattern},
        {300, 8, 2, false, 0, 1, 0, true, usbdev::SimSceneKind::Pattern},
        {301, 9, 2, true, 1, 1, 2, false, usbdev::SimSceneKind::Pattern},
        {64, 6, 1, false, 1, 0, 1, false, usbdev::SimSceneKind::StarField},
        // Large enough to be sent past the caches.
        {4099, 2048, 1, false, 0, 1, 0, false, usbdev::SimSceneKind::Pattern},
    };
    for (const Case& c : cases) {
        usbdev::SimFrameGeometry g;
        g.width = c.width;
        g.height = c.height;
        g.bytesPerSample = c.bytes;
        g.topBitsFirst = c.topBitsFirst;
        g.bayer = 1;
        g.originX = c.originX;
        g.originY = c.originY;
        g.lateLines = c.lateLines;
        g.rowNumbers = c.rowNumbers;
        usbdev::SimScene scene;
        scene.kind = c.scene;
        usbdev::SimFrameSource source;
        for (std::uint64_t index = 0; index < std::size(gains); ++index) {
            const Gains& k = gains[index];
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.bytes << " bytes, origin "
                                            << c.originX << "," << c.originY << ", frame " << index);
            source.Start(g, 0.6, index, noise, &scene);
            source.SetBalance(k.red, k.green, k.blue);
            const std::size_t rowBytes = std::size_t{c.width} * c.bytes;
            std::vector<std::uint8_t> want(source.PixelBytes());
            const std::uint32_t maxValue = c.bytes == 2 ? 4095 : 255;
            for (std::uint32_t y = 0; y < c.height; ++y) {
                std::uint8_t* row = want.data() + y * rowBytes;
                std::copy_n(source.Unbalanced().Row(y), rowBytes, row);
                // All three at 1.0: the samples as made (no clamp to the range either).
                if (y < c.lateLines || (k.red == 256 && k.green == 256 && k.blue == 256)) continue;
                const std::uint32_t iy = y - c.lateLines;
                for (std::uint32_t x = (c.rowNumbers ? 2 / c.bytes : 0); x < c.width; ++x) {
                    const std::uint32_t gain =
                        (iy & 1) == 0 ? ((x & 1) == 0 ? k.red : k.green) : ((x & 1) == 0 ? k.green : k.blue);
                    const std::uint32_t v = c.bytes == 2 ? row[2 * x] | row[2 * x + 1] << 8 : row[x];
                    const std::uint32_t b = std::min(maxValue, v * gain >> 8);
                    if (c.bytes == 2) {
                        row[2 * x] = static_cast<std::uint8_t>(b);
                        row[2 * x + 1] = static_cast<std::uint8_t>(b >> 8);
                    } else {
                        row[x] = static_cast<std::uint8_t>(b);
                    }
                }
            }
            for (const std::size_t chunk : {source.Size(), std::size_t{777}}) {
                SCOPED_TRACE(chunk);
                std::vector<std::uint8_t> got(source.Size());
                for (std::size_t pos = 0; pos < source.Size(); pos += chunk)
                    source.Copy(pos, std::min(chunk, source.Size() - pos), got.data() + pos);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + source.HeaderBytes()));
                if (c.height > 100) break; // the small reads of a large frame add nothing
            }
            std::vector<std::uint8_t> image(source.PixelBytes());
            source.CopyImage(image.data());
            EXPECT_TRUE(image == want);
        }
    }
}

// What two bytes a pixel carry beside the one-byte frame of the same picture: samples of the
// geometry's depth (full: all its bits set, the same brightness at 64 times the bytes' scale
// for 14 bits), or packed YUV whose luma bytes are the bytes' samples after a grey chroma.
TEST(SimFrameRows, TwoBytesAPixelCarryTheDepthOrTheLumaOfTheBytesFrame)
{
    usbdev::SimFrameGeometry bytes;
    bytes.width = 96;
    bytes.height = 6;
    bytes.bayer = -1;
    const auto image = [](const usbdev::SimFrameGeometry& g, double level) {
        usbdev::SimFrameSource source;
        source.Start(g, level, 7, {});
        std::vector<std::uint8_t> out(source.PixelBytes());
        source.CopyImage(out.data());
        return out;
    };
    const auto words = [](const std::vector<std::uint8_t>& b) {
        std::vector<unsigned> w(b.size() / 2);
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = b[2 * i] | (b[2 * i + 1] << 8);
        return w;
    };
    for (const std::uint32_t bits : {12u, 14u}) {
        SCOPED_TRACE(bits);
        usbdev::SimFrameGeometry deep = bytes;
        deep.bytesPerSample = 2;
        deep.sampleBits = bits;
        EXPECT_EQ(usbdev::SimFullSample(deep), (1u << bits) - 1);
        const std::vector<unsigned> full = words(image(deep, 4.0));
        EXPECT_EQ(*std::max_element(full.begin(), full.end()), (1u << bits) - 1);
        const std::vector<unsigned> half = words(image(deep, 0.5));
        const std::vector<std::uint8_t> halfBytes = image(bytes, 0.5);
        double deepSum = 0, byteSum = 0;
        for (unsigned v : half) deepSum += v;
        for (std::uint8_t v : halfBytes) byteSum += v;
        EXPECT_NEAR(deepSum / byteSum, static_cast<double>((1u << bits) - 1) / 255, 0.02 * (1u << (bits - 8)));
    }
    usbdev::SimFrameGeometry yuv = bytes;
    yuv.bytesPerSample = 2;
    yuv.packedYuv = true;
    EXPECT_EQ(usbdev::SimFullSample(yuv), 255u);
    for (const double level : {0.5, 4.0}) {
        SCOPED_TRACE(level);
        const std::vector<std::uint8_t> luma = image(bytes, level), packed = image(yuv, level);
        ASSERT_EQ(packed.size(), 2 * luma.size());
        for (std::size_t i = 0; i < luma.size(); ++i) {
            ASSERT_EQ(packed[2 * i], 128) << i;
            ASSERT_EQ(packed[2 * i + 1], luma[i]) << i;
        }
    }
}

// The rows are built once per vector path: a frame of one and of two bytes a sample, with
// noise that carries samples past the depth (the clip), is the plain path's on each path the
// camera library's cap can force (the processor may lack the wider ones: then the cap's path
// falls to what it has).
TEST(SimFrameRows, EveryForcedPathMakesThePlainPathsFrame)
{
    for (std::uint32_t bytes : {1u, 2u}) {
        SCOPED_TRACE(bytes);
        usbdev::SimFrameGeometry g;
        g.width = 131;
        g.height = 9;
        g.bytesPerSample = bytes;
        std::vector<std::uint16_t> noise(65536);
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint16_t>(i * 40503u % 70001u);
        const auto frame = [&] {
            usbdev::SimFrameSource source;
            source.Start(g, 0.9, 7, noise);
            std::vector<std::uint8_t> image(source.PixelBytes());
            source.CopyImage(image.data());
            return image;
        };
        std::vector<std::uint8_t> plain;
        {
            win::ScopedSimdCap cap(win::ZarvixSimd(), win::SimdPath::Scalar);
            plain = frame();
        }
        for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
            SCOPED_TRACE(win::SimdPathName(path));
            win::ScopedSimdCap cap(win::ZarvixSimd(), path);
            EXPECT_EQ(frame(), plain);
        }
    }
}
