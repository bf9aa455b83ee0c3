// The stages of the pipeline on synthetic frames: white and black balance, tone and level
// tables, colour, vignetting, histograms, the AE marker and the output geometry.
#include <gtest/gtest.h>

#include <random>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PipelineTestSupport.h"
#include "pipeline/ColourStages.h"
#include "pipeline/Demosaic.h"
#include "pipeline/FrameTail.h"
#include "pipeline/StageRows.h"
#include "pipeline/Statistics.h"
#include "pipeline/ToneCurves.h"
#include "pipeline/WhiteBalance.h"
#include "win/SimdCap.h"

using namespace pltest;

namespace {

struct HookLog {
    std::vector<std::array<std::int32_t, 3>> gains;
    std::vector<std::array<std::uint16_t, 3>> levels;
};
void RecordGains(const std::int32_t g[3], void* ctx)
{
    static_cast<HookLog*>(ctx)->gains.push_back({g[0], g[1], g[2]});
}
void RecordLevels(const std::uint16_t l[3], void* ctx)
{
    static_cast<HookLog*>(ctx)->levels.push_back({l[0], l[1], l[2]});
}

// Tail bytes appended behind width x height samples.
std::vector<std::uint8_t> FrameWithTail(int w, int h, std::uint8_t fill, const std::int64_t sums[9])
{
    std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h + kTailStatsSizeWithAbb, fill);
    std::memcpy(f.data() + static_cast<std::size_t>(w) * h, sums, 72);
    return f;
}

} // namespace

TEST(WhiteBalance, EqualEffectiveGainsSwitchTheStageOffAndTellTheIsp)
{
    ContextSpec s;
    s.onCameraIsp = 1;
    auto c = MakeContext(s);
    HookLog log;
    c->ispWhiteBalanceHook = RecordGains;
    c->hookContext = &log;
    for (int g : {256, 512}) {
        c->wbGain[0] = c->wbGain[1] = c->wbGain[2] = g;
        c->wbLutActive = 1;
        c->BuildWhiteBalanceLut();
        EXPECT_EQ(c->wbLutActive, 0);
        ASSERT_FALSE(log.gains.empty());
        EXPECT_EQ(log.gains.back(), (std::array<std::int32_t, 3>{256, 256, 256}));
    }
    // Unequal gains go to the camera normalised to the smallest.
    c->wbGain[0] = 512;
    c->wbGain[1] = c->wbGain[2] = 256;
    c->BuildWhiteBalanceLut();
    EXPECT_EQ(log.gains.back(), (std::array<std::int32_t, 3>{512, 256, 256}));
}

TEST(WhiteBalance, LutFromUnequalGains)
{
    for (bool wide : {false, true}) {
        ContextSpec s;
        s.wide = wide;
        s.formats[2] = 1; // 12 bits in the 16-bit form
        auto c = MakeContext(s);
        c->wbGain[0] = 512;
        c->wbGain[1] = c->wbGain[2] = 256;
        wide ? c->BuildWhiteBalanceLut16() : c->BuildWhiteBalanceLut();
        EXPECT_EQ(c->wbLutActive, 1);
        const int top = c->SampleMax();
        auto lut = [&](int ch, int v) -> int { return wide ? c->wbLut16[ch][v] : c->wbLut8[ch][v]; };
        EXPECT_EQ(lut(0, 100), 200);
        EXPECT_EQ(lut(0, 200), wide ? 400 : 255);
        EXPECT_EQ(lut(0, top), top);
        for (int v = 0; v <= top; v += 7) {
            EXPECT_EQ(lut(1, v), v);
            EXPECT_EQ(lut(2, v), v);
        }
    }
}

TEST(WhiteBalance, MosaicStagesFollowTheClassTable)
{
    // Code 1: even rows R G, odd rows G B.
    const int w = 4, h = 2;
    std::uint8_t data[8] = {10, 20, 30, 40, 50, 16, 17, 8};
    const std::uint8_t levels[3] = {16, 16, 16};
    PL_SubtractBlackLevels(1, levels, w, h, data);
    const std::uint8_t expected[8] = {0, 4, 14, 24, 34, 0, 1, 0};
    EXPECT_EQ(std::memcmp(data, expected, 8), 0);

    std::uint8_t lutR[256], lutG[256], lutB[256];
    for (int v = 0; v < 256; ++v) lutR[v] = 1, lutG[v] = 2, lutB[v] = 3;
    std::uint8_t mosaic[8] = {};
    PL_ApplyWhiteBalanceLut(1, lutR, lutG, lutB, w, h, mosaic);
    const std::uint8_t classes[8] = {1, 2, 1, 2, 2, 3, 2, 3};
    EXPECT_EQ(std::memcmp(mosaic, classes, 8), 0);
    std::uint8_t untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    PL_ApplyWhiteBalanceLut(7, lutR, lutG, lutB, w, h, untouched);
    EXPECT_EQ(untouched[0], 9);

    std::uint16_t wide[4] = {4095, 100, 100, 4000};
    const std::uint16_t levels16[3] = {1000, 200, 4095};
    PL_SubtractBlackLevels16(1, levels16, 2, 2, wide);
    EXPECT_EQ(wide[0], 3095);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[3], 0);
}

TEST(WhiteBalance, OnCameraBlackBalanceReadsTheTailOnlyWhereItCarriesTheSums)
{
    const int w = 20, h = 10;
    const std::int64_t sums[9] = {0, 0, 0, 0, 0, 0, 48 * 10, 56 * 10, 64 * 10};
    for (int carries : {1, 0}) {
        ContextSpec s;
        s.width = w;
        s.height = h;
        s.onCameraIsp = 1;
        s.onCameraBlackBalance = 1;
        s.tailAbb = static_cast<std::uint8_t>(carries);
        auto c = MakeContext(s);
        c->abbRect = {5, 3, 10, 5}; // 5 x 2 = 10 pixels
        c->settings.blackLevel[0] = 7;
        HookLog log;
        c->ispBlackBalanceHook = RecordLevels;
        c->hookContext = &log;
        const auto frame = FrameWithTail(w, h, 0, sums);
        c->ReportBlackBalance(BlackBalanceInit(c.get(), frame.data(), nullptr, 1));
        if (carries) {
            EXPECT_EQ(c->settings.blackLevel[0], 48);
            EXPECT_EQ(c->settings.blackLevel[1], 56);
            EXPECT_EQ(c->settings.blackLevel[2], 64);
            ASSERT_EQ(log.levels.size(), 1u);
        } else {
            EXPECT_EQ(c->settings.blackLevel[0], 7);
            EXPECT_EQ(c->settings.blackLevel[1], 0);
            EXPECT_TRUE(log.levels.empty());
        }
    }
}

TEST(WhiteBalance, SoftwareBlackBalanceMeasuresEachClass)
{
    ContextSpec s;
    s.width = 16;
    s.height = 16;
    s.order = 2; // B G / G R
    auto c = MakeContext(s);
    std::vector<std::uint8_t> frame(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int cls = BayerClassAt(2, x, y); // memory rows
            frame[y * 16 + x] = static_cast<std::uint8_t>(cls == 2 ? 30 : (cls == 1 ? 20 : 10));
        }
    c->abbRect = {2, 2, 12, 12};
    BlackBalanceInit(c.get(), frame.data(), nullptr, 1);
    EXPECT_EQ(c->settings.blackLevel[0], 30);
    EXPECT_EQ(c->settings.blackLevel[1], 20);
    EXPECT_EQ(c->settings.blackLevel[2], 10);
}

TEST(WhiteBalance, AwbOfADarkWindowOrNoCountsIsNeutral)
{
    const std::string key = UniqueKey("awbzero");
    for (bool tempTint : {true, false}) {
        ContextSpec s;
        s.wbMode = tempTint;
        s.registryPath = key.c_str();
        auto c = MakeContext(s);
        std::vector<std::uint8_t> black(static_cast<std::size_t>(s.width) * s.height, 0);
        c->wbGain[0] = 100;
        {
            std::unique_lock settingsLock(c->aeMutex);
            WhiteBalanceInit(c.get(), black.data(), nullptr, 1, settingsLock);
        }
        if (tempTint) {
            EXPECT_EQ(c->settings.temperature, 6503);
            EXPECT_EQ(c->settings.tint, 1000);
            EXPECT_EQ(c->wbGain[0], 256);
            EXPECT_EQ(GetDword(key.c_str(), "WhiteBalanceTemp"), 6503);
        } else {
            EXPECT_EQ(c->wbGain[0], 128);
            EXPECT_EQ(c->wbGain[1], 128);
            EXPECT_EQ(c->wbGain[2], 128);
        }
        c->wbGain[0] = 100;
        c->SetWhiteBalanceResult(100, 100, 100, 0, 0, 0);
        EXPECT_EQ(c->wbGain[0], tempTint ? 256 : 128);
        c->registryPath = nullptr;
    }
}

TEST(WhiteBalance, RgbModeInstallsGainsWithTheLargestAt128)
{
    const std::string key = UniqueKey("awbrgb");
    ContextSpec s;
    s.wbMode = false;
    s.registryPath = key.c_str();
    auto c = MakeContext(s);
    std::int32_t g[3] = {512, 256, 384};
    c->ApplyWhiteBalanceGains(g);
    EXPECT_EQ(c->wbGain[0], 128);
    EXPECT_EQ(c->wbGain[1], 64);
    EXPECT_EQ(c->wbGain[2], 96);
    EXPECT_EQ(GetDword(key.c_str(), "WBGainR"), 0);
    EXPECT_EQ(GetDword(key.c_str(), "WBGainG"), -64);
    EXPECT_EQ(GetDword(key.c_str(), "WBGainB"), -32);

    // Measured means: red 2x green, blue 1.5x green give the same gains.
    c->SetWhiteBalanceResult(64.0 * 10, 128.0 * 10, 128.0 * 10 / 1.5, 10, 10, 10);
    EXPECT_EQ(c->wbGain[0], 128);
    EXPECT_EQ(c->wbGain[1], 64);
    EXPECT_EQ(c->wbGain[2], 96);
    c->registryPath = nullptr;
}

TEST(WhiteBalance, TemperatureOutOfReachIsClampedAndGainsRecomputed)
{
    int t = 0, tint = 0;
    const std::int32_t neutral[3] = {256, 256, 256};
    EXPECT_TRUE(PL_GainsToTempTint(neutral, &t, &tint));
    EXPECT_EQ(t, 6503);
    EXPECT_EQ(tint, 1000);

    const std::int32_t extreme[3] = {256, 20000, 256};
    EXPECT_FALSE(PL_GainsToTempTint(extreme, &t, &tint));

    ContextSpec s;
    auto c = MakeContext(s);
    std::int32_t g[3] = {256, 20000, 256};
    c->ApplyWhiteBalanceGains(g);
    EXPECT_GE(c->settings.temperature, 2000);
    EXPECT_LE(c->settings.temperature, 15000);
    EXPECT_GE(c->settings.tint, 200);
    EXPECT_LE(c->settings.tint, 2500);
    int expected[3];
    PL_TempTintToGains(c->settings.temperature, c->settings.tint, expected);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->wbGain[i], expected[i]);

    // Gains within reach are installed as measured, with their temperature and tint stored.
    const std::int32_t mild[3] = {300, 256, 220};
    int mt = 0, mtint = 0;
    ASSERT_TRUE(PL_GainsToTempTint(mild, &mt, &mtint));
    std::int32_t installed[3] = {300, 256, 220};
    c->ApplyWhiteBalanceGains(installed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->wbGain[i], mild[i]);
    EXPECT_EQ(c->settings.temperature, mt);
    EXPECT_EQ(c->settings.tint, mtint);

    // A gain pair the curve can reach comes back to a temperature near its source.
    int warm[3];
    PL_TempTintToGains(3500, 1000, warm);
    const std::int32_t warm32[3] = {warm[0], warm[1], warm[2]};
    EXPECT_TRUE(PL_GainsToTempTint(warm32, &t, &tint));
    EXPECT_NEAR(t, 3500, 20);
    EXPECT_NEAR(tint, 1000, 15);
}

TEST(WhiteBalance, MeasureWindowPreparation)
{
    ContextSpec s;
    s.width = 1000;
    s.height = 800;
    auto c = MakeContext(s);
    PLMeasureWindow w;
    const RECT roi{100, 100, 500, 500};
    EXPECT_FALSE(PL_PrepareMeasureWindow(*c, RECT{100, 100, 501, 400}, &roi, 1, true, w));
    ASSERT_TRUE(PL_PrepareMeasureWindow(*c, RECT{200, 150, 500, 400}, &roi, 1, true, w));
    EXPECT_EQ(w.width, 400);
    EXPECT_EQ(w.left, 100);
    EXPECT_EQ(w.right, 399); // the ROI's last column is clamped away
    ASSERT_TRUE(PL_PrepareMeasureWindow(*c, RECT{990, 10, 1000, 20}, nullptr, 1, true, w));
    EXPECT_EQ(w.right, 999);
    ASSERT_TRUE(PL_PrepareMeasureWindow(*c, RECT{100, 100, 301, 301}, nullptr, 2, true, w));
    EXPECT_EQ(w.left, 50);
    EXPECT_EQ(w.right, 150);
    EXPECT_EQ(w.width, 500);
    EXPECT_FALSE(PL_PrepareMeasureWindow(*c, RECT{999, 10, 1005, 20}, nullptr, 1, true, w));

    // A one-push whose window leaves the ROI changes nothing.
    c->awbRect = {100, 100, 501, 400};
    c->wbGain[0] = 77;
    std::vector<std::uint8_t> frame(400 * 400 + 72, 50);
    {
        std::unique_lock settingsLock(c->aeMutex);
        WhiteBalanceInit(c.get(), frame.data(), &roi, 1, settingsLock);
    }
    EXPECT_EQ(c->wbGain[0], 77);
}

TEST(WhiteBalance, RectFromRelativeOrdersAndClamps)
{
    ContextSpec s;
    s.width = 1000;
    s.height = 800;
    auto c = MakeContext(s);
    RECT r;
    const PLRelativeRect rel{6000000, 0, 4000000, 10000000};
    c->RectFromRelative(&r, &rel);
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.right, 600);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 799);
}

TEST(ToneCurve, TableValues)
{
    std::uint8_t t[256];
    PL_ComputeToneCurve(t, 8, 100, 0, 100, nullptr);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[64], 38);
    EXPECT_EQ(t[128], 128);
    EXPECT_EQ(t[255], 255);
    PL_ComputeToneCurve(t, 8, 0, 64, 100, nullptr);
    EXPECT_EQ(t[127], 255);
    EXPECT_EQ(t[200], 255);
    EXPECT_EQ(t[100], 200);
    PL_ComputeToneCurve(t, 8, 0, -64, 100, nullptr);
    EXPECT_EQ(t[255], 127);
    PL_ComputeToneCurve(t, 8, 0, 0, 50, nullptr);
    EXPECT_EQ(t[64], 127);

    PL_ComputeToneCurve(t, 8, 0, 0, 100, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    for (unsigned bits : {12u, 16u}) {
        std::vector<std::uint16_t> w(std::size_t{1} << bits);
        PL_ComputeToneCurve16(w.data(), bits, 0, 0, 100, nullptr);
        for (std::size_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], i) << bits;
    }
    // A curve maps the result once more.
    std::uint8_t inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<std::uint8_t>(255 - i);
    PL_ComputeToneCurve(t, 8, 0, 0, 100, inv);
    EXPECT_EQ(t[10], 245);
}

TEST(ToneCurve, BuiltinCurvesFollowTheTellingRows)
{
    const std::uint8_t* c8 = BuiltinToneCurve8();
    EXPECT_EQ(c8[8], 10);
    EXPECT_EQ(c8[128], 194);
    EXPECT_EQ(c8[255], 255);
    const std::uint16_t start10[16] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 5, 7, 10};
    EXPECT_EQ(std::memcmp(BuiltinToneCurve(10), start10, sizeof start10), 0);
    EXPECT_EQ(BuiltinToneCurve(12)[2048], 3108);
    EXPECT_EQ(BuiltinToneCurve(14)[8192], 12432);
    EXPECT_EQ(BuiltinToneCurve(16)[32768], 49730);
    EXPECT_EQ(BuiltinToneCurve(11), BuiltinToneCurve(16));
    for (unsigned bits : {10u, 12u, 14u, 16u}) {
        const std::uint16_t* t = BuiltinToneCurve(bits);
        const std::uint32_t n = 1u << bits;
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[n - 1], n - 1);
        for (std::uint32_t i = 1; i < n; ++i) ASSERT_GE(t[i], t[i - 1]) << bits;
        // Telling rows, scaled: 64 -> 115 and 192 -> 239 within a step of the 8-bit curve.
        const double s = (n - 1) / 255.0;
        EXPECT_NEAR(t[static_cast<std::uint32_t>(64 * s + 0.5)] / s, 115, 1.0);
        EXPECT_NEAR(t[static_cast<std::uint32_t>(192 * s + 0.5)] / s, 239, 1.0);
    }
}

TEST(ToneCurve, CurveChoiceAndIspHook)
{
    ContextSpec s;
    auto c = MakeContext(s);
    c->settings.flags &= ~PLFLAG_TONEMAP2;
    EXPECT_EQ(c->GetCurveTable(c->settings, 8), BuiltinToneCurve8());
    EXPECT_EQ(c->GetCurveTable(c->settings, 12), BuiltinToneCurve(12));
    c->settings.flags |= PLFLAG_TONEMAP2;
    EXPECT_EQ(c->GetCurveTable(c->settings, 8), c->modelCurve8);
    const std::uint8_t installed[256] = {};
    c->installedCurve8 = installed;
    EXPECT_EQ(c->GetCurveTable(c->settings, 8), installed);
}

// A camera's sample above the depth (a stray bit, a wrong packing) takes the curve's last
// entry; the table holds only the depth's entries, so an unchecked index would read past it.
TEST(ToneCurve, SixteenBitCurveTakesTheLastEntryForSamplesAboveTheDepth)
{
    std::vector<std::uint16_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(4095 - i);
    // Two colour pixels a row, two rows; a guard sample after them.
    std::vector<std::uint16_t> img = {0, 1, 4095, 4096, 0x9990, 0xFFFF, 7, 4094, 5000, 100, 200, 300, 1234};
    PL_ApplyCurve16(table.data(), 12, 2, 2, img.data(), 3);
    const std::vector<std::uint16_t> want = {4095, 4094, 0, 0, 0, 0, 4088, 1, 0, 3995, 3895, 3795, 1234};
    EXPECT_EQ(img, want);
}

TEST(LevelRange, TablesAndStage)
{
    ContextSpec s;
    auto c = MakeContext(s);
    for (int i = 0; i < 4; ++i) c->settings.levelLow[i] = 16, c->settings.levelHigh[i] = 235;
    c->BuildLevelRangeLut();
    EXPECT_EQ(c->levelLut8[0][16], 0);
    EXPECT_EQ(c->levelLut8[0][235], 255);
    EXPECT_EQ(c->levelLut8[3][100], 97);

    ContextSpec w = s;
    w.wide = true;
    w.formats[2] = 1;
    auto c16 = MakeContext(w);
    for (int i = 0; i < 4; ++i) c16->settings.levelLow[i] = 16, c16->settings.levelHigh[i] = 235;
    c16->BuildLevelRangeLut16();
    EXPECT_EQ(c16->levelLut16[1][256], 0);
    EXPECT_EQ(c16->levelLut16[1][3760], 4080);

    // Grey output of a pure red pixel: luma 76 through the (identity) grey table.
    ContextSpec plain;
    auto p = MakeContext(plain);
    std::uint8_t px[4] = {0, 0, 255, 9};
    PL_ApplyLevelRange(true, p->levelLut8[0], p->lumaTable[0].data(), p->lumaTable[1].data(), p->lumaTable[2].data(),
                       p->levelLut8[1], p->levelLut8[2], p->levelLut8[3], 1, 1, px, 3);
    EXPECT_EQ(px[0], 76);
    EXPECT_EQ(px[1], 76);
    EXPECT_EQ(px[2], 76);
    EXPECT_EQ(px[3], 9);
}

// The level range and the model curve in one pass give the samples of the two stages one
// after the other: grey and colour roads, one, three and four samples a pixel (the fourth
// stays), either stage off, level tables missing, odd sizes and one pixel.
TEST(LevelRange, OnePassWithTheCurveEqualsTheTwoStages)
{
    ContextSpec s;
    auto c = MakeContext(s);
    c->settings.levelLow[0] = 30, c->settings.levelHigh[0] = 200;
    c->settings.levelLow[1] = 16, c->settings.levelHigh[1] = 235;
    c->settings.levelLow[2] = 5, c->settings.levelHigh[2] = 250;
    c->settings.levelLow[3] = 60, c->settings.levelHigh[3] = 180;
    c->BuildLevelRangeLut();
    std::uint8_t curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<std::uint8_t>((i * 7 + 13) % 256);
    const double* lr = c->lumaTable[0].data();
    const double* lg = c->lumaTable[1].data();
    const double* lb = c->lumaTable[2].data();
    std::mt19937 rng(3);
    for (auto [w, h] : {std::pair{7, 3}, std::pair{1, 1}, std::pair{16, 5}})
        for (int bpp : {1, 3, 4})
            for (bool grey : {false, true})
                for (bool levels : {false, true})
                    for (bool withCurve : {false, true})
                        for (bool tables : {true, false}) {
                            const long long pitch = PL_Pitch8(w, bpp);
                            std::vector<std::uint8_t> a(static_cast<std::size_t>(pitch) * h);
                            for (auto& v : a) v = static_cast<std::uint8_t>(rng());
                            auto b = a;
                            const std::uint8_t* red = tables ? c->levelLut8[1] : nullptr;
                            if (levels)
                                PL_ApplyLevelRange(grey, c->levelLut8[0], lr, lg, lb, red, c->levelLut8[2],
                                                   c->levelLut8[3], w, h, a.data(), bpp);
                            if (withCurve) PL_ApplyCurve(curve, w, h, a.data(), bpp);
                            PL_ApplyLevelRangeThenCurve(levels, grey, c->levelLut8[0], lr, lg, lb, red, c->levelLut8[2],
                                                        c->levelLut8[3], withCurve ? curve : nullptr, w, h, b.data(),
                                                        bpp);
                            ASSERT_EQ(a, b) << w << "x" << h << " bpp " << bpp << " grey " << grey << " levels "
                                            << levels << " curve " << withCurve << " tables " << tables;
                        }
}

TEST(Negative, SixteenBitRowsStepByTheirPitch)
{
    // 2 pixels of 3 samples: 6 samples a row, pitch 6; a guard sample follows.
    std::uint16_t img[13];
    for (int i = 0; i < 12; ++i) img[i] = static_cast<std::uint16_t>(i);
    img[12] = 7777;
    PL_Negative16(img, 2, 2, 3, 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(img[i], 4095 - i);
    EXPECT_EQ(img[12], 7777);
    std::uint8_t b[8] = {0, 1, 2, 3, 4, 5, 6, 7}; // 2 x 1 of 4 samples
    PL_Negative(b, 2, 1, 4);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[3], 3); // the fourth sample stays
    EXPECT_EQ(b[6], 249);
}

namespace {

std::vector<std::uint8_t> RandomImage(int w, int h, int bpp, unsigned seed)
{
    std::vector<std::uint8_t> img(static_cast<std::size_t>(PL_Pitch8(w, bpp)) * h);
    unsigned x = seed;
    for (auto& v : img) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return img;
}

// s: the settings the frame runs with (a frame thread works from its own copy).
void RunColour(PLContext& c, bool grey, std::vector<std::uint8_t>& img, int w, int h, const PLSettings& s)
{
    const std::int64_t* tables[9];
    for (int i = 0; i < 9; ++i) tables[i] = c.colourTables[i].data();
    PL_ApplyColour(grey, c.onCameraIsp, c.colourMatrixInstalled, c.lumaTable[0].data(), c.lumaTable[1].data(),
                   c.lumaTable[2].data(), c.hueSatMatrix, c.toneCurve8, tables, w, h, img.data(), s.contrast, s.gamma,
                   s.hue, s.saturation, s.brightness, 8, 3);
}

} // namespace

TEST(Colour, NeutralSettingsChangeNothingAndSaturationZeroIsGrey)
{
    ContextSpec s;
    auto c = MakeContext(s);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c->colourCoefficients[i], i % 4 == 0 ? 16384 : 0);
    auto img = RandomImage(7, 5, 3, 1);
    const auto before = img;
    RunColour(*c, false, img, 7, 5, c->settings);
    EXPECT_EQ(img, before);

    c->settings.saturation = 0;
    c->BuildHueSaturationMatrix();
    RunColour(*c, false, img, 7, 5, c->settings);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const std::uint8_t* p = img.data() + y * PL_Pitch8(7, 3) + 3 * x;
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
        }

    // Grey output of pure red: 76 (identity tone curve).
    c->settings.saturation = 128;
    c->BuildHueSaturationMatrix();
    std::vector<std::uint8_t> red = {0, 0, 255, 0};
    RunColour(*c, true, red, 1, 1, c->settings);
    EXPECT_EQ(red[0], 76);
    EXPECT_EQ(red[2], 76);
}

// 8-bit colour pixels take 32-bit vector sums when the tables are linear; the result is the
// 64-bit table arithmetic written pixel by pixel, for matrices with and without the tone
// curve, tables that are not linear (the per-pixel path), odd widths and one pixel.
TEST(Colour, EightBitMatrixEqualsTheTableArithmetic)
{
    ContextSpec s;
    auto c = MakeContext(s);
    c->settings.hue = 35;
    c->settings.saturation = 230;
    c->BuildHueSaturationMatrix();
    std::vector<std::int64_t> bent[9];
    for (int i = 0; i < 9; ++i) {
        bent[i] = c->colourTables[i];
        bent[i][200] += 3 << 14; // not value times a coefficient
    }
    for (bool linear : {true, false})
        for (int contrast : {0, 40})
            for (auto [w, h] : {std::pair{37, 5}, std::pair{1, 1}, std::pair{300, 2}}) {
                c->settings.contrast = contrast;
                c->ApplySettings(false);
                const std::int64_t* tables[9];
                for (int i = 0; i < 9; ++i) tables[i] = linear ? c->colourTables[i].data() : bent[i].data();
                auto img = RandomImage(w, h, 3, static_cast<unsigned>(w + contrast));
                auto plain = img;
                const PLSettings& st = c->settings;
                PL_ApplyColour(false, false, false, c->lumaTable[0].data(), c->lumaTable[1].data(),
                               c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve8, tables, w, h, img.data(),
                               st.contrast, st.gamma, st.hue, st.saturation, st.brightness, 8, 3);
                const auto level = [](std::int64_t v) { return std::clamp<std::int64_t>(v >> 14, 0, 255); };
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        std::uint8_t* p = plain.data() + y * PL_Pitch8(w, 3) + 3 * x;
                        const int R = p[2], G = p[1], B = p[0];
                        std::int64_t rgb[3];
                        for (int k = 0; k < 3; ++k)
                            rgb[k] = level(tables[3 * k][R] + tables[3 * k + 1][G] + tables[3 * k + 2][B]);
                        p[2] = c->toneCurve8[rgb[0]];
                        p[1] = c->toneCurve8[rgb[1]];
                        p[0] = c->toneCurve8[rgb[2]];
                    }
                ASSERT_EQ(img, plain) << linear << " " << contrast << " " << w << "x" << h;
            }
}

TEST(Colour, HueTurnsAndIspHookGetsTheCoefficients)
{
    ContextSpec s;
    s.onCameraIsp = 1;
    auto c = MakeContext(s);
    static double got[9];
    c->ispMatrixHook = [](const double m[9], void*) { std::memcpy(got, m, sizeof got); };
    c->settings.hue = 120;
    c->BuildHueSaturationMatrix();
    EXPECT_NEAR(got[0] + got[1] + got[2], 1.0, 1e-3); // grey stays grey
    EXPECT_NE(c->colourCoefficients[1], 0);
    // With an on-camera ISP the host stage leaves colour output alone.
    auto img = RandomImage(4, 4, 3, 2);
    const auto before = img;
    RunColour(*c, false, img, 4, 4, c->settings);
    EXPECT_EQ(img, before);
}

TEST(Vignetting, AmountZeroKeepsPixelsAndTheSignSetsTheDirection)
{
    const int w = 40, h = 30;
    ContextSpec s;
    s.width = w;
    s.height = h;
    auto c = MakeContext(s);
    c->settings.vignetteOn = 1;
    auto run = [&](double amount) {
        c->settings.vignetteAmount = amount;
        c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
        std::vector<std::uint8_t> img(static_cast<std::size_t>(PL_Pitch8(w, 3)) * h, 100);
        c->ApplyVignette(img.data(), w, h, c->distanceTable.data(), c->vignetteFactors.data(), 8);
        return img;
    };
    for (std::uint8_t v : run(0)) ASSERT_GE(v, 99);
    const auto bright = run(0.5), dark = run(-0.5);
    EXPECT_GT(bright[0], 110); // corner
    EXPECT_LT(dark[0], 90);
    const std::size_t centre = static_cast<std::size_t>(h / 2) * PL_Pitch8(w, 3) + 3 * (w / 2);
    EXPECT_NEAR(bright[centre], 100, 1);
    EXPECT_NEAR(dark[centre], 100, 1);

    // Mid point 0.25: the inner quarter of the half diagonal keeps factor 1.
    c->settings.vignetteMid = 0.25;
    c->settings.vignetteAmount = 0.5;
    c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
    const std::size_t count = c->vignetteFactors.size();
    for (std::size_t k = 0; k <= count / 4; ++k) EXPECT_EQ(c->vignetteFactors[k], 1.0) << k;
    EXPECT_GT(c->vignetteFactors[count - 1], 1.0);

    // A corner as far as the factor count reads the last factor (12 x 16: distance 10).
    ContextSpec small;
    small.width = 12;
    small.height = 16;
    auto k = MakeContext(small);
    k->settings.vignetteAmount = 0.5;
    ASSERT_EQ(k->vignetteFactors.size(), 10u);
    k->BuildVignetteTable(12, 16, k->distanceTable.data(), k->vignetteFactors.data());
    EXPECT_EQ(k->distanceTable[0], 10);
    std::vector<std::uint8_t> img(static_cast<std::size_t>(PL_Pitch8(12, 3)) * 16, 100);
    k->ApplyVignette(img.data(), 12, 16, k->distanceTable.data(), k->vignetteFactors.data(), 8);
    EXPECT_GT(img[0], 100);
}

// The table's storage comes zeroed from the system, from the heap when small and from a
// mapping of its own when large; resizing across both keeps what was written and adds zeros.
TEST(Vignetting, DistanceTableResizesAndCopiesLikeAVector)
{
    PLDistanceTable t(100);
    ASSERT_EQ(t.size(), 100u);
    for (std::size_t i = 0; i < t.size(); ++i) ASSERT_EQ(t[i], 0) << i;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::int32_t>(i + 1);
    const std::size_t large = 3u << 18; // 3 MiB of entries
    t.resize(large);
    ASSERT_EQ(t.size(), large);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(t[i], static_cast<std::int32_t>(i + 1)) << i;
    for (std::size_t i = 100; i < large; i += 4093) ASSERT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[large - 1], 0);
    t[large - 1] = 7;

    PLDistanceTable copy = t;
    t[0] = -1;
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[large - 1], 7);
    copy.resize(50);
    ASSERT_EQ(copy.size(), 50u);
    EXPECT_EQ(copy[49], 50);
    copy.resize(60);
    EXPECT_EQ(copy[49], 50);
    EXPECT_EQ(copy[50], 0);

    PLDistanceTable moved = std::move(t);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(moved[0], -1);
    EXPECT_EQ(moved.size(), large);
}

// The vignetting transform as written down, one pixel at a time in double precision.
template <typename T>
void PlainVignette(T* pixels, int width, int rows, long long pitch, int bpp, const std::int32_t* dist,
                   const std::vector<double>& factors, double maxv)
{
    const auto out = [maxv](double v) -> T { return static_cast<T>(!(v > 0) ? 0 : (v > maxv ? maxv : v)); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            T* p = pixels + y * pitch + x * bpp;
            std::int64_t d = dist[static_cast<long long>(y) * width + x];
            d = d < 0 ? 0 : (d >= static_cast<std::int64_t>(factors.size()) ? factors.size() - 1 : d);
            const double f = factors[d];
            const double R = bpp == 1 ? p[0] : p[2], G = bpp == 1 ? p[0] : p[1], B = p[0];
            const double k0 = 0.29901792 * f, k1 = 0.58697404 * f, k2 = 0.11399476 * f, k3 = 18.6304 * f;
            const double g = (k0 - 0.299) * R + (k1 + 0.41304) * G + (k2 - 0.11403) * B + k3 - 18.639;
            if (bpp == 1) {
                p[0] = out(g);
                continue;
            }
            const double bb = (k0 - 0.29895) * R + (k1 - 0.58701) * G + (k2 + 0.88595) * B + k3 - 18.635;
            const double r = (k0 + 0.70096) * R + (k1 - 0.58701) * G + (k2 - 0.11395) * B + k3 - 18.634;
            p[0] = out(bb);
            p[1] = out(g);
            p[2] = out(r);
        }
}

// A context of w x h pixels, 8 bits or 12 in the 16-bit form, its vignetting table built for
// `amount`.
auto VignetteContext(int w, int h, bool wide, double amount)
{
    ContextSpec s;
    s.width = w;
    s.height = h;
    s.wide = wide;
    if (wide) {
        s.formats[2] = 1;
        s.pixelFormat = 2;
    }
    auto c = MakeContext(s);
    c->settings.vignetteAmount = amount;
    c->settings.vignetteMid = 0.05;
    c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
    return c;
}

TEST(Vignetting, EqualsTheTransformWrittenPixelByPixel)
{
    for (bool wide : {false, true})
        for (double amount : {0.7, -0.4})
            for (int w : {33, 1}) {
                const int h = w == 1 ? 1 : 21;
                auto c = VignetteContext(w, h, wide, amount);
                std::mt19937 rng(w + (wide ? 100 : 0));
                if (wide) {
                    const long long pitch = PL_Pitch16(w, 3);
                    std::vector<std::uint16_t> img(static_cast<std::size_t>(pitch) * h);
                    for (auto& v : img) v = static_cast<std::uint16_t>(rng() % 4096);
                    auto plain = img;
                    c->ApplyVignette16(img.data(), w, h, c->distanceTable.data(), c->vignetteFactors.data(), 12);
                    PlainVignette(plain.data(), w, h, pitch, 3, c->distanceTable.data(), c->vignetteFactors, 4095.0);
                    EXPECT_EQ(img, plain) << amount << " " << w;
                } else {
                    const long long pitch = PL_Pitch8(w, 3);
                    std::vector<std::uint8_t> img(static_cast<std::size_t>(pitch) * h);
                    for (auto& v : img) v = static_cast<std::uint8_t>(rng());
                    auto plain = img;
                    c->ApplyVignette(img.data(), w, h, c->distanceTable.data(), c->vignetteFactors.data(), 8);
                    PlainVignette(plain.data(), w, h, pitch, 3, c->distanceTable.data(), c->vignetteFactors, 255.0);
                    EXPECT_EQ(img, plain) << amount << " " << w;
                }
            }
}

// Two blocks of rows at once, as the band workers give a block and the block of its mirror rows:
// every row of both takes the transform once, rows outside them none; blocks that are not each
// other's mirrors, and a block whose distances are not the context's table (which the in-place
// roads cannot take), too.
TEST(Vignetting, TwoBlocksOfRowsEqualTheTransformWrittenPixelByPixel)
{
    struct Case {
        const char* name;
        int first, rows, second, secondRows;
        bool copiedDistances; // the second block's
    } cases[] = {
        {"mirror blocks", 2, 4, 15, 4, false},      {"mirror blocks with the centre row", 6, 4, 10, 5, false},
        {"second block first", 15, 4, 2, 4, false}, {"blocks of no mirrors", 0, 3, 12, 2, false},
        {"distances copied", 2, 4, 15, 4, true},
    };
    const int w = 37, h = 21; // the centre row is 10
    for (bool wide : {false, true})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << (wide ? " 16 bits" : " 8 bits"));
            auto c = VignetteContext(w, h, wide, 0.7);
            const std::int32_t* table = c->distanceTable.data();
            const std::vector<std::int32_t> copy(table, table + static_cast<std::size_t>(w) * h);
            const auto distances = [&](int row, bool copied) { return (copied ? copy.data() : table) + row * w; };
            std::mt19937 rng(7);
            const auto run = [&](auto* img, long long pitch, auto mirrored, double maxv, unsigned bits) {
                auto expected = std::vector(img, img + pitch * h);
                using T = std::remove_pointer_t<decltype(img)>;
                for (const auto& [row, rows] : {std::pair{k.first, k.rows}, std::pair{k.second, k.secondRows}})
                    PlainVignette<T>(expected.data() + row * pitch, w, rows, pitch, 3, table + row * w,
                                     c->vignetteFactors, maxv);
                (c.get()->*mirrored)(img + k.first * pitch, k.rows, distances(k.first, false), img + k.second * pitch,
                                     k.secondRows, distances(k.second, k.copiedDistances), w, c->vignetteFactors.data(),
                                     bits);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), img));
            };
            if (wide) {
                const long long pitch = PL_Pitch16(w, 3);
                std::vector<std::uint16_t> img(static_cast<std::size_t>(pitch) * h);
                for (auto& v : img) v = static_cast<std::uint16_t>(rng() % 4096);
                run(img.data(), pitch, &PLContext::ApplyVignetteMirrored16, 4095.0, 12);
            } else {
                const long long pitch = PL_Pitch8(w, 3);
                std::vector<std::uint8_t> img(static_cast<std::size_t>(pitch) * h);
                for (auto& v : img) v = static_cast<std::uint8_t>(rng());
                run(img.data(), pitch, &PLContext::ApplyVignetteMirrored, 255.0, 8);
            }
        }
}

// Two accessible pages between two inaccessible ones: a row placed right after the first guard
// or right before the second stops the run on any read or write outside it.
class GuardedPages {
public:
    GuardedPages()
    {
        void* m = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        m_ = static_cast<char*>(m);
        if (mprotect(m_, page_, PROT_NONE) != 0 || mprotect(m_ + 3 * page_, page_, PROT_NONE) != 0) {
            munmap(m_, 4 * page_);
            m_ = nullptr;
        }
    }
    ~GuardedPages()
    {
        if (m_) munmap(m_, 4 * page_);
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;
    bool Ready() const { return m_ != nullptr; }
    // `n` samples starting right after the first guard, and ending right before the second.
    template <class T> T* After() const { return reinterpret_cast<T*>(m_ + page_); }
    template <class T> T* Before(std::size_t n) const { return reinterpret_cast<T*>(m_ + 3 * page_) - n; }

private:
    std::size_t page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* m_ = nullptr;
};

// The 16-bit row kernels read several pixels at once: rows that end at an inaccessible page and
// rows that start right after one, every width up to a few steps, both row roads and each path
// the cap can force, take no sample outside the row (a read there stops the run) and write the
// plain path's samples.
TEST(Vignetting, SixteenBitRowsFlushAgainstUnmappedPagesReadNothingOutside)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    std::vector<double> factors(64);
    for (std::size_t d = 0; d < factors.size(); ++d) factors[d] = 0.8 + 0.01 * static_cast<double>(d);
    const int last = static_cast<int>(factors.size()) - 1;
    const GuardedPages pages;
    ASSERT_TRUE(pages.Ready());
    std::mt19937 rng(29);
    for (int bpp : {3, 1})
        for (int w = 1; w <= 40; ++w)
            for (int dy : {0, 5, -9}) {
                const std::size_t n = static_cast<std::size_t>(w) * bpp;
                auto* after = pages.After<std::uint16_t>();
                auto* before = pages.Before<std::uint16_t>(n);
                std::vector<std::uint16_t> a(n), b(n);
                for (auto& v : a) v = static_cast<std::uint16_t>(rng() & 0xFFF);
                for (auto& v : b) v = static_cast<std::uint16_t>(rng() & 0xFFF);
                std::vector<std::uint16_t> plainA, plainB, plainOne;
                for (int kernel : {0, -1, 1, 2}) {
                    SCOPED_TRACE(testing::Message()
                                 << "kernel " << kernel << " bpp " << bpp << " w " << w << " dy " << dy);
                    PL_VignetteKernelForTesting(kernel);
                    std::copy(a.begin(), a.end(), after);
                    std::copy(b.begin(), b.end(), before);
                    PL_VignetteRowPair16(after, before, w, bpp, w / 2, dy, factors.data(), last, 4095.0);
                    std::vector<std::uint16_t> outA(after, after + n), outB(before, before + n);
                    std::copy(a.begin(), a.end(), before);
                    PL_VignetteRow16(before, w, bpp, w / 2, dy, factors.data(), last, 4095.0);
                    std::vector<std::uint16_t> one(before, before + n);
                    if (kernel == 0) {
                        plainA = outA, plainB = outB, plainOne = one;
                        EXPECT_NE(plainA, a);
                        continue;
                    }
                    EXPECT_EQ(outA, plainA);
                    EXPECT_EQ(outB, plainB);
                    EXPECT_EQ(one, plainOne);
                }
            }
}

// 16-bit rows go through as pairs of mirrored rows where a call holds both: odd and even
// sizes (a centre row with no mirror), a frame where float roots of whole squares less one
// round up (5001 * 5001 - 1 at 100 rows from the centre), one and three samples a pixel, the whole frame and
// bands of rows as the band workers hand them (a band holding a row but not its mirror),
// on every path the cap can force; every sample value up to the depth and beyond it.
TEST(Vignetting, SixteenBitRowPairsEqualTheTransformWrittenPixelByPixel)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    for (int kernel : {-1, 1, 2, 0})
        for (int bpp : {3, 1})
            for (auto [w, h] :
                 {std::pair{70, 31}, std::pair{33, 20}, std::pair{2, 3}, std::pair{1, 1}, std::pair{10001, 201}}) {
                PL_VignetteKernelForTesting(kernel);
                ContextSpec s;
                s.width = w;
                s.height = h;
                s.wide = true;
                s.formats[2] = 1;
                s.pixelFormat = 2;
                auto c = MakeContext(s);
                c->bytesPerPixel = bpp;
                c->settings.vignetteAmount = 0.7;
                c->settings.vignetteMid = 0.05;
                c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
                const long long pitch = PL_Pitch16(w, bpp);
                std::vector<std::uint16_t> img(static_cast<std::size_t>(pitch) * h);
                std::mt19937 rng(static_cast<unsigned>(w * 5 + bpp));
                for (auto& v : img) v = static_cast<std::uint16_t>(rng() % 5000);
                auto plain = img;
                PlainVignette(plain.data(), w, h, pitch, bpp, c->distanceTable.data(), c->vignetteFactors, 4095.0);
                for (int bands : {1, 3}) {
                    SCOPED_TRACE(testing::Message() << "kernel " << kernel << " bpp " << bpp << " " << w << "x" << h
                                                    << " bands " << bands);
                    auto band = img;
                    for (int k = 0; k < bands; ++k) {
                        const int y0 = h * k / bands, y1 = h * (k + 1) / bands;
                        c->ApplyVignette16(band.data() + y0 * pitch, w, y1 - y0,
                                           c->distanceTable.data() + static_cast<std::size_t>(y0) * w,
                                           c->vignetteFactors.data(), 12);
                    }
                    ASSERT_EQ(band, plain);
                }
            }
}

// 8-bit samples go through float with the samples near a whole number worked out in double:
// factors of one (results just below whole numbers), large and wildly varying factors
// (amount 30), every sample value, one and three samples a pixel, rows longer than a chunk
// of the float kernel, one pixel, odd sizes and rows not a whole number of vector steps.
// Each size keeps one context while the amount changes, so its kept gain map must follow.
TEST(Vignetting, FloatPathEqualsTheDoubleTransform)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    for (int kernel : {-1, 1, 2, 0})
        for (int bpp : {3, 1})
            for (auto [w, h] : {std::pair{700, 300}, std::pair{1, 1}, std::pair{3, 2}, std::pair{9, 5},
                                std::pair{17, 4}, std::pair{2, 7}}) {
                ContextSpec s;
                s.width = w;
                s.height = h;
                auto c = MakeContext(s);
                c->bytesPerPixel = bpp;
                PL_VignetteKernelForTesting(kernel);
                for (double amount : {0.0, 0.7, -0.4, 30.0, 0.7}) {
                    c->settings.vignetteAmount = amount;
                    c->settings.vignetteMid = 0.05;
                    c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
                    const long long pitch = PL_Pitch8(w, bpp);
                    std::vector<std::uint8_t> img(static_cast<std::size_t>(pitch) * h);
                    std::mt19937 rng(w * 7 + bpp);
                    for (std::size_t i = 0; i < img.size(); ++i)
                        img[i] = static_cast<std::uint8_t>(i < static_cast<std::size_t>(pitch) ? i : rng());
                    auto plain = img;
                    c->ApplyVignette(img.data(), w, h, c->distanceTable.data(), c->vignetteFactors.data(), 8);
                    PlainVignette(plain.data(), w, h, pitch, bpp, c->distanceTable.data(), c->vignetteFactors, 255.0);
                    ASSERT_EQ(img, plain) << kernel << " " << bpp << " " << amount << " " << w << "x" << h;
                }
            }
}

// The double transform of one pixel (blue, green, red) with factor f, as written down.
void PlainVignettePixel(const std::uint8_t* in, std::uint8_t* out, double f, int bpp)
{
    const auto level = [](double v) { return static_cast<std::uint8_t>(!(v > 0) ? 0 : (v > 255.0 ? 255.0 : v)); };
    const double R = bpp == 1 ? in[0] : in[2], G = bpp == 1 ? in[0] : in[1], B = in[0];
    const double k0 = 0.29901792 * f, k1 = 0.58697404 * f, k2 = 0.11399476 * f, k3 = 18.6304 * f;
    const double g = (k0 - 0.299) * R + (k1 + 0.41304) * G + (k2 - 0.11403) * B + k3 - 18.639;
    if (bpp == 1) {
        out[0] = level(g);
        return;
    }
    out[0] = level((k0 - 0.29895) * R + (k1 - 0.58701) * G + (k2 + 0.88595) * B + k3 - 18.635);
    out[1] = level(g);
    out[2] = level((k0 + 0.70096) * R + (k1 - 0.58701) * G + (k2 - 0.11395) * B + k3 - 18.634);
}

// Checks a row the in-place kernel went over: each pixel is the double transform's result
// (`plain`) or listed, in column order, with the samples it had (`before`). Returns n.
int CheckVignetteListed(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& plain,
                        const std::vector<std::uint8_t>& row, const std::vector<PLVignetteFlagged>& flagged, int n,
                        int bpp, const std::string& what)
{
    const int w = static_cast<int>(before.size()) / bpp;
    std::vector<bool> listed(static_cast<std::size_t>(w));
    for (int i = 0; i < n; ++i) {
        const PLVignetteFlagged& k = flagged[static_cast<std::size_t>(i)];
        EXPECT_TRUE(k.x >= 0 && k.x < w && (i == 0 || k.x > flagged[i - 1].x)) << what << " x " << k.x;
        if (k.x < 0 || k.x >= w) return n;
        listed[static_cast<std::size_t>(k.x)] = true;
        for (int c = 0; c < bpp; ++c) EXPECT_EQ(k.s[c], before[k.x * bpp + c]) << what << " x " << k.x;
    }
    for (int x = 0; x < w; ++x)
        if (!listed[static_cast<std::size_t>(x)] && std::memcmp(&row[x * bpp], &plain[x * bpp], bpp) != 0) {
            const auto samples = [bpp](const std::uint8_t* q) {
                std::string t;
                for (int c = 0; c < bpp; ++c) t += (c ? ", " : "") + std::to_string(q[c]);
                return "(" + t + ")";
            };
            ADD_FAILURE() << what << ": pixel " << x << " " << samples(&before[x * bpp]) << " gives "
                          << samples(&row[x * bpp]) << ", in double " << samples(&plain[x * bpp]);
            return n;
        }
    return n;
}

// One row through the in-place kernel, checked.
int CheckVignetteRow(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& plain,
                     const std::vector<float>& gains, int bpp, const std::string& what)
{
    const int w = static_cast<int>(before.size()) / bpp;
    std::vector<std::uint8_t> row = before;
    std::vector<PLVignetteFlagged> flagged(static_cast<std::size_t>(w));
    const int n = PL_VignetteRowInPlace8(row.data(), gains.data(), w / 2, w, bpp, flagged.data());
    return CheckVignetteListed(before, plain, row, flagged, n, bpp, what);
}

// Two rows through the pair kernel (one pass, shared gains), each checked.
void CheckVignettePair(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& plain,
                       const std::vector<std::uint8_t>& before2, const std::vector<std::uint8_t>& plain2,
                       const std::vector<float>& gains, int bpp, const std::string& what)
{
    const int w = static_cast<int>(before.size()) / bpp;
    std::vector<std::uint8_t> row = before, row2 = before2;
    std::vector<PLVignetteFlagged> flagged(static_cast<std::size_t>(w)), flagged2(flagged.size());
    int n2 = -1;
    const int n = PL_VignetteRowPairInPlace8(row.data(), row2.data(), gains.data(), w / 2, w, bpp, flagged.data(),
                                             flagged2.data(), &n2);
    CheckVignetteListed(before, plain, row, flagged, n, bpp, what + " pair, first row");
    CheckVignetteListed(before2, plain2, row2, flagged2, n2, bpp, what + " pair, second row");
}

// Every colour through the in-place row kernels (16, 8 and 4 lanes, each also on a pair of rows)
// against the double transform: factors that float does not hold, near one (results just
// below whole numbers), large ones where a channel still lands in [0, 255] (the widest
// margins), below the least factor that makes every colour 255 (black gives 253 at 14.6) and
// at the one from which the wide kernel stores 255s without arithmetic (15), negative (at
// -1.75 a margin made of f where |f| belongs would all but vanish), both sides of the
// kernels' factor cap and far past it (there a sixteenth of the colours). One
// sample a pixel: every grey with a spread of factors. Each factor must also leave most
// pixels unlisted.
TEST(Vignetting, EveryColourIsExactOrListed)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    constexpr int w = 4096;
    for (double factor :
         {1.0, 0.7, 1.3, -0.4, -1.75, 2.5, 7.0, 13.1, 14.6, 15.0, -2.0, -11.0, 511.9, 512.0, 513.0, 1e6, -1e6, 1e30}) {
        const std::vector<float> gains(w / 2 + 1, static_cast<float>(factor));
        long long listed[3] = {0, 0, 0};
        std::vector<std::uint8_t> row(3 * w);
        std::vector<std::uint8_t> plain(row.size()), previous, previousPlain;
        // Past the cap every result is 0 or 255: a sixteenth of the colours will do.
        const int rowStep = std::abs(factor) > 500 ? 16 : 1;
        for (int y = 0; y < w; y += rowStep) {
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x);
                row[3 * x + 1] = static_cast<std::uint8_t>((y & 15) << 4 | x >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(y >> 4);
                PlainVignettePixel(&row[3 * x], &plain[3 * x], factor, 3);
            }
            const std::string what = "factor " + std::to_string(factor) + " row " + std::to_string(y);
            for (int kernel : {-1, 1, 2}) {
                PL_VignetteKernelForTesting(kernel);
                listed[kernel < 0 ? 0 : kernel] +=
                    CheckVignetteRow(row, plain, gains, 3, what + " kernel " + std::to_string(kernel));
            }
            // The pair kernels: every eighth row with the previous one (other colours at each
            // column); their arithmetic is the single row's.
            if ((y / rowStep) % 8 == 1)
                for (int kernel : {-1, 1, 2}) {
                    PL_VignetteKernelForTesting(kernel);
                    CheckVignettePair(row, plain, previous, previousPlain, gains, 3,
                                      what + " kernel " + std::to_string(kernel));
                }
            previous = row;
            previousPlain = plain;
            if (HasFailure()) return;
        }
        // A factor of one puts most results just below whole numbers: those are listed by
        // both kernels alike. The wide kernel lists no more than 1 % of the colours beyond
        // the narrow one's count.
        EXPECT_LE(listed[0], listed[1] + w * w / 100) << factor;
        if (factor != 1.0) {
            EXPECT_LT(listed[0], w * w / 20) << factor;
        }
    }
    std::vector<std::uint8_t> greys(256);
    for (int i = 0; i < 256; ++i) greys[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const double factor = (i & 1 ? -1 : 1) * std::pow(10.0, std::uniform_real_distribution<double>(-3, 4)(rng));
        const std::vector<float> gains(129, static_cast<float>(factor));
        std::vector<std::uint8_t> plain(256);
        for (int x = 0; x < 256; ++x) PlainVignettePixel(&greys[x], &plain[x], factor, 1);
        for (int kernel : {-1, 1, 2, 0}) {
            PL_VignetteKernelForTesting(kernel);
            CheckVignetteRow(greys, plain, gains, 1, "grey factor " + std::to_string(factor));
        }
        std::vector<std::uint8_t> reversed(greys.rbegin(), greys.rend()), reversedPlain(plain.rbegin(), plain.rend());
        for (int kernel : {-1, 1, 2, 0}) {
            PL_VignetteKernelForTesting(kernel);
            CheckVignettePair(greys, plain, reversed, reversedPlain, gains, 1,
                              "grey factor " + std::to_string(factor) + " kernel " + std::to_string(kernel));
        }
        if (HasFailure()) return;
    }
}

// Factors past the kernels' cap (and past the range of their integers once multiplied out)
// next to ordinary ones in every step of a row, so no step is all saturating: such a lane must
// still give the double transform's 255 or 0, the ordinary lanes their own results. Both
// sides of the centre, a row width that leaves a short last step, single rows and pairs.
TEST(Vignetting, FactorsPastTheCapBesideOrdinaryOnesInOneStep)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    constexpr int w = 203;
    const float kinds[] = {1e30f, 0.9f, 3e9f, -1e30f, 600.0f, 1.2f, -3e9f, 14.9f, 511.0f, 1.0e4f, -600.0f};
    std::vector<float> gains(w / 2 + 1);
    for (std::size_t k = 0; k < gains.size(); ++k) gains[k] = kinds[k % std::size(kinds)];
    std::mt19937 rng(23);
    for (int bpp : {3, 1}) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * bpp), row2(row.size());
        for (auto& v : row) v = static_cast<std::uint8_t>(rng());
        for (auto& v : row2) v = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> plain(row.size()), plain2(row.size());
        for (int x = 0; x < w; ++x) {
            const double f = gains[static_cast<std::size_t>(std::abs(x - w / 2))];
            PlainVignettePixel(&row[static_cast<std::size_t>(x) * bpp], &plain[static_cast<std::size_t>(x) * bpp], f,
                               bpp);
            PlainVignettePixel(&row2[static_cast<std::size_t>(x) * bpp], &plain2[static_cast<std::size_t>(x) * bpp], f,
                               bpp);
        }
        for (int kernel : {-1, 1, 2, 0}) {
            PL_VignetteKernelForTesting(kernel);
            const std::string what = "bpp " + std::to_string(bpp) + " kernel " + std::to_string(kernel);
            CheckVignetteRow(row, plain, gains, bpp, what);
            CheckVignettePair(row, plain, row2, plain2, gains, bpp, what);
        }
    }
}

// The 8-bit in-place kernels read more bytes than a step's pixels (the four-lane one sixteen
// for twelve): rows that end at an inaccessible page and rows that start right after one,
// every width up to several steps on both sides of the centre, single rows and pairs, each
// path the cap can force, take no byte outside the row (a read there stops the run), give
// the double transform's samples or list the pixel, and leave listed pixels as they were.
TEST(Vignetting, EightBitRowsFlushAgainstUnmappedPagesReadNothingOutside)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    const GuardedPages pages;
    ASSERT_TRUE(pages.Ready());
    std::mt19937 rng(31);
    for (int bpp : {3, 1})
        for (int w = 1; w <= 80; ++w) {
            const std::size_t n = static_cast<std::size_t>(w) * bpp;
            auto* after = pages.After<std::uint8_t>();
            auto* before = pages.Before<std::uint8_t>(n);
            std::vector<double> factors(static_cast<std::size_t>(w / 2 + 1));
            std::vector<float> gains(factors.size());
            for (std::size_t d = 0; d < factors.size(); ++d) {
                factors[d] = 0.8 + 0.013 * static_cast<double>(d);
                gains[d] = static_cast<float>(factors[d]);
            }
            std::vector<std::uint8_t> a(n), b(n), plainA(n), plainB(n);
            for (auto& v : a) v = static_cast<std::uint8_t>(rng());
            for (auto& v : b) v = static_cast<std::uint8_t>(rng());
            for (int x = 0; x < w; ++x) {
                const double f = factors[static_cast<std::size_t>(std::abs(x - w / 2))];
                PlainVignettePixel(&a[static_cast<std::size_t>(x) * bpp], &plainA[static_cast<std::size_t>(x) * bpp], f,
                                   bpp);
                PlainVignettePixel(&b[static_cast<std::size_t>(x) * bpp], &plainB[static_cast<std::size_t>(x) * bpp], f,
                                   bpp);
            }
            for (int kernel : {0, -1, 1, 2}) {
                const std::string what =
                    "kernel " + std::to_string(kernel) + " bpp " + std::to_string(bpp) + " w " + std::to_string(w);
                PL_VignetteKernelForTesting(kernel);
                std::vector<PLVignetteFlagged> flagged(static_cast<std::size_t>(w)), flagged2(flagged.size());
                std::copy(a.begin(), a.end(), after);
                std::copy(b.begin(), b.end(), before);
                int n2 = -1;
                const int n1 = PL_VignetteRowPairInPlace8(after, before, gains.data(), w / 2, w, bpp, flagged.data(),
                                                          flagged2.data(), &n2);
                CheckVignetteListed(a, plainA, std::vector<std::uint8_t>(after, after + n), flagged, n1, bpp,
                                    what + " pair, first row");
                CheckVignetteListed(b, plainB, std::vector<std::uint8_t>(before, before + n), flagged2, n2, bpp,
                                    what + " pair, second row");
                std::copy(a.begin(), a.end(), before);
                const int one = PL_VignetteRowInPlace8(before, gains.data(), w / 2, w, bpp, flagged.data());
                CheckVignetteListed(a, plainA, std::vector<std::uint8_t>(before, before + n), flagged, one, bpp,
                                    what + " row ending at a guard");
                std::copy(b.begin(), b.end(), after);
                const int first = PL_VignetteRowInPlace8(after, gains.data(), w / 2, w, bpp, flagged.data());
                CheckVignetteListed(b, plainB, std::vector<std::uint8_t>(after, after + n), flagged, first, bpp,
                                    what + " row starting after a guard");
                if (HasFailure()) return;
            }
        }
}

// The listed pixels of a row worked out in double by the fix-up kernel: every lane and a
// short last step (n not a multiple of eight), one and three samples a pixel, rows above,
// on and below the centre row, distances past the factor list (the last factor), factors
// near one, large and negative; unlisted pixels keep their samples. Each path the cap can
// force: without a kernel (the plain path) the call does nothing and says so; a processor
// with SSE4.1 has one at each level above the plain one.
TEST(Vignetting, ListedPixelsTakeTheDoubleTransform)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    constexpr int w = 301, half = w / 2, count = 120;
    std::mt19937 rng(17);
    std::vector<double> factors(count);
    for (int d = 0; d < count; ++d)
        factors[static_cast<std::size_t>(d)] = d % 5 == 0 ? 1.0 : std::uniform_real_distribution<double>(-3, 40)(rng);
    for (int bpp : {3, 1})
        for (int dy : {0, 7, -40}) {
            std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * bpp), samples(row.size());
            for (auto& v : row) v = static_cast<std::uint8_t>(rng());
            for (auto& v : samples) v = static_cast<std::uint8_t>(rng());
            std::vector<PLVignetteFlagged> list;
            std::vector<std::uint8_t> expected = row;
            for (int x = 0; x < w; ++x) {
                if (x % 3 == 1) continue;
                const std::uint8_t* in = &samples[static_cast<std::size_t>(x) * bpp];
                list.push_back({x, {in[0], in[bpp == 3 ? 1 : 0], in[bpp == 3 ? 2 : 0]}});
                const long long dx = half - x;
                const auto d =
                    static_cast<int>(std::sqrt(static_cast<double>(dx * dx + static_cast<long long>(dy) * dy)));
                PlainVignettePixel(in, &expected[static_cast<std::size_t>(x) * bpp],
                                   factors[static_cast<std::size_t>(std::min(d, count - 1))], bpp);
            }
            const int n = static_cast<int>(list.size());
            const std::vector<std::uint8_t> before = row;
            for (int kernel : {-1, 1, 2, 0}) {
                PL_VignetteKernelForTesting(kernel);
                row = before;
                const int done =
                    PL_VignetteFixUp8(row.data(), list.data(), n, half, dy, factors.data(), count - 1, bpp);
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << " dy " << dy << " kernel " << kernel);
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
                if (kernel != 0 && __builtin_cpu_supports("sse4.1")) {
                    EXPECT_EQ(done, n);
                }
#endif
                if (done == 0) {
                    EXPECT_EQ(row, before);
                    continue;
                }
                EXPECT_EQ(done, n);
                EXPECT_EQ(row, expected);
            }
        }
}

// A band worker passes its first row of the table; a copy of the table (not the one the
// build filled) and a frame narrower than the table take the table's own distances. Each
// path the cap can force.
TEST(Vignetting, BandsAndOtherTablesEqualTheDoubleTransform)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    for (int kernel : {-1, 1, 2, 0}) {
        PL_VignetteKernelForTesting(kernel);
        SCOPED_TRACE(testing::Message() << "kernel " << kernel);
        const int w = 37, h = 23;
        ContextSpec s;
        s.width = w;
        s.height = h;
        auto c = MakeContext(s);
        c->settings.vignetteAmount = 30;
        c->settings.vignetteMid = 0.05;
        c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
        const long long pitch = PL_Pitch8(w, 3);
        std::mt19937 rng(5);
        std::vector<std::uint8_t> img(static_cast<std::size_t>(pitch) * h);
        for (auto& v : img) v = static_cast<std::uint8_t>(rng());
        auto plain = img;
        for (auto [first, rows] : {std::pair{0, 1}, std::pair{1, 9}, std::pair{10, 12}, std::pair{22, 1}}) {
            const std::int32_t* dist = c->distanceTable.data() + static_cast<long long>(first) * w;
            c->ApplyVignette(img.data() + first * pitch, w, rows, dist, c->vignetteFactors.data(), 8);
            PlainVignette(plain.data() + first * pitch, w, rows, pitch, 3, dist, c->vignetteFactors, 255.0);
        }
        EXPECT_EQ(img, plain);

        PLDistanceTable copy = c->distanceTable;
        for (int i = 0; i < w * h; i += 3) copy[static_cast<std::size_t>(i)] = (i * 7) % 40;
        c->ApplyVignette(img.data(), w, h, copy.data(), c->vignetteFactors.data(), 8);
        PlainVignette(plain.data(), w, h, pitch, 3, copy.data(), c->vignetteFactors, 255.0);
        EXPECT_EQ(img, plain);

        const int narrow = 20, narrowPitch = static_cast<int>(PL_Pitch8(narrow, 3));
        std::vector<std::uint8_t> small(static_cast<std::size_t>(narrowPitch) * h);
        for (auto& v : small) v = static_cast<std::uint8_t>(rng());
        auto smallPlain = small;
        c->ApplyVignette(small.data(), narrow, h, c->distanceTable.data(), c->vignetteFactors.data(), 8);
        PlainVignette(smallPlain.data(), narrow, h, narrowPitch, 3, c->distanceTable.data(), c->vignetteFactors, 255.0);
        EXPECT_EQ(small, smallPlain);
    }
}

// 16-bit samples: the rows that work each distance out from the geometry against the
// transform written pixel by pixel, with the vector and plain kernels, one and three samples
// a pixel, 12 and 16 bits (samples above the depth too), factors near one and wild ones, odd
// sizes, band row ranges, and a changed copy of the table (which must be read as it is).
TEST(Vignetting, SixteenBitRowsEqualTheDoubleTransform)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    for (int kernel : {-1, 1, 2, 0})
        for (int bpp : {3, 1})
            for (auto [w, h] : {std::pair{301, 40}, std::pair{1, 1}, std::pair{3, 2}, std::pair{9, 5}, std::pair{17, 4},
                                std::pair{2, 7}}) {
                ContextSpec s;
                s.width = w;
                s.height = h;
                s.wide = true;
                s.formats[2] = 1;
                s.pixelFormat = 2;
                auto c = MakeContext(s);
                c->bytesPerPixel = bpp;
                PL_VignetteKernelForTesting(kernel);
                const long long pitch = PL_Pitch16(w, bpp);
                for (unsigned bits : {12u, 16u})
                    for (double amount : {0.7, -0.4, 30.0}) {
                        SCOPED_TRACE(testing::Message() << "kernel " << kernel << " bpp " << bpp << " " << w << "x" << h
                                                        << " bits " << bits << " amount " << amount);
                        c->settings.vignetteAmount = amount;
                        c->settings.vignetteMid = 0.05;
                        c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
                        const double maxv = static_cast<double>((1u << bits) - 1);
                        std::mt19937 rng(w * 5 + bpp + bits);
                        std::vector<std::uint16_t> img(static_cast<std::size_t>(pitch) * h);
                        for (auto& v : img) v = static_cast<std::uint16_t>(rng());
                        auto plain = img;
                        c->ApplyVignette16(img.data(), w, h, c->distanceTable.data(), c->vignetteFactors.data(), bits);
                        PlainVignette(plain.data(), w, h, pitch, bpp, c->distanceTable.data(), c->vignetteFactors,
                                      maxv);
                        EXPECT_EQ(img, plain);
                        // Band row ranges: the first row, a middle run, the rest.
                        const int mid = h / 2 > 1 ? h / 2 : 1;
                        for (auto [first, rows] : {std::pair{0, 1}, std::pair{1, mid - 1}, std::pair{mid, h - mid}}) {
                            if (rows <= 0 || first + rows > h) continue;
                            const std::int32_t* dist = c->distanceTable.data() + static_cast<long long>(first) * w;
                            c->ApplyVignette16(img.data() + first * pitch, w, rows, dist, c->vignetteFactors.data(),
                                               bits);
                            PlainVignette(plain.data() + first * pitch, w, rows, pitch, bpp, dist, c->vignetteFactors,
                                          maxv);
                        }
                        EXPECT_EQ(img, plain);
                        PLDistanceTable copy = c->distanceTable;
                        for (int i = 0; i < w * h; i += 3) copy[static_cast<std::size_t>(i)] = (i * 7) % 40;
                        c->ApplyVignette16(img.data(), w, h, copy.data(), c->vignetteFactors.data(), bits);
                        PlainVignette(plain.data(), w, h, pitch, bpp, copy.data(), c->vignetteFactors, maxv);
                        EXPECT_EQ(img, plain);
                    }
            }
}

// Table look-ups of interleaved samples: each path against sample-by-sample tables, for
// lengths around the 32- and 64-sample steps (the channel of a lane moves on each step), with
// three tables and with one.
TEST(TableLookUp, VectorStepsEqualSampleBySample)
{
    struct KernelReset {
        ~KernelReset() { PL_VignetteKernelForTesting(-1); }
    } reset;
    std::mt19937 rng(11);
    std::uint8_t b[256], g[256], r[256];
    for (int v = 0; v < 256; ++v) {
        b[v] = static_cast<std::uint8_t>(rng());
        g[v] = static_cast<std::uint8_t>(rng());
        r[v] = static_cast<std::uint8_t>(rng());
    }
    const std::uint8_t* const three[3] = {b, g, r};
    const std::uint8_t* const one[3] = {g, g, g};
    for (const auto* tables : {three, one})
        for (std::size_t n : {0u, 1u, 2u, 4u, 31u, 32u, 33u, 63u, 64u, 65u, 128u, 191u, 192u, 193u, 1000u}) {
            std::vector<std::uint8_t> in(n + 8);
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i < 256 ? i : rng());
            auto expected = in;
            for (std::size_t i = 0; i < n; ++i) expected[i] = tables[i % 3][in[i]];
            for (int kernel : {-1, 1, 2, 0}) {
                auto out = in;
                PL_VignetteKernelForTesting(kernel);
                PL_LookUp8(out.data(), n, tables);
                ASSERT_EQ(out, expected) << n << (tables == one ? " one table" : " three tables") << " kernel "
                                         << kernel;
            }
        }
}

TEST(Geometry, QuarterTurnOfAFourByTwoFrame)
{
    ContextSpec s;
    s.width = 4;
    s.height = 2;
    auto c = MakeContext(s);
    c->settings.flags |= PLFLAG_ROTATE90;
    std::vector<std::uint8_t> img(static_cast<std::size_t>(PL_Pitch8(4, 3)) * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 3; ++k)
                img[y * PL_Pitch8(4, 3) + 3 * x + k] = static_cast<std::uint8_t>(10 * y + x + 1);
    c->TakeFrameSettings();
    c->ApplyOutputGeometry(img.data(), nullptr, 4, 2);
    const long long pitch = PL_Pitch8(2, 3); // 2 wide, 4 high
    EXPECT_EQ(img[3 * pitch + 0], 1);        // pixel (0, 0) in row 3, column 0
    EXPECT_EQ(img[0 * pitch + 0], 4);
    EXPECT_EQ(img[3 * pitch + 3], 11);
}

TEST(Geometry, MirrorAndNegativeInOrder)
{
    ContextSpec s;
    s.width = 3;
    s.height = 1;
    auto c = MakeContext(s);
    c->settings.mirror = 1;
    c->settings.flags |= PLFLAG_NEGATIVE;
    std::vector<std::uint8_t> img = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0};
    c->TakeFrameSettings();
    c->ApplyOutputGeometry(img.data(), nullptr, 3, 1);
    EXPECT_EQ(img[0], 252);
    EXPECT_EQ(img[8], 254);
}

TEST(Histogram, GreyFrameGivesFourEqualTablesSummingToOne)
{
    ContextSpec s;
    s.width = 16;
    s.height = 8;
    auto c = MakeContext(s);
    auto img = RandomImage(16, 8, 3, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = img.data() + y * PL_Pitch8(16, 3) + 3 * x;
            p[1] = p[2] = p[0];
        }
    std::uint32_t counts[4][256];
    PL_CollectHistogram(c.get(), true, img.data(), 16, 8, true, counts[0], counts[1], counts[2], counts[3]);
    double sum = 0;
    for (int k = 0; k < 256; ++k) {
        sum += c->histogram[0][k];
        for (int t = 1; t < 4; ++t) ASSERT_EQ(c->histogram[t][k], c->histogram[0][k]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);

    struct Seen {
        std::uint32_t code = 0, total = 0;
    } seen;
    c->CountRawHistogram(img.data(), 16, 8, false)
        .Report({[](const std::uint32_t* t, std::uint32_t code, void* ctx) {
                     auto* s = static_cast<Seen*>(ctx);
                     s->code = code;
                     for (int i = 0; i < 3 * 256; ++i) s->total += t[i];
                 },
                 &seen});
    EXPECT_EQ(seen.code, 8u);
    EXPECT_EQ(seen.total, 3u * 16 * 8);
}

// Colour frames of 8 bits count a row's luminances worked out as vector sums; the counts are
// those of the luminance tables added pixel by pixel (odd widths, one pixel), and the
// normalised tables are each count over the area.
TEST(Histogram, ColourCountsEqualTheTablesPixelByPixel)
{
    for (auto [w, h] : {std::pair{37, 5}, std::pair{1, 1}, std::pair{300, 2}}) {
        ContextSpec s;
        s.width = w;
        s.height = h;
        auto c = MakeContext(s);
        const auto img = RandomImage(w, h, 3, static_cast<unsigned>(w));
        std::uint32_t counts[4][256], plain[4][256] = {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = img.data() + y * PL_Pitch8(w, 3) + 3 * x;
                const auto yv =
                    static_cast<unsigned>(c->lumaTable[0][p[2]] + c->lumaTable[1][p[1]] + c->lumaTable[2][p[0]]);
                ++plain[0][yv & 0xFF];
                ++plain[1][p[2]];
                ++plain[2][p[1]];
                ++plain[3][p[0]];
            }
        PL_CollectHistogram(c.get(), false, img.data(), w, h, true, counts[0], counts[1], counts[2], counts[3]);
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 256; ++k) {
                ASSERT_EQ(counts[t][k], plain[t][k]) << t << " " << k << " " << w << "x" << h;
                ASSERT_EQ(c->histogram[t][k], static_cast<float>(plain[t][k] / (double(w) * h)));
            }
    }
}

TEST(AeMarker, BlinksThreeFramesInFour)
{
    ContextSpec s;
    s.width = 10;
    s.height = 10;
    s.topDown = 1;
    auto c = MakeContext(s);
    c->aeRect = {2, 2, 4, 4};
    for (int frame = 1; frame <= 8; ++frame) {
        std::vector<std::uint8_t> img(static_cast<std::size_t>(PL_Pitch8(10, 3)) * 10, 10);
        c->MarkAeWindow(img.data());
        const bool marked = img[(10 - 1 - 2) * PL_Pitch8(10, 3) + 3 * 2] == 245;
        EXPECT_EQ(marked, frame % 4 != 1) << frame;
        EXPECT_EQ(img[0], 10);
    }
}

TEST(Tables, RebuildsWhileAFrameReadsUnderTheSharedLock)
{
    ContextSpec s;
    s.width = 32;
    s.height = 32;
    auto c = MakeContext(s);
    std::atomic<bool> stop{false};
    PLSettings frameSettings = c->settings;
    frameSettings.saturation = 200;
    frameSettings.gamma = 150;
    std::thread reader([&] {
        auto img = RandomImage(32, 32, 3, 5);
        while (!stop.load()) {
            std::shared_lock lock(c->tableMutex);
            RunColour(*c, false, img, 32, 32, frameSettings);
            PL_ApplyCurve(c->toneCurve8, 32, 32, img.data(), 3);
        }
    });
    for (int i = 0; i < 50; ++i) {
        c->settings.saturation = i * 5;
        c->settings.gamma = 20 + i * 3;
        c->BuildHueSaturationMatrix();
        c->BuildToneCurve();
        c->BuildLevelRangeLut();
        c->wbGain[0] = 200 + i;
        c->BuildWhiteBalanceLut();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(c->settings.saturation, 245);
}

TEST(Stages16, TwelveBitContextWorksAtItsDepth)
{
    ContextSpec s;
    s.wide = true;
    s.formats[2] = 1;
    s.width = 8;
    s.height = 4;
    auto c = MakeContext(s);
    ASSERT_EQ(c->sampleBits, 12);
    const long long pitch = PL_Pitch16(8, 3);
    std::vector<std::uint16_t> img(static_cast<std::size_t>(pitch) * 4);
    unsigned seed = 17;
    for (auto& v : img) v = static_cast<std::uint16_t>((seed = seed * 1664525u + 1013904223u) >> 20); // 0..4095

    // Saturation 0: grey pixels within the depth.
    c->settings.saturation = 0;
    c->BuildHueSaturationMatrix16();
    const std::int64_t* tables[9];
    for (int i = 0; i < 9; ++i) tables[i] = c->colourTables[i].data();
    auto grey = img;
    PL_ApplyColour16(false, false, false, c->lumaTable[0].data(), c->lumaTable[1].data(), c->lumaTable[2].data(),
                     c->hueSatMatrix, c->toneCurve16.data(), tables, 8, 4, grey.data(), 0, 100, 0, 0, 0, 12, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint16_t* p = grey.data() + y * pitch + 3 * x;
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
            ASSERT_LE(p[0], 4095);
        }

    // Histogram bins are the top 8 bits of the depth.
    std::vector<std::uint16_t> flat(img.size(), 16);
    flat[0] = 4095;
    std::uint32_t counts[4][256];
    PL_CollectHistogram16(c.get(), true, flat.data(), 8, 4, false, counts[0], counts[1], counts[2], counts[3]);
    EXPECT_EQ(counts[0][1], 31u);
    EXPECT_EQ(counts[0][255], 1u);

    // Half turn and negative at 12 bits.
    c->settings.flags |= PLFLAG_ROTATE180 | PLFLAG_NEGATIVE;
    auto turned = img;
    c->TakeFrameSettings();
    c->ApplyOutputGeometry16(nullptr, turned.data(), 8, 4);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(turned[k], 4095 - img[3 * pitch + 3 * 7 + k]);

    // Monochrome expansion keeps bottom-up rows.
    std::vector<std::uint16_t> mono(32);
    for (int i = 0; i < 32; ++i) mono[i] = static_cast<std::uint16_t>(i * 100);
    std::vector<std::uint16_t> rgb(img.size(), 0);
    c->ExpandMono16(8, 4, mono.data(), rgb.data());
    EXPECT_EQ(rgb[3 * pitch + 0], 0);
    EXPECT_EQ(rgb[3 * pitch + 2], 0);
    EXPECT_EQ(rgb[0 * pitch + 3 * 1 + 1], 2500); // input row 3, column 1
}

// The grey sample into the first three samples of every pixel, pixel by pixel; a fourth
// sample and the row padding keep what they held.
template <typename T>
std::vector<T> ExpectedMonoExpansion(const std::vector<T>& mono, std::vector<T> out, int w, int h, int bpp,
                                     bool topDown)
{
    const long long pitch = sizeof(T) == 1 ? PL_Pitch8(w, bpp) : PL_Pitch16(w, bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            T* p = out.data() + (topDown ? y : h - 1 - y) * pitch + static_cast<long long>(x) * bpp;
            for (int k = 0; k < (bpp == 1 ? 1 : 3); ++k) p[k] = mono[static_cast<std::size_t>(y) * w + x];
        }
    return out;
}

TEST(MonoExpansion, EveryWidthDepthAndRowOrderGivesThePixelByPixelImage)
{
    ContextSpec s;
    s.colour = false;
    auto c = MakeContext(s);
    std::mt19937 rng(49);
    // Widths around the vector steps of both sample sizes, one row and a few.
    for (int w : {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 96, 127, 130, 257})
        for (int h : {1, 3})
            for (int bpp : {1, 3, 4})
                for (bool topDown : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << w << " x " << h << ", " << bpp << " samples, top down " << topDown);
                    c->bytesPerPixel = static_cast<std::uint8_t>(bpp);
                    c->topDown = topDown;
                    std::vector<std::uint8_t> mono8(static_cast<std::size_t>(w) * h);
                    std::vector<std::uint16_t> mono16(mono8.size());
                    for (auto& v : mono8) v = static_cast<std::uint8_t>(rng());
                    for (auto& v : mono16) v = static_cast<std::uint16_t>(rng());
                    // Outputs start from noise, so a sample written that should not be shows.
                    std::vector<std::uint8_t> out8(static_cast<std::size_t>(PL_Pitch8(w, bpp)) * h);
                    std::vector<std::uint16_t> out16(static_cast<std::size_t>(PL_Pitch16(w, bpp)) * h);
                    for (auto& v : out8) v = static_cast<std::uint8_t>(rng());
                    for (auto& v : out16) v = static_cast<std::uint16_t>(rng());
                    const auto want8 = ExpectedMonoExpansion(mono8, out8, w, h, bpp, topDown);
                    const auto want16 = ExpectedMonoExpansion(mono16, out16, w, h, bpp, topDown);
                    c->ExpandMono(w, h, mono8.data(), out8.data());
                    c->ExpandMono16(w, h, mono16.data(), out16.data());
                    EXPECT_EQ(out8, want8);
                    EXPECT_EQ(out16, want16);
                }
}

TEST(WhiteBalance, MonoRgbAndYuvOnePushes)
{
    // Monochrome ABB: software mean over the window, or the camera's sum at +24.
    ContextSpec m;
    m.colour = false;
    m.width = 10;
    m.height = 10;
    auto mono = MakeContext(m);
    mono->abbRect = {2, 2, 6, 6};
    std::vector<std::uint8_t> frame(100 + 72, 40);
    BlackBalanceInitMono(mono.get(), frame.data(), nullptr, 1);
    EXPECT_EQ(mono->settings.blackLevel[0], 40);
    EXPECT_EQ(mono->settings.blackLevel[2], 40);
    mono->onCameraBlackBalance = 1;
    const std::int64_t sum = 16 * 25; // 4 x 4 window
    std::memcpy(frame.data() + 100 + kTailAwbRedSum, &sum, 8);
    HookLog log;
    mono->ispBlackBalanceHook = RecordLevels;
    mono->hookContext = &log;
    mono->ReportBlackBalance(BlackBalanceInitMono(mono.get(), frame.data(), nullptr, 1));
    EXPECT_EQ(mono->settings.blackLevel[1], 25);
    ASSERT_EQ(log.levels.size(), 1u);
    EXPECT_EQ(log.levels[0][0], 25);

    // RGB form of packed YUV: red twice green, blue equal to green.
    ContextSpec c;
    c.width = 8;
    c.height = 6;
    c.wbMode = false;
    auto rgb = MakeContext(c);
    rgb->awbRect = {1, 1, 6, 4};
    std::vector<std::uint8_t> img(static_cast<std::size_t>(PL_Pitch8(8, 3)) * 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = img.data() + y * PL_Pitch8(8, 3) + 3 * x;
            p[0] = 50, p[1] = 50, p[2] = 100;
        }
    {
        std::unique_lock settingsLock(rgb->aeMutex);
        WhiteBalanceInitRgb(rgb.get(), img.data(), nullptr, 1, nullptr, settingsLock);
    }
    EXPECT_EQ(rgb->wbGain[0], 64);
    EXPECT_EQ(rgb->wbGain[1], 128);
    EXPECT_EQ(rgb->wbGain[2], 128);

    // Packed YUV ABB without camera sums sets the levels to 0.
    rgb->settings.blackLevel[0] = 9;
    BlackBalanceInitYuv(rgb.get(), nullptr, 1, nullptr);
    EXPECT_EQ(rgb->settings.blackLevel[0], 0);
}

TEST(ToneCurve, GreyStageAndMonochromeBlackLevelFromTheRegistry)
{
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    std::uint8_t px[8] = {1, 2, 10, 7, 3, 4, 20, 7}; // 2 x 1, four samples a pixel
    PL_ApplyToneCurveGrey(table, 2, 1, px, 4);
    const std::uint8_t expected[8] = {245, 245, 245, 7, 235, 235, 235, 7};
    EXPECT_EQ(std::memcmp(px, expected, 8), 0);
    std::uint8_t one[4] = {10, 20, 0, 0}; // one sample a pixel
    PL_ApplyToneCurveGrey(table, 2, 1, one, 1);
    EXPECT_EQ(one[0], 245);
    EXPECT_EQ(one[1], 235);

    const std::string key = UniqueKey("bbg");
    PutDword(key.c_str(), "BBG1", 5000);
    ContextSpec s;
    s.colour = false;
    s.wide = true;
    s.formats[1] = 1; // 10 bits
    s.pixelFormat = 1;
    s.registryPath = key.c_str();
    auto c = MakeContext(s);
    EXPECT_EQ(c->settings.blackLevel[0], 1023);
    EXPECT_EQ(c->settings.blackLevel[2], 1023);
    EXPECT_EQ(c->settings.monochrome, 1);
    c->registryPath = nullptr;
}

TEST(Colour, SixteenBitTablesHoldProductsPast31Bits)
{
    // Hue 90 at saturation 255: the red-to-blue coefficient is about 2.8, so 65535 times it
    // passes 2^31; the blue of a pure red pixel saturates instead of wrapping to 0.
    ContextSpec s;
    s.wide = true;
    std::memset(s.formats, 0, sizeof s.formats);
    s.formats[0] = s.formats[4] = 1;
    s.width = 2;
    s.height = 1;
    auto c = MakeContext(s);
    ASSERT_EQ(c->sampleBits, 16);
    c->settings.hue = 90;
    c->settings.saturation = 255;
    c->BuildHueSaturationMatrix16();
    ASSERT_GT(static_cast<double>(c->colourCoefficients[6]) * 65535, 2147483647.0);
    const std::int64_t* tables[9];
    for (int i = 0; i < 9; ++i) tables[i] = c->colourTables[i].data();
    std::uint16_t px[6] = {0, 0, 65535, 0, 0, 65535};
    PL_ApplyColour16(false, false, false, c->lumaTable[0].data(), c->lumaTable[1].data(), c->lumaTable[2].data(),
                     c->hueSatMatrix, c->toneCurve16.data(), tables, 2, 1, px, 0, 100, 90, 255, 0, 16, 3);
    EXPECT_EQ(px[0], 65535);
}

TEST(LevelRange, UnorderedPairFromOutsideDoesNotDivideByZero)
{
    ContextSpec s;
    auto c = MakeContext(s);
    c->settings.levelLow[3] = 200;
    c->settings.levelHigh[3] = 200;
    c->BuildLevelRangeLut();
    EXPECT_EQ(c->levelLut8[0][199], 0);
    EXPECT_EQ(c->levelLut8[0][201], 255);
}

// The grey-to-three-samples kernels, through the caches and past them, take the widest build
// the processor and the cap allow: on a processor without AVX2 (the SSE4.1 cap) a sixteen-byte
// shuffle build, never the one-pixel loop; the streamed one has a sixteen-byte build for AVX2
// processors too, and says so.
TEST(StageRowPaths, GreyExpansionTakesTheWidestBuildTheCapAllows)
{
    std::vector<std::uint8_t> in(1000, 9), out(3 * in.size() + 64);
    const auto bit = [](win::SimdPath p) { return 1u << static_cast<int>(p); };
    const bool vbmi = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    struct Row {
        win::SimdPath cap;
        bool has;
        win::SimdPath cached, streamed;
    };
    const Row rows[] = {
        {win::SimdPath::Scalar, true, win::SimdPath::Scalar, win::SimdPath::Scalar},
        {win::SimdPath::Sse4, win::ProcessorHasSse4(), win::SimdPath::Sse4, win::SimdPath::Sse4},
        {win::SimdPath::Avx2, win::ProcessorHasAvx2(), win::SimdPath::Avx2, win::SimdPath::Sse4},
        {win::SimdPath::Avx512, vbmi && win::ProcessorHasAvx2(), win::SimdPath::Avx2, win::SimdPath::Avx512},
    };
    for (const Row& row : rows) {
        if (!row.has) continue;
        SCOPED_TRACE(win::SimdPathName(row.cap));
        win::ScopedSimdCap cap(win::ZarvixSimd(), row.cap);
        win::ZarvixSimd().TakeTaken();
        PL_ExpandMonoRow8(in.data(), out.data(), static_cast<int>(in.size()), 3);
        EXPECT_EQ(win::ZarvixSimd().TakeTaken(), bit(row.cached));
        PL_ExpandMonoRow8Streamed(in.data(), out.data() + 1, static_cast<int>(in.size()));
        PL_StreamedRowsDone();
        EXPECT_EQ(win::ZarvixSimd().TakeTaken(), bit(row.streamed));
        EXPECT_EQ(std::count(out.begin() + 1, out.begin() + 1 + 3 * static_cast<std::ptrdiff_t>(in.size()), 9),
                  3 * static_cast<std::ptrdiff_t>(in.size()));
    }
}

// Every row kernel the library dispatches on the processor, run on each path the cap can force
// (the processor may lack the wider ones: then the cap's path falls to what it has), on widths
// around every vector step and its tail, byte for byte against the plain path.
TEST(StageRowPaths, EveryForcedPathWritesThePlainPathsBytes)
{
    using Kernel = std::vector<std::uint8_t> (*)(int width, std::mt19937& random);
    const auto bytes = [](std::mt19937& random, std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(random());
        return v;
    };
    static const auto noise = bytes;
    struct Case {
        const char* name;
        Kernel run;
    };
    const Case cases[] = {
        {"colour matrix",
         [](int width, std::mt19937& random) {
             auto p = noise(random, static_cast<std::size_t>(width) * 3);
             // Negative and over-unity terms, so clamping at both ends is reached.
             const std::int32_t k[9] = {26000, -6000, -3616, -4000, 25000, -4616, 1000, -9000, 24384};
             PL_ColourMatrixRow8(p.data(), width, k);
             return p;
         }},
        {"look-up",
         [](int width, std::mt19937& random) {
             auto p = noise(random, static_cast<std::size_t>(width) * 3 + width % 3);
             const auto b = noise(random, 256), g = noise(random, 256), r = noise(random, 256);
             const std::uint8_t* const tables[3] = {b.data(), g.data(), r.data()};
             PL_LookUp8(p.data(), p.size(), tables);
             return p;
         }},
        {"look-up, one table",
         [](int width, std::mt19937& random) {
             auto p = noise(random, static_cast<std::size_t>(width) * 3 + width % 3);
             const auto t = noise(random, 256);
             const std::uint8_t* const tables[3] = {t.data(), t.data(), t.data()};
             PL_LookUp8(p.data(), p.size(), tables);
             return p;
         }},
        {"grey to three samples",
         [](int width, std::mt19937& random) {
             const auto in = noise(random, static_cast<std::size_t>(width));
             std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 3, 7);
             PL_ExpandMonoRow8(in.data(), out.data(), width, 3);
             return out;
         }},
        {"grey to three samples past the caches",
         [](int width, std::mt19937& random) {
             const auto in = noise(random, static_cast<std::size_t>(width));
             // One byte in, so the streamed stores meet an unaligned start.
             std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 3 + 65, 7);
             PL_ExpandMonoRow8Streamed(in.data(), out.data() + 1, width);
             PL_StreamedRowsDone();
             return out;
         }},
        {"copy past the caches",
         [](int width, std::mt19937& random) {
             const auto in = noise(random, static_cast<std::size_t>(width) * 3);
             std::vector<std::uint8_t> out(in.size() + 33, 7);
             PL_CopyStreamed(out.data() + 3, in.data(), in.size());
             return out;
         }},
        {"vignetting 16-bit, three samples",
         [](int width, std::mt19937& random) {
             auto raw = noise(random, static_cast<std::size_t>(width) * 6);
             std::vector<std::uint16_t> p(static_cast<std::size_t>(width) * 3);
             std::memcpy(p.data(), raw.data(), raw.size());
             std::vector<double> factors(64);
             for (std::size_t i = 0; i < factors.size(); ++i) factors[i] = 1.0 + 0.013 * static_cast<double>(i);
             PL_VignetteRow16(p.data(), width, 3, width / 2, 5, factors.data(), 63, 65535.0);
             std::vector<std::uint8_t> out(raw.size());
             std::memcpy(out.data(), p.data(), out.size());
             return out;
         }},
        {"vignetting 16-bit, a pair of rows of one and of three samples",
         [](int width, std::mt19937& random) {
             std::vector<std::uint8_t> out;
             for (int bpp : {1, 3}) {
                 auto raw = noise(random, static_cast<std::size_t>(width) * bpp * 4);
                 std::vector<std::uint16_t> p(static_cast<std::size_t>(width) * bpp * 2);
                 std::memcpy(p.data(), raw.data(), raw.size());
                 // Factors from below zero to past the 12-bit top, the centre off the middle.
                 std::vector<double> factors(40);
                 for (std::size_t i = 0; i < factors.size(); ++i) factors[i] = -0.5 + 0.31 * static_cast<double>(i);
                 PL_VignetteRowPair16(p.data(), p.data() + static_cast<std::size_t>(width) * bpp, width, bpp, width / 3,
                                      -7, factors.data(), 39, 4095.0);
                 const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.data());
                 out.insert(out.end(), bytes, bytes + raw.size());
             }
             return out;
         }},
        {"vignetting 8-bit through a distance table",
         [](int width, std::mt19937& random) {
             auto p = noise(random, static_cast<std::size_t>(width) * 3);
             std::vector<std::int32_t> distance(static_cast<std::size_t>(width));
             for (auto& d : distance) d = static_cast<std::int32_t>(random() % 70) - 3;
             std::vector<float> factor(64);
             for (std::size_t i = 0; i < factor.size(); ++i) factor[i] = 0.4f + 0.05f * static_cast<float>(i);
             const PLVignetteFast fast{factor.data(), 63};
             std::vector<std::uint8_t> out(p.size() + static_cast<std::size_t>(width));
             PL_VignetteRow8(p.data(), out.data(), out.data() + p.size(), distance.data(), fast, width, 3);
             return out;
         }},
        {"luminance",
         [](int width, std::mt19937& random) {
             const auto p = noise(random, static_cast<std::size_t>(width) * 3);
             std::vector<std::uint8_t> out(static_cast<std::size_t>(width));
             const double k[3] = {0.299, 0.587, 0.114};
             PL_LumaRow8(p.data(), out.data(), width, k);
             return out;
         }},
        {"grey to four samples, 8 and 16 bits, and 16-bit grey to three",
         [](int width, std::mt19937& random) {
             const auto in = noise(random, static_cast<std::size_t>(width) * 2);
             std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 4 + static_cast<std::size_t>(width) * 14,
                                           7);
             PL_ExpandMonoRow8(in.data(), out.data(), width, 4);
             std::vector<std::uint16_t> wide(static_cast<std::size_t>(width));
             std::memcpy(wide.data(), in.data(), in.size());
             auto* out16 = reinterpret_cast<std::uint16_t*>(out.data() + static_cast<std::size_t>(width) * 4);
             PL_ExpandMonoRow16(wide.data(), out16, width, 4);
             PL_ExpandMonoRow16(wide.data(), out16 + static_cast<std::size_t>(width) * 4, width, 3);
             return out;
         }},
    };
    const int widths[] = {1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 255, 257, 1001};
    for (const Case& c : cases)
        for (int width : widths) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            std::vector<std::uint8_t> plain;
            {
                win::ScopedSimdCap cap(win::ZarvixSimd(), win::SimdPath::Scalar);
                std::mt19937 random(static_cast<unsigned>(width) * 977u);
                plain = c.run(width, random);
            }
            for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
                SCOPED_TRACE(win::SimdPathName(path));
                win::ScopedSimdCap cap(win::ZarvixSimd(), path);
                std::mt19937 random(static_cast<unsigned>(width) * 977u);
                EXPECT_EQ(c.run(width, random), plain);
            }
        }
}
