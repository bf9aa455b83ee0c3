/* Quennet: the network-camera library (libquennet.so). It opens configured network cameras,
 * stream addresses (rtsp://, http://, https://) and video files ("*" + a UTF-8 path), and
 * pushes their frames as bottom-up 24-bit BGR rows to a callback on its own thread.
 *
 * The application and the capture layer load the library by file name and look its entry
 * points up by name; this header gives them the types. It compiles as C and as C++.
 * Results are HRESULTs (negative = failure); no exception leaves the library, every call is
 * thread-safe, and a handle that is not open is answered, never dereferenced. */
#ifndef QUENNET_QUENNET_H
#define QUENNET_QUENNET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QUENNET_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define QUENNET_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

typedef int32_t HRESULT;

#define QUENNET_S_OK ((HRESULT)0)
#define QUENNET_E_NOTIMPL ((HRESULT)0x80004001u)
#define QUENNET_E_POINTER ((HRESULT)0x80004003u)
#define QUENNET_E_ABORT ((HRESULT)0x80004004u)
#define QUENNET_E_FAIL ((HRESULT)0x80004005u)
#define QUENNET_E_HANDLE ((HRESULT)0x80070006u)
#define QUENNET_E_PENDING ((HRESULT)0x8000000Au)
#define QUENNET_E_INVALIDARG ((HRESULT)0x80070057u)
#define QUENNET_E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define QUENNET_RPC_E_WRONG_THREAD ((HRESULT)0x8001010Eu)

/* Process-wide flags of Quennet_PriFlag. */
#define QUENNET_FLAG_RTSP_OVER_TCP 0x01u /* RTSP carries RTP over its TCP connection */
#define QUENNET_FLAG_TRACE_ERRORS 0x08u  /* trace failures */
#define QUENNET_FLAG_TRACE_VERBOSE 0x10u /* trace failures and progress */
#define QUENNET_FLAG_FACTORY 0x20u       /* factory mode (stored only) */

/* Capability flags of NetCameraInfo.flags. */
#define QUENNET_CAP_STILL 0x8u
#define QUENNET_CAP_WB_CHECKBOX 0x10u
#define QUENNET_CAP_UVC 0x20u
#define QUENNET_CAP_WB_RGB_GAINS 0x40u
#define QUENNET_CAP_FOCUS 0x100u

/* Parameter ids (0..31). */
enum QuennetParameter {
    QUENNET_PARA_EXPOTIME = 1, /* microseconds */
    QUENNET_PARA_AGAIN = 2,
    QUENNET_PARA_AE_TARGET = 3,
    QUENNET_PARA_TEMP = 4,
    QUENNET_PARA_TINT = 5,
    QUENNET_PARA_CONTRAST = 6,
    QUENNET_PARA_HUE = 7,
    QUENNET_PARA_SATURATION = 8,
    QUENNET_PARA_BRIGHTNESS = 9,
    QUENNET_PARA_GAMMA = 10,
    QUENNET_PARA_AUTOEXPO = 11,
    QUENNET_PARA_AWB = 12,
    QUENNET_PARA_SAMPLING = 13,  /* 0 bin, else skip */
    QUENNET_PARA_POWERLINE = 14, /* 0 60 Hz, 1 50 Hz, 2 DC */
    QUENNET_PARA_BITRATE = 15,
    QUENNET_PARA_LOWLIGHT = 17,
    QUENNET_PARA_SHARPNESS = 18,
    QUENNET_PARA_RGAIN = 19,
    QUENNET_PARA_GGAIN = 20,
    QUENNET_PARA_BGAIN = 21,
    QUENNET_PARA_DENOISE = 22,
    QUENNET_PARA_CODEC = 24,
    QUENNET_PARA_FOCUS_POS = 25,
    QUENNET_PARA_FOCUS_MODE = 26,
    QUENNET_PARA_FOCUS_ZONE = 27,
    QUENNET_PARA_FOCUS_STATUS = 28, /* 1 focused, 2 focusing, 3 out of focus, 4 up, 5 down */
    QUENNET_PARA_FOCUS_RANGE = 29,
    QUENNET_PARA_COUNT = 32
};

/* One parameter's description; notHandled non-zero: the camera has no such parameter. */
typedef struct NetParamEntry {
    uint32_t notHandled;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
} NetParamEntry;

/* What a camera is (1160 bytes; the reserved bytes are zero). */
typedef struct NetCameraInfo {
    uint8_t reserved0[64];
    char serialNumber[128]; /* 8-bit text, always terminated */
    char model[256];        /* 8-bit text, always terminated */
    uint8_t reserved1[192];
    uint32_t zoneGrid; /* columns << 16 | rows */
    uint32_t flags;    /* QUENNET_CAP_... */
    NetParamEntry params[QUENNET_PARA_COUNT];
} NetCameraInfo;

QUENNET_STATIC_ASSERT(sizeof(NetParamEntry) == 16, "NetParamEntry is 16 bytes");
QUENNET_STATIC_ASSERT(offsetof(NetCameraInfo, serialNumber) == 64, "serial number at 64");
QUENNET_STATIC_ASSERT(offsetof(NetCameraInfo, model) == 192, "model at 192");
QUENNET_STATIC_ASSERT(offsetof(NetCameraInfo, reserved1) == 448, "reserved bytes at 448");
QUENNET_STATIC_ASSERT(offsetof(NetCameraInfo, zoneGrid) == 640, "zone grid at 640");
QUENNET_STATIC_ASSERT(offsetof(NetCameraInfo, flags) == 644, "flags at 644");
QUENNET_STATIC_ASSERT(offsetof(NetCameraInfo, params) == 648, "parameter table at 648");
QUENNET_STATIC_ASSERT(sizeof(NetCameraInfo) == 1160, "NetCameraInfo is 1160 bytes");

/* The 40-byte bitmap header of frames and stills, laid out like the Windows
 * BITMAPINFOHEADER. */
typedef struct QuennetBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} QuennetBitmapInfoHeader;
QUENNET_STATIC_ASSERT(sizeof(QuennetBitmapInfoHeader) == 40, "bitmap header is 40 bytes");

/* An open instance: opaque; only the library's own table gives it meaning. */
typedef struct QuennetInstance* HQUENNET;

/* A frame: bottom-up rows padded to 4 bytes, valid during the call only. The end of the
 * stream is one call with null pixels and a null header. */
typedef void (*QuennetFrameCallback)(const void* pixels, const QuennetBitmapInfoHeader* header, void* context);
/* A parameter change reported by the camera (id 0..31). */
typedef void (*QuennetEventCallback)(void* context, int32_t id, int32_t value);
/* A still: called exactly once per accepted request. A failure has null data, size 0 and a
 * header that is zero but for biSize 40. */
typedef void (*QuennetStillCallback)(void* context, const void* data, uint32_t size,
                                     const QuennetBitmapInfoHeader* header, int32_t code);

/* One configured network camera of Quennet_Enum. */
typedef struct QuennetCameraEntry {
    char* id;   /* "quennet#<key>", for Quennet_Open */
    char* name; /* display name; " (!)" added when the address cannot be used */
} QuennetCameraEntry;

/* "*" + UTF-8 path: a video file; an id of Quennet_Enum: a configured camera; an rtsp://,
 * http:// or https:// address: a stream. Null on failure. */
HQUENNET Quennet_Open(const char* name);
/* Sets word = value | (word & ~clearMask) and returns the new word. */
uint32_t Quennet_PriFlag(uint32_t value, uint32_t clearMask);
/* Starts delivery on the instance's own thread. `event` may be null. */
HRESULT Quennet_StartPushMode(HQUENNET instance, QuennetFrameCallback frame, QuennetEventCallback event, void* context);
/* Stops delivery, waits for the instance's threads and frees it. No callback runs after
 * it returns. From the instance's own callback thread: QUENNET_RPC_E_WRONG_THREAD. */
HRESULT Quennet_Stop(HQUENNET instance);
HRESULT Quennet_get_Chrome(HQUENNET instance, int32_t* grey);
HRESULT Quennet_put_Chrome(HQUENNET instance, int32_t grey);
HRESULT Quennet_get_Negative(HQUENNET instance, int32_t* on);
HRESULT Quennet_put_Negative(HQUENNET instance, int32_t on);
HRESULT Quennet_get_HFlip(HQUENNET instance, int32_t* on);
HRESULT Quennet_put_HFlip(HQUENNET instance, int32_t on);
HRESULT Quennet_get_VFlip(HQUENNET instance, int32_t* on);
HRESULT Quennet_put_VFlip(HQUENNET instance, int32_t on);
/* Milliseconds. Streams have no duration (negative). */
HRESULT Quennet_get_Duration(HQUENNET instance, int32_t* milliseconds);
HRESULT Quennet_get_Pos(HQUENNET instance, int32_t* milliseconds);
/* The record, copied whole; all zero for a handle that is not open. */
NetCameraInfo Quennet_get_Inst(HQUENNET instance);
HRESULT Quennet_get_Para(HQUENNET instance, int32_t id, int32_t* value);
HRESULT Quennet_put_Para(HQUENNET instance, int32_t id, int32_t value);
/* The stream's frame size once known (negative before); the still size (0 x 0 without). */
HRESULT Quennet_get_Size(HQUENNET instance, int32_t* width, int32_t* height);
HRESULT Quennet_get_CapSize(HQUENNET instance, int32_t* width, int32_t* height);
/* Asks for a still; `callback` runs once on a library thread with `context` and `code`. */
HRESULT Quennet_Capture(HQUENNET instance, void* context, QuennetStillCallback callback, int32_t code);
/* The stream's codec as a FourCC ("H264", "MJPG", ...). */
HRESULT Quennet_get_Codec(HQUENNET instance, uint32_t* fourcc);
/* The configured cameras, ended by an entry with a null id; free with Quennet_FreeEnum. */
QuennetCameraEntry* Quennet_Enum(void);
void Quennet_FreeEnum(QuennetCameraEntry* list);

#ifdef __cplusplus
}
#endif

#endif /* QUENNET_QUENNET_H */
