// Live stitching: a child frame whose view grows a panorama from the frames of the camera
// window that was active when it started, shows the canvas part in sight with the live
// picture at its estimated place, follows it, and keeps the panorama when it stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "compose/LiveComposeView.h"
#include "ui/TypedMessages.h"
#include "win/HostRef.h"
#include "win/PackedDib.h"

class CVqProcessor;

// What the view hears of each processed frame.
struct StitchFrameRecord {
    std::int32_t canvasWidth;
    std::int32_t canvasHeight;
    std::int32_t pixelType;
    std::int32_t frameX;
    std::int32_t frameY; // canvas rows run bottom-up: the frame's bottom edge
    std::int32_t trackState;
    float percent;
    std::uint8_t canvasChanged;
    std::uint8_t canvasGrown;
};

// To the live stitching view from the processor's thread: a processed frame.
struct StitchFrame {
    StitchFrameRecord record{};
};
// To the live stitching view: stitching failed (code 2 or 4 out of memory, else a general
// failure).
struct StitchFailed {
    int code = 0;
};

// What the live stitching window asks of the program above it: the follow mode of the
// preferences ("Stitch"/"ScrollMode": 1 keeps the live frame centred, 0 scrolls only when it
// leaves the window), and pane 151's tracking icon (0..3) while the status bar shows live
// stitching.
class StitchViewHost {
public:
    virtual ~StitchViewHost() = default;
    virtual int FollowMode() = 0;
    virtual void ShowTrackingIcon(int state) = 0;
};
extern win::HostRef<StitchViewHost> TheStitchViewHost;

class CStitchView : public CLiveComposeView {
public:
    // `source` is the camera frame whose session feeds the stream; (width, height) the live
    // frame size.
    CStitchView(CScopeFrame* frame, CScopeFrame* source, int width, int height);
    ~CStitchView() override;

    bool HasImage() const override;
    bool CanEditImage() const override;
    bool CanShowImage() const override { return !m_running && !CanvasOnly(); }
    void OnContentChanged() override;
    void OnScrolled() override;
    void DrawExtra(wxDC& dc, const RECT& paint) override;
    bool NeedsBufferedPaint() const override;

    // After the frame's window exists: title, zoom, canvas, stream and the first follow.
    void OnInitialUpdate();
    // Ends the stream and the processor; with keep the panorama becomes the view's image.
    void StopLiveStitch(bool keep);
    void StopLive(bool keep) override { StopLiveStitch(keep); }
    CVqProcessor* Processor() const { return m_processor.get(); }
    const StitchFrameRecord& LastRecord() const { return m_record; }
    // Frame records handled while running.
    int ComposedFrames() const { return m_composed; }
    POINT FollowPoint() const { return {m_followX, m_followY}; }
    // The canvas part in sight (canvas pixels, rows from the top).
    RECT VisibleCanvasRect() const;
    // Renders the display cache when it is stale (every paint does).
    void PrepareDisplayCache();
    PackedDib DisplayCacheDib() const { return m_cache; }
    RECT CacheRect() const { return m_cacheRect; }
    int DisplayState() const { return m_displayState; }
    void FollowLiveFrame();
    // Status panes 154 and 152 and the tracking icon, while the frame is active and running.
    void UpdateStatusBar();

    // Functions handed to the capture layer and the processor.
    static void CaptureCallback(void* context, const void* pixels, int width, int height);
    static void ResultNotification(void* view, const std::uint8_t* canvas, std::size_t step, int canvasWidth,
                                   int canvasHeight, int frameWidth, int frameHeight, int pixelType, int x, int y,
                                   int state, float score, bool changed, bool grown);
    static void StateNotification(void* view, int code);

    void OnComposeFrame(const StitchFrame& frame);
    void OnStitchFailed(const StitchFailed& failure);
    void OnFollow(const ViewCurrent&);

private:
    void FreeCache();
    int CanvasWidth() const;
    int CanvasHeight() const;

    int W, H;
    PackedDib m_canvasHeader = nullptr; // the view's image while running (header only)
    // The view's image is the canvas header: a size and no pixels, never painted or handed out
    // as a picture (the stream may already have stopped, before the panorama replaces it).
    bool CanvasOnly() const { return m_canvasHeader && Document().Image() == m_canvasHeader; }
    std::unique_ptr<CVqProcessor> m_processor;
    StitchFrameRecord m_record{};
    int m_followX, m_followY;
    RECT m_cacheRect{0, 0, 0, 0};
    bool m_cacheDirty = true;
    std::atomic<int> m_displayState{0};
    PackedDib m_cache = nullptr;
    int m_composed = 0;

    wxDECLARE_EVENT_TABLE();
};

class CStitchFrame : public CLiveComposeFrame {
public:
    // The frame with its stitching view over the source camera frame.
    CStitchFrame(CScopeFrame* source, int width, int height);
    ~CStitchFrame() override;
    CStitchView* StitchView() const { return static_cast<CStitchView*>(m_view); }
    // The frame that the stitching command stops, or null.
    static CStitchFrame* Current();

private:
    void OnStitchActivate(wxActivateEvent& event);
    friend CStitchFrame* OpenLiveStitchFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source, int width, int height);
};

// A live stitching window over the camera frame for frames of the live size, or of the given
// size (null when none could be made).
CStitchFrame* OpenLiveStitchFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source);
CStitchFrame* OpenLiveStitchFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source, int width, int height);
// What the shell's live composition host answers for the Stitch command.
bool LiveStitchRunning();
void StopCurrentLiveStitch();
