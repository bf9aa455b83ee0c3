// Every operation of the camera interface answering "not implemented", for test cameras
// that override what a test needs. Made from camlib/include/zarvix_interfaces.h: when the
// interface changes, this list changes with it.
#pragma once

#include "win/WinTypes.h"
#include "zarvix_interfaces.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// clang-format off
struct FakeCameraBase : IZarvix {
    // Clears the out pointer before refusing, so a caller that looks at the pointer instead of the
    // result finds null. The pointer itself is written without a check and must not be null. The
    // iid is not looked at, so even a request for IZarvix is turned down.
    HRESULT QueryInterface(const GUID& iid, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    // No count is kept: the answer is 1 however often it is called. The object's lifetime is
    // decided by whoever declared or allocated it.
    ULONG AddRef() override { return 1; }
    // Answers 1 and deletes nothing, so a fake may live on the stack or inside another object.
    // Because the result never reaches 0, code that treats 0 as the last reference gone does not
    // come to that conclusion here.
    ULONG Release() override { return 1; }
    // E_NOTIMPL is a failure code, so FAILED() holds for it and a caller that checks results sees
    // a refused setting. The arguments are not stored, and a later get_Size does not give them
    // back.
    HRESULT put_Size(int width, int height) override { return E_NOTIMPL; }
    // The out parameters stay as the caller left them, here and in the other getters that answer
    // E_NOTIMPL. A caller that ignores the result reads its own old values, so it should set them
    // before the call. Null pointers do no harm, since nothing is written.
    HRESULT get_Size(int* width, int* height) override { return E_NOTIMPL; }
    HRESULT put_eSize(unsigned index) override { return E_NOTIMPL; }
    HRESULT get_eSize(unsigned* index) override { return E_NOTIMPL; }
    HRESULT LevelRangeAuto() override { return E_NOTIMPL; }
    // The callback is neither kept nor called, and the same goes for the other calls below that
    // take one. A test that waits for a histogram has to override this and call the callback
    // itself, or its wait runs out.
    HRESULT GetHistogram(ZarvixHistogramCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT put_ExpoCallback(ZarvixExposureCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT get_AutoExpoEnable(int* on) override { return E_NOTIMPL; }
    HRESULT put_AutoExpoEnable(int on) override { return E_NOTIMPL; }
    HRESULT get_AutoExpoTarget(std::uint16_t* target) override { return E_NOTIMPL; }
    HRESULT put_AutoExpoTarget(std::uint16_t target) override { return E_NOTIMPL; }
    HRESULT AwbInit(ZarvixWhiteBalanceCallback callback, void* context) override { return E_NOTIMPL; }
    // The rectangle is not read, so get_AuxRect cannot hand it back. A test that checks a round
    // trip has to override both halves and keep the rectangle in its own class.
    HRESULT put_AuxRect(const RECT* rect) override { return E_NOTIMPL; }
    HRESULT get_AuxRect(RECT* rect) override { return E_NOTIMPL; }
    HRESULT put_AEAuxRectVisible(int visible) override { return E_NOTIMPL; }
    HRESULT get_AEAuxRectVisible(int* visible) override { return E_NOTIMPL; }
    HRESULT put_VignetEnable(int on) override { return E_NOTIMPL; }
    HRESULT get_VignetEnable(int* on) override { return E_NOTIMPL; }
    HRESULT put_VignetAmount(double amount) override { return E_NOTIMPL; }
    HRESULT get_VignetAmount(double* amount) override { return E_NOTIMPL; }
    HRESULT put_VignetMidPoint(double midPoint) override { return E_NOTIMPL; }
    HRESULT get_VignetMidPoint(double* midPoint) override { return E_NOTIMPL; }
    // The [3] only tells the reader the expected length: in C++ the parameter is a plain pointer
    // and the compiler checks no size. An override has to repeat the pointer to non-const, as
    // adding const would make it a different signature.
    HRESULT put_WhiteBalanceGain(std::int32_t gains[3]) override { return E_NOTIMPL; }
    HRESULT get_WhiteBalanceGain(std::int32_t gains[3]) override { return E_NOTIMPL; }
    HRESULT put_Hue(int hue) override { return E_NOTIMPL; }
    HRESULT get_Hue(int* hue) override { return E_NOTIMPL; }
    HRESULT put_Saturation(int saturation) override { return E_NOTIMPL; }
    HRESULT get_Saturation(int* saturation) override { return E_NOTIMPL; }
    HRESULT put_Brightness(int brightness) override { return E_NOTIMPL; }
    HRESULT get_Brightness(int* brightness) override { return E_NOTIMPL; }
    HRESULT get_ExpoTime(unsigned* microseconds) override { return E_NOTIMPL; }
    HRESULT put_ExpoTime(unsigned microseconds) override { return E_NOTIMPL; }
    HRESULT get_ExpoAGain(std::uint16_t* percent) override { return E_NOTIMPL; }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return E_NOTIMPL; }
    // Both arrays are pointers to four entries each, by the declared bounds. Neither is read here,
    // and in get_LevelRange neither is filled.
    HRESULT put_LevelRange(std::uint16_t low[4], std::uint16_t high[4]) override { return E_NOTIMPL; }
    HRESULT get_LevelRange(std::uint16_t low[4], std::uint16_t high[4]) override { return E_NOTIMPL; }
    HRESULT get_Contrast(int* contrast) override { return E_NOTIMPL; }
    HRESULT put_Contrast(int contrast) override { return E_NOTIMPL; }
    HRESULT get_Gamma(int* gamma) override { return E_NOTIMPL; }
    HRESULT put_Gamma(int gamma) override { return E_NOTIMPL; }
    HRESULT get_Chrome(int* grey) override { return E_NOTIMPL; }
    HRESULT put_Chrome(int grey) override { return E_NOTIMPL; }
    HRESULT get_VFlip(int* on) override { return E_NOTIMPL; }
    HRESULT put_VFlip(int on) override { return E_NOTIMPL; }
    HRESULT get_HFlip(int* on) override { return E_NOTIMPL; }
    HRESULT put_HFlip(int on) override { return E_NOTIMPL; }
    HRESULT put_Speed(std::uint16_t speed) override { return E_NOTIMPL; }
    HRESULT get_Speed(std::uint16_t* speed) override { return E_NOTIMPL; }
    // There is no out parameter, so an override can pass the speed only through the return value.
    // Here that value is a failure code, negative in the usual HRESULT encoding, and must be
    // checked before it is used as a number.
    HRESULT get_MaxSpeed() override { return E_NOTIMPL; }
    HRESULT put_HZ(int mode) override { return E_NOTIMPL; }
    HRESULT get_HZ(int* mode) override { return E_NOTIMPL; }
    HRESULT put_Mode(int mode) override { return E_NOTIMPL; }
    HRESULT get_Mode(int* mode) override { return E_NOTIMPL; }
    HRESULT put_ChromeCallback(ZarvixChromeCallback callback, void* context) override { return E_NOTIMPL; }
    // None of the three values is written, not even the default. Code that clamps to this range
    // needs the result checked first, or it clamps to whatever its variables held.
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) override { return E_NOTIMPL; }
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) override { return E_NOTIMPL; }
    // The count travels in the return value, as in get_MaxSpeed. A loop from 0 up to this result,
    // compared as signed numbers, runs zero times; converted to unsigned, the failure code becomes
    // a huge bound.
    HRESULT get_ResolutionNumber() override { return E_NOTIMPL; }
    HRESULT get_Resolution(unsigned index, int* width, int* height) override { return E_NOTIMPL; }
    HRESULT put_TempTint(int temperature, int tint) override { return E_NOTIMPL; }
    HRESULT get_TempTint(int* temperature, int* tint) override { return E_NOTIMPL; }
    HRESULT put_VignetAmountInt(int amount) override { return E_NOTIMPL; }
    HRESULT get_VignetAmountInt(int* amount) override { return E_NOTIMPL; }
    HRESULT put_VignetMidPointInt(int midPoint) override { return E_NOTIMPL; }
    HRESULT get_VignetMidPointInt(int* midPoint) override { return E_NOTIMPL; }
    // Reports failure at once and leaves the callback uncalled, so there is no later completion to
    // wait for.
    HRESULT AwbOnePush(ZarvixTempTintCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT put_AWBAuxRect(const RECT* rect) override { return E_NOTIMPL; }
    HRESULT get_AWBAuxRect(RECT* rect) override { return E_NOTIMPL; }
    HRESULT put_AEAuxRect(const RECT* rect) override { return E_NOTIMPL; }
    HRESULT get_AEAuxRect(RECT* rect) override { return E_NOTIMPL; }
    // The answer can come only as the return value. Compare it with a definite code: a plain test
    // for non-zero would take E_NOTIMPL for a yes.
    HRESULT get_MonoMode() override { return E_NOTIMPL; }
    HRESULT put_MaxAutoExpoTimeAGain(unsigned maxTime, std::uint16_t maxGain) override { return E_NOTIMPL; }
    HRESULT get_RealExpoTime(unsigned* microseconds) override { return E_NOTIMPL; }
    HRESULT get_MaxBitDepth() override { return E_NOTIMPL; }
    HRESULT get_BitDepth(int* high) override { return E_NOTIMPL; }
    HRESULT put_BitDepth(int high) override { return E_NOTIMPL; }
    HRESULT get_Temperature(std::int16_t* tenths) override { return E_NOTIMPL; }
    HRESULT put_Temperature(std::int16_t tenths) override { return E_NOTIMPL; }
    HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override { return E_NOTIMPL; }
    HRESULT get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) override { return E_NOTIMPL; }
    HRESULT get_Fan(std::uint16_t* speed) override { return E_NOTIMPL; }
    HRESULT put_Fan(std::uint16_t speed) override { return E_NOTIMPL; }
    HRESULT get_Tec(int* on) override { return E_NOTIMPL; }
    HRESULT put_Tec(int on) override { return E_NOTIMPL; }
    HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) override { return E_NOTIMPL; }
    HRESULT get_TecTarget(int* tenths) override { return E_NOTIMPL; }
    HRESULT put_TecTarget(int tenths) override { return E_NOTIMPL; }
    HRESULT get_Field() override { return E_NOTIMPL; }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return E_NOTIMPL; }
    HRESULT get_FanMaxSpeed() override { return E_NOTIMPL; }
    HRESULT get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total) override { return E_NOTIMPL; }
    // One entry point serves all option numbers, and here they are refused alike. An override that
    // cares about a few options can handle those and pass the rest to FakeCameraBase::put_Option,
    // which keeps the others failing.
    HRESULT put_Option(unsigned option, int value) override { return E_NOTIMPL; }
    HRESULT get_Option(unsigned option, int* value) override { return E_NOTIMPL; }
    // Neither table is read, so null is accepted for one or both.
    HRESULT put_Linear(const std::uint8_t* table8, const std::uint16_t* table16) override { return E_NOTIMPL; }
    HRESULT put_Curve(const std::uint8_t* curve8, const std::uint16_t* curve16) override { return E_NOTIMPL; }
    HRESULT put_ColorMatrix(const double matrix[9]) override { return E_NOTIMPL; }
    // Takes pointer to const, unlike put_WhiteBalanceGain and put_BlackBalance. The const belongs
    // to the signature, and the override keyword turns a mismatch into a compile error.
    HRESULT put_InitWBGain(const std::uint16_t gains[3]) override { return E_NOTIMPL; }
    HRESULT put_BlackBalance(std::uint16_t offsets[3]) override { return E_NOTIMPL; }
    HRESULT get_BlackBalance(std::uint16_t offsets[3]) override { return E_NOTIMPL; }
    HRESULT AbbOnePush(ZarvixBlackBalanceCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT put_ABBAuxRect(const RECT* rect) override { return E_NOTIMPL; }
    HRESULT get_ABBAuxRect(RECT* rect) override { return E_NOTIMPL; }
    HRESULT get_PixelFormat(int* code) override { return E_NOTIMPL; }
    HRESULT put_PixelFormat(int code) override { return E_NOTIMPL; }
    HRESULT FfcOnePush() override { return E_NOTIMPL; }
    HRESULT get_Ffc(int* value) override { return E_NOTIMPL; }
    HRESULT put_Ffc(int value) override { return E_NOTIMPL; }
    // The result pointer is left alone, so a failed call cannot be told from the value behind it,
    // only from the return code.
    HRESULT IoControl(unsigned index, unsigned code, int value, int* result) override { return E_NOTIMPL; }
    HRESULT DfcOnePush() override { return E_NOTIMPL; }
    HRESULT get_Dfc(int* value) override { return E_NOTIMPL; }
    HRESULT put_Dfc(int value) override { return E_NOTIMPL; }
    HRESULT put_RealTime(int on) override { return E_NOTIMPL; }
    HRESULT get_RealTime(int* on) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }
    HRESULT put_Negative(int on) override { return E_NOTIMPL; }
    HRESULT get_Negative(int* on) override { return E_NOTIMPL; }
    HRESULT put_LEDState(std::uint16_t index, std::uint16_t state, std::uint16_t period) override { return E_NOTIMPL; }
    // The buffer is not filled. The return value is a failure code and not a byte count, so it
    // must not be used as a length.
    HRESULT read_EEPROM(unsigned address, std::uint8_t* buffer, unsigned length) override { return E_NOTIMPL; }
    HRESULT write_EEPROM(unsigned address, const std::uint8_t* buffer, unsigned length) override { return E_NOTIMPL; }
    HRESULT read_UART(std::uint8_t* buffer, unsigned length) override { return E_NOTIMPL; }
    HRESULT write_UART(const std::uint8_t* buffer, unsigned length) override { return E_NOTIMPL; }
    // The path is not opened and no file appears. A test that exports and then reads the file back
    // needs an override.
    HRESULT DfcExport(const char* path) override { return E_NOTIMPL; }
    HRESULT DfcImport(const char* path) override { return E_NOTIMPL; }
    HRESULT FfcExport(const char* path) override { return E_NOTIMPL; }
    HRESULT FfcImport(const char* path) override { return E_NOTIMPL; }
    HRESULT read_Pipe(unsigned pipe, void* buffer, unsigned length) override { return E_NOTIMPL; }
    HRESULT write_Pipe(unsigned pipe, const void* buffer, unsigned length) override { return E_NOTIMPL; }
    HRESULT feed_Pipe(unsigned pipe) override { return E_NOTIMPL; }
    HRESULT get_MaxAutoExpoTimeAGain(unsigned* maxTime, std::uint16_t* maxGain) override { return E_NOTIMPL; }
    HRESULT put_MinAutoExpoTimeAGain(unsigned minTime, std::uint16_t minGain) override { return E_NOTIMPL; }
    HRESULT get_MinAutoExpoTimeAGain(unsigned* minTime, std::uint16_t* minGain) override { return E_NOTIMPL; }
    // Fails without keeping a callback, context or window, so no frame or event ever comes from
    // this base. A fake that delivers frames has to override this, remember the callbacks with
    // their contexts, and call them itself.
    HRESULT Start(ZarvixDataCallback dataCallback, ZarvixDataCallbackV2 dataCallbackV2, ZarvixDataCallbackEx dataCallbackEx, ZarvixBufferCallback bufferCallback, void* callbackContext, ZarvixEventCallback eventCallback, void* eventContext, void* window, std::uint32_t message, const ZarvixSharedTexture* texture, std::uint32_t startPaused) override { return E_NOTIMPL; }
    // Has no result to report failure with, so it does nothing. Since Start begins nothing, it may
    // be called without a Start or more than once.
    void Stop() override {  }
    // Returns null and frees nothing; the object can still be called afterwards.
    void* Close() override { return nullptr; }
    HRESULT Snap(unsigned index, unsigned count, std::uint64_t context) override { return E_NOTIMPL; }
    HRESULT Trigger(std::uint16_t frames) override { return E_NOTIMPL; }
    HRESULT Pause(int pause) override { return E_NOTIMPL; }
    // Neither the image nor the descriptor is written, so width and height in info are whatever
    // the caller put there.
    HRESULT PullImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info) override { return E_NOTIMPL; }
    HRESULT PullStillImageV2(void* image, int bits, unsigned rowPitch, FrameDescriptor* info) override { return E_NOTIMPL; }
    // The event is not signalled. A caller that waits on it without first checking the result
    // would wait until its own timeout.
    HRESULT WaitFrameToBuffer(void* buffer, unsigned size, HANDLE event) override { return E_NOTIMPL; }
    HRESULT SnapToBuffer(void* buffer, unsigned ignored, HANDLE event) override { return E_NOTIMPL; }
    // No record is filled in, so there is no frame to give back. ReleaseFrame and FreeFrame fail
    // as well, which means an override that hands out frames needs the matching release overridden
    // with it.
    HRESULT AcquirePreviewFrame(FrameRecord* record) override { return E_NOTIMPL; }
    HRESULT AcquireStillFrame(FrameRecord* record) override { return E_NOTIMPL; }
    HRESULT ReleaseFrame(FrameRecord* record) override { return E_NOTIMPL; }
    HRESULT FreeFrame(FrameRecord* record) override { return E_NOTIMPL; }
    HRESULT put_ProcessMode(unsigned mode) override { return E_NOTIMPL; }
    HRESULT get_ProcessMode(unsigned* mode) override { return E_NOTIMPL; }
    HRESULT put_RoiMode(int mode, int x, int y) override { return E_NOTIMPL; }
    HRESULT get_RoiMode(int* mode, int* x, int* y) override { return E_NOTIMPL; }
    HRESULT get_RawFormat(std::uint32_t* fourcc, std::uint32_t* bits) override { return E_NOTIMPL; }
    // Returns void, so a caller cannot learn that the nine entries were left untouched. They have
    // to be initialised before the call, or an override has to fill them.
    void get_DefaultColorMatrix(double matrix[9]) override {  }
    // Silent in the same way as get_DefaultColorMatrix: the three gains keep the caller's values.
    void get_DefaultWBGain(std::int32_t gains[3]) override {  }
    HRESULT put_DataCallback(ZarvixRawFrameCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT put_LiveHistogramCallback(ZarvixLiveHistogramCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT put_Demosaic(ZarvixDemosaicCallback callback, void* context) override { return E_NOTIMPL; }
    HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) override { return E_NOTIMPL; }
    // A plain int and not an HRESULT, so it answers 0 and not a failure code, although
    // ST4PlusGuide itself reports failure.
    int ST4PlusGuideState() override { return 0; }
    // The value is dropped without notice, while get_FrameRateParam does report failure. Only the
    // getter shows that this pair is not implemented.
    void put_FrameRateParam(unsigned value) override {  }
    HRESULT get_FrameRateParam(unsigned* lostFrames) override { return E_NOTIMPL; }
    HRESULT WriteVendorBlock(const void* buffer, unsigned length, unsigned index) override { return E_NOTIMPL; }
    HRESULT ReadVendorStatus() override { return E_NOTIMPL; }
    HRESULT SendVendorByte(unsigned value) override { return E_NOTIMPL; }
    HRESULT DeviceReset() override { return E_NOTIMPL; }
    HRESULT ReadVendorBlock(void* buffer, unsigned length, unsigned index) override { return E_NOTIMPL; }
    HRESULT WriteVendorByte(unsigned value) override { return E_NOTIMPL; }
    // The transferred count is not set to 0 on failure. A caller that adds it up or prints it must
    // set it beforehand.
    HRESULT VenReq(std::uint8_t scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t wIndex, std::uint16_t wValue, void* data, unsigned length, unsigned* transferred) override { return E_NOTIMPL; }
    bool get_PipelineFlag() override { return false; }
    HRESULT put_SharedTexture(const ZarvixSharedTexture* texture) override { return E_NOTIMPL; }
    // Always false, so a loop that runs while this returns true ends before its first pass.
    bool ProcessNextFrame() override { return false; }
};
// clang-format on
#pragma GCC diagnostic pop
