// Private window messages of the application: the kinds of the typed ones (ui/TypedMessages.h)
// and the numbers (in the WM_USER range) of the numbered ones, among them those the capture
// layer posts to the window it was given. One list for every window; a number that two
// receivers read differently has both names.
#pragma once

class wxWindow;

#include <cstdlib>
#include <memory>
#include <string>

#include "ui/TypedMessages.h"
#include "win/WinTypes.h"

// A packed image in a malloc block, as the windows that take one over free it.
struct FreeHeapBlock {
    void operator()(void* block) const { std::free(block); }
};
using HeapDib = std::unique_ptr<BITMAPINFOHEADER, FreeHeapBlock>;

// To the main frame: open the path, as File > Open does.
struct FrameOpen {
    std::wstring path;
};
constexpr UINT WMU_CAPTURE_STATE = 1126;
constexpr UINT WMU_CORRECTION_PROGRESS = 1127;
constexpr UINT WMU_CAMERA_EVENT = 1128;
constexpr UINT WMU_LIVE_LAYOUT = 1131;
// The main frame's status-bar layouts, by the kind of child frame that is active.
enum : int {
    StatusModeImage = 1,
    StatusModeVideo = 2,
    StatusModeBrowse = 3,
    StatusModeThumbnails = 4,
    StatusModeStitch = 5,
    StatusModeEdf = 6,
};
// To the main frame: a child frame of the mode became active (state 1) or inactive (0), or a
// camera frame's stream started (video, 2).
struct FrameActive {
    int mode = StatusModeImage;
    int state = 0;
};
constexpr UINT WMU_BROWSE_FILES_CHANGED = 1135;
// To the main frame: a new image window over the image, which it takes over.
struct OpenImageDib {
    mutable HeapDib image;
};
// To the main frame: bring every control's enabling up to date.
struct UpdateUi {};
// A result window shown and held open while its producer works on it.
struct ResultWindowRecord {
    wxWindow* window;  // the view showing the result, filled in by "show"
    const void* image; // PackedDib, the producer's (copied)
    double resolution;
};
// To the main frame, sent: show the producer's result (operation 0; the handler returns -1
// when it could not), release its window (1) or every one (2). The record is the sender's.
struct HoldResultWindow {
    ResultWindowRecord* record = nullptr;
    int operation = 0;
};
// To the main frame from the camera pane: a command for the camera window.
struct PaneCommand {
    int command = 0;
};
// To the main frame from the camera pane: a view switch of the camera window (option 0-3).
struct PaneViewOption {
    int value = 0;
    int option = 0;
};
// To the main frame from the camera pane: the live (still false) or still size was chosen.
struct ResolutionChanged {
    unsigned size = 0;
    bool still = false;
};
// To the main frame from the camera pane: the flip changed (1 horizontal, 2 vertical, 0 both
// back to the defaults).
struct FlipChanged {
    int flip = 0;
};
constexpr UINT WMU_DEVICES_CHANGED = 1164;
// To the main frame: a downloaded update is ready to be checked.
struct UpdateReady {};
// To the main frame from its status bar: the context menu of the pane at the point (the
// status bar's client coordinates).
struct StatusBarMenu {
    int pane = 0;
    int x = 0;
    int y = 0;
};
// To the main frame: a child frame closed.
struct ChildClosed {};
// To the main frame: the device list was enumerated again (rebuild: the camera menu follows).
struct RefreshDeviceList {
    bool rebuild = false;
};
// To the main frame: a camera or video could not be started (the capture layer's result).
struct CameraOpenFailure {
    std::wstring name;
    std::uint32_t result = 0;
};
// To the main frame: the camera pane's groups are to be built again.
struct RebuildCameraPane {};
// To the main frame: close every child frame but the one given.
struct CloseOtherFrames {
    wxWindow* except = nullptr;
};
// To the main frame: show the docking pane (-1: the toolbar).
struct ShowPane {
    int id = 0;
};
constexpr UINT WMU_PROGRESS = 1929;
// To the main frame: the frame of a frame series an image window shows (index from 0).
struct FramePosition {
    int index = 0;
    int count = 0;
};
// A job or a live composition failed (code below 0; 0 and up only bring the toolbar up to
// date). The main frame's texts of -9 and -8 name the path.
struct ProcessError {
    int code = 0;
    std::wstring path;
};
// Live EDF: the inset's size setting changed ("EDF"/"Size" is read again).
struct EdfDisplayChanged {};
// The batch EDF job's result to the main frame, which opens a window over the image.
struct EdfResult {
    int replyValue = 0;
    mutable HeapDib image;
};
constexpr UINT WMU_NEW_FRAME = 2124;
constexpr UINT WMU_CAPTURE_REQUEST = 2125;
constexpr UINT WMU_GREYCAL_PROGRESS = 2135;
