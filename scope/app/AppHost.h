// What the windows of the application need of the application object and its main frame.
// The shell implements it and installs it at start-up; tests install their own. The
// settings the views read reach them through it, so the windows do not depend on the shell.
#pragma once

#include <cstdint>

#include <string>

#include "win/HostRef.h"

class wxWindow;
class wxAuiMDIParentFrame;
namespace win {
class Profile;
}

// Kinds of child frame the main frame's factory makes.
// The auto-exposure values a camera session starts with (read and clamped at start-up).
struct LiveCameraSettings {
    int aeMaxExpTime = 350; // milliseconds
    int aeMaxGain = 500;    // percent
    int autoExpoPolicy = 1;
};

enum class ChildFrameKind : int { Image = 0, Video = 1, Playback = 2, Ser = 3 };

class AppHost {
public:
    virtual ~AppHost() = default;

    virtual win::Profile& Profile() = 0;
    // The main window (the MDI parent of every child frame), or null before it exists.
    virtual wxAuiMDIParentFrame* MainWindow() = 0;
    // The main frame's factory (CMainFrame::CreateChildFrame); null when creation failed.
    virtual wxWindow* CreateChildFrame(ChildFrameKind kind) = 0;
    // The zoom box of the main frame: numerator x 100 / denominator as "%u%%".
    virtual void SetZoomText(int numerator, int denominator) = 0;
    // Makes the path the newest entry of the File menu's recent list.
    virtual void AddRecentFile(const std::wstring& path) = 0;
    // Index of the current magnification record, -1 for none.
    virtual int MagnificationIndex() const = 0;
    // The application's opener (CScopeApp::OpenFile): the frame that shows the path, or null.
    virtual wxWindow* OpenFile(const std::wstring& path) = 0;

    // The naming values of the settings record (titleext/*, Auto/*, Autoastro/Subdir).
    virtual std::wstring TitleExtTitle() const = 0;
    virtual std::wstring TitleExtExt() const = 0;
    virtual int FilenameFormat() const = 0;
    virtual int AutoSubdir() const = 0;
    virtual int AutoastroSubdir() const = 0;
    virtual bool QuickSaveShowRenameDlg() const = 0;
    virtual int AutoFoldersPane() const = 0;

    // The camera-session values of the settings record.
    virtual LiveCameraSettings LiveCamera() const = 0;
    // The trigger sequence's options: whether its frames are saved to disk rather than opened
    // in windows, and the number its saved files begin with (0: numbering off).
    virtual bool SequenceSavesToDisk() const = 0;
    virtual int SequenceFirstNumber() const = 0;
    // A capture device's start values from the first device-family row whose name part
    // occurs in the path: start flag A, start flag B, third start argument, fbs, nxp level.
    virtual bool DeviceStartFlags(const std::wstring& path, std::uint8_t out[5]) const = 0;
    // A status-bar pane's text by pane id.
    virtual void SetPaneText(int id, const std::wstring& text) = 0;
    // The main frame's camera-state word (1 recording, 4 still pending, 64 ...).
    virtual void SetCameraStateFlag(bool on, std::uint32_t bits) = 0;
    // What an astronomy capture records: the current target's name and the image type
    // chosen in the toolbar (empty: none).
    virtual std::wstring CaptureObjectName() const = 0;
    virtual std::wstring CaptureImageType() const = 0;
    // The main frame's camera frame, or null.
    virtual wxWindow* ActiveCameraFrame() const = 0;
    // The status bar's layout (0 idle, 1 image, 2 live, 3 browse, 4 thumbnail, 5 stitch, 6 EDF).
    virtual int StatusMode() const = 0;
    // A progress bar (range 100) in a status pane; a negative percent removes it.
    virtual void SetPaneProgress(int id, int percent) = 0;
    // The application's full-screen state (one view at a time).
    virtual bool FullScreenMode() const = 0;
    virtual void SetFullScreenMode(bool on) = 0;
};

// The application, set once at start-up; a test puts its own in place (HostRef::Scoped).
extern win::HostRef<AppHost> TheAppHost;
