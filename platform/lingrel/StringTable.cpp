/*
 * Turns the bytes of a language file into a StringTable and works out which languages the
 * environment asks for. LoadStringTable reads the whole file and passes it to ParseStringTable,
 * which cuts it into lines, splits each at its first '=', resolves the escapes and decodes the
 * text to wide characters. Bad lines end up as messages in the table, so a damaged file still
 * yields its good lines. Nothing here keeps state between calls.
 */
#include "lingrel/StringTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win/Utf8.h"

namespace lingrel {
namespace {

// Returns a view into `s`, valid as long as its characters are. Input of blanks alone gives an
// empty view.
std::string_view TrimTableSpace(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// "\n" and "\t" become a line feed and a tab, "\\" one backslash; any other backslash stays
// as it is, so texts that hold a path or a format string need no doubling.
std::string UnescapeTableText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char next = s[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
                // Steps over the second character so that it cannot start another escape: two
                // backslashes and an "n" give one backslash and an "n", not a line feed.
                ++i;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

} // namespace

StringTable ParseStringTable(std::string_view utf8)
{
    StringTable table;
    // Left in place, a byte order mark would become part of the first key.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);

    std::size_t lineNo = 0;
    while (!utf8.empty()) {
        ++lineNo;
        const auto eol = utf8.find('\n');
        std::string_view line = utf8.substr(0, eol);
        // Removes at least one character per round, so the loop ends; a last line without a line
        // feed takes the rest.
        utf8.remove_prefix(eol == std::string_view::npos ? utf8.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Used just to spot blank lines and comments. The split below works on the untrimmed line,
        // so "a = b" gives the key "a" and the text " b", with its blank.
        const std::string_view trimmed = TrimTableSpace(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // The first '=' splits, so a text may contain more of them: "a=b=c" gives "b=c".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            table.problems.push_back("line " + std::to_string(lineNo) + ": no '=', skipped");
            continue;
        }
        const std::string key(TrimTableSpace(line.substr(0, eq)));
        if (key.empty()) {
            table.problems.push_back("line " + std::to_string(lineNo) + ": empty key, skipped");
            continue;
        }
        std::wstring text = win::FromUtf8(UnescapeTableText(line.substr(eq + 1)));
        if (key == "@name") {
            table.name = std::move(text);
        } else if (key == "@name2") {
            table.name2 = std::move(text);
        } else {
            // try_emplace leaves an existing entry alone, so the later text has to be assigned
            // separately below.
            auto [it, inserted] = table.texts.try_emplace(key, std::move(text));
            if (!inserted) {
                table.problems.push_back("line " + std::to_string(lineNo) + ": key \"" + key +
                                         "\" given again, the later text wins");
                it->second = win::FromUtf8(UnescapeTableText(line.substr(eq + 1)));
            }
        }
    }
    return table;
}

// `table` is replaced as a whole on success and left as it was on failure. An empty file is a
// success with an empty table.
bool LoadStringTable(const std::filesystem::path& file, StringTable& table)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return false;
    table = ParseStringTable(content.str());
    return true;
}

std::vector<std::string> LocaleLanguageCandidates()
{
    std::string locale;
    // The first variable that is set and not empty decides alone: LC_ALL=C gives no candidates
    // even when LANG names a language.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // "de_DE.UTF-8@euro" -> "de_DE"
    locale = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the cut above, so "C.UTF-8" counts as "C".
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::vector<std::string> candidates{locale};
    const auto underscore = locale.find('_');
    // "pt_BR" adds "pt"; a leading underscore adds nothing, as the candidate would be empty.
    if (underscore != std::string::npos && underscore > 0) candidates.push_back(locale.substr(0, underscore));
    return candidates;
}

} // namespace lingrel
