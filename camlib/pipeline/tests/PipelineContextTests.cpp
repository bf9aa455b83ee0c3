// The pipeline context: creation, settings images, registry persistence of the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "PipelineTestSupport.h"
#include "pipeline/PipelineContext.h"

using namespace pltest;

// The default windows cover the middle fifth of each axis: 40% to 60% of 1000 gives 400 to 600,
// and of 800 gives 320 to 480. The loop holds PL_Init and PL_Init16 to the same result.
TEST(PipelineContext, CreationRulesAndDefaultWindows)
{
    // A zero width has to give a null context from both entry points, although the height is
    // usable.
    PLInitParams bad;
    bad.frameWidth = 0;
    bad.frameHeight = 100;
    EXPECT_EQ(PL_Init(&bad), nullptr);
    EXPECT_EQ(PL_Init16(&bad), nullptr);
    EXPECT_EQ(PL_Init(nullptr), nullptr);
    PL_Fini(nullptr); // accepted

    ContextSpec s;
    s.width = 1000;
    s.height = 800;
    for (bool wide : {false, true}) {
        s.wide = wide;
        auto c = MakeContext(s);
        ASSERT_TRUE(c);
        for (const RECT& r : {c->aeRect, c->awbRect, c->abbRect}) {
            EXPECT_EQ(r.left, 400);
            EXPECT_EQ(r.top, 320);
            EXPECT_EQ(r.right, 600);
            EXPECT_EQ(r.bottom, 480);
        }
        EXPECT_EQ(c->settings.stageBits, 0x3F);
        // Temperature/tint mode, the default of ContextSpec, starts from a gain of 256, which lies
        // outside the 1..255 scale that RGB-gain mode uses.
        EXPECT_EQ(c->wbGain[0], 256);
    }
}

// Each non-zero entry stands for a format the camera offers, and the deepest one decides. The
// fourth case shows that depth does not simply grow with the index: entry 10 gives 12 bits, less
// than the 14 of entry 3. Gaps between the entries do no harm.
TEST(PipelineContext, MaxBitDepthFromPixelFormatTable)
{
    const struct {
        std::uint8_t table[12];
        int depth;
    } cases[] = {
        {{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12}, {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8},
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10}, {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 12},
        {{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 14}, {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 16},
    };
    for (const auto& k : cases) EXPECT_EQ(PL_MaxBitDepth(k.table), k.depth);

    ContextSpec s;
    s.wide = true;
    const std::uint8_t t12[12] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // MakeContext passes on a pointer to this array, so it must be filled before the call. A
    // 12-bit table then gives a sample maximum of 2^12 - 1 = 4095.
    std::memcpy(s.formats, t12, 12);
    auto c = MakeContext(s);
    EXPECT_EQ(c->sampleBits, 12);
    EXPECT_EQ(c->maxBitDepth, 12);
    EXPECT_EQ(c->SampleMax(), 4095);
}

// Out-of-range numbers go to the nearest limit, but a value with no sensible nearest limit falls
// back to a default: the window of zero width becomes 4000000..6000000, NaN becomes 0 and infinity
// becomes 0.125, not the upper limit of 0.25.
TEST(PipelineContext, SettingsImageIsClampedOnTheWayIn)
{
    ContextSpec s;
    s.width = 1000;
    s.height = 800;
    // A first context supplies a complete valid record, so that only the fields spoiled below are
    // out of range.
    auto base = MakeContext(s);
    PLSettings image = base->settings;
    image.aeTarget = 250;
    image.abbWindow = {5000000, 1000000, 5000000, 9000000}; // left == right
    image.hue = 500;
    image.gamma = 5;
    image.vignetteAmount = std::numeric_limits<double>::quiet_NaN();
    image.vignetteMid = std::numeric_limits<double>::infinity();
    image.temperature = 50000;
    s.image = &image;
    auto c = MakeContext(s);
    EXPECT_EQ(c->settings.aeTarget, 220);
    EXPECT_EQ(c->settings.abbWindow.left, 4000000);
    EXPECT_EQ(c->settings.abbWindow.right, 6000000);
    // The pixel rectangle must follow the repaired window, not the one passed in: 4000000 of
    // 10000000 across 1000 pixels is 400.
    EXPECT_EQ(c->abbRect.left, 400);
    EXPECT_EQ(c->abbRect.right, 600);
    EXPECT_EQ(c->settings.hue, 180);
    EXPECT_EQ(c->settings.gamma, 20);
    EXPECT_EQ(c->settings.vignetteAmount, 0.0);
    EXPECT_EQ(c->settings.vignetteMid, 0.125);
    EXPECT_EQ(c->settings.temperature, 15000);
    // A null on either side is refused with 0, where a record that was applied returns 1.
    EXPECT_EQ(PL_ApplySettingsRecord(c.get(), nullptr), 0);
    EXPECT_EQ(PL_ApplySettingsRecord(nullptr, &image), 0);

    // RGB-gain mode takes its gains from the words of the image, clamped to 1..255.
    ContextSpec rgb = s;
    rgb.wbMode = false;
    PLSettings gains = image;
    // Red sits in the low word and green in the high word of temperature, while blue has tint to
    // itself. So 300 is cut to 255, 20 passes unchanged and -5 is raised to 1.
    gains.temperature = 300 | (20 << 16);
    gains.tint = -5;
    rgb.image = &gains;
    auto g = MakeContext(rgb);
    EXPECT_EQ(g->wbGain[0], 255);
    EXPECT_EQ(g->wbGain[1], 20);
    EXPECT_EQ(g->wbGain[2], 1);
}

// One context takes all 200 records in turn, so each is applied over whatever the previous one
// left behind.
TEST(PipelineContext, ArbitrarySettingsImagesLandInRange)
{
    // Images come from files and other machines: any 152 bytes give a usable context.
    ContextSpec s;
    s.width = 50;
    s.height = 30;
    auto c = MakeContext(s);
    // The fixed seed repeats the same records on each run, so a round number in a failure message
    // is enough to reproduce it.
    unsigned seed = 99;
    for (int round = 0; round < 200; ++round) {
        std::uint8_t bytes[sizeof(PLSettings)];
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        PLSettings image;
        std::memcpy(&image, bytes, sizeof image);
        ASSERT_EQ(PL_ApplySettingsRecord(c.get(), &image), 1);
        const PLSettings& r = c->settings;
        ASSERT_GE(r.aeTarget, 16);
        ASSERT_LE(r.aeTarget, 220);
        ASSERT_GE(r.gamma, 20);
        ASSERT_LE(r.gamma, 180);
        ASSERT_TRUE(std::isfinite(r.vignetteAmount) && std::fabs(r.vignetteAmount) <= 100);
        ASSERT_TRUE(r.vignetteMid >= 0 && r.vignetteMid <= 0.25);
        // The relative window must have a real width, yet its pixel rectangle below may have left
        // == right: at 50 pixels one column spans 200000 units, so a narrower window can fall
        // within a single column.
        ASSERT_LT(r.abbWindow.left, r.abbWindow.right);
        for (const RECT& w : {c->aeRect, c->awbRect, c->abbRect}) {
            // The right edge has to stay below the width, so that it can be used as a pixel index.
            // A window reaching 10000000 would otherwise land on 50, one past the last column.
            ASSERT_TRUE(w.left >= 0 && w.left <= w.right && w.right < 50) << round;
            ASSERT_TRUE(w.top >= 0 && w.top <= w.bottom && w.bottom < 30) << round;
        }
        for (int g : c->wbGain) ASSERT_GT(g, 0);
    }
}

TEST(PipelineSettings, EmptyRegistryGivesTheDefaultRecord)
{
    // Declared ahead of the contexts, so the text of the path is still there when PL_Fini runs for
    // them.
    const std::string key = UniqueKey("empty");
    for (bool colour : {true, false}) {
        ContextSpec s;
        s.colour = colour;
        s.registryPath = key.c_str();
        s.conversionGainCapable = 1;
        s.defaultConversionGain = 2;
        auto c = MakeContext(s);
        // The defaults depend on the context, for instance on colour or monochrome, so the
        // expected record is built from the same one. stageBits is then set by hand before the
        // comparison.
        PLSettings expected;
        PLContext::SetDefaultSettings(c.get(), &expected);
        expected.stageBits = 0x3F;
        // A comparison of the raw bytes also catches fields that have no check of their own below.
        EXPECT_EQ(std::memcmp(&expected, &c->settings, sizeof expected), 0) << "colour " << colour;
        EXPECT_TRUE(c->settings.flags & PLFLAG_TONEMAP2);
        EXPECT_FALSE(c->settings.flags & PLFLAG_TONEMAP1);
        // The default conversion gain of 2 shows up in the flags as PLFLAG_CG_BIT1.
        EXPECT_TRUE(c->settings.flags & PLFLAG_CG_BIT1);
        EXPECT_EQ(c->settings.monochrome, colour ? 0 : 1);
        c->registryPath = nullptr; // no save: the key stays empty for the next round
    }
}

// Numbers are pulled to the nearest limit, but a rotation that is not one of the known angles,
// such as 45, sets no rotation flag at all.
TEST(PipelineSettings, LoadedValuesAreClampedAndDecoded)
{
    const std::string key = UniqueKey("clamped");
    const char* k = key.c_str();
    PutDword(k, "AutoExposureTarget", 250);
    PutDword(k, "Gamma", 5);
    // Negative numbers are stored as their 32-bit pattern and must be read back as signed: -500
    // then clamps to -180, where an unsigned reading would have gone to the upper limit.
    PutDword(k, "Hue", static_cast<std::uint32_t>(-500));
    PutDword(k, "ToneMapping", 1);
    PutDword(k, "Rotate", 45);
    PutDword(k, "USM", 900);
    PutDword(k, "AERectLeft", static_cast<std::uint32_t>(-7));
    PutDword(k, "AERectRight", 20000000);
    // Both exposure values are present, so the result shows which name was read: ExposureTime3
    // with per-resolution exposure at index 3, plain ExposureTime without it.
    PutDword(k, "ExposureTime3", 777);
    PutDword(k, "ExposureTime", 555);
    ContextSpec s;
    s.registryPath = k;
    s.perResolutionExposure = 1;
    s.resolutionIndex = 3;
    {
        auto c = MakeContext(s);
        EXPECT_EQ(c->settings.aeTarget, 220);
        EXPECT_EQ(c->settings.gamma, 20);
        EXPECT_EQ(c->settings.hue, -180);
        EXPECT_EQ(c->settings.flags & (PLFLAG_TONEMAP1 | PLFLAG_TONEMAP2), PLFLAG_TONEMAP1);
        EXPECT_EQ(c->settings.flags & (PLFLAG_ROTATE90 | PLFLAG_ROTATE180 | PLFLAG_ROTATE270), 0u);
        EXPECT_EQ((c->settings.flags & PLFLAG_USM_MASK) >> PLFLAG_USM_SHIFT, 500u);
        EXPECT_EQ(c->settings.aeWindow.left, 0);
        EXPECT_EQ(c->settings.aeWindow.right, 10000000);
        EXPECT_EQ(c->settings.exposure, 777u);
        EXPECT_EQ(c->appliedExposure, 777u);
        // Without a path PL_Fini does not save, so the raw values planted above are still there
        // for the second context.
        c->registryPath = nullptr;
    }
    // This replaces the number with text. A value of the wrong type counts as missing, so gamma
    // becomes its default of 100, neither 150 nor the earlier 20.
    PutString(k, "Gamma", "150");
    // An explicit 0 turns tone mapping off, which differs from a missing value: that one gives
    // PLFLAG_TONEMAP2.
    PutDword(k, "ToneMapping", 0);
    PutDword(k, "Rotate", 270);
    s.perResolutionExposure = 0;
    auto c = MakeContext(s);
    EXPECT_EQ(c->settings.gamma, 100);
    EXPECT_EQ(c->settings.flags & (PLFLAG_TONEMAP1 | PLFLAG_TONEMAP2), 0u);
    EXPECT_EQ(c->settings.flags & (PLFLAG_ROTATE90 | PLFLAG_ROTATE180 | PLFLAG_ROTATE270), PLFLAG_ROTATE270);
    EXPECT_EQ(c->settings.exposure, 555u);
    c->registryPath = nullptr;
}

// The last three arguments are the fallback, the minimum and the maximum. The fallback answers for
// a missing key or name, a null pointer and a value of another type, while a number outside the
// range is clamped instead.
TEST(PipelineSettings, RegistryReaders)
{
    const std::string key = UniqueKey("readers");
    const char* k = key.c_str();
    PutString(k, "Text", "12");
    PutDword(k, "Big", 500);
    PutDword(k, "Negative", static_cast<std::uint32_t>(-200));
    EXPECT_EQ(PL_RegReadDword(k, "Text", 7, 0, 255), 7u);
    EXPECT_EQ(PL_RegReadDword(k, "Big", 7, 0, 255), 255u);
    EXPECT_EQ(PL_RegReadDword(k, "Missing", 7, 0, 255), 7u);
    EXPECT_EQ(PL_RegReadDword(nullptr, "Big", 7, 0, 255), 7u);
    EXPECT_EQ(PL_RegReadDword(k, nullptr, 7, 0, 255), 7u);
    EXPECT_EQ(PL_RegReadDword("Software\\NoSuchKey", "Big", 7, 0, 255), 7u);
    EXPECT_EQ(PL_RegReadInt(k, "Negative", 0, -180, 180), -180);
    // Unsigned comparison: -200 is a large value, above any maximum below 2^32 - 200.
    EXPECT_EQ(PL_RegReadDword(k, "Negative", 0, 0, 1000), 1000u);
    // The relative reader raises negatives to 0 and returns the fallback of 5 only when nothing is
    // stored.
    EXPECT_EQ(PL_RegReadRelative(k, "Negative", 5), 0);
    EXPECT_EQ(PL_RegReadRelative(k, "Big", 5), 500);
}

// Offsets are counted from the neutral gain of 128 and the sum is held to 1..255: 128 - 200 gives
// 1, and 128 + 300 gives 255.
TEST(PipelineSettings, PutWhiteBalanceGainClampsAndWrites)
{
    const std::string key = UniqueKey("putgain");
    ContextSpec s;
    s.wbMode = false;
    s.registryPath = key.c_str();
    auto c = MakeContext(s);
    const std::int32_t offsets[3] = {-200, 0, 300};
    EXPECT_EQ(PL_PutWhiteBalanceGain(c.get(), offsets), 1);
    EXPECT_EQ(c->wbGain[0], 1);
    EXPECT_EQ(c->wbGain[1], 128);
    EXPECT_EQ(c->wbGain[2], 255);
    // The registry gets the offset after clamping, 1 - 128 = -127, not the -200 that was asked
    // for.
    EXPECT_EQ(GetDword(key.c_str(), "WBGainR"), -127);
    EXPECT_EQ(GetDword(key.c_str(), "WBGainG"), 0);
    EXPECT_EQ(GetDword(key.c_str(), "WBGainB"), 127);
    EXPECT_EQ(c->wbLutActive, 1);
    // The settings image carries the gains too (red and green in the first word).
    EXPECT_EQ(c->settings.temperature, 1 | (128 << 16));
    EXPECT_EQ(c->settings.tint, 255);
    EXPECT_EQ(PL_PutWhiteBalanceGain(nullptr, offsets), 0);

    const std::string monoKey = UniqueKey("putgainmono");
    ContextSpec m = s;
    m.colour = false;
    m.registryPath = monoKey.c_str();
    auto mono = MakeContext(m);
    const std::int32_t before[3] = {mono->wbGain[0], mono->wbGain[1], mono->wbGain[2]};
    // A monochrome context reports success but changes no gain and writes nothing, hence the
    // missing-value marker below.
    EXPECT_EQ(PL_PutWhiteBalanceGain(mono.get(), offsets), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mono->wbGain[i], before[i]);
    EXPECT_EQ(GetDword(monoKey.c_str(), "WBGainR"), -99999);
}

// The round trip runs through PL_Fini: the first context saves as it leaves its block, and the
// second one must decode the same values.
TEST(PipelineSettings, SaveWritesEncodedValuesAndTheNextContextReadsThem)
{
    const std::string key = UniqueKey("save");
    ContextSpec s;
    s.wbMode = false;
    s.width = 1000;
    s.height = 800;
    s.registryPath = key.c_str();
    s.antiFlicker = 1;
    s.conversionGainCapable = 1;
    {
        auto c = MakeContext(s);
        c->wbGain[0] = 200;
        c->wbGain[1] = 128;
        c->wbGain[2] = 64;
        c->settings.contrast = -33;
        c->settings.flags |= PLFLAG_ROTATE180 | PLFLAG_NEGATIVE | PLFLAG_CG_BIT1 | (123u << PLFLAG_USM_SHIFT);
        c->settings.hzMode = 1;
        // Only the pixel rectangle is changed here, so the saved numbers show that the save
        // converts it: 100 of 1000 becomes 1000000, and 400 of 800 becomes 5000000.
        c->awbRect = {100, 200, 300, 400};
    } // PL_Fini saves
    const char* k = key.c_str();
    // Gains are stored as offsets from 128, so 200 becomes 72 and 64 becomes -64.
    EXPECT_EQ(GetDword(k, "WBGainR"), 72);
    EXPECT_EQ(GetDword(k, "WBGainG"), 0);
    EXPECT_EQ(GetDword(k, "WBGainB"), -64);
    EXPECT_EQ(GetDword(k, "Rotate"), 180);
    EXPECT_EQ(GetDword(k, "Negative"), 1);
    EXPECT_EQ(GetDword(k, "CG"), 2);
    EXPECT_EQ(GetDword(k, "USM"), 123);
    EXPECT_EQ(GetDword(k, "ToneMapping"), 2);
    EXPECT_EQ(GetDword(k, "HZ50"), 1);
    EXPECT_EQ(GetDword(k, "AWBRectLeft"), 1000000);
    EXPECT_EQ(GetDword(k, "AWBRectBottom"), 5000000);
    // In RGB-gain mode the temperature is not written, as its field holds packed gains there.
    EXPECT_EQ(GetDword(k, "WhiteBalanceTemp"), -99999);

    auto c = MakeContext(s);
    EXPECT_EQ(c->wbGain[0], 200);
    EXPECT_EQ(c->wbGain[2], 64);
    EXPECT_EQ(c->settings.contrast, -33);
    EXPECT_EQ(c->settings.hzMode, 1);
    EXPECT_TRUE(c->settings.flags & PLFLAG_ROTATE180);
    EXPECT_TRUE(c->settings.flags & PLFLAG_CG_BIT1);
    EXPECT_EQ(c->awbRect.left, 100);
    EXPECT_EQ(c->awbRect.bottom, 400);
}

// Edges are scaled to 10000000 for the full processed size. The bottom edge 799 of 800 gives
// 9987500, so the last row is not rounded up to the full range.
TEST(PipelineSettings, RectToRelative)
{
    ContextSpec s;
    s.width = 1000;
    s.height = 800;
    auto c = MakeContext(s);
    PLRelativeRect r{};
    const RECT px{400, 0, 1000, 799};
    EXPECT_EQ(PL_RectToRelative(&r, c.get(), &px), &r);
    EXPECT_EQ(r.left, 4000000);
    EXPECT_EQ(r.right, 10000000);
    EXPECT_EQ(r.bottom, 9987500);
    // A zero size must give 0 for the horizontal edges instead of a division by zero.
    c->processedWidth = 0;
    PL_RectToRelative(&r, c.get(), &px);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0);
}

// The 16-bit builder fills one entry per sample value, so 12 bits need 2^12 = 4096 entries. Equal
// neighbours are allowed, since rounding can give two inputs the same output.
TEST(PipelineContext, ModelToneMapCurveIsMonotoneAndSpansTheRange)
{
    std::uint8_t t8[256];
    PL_BuildToneMapCurve(11.2, 1.0, 1.0, t8);
    std::vector<std::uint16_t> t12(4096);
    PL_BuildToneMapCurve16(11.2, 1.0, 1.0, 12, t12.data());
    for (int i = 1; i < 256; ++i) EXPECT_GE(t8[i], t8[i - 1]);
    for (int i = 1; i < 4096; ++i) ASSERT_GE(t12[i], t12[i - 1]);
    EXPECT_EQ(t8[255], 255);
    EXPECT_EQ(t12[4095], 4095);
    EXPECT_LT(t8[0], 8);
}

// Frame-sized zeroed tables: zero when made, their leading values kept across a resize, and
// under the address sanitizer (which does not track their mapping) a step past the end still
// stops the process.
TEST(PipelineContext, ZeroedTablesStartZeroKeepTheirValuesAndGuardTheirEnd)
{
    // The sizes run from 20 bytes through exactly 1 MiB to 12 bytes over 4 MiB, so both small and
    // large tables are covered, with ends on and off a page boundary.
    for (std::size_t n : {std::size_t{5}, std::size_t{1} << 18, (std::size_t{1} << 20) + 3}) {
        SCOPED_TRACE(n);
        PLZeroedTable<std::int32_t> t(n);
        ASSERT_EQ(t.size(), n);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[n - 1], 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data()) % alignof(std::int32_t), 0u);
        t[0] = 7;
        t[n - 1] = -9;
        // Growing must keep the old last element as well as the first, and the added tail must
        // read as zero up to its new last index, n + 4096.
        t.resize(n + 4097);
        EXPECT_EQ(t[0], 7);
        EXPECT_EQ(t[n - 1], -9);
        EXPECT_EQ(t[n + 4096], 0);
        t.resize(2);
        EXPECT_EQ(t[0], 7);
        EXPECT_EQ(t[1], 0);
    }
#if defined(__SANITIZE_ADDRESS__)
    // This style runs the death test in a freshly started process, which is sound even when other
    // threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PLZeroedTable<std::uint8_t> t((std::size_t{1} << 20) + 3);
            volatile std::uint8_t* p = t.data();
            p[t.size()] = 1;
        },
        "");
#endif
}
