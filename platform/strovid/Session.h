// One capture session: a source, its frame pool, the latest frame on display, and what rides
// on the frame road (recording, feeds, corrections, overlays, messages).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "strovid/FramePool.h"
#include "strovid/Overlay.h"
#include "strovid/Recorder.h"
#include "strovid/Source.h"

namespace strovid {

class Broadcaster;

struct DarkAccumulator {
    int width = 0;
    int height = 0;
    int wanted = 0;
    int done = 0;
    std::vector<std::uint32_t> sums; // top-down, 3 per pixel
};

// Calls a feed's callback so that a stop returns only once no call runs and none starts.
template <class F> class FeedGate {
public:
    void Set(F function, void* context)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_function = function;
        m_context = context;
        if (!function) m_idle.wait(lock, [this] { return m_running == 0; });
    }
    bool Active()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_function != nullptr;
    }
    template <class... A> bool Call(A... args)
    {
        F f;
        void* c;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_function) return false;
            f = m_function;
            c = m_context;
            ++m_running;
        }
        f(c, args...);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            --m_running;
        }
        m_idle.notify_all();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    F m_function = nullptr;
    void* m_context = nullptr;
    int m_running = 0;
};

class Session final : public SourceHost {
public:
    Session(int kind, HWND frame, HWND view, std::wstring path, std::wstring name);
    ~Session() override;

    // The source is made by strovid_start; tests may give one of their own.
    void SetSource(std::unique_ptr<Source> source) { m_source = std::move(source); }
    Source* GetSource() { return m_source.get(); }
    HRESULT Start(HWND frame, UINT msgCaptureRequest);
    void Stop();

    int Kind() const { return m_kind; }
    const std::wstring& Path() const { return m_path; }
    const std::wstring& Name() const { return m_name; }
    HWND View() const { return m_view; }
    HWND FrameWindow() const { return m_frame; }

    int State() const { return m_state.load(); }
    int SetState(int state);

    FrameRef Latest();
    FrameRef LatestStill();
    // The frame a grab takes: the live stacker's picture while it is shown in the frame's
    // place; else, while the view handles a new-frame message, the frame that message
    // announced (a UI thread behind the camera grabs what it was told about, not a later
    // frame); otherwise the latest.
    FrameRef Grabbed();
    // Every delivered frame is announced to the view, none skipped, while a consumer saves each
    // one (time-lapse of every frame). The frames waiting for a slow UI thread are held, up to a
    // backlog of the pool's memory; only past it is an announcement skipped.
    void SetAnnounceEvery(bool on);
    bool AnnounceEvery() const { return m_announceEvery.load(); }
    void Reset();

    // SourceHost
    FrameRef AcquireFrame(int width, int height, int bitCount) override;
    void Deliver(FrameRef frame) override;
    void CountDropped() override { ++m_dropped; }
    void Event(int code, WPARAM wParam, LPARAM lParam) override;
    void Ended() override;
    Processing BeginProcessing() override;
    void EndProcessing() override;
    void DeliverStill(FrameRef frame) override;

    // The UI-thread part of a stream ending (strovid_notify).
    int Notify();
    // The view draws the latest frame now: a frame delivered from here on is announced.
    void Drawing() { m_ui->drawnSinceAnnounced = true; }
    // The frame drawn, by its sequence number (0: none yet).
    void Drew(const Frame& frame) { m_drawnSequence = frame.sequence; }
    std::uint64_t DrawnSequence() const { return m_drawnSequence.load(); }
    // How long an announced frame waits to be drawn before the next one is announced anyway.
    static constexpr std::uint64_t AnnounceUndrawnMs = 100;

    // Counters.
    std::uint64_t Delivered() const { return m_delivered.load(); }
    std::uint64_t Dropped() const { return m_dropped.load(); }
    std::uint64_t NewFrameSkipped() const { return m_newFrameSkipped.load(); }
    // Frames per second over the last deliveries, falling towards 0 when they stop coming.
    double DeliveryRate(std::uint64_t nowMs);

    // Processing switches.
    int flipBits = 0;
    bool grey = false;
    bool negative = false;

    // Dark field.
    void DfcEnable(bool on);
    bool DfcEnabled() const { return m_dfcOn; }
    bool HasDark();
    HRESULT DfcCapture(int frames);
    HRESULT DfcImport(const std::wstring& path);
    HRESULT DfcExport(const std::wstring& path);

    // Grey calibration.
    void SetGreyCalibration(const RECT* rect, HWND window, UINT message);

    // Feeds.
    FeedGate<StrovidStitchFunc> stitch;
    FeedGate<StrovidStackFrame> stack;
    void SetStackDisplay(bool active);
    // The picture a live stacker gave to show instead of the live frame.
    void PutStackPicture(int width, int height, const void* pixels);
    FrameRef StackPicture();

    // Trigger.
    std::atomic<int> triggerMode{0};
    std::atomic<int> triggerState{0};

    // Still request code and message.
    UINT msgCaptureRequest = 2125;
    std::atomic<LPARAM> stillCode{0};
    std::atomic<bool> stillPending{false};

    // Recording.
    std::unique_ptr<Recorder> recorder;
    std::mutex recorderLock;
    void EndRecording(bool deviceGone);
    RecordingFigures lastRecording;
    // Starts a recording of this session; negative when the file cannot be made.
    HRESULT StartRecording(const RecordingOptions& options);
    // Broadcast. The frame thread pushes to it: it changes only on the UI thread, and only
    // under broadcasterLock (which the frame thread holds while it pushes).
    std::unique_ptr<Broadcaster> broadcaster;
    std::mutex broadcasterLock;
    // Stops the broadcast, if any, and removes it; true when there was one.
    bool EndBroadcast();

    // Overlays.
    OverlayState overlay;

    // fbs/nxp numbers without a device control: the last value put.
    std::map<unsigned, long> propertyStore;

    int captureFormat = 0;
    // What a pixel of the frames spans on the sensor; recordings carry it (UI thread).
    PixelRatio pixelRatio;

private:
    void PostView(UINT message, WPARAM wParam, LPARAM lParam);
    void PostFrame(UINT message, WPARAM wParam, LPARAM lParam);
    void MeasureGrey(const Frame& frame);
    void FinishDarkCapture();

    int m_kind;
    HWND m_frame;
    HWND m_view;
    std::wstring m_path;
    std::wstring m_name;
    std::unique_ptr<Source> m_source;
    FramePool m_pool;
    std::atomic<int> m_state{STROVID_STATE_IDLE};
    bool m_started = false;
    bool m_watchingView = false;

    std::mutex m_frameLock;
    FrameRef m_latest;
    FrameRef m_still;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    std::uint64_t m_lastNotifyMs = 0;
    FrameRef m_announced; // UI thread only
    std::atomic<bool> m_announceEvery{false};
    std::atomic<int> m_announceBacklog{2};
    std::atomic<int> m_recordBacklog{0};
    // How many frames of the current size a consumer behind the camera may hold.
    int Backlog();
    void UpdatePoolCapacity();

    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_newFrameSkipped{0};
    std::atomic<std::uint64_t> m_sequence{0};
    std::atomic<std::uint64_t> m_drawnSequence{0};
    // Times of the last deliveries (a ring), for the live frame rate.
    static constexpr int RateFrames = 16;
    std::mutex m_rateLock;
    std::uint64_t m_rateTimes[RateFrames] = {};
    int m_rateCount = 0;

    // Messages to the UI thread. A shown live view is told of one frame at a time, and of the
    // next only once it has drawn (or after AnnounceUndrawnMs, for one that is covered): a UI
    // thread behind the camera then does the work of a new frame once per frame it shows,
    // and the frames between are dropped, the newest always drawn. Triggered frames keep two
    // closures queued; while every frame is wanted, the backlog.
    struct UiLink {
        std::atomic<int> newFrameInFlight{0};
        std::atomic<bool> drawnSinceAnnounced{true};
        std::atomic<std::uint64_t> announcedAtMs{0};
        std::atomic<bool> viewAlive{true};
        std::atomic<bool> detached{false};
    };
    std::shared_ptr<UiLink> m_ui = std::make_shared<UiLink>();

    // Stream ending reported by the source, finished on the UI thread.
    std::atomic<int> m_pendingEnd{0};

    // Processing snapshot.
    std::mutex m_processLock;
    bool m_dfcOn = false;
    std::unique_ptr<Frame> m_dark;
    std::unique_ptr<DarkAccumulator> m_accumulator;

    // Grey calibration.
    std::mutex m_greyLock;
    RECT m_greyRect{};
    HWND m_greyWindow = nullptr;
    UINT m_greyMessage = 0;
    std::shared_ptr<std::atomic<bool>> m_greyPending = std::make_shared<std::atomic<bool>>(false);

    // Live-stack display picture.
    std::mutex m_stackLock;
    bool m_stackDisplay = false;
    FrameRef m_stackPicture;
};

// The session behind a handle (the handle is the session).
inline Session* S(HSTROVID handle) { return reinterpret_cast<Session*>(handle); }
inline HSTROVID H(Session* session) { return reinterpret_cast<HSTROVID>(session); }

// Converts one top-down 8-bit picture (BGR or grey) into a pool frame with Strovid's
// processing applied, in one pass.
void StorePicture(const std::uint8_t* src, int width, int height, std::size_t srcStride, int srcChannels, Frame& dst,
                  const Processing& processing);
// The same from RGB24 and from packed YUYV (4:2:2) rows.
void StorePictureRgb(const std::uint8_t* src, int width, int height, std::size_t srcStride, Frame& dst,
                     const Processing& processing);
void StorePictureYuyv(const std::uint8_t* src, int width, int height, std::size_t srcStride, Frame& dst,
                      const Processing& processing);

} // namespace strovid
