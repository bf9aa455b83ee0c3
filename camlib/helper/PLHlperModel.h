// The pipeline-helper half of a model's hardware class. A model class `CModel` derives
// from its transport bridge (a CEzusb) and from PLHlper<CModel>; the helper reaches the
// transport of the same object through CModel, so the helper slots every model shares
// are written once here. PLHlperCcd<CModel> adds the bodies of the CCD family (AD9928
// front end). Either part can destroy the whole object: both bases have virtual
// destructors, and the helper part goes first, then the transport closes.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "helper/PLHlperBase.h"
#include "transport/Ezusb.h"
#include "transport/EzusbSony.h"
#include "zarvix.h"
#include "zarvix_flags.h"

// Bit depth of the on-camera tone table for a model's flags.
inline unsigned ModelLutBits(std::uint64_t flags)
{
    if (flags & FLAG_RGB888) return 24;
    if (flags & FLAG_RAW16) return 16;
    if (flags & FLAG_RAW14) return 14;
    if (flags & (FLAG_RAW12 | FLAG_CMY12)) return 12;
    if (flags & FLAG_RAW10) return 10;
    return 8;
}

// Width and height of a frame after software binning by the low 7 bits of `binning`,
// kept even.
inline void BinnedFrameSize(std::int32_t w, std::int32_t h, std::uint8_t binning, std::int32_t* width,
                            std::int32_t* height)
{
    const int k = binning & 0x7F;
    if (k > 1) {
        w = (w / k) & ~1;
        h = (h / k) & ~1;
    }
    if (width) *width = w;
    if (height) *height = h;
}

template <class CModel> class PLHlper : public PLHlperBase {
public:
    using PLHlperBase::PLHlperBase;

    bool get_ModelTimingFlag() override
    {
        const ModelRecord* r = T().modelRecord_;
        return r && (r->flags & FLAG_USB3);
    }
    std::uint8_t get_TriggerMode() override { return T().triggerMode_; }
    RECT get_AlignedRoi(RECT* out) override
    {
        const RoiRect a = T().AlignRoi(T().Roi().Pending());
        RECT r{a.left, a.top, a.right, a.bottom};
        if (out) *out = r;
        return r;
    }
    RECT get_PendingRoi(RECT* out) override
    {
        const RoiRect p = T().Roi().Pending();
        RECT r{p.left, p.top, p.right, p.bottom};
        if (out) *out = r;
        return r;
    }
    void put_HZHook(std::int32_t mode) override { put_HZ(mode); }
    std::unique_lock<std::recursive_mutex> HoldCommands() override { return T().LockCommands(); }
    void put_Roi(FrameNode* node) override
    {
        auto lock = T().LockCommands();
        T().TakeRoiIntoNode(node);
    }
    void IspSetMatrix(const double matrix[9]) override { T().IspSetMatrix(matrix); }
    void IspSetWB(const std::int32_t gains[3]) override { T().IspSetWB(gains[0], gains[1], gains[2]); }
    void IspSetBB(const std::uint16_t offsets[3]) override { T().IspSetBB(offsets[0], offsets[1], offsets[2]); }
    void IspSetLut(const void* curve) override
    {
        T().IspSetLut(static_cast<const std::uint16_t*>(curve), ModelLutBits(modelFlags));
    }
    void IspSetAWBRect(std::uint16_t x, std::uint16_t w, std::uint16_t y, std::uint16_t h) override
    {
        T().IspSetAWBRect(x, w, y, h);
    }
    void IspSetAERect(std::uint16_t x, std::uint16_t w, std::uint16_t y, std::uint16_t h) override
    {
        T().IspSetAERect(x, w, y, h);
    }
    void IspSetABBRect(std::uint16_t x, std::uint16_t w, std::uint16_t y, std::uint16_t h) override
    {
        T().IspSetABBRect(x, w, y, h);
    }
    bool HasNewFirmware() override { return T().HasNewFirmware(); }
    // The applied region once a changed pending one is taken is the pending one; reading it
    // leaves the change for put_Roi to program.
    void get_FrameSize(std::int32_t* width, std::int32_t* height) override
    {
        const RoiRect roi = T().Roi().Pending();
        std::int32_t w = static_cast<std::int32_t>(frameWidth), h = static_cast<std::int32_t>(frameHeight);
        if (!roi.IsEmpty()) {
            w = roi.right - roi.left;
            h = roi.bottom - roi.top;
        }
        BinnedFrameSize(w, h, T().binningFactor_, width, height);
    }
    void IspEnWB(bool on) override { T().IspEnWB(on); }
    void IspEnMatrix(bool on) override { T().IspEnMatrix(on); }
    std::uint32_t ReadInfoBlock(std::uint8_t* buffer) override { return T().CEzusb::ReadInfoBlock(buffer); }
    void get_DefaultParams(ParameterSet* record) override { DefaultParamsWith(record, 2, 0); }
    // The factory defaults at speed level `speed` and fan level `fan`.
    void DefaultParamsWith(ParameterSet* record, std::uint16_t speed, std::uint16_t fan)
    {
        if (!record) return;
        record->triggerExposure = 5000000;
        record->videoExposure = exposureDefault;
        record->speed = static_cast<std::uint8_t>(speed);
        record->fan = static_cast<std::uint8_t>(fan);
        record->coolerTarget = 0;
        if (modelFlags & FLAG_BLACKLEVEL) record->blackLevel = 3;
    }
    // The end of a model helper's construction: the stored parameters, the pipeline, and on
    // a camera with a registry path the black balance of the current format in its context.
    void LoadStoredStateAndInit()
    {
        LoadParameters();
        PLInit(nullptr, 0, 0);
        if (registryPath) {
            std::uint16_t triple[3] = {};
            LoadBlackBalance(triple, pixelFormat);
            if (PLContext* ctx = ActiveContext())
                for (int i = 0; i < 3; ++i) ctx->settings.blackLevel[i] = triple[i];
        }
    }
    std::uint8_t get_Binning() override { return T().binningFactor_; }
    void put_Binning(std::uint8_t binning) override { T().binningFactor_ = binning; }
    std::int32_t PLModelHookD() override { return 0; }

    // Holds the transport's command lock for one slot body of the model. Parameter-changed
    // callbacks raised inside are delivered when the outermost hold ends, after the lock is
    // released.
    class Hold {
    public:
        explicit Hold(PLHlper& h) : h_(h), lock_(h.T().LockCommands())
        {
            if (h_.holdDepth_++ == 0) h_.holder_ = std::this_thread::get_id();
        }
        ~Hold()
        {
            const bool outermost = --h_.holdDepth_ == 0;
            const bool fire = outermost && h_.notifyPending_;
            if (fire) h_.notifyPending_ = false;
            if (outermost) h_.holder_ = std::thread::id{};
            lock_.unlock();
            if (fire) CameraHooks::Raise(h_.Hooks().parameterChangedHook);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PLHlper& h_;
        std::unique_lock<std::recursive_mutex> lock_;
    };
    // Raises the parameter-changed callback now, or when the outermost hold ends.
    void NotifyParameterChanged()
    {
        const PLHelperHook<PLHelperNotify> hook = this->Hooks().parameterChangedHook.Get();
        if (!hook.fn) return;
        if (holdDepth_ > 0)
            notifyPending_ = true;
        else
            hook.fn(hook.context);
    }
    // True while the calling thread holds the command lock through a Hold.
    bool HeldByThisThread() const { return holder_.load() == std::this_thread::get_id(); }

    // The open of the bridges that report a driver state: the transport without its system
    // start, the driver state (negative: no open; 0: reset, 30 ms, driver mode), then system
    // inits 1, 0 and 1, each of which must succeed; `afterInits` reads what the model decides
    // at open before the open is marked. A failed open closes the transport again, so a failed
    // start leaves no handle or buffers behind and the next call begins afresh.
    template <class AfterInits> bool OpenDeviceDriverState(AfterInits&& afterInits)
    {
        if (OpenDriverState(afterInits)) {
            this->AfterOpen();
            return true;
        }
        return T().IsOpen();
    }
    // The same open without the helper's after-open step, for a model that opens on demand
    // from its setters: true only when this call opened the transport (false when it was open
    // already, or when the open failed and closed it again).
    template <class AfterInits> bool OpenDriverState(AfterInits&& afterInits)
    {
        CEzusb& t = T();
        Hold hold(*this);
        if (t.IsOpen()) return false;
        if (!t.Open(false)) {
            t.Close();
            return false;
        }
        const std::int32_t state = t.QueryDriverState();
        bool ok = state >= 0;
        if (ok && state == 0) {
            t.ResetDevice();
            Sleep(30);
            t.SetDriverMode();
        }
        ok = ok && t.Commands().bSystemInit(1) && t.Commands().bSystemInit(0) && t.Commands().bSystemInit(1);
        if (!ok) {
            t.Close();
            return false;
        }
        afterInits();
        t.SetOpenFlag(true);
        return true;
    }

    // Recovery after a lost transfer. The notification (code -4, reached through the
    // transport's ModelHookA on whatever thread reports it) only records that the sensor
    // must be brought up again; the grabber thread does it before its next frame read, so
    // no port reset or bring-up runs under a bulk transfer in flight. Repeated requests
    // before it runs give one recovery; a stop drops a pending one.
    // `bringUp` is the family's sensor bring-up (false: its probe failed, and speed and
    // gain are then left as they were).
    void SetRecoveryBringUp(std::function<bool()> bringUp) { recoveryBringUp_ = std::move(bringUp); }
    void RequestRecovery(const void* hookArgs)
    {
        const auto* args = static_cast<const std::intptr_t*>(hookArgs);
        if (!args || args[0] != -4 || !T().IsHandleValid() || !recoveryBringUp_) return;
        recoveryPending_.store(true);
    }
    void ClearPendingRecovery() { recoveryPending_.store(false); }
    bool RecoveryPending() const { return recoveryPending_.load(); }
    void RunDeferredWork() override
    {
        if (!recoveryPending_.exchange(false)) return;
        Hold hold(*this);
        if (!T().IsHandleValid()) return;
        T().ResetPort();
        Sleep(50);
        if (!recoveryBringUp_()) return;
        this->put_Speed(this->speedLevel, true);
        this->ApplyGain();
    }

protected:
    CEzusb& T() { return static_cast<CEzusb&>(static_cast<CModel&>(*this)); }
    CModel& M() { return static_cast<CModel&>(*this); }

private:
    int holdDepth_ = 0;
    std::atomic<std::thread::id> holder_{};
    bool notifyPending_ = false;
    std::atomic<bool> recoveryPending_{false};
    std::function<bool()> recoveryBringUp_;
};

// Helper bodies of the CCD family on CEzusbSonyCcd (slots 1, 2, 4, 5, 12, 15).
template <class CModel> class PLHlperCcd : public PLHlper<CModel> {
public:
    using Base = PLHlper<CModel>;
    using Base::Base;

    bool OpenDevice() override { return OpenDeviceSonyCcd(); }

    // The family open: the transport with its system start, then the identity word 0xFFFF
    // polled until it answers 0x9928 (30 ms after a miss, 2000 ms at most). `systemInitOne`:
    // a system init 1 first (its failure ends the open); `pauseFirst`: 100 ms before each
    // read. A failed open closes the transport again.
    bool OpenDeviceSonyCcd(bool systemInitOne = false, bool pauseFirst = false)
    {
        CEzusb& t = this->T();
        bool openedHere = false;
        {
            auto lock = t.LockCommands();
            if (!t.IsOpen()) {
                if (!t.Open(true) || (systemInitOne && !t.Commands().bSystemInit(1))) {
                    t.Close();
                    return false;
                }
                const DWORD start = GetTickCount();
                while (t.IsHandleValid()) {
                    if (pauseFirst) Sleep(100);
                    std::uint8_t b[4] = {};
                    std::uint32_t n = 0;
                    if (t.VenReq({1, 12, 0, 0xFFFF}, b, 4, &n) && n >= 4 &&
                        ((std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]) == 0x9928) {
                        t.SetOpenFlag(true);
                        openedHere = true;
                        break;
                    }
                    if (GetTickCount() - start >= 2000) break;
                    if (!pauseFirst) Sleep(30);
                }
                // A transport left with its handle after a failed identity poll would leak it
                // on the next on-demand open.
                if (!t.IsOpen()) t.Close();
            }
        }
        if (openedHere) this->AfterOpen();
        return t.IsOpen();
    }

    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*, HANDLE stopEvent,
                           bool) override
    {
        return ReadFrameSonyCcd(node, width, height, stopEvent, width * 256);
    }
    // One frame of `width` x `height` samples and the 4-byte tail, read in `blockSize`
    // pieces; no time-out in a trigger mode.
    std::int32_t ReadFrameSonyCcd(FrameNode* node, std::uint32_t width, std::uint32_t height, HANDLE stopEvent,
                                  std::uint32_t blockSize)
    {
        if (!node || !node->buffer) return -1;
        node->data = node->buffer;
        const std::uint32_t bytes = IsHighBitDepthCode(node->pixelFormat) ? 2 : 1;
        const std::uint32_t length = width * height * bytes + 4;
        const std::uint32_t timeout = this->T().triggerMode_ ? INFINITE : this->exposureMax / 1000 + 3000;
        return this->T().ReadFrameData(node->buffer, stopEvent, blockSize, length, timeout, 0, nullptr,
                                       this->rawFrameBufferSize);
    }

    void PLModelHookA(bool highBitDepth) override
    {
        auto lock = this->T().LockCommands();
        this->T().Commands().bFX3WriteAD9928(0x5000, highBitDepth ? 1 : 0);
        this->put_Speed(this->speedLevel, true);
    }

    HRESULT put_BlackLevelHw(std::uint16_t level) override
    {
        const std::uint32_t v = IsHighBitDepthCode(this->pixelFormat) ? level : level * 64u;
        return this->T().Commands().bFX3WriteAD9928(262, v) ? S_OK : E_FAIL;
    }

    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        return this->T().Commands().bFX3WriteAD9928(261, CcdGainCode(percent)) ? S_OK : E_FAIL;
    }

    // AD9928 gain code of a gain in percent (never negative).
    static std::uint32_t CcdGainCode(std::uint16_t percent)
    {
        if (percent == 0) return 0;
        const double code = (20.0 * std::log10(percent * 2.8 / 100.0) - 5.75) / 0.0358;
        return code > 0 ? static_cast<std::uint32_t>(code) : 0;
    }
};
