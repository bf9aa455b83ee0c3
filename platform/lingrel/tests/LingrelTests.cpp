/*
 * Tests the string table parser, the language taken from the locale variables, and lookups through
 * the lingrel functions. Tests write small .lang files into a temporary folder, hand it to
 * lingrel_init and read the result through lingrel_string, lingrel_current and lingrel_list. The
 * current language is state of the whole process, so a test that looks up texts calls lingrel_init
 * first instead of relying on an earlier test. Environment variables are shared in the same way
 * and are changed only through a scope guard.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "LingrelTestTables.h"
#include "TestPaths.h"
#include "lingrel/Lingrel.h"
#include "lingrel/StringTable.h"

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedLingrelEnv {
public:
    // A null value unsets the variable for the scope, which is a different case from setting it to
    // an empty string.
    ScopedLingrelEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before the change, because the pointer from getenv may not
        // survive setenv. hadOld_ keeps "was unset" apart from "was empty", so the destructor
        // restores the right one.
        if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedLingrelEnv()
    {
        if (hadOld_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

// Copying into a wstring makes EXPECT_EQ compare characters instead of pointers.
std::wstring Text(const char* key) { return lingrel_string(key); }

} // namespace

TEST(LingrelTable, ParsesKeysEscapesCommentsAndMetadata)
{
    // The input starts with a UTF-8 byte order mark, mixes CRLF and LF endings, and ends without a
    // newline. The literal is split before "ber" because b and e are hex digits and would
    // otherwise be read as part of the \x9C escape.
    const auto table = lingrel::ParseStringTable("\xEF\xBB\xBF"
                                                 "# comment\r\n"
                                                 "@name=Deutsch\r\n"
                                                 "@name2=German\n"
                                                 "\n"
                                                 "   # indented comment\n"
                                                 "t.plain=Hello world\n"
                                                 "  t.spaced  = two  \n"
                                                 "t.escapes=a\\nb\\tc\\\\d\\e C:\\dir\n"
                                                 "t.equals=x=y\n"
                                                 "t.utf8=\xC3\x9C"
                                                 "ber\n"
                                                 "t.empty=\n"
                                                 "no equals sign here\n"
                                                 "=no key\n"
                                                 "t.twice=first\n"
                                                 "t.twice=second");
    EXPECT_EQ(table.name, L"Deutsch");
    EXPECT_EQ(table.name2, L"German");
    // Spaces around a key are dropped, while everything after the first '=' is kept, so "
    // t.spaced  = two  " yields " two  ". Only known escapes are converted: \e and the \d in
    // C:\dir keep their backslash.
    const std::vector<std::pair<std::string, std::wstring>> expected{
        {"t.plain", L"Hello world"}, {"t.spaced", L" two  "},  {"t.escapes", L"a\nb\tc\\d\\e C:\\dir"},
        {"t.equals", L"x=y"},        {"t.utf8", L"\u00DCber"}, {"t.empty", L""},
        {"t.twice", L"second"}};
    for (const auto& [key, text] : expected) {
        auto it = table.texts.find(key);
        ASSERT_NE(it, table.texts.end()) << key;
        EXPECT_EQ(it->second, text) << key;
    }
    EXPECT_EQ(table.texts.size(), expected.size()) << "a comment or a bad line became a key";
    ASSERT_EQ(table.problems.size(), 3u); // no '=', empty key, key twice
    // Comments and blank lines count towards the line number: the line without '=' is the twelfth
    // of the input.
    EXPECT_NE(table.problems[0].find("line 12"), std::string::npos) << table.problems[0];
}

TEST(LingrelTable, LocaleCandidatesFollowThePosixPrecedence)
{
    // With LC_ALL unset, LC_MESSAGES wins over LANG. The encoding and the modifier are cut off,
    // and the full name comes before the bare language.
    ScopedLingrelEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", "pt_BR.UTF-8@euro"), lang("LANG", "de_DE");
    EXPECT_EQ(lingrel::LocaleLanguageCandidates(), (std::vector<std::string>{"pt_BR", "pt"}));
    {
        // LC_ALL set to the C locale gives no candidates at all, although the two weaker variables
        // still name languages.
        ScopedLingrelEnv override("LC_ALL", "C.UTF-8");
        EXPECT_TRUE(lingrel::LocaleLanguageCandidates().empty());
    }
    // An empty variable counts as unset, so the search goes on to LANG.
    ScopedLingrelEnv noMessages("LC_MESSAGES", "");
    EXPECT_EQ(lingrel::LocaleLanguageCandidates(), (std::vector<std::string>{"de_DE", "de"}));
}

class LingrelLanguages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // t.only_english exists in this table alone, which lets the tests tell a fallback from a
        // direct hit.
        tables.Write("en.lang", "@name=English\n"
                                "t.both=Open\n"
                                "t.only_english=Range: %d to %d\n"
                                "IDD_T=Test\n");
        tables.Write("de.lang", "@name=Deutsch\n@name2=German\n"
                                "t.both=\xC3\x96"
                                "ffnen\n");
        tables.Write("pl.lang", "@name=Polski\n@name2=Polish\nt.both=Otw\xC3\xB3rz\n");
        // A table with no texts is still listed, but with inUse 0. The readme.txt beside it must
        // not be listed.
        tables.Write("xx.lang", "# nothing translated yet\n");
        tables.Write("readme.txt", "not a table\n");
    }
    TempTableFolder tables;
};

TEST_F(LingrelLanguages, LooksUpTheCurrentLanguageThenEnglishThenNothing)
{
    lingrel_init(tables.WRoot(), L"de");
    EXPECT_EQ(Text("t.both"), L"\u00D6ffnen");
    EXPECT_EQ(Text("t.only_english"), L"Range: %d to %d");
    // A key that is in no table, like an empty key, gives an empty string and not a null pointer.
    EXPECT_EQ(Text("ids_test_missing_everywhere"), L"");
    EXPECT_EQ(Text(""), L"");
    EXPECT_STREQ(lingrel_current()->id, L"de");
    EXPECT_STREQ(lingrel_current()->name, L"Deutsch");
    EXPECT_STREQ(lingrel_current()->name2, L"German");

    lingrel_init(tables.WRoot(), L"en");
    EXPECT_EQ(Text("t.both"), L"Open");
    EXPECT_STREQ(lingrel_current()->id, L"en");
}

TEST_F(LingrelLanguages, ALanguageWithoutATableFallsBackToEnglish)
{
    // One language without a table, one name holding a path to an existing table, and one that
    // differs from de.lang only in case. Each must end at English.
    for (const wchar_t* name : {L"fr", L"../de", L"DE"}) {
        lingrel_init(tables.WRoot(), name);
        EXPECT_STREQ(lingrel_current()->id, L"en") << name;
        EXPECT_EQ(Text("t.both"), L"Open") << name;
    }
}

TEST_F(LingrelLanguages, AutoTakesTheLanguageOfTheLocale)
{
    struct Case {
        const char* lang;
        const wchar_t* expected;
    };
    // Both stronger variables are cleared so that LANG alone decides.
    ScopedLingrelEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
    // pl_PL has no table of its own, so its second candidate, pl, is taken. French, the C locale
    // and an empty value end at English.
    for (const Case& c : {Case{"pl_PL.UTF-8", L"pl"}, Case{"de", L"de"}, Case{"fr_FR.UTF-8", L"en"}, Case{"C", L"en"},
                          Case{"", L"en"}}) {
        ScopedLingrelEnv lang("LANG", c.lang);
        lingrel_init(tables.WRoot(), L"auto");
        EXPECT_STREQ(lingrel_current()->id, c.expected) << c.lang;
    }
}

TEST_F(LingrelLanguages, ListsEveryTableSortedWithItsNamesAndATerminator)
{
    lingrel_init(tables.WRoot(), L"en");
    struct Expected {
        int inUse;
        const wchar_t *id, *name, *name2;
    };
    // Entries are ordered by id. A table without @name shows its id as the name, and a missing
    // @name2 becomes an empty string.
    const std::vector<Expected> expected{{1, L"de", L"Deutsch", L"German"},
                                         {1, L"en", L"English", L""},
                                         {1, L"pl", L"Polski", L"Polish"},
                                         {0, L"xx", L"xx", L""}};
    const LingrelLanguage* list = lingrel_list();
    size_t n = 0;
    for (; list[n].id; ++n) {
        // Stops the test before expected[n] is read past its end if the list is longer than
        // expected.
        ASSERT_LT(n, expected.size()) << "unexpected entry";
        EXPECT_EQ(list[n].inUse, expected[n].inUse) << n;
        EXPECT_STREQ(list[n].id, expected[n].id) << n;
        EXPECT_STREQ(list[n].name, expected[n].name) << n;
        EXPECT_STREQ(list[n].name2, expected[n].name2) << n;
    }
    EXPECT_EQ(n, expected.size());
}

TEST_F(LingrelLanguages, TextsStayValidAcrossALanguageChange)
{
    lingrel_init(tables.WRoot(), L"de");
    // The raw pointers are kept on purpose: what was handed out before the second lingrel_init
    // must still be readable after it.
    const wchar_t* german = lingrel_string("t.both");
    const LingrelLanguage* record = lingrel_current();
    const LingrelLanguage* list = lingrel_list();
    lingrel_init(tables.WRoot(), L"pl");
    EXPECT_EQ(Text("t.both"), L"Otw\u00F3rz");
    EXPECT_STREQ(german, L"\u00D6ffnen");
    EXPECT_STREQ(record->id, L"de");
    EXPECT_STREQ(list[0].id, L"de");
}

TEST_F(LingrelLanguages, LookupsFromManyThreadsWhileTheLanguageChanges)
{
    lingrel_init(tables.WRoot(), L"de");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // The readers only count mismatches, and the main thread checks the sum once they are done.
    // Any of the three translations is right for t.both, since a lookup may fall before or after a
    // switch, but t.only_english must read the same throughout.
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::wstring text = lingrel_string("t.both");
                if (text != L"\u00D6ffnen" && text != L"Otw\u00F3rz" && text != L"Open") ++bad;
                if (std::wcscmp(lingrel_string("t.only_english"), L"Range: %d to %d") != 0) ++bad;
            }
        });
    }
    for (int i = 0; i < 30; ++i) lingrel_init(tables.WRoot(), i % 3 == 0 ? L"pl" : i % 3 == 1 ? L"en" : L"de");
    // The readers loop until this is set, so it has to come before the joins.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(LingrelFolder, TheProgramsFolderArgumentMeansTheResourceFolder)
{
    TempTableFolder res;
    res.Write("lang/en.lang", "t.where=resource folder\n");
    {
        ScopedLingrelEnv env("PELLIMO_RES_DIR", res.Root().string().c_str());
        // This folder argument is not used as a path here: the table is read from the lang folder
        // under PELLIMO_RES_DIR.
        lingrel_init(L"..\\lingrel", L"en");
        EXPECT_EQ(Text("t.where"), L"resource folder");
    }
    // Without the variable the program falls back to the tables of the source tree.
    ScopedLingrelEnv env("PELLIMO_RES_DIR", nullptr);
    lingrel_init(L"..\\lingrel", L"en");
    // An empty text shows that the table of the first block is no longer in use.
    EXPECT_EQ(Text("t.where"), L"");
    EXPECT_NE(Text("ids_memory"), L"");
}

TEST(LingrelFolder, TheRealEnglishTableHasTheFallbackPair)
{
    lingrel_init(L"..\\lingrel", L"en");
    // Callers fall back from the first to the second; both must exist.
    EXPECT_NE(Text("ids_memoryx86"), L"");
    EXPECT_NE(Text("ids_memory"), L"");
    EXPECT_NE(Text("ids_actionfailed"), L"");
    EXPECT_STREQ(lingrel_current()->id, L"en");
    EXPECT_EQ(lingrel_current()->inUse, 1);
}

TEST(LingrelFolder, NoEnglishTableGivesEmptyTextsNotACrash)
{
    TempTableFolder empty;
    // Even with no table the current language is reported as en, and the list holds nothing but
    // its terminator.
    lingrel_init(empty.WRoot(), L"auto");
    EXPECT_EQ(Text("ids_memory"), L"");
    EXPECT_STREQ(lingrel_current()->id, L"en");
    EXPECT_EQ(lingrel_list()[0].id, nullptr);
}
