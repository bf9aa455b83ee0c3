#include "strovid/CameraLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "strovid/Globals.h"
#include "strovid/StrovidInternal.h"
#include "win/Utf8.h"

namespace strovid {

CameraLibrary& CameraLibrary::Instance()
{
    static CameraLibrary library;
    return library;
}

std::string CameraLibrary::ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = 0;
    std::string s(path);
    const std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

void* CameraLibrary::Bind(const char* name) { return dlsym(m_handle, (m_prefix + "_" + name).c_str()); }

void* CameraLibrary::OpenByName(const std::wstring& fileName, int extraFlags)
{
    const int flags = RTLD_NOW | RTLD_LOCAL | extraFlags;
    const std::string file = win::ToUtf8(fileName);
    if (file.empty()) return nullptr;
    // A path is used as given; a bare name is looked for beside the program, then on the
    // library path.
    if (file.find('/') != std::string::npos) return dlopen(file.c_str(), flags);
    const std::string beside = ProgramFolder() + "/" + file;
    void* handle = dlopen(beside.c_str(), flags);
    return handle ? handle : dlopen(file.c_str(), flags);
}

bool CameraLibrary::Load(const std::wstring& fileName, const std::wstring& prefix)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handle) return true;
    m_handle = OpenByName(fileName);
    if (!m_handle) return false;
    m_prefix = win::ToUtf8(prefix.empty() ? std::wstring(L"Zarvix") : prefix);
    m_enum = reinterpret_cast<unsigned (*)(CameraEnumRecord*)>(Bind("EnumV2"));
    m_open = reinterpret_cast<IZarvix* (*)(const char*)>(Bind("Open"));
    m_version = reinterpret_cast<const char* (*)()>(Bind("Version"));
    m_clarity = reinterpret_cast<double (*)(const void*, int, int, int)>(Bind("calc_ClarityFactor"));
    m_close = reinterpret_cast<void (*)(IZarvix*)>(Bind("Close"));
    return true;
}

void CameraLibrary::Unload()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The library keeps threads and process-wide state of its own (CPU-load samplers, the
    // simulated bus); it is left loaded and only unbound, as unloading it under them is unsafe.
    m_enum = nullptr;
    m_open = nullptr;
    m_version = nullptr;
    m_clarity = nullptr;
    m_close = nullptr;
    m_handle = nullptr;
}

void CameraLibrary::StandIn(Stand stand)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stand = std::move(stand);
}

bool CameraLibrary::Loaded()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handle != nullptr || m_stand.enumerate != nullptr;
}

std::vector<DeviceEntry> CameraLibrary::Enumerate()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<DeviceEntry> out;
    std::function<unsigned(CameraEnumRecord*)> enumerate = m_stand.enumerate;
    if (!enumerate && m_enum) enumerate = m_enum;
    if (!enumerate) return out;
    // The array must hold every camera: ask for the count, then fill; a few spare records
    // cover a camera plugged in between (it is listed next time).
    const unsigned n = enumerate(nullptr);
    if (n == 0 || n > 1024) return out;
    std::vector<CameraEnumRecord> records(n + 8);
    const unsigned got = std::min<unsigned>(enumerate(records.data()), n);
    for (unsigned i = 0; i < got; ++i) {
        CameraEnumRecord& r = records[i];
        r.id[ZARVIX_ENUM_TEXT - 1] = 0;
        r.displayName[ZARVIX_ENUM_TEXT - 1] = 0;
        DeviceEntry e;
        e.id = win::FromUtf8(r.id);
        e.name = win::FromUtf8(r.displayName);
        e.kind = 1;
        if (!e.id.empty()) out.push_back(std::move(e));
    }
    return out;
}

std::string CameraLibrary::Version()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const char* v = m_version ? m_version() : nullptr;
    return v ? v : "";
}

double CameraLibrary::ClarityFactor(const void* image, int bitsPerPixel, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clarity ? m_clarity(image, bitsPerPixel, width, height) : 0.0;
}

IZarvix* CameraLibrary::Open(const std::string& id)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stand.open) return m_stand.open(id);
    return m_open ? m_open(id.c_str()) : nullptr;
}

void CameraLibrary::Close(IZarvix* camera)
{
    if (!camera) return;
    std::function<void(IZarvix*)> close;
    void (*libClose)(IZarvix*) = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        close = m_stand.close;
        libClose = m_close;
    }
    if (close)
        close(camera);
    else if (libClose)
        libClose(camera);
}

// ---- kind 1 -------------------------------------------------------------------------------------------

namespace {

// Bits a sample of the library's transfer formats, by the code its data callback reports;
// 0 for a code it does not define.
int RawFormatBits(std::uint32_t code)
{
    static const int bits[12] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
    return code < 12 ? bits[code] : 0;
}

std::size_t SampleBytes(int bits) { return static_cast<std::size_t>(bits > 8 ? (bits + 7) / 8 : 1); }

bool ForwardedCameraEvent(std::uint32_t e)
{
    return e == ZARVIX_EVENT_FLAT_FIELD_CHANGED || e == ZARVIX_EVENT_DARK_FIELD_CHANGED ||
           e == ZARVIX_EVENT_STREAM_ERROR || e == ZARVIX_EVENT_DEVICE_GONE || e == ZARVIX_EVENT_NO_FRAME;
}

// A camera of the library. Its delivery thread asks for the buffers of each frame (a pool
// buffer, plus the raw copy for RAW and the 48-bit buffer for RGB48) and hands the frame back
// written; a dry pool gives the library no buffer and the frame is skipped.
class CameraSource final : public Source {
public:
    explicit CameraSource(std::wstring id) : m_id(std::move(id)) {}
    ~CameraSource() override
    {
        Stop();
        CameraLibrary::Instance().Close(m_cam);
    }

    HRESULT Start(SourceHost& host) override
    {
        CameraLibrary& lib = CameraLibrary::Instance();
        if (!lib.Loaded()) return STROVID_E_NOT_FOUND;
        bool listed = false;
        for (const DeviceEntry& e : lib.Enumerate()) listed = listed || e.id == m_id;
        if (!listed) return STROVID_E_NOT_FOUND;
        if (!m_cam) m_cam = lib.Open(OpenId(m_id));
        if (!m_cam) return E_FAIL; // listed, but its model or device cannot be opened
        m_host = &host;
        ReadGeometry();
        return StartStream();
    }

    HRESULT StartStream()
    {
        {
            // The library turns the sensor's rows over for its picture unless told otherwise; the
            // raw copy keeps the sensor's order. Fixed while the stream runs.
            int upsideDown = 0;
            if (m_cam->get_Option(ZARVIX_UPSIDE_DOWN, &upsideDown) < 0) upsideDown = 0;
            std::lock_guard<std::mutex> lock(m_lock);
            m_rawBottomUp = upsideDown != 0;
        }
        const HRESULT hr = m_cam->Start(nullptr, nullptr, &CameraSource::OnData, &CameraSource::OnBuffers, this,
                                        &CameraSource::OnEvent, this, nullptr, 0, nullptr, 0);
        if (hr < 0) return hr;
        m_streaming = true;
        return S_OK;
    }

    void Stop() override
    {
        if (m_cam && m_streaming) m_cam->Stop();
        m_streaming = false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending[0].reset();
        m_pending[1].reset();
    }

    void Pause(bool pause) override
    {
        if (m_cam) m_cam->Pause(pause ? 1 : 0);
    }

    bool VideoSize(int& w, int& h) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_size[0].first <= 0) return false;
        w = m_size[0].first;
        h = m_size[0].second;
        return true;
    }

    bool StillSize(int& w, int& h) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_size[1].first <= 0) return false;
        w = m_size[1].first;
        h = m_size[1].second;
        return true;
    }

    std::vector<StrovidCapability> Capabilities(bool still) override
    {
        std::vector<StrovidCapability> out;
        if (!m_cam) return out;
        std::uint32_t fourcc = 0, bits = 0;
        m_cam->get_RawFormat(&fourcc, &bits);
        if (still) {
            IZarvixStillImage* s = StillInterface();
            if (!s) return out;
            const HRESULT n = s->get_StillResolutionNumber();
            for (HRESULT i = 0; i < n && i < 64; ++i) {
                StrovidCapability c{};
                if (s->get_StillResolution(static_cast<unsigned>(i), &c.width, &c.height) < 0) continue;
                c.fourcc = fourcc;
                c.bitCount = static_cast<std::int32_t>(bits);
                c.index = static_cast<std::int32_t>(i);
                out.push_back(c);
            }
            s->Release();
            return out;
        }
        const HRESULT n = m_cam->get_ResolutionNumber();
        for (HRESULT i = 0; i < n && i < 64; ++i) {
            StrovidCapability c{};
            if (m_cam->get_Resolution(static_cast<unsigned>(i), &c.width, &c.height) < 0) continue;
            c.fourcc = fourcc;
            c.bitCount = static_cast<std::int32_t>(bits);
            c.index = static_cast<std::int32_t>(i);
            out.push_back(c);
        }
        return out;
    }

    HRESULT SetSize(unsigned index, bool still) override
    {
        if (!m_cam) return E_INVALIDARG;
        if (still) {
            IZarvixStillImage* s = StillInterface();
            if (!s) return E_NOTIMPL;
            int w = 0, h = 0;
            const HRESULT hr = s->get_StillResolution(index, &w, &h);
            s->Release();
            if (hr < 0) return E_INVALIDARG;
            std::lock_guard<std::mutex> lock(m_lock);
            m_stillIndex = index;
            m_size[1] = {w, h};
            return S_OK;
        }
        // The camera takes a new size only while stopped: a live camera is stopped and
        // started again at the new size (at the old one when the size is refused).
        const bool live = m_streaming;
        if (live) Stop();
        m_host->Event(STROVID_EVENT_NEW_SIZE, 0, 0);
        const HRESULT hr = m_cam->put_eSize(index);
        ReadGeometry();
        const HRESULT restart = live ? StartStream() : S_OK;
        return hr < 0 ? hr : restart;
    }

    bool HasStill() override
    {
        IZarvixStillImage* s = StillInterface();
        if (!s) return false;
        const bool any = s->get_StillResolutionNumber() > 0;
        s->Release();
        return any;
    }

    bool RequestStill() override
    {
        if (!m_cam || !m_streaming || m_stillPending) return false;
        m_stillPending = true;
        if (m_cam->Snap(m_stillIndex, 1, 0) < 0) {
            m_stillPending = false;
            return false;
        }
        return true;
    }
    bool StillPending() override { return m_stillPending; }

    void* Interface(const GUID* iid) override { return iid ? nullptr : static_cast<void*>(m_cam); }

    HRESULT PutCapture(int format) override
    {
        // RGB48 asks the camera for its high bit depth; the other formats take 8 bits.
        if (m_cam && m_cam->get_MaxBitDepth() > 8) m_cam->put_Option(ZARVIX_OPTION_BITDEPTH, format == 2 ? 1 : 0);
        std::lock_guard<std::mutex> lock(m_lock);
        m_format = format;
        return S_OK;
    }
    bool GivesRaw() override { return true; }
    bool GivesDeep() override { return m_cam && m_cam->get_MaxBitDepth() > 8; }

    double Fps() override
    {
        unsigned frames = 0, ms = 0, total = 0;
        if (m_cam && m_cam->get_FrameRate(&frames, &ms, &total) >= 0 && frames && ms) return frames * 1000.0 / ms;
        return 25.0;
    }

    std::wstring Describe() override { return L"camera " + m_id; }

    // The id Zarvix_Open takes in this mode: "$" in astronomy mode, "&" with RGB gains, "!"
    // otherwise.
    static std::string OpenId(const std::wstring& id)
    {
        const Globals& g = G();
        const char prefix = g.astronomy ? '$' : (g.rgbGain ? '&' : '!');
        return std::string(1, prefix) + win::ToUtf8(id);
    }

private:
    IZarvixStillImage* StillInterface()
    {
        void* p = nullptr;
        if (!m_cam || m_cam->QueryInterface(IID_IZarvixStillImage, &p) < 0) return nullptr;
        return static_cast<IZarvixStillImage*>(p);
    }

    void ReadGeometry()
    {
        int w = 0, h = 0, sw = 0, sh = 0;
        m_cam->get_Size(&w, &h);
        std::uint32_t fourcc = 0, bits = 0;
        m_cam->get_RawFormat(&fourcc, &bits);
        const HRESULT depth = m_cam->get_MaxBitDepth();
        // The library answers S_OK for a monochrome sensor and S_FALSE (1) for a colour one.
        const bool mono = m_cam->get_MonoMode() == S_OK;
        if (IZarvixStillImage* s = StillInterface()) {
            if (s->get_StillResolution(m_stillIndex, &sw, &sh) < 0) sw = sh = 0;
            s->Release();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_size[0] = {w, h};
        m_size[1] = {sw, sh};
        m_rawFourcc = fourcc;
        m_rawBits = bits ? static_cast<int>(bits) : 8;
        m_deepBits = depth > 8 ? static_cast<int>(depth) : 8;
        m_mono = mono;
    }

    static void OnBuffers(int still, void** frame, void** rawCopy, void** extra, void* context)
    {
        auto* self = static_cast<CameraSource*>(context);
        *frame = nullptr;
        *rawCopy = nullptr;
        *extra = nullptr;
        const int slot = still ? 1 : 0;
        int w, h, format, rawBits, deepBits;
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            w = self->m_size[slot].first;
            h = self->m_size[slot].second;
            format = self->m_format;
            rawBits = self->m_rawBits;
            deepBits = self->m_deepBits;
        }
        if (w <= 0 || h <= 0) return;
        const bool deep = format == STROVID_FORMAT_RGB48;
        FrameRef f = self->m_host->AcquireFrame(w, h, deep ? 48 : 24);
        if (!f) return;
        // Room for either orientation (a rotated camera swaps width and height).
        const int bits = deep ? 48 : 24;
        f->pixels.resize(std::max(RowStride(w, bits) * h, RowStride(h, bits) * w));
        if (deep) {
            // The library writes its 24-bit picture too; it lands in a scratch buffer.
            auto& scratch = self->m_scratch[slot];
            scratch.resize(std::max(RowStride(w, 24) * h, RowStride(h, 24) * w));
            *frame = scratch.data();
            *extra = f->pixels.data();
        } else {
            *frame = f->pixels.data();
        }
        if (format == STROVID_FORMAT_RAW) {
            // The library copies the raw frame at the depth the camera has now, which can be
            // set past this layer; the copy cannot be told our size, so it gets room for the
            // deepest samples the camera gives.
            f->raw.resize(static_cast<std::size_t>(w) * h * std::max(SampleBytes(rawBits), SampleBytes(deepBits)));
            *rawCopy = f->raw.data();
        }
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_pending[slot] = std::move(f);
    }

    static void OnData(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* rawCopy, void*,
                       std::uint32_t pixelFormat, std::uint32_t fourcc, std::uint64_t, void* context)
    {
        auto* self = static_cast<CameraSource*>(context);
        if (!frame || !header) return; // the end of the stream; its event says why
        const int slot = still ? 1 : 0;
        FrameRef f;
        int deepBits;
        bool mono, rawBottomUp;
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            f = std::move(self->m_pending[slot]);
            deepBits = self->m_deepBits;
            mono = self->m_mono;
            rawBottomUp = self->m_rawBottomUp;
        }
        if (!f || header->width <= 0 || header->height == 0) return;
        const int w = header->width;
        const int h = header->height < 0 ? -header->height : header->height;
        const std::size_t stride = RowStride(w, f->bitCount);
        if (stride * static_cast<std::size_t>(h) > f->pixels.size()) {
            self->m_host->CountDropped();
            return;
        }
        f->width = w;
        f->height = h;
        f->stride = stride;
        if (rawCopy && !f->raw.empty()) {
            // The raw samples are labelled by the frame's own transfer format, not the depth the
            // stream began with: the camera may have been set deeper or shallower since.
            const int rawBits = RawFormatBits(pixelFormat);
            const std::size_t rawBytes = static_cast<std::size_t>(w) * h * SampleBytes(rawBits);
            if (rawBits == 0 || rawBytes > f->raw.size()) {
                self->m_host->CountDropped();
                return;
            }
            f->raw.resize(rawBytes);
            f->rawBits = rawBits;
            f->rawFourcc = fourcc;
            f->rawTopDown = !rawBottomUp;
        }
        f->pixels.resize(stride * static_cast<std::size_t>(h));
        if (f->bitCount == 48) f->significantBits = deepBits;
        f->mono = mono;
        if (still) {
            self->m_stillPending = false;
            self->m_host->DeliverStill(std::move(f));
        } else {
            self->m_host->Deliver(std::move(f));
        }
    }

    static void OnEvent(std::uint32_t event, void* context)
    {
        auto* self = static_cast<CameraSource*>(context);
        if (ForwardedCameraEvent(event)) self->m_host->Event(static_cast<int>(event), 0, 0);
    }

    std::wstring m_id;
    IZarvix* m_cam = nullptr;
    SourceHost* m_host = nullptr;
    bool m_streaming = false;
    std::atomic<bool> m_stillPending{false};
    std::mutex m_lock;
    std::pair<int, int> m_size[2] = {{0, 0}, {0, 0}};
    unsigned m_stillIndex = 0;
    int m_format = STROVID_FORMAT_RGB24;
    std::uint32_t m_rawFourcc = 0;
    int m_rawBits = 8;
    int m_deepBits = 8;
    bool m_mono = false;
    // The raw copy's first row is the picture's bottom row.
    bool m_rawBottomUp = false;
    FrameRef m_pending[2];
    std::vector<std::uint8_t> m_scratch[2];
};

} // namespace

std::unique_ptr<Source> MakeCameraSource(const std::wstring& id, Session& /*session*/)
{
    return std::make_unique<CameraSource>(id);
}

} // namespace strovid
