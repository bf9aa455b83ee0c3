/*
 * Simulates a network-camera library in memory, driven by a test through the controller. The
 * controller's setters store a script in the single Fake object, and the library functions read
 * it, log calls and return the matching results. Each opened instance has a work queue and a
 * thread: pushed frames, events and stills are queued under the shared lock and run one after
 * another with the lock released, so callbacks may call back into the library. Handles are
 * instance pointers, looked up in the live set before use. Stopping removes the instance from that
 * set, drops its queued work, joins the thread and then frees it.
 */
#include "quennet/testing/QuennetFake.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "win/OpenCvFiles.h"

namespace quennet_fake {

namespace {

// One open camera. The record and values are copied in at open, so a later SetInfo does not reach
// it. The grey, negative and flip switches are only stored; the generated frames do not depend on
// them.
struct Instance {
    NetCameraInfo info{};
    std::map<int, int> values;
    int grey = 0, negative = 0, hflip = 0, vflip = 0;
    QuennetFrameCallback frame = nullptr;
    QuennetEventCallback event = nullptr;
    void* context = nullptr;
    std::thread worker; // runs queued work: frames, events, stills
    std::thread::id workerId;
    std::deque<std::function<void()>> work;
    std::condition_variable wake;
    bool quit = false;
    // Set by Capture and cleared by AnswerStill, so an instance has at most one still outstanding.
    bool stillBusy = false;
    int frameNumber = 0;
};

class Fake final : public Controller {
public:
    // Guards the script, the log, the live set and the instances' queues. It is not recursive, so
    // it must be released before a callback runs or StopInstance is called.
    std::mutex lock;
    std::condition_variable stillGate;
    // Stays true once set, so later delayed stills do not wait until SetStill or Reset clears it.
    bool stillReleased = false;
    NetCameraInfo info{};
    bool openFails = false;
    std::map<int, int> presets;
    std::set<int> failedGets;
    bool echo = false;
    std::vector<std::string> log;
    int frameWidth = 8, frameHeight = 4;
    StillForm stillForm = StillForm::Dib;
    int stillWidth = 8, stillHeight = 4;
    std::set<Instance*> live;

    void Reset() override
    {
        // The instances are copied out first because StopInstance takes the lock itself and erases
        // from the live set, which would upset a loop over it.
        std::vector<Instance*> open;
        {
            std::lock_guard<std::mutex> g(lock);
            open.assign(live.begin(), live.end());
        }
        for (Instance* i : open) StopInstance(i);
        std::lock_guard<std::mutex> g(lock);
        info = NetCameraInfo{};
        openFails = false;
        presets.clear();
        failedGets.clear();
        echo = false;
        log.clear();
        frameWidth = 8;
        frameHeight = 4;
        stillForm = StillForm::Dib;
        stillWidth = 8;
        stillHeight = 4;
        // Has to come after the stops above, since each of them sets this flag.
        stillReleased = false;
    }
    void SetInfo(const NetCameraInfo& i) override
    {
        std::lock_guard<std::mutex> g(lock);
        info = i;
    }
    void SetOpenFails(bool f) override
    {
        std::lock_guard<std::mutex> g(lock);
        openFails = f;
    }
    void SetValue(int id, int value) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Kept for instances opened later; the loop below changes the ones already open.
        presets[id] = value;
        for (Instance* i : live) i->values[id] = value;
    }
    void FailGet(int id, bool fail) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (fail)
            failedGets.insert(id);
        else
            failedGets.erase(id);
    }
    void SetEchoAfterPut(bool e) override
    {
        std::lock_guard<std::mutex> g(lock);
        echo = e;
    }
    std::vector<std::string> Log() override
    {
        std::lock_guard<std::mutex> g(lock);
        return log;
    }
    void SetFrameSize(int w, int h) override
    {
        std::lock_guard<std::mutex> g(lock);
        frameWidth = w;
        frameHeight = h;
    }
    void PushFrames(int count, bool end) override
    {
        std::lock_guard<std::mutex> g(lock);
        for (Instance* i : live) {
            // An instance that was not started has no frame callback and is passed over.
            if (!i->frame) continue;
            for (int n = 0; n < count; ++n) Queue(i, [this, i] { DeliverFrame(i); });
            // Null data and a null header mark the end of the stream. Being queued last, it
            // arrives after the frames pushed with it.
            if (end) Queue(i, [i] { i->frame(nullptr, nullptr, i->context); });
        }
    }
    void SendEvent(int id, int value) override
    {
        std::lock_guard<std::mutex> g(lock);
        for (Instance* i : live)
            if (i->event) Queue(i, [i, id, value] { i->event(i->context, id, value); });
    }
    void SetStill(StillForm form, int w, int h) override
    {
        std::lock_guard<std::mutex> g(lock);
        stillForm = form;
        stillWidth = w;
        stillHeight = h;
        // Arms the gate again, so a delayed still asked for after this waits for a new
        // ReleaseStill.
        stillReleased = false;
    }
    void ReleaseStill() override
    {
        std::lock_guard<std::mutex> g(lock);
        stillReleased = true;
        stillGate.notify_all();
    }
    int Instances() override
    {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(live.size());
    }

    // Callers hold `lock`.
    void Queue(Instance* i, std::function<void()> job)
    {
        i->work.push_back(std::move(job));
        i->wake.notify_all();
    }

    // Runs on the instance's worker without the lock held during the callback. The size is read at
    // delivery, so SetFrameSize also affects frames already queued but not yet built.
    void DeliverFrame(Instance* i)
    {
        int w, h;
        {
            std::lock_guard<std::mutex> g(lock);
            w = frameWidth;
            h = frameHeight;
        }
        // Rounds a row up to a multiple of 4 bytes: width 5 needs 15 bytes and gets (15 + 3) & ~3
        // = 16, while width 8 needs 24 and keeps 24.
        const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
        std::vector<std::uint8_t> pixels(stride * h, 0);
        const int number = i->frameNumber++;
        // Row 0 of the buffer is the picture's bottom row.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With the default 8 x 4 size, the pixel x = 2, y = 0 goes to 24 * 3 + 6 = 78.
                std::uint8_t* p = pixels.data() + stride * (h - 1 - y) + x * 3;
                p[0] = static_cast<std::uint8_t>(number);
                p[1] = static_cast<std::uint8_t>(x);
                p[2] = static_cast<std::uint8_t>(y);
            }
        QuennetBitmapInfoHeader header{};
        header.biSize = sizeof header;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biSizeImage = static_cast<std::uint32_t>(pixels.size());
        i->frame(pixels.data(), &header, i->context);
    }

    // Runs the instance's jobs in the order they were queued. With a single thread they never
    // overlap, so a delayed still also holds back the frames and events queued behind it.
    void RunWorker(Instance* i)
    {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            i->wake.wait(g, [i] { return i->quit || !i->work.empty(); });
            if (i->work.empty()) return; // quit with nothing left
            auto job = std::move(i->work.front());
            i->work.pop_front();
            // The lock is dropped for the job because jobs take it themselves, and a callback may
            // call library functions that do.
            g.unlock();
            job();
            g.lock();
        }
    }

    // Ends and frees an instance. It must not run on that instance's own worker, which would then
    // be joining itself.
    void StopInstance(Instance* i)
    {
        {
            std::lock_guard<std::mutex> g(lock);
            // Whoever erases the pointer goes on to free it; a second stop of the same instance
            // finds nothing to erase and leaves.
            if (!live.erase(i)) return;
            i->quit = true;
            // Queued jobs are dropped, but one already running finishes before the join returns.
            // No new ones follow, as the instance is no longer in the live set.
            i->work.clear();
            // The flag is shared, so delayed stills of other instances are let go as well.
            stillReleased = true; // a delayed still answers now
            stillGate.notify_all();
            i->wake.notify_all();
        }
        // Joined outside the lock, because the worker needs the lock to see quit. Only after the
        // join does nothing use the instance, so it can be deleted.
        if (i->worker.joinable()) i->worker.join();
        delete i;
    }

    // Callers hold `lock` and use the result only under it. A stale or made-up handle is merely
    // compared with the set's pointers, not read through, and gives null.
    Instance* Live(HQUENNET h)
    {
        auto* i = reinterpret_cast<Instance*>(h);
        return live.count(i) ? i : nullptr;
    }

    void AnswerStill(Instance* i, void* context, QuennetStillCallback callback, int code)
    {
        StillForm form;
        int w, h;
        {
            std::unique_lock<std::mutex> g(lock);
            // The script is copied before the wait, so a SetStill made meanwhile does not change
            // the form or size of this answer.
            form = stillForm;
            w = stillWidth;
            h = stillHeight;
            // The wait gives up the lock, which ReleaseStill and StopInstance need in order to
            // open the gate.
            if (form == StillForm::Delayed) stillGate.wait(g, [this, i] { return stillReleased || i->quit; });
            // Cleared before the callback, so that the callback may already ask for the next
            // still.
            i->stillBusy = false;
        }
        QuennetBitmapInfoHeader header{};
        header.biSize = sizeof header;
        if (form == StillForm::Failed) {
            callback(context, nullptr, 0, &header, code);
            return;
        }
        const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
        std::vector<std::uint8_t> data(stride * h, 0);
        for (std::size_t n = 0; n < data.size(); ++n) data[n] = static_cast<std::uint8_t>(n * 7);
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biSizeImage = static_cast<std::uint32_t>(data.size());
        if (form == StillForm::Jpeg) {
            // The picture is one flat colour in B, G, R order. Without the OpenCV file module the
            // data stays empty and the size sent is 0.
            cv::Mat picture(h, w, CV_8UC3, cv::Scalar(10, 120, 240));
            std::vector<std::uint8_t> jpeg;
            if (const win::OpenCvFiles* files = win::OpenCvFilesModule()) files->encode(".jpg", picture, jpeg, {});
            data = std::move(jpeg);
            // The four letters go in from the lowest byte up, giving 0x4745504A.
            header.biCompression = 'J' | 'P' << 8 | 'E' << 16 | static_cast<std::uint32_t>('G') << 24;
            header.biSizeImage = static_cast<std::uint32_t>(data.size());
        } else if (form == StillForm::Malformed) {
            // At 8 x 4 the header says 96 bytes, while the data and the size argument are cut to
            // 48.
            data.resize(data.size() / 2); // the header claims twice the bytes
        }
        callback(context, data.data(), static_cast<std::uint32_t>(data.size()), &header, code);
    }
};

Fake& TheFake()
{
    static Fake fake;
    return fake;
}

// Logs the attempt even when it fails. Starting values are the record's defaults, with the values
// set by the controller laid over them.
HQUENNET Open(const char* name)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.log.push_back(std::string("open ") + (name ? name : ""));
    if (!name || !*name || f.openFails) return nullptr;
    auto* i = new Instance;
    i->info = f.info;
    for (int id = 0; id < QUENNET_PARA_COUNT; ++id) i->values[id] = f.info.params[id].defaultValue;
    for (auto& [id, v] : f.presets) i->values[id] = v;
    f.live.insert(i);
    return reinterpret_cast<HQUENNET>(i);
}

// Replaces the bits under mask and returns the new word: with 0110 stored, value 0001 and mask
// 0011 give 0001 | 0100 = 0101. A mask and value of 0 just read it. The word is kept outside Fake,
// so Reset does not clear it.
uint32_t PriFlag(uint32_t value, uint32_t mask)
{
    static std::atomic<std::uint32_t> word{0};
    std::uint32_t old = word.load(), next;
    // On a lost race the exchange reloads old, so the next round works from the other caller's
    // bits.
    do {
        next = value | (old & ~mask);
    } while (!word.compare_exchange_weak(old, next));
    return next;
}

// The frame callback is required, while the event callback may be null and then no events are
// queued. A second start is refused as pending, since the callbacks stay set until the instance is
// stopped.
HRESULT StartPushMode(HQUENNET h, QuennetFrameCallback frame, QuennetEventCallback event, void* context)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    if (!frame) return QUENNET_E_POINTER;
    if (i->frame) return QUENNET_E_PENDING;
    f.log.push_back("start");
    i->frame = frame;
    i->event = event;
    i->context = context;
    return QUENNET_S_OK;
}

HRESULT Stop(HQUENNET h)
{
    Fake& f = TheFake();
    Instance* i;
    {
        std::lock_guard<std::mutex> g(f.lock);
        i = f.Live(h);
        if (!i) return QUENNET_E_HANDLE;
        // A callback runs on the worker, and stopping from there would make the thread join
        // itself, so the call is refused.
        if (std::this_thread::get_id() == i->workerId) return QUENNET_RPC_E_WRONG_THREAD;
        f.log.push_back("stop");
    }
    f.StopInstance(i);
    return QUENNET_S_OK;
}

// Shared by the four switch getters; the member pointer picks which field of the instance is read.
HRESULT GetSwitch(HQUENNET h, int32_t* v, int Instance::*field)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    if (!v) return QUENNET_E_POINTER;
    *v = i->*field;
    return QUENNET_S_OK;
}
// Accepts only 0 and 1; other values are refused and leave the switch as it was.
HRESULT PutSwitch(HQUENNET h, int32_t v, int Instance::*field)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    if (v != 0 && v != 1) return QUENNET_E_INVALIDARG;
    i->*field = v;
    return QUENNET_S_OK;
}

HRESULT GetChrome(HQUENNET h, int32_t* v) { return GetSwitch(h, v, &Instance::grey); }
HRESULT PutChrome(HQUENNET h, int32_t v) { return PutSwitch(h, v, &Instance::grey); }
HRESULT GetNegative(HQUENNET h, int32_t* v) { return GetSwitch(h, v, &Instance::negative); }
HRESULT PutNegative(HQUENNET h, int32_t v) { return PutSwitch(h, v, &Instance::negative); }
HRESULT GetHFlip(HQUENNET h, int32_t* v) { return GetSwitch(h, v, &Instance::hflip); }
HRESULT PutHFlip(HQUENNET h, int32_t v) { return PutSwitch(h, v, &Instance::hflip); }
HRESULT GetVFlip(HQUENNET h, int32_t* v) { return GetSwitch(h, v, &Instance::vflip); }
HRESULT PutVFlip(HQUENNET h, int32_t v) { return PutSwitch(h, v, &Instance::vflip); }

HRESULT GetDuration(HQUENNET h, int32_t* v)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    if (!f.Live(h)) return QUENNET_E_HANDLE;
    if (!v) return QUENNET_E_POINTER;
    return QUENNET_E_NOTIMPL; // a camera has no duration
}
HRESULT GetPos(HQUENNET h, int32_t* v)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    if (!v) return QUENNET_E_POINTER;
    *v = i->frameNumber;
    return QUENNET_S_OK;
}

NetCameraInfo GetInst(HQUENNET h)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    return i ? i->info : NetCameraInfo{};
}

HRESULT GetPara(HQUENNET h, int32_t id, int32_t* v)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    // Logged before the pointer and range checks, so refused calls show up in the log too, except
    // those with a dead handle.
    f.log.push_back("get " + std::to_string(id));
    if (!v) return QUENNET_E_POINTER;
    if (id < 0 || id >= QUENNET_PARA_COUNT) return QUENNET_E_INVALIDARG;
    // A parameter the camera does not handle fails here with the general failure code, whereas
    // PutPara reports it as not implemented.
    if (i->info.params[id].notHandled || f.failedGets.count(id)) return QUENNET_E_FAIL;
    *v = i->values[id];
    return QUENNET_S_OK;
}

HRESULT PutPara(HQUENNET h, int32_t id, int32_t v)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    f.log.push_back("put " + std::to_string(id) + " " + std::to_string(v));
    if (id < 0 || id >= QUENNET_PARA_COUNT) return QUENNET_E_INVALIDARG;
    const NetParamEntry& e = i->info.params[id];
    if (e.notHandled) return QUENNET_E_NOTIMPL;
    // The bounds are sorted first because std::clamp needs low <= high. For a record with minimum
    // 100 and maximum 0, a put of 130 stores 100.
    const int stored = std::clamp(v, std::min(e.minimum, e.maximum), std::max(e.minimum, e.maximum));
    i->values[id] = stored;
    // The event carries the clamped value and is queued, so it arrives on the worker rather than
    // inside this call.
    if (f.echo && i->event) f.Queue(i, [i, id, stored] { i->event(i->context, id, stored); });
    return QUENNET_S_OK;
}

HRESULT GetSize(HQUENNET h, int32_t* w, int32_t* hh)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    if (!f.Live(h)) return QUENNET_E_HANDLE;
    if (!w || !hh) return QUENNET_E_POINTER;
    *w = f.frameWidth;
    *hh = f.frameHeight;
    return QUENNET_S_OK;
}
HRESULT GetCapSize(HQUENNET h, int32_t* w, int32_t* hh)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    if (!w || !hh) return QUENNET_E_POINTER;
    // A camera without the still capability reports 0 x 0 with a success code.
    const bool still = (i->info.flags & QUENNET_CAP_STILL) != 0;
    *w = still ? f.stillWidth : 0;
    *hh = still ? f.stillHeight : 0;
    return QUENNET_S_OK;
}

// Only queues the request; the answer comes later through the callback on the worker. A second
// call before that still is answered is refused as pending.
HRESULT Capture(HQUENNET h, void* context, QuennetStillCallback callback, int32_t code)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    Instance* i = f.Live(h);
    if (!i) return QUENNET_E_HANDLE;
    f.log.push_back("capture " + std::to_string(code));
    if (!callback) return QUENNET_E_POINTER;
    if (i->stillBusy) return QUENNET_E_PENDING;
    i->stillBusy = true;
    f.Queue(i, [&f, i, context, callback, code] { f.AnswerStill(i, context, callback, code); });
    return QUENNET_S_OK;
}

// Reports MJPG, with M in the lowest byte: 0x47504A4D.
HRESULT GetCodec(HQUENNET h, uint32_t* fourcc)
{
    Fake& f = TheFake();
    std::lock_guard<std::mutex> g(f.lock);
    if (!f.Live(h)) return QUENNET_E_HANDLE;
    if (!fourcc) return QUENNET_E_POINTER;
    *fourcc = 'M' | 'J' << 8 | 'P' << 16 | static_cast<std::uint32_t>('G') << 24;
    return QUENNET_S_OK;
}

QuennetCameraEntry* Enum()
{
    // Two zeroed entries for one camera: the second keeps a null id, which is where FreeEnum
    // stops. The strings come from strdup, so list and strings are all released with free.
    auto* list = static_cast<QuennetCameraEntry*>(std::calloc(2, sizeof(QuennetCameraEntry)));
    if (!list) return nullptr;
    list[0].id = strdup("quennet#fake");
    list[0].name = strdup("Fake network camera");
    return list;
}

void FreeEnum(QuennetCameraEntry* list)
{
    if (!list) return;
    for (QuennetCameraEntry* p = list; p->id; ++p) {
        std::free(p->id);
        std::free(p->name);
    }
    std::free(list);
}

} // namespace

// Workers start with the instance, so that frames, events and stills arrive on a thread of
// the instance's own, as they do from the real library.
struct WorkerStart {
    static HQUENNET OpenWithWorker(const char* name)
    {
        HQUENNET h = Open(name);
        if (!h) return nullptr;
        Fake& f = TheFake();
        auto* i = reinterpret_cast<Instance*>(h);
        // Held while the thread starts, so the worker cannot take a job, nor Stop compare thread
        // ids, before workerId is set.
        std::lock_guard<std::mutex> g(f.lock);
        i->worker = std::thread([&f, i] { f.RunWorker(i); });
        i->workerId = i->worker.get_id();
        return h;
    }
};

// The pointers have lost their types, so a caller must cast each back to its exact signature.
// "Quennet_Open" leads to the variant that starts a worker, without which queued work would not
// run. A null name is looked up as empty and gives null.
void* Entry(const char* name)
{
    static const std::map<std::string, void*> entries = {
        {"Quennet_Open", reinterpret_cast<void*>(&WorkerStart::OpenWithWorker)},
        {"Quennet_PriFlag", reinterpret_cast<void*>(&PriFlag)},
        {"Quennet_StartPushMode", reinterpret_cast<void*>(&StartPushMode)},
        {"Quennet_Stop", reinterpret_cast<void*>(&Stop)},
        {"Quennet_get_Chrome", reinterpret_cast<void*>(&GetChrome)},
        {"Quennet_get_Duration", reinterpret_cast<void*>(&GetDuration)},
        {"Quennet_get_HFlip", reinterpret_cast<void*>(&GetHFlip)},
        {"Quennet_get_Inst", reinterpret_cast<void*>(&GetInst)},
        {"Quennet_get_Negative", reinterpret_cast<void*>(&GetNegative)},
        {"Quennet_get_Para", reinterpret_cast<void*>(&GetPara)},
        {"Quennet_get_Size", reinterpret_cast<void*>(&GetSize)},
        {"Quennet_get_CapSize", reinterpret_cast<void*>(&GetCapSize)},
        {"Quennet_get_VFlip", reinterpret_cast<void*>(&GetVFlip)},
        {"Quennet_put_Chrome", reinterpret_cast<void*>(&PutChrome)},
        {"Quennet_put_VFlip", reinterpret_cast<void*>(&PutVFlip)},
        {"Quennet_put_HFlip", reinterpret_cast<void*>(&PutHFlip)},
        {"Quennet_put_Negative", reinterpret_cast<void*>(&PutNegative)},
        {"Quennet_put_Para", reinterpret_cast<void*>(&PutPara)},
        {"Quennet_get_Pos", reinterpret_cast<void*>(&GetPos)},
        {"Quennet_Capture", reinterpret_cast<void*>(&Capture)},
        {"Quennet_get_Codec", reinterpret_cast<void*>(&GetCodec)},
        {"Quennet_Enum", reinterpret_cast<void*>(&Enum)},
        {"Quennet_FreeEnum", reinterpret_cast<void*>(&FreeEnum)},
    };
    auto it = entries.find(name ? name : "");
    return it == entries.end() ? nullptr : it->second;
}

Controller& GetController() { return TheFake(); }

} // namespace quennet_fake
