// The rules over a flags word that the camera object, the pipeline helper and the
// application share, checked on the words of telling models and on edge-case words.
#include <gtest/gtest.h>

#include <vector>

#include "models/ModelTable.h"
#include "win/WinTypes.h"
#include "zarvix_model_rules.h"

using namespace modelflags;

namespace {

// Reads the flags as registration left them, derived bits included. The PID has to be a registered
// one, because the lookup result is dereferenced without a check.
ModelFlags RecordFlags(std::uint16_t pid) { return FindModelByPid(pid)->record->flags; }

// Turns the availability mask into an ascending list of format codes. Each call also checks that
// the set's own count equals the number of mask bits found.
std::vector<unsigned> Formats(ModelFlags f)
{
    std::vector<unsigned> codes;
    const PixelFormatSet set = AvailablePixelFormats(f);
    for (unsigned c = 0; c < PixelFormatCount; ++c)
        if (set.mask & (1u << c)) codes.push_back(c);
    EXPECT_EQ(codes.size(), set.count);
    return codes;
}

struct BitDepthChoice {
    HRESULT hr;
    int code; // -1 when none was chosen
};
// The code starts at 0xFF, which is no format code, so a rule that returned S_OK without writing
// it would show up as 255. On any other result the code is reported as -1, whatever the rule left
// in it.
BitDepthChoice ChooseDepth(ModelFlags f, int value)
{
    std::uint8_t code = 0xFF;
    const HRESULT hr = ChooseBitDepthFormat(f, value, code);
    return {hr, hr == S_OK ? code : -1};
}

} // namespace

// The rules return their own constants, while the tests below compare with the HRESULT names.
// Those comparisons hold only as long as the two sets of values agree.
TEST(ModelFlagRules, ResultValuesAreTheLibrarysHresults)
{
    EXPECT_EQ(kOk, S_OK);
    EXPECT_EQ(kFalse, S_FALSE);
    EXPECT_EQ(kNotImpl, E_NOTIMPL);
    EXPECT_EQ(kInvalidArg, E_INVALIDARG);
}

TEST(ModelFlagRules, TellingModels)
{
    // The record's word is 0x938C2049. Bits 31, 13 and 28 are set in it, which give format codes
    // 0, 2 and 6; bit 13 also makes 12 the greatest depth.
    const ModelFlags m1146 = RecordFlags(0x1146);
    EXPECT_EQ(get_MaxBitDepth(m1146), 12u);
    EXPECT_EQ(ChooseDepth(m1146, 1).code, 2);
    EXPECT_EQ(ChooseDepth(m1146, 0).code, 0);
    EXPECT_EQ(Formats(m1146), (std::vector<unsigned>{0, 2, 6}));
    EXPECT_FALSE(IsPixelFormatAvailable(m1146, 1));
    EXPECT_FALSE(IsPixelFormatAvailable(m1146, 12)) << "codes past 11 are never available";

    const ModelFlags m6200 = RecordFlags(0x6200);
    // Only bits 34 and 0 are set. Bit 34 gives format 11, which is not a deep one, so there is no
    // depth to choose and both requests return E_NOTIMPL.
    EXPECT_EQ(m6200, 0x400000001u);
    EXPECT_EQ(Formats(m6200), std::vector<unsigned>{11});
    EXPECT_EQ(ChooseDepth(m6200, 0).hr, E_NOTIMPL);
    EXPECT_EQ(ChooseDepth(m6200, 1).hr, E_NOTIMPL);
    EXPECT_EQ(get_MaxBitDepth(m6200), 8u);

    // Bits 32 and 33 are set here in place of the RAW ones, so the 8-bit choice falls to code 9
    // and the deep one to code 10.
    const ModelFlags m805A = RecordFlags(0x805A);
    EXPECT_EQ(ChooseDepth(m805A, 0).code, 9);
    EXPECT_EQ(ChooseDepth(m805A, 1).code, 10);
    EXPECT_EQ(ChooseDepth(m805A, 7).code, 10) << "any nonzero value asks for the deep format";
    EXPECT_EQ(get_MaxBitDepth(m805A), 12u);
    EXPECT_TRUE(IsOption28Available(m805A));
    EXPECT_EQ(Formats(m805A), (std::vector<unsigned>{9, 10}));
}

TEST(ModelFlagRules, MaxBitDepthAndBitDepthChoice)
{
    struct Case {
        ModelFlags flags;
        unsigned depth;
        // The expected answers for value 1 and value 0. E_NOTIMPL means that the word has no deep
        // format and so no choice at all; E_INVALIDARG means that it has one but lacks the 8-bit
        // format asked for.
        BitDepthChoice deep, eight;
    };
    // In the last row the two rules pick different bits: the depth is 12 from FLAG_CMY12, while
    // the deep choice is code 4 from FLAG_RAW16, so neither result can be derived from the other.
    const Case cases[] = {
        {FLAG_RAW8, 8, {E_NOTIMPL, -1}, {E_NOTIMPL, -1}},
        {FLAG_RAW8 | FLAG_RAW10, 10, {S_OK, 1}, {S_OK, 0}},
        {FLAG_RAW8 | FLAG_RAW14, 14, {S_OK, 3}, {S_OK, 0}},
        {FLAG_RAW8 | FLAG_RAW16, 16, {S_OK, 4}, {S_OK, 0}},
        // The lowest depth wins when a word holds two.
        {FLAG_RAW14 | FLAG_RAW12, 12, {S_OK, 2}, {E_INVALIDARG, -1}},
        {FLAG_CMY12, 12, {S_OK, 10}, {E_INVALIDARG, -1}},
        {FLAG_CMY12 | FLAG_RAW16, 12, {S_OK, 4}, {E_INVALIDARG, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
        EXPECT_EQ(get_MaxBitDepth(c.flags), c.depth);
        EXPECT_EQ(ChooseDepth(c.flags, 1).hr, c.deep.hr);
        EXPECT_EQ(ChooseDepth(c.flags, 1).code, c.deep.code);
        EXPECT_EQ(ChooseDepth(c.flags, 0).hr, c.eight.hr);
        EXPECT_EQ(ChooseDepth(c.flags, 0).code, c.eight.code);
    }
}

TEST(ModelFlagRules, TriggerModes)
{
    struct Case {
        ModelFlags flags;
        HRESULT mode0, mode1, mode2, mode3;
    };
    // Mode 1 is refused only when FLAG_TRIGGER2 stands alone; a word with neither bit still
    // accepts it. Mode 2 needs FLAG_TRIGGER2. Values outside 0 to 2 give E_INVALIDARG for each of
    // the words.
    const Case cases[] = {
        {FLAG_TRIGGER1 | FLAG_TRIGGER2, S_OK, S_OK, S_OK, E_INVALIDARG},
        {FLAG_TRIGGER1, S_OK, S_OK, E_NOTIMPL, E_INVALIDARG},
        {FLAG_TRIGGER2, S_OK, E_NOTIMPL, S_OK, E_INVALIDARG},
        {0, S_OK, S_OK, E_NOTIMPL, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
        EXPECT_EQ(CheckTriggerMode(c.flags, 0), c.mode0);
        EXPECT_EQ(CheckTriggerMode(c.flags, 1), c.mode1);
        EXPECT_EQ(CheckTriggerMode(c.flags, 2), c.mode2);
        EXPECT_EQ(CheckTriggerMode(c.flags, 3), c.mode3);
        EXPECT_EQ(CheckTriggerMode(c.flags, -1), E_INVALIDARG);
    }
}

TEST(ModelFlagRules, OutputModeOption28AndConversionGain)
{
    const ModelFlags colour8 = FLAG_RAW8, colourDeep = FLAG_RAW8 | FLAG_RAW12;
    const ModelFlags mono8 = FLAG_RAW8 | FLAG_MONO, monoDeep = FLAG_RAW8 | FLAG_RAW12 | FLAG_MONO;
    // Values 0 and 2 pass for each word, 1 needs a deep format, 3 needs FLAG_MONO and 4 needs
    // both. A value in range that lacks its bits gives E_NOTIMPL, one out of range E_INVALIDARG.
    const HRESULT expected[4][7] = {
        //  -1            0     1          2     3          4          5
        {E_INVALIDARG, S_OK, E_NOTIMPL, S_OK, E_NOTIMPL, E_NOTIMPL, E_INVALIDARG}, // colour, 8 bits
        {E_INVALIDARG, S_OK, S_OK, S_OK, E_NOTIMPL, E_NOTIMPL, E_INVALIDARG},      // colour, deep
        {E_INVALIDARG, S_OK, E_NOTIMPL, S_OK, S_OK, E_NOTIMPL, E_INVALIDARG},      // mono, 8 bits
        {E_INVALIDARG, S_OK, S_OK, S_OK, S_OK, S_OK, E_INVALIDARG},                // mono, deep
    };
    const ModelFlags words[4] = {colour8, colourDeep, mono8, monoDeep};
    for (int w = 0; w < 4; ++w)
        for (int v = -1; v <= 5; ++v)
            EXPECT_EQ(CheckOutputMode(words[w], v), expected[w][v + 1]) << "word " << w << " value " << v;

    EXPECT_TRUE(IsOption28Available(FLAG_CCD_KIND2));
    EXPECT_TRUE(IsOption28Available(FLAG_ROI_HW));
    EXPECT_TRUE(IsOption28Available(FLAG_MONO));
    EXPECT_FALSE(IsOption28Available(FLAG_CCD_KIND1 | FLAG_RAW8 | FLAG_ANTIFLICKER));

    EXPECT_EQ(CheckConversionGain(FLAG_CG | FLAG_CG3, 2), S_OK);
    EXPECT_EQ(CheckConversionGain(FLAG_CG | FLAG_CG3, 3), E_INVALIDARG);
    EXPECT_EQ(CheckConversionGain(FLAG_CG, 1), S_OK);
    EXPECT_EQ(CheckConversionGain(FLAG_CG, 2), E_INVALIDARG);
    EXPECT_EQ(CheckConversionGain(FLAG_CG, -1), E_INVALIDARG);
    // The missing FLAG_CG is found before the value is looked at, so even -1 returns E_NOTIMPL
    // here, while -1 on a FLAG_CG word returns E_INVALIDARG.
    for (int v = -1; v <= 2; ++v) EXPECT_EQ(CheckConversionGain(FLAG_CG3, v), E_NOTIMPL) << v;
    // Registration adds bit 26 to a bit-35 row, so such a record always offers level 2.
    EXPECT_EQ(CheckConversionGain(DeriveRowFlags(FLAG_CG3, false), 2), S_OK);
}

TEST(ModelFlagRules, BlackLevel)
{
    const ModelFlags f = FLAG_BLACKLEVEL | FLAG_RAW12 | FLAG_RAW8;
    // 8-bit format: option units are 1/16 of full scale; the camera gets the 8-bit value.
    const std::int64_t stored = BlackLevelFromOption(f, 0, 10);
    EXPECT_EQ(stored, 160);
    EXPECT_EQ(CheckBlackLevel(f, stored), S_OK);
    EXPECT_EQ(BlackLevelForCamera(f, 0, 160), 10);
    EXPECT_EQ(BlackLevelToOption(f, 0, 160), 10);
    // 12-bit format: unscaled.
    EXPECT_EQ(BlackLevelFromOption(f, 2, 10), 10);
    EXPECT_EQ(BlackLevelForCamera(f, 2, 10), 10);
    // The limit at 12 bits is 31 * 16 = 496, so 497 is the first value refused.
    EXPECT_EQ(CheckBlackLevel(f, BlackLevelFromOption(f, 2, 497)), E_INVALIDARG);
    EXPECT_EQ(CheckBlackLevel(f, BlackLevelFromOption(f, 2, 496)), S_OK);
    // 2147483647 * 16 is 34359738352, which does not fit in 32 bits, so the level has to stay 64
    // bits wide until it has been checked.
    EXPECT_EQ(CheckBlackLevel(f, BlackLevelFromOption(f, 0, 0x7FFFFFFF)), E_INVALIDARG) << "no overflow";
    EXPECT_EQ(CheckBlackLevel(f, -1), E_INVALIDARG);
    EXPECT_EQ(CheckBlackLevel(FLAG_RAW12, 0), E_NOTIMPL);
    // An 8-bit model never scales.
    EXPECT_EQ(BlackLevelOptionFactor(FLAG_RAW8 | FLAG_BLACKLEVEL, 0), 1);
    EXPECT_EQ(BlackLevelLimit(FLAG_RAW8), 31);

    struct Case {
        ModelFlags depth;
        int limit, shift, factor, initial, loadLimit, defaultFactor;
        unsigned lut;
    };
    // Down the RAW rows the numbers follow from the depth minus 8: at 14 bits the shift is 6, the
    // factor 64, the limit 31 * 64 = 1984 and the starting level 3 * 64 = 192.
    const Case cases[] = {
        {FLAG_RAW10, 124, 2, 4, 12, 124, 4, 10},
        {FLAG_RAW12, 496, 4, 16, 48, 496, 16, 12},
        {FLAG_RAW14, 1984, 6, 64, 192, 1984, 64, 14},
        {FLAG_RAW16, 7936, 8, 256, 768, 7936, 256, 16},
        // Bit 33 counts in the limit, shift, factor and depth, not in the clamp on load,
        // the starting level or the default set.
        {FLAG_CMY12, 496, 4, 16, 3, 31, 1, 12},
        {0, 31, 8, 1, 3, 31, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.depth);
        EXPECT_EQ(BlackLevelLimit(c.depth), c.limit);
        EXPECT_EQ(BlackLevel8BitShift(c.depth), static_cast<unsigned>(c.shift));
        EXPECT_EQ(BlackLevelOptionFactor(c.depth, 0), c.factor);
        EXPECT_EQ(BlackLevelOptionFactor(c.depth, 9), c.factor);
        EXPECT_EQ(InitialBlackLevel(c.depth), c.initial);
        EXPECT_EQ(LoadedBlackLevelLimit(c.depth), c.loadLimit);
        EXPECT_EQ(ClampLoadedBlackLevel(c.depth, 100000), c.loadLimit);
        EXPECT_EQ(ClampLoadedBlackLevel(c.depth, -5), 0);
        EXPECT_EQ(DefaultSetBlackLevelFactor(c.depth), c.defaultFactor);
        EXPECT_EQ(IspLutDepth(c.depth), c.lut);
    }
    EXPECT_EQ(get_MaxBitDepth(FLAG_CMY12), 12u);
    // FLAG_RGB888 takes precedence over the deep bit: the result is 24, although FLAG_RAW12 alone
    // gives 12.
    EXPECT_EQ(IspLutDepth(FLAG_RGB888 | FLAG_RAW12), 24u);
}

TEST(ModelFlagRules, HighBitDepthStateAndFormatTable)
{
    for (unsigned code = 0; code < PixelFormatCount; ++code) {
        const bool deepFormat = code >= 1 && code <= 4 ? true : code == 10;
        EXPECT_EQ(IsHighBitDepthFormat(code), deepFormat) << code;
        // The state depends on the format code passed in, not on whether the model offers that
        // format: a FLAG_RAW14 word reports true for code 1 as well as for code 3.
        EXPECT_EQ(get_HighBitDepthState(FLAG_RAW14, code), deepFormat) << code;
        EXPECT_FALSE(get_HighBitDepthState(FLAG_RAW8 | FLAG_VUYY, code)) << code;
        EXPECT_EQ(PixelFormatCode[code].code, code);
        EXPECT_EQ(PixelFormatCode[code].bitsPerSample > 8, deepFormat) << code;
    }
    EXPECT_EQ(PixelFormatCode[6].fourcc, 0x59595556u); // "VUYY", first letter in the low byte
    EXPECT_STREQ(PixelFormatCode[6].label, "YUV422");
    // The 8-bit and the deep format share one fourcc, so the depth has to be told from the format
    // code.
    EXPECT_EQ(PixelFormatCode[9].fourcc, PixelFormatCode[10].fourcc);
    EXPECT_EQ(HighBitDepthFlags, FLAG_RAW10 | FLAG_RAW12 | FLAG_RAW14 | FLAG_RAW16 | FLAG_CMY12);
    // The format bits in visiting order: 31, 12, 13, 14, 15, 27, 28, 29, 30, 32, 33, 34.
    const unsigned bits[] = {31, 12, 13, 14, 15, 27, 28, 29, 30, 32, 33, 34};
    for (unsigned code = 0; code < PixelFormatCount; ++code) {
        EXPECT_EQ(PixelFormatCode[code].flagBit, bits[code]);
        EXPECT_EQ(Formats(ModelFlags{1} << bits[code]), std::vector<unsigned>{code});
    }
}

// Compile-time: callers on per-frame paths get constants folded.
static_assert(get_MaxBitDepth(FLAG_RAW12) == 12);
// Bit 6 (0x40) is swapped for bit 8 (0x100), which turns the ending 049 into 109 and gives the
// word of row 0x1147.
static_assert(DeriveRowFlags(0x938C2049, false) == 0x938C2109);
static_assert(DeriveRowFlags(0x300080004, false) == 0x1300080004);
