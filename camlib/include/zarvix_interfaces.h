// The camera object's binary interface: what a C++ caller holding a camera handle calls
// through the object's operation tables. The order of the operations in each table and
// the position of each table within the object are a contract with every caller, so
// nothing here may be reordered. No interface has a virtual destructor (the Itanium ABI
// would give it two table entries); the object is destroyed through Zarvix_Close.
//
// Each operation that a C export reaches does what zarvix.h says of that export (the export
// Zarvix_<name> calls the operation <name>, with the same arguments and answers, unless
// zarvix.h says otherwise); the number after each operation is its slot in the table. The
// rules of zarvix.h on threads, callbacks and Zarvix_Close hold here too.
#pragma once

#include <cstdint>
#include <cstring>

#include "zarvix.h"
#include "zarvix_wintypes.h"

static_assert(sizeof(RECT) == sizeof(ZarvixRect) && sizeof(BITMAPINFOHEADER) == sizeof(ZarvixBitmapInfoHeader),
              "the C records keep the Windows layouts");

// Interface identifiers.
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IZarvix = {0x66B8EAB5, 0xB594, 0x4141, {0x95, 0xFC, 0x69, 0x1A, 0x81, 0xB4, 0x45, 0xF6}};
constexpr GUID IID_IZarvixStillImage = {0xE978EEA0, 0xA0FF, 0x465F, {0xAB, 0x35, 0x65, 0x90, 0x7B, 0x8C, 0x62, 0xAC}};
constexpr GUID IID_IZarvixSerialNumber = {0xE12D4B13, 0x333F, 0x4EAE, {0xBC, 0x89, 0x04, 0x46, 0xD1, 0xFC, 0x63, 0x4D}};
constexpr GUID IID_IZarvixInternal = {0xF58A8E13, 0x175A, 0x40DB, {0xA2, 0xB2, 0x41, 0xCA, 0x34, 0x07, 0xCB, 0x96}};
constexpr GUID IID_IZarvixProcessFlag = {0x2F2322C1, 0xC92E, 0x4F50, {0xB6, 0x27, 0x40, 0x41, 0x2E, 0x45, 0xCB, 0xFE}};
constexpr GUID IID_IZarvixPgt = {0x6462E923, 0x5FB3, 0x449B, {0xBA, 0x1B, 0x48, 0xA7, 0x9F, 0xB8, 0x0A, 0x8A}};
constexpr GUID IID_IZarvixInternalInternal = {
    0x05B1FC36, 0xD1AB, 0x4624, {0x9F, 0xEE, 0xD3, 0x6A, 0x47, 0x25, 0x4F, 0xF1}};
constexpr GUID IID_IZarvixVersion = {0xFC69B0C7, 0x6140, 0x4FE7, {0xB3, 0x85, 0x47, 0x3E, 0x5E, 0xA8, 0x78, 0x87}};
constexpr GUID IID_IZarvixST4 = {0x29867037, 0x78A9, 0x432F, {0xBF, 0x33, 0xA3, 0xCF, 0xE0, 0xD6, 0xC9, 0xB3}};

// Identifiers are compared as two 64-bit halves, as the Windows build does.
inline bool ZarvixSameIid(const GUID& a, const GUID& b)
{
    std::uint64_t x[2], y[2];
    std::memcpy(x, &a, 16);
    std::memcpy(y, &b, 16);
    return x[0] == y[0] && x[1] == y[1];
}

// The first three operations of every interface below (not of ZarvixImplCallback).
struct IUnknown {
    // The interface of identifier iid (IID_...) in out; E_NOINTERFACE for any other.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0; // 0
    // Answers 2 and counts nothing: the object lives until Close.
    virtual ULONG AddRef() = 0; // 1
    // Answers 2 and counts nothing.
    virtual ULONG Release() = 0; // 2
};

// The camera interface, slots 0-170.
struct IZarvix : IUnknown {
    virtual HRESULT put_Size(int width, int height) = 0;                                  // 3
    virtual HRESULT get_Size(int* width, int* height) = 0;                                // 4
    virtual HRESULT put_eSize(unsigned index) = 0;                                        // 5
    virtual HRESULT get_eSize(unsigned* index) = 0;                                       // 6
    virtual HRESULT LevelRangeAuto() = 0;                                                 // 7
    virtual HRESULT GetHistogram(ZarvixHistogramCallback callback, void* context) = 0;    // 8
    virtual HRESULT put_ExpoCallback(ZarvixExposureCallback callback, void* context) = 0; // 9
    virtual HRESULT get_AutoExpoEnable(int* on) = 0;                                      // 10
    virtual HRESULT put_AutoExpoEnable(int on) = 0;                                       // 11
    virtual HRESULT get_AutoExpoTarget(std::uint16_t* target) = 0;                        // 12
    virtual HRESULT put_AutoExpoTarget(std::uint16_t target) = 0;                         // 13
    virtual HRESULT AwbInit(ZarvixWhiteBalanceCallback callback, void* context) = 0;      // 14
    // One window for auto exposure, white and black balance at once (no camera refresh).
    virtual HRESULT put_AuxRect(const RECT* rect) = 0; // 15
    // The white-balance window (as get_AWBAuxRect).
    virtual HRESULT get_AuxRect(RECT* rect) = 0; // 16
    // On nonzero the auto-exposure window is marked in the picture.
    virtual HRESULT put_AEAuxRectVisible(int visible) = 0; // 17
    // The mark of put_AEAuxRectVisible, 0 or 1.
    virtual HRESULT get_AEAuxRectVisible(int* visible) = 0; // 18
    virtual HRESULT put_VignetEnable(int on) = 0;           // 19
    virtual HRESULT get_VignetEnable(int* on) = 0;          // 20
    // Vignetting amount -100..100 (clamped); Zarvix_put_VignetAmountInt in C.
    virtual HRESULT put_VignetAmount(double amount) = 0; // 21
    // Vignetting amount; 0.0 and E_UNEXPECTED before a processing context.
    virtual HRESULT get_VignetAmount(double* amount) = 0; // 22
    // Vignetting mid point 0..0.25 (clamped).
    virtual HRESULT put_VignetMidPoint(double midPoint) = 0; // 23
    // Vignetting mid point; 0.125 and E_UNEXPECTED before a processing context.
    virtual HRESULT get_VignetMidPoint(double* midPoint) = 0;                                           // 24
    virtual HRESULT put_WhiteBalanceGain(std::int32_t gains[3]) = 0;                                    // 25
    virtual HRESULT get_WhiteBalanceGain(std::int32_t gains[3]) = 0;                                    // 26
    virtual HRESULT put_Hue(int hue) = 0;                                                               // 27
    virtual HRESULT get_Hue(int* hue) = 0;                                                              // 28
    virtual HRESULT put_Saturation(int saturation) = 0;                                                 // 29
    virtual HRESULT get_Saturation(int* saturation) = 0;                                                // 30
    virtual HRESULT put_Brightness(int brightness) = 0;                                                 // 31
    virtual HRESULT get_Brightness(int* brightness) = 0;                                                // 32
    virtual HRESULT get_ExpoTime(unsigned* microseconds) = 0;                                           // 33
    virtual HRESULT put_ExpoTime(unsigned microseconds) = 0;                                            // 34
    virtual HRESULT get_ExpoAGain(std::uint16_t* percent) = 0;                                          // 35
    virtual HRESULT put_ExpoAGain(std::uint16_t percent) = 0;                                           // 36
    virtual HRESULT put_LevelRange(std::uint16_t low[4], std::uint16_t high[4]) = 0;                    // 37
    virtual HRESULT get_LevelRange(std::uint16_t low[4], std::uint16_t high[4]) = 0;                    // 38
    virtual HRESULT get_Contrast(int* contrast) = 0;                                                    // 39
    virtual HRESULT put_Contrast(int contrast) = 0;                                                     // 40
    virtual HRESULT get_Gamma(int* gamma) = 0;                                                          // 41
    virtual HRESULT put_Gamma(int gamma) = 0;                                                           // 42
    virtual HRESULT get_Chrome(int* grey) = 0;                                                          // 43
    virtual HRESULT put_Chrome(int grey) = 0;                                                           // 44
    virtual HRESULT get_VFlip(int* on) = 0;                                                             // 45
    virtual HRESULT put_VFlip(int on) = 0;                                                              // 46
    virtual HRESULT get_HFlip(int* on) = 0;                                                             // 47
    virtual HRESULT put_HFlip(int on) = 0;                                                              // 48
    virtual HRESULT put_Speed(std::uint16_t speed) = 0;                                                 // 49
    virtual HRESULT get_Speed(std::uint16_t* speed) = 0;                                                // 50
    virtual HRESULT get_MaxSpeed() = 0;                                                                 // 51
    virtual HRESULT put_HZ(int mode) = 0;                                                               // 52
    virtual HRESULT get_HZ(int* mode) = 0;                                                              // 53
    virtual HRESULT put_Mode(int mode) = 0;                                                             // 54
    virtual HRESULT get_Mode(int* mode) = 0;                                                            // 55
    virtual HRESULT put_ChromeCallback(ZarvixChromeCallback callback, void* context) = 0;               // 56
    virtual HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) = 0; // 57
    virtual HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum,
                                       std::uint16_t* defaultValue) = 0;                   // 58
    virtual HRESULT get_ResolutionNumber() = 0;                                            // 59
    virtual HRESULT get_Resolution(unsigned index, int* width, int* height) = 0;           // 60
    virtual HRESULT put_TempTint(int temperature, int tint) = 0;                           // 61
    virtual HRESULT get_TempTint(int* temperature, int* tint) = 0;                         // 62
    virtual HRESULT put_VignetAmountInt(int amount) = 0;                                   // 63
    virtual HRESULT get_VignetAmountInt(int* amount) = 0;                                  // 64
    virtual HRESULT put_VignetMidPointInt(int midPoint) = 0;                               // 65
    virtual HRESULT get_VignetMidPointInt(int* midPoint) = 0;                              // 66
    virtual HRESULT AwbOnePush(ZarvixTempTintCallback callback, void* context) = 0;        // 67
    virtual HRESULT put_AWBAuxRect(const RECT* rect) = 0;                                  // 68
    virtual HRESULT get_AWBAuxRect(RECT* rect) = 0;                                        // 69
    virtual HRESULT put_AEAuxRect(const RECT* rect) = 0;                                   // 70
    virtual HRESULT get_AEAuxRect(RECT* rect) = 0;                                         // 71
    virtual HRESULT get_MonoMode() = 0;                                                    // 72
    virtual HRESULT put_MaxAutoExpoTimeAGain(unsigned maxTime, std::uint16_t maxGain) = 0; // 73
    virtual HRESULT get_RealExpoTime(unsigned* microseconds) = 0;                          // 74
    virtual HRESULT get_MaxBitDepth() = 0;                                                 // 75
    // 1 while the deeper samples are delivered, else 0 (option ZARVIX_OPTION_BITDEPTH).
    virtual HRESULT get_BitDepth(int* high) = 0; // 76
    // Option ZARVIX_OPTION_BITDEPTH with (high != 0): restarts the stream.
    virtual HRESULT put_BitDepth(int high) = 0;                                               // 77
    virtual HRESULT get_Temperature(std::int16_t* tenths) = 0;                                // 78
    virtual HRESULT put_Temperature(std::int16_t tenths) = 0;                                 // 79
    virtual HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) = 0;     // 80
    virtual HRESULT get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) = 0; // 81
    // Fan speed 0..get_FanMaxSpeed (option ZARVIX_OPTION_FAN_LEVEL); E_NOTIMPL without a fan.
    virtual HRESULT get_Fan(std::uint16_t* speed) = 0; // 82
    // Fan speed; above get_FanMaxSpeed: E_INVALIDARG; 0 also stops a cooler.
    virtual HRESULT put_Fan(std::uint16_t speed) = 0; // 83
    // Cooler on (1) or off (0) (option ZARVIX_OPTION_COOLER_ON); E_NOTIMPL without one.
    virtual HRESULT get_Tec(int* on) = 0; // 84
    // Cooler on or off; switching it on with the fan at 0 runs the fan at full speed.
    virtual HRESULT put_Tec(int on) = 0;                                                       // 85
    virtual HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) = 0; // 86
    // Cooling target, tenths of a degree C (option ZARVIX_OPTION_COOLER_TARGET).
    virtual HRESULT get_TecTarget(int* tenths) = 0; // 87
    // Cooling target, tenths of a degree C, -300..300, else E_INVALIDARG.
    virtual HRESULT put_TecTarget(int tenths) = 0;                                                // 88
    virtual HRESULT get_Field() = 0;                                                              // 89
    virtual HRESULT get_PixelSize(unsigned index, float* x, float* y) = 0;                        // 90
    virtual HRESULT get_FanMaxSpeed() = 0;                                                        // 91
    virtual HRESULT get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) = 0; // 92
    virtual HRESULT put_Option(unsigned option, int value) = 0;                                   // 93
    virtual HRESULT get_Option(unsigned option, int* value) = 0;                                  // 94
    virtual HRESULT put_Linear(const std::uint8_t* table8, const std::uint16_t* table16) = 0;     // 95
    virtual HRESULT put_Curve(const std::uint8_t* curve8, const std::uint16_t* curve16) = 0;      // 96
    virtual HRESULT put_ColorMatrix(const double matrix[9]) = 0;                                  // 97
    virtual HRESULT put_InitWBGain(const std::uint16_t gains[3]) = 0;                             // 98
    virtual HRESULT put_BlackBalance(std::uint16_t offsets[3]) = 0;                               // 99
    virtual HRESULT get_BlackBalance(std::uint16_t offsets[3]) = 0;                               // 100
    virtual HRESULT AbbOnePush(ZarvixBlackBalanceCallback callback, void* context) = 0;           // 101
    virtual HRESULT put_ABBAuxRect(const RECT* rect) = 0;                                         // 102
    virtual HRESULT get_ABBAuxRect(RECT* rect) = 0;                                               // 103
    // The transfer format code (option ZARVIX_OPTION_TRANSFER_FORMAT).
    virtual HRESULT get_PixelFormat(int* code) = 0; // 104
    // The transfer format code (option ZARVIX_OPTION_TRANSFER_FORMAT): restarts the stream.
    virtual HRESULT put_PixelFormat(int code) = 0; // 105
    virtual HRESULT FfcOnePush() = 0;              // 106
    // Flat-field state (option ZARVIX_OPTION_FLAT_FIELD).
    virtual HRESULT get_Ffc(int* value) = 0; // 107
    // Flat-field correction (option ZARVIX_OPTION_FLAT_FIELD).
    virtual HRESULT put_Ffc(int value) = 0;                                               // 108
    virtual HRESULT IoControl(unsigned index, unsigned code, int value, int* result) = 0; // 109
    virtual HRESULT DfcOnePush() = 0;                                                     // 110
    // Dark-field state (option ZARVIX_OPTION_DARK_FIELD).
    virtual HRESULT get_Dfc(int* value) = 0; // 111
    // Dark-field correction (option ZARVIX_OPTION_DARK_FIELD).
    virtual HRESULT put_Dfc(int value) = 0;                                                           // 112
    virtual HRESULT put_RealTime(int on) = 0;                                                         // 113
    virtual HRESULT get_RealTime(int* on) = 0;                                                        // 114
    virtual HRESULT Flush() = 0;                                                                      // 115
    virtual HRESULT put_Negative(int on) = 0;                                                         // 116
    virtual HRESULT get_Negative(int* on) = 0;                                                        // 117
    virtual HRESULT put_LEDState(std::uint16_t index, std::uint16_t state, std::uint16_t period) = 0; // 118
    virtual HRESULT read_EEPROM(unsigned address, std::uint8_t* buffer, unsigned length) = 0;         // 119
    virtual HRESULT write_EEPROM(unsigned address, const std::uint8_t* buffer, unsigned length) = 0;  // 120
    virtual HRESULT read_UART(std::uint8_t* buffer, unsigned length) = 0;                             // 121
    virtual HRESULT write_UART(const std::uint8_t* buffer, unsigned length) = 0;                      // 122
    virtual HRESULT DfcExport(const char* path) = 0;                                                  // 123
    virtual HRESULT DfcImport(const char* path) = 0;                                                  // 124
    virtual HRESULT FfcExport(const char* path) = 0;                                                  // 125
    virtual HRESULT FfcImport(const char* path) = 0;                                                  // 126
    virtual HRESULT read_Pipe(unsigned pipe, void* buffer, unsigned length) = 0;                      // 127
    virtual HRESULT write_Pipe(unsigned pipe, const void* buffer, unsigned length) = 0;               // 128
    virtual HRESULT feed_Pipe(unsigned pipe) = 0;                                                     // 129
    virtual HRESULT get_MaxAutoExpoTimeAGain(unsigned* maxTime, std::uint16_t* maxGain) = 0;          // 130
    virtual HRESULT put_MinAutoExpoTimeAGain(unsigned minTime, std::uint16_t minGain) = 0;            // 131
    virtual HRESULT get_MinAutoExpoTimeAGain(unsigned* minTime, std::uint16_t* minGain) = 0;          // 132
    virtual HRESULT Start(ZarvixDataCallback dataCallback, ZarvixDataCallbackV2 dataCallbackV2,
                          ZarvixDataCallbackEx dataCallbackEx, ZarvixBufferCallback bufferCallback,
                          void* callbackContext, ZarvixEventCallback eventCallback, void* eventContext, void* window,
                          std::uint32_t message, const ZarvixSharedTexture* texture,
                          std::uint32_t startPaused) = 0;                                                  // 133
    virtual void Stop() = 0;                                                                               // 134
    virtual void* Close() = 0;                                                                             // 135
    virtual HRESULT Snap(unsigned index, unsigned count, std::uint64_t context) = 0;                       // 136
    virtual HRESULT Trigger(std::uint16_t frames) = 0;                                                     // 137
    virtual HRESULT Pause(int pause) = 0;                                                                  // 138
    virtual HRESULT PullImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info) = 0;      // 139
    virtual HRESULT PullStillImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info) = 0; // 140
    // A camera started without callbacks: copies the oldest ready frame into buffer (size bytes, the output mode's
    // layout, rows padded to 4 bytes) and answers S_OK; with none ready it waits for one, a stop or the caller's
    // event and answers S_FALSE (call again). E_FAIL when buffer is too small or the stream failed,
    // ZARVIX_E_DEVICE_GONE after an unplug, S_FALSE once stopped.
    virtual HRESULT WaitFrameToBuffer(void* buffer, unsigned size, HANDLE event) = 0; // 141
    // Streaming paused for it, one still at the still resolution straight into buffer (24-bit B, G, R rows padded to
    // 4 bytes; the buffer must hold them, the size is not checked); the read ends early when event is set. S_OK,
    // S_FALSE when the read failed (the stream then ends), E_FAIL when no still can be taken now,
    // ZARVIX_E_DEVICE_GONE after an unplug.
    virtual HRESULT SnapToBuffer(void* buffer, unsigned ignored, HANDLE event) = 0; // 142
    // Takes the oldest queued preview frame: record->data null when none; the record is the caller's until
    // ReleaseFrame or FreeFrame; always S_OK.
    virtual HRESULT AcquirePreviewFrame(FrameRecord* record) = 0; // 143
    // As AcquirePreviewFrame for the oldest queued still.
    virtual HRESULT AcquireStillFrame(FrameRecord* record) = 0; // 144
    // Gives a record's buffer back for later frames and clears the record; S_OK.
    virtual HRESULT ReleaseFrame(FrameRecord* record) = 0; // 145
    // Frees a record's buffer (one pull buffer fewer) and clears the record; S_OK.
    virtual HRESULT FreeFrame(FrameRecord* record) = 0;                            // 146
    virtual HRESULT put_ProcessMode(unsigned mode) = 0;                            // 147
    virtual HRESULT get_ProcessMode(unsigned* mode) = 0;                           // 148
    virtual HRESULT put_RoiMode(int mode, int x, int y) = 0;                       // 149
    virtual HRESULT get_RoiMode(int* mode, int* x, int* y) = 0;                    // 150
    virtual HRESULT get_RawFormat(std::uint32_t* fourcc, std::uint32_t* bits) = 0; // 151
    // The model's default 3 x 3 colour matrix, row by row.
    virtual void get_DefaultColorMatrix(double matrix[9]) = 0; // 152
    // The model's default red, green and blue gains (256 = 1.0).
    virtual void get_DefaultWBGain(std::int32_t gains[3]) = 0; // 153
    // Each raw frame as read, on the delivery thread, before processing; null removes it.
    virtual HRESULT put_DataCallback(ZarvixRawFrameCallback callback, void* context) = 0; // 154
    // The full-depth counts of every processed frame, on the frame thread; null removes it (may be called once more,
    // as zarvix.h says of replaced callbacks).
    virtual HRESULT put_LiveHistogramCallback(ZarvixLiveHistogramCallback callback, void* context) = 0; // 155
    virtual HRESULT put_Demosaic(ZarvixDemosaicCallback callback, void* context) = 0;                   // 156
    virtual HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) = 0;                          // 157
    virtual int ST4PlusGuideState() = 0; // 158: 1 while a pulse runs
    // Nonzero low byte switches the frame-rate limit of ZARVIX_OPTION_FPS_LIMIT off.
    virtual void put_FrameRateParam(unsigned value) = 0; // 159
    // Frames lost by sequence gaps; E_NOTIMPL before a frame carried a sequence.
    virtual HRESULT get_FrameRateParam(unsigned* lostFrames) = 0; // 160
    // Vendor request 49 (out) with the buffer, wIndex = index; S_OK or E_FAIL.
    virtual HRESULT WriteVendorBlock(const void* buffer, unsigned length, unsigned index) = 0; // 161
    // Vendor request 52 (one byte in): S_OK for 0, E_PENDING otherwise or on failure.
    virtual HRESULT ReadVendorStatus() = 0; // 162
    // Vendor request 53 (out), wIndex = low byte of value, no data; S_OK.
    virtual HRESULT SendVendorByte(unsigned value) = 0; // 163
    // Vendor request 48 (out), no data: S_OK or E_FAIL.
    virtual HRESULT DeviceReset() = 0; // 164
    // Vendor request 50 (in), wIndex = index: the byte count read (at most length), 0 on failure.
    virtual HRESULT ReadVendorBlock(void* buffer, unsigned length, unsigned index) = 0; // 165
    // Vendor request 51 (one byte in, dropped), wIndex = low byte of value; S_OK.
    virtual HRESULT WriteVendorByte(unsigned value) = 0; // 166
    // One raw control transfer: direction 1 in (device to host), any other out; nonzero scramble masks wValue and
    // wIndex with the device's session word; *transferred gets the byte count (may be null); S_OK, E_FAIL, or
    // ZARVIX_E_DEVICE_GONE. The device is not opened for it (streaming, or after a call that reached the camera).
    virtual HRESULT VenReq(std::uint8_t scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t wIndex,
                           std::uint16_t wValue, void* data, unsigned length,
                           unsigned* transferred) = 0; // 167
    // True while frames take the OpenCL road (shared-texture mode).
    virtual bool get_PipelineFlag() = 0; // 168
    // A new surface for shared-texture mode (Zarvix_StartOclWithSharedTexture's descriptor); while streaming the
    // stream restarts into it.
    virtual HRESULT put_SharedTexture(const ZarvixSharedTexture* texture) = 0; // 169
    // Shared-texture mode: puts the oldest waiting frame into the surface; false when none waits.
    virtual bool ProcessNextFrame() = 0; // 170
};

// Still resolutions (IID_IZarvixStillImage).
struct IZarvixStillImage : IUnknown {
    // Still resolution by width and height (one of the resolutions); none: E_INVALIDARG.
    virtual HRESULT put_StillSize(int width, int height) = 0; // 3
    // Width and height of the still resolution.
    virtual HRESULT get_StillSize(int* width, int* height) = 0; // 4
    // Still resolution by index, below get_StillResolutionNumber, else E_INVALIDARG.
    virtual HRESULT put_eStillSize(unsigned index) = 0; // 5
    // The still resolution's index.
    virtual HRESULT get_eStillSize(unsigned* index) = 0;                              // 6
    virtual HRESULT get_StillResolutionNumber() = 0;                                  // 7
    virtual HRESULT get_StillResolution(unsigned index, int* width, int* height) = 0; // 8
};

// The camera's serial number and model name (IID_IZarvixSerialNumber).
struct IZarvixSerialNumber : IUnknown {
    virtual HRESULT get_SerialNumber(char serial[32]) = 0; // 3
    // The model name, terminated, into name (64 bytes hold every name); E_POINTER for null.
    virtual HRESULT get_ModelName(char* name) = 0; // 4
};

// How a stream ended, transport values, the histogram modes and the exposures kept per trigger
// mode (IID_IZarvixInternal).
struct IZarvixInternal : IUnknown {
    // Why the last stream ended, as the result: 0 running or stopped, 1 no frame in time, 2 a failed read, 3
    // unplugged.
    virtual HRESULT get_FrameTimeout() = 0; // 3
    // A transport value of the preview resolution, selected by a and b; its answer.
    virtual HRESULT QueryTransport(int ignored, int a, int b) = 0; // 4
    // As QueryTransport for resolution which.
    virtual HRESULT QueryTransportEx(int which, int a, int b) = 0; // 5
    // As GetHistogram, with mode 1 (the picture) or 3 (the raw samples); E_UNEXPECTED unless streaming.
    virtual HRESULT GetHistogramEx(ZarvixHistogramCallback callback, void* context, int mode) = 0; // 6
    // The exposure (microseconds) kept for trigger (nonzero) or video (0) mode, applied at once when that mode is on;
    // E_NOTIMPL on models without a trigger input.
    virtual HRESULT put_ModeTime(int trigger, unsigned microseconds) = 0; // 7
    // The exposure kept for trigger or video mode.
    virtual HRESULT get_ModeTime(int trigger, unsigned* microseconds) = 0; // 8
};

// The processing context's stage byte (IID_IZarvixProcessFlag).
struct IZarvixProcessFlag : IUnknown {
    // The processing context's stage byte (bit 2: the linear table; see ZARVIX_OPTION_LINEAR_TABLE); E_UNEXPECTED
    // before a context.
    virtual HRESULT put_ProcessFlag(unsigned value) = 0; // 3
    // The stage byte of put_ProcessFlag.
    virtual HRESULT get_ProcessFlag(unsigned* value) = 0; // 4
};

// Parameter sets answer small negative integers: -1, -2 (empty or too long a name), -3
// (name taken). Names are UTF-8; the stored 440-byte record keeps its UTF-16 name.
struct IZarvixPgt : IUnknown {
    // The number of stored sets, as the result.
    virtual int get_PgtCount() = 0;                           // 3
    virtual HRESULT get_PgtName(char name[32]) = 0;           // 4: UTF-8, terminated
    virtual HRESULT get_PgtItem(int index, void* record) = 0; // 5: 440 bytes
    // Stores the current settings as a new set named name: 0, -2, -3.
    virtual int PgtSave(const char* name) = 0; // 6
    virtual int PgtLoad(int index) = 0;        // 7: -1 factory defaults
    // Replaces set index with the current settings, keeping its name: 0 or -1.
    virtual int PgtOverwrite(int index) = 0; // 8
    // The stored sets become count records of 440 bytes (0 empties the list): 0 or -1.
    virtual int PgtPutAll(const void* records, unsigned count) = 0; // 9
};

// Notifications of dropped transfers, recovery, and the model record (IID_IZarvixInternalInternal).
struct IZarvixInternalInternal : IUnknown {
    // Dropped transfers are reported to callback on the grabber thread; null switches it off; S_OK.
    virtual HRESULT put_NotifyCallback(ZarvixNotifyCallback callback, void* context) = 0; // 3
    // Code must be -4: a device failure during reads is then recovered by reopening; else E_INVALIDARG.
    virtual HRESULT EnableAutoRecovery(int code) = 0; // 4
    // Code must be -4: switches the recovery of EnableAutoRecovery off; else E_INVALIDARG.
    virtual HRESULT DisableAutoRecovery(int code) = 0; // 5
    // Hands a, b and c to the transport's model hook (called after a notification, on the caller's thread); S_OK.
    virtual HRESULT TransportCall(std::intptr_t a, std::intptr_t b, std::intptr_t c) = 0; // 6
    // The camera's ModelRecord, valid until Close; E_POINTER for null.
    virtual HRESULT get_ModelInfo(const ModelRecord** record) = 0; // 7
};

// The pipeline's way back into the camera object; never handed to a caller.
struct ZarvixImplCallback {
    // Auto exposure changed time or gain.
    virtual void OnExposure() = 0; // 0
    // A one-push white balance gave temperature and tint.
    virtual void OnTempTint(int temperature, int tint) = 0; // 1
    // A white balance gave red, green and blue gains.
    virtual void OnWhiteBalanceGain(const std::int32_t gains[3]) = 0; // 2
    // The colour or grey mode changed.
    virtual void OnChrome() = 0; // 3
    // A one-push black balance gave its levels.
    virtual void OnBlackBalance(const std::uint16_t levels[3]) = 0; // 4
    // A flat field was taken or loaded.
    virtual void OnEvent9() = 0; // 5
    // A dark field was taken or loaded.
    virtual void OnEvent10() = 0; // 6
};

// Firmware, hardware and FPGA versions, production date and revision (IID_IZarvixVersion), as the
// Zarvix_get_* exports of the same names answer.
struct IZarvixVersion : IUnknown {
    virtual HRESULT get_FwVersion(char version[16]) = 0;       // 3
    virtual HRESULT get_HwVersion(char version[16]) = 0;       // 4
    virtual HRESULT get_ProductionDate(char date[10]) = 0;     // 5
    virtual HRESULT get_FpgaVersion(char* version) = 0;        // 6
    virtual HRESULT get_Revision(std::uint16_t* revision) = 0; // 7
};

// The camera's guide port (IID_IZarvixST4), as Zarvix_ST4PlusGuide / Zarvix_ST4PlusGuideState.
struct IZarvixST4 : IUnknown {
    virtual HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) = 0; // 3
    virtual HRESULT ST4PlusGuideState() = 0;                                   // 4: S_OK while a pulse runs
};

// Where each interface lies in the object, in pointers from the handle.
enum ZarvixInterfacePosition : int {
    ZARVIX_POS_IZARVIX = 0,
    ZARVIX_POS_STILLIMAGE = 1,
    ZARVIX_POS_SERIALNUMBER = 2,
    ZARVIX_POS_INTERNAL = 3,
    ZARVIX_POS_PROCESSFLAG = 4,
    ZARVIX_POS_PGT = 5,
    ZARVIX_POS_INTERNALINTERNAL = 6,
    ZARVIX_POS_CALLBACK = 7,
    ZARVIX_POS_VERSION = 8,
    ZARVIX_POS_ST4 = 9,
};
