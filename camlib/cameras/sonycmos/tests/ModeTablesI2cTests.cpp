// The request-218 tables and the exposure, gain, line-length, settle, window and ROI rules
// of the I2C mode-table models, checked against the worked values they were given with.
#include <gtest/gtest.h>

#include "sonycmos/ModeTablesI2c.h"

using namespace sonycmos;

// An encoded row takes four bytes, so 80, 96 and 128 bytes stand for 20, 24 and 32 rows. These
// counts also bound the row indexes used in the next test.
TEST(ModeTablesI2c, TableSizesAndWireForm)
{
    struct Case {
        bool model121A;
        unsigned index;
        bool hbd;
        std::size_t bytes;
    };
    // The last case passes index 4, one past the highest mode: the lookup must give an empty
    // table, which encodes to no bytes.
    for (const Case& c : {Case{false, 0, false, 80}, Case{false, 0, true, 80}, Case{true, 0, false, 96},
                          Case{true, 0, true, 96}, Case{false, 1, false, 80}, Case{true, 1, true, 80},
                          Case{false, 2, false, 128}, Case{false, 3, true, 128}, Case{false, 4, false, 0}})
        EXPECT_EQ(EncodeModeTable(ModeTableI2c(c.model121A, c.index, c.hbd)).size(), c.bytes)
            << c.model121A << " " << c.index << " " << c.hbd;
    EXPECT_EQ(EncodeModeTable(StartupTableI2cA()).size(), 44u);

    // The first eight bytes fix the layout of a row: register low byte, register high byte, value,
    // then a zero. Register 0x31E8 with value 0x20 therefore goes out as E8 31 20 00.
    const std::vector<std::uint8_t> wire = EncodeModeTable(StartupTableI2cA());
    EXPECT_EQ((std::vector<std::uint8_t>(wire.begin(), wire.begin() + 8)),
              (std::vector<std::uint8_t>{0xE8, 0x31, 0x20, 0, 0xE9, 0x31, 0x01, 0}));
    // The final four bytes are an ordinary row, 0x312D = 0x02, so no terminator follows the data.
    EXPECT_EQ((std::vector<std::uint8_t>(wire.end() - 4, wire.end())),
              (std::vector<std::uint8_t>{0x2D, 0x31, 0x02, 0}));
}

TEST(ModeTablesI2c, ModeTablesKeepTheirRowsAndVariants)
{
    // Binned modes carry the crop rows between the head and the tail.
    auto m2 = ModeTableI2c(false, 2, false);
    EXPECT_EQ(m2[4].reg, 0x3030);
    EXPECT_EQ(m2[5].reg, 0x3034);
    EXPECT_EQ(m2[16].reg, 0x3133);
    EXPECT_EQ(m2[16].value, 0x04);
    EXPECT_EQ(m2[17].reg, 0x3068);
    EXPECT_EQ(m2[31].reg, 0x384B);
    EXPECT_EQ(ModeTableI2c(false, 3, false)[13].value, 0xE4); // 0x3130
    // Only mode 0 has a high-bit-depth variant.
    EXPECT_EQ(ModeTableI2c(false, 0, true)[1].value, 0x0B);
    EXPECT_EQ(ModeTableI2c(false, 0, false)[1].value, 0x06);
    auto m1 = ModeTableI2c(false, 1, false), m1h = ModeTableI2c(false, 1, true);
    // The four-iterator form of std::equal also fails when the lengths differ, so a row added to
    // one depth alone is caught.
    EXPECT_TRUE(std::equal(m1.begin(), m1.end(), m1h.begin(), m1h.end(),
                           [](const I2cWrite& a, const I2cWrite& b) { return a.reg == b.reg && a.value == b.value; }));
    // 0x121A's mode 0: 0x3006 = 0 and its four added rows last.
    auto a = ModeTableI2c(true, 0, false);
    EXPECT_EQ(a[2].value, 0x00);
    EXPECT_EQ(ModeTableI2c(false, 0, false)[2].value, 0x02);
    // The other model's mode 0 has 20 rows, so the added ones sit at 20 to 23.
    EXPECT_EQ(a[20].reg, 0x3E7E);
    EXPECT_EQ(a[23].reg, 0x3ED1);
    EXPECT_EQ(a[23].value, 0x10);
}

TEST(ModeTablesI2c, DefaultTablePlaceholdersAreNeverSent)
{
    auto t = DefaultTableI2cA();
    // This has to be an ASSERT, because the checks below index up to row 144 and would read past
    // the end of a shorter table.
    ASSERT_EQ(t.size(), 145u);
    EXPECT_EQ(t[0].reg, 0x3047);
    // The registers of rows 10 and 11 are known, yet neither appears in the sent list below:
    // knowing the register alone does not get a row sent.
    EXPECT_EQ(t[10].reg, 0x308C);
    EXPECT_EQ(t[11].reg, 0x3146);
    EXPECT_EQ(t[144].reg, 0x3143);
    // The three quoted after the first keep their places; the rest of the run is unknown.
    EXPECT_EQ(t[1].reg, 0x304E);
    EXPECT_EQ(t[2].reg, 0x304F);
    EXPECT_EQ(t[3].reg, 0x3062);
    EXPECT_FALSE(t[4].Known()); // inside a run: neither register nor value is known
    EXPECT_EQ(t[4].reg, TableEntry::kUnknown);
    const std::vector<I2cWrite> sent = KnownDefaultEntriesI2cA();
    // The order matters as well as the content: the known rows go out in table order, with the
    // last row of the table still last.
    const std::vector<std::pair<int, int>> expected = {
        {0x3047, 0x01}, {0x304E, 0x0B}, {0x304F, 0x24}, {0x3062, 0x25}, {0x3143, 0x00}};
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].reg, expected[i].first);
        EXPECT_EQ(sent[i].value, expected[i].second);
    }
    // Sent and missing rows must add up to the whole table: 5 + 140 = 145.
    EXPECT_EQ(MissingDefaultEntriesI2cA(), 140u);
    EXPECT_EQ(EncodeModeTable(sent).size(), 20u);
}

TEST(ModeTablesI2c, ExposureFrameShutterAndMultiplier)
{
    struct Case {
        std::uint32_t us, L, h;
        unsigned index;
        std::uint32_t lines, frame, shutter, multiplier;
    };
    // 1 line at L = 1200 is 20 us.
    for (const Case& c : {
             // The shutter is the frame less the exposed lines, never under 8: 1489 - 500 = 989,
             // while 1481 lines already give the floor. Up to 65535 lines the multiplier stays 0.
             // One line more switches to multiplier 999 and a frame of lines / 1000 rounded down,
             // so 65536 becomes 65 and 500000 becomes 500.
             Case{10000, 1200, 2778, 0, 500, 1489, 989, 0}, Case{10000000, 1200, 2778, 0, 500000, 500, 8, 999},
             Case{1480 * 20, 1200, 2778, 0, 1480, 1489, 9, 0}, Case{1481 * 20, 1200, 2778, 0, 1481, 1489, 8, 0},
             Case{65535 * 20, 1200, 2778, 0, 65535, 0xFFFF, 8, 0}, Case{65536 * 20, 1200, 2778, 0, 65536, 65, 8, 999},
             Case{99, 1200, 2778, 0, 5, 1489, 1484, 0},                  // clamped to 100 us
             Case{1000000001, 60, 2778, 0, 1000000000, 1000000, 8, 999}, // clamped to 1e9 us
             Case{10000, 1200, 100, 2, 500, 1200, 700, 0},               // binned: 1200 whatever the height
             Case{10000, 0, 2778, 0, 1, 1489, 1488, 0},                  // no line length: one line
         }) {
        ExposureI2cA x = ComputeExposureI2cA(c.us, c.L, c.h, c.index);
        EXPECT_EQ(x.lines, c.lines) << c.us;
        EXPECT_EQ(x.frame, c.frame) << c.us;
        EXPECT_EQ(x.shutter, c.shutter) << c.us;
        EXPECT_EQ(x.multiplier, c.multiplier) << c.us;
    }
}

TEST(ModeTablesI2c, GainCodes)
{
    struct Case {
        std::uint16_t percent;
        bool highCg;
        std::uint16_t code;
    };
    // Bits 11 and 12 hold a doubling step, and the low 11 bits hold 2048 - 204800 / g, where g is
    // the percentage left after the doublings. So 1999 gives 1945 (0x799) with step 0, while 2000
    // gives step 1 and g = 1000: 0x800 + 1843 = 0x0F33. With the high flag the top code is reached
    // at 8000 instead of 16000. Larger requests stay at that code, and those below 100 give 0.
    for (const Case& c :
         {Case{100, false, 0}, Case{200, false, 0x0400}, Case{4000, false, 0x1733}, Case{16000, false, 0x1F99},
          Case{1999, false, 0x0799}, Case{2000, false, 0x0F33}, Case{8000, true, 0x1F99}, Case{60000, false, 0x1F99},
          Case{9000, true, 0x1F99}, Case{0, false, 0}, Case{50, false, 0}})
        EXPECT_EQ(GainCodeI2cA(c.percent, c.highCg), c.code) << c.percent << " " << c.highCg;
}

TEST(ModeTablesI2c, LineLengthAndSettlePause)
{
    // The third argument is the mode index. At index 0 the high bit depth doubles the line length
    // here, from 1200 to 2400.
    EXPECT_EQ(LineLengthI2cA(true, 2, 0, false), 1200u);
    EXPECT_EQ(LineLengthI2cA(true, 2, 0, true), 2400u);
    EXPECT_EQ(LineLengthI2cA(true, 0, 1, true), 4960u);
    EXPECT_EQ(LineLengthI2cA(true, 1, 3, true), 810u); // binned: one value for both depths
    EXPECT_EQ(LineLengthI2cA(false, 0, 0, true), 63000u);
    EXPECT_EQ(LineLengthI2cA(false, 2, 2, false), 3300u);
    EXPECT_EQ(LineLengthI2cA(false, 1, 3, true), 3840u);
    // This call and the next differ only in the first argument, which takes the pause from 300 to
    // 1800.
    EXPECT_EQ(SettlePauseI2cA(true, 0, 0, true), 300u);
    EXPECT_EQ(SettlePauseI2cA(false, 0, 0, true), 1800u);
    EXPECT_EQ(SettlePauseI2cA(false, 0, 0, false), 1300u);
    EXPECT_EQ(SettlePauseI2cA(false, 1, 2, false), 300u);
    EXPECT_EQ(SettlePauseI2cA(false, 2, 0, true), 700u);
    EXPECT_EQ(SettlePauseI2cA(false, 2, 1, true), 300u);
}

TEST(ModeTablesI2c, TransferBlocksAndSensorCrop)
{
    // The geometry word splits a row into 512-byte blocks: the low byte counts the full ones and
    // the high byte holds the remainder in units of 8 bytes. 3704 = 7 * 512 + 120 and 120 / 8 =
    // 15, hence 0x0F07. The total counts the partial block too: 8 * 2778 = 22224.
    TransferBlocks b = ComputeTransferBlocks(3704, 2778, false);
    EXPECT_EQ(b.geometry, 0x0F07);
    EXPECT_EQ(b.total, 22224u);
    // High bit depth takes two bytes a pixel: 7408 = 14 * 512 + 240, so 15 blocks a row.
    b = ComputeTransferBlocks(3704, 2778, true);
    EXPECT_EQ(b.geometry, 0x1E0E);
    EXPECT_EQ(b.total, 41670u);
    // 4096 divides evenly, so the remainder is 0 and no extra block is counted.
    b = ComputeTransferBlocks(4096, 540, false);
    EXPECT_EQ(b.geometry, 0x0008);
    EXPECT_EQ(b.total, 4320u);
    b = ComputeTransferBlocks(4096, 540, true);
    EXPECT_EQ(b.geometry, 0x0010);
    EXPECT_EQ(b.total, 8640u);

    // A mode without window constants yields null, so a caller must test the pointer before
    // dereferencing it.
    ASSERT_EQ(WindowConstantsI2cFor(false, 2), nullptr);
    // 0x11FD full frame at index 0: x + 48 = 48, x + E + w = 3840, rows skipped 0, h + 62.
    std::vector<I2cWrite> w = SensorCropI2c(*WindowConstantsI2cFor(false, 0), 3704, 2778, 0, 0);
    ASSERT_EQ(w.size(), 17u);
    // The lambda holds w by reference, so it reads the second window's rows once w is reassigned
    // below. A register that is absent gives -1, which no byte value can equal.
    auto at = [&](std::uint16_t reg) {
        for (const I2cWrite& e : w)
            if (e.reg == reg) return static_cast<int>(e.value);
        return -1;
    };
    EXPECT_EQ(at(0x3036), 48);
    EXPECT_EQ(at(0x3038) | at(0x3039) << 8, 3840);
    EXPECT_EQ(at(0x30DE) | at(0x30DF) << 8, 0);
    EXPECT_EQ(at(0x312F), 16);
    EXPECT_EQ(at(0x3130) | at(0x3131) << 8, 2840);
    EXPECT_EQ(at(0x3132) | at(0x3133) << 8, 2824);
    // 0x121A index 1, a window of 1200 x 1080 at (240, 120).
    w = SensorCropI2c(*WindowConstantsI2cFor(true, 1), 1200, 1080, 240, 120);
    EXPECT_EQ(at(0x3036) | at(0x3037) << 8, 288);
    EXPECT_EQ(at(0x3038) | at(0x3039) << 8, 240 + 128 + 1200);
    // Vertical positions are in units of four rows: the top, 120, becomes 30, and the 1080 rows
    // left out of 2160 become 270.
    EXPECT_EQ(at(0x30E0) | at(0x30E1) << 8, 30);
    EXPECT_EQ(at(0x30DE) | at(0x30DF) << 8, 270);
    EXPECT_EQ(at(0x3130) | at(0x3131) << 8, 1112);
}

TEST(ModeTablesI2c, RoiAlignmentInsideEachMode)
{
    struct Case {
        RoiRect in;
        bool trigger;
        unsigned index;
        std::int32_t W, H;
        RoiRect out;
    };
    // Unbinned windows are at least 120 wide, with 1392 rows at index 0 and 1080 at index 1, and
    // start on multiples of 24 and 4. For the window at 1100, 1100 + 1080 passes 2160 at index 1,
    // so it grows upwards to 120; at index 0 it ends at 2492. Against the bottom edge, 2778 - 1392
    // = 1386 drops to 1384, leaving slightly more than the minimum. The binned case at 2040 stays
    // 8 x 4, so no such minimum applies there.
    for (const Case& c : {
             // a 100-line window at line 1100 grows towards the side with room
             Case{{0, 1100, 480, 1200}, false, 1, 4096, 2160, {0, 120, 480, 1200}},
             Case{{0, 1100, 480, 1200}, false, 0, 3704, 2778, {0, 1100, 480, 2492}},
             // all zero: full frame unbinned, all zero binned, all zero in a trigger mode
             Case{{}, false, 0, 3704, 2778, {0, 0, 3704, 2778}},
             Case{{}, false, 1, 4096, 2160, {0, 0, 4096, 2160}},
             Case{{}, false, 2, 2048, 1080, {}},
             Case{{}, false, 3, 1360, 720, {}},
             Case{{100, 100, 2000, 2000}, true, 0, 3704, 2778, {}},
             // edges: rounding would pass the mode; the edge holds and the start stays on the step
             Case{{3600, 2700, 3704, 2778}, false, 0, 3704, 2778, {3576, 1384, 3704, 2778}},
             Case{{0, 0, 3704, 2778}, false, 0, 3704, 2778, {0, 0, 3704, 2778}},
             Case{{0, 0, 3703, 2777}, false, 0, 3704, 2778, {0, 0, 3704, 2778}},
             Case{{4000, 2100, 4095, 2159}, false, 1, 4096, 2160, {3960, 1080, 4096, 2160}},
             Case{{0, 0, 4128, 2808}, false, 0, 4128, 2808, {0, 0, 4128, 2808}},
             Case{{2040, 1077, 2047, 1079}, false, 2, 2048, 1080, {2040, 1076, 2048, 1080}},
             Case{{1, 1, 1359, 719}, false, 3, 1360, 720, {0, 0, 1360, 720}},
             // one pixel wide
             Case{{500, 500, 501, 501}, false, 0, 3704, 2778, {480, 500, 600, 1892}},
         }) {
        RoiRect o = AlignRoiI2c(c.in, c.trigger, c.index, c.W, c.H);
        EXPECT_EQ(o, c.out) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom << " -> "
                            << o.left << "," << o.top << "," << o.right << "," << o.bottom;
        // These bounds hold independently of the expected rectangles, so a wrong table entry
        // cannot hide a window that leaves the mode.
        EXPECT_LE(o.right, c.W);
        EXPECT_LE(o.bottom, c.H);
    }
}

TEST(ModeTablesI2c, QueryParamByIndex)
{
    EXPECT_EQ(QueryParamI2cA(0), 32);
    EXPECT_EQ(QueryParamI2cA(1), 40);
    EXPECT_EQ(QueryParamI2cA(2), 60);
    EXPECT_EQ(QueryParamI2cA(3), 95);
    // An index beyond the modes gets the same answer as index 0.
    EXPECT_EQ(QueryParamI2cA(7), 32);
}
