/*
 * Trims text and reduces an extension setting to one lower-case word.
 */
#include "app/AppText.h"

#include <cwctype>

namespace shellsettings {

std::wstring TrimBlanks(std::wstring_view text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first])) ++first;
    while (last > first && std::iswspace(text[last - 1])) --last;
    return std::wstring(text.substr(first, last - first));
}

std::wstring NormalizeExtension(const std::wstring& value, const std::wstring& fallback)
{
    std::wstring ext = TrimBlanks(value);
    // The trim has to come first: a leading blank would otherwise cut the text to nothing. " TIF
    // old" becomes "TIF old", then "TIF", then "tif".
    const std::size_t blank = ext.find_first_of(L" \t");
    if (blank != std::wstring::npos) ext.resize(blank);
    for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    return ext.empty() ? fallback : ext;
}

} // namespace shellsettings
