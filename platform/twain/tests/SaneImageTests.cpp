#include <gtest/gtest.h>

#include <cstring>

#include "twain/SaneImage.h"
#include "win/SimdCap.h"
#include "win/WinTypes.h"

using twain::SaneFrame;

namespace {

SANE_Parameters Params(SANE_Frame format, int depth, int width, int lines, int bytesPerLine, bool last = true)
{
    SANE_Parameters p{};
    p.format = format;
    p.depth = depth;
    p.pixels_per_line = width;
    p.lines = lines;
    p.bytes_per_line = bytesPerLine;
    p.last_frame = last;
    return p;
}

SaneFrame Frame(const SANE_Parameters& p, int lines, BYTE seed)
{
    SaneFrame f;
    f.params = p;
    f.lines = lines;
    f.rows.resize(static_cast<std::size_t>(p.bytes_per_line) * lines);
    for (std::size_t i = 0; i < f.rows.size(); ++i) f.rows[i] = static_cast<BYTE>(seed + i * 7);
    return f;
}

// Every kind of frame a scan delivers, at both depths.
struct ScanCase {
    SANE_Frame format;
    int depth;
};
constexpr ScanCase kScanCases[] = {{SANE_FRAME_RGB, 8},  {SANE_FRAME_RGB, 16}, {SANE_FRAME_GRAY, 16},
                                   {SANE_FRAME_GRAY, 8}, {SANE_FRAME_RED, 8},  {SANE_FRAME_RED, 16}};

// The frames of one scan of `format` at `depth` (three passes for the red one), each row
// padded past its pixels; `shift` varies the samples.
std::vector<SaneFrame> ScanFrames(SANE_Frame format, int depth, int w, int lines, int shift = 0)
{
    const int channels = format == SANE_FRAME_RGB ? 3 : 1, bytes = depth / 8;
    std::vector<SaneFrame> frames;
    if (format == SANE_FRAME_RED) {
        for (int i = 0; i < 3; ++i)
            frames.push_back(Frame(Params(static_cast<SANE_Frame>(SANE_FRAME_RED + i), depth, w, lines, w * bytes + 3),
                                   lines, BYTE(40 * i + shift)));
    } else {
        frames.push_back(Frame(Params(format, depth, w, lines, w * channels * bytes + 1), lines, BYTE(9 + shift)));
    }
    return frames;
}

// The blocks start as bytes the writer never writes, so padding left unwritten shows.
constexpr BYTE kUnwritten = 0xA5;

std::vector<BYTE> Write(const std::vector<SaneFrame>& frames, double dpi = 300)
{
    std::vector<BYTE> block(twain::PackedDibBytes(frames), kUnwritten);
    if (!block.empty()) twain::WritePackedDib(frames, dpi, block.data());
    return block;
}

std::vector<BYTE> WritePastCaches(const std::vector<SaneFrame>& frames)
{
    std::vector<BYTE> block(twain::PackedDibBytes(frames), kUnwritten);
    if (!block.empty()) twain::WritePackedDib(frames, 300, block.data(), true);
    return block;
}

const BITMAPINFOHEADER& Header(const std::vector<BYTE>& b)
{
    return *reinterpret_cast<const BITMAPINFOHEADER*>(b.data());
}

} // namespace

TEST(SaneImage, DeviceParametersAreCheckedBeforeAnythingIsAllocated)
{
    struct Case {
        SANE_Parameters p;
        bool ok;
    } cases[] = {
        {Params(SANE_FRAME_GRAY, 8, 10, 5, 10), true},
        {Params(SANE_FRAME_GRAY, 8, 10, -1, 12), true}, // unknown height, padded lines
        {Params(SANE_FRAME_GRAY, 1, 10, 5, 2), true},
        {Params(SANE_FRAME_RGB, 16, 10, 5, 60), true},
        {Params(SANE_FRAME_RGB, 1, 10, 5, 4), false}, // colour line art: not an image of ours
        {Params(SANE_FRAME_GRAY, 12, 10, 5, 20), false},
        {Params(SANE_FRAME_GRAY, 8, 0, 5, 10), false},
        {Params(SANE_FRAME_GRAY, 8, -3, 5, 10), false},
        {Params(SANE_FRAME_GRAY, 8, 10, 0, 10), false},
        {Params(SANE_FRAME_GRAY, 8, 10, -2, 10), false},
        {Params(SANE_FRAME_RGB, 8, 10, 5, 29), false},            // a line shorter than its pixels
        {Params(SANE_FRAME_GRAY, 8, 60000, 60000, 60000), false}, // 3.6 GB
        {Params(SANE_FRAME_GRAY, 16, 0x7FFFFFFF, 1, 0x7FFFFFFF), false},
        {Params(static_cast<SANE_Frame>(9), 8, 10, 5, 10), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(twain::CheckFrameParameters(c.p, nullptr).empty(), c.ok)
            << c.p.format << " " << c.p.depth << " " << c.p.pixels_per_line << "x" << c.p.lines << " / "
            << c.p.bytes_per_line;
    // Later passes must be other colours of the same size.
    const auto red = Params(SANE_FRAME_RED, 8, 10, 5, 10, false);
    EXPECT_TRUE(twain::CheckFrameParameters(Params(SANE_FRAME_GREEN, 8, 10, 5, 10), &red).empty());
    EXPECT_FALSE(twain::CheckFrameParameters(Params(SANE_FRAME_RED, 8, 10, 5, 10), &red).empty());
    EXPECT_FALSE(twain::CheckFrameParameters(Params(SANE_FRAME_GREEN, 8, 11, 5, 11), &red).empty());
    EXPECT_FALSE(twain::CheckFrameParameters(Params(SANE_FRAME_GREEN, 16, 10, 5, 20), &red).empty());
    const auto grey = Params(SANE_FRAME_GRAY, 8, 10, 5, 10, false);
    EXPECT_FALSE(twain::CheckFrameParameters(Params(SANE_FRAME_GRAY, 8, 10, 5, 10), &grey).empty());
}

TEST(SaneImage, FramesBecomeBottomUpBitmapsOfTheTablesFormats)
{
    // Grey 8 bits: a grey ramp, rows bottom-up and padded to 4 bytes.
    auto g8 = Write({Frame(Params(SANE_FRAME_GRAY, 8, 5, 3, 6), 3, 1)}, 254);
    ASSERT_FALSE(g8.empty());
    const auto& h = Header(g8);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biXPelsPerMeter, 10000); // 254 dpi
    const auto* table = reinterpret_cast<const RGBQUAD*>(g8.data() + 40);
    EXPECT_EQ(table[77].rgbRed, 77);
    EXPECT_EQ(table[77].rgbBlue, 77);
    const BYTE* pixels = g8.data() + 40 + 1024;
    const auto source = Frame(Params(SANE_FRAME_GRAY, 8, 5, 3, 6), 3, 1).rows;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) // the padding is zero
            EXPECT_EQ(pixels[(2 - y) * 8 + x], x < 5 ? source[y * 6 + x] : 0) << x << "," << y;
    EXPECT_EQ(g8.size(), 40u + 1024 + 8 * 3);

    // Line art: a set bit is black.
    auto g1 = Write({Frame(Params(SANE_FRAME_GRAY, 1, 12, 2, 2), 2, 3)});
    ASSERT_FALSE(g1.empty());
    EXPECT_EQ(Header(g1).biBitCount, 1);
    EXPECT_EQ(Header(g1).biClrUsed, 2u);
    const auto* bw = reinterpret_cast<const RGBQUAD*>(g1.data() + 40);
    EXPECT_EQ(bw[0].rgbRed, 255);
    EXPECT_EQ(bw[1].rgbRed, 0);
    const BYTE* bits = g1.data() + 40 + 8;
    const auto art = Frame(Params(SANE_FRAME_GRAY, 1, 12, 2, 2), 2, 3).rows;
    for (int y = 0; y < 2; ++y) // two bytes of bits and two of padding a row, bottom-up
        EXPECT_EQ(std::vector<BYTE>(bits + (1 - y) * 4, bits + (2 - y) * 4),
                  (std::vector<BYTE>{art[2 * y], art[2 * y + 1], 0, 0}))
            << y;

    // Grey 16 bits: 48 bits with three equal channels.
    auto g16f = Frame(Params(SANE_FRAME_GRAY, 16, 3, 2, 6), 2, 0);
    const std::uint16_t samples[6] = {0, 1000, 65535, 42, 7, 30000};
    std::memcpy(g16f.rows.data(), samples, sizeof(samples));
    auto g16 = Write({g16f});
    ASSERT_FALSE(g16.empty());
    EXPECT_EQ(Header(g16).biBitCount, 48);
    const auto* top = reinterpret_cast<const std::uint16_t*>(g16.data() + 40 + 20); // stride 20, stored row 1
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(top[3 * x + c], samples[x]);

    // Colour 8 bits: red, green, blue become blue, green, red.
    auto rgbf = Frame(Params(SANE_FRAME_RGB, 8, 2, 1, 6), 1, 0);
    const BYTE rgb[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(rgbf.rows.data(), rgb, 6);
    auto c24 = Write({rgbf});
    ASSERT_FALSE(c24.empty());
    EXPECT_EQ(Header(c24).biBitCount, 24);
    const BYTE* px = c24.data() + 40;
    EXPECT_EQ(std::vector<BYTE>(px, px + 6), (std::vector<BYTE>{30, 20, 10, 60, 50, 40}));
}

TEST(SaneImage, ThreePassesAreAssembledAndMismatchesRefused)
{
    const auto p = [](SANE_Frame f, bool last) { return Params(f, 8, 4, 2, 4, last); };
    std::vector<SaneFrame> passes = {Frame(p(SANE_FRAME_BLUE, false), 2, 100), Frame(p(SANE_FRAME_RED, false), 2, 0),
                                     Frame(p(SANE_FRAME_GREEN, true), 2, 50)};
    auto image = Write(passes);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(Header(image).biBitCount, 24);
    const BYTE* bottom = image.data() + 40; // picture row 1
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(bottom[3 * x], passes[0].rows[4 + x]);     // blue
        EXPECT_EQ(bottom[3 * x + 1], passes[2].rows[4 + x]); // green
        EXPECT_EQ(bottom[3 * x + 2], passes[1].rows[4 + x]); // red
    }
    // Two passes, a repeated colour, passes of different heights, rows that are not there.
    EXPECT_EQ(twain::PackedDibBytes({passes[0], passes[1]}), 0u);
    auto repeated = passes;
    repeated[2] = Frame(p(SANE_FRAME_RED, true), 2, 1);
    EXPECT_EQ(twain::PackedDibBytes(repeated), 0u);
    auto shorter = passes;
    shorter[1].lines = 1;
    EXPECT_EQ(twain::PackedDibBytes(shorter), 0u);
    auto missing = passes;
    missing[2].rows.resize(5);
    EXPECT_EQ(twain::PackedDibBytes(missing), 0u);
}

TEST(SaneImage, WideRowsMatchAPixelByPixelReading)
{
    // Wide enough for the many-pixel steps and an odd tail, and for whole 64-byte blocks of
    // the rows written past the caches (as large images are).
    const int w = 101, lines = 3;
    for (const bool pastCaches : {false, true})
        for (const ScanCase& c : kScanCases) {
            // Grey 8 bits keeps one sample a pixel behind its grey table; the others get three.
            const int outBytes = c.depth == 8 ? 1 : 2, slots = c.format == SANE_FRAME_GRAY && c.depth == 8 ? 1 : 3;
            const std::size_t stride = (static_cast<std::size_t>(w) * slots * outBytes + 3) / 4 * 4;
            const int bytes = c.depth / 8;
            const std::vector<SaneFrame> frames = ScanFrames(c.format, c.depth, w, lines);
            const auto image = pastCaches ? WritePastCaches(frames) : Write(frames);
            ASSERT_FALSE(image.empty()) << c.format << "/" << c.depth;
            const std::size_t header = 40 + (slots == 1 ? 1024 : 0);
            ASSERT_EQ(image.size(), header + stride * lines);
            // The sample of channel ch (0 red, 1 green, 2 blue) at (x, y), as read from the frames.
            const auto sample = [&](int x, int y, int ch) {
                const SaneFrame* f = &frames[0];
                std::size_t at = static_cast<std::size_t>(f->params.bytes_per_line) * y;
                if (c.format == SANE_FRAME_RED) {
                    f = &frames[static_cast<std::size_t>(ch)];
                    at += static_cast<std::size_t>(x) * bytes;
                } else if (c.format == SANE_FRAME_RGB) {
                    at += (static_cast<std::size_t>(x) * 3 + ch) * bytes;
                } else {
                    at += static_cast<std::size_t>(x) * bytes;
                }
                return bytes == 1 ? f->rows[at] : f->rows[at] | f->rows[at + 1] << 8;
            };
            int wrong = 0;
            for (int y = 0; y < lines; ++y) {
                const BYTE* row = image.data() + header + stride * (lines - 1 - y);
                for (int x = 0; x < w; ++x)
                    for (int slot = 0; slot < slots; ++slot) { // blue, green, red
                        const BYTE* at = row + (slots * x + slot) * outBytes;
                        const int value = outBytes == 1 ? at[0] : at[0] | at[1] << 8;
                        wrong += value != sample(x, y, 2 - slot);
                    }
                for (std::size_t pad = static_cast<std::size_t>(w) * slots * outBytes; pad < stride; ++pad)
                    wrong += row[pad] != 0;
            }
            EXPECT_EQ(wrong, 0) << c.format << "/" << c.depth << (pastCaches ? " past the caches" : "");
        }
}

// Each path the application's cap can force writes the plain path's bytes, for every frame
// kind, on widths around the vector steps and their tails, in and past the caches.
TEST(SaneImage, EveryForcedPathWritesThePlainPathsBytes)
{
    const int lines = 3;
    for (const bool pastCaches : {false, true})
        for (const ScanCase& c : kScanCases)
            for (const int w : {1, 2, 5, 15, 16, 17, 21, 22, 31, 32, 33, 43, 64, 65, 101, 257}) {
                SCOPED_TRACE(testing::Message()
                             << c.format << "/" << c.depth << " width " << w << " past caches " << pastCaches);
                const std::vector<SaneFrame> frames = ScanFrames(c.format, c.depth, w, lines, w);
                const auto write = [&](win::SimdPath path) {
                    win::ScopedSimdCap cap(win::PellimoSimd(), path);
                    return pastCaches ? WritePastCaches(frames) : Write(frames);
                };
                const auto plain = write(win::SimdPath::Scalar);
                ASSERT_FALSE(plain.empty());
                EXPECT_EQ(write(win::SimdPath::Avx2), plain) << "avx2";
                EXPECT_EQ(write(win::SimdPath::Avx512), plain) << "avx512";
            }
}
