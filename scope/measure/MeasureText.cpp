/*
 * Converts text between in-memory wide strings and two stored forms, UTF-16 fields and
 * Windows-1252 bytes, and builds formatted and translated texts. The UTF-16 side treats one
 * wchar_t as one code point, so it needs a 32-bit wchar_t. Formatting first rewrites the format
 * string for the C library, then retries with a growing buffer until the result fits. A translated
 * format string can be compared with the conversions its caller will pass before it is used for
 * formatting.
 */
#include "measure/MeasureText.h"

#include "lingrel/Lingrel.h"

#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <vector>

// Reading stops at the first NUL or at capacity, so a field filled to its last unit without a
// terminator is still read correctly.
std::wstring U16ToWide(const char16_t* text, std::size_t capacity)
{
    std::wstring out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        char32_t c = text[i];
        // The test of i + 1 against capacity keeps the look-ahead inside the field when a high
        // surrogate is its last unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is consumed here; otherwise the next round would take it for a lone
            // surrogate and add a replacement character.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

void WideToU16(const std::wstring& text, char16_t* field, std::size_t capacity)
{
    // Without this return, capacity - 1 below would wrap around to a huge value and the limit
    // would be lost.
    if (capacity == 0) return;
    std::size_t n = 0;
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // One unit stays reserved for the terminator. With capacity 4 and two units written, a
            // pair would need 4 units where 3 are usable, so the text ends before it.
            if (n + 2 > capacity - 1) break;
            c -= 0x10000;
            field[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            field[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            if (n + 1 > capacity - 1) break;
            // Lone surrogates and values above 0x10FFFF have no UTF-16 form and are stored as the
            // replacement character.
            field[n++] = (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? u'\xFFFD' : static_cast<char16_t>(c);
        }
    }
    // n is at most capacity - 1, so at least one zero is written, and nothing of the field's
    // former content stays behind the text.
    for (std::size_t i = n; i < capacity; ++i) field[i] = 0;
}

std::u16string WideToU16String(const std::wstring& text)
{
    // Two units per character is the worst case, and one more holds the terminator, so WideToU16
    // cuts nothing here.
    std::u16string out(text.size() * 2 + 1, u'\0');
    WideToU16(text, out.data(), out.size());
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

namespace {
// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value, as the
// system conversion does.
const char16_t Windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

std::wstring DecodeWindows1252(const char* text, std::size_t capacity)
{
    std::wstring out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the table range
        // below.
        auto b = static_cast<unsigned char>(text[i]);
        out.push_back(b >= 0x80 && b < 0xA0 ? static_cast<wchar_t>(Windows1252High[b - 0x80])
                                            : static_cast<wchar_t>(b));
    }
    return out;
}

std::string EncodeWindows1252(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto u = static_cast<std::uint32_t>(c);
        char b = '?';
        // These ranges have the same number in both encodings. 0x80 to 0x9F is left out on
        // purpose: such a value passes only if the table holds it, so 0x81 is kept and 0x80
        // becomes "?".
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = static_cast<char>(u);
        } else {
            for (int i = 0; i < 32; ++i)
                if (Windows1252High[i] == u) {
                    // The table index is the byte's distance from 0x80: 0x2019 stands at index 18
                    // and becomes 0x92.
                    b = static_cast<char>(0x80 + i);
                    break;
                }
        }
        out.push_back(b);
    }
    return out;
}

namespace {
// The texts are written the Windows way, where "%s" in a wide format takes a wide string; the
// C library's wide printf reads "%s" as a narrow one, so a bare "s" becomes "ls".
std::wstring WideStringConversions(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out.push_back(*p);
        if (*p != L'%') continue;
        // Both signs of "%%" are copied together, so the second one is not taken for the start of
        // a conversion.
        if (p[1] == L'%') {
            out.push_back(*++p);
            continue;
        }
        bool modified = false;
        // p[1] is tested first because wcschr also finds the terminating NUL, which would carry
        // the loop past the end of the format.
        while (p[1] && std::wcschr(L"-+ #0123456789.*hlLqjzt'", p[1])) {
            if (std::wcschr(L"hlLqjzt", p[1])) modified = true;
            out.push_back(*++p);
        }
        // Only the "l" is added here; the outer loop copies the "s" in its next round. "%-5s"
        // becomes "%-5ls", while "%hs" stays as it is.
        if (p[1] == L's' && !modified) out.push_back(L'l');
    }
    return out;
}
} // namespace

std::wstring FormatWide(const wchar_t* format, ...)
{
    const std::wstring wideFormat = WideStringConversions(format);
    std::vector<wchar_t> buf(256);
    // vswprintf reports a buffer that is too small by a negative result, without the size needed,
    // so the buffer grows fourfold and the call is repeated.
    for (;;) {
        va_list args;
        // Each attempt uses up the argument list, so it has to be started anew in every round.
        va_start(args, format);
        int n = std::vswprintf(buf.data(), buf.size(), wideFormat.c_str(), args);
        va_end(args);
        if (n >= 0 && static_cast<std::size_t>(n) < buf.size()) return std::wstring(buf.data(), n);
        // The last attempt has 4194304 characters. A format that fails for another reason, such as
        // a character that cannot be converted, also ends here with an empty text.
        if (buf.size() > (1u << 20)) return std::wstring();
        buf.resize(buf.size() * 4);
    }
}

std::wstring MeasureString(const char* key) { return lingrel_string(key); }

std::wstring ConversionKinds(const std::wstring& format)
{
    std::wstring kinds;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        ++i;
        if (i < format.size() && format[i] == L'%') continue;
        // Flags, width and precision; a length modifier or a width taken from the
        // arguments would change what the call reads, so such a conversion is unknown.
        bool odd = false;
        // The explicit NUL test is needed because wcschr matches the terminator too, and a
        // std::wstring may contain one.
        while (i < format.size() && format[i] != 0 && std::wcschr(L"-+ #0123456789.*hlLqjzt'", format[i])) {
            if (std::wcschr(L"*hlLqjzt", format[i])) odd = true;
            ++i;
        }
        // The text ends inside a conversion, as with a lone "%" at its end; the "?" makes it
        // differ from a list of plain kinds.
        if (i >= format.size()) {
            kinds.push_back(L'?');
            break;
        }
        // Example: "%.2f of %d" gives "fd", and "%ld" gives "?" because of its length modifier.
        wchar_t c = format[i];
        if (odd)
            kinds.push_back(L'?');
        else if (c == L'd' || c == L'i' || c == L'u')
            kinds.push_back(L'd');
        else if (c == L's' || c == L'S')
            kinds.push_back(L's');
        else if (c == L'f' || c == L'g' || c == L'e' || c == L'F' || c == L'G' || c == L'E')
            kinds.push_back(L'f');
        else
            kinds.push_back(L'?');
    }
    return kinds;
}

std::wstring CheckedFormatString(const char* key, const wchar_t* expected, const wchar_t* english)
{
    std::wstring text = MeasureString(key);
    // The order counts as well as the kinds: for expected "sd", a translation that yields "ds" is
    // refused, since the arguments would be read with the wrong types.
    if (ConversionKinds(text) == expected) return text;
    return english;
}
