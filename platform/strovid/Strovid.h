// Strovid: the capture layer. Sessions on a camera of the camera library (kind 1), a V4L2
// device (kind 3), a video file (kind 4) or a network source (kinds 2, 5, 6); frame buffers,
// drawing the live frame into a DC, still grabbing, recording, markers and watermark,
// device enumeration and arrival, and the WMU_... messages posted to the application.
//
// Windows are HWNDs of platform/ui (a wxWindow deriving from ui::MessageTarget); messages go
// out through its thread-safe PostMessage. Every call is made on the user-interface thread
// unless its comment says otherwise. A null session is always accepted: queries answer 0,
// false or a negative result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinTypes.h"

class wxDC;
struct HKEY__;
using HKEY = HKEY__*;

struct StrovidSession;
using HSTROVID = StrovidSession*;

// Session kinds (the application's SessionKind).
constexpr int STROVID_KIND_CAMERA = 1;    // camera of the camera library
constexpr int STROVID_KIND_NETWORK = 2;   // network camera (network seam)
constexpr int STROVID_KIND_DEVICE = 3;    // V4L2 capture device
constexpr int STROVID_KIND_FILE = 4;      // video file
constexpr int STROVID_KIND_BROADCAST = 5; // watching a broadcast (network seam)
constexpr int STROVID_KIND_URL = 6;       // stream address (network seam)

// Failure codes of strovid_start the application maps to texts.
constexpr HRESULT STROVID_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT STROVID_E_NOT_VIDEO = static_cast<HRESULT>(0x80040265u);

// Session states.
constexpr int STROVID_STATE_IDLE = 0;
constexpr int STROVID_STATE_RUNNING = 1;
constexpr int STROVID_STATE_PAUSED = 2;
constexpr int STROVID_STATE_ENDED = 3;

// WMU_CAMERA_EVENT codes Strovid posts itself (the camera library's 9, 10 and 128..130 are
// forwarded as they come).
constexpr int STROVID_EVENT_TRIGGERED = 7;
constexpr int STROVID_EVENT_DFC_DONE = 10;
constexpr int STROVID_EVENT_ERROR = 128;
constexpr int STROVID_EVENT_DEVICE_GONE = 129;
constexpr int STROVID_EVENT_NO_FRAME = 130;
constexpr int STROVID_EVENT_NEW_SIZE = 0x8001;

// WMU_CAPTURE_STATE values.
constexpr int STROVID_CAPTURE_STARTED = 0;
constexpr int STROVID_CAPTURE_ENDED = 1;
constexpr int STROVID_BROADCAST_CHANGED = 2;
constexpr int STROVID_PLAYBACK_ENDED = 3;

// Capture formats (the application's CaptureFormat).
constexpr int STROVID_FORMAT_RGB24 = 0;
constexpr int STROVID_FORMAT_RAW = 1;
constexpr int STROVID_FORMAT_RGB48 = 2;

// One enumerated device. The array strovid_enum_device returns ends with a null id.
struct StrovidDeviceInfo {
    wchar_t* id;
    wchar_t* name;
    int kind;
};

// What the application hands to strovid_device: path (device id or address), name, kind.
struct DeviceRequest {
    wchar_t* path;
    wchar_t* name;
    int kind;
};

// One capability record: 80 bytes, width at byte 4 and height at byte 8.
struct StrovidCapability {
    uint32_t fourcc;      // V4L2 pixel format, or the camera library's FourCC; 0 when none
    int32_t width;        // pixels
    int32_t height;       // pixels
    int32_t bitCount;     // bits per pixel of the source format (0 unknown)
    int64_t minInterval;  // shortest frame interval in 100-ns units (0 unknown)
    int64_t maxInterval;  // longest frame interval in 100-ns units (0 unknown)
    int32_t index;        // kind 1: the resolution index; kind 3: the format's index
    uint8_t reserved[44]; // zero
};
static_assert(sizeof(StrovidCapability) == 80);
static_assert(offsetof(StrovidCapability, width) == 4 && offsetof(StrovidCapability, height) == 8);

// The geometric marker drawn into live video.
struct MarkerGeometry {
    int32_t type; // 0 none, 1 cross, 2 rectangle, 3 circle, 4 cross+rectangle, 5 cross+circle
    COLORREF color;
    int32_t flags;  // bit 0: graduated scale
    uint32_t size1; // per type: cross width / rectangle width / radius (percent of the frame height, 1..100)
    uint32_t size2;
    uint32_t size3;
    uint32_t size4;
    int32_t x;        // offset from the centre, percent of half the frame width, -50..50
    int32_t y;        // percent of half the frame height, -50..50
    int32_t rotation; // thousandths of a degree, 0..360000
};
static_assert(sizeof(MarkerGeometry) == 40);

// The text overlay.
struct MarkerTextSettings {
    int32_t position;   // 1 left-top, 2 right-top, 3 left-bottom, 4 right-bottom
    int32_t fontSize;   // 0..6
    int32_t fontWeight; // 0 normal, 1 bold, 2 heavy
    int32_t background; // 0 transparent, 1 black, 2 white
    int32_t scaleSize;  // 0..6
    int32_t showScale;  // 0/1
    int32_t showMagnification;
    COLORREF scaleColor;
    int32_t dateTimeType; // 0 none, 1 short date, 2 long date, 3 numeric date
    COLORREF dateTimeColor;
    int32_t showClarity; // 0/1
    COLORREF clarityColor;
};
static_assert(sizeof(MarkerTextSettings) == 48);

// ---- life cycle --------------------------------------------------------------------------
int strovid_init(HKEY root, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                 const wchar_t* cameraLibrary, const wchar_t* sdkPrefix, const wchar_t* networkLibrary,
                 UINT msgCameraEvent, UINT msgLiveLayout, UINT msgCaptureState, UINT msgCorrectionProgress,
                 UINT msgNewFrame, int networkCameras, int astronomyMode, HWND mainFrame, UINT msgDevicesChanged,
                 int reserved, int direct2d, int rgbGain);
void strovid_fini();
void marker_init(HKEY root, const wchar_t* maker, const wchar_t* product);
void marker_fini();
void strovid_factorymode(int on);
// Frame-rate limit 0..63 (0: none) and compressed-recording bitrate baseline 10..200 %.
void strovid_get_framerate(int* limit, int* baseline);
void strovid_set_framerate(int limit, int baseline);

// ---- devices ------------------------------------------------------------------------------
StrovidDeviceInfo* strovid_enum_device(const wchar_t* pattern);
void strovid_free_dsvi(StrovidDeviceInfo* list);

// ---- sessions ------------------------------------------------------------------------------
HSTROVID strovid_device(HWND frame, HWND view, const DeviceRequest* request);
HSTROVID strovid_file(HWND frame, HWND view, const wchar_t* path);
// V4L2 start bytes (kind 3; 0 = automatic):
//   flagA: preferred pixel format: 1 MJPEG, 2 YUYV, 3 GREY, 4 NV12, 5 RGB24;
//   flagB: start size: 1 the largest, 2 the smallest, 3 the one nearest 1280x720;
//   third: buffers to queue, 2..16.
HRESULT strovid_start(HSTROVID session, HWND frame, UINT msgCaptureRequest, BYTE flagA, BYTE flagB, BYTE third);
void strovid_stop(HSTROVID session);
void* strovid_get_interface(HSTROVID session, const GUID* iid);
void strovid_reset(HSTROVID session);
int strovid_notify(HSTROVID session);
void strovid_diagnose(HSTROVID session, HWND parent);
int strovid_dialog(HSTROVID session, int page);
int strovid_fdialog(HSTROVID session);
int strovid_openbroadcat(HWND parent, wchar_t* address, int capacity);

// ---- state -------------------------------------------------------------------------------
int strovid_get_state(HSTROVID session);
int strovid_set_state(HSTROVID session, int state);
int strovid_fpreviewing(HSTROVID session);
int strovid_fcapturing(HSTROVID session);
int strovid_fbroadcasting(HSTROVID session);
int strovid_fsource(HSTROVID session);
int strovid_has_stillimage(HSTROVID session);
int strovid_has_dfc(HSTROVID session);
int strovid_is_dfc(HSTROVID session);

// ---- sizes and capabilities ----------------------------------------------------------------
bool strovid_video_size(HSTROVID session, int* width, int* height);
bool strovid_stillimage_size(HSTROVID session, int* width, int* height);
int strovid_get_capability(HSTROVID session, StrovidCapability** list);
int strovid_get_stillimage_capability(HSTROVID session, StrovidCapability** list);
void strovid_free_capability(StrovidCapability* list);
HRESULT strovid_set_esize(HSTROVID session, unsigned value, int still);
HRESULT strovid_put_capture(HSTROVID session, int format);

// ---- drawing ------------------------------------------------------------------------------
bool strovid_draw_gdi(HSTROVID session, wxDC& dc, const RECT* rect, int frameWidth, int frameHeight);
int strovid_draw_buffered(HSTROVID session);
// Samples of the current frame at the points (x, y from the top-left): `samples` takes 3 per
// point (blue, green, red) and the count of samples written is returned; negative without a
// frame. *fullScale is 255 or 2^bits - 1.
int strovid_get_pixel(HSTROVID session, const POINT* points, int count, unsigned* samples, unsigned* fullScale);

// ---- grabbing and stills ------------------------------------------------------------------
int strovid_can_grabber(HSTROVID session, int format);
// The picture inside the margins left, top, right and bottom (each from its own edge; 0: the
// edge) is written, the rest of the buffer's picture left as it was.
bool strovid_grabber(HSTROVID session, void* buffer, std::size_t bufferSize, int format, int still, int left, int top,
                     int right, int bottom);
// While on, every delivered frame is announced to the view (WMU_NEW_FRAME), none skipped for a
// UI thread behind the camera, up to a backlog of frames held for it; a grab in the handler of
// such a message takes the frame it announced.
void strovid_announce_every_frame(HSTROVID session, int on);
int strovid_can_grabber_stillimage(HSTROVID session);
bool strovid_grabber_stillimage(HSTROVID session, LPARAM code);

// ---- recording -----------------------------------------------------------------------------
// What one pixel of the session's frames spans on the sensor, numerator / denominator sensor
// pixels (2, 1: binned by 2). AVI and MP4 recordings started afterwards carry it; a recording
// that carries one, opened as a video file, reports the sensor size it stands for as its
// capability.
void strovid_put_pixel_ratio(HSTROVID session, int numerator, int denominator);
int strovid_start_capture_micro(HSTROVID session, BYTE ffmpegPreferred, BYTE quickRecord, BYTE* showRename);
// The folder recordings go to until the user chooses one in the record dialog (the
// application's capture naming); null or empty: the system's temporary folder.
void strovid_put_default_record_folder(const wchar_t* folder);
int strovid_start_capture_astro(HSTROVID session, const wchar_t* path, DWORD seconds, DWORD frames);
void strovid_stop_capture(HSTROVID session);
DWORD strovid_lcapstarttime(HSTROVID session);
DWORD strovid_dwtimelimit(HSTROVID session);
DWORD strovid_dwframelimit(HSTROVID session);
DWORD strovid_dwframecount(HSTROVID session);
DWORD strovid_filesize(HSTROVID session);
const wchar_t* strovid_filepath(HSTROVID session);
void strovid_get_property(HSTROVID session, wchar_t* frames, wchar_t* rate);
void strovid_record_file_options(HWND parent);
void strovid_record_dir_options(HWND parent);
void strovid_put_trigger(HSTROVID session, int mode, int state);

// ---- playback (kind 4) ----------------------------------------------------------------------
LONGLONG strovid_get_seek(HSTROVID session);
LONGLONG strovid_get_pos(HSTROVID session);
HRESULT strovid_set_pos(HSTROVID session, LONGLONG position);

// ---- broadcast ------------------------------------------------------------------------------
HRESULT strovid_start_broadcast(HSTROVID session);
void strovid_stop_broadcast(HSTROVID session);

// ---- markers, text overlay, watermark, scale --------------------------------------------------
MarkerGeometry marker_get_markergeo();
void marker_set_markergeo(const MarkerGeometry* geometry);
MarkerTextSettings marker_get_markertxt();
void marker_set_markertxt(const MarkerTextSettings* settings);
int marker_get_captureafter();
void marker_set_captureafter(int on);
void strovid_set_markergeo(HSTROVID session, const MarkerGeometry* geometry);
void strovid_set_markertxt(HSTROVID session, const MarkerTextSettings* settings);
int strovid_markergeo_can(HSTROVID session);
POINT strovid_markergeo_move(HSTROVID session, int dx, int dy);
HRESULT strovid_set_water(HSTROVID session, unsigned transparency, const BITMAPINFOHEADER* image);
int strovid_water_can(HSTROVID session);
POINT strovid_water_move(HSTROVID session, int dx, int dy);
int strovid_water_rotate(HSTROVID session, int step);
void strovid_water_movedlg(HSTROVID session, HWND parent);
void strovid_water_rotatedlg(HSTROVID session, HWND parent);
void strovid_set_scale(HSTROVID session, int liveLength, const wchar_t* liveText, int stillLength,
                       const wchar_t* stillText, const wchar_t* magnification);
void strovid_set_tick(HSTROVID session, int tick);

// ---- device properties (kind 3) ---------------------------------------------------------------
HRESULT strovid_get_fbs(HSTROVID session, unsigned number, long* value);
HRESULT strovid_put_fbs(HSTROVID session, unsigned number, long value);
HRESULT strovid_get_nxp(HSTROVID session, unsigned number, long* value);
HRESULT strovid_put_nxp(HSTROVID session, unsigned number, long value);
HRESULT strovid_range_nxp(HSTROVID session, unsigned number, long* minimum, long* maximum, long* step,
                          long* defaultValue);
int strovid_get_flip(HSTROVID session);
void strovid_put_flip(HSTROVID session, int bits, int mask);
int strovid_get_chrome(HSTROVID session);
void strovid_put_chrome(HSTROVID session, int grey);
int strovid_get_negative(HSTROVID session);
void strovid_put_negative(HSTROVID session, int on);

// ---- corrections, measurement, feeds ------------------------------------------------------------
void strovid_dfc_enable(HSTROVID session, int on);
HRESULT strovid_dfc_capture(HSTROVID session, int frames);
HRESULT strovid_dfc_import(HSTROVID session, const wchar_t* path);
HRESULT strovid_dfc_export(HSTROVID session, const wchar_t* path);
void strovid_set_greycalibration(HSTROVID session, const RECT* rect, HWND window, UINT message);

// Live stacking: `frame` gets every frame on Strovid's frame thread (DIB rows padded to 4,
// bottom-up, 8 or 16 bits per channel). The display pair lets the stacker replace the drawn
// (and grabbed) picture: type 16, unpadded rows in the order the frames gave them.
// With null functions the feed stops; the call returns once no callback runs any more.
using StrovidStackFrame = void (*)(void* context, const void* pixels, int width, int height, int bitsPerChannel,
                                   int stride);
using StrovidDisplayFunc = void (*)(void* displayContext, int width, int height, int type, const void* pixels);
struct StrovidDisplayPair {
    StrovidDisplayFunc function;
    void* context;
};
void strovid_livestack(HSTROVID session, StrovidStackFrame frame, void* context, StrovidDisplayPair* display);
// Non-zero while the live view shows the live stack's picture (24-bit colour; no raw copy or
// deep samples behind it), so what is grabbed from the view is that picture.
int strovid_showing_stack(HSTROVID session);
// Stitching feed: 24-bit BGR rows of width * 3 bytes, unpadded, bottom-up. (session, null, null)
// stops and returns once no callback runs any more.
using StrovidStitchFunc = void (*)(void* context, const void* pixels, int width, int height);
void strovid_stitchedf(HSTROVID session, StrovidStitchFunc callback, void* context);
