// The registry under HKEY_CURRENT_USER, kept in a file of our own: keys and values with
// the calls and error codes that Windows code expects of them.
//
// Storage: $XDG_CONFIG_HOME/brennomar/hkcu.reg (~/.config/brennomar/ when XDG_CONFIG_HOME is
// not set), a text file that people can read. The folder is looked up once, at the first
// call. Every change is written to a temporary file, flushed and renamed over the store, so
// a crash leaves either the old or the new file. Writers in several processes (the
// application, the camera library, a second instance) serialise on an advisory lock on
// hkcu.reg.lock, and each process re-reads the file when another one has changed it. A
// damaged file (cut short, a bad line, a wrong checksum) is copied aside as
// hkcu.reg.damaged-<time>, reported on stderr, and the keys and values read before the damage
// are kept and written back.
//
// Names: key and value names compare without regard to case (Unicode simple case mapping),
// as on Windows, and keep the spelling they were created with. A key name is at most 255
// characters and contains no backslash or control character. NULL or "" as a value name is
// the key's default (unnamed) value.
//
// Two sets of calls share the store:
//  - the wchar_t calls (the application): names are wchar_t strings; the text of REG_SZ,
//    REG_EXPAND_SZ and REG_MULTI_SZ data is wchar_t, so its sizes count 4 bytes per
//    character on Linux (sizeof(wchar_t)), terminator included, e.g. a REG_SZ of L"ab" is 12
//    bytes;
//  - the char calls (the camera library): names and text data are UTF-8 char strings, sizes
//    count bytes, terminator included ("ab" is 3 bytes).
// The store keeps text as UTF-8, so each side reads the other's strings. Other value types
// are stored as the bytes given. Where the name's type does not matter for the data, the
// char calls are templates, so that a NULL name compiles and picks the wchar_t call; for
// RegQueryValueEx and RegSetValueEx a NULL name is ambiguous (name the default value "").
//
// The calls lock a per-process mutex and may be used from any thread. A handle stays valid
// until RegCloseKey and stands for its key's path: while no key of that path exists (it
// was deleted, by anyone), calls on it answer ERROR_KEY_DELETED. Class names, security
// attributes, last-write times and volatile keys are not kept: classes read as empty,
// times as zero, and REG_OPTION_VOLATILE keys are stored like others.
#pragma once

#include "win/WinTypes.h"

#include <mutex>
#include <string>
#include <type_traits>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
struct SECURITY_ATTRIBUTES;

// The one root key there is.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))

// Access rights of a handle (checked: query, set, enumerate, create subkey).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Results besides those in WinTypes.h
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;

// wchar_t calls ---------------------------------------------------------------------------

LONG RegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens subKey, creating it and any missing keys on its path. keyClass and security are
// ignored; disposition (may be null) tells whether the key was new.
LONG RegCreateKeyEx(HKEY key, const wchar_t* subKey, DWORD reserved, const wchar_t* keyClass, DWORD options,
                    REGSAM access, const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// size (in/out) is the buffer size in bytes; it receives the size of the value. With data
// null only the type and size are returned; when the buffer is too small the answer is
// ERROR_MORE_DATA with the size needed, and the buffer is left as it was.
LONG RegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const wchar_t* valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some) and its values.
LONG RegDeleteKey(HKEY key, const wchar_t* subKey);
// Deletes subKey with everything below it; with a null or empty subKey, deletes the
// values and subkeys of key itself and keeps the key.
LONG RegDeleteTree(HKEY key, const wchar_t* subKey);
// Subkeys come in order of their names without case; nameLength (in/out) counts
// characters, the terminator included on the way in and excluded on the way out.
LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved, wchar_t* keyClass,
                  DWORD* classLength, FILETIME* lastWriteTime);
// Values come in the order they were created.
LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* size);

// UTF-8 char calls -----------------------------------------------------------------------

namespace win::detail {

LONG RegOpenKeyExUtf8(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExUtf8(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result, DWORD* disposition);
LONG RegQueryValueExUtf8(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExUtf8(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueUtf8(HKEY key, const char* valueName);
LONG RegDeleteKeyUtf8(HKEY key, const char* subKey);
LONG RegDeleteTreeUtf8(HKEY key, const char* subKey);
LONG RegEnumKeyExUtf8(HKEY key, DWORD index, char* name, DWORD* nameLength, char* keyClass, DWORD* classLength,
                      FILETIME* lastWriteTime);
LONG RegEnumValueUtf8(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type, BYTE* data, DWORD* size);

template <class C>
concept Utf8Char = std::is_same_v<C, char>;
template <class C> using NoDeduce = std::type_identity_t<C>;

} // namespace win::detail

template <win::detail::Utf8Char C>
LONG RegOpenKeyEx(HKEY key, const C* subKey, DWORD options, REGSAM access, HKEY* result)
{
    return win::detail::RegOpenKeyExUtf8(key, subKey, options, access, result);
}
template <win::detail::Utf8Char C>
LONG RegCreateKeyEx(HKEY key, const C* subKey, DWORD /*reserved*/, win::detail::NoDeduce<const C*> /*keyClass*/,
                    DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* /*security*/, HKEY* result,
                    DWORD* disposition)
{
    return win::detail::RegCreateKeyExUtf8(key, subKey, options, access, result, disposition);
}
// Plain overloads on purpose: with a NULL name the call is ambiguous and does not compile,
// because the name's type decides how text data is read and written. Name the default
// value "" (or L"") instead.
inline LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data, DWORD* size)
{
    return win::detail::RegQueryValueExUtf8(key, valueName, type, data, size);
}
inline LONG RegSetValueEx(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD size)
{
    return win::detail::RegSetValueExUtf8(key, valueName, type, data, size);
}
template <win::detail::Utf8Char C> LONG RegDeleteValue(HKEY key, const C* valueName)
{
    return win::detail::RegDeleteValueUtf8(key, valueName);
}
template <win::detail::Utf8Char C> LONG RegDeleteKey(HKEY key, const C* subKey)
{
    return win::detail::RegDeleteKeyUtf8(key, subKey);
}
template <win::detail::Utf8Char C> LONG RegDeleteTree(HKEY key, const C* subKey)
{
    return win::detail::RegDeleteTreeUtf8(key, subKey);
}
template <win::detail::Utf8Char C>
LONG RegEnumKeyEx(HKEY key, DWORD index, C* name, DWORD* nameLength, DWORD* /*reserved*/,
                  win::detail::NoDeduce<C*> keyClass, DWORD* classLength, FILETIME* lastWriteTime)
{
    return win::detail::RegEnumKeyExUtf8(key, index, name, nameLength, keyClass, classLength, lastWriteTime);
}
template <win::detail::Utf8Char C>
LONG RegEnumValue(HKEY key, DWORD index, C* name, DWORD* nameLength, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                  DWORD* size)
{
    return win::detail::RegEnumValueUtf8(key, index, name, nameLength, type, data, size);
}

// The suffixed names, for code that spells out which set it means -------------------------

inline LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result)
{
    return RegOpenKeyEx(key, subKey, options, access, result);
}
inline LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, const wchar_t* keyClass, DWORD options,
                            REGSAM access, const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    return RegCreateKeyEx(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}
inline LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    return RegQueryValueEx(key, valueName, reserved, type, data, size);
}
inline LONG RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    return RegSetValueEx(key, valueName, reserved, type, data, size);
}
inline LONG RegDeleteValueW(HKEY key, const wchar_t* valueName) { return RegDeleteValue(key, valueName); }
inline LONG RegDeleteKeyW(HKEY key, const wchar_t* subKey) { return RegDeleteKey(key, subKey); }
inline LONG RegDeleteTreeW(HKEY key, const wchar_t* subKey) { return RegDeleteTree(key, subKey); }
// Deletes subKey and everything below it.
inline LONG SHDeleteKeyW(HKEY key, const wchar_t* subKey)
{
    if (!subKey || !*subKey) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return RegDeleteTree(key, subKey);
}
inline LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved, wchar_t* keyClass,
                          DWORD* classLength, FILETIME* lastWriteTime)
{
    return RegEnumKeyEx(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}
inline LONG RegEnumValueW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* size)
{
    return RegEnumValue(key, index, name, nameLength, reserved, type, data, size);
}

inline LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result)
{
    return win::detail::RegOpenKeyExUtf8(key, subKey, options, access, result);
}
inline LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD /*reserved*/, const char* /*keyClass*/, DWORD options,
                            REGSAM access, const SECURITY_ATTRIBUTES* /*security*/, HKEY* result, DWORD* disposition)
{
    return win::detail::RegCreateKeyExUtf8(key, subKey, options, access, result, disposition);
}
inline LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data, DWORD* size)
{
    return win::detail::RegQueryValueExUtf8(key, valueName, type, data, size);
}
inline LONG RegSetValueExA(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                           DWORD size)
{
    return win::detail::RegSetValueExUtf8(key, valueName, type, data, size);
}
inline LONG RegDeleteValueA(HKEY key, const char* valueName) { return win::detail::RegDeleteValueUtf8(key, valueName); }
inline LONG RegDeleteKeyA(HKEY key, const char* subKey) { return win::detail::RegDeleteKeyUtf8(key, subKey); }
inline LONG RegDeleteTreeA(HKEY key, const char* subKey) { return win::detail::RegDeleteTreeUtf8(key, subKey); }
inline LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* /*reserved*/, char* keyClass,
                          DWORD* classLength, FILETIME* lastWriteTime)
{
    return win::detail::RegEnumKeyExUtf8(key, index, name, nameLength, keyClass, classLength, lastWriteTime);
}
inline LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* /*reserved*/, DWORD* type,
                          BYTE* data, DWORD* size)
{
    return win::detail::RegEnumValueUtf8(key, index, name, nameLength, type, data, size);
}

namespace win {

// Holds the store's file lock from construction to destruction, so that a series of
// calls (read, then write what was read) runs without another process or thread writing
// in between. Re-entrant: transactions nest on one thread, and the outermost one ends the
// series. Other threads of the process wait until it ends; destroy it on the thread that
// made it. Changes made inside are written once, when the outermost transaction ends or
// at Commit(); a crash before that loses only them.
//
// While a transaction is open, do not wait for another thread or call into another
// module (the camera library keeps its own copy of this code in its shared object) that
// writes the registry: its writes wait for this transaction's lock.
// What went wrong with the store since the last call: its file was found damaged (set aside,
// or kept in place where no copy could be made), or changes could not be written (a full
// disk, a folder that takes no files) and are lost. Each problem also goes to stderr; the
// application asks for them and tells the user.
struct RegistryProblems {
    std::string damaged;    // the store's path and what was wrong with it; empty when nothing
    std::string notWritten; // the store's path and why it could not be written; empty when
                            // every write went through
};
RegistryProblems TakeRegistryProblems();

class RegistryTransaction {
public:
    // The store of HKEY_CURRENT_USER; the key argument names the store of a key (there is
    // only one).
    RegistryTransaction();
    explicit RegistryTransaction(HKEY key);
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // ERROR_SUCCESS when the file lock is held; otherwise why not (the calls inside then
    // write one by one and report their own failures).
    LONG Status() const { return status_; }
    // Writes the changes made so far now (the lock stays held). ERROR_SUCCESS, or
    // ERROR_CANTWRITE when the file could not be written (the changes are then dropped
    // and the store re-read from disk).
    LONG Commit();
    // True when no other transaction encloses this one: its end writes the changes.
    bool Outermost() const;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    LONG status_;
};

} // namespace win
