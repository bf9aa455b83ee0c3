// The child frames of the main window: every image, camera, playback and SER window is a
// CScopeFrame holding one CScopeView between two rulers, and for playback and SER windows
// above a frame slider.
#pragma once

#include <wx/aui/tabmdi.h>
#include <wx/window.h>

#include <utility>

#include "app/AppHost.h"
#include "ui/Messages.h"

class CScopeView;
class wxSlider;

// A ruler beside the view. It keeps the origin, cursor and scale the frame hands it; the
// drawing comes with the view's interaction.
class CScopeRuler : public wxWindow {
public:
    CScopeRuler(int kind, int mode) : m_kind(kind), m_mode(mode) {}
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

private:
    int m_kind;
    int m_mode;
    POINT m_origin{0, 0};
    POINT m_cursor{-1, -1};
    std::pair<int, int> m_scale{1, 1};
    double m_resolution = 0;
    int m_repaints = 0;
};

class CScopeFrame : public wxAuiMDIChildFrame, public ui::MessageTarget {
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
    // The kind of frame-active message the frame reports (1134 or 1132).
    UINT ActiveMessage() const;

    LRESULT OnChildCreated(WPARAM, LPARAM);
    LRESULT OnCloseFrame(WPARAM, LPARAM);
    LRESULT OnRulerMessage(WPARAM, LPARAM);
    LRESULT OnRulerScale(WPARAM, LPARAM);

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

// The camera frame the main frame reads (ActiveCameraFrame); the camera frames set and clear
// it through this slot, which the shell points at CMainFrame::SetActiveCameraFrame.
extern void (*SetActiveCameraFrameHook)(wxWindow* frame);

// Makes a child frame of the kind under the parent: the frame and its view; null on
// failure. The main frame's factory wraps it with its messages.
CScopeFrame* MakeChildFrame(wxAuiMDIParentFrame* parent, ChildFrameKind kind);

// The zoom a new image window opens at (Part of the frame classes): the room is the MDI
// client of the view (or the screen), less 28 pixels and a caption.
std::pair<int, int> ComputeInitialZoom(wxWindow* view, int width, int height, bool roundingLadder, bool allowTenth);
// The same on a given room (width, height), for tests and callers that know it.
std::pair<int, int> ComputeInitialZoomForRoom(int roomWidth, int roomHeight, int width, int height, bool roundingLadder,
                                              bool allowTenth);
