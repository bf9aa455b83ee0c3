/*
 * Converts named presets to one byte block and back, and stores that block as a binary profile
 * value. Bytes 0 to 15 hold the GUID, 16 to 31 the MD5 of what follows, and the preset count and
 * presets start at 32. Saving fills the body first and hashes it last; loading checks size, GUID
 * and digest before PresetReader touches a field. Writer and reader must keep the same field order
 * and widths, since nothing in the block names its fields.
 */
#include "analysis/CountManualPresets.h"

#include <cstring>

#include "analysis/CountCommon.h"
#include "measure/Md5.h"
#include "win/Profile.h"

namespace {
// {CBD7BE0E-9699-4A1E-9F58-F5A19C059866} as it lies in memory.
constexpr std::uint8_t ManualPresetGuid[16] = {0x0E, 0xBE, 0xD7, 0xCB, 0x99, 0x96, 0x1E, 0x4A,
                                               0x9F, 0x58, 0xF5, 0xA1, 0x9C, 0x05, 0x98, 0x66};

// Lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01. PresetReader::U32
// relies on this.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The text goes out as UTF-16 so that the width of wchar_t does not show in the block. U+1F600
// less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
void PutText(std::vector<std::uint8_t>& out, const std::wstring& text)
{
    std::u16string units;
    for (wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    // The length counts UTF-16 units, neither bytes nor characters, so it is known only after the
    // split above.
    PutU32(out, static_cast<std::uint32_t>(units.size()));
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
}

void PresetDigest(const std::uint8_t* bytes, std::size_t size, std::uint8_t digest[16])
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes, static_cast<std::uint32_t>(size));
    MD5Final(digest, &context);
}

// Reads fields inside [pos, end) only.
struct PresetReader {
    const std::uint8_t* data;
    std::size_t pos, end;
    // Unsigned, so pos must never pass end, or the difference would wrap to a huge value and
    // defeat the checks.
    std::size_t Left() const { return end - pos; }
    // On failure neither v nor pos changes.
    bool U32(std::uint32_t& v)
    {
        if (Left() < 4) return false;
        v = static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
            static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    bool Text(std::wstring& text)
    {
        std::uint32_t length = 0;
        // Dividing what is left, instead of doubling length, keeps a huge length from overflowing.
        // This one check covers all the reads in the loop.
        if (!U32(length) || Left() / 2 < length) return false;
        std::wstring out;
        for (std::uint32_t i = 0; i < length; ++i) {
            const char16_t u = static_cast<char16_t>(data[pos] | data[pos + 1] << 8);
            pos += 2;
            // pos is already past u here, and i + 1 < length keeps the look-ahead inside this
            // text. A surrogate without its partner is kept as it is.
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < length) {
                const char16_t low = static_cast<char16_t>(data[pos] | data[pos + 1] << 8);
                if (low >= 0xDC00 && low < 0xE000) {
                    pos += 2;
                    ++i;
                    out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                    continue;
                }
            }
            out.push_back(static_cast<wchar_t>(u));
        }
        text = std::move(out);
        return true;
    }
};
} // namespace

std::vector<std::uint8_t> SerializeManualCountPresets(const std::vector<ManualCountPreset>& presets)
{
    std::vector<std::uint8_t> out(ManualPresetGuid, ManualPresetGuid + 16);
    // Holds the digest's place with zeros, so that the body starts at 32.
    out.resize(32, 0);
    PutU32(out, static_cast<std::uint32_t>(presets.size()));
    for (const ManualCountPreset& p : presets) {
        PutText(out, p.name);
        PutU32(out, static_cast<std::uint32_t>(p.items.size()));
        for (const ManualCountPresetItem& item : p.items) {
            PutU32(out, item.color);
            PutText(out, item.name);
        }
    }
    // Must come after the last append: the digest covers the whole body, and appending could move
    // the buffer.
    PresetDigest(out.data() + 32, out.size() - 32, out.data() + 16);
    return out;
}

bool ParseManualCountPresets(const std::vector<std::uint8_t>& blob, std::vector<ManualCountPreset>& presets)
{
    if (blob.size() <= 32) return false;
    presets.clear();
    // 33 to 35 bytes cannot hold the count, so they are treated like a foreign value.
    if (blob.size() < 36 || std::memcmp(blob.data(), ManualPresetGuid, 16) != 0) return true;
    std::uint8_t digest[16];
    PresetDigest(blob.data() + 32, blob.size() - 32, digest);
    if (std::memcmp(digest, blob.data() + 16, 16) != 0) return true;
    PresetReader r{blob.data(), 32, blob.size()};
    std::uint32_t count = 0;
    // Cannot fail, as at least 36 bytes are known to be there.
    r.U32(count);
    // Every preset takes at least its name length and item count.
    const std::size_t most = r.Left() / 8;
    // Keeps a huge count from allocating memory: with 20 bytes left, at most 2 presets are made.
    presets.resize(count < most ? count : most);
    for (ManualCountPreset& p : presets) {
        std::uint32_t items = 0;
        if (!r.Text(p.name) || !r.U32(items)) break;
        bool complete = true;
        // An item also takes at least 8 bytes, its colour and its name length.
        const std::size_t itemsMost = r.Left() / 8;
        for (std::uint32_t i = 0; i < items && i < itemsMost; ++i) {
            ManualCountPresetItem item;
            std::uint32_t colour = 0;
            if (!r.U32(colour) || !r.Text(item.name)) {
                complete = false;
                break;
            }
            item.color = colour;
            p.items.push_back(std::move(item));
        }
        // After a cut item or an impossible item count, the start of the next preset is unknown,
        // so reading stops. Items already read stay.
        if (!complete || items > itemsMost) break;
    }
    return true;
}

void LoadManualCountPresets(std::vector<ManualCountPreset>& presets)
{
    std::vector<BYTE> blob;
    if (!CountProfile().GetProfileBinary(L"CountManual", L"save", blob)) return;
    ParseManualCountPresets(blob, presets);
}

// An empty list still writes 36 bytes, so loading it clears the presets, while a missing value
// leaves them alone.
bool SaveManualCountPresets(const std::vector<ManualCountPreset>& presets)
{
    const std::vector<std::uint8_t> blob = SerializeManualCountPresets(presets);
    return CountProfile().WriteProfileBinary(L"CountManual", L"save", blob.data(), static_cast<UINT>(blob.size())) !=
           FALSE;
}
