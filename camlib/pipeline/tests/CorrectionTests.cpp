/*
 * Checks the pixel corrections on frames small enough to work out by hand: defect and hot pixel
 * repair, gains and dark subtraction. The fixture tests arm a one-push, feed frames until the
 * target count is met, and read the gains or dark plane built from the sums. The file tests write
 * such planes out and read them back; a refused import has to leave the loaded plane and its flags
 * as they were. Expected values taken from a buffer are saved before the call, since the repairs
 * work in place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "RoadsTestSupport.h"
#include "pipeline/CorrectionKernels.h"
#include "pipeline/FlatDarkField.h"

using namespace roadstest;

namespace {

// Values step by 1 along a row and by 7 down a column, so the neighbours of a sample can be told
// apart. They wrap at 256: (99, 99) is 99 + 693 = 792, stored as 24.
std::vector<std::uint8_t> Gradient(int w, int h)
{
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(x + 7 * y);
    return v;
}

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("roads_") + std::to_string(::getpid()) + "_" + name))
        .string();
}

std::size_t FileSize(const std::string& path) { return static_cast<std::size_t>(std::filesystem::file_size(path)); }

} // namespace

TEST(CorrectionKernels, DefectsOnAMosaicUseSameColourNeighboursAndTheBorderRule)
{
    const int w = 100, h = 100;
    auto img = Gradient(w, h);
    auto at = [&](int x, int y) { return img[static_cast<std::size_t>(y) * w + x]; };
    const std::uint8_t v25 = at(2, 5), v52 = at(5, 2);
    // On the mosaic the same colour lies two samples away, so the mean takes rows 3 and 7 and
    // columns 3 and 7: (26 + 54 + 38 + 42) >> 2 = 40. On the border one sample is copied from two
    // steps inwards: (0, 5) becomes 37, the value of (2, 5).
    const unsigned mean = (at(5, 3) + at(5, 7) + at(3, 5) + at(7, 5)) >> 2;
    const DefectPixelEntry e[] = {{0, 5, 1}, {5, 0, 1}, {5, 5, 1}};
    PL_CorrectDefectsBayer(3, e, w, h, img.data(), nullptr);
    EXPECT_EQ(at(0, 5), v25);
    EXPECT_EQ(at(5, 0), v52);
    EXPECT_EQ(at(5, 5), mean);
}

TEST(CorrectionKernels, EntriesMarkedNotUsableAreLeftAlone)
{
    const int w = 20, h = 10;
    // A zero in the third member marks the entry not usable. Two of the entries sit on opposite
    // corners, where the edge cuts the neighbourhood off.
    const DefectPixelEntry e[] = {{4, 4, 0}, {0, 0, 0}, {19, 9, 0}};
    auto a = Gradient(w, h), b = a;
    PL_CorrectDefectsBayer(3, e, w, h, a.data(), nullptr);
    EXPECT_EQ(a, b);
    PL_CorrectDefectsMono(3, e, w, h, a.data(), nullptr);
    EXPECT_EQ(a, b);
    std::vector<std::uint8_t> packed(2 * w * h);
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 13);
    auto packedCopy = packed;
    PL_CorrectDefectPixelsPacked(3, e, w, h, packed.data());
    EXPECT_EQ(packed, packedCopy);
}

TEST(CorrectionKernels, RoiSkipsEntriesOutsideAndMovesTheOthers)
{
    const RECT roi{10, 10, 20, 20};
    auto img = Gradient(10, 10); // the ROI's samples
    auto copy = img;
    // Right and bottom of the ROI are exclusive: x = 20 and y = 20 are already outside, as is x =
    // 9 on the left.
    const DefectPixelEntry outside[] = {{20, 15, 1}, {15, 20, 1}, {9, 15, 1}};
    PL_CorrectDefectsMono(3, outside, 200, 200, img.data(), &roi);
    EXPECT_EQ(img, copy);
    // Entries are in full-frame coordinates while the buffer starts at the ROI's corner: (15, 14)
    // less (10, 10) is (5, 4), index 45 at a row width of 10. The mono repair averages the direct
    // neighbours: (26 + 40 + 32 + 34) >> 2 = 33.
    const DefectPixelEntry inside[] = {{15, 14, 1}};
    PL_CorrectDefectsMono(1, inside, 200, 200, img.data(), &roi);
    const auto at = [&](int x, int y) { return copy[static_cast<std::size_t>(y) * 10 + x]; };
    EXPECT_EQ(img[4 * 10 + 5], (at(5, 3) + at(5, 5) + at(4, 4) + at(6, 4)) >> 2);
}

TEST(CorrectionKernels, PackedRepairsNearEveryEdgeStayInsideTheFrame)
{
    const int w = 6, h = 4;
    // Guard bytes around the frame catch any read or write outside it.
    std::vector<std::uint8_t> buf(64 + 2 * w * h + 64, 0xEE);
    std::uint8_t* f = buf.data() + 64;
    // Both bytes of a pixel hold 10 * x + y, so a value names its place: 52 is (5, 2). The corner
    // expects (1 + 10) >> 1 = 5, and (5, 3) goes from 53 to 52.
    for (int i = 0; i < 2 * w * h; ++i) f[i] = static_cast<std::uint8_t>(10 * (i / 2 % w) + i / (2 * w));
    const auto p = [&](int x, int y) { return f[2 * (y * w + x)]; };
    const unsigned below01 = p(0, 1), right10 = p(1, 0);
    const unsigned expectCorner = (below01 + right10) >> 1; // (0,0): no row above, no left pixel
    const unsigned expectOddLast = p(5, 2);                 // (5,3): odd, only the row above lies inside
    const DefectPixelEntry e[] = {{0, 0, 1}, {5, 3, 1}};
    PL_CorrectDefectPixelsPacked(2, e, w, h, f);
    EXPECT_EQ(p(0, 0), expectCorner);
    EXPECT_EQ(p(5, 3), expectOddLast);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(buf[i], 0xEE);
        EXPECT_EQ(buf[64 + 2 * w * h + i], 0xEE);
    }
}

TEST(CorrectionKernels, FlatFieldSaturatesAndDarkFieldFloorsAtZero)
{
    std::uint16_t s16[2] = {65535, 1000};
    // Gains are fixed point with 65536 as 1.0, so 98304 is 1.5: 1000 becomes 1500 and 100 becomes
    // 150, while 65535 and 200 would pass the top of their type and stop at 65535 and 255.
    const std::uint32_t gains[2] = {98304, 98304};
    PL_ApplyFlatField16(2, 1, s16, 16, gains);
    EXPECT_EQ(s16[0], 65535);
    EXPECT_EQ(s16[1], 1500);
    std::uint8_t s8[2] = {200, 100};
    PL_ApplyFlatField(2, 1, s8, 8, gains);
    EXPECT_EQ(s8[0], 255);
    EXPECT_EQ(s8[1], 150);
    // 8 - 10 would wrap to 254 in a byte; the floor makes it 0.
    std::uint8_t d[2] = {8, 30};
    const std::uint8_t dark[2] = {10, 10};
    PL_SubtractDarkField(2, 1, d, dark);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 20);
}

TEST(CorrectionKernels, HotPixelRepairOnASmallerFrameNeverLeavesIt)
{
    RoadSetup s;
    s.width = 32;
    s.height = 32;
    auto c = Make(s);
    ASSERT_TRUE(c);
    // Pixels of a 32 x 32 dark frame; the frame is now an ROI of 8 x 8.
    c->hotPixelList = {30, 30, 7, 3, 4, 4, 2, 2};
    const int w = 8, h = 8;
    // The rear guard is long enough to take a stray repair: (30, 30) at a row width of 8 is offset
    // 270 from f, byte 334 of the 384 in buf, so the write is caught instead of landing outside
    // the vector.
    std::vector<std::uint8_t> buf(64 + w * h + 256, 0xEE);
    std::uint8_t* f = buf.data() + 64;
    for (int i = 0; i < w * h; ++i) f[i] = static_cast<std::uint8_t>(i);
    PL_RepairHotPixels(w, h, f, c.get());
    for (std::size_t i = 0; i < buf.size(); ++i)
        if (i < 64 || i >= 64u + w * h) {
            ASSERT_EQ(buf[i], 0xEE) << i;
        }
    EXPECT_EQ(f[4 * w + 4], (f[2 * w + 4] + f[6 * w + 4] + f[4 * w + 2] + f[4 * w + 6]) >> 2);
    EXPECT_EQ(f[3 * w + 7], 3 * w + 7); // its neighbourhood leaves the frame
    EXPECT_EQ(f[2 * w + 2], 2 * w + 2);
}

// An 8 x 6 context whose flat and dark hooks both count into hookCalls. A test arms a one-push
// with StartFlat or StartDark, then feeds frames; the flag falling back to 0 tells that the target
// was met.
struct OnePushFixture : ::testing::Test {
    Ctx ctx;
    int hookCalls = 0;
    void SetUp() override
    {
        RoadSetup s;
        s.width = 8;
        s.height = 6;
        ctx = Make(s);
        ASSERT_TRUE(ctx);
        ctx->flatFieldHook.fn = [](void* p) { ++*static_cast<int*>(p); };
        ctx->flatFieldHook.context = &hookCalls;
        ctx->darkFieldHook = ctx->flatFieldHook;
    }
    // Count and sums are cleared and the flag raised under one lock, so a holder of the mutex
    // cannot meet a new target with old sums. A target of 0 becomes 1; n has to stay at 255 or
    // below, as 256 would be stored as 0.
    void StartFlat(int n)
    {
        std::lock_guard lock(ctx->flatFieldMutex);
        ctx->flatFieldTarget = static_cast<std::uint8_t>(n ? n : 1);
        ctx->flatFieldCount = 0;
        std::fill(ctx->flatFieldSums.begin(), ctx->flatFieldSums.end(), 0u);
        ctx->flatFieldOnePush = 1;
    }
    void StartDark(int n)
    {
        std::lock_guard lock(ctx->darkFieldMutex);
        ctx->darkFieldTarget = static_cast<std::uint8_t>(n ? n : 1);
        ctx->darkFieldCount = 0;
        std::fill(ctx->darkFieldSums.begin(), ctx->darkFieldSums.end(), 0u);
        ctx->darkFieldOnePush = 1;
    }
};

TEST_F(OnePushFixture, OneFrameCompletesAFlatOnePushWithClassMeanGains)
{
    StartFlat(1);
    std::vector<std::uint8_t> frame(48, 100);
    frame[9] = 0; // a sample whose sum is 0 gets the class total over the class count
    PL_AccumulateFlatField(ctx.get(), frame.data(), 8, 6);
    EXPECT_EQ(ctx->flatFieldOnePush, 0);
    EXPECT_EQ(ctx->flatFieldPresent, 1);
    EXPECT_EQ(hookCalls, 1);
    ASSERT_GE(ctx->flatFieldGain1.size(), 48u);
    // Sample 9 is (1, 1): its class has 12 samples, total 1100.
    EXPECT_EQ(ctx->flatFieldGain1[9], static_cast<std::uint32_t>(1100.0 * 65536 / 12));
    EXPECT_EQ(ctx->flatFieldGain1[0], 65536u);
    // A gain is the class mean over the sample's own value: 91.67 / 100 gives 60074. For sample 9
    // the division by its own value falls away, leaving 91.67 x 65536 = 6007466. Both are
    // truncated.
    EXPECT_EQ(ctx->flatFieldGain1[47], static_cast<std::uint32_t>(1100.0 * 65536 / (12 * 100))); // same class as (1, 1)
    // A uniform frame gives 1.0 everywhere.
    StartFlat(2);
    std::vector<std::uint8_t> uniform(48, 77);
    PL_AccumulateFlatField(ctx.get(), uniform.data(), 8, 6);
    EXPECT_EQ(ctx->flatFieldOnePush, 1);
    PL_AccumulateFlatField(ctx.get(), uniform.data(), 8, 6);
    EXPECT_EQ(ctx->flatFieldOnePush, 0);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(ctx->flatFieldGain1[i], 65536u);
}

TEST_F(OnePushFixture, ABlackFlatFrameBuildsNothingButEndsTheOnePush)
{
    StartFlat(1);
    std::vector<std::uint8_t> frame(48, 50);
    // One brighter sample keeps its gain off 1.0: the class totals 650, giving 650 x 65536 / (12 x
    // 100) = 35498. Gains reset to 1.0 by the black frame would therefore be noticed.
    frame[3] = 100;
    PL_AccumulateFlatField(ctx.get(), frame.data(), 8, 6);
    const auto gains = ctx->flatFieldGain1;
    ctx->flatFieldEnabled = 1;
    StartFlat(1);
    std::vector<std::uint8_t> black(48, 0);
    PL_AccumulateFlatField(ctx.get(), black.data(), 8, 6);
    EXPECT_EQ(ctx->flatFieldOnePush, 0);
    EXPECT_EQ(ctx->flatFieldPresent, 1);
    EXPECT_EQ(ctx->flatFieldEnabled, 1);
    EXPECT_EQ(ctx->flatFieldGain1, gains);
}

TEST_F(OnePushFixture, DarkOnePushAveragesTheFrames)
{
    StartDark(2);
    std::vector<std::uint8_t> a(48, 4), b(48, 7);
    PL_AccumulateDarkField(ctx.get(), a.data(), 8, 6);
    PL_AccumulateDarkField(ctx.get(), b.data(), 8, 6);
    EXPECT_EQ(ctx->darkFieldPresent, 1);
    EXPECT_EQ(ctx->darkFieldOnePush, 0);
    // (4 + 7) / 2 is cut to 5, not rounded to 6.
    EXPECT_EQ(ctx->darkField1[0], 5);
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(OnePushFixture, RgbSumsKeepNeighbouringPixelsApart)
{
    StartFlat(1);
    const int w = 8, h = 6;
    std::vector<std::uint8_t> rgb(Pitch8(w, 3) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blue differs by column, so sums mixed between neighbours show. The sums are
            // interleaved as the frame is: index 3 is the blue of pixel 1 (11), index 5 its red
            // (90).
            rgb[y * Pitch8(w, 3) + 3 * x] = static_cast<std::uint8_t>(10 + x); // blue
            rgb[y * Pitch8(w, 3) + 3 * x + 1] = 50;
            rgb[y * Pitch8(w, 3) + 3 * x + 2] = 90;
        }
    PL_AccumulateFlatFieldRgb(ctx.get(), rgb.data(), w, h);
    EXPECT_EQ(ctx->flatFieldSums[0], 10u);
    EXPECT_EQ(ctx->flatFieldSums[3], 11u);
    EXPECT_EQ(ctx->flatFieldSums[5], 90u);
    EXPECT_EQ(ctx->flatFieldPresent, 1);
}

TEST(FlatDarkFiles, DarkFieldFilesHaveTheirSizeAndDepth)
{
    RoadSetup s;
    s.width = 1280;
    s.height = 960;
    auto c8 = Make(s);
    s.wide = true;
    s.formats[2] = 1; // 12 bits
    auto c16 = Make(s);
    ASSERT_TRUE(c8 && c16);
    const std::string p8 = TempPath("a.dfc"), p16 = TempPath("b.dfc");
    EXPECT_EQ(PL_DfcExport(c8.get(), p8.c_str(), 1280, 960), E_UNEXPECTED); // nothing to export yet
    c8->darkField1.assign(1280 * 960, 3);
    c8->darkFieldPresent = 1;
    c16->darkField1.assign(2 * 1280 * 960, 1);
    c16->darkFieldPresent = 1;
    EXPECT_EQ(PL_DfcExport(c8.get(), p8.c_str(), 1280, 960), S_OK);
    EXPECT_EQ(PL_DfcExport16(c16.get(), p16.c_str(), 1280, 960), S_OK);
    EXPECT_EQ(FileSize(p8), 25u + 1228800u);
    EXPECT_EQ(FileSize(p16), 25u + 2 * 1228800u);
    std::ifstream in(p16, std::ios::binary);
    std::vector<char> head(25);
    in.read(head.data(), 25);
    EXPECT_EQ(static_cast<std::uint8_t>(head[24]), 12);
    EXPECT_EQ(std::memcmp(head.data(), kDfcFileTag, 16), 0);
    EXPECT_EQ(PL_DfcExport(c8.get(), p8.c_str(), 1281, 960), E_INVALIDARG); // above the planes
    std::remove(p8.c_str());
    std::remove(p16.c_str());
}

TEST(FlatDarkFiles, BadImportsLeaveTheDarkFieldAppliedAsItWas)
{
    RoadSetup s;
    s.width = 16;
    s.height = 8;
    auto c8 = Make(s);
    s.wide = true;
    s.formats[2] = 1;
    auto c16 = Make(s);
    ASSERT_TRUE(c8 && c16);
    const std::string good8 = TempPath("g8.dfc"), bad = TempPath("bad.dfc");
    c8->darkField1.assign(128, 9);
    c8->darkFieldPresent = 1;
    ASSERT_EQ(PL_DfcExport(c8.get(), good8.c_str(), 16, 8), S_OK);

    // The 16-bit context holds its own dark field.
    c16->darkField1.assign(256, 0);
    for (int i = 0; i < 128; ++i) reinterpret_cast<std::uint16_t*>(c16->darkField1.data())[i] = 40;
    c16->darkFieldPresent = 1;
    c16->darkFieldEnabled = 1;
    const auto before = c16->darkField1;
    EXPECT_EQ(PL_DfcImport16(c16.get(), good8.c_str(), 16, 8), E_INVALIDARG); // depth 8 into 12

    // A 12-bit file is built from the good 8-bit one: tag and size are kept, byte 24 gets the new
    // depth, and the samples become 0x0101, 257, unlike the 40 already loaded, so a part taken
    // over would show.
    std::vector<char> bytes(25 + 256);
    {
        std::ifstream in(good8, std::ios::binary);
        in.read(bytes.data(), 25 + 128);
    }
    bytes[24] = 12; // a 12-bit file...
    for (int i = 0; i < 256; ++i) bytes[25 + i] = 1;
    {
        std::ofstream out(bad, std::ios::binary);
        out.write(bytes.data(), 25 + 100); // ...cut short
    }
    EXPECT_EQ(PL_DfcImport16(c16.get(), bad.c_str(), 16, 8), E_INVALIDARG);
    EXPECT_EQ(c16->darkField1, before);
    // The length is now right, 25 + 256, which leaves the flipped tag bit as the reason to refuse.
    bytes[0] ^= 1; // wrong tag, full length
    {
        std::ofstream out(bad, std::ios::binary);
        out.write(bytes.data(), 25 + 256);
    }
    EXPECT_EQ(PL_DfcImport16(c16.get(), bad.c_str(), 16, 8), E_INVALIDARG);
    EXPECT_EQ(c16->darkField1, before);
    EXPECT_EQ(c16->darkFieldPresent, 1);

    // Still applied by the road's dark stage.
    std::vector<std::uint16_t> frame(128, 100), out(Pitch8(16, 3) * 8);
    std::vector<std::uint16_t> copy = frame;
    PL_ProcessFrame16(c16.get(), frame.data(), out.data(), nullptr, nullptr, 1);
    // The dark stage works on the input frame itself: 100 - 40 = 60.
    EXPECT_EQ(frame[0], 60);
    std::remove(good8.c_str());
    std::remove(bad.c_str());
}

TEST(FlatDarkFiles, ImportingTheSameFileTwiceRaisesTheHookOnce)
{
    RoadSetup s;
    s.width = 16;
    s.height = 8;
    auto src = Make(s);
    auto dst = Make(s);
    ASSERT_TRUE(src && dst);
    int calls = 0;
    dst->darkFieldHook.fn = [](void* p) { ++*static_cast<int*>(p); };
    dst->darkFieldHook.context = &calls;
    dst->flatFieldHook = dst->darkFieldHook;
    src->darkField1.assign(128, 5);
    src->darkFieldPresent = 1;
    // 70000 does not fit in 16 bits, so it comes back whole only if the file keeps the gains wider
    // than that.
    src->flatFieldGain1.assign(128, 70000);
    src->flatFieldPresent = 1;
    const std::string d = TempPath("twice.dfc"), f = TempPath("twice.ffc");
    ASSERT_EQ(PL_DfcExport(src.get(), d.c_str(), 16, 8), S_OK);
    ASSERT_EQ(PL_FfcExport(src.get(), f.c_str(), 16, 8), S_OK);
    EXPECT_EQ(FileSize(f), 25u + 4 * 128u);
    EXPECT_EQ(PL_DfcImport(dst.get(), d.c_str(), 16, 8), S_OK);
    // The second import finds the same plane in place and reports S_FALSE without calling the
    // hook. The flat hook shares the counter, hence the 2 further down.
    EXPECT_EQ(PL_DfcImport(dst.get(), d.c_str(), 16, 8), S_FALSE);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dst->darkField1[127], 5);
    EXPECT_EQ(PL_FfcImport(dst.get(), f.c_str(), 16, 8), S_OK);
    EXPECT_EQ(PL_FfcImport(dst.get(), f.c_str(), 16, 8), S_FALSE);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dst->flatFieldGain1[100], 70000u);
    EXPECT_EQ(PL_FfcImport(dst.get(), d.c_str(), 16, 8), E_INVALIDARG); // a .dfc is no .ffc
    std::remove(d.c_str());
    std::remove(f.c_str());
}
