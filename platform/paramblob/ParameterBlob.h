// The stored form of a camera's named parameter sets: a versioned, CRC-checked blob kept
// in the registry ("pgt", "pgt@WBRGB") and, byte for byte, in the application's .pgt
// files. Self-contained so that both deliverables build on the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One parameter set, 440 bytes, little-endian; the record of the current blob version.
struct ParameterSet {
    char16_t name[128];            // UTF-16, NUL-terminated
    std::uint8_t settings[152];    // image of the pipeline settings record
    std::uint8_t speed;            // 408
    std::uint8_t skip;             // 409
    std::uint8_t antiFlicker;      // 410
    std::uint8_t fan;              // 411
    std::uint8_t coolerOn;         // 412
    std::uint8_t binning;          // 413: factor 1..4, + 0x80 when averaged
    std::uint16_t blackLevel;      // 414
    std::int32_t coolerTarget;     // 416, 0.1 degC
    std::uint32_t triggerExposure; // 420, microseconds
    std::uint32_t videoExposure;   // 424, microseconds
    std::uint32_t aeTimeLimit;     // 428, microseconds
    std::uint32_t aeGainLimit;     // 432, percent
    std::uint32_t reserved;        // 436
};
static_assert(sizeof(ParameterSet) == 440);
static_assert(offsetof(ParameterSet, settings) == 256);
static_assert(offsetof(ParameterSet, speed) == 408);
static_assert(offsetof(ParameterSet, binning) == 413);
static_assert(offsetof(ParameterSet, blackLevel) == 414);
static_assert(offsetof(ParameterSet, coolerTarget) == 416);
static_assert(offsetof(ParameterSet, triggerExposure) == 420);
static_assert(offsetof(ParameterSet, aeTimeLimit) == 428);
static_assert(offsetof(ParameterSet, aeGainLimit) == 432);
// The auto-exposure policy byte inside the settings image (settings offset 144).
constexpr std::size_t kParameterSetAePolicyOffset = 400;

constexpr std::size_t kParameterBlobHeaderBytes = 80; // GUID + 32 UTF-16 units of key name
constexpr int kParameterBlobBadData = -5;
constexpr int kParameterBlobOtherKey = -6;

// Version 8 blob of the sets under the key name; malloc'ed (free it), null when memory is
// short. *outSize = 84 + 440 n.
std::uint8_t* BuildParameterBlob(const std::vector<ParameterSet>& sets, const char16_t* keyName,
                                 std::uint32_t* outSize);

// 0: sets replaced by the blob's records (older versions converted); -5: malformed or
// damaged (also a set name without a terminator in its 128 units); -6: written for another
// key name. On -5 and -6 the sets are untouched.
int ParseParameterBlob(const std::uint8_t* blob, std::size_t size, const char16_t* expectedKeyName,
                       std::vector<ParameterSet>& sets);

// The record size of the blob's version (376..440); 0 when the blob is shorter than 84 bytes
// or its version is unknown.
std::uint32_t ParameterBlobRecordSize(const std::uint8_t* blob, std::size_t size);

// Whether the blob's key name (32 units at offset 16) is `keyName` exactly, up to its NUL
// (null: the empty name). The blob holds at least 80 bytes.
bool ParameterBlobKeyMatches(const std::uint8_t* blob, const char16_t* keyName);

// CRC-32 (IEEE 802.3 / zlib). Crc32Init builds the table on first use and gives the
// initial register; Crc32Final complements it.
void Crc32Init(std::uint32_t* initial);
std::uint32_t Crc32Update(std::uint32_t reg, const void* data, std::size_t size);
inline std::uint32_t Crc32Final(std::uint32_t reg) { return ~reg; }
