// What the live composition windows (live stitching and live EDF) share: the camera window
// whose session feeds them, the flags the capture thread reads, the count of capture
// callbacks inside the view, Start/Pause, the stop of the feed, and the frame's close and
// frame-active rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

class wxWindowDestroyEvent;

class CLiveComposeView : public CScopeView {
public:
    // `source` is the camera frame whose session feeds the stream.
    CLiveComposeView(CScopeFrame* frame, int mode, CScopeFrame* source);
    ~CLiveComposeView() override;

    // Ends the stream and the processing; with keep the result becomes the view's image.
    // Called when the source camera window goes and by the failure handlers (keep).
    virtual void StopLive(bool keep) = 0;

    bool Running() const { return m_running; }
    std::wstring TitleNote() const override;
    bool Capturing() const { return m_capturing; }
    bool Accepting() const { return m_accepting; }
    void SetAccepting(bool on) { m_accepting = on; }
    CScopeFrame* Source() const { return m_source; }
    // Capture callbacks inside the view now.
    int PendingCallbacks() const { return m_pending; }
    // After the window exists: handlers that must run before the base view's, which it binds
    // when its window is made.
    virtual void BindLiveHandlers();

protected:
    // Held by a capture callback for its whole run. It counts itself before it reads the
    // flags, so a stop that sees no callback counted may free what the callback would touch.
    class CaptureEntry {
    public:
        explicit CaptureEntry(CLiveComposeView& view) : m_view(view)
        {
            ++m_view.m_pending;
            m_open = m_view.m_running && m_view.m_accepting && m_view.m_capturing;
        }
        ~CaptureEntry() { --m_view.m_pending; }
        CaptureEntry(const CaptureEntry&) = delete;
        CaptureEntry& operator=(const CaptureEntry&) = delete;
        // Running, accepting and capturing.
        bool Open() const { return m_open; }

    private:
        CLiveComposeView& m_view;
        bool m_open;
    };

    // Starts the stream of the source's session into the callback (context: this view).
    void StartFeed(void (*callback)(void* context, const void* pixels, int width, int height));
    // Stops the stream (the capture layer returns once no callback runs) and forgets the source.
    void DetachSource();
    // A failure of the processing while running: stops with the result kept and shows the
    // out-of-memory text or "ids_errgeneric".
    void StopOnFailure(bool outOfMemory);
    // Waits until no capture callback is inside the view any more.
    void WaitForCallbacks();
    // A repaint asked from any thread; many asks before the paint make one.
    void RequestRepaint();
    // Title "<text of key><n>" with the next value of the counter (the first window gets 1).
    // While the composition runs, the window's title adds how to stop it (`stopKey`); a stop
    // that keeps the window puts the plain title back.
    void SetNumberedTitle(const char* key, unsigned& counter, const char* stopKey);
    // The magnification calibration's scale for the source's video size when section/"Res"
    // (default 1) is not 0.
    void TakeCalibrationResolution(const wchar_t* section);
    // The stopped view's frame, when it is the active child, reports itself as a still window.
    void AnnounceStillFrameIfActive();
    void SetCameraState(bool on, std::uint32_t bit);

    static int ProfileInt(const wchar_t* section, const wchar_t* key, int fallback);
    static void WriteProfileInt(const wchar_t* section, const wchar_t* key, int value);

    CScopeFrame* m_source;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_accepting{true};
    std::atomic<bool> m_capturing{true};
    std::atomic<int> m_pending{0};

private:
    void OnSourceDestroyed(wxWindowDestroyEvent& event);
    void OnStartPause(wxCommandEvent& event);
    void OnUpdateStartPause(wxUpdateUIEvent& event);
    std::atomic<bool> m_repaintAsked{false};
    const char* m_stopKey = nullptr;

    wxDECLARE_EVENT_TABLE();
};

class CLiveComposeFrame : public CScopeFrame {
public:
    // `runningStatusMode` is the status-bar layout the frame asks for while the view runs.
    CLiveComposeFrame(int mode, int runningStatusMode) : CScopeFrame(mode), m_runningStatusMode(runningStatusMode) {}
    CLiveComposeView* LiveView() const { return static_cast<CLiveComposeView*>(m_view); }
    int ActiveStatusMode() const override;
    // Creates the window under the parent with the live close rule; on failure the frame is
    // gone and false comes back.
    static bool CreateLive(CLiveComposeFrame* frame, wxAuiMDIParentFrame* parent);

private:
    void OnLiveClose(wxCloseEvent& event);
    int m_runningStatusMode;
};
