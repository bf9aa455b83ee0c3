// Private window messages of the application (their numbers, in the WM_USER range). One
// list for every window; a number that two receivers read differently has both names.
#pragma once

class wxWindow;

#include "win/WinTypes.h"

constexpr UINT WMU_FRAME_OPEN = 1125; // to the main frame: open the path in wParam (heap block) through OpenFile
constexpr UINT WMU_CAPTURE_STATE = 1126;
constexpr UINT WMU_CORRECTION_PROGRESS = 1127;
constexpr UINT WMU_CAMERA_EVENT = 1128;
constexpr UINT WMU_THUMBNAILS_LOADED = 1129;
constexpr UINT WMU_LIVE_LAYOUT = 1131;
constexpr UINT WMU_VIDEO_FRAME_ACTIVE = 1132;
constexpr UINT WMU_BROWSE_FRAME_ACTIVE = 1133;
constexpr UINT WMU_IMAGE_FRAME_ACTIVE = 1134;
constexpr UINT WMU_BROWSE_FILES_CHANGED = 1135;
constexpr UINT WMU_OPEN_IMAGE_DIB = 1141;
constexpr UINT WMU_UPDATE_UI = 1145;
constexpr UINT WMU_CLOSE_FRAMES = 1146;
// The record of WMU_CLOSE_FRAMES (wParam; lParam 0 show, 1 release one, 2 release all): a
// result window shown and held open while its producer works on it.
struct ResultWindowRecord {
    wxWindow* window;  // the view showing the result, filled in by "show"
    const void* image; // PackedDib, the producer's (copied)
    double resolution;
};
constexpr UINT WMU_PANE_COMMAND = 1151;
constexpr UINT WMU_PANE_VIEW_OPTION = 1152;
constexpr UINT WMU_RESOLUTION_CHANGED = 1153;
constexpr UINT WMU_FLIP_CHANGED = 1154;
constexpr UINT WMU_STITCH_DONE = 1155;
constexpr UINT WMU_BROWSE_STITCH_DONE = 1156;
constexpr UINT WMU_HDR_DONE = 1159;
constexpr UINT WMU_THUMBNAIL_FRAME_ACTIVE = 1161;
constexpr UINT WMU_STITCH_FRAME_ACTIVE = 1162;
constexpr UINT WMU_EDF_FRAME_ACTIVE = 1163;
constexpr UINT WMU_DEVICES_CHANGED = 1164;
constexpr UINT WMU_UPDATE_READY = 1165;
// To the histogram pane: a new LiveHistogramCounts (wParam), its code (lParam). A number of its
// own: what an undelivered one carries is deleted, and a dark-field capture's progress (1127,
// a count) posted to a camera window that had closed was deleted as a block and ended the
// program when both had the one number.
constexpr UINT WMU_LIVE_HISTOGRAM = 1166;
constexpr UINT WMU_STATUSBAR_MENU = 1324;
constexpr UINT WMU_CHILD_CLOSED = 1325;
constexpr UINT WMU_REFRESH_DEVICE_LIST = 1426;
constexpr UINT WMU_OPEN_CAMERA = 1427;
constexpr UINT WMU_OPEN_VIDEO = 1428;
constexpr UINT WMU_CAMERA_OPEN_FAILED = 1429;
constexpr UINT WMU_REBUILD_CAMERA_PANE = 1524;
constexpr UINT WMU_CLOSE_OTHER_FRAMES = 1924;
constexpr UINT WMU_SHOW_PANE = 1927;
constexpr UINT WMU_PROGRESS = 1929;
constexpr UINT WMU_FRAME_POSITION = 1930;
constexpr UINT WMU_PROCESS_ERROR = 1933;
// Live stitching: a processed frame (a StitchFrameRecord in wParam, freed by the receiver)
// and a failure (wParam 2 or 4 out of memory, else a general failure).
constexpr UINT WMU_COMPOSE_FRAME = 1931;
constexpr UINT WMU_STITCH_FAILED = 1932;
// Live EDF: the inset's size setting changed ("EDF"/"Size" is read again).
constexpr UINT WMU_EDF_DISPLAY_CHANGED = 1934;
constexpr UINT WMU_EDF_RESULT = 2028;
// The batch EDF job's progress to its dialog: wParam the item, lParam the code.
constexpr UINT WMU_EDF_PROGRESS = 2030;
constexpr UINT WMU_NEW_FRAME = 2124;
constexpr UINT WMU_CAPTURE_REQUEST = 2125;
constexpr UINT WMU_GREYCAL_PROGRESS = 2135;
constexpr UINT WMU_NET_STILL_IMAGE = 2137;

// Composition dialogs (stitching, HDR, video stacking)
constexpr UINT WMU_STACKING_STATE = 1160; // to the stacking dialog itself: 0 start, 1 failed, 2 end, 3 frame
