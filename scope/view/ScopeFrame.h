// The child frames of the main window: every image, camera, playback and SER window is a
// CScopeFrame holding one CScopeView between two rulers, and for playback and SER windows
// above a frame slider.
#pragma once

#include <wx/aui/tabmdi.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppHost.h"
#include "app/ImageHelpers.h"
#include "res/CommandIds.h"
#include "ui/Messages.h"
#include "ui/TabChildFrame.h"
#include "ui/TypedMessages.h"
#include "view/ExposureProgress.h"
#include "view/FrameTimers.h"
#include "view/LiveSeries.h"
#include "view/ViewMessages.h"

class CScopeView;
class wxSlider;
class wxTimer;
struct StrovidSession;

// What a camera frame's source is attached to: 1 a camera of the camera library, 2 network
// camera, 3 other capture device, 4 video file, 5 broadcast, 6 stream address; 0 nothing.
constexpr int SessionKindNone = 0;
constexpr int SessionKindCamera = 1;
constexpr int SessionKindNetwork = 2;
constexpr int SessionKindDevice = 3;
constexpr int SessionKindFile = 4;
constexpr int SessionKindBroadcast = 5;
constexpr int SessionKindUrl = 6;

// A camera frame's session. The first three fields have the capture layer's request layout.
struct CameraSession {
    wchar_t* path = nullptr; // C heap, owned
    wchar_t* name = nullptr; // C heap, owned
    int kind = SessionKindNone;
    StrovidSession* session = nullptr;
    void* camera = nullptr; // kind 1: IZarvix; kind 2: the network instance
    std::uint8_t fbs = 0;
    std::uint8_t stillCapture = 0;
    std::uint8_t nxpLevel = 0;
    // Read in place as the camera library's model record (which holds pointers).
    alignas(8) std::uint8_t modelRecord[176] = {};
    std::uint8_t networkRecord[1160] = {};
    wchar_t shownName[256] = {};
};

struct DeviceRequest;
// Frees a posted device request with its two texts (C heap).
void FreeDeviceRequest(DeviceRequest* request);
// The message that switches a camera frame to the request's device (the texts copied).
SwitchCamera SwitchCameraFrom(const DeviceRequest& request);

// The notification callback handed to the camera library: runs on its thread and only posts
// a CameraNotify to the frame window (dropped once the window is gone).
void CameraNotifyCallback(void* frameWindow, int code);

// Application-wide demosaic method (0..3) chosen in the factory dialog: camera option 18.
extern int LiveDemosaicMethod;

// A ruler beside the view. It keeps the origin, cursor and scale the frame hands it; the
// drawing comes with the view's interaction.
class CScopeRuler : public wxWindow {
public:
    CScopeRuler(int kind, int mode) : m_kind(kind), m_mode(mode) { BindRulerEvents(); }
    int Kind() const { return m_kind; }
    POINT Origin() const { return m_origin; }
    void SetOrigin(POINT origin) { m_origin = origin; }
    POINT Cursor() const { return m_cursor; }
    void SetCursorPoint(POINT cursor) { m_cursor = cursor; }
    std::pair<int, int> Scale() const { return m_scale; }
    void SetScale(int numerator, int denominator) { m_scale = {numerator, denominator}; }
    double Resolution() const { return m_resolution; }
    void SetResolution(double resolution) { m_resolution = resolution; }
    int Repaints() const { return m_repaints; }
    void Repaint()
    {
        ++m_repaints;
        Refresh();
    }

    // The ticks over the ruler's length: position in ruler pixels, and for every tenth (major)
    // tick the value its label shows (calibrated: value x 10^exponent units) and the label.
    struct RulerTick {
        int position;
        bool major;
        bool calibrated;
        int value;
        int exponent;
        std::wstring label;
    };
    std::vector<RulerTick> Ticks() const;
    // Painting, the grid-line drag and the context menu.
    void Paint(wxDC& dc);
    class CScopeView* View() const;
    // Ruler positions of the line markers (manual grid mode).
    std::vector<int> MarkerPositions() const;
    // What a press at a ruler point grabs: -1 the origin box, n the n-th marker, INT_MIN none.
    int GrabAt(int x, int y) const;
    bool Dragging() const { return m_dragging; }

private:
    void BindRulerEvents();
    void OnLeftDown(wxMouseEvent& e);
    void OnMotion(wxMouseEvent& e);
    void EndDrag();
    bool m_dragging = false;
    int m_dragPos = 0;
    int m_dragIndex = -1;
    int m_kind;
    int m_mode;
    POINT m_origin{0, 0};
    POINT m_cursor{-1, -1};
    std::pair<int, int> m_scale{1, 1};
    double m_resolution = 0;
    int m_repaints = 0;
};

class CScopeFrame : public ui::TabChildFrame, public ui::MessageTarget {
public:
    CScopeFrame(int mode);
    ~CScopeFrame() override;
    // The child creation (OnCreate): the frame, the view (0xE903), the rulers (0xE901,
    // 0xE902) and for modes 2 and 3 the slider (0xE905). False when one of them fails.
    bool Create(wxAuiMDIParentFrame* parent, const wxString& title = wxString());

    int Mode() const { return m_mode; }
    CScopeView* View() const { return m_view; }
    CScopeRuler* HorizontalRuler() const { return m_hRuler; }
    CScopeRuler* VerticalRuler() const { return m_vRuler; }
    wxSlider* FrameSlider() const { return m_slider; }
    bool Created() const { return m_created; }
    bool LaidOut() const { return m_laidOut; }

    void RecalcLayout();
    // Stores the position pair (resolution) in both rulers and repaints them.
    void SetRulerPosition(double resolution);
    void SetRulerOrigin(POINT origin);
    void ShowFrameSlider(int count);
    // Closes the frame as WM_CLOSE does (asks the view); false when it stays.
    bool CloseAsked();
    // The status-bar layout the frame asks for when it becomes active (image or video).
    virtual int ActiveStatusMode() const;
    // The main window's active child is this frame.
    bool IsActiveChild() const;

    void OnChildCreated(const ChildCreated&);
    void OnCloseFrame(const CloseFrame&);
    void OnRulerMessage(const RulerScroll&);
    void OnRulerCursor(const RulerCursor& cursor);
    void OnSettingsChanged(const SettingsChanged&);
    void OnLayerEvent(const LayerUnitEvent& event);
    // The unit button's text: the current length unit, with the rulers' multiplier.
    std::wstring UnitButtonText() const;
    void OnRulerScale(const RulerScale& scale);

    // The camera session (modes 1 and 2).
    const CameraSession& Session() const { return m_session; }
    StrovidSession* SessionHandle() const { return m_session.session; }
    int SessionKind() const { return m_session.kind; }
    // Kind 1 with a camera object: the IZarvix, else null.
    void* CameraObject() const { return m_session.kind == SessionKindCamera ? m_session.camera : nullptr; }
    void OnSwitchCamera(const SwitchCamera& request);
    // Another device chosen while this frame shows one: the stream stops and the frame
    // switches to the request's device. A recording keeps its device; false then, and the
    // request is freed.
    bool SwitchToDevice(DeviceRequest* request);
    void OnOpenVideoFile(const OpenVideoFile& file);
    void OnOpenBroadcast(const OpenBroadcast& broadcast);
    // The session's source becomes the file, address or stream at `path`, opened next.
    void OpenSessionAt(const std::wstring& path, int kind);
    void OnOpenSession(const OpenSession&);
    void OnCameraNotify(const CameraNotify& notify);
    void OnLiveLayoutFrame(const LiveLayout&);
    void OnCalibrationChanged(const CalibrationChanged&);
    void ShowSessionTitle(bool open);
    void QueryLiveSizes();
    // A network session's record, still support and focus zone from the network library.
    void ReadNetworkRecord();
    void RefreshLiveResolution();
    // The live view's layers measure in the current magnification calibration scaled to the
    // live picture's pixels (microscope mode).
    void CalibrateLiveLayers();
    void UpdateLiveScale();
    // Steps 4 to 6 of closing: the camera object released, panes detached, the capture
    // layer stopped, titles back and the live geometry reset.
    void CloseSessionCore();
    // The whole close of a live frame's session (on destruction).
    void CloseSession();
    // The camera-side geometry commands (kind 1 with a camera object only).
    void SetRoiFromSelection(bool on);
    void SetBinning(int value, bool force);
    void SetRotation(int degrees, bool force);
    void ApplyDemosaicMethod();
    bool GetRoiSize(int& width, int& height) const;
    bool StillPending() const { return m_stillPending; }

    // Grabbing: the frame Strovid shows (or its still) as a new PackedDib of 24 or 48 bits,
    // cropped to the view's selection when asked and it lies inside; null on failure.
    PackedDib GrabFrame(bool still, int format, CaptureInfo* info, bool crop);
    // The live pixel ratio (numerator, denominator) for the calibration scale.
    std::pair<int, int> GetVideoSize() const;
    int CurrentCaptureFormat() const;
    // The format a still or a series step grabs in: the capture format, but 24-bit colour while
    // the view shows the live stack, the picture the user keeps then.
    int GrabFormat() const;
    bool CanCapture() const;
    // The capture command: a still when the source needs one, else the shown frame.
    void Capture();
    bool CaptureStill(int code);
    // A still-capable network camera, or a side bar whose preview needs a still resolution.
    bool TakesStillForCapture() const;
    CScopeView* CaptureWithOverlays(bool still);
    void OnCaptureRequest(const CaptureRequest& request);
    void OnCaptureStateFrame(const CaptureState& state);
    // The capture layer posts the numbers it was given; they become kinds here.
    LRESULT FromCaptureLayerRequest(WPARAM, LPARAM code);
    LRESULT FromCaptureLayerState(WPARAM state, LPARAM);
    LRESULT FromCaptureLayerLayout(WPARAM width, LPARAM height);

    // ---- stills (LiveStills.cpp) -------------------------------------------------------
    // The still pixel ratio (numerator, denominator) for the calibration scale.
    std::pair<int, int> GetStillSize() const;
    bool IsLiveCaptureReady() const;
    // The still of a network camera that arrived (the main frame hands it over); the
    // record's buffers stay the caller's.
    void OnNetStillImage(const NetStillRecord& still, int code);

    // ---- series, exposure and timers ------------------------------------------------------
    // The series (auto capture, recordings, batch, playback) and the exposure in progress.
    CLiveSeries& Series() { return m_liveSeries; }
    CExposureProgress& Exposure() { return m_exposure; }
    // The frame's timers; every one lands in OnFrameTimer (tests fire them by calling it).
    CFrameTimers& Timers() { return m_timers; }
    void OnFrameTimer(int id);
    // Timer 62: the system (and with "ScreenSaver" the screen) kept awake while the session
    // previews or records.
    void KeepAwakeTick();
    // Broadcast (cmd::StartBroadcast), the device property dialogs (cmd::DeviceProperties, cmd::DeviceFormat) and the
    // watermark's placement (cmd::RotateWatermarkTo..cmd::MoveWatermarkToZero) on a camera frame.
    void BindCameraCommands();
    // The random word a drag of this camera frame's view carries; a drop acts only on the
    // frame whose word it is (0 for other frames).
    std::uint32_t DragToken() const { return m_dragToken; }

protected:
    void OnCloseEvent(wxCloseEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnActivateEvent(wxActivateEvent& event);
    void OnSliderEvent(wxCommandEvent& event);
    void OnCommandEvent(wxCommandEvent& event);
    void OnUpdateEvent(wxUpdateUIEvent& event);

    int m_mode;
    CScopeView* m_view = nullptr;
    bool m_created = false;
    bool m_laidOut = false;
    bool m_closing = false;
    CScopeRuler* m_hRuler = nullptr;
    CScopeRuler* m_vRuler = nullptr;
    wxSlider* m_slider = nullptr;
    UINT m_lastRulerMessage = 0;
    CameraSession m_session;
    // The device a posted switch goes to, until the switch is handled: the task pane runs
    // its command on each click, so a double click asks twice.
    std::wstring m_switchingTo;
    bool m_firstOpen = true;
    bool m_stillPending = false;
    CFrameTimers m_timers{*this};
    CLiveSeries m_liveSeries{*this};
    CExposureProgress m_exposure;
    std::uint32_t m_dragToken = 0;

    wxDECLARE_EVENT_TABLE();
};

class CImageFrame : public CScopeFrame {
public:
    CImageFrame() : CScopeFrame(0) {}
};
class CSerFrame : public CScopeFrame {
public:
    CSerFrame() : CScopeFrame(3) {}
};
// The camera frames register as the main frame's camera frame while they live.
class CVideoFrame : public CScopeFrame {
public:
    CVideoFrame() : CVideoFrame(1) {}
    ~CVideoFrame() override;

protected:
    explicit CVideoFrame(int mode);
};
class CPlaybackFrame : public CVideoFrame {
public:
    CPlaybackFrame() : CVideoFrame(2) {}
};

// Makes a child frame of the kind under the parent: the frame and its view; null on
// failure. The main frame's factory wraps it with its messages.
CScopeFrame* MakeChildFrame(wxAuiMDIParentFrame* parent, ChildFrameKind kind);

// The zoom a new image window opens at (Part of the frame classes): the room is the MDI
// client of the view (or the screen), less 28 pixels and a caption.
std::pair<int, int> ComputeInitialZoom(wxWindow* view, int width, int height, bool roundingLadder, bool allowTenth);
// The same on a given room (width, height), for tests and callers that know it.
std::pair<int, int> ComputeInitialZoomForRoom(int roomWidth, int roomHeight, int width, int height, bool roundingLadder,
                                              bool allowTenth);
