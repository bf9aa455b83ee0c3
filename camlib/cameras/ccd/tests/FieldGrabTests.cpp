// Frame assembly of the FPGA-clocked CCD cameras from the transfer streams each layout
// sends: every row carries its frame-row number, so each test reads where a row landed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ccd/FieldGrab.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFramesFpgaCcd.h"
#include "win/Clock.h"
#include "win/SimdCap.h"

using usbdev::SimTransferStream;

namespace {

// Fill value for buffers before a read; a byte that still holds it is taken as never written. It
// can only be told from image data where the expected byte differs, so pick the row to probe with
// that in mind.
constexpr std::uint8_t kUntouched = 0x5A;

// Low byte first: row 577 is sent as 0x41, 0x02 and reads back as 65 + 2 x 256.
std::uint32_t RowNumber(const std::uint8_t* line) { return line[0] | (line[1] << 8); }

// `restarts` counts the restarts granted, so the rejection that ends a read over its budget is not
// in it. `complete` stays false both when the budget is spent and when the stream runs out of
// transfers.
struct DriveResult {
    bool complete = false;
    int restarts = 0;
};

// Feeds `stream` the way the transport's frame read does: one grab per completed transfer;
// after a rejection the frame is counted again from its first transfer with the transfers
// that follow, at most `budget` times.
DriveResult Drive(ccd::FieldRead& r, const SimTransferStream& stream, int budget, std::uint8_t* dest,
                  std::size_t capacity)
{
    // The state keeps a pointer to this array, so the array has to live as long as the state does.
    std::uint32_t returned[4] = {};
    // The block count comes from the layout's transfer count and ends the loop below; the last
    // value is the capacity that bounds what may be written to `dest`.
    GrabState s{dest, 0, 0, r.transferCount, 0, 0, r.transferSize, 0, returned, capacity};
    DriveResult out;
    std::size_t next = 0;
    while (s.blocksDone < s.blockCount) {
        if (next == stream.size()) return out;
        const auto& t = stream[next++];
        // An accepted transfer advances `blocksDone` inside GrabTransfer, which is what moves this
        // loop towards its end; a rejected one leaves the count where it was.
        if (ccd::GrabTransfer(r, s, t.data(), static_cast<std::uint32_t>(t.size()))) continue;
        // Tested before counting: with a budget of 2 the first two rejections restart the frame
        // and the third ends the read with `restarts` at 2.
        if (out.restarts >= budget) return out;
        ++out.restarts;
        // Only the block count goes back. `next` does not, so the rejected transfer is used up and
        // the one after it is taken as the first of a frame. The interleave needs no reset here
        // because GrabTransfer resets it when it rejects.
        s.blocksDone = 0;
    }
    out.complete = true;
    return out;
}

// "3 x 524288, 83968" as (count, length) runs.
using Lengths = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::vector<std::uint32_t> Expand(const Lengths& runs)
{
    std::vector<std::uint32_t> out;
    for (auto [n, len] : runs) out.insert(out.end(), n, len);
    return out;
}

// An empty transfer is listed as length 0, so a stream that lacks its closing empty transfer does
// not compare equal.
std::vector<std::uint32_t> LengthsOf(const SimTransferStream& s)
{
    std::vector<std::uint32_t> out;
    for (const auto& t : s) out.push_back(static_cast<std::uint32_t>(t.size()));
    return out;
}

// The first row whose bytes are not those of `frame`'s row, or -1.
long FirstWrongRow(const std::vector<std::uint8_t>& got, std::uint32_t rows, std::uint32_t lineBytes,
                   std::uint64_t frame)
{
    std::vector<std::uint8_t> want(lineBytes);
    for (std::uint32_t r = 0; r < rows; ++r) {
        usbdev::SimFpgaCcdRow(r, frame, want.data(), lineBytes);
        // The offset is widened to size_t before the multiplication. `got` must hold at least rows
        // x lineBytes bytes, since nothing here checks its size.
        if (std::memcmp(got.data() + std::size_t{r} * lineBytes, want.data(), lineBytes) != 0) return r;
    }
    return -1;
}

// One model at one image size. `width` and `height` are what the layout is asked for, `rows` and
// `lineBytes` what it assembles, and the two can differ: 640 x 480 on 0x8311 gives 240 rows of
// 2048 bytes.
struct FieldCase {
    std::string name;
    std::uint16_t pid;
    std::uint32_t width, height;
    bool twoBytes;
    std::uint32_t rows, lineBytes;
    // The frame index changes the row contents, which lets a test tell a row of the new frame from
    // one left over from the frame before.
    std::function<SimTransferStream(std::uint64_t frame)> stream;
    Lengths lengths;
    // Rows the first image line of each field carries, in the order sent; where in the
    // stream a field starts is the layout's: `leading` lines into transfer j x `perField`
    // (first revision) or j x rows / fields lines into the run.
    std::vector<std::uint32_t> fieldStarts;
    // A non-zero `perField` also selects the first-revision rule in FieldStartRow; cases of the
    // other layouts leave both values at 0.
    std::uint32_t leading = 0, perField = 0;
    // Restarts allowed per read; in each case of the table it equals the number of entries in
    // `fieldStarts`.
    int budget;
};

// The lengths follow from the image size. pal578 is 578 x 748 = 432344 bytes, which is 4 x 95744 +
// 49368. Where the image is a whole number of transfers a closing one still follows: pal576deep is
// exactly 9 x 95744 and ends with an empty transfer, and 8500reduced is exactly 15 x 163840 and
// ends with one of a single byte.
std::vector<FieldCase> FieldCases()
{
    using usbdev::SimFirstRevisionFields;
    return {
        {"pal578",
         0x804D,
         748,
         578,
         false,
         578,
         748,
         [](std::uint64_t f) { return usbdev::SimPalFieldStream(578, 748, 95744, 5, f); },
         {{4, 95744}, {1, 49368}},
         {1, 0},
         0,
         0,
         2},
        {"pal576",
         0x804B,
         748,
         576,
         false,
         576,
         748,
         [](std::uint64_t f) { return usbdev::SimPalFieldStream(576, 748, 95744, 5, f); },
         {{4, 95744}, {1, 47872}},
         {1, 0},
         0,
         0,
         2},
        {"pal576deep",
         0x805A,
         748,
         576,
         true,
         576,
         1496,
         [](std::uint64_t f) { return usbdev::SimPalFieldStream(576, 1496, 95744, 10, f); },
         {{9, 95744}, {1, 0}},
         {1, 0},
         0,
         0,
         2},
        {"8311full",
         0x8311,
         2048,
         1536,
         false,
         1536,
         2048,
         [](std::uint64_t f) {
             // Each field is sent as a run of its own: 768 rows plus 41 leading lines of 2048
             // bytes make 3 x 524288 + 83968. The second field's last transfer is one byte longer,
             // 83969.
             return usbdev::SimFirstRevisionFieldStream(SimFirstRevisionFields{1536, 2048, 2, 0, 41, 524288}, f);
         },
         {{3, 524288}, {1, 83968}, {3, 524288}, {1, 83969}},
         {0, 1},
         41,
         4,
         2},
        {"8311reduced",
         0x8311,
         640,
         480,
         false,
         240,
         2048,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(240, 2048, 131072, 1, false, f); },
         {{3, 131072}, {1, 98305}},
         {0},
         0,
         0,
         1},
        {"8500full",
         0x8500,
         2560,
         1920,
         false,
         1920,
         2560,
         [](std::uint64_t f) {
             // 960 rows plus 26 leading lines of 2560 bytes are 2524160 bytes, or 7 x 327680 +
             // 230400, again with one byte more at the end of the second field.
             return usbdev::SimFirstRevisionFieldStream(SimFirstRevisionFields{1920, 2560, 2, 0, 26, 327680}, f);
         },
         {{7, 327680}, {1, 230400}, {7, 327680}, {1, 230401}},
         {0, 1},
         26,
         8,
         2},
        {"8500reduced",
         0x8500,
         1280,
         960,
         false,
         960,
         2560,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(960, 2560, 163840, 1, false, f); },
         {{15, 163840}, {1, 1}},
         {0},
         0,
         0,
         1},
        {"8510full",
         0x8510,
         2592,
         1944,
         false,
         1944,
         2592,
         [](std::uint64_t f) {
             // Three fields of 648 rows plus 22 leading lines: 5 x 331776 + 77760 bytes, where the
             // last transfer of field j is j bytes longer, hence 77760, 77761 and 77762. The first
             // field sent starts at row 1, not row 0.
             return usbdev::SimFirstRevisionFieldStream(SimFirstRevisionFields{1944, 2592, 3, 1, 22, 331776}, f);
         },
         {{5, 331776}, {1, 77760}, {5, 331776}, {1, 77761}, {5, 331776}, {1, 77762}},
         {1, 2, 0},
         22,
         6,
         3},
        {"8510reduced",
         0x8510,
         560,
         420,
         false,
         210,
         2240,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(210, 2240, 71680, 1, false, f); },
         {{6, 71680}, {1, 40321}},
         {0},
         0,
         0,
         1},
        {"8316full",
         0x8316,
         2048,
         1536,
         false,
         1536,
         2048,
         [](std::uint64_t f) { return usbdev::SimSecondRevisionFieldStream(1536, 2048, 2, 1, 524288, f); },
         {{6, 524288}, {1, 0}},
         {1, 0},
         0,
         0,
         2},
        {"8316reduced",
         0x8316,
         640,
         480,
         false,
         240,
         2048,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(240, 2048, 65536, 0, true, f); },
         {{7, 65536}, {1, 32768}},
         {0},
         0,
         0,
         1},
        {"8506full",
         0x8506,
         2560,
         1920,
         false,
         1920,
         2560,
         [](std::uint64_t f) { return usbdev::SimSecondRevisionFieldStream(1920, 2560, 2, 1, 327680, f); },
         {{15, 327680}, {1, 0}},
         {1, 0},
         0,
         0,
         2},
        {"8506reduced",
         0x8506,
         1280,
         960,
         false,
         960,
         2560,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(960, 2560, 81920, 0, true, f); },
         {{30, 81920}, {1, 0}},
         {0},
         0,
         0,
         1},
        {"8516full",
         0x8516,
         2592,
         1944,
         false,
         1944,
         2592,
         [](std::uint64_t f) { return usbdev::SimSecondRevisionFieldStream(1944, 2592, 3, 2, 331776, f); },
         {{15, 331776}, {1, 62208}},
         {2, 0, 1},
         0,
         0,
         3},
        {"8516reduced",
         0x8516,
         560,
         420,
         false,
         210,
         2240,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(210, 2240, 71680, 0, true, f); },
         {{6, 71680}, {1, 40320}},
         {0},
         0,
         0,
         1},
    };
}

// The row the first image line of field j carries, found where the layout puts it.
std::uint32_t FieldStartRow(const FieldCase& c, const SimTransferStream& s, std::uint32_t j)
{
    std::size_t transfer = 0, offset = 0;
    if (c.perField) {
        // Each field begins on a transfer of its own, with the leading lines ahead of the image:
        // field 2 of 8510full is at transfer 12, offset 22 x 2592 = 57024.
        transfer = j * c.perField;
        offset = std::size_t{c.leading} * c.lineBytes;
    } else {
        const std::size_t fields = c.fieldStarts.size();
        // Here the fields follow each other without a gap, so a field may start inside a transfer.
        // Field 1 of 8516full is 648 x 2592 = 1679616 bytes in, which is transfer 5, offset 20736.
        // This needs `rows` to divide evenly by the field count and the first transfer to be a
        // full one.
        const std::size_t at = j * (c.rows / fields) * std::size_t{c.lineBytes};
        const std::size_t size = s[0].size();
        transfer = at / size;
        offset = at % size;
    }
    // at() throws if the stream has too few transfers; the offset inside the transfer is not
    // checked.
    return RowNumber(s.at(transfer).data() + offset);
}

} // namespace

// The simulated stream is checked before anything is assembled, so an error in the sent layout
// shows up as a wrong length or field start and is not mistaken for an assembly error.
TEST(FieldGrabTest, EveryLayoutSendsItsTransfersAndAssemblesRowForRow)
{
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        const SimTransferStream stream = c.stream(0);
        EXPECT_EQ(LengthsOf(stream), Expand(c.lengths));
        for (std::uint32_t j = 0; j < c.fieldStarts.size(); ++j)
            EXPECT_EQ(FieldStartRow(c, stream, j), c.fieldStarts[j]) << "field " << j;

        ccd::FieldRead r;
        ASSERT_TRUE(ccd::FieldReadFor(c.pid, c.width, c.height, c.twoBytes, &r));
        EXPECT_EQ(r.transferCount, stream.size());
        // Only image bytes count. For 8311full this is 1536 x 2048 = 3145728, although the
        // transfers also carry 41 leading lines per field and one extra byte.
        EXPECT_EQ(r.imageBytes, c.rows * c.lineBytes);
        EXPECT_EQ(r.frameLength, 0u);
        // Index 0 asks for the full-size count and index 1 for the reduced one; the single-field
        // cases are the reduced ones.
        EXPECT_EQ(ccd::GetFieldFor(c.pid, c.fieldStarts.size() > 1 ? 0 : 1), c.budget);
        // The buffer holds the image exactly: a write past it is an address-sanitizer error.
        std::vector<std::uint8_t> dest(r.imageBytes, kUntouched);
        const DriveResult d = Drive(r, stream, c.budget, dest.data(), dest.size());
        EXPECT_TRUE(d.complete);
        EXPECT_EQ(d.restarts, 0);
        EXPECT_EQ(FirstWrongRow(dest, c.rows, c.lineBytes, 0), -1);

        // Frame after frame with one record each: the next frame replaces every row.
        ccd::FieldRead again;
        ASSERT_TRUE(ccd::FieldReadFor(c.pid, c.width, c.height, c.twoBytes, &again));
        // `dest` still holds frame 0 and is not refilled, so a row that this read skips keeps its
        // old bytes and fails the comparison with frame 1.
        EXPECT_TRUE(Drive(again, c.stream(1), c.budget, dest.data(), dest.size()).complete);
        EXPECT_EQ(FirstWrongRow(dest, c.rows, c.lineBytes, 1), -1);
    }
}

TEST(FieldGrabTest, PalFirstFieldEndsAtStreamLine288InsideTheThirdTransfer)
{
    const SimTransferStream s = usbdev::SimPalFieldStream(578, 748, 95744, 5);
    // Stream lines 256 to 383 are the third transfer.
    EXPECT_EQ(RowNumber(s[2].data() + (288 - 256) * 748), 577u);
    EXPECT_EQ(RowNumber(s[2].data() + (289 - 256) * 748), 0u);
    EXPECT_EQ(RowNumber(s[4].data() + s[4].size() - 748), 576u);

    // Two transfers in, the state stands in the first field; the third one turns it.
    ccd::FieldRead r;
    ASSERT_TRUE(ccd::FieldReadFor(0x8045, 748, 578, false, &r));
    std::vector<std::uint8_t> dest(r.imageBytes, kUntouched);
    std::uint32_t returned[1] = {};
    GrabState st{dest.data(), 0, 0, r.transferCount, 0, 0, r.transferSize, 0, returned, dest.size()};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ccd::GrabTransfer(r, st, s[i].data(), 95744));
    EXPECT_EQ(r.palState.field, 0u);
    EXPECT_EQ(r.palState.line, 384u - 289u);
    EXPECT_EQ(RowNumber(&dest[577 * 748]), 577u);
    EXPECT_EQ(RowNumber(&dest[188 * 748]), 188u) << "stream line 383 is row 2 x 94";
    EXPECT_EQ(dest[190 * 748], kUntouched);
}

// 576 rows of 1496 bytes are exactly 9 x 95744 bytes, so the image is full after nine transfers
// and the tenth only closes the frame. With one byte per pixel the same model needs 4 x 95744 +
// 47872, five transfers.
TEST(FieldGrabTest, DeepPalFrameTakesAnEmptyTenthTransferAndRejectsATenthWithData)
{
    ccd::FieldRead r;
    ASSERT_TRUE(ccd::FieldReadFor(0x805A, 748, 576, true, &r));
    EXPECT_EQ(r.transferCount, 10u);
    EXPECT_EQ(r.imageBytes, 861696u);
    ccd::FieldRead eight;
    ASSERT_TRUE(ccd::FieldReadFor(0x805A, 748, 576, false, &eight));
    EXPECT_EQ(eight.transferCount, 5u);
    EXPECT_EQ(eight.imageBytes, 430848u);

    const SimTransferStream s = usbdev::SimPalFieldStream(576, 1496, 95744, 10);
    std::vector<std::uint8_t> dest(r.imageBytes, kUntouched);
    std::uint32_t returned[1] = {};
    GrabState st{dest.data(), 0, 0, r.transferCount, 0, 0, r.transferSize, 0, returned, dest.size()};
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(ccd::GrabTransfer(r, st, s[i].data(), 95744));
    // Copy of the full image, taken so that the rejected transfer can be shown to leave the bytes
    // alone.
    const std::vector<std::uint8_t> full = dest;
    std::vector<std::uint8_t> tenth(1496, 0x11);
    EXPECT_FALSE(ccd::GrabTransfer(r, st, tenth.data(), 1496));
    // The count stays at 9 after the rejection, so whoever restarts the frame has to set it back
    // to 0, as is done below.
    EXPECT_EQ(st.blocksDone, 9u);
    EXPECT_EQ(r.palState.field, 1u) << "a rejection resets the interleave";
    EXPECT_EQ(r.palState.line, 0u);
    EXPECT_EQ(r.palState.twoBytesPerPixel, 1) << "the sample width stays";
    EXPECT_EQ(dest, full) << "a rejected transfer writes nothing";
    ccd::ResetFieldRead(r);
    st.blocksDone = 0;
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(ccd::GrabTransfer(r, st, s[i].data(), 95744));
    // With a length of zero the data pointer may be null.
    EXPECT_TRUE(ccd::GrabTransfer(r, st, nullptr, 0));
    EXPECT_EQ(st.blocksDone, 10u);
    EXPECT_EQ(FirstWrongRow(dest, 576, 1496, 0), -1);
}

// A short transfer in the middle of the first field: the camera drops the rest of that frame
// and the read starts again with the next frame, from its first field.
TEST(FieldGrabTest, ShortTransferResetsTheStateAndTheRetryFillsTheFrameFromItsFirstField)
{
    for (const FieldCase& c : FieldCases()) {
        // Single-field layouts have no interleave to restore and are left out.
        if (c.fieldStarts.size() < 2) continue;
        SCOPED_TRACE(c.name);
        const SimTransferStream first = c.stream(0), second = c.stream(1);
        // Two whole transfers and half of the third, then directly a complete second frame. The
        // half is the only transfer rejected, hence one restart, and the next one taken is the
        // second frame's first.
        SimTransferStream s(first.begin(), first.begin() + 2);
        s.push_back(std::vector<std::uint8_t>(first[2].begin(), first[2].begin() + first[2].size() / 2));
        s.insert(s.end(), second.begin(), second.end());

        ccd::FieldRead r;
        ASSERT_TRUE(ccd::FieldReadFor(c.pid, c.width, c.height, c.twoBytes, &r));
        std::vector<std::uint8_t> dest(r.imageBytes, kUntouched);
        const DriveResult d = Drive(r, s, c.budget, dest.data(), dest.size());
        EXPECT_TRUE(d.complete);
        EXPECT_EQ(d.restarts, 1);
        EXPECT_EQ(FirstWrongRow(dest, c.rows, c.lineBytes, 1), -1) << "no row of the broken frame is left";
    }
}

TEST(FieldGrabTest, RestartBudgetIsTheFieldCount)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t width, height;
        int budget;
        std::function<SimTransferStream(std::uint64_t)> stream;
    };
    const Case cases[] = {
        {0x804D, 748, 578, 2, [](std::uint64_t f) { return usbdev::SimPalFieldStream(578, 748, 95744, 5, f); }},
        {0x8311, 640, 480, 1,
         [](std::uint64_t f) { return usbdev::SimProgressiveStream(240, 2048, 131072, 1, false, f); }},
        {0x8516, 2592, 1944, 3,
         [](std::uint64_t f) { return usbdev::SimSecondRevisionFieldStream(1944, 2592, 3, 2, 331776, f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(ccd::GetFieldFor(c.pid, c.width == 640 ? 1 : 0), c.budget);
        const std::vector<std::uint8_t> shortOne(100, 0);
        // Runs once at the limit and once past it. For a budget of 2, two short transfers are
        // survived and the good frame completes; a third ends the read before the good frame is
        // reached.
        for (int shorts = c.budget; shorts <= c.budget + 1; ++shorts) {
            SimTransferStream s(static_cast<std::size_t>(shorts), shortOne);
            const SimTransferStream good = c.stream(2);
            s.insert(s.end(), good.begin(), good.end());
            ccd::FieldRead r;
            ASSERT_TRUE(ccd::FieldReadFor(c.pid, c.width, c.height, false, &r));
            std::vector<std::uint8_t> dest(r.imageBytes, kUntouched);
            const DriveResult d = Drive(r, s, c.budget, dest.data(), dest.size());
            EXPECT_EQ(d.complete, shorts == c.budget) << shorts << " rejections";
        }
    }
}

// The index matters only for the models that send fields at full size but a single run when
// reduced; the PAL models give 2 for both.
TEST(FieldGrabTest, GetFieldPerModelAndIndex)
{
    const struct {
        std::uint16_t pid;
        int index0, index1;
    } cases[] = {
        // Two fields: the PAL models and the 2048- and 2560-pixel sensors at full size.
        {0x804D, 2, 2},
        {0x804C, 2, 2},
        {0x804B, 2, 2},
        {0x804A, 2, 2},
        {0x805A, 2, 2},
        {0x8045, 2, 2},
        {0x8047, 2, 2},
        {0x8044, 2, 2},
        {0x8046, 2, 2},
        {0x8311, 2, 1},
        {0x8316, 2, 1},
        {0x8500, 2, 1},
        {0x8506, 2, 1},
        {0x8510, 3, 1},
        {0x8516, 3, 1},
        // One: progressive models.
        {0x8306, 1, 1},
        {0x814D, 1, 1},
        {0x8031, 1, 1},
        {0x9520, 1, 1},
        {0x8520, 1, 1},
        {0x8527, 1, 1},
        {0x8526, 1, 1},
        {0x8142, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ccd::GetFieldFor(c.pid, 0), c.index0) << std::hex << c.pid;
        EXPECT_EQ(ccd::GetFieldFor(c.pid, 1), c.index1) << std::hex << c.pid;
    }
    ccd::FieldRead r;
    // A count of 1 does not by itself mean that there is no FieldRead: the reduced size of 0x8311
    // also counts 1 and has one. These models get false for the sizes asked here.
    EXPECT_FALSE(ccd::FieldReadFor(0x8306, 640, 480, false, &r)) << "progressive: the default grab";
    EXPECT_FALSE(ccd::FieldReadFor(0x9520, 2448, 2040, false, &r));
}

TEST(FieldGrabTest, NoRowIsWrittenPastTheCapacity)
{
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        ccd::FieldRead r;
        ASSERT_TRUE(ccd::FieldReadFor(c.pid, c.width, c.height, c.twoBytes, &r));
        // One byte short: the transfer holding the last row's end is refused, every time.
        std::vector<std::uint8_t> dest(r.imageBytes - 1, kUntouched);
        // The last image row need not arrive last. In pal578 row 577 is in the third transfer, so
        // the refusal comes in mid-stream and the transfers left over cannot make up a frame.
        const DriveResult d = Drive(r, c.stream(0), c.budget, dest.data(), dest.size());
        EXPECT_FALSE(d.complete);
    }
    // A second-revision frame taller than the buffer holds.
    ccd::FieldRead r;
    // Two rows more than the buffer has, 4096 bytes too many.
    ASSERT_TRUE(ccd::FieldReadFor(0x8316, 2048, 1538, false, &r));
    std::vector<std::uint8_t> dest(2048u * 1536u, kUntouched);
    EXPECT_FALSE(
        Drive(r, usbdev::SimSecondRevisionFieldStream(1538, 2048, 2, 1, 524288), 2, dest.data(), dest.size()).complete);
}

// The window move on each path the library's cap can force leaves the plain path's bytes.
TEST(FieldGrabTest, WindowMoveOnEveryForcedPathLeavesThePlainPathsBytes)
{
    const SimTransferStream s = usbdev::SimFastModeStream();
    std::vector<std::uint8_t> read;
    for (const auto& t : s) read.insert(read.end(), t.begin(), t.end());
    // The move works in place, so each path gets its own copy of the read; the cap ends with the
    // lambda's scope and does not reach the next path.
    const auto moved = [&](win::SimdPath path) {
        win::ScopedSimdCap cap(win::ZarvixSimd(), path);
        std::vector<std::uint8_t> buf = read;
        EXPECT_TRUE(ccd::MoveFastModeWindow(buf.data(), buf.size(), 1, 816));
        return buf;
    };
    const auto plain = moved(win::SimdPath::Scalar);
    // Makes sure the move changes the buffer at all; without this, paths that did nothing would
    // agree with each other and pass.
    ASSERT_NE(plain, read);
    for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512})
        EXPECT_TRUE(moved(path) == plain) << win::SimdPathName(path);
}

TEST(FieldGrabTest, FastModeReadSizesAndTheWindowMove)
{
    EXPECT_EQ(ccd::FastModeFrameBytes(2448), 4993920u);
    // 2142000 bytes are 875 rows of 2448, and the full-width read above is 2040 rows. Width 1000
    // gets the same read size as 816 but, as shown further down, no window move.
    EXPECT_EQ(ccd::FastModeFrameBytes(816), 2142000u);
    EXPECT_EQ(ccd::FastModeFrameBytes(1000), 2142000u);
    const SimTransferStream s = usbdev::SimFastModeStream();
    EXPECT_EQ(LengthsOf(s), Expand({{6, 313344}, {1, 261936}}));
    std::vector<std::uint8_t> read;
    for (const auto& t : s) read.insert(read.end(), t.begin(), t.end());
    ASSERT_EQ(read.size(), 2142000u);

    std::vector<std::uint8_t> buf = read;
    EXPECT_TRUE(ccd::MoveFastModeWindow(buf.data(), buf.size(), 1, 816));
    std::vector<std::uint8_t> row(2448);
    for (std::uint32_t i = 0; i < 680; ++i) {
        // Window row i is sensor row 90 + i from byte 816 on, packed to 816 bytes per row. Source
        // and target overlap: window row 679 lands at offset 554064, just where the source of row
        // 136 begins, so an in-place move has to take the rows from first to last.
        usbdev::SimFpgaCcdRow(90 + i, 0, row.data(), 2448);
        ASSERT_EQ(std::memcmp(&buf[i * 816], &row[816], 816), 0) << "window row " << i;
    }
    // Past the window the buffer is as read.
    EXPECT_TRUE(std::equal(buf.begin() + 816 * 680, buf.end(), read.begin() + 816 * 680));

    // Another width, a read that did not complete, a buffer too small: nothing moves.
    for (auto [result, width, capacity] :
         {std::tuple{1, 1000u, read.size()}, std::tuple{-1, 816u, read.size()}, std::tuple{0, 816u, read.size()},
          std::tuple{1, 816u, std::size_t{1884143}}}) {
        // A fresh copy each time, so a move made by one refused call could not hide in the next
        // comparison.
        buf = read;
        EXPECT_FALSE(ccd::MoveFastModeWindow(buf.data(), capacity, result, width));
        EXPECT_EQ(buf, read);
    }
    buf = read;
    // The last source byte belongs to row 90 + 679 = 769: 769 x 2448 + 1632 = 1884144 bytes are
    // needed. The capacity only has to reach that far, not to the end of the 2142000-byte read,
    // and one byte less was refused above.
    EXPECT_TRUE(ccd::MoveFastModeWindow(buf.data(), 1884144, 1, 816)) << "the window's last byte is the bound";
}

// ---- through the transport's frame read, on the simulated camera ----

namespace {

// A transport whose Grab slot is a model's field assembly, as a model class wires it.
class FieldTransport : public CEzusb {
public:
    FieldTransport(std::uint32_t transferSize, std::uint16_t pid)
        : CEzusb(transferSize, 1, nullptr, "0-1146", 4, 0), pid_(pid)
    {
    }
    // The restart budget of ReadFrameData, which fails once the rejections exceed it. Index 0
    // makes this the full-size count.
    int GetField() override { return ccd::GetFieldFor(pid_, 0); }
    bool Grab(GrabState& s, std::uint32_t slot, void* context) override
    {
        // The context is the FieldRead handed to ReadFrameData. Without one the base class's grab
        // runs; with one the cast is unchecked, so a caller must pass nothing but a FieldRead
        // there.
        if (!context) return CEzusb::Grab(s, slot, context);
        return ccd::GrabTransfer(*static_cast<ccd::FieldRead*>(context), s, SlotBuffer(slot), s.bytesReturned[slot]);
    }

private:
    // Selects the field layout only; it is independent of the simulated device, which is plugged
    // in as 0x1146.
    std::uint16_t pid_;
};

} // namespace

// The simulated bus is one shared instance, so it is cleared before and after each test to keep a
// camera from carrying over. The virtual clock is a member and thus in force from before SetUp
// until after TearDown.
class FieldReadOnDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
        cam->SetPacing(false);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }

    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

// The simulator's fixed frame is one run of bytes (byte i is i + the frame's index), read in
// transfers: the PAL layout's stream. Stream line L goes to row 2 L + 1 in the first field.
TEST_F(FieldReadOnDevice, PalFieldsAssembleAndRestartOnAShortTransfer)
{
    FieldTransport t(95744, 0x804D);
    ASSERT_TRUE(t.Open(true));
    // 578 x 748 bytes, one whole PAL frame, so frame ends fall where the layout expects them.
    cam->SetFixedFrameLength(432344);
    cam->SetStreaming(0xFFFF);
    auto expectFrame = [](const std::vector<std::uint8_t>& dest, std::uint64_t frame) {
        for (std::uint32_t line = 0; line < 578; ++line) {
            const std::uint32_t row = line < 289 ? 2 * line + 1 : 2 * (line - 289);
            for (std::uint32_t x : {0u, 1u, 747u})
                ASSERT_EQ(dest[row * 748 + x], static_cast<std::uint8_t>(line * 748 + x + frame)) << "line " << line;
        }
    };
    ccd::FieldRead r;
    ASSERT_TRUE(ccd::FieldReadFor(0x804D, 748, 578, false, &r));
    std::vector<std::uint8_t> dest(r.imageBytes);
    EXPECT_EQ(
        t.ReadFrameData(dest.data(), nullptr, r.transferSize, r.frameLength, 1000, r.transferCount, &r, dest.size()),
        1);
    expectFrame(dest, 0);

    // Frame 1 breaks in its third transfer: the read restarts with frame 2 from row 1.
    cam->TruncateRead(2, 5000);
    // Sets the layout record up anew for this read. Frame 1 is given up at its short transfer, so
    // the image that arrives is frame 2.
    ASSERT_TRUE(ccd::FieldReadFor(0x804D, 748, 578, false, &r));
    EXPECT_EQ(
        t.ReadFrameData(dest.data(), nullptr, r.transferSize, r.frameLength, 1000, r.transferCount, &r, dest.size()),
        1);
    expectFrame(dest, 2);

    // Three broken frames in a row pass the budget of two: the read fails.
    cam->TruncateRead(1, 100);
    cam->TruncateRead(2, 100);
    cam->TruncateRead(3, 100);
    ASSERT_TRUE(ccd::FieldReadFor(0x804D, 748, 578, false, &r));
    EXPECT_NE(
        t.ReadFrameData(dest.data(), nullptr, r.transferSize, r.frameLength, 1000, r.transferCount, &r, dest.size()),
        1);
}

TEST_F(FieldReadOnDevice, FastModeFrameIsReadWholeThenCutToTheWindow)
{
    // The plain transport is enough here: the frame is one run in row order, and the null context
    // below keeps the default grab.
    CEzusb t(ccd::kFastModeTransfer, 1, nullptr, "0-1146", 4, 0);
    ASSERT_TRUE(t.Open(true));
    const std::uint32_t bytes = ccd::FastModeFrameBytes(816);
    cam->SetFixedFrameLength(bytes);
    cam->SetStreaming(0xFFFF);
    std::vector<std::uint8_t> dest(bytes);
    // The frame length is given and the transfer count is 0, the reverse of the field reads, which
    // pass a length of 0 and a count.
    const int result =
        t.ReadFrameData(dest.data(), nullptr, ccd::kFastModeTransfer, bytes, 1000, 0, nullptr, dest.size());
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(ccd::MoveFastModeWindow(dest.data(), dest.size(), result, 816));
    for (std::uint32_t i : {0u, 1u, 340u, 679u})
        for (std::uint32_t x : {0u, 815u})
            EXPECT_EQ(dest[i * 816 + x], static_cast<std::uint8_t>(221136 + i * 2448 + x)) << i << "," << x;
}
