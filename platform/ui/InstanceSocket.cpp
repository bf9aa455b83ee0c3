/*
 * Claim decides by a lock whether this is the first instance. A second one sends its request and
 * gets false; the first binds the socket and starts a thread that runs Serve. Serve waits on the
 * socket and on a pipe, and passes each accepted request to the user-interface thread. The
 * destructor writes to the pipe to end that thread, joins it and only then closes the descriptors.
 * When the lock or socket cannot be set up, Claim still returns true, so such a failure does not
 * keep the program from starting.
 */
#include "ui/InstanceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/snglinst.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "win/Trace.h"

namespace ui {

namespace {
constexpr char RaiseText[] = "raise";

bool FillSocketAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero; a longer one is refused rather than
    // cut, as a cut path would name another file.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

// The listener thread works on this object through a plain pointer, so it must be joined before
// the object goes.
struct InstanceSocket::Impl {
    std::string lockName;
    std::string socketName;
    std::unique_ptr<wxSingleInstanceChecker> checker;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread listener;
    std::function<void()> onRaise;

    void Serve()
    {
        for (;;) {
            // The wait has no time limit; the pipe is what lets the destructor wake it.
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ucred cred{};
            socklen_t len = sizeof cred;
            // The kernel supplies the peer's user id, so the client cannot choose it. For another
            // user the read loop is skipped and got stays 0.
            const bool sameUser = getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
            // A short wait for the few bytes; a client that sends nothing is dropped.
            char buffer[64];
            long got = 0;
            // The text may arrive in pieces, so reading goes on until the sender closes, 500 ms
            // pass without data or the buffer is full. A full buffer is too long to match.
            while (sameUser && got < static_cast<long>(sizeof buffer)) {
                pollfd p{client, POLLIN, 0};
                if (poll(&p, 1, 500) <= 0) break;
                const ssize_t n = read(client, buffer + got, sizeof buffer - static_cast<std::size_t>(got));
                if (n <= 0) break;
                got += n;
            }
            close(client);
            if (sameUser && IsRaiseRequest(buffer, got) && wxTheApp) {
                // The queued call owns a copy of the callback, so it does not touch this object
                // when it runs later.
                auto callback = onRaise;
                wxTheApp->CallAfter([callback] {
                    if (callback) callback();
                });
            }
        }
    }
};

InstanceSocket::InstanceSocket(std::string lockName, std::string socketName) : m_impl(std::make_unique<Impl>())
{
    m_impl->lockName = std::move(lockName);
    m_impl->socketName = std::move(socketName);
}

InstanceSocket::~InstanceSocket()
{
    if (m_impl->listener.joinable()) {
        const char stop = 1;
        (void)!write(m_impl->stopPipe[1], &stop, 1);
        m_impl->listener.join();
        close(m_impl->stopPipe[0]);
        close(m_impl->stopPipe[1]);
    }
    // Only an instance that listens removes the file; a second instance still has -1 here and
    // leaves the first one's socket alone.
    if (m_impl->listenFd >= 0) {
        close(m_impl->listenFd);
        unlink(SocketPath().c_str());
    }
}

std::string InstanceSocket::RuntimeFolder()
{
    // An empty variable counts as unset. With only HOME=/home/me the folder is
    // /home/me/.config/brennomar/run.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return run;
    std::string base;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c)
        base = c;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = "/tmp";
    const std::string folder = base + "/brennomar/run";
    std::error_code ec;
    // An error is not thrown or reported here; it shows when the lock or the socket cannot be made
    // in the folder.
    std::filesystem::create_directories(folder, ec);
    chmod(folder.c_str(), 0700);
    return folder;
}

std::string InstanceSocket::SocketPath() const { return RuntimeFolder() + "/" + m_impl->socketName; }

bool InstanceSocket::IsRaiseRequest(const char* bytes, long size)
{
    // The terminating zero is not counted, so n is 5: "raise" and "raise" with a newline match,
    // "raised" does not.
    const long n = static_cast<long>(sizeof RaiseText - 1);
    if (size == n + 1 && bytes[n] == '\n') return std::memcmp(bytes, RaiseText, static_cast<std::size_t>(n)) == 0;
    return size == n && std::memcmp(bytes, RaiseText, static_cast<std::size_t>(n)) == 0;
}

bool SendRaiseRequest(const std::string& socketPath)
{
    sockaddr_un addr;
    if (!FillSocketAddress(socketPath, addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                write(fd, RaiseText, sizeof RaiseText - 1) == static_cast<ssize_t>(sizeof RaiseText - 1);
    close(fd);
    return sent;
}

bool InstanceSocket::Claim(std::function<void()> onRaise)
{
    const std::string folder = RuntimeFolder();
    m_impl->checker = std::make_unique<wxSingleInstanceChecker>();
    if (!m_impl->checker->Create(wxString::FromUTF8(m_impl->lockName), wxString::FromUTF8(folder))) {
        OutputDebugStringA("pellimo: instance lock cannot be made; going on\n");
    } else if (m_impl->checker->IsAnotherRunning()) {
        // The result is not used: this instance gives way even if the request could not be
        // delivered.
        SendRaiseRequest(SocketPath());
        return false;
    }
    // We are first: a socket file left by a crashed run is ours to replace.
    const std::string path = SocketPath();
    // bind fails on a path that already exists, so the file has to go first.
    unlink(path.c_str());
    sockaddr_un addr;
    if (!FillSocketAddress(path, addr)) return true;
    m_impl->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_impl->listenFd < 0) return true;
    if (bind(m_impl->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_impl->listenFd, 4) != 0 || pipe(m_impl->stopPipe) != 0) {
        close(m_impl->listenFd);
        m_impl->listenFd = -1;
        return true;
    }
    chmod(path.c_str(), 0600);
    // Set before the thread starts, since Serve reads it without a lock.
    m_impl->onRaise = std::move(onRaise);
    m_impl->listener = std::thread([impl = m_impl.get()] { impl->Serve(); });
    return true;
}

} // namespace ui
