#include "strovid/Session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "strovid/Broadcaster.h"
#include "strovid/CameraLibrary.h"
#include "strovid/DeviceWatch.h"
#include "strovid/Globals.h"
#include "strovid/Recorder.h"
#include "win/Clock.h"
#include "win/Utf8.h"

namespace strovid {

namespace {
// Frames of a session in flight at once without a recording: the camera's, the one shown,
// and those the feeds and the broadcast are working on.
constexpr int kPoolFrames = 8;
} // namespace

Session::Session(int kind, HWND frame, HWND view, std::wstring path, std::wstring name)
    : m_kind(kind), m_frame(frame), m_view(view), m_path(std::move(path)), m_name(std::move(name)), m_pool(kPoolFrames)
{
    std::lock_guard<std::mutex> lock(MG().lock);
    overlay.Change([&](OverlaySettings& s) {
        s.marker = MG().geometry;
        s.text = MG().text;
    });
}

Session::~Session() { Stop(); }

HRESULT Session::Start(HWND frame, UINT captureRequest)
{
    if (!m_source) return E_FAIL;
    if (frame) m_frame = frame;
    msgCaptureRequest = captureRequest;
    if (m_started) return S_OK;
    m_ui->detached = false;
    m_announced.reset();
    // Running before the source starts: a short file can reach its end on the reader thread
    // before Start returns, and that end must stand (the session said running for ever).
    const int before = m_state.exchange(STROVID_STATE_RUNNING);
    const HRESULT hr = m_source->Start(*this);
    if (hr < 0) {
        m_state = before;
        return hr;
    }
    if (!m_watchingView) {
        // Repaints go to the view only while it lives.
        auto link = m_ui;
        WatchForDestroy(m_view, [link] { link->viewAlive = false; });
        m_watchingView = true;
    }
    m_started = true;
    return S_OK;
}

void Session::Stop()
{
    EndRecording(false);
    EndBroadcast();
    stitch.Set(nullptr, nullptr);
    stack.Set(nullptr, nullptr);
    if (m_source && m_started) m_source->Stop();
    m_started = false;
    // Whatever is still queued for the UI thread finds the session gone.
    m_ui->detached = true;
    if (m_state != STROVID_STATE_ENDED) m_state = STROVID_STATE_IDLE;
}

bool Session::EndBroadcast()
{
    std::unique_ptr<Broadcaster> ending;
    {
        std::lock_guard<std::mutex> lock(broadcasterLock);
        ending = std::move(broadcaster);
    }
    if (!ending) return false;
    ending->Stop();
    return true;
}

int Session::SetState(int state)
{
    if (!m_source) return 0;
    // A stream that is not running only takes "run" (start again, or restart a file).
    if (!m_started && state != STROVID_STATE_RUNNING) return 0;
    const int now = m_state.load();
    if (state == STROVID_STATE_PAUSED && now == STROVID_STATE_RUNNING) {
        m_source->Pause(true);
        m_state = STROVID_STATE_PAUSED;
        return 1;
    }
    if (state == STROVID_STATE_RUNNING) {
        if (now == STROVID_STATE_PAUSED) {
            // Running first, so the first frame after the pause is not taken for a paused one.
            m_state = STROVID_STATE_RUNNING;
            m_source->Pause(false);
            return 1;
        }
        if (now == STROVID_STATE_ENDED) {
            m_state = STROVID_STATE_RUNNING;
            if (m_source->Restart()) return 1;
            m_state = STROVID_STATE_ENDED;
            return 0;
        }
        if (now == STROVID_STATE_IDLE && !m_started) return Start(m_frame, msgCaptureRequest) >= 0 ? 1 : 0;
        return now == STROVID_STATE_RUNNING ? 1 : 0;
    }
    if (state == STROVID_STATE_IDLE || state == STROVID_STATE_ENDED) {
        m_source->Stop();
        m_started = false;
        m_state = state;
        return 1;
    }
    return 0;
}

FrameRef Session::Latest()
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_latest;
}

FrameRef Session::Grabbed()
{
    // What the view shows is what a capture takes: a live stacker's picture while it is shown.
    if (FrameRef stacked = StackPicture()) return stacked;
    if (m_announced) return m_announced;
    return Latest();
}

int Session::Backlog()
{
    int width = 0, height = 0, bits = 24;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        width = m_lastWidth;
        height = m_lastHeight;
        if (m_latest) bits = m_latest->bitCount;
    }
    return static_cast<int>(Recorder::Backlog(width, height, bits));
}

void Session::SetAnnounceEvery(bool on)
{
    m_announceBacklog = Backlog();
    m_announceEvery = on;
    UpdatePoolCapacity();
}

void Session::UpdatePoolCapacity()
{
    // What waits for the writer and for the UI thread holds pool buffers: without room for
    // it, a consumer behind the camera would leave the camera no buffer, and frames would be
    // lost for everyone.
    m_pool.SetCapacity(kPoolFrames + m_recordBacklog.load() + (m_announceEvery ? m_announceBacklog.load() : 0));
}

FrameRef Session::LatestStill()
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_still;
}

void Session::Reset()
{
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_latest.reset();
        m_still.reset();
        m_lastWidth = m_lastHeight = 0;
    }
    m_pool.Trim();
    {
        std::lock_guard<std::mutex> lock(m_processLock);
        m_accumulator.reset();
    }
    std::lock_guard<std::mutex> lock(m_greyLock);
    m_greyWindow = nullptr;
    m_greyMessage = 0;
}

FrameRef Session::AcquireFrame(int width, int height, int bitCount)
{
    FrameRef f = m_pool.Acquire(width, height, bitCount);
    if (!f) ++m_dropped;
    return f;
}

void Session::PostView(UINT message, WPARAM wParam, LPARAM lParam) { Post(m_view, message, wParam, lParam); }

void Session::PostFrame(UINT message, WPARAM wParam, LPARAM lParam) { Post(m_frame, message, wParam, lParam); }

void Session::Deliver(FrameRef frame)
{
    if (!frame) return;
    if (m_state == STROVID_STATE_PAUSED) return;
    frame->sequence = ++m_sequence;
    frame->timeMs = win::CurrentClock().NowMs();
    ++m_delivered;
    {
        std::lock_guard<std::mutex> lock(m_rateLock);
        m_rateTimes[m_rateCount % RateFrames] = frame->timeMs;
        ++m_rateCount;
    }
    Globals& g = G();

    bool sizeChanged = false;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (frame->width != m_lastWidth || frame->height != m_lastHeight) {
            sizeChanged = true;
            m_lastWidth = frame->width;
            m_lastHeight = frame->height;
        }
        m_latest = frame;
    }
    if (sizeChanged) PostView(g.msgLiveLayout, static_cast<WPARAM>(frame->width), frame->height);
    // A triggered frame is announced after the frame itself: the trigger group ends a single
    // shot on the frame and re-triggers on the event, so the other order sends a second trigger.
    const bool triggered = triggerMode.load() != 0;

    // Feeds run on this thread and see the pool buffer as it is.
    if (stitch.Active()) {
        const std::size_t packed = static_cast<std::size_t>(frame->width) * 3;
        if (frame->bitCount == 24 && frame->stride == packed) {
            // The pool buffer as it is.
            stitch.Call(static_cast<const void*>(frame->pixels.data()), frame->width, frame->height);
        } else {
            // Padded or deep rows become unpadded 8-bit rows, still bottom-up.
            std::vector<std::uint8_t> rows(packed * frame->height);
            const int shift = frame->bitCount == 48 ? std::max(0, frame->significantBits - 8) : 0;
            for (int r = 0; r < frame->height; ++r) {
                std::uint8_t* d = rows.data() + packed * r;
                if (frame->bitCount == 24) {
                    std::memcpy(d, frame->Row(r), packed);
                } else {
                    const auto* q = reinterpret_cast<const std::uint16_t*>(frame->Row(r));
                    for (std::size_t i = 0; i < packed; ++i)
                        d[i] = static_cast<std::uint8_t>(std::min(255, q[i] >> shift));
                }
            }
            stitch.Call(static_cast<const void*>(rows.data()), frame->width, frame->height);
        }
    }
    stack.Call(static_cast<const void*>(frame->pixels.data()), frame->width, frame->height, frame->bitCount / 3,
               static_cast<int>(frame->stride));

    {
        std::lock_guard<std::mutex> lock(recorderLock);
        if (recorder) recorder->Push(frame);
    }
    {
        std::lock_guard<std::mutex> lock(broadcasterLock);
        if (broadcaster) broadcaster->Push(frame);
    }
    MeasureGrey(*frame);

    // The frame-rate limit caps what is drawn and notified.
    const int limit = g.frameRateLimit.load();
    if (limit > 0) {
        const std::uint64_t gap = 1000u / static_cast<unsigned>(limit);
        if (frame->timeMs - m_lastNotifyMs < gap && m_lastNotifyMs != 0) {
            if (triggered) PostView(g.msgCameraEvent, STROVID_EVENT_TRIGGERED, 0);
            return;
        }
    }
    m_lastNotifyMs = frame->timeMs;

    auto link = m_ui;
    const HWND view = m_view;
    const UINT msg = g.msgNewFrame;
    const UINT eventMsg = g.msgCameraEvent;
    Session* self = this;
    const bool every = m_announceEvery.load();
    const int inFlight = every ? std::max(2, m_announceBacklog.load()) : triggered ? 2 : 1;
    // Paced to the view: nothing new is announced while the last announced frame waits to be
    // drawn; the paint that draws it takes the newest frame, so none is left waiting.
    const bool awaitingDraw = !every && !triggered && !link->drawnSinceAnnounced.load() &&
                              frame->timeMs < link->announcedAtMs.load() + AnnounceUndrawnMs;
    if (awaitingDraw || link->newFrameInFlight.fetch_add(1) >= inFlight) {
        if (!awaitingDraw) link->newFrameInFlight.fetch_sub(1);
        ++m_newFrameSkipped;
        if (triggered) PostView(eventMsg, STROVID_EVENT_TRIGGERED, 0);
    } else {
        FrameRef announced = frame;
        RunOnUi([link, view, msg, eventMsg, triggered, self, announced] {
            // Undrawn from here on when the view paints: the refresh below draws this frame or
            // a newer one. A view that is not shown hears of frames as they come.
            if (!link->detached && link->viewAlive && ShownOnScreen(view)) {
                link->drawnSinceAnnounced = false;
                link->announcedAtMs = win::CurrentClock().NowMs();
            }
            link->newFrameInFlight.fetch_sub(1);
            if (link->detached) return;
            // Overlays that change with time are rendered here, on the UI thread.
            if (const FrameRef& latest = announced) {
                const std::uint64_t now = win::CurrentClock().NowMs();
                if (self->overlay.Active() && self->overlay.NeedsRender(latest->width, latest->height, now)) {
                    if (self->overlay.Settings().text.showClarity && latest->bitCount == 24)
                        self->overlay.clarity = CameraLibrary::Instance().ClarityFactor(latest->pixels.data(), 24,
                                                                                        latest->width, latest->height);
                    self->overlay.SetLayer(
                        RenderOverlay(self->overlay.Settings(), latest->width, latest->height, self->overlay.clarity));
                    self->overlay.Rendered(now);
                }
            }
            // The handler grabs the frame this message is about; a nested message (a box shown
            // by the handler) has its own and gives this one back.
            if (link->viewAlive) {
                FrameRef outer = std::exchange(self->m_announced, announced);
                SendNow(view, msg, 0, 0);
                // The handler may have ended the session (a window closed under its box).
                if (!link->detached) self->m_announced = std::move(outer);
            }
            if (triggered) Post(view, eventMsg, STROVID_EVENT_TRIGGERED, 0);
            if (!link->detached && link->viewAlive) RefreshWindow(view);
        });
    }
}

double Session::DeliveryRate(std::uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_rateLock);
    const int n = std::min(m_rateCount, RateFrames);
    if (n < 2) return 0;
    const std::uint64_t newest = m_rateTimes[(m_rateCount - 1) % RateFrames];
    const std::uint64_t oldest = m_rateTimes[(m_rateCount - n) % RateFrames];
    const double intervals = n - 1;
    // A stream that stopped shows a rate that sinks while nothing comes: once the wait
    // exceeds a few of its own frame times, the time since the oldest counts.
    std::uint64_t span = newest - oldest;
    const double frameMs = static_cast<double>(span) / intervals;
    if (nowMs > newest && static_cast<double>(nowMs - newest) > 3 * frameMs + 1000) span = nowMs - oldest;
    return span ? intervals * 1000.0 / static_cast<double>(span) : 0;
}

void Session::DeliverStill(FrameRef frame)
{
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_still = std::move(frame);
    }
    stillPending = false;
    PostFrame(msgCaptureRequest, 0, stillCode.load());
}

void Session::Event(int code, WPARAM wParam, LPARAM lParam)
{
    Globals& g = G();
    if (code == STROVID_EVENT_ERROR || code == STROVID_EVENT_DEVICE_GONE || code == STROVID_EVENT_NO_FRAME ||
        code == -1) {
        // The recording ends now, on this thread, so the file holds whole frames; the rest of
        // the ending waits for the view (strovid_notify) or happens at once when it has none.
        // A network source's -1 (connection lost) ends the stream like an error.
        int expected = 0;
        if (!m_pendingEnd.compare_exchange_strong(expected, code == -1 ? STROVID_EVENT_ERROR : code)) return;
        EndRecording(code == STROVID_EVENT_DEVICE_GONE);
        if (!Post(m_view, g.msgCameraEvent, static_cast<WPARAM>(code), 0)) {
            auto link = m_ui;
            Session* self = this;
            RunOnUi([link, self] {
                if (!link->detached) self->Notify();
            });
        }
        return;
    }
    if (code == STROVID_EVENT_NEW_SIZE || code == 9 || code == 10) {
        PostView(g.msgCameraEvent, static_cast<WPARAM>(code), lParam);
        return;
    }
    // Network (id, value) pairs and -1 come through unchanged.
    PostView(g.msgCameraEvent, wParam ? wParam : static_cast<WPARAM>(code), lParam);
}

int Session::Notify()
{
    const int code = m_pendingEnd.exchange(0);
    if (code == 0) return 0;
    Globals& g = G();
    EndRecording(code == STROVID_EVENT_DEVICE_GONE);
    if (m_source && m_started) m_source->Stop();
    m_started = false;
    m_state = STROVID_STATE_ENDED;
    PostFrame(g.msgCaptureState, STROVID_CAPTURE_ENDED, 0);
    if (code == STROVID_EVENT_DEVICE_GONE) DeviceWatch::Instance().Changed();
    return code;
}

void Session::Ended()
{
    m_state = STROVID_STATE_ENDED;
    PostFrame(G().msgCaptureState, STROVID_PLAYBACK_ENDED, 0);
}

void Session::EndRecording(bool /*deviceGone*/)
{
    std::unique_ptr<Recorder> done;
    {
        std::lock_guard<std::mutex> lock(recorderLock);
        done = std::move(recorder);
    }
    if (done) {
        // Stop takes no frame delivered after it; what was delivered before it is written.
        done->Finish();
        m_recordBacklog = 0;
        UpdatePoolCapacity();
        PostFrame(G().msgCaptureState, STROVID_CAPTURE_ENDED, 0);
        // The figures stay readable after the end.
        std::lock_guard<std::mutex> lock(recorderLock);
        lastRecording = done->Figures();
    }
}

Processing Session::BeginProcessing()
{
    m_processLock.lock();
    Processing p;
    p.flipH = (flipBits & 1) != 0;
    p.flipV = (flipBits & 2) != 0;
    p.grey = grey;
    p.negative = negative;
    p.dark = m_dfcOn && m_dark ? m_dark.get() : nullptr;
    p.accumulate = m_accumulator.get();
    return p;
}

void Session::EndProcessing()
{
    if (m_accumulator && m_accumulator->done > 0) {
        PostFrame(G().msgCorrectionProgress, static_cast<WPARAM>(m_accumulator->done), m_accumulator->wanted);
        if (m_accumulator->done >= m_accumulator->wanted) FinishDarkCapture();
    }
    m_processLock.unlock();
}

void Session::DfcEnable(bool on)
{
    std::lock_guard<std::mutex> lock(m_processLock);
    m_dfcOn = on;
}

bool Session::HasDark()
{
    std::lock_guard<std::mutex> lock(m_processLock);
    return m_dark != nullptr;
}

HRESULT Session::DfcCapture(int frames)
{
    if (frames <= 0 || frames > 1000) return E_INVALIDARG;
    if (m_kind == STROVID_KIND_CAMERA) return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(m_processLock);
    m_accumulator = std::make_unique<DarkAccumulator>();
    m_accumulator->wanted = frames;
    return S_OK;
}

// Called with the processing lock held, from the source thread after a pass added a frame.
void Session::FinishDarkCapture()
{
    DarkAccumulator& a = *m_accumulator;
    auto dark = std::make_unique<Frame>();
    dark->width = a.width;
    dark->height = a.height;
    dark->bitCount = 24;
    dark->stride = RowStride(a.width, 24);
    dark->pixels.assign(dark->stride * static_cast<std::size_t>(a.height), 0);
    // Dark frames are kept top-down in the source's orientation (before flips).
    for (int y = 0; y < a.height; ++y) {
        std::uint8_t* row = dark->pixels.data() + static_cast<std::size_t>(y) * dark->stride;
        const std::uint32_t* sum = a.sums.data() + static_cast<std::size_t>(y) * a.width * 3;
        for (int i = 0; i < a.width * 3; ++i) row[i] = static_cast<std::uint8_t>((sum[i] + a.done / 2) / a.done);
    }
    const int n = a.wanted;
    m_dark = std::move(dark);
    m_accumulator.reset();
    Globals& g = G();
    PostFrame(g.msgCorrectionProgress, static_cast<WPARAM>(n), 0);
    PostView(g.msgCameraEvent, STROVID_EVENT_DFC_DONE, 0);
}

void Session::SetGreyCalibration(const RECT* rect, HWND window, UINT message)
{
    std::lock_guard<std::mutex> lock(m_greyLock);
    if (!window || !rect) {
        m_greyWindow = nullptr;
        m_greyMessage = 0;
        return;
    }
    m_greyRect = *rect;
    m_greyWindow = window;
    m_greyMessage = message;
}

void Session::MeasureGrey(const Frame& frame)
{
    RECT r;
    HWND window;
    UINT message;
    {
        std::lock_guard<std::mutex> lock(m_greyLock);
        if (!m_greyWindow) return;
        r = m_greyRect;
        window = m_greyWindow;
        message = m_greyMessage;
    }
    const int left = std::clamp<int>(std::min(r.left, r.right), 0, frame.width);
    const int right = std::clamp<int>(std::max(r.left, r.right), 0, frame.width);
    const int top = std::clamp<int>(std::min(r.top, r.bottom), 0, frame.height);
    const int bottom = std::clamp<int>(std::max(r.top, r.bottom), 0, frame.height);
    if (left >= right || top >= bottom) return;
    if (m_greyPending->exchange(true)) return;
    double sum = 0;
    const int bpp = frame.BytesPerPixel();
    const double scale = frame.bitCount == 48 ? 255.0 / ((1u << frame.significantBits) - 1) : 1.0;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = frame.TopRow(y);
        for (int x = left; x < right; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * bpp;
            double b, gr, rd;
            if (frame.bitCount == 48) {
                const auto* q = reinterpret_cast<const std::uint16_t*>(p);
                b = q[0] * scale;
                gr = q[1] * scale;
                rd = q[2] * scale;
            } else {
                b = p[0];
                gr = p[1];
                rd = p[2];
            }
            sum += 0.114 * b + 0.587 * gr + 0.299 * rd;
        }
    }
    const double mean = sum / (static_cast<double>(right - left) * (bottom - top));
    const WPARAM tenths = static_cast<WPARAM>(mean * 10.0 + 0.5);
    auto pending = m_greyPending;
    auto link = m_ui;
    // One measurement in flight: the flag drops when the UI thread has taken it.
    if (!RunOnUi([pending, link, window, message, tenths] {
            pending->store(false);
            if (!link->detached) Post(window, message, tenths, 0);
        }))
        pending->store(false);
}

void Session::SetStackDisplay(bool active)
{
    std::lock_guard<std::mutex> lock(m_stackLock);
    m_stackDisplay = active;
    if (!active) m_stackPicture.reset();
}

void Session::PutStackPicture(int width, int height, const void* pixels)
{
    if (width <= 0 || height <= 0 || !pixels) return;
    std::lock_guard<std::mutex> lock(m_stackLock);
    if (!m_stackDisplay) return;
    auto f = std::make_shared<Frame>();
    f->width = width;
    f->height = height;
    f->bitCount = 24;
    f->stride = RowStride(width, 24);
    f->pixels.resize(f->ImageSize());
    // The stacker's picture: unpadded BGR rows (type 16) in the order the stacker was fed
    // them, the frames' stored order, bottom row first.
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(f->Row(y), src + static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
    m_stackPicture = std::move(f);
}

FrameRef Session::StackPicture()
{
    std::lock_guard<std::mutex> lock(m_stackLock);
    return m_stackDisplay ? m_stackPicture : nullptr;
}

// ---- the conversion pass --------------------------------------------------------------------

namespace {

// The one conversion pass: `read(row, x, b, g, r)` gives the source pixel; dark-field
// subtraction (and dark capture), grey, negative and flips are applied on the way into the
// pool buffer.
template <class Read>
void StorePass(const std::uint8_t* src, int width, int height, std::size_t srcStride, Frame& dst, const Processing& p,
               Read read)
{
    const bool darkFits = p.dark && p.dark->width == width && p.dark->height == height;
    DarkAccumulator* acc = p.accumulate;
    if (acc && (acc->width != width || acc->height != height)) {
        acc->width = width;
        acc->height = height;
        acc->done = 0;
        acc->sums.assign(static_cast<std::size_t>(width) * height * 3, 0);
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * srcStride;
        // Stored rows are bottom-up; a vertical flip stores the picture's top row last.
        std::uint8_t* d = p.flipV ? dst.Row(y) : dst.Row(height - 1 - y);
        const std::uint8_t* dark =
            darkFits ? p.dark->pixels.data() + static_cast<std::size_t>(y) * p.dark->stride : nullptr;
        std::uint32_t* sum = acc ? acc->sums.data() + static_cast<std::size_t>(y) * width * 3 : nullptr;
        for (int x = 0; x < width; ++x) {
            int b, g, r;
            read(s, x, b, g, r);
            if (sum) {
                sum[x * 3] += b;
                sum[x * 3 + 1] += g;
                sum[x * 3 + 2] += r;
            }
            if (dark) {
                b = std::max(0, b - dark[x * 3]);
                g = std::max(0, g - dark[x * 3 + 1]);
                r = std::max(0, r - dark[x * 3 + 2]);
            }
            if (p.grey) b = g = r = (b * 29 + g * 150 + r * 77 + 128) >> 8;
            if (p.negative) {
                b = 255 - b;
                g = 255 - g;
                r = 255 - r;
            }
            std::uint8_t* o = d + static_cast<std::size_t>(p.flipH ? width - 1 - x : x) * 3;
            o[0] = static_cast<std::uint8_t>(b);
            o[1] = static_cast<std::uint8_t>(g);
            o[2] = static_cast<std::uint8_t>(r);
        }
    }
    if (acc) ++acc->done;
}

inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

} // namespace

void StorePicture(const std::uint8_t* src, int width, int height, std::size_t srcStride, int srcChannels, Frame& dst,
                  const Processing& p)
{
    if (srcChannels == 1) {
        StorePass(src, width, height, srcStride, dst, p,
                  [](const std::uint8_t* s, int x, int& b, int& g, int& r) { b = g = r = s[x]; });
    } else {
        StorePass(src, width, height, srcStride, dst, p, [](const std::uint8_t* s, int x, int& b, int& g, int& r) {
            b = s[x * 3];
            g = s[x * 3 + 1];
            r = s[x * 3 + 2];
        });
    }
    dst.mono = srcChannels == 1 || p.grey;
}

void StorePictureRgb(const std::uint8_t* src, int width, int height, std::size_t srcStride, Frame& dst,
                     const Processing& p)
{
    StorePass(src, width, height, srcStride, dst, p, [](const std::uint8_t* s, int x, int& b, int& g, int& r) {
        r = s[x * 3];
        g = s[x * 3 + 1];
        b = s[x * 3 + 2];
    });
    dst.mono = p.grey;
}

void StorePictureYuyv(const std::uint8_t* src, int width, int height, std::size_t srcStride, Frame& dst,
                      const Processing& p)
{
    // BT.601 video range, in 20-bit fixed point (the coefficients OpenCV's YUYV conversion uses).
    StorePass(src, width, height, srcStride, dst, p, [](const std::uint8_t* s, int x, int& b, int& g, int& r) {
        const std::uint8_t* pair = s + (x & ~1) * 2;
        const int luma = std::max(0, s[x * 2] - 16) * 1220542;
        const int u = pair[1] - 128;
        const int v = pair[3] - 128;
        constexpr int half = 1 << 19;
        r = ClampByte((luma + 1673527 * v + half) >> 20);
        g = ClampByte((luma - 852492 * v - 409993 * u + half) >> 20);
        b = ClampByte((luma + 2116026 * u + half) >> 20);
    });
    dst.mono = p.grey;
}

HRESULT Session::StartRecording(const RecordingOptions& asked)
{
    RecordingOptions options = asked;
    options.pixelRatio = pixelRatio;
    if (!(options.fps > 0)) {
        // The rate the frames come at, not the one the source reports: a camera whose exposure
        // is longer than its read-out delivers fewer frames than its mode's rate, and a file
        // stamped with that rate would play too fast. The writer stamps the file with what it
        // measured of the frames it wrote; this is where it starts.
        const double delivered = DeliveryRate(win::CurrentClock().NowMs());
        options.fps = delivered > 0 ? delivered : (m_source ? m_source->Fps() : 25.0);
        options.fps /= std::max(1, options.frameStep);
    }
    std::lock_guard<std::mutex> lock(recorderLock);
    if (recorder) return E_PENDING;
    auto link = m_ui;
    Session* self = this;
    auto rec = std::make_unique<Recorder>(options, &overlay, [link, self](bool failed) {
        // A limit or a failed write: the rest of the ending happens on the UI thread.
        RunOnUi([link, self, failed] {
            if (link->detached) return;
            self->EndRecording(false);
            if (failed) ShowRecordingError(self->View());
        });
    });
    const HRESULT hr = rec->Open();
    if (hr < 0) {
        // A part of the program that is not there is said, or the button would do nothing.
        if (!rec->MissingModule().empty()) ShowModuleMissing(View(), rec->MissingModule());
        return hr;
    }
    // The writer's backlog holds frames of the pool: without room for it, a writer behind
    // the camera would leave the camera no buffer, and frames would be lost for the view and
    // the file alike.
    m_recordBacklog = Backlog();
    UpdatePoolCapacity();
    recorder = std::move(rec);
    Post(m_frame, G().msgCaptureState, STROVID_CAPTURE_STARTED, 0);
    return S_OK;
}

// ---- dark frames as 24-bit BMP files ------------------------------------------------------------

HRESULT Session::DfcExport(const std::wstring& path)
{
    std::unique_ptr<Frame> copy;
    {
        std::lock_guard<std::mutex> lock(m_processLock);
        if (!m_dark) return E_FAIL;
        copy = std::make_unique<Frame>(*m_dark);
    }
    const Frame& d = *copy;
    const std::size_t stride = RowStride(d.width, 24);
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = static_cast<DWORD>(fh.bfOffBits + stride * d.height);
    ih.biSize = sizeof ih;
    ih.biWidth = d.width;
    ih.biHeight = d.height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = static_cast<DWORD>(stride * d.height);
    FILE* f = std::fopen(win::ToUtf8(path).c_str(), "wb");
    if (!f) return E_ACCESSDENIED;
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1;
    // Dark frames are kept top-down; the file is bottom-up.
    for (int y = d.height - 1; ok && y >= 0; --y)
        ok = std::fwrite(d.pixels.data() + static_cast<std::size_t>(y) * d.stride, 1, stride, f) == stride;
    ok = std::fclose(f) == 0 && ok;
    return ok ? S_OK : E_FAIL;
}

HRESULT Session::DfcImport(const std::wstring& path)
{
    FILE* f = std::fopen(win::ToUtf8(path).c_str(), "rb");
    if (!f) return STROVID_E_NOT_FOUND;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    const bool headers = std::fread(&fh, sizeof fh, 1, f) == 1 && std::fread(&ih, sizeof ih, 1, f) == 1;
    int w = 0, h = 0;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        w = m_lastWidth;
        h = m_lastHeight;
    }
    if (!headers || fh.bfType != 0x4D42 || ih.biSize < sizeof ih || ih.biBitCount != 24 || ih.biCompression != BI_RGB ||
        ih.biWidth != w || (ih.biHeight != h && ih.biHeight != -h) || w <= 0 || fh.bfOffBits < sizeof fh + ih.biSize) {
        std::fclose(f);
        return E_INVALIDARG;
    }
    auto dark = std::make_unique<Frame>();
    dark->width = w;
    dark->height = h;
    dark->stride = RowStride(w, 24);
    dark->pixels.resize(dark->stride * static_cast<std::size_t>(h));
    bool ok = std::fseek(f, static_cast<long>(fh.bfOffBits), SEEK_SET) == 0;
    const bool bottomUp = ih.biHeight > 0;
    for (int r = 0; ok && r < h; ++r) {
        const int y = bottomUp ? h - 1 - r : r;
        ok = std::fread(dark->pixels.data() + static_cast<std::size_t>(y) * dark->stride, 1, dark->stride, f) ==
             dark->stride;
    }
    std::fclose(f);
    if (!ok) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_processLock);
    m_dark = std::move(dark);
    return S_OK;
}

} // namespace strovid
