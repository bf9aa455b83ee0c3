// SER files as the capture layer writes them, read back by the application's SER reader: a
// scene whose top half is red and bottom half blue, mosaicked as the camera library hands
// raw frames over, must come back with its colours in place.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "TestPaths.h"
#include "dialogs/RawFrames.h"
#include "dialogs/SerFile.h"
#include "strovid/SerWriter.h"
#include "win/BayerNames.h"

namespace {

namespace fs = std::filesystem;

// The colour (0 R, 1 G, 2 B) of a mosaic cell for the library's FourCC, which names the
// first rows of the buffer.
int CellColour(std::uint32_t fourcc, int row, int column)
{
    const std::uint32_t rowMajor = win::SwapBayerNaming(fourcc);
    const char c = static_cast<char>((rowMajor >> (8 * (2 * (row & 1) + (column & 1)))) & 0xFF);
    return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

strovid::Frame RedOverBlue(std::uint32_t fourcc, int width, int height, int bits, bool topDown)
{
    strovid::Frame f;
    f.width = width;
    f.height = height;
    f.bitCount = bits > 8 ? 48 : 24;
    f.rawFourcc = fourcc;
    f.rawBits = bits;
    f.rawTopDown = topDown;
    const bool wide = bits > 8;
    const unsigned full = (1u << bits) - 1;
    f.raw.resize(static_cast<std::size_t>(width) * height * (wide ? 2 : 1));
    for (int r = 0; r < height; ++r) {
        const int pictureRow = topDown ? r : height - 1 - r;
        const int lit = pictureRow < height / 2 ? 0 : 2; // red above, blue below
        for (int x = 0; x < width; ++x) {
            const unsigned v = CellColour(fourcc, r, x) == lit ? full : 0;
            const std::size_t i = static_cast<std::size_t>(r) * width + x;
            if (wide)
                reinterpret_cast<std::uint16_t*>(f.raw.data())[i] = static_cast<std::uint16_t>(v);
            else
                f.raw[i] = static_cast<std::uint8_t>(v);
        }
    }
    return f;
}

// Channel c (0 R, 1 G, 2 B) of picture pixel (x, y), as a fraction of full scale.
double Channel(ConstPackedDib dib, int x, int y, int c, int bits)
{
    const BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - y);
    if (dib->biBitCount <= 24) return row[x * 3 + (2 - c)] / 255.0;
    return reinterpret_cast<const std::uint16_t*>(row)[x * 3 + (2 - c)] / static_cast<double>((1u << bits) - 1);
}

TEST(SerCaptureRoundTrip, RawFramesOfTheCaptureLayerReadBackWithTheirColoursInPlace)
{
    void* lib = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) GTEST_SKIP() << "the camera library is not built";
    DeBayerV2Export = reinterpret_cast<DeBayerV2Function>(dlsym(lib, "Zarvix_deBayerV2"));
    ASSERT_NE(DeBayerV2Export, nullptr);
    const fs::path path = fs::temp_directory_path() / ("ser-roundtrip-" + std::to_string(::getpid()) + ".ser");
    const int width = 24, frames = 3;
    int checked = 0;
    for (const std::uint32_t fourcc :
         {win::FourCC("RGGB"), win::FourCC("GRBG"), win::FourCC("GBRG"), win::FourCC("BGGR")})
        for (int height : {16, 15})
            for (int bits : {8, 12})
                for (bool topDown : {true, false}) {
                    const std::string name(reinterpret_cast<const char*>(&fourcc), 4);
                    const std::string what = name + " h" + std::to_string(height) + " " + std::to_string(bits) +
                                             "-bit " + (topDown ? "top-down" : "bottom-up");
                    {
                        strovid::SerWriter writer;
                        ASSERT_TRUE(writer.Open(path.string(), "test")) << what;
                        const strovid::Frame frame = RedOverBlue(fourcc, width, height, bits, topDown);
                        for (int i = 0; i < frames; ++i) ASSERT_TRUE(writer.Write(frame, true)) << what;
                        writer.Close();
                    }
                    SerFile file;
                    ASSERT_EQ(SerOpen(path.wstring().c_str(), &file), 0) << what;
                    EXPECT_EQ(file.frameCount, frames) << what;
                    for (int i = 0; i < frames; ++i) {
                        PackedDib dib = SerReadFrame(&file, ~i);
                        ASSERT_NE(dib, nullptr) << what << " frame " << i;
                        EXPECT_EQ(dib->biWidth, width);
                        EXPECT_EQ(dib->biHeight, height);
                        EXPECT_EQ(dib->biBitCount, bits > 8 ? 3 * bits : 24) << what;
                        // Inside each half (two pixels from every edge and from the border the
                        // colours are flat, so the demosaic gives them exactly.
                        for (int y = 2; y < height - 2; ++y) {
                            if (y >= height / 2 - 2 && y < height / 2 + 2) continue;
                            const int lit = y < height / 2 ? 0 : 2;
                            for (int x = 2; x < width - 2; ++x)
                                for (int c = 0; c < 3; ++c) {
                                    const double v = Channel(dib, x, y, c, bits);
                                    ASSERT_NEAR(v, c == lit ? 1.0 : 0.0, 0.02)
                                        << what << " frame " << i << " at " << x << "," << y << " channel " << c;
                                    ++checked;
                                }
                        }
                        std::free(dib);
                    }
                    SerClose(&file);
                }
    EXPECT_GT(checked, 0);
    DeBayerV2Export = nullptr;
    fs::remove(path);
}

} // namespace
