// The language state: which tables are loaded and the lookups on them. No wx here.
#include "lingrel/Lingrel.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>

#include "lingrel/StringTable.h"
#include "win/Trace.h"
#include "win/Utf8.h"

namespace {

// A language whose record and table are handed out by pointer: never freed.
struct LoadedLanguage {
    // `record` points into `id` and `table`, so neither may change once the record is filled.
    std::wstring id;
    lingrel::StringTable table;
    LingrelLanguage record{};
};

// `mutex` guards all the other members. `current`, `english` and `list` point into the deques,
// which only ever grow; that is what keeps pointers given to callers valid after a language
// change.
struct LingrelState {
    std::shared_mutex mutex;
    // Set at the end of InitLocked and never cleared. Once it is true, `current`, `english` and
    // `list` are not null.
    bool initialised = false;
    std::deque<std::unique_ptr<LoadedLanguage>> keep;                // every language ever loaded
    std::deque<std::unique_ptr<std::vector<LingrelLanguage>>> lists; // every list ever handed out
    std::deque<std::unique_ptr<std::wstring>> listTexts;             // ids and names of those lists
    const LoadedLanguage* current = nullptr;
    const LoadedLanguage* english = nullptr;
    const LingrelLanguage* list = nullptr;
    std::set<std::string, std::less<>> reportedMissing; // keys already traced
};

// Deliberately never destroyed: worker threads may look texts up while the process exits.
LingrelState& State()
{
    static auto* state = new LingrelState;
    return *state;
}

// Reads Linux's link to the running executable; a failure gives an empty path instead of an
// exception.
std::filesystem::path ProgramFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path ResolveTableFolder(std::wstring_view folder)
{
    // On Linux a backslash is an ordinary file name character, so "..\\lingrel" would otherwise be
    // a single name.
    std::wstring unixStyle(folder);
    std::replace(unixStyle.begin(), unixStyle.end(), L'\\', L'/');
    std::filesystem::path given(win::ToUtf8(unixStyle));
    // A relative folder matters only by being relative: its text is dropped and the places below
    // are tried in order.
    if (given.is_absolute()) return given;

    // Taken without checking that the folder exists, so a set variable always wins over the
    // installed tables.
    if (const char* res = std::getenv("PELLIMO_RES_DIR"); res && *res) return std::filesystem::path(res) / "lang";
    std::error_code ec;
    const auto installed = ProgramFolder() / ".." / "share" / "pellimo" / "lang";
    if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
    // Installed, the program lives in <prefix>/lib/pellimo with what it finds beside itself.
    const auto beneathLib = ProgramFolder() / ".." / ".." / "share" / "pellimo" / "lang";
    if (std::filesystem::is_directory(beneathLib, ec)) return beneathLib.lexically_normal();
#ifdef PELLIMO_RES_DIR
    const auto sourceTree = std::filesystem::path(PELLIMO_RES_DIR) / "lang";
    if (std::filesystem::is_directory(sourceTree, ec)) return sourceTree;
#endif
    // Nothing was found: the usual place is returned anyway, so that the trace line about the
    // missing English table can name a folder.
    return installed.lexically_normal();
}

void TraceLingrel(const std::string& text) { OutputDebugStringA(("lingrel: " + text).c_str()); }

// Loads one table and hands its ownership to `state.keep`. Null means the file could not be read,
// and then nothing is kept. A language loaded before is read again into a new object, so the old
// one stays untouched for callers that hold its texts. The caller holds the exclusive lock.
LoadedLanguage* LoadLanguage(LingrelState& state, const std::filesystem::path& folder, const std::wstring& id)
{
    auto lang = std::make_unique<LoadedLanguage>();
    lang->id = id;
    const auto file = folder / (win::ToUtf8(id) + ".lang");
    if (!lingrel::LoadStringTable(file, lang->table)) return nullptr;
    for (const auto& problem : lang->table.problems) TraceLingrel(file.string() + " " + problem);
    // Filled after the table is loaded, because loading replaces the strings these pointers refer
    // to. A readable table without texts gets 0.
    lang->record = {lang->table.texts.empty() ? 0 : 1, lang->id.c_str(), lang->table.name.c_str(),
                    lang->table.name2.c_str()};
    state.keep.push_back(std::move(lang));
    return state.keep.back().get();
}

// Reads every table's header for the language list. Called with the state locked.
const LingrelLanguage* BuildLanguageList(LingrelState& state, const std::filesystem::path& folder)
{
    std::vector<std::wstring> ids;
    std::error_code ec;
    // With `ec` a missing folder gives an empty loop instead of an exception, and the list then
    // holds just its end entry.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".lang") ids.push_back(win::FromUtf8(entry.path().stem().string()));
    }
    std::sort(ids.begin(), ids.end());
    auto list = std::make_unique<std::vector<LingrelLanguage>>();
    // Each text gets its own heap string. Short strings keep their characters inside the object,
    // so moving them when a container grows would break the pointers.
    auto keepText = [&](std::wstring text) {
        state.listTexts.push_back(std::make_unique<std::wstring>(std::move(text)));
        return state.listTexts.back()->c_str();
    };
    for (const auto& id : ids) {
        lingrel::StringTable table;
        const bool read = lingrel::LoadStringTable(folder / (win::ToUtf8(id) + ".lang"), table);
        // A table that cannot be read still gets an entry, marked 0 and shown under its id.
        list->push_back({read && !table.texts.empty() ? 1 : 0, keepText(id),
                         keepText(table.name.empty() ? id : table.name), keepText(table.name2)});
    }
    list->push_back({0, nullptr, nullptr, nullptr});
    state.lists.push_back(std::move(list));
    // The address is taken when the vector is complete; a later push_back could move its elements.
    return state.lists.back()->data();
}

// Loads English first, then the first wanted language that has a table, and publishes both at the
// end. For "pt_BR" and "pt" with just pt.lang present, the first attempt is traced and the second
// becomes current. The caller holds the exclusive lock.
void InitLocked(LingrelState& state, std::wstring_view folderArg, std::wstring_view languageName)
{
    const auto folder = ResolveTableFolder(folderArg);

    std::vector<std::wstring> wanted;
    if (languageName.empty() || languageName == L"auto") {
        for (const auto& candidate : lingrel::LocaleLanguageCandidates()) wanted.push_back(win::FromUtf8(candidate));
    } else {
        wanted.emplace_back(languageName);
    }

    LoadedLanguage* english = LoadLanguage(state, folder, L"en");
    if (!english) {
        TraceLingrel("no English string table in " + folder.string() + "; every text is empty");
        auto empty = std::make_unique<LoadedLanguage>();
        empty->id = L"en";
        empty->table.name = L"English";
        empty->record = {0, empty->id.c_str(), empty->table.name.c_str(), empty->table.name2.c_str()};
        state.keep.push_back(std::move(empty));
        english = state.keep.back().get();
    }
    LoadedLanguage* current = nullptr;
    for (const auto& id : wanted) {
        // English is already loaded; leaving `current` null selects it below. The same happens
        // when the locale gives no candidates.
        if (id == L"en") break;
        // Ids are file names: nothing that could leave the folder.
        if (id.find_first_of(L"/\\") != std::wstring::npos || id == L"." || id == L"..") continue;
        if ((current = LoadLanguage(state, folder, id))) break;
        TraceLingrel("no string table for \"" + win::ToUtf8(id) + "\" in " + folder.string() + ", trying the next");
    }
    state.english = english;
    state.current = current ? current : english;
    state.list = BuildLanguageList(state, folder);
    state.initialised = true;
}

// The common case takes just the shared lock. A shared_mutex cannot be upgraded, so the lock is
// released and taken again, and the flag is tested a second time because another thread may have
// initialised in between.
void EnsureInitialised(LingrelState& state)
{
    {
        std::shared_lock lock(state.mutex);
        if (state.initialised) return;
    }
    std::unique_lock lock(state.mutex);
    if (!state.initialised) InitLocked(state, L"..\\lingrel", L"auto");
}

const wchar_t* FindLocked(const LingrelState& state, std::string_view key)
{
    // An entry with an empty text counts as found, so an empty text in the current language does
    // not fall back to English. The caller holds the lock, shared or exclusive.
    for (const LoadedLanguage* lang : {state.current, state.english}) {
        auto it = lang->table.texts.find(std::string(key));
        if (it != lang->table.texts.end()) return it->second.c_str();
    }
    return nullptr;
}

} // namespace

void lingrel_init(std::wstring_view folder, std::wstring_view languageName)
{
    auto& state = State();
    std::unique_lock lock(state.mutex);
    InitLocked(state, folder, languageName);
}

const wchar_t* lingrel_string(std::string_view key)
{
    auto& state = State();
    EnsureInitialised(state);
    {
        std::shared_lock lock(state.mutex);
        if (const wchar_t* text = FindLocked(state, key)) return text;
    }
    // Recording the key changes the state, so this needs the exclusive lock; the shared one is
    // released by the end of the block above. The set survives a language change, so a key is
    // traced once per process.
    std::unique_lock lock(state.mutex);
    if (state.reportedMissing.insert(std::string(key)).second)
        TraceLingrel("no text for the key \"" + std::string(key) + "\"");
    return L"";
}

const LingrelLanguage* lingrel_current()
{
    auto& state = State();
    EnsureInitialised(state);
    std::shared_lock lock(state.mutex);
    // The record sits in a heap object that is never freed, so its address may leave the lock.
    return &state.current->record;
}

const LingrelLanguage* lingrel_list()
{
    auto& state = State();
    EnsureInitialised(state);
    std::shared_lock lock(state.mutex);
    return state.list;
}

namespace lingrel {

const wchar_t* FindText(std::string_view key)
{
    auto& state = State();
    EnsureInitialised(state);
    std::shared_lock lock(state.mutex);
    // Null is kept apart from an empty text here, so callers must test for both.
    return FindLocked(state, key);
}

} // namespace lingrel
