/*
 * Works out where captures and recordings are stored and what they are called. NextRecordFileName
 * is the longest path: it prepares the folder through PrepareRecordFolder and
 * AppendCaptureSubfolder, makes a numbered or time-stamped name, may ask the user to change it,
 * and then looks for a free path. Names take their time from TheCaptureNamingHost, which also puts
 * the rename question, so the host must be set before these calls. The state kept between
 * recordings is the caller's RecordNamingSettings, with its cached folder and its counter. The
 * last functions build the list of image types and turn an entry of it back into a format id.
 */
#include "CaptureNaming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <system_error>

#include "app/AppText.h"
#include "graviel/Graviel.h"
#include "win/Profile.h"

const wchar_t* const NameTimeFormats[4] = {L"%y%m%d%H%M%S", L"%Y%m%d%H%M%S", L"%y-%m-%d-%H-%M-%S",
                                           L"%Y-%m-%d-%H-%M-%S"};

win::HostRef<CaptureNamingHost> TheCaptureNamingHost("CaptureNamingHost");

namespace {
using shellsettings::TrimBlanks;

// Local time through a pattern; empty when it cannot be formatted.
std::wstring FormatLocalTime(const std::tm& when, const wchar_t* pattern)
{
    wchar_t buffer[260];
    const std::size_t n = std::wcsftime(buffer, 260, pattern, &when);
    // wcsftime returns 0 when the text does not fit and leaves the buffer undefined; taking the
    // length from n makes that an empty string.
    return std::wstring(buffer, n);
}

bool PathExists(const std::wstring& path)
{
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined counts as free in the naming loops.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Each byte becomes one wide character; reading them as unsigned keeps bytes above 127 from
// turning negative. Null gives an empty string.
std::wstring Widen(const char* text)
{
    std::wstring out;
    if (text)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
    return out;
}
} // namespace

std::tm NamingLocalTime() { return TheCaptureNamingHost->LocalTime(); }

std::tm SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

// A variable that is set but empty counts as unset. With neither usable the path is empty, and
// GetSaveFolder falls back to the current directory.
std::filesystem::path DocumentsFolder()
{
    if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / "Documents";
    return {};
}

bool EnsureFolder(const std::wstring& folder)
{
    if (folder.empty()) return false;
    std::error_code ec;
    const std::filesystem::path p(folder);
    if (std::filesystem::is_directory(p, ec)) return true;
    std::filesystem::create_directories(p, ec);
    // The folder is looked at again because create_directories also returns false when the folder
    // exists already, for example when another process made it in between.
    return std::filesystem::is_directory(p, ec);
}

// A stored path wins even when it cannot be created: the result is then false, with no fallback to
// the documents folder, and out still holds the path that was tried.
bool GetSaveFolder(const win::Profile& profile, const wchar_t* section, const std::wstring& productName,
                   std::wstring& out)
{
    const std::wstring stored = TrimBlanks(profile.GetProfileString(section, L"Path", L""));
    if (!stored.empty()) {
        out = stored;
        return EnsureFolder(out);
    }
    const std::filesystem::path documents = DocumentsFolder();
    if (documents.empty() || productName.empty()) {
        std::error_code ec;
        const auto current = std::filesystem::current_path(ec);
        if (ec) return false;
        out = current.wstring();
        return !out.empty();
    }
    out = (documents / productName).wstring();
    return EnsureFolder(out);
}

// "tif (TIFF)" becomes "tif"; a text that starts with a blank stays whole.
void CutAtFirstBlank(std::wstring& text)
{
    const auto blank = text.find(L' ');
    if (blank == std::wstring::npos || blank == 0) return;
    text.resize(blank);
}

bool IsValidFileName(const std::wstring& text)
{
    return text.find_first_of(InvalidFileNameChars) == std::wstring::npos;
}

void StripInvalidFileChars(std::wstring& text)
{
    std::wstring out;
    // wcschr also finds the terminator of the character list, so a null character needs its own
    // test to be kept.
    for (wchar_t c : text)
        if (!std::wcschr(InvalidFileNameChars, c) || c == 0) out.push_back(c);
    text = out;
}

// An empty name returns the folder unchanged; the subfolder functions rely on this to leave out a
// missing target or date without a doubled slash.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (name.empty()) return folder;
    if (folder.empty()) return name;
    return folder.back() == L'/' ? folder + name : folder + L'/' + name;
}

void AppendDateFolder(const std::wstring& base, int mode, std::wstring& out)
{
    out = base;
    if (mode == 0) return;
    out = JoinPath(base, FormatLocalTime(NamingLocalTime(), mode == 1 ? L"%Y%m%d" : L"%Y/%m/%d"));
}

// Stripping and trimming come before the dot check because they can produce such a name: "..:"
// passes a first look but ends as "..". "M/31" becomes the single level "M31". "NA" is compared
// with the text as it was given.
std::wstring TargetFolderLevel(const std::wstring& target)
{
    if (target == L"NA") return {};
    std::wstring level = target;
    StripInvalidFileChars(level);
    level = TrimBlanks(level);
    if (level == L"." || level == L"..") return {};
    return level;
}

// Mode 1 is the target alone, 2 and 3 the date, 4 and 5 target then date, 6 and 7 date then
// target. The even modes write the date as one level, the odd ones from 3 on as three. Mode 6 with
// target "M31" gives base/%Y%m%d/M31.
void AppendCaptureSubfolder(const std::wstring& base, int mode, const std::wstring& target, std::wstring& out)
{
    out = base;
    if (mode <= 0 || mode > 7) return;
    const std::wstring level = TargetFolderLevel(target);
    if (mode == 1) {
        out = JoinPath(base, level);
        return;
    }
    const bool oneLevel = mode == 2 || mode == 4 || mode == 6;
    const std::wstring date = FormatLocalTime(NamingLocalTime(), oneLevel ? L"%Y%m%d" : L"%Y/%m/%d");
    if (mode <= 3)
        out = JoinPath(base, date);
    else if (mode <= 5)
        out = JoinPath(JoinPath(base, level), date);
    else
        out = JoinPath(JoinPath(base, date), level);
}

void PrepareRecordFolder(RecordNamingSettings& record, const std::wstring& baseFolder, int subfolderMode,
                         const std::wstring& target, std::wstring& out)
{
    // Only the base is cached. The date and target levels are worked out at each call, so a new
    // day or target takes effect, while a different baseFolder does not until the cache is
    // emptied.
    if (record.folder.empty()) record.folder = baseFolder;
    AppendCaptureSubfolder(record.folder, subfolderMode, target, out);
    EnsureFolder(out);
}

// With prefix "M31", type "ser", counter 2 and M31-0007.ser in the folder, the scan raises counter
// to 7 and the result is M31-0008.ser.
std::wstring NextNumberedRecordName(const std::wstring& folder, const std::wstring& prefix, const std::wstring& type,
                                    unsigned& counter)
{
    const std::wstring lead = prefix.empty() ? std::wstring() : prefix + L"-", tail = L"." + type;
    std::error_code ec;
    // A folder that cannot be read ends the scan without an exception; numbering then goes on from
    // the counter reached so far.
    for (std::filesystem::directory_iterator it(std::filesystem::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        // The length test leaves room for at least one character between lead and tail, and keeps
        // the subtractions below from wrapping around.
        if (name.size() <= lead.size() + tail.size() || name.compare(0, lead.size(), lead) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::wstring digits = name.substr(lead.size(), name.size() - lead.size() - tail.size());
        // The writer pads to four digits, so shorter numbers are not its own. Nine digits at most
        // fit an unsigned, which keeps stoul from overflowing.
        if (digits.size() < 4 || digits.size() > 9 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        counter = std::max(counter, static_cast<unsigned>(std::stoul(digits)));
    }
    wchar_t buffer[600];
    std::wstring name;
    do {
        ++counter;
        std::swprintf(buffer, 600, L"%ls%04u%ls", lead.c_str(), counter, tail.c_str());
        name = buffer;
    } while (PathExists(JoinPath(folder, name)));
    return name;
}

// Format 4 numbers the file, the other formats stamp it with the time. The counter moves on before
// the rename question, so a cancelled question still uses up its number.
bool NextRecordFileName(RecordNamingSettings& record, const RecordNamingValues& v, const std::wstring& baseFolder,
                        const std::wstring& target, bool renameAllowed, std::wstring& path, unsigned& timeLimit,
                        unsigned& frameLimit)
{
    const std::wstring type = v.fileType == 1 ? L"avi" : L"ser";
    const bool rename = v.showRenameDlg && renameAllowed;
    // A typed name is one level in the record folder, never a way out of it.
    auto ask = [&](std::wstring& name) {
        if (!TheCaptureNamingHost->AskRecordRename(name)) return false;
        name = TrimBlanks(name);
        return !name.empty() && IsValidFileName(name) && name != L"." && name != L"..";
    };
    std::wstring folder;
    PrepareRecordFolder(record, baseFolder, v.subfolderMode, target, folder);
    wchar_t buffer[600];
    std::wstring candidate;
    if (v.nameFormat == 4) {
        const std::wstring name = NextNumberedRecordName(folder, v.prefix, type, record.counter);
        candidate = JoinPath(folder, name);
        if (rename) {
            // Takes off the dot and the type: "M31-0008.ser" is offered as "M31-0008".
            std::wstring entered = name.substr(0, name.size() - type.size() - 1);
            if (!ask(entered)) return false;
            candidate = JoinPath(folder, entered + L"." + type);
            // A typed name may be taken already: with moon.ser present the result is moon(1).ser,
            // then moon(2).ser.
            for (unsigned k = 1; PathExists(candidate); ++k) {
                std::swprintf(buffer, 600, L"%ls(%u).%ls", entered.c_str(), k, type.c_str());
                candidate = JoinPath(folder, buffer);
            }
        }
    } else {
        // The mask keeps the index within the four patterns whatever the setting holds; 5 picks
        // pattern 1.
        const std::wstring stamp = FormatLocalTime(NamingLocalTime(), NameTimeFormats[v.nameFormat & 3]);
        if (stamp.empty()) return false;
        std::wstring base = v.prefix + stamp;
        if (rename && !ask(base)) return false;
        // The stamp is only exact to the second, so a second recording within it gets "(1)" behind
        // its name.
        candidate = JoinPath(folder, base + L"." + type);
        for (unsigned k = 1; PathExists(candidate); ++k) {
            std::swprintf(buffer, 600, L"%ls(%u).%ls", base.c_str(), k, type.c_str());
            candidate = JoinPath(folder, buffer);
        }
    }
    // The outputs are written only after the last way to fail, which is what leaves them untouched
    // on false.
    path = candidate;
    timeLimit = v.limitTime ? static_cast<unsigned>(v.timeLimit) : 0;
    frameLimit = v.limitFrame ? static_cast<unsigned>(v.frameLimit) : 0;
    return true;
}

// Four digits are the least, not the most: 7 gives "0007" and 12345 stays "12345". A format
// outside 0..4 gives an empty part.
std::wstring NameNumberPart(int nameFormat, unsigned counter)
{
    if (nameFormat < 0 || nameFormat > 4) return std::wstring();
    if (nameFormat == 4) {
        wchar_t number[16];
        std::swprintf(number, 16, L"%04u", counter);
        return number;
    }
    return FormatLocalTime(NamingLocalTime(), NameTimeFormats[nameFormat]);
}

void FillImageTypeList(std::vector<std::wstring>& list, bool astronomy, bool bmpOption)
{
    for (const GravielFmtTableEntry* e = Graviel_FmtInfo(); e && e->format != 0; ++e) {
        // Outside astronomy mode a format must also support Exif to be offered; in both modes it
        // must be writable and take 24-bit RGB.
        if (!(astronomy || Graviel_SupportExif(e->format))) continue;
        if (!(e->flags1 & GRAVIEL_FMTINFO_WRITES) || !(e->flags2 & GRAVIEL_FMTINFO2_RGB24)) continue;
        list.push_back(Widen(e->ext) + L" (" + Widen(e->name) + L")");
    }
    // An extension the image-file table already lists is not offered a second time.
    const auto listed = [&list](const std::wstring& ext) {
        return std::any_of(list.begin(), list.end(), [&](const std::wstring& entry) {
            // The blank is part of the comparison, so "fit" does not match an entry that starts
            // with "fits ".
            return entry.compare(0, ext.size() + 1, ext + L" ") == 0;
        });
    };
    if (astronomy) {
        if (!listed(L"fit")) list.push_back(L"fit (FITS)");
    } else if (bmpOption && !listed(L"bmp")) {
        list.push_back(L"bmp (BMP)");
    }
}

int FileTypeFormat(const std::wstring& text)
{
    std::wstring ext = text;
    CutAtFirstBlank(ext);
    if (!ext.empty() && ext.front() == L'.') ext.erase(0, 1);
    if (ext.empty()) return 0;
    // The lookup gets a made-up file name: "tif (TIFF)" and ".tif" both arrive as "x.tif".
    return Graviel_GetExtFmt((L"x." + ext).c_str());
}
