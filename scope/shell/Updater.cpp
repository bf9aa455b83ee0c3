/*
 * Keeps the application current from a signed manifest fetched over HTTPS. bmupdate_update looks
 * for a setup kept earlier, then starts a thread in which update_url fetches and verifies the
 * manifest, compares versions and lets download_file keep a patch or whole setup with its
 * signature and a registry record. check_exist revalidates that record and its files, and
 * bmupdate_check hands the setup to the desktop. One UpdaterState is shared by caller and thread.
 * The key must be configured before an update starts, and the thread joined before the process
 * ends.
 */
#include "shell/Updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <thread>
#include <vector>

#include "dialogs/CaptureNaming.h"
#include "measure/Md5.h"
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"
#include "ui/Launcher.h"
#include "win/Registry.h"
#include "win/Trace.h"
#include "win/Utf8.h"

const wchar_t* const UpdaterName = L"Pellimo";
// CompareVersions reads this part by part as numbers, and the manifest's patch entries are matched
// against the whole text, so its four-part form matters to both.
const wchar_t* const UpdaterCurrentVersion = L"3.7.13814.20190120";

namespace {

// Holds four values, version, md5, setup and time, which describe the one setup kept in the cache.
// check_exist accepts the record only when all four are present and well formed.
constexpr const wchar_t* RecordKey = L"Software\\Brennomar\\bmupdate\\Pellimo";
constexpr std::uint32_t RecordLifetime = 201600; // 56 hours
constexpr std::size_t ManifestCap = 1u << 20;
// Larger than a detached signature, which is crypto_sign_BYTES long; the exact length is checked
// after reading, so the cap only bounds the memory used.
constexpr std::size_t SignatureCap = 1024;
constexpr std::size_t SetupNameMax = 128;

// Shared by the calling thread and the checking thread. Where both mutexes are needed, lock is
// taken first and logLock second, because UpdateLog is called while lock is held; taking them the
// other way round could deadlock.
struct UpdaterState {
    std::mutex logLock;
    FILE* log = nullptr;

    std::mutex lock; // the fields below
    bool haveKey = false;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES] = {};
    std::string caFile;
    std::wstring existingVersion;
    std::filesystem::path existingFile;
    // Atomic because update_url sets it on the checking thread without taking lock, while the
    // interface functions read and clear it under lock.
    std::atomic<bool> ready{false};

    // Not guarded by a mutex, so starting, waiting and stopping must come from one thread at a
    // time. Destroying a joinable std::thread ends the process, so a started check has to be
    // joined before this state is destroyed at exit.
    std::thread thread;
    std::atomic<bool> stop{false};
};

UpdaterState& State()
{
    // Built on first use, so logging works however early it is called.
    static UpdaterState state;
    return state;
}

// Asks a running check to end (curl's progress callback reads the flag) and waits for it.
void EndThread()
{
    UpdaterState& state = State();
    if (state.thread.joinable()) {
        state.stop = true;
        state.thread.join();
    }
    // Cleared only after the join. Left set, it would make the progress callback abort the next
    // check's first transfer.
    state.stop = false;
}

std::string Utf8(const std::wstring& text) { return win::ToUtf8(text); }

bool SodiumReady()
{
    // sodium_init gives 0 on success, 1 when already initialised and -1 on failure, hence the
    // comparison with 0. The static runs it once, even when two threads arrive together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// ---- transfers -----------------------------------------------------------------------------

bool IsHttpsAddress(const std::wstring& address)
{
    static const std::wstring scheme = L"https://";
    // An address that is the bare scheme has no host and is refused as well. The scheme is
    // compared without regard to case.
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(address[i]))) != scheme[i]) return false;
    return true;
}

// A nonzero answer makes curl end the transfer with an error, so a stop request takes the same
// path as any failed transfer.
int StopRequested(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return State().stop.load() ? 1 : 0; }

// One easy handle set up the way every updater transfer runs: HTTPS only, also after a
// redirect; certificates checked against the system's or the installation's bundle; an end
// when shutdown asks.
CURL* OpenTransfer(const std::string& url)
{
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    std::string caFile;
    {
        // The path is copied so that the lock is not held during the setup of the handle or the
        // transfer.
        std::lock_guard<std::mutex> guard(State().lock);
        caFile = State().caFile;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "bmupdate");
    // Transfers run on a secondary thread, where curl's signal-based timeouts must not be used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Together with the next option this ends a transfer that stays below 1 byte per second for
    // 120 seconds. There is no limit on the total time, so a large setup on a slow line can still
    // finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
    // curl calls the progress callback only when progress is not switched off; without this line a
    // stop request would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StopRequested);
    return curl;
}

// Runs the transfer into `write`; gives the final answer's status and announced length.
CURLcode RunTransfer(CURL* curl, curl_write_callback write, void* data, long& status, curl_off_t& length)
{
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, data);
    const CURLcode result = curl_easy_perform(curl);
    // Read after the transfer, so with redirects these describe the last answer. The length is -1
    // when the server announced none.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return result;
}

// Carries one in-memory transfer between FetchToMemory and MemoryWrite. The handle is here so that
// the callback can ask for the announced length; refused records that the callback itself ended
// the transfer.
struct MemoryFetch {
    CURL* curl = nullptr;
    std::size_t cap = 0;
    std::vector<unsigned char> body;
    bool refused = false;
};

std::size_t MemoryWrite(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* fetch = static_cast<MemoryFetch*>(user);
    const std::size_t bytes = size * count;
    // The first block reserves the whole announced length, and later blocks must fit in that
    // buffer, so the body never grows by reallocation. An answer without a length is refused here.
    // Returning fewer bytes than were offered makes curl abort.
    if (fetch->body.empty()) {
        // The peer's length decides the buffer only within the cap, and only when given.
        curl_off_t length = -1;
        curl_easy_getinfo(fetch->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length <= 0 || static_cast<std::uint64_t>(length) > fetch->cap) {
            fetch->refused = true;
            return 0;
        }
        fetch->body.reserve(static_cast<std::size_t>(length));
    }
    // Capacity may exceed the announced length, so this only bounds memory; FetchToMemory compares
    // the final size with the length exactly.
    if (fetch->body.size() + bytes > fetch->body.capacity()) {
        fetch->refused = true;
        return 0;
    }
    fetch->body.insert(fetch->body.end(), data, data + bytes);
    return bytes;
}

// A whole answer of status 200 with a known length of at most `cap` bytes.
bool FetchToMemory(const std::wstring& url, std::size_t cap, std::vector<unsigned char>& out)
{
    if (!IsHttpsAddress(url)) return false;
    MemoryFetch fetch;
    fetch.cap = cap;
    fetch.curl = OpenTransfer(Utf8(url));
    if (!fetch.curl) return false;
    long status = 0;
    curl_off_t length = -1;
    const CURLcode result = RunTransfer(fetch.curl, &MemoryWrite, &fetch, status, length);
    curl_easy_cleanup(fetch.curl);
    // Every condition must hold before out is touched, so on failure the caller's vector keeps its
    // earlier content.
    if (result != CURLE_OK || fetch.refused || status != 200 || length <= 0 ||
        fetch.body.size() != static_cast<std::size_t>(length))
        return false;
    out = std::move(fetch.body);
    return true;
}

// Verifies a detached Ed25519 signature over all the bytes. False also when no key is configured,
// sodium fails to start or the signature has the wrong length.
bool VerifySignature(const unsigned char* data, std::size_t size, const std::vector<unsigned char>& signature)
{
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES) return false;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    {
        // The key is copied under the lock and the check runs outside it, since hashing a large
        // setup takes time and other callers need the same lock.
        std::lock_guard<std::mutex> guard(State().lock);
        if (!State().haveKey) return false;
        std::memcpy(key, State().publicKey, sizeof key);
    }
    return crypto_sign_verify_detached(signature.data(), data, size, key) == 0;
}

bool ReadWholeFile(const std::filesystem::path& path, std::size_t cap, std::vector<unsigned char>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // One byte more than the cap is requested to tell a full file from one that is too long: with
    // a cap of 1024, reading 1024 bytes is accepted and reading 1025 is refused.
    out.assign(cap + 1, 0);
    const std::size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    if (got > cap) return false;
    out.resize(got);
    return true;
}

// The file's bytes against its stored detached signature (file + ".sig").
bool FileSignatureValid(const std::filesystem::path& file)
{
    std::vector<unsigned char> signature;
    if (!ReadWholeFile(file.string() + ".sig", SignatureCap, signature)) return false;
    // With O_NOFOLLOW the open fails when the last path component is a symbolic link, so the bytes
    // verified belong to a file at this very path.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool valid = false;
    // Only a regular file with content is mapped, as mmap refuses a length of zero. The mapping
    // lets the signature cover the whole file without a buffer of the same size.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes != MAP_FAILED) {
            valid = VerifySignature(static_cast<const unsigned char*>(bytes), size, signature);
            ::munmap(bytes, size);
        }
    }
    ::close(fd);
    return valid;
}

void RemoveSetupFiles(const std::filesystem::path& file)
{
    // Errors are dropped, so a file that is already absent does not matter.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(file.string() + ".sig", ec);
}

// State of one download to disk, shared by the header and write callbacks. started turns true once
// the first body block has shown whether the transfer continues the file or replaces it.
struct FileFetch {
    CURL* curl = nullptr;
    int fd = -1;
    curl_off_t offset = 0; // bytes already in the file when the transfer began
    bool started = false;
    bool refused = false;
    std::string contentRange;
};

std::size_t FileHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* fetch = static_cast<FileFetch*>(user);
    // curl passes one header line per call, not ended by a NUL, so the line is copied with its
    // length. Content-Range is kept because FileWrite must check it before appending.
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) fetch->contentRange.clear(); // a new answer (redirects)
    static const char name[] = "content-range:";
    // The array size counts the terminating NUL, so the name is 14 characters long. Header names
    // are compared without regard to case.
    if (line.size() > sizeof name - 1 && strncasecmp(line.c_str(), name, sizeof name - 1) == 0)
        fetch->contentRange = line.substr(sizeof name - 1);
    return size * count;
}

// "bytes <first>-<last>/<total>" whose first byte is where the file ends.
bool ContentRangeStartsAt(const std::string& value, curl_off_t offset)
{
    unsigned long long first = 0, last = 0;
    char total[32] = {};
    // All three parts must be present; the total is read as text, so an unknown total given as an
    // asterisk passes. With offset 500, "bytes 500-999/1000" is accepted, while "bytes
    // 400-999/1000" is refused because appending it would repeat 100 bytes.
    if (std::sscanf(value.c_str(), " bytes %llu-%llu/%31s", &first, &last, total) != 3) return false;
    return first == static_cast<unsigned long long>(offset) && last >= first;
}

std::size_t FileWrite(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* fetch = static_cast<FileFetch*>(user);
    // The status is judged on the first body block, before anything is written. Status 206 needs a
    // matching range, and the descriptor already stands at the end of the file; status 200 empties
    // the file first. Anything else, such as an error page, is refused so that its body never
    // lands in the file.
    if (!fetch->started) {
        long status = 0;
        curl_easy_getinfo(fetch->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 206 && fetch->offset > 0 && ContentRangeStartsAt(fetch->contentRange, fetch->offset)) {
            // continued where the earlier transfer stopped
        } else if (status == 200) {
            // The server sends the whole file: it replaces what was there.
            if (::ftruncate(fetch->fd, 0) != 0 || ::lseek(fetch->fd, 0, SEEK_SET) != 0) {
                fetch->refused = true;
                return 0;
            }
        } else {
            fetch->refused = true;
            return 0;
        }
        fetch->started = true;
    }
    const char* p = data;
    std::size_t left = size * count;
    // write may take only part of the block, so the rest is offered again until all of it is
    // stored.
    while (left > 0) {
        const ssize_t n = ::write(fetch->fd, p, left);
        if (n <= 0) {
            fetch->refused = true;
            return 0;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return size * count;
}

// Fetches the address into the file and logs the outcome. The content is not judged here;
// download_file checks digest and signature afterwards. A failure of any kind, a stop request
// included, removes the file.
bool http_download_file(const std::wstring& url, const std::filesystem::path& file)
{
    bool ok = false;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && IsHttpsAddress(url)) {
        FileFetch fetch;
        fetch.fd = fd;
        // Seeking to the end gives the size already present and leaves the descriptor where a
        // continued transfer must append.
        fetch.offset = ::lseek(fd, 0, SEEK_END);
        fetch.curl = OpenTransfer(Utf8(url));
        if (fetch.curl && fetch.offset >= 0) {
            // An interrupted earlier transfer is continued where its file ends; a server that
            // sends the whole file instead is answered by rewriting it (FileWrite).
            const std::string range = std::to_string(fetch.offset) + "-";
            if (fetch.offset > 0) curl_easy_setopt(fetch.curl, CURLOPT_RANGE, range.c_str());
            curl_easy_setopt(fetch.curl, CURLOPT_HEADERFUNCTION, &FileHeader);
            curl_easy_setopt(fetch.curl, CURLOPT_HEADERDATA, &fetch);
            long status = 0;
            curl_off_t length = -1;
            const CURLcode result = RunTransfer(fetch.curl, &FileWrite, &fetch, status, length);
            // started is required because an answer without a body never reaches FileWrite and so
            // was never judged. An answer without an announced length fails too. fsync comes last,
            // so success means the bytes were flushed to storage.
            ok = result == CURLE_OK && !fetch.refused && fetch.started && (status == 200 || status == 206) &&
                 length > 0 && ::fsync(fd) == 0;
        }
        if (fetch.curl) curl_easy_cleanup(fetch.curl);
    }
    if (fd >= 0) ::close(fd);
    if (ok) {
        UpdateLog(151, "http_download_file: ok, file = %s, url = %s", file.c_str(), Utf8(url).c_str());
        return true;
    }
    UpdateLog(155, "http_download_file: failed, file = %s, url = %s", file.c_str(), Utf8(url).c_str());
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return false;
}

// ---- the record --------------------------------------------------------------------------

void DeleteRecord() { RegDeleteTree(HKEY_CURRENT_USER, RecordKey); }

// A REG_SZ of 1..maxChars characters (0..maxChars when `mayBeEmpty`); anything else counts
// as missing.
bool ReadRecordText(HKEY key, const wchar_t* name, std::size_t maxChars, bool mayBeEmpty, std::wstring& out)
{
    DWORD type = 0, size = 0;
    // The first query gets only type and size. The size is in bytes and may include the
    // terminator: for 32 characters at most 33 wide characters are accepted. A value of zero bytes
    // is refused even when mayBeEmpty is set.
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size % sizeof(wchar_t) != 0 || size == 0 || size > (maxChars + 1) * sizeof(wchar_t))
        return false;
    // One zeroed element more than the stored value keeps the text terminated even when the value
    // was saved without a NUL.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return false;
    out.assign(text.data());
    return (mayBeEmpty || !out.empty()) && out.size() <= maxChars;
}

bool WriteRecordText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool IsHexDigest(const std::wstring& text)
{
    std::uint8_t digest[16];
    return HexToMd5(text, digest);
}

// Cut to 32 bits to fit the record's REG_DWORD.
std::uint32_t NowSeconds() { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr))); }

// ---- the manifest --------------------------------------------------------------------------

std::wstring Attribute(xmlNode* node, const char* name)
{
    // libxml2 returns a copy that must be released with xmlFree. A missing attribute and an empty
    // one both come back as empty text, and the callers treat them alike.
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::wstring text = win::FromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Fetches one setup into the cache and records it. The record is written last, after digest and
// signature have been checked on the stored file, so check_exist never learns of a setup that
// failed here. The version written is the one the manifest offered, for a patch as well as for a
// whole setup.
void download_file(const std::wstring& setup, const std::wstring& version, const std::wstring& md5Text,
                   const std::wstring& base)
{
    std::uint8_t digest[16];
    std::filesystem::path file;
    // The name is validated before it becomes part of an address or a path.
    if (!HexToMd5(md5Text, digest) || !GetUpdateCachePath(setup, file)) return;
    // The signature first: a setup without a valid one is never kept.
    std::vector<unsigned char> signature;
    if (!FetchToMemory(base + setup + L".sig", SignatureCap, signature) || signature.size() != crypto_sign_BYTES) {
        UpdateLog(710, "download_file: no signature, setup = %s", Utf8(setup).c_str());
        return;
    }
    if (!http_download_file(base + setup, file)) return;
    if (!FileMatchesMd5(file, digest)) {
        RemoveSetupFiles(file);
        UpdateLog(307, "download_file: bad md5");
        return;
    }
    const std::string signatureFile = file.string() + ".sig";
    bool stored = false;
    if (const int fd = ::open(signatureFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        fd >= 0) {
        stored = ::write(fd, signature.data(), signature.size()) == static_cast<ssize_t>(signature.size());
        ::close(fd);
    }
    // Checked again from disk rather than from memory, which proves that the stored pair will pass
    // the same test when check_exist runs later.
    if (!stored || !FileSignatureValid(file)) {
        RemoveSetupFiles(file);
        UpdateLog(712, "download_file: bad signature, setup = %s", Utf8(setup).c_str());
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, RecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                       &key, nullptr) != ERROR_SUCCESS) {
        UpdateLog(316, "download_file: failed to create registry");
        return;
    }
    const DWORD now = NowSeconds();
    const bool written =
        WriteRecordText(key, L"version", version) && WriteRecordText(key, L"md5", md5Text) &&
        WriteRecordText(key, L"setup", setup) &&
        RegSetValueEx(key, L"time", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now), sizeof now) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!written) {
        // A partly written record could mix old and new values, so all of it is dropped.
        DeleteRecord();
        UpdateLog(316, "download_file: failed to create registry");
        return;
    }
    UpdateLog(324, "download_file: finished");
}

} // namespace

// ---- the interface -------------------------------------------------------------------------

void UpdateLog(int line, const char* format, ...)
{
    // A longer message is cut to 4095 characters. The second buffer has 32 more, enough for the
    // number, the punctuation and the newline, so even a cut message ends its line.
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[4096 + 32];
    std::snprintf(text, sizeof text, "(%d): %s\n", line, message);
    OutputDebugStringA(text);
    UpdaterState& state = State();
    // Both threads log; the lock keeps their lines whole and keeps bmupdate_stop from closing the
    // file during a write.
    std::lock_guard<std::mutex> guard(state.logLock);
    if (state.log) {
        std::fputs(text, state.log);
        std::fflush(state.log);
    }
}

bool IsValidSetupName(const std::wstring& name)
{
    // The name is appended to the manifest's base address and to the cache folder. Without
    // separators, and with a leading dot refused, it cannot be "..", a hidden file or a path
    // leading elsewhere.
    if (name.empty() || name.size() > SetupNameMax || name[0] == L'.') return false;
    for (wchar_t c : name) {
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (!letter && c != L'.' && c != L'_' && c != L'+' && c != L'-') return false;
    }
    return true;
}

// Gives the path for a setup and creates the folder on the way, below XDG_CACHE_HOME or else below
// .cache in HOME. False, with out untouched, when the name is invalid, neither variable is set or
// the folder cannot be made private.
bool GetUpdateCachePath(const std::wstring& name, std::filesystem::path& out)
{
    if (!IsValidSetupName(name)) return false;
    std::filesystem::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        return false;
    const std::filesystem::path folder = base / "bmupdate" / Utf8(UpdaterName);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result of the creation is not consulted; what counts is that a folder stands there now,
    // whether new or old.
    if (!std::filesystem::is_directory(folder, ec)) return false;
    // Only the user reads or lists what the updater keeps.
    ::chmod(folder.parent_path().c_str(), 0700);
    if (::chmod(folder.c_str(), 0700) != 0) return false;
    out = folder / Utf8(name);
    return true;
}

// Needs exactly 32 hex digits of either case, two for each byte: "a5" gives 10 * 16 + 5 = 165.
// When a later digit is bad, the digest is already partly filled, so it must not be used after
// false.
bool HexToMd5(const std::wstring& text, std::uint8_t digest[16])
{
    if (text.size() != 32) return false;
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    for (int i = 0; i < 16; ++i) {
        const int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

bool FileMatchesMd5(const std::filesystem::path& path, const std::uint8_t digest[16])
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    MD5Context context;
    MD5Init(&context);
    std::vector<unsigned char> block(32 * 1024);
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), f);
        if (got > 0) MD5Update(&context, block.data(), static_cast<std::uint32_t>(got));
        // A short block means the end of the file or a read error, and ferror tells them apart. A
        // file of exactly 65536 bytes gives two full blocks, then an empty one that ends the loop.
        if (got < block.size()) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    std::uint8_t computed[16];
    MD5Final(computed, &context);
    return ok && std::memcmp(computed, digest, 16) == 0;
}

// True only when a is older than b. Parts are compared as numbers, so "3.7" is older than "3.10".
// If all shared parts are equal, the text with parts left is the newer: "3.7" is older than
// "3.7.0". Equal versions give false, and a part without leading digits counts as 0.
bool CompareVersions(const std::wstring& a, const std::wstring& b)
{
    std::wstring_view restA(a), restB(b);
    auto take = [](std::wstring_view& rest) {
        const std::size_t dot = rest.find(L'.');
        const std::wstring part(rest.substr(0, dot));
        rest = dot == std::wstring_view::npos ? std::wstring_view() : rest.substr(dot + 1);
        return static_cast<std::uint32_t>(std::wcstol(part.c_str(), nullptr, 10));
    };
    while (!restA.empty() && !restB.empty()) {
        const std::uint32_t partA = take(restA), partB = take(restB);
        if (partA < partB) return true;
        if (partA > partB) return false;
    }
    return restA.empty() && !restB.empty();
}

bool MatchVersionPattern(const std::wstring& pattern, const std::wstring& text)
{
    // Iterative glob with one back-track point: the last "*" seen.
    std::size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (star != std::wstring::npos) {
            // The last star takes one character more and matching restarts behind it. Earlier
            // stars need no second try, because the last one can absorb whatever they could have.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

// Returns 1 and fills both outputs when a recorded setup is fresh, intact and newer than the
// running version; otherwise -1 with the outputs untouched. A missing, malformed or expired record
// is cleared, and files that fail digest or signature are deleted with it.
int check_exist(std::wstring& version, std::filesystem::path& file)
{
    HKEY key = nullptr;
    const bool existed = RegOpenKeyEx(HKEY_CURRENT_USER, RecordKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    std::wstring taken;
    std::filesystem::path setupFile;
    if (existed) {
        std::wstring recordVersion, md5, setup;
        DWORD type = 0, time = 0, size = sizeof time;
        const bool valid =
            ReadRecordText(key, L"version", 260, false, recordVersion) && ReadRecordText(key, L"md5", 32, false, md5) &&
            md5.size() == 32 && IsHexDigest(md5) && ReadRecordText(key, L"setup", 259, false, setup) &&
            IsValidSetupName(setup) &&
            RegQueryValueEx(key, L"time", nullptr, &type, reinterpret_cast<BYTE*>(&time), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof time;
        RegCloseKey(key);
        const std::uint32_t now = NowSeconds();
        // A time in the future, as after the clock was set back, counts as fresh; testing it first
        // also keeps the unsigned subtraction from wrapping. An age of 201599 seconds passes and
        // 201600 does not.
        if (valid && (time > now || now - time < RecordLifetime) && GetUpdateCachePath(setup, setupFile)) {
            UpdateLog(582, "check_exist: open registry ok, version = %s, md5 = %s, setup = %s",
                      Utf8(recordVersion).c_str(), Utf8(md5).c_str(), Utf8(setup).c_str());
            std::uint8_t digest[16];
            HexToMd5(md5, digest);
            // The file must still be what was verified when it was kept: its digest and its
            // signature.
            auto intact = [&] { return FileMatchesMd5(setupFile, digest) && FileSignatureValid(setupFile); };
            if (intact()) {
                taken = recordVersion;
                if (CompareVersions(UpdaterCurrentVersion, taken) && intact()) {
                    UpdateLog(620, "check_exist: ok, %s", setupFile.c_str());
                    version = taken;
                    file = setupFile;
                    return 1;
                }
                // An intact setup that is no newer than the running program is not offered, but
                // its record stays until it expires.
                return -1;
            }
            UpdateLog(594, "check_exist: check md5 failed, %s", setupFile.c_str());
            RemoveSetupFiles(setupFile);
        }
    }
    if (existed) DeleteRecord();
    UpdateLog(607, "check_exist: clear all");
    return -1;
}

// Body of the checking thread. Each step that fails logs and returns, which leaves ready false. A
// setup downloaded here is not announced in this run: ready is set only for one that check_exist
// had already found.
void update_url(const std::wstring& address)
{
    UpdateLog(391, "update_url: url = %s, curversion = %s", Utf8(address).c_str(), Utf8(UpdaterCurrentVersion).c_str());
    const std::size_t slash = address.rfind(L'/');
    if (slash == std::wstring::npos) return;
    if (!IsHttpsAddress(address)) {
        UpdateLog(714, "update_url: not an https address, url = %s", Utf8(address).c_str());
        return;
    }
    // The last slash is kept, so a setup name can be appended directly; setups therefore lie
    // beside the manifest.
    const std::wstring base = address.substr(0, slash + 1);

    std::vector<unsigned char> body;
    if (!FetchToMemory(address, ManifestCap, body)) {
        UpdateLog(78, "get_http_file: failed, url = %s", Utf8(address).c_str());
        UpdateLog(405, "update_url: error");
        return;
    }
    UpdateLog(75, "get_http_file: ok, url = %s", Utf8(address).c_str());
    std::vector<unsigned char> signature;
    // The signature covers the raw body and is checked before parsing, so no unsigned bytes reach
    // the XML parser.
    if (!FetchToMemory(address + L".sig", SignatureCap, signature) ||
        !VerifySignature(body.data(), body.size(), signature)) {
        UpdateLog(716, "update_url: bad signature, url = %s", Utf8(address).c_str());
        return;
    }

    // The body up to its first NUL; no network, no entity substitution, no DTD.
    const auto end = std::find(body.begin(), body.end(), 0);
    const int length = static_cast<int>(end - body.begin());
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(body.data()), length, "manifest.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A document with a DOCTYPE is dropped just like one that cannot be parsed.
    if (!doc || doc->intSubset || doc->extSubset) {
        if (doc) xmlFreeDoc(doc);
        UpdateLog(426, "update_url: failed to load xml");
        return;
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    std::wstring newVersion, wholeMd5, wholeSetup, patchSetup, patchMd5;
    if (root && xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("version")) == 0) {
        newVersion = Attribute(root, "ver");
        wholeMd5 = Attribute(root, "md5");
        wholeSetup = Attribute(root, "setup");
        for (xmlNode* child = root->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE || !child->properties) continue;
            const std::wstring pattern = Attribute(child, "ver"), md5 = Attribute(child, "md5"),
                               setup = Attribute(child, "setup");
            // A child element offers a patch for the running versions its pattern covers. The loop
            // does not stop at a match, so the last fitting entry wins; entries with a bad digest
            // or name are passed over.
            if (!pattern.empty() && MatchVersionPattern(pattern, UpdaterCurrentVersion) && IsHexDigest(md5) &&
                IsValidSetupName(setup)) {
                patchSetup = setup;
                patchMd5 = md5;
            }
        }
    }
    xmlFreeDoc(doc);
    // The whole setup must be described correctly even when a patch was found, or the manifest is
    // refused.
    if (newVersion.empty() || !IsHexDigest(wholeMd5) || !IsValidSetupName(wholeSetup)) {
        UpdateLog(469, "update_url: error, newver = %s, wholesetup = %s", Utf8(newVersion).c_str(),
                  Utf8(wholeSetup).c_str());
        return;
    }
    if (!CompareVersions(UpdaterCurrentVersion, newVersion)) {
        UpdateLog(474, "update_url: need not, curversion = %s, newVer = %s", Utf8(UpdaterCurrentVersion).c_str(),
                  Utf8(newVersion).c_str());
        return;
    }
    std::wstring existing;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        existing = State().existingVersion;
    }
    if (!existing.empty()) {
        // The kept setup is at least as new as the offer, so it is announced without a download.
        // With 3.8 kept and 3.9 offered, its record is deleted instead and the newer setup is
        // fetched.
        if (!CompareVersions(existing, newVersion)) {
            State().ready = true;
            UpdateLog(528, "update_url: need not, existversion = %s, newver = %s", Utf8(existing).c_str(),
                      Utf8(newVersion).c_str());
            return;
        }
        DeleteRecord();
    }
    if (!patchSetup.empty() && patchMd5.size() == 32) {
        UpdateLog(550, "update_url: update setup, setup = %s, newver = %s", Utf8(patchSetup).c_str(),
                  Utf8(newVersion).c_str());
        download_file(patchSetup, newVersion, patchMd5, base);
    } else {
        UpdateLog(545, "update_url: whole setup, setup = %s, newver = %s", Utf8(wholeSetup).c_str(),
                  Utf8(newVersion).c_str());
        download_file(wholeSetup, newVersion, wholeMd5, base);
    }
}

void bmupdate_configure(const std::wstring& publicKey, const std::wstring& caFile)
{
    UpdaterState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Cleared before decoding, so an empty or malformed key leaves the updater without one, and
    // bmupdate_update then checks nothing.
    state.haveKey = false;
    state.caFile = Utf8(caFile);
    if (publicKey.empty() || !SodiumReady()) return;
    const std::string text = Utf8(publicKey);
    std::size_t length = 0;
    // Whitespace inside the text is skipped. With no end pointer given, other trailing characters
    // make the decoding fail, and the length test catches a key that is too short.
    if (sodium_base642bin(state.publicKey, sizeof state.publicKey, text.c_str(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != crypto_sign_PUBLICKEYBYTES) {
        sodium_memzero(state.publicKey, sizeof state.publicKey);
        UpdateLog(718, "bmupdate_configure: the update key is not a 32-byte base64 key");
        return;
    }
    state.haveKey = true;
}

void bmupdate_init_log()
{
    UpdaterState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.logLock);
        const std::filesystem::path documents = DocumentsFolder();
        if (!state.log && !documents.empty()) {
            const auto log = documents / Utf8(UpdaterName) / "bmupdate.log";
            std::error_code ec;
            // Logging to disk is on only when the file already exists, and opening it empties the
            // earlier log. UpdateLog runs after this block, since it takes the same non-recursive
            // mutex.
            if (std::filesystem::exists(log, ec)) state.log = std::fopen(log.c_str(), "wb");
        }
    }
    UpdateLog(696, "bmupdate_init: %s, %s", Utf8(UpdaterName).c_str(), Utf8(UpdaterCurrentVersion).c_str());
}

void bmupdate_update(const std::wstring& address)
{
    UpdateLog(658, "bmupdate_update: %s", Utf8(address).c_str());
    // An empty address or one starting with 0 turns the check off. This returns before EndThread,
    // so a check already running goes on and its results stay.
    if (address.empty() || address[0] == L'0') return;
    UpdaterState& state = State();
    // The old thread must be gone before the fields are reset, as it could still set ready;
    // assigning over a joinable thread would also end the process.
    EndThread();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.existingVersion.clear();
        state.existingFile.clear();
        state.ready = false;
        if (!state.haveKey) {
            UpdateLog(720, "bmupdate_update: no update key, nothing is checked");
            return;
        }
    }
    std::wstring version;
    std::filesystem::path file;
    // Runs on the caller's thread, so the kept setup is hashed and verified before this function
    // returns, and update_url finds existingVersion already set.
    if (check_exist(version, file) == 1) {
        std::lock_guard<std::mutex> guard(state.lock);
        state.existingVersion = version;
        state.existingFile = file;
    }
    static std::once_flag curlInit;
    // Done once, before any checking thread exists, because curl's global initialisation is not
    // safe beside other threads in every build.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    // The address is captured by value, since the thread outlives this call.
    state.thread = std::thread([address] { update_url(address); });
}

void bmupdate_wait()
{
    // Waits for the check to finish by itself; unlike EndThread it does not ask it to stop.
    if (State().thread.joinable()) State().thread.join();
}

void bmupdate_stop()
{
    UpdaterState& state = State();
    // Joined before logLock is taken: the thread logs while it winds down and would wait for that
    // lock forever. Later messages go only to the debug output.
    EndThread();
    std::lock_guard<std::mutex> guard(state.logLock);
    if (state.log) {
        std::fclose(state.log);
        state.log = nullptr;
    }
}

void bmupdate_check()
{
    std::wstring version;
    std::filesystem::path file;
    // The record, digest and signature are checked again right before opening, because the file
    // may have changed since the check at start-up.
    if (check_exist(version, file) != 1) {
        std::lock_guard<std::mutex> guard(State().lock);
        State().ready = false;
        return;
    }
    UpdateLog(642, "bmupdate_check: begin to execute, %s", file.c_str());
    // The desktop opens the package with its default application; it is never run here.
    if (ui::LaunchProgram(L"xdg-open", {win::FromUtf8(file.string())})) {
        UpdateLog(647, "bmupdate_check: execute ok, %s", file.c_str());
        // The record goes once the launch succeeded, so the same setup is not offered again, while
        // the files stay in the cache. After a failed launch record and ready flag remain, and the
        // call can be repeated.
        DeleteRecord();
        std::lock_guard<std::mutex> guard(State().lock);
        State().ready = false;
    }
}

bool bmupdate_ready()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().ready && !State().existingVersion.empty();
}

std::wstring bmupdate_ready_version()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().existingVersion;
}

std::filesystem::path bmupdate_ready_file()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().existingFile;
}

void StartApplicationUpdater(const std::wstring& source)
{
    // The key and certificate bundle come first, because bmupdate_update returns without checking
    // when no key is set. TheScopeApp must already exist.
    bmupdate_configure(TheScopeApp->Installation().UpdateKey, TheScopeApp->Installation().UpdateCaFile);
    bmupdate_update(source);
}
