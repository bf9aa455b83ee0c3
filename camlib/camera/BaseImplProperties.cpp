// Image properties of the camera object. The model capability is tested first, then the
// output pointer, then the range (mostly in the pipeline helper), then the context.
#include <cstring>

#include "camera/BaseImpl.h"
#include "helper/PLHlperBase.h"
#include "pipeline/AutoExposure.h"
#include "pipeline/PipelineContext.h"
#include "transport/Ezusb.h"
#include "zarvix_model_rules.h"

namespace {

void PropertyNotify(const NotifyHook& hook) { hook.Raise(); }

// Rebuilds the tone table with the builder for the context's sample width. The callers here hold
// the context's aeMutex and have already stored the new settings that the table is built from.
void PropertyRebuildToneCurve(PLContext* c)
{
    if (c->wide)
        c->BuildToneCurve16();
    else
        c->BuildToneCurve();
}

} // namespace

// ---- exposure and gain ------------------------------------------------------------------------
HRESULT BaseImpl::get_AutoExpoEnable(int* on)
{
    if (!on) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *on = c->SettingsNow().aeEnable;
    return S_OK;
}

HRESULT BaseImpl::put_AutoExpoEnable(int on)
{
    if (!pipelineHelper) return E_UNEXPECTED;
    const HRESULT hr = pipelineHelper->SetAutoExpoEnable(on);
    // Done whether or not the helper accepted the change, and only at ISP option 0; with -1 or 1
    // chosen, auto exposure does not touch the ISP mode.
    if (ispModeOption == 0) UpdateIspMode();
    return hr;
}

HRESULT BaseImpl::get_AutoExpoTarget(std::uint16_t* target)
{
    if (!target) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_FAIL;
    *target = c->SettingsNow().aeTarget;
    return S_OK;
}

HRESULT BaseImpl::put_AutoExpoTarget(std::uint16_t target)
{
    // Only the low byte counts.
    const std::uint8_t value = static_cast<std::uint8_t>(target & 0xFF);
    // The range applies to what is left after the cut to one byte: 0x0178 becomes 120 and is
    // accepted, 256 becomes 0 and is refused.
    if (value < 16 || value > 220) return E_INVALIDARG;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_FAIL;
    std::lock_guard<std::mutex> lock(c->aeMutex);
    // Setting the same target again leaves the counter alone and so does not disturb a convergence
    // under way.
    if (c->settings.aeTarget != value) {
        c->settings.aeTarget = value;
        c->aeFrameCounter = 2; // the convergence starts again
    }
    return S_OK;
}

HRESULT BaseImpl::get_ExpoTime(unsigned* microseconds)
{
    if (!microseconds) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) {
        // The caller gets the helper's default exposure along with the failure code, so a nonzero
        // output does not mean that the call succeeded.
        if (pipelineHelper) *microseconds = pipelineHelper->exposureDefault;
        return E_UNEXPECTED;
    }
    *microseconds = c->ExposureNow();
    return S_OK;
}

HRESULT BaseImpl::put_ExpoTime(unsigned microseconds)
{
    // A lost device is reported ahead of a missing helper. The exposure itself is handed on
    // unchecked, and the helper's answer is returned.
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!pipelineHelper) return E_FAIL;
    return pipelineHelper->SetExpoTime(microseconds);
}

HRESULT BaseImpl::get_ExpoAGain(std::uint16_t* percent)
{
    if (!percent) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) {
        // As with the exposure time, the default gain is delivered together with E_UNEXPECTED.
        if (pipelineHelper) *percent = pipelineHelper->gainDefault;
        return E_UNEXPECTED;
    }
    *percent = c->GainNow();
    return S_OK;
}

HRESULT BaseImpl::put_ExpoAGain(std::uint16_t percent)
{
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!pipelineHelper) return E_FAIL;
    return pipelineHelper->SetExpoAGain(percent);
}

// Reports the rounded exposure of the context where get_ExpoTime reports the plain one. There is
// no default to fall back on: without a context the output stays unwritten.
HRESULT BaseImpl::get_RealExpoTime(unsigned* microseconds)
{
    if (!microseconds) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *microseconds = c->RoundedExposureNow();
    return S_OK;
}

HRESULT BaseImpl::put_HZ(int mode)
{
    if (!(Flags() & FLAG_ANTIFLICKER)) return E_NOTIMPL;
    if (mode < 0 || mode > 2) return E_INVALIDARG;
    if (!pipelineHelper) return E_UNEXPECTED;
    return pipelineHelper->put_HZ(mode);
}

HRESULT BaseImpl::get_HZ(int* mode)
{
    if (!(Flags() & FLAG_ANTIFLICKER)) return E_NOTIMPL;
    if (!mode) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    // With a context whose antiFlicker is off, the answer is 2 whatever mode the settings hold.
    if (!c) return E_UNEXPECTED;
    *mode = c->antiFlicker ? c->SettingsNow().hzMode : 2;
    return S_OK;
}

HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(unsigned maxTime, std::uint16_t maxGain)
{
    // The helper's answer is not passed on, so S_OK does not tell whether the limits were taken,
    // nor whether there was a helper at all.
    if (pipelineHelper) pipelineHelper->SetMaxAutoExpoTimeAGain(maxTime, maxGain);
    return S_OK;
}

HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(unsigned* maxTime, std::uint16_t* maxGain)
{
    if (!pipelineHelper) return E_UNEXPECTED;
    // The pair is stored under the command lock: read under it, a caller gets one store's pair.
    const auto commands = pipelineHelper->HoldCommands();
    // Either pointer may be null when the caller wants only one of the limits.
    if (maxTime) *maxTime = pipelineHelper->aeTimeLimit;
    if (maxGain) *maxGain = pipelineHelper->aeGainLimit;
    return S_OK;
}

// ---- colour and tone ------------------------------------------------------------------------------
namespace {

// Common frame of the colour setters: a monochrome model is refused first, then a missing helper,
// and only then is the helper's setter called, whose result, including any range error, is
// returned as it is.
template <class Put> HRESULT PropertyColourPut(std::uint64_t flags, PLHlperBase* helper, Put put)
{
    if (flags & FLAG_MONO) return E_NOTIMPL;
    if (!helper) return E_FAIL;
    return put(helper);
}

// Common frame of the colour getters. The member pointer picks the field of PLSettings to read, so
// a new colour property needs only its field and a fallback. The fallback is written together with
// E_FAIL when there is no context.
HRESULT PropertyColourGet(std::uint64_t flags, PLHlperBase* helper, int* out, std::int32_t PLSettings::*field,
                          int fallback)
{
    if (flags & FLAG_MONO) return E_NOTIMPL;
    if (!out) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(helper);
    PLContext* c = held.context;
    if (!c) {
        *out = fallback;
        return E_FAIL;
    }
    *out = c->SettingsNow().*field;
    return S_OK;
}

} // namespace

HRESULT BaseImpl::put_Hue(int hue)
{
    return PropertyColourPut(Flags(), pipelineHelper, [&](PLHlperBase* h) { return h->SetHue(hue); });
}
HRESULT BaseImpl::get_Hue(int* hue) { return PropertyColourGet(Flags(), pipelineHelper, hue, &PLSettings::hue, 0); }
HRESULT BaseImpl::put_Saturation(int saturation)
{
    return PropertyColourPut(Flags(), pipelineHelper, [&](PLHlperBase* h) { return h->SetSaturation(saturation); });
}
HRESULT BaseImpl::get_Saturation(int* saturation)
{
    // Without a context the caller sees 128 here, while hue and brightness fall back to 0.
    return PropertyColourGet(Flags(), pipelineHelper, saturation, &PLSettings::saturation, 128);
}
HRESULT BaseImpl::put_Brightness(int brightness)
{
    return PropertyColourPut(Flags(), pipelineHelper, [&](PLHlperBase* h) { return h->SetBrightness(brightness); });
}
HRESULT BaseImpl::get_Brightness(int* brightness)
{
    return PropertyColourGet(Flags(), pipelineHelper, brightness, &PLSettings::brightness, 0);
}

// Contrast and gamma belong to the tone curve, so unlike hue, saturation and brightness they are
// not refused on monochrome models.
HRESULT BaseImpl::get_Contrast(int* contrast)
{
    if (!contrast) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) {
        *contrast = 0;
        return E_FAIL;
    }
    *contrast = c->SettingsNow().contrast;
    return S_OK;
}

HRESULT BaseImpl::put_Contrast(int contrast)
{
    if (contrast < -100 || contrast > 100) return E_INVALIDARG;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_FAIL;
    std::lock_guard lock(c->aeMutex);
    // The curve is built from contrast and gamma together, so the stored gamma is brought into its
    // own range as well. A stored 200 becomes 180, and that alone causes a rebuild even when the
    // contrast is unchanged.
    const std::int32_t gamma = std::clamp(c->settings.gamma, 20, 180);
    if (contrast != c->settings.contrast || gamma != c->settings.gamma) {
        c->settings.contrast = contrast;
        c->settings.gamma = gamma;
        PropertyRebuildToneCurve(c);
    }
    return S_OK;
}

HRESULT BaseImpl::get_Gamma(int* gamma)
{
    if (!gamma) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) {
        *gamma = 100;
        return E_FAIL;
    }
    *gamma = c->SettingsNow().gamma;
    return S_OK;
}

// Sets the gamma in the 8-bit and the 16-bit context alike, so a change of depth does not bring
// back an older curve. The command lock is held throughout, since both pointers are read directly
// from the helper.
HRESULT BaseImpl::put_Gamma(int gamma)
{
    if (gamma < 20 || gamma > 180) return E_INVALIDARG;
    if (!pipelineHelper) return E_FAIL;
    auto commands = pipelineHelper->HoldCommands(); // the context is replaced under it
    if (!pipelineHelper->context8 && !pipelineHelper->context16) return E_FAIL;
    // Every context that exists gets the new curve.
    for (PLContext* c : {pipelineHelper->context8, pipelineHelper->context16}) {
        if (!c) continue;
        // Each context has its own aeMutex; the two are locked one after the other and never
        // together.
        std::lock_guard lock(c->aeMutex);
        c->settings.gamma = gamma;
        // The partner value is put into range before the build, as put_Contrast does with the
        // gamma.
        c->settings.contrast = std::clamp(c->settings.contrast, -100, 100);
        PropertyRebuildToneCurve(c);
    }
    return S_OK;
}

HRESULT BaseImpl::get_Chrome(int* grey)
{
    if (!grey) return E_POINTER;
    // A monochrome model always reads as grey. S_FALSE tells the caller that this comes from the
    // model and not from a setting.
    if (Flags() & FLAG_MONO) {
        *grey = 1;
        return S_FALSE;
    }
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *grey = c->SettingsNow().monochrome;
    return S_OK;
}

HRESULT BaseImpl::put_Chrome(int grey)
{
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    // A context without colour keeps its setting, yet the call still succeeds and the hook below
    // is raised.
    if (c->colour) {
        std::lock_guard lock(c->aeMutex);
        c->settings.monochrome = grey;
    }
    // Raised after aeMutex is released: the mutex is not recursive, so a listener that locked it
    // again on this thread would block. The helper cannot be null here, since a context was
    // obtained through it.
    PropertyNotify(pipelineHelper->Hooks().chromeChangedHook);
    return S_OK;
}

namespace {

// Switches one bit of a settings word. Reading and writing back happen under one lock, so two
// threads setting different bits of the same word do not undo each other.
HRESULT PropertyPutBit(PLHlperBase* helper, std::int32_t PLSettings::*word, std::uint32_t bit, int on)
{
    const auto held = PLHlperBase::HoldContextOf(helper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->aeMutex);
    auto& w = c->settings.*word;
    // The bit work is done on unsigned values and converted back to the signed field. With mirror
    // at 1, switching bit 2 on gives 3, and switching bit 1 off afterwards leaves 2.
    w = on ? static_cast<std::int32_t>(static_cast<std::uint32_t>(w) | bit)
           : static_cast<std::int32_t>(static_cast<std::uint32_t>(w) & ~bit);
    return S_OK;
}

// Counterpart of PropertyPutBit. It tests the bit in a copy of the settings and gives exactly 0 or
// 1, whatever the value of the bit.
HRESULT PropertyGetBit(PLHlperBase* helper, std::int32_t PLSettings::*word, std::uint32_t bit, int* on)
{
    if (!on) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(helper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *on = (static_cast<std::uint32_t>(c->SettingsNow().*word) & bit) ? 1 : 0;
    return S_OK;
}

} // namespace

HRESULT BaseImpl::put_Negative(int on)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    // The flags word also holds the tone map selection and the unsharp amount, so the change is
    // made under the lock and leaves the other bits alone.
    std::lock_guard lock(c->aeMutex);
    c->settings.flags = on ? (c->settings.flags | PLFLAG_NEGATIVE) : (c->settings.flags & ~PLFLAG_NEGATIVE);
    return S_OK;
}

HRESULT BaseImpl::get_Negative(int* on)
{
    if (!on) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    *on = (c->SettingsNow().flags & PLFLAG_NEGATIVE) ? 1 : 0;
    return S_OK;
}

// Both flips share the mirror word: bit 2 is the vertical flip and bit 1 the horizontal one, so a
// value of 3 means both.
HRESULT BaseImpl::put_VFlip(int on) { return PropertyPutBit(pipelineHelper, &PLSettings::mirror, 2, on); }
HRESULT BaseImpl::get_VFlip(int* on) { return PropertyGetBit(pipelineHelper, &PLSettings::mirror, 2, on); }
HRESULT BaseImpl::put_HFlip(int on) { return PropertyPutBit(pipelineHelper, &PLSettings::mirror, 1, on); }
HRESULT BaseImpl::get_HFlip(int* on) { return PropertyGetBit(pipelineHelper, &PLSettings::mirror, 1, on); }

HRESULT BaseImpl::put_LevelRange(std::uint16_t low[4], std::uint16_t high[4])
{
    if (!low || !high) return E_POINTER;
    if (!pipelineHelper) return E_UNEXPECTED;
    std::uint8_t l[4], h[4];
    // The interface uses 16-bit values, but the helper takes bytes, so only the low byte of each
    // of the four limits is used.
    for (int i = 0; i < 4; ++i) {
        l[i] = static_cast<std::uint8_t>(low[i] & 0xFF);
        h[i] = static_cast<std::uint8_t>(high[i] & 0xFF);
    }
    return pipelineHelper->SetLevelRange(l, h);
}

HRESULT BaseImpl::get_LevelRange(std::uint16_t low[4], std::uint16_t high[4])
{
    if (!low || !high) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    // One copy serves all eight limits, so a low and a high limit never come from different puts.
    const PLSettings s = c->SettingsNow();
    for (int i = 0; i < 4; ++i) {
        low[i] = s.levelLow[i];
        high[i] = s.levelHigh[i];
    }
    return S_OK;
}

HRESULT BaseImpl::LevelRangeAuto()
{
    if (!streaming) return E_UNEXPECTED;
    if (!pipelineHelper) return E_UNEXPECTED;
    // Handed to the helper; S_OK says that the call was passed on, not that new levels are already
    // in place.
    pipelineHelper->LevelRangeAuto();
    return S_OK;
}

HRESULT BaseImpl::put_TempTint(int temperature, int tint)
{
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    if (!pipelineHelper) return E_FAIL;
    return pipelineHelper->SetTempTint(temperature, tint);
}

HRESULT BaseImpl::get_TempTint(int* temperature, int* tint)
{
    if (Flags() & FLAG_MONO) return E_NOTIMPL;
    // One of the two pointers may be null, but not both.
    if (!temperature && !tint) return E_POINTER;
    // A helper that does not work in temperature and tint has no such values to report. A missing
    // helper passes this test and ends as E_UNEXPECTED below.
    if (pipelineHelper && !pipelineHelper->tempTintMode) return E_NOTIMPL;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    const PLSettings s = c->SettingsNow();
    if (temperature) *temperature = s.temperature;
    if (tint) *tint = s.tint;
    return S_OK;
}

HRESULT BaseImpl::put_BlackBalance(std::uint16_t offsets[3])
{
    if (!offsets) return E_POINTER;
    const std::uint64_t f = Flags();
    // A monochrome image has one black level, so the three offsets must be equal: 5, 5, 5 is
    // accepted and 5, 5, 6 is refused.
    if ((f & FLAG_MONO) && (offsets[0] != offsets[1] || offsets[1] != offsets[2])) return E_INVALIDARG;
    // The largest sample of the current depth.
    unsigned limit = 255;
    // The limit follows the format in use and not just the model. On a FLAG_RAW12 model an offset
    // of 300 is refused in a low-depth format and accepted in a high one, where the limit is 4095,
    // so the format should be set before the offsets.
    if (modelflags::HasHighBitDepth(f) && pipelineHelper &&
        modelflags::IsHighBitDepthFormat(pipelineHelper->PixelFormatNow()))
        limit = (f & FLAG_RAW10) ? 1023 : (f & (FLAG_RAW12 | FLAG_CMY12)) ? 4095 : (f & FLAG_RAW14) ? 16383 : 65535;
    // All three are checked before the helper is called, so a bad third offset does not leave the
    // first two applied.
    for (int i = 0; i < 3; ++i)
        if (offsets[i] > limit) return E_INVALIDARG;
    if (!pipelineHelper) return E_FAIL;
    return pipelineHelper->SetBlackBalance(offsets);
}

HRESULT BaseImpl::get_BlackBalance(std::uint16_t offsets[3])
{
    if (!offsets) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    PLContext* c = held.context;
    if (!c) return E_UNEXPECTED;
    const PLSettings s = c->SettingsNow();
    // The size copied is that of the settings field, so the field must not outgrow the caller's
    // array of three 16-bit values.
    std::memcpy(offsets, s.blackLevel, sizeof s.blackLevel);
    return S_OK;
}

// ---- speed, sampling and cooling -----------------------------------------------------------------
HRESULT BaseImpl::put_Speed(std::uint16_t speed)
{
    // The HRESULT carries the highest speed level itself. Testing for less than 1 catches both the
    // negative error codes and a model whose only level is 0.
    const HRESULT maxSpeed = get_MaxSpeed();
    if (maxSpeed < 1) return E_UNEXPECTED;
    // Too high a speed is lowered, not refused: with a maximum of 3, a request for 9 sets 3, and 3
    // is also what the registry gets.
    if (speed > maxSpeed) speed = static_cast<std::uint16_t>(maxSpeed);
    // The choice is saved before the device is looked at, so it is kept even when the camera is
    // gone. A registry failure is ignored and does not affect the result.
    if (hasRegistryKey) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, registryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            const DWORD v = speed;
            RegSetValueEx(key, "FrameRate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            RegCloseKey(key);
        }
    }
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!pipelineHelper) return E_UNEXPECTED;
    // The speed is set directly unless a running transport defers it; only then is the stream
    // restarted around the change.
    if (!streaming || !transport || !transport->IsSpeedDeferred()) {
        pipelineHelper->put_Speed(speed, false);
        return S_OK;
    }
    // Tested before the thread check, so a callback that sets the current speed gets S_OK and not
    // RPC_E_WRONG_THREAD.
    if (speed == pipelineHelper->speedLevel) return S_OK;
    if (OnStreamingThread()) return RPC_E_WRONG_THREAD;
    std::lock_guard<std::recursive_mutex> control(streamControl);
    // Unlike RestartWith, this also stops the sensor, and start_step gets true as its first
    // argument, as in the speed restart of PgtLoad. The new speed is set between the stop and the
    // start.
    stop_step();
    StopSensor();
    pipelineHelper->put_Speed(speed, false);
    streaming = 1;
    if (SUCCEEDED(start_step(true, false))) return S_OK;
    // Not reported as success: the camera is left stopped with the new speed.
    Stop();
    return E_FAIL;
}

HRESULT BaseImpl::get_Speed(std::uint16_t* speed)
{
    if (get_MaxSpeed() < 1) return E_UNEXPECTED;
    if (!speed) return E_POINTER;
    if (!pipelineHelper) return E_UNEXPECTED;
    *speed = pipelineHelper->speedLevel;
    return S_OK;
}

HRESULT BaseImpl::get_Temperature(std::int16_t* tenths)
{
    if (!(Flags() & FLAG_GETTEMPERATURE)) return E_NOTIMPL;
    if (!tenths) return E_POINTER;
    std::unique_lock<std::recursive_mutex> held;
    // The lock is handed back through held and kept until the function returns, so it still covers
    // the transport call below. On failure the transport is not touched.
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    return transport->GetTemperature(tenths);
}

HRESULT BaseImpl::put_Temperature(std::int16_t tenths)
{
    // Models without their own temperature setting take the number as the cooler target, where the
    // limits of -300 to 300 and the cooler checks apply.
    if (!(Flags() & FLAG_PUTTEMPERATURE)) return put_TecTarget(tenths);
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    return transport ? transport->SetTemperature(tenths) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_Fan(std::uint16_t* speed)
{
    if (!(Flags() & FLAG_FAN)) return E_NOTIMPL;
    if (!speed) return E_POINTER;
    // The helper has model flags of its own. If they lack the fan, the speed reads as 0 with
    // success, although the camera's flags passed the first test.
    if (!pipelineHelper || !(pipelineHelper->modelFlags & FLAG_FAN)) {
        *speed = 0;
        return S_OK;
    }
    // The level is stored under the command lock, by setters on any thread and by every start.
    const auto commands = pipelineHelper->HoldCommands();
    *speed = pipelineHelper->fanSpeed;
    return S_OK;
}

HRESULT BaseImpl::put_Fan(std::uint16_t speed)
{
    if (!(Flags() & FLAG_FAN)) return E_NOTIMPL;
    if (speed > modelRecord->maxFanSpeed) return E_INVALIDARG;
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!pipelineHelper) return E_UNEXPECTED;
    const HRESULT hr = pipelineHelper->put_Fan(speed);
    if (FAILED(hr)) return hr;
    // The helper has already taken the speed at this point, so E_UNEXPECTED here means that the
    // device did not open, not that the value was refused.
    return pipelineHelper->OpenDevice() ? hr : E_UNEXPECTED;
}

HRESULT BaseImpl::get_Tec(int* on)
{
    if (!(Flags() & FLAG_TEC_ONOFF)) return E_NOTIMPL;
    if (!on) return E_POINTER;
    const std::uint64_t hf = pipelineHelper ? pipelineHelper->modelFlags : 0;
    // Without a cooler the answer is 0; a cooler that cannot be switched counts as always on; only
    // a switchable one reports its stored state.
    if (!(hf & FLAG_TEC))
        *on = 0;
    else if (!(hf & FLAG_TEC_ONOFF))
        *on = 1;
    else
        *on = static_cast<int>(pipelineHelper->coolerOn);
    return S_OK;
}

HRESULT BaseImpl::put_Tec(int on)
{
    if (!(Flags() & FLAG_TEC_ONOFF)) return E_NOTIMPL;
    // Both the camera's flags and the helper's have to allow switching. get_Tec is more lenient
    // and answers 0 or 1 when the helper's flags fall short.
    if (!pipelineHelper || !(pipelineHelper->modelFlags & FLAG_TEC) || !(pipelineHelper->modelFlags & FLAG_TEC_ONOFF))
        return E_NOTIMPL;
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    const HRESULT hr = pipelineHelper->put_Tec(static_cast<std::uint32_t>(on));
    if (FAILED(hr)) return hr;
    return pipelineHelper->OpenDevice() ? hr : E_UNEXPECTED;
}

HRESULT BaseImpl::get_TecTarget(int* tenths)
{
    if (!(Flags() & FLAG_TEC_ONOFF)) return E_NOTIMPL;
    if (!tenths) return E_POINTER;
    if (!pipelineHelper) return E_UNEXPECTED;
    *tenths = pipelineHelper->coolerTarget;
    return S_OK;
}

HRESULT BaseImpl::put_TecTarget(int tenths)
{
    if (!(Flags() & FLAG_TEC_ONOFF)) return E_NOTIMPL;
    if (!pipelineHelper || !(pipelineHelper->modelFlags & FLAG_TEC) || !(pipelineHelper->modelFlags & FLAG_TEC_ONOFF))
        return E_NOTIMPL;
    if (tenths < -300 || tenths > 300) return E_INVALIDARG;
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    HRESULT hr;
    {
        auto commands = pipelineHelper->HoldCommands(); // as every start reads the target
        // The target is stored before the hardware call and stays stored if that call fails. The
        // command hold ends with this block, before the device is opened.
        pipelineHelper->coolerTarget = tenths;
        hr = pipelineHelper->put_TecTargetHw(tenths);
    }
    if (FAILED(hr)) return hr;
    return pipelineHelper->OpenDevice() ? hr : E_UNEXPECTED;
}

HRESULT BaseImpl::get_FanMaxSpeed()
{
    if (!(Flags() & FLAG_FAN)) return E_NOTIMPL;
    // The maximum speed is returned as the result itself, so a caller must treat negative values
    // as errors and the rest as the level. The helper's figure goes before the one in the model
    // record.
    return pipelineHelper ? pipelineHelper->maxFanSpeed : static_cast<HRESULT>(modelRecord->maxFanSpeed);
}

// ---- formats -------------------------------------------------------------------------------------
HRESULT BaseImpl::get_BitDepth(int* high)
{
    // A model without high depth simply reads as 0 here, while get_Option answers E_NOTIMPL for
    // it.
    if (!high) return E_POINTER;
    *high = pipelineHelper && modelflags::IsHighBitDepthFormat(pipelineHelper->PixelFormatNow()) ? 1 : 0;
    return S_OK;
}

// Reduced to 0 or 1 and handed to put_Option, so the restart, the thread check and the S_FALSE for
// an unchanged depth apply here too.
HRESULT BaseImpl::put_BitDepth(int high) { return put_Option(ZARVIX_OPTION_BITDEPTH, high != 0); }
HRESULT BaseImpl::get_PixelFormat(int* code) { return get_Option(ZARVIX_OPTION_TRANSFER_FORMAT, code); }
HRESULT BaseImpl::put_PixelFormat(int code) { return put_Option(ZARVIX_OPTION_TRANSFER_FORMAT, code); }

HRESULT BaseImpl::get_RawFormat(std::uint32_t* fourcc, std::uint32_t* bits)
{
    std::uint8_t code = pipelineHelper ? pipelineHelper->PixelFormatNow() : 0;
    // The code indexes kPixelFormatBits further down, so anything beyond the last format, 11, is
    // treated as format 0.
    if (code > 11) code = 0;
    std::uint32_t cc = HelperFourCC(0, 0);
    // A second attempt is worth making only for a colour model in formats 0 to 4 whose Bayer order
    // is still above 3, meaning not yet known. If the code is still 0 after the device is opened,
    // the call fails.
    if (cc == 0 && code <= 4 && !(Flags() & FLAG_MONO) && pipelineHelper && pipelineHelper->bayerOrder > 3) {
        // The sensor's order is read when the device opens.
        HelperOpenDevice();
        cc = HelperFourCC(0, 0);
    }
    if (cc == 0) return E_UNEXPECTED;
    // Both outputs are optional and are written only once the code is known, so a failed call
    // leaves them untouched.
    if (fourcc) *fourcc = cc;
    if (bits) *bits = kPixelFormatBits[code];
    return S_OK;
}

// ---- corrections -----------------------------------------------------------------------------------
HRESULT BaseImpl::FfcOnePush()
{
    if (!streaming || !pipelineHelper) return E_UNEXPECTED;
    return pipelineHelper->FfcOnePush();
}

HRESULT BaseImpl::DfcOnePush()
{
    if (!streaming || !pipelineHelper) return E_UNEXPECTED;
    return pipelineHelper->DfcOnePush();
}

// put_Option passes the number on as unsigned, so -1 arrives as 0xFFFFFFFF, the value that
// ResetToDefaults and a binning change also give to both corrections.
HRESULT BaseImpl::put_Ffc(int value) { return put_Option(ZARVIX_OPTION_FLAT_FIELD, value); }
HRESULT BaseImpl::put_Dfc(int value) { return put_Option(ZARVIX_OPTION_DARK_FIELD, value); }

HRESULT BaseImpl::get_Ffc(int* value)
{
    if (!value) return E_POINTER;
    return get_Option(ZARVIX_OPTION_FLAT_FIELD, value);
}

HRESULT BaseImpl::get_Dfc(int* value)
{
    if (!value) return E_POINTER;
    return get_Option(ZARVIX_OPTION_DARK_FIELD, value);
}

// ---- hooks -----------------------------------------------------------------------------------------
// The full-depth counts of every frame; the 256-bin tables of GetHistogramEx stay the side
// bar's own hook, so the two listeners never replace each other.
HRESULT BaseImpl::put_LiveHistogramCallback(ZarvixLiveHistogramCallback callback, void* context)
{
    if (!pipelineHelper) return E_UNEXPECTED;
    // Removing the callback also drops its context pointer, so nothing keeps pointing at data the
    // caller may free afterwards.
    if (!callback) context = nullptr;
    auto commands = pipelineHelper->HoldCommands(); // the context is replaced under it
    // The hook is kept in the helper and also put on the pipeline contexts; the command hold keeps
    // a context switch from falling between the two.
    pipelineHelper->frameStatisticsHook = {callback, context};
    pipelineHelper->PutFrameHook(&PLContext::rawHistogramHook, PLHook<PLRawHistogramHook>{callback, context});
    return S_OK;
}

HRESULT BaseImpl::put_Demosaic(ZarvixDemosaicCallback callback, void* context)
{
    if (!pipelineHelper) return E_UNEXPECTED;
    auto commands = pipelineHelper->HoldCommands(); // the context is replaced under it
    pipelineHelper->userDemosaicHook = {callback, context};
    pipelineHelper->PutFrameHook(&PLContext::demosaicHook, PLHook<PLDemosaicHook>{callback, context});
    return S_OK;
}

HRESULT BaseImpl::GetHistogram(ZarvixHistogramCallback callback, void* context)
{
    // The histogram option is read at the time of this call. Changing it later has no effect on a
    // callback already installed until GetHistogram is called again.
    return static_cast<IZarvixInternal*>(this)->GetHistogramEx(callback, context, histogramMode ? 3 : 1);
}

HRESULT InternalPart::GetHistogramEx(ZarvixHistogramCallback callback, void* context, int mode)
{
    BaseImpl* self = Owner();
    if (!self->streaming || !self->pipelineHelper) return E_UNEXPECTED;
    PLHlperBase* h = self->pipelineHelper;
    auto commands = h->HoldCommands(); // the context is replaced under it
    // The callback and mode are stored first, because ApplyHistogramCallback takes no arguments
    // and works from what the helper holds.
    h->histogramHook = {callback, context};
    h->histogramMode = mode;
    h->ApplyHistogramCallback();
    return S_OK;
}

HRESULT InternalPart::put_ModeTime(int trigger, unsigned microseconds)
{
    BaseImpl* self = Owner();
    if (!(self->Flags() & (FLAG_TRIGGER1 | FLAG_TRIGGER2))) return E_NOTIMPL;
    PLHlperBase* h = self->pipelineHelper;
    if (!h) return E_UNEXPECTED;
    (trigger ? h->triggerModeExposure : h->videoModeExposure) = microseconds;
    // Both sides are reduced to yes or no, so trigger modes 1 and 2 count alike. With triggerMode_
    // at 2, a time for trigger mode takes effect at once; with it at 0, that time is only stored
    // and saved.
    if (self->transport && (self->transport->triggerMode_ != 0) == (trigger != 0)) h->SetExpoTime(microseconds);
    h->SaveModeTime(trigger != 0, microseconds);
    return S_OK;
}

// Returns the time stored for the given mode, which need not be the exposure now in use.
HRESULT InternalPart::get_ModeTime(int trigger, unsigned* microseconds)
{
    if (!microseconds) return E_POINTER;
    BaseImpl* self = Owner();
    if (!(self->Flags() & (FLAG_TRIGGER1 | FLAG_TRIGGER2))) return E_NOTIMPL;
    PLHlperBase* h = self->pipelineHelper;
    if (!h) return E_UNEXPECTED;
    *microseconds = trigger ? h->triggerModeExposure : h->videoModeExposure;
    return S_OK;
}

// ---- process flag -----------------------------------------------------------------------------------
HRESULT ProcessFlagPart::put_ProcessFlag(unsigned value)
{
    BaseImpl* self = static_cast<BaseImpl*>(this);
    PLHlperBase* h = self->pipelineHelper;
    if (!h) return E_UNEXPECTED;
    auto commands = h->HoldCommands(); // the context is replaced under it
    PLContext* c = h->context8;
    // The 8-bit context goes first; the 16-bit one is used only when the former is absent and the
    // model has high depth.
    if (!c && modelflags::HasHighBitDepth(self->Flags())) c = h->context16;
    if (!c) return E_UNEXPECTED;
    const std::uint8_t v = static_cast<std::uint8_t>(value);
    std::lock_guard lock(c->aeMutex);
    // Bit 0x40 belongs to the context and cannot be changed by the caller. With 0x40 stored, a
    // value of 0x04 gives 0x44; with it clear, 0xFF is cut to 0x3F.
    c->settings.stageBits = (c->settings.stageBits & 0x40) ? (v | 0x40) : (v & 0x3F);
    // The tone and white balance tables are both rebuilt before aeMutex is released, so code that
    // takes the lock does not find new stage bits beside old tables.
    PropertyRebuildToneCurve(c);
    if (c->wide)
        c->BuildWhiteBalanceLut16();
    else
        c->BuildWhiteBalanceLut();
    return S_OK;
}

HRESULT ProcessFlagPart::get_ProcessFlag(unsigned* value)
{
    if (!value) return E_POINTER;
    const auto held = PLHlperBase::HoldContextOf(static_cast<BaseImpl*>(this)->pipelineHelper);
    // Without a context the stage bits read as 0 and the call still succeeds, whereas
    // put_ProcessFlag fails then.
    PLContext* c = held.context;
    *value = c ? c->SettingsNow().stageBits : 0;
    return S_OK;
}
