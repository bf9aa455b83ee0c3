/** @file zarvix.h
 * @brief zarvix: the camera library's C interface.
 *
 * This header is the only one a user of the library needs (C++ callers that hold the camera
 * object's interface include zarvix_interfaces.h). It compiles as C11, C++11 and later.
 * Strings are UTF-8. No exception ever leaves the library. Build with
 * `pkg-config --cflags --libs zarvix` or CMake's `find_package(zarvix)` (target
 * `zarvix::zarvix`); the installed examples (share/zarvix/examples) are small whole programs.
 *
 * @section calling Calling order
 * Enumerate (Zarvix_EnumV2, optional) → open (Zarvix_Open, which builds the camera object
 * without touching the device) → configure (resolution, options, image properties) → start in
 * one mode (push, V2 push, pull with an event callback or a window message, shared surface) →
 * use (pull frames, stills, trigger, change settings) → Zarvix_Stop → Zarvix_Close
 * (which stops by itself when needed). Settings survive Stop and Start.
 *
 * After Zarvix_Open, auto exposure is on (unless the id carried the "$" prefix): while it is on
 * it goes on choosing exposure time and gain, so a value set with Zarvix_put_ExpoTime or
 * Zarvix_put_ExpoAGain lasts only until its next step. Switch it off with
 * Zarvix_put_AutoExpoEnable(h, 0) first to hold them.
 *
 * One camera may be open on two handles, each with its own settings, while neither holds the
 * device: an open while another handle streams (or has used the device since its last stop)
 * answers NULL, and Zarvix_OpenFailure then says ZARVIX_OPEN_IN_USE. Only one handle streams
 * at a time: a start while the other handle streams answers ZARVIX_E_FAIL, and succeeds once
 * that one has stopped.
 *
 * @section answers Answers
 * Every function that can fail answers an HRESULT: not negative is success, negative a
 * failure. A few functions answer a value instead (a count, a byte count, a depth): each says
 * so; a null handle still makes them answer ZARVIX_E_INVALIDARG, told apart by its sign.
 *
 * | code | value | meaning |
 * |---|---|---|
 * | ZARVIX_S_OK | 0 | done |
 * | ZARVIX_S_FALSE | 1 | done, and the state asked for already held; or a "no" (Zarvix_get_MonoMode of a colour camera,
 * Zarvix_ST4PlusGuideState with no pulse running, Zarvix_put_ProcessMode) | | ZARVIX_E_NOTIMPL | 0x80004001 | the model
 * lacks the capability (tested before anything else); Zarvix_StartOclWithSharedTexture before Zarvix_InitOcl succeeded
 * | | ZARVIX_E_NOINTERFACE | 0x80004002 | (C++ interface) the object has no such interface | | ZARVIX_E_POINTER |
 * 0x80004003 | a needed output pointer is null | | ZARVIX_E_FAIL | 0x80004005 | the operation failed: a device request
 * failed, the camera did not come up at a start, nothing is queued to pull | | ZARVIX_E_PENDING | 0x8000000A | (C++
 * interface) the answer is not ready yet | | ZARVIX_E_UNEXPECTED | 0x8000FFFF | not now: refused while streaming, or it
 * needs streaming (or the processing context a first start makes) and there is none | | ZARVIX_E_OUTOFMEMORY |
 * 0x8007000E | a pull's row pitch is smaller than a row (nothing is written, the frame stays queued) | |
 * ZARVIX_E_INVALIDARG | 0x80070057 | a null or closed handle, a missing argument, a value out of its documented range
 * (nothing changes) | | ZARVIX_RPC_E_WRONG_THREAD | 0x8001010E | asked from the camera's own callback thread where that
 * cannot work (a stop, a setter that restarts the stream) | | ZARVIX_E_DEVICE_GONE | 0x8007048F | the camera was
 * unplugged | | 0x8007xxxx | | a system error as an HRESULT, e.g. 0x80070079 for a raw transfer that timed out |
 *
 * @section threads Threads and blocking
 * Every function runs on the caller's thread. Calls on one handle may come from several
 * threads at once, except that none may overlap Zarvix_Close of its own handle in a way the
 * caller cannot order: Zarvix_Close waits for the calls already running on the handle, and a
 * call made once it began answers ZARVIX_E_INVALIDARG (so a closed handle is safe to pass, but
 * the caller must not count on a call racing the close either way). Callbacks run on the
 * library's threads: the frame, event and notify callbacks on the camera's delivery thread,
 * the exposure, white- and black-balance and histogram callbacks on the thread that processes
 * frames, the colour-mode callback on the thread whose Zarvix_put_Chrome changed the mode. A
 * callback should return quickly (the next frame waits for it); from inside one, Zarvix_Stop
 * answers ZARVIX_RPC_E_WRONG_THREAD and Zarvix_Close does nothing (stop and close from another
 * thread); setters that must restart the stream answer ZARVIX_RPC_E_WRONG_THREAD there too.
 * Setters and getters may be called from inside any callback, the demosaic callback included,
 * also while other threads call setters of the same camera.
 *
 * What blocks: Zarvix_Stop, Zarvix_Close and the setters that restart the stream wait for the
 * camera's two threads to end, which takes as long as the frame read in progress (up to the
 * exposure time and the frame's transfer); the starts wait for the device to come up (its
 * first open programs the sensor: up to a few seconds). Enumeration, Zarvix_Open, getters and
 * the other setters do not wait for frames; a setter that reaches the device waits for its
 * control request (milliseconds). Raw pipe reads and writes wait up to 3 s.
 *
 * @section streaming Settings while streaming
 * Every setter may be called while the camera streams, from any thread, except those that
 * answer ZARVIX_E_UNEXPECTED there (Zarvix_put_Size, Zarvix_put_eSize, and the options raw
 * output, output mode, band workers and upside down). Bit depth, binning, rotation to or from
 * 90/270, transfer format, trigger mode and, on some models, speed restart the stream
 * themselves (frames queued for pull are dropped). A frame is processed with the settings as
 * they stood when it began, or, for a change made while it is processed, with all of that
 * change or none of it. The one exception is the demosaic callback, which runs in the middle of
 * its frame: what it changes, and what other threads change while it is inside a library call,
 * reaches the rest of that frame (the stages after the demosaic). The setters that install a
 * callback (Zarvix_put_ExpoCallback, Zarvix_put_ChromeCallback, Zarvix_GetHistogram,
 * Zarvix_put_Demosaic) take effect the same way: once Zarvix_put_Demosaic has returned no frame
 * calls the callback it replaced any more (a call already running goes on to its end), while a
 * histogram, exposure or colour-mode callback replaced or removed may still be called once by a
 * frame or call already under way, so keep its context valid until the stream has stopped.
 *
 * @section modes Start modes and what they deliver
 * Zarvix_StartPushMode / Zarvix_Start and Zarvix_StartPushModeV2: every processed frame goes
 * to the data callback (a still too, with still = 1); when the stream ends on an error or an
 * unplug the callback is called once more with a null frame and null header/info, and nothing
 * after that. The pull modes (Zarvix_StartPullModeWithCallback, Zarvix_StartPullModeWithWndMsg)
 * queue frames and announce each with ZARVIX_EVENT_FRAME_READY (stills with
 * ZARVIX_EVENT_STILL_READY); the caller pulls them with the Zarvix_Pull* functions. The
 * shared-surface start (Zarvix_StartOclWithSharedTexture) writes each frame into the caller's
 * surface and then announces it with ZARVIX_EVENT_FRAME_READY. In every mode the event callback
 * (where one is given) also hears ZARVIX_EVENT_EXPOSURE_CHANGED, ..._WB_TEMP_TINT, ..._WB_GAINS,
 * ..._BLACK_LEVELS, ..._COLOUR_MODE, the flat/dark-field events, and once, when the stream ends
 * on a failure, ZARVIX_EVENT_STREAM_ERROR, ZARVIX_EVENT_DEVICE_GONE (unplugged) or
 * ZARVIX_EVENT_NO_FRAME (the camera stopped sending).
 *
 * The pull queue: pull mode has three frame buffers. A frame is processed only into a free one;
 * while the caller holds all three queued (announced and not yet pulled) further frames are
 * dropped, and nothing that measures processed frames makes progress: the one-push white
 * balance, black balance, flat field and dark field (Zarvix_AwbOnePush, Zarvix_AwbInit,
 * Zarvix_AbbOnePush, Zarvix_FfcOnePush, Zarvix_DfcOnePush), Zarvix_GetHistogram and auto
 * exposure wait until the caller pulls again. Keep pulling (or Zarvix_Flush) while waiting for
 * their results. Zarvix_put_RealTime(h, 1) keeps only the newest queued frame.
 *
 * @section layouts Output layouts
 * In all outputs rows run top-down and multi-byte samples are little-endian. stride(w, b)
 * below is 4 x ((w x b + 31) / 32) bytes: a row of w pixels of b bits padded to a multiple of
 * 4 bytes. No output needs an aligned buffer.
 *
 * Processed frames (raw output off). The output mode (option ZARVIX_OPTION_RGB) decides what
 * the library makes: mode 0 B, G, R bytes (24 bits a pixel), 1 B, G, R 16-bit samples (48), 2
 * B, G, R and a fourth byte (32), 3 grey bytes (8), 4 grey 16-bit samples (16). Push callbacks
 * get that image with rows of stride(width, bits) bytes, stride x height in all
 * (ZarvixBitmapInfoHeader::sizeImage; the V2 callback's FrameDescriptor gives width and height
 * and the caller knows the mode). A pull converts it to the `bits` asked for, which must suit
 * the mode: 8 (grey bytes; modes 0, 2, 3, 4), 24 (B, G, R bytes; modes 0 and 2), 32 (B, G, R and
 * a fourth byte, 4 x width a row, never padded; modes 0 and 2), 48 (B, G, R 16-bit; mode 1) or
 * 16 (grey 16-bit; mode 4); any other bits answers ZARVIX_E_INVALIDARG and takes nothing. A row
 * pitch of 0 puts rows stride(width, bits) bytes apart (4 x width for 32), a positive pitch
 * that many bytes apart (at least width x bits / 8, else ZARVIX_E_OUTOFMEMORY), a negative one
 * answers ZARVIX_E_INVALIDARG before anything is written. A pull writes pitch x (height - 1) +
 * width x bits / 8 bytes, at most pitch x height.
 *
 * Raw frames (option ZARVIX_OPTION_RAW_OUTPUT on). A raw frame is the sensor's samples, one a
 * pixel (the mosaic's colour on colour cameras), at the depth Zarvix_get_RawFormat reports
 * (bitsPerPixel; the FourCC names the mosaic order): (bitsPerPixel + 7) / 8 bytes a sample, so
 * 1 byte up to 8 bits and 2 bytes (right-aligned, little-endian) from 9 to 16 bits. Rows are
 * packed: width x bytes a sample, no padding. A raw pull ignores `bits` (any value is taken)
 * and writes width x height x bytes a sample at row pitch 0; a positive pitch puts rows that
 * many bytes apart (at least width x bytes a sample). Push callbacks get the same packed frame;
 * the header's bitCount is the sample depth, compression the FourCC and sizeImage the size.
 *
 * The size a pull will write, asked before pulling: a pull with a null image and an info record
 * (Zarvix_PullImageV2(h, NULL, bits, &info)) reports the next frame's width and height without
 * taking it; with Zarvix_get_RawFormat's depth for raw frames, or the bits asked for processed
 * ones, the formulas above give the size.
 *
 * Shared surface (Zarvix_StartOclWithSharedTexture): ZarvixSurface, 8-bit R, G, B, A a pixel
 * (A 255), rows rowPitch bytes apart; a frame covers the surface's top-left width x height of
 * the frame; nothing else of the caller's memory is written.
 *
 * Stand-alone de-Bayer (Zarvix_deBayerV2), width W and height H: obpp 24 writes rows of 3W
 * bytes padded to a multiple of 4, obpp 32 rows of 4W bytes, obpp 48 rows of 6W bytes padded to
 * a multiple of 4, obpp 64 rows of 8W bytes; "YUY2" and "YUYV" always write rows of exactly 3W
 * bytes (3W x H in all), whatever obpp says.
 *
 * Still frames have the same layouts at the still resolution's size.
 */
#ifndef ZARVIX_H
#define ZARVIX_H

/* The library's version: what Zarvix_Version answers, and the version of the installed package
 * (zarvix.pc, the CMake package). */
#define ZARVIX_VERSION "33.13814.2019.0120"

#include <stddef.h>
#include <stdint.h>

/* Marks the library's exported functions; only the library's own build gives it a meaning. */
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

/* One resolution of a model, in pixels. */
typedef struct ModelResolution {
    uint32_t width;
    uint32_t height;
} ModelResolution;

/* The most resolutions a model has (ModelRecord.resolutions). */
#define ZARVIX_MAX_RESOLUTIONS 16

/* A model: its name, its ModelFlags (FLAG_... of zarvix_flags.h) and its resolutions. */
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

/* The older, shorter form of ModelRecord that Zarvix_Enum hands out. */
typedef struct ModelRecordShort {
    const char* name; /* the record's name pointer */
    uint32_t flags;   /* the low 32 bits of the record's flags */
    uint32_t maxSpeed;
    uint32_t previewCount;
    uint32_t stillCount;
    ModelResolution resolutions[ZARVIX_MAX_RESOLUTIONS];
} ModelRecordShort;

/* A compile-time check of this header's record layouts, in C and in C++. */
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

/* The size of CameraEnumRecord's two text fields, terminating 0 included. */
#define ZARVIX_ENUM_TEXT 128

/* The most cameras Zarvix_EnumV2 lists: an array of this many records always holds its
 * list (cameras past it are left out). */
#define ZARVIX_MAX_CAMERAS 1024

/* One connected camera as Zarvix_EnumV2 lists it. */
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

/* The answers; what each means is told at the top of this header. */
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
#define ZARVIX_EVENT_EXPOSURE_CHANGED 1u      /* auto exposure changed time or gain */
#define ZARVIX_EVENT_WB_TEMP_TINT 2u          /* a one-push white balance gave temperature and tint */
#define ZARVIX_EVENT_COLOUR_MODE 3u           /* colour/grey mode changed */
#define ZARVIX_EVENT_FRAME_READY 4u           /* a preview frame is queued to pull */
#define ZARVIX_EVENT_STILL_READY 5u           /* a still is queued to pull */
#define ZARVIX_EVENT_WB_GAINS 6u              /* a white balance gave RGB gains */
#define ZARVIX_EVENT_BLACK_LEVELS 8u          /* a one-push black balance gave levels */
#define ZARVIX_EVENT_FLAT_FIELD_CHANGED 9u    /* a flat field was taken or loaded */
#define ZARVIX_EVENT_DARK_FIELD_CHANGED 10u   /* a dark field was taken or loaded */
#define ZARVIX_EVENT_STREAM_ERROR 128u        /* the stream ended on a failure */
#define ZARVIX_EVENT_DEVICE_GONE 129u         /* the stream ended: the camera was unplugged */
#define ZARVIX_EVENT_NO_FRAME 130u            /* the stream ended: no frame came in time */
#define ZARVIX_EVENT_FACTORY_DEFAULTS 0x8001u /* the settings went back to the factory defaults */

/* Option numbers of Zarvix_put_Option / Zarvix_get_Option. */
/* Switch (0 off, any other value on; reads back 0 or 1): a stream ends with
 * ZARVIX_EVENT_NO_FRAME when no frame comes for max(10 s, 2 x the exposure time + 2 s); set
 * while streaming, it counts from the grabber's next wait for a frame. */
#define ZARVIX_OPTION_FRAME_WAIT_LIMIT 1u
/* 0 normal, 1 above normal (the default), 2 highest: the priority of the camera's threads, set
 * on running threads at once. Raising it needs the right to (on Linux, CAP_SYS_NICE or a nice
 * limit that allows it); without, the threads keep their own priority. */
#define ZARVIX_OPTION_WORKER_PRIORITY 2u
#define ZARVIX_OPTION_PROCESSING_KIND 3u /* as Zarvix_put_ProcessMode / Zarvix_get_ProcessMode */
/* Switch (0 off, any other value on; reads back 0 or 1): frames delivered as raw sensor data
 * (layout: "Output layouts" at the top); refused while streaming. */
#define ZARVIX_OPTION_RAW_OUTPUT 4u
#define ZARVIX_OPTION_HISTOGRAM_MODE 5u /* switch (0 off, other values on): the mode of Zarvix_GetHistogram */
#define ZARVIX_OPTION_BITDEPTH 6u       /* 0/1: 8-bit or the model's deepest samples (restarts the stream) */
#define ZARVIX_OPTION_FAN_LEVEL 7u      /* fan speed 0..Zarvix_get_FanMaxSpeed */
#define ZARVIX_OPTION_COOLER_ON 8u      /* switch (0 off, other values on): the cooler */
#define ZARVIX_OPTION_LINEAR_TABLE 9u   /* switch (0 off, other values on): the Zarvix_put_Linear table applies */
#define ZARVIX_OPTION_TONE_CURVE 10u    /* 0 none, 1 the built-in curve, 2 the Zarvix_put_Curve curve */
#define ZARVIX_OPTION_TRIGGER 11u       /* 0 video, 1 software trigger, 2 external trigger (restarts the stream) */
#define ZARVIX_OPTION_RGB                                                                                              \
    12u /* output mode: 0 24-bit, 1 48-bit, 2 32-bit, 3 8-bit grey, 4 16-bit grey (refused while streaming) */
#define ZARVIX_OPTION_MATRIX_SWITCH                                                                                    \
    13u                                 /* switch (0 off, other values on): the Zarvix_put_ColorMatrix matrix applies  \
                                         */
#define ZARVIX_OPTION_INITIAL_GAINS 14u /* switch (0 off, other values on): the Zarvix_put_InitWBGain gains apply */
#define ZARVIX_OPTION_COOLER_TARGET 15u /* cooler target, tenths of a degree Celsius, -300..300 */
#define ZARVIX_AUTOEXP_POLICY 16u       /* 0..3: the auto-exposure policy */
#define ZARVIX_OPTION_FPS_LIMIT 17u     /* 0 (none) .. 63 frames a second delivered at most */
#define ZARVIX_OPTION_DEMOSAIC_BOTH 18u /* 0..3: demosaic method of preview frames and stills */
#define ZARVIX_OPTION_DEMOSAIC_LIVE 19u /* 0..3: demosaic method of preview frames */
#define ZARVIX_OPTION_DEMOSAIC_SNAP 20u /* 0..3: demosaic method of stills */
#define ZARVIX_OPTION_BLACK_OFFSET 21u  /* hardware black level, in units of the current format */
#define ZARVIX_OPTION_BAND_WORKERS                                                                                     \
    22u /* switch (0 off, other values on): frames processed in bands (refused while streaming) */
#define ZARVIX_OPTION_BINNING 23u /* binning factor 1..4 (summed) or 0x81..0x84 (averaged); restarts the stream */
#define ZARVIX_OPTION_ROTATE 24u  /* 0, 90, 180 or 270 degrees (a turn to or from 90/270 restarts the stream) */
#define ZARVIX_OPTION_CONVERSION_GAIN 25u /* 0..1 (0..2 on models with three levels) */
#define ZARVIX_OPTION_TRANSFER_FORMAT 26u /* pixel-format code 0..11 the model offers (restarts the stream) */
#define ZARVIX_OPTION_FLAT_FIELD 27u      /* flat-field correction (0 off, 1 on) */
#define ZARVIX_OPTION_CAMERA_ISP_MODE 28u /* -1..1: the camera's own processing mode */
#define ZARVIX_OPTION_DARK_FIELD 29u      /* dark-field correction (0 off, 1 on) */
#define ZARVIX_OPTION_UNSHARP_MASK                                                                                     \
    30u /* unsharp mask: amount 0..500 (bits 0-15), radius 1..10 (bits 16-23, 0: 2), threshold (bits 24-31) */
#define ZARVIX_OPTION_FACTORY                                                                                          \
    31u /* 0: back to the factory settings, the bit depth among them (put only; restarts the stream) */
#define ZARVIX_OPTION_FPGA_REV_READ 32u  /* the FPGA revision (get only) */
#define ZARVIX_OPTION_MODEL_CONSTANT 33u /* a constant of the model (get only) */
#define ZARVIX_DEVICE_RESET 34u          /* resets the device (put only) */
#define ZARVIX_UPSIDE_DOWN                                                                                             \
    35u /* switch (0 off, other values on): rows and regions counted from the bottom (refused while streaming) */
#define ZARVIX_OPTION_RAW_BLACK_OFFSET 0x80000015u /* ZARVIX_OPTION_BLACK_OFFSET at the model's full scale */

/* A rectangle in pixels, laid out like the Windows RECT: right and bottom are exclusive. */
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
    uint32_t width; /* pixels, after region, binning and rotation */
    uint32_t height;
    /* bit 0: sequence is valid, set on every frame a camera delivers; bit 1: sequence and
     * timestamp come from the camera itself (models with an on-camera processor), otherwise
     * the library numbers the frames as it reads them (1, 2, 3, ... from the first frame
     * the camera object read) and times their arrival. */
    uint32_t flag;
    uint32_t sequence;
    uint64_t timestamp; /* microseconds; only differences between frames mean something */
} FrameDescriptor;

/* A queued pull buffer, handed out through the C++ interface's AcquirePreviewFrame and
 * AcquireStillFrame (zarvix_interfaces.h). */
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
 * stops or put_SharedTexture replaces the descriptor. Each frame is written into it as rows
 * top-down, 8-bit R, G, B, A a pixel (A 255), into the top-left corner; nothing past a row's
 * 4 x width bytes or past the last row is written. format must be 0 (other values are
 * refused); width and height at least the frame's (the current resolution). */
typedef struct ZarvixSurface {
    uint32_t width;
    uint32_t height;
    uint32_t rowPitch; /* bytes, at least 4 x width */
    uint32_t format;
} ZarvixSurface;

ZARVIX_STATIC_ASSERT(sizeof(ZarvixRect) == 16 && sizeof(ZarvixBitmapInfoHeader) == 40 &&
                         sizeof(FrameDescriptor) == 24 && offsetof(FrameDescriptor, timestamp) == 16,
                     "camera record layouts");

/* A frame laid out as header describes ("Output layouts" at the top: the output mode's image,
 * rows padded to 4 bytes, or the packed raw frame when raw output is on), still 0 for a preview
 * frame and 1 for a still; valid only during the call. frame and header are both null once, when the stream ends on an
 * error or an unplug: test before reading. Runs on the delivery thread. */
typedef void (*ZarvixDataCallback)(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* context);
/* As ZarvixDataCallback with the frame's FrameDescriptor in place of the header: the layout is
 * the one ZarvixDataCallback's header would give for info->width x info->height (the output
 * mode's bits, rows padded to 4 bytes; packed raw samples when raw output is on); frame and info
 * both null once when the stream ends on an error or an unplug. */
typedef void (*ZarvixDataCallbackV2)(const void* frame, const FrameDescriptor* info, int still, void* context);
/* The extended frame callback of the C++ interface (raw copy, pixel format, FourCC and the
 * still's context); all pointers null once at a failed stream's end. */
typedef void (*ZarvixDataCallbackEx)(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* rawCopy,
                                     void* extra, uint32_t pixelFormat, uint32_t fourcc, uint64_t snapContext,
                                     void* context);
/* Supplies the buffers of one frame (still 0 preview, 1 still); they stay the caller's. */
typedef void (*ZarvixBufferCallback)(int still, void** frame, void** rawCopy, void** extra, void* context);
/* One ZARVIX_EVENT_... value; runs on the delivery thread. */
typedef void (*ZarvixEventCallback)(uint32_t event, void* context);
/* A raw frame as read, with the region it covers and its pixel-format code (C++ interface). */
typedef void (*ZarvixRawFrameCallback)(const void* data, const ZarvixRect* roi, uint32_t pixelFormat, void* context);
/* Auto exposure changed the exposure time or gain (read them with the get functions). */
typedef void (*ZarvixExposureCallback)(void* context);
/* The colour/grey mode changed (Zarvix_put_Chrome). */
typedef void (*ZarvixChromeCallback)(void* context);
/* The result of a one-push white balance: temperature 2000..15000 K, tint 200..2500. */
typedef void (*ZarvixTempTintCallback)(int temperature, int tint, void* context);
/* The result of a one-push black balance: red, green and blue offsets. */
typedef void (*ZarvixBlackBalanceCallback)(const uint16_t levels[3], void* context);
/* The result of a white balance in RGB-gain mode: red, green and blue gains. */
typedef void (*ZarvixWhiteBalanceCallback)(const int32_t gains[3], void* context);
/* A dropped transfer (code -4) while streaming goes on (C++ interface). */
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

/* The library's version text, ZARVIX_VERSION; the same constant pointer on every call, not to
 * be freed. */
ZARVIX_API const char* Zarvix_Version(void);

/* Process-wide trace and behaviour mask (0x4 at load; 0x100 error traces, 0x200 all
 * traces, written to stderr). The mask becomes setBits | (mask & ~clearBits): a bit named in
 * both ends set. Answers 0. */
ZARVIX_API unsigned DllputPrivateFlag(unsigned setBits, unsigned clearBits);
/* Answers the current mask. */
ZARVIX_API unsigned DllgetPrivateFlag(void);

/* Stand-alone de-Bayer: a raw frame (rows top-down, no padding) into a bitmap with rows
 * top-down, samples blue, green, red (then a fourth for 32 and 64 bits, which the Bayer
 * paths leave as the buffer held it and the grey path sets to 0). fourcc holds four ASCII
 * letters, the first in the lowest byte: "RGGB", "BGGR", "GRBG" and every other value
 * ("GBRG" included) are Bayer mosaics; "YYYY" is grey; "YUY2" and "YUYV" are packed 4:2:2 in
 * the byte order Cr, Y1, Cb, Y2. bits is the input depth (8: bytes; 9..16: 16-bit samples,
 * right-aligned); obpp is 24, 32, 48 or 64. The output holds, with W = width and H = height:
 *   obpp 24: H rows of 3W bytes rounded up to a multiple of 4 (the padding is not written);
 *   obpp 32: H rows of 4W bytes;
 *   obpp 48: H rows of 6W bytes rounded up to a multiple of 4;
 *   obpp 64: H rows of 8W bytes;
 *   "YUY2" and "YUYV": 3W x H bytes, rows not padded, whatever bits and obpp are.
 * Nothing past that size is written. Bayer mosaics need bits 8 (obpp 24 or 32) or 9..16 and a
 * frame of at least 4 x 4; grey needs bits up to 15 (obpp 48 and 64 from 9 bits). Unsupported
 * combinations, null buffers and sizes <= 0 write nothing. Runs on the caller's thread, keeps
 * no state; calls for different buffers may run at once. */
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
/* The same as Zarvix_EnumV2. */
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
/* The same as Zarvix_Open. */
ZARVIX_API IZarvix* DllOpen(const char* id);
/* Opens the camera at an index of the enumeration; NULL when there is none. */
ZARVIX_API IZarvix* Zarvix_OpenByIndex(unsigned index);

/* The stand-alone ST4 guider, one per process: a connected camera with the guide port (the
 * first listed that is not open elsewhere) or else the HID guide box. A camera the guider
 * holds cannot be opened for imaging until DllST4Connect(0). connect nonzero connects (no
 * change when already connected), 0 disconnects; answers 1 on success (always for 0), 0 when
 * nothing could be connected. These three functions answer 1/0, not HRESULTs; calls come from
 * one thread at a time. */
ZARVIX_API int DllST4Connect(int connect);
/* A pulse in direction 0..3 (4: stop) for durationMs milliseconds through the stand-alone
 * guider; 1 when sent, 0 when refused (no guider, direction above 4, duration out of range)
 * or failed. */
ZARVIX_API int DllST4PlusGuide(unsigned direction, unsigned durationMs);
/* 1 while a pulse runs, else 0 (also without a guider). */
ZARVIX_API int DllST4PlusGuideState(void);

/* ---- Why an open failed ----------------------------------------------------------------
 * Zarvix_Open, DllOpen and Zarvix_OpenByIndex answer NULL without a reason; Zarvix_OpenFailure
 * tells it afterwards as one of these codes. */
/* The open succeeded, or none was made on this thread. */
#define ZARVIX_OPEN_OK 0
/* NULL, a lone prefix character or an index, and no camera is listed there (none connected,
 * or the index is not below the count). */
#define ZARVIX_OPEN_NO_CAMERA 1
/* The id is empty or malformed (neither "<instance>-<product id>" nor a device path, with at
 * most one prefix character), too long for an enumeration record, or names a product id that
 * no camera model carries. */
#define ZARVIX_OPEN_UNKNOWN_ID 2
/* The stand-alone guider holds the camera (DllST4Connect); DllST4Connect(0) lets it go. */
#define ZARVIX_OPEN_HELD_BY_GUIDER 3
/* Another handle has the camera's device open (it streams, or used the device since), in
 * this program or in another; its Zarvix_Stop and Zarvix_Close let it go. */
#define ZARVIX_OPEN_IN_USE 4
/* The camera object could not be made (memory ran out). */
#define ZARVIX_OPEN_NOT_MADE 5
/* The reason (a ZARVIX_OPEN_* code) of the last Zarvix_Open, DllOpen or Zarvix_OpenByIndex
 * made on the calling thread: each thread keeps its own, so threads that open cameras side
 * by side each read theirs. ZARVIX_OPEN_OK when that call succeeded or the thread has made
 * none. It changes nothing, never blocks and may be called from any thread, also from a
 * callback; the open functions answer exactly as they did before it existed. */
ZARVIX_API int Zarvix_OpenFailure(void);
/* ---- end of why an open failed --------------------------------------------------------- */

/* ---- Camera functions ------------------------------------------------------------------
 * The first argument is the handle Zarvix_Open returned. A null or closed handle answers
 * ZARVIX_E_INVALIDARG (as the value itself where a function returns a value). Each function
 * runs one operation of the camera object. */

/* Stops streaming and destroys the camera object, after the calls already running on the
 * handle have returned; the handle is invalid afterwards. NULL or a closed handle: nothing.
 * From the camera's own callback thread it does nothing (the stream goes on). */
ZARVIX_API void Zarvix_Close(IZarvix* h);

/* ---- Streaming (see "Start modes" at the top) ----
 * Each start opens the device on demand (the first open programs the sensor and waits for it)
 * and answers S_OK, ZARVIX_E_UNEXPECTED when already streaming, ZARVIX_E_DEVICE_GONE after an
 * unplug or ZARVIX_E_FAIL when the camera does not come up. Starts, Stop and Close are meant for
 * the caller's own threads, not the library's callbacks. */
/* Push mode: callback (not null, else ZARVIX_E_INVALIDARG) gets every frame. */
ZARVIX_API HRESULT Zarvix_StartPushMode(IZarvix* h, ZarvixDataCallback callback, void* context);
/* The same as Zarvix_StartPushMode. */
ZARVIX_API HRESULT Zarvix_Start(IZarvix* h, ZarvixDataCallback callback, void* context);
/* Push mode with the frame's FrameDescriptor; callback not null. */
ZARVIX_API HRESULT Zarvix_StartPushModeV2(IZarvix* h, ZarvixDataCallbackV2 callback, void* context);
/* Pull mode: callback (may be null) hears the events; frames are pulled. */
ZARVIX_API HRESULT Zarvix_StartPullModeWithCallback(IZarvix* h, ZarvixEventCallback callback, void* context);
/* The same as Zarvix_StartPullModeWithCallback. */
ZARVIX_API HRESULT DllStartPullModeWithCallback(IZarvix* h, ZarvixEventCallback callback, void* context);
/* Pull mode announced by posting `message` (wParam = the event) to `window` through a
 * PostMessageW the process offers; ZARVIX_E_NOTIMPL in a process that offers none, a null
 * window or message 0 ZARVIX_E_INVALIDARG. */
ZARVIX_API HRESULT Zarvix_StartPullModeWithWndMsg(IZarvix* h, void* window, uint32_t message);
/* Frames processed by the OpenCL back end into the caller's surface: texture->device points
 * to a ZarvixSurface, texture->texture to its pixels. Each frame is written into the surface on
 * the camera's delivery thread, and then the event callback (may be null) hears
 * ZARVIX_EVENT_FRAME_READY: inside that call the surface holds that frame, and the next frame
 * is not written before the call returns (copy it there, or show it and accept tearing).
 * Answers ZARVIX_E_NOTIMPL unless Zarvix_InitOcl succeeded (a null handle is refused first);
 * ZARVIX_E_INVALIDARG, before the camera starts, for a null descriptor or pointer in it, a
 * surface of format other than 0, of width or height 0, or with a rowPitch below 4 x width;
 * ZARVIX_E_FAIL, left stopped, when the back end cannot write the surface (smaller than the
 * frame, or no OpenCL device takes it); otherwise as the other starts. Frames are not queued
 * for pull in this mode. */
ZARVIX_API HRESULT Zarvix_StartOclWithSharedTexture(IZarvix* h, const ZarvixSharedTexture* texture,
                                                    ZarvixEventCallback callback, void* context);
/* Stops streaming and waits for the camera's threads (and so for a callback running and the
 * frame read in progress: up to the exposure time and a frame's transfer); S_OK, also when not
 * streaming; ZARVIX_RPC_E_WRONG_THREAD from the camera's own callback. Frames queued for pull
 * and not yet pulled are dropped; settings are kept. */
ZARVIX_API HRESULT Zarvix_Stop(IZarvix* h);
/* pause nonzero holds the delivery of frames (the camera goes on), 0 resumes; S_OK. */
ZARVIX_API HRESULT Zarvix_Pause(IZarvix* h, int pause);
/* Drops the frames read or queued and not yet delivered or pulled. */
ZARVIX_API HRESULT Zarvix_Flush(IZarvix* h);
/* Pulls the oldest queued preview frame into image (layout and size: "Output layouts" at the
 * top; row pitch 0) and fills info (may be null when image is given). A null image with info
 * only peeks: info gets the next frame's size, the frame stays queued. Both null:
 * ZARVIX_E_INVALIDARG; a bits unsuited to the output mode ZARVIX_E_INVALIDARG (raw output
 * takes any bits); nothing queued ZARVIX_E_FAIL (ZARVIX_E_DEVICE_GONE after an unplug). Does
 * not wait for a frame; any thread may pull. */
ZARVIX_API HRESULT Zarvix_PullImageV2(IZarvix* h, void* image, int bits, FrameDescriptor* info);
/* Zarvix_PullImageV2 with a row pitch in bytes (0: the layout's own rows; negative:
 * ZARVIX_E_INVALIDARG, nothing taken; smaller than a row: ZARVIX_E_OUTOFMEMORY, the frame stays
 * queued). */
ZARVIX_API HRESULT Zarvix_PullImageWithRowPitchV2(IZarvix* h, void* image, int bits, int rowPitch,
                                                  FrameDescriptor* info);
/* As Zarvix_PullImageWithRowPitchV2, reporting only the size (width and height may be null
 * when image is given). */
ZARVIX_API HRESULT Zarvix_PullImageWithRowPitch(IZarvix* h, void* image, int bits, int rowPitch, int* width,
                                                int* height);
/* Zarvix_PullImageWithRowPitch with row pitch 0. */
ZARVIX_API HRESULT Zarvix_PullImage(IZarvix* h, void* image, int bits, int* width, int* height);
/* The four still forms pull the oldest queued still (after Zarvix_Snap or Zarvix_SnapN, when
 * ZARVIX_EVENT_STILL_READY came), with the same arguments and answers as the preview forms. */
ZARVIX_API HRESULT Zarvix_PullStillImageV2(IZarvix* h, void* image, int bits, FrameDescriptor* info);
/* Still form of Zarvix_PullImageWithRowPitchV2. */
ZARVIX_API HRESULT Zarvix_PullStillImageWithRowPitchV2(IZarvix* h, void* image, int bits, int rowPitch,
                                                       FrameDescriptor* info);
/* Still form of Zarvix_PullImageWithRowPitch. */
ZARVIX_API HRESULT Zarvix_PullStillImageWithRowPitch(IZarvix* h, void* image, int bits, int rowPitch, int* width,
                                                     int* height);
/* Still form of Zarvix_PullImage. */
ZARVIX_API HRESULT Zarvix_PullStillImage(IZarvix* h, void* image, int bits, int* width, int* height);

/* ---- Stills and trigger ----
 * Requests that return at once; the stills and triggered frames arrive later on the delivery
 * thread as the start mode delivers frames. */
/* One still at still resolution resolutionIndex (0xFFFFFFFF: the current still index) while
 * streaming; it arrives through the data callback with still = 1 or, in pull mode, with
 * ZARVIX_EVENT_STILL_READY. ZARVIX_E_UNEXPECTED when not streaming or in a trigger mode,
 * ZARVIX_E_INVALIDARG for an index out of range, ZARVIX_E_NOTIMPL without still resolutions. */
ZARVIX_API HRESULT Zarvix_Snap(IZarvix* h, unsigned resolutionIndex);
/* count stills, as Zarvix_Snap. */
ZARVIX_API HRESULT Zarvix_SnapN(IZarvix* h, unsigned resolutionIndex, unsigned count);
/* In a trigger mode (option ZARVIX_OPTION_TRIGGER 1 or 2, set before or while streaming):
 * asks for `frames` frames (0xFFFF: continuous until the next trigger call, 0 stops). One
 * trigger of 1 gives exactly one frame. ZARVIX_E_UNEXPECTED when not streaming or in video
 * mode; models that take one frame a request refuse 2 or more (ZARVIX_E_INVALIDARG). */
ZARVIX_API HRESULT Zarvix_Trigger(IZarvix* h, uint16_t frames);

/* ---- Resolution, format, region and frame rate ----
 * Sizes are in pixels of the sensor's resolution (binning by option ZARVIX_OPTION_BINNING
 * reduces the delivered frame, not these). None waits for a frame; the ones that restart the
 * stream wait for its threads as Zarvix_Stop does. */
/* Chooses the preview resolution of that width and height (0 for one of them: any);
 * ZARVIX_E_INVALIDARG when the model has none, ZARVIX_E_UNEXPECTED while streaming. */
ZARVIX_API HRESULT Zarvix_put_Size(IZarvix* h, int width, int height);
/* The current preview resolution in pixels. */
ZARVIX_API HRESULT Zarvix_get_Size(IZarvix* h, int* width, int* height);
/* Chooses preview resolution `index` (0 = the largest); ZARVIX_E_INVALIDARG out of range,
 * ZARVIX_E_UNEXPECTED while streaming. */
ZARVIX_API HRESULT Zarvix_put_eSize(IZarvix* h, unsigned index);
/* The current preview resolution's index. */
ZARVIX_API HRESULT Zarvix_get_eSize(IZarvix* h, unsigned* index);
/* Answers the number of preview resolutions (a count, not an HRESULT). */
ZARVIX_API HRESULT Zarvix_get_ResolutionNumber(IZarvix* h);
/* Width and height of preview resolution `index`; ZARVIX_E_INVALIDARG out of range. */
ZARVIX_API HRESULT Zarvix_get_Resolution(IZarvix* h, unsigned index, int* width, int* height);
/* The binning ratio of resolution `index` as numerator / denominator (1/2: 2 x 2 binned). */
ZARVIX_API HRESULT Zarvix_get_ResolutionRatio(IZarvix* h, unsigned index, int* numerator, int* denominator);
/* Answers the number of still resolutions (0: no stills). */
ZARVIX_API HRESULT Zarvix_get_StillResolutionNumber(IZarvix* h);
/* Width and height of still resolution `index`. */
ZARVIX_API HRESULT Zarvix_get_StillResolution(IZarvix* h, unsigned index, int* width, int* height);
/* The raw frame's FourCC (first letter in the low byte; 0: the sensor's Bayer order) and bits
 * a pixel; either pointer may be null, not both (ZARVIX_E_INVALIDARG). */
ZARVIX_API HRESULT Zarvix_get_RawFormat(IZarvix* h, uint32_t* fourcc, uint32_t* bitsPerPixel);
/* Answers the deepest sample depth of the model: 8, 10, 12, 14 or 16 (a value). */
ZARVIX_API HRESULT Zarvix_get_MaxBitDepth(IZarvix* h);
/* Answers S_OK for a monochrome camera, S_FALSE for a colour one. */
ZARVIX_API HRESULT Zarvix_get_MonoMode(IZarvix* h);
/* Pixel width and height in micrometres at preview resolution `index`. */
ZARVIX_API HRESULT Zarvix_get_PixelSize(IZarvix* h, unsigned index, float* x, float* y);
/* Answers the sensor's field count (a value). */
ZARVIX_API HRESULT Zarvix_get_Field(IZarvix* h);
/* Sets the region of interest (rules at the top); ZARVIX_E_INVALIDARG for odd values, a width
 * or height below 16 or a region outside the frame. */
ZARVIX_API HRESULT Zarvix_put_Roi(IZarvix* h, unsigned x, unsigned y, unsigned width, unsigned height);
/* The region of interest (the whole frame when none is set). */
ZARVIX_API HRESULT Zarvix_get_Roi(IZarvix* h, unsigned* x, unsigned* y, unsigned* width, unsigned* height);
/* ZARVIX_E_NOTIMPL on every model. */
ZARVIX_API HRESULT Zarvix_put_RoiMode(IZarvix* h, int mode, int x, int y);
/* ZARVIX_E_NOTIMPL on every model. */
ZARVIX_API HRESULT Zarvix_get_RoiMode(IZarvix* h, int* mode, int* x, int* y);
/* Sampling of the binned resolutions: 0 bin, 1 skip; ZARVIX_E_NOTIMPL on models without. */
ZARVIX_API HRESULT Zarvix_put_Mode(IZarvix* h, int mode);
/* The sampling mode: 0 bin, 1 skip. */
ZARVIX_API HRESULT Zarvix_get_Mode(IZarvix* h, int* mode);
/* Read-out speed level 0..Zarvix_get_MaxSpeed (higher is faster; larger values are taken as
 * the highest). Some models restart the stream for it. */
ZARVIX_API HRESULT Zarvix_put_Speed(IZarvix* h, uint16_t speed);
/* The speed level, 0..Zarvix_get_MaxSpeed; ZARVIX_E_UNEXPECTED on a model with one speed. */
ZARVIX_API HRESULT Zarvix_get_Speed(IZarvix* h, uint16_t* speed);
/* Answers the highest speed level (a value). */
ZARVIX_API HRESULT Zarvix_get_MaxSpeed(IZarvix* h);
/* Frames delivered in the last `milliseconds` (frames / milliseconds x 1000 is the rate)
 * and, when total is not null, all frames since the start; frames and milliseconds must
 * both be given (ZARVIX_E_POINTER). */
ZARVIX_API HRESULT Zarvix_get_FrameRate(IZarvix* h, unsigned* frames, unsigned* milliseconds, unsigned* total);
/* on nonzero: deliver only the newest frame, dropping ones the caller was too slow for. */
ZARVIX_API HRESULT Zarvix_put_RealTime(IZarvix* h, int on);
/* The real-time setting: 0 or 1. */
ZARVIX_API HRESULT Zarvix_get_RealTime(IZarvix* h, int* on);
/* Answers S_FALSE and keeps nothing (kept for older callers). */
ZARVIX_API HRESULT Zarvix_put_ProcessMode(IZarvix* h, unsigned mode);
/* Answers 0 in mode. */
ZARVIX_API HRESULT Zarvix_get_ProcessMode(IZarvix* h, unsigned* mode);
/* Sets option `option` (ZARVIX_OPTION_...) to value: S_OK, S_FALSE when it already holds,
 * ZARVIX_E_NOTIMPL when the model lacks it, ZARVIX_E_INVALIDARG out of range,
 * ZARVIX_E_UNEXPECTED for the options that cannot change while streaming (raw output, output
 * mode (RGB), band workers, upside down). Bit depth, binning, rotation, transfer format and
 * trigger restart the stream. The others apply while streaming: the frame wait limit from the
 * grabber's next wait for a frame, the worker priority to the running threads at once. */
ZARVIX_API HRESULT Zarvix_put_Option(IZarvix* h, unsigned option, int value);
/* The value of option `option`; ZARVIX_E_INVALIDARG for an unknown option. */
ZARVIX_API HRESULT Zarvix_get_Option(IZarvix* h, unsigned option, int* value);

/* ---- Exposure and gain ----
 * Times are in microseconds, gains in percent (100 = 1x). Any thread may call these, also
 * while streaming: a new exposure or gain reaches the sensor before one of the next frames
 * (the frame being exposed keeps its own). None waits for a frame; a setter that reaches the
 * device waits for its control request. While auto exposure is on it overrides the time and
 * gain set here at its next step. */
/* Auto exposure: 0 off, nonzero on (exposure and gain follow the target). On after Zarvix_Open
 * unless the id carried the "$" prefix. */
ZARVIX_API HRESULT Zarvix_get_AutoExpoEnable(IZarvix* h, int* on);
/* on: 0 off, nonzero on (the value is kept as given). */
ZARVIX_API HRESULT Zarvix_put_AutoExpoEnable(IZarvix* h, int on);
/* The auto-exposure target: mean brightness 16..220 of 255. */
ZARVIX_API HRESULT Zarvix_get_AutoExpoTarget(IZarvix* h, uint16_t* target);
/* Sets the target (only the low byte counts); ZARVIX_E_INVALIDARG outside 16..220. */
ZARVIX_API HRESULT Zarvix_put_AutoExpoTarget(IZarvix* h, uint16_t target);
/* callback (may be null) hears every exposure or gain change auto exposure makes. */
ZARVIX_API HRESULT Zarvix_put_ExpoCallback(IZarvix* h, ZarvixExposureCallback callback, void* context);
/* The exposure time in microseconds. */
ZARVIX_API HRESULT Zarvix_get_ExpoTime(IZarvix* h, unsigned* microseconds);
/* Sets the exposure time in microseconds, within Zarvix_get_ExpTimeRange
 * (ZARVIX_E_INVALIDARG outside); it reaches the frames a little later. */
ZARVIX_API HRESULT Zarvix_put_ExpoTime(IZarvix* h, unsigned microseconds);
/* The exposure the sensor really runs (the set time rounded to its line timing), in µs. */
ZARVIX_API HRESULT Zarvix_get_RealExpoTime(IZarvix* h, unsigned* microseconds);
/* The analogue gain in percent (100 = 1x). */
ZARVIX_API HRESULT Zarvix_get_ExpoAGain(IZarvix* h, uint16_t* percent);
/* Sets the gain in percent within Zarvix_get_ExpoAGainRange (ZARVIX_E_INVALIDARG outside). */
ZARVIX_API HRESULT Zarvix_put_ExpoAGain(IZarvix* h, uint16_t percent);
/* Smallest, largest and default exposure time in microseconds; null pointers are skipped. */
ZARVIX_API HRESULT Zarvix_get_ExpTimeRange(IZarvix* h, unsigned* minimum, unsigned* maximum, unsigned* defaultValue);
/* Smallest, largest and default gain in percent; null pointers are skipped. */
ZARVIX_API HRESULT Zarvix_get_ExpoAGainRange(IZarvix* h, uint16_t* minimum, uint16_t* maximum, uint16_t* defaultValue);
/* The longest time (µs) and highest gain (%) auto exposure may choose (clamped to the ranges). */
ZARVIX_API HRESULT Zarvix_put_MaxAutoExpoTimeAGain(IZarvix* h, unsigned maxTime, uint16_t maxGain);
/* The auto-exposure upper limits: time in µs, gain in percent. */
ZARVIX_API HRESULT Zarvix_get_MaxAutoExpoTimeAGain(IZarvix* h, unsigned* maxTime, uint16_t* maxGain);
/* The shortest time (µs) and lowest gain (%) auto exposure may choose. */
ZARVIX_API HRESULT Zarvix_put_MinAutoExpoTimeAGain(IZarvix* h, unsigned minTime, uint16_t minGain);
/* The auto-exposure lower limits: time in µs, gain in percent. */
ZARVIX_API HRESULT Zarvix_get_MinAutoExpoTimeAGain(IZarvix* h, unsigned* minTime, uint16_t* minGain);
/* Anti-flicker: exposure in whole periods of the mains light, mode 0 60 Hz, 1 50 Hz, 2 off
 * (direct current); ZARVIX_E_NOTIMPL without FLAG_ANTIFLICKER, ZARVIX_E_INVALIDARG above 2. */
ZARVIX_API HRESULT Zarvix_put_HZ(IZarvix* h, int mode);
/* The anti-flicker mode: 0 60 Hz, 1 50 Hz, 2 off. */
ZARVIX_API HRESULT Zarvix_get_HZ(IZarvix* h, int* mode);
/* The window auto exposure measures, in frame pixels. */
ZARVIX_API HRESULT Zarvix_put_AEAuxRect(IZarvix* h, const ZarvixRect* rect);
/* The auto-exposure window, in frame pixels. */
ZARVIX_API HRESULT Zarvix_get_AEAuxRect(IZarvix* h, ZarvixRect* rect);

/* ---- Colour, tone and geometry ----
 * These reach the frame processing; colour-only ones answer ZARVIX_E_NOTIMPL on monochrome
 * models. They need the processing context a first start makes: before it they answer
 * ZARVIX_E_FAIL or ZARVIX_E_UNEXPECTED (and change nothing); it lives on after Stop. While
 * streaming a change reaches the next frame processed. None waits for a frame; any thread
 * may call them, callbacks included. */
/* Hue -180..180 degrees (0: unchanged); ZARVIX_E_INVALIDARG outside. */
ZARVIX_API HRESULT Zarvix_put_Hue(IZarvix* h, int hue);
/* The hue in degrees, -180..180. */
ZARVIX_API HRESULT Zarvix_get_Hue(IZarvix* h, int* hue);
/* Saturation 0..255 (128: unchanged, 0: grey); ZARVIX_E_INVALIDARG outside. */
ZARVIX_API HRESULT Zarvix_put_Saturation(IZarvix* h, int saturation);
/* The saturation, 0..255 (128: unchanged). */
ZARVIX_API HRESULT Zarvix_get_Saturation(IZarvix* h, int* saturation);
/* Brightness -64..64 (0: unchanged); ZARVIX_E_INVALIDARG outside. */
ZARVIX_API HRESULT Zarvix_put_Brightness(IZarvix* h, int brightness);
/* The brightness, -64..64. */
ZARVIX_API HRESULT Zarvix_get_Brightness(IZarvix* h, int* brightness);
/* The contrast, -100..100. */
ZARVIX_API HRESULT Zarvix_get_Contrast(IZarvix* h, int* contrast);
/* Contrast -100..100 (0: unchanged); ZARVIX_E_INVALIDARG outside. */
ZARVIX_API HRESULT Zarvix_put_Contrast(IZarvix* h, int contrast);
/* The gamma in hundredths, 20..180. */
ZARVIX_API HRESULT Zarvix_get_Gamma(IZarvix* h, int* gamma);
/* Gamma 20..180 in hundredths (100: linear); ZARVIX_E_INVALIDARG outside. */
ZARVIX_API HRESULT Zarvix_put_Gamma(IZarvix* h, int gamma);
/* 1 when a colour camera delivers grey images (a monochrome camera answers 1 and S_FALSE). */
ZARVIX_API HRESULT Zarvix_get_Chrome(IZarvix* h, int* grey);
/* grey nonzero: a colour camera delivers grey images, 0: colour. */
ZARVIX_API HRESULT Zarvix_put_Chrome(IZarvix* h, int grey);
/* callback (may be null) hears every change of the colour/grey mode. */
ZARVIX_API HRESULT Zarvix_put_ChromeCallback(IZarvix* h, ZarvixChromeCallback callback, void* context);
/* White balance as colour temperature 2000..15000 K and tint 200..2500 (cameras opened in
 * temperature/tint mode; ZARVIX_E_NOTIMPL in RGB-gain mode); ZARVIX_E_INVALIDARG outside. */
ZARVIX_API HRESULT Zarvix_put_TempTint(IZarvix* h, int temperature, int tint);
/* The temperature and tint; either pointer may be null, not both. */
ZARVIX_API HRESULT Zarvix_get_TempTint(IZarvix* h, int* temperature, int* tint);
/* The same as Zarvix_AwbOnePush. */
ZARVIX_API HRESULT Zarvix_put_TempTintInit(IZarvix* h, ZarvixTempTintCallback callback, void* context);
/* One-push white balance on the next frame (inside the white-balance window); the result goes
 * to callback (may be null) and to ZARVIX_EVENT_WB_TEMP_TINT. */
ZARVIX_API HRESULT Zarvix_AwbOnePush(IZarvix* h, ZarvixTempTintCallback callback, void* context);
/* One-push white balance in RGB-gain mode; the gains go to callback and ZARVIX_EVENT_WB_GAINS. */
ZARVIX_API HRESULT Zarvix_AwbInit(IZarvix* h, ZarvixWhiteBalanceCallback callback, void* context);
/* Red, green and blue white-balance gains (RGB-gain mode; ZARVIX_E_NOTIMPL in
 * temperature/tint mode). */
ZARVIX_API HRESULT Zarvix_put_WhiteBalanceGain(IZarvix* h, int32_t gains[3]);
/* The red, green and blue white-balance gains (RGB-gain mode). */
ZARVIX_API HRESULT Zarvix_get_WhiteBalanceGain(IZarvix* h, int32_t gains[3]);
/* The gains applied before white balance (red, green, blue; 256 = 1x). */
ZARVIX_API HRESULT Zarvix_put_InitWBGain(IZarvix* h, const uint16_t gains[3]);
/* The window one-push white balance measures, in frame pixels. */
ZARVIX_API HRESULT Zarvix_put_AWBAuxRect(IZarvix* h, const ZarvixRect* rect);
/* The white-balance window, in frame pixels. */
ZARVIX_API HRESULT Zarvix_get_AWBAuxRect(IZarvix* h, ZarvixRect* rect);
/* Black offsets subtracted from red, green and blue (at the model's full scale; a monochrome
 * camera takes three equal values); ZARVIX_E_INVALIDARG above the model's limit. */
ZARVIX_API HRESULT Zarvix_put_BlackBalance(IZarvix* h, uint16_t offsets[3]);
/* The red, green and blue black offsets, at the model's full scale. */
ZARVIX_API HRESULT Zarvix_get_BlackBalance(IZarvix* h, uint16_t offsets[3]);
/* One-push black balance on the next frame (inside the black-balance window); the levels go
 * to callback (may be null) and ZARVIX_EVENT_BLACK_LEVELS. */
ZARVIX_API HRESULT Zarvix_AbbOnePush(IZarvix* h, ZarvixBlackBalanceCallback callback, void* context);
/* The window one-push black balance measures, in frame pixels. */
ZARVIX_API HRESULT Zarvix_put_ABBAuxRect(IZarvix* h, const ZarvixRect* rect);
/* The black-balance window, in frame pixels. */
ZARVIX_API HRESULT Zarvix_get_ABBAuxRect(IZarvix* h, ZarvixRect* rect);
/* A 3 x 3 colour matrix, row by row (applied when option ZARVIX_OPTION_MATRIX_SWITCH is on);
 * NULL answers ZARVIX_E_POINTER. */
ZARVIX_API HRESULT Zarvix_put_ColorMatrix(IZarvix* h, const double matrix[9]);
/* A linear lookup table for 8-bit (256 entries) and deeper (65536 entries) samples, either
 * may be null (none). The tables stay the caller's and must outlive their use. */
ZARVIX_API HRESULT Zarvix_put_Linear(IZarvix* h, const uint8_t* table8, const uint16_t* table16);
/* A tone curve, as Zarvix_put_Linear (used while option ZARVIX_OPTION_TONE_CURVE selects it). */
ZARVIX_API HRESULT Zarvix_put_Curve(IZarvix* h, const uint8_t* curve8, const uint16_t* curve16);
/* Level range: input levels low..high (0..255) of luma, red, green, blue stretched to the
 * whole range. */
ZARVIX_API HRESULT Zarvix_put_LevelRange(IZarvix* h, uint16_t low[4], uint16_t high[4]);
/* The level range: low and high input levels (0..255) of luma, red, green, blue. */
ZARVIX_API HRESULT Zarvix_get_LevelRange(IZarvix* h, uint16_t low[4], uint16_t high[4]);
/* Sets the level range from the histogram of the last frame; ZARVIX_E_UNEXPECTED when not
 * streaming. */
ZARVIX_API HRESULT Zarvix_LevelRangeAuto(IZarvix* h);
/* The histogram of the next processed frame goes to callback once. */
ZARVIX_API HRESULT Zarvix_GetHistogram(IZarvix* h, ZarvixHistogramCallback callback, void* context);
/* on nonzero: upside down (flipped vertically). */
ZARVIX_API HRESULT Zarvix_put_VFlip(IZarvix* h, int on);
/* The vertical flip: 0 or 1. */
ZARVIX_API HRESULT Zarvix_get_VFlip(IZarvix* h, int* on);
/* on nonzero: mirrored (flipped horizontally). */
ZARVIX_API HRESULT Zarvix_put_HFlip(IZarvix* h, int on);
/* The horizontal flip: 0 or 1. */
ZARVIX_API HRESULT Zarvix_get_HFlip(IZarvix* h, int* on);
/* on nonzero: the negative image. */
ZARVIX_API HRESULT Zarvix_put_Negative(IZarvix* h, int on);
/* The negative setting: 0 or 1. */
ZARVIX_API HRESULT Zarvix_get_Negative(IZarvix* h, int* on);
/* on nonzero: vignetting correction. */
ZARVIX_API HRESULT Zarvix_put_VignetEnable(IZarvix* h, int on);
/* The vignetting correction switch as it was set (any nonzero value is on). */
ZARVIX_API HRESULT Zarvix_get_VignetEnable(IZarvix* h, int* on);
/* Vignetting amount (negative darkens the edge, positive brightens it); a value outside
 * -9549..9549 is clamped to it (S_OK). ZARVIX_E_UNEXPECTED before the first start. */
ZARVIX_API HRESULT Zarvix_put_VignetAmountInt(IZarvix* h, int amount);
/* The vignetting amount, -9549..9549. */
ZARVIX_API HRESULT Zarvix_get_VignetAmountInt(IZarvix* h, int* amount);
/* Vignetting mid point 0..100 (percent of the distance from the centre to the corner); a value
 * outside is clamped to it (S_OK). */
ZARVIX_API HRESULT Zarvix_put_VignetMidPointInt(IZarvix* h, int midPoint);
/* The vignetting mid point, 0..100. */
ZARVIX_API HRESULT Zarvix_get_VignetMidPointInt(IZarvix* h, int* midPoint);
/* The caller's demosaic, called on the processing thread for each raw mosaic (null: the
 * library's own); always S_OK. The callback runs inside its frame: see "Settings while
 * streaming" above for what a setter it calls changes. */
ZARVIX_API HRESULT Zarvix_put_Demosaic(IZarvix* h, ZarvixDemosaicCallback callback, void* context);

/* ---- Flat-field and dark-field correction; paths are UTF-8 ----
 * The one-push functions return at once (ZARVIX_E_UNEXPECTED when not streaming) and the
 * correction is built from the frames processed next: in pull mode only while the caller
 * keeps pulling ("The pull queue" at the top). The file functions read or write the file on
 * the caller's thread. Options ZARVIX_OPTION_FLAT_FIELD and ZARVIX_OPTION_DARK_FIELD switch
 * a correction on and off and report its state. */
/* Takes the flat field from the next frames (streaming, evenly lit); ZARVIX_EVENT_FLAT_FIELD_CHANGED
 * when done. */
ZARVIX_API HRESULT Zarvix_FfcOnePush(IZarvix* h);
/* Takes the dark field from the next frames (streaming, covered lens);
 * ZARVIX_EVENT_DARK_FIELD_CHANGED when done. */
ZARVIX_API HRESULT Zarvix_DfcOnePush(IZarvix* h);
/* Writes the flat field to a file. */
ZARVIX_API HRESULT Zarvix_FfcExport(IZarvix* h, const char* path);
/* Reads a flat field written by Zarvix_FfcExport. */
ZARVIX_API HRESULT Zarvix_FfcImport(IZarvix* h, const char* path);
/* Writes the dark field to a file. */
ZARVIX_API HRESULT Zarvix_DfcExport(IZarvix* h, const char* path);
/* Reads a dark field written by Zarvix_DfcExport. */
ZARVIX_API HRESULT Zarvix_DfcImport(IZarvix* h, const char* path);

/* ---- Device information and raw access ----
 * Byte-moving functions answer the byte count (not negative) or a negative HRESULT. Each runs
 * on the caller's thread and waits for its transfer (control requests: milliseconds; pipes:
 * up to 3 s); most open the device on demand when it is not open yet, which can take a few
 * seconds the first time, and may be called while streaming. */
/* Sensor temperature in tenths of a degree Celsius; ZARVIX_E_NOTIMPL without a sensor that
 * reports it. */
ZARVIX_API HRESULT Zarvix_get_Temperature(IZarvix* h, int16_t* tenths);
/* Cooler target in tenths of a degree Celsius (-300..300 on models with a switchable
 * cooler); ZARVIX_E_NOTIMPL without a cooler. */
ZARVIX_API HRESULT Zarvix_put_Temperature(IZarvix* h, int16_t tenths);
/* Answers the highest fan speed (a value), ZARVIX_E_NOTIMPL without a fan. */
ZARVIX_API HRESULT Zarvix_get_FanMaxSpeed(IZarvix* h);
/* LED `index`: state 0 off, 1 on, 2 blinking with `period` ms (a period below 500 is raised to
 * 500). */
ZARVIX_API HRESULT Zarvix_put_LEDState(IZarvix* h, uint16_t index, uint16_t state, uint16_t period);
/* Writes length bytes to the camera's EEPROM at address; answers the bytes written. */
ZARVIX_API HRESULT Zarvix_write_EEPROM(IZarvix* h, unsigned address, const uint8_t* buffer, unsigned length);
/* Reads length bytes of the EEPROM from address; answers the bytes read. */
ZARVIX_API HRESULT Zarvix_read_EEPROM(IZarvix* h, unsigned address, uint8_t* buffer, unsigned length);
/* Writes to raw bulk pipe `pipe`; answers the bytes moved. A null buffer ZARVIX_E_POINTER,
 * length 0 ZARVIX_E_INVALIDARG; a pipe that takes nothing for 3 s answers 0x80070079 (time-out).
 * Other calls on the camera go on meanwhile. */
ZARVIX_API HRESULT Zarvix_write_Pipe(IZarvix* h, unsigned pipe, const void* buffer, unsigned length);
/* Reads up to length bytes from raw bulk pipe `pipe`; answers the bytes moved; as
 * Zarvix_write_Pipe for errors and the 3 s time-out. */
ZARVIX_API HRESULT Zarvix_read_Pipe(IZarvix* h, unsigned pipe, void* buffer, unsigned length);
/* Sends the camera the pipe request (vendor request 54) for pipe `pipe`; no open on demand. */
ZARVIX_API HRESULT Zarvix_feed_Pipe(IZarvix* h, unsigned pipe);
/* Writes to the camera's serial port; answers the bytes written. */
ZARVIX_API HRESULT Zarvix_write_UART(IZarvix* h, const uint8_t* buffer, unsigned length);
/* Reads what the camera's serial port received, at most length bytes; answers the bytes read. */
ZARVIX_API HRESULT Zarvix_read_UART(IZarvix* h, uint8_t* buffer, unsigned length);
/* I/O control `code` on I/O line `index` (below the model's count; ZARVIX_E_NOTIMPL without
 * I/O lines); a code with bit 0 set reads into result (not null). */
ZARVIX_API HRESULT Zarvix_IoControl(IZarvix* h, unsigned index, unsigned code, int value, int* result);
/* A raw vendor request; a nonzero scramble hides wValue and wIndex on the wire. */
ZARVIX_API HRESULT DllVenReq(IZarvix* h, int scramble, uint8_t request, uint8_t direction, uint16_t wIndex,
                             uint16_t wValue, void* data, unsigned length, unsigned* transferred);
/* The serial number, a 0-terminated text of up to 31 characters. */
ZARVIX_API HRESULT Zarvix_get_SerialNumber(IZarvix* h, char serial[32]);
/* The firmware version, a 0-terminated text of up to 15 characters. */
ZARVIX_API HRESULT Zarvix_get_FwVersion(IZarvix* h, char version[16]);
/* The hardware version, a 0-terminated text of up to 15 characters. */
ZARVIX_API HRESULT Zarvix_get_HwVersion(IZarvix* h, char version[16]);
/* The production date text, 0-terminated. */
ZARVIX_API HRESULT Zarvix_get_ProductionDate(IZarvix* h, char date[10]);
/* The FPGA version, a 0-terminated text of up to 15 characters. */
ZARVIX_API HRESULT Zarvix_get_FpgaVersion(IZarvix* h, char version[16]);
/* The camera's hardware revision number. */
ZARVIX_API HRESULT Zarvix_get_Revision(IZarvix* h, uint16_t* revision);

/* ---- The camera's own ST4 guide port ----
 * A pulse in direction 0..3 for durationMs milliseconds, or 4 (any duration, also 0) to stop:
 * S_OK when sent; ZARVIX_E_NOTIMPL on a camera without the port (FLAG_ST4), tested first;
 * ZARVIX_E_INVALIDARG for a direction above 4 or a pulse of duration 0. */
ZARVIX_API HRESULT Zarvix_ST4PlusGuide(IZarvix* h, unsigned direction, unsigned durationMs);
/* S_OK while a pulse runs, S_FALSE otherwise (also without the port). */
ZARVIX_API HRESULT Zarvix_ST4PlusGuideState(IZarvix* h);
/* The same as Zarvix_ST4PlusGuide. */
ZARVIX_API HRESULT HandleST4PlusGuide(IZarvix* h, unsigned direction, unsigned durationMs);
/* The same as Zarvix_ST4PlusGuideState. */
ZARVIX_API HRESULT HandleST4PlusGuideState(IZarvix* h);

/* S_OK once the OpenCL back end is ready, else E_NOTIMPL. */
ZARVIX_API HRESULT Zarvix_InitOcl(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIX_H */
