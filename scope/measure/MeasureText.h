// Text helpers of the measurement module: UTF-16 fields as stored in records, wide
// formatting, and translated texts by key.
#pragma once

#include <cstddef>
#include <string>

// Stored UTF-16 (NUL-terminated within its field) to an in-memory wide text.
std::wstring U16ToWide(const char16_t* text, std::size_t capacity);
// Wide text into a UTF-16 field: cut to capacity - 1 units (never inside a surrogate
// pair), terminated and zero-filled behind the terminator.
void WideToU16(const std::wstring& text, char16_t* field, std::size_t capacity);
// Wide text as UTF-16 of any length (the text ends at an embedded NUL).
std::u16string WideToU16String(const std::wstring& text);
// Decodes 8-bit Windows-1252 text (stored by old layer data) to a wide text.
std::wstring DecodeWindows1252(const char* text, std::size_t capacity);
// Windows-1252 bytes of a text; a character it cannot hold becomes "?".
std::string EncodeWindows1252(const std::wstring& text);

// printf-style wide formatting into a std::wstring (no length limit).
std::wstring FormatWide(const wchar_t* format, ...);

// The translation of a key in the current language.
std::wstring MeasureString(const char* key);

// How many printf conversions a translated text holds, by kind: 'd' integer, 's'
// string, 'f' floating, '?' anything else; "%%" counts as none.
std::wstring ConversionKinds(const std::wstring& format);
// The translation of key when its conversions are exactly 'expected' (e.g. L"d"),
// else the English text given; a damaged table can then never break a format call.
std::wstring CheckedFormatString(const char* key, const wchar_t* expected, const wchar_t* english);
