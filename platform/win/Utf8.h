// Conversions between UTF-8 (the camera library's strings, our files) and wchar_t strings
// (the application's strings; 32-bit code points on Linux). Malformed input never fails:
// each invalid byte or code point becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts at text[pos], or 0 when the
// bytes there are not one.
std::size_t ValidUtf8SequenceAt(std::string_view text, std::size_t pos);

} // namespace win
