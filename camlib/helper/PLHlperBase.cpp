#include "helper/PLHlperBase.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "pipeline/AutoExposure.h"
#include "pipeline/FlatDarkField.h"
#include "services/LibraryEntry.h"

const std::uint8_t kPixelFormatBits[12] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
const std::uint8_t kPixelFormatBytes[12] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 1, 2, 2};

namespace {

HKEY HbOpenKey(const char* path, bool write)
{
    if (!path) return nullptr;
    HKEY key = nullptr;
    const LONG rc = write ? RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_WRITE | KEY_READ, nullptr, &key, nullptr)
                          : RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
}

void HbWriteDword(HKEY key, const char* name, std::uint32_t value)
{
    if (key) RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::uint8_t* HbAlignedAlloc(std::size_t bytes)
{
    const std::size_t rounded = (bytes + 1023) / 1024 * 1024;
    return static_cast<std::uint8_t*>(std::aligned_alloc(1024, rounded ? rounded : 1024));
}

} // namespace

PLHlperBase::PLHlperBase(const char* path, std::uint32_t order, std::uint32_t maxW, std::uint32_t maxH,
                         std::uint32_t frameW, std::uint32_t frameH, bool tempTint, bool aeDef, std::uint8_t curve,
                         std::uint64_t flags, std::uint32_t rowCount, std::uint16_t maxSpeed, std::uint16_t maxFan,
                         std::uint32_t rawBufferSize, std::uint8_t perResExposure, std::uint8_t defaultCg, double a,
                         double b, double c)
    : ParameterGroup(path, tempTint), defects_(rowCount)
{
    registryPath = path;
    bayerOrder = order;
    maxWidth = maxW;
    maxHeight = maxH;
    frameWidth = processedWidth = frameW;
    frameHeight = processedHeight = frameH;
    tempTintMode = tempTint;
    aeDefault = aeDef;
    modelCurve = curve;
    modelFlags = flags;
    maxSpeedLevel = maxSpeed;
    maxFanSpeed = maxFan;
    rawFrameBufferSize = rawBufferSize;
    perResolutionExposure = perResExposure;
    defaultConversionGain = defaultCg;
    curveParams[0] = a;
    curveParams[1] = b;
    curveParams[2] = c;
    if (ModelFlag(5)) skipMode = 1;
    if (ModelFlag(17)) coolerOn = 1;
    InitFormatTable();
}

PLHlperBase::~PLHlperBase()
{
    std::free(rawConversionBuffer);
    rawConversionBuffer = nullptr;
    if (ActiveContext()) SaveContextBlackBalance(pixelFormat);
    PL_Fini(context8);
    PL_Fini16(context16);
    context8 = context16 = nullptr;
    defects_.Reset();
    std::free(stillFrameBuffer);
    stillFrameBuffer = nullptr;
    if ((ModelFlag(16) || ModelFlag(17) || ModelFlag(22)) && registryPath) {
        if (HKEY key = HbOpenKey(registryPath, true)) {
            if (ModelFlag(16)) HbWriteDword(key, "Fan", fanSpeed);
            if (ModelFlag(17)) {
                HbWriteDword(key, "TEC", coolerOn);
                HbWriteDword(key, "TECTarget", static_cast<std::uint32_t>(coolerTarget));
            }
            if (ModelFlag(22)) HbWriteDword(key, "BlackLevel", blackLevel);
            RegCloseKey(key);
        }
    }
}

void PLHlperBase::InitFormatTable()
{
    formatCount = 0;
    for (int i = 0; i < 12; ++i) {
        formatAvailable[i] = modelflags::IsPixelFormatAvailable(modelFlags, i) ? 1 : 0;
        formatCount = static_cast<std::uint8_t>(formatCount + formatAvailable[i]);
    }
}

bool PLHlperBase::get_HighBitDepthState() const { return modelflags::get_HighBitDepthState(modelFlags, pixelFormat); }

void PLHlperBase::ReleaseContext()
{
    PL_Fini(context8);
    PL_Fini16(context16);
    context8 = context16 = nullptr;
}

void PLHlperBase::PLInit(const PLSettings* image, std::uint32_t videoMethod, std::uint32_t stillMethod)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("PLInit");
    const std::uint16_t gains[3] = {gainMin, gainMax, gainDefault};
    const std::uint32_t exposures[3] = {exposureMin, exposureMax, exposureDefault};
    PLInitParams p;
    p.pixelFormat = pixelFormat;
    p.resolutionIndex = resolutionIndex;
    p.frameWidth = static_cast<std::int32_t>(frameWidth);
    p.frameHeight = static_cast<std::int32_t>(frameHeight);
    p.processedWidth = static_cast<std::int32_t>(processedWidth);
    p.processedHeight = static_cast<std::int32_t>(processedHeight);
    p.maxWidth = maxWidth;
    p.maxHeight = maxHeight;
    p.perResolutionExposure = perResolutionExposure;
    p.wbMode = tempTintMode ? 1 : 0;
    p.aeDefault = aeDefault ? 1 : 0;
    p.colour = ModelFlag(4) ? 0 : 1;
    p.antiFlicker = ModelFlag(0) ? 1 : 0;
    p.timingFlag = get_ModelTimingFlag() ? 1 : 0;
    p.onCameraIsp = ModelFlag(18) ? 1 : 0;
    p.onCameraBlackBalance = ModelFlag(18) && HasNewFirmware() ? 1 : 0;
    p.modelCurve = modelCurve;
    p.bandFlag = bandFlag ? 1 : 0;
    p.conversionGainCapable = ModelFlag(26) ? 1 : 0;
    p.topDown = upsideDown ? 1 : 0;
    p.defaultConversionGain = defaultConversionGain;
    p.defaultAePolicy = 1;
    p.tailCarriesAbbSums = tailCarriesAbbSums;
    p.outputMode = outputMode;
    p.bayerOrder = bayerOrder;
    p.registryPath = registryPath;
    p.gainRange = gains;
    p.exposureRange = exposures;
    p.settingsImage = image;
    p.pixelFormatTable = formatAvailable;
    for (int i = 0; i < 3; ++i) p.curveParams[i] = curveParams[i];

    PLContext* c;
    if (modelflags::get_HighBitDepthState(modelFlags, pixelFormat))
        c = context16 = PL_Init16(&p);
    else
        c = context8 = PL_Init(&p);
    if (!c) return;

    if (aeTimeLimit) {
        const std::uint32_t lim = aeTimeLimit < c->exposureRange[1] ? aeTimeLimit : c->exposureRange[1];
        if (lim > c->exposureRange[0]) c->aeExposureLimit[1] = lim;
    }
    if (aeGainLimit) {
        const std::uint16_t lim = aeGainLimit < c->gainRange[1] ? aeGainLimit : c->gainRange[1];
        if (lim > c->gainRange[0]) c->aeGainLimit[1] = lim;
    }
    c->rawHistogramHook.fn = frameStatisticsHook.fn;
    c->rawHistogramHook.context = frameStatisticsHook.context;
    if (userDemosaicHook.fn) {
        c->demosaicHook.fn = userDemosaicHook.fn;
        c->demosaicHook.context = userDemosaicHook.context;
    }
    if (videoMethod >= 1 && videoMethod <= 3 && videoMethod != c->videoDemosaicMethod)
        c->videoDemosaicMethod = videoMethod;
    if (stillMethod >= 1 && stillMethod <= 3 && stillMethod != c->stillDemosaicMethod)
        c->stillDemosaicMethod = stillMethod;
    if (curveTable8 || curveTable16) {
        PLTableWrite lock(*c);
        c->installedCurve8 = curveTable8;
        c->installedCurveWide = curveTable16;
        c->toneCurveDirty = 1;
    }
    c->flatFieldHook.fn = &CameraHooks::NotifyFlatFieldChanged;
    c->flatFieldHook.context = &hooks_;
    c->darkFieldHook.fn = &CameraHooks::NotifyDarkFieldChanged;
    c->darkFieldHook.context = &hooks_;
    c->tempTintResultHook.fn = &CameraHooks::NotifyTempTintResult;
    c->tempTintResultHook.context = &hooks_;
    c->whiteBalanceGainResultHook.fn = &CameraHooks::NotifyWhiteBalanceGainResult;
    c->whiteBalanceGainResultHook.context = &hooks_;
    c->blackBalanceResultHook.fn = &CameraHooks::NotifyBlackBalanceResult;
    c->blackBalanceResultHook.context = &hooks_;
    ApplyRangeOption();
    put_ColorMatrix();
    ApplyLinearTable();
}

namespace {

// The settings image of a context as a parameter set carries it: windows relative, RGB gains
// in the temperature and tint words in RGB-gain mode.
void HbCaptureSettingsImage(const PLContext* c, PLSettings* out)
{
    std::memcpy(out, &c->settings, sizeof *out);
    const RECT ae = c->Window(c->aeRect), awb = c->Window(c->awbRect), abb = c->Window(c->abbRect);
    PL_RectToRelative(&out->aeWindow, c, &ae);
    PL_RectToRelative(&out->awbWindow, c, &awb);
    PL_RectToRelative(&out->abbWindow, c, &abb);
    if (!c->wbMode) {
        out->temperature = (c->wbGain[0] & 0xFFFF) | (c->wbGain[1] << 16);
        out->tint = c->wbGain[2];
    }
}

void HbRebuildLevelRange(PLContext* c)
{
    if (c->wide)
        c->BuildLevelRangeLut16();
    else
        c->BuildLevelRangeLut();
}

} // namespace

void PLHlperBase::InitPipeLineStep1(std::uint32_t resIndex, std::uint32_t fw, std::uint32_t fh,
                                    const std::uint32_t* expRange, std::uint32_t pw, std::uint32_t ph)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("InitPipeLineStep1");
    auto commands = HoldCommands(); // the context is replaced under it
    resolutionIndex = resIndex;
    frameWidth = fw;
    frameHeight = fh;
    processedWidth = pw ? pw : fw;
    processedHeight = ph ? ph : fh;
    if (expRange) {
        exposureMin = expRange[0];
        exposureMax = expRange[1];
        exposureDefault = expRange[2];
    }
    PLSettings kept{};
    bool keptImage = false, keptLevels = false;
    std::uint8_t low[4] = {}, high[4] = {};
    if (PLContext* c = ActiveContext()) {
        if (!registryPath) {
            HbCaptureSettingsImage(c, &kept);
            keptImage = true;
        } else {
            std::memcpy(low, c->settings.levelLow, 4);
            std::memcpy(high, c->settings.levelHigh, 4);
            keptLevels = true;
        }
        SaveContextBlackBalance(pixelFormat);
        ReleaseContext();
    }
    PLInit(keptImage ? &kept : nullptr, 0, 0);
    PLContext* c = ActiveContext();
    if (c) {
        if (!keptImage) LoadBlackBalance(c->settings.blackLevel, pixelFormat);
        if (keptLevels) {
            for (int i = 0; i < 4; ++i) {
                const bool ok = low[i] < high[i];
                c->settings.levelLow[i] = ok ? low[i] : 0;
                c->settings.levelHigh[i] = ok ? high[i] : 255;
            }
            HbRebuildLevelRange(c);
        }
    }
    if ((ModelFlag(19) || ModelFlag(20)) && c) {
        if (HKEY key = HbOpenKey(registryPath, false)) {
            std::uint32_t t = RegReadDwordClamped(key, "VideoModeTime", exposureDefault, exposureMin, exposureMax);
            RegCloseKey(key);
            if (t < c->exposureRange[0]) t = c->exposureRange[0];
            if (t > c->exposureRange[1]) t = c->exposureRange[1];
            std::lock_guard lock(c->aeMutex);
            c->settings.exposure = t;
            c->appliedExposure = t;
            c->aeFrameCounter = 0;
            c->aeStatus = 0;
        }
    }
    std::free(rawConversionBuffer);
    rawConversionBuffer = nullptr;
    if (ModelFlag(33))
        rawConversionBuffer = HbAlignedAlloc(static_cast<std::size_t>(fw) * fh * 2);
    else if (ModelFlag(32))
        rawConversionBuffer = HbAlignedAlloc(static_cast<std::size_t>(fw) * fh);
    if (ModelFlag(18)) {
        IspEnWB(true);
        IspEnMatrix(true);
    }
}

void PLHlperBase::InitPipeLineStep2()
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("InitPipeLineStep2");
    PLContext* c = ActiveContext();
    if (c) {
        if (context8)
            PL_Start(context8, sharedTexture);
        else
            PL_Start16(context16, sharedTexture);
        if (c->settings.aeEnable) SetAutoExpoEnable(c->settings.aeEnable);
        if (ModelFlag(18) && c->onCameraIsp) {
            c->ispMatrixHook = &PLHlperBase::ForwardIspMatrix;
            c->ispWhiteBalanceHook = &PLHlperBase::ForwardIspWhiteBalance;
            c->ispBlackBalanceHook = &PLHlperBase::ForwardIspBlackBalance;
            c->ispCurveHook = &PLHlperBase::ForwardIspCurve;
            c->hookContext = this;
            double m[9];
            for (int i = 0; i < 9; ++i) m[i] = c->colourCoefficients[i] / 16384.0;
            ForwardIspMatrix(m, this);
            if (c->wide) {
                c->BuildToneCurve16();
                c->BuildWhiteBalanceLut16();
            } else {
                c->BuildToneCurve();
                c->BuildWhiteBalanceLut();
            }
        }
        hardwareExposure = c->RoundedExposureNow();
        put_ExpoTime(hardwareExposure);
        CameraHooks::Raise(hooks_.parameterChangedHook);
        currentGain = c->GainNow();
        put_ExpoAGain(currentGain);
        CameraHooks::Raise(hooks_.parameterChangedHook);
    }
    SelectResolutionRow();
    SetBlackLevel(blackLevel);
    if (ModelFlag(7) && ModelFlag(17) && coolerTarget >= -300 && coolerTarget <= 300) put_TecTargetHw(coolerTarget);
    put_Fan(fanSpeed);
    put_Tec(coolerOn);
    PLModelHookC(get_ConversionGain());
    if (ModelFlag(18)) {
        SendAWBRectToIsp();
        SendAERectToIsp();
        if (HasNewFirmware()) SendABBRectToIsp();
    }
}

void PLHlperBase::SwitchPipeline(std::uint8_t code, bool pgtLoad)
{
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage("SwitchPipeline: eformat = %hhu, bPgtLoad = %s", code, pgtLoad ? "true" : "false");
    if (registryPath)
        if (HKEY key = HbOpenKey(registryPath, true)) {
            HbWriteDword(key, "PixelFormat", code);
            RegCloseKey(key);
        }
    const bool toWide = modelflags::get_HighBitDepthState(modelFlags, code);
    PLSettings copy{};
    std::uint16_t triple[3] = {};
    if (toWide) {
        if (context16 || !context8) return; // between two high-bit-depth codes nothing moves
        HbCaptureSettingsImage(context8, &copy);
        const std::uint8_t marker = context8->aeMarkerOn;
        const std::uint32_t video = context8->videoDemosaicMethod, still = context8->stillDemosaicMethod;
        std::memcpy(triple, copy.blackLevel, sizeof triple);
        if (!pgtLoad) {
            SaveContextBlackBalance(pixelFormat);
            const unsigned shift = kPixelFormatBits[code] - 8u;
            for (auto& t : triple) t = static_cast<std::uint16_t>(t << shift);
        } else {
            LoadBlackBalance(triple, code);
        }
        std::memcpy(copy.blackLevel, triple, sizeof triple);
        ReleaseContext();
        pixelFormat = code;
        PLInit(&copy, video, still);
        if (PLContext* c = ActiveContext()) std::memcpy(c->settings.blackLevel, triple, sizeof triple);
        InitPipeLineStep2();
        ApplyHistogramCallback();
        if (PLContext* c = ActiveContext()) c->aeMarkerOn = marker;
        return;
    }
    if (context16) {
        HbCaptureSettingsImage(context16, &copy);
        const std::uint8_t marker = context16->aeMarkerOn;
        const std::uint32_t video = context16->videoDemosaicMethod, still = context16->stillDemosaicMethod;
        std::memcpy(triple, copy.blackLevel, sizeof triple);
        if (!pgtLoad) {
            SaveContextBlackBalance(pixelFormat);
            const unsigned shift = kPixelFormatBits[pixelFormat < 12 ? pixelFormat : 0] - 8u;
            for (auto& t : triple) t = static_cast<std::uint16_t>(t >> shift);
        } else {
            LoadBlackBalance(triple, code);
        }
        std::memcpy(copy.blackLevel, triple, sizeof triple);
        ReleaseContext();
        pixelFormat = code;
        PLInit(&copy, video, still);
        if (PLContext* c = ActiveContext()) std::memcpy(c->settings.blackLevel, triple, sizeof triple);
        InitPipeLineStep2();
        ApplyHistogramCallback();
        if (PLContext* c = ActiveContext()) c->aeMarkerOn = marker;
        return;
    }
    if (context8) {
        const std::uint32_t video = context8->videoDemosaicMethod, still = context8->stillDemosaicMethod;
        if (!pgtLoad) {
            std::memcpy(triple, context8->settings.blackLevel, sizeof triple);
            SaveContextBlackBalance(pixelFormat);
        } else {
            LoadBlackBalance(triple, code);
        }
        ReleaseContext();
        pixelFormat = code;
        PLInit(nullptr, video, still);
        if (PLContext* c = ActiveContext()) std::memcpy(c->settings.blackLevel, triple, sizeof triple);
        InitPipeLineStep2();
        ApplyHistogramCallback();
        return;
    }
    // No context at all (an earlier creation failed).
    pixelFormat = code;
    PLInit(nullptr, 0, 0);
    if (PLContext* c = ActiveContext()) std::memset(c->settings.blackLevel, 0, sizeof c->settings.blackLevel);
    InitPipeLineStep2();
    ApplyHistogramCallback();
}

void PLHlperBase::SetPixelFormat(std::uint8_t code, bool pgtLoad)
{
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage("SetPixelFormat: eformat = %hhu, bPgtLoad = %s", code, pgtLoad ? "true" : "false");
    auto commands = HoldCommands(); // the context is replaced under it
    bool switched = false;
    if (formatCount == 2) {
        if (context8 && IsHighBitDepthCode(code)) {
            SwitchPipeline(code, pgtLoad);
            PLModelHookA(true);
            switched = true;
        } else if (context16 && (code == 0 || code == 9)) {
            SwitchPipeline(code, pgtLoad);
            PLModelHookA(false);
            switched = true;
        }
    } else if (formatCount >= 3) {
        if (code < 12 && formatAvailable[code] && code != pixelFormat) {
            SwitchPipeline(code, pgtLoad);
            ApplyModelSettings(code);
            switched = true;
        }
    }
    if (switched) SetBlackLevel(blackLevel);
}

HRESULT PLHlperBase::AfterOpen()
{
    ReadInfoBlockOnce();
    if (ModelFlag(7) && ModelFlag(17) && coolerTarget >= -300 && coolerTarget <= 300) put_TecTargetHw(coolerTarget);
    put_Fan(fanSpeed);
    return put_Tec(coolerOn);
}

void PLHlperBase::ReadInfoBlockOnce()
{
    // Under the command lock from the flag to the parsed block: an open on demand on another
    // thread reads the block after its device is marked open, and a serial-number query
    // that finds the device open must not see the block half parsed.
    auto commands = HoldCommands();
    if (defects_.infoBlockRead) return;
    defects_.infoBlockRead = 1;
    std::vector<std::uint8_t> block(65536, 0);
    std::uint32_t length = ReadInfoBlock(block.data());
    if (length > block.size()) length = static_cast<std::uint32_t>(block.size());
    if (length) defects_.Parse(block.data(), length);
}

void PLHlperBase::SelectResolutionRow()
{
    std::uint32_t row = resolutionIndex;
    if (ModelFlag(5) && row != 0) row = skipMode ? 2 * row : 2 * row - 1;
    defects_.Select(row, static_cast<std::int32_t>(processedWidth), static_cast<std::int32_t>(processedHeight));
}

HRESULT PLHlperBase::get_SerialNumber(char serial[32])
{
    if (!OpenDevice()) return E_UNEXPECTED;
    auto commands = HoldCommands();
    if (OpenDevice()) ReadInfoBlockOnce();
    if (!defects_.deviceIdValid) return E_FAIL;
    if (serial) std::memcpy(serial, defects_.deviceId, 32);
    return S_OK;
}
