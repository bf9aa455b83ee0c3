// Parameter-set files: the reader's checks in their order, the seven older versions widened,
// and the file road.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "camerapane/PgtFile.h"

namespace {

// The array has the full 32 units of the header's owner field; those after the text are zero.
const char16_t kOwner[32] = u"SC1146C";
// The text of the factory entry, which no set read from a file may bear as its name.
const std::u16string kFactory = u"Factory Settings";

struct Guid {
    std::uint32_t d1;
    std::uint16_t d2, d3;
    std::uint8_t d4[8];
};

// Builds a file by hand, independently of the writer: 16 bytes of GUID, 64 bytes of owner, the
// records, then a 4-byte check value. Without records that makes 84 bytes.
std::vector<std::uint8_t> FileOf(const Guid& g, const char16_t* owner, const std::vector<std::uint8_t>& records,
                                 bool goodCrc = true)
{
    std::vector<std::uint8_t> b(80, 0);
    std::memcpy(b.data(), &g.d1, 4);
    std::memcpy(b.data() + 4, &g.d2, 2);
    std::memcpy(b.data() + 6, &g.d3, 2);
    std::memcpy(b.data() + 8, g.d4, 8);
    // The owner starts at byte 16 with two bytes per unit. The copy ends at the terminator, and
    // the rest of the field keeps the zeros of the new vector.
    for (int i = 0; owner[i] && i < 32; ++i) std::memcpy(b.data() + 16 + 2 * i, &owner[i], 2);
    b.insert(b.end(), records.begin(), records.end());
    std::uint32_t reg;
    Crc32Init(&reg);
    // The check value covers the header and the records, so it is computed before the buffer grows
    // by its own four bytes.
    std::uint32_t crc = Crc32Final(Crc32Update(reg, b.data(), b.size()));
    // Flipping one bit is enough to make the stored value differ from the computed one.
    if (!goodCrc) crc ^= 0x100;
    b.resize(b.size() + 4);
    std::memcpy(b.data() + b.size() - 4, &crc, 4);
    return b;
}

// Marks a file of the current version, whose records are 440 bytes long.
const Guid kCurrent = {0x958DEC2A, 0x2D7C, 0x4D85, {0xB4, 0xB5, 0xB7, 0x01, 0xCB, 0xC1, 0x45, 0x5D}};

// The set starts zeroed, which leaves a terminator behind the name as long as the text is shorter
// than the field. Speed and cooler target are non-zero so that a round trip has something to
// compare beyond the name.
ParameterSet Named(const char16_t* name)
{
    ParameterSet s{};
    for (int i = 0; name[i]; ++i) s.name[i] = name[i];
    s.speed = 2;
    s.coolerTarget = -100;
    return s;
}

std::vector<std::uint8_t> Records(const std::vector<ParameterSet>& sets)
{
    std::vector<std::uint8_t> r(sets.size() * sizeof(ParameterSet));
    // The records are the sets' memory images, so the current file layout is the layout of
    // ParameterSet. An empty vector may have a null data pointer, which memcpy must not be given.
    if (!sets.empty()) std::memcpy(r.data(), sets.data(), r.size());
    return r;
}

// The process id in the name keeps test runs that share the temporary directory apart.
std::wstring TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("pgt_") + std::to_string(::getpid()) + name))
        .wstring();
}

} // namespace

TEST(PgtFile, CrcOfTheCheckString)
{
    std::uint32_t reg;
    Crc32Init(&reg);
    // This is the well-known check value of the common CRC-32 for these nine digits, so it ties
    // the three calls together to that variant.
    EXPECT_EQ(Crc32Final(Crc32Update(reg, "123456789", 9)), 0xCBF43926u);
}

TEST(PgtFile, ReaderChecksInOrderAndLeavesTheListOnFailure)
{
    const Guid kOldest = {0x46DF005E, 0x5A10, 0x496D, {0xA8, 0xDB, 0x3D, 0x6E, 0xDC, 0x00, 0x74, 0x2D}};
    const auto two = Records({Named(u"a"), Named(u"b")});
    auto truncated = FileOf(kCurrent, kOwner, two);
    // Adds one byte between the records and the check value: 84 + 2 * 440 + 1 = 965 bytes, which
    // is no whole number of records.
    truncated.insert(truncated.end() - 4, 0);
    auto short83 = FileOf(kCurrent, kOwner, {});
    short83.pop_back();
    ParameterSet unterminated = Named(u"x");
    // Fills the name to its last unit, leaving no room for a terminator.
    for (auto& c : unterminated.name) c = u'x';
    // Cases with two faults show the order of the checks: another camera with a wrong check value
    // gives -6, not -5, so the owner is compared before the check value. The oldest version
    // behaves the same way. The owner must match exactly, in case and in length.
    const struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int expected;
        std::size_t sets;
    } cases[] = {
        {"84-byte current", FileOf(kCurrent, kOwner, {}), 0, 0},
        {"two sets", FileOf(kCurrent, kOwner, two), 0, 2},
        {"83 bytes", short83, -5, 0},
        {"84 + n R + 1", truncated, -5, 0},
        {"current GUID, 376-byte records", FileOf(kCurrent, kOwner, std::vector<std::uint8_t>(376, 0)), -5, 0},
        {"unknown GUID", FileOf({1, 2, 3, {}}, kOwner, {}), -5, 0},
        {"wrong check value", FileOf(kCurrent, kOwner, two, false), -5, 0},
        {"other camera, wrong check value", FileOf(kCurrent, u"SC1147C", two, false), -6, 0},
        {"owner differs in case", FileOf(kCurrent, u"sc1146c", two), -6, 0},
        {"owner longer", FileOf(kCurrent, u"SC1146CX", {}), -6, 0},
        {"oldest version, damaged, other camera", FileOf(kOldest, u"Other", {}, false), -6, 0},
        {"name without terminator", FileOf(kCurrent, kOwner, Records({Named(u"a"), unterminated})), -5, 0},
    };
    for (const auto& c : cases) {
        // The list starts with one entry, so a success has to replace it and a failure has to
        // leave it alone.
        std::vector<ParameterSet> list = {Named(u"keep")};
        EXPECT_EQ(ParsePgtFile(c.bytes.data(), c.bytes.size(), kOwner, list), c.expected) << c.what;
        if (c.expected == 0) {
            ASSERT_EQ(list.size(), c.sets) << c.what;
        } else {
            ASSERT_EQ(list.size(), 1u) << c.what;
            EXPECT_TRUE(PgtNameEquals(list[0].name, u"keep")) << c.what;
        }
    }
}

TEST(PgtFile, OlderVersionsAreWidenedAndLackingFieldsAreZero)
{
    // A run of bytes that lies at one offset in an old record and at another in the current one.
    struct Move {
        int from, to, size;
    };
    // The moves cover only what follows the first 256 bytes, which stay in place in every version.
    // In the 376-byte version, for example, bytes 256 to 367 also stay, while 368 to 370 go to 408
    // to 410.
    const struct Version {
        const char* what;
        Guid guid;
        int recordSize;
        std::vector<Move> moves;
        bool defaults; // binning 1 and the auto-exposure limits 350,000 us and 500 %
    } versions[] = {
        {"376",
         {0x46DF005E, 0x5A10, 0x496D, {0xA8, 0xDB, 0x3D, 0x6E, 0xDC, 0x00, 0x74, 0x2D}},
         376,
         {{256, 256, 112}, {368, 408, 3}},
         true},
        {"384",
         {0xB510FC6A, 0xD235, 0x45E2, {0x85, 0xE4, 0xE5, 0xE5, 0xEB, 0x39, 0x7F, 0x15}},
         384,
         {{256, 256, 120}, {376, 408, 3}},
         true},
        {"392",
         {0xF3EA2626, 0x2CA5, 0x4100, {0x88, 0xB4, 0x05, 0x33, 0x9A, 0xCA, 0x7D, 0x57}},
         392,
         {{256, 256, 120}, {376, 408, 5}, {384, 416, 4}},
         true},
        {"400 A",
         {0xDAA4FF31, 0xF63F, 0x4BD8, {0x80, 0x3F, 0x0A, 0xDD, 0xB3, 0x09, 0x14, 0x16}},
         400,
         {{256, 256, 120}, {376, 408, 5}, {384, 416, 12}},
         true},
        {"400 B",
         {0x33A78603, 0x4F01, 0x4753, {0x8C, 0xFF, 0x79, 0x82, 0xB7, 0x93, 0xB1, 0xAF}},
         400,
         {{256, 256, 120}, {376, 408, 5}, {382, 414, 2}, {384, 416, 12}},
         true},
        {"416",
         {0x7B7DF5C5, 0xD0F3, 0x4E55, {0xBB, 0x74, 0xB8, 0xAD, 0x97, 0xEE, 0xB2, 0x88}},
         416,
         {{256, 256, 136}, {392, 408, 5}, {398, 414, 2}, {400, 416, 12}},
         true},
        {"432",
         {0xAE84A8CD, 0x517A, 0x4012, {0x85, 0x12, 0x80, 0xE7, 0xCA, 0xA4, 0x32, 0x25}},
         432,
         {{256, 256, 144}, {400, 408, 6}, {406, 414, 2}, {408, 416, 20}},
         false},
    };
    for (const auto& v : versions) {
        // Two records of distinct non-zero bytes behind a short name.
        std::vector<std::uint8_t> records(2 * v.recordSize);
        // The values run from 1 to 251 and are never zero, so a field that was not carried over
        // shows up. Byte 256 is 36 in the first record and 39 in the second, which reveals records
        // that were mixed up.
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < v.recordSize; ++i)
                records[r * v.recordSize + i] = static_cast<std::uint8_t>(((i * 7 + r * 3) % 251) + 1);
        for (int r = 0; r < 2; ++r) {
            // Makes the names "A" and "B", each one unit and a terminator, since the reader
            // refuses a name without one. The bytes behind the terminator stay non-zero and must
            // be carried over as well.
            records[r * v.recordSize + 0] = static_cast<std::uint8_t>('A' + r);
            records[r * v.recordSize + 1] = records[r * v.recordSize + 2] = records[r * v.recordSize + 3] = 0;
        }
        const auto bytes = FileOf(v.guid, kOwner, records);
        std::vector<ParameterSet> list(3);
        // Fills three old entries with a pattern, so leftover bytes cannot pass for zeros and the
        // list has to shrink to two.
        for (auto& s : list) std::memset(&s, 0xEE, sizeof s);
        ASSERT_EQ(ParsePgtFile(bytes.data(), bytes.size(), kOwner, list), 0) << v.what;
        ASSERT_EQ(list.size(), 2u) << v.what;
        for (int r = 0; r < 2; ++r) {
            const std::uint8_t* old = records.data() + r * v.recordSize;
            // Starts as zeros, so a byte that no move or default reaches is expected to be zero.
            std::uint8_t expected[440] = {};
            std::memcpy(expected, old, 256);
            for (const auto& m : v.moves) std::memcpy(expected + m.to, old + m.from, m.size);
            // Expected for every version, as no move reaches this byte: the longest run from 256
            // is 144 bytes and ends at 399.
            expected[400] = 1;
            if (v.defaults) {
                // Only the 432-byte version has moves that reach byte 413 and bytes 428 to 435, so
                // its own values are kept. The older ones get the defaults here.
                expected[413] = 1;
                const std::uint32_t time = 350000, gain = 500;
                std::memcpy(expected + 428, &time, 4);
                std::memcpy(expected + 432, &gain, 4);
            }
            const auto* got = reinterpret_cast<const std::uint8_t*>(&list[r]);
            for (int i = 0; i < 440; ++i) ASSERT_EQ(got[i], expected[i]) << v.what << " record " << r << " byte " << i;
        }
    }
}

TEST(PgtFile, FileRoadWritesTheCurrentVersionAndRefusesClashingNames)
{
    const std::wstring path = TempPath("road.pgt");
    // An export of an empty list is the 84-byte file and reads back as an empty list.
    ASSERT_EQ(WritePgtFile(path, kOwner, {}), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 84u);
    const auto empty = FileOf(kCurrent, kOwner, {});
    {
        // The stream lives in its own block, so it is closed before the same path is written
        // again. Comparing with the hand-built file checks the writer without relying on the
        // reader.
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, empty);
    }
    // An entry is put in first, so the empty file has to clear the list and not merely add
    // nothing.
    std::vector<ParameterSet> list = {Named(u"keep")};
    EXPECT_EQ(ReadPgtFile(path, kOwner, kFactory, list), 0);
    EXPECT_TRUE(list.empty());

    // Names that differ only in case are two names.
    const std::vector<ParameterSet> sets = {Named(u"Moon"), Named(u"moon")};
    ASSERT_EQ(WritePgtFile(path, kOwner, sets), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 84u + 2 * 440u);
    ASSERT_EQ(ReadPgtFile(path, kOwner, kFactory, list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::memcmp(list.data(), sets.data(), 2 * sizeof(ParameterSet)), 0);

    // Two equal names, or the factory entry's text, are refused and the list stays.
    for (const auto& clash : {std::vector<ParameterSet>{Named(u"Moon"), Named(u"Sun"), Named(u"Moon")},
                              std::vector<ParameterSet>{Named(u"Factory Settings")}}) {
        // The writer accepts clashing names; the refusal comes from the reader, which is also
        // given the factory text to compare with.
        ASSERT_EQ(WritePgtFile(path, kOwner, clash), 0);
        std::vector<ParameterSet> kept = {Named(u"keep")};
        EXPECT_EQ(ReadPgtFile(path, kOwner, kFactory, kept), PgtSameName);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_STREQ(PgtErrorKey(PgtSameName), "ids_errsamename");
    }

    // The file road's own failures.
    std::ofstream(std::filesystem::path(path), std::ios::trunc).close();
    // A file that exists but has no bytes is a format failure, unlike the missing file below,
    // which cannot be opened.
    EXPECT_EQ(ReadPgtFile(path, kOwner, kFactory, list), PgtBadFormat);
    std::filesystem::remove(path);
    EXPECT_EQ(ReadPgtFile(path, kOwner, kFactory, list), PgtCannotOpen);
    // The path is the temporary directory itself, which cannot be opened as a file for writing.
    EXPECT_EQ(WritePgtFile(std::filesystem::temp_directory_path().wstring(), kOwner, sets), PgtCannotOpen);
    // The two sets of the last successful read are still there after both failed reads.
    EXPECT_EQ(list.size(), 2u);

    const struct {
        int code;
        const char* key;
    } keys[] = {{-6, "ids_pgtmsgproduct"}, {-5, "ids_errfileformat"}, {-4, "ids_erropenfile"},
                {-3, "ids_errsamename"},   {-2, "ids_errnullname"},   {-1, "ids_errgeneric"}};
    for (const auto& k : keys) EXPECT_STREQ(PgtErrorKey(k.code), k.key) << k.code;
}
