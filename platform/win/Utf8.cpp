/*
 * Converts between UTF-8 and wide strings, one code point per wchar_t, and checks UTF-8.
 * Everything that reads UTF-8 goes through one strict decoder, so conversion and checks agree on
 * what is well formed: conversion puts U+FFFD where decoding fails, the checks report it.
 */
#include "win/Utf8.h"

#include <cstdint>

namespace win {
namespace {

constexpr char32_t kUtf8Replacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp)
{
    // A negative wchar_t arrives here as a huge value, so it is replaced as well.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kUtf8Replacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point at text[pos]; advances pos past it. Returns false (and
// advances one byte) for a malformed sequence.
bool DecodeUtf8At(std::string_view text, std::size_t& pos, char32_t& cp)
{
    // Read without a bounds check: callers make sure that pos is below text.size().
    auto b0 = static_cast<std::uint8_t>(text[pos]);
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    }
    int extra;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return false;
    }
    // pos + extra is the index of the last byte needed, so a sequence cut off by the end of the
    // text fails before the loop could read past it.
    if (pos + extra >= text.size()) {
        ++pos;
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        auto b = static_cast<std::uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += extra + 1;
    return true;
}

} // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        // A failed decode can leave a partial cp, hence the overwrite. Each skipped byte yields
        // its own U+FFFD: a text of just E2 82 gives two.
        if (!DecodeUtf8At(text, pos, cp)) cp = kUtf8Replacement;
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

std::size_t ValidUtf8SequenceAt(std::string_view text, std::size_t pos)
{
    if (pos >= text.size()) return 0;
    std::size_t next = pos;
    char32_t cp;
    return DecodeUtf8At(text, next, cp) ? next - pos : 0;
}

bool IsValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    char32_t cp;
    while (pos < text.size())
        if (!DecodeUtf8At(text, pos, cp)) return false;
    return true;
}

} // namespace win
