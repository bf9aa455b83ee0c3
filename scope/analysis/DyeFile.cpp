/*
 * Loads and stores the list of dyes as tab-separated text and finds which copy of it to use.
 * ReadDyeFile passes each line through ParseDyeLine and DecodeName until one ends the list, while
 * WriteDyeFile builds the whole text in memory before replacing the file. Reading and writing cut
 * names to the same byte limit.
 */
#include "analysis/DyeFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "win/FileReplace.h"
#include "win/ModulePath.h"
#include "win/Utf8.h"

namespace {
bool ValidUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes follow: 0xC3 means one, 0xE2 two, and a
        // stray continuation byte such as 0x80 gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The last byte needed must exist: in a text of 5 bytes, a three-byte character starting
        // at 3 needs index 5 and is refused.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// The first `limit` bytes of a UTF-8 text, never splitting a character.
std::string CutUtf8(const std::string& s, std::size_t limit)
{
    if (s.size() <= limit) return s;
    // s[end] is the first byte dropped, so it must start a character. With a limit of 198 and a
    // two-byte character at 197 and 198, end steps back to 197.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::wstring DecodeName(std::string bytes)
{
    // Validity is tested before the cut, since a cut inside a character would make good UTF-8 look
    // like Windows-1252. There each byte is a character, so a plain resize will do.
    if (ValidUtf8(bytes)) return win::FromUtf8(CutUtf8(bytes, DyeNameMaxBytes));
    if (bytes.size() > DyeNameMaxBytes) bytes.resize(DyeNameMaxBytes);
    return DecodeWindows1252(bytes.data(), bytes.size());
}

// Five tab-ended integers at the start of a line, as "%d\t" five times reads them; the rest
// is the name.
bool ParseDyeLine(const std::string& line, int v[5], std::string& rest)
{
    const char* p = line.c_str();
    for (int i = 0; i < 5; ++i) {
        int used = 0;
        // %n stores the characters consumed and is not counted in the result, hence the comparison
        // with 1.
        if (std::sscanf(p, "%d%n", &v[i], &used) != 1) return false;
        p += used;
        // Only the fifth tab may be missing; the name then starts right after the number.
        if (*p == '\t')
            ++p;
        else if (i < 4)
            return false;
    }
    rest = p;
    return true;
}
} // namespace

bool ReadDyeFile(const std::filesystem::path& path, DyeReadRule rule, std::string& header, std::vector<DyeRecord>& dyes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    dyes.clear();
    std::string line;
    auto next = [&in, &line] {
        if (!std::getline(in, line)) return false;
        // The file is opened as binary, so the CR of a CR LF line end is still there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    header.clear();
    if (!next()) return true;
    header = line;
    while (next()) {
        int v[5];
        std::string rest;
        if (!ParseDyeLine(line, v, rest)) break;
        // The terminator's -1 lies outside this range, so the test stops there too.
        if (rule == DyeReadRule::Editor && (v[0] < 300 || v[0] > 800 || v[1] < 300 || v[1] > 800)) break;
        if (rule == DyeReadRule::Selection && (v[0] == -1 || v[1] == -1)) break;
        if (v[2] == -1 || v[3] == -1 || v[4] == -1) break;
        DyeRecord d;
        d.emission = v[0];
        d.excitation = v[1];
        d.color = RGB(v[2] & 0xFF, v[3] & 0xFF, v[4] & 0xFF);
        d.name = DecodeName(rest);
        dyes.push_back(std::move(d));
    }
    return true;
}

bool WriteDyeFile(const std::filesystem::path& path, const std::string& header, const std::vector<DyeRecord>& dyes)
{
    std::string out = header + "\r\n";
    char numbers[96];
    for (const DyeRecord& d : dyes) {
        std::snprintf(numbers, sizeof numbers, "%d\t%d\t%d\t%d\t%d\t", d.emission, d.excitation, GetRValue(d.color),
                      GetGValue(d.color), GetBValue(d.color));
        out += numbers;
        out += CutUtf8(win::ToUtf8(d.name), DyeNameMaxBytes);
        out += "\r\n";
    }
    out += "-1\t-1\t-1\t-1\t-1";
    // The error code keeps this from throwing; a folder that could not be made shows up as a
    // failed replace below.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return win::ReplaceFileContents(path.string(), out);
}

std::filesystem::path DyeUserPath()
{
    std::filesystem::path p;
    return GetAppDataFilePath(p, L".dye") ? p : std::filesystem::path();
}

std::filesystem::path DyeDefaultPath() { return win::ModuleSiblingPathParentFirst(".dye"); }

std::filesystem::path ExistingDyeFile()
{
    std::error_code ec;
    for (const auto& p : {DyeUserPath(), DyeDefaultPath()})
        if (!p.empty() && std::filesystem::is_regular_file(p, ec)) return p;
    return {};
}

std::size_t DyeNameBytes(const std::wstring& name) { return win::ToUtf8(name).size(); }
