/*
 * Accepts HTTP viewers on one thread and gives each its own worker, which checks the request and
 * then loops sending JPEG parts. Push only swaps in a frame and raises a sequence number; the
 * workers do the overlay blending and encoding, and share the result through a cached JPEG tagged
 * with that number. One mutex guards the frame, the cache and the lists of sockets and threads.
 * Start must succeed before Url gives a usable address, and Stop ends every thread before it
 * returns.
 */
#include "strovid/Broadcaster.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp> // parameter names: the encoder is in the loaded module

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "strovid/Overlay.h"
#include "win/OpenCvFiles.h"

namespace strovid {

namespace {

// Each digit takes the low four bits of a random value, so 32 digits carry 128 bits; a value of
// 43, for instance, gives 11 and adds 'b'.
std::string RandomToken()
{
    std::random_device rd;
    static const char digits[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t += digits[rd() & 15];
    return t;
}

bool SendAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // send may take only part of the data: if 3000 of 5000 bytes go, the loop sends the other
        // 2000. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Reply(int fd, const char* status)
{
    const std::string r = std::string("HTTP/1.0 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(fd, r.data(), r.size());
}

} // namespace

Broadcaster::~Broadcaster() { Stop(); }

HRESULT Broadcaster::Start(const std::string& bindAddress, int port)
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return E_FAIL;
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton takes numeric IPv4 only, so a host name such as localhost ends in E_FAIL.
    if (inet_pton(AF_INET, bindAddress.c_str(), &a.sin_addr) != 1 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 8) != 0) {
        close(m_listen);
        m_listen = -1;
        return E_FAIL;
    }
    socklen_t len = sizeof a;
    // With port 0 the system picks the port at bind, so the real one is read back for Url.
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_address = bindAddress;
    // The token and the cleared quit flag must be in place before the acceptor starts, as workers
    // read both without the lock.
    m_token = RandomToken();
    m_quit = false;
    m_acceptor = std::thread([this] { Accept(); });
    return S_OK;
}

std::string Broadcaster::Url() const { return "http://" + m_address + ":" + std::to_string(m_port) + "/" + m_token; }

void Broadcaster::Stop()
{
    if (m_listen < 0 && !m_acceptor.joinable()) return;
    m_quit = true;
    m_wake.notify_all();
    if (m_listen >= 0) shutdown(m_listen, SHUT_RDWR);
    // Once the acceptor is joined no client can be added, so the walk over m_fds below reaches
    // every open connection.
    if (m_acceptor.joinable()) m_acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Wakes workers blocked in recv or send; each worker still closes its own socket.
        for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, because Serve takes it on its way out and would otherwise deadlock.
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
    m_workers.clear();
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
}

void Broadcaster::Push(const FrameRef& frame)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_frame = frame;
        ++m_frameSeq;
    }
    m_wake.notify_all();
}

void Broadcaster::Accept()
{
    while (!m_quit) {
        pollfd p{m_listen, POLLIN, 0};
        // The 200 ms limit lets the loop notice m_quit even when nobody connects.
        if (poll(&p, 1, 200) <= 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (m_clients.load() >= kMaxClients) {
            Reply(fd, "503 Service Unavailable");
            close(fd);
            continue;
        }
        ++m_clients;
        // Held across both additions, so a worker that ends at once cannot try to remove its
        // socket before it is listed.
        std::lock_guard<std::mutex> lock(m_lock);
        m_fds.push_back(fd);
        m_workers.emplace_back([this, fd] { Serve(fd); });
    }
}

// The newest frame as JPEG, encoded once per frame for every client.
bool Broadcaster::NextJpeg(std::uint64_t& seen, std::shared_ptr<const std::vector<std::uint8_t>>& jpeg)
{
    FrameRef frame;
    std::uint64_t seq;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return m_quit || m_frameSeq != seen; });
        if (m_quit) return false;
        // Returns with jpeg untouched; Serve sees it empty and calls again.
        if (m_frameSeq == seen) return true; // nothing new: keep waiting
        seq = m_frameSeq;
        if (m_jpegSeq == seq) {
            jpeg = m_jpeg;
            seen = seq;
            return true;
        }
        frame = m_frame;
    }
    if (!frame) return true;
    Frame copy;
    const Frame* f = frame.get();
    if (m_overlays) {
        auto layer = m_overlays->Layer();
        if (layer && !layer->empty && layer->width == f->width && layer->height == f->height) {
            // The frame is shared with other holders, so the overlay is drawn on a private copy.
            copy = *f;
            BlendOverlay(*layer, copy);
            f = &copy;
        }
    }
    cv::Mat stored(f->height, f->width, f->bitCount == 48 ? CV_16UC3 : CV_8UC3,
                   const_cast<std::uint8_t*>(f->pixels.data()), f->stride);
    cv::Mat eight, top;
    // Scales the full sample range to 0..255: with 12 significant bits the factor is 255/4095, so
    // 4095 becomes 255.
    if (f->bitCount == 48)
        stored.convertTo(eight, CV_8UC3, 255.0 / ((1 << f->significantBits) - 1));
    else
        eight = stored;
    // Reverses the row order for the JPEG, writing to a separate image so the shared pixels stay
    // unchanged.
    cv::flip(eight, top, 0);
    auto out = std::make_shared<std::vector<std::uint8_t>>();
    const win::OpenCvFiles* files = win::OpenCvFilesModule();
    if (!files || !files->encode(".jpg", top, *out, {cv::IMWRITE_JPEG_QUALITY, 80})) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Encoding runs outside the lock, so workers can finish out of order; a late frame 7 must not
    // replace a cached frame 8.
    if (seq > m_jpegSeq) {
        m_jpeg = out;
        m_jpegSeq = seq;
    }
    jpeg = out;
    seen = seq;
    return true;
}

void Broadcaster::Serve(int fd)
{
    // A slow client blocks only its own thread; it gets whatever frame is newest when ready.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string request;
    char buf[1024];
    bool ok = false;
    while (request.size() <= kMaxHeader && !m_quit) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
        if (request.find("\r\n\r\n") != std::string::npos) {
            ok = true;
            break;
        }
    }
    if (!ok) {
        if (request.size() > kMaxHeader) Reply(fd, "431 Request Header Fields Too Large");
    } else if (request.compare(0, 4, "GET ") != 0) {
        Reply(fd, "400 Bad Request");
    } else {
        // For "GET /ab HTTP/1.0" the space is found at 7 and the path is the three characters from
        // 4. Without a second space the path is empty and gets the 404.
        const std::size_t end = request.find(' ', 4);
        const std::string path = end == std::string::npos ? "" : request.substr(4, end - 4);
        if (path != "/" + m_token) {
            Reply(fd, "404 Not Found");
        } else {
            const std::string head = "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                                     "Content-Type: multipart/x-mixed-replace; boundary=strovidframe\r\n\r\n";
            if (SendAll(fd, head.data(), head.size())) {
                std::uint64_t seen = 0;
                std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
                while (!m_quit && NextJpeg(seen, jpeg)) {
                    if (!jpeg) continue;
                    const std::string part = "--strovidframe\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                             std::to_string(jpeg->size()) + "\r\n\r\n";
                    if (!SendAll(fd, part.data(), part.size()) || !SendAll(fd, jpeg->data(), jpeg->size()) ||
                        !SendAll(fd, "\r\n", 2))
                        break;
                    // Dropped so that a wait that times out does not send the same picture again.
                    jpeg.reset();
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Unlisted before close, since the system may reuse the number at once and Stop would then
        // shut down an unrelated socket.
        std::erase(m_fds, fd);
    }
    close(fd);
    --m_clients;
}

} // namespace strovid
