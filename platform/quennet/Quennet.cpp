// The exports: a table of live instances, each with its reader thread and its still
// requests. A handle is only ever a key into the table.
#include "quennet/Quennet.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "quennet/FrameConvert.h"
#include "quennet/MediaModule.h"
#include "quennet/QuennetInternal.h"
#include "win/Address.h"
#include "win/Trace.h"

// Keeps open sources as shared records in a locked table; calls on an instance turn its number
// into a counted reference before touching it. Opening picks a video file, configured camera or
// stream address and creates its reader, after which frames are pushed from one reader thread and
// accepted stills are answered from threads of their own. The picture switches travel the other
// way, through atomics the reader thread samples before it converts a picture. Stopping removes
// the record from the table first, then marks it as stopping and joins its threads, so later
// lookups fail while calls already under way finish on their own reference.
#define QUENNET_EXPORT extern "C" __attribute__((visibility("default")))

namespace quennet {

namespace {

// One open source, shared by the table, the calls in progress and the reader thread. Open fills
// the plain fields before Register publishes the record and nothing changes them afterwards, so
// they are read without a lock. What changes later is either atomic or guarded by `lock`.
struct Instance {
    enum class Kind { File, Stream, Camera };
    Kind kind = Kind::File;
    // Empty for files, plain streams and cameras without a snapshot address; Capture answers "not
    // implemented" on that alone.
    std::string snapshotUrl;
    NetCameraInfo info{};
    // Set for every registered instance, because Open returns null before Register when no reader
    // was made. That is why the exports use it without a null check.
    std::unique_ptr<MediaStream> reader;
    // Written by callers and read by the reader thread while it runs, hence atomic. Only network
    // instances can change them.
    std::atomic<int> grey{0}, negative{0}, hflip{0}, vflip{0};
    // The size the reader had at opening, then that of the latest converted picture. Zero or less
    // counts as not known yet.
    std::atomic<int> width{0}, height{0};
    // The still size found by the probe in Open; 0 x 0 when there is no snapshot address or the
    // probe failed.
    int capWidth = 0, capHeight = 0;
    // Goes from false to true once, in Stop. It ends the reader loop, cancels a running snapshot
    // fetch and makes new start and still requests fail.
    std::atomic<bool> stopping{false};

    std::mutex lock; // the threads below and the still state
    std::thread readerThread;
    // Stored by the thread itself as its first step. The default value stands for no thread, so it
    // matches no caller before delivery has started.
    std::atomic<std::thread::id> readerId{};
    // The record of one still request. It lives on the heap behind a unique_ptr, so the pointer
    // its thread holds stays good when the vector grows or other entries are erased.
    struct StillThread {
        std::thread thread;
        std::atomic<std::thread::id> id{};
        // Set as the thread's last step, after the callback has returned, so joining a finished
        // record waits only for the thread to exit.
        std::atomic<bool> done{false};
    };
    // Can hold several records at once: one that is still fetching, and earlier ones that are in
    // their callback or have finished but are not joined yet.
    std::vector<std::unique_ptr<StillThread>> stills;
    // Covers the fetch only, not the callback that follows, so a still callback may itself ask for
    // the next still.
    bool stillBusy = false;

    bool IsNetwork() const { return kind != Kind::File; }
    // The caller must hold `lock`, since this walks `stills`. The ids are atomic because the
    // threads store them without taking it.
    bool OnOwnThread() const
    {
        const auto self = std::this_thread::get_id();
        if (readerId.load() == self) return true;
        for (const auto& s : stills)
            if (s->id.load() == self) return true;
        return false;
    }
};

// Guards both the table and the handle counter. No path here holds it together with an instance's
// `lock`, so the two have no order to keep.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_map<std::uintptr_t, std::shared_ptr<Instance>>& Table()
{
    static std::unordered_map<std::uintptr_t, std::shared_ptr<Instance>> table;
    return table;
}
// Must be used under TableLock. Handles only grow, so a handle kept after Stop does not match an
// instance opened later.
std::uintptr_t& NextHandle()
{
    static std::uintptr_t next = 0x5100;
    return next;
}

// Returns a counted reference, taken under the lock, so an instance found here stays alive even if
// another thread stops it right afterwards. Null and unknown handles both give null.
std::shared_ptr<Instance> Find(HQUENNET h)
{
    std::lock_guard<std::mutex> lock(TableLock());
    auto it = Table().find(reinterpret_cast<std::uintptr_t>(h));
    return it == Table().end() ? nullptr : it->second;
}

HQUENNET Register(std::shared_ptr<Instance> inst)
{
    std::lock_guard<std::mutex> lock(TableLock());
    // The step comes before the use: the first handle is 0x5110, the next 0x5120.
    NextHandle() += 16;
    Table()[NextHandle()] = std::move(inst);
    return reinterpret_cast<HQUENNET>(NextHandle());
}

// Cuts the text to fit and always terminates it: the 256-byte model field takes at most 255 bytes.
// The capacity must be at least 1, as 0 would wrap around in the subtraction.
void CopyText(char* dst, std::size_t capacity, const std::string& text)
{
    const std::size_t n = std::min(capacity - 1, text.size());
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// A plain stream or a configured camera carries no parameters.
NetCameraInfo StreamInfo(const std::string& model, bool still)
{
    NetCameraInfo info{};
    CopyText(info.model, sizeof info.model, model);
    info.flags = still ? QUENNET_CAP_STILL : 0;
    for (auto& p : info.params) p.notHandled = 1;
    return info;
}

// Nothing is registered until the reader exists, so a failed open leaves no handle behind; the
// partly built instance goes with its shared_ptr.
HQUENNET Open(const char* name)
{
    if (!name || !*name) return nullptr;
    auto inst = std::make_shared<Instance>();
    std::string why;
    const std::string text = name;
    // Every source is read through the media module, loaded when a source is about to be
    // opened: without it nothing opens, and the trace names the files looked for.
    const MediaModuleTable* media = nullptr;
    const auto loaded = [&] {
        media = MediaModuleCalls(why);
        if (!media) Trace(TraceError, "quennet: " + why);
        return media != nullptr;
    };
    // Read once per open: changing the flag later affects only sources opened after that.
    const bool tcp = (FlagWord().load() & QUENNET_FLAG_RTSP_OVER_TCP) != 0;
    if (text[0] == '*') {
        // A lone "*" skips the module altogether; the reader stays null and `why` empty, which the
        // trace below reports as "no path".
        if (text.size() >= 2) {
            if (!loaded()) return nullptr;
            inst->reader.reset(media->openFile(text.substr(1), why));
        }
        if (!inst->reader) {
            Trace(TraceError, "quennet: video file not opened: " + (why.empty() ? "no path" : why));
            return nullptr;
        }
        inst->kind = Instance::Kind::File;
        for (auto& p : inst->info.params) p.notHandled = 1;
    } else if (text.rfind(CameraIdPrefix, 0) == 0) {
        const std::string key = text.substr(std::strlen(CameraIdPrefix));
        ConfiguredCamera found;
        bool have = false;
        // The loop does not stop at a match, so with equal keys the last entry would win.
        for (auto& cam : ReadConfiguredCameras())
            if (cam.key == key) {
                found = cam;
                have = true;
            }
        if (!have || !found.usable) {
            Trace(TraceError,
                  "quennet: camera \"" + key + "\" " + (have ? "has an unusable address" : "not configured"));
            return nullptr;
        }
        if (!loaded()) return nullptr;
        inst->reader.reset(media->openNetwork(found.url, tcp, why));
        if (!inst->reader) {
            Trace(TraceError, "quennet: camera \"" + key + "\" not opened: " + why);
            return nullptr;
        }
        inst->kind = Instance::Kind::Camera;
        inst->snapshotUrl = found.snapshotUrl;
        // The name is redacted because callers get this record back from Quennet_get_Inst. The
        // still flag follows the snapshot address, not the outcome of the probe below.
        inst->info = StreamInfo(win::RedactAddress(found.name), !found.snapshotUrl.empty());
        if (!found.snapshotUrl.empty()) {
            Still probe;
            // Runs on the caller's thread, so opening a camera waits for the snapshot header. It
            // cannot be cancelled, as no handle exists yet. A failure is only traced: the camera
            // still opens and stills can still be requested.
            if (FetchStill(
                    found.snapshotUrl, [] { return false; }, true, probe, why)) {
                inst->capWidth = probe.header.biWidth;
                inst->capHeight = probe.header.biHeight;
            } else {
                Trace(TraceError, "quennet: camera \"" + key + "\": snapshot probe failed: " + why);
            }
        }
    } else if (UsableAddress(text, false)) {
        if (!loaded()) return nullptr;
        inst->reader.reset(media->openNetwork(text, tcp, why));
        if (!inst->reader) {
            Trace(TraceError, "quennet: " + text + " not opened: " + why);
            return nullptr;
        }
        inst->kind = Instance::Kind::Stream;
        inst->info = StreamInfo(win::RedactAddress(text), false);
    } else {
        Trace(TraceError, "quennet: not a video file, camera or stream address: " + text);
        return nullptr;
    }
    inst->width = inst->reader->Width();
    inst->height = inst->reader->Height();
    Trace(TraceVerbose, "quennet: opened " + text);
    return Register(std::move(inst));
}

// The thread body. It takes the shared_ptr by value, so the instance outlives the loop. The loop
// ends when Stop sets `stopping` or when Next returns 0 or less.
void RunReader(std::shared_ptr<Instance> inst, QuennetFrameCallback frame, void* context)
{
    inst->readerId = std::this_thread::get_id();
    MediaStream& reader = *inst->reader;
    std::uint64_t unconverted = 0;
    while (!inst->stopping.load() && reader.Next() > 0) {
        Effects fx;
        // File instances keep the default effects, matching PutSwitch, which refuses them. The
        // switches are loaded anew for each picture, so a change shows from the next one on.
        if (inst->IsNetwork()) {
            fx.grey = inst->grey.load() != 0;
            fx.negative = inst->negative.load() != 0;
            fx.hflip = inst->hflip.load() != 0;
            fx.vflip = inst->vflip.load() != 0;
        }
        // A picture that cannot be converted is counted and skipped; it neither reaches the
        // callback nor ends the stream.
        if (!reader.Convert(fx)) {
            ++unconverted;
            continue;
        }
        inst->width = reader.Header().biWidth;
        inst->height = reader.Header().biHeight;
        frame(reader.Pixels(), &reader.Header(), context);
    }
    if (reader.Dropped() + unconverted > 0)
        Trace(TraceVerbose, "quennet: " + std::to_string(reader.Dropped() + unconverted) + " pictures dropped");
    // The end, once, unless the caller stopped the stream itself.
    if (!inst->stopping.load()) frame(nullptr, nullptr, context);
}

// Works in a fixed order: refuse the instance's own threads, remove the handle, set `stopping`,
// then collect and join the threads.
HRESULT Stop(HQUENNET h)
{
    std::shared_ptr<Instance> inst = Find(h);
    if (!inst) return QUENNET_E_HANDLE;
    {
        std::lock_guard<std::mutex> lock(inst->lock);
        // A thread cannot join itself, so a call from a callback is refused. This comes before the
        // erase, so the handle stays open and another thread can still stop it.
        if (inst->OnOwnThread()) return QUENNET_RPC_E_WRONG_THREAD;
    }
    {
        std::lock_guard<std::mutex> lock(TableLock());
        if (Table().erase(reinterpret_cast<std::uintptr_t>(h)) == 0) return QUENNET_E_HANDLE; // a concurrent Stop won
    }
    // Must precede the swap below. Start and Capture test this flag under `lock`, so each one has
    // either stored its thread already, to be collected here, or sees the flag and starts none.
    inst->stopping = true;
    inst->reader->Interrupt();
    std::vector<std::unique_ptr<Instance::StillThread>> stills;
    std::thread reader;
    {
        std::lock_guard<std::mutex> lock(inst->lock);
        stills.swap(inst->stills);
        reader = std::move(inst->readerThread);
    }
    // Joined without holding `lock`: a still thread takes that lock to clear `stillBusy`, and
    // waiting for it with the lock held would never end.
    if (reader.joinable()) reader.join();
    for (auto& s : stills)
        if (s->thread.joinable()) s->thread.join();
    Trace(TraceVerbose, "quennet: instance stopped");
    return QUENNET_S_OK;
}

// Accepts one fetch at a time and answers "pending" while it runs. `lock` is held until the new
// record is stored, so Stop cannot miss its thread.
HRESULT Capture(HQUENNET h, void* context, QuennetStillCallback callback, std::int32_t code)
{
    std::shared_ptr<Instance> inst = Find(h);
    if (!inst) return QUENNET_E_HANDLE;
    if (!callback) return QUENNET_E_POINTER;
    if (inst->snapshotUrl.empty()) return QUENNET_E_NOTIMPL;
    std::lock_guard<std::mutex> lock(inst->lock);
    if (inst->stopping.load()) return QUENNET_E_HANDLE;
    if (inst->stillBusy) return QUENNET_E_PENDING;
    // Requests that have answered are joined here; the one that may be calling us is not.
    const auto self = std::this_thread::get_id();
    for (auto it = inst->stills.begin(); it != inst->stills.end();) {
        if ((*it)->done.load() && (*it)->id.load() != self) {
            (*it)->thread.join();
            it = inst->stills.erase(it);
        } else {
            ++it;
        }
    }
    inst->stillBusy = true;
    auto worker = std::make_unique<Instance::StillThread>();
    Instance::StillThread* record = worker.get();
    Instance* raw = inst.get();
    // The thread holds no owning reference: Stop joins it before the instance can go.
    worker->thread = std::thread([raw, record, context, callback, code] {
        record->id = std::this_thread::get_id();
        Still still;
        std::string why;
        const bool ok = FetchStill(
            raw->snapshotUrl, [raw] { return raw->stopping.load(); }, false, still, why);
        {
            std::lock_guard<std::mutex> guard(raw->lock);
            // Cleared before the callback on purpose: a request made from inside it would
            // otherwise be answered "pending".
            raw->stillBusy = false;
        }
        // The pixels belong to this thread's local `still`, so the callback must copy what it
        // wants to keep.
        if (ok) {
            callback(context, still.pixels.data(), static_cast<std::uint32_t>(still.pixels.size()), &still.header,
                     code);
        } else {
            Trace(TraceError, "quennet: still failed: " + why);
            QuennetBitmapInfoHeader failed{};
            failed.biSize = sizeof failed;
            callback(context, nullptr, 0, &failed, code);
        }
        record->done = true;
    });
    inst->stills.push_back(std::move(worker));
    return QUENNET_S_OK;
}

// Wraps an export's body so that no exception crosses the C interface. A thread that cannot be
// started, for example, throws std::system_error and comes back as QUENNET_E_FAIL.
template <class F> HRESULT Guard(F body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return QUENNET_E_OUTOFMEMORY;
    } catch (...) {
        return QUENNET_E_FAIL;
    }
}

// The four picture switches of network instances.
HRESULT GetSwitch(HQUENNET h, std::int32_t* out, std::atomic<int> Instance::*field)
{
    std::shared_ptr<Instance> inst = Find(h);
    if (!inst) return QUENNET_E_HANDLE;
    if (!out) return QUENNET_E_POINTER;
    if (!inst->IsNetwork()) return QUENNET_E_NOTIMPL;
    *out = ((*inst).*field).load();
    return QUENNET_S_OK;
}
HRESULT PutSwitch(HQUENNET h, std::int32_t value, std::atomic<int> Instance::*field)
{
    std::shared_ptr<Instance> inst = Find(h);
    if (!inst) return QUENNET_E_HANDLE;
    if (!inst->IsNetwork()) return QUENNET_E_NOTIMPL;
    // Only 0 and 1 are accepted; another value leaves the switch as it was.
    if (value != 0 && value != 1) return QUENNET_E_INVALIDARG;
    ((*inst).*field) = value;
    return QUENNET_S_OK;
}

} // namespace

} // namespace quennet

using namespace quennet;

// Bits in `value` are set and bits only in `clearMask` are cleared: a word of 0x09 with value 0x10
// and mask 0x18 becomes 0x11. With both arguments 0 it just reads the word.
QUENNET_EXPORT uint32_t Quennet_PriFlag(uint32_t value, uint32_t clearMask)
{
    std::uint32_t old = FlagWord().load();
    std::uint32_t next;
    // A failed exchange reloads `old`, so `next` is worked out again and a change made by another
    // thread in between is not lost.
    do {
        next = value | (old & ~clearMask);
    } while (!FlagWord().compare_exchange_weak(old, next));
    // The trace levels open the platform trace sink of this library.
    if (clearMask & (QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE))
        win::SetTraceOutput((next & (QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE)) != 0);
    return next;
}

QUENNET_EXPORT HQUENNET Quennet_Open(const char* name)
{
    try {
        return Open(name);
    } catch (...) {
        return nullptr;
    }
}

QUENNET_EXPORT HRESULT Quennet_StartPushMode(HQUENNET h, QuennetFrameCallback frame, QuennetEventCallback /*event*/,
                                             void* context)
{
    // The library's own sources report no parameter changes: a plain stream has none.
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!frame) return QUENNET_E_POINTER;
        std::lock_guard<std::mutex> lock(inst->lock);
        // The thread stays joinable after the stream has ended, until Stop takes it, so an
        // instance can be started only once.
        if (inst->readerThread.joinable() || inst->stopping.load()) return QUENNET_E_PENDING;
        inst->readerThread = std::thread(RunReader, inst, frame, context);
        return QUENNET_S_OK;
    });
}

QUENNET_EXPORT HRESULT Quennet_Stop(HQUENNET h)
{
    return Guard([&] { return Stop(h); });
}

QUENNET_EXPORT HRESULT Quennet_get_Chrome(HQUENNET h, int32_t* v)
{
    return Guard([&] { return GetSwitch(h, v, &Instance::grey); });
}
QUENNET_EXPORT HRESULT Quennet_put_Chrome(HQUENNET h, int32_t v)
{
    return Guard([&] { return PutSwitch(h, v, &Instance::grey); });
}
QUENNET_EXPORT HRESULT Quennet_get_Negative(HQUENNET h, int32_t* v)
{
    return Guard([&] { return GetSwitch(h, v, &Instance::negative); });
}
QUENNET_EXPORT HRESULT Quennet_put_Negative(HQUENNET h, int32_t v)
{
    return Guard([&] { return PutSwitch(h, v, &Instance::negative); });
}
QUENNET_EXPORT HRESULT Quennet_get_HFlip(HQUENNET h, int32_t* v)
{
    return Guard([&] { return GetSwitch(h, v, &Instance::hflip); });
}
QUENNET_EXPORT HRESULT Quennet_put_HFlip(HQUENNET h, int32_t v)
{
    return Guard([&] { return PutSwitch(h, v, &Instance::hflip); });
}
QUENNET_EXPORT HRESULT Quennet_get_VFlip(HQUENNET h, int32_t* v)
{
    return Guard([&] { return GetSwitch(h, v, &Instance::vflip); });
}
QUENNET_EXPORT HRESULT Quennet_put_VFlip(HQUENNET h, int32_t v)
{
    return Guard([&] { return PutSwitch(h, v, &Instance::vflip); });
}

QUENNET_EXPORT HRESULT Quennet_get_Duration(HQUENNET h, int32_t* ms)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!ms) return QUENNET_E_POINTER;
        const std::int64_t d = inst->reader->DurationMs();
        // An unknown length, or one above 2147483647 ms (almost 25 days), is reported as not
        // implemented rather than cut short.
        if (d < 0 || d > INT32_MAX) return QUENNET_E_NOTIMPL;
        *ms = static_cast<std::int32_t>(d);
        return QUENNET_S_OK;
    });
}

QUENNET_EXPORT HRESULT Quennet_get_Pos(HQUENNET h, int32_t* ms)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!ms) return QUENNET_E_POINTER;
        // Unlike the duration, a position out of range is clamped: negative becomes 0 and too
        // large becomes INT32_MAX.
        const std::int64_t p = inst->reader->PositionMs();
        *ms = static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, INT32_MAX));
        return QUENNET_S_OK;
    });
}

QUENNET_EXPORT NetCameraInfo Quennet_get_Inst(HQUENNET h)
{
    try {
        if (std::shared_ptr<Instance> inst = Find(h)) return inst->info;
    } catch (...) {
    }
    return NetCameraInfo{};
}

QUENNET_EXPORT HRESULT Quennet_get_Para(HQUENNET h, int32_t id, int32_t* value)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!value) return QUENNET_E_POINTER;
        // The whole range 0 to 31 passes, including ids without a name such as 16 and 23; those
        // get "not implemented", not "invalid argument".
        if (id < 0 || id >= QUENNET_PARA_COUNT) return QUENNET_E_INVALIDARG;
        // Every parameter of the library's own sources is "not handled".
        return QUENNET_E_NOTIMPL;
    });
}

QUENNET_EXPORT HRESULT Quennet_put_Para(HQUENNET h, int32_t id, int32_t /*value*/)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (id < 0 || id >= QUENNET_PARA_COUNT) return QUENNET_E_INVALIDARG;
        return QUENNET_E_NOTIMPL;
    });
}

QUENNET_EXPORT HRESULT Quennet_get_Size(HQUENNET h, int32_t* width, int32_t* height)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!width || !height) return QUENNET_E_POINTER;
        const int w = inst->width.load(), hh = inst->height.load();
        // The outputs are left untouched while the size is unknown.
        if (w <= 0 || hh <= 0) return QUENNET_E_PENDING;
        *width = w;
        *height = hh;
        return QUENNET_S_OK;
    });
}

// Succeeds with 0 x 0 when no still size was found, so callers must check the values and not just
// the result.
QUENNET_EXPORT HRESULT Quennet_get_CapSize(HQUENNET h, int32_t* width, int32_t* height)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!width || !height) return QUENNET_E_POINTER;
        *width = inst->capWidth;
        *height = inst->capHeight;
        return QUENNET_S_OK;
    });
}

QUENNET_EXPORT HRESULT Quennet_Capture(HQUENNET h, void* context, QuennetStillCallback callback, int32_t code)
{
    return Guard([&] { return Capture(h, context, callback, code); });
}

QUENNET_EXPORT HRESULT Quennet_get_Codec(HQUENNET h, uint32_t* fourcc)
{
    return Guard([&]() -> HRESULT {
        std::shared_ptr<Instance> inst = Find(h);
        if (!inst) return QUENNET_E_HANDLE;
        if (!fourcc) return QUENNET_E_POINTER;
        *fourcc = inst->reader->Fourcc();
        // A zero code is still written to the output, along with the failure result.
        return *fourcc ? QUENNET_S_OK : QUENNET_E_NOTIMPL;
    });
}

QUENNET_EXPORT QuennetCameraEntry* Quennet_Enum(void)
{
    try {
        std::vector<ConfiguredCamera> cams = ReadConfiguredCameras();
        // One entry more than there are cameras: calloc's zeroing gives it the null id that ends
        // the list, also when no camera is configured.
        auto* list = static_cast<QuennetCameraEntry*>(std::calloc(cams.size() + 1, sizeof(QuennetCameraEntry)));
        if (!list) return nullptr;
        std::size_t n = 0;
        for (const auto& cam : cams) {
            const std::string id = CameraIdPrefix + cam.key;
            // A name never shows an address's password, and an unusable entry says so.
            const std::string name = win::RedactAddress(cam.name) + (cam.usable ? "" : " (!)");
            list[n].id = strdup(id.c_str());
            list[n].name = strdup(name.c_str());
            // When a copy fails, the entry is emptied again and so becomes the end marker; the
            // caller gets a shorter but well-formed list.
            if (!list[n].id || !list[n].name) {
                std::free(list[n].id);
                std::free(list[n].name);
                list[n] = QuennetCameraEntry{};
                break;
            }
            ++n;
        }
        return list;
    } catch (...) {
        return nullptr;
    }
}

// Walks to the first null id, so the caller must not change the ids in the list. The strings came
// from strdup and the array from calloc, hence free for both.
QUENNET_EXPORT void Quennet_FreeEnum(QuennetCameraEntry* list)
{
    if (!list) return;
    for (QuennetCameraEntry* p = list; p->id; ++p) {
        std::free(p->id);
        std::free(p->name);
    }
    std::free(list);
}
