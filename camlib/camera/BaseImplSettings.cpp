// White and black balance, measuring windows, output tables, sampling mode, correction
// files and the named parameter sets of the camera object.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "camera/BaseImpl.h"
#include "helper/PLHlperBase.h"
#include "pipeline/FlatDarkField.h"
#include "pipeline/PipelineContext.h"
#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"
#include "win/Registry.h"
#include "zarvix_flags.h"

namespace {

constexpr double kZarvixPi = 3.14159265358979323846;

// A window kept in pipeline pixels, back in frame pixels (mirrored when rows are stored
// bottom-up).
HRESULT SettingsWindowOut(PLHlperBase* helper, const RECT& pipe, RECT* out)
{
    if (!out) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(helper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    const long long W = helper->frameWidth, H = helper->frameHeight;
    // The scaling falls back to the frame size while no processed size is set, which leaves that
    // axis unscaled. The operands are 64-bit so that the product of a coordinate and a frame size
    // cannot overflow before the division.
    const long long PW = c->processedWidth > 0 ? c->processedWidth : W,
                    PH = c->processedHeight > 0 ? c->processedHeight : H;
    // Each edge is scaled by frame size over processed size and truncated toward zero. With a
    // frame 4000 wide processed at 2000, a left edge of 101 becomes 202; with 1000 processed at
    // 3000, 100 becomes 33.
    RECT r{static_cast<LONG>(pipe.left * W / PW), static_cast<LONG>(pipe.top * H / PH),
           static_cast<LONG>(pipe.right * W / PW), static_cast<LONG>(pipe.bottom * H / PH)};
    if (!c->topDown) {
        // The old bottom edge yields the new top, so top stays above bottom after the flip. For a
        // height of 3000, rows 100 to 400 become 2600 to 2900. Both values are computed before
        // either is stored, since each needs the other's old edge.
        const LONG top = static_cast<LONG>(H) - r.bottom, bottom = static_cast<LONG>(H) - r.top;
        r.top = top;
        r.bottom = bottom;
    }
    *out = r;
    return S_OK;
}

} // namespace

// ---- white and black balance ----------------------------------------------------------------------
HRESULT BaseImpl::put_WhiteBalanceGain(std::int32_t gains[3])
{
    // The mono test comes before the pointer test, so a mono camera answers E_NOTIMPL even for a
    // null array.
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    if (!gains) return E_POINTER;
    PLHlperBase* h = pipelineHelper;
    // RGB gains and temperature/tint are exclusive modes; the getter refuses in the same way.
    if (h && h->tempTintMode) return E_NOTIMPL;
    const auto held = PLHlperBase::HoldContextOf(h);
    PLContext* c = held.context;
    if (!c) return E_FAIL;
    // A context without colour accepts the call but changes neither the pipeline nor the registry.
    if (!c->colour) return S_OK;
    if (c->wide)
        PL_PutWhiteBalanceGain16(c, gains);
    else
        PL_PutWhiteBalanceGain(c, gains);
    // The registry copy is best effort: if the key cannot be opened, the gains stay applied and
    // the call still succeeds.
    if (h->registryPath) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, h->registryPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            const char* names[3] = {"WBGainR", "WBGainG", "WBGainB"};
            for (int i = 0; i < 3; ++i) {
                // Gains are stored with an offset of 128, so the DWORD never holds a negative
                // number: -127 becomes 1, 0 becomes 128 and 127 becomes 255. The clamp affects
                // only this stored copy; a gain of -200 is saved as 1.
                const DWORD v = static_cast<DWORD>(std::clamp(gains[i], -127, 127) + 128);
                RegSetValueEx(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            }
            RegCloseKey(key);
        }
    }
    return S_OK;
}

HRESULT BaseImpl::get_WhiteBalanceGain(std::int32_t gains[3])
{
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    if (!gains) return E_POINTER;
    PLHlperBase* h = pipelineHelper;
    if (h && h->tempTintMode) return E_NOTIMPL;
    const auto held = PLHlperBase::HoldContextOf(h);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    // Success without colour leaves the caller's array untouched, so the caller has to initialise
    // it.
    if (!c->colour) return S_OK;
    // RGB-gain mode keeps red and green in the temperature word and blue in the tint word.
    const PLSettings s = c->SettingsNow();
    // The word is made unsigned so that the shift for green brings in zero bits even when the top
    // bit is set.
    const auto t = static_cast<std::uint32_t>(s.temperature);
    // All three words carry an offset of 128. A temperature word of 0x00900085 gives red 133 - 128
    // = 5 and green 144 - 128 = 16; a tint word of 120 gives blue -8.
    gains[0] = static_cast<std::int32_t>(t & 0xFFFF) - 128;
    gains[1] = static_cast<std::int32_t>(t >> 16) - 128;
    gains[2] = s.tint - 128;
    return S_OK;
}

// Arms one white balance measurement in temperature/tint mode and returns without waiting for it.
// The steps run from the receiver back to the source: the user's callback, then the helper's hook,
// then the context's hook and pending flag, so a result finds each link in place.
HRESULT BaseImpl::AwbOnePush(ZarvixTempTintCallback callback, void* context)
{
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    if (!streaming) return E_UNEXPECTED;
    {
        // Function and context change under one lock, so a notification that takes the same lock
        // cannot pair a new function with an old context.
        std::lock_guard lock(balanceCallbackMutex);
        tempTintCallback = callback;
        tempTintContext = context;
    }
    PLHlperBase* h = pipelineHelper;
    if (!h || !h->tempTintMode) return E_NOTIMPL;
    {
        std::lock_guard lock(h->Hooks().resultHookMutex);
        // The result comes back through this object, not straight to the user's function. The cast
        // fixes which base class address is handed over, as it can differ from the address of the
        // whole object.
        h->Hooks().tempTintResultHook = {&ZarvixHookTempTint, static_cast<ZarvixImplCallback*>(this)};
    }
    const auto held = PLHlperBase::HoldContextOf(h);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    // Without colour nothing is armed, yet the call returns S_OK.
    if (c->colour) {
        // The frame that measures takes the hook with the settings it stores its result in.
        std::lock_guard lock(c->aeMutex);
        c->tempTintResultHook = {&CameraHooks::NotifyTempTintResult, &h->Hooks()};
        c->awbPending = 1;
    }
    return S_OK;
}

// The RGB gain counterpart of AwbOnePush: it needs temperature/tint mode to be off, where the
// other needs it on. Both share the pending flag of the context, and the mode decides which result
// hook goes with it.
HRESULT BaseImpl::AwbInit(ZarvixWhiteBalanceCallback callback, void* context)
{
    if (!streaming) return E_UNEXPECTED;
    {
        std::lock_guard lock(balanceCallbackMutex);
        wbGainCallback = callback;
        wbGainContext = context;
    }
    PLHlperBase* h = pipelineHelper;
    if (!h || h->tempTintMode) return E_NOTIMPL;
    {
        std::lock_guard lock(h->Hooks().resultHookMutex);
        // Unlike the other two balance requests, the user's function and context go into the
        // helper's hook directly, without a detour through this object.
        h->Hooks().whiteBalanceGainResultHook = {callback, context};
    }
    const auto held = PLHlperBase::HoldContextOf(h);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    if (c->colour) {
        std::lock_guard lock(c->aeMutex);
        c->whiteBalanceGainResultHook = {&CameraHooks::NotifyWhiteBalanceGainResult, &h->Hooks()};
        c->awbPending = 1;
    }
    return S_OK;
}

// Arms a black balance measurement along the same chain as the white balance requests. It tests
// neither the mono flag, the colour state nor the temperature/tint mode, so it works in all of
// them.
HRESULT BaseImpl::AbbOnePush(ZarvixBlackBalanceCallback callback, void* context)
{
    if (!streaming) return E_UNEXPECTED;
    {
        std::lock_guard lock(balanceCallbackMutex);
        blackBalanceCallback = callback;
        blackBalanceContext = context;
    }
    PLHlperBase* h = pipelineHelper;
    if (!h) return E_UNEXPECTED;
    {
        std::lock_guard lock(h->Hooks().resultHookMutex);
        h->Hooks().blackBalanceResultHook = {&ZarvixHookBlackBalance, static_cast<ZarvixImplCallback*>(this)};
    }
    const auto held = PLHlperBase::HoldContextOf(h);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    // This lock is held until the return, so hook and pending flag become visible together to code
    // that takes the same mutex.
    std::lock_guard lock(c->aeMutex);
    c->blackBalanceResultHook = {&CameraHooks::NotifyBlackBalanceResult, &h->Hooks()};
    c->abbPending = 1;
    return S_OK;
}

HRESULT BaseImpl::put_InitWBGain(const std::uint16_t gains[3])
{
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    if (!gains) return E_POINTER;
    PLHlperBase* h = pipelineHelper;
    if (!h) return E_UNEXPECTED;
    // The store and its use are one step, as two callers' gains would interleave.
    auto commands = h->HoldCommands();
    for (int i = 0; i < 3; ++i) h->initialGains[i] = gains[i];
    // Storing the gains alone does not hand them on; this call follows while the command lock is
    // still held.
    h->ApplyRangeOption();
    return S_OK;
}

// ---- output tables and colour matrix ---------------------------------------------------------------
HRESULT BaseImpl::put_ColorMatrix(const double matrix[9])
{
    if (!matrix) return E_POINTER;
    if (!pipelineHelper) return E_UNEXPECTED;
    // Two callers at once would interleave their matrices: the store and its use are one step.
    auto commands = pipelineHelper->HoldCommands();
    // The size is taken from the destination because an array parameter is really a pointer, and
    // its sizeof would be the pointer's. The nine values are copied, so the caller may release the
    // matrix afterwards.
    std::memcpy(pipelineHelper->colourMatrix, matrix, sizeof pipelineHelper->colourMatrix);
    pipelineHelper->put_ColorMatrix();
    return S_OK;
}

// Only the two pointers are stored, not the table contents, so the caller must keep both tables
// alive and in place for as long as they are installed. Null is stored like any other value.
HRESULT BaseImpl::put_Linear(const std::uint8_t* table8, const std::uint16_t* table16)
{
    if (!pipelineHelper) return E_UNEXPECTED;
    auto commands = pipelineHelper->HoldCommands();
    pipelineHelper->linearTable8 = table8;
    pipelineHelper->linearTable16 = table16;
    pipelineHelper->ApplyLinearTable();
    return S_OK;
}

HRESULT BaseImpl::put_Curve(const std::uint8_t* curve8, const std::uint16_t* curve16)
{
    PLHlperBase* h = pipelineHelper;
    if (!h) return E_UNEXPECTED;
    auto commands = h->HoldCommands();
    h->curveTable8 = curve8;
    h->curveTable16 = curve16;
    // The curve goes to both the 8-bit and the 16-bit context where they exist, not just to the
    // active one. As with put_Linear the pointers are kept, so the arrays must outlive their use.
    for (PLContext* c : {h->context8, h->context16}) {
        if (!c) continue;
        // The table lock covers one context at a time and ends with each pass. The pointers and
        // the dirty flag change inside it, so a reader under that lock cannot see a new curve
        // without its flag.
        PLTableWrite lock(*c);
        c->installedCurve8 = curve8;
        c->installedCurveWide = curve16;
        c->toneCurveDirty = 1;
    }
    return S_OK;
}

// ---- measuring windows --------------------------------------------------------------------------------
HRESULT BaseImpl::put_AuxRect(const RECT* rect)
{
    // This is only a test that a context exists: the hold is a temporary that ends with the
    // statement, before SetAuxRect runs.
    if (!PLHlperBase::HoldContextOf(pipelineHelper).context) return E_UNEXPECTED;
    if (!rect) return E_INVALIDARG;
    return pipelineHelper->SetAuxRect(rect);
}

// The helper judges the window, a null pointer included, and its result is what the caller gets.
// On cameras with the ISP flag the window is also sent to the ISP, but only after the helper has
// accepted it, so a refused window does not get there.
HRESULT BaseImpl::put_AEAuxRect(const RECT* rect)
{
    if (!pipelineHelper) return E_INVALIDARG;
    const HRESULT hr = pipelineHelper->SetAEAuxRect(rect);
    if (SUCCEEDED(hr) && (Flags() & FLAG_ISP)) pipelineHelper->SendAERectToIsp();
    return hr;
}

HRESULT BaseImpl::put_AWBAuxRect(const RECT* rect)
{
    if (!pipelineHelper) return E_INVALIDARG;
    const HRESULT hr = pipelineHelper->SetAWBAuxRect(rect);
    if (SUCCEEDED(hr) && (Flags() & FLAG_ISP)) pipelineHelper->SendAWBRectToIsp();
    return hr;
}

HRESULT BaseImpl::put_ABBAuxRect(const RECT* rect)
{
    if (!pipelineHelper) return E_INVALIDARG;
    const HRESULT hr = pipelineHelper->SetABBAuxRect(rect);
    if (SUCCEEDED(hr) && (Flags() & FLAG_ISP)) pipelineHelper->SendABBRectToIsp();
    return hr;
}

HRESULT BaseImpl::get_AEAuxRect(RECT* rect)
{
    if (!rect) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    // The hold taken above must last through this line, because the context is read here.
    // SettingsWindowOut takes a second hold on the same thread, so the hold has to allow nesting.
    return c ? SettingsWindowOut(pipelineHelper, c->Window(c->aeRect), rect) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_AWBAuxRect(RECT* rect)
{
    if (!rect) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    return c ? SettingsWindowOut(pipelineHelper, c->Window(c->awbRect), rect) : E_UNEXPECTED;
}

// There is no separate window to read: the white balance window is reported.
HRESULT BaseImpl::get_AuxRect(RECT* rect) { return get_AWBAuxRect(rect); }

HRESULT BaseImpl::get_ABBAuxRect(RECT* rect)
{
    if (!rect) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    return c ? SettingsWindowOut(pipelineHelper, c->Window(c->abbRect), rect) : E_UNEXPECTED;
}

HRESULT BaseImpl::put_AEAuxRectVisible(int visible)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    c->aeMarkerOn = visible != 0;
    return S_OK;
}

HRESULT BaseImpl::get_AEAuxRectVisible(int* visible)
{
    if (!visible) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *visible = c->aeMarkerOn ? 1 : 0;
    return S_OK;
}

// ---- sampling mode and lower auto-exposure limits ----------------------------------------------------
HRESULT BaseImpl::put_Mode(int mode)
{
    if (!(Flags() & FLAG_MODE)) return E_NOTIMPL;
    if (!pipelineHelper) return E_UNEXPECTED;
    // The model hook runs before skipMode is stored and outside the transport lock taken below.
    pipelineHelper->PLModelHookB(static_cast<std::uint32_t>(mode));
    {
        // The grabber thread reads the value when it selects a per-resolution row, under the
        // transport's command lock.
        std::unique_lock<std::recursive_mutex> lock;
        // Without a transport the lock object stays empty and the value is stored without it.
        // Otherwise the lock moves into the outer variable and is kept until the end of this
        // block, before the registry work starts.
        if (transport) lock = transport->LockCommands();
        pipelineHelper->skipMode = static_cast<std::uint32_t>(mode);
    }
    // A failure to save the mode is ignored, since the mode is already in effect by now.
    if (hasRegistryKey) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, registryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            const DWORD v = static_cast<DWORD>(mode);
            RegSetValueEx(key, "Skip", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            RegCloseKey(key);
        }
    }
    return S_OK;
}

HRESULT BaseImpl::get_Mode(int* mode)
{
    if (!(Flags() & FLAG_MODE)) return E_NOTIMPL;
    if (!mode) return E_POINTER;
    if (!pipelineHelper) return E_UNEXPECTED;
    *mode = static_cast<int>(pipelineHelper->skipMode);
    return S_OK;
}

HRESULT BaseImpl::put_MinAutoExpoTimeAGain(unsigned minTime, std::uint16_t minGain)
{
    PLHlperBase* h = pipelineHelper;
    // With no helper the call succeeds but stores nothing.
    if (!h) return S_OK;
    if (minTime < h->exposureMin) minTime = h->exposureMin;
    // Zero asks for the default of 100. The default is filled in before the comparison with the
    // camera's minimum, so with a gainMin of 120 a request of 0 becomes 100 and then 120.
    if (minGain == 0) minGain = 100;
    if (minGain < h->gainMin) minGain = h->gainMin;
    const auto held = h->HoldContext(); // two callers store their pair one after the other
    aeMinTime_ = minTime;
    aeMinGain_ = minGain;
    if (PLContext* c = held.context) {
        std::lock_guard<std::mutex> lock(c->aeMutex);
        // The context's own range can be narrower than the helper's minimum. The limit is written
        // only for a value above the low end of that range: with a low end of 200, a request of
        // 500 sets the limit to 500, while 150 is raised to 200 and writes nothing. Gain follows
        // the same rule.
        const std::uint32_t t = std::max(minTime, c->exposureRange[0]);
        if (t > c->exposureRange[0]) c->aeExposureLimit[0] = t;
        const std::uint16_t g = std::max(minGain, c->gainRange[0]);
        if (g > c->gainRange[0]) c->aeGainLimit[0] = g;
    }
    return S_OK;
}

// Returns the pair as put_MinAutoExpoTimeAGain adjusted it, not as it was requested. The hold
// matches the one in the setter, so both values come from the same call. Either pointer may be
// null to ask for just one.
HRESULT BaseImpl::get_MinAutoExpoTimeAGain(unsigned* minTime, std::uint16_t* minGain)
{
    const auto commands = PLHlperBase::HoldContextOf(pipelineHelper);
    if (minTime) *minTime = aeMinTime_;
    if (minGain) *minGain = aeMinGain_;
    return S_OK;
}

// ---- correction files -----------------------------------------------------------------------------------
namespace {

// Common path of the four correction file calls, with dark choosing the correction and import the
// direction. The command lock is held through the file work so that the context in use cannot be
// replaced meanwhile.
HRESULT SettingsCorrectionFile(PLHlperBase* helper, const char* path, bool dark, bool import)
{
    if (!path) return E_INVALIDARG;
    if (!helper) return E_UNEXPECTED;
    auto commands = helper->HoldCommands(); // the context is replaced under it
    // Once this passes, at least one context exists, so the 16-bit one can be used below without a
    // test when the 8-bit one is missing.
    if (!helper->context8 && !helper->context16) return E_UNEXPECTED;
    std::int32_t w = 0, h = 0;
    helper->get_FrameSize(&w, &h);
    if (!dark) {
        // Flat field files work on the active context, whereas dark field files go by which
        // context exists, the 8-bit one first.
        PLContext* c = helper->ActiveContext();
        return import ? PL_FfcImport(c, path, w, h) : PL_FfcExport(c, path, w, h);
    }
    if (helper->context8)
        return import ? PL_DfcImport(helper->context8, path, w, h) : PL_DfcExport(helper->context8, path, w, h);
    return import ? PL_DfcImport16(helper->context16, path, w, h) : PL_DfcExport16(helper->context16, path, w, h);
}

} // namespace

HRESULT BaseImpl::FfcExport(const char* path) { return SettingsCorrectionFile(pipelineHelper, path, false, false); }

HRESULT BaseImpl::FfcImport(const char* path)
{
    // A null path is traced as empty text because %s needs a real string; the shared function then
    // rejects it with E_INVALIDARG.
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("FfcImport: %s", path ? path : "");
    return SettingsCorrectionFile(pipelineHelper, path, false, true);
}

HRESULT BaseImpl::DfcExport(const char* path) { return SettingsCorrectionFile(pipelineHelper, path, true, false); }

HRESULT BaseImpl::DfcImport(const char* path)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("DfcImport: %s", path ? path : "");
    return SettingsCorrectionFile(pipelineHelper, path, true, true);
}

// ---- vignetting --------------------------------------------------------------------------------------
namespace {

// The correction table for the processing size, built at once whenever the correction is on.
void SettingsRebuildVignette(PLContext* c)
{
    // While the correction is off the tables are left alone. Changed settings are still kept by
    // the callers and take effect when put_VignetEnable switches it on.
    if (!c->settings.vignetteOn) return;
    const int w = c->processedWidth > 0 ? c->processedWidth : c->frameWidth;
    const int h = c->processedHeight > 0 ? c->processedHeight : c->frameHeight;
    if (w <= 0 || h <= 0) return;
    // Half the diagonal, rounded to the nearest whole number, is the largest distance from the
    // centre. For 640 x 480 that is the root of 240² + 320², so 400.
    const auto count = static_cast<std::size_t>(std::sqrt((h * 0.5) * (h * 0.5) + (w * 0.5) * (w * 0.5)) + 0.5);
    // The callers already hold aeMutex here, so the order is aeMutex first and the table lock
    // second; taking them the other way round elsewhere could deadlock.
    PLTableWrite lock(*c);
    // Every entry is written by the build below.
    c->distanceTable.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // The extra entry makes the largest distance a valid index: a count of 400 gives 401 factors,
    // 0 to 400.
    c->vignetteFactors.assign(count + 1, 1.0);
    c->BuildVignetteTable(w, h, c->distanceTable.data(), c->vignetteFactors.data());
}

} // namespace

HRESULT BaseImpl::put_VignetEnable(int on)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->aeMutex);
    // The flag must be stored before the rebuild, which returns at once when it reads zero.
    c->settings.vignetteOn = on;
    SettingsRebuildVignette(c);
    return S_OK;
}

HRESULT BaseImpl::get_VignetEnable(int* on)
{
    if (!on) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *on = c->SettingsNow().vignetteOn;
    return S_OK;
}

HRESULT BaseImpl::put_VignetAmount(double amount)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->aeMutex);
    c->settings.vignetteAmount = std::clamp(amount, -100.0, 100.0);
    // The midpoint is brought into its range too, because the rebuild below works from the stored
    // settings. put_VignetMidPoint does the same for the amount.
    c->settings.vignetteMid = std::clamp(c->settings.vignetteMid, 0.0, 0.25);
    SettingsRebuildVignette(c);
    return S_OK;
}

HRESULT BaseImpl::get_VignetAmount(double* amount)
{
    if (!amount) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    // The output is set even on this failure, so a caller that ignores the result reads zero and
    // not an undefined value.
    if (!c) {
        *amount = 0.0;
        return E_UNEXPECTED;
    }
    *amount = c->SettingsNow().vignetteAmount;
    return S_OK;
}

HRESULT BaseImpl::put_VignetMidPoint(double midPoint)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->aeMutex);
    c->settings.vignetteMid = std::clamp(midPoint, 0.0, 0.25);
    c->settings.vignetteAmount = std::clamp(c->settings.vignetteAmount, -100.0, 100.0);
    SettingsRebuildVignette(c);
    return S_OK;
}

HRESULT BaseImpl::get_VignetMidPoint(double* midPoint)
{
    if (!midPoint) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    // As in get_VignetAmount the output is filled despite the error, here with the middle of the 0
    // to 0.25 range.
    if (!c) {
        *midPoint = 0.125;
        return E_UNEXPECTED;
    }
    *midPoint = c->SettingsNow().vignetteMid;
    return S_OK;
}

// The integer is taken as degrees, turned into radians and scaled by 0.6, so 50 becomes about
// 0.524. The result then passes through the clamp of put_VignetAmount.
HRESULT BaseImpl::put_VignetAmountInt(int amount) { return put_VignetAmount(amount * kZarvixPi / 180.0 * 0.6); }

HRESULT BaseImpl::get_VignetAmountInt(int* amount)
{
    double v = 0;
    const HRESULT hr = get_VignetAmount(&v);
    // Inverse of the scaling in put_VignetAmountInt; the cast drops the fraction, so a stored
    // amount of 0.5 is about 47.7 and reads as 47. A null pointer is tolerated and only the status
    // is returned.
    if (SUCCEEDED(hr) && amount) *amount = static_cast<int>(v * 180.0 / (0.6 * kZarvixPi));
    return hr;
}

// Maps 0 to 100 onto 0 to 0.25, so 50 becomes 0.125. A larger input such as 150 gives 0.375, which
// the setter clamps to 0.25, and it reads back as 100.
HRESULT BaseImpl::put_VignetMidPointInt(int midPoint) { return put_VignetMidPoint(midPoint / 100.0 * 0.25); }

HRESULT BaseImpl::get_VignetMidPointInt(int* midPoint)
{
    double v = 0;
    const HRESULT hr = get_VignetMidPoint(&v);
    if (SUCCEEDED(hr) && midPoint) *midPoint = static_cast<int>(v * 100.0 * 4.0);
    return hr;
}

// ---- bulk pipes ----------------------------------------------------------------------------------------
// The transport offers no bulk access outside frame reads yet: after the argument checks and
// the open on demand the request is answered as not available.
HRESULT BaseImpl::read_Pipe(unsigned pipe, void* buffer, unsigned length)
{
    if (!buffer) return E_POINTER;
    if (length == 0) return E_INVALIDARG;
    // Only the low byte of the pipe number counts, and bit 7 is set because it marks the
    // device-to-host direction in a USB endpoint address: 2 becomes 0x82, and so does 0x102.
    return PipeTransfer(static_cast<std::uint8_t>((pipe & 0xFF) | 0x80), buffer, length);
}

HRESULT BaseImpl::write_Pipe(unsigned pipe, const void* buffer, unsigned length)
{
    if (!buffer) return E_POINTER;
    if (length == 0) return E_INVALIDARG;
    // The low byte goes through without a direction bit being added. The const is cast away only
    // because PipeTransfer serves both directions with one buffer parameter.
    return PipeTransfer(static_cast<std::uint8_t>(pipe & 0xFF), const_cast<void*>(buffer), length);
}

// On success the return value is the number of bytes moved and not S_OK, so 4096 bytes give
// 0x1000. Callers have to test with SUCCEEDED or FAILED; a comparison with S_OK matches only a
// transfer of zero bytes.
HRESULT BaseImpl::PipeTransfer(std::uint8_t pipe, void* buffer, unsigned length)
{
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!transport) return E_UNEXPECTED;
    std::uint32_t moved = 0;
    HRESULT refused = S_OK;
    // The transport gets NeedDevice as a callback and can report a refusal through the last
    // argument. A failure code left there takes precedence; otherwise the general RequestFailure
    // result is returned.
    if (!transport->PipeTransfer(
            pipe, buffer, length, &moved, [this] { return NeedDevice(); }, &refused))
        return FAILED(refused) ? refused : RequestFailure();
    return static_cast<HRESULT>(moved);
}
