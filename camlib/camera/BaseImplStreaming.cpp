// Streaming of the camera object: start and stop, the grabber and delivery threads, the
// frame-rate limit, delivery in every mode, stills, and the pull operations.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "camera/BaseImpl.h"
#include "camera/OclSlots.h"
#include "camera/PullRows.h"
#include "camera/SoftwareBin.h"
#include "helper/PLHlperBase.h"
#include "pipeline/Demosaic.h"
#include "pipeline/StageRows.h"
#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"
#include "win/Clock.h"
#include "win/Events.h"
#include "zarvix_flags.h"

namespace {

constexpr std::uint32_t kOutputModeBits[5] = {24, 48, 32, 8, 16};

// Level 0 is the nice value the thread started with, 1 and 2 raise it. Raising a thread's
// priority needs the right to; without it the thread keeps its own.
void StreamingSetPriority(long tid, int startNice, std::uint32_t level)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), level == 0 ? startNice : level >= 2 ? -10 : -5);
}

// Registers a streaming thread for option 2 while it runs.
class StreamingThreadMark {
public:
    StreamingThreadMark(BaseImpl* object, int which) : object_(object), which_(which)
    {
        object_->EnterStreamingThread(which_);
    }
    ~StreamingThreadMark() { object_->LeaveStreamingThread(which_); }
    StreamingThreadMark(const StreamingThreadMark&) = delete;
    StreamingThreadMark& operator=(const StreamingThreadMark&) = delete;

private:
    BaseImpl* object_;
    int which_;
};

bool StreamingVirtualClock() { return win::CurrentClock().IsVirtual(); }

// Waits on events: bounded waits become waits for the events themselves under the virtual
// clock, whose time-outs would otherwise pass at once.
DWORD StreamingWait(DWORD count, const HANDLE* handles, DWORD ms)
{
    return WaitForMultipleObjects(count, handles, FALSE, StreamingVirtualClock() ? INFINITE : ms);
}

} // namespace

// ---- thread priority (option 2) ------------------------------------------------------------------
void BaseImpl::EnterStreamingThread(int which)
{
    std::lock_guard<std::mutex> lock(priorityMutex);
    StreamingThreadPriority& t = priorityThreads[which];
    t.tid = syscall(SYS_gettid);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(t.tid));
    t.startNice = errno ? 0 : nice;
    if (threadPriority != 0) StreamingSetPriority(t.tid, t.startNice, threadPriority);
}

void BaseImpl::LeaveStreamingThread(int which)
{
    std::lock_guard<std::mutex> lock(priorityMutex);
    priorityThreads[which] = {};
}

HRESULT BaseImpl::PutThreadPriority(std::uint32_t level)
{
    std::lock_guard<std::mutex> lock(priorityMutex);
    if (level == threadPriority) return S_FALSE;
    threadPriority = level;
    for (const StreamingThreadPriority& t : priorityThreads)
        if (t.tid) StreamingSetPriority(t.tid, t.startNice, level);
    return S_OK;
}

// ---- state words --------------------------------------------------------------------------------
void BaseImpl::NotifyState()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ++stateSeq_;
    }
    stateCv_.notify_all();
}

void BaseImpl::SetGrabState(std::uint32_t value)
{
    grabState.store(value);
    NotifyState();
}

bool BaseImpl::SwapGrabState(std::uint32_t from, std::uint32_t to)
{
    const bool swapped = grabState.compare_exchange_strong(from, to);
    if (swapped) NotifyState();
    return swapped;
}

void BaseImpl::WaitStateChange(std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(stateMutex_);
    const std::uint64_t seen = stateSeq_;
    stateCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stateSeq_ != seen; });
}

std::uint32_t BaseImpl::OutputBits() const
{
    const std::uint32_t mode = const_cast<BaseImpl*>(this)->HelperOutputMode();
    return kOutputModeBits[mode < 5 ? mode : 0];
}

std::size_t BaseImpl::DeliveredFrameBytes() const
{
    return DeliveredFrameBytes(const_cast<BaseImpl*>(this)->HelperPixelFormat());
}

// A frame's own pixel format, not the camera's: a frame read before a change of depth is
// delivered at the depth it was read with.
std::size_t BaseImpl::DeliveredFrameBytes(std::uint8_t code) const
{
    const std::size_t w = resolutions[previewIndex].width, h = resolutions[previewIndex].height;
    const std::uint32_t b = OutputBits();
    const std::size_t upright = std::size_t{ZarvixStride(static_cast<std::uint32_t>(w), b)} * h;
    const std::size_t turned = std::size_t{ZarvixStride(static_cast<std::uint32_t>(h), b)} * w;
    const std::size_t raw = std::size_t{kPixelFormatBytes[code < 12 ? code : 0]} * w * h;
    return std::max({upright, turned, raw});
}

// ---- start and stop ------------------------------------------------------------------------------
HRESULT BaseImpl::Start(ZarvixDataCallback data, ZarvixDataCallbackV2 dataV2, ZarvixDataCallbackEx dataEx,
                        ZarvixBufferCallback buffer, void* context, ZarvixEventCallback event, void* eventCtx,
                        void* window, std::uint32_t message, const ZarvixSharedTexture* texture,
                        std::uint32_t startPaused)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("start");
    // A lost camera answers that it is gone, whether or not its stream was stopped.
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    // The streaming threads run only while streaming: refused before the stream's lock, which
    // a stop on another thread holds while it waits for them.
    if (OnStreamingThread()) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> control(streamControl);
    if (streaming) return E_UNEXPECTED;
    frameRate.Reset();
    streaming = 1;
    dataCallback = data;
    dataCallbackV2 = dataV2;
    dataCallbackEx = dataEx;
    bufferCallback = buffer;
    callbackContext = context;
    pauseState.store(startPaused ? 1 : 2);
    timeoutPickup.store(1);
    {
        std::lock_guard lock(balanceCallbackMutex);
        tempTintCallback = nullptr;
        tempTintContext = nullptr;
        wbGainCallback = nullptr;
        wbGainContext = nullptr;
    }
    if (event) {
        eventCallback = event;
        eventContext = eventCtx;
        notifyWindow = 0;
        notifyMessage = 0;
    } else if (window) {
        ResolvePostMessage();
        eventCallback = &BaseImpl::PostWindowMessage;
        eventContext = this;
        notifyWindow = reinterpret_cast<std::uintptr_t>(window);
        notifyMessage = static_cast<std::int32_t>(message);
    }
    if (!data && !dataV2 && !dataEx && eventCallback) {
        {
            std::lock_guard callbacks(balanceCallbackMutex);
            exposureCallback = nullptr;
            exposureContext = nullptr;
            chromeCallback = nullptr;
            chromeContext = nullptr;
        }
        const std::size_t bytes = DeliveredFrameBytes();
        std::lock_guard<std::mutex> lock(queueMutex);
        for (int i = 0; i < 3; ++i) {
            FrameRecord r{};
            r.data = AllocFrameBuffer(bytes);
            freeRecords.push_back(r);
        }
    }
    HelperPrepareStart(this);
    SetSharedTexture(texture);
    const HRESULT hr = start_step(true, false);
    if (SUCCEEDED(hr)) return S_OK;
    Stop();
    return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
}

HRESULT BaseImpl::start_step(bool open, bool roi)
{
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage("start_step: opencamera = %s,  roi = %s", open ? "true" : "false", roi ? "true" : "false");
    // A lost device never streams again: a restart fails at once.
    if (DeviceGone()) return E_FAIL;
    {
        std::lock_guard<std::mutex> lock(snapMutex);
        snapQueue.clear();
        snapPending = 0;
    }
    triggerFrames.store(0);
    lastGrabTick = lastFrameTick = 0;
    grabReason = 0;
    cameraBuffer.ResetNodes();
    SetEvent(cameraBuffer.freeEvent);
    ResetEvent(cameraBuffer.readyEvent);
    if (triggerEvent) ResetEvent(triggerEvent);
    ResetEvent(stopEvent);
    if (open) {
        if (!cpuLatencyRegistered && !(Flags() & FLAG_NO_CPU_LATENCY)) {
            cpuLatencyRegistered = 1;
            register_cpu_latency(true);
        }
        HelperOpenDevice();
        bool ok = false;
        if (transport && transport->IsHandleValid() && !DeviceGone()) {
            ok = ApplyResolution(previewIndex);
            if (ok) {
                transport->Commands().bSystemInit(3);
                transport->ModelHookB(nullptr);
            }
        }
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OpenCamera, %s", ok ? "ok" : "failed");
        if (!ok) return E_FAIL;
        HelperStartPipeline();
        UpdateIspMode();
    }
    // ResetNodes cleared the device buffers, also on a restart that keeps the back end; each
    // node uploads into its own one.
    if (get_PipelineFlag()) {
        for (int i = 0; i < static_cast<int>(CameraBufferImpl::kNodeCount); ++i)
            cameraBuffer.nodes[i].clBuffer = get_PipelineTable(i);
    }
    if (roi) {
        if ((Flags() & FLAG_ISP)) HelperSendRectsToIsp();
    } else if (transport && !transport->Roi().Pending().IsEmpty()) {
        transport->Roi().SetPending(transport->Roi().Pending());
        if (Flags() & FLAG_ISP) HelperSendRectsToIsp();
        HelperReapplyCorrections();
    }
    if (transport && transport->triggerMode_ != 0) {
        // A bring-up may leave the sensor running free: the trigger mode is applied again, so
        // that no frame it began reaches the grabber as the first trigger's.
        if (open) transport->ApplyTriggerMode();
        // A changed window is programmed here, before the grabber starts: its writer stops
        // the sensor's output, which on the grabber's first step would cancel a trigger the
        // application sends the moment this restart returns.
        if (pipelineHelper) pipelineHelper->put_Roi(nullptr);
    }
    grabStatus.store(1);
    SetGrabState(3);
    try {
        grabberThread = std::thread(&BaseImpl::thread_grabber, this);
        if (dataCallback || dataCallbackV2 || dataCallbackEx || eventCallback)
            deliveryThread = std::thread(&BaseImpl::thread_fillbuffer, this);
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

void BaseImpl::stop_step()
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("stop_step");
    SetGrabState(0);
    triggerFrames.store(0);
    SetEvent(cameraBuffer.freeEvent);
    SetEvent(cameraBuffer.readyEvent);
    if (triggerEvent) SetEvent(triggerEvent);
    SetEvent(stopEvent);
    if (grabberThread.joinable()) grabberThread.join();
    if (deliveryThread.joinable()) deliveryThread.join();
    grabberThreadId.store(std::thread::id{});
    deliveryThreadId.store(std::thread::id{});
    cameraBuffer.ResetNodes();
    ReturnQueuedFrames();
    {
        // A waiting upload names a device buffer of this stream's back end, which the next
        // start may replace; a frame the application is running on it finishes first.
        std::unique_lock<std::shared_mutex> life(oclLifetime);
        std::lock_guard<std::mutex> lock(queueMutex);
        oclQueue.clear();
        oclSpareImages.clear();
    }
}

HRESULT BaseImpl::Restart(bool open, bool roi)
{
    std::lock_guard<std::recursive_mutex> control(streamControl);
    stop_step();
    streaming = 1;
    if (SUCCEEDED(start_step(open, roi))) return S_OK;
    // Not reported as success: the camera is left stopped and says so.
    Stop();
    return E_FAIL;
}

void BaseImpl::Stop()
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("stop");
    // Asked from a frame or exposure callback, the stop would wait for the very thread that
    // asks: refused, the stream goes on and the caller stops it from its own thread.
    if (OnStreamingThread()) return;
    std::lock_guard<std::recursive_mutex> control(streamControl);
    stop_step();
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("FiniPLHlper");
    if (!DeviceGone()) {
        HelperStop();
        StopSensor();
    } else if (transport) {
        // Nothing is sent to a device that is gone; its handle is still released.
        transport->Close();
    }
    if (cpuLatencyRegistered && !(Flags() & FLAG_NO_CPU_LATENCY)) {
        cpuLatencyRegistered = 0;
        register_cpu_latency(false);
    }
    FreeOwnedBuffers();
    pullBands.Stop();
    {
        std::lock_guard<std::mutex> lock(snapMutex);
        snapQueue.clear();
        snapPending = 0;
    }
    streaming = 0;
}

void* BaseImpl::Close()
{
    // Refused as Stop is: the object the streaming thread runs in must outlive the callback.
    if (OnStreamingThread()) return nullptr;
    Stop();
    return DeletingDestructor(1);
}

void BaseImpl::FreeOwnedBuffers()
{
    FreeFrameBuffer(pushBuffer);
    pushBuffer = nullptr;
    pushBufferBytes_ = 0;
    std::lock_guard<std::mutex> lock(queueMutex);
    for (std::uint8_t* b : stillPool) FreeFrameBuffer(b);
    stillPool.clear();
    for (auto* q : {&freeRecords, &previewQueue, &stillQueue}) {
        for (const FrameRecord& r : *q) FreeFrameBuffer(r.data);
        q->clear();
    }
    oclQueue.clear();
    oclSpareImages.clear();
    greyRecords.clear();
}

void BaseImpl::ReturnQueuedFrames()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    while (!previewQueue.empty()) {
        freeRecords.push_back(previewQueue.back());
        previewQueue.pop_back();
    }
    for (const FrameRecord& r : stillQueue) FreeFrameBuffer(r.data);
    stillQueue.clear();
}

void BaseImpl::StampFrame(std::uint32_t& flags, std::uint32_t& sequence, std::uint64_t& timestamp) const
{
    // A camera that numbers and times its frames (flag bit 0) keeps its own; any other frame
    // carries the transport's count and its arrival, so a caller tells a lost or stale one.
    // That count is a valid sequence too (one a frame read), and bit 0 says so.
    if ((flags & 1) || !transport) return;
    flags |= 1;
    sequence = transport->FramesRead();
    timestamp = transport->LastFrameArrivalUs();
}

HRESULT BaseImpl::Trigger(std::uint16_t frames)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("trigger: %hx", frames);
    if ((Flags() & FLAG_TRIGGER_SINGLE) && frames >= 2) return E_INVALIDARG;
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!streaming || !transport || transport->triggerMode_ == 0) return E_UNEXPECTED;
    if (Flags() & (FLAG_TRIGGER1 | FLAG_TRIGGER2)) return transport->Trigger(frames);
    Flush();
    triggerFrames.store(frames == 0xFFFF ? 0x7FFFFFFF : frames);
    SetEvent(triggerEvent);
    return S_OK;
}

void BaseImpl::UpdateIspMode()
{
    if (!(Flags() & FLAG_HW_MODE) || !transport) return;
    int ae = 0;
    const bool on = ispModeOption == 1 || (triggerFrames.load() == 0 && transport->triggerMode_ == 0 &&
                                           SUCCEEDED(get_AutoExpoEnable(&ae)) && ae != 0);
    transport->IspSetMode(on ? 1 : 0);
}

HRESULT BaseImpl::put_SharedTexture(const ZarvixSharedTexture* texture)
{
    SetSharedTexture(texture);
    if (!streaming) return S_OK;
    if (OnStreamingThread()) return RPC_E_WRONG_THREAD;
    std::lock_guard<std::recursive_mutex> control(streamControl);
    stop_step();
    StopSensor();
    streaming = 1;
    if (SUCCEEDED(start_step(true, false))) return S_OK;
    Stop();
    return E_FAIL;
}

// ---- grabber ---------------------------------------------------------------------------------------
void BaseImpl::thread_grabber()
{
    // Stored by the thread itself, before its first callback: stored by the starter after the
    // thread object was made, a callback could come first and a restart from it would wait for
    // its own thread (the join fails with "resource deadlock").
    grabberThreadId.store(std::this_thread::get_id());
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("thread_grabber: enter");
    const StreamingThreadMark priority(this, 0);
    const std::uint8_t binning = transport ? transport->binningFactor_.load() : std::uint8_t{1};
    const std::uint8_t factor = binning & 0x7F, mode = binning >> 7;
    const bool softwareTrigger = !(Flags() & (FLAG_TRIGGER1 | FLAG_TRIGGER2));
    // Option 1 set before the start counts from the first round (a start marks the value
    // as taken, so waiting for a change would ignore it for the whole stream).
    noFrameTimeoutActive = noFrameTimeout;
    while (grabState.load() != 0 && grabStatus.load() >= 0) {
        std::uint32_t expected = 1;
        if (grabState.compare_exchange_strong(expected, 2)) {
            NotifyState();
            WaitStateChange(100);
            continue;
        }
        std::int32_t resume = 0;
        if (pauseState.compare_exchange_strong(resume, 2)) {
            lastGrabTick = lastFrameTick = 0;
            continue;
        }
        std::uint32_t pickup = 0;
        if (timeoutPickup.compare_exchange_strong(pickup, 1)) {
            lastGrabTick = lastFrameTick = 0;
            noFrameTimeoutActive = noFrameTimeout;
        }
        if (pauseState.load() == 1 || grabState.load() == 2) {
            WaitStateChange(100);
            continue;
        }
        const std::uint8_t triggerMode = transport ? transport->triggerMode_.load() : std::uint8_t{0};
        bool consumed = false;
        if (softwareTrigger && triggerMode != 0) {
            if (triggerFrames.fetch_sub(1) < 1) {
                WaitForSingleObject(triggerEvent, INFINITE);
                continue;
            }
            consumed = true;
        }
        FrameNode* node = cameraBuffer.TakeFree();
        if (!node) {
            if (consumed) triggerFrames.fetch_add(1);
            WaitForSingleObject(cameraBuffer.freeEvent, INFINITE);
            continue;
        }
        node->pixelFormat = kPixelFormatNone;
        node->hasRoi = 0;
        node->data = node->buffer;
        node->binFactor = factor ? factor : 1;
        node->binMode = mode;
        node->flags = 0;
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("ImplPreviewFrame");
        const std::uint32_t t = GetTickCount();
        int r = HelperGrabStep(node, stopEvent);
        if (r == 1) {
            lastGrabTick = lastFrameTick = t;
            grabReason = 0;
        } else if (r == 0) {
            lastGrabTick = t;
            if (lastFrameTick == 0) lastFrameTick = t;
            if (noFrameTimeoutActive && triggerMode == 0) {
                const std::uint32_t limit = std::max<std::uint32_t>(10000, (2u * HelperExposureTime()) / 1000 + 2000);
                if (t - lastFrameTick > limit) r = -5;
            }
        }
        if (r < 0 ? TraceOn(PRIVFLAG_TRACE | PRIVFLAG_ERROR_TRACE) : TraceOn(PRIVFLAG_TRACE))
            PrintMessage("ImplPreviewFrame: %d", r);
        if (r == -4) {
            cameraBuffer.PutFree(node);
            if (consumed) triggerFrames.fetch_add(1);
            if (notifyCallback) notifyCallback(notifyContext, -4);
        } else if (r == -2) {
            grabStatus.store(0);
            cameraBuffer.PutFree(node);
            if (consumed) triggerFrames.fetch_add(1);
        } else if (r == 0) {
            cameraBuffer.PutFree(node);
            if (consumed) triggerFrames.fetch_add(1);
        } else if (r > 0) {
            StampFrame(node->flags, node->sequence, node->timestamp);
            cameraBuffer.AppendReady(node);
        } else {
            if (r == -3) MarkDeviceGone();
            grabReason = r == -5 ? 1 : r == -3 ? 3 : 2;
            grabStatus.store(r);
            // The node stays off both lists until the next start.
            SetEvent(cameraBuffer.readyEvent);
            NotifyState();
            break;
        }
    }
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("thread_grabber: leave");
}

// ---- delivery ---------------------------------------------------------------------------------------
void BaseImpl::thread_fillbuffer()
{
    deliveryThreadId.store(std::this_thread::get_id()); // before its first callback, as the grabber's
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("thread_fillbuffer: enter");
    const StreamingThreadMark priority(this, 1);
    const bool ocl = get_PipelineFlag();
    bool sameResolutionStill = false;
    SnapRequest still{};
    while (grabState.load() != 0 && grabStatus.load() >= 0) {
        if (!(sameResolutionStill && still.count > 0)) {
            sameResolutionStill = false;
            bool taken = false;
            if (snapPending) {
                std::lock_guard<std::mutex> lock(snapMutex);
                if (!snapQueue.empty()) {
                    still = snapQueue.front();
                    snapQueue.pop_front();
                    taken = true;
                }
                snapPending = snapQueue.empty() ? 0 : 1;
            }
            if (taken && still.count != 0) {
                if (still.index == previewIndex) {
                    sameResolutionStill = true;
                } else {
                    // Another resolution: the ready frames are dropped and the still read here.
                    while (FrameNode* n = cameraBuffer.TakeReady()) cameraBuffer.ReturnFree(n);
                    still_grabber(still.index, still.count, still.context);
                    continue;
                }
            }
        }
        if (pauseState.load() == 1) {
            while (FrameNode* n = cameraBuffer.TakeReady()) cameraBuffer.ReturnFree(n);
        } else {
            FrameNode* node = nullptr;
            if (realTime && transport && transport->triggerMode_ == 0) {
                FrameNode* all = cameraBuffer.TakeAllReady();
                while (all && all->next) {
                    FrameNode* older = all;
                    all = all->next;
                    cameraBuffer.PutFree(older);
                }
                node = all;
                if (node) node->next = nullptr;
            } else {
                node = cameraBuffer.TakeReady();
            }
            if (node) {
                bool deliver = true;
                {
                    std::lock_guard<std::mutex> lock(frameRate.mutex);
                    if (node->flags & 1) frameRate.CountSequence(node->sequence);
                    const std::uint32_t tick = GetTickCount();
                    frameRate.Tick(tick);
                    deliver = frameRate.Admit(tick);
                }
                if (!deliver) {
                    PassDroppedFrame(node);
                    cameraBuffer.ReturnFree(node);
                    continue;
                }
                void* buffer = nullptr;
                void* rawCopy = nullptr;
                void* extra = nullptr;
                FrameRecord record{};
                bool fromRecords = false;
                if (bufferCallback) {
                    bufferCallback(sameResolutionStill ? 1 : 0, &buffer, &rawCopy, &extra, callbackContext);
                } else if (dataCallback || dataCallbackV2 || dataCallbackEx) {
                    const std::size_t need = DeliveredFrameBytes(node->pixelFormat);
                    if (!pushBuffer || pushBufferBytes_ != need) {
                        FreeFrameBuffer(pushBuffer);
                        pushBuffer = AllocFrameBuffer(need);
                        pushBufferBytes_ = pushBuffer ? need : 0;
                    }
                    if (!pushBuffer) {
                        grabStatus.store(-1);
                        cameraBuffer.ReturnFree(node);
                        break;
                    }
                    buffer = pushBuffer;
                } else if (!ocl) {
                    std::lock_guard<std::mutex> lock(queueMutex);
                    if (!freeRecords.empty()) {
                        record = freeRecords.back();
                        freeRecords.pop_back();
                        buffer = record.data;
                        fromRecords = true;
                    }
                }
                // The records were made for the depth the stream began with; a deeper one set
                // since (the raw samples grow to two bytes) needs a larger buffer.
                if (fromRecords && record.data) {
                    std::size_t need = DeliveredFrameBytes(node->pixelFormat);
                    // A whole raw frame trades its memory with the record's: the record must
                    // hold what the transport may write into a node.
                    if (rawOutput && !node->hasRoi && node->data == node->buffer)
                        need = std::max(need, FrameBufferBytes(node->buffer));
                    if (FrameBufferBytes(record.data) < need) {
                        FreeFrameBuffer(record.data);
                        record.data = AllocFrameBuffer(need);
                        buffer = record.data;
                    }
                }
                // Either road, never both: the device road would otherwise cut and convert the
                // raw frame a second time.
                if (ocl) {
                    DeliverFrameOcl(node, rawCopy);
                    // A caller without the extended callback (the C start) cannot run the
                    // queued frame itself: it lands in the surface here, and the event says
                    // the surface holds it until the callback returns.
                    if (!dataCallbackEx && ProcessNextFrame()) RaiseEvent(ZARVIX_EVENT_FRAME_READY);
                } else if (buffer) {
                    DeliverFrame(node, &record, buffer, extra, rawCopy, sameResolutionStill, fromRecords);
                    if (sameResolutionStill && --still.count == 0) sameResolutionStill = false;
                } else if (fromRecords) {
                    // A record without memory goes back; the frame is not delivered.
                    std::lock_guard<std::mutex> lock(queueMutex);
                    freeRecords.push_back(record);
                }
                cameraBuffer.ReturnFree(node);
                continue;
            }
        }
        // Idle.
        if (sameResolutionStill && still.count > 0) {
            {
                std::lock_guard<std::mutex> lock(snapMutex);
                snapQueue.push_front(still);
            }
            snapPending = 1;
            sameResolutionStill = false;
        }
        const HANDLE waits[2] = {cameraBuffer.readyEvent, stopEvent};
        StreamingWait(2, waits, 1000);
    }
    ReportStreamEnd();
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("thread_fillbuffer: leave");
}

void BaseImpl::ReportStreamEnd()
{
    const std::int32_t status = grabStatus.load();
    if (status >= 0 || grabState.load() == 0) return;
    if (dataCallback) dataCallback(nullptr, nullptr, 0, callbackContext);
    if (dataCallbackV2) dataCallbackV2(nullptr, nullptr, 0, callbackContext);
    if (dataCallbackEx) dataCallbackEx(nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0, callbackContext);
    RaiseEvent(status == -3   ? ZARVIX_EVENT_DEVICE_GONE
               : status == -5 ? ZARVIX_EVENT_NO_FRAME
                              : ZARVIX_EVENT_STREAM_ERROR);
}

void BaseImpl::CutWindow(FrameNode* node, std::uint32_t bpp)
{
    const RoiRect& roi = node->roi;
    const RoiRect& win = node->window;
    const std::size_t row = std::size_t(roi.right - roi.left) * bpp;
    const std::size_t srcStride = std::size_t(win.right - win.left) * bpp;
    const std::size_t rows = static_cast<std::size_t>(roi.bottom - roi.top);
    const std::uint8_t* src =
        node->data + (std::size_t(roi.top - win.top) * (win.right - win.left) + (roi.left - win.left)) * bpp;
    for (std::size_t y = 0; y < rows; ++y) std::memmove(node->data + y * row, src + y * srcStride, row);
    if (Flags() & FLAG_ISP) {
        const std::size_t windowBytes = srcStride * static_cast<std::size_t>(win.bottom - win.top);
        std::memmove(node->data + rows * row, node->data + windowBytes, 48);
    }
}

void BaseImpl::DeliverFrame(FrameNode* node, FrameRecord* record, void* buffer, void* extra, void* rawCopy, bool still,
                            bool queued)
{
    const std::int32_t W = static_cast<std::int32_t>(PreviewWidth()), H = static_cast<std::int32_t>(PreviewHeight());
    const std::uint8_t code = node->pixelFormat < 12 ? node->pixelFormat : 0;
    const std::uint32_t bpp = kPixelFormatBytes[code];
    ZarvixBitmapInfoHeader header{};
    header.size = 40;
    header.planes = 1;
    int width = W, height = H;
    const int factor = node->binFactor;
    RECT rect{};
    const RECT* rectPtr = nullptr;
    RoiRect origin{};
    GreyRecord grey{};
    auto binned = [&] {
        if (factor > 1) {
            width = SoftwareBinSize(width, factor);
            height = SoftwareBinSize(height, factor);
        }
    };
    if (node->hasRoi) {
        if (node->window.IsEmpty()) node->window = RoiRect{0, 0, W, H};
        width = node->roi.right - node->roi.left;
        height = node->roi.bottom - node->roi.top;
        origin = node->roi;
        CopyRawFrame(node->data, width, height, node->pixelFormat);
        if (rawOutput) {
            if (node->roi == node->window) {
                std::memcpy(buffer, node->data, std::size_t(bpp) * width * height);
            } else {
                const std::size_t row = std::size_t(width) * bpp;
                const std::size_t srcStride = std::size_t(node->window.right - node->window.left) * bpp;
                const std::uint8_t* src = node->data + (std::size_t(node->roi.top - node->window.top) *
                                                            (node->window.right - node->window.left) +
                                                        (node->roi.left - node->window.left)) *
                                                           bpp;
                for (int y = 0; y < height; ++y)
                    std::memcpy(static_cast<std::uint8_t*>(buffer) + y * row, src + y * srcStride, row);
            }
            if (factor > 1) SoftwareBin(buffer, width, height, factor, node->binMode, kPixelFormatBits[code]);
            binned();
        } else {
            if (!(node->roi == node->window)) CutWindow(node, bpp);
            rect = CpuRoadRect(*node, H);
            rectPtr = &rect;
            if (factor > 1) SoftwareBin(node->data, width, height, factor, node->binMode, kPixelFormatBits[code]);
            binned();
        }
    } else {
        CopyRawFrame(node->data, width, height, node->pixelFormat);
        if (factor > 1) SoftwareBin(node->data, width, height, factor, node->binMode, kPixelFormatBits[code]);
        binned();
        if (rawOutput) {
            // A pulled raw frame: the record takes the node's memory and the node the record's,
            // so the frame is copied once between the transport and the caller (by the pull).
            if (queued && record->data == buffer && node->data == node->buffer &&
                FrameBufferBytes(buffer) >= FrameBufferBytes(node->buffer)) {
                std::uint8_t* const mine = node->buffer;
                node->buffer = node->data = static_cast<std::uint8_t*>(record->data);
                record->data = mine;
                buffer = record->data;
            } else {
                std::memcpy(buffer, node->data, std::size_t(bpp) * width * height);
            }
        }
    }
    if (rawOutput) {
        header.bitCount = kPixelFormatBits[code];
        header.compression = RawFourCC(origin.left, origin.top);
        header.sizeImage = bpp * static_cast<std::uint32_t>(width * height);
    } else {
        header.bitCount = static_cast<std::uint16_t>(OutputBits());
        header.sizeImage = ZarvixStride(static_cast<std::uint32_t>(width), header.bitCount) * height;
        if (rawFrameCallback)
            rawFrameCallback(node->data, reinterpret_cast<const ZarvixRect*>(rectPtr), code, rawFrameContext);
        if (rawCopy) std::memcpy(rawCopy, node->data, std::size_t(bpp) * width * height);
        PLGreyFrame g;
        if (queued && record->data == buffer && !extra &&
            HelperCopyFrameOrGrey(node->data, node->pixelFormat, buffer, rectPtr, factor, &g)) {
            // A monochrome image that is only its samples spread over each pixel: the record
            // keeps the samples and the caller's pull spreads them straight into its image.
            // The record takes the node's memory and the node the record's, as a raw frame's
            // do (the node's never shrinks, so the transport's frame still fits).
            if (node->data == node->buffer && FrameBufferBytes(buffer) >= FrameBufferBytes(node->buffer)) {
                std::uint8_t* const mine = node->buffer;
                node->buffer = node->data = static_cast<std::uint8_t*>(buffer);
                record->data = buffer = mine;
            } else {
                std::memcpy(buffer, node->data, std::size_t(g.width) * g.height);
            }
            grey = GreyRecord{buffer, g.width, g.height, g.topDown};
        } else {
            CopyFrame(node->data, node->pixelFormat, buffer, extra, rectPtr, factor);
        }
    }
    if (HelperRotationSwaps()) std::swap(width, height);
    header.width = width;
    header.height = height;
    record->info = FrameDescriptor{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), node->flags,
                                   node->sequence, node->timestamp};
    if (dataCallback) dataCallback(buffer, &header, still, callbackContext);
    if (dataCallbackV2) dataCallbackV2(buffer, &record->info, still, callbackContext);
    if (dataCallbackEx) {
        dataCallbackEx(buffer, &header, still, rawCopy, extra, code, RawFourCC(origin.left, origin.top), 0,
                       callbackContext);
    } else if (eventCallback && !dataCallback && !dataCallbackV2) {
        if (bufferCallback) return; // the caller's own buffer: it never enters a queue
        record->pixelFormat = node->pixelFormat;
        record->fromStillPool = 0;
        if (still) {
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                MarkGreyRecordLocked(record->data, grey);
                stillQueue.push_back(*record);
            }
            RaiseEvent(ZARVIX_EVENT_STILL_READY);
        } else {
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                MarkGreyRecordLocked(record->data, grey);
                previewQueue.push_back(*record);
            }
            RaiseEvent(ZARVIX_EVENT_FRAME_READY);
        }
    }
}

void BaseImpl::DeliverFrameOcl(FrameNode* node, void* rawCopy)
{
    const std::int32_t W = static_cast<std::int32_t>(PreviewWidth()), H = static_cast<std::int32_t>(PreviewHeight());
    const std::uint8_t code = node->pixelFormat < 12 ? node->pixelFormat : 0;
    const std::uint32_t bpp = kPixelFormatBytes[code];
    int width = W, height = H;
    RoiRect origin{};
    if (node->hasRoi) {
        if (node->window.IsEmpty()) node->window = RoiRect{0, 0, W, H};
        width = node->roi.right - node->roi.left;
        height = node->roi.bottom - node->roi.top;
        origin = node->roi;
        CopyRawFrame(node->data, width, height, node->pixelFormat);
        if (!(node->roi == node->window)) CutWindow(node, bpp);
        // The device writes rows bottom-up, so the rectangle is always flipped here.
        RECT rect{node->roi.left, H - node->roi.bottom, node->roi.right, H - node->roi.top};
        if (rawFrameCallback)
            rawFrameCallback(node->data, reinterpret_cast<const ZarvixRect*>(&rect), code, rawFrameContext);
    } else {
        CopyRawFrame(node->data, width, height, node->pixelFormat);
        if (rawFrameCallback) rawFrameCallback(node->data, nullptr, code, rawFrameContext);
    }
    if (rawCopy) std::memcpy(rawCopy, node->data, std::size_t(bpp) * width * height);
    // A stage the device has no word for is on: this frame takes the CPU road, and the
    // application's call puts its image into the surface. Neither road bins here.
    std::vector<std::uint8_t> image;
    bool cpuRoad;
    {
        const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
        cpuRoad = OclNeedsCpuRoad(held.context);
    }
    if (cpuRoad) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (!oclSpareImages.empty()) {
                image = std::move(oclSpareImages.back());
                oclSpareImages.pop_back();
            }
        }
        image.resize(DeliveredFrameBytes(node->pixelFormat));
        const RECT rect = CpuRoadRect(*node, H);
        CopyFrame(node->data, node->pixelFormat, image.data(), nullptr, node->hasRoi ? &rect : nullptr, 1);
        if (HelperRotationSwaps()) std::swap(width, height);
    } else {
        UploadFrameOcl(node->data, node->clBuffer, width, height);
    }
    ZarvixBitmapInfoHeader header{};
    header.size = 40;
    header.width = width;
    header.height = height;
    header.planes = 1;
    if (dataCallbackEx) {
        // The value 1 stands in for a frame buffer: the frame waits for the application.
        dataCallbackEx(reinterpret_cast<const void*>(std::uintptr_t{1}), &header, 0, rawCopy, nullptr, code,
                       RawFourCC(origin.left, origin.top), 0, callbackContext);
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    const bool cpu = !image.empty();
    std::vector<std::uint8_t> dropped =
        OclQueueAppend(oclQueue, *node, W, H, std::move(image), cpu ? width : 0, cpu ? height : 0);
    if (!dropped.empty()) oclSpareImages.push_back(std::move(dropped));
}

RECT BaseImpl::CpuRoadRect(const FrameNode& node, int height) const
{
    RECT rect{node.roi.left, node.roi.top, node.roi.right, node.roi.bottom};
    if (UpsideDown()) {
        rect.top = height - node.roi.bottom;
        rect.bottom = height - node.roi.top;
    }
    return rect;
}

void BaseImpl::PassDroppedFrame(FrameNode* node)
{
    if (!rawFrameCallback) return;
    const std::int32_t W = static_cast<std::int32_t>(PreviewWidth()), H = static_cast<std::int32_t>(PreviewHeight());
    const std::uint8_t code = node->pixelFormat < 12 ? node->pixelFormat : 0;
    int width = W, height = H;
    RECT rect{};
    const RECT* rectPtr = nullptr;
    if (node->hasRoi) {
        if (node->window.IsEmpty()) node->window = RoiRect{0, 0, W, H};
        if (!(node->roi == node->window)) CutWindow(node, kPixelFormatBytes[code]);
        width = node->roi.right - node->roi.left;
        height = node->roi.bottom - node->roi.top;
        rect = CpuRoadRect(*node, H);
        rectPtr = &rect;
    }
    CopyRawFrame(node->data, width, height, node->pixelFormat);
    if (node->binFactor > 1)
        SoftwareBin(node->data, width, height, node->binFactor, node->binMode, kPixelFormatBits[code]);
    rawFrameCallback(node->data, reinterpret_cast<const ZarvixRect*>(rectPtr), code, rawFrameContext);
}

// ---- stills ------------------------------------------------------------------------------------------
HRESULT BaseImpl::Snap(unsigned index, unsigned count, std::uint64_t context)
{
    if (count == 0) return E_INVALIDARG;
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if ((transport && transport->triggerMode_ != 0) || !streaming) return E_UNEXPECTED;
    if (index == 0xFFFFFFFFu) index = stillIndex;
    if (index != previewIndex) {
        if (modelRecord->stillCount == 0) return E_NOTIMPL;
        if (index >= modelRecord->stillCount) return E_INVALIDARG;
    }
    {
        std::lock_guard<std::mutex> lock(snapMutex);
        snapQueue.push_back(SnapRequest{index, count, context});
    }
    snapPending = 1;
    // The delivery thread may be idle: it looks at the queue when woken.
    SetEvent(cameraBuffer.readyEvent);
    return S_OK;
}

bool BaseImpl::begin_to_still_grabber()
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("begin_to_still_grabber");
    if (!SwapGrabState(3, 1)) return false;
    SetEvent(cameraBuffer.freeEvent);
    while (grabState.load() == 1) WaitStateChange(50);
    return grabState.load() == 2;
}

void BaseImpl::end_to_still_grabber()
{
    if (TraceOn(PRIVFLAG_TRACE)) {
        PrintMessage("end_to_still_grabber");
        PrintMessage("SetResolution: %u, false", previewIndex);
    }
    PrepareResolution(previewIndex, 0);
    if ((Flags() & FLAG_ROI_HW) && transport) transport->UpdateRoi();
    SwapGrabState(2, 3);
}

std::uint8_t* BaseImpl::TakeStillBuffer()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!stillPool.empty()) {
            std::uint8_t* b = stillPool.front();
            stillPool.pop_front();
            return b;
        }
    }
    const std::uint32_t w0 = resolutions[0].width, h0 = resolutions[0].height;
    const std::uint32_t b = OutputBits();
    const std::size_t bytes =
        rawOutput ? std::size_t{8} * w0 * h0
                  : std::max(std::size_t{ZarvixStride(w0, b)} * h0, std::size_t{ZarvixStride(h0, b)} * w0);
    return AllocFrameBuffer(bytes);
}

void BaseImpl::ReturnStillBuffer(std::uint8_t* buffer)
{
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(queueMutex);
    stillPool.push_front(buffer);
}

void BaseImpl::still_grabber(std::uint32_t index, std::uint32_t count, std::uint64_t context)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("still_grabber: snapsize = %u, num = %u", index, count);
    ZarvixBitmapInfoHeader header{};
    header.size = 40;
    header.planes = 1;
    const int width = static_cast<int>(resolutions[index].width), height = static_cast<int>(resolutions[index].height);
    header.width = width;
    header.height = height;
    if (rawOutput) {
        const std::uint8_t code = HelperPixelFormat();
        header.bitCount = kPixelFormatBits[code < 12 ? code : 0];
        header.compression = RawFourCC(0, 0);
        header.sizeImage = kPixelFormatBytes[code < 12 ? code : 0] * static_cast<std::uint32_t>(width * height);
    } else {
        header.bitCount = static_cast<std::uint16_t>(OutputBits());
        header.sizeImage = ZarvixStride(static_cast<std::uint32_t>(width), header.bitCount) * height;
    }
    if (!begin_to_still_grabber()) return;
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("SetResolution: %u, true", index);
    PrepareResolution(index, 1);
    bool ended = false;
    for (std::uint32_t i = 0; i < count && grabState.load() != 0; ++i) {
        std::uint8_t* frame = nullptr;
        void* rawCopy = nullptr;
        void* extra = nullptr;
        bool fromPool = false;
        if (bufferCallback) {
            void* f = nullptr;
            bufferCallback(1, &f, &rawCopy, &extra, callbackContext);
            frame = static_cast<std::uint8_t*>(f);
        } else {
            frame = TakeStillBuffer();
            fromPool = true;
        }
        if (!frame) continue;
        GrabResult result{};
        const int mode = rawOutput ? 0 : extra ? 48 : 24;
        GrabFrame(&result, extra ? extra : frame, rawCopy, mode, stopEvent, width, height, width, height, index);
        if (result.status > 0) StampFrame(result.flag, result.sequence, result.timestamp);
        if (count == 1) {
            end_to_still_grabber();
            ended = true;
        }
        bool queued = false;
        if (result.status <= 0) {
            if (TraceOn(result.status < 0 ? (PRIVFLAG_TRACE | PRIVFLAG_ERROR_TRACE) : PRIVFLAG_TRACE))
                PrintMessage("StillFrame: %d", result.status);
            if (result.status < 0) {
                // The stream ends here and says why, as a failed preview read does.
                if (result.status == -3) MarkDeviceGone();
                grabStatus.store(result.status);
                NotifyState();
                if (fromPool) ReturnStillBuffer(frame);
                break;
            }
        } else {
            if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("StillFrame: %d", result.status);
            queued = !dataCallback && !dataCallbackV2 && !dataCallbackEx && eventCallback && !bufferCallback;
            DeliverStill(header, frame, rawCopy, extra, result, context, fromPool);
        }
        if (fromPool && !queued) ReturnStillBuffer(frame);
    }
    if (!ended && grabStatus.load() >= 0) end_to_still_grabber();
}

void BaseImpl::DeliverStill(ZarvixBitmapInfoHeader header, std::uint8_t* frame, void* rawCopy, void* extra,
                            const GrabResult& result, std::uint64_t context, bool fromPool)
{
    if (HelperRotationSwaps()) std::swap(header.width, header.height);
    const FrameDescriptor info{static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height),
                               result.flag, result.sequence, result.timestamp};
    if (dataCallback) {
        dataCallback(frame, &header, 1, callbackContext);
    } else if (dataCallbackV2) {
        dataCallbackV2(frame, &info, 1, callbackContext);
    } else if (dataCallbackEx) {
        dataCallbackEx(frame, &header, 1, rawCopy, extra, result.pixelFormat, RawFourCC(0, 0), context,
                       callbackContext);
    } else if (eventCallback && !bufferCallback) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            MarkGreyRecordLocked(frame, GreyRecord{});
            stillQueue.push_back(FrameRecord{frame, info, result.pixelFormat, static_cast<std::uint8_t>(fromPool)});
        }
        RaiseEvent(ZARVIX_EVENT_STILL_READY);
    }
}

HRESULT BaseImpl::SnapToBuffer(void* buffer, unsigned, HANDLE event)
{
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!begin_to_still_grabber()) return E_FAIL;
    if (stillIndex != previewIndex) PrepareResolution(stillIndex, 1);
    const int w = static_cast<int>(resolutions[stillIndex].width), h = static_cast<int>(resolutions[stillIndex].height);
    GrabResult result{};
    GrabFrame(&result, buffer, nullptr, 24, event, w, h, w, h, stillIndex);
    if (result.status < 0) {
        if (result.status == -3) MarkDeviceGone();
        grabStatus.store(result.status);
        SetGrabState(0);
        return S_FALSE;
    }
    PrepareResolution(previewIndex, 0);
    SwapGrabState(2, 3);
    return S_OK;
}

// ---- pull -----------------------------------------------------------------------------------------------
void BaseImpl::MarkGreyRecordLocked(const void* data, const GreyRecord& grey)
{
    std::erase_if(greyRecords, [&](const GreyRecord& r) { return r.data == data; });
    if (grey.width > 0) greyRecords.push_back(grey);
}

void BaseImpl::TakeQueuedFrame(std::deque<FrameRecord>& queue, FrameRecord* out, GreyRecord* grey)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    if (realTime && transport && transport->triggerMode_ == 0) {
        while (queue.size() > 1) {
            freeRecords.push_back(queue.front());
            queue.pop_front();
        }
    }
    if (queue.empty()) return;
    *out = queue.front();
    queue.pop_front();
    const auto it =
        std::find_if(greyRecords.begin(), greyRecords.end(), [&](const GreyRecord& r) { return r.data == out->data; });
    if (it == greyRecords.end()) return;
    if (grey) *grey = *it;
    greyRecords.erase(it);
}

void BaseImpl::MakeImageOfGreyRecord(FrameRecord* record, const GreyRecord& grey)
{
    if (grey.width <= 0 || !record->data) return;
    const PLGreyFrame frame{grey.width, grey.height, grey.topDown};
    const std::size_t stride = ZarvixStride(static_cast<std::uint32_t>(grey.width), 24);
    const std::size_t need = stride * static_cast<std::size_t>(grey.height);
    auto* data = static_cast<std::uint8_t*>(record->data);
    if (FrameBufferBytes(data) < need) {
        // The samples came in a node's memory, smaller than the image: the record gets memory
        // of a pull buffer's size.
        auto* image = AllocFrameBuffer(need);
        if (image) PL_ExpandGreyRows(data, frame, 3, image, stride, stride, 0, grey.height);
        FreeFrameBuffer(data);
        record->data = image;
        return;
    }
    // The image is larger than the samples and starts over them: they are set aside first.
    const std::vector<std::uint8_t> samples(data, data + std::size_t(grey.width) * grey.height);
    PL_ExpandGreyRows(samples.data(), frame, 3, data, stride, stride, 0, grey.height);
}

HRESULT BaseImpl::PeekQueuedFrame(std::deque<FrameRecord>& queue, FrameDescriptor* info)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    if (realTime && transport && transport->triggerMode_ == 0) {
        while (queue.size() > 1) {
            freeRecords.push_back(queue.front());
            queue.pop_front();
        }
    }
    if (queue.empty()) return E_FAIL;
    *info = queue.front().info;
    return S_OK;
}

namespace {

struct PullShape {
    std::uint32_t natural, minimum;
};

// A whole image into the caller's buffer: one larger than the caches hold goes past them.
// A frame many times a core's cache (a raw 20 MP one is 20 MB) goes past them too: copied
// through them, every line of the caller's buffer is read in before it is written, a third
// more memory traffic than the copy itself, and the caller reads the start of it from memory
// afterwards either way.
constexpr std::size_t kPullStreamFromBytes = std::size_t{8} << 20;
bool PullPastCaches(std::size_t bytes)
{
    return bytes >= kPullStreamFromBytes || PL_DemosaicOutputPassesTheCaches(static_cast<long long>(bytes));
}

// Rows of a pulled image handed out at a time: about a megabyte, so that a helper joining
// late still finds blocks, and one block's end is soon reached when the image is done.
int PullBlockRows(std::size_t rowBytes)
{
    return static_cast<int>(std::max<std::size_t>(8, (std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1)));
}

// A whole image of `rows` rows of `rowBytes` each, its rows side by side in both buffers.
struct WholeImageCopy {
    std::uint8_t* dst;
    const std::uint8_t* src;
    std::size_t rowBytes;
    bool pastCaches;
    static void Rows(const void* context, int y0, int y1)
    {
        const auto& c = *static_cast<const WholeImageCopy*>(context);
        const std::size_t at = c.rowBytes * static_cast<std::size_t>(y0);
        const std::size_t bytes = c.rowBytes * static_cast<std::size_t>(y1 - y0);
        if (c.pastCaches)
            PL_CopyStreamed(c.dst + at, c.src + at, bytes);
        else
            std::memcpy(c.dst + at, c.src + at, bytes);
    }
};

// Grey samples spread into the caller's pixels.
struct GreyImageSpread {
    const std::uint8_t* samples;
    PLGreyFrame grey;
    int samplesOut;
    std::uint8_t* dst;
    std::size_t pitch, padTo, imageBytes;
    static void Rows(const void* context, int y0, int y1)
    {
        const auto& c = *static_cast<const GreyImageSpread*>(context);
        PL_ExpandGreyRows(c.samples, c.grey, c.samplesOut, c.dst, c.pitch, c.padTo, y0, y1, c.imageBytes);
    }
};

// Rows converted one by one from the library's layout to the caller's.
struct ConvertedRows {
    PullRowConversion convert;
    const std::uint8_t* src;
    std::uint8_t* dst;
    std::size_t srcStride, pitch;
    std::uint32_t width;
    static void Rows(const void* context, int y0, int y1)
    {
        const auto& c = *static_cast<const ConvertedRows*>(context);
        for (int y = y0; y < y1; ++y)
            c.convert(c.src + static_cast<std::size_t>(y) * c.srcStride, c.dst + static_cast<std::size_t>(y) * c.pitch,
                      c.width);
    }
};

// Natural and least row pitch of a pull at `bits`; false when the mode cannot give it.
bool PullRowShape(int bits, std::uint32_t mode, std::uint32_t w, PullShape* shape)
{
    switch (bits) {
    case 8:
        if (mode == 1) return false; // no grey form of 48-bit colour
        *shape = {ZarvixStride(w, 8), w};
        return true;
    case 16:
        if (mode != 4) return false;
        *shape = {ZarvixStride(w, 16), 2 * w};
        return true;
    case 24:
        if (mode != 0 && mode != 2) return false;
        *shape = {ZarvixStride(w, 24), 3 * w};
        return true;
    case 32:
        if (mode != 0 && mode != 2) return false;
        *shape = {4 * w, 4 * w};
        return true;
    case 48:
        if (mode != 1) return false;
        *shape = {ZarvixStride(w, 48), 6 * w};
        return true;
    default:
        return false;
    }
}

} // namespace

unsigned BaseImpl::PullHelpers() const
{
    if (pullHelpers >= 0) return static_cast<unsigned>(pullHelpers);
    if (pipelineHelper && !pipelineHelper->bandFlag) return 0;
    return PullBands::HelpersForThisMachine();
}

HRESULT BaseImpl::PullCopy(std::deque<FrameRecord>& queue, FrameRecord* record, void* buffer, int bits, unsigned pitch,
                           FrameDescriptor* info)
{
    const std::uint32_t mode = HelperOutputMode();
    PullShape shape{};
    if (!rawOutput && !PullRowShape(bits, mode, 1, &shape)) return E_INVALIDARG;
    // The pitch is checked against the front frame before it is taken, so a refused pull
    // leaves the frame queued.
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!queue.empty() && pitch != 0) {
            const FrameRecord& front =
                (realTime && transport && transport->triggerMode_ == 0) ? queue.back() : queue.front();
            const std::uint32_t w = front.info.width;
            std::uint32_t minimum = 0;
            if (rawOutput)
                minimum = kPixelFormatBytes[front.pixelFormat < 12 ? front.pixelFormat : 0] * w;
            else if (PullRowShape(bits, mode, w, &shape))
                minimum = shape.minimum;
            if (pitch < minimum) return E_OUTOFMEMORY;
        }
    }
    GreyRecord grey{};
    TakeQueuedFrame(queue, record, &grey);
    if (!record->data || record->info.width == 0 || record->info.height == 0) {
        return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
    }
    if (info) *info = record->info;
    const std::uint32_t w = record->info.width, h = record->info.height;
    const auto* src = static_cast<const std::uint8_t*>(record->data);
    auto* dst = static_cast<std::uint8_t*>(buffer);
    // A large image is written by this thread and the helpers side by side; a small one by
    // this thread alone.
    auto rows = [&](PullBands::RowJob job, const void* context, std::size_t rowBytes) {
        const std::size_t bytes = rowBytes * h;
        pullBands.Run(job, context, static_cast<int>(h), PullBlockRows(rowBytes),
                      bytes >= kPullStreamFromBytes ? PullHelpers() : 0);
    };
    auto copyWhole = [&](std::size_t rowBytes) {
        const WholeImageCopy copy{dst, src, rowBytes, PullPastCaches(rowBytes * h)};
        rows(&WholeImageCopy::Rows, &copy, rowBytes);
    };
    if (rawOutput) {
        const std::uint32_t row = kPixelFormatBytes[record->pixelFormat < 12 ? record->pixelFormat : 0] * w;
        if (pitch == 0) pitch = row;
        if (pitch < row) return E_OUTOFMEMORY;
        if (pitch == row)
            copyWhole(row);
        else
            for (std::uint32_t y = 0; y < h; ++y)
                std::memcpy(dst + std::size_t{y} * pitch, src + std::size_t{y} * row, row);
        return S_OK;
    }
    PullRowShape(bits, mode, w, &shape);
    if (pitch == 0) pitch = shape.natural;
    if (pitch < shape.minimum) return E_OUTOFMEMORY;
    const std::uint32_t srcBits = kOutputModeBits[mode < 5 ? mode : 0];
    const std::uint32_t srcStride = ZarvixStride(w, srcBits);
    if (grey.width > 0) {
        // Grey samples of a three-sample image: spread into the caller's pixels (its grey is
        // the samples), the pad bytes of 24-bit rows as a copy of the image's would give them.
        const int samplesOut = bits == 24 ? 3 : bits == 32 ? 4 : 1;
        const std::size_t padTo = bits == 24 ? std::min<std::size_t>(ZarvixStride(w, 24), pitch) : 0;
        const PLGreyFrame frame{grey.width, grey.height, grey.topDown};
        const std::size_t imageBytes = std::size_t{pitch} * static_cast<std::size_t>(grey.height);
        const GreyImageSpread spread{src, frame, samplesOut, dst, pitch, padTo, imageBytes};
        pullBands.Run(&GreyImageSpread::Rows, &spread, grey.height, PullBlockRows(pitch),
                      spread.imageBytes >= kPullStreamFromBytes ? PullHelpers() : 0);
        return S_OK;
    }
    const bool sameLayout = (bits == 8 && mode == 3) || (bits == 16 && mode == 4) || (bits == 24 && mode == 0) ||
                            (bits == 32 && mode == 2) || (bits == 48 && mode == 1);
    if (sameLayout) {
        const std::uint32_t row = std::min(srcStride, shape.natural);
        if (pitch == shape.natural && srcStride == shape.natural) {
            copyWhole(srcStride);
        } else {
            for (std::uint32_t y = 0; y < h; ++y)
                std::memcpy(dst + std::size_t{y} * pitch, src + std::size_t{y} * srcStride, std::min(row, pitch));
        }
        return S_OK;
    }
    const PullRowConversion convert = PullRowConversionFor(bits, mode, (Flags() & FLAG_MONO) != 0);
    if (!convert) return S_OK;
    const ConvertedRows converted{convert, src, dst, srcStride, pitch, w};
    rows(&ConvertedRows::Rows, &converted, std::max<std::size_t>(srcStride, pitch));
    return S_OK;
}

HRESULT BaseImpl::Pull(std::deque<FrameRecord>& queue, bool still, void* buffer, int bits, unsigned pitch,
                       FrameDescriptor* info)
{
    if (!buffer) {
        if (!info) return E_INVALIDARG;
        const HRESULT hr = PeekQueuedFrame(queue, info);
        return FAILED(hr) && DeviceGone() ? ZARVIX_E_DEVICE_GONE : hr;
    }
    FrameRecord record{};
    const HRESULT hr = PullCopy(queue, &record, buffer, bits, pitch, info);
    if (record.data) {
        if (still && record.fromStillPool) {
            ReturnStillBuffer(static_cast<std::uint8_t*>(record.data));
        } else {
            std::lock_guard<std::mutex> lock(queueMutex);
            freeRecords.push_back(record);
        }
    }
    return hr;
}

HRESULT BaseImpl::PullImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info)
{
    return Pull(previewQueue, false, image, bits, rowPitch, info);
}

HRESULT BaseImpl::PullStillImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info)
{
    return Pull(stillQueue, true, image, bits, rowPitch, info);
}

HRESULT BaseImpl::AcquirePreviewFrame(FrameRecord* record)
{
    if (!record) return E_POINTER;
    record->data = nullptr;
    record->info = FrameDescriptor{};
    GreyRecord grey{};
    TakeQueuedFrame(previewQueue, record, &grey);
    MakeImageOfGreyRecord(record, grey);
    return S_OK;
}

HRESULT BaseImpl::AcquireStillFrame(FrameRecord* record)
{
    if (!record) return E_POINTER;
    record->data = nullptr;
    record->info = FrameDescriptor{};
    GreyRecord grey{};
    TakeQueuedFrame(stillQueue, record, &grey);
    MakeImageOfGreyRecord(record, grey);
    return S_OK;
}

HRESULT BaseImpl::ReleaseFrame(FrameRecord* record)
{
    if (!record) return E_POINTER;
    if (record->data) {
        std::lock_guard<std::mutex> lock(queueMutex);
        freeRecords.push_back(*record);
    }
    *record = FrameRecord{};
    return S_OK;
}

HRESULT BaseImpl::FreeFrame(FrameRecord* record)
{
    if (!record) return E_POINTER;
    FreeFrameBuffer(record->data);
    *record = FrameRecord{};
    return S_OK;
}

HRESULT BaseImpl::Flush()
{
    while (FrameNode* n = cameraBuffer.TakeReady()) cameraBuffer.ReturnFree(n);
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        while (!previewQueue.empty()) {
            freeRecords.push_back(previewQueue.back());
            previewQueue.pop_back();
        }
    }
    if ((Flags() & FLAG_HW_MODE) && transport) return transport->IspReset();
    return S_OK;
}

HRESULT BaseImpl::WaitFrameToBuffer(void* buffer, unsigned size, HANDLE event)
{
    if (grabStatus.load() < 0) return grabState.load() != 0 ? (DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL) : S_FALSE;
    FrameNode* node = cameraBuffer.TakeReady();
    if (!node) {
        HANDLE waits[3] = {cameraBuffer.readyEvent, stopEvent, event};
        WaitForMultipleObjects(event ? 3 : 2, waits, FALSE, INFINITE);
        return S_FALSE;
    }
    // The buffer must hold the image as it is written: the current output mode, or the raw
    // samples; never less.
    std::uint32_t w = PreviewWidth(), h = PreviewHeight();
    const RECT* rectPtr = nullptr;
    RECT rect{};
    if (node->hasRoi) {
        unsigned rw = 0, rh = 0;
        get_Roi(nullptr, nullptr, &rw, &rh);
        w = rw;
        h = rh;
    }
    const std::uint8_t code = node->pixelFormat < 12 ? node->pixelFormat : 0;
    const std::size_t need =
        std::max({std::size_t{ZarvixStride(w, OutputBits())} * h, std::size_t{ZarvixStride(h, OutputBits())} * w,
                  std::size_t{kPixelFormatBytes[code]} * w * h});
    if (size < need) {
        cameraBuffer.ReturnFree(node);
        return E_FAIL;
    }
    if (node->hasRoi) {
        const std::int32_t W = static_cast<std::int32_t>(PreviewWidth()),
                           H = static_cast<std::int32_t>(PreviewHeight());
        if (node->window.IsEmpty()) node->window = RoiRect{0, 0, W, H};
        if (!(node->roi == node->window)) CutWindow(node, kPixelFormatBytes[code]);
        rect = {node->roi.left, node->roi.top, node->roi.right, node->roi.bottom};
        rectPtr = &rect;
    }
    // The same raw conversion and binning as the delivery road, so both give one image.
    const int rw = static_cast<int>(w), rh = static_cast<int>(h);
    CopyRawFrame(node->data, rw, rh, node->pixelFormat);
    if (node->binFactor > 1) SoftwareBin(node->data, rw, rh, node->binFactor, node->binMode, kPixelFormatBits[code]);
    CopyFrame(node->data, node->pixelFormat, buffer, nullptr, rectPtr, node->binFactor);
    cameraBuffer.ReturnFree(node);
    return S_OK;
}
