// One language's string table, read from a UTF-8 `key=text` file (format in
// scope/res/lang/README.md). Plain C++: no wx, so it builds fast and tools can use it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lingrel {

struct StringTable {
    // Values never move once stored (node-based map), so pointers to them stay valid.
    std::unordered_map<std::string, std::wstring> texts;
    std::wstring name;  // "@name" line
    std::wstring name2; // "@name2" line
    // Lines that were skipped or overridden, as "line N: reason", for the trace.
    std::vector<std::string> problems;
};

// Parses a table's text. Never fails: bad lines are skipped and recorded in `problems`.
StringTable ParseStringTable(std::string_view utf8);

// Reads and parses a table file; false when the file cannot be read.
bool LoadStringTable(const std::filesystem::path& file, StringTable& table);

// The language id that the environment's locale asks for, in order of preference
// ("de_DE.UTF-8" gives {"de_DE", "de"}); empty for the C/POSIX locale or none.
std::vector<std::string> LocaleLanguageCandidates();

// Lookup used by the window translators: the text of `key` in the current language or
// English, or null when neither has it. Unlike lingrel_string it writes no trace line, as most
// controls of a dialog have no entry of their own.
const wchar_t* FindText(std::string_view key);

} // namespace lingrel
