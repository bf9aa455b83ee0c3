// Every "ids_..." literal in the code must have an English text: a missing one would show
// an empty message box.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "TestPaths.h"
#include "lingrel/StringTable.h"

namespace {

// Tests use this prefix for keys that are missing on purpose.
constexpr std::string_view kDeliberatelyMissingPrefix = "ids_test_missing_";

bool IsKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Literals that are a whole key: "ids_name". Keys built at run time ("ids_ae%d") cannot be
// checked here.
void CollectKeysOf(const std::filesystem::path& file, std::map<std::string, std::string>& firstUse)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::string marker = std::string(1, '"') + "ids"
                                                     "_"; // spelt so this file does not match

    for (size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos + 1)) {
        size_t end = pos + 1;
        while (end < text.size() && IsKeyChar(text[end])) ++end;
        if (end >= text.size() || text[end] != '"') continue;
        const std::string key = text.substr(pos + 1, end - pos - 1);
        // A literal ending in '_' is the start of keys built at run time ("ids_abbr_" + unit).
        if (key.rfind(kDeliberatelyMissingPrefix, 0) == 0 || key.back() == '_') continue;
        firstUse.try_emplace(key, file.string());
    }
}

} // namespace

TEST(LingrelKeys, EveryKeyInTheCodeHasAnEnglishText)
{
    const std::filesystem::path source(PELLIMO_SOURCE_DIR);
    std::map<std::string, std::string> used; // key -> first file that uses it
    size_t filesScanned = 0;
    for (const char* tree : {"scope", "platform", "camlib"}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(source / tree, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto ext = it->path().extension().string();
            if (!it->is_regular_file() ||
                !(ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c" || ext == ".inl"))
                continue;
            CollectKeysOf(it->path(), used);
            ++filesScanned;
        }
    }
    ASSERT_GT(filesScanned, 0u) << "no source files under " << source;
    // This test's own tree uses these keys, so the scan must have found them.
    ASSERT_TRUE(used.count("ids_memory")) << "the scan finds nothing";

    lingrel::StringTable english;
    ASSERT_TRUE(lingrel::LoadStringTable(std::filesystem::path(PELLIMO_RES_DIR) / "lang" / "en.lang", english));
    std::string missing;
    for (const auto& [key, file] : used) {
        auto it = english.texts.find(key);
        if (it == english.texts.end() || it->second.empty()) missing += "\n  " + key + " (used in " + file + ")";
    }
    EXPECT_TRUE(missing.empty()) << "keys without an English text in scope/res/lang/en.lang:" << missing;
    for (const auto& problem : english.problems) ADD_FAILURE() << "en.lang " << problem;
}

TEST(LingrelKeys, EveryOtherLanguageUsesOnlyEnglishKeys)
{
    const auto folder = std::filesystem::path(PELLIMO_RES_DIR) / "lang";
    lingrel::StringTable english;
    ASSERT_TRUE(lingrel::LoadStringTable(folder / "en.lang", english));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".lang" || entry.path().stem() == "en") continue;
        lingrel::StringTable table;
        ASSERT_TRUE(lingrel::LoadStringTable(entry.path(), table)) << entry.path();
        for (const auto& [key, text] : table.texts) {
            // Dialog and menu keys translate texts the code builds in English.
            if (key.rfind("IDD_", 0) == 0 || key.rfind("menu.", 0) == 0) continue;
            EXPECT_TRUE(english.texts.count(key))
                << entry.path().filename() << ": \"" << key << "\" has no English text";
        }
    }
}
