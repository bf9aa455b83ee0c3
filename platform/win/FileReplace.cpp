#include "win/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

bool WriteWholeFile(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool ReplaceFileContents(const std::string& path, std::string_view data)
{
    static std::atomic<unsigned> counter{0};
    // Unique per process and call, so two writers never share a temporary file.
    const std::string temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteWholeFile(fd, data) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    const std::size_t slash = path.find_last_of('/');
    SyncFolder(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash));
    return true;
}

namespace {

// Removes `entry` of the open folder when it is what a killed writer left: a writer holds its
// lock from just after it creates its file, and a file a minute old is past that moment, so a
// living writer's file is never taken.
void RemoveIfAbandoned(DIR* dir, const std::string& entry, std::time_t stale)
{
    const int fd = ::openat(::dirfd(dir), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && st.st_mtime < stale &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (S_ISDIR(st.st_mode)) {
            // A writer's own folder holds only the files it was writing.
            if (DIR* inner = ::fdopendir(::dup(fd))) {
                while (const dirent* f = ::readdir(inner))
                    if (std::strcmp(f->d_name, ".") != 0 && std::strcmp(f->d_name, "..") != 0)
                        ::unlinkat(::dirfd(inner), f->d_name, 0);
                ::closedir(inner);
            }
            ::unlinkat(::dirfd(dir), entry.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), entry.c_str(), 0);
        }
    }
    ::close(fd);
}

// Every entry of `folder` that `abandoned` names is removed when no writer holds it and it has
// not been written for a minute.
template <typename Match> void RemoveAbandoned(const std::string& folder, Match&& abandoned)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::time_t stale = std::time(nullptr) - 60;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (abandoned(entry)) RemoveIfAbandoned(dir, entry, stale);
    }
    ::closedir(dir);
}

// Removes what earlier writers of `pattern` left.
void RemoveAbandonedTemps(const std::string& pattern, std::size_t suffixLength)
{
    const std::size_t slash = pattern.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.size() < 6 + suffixLength) return;
    // The same head and six characters, then nothing or an extension: a writer of the same
    // target through another road adds its own.
    const std::size_t marks = name.size() - suffixLength - 6;
    const std::string head = name.substr(0, marks);
    RemoveAbandoned(folder, [&](const std::string& entry) {
        return entry.size() >= marks + 6 && entry.compare(0, marks, head) == 0 &&
               (entry.size() == marks + 6 || entry[marks + 6] == '.');
    });
}

bool TempLetter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

} // namespace

void RemoveAbandonedSaveTemps(const std::string& folder)
{
    RemoveAbandoned(folder, [](const std::string& entry) {
        if (entry.size() < 2 || entry[0] != '.') return false;
        for (const char* marker : {kImageSaveTemp, kLayerSaveTemp, kFitsSaveTemp}) {
            const std::size_t at = entry.rfind(marker);
            // A target's name, the marker, six letters or digits, then nothing or an extension.
            if (at == std::string::npos || at < 2) continue;
            const std::size_t letters = at + std::strlen(marker);
            if (entry.size() < letters + 6 ||
                !std::all_of(entry.begin() + letters, entry.begin() + letters + 6, TempLetter))
                continue;
            if (entry.size() == letters + 6 || entry[letters + 6] == '.') return true;
        }
        return false;
    });
}

int CreateLockedTemp(std::string& pattern, int suffixLength)
{
    RemoveAbandonedTemps(pattern, static_cast<std::size_t>(suffixLength));
    const int fd = ::mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

int CreateLockedTempFolder(std::string& pattern)
{
    RemoveAbandonedTemps(pattern, 0);
    if (!::mkdtemp(pattern.data())) return -1;
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::rmdir(pattern.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace win
