// Inside the registry: the tree of keys and values, its text file, and the store that
// keeps the file and the in-memory tree in step across processes. Only Registry.cpp and
// the tests use this header.
#pragma once

#include "win/Registry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace win::reg {

// The form of a name used for comparing: every character upper-cased.
std::string FoldName(std::string_view utf8);

struct Value {
    std::string name;   // as created
    std::string folded; // FoldName(name)
    DWORD type = 0;
    // REG_SZ and REG_EXPAND_SZ: UTF-8 text without terminator. REG_MULTI_SZ: each string in
    // UTF-8 followed by one NUL. Other types: the bytes as given.
    std::string data;
};

struct Key {
    std::string name;                                     // as created; empty for the root
    std::map<std::string, std::unique_ptr<Key>> children; // by folded name
    std::vector<Value> values;                            // in order of creation; change through
                                                          // SetValue, EraseValue, ClearValues

    Key* Child(std::string_view folded) const;
    Value* FindValue(std::string_view folded);
    // False when there was no such value.
    bool EraseValue(std::string_view folded);
    void ClearValues();
    // The child, created when missing; created is set when it was.
    Key& ChildOrCreate(std::string_view name, bool* created = nullptr);
    void SetValue(std::string_view name, DWORD type, std::string data);
    std::size_t KeyCount() const;   // this key and all below it
    std::size_t ValueCount() const; // values of this key and all below it
    // Taken apart level by level, so that no depth of keys runs the stack out.
    ~Key();
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

private:
    // Where each value lies in `values`, by folded name: a key of many values is filled in
    // time that grows with their number, not with its square.
    std::unordered_map<std::string, std::size_t> valueAt_;
};

// The text file ------------------------------------------------------------------------

constexpr const char* kRootName = "HKEY_CURRENT_USER";
// The deepest key below the root (as the Windows registry has it): a file with a deeper key
// is damaged, and no deeper key is made.
constexpr std::size_t kMaxKeyDepth = 512;

std::uint32_t Crc32(std::string_view bytes);
// The whole file for a tree; stamp identifies this version of the file.
std::string SerializeStore(const Key& root, std::uint64_t stamp);

struct ParsedStore {
    std::unique_ptr<Key> root;
    std::uint64_t stamp = 0;
    // Empty when the file is sound; otherwise what is wrong, and root holds what was
    // read before the damage.
    std::string problem;
};
ParsedStore ParseStore(std::string_view text);
// The stamp from the first line of a file, if it has one.
std::optional<std::uint64_t> ParseStamp(std::string_view firstBytes);

// The store ------------------------------------------------------------------------------

class Store {
public:
    // The file fileName in folder; neither is touched until first needed.
    Store(std::string folder, std::string fileName);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // HKEY_CURRENT_USER, in $XDG_CONFIG_HOME/brennomar (or ~/.config/brennomar).
    static Store& CurrentUser();
    static std::string DefaultFolder();

    std::recursive_mutex& Mutex() { return mutex_; }
    const std::string& Folder() const { return folder_; }
    std::string FilePath() const;

    // All below: call with Mutex() held.

    // The tree, brought up to date with the file first. Never fails: when the file cannot
    // be read the last known tree stays.
    const Key& Read();
    // Runs change on the up-to-date tree under the file lock and writes the file when it
    // reports a change (at once, or at the end of the open transaction). Returns change's
    // result, or ERROR_CANTWRITE when the file could not be written; the tree then goes
    // back to what the file holds.
    LONG Modify(const std::function<LONG(Key& root, bool& changed)>& change);

    LONG BeginTransaction();
    void EndTransaction();
    LONG Commit();
    // Transactions open on the store's thread (under its mutex).
    int TransactionDepth() const { return transactionDepth_; }

private:
    struct FileState {
        bool known = false; // false: nothing read yet, or must be re-read
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t ctimeNs = 0;
    };

    bool NeedsReload(bool underLock);
    void Load();
    // Removes temporary files left by writers that died (call with the file lock held).
    void SweepTemporaryFiles();
    bool HandleDamage(const std::string& text, ParsedStore& parsed, int fd);
    void Remember(int fd);
    void RememberNoFile();
    bool SetDamagedFileAside(const std::string& text, std::string& copyPath);
    LONG WriteFile();
    LONG WriteFileOnce();
    LONG LockFile();
    void UnlockFile();
    bool EnsureFolder();
    void Forget();

    std::recursive_mutex mutex_;
    std::string folder_;
    std::string fileName_;
    std::unique_ptr<Key> root_;
    FileState state_;
    // The file the tree was read from or written to, held open so that its inode number
    // cannot be given to a newer file.
    int heldFd_ = -1;
    int lockFd_ = -1;
    int transactionDepth_ = 0;
    bool dirty_ = false;
    // A damaged file that could not be copied aside yet: it must not be overwritten.
    bool damagedInPlace_ = false;
    std::uint64_t writeCounter_ = 0;
    bool tempFilesSwept_ = false;
};

} // namespace win::reg
