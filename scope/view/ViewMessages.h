// The messages the image windows receive (their frames, their views and the download dialog),
// as types. A kind with a text owns it; nothing rides as a pointer to be freed by whoever
// ends up with the message. The capture layer's own messages keep their numbers (it is given
// them at start-up) and become these kinds where a window receives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "measure/LayerEventCodes.h"
#include "win/WinTypes.h"

// ---- to a child frame ----

// Posted once after the frame and its view are made.
struct ChildCreated {};
// Closes the frame without asking.
struct CloseFrame {};
// A ruler scrolled (the rulers keep nothing of it yet).
struct RulerScroll {};
// The mouse in screen coordinates; x 0 or y at most 0 hides the rulers' markers.
struct RulerCursor {
    int x = 0;
    int y = 0;
};
// The view's zoom, numerator over denominator (0/0 when a live view's layout changed).
struct RulerScale {
    int numerator = 0;
    int denominator = 0;
};
// The display settings changed (grid, colours): redraw.
struct SettingsChanged {};
// A unit event of the layers (the unit table, the current unit) told to every window.
struct LayerUnitEvent {
    LayerEventCode code = LayerEventUnitTableChanged;
};
// A camera frame shows another device: its path and name (either may be missing, which is
// not the same as empty) and session kind.
struct SwitchCamera {
    std::optional<std::wstring> path;
    std::optional<std::wstring> name;
    int kind = 0;
};
// A camera frame plays a video file or a stream's address.
struct OpenVideoFile {
    std::wstring path;
    bool url = false;
};
// A camera frame shows a broadcast at this address.
struct OpenBroadcast {
    std::wstring address;
};
// The frame opens the session its last switch or open put in place.
struct OpenSession {};
// The camera library's notification code, posted from its thread by CameraNotifyCallback.
struct CameraNotify {
    std::uint32_t code = 0;
};
// A still request of the capture layer's hot key or button: 0 capture, 1 save as, 2 quick
// save, 3 quick save and open.
struct CaptureRequest {
    int code = 0;
};
// The video overlay's settings changed: 1 the marker geometry, 2 the marker texts.
struct MarkerChanged {
    int part = 0;
};
// The resolution table or the frame's calibration changed.
struct CalibrationChanged {
    WPARAM table = 0;   // 1 when the table itself was saved
    LPARAM toolbar = 0; // 1 when the toolbar's choice changed
};

// ---- to a view ----

// Opens the file (sent; the result is 1 when it opened).
struct ViewOpen {
    std::wstring path;
};
// The view's set becomes the active layer set.
struct ViewCurrent {};
// A drawing tool is dropped half-done.
struct CancelTool {};
// Redraw the picture (the crosshair too).
struct ViewRedraw {};
// The capture layer's state (one of the STROVID_STATE values), to the frame and the view.
struct CaptureState {
    int state = 0;
};
// The capture layer's event code and its value.
struct CameraEvent {
    int code = 0;
    LPARAM value = 0;
};
// The live layout changed, to the frame or the view; `sizeChanged` when the video size may
// have changed too (the view reads it again, the frame's rulers and scale just follow).
struct LiveLayout {
    bool sizeChanged = false;
};
// A frame was delivered to the view.
struct NewFrame {};

// ---- to the download dialog ----

// The download's progress in percent, or its end.
struct DownloadProgress {
    WPARAM percent = 0; // above 100 shows as 100
    bool ended = false;
};
