// The catalogue of metadata written into captured images: the built-in items with their EXIF
// tags and FITS keywords, the user's values and switches, and the user's own FITS keywords.
// No wx here.
#pragma once

#include <string>
#include <vector>

#include "dialogs/FitsData.h"

namespace win {
class Profile;
}

// The value of an item the program fills in at capture time.
inline constexpr wchar_t MetadataPlaceholder[] = L"\x01";

struct MetadataField {
    const wchar_t* key = L"";
    const wchar_t* valueType = nullptr; // null, "real", "latitude", "longitude"
    const wchar_t* minimum = nullptr;
    const wchar_t* maximum = nullptr;
    std::wstring exifTag;
    std::wstring fitsKeyword;
    std::wstring label;
    bool enabled = false;
    bool hasExifTag = false;
    std::wstring value;
    bool ProgramFilled() const { return value == MetadataPlaceholder; }
};

struct FitsKeyword {
    bool enabled = true;
    const wchar_t* valueType = L"str"; // "str", "int", "real"
    std::wstring keyword;
    std::wstring value;
};

class MetadataList {
public:
    // Built from the table, then the profile's values (Metadata/save and save2).
    MetadataList(const win::Profile& profile, bool astronomy);
    // The table alone (tests, and the page's defaults).
    explicit MetadataList(bool astronomy);

    void LoadFields(const win::Profile& profile);
    void LoadFitsKeywords(const win::Profile& profile);
    void SaveFields(win::Profile& profile) const;
    void SaveFitsKeywords(win::Profile& profile) const;
    // The profile texts themselves.
    std::wstring FieldsText() const;
    std::wstring FitsKeywordsText() const;
    void LoadFieldsText(const std::wstring& text);
    void LoadFitsKeywordsText(const std::wstring& text);

    // True when appended. Refused: empty, a built-in field's keyword, one already added, and
    // the names the file's structure and the writers own. Keywords are held upper case.
    bool AddFitsKeyword(const std::wstring& keyword, const std::wstring& value, const wchar_t* valueType, bool enabled);
    // Whether AddFitsKeyword would take the keyword (and its upper-case form).
    bool CanAddFitsKeyword(const std::wstring& keyword) const;
    static std::wstring UpperKeyword(const std::wstring& keyword);
    // 1..254: the user keyword of that number; the later ones move up.
    bool RemoveFitsKeyword(unsigned number);
    void SetKeywordEnabled(unsigned number, bool enabled);
    bool IsEnabled(const std::wstring& key) const;
    const MetadataField& Find(const std::wstring& key) const;
    // item > 254: a field's key text; 1..254: the user keyword of that number.
    void SetValue(const std::wstring& key, const wchar_t* text);
    void SetKeywordValue(unsigned number, const wchar_t* text);

    // The user's values and keywords as FITS cards, in list order.
    void AppendFitsCards(std::vector<fitsdata::Card>& cards) const;

    std::vector<MetadataField>& Fields() { return m_fields; }
    const std::vector<MetadataField>& Fields() const { return m_fields; }
    const std::vector<FitsKeyword>& Keywords() const { return m_keywords; }

private:
    bool Saved(const MetadataField& f) const { return m_astronomy || f.hasExifTag; }
    std::vector<MetadataField> m_fields;
    std::vector<FitsKeyword> m_keywords;
    MetadataField m_empty;
    bool m_astronomy;
};

// 'N'/'n' and 'E'/'e' keep the value, 'S'/'s' and 'W'/'w' make it negative (kind 1 latitude,
// 0 longitude); any other letter gives false.
bool ApplyHemisphere(double& value, wchar_t letter, int kind);
// A number, a number with its hemisphere letter, or a letter with degrees, minutes and seconds.
// The decimal mark is always '.', whatever the locale.
bool ParseMetadataNumber(const std::wstring& text, double& out, int kind);

std::wstring EscapeMetadataValue(const std::wstring& value);
std::wstring UnescapeMetadataValue(const std::wstring& value);
