// Keeping the store file and the in-memory tree in step.
//
// Readers take no file lock: the file is only ever replaced by rename, so a reader sees
// one whole version. Each process keeps the file it last read (or wrote) open; as long as
// the store's path still names that same inode (which cannot be reused while it is held
// open) with the same size and times, nothing has changed. Writers hold an flock() on a
// separate lock file from before they look at the file until the new one is renamed into
// place. flock() rather than fcntl() locks: they belong to the open file, so they also
// exclude the second copy of this code that the camera library brings into the
// application's process.
#include "win/RegistryStore.h"

#include "win/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace win::reg {
namespace {

std::int64_t ToNs(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::uint64_t NewStamp()
{
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), static_cast<unsigned>(getpid())};
        return std::mt19937_64(seed);
    }();
    // After fork() both processes would draw the same numbers: mix in the process id.
    return generator() ^ (static_cast<std::uint64_t>(getpid()) << 40);
}

bool ReadWholeFile(int fd, std::string& out)
{
    // Straight into a string of the file's size; a file that grows meanwhile grows it.
    struct stat st {};
    std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    out.resize(size + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

void WarnOnStderr(const std::string& text)
{
    std::string line = "brennomar registry: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::mutex ProblemsLock;
RegistryProblems Problems;

// The first problem of each kind since the application last asked is the one it tells.
void NoteProblem(std::string RegistryProblems::*kind, const std::string& text)
{
    std::lock_guard<std::mutex> g(ProblemsLock);
    if ((Problems.*kind).empty()) Problems.*kind = text;
}

} // namespace

Store::Store(std::string folder, std::string fileName)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), root_(std::make_unique<Key>())
{
}

Store::~Store()
{
    if (lockFd_ >= 0) ::close(lockFd_);
    if (heldFd_ >= 0) ::close(heldFd_);
}

Store& Store::CurrentUser()
{
    // Never destroyed: other static objects may still write settings at exit.
    static Store* store = new Store(DefaultFolder(), "hkcu.reg");
    return *store;
}

std::string Store::DefaultFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/brennomar";
    const char* home = std::getenv("HOME");
    std::string homeFolder = home && home[0] == '/' ? home : "";
    if (homeFolder.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) homeFolder = pw->pw_dir;
    }
    if (homeFolder.empty()) return {};
    return homeFolder + "/.config/brennomar";
}

std::string Store::FilePath() const { return folder_ + "/" + fileName_; }

void Store::Forget()
{
    state_.known = false;
    if (heldFd_ >= 0) ::close(heldFd_);
    heldFd_ = -1;
}

void Store::Remember(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        Forget();
        return;
    }
    if (heldFd_ >= 0) ::close(heldFd_);
    heldFd_ = fd;
    state_.known = true;
    state_.exists = true;
    state_.dev = st.st_dev;
    state_.ino = st.st_ino;
    state_.size = st.st_size;
    state_.mtimeNs = ToNs(st.st_mtim);
    state_.ctimeNs = ToNs(st.st_ctim);
}

void Store::RememberNoFile()
{
    Forget();
    state_ = FileState{};
    state_.known = true;
}

bool Store::NeedsReload(bool underLock)
{
    if (!state_.known) return true;
    // While this process holds the file lock nobody else can replace the file.
    if (lockFd_ >= 0 && !underLock) return false;
    struct stat st {};
    if (::stat(FilePath().c_str(), &st) != 0) return state_.exists;
    if (!state_.exists) return true;
    return st.st_dev != state_.dev || st.st_ino != state_.ino || st.st_size != state_.size ||
           ToNs(st.st_mtim) != state_.mtimeNs || ToNs(st.st_ctim) != state_.ctimeNs;
}

void Store::SweepTemporaryFiles()
{
    // Writers hold the lock while their temporary file exists: any temporary file still
    // here while we hold it was left by a writer that died.
    tempFilesSwept_ = true;
    std::string prefix = fileName_ + ".tmp-";
    if (DIR* dir = ::opendir(folder_.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        ::closedir(dir);
    }
}

void Store::Load()
{
    if (!tempFilesSwept_ && lockFd_ >= 0) {
        SweepTemporaryFiles();
    } else if (!tempFilesSwept_) {
        // At start: what a killed writer left is removed, even when this process only reads.
        // Only while no writer holds the lock (never waiting for it: the writer may be this
        // very process through another store); otherwise the first write sweeps.
        struct stat st {};
        if (::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const int fd = ::open((FilePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) SweepTemporaryFiles();
            if (fd >= 0) ::close(fd);
        }
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {
                root_ = std::make_unique<Key>();
                RememberNoFile();
                damagedInPlace_ = false;
            }
            // Unreadable for another reason: keep what we have and try again next time.
            return;
        }
        std::string text;
        if (!ReadWholeFile(fd, text)) {
            ::close(fd);
            return;
        }
        ParsedStore parsed = ParseStore(text);
        if (parsed.problem.empty()) {
            root_ = std::move(parsed.root);
            Remember(fd);
            damagedInPlace_ = false;
            return;
        }
        bool handled = HandleDamage(text, parsed, fd);
        if (handled) return;
        ::close(fd);
        // The file changed while we were looking at it: read the new one.
    }
}

// Returns false when the file turned out to have been replaced meanwhile (read it again).
bool Store::HandleDamage(const std::string& text, ParsedStore& parsed, int fd)
{
    bool tookLock = false;
    if (lockFd_ < 0) {
        if (LockFile() == static_cast<LONG>(ERROR_SUCCESS)) tookLock = true;
    }
    if (lockFd_ >= 0) {
        // Another process may have dealt with it before we got the lock.
        std::string current;
        int check = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
        bool same = check >= 0 && ReadWholeFile(check, current) && current == text;
        if (check >= 0) ::close(check);
        if (!same) {
            if (tookLock) UnlockFile();
            return false;
        }
    }
    std::size_t keptValues = parsed.root->ValueCount();
    NoteProblem(&RegistryProblems::damaged, FilePath() + " (" + parsed.problem + ")");
    root_ = std::move(parsed.root);
    std::string copyPath;
    if (lockFd_ >= 0 && SetDamagedFileAside(text, copyPath)) {
        WarnOnStderr(FilePath() + " is damaged (" + parsed.problem + "); a copy was kept as " + copyPath +
                     "; going on with the " + std::to_string(keptValues) + " values read before the damage");
        damagedInPlace_ = false;
        if (WriteFile() != static_cast<LONG>(ERROR_SUCCESS)) {
            WarnOnStderr("could not write the repaired " + FilePath());
            damagedInPlace_ = true;
        }
    } else {
        WarnOnStderr(FilePath() + " is damaged (" + parsed.problem + ") and no copy of it could be made (" +
                     std::strerror(errno) + "); going on with the " + std::to_string(keptValues) +
                     " values read before the damage, and changes are not saved until a copy can be made");
        damagedInPlace_ = true;
    }
    if (damagedInPlace_) {
        // Remember the damaged file, so that it is not read (and reported) again on every call.
        Remember(fd);
    } else {
        ::close(fd);
    }
    if (tookLock) UnlockFile();
    return true;
}

bool Store::SetDamagedFileAside(const std::string& text, std::string& copyPath)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    for (int n = 0; n < 100; ++n) {
        copyPath = FilePath() + ".damaged-" + when + (n ? "-" + std::to_string(n) : "");
        int fd = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool ok = WriteWholeFile(fd, text) && ::fsync(fd) == 0;
        int savedErrno = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(copyPath.c_str());
            errno = savedErrno;
            return false;
        }
        SyncFolder(folder_);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool Store::EnsureFolder()
{
    if (folder_.empty()) return false;
    // mkdir -p, private to the user like the rest of ~/.config.
    for (std::size_t pos = 1; pos <= folder_.size(); ++pos) {
        if (pos != folder_.size() && folder_[pos] != '/') continue;
        std::string part = folder_.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LONG Store::LockFile()
{
    if (lockFd_ >= 0) return static_cast<LONG>(ERROR_SUCCESS);
    if (!EnsureFolder()) return static_cast<LONG>(ERROR_CANTWRITE);
    // Opened afresh each time: a descriptor inherited over fork() would share the lock.
    int fd = ::open((FilePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<LONG>(ERROR_CANTWRITE);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return static_cast<LONG>(ERROR_CANTWRITE);
        }
    }
    lockFd_ = fd;
    return static_cast<LONG>(ERROR_SUCCESS);
}

void Store::UnlockFile()
{
    if (lockFd_ < 0) return;
    ::close(lockFd_);
    lockFd_ = -1;
}

LONG Store::WriteFile()
{
    const LONG rc = WriteFileOnce();
    if (rc != static_cast<LONG>(ERROR_SUCCESS))
        NoteProblem(&RegistryProblems::notWritten, FilePath() + " (" + std::strerror(errno) + ")");
    return rc;
}

LONG Store::WriteFileOnce()
{
    if (!EnsureFolder()) return static_cast<LONG>(ERROR_CANTWRITE);
    if (!tempFilesSwept_) SweepTemporaryFiles();
    std::string text = SerializeStore(*root_, NewStamp());
    std::string temp = FilePath() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++writeCounter_);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<LONG>(ERROR_CANTWRITE);
    if (!WriteWholeFile(fd, text) || ::fsync(fd) != 0 || ::rename(temp.c_str(), FilePath().c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = err;
        return static_cast<LONG>(ERROR_CANTWRITE);
    }
    SyncFolder(folder_);
    // The new file is the one this process now holds.
    Remember(fd);
    return static_cast<LONG>(ERROR_SUCCESS);
}

const Key& Store::Read()
{
    if (NeedsReload(false)) Load();
    return *root_;
}

LONG Store::Modify(const std::function<LONG(Key& root, bool& changed)>& change)
{
    bool tookLock = false;
    if (lockFd_ < 0) {
        LONG rc = LockFile();
        if (rc != static_cast<LONG>(ERROR_SUCCESS)) return rc;
        tookLock = true;
    }
    if (tookLock && NeedsReload(true)) Load();
    LONG rc;
    if (damagedInPlace_) {
        // The damaged file is the only copy of what could not be read: try once more to
        // keep a copy before anything overwrites it.
        Forget();
        Load();
    }
    if (damagedInPlace_) {
        rc = static_cast<LONG>(ERROR_CANTWRITE);
    } else {
        bool changed = false;
        rc = change(*root_, changed);
        if (changed) {
            if (transactionDepth_ > 0 && !tookLock) {
                dirty_ = true;
            } else if (WriteFile() != static_cast<LONG>(ERROR_SUCCESS)) {
                Forget();
                rc = static_cast<LONG>(ERROR_CANTWRITE);
            }
        }
    }
    if (tookLock) UnlockFile();
    return rc;
}

LONG Store::BeginTransaction()
{
    if (transactionDepth_++ > 0)
        return lockFd_ >= 0 ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_CANTWRITE);
    LONG rc = LockFile();
    if (rc == static_cast<LONG>(ERROR_SUCCESS) && NeedsReload(true)) Load();
    return rc;
}

LONG Store::Commit()
{
    if (!dirty_) return static_cast<LONG>(ERROR_SUCCESS);
    dirty_ = false;
    if (WriteFile() == static_cast<LONG>(ERROR_SUCCESS)) return static_cast<LONG>(ERROR_SUCCESS);
    Forget();
    return static_cast<LONG>(ERROR_CANTWRITE);
}

void Store::EndTransaction()
{
    if (transactionDepth_ == 0 || --transactionDepth_ > 0) return;
    if (Commit() != static_cast<LONG>(ERROR_SUCCESS))
        WarnOnStderr("could not write " + FilePath() + "; the changes of the last transaction are lost");
    UnlockFile();
}

} // namespace win::reg

namespace win {

RegistryProblems TakeRegistryProblems()
{
    std::lock_guard<std::mutex> g(reg::ProblemsLock);
    return std::exchange(reg::Problems, {});
}

} // namespace win
