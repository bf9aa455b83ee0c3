// Demosaic methods 2 and 3 and the dispatch by method code with the application's hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "PipelineTestSupport.h"
#include "pipeline/ColourStages.h"
#include "pipeline/Demosaic.h"
#include "pipeline/DemosaicDirectional.h"
#include "pipeline/Statistics.h"
#include "win/SimdCap.h"

using namespace pltest;

namespace {

template <typename T> int MethodStride(int w, int spp)
{
    return sizeof(T) == 1 ? DemosaicStride8(w, spp) : DemosaicStride16(w, spp);
}

template <typename T> std::vector<T> MethodMosaic(int w, int h, int maxValue, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    std::vector<T> m(static_cast<std::size_t>(w) * h);
    for (auto& v : m) v = static_cast<T>(d(rng));
    return m;
}

// Runs method `method` through a context of the sample width of T.
template <typename T> struct Runner {
    ContextPtr ctx;
    Runner(int w, int h, int spp, bool topDown, unsigned bits)
    {
        ContextSpec s;
        s.width = w;
        s.height = h;
        s.outputMode = spp == 4 ? 2 : 0;
        s.topDown = topDown ? 1 : 0;
        s.wide = sizeof(T) == 2;
        if (s.wide) {
            std::memset(s.formats, 0, sizeof s.formats);
            s.formats[0] = 1;
            s.formats[bits == 10 ? 1 : bits == 12 ? 2 : bits == 14 ? 3 : 4] = 1;
        }
        ctx = MakeContext(s);
    }
    void Run(unsigned method, int order, int w, int h, const T* mosaic, T* out)
    {
        if constexpr (sizeof(T) == 1)
            PL_Demosaic(ctx.get(), method, order, w, h, mosaic, out);
        else
            PL_Demosaic16(ctx.get(), method, order, w, h, mosaic, out);
    }
};

template <typename T> void ConstantGivesGrey(unsigned bits, int v)
{
    for (unsigned method = 0; method < 4; ++method)
        for (int spp : {3, 4})
            for (int order = 0; order < 4; ++order) {
                const int w = 11, h = 9;
                Runner<T> r(w, h, spp, false, bits);
                std::vector<T> mosaic(w * h, static_cast<T>(v));
                std::vector<T> out(static_cast<std::size_t>(MethodStride<T>(w, spp)) * h, 0);
                r.Run(method, order, w, h, mosaic.data(), out.data());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < spp; ++k)
                            ASSERT_EQ(out[y * MethodStride<T>(w, spp) + x * spp + k], k < 3 ? v : 0)
                                << "method " << method << " order " << order << " at " << x << "," << y;
            }
}

} // namespace

TEST(DemosaicMethods, ConstantMosaicGivesGreyAndLeavesTheFourthSample)
{
    // Method 3 halves and quarters its candidate terms one by one, so a constant keeps its
    // value exactly when it is a multiple of 4.
    ConstantGivesGrey<std::uint8_t>(8, 84);
    ConstantGivesGrey<std::uint16_t>(12, 1364);
}

TEST(DemosaicMethods, SmallFramesAndTheRingOnly)
{
    for (unsigned method : {2u, 3u}) {
        Runner<std::uint8_t> r(8, 8, 3, false, 8);
        const auto mosaic = MethodMosaic<std::uint8_t>(8, 8, 255, 3);
        for (auto [w, h] : {std::pair{3, 8}, std::pair{8, 3}}) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(MethodStride<std::uint8_t>(w, 3)) * h, 0xAB);
            r.Run(method, 1, w, h, mosaic.data(), out.data());
            for (auto v : out) ASSERT_EQ(v, 0xAB);
        }
        std::vector<std::uint8_t> out(static_cast<std::size_t>(MethodStride<std::uint8_t>(4, 3)) * 4, 0),
            ring(out.size(), 0);
        r.Run(method, 1, 4, 4, mosaic.data(), out.data());
        PL_DemosaicBorder(1, mosaic.data(), ring.data(), 4, 4, 2, 8, 3, false);
        EXPECT_EQ(out, ring) << method;
    }
}

TEST(DemosaicMethods, TopDownMirrorsRowsExactly)
{
    const int w = 14, h = 10;
    const auto mosaic = MethodMosaic<std::uint8_t>(w, h, 255, 7);
    for (unsigned method : {2u, 3u})
        for (int order = 0; order < 4; ++order) {
            Runner<std::uint8_t> up(w, h, 3, false, 8), down(w, h, 3, true, 8);
            const int stride = MethodStride<std::uint8_t>(w, 3);
            std::vector<std::uint8_t> a(static_cast<std::size_t>(stride) * h), b(a.size());
            up.Run(method, order, w, h, mosaic.data(), a.data());
            down.Run(method, order, w, h, mosaic.data(), b.data());
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(a.data() + y * stride, b.data() + (h - 1 - y) * stride, stride), 0)
                    << method << " " << order;
        }
}

TEST(DemosaicMethods, CodeZeroPutsRedAtOddColumnsOfEvenRows)
{
    // Even rows G R, odd rows B G: red 200, blue 40, green 100.
    const int w = 10, h = 8;
    std::vector<std::uint8_t> mosaic(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mosaic[y * w + x] = (y % 2 == 0) ? (x % 2 ? 200 : 100) : (x % 2 ? 100 : 40);
    for (unsigned method : {2u, 3u}) {
        Runner<std::uint8_t> r(w, h, 3, true, 8);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(MethodStride<std::uint8_t>(w, 3)) * h);
        r.Run(method, 0, w, h, mosaic.data(), out.data());
        const std::uint8_t* p = out.data() + 4 * MethodStride<std::uint8_t>(w, 3) + 3 * 5; // (5, 4)
        EXPECT_EQ(p[2], 200) << method;
        EXPECT_EQ(p[0], 40) << method;
        EXPECT_EQ(p[1], 100) << method;
    }
}

TEST(DemosaicMethods, DirectionalTiesChooseNorthAndTheAntiDiagonal)
{
    // Code 1 (R G / G B); (4, 4) is red. Equal gradients in all four directions, but north
    // and east interpolate differently.
    const int w = 9, h = 9;
    std::vector<std::uint8_t> mosaic(w * h, 100);
    mosaic[3 * w + 4] = 40;  // above
    mosaic[4 * w + 3] = 40;  // left
    mosaic[4 * w + 5] = 200; // right
    mosaic[5 * w + 4] = 200; // below
    std::vector<std::uint8_t> out(static_cast<std::size_t>(MethodStride<std::uint8_t>(w, 3)) * h);
    PL_DemosaicDirectional(1, w, h, mosaic.data(), out.data(), 8, 3, true);
    const int stride = MethodStride<std::uint8_t>(w, 3);
    EXPECT_EQ(out[4 * stride + 3 * 4 + 1], (3 * 40 + 200) / 4);

    // Blue on one diagonal 60, on the other 180; red and green constant: the diagonal
    // gradients tie and the anti-diagonal decides.
    std::vector<std::uint8_t> m2(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cls = BayerClassAt(1, x, y);
            m2[y * w + x] = static_cast<std::uint8_t>(cls == 2 ? 120 : cls == 1 ? 100 : (((x + y) / 2) % 2 ? 60 : 180));
        }
    PL_DemosaicDirectional(1, w, h, m2.data(), out.data(), 8, 3, true);
    auto O = [&](int x, int y, int s) -> long long { return out[y * stride + 3 * x + s]; };
    const long long g0 = O(4, 4, 1);
    const long long anti = PL_InterpolateChroma(O(5, 3, 1), g0, O(3, 5, 1), O(5, 3, 0), O(3, 5, 0));
    const long long main = PL_InterpolateChroma(O(3, 3, 1), g0, O(5, 5, 1), O(3, 3, 0), O(5, 5, 0));
    ASSERT_NE(anti, main);
    EXPECT_EQ(O(4, 4, 0), anti);
}

TEST(DemosaicMethods, InterpolateChroma)
{
    EXPECT_EQ(PL_InterpolateChroma(50, 50, 50, 10, 31), 20);
    EXPECT_EQ(PL_InterpolateChroma(0, 50, 100, 10, 30), 20);
    EXPECT_EQ(PL_InterpolateChroma(100, 75, 0, 10, 30), 15);
    EXPECT_EQ(PL_InterpolateChroma(10, 50, 20, 0, 0), 17); // trunc((100 - 30) / 4)
}

TEST(DemosaicMethods, HomogeneityTiesTakeTheVerticalCandidate)
{
    const int w = 6, h = 6, spp = 3;
    const int stride = MethodStride<std::uint8_t>(w, spp);
    std::vector<std::uint8_t> hc(static_cast<std::size_t>(stride) * h, 10), vc(hc.size(), 20), homH(w * h, 3),
        homV(w * h, 3), out(hc.size(), 0);
    HomogeneityPlanes<std::uint8_t> p;
    p.width = w;
    p.height = h;
    p.spp = spp;
    p.stride = stride;
    p.hc = hc.data();
    p.vc = vc.data();
    p.homH = homH.data();
    p.homV = homV.data();
    PL_HomogeneityChoose(p, out.data(), true);
    EXPECT_EQ(out[2 * stride + 3 * 2], 20);
    homH[2 * w + 2] = 4; // one more in H's window
    PL_HomogeneityChoose(p, out.data(), true);
    EXPECT_EQ(out[2 * stride + 3 * 2], 10);
    EXPECT_EQ(out[0], 0); // the ring is not the choice's
}

TEST(DemosaicMethods, SixteenBitTwinsClampToTheDepth)
{
    for (unsigned bits : {10u, 12u, 14u, 16u}) {
        const int maxv = static_cast<int>((1u << bits) - 1);
        const int w = 16, h = 12;
        std::mt19937 rng(bits);
        std::vector<std::uint16_t> mosaic(w * h);
        for (auto& v : mosaic) v = static_cast<std::uint16_t>(rng() % 2 ? maxv : 0);
        for (unsigned method = 0; method < 4; ++method) {
            Runner<std::uint16_t> r(w, h, 3, false, bits);
            ASSERT_EQ(r.ctx->sampleBits, bits);
            std::vector<std::uint16_t> out(static_cast<std::size_t>(MethodStride<std::uint16_t>(w, 3)) * h, 0);
            r.Run(method, 2, w, h, mosaic.data(), out.data());
            int top = 0;
            for (auto v : out) {
                ASSERT_LE(v, maxv) << bits << " method " << method;
                top = std::max<int>(top, v);
            }
            EXPECT_EQ(top, maxv);
        }
    }
}

TEST(DemosaicMethods, DirectionalCutOutsMatchTheFullFrame)
{
    const int W = 24, H = 20;
    const auto mosaic = MethodMosaic<std::uint8_t>(W, H, 255, 21);
    const int cw = 14, ch = 12;
    for (int order = 0; order < 4; ++order) {
        std::vector<std::uint8_t> full(static_cast<std::size_t>(MethodStride<std::uint8_t>(W, 3)) * H);
        PL_DemosaicDirectional(order, W, H, mosaic.data(), full.data(), 8, 3, true);
        for (int ox : {4, 5})
            for (int oy : {4, 5}) {
                std::vector<std::uint8_t> cut(cw * ch);
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw; ++x) cut[y * cw + x] = mosaic[(y + oy) * W + x + ox];
                std::vector<std::uint8_t> part(static_cast<std::size_t>(MethodStride<std::uint8_t>(cw, 3)) * ch);
                PL_DemosaicDirectional(PL_BayerOrderAtOffset(order, ox, oy), cw, ch, cut.data(), part.data(), 8, 3,
                                       true);
                // Pixels far enough from the cut's edge see the same neighbourhood.
                for (int y = 5; y < ch - 5; ++y)
                    for (int x = 5; x < cw - 5; ++x)
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(part[y * MethodStride<std::uint8_t>(cw, 3) + 3 * x + k],
                                      full[(y + oy) * MethodStride<std::uint8_t>(W, 3) + 3 * (x + ox) + k])
                                << order << " " << ox << "," << oy << " at " << x << "," << y;
            }
    }
}

TEST(DemosaicDispatch, HookFirstThenTheMethodCode)
{
    const int w = 10, h = 8;
    const auto mosaic = MethodMosaic<std::uint8_t>(w, h, 255, 5);
    const int stride = MethodStride<std::uint8_t>(w, 3);
    Runner<std::uint8_t> r(w, h, 3, false, 8);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(stride) * h), got(expected.size());
    PL_DemosaicVng(1, w, h, mosaic.data(), expected.data(), 8, 3, false);
    r.Run(1, 1, w, h, mosaic.data(), got.data());
    EXPECT_EQ(got, expected);
    PL_DemosaicBilinear(1, w, h, mosaic.data(), expected.data(), 8, 3, false);
    r.Run(7, 1, w, h, mosaic.data(), got.data());
    EXPECT_EQ(got, expected);

    static std::uint32_t seenFourCC;
    r.ctx->demosaicHook.fn = [](std::uint32_t fourcc, int, int, const void*, void* out, unsigned, void* ctx) -> int {
        seenFourCC = fourcc;
        const bool handle = *static_cast<bool*>(ctx);
        if (handle) static_cast<std::uint8_t*>(out)[0] = 42;
        return handle ? 1 : 0;
    };
    bool handle = true;
    r.ctx->demosaicHook.context = &handle;
    got.assign(got.size(), 0);
    r.Run(0, 2, w, h, mosaic.data(), got.data());
    EXPECT_EQ(seenFourCC, 0x52474742u); // "BGGR"
    EXPECT_EQ(got[0], 42);
    EXPECT_EQ(got[1], 0);
    handle = false; // declined: our method runs
    r.Run(0, 1, w, h, mosaic.data(), got.data());
    EXPECT_EQ(got, expected);

    // Monochrome expansion offers the hook "YYYY" first, then replicates the samples.
    std::vector<std::uint8_t> mono(w * h, 9), rgb(expected.size(), 0);
    r.ctx->ExpandMono(w, h, mono.data(), rgb.data());
    EXPECT_EQ(seenFourCC, 0x59595959u);
    EXPECT_EQ(rgb[0], 9);
    EXPECT_EQ(rgb[2], 9);
}

TEST(DemosaicBilinear, VectorRowsGiveTheBytesOfThePlainRows)
{
    // Widths around the 16- and 32-pixel steps (a row whose first interior pixel is a colour
    // site starts its steps a column later: 5 has that pixel alone), every order, both row
    // orders, 8 and 16 bits (16 significant bits make the four-sample sums carry past 16 bits);
    // 8-bit rows also on each narrower path.
    for (int w : {4, 5, 19, 20, 21, 35, 36, 37, 53, 70, 99, 100, 131})
        for (int order = 0; order < 4; ++order)
            for (bool topDown : {false, true}) {
                const int h = 7;
                const auto m8 = MethodMosaic<std::uint8_t>(w, h, 255, static_cast<unsigned>(w * 8 + order));
                const auto m16 = MethodMosaic<std::uint16_t>(w, h, 65535, static_cast<unsigned>(w * 9 + order));
                std::vector<std::uint16_t> a16(static_cast<std::size_t>(MethodStride<std::uint16_t>(w, 3)) * h, 1),
                    b16(a16.size(), 1);
                PL_DemosaicAllowSimdForTesting(false);
                PL_DemosaicBilinear16(order, w, h, m16.data(), a16.data(), 16, 3, topDown);
                PL_DemosaicAllowSimdForTesting(true);
                PL_DemosaicBilinear16(order, w, h, m16.data(), b16.data(), 16, 3, topDown);
                ASSERT_EQ(a16, b16) << w << " " << order << " " << topDown;
                for (int spp : {3, 4}) {
                    // A fourth sample that differs per byte shows any write into it.
                    std::vector<std::uint8_t> a8(static_cast<std::size_t>(MethodStride<std::uint8_t>(w, spp)) * h);
                    for (std::size_t i = 0; i < a8.size(); ++i) a8[i] = static_cast<std::uint8_t>(i * 7);
                    auto b8 = a8;
                    PL_DemosaicAllowSimdForTesting(false);
                    PL_DemosaicBilinear(order, w, h, m8.data(), a8.data(), 8, static_cast<std::uint8_t>(spp), topDown);
                    PL_DemosaicAllowSimdForTesting(true);
                    PL_DemosaicBilinear(order, w, h, m8.data(), b8.data(), 8, static_cast<std::uint8_t>(spp), topDown);
                    ASSERT_EQ(a8, b8) << w << " " << order << " " << topDown << " spp " << spp;
                    // Each narrower path forced (the processor may lack it: then the cap's path
                    // falls to what it has).
                    for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2}) {
                        auto c8 = a8;
                        for (std::size_t i = 0; i < c8.size(); ++i) c8[i] = static_cast<std::uint8_t>(i * 7);
                        {
                            win::ScopedSimdCap cap(win::ZarvixSimd(), path);
                            PL_DemosaicBilinear(order, w, h, m8.data(), c8.data(), 8, static_cast<std::uint8_t>(spp),
                                                topDown);
                        }
                        ASSERT_EQ(a8, c8)
                            << w << " " << order << " " << topDown << " spp " << spp << " " << win::SimdPathName(path);
                    }
                    if (spp == 4) {
                        for (std::size_t i = 3; i < a8.size(); i += 4)
                            ASSERT_EQ(b8[i], static_cast<std::uint8_t>(i * 7));
                    }
                }
            }
}

TEST(DemosaicBilinear, StreamedRowsGiveTheBytesOfThePlainRows)
{
    // The output starts at every byte offset of a 64-byte line, so the columns written before
    // the first aligned one take every count; widths short of one streamed step and of several,
    // every order, both row orders, the rows in two ranges as the band workers ask for them, and
    // every vector path forced (the SSE4.1 one writes through the caches). Guard bytes around the output show
    // any write outside.
    struct StreamReset {
        ~StreamReset() { PL_DemosaicStreamFromBytesForTesting(-1); }
    } streamReset;
    constexpr std::size_t kGuard = 64;
    for (int w : {4, 37, 70, 99, 131, 200})
        for (int order = 0; order < 4; ++order)
            for (bool topDown : {false, true}) {
                const int h = 7;
                const auto m = MethodMosaic<std::uint8_t>(w, h, 255, static_cast<unsigned>(w * 11 + order));
                const std::size_t size = static_cast<std::size_t>(MethodStride<std::uint8_t>(w, 3)) * h;
                std::vector<std::uint8_t> expected(size, 5);
                PL_DemosaicAllowSimdForTesting(false);
                PL_DemosaicBilinear(order, w, h, m.data(), expected.data(), 8, 3, topDown);
                PL_DemosaicAllowSimdForTesting(true);
                for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512})
                    for (std::size_t offset = 0; offset < 64; ++offset) {
                        SCOPED_TRACE(testing::Message() << w << " order " << order << " topDown " << topDown << " "
                                                        << win::SimdPathName(path) << " offset " << offset);
                        // 64-byte aligned storage, the output `offset` bytes past a guard.
                        std::vector<std::uint8_t> storage(size + 2 * kGuard + 64, 9);
                        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
                        std::uint8_t* const start = storage.data() + (64 - base % 64) % 64;
                        std::uint8_t* const out = start + kGuard + offset;
                        std::fill(out, out + size, std::uint8_t{5});
                        {
                            win::ScopedSimdCap cap(win::ZarvixSimd(), path);
                            PL_DemosaicBilinearRowsStreamed(order, w, h, m.data(), out, 8, 3, topDown, 0, 3);
                            PL_DemosaicBilinearRowsStreamed(order, w, h, m.data(), out, 8, 3, topDown, 3, h);
                        }
                        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out));
                        ASSERT_TRUE(std::all_of(storage.data(), out, [](std::uint8_t v) { return v == 9; }));
                        ASSERT_TRUE(std::all_of(out + size, storage.data() + storage.size(),
                                                [](std::uint8_t v) { return v == 9; }));
                    }
                // A whole frame past the line of the caches is written streamed, the same bytes.
                PL_DemosaicStreamFromBytesForTesting(0);
                std::vector<std::uint8_t> whole(size, 5);
                PL_DemosaicBilinear(order, w, h, m.data(), whole.data(), 8, 3, topDown);
                PL_DemosaicStreamFromBytesForTesting(-1);
                ASSERT_EQ(whole, expected) << w << " order " << order << " topDown " << topDown;
            }
}

TEST(DemosaicVng, RowsAtOnceGiveTheBytesOfThePixelByPixelRoad)
{
    // Odd and even sizes, widths with no interior pixel or one of a kind, every order and
    // row order, 8 bits and the full 16 (the sums' widest quotients), a fourth sample that
    // must stay untouched, and row ranges as the band workers ask for them.
    struct Size {
        int w, h;
    } sizes[] = {{4, 4}, {5, 5}, {6, 4}, {7, 9}, {9, 5}, {19, 6}, {33, 7}, {70, 11}};
    for (const Size& z : sizes)
        for (int order = 0; order < 4; ++order)
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << " order " << order << " topDown " << topDown);
                const auto m8 = MethodMosaic<std::uint8_t>(z.w, z.h, 255, static_cast<unsigned>(z.w * 13 + order));
                const auto m16 = MethodMosaic<std::uint16_t>(z.w, z.h, 65535, static_cast<unsigned>(z.w * 17 + order));
                std::vector<std::uint16_t> a16(static_cast<std::size_t>(MethodStride<std::uint16_t>(z.w, 3)) * z.h, 1),
                    b16(a16.size(), 1);
                PL_DemosaicAllowSimdForTesting(false);
                PL_DemosaicVng16(order, z.w, z.h, m16.data(), a16.data(), 16, 3, topDown);
                PL_DemosaicAllowSimdForTesting(true);
                // In two row ranges, the first of one row.
                PL_DemosaicVngRows16(order, z.w, z.h, m16.data(), b16.data(), 16, 3, topDown, 0, 3);
                PL_DemosaicVngRows16(order, z.w, z.h, m16.data(), b16.data(), 16, 3, topDown, 3, z.h);
                ASSERT_EQ(a16, b16);
                for (int spp : {3, 4}) {
                    std::vector<std::uint8_t> a8(static_cast<std::size_t>(MethodStride<std::uint8_t>(z.w, spp)) * z.h);
                    for (std::size_t i = 0; i < a8.size(); ++i) a8[i] = static_cast<std::uint8_t>(i * 7);
                    auto b8 = a8;
                    PL_DemosaicAllowSimdForTesting(false);
                    PL_DemosaicVng(order, z.w, z.h, m8.data(), a8.data(), 8, static_cast<std::uint8_t>(spp), topDown);
                    PL_DemosaicAllowSimdForTesting(true);
                    PL_DemosaicVng(order, z.w, z.h, m8.data(), b8.data(), 8, static_cast<std::uint8_t>(spp), topDown);
                    ASSERT_EQ(a8, b8) << "spp " << spp;
                }
            }
    // Twelve significant bits in 16-bit samples clamp at 4095.
    const auto m12 = MethodMosaic<std::uint16_t>(23, 9, 4095, 5);
    std::vector<std::uint16_t> a(static_cast<std::size_t>(MethodStride<std::uint16_t>(23, 3)) * 9), b(a.size());
    PL_DemosaicAllowSimdForTesting(false);
    PL_DemosaicVng16(1, 23, 9, m12.data(), a.data(), 12, 3, false);
    PL_DemosaicAllowSimdForTesting(true);
    PL_DemosaicVng16(1, 23, 9, m12.data(), b.data(), 12, 3, false);
    EXPECT_EQ(a, b);
}

TEST(DemosaicDirectional, RowsAtOnceGiveThePixelsOfThePixelByPixelRoad)
{
    // Sizes from the smallest interior to wider than a run of columns, odd ones; every order
    // and row order; 8, 12 and the full 16 bits (the widest chroma quotients, samples above a
    // 12-bit depth); a fourth sample that must stay untouched; and the two phases in row
    // ranges as the band workers ask for them, the chroma of a band after its neighbours'.
    struct Size {
        int w, h;
    } sizes[] = {{4, 4}, {5, 5}, {6, 4}, {7, 9}, {9, 5}, {33, 7}, {261, 6}, {520, 11}};
    for (const Size& z : sizes)
        for (int order = 0; order < 4; ++order)
            for (bool topDown : {false, true})
                for (int spp : {3, 4}) {
                    SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << " order " << order << " topDown " << topDown
                                                    << " spp " << spp);
                    const auto m8 = MethodMosaic<std::uint8_t>(z.w, z.h, 255, static_cast<unsigned>(z.w * 11 + order));
                    std::vector<std::uint8_t> a8(static_cast<std::size_t>(MethodStride<std::uint8_t>(z.w, spp)) * z.h);
                    for (std::size_t i = 0; i < a8.size(); ++i) a8[i] = static_cast<std::uint8_t>(i * 7);
                    auto b8 = a8, c8 = a8;
                    const auto sp = static_cast<std::uint8_t>(spp);
                    PL_DemosaicAllowSimdForTesting(false);
                    PL_DemosaicDirectional(order, z.w, z.h, m8.data(), a8.data(), 8, sp, topDown);
                    PL_DemosaicAllowSimdForTesting(true);
                    PL_DemosaicDirectional(order, z.w, z.h, m8.data(), b8.data(), 8, sp, topDown);
                    ASSERT_EQ(a8, b8);
                    const int cut = z.h / 2;
                    for (int phase : {0, 1}) {
                        PL_DemosaicDirectionalRows(order, z.w, z.h, m8.data(), c8.data(), 8, sp, topDown, phase, cut,
                                                   z.h);
                        PL_DemosaicDirectionalRows(order, z.w, z.h, m8.data(), c8.data(), 8, sp, topDown, phase, 0,
                                                   cut);
                    }
                    ASSERT_EQ(a8, c8) << "in bands";
                    for (unsigned bits : {12u, 16u}) {
                        // Full-range samples also at 12 bits: the clamps are reached.
                        const auto m16 =
                            MethodMosaic<std::uint16_t>(z.w, z.h, 65535, static_cast<unsigned>(z.w * 7 + order + bits));
                        std::vector<std::uint16_t> a16(
                            static_cast<std::size_t>(MethodStride<std::uint16_t>(z.w, spp)) * z.h, 3),
                            b16(a16.size(), 3), c16(a16.size(), 3);
                        const auto b = static_cast<std::uint8_t>(bits);
                        PL_DemosaicAllowSimdForTesting(false);
                        PL_DemosaicDirectional16(order, z.w, z.h, m16.data(), a16.data(), b, sp, topDown);
                        PL_DemosaicAllowSimdForTesting(true);
                        PL_DemosaicDirectional16(order, z.w, z.h, m16.data(), b16.data(), b, sp, topDown);
                        ASSERT_EQ(a16, b16) << bits << " bits";
                        for (int phase : {0, 1})
                            for (int band = 0; band < 2; ++band)
                                PL_DemosaicDirectionalRows16(order, z.w, z.h, m16.data(), c16.data(), b, sp, topDown,
                                                             phase, band ? 0 : cut, band ? cut : z.h);
                        ASSERT_EQ(a16, c16) << bits << " bits in bands";
                    }
                }
}

TEST(DemosaicHomogeneity, MergedRefinementEqualsThePixelByPixelRefinement)
{
    // Sizes from the smallest with an interior to wider than a run of columns, odd ones,
    // every order and row order, 8, 12 and full 16 bits, three and four samples a pixel.
    struct Size {
        int w, h;
    } sizes[] = {{5, 5}, {6, 4}, {9, 7}, {300, 6}, {33, 9}};
    for (const Size& z : sizes)
        for (int order = 0; order < 4; ++order)
            for (bool topDown : {false, true})
                for (int spp : {3, 4}) {
                    SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << " order " << order << " topDown " << topDown
                                                    << " spp " << spp);
                    const auto m8 = MethodMosaic<std::uint8_t>(z.w, z.h, 255, static_cast<unsigned>(z.w * 3 + order));
                    Runner<std::uint8_t> r8(z.w, z.h, spp, topDown, 8);
                    std::vector<std::uint8_t> a8(static_cast<std::size_t>(MethodStride<std::uint8_t>(z.w, spp)) * z.h);
                    for (std::size_t i = 0; i < a8.size(); ++i) a8[i] = static_cast<std::uint8_t>(i * 7);
                    auto b8 = a8;
                    PL_DemosaicAllowSimdForTesting(false);
                    r8.Run(3, order, z.w, z.h, m8.data(), a8.data());
                    PL_DemosaicAllowSimdForTesting(true);
                    r8.Run(3, order, z.w, z.h, m8.data(), b8.data());
                    ASSERT_EQ(a8, b8);
                    for (unsigned bits : {12u, 16u}) {
                        const int maxv = (1 << bits) - 1;
                        const auto m16 =
                            MethodMosaic<std::uint16_t>(z.w, z.h, maxv, static_cast<unsigned>(z.w * 5 + order + bits));
                        Runner<std::uint16_t> r16(z.w, z.h, spp, topDown, bits);
                        std::vector<std::uint16_t> a16(
                            static_cast<std::size_t>(MethodStride<std::uint16_t>(z.w, spp)) * z.h, 3),
                            b16(a16.size(), 3);
                        PL_DemosaicAllowSimdForTesting(false);
                        r16.Run(3, order, z.w, z.h, m16.data(), a16.data());
                        PL_DemosaicAllowSimdForTesting(true);
                        r16.Run(3, order, z.w, z.h, m16.data(), b16.data());
                        ASSERT_EQ(a16, b16) << bits << " bits";
                    }
                }
}

template <typename T>
void CandidateAndThresholdRowsMatch(int w, int h, int spp, unsigned bits, int order, unsigned seed)
{
    SCOPED_TRACE(testing::Message() << w << "x" << h << " spp " << spp << " bits " << bits << " order " << order);
    const int maxv = (1 << bits) - 1, stride = MethodStride<T>(w, spp);
    const std::size_t image = static_cast<std::size_t>(stride) * h, map = static_cast<std::size_t>(w) * h;
    // The mosaic spans the whole sample type: samples above the stated depth must come
    // through as the pixel-by-pixel road lets them, and the clamps are reached.
    const auto mosaic = MethodMosaic<T>(w, h, sizeof(T) == 1 ? 255 : 65535, seed);
    // Candidate planes hold full-range samples (the ring keeps them), the YCbCr planes full
    // range too: the thresholds then meet the largest distances and their cap, and the fourth
    // sample of a pixel must come through untouched.
    const auto fill = MethodMosaic<T>(static_cast<int>(image), 4, maxv, seed + 1);
    const auto maps = MethodMosaic<T>(static_cast<int>(map), 4, maxv, seed + 2);
    struct Planes {
        std::vector<T> hc, vc, hy, vy, luma, chroma, homH, homV;
    } road[2];
    for (int simd = 0; simd < 2; ++simd) {
        Planes& q = road[simd];
        q.hc.assign(fill.begin(), fill.begin() + image);
        q.vc.assign(fill.begin() + image, fill.begin() + 2 * image);
        q.hy.assign(fill.begin() + 2 * image, fill.begin() + 3 * image);
        q.vy.assign(fill.begin() + 3 * image, fill.end());
        q.luma.assign(maps.begin(), maps.begin() + map);
        q.chroma.assign(maps.begin() + map, maps.begin() + 2 * map);
        q.homH.assign(maps.begin() + 2 * map, maps.begin() + 3 * map);
        q.homV.assign(maps.begin() + 3 * map, maps.end());
        HomogeneityPlanes<T> p;
        p.width = w;
        p.height = h;
        p.spp = spp;
        p.stride = stride;
        p.bits = bits;
        p.lumaThreshold = q.luma.data();
        p.chromaThreshold = q.chroma.data();
        p.homH = q.homH.data();
        p.homV = q.homV.data();
        PL_DemosaicAllowSimdForTesting(simd == 1);
        // Thresholds and maps first on the raw full-range planes, then the candidates over them.
        p.hy = q.hy.data();
        p.vy = q.vy.data();
        if constexpr (sizeof(T) == 1)
            PL_HomogeneityThresholdsAndMaps(p);
        else
            PL_HomogeneityThresholdsAndMaps16(p);
        p.hc = q.hc.data();
        p.vc = q.vc.data();
        if constexpr (sizeof(T) == 1)
            PL_HomogeneityCandidates(order, mosaic.data(), p);
        else
            PL_HomogeneityCandidates16(order, mosaic.data(), p);
    }
    PL_DemosaicAllowSimdForTesting(true);
    EXPECT_EQ(road[0].luma, road[1].luma);
    EXPECT_EQ(road[0].chroma, road[1].chroma);
    EXPECT_EQ(road[0].homH, road[1].homH);
    EXPECT_EQ(road[0].homV, road[1].homV);
    EXPECT_EQ(road[0].hc, road[1].hc);
    EXPECT_EQ(road[0].vc, road[1].vc);
    EXPECT_EQ(road[0].hy, road[1].hy);
    EXPECT_EQ(road[0].vy, road[1].vy);
}

TEST(DemosaicHomogeneity, CandidateAndThresholdRowsEqualThePixelByPixelPasses)
{
    // The smallest interior, a frame wider than a run of columns, odd sizes.
    struct Size {
        int w, h;
    } sizes[] = {{5, 5}, {4, 4}, {300, 6}, {33, 9}, {6, 4}, {4, 7}, {520, 5}};
    for (const Size& z : sizes)
        for (int spp : {3, 4})
            for (int order = 0; order < 4; ++order) {
                const unsigned seed = static_cast<unsigned>(z.w + 7 * spp + 31 * order);
                CandidateAndThresholdRowsMatch<std::uint8_t>(z.w, z.h, spp, 8, order, seed);
                for (unsigned bits : {12u, 16u})
                    CandidateAndThresholdRowsMatch<std::uint16_t>(z.w, z.h, spp, bits, order, seed + bits);
            }
}

// The row kernels of VNG, the directional method and the homogeneity method are built once per
// vector path: each path the cap can force (the processor may lack the wider ones: then the
// cap's path falls to what it has) against the pixel-by-pixel road, on widths around the
// vector steps, every order, 8 and 16 bits.
TEST(DemosaicRows, EveryForcedPathGivesThePixelByPixelRoadsBytes)
{
    const auto method = [](int which, int order, int w, int h, const auto& mosaic, auto& out, unsigned bits) {
        using T = typename std::decay_t<decltype(out)>::value_type;
        const auto b = static_cast<std::uint8_t>(bits);
        if constexpr (sizeof(T) == 1) {
            if (which == 0) PL_DemosaicVng(order, w, h, mosaic.data(), out.data(), b, 3, false);
            if (which == 1) PL_DemosaicDirectional(order, w, h, mosaic.data(), out.data(), b, 3, false);
            if (which == 2) Runner<T>(w, h, 3, false, bits).Run(3, order, w, h, mosaic.data(), out.data());
        } else {
            if (which == 0) PL_DemosaicVng16(order, w, h, mosaic.data(), out.data(), b, 3, false);
            if (which == 1) PL_DemosaicDirectional16(order, w, h, mosaic.data(), out.data(), b, 3, false);
            if (which == 2) Runner<T>(w, h, 3, false, bits).Run(3, order, w, h, mosaic.data(), out.data());
        }
    };
    const char* const names[] = {"VNG", "directional", "homogeneity"};
    for (int which = 0; which < 3; ++which)
        for (int w : {5, 18, 35, 67, 131})
            for (int order = 0; order < 4; ++order) {
                const int h = 7;
                SCOPED_TRACE(testing::Message() << names[which] << " " << w << "x" << h << " order " << order);
                const auto m8 = MethodMosaic<std::uint8_t>(w, h, 255, static_cast<unsigned>(w * 19 + order));
                const auto m16 = MethodMosaic<std::uint16_t>(w, h, 65535, static_cast<unsigned>(w * 23 + order));
                std::vector<std::uint8_t> plain8(static_cast<std::size_t>(MethodStride<std::uint8_t>(w, 3)) * h, 1);
                std::vector<std::uint16_t> plain16(static_cast<std::size_t>(MethodStride<std::uint16_t>(w, 3)) * h, 1);
                {
                    win::ScopedSimdCap cap(win::ZarvixSimd(), win::SimdPath::Scalar);
                    method(which, order, w, h, m8, plain8, 8);
                    method(which, order, w, h, m16, plain16, 16);
                }
                for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
                    SCOPED_TRACE(win::SimdPathName(path));
                    win::ScopedSimdCap cap(win::ZarvixSimd(), path);
                    std::vector<std::uint8_t> out8(plain8.size(), 1);
                    std::vector<std::uint16_t> out16(plain16.size(), 1);
                    method(which, order, w, h, m8, out8, 8);
                    method(which, order, w, h, m16, out16, 16);
                    ASSERT_EQ(out8, plain8);
                    ASSERT_EQ(out16, plain16);
                }
            }
}
