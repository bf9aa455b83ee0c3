/*
 * Converts a list of composite presets to one binary blob and back, and keeps that blob as a
 * profile value. The blob is a 16-byte GUID, a 16-byte MD5 digest of all that follows it, then
 * little-endian fields: the preset count and each preset in turn. Saving writes the fields first
 * and seals last; loading checks GUID and digest before it reads a field. No field carries a tag,
 * so writer and parser must keep the same order.
 */
#include "analysis/CompositePresets.h"

#include <cstring>

#include "measure/Md5.h"
#include "win/Profile.h"

namespace {
// {522E8824-2842-4A63-B219-951607885DF9}, its first three groups little-endian.
constexpr std::uint8_t CompositeGuid[16] = {0x24, 0x88, 0x2E, 0x52, 0x42, 0x28, 0x63, 0x4A,
                                            0xB2, 0x19, 0x95, 0x16, 0x07, 0x88, 0x5D, 0xF9};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads little-endian fields and stops for good at the first that would run past the end.
struct Reader {
    // Both move together: left is the number of bytes still readable from p.
    const std::uint8_t* p;
    std::size_t left;
    bool ok = true;
    bool U32(std::uint32_t& v)
    {
        // A failed read leaves v untouched, so the caller's initial value stands.
        if (!ok || left < 4) return ok = false;
        v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        p += 4, left -= 4;
        return true;
    }
    bool I32(std::int32_t& v)
    {
        std::uint32_t u = 0;
        if (!U32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
};
} // namespace

// Call this last, on a blob of at least 32 bytes: the digest covers byte 32 onwards, so a later
// change there would invalidate it.
void SealPresetBlob(std::vector<std::uint8_t>& blob, const std::uint8_t guid[16])
{
    std::memcpy(blob.data(), guid, 16);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, blob.data() + 32, static_cast<std::uint32_t>(blob.size() - 32));
    MD5Final(blob.data() + 16, &context);
}

bool PresetBlobValid(const std::uint8_t* bytes, std::size_t size, const std::uint8_t guid[16])
{
    // 36 is the 32-byte header plus the count, exactly what an empty list serializes to. The size
    // test must precede the GUID comparison, which reads 16 bytes.
    if (!bytes || size < 36 || std::memcmp(bytes, guid, 16) != 0) return false;
    std::uint8_t digest[16];
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes + 32, static_cast<std::uint32_t>(size - 32));
    MD5Final(digest, &context);
    return std::memcmp(digest, bytes + 16, 16) == 0;
}

std::vector<std::uint8_t> SerializeCompositePresets(const std::vector<CompositePreset>& presets)
{
    std::vector<std::uint8_t> out(16);
    const char* filler = "0123456789abcdef";
    // Holds the digest's place until sealing overwrites it.
    out.insert(out.end(), filler, filler + 16);
    Put32(out, static_cast<std::uint32_t>(presets.size()));
    for (const CompositePreset& p : presets) {
        Put32(out, static_cast<std::uint32_t>(p.name.size()));
        for (char16_t c : p.name) out.push_back(c & 0xFF), out.push_back(c >> 8);
        for (std::int32_t v : {p.globalBrightness, p.globalContrast, p.globalGamma, p.globalOffsetX, p.globalOffsetY})
            Put32(out, static_cast<std::uint32_t>(v));
        Put32(out, static_cast<std::uint32_t>(p.channels.size()));
        // Seven 32-bit fields make 28 bytes per channel, the figure the parser's channel bound
        // relies on.
        for (const CompositePresetChannel& c : p.channels)
            for (std::int32_t v : {static_cast<std::int32_t>(c.color), c.brightness, c.contrast, c.gamma, c.offsetX,
                                   c.offsetY, c.isBackground})
                Put32(out, static_cast<std::uint32_t>(v));
    }
    SealPresetBlob(out, CompositeGuid);
    return out;
}

std::vector<CompositePreset> ParseCompositePresets(const std::uint8_t* bytes, std::size_t size)
{
    std::vector<CompositePreset> presets;
    if (!PresetBlobValid(bytes, size, CompositeGuid)) return presets;
    Reader r{bytes + 32, size - 32};
    std::uint32_t count = 0;
    r.U32(count);
    // A preset takes at least 28 bytes (name length, five globals, channel count): a count
    // the rest cannot hold is a crafted one.
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, r.left / 28));
    // Sized up front, so a break below leaves the failing preset and those after it
    // default-constructed.
    presets.resize(count);
    for (CompositePreset& p : presets) {
        CompositePreset read;
        std::uint32_t length = 0, channels = 0;
        // Bounding the length lets the loop below read without checks: with 9 bytes left, at most
        // 4 two-byte units pass.
        if (!r.U32(length) || length > r.left / 2) break;
        read.name.resize(length);
        for (char16_t& c : read.name) c = static_cast<char16_t>(r.p[0] | r.p[1] << 8), r.p += 2, r.left -= 2;
        if (!r.I32(read.globalBrightness) || !r.I32(read.globalContrast) || !r.I32(read.globalGamma) ||
            !r.I32(read.globalOffsetX) || !r.I32(read.globalOffsetY) || !r.U32(channels))
            break;
        // Once this holds, the channel reads below cannot run short, so their results are ignored.
        if (channels > r.left / 28) break;
        read.channels.resize(channels);
        for (CompositePresetChannel& c : read.channels) {
            std::int32_t color = 0;
            r.I32(color), r.I32(c.brightness), r.I32(c.contrast), r.I32(c.gamma), r.I32(c.offsetX), r.I32(c.offsetY),
                r.I32(c.isBackground);
            c.color = static_cast<std::uint32_t>(color);
        }
        p = std::move(read);
    }
    return presets;
}

void LoadCompositePresets(const win::Profile& profile, std::vector<CompositePreset>& presets)
{
    std::vector<BYTE> data;
    // A missing or short value keeps the caller's list; a longer one that fails validation empties
    // it.
    if (!profile.GetProfileBinary(L"ColorComposite", L"save", data) || data.size() <= 32) return;
    presets = ParseCompositePresets(data.data(), data.size());
}

bool SaveCompositePresets(win::Profile& profile, const std::vector<CompositePreset>& presets)
{
    const std::vector<std::uint8_t> blob = SerializeCompositePresets(presets);
    return profile.WriteProfileBinary(L"ColorComposite", L"save", blob.data(), static_cast<UINT>(blob.size())) != 0;
}
