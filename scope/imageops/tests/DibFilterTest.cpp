/*
 * Holds the neighbourhood filters to plain reference code that computes the same result one sample
 * at a time. ScalarConvolve and PlainRankFilter work on an image equal to the one the tested
 * filter gets, and the two outputs are then compared, so rounding, clamping and untouched borders
 * must agree. Small images with hand-worked results pin the rules themselves, and invalid kernels
 * or damaged headers must leave the image as it was. Some tests force one SIMD path after another
 * through a scoped cap that lasts for one loop step. Rows are counted as stored, with row 0 at the
 * bottom of the picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "DibTestImages.h"
#include "imageops/DibFilter.h"
#include "win/SimdCap.h"

namespace {

// Expected properties of one built-in kernel. Its place in the table is the index given to
// BuiltinKernel, and the tests below use those index numbers directly, so the order matters.
struct KernelRow {
    const wchar_t* name;
    int width, height, anchorX, anchorY, count, weightSum;
};

// Name, frame, anchor, entries and weight sum of every built-in kernel.
const KernelRow kKernelTable[45] = {
    {L"Circle 3x3", 3, 3, 1, 1, 9, 0},      {L"Circle 5x5", 5, 5, 2, 2, 21, 0},   {L"Circle 7x7", 7, 7, 3, 3, 37, 0},
    {L"Circle 11x11", 11, 11, 5, 5, 97, 0}, {L"Colomn 1x3", 1, 3, 0, 1, 3, 0},    {L"Cross 3x3", 3, 3, 1, 1, 5, 0},
    {L"hipass 3x3", 3, 3, 1, 1, 9, 1},      {L"hipass 5x5", 5, 5, 2, 2, 21, 1},   {L"hipass 7x7", 7, 7, 3, 3, 37, 1},
    {L"higauss 5x5", 5, 5, 2, 2, 17, 1},    {L"higauss 7x7", 7, 7, 3, 3, 33, 10}, {L"higauss 9x9", 9, 9, 4, 4, 73, 50},
    {L"horzedge 3x3", 3, 3, 1, 1, 6, 0},    {L"horzedge 5x5", 5, 5, 2, 2, 20, 0}, {L"horzedge 7x7", 7, 7, 3, 3, 42, 0},
    {L"laplace 3x3", 3, 3, 1, 1, 9, 0},     {L"laplace 5x5", 5, 5, 2, 2, 17, 0},  {L"laplace 7x7", 7, 7, 3, 3, 49, 0},
    {L"lopass 3x3", 3, 3, 1, 1, 8, 8},      {L"lopass 5x5", 5, 5, 2, 2, 25, 25},  {L"lopass 7x7", 7, 7, 3, 3, 49, 49},
    {L"Ring 3x3", 3, 3, 1, 1, 8, 0},        {L"Ring 5x5", 5, 5, 2, 2, 16, 0},     {L"Ring 7x7", 7, 7, 3, 3, 28, 0},
    {L"Row 3x1", 3, 1, 1, 0, 3, 0},         {L"Row 5x1", 5, 1, 2, 0, 5, 0},       {L"Row 7x1", 7, 1, 3, 0, 7, 0},
    {L"sculpt ", 3, 3, 1, 1, 2, 0},         {L"Square 2x2", 2, 2, 0, 0, 4, 0},    {L"Square 3x3", 3, 3, 1, 1, 9, 0},
    {L"Square 5x5", 5, 5, 2, 2, 25, 0},     {L"Square 7x7", 7, 7, 3, 3, 49, 0},   {L"tophat 3x3", 3, 3, 1, 1, 9, 0},
    {L"tophat 5x5", 5, 5, 2, 2, 21, 0},     {L"tophat 7x7", 7, 7, 3, 3, 37, 0},   {L"unsharp 3x3", 3, 3, 1, 1, 9, 9},
    {L"unsharp 5x5", 5, 5, 2, 2, 25, 25},   {L"unsharp 7x7", 7, 7, 3, 3, 49, 49}, {L"variance 3x3", 3, 3, 1, 1, 8, 8},
    {L"vertedge 3x3", 3, 3, 1, 1, 6, 0},    {L"vertedge 5x5", 5, 5, 2, 2, 20, 0}, {L"vertedge 7x7", 7, 7, 3, 3, 42, 0},
    {L"well 3x3", 3, 3, 1, 1, 9, 0},        {L"well 5x5", 5, 5, 2, 2, 21, 0},     {L"well 7x7", 7, 7, 3, 3, 37, 0},
};

// The convolution exactly as defined, one pixel and one entry at a time.
void ScalarConvolve(PackedDib dib, const Kernel* k, int passes, int strength)
{
    const int w = dib->biWidth, h = dib->biHeight, bpp = dib->biBitCount / 8;
    const std::size_t stride = DibRowStride(dib), bytes = stride * h;
    // A pass reads work and writes result; filtering in place would feed changed samples to later
    // neighbours. Because result starts as a copy, the border that the loops skip keeps its
    // samples, and so does the row padding.
    std::vector<BYTE> work(DibPixels(dib), DibPixels(dib) + bytes), result = work;
    int ws = 0;
    for (int e = 0; e < k->count; ++e) ws += k->weights[e];
    for (int pass = 0; pass < passes; ++pass) {
        // The anchor counts from the top of the frame while stored rows run upwards, so a pixel
        // needs anchorY rows above it and height - 1 - anchorY below. For Square 2x2 (anchor 0,
        // height 2) y runs from h - 1 down to 1. An image smaller than the frame gives empty
        // loops.
        for (int y = h - 1 - k->anchorY; y >= k->height - 1 - k->anchorY; --y)
            for (int x = k->anchorX; x <= w + k->anchorX - k->width; ++x)
                for (int c = 0; c < bpp; ++c) {
                    int sum = 0;
                    for (int e = 0; e < k->count; ++e)
                        sum += k->weights[e] *
                               work[(y + k->offsets[2 * e + 1]) * stride + (x + k->offsets[2 * e]) * bpp + c];
                    // With a weight sum of 0 the raw sum is kept. Integer division truncates
                    // towards zero, and the tested filter must treat negative sums the same way.
                    if (ws != 0) sum /= ws;
                    const int own = work[y * stride + x * bpp + c];
                    // Strength is in tenths of the way from the old sample to the filtered one,
                    // and 10 takes the filtered value as it is. The bias is added after this mix,
                    // so strength does not scale it.
                    if (strength != 10) sum = own + strength * (sum - own) / 10;
                    sum += k->bias;
                    result[y * stride + x * bpp + c] = static_cast<BYTE>(std::clamp(sum, 0, 255));
                }
        work = result;
    }
    std::memcpy(DibPixels(dib), work.data(), bytes);
}

// Reads the first byte of a pixel: the index at 8 bits, blue at 24.
int FilterAt(ConstPackedDib d, int x, int y) { return DibStoredRow(d, y)[x * (d->biBitCount / 8)]; }

} // namespace

TEST(Kernels, BuiltinTableMatchesItsDefinition)
{
    for (int i = 0; i < 45; ++i) {
        const Kernel* k = BuiltinKernel(i);
        const KernelRow& r = kKernelTable[i];
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(std::wstring(k->name), r.name) << i;
        EXPECT_EQ(k->width, r.width) << i;
        EXPECT_EQ(k->height, r.height) << i;
        EXPECT_EQ(k->anchorX, r.anchorX) << i;
        EXPECT_EQ(k->anchorY, r.anchorY) << i;
        EXPECT_EQ(k->count, r.count) << i;
        EXPECT_EQ(std::accumulate(k->weights, k->weights + k->count, 0), r.weightSum) << i;
        // Index 27 is the sculpt kernel. Its weights add up to 0, so the 128 puts flat areas at
        // mid-grey.
        EXPECT_EQ(k->bias, i == 27 ? 128 : 0);
        EXPECT_TRUE(KernelValid(k)) << i;
    }
    EXPECT_EQ(BuiltinKernel(45), nullptr);
    EXPECT_EQ(BuiltinKernel(-1), nullptr);
    // "higauss 7x7" enters (-1, -1) three times.
    const Kernel* hg = BuiltinKernel(10);
    int repeats = 0;
    // The comparison yields 0 or 1, so the sum counts the entries at that offset. Repeated offsets
    // are valid, and each one adds its own weight.
    for (int e = 0; e < hg->count; ++e) repeats += hg->offsets[2 * e] == -1 && hg->offsets[2 * e + 1] == -1;
    EXPECT_EQ(repeats, 3);
    // "Square 2x2" reaches one row down from its top-left anchor.
    const Kernel* sq = BuiltinKernel(28);
    for (int e = 0; e < 4; ++e) EXPECT_LE(sq->offsets[2 * e + 1], 0);
}

TEST(Kernels, CloneAndValidate)
{
    Kernel* c = KernelClone(BuiltinKernel(11));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::wstring(c->name), L"higauss 9x9");
    EXPECT_EQ(c->weights[36], 42); // the centre, after 7 + 7 + 9 + 9 + 4 entries
    c->offsets[0] = 5;             // outside the 9x9 frame from the centre anchor
    EXPECT_FALSE(KernelValid(c));
    DibPtr d = MakeRandomDib(12, 12, 8);
    DibPtr ref(DibDuplicate(d.get()));
    EXPECT_EQ(DibConvolve(d.get(), c, 1, 10), 0);
    EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(d.get())), 0);
    KernelFree(c);
    KernelFree(nullptr);
    EXPECT_EQ(KernelClone(nullptr), nullptr);
    Kernel empty{3, 3, 1, 1, 2, 0, nullptr, L"x", nullptr};
    EXPECT_FALSE(KernelValid(&empty));
    // The struct copy shares its arrays with the built-in kernel, so only its plain fields are
    // changed and it does not go to KernelFree. An anchor of 3 lies outside columns 0 to 2.
    Kernel badAnchor = *BuiltinKernel(0);
    badAnchor.anchorX = 3;
    EXPECT_FALSE(KernelValid(&badAnchor));
}

TEST(DibConvolve, DivisionBiasAndBorders)
{
    // lopass 3x3 divides by 8 (its centre is no entry).
    DibPtr d = MakeGrey8(3, 3, 0);
    DibStoredRow(d.get(), 1)[1] = 200;
    DibStoredRow(d.get(), 0)[0] = 80;
    // The eight neighbours add up to 80, and 80 / 8 = 10. The centre's own 200 does not count, and
    // the corner is border, so it keeps its 80.
    ASSERT_EQ(DibConvolve(d.get(), BuiltinKernel(18), 1, 10), 1);
    EXPECT_EQ(FilterAt(d.get(), 1, 1), 10);
    EXPECT_EQ(FilterAt(d.get(), 0, 0), 80);
    // laplace 3x3: weight sum 0, not divided.
    d = MakeGrey8(3, 3, 10);
    DibStoredRow(d.get(), 1)[1] = 20;
    // The flat 10 cancels under weights that add up to 0. What is left is the centre's surplus of
    // 10 times its weight of 8, which is 80.
    DibConvolve(d.get(), BuiltinKernel(15), 1, 10);
    EXPECT_EQ(FilterAt(d.get(), 1, 1), 80);
    // sculpt on flat grey: 128 inside, border kept.
    d = MakeGrey8(5, 5, 60);
    DibConvolve(d.get(), BuiltinKernel(27), 1, 10);
    EXPECT_EQ(FilterAt(d.get(), 2, 2), 128);
    EXPECT_EQ(FilterAt(d.get(), 0, 2), 60);
    // A 3x3 image is left by a 5x5 kernel.
    d = MakeRandomDib(3, 3, 24);
    DibPtr ref(DibDuplicate(d.get()));
    // No pixel has a full window here, which counts as success and not as a refusal.
    EXPECT_EQ(DibConvolve(d.get(), BuiltinKernel(19), 2, 10), 1);
    EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(d.get())), 0);
}

TEST(DibConvolve, StrengthFiveMovesHalfway)
{
    DibPtr d = MakeGrey8(5, 5, 0);
    DibStoredRow(d.get(), 2)[2] = 101;
    // The division by 10 truncates: 5 * -97 = -485 gives -48. Rounding down would give -49 and a
    // result of 52.
    ASSERT_EQ(DibConvolve(d.get(), BuiltinKernel(19), 1, 5), 1);
    // mean = 101 / 25 = 4; 101 + 5 * (4 - 101) / 10 = 101 - 48 = 53
    EXPECT_EQ(FilterAt(d.get(), 2, 2), 53);
}

TEST(DibConvolve, VectorisedEqualsScalarForEveryKernel)
{
    // 75 rows take several blocks of rows in the image.
    for (auto [w, h] : {std::pair{23, 17}, std::pair{19, 75}})
        for (int bits : {8, 24})
            for (int i = 0; i < 45; ++i)
                for (int strength : {1, 5, 10}) {
                    // The seed depends on kernel and depth only, so for a given size all three
                    // strengths run on the same picture. The second pass has to read the output of
                    // the first.
                    DibPtr a = MakeRandomDib(w, h, bits, static_cast<unsigned>(i + bits));
                    DibPtr b(DibDuplicate(a.get()));
                    ASSERT_EQ(DibConvolve(a.get(), BuiltinKernel(i), 2, strength), 1);
                    ScalarConvolve(b.get(), BuiltinKernel(i), 2, strength);
                    ASSERT_EQ(std::memcmp(a.get(), b.get(), DibImageSize(a.get())), 0)
                        << i << " " << bits << " " << strength;
                }
    for (int s = 0; s < 3; ++s) {
        DibPtr a = MakeRandomDib(31, 9, 24, 5);
        DibPtr b(DibDuplicate(a.get()));
        DibConvolve(a.get(), GaussKernel(s), 1, 10);
        ScalarConvolve(b.get(), GaussKernel(s), 1, 10);
        EXPECT_EQ(std::memcmp(a.get(), b.get(), DibImageSize(a.get())), 0);
    }
}

// Kernels without negative weights add up in 16 bits, and a power-of-two weight sum
// divides by a shift: the Gaussians, and a small kernel with a bias either way, on images
// smaller than the window, one pixel, one or several chunks of a row.
TEST(DibConvolve, SixteenBitSumsEqualScalar)
{
    // The entries (0, 0), (1, 0) and (0, 1) have weights 2 + 1 + 1 = 4, so the division can be a
    // shift by 2. With samples all at 255 the two biases give 235 and 295, the latter clamped to
    // 255; with samples all at 10 the bias of -20 gives -10, clamped to 0.
    std::int32_t offsets[6] = {0, 0, 1, 0, 0, 1}, weights[3] = {2, 1, 1};
    const Kernel low{2, 2, 0, 1, 3, -20, offsets, L"t", weights}, high{2, 2, 0, 1, 3, 40, offsets, L"t", weights};
    const Kernel* kernels[] = {GaussKernel(0), GaussKernel(1), GaussKernel(2), BuiltinKernel(18), &low, &high};
    for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{4, 4}, std::pair{83, 40}, std::pair{2100, 3}})
        for (int bits : {8, 24})
            for (const Kernel* k : kernels)
                for (int strength : {5, 10}) {
                    DibPtr a = MakeRandomDib(w, h, bits, static_cast<unsigned>(w + bits));
                    DibPtr b(DibDuplicate(a.get()));
                    ASSERT_EQ(DibConvolve(a.get(), k, 2, strength), 1);
                    ScalarConvolve(b.get(), k, 2, strength);
                    ASSERT_EQ(std::memcmp(a.get(), b.get(), DibImageSize(a.get())), 0)
                        << w << "x" << h << " " << bits << " " << k->count << " " << k->bias << " " << strength;
                }
}

TEST(DibConvolve, WideImagesBeyondSixteenBitStrides)
{
    // 21,846 24-bit pixels make a stride of 65,540 bytes.
    DibPtr d = MakeFilledDib24(21846, 3, 0, 0, 0);
    // Pixel 21000 starts at byte 63,000 of its row, while the rows above and below are 65,540
    // bytes away, more than a 16-bit offset can hold.
    BYTE* p = DibStoredRow(d.get(), 1) + 3 * 21000;
    p[0] = p[1] = p[2] = 240;
    ASSERT_EQ(DibConvolve(d.get(), BuiltinKernel(18), 1, 10), 1);
    // The bright pixel is no entry of its own window, so it drops to 0, and each side neighbour
    // gets 240 / 8 = 30.
    EXPECT_EQ(Px24(d.get(), 21000, 1)[0], 0);
    EXPECT_EQ(Px24(d.get(), 21001, 1)[1], 30);
    EXPECT_EQ(Px24(d.get(), 20999, 1)[2], 30);
    ASSERT_EQ(DibSobelEdge(d.get()), 1);
    ASSERT_EQ(DibRankFilter(d.get(), 3, 1, 50), 1);
}

TEST(DibRankFilter, MinimumMedianMaximum)
{
    // With 9 samples the rank picks sorted position rank * 8 / 100, which is 0, 4 and 8, so the
    // values are 10, 50 and 90.
    for (auto [rank, expected] : {std::pair{0, 10}, {50, 50}, {100, 90}}) {
        DibPtr d = MakeGrey8(3, 3, 0);
        const BYTE values[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
        for (int i = 0; i < 9; ++i) DibStoredRow(d.get(), i / 3)[i % 3] = values[i];
        ASSERT_EQ(DibRankFilter(d.get(), 3, 1, rank), 1);
        EXPECT_EQ(FilterAt(d.get(), 1, 1), expected) << rank;
        EXPECT_EQ(FilterAt(d.get(), 0, 0), 10);
    }
}

// The rank filter as defined: every interior sample the rank of its window, found by
// selection; the border keeps its samples.
void PlainRankFilter(PackedDib dib, int side, int passes, int rankPercent)
{
    const int w = dib->biWidth, h = dib->biHeight, bpp = dib->biBitCount / 8;
    const std::size_t stride = DibRowStride(dib), bytes = stride * h;
    std::vector<BYTE> work(DibPixels(dib), DibPixels(dib) + bytes), result = work;
    const int r = (side - 1) / 2, n = side * side;
    // The percentage becomes a sorted position by truncating division: 17 percent of a 3x3 window
    // is 17 * 8 / 100 = 1, the second smallest sample.
    const int pos = std::clamp(rankPercent, 0, 100) * (n - 1) / 100;
    // Room for the largest window used, 7 * 7 samples; a larger side would overrun it.
    BYTE samples[49];
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = r; y < h - r; ++y)
            for (int x = r; x < w - r; ++x)
                for (int c = 0; c < bpp; ++c) {
                    int k = 0;
                    for (int j = -r; j <= r; ++j)
                        for (int i = -r; i <= r; ++i) samples[k++] = work[stride * (y + j) + (x + i) * bpp + c];
                    // Selection puts the wanted sample at pos and leaves the others in no set
                    // order, so the window is gathered anew for each sample.
                    std::nth_element(samples, samples + pos, samples + n);
                    result[stride * y + static_cast<std::size_t>(x) * bpp + c] = samples[pos];
                }
        work = result;
    }
    std::memcpy(DibPixels(dib), work.data(), bytes);
}

TEST(DibRankFilter, EqualsSelectionOnEverySizeRankDepthAndBorder)
{
    // 1x1, or 6x4 at side 5, has no interior at all and must come back unchanged; 7x7 at side 7
    // has a single interior pixel.
    struct Size {
        int w, h;
    } sizes[] = {{70, 9}, {13, 17}, {1, 1}, {2, 8}, {6, 4}, {7, 7}, {83, 8}};
    for (int bits : {8, 24})
        for (int side : {3, 5, 7})
            for (int rank : {0, 17, 50, 83, 100})
                for (const Size& z : sizes) {
                    const int passes = rank == 50 ? 2 : 1;
                    DibPtr a = MakeRandomDib(z.w, z.h, bits, static_cast<unsigned>(z.w * 31 + side));
                    // The reference input is made from the same seed, so the test relies on
                    // MakeRandomDib returning equal images for equal arguments.
                    DibPtr b = MakeRandomDib(z.w, z.h, bits, static_cast<unsigned>(z.w * 31 + side));
                    ASSERT_EQ(DibRankFilter(a.get(), side, passes, rank), 1);
                    PlainRankFilter(b.get(), side, passes, rank);
                    EXPECT_TRUE(DibPixelsEqual(a.get(), b.get()))
                        << bits << "-bit side " << side << " rank " << rank << " " << z.w << "x" << z.h;
                }
}

// A sequence over `symbols` symbols in which every run of `span` symbols occurs once (a de
// Bruijn sequence), the first span - 1 symbols repeated at the end so that no run wraps.
std::vector<int> EveryRunOnce(int symbols, int span)
{
    // Positions 1 to span hold the word being built. Position 0 stays 0 and supplies the first
    // value copied into position 1.
    std::vector<int> a(static_cast<std::size_t>(symbols) * span, 0), out;
    const auto build = [&](auto&& self, int t, int p) -> void {
        // p is the length of the prefix the word repeats. A finished word adds its first p symbols
        // only when p divides span, which yields the Lyndon words in rising order. For 2 symbols
        // and runs of 3 these are 0, 001, 011 and 1, joined to 00010111.
        if (t > span) {
            if (span % p == 0) out.insert(out.end(), a.begin() + 1, a.begin() + p + 1);
            return;
        }
        // Position t first continues the repetition, with p unchanged. Each larger symbol then
        // breaks it and makes all t symbols the new prefix. Taking the smaller symbol first keeps
        // the words in rising order.
        a[t] = a[t - p];
        self(self, t + 1, p);
        for (int j = a[t - p] + 1; j < symbols; ++j) {
            a[t] = j;
            self(self, t + 1, t);
        }
    };
    build(build, 1, 1);
    out.insert(out.end(), out.begin(), out.begin() + span - 1);
    return out;
}

// The 5 x 5 median on windows of samples 0 and 255, one window for every way its five columns
// can hold 0 to 5 samples of 255 (at places that differ from column to column): the median is
// 255 exactly where 13 or more of the 25 are. A network that sorts a run it takes as sorted,
// or drops a comparator some such window needs, gives the wrong value on one of them; by the
// 0-1 principle these windows decide every window. On each path, for one and three samples a
// pixel (each channel its own order of the windows).
TEST(DibRankFilter, FiveByFiveMedianRightOnEveryColumnMixOfZerosAndOnes)
{
    const std::vector<int> counts = EveryRunOnce(6, 5);
    // Six possible counts in runs of five columns make 6 * 6 * 6 * 6 * 6 = 7776 windows, plus the
    // 4 repeated symbols.
    ASSERT_EQ(counts.size(), 7776u + 4u);
    const int w = static_cast<int>(counts.size());
    for (win::SimdPath path :
         {win::SimdPath::Scalar, win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
        win::ScopedSimdCap cap(win::PellimoSimd(), path);
        for (int bits : {8, 24}) {
            SCOPED_TRACE(testing::Message() << win::SimdPathName(path) << ", " << bits << "-bit");
            const int bpp = bits / 8;
            DibPtr d(DibAllocate(w, 5, bits));
            ASSERT_TRUE(d);
            BYTE* p = DibPixels(d.get());
            const std::size_t stride = DibRowStride(d.get());
            // Channel c reads the sequence from 1000 c on; column x's ones sit on rows picked by x.
            const auto count = [&](int x, int c) {
                // The modulo keeps channels 1 and 2 inside the sequence when they run past its
                // end. The fill and the expected median both ask this function, so they agree
                // wherever the wrap falls.
                return counts[(static_cast<std::size_t>(x) + 1000 * c) % counts.size()];
            };
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < bpp; ++c) {
                    int rows[5] = {0, 1, 2, 3, 4};
                    // For x = 1 and channel 0, rotating by 7 % 5 = 2 gives rows 2, 3, 4, 0, 1,
                    // reversed to 1, 0, 4, 3, 2, so a count of 2 sets rows 1 and 0. Without this
                    // shuffle the columns would arrive already sorted and could hide a missing
                    // comparison.
                    std::rotate(rows, rows + (x * 7 + c) % 5, rows + 5);
                    if (x % 2) std::reverse(rows, rows + 5);
                    for (int j = 0; j < 5; ++j)
                        p[stride * static_cast<std::size_t>(rows[j]) + static_cast<std::size_t>(x) * bpp + c] =
                            j < count(x, c) ? 255 : 0;
                }
            ASSERT_EQ(DibRankFilter(d.get(), 5, 1, 50), 1);
            int wrong = 0;
            // Of the five rows only stored row 2 has a full window, and the two columns at either
            // end are border, which leaves 7776 windows per channel.
            for (int x = 2; x < w - 2; ++x)
                for (int c = 0; c < bpp; ++c) {
                    int ones = 0;
                    for (int i = -2; i <= 2; ++i) ones += count(x + i, c);
                    const BYTE got = p[stride * 2 + static_cast<std::size_t>(x) * bpp + c];
                    // The median is sorted position 12 of 0 to 24: 13 ones leave 12 zeros, so that
                    // position holds 255. The counter goes up only on a mismatch, and just the
                    // first five are printed.
                    if (got != (ones >= 13 ? 255 : 0) && wrong++ < 5)
                        ADD_FAILURE() << "column " << x << " channel " << c << ": " << ones << " of 25 are 255, median "
                                      << int(got);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The filters' row loops on each path the application's cap can force give the rules' bytes:
// convolutions summed in 32 and in 16 bits (with a shift or a division), the 3 x 3 and 5 x 5
// medians and the general rank network, at widths that leave every vector step a tail.
TEST(DibFilters, EveryForcedPathGivesTheRulesBytes)
{
    std::int32_t offsets[6] = {0, 0, 1, 0, 0, 1}, weights[3] = {2, 1, 1};
    const Kernel biased{2, 2, 0, 1, 3, -20, offsets, L"t", weights};
    const Kernel* kernels[] = {BuiltinKernel(15), BuiltinKernel(18), BuiltinKernel(27), GaussKernel(1), &biased};
    for (win::SimdPath path :
         {win::SimdPath::Scalar, win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
        win::ScopedSimdCap cap(win::PellimoSimd(), path);
        SCOPED_TRACE(win::SimdPathName(path));
        for (int bits : {8, 24})
            for (int w : {37, 83}) {
                for (const Kernel* k : kernels)
                    for (int strength : {5, 10}) {
                        DibPtr a = MakeRandomDib(w, 11, bits, static_cast<unsigned>(w + bits + k->count));
                        DibPtr b(DibDuplicate(a.get()));
                        ASSERT_EQ(DibConvolve(a.get(), k, 2, strength), 1);
                        ScalarConvolve(b.get(), k, 2, strength);
                        EXPECT_EQ(std::memcmp(a.get(), b.get(), DibImageSize(a.get())), 0)
                            << bits << "-bit width " << w << " kernel of " << k->count << " strength " << strength;
                    }
                for (int side : {3, 5, 7})
                    for (int rank : {17, 50}) {
                        DibPtr a = MakeRandomDib(w, 9, bits, static_cast<unsigned>(w * 31 + side + rank));
                        DibPtr b(DibDuplicate(a.get()));
                        ASSERT_EQ(DibRankFilter(a.get(), side, 1, rank), 1);
                        PlainRankFilter(b.get(), side, 1, rank);
                        EXPECT_TRUE(DibPixelsEqual(a.get(), b.get()))
                            << bits << "-bit width " << w << " side " << side << " rank " << rank;
                    }
            }
    }
}

TEST(DibEqualisation, LocalWindowLargerThanImageDoesNothing)
{
    DibPtr d = MakeRandomDib(55, 200, 24);
    DibPtr ref(DibDuplicate(d.get()));
    // The window side of 56 is one more than the width of 55, though well under the height, so it
    // fits nowhere. That still returns 1 for each of the four selectors.
    for (int sel = 0; sel < 4; ++sel) EXPECT_EQ(DibEnhanceFilter(d.get(), 0, 1, 10, 56, 50, 4, 1, sel), 1);
    EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(d.get())), 0);
}

TEST(DibEqualisation, UniformImagesAreNotStretchedToWhite)
{
    for (int level : {0, 90}) {
        DibPtr d = MakeGrey8(6, 6, BYTE(level));
        EXPECT_EQ(DibAutoStretch(d.get()), 1);
        EXPECT_EQ(FilterAt(d.get(), 3, 3), level);
        DibPtr c = MakeFilledDib24(6, 6, BYTE(level), BYTE(level), BYTE(level));
        EXPECT_EQ(DibAutoStretch(c.get()), 1);
        EXPECT_EQ(FilterAt(c.get(), 3, 3), level);
    }
    // A two-level image still stretches.
    DibPtr t = MakeGrey8(10, 10, 100);
    // Half the pixels hold 150 and half keep 100; the stretch pulls these two levels apart to 255
    // and 0.
    for (int y = 0; y < 5; ++y) std::memset(DibStoredRow(t.get(), y), 150, 10);
    ASSERT_EQ(DibAutoStretch(t.get()), 1);
    EXPECT_EQ(FilterAt(t.get(), 0, 0), 255);
    EXPECT_EQ(FilterAt(t.get(), 0, 9), 0);
    DibPtr e = MakeRandomDib(16, 16, 8);
    EXPECT_EQ(DibEqualize(e.get()), 1);
    DibPtr bad = MakeRandomDib(4, 4, 4);
    EXPECT_EQ(DibEqualize(bad.get()), 0);
}

TEST(DibEdges, FlatImageGivesZero)
{
    DibPtr d = MakeFilledDib24(6, 5, 70, 80, 90);
    ASSERT_EQ(DibEdgeEnhance(d.get(), 0, 1, 10, 0), 1);
    // The check includes the outermost pixels, so the border has to become 0 here, where the
    // convolution would keep it.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(Px24(d.get(), x, y)[2], 0);
    // The first call has zeroed the image. Without a new fill, a call that did nothing would pass.
    d = MakeFilledDib24(6, 5, 70, 80, 90);
    ASSERT_EQ(DibEdgeEnhance(d.get(), 0, 1, 10, 1), 1);
    EXPECT_EQ(Px24(d.get(), 5, 0)[1], 0);
    EXPECT_EQ(DibEdgeEnhance(d.get(), 0, 1, 10, 4), 0);
    EXPECT_EQ(DibEnhanceFilter(d.get(), 0, 1, 10, 8, 50, 6, 0, 0), 0);
    EXPECT_EQ(DibEnhanceFilter(d.get(), 3, 1, 10, 8, 50, 0, 0, 0), 0);
}

TEST(DibFilters, BadHeadersAreRefused)
{
    DibPtr d = MakeRandomDib(8, 8, 24);
    d->biHeight = -8;
    // The copy's size is written out as 40 header bytes plus 8 rows of 8 * 3 = 24, because the
    // damaged height can no longer be used to work it out.
    DibPtr ref(static_cast<PackedDib>(std::malloc(40 + 24 * 8)));
    std::memcpy(ref.get(), d.get(), 40 + 24 * 8);
    EXPECT_EQ(DibConvolve(d.get(), BuiltinKernel(18), 1, 10), 0);
    EXPECT_EQ(DibSobelEdge(d.get()), 0);
    EXPECT_EQ(DibRankFilter(d.get(), 3, 1, 50), 0);
    EXPECT_EQ(DibEqualize(d.get()), 0);
    EXPECT_EQ(DibLocalEqualize(d.get(), 4), 0);
    EXPECT_EQ(std::memcmp(ref.get(), d.get(), 40 + 24 * 8), 0);
}
