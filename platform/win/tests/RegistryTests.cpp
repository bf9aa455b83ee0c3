/*
 * Exercises a Windows-style registry interface kept in a text file on a POSIX system, through its
 * wide and char calls and through the store and parser below them. Fixture tests work on a key
 * named after the running test in the per-user store, then look at the file itself with a second
 * Store or ParseStore to tell what was written from what the process merely remembers. The damage
 * tests write a known sample, spoil the file, read again and expect the readable values, a warning
 * and a copy set aside. XDG_CONFIG_HOME has to point to a scratch folder before anything here
 * runs.
 */
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "win/Registry.h"
#include "win/RegistryStore.h"
#include "win/Utf8.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Typed LONG like the results of the registry calls, so comparisons in the test macros do not mix
// signed and unsigned.
constexpr LONG kOk = ERROR_SUCCESS;

// Gives the error codes the same LONG type, for the same reason as kOk.
LONG RegResult(DWORD code) { return static_cast<LONG>(code); }

// The variable must be set: building a std::string from the null that getenv returns otherwise is
// undefined.
std::string StoreFolder() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/brennomar"; }
std::string StoreFile() { return StoreFolder() + "/hkcu.reg"; }

// A file that cannot be opened reads as an empty string. Binary mode keeps the bytes exact, which
// the comparisons with damaged copies rely on.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file by rename, as a writer would: a change made in place within the same
// clock tick as the last write could not be told from the file's size and times.
void WriteTextFile(const std::string& path, const std::string& text)
{
    {
        // The inner block closes and flushes the stream before the rename, so the complete text is
        // what appears under the final name.
        std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(path + ".new", path);
}

// The store folder is shared by the tests, so copies set aside by earlier tests are listed too;
// callers compare counts from before and after. The folder must exist, or the iterator throws.
std::vector<std::string> DamagedCopies()
{
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(StoreFolder()))
        if (entry.path().filename().string().rfind("hkcu.reg.damaged-", 0) == 0) copies.push_back(entry.path());
    return copies;
}

// Runs body in `count` forked processes that start together; true when all return 0.
bool RunInChildProcesses(int count, const std::function<int(int)>& body)
{
    // The pipe is a starting gate: nothing is ever written to it, and the end of file that comes
    // when its last write end closes lets the children go.
    int gate[2];
    if (pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // Without this the child would itself hold a write end open and its read would never
            // see the end of file.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1); // returns when the parent closes the pipe
            // Leaves without running exit handlers, static destructors or stdio flushes inherited
            // from the parent, which would otherwise happen once more in each child. The body's
            // result becomes the exit status.
            _exit(body(i));
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // Closes the last write end once the forks are done, which releases the waiting children
    // together.
    close(gate[1]);
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The wait comes before this test of `ok`, so the remaining children are still collected
        // after one has failed. A child ended by a signal counts as a failure as well.
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// Goes through the wide call set and stores the four bytes of the value as they lie in memory.
// Returns the call's own result, so tests can expect errors from it.
LONG PutDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Gives nullopt for every failure alike: a missing value, a deleted key, a handle without read
// access, another type or another size. Tests that need the exact code call RegQueryValueEx
// themselves.
std::optional<DWORD> GetDword(HKEY key, const wchar_t* name)
{
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != kOk ||
        type != REG_DWORD || size != 4)
        return std::nullopt;
    return value;
}

// A size of zero gives an empty vector, so values without data compare equal to the empty lists in
// the test tables.
std::vector<BYTE> ByteVec(const void* data, std::size_t size)
{
    auto p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// Each test works below its own key, so tests can share one process and store.
class RegistryTest : public ::testing::Test {
protected:
    // Removes what an aborted earlier run may have left before creating the key, so each test
    // begins with an empty one. The result of the delete is not checked because the key is
    // normally absent.
    void SetUp() override
    {
        path_ = std::string("Software\\Brennomar\\Test\\") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        widePath_ = win::FromUtf8(path_);
        RegDeleteTree(HKEY_CURRENT_USER, path_.c_str());
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, widePath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  kOk);
    }
    // Deletes by path from the root, after the handle is closed. The result is ignored, since a
    // test may already have removed its own key.
    void TearDown() override
    {
        RegCloseKey(key_);
        RegDeleteTree(HKEY_CURRENT_USER, widePath_.c_str());
    }

    // What a fresh process would read from the file for a value of this test's key.
    std::optional<win::reg::Value> ValueOnDisk(const std::string& name)
    {
        // A separate Store has to load the file itself, so changes held in the process-wide store
        // and not yet written do not show here.
        win::reg::Store fresh(StoreFolder(), "hkcu.reg");
        // Held until the method returns, because `key` and `value` point into the tree that Read
        // hands out by reference.
        std::lock_guard lock(fresh.Mutex());
        const win::reg::Key* key = &fresh.Read();
        std::stringstream parts(path_);
        std::string part;
        while (key && std::getline(parts, part, '\\')) key = key->Child(win::reg::FoldName(part));
        // The walk above stops at the first missing component, so an absent key and an absent
        // value both come back as nullopt. Names are folded first because the tree is searched by
        // folded name.
        if (!key) return std::nullopt;
        win::reg::Value* value = const_cast<win::reg::Key*>(key)->FindValue(win::reg::FoldName(name));
        if (!value) return std::nullopt;
        // Returned as a copy, since the tree belongs to `fresh` and is gone once this method ends.
        return *value;
    }

    // Relative to HKEY_CURRENT_USER and four components long: Software, Brennomar, Test and the
    // test's name. KeysReachTheDepthLimitAndNoFurther counts on that number.
    std::string path_;
    std::wstring widePath_;
    HKEY key_ = nullptr;
};

// One row of the round-trip table. The bytes need not suit the type: "short dword" has two bytes
// under REG_DWORD and must come back as two.
struct TypedBytes {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
};

// Stores the same data through both call sets under separate names and compares what is read back
// with what was given, then with what the file holds.
TEST_F(RegistryTest, EveryTypeRoundTripsThroughBothCallSetsAndTheFile)
{
    // The quotes, backslash and tab in a name, and the newline and quote among the data bytes,
    // would break a line-based file if they were written unescaped. The empty and odd-sized
    // entries show that length is kept apart from type.
    const std::vector<TypedBytes> raw = {
        {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {"binary \"quoted\" \\ name\t", REG_BINARY, {0, 1, 0xFF, '"', '\\', '\n', 0x7F}},
        {"empty binary", REG_BINARY, {}},
        {"none", REG_NONE, {9, 8}},
        {"short dword", REG_DWORD, {1, 2}},
        {"big endian", REG_DWORD_BIG_ENDIAN, {0, 0, 1, 0}},
    };
    for (const TypedBytes& c : raw) {
        SCOPED_TRACE(c.name);
        // The prefixes "c " and "w " keep the two call sets from overwriting each other's value,
        // so neither can pass on the other's data.
        std::string charName = std::string("c ") + c.name;
        std::wstring wideName = win::FromUtf8(std::string("w ") + c.name);
        ASSERT_EQ(RegSetValueEx(key_, charName.c_str(), 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  kOk);
        ASSERT_EQ(RegSetValueEx(key_, wideName.c_str(), 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  kOk);
        for (int wide = 0; wide < 2; ++wide) {
            BYTE buffer[64];
            // Size goes in as the room in the buffer and comes back as the bytes stored, so it is
            // set anew for each query.
            DWORD type = 0, size = sizeof buffer;
            LONG rc = wide ? RegQueryValueEx(key_, wideName.c_str(), nullptr, &type, buffer, &size)
                           : RegQueryValueEx(key_, charName.c_str(), nullptr, &type, buffer, &size);
            ASSERT_EQ(rc, kOk);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(ByteVec(buffer, size), c.bytes);
        }
        std::optional<win::reg::Value> onDisk = ValueOnDisk(charName);
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(onDisk->type, c.type);
        EXPECT_EQ(ByteVec(onDisk->data.data(), onDisk->data.size()), c.bytes);
    }

    // Text: each call set reads its own strings back, sized in its own units, and the other
    // set's strings converted.
    const std::vector<std::wstring> texts = {L"", L"plain", L"quote \" backslash \\ newline \n tab \t end",
                                             L"Gr\u00fcn \u20ac \U0001D11E"};
    // Both text types go through the same conversions, and the names are reused, so the second
    // round also replaces values with ones of another type.
    for (DWORD type : {REG_SZ, REG_EXPAND_SZ}) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            const std::wstring& wide = texts[i];
            std::string utf8 = win::ToUtf8(wide);
            std::wstring wideName = L"wide text " + std::to_wstring(i);
            std::string charName = "char text " + std::to_string(i);
            // Sizes are in bytes and include the terminator. The last text has 8 characters: with
            // a four-byte wchar_t that is (8 + 1) * 4 = 36 bytes here, and 14 + 1 = 15 bytes in
            // the char call below.
            ASSERT_EQ(RegSetValueEx(key_, wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(wide.c_str()),
                                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
                      kOk);
            ASSERT_EQ(RegSetValueEx(key_, charName.c_str(), 0, type, reinterpret_cast<const BYTE*>(utf8.c_str()),
                                    static_cast<DWORD>(utf8.size() + 1)),
                      kOk);
            // Two names read by two call sets give four combinations, so each set meets a string
            // it wrote itself and one the other set wrote.
            for (const std::string& name : {win::ToUtf8(wideName), charName}) {
                wchar_t wbuf[64];
                DWORD wtype = 0, wsize = sizeof wbuf;
                ASSERT_EQ(RegQueryValueEx(key_, win::FromUtf8(name).c_str(), nullptr, &wtype,
                                          reinterpret_cast<BYTE*>(wbuf), &wsize),
                          kOk);
                EXPECT_EQ(wtype, type);
                EXPECT_EQ(wsize, (wide.size() + 1) * sizeof(wchar_t));
                EXPECT_EQ(std::wstring(wbuf), wide);
                char cbuf[64];
                DWORD ctype = 0, csize = sizeof cbuf;
                ASSERT_EQ(RegQueryValueEx(key_, name.c_str(), nullptr, &ctype, reinterpret_cast<BYTE*>(cbuf), &csize),
                          kOk);
                EXPECT_EQ(csize, utf8.size() + 1);
                EXPECT_EQ(std::string(cbuf), utf8);
            }
            std::optional<win::reg::Value> onDisk = ValueOnDisk(charName);
            ASSERT_TRUE(onDisk);
            EXPECT_EQ(onDisk->type, type);
            // The data in the store has no terminator, although both calls above passed one; the
            // read calls put it back in their own unit.
            EXPECT_EQ(onDisk->data, utf8);
        }
    }

    // Bytes that are not UTF-8 come back unchanged to the char calls, also from the file.
    const char odd[] = "a\xff\xfe\x01z";
    // sizeof counts the terminator, so six bytes go in and six come back, while the file holds the
    // five in front of it. A detour through wide text could not keep 0xFF and 0xFE as they are.
    ASSERT_EQ(RegSetValueEx(key_, "odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), sizeof odd), kOk);
    char back[16];
    DWORD size = sizeof back;
    ASSERT_EQ(RegQueryValueEx(key_, "odd", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), kOk);
    EXPECT_EQ(std::string(back, size), std::string(odd, sizeof odd));
    ASSERT_TRUE(ValueOnDisk("odd"));
    EXPECT_EQ(ValueOnDisk("odd")->data, "a\xff\xfe\x01z");

    // REG_MULTI_SZ: strings with their NULs and the list's closing NUL, in both sets.
    const wchar_t wideList[] = L"one\0zwei \u00e4\0";
    // The array has 12 units: "one" and its NUL, six characters and their NUL, and the NUL that
    // the literal adds, which closes the list.
    ASSERT_EQ(RegSetValueEx(key_, L"list", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(wideList), sizeof wideList),
              kOk);
    char listBuf[32];
    size = sizeof listBuf;
    ASSERT_EQ(RegQueryValueEx(key_, "list", nullptr, nullptr, reinterpret_cast<BYTE*>(listBuf), &size), kOk);
    // 13 bytes, one more than the wide units, because the umlaut takes two bytes in UTF-8. The
    // explicit length is needed, as a plain C string would end at the first NUL.
    EXPECT_EQ(std::string(listBuf, size), std::string("one\0zwei \xc3\xa4\0\0", 13));
    wchar_t wideBack[32];
    size = sizeof wideBack;
    ASSERT_EQ(RegQueryValueEx(key_, L"list", nullptr, nullptr, reinterpret_cast<BYTE*>(wideBack), &size), kOk);
    EXPECT_EQ(std::wstring(wideBack, size / sizeof(wchar_t)), std::wstring(wideList, 12));
    ASSERT_TRUE(ValueOnDisk("list"));
    // 12 bytes: the store keeps the NUL of each string and leaves out the one that closes the
    // list.
    EXPECT_EQ(ValueOnDisk("list")->data, std::string("one\0zwei \xc3\xa4\0", 12));
}

// Uses two handles to one key, opened under different spellings and through different call sets,
// so a fold that differed between the sets would show up as a second key.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    HKEY section = nullptr, again = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(key_, L"Edf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &section, &disposition), kOk);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(RegCreateKeyEx(key_, "EDF", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, &disposition), kOk);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(PutDword(section, L"Alpha", 1), kOk);
    // Written through the second handle and read back through the first, which works only if both
    // stand for the same key.
    ASSERT_EQ(PutDword(again, L"ALPHA", 2), kOk);
    EXPECT_EQ(GetDword(section, L"alpha"), 2u);
    ASSERT_EQ(PutDword(section, L"\u00c4rger", 3), kOk); // non-ASCII letters fold too
    EXPECT_EQ(GetDword(again, L"\u00e4RGER"), 3u);

    // One key with one value each, under the names they were first given.
    wchar_t name[32];
    // Room in characters on the way in, length of the name on the way out, hence the reset before
    // each of the calls below.
    DWORD length = 32;
    ASSERT_EQ(RegEnumKeyEx(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(std::wstring(name), L"Edf");
    length = 32;
    // A second entry here would mean that "EDF" had been created beside "Edf".
    EXPECT_EQ(RegEnumKeyEx(key_, 1, name, &length, nullptr, nullptr, nullptr, nullptr), RegResult(ERROR_NO_MORE_ITEMS));
    length = 32;
    ASSERT_EQ(RegEnumValue(section, 0, name, &length, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(std::wstring(name), L"Alpha");
    length = 32;
    ASSERT_EQ(RegEnumValue(section, 1, name, &length, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(std::wstring(name), L"\u00c4rger");
    length = 32;
    EXPECT_EQ(RegEnumValue(section, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
              RegResult(ERROR_NO_MORE_ITEMS));

    // Opens by full path from the root, with yet another spelling in the last component, to cover
    // lookup by path as well as below a handle.
    HKEY viaPath = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, (path_ + "\\eDF").c_str(), 0, KEY_READ, &viaPath), kOk);
    EXPECT_EQ(GetDword(viaPath, L"ALPHA"), 2u);
    for (HKEY k : {section, again, viaPath}) EXPECT_EQ(RegCloseKey(k), kOk);
    // A closed handle must be recognised as such and not reach a key again.
    EXPECT_EQ(RegCloseKey(section), RegResult(ERROR_INVALID_HANDLE));
}

// Checks the contract by which callers size their buffers: ask with a null buffer, get the size in
// bytes, then read.
TEST_F(RegistryTest, SizesFollowTheWindowsRules)
{
    const wchar_t hello[] = L"hello";
    ASSERT_EQ(RegSetValueEx(key_, L"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(hello), sizeof hello), kOk);

    // Size only.
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(key_, L"text", nullptr, &type, nullptr, &size), kOk);
    EXPECT_EQ(type, REG_SZ);
    // Five letters and the terminator, counted in bytes of the caller's own character type. The
    // char query below gets 6 for the same value.
    EXPECT_EQ(size, 6 * sizeof(wchar_t));
    size = 0;
    ASSERT_EQ(RegQueryValueEx(key_, "text", nullptr, nullptr, nullptr, &size), kOk);
    EXPECT_EQ(size, 6u);

    // Too small: ERROR_MORE_DATA with the size needed, the buffer untouched.
    wchar_t small[3] = {L'x', L'x', L'x'};
    // Three wide characters against the six needed. The size is overwritten with the full need, so
    // a caller can allocate and try again.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key_, L"text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              RegResult(ERROR_MORE_DATA));
    EXPECT_EQ(size, 6 * sizeof(wchar_t));
    EXPECT_EQ(small[0], L'x');
    // Five bytes would hold the letters but not the terminator, and that must fail too rather than
    // yield unterminated text.
    char smallChars[5];
    size = sizeof smallChars;
    EXPECT_EQ(RegQueryValueEx(key_, "text", nullptr, nullptr, reinterpret_cast<BYTE*>(smallChars), &size),
              RegResult(ERROR_MORE_DATA));
    EXPECT_EQ(size, 6u);

    // Exactly enough.
    wchar_t exact[6];
    // The boundary from the other side: a buffer of precisely the needed size is accepted.
    size = sizeof exact;
    ASSERT_EQ(RegQueryValueEx(key_, L"text", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size), kOk);
    EXPECT_EQ(std::wstring(exact), L"hello");

    // A text given without its terminator still reads back terminated.
    ASSERT_EQ(RegSetValueEx(key_, "bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), kOk);
    char bare[8];
    size = sizeof bare;
    ASSERT_EQ(RegQueryValueEx(key_, "bare", nullptr, nullptr, reinterpret_cast<BYTE*>(bare), &size), kOk);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(bare), "abc");

    // Binary and DWORD.
    std::vector<BYTE> blob(10, 7);
    ASSERT_EQ(RegSetValueEx(key_, L"blob", 0, REG_BINARY, blob.data(), 10), kOk);
    BYTE nine[9];
    size = sizeof nine;
    // For binary data nothing is added: ten bytes stored are ten bytes needed, and nine are one
    // too few.
    EXPECT_EQ(RegQueryValueEx(key_, L"blob", nullptr, nullptr, nine, &size), RegResult(ERROR_MORE_DATA));
    EXPECT_EQ(size, 10u);

    // Missing values and bad arguments.
    size = 4;
    EXPECT_EQ(RegQueryValueEx(key_, L"missing", nullptr, nullptr, nine, &size), RegResult(ERROR_FILE_NOT_FOUND));
    // A buffer without a size is refused, as its room would be unknown.
    EXPECT_EQ(RegQueryValueEx(key_, L"blob", nullptr, nullptr, nine, nullptr), RegResult(ERROR_INVALID_PARAMETER));
    // Null data goes with a size of zero at most; here four bytes are claimed.
    EXPECT_EQ(RegSetValueEx(key_, L"x", 0, REG_BINARY, nullptr, 4), RegResult(ERROR_INVALID_PARAMETER));

    // The default (unnamed) value: NULL and "" are the same name.
    ASSERT_EQ(PutDword(key_, nullptr, 42), kOk);
    EXPECT_EQ(GetDword(key_, L""), 42u);
    DWORD value = 0;
    size = sizeof value;
    ASSERT_EQ(RegQueryValueEx(key_, "", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), kOk);
    EXPECT_EQ(value, 42u);
}

TEST_F(RegistryTest, EnumerationListsKeysByNameAndValuesInOrderOfCreation)
{
    // Created out of order on purpose: the listing below comes back sorted by name, whatever the
    // order of creation.
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), kOk);
        RegCloseKey(sub);
    }
    std::vector<std::string> keys;
    for (DWORD i = 0;; ++i) {
        char name[16];
        DWORD length = sizeof name;
        FILETIME time{1, 1};
        LONG rc = RegEnumKeyEx(key_, i, name, &length, nullptr, nullptr, nullptr, &time);
        // The sole way out of the loop on success. Another error ends the test at the assertion
        // below, so a failing call cannot make it run forever.
        if (rc == RegResult(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(rc, kOk);
        // The length of a name leaves out the terminator, unlike the size of a text value, which
        // includes it.
        EXPECT_EQ(length, std::strlen(name));
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    // A name buffer too small: ERROR_MORE_DATA and the length needed.
    wchar_t tiny[3];
    DWORD length = 3;
    EXPECT_EQ(RegEnumKeyEx(key_, 0, tiny, &length, nullptr, nullptr, nullptr, nullptr), RegResult(ERROR_MORE_DATA));
    // "Alpha" has five characters; the NUL is not counted, so a caller has to add one when
    // allocating.
    EXPECT_EQ(length, 5u);

    for (const wchar_t* name : {L"zeta", L"eta", L"theta"}) ASSERT_EQ(PutDword(key_, name, 7), kOk);
    // Made too long for the 8-byte data buffer in the loop below, so one entry of the enumeration
    // fails on its data while its name still fits.
    std::wstring big(100, L'b');
    ASSERT_EQ(RegSetValueEx(key_, L"big", 0, REG_SZ, reinterpret_cast<const BYTE*>(big.c_str()),
                            static_cast<DWORD>((big.size() + 1) * sizeof(wchar_t))),
              kOk);
    std::vector<std::wstring> values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16];
        DWORD nameLength = 16, type = 0;
        BYTE data[8];
        DWORD size = sizeof data;
        LONG rc = RegEnumValue(key_, i, name, &nameLength, nullptr, &type, data, &size);
        if (rc == RegResult(ERROR_NO_MORE_ITEMS)) break;
        // With ERROR_MORE_DATA for the data the name has still been filled in, and the enumeration
        // goes on with the next index. The size reported is 100 letters and the terminator.
        if (std::wstring(name) == L"big") {
            EXPECT_EQ(rc, RegResult(ERROR_MORE_DATA));
            EXPECT_EQ(size, 101 * sizeof(wchar_t));
        } else {
            ASSERT_EQ(rc, kOk);
            EXPECT_EQ(type, REG_DWORD);
            EXPECT_EQ(size, 4u);
        }
        values.push_back(name);
    }
    // Order of creation, not of name: sorted, "big" would come first and "zeta" last.
    EXPECT_EQ(values, (std::vector<std::wstring>{L"zeta", L"eta", L"theta", L"big"}));
}

TEST_F(RegistryTest, DeletingKeysValuesAndTrees)
{
    HKEY a = nullptr, leaf = nullptr;
    // One call creates the missing keys a and b on the way to the leaf, which the deletions below
    // rely on.
    ASSERT_EQ(RegCreateKeyEx(key_, L"a\\b\\leaf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &leaf, nullptr), kOk);
    ASSERT_EQ(RegOpenKeyEx(key_, L"a", 0, KEY_ALL_ACCESS, &a), kOk);
    ASSERT_EQ(PutDword(a, L"v", 1), kOk);
    ASSERT_EQ(PutDword(leaf, L"v", 2), kOk);

    // Deletes under another case than the one the value was created with; the second attempt then
    // finds nothing.
    EXPECT_EQ(RegDeleteValue(a, L"V"), kOk);
    EXPECT_EQ(RegDeleteValue(a, L"v"), RegResult(ERROR_FILE_NOT_FOUND));
    // A key with subkeys stays; a leaf goes.
    EXPECT_EQ(RegDeleteKey(key_, L"a"), RegResult(ERROR_ACCESS_DENIED));
    // Works while `leaf` is still open on that key. The handle stays valid as a handle, but its
    // key is gone.
    EXPECT_EQ(RegDeleteKey(key_, L"a\\b\\LEAF"), kOk);
    EXPECT_EQ(RegDeleteKey(key_, L"a\\b\\leaf"), RegResult(ERROR_FILE_NOT_FOUND));
    // The open handle of a deleted key reports it.
    EXPECT_EQ(GetDword(leaf, L"v"), std::nullopt);
    DWORD size = 0;
    // GetDword shows merely that the read failed, so the exact code is asked for here. It differs
    // from that of a missing value, and the write below must not bring the key back.
    EXPECT_EQ(RegQueryValueEx(leaf, L"v", nullptr, nullptr, nullptr, &size), RegResult(ERROR_KEY_DELETED));
    EXPECT_EQ(PutDword(leaf, L"v", 3), RegResult(ERROR_KEY_DELETED));

    // The tree goes whole; a null subkey empties the key but keeps it.
    HKEY deep = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key_, "a\\b\\c\\d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep, nullptr), kOk);
    RegCloseKey(deep);
    EXPECT_EQ(RegDeleteTree(key_, "A\\b"), kOk);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key_, L"a\\b", 0, KEY_READ, &probe), RegResult(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(probe, nullptr);
    // Gives the key a value as well, so the call below has more than an empty subkey to remove.
    ASSERT_EQ(PutDword(a, L"w", 4), kOk);
    // Takes "a" away under its open handle; the test's own key stays, as the open two lines down
    // shows.
    EXPECT_EQ(RegDeleteTree(key_, nullptr), kOk);
    EXPECT_EQ(RegOpenKeyEx(key_, L"a", 0, KEY_READ, &probe), RegResult(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, widePath_.c_str(), 0, KEY_READ, &probe), kOk);
    RegCloseKey(probe);
    // Unlike the null-subkey call above, this one removes the named key itself. TearDown then
    // finds nothing left to delete, which it accepts.
    EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, widePath_.c_str()), kOk);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, widePath_.c_str(), 0, KEY_READ, &probe), RegResult(ERROR_FILE_NOT_FOUND));
    RegCloseKey(a);
    RegCloseKey(leaf);
}

TEST_F(RegistryTest, HandlesKeepTheirAccessAndNamesAreChecked)
{
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, widePath_.c_str(), 0, KEY_READ, &readOnly), kOk);
    EXPECT_EQ(PutDword(readOnly, L"x", 1), RegResult(ERROR_ACCESS_DENIED));
    HKEY sub = nullptr;
    // Creating a subkey counts as writing to the parent, even though full access is asked for on
    // the new key.
    EXPECT_EQ(RegCreateKeyEx(readOnly, L"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              RegResult(ERROR_ACCESS_DENIED));
    ASSERT_EQ(PutDword(key_, L"x", 1), kOk);
    // The handle limits what may be done through it, not what it sees: a value written through
    // another handle shows up at once.
    EXPECT_EQ(GetDword(readOnly, L"x"), 1u);
    HKEY writeOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, widePath_.c_str(), 0, KEY_WRITE, &writeOnly), kOk);
    DWORD size = 0;
    // Write access does not include reading, and even a query for the size alone is refused.
    EXPECT_EQ(RegQueryValueEx(writeOnly, L"x", nullptr, nullptr, nullptr, &size), RegResult(ERROR_ACCESS_DENIED));
    RegCloseKey(readOnly);
    RegCloseKey(writeOnly);

    // In turn: an empty component in the middle, an empty one at the start, a control character,
    // and a byte that is not UTF-8. Value names are less strict, as the round-trip test stores one
    // with a tab.
    for (const char* bad : {"a\\\\b", "\\a", "tab\there", "x\xff"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RegCreateKeyEx(key_, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  RegResult(ERROR_INVALID_PARAMETER));
        // A refused call leaves no handle behind for the caller to close by mistake.
        EXPECT_EQ(sub, nullptr);
    }
    EXPECT_EQ(
        RegCreateKeyEx(key_, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
        RegResult(ERROR_INVALID_PARAMETER));
    // A single backslash at the end is tolerated, in contrast to the empty components above.
    ASSERT_EQ(RegCreateKeyEx(key_, "trailing\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), kOk);
    RegCloseKey(sub);
    // A number that was never given out as a handle must be turned down, not used as a pointer.
    EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(std::uintptr_t{12345}), L"x", 0, KEY_READ, &sub),
              RegResult(ERROR_INVALID_HANDLE));
}

// Guards the user's real settings: the other tests delete whole trees, so the store has to lie
// outside the normal configuration folder.
TEST_F(RegistryTest, StoreLivesUnderTheTestConfigFolder)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(xdg, nullptr);
    // Takes the home folder from the user database and not from HOME, which a test environment may
    // have pointed elsewhere.
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // weakly_canonical resolves links and accepts paths that do not exist yet, so the two folders
    // are compared by place and not by spelling.
    EXPECT_NE(std::filesystem::weakly_canonical(xdg),
              std::filesystem::weakly_canonical(std::string(pw->pw_dir) + "/.config"));
    EXPECT_EQ(win::reg::Store::CurrentUser().Folder(), std::string(xdg) + "/brennomar");

    ASSERT_EQ(PutDword(key_, L"LocationProbe", 5), kOk);
    std::string text = ReadTextFile(StoreFile());
    // Looks into the file itself, to show that a write really lands in this folder.
    EXPECT_NE(text.find("\"LocationProbe\"=dword:00000005"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::string(std::getenv("HOME")) + "/.config/brennomar"));
    // No temporary files are left behind.
    for (const auto& entry : std::filesystem::directory_iterator(StoreFolder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// Without a transaction around the read and the write, both processes could read the same number
// and one increment would be lost. The end value reveals any such loss.
TEST_F(RegistryTest, TwoProcessesIncrementingInTransactionsEndAtTheSum)
{
    ASSERT_EQ(PutDword(key_, L"Counter", 0), kOk);
    // A local copy, so that the lambda captures the handle by value. The children use it after the
    // fork, which means handles must survive into a forked process.
    HKEY key = key_;
    bool ok = RunInChildProcesses(2, [key](int) {
        for (int i = 0; i < 1000; ++i) {
            // Begun before the read and ended with each pass of the loop, so the other process
            // gets its turn between increments.
            win::RegistryTransaction transaction;
            if (transaction.Status() != kOk) return 1;
            std::optional<DWORD> value = GetDword(key, L"Counter");
            if (!value || PutDword(key, L"Counter", *value + 1) != kOk) return 2;
        }
        return 0;
    });
    EXPECT_TRUE(ok);
    // 2 processes times 1000 increments. The parent has to take up the children's writes, since it
    // last wrote 0 itself.
    EXPECT_EQ(GetDword(key_, L"Counter"), 2000u);
}

// Uses no transactions: each single write must keep what the other processes added in the
// meantime. A process that wrote back its own older view would drop their values.
TEST_F(RegistryTest, ProcessesWritingDifferentValuesLoseNone)
{
    HKEY key = key_;
    bool ok = RunInChildProcesses(3, [key](int child) {
        for (int i = 0; i < 100; ++i) {
            // Child number and counter make 300 distinct names, p0_0 to p2_99, so no write
            // replaces another.
            std::wstring name = L"p" + std::to_wstring(child) + L"_" + std::to_wstring(i);
            if (PutDword(key, name.c_str(), static_cast<DWORD>(i)) != kOk) return 1;
        }
        return 0;
    });
    EXPECT_TRUE(ok);
    for (int child = 0; child < 3; ++child)
        for (int i = 0; i < 100; ++i) {
            std::wstring name = L"p" + std::to_wstring(child) + L"_" + std::to_wstring(i);
            EXPECT_EQ(GetDword(key_, name.c_str()), static_cast<DWORD>(i)) << win::ToUtf8(name);
        }
}

// The counterpart within one process: a lock between processes alone might not hold back threads
// that share it, so transactions must exclude other threads too.
TEST_F(RegistryTest, ThreadsIncrementingInTransactionsEndAtTheSum)
{
    ASSERT_EQ(PutDword(key_, L"Counter", 0), kOk);
    // Atomic because four threads may add to it. Failures are counted here and checked after the
    // join, on the test's own thread.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                win::RegistryTransaction transaction;
                std::optional<DWORD> value = GetDword(key_, L"Counter");
                if (!value || PutDword(key_, L"Counter", *value + 1) != kOk) ++failures;
            }
        });
    // Joined before the checks and before the test returns, as the threads hold references to its
    // locals.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads times 250 increments.
    EXPECT_EQ(GetDword(key_, L"Counter"), 1000u);
}

TEST_F(RegistryTest, AnotherProcessesChangeIsSeen)
{
    ASSERT_EQ(PutDword(key_, L"Shared", 1), kOk);
    // This read comes before the child's write, so a value remembered in this process would still
    // be 1 and show up in the last check.
    ASSERT_EQ(GetDword(key_, L"Shared"), 1u);
    HKEY key = key_;
    ASSERT_TRUE(RunInChildProcesses(1, [key](int) { return PutDword(key, L"Shared", 2) == kOk ? 0 : 1; }));
    EXPECT_EQ(GetDword(key_, L"Shared"), 2u);
}

// Covers nesting: the end of an inner transaction writes nothing while an outer one is open.
TEST_F(RegistryTest, TransactionWritesReachTheFileWhenTheOutermostEnds)
{
    {
        win::RegistryTransaction outer;
        ASSERT_EQ(outer.Status(), kOk);
        {
            win::RegistryTransaction inner;
            ASSERT_EQ(PutDword(key_, L"Pending", 9), kOk);
        }
        // Seen inside the process at once, written to the file only at the end.
        EXPECT_EQ(GetDword(key_, L"Pending"), 9u);
        // The inner transaction has ended by now, yet a store reading from the file does not see
        // the value.
        EXPECT_FALSE(ValueOnDisk("Pending"));
        // A second change after the inner end. That 10 and not 9 is found in the file shows that
        // the outer transaction was still collecting changes.
        ASSERT_EQ(PutDword(key_, L"Pending", 10), kOk);
    }
    std::optional<win::reg::Value> onDisk = ValueOnDisk("Pending");
    ASSERT_TRUE(onDisk);
    // The DWORD 10 as four bytes, lowest first; the explicit length keeps the zero bytes.
    EXPECT_EQ(onDisk->data, std::string("\x0a\0\0\0", 4));

    {
        win::RegistryTransaction transaction;
        ASSERT_EQ(PutDword(key_, L"Committed", 1), kOk);
        EXPECT_EQ(transaction.Commit(), kOk);
        // Checked while the transaction object is still alive, so it was Commit and not the
        // destructor that wrote.
        EXPECT_TRUE(ValueOnDisk("Committed"));
    }
}

// Damage to the file on disk -----------------------------------------------------------------

class RegistryDamageTest : public RegistryTest {
protected:
    // Values a1..a3 in key A and b1..b3 in key B (B's lines come after A's in the file).
    void WriteSample()
    {
        // Six values with different numbers, 1 to 3 and 11 to 13, so a test can tell by the
        // results how far reading got. Keys A and B are filled in turn, but the file groups the
        // lines by key.
        HKEY a = nullptr, b = nullptr;
        ASSERT_EQ(RegCreateKeyEx(key_, L"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr), kOk);
        ASSERT_EQ(RegCreateKeyEx(key_, L"B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &b, nullptr), kOk);
        for (DWORD i = 1; i <= 3; ++i) {
            ASSERT_EQ(PutDword(a, (L"a" + std::to_wstring(i)).c_str(), i), kOk);
            ASSERT_EQ(PutDword(b, (L"b" + std::to_wstring(i)).c_str(), 10 + i), kOk);
        }
        RegCloseKey(a);
        RegCloseKey(b);
        // Taken after the sample is written and before the test does its damage, so ExpectSetAside
        // can ask for precisely one new copy.
        copiesBefore_ = DamagedCopies().size();
    }

    // Reads every sample value (this is when the damage is found) and returns stderr.
    std::string ReadSample(std::vector<std::optional<DWORD>>& values)
    {
        ::testing::internal::CaptureStderr();
        // Filled with six entries in the order a1 to a3, b1 to b3, which is the order of the lines
        // in the file. Entries that cannot be read are kept as nullopt.
        values.clear();
        for (const wchar_t* sub : {L"A", L"B"}) {
            HKEY k = nullptr;
            // The result is not checked: if the key was lost with the damage, `k` stays null and
            // three empty entries are added below, so positions do not shift.
            RegOpenKeyEx(key_, sub, 0, KEY_READ, &k);
            for (int i = 1; i <= 3; ++i) {
                std::wstring name = std::wstring(1, static_cast<wchar_t>(std::towlower(sub[0]))) + std::to_wstring(i);
                values.push_back(k ? GetDword(k, name.c_str()) : std::nullopt);
            }
            if (k) RegCloseKey(k);
        }
        return ::testing::internal::GetCapturedStderr();
    }

    // Expects the complete set of consequences: a warning that names the copy, one more copy with
    // the damaged bytes unchanged, and a store file that parses without a problem although nothing
    // but reads has happened since.
    void ExpectSetAside(const std::string& damagedText, const std::string& warning)
    {
        EXPECT_NE(warning.find("damaged"), std::string::npos) << warning;
        std::vector<std::string> copies = DamagedCopies();
        ASSERT_EQ(copies.size(), copiesBefore_ + 1);
        bool found = false;
        // Searches all copies, as the folder is listed in no particular order and may hold those
        // of earlier tests.
        for (const std::string& copy : copies) found = found || ReadTextFile(copy) == damagedText;
        EXPECT_TRUE(found) << "no copy holds the damaged file";
        EXPECT_NE(warning.find(".damaged-"), std::string::npos) << warning;
        // The store on disk is sound again.
        EXPECT_EQ(win::reg::ParseStore(ReadTextFile(StoreFile())).problem, "");
    }

    std::size_t copiesBefore_ = 0;
};

// Spoils the file in the middle of a line, as a write that stopped halfway would.
TEST_F(RegistryDamageTest, FileCutShortIsSetAsideAndWhatCameBeforeStillReads)
{
    WriteSample();
    std::string text = ReadTextFile(StoreFile());
    std::size_t cut = text.find("\"b2\"=");
    ASSERT_NE(cut, std::string::npos);
    // The name with its quotes and equals sign takes 5 characters, so two more leave `"b2"=dw` as
    // the last line.
    std::string damaged = text.substr(0, cut + 7); // in the middle of b2's line
    ASSERT_EQ(truncate(StoreFile().c_str(), static_cast<off_t>(damaged.size())), 0);

    std::vector<std::optional<DWORD>> values;
    std::string warning = ReadSample(values);
    // b1 comes before the cut and survives with 11; b2 is incomplete and b3 is gone.
    EXPECT_EQ(values, (std::vector<std::optional<DWORD>>{1u, 2u, 3u, 11u, std::nullopt, std::nullopt}));
    ExpectSetAside(damaged, warning);
    EXPECT_NE(warning.find("cut short"), std::string::npos) << warning;
    // Writing goes on normally afterwards.
    HKEY b = nullptr;
    // The key opens although part of its content was lost, and the value that disappeared can be
    // set again.
    ASSERT_EQ(RegOpenKeyEx(key_, L"B", 0, KEY_ALL_ACCESS, &b), kOk);
    EXPECT_EQ(PutDword(b, L"b2", 22), kOk);
    EXPECT_EQ(GetDword(b, L"b2"), 22u);
    RegCloseKey(b);
}

TEST_F(RegistryDamageTest, DamageAndLostWritesAreKeptForTheApplicationToTell)
{
    WriteSample();
    // Discards problems reported in earlier tests, so what is taken below stems from this one.
    win::TakeRegistryProblems();
    std::string text = ReadTextFile(StoreFile());
    const std::size_t cut = text.find("\"b2\"=");
    ASSERT_NE(cut, std::string::npos);
    ASSERT_EQ(truncate(StoreFile().c_str(), static_cast<off_t>(cut + 7)), 0);
    std::vector<std::optional<DWORD>> values;
    ReadSample(values);
    win::RegistryProblems found = win::TakeRegistryProblems();
    EXPECT_NE(found.damaged.find(StoreFile()), std::string::npos) << found.damaged;
    EXPECT_EQ(found.notWritten, "");
    // Taking the problems also clears them, so an application that asks again does not repeat the
    // message.
    EXPECT_EQ(win::TakeRegistryProblems().damaged, "") << "told once";

    // A file that cannot grow, as on a full disk: the change is lost and kept to tell.
    HKEY a = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key_, L"A", 0, KEY_ALL_ACCESS, &a), kOk);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that the store can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    // Lowers the soft limit alone; with the hard limit unchanged the process may raise it again
    // afterwards.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The limit holds for every file this process writes, test output included, so the result is
    // stored and the limit lifted before anything is checked.
    const LONG rc = PutDword(a, L"a1", 99);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    RegCloseKey(a);
    EXPECT_EQ(rc, LONG(ERROR_CANTWRITE));
    found = win::TakeRegistryProblems();
    EXPECT_NE(found.notWritten.find(StoreFile()), std::string::npos) << found.notWritten;
    // The two kinds of problem stay apart: a failed write does not report the file as damaged.
    EXPECT_EQ(found.damaged, "");
}

// The lines that remain are all well-formed here, so nothing but the absent last line gives the
// damage away.
TEST_F(RegistryDamageTest, FileCutAtALineEndIsFoundByTheMissingEndMarker)
{
    WriteSample();
    std::string text = ReadTextFile(StoreFile());
    std::size_t cut = text.find("\"b3\"=");
    ASSERT_NE(cut, std::string::npos);
    std::string damaged = text.substr(0, cut);
    ASSERT_EQ(truncate(StoreFile().c_str(), static_cast<off_t>(damaged.size())), 0);

    std::vector<std::optional<DWORD>> values;
    std::string warning = ReadSample(values);
    // b2 is complete this time and reads as 12; b3, which began at the cut, is lost.
    EXPECT_EQ(values, (std::vector<std::optional<DWORD>>{1u, 2u, 3u, 11u, 12u, std::nullopt}));
    ExpectSetAside(damaged, warning);
}

TEST_F(RegistryDamageTest, BadLineKeepsTheValuesBeforeIt)
{
    WriteSample();
    std::string text = ReadTextFile(StoreFile());
    std::size_t at = text.find("\"b2\"=dword:");
    ASSERT_NE(at, std::string::npos);
    std::string damaged = text;
    // Replaces the 11 characters of `"b2"=dword:` by ones that lack the "d"; the lines around it
    // stay intact.
    damaged.replace(at, 11, "\"b2\"=word:"); // an unknown type
    WriteTextFile(StoreFile(), damaged);

    std::vector<std::optional<DWORD>> values;
    std::string warning = ReadSample(values);
    // b3 is missing as well, though its own line is sound: reading stops at the bad line and does
    // not resume after it.
    EXPECT_EQ(values, (std::vector<std::optional<DWORD>>{1u, 2u, 3u, 11u, std::nullopt, std::nullopt}));
    ExpectSetAside(damaged, warning);
    EXPECT_NE(warning.find("bad line"), std::string::npos) << warning;
}

TEST_F(RegistryDamageTest, ChecksumMismatchIsReportedAndTheReadableValuesKept)
{
    WriteSample();
    std::string text = ReadTextFile(StoreFile());
    std::size_t at = text.find("\"b3\"=dword:0000000d");
    ASSERT_NE(at, std::string::npos);
    std::string damaged = text;
    // The prefix is 18 characters long, which is the index of the last hex digit. It turns
    // 0000000d, or 13, into 0000000f, or 15.
    damaged[at + std::strlen("\"b3\"=dword:0000000")] = 'f'; // still well-formed, wrong checksum
    WriteTextFile(StoreFile(), damaged);

    std::vector<std::optional<DWORD>> values;
    std::string warning = ReadSample(values);
    // The altered 15 is kept: a wrong checksum tells that something changed but not which line, so
    // values that can be read are passed on along with the warning.
    EXPECT_EQ(values, (std::vector<std::optional<DWORD>>{1u, 2u, 3u, 11u, 12u, 15u}));
    ExpectSetAside(damaged, warning);
    EXPECT_NE(warning.find("checksum"), std::string::npos) << warning;
}

TEST_F(RegistryDamageTest, AKeyDeeperThanTheLimitIsSetAsideAndWritingGoesOn)
{
    WriteSample();
    const std::string text = ReadTextFile(StoreFile());
    const win::reg::ParsedStore sound = win::reg::ParseStore(text);
    ASSERT_EQ(sound.problem, "");
    // A sound file (counts and checksum right) with one key 10,000 levels below this test's.
    std::string damaged = text.substr(0, text.find("; end "));
    // Added behind the existing lines, so the sample values have been read by the time this key
    // line is refused.
    std::string line = std::string("[") + win::reg::kRootName + "\\" + path_;
    for (int i = 0; i < 10000; ++i) line += "\\Z";
    damaged += line + "]\n\n";
    char trailer[96];
    // One line stands for 10,000 new keys, one for each level, hence the addition to the count.
    // The checksum covers the text up to the trailer.
    std::snprintf(trailer, sizeof trailer, "; end keys=%zu values=%zu crc32=%08x\n", sound.root->KeyCount() + 10000,
                  sound.root->ValueCount(), static_cast<unsigned>(win::reg::Crc32(damaged)));
    damaged += trailer;
    WriteTextFile(StoreFile(), damaged);

    std::vector<std::optional<DWORD>> values;
    std::string warning = ReadSample(values);
    // All six values survive, as the refused line comes last.
    EXPECT_EQ(values, (std::vector<std::optional<DWORD>>{1u, 2u, 3u, 11u, 12u, 13u}));
    ExpectSetAside(damaged, warning);
    EXPECT_NE(warning.find("bad line"), std::string::npos) << warning;
    HKEY b = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key_, L"B", 0, KEY_ALL_ACCESS, &b), kOk);
    EXPECT_EQ(PutDword(b, L"b2", 22), kOk);
    EXPECT_EQ(GetDword(b, L"b2"), 22u);
    RegCloseKey(b);
}

TEST_F(RegistryTest, KeysReachTheDepthLimitAndNoFurther)
{
    // This test's key is four levels below the root.
    const std::size_t own = 4;
    std::wstring deepest;
    // Adds one component for each level from 4 up to the limit, the first without a backslash
    // because the path is relative to this test's key.
    for (std::size_t i = own; i < win::reg::kMaxKeyDepth; ++i) deepest += i == own ? L"D" : L"\\D";
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key_, deepest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), kOk);
    EXPECT_EQ(PutDword(k, L"v", 7), kOk);
    HKEY deeper = nullptr;
    // Goes one level further through the deepest handle, so the limit must count from the root and
    // not from the handle or the length of the path given.
    EXPECT_EQ(RegCreateKeyEx(k, L"E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(deeper, nullptr);
    RegCloseKey(k);
    // The file holds it, and a fresh process reads it back.
    EXPECT_EQ(win::reg::ParseStore(ReadTextFile(StoreFile())).problem, "");
    // Walks the file's own tree from the root, to show that the limit for reading is no lower than
    // the one for creating keys.
    win::reg::Store fresh(StoreFolder(), "hkcu.reg");
    std::lock_guard lock(fresh.Mutex());
    const win::reg::Key* key = &fresh.Read();
    std::stringstream parts(path_);
    std::string part;
    while (key && std::getline(parts, part, '\\')) key = key->Child(win::reg::FoldName(part));
    for (std::size_t i = own; key && i < win::reg::kMaxKeyDepth; ++i) key = key->Child("D");
    ASSERT_NE(key, nullptr);
    // "V" and "D" are the folded forms of the names used above, as the tree is searched by folded
    // name.
    ASSERT_NE(const_cast<win::reg::Key*>(key)->FindValue("V"), nullptr);
}

TEST(RegistryStoreFolder, StartRemovesTemporaryFilesOfDeadWritersWithoutAWrite)
{
    // A folder of its own keeps this test away from the per-user store that the fixture tests
    // share.
    std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/sweep-at-start";
    std::filesystem::create_directories(folder);
    WriteTextFile(folder + "/hkcu.reg.tmp-999999-7", "left over by a killed writer");
    // Belongs to a store file of another name, so the clean-up must leave it alone.
    WriteTextFile(folder + "/other.reg.tmp-1", "kept");
    win::reg::Store store(folder, "hkcu.reg");
    std::lock_guard lock(store.Mutex());
    // A store without a file reads as an empty root, not as an error.
    EXPECT_TRUE(store.Read().children.empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/hkcu.reg.tmp-999999-7"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/other.reg.tmp-1"));
    // The point of the test: clearing up must not depend on a first write, nor cause one.
    EXPECT_FALSE(std::filesystem::exists(folder + "/hkcu.reg")); // reading wrote nothing
    std::filesystem::remove_all(folder);
}

// Works in memory through SerializeStore and ParseStore, with no file involved. The text grows to
// 3,200,000 bytes with an unusual byte after every 15 plain ones.
TEST(RegistryFile, LargeValuesWithEveryByteRoundTrip)
{
    // Long runs of plain text between escapes, every byte value, and a large binary value.
    std::string text, binary;
    for (int i = 0; i < 200000; ++i) {
        text += "plain text run ";
        // Runs through 1 to 255 and leaves out NUL, which would end a text. The binary value on
        // the next line covers 0 to 255.
        text += static_cast<char>(1 + i % 255);
        binary += static_cast<char>(i % 256);
    }
    win::reg::Key root;
    win::reg::Key& k = root.ChildOrCreate("Software");
    k.SetValue("Text", REG_SZ, text);
    k.SetValue("Bytes", REG_BINARY, binary);
    const win::reg::ParsedStore back = win::reg::ParseStore(win::reg::SerializeStore(root, 5));
    ASSERT_EQ(back.problem, "");
    win::reg::Key* read = back.root->Child("SOFTWARE");
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->FindValue("TEXT"), nullptr);
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of text.
    EXPECT_TRUE(read->FindValue("TEXT")->data == text);
    ASSERT_NE(read->FindValue("BYTES"), nullptr);
    EXPECT_TRUE(read->FindValue("BYTES")->data == binary);
}

// Reaches the clean-up by way of Modify, with no read before it.
TEST(RegistryStoreFolder, FirstWriteRemovesTemporaryFilesOfDeadWriters)
{
    std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/sweep-test";
    std::filesystem::create_directories(folder);
    WriteTextFile(folder + "/hkcu.reg.tmp-999999-1", "left over");
    WriteTextFile(folder + "/unrelated.tmp-1", "kept");
    win::reg::Store store(folder, "hkcu.reg");
    std::lock_guard lock(store.Mutex());
    // The callback runs on the root of the tree and reports through `changed` that it altered
    // something; its LONG result is what the assertion compares.
    ASSERT_EQ(store.Modify([](win::reg::Key& root, bool& changed) {
        root.ChildOrCreate("Software");
        changed = true;
        return kOk;
    }),
              kOk);
    EXPECT_FALSE(std::filesystem::exists(folder + "/hkcu.reg.tmp-999999-1"));
    // Ends in a similar suffix but does not start with the store file's name, so it has to stay.
    EXPECT_TRUE(std::filesystem::exists(folder + "/unrelated.tmp-1"));
    EXPECT_NE(store.Read().Child("SOFTWARE"), nullptr);
    std::filesystem::remove_all(folder);
}

// Derives each damaged text from one good one, so a case differs from a sound file in the point it
// is about.
TEST(RegistryFile, ParserReportsEachKindOfDamage)
{
    win::reg::Key root;
    // Makes a root with two keys below it and one value, the counts of three keys and one value
    // that the checksum case repeats.
    root.ChildOrCreate("Software").ChildOrCreate("K").SetValue("v", REG_DWORD, std::string("\1\0\0\0", 4));
    std::string good = win::reg::SerializeStore(root, 0x1234);
    ASSERT_EQ(win::reg::ParseStore(good).problem, "");
    // The stamp passed to SerializeStore must come back from the parser, so it is part of the
    // text.
    EXPECT_EQ(win::reg::ParseStore(good).stamp, 0x1234u);

    // `what` labels the case in a failure message, and `problem` is a piece of the expected text,
    // so the wording around it may change.
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
    };
    // The good text up to its end marker, to which a case can add a trailer of its own.
    std::string body = good.substr(0, good.find("; end"));
    const std::vector<Case> cases = {
        {"empty", "", "empty"},
        {"not ours", "hello\n", "not a registry file"},
        {"no end marker", body, "end marker"},
        {"partial last line", good.substr(0, good.size() - 3), "cut short in line"},
        {"text after the end", good + "[HKEY_CURRENT_USER\\x]\n", "after the end marker"},
        {"value before any key", good.substr(0, good.find('\n') + 1) + "\"v\"=dword:00000001\n", "bad line 2"},
        {"key outside the root", good.substr(0, good.find('\n') + 1) + "[HKEY_OTHER\\x]\n", "bad line 2"},
        {"checksum", body + "; end keys=3 values=1 crc32=00000000\n", "checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem = win::reg::ParseStore(c.text).problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

} // namespace
