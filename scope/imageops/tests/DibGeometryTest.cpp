/*
 * Exercises flips, quarter turns, free rotation, cropping and rectangle copies, mostly on random
 * packed images. Flips change the block in place, while rotations and crops take the address of
 * the caller's pointer, so the result can have another size. Where such a call should succeed, the
 * test hands over a duplicate or an image released from its DibPtr, and later frees what the
 * pointer then holds. Refused calls must return 0 and leave that pointer alone. The last two tests
 * take the scalar path's bytes as the reference for the SIMD paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DibTestImages.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibPixel.h"
#include "win/SimdCap.h"

namespace {
// Depths that the flips accept; rotation takes fewer, as the tests with 32, 36 and 48 bits show.
const int kAllBits[] = {1, 4, 8, 24, 32, 30, 36, 42, 48};
}

TEST(DibGeometry, FlipTwiceRestoresEveryBitCount)
{
    for (int bits : kAllBits) {
        DibPtr d = MakeRandomDib(13, 5, bits, bits);
        DibPtr ref(DibDuplicate(d.get()));
        ASSERT_EQ(DibFlipHorizontal(d.get()), 1);
        // The flipped image must differ first, or a flip that did nothing would pass the round
        // trip.
        EXPECT_FALSE(DibPixelsEqual(d.get(), ref.get())) << bits;
        ASSERT_EQ(DibFlipHorizontal(d.get()), 1);
        EXPECT_TRUE(DibPixelsEqual(d.get(), ref.get())) << bits;
        ASSERT_EQ(DibFlipVertical(d.get()), 1);
        ASSERT_EQ(DibFlipVertical(d.get()), 1);
        EXPECT_TRUE(DibPixelsEqual(d.get(), ref.get())) << bits;
    }
}

TEST(DibGeometry, FlipHorizontalPutsEveryPixelAtItsMirrorColumn)
{
    // Widths around the 16-byte steps of every pixel size (one pixel, fewer than a step, a
    // step and a pixel, many steps and a rest); the row padding stays as it was.
    for (int bits : {8, 24, 32, 48})
        for (int w : {1, 2, 4, 5, 6, 7, 11, 16, 17, 21, 33, 100, 259}) {
            DibPtr d = MakeRandomDib(w, 3, bits, static_cast<unsigned>(w + bits));
            DibPtr ref(DibDuplicate(d.get()));
            ASSERT_EQ(DibFlipHorizontal(d.get()), 1);
            const std::size_t bpp = bits == 48 ? 6 : static_cast<std::size_t>(bits / 8);
            const std::size_t stride = DibRowStride(d.get());
            for (int y = 0; y < 3; ++y) {
                const BYTE* got = DibStoredRow(d.get(), y);
                const BYTE* was = DibStoredRow(ref.get(), y);
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(std::memcmp(got + x * bpp, was + (w - 1 - x) * bpp, bpp), 0)
                        << bits << " bits, width " << w << " at " << x << "," << y;
                // At 8 bits and width 5, for example, the stride is 8 and bytes 5 to 7 are
                // padding.
                for (std::size_t i = w * bpp; i < stride; ++i) ASSERT_EQ(got[i], was[i]) << "padding " << bits;
            }
        }
}

TEST(DibGeometry, FlipsLeaveBytesBehindTheImageAlone)
{
    DibPtr src = MakeRandomDib(7, 3, 24);
    const std::size_t size = DibImageSize(src.get());
    DibPtr big(static_cast<PackedDib>(std::malloc(size + 64)));
    std::memcpy(big.get(), src.get(), size);
    // These 64 marker bytes behind the last row would show a vector store that runs past the end
    // of the image.
    std::memset(reinterpret_cast<BYTE*>(big.get()) + size, 0xA5, 64);
    ASSERT_EQ(DibFlipHorizontal(big.get()), 1);
    ASSERT_EQ(DibFlipVertical(big.get()), 1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(reinterpret_cast<BYTE*>(big.get())[size + i], 0xA5);
}

TEST(DibGeometry, Rotate90MovesBottomRightToBottomLeft)
{
    DibPtr d = MakeRandomDib(3, 2, 24);
    std::vector<BYTE> bottomRight(Px24(d.get(), 2, 0), Px24(d.get(), 2, 0) + 3);
    // The rotation can replace the block, so the smart pointer lets go first and afterwards takes
    // over whatever p points to.
    PackedDib p = d.release();
    ASSERT_EQ(DibRotate90(&p), 1);
    d.reset(p);
    EXPECT_EQ(d->biWidth, 2);
    EXPECT_EQ(d->biHeight, 3);
    // Stored row 0 is the bottom row, so the turn is clockwise: the pixel at (2, 0) lands at (0,
    // 0).
    EXPECT_TRUE(std::equal(bottomRight.begin(), bottomRight.end(), Px24(d.get(), 0, 0)));
}

TEST(DibGeometry, QuarterTurnsComposeForPaletteAndTrueColour)
{
    for (int bits : {1, 4, 8, 24}) {
        DibPtr d = MakeRandomDib(11, 6, bits, 7);
        DibPtr ref(DibDuplicate(d.get()));
        PackedDib p = d.release();
        ASSERT_EQ(DibRotate180(&p), 1);
        ASSERT_EQ(DibRotate180(&p), 1);
        EXPECT_TRUE(DibPixelsEqual(p, ref.get())) << bits;
        ASSERT_EQ(DibRotate90(&p), 1);
        // At 1 and 4 bits a row of 11 pixels does not fill whole bytes, so these turns have to
        // place single pixels to get back to the start.
        ASSERT_EQ(DibRotate270(&p), 1);
        EXPECT_TRUE(DibPixelsEqual(p, ref.get())) << bits;
        std::free(p);
    }
    for (int bits : {32, 48}) {
        DibPtr d = MakeRandomDib(4, 3, bits);
        PackedDib p = d.get();
        EXPECT_EQ(DibRotate90(&p), 0);
        // The pointer must be unchanged after a refusal, since d still owns the block and will
        // free it.
        EXPECT_EQ(p, d.get());
    }
}

TEST(DibGeometry, RotateReducesAnglesAndTakesExactPaths)
{
    DibPtr d = MakeRandomDib(5, 3, 24);
    DibPtr ref(DibDuplicate(d.get()));
    // Full turns, and an angle as small as 0.005, leave nothing to do. That returns 0 just as a
    // refusal does, with the block untouched.
    for (float a : {360.0f, 720.0f, 0.005f, -360.0f}) {
        PackedDib p = d.get();
        EXPECT_EQ(DibRotate(&p, 0, a), 0) << a;
        EXPECT_EQ(p, d.get());
        EXPECT_TRUE(DibPixelsEqual(p, ref.get()));
    }
    PackedDib exact = DibDuplicate(d.get());
    PackedDib near = DibDuplicate(d.get());
    ASSERT_EQ(DibRotate90(&exact), 1);
    // 90.004 degrees is close enough to take the exact quarter turn, so the output must equal that
    // of DibRotate90 byte for byte.
    ASSERT_EQ(DibRotate(&near, 0, 90.004f), 1);
    EXPECT_EQ(std::memcmp(exact, near, DibImageSize(exact)), 0);
    PackedDib neg = DibDuplicate(d.get());
    ASSERT_EQ(DibRotate(&neg, 0, -90.0f), 1);
    EXPECT_EQ(neg->biWidth, 3);
    EXPECT_EQ(neg->biHeight, 5);
    for (PackedDib p : {exact, near, neg}) std::free(p);
}

TEST(DibGeometry, Rotate45GrowsAndFillsCornersWhite)
{
    PackedDib p = MakeFilledDib24(100, 50, 10, 20, 30).release();
    ASSERT_EQ(DibRotate(&p, 0, 45.0f), 1);
    // (100 + 50) * 0.7071 = 106.07; adding 0.5 and truncating gives 106 for both sides.
    EXPECT_EQ(p->biWidth, 106);
    EXPECT_EQ(p->biHeight, 106);
    for (auto [x, y] : {std::pair{0, 0}, {105, 0}, {0, 105}, {105, 105}})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Px24(p, x, y)[c], 255);
    // Interpolating within a flat colour gives that colour again, so the centre keeps its red of
    // 30.
    EXPECT_EQ(Px24(p, 53, 53)[2], 30);
    std::free(p);
}

TEST(DibGeometry, RotateGeneralPathRefuses32AndDeep)
{
    for (int bits : {32, 36}) {
        DibPtr d = MakeRandomDib(4, 4, bits);
        PackedDib p = d.get();
        EXPECT_EQ(DibRotate(&p, 0, 30.0f), 0);
        EXPECT_EQ(p, d.get());
    }
}

TEST(DibGeometry, CropAndCopyRect)
{
    DibPtr d = MakeRandomDib(6, 4, 24);
    std::vector<BYTE> topLeft(Px24(d.get(), 0, 3), Px24(d.get(), 0, 3) + 3);
    PackedDib p = DibDuplicate(d.get());
    // Right and bottom of the crop rectangle are inclusive, so all zeros means one pixel. Its top
    // counts from the top of the picture, which is stored row 3 of 4. A duplicate is cropped
    // because d is needed again below.
    ASSERT_EQ(DibCrop(&p, RECT{0, 0, 0, 0}), 1);
    EXPECT_EQ(p->biWidth, 1);
    EXPECT_EQ(p->biHeight, 1);
    EXPECT_TRUE(std::equal(topLeft.begin(), topLeft.end(), Px24(p, 0, 0)));
    std::free(p);

    DibPtr d4 = MakeRandomDib(6, 2, 4);
    // Starting at column 1 shifts each 4-bit index by half a byte, so the rows cannot be copied as
    // whole bytes.
    DibPtr part(DibCopyRect(d4.get(), 1, 0, 4, 2));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->biSizeImage, 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dibpx::GetIndex(DibStoredRow(part.get(), y), x, 4),
                      dibpx::GetIndex(DibStoredRow(d4.get(), y), x + 1, 4));
    // The source's low nibble of byte 0 becomes the high nibble of the new first byte.
    EXPECT_EQ(DibStoredRow(part.get(), 0)[0] >> 4, DibStoredRow(d4.get(), 0)[0] & 0x0F);

    // Rectangles that leave the image are refused.
    EXPECT_EQ(DibCopyRect(d.get(), 3, 0, 4, 1), nullptr);
    EXPECT_EQ(DibCopyRect(d.get(), -1, 0, 2, 1), nullptr);
    PackedDib q = d.get();
    // With inclusive edges, 0 to 6 asks for seven columns of an image that has six. The rectangle
    // after it has its right edge before its left.
    EXPECT_EQ(DibCrop(&q, RECT{0, 0, 6, 0}), 0);
    EXPECT_EQ(DibCrop(&q, RECT{2, 0, 1, 0}), 0);
    EXPECT_EQ(q, d.get());
}

TEST(DibGeometry, BadHeadersAreRefusedWithoutWriting)
{
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type.
    for (auto change : {+[](BITMAPINFOHEADER& h) { h.biWidth = 0; }, +[](BITMAPINFOHEADER& h) { h.biHeight = -4; },
                        +[](BITMAPINFOHEADER& h) { h.biBitCount = 16; }}) {
        DibPtr d = MakeRandomDib(4, 4, 24);
        const std::size_t size = DibImageSize(d.get()); // the block's size, before the damage
        change(*d);
        DibPtr ref(static_cast<PackedDib>(std::malloc(size)));
        std::memcpy(ref.get(), d.get(), size);
        PackedDib p = d.get();
        EXPECT_EQ(DibFlipHorizontal(d.get()), 0);
        EXPECT_EQ(DibFlipVertical(d.get()), 0);
        EXPECT_EQ(DibRotate(&p, 0, 30.0f), 0);
        EXPECT_EQ(DibRotate90(&p), 0);
        EXPECT_EQ(p, d.get());
        EXPECT_EQ(std::memcmp(ref.get(), d.get(), size), 0);
    }
    // Both a null image behind a valid pointer and a null pointer itself are refused.
    PackedDib null = nullptr;
    EXPECT_EQ(DibRotate(&null, 0, 30.0f), 0);
    EXPECT_EQ(DibRotate(nullptr, 0, 30.0f), 0);
    EXPECT_EQ(DibFlipVertical(nullptr), 0);
}

TEST(DibGeometry, PaletteRotationFillsWithTheLastEntry)
{
    DibPtr d = MakeGrey8(20, 10, 40);
    PackedDib p = DibDuplicate(d.get());
    ASSERT_EQ(DibRotate(&p, 1, 30.0f), 1);
    EXPECT_EQ(p->biBitCount, 8);
    // 17.32 + 5 + 0.5 = 22.82, so the result is 22 columns wide.
    EXPECT_EQ(p->biWidth, static_cast<int>(20 * 0.8660254f + 10 * 0.5f + 0.5f));
    // The corner lies outside the turned source and gets index 255, the last of 256 entries, while
    // the middle still reads 40.
    EXPECT_EQ(DibStoredRow(p, 0)[0], 255);
    EXPECT_EQ(DibStoredRow(p, p->biHeight / 2)[p->biWidth / 2], 40);
    std::free(p);
    // A 1-bit image resampled stays 1-bit with valid indices.
    PackedDib b = MakeRandomDib(17, 9, 1).release();
    ASSERT_EQ(DibRotate(&b, 0, 15.0f), 1);
    EXPECT_EQ(b->biBitCount, 1);
    std::free(b);
}

// The mirror's vector rows, on each path the application's cap can force, write the plain
// path's bytes for every whole-byte pixel size and widths around the vector steps and tails.
TEST(DibGeometry, FlipHorizontalOnEveryForcedPathWritesThePlainPathsBytes)
{
    for (int bits : {8, 24, 32, 48})
        for (int w : {1, 2, 3, 5, 6, 15, 16, 17, 31, 32, 33, 47, 64, 65, 101}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
            const DibPtr source = MakeRandomDib(w, 3, bits, static_cast<unsigned>(bits * 1000 + w));
            const auto flipped = [&](win::SimdPath path) {
                // The cap ends with the lambda's scope, so the path chosen for one run does not
                // reach the next.
                win::ScopedSimdCap cap(win::PellimoSimd(), path);
                DibPtr d(DibDuplicate(source.get()));
                EXPECT_EQ(DibFlipHorizontal(d.get()), 1);
                return d;
            };
            const DibPtr plain = flipped(win::SimdPath::Scalar);
            // A single column is its own mirror. From two columns on the scalar path must have
            // changed something, or all paths could agree by doing nothing.
            if (w > 1) {
                ASSERT_FALSE(DibPixelsEqual(plain.get(), source.get()));
            }
            const std::size_t size = DibImageSize(plain.get());
            for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
                const DibPtr d = flipped(path);
                EXPECT_EQ(0, std::memcmp(d.get(), plain.get(), size)) << win::SimdPathName(path);
            }
        }
}

// A bilinear rotation of a 24-bit image on each forced path writes the plain path's bytes:
// sizes at and around the vector step, with edge columns and rows moved in, angles in every
// quadrant; the fill outside the source and every channel compared byte for byte.
TEST(DibGeometry, BilinearRotationOnEveryForcedPathWritesThePlainPathsBytes)
{
    struct Case {
        int w, h;
        float angle;
    };
    // The last case, 0.3 degrees, is small but still has to be turned, unlike the 0.005 above that
    // counts as no turn.
    const Case cases[] = {{2, 2, 30.0f},    {3, 2, 45.0f},    {9, 7, -17.3f},  {17, 9, 30.0f},   {33, 16, 135.0f},
                          {64, 40, 200.0f}, {65, 31, 301.5f}, {101, 77, 2.0f}, {40, 101, 89.0f}, {23, 23, 0.3f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " at " << k.angle);
        const DibPtr source = MakeRandomDib(k.w, k.h, 24, static_cast<unsigned>(k.w * 131 + k.h));
        const auto rotated = [&](win::SimdPath path) {
            win::ScopedSimdCap cap(win::PellimoSimd(), path);
            PackedDib p = DibDuplicate(source.get());
            EXPECT_EQ(DibRotate(&p, 0, k.angle), 1);
            return DibPtr(p);
        };
        const DibPtr plain = rotated(win::SimdPath::Scalar);
        const std::size_t size = DibImageSize(plain.get());
        for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
            const DibPtr d = rotated(path);
            // The sizes must match first, because the comparison reads the scalar result's length
            // from both blocks.
            ASSERT_EQ(DibImageSize(d.get()), size);
            EXPECT_EQ(0, std::memcmp(d.get(), plain.get(), size)) << win::SimdPathName(path);
        }
    }
}
