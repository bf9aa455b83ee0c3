// The USB transport of every camera: opens the device by its id, carries EP0 vendor
// requests and the bridges' register commands, reads frames over the bulk-IN pipe,
// recovers from a failing device, and keeps the region of interest between the camera
// object and the model code. Bridge and model classes override its virtual operations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "transport/BridgeCommands.h"
#include "transport/CcdTableWalker.h"
#include "transport/FrameNode.h"
#include "transport/RoiExchange.h"
#include "transport/RoiRect.h"
#include "usbdev/Device.h"
#include "win/WinTypes.h"

struct ModelRecord;

// One EP0 vendor request: direction 1 = device to host.
struct VendorRequest {
    std::uint8_t direction;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
};

// What ReadFrameData keeps for one frame and hands to Grab.
struct GrabState {
    std::uint8_t* destination;
    std::uint32_t flags; // 2630 accounting: 1 whole blocks, 2 16 KiB multiple, 4 other; 8 short block taken
    std::uint32_t blocksDone;
    std::uint32_t blockCount;
    std::uint32_t frameLength;
    std::uint32_t bytesCopied;
    std::uint32_t blockSize;
    std::uint32_t lastBlockLength;
    std::uint32_t* bytesReturned; // one per transfer slot
    std::size_t capacity;         // bytes the destination holds; nothing is written past it
};

class CEzusb {
public:
    CEzusb(std::uint32_t transferBlockSize, std::uint8_t endpoint, const ModelRecord* record, const char* deviceId,
           std::uint32_t slotCount, std::uint8_t mode2630);
    CEzusb(const CEzusb&) = delete;
    CEzusb& operator=(const CEzusb&) = delete;

    // ---- virtual operations, in the order of the operation table ----
    virtual ~CEzusb();
    virtual HRESULT Trigger(std::uint16_t frames);
    virtual void ApplyTriggerMode();
    virtual void ModelHookA(void* arg);
    virtual HRESULT GetTemperature(std::int16_t* tenths);
    virtual HRESULT SetTemperature(std::int16_t tenths);
    virtual std::uint8_t GetStatusWord();
    virtual int GetField();
    virtual bool IsSpeedDeferred();
    virtual void ModelHookB(void* arg);
    virtual RoiRect AlignRoi(const RoiRect& requested);
    virtual int ApplyRoi(const RoiRect& aligned);
    virtual void OnRoiChanged();
    virtual void IspEnWB(bool on);
    virtual void IspEnBB(bool on);
    virtual void IspSetWB(std::int32_t r, std::int32_t g, std::int32_t b);
    virtual void IspSetBB(std::uint16_t r, std::uint16_t g, std::uint16_t b);
    virtual void IspEnMatrix(bool on);
    virtual void IspSetMatrix(const double matrix[9]);
    virtual BOOL IspSetAWBRect(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    virtual BOOL IspSetAERect(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    virtual void IspSetABBRect(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    // `table` holds at least max(2^bits, 1024) entries.
    virtual void IspSetLut(const std::uint16_t* table, unsigned bits);
    virtual bool HasNewFirmware();
    virtual HRESULT IoControl(unsigned index, unsigned code, unsigned in, unsigned* out);
    virtual int IspReset();
    virtual int IspSetMode(std::uint8_t mode);
    virtual int QueryParam(int which);
    virtual HRESULT GetFpgaVersion(std::uint16_t* version);
    virtual std::uint32_t GetFpgaRevision();
    virtual std::uint8_t EepromWriteRequest();
    virtual std::uint8_t EepromReadRequest();
    virtual HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs);
    virtual BOOL bSysFini();
    virtual bool WaitReady();
    virtual bool Grab(GrabState& state, std::uint32_t slot, void* context);
    // Where block `block` of the frame lies once Grab has taken it whole, so that its read can
    // go straight there instead of through the slot's buffer; null: through the buffer. The
    // default is Grab's own layout (block × block size) for blocks wholly inside the frame,
    // and null when `context` is set, which is how models with a Grab of their own (field
    // reassembly) read. A class whose Grab places blocks elsewhere answers its own.
    virtual std::uint8_t* BlockTarget(const GrabState& state, std::uint32_t block, void* context);

    // ---- plain operations ----
    bool OpenHandle();
    bool Open(bool systemInit);
    void Close();
    void CloseInternalHandle();
    BOOL VenReq(const VendorRequest& request, void* data, std::uint32_t length, std::uint32_t* bytesReturned);
    // One bulk transfer on a raw pipe address (bit 7 set: device to host), waiting at most
    // kPipeTimeoutMs (then LastError() is ERROR_SEM_TIMEOUT); the bytes moved go to
    // `bytesMoved`. `open` runs first under the command lock and makes the device usable
    // (opening it on demand); its failure is the answer, in `openFailure`, and nothing is
    // sent. The transfer then runs on that handle without the command lock, so control
    // requests go on beside it, and a close on another thread waits for it instead of
    // closing the handle in between. FALSE on failure (LastError() says why when `open` passed).
    static constexpr std::uint32_t kPipeTimeoutMs = 3000; // as the control requests'
    BOOL PipeTransfer(std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* bytesMoved,
                      const std::function<HRESULT()>& open, HRESULT* openFailure);
    // `dest` holds 65,536 bytes; the block's length, 0 on any failure.
    std::uint32_t ReadInfoBlock(std::uint8_t* dest);
    int ReadEeprom(std::uint16_t offset, std::uint8_t* buffer, std::uint32_t length);
    std::uint16_t GetRevision();
    HRESULT ResetPort();
    HRESULT ResetPipe();
    HRESULT AbortPipe(std::uint8_t pipe);
    void ResetDevice();
    std::int32_t QueryDriverState();
    void SetDriverMode();
    bool RecoverError31(std::uint32_t error);
    bool TryAutoRecover(std::uint32_t error);

    // Region of interest between the camera object and the model.
    RoiExchange& Roi() { return roi_; }
    // The helper's frame-node step: every call writes the stored region into the node
    // (requested and aligned rectangle), so every node of a stream reads what the camera
    // sends; a new region is aligned, stored and programmed (ApplyRoi) first.
    void TakeRoiIntoNode(FrameNode* node);
    int UpdateRoi();

    // Reads one frame; `capacity` is what `destination` holds. 1 frame, 0 no frame, -1
    // time-out or wait failure, -2 stopped, -3 device gone, -4 device failure persists.
    int ReadFrameData(std::uint8_t* destination, HANDLE stopEvent, std::uint32_t blockSize, std::uint32_t frameLength,
                      std::uint32_t timeoutMs, std::uint32_t blockCount, void* context, std::size_t capacity);
    // Whole frames ReadFrameData has read since the transport was made, and when the last one
    // came (microseconds of the monotonic clock): what stamps a frame whose camera sends no
    // number or time of its own.
    std::uint32_t FramesRead() const { return framesRead_.load(); }
    std::uint64_t LastFrameArrivalUs() const { return lastArrivalUs_.load(); }

    // The trigger-mode change of the bridges with a DMA engine: free run (0xFFFF) in video
    // mode, else stopped (0), through the model's Trigger; 20 ms; DMA clear; 30 ms.
    void ApplyTriggerModeDmaClear();
    // The bridges' register commands and queries.
    BridgeCommands& Commands() { return commands_; }
    const BridgeCommands& Commands() const { return commands_; }
    // The CCD models' timing tables and their walks.
    CcdTableWalker& CcdWalker() { return ccdWalker_; }

    // Serialises commands: every request takes it, and models hold it around their
    // multi-command sequences. Opening and closing the device take it too, so a request on
    // another thread never runs on a handle or transfer buffers being replaced. Recursive;
    // never held across a bulk read.
    std::unique_lock<std::recursive_mutex> LockCommands() { return std::unique_lock<std::recursive_mutex>(cmdLock_); }

    // ---- state read and written by the camera object and the models ----
    // Read without the command lock by setters that decide whether to send anything.
    bool IsHandleValid() const { return handleValid_.load(); }
    bool IsOpen() const { return openFlag_.load() != 0; }
    void SetOpenFlag(bool on) { openFlag_.store(on ? 1 : 0); }
    std::uint16_t SessionWord() const { return sessionWord_; }
    std::uint16_t ProductId() const { return productId_; }
    // Opens (claims) the device a camera id names ("<instance>-<pid>" or a device path);
    // null with the error when it cannot, kErrBusy when another handle holds it.
    static std::unique_ptr<usbdev::Device> OpenDeviceById(const char* id, std::uint32_t* error,
                                                          std::uint16_t* productId, std::uint8_t* driverMode);
    bool DriverMode() const { return driverMode_ != 0; }
    std::uint32_t LastError() const { return lastError_; }
    const char* DeviceId() const { return deviceId_; }

    const ModelRecord* modelRecord_;
    std::uint32_t transferBlockSize_;
    std::uint32_t slotCount_;
    std::uint8_t endpoint_;
    std::uint8_t mode2630_;
    // Changed by the caller's thread while the streaming threads are stopped, read by those
    // threads and by other callers' setters at any time.
    std::atomic<std::uint8_t> triggerMode_{0};
    std::uint8_t autoRecoveryEnabled_ = 0;
    std::uint8_t deviceFlag_ = 0;
    std::uint8_t firmwareRevision_ = 0;
    // Set by the caller's thread (an option, a parameter set) while the grabber reads it at
    // its start.
    std::atomic<std::uint8_t> binningFactor_{1};

protected:
    // The bytes the slot's last read brought: its transfer buffer, or the frame itself when
    // the read went straight into place (BlockTarget).
    std::uint8_t* SlotBuffer(unsigned slot) const { return landing_[slot] ? landing_[slot] : buffers_[slot]; }
    void ReleaseTransfers();

private:
    int DrainReads(HANDLE stopEvent, std::uint32_t timeoutMs, bool* busy);
    int FinishNegative(int result, bool* busy);
    // Waits until no read in flight writes into the frame any more.
    void SettleFrameReads(const bool* busy);

    char deviceId_[260] = {};
    std::uint8_t error31Done_ = 0;
    std::uint32_t lastAutoRecovery_ = 0;
    std::atomic<std::uint8_t> openFlag_{0};
    std::uint8_t timedOut_ = 0;
    std::uint16_t sessionWord_;
    std::uint16_t productId_ = 0;
    std::uint8_t driverMode_ = 1;
    // The file handle: replaced only under the command lock, once no raw pipe transfer uses
    // it (ReplaceDevice).
    std::unique_ptr<usbdev::Device> device_;
    std::atomic<bool> handleValid_{false};
    bool winUsbOpen_ = false; // the WinUSB interface handle
    std::uint8_t* buffers_[usbdev::kMaxReadSlots] = {};
    // Where each slot's read puts its bytes: its buffer or a place in the frame being read.
    std::uint8_t* landing_[usbdev::kMaxReadSlots] = {};
    HANDLE events_[usbdev::kMaxReadSlots] = {};
    RoiExchange roi_;
    BridgeCommands commands_{*this};
    CcdTableWalker ccdWalker_{*this};
    std::int32_t retryBudget_;
    std::atomic<std::uint32_t> lastError_{0};
    std::atomic<std::uint32_t> framesRead_{0};
    std::atomic<std::uint64_t> lastArrivalUs_{0};
    std::recursive_mutex cmdLock_;
    // Raw pipe transfers one at a time. Taken only by PipeTransfer, first: before the command
    // lock and pipeUseLock_, so a transfer waiting for the one before it blocks no command.
    std::mutex pipeLock_;
    // The raw pipe transfer running on device_ (one at most), and whether the handle is
    // being replaced: a transfer waits for no command, and a close waits for the transfer.
    std::mutex pipeUseLock_;
    std::condition_variable pipeUseDone_;
    bool pipeInUse_ = false;
    // Under the command lock: the handle becomes `device` once no pipe transfer uses the old one.
    void ReplaceDevice(std::unique_ptr<usbdev::Device> device);
};
