// The parameter-set blob: versioned, CRC-checked, read without trusting its size fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "paramblob/ParameterBlob.h"

namespace {

// Drives the blob builder and parser against each other and against hand-assembled older blobs.
// Build copies the builder's output into a vector that a test can damage or truncate, while
// OldBlob lays out the same 80-byte header, records and trailing CRC for older versions. The tests
// pin the result codes: 0 for success, -5 for malformed or damaged data and -6 for an intact blob
// under another key. Output vectors often start with a marker set, because a failed parse must
// leave the caller's sets untouched. The tests share only constants and helpers, so they can run
// in any order.
const char16_t kKey[] = u"ZX1200C";
const char16_t kKeyRgb[] = u"ZX1200C@WBRGB";

struct BlobBytes {
    std::vector<std::uint8_t> bytes;
};

BlobBytes Build(const std::vector<ParameterSet>& sets, const char16_t* key)
{
    std::uint32_t size = 0;
    std::uint8_t* p = BuildParameterBlob(sets, key, &size);
    EXPECT_NE(p, nullptr);
    // The vector takes its own copy because the builder's buffer is released with free just below;
    // size is the full blob length, CRC included.
    BlobBytes b{std::vector<std::uint8_t>(p, p + size)};
    std::free(p);
    return b;
}

ParameterSet SampleSet(char16_t tag)
{
    ParameterSet s{};
    s.name[0] = u'S';
    s.name[1] = tag;
    // The cast wraps modulo 256: for tag '1' (49), index 151 gives 1057 + 49 = 1106, stored as 82.
    // Sets with different tags differ in every settings byte, so swapped or mixed records show up
    // in a comparison.
    for (int i = 0; i < 152; ++i) s.settings[i] = static_cast<std::uint8_t>(i * 7 + tag);
    s.speed = 3;
    s.binning = 0x82;
    s.blackLevel = 77;
    s.coolerTarget = -150;
    s.aeTimeLimit = 123456;
    s.aeGainLimit = 321;
    return s;
}

// An older-version blob written by hand: GUID, key, records, CRC.
std::vector<std::uint8_t> OldBlob(const std::uint8_t (&guid)[16], std::size_t recordSize,
                                  const std::vector<std::vector<std::uint8_t>>& records, const char16_t* key)
{
    // 16 GUID bytes plus 64 key bytes. The zero fill also terminates the key, which leaves room
    // for at most 31 UTF-16 units before the terminator.
    std::vector<std::uint8_t> b(80, 0);
    std::memcpy(b.data(), guid, 16);
    for (int i = 0; key[i]; ++i) std::memcpy(b.data() + 16 + 2 * i, &key[i], 2);
    for (const auto& r : records) {
        // recordSize is only checked here, never stored: the blob has no field for it, so a reader
        // has to derive it from the GUID.
        EXPECT_EQ(r.size(), recordSize);
        b.insert(b.end(), r.begin(), r.end());
    }
    std::uint32_t reg;
    Crc32Init(&reg);
    // The CRC must be taken before the resize, so that it covers header and records but not its
    // own four bytes.
    std::uint32_t crc = Crc32Final(Crc32Update(reg, b.data(), b.size()));
    b.resize(b.size() + 4);
    std::memcpy(b.data() + b.size() - 4, &crc, 4);
    return b;
}

// {33A78603-4F01-4753-8CFF-7982B793B1AF}, {AE84A8CD-517A-4012-8512-80E7CAA43225}
const std::uint8_t kGuidV5[16] = {0x03, 0x86, 0xA7, 0x33, 0x01, 0x4F, 0x53, 0x47,
                                  0x8C, 0xFF, 0x79, 0x82, 0xB7, 0x93, 0xB1, 0xAF};
const std::uint8_t kGuidV7[16] = {0xCD, 0xA8, 0x84, 0xAE, 0x7A, 0x51, 0x12, 0x40,
                                  0x85, 0x12, 0x80, 0xE7, 0xCA, 0xA4, 0x32, 0x25};

} // namespace

TEST(Crc32, CheckValue)
{
    std::uint32_t reg = 0;
    Crc32Init(&reg);
    EXPECT_EQ(reg, 0xFFFFFFFFu);
    // The standard CRC-32 check value; length 9 leaves out the string's terminator.
    EXPECT_EQ(Crc32Final(Crc32Update(reg, "123456789", 9)), 0xCBF43926u);
}

TEST(ParameterBlob, BuildThenParseRoundTrips)
{
    std::vector<ParameterSet> sets = {SampleSet(u'1'), SampleSet(u'2')};
    BlobBytes b = Build(sets, kKey);
    ASSERT_EQ(b.bytes.size(), 84u + 2 * 440u);
    std::vector<ParameterSet> out;
    ASSERT_EQ(ParseParameterBlob(b.bytes.data(), b.bytes.size(), kKey, out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::memcmp(out.data(), sets.data(), 2 * sizeof(ParameterSet)), 0);
}

TEST(ParameterBlob, EmptyVersion8BlobGivesZeroSets)
{
    BlobBytes b = Build({}, kKey);
    ASSERT_EQ(b.bytes.size(), 84u);
    // Starts with three sets so that a successful parse of zero records must empty the vector, not
    // merely add nothing.
    std::vector<ParameterSet> out(3);
    EXPECT_EQ(ParseParameterBlob(b.bytes.data(), b.bytes.size(), kKey, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(ParameterBlob, OtherWhiteBalanceModeKeyGivesMinus6AndKeepsSets)
{
    BlobBytes b = Build({SampleSet(u'1')}, kKey);
    std::vector<ParameterSet> out = {SampleSet(u'9')};
    EXPECT_EQ(ParseParameterBlob(b.bytes.data(), b.bytes.size(), kKeyRgb, out), -6);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name[1], u'9');
}

TEST(ParameterBlob, DamageAnywhereBeforeTheCrcGivesMinus5AndKeepsSets)
{
    BlobBytes good = Build({SampleSet(u'1')}, kKey);
    // 84 + 440 - 4 = 520, so the loop flips one bit in each of the bytes 0 to 519. Flips inside
    // the key must give -5 and not -6, which means damage takes precedence over a key mismatch.
    const std::size_t crcAt = good.bytes.size() - 4;
    // Every byte, the key name included: a damaged name is damage, not another model.
    for (std::size_t i = 0; i < crcAt; ++i) {
        auto bad = good.bytes;
        bad[i] ^= 0x01;
        std::vector<ParameterSet> out = {SampleSet(u'9')};
        ASSERT_EQ(ParseParameterBlob(bad.data(), bad.size(), kKey, out), -5) << "byte " << i;
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].name[1], u'9');
    }
}

TEST(ParameterBlob, SizesThatAreNotWholeRecordsGiveMinus5)
{
    BlobBytes good = Build({SampleSet(u'1'), SampleSet(u'2')}, kKey);
    std::vector<ParameterSet> out;
    // The sizes are 0, 83 (one below the empty blob), 523 (one short of one record) and 963 (one
    // short of two).
    for (std::size_t size : {std::size_t{0}, std::size_t{83}, std::size_t{84 + 439}, good.bytes.size() - 1})
        EXPECT_EQ(ParseParameterBlob(good.bytes.data(), size, kKey, out), -5) << size;
    EXPECT_EQ(ParseParameterBlob(nullptr, 84, kKey, out), -5);
}

TEST(ParameterBlob, NameWithoutTerminatorGivesMinus5AndKeepsSets)
{
    // The last unit of the field is the only place left for a terminator.
    ParameterSet full = SampleSet(u'1');
    for (auto& c : full.name) c = u'x';
    ParameterSet longest = full;
    longest.name[127] = 0;
    struct Case {
        ParameterSet set;
        int expected;
    } cases[] = {{full, -5}, {longest, 0}};
    for (const auto& c : cases) {
        // The builder accepts an unterminated name, so the CRC is valid and -5 comes from the name
        // check itself. The bad set is second: a parser that stored the first one before checking
        // the rest would lose the marker.
        BlobBytes b = Build({SampleSet(u'2'), c.set}, kKey);
        std::vector<ParameterSet> out = {SampleSet(u'9')};
        EXPECT_EQ(ParseParameterBlob(b.bytes.data(), b.bytes.size(), kKey, out), c.expected);
        ASSERT_EQ(out.size(), c.expected == 0 ? 2u : 1u);
        EXPECT_EQ(out[0].name[1], c.expected == 0 ? u'2' : u'9');
    }
    // An older version is checked the same way.
    std::vector<std::uint8_t> record(400, 'x');
    auto old = OldBlob(kGuidV5, 400, {record}, kKey);
    std::vector<ParameterSet> out;
    EXPECT_EQ(ParseParameterBlob(old.data(), old.size(), kKey, out), -5);
    EXPECT_TRUE(out.empty());
}

TEST(ParameterBlob, RecordSizeOfEachVersion)
{
    BlobBytes b = Build({}, kKey);
    EXPECT_EQ(ParameterBlobRecordSize(b.bytes.data(), b.bytes.size()), 440u);
    EXPECT_EQ(ParameterBlobRecordSize(b.bytes.data(), 83), 0u);
    auto old = OldBlob(kGuidV7, 432, {}, kKey);
    EXPECT_EQ(ParameterBlobRecordSize(old.data(), old.size()), 432u);
    // Changing a GUID byte makes the version unknown, which is reported as record size 0.
    old[3] ^= 1;
    EXPECT_EQ(ParameterBlobRecordSize(old.data(), old.size()), 0u);
}

TEST(ParameterBlob, Version5RecordsAreConverted)
{
    std::vector<std::vector<std::uint8_t>> records(2, std::vector<std::uint8_t>(400, 0));
    // Values that depend on r make the second record differ, so a wrong record stride is noticed;
    // that record starts at 80 + 400 = 480.
    for (int r = 0; r < 2; ++r) {
        auto& rec = records[r];
        rec[0] = 'A' + r;
        for (int i = 0; i < 120; ++i) rec[256 + i] = static_cast<std::uint8_t>(i + r);
        rec[376] = 5, rec[377] = 1, rec[378] = 2; // speed, skip, anti-flicker
        rec[379] = 3, rec[380] = 1;               // fan, cooler on
        // 600 does not fit in one byte, so both bytes of the field at offset 382 must be read.
        std::uint16_t black = static_cast<std::uint16_t>(600 + r);
        std::memcpy(&rec[382], &black, 2);
        std::int32_t cooler = -50;
        std::memcpy(&rec[384], &cooler, 4);
        std::uint32_t trig = 1000, video = 2000;
        std::memcpy(&rec[388], &trig, 4);
        std::memcpy(&rec[392], &video, 4);
    }
    auto blob = OldBlob(kGuidV5, 400, records, kKey);
    std::vector<ParameterSet> out;
    ASSERT_EQ(ParseParameterBlob(blob.data(), blob.size(), kKey, out), 0);
    ASSERT_EQ(out.size(), 2u);
    for (int r = 0; r < 2; ++r) {
        const ParameterSet& s = out[r];
        EXPECT_EQ(s.name[0], u'A' + r);
        EXPECT_EQ(s.settings[119], 119 + r);
        EXPECT_EQ(s.settings[120], 0) << "settings past the old image length are zero";
        EXPECT_EQ(s.speed, 5);
        EXPECT_EQ(s.skip, 1);
        EXPECT_EQ(s.antiFlicker, 2);
        EXPECT_EQ(s.fan, 3);
        EXPECT_EQ(s.coolerOn, 1);
        EXPECT_EQ(s.blackLevel, 600 + r);
        EXPECT_EQ(s.coolerTarget, -50);
        EXPECT_EQ(s.triggerExposure, 1000u);
        EXPECT_EQ(s.videoExposure, 2000u);
        // The record holds none of the values expected from here on; the parser has to supply them
        // as defaults.
        EXPECT_EQ(s.binning, 1);
        EXPECT_EQ(s.aeTimeLimit, 350000u);
        EXPECT_EQ(s.aeGainLimit, 500u);
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&s)[kParameterSetAePolicyOffset], 1);
    }
}

TEST(ParameterBlob, Version7KeepsBinningAndLimits)
{
    std::vector<std::vector<std::uint8_t>> records(1, std::vector<std::uint8_t>(432, 0));
    auto& rec = records[0];
    // 0x83, 99000 and 250 all differ from the version 5 defaults 1, 350000 and 500, so applying
    // those defaults to a version 7 record would fail the test.
    rec[405] = 0x83;
    std::uint32_t timeLimit = 99000, gainLimit = 250;
    std::memcpy(&rec[420], &timeLimit, 4);
    std::memcpy(&rec[424], &gainLimit, 4);
    auto blob = OldBlob(kGuidV7, 432, records, kKey);
    std::vector<ParameterSet> out;
    ASSERT_EQ(ParseParameterBlob(blob.data(), blob.size(), kKey, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].binning, 0x83);
    EXPECT_EQ(out[0].aeTimeLimit, 99000u);
    EXPECT_EQ(out[0].aeGainLimit, 250u);
}
