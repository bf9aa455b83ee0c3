/*
 * Adapts a network camera made by a registered factory to the Source interface. Start creates,
 * opens and starts the camera with a sink whose callbacks lead into OnFrame, which checks the
 * peer's figures, converts the rows to a 24-bit frame and hands it to the host. Live frames use
 * the host's buffers and processing, while stills get a frame of their own. The factory and the
 * lister are process-wide slots that share one mutex.
 */
#include "strovid/NetworkSource.h"

#include <mutex>

#include "strovid/StrovidInternal.h"
#include "win/Address.h"

namespace strovid {

namespace {

std::mutex& NetLock()
{
    static std::mutex lock;
    return lock;
}
NetworkCameraFactory& NetFactory()
{
    static NetworkCameraFactory factory;
    return factory;
}
NetworkCameraLister& NetLister()
{
    static NetworkCameraLister lister;
    return lister;
}

class NetworkSource final : public Source {
public:
    NetworkSource(int kind, std::wstring address) : m_kind(kind), m_address(std::move(address)) {}
    ~NetworkSource() override { Stop(); }

    HRESULT Start(SourceHost& host) override
    {
        NetworkCameraFactory factory;
        {
            // The factory is copied under the lock and called outside it, so a factory that takes
            // long or calls the setters can't block or deadlock on this mutex.
            std::lock_guard<std::mutex> lock(NetLock());
            factory = NetFactory();
        }
        if (!factory) return E_NOTIMPL;
        m_camera = factory();
        if (!m_camera) return E_NOTIMPL;
        HRESULT hr = m_camera->Open(m_address, m_kind);
        if (hr < 0) return hr;
        // The host and the row order are stored before the camera starts, because the sink's
        // callbacks use both and may run as soon as it does.
        m_host = &host;
        m_bottomUp = m_camera->BottomUp();
        NetworkCamera::Sink sink;
        sink.frame = [this](const void* data, std::size_t size, int w, int h, int bits, std::size_t stride) {
            OnFrame(data, size, w, h, bits, stride, false);
        };
        sink.still = [this](const void* data, std::size_t size, int w, int h, int bits, std::size_t stride) {
            OnFrame(data, size, w, h, bits, stride, true);
        };
        sink.event = [this](int id, long value) {
            if (id == -1)
                m_host->Event(-1, static_cast<WPARAM>(-1), 0);
            else
                m_host->Event(id, static_cast<WPARAM>(id), static_cast<LPARAM>(value));
        };
        hr = m_camera->Start(std::move(sink));
        if (hr < 0) return hr;
        // Set after a successful start, so that Stop leaves alone a camera that was opened but
        // failed to start.
        m_running = true;
        return S_OK;
    }

    void Stop() override
    {
        if (m_camera && m_running) m_camera->Stop();
        m_running = false;
    }

    bool VideoSize(int& w, int& h) override
    {
        // Once a valid live frame has come, its size is the answer; until then the camera is
        // asked.
        if (m_width > 0) {
            w = m_width;
            h = m_height;
            return true;
        }
        return m_camera && m_camera->Size(w, h);
    }
    void* Interface(const GUID* iid) override { return !iid && m_camera ? m_camera->Instance() : nullptr; }
    bool HasStill() override { return m_camera != nullptr; }
    bool RequestStill() override { return m_camera && m_camera->RequestStill(); }
    // The report never shows an address's user name and password.
    std::wstring Describe() override { return L"network " + win::RedactAddress(m_address); }

private:
    void OnFrame(const void* data, std::size_t size, int w, int h, int bits, std::size_t stride, bool still)
    {
        if (still && !data) {
            // A failed still still ends the request.
            m_host->DeliverStill(nullptr);
            return;
        }
        // The peer's figures are checked before a byte is read.
        if (!data || w <= 0 || h <= 0 || w > 16384 || h > 16384 || (bits != 24 && bits != 8)) {
            m_host->CountDropped();
            return;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(w) * (bits / 8);
        // The last row may lack its padding. For 100 x 10 pixels of 24 bits at stride 304,
        // rowBytes is 300 and 304 * 9 + 300 = 3036 bytes are enough.
        if (stride < rowBytes || size < stride * static_cast<std::size_t>(h - 1) + rowBytes) {
            m_host->CountDropped();
            return;
        }
        if (still) {
            // A still is kept as it came, outside the pool.
            auto f = std::make_shared<Frame>();
            // The bit depth needs no setting, as a new Frame starts out as 24-bit with 8
            // significant bits.
            f->width = w;
            f->height = h;
            f->stride = RowStride(w, 24);
            f->pixels.resize(f->ImageSize());
            Processing p;
            // The host's processing is not applied to a still; the flip here just puts bottom-up
            // rows upright.
            p.flipV = m_bottomUp;
            StorePicture(static_cast<const std::uint8_t*>(data), w, h, stride, bits / 8, *f, p);
            m_host->DeliverStill(std::move(f));
            return;
        }
        // Recorded before a buffer is asked for, so VideoSize follows the stream even while frames
        // are skipped for want of one.
        m_width = w;
        m_height = h;
        if (FrameRef f = m_host->AcquireFrame(w, h, 24)) {
            // Taken after the buffer was acquired, so a skipped frame leaves no BeginProcessing
            // without its EndProcessing. If the host asks for a vertical flip and the rows are
            // bottom-up, the two cancel out.
            Processing p = m_host->BeginProcessing();
            // Bottom-up rows are the top-down picture turned over: one pass either way.
            if (m_bottomUp) p.flipV = !p.flipV;
            StorePicture(static_cast<const std::uint8_t*>(data), w, h, stride, bits / 8, *f, p);
            m_host->EndProcessing();
            m_host->Deliver(std::move(f));
        }
    }

    int m_kind;
    std::wstring m_address;
    std::unique_ptr<NetworkCamera> m_camera;
    SourceHost* m_host = nullptr;
    bool m_running = false;
    bool m_bottomUp = false;
    int m_width = 0;
    int m_height = 0;
};

} // namespace

NetworkCameraFactory SetNetworkCameraFactory(NetworkCameraFactory factory)
{
    std::lock_guard<std::mutex> lock(NetLock());
    // Moving the old factory out and the new one in under one lock lets Start see either of them
    // whole. A source that already has its camera keeps it.
    NetworkCameraFactory old = std::move(NetFactory());
    NetFactory() = std::move(factory);
    return old;
}

NetworkCameraLister SetNetworkCameraLister(NetworkCameraLister lister)
{
    std::lock_guard<std::mutex> lock(NetLock());
    NetworkCameraLister old = std::move(NetLister());
    NetLister() = std::move(lister);
    return old;
}

std::vector<NetworkCameraEntry> ListNetworkCameras()
{
    NetworkCameraLister lister;
    {
        std::lock_guard<std::mutex> lock(NetLock());
        // Copied for the same reason as the factory in Start: the lister runs without the lock.
        lister = NetLister();
    }
    return lister ? lister() : std::vector<NetworkCameraEntry>{};
}

std::unique_ptr<Source> MakeNetworkSource(int kind, const std::wstring& address)
{
    return std::make_unique<NetworkSource>(kind, address);
}

} // namespace strovid
