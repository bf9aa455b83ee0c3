// Pieces of Strovid that meet inside the library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "strovid/Session.h"

class wxDC;
class wxBitmap;

namespace strovid {

// Drawing (Draw.cpp).
bool DrawFrame(const Session* session, const Frame& frame, const OverlayLayer* layer, wxDC& dc, const RECT& rect);
void ForgetDrawCache(const Session* session);
// The drawing pass alone: the part of the rectangle from (x0, y0) the bitmap's size, with the
// frame's column of each bitmap column given.
bool ConvertForDraw(const Frame& frame, const OverlayLayer* layer, const RECT& rect, int x0, int y0,
                    const std::vector<int>& columns, wxBitmap& bitmap);

// Kind 4: a video file through OpenCV's FFmpeg reader.
std::unique_ptr<Source> MakeFileSource(const std::wstring& path);

// Kind 1: a camera of the camera library.
std::unique_ptr<Source> MakeCameraSource(const std::wstring& id, Session& session);

// Kinds 2, 5, 6: the network seam.
std::unique_ptr<Source> MakeNetworkSource(int kind, const std::wstring& address);

// Kind 3: a V4L2 device.
struct V4l2StartFlags {
    int format = 0; // 0 automatic, 1 MJPEG, 2 YUYV, 3 GREY, 4 NV12, 5 RGB24
    int size = 0;   // 0 automatic (the largest), 1 largest, 2 smallest, 3 nearest 1280x720
    int buffers = 0;
};
std::unique_ptr<Source> MakeV4l2Source(const std::wstring& id, V4l2StartFlags flags);

} // namespace strovid
