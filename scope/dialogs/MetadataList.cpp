/*
 * Keeps a fixed table of metadata items plus a list of extra FITS keywords, and turns both into
 * profile text and FITS cards. A list starts from the table; the two profile texts then change
 * switches and values on the existing fields and append keywords through the same checks that
 * AddFitsKeyword applies to any caller. Saving runs the other way: fields and keywords become one
 * text each, with the separators inside values escaped, stored as UTF-16 bytes. AppendFitsCards
 * reads the current state and parses numbers and coordinates only at that point, so values are
 * held as plain text until then.
 */
#include "dialogs/MetadataList.h"

#include <charconv>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "measure/MeasureText.h"
#include "win/Profile.h"
#include "win/Utf8.h"

namespace {

// One built-in item, copied into a MetadataField by the constructor. A null type means plain text,
// and the limits are carried along as text too. An empty exif or fits name means the item has no
// counterpart on that side.
struct MetadataRow {
    const wchar_t* key;
    const wchar_t* exif;
    const wchar_t* fits;
    const wchar_t* label;
    const wchar_t* type;
    const wchar_t* minimum;
    const wchar_t* maximum;
    // Such an item starts with the placeholder as its value; SetValue and LoadFieldsText then
    // leave that value alone, and only its switch is saved.
    bool programFilled;
    // Decides whether the item is saved when the list is not in astronomy mode.
    bool exifItem;
};

// Row order becomes the order of the fields, of the saved text and of the cards. The key is what
// saved profile entries are matched by, so renaming one makes existing entries for it be ignored.
// Keywords must be upper case, because CanAddFitsKeyword compares them directly with an
// upper-cased candidate.
const MetadataRow MetadataTable[] = {
    {L"model", L"Model", L"INSTRUME", L"ids_model", nullptr, nullptr, nullptr, true, true},
    {L"sn", L"SerialNumber", L"", L"ids_cameraid", nullptr, nullptr, nullptr, true, true},
    {L"datetimeorg", L"DateTimeOriginal", L"DATE-OBS", L"ids_fitsdateobs", nullptr, nullptr, nullptr, true, true},
    {L"datetimedig", L"DateTimeDigitized", L"DATE", L"", nullptr, nullptr, nullptr, true, true},
    {L"exptime", L"ExposureTime", L"EXPTIME", L"ids_expti", nullptr, nullptr, nullptr, true, true},
    {L"copyright", L"Copyright", L"", L"ids_copyright", nullptr, nullptr, nullptr, false, true},
    {L"observer", L"Artist", L"OBSERVER", L"ids_observer", nullptr, nullptr, nullptr, false, true},
    {L"comment", L"UserComment", L"COMMENT", L"ids_comment", nullptr, nullptr, nullptr, false, true},
    {L"description", L"ImageDescription", L"NOTES", L"ids_desc", nullptr, nullptr, nullptr, false, true},
    {L"latitude", L"Latitude", L"LATITUDE", L"ids_latitude", L"latitude", L"-90", L"90", false, true},
    {L"longitude", L"Longitude", L"LONGITUD", L"ids_longitude", L"longitude", L"-180", L"180", false, true},
    {L"creator", L"", L"CREATOR", L"ids_fitscreator", nullptr, nullptr, nullptr, true, false},
    {L"program", L"", L"PROGRAM", L"ids_fitscreator", nullptr, nullptr, nullptr, true, false},
    {L"swcreate", L"", L"SWCREATE", L"ids_fitsswcreate", nullptr, nullptr, nullptr, true, false},
    {L"imagetype", L"", L"IMAGETYP", L"ids_fitsimagetype", nullptr, nullptr, nullptr, true, false},
    {L"sitelat", L"", L"SITELAT", L"ids_latitude", nullptr, nullptr, nullptr, false, false},
    {L"sitelong", L"", L"SITELONG", L"ids_longitude", nullptr, nullptr, nullptr, false, false},
    {L"telescope", L"", L"TELESCOP", L"ids_telescope", nullptr, nullptr, nullptr, false, false},
    {L"exposure", L"", L"EXPOSURE", L"ids_fitsexptime", nullptr, nullptr, nullptr, true, false},
    {L"gain", L"", L"GAIN", L"ids_gain", nullptr, nullptr, nullptr, true, false},
    {L"title", L"", L"TITLE", L"ids_title", nullptr, nullptr, nullptr, false, false},
    {L"focal", L"", L"FOCALLEN", L"ids_fitsfocal", L"real", nullptr, nullptr, false, false},
    {L"ccdtemp", L"", L"CCD-TEMP", L"ids_fitsccdtemp", nullptr, nullptr, nullptr, true, false},
    {L"settemp", L"", L"SET-TEMP", L"ids_fitssettemp", nullptr, nullptr, nullptr, true, false},
    {L"object", L"", L"OBJECT", L"ids_fitsobject", nullptr, nullptr, nullptr, true, false},
    {L"xpixsz", L"", L"XPIXSZ", L"ids_fitsxpixsz", nullptr, nullptr, nullptr, true, false},
    {L"ypixsz", L"", L"YPIXSZ", L"ids_fitsypixsz", nullptr, nullptr, nullptr, true, false},
    {L"xbinning", L"", L"XBINNING", L"ids_fitsxbinning", nullptr, nullptr, nullptr, true, false},
    {L"ybinning", L"", L"YBINNING", L"ids_fitsybinning", nullptr, nullptr, nullptr, true, false},
    {L"aptdia", L"", L"APTDIA", L"ids_fitsaptdia", L"real", nullptr, nullptr, false, false},
    {L"filter", L"", L"FILTER", L"ids_fitsfilter", nullptr, nullptr, nullptr, false, false},
    {L"airmass", L"", L"AIRMASS", L"ids_fitsairmass", L"real", nullptr, nullptr, false, false},
    {L"aptarea", L"", L"APTAREA", L"ids_fitsaptarea", L"real", nullptr, nullptr, false, false},
    {L"centaz", L"", L"CENTAZ", L"ids_fitscentaz", L"real", nullptr, nullptr, false, false},
    {L"centalt", L"", L"CENTALT", L"ids_fitscentalt", L"real", nullptr, nullptr, false, false},
    {L"rotatang", L"", L"ROTATANG", L"ids_fitsrotatang", L"real", nullptr, nullptr, false, false},
    {L"author", L"", L"AUTHOR", L"ids_author", nullptr, nullptr, nullptr, false, false},
    {L"origin", L"", L"ORIGIN", L"ids_fitsorg", nullptr, nullptr, nullptr, false, false},
    {L"dec", L"", L"DEC", L"ids_fitsdec", L"real", nullptr, nullptr, false, false},
    {L"decnom", L"", L"DEC_NOM", L"ids_fitsdecnom", L"real", nullptr, nullptr, false, false},
    {L"decobj", L"", L"DEC_OBJ", L"ids_fitsdecobj", nullptr, nullptr, nullptr, false, false},
    {L"decpnt", L"", L"DEC_PNT", L"ids_fitsdecpnt", L"real", nullptr, nullptr, false, false},
    {L"decscx", L"", L"DEC_SCX", L"ids_fitsdecscx", L"real", nullptr, nullptr, false, false},
    {L"decscy", L"", L"DEC_SCY", L"ids_fitsdecscy", L"real", nullptr, nullptr, false, false},
    {L"decscz", L"", L"DEC_SCZ", L"ids_fitsdecscz", L"real", nullptr, nullptr, false, false},
    {L"rascx", L"", L"RA_SCX", L"ids_fitsrascx", L"real", nullptr, nullptr, false, false},
    {L"rascy", L"", L"RA_SCY", L"ids_fitsrascy", L"real", nullptr, nullptr, false, false},
    {L"rascz", L"", L"RA_SCZ", L"ids_fitsrascz", L"real", nullptr, nullptr, false, false},
    {L"detnam", L"", L"DETNAM", L"ids_fitsdetnam", nullptr, nullptr, nullptr, false, false},
    {L"sunangle", L"", L"SUNANGLE", L"ids_fitssunangle", L"real", nullptr, nullptr, false, false},
    {L"moonangl", L"", L"MOONANGL", L"ids_fitsmoonangl", L"real", nullptr, nullptr, false, false},
    {L"objname", L"", L"OBJNAME", L"ids_fitsobjname", nullptr, nullptr, nullptr, false, false},
    {L"obsid", L"", L"OBS_ID", L"ids_fitsobsid", nullptr, nullptr, nullptr, false, false},
    {L"orientat", L"", L"ORIENTAT", L"ids_fitsorientat", L"real", nullptr, nullptr, false, false},
    {L"papnt", L"", L"PA_PNT", L"ids_fitspapnt", L"real", nullptr, nullptr, false, false},
    {L"ra", L"", L"RA", L"ids_fitsra", L"real", nullptr, nullptr, false, false},
    {L"ranom", L"", L"RA_NOM", L"ids_fitsranom", L"real", nullptr, nullptr, false, false},
    {L"raobj", L"", L"RA_OBJ", L"ids_fitsraobj", L"real", nullptr, nullptr, false, false},
    {L"rapnt", L"", L"RA_PNT", L"ids_fitsrapnt", L"real", nullptr, nullptr, false, false},
};

// Keeps empty pieces: n separators give n + 1 parts, and an empty text gives one empty part. The
// final ';' of a saved text therefore yields an empty last piece, which the loaders drop because
// its part count is wrong.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t at)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return parts;
        start = end + 1;
    }
}

// The search resumes after the inserted text. Otherwise replacing "$" with "$1" would find its own
// output again and never end. The text to replace must not be empty.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// UTF-16LE without terminator, as the profile keeps these texts.
std::wstring FromUtf16Bytes(const std::vector<BYTE>& bytes)
{
    // Each pair of bytes makes one unit, low byte first; ReadProfileText has already refused an
    // odd byte count.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // The count takes in the terminating zero that c_str() provides after the last unit.
    return U16ToWide(units.c_str(), units.size() + 1);
}

// Counterpart of FromUtf16Bytes: low byte first and no terminator, so an empty text gives no
// bytes.
std::vector<BYTE> ToUtf16Bytes(const std::wstring& text)
{
    std::vector<BYTE> out;
    for (char16_t u : WideToU16String(text)) {
        out.push_back(static_cast<BYTE>(u & 0xFF));
        out.push_back(static_cast<BYTE>(u >> 8));
    }
    return out;
}

// On a missing, empty or odd-sized entry it returns false and leaves the output untouched, so the
// callers keep what the list already holds.
bool ReadProfileText(const win::Profile& profile, const wchar_t* entry, std::wstring& out)
{
    std::vector<BYTE> bytes;
    if (!profile.GetProfileBinary(L"Metadata", entry, bytes) || bytes.empty() || bytes.size() % 2) return false;
    out = FromUtf16Bytes(bytes);
    return true;
}

// A decimal number at the start of the text, independent of the locale: its length, 0 for none.
std::size_t ParseNumberPrefix(const std::wstring& text, double& out)
{
    // std::from_chars takes neither leading spaces nor a '+', so both are stepped over here and
    // added back to the returned length. For " +2.5N" the skip is 1, three characters are parsed,
    // and the result is 2 + 3 = 5, the index of the 'N'.
    std::string narrow;
    std::size_t skip = 0;
    while (skip < text.size() && std::iswspace(text[skip])) ++skip;
    std::size_t i = skip;
    if (i < text.size() && text[i] == L'+') ++i;
    // Copying stops at the first non-ASCII character, such as a degree sign. Each copied character
    // is one byte, so an offset in the narrow text matches one in the wide text.
    for (; i < text.size() && text[i] < 128; ++i) narrow.push_back(static_cast<char>(text[i]));
    const char* begin = narrow.c_str();
    const auto result = std::from_chars(begin, begin + narrow.size(), out);
    // A number outside the range of double also counts as none.
    if (result.ec != std::errc() || result.ptr == begin) return 0;
    // A leading '+' was only skipped when a number followed it.
    return (text.size() > skip && text[skip] == L'+' ? skip + 1 : skip) + static_cast<std::size_t>(result.ptr - begin);
}

// The number must reach the very end, so "12 " with a trailing space fails, while leading spaces
// are accepted.
bool WholeNumber(const std::wstring& text, double& out)
{
    return !text.empty() && ParseNumberPrefix(text, out) == text.size();
}

bool IsAsciiAlnum(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}
} // namespace

// Makes a value free of ';' and '=', which separate the entries and their parts in the profile
// text. "a=b$" becomes "a$3b$1".
std::wstring EscapeMetadataValue(const std::wstring& value)
{
    std::wstring v = value;
    if (v.find_first_of(L"$;=") == std::wstring::npos) return v;
    // The '$' has to go first; done later, it would also escape the marks that the other two
    // replacements insert.
    ReplaceAll(v, L"$", L"$1");
    ReplaceAll(v, L";", L"$2");
    ReplaceAll(v, L"=", L"$3");
    return v;
}

// Undoes the escapes in reverse order, with "$1" last. The value "$2" is stored as "$12"; turning
// "$1" back first would leave "$2", which would then wrongly become ";".
std::wstring UnescapeMetadataValue(const std::wstring& value)
{
    std::wstring v = value;
    ReplaceAll(v, L"$3", L"=");
    ReplaceAll(v, L"$2", L";");
    ReplaceAll(v, L"$1", L"$");
    return v;
}

// Any kind other than 1 is treated as longitude. The value changes only when the negating letter
// is accepted.
bool ApplyHemisphere(double& value, wchar_t letter, int kind)
{
    const wchar_t keep = kind == 1 ? L'N' : L'E';
    const wchar_t negate = kind == 1 ? L'S' : L'W';
    const wchar_t upper = static_cast<wchar_t>(std::towupper(letter));
    // Tests the letter as given, since some non-ASCII letters have an ASCII capital: the long s
    // (U+017F) would otherwise pass as 'S'.
    if (letter >= 128) return false;
    if (upper == keep) return true;
    if (upper == negate) {
        // A value that is already negative stays so: "-12S" and "12S" both give -12.
        if (value > 0) value = -value;
        return true;
    }
    return false;
}

// Tries the plain number first, then a number followed by a letter, then a leading letter with
// degrees, minutes and seconds. The output is written only on success.
bool ParseMetadataNumber(const std::wstring& text, double& out, int kind)
{
    if (text.empty()) return false;
    double v = 0;
    if (WholeNumber(text, v)) {
        out = v;
        return true;
    }
    const wchar_t last = text.back();
    // 'E' is also the exponent mark, so it is cut off before the number is read. "12.5E" gives
    // 12.5 as a longitude and is refused as a latitude.
    if ((last == L'E' || last == L'e') && WholeNumber(text.substr(0, text.size() - 1), v)) {
        if (!ApplyHemisphere(v, last, kind)) return false;
        out = v;
        return true;
    }
    // Once a number is found at the start, the character right after it must be a valid hemisphere
    // letter. "12.5W" gives -12.5 as a longitude, while "12.5 W" is refused because of the space.
    if (const std::size_t n = ParseNumberPrefix(text, v); n > 0) {
        if (n >= text.size() || !ApplyHemisphere(v, text[n], kind)) return false;
        out = v;
        return true;
    }
    const wchar_t* forms[] = {L"%lc%d.%d.%d", L"%lc%d\u00BA%d'%d\"", L"%lc%d\u00BA%d.%d'"};
    for (const wchar_t* form : forms) {
        wchar_t letter = 0;
        int degrees = 0, minutes = 0, seconds = 0;
        // All four conversions must succeed for a form to count. "S48.30.36" gives 48 + 30/60 +
        // 36/3600 = 48.51, which the letter turns into -48.51.
        if (std::swscanf(text.c_str(), form, &letter, &degrees, &minutes, &seconds) == 4) {
            v = degrees + minutes / 60.0 + seconds / 3600.0;
            if (!ApplyHemisphere(v, letter, kind)) return false;
            out = v;
            return true;
        }
    }
    return false;
}

// Builds the fields from the table alone, all of them enabled. Without the placeholder set here,
// ProgramFilled() would be false and the item could be edited like a user value.
MetadataList::MetadataList(bool astronomy) : m_astronomy(astronomy)
{
    for (const MetadataRow& r : MetadataTable) {
        MetadataField f;
        f.key = r.key;
        f.valueType = r.type;
        f.minimum = r.minimum;
        f.maximum = r.maximum;
        f.exifTag = r.exif;
        f.fitsKeyword = r.fits;
        f.label = r.label;
        f.enabled = true;
        f.hasExifTag = r.exifItem;
        if (r.programFilled) f.value = MetadataPlaceholder;
        m_fields.push_back(std::move(f));
    }
}

// The delegated constructor has to run first: loading field text only changes fields that exist,
// and loading keywords checks them against the built-in ones.
MetadataList::MetadataList(const win::Profile& profile, bool astronomy) : MetadataList(astronomy)
{
    LoadFields(profile);
    LoadFitsKeywords(profile);
}

void MetadataList::LoadFields(const win::Profile& profile)
{
    std::wstring text;
    if (ReadProfileText(profile, L"save", text)) LoadFieldsText(text);
}

void MetadataList::LoadFitsKeywords(const win::Profile& profile)
{
    std::wstring text;
    if (ReadProfileText(profile, L"save2", text)) LoadFitsKeywordsText(text);
}

// Reads pieces of the form key=en=0 or key=val=text. Escaped values hold no separator, so a valid
// piece has exactly three parts; others and unknown keys are skipped. Fields without a piece keep
// their current state, and a repeated piece overrides the earlier one.
void MetadataList::LoadFieldsText(const std::wstring& text)
{
    for (const std::wstring& piece : Split(text, L';')) {
        const auto parts = Split(piece, L'=');
        if (parts.size() != 3) continue;
        for (MetadataField& f : m_fields) {
            if (parts[0] != f.key) continue;
            if (parts[1] == L"en")
                f.enabled = std::wcstol(parts[2].c_str(), nullptr, 10) != 0;
            else if (parts[1] == L"val" && !f.ProgramFilled())
                f.value = UnescapeMetadataValue(parts[2]);
            break;
        }
    }
}

// Reads pieces of the form keyword=enabled=type=value and appends to the current list instead of
// replacing it. AddFitsKeyword refuses a repeated keyword, so the first occurrence wins.
void MetadataList::LoadFitsKeywordsText(const std::wstring& text)
{
    for (const std::wstring& piece : Split(text, L';')) {
        const auto parts = Split(piece, L'=');
        if (parts.size() != 4) continue;
        // An unknown type falls back to "str".
        const wchar_t* type = parts[2] == L"int" ? L"int" : parts[2] == L"real" ? L"real" : L"str";
        AddFitsKeyword(parts[0], UnescapeMetadataValue(parts[3]), type,
                       std::wcstol(parts[1].c_str(), nullptr, 10) != 0);
    }
}

// Writes what LoadFieldsText reads, for example "title=en=1;title=val=M31;". A program-filled item
// gets only its switch, so the placeholder never reaches the profile. Outside astronomy mode,
// items without an EXIF tag are left out.
std::wstring MetadataList::FieldsText() const
{
    std::wstring text;
    for (const MetadataField& f : m_fields) {
        if (!Saved(f)) continue;
        text += std::wstring(f.key) + L"=en=" + (f.enabled ? L"1" : L"0") + L";";
        if (!f.ProgramFilled()) text += std::wstring(f.key) + L"=val=" + EscapeMetadataValue(f.value) + L";";
    }
    return text;
}

// Keyword and type go out unescaped: accepted keywords hold only letters, digits, '-' and '_', and
// the type is one of three fixed words.
std::wstring MetadataList::FitsKeywordsText() const
{
    std::wstring text;
    for (const FitsKeyword& k : m_keywords)
        text += k.keyword + L"=" + (k.enabled ? L"1" : L"0") + L"=" + k.valueType + L"=" +
                EscapeMetadataValue(k.value) + L";";
    return text;
}

void MetadataList::SaveFields(win::Profile& profile) const
{
    const auto bytes = ToUtf16Bytes(FieldsText());
    profile.WriteProfileBinary(L"Metadata", L"save", bytes.data(), static_cast<UINT>(bytes.size()));
}

void MetadataList::SaveFitsKeywords(win::Profile& profile) const
{
    const auto bytes = ToUtf16Bytes(FitsKeywordsText());
    profile.WriteProfileBinary(L"Metadata", L"save2", bytes.data(), static_cast<UINT>(bytes.size()));
}

// Raises ASCII letters only. Other characters stay as they are, so that CanAddFitsKeyword sees and
// refuses them instead of a converted capital.
std::wstring MetadataList::UpperKeyword(const std::wstring& keyword)
{
    std::wstring upper;
    for (wchar_t c : keyword) upper.push_back(c < 128 ? static_cast<wchar_t>(std::towupper(c)) : c);
    return upper;
}

bool MetadataList::CanAddFitsKeyword(const std::wstring& keyword) const
{
    // FITS keywords are upper case; the structure's own names are not the list's to write.
    const std::wstring upper = UpperKeyword(keyword);
    if (upper.empty()) return false;
    std::string narrow;
    for (wchar_t c : upper) {
        // Checking the character first makes the narrowing cast below lossless.
        if (!(IsAsciiAlnum(c) || c == L'-' || c == L'_')) return false;
        narrow.push_back(static_cast<char>(c));
    }
    // Eight characters is the length limit of a standard FITS keyword.
    if (narrow.size() > 8 || fitsdata::IsReservedKeyword(narrow)) return false;
    // A built-in keyword is refused even while its field is disabled, so the two lists cannot both
    // produce a card for it.
    for (const MetadataField& f : m_fields)
        if (f.fitsKeyword == upper) return false;
    for (const FitsKeyword& k : m_keywords)
        if (k.keyword == upper) return false;
    return true;
}

// Numbers start at 1. Removing one shifts those after it down by one, so a number held from before
// may then mean another keyword.
bool MetadataList::RemoveFitsKeyword(unsigned number)
{
    if (number < 1 || number > m_keywords.size()) return false;
    m_keywords.erase(m_keywords.begin() + (number - 1));
    return true;
}

// Does nothing for a number out of range; 0 must be excluded because number - 1 would wrap around.
void MetadataList::SetKeywordEnabled(unsigned number, bool enabled)
{
    if (number >= 1 && number <= m_keywords.size()) m_keywords[number - 1].enabled = enabled;
}

bool MetadataList::AddFitsKeyword(const std::wstring& keyword, const std::wstring& value, const wchar_t* valueType,
                                  bool enabled)
{
    if (!CanAddFitsKeyword(keyword)) return false;
    const std::wstring upper = UpperKeyword(keyword);
    FitsKeyword k;
    k.enabled = enabled;
    // FitsKeyword stores only a pointer to the type, so the argument is mapped to a literal that
    // lives as long as the program. A null or unknown type becomes "str".
    k.valueType = valueType && std::wcscmp(valueType, L"int") == 0    ? L"int"
                  : valueType && std::wcscmp(valueType, L"real") == 0 ? L"real"
                                                                      : L"str";
    k.keyword = upper;
    k.value = value;
    m_keywords.push_back(std::move(k));
    return true;
}

// An unknown key counts as disabled, because Find then returns the empty field.
bool MetadataList::IsEnabled(const std::wstring& key) const { return Find(key).enabled; }

// Returns a reference into the list, or to the shared empty field when the key is unknown, so
// callers need no null check but must not outlive the list.
const MetadataField& MetadataList::Find(const std::wstring& key) const
{
    for (const MetadataField& f : m_fields)
        if (key == f.key) return f;
    return m_empty;
}

// Ignores unknown keys and program-filled items. A null text clears the value; the text is stored
// unchecked, whatever the field's type.
void MetadataList::SetValue(const std::wstring& key, const wchar_t* text)
{
    for (MetadataField& f : m_fields)
        if (key == f.key && !f.ProgramFilled()) {
            f.value = text ? text : L"";
            return;
        }
}

void MetadataList::SetKeywordValue(unsigned number, const wchar_t* text)
{
    if (number >= 1 && number <= m_keywords.size()) m_keywords[number - 1].value = text ? text : L"";
}

// Adds to the cards already present, built-in fields first and then the user's keywords. Disabled
// and empty entries give no card, nor do items still holding the placeholder.
void MetadataList::AppendFitsCards(std::vector<fitsdata::Card>& cards) const
{
    using fitsdata::Card;
    using fitsdata::CardType;
    for (const MetadataField& f : m_fields) {
        if (!f.enabled || f.fitsKeyword.empty() || f.value.empty() || f.ProgramFilled()) continue;
        Card c;
        c.keyword = win::ToUtf8(f.fitsKeyword);
        // The type may be null, and a std::wstring must not be built from a null pointer.
        const std::wstring type = f.valueType ? f.valueType : L"";
        if (c.keyword == "COMMENT") {
            // A comment goes out as a comment card, never as a keyword with a value.
            c.type = CardType::Comment;
            c.text = win::ToUtf8(f.value);
        } else if (type == L"real") {
            c.type = CardType::Double;
            // Only the leading number counts: "2.5 m" gives 2.5, and text without a number gives
            // 0.
            if (ParseNumberPrefix(f.value, c.real) == 0) c.real = 0;
        } else if (type == L"latitude" || type == L"longitude") {
            c.type = CardType::Double;
            // Unlike a plain real, a coordinate that cannot be read is left out, so no false
            // position of 0 is written.
            if (!ParseMetadataNumber(f.value, c.real, type == L"latitude" ? 1 : 0)) continue;
        } else {
            c.type = CardType::String;
            c.text = win::ToUtf8(f.value);
        }
        cards.push_back(std::move(c));
    }
    for (const FitsKeyword& k : m_keywords) {
        if (!k.enabled || k.value.empty()) continue;
        Card c;
        c.keyword = win::ToUtf8(k.keyword);
        // The type is not null here, since AddFitsKeyword sets one of its three literals on every
        // keyword it appends.
        if (std::wcscmp(k.valueType, L"int") == 0) {
            c.type = CardType::Int;
            // Reads leading digits only: "12.7" gives 12, text without digits gives 0, and a
            // number too large is held at the limit of long long.
            c.integer = std::wcstoll(k.value.c_str(), nullptr, 10);
        } else if (std::wcscmp(k.valueType, L"real") == 0) {
            c.type = CardType::Double;
            if (ParseNumberPrefix(k.value, c.real) == 0) c.real = 0;
        } else {
            c.type = CardType::String;
            c.text = win::ToUtf8(k.value);
        }
        cards.push_back(std::move(c));
    }
}
