// The camera object behind every camera handle: the primary interface and the nine
// secondary interface parts at fixed positions, the frame counters and buffers, the
// per-camera settings kept in the registry store, and the operations that need no model
// code. A per-model class (ZarvixImpl) makes it concrete.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "camera/CameraBuffer.h"
#include "camera/FrameRate.h"
#include "camera/OclSlots.h"
#include "camera/PullBands.h"
#include "transport/RoiRect.h"
#include "win/WinTypes.h"
#include "zarvix_interfaces.h"

class CEzusb;
struct PLGreyFrame;
class PLHlperBase;
class BaseImpl;

// One row of a model's resolution table.
struct ModelResolutionEntry {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t numerator; // binning ratio
    std::uint32_t denominator;
};

struct SnapRequest {
    std::uint32_t index;
    std::uint32_t count;
    std::uint64_t context;
};

// Filled by the per-model still step (slot 181).
struct GrabResult {
    std::int32_t status; // > 0 a frame, 0 none, < 0 failure
    std::uint8_t pixelFormat;
    std::uint32_t flag;
    std::uint32_t sequence;
    std::uint64_t timestamp;
};

// Row stride of the processed images handed out: rows padded to 4 bytes.
constexpr std::uint32_t ZarvixStride(std::uint32_t width, std::uint32_t bits) { return 4 * ((width * bits + 31) / 32); }

// Sample bits and bytes per pixel of the pixel-format codes 0..11 (the pipeline helper's).
extern const std::uint8_t kPixelFormatBits[12];
extern const std::uint8_t kPixelFormatBytes[12];

// ---- interface parts ------------------------------------------------------------------
// Each part answers its own interface's operations for the object it belongs to. The
// IZarvix and IZarvixST4 guide operations share names, so each lives in its own part.
class ZarvixImplBase : public IZarvix {
public:
    HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) override; // 157
    int ST4PlusGuideState() override;                                       // 158

private:
    BaseImpl* Owner();
};

class StillImagePart : public IZarvixStillImage {
public:
    HRESULT put_StillSize(int width, int height) override;
    HRESULT get_StillSize(int* width, int* height) override;
    HRESULT put_eStillSize(unsigned index) override;
    HRESULT get_eStillSize(unsigned* index) override;
    HRESULT get_StillResolutionNumber() override;
    HRESULT get_StillResolution(unsigned index, int* width, int* height) override;

private:
    BaseImpl* Owner();
};

class SerialNumberPart : public IZarvixSerialNumber {
public:
    HRESULT get_SerialNumber(char serial[32]) override;
    HRESULT get_ModelName(char* name) override;

private:
    BaseImpl* Owner();
};

class InternalPart : public IZarvixInternal {
public:
    HRESULT get_FrameTimeout() override;
    HRESULT QueryTransport(int ignored, int a, int b) override;
    HRESULT QueryTransportEx(int which, int a, int b) override;
    HRESULT GetHistogramEx(ZarvixHistogramCallback callback, void* context, int mode) override;
    HRESULT put_ModeTime(int trigger, unsigned microseconds) override;
    HRESULT get_ModeTime(int trigger, unsigned* microseconds) override;

private:
    BaseImpl* Owner();
};

class ProcessFlagPart : public IZarvixProcessFlag {
public:
    HRESULT put_ProcessFlag(unsigned value) override;
    HRESULT get_ProcessFlag(unsigned* value) override;
};
class PgtPart : public IZarvixPgt {
public:
    int get_PgtCount() override;
    HRESULT get_PgtName(char name[32]) override;
    HRESULT get_PgtItem(int index, void* record) override;
    int PgtSave(const char* name) override;
    int PgtLoad(int index) override;
    int PgtOverwrite(int index) override;
    int PgtPutAll(const void* records, unsigned count) override;
};

class InternalInternalPart : public IZarvixInternalInternal {
public:
    HRESULT put_NotifyCallback(ZarvixNotifyCallback callback, void* context) override;
    HRESULT EnableAutoRecovery(int code) override;
    HRESULT DisableAutoRecovery(int code) override;
    HRESULT TransportCall(std::intptr_t a, std::intptr_t b, std::intptr_t c) override;
    HRESULT get_ModelInfo(const ModelRecord** record) override;

private:
    BaseImpl* Owner();
};

class VersionPart : public IZarvixVersion {
public:
    HRESULT get_FwVersion(char version[16]) override;
    HRESULT get_HwVersion(char version[16]) override;
    HRESULT get_ProductionDate(char date[10]) override;
    HRESULT get_FpgaVersion(char* version) override;
    HRESULT get_Revision(std::uint16_t* revision) override;

private:
    BaseImpl* Owner();
};

// An exported call on `h` begins: false (and nothing counted) when `h` is not a camera object
// that exists, or is being closed; the exports then answer E_INVALIDARG instead of running
// through freed memory. Every true answer is paired with ZarvixHandleLeave or, by Zarvix_Close,
// ZarvixHandleLeaveToClose.
bool ZarvixHandleEnter(const IZarvix* h);
void ZarvixHandleLeave(const IZarvix* h);
// Ends the closing call's own count, marks `h` closing (every later Enter fails) and waits
// until the calls already running on it have returned; true when the caller is now the one
// to destroy it, false when another thread closes it already.
bool ZarvixHandleLeaveToClose(const IZarvix* h);

class ST4Part : public IZarvixST4 {
public:
    HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) override;
    HRESULT ST4PlusGuideState() override;

private:
    BaseImpl* Owner();
};

// The pipeline's hooks back into the camera object; the context is its callback part.
void ZarvixHookExposure(void* callbacks);
void ZarvixHookChrome(void* callbacks);
void ZarvixHookEvent9(void* callbacks);
void ZarvixHookEvent10(void* callbacks);
void ZarvixHookTempTint(int temperature, int tint, void* callbacks);
void ZarvixHookBlackBalance(const std::uint16_t levels[3], void* callbacks);

// ---- the camera object ------------------------------------------------------------------
class BaseImpl : public ZarvixImplBase,
                 public StillImagePart,
                 public SerialNumberPart,
                 public InternalPart,
                 public ProcessFlagPart,
                 public PgtPart,
                 public InternalInternalPart,
                 public ZarvixImplCallback,
                 public VersionPart,
                 public ST4Part {
public:
    // `registryRoot` (UTF-8 key below HKEY_CURRENT_USER, or null) and `modelName` make the
    // camera's settings key "root\name"; without a root nothing is read or written.
    BaseImpl(std::uint32_t bufferSize, std::uint32_t previewIndex, const ModelRecord* record, const char* registryRoot,
             std::uint8_t openFlagA, std::uint8_t openFlagB, const char* modelName,
             const ModelResolutionEntry* resolutions, int unused = 0);
    BaseImpl(const BaseImpl&) = delete;
    BaseImpl& operator=(const BaseImpl&) = delete;

    // False when a frame buffer or an event could not be made (the factory then fails).
    bool IsConstructed() const { return cameraBuffer.IsValid() && stopEvent != nullptr; }

    // Slots 171-181 follow slot 170 in the primary table; they are declared first so that
    // nothing else comes between (the per-model ones are pure).
    virtual void* DeletingDestructor(unsigned flags) = 0;                                          // 171
    virtual bool ProcessFrame(void* clBuffer, const RECT* rect);                                   // 172
    virtual HRESULT SetSharedTexture(const ZarvixSharedTexture* texture);                          // 173
    virtual void UploadFrameOcl(const void* host, void* device, int width, int height);            // 174
    virtual void* get_PipelineTable(int index);                                                    // 175
    virtual void CopyRawFrame(std::uint8_t* data, int width, int height, std::uint8_t format) = 0; // 176
    virtual void CopyFrame(std::uint8_t* data, std::uint8_t format, void* destination, void* fullDepth, const RECT* roi,
                           int binFactor) = 0;                        // 177
    virtual bool ApplyResolution(unsigned index) = 0;                 // 178
    virtual void StopSensor() = 0;                                    // 179
    virtual void PrepareResolution(unsigned index, int entering) = 0; // 180
    virtual GrabResult* GrabFrame(GrabResult* result, void* destination, void* rawCopy, int mode, HANDLE stopEvent,
                                  int width, int height, int resolutionWidth, int resolutionHeight,
                                  unsigned resolutionIndex) = 0; // 181

    // IUnknown, shared by every part.
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 2; }

    // Camera-interface operations built here.
    HRESULT put_Size(int width, int height) override;
    HRESULT get_Size(int* width, int* height) override;
    HRESULT put_eSize(unsigned index) override;
    HRESULT get_eSize(unsigned* index) override;
    HRESULT put_ExpoCallback(ZarvixExposureCallback callback, void* context) override;
    HRESULT put_ChromeCallback(ZarvixChromeCallback callback, void* context) override;
    HRESULT get_MaxSpeed() override;
    HRESULT get_ResolutionNumber() override;
    HRESULT get_Resolution(unsigned index, int* width, int* height) override;
    HRESULT get_MonoMode() override;
    HRESULT get_MaxBitDepth() override;
    HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override;
    HRESULT get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) override;
    HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) override;
    HRESULT get_Field() override;
    HRESULT get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) override;
    HRESULT IoControl(unsigned index, unsigned code, int value, int* result) override;
    HRESULT put_RealTime(int on) override;
    HRESULT get_RealTime(int* on) override;
    HRESULT put_LEDState(std::uint16_t index, std::uint16_t state, std::uint16_t period) override;
    HRESULT read_EEPROM(unsigned address, std::uint8_t* buffer, unsigned length) override;
    HRESULT write_EEPROM(unsigned address, const std::uint8_t* buffer, unsigned length) override;
    HRESULT read_UART(std::uint8_t* buffer, unsigned length) override;
    HRESULT write_UART(const std::uint8_t* buffer, unsigned length) override;
    HRESULT feed_Pipe(unsigned pipe) override;
    HRESULT Pause(int pause) override;
    HRESULT put_ProcessMode(unsigned mode) override;
    HRESULT get_ProcessMode(unsigned* mode) override;
    HRESULT put_RoiMode(int mode, int x, int y) override;
    HRESULT get_RoiMode(int* mode, int* x, int* y) override;
    HRESULT put_DataCallback(ZarvixRawFrameCallback callback, void* context) override;
    void put_FrameRateParam(unsigned value) override;
    HRESULT get_FrameRateParam(unsigned* lostFrames) override;
    HRESULT WriteVendorBlock(const void* buffer, unsigned length, unsigned index) override;
    HRESULT ReadVendorStatus() override;
    HRESULT SendVendorByte(unsigned value) override;
    HRESULT DeviceReset() override;
    HRESULT ReadVendorBlock(void* buffer, unsigned length, unsigned index) override;
    HRESULT WriteVendorByte(unsigned value) override;
    HRESULT VenReq(std::uint8_t scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t wIndex,
                   std::uint16_t wValue, void* data, unsigned length, unsigned* transferred) override;

    // Streaming, stills and pull.
    HRESULT Start(ZarvixDataCallback dataCallback, ZarvixDataCallbackV2 dataCallbackV2,
                  ZarvixDataCallbackEx dataCallbackEx, ZarvixBufferCallback bufferCallback, void* callbackContext,
                  ZarvixEventCallback eventCallback, void* eventContext, void* window, std::uint32_t message,
                  const ZarvixSharedTexture* texture, std::uint32_t startPaused) override;
    void Stop() override;
    void* Close() override;
    HRESULT Snap(unsigned index, unsigned count, std::uint64_t context) override;
    HRESULT Trigger(std::uint16_t frames) override;
    HRESULT Flush() override;
    HRESULT PullImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info) override;
    HRESULT PullStillImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info) override;
    HRESULT WaitFrameToBuffer(void* buffer, unsigned size, HANDLE event) override;
    HRESULT SnapToBuffer(void* buffer, unsigned ignored, HANDLE event) override;
    HRESULT AcquirePreviewFrame(FrameRecord* record) override;
    HRESULT AcquireStillFrame(FrameRecord* record) override;
    HRESULT ReleaseFrame(FrameRecord* record) override;
    HRESULT FreeFrame(FrameRecord* record) override;
    bool get_PipelineFlag() override;
    HRESULT put_SharedTexture(const ZarvixSharedTexture* texture) override;
    bool ProcessNextFrame() override;
    HRESULT put_Option(unsigned option, int value) override;

    // Image properties.
    HRESULT get_AutoExpoEnable(int* on) override;
    HRESULT put_AutoExpoEnable(int on) override;
    HRESULT get_AutoExpoTarget(std::uint16_t* target) override;
    HRESULT put_AutoExpoTarget(std::uint16_t target) override;
    HRESULT get_ExpoTime(unsigned* microseconds) override;
    HRESULT put_ExpoTime(unsigned microseconds) override;
    HRESULT get_ExpoAGain(std::uint16_t* percent) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT get_RealExpoTime(unsigned* microseconds) override;
    HRESULT put_HZ(int mode) override;
    HRESULT get_HZ(int* mode) override;
    HRESULT put_MaxAutoExpoTimeAGain(unsigned maxTime, std::uint16_t maxGain) override;
    HRESULT get_MaxAutoExpoTimeAGain(unsigned* maxTime, std::uint16_t* maxGain) override;
    HRESULT put_Hue(int hue) override;
    HRESULT get_Hue(int* hue) override;
    HRESULT put_Saturation(int saturation) override;
    HRESULT get_Saturation(int* saturation) override;
    HRESULT put_Brightness(int brightness) override;
    HRESULT get_Brightness(int* brightness) override;
    HRESULT get_Contrast(int* contrast) override;
    HRESULT put_Contrast(int contrast) override;
    HRESULT get_Gamma(int* gamma) override;
    HRESULT put_Gamma(int gamma) override;
    HRESULT get_Chrome(int* grey) override;
    HRESULT put_Chrome(int grey) override;
    HRESULT put_Negative(int on) override;
    HRESULT get_Negative(int* on) override;
    HRESULT get_VFlip(int* on) override;
    HRESULT put_VFlip(int on) override;
    HRESULT get_HFlip(int* on) override;
    HRESULT put_HFlip(int on) override;
    HRESULT put_LevelRange(std::uint16_t low[4], std::uint16_t high[4]) override;
    HRESULT get_LevelRange(std::uint16_t low[4], std::uint16_t high[4]) override;
    HRESULT LevelRangeAuto() override;
    HRESULT put_TempTint(int temperature, int tint) override;
    HRESULT get_TempTint(int* temperature, int* tint) override;
    HRESULT put_BlackBalance(std::uint16_t offsets[3]) override;
    HRESULT get_BlackBalance(std::uint16_t offsets[3]) override;
    HRESULT put_Speed(std::uint16_t speed) override;
    HRESULT get_Speed(std::uint16_t* speed) override;
    HRESULT get_Temperature(std::int16_t* tenths) override;
    HRESULT put_Temperature(std::int16_t tenths) override;
    HRESULT get_Fan(std::uint16_t* speed) override;
    HRESULT put_Fan(std::uint16_t speed) override;
    HRESULT get_Tec(int* on) override;
    HRESULT put_Tec(int on) override;
    HRESULT get_TecTarget(int* tenths) override;
    HRESULT put_TecTarget(int tenths) override;
    HRESULT get_FanMaxSpeed() override;
    HRESULT get_BitDepth(int* high) override;
    HRESULT put_BitDepth(int high) override;
    HRESULT get_PixelFormat(int* code) override;
    HRESULT put_PixelFormat(int code) override;
    HRESULT get_RawFormat(std::uint32_t* fourcc, std::uint32_t* bits) override;
    HRESULT FfcOnePush() override;
    HRESULT DfcOnePush() override;
    HRESULT get_Ffc(int* value) override;
    HRESULT put_Ffc(int value) override;
    HRESULT get_Dfc(int* value) override;
    HRESULT put_Dfc(int value) override;
    HRESULT put_LiveHistogramCallback(ZarvixLiveHistogramCallback callback, void* context) override;
    HRESULT put_Demosaic(ZarvixDemosaicCallback callback, void* context) override;
    HRESULT GetHistogram(ZarvixHistogramCallback callback, void* context) override;
    HRESULT put_WhiteBalanceGain(std::int32_t gains[3]) override;
    HRESULT get_WhiteBalanceGain(std::int32_t gains[3]) override;
    HRESULT AwbOnePush(ZarvixTempTintCallback callback, void* context) override;
    HRESULT AwbInit(ZarvixWhiteBalanceCallback callback, void* context) override;
    HRESULT AbbOnePush(ZarvixBlackBalanceCallback callback, void* context) override;
    HRESULT put_InitWBGain(const std::uint16_t gains[3]) override;
    HRESULT put_ColorMatrix(const double matrix[9]) override;
    HRESULT put_Linear(const std::uint8_t* table8, const std::uint16_t* table16) override;
    HRESULT put_Curve(const std::uint8_t* curve8, const std::uint16_t* curve16) override;
    HRESULT put_AuxRect(const RECT* rect) override;
    HRESULT get_AuxRect(RECT* rect) override;
    HRESULT put_AEAuxRect(const RECT* rect) override;
    HRESULT get_AEAuxRect(RECT* rect) override;
    HRESULT put_AWBAuxRect(const RECT* rect) override;
    HRESULT get_AWBAuxRect(RECT* rect) override;
    HRESULT put_ABBAuxRect(const RECT* rect) override;
    HRESULT get_ABBAuxRect(RECT* rect) override;
    HRESULT put_AEAuxRectVisible(int visible) override;
    HRESULT get_AEAuxRectVisible(int* visible) override;
    HRESULT put_Mode(int mode) override;
    HRESULT get_Mode(int* mode) override;
    HRESULT put_MinAutoExpoTimeAGain(unsigned minTime, std::uint16_t minGain) override;
    HRESULT get_MinAutoExpoTimeAGain(unsigned* minTime, std::uint16_t* minGain) override;
    HRESULT FfcExport(const char* path) override;
    HRESULT FfcImport(const char* path) override;
    HRESULT DfcExport(const char* path) override;
    HRESULT DfcImport(const char* path) override;
    HRESULT put_VignetEnable(int on) override;
    HRESULT get_VignetEnable(int* on) override;
    HRESULT put_VignetAmount(double amount) override;
    HRESULT get_VignetAmount(double* amount) override;
    HRESULT put_VignetMidPoint(double midPoint) override;
    HRESULT get_VignetMidPoint(double* midPoint) override;
    HRESULT put_VignetAmountInt(int amount) override;
    HRESULT get_VignetAmountInt(int* amount) override;
    HRESULT put_VignetMidPointInt(int midPoint) override;
    HRESULT get_VignetMidPointInt(int* midPoint) override;
    HRESULT read_Pipe(unsigned pipe, void* buffer, unsigned length) override;
    HRESULT write_Pipe(unsigned pipe, const void* buffer, unsigned length) override;
    HRESULT get_Option(unsigned option, int* value) override;

    // ZarvixImplCallback: the event first, then the caller's callback.
    void OnExposure() override;
    void OnTempTint(int temperature, int tint) override;
    void OnWhiteBalanceGain(const std::int32_t gains[3]) override;
    void OnChrome() override;
    void OnBlackBalance(const std::uint16_t levels[3]) override;
    void OnEvent9() override;
    void OnEvent10() override;

    // The model part's way to its pipeline helper; the per-model class supplies them.
    // Opens the device when it is closed; false when it is not open afterwards.
    virtual bool HelperOpenDevice() = 0;
    // Dark- and flat-field correction re-applied for a new window.
    virtual void HelperReapplyCorrections() = 0;
    // The AE, AWB and ABB windows sent to an on-camera ISP.
    virtual void HelperSendRectsToIsp() = 0;
    // The 32-byte serial-number area of the device information block; false when the
    // block has not been read.
    virtual bool HelperSerialArea(char area[32]) = 0;
    // One frame into the node: 1 a frame, 0 none, -2 stopped, -4 dropped transfer, other
    // negative values end the stream (-3: the device is gone).
    virtual int HelperGrabStep(FrameNode* node, HANDLE stopEvent) = 0;
    // Before a start: the pipeline's hooks pointed at `callbacks`, the AE-window mark cleared.
    virtual void HelperPrepareStart(ZarvixImplCallback* callbacks) = 0;
    // After the device was brought up: the pipeline started for the current settings.
    virtual void HelperStartPipeline() = 0;
    // At a stop: fan and cooler off, binning and region stored with the camera's settings.
    virtual void HelperStop() = 0;
    virtual std::uint32_t HelperExposureTime() = 0; // microseconds
    virtual std::uint32_t HelperOutputMode() = 0;   // option 12: 0..4
    virtual std::uint8_t HelperPixelFormat() = 0;   // 0..11
    // The active pipeline turns images by 90 or 270 degrees.
    virtual bool HelperRotationSwaps() = 0;
    // The raw FourCC of a frame whose origin lies at (x, y); 0 when there is none.
    virtual std::uint32_t HelperFourCC(int x, int y) = 0;
    // Slot 177 for a queued frame, except that a monochrome 8-bit frame whose image would be
    // only its grey samples spread over each pixel is left as those samples in `data` (true;
    // `grey` says how they lie), to be spread when the caller takes the frame.
    virtual bool HelperCopyFrameOrGrey(std::uint8_t* data, std::uint8_t format, void* destination, const RECT* roi,
                                       int binFactor, PLGreyFrame* grey)
    {
        (void)grey;
        CopyFrame(data, format, destination, nullptr, roi, binFactor);
        return false;
    }

    // Slot 135's destruction step for a factory whose later parts failed: the destructor
    // alone, no memory freed.
    void Destroy() { this->~BaseImpl(); }

    // Event delivery (also used by the window-message start).
    void RaiseEvent(std::uint32_t event);
    static void PostWindowMessage(std::uint32_t event, void* object);
    // Resolved once per process; null in a process that offers no PostMessageW.
    using PostMessageFn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
    static PostMessageFn ResolvePostMessage();

    // The device has been reported gone: operations that would reach it answer
    // ZARVIX_E_DEVICE_GONE without traffic from now on.
    bool DeviceGone() const { return deviceGone.load(); }
    void MarkDeviceGone() { deviceGone.store(true); }
    bool OnDeliveryThread() const;

    // Internal steps of streaming (also used by the restarts of options and settings).
    HRESULT start_step(bool open, bool roi);
    void stop_step();
    // stop_step, then start_step again; a failed start leaves the camera stopped: E_FAIL.
    HRESULT Restart(bool open, bool roi);
    // A change that needs the streaming threads stopped: refused on those threads, made
    // between stop_step and start_step when streaming; a failed start answers E_FAIL with
    // the camera stopped (the change stays).
    HRESULT RestartWith(const std::function<void()>& change);
    // The delivery thread or the grabber (where the exposure and notify callbacks run).
    bool OnStreamingThread() const;
    void UpdateIspMode();
    // Factory state of the object after a load of the default parameter set; event 0x8001.
    void ResetToDefaults();
    std::uint32_t OutputBits() const; // bits a pixel of the processed image
    std::uint32_t RawFourCC(int x, int y) { return HelperFourCC(x, y); }
    void ReturnQueuedFrames();
    // Bytes a buffer needs for one delivered frame at the preview size, in either
    // orientation and for raw output alike.
    std::size_t DeliveredFrameBytes() const;
    std::size_t DeliveredFrameBytes(std::uint8_t pixelFormat) const;

    std::uint32_t PreviewWidth() const { return resolutions[previewIndex].width; }
    std::uint32_t PreviewHeight() const { return resolutions[previewIndex].height; }
    std::uint64_t Flags() const;
    // Option 35: the pipeline helper's flag when there is one.
    bool UpsideDown() const;

    // ---- plain parts ----
    CFrameRate frameRate;
    CameraBufferImpl cameraBuffer;

    // ---- model binding ----
    const ModelResolutionEntry* resolutions;
    const ModelRecord* modelRecord;
    std::uint32_t defaultPreviewIndex;
    CEzusb* transport = nullptr;
    PLHlperBase* pipelineHelper = nullptr;
    std::uint8_t hasRegistryKey = 0;
    char registryKey[260] = {};

    // ---- streaming state ----
    std::atomic<std::uint32_t> grabState{0};
    std::atomic<std::int32_t> pauseState{2};
    std::atomic<std::uint32_t> timeoutPickup{1};
    std::atomic<std::int32_t> triggerFrames{0};
    std::atomic<std::uint8_t> streaming{0};
    std::atomic<std::uint8_t> realTime{0};
    std::uint8_t noFrameTimeoutActive = 0;
    std::atomic<std::uint8_t> noFrameTimeout{0};
    std::uint8_t cpuLatencyRegistered = 0;
    std::atomic<std::int32_t> ispModeOption{0}; // option 28, read by the setters that update the mode
    std::atomic<std::int32_t> grabStatus{1};
    std::uint32_t previewIndex;
    std::uint32_t stillIndex = 0;
    std::atomic<std::uint32_t> threadPriority{1}; // read by the streaming threads as they start
    // The running streaming threads as the system names them (grabber, delivery; tid 0: not
    // running) and the nice value each started with, which level 0 gives back. Option 2 sets
    // the level on them at once; a thread registers and leaves under priorityMutex, so it never
    // ends up with a level older than the last one set.
    struct StreamingThreadPriority {
        long tid = 0;
        int startNice = 0;
    };
    std::mutex priorityMutex;
    StreamingThreadPriority priorityThreads[2];
    void EnterStreamingThread(int which);
    void LeaveStreamingThread(int which);
    HRESULT PutThreadPriority(std::uint32_t level); // option 2, level 0..2
    std::uint64_t notifyWindow = 0;
    std::int32_t notifyMessage = 0;
    std::atomic<std::thread::id> deliveryThreadId{};
    std::atomic<std::thread::id> grabberThreadId{};
    std::thread grabberThread;
    std::thread deliveryThread;
    // Held by a caller's thread from a stop through the start that follows it (Start, Stop,
    // every restart): two threads that restart the stream at once would otherwise start a
    // second pair of threads over the first. Never taken on the streaming threads, which are
    // refused every operation that stops them.
    std::recursive_mutex streamControl;
    HANDLE stopEvent = nullptr;
    HANDLE triggerEvent = nullptr;
    std::atomic<std::uint8_t> histogramMode{0}; // option 5, read by Zarvix_GetHistogram
    std::uint8_t rawOutput = 0;
    std::uint8_t upsideDown = 0; // option 35 as the ROI operations see it
    std::uint8_t* pushBuffer = nullptr;
    std::atomic<std::int32_t> grabReason{0};
    std::atomic<bool> deviceGone{false};

    // ---- stills, callbacks and queues ----
    std::deque<SnapRequest> snapQueue;
    std::atomic<std::uint8_t> snapPending{0};
    std::mutex snapMutex;
    ZarvixDataCallback dataCallback = nullptr;
    ZarvixDataCallbackV2 dataCallbackV2 = nullptr;
    ZarvixBufferCallback bufferCallback = nullptr;
    ZarvixDataCallbackEx dataCallbackEx = nullptr;
    void* callbackContext = nullptr;
    ZarvixRawFrameCallback rawFrameCallback = nullptr;
    void* rawFrameContext = nullptr;
    std::deque<std::uint8_t*> stillPool;
    std::deque<FrameRecord> freeRecords;
    std::deque<FrameRecord> previewQueue;
    std::deque<FrameRecord> stillQueue;
    std::deque<OclQueueEntry> oclQueue;
    // Image memory of frames that took the CPU road in shared-texture mode, for reuse.
    std::vector<std::vector<std::uint8_t>> oclSpareImages;
    std::mutex queueMutex;
    // Queued records that hold a monochrome frame as its grey samples (HelperCopyFrameOrGrey):
    // the image is made from them when the caller takes the frame. Under the queue mutex.
    struct GreyRecord {
        const void* data = nullptr;
        int width = 0, height = 0;
        bool topDown = false;
    };
    std::vector<GreyRecord> greyRecords;
    // Helpers that write a large pulled image beside the caller's thread, as many as the band
    // workers of a colour frame; none while the band workers are off (option 22). A value of
    // 0 or more in `pullHelpers` is used instead (tests).
    PullBands pullBands;
    int pullHelpers = -1;
    unsigned PullHelpers() const;
    // Marks `data` as holding `grey` (width 0: a whole image); under the queue mutex.
    void MarkGreyRecordLocked(const void* data, const GreyRecord& grey);
    // The OpenCL back end's lifetime: ProcessNextFrame holds it shared while it runs a queued
    // frame; a stop (every stop, restart, new surface and Close goes through stop_step) holds
    // it exclusively, so no frame is on the back end that the next start replaces.
    std::shared_mutex oclLifetime;
    // The event callback and the window it posts to: written by a start on the caller's
    // thread, read by RaiseEvent on whatever thread raises an event (a setter's exposure or
    // colour change among them); set and taken under this. The streaming threads, started
    // after the write, read them plainly.
    std::mutex eventMutex;
    ZarvixEventCallback eventCallback = nullptr;
    void* eventContext = nullptr;
    // The exposure, colour-mode and one-push callbacks (temperature/tint, black balance and the
    // white-balance gains below) are set on the caller's thread and called on the thread that
    // processes frames (colour mode: on the thread of its setter): set and taken under this.
    std::mutex balanceCallbackMutex;
    ZarvixExposureCallback exposureCallback = nullptr;
    void* exposureContext = nullptr;
    ZarvixTempTintCallback tempTintCallback = nullptr;
    void* tempTintContext = nullptr;
    ZarvixBlackBalanceCallback blackBalanceCallback = nullptr;
    void* blackBalanceContext = nullptr;
    ZarvixChromeCallback chromeCallback = nullptr;
    void* chromeContext = nullptr;
    ZarvixWhiteBalanceCallback wbGainCallback = nullptr;
    void* wbGainContext = nullptr;
    ZarvixNotifyCallback notifyCallback = nullptr;
    void* notifyContext = nullptr;
    std::uint32_t lastGrabTick = 0;
    std::uint32_t lastFrameTick = 0;

    // The shared-texture descriptor kept for the OpenCL back end (zero: none).
    ZarvixSharedTexture sharedTexture{};

    // read_Pipe and write_Pipe: the device opened on demand and kept open for the transfer;
    // the bytes moved, or the failure.
    HRESULT PipeTransfer(std::uint8_t pipe, void* buffer, unsigned length);
    // Opens the device on demand for an operation that needs it: S_OK, E_UNEXPECTED when
    // it cannot be opened, ZARVIX_E_DEVICE_GONE after the device was lost.
    HRESULT NeedDevice();
    // NeedDevice with the command lock taken first and kept in `held` for the requests that
    // follow: a stop on another thread closes the device only after them, never between the
    // open and the request.
    HRESULT NeedDeviceHeld(std::unique_lock<std::recursive_mutex>& held);
    // A failed request: gone devices are remembered; the Win32 error as an HRESULT, never 0.
    HRESULT RequestFailure();
    // Fills the number and time stamp of a frame just read that the camera left without them,
    // and marks its sequence valid (flags bit 0).
    void StampFrame(std::uint32_t& flags, std::uint32_t& sequence, std::uint64_t& timestamp) const;

protected:
    // Writes "PreviewSize"/"StillSize" and releases what the object owns. Reached from the
    // per-model deleting destructor.
    ~BaseImpl();

private:
    void thread_grabber();
    void thread_fillbuffer();
    // `queued`: buffer is the memory of a queued record (pull mode), which a raw frame may
    // trade with the node's instead of being copied into it.
    void DeliverFrame(FrameNode* node, FrameRecord* record, void* buffer, void* extra, void* rawCopy, bool still,
                      bool queued = false);
    void PassDroppedFrame(FrameNode* node);
    // Shared-texture mode: uploads the raw frame to the node's device buffer and queues it;
    // while a stage the device lacks is on, queues the CPU road's image instead.
    void DeliverFrameOcl(FrameNode* node, void* rawCopy);
    // The rectangle of a node's region for the CPU road: rows counted from the bottom when the
    // image is upside down.
    RECT CpuRoadRect(const FrameNode& node, int height) const;
    // Moves the region's rows to the start of the node's data, packed.
    void CutWindow(FrameNode* node, std::uint32_t bytesPerPixel);
    void ReportStreamEnd();
    bool begin_to_still_grabber();
    void end_to_still_grabber();
    void still_grabber(std::uint32_t index, std::uint32_t count, std::uint64_t context);
    void DeliverStill(ZarvixBitmapInfoHeader header, std::uint8_t* frame, void* rawCopy, void* extra,
                      const GrabResult& result, std::uint64_t context, bool fromPool);
    std::uint8_t* TakeStillBuffer();
    void ReturnStillBuffer(std::uint8_t* buffer);
    // `grey` (when given) says whether the record taken holds grey samples only.
    void TakeQueuedFrame(std::deque<FrameRecord>& queue, FrameRecord* out, GreyRecord* grey = nullptr);
    // A record taken by the caller as it is: grey samples made into the image.
    void MakeImageOfGreyRecord(FrameRecord* record, const GreyRecord& grey);
    HRESULT PeekQueuedFrame(std::deque<FrameRecord>& queue, FrameDescriptor* info);
    HRESULT PullCopy(std::deque<FrameRecord>& queue, FrameRecord* record, void* buffer, int bits, unsigned pitch,
                     FrameDescriptor* info);
    HRESULT Pull(std::deque<FrameRecord>& queue, bool still, void* buffer, int bits, unsigned pitch,
                 FrameDescriptor* info);
    void FreeOwnedBuffers();
    // Grab and pause states change under stateMutex_ so that waiting threads wake at once.
    void SetGrabState(std::uint32_t value);
    bool SwapGrabState(std::uint32_t from, std::uint32_t to);
    void NotifyState();
    // Waits until a state word changes or `ms` pass (real time; the virtual clock is not moved).
    void WaitStateChange(std::uint32_t ms);
    std::mutex stateMutex_;
    std::condition_variable stateCv_;
    std::uint64_t stateSeq_ = 0;
    std::size_t pushBufferBytes_ = 0;
    std::uint32_t aeMinTime_ = 0;
    std::uint16_t aeMinGain_ = 100;

    void ReadStoredIndices();
    void WriteStoredIndices();
    int FindPreviewIndex(int width, int height) const;
    friend class StillImagePart;
};
