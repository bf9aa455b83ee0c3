/*
 * Tests a focus-stacking engine from its buffer pool and alignment up to whole memory and file
 * jobs. Synthetic pictures are built with known content, run through the engine, and judged by
 * pixels, detail energy, PSNR or reported codes. A recorder serves as the job callback: it
 * collects the codes and supplies the result block of file jobs. The run flag is shared with the
 * job, 1 letting it go on and 0 cancelling it. The forced worker count and the allocation counters
 * outlive a single test, so the code that uses them sets or restores them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "compose/EdfBufferPool.h"
#include "compose/EdfEngine.h"
#include "compose/EdfJobs.h"
#include "graviel/Graviel.h"
#include "win/PackedDib.h"
#include "win/SimdCap.h"

namespace {

// Bytes per row of 24-bit pixels, rounded up to a multiple of 4. Width 41 needs 123 bytes: (984 +
// 31) / 32 = 31, times 4 gives 124.
int EdfStride(int width) { return ((width * 24 + 31) / 32) * 4; }

// A 24-bit picture as the jobs take it: bottom-up rows padded to 4 bytes.
struct EdfPicture {
    int w, h;
    // Starts zeroed, row padding included. Comparing two px vectors therefore compares the padding
    // bytes as well.
    std::vector<std::uint8_t> px;
    EdfPicture(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(EdfStride(width)) * height) {}
    std::uint8_t* At(int x, int y, int c) { return &px[static_cast<std::size_t>(y) * EdfStride(w) + 3 * x + c]; }
    std::uint8_t Get(int x, int y, int c) const { return px[static_cast<std::size_t>(y) * EdfStride(w) + 3 * x + c]; }
};

// The generator is seeded per call and drawn once per channel in row order, so equal sizes and
// seeds give equal pictures. Tests rely on this to get identical frames or frames that differ on
// purpose.
EdfPicture EdfTexture(int w, int h, unsigned seed, int top = 191)
{
    EdfPicture p(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Smooth ramps plus fine random texture, all below `top`.
            const int base = (x * 3 + y * 2) % 96;
            // The sum can reach 95 + 95 + 20 = 210 and is cut at top. The default 191 is the
            // highest value that the tone step in ComplexLowPass leaves alone.
            for (int c = 0; c < 3; ++c)
                *p.At(x, y, c) = static_cast<std::uint8_t>(std::min(top, base + static_cast<int>(rng() % 96) + 10 * c));
        }
    return p;
}

// Box mean over (2 * radius + 1) squared samples. Radius 0 averages one sample and returns the
// picture unchanged, which lets a loop use its index as the radius.
EdfPicture EdfBlur(const EdfPicture& in, int radius)
{
    EdfPicture out(in.w, in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        // Samples beyond the border repeat the edge pixel, so n is the same
                        // everywhere and borders do not darken.
                        const int xx = std::clamp(x + dx, 0, in.w - 1), yy = std::clamp(y + dy, 0, in.h - 1);
                        sum += in.Get(xx, yy, c);
                        ++n;
                    }
                *out.At(x, y, c) = static_cast<std::uint8_t>((sum + n / 2) / n);
            }
    return out;
}

// Receives whatever a job reports, passed to it as the context pointer. The codes and items
// vectors run in parallel, so entry i of one belongs to entry i of the other.
struct EdfRecorder {
    std::mutex lock;
    std::vector<int> codes;
    std::vector<std::uintptr_t> items;
    void* block = nullptr;
    bool refuseBlock = false;
    static void* Callback(void* item, std::int32_t w, std::int32_t h, void* context, std::int32_t code)
    {
        auto* self = static_cast<EdfRecorder*>(context);
        // The request for a result block is answered and not recorded, so codes holds just
        // progress and final codes.
        if (code == EdfCodeAllocResult) {
            if (self->refuseBlock) return nullptr;
            // Header space of 40 bytes, the size of a BITMAPINFOHEADER, followed by the pixel
            // rows. It must come from the malloc family, because the receiver of the block
            // releases it with std::free.
            self->block = std::calloc(1, 40 + static_cast<std::size_t>(h) * EdfStride(w));
            return self->block;
        }
        // The lock keeps the two vectors in step should reports arrive from several threads.
        std::lock_guard<std::mutex> hold(self->lock);
        self->codes.push_back(code);
        self->items.push_back(reinterpret_cast<std::uintptr_t>(item));
        return nullptr;
    }
    // 9999 stands for no report at all, so a silent job fails the comparison with any expected
    // code.
    int Last() const { return codes.empty() ? 9999 : codes.back(); }
};

// Runs a memory job with gains 100 and returns the fused picture (empty on failure).
EdfPicture EdfFuse(const std::vector<EdfPicture>& frames, int method, int workers = -1, int b = 100, int g = 100,
                   int k = 100)
{
    // Stays in force for later engines too, hence the reset to -1 after the job. The frames must
    // be non-empty and of one size, as the output takes its size from the first.
    EdfEngine::ForceWorkerCount(workers);
    std::vector<const std::uint8_t*> items;
    for (const EdfPicture& f : frames) items.push_back(f.px.data());
    EdfPicture out(frames[0].w, frames[0].h);
    EdfRecorder rec;
    EdfRunFlag run{1};
    EdfParams params;
    params.p0 = b;
    params.p1 = g;
    params.p2 = k;
    EdfRunMemoryJob(items.data(), static_cast<std::uint32_t>(items.size()), out.w, out.h, out.px.data(), method, params,
                    &EdfRecorder::Callback, &rec, &run);
    EdfEngine::ForceWorkerCount(-1);
    // EXPECT does not stop here, so after a failed job the caller still gets a picture, with
    // whatever the job left in it.
    EXPECT_EQ(rec.Last(), 0);
    return out;
}

// Counting allocator for the pool: fails the call numbered `failAt` (1-based).
int g_edfallocs = 0, g_edffrees = 0, g_edffailAt = 0;
// Counts the failing call as well. The counter is raised before the comparison, so the first call
// is number 1 and a g_edffailAt of 0 never matches.
void* EdfCountingAlloc(std::size_t n)
{
    if (++g_edfallocs == g_edffailAt) return nullptr;
    return std::malloc(n);
}
void EdfCountingFree(void* p)
{
    ++g_edffrees;
    std::free(p);
}

// Higher means more alike, over rows y0 up to but not including y1; a negative y1 stands for the
// full height.
double EdfPsnr(const EdfPicture& a, const EdfPicture& b, int y0 = 0, int y1 = -1)
{
    if (y1 < 0) y1 = a.h;
    double se = 0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const double d = double(a.Get(x, y, c)) - b.Get(x, y, c);
                se += d * d;
            }
    // The floor of 1e-9 keeps equal pictures finite: they give about 138 dB instead of a division
    // by zero.
    return 10 * std::log10(255.0 * 255.0 / std::max(se / n, 1e-9));
}

// Measures fine detail as the sum of squared differences between four times a pixel and its four
// neighbours. It is a sum, not a mean, so only areas of the same size can be compared.
double EdfLaplacianEnergy(const EdfPicture& p, int y0, int y1)
{
    double e = 0;
    // The outermost rows and columns are skipped because they lack a neighbour; the limits pull y0
    // and y1 inwards accordingly.
    for (int y = std::max(y0, 1); y < std::min(y1, p.h - 1); ++y)
        for (int x = 1; x < p.w - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                const double l = 4.0 * p.Get(x, y, c) - p.Get(x - 1, y, c) - p.Get(x + 1, y, c) - p.Get(x, y - 1, c) -
                                 p.Get(x, y + 1, c);
                e += l * l;
            }
    return e;
}

} // namespace

TEST(EdfEngine, PaddedSizesAreTransformFriendlyAndAlwaysFound)
{
    // The expected sizes have no prime factor but 2, 3 and 7, for example 2688 = 128 * 3 * 7. A
    // friendly size is still enlarged, 1024 to 1152, so that a margin remains around the image.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{1, 8},       {5, 12},      {100, 108},
                                                           {128, 144},   {1000, 1024}, {1024, 1152},
                                                           {1920, 2048}, {2592, 2688}, {16381, 18432}};
    for (auto [size, padded] : cases) EXPECT_EQ(EdfPaddedSize(size), padded) << size;
    // Beyond every 16-bit size the answer is still there, in 64 bits.
    EXPECT_EQ(EdfPaddedSize(65533), 73728);
    EXPECT_EQ(EdfPaddedSize(21501), 24576);
}

TEST(EdfBufferPool, LocksKeptContentAndFreeAllAfterAFailedAllocation)
{
    EdfBufferPool pool;
    // The ids used below run well past 4, so this first argument is no upper limit for an id.
    pool.Setup(4, 256);
    void* a = pool.Acquire(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    // A second Acquire returns the same memory and adds a lock, which is why the first Release
    // below leaves a count of 1.
    EXPECT_EQ(pool.Acquire(3), a);
    pool.Release(3);
    EXPECT_EQ(pool.Locks(3), 1);
    pool.Release(3);
    EXPECT_EQ(pool.Locks(3), 0);
    // One Release too many must leave the count at 0 rather than take it negative.
    pool.Release(3);
    EXPECT_EQ(pool.Locks(3), 0);

    std::memset(pool.Acquire(5), 0xAB, 256);
    // Unlike Release, this asks for the content to outlast the lock. The buffers taken and
    // released next put that to the test before the pattern is looked for again.
    pool.ReleaseKeep(5);
    for (int id : {512, 524, 540}) {
        pool.Acquire(id);
        pool.Release(id);
    }
    auto* again = static_cast<std::uint8_t*>(pool.Acquire(5));
    EXPECT_EQ(std::count(again, again + 256, 0xAB), 256);
    pool.FreeAll();

    g_edfallocs = g_edffrees = 0;
    // The third allocation is to fail. That it hits Acquire(2) also shows that Setup allocates
    // nothing through the allocator and each new buffer takes a single call.
    g_edffailAt = 3;
    {
        EdfBufferPool counted;
        counted.SetAllocator({&EdfCountingAlloc, &EdfCountingFree});
        counted.Setup(6, 1024);
        EXPECT_NE(counted.Acquire(0), nullptr);
        EXPECT_NE(counted.Acquire(1), nullptr);
        EXPECT_EQ(counted.Acquire(2), nullptr);
        // Two buffers were obtained, so two are freed; the refused one must not be counted. The
        // check after the block shows that the destructor does not free them again.
        counted.FreeAll();
        EXPECT_EQ(g_edffrees, 2);
    }
    EXPECT_EQ(g_edffrees, 2);
}

TEST(EdfEngine, MarginsMirrorWithoutRepeatingTheEdgeAndTheOutputIsTheImageRectangle)
{
    for (auto [w, h] : {std::pair{10, 7}, std::pair{1, 1}, std::pair{3, 40}}) {
        EdfEngine engine(nullptr, nullptr, nullptr);
        // Frame count and size have to be known before Allocate, and the buffers must exist before
        // a frame is loaded.
        engine.SetFrameCount(1);
        engine.SetSize(w, h);
        ASSERT_TRUE(engine.Allocate());
        EdfPicture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) *p.At(x, y, c) = static_cast<std::uint8_t>(x * 16 + y + c);
        ASSERT_EQ(engine.LoadFrame(0, p.px.data()), 0);
        auto* frame = static_cast<std::uint32_t*>(engine.Pool().Acquire(0));
        const int m = engine.Margin(), pw = engine.PaddedWidth(), ph = engine.PaddedHeight();
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const std::uint32_t v = *EdfEngine::Pixel(frame, pw, x, y);
                const bool inside = x >= m && x < m + w && y >= m && y < m + h;
                // The top byte of a loaded pixel marks its origin: 1 for the image itself, 16 for
                // the mirrored margin. The colour sits in the lower three bytes, hence the
                // 0xFFFFFF masks below.
                EXPECT_EQ(v >> 24, inside ? 1u : 16u) << x << "," << y;
            }
        // A picture one column wide has no second column to mirror, so only its marks are checked.
        if (w > 1) {
            // Left of the first column comes the second column, never the first again.
            EXPECT_EQ(*EdfEngine::Pixel(frame, pw, m - 1, m) & 0xFFFFFF,
                      *EdfEngine::Pixel(frame, pw, m + 1, m) & 0xFFFFFF);
            EXPECT_EQ(*EdfEngine::Pixel(frame, pw, m + w, m) & 0xFFFFFF,
                      *EdfEngine::Pixel(frame, pw, m + w - 2, m) & 0xFFFFFF);
        }
        engine.Pool().Release(0);

        // The output is exactly the image rectangle of the result buffer.
        auto* result = static_cast<std::uint32_t*>(engine.Pool().Acquire(EdfEngine::kResult));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                *EdfEngine::Pixel(result, pw, x, y) =
                    (x >= m && x < m + w && y >= m && y < m + h)
                        ? static_cast<std::uint32_t>((x - m) * 16 + (y - m)) * 0x010101u
                        : 0xFFFFFFu;
        // The content must survive the unlock, because WriteOutput reads the buffer next.
        engine.Pool().ReleaseKeep(EdfEngine::kResult);
        EdfPicture out(w, h);
        engine.WriteOutput(out.px.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(out.Get(x, y, 0), static_cast<std::uint8_t>(x * 16 + y));
    }
}

TEST(EdfEngine, TheWorkerCountNeverChangesTheResult)
{
    struct Case {
        int w, h, frames;
    };
    // The sizes vary shape as well as area: nearly square, tall and narrow, and large with more
    // frames.
    for (const Case c : {Case{160, 150, 3}, Case{100, 2000, 2}, Case{1024, 1024, 6}}) {
        std::vector<EdfPicture> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(EdfTexture(c.w, c.h, 7u + static_cast<unsigned>(i)));
        for (int method : {0, 1}) {
            if (c.w == 1024 && method == 1) continue; // one method suffices at this size
            // Zero workers gives the reference; the runs with 2 and 4 must equal it byte for byte,
            // not just closely.
            const EdfPicture lone = EdfFuse(frames, method, 0);
            for (int workers : {2, 4}) EXPECT_EQ(EdfFuse(frames, method, workers).px, lone.px) << c.w << " " << workers;
        }
    }
}

// The engine's row kernels on each path the application's cap can force give the plain
// path's bytes for both methods, at widths that leave every vector step a tail.
TEST(EdfEngine, EveryForcedPathGivesThePlainPathsBytes)
{
    struct Case {
        int w, h, frames;
    };
    for (const Case c : {Case{160, 150, 3}, Case{333, 97, 3}}) {
        std::vector<EdfPicture> frames;
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(EdfBlur(EdfTexture(c.w, c.h, 21u + static_cast<unsigned>(i)), i));
        for (int method : {0, 1}) {
            const auto fused = [&](win::SimdPath path) {
                // The cap holds only while this object lives, so it covers one fusion and is gone
                // before the next path is tried.
                win::ScopedSimdCap cap(win::PellimoSimd(), path);
                // Gains other than 100 bring the scaling steps into the comparison too.
                return EdfFuse(frames, method, 2, 100, 130, 90).px;
            };
            const auto plain = fused(win::SimdPath::Scalar);
            for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512})
                EXPECT_EQ(fused(path), plain)
                    << c.w << " x " << c.h << ", method " << method << ", " << win::SimdPathName(path);
        }
    }
}

TEST(EdfEngine, UniformFramesKeepZeroDetailAndGiveTheLastFramesColour)
{
    for (int method : {0, 1}) {
        std::vector<EdfPicture> frames;
        // No frame has any detail to win by, so the colour must come from the last one, 120, 30,
        // 180, give or take one level of rounding.
        const std::uint8_t colours[3][3] = {{10, 200, 90}, {50, 60, 70}, {120, 30, 180}};
        for (auto& col : colours) {
            EdfPicture p(64, 48);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int c = 0; c < 3; ++c) *p.At(x, y, c) = col[c];
            frames.push_back(p);
        }
        const EdfPicture out = EdfFuse(frames, method);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(out.Get(x, y, c), colours[2][c], 1) << method;
    }
}

TEST(EdfEngine, AFocusStackKeepsTheSharpBandsDetail)
{
    // 192 rows over 8 frames give bands of 24 rows. Frame f is sharp in rows 24 * f to 24 * f + 23
    // and blurred elsewhere, so each band has exactly one sharp source.
    const int w = 192, h = 192, n = 8, band = h / n;
    const EdfPicture sharp = EdfTexture(w, h, 99);
    const EdfPicture blurred = EdfBlur(sharp, 3);
    std::vector<EdfPicture> frames;
    for (int f = 0; f < n; ++f) {
        EdfPicture p = blurred;
        // Whole rows are copied, padding included, which works because both pictures have the same
        // stride.
        for (int y = f * band; y < (f + 1) * band; ++y)
            std::memcpy(p.At(0, y, 0), &sharp.px[static_cast<std::size_t>(y) * EdfStride(w)],
                        static_cast<std::size_t>(EdfStride(w)));
        frames.push_back(p);
    }
    // Each method has its own bar for the detail it must keep: 90 percent for method 0, 75 percent
    // for method 1.
    for (auto [method, share] : {std::pair{0, 0.90}, std::pair{1, 0.75}}) {
        const EdfPicture out = EdfFuse(frames, method);
        for (int f = 0; f < n; ++f) {
            // Two rows are dropped at either end of a band, leaving 20, so the change from one
            // source frame to the next is not measured.
            const int y0 = f * band + 2, y1 = (f + 1) * band - 2;
            EXPECT_GE(EdfLaplacianEnergy(out, y0, y1), share * EdfLaplacianEnergy(sharp, y0, y1))
                << method << " band " << f;
        }
        const double fused = EdfPsnr(out, sharp);
        // The fusion has to come closer to the sharp picture than any single input does; otherwise
        // returning one frame would pass.
        for (const EdfPicture& frame : frames) EXPECT_GT(fused, EdfPsnr(frame, sharp)) << method;
    }
}

TEST(EdfEngine, ForegroundAmplifiesTheFinestLevelsOnly)
{
    // With foreground 160 the fine detail grows: the Laplacian energy rises, the mean stays.
    std::vector<EdfPicture> frames{EdfTexture(128, 128, 3), EdfTexture(128, 128, 3)};
    // Both frames come from the same seed and are identical, so any difference between the two
    // results is due to the gain alone.
    const EdfPicture plain = EdfFuse(frames, 0);
    const EdfPicture strong = EdfFuse(frames, 0, -1, 100, 160, 100);
    EXPECT_GT(EdfLaplacianEnergy(strong, 0, 128), 1.5 * EdfLaplacianEnergy(plain, 0, 128));
    double meanPlain = 0, meanStrong = 0;
    for (std::size_t i = 0; i < plain.px.size(); ++i) {
        meanPlain += plain.px[i];
        meanStrong += strong.px[i];
    }
    // Detail swings around the local mean, so raising it must leave the overall brightness within
    // 3 levels.
    EXPECT_NEAR(meanPlain / plain.px.size(), meanStrong / strong.px.size(), 3.0);
}

TEST(EdfEngine, WeightedSumsHalveInsteadOfOverflowing)
{
    // 200 frames of lone bright dots: the level-0 sums pass 32 bits and halve with their weights, so the
    // weighted average stays that of two frames.
    const int w = 64, h = 64;
    EdfPicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) *p.At(x, y, c) = (x % 8 == 3 && y % 8 == 4) ? 255 : 0;
    std::vector<EdfPicture> frames(200, p);
    const EdfPicture out = EdfFuse(frames, 1);
    // Identical frames average to the same picture however many there are, so two frames serve as
    // the reference for two hundred.
    const EdfPicture one = EdfFuse(std::vector<EdfPicture>(2, p), 1);
    int worst = 0;
    for (std::size_t i = 0; i < out.px.size(); ++i) worst = std::max(worst, std::abs(int(out.px[i]) - int(one.px[i])));
    EXPECT_LE(worst, 1);
}

TEST(EdfJobs, CancelGivesMinus4AndNoResult)
{
    std::vector<EdfPicture> frames{EdfTexture(64, 64, 1), EdfTexture(64, 64, 2)};
    std::vector<const std::uint8_t*> items{frames[0].px.data(), frames[1].px.data()};
    EdfPicture out(64, 64);
    EdfRecorder rec;
    // The flag is 0 before the job starts, so the cancellation is found at the first check.
    EdfRunFlag run{0};
    EdfRunMemoryJob(items.data(), 2, 64, 64, out.px.data(), 0, EdfParams{100, 100, 100}, &EdfRecorder::Callback, &rec,
                    &run);
    // Compares the whole list: the cancel code must be the only report, with no progress before
    // it.
    EXPECT_EQ(rec.codes, std::vector<int>{EdfCodeCancelled});
}

TEST(EdfJobs, FileJobReportsTheFaultyFileAndHandsOverItsResult)
{
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes that run side by side out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("edfjob" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto save = [&](const std::string& name, int w, int h, int bits) {
        // An 8-bit picture needs its 256 palette entries, filled below as a grey ramp. Only its
        // depth matters to this test, so its pixels are not set.
        PackedDib dib = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
        if (bits == 8)
            for (int i = 0; i < 256; ++i)
                DibColorTable(dib)[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        const EdfPicture t = EdfTexture(w, h, static_cast<unsigned>(w + bits));
        // The pixels can be copied in one piece because EdfPicture already has the bottom-up,
        // 4-byte padded rows of a DIB.
        if (bits == 24) std::memcpy(DibPixels(dib), t.px.data(), t.px.size());
        const std::wstring path = (dir / name).wstring();
        ImageInfo info{};
        EXPECT_NE(Graviel_Save(path.c_str(), dib, &info), 0);
        std::free(dib);
        return path;
    };
    const std::wstring a = save("a.bmp", 40, 30, 24), b = save("b.bmp", 40, 30, 24);
    const std::wstring other = save("c.bmp", 41, 30, 24), grey = save("d.bmp", 40, 30, 8);
    const std::wstring missing = (dir / "none.bmp").wstring();
    // Files for one job, with the final code and the item expected beside it. For a size
    // difference or an unreadable file the item is the zero-based file index; the depth error
    // reports 0 although the grey file is second. The successful row's item is not used.
    struct Case {
        std::vector<std::wstring> files;
        int code;
        std::uintptr_t item;
    } cases[] = {{{a, other}, EdfCodeSizeDiffers, 1},
                 {{a, grey}, EdfCodeNot24Bit, 0},
                 {{a, missing}, EdfCodeCannotOpen, 1},
                 {{a, b, a}, 0, 1}};
    for (const Case& c : cases) {
        std::vector<const wchar_t*> paths;
        for (const auto& f : c.files) paths.push_back(f.c_str());
        EdfRecorder rec;
        EdfRunFlag run{1};
        EdfRunFileJob(paths.data(), static_cast<std::uint32_t>(paths.size()), 1, EdfParams{100, 100, 100},
                      &EdfRecorder::Callback, &rec, &run);
        ASSERT_FALSE(rec.codes.empty());
        EXPECT_EQ(rec.codes.back(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(rec.items.back(), c.item);
            // A null block shows that these faults are noticed before the job asks for a result
            // block.
            EXPECT_EQ(rec.block, nullptr);
            EXPECT_EQ(std::count(rec.codes.begin(), rec.codes.end(), 0), 0);
        } else {
            ASSERT_NE(rec.block, nullptr);
            // On success the item beside the final 0 is the block itself, which now belongs to the
            // receiver and is freed below.
            EXPECT_EQ(rec.items.back(), reinterpret_cast<std::uintptr_t>(rec.block));
            auto* header = static_cast<BITMAPINFOHEADER*>(rec.block);
            EXPECT_EQ(header->biWidth, 40);
            EXPECT_EQ(header->biHeight, 30);
            EXPECT_EQ(header->biBitCount, 24);
            // The last entry is left out because it is the final 0, which would break the rising
            // order of the progress codes.
            EXPECT_TRUE(std::is_sorted(rec.codes.begin(), rec.codes.end() - 1));
            std::free(rec.block);
        }
    }
    // A refused result block ends the job with -3 and nothing handed over.
    EdfRecorder refused;
    refused.refuseBlock = true;
    EdfRunFlag run{1};
    const wchar_t* two[] = {a.c_str(), b.c_str()};
    EdfRunFileJob(two, 2, 0, EdfParams{100, 100, 100}, &EdfRecorder::Callback, &refused, &run);
    EXPECT_EQ(refused.Last(), EdfCodeOutOfMemory);
    EXPECT_EQ(std::count(refused.codes.begin(), refused.codes.end(), 0), 0);
    fs::remove_all(dir);
}

// ---- the frequency method ----

#include <fftw3.h>

#include "compose/EdfFrequency.h"

namespace {

// The low-pass copy as the method defines it, with plain complex transforms.
EdfPicture ComplexLowPass(const EdfPicture& in, bool tone)
{
    // A slow reference built independently of the engine: transform each channel, scale the
    // spectrum by a weight, transform back and take the magnitude.
    const int w = in.w, h = in.h;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<fftwf_complex> a(n), b(n);
    // The plans are tied to these two buffers, so a and b must not be reallocated while the plans
    // are in use.
    fftwf_plan fwd = fftwf_plan_dft_2d(h, w, a.data(), b.data(), FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_plan inv = fftwf_plan_dft_2d(h, w, b.data(), a.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
    std::vector<float> weight(n);
    for (std::size_t i = 0; i < n; ++i) {
        // M and N run from 1 at index 0 down to about -1 at the far end. FFTW puts the lowest
        // frequencies at the corners, so the distance from the middle is largest exactly where the
        // frequency is lowest.
        const float M = 1.0f - static_cast<float>(i / w) * (2.0f / h),
                    N = 1.0f - static_cast<float>(i % w) * (2.0f / w);
        // In the corner the distance is 1, giving J = 0.35 and a weight of about 0.147. In the
        // middle J is clamped to 0 and the weight is 0, which removes the highest frequencies.
        const float J = std::clamp(std::sqrt(M * M + N * N) / 1.4142135f - 0.65f, 0.0f, 1.0f);
        weight[i] = std::max(0.0f, std::cos(J * 1.5707964f - 3.14159265f) + 1.0f);
    }
    // Scaling by the reciprocal of the corner weight gives the constant term a gain of 1, so the
    // mean brightness is kept. The test avoids a division by a value near zero.
    const float s = weight[0] > 0.0009765625f ? 1.0f / weight[0] : 1.0f;
    EdfPicture out(w, h);
    for (int ch = 0; ch < 3; ++ch) {
        for (std::size_t k = 0; k < n; ++k) {
            int v = in.Get(static_cast<int>(k % w), static_cast<int>(k / w), 2 - ch);
            // Compresses highlights in whole numbers: 192 becomes 191 and 255 becomes 255 - 71 / 8
            // = 247, while 191 and below stay as they are.
            if (tone && v > 191) v -= (v - 184) / 8;
            a[k][0] = static_cast<float>(v);
            a[k][1] = 0;
        }
        fftwf_execute(fwd);
        for (std::size_t k = 0; k < n; ++k) {
            b[k][0] *= weight[k] * s;
            b[k][1] *= weight[k] * s;
        }
        fftwf_execute(inv);
        for (std::size_t k = 0; k < n; ++k) {
            // FFTW does not normalise, so forward and inverse together multiply by n, which is
            // divided out here; the 0.5 rounds the later cut to int.
            const float m = std::hypot(a[k][0], a[k][1]) / static_cast<float>(n) + 0.5f;
            *out.At(static_cast<int>(k % w), static_cast<int>(k / w), 2 - ch) =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>(m), 0, 255));
        }
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    return out;
}

// A picture with corners and blobs that feature registration can hold on to.
EdfPicture Structured(int w, int h)
{
    // Waves, raised blocks and scattered bright dots are laid over each other, which gives
    // distinct places at several scales. Channels differ by a constant 10 levels.
    EdfPicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 90 + static_cast<int>(50 * std::sin(x / 4.0) * std::cos(y / 6.0));
            if (((x / 12) + (y / 10)) % 3 == 0) v += 90;
            if ((x * 7 + y * 13) % 29 == 0) v = 250;
            for (int c = 0; c < 3; ++c) *p.At(x, y, c) = static_cast<std::uint8_t>(std::clamp(v - 10 * c, 0, 255));
        }
    return p;
}

} // namespace

TEST(EdfFrequency, TwoIdenticalFramesGiveTheLowPassCopyAndProgressFillsTheSpan)
{
    const EdfPicture frame = Structured(96, 80);
    const EdfPicture expected = ComplexLowPass(frame, true);
    // The span is the part of the progress scale left to this step: with 90 the codes may start no
    // lower than 10, with 100 at 0. Either way they end at 100.
    for (int span : {100, 90}) {
        EdfPicture out(96, 80);
        EdfRecorder rec;
        EdfRunFlag run{1};
        // The same pointer twice: frames that already coincide leave the low-pass copy as the
        // expected result.
        const std::uint8_t* items[] = {frame.px.data(), frame.px.data()};
        ASSERT_TRUE(EdfFuseFrequency(items, 2, 96, 80, out.px.data(), &EdfRecorder::Callback, &rec, &run, span));
        int worst = 0;
        for (std::size_t i = 0; i < out.px.size(); ++i)
            worst = std::max(worst, std::abs(int(out.px[i]) - int(expected.px[i])));
        // One level of difference is allowed for rounding between the reference's transforms and
        // the engine's.
        EXPECT_LE(worst, 1) << span;
        ASSERT_FALSE(rec.codes.empty());
        EXPECT_TRUE(std::is_sorted(rec.codes.begin(), rec.codes.end()));
        EXPECT_GE(rec.codes.front(), 100 - span);
        EXPECT_EQ(rec.codes.back(), 100);
    }
}

TEST(EdfFrequency, FramesThatCannotBeRegisteredGiveMinusOne)
{
    EdfPicture flat(64, 64);
    // An even grey offers no feature to match, so the pair with the textured picture cannot be
    // registered. The other case has just one frame.
    std::fill(flat.px.begin(), flat.px.end(), 120);
    const EdfPicture textured = Structured(64, 64);
    struct Case {
        std::vector<const std::uint8_t*> frames;
    } cases[] = {{{textured.px.data()}}, {{textured.px.data(), flat.px.data()}}};
    for (const Case& c : cases) {
        EdfPicture out(64, 64);
        EdfRecorder rec;
        EdfRunFlag run{1};
        EXPECT_FALSE(EdfFuseFrequency(c.frames.data(), static_cast<std::uint32_t>(c.frames.size()), 64, 64,
                                      out.px.data(), &EdfRecorder::Callback, &rec, &run, 100));
        EXPECT_EQ(rec.Last(), EdfCodeFailed);
        // Exactly one negative code, so the failure is not reported a second time on the way out.
        EXPECT_EQ(std::count_if(rec.codes.begin(), rec.codes.end(), [](int code) { return code < 0; }), 1);
    }
    // A file job whose fusion fails frees the result block it asked for (the sanitizer build's
    // leak check sees it otherwise) and hands nothing over.
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("edffreq" + std::to_string(::getpid()));
    fs::create_directories(dir);
    PackedDib dib = DibAllocate(64, 64, 24);
    std::memcpy(DibPixels(dib), flat.px.data(), flat.px.size());
    const std::wstring path = (dir / "flat.bmp").wstring();
    ImageInfo info{};
    ASSERT_NE(Graviel_Save(path.c_str(), dib, &info), 0);
    std::free(dib);
    const wchar_t* paths[] = {path.c_str(), path.c_str()};
    EdfRecorder rec;
    EdfRunFlag run{1};
    EdfRunFileJob(paths, 2, 2, EdfParams{1}, &EdfRecorder::Callback, &rec, &run);
    // Shows that a block was asked for before the fusion failed. The job has released it by now,
    // so this pointer may only be compared, neither read nor freed.
    EXPECT_NE(rec.block, nullptr);
    EXPECT_EQ(rec.Last(), EdfCodeFailed);
    EXPECT_EQ(std::count(rec.codes.begin(), rec.codes.end(), 0), 0);
    fs::remove_all(dir);
}

namespace {

// A smooth picture of several scales that can be sampled anywhere, so a shifted, scaled or
// turned copy is exact rather than interpolated.
double EdfWave(double x, double y, int c)
{
    // The phase differs per channel, so the channels are not copies of each other. The amplitudes
    // add up to 100 around 128, which keeps values within 28 to 228 and clear of clipping.
    const double p = 1.7 * c;
    return 128 + 38 * std::sin(x / 6.1 + y / 9.3 + p) + 30 * std::sin(x / 19.0 - y / 14.0 + 2 * p) +
           22 * std::cos(x / 41.0 + y / 33.0 - p) + 10 * std::sin((x - y) / 3.7 + p);
}

// The picture sampled at map(x, y), in padded-plane coordinates (the image starts at `margin`).
template <class Map> EdfPicture EdfSampled(int w, int h, int margin, Map map)
{
    // The map receives a position in the padded plane and returns through its last two arguments
    // where to read the wave. One margin serves both axes, so it shifts the content equally in x
    // and y.
    EdfPicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sx = 0, sy = 0;
            map(double(x + margin), double(y + margin), sx, sy);
            for (int c = 0; c < 3; ++c)
                *p.At(x, y, c) = static_cast<std::uint8_t>(std::clamp(EdfWave(sx, sy, c) + 0.5, 0.0, 255.0));
        }
    return p;
}

// An engine with the frames loaded and its workers started, as a job has it before aligning.
struct EdfLoaded {
    EdfEngine engine;
    explicit EdfLoaded(const std::vector<EdfPicture>& frames, EdfRunFlag* run = nullptr) : engine(nullptr, nullptr, run)
    {
        // Count and size come before Allocate, loading comes after it, and the workers start last.
        // The size is taken from the first frame, so the list must not be empty.
        engine.SetFrameCount(static_cast<int>(frames.size()));
        engine.SetSize(frames[0].w, frames[0].h);
        EXPECT_TRUE(engine.Allocate());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(engine.LoadFrame(static_cast<int>(i), frames[i].px.data()), 0);
        engine.StartWorkers();
    }
    // The image pixels of frame `index` as they are now.
    EdfPicture Frame(int index)
    {
        EdfPicture p(engine.Width(), engine.Height());
        // Frames lie in the pool under their own index. ReleaseKeep afterwards preserves the
        // pixels, so a test can look at a frame and go on using the engine.
        auto* f = static_cast<std::uint32_t*>(engine.Pool().Acquire(index));
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                for (int c = 0; c < 3; ++c)
                    *p.At(x, y, c) = static_cast<std::uint8_t>(
                        *EdfEngine::Pixel(f, engine.PaddedWidth(), engine.Margin() + x, engine.Margin() + y) >>
                        (8 * c));
        engine.Pool().ReleaseKeep(index);
        return p;
    }
};

// Centre of the padded plane, not of the image: a size of 100 is padded to 108 and gives 54.
// Scales and turns in the tests are taken about this point.
int EdfPlaneCentre(int size) { return static_cast<int>(EdfPaddedSize(size) / 2); }

// PSNR of two pictures without a border of `border` pixels.
double EdfInnerPsnr(const EdfPicture& p, const EdfPicture& q, int border)
{
    // Crops both pictures to the same inner rectangle first; each side must be longer than twice
    // the border.
    EdfPicture a(p.w - 2 * border, p.h - 2 * border), b(a.w, a.h);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int c = 0; c < 3; ++c) {
                *a.At(x, y, c) = p.Get(x + border, y + border, c);
                *b.At(x, y, c) = q.Get(x + border, y + border, c);
            }
    return EdfPsnr(a, b);
}

} // namespace

TEST(EdfAlign, TheMeasureRefusesShiftsAndScalesBeyondTheLimits)
{
    const int n = 128, m = 96;
    std::vector<std::uint32_t> a(static_cast<std::size_t>(n) * m), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A fixed multiplication scatters the values, so neighbouring samples are unrelated and
        // even a shift of one pixel is costly. The second plane is the first one moved on by 7
        // samples.
        a[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
        b[i] = a[(i + 7) % a.size()];
    }
    const EdfPlaneView fa{a.data(), n, m, n}, fb{b.data(), n, m, n};
    struct Case {
        int dx, dy;
        double scale;
        bool refused;
    };
    // An eighth of the plane is the largest shift allowed: 128 / 8 = 16 passes and 17 does not, 96
    // / 8 = 12 passes and 13 does not. Scales may differ by about 5 percent either way.
    for (const Case c :
         {Case{16, 0, 1, false}, Case{17, 0, 1, true}, Case{0, -12, 1, false}, Case{0, 13, 1, true},
          Case{0, 0, 1 / 1.05, false}, Case{0, 0, 1.06, true}, Case{0, 0, 0.94, true}, Case{-17, 0, 1, true}})
        EXPECT_EQ(EdfAlignMeasure(fa, fb, c.dx, c.dy, c.scale) == kEdfAlignPenalty, c.refused)
            << c.dx << "," << c.dy << " " << c.scale;
    // Edge samples read clamped sources, so even a plane against itself measures above 0; its
    // own position is still the best.
    EXPECT_LT(EdfAlignMeasure(fa, fa, 0, 0, 1), EdfAlignMeasure(fa, fa, 1, 0, 1));
    EXPECT_LT(EdfAlignMeasure(fa, fa, 0, 0, 1), EdfAlignMeasure(fa, fa, 0, -1, 1));
    EXPECT_LT(EdfAlignMeasure(fa, fa, 0, 0, 1), EdfAlignMeasure(fa, fb, 0, 0, 1));
    // The disc leaves out what lies beyond its radius.
    EXPECT_LT(EdfAlignMeasure(fa, fb, 0, 0, 1, 20 * 20), EdfAlignMeasure(fa, fb, 0, 0, 1));
}

TEST(EdfAlign, IdenticalFramesStayWhereTheyAreAndOnlyTheirBrightnessChanges)
{
    const int w = 200, h = 150, margin = static_cast<int>((EdfPaddedSize(h) - h) / 2);
    const EdfPicture base = EdfSampled(w, h, margin, [](double x, double y, double& sx, double& sy) {
        sx = x;
        sy = y;
    });
    // The first frame is darker: equalisation brings it to the last frame's brightness.
    EdfPicture dark = base;
    // Three quarters of the brightness: a value of 200 becomes 150, which equalisation has to
    // undo.
    for (auto& v : dark.px) v = static_cast<std::uint8_t>(v * 3 / 4);
    for (int mode : {1, 2}) {
        EdfLoaded loaded({dark, base, base});
        ASSERT_EQ(loaded.engine.Align(mode, 100), 0);
        // Entry v describes how frame v lies against frame v - 1, so the first meaningful entry is
        // 1.
        for (int v : {1, 2}) {
            const EdfPairTransform& t = loaded.engine.PairTransforms()[static_cast<std::size_t>(v)];
            EXPECT_EQ(t.dx, 0) << mode;
            EXPECT_EQ(t.dy, 0) << mode;
            EXPECT_DOUBLE_EQ(t.scale, 1.0) << mode;
            EXPECT_DOUBLE_EQ(t.angle, 0.0) << mode;
        }
        for (int f = 0; f < 3; ++f) EXPECT_FALSE(loaded.engine.Warped(f)) << mode;
        const EdfEngine::Rect& r = loaded.engine.ImageRect();
        EXPECT_EQ(r.left, loaded.engine.Margin());
        // Right is inclusive, hence the - 1. With nothing moved, the rectangle still spans the
        // full image width.
        EXPECT_EQ(r.right, loaded.engine.Margin() + w - 1);
        // The last frame is the reference for both position and brightness, so it must come
        // through byte for byte.
        EXPECT_EQ(loaded.Frame(2).px, base.px) << mode;
        int worst = 0;
        const EdfPicture first = loaded.Frame(0);
        for (std::size_t i = 0; i < base.px.size(); ++i) worst = std::max(worst, std::abs(first.px[i] - base.px[i]));
        // Darkening in whole numbers lost some detail, 200 and 201 both becoming 150, so the
        // restored frame is only required to be within 3 levels.
        EXPECT_LE(worst, 3) << mode;
    }
}

TEST(EdfAlign, ShiftScaleAndTurnAreFound)
{
    const int w = 256, h = 224;
    const double cx = EdfPlaneCentre(w), cy = EdfPlaneCentre(h);
    // The smaller of the two margins is used for both axes, since the sampling helper takes a
    // single value.
    const int margin = static_cast<int>(std::min(EdfPaddedSize(w) - w, EdfPaddedSize(h) - h) / 2);
    const auto same = [](double x, double y, double& sx, double& sy) {
        sx = x;
        sy = y;
    };
    const EdfPicture reference = EdfSampled(w, h, margin, same);
    {
        // Frame 1 shows at u what frame 0 shows at s (u - c) + c + d.
        const double s = 1.02, dx = 6, dy = -4;
        const EdfPicture moved = EdfSampled(w, h, margin, [&](double x, double y, double& sx, double& sy) {
            sx = s * (x - cx) + cx + dx;
            sy = s * (y - cy) + cy + dy;
        });
        EdfLoaded loaded({reference, moved});
        ASSERT_EQ(loaded.engine.Align(1, 0), 0);
        const EdfPairTransform& t = loaded.engine.PairTransforms()[1];
        EXPECT_NEAR(t.dx, dx, 1);
        EXPECT_NEAR(t.dy, dy, 1);
        EXPECT_NEAR(t.scale, s, 0.005);
        // More than two levels shows that the search went through reduced sizes and not just the
        // full one.
        EXPECT_GT(t.levels, 2);
        // Frame 0 was warped into frame 1's geometry: it now matches frame 1 away from the
        // uncovered border, and the image rectangle lost that border.
        EXPECT_TRUE(loaded.engine.Warped(0));
        EXPECT_FALSE(loaded.engine.Warped(1));
        // The outer 16 pixels are left out because the warp has no source there. 30 dB corresponds
        // to a root mean square error of about 8 levels.
        EXPECT_GT(EdfInnerPsnr(loaded.Frame(0), moved, 16), 30.0);
        const EdfEngine::Rect& r = loaded.engine.ImageRect();
        // Scale and shift uncover part of the border, so the common rectangle must be smaller than
        // the frame in both directions.
        EXPECT_LT(r.right - r.left + 1, w);
        EXPECT_LT(r.bottom - r.top + 1, h);
    }
    {
        // Frame 1 turned by 2 degrees about the plane's centre: the turn that brings it back
        // onto frame 0 is -2 degrees (maximum angle 3.0 degrees, as the wizard's 30).
        const double turn = 2.0 * 3.14159265358979 / 180, co = std::cos(turn), si = std::sin(turn);
        const EdfPicture turned = EdfSampled(w, h, margin, [&](double x, double y, double& sx, double& sy) {
            sx = co * (x - cx) - si * (y - cy) + cx;
            sy = si * (x - cx) + co * (y - cy) + cy;
        });
        EdfLoaded loaded({reference, turned});
        ASSERT_EQ(loaded.engine.Align(2, 300), 0);
        const EdfPairTransform& t = loaded.engine.PairTransforms()[1];
        // Angles are in hundredths of a degree: -200 is -2 degrees, the tolerance of 20 is 0.2
        // degrees, and the limit of 300 passed to Align is 3 degrees.
        EXPECT_NEAR(t.angle, -200, 20);
        EXPECT_LE(std::abs(t.dx), 1);
        EXPECT_LE(std::abs(t.dy), 1);
        EXPECT_NEAR(t.scale, 1.0, 0.01);
        EXPECT_TRUE(loaded.engine.Warped(0));
        EXPECT_GT(EdfInnerPsnr(loaded.Frame(0), turned, 16), 30.0);
    }
    {
        // A shift of a quarter of the size lies beyond the search's reach: never chosen.
        const EdfPicture far = EdfSampled(w, h, margin, [&](double x, double y, double& sx, double& sy) {
            sx = x + w / 4;
            sy = y;
        });
        EdfLoaded loaded({reference, far});
        ASSERT_EQ(loaded.engine.Align(1, 0), 0);
        const EdfPairTransform& t = loaded.engine.PairTransforms()[1];
        // The shift of 64 cannot be found, so the test only demands that the answer stays inside
        // the limits: an eighth of the padded size, and a scale within 5 percent.
        EXPECT_LE(std::abs(t.dx), static_cast<int>(EdfPaddedSize(w)) / 8);
        EXPECT_LE(std::abs(t.dy), static_cast<int>(EdfPaddedSize(h)) / 8);
        EXPECT_GE(1 / t.scale, 0.95);
        EXPECT_LE(1 / t.scale, 1.05);
    }
}

TEST(EdfAlign, TinyFramesAreSearchedAtFullSizeOnly)
{
    const int w = 24, h = 20, margin = static_cast<int>((EdfPaddedSize(h) - h) / 2);
    // Guards the premise of the test: 24 is padded to less than 33, small enough that the search
    // uses a single level.
    ASSERT_LT(EdfPaddedSize(w), 33);
    const EdfPicture a = EdfSampled(w, h, margin, [](double x, double y, double& sx, double& sy) {
        sx = x;
        sy = y;
    });
    const EdfPicture b = EdfSampled(w, h, margin, [](double x, double y, double& sx, double& sy) {
        sx = x + 2;
        sy = y;
    });
    // Frame 1 is two pixels away from frame 0, and frame 2 equals frame 1, so the pairs must give
    // exactly 2 and 0.
    EdfLoaded loaded({a, b, b});
    ASSERT_EQ(loaded.engine.Align(1, 0), 0);
    EXPECT_EQ(loaded.engine.PairTransforms()[1].levels, 1);
    EXPECT_EQ(loaded.engine.PairTransforms()[1].dx, 2);
    EXPECT_EQ(loaded.engine.PairTransforms()[2].dx, 0);
    // And through the job: a one-pixel-high stack aligns and fuses too.
    for (int frameHeight : {20, 1}) {
        const EdfPicture one = EdfTexture(w, frameHeight, 5);
        std::vector<const std::uint8_t*> items{one.px.data(), one.px.data()};
        EdfPicture out(w, frameHeight);
        EdfRecorder rec;
        EdfRunFlag run{1};
        // The method argument carries two choices: the low byte is the fusion method, here 0, and
        // the next byte the alignment mode, here 2.
        EdfRunMemoryJob(items.data(), 2, w, frameHeight, out.px.data(), 2 << 8, EdfParams{100, 100, 100, 0, 0, 10},
                        &EdfRecorder::Callback, &rec, &run);
        EXPECT_EQ(rec.Last(), 0) << frameHeight;
    }
}

TEST(EdfAlign, AShiftedStackFusesAsTheUnshiftedOne)
{
    // A focus stack: each frame sharp in one band; every frame but the last is moved.
    const int w = 240, h = 240, n = 4, band = h / n;
    const int margin = static_cast<int>((EdfPaddedSize(w) - w) / 2);
    const double cx = EdfPlaneCentre(w), cy = EdfPlaneCentre(h);
    struct Move {
        double dx, dy, s;
    };
    // The last frame stays put because the others are aligned to it; moving it would shift the
    // result against the reference.
    const Move moves[n] = {{5, -3, 1.0}, {-4, 2, 1.015}, {3, 4, 1.0}, {0, 0, 1.0}};
    auto stack = [&](bool moved) {
        std::vector<EdfPicture> frames;
        for (int f = 0; f < n; ++f) {
            const Move mv = moved ? moves[f] : Move{0, 0, 1};
            const auto map = [&](double x, double y, double& sx, double& sy) {
                sx = mv.s * (x - cx) + cx + mv.dx;
                sy = mv.s * (y - cy) + cy + mv.dy;
            };
            const EdfPicture sharp = EdfSampled(w, h, margin, map);
            EdfPicture frame = EdfBlur(sharp, 3);
            // The sharp band follows the picture, so it moves with the frame.
            for (int y = 0; y < h; ++y) {
                // Picture row shown at frame row y. For frame 0, with a shift of -3 and scale 1,
                // it is y - 3, so the sharp band 0 to 59 lies in rows 3 to 62.
                const double picY = mv.s * (y + margin - cy) + cy + mv.dy - margin;
                if (picY < f * band || picY >= (f + 1) * band) continue;
                std::memcpy(frame.At(0, y, 0), &sharp.px[static_cast<std::size_t>(y) * EdfStride(w)],
                            static_cast<std::size_t>(EdfStride(w)));
            }
            frames.push_back(frame);
        }
        return frames;
    };
    const std::vector<EdfPicture> still = stack(false), moved = stack(true);
    auto fuse = [&](const std::vector<EdfPicture>& frames, int alignMode, int workers) {
        EdfEngine::ForceWorkerCount(workers);
        std::vector<const std::uint8_t*> items;
        for (const EdfPicture& f : frames) items.push_back(f.px.data());
        EdfPicture out(w, h);
        EdfRecorder rec;
        EdfRunFlag run{1};
        EdfRunMemoryJob(items.data(), n, w, h, out.px.data(), alignMode << 8, EdfParams{100, 100, 100},
                        &EdfRecorder::Callback, &rec, &run);
        EdfEngine::ForceWorkerCount(-1);
        EXPECT_EQ(rec.Last(), 0);
        // Code 30 must appear exactly when alignment was asked for, which shows that mode 0 skips
        // the step altogether.
        EXPECT_EQ(std::find(rec.codes.begin(), rec.codes.end(), 30) != rec.codes.end(), alignMode != 0);
        return out;
    };
    // The unshifted stack is aligned as well, so the two results have gone through the same steps
    // and differ only by the moves.
    const EdfPicture reference = fuse(still, 1, 0);
    const EdfPicture aligned = fuse(moved, 1, 0);
    const EdfPicture unaligned = fuse(moved, 0, 0);
    // Away from the border the moves uncovered, the aligned fusion is the unshifted one.
    const double good = EdfInnerPsnr(aligned, reference, 12), bad = EdfInnerPsnr(unaligned, reference, 12);
    EXPECT_GT(good, 30.0);
    // Ten decibels more means a mean squared error at least ten times smaller than without
    // alignment.
    EXPECT_GT(good, bad + 10.0);

    // The workers share the search and the warps without changing a byte.
    EXPECT_EQ(fuse(moved, 1, 4).px, aligned.px);
}

TEST(EdfAlign, CancelAndMemoryFailureEndTheJobWithTheirCodes)
{
    const EdfPicture a = EdfTexture(160, 160, 11), b = EdfTexture(160, 160, 12);
    {
        // Cancelled after the first pair was searched: -4, nothing after it, no result.
        struct Cancelling : EdfRecorder {
            EdfRunFlag* run = nullptr;
            static void* Callback(void* item, std::int32_t w, std::int32_t h, void* context, std::int32_t code)
            {
                // The context arrives as void* and has to be cast back to the type that was passed
                // in; only then is it converted to the base class for recording.
                auto* self = static_cast<Cancelling*>(context);
                // Clears the flag on a code strictly between 20 and 30, so the job is stopped
                // inside the alignment and code 30 must never follow.
                if (code > 20 && code < 30) self->run->store(0);
                return EdfRecorder::Callback(item, w, h, static_cast<EdfRecorder*>(self), code);
            }
        } rec;
        EdfRunFlag run{1};
        rec.run = &run;
        std::vector<const std::uint8_t*> items{a.px.data(), b.px.data(), a.px.data()};
        EdfPicture out(160, 160);
        EdfRunMemoryJob(items.data(), 3, 160, 160, out.px.data(), 1 << 8, EdfParams{100, 100, 100},
                        &Cancelling::Callback, &rec, &run);
        ASSERT_FALSE(rec.codes.empty());
        EXPECT_EQ(rec.codes.back(), EdfCodeCancelled);
        EXPECT_EQ(std::find(rec.codes.begin(), rec.codes.end(), 30), rec.codes.end());
        EXPECT_EQ(std::count(rec.codes.begin(), rec.codes.end(), 0), 0);
    }
    {
        // The alignment's work planes cannot be had: -3.
        EdfLoaded loaded({a, b});
        g_edfallocs = g_edffrees = 0;
        g_edffailAt = 1;
        // Swapped in after the frames are loaded, so the first allocation it sees, the one that
        // fails, is made by Align itself.
        loaded.engine.Pool().SetAllocator({&EdfCountingAlloc, &EdfCountingFree});
        EXPECT_EQ(loaded.engine.Align(1, 0), EdfCodeOutOfMemory);
        EXPECT_GE(g_edfallocs, 1);
        // Switched off again so that later allocations through this allocator are not refused.
        g_edffailAt = 0;
    }
}
