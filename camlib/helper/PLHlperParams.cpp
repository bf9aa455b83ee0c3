// Parameter operations of the pipeline helper: sensor values to the model, pipeline values
// into the active context under its locks, and the hooks to the camera object.
#include <cmath>
#include <cstring>
#include <mutex>

#include "helper/PLHlperBase.h"
#include "pipeline/AutoExposure.h"
#include "pipeline/Statistics.h"

namespace {

// Picks the 16-bit or the 8-bit builders by the context's depth. Callers hold aeMutex, so the
// tables are rebuilt from settings that cannot change midway. With `tone` false the tone curve is
// left alone, which saves its rebuild when the brightness has not moved.
void PhRebuildColour(PLContext* c, bool tone)
{
    if (c->wide) {
        c->BuildHueSaturationMatrix16();
        if (tone) c->BuildToneCurve16();
    } else {
        c->BuildHueSaturationMatrix();
        if (tone) c->BuildToneCurve();
    }
}

// Called under aeMutex right after the gains are stored, so the gains and the table made from them
// change together for whoever takes that mutex.
void PhRebuildWb(PLContext* c)
{
    if (c->wide)
        c->BuildWhiteBalanceLut16();
    else
        c->BuildWhiteBalanceLut();
}

template <typename T> T PhClamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// Sends the context's rounded exposure to the sensor when it differs from the one last sent. The
// manual setters and the auto-exposure step both end here, so hardwareExposure is the common
// record of what the sensor was given. Without a context nothing is sent.
void PLHlperBase::ReapplyExposure()
{
    PLContext* c = ActiveContext();
    if (!c) return;
    const std::uint32_t rounded = c->RoundedExposureNow();
    // One read-modify-write: a refresh on another thread cannot slip between the test and
    // the store.
    if (hardwareExposure.exchange(rounded) != rounded) put_ExpoTime(rounded);
}

// Tests the value against the helper's limits, stores it in the context within the context's own
// range, then lets ReapplyExposure derive what the sensor gets. With a context range starting at
// 1000, an accepted 500 is stored there as 1000, while the mode's own exposure field keeps 500.
HRESULT PLHlperBase::SetExpoTime(std::uint32_t us)
{
    if (us < exposureMin || us > exposureMax) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    {
        std::lock_guard lock(c->aeMutex);
        const std::uint32_t v = PhClamp(us, c->exposureRange[0], c->exposureRange[1]);
        // Requested and applied exposure move together and the counter and status return to zero,
        // so auto exposure carries nothing over from before the manual change.
        c->settings.exposure = v;
        c->appliedExposure = v;
        c->aeFrameCounter = 0;
        c->aeStatus = 0;
    }
    // Trigger and video mode each remember their own exposure, which ReapplyModeExposure picks
    // from by the current mode.
    if (get_TriggerMode())
        triggerModeExposure = us;
    else
        videoModeExposure = us;
    // aeMutex is already released here, so neither the sensor write nor the callback runs with it
    // held.
    ReapplyExposure();
    CameraHooks::Raise(hooks_.parameterChangedHook);
    return S_OK;
}

// The gain counterpart of SetExpoTime: a value outside gainMin to gainMax is refused before
// anything changes, and the context receives it clamped to its own range.
HRESULT PLHlperBase::SetExpoAGain(std::uint16_t percent)
{
    if (percent < gainMin || percent > gainMax) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    {
        std::lock_guard lock(c->aeMutex);
        const std::uint16_t v = PhClamp(percent, c->gainRange[0], c->gainRange[1]);
        c->settings.gain = v;
        c->appliedGain = v;
        c->aeFrameCounter = 0;
        c->aeStatus = 0;
    }
    // The exchange stores and compares in one step, so setting 200 twice in a row writes to the
    // sensor once.
    if (currentGain.exchange(percent) != percent) put_ExpoAGain(percent);
    CameraHooks::Raise(hooks_.parameterChangedHook);
    return S_OK;
}

// Writes the gain even when currentGain already equals it. The recovery in RunDeferredWork relies
// on that: after a new sensor bring-up the remembered value no longer proves what the sensor
// holds.
void PLHlperBase::ApplyGain()
{
    PLContext* c = ActiveContext();
    if (!c) return;
    currentGain = c->GainNow();
    put_ExpoAGain(currentGain);
    CameraHooks::Raise(hooks_.parameterChangedHook);
}

// Stores the mode and connects the context's auto-exposure step to this helper. The hook is set on
// every call, also when the mode is switched off, and under the same mutex as the mode, so the two
// change as one.
HRESULT PLHlperBase::SetAutoExpoEnable(std::int32_t mode)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    {
        std::lock_guard lock(c->aeMutex);
        if (mode) c->aeFrameCounter = 2;
        c->settings.aeEnable = mode;
        c->exposureHook.fn = &PLHlperBase::OnAutoExposureStep;
        c->exposureHook.context = this;
    }
    // Only a context with antiFlicker has its exposure reapplied at once; ReapplyExposure still
    // drops the write when the rounded value comes out the same.
    if (c->antiFlicker) {
        ReapplyExposure();
        CameraHooks::Raise(hooks_.parameterChangedHook);
    }
    return S_OK;
}

// Accepts modes 0 to 2. Without a context or its antiFlicker the call succeeds but stores nothing,
// so the mode has to be set again once such a context exists.
HRESULT PLHlperBase::put_HZ(std::int32_t mode)
{
    if (mode < 0 || mode >= 3) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c || !c->antiFlicker) return S_OK;
    bool reapply;
    {
        std::lock_guard lock(c->aeMutex);
        if (c->settings.hzMode == mode) return S_OK;
        c->settings.hzMode = mode;
        // With auto exposure on, the new mode is just stored: the next OnAutoExposureStep calls
        // ReapplyExposure anyway. With it off no step would follow, so the exposure is reapplied
        // here.
        reapply = !c->settings.aeEnable;
    }
    if (reapply) {
        ReapplyExposure();
        CameraHooks::Raise(hooks_.parameterChangedHook);
    }
    return S_OK;
}

// Sets the ceilings of auto exposure. Zero or a value below the minimum selects a default, which
// is then capped like any other value: time 0 with an exposureMax of 200000 first becomes 350000
// and then 200000.
HRESULT PLHlperBase::SetMaxAutoExpoTimeAGain(std::uint32_t time, std::uint16_t gain)
{
    if (time == 0 || time < exposureMin) time = 350000;
    if (time > exposureMax) time = exposureMax;
    if (gain == 0 || gain < gainMin) gain = 500;
    if (gain >= gainMax) gain = gainMax;
    // The context is replaced under it, and a new one takes its limits from these two.
    auto commands = HoldCommands();
    aeTimeLimit = time;
    aeGainLimit = gain;
    if (PLContext* c = ActiveContext()) {
        std::lock_guard lock(c->aeMutex);
        // The context's limit is also held to its own range, and is replaced only if it stays
        // above the lower end. For a range of 1000 to 100000, a time of 350000 gives 100000, while
        // 800 leaves the old limit in place so the interval cannot become empty.
        const std::uint32_t t = time < c->exposureRange[1] ? time : c->exposureRange[1];
        if (t > c->exposureRange[0]) c->aeExposureLimit[1] = t;
        const std::uint16_t g = gain < c->gainRange[1] ? gain : c->gainRange[1];
        if (g > c->gainRange[0]) c->aeGainLimit[1] = g;
    }
    return S_OK;
}

// Goes through SetExpoTime, so a remembered exposure outside the current limits is refused there
// and the present exposure stays. Without a registry path nothing is done.
void PLHlperBase::ReapplyModeExposure()
{
    if (!registryPath) return;
    SetExpoTime(get_TriggerMode() ? triggerModeExposure : videoModeExposure);
}

// On a context without colour the call succeeds and stores nothing. Otherwise the new hue is
// stored and the colour matrix rebuilt under aeMutex.
HRESULT PLHlperBase::SetHue(std::int32_t hue)
{
    if (hue < -180 || hue > 180) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    if (!c->colour) return S_OK;
    std::lock_guard lock(c->aeMutex);
    const std::int32_t oldBrightness = c->settings.brightness;
    c->settings.hue = hue;
    // The other two colour settings are forced into range before the rebuild. The tone curve
    // follows only if this moved the brightness: a stored 80 becomes 64 and triggers it, a stored
    // 10 does not.
    c->settings.saturation = PhClamp(c->settings.saturation, 0, 255);
    c->settings.brightness = PhClamp(c->settings.brightness, -64, 64);
    PhRebuildColour(c, c->settings.brightness != oldBrightness);
    return S_OK;
}

// Works like SetHue with the roles exchanged: saturation is checked and stored, hue and brightness
// are clamped before the rebuild.
HRESULT PLHlperBase::SetSaturation(std::int32_t saturation)
{
    if (saturation < 0 || saturation > 255) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    if (!c->colour) return S_OK;
    std::lock_guard lock(c->aeMutex);
    const std::int32_t oldBrightness = c->settings.brightness;
    c->settings.saturation = saturation;
    c->settings.hue = PhClamp(c->settings.hue, -180, 180);
    c->settings.brightness = PhClamp(c->settings.brightness, -64, 64);
    PhRebuildColour(c, c->settings.brightness != oldBrightness);
    return S_OK;
}

HRESULT PLHlperBase::SetBrightness(std::int32_t brightness)
{
    if (brightness < -64 || brightness > 64) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    if (!c->colour) return S_OK;
    std::lock_guard lock(c->aeMutex);
    // Compared before the store, since afterwards the old value is gone. Setting the same
    // brightness again still rebuilds the matrix but skips the tone curve.
    const bool changed = c->settings.brightness != brightness;
    c->settings.brightness = brightness;
    c->settings.hue = PhClamp(c->settings.hue, -180, 180);
    c->settings.saturation = PhClamp(c->settings.saturation, 0, 255);
    PhRebuildColour(c, changed);
    return S_OK;
}

// Converts the pair to three gains, rebuilds the white balance table and then saves the pair in
// the registry. A helper without tempTintMode answers E_NOTIMPL before the ranges are looked at.
HRESULT PLHlperBase::SetTempTint(std::int32_t temperature, std::int32_t tint)
{
    if (!tempTintMode) return E_NOTIMPL;
    if (temperature < 2000 || temperature > 15000 || tint < 200 || tint > 2500) return E_INVALIDARG;
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    if (!c->colour) return S_OK;
    {
        // Settings, gains and table are updated in one hold, so a reader under aeMutex does not
        // meet a new temperature with old gains.
        std::lock_guard lock(c->aeMutex);
        c->settings.temperature = temperature;
        c->settings.tint = tint;
        int gains[3];
        PL_TempTintToGains(temperature, tint, gains);
        for (int i = 0; i < 3; ++i) c->wbGain[i] = gains[i];
        PhRebuildWb(c);
    }
    // The registry is written after aeMutex is released, so slow registry access does not block
    // users of the settings. A key that cannot be opened or created is passed over: the new
    // balance is in force for this session all the same.
    if (c->registryPath) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, c->registryPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           &key, nullptr) == ERROR_SUCCESS) {
            const std::uint32_t t = static_cast<std::uint32_t>(temperature), n = static_cast<std::uint32_t>(tint);
            RegSetValueEx(key, "WhiteBalanceTemp", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&t), sizeof t);
            RegSetValueEx(key, "WhiteBalanceTint", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
            RegCloseKey(key);
        }
    }
    return S_OK;
}

// A null pointer changes nothing and still succeeds, but a missing context is reported first.
HRESULT PLHlperBase::SetBlackBalance(const std::uint16_t offsets[3])
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_FAIL;
    if (!offsets) return S_OK;
    std::lock_guard lock(c->aeMutex);
    // The length is that of the destination, so the context's array must not grow beyond the three
    // values the caller supplies.
    std::memcpy(c->settings.blackLevel, offsets, sizeof c->settings.blackLevel);
    return S_OK;
}

// Installs the helper's initial gains, or 256 in all three places when the option is off, so
// switching it off undoes gains installed earlier. A first gain of zero or less means there are
// none to apply, and the context is left as it is.
void PLHlperBase::ApplyRangeOption()
{
    auto commands = HoldCommands(); // the gains and their switch are written under it
    PLContext* c = ActiveContext();
    if (initialGains[0] <= 0 || !c) return;
    std::lock_guard lock(c->aeMutex);
    for (int i = 0; i < 3; ++i) c->initialGain[i] = initialGainsOption ? initialGains[i] : 256;
    PhRebuildWb(c);
}

// Installs the model's colour matrix, or the identity when it is disabled, so disabling really
// replaces a matrix installed before.
void PLHlperBase::put_ColorMatrix()
{
    auto commands = HoldCommands(); // the matrix and its switch are written under it
    PLContext* c = ActiveContext();
    // Written as a negated comparison so that a NaN in the first element is turned away along with
    // zero and negative values.
    if (!(colourMatrix[0] > 0) || !c) return;
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (colourMatrixEnabled) {
        std::memcpy(m, colourMatrix, sizeof m);
        for (int r = 0; r < 3; ++r) {
            const double sum = m[3 * r] + m[3 * r + 1] + m[3 * r + 2];
            // Scales a row to sum to 1, so equal red, green and blue inputs stay equal. The row 2,
            // -0.5, -0.3 sums to 1.2 and becomes about 1.667, -0.417, -0.25. Rows within 0.01 of 1
            // are left untouched, and a sum of 0 is skipped because it cannot be divided by.
            if (std::fabs(sum - 1.0) > 0.01 && sum != 0)
                for (int k = 0; k < 3; ++k) m[3 * r + k] /= sum;
        }
    }
    std::lock_guard lock(c->aeMutex);
    std::memcpy(c->colourMatrix, m, sizeof m);
    PhRebuildColour(c, false);
    // The table guard is taken after aeMutex, the same order as in ApplyHistogramCallback. Taking
    // them the other way round in one place could deadlock.
    PLTableWrite tables(*c);
    c->colourMatrixInstalled = 1;
}

// Serves both contexts, not just the active one, so a change between 8 and 16 bits finds its table
// already installed.
void PLHlperBase::ApplyLinearTable()
{
    auto install = [](PLContext* c, const void* table) {
        if (!c || !table) return;
        PLTableWrite lock(*c);
        // The context receives the pointer, not a copy of the table, so the table's memory must
        // stay valid while it is installed. A null table returns earlier and leaves the former one
        // in place.
        c->linearTable = table;
        c->linearTableDirty = 1;
    };
    auto commands = HoldCommands(); // the context is replaced under it
    install(context8, linearTable8);
    install(context16, linearTable16);
}

// Takes four low and high pairs and rebuilds the table under aeMutex. A pair that is crossed or
// equal is not refused but opened to the full range: low 200 with high 100 becomes 0 and 255, and
// so does 50 with 50.
HRESULT PLHlperBase::SetLevelRange(const std::uint8_t low[4], const std::uint8_t high[4])
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->aeMutex);
    for (int i = 0; i < 4; ++i) {
        const bool ok = low[i] < high[i];
        c->settings.levelLow[i] = ok ? low[i] : 0;
        c->settings.levelHigh[i] = ok ? high[i] : 255;
    }
    if (c->wide)
        c->BuildLevelRangeLut16();
    else
        c->BuildLevelRangeLut();
    return S_OK;
}

// Finds one black and one white level for all four histograms. From each end it adds up bins until
// the next one would take the sum further from the target, 0.6 per cent for a histogram that sums
// to 1. The outermost result of the four wins, so no channel is cut more than its own histogram
// allows.
void ComputeAutoLevelRange(const float h[4][256], std::uint8_t low[4], std::uint8_t high[4])
{
    constexpr double target = 0.006;
    int commonLow = 255, commonHigh = 0;
    for (int t = 0; t < 4; ++t) {
        int lo = 0, hi = 255;
        double sum = 0;
        for (int i = 0; i <= 254; ++i) {
            sum += h[t][i];
            // With bins 0.002, 0.003, 0.004 the sum is 0.005 after bin 1; adding bin 2 would give
            // 0.009, further from 0.006, so lo is 2. The comparison is strict, so empty bins are
            // walked over, and an all-zero histogram never stops the loop and keeps 0 and 255.
            // Ending at 254 keeps i + 1 inside the table.
            if (std::fabs(sum + h[t][i + 1] - target) > std::fabs(sum - target)) {
                lo = i + 1;
                break;
            }
        }
        sum = 0;
        // The same walk from the bright end; stopping at 1 keeps i - 1 inside the table.
        for (int i = 255; i >= 1; --i) {
            sum += h[t][i];
            if (std::fabs(sum + h[t][i - 1] - target) > std::fabs(sum - target)) {
                hi = i - 1;
                break;
            }
        }
        commonLow = lo < commonLow ? lo : commonLow;
        commonHigh = hi > commonHigh ? hi : commonHigh;
    }
    for (int t = 0; t < 4; ++t) {
        low[t] = static_cast<std::uint8_t>(commonLow);
        high[t] = static_cast<std::uint8_t>(commonHigh);
    }
}

// Derives the level range from the latest histogram and installs it through SetLevelRange, which
// takes the command lock again; the lock is recursive, so this nests. If all pixels lie in bin
// 100, both levels come out as 100, and SetLevelRange turns that equal pair into 0 and 255.
HRESULT PLHlperBase::LevelRangeAuto()
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    float h[4][256];
    {
        // The histogram is copied out so that its mutex is held just for the copy, and not while
        // SetLevelRange takes aeMutex.
        std::lock_guard lock(c->histogramMutex);
        std::memcpy(h, c->histogram, sizeof h);
    }
    std::uint8_t low[4], high[4];
    ComputeAutoLevelRange(h, low, high);
    return SetLevelRange(low, high);
}

void PLHlperBase::ApplyHistogramCallback()
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return;
    // A frame takes the request and the hook with its settings and tables.
    std::lock_guard settings(c->aeMutex);
    PLTableWrite tables(*c);
    c->histogramHook.fn = histogramHook.fn;
    c->histogramHook.context = histogramHook.context;
    c->histogramRequest = histogramMode;
}

namespace {

// Checks and scales a frame rectangle into processed pixels; false: refused.
bool PhScaleWindow(const PLContext* c, std::uint32_t frameW, std::uint32_t frameH, const RECT* rect, RECT* out)
{
    if (!rect || rect->left >= rect->right || rect->top >= rect->bottom) return false;
    RECT r = *rect;
    // For a bottom-up image the rows are mirrored first: with a height of 1000, rows 100 to 300
    // become 700 to 900. Top and bottom swap roles, so the top stays the smaller number.
    if (!c->topDown) {
        r.top = static_cast<LONG>(frameH) - rect->bottom;
        r.bottom = static_cast<LONG>(frameH) - rect->top;
    }
    if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0) return false;
    if (r.right >= static_cast<LONG>(frameW) || r.bottom >= static_cast<LONG>(frameH)) return false;
    if (frameW == 0 || frameH == 0) return false;
    // The product is formed in 64 bits because two large pixel counts can exceed 32. Edge 1000 in
    // a frame 4000 wide becomes 500 in a processed width of 2000; fractions are cut off.
    out->left = static_cast<LONG>(static_cast<long long>(r.left) * c->processedWidth / frameW);
    out->right = static_cast<LONG>(static_cast<long long>(r.right) * c->processedWidth / frameW);
    out->top = static_cast<LONG>(static_cast<long long>(r.top) * c->processedHeight / frameH);
    out->bottom = static_cast<LONG>(static_cast<long long>(r.bottom) * c->processedHeight / frameH);
    return true;
}

} // namespace

// Scales the rectangle once and gives it to the exposure, white balance and black balance windows.
// A refused rectangle leaves all three unchanged.
HRESULT PLHlperBase::SetAuxRect(const RECT* rect)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    RECT w;
    if (!PhScaleWindow(c, frameWidth, frameHeight, rect, &w)) return E_INVALIDARG;
    c->SetWindow(c->aeRect, w);
    c->SetWindow(c->awbRect, w);
    c->SetWindow(c->abbRect, w);
    return S_OK;
}

// Sets the exposure window alone. A missing context is answered with E_INVALIDARG, like a bad
// rectangle, where SetAuxRect answers E_UNEXPECTED.
HRESULT PLHlperBase::SetAEAuxRect(const RECT* rect)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    RECT w;
    if (!c || !PhScaleWindow(c, frameWidth, frameHeight, rect, &w)) return E_INVALIDARG;
    c->SetWindow(c->aeRect, w);
    // Must follow SetWindow, because SendAERectToIsp reads the window back from the context
    // instead of taking it as an argument.
    if (ModelFlag(18)) SendAERectToIsp();
    return S_OK;
}

HRESULT PLHlperBase::SetAWBAuxRect(const RECT* rect)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    RECT w;
    if (!c || !PhScaleWindow(c, frameWidth, frameHeight, rect, &w)) return E_INVALIDARG;
    c->SetWindow(c->awbRect, w);
    // Reads awbRect back from the context, so the window has to be stored before this call.
    if (ModelFlag(18)) SendAWBRectToIsp();
    return S_OK;
}

HRESULT PLHlperBase::SetABBAuxRect(const RECT* rect)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    RECT w;
    if (!c || !PhScaleWindow(c, frameWidth, frameHeight, rect, &w)) return E_INVALIDARG;
    c->SetWindow(c->abbRect, w);
    if (ModelFlag(18)) SendABBRectToIsp();
    return S_OK;
}

namespace {

// The window back in frame pixels and its position inside the sensor region; false when it
// lies outside the region.
bool PhIspWindow(PLHlperBase& h, const RECT& window, std::uint16_t* x, std::uint16_t* w, std::uint16_t* y,
                 std::uint16_t* ht)
{
    PLContext* c = h.ActiveContext();
    // The processed size divides below, so a context that has none yet is refused here.
    if (!c || c->processedWidth <= 0 || c->processedHeight <= 0) return false;
    const long long fw = h.frameWidth, fh = h.frameHeight;
    RECT r;
    // Undoes the scaling of PhScaleWindow. Both directions cut off fractions, so the result can
    // lie slightly before the edge first asked for.
    r.left = static_cast<LONG>(window.left * fw / c->processedWidth);
    r.right = static_cast<LONG>(window.right * fw / c->processedWidth);
    r.top = static_cast<LONG>(window.top * fh / c->processedHeight);
    r.bottom = static_cast<LONG>(window.bottom * fh / c->processedHeight);
    if (!c->topDown) {
        const LONG top = r.top;
        r.top = static_cast<LONG>(fh) - r.bottom;
        r.bottom = static_cast<LONG>(fh) - top;
    }
    RECT region{};
    h.get_AlignedRoi(&region);
    // An all-zero region means that none is set, and the whole frame takes its place.
    if (region.left == 0 && region.top == 0 && region.right == 0 && region.bottom == 0)
        region = RECT{0, 0, static_cast<LONG>(fw), static_cast<LONG>(fh)};
    // The region is in sensor rows and the window in image rows, so an upside-down image needs the
    // region mirrored. With a height of 1000, region rows 100 to 500 become 500 to 900. A window
    // at 600 to 700 then gets y = 900 - 700 = 200, which is sensor row 300 counted from the
    // region's top at 100.
    if (h.upsideDown) {
        const LONG top = region.top;
        region.top = static_cast<LONG>(fh) - region.bottom;
        region.bottom = static_cast<LONG>(fh) - top;
    }
    // Refused before the outputs are written, so callers may use them only after true.
    if (r.left < region.left || r.right > region.right || r.top < region.top || r.bottom > region.bottom) return false;
    *x = static_cast<std::uint16_t>(r.left - region.left);
    *w = static_cast<std::uint16_t>(r.right - r.left);
    *y = static_cast<std::uint16_t>(h.upsideDown ? region.bottom - r.bottom : r.top - region.top);
    *ht = static_cast<std::uint16_t>(r.bottom - r.top);
    return true;
}

} // namespace

void PLHlperBase::SendAERectToIsp()
{
    // From any thread: the context and the format the window is aligned to are replaced under it.
    const auto commands = HoldCommands();
    std::uint16_t x, w, y, h;
    // When the window cannot be mapped nothing is sent, and the caller is not told.
    if (PLContext* c = ActiveContext(); c && PhIspWindow(*this, c->Window(c->aeRect), &x, &w, &y, &h))
        IspSetAERect(x, w, y, h);
}
void PLHlperBase::SendAWBRectToIsp()
{
    // From any thread: the context and the format the window is aligned to are replaced under it.
    const auto commands = HoldCommands();
    std::uint16_t x, w, y, h;
    if (PLContext* c = ActiveContext(); c && PhIspWindow(*this, c->Window(c->awbRect), &x, &w, &y, &h))
        IspSetAWBRect(x, w, y, h);
}
void PLHlperBase::SendABBRectToIsp()
{
    // From any thread: the context and the format the window is aligned to are replaced under it.
    const auto commands = HoldCommands();
    std::uint16_t x, w, y, h;
    if (PLContext* c = ActiveContext(); c && PhIspWindow(*this, c->Window(c->abbRect), &x, &w, &y, &h))
        IspSetABBRect(x, w, y, h);
}
// Sends the stored windows again in one go. The black balance window goes out only if the camera
// reports new firmware.
void PLHlperBase::SendRectsToIsp()
{
    if (!ModelFlag(18)) return;
    SendAWBRectToIsp();
    SendAERectToIsp();
    if (HasNewFirmware()) SendABBRectToIsp();
}

// A level that the model check refuses is answered with the check's own code, and the stored level
// stays. The stored value is the unscaled one, so ApplyBlackLevel can scale it afresh for another
// pixel format.
HRESULT PLHlperBase::SetBlackLevel(std::uint16_t level)
{
    if (const std::int32_t r = modelflags::CheckBlackLevel(modelFlags, level); r != modelflags::kOk) return r;
    // Set from any thread (the offset options, a settings record, a format switch): the level, the
    // format it is scaled by and the hardware write are one step.
    auto commands = HoldCommands();
    blackLevel = level;
    ApplyBlackLevel();
    return S_OK;
}

HRESULT PLHlperBase::ApplyBlackLevel()
{
    std::uint16_t v = blackLevel;
    // Scales a copy and leaves blackLevel alone. With a shift of 4, a level of 160 reaches the
    // hardware as 10.
    if (modelflags::BlackLevelScaled(modelFlags, pixelFormat))
        v = static_cast<std::uint16_t>(v >> modelflags::BlackLevel8BitShift(modelFlags));
    return put_BlackLevelHw(v);
}

std::uint8_t PLHlperBase::get_ConversionGain() const
{
    const PLContext* c = ActiveContext();
    if (!c) return defaultConversionGain;
    if (!c->conversionGainCapable) return 0;
    const std::uint32_t flags = c->SettingsNow().flags;
    // Packs flag bits 6 and 9 into bits 0 and 1: flags 0x200 give code 2, 0x240 give 3. These
    // positions must agree with the PLFLAG_CG masks that put_ConversionGain writes.
    return static_cast<std::uint8_t>(((flags >> 6) & 1) | (((flags >> 9) & 1) << 1));
}

HRESULT PLHlperBase::put_ConversionGain(std::uint8_t code)
{
    if (!ModelFlag(26)) return E_NOTIMPL;
    auto commands = HoldCommands(); // the context is replaced under it
    // The flags are updated only on a capable context, but the model hook below runs either way.
    // The mutex ends with this block, so the hook is called without it.
    if (PLContext* c = ActiveContext(); c && c->conversionGainCapable) {
        std::lock_guard lock(c->aeMutex);
        c->settings.flags &= ~(PLFLAG_CG_BIT0 | PLFLAG_CG_BIT1);
        if (code & 1) c->settings.flags |= PLFLAG_CG_BIT0;
        if (code & 2) c->settings.flags |= PLFLAG_CG_BIT1;
    }
    return PLModelHookC(code);
}

HRESULT PLHlperBase::put_Fan(std::uint16_t level)
{
    if (!ModelFlag(16)) return E_NOTIMPL;
    if (level > maxFanSpeed) return E_INVALIDARG;
    // The fan and cooler words are written by setters on any thread and by every start.
    auto commands = HoldCommands();
    fanSpeed = level;
    // Stopping the fan also switches the cooler off, and does so before the fan command, so on a
    // model with both flags the cooler is not left on without a fan.
    if (level == 0 && ModelFlag(7) && ModelFlag(17)) {
        coolerOn = 0;
        put_TecHw(false);
    }
    return put_FanHw(level);
}

HRESULT PLHlperBase::put_Tec(std::uint32_t on)
{
    if (!(ModelFlag(7) && ModelFlag(17))) return E_NOTIMPL;
    auto commands = HoldCommands();
    coolerOn = on;
    // The other half of the rule in put_Fan: a stopped fan is brought to full speed before the
    // cooler starts. Switching the cooler off leaves the fan running.
    if (on && fanSpeed == 0) put_Fan(maxFanSpeed);
    return put_TecHw(on != 0);
}

HRESULT PLHlperBase::get_Rotate(std::int32_t* angle) const
{
    const PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    const std::uint32_t f = c->SettingsNow().flags;
    // Should more than one rotation flag be set, the smallest angle wins.
    const std::int32_t a = (f & PLFLAG_ROTATE90) ? 90 : (f & PLFLAG_ROTATE180) ? 180 : (f & PLFLAG_ROTATE270) ? 270 : 0;
    if (angle) *angle = a;
    return S_OK;
}

// Clears all three rotation flags before setting one, so at most one remains. Angles other than
// 90, 180 and 270 mean no rotation. S_FALSE tells the caller that the flags were already so, as
// when 90 is set twice.
HRESULT PLHlperBase::put_Rotate(std::int32_t angle)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->aeMutex);
    const std::uint32_t before = c->settings.flags;
    std::uint32_t f = before & ~(PLFLAG_ROTATE90 | PLFLAG_ROTATE180 | PLFLAG_ROTATE270);
    if (angle == 90)
        f |= PLFLAG_ROTATE90;
    else if (angle == 180)
        f |= PLFLAG_ROTATE180;
    else if (angle == 270)
        f |= PLFLAG_ROTATE270;
    c->settings.flags = f;
    return f == before ? S_FALSE : S_OK;
}

bool PLHlperBase::IsRotated90() const
{
    const PLContext* c = ActiveContext();
    return c && (c->SettingsNow().flags & (PLFLAG_ROTATE90 | PLFLAG_ROTATE270));
}

// Starts a new flat-field capture. Target, count and sums are prepared before the one-push flag is
// raised, all under flatFieldMutex, so a frame that sees the flag under that mutex cannot add to
// old sums. A target of 0 becomes 1, so at least one frame is asked for.
HRESULT PLHlperBase::FfcOnePush()
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->flatFieldMutex);
    if (c->flatFieldTarget == 0) c->flatFieldTarget = 1;
    c->flatFieldCount = 0;
    std::fill(c->flatFieldSums.begin(), c->flatFieldSums.end(), 0u);
    c->flatFieldOnePush = 1;
    return S_OK;
}

// The dark-field twin of FfcOnePush, with its own mutex, sums and target, so the two captures do
// not disturb each other.
HRESULT PLHlperBase::DfcOnePush()
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->darkFieldMutex);
    if (c->darkFieldTarget == 0) c->darkFieldTarget = 1;
    c->darkFieldCount = 0;
    std::fill(c->darkFieldSums.begin(), c->darkFieldSums.end(), 0u);
    c->darkFieldOnePush = 1;
    return S_OK;
}

// One word carries several commands: 0 switches the correction off, 1 on, 0xFFFFFFFF discards the
// stored field, and 0xFF000000 plus 1 to 255 sets the number of frames. So 0xFF00000A asks for 10
// frames, while 0xFF000000 and 0xFF000100 are refused. Switching on without a field fails;
// discarding without one gives S_FALSE.
HRESULT PLHlperBase::put_Ffc(std::uint32_t state)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    bool notify = false;
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(c->flatFieldMutex);
        if (state == 0) {
            c->flatFieldEnabled = 0;
        } else if (state == 1) {
            if (!c->flatFieldPresent) return E_UNEXPECTED;
            c->flatFieldEnabled = 1;
        } else if (state == 0xFFFFFFFFu) {
            if (!c->flatFieldPresent) return S_FALSE;
            c->flatFieldEnabled = 0;
            c->flatFieldPresent = 0;
            c->flatFieldGain1.clear();
            c->flatFieldGain3.clear();
            c->flatFieldTarget = c->flatFieldCount = 0;
            notify = true;
        } else if ((state & 0xFF000000u) == 0xFF000000u && (state & 0x00FFFFFFu) >= 1 && (state & 0x00FFFFFFu) <= 255) {
            c->flatFieldTarget = static_cast<std::uint8_t>(state & 0xFF);
        } else {
            hr = E_INVALIDARG;
        }
    }
    // Called after flatFieldMutex is released, so a callback that comes back to the flat-field
    // calls does not block on it.
    if (notify && c->flatFieldHook.fn) c->flatFieldHook.fn(c->flatFieldHook.context);
    return hr;
}

// Takes the same command words as put_Ffc, applied to the dark field under darkFieldMutex.
HRESULT PLHlperBase::put_Dfc(std::uint32_t state)
{
    auto commands = HoldCommands(); // the context is replaced under it
    PLContext* c = ActiveContext();
    if (!c) return E_UNEXPECTED;
    bool notify = false;
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(c->darkFieldMutex);
        if (state == 0) {
            c->darkFieldEnabled = 0;
        } else if (state == 1) {
            if (!c->darkFieldPresent) return E_UNEXPECTED;
            c->darkFieldEnabled = 1;
        } else if (state == 0xFFFFFFFFu) {
            if (!c->darkFieldPresent) return S_FALSE;
            c->darkFieldEnabled = 0;
            c->darkFieldPresent = 0;
            c->darkField1.clear();
            c->darkField3.clear();
            c->hotPixelList.clear(); // a cleared dark field drops its hot pixels
            c->darkFieldTarget = c->darkFieldCount = 0;
            notify = true;
        } else if ((state & 0xFF000000u) == 0xFF000000u && (state & 0x00FFFFFFu) >= 1 && (state & 0x00FFFFFFu) <= 255) {
            c->darkFieldTarget = static_cast<std::uint8_t>(state & 0xFF);
        } else {
            hr = E_INVALIDARG;
        }
    }
    if (notify && c->darkFieldHook.fn) c->darkFieldHook.fn(c->darkFieldHook.context);
    return hr;
}

// Reached through the hook that SetAutoExpoEnable installs, with the helper as its context
// pointer. The exposure argument is not used because ReapplyExposure takes the rounded value from
// the context. Exposure and gain are written only when changed, but the parameter callback is
// raised on each step.
void PLHlperBase::OnAutoExposureStep(std::uint32_t exposure, std::uint16_t gain, void* helper)
{
    auto* h = static_cast<PLHlperBase*>(helper);
    if (!h) return;
    (void)exposure;
    h->ReapplyExposure();
    if (h->currentGain.exchange(gain) != gain) h->put_ExpoAGain(gain);
    CameraHooks::Raise(h->hooks_.parameterChangedHook);
}

// This and the three functions below turn a plain function pointer and context into a virtual call
// on the helper; a null helper is ignored.
void PLHlperBase::ForwardIspMatrix(const double matrix[9], void* helper)
{
    if (auto* h = static_cast<PLHlperBase*>(helper)) h->IspSetMatrix(matrix);
}
void PLHlperBase::ForwardIspWhiteBalance(const std::int32_t gains[3], void* helper)
{
    if (auto* h = static_cast<PLHlperBase*>(helper)) h->IspSetWB(gains);
}
void PLHlperBase::ForwardIspBlackBalance(const std::uint16_t offsets[3], void* helper)
{
    if (auto* h = static_cast<PLHlperBase*>(helper)) h->IspSetBB(offsets);
}
// The bit count is dropped because IspSetLut receives the table alone; the model helper works out
// the depth from its flags with ModelLutBits.
void PLHlperBase::ForwardIspCurve(const void* table, unsigned bits, void* helper)
{
    (void)bits;
    if (auto* h = static_cast<PLHlperBase*>(helper)) h->IspSetLut(table);
}
