// The FPGA-clocked CCD family and its 640 x 480 models on the simulated camera: the wiring of
// all 42 models, the writers' numbers, the timing load as the camera receives it (golden
// sequences), the speed schemes, triggers, stops, the failures a load can meet, and exposure
// and speed groups from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FieldGrab.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/Model8306.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "win/Events.h"

namespace fpgatest {

using namespace ccd;

// Inserts a to b inclusive into its own copy of more, so nested calls build a union without
// changing the caller's set: Range(5, 9, Range(12, 15)) gives the nine numbers 5 to 9 and 12 to
// 15. If a is above b, the result is just more.
std::set<int> Range(int a, int b, std::set<int> more = {})
{
    for (int i = a; i <= b; ++i) more.insert(i);
    return more;
}

struct Control {
    std::uint32_t reg, value;
};

// Filters the simulated camera's log down to the control writes and keeps their order, so a test
// can check a sequence by index. A write the camera refuses with a bad status does not appear
// here, which the bad-status test relies on when it expects three entries instead of four.
std::vector<Control> Controls(const usbdev::SimCamera& cam)
{
    std::vector<Control> out;
    for (const auto& e : cam.Log())
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdControl)
            out.push_back({e.reg, e.regValue});
    return out;
}

// The counterpart of Controls for the timing registers, as pairs of register and value in the
// order received. Pauses in a table are not writes and leave no entry, so positions here run
// behind the table's positions by the number of pauses already passed.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Timing(const usbdev::SimCamera& cam)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : cam.Log())
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister)
            out.emplace_back(e.reg, e.regValue);
    return out;
}

// ---- the wiring of the 42 models, column by column as the family's slot table gives it ----

TEST(FpgaCcdWiring, EveryModelsSlotsMatchTheFamilyTable)
{
    // The order is the model number: model n has pids[n - 1], so 0x8306 is model 1 and 0x8526 is
    // model 42. The number sets that follow count from 1 in the same way, and an inserted or
    // swapped entry would shift all the models after it.
    const std::uint16_t pids[42] = {
        0x8306, 0x8307, 0x8309, 0x830A, 0x804D, 0x804C, 0x804B, 0x804A, 0x805A, 0x814D, 0x8031, 0x8045, 0x8047, 0x8044,
        0x8046, 0x8142, 0x814F, 0x8141, 0x814E, 0x9142, 0x9143, 0x9141, 0x9146, 0x9520, 0x8080, 0x7140, 0x7141, 0x8149,
        0x8140, 0x8146, 0x8148, 0x8200, 0x8206, 0x8311, 0x8316, 0x8500, 0x8506, 0x8510, 0x8516, 0x8527, 0x8520, 0x8526};
    // A model number found in none of a column's sets falls through to the last branch of that
    // column's check, which is Own for the exposure range. Model 11, for example, is in none of
    // these three and so must have its own range.
    const auto expRangeA = std::set<int>{1, 2, 10, 16, 17, 18, 19, 20, 22};
    const auto expRangeB = std::set<int>{3, 4};
    const auto expRangeC = Range(5, 9, Range(12, 15));
    const auto sizeA = std::set<int>{1, 2, 3, 4, 11};
    const auto sizeB = Range(5, 9, Range(12, 15));
    const auto sizeC = std::set<int>{10, 16, 17, 18, 19, 20, 22};
    const auto zeroColour = Range(1, 6, {9, 11, 12, 13, 16, 17, 21, 26, 27, 28, 40});
    const auto colourA = std::set<int>{7, 8, 15};
    const auto colourB = std::set<int>{10, 18, 19, 20, 22};
    const auto stopA = std::set<int>{1, 12, 13, 14, 15, 17, 19, 28, 31, 33, 35, 37, 39, 40, 42};
    const auto stopB = Range(2, 10);
    const auto deferred = Range(11, 16, Range(20, 27, {18, 29, 30, 32, 34, 36, 38, 41}));
    const auto queryA = std::set<int>{1, 2, 3, 4, 10, 16, 17, 18, 19, 20, 22};
    const auto queryB = Range(5, 9, Range(12, 15));
    const auto openCcd = Range(1, 10, Range(12, 15, {19, 28, 31, 33, 35, 37, 39, 40, 42}));
    const auto openCcdB = std::set<int>{11, 16, 20, 22, 23, 25, 26, 29};
    const auto speedA = std::set<int>{1, 2, 5, 6, 7, 8, 17, 19, 28, 31, 33, 35, 37, 39, 40, 42};
    const auto fourLevel = std::set<int>{3, 4, 9, 10};
    const auto gainA = std::set<int>{1, 2, 3, 4, 10, 17, 19};
    const auto gainB = Range(5, 9, Range(12, 15));
    const auto defaultsB = std::set<int>{3, 4, 9, 10};
    const auto defaultsCcd = std::set<int>{7, 8, 15};
    const auto ownPrepare = Range(34, 42, {24});
    const auto ownGrabFrame = std::set<int>{36, 37, 40, 42};
    // A set swallows duplicates, so overlapping ranges would shrink the union without any error.
    // The count guards against that: 6 numbers from 11 to 16, 8 from 20 to 27 and 8 single ones
    // make 22.
    ASSERT_EQ(deferred.size(), 22u);
    for (int n = 1; n <= 42; ++n) {
        SCOPED_TRACE(n);
        const FpgaCcdWiring& w = kFpgaCcdWiring[n - 1];
        EXPECT_EQ(w.number, n);
        EXPECT_EQ(w.pid, pids[n - 1]);
        // Compares addresses, not contents: the lookup by product id has to hand back the row
        // inside the table itself, and a product id listed twice would show up here for at least
        // one of its rows.
        EXPECT_EQ(FpgaCcdWiringOf(w.pid), &w);
        EXPECT_EQ(w.expRange, expRangeA.count(n)   ? FpgaExpRange::A
                              : expRangeB.count(n) ? FpgaExpRange::B
                              : expRangeC.count(n) ? FpgaExpRange::C
                                                   : FpgaExpRange::Own);
        EXPECT_EQ(w.pixelSize, sizeA.count(n)   ? FpgaPixelSize::A
                               : sizeB.count(n) ? FpgaPixelSize::B
                               : sizeC.count(n) ? FpgaPixelSize::C
                                                : FpgaPixelSize::Own);
        EXPECT_EQ(w.colour, zeroColour.count(n) ? FpgaColour::Zero
                            : colourA.count(n)  ? FpgaColour::A
                            : colourB.count(n)  ? FpgaColour::B
                                                : FpgaColour::Own);
        // The sets are tried in order and stop C is the remainder: model 1 takes A, models 2 to 10
        // take B, and model 11, in neither set, takes C.
        EXPECT_EQ(w.stop, stopA.count(n) ? FpgaStop::A : stopB.count(n) ? FpgaStop::B : FpgaStop::C);
        EXPECT_EQ(w.trigger, n >= 2 && n <= 8 ? FpgaTrigger::A
                             : n == 9         ? FpgaTrigger::Control10
                             : n == 10        ? FpgaTrigger::Control13
                                              : FpgaTrigger::None);
        // The field count (and read restarts) at the first and the second resolution.
        const int field = (n >= 5 && n <= 9) || (n >= 12 && n <= 15) ? 2
                          : n == 38 || n == 39                       ? 3
                          : n >= 34 && n <= 37                       ? 2
                                                                     : 1;
        EXPECT_EQ(GetFieldFor(w.pid, 0), field);
        // Only models 34 to 39 depend on the resolution: they need two or three fields at index 0
        // but one at index 1. Models 5 to 9 and 12 to 15 keep their two fields at both.
        EXPECT_EQ(GetFieldFor(w.pid, 1), n >= 34 && n <= 39 ? 1 : field);
        EXPECT_EQ(w.speedDeferred, deferred.count(n) == 1);
        EXPECT_EQ(w.query, queryA.count(n) ? FpgaQuery::A : queryB.count(n) ? FpgaQuery::B : FpgaQuery::Own);
        const FpgaGrab grab = std::set<int>{5, 6, 12, 13, 14}.count(n) ? FpgaGrab::InterlacedA
                              : std::set<int>{7, 8, 15}.count(n)       ? FpgaGrab::InterlacedB
                              : n == 9                                 ? FpgaGrab::InterlacedC
                              : n >= 34 && n <= 39                     ? FpgaGrab::Own
                                                                       : FpgaGrab::Default;
        EXPECT_EQ(w.grab, grab);
        EXPECT_EQ(w.open, openCcd.count(n) ? FpgaOpen::Ccd : openCcdB.count(n) ? FpgaOpen::CcdB : FpgaOpen::Own);
        const FpgaRead read = n <= 2                                         ? FpgaRead::A
                              : n <= 4                                       ? FpgaRead::B
                              : (n >= 5 && n <= 8) || (n >= 12 && n <= 15)   ? FpgaRead::Interlaced
                              : (n >= 16 && n <= 23) || (n >= 26 && n <= 31) ? FpgaRead::C
                                                                             : FpgaRead::Own;
        EXPECT_EQ(w.read, read);
        EXPECT_EQ(w.bitDepthHook, fourLevel.count(n) == 1);
        EXPECT_EQ(w.speed, speedA.count(n) ? FpgaSpeed::A : fourLevel.count(n) ? FpgaSpeed::FourLevel : FpgaSpeed::B);
        // Ties two columns together: a model defers its speed exactly when it uses speed body B.
        // The sets agree, as 16 models with body A and 4 with the four-level body leave 22 of the
        // 42, the size of deferred.
        EXPECT_EQ(w.speed == FpgaSpeed::B, w.speedDeferred);
        const FpgaExposure exposure = n <= 2                                       ? FpgaExposure::A
                                      : n <= 4                                     ? FpgaExposure::B
                                      : (n >= 5 && n <= 8) || (n >= 12 && n <= 15) ? FpgaExposure::C
                                      : n == 9                                     ? FpgaExposure::D
                                      : n == 10                                    ? FpgaExposure::E
                                                                                   : FpgaExposure::Own;
        EXPECT_EQ(w.exposure, exposure);
        EXPECT_EQ(w.gain, gainA.count(n) ? FpgaGain::A : gainB.count(n) ? FpgaGain::B : FpgaGain::Own);
        EXPECT_EQ(w.defaults, defaultsB.count(n)     ? FpgaDefaults::B
                              : defaultsCcd.count(n) ? FpgaDefaults::Ccd
                                                     : FpgaDefaults::A);
        EXPECT_EQ(w.ownPrepare, ownPrepare.count(n) == 1);
        EXPECT_EQ(w.ownGrabFrame, ownGrabFrame.count(n) == 1);
        // Every model has its registry row; only the first four are built here.
        const ModelTableSlot* slot = FindModelByPid(w.pid);
        // A fatal check, so the loop ends at the first model without a registry row, and the trace
        // names its number.
        ASSERT_NE(slot, nullptr);
    }
}

// ---- the writers' numbers ----

fpga::FrameExposure Writer(FpgaExposure w, std::uint32_t us, std::uint16_t level, const LineFields& f)
{
    return fpga::FrameLengthExposure(ExposureLawOf(w), us, level, f);
}

// One expected result of an exposure calculation. The last member is a signed 64-bit number so
// that -1 can mark a missing sub-line write while the full range of a 32-bit register value still
// fits.
struct ExposureCase {
    FpgaExposure writer;
    std::uint32_t us;
    std::uint16_t level;
    LineFields fields;
    std::uint32_t lines, frame, reg100;
    std::int64_t reg104; // -1: not written
};

TEST(FpgaCcdWriters, ExposureLinesFrameAndRegisters)
{
    // The fields for writer B: a line of 845 clocks, of which 205 are blank, as 845 - 640 = 205.
    // Writers A and C are given all zeros below and still reach frames of 505 and 314 lines, so
    // their line length and least frame do not come from the fields.
    const LineFields l640{205, 845, 25, 505, 116};
    const LineFields none{0, 0, 0, 0, 0};
    const ExposureCase cases[] = {
        // A at the fast clock.
        {FpgaExposure::A, 12000, 1, none, 406, 505, 405504, -1},
        {FpgaExposure::A, 240000000, 1, none, 8133415, 8133416, 4096, -1},
        {FpgaExposure::A, 1000, 1, none, 33, 505, 1933312, -1},
        // A at the slow clock (FpgaCcd01 level 0).
        {FpgaExposure::A, 1000, 0, none, 16, 505, 2002944, -1},
        // B: below a line, and the sub-line remainder at level 3.
        {FpgaExposure::B, 19, 3, l640, 0, 505, 505u << 12, 6726435},
        {FpgaExposure::B, 1000, 3, l640, 33, 505, 472u << 12, 5030484},
        // C at both clocks.
        {FpgaExposure::C, 50000, 1, none, 1458, 1459, 4096, -1},
        {FpgaExposure::C, 203, 0, none, 2, 314, 1277952, -1},
    };
    // The delay in register 100 is the part of the frame before the exposure, shifted left by 12.
    // For 12000 us with writer A that is 505 - 406 = 99 lines, and 99 * 4096 = 405504. For 240 s
    // the frame grows to one line more than the exposure, which leaves a delay of 1 line, or 4096.
    for (const ExposureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.writer) << " " << c.us << " us level " << c.level);
        const fpga::FrameExposure x = Writer(c.writer, c.us, c.level, c.fields);
        EXPECT_EQ(x.lines, c.lines);
        EXPECT_EQ(x.frame, c.frame);
        EXPECT_EQ(x.delay.value, c.reg100);
        EXPECT_EQ(x.hasSubLine, c.reg104 >= 0);
        // The sub-line value has a meaning only if the writer set hasSubLine, so it is compared
        // only for the cases that expect one.
        if (c.reg104 >= 0) {
            EXPECT_EQ(x.subLine.value, static_cast<std::uint32_t>(c.reg104));
        }
    }
}

TEST(FpgaCcdWriters, WritersDAndEOverTheFourLevelFields)
{
    // 0x814D at level 3: 187 lines, frame 1054.
    const fpga::FrameExposure e = Writer(FpgaExposure::E, 12000, 3, kLineFields814D);
    // At level 3 a line has 1834 clocks. 12000 us at 28.6364 MHz is about 343637 clocks, or 187.4
    // lines, and the fraction is dropped. The delay below then follows as (1054 - 187) << 12 = 867
    // * 4096 = 3551232.
    EXPECT_EQ(e.lines, 187u);
    EXPECT_EQ(e.frame, 1054u);
    EXPECT_EQ(e.delay.value, 3551232u);
    EXPECT_FALSE(e.hasSubLine);
    // Writer E counts 28.6364 MHz at every level.
    EXPECT_EQ(Writer(FpgaExposure::E, 12000, 0, kLineFields814D).lines, 187u);
    // Writer D: the slow clock at level 0 only.
    EXPECT_EQ(Writer(FpgaExposure::D, 1000, 3, kLineFields805A).lines, 29u);
    // Levels 1 and 3 must agree although their rows differ in line length, because the same start
    // fields are passed for both and the level affects only the clock. With 960 clocks a line,
    // 1000 us is 29.8 lines at the fast clock and about half of that at level 0.
    EXPECT_EQ(Writer(FpgaExposure::D, 1000, 1, kLineFields805A).lines, 29u);
    EXPECT_EQ(Writer(FpgaExposure::D, 1000, 0, kLineFields805A).lines, 14u);
    EXPECT_EQ(Writer(FpgaExposure::D, 1000, 3, kLineFields805A).frame, 314u);
    // An exposure of 0 is raised to the lower limit of 203 us, so both calls have to give the same
    // line count.
    EXPECT_EQ(Writer(FpgaExposure::D, 0, 3, kLineFields805A).lines,
              Writer(FpgaExposure::D, 203, 3, kLineFields805A).lines);
}

TEST(FpgaCcdWriters, SpeedRowsFollowTheirModelsLineRules)
{
    // Each case pairs a speed table with the rules that generate its rows: the picture width, the
    // distance of the pulse end from the line end, and the clocks that a high bit depth adds.
    // Checking the rules catches a single mistyped number that a copy of the table would repeat.
    struct Case {
        const SpeedLevels* levels;
        LineFields start;
        std::uint32_t width, pulseOffset, wideExtra;
    } const cases[] = {{&kSpeedLevels8309, {205, 845, 25, 505, 116}, 640, 729, 600},
                       {&kSpeedLevels805A, kLineFields805A, 748, 826, 700},
                       {&kSpeedLevels814D, kLineFields814D, 1360, 1442, 1466}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        for (int level = 0; level < 4; ++level) {
            const SpeedRow& r = c.levels->eightBit[level];
            const SpeedRow& h = c.levels->highBitDepth[level];
            // Worked for 0x8309 at level 3: a line of 845 clocks has 845 - 640 = 205 blank and its
            // pulse ends at 845 - 729 = 116. The high bit depth adds 600 to all three, which gives
            // 805, 1445 and 716.
            EXPECT_EQ(r.lineBlank, r.lineLength - c.width);
            EXPECT_EQ(r.pulseEnd, r.lineLength - c.pulseOffset);
            EXPECT_EQ(h.lineBlank, r.lineBlank + c.wideExtra);
            EXPECT_EQ(h.lineLength, r.lineLength + c.wideExtra);
            EXPECT_EQ(h.pulseEnd, r.pulseEnd + c.wideExtra);
            if (level < 3) {
                EXPECT_EQ(r.lineLength, c.levels->eightBit[level + 1].lineLength + 100);
            }
        }
        // The start fields are the fastest 8-bit row.
        EXPECT_EQ(c.start.lineLength, c.levels->eightBit[3].lineLength);
        EXPECT_EQ(c.start.lineBlank, c.levels->eightBit[3].lineBlank);
        EXPECT_EQ(c.start.pulseEnd, c.levels->eightBit[3].pulseEnd);
    }
    // A fixed number beside the rules, as rules alone would still pass if a whole table were
    // shifted: 960 clocks for the fastest 8-bit line plus 700 make 1660.
    EXPECT_EQ(kSpeedLevels805A.highBitDepth[3].lineLength, 1660u);
}

TEST(FpgaCcdWriters, ClampsAndTheFrameStepAtTheLeastFrame)
{
    const LineFields none{};
    const auto a = [&](std::uint32_t us) { return Writer(FpgaExposure::A, us, 1, none); };
    const auto c = [&](std::uint32_t us) { return Writer(FpgaExposure::C, us, 1, none); };
    // Writer A limits its input to 126 to 240000000 us, so values outside give the result of the
    // nearer limit. A line lasts about 29.6 us, so the 31 us between 126 and 157 must change the
    // line count and shows that the clamp ends at the limit.
    EXPECT_EQ(a(0).lines, a(126).lines);
    EXPECT_EQ(a(4000000000u).lines, a(240000000).lines);
    EXPECT_NE(a(126).lines, a(127 + 30).lines);
    EXPECT_EQ(c(0).lines, c(203).lines);
    EXPECT_EQ(c(4000000000u).lines, c(3600000000u).lines);
    // The value 3500000000 lies above the signed 32-bit range but below writer C's limit of
    // 3600000000. It must still count fewer lines than the limit does, which would fail if the
    // time were handled as a signed 32-bit number or clamped too early.
    EXPECT_GT(c(4000000000u).lines, c(3500000000u).lines);
    // 504 exposure lines still fit the 505-line frame; 505 stretch it by one.
    std::uint32_t us = 14000;
    while (a(us).lines < 504) ++us;
    // The search climbs 1 us at a time while a line lasts about 29.6 us, so it cannot jump over a
    // line count and stops at the first exposure that gives 504 lines. The frame must hold at
    // least one line more than the exposure, hence 505 here and 506 after the next step.
    ASSERT_EQ(a(us).lines, 504u);
    EXPECT_EQ(a(us).frame, 505u);
    while (a(us).lines < 505) ++us;
    EXPECT_EQ(a(us).frame, 506u);
    EXPECT_EQ(a(us).delay.value, 1u << 12);
}

TEST(FpgaCcdWriters, GainCodesAndTheFallbacksOfAAndB)
{
    // A percentage outside 100 to 500 is not clamped but replaced by a fixed code: 501 gives 225
    // with law A, not the 623 of 500 percent. The two laws agree inside the range and differ only
    // in this fallback, 225 against 273.
    struct Case {
        std::uint16_t percent, a, b;
    } const cases[] = {{100, 224, 224}, {200, 396, 396}, {500, 623, 623},
                       {99, 225, 273},  {501, 225, 273}, {0, 225, 273}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(fpga::GainCode(GainLawOf(FpgaGain::A), c.percent), c.a);
        EXPECT_EQ(fpga::GainCode(GainLawOf(FpgaGain::B), c.percent), c.b);
    }
}

// Copies the pairs out, so tests can use size and index checks. It follows c.timing and its five
// member without a test, so it suits only constants in which both are set.
std::vector<CcdRegisterPair> TableOf(const FpgaCcdConstants& c)
{
    const CcdRegisterTable& t = c.timing->five->table;
    return {t.pairs, t.pairs + t.count};
}

TEST(FpgaCcdTables, TheGroupsTablesAndTheirDifferences)
{
    const auto t1 = TableOf(Constants8306());
    const auto t2 = TableOf(Constants8307());
    const auto t3 = TableOf(Constants8309());
    // These sizes are fatal checks because the code below indexes as far as entry 367 and walks
    // the tables side by side; a shorter table would be read past its end.
    ASSERT_EQ(t1.size(), 368u);
    ASSERT_EQ(t2.size(), 368u);
    ASSERT_EQ(t3.size(), 368u);
    const auto t4 = TableOf(Constants830A());
    ASSERT_EQ(t4.size(), t3.size());
    for (std::size_t i = 0; i < t3.size(); ++i) {
        EXPECT_EQ(t4[i].reg, t3[i].reg);
        EXPECT_EQ(t4[i].value, t3[i].value);
    }
    // Head, pattern start, the block boundaries and the start sequence at their positions.
    const std::pair<std::size_t, CcdRegisterPair> quoted[] = {{0, {16, 1}},
                                                              {1, {0xFFFF, 48}},
                                                              {2, {144, 5}},
                                                              {3, {145, 5}},
                                                              {4, {1024, 0xD603E}},
                                                              {203, {1223, 0}},
                                                              {204, {1224, 0x69A003}},
                                                              {303, {1323, 0}},
                                                              {304, {1324, 0x418820}},
                                                              {316, {2176, 0}},
                                                              {317, {64, 0x1FFEFFF}},
                                                              {323, {80, 255}},
                                                              {333, {96, 1546}},
                                                              {337, {100, 0x64000}},
                                                              {341, {104, 0x3FFFFFF}},
                                                              {346, {0, 0xF004}},
                                                              {352, {34, 0x320CD}},
                                                              {353, {48, 0}},
                                                              {360, {55, 42}},
                                                              {361, {56, 1056}},
                                                              {362, {234, 96}},
                                                              {363, {22, 1}},
                                                              {364, {0xFFFF, 30}},
                                                              {365, {21, 1}},
                                                              {366, {0xFFFF, 48}},
                                                              {367, {17, 1}}};
    for (const auto& [i, p] : quoted) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t1[i].reg, p.reg);
        EXPECT_EQ(t1[i].value, p.value);
    }
    // Collects the registers whose values differ. The register order must match first, because
    // comparing values by position means nothing once one table has an extra or moved entry.
    std::vector<std::uint32_t> differ12, differ13;
    for (std::size_t i = 0; i < t1.size(); ++i) {
        ASSERT_EQ(t1[i].reg, t2[i].reg);
        ASSERT_EQ(t1[i].reg, t3[i].reg);
        if (t1[i].value != t2[i].value) differ12.push_back(t1[i].reg);
        if (t1[i].value != t3[i].value) differ13.push_back(t1[i].reg);
    }
    EXPECT_EQ(differ12, std::vector<std::uint32_t>{55});
    EXPECT_EQ(differ13, (std::vector<std::uint32_t>{6, 55, 56}));
    EXPECT_EQ(t2[360].value, 32u);
    EXPECT_EQ(t3[361].value, 1054u);
}

// ---- the models on the simulated camera ----

TEST_F(FpgaCcdRig, FactoriesSendNothingAndSetTheTransport)
{
    // What the factory has to set for each model before anything is opened: the form of the
    // transport, the starting speed level, the colour order and the buffer size.
    struct Case {
        std::uint16_t pid;
        std::uint8_t fiveByte;
        std::uint16_t speed;
        std::uint32_t bayer;
        std::uint32_t rawBuffer;
    } const cases[] = {
        {0x8306, 0, 1, 4, 308352}, {0x8307, 1, 1, 4, 308352}, {0x8309, 1, 3, 4, 616704}, {0x830A, 1, 3, 0, 616704}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        ASSERT_NE(Make(c.pid, false), nullptr);
        ExpectBuiltTransport(c.fiveByte, 163840u);
        EXPECT_EQ(model->speedLevel, c.speed);
        EXPECT_EQ(model->bayerOrder, c.bayer);
        // One 8-bit frame is 640 * 480 = 307200 bytes, so 308352 leaves 1152 to spare. The two
        // models that can send two bytes a pixel have exactly twice that buffer, 616704.
        EXPECT_EQ(model->rawFrameBufferSize, c.rawBuffer);
        EXPECT_EQ(model->QueryParam(1), 15);
        EXPECT_EQ(model->GetField(), 1);
        EXPECT_FALSE(model->IsSpeedDeferred());
        // The lower limit belongs to the exposure writer, not to the speed: 126 us for the two
        // models with writer A and 19 us for the two with writer B. The speed serves here only to
        // tell the pairs apart, as they start at level 1 and level 3.
        ExpectExposureRange(*model, c.speed == 1 ? 126u : 19u, 240000000u, 12000u);
        ExpectPixelSizeAnswers(*model, 0, 5.6f, 5.6f, 1);
        ParameterSet set{};
        model->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, c.speed);
        EXPECT_EQ(set.fan, 0);
        EXPECT_EQ(set.triggerExposure, 5000000u);
        std::uint32_t flags = 0;
        // The settings are raw bytes, so the word at offset 116 is copied out instead of being
        // read through a cast pointer, which could break alignment and aliasing rules.
        std::memcpy(&flags, set.settings + 116, 4);
        EXPECT_EQ((flags >> 16) & 0xF, 0u);
        // Starts at 1 so that a DefaultWBGain that writes nothing would fail. The OR of the three
        // is zero only if each of them is zero.
        std::int32_t wb[3] = {1, 1, 1};
        model->DefaultWBGain(wb);
        EXPECT_EQ(wb[0] | wb[1] | wb[2], 0);
    }
}

TEST_F(FpgaCcdRig, StartOf8306IsTheTableInTheFiveByteFormWithoutFreeRun)
{
    ASSERT_NE(Make(0x8306), nullptr);
    // The camera reaches its run state: the start sequence, run mode 1, system init 3.
    ExpectStartIs(3, "start_8306.txt");
}

TEST_F(FpgaCcdRig, RegisterFortyEightFollowsEachModelsRule)
{
    // pid, level, register 48, free run.
    const std::tuple<std::uint16_t, std::uint16_t, std::uint32_t, bool> cases[] = {
        {0x8306, 0, 1, false}, {0x8306, 1, 0, false}, {0x8307, 0, 1, true},
        {0x8307, 1, 0, true},  {0x8309, 0, 0, true},  {0x8309, 3, 0, true}};
    for (const auto& [pid, level, reg48, freeRun] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << pid << " level " << level);
        ASSERT_NE(Make(pid), nullptr);
        // The tables carry 0 for register 48, and the load puts the value for the model and level
        // in its place. The two-level models need 1 at the slow level 0 and 0 at level 1, while
        // 0x8309 stays at 0 at both ends of its range.
        ExpectLoadAtLevel(level, reg48, freeRun);
        EXPECT_EQ(RequestCount(1), 1);
    }
}

TEST_F(FpgaCcdRig, TwoLevelSpeedChangesTheLinesButSendsNoPixelClock)
{
    ASSERT_NE(Make(0x8306), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    // The speed setter does not re-apply this 1000 us but the 10,000 us kept in the settings: 1000
    // us would be 16 lines at the slow clock, not the 169 expected below. A change to where the
    // setter takes its exposure from would show up here.
    model->put_ExpoTime(1000);
    Mark();
    model->put_Speed(0, false);
    auto t = Timing(*cam);
    ASSERT_EQ(t.size(), 1u);
    // 10,000 us at the slow clock: 169 lines.
    EXPECT_EQ(t[0].first, 100u);
    EXPECT_EQ(t[0].second, (505u - 169u) << 12);
    Mark();
    model->put_Speed(0, false);
    EXPECT_TRUE(cam->Requests().empty()) << "an unchanged level sends nothing";
    model->put_Speed(1, false);
    t = Timing(*cam);
    ASSERT_EQ(t.size(), 1u);
    // The fast clock counts twice as many lines for the same time, 338 instead of 169, so the
    // delay shrinks from 336 to 167 lines in the unchanged frame of 505.
    EXPECT_EQ(t[0].second, (505u - 338u) << 12);
}

TEST_F(FpgaCcdRig, FourLevelGateStoredFieldsAndReload)
{
    // Closed: the request is dropped and nothing is stored or sent.
    ASSERT_NE(Make(0x8309, false), nullptr);
    // Even the forced form is dropped while the model is closed, so the level stays at the 3 set
    // by the factory.
    model->put_Speed(1, true);
    EXPECT_EQ(model->speedLevel, 3);
    EXPECT_TRUE(cam->Requests().empty());

    ASSERT_NE(Make(0x8309), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    model->put_Speed(0, false);
    EXPECT_EQ(model->speedLevel, 0);
    // Level 0 is three steps of 100 clocks slower than level 3: 845 + 300 = 1145 clocks a line, of
    // which 1145 - 640 = 505 are blank, with the pulse end at 1145 - 729 = 416.
    EXPECT_EQ(model->lines.lineLength, 1145u);
    EXPECT_EQ(model->lines.lineBlank, 505u);
    EXPECT_EQ(model->lines.pulseEnd, 416u);
    Mark();
    // Level 5 keeps the fields but still stops, reloads and re-applies exposure and gain.
    model->put_Speed(5, false);
    EXPECT_EQ(model->speedLevel, 5);

    // There is no row for level 5, so the line fields of level 0 stay in force even though the
    // level number itself is stored.
    EXPECT_EQ(model->lines.lineLength, 1145u);
    const auto c = Controls(*cam);
    ASSERT_GE(c.size(), 3u);
    // The trigger is stopped before the table goes out and set to 0xFFFF, free run, as the very
    // last control, so no frame is clocked while the registers are half written.
    EXPECT_EQ(c[0].reg, 10u);
    EXPECT_EQ(c[0].value, 0u);
    const auto t = Timing(*cam);
    // 365 writes (three of the 368 pairs are pauses), then 100, 104 and the gain.
    ASSERT_EQ(t.size(), 365u + 3);
    // Entry 203 here is entry 204 of the table, since the pause at position 1 leaves no write. The
    // table holds 845 << 13 plus 3 in this register, and the load replaces the line length with
    // the model's current 1145.
    EXPECT_EQ(t[203], std::make_pair(1224u, (1145u << 13) + 3));
    EXPECT_EQ(t[365].first, 100u);
    EXPECT_EQ(t[366].first, 104u);
    EXPECT_EQ(t[367], std::make_pair(5u, 224u));
    EXPECT_EQ(c.back().reg, 10u);
    EXPECT_EQ(c.back().value, 0xFFFFu);
}

TEST_F(FpgaCcdRig, TwelveBitsOn8309ReloadWithTheWideRowAndControlTwelve)
{
    ASSERT_NE(Make(0x8309), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    // The format has to be stored before the hook runs, because the hook reloads the timing for
    // the format it finds. In 8-bit format the line would keep its 845 clocks instead of 845 + 600
    // = 1445.
    model->pixelFormat = 1;
    Mark();
    model->PLModelHookA(true);
    ExpectGolden("bitdepth_8309_level3.txt");
    EXPECT_EQ(model->lines.lineLength, 1445u);
    Sim([](usbdev::FpgaCcdSimState& s) {
        EXPECT_EQ(s.control[12], 1);
        EXPECT_EQ(s.Timing(1224), (1445u << 13) + 3);
    });
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
}

TEST_F(FpgaCcdRig, TriggerBodiesAndStops)
{
    ASSERT_NE(Make(0x8307), nullptr);
    EXPECT_EQ(model->Trigger(0), S_OK);
    auto c = Controls(*cam);
    // The log is empty when Make returns, so both entries come from the trigger. This trigger body
    // writes control 10 twice, first 0 and then the count, and does so even for a count of 0.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].reg, 10u);
    EXPECT_EQ(c[1].reg, 10u);
    EXPECT_EQ(c[0].value | c[1].value, 0u);
    Mark();
    EXPECT_EQ(model->Trigger(4), S_OK);
    c = Controls(*cam);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].value, 4u);

    // No camera-side trigger on 0x8306: nothing sent.
    ASSERT_NE(Make(0x8306), nullptr);
    EXPECT_EQ(model->Trigger(1), E_NOTIMPL);
    EXPECT_TRUE(cam->Requests().empty());
    // Its stop: timing register 0 := 3 and the transport closed, no trigger first.
    model->StopSensor();
    // Stop A of 0x8306 writes only the timing register and closes the transport. Stop B, tested on
    // 0x830A below, first stops the trigger through control 10 and only then writes the same
    // register, so there the order of the two matters.
    auto t = Timing(*cam);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], std::make_pair(0u, 3u));
    EXPECT_TRUE(Controls(*cam).empty());
    EXPECT_FALSE(model->IsOpen());
    EXPECT_EQ(cam->OpenHandles(), 0);

    ASSERT_NE(Make(0x830A), nullptr);
    model->StopSensor();
    c = Controls(*cam);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].reg, 10u);
    EXPECT_EQ(Timing(*cam).back(), std::make_pair(0u, 3u));
}

TEST_F(FpgaCcdRig, ControlWithABadStatusIsIgnoredAndTheSequenceGoesOn)
{
    ASSERT_NE(Make(0x8307), nullptr);
    // Makes the camera refuse control 0 with a bad status. An exposure group normally ends with
    // controls 0, 1, 9 and 9, and the model must go on after the refusal, since without the latch
    // in control 9 the new timing would not take effect.
    Sim([](usbdev::FpgaCcdSimState& s) { s.badStatusControl = 0; });
    model->put_ExpoTime(12000);
    const auto c = Controls(*cam);
    // Control 0 was refused; 1 and the latch came regardless.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].reg, 1u);
    EXPECT_EQ(c[1].reg, 9u);
    EXPECT_EQ(c[2].reg, 9u);
    EXPECT_EQ(Timing(*cam), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{100, 405504}}));
}

TEST_F(FpgaCcdRig, AFailedTableWriteEndsTheLoadAndTheStart)
{
    // One model of each speed scheme, as they differ after a failure: 0x8307 gives up at once,
    // while 0x8309 goes on to write exposure and gain.
    for (std::uint16_t pid : {std::uint16_t{0x8307}, std::uint16_t{0x8309}}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        ASSERT_NE(Make(pid), nullptr);
        // The third pair fails.
        Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 2; });
        // The counter names the third write from now, register 145, because the pause at table
        // position 1 is no write. The camera therefore accepts registers 16 and 144 and nothing
        // more of the table.
        EXPECT_FALSE(model->ApplyResolution(0));
        EXPECT_EQ(RequestCount(1), 0) << "no system init 3";
        const auto t = Timing(*cam);
        const auto c = Controls(*cam);
        ASSERT_GE(t.size(), 2u);
        // Nothing of the table after the failed pair, and none of the load's controls.
        EXPECT_EQ(t[0], std::make_pair(16u, 1u));
        EXPECT_EQ(t[1], std::make_pair(144u, 5u));
        for (std::size_t i = 2; i < t.size(); ++i)
            EXPECT_TRUE(t[i].first == 100 || t[i].first == 104 || t[i].first == 5);
        for (const Control& k : c) EXPECT_NE(k.reg, 2u);
        // Control 8 := 0 may appear because it opens a load. A value other than 0 would close the
        // load and tell the camera that the table is complete, which must not happen after a
        // failed pair.
        for (const Control& k : c) EXPECT_FALSE(k.reg == 8 && k.value != 0);
        if (pid == 0x8309) {
            // The four-level setter still re-applies exposure and gain after its load.
            ASSERT_EQ(t.size(), 5u);
        } else {
            ASSERT_EQ(t.size(), 2u);
        }
        EXPECT_TRUE(model->LastLoadFailed());
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_FALSE(s.Started()); });
        // While the load stands failed the frame read answers at once without a transfer.
        std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
        FrameNode node;
        node.buffer = buffer.data();
        node.pixelFormat = 0;
        // A return value of 1 means a whole frame. The test asks only that the answer is something
        // else, so it does not fix the exact code for a read after a failed load.
        EXPECT_NE(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
        // The next good load clears it.
        EXPECT_TRUE(model->ApplyResolution(0));
        // The failure was set for one write by its number, which is now past, so the second load
        // goes through without resetting the simulation. This shows that the failed state is not
        // permanent and needs no reopening.
        EXPECT_FALSE(model->LastLoadFailed());
    }
}

TEST_F(FpgaCcdRig, ProgressiveFramesCarryTheirRowsAndDoubleInTwelveBits)
{
    for (std::uint16_t pid : {std::uint16_t{0x8306}, std::uint16_t{0x8309}}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        ASSERT_NE(Make(pid), nullptr);
        ASSERT_TRUE(model->ApplyResolution(0));
        ASSERT_TRUE(model->Commands().bSystemInit(3));
        std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
        FrameNode node;
        node.buffer = buffer.data();
        for (std::uint8_t format : {std::uint8_t{0}, std::uint8_t{1}}) {
            // Only the four-level models have a bit depth hook, so 0x8306 is read in 8-bit format
            // alone.
            if (format && pid == 0x8306) continue;
            if (format) {
                model->pixelFormat = format;
                model->PLModelHookA(true);
            }
            node.pixelFormat = format;
            // Frames are numbered from 0, so the count taken before the read is the number of the
            // frame that the read will start. ExpectedFrame uses it to rebuild the same picture
            // for comparison.
            const std::uint64_t before = cam->FramesStarted();
            ASSERT_EQ(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
            const std::uint32_t bytes = format ? 614400 : 307200;
            usbdev::SimFrameGeometry g;
            std::uint64_t frame = before;
            const auto want = cam->ExpectedFrame(frame, &g);
            ASSERT_EQ(want.size(), bytes);
            EXPECT_EQ(0, std::memcmp(buffer.data(), want.data(), bytes));
            // Rows carry their numbers: row 479 where it belongs.
            const std::size_t row = 479u * 640u * (format ? 2 : 1);
            // The first bytes of a row hold its number, but the order depends on the format. Row
            // 479 is 0x01DF: a 16-bit sample stores it low byte first as DF 01, while the 8-bit
            // rows spread it over two pixels as 01 DF.
            if (format) {
                EXPECT_EQ(buffer[row] | (buffer[row + 1] << 8), 479);
            } else {
                EXPECT_EQ((buffer[row] << 8) | buffer[row + 1], 479);
            }
        }
    }
}

TEST_F(FpgaCcdRig, AShortTransferRestartsOnceAndASecondFailsTheRead)
{
    ASSERT_NE(Make(0x8307), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    ASSERT_TRUE(model->Commands().bSystemInit(3));
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
    FrameNode node;
    node.buffer = buffer.data();
    node.pixelFormat = 0;
    cam->TruncateRead(1, 1000);
    EXPECT_EQ(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
    // The restart starts a further frame, so the number of the delivered one is known only after
    // the read: it is the last started, the count minus 1. A match also proves that nothing of the
    // cut transfer stayed in the buffer.
    const auto good = cam->ExpectedFrame(cam->FramesStarted() - 1);
    EXPECT_EQ(0, std::memcmp(buffer.data(), good.data(), good.size()));
    cam->TruncateRead(1, 1000);
    // Reads are counted from the call on. The first cut spoils the first attempt and the second
    // one hits the restarted attempt, after which no further restart is allowed and the read has
    // to fail.
    cam->TruncateRead(3, 1000);
    EXPECT_NE(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
}

TEST_F(FpgaCcdRig, TheLevelFollowsExposureAndGain)
{
    ASSERT_NE(Make(0x8307), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    ASSERT_TRUE(model->Commands().bSystemInit(3));
    // With noise on, two means could swap places by chance; without it, the comparisons depend on
    // exposure and gain alone.
    cam->SetNoise(false);
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
    FrameNode node;
    node.buffer = buffer.data();
    node.pixelFormat = 0;
    // Uses EXPECT because a fatal gtest check needs a function that returns void. A failed read is
    // still reported, but the mean is then taken from whatever the buffer holds.
    auto mean = [&] {
        EXPECT_EQ(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
        std::uint64_t sum = 0;
        // Sums only the 307200 picture bytes; the buffer is 1152 bytes longer, and the spare part
        // would falsify the mean.
        for (std::size_t i = 0; i < 307200; ++i) sum += buffer[i];
        return sum / 307200.0;
    };
    model->put_ExpoTime(2000);
    model->put_ExpoAGain(100);
    const double dark = mean();
    model->put_ExpoTime(6000);
    const double brighter = mean();
    model->put_ExpoAGain(150);
    const double brightest = mean();
    // The comparisons are strict, so the chosen exposures and gains must keep the picture below
    // saturation. Two means both clipped at 255 would fail although the camera obeyed.
    EXPECT_LT(dark, brighter);
    EXPECT_LT(brighter, brightest);
}

// Auto exposure writes from the grabber thread while the caller reloads the timing: every
// load and every exposure group reaches the camera whole.
TEST_F(FpgaCcdRig, ExposureAndSpeedFromTwoThreadsStayInWholeGroups)
{
    ASSERT_NE(Make(0x8309), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    Mark();
    const int frames = BesideGrabberAndExposures(*model, 640, 480, [&] {
        // Forced, so each call reloads the table whatever the stored level is. Four calls
        // therefore mean exactly four loads in the log, which is checked below.
        for (int i = 0; i < 4; ++i) model->put_Speed(static_cast<std::uint16_t>(i % 4), true);
    });
    EXPECT_GE(frames, 2) << "the grabber read no frames beside the writes";
    // Walk the log: a load starts with control 8 := 0 and runs to control 8 := 1 with nothing
    // but its own writes (365 table writes, eight controls, the latch, control 12, run mode);
    // an exposure group is 100, 104, control 0, 1, 9, 9.
    LoadsAndGroups seen;
    // A fatal failure inside the helper only leaves the helper. The wrapper ends this test as
    // well, so the counts below are not judged from a walk that broke off halfway.
    ASSERT_NO_FATAL_FAILURE(ExpectWholeLoadsAndGroups(WriteEvents(*cam), 365, {"C12=0"}, {"T104"}, false, seen));
    EXPECT_EQ(seen.loads, 4);
    // Each reload is followed by its own exposure group, which gives four even if the grabber's
    // thread added none; its groups come on top, so the number has no fixed upper value.
    EXPECT_GE(seen.groups, 4);
}

TEST_F(FpgaCcdRig, FailingOpensLeaveNothingClaimedAndALaterOpenWorks)
{
    ASSERT_NE(Make(0x8307, false), nullptr);
    // The system init of the open fails: the transport closes again every time.
    ExpectFailingOpensLeaveNothingOpen();
    // Loading after the failed opens shows that they left the model usable, without building a new
    // one.
    EXPECT_TRUE(model->ApplyResolution(0));
}

TEST_F(FpgaCcdRig, UnplugMidFrameAndTimeOutsPassThroughTheRead)
{
    ASSERT_NE(Make(0x8309), nullptr);
    ASSERT_TRUE(model->ApplyResolution(0));
    std::vector<std::uint8_t> buffer(model->rawFrameBufferSize);
    FrameNode node;
    node.buffer = buffer.data();
    node.pixelFormat = 0;
    ASSERT_EQ(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
    // Stopped trigger: no frame comes, the read times out (the transport's answer passes on).
    model->Trigger(0);
    EXPECT_LE(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 0);
    model->Trigger(0xFFFF);
    cam->UnplugAfterReads(1);
    // The camera goes after one more read, so the frame is cut off partway. The transport's -3 has
    // to come through unchanged, and the broken frame must not be restarted as a short transfer
    // would be.
    EXPECT_EQ(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), -3);
    EXPECT_NE(model->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
    // The stop on a camera that has gone sends nothing more and closes.
    model->StopSensor();
    EXPECT_FALSE(model->IsOpen());
}

// The bodies FpgaCcd09 and FpgaCcd10 will run, on a stand-in record of FpgaCcd10's wiring and
// line data (its own table is not entered yet; the group's table stands in).
TEST_F(FpgaCcdRig, TenStoresALevelBeforeStartAndItsTriggersUseControlThirteen)
{
    usbdev::SimProfile p = usbdev::FpgaCcdSimProfile(0x8309);
    p.productId = 0x814D;
    cam = usbdev::SimBus::Instance().Plug(p);
    cam->SetPacing(false);
    static const ModelResolutionEntry kRes[] = {{1360, 1024, 1, 1}};
    // Copies the record of 0x8309, including its timing table, and replaces what differs for 1360
    // x 1024. The table keeps its 368 pairs, so a load still makes 365 writes below.
    FpgaCcdConstants c = Constants8309();
    c.pid = 0x814D;
    c.resolutions = kRes;
    // Two bytes for each of the 1360 * 1024 pixels need 2785280 bytes, and 3744 are to spare. An
    // 8-bit frame of 1392640 bytes is exactly four transfers of 348160.
    c.frameBufferSize = 2789024;
    c.transferSize = 348160;
    c.lines = kLineFields814D;
    c.levels = &kSpeedLevels814D;
    // Without the gate a closed model accepts a level and stores it, where 0x8309 drops the
    // request. The first put_Speed below depends on this.
    c.gateOnOpen = false;
    c.frameBytes = 1360 * 1024;
    const ModelTableSlot* slot = FindModelByPid(0x814D);
    ASSERT_NE(slot, nullptr);
    auto ten = std::make_unique<CFpgaCcdModel>(c, slot->record, "0-814d", nullptr, false, false);
    PLContext* ctx = ten->ActiveContext();
    ASSERT_NE(ctx, nullptr);
    // This stored exposure is what the speed setter re-applies after a reload, so the expected
    // value further down is calculated from the same 10000 us.
    ctx->settings.exposure = 10000;
    ctx->settings.hzMode = 2;
    EXPECT_EQ(ten->GetField(), 1);
    EXPECT_TRUE(cam->Requests().empty());
    // Before the start: the level is stored and its row taken; the reload goes nowhere.
    ten->put_Speed(2, false);
    EXPECT_EQ(ten->speedLevel, 2);
    // One step slower than the start row: 1834 + 100 = 1934 clocks a line.
    EXPECT_EQ(ten->lines.lineLength, 1934u);
    ASSERT_TRUE(ten->OpenDevice());
    cam->ClearLog();
    ten->put_Speed(2, false);
    EXPECT_TRUE(cam->Requests().empty()) << "an unchanged level is not resent";
    ten->put_Speed(2, true);
    // The 365 table writes are followed by just two more, registers 100 and 5, because writer E
    // has no sub-line remainder and so never writes register 104.
    EXPECT_EQ(Timing(*cam).size(), 365u + 1 + 1) << "forced: the table, exposure and gain";
    // Writer E at level 2 with 1934 clocks a line.
    const auto t = Timing(*cam);
    // Calculated from the model's current fields, as the line length of level 2 enters the result:
    // 10000 us is about 286364 clocks, and with 1934 a line that makes 148 lines.
    const fpga::FrameExposure x = Writer(FpgaExposure::E, 10000, 2, ten->lines);
    EXPECT_EQ(t[365], std::make_pair(100u, x.delay.value));
    EXPECT_EQ(t[366], std::make_pair(5u, 224u));
    // Trigger: control 13 := 0, 10 ms, then the count; 0 is written once.
    cam->ClearLog();
    const std::uint64_t before = clock.clock().NowMs();
    EXPECT_EQ(ten->Trigger(5), S_OK);
    auto k = Controls(*cam);
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].reg, 13u);
    EXPECT_EQ(k[0].value, 0u);
    EXPECT_EQ(k[1].reg, 13u);
    EXPECT_EQ(k[1].value, 5u);
    // The wait is measured on the rig's own clock, the one the reading before the trigger came
    // from. Only a lower bound is checked, so extra delay does not fail the test.
    EXPECT_GE(clock.clock().NowMs() - before, 10u);
    cam->ClearLog();
    ten->Trigger(0);
    k = Controls(*cam);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].reg, 13u);
    // Destroys the model explicitly so that the next line can check that its destructor closed the
    // handle, with no StopSensor call before it.
    ten.reset();
    EXPECT_EQ(cam->OpenHandles(), 0);
}

} // namespace fpgatest
