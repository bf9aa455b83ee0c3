/*
 * Works out which file type a save dialog starts on, which format code a type stands for, and how
 * a file name follows the type. A filter string is first cut into a vector of pattern lists, and
 * the other rules take that vector with an index, or a single list from it. Matching and picking
 * an extension share the same splitting and trimming, so both read a list alike. No state is kept
 * between calls; formats come from the Graviel tables and the translated note from Lingrel.
 */
#include "dialogs/SaveDlgRules.h"

#include <cwctype>

#include "app/AppText.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"

namespace savedlg {
namespace {

std::wstring Lower(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring Upper(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

// The patterns of a list, split at ';', blanks trimmed.
std::vector<std::wstring> SplitPatterns(const std::wstring& patterns)
{
    // The result holds at least one entry, an empty one for empty text, and FirstExtension relies
    // on that when it takes the front.
    std::vector<std::wstring> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = patterns.find(L';', start);
        // For the last pattern `end` is npos, so the count is larger than the rest of the text and
        // substr stops at its end.
        out.push_back(shellsettings::TrimBlanks(patterns.substr(start, end - start)));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return out;
}

// Compares the whole pattern, so a partial wildcard such as "*.j*" does not count as all files.
bool MatchesAll(const std::wstring& pattern) { return pattern == L"*" || pattern == L"*.*"; }

// The format table's texts are ASCII.
std::wstring Widen(const char* text)
{
    std::wstring out;
    // The step through unsigned char keeps a byte above 127 from turning into a negative value; a
    // null text gives an empty string.
    for (const char* c = text; c && *c; ++c) out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return out;
}

} // namespace

std::vector<std::wstring> ParseFilterPatterns(const std::wstring& filter, int count)
{
    std::vector<std::wstring> out;
    std::size_t pos = 0;
    // With a count of 2, "JPEG|*.jpg|All|*.*" yields "*.JPG" and "*.*". A last name without
    // patterns is dropped, so the result can be shorter than `count`, and users of an index check
    // it against the size.
    while (static_cast<int>(out.size()) < count && pos < filter.size()) {
        const auto nameEnd = filter.find(L'|', pos);
        if (nameEnd == std::wstring::npos) break;
        auto patternEnd = filter.find(L'|', nameEnd + 1);
        if (patternEnd == std::wstring::npos) patternEnd = filter.size();
        out.push_back(Upper(filter.substr(nameEnd + 1, patternEnd - nameEnd - 1)));
        pos = patternEnd + 1;
    }
    return out;
}

bool ExtensionInPatterns(const std::wstring& extension, const std::wstring& patterns)
{
    if (shellsettings::TrimBlanks(patterns).empty()) return true;
    const std::wstring want = Lower(extension);
    for (const auto& pattern : SplitPatterns(patterns)) {
        if (MatchesAll(pattern)) return true;
        const auto dot = pattern.find(L'.');
        // A pattern without a dot is compared whole, so "jpg" matches like "*.jpg".
        const std::wstring ext = dot == std::wstring::npos ? pattern : pattern.substr(dot + 1);
        if (Lower(ext) == want) return true;
    }
    return false;
}

std::wstring FirstExtension(const std::wstring& patterns)
{
    const std::wstring first = SplitPatterns(patterns).front();
    if (MatchesAll(first)) return std::wstring();
    const auto dot = first.find(L'.');
    // Unlike in ExtensionInPatterns, a pattern without a dot names no extension here.
    return dot == std::wstring::npos ? std::wstring() : Lower(first.substr(dot + 1));
}

int SelectInitialFilter(const std::vector<std::wstring>& patterns, const std::wstring& name,
                        const std::wstring& defaultExtension, const std::wstring& storedExtension)
{
    // The first matching list wins, so an all-files filter placed early hides the ones after it.
    // With "*.BMP" and "*.JPG;*.JPEG", the extension "jpeg" selects 1.
    const auto select = [&](const std::wstring& extension) {
        if (extension.empty()) return 0;
        for (std::size_t i = 0; i < patterns.size(); ++i)
            if (ExtensionInPatterns(extension, patterns[i])) return static_cast<int>(i);
        return 0;
    };
    const std::wstring trimmed = shellsettings::TrimBlanks(name);
    // A name that is not blank settles the choice: if it has no extension, or one that no filter
    // holds, the result is 0 and the default and stored extensions are not consulted.
    if (!trimmed.empty()) {
        // A leading dot names a file, not an extension.
        const auto dot = trimmed.rfind(L'.');
        if (dot == std::wstring::npos || dot == 0) return 0;
        return select(trimmed.substr(dot + 1));
    }
    return select(defaultExtension.empty() ? storedExtension : defaultExtension);
}

int CurrentFormatCode(const std::vector<std::wstring>& patterns, int index, bool astronomy)
{
    if (index < 0 || index >= static_cast<int>(patterns.size())) return 0;
    // The first extension alone decides the format; later ones in the same list have no influence.
    const std::wstring ext = FirstExtension(patterns[static_cast<std::size_t>(index)]);
    if (ext.empty()) return 0;
    if (astronomy && (ext == L"fit" || ext == L"fits")) return FormatFits;
    if (!astronomy && ext == L"lyr") return FormatLyr;
    // The lookup takes a file name, so the extension gets a dummy stem, as in "x.tif".
    return Graviel_GetExtFmt((L"x." + ext).c_str());
}

std::wstring NameForCurrentType(const std::wstring& name, const std::wstring& patterns)
{
    const auto slash = name.find_last_of(L"/\\");
    std::wstring out = slash == std::wstring::npos ? name : name.substr(slash + 1);
    if (out.empty() || shellsettings::TrimBlanks(patterns).empty()) return out;
    const auto dot = out.rfind(L'.');
    if (dot != std::wstring::npos && ExtensionInPatterns(out.substr(dot + 1), patterns)) return out;
    const std::wstring ext = FirstExtension(patterns);
    if (ext.empty()) return out;
    // Cuts at the last dot whatever follows it, so "v1.2" under "*.TIF" becomes "v1.tif", where
    // NameOnSave gives "v1.2.tif".
    if (dot != std::wstring::npos) out.resize(dot);
    return out + L"." + ext;
}

std::wstring NameOnSave(const std::wstring& name, const std::vector<std::wstring>& patterns, int index)
{
    if (index < 0 || index >= static_cast<int>(patterns.size())) return name;
    const std::wstring& chosen = patterns[static_cast<std::size_t>(index)];
    const std::wstring first = FirstExtension(chosen);
    if (first.empty()) return name;
    const auto slash = name.find_last_of(L"/\\");
    const std::size_t file = slash == std::wstring::npos ? 0 : slash + 1;
    // The search covers the path too: in "/data.v1/m42" the dot is at 5 and the file starts at 9,
    // so the dot belongs to the folder and the extension is added.
    const auto dot = name.rfind(L'.');
    // A leading dot names a file, not an extension.
    if (dot == std::wstring::npos || dot <= file) return name + L"." + first;
    const std::wstring extension = name.substr(dot + 1);
    if (ExtensionInPatterns(extension, chosen)) return name;
    const std::wstring wanted = Lower(extension);
    for (const std::wstring& list : patterns)
        for (const std::wstring& pattern : SplitPatterns(list)) {
            const auto patternDot = pattern.find(L'.');
            // Such patterns name no extension, so they cannot show that the typed ending is a file
            // type.
            if (MatchesAll(pattern) || patternDot == std::wstring::npos) continue;
            // The dot is kept from the old name: "m42.jpg" gives "m42." and then "tif".
            if (Lower(pattern.substr(patternDot + 1)) == wanted) return name.substr(0, dot + 1) + first;
        }
    return name + L"." + first;
}

std::wstring MeasurementFormatLines(unsigned blockSize, bool shapesEmbedded)
{
    // Without embedding, the image formats take the calibration alone; only LYR keeps shapes.
    const std::wstring note =
        shapesEmbedded ? std::wstring() : L" - " + std::wstring(lingrel_string("ids_sftcalibonly"));
    std::wstring out;
    for (int format = 0; format <= GRAVIEL_FORMAT_MAX; ++format) {
        const GravielFmtInfo* info = Graviel_GetFmtInfo(format);
        if (!info || !(info->flags & GRAVIEL_FMT_LAYERS)) continue;
        // A block over the JPEG limit takes JPEG off the list, so the reminder does not offer a
        // format that cannot hold it.
        if (blockSize > GRAVIEL_JPEG_LAYER_MAX && info->format == GRAVIEL_JPEG) continue;
        std::wstring extensions;
        for (const GravielExtFmt* e = Graviel_ExtFmt(); e && e->ext; ++e) {
            if (e->format != info->format) continue;
            if (!extensions.empty()) extensions += L';';
            extensions += L"*." + Widen(e->ext);
        }
        // The line break comes first, so the result can be put straight after a sentence.
        out += L"\n    " + Widen(info->longName) + L" (" + extensions + L")" + note;
    }
    return out + L"\n    LYR (*.lyr)";
}

} // namespace savedlg
