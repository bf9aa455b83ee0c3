// The network seam's camera over the network-camera library's C interface, bound by name
// from the library strovid_init names.
#include <dlfcn.h>

#include <mutex>

#include "quennet/Quennet.h"
#include "strovid/CameraLibrary.h"
#include "strovid/NetworkSource.h"
#include "win/Utf8.h"

namespace strovid {

namespace {

// Copied by value into the factory, the lister and every camera, so these can call the library
// without taking EntriesLock. A null pointer means the name was not found.
struct QuennetEntries {
    void* module = nullptr;
    decltype(&Quennet_Open) open = nullptr;
    decltype(&Quennet_StartPushMode) start = nullptr;
    decltype(&Quennet_Stop) stop = nullptr;
    decltype(&Quennet_get_Size) size = nullptr;
    decltype(&Quennet_get_Para) getPara = nullptr;
    decltype(&Quennet_put_Para) putPara = nullptr;
    decltype(&Quennet_Capture) capture = nullptr;
    decltype(&Quennet_Enum) list = nullptr;
    decltype(&Quennet_FreeEnum) freeList = nullptr;
    // The module handle is left out because this is only asked once the module is open.
    bool Complete() const { return open && start && stop && size && getPara && putPara && capture && list && freeList; }
};

// Guards Entries() while LoadNetworkLibrary and UnloadNetworkLibrary change it.
std::mutex& EntriesLock()
{
    static std::mutex lock;
    return lock;
}
QuennetEntries& Entries()
{
    static QuennetEntries entries;
    return entries;
}

// Open gets the handle, Start hands the library three static-style C callbacks' worth of context
// through `this`, and Stop ends the stream. The callbacks turn the library's arguments into calls
// on the sink.
class QuennetCamera final : public NetworkCamera {
public:
    explicit QuennetCamera(const QuennetEntries& q) : m_q(q) {}
    // The library holds a raw pointer to this object, so the stream has to end before the members
    // go.
    ~QuennetCamera() override { Stop(); }

    HRESULT Open(const std::wstring& address, int /*kind*/) override
    {
        // Kind 2 names a configured camera by its id; kinds 5 and 6 name a stream address.
        m_handle = m_q.open(win::ToUtf8(address).c_str());
        return m_handle ? S_OK : E_FAIL;
    }
    HRESULT Start(Sink sink) override
    {
        // Refused before the sink is replaced, so a failed call leaves the old sink in place.
        if (!m_handle) return E_UNEXPECTED;
        // Set before the library starts, since a callback may read it as soon as the stream runs.
        m_sink = std::move(sink);
        return m_q.start(m_handle, &QuennetCamera::OnFrame, &QuennetCamera::OnEvent, this);
    }
    void Stop() override
    {
        // Quennet stops its threads before it returns: no callback reaches this object later.
        if (m_handle) m_q.stop(m_handle);
        // A second Stop then does nothing, and the other calls refuse until Open succeeds again.
        m_handle = nullptr;
    }
    bool Size(int& width, int& height) override
    {
        std::int32_t w = 0, h = 0;
        // The caller's width and height stay untouched on failure.
        if (!m_handle || m_q.size(m_handle, &w, &h) < 0) return false;
        width = w;
        height = h;
        return true;
    }
    HRESULT GetParameter(int id, long* value) override
    {
        if (!m_handle) return E_UNEXPECTED;
        if (!value) return E_POINTER;
        // The library writes 32 bits, while a long may be 64 bits wide; the temporary keeps the
        // upper half of the result defined.
        std::int32_t v = 0;
        const HRESULT hr = m_q.getPara(m_handle, id, &v);
        if (hr >= 0) *value = v;
        return hr;
    }
    HRESULT SetParameter(int id, long value) override
    {
        return m_handle ? m_q.putPara(m_handle, id, static_cast<std::int32_t>(value)) : E_UNEXPECTED;
    }
    // True means the request was accepted; the picture, or word that there is none, comes through
    // OnStill with `this` as its context.
    bool RequestStill() override { return m_handle && m_q.capture(m_handle, this, &QuennetCamera::OnStill, 0) >= 0; }
    void* Instance() override { return m_handle; }
    bool BottomUp() const override { return true; }

private:
    static void OnFrame(const void* pixels, const QuennetBitmapInfoHeader* header, void* context)
    {
        auto* self = static_cast<QuennetCamera*>(context);
        if (!pixels || !header) {
            // The end of the stream: a lost connection to Strovid.
            if (self->m_sink.event) self->m_sink.event(-1, 0);
            return;
        }
        // The stride rounds a row up to a multiple of four bytes: 1001 pixels of 24 bits take 3003
        // bytes, and (3003 + 3) & ~3 gives 3004.
        if (self->m_sink.frame)
            self->m_sink.frame(pixels, header->biSizeImage, header->biWidth, header->biHeight, header->biBitCount,
                               (static_cast<std::size_t>(header->biWidth) * header->biBitCount / 8 + 3) &
                                   ~std::size_t{3});
    }
    static void OnEvent(void* context, std::int32_t id, std::int32_t value)
    {
        auto* self = static_cast<QuennetCamera*>(context);
        // Ids outside the parameter range are dropped, which also keeps the -1 that OnFrame sends
        // at the end of the stream unambiguous.
        if (id >= 0 && id < QUENNET_PARA_COUNT && self->m_sink.event) self->m_sink.event(id, value);
    }
    static void OnStill(void* context, const void* data, std::uint32_t size, const QuennetBitmapInfoHeader* header,
                        std::int32_t /*code*/)
    {
        auto* self = static_cast<QuennetCamera*>(context);
        if (!self->m_sink.still) return;
        // Only plain rows are a frame here; anything else ends the request without a picture.
        if (!data || !header || header->biCompression != 0 || header->biWidth <= 0 || header->biHeight <= 0) {
            // An empty still lets the receiver finish its request instead of waiting for a
            // picture.
            self->m_sink.still(nullptr, 0, 0, 0, 24, 0);
            return;
        }
        self->m_sink.still(data, size, header->biWidth, header->biHeight, header->biBitCount,
                           (static_cast<std::size_t>(header->biWidth) * header->biBitCount / 8 + 3) & ~std::size_t{3});
    }

    QuennetEntries m_q;
    // Null before Open, after a failed Open and after Stop.
    HQUENNET m_handle = nullptr;
    Sink m_sink;
};

std::vector<NetworkCameraEntry> ListConfigured(const QuennetEntries& q)
{
    std::vector<NetworkCameraEntry> out;
    QuennetCameraEntry* list = q.list();
    if (!list) return out;
    // The list ends at an entry with a null id. The strings are converted here because the list is
    // released right after.
    for (QuennetCameraEntry* p = list; p->id; ++p) out.push_back({win::FromUtf8(p->id), win::FromUtf8(p->name)});
    q.freeList(list);
    return out;
}

} // namespace

bool LoadNetworkLibrary(const std::wstring& fileName)
{
    std::lock_guard<std::mutex> lock(EntriesLock());
    QuennetEntries& q = Entries();
    // Once a library is bound, further calls succeed without looking at fileName.
    if (q.module) return true;
    // Never unmapped: the library keeps process-wide state (its settings store) for the
    // process's life, and the application holds the same copy.
    q.module = CameraLibrary::OpenByName(fileName, RTLD_NODELETE);
    if (!q.module) return false;
    auto bind = [&](auto& slot, const char* name) {
        // The slot is a reference to a pointer; decay strips the reference so the cast yields a
        // plain function pointer.
        slot = reinterpret_cast<std::decay_t<decltype(slot)>>(dlsym(q.module, name));
    };
    bind(q.open, "Quennet_Open");
    bind(q.start, "Quennet_StartPushMode");
    bind(q.stop, "Quennet_Stop");
    bind(q.size, "Quennet_get_Size");
    bind(q.getPara, "Quennet_get_Para");
    bind(q.putPara, "Quennet_put_Para");
    bind(q.capture, "Quennet_Capture");
    bind(q.list, "Quennet_Enum");
    bind(q.freeList, "Quennet_FreeEnum");
    // One absent name rejects the whole library. Clearing the entries lets a later call try again.
    if (!q.Complete()) {
        dlclose(q.module);
        q = QuennetEntries{};
        return false;
    }
    // The lambdas keep their own copy, as Entries() may be reset while they are still held.
    const QuennetEntries bound = q;
    SetNetworkCameraFactory([bound] { return std::make_unique<QuennetCamera>(bound); });
    SetNetworkCameraLister([bound] { return ListConfigured(bound); });
    return true;
}

void UnloadNetworkLibrary()
{
    std::lock_guard<std::mutex> lock(EntriesLock());
    QuennetEntries& q = Entries();
    if (!q.module) return;
    // The factory and lister go first, so no new camera or listing starts from them once the
    // handle is closed.
    SetNetworkCameraFactory(nullptr);
    SetNetworkCameraLister(nullptr);
    dlclose(q.module);
    q = QuennetEntries{};
}

} // namespace strovid
