// The layer between a camera model and its pipeline context: the model's capabilities,
// the sensor settings outside the pipeline settings, at most one pipeline context (8-bit
// or 16-bit samples, chosen by the pixel format), the stored parameter sets, the defect
// tables of the device information block and the hooks into the camera object. Models
// derive from it and implement the 35 model slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "helper/CameraHooks.h"
#include "helper/DefectTables.h"
#include "paramblob/ParameterBlob.h"
#include "pipeline/CorrectionKernels.h"
#include "pipeline/PipelineContext.h"
#include "transport/FrameNode.h"
#include "win/Events.h"
#include "win/Registry.h"
#include "win/WinTypes.h"
#include "zarvix_model_rules.h"

// Pixel-format codes 0..11: bits and bytes a pixel takes in a delivered frame. Which
// codes a model offers and which are deep are the flag rules of zarvix_flags.h.
extern const std::uint8_t kPixelFormatBits[12];
extern const std::uint8_t kPixelFormatBytes[12];
inline bool IsHighBitDepthCode(std::uint8_t code) { return modelflags::IsHighBitDepthFormat(code); }
inline bool IsPackedYuvCode(std::uint8_t code) { return code == 6 || code == 11; }

// REG_DWORD of an open key clamped to min..max (unsigned); the default when the key is null
// or the value is missing or not a 4-byte REG_DWORD.
std::uint32_t RegReadDwordClamped(HKEY key, const char* valueName, std::uint32_t defaultValue, std::uint32_t minValue,
                                  std::uint32_t maxValue);
// The signed counterpart (cooler targets).
std::int32_t RegReadIntClamped(HKEY key, const char* valueName, std::int32_t defaultValue, std::int32_t minValue,
                               std::int32_t maxValue);

// Level ranges from four histograms of 256 fractions: one low and one high for all four.
void ComputeAutoLevelRange(const float histograms[4][256], std::uint8_t low[4], std::uint8_t high[4]);

// The stored parameter sets of a camera key ("pgt", or "pgt@WBRGB" in RGB-gain mode).
class ParameterGroup {
public:
    ParameterGroup(const char* registryPath, bool tempTintMode);
    virtual ~ParameterGroup();
    ParameterGroup(const ParameterGroup&) = delete;
    ParameterGroup& operator=(const ParameterGroup&) = delete;

    // The record becomes set `index`, or 440 zero bytes past the end.
    void GetItem(ParameterSet* record, std::uint32_t index) const;
    int Save(); // 0 or -1

    const char* pgRegistryPath = nullptr;
    bool pgTempTintMode = true;
    std::uint32_t restoreVignetting = 1;
    char16_t keyName[32] = {};
    std::vector<ParameterSet> sets;

    const char* ValueName() const { return pgTempTintMode ? "pgt" : "pgt@WBRGB"; }
};

// Still result of ProcessFrame.
struct StillFrameResult {
    std::int32_t result = -1;
    std::uint8_t pixelFormat = 12;
    std::uint32_t flags = 0;
    std::uint32_t sequence = 0;
    std::uint64_t timestamp = 0;
};

class PLHlperBase : public ParameterGroup {
public:
    PLHlperBase(const char* registryPath, std::uint32_t bayerOrder, std::uint32_t maxWidth, std::uint32_t maxHeight,
                std::uint32_t frameWidth, std::uint32_t frameHeight, bool tempTintMode, bool aeDefault,
                std::uint8_t modelCurve, std::uint64_t modelFlags, std::uint32_t defectRowCount,
                std::uint16_t maxSpeedLevel, std::uint16_t maxFanSpeed, std::uint32_t rawFrameBufferSize,
                std::uint8_t perResolutionExposure, std::uint8_t defaultConversionGain, double curveA, double curveB,
                double curveC);
    ~PLHlperBase() override;

    // ---- model slots 1..35 ----
    virtual bool OpenDevice() = 0;
    // The transport's command lock. A setter that rebuilds a table takes it before the settings
    // lock (the context's aeMutex): on a camera with its own ISP the rebuild sends the table
    // under it, and the models read the settings while they hold it. The context itself is
    // replaced under it (a switch of bit depth, a new resolution), so a call that holds it uses
    // one context, alive and whole, from its first read to its return.
    virtual std::unique_lock<std::recursive_mutex> HoldCommands() = 0;
    virtual std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool live) = 0;
    virtual bool get_ModelTimingFlag() = 0;
    virtual void put_Roi(FrameNode* node) = 0;
    virtual void PLModelHookA(bool highBitDepth) { (void)highBitDepth; }
    virtual std::uint8_t get_TriggerMode() = 0;
    virtual RECT get_AlignedRoi(RECT* out) = 0;
    virtual RECT get_PendingRoi(RECT* out) = 0;
    virtual void put_HZHook(std::int32_t mode) = 0;
    virtual void put_Speed(std::uint16_t level, bool force) = 0;
    virtual void PLModelHookB(std::uint32_t skipMode) { (void)skipMode; }
    virtual HRESULT put_BlackLevelHw(std::uint16_t level)
    {
        (void)level;
        return E_NOTIMPL;
    }
    virtual HRESULT PLModelHookC(std::uint8_t conversionGain)
    {
        (void)conversionGain;
        return E_NOTIMPL;
    }
    virtual HRESULT put_ExpoTime(std::uint32_t microseconds) = 0;
    virtual HRESULT put_ExpoAGain(std::uint16_t percent) = 0;
    virtual HRESULT put_FanHw(std::uint16_t level)
    {
        (void)level;
        return E_NOTIMPL;
    }
    virtual HRESULT put_TecHw(bool on)
    {
        (void)on;
        return E_NOTIMPL;
    }
    virtual HRESULT put_TecTargetHw(std::int32_t target)
    {
        (void)target;
        return E_NOTIMPL;
    }
    virtual void IspSetMatrix(const double matrix[9]) = 0;
    virtual void IspSetWB(const std::int32_t gains[3]) = 0;
    virtual void IspSetBB(const std::uint16_t offsets[3]) = 0;
    virtual void IspSetLut(const void* curve) = 0;
    virtual void IspSetAWBRect(std::uint16_t x, std::uint16_t width, std::uint16_t y, std::uint16_t height) = 0;
    virtual void IspSetAERect(std::uint16_t x, std::uint16_t width, std::uint16_t y, std::uint16_t height) = 0;
    virtual void IspSetABBRect(std::uint16_t x, std::uint16_t width, std::uint16_t y, std::uint16_t height) = 0;
    virtual bool HasNewFirmware() = 0;
    virtual void ApplyModelSettings(std::uint8_t pixelFormat) { (void)pixelFormat; }
    virtual void get_FrameSize(std::int32_t* width, std::int32_t* height) = 0;
    virtual void IspEnWB(bool on) = 0;
    virtual void IspEnMatrix(bool on) = 0;
    virtual std::uint32_t ReadInfoBlock(std::uint8_t* buffer) = 0;
    virtual void get_DefaultParams(ParameterSet* record) = 0;
    virtual std::uint8_t get_Binning() = 0;
    virtual void put_Binning(std::uint8_t binning) = 0;
    virtual std::int32_t PLModelHookD() = 0;
    // Work a model left for the grabber thread (a sensor recovery after a lost transfer);
    // runs before each frame read, never during one.
    virtual void RunDeferredWork() {}

    // ---- set-up ----
    void PLInit(const PLSettings* settingsImage, std::uint32_t videoMethod, std::uint32_t stillMethod);
    void InitPipeLineStep1(std::uint32_t resolutionIndex, std::uint32_t frameWidth, std::uint32_t frameHeight,
                           const std::uint32_t* exposureRange, std::uint32_t processedWidth,
                           std::uint32_t processedHeight);
    void InitPipeLineStep2();
    void SwitchPipeline(std::uint8_t pixelFormat, bool parameterSetLoad);
    void SetPixelFormat(std::uint8_t pixelFormat, bool parameterSetLoad);
    HRESULT AfterOpen();
    void InitFormatTable();
    bool get_HighBitDepthState() const;
    PLContext* ActiveContext() const { return context8 ? context8 : context16; }
    // The active context with the command lock held for as long as the caller keeps it.
    struct HeldContext {
        std::unique_lock<std::recursive_mutex> commands;
        PLContext* context = nullptr;
    };
    HeldContext HoldContext()
    {
        HeldContext held{HoldCommands()};
        held.context = ActiveContext();
        return held;
    }
    // The pixel format for a call from the caller's side: a switch writes it under the command lock.
    std::uint8_t PixelFormatNow()
    {
        auto commands = HoldCommands();
        return pixelFormat;
    }
    static HeldContext HoldContextOf(PLHlperBase* helper) { return helper ? helper->HoldContext() : HeldContext{}; }
    // A hook the frame roads call, into both contexts (command lock held): written with the
    // settings and the tables locked, as the frames read it with them, so a frame calls the hook
    // it started with.
    template <typename F> void PutFrameHook(PLHook<F> PLContext::*which, PLHook<F> hook)
    {
        for (PLContext* c : {context8, context16})
            if (c) {
                std::lock_guard settings(c->aeMutex);
                PLTableWrite tables(*c);
                c->*which = hook;
            }
    }

    // ---- frame step ----
    std::int32_t GrabStep(FrameNode* node, HANDLE stopEvent);
    StillFrameResult ProcessFrame(std::uint8_t* output, std::uint8_t* rawCopy, std::int32_t mode, HANDLE stopEvent,
                                  std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t processedWidth,
                                  std::int32_t processedHeight, std::uint32_t resolutionRow,
                                  std::uint32_t outputOption);
    void CopyFrame8Bit(std::uint8_t* raw, std::uint8_t* output, void* second, const RECT* rect, std::uint8_t options);
    // CopyFrame8Bit, except that a monochrome frame whose image would be only its grey samples
    // spread over each pixel is left as those samples in `raw` (true; `grey` says how they lie).
    bool CopyFrame8BitOrGrey(std::uint8_t* raw, std::uint8_t* output, const RECT* rect, std::uint8_t options,
                             PLGreyFrame* grey);
    void CopyRawFrame(std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::uint8_t code);

    // ---- persistence ----
    void CaptureParameterSet(ParameterSet* record);
    void ClampParameterSet(ParameterSet* record);
    // Applies a stored set (-1: the factory one) but its pixel format, handed back in setFormat.
    int ApplyParameterSet(std::int32_t index, std::uint8_t* setFormat);
    void LoadParameters();
    void LoadBlackBalance(std::uint16_t triple[3], std::uint8_t code);
    void SaveBlackBalance(const std::uint16_t triple[3], std::uint8_t code);
    void SaveContextBlackBalance(std::uint8_t code);
    HRESULT LoadModeTime(bool trigger, std::uint32_t* value);
    HRESULT SaveModeTime(bool trigger, std::uint32_t value);

    // ---- defect tables and information block ----
    void ReadInfoBlockOnce();
    // Selects the defect table of the current resolution (its row in skip mode).
    void SelectResolutionRow();
    HRESULT get_SerialNumber(char serial[32]);
    DefectTables& Defects() { return defects_; }
    CameraHooks& Hooks() { return hooks_; }

    // ---- parameter operations ----
    HRESULT SetExpoTime(std::uint32_t microseconds);
    HRESULT SetExpoAGain(std::uint16_t percent);
    void ReapplyExposure();
    void ApplyGain();
    HRESULT SetAutoExpoEnable(std::int32_t mode);
    HRESULT put_HZ(std::int32_t mode);
    HRESULT SetMaxAutoExpoTimeAGain(std::uint32_t time, std::uint16_t gain);
    void ReapplyModeExposure();
    HRESULT SetHue(std::int32_t hue);
    HRESULT SetSaturation(std::int32_t saturation);
    HRESULT SetBrightness(std::int32_t brightness);
    HRESULT SetTempTint(std::int32_t temperature, std::int32_t tint);
    HRESULT SetBlackBalance(const std::uint16_t offsets[3]);
    void ApplyRangeOption();
    void put_ColorMatrix();
    void ApplyLinearTable();
    HRESULT SetLevelRange(const std::uint8_t low[4], const std::uint8_t high[4]);
    HRESULT LevelRangeAuto();
    void ApplyHistogramCallback();
    HRESULT SetAuxRect(const RECT* rect);
    HRESULT SetAEAuxRect(const RECT* rect);
    HRESULT SetAWBAuxRect(const RECT* rect);
    HRESULT SetABBAuxRect(const RECT* rect);
    void SendAERectToIsp();
    void SendAWBRectToIsp();
    void SendABBRectToIsp();
    void SendRectsToIsp();
    HRESULT SetBlackLevel(std::uint16_t level);
    HRESULT ApplyBlackLevel();
    std::uint8_t get_ConversionGain() const;
    HRESULT put_ConversionGain(std::uint8_t code);
    HRESULT put_Fan(std::uint16_t level);
    HRESULT put_Tec(std::uint32_t on);
    HRESULT get_Rotate(std::int32_t* angle) const;
    HRESULT put_Rotate(std::int32_t angle);
    bool IsRotated90() const;
    HRESULT FfcOnePush();
    HRESULT DfcOnePush();
    HRESULT put_Ffc(std::uint32_t state);
    HRESULT put_Dfc(std::uint32_t state);

    // ---- trampolines the context calls ----
    static void OnAutoExposureStep(std::uint32_t exposure, std::uint16_t gain, void* helper);
    static void ForwardIspMatrix(const double matrix[9], void* helper);
    static void ForwardIspWhiteBalance(const std::int32_t gains[3], void* helper);
    static void ForwardIspBlackBalance(const std::uint16_t offsets[3], void* helper);
    static void ForwardIspCurve(const void* table, unsigned bits, void* helper);

    // ---- fields ----
    const char* registryPath = nullptr;
    bool tempTintMode = true;
    bool aeDefault = false;
    std::uint8_t modelCurve = 0, perResolutionExposure = 0;
    std::uint8_t defaultConversionGain = 0;
    std::uint8_t tailCarriesAbbSums = 0; // models whose frame tail carries the ABB sums set it
    std::uint64_t modelFlags = 0;
    std::uint32_t rawFrameBufferSize = 0;
    std::uint32_t maxWidth = 0, maxHeight = 0;
    std::uint16_t maxSpeedLevel = 0, maxFanSpeed = 0;
    const std::uint8_t* linearTable8 = nullptr;
    const std::uint16_t* linearTable16 = nullptr;
    const std::uint8_t* curveTable8 = nullptr;
    const std::uint16_t* curveTable16 = nullptr;
    double curveParams[3] = {0, 0, 0};
    std::uint8_t formatAvailable[12] = {};
    std::uint8_t formatCount = 0;
    std::int32_t initialGains[3] = {};
    double colourMatrix[9] = {};
    std::uint8_t pixelFormat = 0;
    std::uint16_t gainMin = 100, gainMax = 100, gainDefault = 100;
    std::uint32_t exposureMin = 0, exposureMax = 0, exposureDefault = 0;
    // The histogram hook, the raw one (frameStatisticsHook) and the demosaic below are set on
    // the caller's thread under the command lock and copied into each new context.
    PLHelperHook<PLHistogramHook> histogramHook;
    std::int32_t histogramMode = 0;
    std::uint32_t bayerOrder = 0;
    PLHelperHook<PLRawHistogramHook> frameStatisticsHook;
    PLHelperHook<PLDemosaicHook> userDemosaicHook;
    std::uint16_t blackLevel = 0;
    std::uint16_t fanSpeed = 0;
    std::uint16_t speedLevel = 0;
    // Written by the caller's setters and by the grabber's auto-exposure steps: atomic, and
    // changed by one exchange so that a step cannot slip between the test and the store.
    std::atomic<std::uint16_t> currentGain{0};
    std::uint32_t coolerOn = 0;
    std::uint32_t skipMode = 0;
    std::int32_t coolerTarget = 0;
    // The exposure last sent to the sensor: the grabber's auto-exposure step compares and
    // sets it while a model's refresh or speed change writes it on the caller's thread.
    std::atomic<std::uint32_t> hardwareExposure{0};
    std::uint32_t triggerModeExposure = 0, videoModeExposure = 0;
    std::uint32_t resolutionIndex = 0;
    std::uint32_t frameWidth = 0, frameHeight = 0;
    std::uint32_t processedWidth = 0, processedHeight = 0;
    std::uint32_t aeTimeLimit = 350000;
    std::uint16_t aeGainLimit = 500;
    std::uint8_t* rawConversionBuffer = nullptr;
    std::uint8_t sharedTexture[16] = {};
    std::uint8_t* stillFrameBuffer = nullptr;
    std::uint32_t outputMode = 0;
    bool initialGainsOption = true;
    bool colourMatrixEnabled = true;
    bool bandFlag = true;
    bool upsideDown = true;
    PLContext* context8 = nullptr;
    PLContext* context16 = nullptr;

protected:
    bool ModelFlag(unsigned bit) const { return (modelFlags >> bit) & 1; }
    void ReleaseContext();

private:
    DefectTables defects_;
    CameraHooks hooks_;
};
