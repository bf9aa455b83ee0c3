// The live picture (with overlays) served as MJPEG over HTTP. The stream path carries a
// random token made at each start: only GET /<token> is served. A slow client loses frames
// and never holds up the session.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "strovid/FramePool.h"
#include "win/WinTypes.h"

namespace strovid {

class OverlayState;

class Broadcaster {
public:
    explicit Broadcaster(OverlayState* overlays) : m_overlays(overlays) {}
    ~Broadcaster();
    // Listens on the address and port (0: any free port).
    HRESULT Start(const std::string& bindAddress, int port);
    void Stop();
    // From the frame road: keeps a reference to the newest frame, never waits.
    void Push(const FrameRef& frame);
    int Port() const { return m_port; }
    const std::string& Token() const { return m_token; }
    std::string Url() const;
    int Clients() const { return m_clients.load(); }

    static constexpr int kMaxClients = 8;
    static constexpr std::size_t kMaxHeader = 8192;

private:
    void Accept();
    void Serve(int fd);
    bool NextJpeg(std::uint64_t& seen, std::shared_ptr<const std::vector<std::uint8_t>>& jpeg);

    OverlayState* m_overlays;
    int m_listen = -1;
    int m_port = 0;
    std::string m_address;
    std::string m_token;
    std::atomic<bool> m_quit{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::condition_variable m_wake;
    FrameRef m_frame;
    std::uint64_t m_frameSeq = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> m_jpeg;
    std::uint64_t m_jpegSeq = 0;
    std::vector<std::thread> m_workers;
    std::vector<int> m_fds;
    std::atomic<int> m_clients{0};
};

} // namespace strovid
