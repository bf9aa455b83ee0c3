/*
 * Builds, checks and reads a blob made of a GUID, a key name, fixed-size records and a closing
 * CRC. Writing uses the newest layout alone, while reading finds the layout by its GUID in a table
 * that gives the record size and the place of each field. Parsing then checks length, CRC and key
 * name in that order, and copies current records whole or converts older ones field by field. The
 * CRC functions share one lookup table, built on first use.
 */
#include "paramblob/ParameterBlob.h"

#include <bit>
#include <cstdlib>
#include <cstring>

// Numbers and whole records are copied between memory and blob with memcpy, with no byte swapping
// anywhere.
static_assert(std::endian::native == std::endian::little, "the blob is stored little-endian");

namespace {

// One stored layout. The offsets count from the start of a record, whose first 256 bytes are the
// name and whose settings image follows directly.
struct BlobVersion {
    std::uint8_t guid[16];
    std::uint32_t recordSize;
    std::uint32_t settingsBytes;
    int speedAt;        // speed, skip, anti-flicker follow one another
    int fanAt;          // fan, cooler on; -1: absent
    int binningAt;      // -1: constant 1
    int blackLevelAt;   // -1: absent
    int coolerTargetAt; // -1: absent
    int exposuresAt;    // trigger-mode, video-mode; -1: absent
    int aeLimitsAt;     // time, gain; -1: constants 350,000 and 500
};

// GUID bytes as a GUID structure stores them: Data1..3 little-endian, then Data4.
constexpr BlobVersion MakeVersion(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint64_t d4,
                                  std::uint32_t rec, std::uint32_t set, int speed, int fan, int bin, int black,
                                  int cooler, int expo, int limits)
{
    BlobVersion v{};
    // Lowest byte first: 0x46DF005E is stored as 5E 00 DF 46.
    for (int i = 0; i < 4; ++i) v.guid[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
    for (int i = 0; i < 2; ++i) v.guid[4 + i] = static_cast<std::uint8_t>(d2 >> (8 * i));
    for (int i = 0; i < 2; ++i) v.guid[6 + i] = static_cast<std::uint8_t>(d3 >> (8 * i));
    // Highest byte first, unlike the three parts before it: a value starting 0xA8DB gives A8, then
    // DB.
    for (int i = 0; i < 8; ++i) v.guid[8 + i] = static_cast<std::uint8_t>(d4 >> (8 * (7 - i)));
    v.recordSize = rec;
    v.settingsBytes = set;
    v.speedAt = speed;
    v.fanAt = fan;
    v.binningAt = bin;
    v.blackLevelAt = black;
    v.coolerTargetAt = cooler;
    v.exposuresAt = expo;
    v.aeLimitsAt = limits;
    return v;
}

// In each row the speed offset is 256 plus the settings size, as in 256 + 112 = 368. The last row
// has to agree with ParameterSet, because its records are copied without conversion.
constexpr BlobVersion kBlobVersions[8] = {
    MakeVersion(0x46DF005E, 0x5A10, 0x496D, 0xA8DB3D6EDC00742Dull, 376, 112, 368, -1, -1, -1, -1, -1, -1),
    MakeVersion(0xB510FC6A, 0xD235, 0x45E2, 0x85E4E5E5EB397F15ull, 384, 120, 376, -1, -1, -1, -1, -1, -1),
    MakeVersion(0xF3EA2626, 0x2CA5, 0x4100, 0x88B405339ACA7D57ull, 392, 120, 376, 379, -1, -1, 384, -1, -1),
    MakeVersion(0xDAA4FF31, 0xF63F, 0x4BD8, 0x803F0ADDB3091416ull, 400, 120, 376, 379, -1, -1, 384, 388, -1),
    MakeVersion(0x33A78603, 0x4F01, 0x4753, 0x8CFF7982B793B1AFull, 400, 120, 376, 379, -1, 382, 384, 388, -1),
    MakeVersion(0x7B7DF5C5, 0xD0F3, 0x4E55, 0xBB74B8AD97EEB288ull, 416, 136, 392, 395, -1, 398, 400, 404, -1),
    MakeVersion(0xAE84A8CD, 0x517A, 0x4012, 0x851280E7CAA43225ull, 432, 144, 400, 403, 405, 406, 408, 412, 420),
    MakeVersion(0x958DEC2A, 0x2D7C, 0x4D85, 0xB4B5B701CBC1455Dull, 440, 152, 408, 411, 413, 414, 416, 420, 428),
};
constexpr int kCurrentBlobVersion = 7; // index of version 8

// Entry i is the CRC step for one byte of value i, so Crc32Update needs one lookup per byte. The
// static is initialised once, even when threads race to the first call.
const std::uint32_t* Crc32Table()
{
    static const auto table = [] {
        struct T {
            std::uint32_t v[256];
        } t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Bits are taken lowest first, hence the reflected polynomial. For i = 128, seven
            // shifts bring the bit down to 1 and the eighth step leaves 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    return table.v;
}

std::uint32_t BlobCrc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t reg;
    Crc32Init(&reg);
    return Crc32Final(Crc32Update(reg, data, size));
}

// Brings a record of an older layout into the current struct. The caller has checked that the blob
// holds the full record.
void ConvertOldRecord(const BlobVersion& v, const std::uint8_t* old, ParameterSet& out)
{
    // Fields the old layout lacks and that get no default below stay 0, such as the cooler target.
    std::memset(&out, 0, sizeof out);
    auto* dst = reinterpret_cast<std::uint8_t*>(&out);
    // Name and settings open the record in every layout, so one copy serves both. The longest
    // older settings image has 144 bytes, which ends the copy at offset 400 at the latest.
    std::memcpy(dst, old, 256 + v.settingsBytes);
    out.speed = old[v.speedAt];
    out.skip = old[v.speedAt + 1];
    out.antiFlicker = old[v.speedAt + 2];
    if (v.fanAt >= 0) {
        out.fan = old[v.fanAt];
        out.coolerOn = old[v.fanAt + 1];
    }
    // Without a stored value the factor is 1, that is, no binning; 0 would lie outside the field's
    // range.
    out.binning = v.binningAt >= 0 ? old[v.binningAt] : 1;
    // memcpy because the record is a plain byte pointer with no promise of alignment.
    if (v.blackLevelAt >= 0) std::memcpy(&out.blackLevel, old + v.blackLevelAt, 2);
    if (v.coolerTargetAt >= 0) std::memcpy(&out.coolerTarget, old + v.coolerTargetAt, 4);
    if (v.exposuresAt >= 0) {
        std::memcpy(&out.triggerExposure, old + v.exposuresAt, 4);
        std::memcpy(&out.videoExposure, old + v.exposuresAt + 4, 4);
    }
    if (v.aeLimitsAt >= 0) {
        std::memcpy(&out.aeTimeLimit, old + v.aeLimitsAt, 4);
        std::memcpy(&out.aeGainLimit, old + v.aeLimitsAt + 4, 4);
    } else {
        out.aeTimeLimit = 350000;
        out.aeGainLimit = 500;
    }
    // Settings offset 144 lies just past the longest older image (bytes 0 to 143), so no old
    // record supplies this byte and it has to be set here.
    dst[kParameterSetAePolicyOffset] = 1;
}

// Looks at both bytes of each UTF-16 unit: a single zero byte is normal, as 'A' is stored as 41
// 00.
bool NameTerminated(const std::uint8_t* record)
{
    for (std::size_t i = 0; i < 128; ++i)
        if (record[2 * i] == 0 && record[2 * i + 1] == 0) return true;
    return false;
}

const BlobVersion* FindVersion(const std::uint8_t* blob, std::size_t size)
{
    // 84 bytes are the 80-byte header plus the CRC, a blob without records. The later reads of
    // header and CRC, and the subtraction size - 84, rely on this check.
    if (!blob || size < 84) return nullptr;
    for (const auto& v : kBlobVersions)
        if (std::memcmp(blob, v.guid, 16) == 0) return &v;
    return nullptr;
}

} // namespace

std::uint32_t ParameterBlobRecordSize(const std::uint8_t* blob, std::size_t size)
{
    const BlobVersion* v = FindVersion(blob, size);
    return v ? v->recordSize : 0;
}

bool ParameterBlobKeyMatches(const std::uint8_t* blob, const char16_t* keyName)
{
    const char16_t empty[1] = {0};
    const char16_t* expected = keyName ? keyName : empty;
    for (int i = 0;; ++i) {
        char16_t stored = 0;
        // Past the 32 stored units the name reads as ended, so a field filled to its end is never
        // overrun. A stored "ab" against "abc" fails at i = 2, where 0 meets 'c'.
        if (i < 32) std::memcpy(&stored, blob + 16 + 2 * i, 2);
        if (stored != expected[i]) return false;
        if (stored == 0) return true;
    }
}

void Crc32Init(std::uint32_t* initial)
{
    Crc32Table();
    if (initial) *initial = 0xFFFFFFFFu;
}

// Takes and returns the raw register, so data can be fed in pieces; the complement comes only
// once, at the end.
std::uint32_t Crc32Update(std::uint32_t reg, const void* data, std::size_t size)
{
    const std::uint32_t* table = Crc32Table();
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) reg = (reg >> 8) ^ table[(reg ^ p[i]) & 0xFF];
    return reg;
}

std::uint8_t* BuildParameterBlob(const std::vector<ParameterSet>& sets, const char16_t* keyName, std::uint32_t* outSize)
{
    const std::size_t size = 84 + sets.size() * sizeof(ParameterSet);
    // Zeroed memory leaves the key field as the empty name when keyName is null.
    auto* blob = static_cast<std::uint8_t*>(std::calloc(1, size));
    if (!blob) return nullptr;
    std::memcpy(blob, kBlobVersions[kCurrentBlobVersion].guid, 16);
    if (keyName) {
        char16_t name[32] = {};
        // Stops at 31 units so that the last of the 32 stays a NUL.
        for (int i = 0; i < 31 && keyName[i]; ++i) name[i] = keyName[i];
        std::memcpy(blob + 16, name, sizeof name);
    }
    if (!sets.empty()) std::memcpy(blob + 80, sets.data(), sets.size() * sizeof(ParameterSet));
    // Computed last, since it covers the GUID, the name and the records; the CRC's own four bytes
    // are left out.
    const std::uint32_t crc = BlobCrc(blob, size - 4);
    std::memcpy(blob + size - 4, &crc, 4);
    if (outSize) *outSize = static_cast<std::uint32_t>(size);
    return blob;
}

int ParseParameterBlob(const std::uint8_t* blob, std::size_t size, const char16_t* expectedKeyName,
                       std::vector<ParameterSet>& sets)
{
    const BlobVersion* version = FindVersion(blob, size);
    if (!version) return kParameterBlobBadData;

    // Only whole records are accepted: 964 bytes in the current version leave 880, which is two
    // records of 440. Exactly 84 bytes is valid too and gives no sets.
    if ((size - 84) % version->recordSize != 0) return kParameterBlobBadData;
    const std::size_t n = (size - 84) / version->recordSize;
    std::uint32_t storedCrc;
    std::memcpy(&storedCrc, blob + size - 4, 4);
    if (BlobCrc(blob, size - 4) != storedCrc) return kParameterBlobBadData;

    // The key is compared only once the bytes are known sound: a damaged name is damage
    // (-5), not another camera's blob.
    // Key names compare as wide strings up to the first NUL; the stored field holds 32 units.
    if (!ParameterBlobKeyMatches(blob, expectedKeyName)) return kParameterBlobOtherKey;

    std::vector<ParameterSet> parsed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* rec = blob + 80 + i * version->recordSize;
        // Every reader of a set takes its name as a terminated string: a name that fills its
        // whole field would lead them past it.
        if (!NameTerminated(rec)) return kParameterBlobBadData;
        // FindVersion returns a pointer into the table, so comparing addresses is enough to tell
        // the current layout.
        if (version == &kBlobVersions[kCurrentBlobVersion])
            std::memcpy(&parsed[i], rec, sizeof(ParameterSet));
        else
            ConvertOldRecord(*version, rec, parsed[i]);
    }
    // The caller's vector changes only here, after every record has passed.
    sets.swap(parsed);
    return 0;
}
