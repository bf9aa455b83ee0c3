// The dye list file: a header line kept as read, one "%d\t%d\t%d\t%d\t%d\t<name>" line per
// dye (emission, excitation, red, green, blue) and a terminator of five -1 without a line end.
// The user's copy is edited by hand, so lines are read whole (LF or CR LF), as UTF-8 when
// valid and else as Windows-1252, and names are cut to 198 bytes at a character boundary.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win/WinTypes.h"

struct DyeRecord {
    int emission = 647, excitation = 546;
    COLORREF color = 0x0000FF;
    std::wstring name;
};

// What ends the list: the editor stops at wavelengths outside 300..800, the colour
// selection only at -1.
enum class DyeReadRule { Editor, Selection };

constexpr std::size_t DyeNameMaxBytes = 198;

// False when the file cannot be opened.
bool ReadDyeFile(const std::filesystem::path& path, DyeReadRule rule, std::string& header,
                 std::vector<DyeRecord>& dyes);
// Writes header, dyes (in the order given) and the terminator to a temporary file beside
// `path` and renames it over; on any failure the old file stays and errno tells why.
bool WriteDyeFile(const std::filesystem::path& path, const std::string& header, const std::vector<DyeRecord>& dyes);

// The user's copy and the shipped default (the program's parent folder first).
std::filesystem::path DyeUserPath();
std::filesystem::path DyeDefaultPath();
// The user's copy when it exists, else the default when that exists; empty when neither.
std::filesystem::path ExistingDyeFile();

// The UTF-8 bytes a name takes in the file.
std::size_t DyeNameBytes(const std::wstring& name);
