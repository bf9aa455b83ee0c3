// The registry calls: handles, names, sizes and the Windows results, over the store.
#include "win/Registry.h"

#include "win/RegistryStore.h"
#include "win/Utf8.h"

#include <cstring>
#include <unordered_map>

namespace win::reg {
namespace {

// The number behind HKEY_CURRENT_USER. It is compared by value and has no entry in the handle
// table, so the root can be used without opening it and closing it changes nothing.
constexpr std::uintptr_t kCurrentUserId = 0x80000001u;
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;

// The error constants are DWORD while the calls return LONG. Wrapping each return also gives the
// lambdas passed to Modify one single return type, which they need to compile.
LONG Result(DWORD code) { return static_cast<LONG>(code); }

// An open key: the folded names of its path below the root, and what it may do.
struct KeyHandle {
    // Empty for the root. A handle keeps names and no Key pointer, so a key that is deleted or a
    // tree that is re-read cannot leave it dangling; each call walks the path again.
    std::vector<std::string> path;
    REGSAM access = 0;
};

// This mutex guards only the table. OpenKey and CreateKey call NewHandle while they hold the
// store's mutex, so the order is store first, then table: code that holds this mutex must not go
// on to lock the store.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, KeyHandle> open;
    // Ids only count up and are not handed out again after a close, so a stale handle is not
    // mistaken for a newer one. Starting above zero keeps a null handle from matching an entry.
    std::uintptr_t next = 0x10000;
};

HandleTable& Handles()
{
    // Never destroyed: keys may be closed by other static objects at exit.
    static HandleTable* table = new HandleTable;
    return *table;
}

// Copies the entry out under the table's lock instead of returning a reference, because another
// thread may close the handle while the caller is still working with it.
bool LookUpHandle(HKEY key, KeyHandle& out)
{
    auto id = reinterpret_cast<std::uintptr_t>(key);
    if (id == kCurrentUserId) {
        // With an empty path, Resolve takes no step and returns the root itself.
        out = KeyHandle{{}, KEY_ALL_ACCESS};
        return true;
    }
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    auto it = table.open.find(id);
    if (it == table.open.end()) return false;
    out = it->second;
    return true;
}

HKEY NewHandle(std::vector<std::string> path, REGSAM access)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    std::uintptr_t id = table.next++;
    table.open.emplace(id, KeyHandle{std::move(path), access});
    return reinterpret_cast<HKEY>(id);
}

// A null name becomes the empty one, which stands for the default value where a value is named and
// for the key itself where a subkey is.
std::string NameToUtf8(const char* name) { return name ? std::string(name) : std::string(); }
std::string NameToUtf8(const wchar_t* name) { return name ? win::ToUtf8(name) : std::string(); }

template <class Char> std::basic_string<Char> TextFromStore(std::string_view utf8)
{
    if constexpr (std::is_same_v<Char, char>) {
        return std::string(utf8);
    } else {
        return win::FromUtf8(utf8);
    }
}

// Callers name Char explicitly: they pass a basic_string, and the template argument could not be
// deduced through its conversion to a view.
template <class Char> std::string TextToStore(std::basic_string_view<Char> text)
{
    if constexpr (std::is_same_v<Char, char>) {
        return std::string(text);
    } else {
        return win::ToUtf8(text);
    }
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). "aé" is the three bytes 61
// C3 A9 and counts as 2, so the name limits do not depend on how many bytes a character takes.
std::size_t CountChars(std::string_view utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool IsAcceptableKeyName(std::string_view name)
{
    if (name.empty() || CountChars(name) > kMaxKeyNameChars || !win::IsValidUtf8(name)) return false;
    // The cast matters where char is signed: the bytes of a non-ASCII character would be negative,
    // fall below 0x20 and be refused as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Splits "a\b\c" into its names. A trailing backslash is allowed; an empty name elsewhere
// is not.
LONG SplitKeyPath(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::size_t pos = 0;
    // For "a\b\" pos goes 0, 2, 4 and the loop ends at the size, so the trailing backslash adds no
    // name. For "a\\b" the second round finds end equal to pos, and the empty name is refused. An
    // empty path gives no names and succeeds, which means the key itself.
    while (pos < path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(pos, end - pos);
        if (!IsAcceptableKeyName(name)) return Result(ERROR_INVALID_PARAMETER);
        names.push_back(std::move(name));
        pos = end + 1;
    }
    return Result(ERROR_SUCCESS);
}

// Unlike a key name, a value name may be empty (the default value) and may contain backslashes or
// control characters.
bool IsAcceptableValueName(const std::string& name)
{
    return CountChars(name) <= kMaxValueNameChars && win::IsValidUtf8(name);
}

// Walks down from root by folded names and returns null as soon as one is missing. The const_cast
// lets one function serve both uses: callers that pass the tree from Store::Read() must only look
// at the result, and changes belong inside Modify, on the root it hands over. The pointer is for
// use under the store's mutex only.
Key* Resolve(const Key& root, const std::vector<std::string>& folded)
{
    const Key* key = &root;
    for (const std::string& name : folded) {
        key = key->Child(name);
        if (!key) return nullptr;
    }
    return const_cast<Key*>(key);
}

// The data a caller passed, in the form the store keeps.
template <class Char> std::string DataToStore(DWORD type, const BYTE* data, DWORD size)
{
    // Only the three text types are converted; everything else, REG_DWORD included, is kept byte
    // for byte.
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return std::string(reinterpret_cast<const char*>(data), size);
    // The division drops an incomplete last character: 10 bytes of 4-byte wchar_t give 2 units.
    std::basic_string<Char> units(size / sizeof(Char), Char(0));
    // Copied rather than read through a cast pointer, since the caller's bytes need not be aligned
    // for Char.
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(Char));
    if (type != REG_MULTI_SZ) {
        // Cutting at the first NUL makes the stored form independent of whether the caller counted
        // the terminator: "ab" passed with or without it is stored as the same two bytes.
        std::size_t end = units.find(Char(0));
        if (end != std::basic_string<Char>::npos) units.resize(end);
        return TextToStore<Char>(units);
    }
    // Strings end at their NULs; the list ends at an empty string or the end of the data.
    std::string stored;
    std::size_t pos = 0;
    // The units a,0,b,0,0 give "a" at pos 0 and "b" at pos 2; at pos 4 the NUL is found at once
    // and the list ends. Four bytes are stored, a NUL after each string but none for the list.
    while (pos < units.size()) {
        std::size_t end = units.find(Char(0), pos);
        // A last string without its NUL is still kept, and gets one in the store.
        if (end == std::basic_string<Char>::npos) end = units.size();
        if (end == pos) break;
        stored += TextToStore<Char>(std::basic_string_view<Char>(units).substr(pos, end - pos));
        stored.push_back('\0');
        pos = end + 1;
    }
    return stored;
}

// The data as the caller receives it: text in Char units with its terminators.
template <class Char> std::string DataFromStore(const Value& value)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ) return value.data;
    // Stored "a\0b\0" becomes 4 units and 5 with the closing NUL, so 20 bytes for a 4-byte wchar_t
    // and 5 for char. REG_SZ text gets its terminator here too, even if it was written without
    // one.
    std::basic_string<Char> units = TextFromStore<Char>(value.data);
    // REG_MULTI_SZ data already ends each string with a NUL; this adds the list's last one.
    units.push_back(Char(0));
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(Char));
}

// Copies name with its terminator into buffer of *length characters; *length receives
// the name's length without terminator (also when it does not fit).
template <class Char> bool CopyName(const std::string& utf8, Char* buffer, DWORD* length)
{
    std::basic_string<Char> name = TextFromStore<Char>(utf8);
    // Strictly greater, to leave room for the terminator: "ab" fits a buffer of 3 but not one of
    // 2. As the length handed back leaves the terminator out, a caller that tries again has to add
    // one.
    bool fits = *length > name.size();
    if (fits) {
        std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(Char));
    }
    *length = static_cast<DWORD>(name.size());
    return fits;
}

LONG OpenKey(HKEY key, const std::string& subKey, REGSAM access, HKEY* result)
{
    if (!result) return Result(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    KeyHandle base;
    // The handle is looked up, and the table's lock released, before the store is locked.
    if (!LookUpHandle(key, base)) return Result(ERROR_INVALID_HANDLE);
    std::vector<std::string> names;
    if (LONG rc = SplitKeyPath(subKey, names); rc != Result(ERROR_SUCCESS)) return rc;
    Store& store = Store::CurrentUser();
    // Held to the end of the walk, because at points into the store's own tree.
    std::lock_guard lock(store.Mutex());
    const Key* at = Resolve(store.Read(), base.path);
    // The two failures differ: the key behind the handle is gone here, while a name missing below
    // it gives ERROR_FILE_NOT_FOUND.
    if (!at) return Result(ERROR_KEY_DELETED);
    std::vector<std::string> path = base.path;
    // An empty subKey skips the loop and yields a second handle for the same key, with the access
    // asked for in this call.
    for (const std::string& name : names) {
        path.push_back(win::reg::FoldName(name));
        at = at->Child(path.back());
        if (!at) return Result(ERROR_FILE_NOT_FOUND);
    }
    *result = NewHandle(std::move(path), access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return Result(ERROR_SUCCESS);
}

LONG CreateKey(HKEY key, const std::string& subKey, REGSAM access, HKEY* result, DWORD* disposition)
{
    if (!result) return Result(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    KeyHandle base;
    if (!LookUpHandle(key, base)) return Result(ERROR_INVALID_HANDLE);
    std::vector<std::string> names;
    if (LONG rc = SplitKeyPath(subKey, names); rc != Result(ERROR_SUCCESS)) return rc;
    std::vector<std::string> path = base.path;
    for (const std::string& name : names) path.push_back(win::reg::FoldName(name));
    // The limit applies to the whole path from the root, not to subKey alone: "x\y" below a key
    // three levels deep counts as 5. Checking here means a path that is too deep creates none of
    // its keys.
    if (path.size() > win::reg::kMaxKeyDepth) return Result(ERROR_INVALID_PARAMETER);
    // These two bits choose a view of the registry on Windows and grant nothing. There is one view
    // here, so they are not kept in the handle.
    access &= ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);

    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    // Mostly the key is there already: no file lock needed for that.
    const Key& current = store.Read();
    if (!Resolve(current, base.path)) return Result(ERROR_KEY_DELETED);
    if (Resolve(current, path)) {
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        *result = NewHandle(std::move(path), access);
        return Result(ERROR_SUCCESS);
    }
    // Asked only once something has to be created, so a handle without this right can still open
    // an existing key through this call.
    if (!(base.access & KEY_CREATE_SUB_KEY)) return Result(ERROR_ACCESS_DENIED);
    bool created = false;
    LONG rc = store.Modify([&](Key& root, bool& changed) {
        // The path is walked again from the root that Modify passes in, since another process may
        // have changed the file after the look above. The base key is not recreated if it has
        // gone.
        Key* at = Resolve(root, base.path);
        if (!at) return Result(ERROR_KEY_DELETED);
        // Uses the names as given, not the folded path, so that a new key keeps the caller's
        // spelling.
        for (const std::string& name : names) {
            bool isNew = false;
            at = &at->ChildOrCreate(name, &isNew);
            // A key just created has no children, so once one name is new all names after it are
            // new too. One flag therefore also answers for the last key: with "a" present, "a\b"
            // gives false, then true.
            created = created || isNew;
        }
        // Stays false when another process made the keys in the meantime; the call then reports an
        // existing key.
        changed = created;
        return Result(ERROR_SUCCESS);
    });
    // On failure no handle is made: *result is still null and disposition is untouched.
    if (rc != Result(ERROR_SUCCESS)) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(path), access);
    return Result(ERROR_SUCCESS);
}

template <class Char> LONG QueryValue(HKEY key, const Char* valueName, DWORD* type, BYTE* data, DWORD* size)
{
    if (data && !size) return Result(ERROR_INVALID_PARAMETER);
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    if (!(handle.access & KEY_QUERY_VALUE)) return Result(ERROR_ACCESS_DENIED);
    std::string folded = win::reg::FoldName(NameToUtf8(valueName));
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    Key* at = Resolve(store.Read(), handle.path);
    if (!at) return Result(ERROR_KEY_DELETED);
    const Value* value = at->FindValue(folded);
    if (!value) return Result(ERROR_FILE_NOT_FOUND);
    // Converted before anything is measured, because the size depends on the caller's character
    // type and not on the stored bytes.
    std::string bytes = DataFromStore<Char>(*value);
    auto needed = static_cast<DWORD>(bytes.size());
    // Set before the size check, so the type is also known to a caller that gets ERROR_MORE_DATA.
    if (type) *type = value->type;
    if (!data) {
        if (size) *size = needed;
        return Result(ERROR_SUCCESS);
    }
    if (*size < needed) {
        *size = needed;
        return Result(ERROR_MORE_DATA);
    }
    // Zero bytes can occur only for the types that are not text; text has at least its terminator.
    if (needed) std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return Result(ERROR_SUCCESS);
}

template <class Char> LONG SetValue(HKEY key, const Char* valueName, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size) return Result(ERROR_INVALID_PARAMETER);
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    if (!(handle.access & KEY_SET_VALUE)) return Result(ERROR_ACCESS_DENIED);
    // Both forms are needed: the name as given is what gets stored, the folded one finds an
    // existing value whatever its case.
    std::string name = NameToUtf8(valueName);
    if (!IsAcceptableValueName(name)) return Result(ERROR_INVALID_PARAMETER);
    std::string stored = DataToStore<Char>(type, data, size);
    std::string folded = win::reg::FoldName(name);
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    return store.Modify([&](Key& root, bool& changed) {
        Key* at = Resolve(root, handle.path);
        if (!at) return Result(ERROR_KEY_DELETED);
        // Compared in the stored form, so writing "ab" through the char calls over the same REG_SZ
        // written through the wchar_t calls counts as no change. The comparison has to come before
        // stored is moved from.
        const Value* old = at->FindValue(folded);
        // Rewriting a value with what it holds changes nothing on disk.
        if (old && old->type == type && old->data == stored) return Result(ERROR_SUCCESS);
        at->SetValue(name, type, std::move(stored));
        changed = true;
        return Result(ERROR_SUCCESS);
    });
}

LONG DeleteValue(HKEY key, const std::string& name)
{
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    if (!(handle.access & KEY_SET_VALUE)) return Result(ERROR_ACCESS_DENIED);
    // The name is not checked as in SetValue; one that could not have been stored is simply not
    // found.
    std::string folded = win::reg::FoldName(name);
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    return store.Modify([&](Key& root, bool& changed) {
        Key* at = Resolve(root, handle.path);
        if (!at) return Result(ERROR_KEY_DELETED);
        if (!at->EraseValue(folded)) return Result(ERROR_FILE_NOT_FOUND);
        changed = true;
        return Result(ERROR_SUCCESS);
    });
}

// Deletes the key at subKey below key: only when it has no subkeys, or with everything
// below it (tree). An empty subKey names key itself.
LONG DeleteKey(HKEY key, const std::string& subKey, bool tree)
{
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    std::vector<std::string> names;
    if (LONG rc = SplitKeyPath(subKey, names); rc != Result(ERROR_SUCCESS)) return rc;
    std::vector<std::string> path = handle.path;
    for (const std::string& name : names) path.push_back(win::reg::FoldName(name));
    // The path is empty for the root and for any handle opened on it with an empty subKey. The
    // test also protects path.back() and path.end() - 1 below, which need at least one name.
    if (path.empty()) return Result(ERROR_ACCESS_DENIED); // the root stays
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    return store.Modify([&](Key& root, bool& changed) {
        // Tested separately so that a handle whose key is gone answers ERROR_KEY_DELETED rather
        // than the ERROR_FILE_NOT_FOUND of a missing subKey.
        if (!Resolve(root, handle.path)) return Result(ERROR_KEY_DELETED);
        // A key is removed from its parent's children, so the walk stops one name short: for a\b\c
        // it ends at a\b, for a single name at the root.
        Key* parent = Resolve(root, std::vector<std::string>(path.begin(), path.end() - 1));
        Key* target = parent ? parent->Child(path.back()) : nullptr;
        if (!target) return Result(ERROR_FILE_NOT_FOUND);
        if (!tree && !target->children.empty()) return Result(ERROR_ACCESS_DENIED);
        // The children are keyed by folded name, which is what path holds. target must not be used
        // after this.
        parent->children.erase(path.back());
        changed = true;
        return Result(ERROR_SUCCESS);
    });
}

// Empties the key but leaves it in place, so handles on it keep working, while handles on its
// former subkeys answer ERROR_KEY_DELETED until such keys exist again.
LONG ClearKey(HKEY key)
{
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    if (!(handle.access & KEY_SET_VALUE)) return Result(ERROR_ACCESS_DENIED);
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    return store.Modify([&](Key& root, bool& changed) {
        Key* at = Resolve(root, handle.path);
        if (!at) return Result(ERROR_KEY_DELETED);
        // Has to be worked out before the clearing; a key that was already empty is reported as
        // unchanged.
        changed = !at->values.empty() || !at->children.empty();
        at->ClearValues();
        at->children.clear();
        return Result(ERROR_SUCCESS);
    });
}

template <class Char>
LONG EnumKey(HKEY key, DWORD index, Char* name, DWORD* nameLength, Char* keyClass, DWORD* classLength,
             FILETIME* lastWriteTime)
{
    if (!name || !nameLength) return Result(ERROR_INVALID_PARAMETER);
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    if (!(handle.access & KEY_ENUMERATE_SUB_KEYS)) return Result(ERROR_ACCESS_DENIED);
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    Key* at = Resolve(store.Read(), handle.path);
    if (!at) return Result(ERROR_KEY_DELETED);
    // The index is a position in the tree as it is now, not in a snapshot. With a, b and c,
    // deleting a moves c to index 1, so a loop that deletes while counting up would skip b.
    if (index >= at->children.size()) return Result(ERROR_NO_MORE_ITEMS);
    auto it = at->children.begin();
    std::advance(it, index);
    if (!CopyName(it->second->name, name, nameLength)) return Result(ERROR_MORE_DATA);
    if (classLength) {
        // The class reads as empty; the terminator is written only if the caller's buffer has room
        // for it.
        if (keyClass && *classLength > 0) keyClass[0] = Char(0);
        *classLength = 0;
    }
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return Result(ERROR_SUCCESS);
}

template <class Char>
LONG EnumValue(HKEY key, DWORD index, Char* name, DWORD* nameLength, DWORD* type, BYTE* data, DWORD* size)
{
    if (!name || !nameLength || (data && !size)) return Result(ERROR_INVALID_PARAMETER);
    KeyHandle handle;
    if (!LookUpHandle(key, handle)) return Result(ERROR_INVALID_HANDLE);
    if (!(handle.access & KEY_QUERY_VALUE)) return Result(ERROR_ACCESS_DENIED);
    Store& store = Store::CurrentUser();
    std::lock_guard lock(store.Mutex());
    Key* at = Resolve(store.Read(), handle.path);
    if (!at) return Result(ERROR_KEY_DELETED);
    if (index >= at->values.size()) return Result(ERROR_NO_MORE_ITEMS);
    const Value& value = at->values[index];
    // The name comes first, so ERROR_MORE_DATA may mean either buffer. If it was the data,
    // *nameLength already holds the bare length: 2 for "ab", too small for a second try. Callers
    // must reset it before each call.
    if (!CopyName(value.name, name, nameLength)) return Result(ERROR_MORE_DATA);
    std::string bytes = DataFromStore<Char>(value);
    auto needed = static_cast<DWORD>(bytes.size());
    if (type) *type = value.type;
    if (data) {
        if (*size < needed) {
            *size = needed;
            return Result(ERROR_MORE_DATA);
        }
        if (needed) std::memcpy(data, bytes.data(), needed);
    }
    // Reached with data null as well, which is how a caller asks for the size alone.
    if (size) *size = needed;
    return Result(ERROR_SUCCESS);
}

} // namespace
} // namespace win::reg

// wchar_t calls --------------------------------------------------------------------------

LONG RegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD, REGSAM access, HKEY* result)
{
    return win::reg::OpenKey(key, win::reg::NameToUtf8(subKey), access, result);
}

LONG RegCreateKeyEx(HKEY key, const wchar_t* subKey, DWORD, const wchar_t*, DWORD, REGSAM access,
                    const SECURITY_ATTRIBUTES*, HKEY* result, DWORD* disposition)
{
    return win::reg::CreateKey(key, win::reg::NameToUtf8(subKey), access, result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    auto id = reinterpret_cast<std::uintptr_t>(key);
    // The root was never opened, so closing it succeeds without a look at the table.
    if (id == win::reg::kCurrentUserId) return win::reg::Result(ERROR_SUCCESS);
    win::reg::HandleTable& table = win::reg::Handles();
    std::lock_guard lock(table.mutex);
    // erase returns how many entries it removed, so closing a handle twice gives
    // ERROR_INVALID_HANDLE the second time.
    return table.open.erase(id) ? win::reg::Result(ERROR_SUCCESS) : win::reg::Result(ERROR_INVALID_HANDLE);
}

LONG RegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    // The name is passed on unconverted, because its type selects Char and with it the width of
    // the text data.
    return win::reg::QueryValue(key, valueName, type, data, size);
}

LONG RegSetValueEx(HKEY key, const wchar_t* valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    return win::reg::SetValue(key, valueName, type, data, size);
}

LONG RegDeleteValue(HKEY key, const wchar_t* valueName)
{
    return win::reg::DeleteValue(key, win::reg::NameToUtf8(valueName));
}

LONG RegDeleteKey(HKEY key, const wchar_t* subKey)
{
    // Only null is refused. An empty subKey goes on and deletes the key behind the handle itself,
    // if it has no subkeys.
    if (!subKey) return win::reg::Result(ERROR_INVALID_PARAMETER);
    return win::reg::DeleteKey(key, win::reg::NameToUtf8(subKey), false);
}

LONG RegDeleteTree(HKEY key, const wchar_t* subKey)
{
    // Must branch off here: DeleteKey with an empty subKey would remove the key too, not just what
    // it holds.
    if (!subKey || !*subKey) return win::reg::ClearKey(key);
    return win::reg::DeleteKey(key, win::reg::NameToUtf8(subKey), true);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD*, wchar_t* keyClass,
                  DWORD* classLength, FILETIME* lastWriteTime)
{
    return win::reg::EnumKey(key, index, name, nameLength, keyClass, classLength, lastWriteTime);
}

LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return win::reg::EnumValue(key, index, name, nameLength, type, data, size);
}

// UTF-8 calls ----------------------------------------------------------------------------

namespace win::detail {

LONG RegOpenKeyExUtf8(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result)
{
    // NameToUtf8 is needed even for a name that is UTF-8 already, since a std::string must not be
    // built from a null pointer. The delete calls below test for null first and pass subKey
    // directly.
    return win::reg::OpenKey(key, win::reg::NameToUtf8(subKey), access, result);
}

LONG RegCreateKeyExUtf8(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result, DWORD* disposition)
{
    return win::reg::CreateKey(key, win::reg::NameToUtf8(subKey), access, result, disposition);
}

LONG RegQueryValueExUtf8(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size)
{
    // Char is char here, so text comes back as the stored UTF-8 plus terminator.
    return win::reg::QueryValue(key, valueName, type, data, size);
}

LONG RegSetValueExUtf8(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size)
{
    return win::reg::SetValue(key, valueName, type, data, size);
}

LONG RegDeleteValueUtf8(HKEY key, const char* valueName)
{
    return win::reg::DeleteValue(key, win::reg::NameToUtf8(valueName));
}

LONG RegDeleteKeyUtf8(HKEY key, const char* subKey)
{
    if (!subKey) return win::reg::Result(ERROR_INVALID_PARAMETER);
    return win::reg::DeleteKey(key, subKey, false);
}

LONG RegDeleteTreeUtf8(HKEY key, const char* subKey)
{
    if (!subKey || !*subKey) return win::reg::ClearKey(key);
    return win::reg::DeleteKey(key, subKey, true);
}

LONG RegEnumKeyExUtf8(HKEY key, DWORD index, char* name, DWORD* nameLength, char* keyClass, DWORD* classLength,
                      FILETIME* lastWriteTime)
{
    return win::reg::EnumKey(key, index, name, nameLength, keyClass, classLength, lastWriteTime);
}

LONG RegEnumValueUtf8(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type, BYTE* data, DWORD* size)
{
    return win::reg::EnumValue(key, index, name, nameLength, type, data, size);
}

} // namespace win::detail

// Transactions ---------------------------------------------------------------------------

namespace win {

// The members are initialised in the order the class declares them, so the store's mutex is held
// before BeginTransaction runs. It is recursive, which lets the registry calls made inside lock it
// again on the same thread.
RegistryTransaction::RegistryTransaction()
    : lock_(reg::Store::CurrentUser().Mutex()), status_(reg::Store::CurrentUser().BeginTransaction())
{
}

RegistryTransaction::RegistryTransaction(HKEY) : RegistryTransaction() {}

// The body runs before the members are destroyed, so the transaction ends while lock_ still holds
// the mutex; other threads get in only after that.
RegistryTransaction::~RegistryTransaction() { reg::Store::CurrentUser().EndTransaction(); }

// Takes no lock of its own: lock_ has held the store's mutex since construction.
LONG RegistryTransaction::Commit() { return reg::Store::CurrentUser().Commit(); }

// The depth is the store's count of open transactions with this one included, so a nested
// transaction sees at least 2.
bool RegistryTransaction::Outermost() const { return reg::Store::CurrentUser().TransactionDepth() == 1; }

} // namespace win
