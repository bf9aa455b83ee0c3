#include "graviel/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

namespace graviel::child {
namespace {

// Answers are held in private memory in whole huge pages: on the machines this runs on, mapping
// a large answer page by page (shared memory has no huge pages) cost more than decoding it.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoomBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Zeroed, writable memory for `bytes`; its pages come as they are first written.
void* MapRoom(std::size_t bytes, bool populate = false)
{
    void* p = ::mmap(nullptr, RoomBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, RoomBytes(bytes), MADV_HUGEPAGE);
    // After the advice, so the pages come large; a kernel without it faults them in as written.
    if (populate) ::madvise(p, RoomBytes(bytes), MADV_POPULATE_WRITE);
    return p;
}

// The whole span through pwrite or pread, as far as each call gets, again after a signal.
template <typename Byte, typename Transfer>
bool WholeSpan(Transfer transfer, int fd, Byte* data, std::size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t at)
{
    return WholeSpan(::pwrite, fd, data, size, at);
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size, off_t at) { return WholeSpan(::pread, fd, data, size, at); }

// The child's address space as it starts (a copy of the caller's), in bytes.
std::uint64_t AddressSpaceNow()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void SetLimit(int resource, std::uint64_t soft, std::uint64_t hard)
{
    rlimit r{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    ::setrlimit(resource, &r);
}

// The child ends as the kernel ends it on a fault, whatever handlers the program set for
// itself (a crash report of the program's own is no business of the child's).
void DefaultFaultSignals()
{
    sigset_t all;
    sigemptyset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP, SIGTERM}) {
        struct sigaction a {};
        a.sa_handler = SIG_DFL;
        sigemptyset(&a.sa_mask);
        ::sigaction(s, &a, nullptr);
        sigaddset(&all, s);
    }
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
}

// Sets the child's limits; answers the address-space limit it set (0 when it could not
// measure where it starts).
std::uint64_t LimitChild(const Limits& limits)
{
    DefaultFaultSignals();
    SetLimit(RLIMIT_CORE, 0, 0);
    SetLimit(RLIMIT_CPU, limits.seconds, limits.seconds + 1);
    const std::uint64_t start = AddressSpaceNow();
    if (start == 0) return 0;
    // The answer's room is added to the soft limit when it is made; the hard limit leaves
    // space for the largest answer.
    const std::uint64_t base = start + limits.memoryBytes;
    SetLimit(RLIMIT_AS, base, base + RoomBytes(static_cast<std::size_t>(limits.answerBytes)));
    return base;
}

[[noreturn]] void ChildMain(const std::function<void(Answer&)>& body, Answer& answer, int doneFd)
{
    int code = 0;
    try {
        body(answer);
        const char done = 1;
        if (::write(doneFd, &done, 1) != 1) code = 3;
    } catch (...) {
        code = 2;
    }
    // No destructors, no exit handlers of the program's: they belong to the caller.
    ::_exit(code);
}

// Children that said they were done and are still on their way out: reaped later, so that
// the caller does not wait while the kernel takes the copy of its address space apart.
std::mutex g_exitingMutex;
std::vector<pid_t> g_exiting;

void ReapExited()
{
    std::lock_guard<std::mutex> lock(g_exitingMutex);
    for (std::size_t i = 0; i < g_exiting.size();) {
        int status = 0;
        const pid_t r = ::waitpid(g_exiting[i], &status, WNOHANG);
        if (r == 0) {
            ++i;
            continue;
        }
        g_exiting[i] = g_exiting.back();
        g_exiting.pop_back();
    }
}

long long MillisecondsSince(const timespec& begin)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - begin.tv_sec) * 1000LL + (now.tv_nsec - begin.tv_nsec) / 1000000;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator (in the runtime this is built with) takes none of its locks
// around fork: a child forked while another thread held one waits for it forever at its first
// allocation, asleep on a lock or spinning on one of the runtime's spin locks (its stack
// store's among them). The body never waits for anything and touches new memory as it decodes,
// so a child asleep whose processor time stands still, or one running that touches no new page,
// is that child; it is started again. Glibc's allocator, in the program, is fork-safe.
constexpr bool kRetryStuckChildren = true;
#else
constexpr bool kRetryStuckChildren = false;
#endif

// The child's scheduling state, processor time in clock ticks and minor page faults, from
// /proc; false when they cannot be read.
bool ChildProgress(pid_t pid, char& state, unsigned long long& ticks, unsigned long long& faults)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // The name in parentheses may hold spaces; the fields follow the last parenthesis.
    const char* rest = n > 0 ? std::strrchr(text, ')') : nullptr;
    if (!rest) return false;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(rest + 1, " %c %*d %*d %*d %*d %*d %*u %llu %*u %*u %*u %llu %llu", &state, &faults, &utime,
                    &stime) != 4)
        return false;
    ticks = utime + stime;
    return true;
}

enum class Outcome { Done, Failed, Stuck };

// Waits at most `seconds` for the child to write its one byte on `doneFd` (it ran its body to
// the end), then lets it exit on its own. A child that ends without the byte, or is still
// at work when the time is up (then killed), failed. With kRetryStuckChildren a child that
// slept a whole second without using the processor, or ran a whole second without touching a
// new page, is killed as stuck.
Outcome AwaitChild(pid_t pid, int doneFd, unsigned seconds)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    timespec begin{};
    ::clock_gettime(CLOCK_MONOTONIC, &begin);
    const long long budget = static_cast<long long>(seconds) * 1000;
    constexpr int kLook = 250, kStuckLooks = 4;
    bool done = false, stuck = false;
    unsigned long long lastTicks = ~0ull, lastFaults = ~0ull;
    int stillLooks = 0;
    for (;;) {
        const long long spent = MillisecondsSince(begin);
        if (spent >= budget) break;
        pollfd p[2] = {{doneFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const long long wait = kRetryStuckChildren ? std::min<long long>(kLook, budget - spent) : budget - spent;
        const int n = ::poll(p, pidfd >= 0 ? 2 : 1, static_cast<int>(wait));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0 && kRetryStuckChildren) {
            char state = 0;
            unsigned long long ticks = 0, faults = 0;
            const bool read = ChildProgress(pid, state, ticks, faults);
            const bool asleep = read && state == 'S' && ticks == lastTicks;
            const bool spinning = read && state == 'R' && faults == lastFaults;
            stillLooks = asleep || spinning ? stillLooks + 1 : 0;
            lastTicks = ticks;
            lastFaults = faults;
            if (stillLooks >= kStuckLooks) {
                stuck = true;
                break;
            }
            continue;
        }
        if (p[0].revents & (POLLIN | POLLHUP)) {
            char byte = 0;
            done = ::read(doneFd, &byte, 1) == 1 && byte == 1;
            if (done || !(p[0].revents & POLLIN)) break;
        }
        // Ended without a word (the byte, if any, was read above).
        if (pidfd >= 0 && (p[1].revents & POLLIN)) break;
    }
    if (pidfd >= 0) ::close(pidfd);
    if (done) {
        std::lock_guard<std::mutex> lock(g_exitingMutex);
        g_exiting.push_back(pid);
        return Outcome::Done;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return stuck ? Outcome::Stuck : Outcome::Failed;
}

} // namespace

void* Answer::Make(std::size_t bytes, bool populate)
{
    if (map_) {
        ::munmap(map_, RoomBytes(size_));
        map_ = nullptr;
        size_ = 0;
    }
    if (fd_ < 0 || bytes == 0 || bytes > limit_) return nullptr;
    if (baseLimit_ > 0)
        SetLimit(RLIMIT_AS, baseLimit_ + RoomBytes(bytes), baseLimit_ + RoomBytes(static_cast<std::size_t>(limit_)));
    // Unpopulated, pages come as they are written: a picture a damaged file never fills takes
    // little; with `populate` they come all at once (far cheaper than a fault each).
    void* p = MapRoom(bytes, populate);
    if (!p) return nullptr;
    map_ = p;
    size_ = bytes;
    return p;
}

bool Answer::Hand() const
{
    if (::ftruncate(fd_, 0) != 0) return false;
    if (!map_) return true;
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) return false;
    // Only the pages the body wrote: the rest of the file reads as zeros, as the room did.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto* room = static_cast<const std::uint8_t*>(map_);
    std::vector<unsigned char> present(kHugePage / page);
    for (std::size_t chunk = 0; chunk < size_; chunk += kHugePage) {
        const std::size_t length = std::min(kHugePage, size_ - chunk);
        const std::size_t pages = (length + page - 1) / page;
        if (::mincore(const_cast<std::uint8_t*>(room) + chunk, length, present.data()) != 0) return false;
        for (std::size_t i = 0; i < pages;) {
            if (!(present[i] & 1)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < pages && (present[end] & 1)) ++end;
            const std::size_t from = chunk + i * page, to = std::min(chunk + end * page, size_);
            if (!WriteAll(fd_, room + from, to - from, static_cast<off_t>(from))) return false;
            i = end;
        }
    }
    return true;
}

Reply::~Reply()
{
    if (map_) ::munmap(map_, RoomBytes(size_));
}

void* Reply::Release()
{
    void* p = map_;
    map_ = nullptr;
    size_ = 0;
    return p;
}

void Unmap(void* mapping, std::size_t size)
{
    if (mapping) ::munmap(mapping, RoomBytes(size));
}

bool Run(const Limits& limits, const std::function<void(Answer&)>& body, Reply& reply, std::shared_mutex* forkGuard)
{
    if (reply.map_) ::munmap(reply.map_, RoomBytes(reply.size_));
    reply.map_ = nullptr;
    reply.size_ = 0;
    ReapExited();
    const int fd = ::memfd_create("graviel-answer", MFD_CLOEXEC);
    if (fd < 0) return false;
    Outcome outcome = Outcome::Stuck;
    for (int attempt = 0; attempt < 3 && outcome == Outcome::Stuck; ++attempt) {
        outcome = Outcome::Failed;
        int done[2] = {-1, -1};
        if (::ftruncate(fd, 0) != 0 || ::pipe2(done, O_CLOEXEC) != 0) break;
        Answer answer;
        answer.fd_ = fd;
        pid_t pid = -1;
        {
            std::unique_lock<std::shared_mutex> hold;
            if (forkGuard) hold = std::unique_lock<std::shared_mutex>(*forkGuard);
            pid = ::fork();
            if (pid == 0) {
                // The guard's copy stays as it was: the child is one thread and never takes it.
                hold.release();
                answer.limit_ = limits.answerBytes;
                answer.baseLimit_ = LimitChild(limits);
                ::close(done[0]);
                ChildMain(
                    [&](Answer& a) {
                        body(a);
                        if (!a.Hand()) throw std::bad_alloc();
                    },
                    answer, done[1]);
            }
        }
        ::close(done[1]);
        if (pid > 0) outcome = AwaitChild(pid, done[0], limits.seconds);
        ::close(done[0]);
    }
    bool ok = outcome == Outcome::Done;
    if (ok) {
        struct stat st {};
        ok = ::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) <= limits.answerBytes;
        if (ok && st.st_size > 0) {
            const auto size = static_cast<std::size_t>(st.st_size);
            auto* p = static_cast<std::uint8_t*>(MapRoom(size));
            ok = p != nullptr;
            // Only what the child wrote is read: the holes stay untouched zeros.
            for (off_t at = 0; ok && at < st.st_size;) {
                const off_t data = ::lseek(fd, at, SEEK_DATA);
                if (data < 0) {
                    // No data after `at` (ENXIO), or a kernel without holes here: read it all.
                    ok = errno == ENXIO || ReadAll(fd, p + at, size - static_cast<std::size_t>(at), at);
                    break;
                }
                off_t hole = ::lseek(fd, data, SEEK_HOLE);
                if (hole < 0 || hole > st.st_size) hole = st.st_size;
                ok = ReadAll(fd, p + data, static_cast<std::size_t>(hole - data), data);
                at = hole;
            }
            if (ok) {
                reply.map_ = p;
                reply.size_ = size;
            } else if (p) {
                ::munmap(p, RoomBytes(size));
            }
        }
    }
    ::close(fd);
    return ok;
}

} // namespace graviel::child
