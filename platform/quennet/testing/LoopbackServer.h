// A small HTTP server for tests: 127.0.0.1 only, on a port the system picks, serving a
// bounded number of connections and ending by itself after its life time. Each request's path
// goes to the test's handler, which writes the answer (or holds the connection) itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quennet_test {

// One part of a multipart/x-mixed-replace answer with the boundary "b", holding a JPEG file.
inline std::string JpegPart(const std::string& jpeg)
{
    return "--b\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg +
           "\r\n";
}

class LoopbackServer {
public:
    // What a handler gets to answer with. It borrows the socket, which Serve closes once the
    // handler returns, so a copy must not be used after that.
    struct Connection {
        int fd;
        const std::atomic<bool>* ending;
        bool Send(const void* data, std::size_t size) const
        {
            const char* p = static_cast<const char*>(data);
            while (size > 0) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write
                // to a closed peer into an error return instead of a SIGPIPE that would end the
                // test process.
                const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
                if (n <= 0) return false;
                p += n;
                size -= static_cast<std::size_t>(n);
            }
            return true;
        }
        bool Send(const std::string& text) const { return Send(text.data(), text.size()); }
        // Holds the connection open, sending nothing, until the peer closes it or the server
        // ends.
        void Hold() const
        {
            while (!ending->load()) {
                // The 50 ms wait bounds how late the ending flag is noticed. Bytes that arrive are
                // read and dropped, so that a close by the peer shows up as recv returning 0.
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    char buffer[256];
                    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
                }
            }
        }
    };
    using Handler = std::function<void(const std::string& path, const Connection& c)>;

    LoopbackServer(Handler handler, int maxConnections = 8, int lifeSeconds = 30)
        : m_handler(std::move(handler)), m_max(maxConnections)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        // On failure no thread is started and Port() stays 0; the destructor copes with that
        // state.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        // Port 0 let the system choose, so the real port is read back here. The socket already
        // listens, so a client may connect as soon as the constructor returns, even before Run
        // first polls.
        m_port = ntohs(a.sin_port);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifeSeconds);
        m_thread = std::thread([this, end] { Run(end); });
    }
    ~LoopbackServer()
    {
        // The order matters: the flag lets the loops finish, and Run is joined before m_workers is
        // walked, because Run appends to that vector. A handler that does not return blocks the
        // destructor.
        m_ending = true;
        if (m_thread.joinable()) m_thread.join();
        for (auto& t : m_workers)
            if (t.joinable()) t.join();
        if (m_listen >= 0) ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int Accepted() const { return m_accepted.load(); }
    // Requests seen, by path, in order.
    std::vector<std::string> Paths()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_paths;
    }

private:
    void Run(std::chrono::steady_clock::time_point end)
    {
        // The short poll lets the loop recheck the flag, the connection cap and the life time
        // about every 50 ms.
        while (!m_ending && m_accepted < m_max && std::chrono::steady_clock::now() < end) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_accepted;
            m_workers.emplace_back([this, fd] { Serve(fd); });
        }
        // Reaching the cap or the life time also sets the flag, so connections waiting in Hold are
        // let go then, not just on destruction.
        m_ending = true;
    }
    void Serve(int fd)
    {
        std::string head;
        char buffer[1024];
        // The request head, bounded in size and time.
        for (int rounds = 0; rounds < 200 && head.find("\r\n\r\n") == std::string::npos && head.size() < 16384;
             ++rounds) {
            // A silent peer is given up after 200 rounds of 50 ms, about 10 seconds, or at the
            // first idle round once the server is ending.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                if (m_ending) break;
                continue;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::string path;
        // Takes the text between the first two spaces: in "GET /a.jpg HTTP/1.1" they are at 3 and
        // 10, giving the 6 characters of "/a.jpg".
        const std::size_t sp = head.find(' ');
        if (sp != std::string::npos) path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        {
            // Recorded before the handler runs, so a test that has its answer also finds the path
            // in Paths(). A head without a path is recorded as empty and gets no answer.
            std::lock_guard<std::mutex> g(m_lock);
            m_paths.push_back(path);
        }
        if (!path.empty()) m_handler(path, Connection{fd, &m_ending});
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler m_handler;
    int m_max;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_ending{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::vector<std::string> m_paths;
};

} // namespace quennet_test
