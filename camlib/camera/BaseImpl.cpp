/*
 * Implements the camera object behind the public interfaces: its lifetime, stored sizes, region of
 * interest, device requests, callbacks and OpenCL frame slots. The constructor enters the object
 * in a table of live handles, exported calls are counted there, and closing waits for them before
 * the object goes. Most device methods first call NeedDeviceHeld, which takes the transport's
 * command lock and makes sure the device is open, then send a vendor request and pass a failure to
 * RequestFailure, which records a lost device. The interface parts hold no camera state here; they
 * reach it through Owner(). Callbacks are copied under a mutex and called after it is released.
 */
#include "camera/BaseImpl.h"

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "camera/OclSlots.h"
#include "helper/PLHlperBase.h"
#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"
#include "usbdev/Device.h"
#include "win/Events.h"
#include "win/Registry.h"
#include "zarvix_model_rules.h"

namespace {

bool BaseImplHasFlag(const ModelRecord* record, std::uint64_t bit) { return (record->flags & bit) != 0; }

} // namespace

// ---- parts back to the object -------------------------------------------------------------
BaseImpl* ZarvixImplBase::Owner() { return static_cast<BaseImpl*>(this); }
// Each part is a base class of BaseImpl, so the downcast moves the pointer from the part to the
// whole object. It is valid only because the part lives inside a BaseImpl; a part created alone
// would give a wild pointer.
BaseImpl* StillImagePart::Owner() { return static_cast<BaseImpl*>(this); }
BaseImpl* SerialNumberPart::Owner() { return static_cast<BaseImpl*>(this); }
BaseImpl* InternalPart::Owner() { return static_cast<BaseImpl*>(this); }
BaseImpl* InternalInternalPart::Owner() { return static_cast<BaseImpl*>(this); }
BaseImpl* VersionPart::Owner() { return static_cast<BaseImpl*>(this); }
BaseImpl* ST4Part::Owner() { return static_cast<BaseImpl*>(this); }

// ---- live handles -------------------------------------------------------------------------
// Each live object counts the exported calls running on it. Zarvix_Close marks the object
// closing (later calls are refused) and waits until the count falls to zero before it
// destroys the object, so no call runs through freed memory.
namespace {
// The count covers calls that have entered and not yet left. Once closing is set it stays set, and
// the entry goes when the destructor erases it.
struct HandleUse {
    unsigned calls = 0;
    bool closing = false;
};
// One mutex guards the table and the fields of its entries. The single condition variable serves
// every object being closed, so a waiter must check its own count after waking.
struct LiveHandles {
    std::mutex lock;
    std::condition_variable idle;
    std::unordered_map<const IZarvix*, HandleUse> set;
};
// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
LiveHandles& Live()
{
    static LiveHandles live;
    return live;
}
} // namespace

// Looks the pointer up without following it, so an unknown or already destroyed handle is refused
// rather than read. Each true result must be matched by one ZarvixHandleLeave or
// ZarvixHandleLeaveToClose, or a later close waits for ever.
bool ZarvixHandleEnter(const IZarvix* h)
{
    LiveHandles& l = Live();
    std::lock_guard<std::mutex> g(l.lock);
    const auto it = l.set.find(h);
    if (it == l.set.end() || it->second.closing) return false;
    ++it->second.calls;
    return true;
}

void ZarvixHandleLeave(const IZarvix* h)
{
    LiveHandles& l = Live();
    std::lock_guard<std::mutex> g(l.lock);
    const auto it = l.set.find(h);
    // Wakes all waiters, since threads closing different cameras share the condition variable and
    // waking just one could pick the wrong thread.
    if (it != l.set.end() && --it->second.calls == 0) l.idle.notify_all();
}

// Turns the caller's own counted call into the close. With two calls inside, the closer lowers the
// count to 1 and waits; the other call leaves, the count reaches 0 and this returns true. Only a
// true result entitles the caller to destroy the object; an unknown handle or one that another
// thread is closing gives false.
bool ZarvixHandleLeaveToClose(const IZarvix* h)
{
    LiveHandles& l = Live();
    std::unique_lock<std::mutex> g(l.lock);
    const auto it = l.set.find(h);
    if (it == l.set.end()) return false;
    // A reference, not the iterator: another camera opened meanwhile may rehash the table.
    HandleUse& use = it->second;
    // The closing call was itself counted on entry. Without taking it off first, the wait below
    // would wait for its own caller.
    --use.calls;
    if (use.closing) {
        // Another thread closes it: this one only leaves.
        if (use.calls == 0) l.idle.notify_all();
        return false;
    }
    // Set before waiting, so that ZarvixHandleEnter refuses new calls and the count can only fall.
    use.closing = true;
    l.idle.wait(g, [&] { return use.calls == 0; });
    return true;
}

// ---- construction and destruction -------------------------------------------------------
BaseImpl::BaseImpl(std::uint32_t bufferSize, std::uint32_t previewIdx, const ModelRecord* record,
                   const char* registryRoot, std::uint8_t, std::uint8_t, const char* modelName,
                   const ModelResolutionEntry* table, int)
    : cameraBuffer(bufferSize), resolutions(table), modelRecord(record), defaultPreviewIndex(previewIdx),
      previewIndex(previewIdx)
{
    // The settings key is the root, a backslash and the model name. Without a root the camera has
    // no stored settings, which also changes how put_Roi applies a new window.
    if (registryRoot && *registryRoot) {
        const int n =
            std::snprintf(registryKey, sizeof registryKey, "%s\\%s", registryRoot, modelName ? modelName : "");
        // A key cut short would name another camera's settings: such a camera keeps none.
        hasRegistryKey = (n > 0 && static_cast<std::size_t>(n) < sizeof registryKey) ? 1 : 0;
        if (!hasRegistryKey) registryKey[0] = 0;
    }
    // Comes after previewIndex got its default, so a stored value replaces the default and a
    // missing one leaves it.
    if (hasRegistryKey) ReadStoredIndices();
    cameraBuffer.ResetNodes();
    // The trigger event resets itself after releasing one waiter and exists only for models with
    // neither trigger flag. The stop event is manual-reset: it stays signalled for every waiter
    // until ResetEvent.
    if (!(record->flags & (FLAG_TRIGGER1 | FLAG_TRIGGER2))) triggerEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Registration is the last step, so no exported call can enter an object that is still being
    // built.
    std::lock_guard<std::mutex> g(Live().lock);
    Live().set.emplace(static_cast<IZarvix*>(this), HandleUse{});
}

BaseImpl::~BaseImpl()
{
    {
        // The handle leaves the table before anything is torn down, so no new call gets in. The
        // inner scope frees the table's lock before the slower registry work, which would
        // otherwise hold up calls on other cameras.
        std::lock_guard<std::mutex> g(Live().lock);
        Live().set.erase(static_cast<IZarvix*>(this));
    }
    if (stopEvent) CloseHandle(stopEvent);
    if (triggerEvent) CloseHandle(triggerEvent);
    // The indices are written only here, so a size chosen during a session is stored when the
    // object is destroyed, not when it is set.
    if (hasRegistryKey) WriteStoredIndices();
}

namespace {

// A stored index: only a 4-byte REG_DWORD counts, clamped to count - 1.
bool BaseImplReadIndex(HKEY key, const char* name, std::uint32_t count, std::uint32_t* out)
{
    // On a false return *out keeps the caller's value, which is how the default survives. With a
    // count of 3 a stored 7 becomes 2. A count of 0 would make count - 1 wrap to the largest
    // number and disable the clamp, so the callers test the count first.
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_DWORD || size != 4) return false;
    *out = value > count - 1 ? count - 1 : value;
    return true;
}

} // namespace

void BaseImpl::ReadStoredIndices()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, registryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    if (modelRecord->previewCount) BaseImplReadIndex(key, "PreviewSize", modelRecord->previewCount, &previewIndex);
    if (modelRecord->stillCount) BaseImplReadIndex(key, "StillSize", modelRecord->stillCount, &stillIndex);
    RegCloseKey(key);
}

// Creates the key if it is not there yet. If that fails, the indices are dropped without an error,
// as the destructor has nobody to report it to.
void BaseImpl::WriteStoredIndices()
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, registryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    DWORD value = previewIndex;
    RegSetValueEx(key, "PreviewSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (modelRecord->stillCount) {
        value = stillIndex;
        RegSetValueEx(key, "StillSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

std::uint64_t BaseImpl::Flags() const { return modelRecord->flags; }

// Once a pipeline helper exists its flag decides; the object's own field counts only before that.
bool BaseImpl::UpsideDown() const { return pipelineHelper ? pipelineHelper->upsideDown : upsideDown != 0; }

bool BaseImpl::OnDeliveryThread() const
{
    // A default id stands for no thread, so the answer is false while no delivery thread is
    // recorded.
    const std::thread::id id = deliveryThreadId.load();
    return id != std::thread::id{} && id == std::this_thread::get_id();
}

// ---- IUnknown --------------------------------------------------------------------------------
HRESULT BaseImpl::QueryInterface(const GUID& iid, void** out)
{
    // The result is cleared before the comparisons, so an unsupported interface leaves the caller
    // with null and not an old pointer.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (ZarvixSameIid(iid, IID_IZarvix) || ZarvixSameIid(iid, IID_IUnknown))
        *out = static_cast<IZarvix*>(static_cast<ZarvixImplBase*>(this));
    else if (ZarvixSameIid(iid, IID_IZarvixStillImage))
        *out = static_cast<IZarvixStillImage*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixSerialNumber))
        *out = static_cast<IZarvixSerialNumber*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixInternal))
        *out = static_cast<IZarvixInternal*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixProcessFlag))
        *out = static_cast<IZarvixProcessFlag*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixPgt))
        *out = static_cast<IZarvixPgt*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixInternalInternal))
        *out = static_cast<IZarvixInternalInternal*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixVersion))
        *out = static_cast<IZarvixVersion*>(this);
    else if (ZarvixSameIid(iid, IID_IZarvixST4))
        *out = static_cast<IZarvixST4*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

// ---- resolution ----------------------------------------------------------------------------
int BaseImpl::FindPreviewIndex(int width, int height) const
{
    // Zero means any value for that side, and the first match wins: 0 by 480 picks the first entry
    // 480 high. Both zero would match whatever comes first, so it is refused.
    if (width == 0 && height == 0) return -1;
    for (std::uint32_t i = 0; i < modelRecord->previewCount; ++i) {
        const bool w = width == 0 || static_cast<std::uint32_t>(width) == resolutions[i].width;
        const bool h = height == 0 || static_cast<std::uint32_t>(height) == resolutions[i].height;
        if (w && h) return static_cast<int>(i);
    }
    return -1;
}

HRESULT BaseImpl::put_Size(int width, int height)
{
    const int index = FindPreviewIndex(width, height);
    if (index < 0) return E_INVALIDARG;
    return put_eSize(static_cast<unsigned>(index));
}

HRESULT BaseImpl::get_Size(int* width, int* height)
{
    unsigned index = 0;
    const HRESULT hr = get_eSize(&index);
    if (FAILED(hr)) return hr;
    return get_Resolution(index, width, height);
}

HRESULT BaseImpl::put_eSize(unsigned index)
{
    if (index >= modelRecord->previewCount) return E_INVALIDARG;
    // Tested before the lock, so a callback running on a streaming thread gets an error at once
    // and does not wait for streamControl.
    if (OnStreamingThread()) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> control(streamControl);
    // A thread that has ended but has not been joined is still joinable, so the size stays fixed
    // until the stream has been fully taken down.
    if (streaming || grabberThread.joinable() || deliveryThread.joinable()) return E_UNEXPECTED;
    if (index != previewIndex) {
        // The window is measured in pixels of the old size and would not fit the new one. Choosing
        // the current size again leaves the window alone.
        if (transport) transport->Roi().Reset();
        previewIndex = index;
    }
    return S_OK;
}

HRESULT BaseImpl::get_eSize(unsigned* index)
{
    if (!index) return E_POINTER;
    *index = previewIndex;
    return S_OK;
}

// The count itself is the return value, not a status code. get_MaxSpeed and get_MaxBitDepth answer
// in the same way.
HRESULT BaseImpl::get_ResolutionNumber() { return static_cast<HRESULT>(modelRecord->previewCount); }

HRESULT BaseImpl::get_Resolution(unsigned index, int* width, int* height)
{
    if (index >= modelRecord->previewCount) return E_INVALIDARG;
    if (width) *width = static_cast<int>(resolutions[index].width);
    if (height) *height = static_cast<int>(resolutions[index].height);
    return S_OK;
}

HRESULT BaseImpl::get_ResolutionRatio(unsigned index, int* numerator, int* denominator)
{
    if (index >= modelRecord->previewCount) return E_INVALIDARG;
    if (numerator) *numerator = static_cast<int>(resolutions[index].numerator);
    if (denominator) *denominator = static_cast<int>(resolutions[index].denominator);
    return S_OK;
}

HRESULT BaseImpl::get_MaxSpeed() { return static_cast<HRESULT>(modelRecord->maxSpeed); }

// S_FALSE also passes SUCCEEDED, so a caller must compare with S_OK to learn whether the camera is
// mono.
HRESULT BaseImpl::get_MonoMode() { return BaseImplHasFlag(modelRecord, FLAG_MONO) ? S_OK : S_FALSE; }

HRESULT BaseImpl::get_MaxBitDepth() { return static_cast<HRESULT>(modelflags::get_MaxBitDepth(modelRecord->flags)); }

HRESULT BaseImpl::get_Field() { return transport ? transport->GetField() : E_UNEXPECTED; }

// ---- region of interest ---------------------------------------------------------------------
HRESULT BaseImpl::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("put_Roi: %u, %u, %u, %u", x, y, width, height);
    // The lowest bit of the combined value is set if any of the four numbers is odd, so one test
    // demands that all of them are even.
    if ((x | y | width | height) & 1) return E_INVALIDARG;
    const std::uint32_t W = PreviewWidth(), H = PreviewHeight();
    bool whole = false;
    // Four zeros ask for the whole picture. A zero width with some height is an error, not a
    // shorthand.
    if (x == 0 && y == 0 && width == 0) {
        if (height != 0) return E_INVALIDARG;
        whole = true;
    } else {
        // 64-bit sums: x + width must not wrap past the check.
        if (width < 16 || height < 16 || x >= W || y >= H || width > W || height > H || std::uint64_t{x} + width > W ||
            std::uint64_t{y} + height > H)
            return E_INVALIDARG;
        // A window that covers the full size is also kept as the empty rectangle, so both ways of
        // asking for the whole picture compare equal below.
        whole = x == 0 && y == 0 && width == W && height == H;
    }
    RoiRect roi;
    if (!whole) {
        roi.left = static_cast<std::int32_t>(x);
        roi.right = static_cast<std::int32_t>(x + width);
        // An upside-down picture counts its rows from the other edge. With H = 1000, y = 100 and a
        // height of 200, the rows stored are 700 to 900.
        if (UpsideDown()) {
            roi.top = static_cast<std::int32_t>(H - (y + height));
            roi.bottom = static_cast<std::int32_t>(H - y);
        } else {
            roi.top = static_cast<std::int32_t>(y);
            roi.bottom = static_cast<std::int32_t>(y + height);
        }
    }
    // Without a settings key the change may need a restart of the stream, which a streaming thread
    // cannot carry out on itself.
    if (!hasRegistryKey && OnStreamingThread()) return RPC_E_WRONG_THREAD;
    if (!transport) return E_UNEXPECTED;
    // An unchanged window ends here, before a restart or an interrupted trigger wait could disturb
    // the stream.
    if (transport->Roi().Pending() == roi) return S_OK;
    // The new window must be stored first, because the calls that follow act on a window that has
    // changed.
    transport->Roi().SetPending(roi);
    transport->OnRoiChanged();
    HelperReapplyCorrections();
    if (hasRegistryKey) {
        // Live: a free-running grabber takes the new window with its next frame; a read
        // waiting for a trigger is ended so that it does.
        if (transport->triggerMode_ != 0 && streaming && grabState.load() != 0) {
            // The stop event ends the pending read. The loop then retries every 10 ms until
            // UpdateRoi no longer returns a negative value or the grabber is idle.
            SetEvent(stopEvent);
            while (grabState.load() != 0 && transport->UpdateRoi() < 0) Sleep(10);
            // The event is manual-reset, so a grabber that keeps running needs it cleared or it
            // would go on seeing a stop. If the grabber has ended meanwhile, the event stays set.
            if (grabState.load() != 0) ResetEvent(stopEvent);
        }
        if (BaseImplHasFlag(modelRecord, FLAG_ISP)) HelperSendRectsToIsp();
    } else if (streaming) {
        // Without stored settings the new window takes effect through a restart.
        return Restart(false, true);
    }
    return S_OK;
}

HRESULT BaseImpl::get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height)
{
    const std::uint32_t W = PreviewWidth(), H = PreviewHeight();
    // Reports the window last asked for, which may not be in effect on the device yet. An empty
    // rectangle means the whole picture and is widened to the full size.
    RoiRect roi = transport ? transport->Roi().Pending() : RoiRect{};
    if (roi.IsEmpty()) roi = RoiRect{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
    if (x) *x = static_cast<unsigned>(roi.left);
    if (width) *width = static_cast<unsigned>(roi.right - roi.left);
    if (height) *height = static_cast<unsigned>(roi.bottom - roi.top);
    // Undoes the flip of put_Roi: with H = 1000, a stored bottom of 900 gives back y = 100.
    if (y) *y = UpsideDown() ? H - static_cast<unsigned>(roi.bottom) : static_cast<unsigned>(roi.top);
    return S_OK;
}

// ---- simple settings -----------------------------------------------------------------------
HRESULT BaseImpl::put_ExpoCallback(ZarvixExposureCallback callback, void* context)
{
    // The function and its context change under the lock that the On... methods take to copy them,
    // so a new function is never paired with an old context.
    std::lock_guard lock(balanceCallbackMutex);
    exposureCallback = callback;
    exposureContext = context;
    return S_OK;
}

HRESULT BaseImpl::put_ChromeCallback(ZarvixChromeCallback callback, void* context)
{
    std::lock_guard lock(balanceCallbackMutex);
    chromeCallback = callback;
    chromeContext = context;
    return S_OK;
}

HRESULT BaseImpl::get_FrameRate(unsigned* frames, unsigned* milliseconds, unsigned* total)
{
    if (!frames && !milliseconds && !total) return E_POINTER;
    // Both counts are needed to make a rate; a call without one of them is refused.
    if (!frames || !milliseconds) return E_POINTER;
    frameRate.Read(GetTickCount(), frames, milliseconds, total);
    return S_OK;
}

HRESULT BaseImpl::put_RealTime(int on)
{
    realTime = on != 0;
    return S_OK;
}

HRESULT BaseImpl::get_RealTime(int* on)
{
    if (!on) return E_POINTER;
    *on = realTime;
    return S_OK;
}

HRESULT BaseImpl::Pause(int pause)
{
    // The state is stored before the notification, so whoever is woken sees the new value.
    pauseState.store(pause ? 1 : 0);
    NotifyState();
    return S_OK;
}

// The mode is not kept: S_FALSE tells the caller that nothing changed, and get_ProcessMode reports
// 0 whatever was set.
HRESULT BaseImpl::put_ProcessMode(unsigned) { return S_FALSE; }

HRESULT BaseImpl::get_ProcessMode(unsigned* mode)
{
    if (!mode) return E_POINTER;
    *mode = 0;
    return S_OK;
}

HRESULT BaseImpl::put_RoiMode(int, int, int) { return E_NOTIMPL; }
HRESULT BaseImpl::get_RoiMode(int*, int*, int*) { return E_NOTIMPL; }

HRESULT BaseImpl::put_DataCallback(ZarvixRawFrameCallback callback, void* context)
{
    rawFrameCallback = callback;
    rawFrameContext = context;
    return S_OK;
}

// Only the low byte is kept, so 256 stores 0 and 257 stores 1.
void BaseImpl::put_FrameRateParam(unsigned value) { frameRate.limiterOff = static_cast<std::uint8_t>(value & 0xFF); }

HRESULT BaseImpl::get_FrameRateParam(unsigned* lostFrames)
{
    // Lost frames can be counted only after a sequence has been seen; until then the call reports
    // that it is not available.
    if (!frameRate.sequenceSeen) return E_NOTIMPL;
    if (lostFrames) *lostFrames = frameRate.lostFrames;
    return S_OK;
}

// ---- device access ---------------------------------------------------------------------------
HRESULT BaseImpl::NeedDevice()
{
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    // The device is asked about a second time because the attempt to open it may be what discovers
    // that it is gone.
    if (!transport || !HelperOpenDevice()) return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_UNEXPECTED;
    return S_OK;
}

HRESULT BaseImpl::NeedDeviceHeld(std::unique_lock<std::recursive_mutex>& held)
{
    // The lock goes into the caller's variable and so lasts until the caller returns, covering
    // both the check and the request that follows. It is taken before the check, so that no other
    // thread's command comes between the two. Without a transport the variable stays empty and
    // NeedDevice returns an error.
    if (transport) held = transport->LockCommands();
    return NeedDevice();
}

HRESULT BaseImpl::RequestFailure()
{
    // Must run straight after the failed request, since it reads the transport's last error. A
    // lost device is marked, so that later calls fail early. An error code of 0 becomes E_FAIL,
    // because converting it would give S_OK and report the failure as success.
    const std::uint32_t err = transport ? transport->LastError() : 0;
    if (err == usbdev::kErrDeviceGone) {
        MarkDeviceGone();
        return ZARVIX_E_DEVICE_GONE;
    }
    return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
}

HRESULT BaseImpl::IoControl(unsigned index, unsigned code, int value, int* result)
{
    if (modelRecord->ioCount == 0) return E_NOTIMPL;
    if (index >= modelRecord->ioCount) return E_INVALIDARG;
    // Codes with the lowest bit set hand back a value and so need a result pointer; even codes may
    // pass null.
    if ((code & 1) && !result) return E_POINTER;
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    return transport->IoControl(index, code, static_cast<unsigned>(value), reinterpret_cast<unsigned*>(result));
}

HRESULT BaseImpl::put_LEDState(std::uint16_t index, std::uint16_t state, std::uint16_t period)
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    // The index goes into the high byte and the state into the low one: index 2 with state 1 is
    // sent as 0x0201. The state therefore has to fit in 8 bits.
    const VendorRequest r{0, 237, period, static_cast<std::uint16_t>((index << 8) | state)};
    if (transport->VenReq(r, nullptr, 0, nullptr)) return S_OK;
    // Called for its effect of marking a lost device. The caller is told only whether the device
    // is gone or the request failed.
    RequestFailure();
    return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
}

namespace {

// Byte-moving requests: the count, or a negative HRESULT (never 0 for a failure).
HRESULT BaseImplMoved(std::uint32_t count) { return static_cast<HRESULT>(count); }

} // namespace

HRESULT BaseImpl::read_EEPROM(unsigned address, std::uint8_t* buffer, unsigned length)
{
    if (!buffer) return E_POINTER;
    if (length == 0) return E_INVALIDARG;
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint32_t got = 0;
    // The transport supplies the request number. The address travels in a 16-bit field, so only
    // its low 16 bits reach the device.
    const VendorRequest r{1, transport->EepromReadRequest(), static_cast<std::uint16_t>(address), 0};
    if (!transport->VenReq(r, buffer, length, &got)) return RequestFailure();
    // The result is the number of bytes moved, which may be less than asked for; errors are
    // negative.
    return BaseImplMoved(got);
}

HRESULT BaseImpl::write_EEPROM(unsigned address, const std::uint8_t* buffer, unsigned length)
{
    if (!buffer) return E_POINTER;
    if (length == 0) return E_INVALIDARG;
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint32_t got = 0;
    const VendorRequest r{0, transport->EepromWriteRequest(), static_cast<std::uint16_t>(address), 0};
    // VenReq takes one pointer type for both directions, hence the cast; the leading 0 in the
    // request marks the data as outgoing.
    if (!transport->VenReq(r, const_cast<std::uint8_t*>(buffer), length, &got)) return RequestFailure();
    return BaseImplMoved(got);
}

HRESULT BaseImpl::read_UART(std::uint8_t* buffer, unsigned length)
{
    if (!buffer) return E_POINTER;
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint32_t got = 0;
    // The length is cut to 16 bits, so 65537 asks for a single byte. Longer transfers have to be
    // split by the caller.
    if (!transport->VenReq({1, 235, 0, 0}, buffer, length & 0xFFFF, &got)) return RequestFailure();
    return BaseImplMoved(got);
}

HRESULT BaseImpl::write_UART(const std::uint8_t* buffer, unsigned length)
{
    if (!buffer) return E_POINTER;
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint32_t got = 0;
    if (!transport->VenReq({0, 236, 0, 0}, const_cast<std::uint8_t*>(buffer), length & 0xFFFF, &got))
        return RequestFailure();
    return BaseImplMoved(got);
}

HRESULT BaseImpl::feed_Pipe(unsigned pipe)
{
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!transport->VenReq({0, 54, static_cast<std::uint16_t>(pipe), 0}, nullptr, 0, nullptr)) return RequestFailure();
    return S_OK;
}

HRESULT BaseImpl::WriteVendorBlock(const void* buffer, unsigned length, unsigned index)
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    if (transport->VenReq({0, 49, 0, static_cast<std::uint16_t>(index)}, const_cast<void*>(buffer), length, nullptr))
        return S_OK;
    RequestFailure();
    return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
}

HRESULT BaseImpl::ReadVendorStatus()
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    // Starts as a non-zero value, so a request that fails reads as still pending and never as
    // finished. If the failure was a lost device, the next call reports that through NeedDevice.
    std::uint8_t status = 0xFF;
    if (!transport->VenReq({1, 52, 0, 0}, &status, 1, nullptr)) RequestFailure();
    return status != 0 ? E_PENDING : S_OK;
}

HRESULT BaseImpl::SendVendorByte(unsigned value)
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    // The outcome is not looked at: S_OK says that the device could be opened, not that it took
    // the byte.
    transport->VenReq({0, 53, 0, static_cast<std::uint16_t>(value & 0xFF)}, nullptr, 0, nullptr);
    return S_OK;
}

HRESULT BaseImpl::DeviceReset()
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    if (transport->VenReq({0, 48, 0, 0}, nullptr, 0, nullptr)) return S_OK;
    RequestFailure();
    return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
}

HRESULT BaseImpl::ReadVendorBlock(void* buffer, unsigned length, unsigned index)
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint32_t got = 0;
    if (!transport->VenReq({1, 50, 0, static_cast<std::uint16_t>(index)}, buffer, length, &got)) {
        RequestFailure();
        // A failed read gives 0 bytes and not an error code, unlike read_EEPROM. A device lost
        // here shows up as an error on the next call.
        return 0;
    }
    // A count larger than the buffer cannot be right, so it is reported as nothing read.
    return got <= length ? static_cast<HRESULT>(got) : 0;
}

HRESULT BaseImpl::WriteVendorByte(unsigned value)
{
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint8_t scratch = 0;
    // The value travels in the index field of a read request. The one byte that comes back only
    // completes the transfer and is dropped.
    transport->VenReq({1, 51, 0, static_cast<std::uint16_t>(value & 0xFF)}, &scratch, 1, nullptr);
    return S_OK;
}

HRESULT BaseImpl::VenReq(std::uint8_t scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t wIndex,
                         std::uint16_t wValue, void* data, unsigned length, unsigned* transferred)
{
    if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    if (!transport) return E_FAIL;
    // Both words are combined by XOR with a mask made from the session word: a mask of 0x0F0F
    // turns 0x1234 into 0x1D3B. With scramble 0 they are sent as given.
    if (scramble) {
        const std::uint16_t mask = usbdev::CommandMask(transport->SessionWord());
        wValue ^= mask;
        wIndex ^= mask;
    }
    std::uint32_t got = 0;
    // The request structure takes wValue before wIndex, while this method's parameters come the
    // other way round; keep the order when editing either.
    const BOOL ok = transport->VenReq({direction, request, wValue, wIndex}, data, length, &got);
    // Written for failures too, so the caller can see how much moved before the error.
    if (transferred) *transferred = got;
    if (ok) return S_OK;
    RequestFailure();
    return DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
}

// ---- guide port ----------------------------------------------------------------------------------
HRESULT ZarvixImplBase::ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    BaseImpl* self = Owner();
    // A model without the port has nothing to send the pulse to: the capability first.
    if (!(self->Flags() & FLAG_ST4)) return E_NOTIMPL;
    // Directions 0 to 3 need a duration; direction 4 is the one value accepted with a duration of
    // 0.
    if (direction > 4) return E_INVALIDARG;
    if (direction < 4 && durationMs == 0) return E_INVALIDARG;
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = self->NeedDeviceHeld(held); FAILED(hr)) return hr;
    return self->transport->ST4PlusGuide(direction, durationMs);
}

int ZarvixImplBase::ST4PlusGuideState()
{
    BaseImpl* self = Owner();
    std::unique_lock<std::recursive_mutex> held;
    // The flag is tested first, so a model without the port never has its device opened just to
    // answer. Any failure reads as 0.
    if (!(self->Flags() & FLAG_ST4) || FAILED(self->NeedDeviceHeld(held))) return 0;
    return self->transport->Commands().ST4GuideState() ? 1 : 0;
}

HRESULT ST4Part::ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    BaseImpl* self = Owner();
    if (!(self->Flags() & FLAG_ST4)) return E_NOTIMPL;
    if (self->DeviceGone()) return ZARVIX_E_DEVICE_GONE;
    // The pulse goes straight to the transport: this variant neither opens the device nor checks
    // the direction and duration as the ZarvixImplBase one does.
    return self->transport->ST4PlusGuide(direction, durationMs);
}

HRESULT ST4Part::ST4PlusGuideState()
{
    BaseImpl* self = Owner();
    if (!(self->Flags() & FLAG_ST4) || self->DeviceGone()) return S_FALSE;
    // Answers S_OK or S_FALSE where the ZarvixImplBase method gives 1 or 0. Both codes count as
    // success, so compare with S_OK.
    return self->transport->Commands().ST4GuideState() ? S_OK : S_FALSE;
}

// ---- still-image interface ---------------------------------------------------------------
HRESULT StillImagePart::put_StillSize(int width, int height)
{
    // Still sizes are the first stillCount entries of the preview table. With 3 preview and 2
    // still sizes, a match at index 2 is found here and then refused by put_eStillSize.
    const int index = Owner()->FindPreviewIndex(width, height);
    if (index < 0) return E_INVALIDARG;
    return put_eStillSize(static_cast<unsigned>(index));
}

HRESULT StillImagePart::get_StillSize(int* width, int* height)
{
    unsigned index = 0;
    const HRESULT hr = get_eStillSize(&index);
    if (FAILED(hr)) return hr;
    return get_StillResolution(index, width, height);
}

HRESULT StillImagePart::put_eStillSize(unsigned index)
{
    BaseImpl* self = Owner();
    if (index >= self->modelRecord->stillCount) return E_INVALIDARG;
    self->stillIndex = index;
    return S_OK;
}

HRESULT StillImagePart::get_eStillSize(unsigned* index)
{
    BaseImpl* self = Owner();
    if (self->modelRecord->stillCount == 0) return E_INVALIDARG;
    if (!index) return E_POINTER;
    *index = self->stillIndex;
    return S_OK;
}

HRESULT StillImagePart::get_StillResolutionNumber() { return static_cast<HRESULT>(Owner()->modelRecord->stillCount); }

HRESULT StillImagePart::get_StillResolution(unsigned index, int* width, int* height)
{
    BaseImpl* self = Owner();
    if (index >= self->modelRecord->stillCount) return E_INVALIDARG;
    // Reads the shared table through the main interface, so the index has to pass the preview
    // count as well as the still count.
    return static_cast<IZarvix*>(static_cast<ZarvixImplBase*>(self))->get_Resolution(index, width, height);
}

// ---- serial number, internal and version interfaces -----------------------------------------
HRESULT SerialNumberPart::get_SerialNumber(char serial[32])
{
    if (!serial) return E_POINTER;
    BaseImpl* self = Owner();
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = self->NeedDeviceHeld(held); FAILED(hr)) return hr;
    // Read into a local buffer first, so the caller's array is untouched when the read fails. All
    // 32 bytes are copied and no terminator is added.
    char area[32] = {};
    if (!self->HelperSerialArea(area)) return E_FAIL;
    std::memcpy(serial, area, sizeof area);
    return S_OK;
}

HRESULT SerialNumberPart::get_ModelName(char* name)
{
    if (!name) return E_POINTER;
    // A record without a name gives an empty string. The caller's buffer must hold the whole name
    // and its terminator, as no length is passed in.
    const char* model = Owner()->modelRecord->name;
    std::strcpy(name, model ? model : "");
    return S_OK;
}

HRESULT InternalPart::get_FrameTimeout() { return Owner()->grabReason; }

HRESULT InternalPart::QueryTransport(int, int a, int b)
{
    BaseImpl* self = Owner();
    (void)a;
    (void)b;
    // The arguments are ignored and the current preview index is asked about; QueryTransportEx
    // lets the caller name the parameter.
    return self->transport->QueryParam(static_cast<int>(self->previewIndex));
}

HRESULT InternalPart::QueryTransportEx(int which, int, int) { return Owner()->transport->QueryParam(which); }

HRESULT InternalInternalPart::put_NotifyCallback(ZarvixNotifyCallback callback, void* context)
{
    BaseImpl* self = Owner();
    self->notifyCallback = callback;
    self->notifyContext = context;
    return S_OK;
}

HRESULT InternalInternalPart::EnableAutoRecovery(int code)
{
    // Only the code -4 is accepted, here and in DisableAutoRecovery. The setting lives in the
    // transport, not in the camera object.
    if (code != -4) return E_INVALIDARG;
    Owner()->transport->autoRecoveryEnabled_ = 1;
    return S_OK;
}

HRESULT InternalInternalPart::DisableAutoRecovery(int code)
{
    if (code != -4) return E_INVALIDARG;
    Owner()->transport->autoRecoveryEnabled_ = 0;
    return S_OK;
}

HRESULT InternalInternalPart::TransportCall(std::intptr_t a, std::intptr_t b, std::intptr_t c)
{
    // The hook gets a local array, so whatever it writes there is lost when the call returns.
    std::intptr_t values[3] = {a, b, c};
    Owner()->transport->ModelHookA(values);
    return S_OK;
}

HRESULT InternalInternalPart::get_ModelInfo(const ModelRecord** record)
{
    if (!record) return E_POINTER;
    *record = Owner()->modelRecord;
    return S_OK;
}

namespace {

// Versions: at most 15 characters and a terminator, whatever the device sends.
HRESULT BaseImplReadVersion(BaseImpl* self, std::uint8_t request, char version[16])
{
    if (!version) return E_POINTER;
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = self->NeedDeviceHeld(held); FAILED(hr)) return hr;
    char reply[16] = {};
    std::uint32_t got = 0;
    if (!self->transport->VenReq({1, request, 0, 0}, reply, sizeof reply, &got)) {
        self->RequestFailure();
        return self->DeviceGone() ? ZARVIX_E_DEVICE_GONE : E_FAIL;
    }
    // An empty reply counts as a failure, and up to here nothing has been written to the caller's
    // buffer.
    if (got == 0) return E_FAIL;
    const std::uint32_t n = got > 15 ? 15 : got;
    std::memcpy(version, reply, n);
    version[n] = 0;
    return S_OK;
}

} // namespace

HRESULT VersionPart::get_FwVersion(char version[16]) { return BaseImplReadVersion(Owner(), 30, version); }
HRESULT VersionPart::get_HwVersion(char version[16]) { return BaseImplReadVersion(Owner(), 31, version); }

HRESULT VersionPart::get_ProductionDate(char date[10])
{
    if (!date) return E_POINTER;
    BaseImpl* self = Owner();
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = self->NeedDeviceHeld(held); FAILED(hr)) return hr;
    char area[32] = {};
    if (!self->HelperSerialArea(area)) return E_FAIL;
    // "20" and the date digits, characters 2-7 of the serial number.
    date[0] = '2';
    date[1] = '0';
    // A serial number beginning TP123456 gives 20123456. With the terminator nine bytes are
    // written.
    std::memcpy(date + 2, area + 2, 6);
    date[8] = 0;
    return S_OK;
}

HRESULT VersionPart::get_FpgaVersion(char* version)
{
    if (!version) return E_POINTER;
    BaseImpl* self = Owner();
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = self->NeedDeviceHeld(held); FAILED(hr)) return hr;
    std::uint16_t v = 0;
    const HRESULT hr = self->transport->GetFpgaVersion(&v);
    // The high byte is the major number and the low byte the minor: 0x0103 becomes 1.3. The text
    // is written only on success, and the caller must provide 16 bytes.
    if (SUCCEEDED(hr))
        std::snprintf(version, 16, "%hu.%hu", static_cast<unsigned short>(v >> 8),
                      static_cast<unsigned short>(v & 0xFF));
    return hr;
}

HRESULT VersionPart::get_Revision(std::uint16_t* revision)
{
    if (!revision) return E_POINTER;
    BaseImpl* self = Owner();
    std::unique_lock<std::recursive_mutex> held;
    if (HRESULT hr = self->NeedDeviceHeld(held); FAILED(hr)) return hr;
    *revision = self->transport->GetRevision();
    return S_OK;
}

// The void pointer must have been made from a ZarvixImplCallback pointer. That base may lie at
// another address than the BaseImpl itself, and a cast from void cannot correct the difference.
void ZarvixHookExposure(void* callbacks) { static_cast<ZarvixImplCallback*>(callbacks)->OnExposure(); }
void ZarvixHookChrome(void* callbacks) { static_cast<ZarvixImplCallback*>(callbacks)->OnChrome(); }
void ZarvixHookEvent9(void* callbacks) { static_cast<ZarvixImplCallback*>(callbacks)->OnEvent9(); }
void ZarvixHookEvent10(void* callbacks) { static_cast<ZarvixImplCallback*>(callbacks)->OnEvent10(); }

void ZarvixHookTempTint(int temperature, int tint, void* callbacks)
{
    static_cast<ZarvixImplCallback*>(callbacks)->OnTempTint(temperature, tint);
}

void ZarvixHookBlackBalance(const std::uint16_t levels[3], void* callbacks)
{
    static_cast<ZarvixImplCallback*>(callbacks)->OnBlackBalance(levels);
}

// ---- ZarvixImplCallback -----------------------------------------------------------------------
void BaseImpl::RaiseEvent(std::uint32_t event)
{
    // A setter on another thread raises events while a start installs the callback.
    std::unique_lock lock(eventMutex);
    // Function and context are copied together and called after unlocking, so a callback may raise
    // events or install another callback without meeting a lock its own caller holds. A callback
    // replaced at that moment can still run once with its old context, which must therefore
    // outlive the change.
    const ZarvixEventCallback callback = eventCallback;
    void* const context = eventContext;
    lock.unlock();
    if (callback) callback(event, context);
}

void BaseImpl::OnExposure()
{
    // The general event goes out first and the dedicated callback follows, both on the thread that
    // called this method. The other On... methods with a callback keep the same order.
    RaiseEvent(ZARVIX_EVENT_EXPOSURE_CHANGED);
    std::unique_lock lock(balanceCallbackMutex);
    const auto callback = exposureCallback;
    void* const context = exposureContext;
    lock.unlock();
    if (callback) callback(context);
}

void BaseImpl::OnTempTint(int temperature, int tint)
{
    // The event carries only its number; the two values reach just the dedicated callback.
    RaiseEvent(ZARVIX_EVENT_WB_TEMP_TINT);
    std::unique_lock lock(balanceCallbackMutex);
    const auto callback = tempTintCallback;
    void* const context = tempTintContext;
    lock.unlock();
    if (callback) callback(temperature, tint, context);
}

void BaseImpl::OnWhiteBalanceGain(const std::int32_t gains[3])
{
    RaiseEvent(ZARVIX_EVENT_WB_GAINS);
    std::unique_lock lock(balanceCallbackMutex);
    const auto callback = wbGainCallback;
    void* const context = wbGainContext;
    lock.unlock();
    // The caller's array is passed on without a copy, so a callback that needs the gains later
    // should copy them.
    if (callback) callback(gains, context);
}

void BaseImpl::OnChrome()
{
    RaiseEvent(ZARVIX_EVENT_COLOUR_MODE);
    std::unique_lock lock(balanceCallbackMutex);
    const auto callback = chromeCallback;
    void* const context = chromeContext;
    lock.unlock();
    if (callback) callback(context);
}

void BaseImpl::OnBlackBalance(const std::uint16_t levels[3])
{
    RaiseEvent(ZARVIX_EVENT_BLACK_LEVELS);
    std::unique_lock lock(balanceCallbackMutex);
    const auto callback = blackBalanceCallback;
    void* const context = blackBalanceContext;
    lock.unlock();
    if (callback) callback(levels, context);
}

// Flat-field and dark-field changes have no callback of their own here and are announced only as
// events.
void BaseImpl::OnEvent9() { RaiseEvent(ZARVIX_EVENT_FLAT_FIELD_CHANGED); }
void BaseImpl::OnEvent10() { RaiseEvent(ZARVIX_EVENT_DARK_FIELD_CHANGED); }

// ---- window messages ----------------------------------------------------------------------------
BaseImpl::PostMessageFn BaseImpl::ResolvePostMessage()
{
    // The host program exports it; looked up once, as the Windows build loads it by name.
    static const PostMessageFn fn = reinterpret_cast<PostMessageFn>(dlsym(RTLD_DEFAULT, "PostMessageW"));
    return fn;
}

void BaseImpl::PostWindowMessage(std::uint32_t event, void* object)
{
    // The signature matches an event callback, so this function can be installed as one; the
    // context must then be the BaseImpl pointer itself.
    auto* self = static_cast<BaseImpl*>(object);
    std::unique_lock lock(self->eventMutex);
    const std::uint64_t window = self->notifyWindow;
    const std::int32_t message = self->notifyMessage;
    lock.unlock();
    // The event number travels as the message's first parameter and the second is 0. If the host
    // exports no such function, the message is dropped.
    if (PostMessageFn fn = ResolvePostMessage())
        fn(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)), static_cast<UINT>(message), event, 0);
}

// ---- OpenCL slots: the back end answers through the active context ------------------------
// Each slot runs with the command lock held, under which the context is replaced (a switch of
// bit depth, a new resolution): the context it was handed stays alive and whole until it returns.

bool BaseImpl::get_PipelineFlag()
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    return OclGetPipelineFlag(held.context);
}

bool BaseImpl::ProcessFrame(void* clBuffer, const RECT* rect)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    return OclProcessFrame(held.context, clBuffer, rect);
}

void BaseImpl::UploadFrameOcl(const void* host, void* device, int width, int height)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    OclUploadFrame(held.context, host, device, width, height);
}

void* BaseImpl::get_PipelineTable(int index)
{
    const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
    return OclGetPipelineTable(held.context, index);
}

bool BaseImpl::ProcessNextFrame()
{
    // Shared ownership lets several callers process frames together, while a thread that takes
    // this lock exclusively waits until none is inside.
    std::shared_lock<std::shared_mutex> life(oclLifetime);
    OclQueueEntry entry;
    {
        // The queue is locked only while an entry is taken out, so adding frames is not held up by
        // the processing. An empty queue returns false.
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!OclTakeNext(oclQueue, entry)) return false;
    }
    // An entry holds either an image in main memory or an OpenCL buffer; an empty image means the
    // buffer is the one to process.
    if (entry.image.empty()) return ProcessFrame(entry.clBuffer, &entry.rect);
    bool shown;
    {
        // The scope releases the command lock before the queue is locked again, so this method
        // never holds both and sets no order between them.
        const auto held = PLHlperBase::HoldContextOf(pipelineHelper);
        shown = OclShowCpuImage(held.context, entry.image, entry.imageWidth, entry.imageHeight);
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    // The image's memory goes back to the spare list whether or not it was shown, so it can be
    // used again without a new allocation.
    oclSpareImages.push_back(std::move(entry.image));
    return shown;
}

HRESULT BaseImpl::SetSharedTexture(const ZarvixSharedTexture* texture)
{
    // A null pointer resets the descriptor to its default state, which is then copied to the
    // helper as well.
    sharedTexture = texture ? *texture : ZarvixSharedTexture{};
    // PL_Start reads the descriptor from the helper, not from the camera object.
    if (pipelineHelper) {
        // The helper keeps the descriptor as raw storage, so the sizes must agree or the copy
        // would overrun it or leave part of it stale. A change to the structure stops the build
        // here.
        static_assert(sizeof(sharedTexture) == sizeof(pipelineHelper->sharedTexture));
        std::memcpy(pipelineHelper->sharedTexture, &sharedTexture, sizeof(sharedTexture));
    }
    return S_OK;
}
