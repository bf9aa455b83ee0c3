// The exposure, gain and still laws of the FPGA-clocked CCD cameras, against the values
// the camera maker's documents give.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ccd/FpgaCcdSingle.h"
#include "win/Trace.h"
#include "zarvix.h"

namespace fpga_law_tests {

using namespace ccd::fpga;
// The family's own line record has the same name (one unity batch holds both test files).
using ccd::LineFields;

// One exposure request and every register value expected from it. The request is held as raw
// inputs, including out-of-range ones, and `exposure` is the value after clamping, so 0 us under
// `kWriterA` is expected back as 126.
struct FrameCase {
    const char* name;
    const FrameLaw* law;
    std::uint32_t us;
    std::uint16_t level;
    LineFields fields;
    std::uint32_t exposure, lines, frame, reg100;
    // Signed and 64 bits wide so that -1 can stand beside any 32-bit register value. A row with -1
    // also asserts that the sub-line flag is false.
    std::int64_t reg104; // -1: no sub-line write
};

// These two must be defined ahead of `kFrameCases`, which takes their addresses. They hold entry 0
// of each camera's `index` array.
const FrameLaw kLaw37Full = kFpgaCcd37.index[0];
const FrameLaw kLaw40Full = kFpgaCcd40.index[0];

// The rows share one relation: the frame is the longer of the law's shortest frame and `lines +
// 1`, and register 100 gets `(frame - lines) << 12`. With `kWriterA`, 12,000 us is 406 lines in a
// 505-line frame, so 99 << 12 = 405504. At 504 lines the frame is still 505; at 505 it grows to
// 506 and the difference stays 1. The paired rows around 14,901 us and 67,502 us pin that switch
// to a single microsecond.
const FrameCase kFrameCases[] = {
    {"A clamps 0 up", &kWriterA, 0, 1, {}, 126, 4, 505, (505 - 4) << 12, -1},
    {"A clamps 4e9 down", &kWriterA, 4000000000u, 1, {}, 240000000, 8133415, 8133416, 4096, -1},
    {"A 12,000 us", &kWriterA, 12000, 1, {}, 12000, 406, 505, 405504, -1},
    {"A 1,000 us", &kWriterA, 1000, 1, {}, 1000, 33, 505, 1933312, -1},
    {"A slow clock", &kWriterA, 1000, 0, {}, 1000, 16, 505, 2002944, -1},
    {"A 504 lines", &kWriterA, 14901, 1, {}, 14901, 504, 505, 1 << 12, -1},
    {"A 505 lines", &kWriterA, 14902, 1, {}, 14902, 505, 506, 1 << 12, -1},
    {"B 19 us", &kWriterB, 19, 3, {0, 845, 0, 505, 0}, 19, 0, 505, 505 << 12, 6726435},
    {"B clamps 0 up", &kWriterB, 0, 3, {0, 845, 0, 505, 0}, 19, 0, 505, 505 << 12, 6726435},
    {"B 1,000 us", &kWriterB, 1000, 3, {0, 845, 0, 505, 0}, 1000, 33, 505, 472 << 12, 5030484},
    {"C clamps 0 up", &kWriterC, 0, 0, {}, 203, 2, 314, 1277952, -1},
    {"C clamps 4e9 down", &kWriterC, 4000000000u, 1, {}, 3600000000u, 105000000, 105000001, 4096, -1},
    {"C 50,000 us", &kWriterC, 50000, 1, {}, 50000, 1458, 1459, 4096, -1},
    {"D line fields", &kWriterD, 12000, 3, {0, 1834, 0, 1054, 0}, 12000, 187, 1054, 3551232, -1},
    {"E line fields", &kWriterE, 12000, 3, {0, 1834, 0, 1054, 0}, 12000, 187, 1054, 3551232, -1},
    {"H below Lmin", &kLawH, 67502, 1, {}, 67502, 1053, 1054, 1 << 12, -1},
    {"H at Lmin", &kLawH, 67503, 1, {}, 67503, 1054, 1055, 1 << 12, -1},
    {"H short", &kLawH, 1000, 1, {}, 1000, 15, 1054, (1054 - 15) << 12, -1},
    {"K clamps up", &kLawK, 1, 1, {}, 127, 1, 1054, 1053 << 12, -1},
    {"M clamps down", &kLawM, 4000000000u, 1, {}, 60000000, 877519, 877520, 4096, -1},
    {"FpgaCcd37 50,000 us", &kLaw37Full, 50000, 1, {}, 50000, 489, 1040, 551 << 12, -1},
    {"FpgaCcd40 1 s slow", &kLaw40Full, 1000000, 0, {}, 1000000, 4392, 4393, 4096, -1},
};

TEST(FpgaCcdLawTest, FrameLengthLaws)
{
    // All rows run even if one fails, because the `EXPECT_` macros do not abort. The scoped trace
    // adds the row name to each failure, which would otherwise show only numbers.
    for (const auto& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        const FrameExposure r = FrameLengthExposure(*c.law, c.us, c.level, c.fields);
        EXPECT_EQ(r.exposure, c.exposure);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.frame, c.frame);
        EXPECT_EQ(r.delay.reg, 100);
        EXPECT_EQ(r.delay.value, c.reg100);
        // The frame length is split over two 16-bit halves. Frames up to 65,535 lines leave the
        // high half at 0, so most rows exercise only the low one.
        EXPECT_EQ(r.control0, c.frame & 0xFFFF);
        EXPECT_EQ(r.control1, c.frame >> 16);
        // The flag is checked in both directions: `kWriterB` must ask for the extra write, and the
        // other laws must not. The register and value are compared only when a write is expected.
        EXPECT_EQ(r.hasSubLine, c.reg104 >= 0);
        if (c.reg104 >= 0) {
            EXPECT_EQ(r.subLine.reg, 104);
            EXPECT_EQ(r.subLine.value, static_cast<std::uint32_t>(c.reg104));
        }
    }
}

TEST(FpgaCcdLawTest, LongFramesPutTheHighPartInControlOne)
{
    // The line fields are left to their default here. 60,000,000 us gives 527,050 lines and so a
    // frame of 527,051, which is 8 × 65,536 + 2,763: control 1 gets 8 and control 0 gets 2,763.
    const FrameExposure r = FrameLengthExposure(kFpgaCcd40.index[0], 60000000, 1);
    EXPECT_EQ(r.lines, 527050u);
    EXPECT_EQ(r.control0, 527051 & 0xFFFF);
    EXPECT_EQ(r.control1, 8);
}

TEST(FpgaCcdLawTest, MissingLineFieldsProgramTheShortestFrame)
{
    // A four-level law before its fields are set divides by nothing.
    const FrameExposure r = FrameLengthExposure(kWriterD, 12000, 3, LineFields{0, 0, 0, 1054, 0});
    // With the second field at 0 the line count falls back to 0 and the frame takes the fourth
    // field, 1054. The same law with 1834 in the second field gives 187 lines for the same 12,000
    // us.
    EXPECT_EQ(r.lines, 0u);
    EXPECT_EQ(r.frame, 1054u);
}

// Expected split of an exposure into whole periods and a remainder, with the register writes for
// both. The law is stored by value, unlike in `FrameCase`, because several rows build theirs with
// a function call and a pointer to that temporary would dangle.
struct PeriodCase {
    const char* name;
    PeriodLaw law;
    std::uint32_t us;
    std::uint16_t level;
    std::uint32_t whole, rest, lines;
    // Signed for the same reason as `reg104`: -1 leaves the clock count unchecked, though the rest
    // of the row still is.
    std::int64_t clocks; // -1: the law counts no clocks
    bool hasWhole;
    TimingWrite wholeWrite, shutterWrite;
};

// Within one law the shutter value is a fixed total minus `lines`, shifted left by 12: `kLawF`
// gives 499 - 499 = 0, 499 - 0 = 499 and 499 - 1 = 498. In two-word rows the whole count goes to
// register 98 and the shutter to 99. In five-byte rows they move to 99 and 100, and the count has
// 4096 added, so 7 periods are written as 4103. The two 66,800 us rows differ only in the
// remainder: `kLawG.twoWord` raises 42 us to 126, while `kLawFpgaCcd20` keeps 42 and ends with 0
// lines.
const PeriodCase kPeriodCases[] = {
    {"F one period less", kLawF, 13619, 1, 0, 13619, 499, 389999, true, {98, 0}, {99, 0}},
    {"F a new period", kLawF, 13620, 1, 1, 1, 0, 28, true, {98, 1}, {99, 499 << 12}},
    {"F clamps up", kLawF, 0, 1, 0, 56, 1, 1603, true, {98, 0}, {99, 498 << 12}},
    {"J remainder re-clamped", kLawJ, 119017, 1, 1, 227, 1, 3632, true, {98, 1}, {99, 1050 << 12}},
    {"J at its least", kLawJ, 227, 1, 0, 227, 1, 3632, true, {98, 0}, {99, 1050 << 12}},
    {"J slow", kLawJ, 300000, 0, 1, 61985, 273, 495880, true, {98, 1}, {99, 778 << 12}},
    {"G 5-byte slow", kLawG.fiveByte, 1000000, 0, 7, 74543, 593, 1067321, true, {99, 4103}, {100, 460 << 12}},
    {"FpgaCcd23 clamps down",
     kLawFpgaCcd23,
     4000000000u,
     1,
     3609,
     26782,
     423,
     766940,
     true,
     {98, 3609},
     {99, 628 << 12}},
    {"I slow", kLawI, 1000000, 0, 7, 117118, 734, 936944, true, {98, 7}, {99, 233472}},
    {"FpgaCcd20 fast", kLawFpgaCcd20, 200000, 1, 2, 66484, 1063, 1903862, true, {98, 2}, {99, 4 << 12}},
    {"G 2-word re-clamps", kLawG.twoWord, 66800, 1, 1, 126, 1, 3608, true, {98, 1}, {99, 1066 << 12}},
    {"FpgaCcd20 keeps the remainder", kLawFpgaCcd20, 66800, 1, 1, 42, 0, 1202, true, {98, 1}, {99, 1067 << 12}},
    {"FpgaCcd21 5-byte", kLawFpgaCcd21.fiveByte, 200000, 1, 3, 1688, 26, 48338, true, {99, 4099}, {100, 1027 << 12}},
    {"FpgaCcd21 2-word", kLawFpgaCcd21.twoWord, 200000, 1, 3, 522, 7, 14948, true, {98, 3}, {99, 1044 << 12}},
    {"L 5-byte", kLawL.fiveByte, 1000000, 1, 12, 11988, 178, 343293, true, {99, 4108}, {100, 1049 << 12}},
    {"FpgaCcd34 5-byte",
     LawFpgaCcd34(0, Form::FiveByte),
     50000,
     1,
     0,
     50000,
     625,
     1431820,
     true,
     {99, 4096},
     {100, 192 << 12}},
    {"FpgaCcd34 2-word longest", LawFpgaCcd34(0, Form::TwoWord), 77376, 1, 0, 77376, 870, -1, false, {}, {99, 1 << 12}},
    {"FpgaCcd34 2-word clamps index 0",
     LawFpgaCcd34(0, Form::TwoWord),
     100000,
     1,
     0,
     77376,
     870,
     -1,
     false,
     {},
     {99, 1 << 12}},
    {"FpgaCcd34 2-word clamps index 1",
     LawFpgaCcd34(1, Form::TwoWord),
     100000,
     1,
     0,
     23000,
     125,
     -1,
     false,
     {},
     {99, 134 << 12}},
    {"FpgaCcd36 5-byte", LawFpgaCcd36(0, Form::FiveByte), 203, 1, 0, 203, 1, 5813, true, {99, 4096}, {100, 1047 << 12}},
    {"FpgaCcd36 2-word", LawFpgaCcd36(0, Form::TwoWord), 203, 1, 0, 203, 2, 5813, true, {98, 0}, {99, 1046 << 12}},
    {"FpgaCcd38 index 1 2-word", LawFpgaCcd38(1, Form::TwoWord), 27649, 1, 0, 27649, 217, -1, false, {}, {99, 2 << 12}},
    {"FpgaCcd38 index 1 5-byte",
     LawFpgaCcd38(1, Form::FiveByte),
     27649,
     1,
     0,
     27649,
     217,
     -1,
     false,
     {},
     {100, 33 << 12}},
    {"FpgaCcd38 index 0 clamps",
     LawFpgaCcd38(0, Form::FiveByte),
     1000000,
     1,
     0,
     77503,
     731,
     -1,
     false,
     {},
     {100, 2 << 12}},
    {"FpgaCcd24 index 1 2-word",
     Law2448(1, Form::TwoWord, kRestFpgaCcd24),
     224,
     1,
     0,
     224,
     2,
     -1,
     true,
     {98, 0},
     {99, 935 << 12}},
    {"FpgaCcd24 index 1 5-byte",
     Law2448(1, Form::FiveByte, kRestFpgaCcd24),
     224,
     1,
     0,
     224,
     1,
     -1,
     true,
     {99, 4096},
     {100, 1064 << 12}},
    {"FpgaCcd24 index 0",
     Law2448(0, Form::TwoWord, kRestFpgaCcd24),
     224,
     1,
     0,
     224,
     2,
     -1,
     true,
     {98, 0},
     {99, 2057 << 12}},
    {"FpgaCcd24 remainder clamp",
     Law2448(0, Form::TwoWord, kRestFpgaCcd24),
     100,
     0,
     0,
     224,
     1,
     -1,
     true,
     {98, 0},
     {99, 2058 << 12}},
    {"FpgaCcd41 remainder clamp",
     Law2448(0, Form::TwoWord, kRestFpgaCcd41),
     100,
     0,
     0,
     230,
     1,
     -1,
     true,
     {98, 0},
     {99, 2058 << 12}},
};

// Each row goes through the same function, so a change to the shared split shows up under every
// law at once. The `rest` check catches a missing or extra clamp of the remainder before the line
// count hides it.
TEST(FpgaCcdLawTest, PeriodLaws)
{
    for (const auto& c : kPeriodCases) {
        SCOPED_TRACE(c.name);
        const PeriodExposure r = PeriodShutterExposure(c.law, c.us, c.level);
        EXPECT_EQ(r.whole, c.whole);
        EXPECT_EQ(r.rest, c.rest);
        EXPECT_EQ(r.lines, c.lines);
        // Without this guard the cast would turn -1 into 4294967295 and the comparison would fail.
        if (c.clocks >= 0) {
            EXPECT_EQ(r.clocks, static_cast<std::uint32_t>(c.clocks));
        }
        EXPECT_EQ(r.hasWhole, c.hasWhole);
        // Laws without a whole count have empty braces in the table for this write, so its
        // contents are compared only when the flag says it exists.
        if (c.hasWhole) {
            EXPECT_EQ(r.wholeWrite.reg, c.wholeWrite.reg);
            EXPECT_EQ(r.wholeWrite.value, c.wholeWrite.value);
        }
        EXPECT_EQ(r.shutterWrite.reg, c.shutterWrite.reg);
        EXPECT_EQ(r.shutterWrite.value, c.shutterWrite.value);
    }
}

TEST(FpgaCcdLawTest, SplitsReclampTheirRemainder)
{
    // 0 and 126 must give the same count because the split raises its argument to the least
    // remainder by itself, so a caller may pass a raw remainder.
    EXPECT_EQ(SplitExposureCcdG(0, 1, Form::TwoWord), SplitExposureCcdG(126, 1, Form::TwoWord));
    EXPECT_EQ(SplitExposureCcdG(66484, 1, Form::TwoWord), 1063u);
    // The arguments here are the remainders from the 200,000 us rows of `kPeriodCases`, so these
    // helpers must agree with the full law: 1,688 us gives 26 lines in five-byte form and 522 us
    // gives 7 in two-word form.
    EXPECT_EQ(ShutterLinesFpgaCcd21(1688, 1, Form::FiveByte), 26u);
    EXPECT_EQ(ShutterLinesFpgaCcd21(522, 1, Form::TwoWord), 7u);
    EXPECT_EQ(ShutterLinesFpgaCcd21(5, 1, Form::TwoWord), ShutterLinesFpgaCcd21(127, 1, Form::TwoWord));
    // 1,000,000 us is cut to the longest exposure of index 0, 77,503 us, which the period table
    // also puts at 731 lines.
    EXPECT_EQ(ExposureLinesFpgaCcd38(1000000, 0, 1), 731u);
    EXPECT_EQ(ExposureLinesFpgaCcd38(0, 1, 0), 1u) << "clamped to 254 us";
    // The shutter total in the period rows is one less than this frame length. For index 1 in
    // two-word form, 938 - 1 - 2 lines = 935, the value expected there for 224 us.
    EXPECT_EQ(FrameLines2448(1, Form::TwoWord), 938u);
    EXPECT_EQ(FrameLines2448(1, Form::FiveByte), 1066u);
    EXPECT_EQ(FrameLines2448(0, Form::TwoWord), 2060u);
    EXPECT_EQ(FrameLines2448(0, Form::FiveByte), 2060u);
}

struct GainCase {
    GainLaw law;
    std::uint16_t percent, code;
};

// The code grows with the logarithm of the gain: under `kGainCcdA` doubling 100 % adds 172 (224 to
// 396) and five times adds 399 (to 623). A percentage outside 100 to 500 is not clamped to the
// nearer end but gets one fixed fallback code, so 99 and 501 both give 225. That is why the rows
// probe just past each end.
const GainCase kGainCases[] = {
    {kGainCcdA, 100, 224},      {kGainCcdA, 200, 396},      {kGainCcdA, 500, 623},      {kGainCcdA, 99, 225},
    {kGainCcdA, 501, 225},      {kGainCcdB, 99, 273},       {kGainCcdB, 501, 273},      {kGainCcdC, 100, 300},
    {kGainCcdC, 200, 471},      {kGainCcdC, 500, 698},      {kGainCcdF, 100, 506},      {kGainCcdG, 200, 678},
    {kGainCcdF, 500, 904},      {kGainCcdE, 100, 255},      {kGainCcdI, 200, 427},      {kGainCcdJ, 500, 654},
    {kGainCcdH, 100, 335},      {kGainFpgaCcd23, 200, 506}, {kGainFpgaCcd21, 500, 733}, {kGainFpgaCcd20, 50, 225},
    {kGainFpgaCcd23, 99, 335},  {kGainFpgaCcd24, 0, 308},   {kGainFpgaCcd24, 600, 308}, {kGainFpgaCcd24, 100, 410},
    {kGainFpgaCcd24, 500, 809}, {kGainFpgaCcd40, 50, 308},  {kGainFpgaCcd36, 50, 273},  {kGainFpgaCcd37, 100, 224},
    {kGainFpgaCcd35, 100, 224}, {kGainCcdD, 100, 224},
};

TEST(FpgaCcdLawTest, GainCodes)
{
    for (const auto& c : kGainCases) {
        // These rows have no name, so the message builds one from the law's factor and the
        // percentage.
        SCOPED_TRACE(testing::Message() << "factor " << c.law.factor << ", " << c.percent << " %");
        EXPECT_EQ(GainCode(c.law, c.percent), c.code);
    }
}

TEST(FpgaCcdLawTest, GainRegisterFollowsTheLaw)
{
    // `current` is the form in use before the write, and `form` is the one the gain write must
    // use, which may differ.
    struct Case {
        GainLaw law;
        Form current;
        std::uint16_t reg;
        Form form;
    };
    // The laws differ in how they pick the register. `kGainCcdD` follows the current form,
    // register 1 for two-word and 5 for five-byte, while `kGainCcdA` gives register 5 and the
    // five-byte form even when the current form is two-word.
    const Case cases[] = {
        {kGainCcdC, Form::TwoWord, 1, Form::TwoWord},        {kGainCcdD, Form::TwoWord, 1, Form::TwoWord},
        {kGainCcdD, Form::FiveByte, 5, Form::FiveByte},      {kGainCcdA, Form::TwoWord, 5, Form::FiveByte},
        {kGainFpgaCcd24, Form::FiveByte, 5, Form::FiveByte},
    };
    for (const auto& c : cases) {
        const GainWrite w = GainWriteOf(c.law, 100, c.current);
        EXPECT_EQ(w.write.reg, c.reg);
        EXPECT_EQ(w.form, c.form);
        // The value written is the bare gain code, with no shift or flag added, unlike the shutter
        // writes.
        EXPECT_EQ(w.write.value, w.code);
        EXPECT_EQ(w.code, GainCode(c.law, 100));
    }
}

// A still multiplies exposure by gain and lets gain take only what the longest exposure cannot
// hold. 20,000,000 us at 400 % wants 80,000,000; the exposure stops at 60,000,000 and the gain
// becomes 133 %, rounded down.
TEST(FpgaCcdLawTest, StillsFoldGainIntoExposure)
{
    struct Case {
        const char* name;
        StillFold got;
        std::uint32_t exposure;
        std::uint16_t gain;
        bool capped;
    };
    // Some cameras scale the exposure before folding. Two-word `StillFpgaCcd34` doubles it: 30,000
    // us becomes 60,000, times 300 % is 180,000, and over the 77,376 us limit that leaves 232 %.
    // `kFpgaCcd35` doubles at index 0 and halves at index 1, whereas `kFpgaCcd39` at index 1 is
    // unscaled. The five-byte `StillFpgaCcd34` row doubles without folding, so its gain stays 400.
    const Case cases[] = {
        {"FpgaCcd34 2-word", StillFpgaCcd34(30000, 300, 1, Form::TwoWord, 0).fold, 77376, 232, false},
        {"FpgaCcd34 2-word past the gain law", StillFpgaCcd34(50000, 400, 1, Form::TwoWord, 0).fold, 77376, 500, true},
        {"FpgaCcd34 2-word short", StillFpgaCcd34(1000, 200, 1, Form::TwoWord, 0).fold, 4000, 100, false},
        {"FpgaCcd34 5-byte keeps the gain", StillFpgaCcd34(50000, 400, 1, Form::FiveByte, 0).fold, 100000, 400, false},
        {"second revision below the cap", StillSecondRevision(kFpgaCcd37, 0, 20000000, 200, 1).fold, 40000000, 100,
         false},
        {"second revision above the cap", StillSecondRevision(kFpgaCcd37, 0, 20000000, 400, 1).fold, 60000000, 133,
         false},
        {"FpgaCcd35 doubled past the gain law", StillSecondRevision(kFpgaCcd35, 0, 40000000, 400, 1).fold, 60000000,
         500, true},
        {"FpgaCcd35 halved at index 1", StillSecondRevision(kFpgaCcd35, 1, 20000000, 400, 1).fold, 40000000, 100,
         false},
        {"FpgaCcd39 not scaled", StillSecondRevision(kFpgaCcd39, 1, 20000000, 400, 1).fold, 60000000, 133, false},
        {"FpgaCcd38 at its longest", StillFpgaCcd38(77503, 200, 1, Form::TwoWord).fold, 77503, 200, false},
        {"FpgaCcd38 short", StillFpgaCcd38(1000, 300, 1, Form::TwoWord).fold, 3000, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.exposure, c.exposure);
        EXPECT_EQ(c.got.gain, c.gain);
        EXPECT_EQ(c.got.gainCapped, c.capped);
    }
}

TEST(FpgaCcdLawTest, CappedStillGainStaysInsideTheGainLaw)
{
    // Without the cap 516 % would leave 495..2475 and write the fallback code (about 100 %).
    const StillPeriod s = StillFpgaCcd34(50000, 400, 1, Form::TwoWord, 0);
    // 623 is the code for 500 %, which shows that the capped percentage, not the raw 516, reaches
    // the gain law.
    EXPECT_EQ(s.gain.code, 623);
    EXPECT_EQ(s.gain.write.reg, 1);
    // The exposure is at its 77,376 us limit, so this matches the "FpgaCcd34 2-word longest" row
    // of the period table.
    EXPECT_EQ(s.exposure.shutterWrite.value, 1u << 12);
    EXPECT_EQ(GainCode(kGainFpgaCcd34, 516), 225) << "what the fold alone would have written";

    const StillFrame f = StillSecondRevision(kFpgaCcd35, 0, 40000000, 400, 1);
    EXPECT_EQ(f.gain.code, 623);
    EXPECT_EQ(f.gain.write.reg, 5);
    EXPECT_EQ(f.exposure.exposure, 60000000u);
    // The cast drops the fraction: 750,954.5 becomes 750,954 lines. The line count must come from
    // the folded 60,000,000 us, not from the 40,000,000 us asked for.
    EXPECT_EQ(f.exposure.lines, static_cast<std::uint32_t>(60000000 * 28.6364 / 2288));
}

TEST(FpgaCcdLawTest, CappedFoldIsTraced)
{
    // The private flags and the trace switch outlive this test, so both are read first and put
    // back afterwards; otherwise later tests would run with tracing on.
    const unsigned flags = DllgetPrivateFlag();
    const bool output = win::TraceOutputEnabled();
    DllputPrivateFlag(0x200, 0);
    win::SetTraceOutput(true);
    // GoogleTest allows one stderr capture at a time, so this must be paired with
    // `GetCapturedStderr` before another test starts its own.
    testing::internal::CaptureStderr();
    TraceStillFold("FpgaCcd34", StillFpgaCcd34(50000, 400, 1, Form::TwoWord, 0).fold);
    TraceStillFold("FpgaCcd34", StillFpgaCcd34(30000, 300, 1, Form::TwoWord, 0).fold);
    const std::string trace = testing::internal::GetCapturedStderr();
    // The saved bits go in together with their complement, so bits that were off are covered as
    // well as those that were on.
    DllputPrivateFlag(flags, ~flags);
    win::SetTraceOutput(output);
    EXPECT_NE(trace.find("FpgaCcd34: still gain 516 % capped at 500 %"), std::string::npos) << trace;
    // 232 is the gain of the second, uncapped fold, so finding it in the text would mean that fold
    // had been traced too.
    EXPECT_EQ(trace.find("232"), std::string::npos) << "an uncapped fold leaves no trace: " << trace;
}

TEST(FpgaCcdLawTest, FoldUsesSixtyFourBitProducts)
{
    // 60,000,000 us x 500 % is far past 32 bits.
    const StillFold f = FoldStill(60000000, 500, kSecondRevisionStillCap);
    // The product is 30,000,000,000. Cut to 32 bits it would be 4,230,196,224, which divided by
    // 100 is about 42,300,000 us, below the limit, so the still would come out too short and at
    // 100 % gain.
    EXPECT_EQ(f.exposure, 60000000u);
    EXPECT_EQ(f.gain, 500);
    // Exactly 500 % is still inside the gain law; the flag is set only when the fold goes above
    // it.
    EXPECT_FALSE(f.gainCapped);
    const StillFold g = FoldStill(30000000, 200, kSecondRevisionStillCap);
    // The upper limit is inclusive: a product of exactly 60,000,000 us fits in the exposure and
    // leaves the gain at 100 %.
    EXPECT_EQ(g.exposure, 60000000u);
    EXPECT_EQ(g.gain, 100);
}

TEST(FpgaCcdLawTest, StillWritesOfTheFirstRevision)
{
    // FpgaCcd34's 5-byte still: twice the exposure over the full frame's period, lines of
    // the resolution that is set.
    const StillPeriod full = StillFpgaCcd34(25000, 300, 1, Form::FiveByte, 0);
    // 25,000 us doubled is 50,000 us, so the line count and shutter value equal those of the
    // "FpgaCcd34 5-byte" period row.
    EXPECT_EQ(full.exposure.whole, 0u);
    EXPECT_EQ(full.exposure.lines, 625u);
    EXPECT_EQ(full.exposure.shutterWrite.value, 192u << 12);
    EXPECT_EQ(full.gain.code, GainCode(kGainFpgaCcd34, 300));
    const StillPeriod reduced = StillFpgaCcd34(25000, 300, 1, Form::FiveByte, 1);
    // 1,431,820 is the clock count of that same 50,000 us row. The integer division gives 621
    // lines, against 625 at index 0.
    EXPECT_EQ(reduced.exposure.lines, (1431820u - 1251) / 2300);

    const StillPeriod s36 = StillFpgaCcd36(50000, 200, 0, Form::TwoWord);
    EXPECT_EQ(s36.exposure.wholeWrite.reg, 98);
    // Compared with the plain law at the same 50,000 us, which shows that this still neither
    // doubles the exposure nor folds the gain into it.
    EXPECT_EQ(s36.exposure.lines, PeriodShutterExposure(LawFpgaCcd36(0, Form::TwoWord), 50000, 0).lines);
    EXPECT_EQ(s36.gain.code, 396);
}

TEST(FpgaCcdLawTest, FullModeLoadMatchesTheExposureLaw)
{
    // Two forms, two levels and four exposures make 16 combinations, from the least exposure of
    // 224 us up to 240 s.
    for (Form form : {Form::TwoWord, Form::FiveByte})
        for (std::uint16_t level : {0, 1})
            for (std::uint32_t e : {224u, 12000u, 500000u, 240000000u}) {
                SCOPED_TRACE(testing::Message() << e << " us, level " << level);
                // The still load and the live exposure law are computed separately and must agree
                // for index 0. The load returns plain shutter lines, so they are packed with
                // `ShutterWrite` before being compared.
                const StillLoad load = StillLoad2448(e, 200, level, form, kRestFpgaCcd24);
                const PeriodExposure p = PeriodShutterExposure(Law2448(0, form, kRestFpgaCcd24), e, level);
                EXPECT_EQ(load.whole, p.whole);
                EXPECT_EQ(ShutterWrite(form, load.shutterLines).value, p.shutterWrite.value);
                // The 200 % code stays the same at every exposure, so the gain is not folded here.
                // It is the 100 % code of `kGainFpgaCcd24`, 410, plus 172 for the doubling.
                EXPECT_EQ(load.gainCode, 582);
            }
}

TEST(FpgaCcdLawTest, ConstantAnswers)
{
    // Two different arguments give the same answer, since this query does not depend on its index.
    EXPECT_EQ(QueryParamCcdD(0), 10);
    EXPECT_EQ(QueryParamCcdD(7), 10);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(get_ExpTimeRangeCcdD(&lo, &hi, &def), S_OK);
    EXPECT_EQ((std::array<unsigned, 3>{lo, hi, def}), (std::array<unsigned, 3>{227, 60000000, 110000}));
    // Each output pointer is optional: a null one is skipped and the others are still filled. With
    // all three null the call still succeeds.
    EXPECT_EQ(get_ExpTimeRangeCcdE(&lo, nullptr, &def), S_OK);
    EXPECT_EQ(lo, 135u);
    EXPECT_EQ(def, 100000u);
    EXPECT_EQ(get_ExpTimeRangeCcdE(nullptr, nullptr, nullptr), S_OK);

    // A single row makes index 0 the only valid one, so index 1 tests the bound exactly one past
    // the end.
    const ModelResolutionEntry rows[1] = {{1600, 1200, 1, 1}};
    float x = 0, y = 0;
    EXPECT_EQ(get_PixelSizeCcdD(rows, 1, 0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 4.4f);
    EXPECT_FLOAT_EQ(y, 4.4f);
    EXPECT_EQ(get_PixelSizeCcdD(rows, 1, 1, &x, &y), E_INVALIDARG);
    // Unlike the exposure range getters, this one rejects null outputs instead of skipping them.
    EXPECT_EQ(get_PixelSizeCcdD(rows, 1, 0, nullptr, nullptr), E_POINTER);

    std::int32_t wb[3] = {};
    get_DefaultWBGainCcdC(wb);
    EXPECT_EQ((std::array<std::int32_t, 3>{wb[0], wb[1], wb[2]}), (std::array<std::int32_t, 3>{360, 220, 278}));
    double m[9] = {};
    get_DefaultColorMatrixCcdC(m);
    // Three of the nine entries are sampled, including the first, the last and a negative one, to
    // catch a shifted or sign-changed table.
    EXPECT_DOUBLE_EQ(m[0], 1.52735);
    EXPECT_DOUBLE_EQ(m[5], -0.422601);
    EXPECT_DOUBLE_EQ(m[8], 1.76398);
}

TEST(FpgaCcdLawTest, SpeedReadAndTableRules)
{
    EXPECT_TRUE(IsSpeedDeferredCcd());
    // The first argument is the present speed and the second the requested one. While the camera
    // is open the present value 1 is kept; when closed the requested 0 is taken.
    EXPECT_EQ(SpeedAfterSetCcdB(1, 0, true), 1) << "open: kept";
    EXPECT_EQ(SpeedAfterSetCcdB(1, 0, false), 0) << "closed: stored";
    // The timeout is the exposure in milliseconds plus a 3,000 ms margin, so 60,000,000 us gives
    // 60,000 + 3,000. When the first argument is true the exposure no longer matters and the wait
    // is endless.
    EXPECT_EQ(ReadTimeoutMs(false, 60000000), 63000u);
    EXPECT_EQ(ReadTimeoutMs(false, 240000000), 243000u);
    EXPECT_EQ(ReadTimeoutMs(true, 60000000), kInfiniteWait);
    EXPECT_EQ(kReadFrameCcdC.frameSize / kReadFrameCcdC.transferSize, 4u);
    EXPECT_EQ(kReadFrameCcdD.frameSize, 1600u * 1200);

    std::array<std::uint8_t, 256> table{};
    // The pointer itself is handed over, not a copy, so the table must outlive its use. The second
    // argument decides whether it is passed on: 0 gives it as the 8-bit table, 3 gives neither
    // table.
    const RawTableHandOver whole = HandOverRawTable(table.data(), 0);
    EXPECT_EQ(whole.table8, table.data());
    EXPECT_EQ(whole.table16, nullptr);
    const RawTableHandOver partial = HandOverRawTable(table.data(), 3);
    EXPECT_EQ(partial.table8, nullptr);
    EXPECT_EQ(partial.table16, nullptr);
}

} // namespace fpga_law_tests
