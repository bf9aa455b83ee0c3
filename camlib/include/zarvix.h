/* zarvix: the camera library's C interface.
 *
 * This header is the only one a user of the library needs. It compiles as C and as C++.
 * Strings are UTF-8 (the Windows build took wide strings); every function that can fail
 * answers an HRESULT (0 = S_OK, negative = failure). No exception ever leaves the library.
 */
#ifndef ZARVIX_H
#define ZARVIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZARVIX_BUILDING)
#define ZARVIX_API __attribute__((visibility("default")))
#else
#define ZARVIX_API
#endif

/* ---- Model records ------------------------------------------------------------------
 * What the library knows of a camera model, one record per registry row. Enumeration
 * entries point at a record (or, for Zarvix_Enum, a short record) and the camera object
 * hands its record out; records live as long as the process and are never written after
 * the library has loaded. The layouts are those of the Windows build, field by field. */
#include "zarvix_flags.h"

typedef struct ModelResolution {
    uint32_t width;
    uint32_t height;
} ModelResolution;

#define ZARVIX_MAX_RESOLUTIONS 16

typedef struct ModelRecord {
    const char* name; /* display name, UTF-8 (ASCII in every row) */
    /* With the bits registration derives. 8-aligned on 32-bit builds too, as on Windows,
     * so both builds have 176 bytes (4 carry nothing: after name on 32-bit, at the end on
     * 64-bit). */
    ModelFlags flags __attribute__((aligned(8)));
    uint32_t maxSpeed;     /* speed levels 0..maxSpeed */
    uint32_t previewCount; /* preview resolutions, the first entries of resolutions */
    uint32_t stillCount;   /* still resolutions (the first stillCount entries); 0: none */
    uint32_t maxFanSpeed;  /* 0: no fan */
    uint32_t ioCount;      /* I/O control codes 0..ioCount-1 */
    float pixelSizeX;      /* micrometres */
    float pixelSizeY;
    ModelResolution resolutions[ZARVIX_MAX_RESOLUTIONS]; /* entries past previewCount are 0 */
} ModelRecord;

typedef struct ModelRecordShort {
    const char* name; /* the record's name pointer */
    uint32_t flags;   /* the low 32 bits of the record's flags */
    uint32_t maxSpeed;
    uint32_t previewCount;
    uint32_t stillCount;
    ModelResolution resolutions[ZARVIX_MAX_RESOLUTIONS];
} ModelRecordShort;

#ifdef __cplusplus
#define ZARVIX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZARVIX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
ZARVIX_STATIC_ASSERT(offsetof(ModelRecord, flags) == 8 && offsetof(ModelRecord, maxSpeed) == 16 &&
                         offsetof(ModelRecord, previewCount) == 20 && offsetof(ModelRecord, stillCount) == 24 &&
                         offsetof(ModelRecord, maxFanSpeed) == 28 && offsetof(ModelRecord, ioCount) == 32 &&
                         offsetof(ModelRecord, pixelSizeX) == 36 && offsetof(ModelRecord, pixelSizeY) == 40 &&
                         offsetof(ModelRecord, resolutions) == 44 && sizeof(ModelRecord) == 176,
                     "ModelRecord layout (64-bit)");
ZARVIX_STATIC_ASSERT(offsetof(ModelRecordShort, flags) == 8 && offsetof(ModelRecordShort, maxSpeed) == 12 &&
                         offsetof(ModelRecordShort, previewCount) == 16 &&
                         offsetof(ModelRecordShort, stillCount) == 20 &&
                         offsetof(ModelRecordShort, resolutions) == 24 && sizeof(ModelRecordShort) == 152,
                     "ModelRecordShort layout (64-bit)");
#else
ZARVIX_STATIC_ASSERT(offsetof(ModelRecord, flags) == 8 && offsetof(ModelRecord, maxSpeed) == 16 &&
                         offsetof(ModelRecord, resolutions) == 44 && sizeof(ModelRecord) == 176,
                     "ModelRecord layout (32-bit)");
ZARVIX_STATIC_ASSERT(offsetof(ModelRecordShort, flags) == 4 && offsetof(ModelRecordShort, maxSpeed) == 8 &&
                         offsetof(ModelRecordShort, previewCount) == 12 &&
                         offsetof(ModelRecordShort, stillCount) == 16 &&
                         offsetof(ModelRecordShort, resolutions) == 20 && sizeof(ModelRecordShort) == 148,
                     "ModelRecordShort layout (32-bit)");
#endif
ZARVIX_STATIC_ASSERT(sizeof(ModelResolution) == 8, "ModelResolution layout");
/* ---- end of model records ---------------------------------------------------------- */

/* ---- Enumeration and open -------------------------------------------------------------
 * A camera object is opaque to C callers. CameraEnumRecord keeps the Windows build's 264
 * bytes and offsets; its two text fields hold UTF-8 with a terminating 0 (an id that does
 * not fit is not listed; a name that does not fit is cut before its " #n"). */
typedef struct IZarvix IZarvix;

#define ZARVIX_ENUM_TEXT 128

/* The most cameras Zarvix_EnumV2 lists: an array of this many records always holds its
 * list (cameras past it are left out). */
#define ZARVIX_MAX_CAMERAS 1024

typedef struct CameraEnumRecord {
    char displayName[ZARVIX_ENUM_TEXT]; /* the model name, " #n" appended when names repeat */
    char id[ZARVIX_ENUM_TEXT];          /* what Zarvix_Open accepts */
    union {
        const ModelRecord* model;           /* Zarvix_EnumV2 */
        const ModelRecordShort* modelShort; /* Zarvix_Enum */
    };
} CameraEnumRecord;

#if UINTPTR_MAX > 0xFFFFFFFFu
ZARVIX_STATIC_ASSERT(offsetof(CameraEnumRecord, id) == 128 && offsetof(CameraEnumRecord, model) == 256 &&
                         sizeof(CameraEnumRecord) == 264,
                     "CameraEnumRecord layout (64-bit)");
#else
ZARVIX_STATIC_ASSERT(offsetof(CameraEnumRecord, id) == 128 && offsetof(CameraEnumRecord, model) == 256 &&
                         sizeof(CameraEnumRecord) == 260,
                     "CameraEnumRecord layout (32-bit)");
#endif
/* ---- end of enumeration and open ----------------------------------------------------- */

/* ---- Camera object: codes, records and callbacks -------------------------------------
 * Results are HRESULTs. The codes carry a ZARVIX_ prefix so that this header can share a
 * translation unit with other headers that name the Windows codes themselves. */
typedef int32_t HRESULT;

#define ZARVIX_S_OK ((HRESULT)0)
#define ZARVIX_S_FALSE ((HRESULT)1)
#define ZARVIX_E_NOTIMPL ((HRESULT)0x80004001u)
#define ZARVIX_E_NOINTERFACE ((HRESULT)0x80004002u)
#define ZARVIX_E_POINTER ((HRESULT)0x80004003u)
#define ZARVIX_E_FAIL ((HRESULT)0x80004005u)
#define ZARVIX_E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define ZARVIX_E_PENDING ((HRESULT)0x8000000Au)
#define ZARVIX_E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define ZARVIX_E_INVALIDARG ((HRESULT)0x80070057u)
#define ZARVIX_RPC_E_WRONG_THREAD ((HRESULT)0x8001010Eu)
/* The camera was unplugged: every later operation that would reach it answers this
 * (ERROR_DEVICE_NOT_CONNECTED as an HRESULT). */
#define ZARVIX_E_DEVICE_GONE ((HRESULT)0x8007048Fu)

/* Events given to the event callback (or posted as the window message's wParam). */
#define ZARVIX_EVENT_EXPOSURE_CHANGED 1u
#define ZARVIX_EVENT_WB_TEMP_TINT 2u
#define ZARVIX_EVENT_COLOUR_MODE 3u
#define ZARVIX_EVENT_FRAME_READY 4u
#define ZARVIX_EVENT_STILL_READY 5u
#define ZARVIX_EVENT_WB_GAINS 6u
#define ZARVIX_EVENT_BLACK_LEVELS 8u
#define ZARVIX_EVENT_FLAT_FIELD_CHANGED 9u
#define ZARVIX_EVENT_DARK_FIELD_CHANGED 10u
#define ZARVIX_EVENT_STREAM_ERROR 128u
#define ZARVIX_EVENT_DEVICE_GONE 129u
#define ZARVIX_EVENT_NO_FRAME 130u
#define ZARVIX_EVENT_FACTORY_DEFAULTS 0x8001u

/* Option numbers of Zarvix_put_Option / Zarvix_get_Option. */
#define ZARVIX_OPTION_FRAME_WAIT_LIMIT 1u
#define ZARVIX_OPTION_WORKER_PRIORITY 2u
#define ZARVIX_OPTION_PROCESSING_KIND 3u
#define ZARVIX_OPTION_RAW_OUTPUT 4u
#define ZARVIX_OPTION_HISTOGRAM_MODE 5u
#define ZARVIX_OPTION_BITDEPTH 6u
#define ZARVIX_OPTION_FAN_LEVEL 7u
#define ZARVIX_OPTION_COOLER_ON 8u
#define ZARVIX_OPTION_LINEAR_TABLE 9u
#define ZARVIX_OPTION_TONE_CURVE 10u
#define ZARVIX_OPTION_TRIGGER 11u
#define ZARVIX_OPTION_RGB 12u
#define ZARVIX_OPTION_MATRIX_SWITCH 13u
#define ZARVIX_OPTION_INITIAL_GAINS 14u
#define ZARVIX_OPTION_COOLER_TARGET 15u
#define ZARVIX_AUTOEXP_POLICY 16u
#define ZARVIX_OPTION_FPS_LIMIT 17u
#define ZARVIX_OPTION_DEMOSAIC_BOTH 18u
#define ZARVIX_OPTION_DEMOSAIC_LIVE 19u
#define ZARVIX_OPTION_DEMOSAIC_SNAP 20u
#define ZARVIX_OPTION_BLACK_OFFSET 21u
#define ZARVIX_OPTION_BAND_WORKERS 22u
#define ZARVIX_OPTION_BINNING 23u
#define ZARVIX_OPTION_ROTATE 24u
#define ZARVIX_OPTION_CONVERSION_GAIN 25u
#define ZARVIX_OPTION_TRANSFER_FORMAT 26u
#define ZARVIX_OPTION_FLAT_FIELD 27u
#define ZARVIX_OPTION_CAMERA_ISP_MODE 28u
#define ZARVIX_OPTION_DARK_FIELD 29u
#define ZARVIX_OPTION_UNSHARP_MASK 30u
#define ZARVIX_OPTION_FACTORY 31u
#define ZARVIX_OPTION_FPGA_REV_READ 32u
#define ZARVIX_OPTION_MODEL_CONSTANT 33u
#define ZARVIX_DEVICE_RESET 34u
#define ZARVIX_UPSIDE_DOWN 35u
#define ZARVIX_OPTION_RAW_BLACK_OFFSET 0x80000015u

/* A rectangle in pixels, laid out like the Windows RECT. */
typedef struct ZarvixRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} ZarvixRect;

/* The 40-byte bitmap header handed to the data callbacks, laid out like the Windows
 * BITMAPINFOHEADER. Raw frames carry their FourCC in compression. */
typedef struct ZarvixBitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
} ZarvixBitmapInfoHeader;

/* What the V2 callbacks and pulls report of a frame. */
typedef struct FrameDescriptor {
    uint32_t width;
    uint32_t height;
    uint32_t flag; /* bit 0: sequence is valid */
    uint32_t sequence;
    uint64_t timestamp;
} FrameDescriptor;

/* A queued pull buffer handed out by AcquirePreviewFrame/AcquireStillFrame. */
typedef struct FrameRecord {
    void* data;
    FrameDescriptor info;
    uint8_t pixelFormat;
    uint8_t fromStillPool;
} FrameRecord;

/* The shared-texture descriptor of Zarvix_StartOclWithSharedTexture: two non-null
 * pointers owned by the OpenCL back end. */
typedef struct ZarvixSharedTexture {
    void* device;
    void* texture;
} ZarvixSharedTexture;

/* On Linux the descriptor's first pointer points to this surface record and the second to
 * the caller's pixel memory (rowPitch x height bytes), which stays valid until streaming
 * stops or put_SharedTexture replaces the descriptor. Each frame the caller takes lands in
 * it as rows top-down. format 0: 8-bit RGBA (bytes R, G, B, A); other values reserved. */
typedef struct ZarvixSurface {
    uint32_t width;
    uint32_t height;
    uint32_t rowPitch; /* bytes, at least 4 x width */
    uint32_t format;
} ZarvixSurface;

ZARVIX_STATIC_ASSERT(sizeof(ZarvixRect) == 16 && sizeof(ZarvixBitmapInfoHeader) == 40 &&
                         sizeof(FrameDescriptor) == 24 && offsetof(FrameDescriptor, timestamp) == 16,
                     "camera record layouts");

typedef void (*ZarvixDataCallback)(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* context);
typedef void (*ZarvixDataCallbackV2)(const void* frame, const FrameDescriptor* info, int still, void* context);
typedef void (*ZarvixDataCallbackEx)(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* rawCopy,
                                     void* extra, uint32_t pixelFormat, uint32_t fourcc, uint64_t snapContext,
                                     void* context);
/* Supplies the buffers of one frame (still 0 preview, 1 still); they stay the caller's. */
typedef void (*ZarvixBufferCallback)(int still, void** frame, void** rawCopy, void** extra, void* context);
typedef void (*ZarvixEventCallback)(uint32_t event, void* context);
typedef void (*ZarvixRawFrameCallback)(const void* data, const ZarvixRect* roi, uint32_t pixelFormat, void* context);
typedef void (*ZarvixExposureCallback)(void* context);
typedef void (*ZarvixChromeCallback)(void* context);
typedef void (*ZarvixTempTintCallback)(int temperature, int tint, void* context);
typedef void (*ZarvixBlackBalanceCallback)(const uint16_t levels[3], void* context);
typedef void (*ZarvixWhiteBalanceCallback)(const int32_t gains[3], void* context);
typedef void (*ZarvixNotifyCallback)(void* context, int32_t code);
/* Four 256-bin histograms (luma, red, green, blue) as fractions of the pixel count. */
typedef void (*ZarvixHistogramCallback)(const float* luma, const float* red, const float* green, const float* blue,
                                        void* context);
/* The counts of every processed frame at its full sample depth: code bits 0-4 = depth d
   (2^d bins), bit 15 set = one (grey) table, else three (red, green, blue) of 2^d counts
   each. The counts are valid only during the call. */
typedef void (*ZarvixLiveHistogramCallback)(const uint32_t* counts, uint32_t code, void* context);
/* The application's demosaic: nonzero when it filled the output. */
typedef int (*ZarvixDemosaicCallback)(uint32_t fourcc, int width, int height, const void* input, void* output,
                                      unsigned bits, void* context);
/* ---- end of camera object records ------------------------------------------------------ */

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text; the same constant pointer on every call, not to be freed. */
ZARVIX_API const char* Zarvix_Version(void);

/* Process-wide trace and behaviour mask (0x4 at load; 0x100 error traces, 0x200 all
 * traces). The mask becomes setBits | (mask & ~clearBits): a bit named in both ends set.
 * Answers 0. */
ZARVIX_API unsigned DllputPrivateFlag(unsigned setBits, unsigned clearBits);
ZARVIX_API unsigned DllgetPrivateFlag(void);

/* Stand-alone de-Bayer: a raw frame (rows top-down, no padding) into a bitmap with rows
 * top-down, samples blue, green, red (then a fourth for 32 and 64 bits, which the Bayer
 * paths leave as the buffer held it). fourcc holds four ASCII letters, the first in the
 * lowest byte: "RGGB", "BGGR", "GRBG" and every other value ("GBRG" included) are Bayer
 * mosaics; "YYYY" is grey; "YUY2" and "YUYV" are packed 4:2:2 in the byte order
 * Cr, Y1, Cb, Y2 and always give 24 bits a pixel without row padding. bits is the input
 * depth (8: bytes; 9..16: 16-bit samples, right-aligned); obpp is 24, 32, 48 or 64.
 * Unsupported combinations, null buffers and sizes <= 0 write nothing. */
ZARVIX_API void Zarvix_deBayerV2(unsigned fourcc, int width, int height, const void* input, void* output, uint8_t bits,
                                 uint8_t obpp);
/* Zarvix_deBayerV2 with 24 output bits. */
ZARVIX_API void Zarvix_deBayer(unsigned fourcc, int width, int height, const void* input, void* output, uint8_t bits);
/* Focus measure of an 8, 24 or 32-bit bitmap (rows padded to 4 bytes): the variance of
 * the luma over the central fifth; larger is sharper, 0.0 for invalid input. */
ZARVIX_API double Zarvix_calc_ClarityFactor(const void* image, int bitsPerPixel, int width, int height);

/* Enumeration: fills one record per connected camera (records may be NULL: only the
 * count) and answers the count, at most ZARVIX_MAX_CAMERAS. The function takes no capacity:
 * the array must hold ZARVIX_MAX_CAMERAS records (264 KiB, so not on a small stack), or, when
 * the caller sized it by an earlier count, a camera plugged in since overruns it. */
ZARVIX_API unsigned Zarvix_EnumV2(CameraEnumRecord* records);
ZARVIX_API unsigned DllEnumV2(CameraEnumRecord* records);
/* The first 16 cameras at most, with the short model record in the third field; answers
 * the number of records filled (names and ids only are written). */
ZARVIX_API unsigned Zarvix_Enum(CameraEnumRecord* records);
/* Opens a camera object without touching the device. id: an enumerated id, optionally
 * after one of the characters "$" (settings kept, RGB gains, auto exposure off by
 * default), "&" (kept, RGB gains, on), "!" (kept, temperature/tint, on), "@" (not kept,
 * RGB gains, on); without one: not kept, temperature/tint, on. NULL or a lone prefix
 * character opens the first camera listed. NULL on failure. */
ZARVIX_API IZarvix* Zarvix_Open(const char* id);
ZARVIX_API IZarvix* DllOpen(const char* id);
/* Opens the camera at an index of the enumeration; NULL when there is none. */
ZARVIX_API IZarvix* Zarvix_OpenByIndex(unsigned index);

/* The stand-alone ST4 guider, one per process: a connected camera with the guide port or
 * else the HID guide box. connect 1 connects (no change when already connected), 0
 * disconnects; answers 1 on success, 0 when nothing could be connected. Calls come from
 * one thread at a time. */
ZARVIX_API int DllST4Connect(int connect);
/* A pulse in direction 0..3 (4: stop) for durationMs milliseconds; 1 when sent, 0 when
 * refused (no guider, direction above 4, duration out of range) or failed. */
ZARVIX_API int DllST4PlusGuide(unsigned direction, unsigned durationMs);
/* 1 while a pulse runs, else 0 (also without a guider). */
ZARVIX_API int DllST4PlusGuideState(void);

/* ---- Camera functions ------------------------------------------------------------------
 * The first argument is the handle Zarvix_Open returned. A null handle answers
 * ZARVIX_E_INVALIDARG (as the value itself where a function returns a value) and
 * Zarvix_Close(NULL) does nothing. Each function runs one operation of the camera object. */
ZARVIX_API void Zarvix_Close(IZarvix* h);

/* Streaming. Push: frames arrive through the callback on the library's delivery thread.
 * Pull: the event callback (or the window message) announces frames to pull.
 * From inside the camera's own callbacks a stop is refused: Zarvix_Stop answers
 * ZARVIX_RPC_E_WRONG_THREAD and Zarvix_Close does nothing (the stream goes on). */
ZARVIX_API HRESULT Zarvix_StartPushMode(IZarvix* h, ZarvixDataCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_Start(IZarvix* h, ZarvixDataCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_StartPushModeV2(IZarvix* h, ZarvixDataCallbackV2 callback, void* context);
ZARVIX_API HRESULT Zarvix_StartPullModeWithCallback(IZarvix* h, ZarvixEventCallback callback, void* context);
ZARVIX_API HRESULT DllStartPullModeWithCallback(IZarvix* h, ZarvixEventCallback callback, void* context);
/* E_NOTIMPL in a process that offers no PostMessageW. */
ZARVIX_API HRESULT Zarvix_StartPullModeWithWndMsg(IZarvix* h, void* window, uint32_t message);
ZARVIX_API HRESULT Zarvix_StartOclWithSharedTexture(IZarvix* h, const ZarvixSharedTexture* texture,
                                                    ZarvixEventCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_Stop(IZarvix* h);
ZARVIX_API HRESULT Zarvix_Pause(IZarvix* h, int pause);
ZARVIX_API HRESULT Zarvix_Flush(IZarvix* h);
ZARVIX_API HRESULT Zarvix_PullImageV2(IZarvix* h, void* image, int bits, FrameDescriptor* info);
ZARVIX_API HRESULT Zarvix_PullImageWithRowPitchV2(IZarvix* h, void* image, int bits, int rowPitch,
                                                  FrameDescriptor* info);
ZARVIX_API HRESULT Zarvix_PullImageWithRowPitch(IZarvix* h, void* image, int bits, int rowPitch, int* width,
                                                int* height);
ZARVIX_API HRESULT Zarvix_PullImage(IZarvix* h, void* image, int bits, int* width, int* height);
ZARVIX_API HRESULT Zarvix_PullStillImageV2(IZarvix* h, void* image, int bits, FrameDescriptor* info);
ZARVIX_API HRESULT Zarvix_PullStillImageWithRowPitchV2(IZarvix* h, void* image, int bits, int rowPitch,
                                                       FrameDescriptor* info);
ZARVIX_API HRESULT Zarvix_PullStillImageWithRowPitch(IZarvix* h, void* image, int bits, int rowPitch, int* width,
                                                     int* height);
ZARVIX_API HRESULT Zarvix_PullStillImage(IZarvix* h, void* image, int bits, int* width, int* height);

/* Stills and trigger. */
ZARVIX_API HRESULT Zarvix_Snap(IZarvix* h, unsigned resolutionIndex);
ZARVIX_API HRESULT Zarvix_SnapN(IZarvix* h, unsigned resolutionIndex, unsigned count);
ZARVIX_API HRESULT Zarvix_Trigger(IZarvix* h, uint16_t frames); /* 0xFFFF: continuous */

/* Resolution, format, region and frame rate. */
ZARVIX_API HRESULT Zarvix_put_Size(IZarvix* h, int width, int height);
ZARVIX_API HRESULT Zarvix_get_Size(IZarvix* h, int* width, int* height);
ZARVIX_API HRESULT Zarvix_put_eSize(IZarvix* h, unsigned index);
ZARVIX_API HRESULT Zarvix_get_eSize(IZarvix* h, unsigned* index);
ZARVIX_API HRESULT Zarvix_get_ResolutionNumber(IZarvix* h);
ZARVIX_API HRESULT Zarvix_get_Resolution(IZarvix* h, unsigned index, int* width, int* height);
ZARVIX_API HRESULT Zarvix_get_ResolutionRatio(IZarvix* h, unsigned index, int* numerator, int* denominator);
ZARVIX_API HRESULT Zarvix_get_StillResolutionNumber(IZarvix* h);
ZARVIX_API HRESULT Zarvix_get_StillResolution(IZarvix* h, unsigned index, int* width, int* height);
ZARVIX_API HRESULT Zarvix_get_RawFormat(IZarvix* h, uint32_t* fourcc, uint32_t* bitsPerPixel);
ZARVIX_API HRESULT Zarvix_get_MaxBitDepth(IZarvix* h);
ZARVIX_API HRESULT Zarvix_get_MonoMode(IZarvix* h);
ZARVIX_API HRESULT Zarvix_get_PixelSize(IZarvix* h, unsigned index, float* x, float* y);
ZARVIX_API HRESULT Zarvix_get_Field(IZarvix* h);
ZARVIX_API HRESULT Zarvix_put_Roi(IZarvix* h, unsigned x, unsigned y, unsigned width, unsigned height);
ZARVIX_API HRESULT Zarvix_get_Roi(IZarvix* h, unsigned* x, unsigned* y, unsigned* width, unsigned* height);
ZARVIX_API HRESULT Zarvix_put_RoiMode(IZarvix* h, int mode, int x, int y);
ZARVIX_API HRESULT Zarvix_get_RoiMode(IZarvix* h, int* mode, int* x, int* y);
ZARVIX_API HRESULT Zarvix_put_Mode(IZarvix* h, int mode);
ZARVIX_API HRESULT Zarvix_get_Mode(IZarvix* h, int* mode);
ZARVIX_API HRESULT Zarvix_put_Speed(IZarvix* h, uint16_t speed);
ZARVIX_API HRESULT Zarvix_get_Speed(IZarvix* h, uint16_t* speed);
ZARVIX_API HRESULT Zarvix_get_MaxSpeed(IZarvix* h);
ZARVIX_API HRESULT Zarvix_get_FrameRate(IZarvix* h, unsigned* frames, unsigned* milliseconds, unsigned* total);
ZARVIX_API HRESULT Zarvix_put_RealTime(IZarvix* h, int on);
ZARVIX_API HRESULT Zarvix_get_RealTime(IZarvix* h, int* on);
ZARVIX_API HRESULT Zarvix_put_ProcessMode(IZarvix* h, unsigned mode);
ZARVIX_API HRESULT Zarvix_get_ProcessMode(IZarvix* h, unsigned* mode);
ZARVIX_API HRESULT Zarvix_put_Option(IZarvix* h, unsigned option, int value);
ZARVIX_API HRESULT Zarvix_get_Option(IZarvix* h, unsigned option, int* value);

/* Exposure and gain. */
ZARVIX_API HRESULT Zarvix_get_AutoExpoEnable(IZarvix* h, int* on);
ZARVIX_API HRESULT Zarvix_put_AutoExpoEnable(IZarvix* h, int on);
ZARVIX_API HRESULT Zarvix_get_AutoExpoTarget(IZarvix* h, uint16_t* target);
ZARVIX_API HRESULT Zarvix_put_AutoExpoTarget(IZarvix* h, uint16_t target);
ZARVIX_API HRESULT Zarvix_put_ExpoCallback(IZarvix* h, ZarvixExposureCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_get_ExpoTime(IZarvix* h, unsigned* microseconds);
ZARVIX_API HRESULT Zarvix_put_ExpoTime(IZarvix* h, unsigned microseconds);
ZARVIX_API HRESULT Zarvix_get_RealExpoTime(IZarvix* h, unsigned* microseconds);
ZARVIX_API HRESULT Zarvix_get_ExpoAGain(IZarvix* h, uint16_t* percent);
ZARVIX_API HRESULT Zarvix_put_ExpoAGain(IZarvix* h, uint16_t percent);
ZARVIX_API HRESULT Zarvix_get_ExpTimeRange(IZarvix* h, unsigned* minimum, unsigned* maximum, unsigned* defaultValue);
ZARVIX_API HRESULT Zarvix_get_ExpoAGainRange(IZarvix* h, uint16_t* minimum, uint16_t* maximum, uint16_t* defaultValue);
ZARVIX_API HRESULT Zarvix_put_MaxAutoExpoTimeAGain(IZarvix* h, unsigned maxTime, uint16_t maxGain);
ZARVIX_API HRESULT Zarvix_get_MaxAutoExpoTimeAGain(IZarvix* h, unsigned* maxTime, uint16_t* maxGain);
ZARVIX_API HRESULT Zarvix_put_MinAutoExpoTimeAGain(IZarvix* h, unsigned minTime, uint16_t minGain);
ZARVIX_API HRESULT Zarvix_get_MinAutoExpoTimeAGain(IZarvix* h, unsigned* minTime, uint16_t* minGain);
ZARVIX_API HRESULT Zarvix_put_HZ(IZarvix* h, int mode);
ZARVIX_API HRESULT Zarvix_get_HZ(IZarvix* h, int* mode);
ZARVIX_API HRESULT Zarvix_put_AEAuxRect(IZarvix* h, const ZarvixRect* rect);
ZARVIX_API HRESULT Zarvix_get_AEAuxRect(IZarvix* h, ZarvixRect* rect);

/* Colour, tone and geometry. */
ZARVIX_API HRESULT Zarvix_put_Hue(IZarvix* h, int hue);
ZARVIX_API HRESULT Zarvix_get_Hue(IZarvix* h, int* hue);
ZARVIX_API HRESULT Zarvix_put_Saturation(IZarvix* h, int saturation);
ZARVIX_API HRESULT Zarvix_get_Saturation(IZarvix* h, int* saturation);
ZARVIX_API HRESULT Zarvix_put_Brightness(IZarvix* h, int brightness);
ZARVIX_API HRESULT Zarvix_get_Brightness(IZarvix* h, int* brightness);
ZARVIX_API HRESULT Zarvix_get_Contrast(IZarvix* h, int* contrast);
ZARVIX_API HRESULT Zarvix_put_Contrast(IZarvix* h, int contrast);
ZARVIX_API HRESULT Zarvix_get_Gamma(IZarvix* h, int* gamma);
ZARVIX_API HRESULT Zarvix_put_Gamma(IZarvix* h, int gamma);
ZARVIX_API HRESULT Zarvix_get_Chrome(IZarvix* h, int* grey);
ZARVIX_API HRESULT Zarvix_put_Chrome(IZarvix* h, int grey);
ZARVIX_API HRESULT Zarvix_put_ChromeCallback(IZarvix* h, ZarvixChromeCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_put_TempTint(IZarvix* h, int temperature, int tint);
ZARVIX_API HRESULT Zarvix_get_TempTint(IZarvix* h, int* temperature, int* tint);
ZARVIX_API HRESULT Zarvix_put_TempTintInit(IZarvix* h, ZarvixTempTintCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_AwbOnePush(IZarvix* h, ZarvixTempTintCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_AwbInit(IZarvix* h, ZarvixWhiteBalanceCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_put_WhiteBalanceGain(IZarvix* h, int32_t gains[3]);
ZARVIX_API HRESULT Zarvix_get_WhiteBalanceGain(IZarvix* h, int32_t gains[3]);
ZARVIX_API HRESULT Zarvix_put_InitWBGain(IZarvix* h, const uint16_t gains[3]);
ZARVIX_API HRESULT Zarvix_put_AWBAuxRect(IZarvix* h, const ZarvixRect* rect);
ZARVIX_API HRESULT Zarvix_get_AWBAuxRect(IZarvix* h, ZarvixRect* rect);
ZARVIX_API HRESULT Zarvix_put_BlackBalance(IZarvix* h, uint16_t offsets[3]);
ZARVIX_API HRESULT Zarvix_get_BlackBalance(IZarvix* h, uint16_t offsets[3]);
ZARVIX_API HRESULT Zarvix_AbbOnePush(IZarvix* h, ZarvixBlackBalanceCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_put_ABBAuxRect(IZarvix* h, const ZarvixRect* rect);
ZARVIX_API HRESULT Zarvix_get_ABBAuxRect(IZarvix* h, ZarvixRect* rect);
/* NULL restores the default matrix. */
ZARVIX_API HRESULT Zarvix_put_ColorMatrix(IZarvix* h, const double matrix[9]);
/* The tables stay the caller's and must outlive their use. */
ZARVIX_API HRESULT Zarvix_put_Linear(IZarvix* h, const uint8_t* table8, const uint16_t* table16);
ZARVIX_API HRESULT Zarvix_put_Curve(IZarvix* h, const uint8_t* curve8, const uint16_t* curve16);
ZARVIX_API HRESULT Zarvix_put_LevelRange(IZarvix* h, uint16_t low[4], uint16_t high[4]);
ZARVIX_API HRESULT Zarvix_get_LevelRange(IZarvix* h, uint16_t low[4], uint16_t high[4]);
ZARVIX_API HRESULT Zarvix_LevelRangeAuto(IZarvix* h);
ZARVIX_API HRESULT Zarvix_GetHistogram(IZarvix* h, ZarvixHistogramCallback callback, void* context);
ZARVIX_API HRESULT Zarvix_put_VFlip(IZarvix* h, int on);
ZARVIX_API HRESULT Zarvix_get_VFlip(IZarvix* h, int* on);
ZARVIX_API HRESULT Zarvix_put_HFlip(IZarvix* h, int on);
ZARVIX_API HRESULT Zarvix_get_HFlip(IZarvix* h, int* on);
ZARVIX_API HRESULT Zarvix_put_Negative(IZarvix* h, int on);
ZARVIX_API HRESULT Zarvix_get_Negative(IZarvix* h, int* on);
ZARVIX_API HRESULT Zarvix_put_VignetEnable(IZarvix* h, int on);
ZARVIX_API HRESULT Zarvix_get_VignetEnable(IZarvix* h, int* on);
ZARVIX_API HRESULT Zarvix_put_VignetAmountInt(IZarvix* h, int amount);
ZARVIX_API HRESULT Zarvix_get_VignetAmountInt(IZarvix* h, int* amount);
ZARVIX_API HRESULT Zarvix_put_VignetMidPointInt(IZarvix* h, int midPoint);
ZARVIX_API HRESULT Zarvix_get_VignetMidPointInt(IZarvix* h, int* midPoint);
/* Always S_OK. */
ZARVIX_API HRESULT Zarvix_put_Demosaic(IZarvix* h, ZarvixDemosaicCallback callback, void* context);

/* Flat-field and dark-field data; paths are UTF-8. */
ZARVIX_API HRESULT Zarvix_FfcOnePush(IZarvix* h);
ZARVIX_API HRESULT Zarvix_DfcOnePush(IZarvix* h);
ZARVIX_API HRESULT Zarvix_FfcExport(IZarvix* h, const char* path);
ZARVIX_API HRESULT Zarvix_FfcImport(IZarvix* h, const char* path);
ZARVIX_API HRESULT Zarvix_DfcExport(IZarvix* h, const char* path);
ZARVIX_API HRESULT Zarvix_DfcImport(IZarvix* h, const char* path);

/* Device information and raw access. Byte-moving functions answer the byte count or a
 * negative HRESULT. */
ZARVIX_API HRESULT Zarvix_get_Temperature(IZarvix* h, int16_t* tenths);
ZARVIX_API HRESULT Zarvix_put_Temperature(IZarvix* h, int16_t tenths);
ZARVIX_API HRESULT Zarvix_get_FanMaxSpeed(IZarvix* h);
/* State 2 (blink) raises a period below 500 ms to 500. */
ZARVIX_API HRESULT Zarvix_put_LEDState(IZarvix* h, uint16_t index, uint16_t state, uint16_t period);
ZARVIX_API HRESULT Zarvix_write_EEPROM(IZarvix* h, unsigned address, const uint8_t* buffer, unsigned length);
ZARVIX_API HRESULT Zarvix_read_EEPROM(IZarvix* h, unsigned address, uint8_t* buffer, unsigned length);
ZARVIX_API HRESULT Zarvix_write_Pipe(IZarvix* h, unsigned pipe, const void* buffer, unsigned length);
ZARVIX_API HRESULT Zarvix_read_Pipe(IZarvix* h, unsigned pipe, void* buffer, unsigned length);
ZARVIX_API HRESULT Zarvix_feed_Pipe(IZarvix* h, unsigned pipe);
ZARVIX_API HRESULT Zarvix_write_UART(IZarvix* h, const uint8_t* buffer, unsigned length);
ZARVIX_API HRESULT Zarvix_read_UART(IZarvix* h, uint8_t* buffer, unsigned length);
ZARVIX_API HRESULT Zarvix_IoControl(IZarvix* h, unsigned index, unsigned code, int value, int* result);
/* A raw vendor request; a nonzero scramble hides wValue and wIndex on the wire. */
ZARVIX_API HRESULT DllVenReq(IZarvix* h, int scramble, uint8_t request, uint8_t direction, uint16_t wIndex,
                             uint16_t wValue, void* data, unsigned length, unsigned* transferred);
ZARVIX_API HRESULT Zarvix_get_SerialNumber(IZarvix* h, char serial[32]);
ZARVIX_API HRESULT Zarvix_get_FwVersion(IZarvix* h, char version[16]);
ZARVIX_API HRESULT Zarvix_get_HwVersion(IZarvix* h, char version[16]);
ZARVIX_API HRESULT Zarvix_get_ProductionDate(IZarvix* h, char date[10]);
ZARVIX_API HRESULT Zarvix_get_FpgaVersion(IZarvix* h, char version[16]);
ZARVIX_API HRESULT Zarvix_get_Revision(IZarvix* h, uint16_t* revision);

/* The camera's own ST4 port: direction 0..3 (4 stops); S_OK while a pulse runs, S_FALSE
 * otherwise. */
ZARVIX_API HRESULT Zarvix_ST4PlusGuide(IZarvix* h, unsigned direction, unsigned durationMs);
ZARVIX_API HRESULT Zarvix_ST4PlusGuideState(IZarvix* h);
ZARVIX_API HRESULT HandleST4PlusGuide(IZarvix* h, unsigned direction, unsigned durationMs);
ZARVIX_API HRESULT HandleST4PlusGuideState(IZarvix* h);

/* S_OK once the OpenCL back end is ready, else E_NOTIMPL. */
ZARVIX_API HRESULT Zarvix_InitOcl(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIX_H */
