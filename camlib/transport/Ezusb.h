// The USB transport of every camera: opens the device by its id, carries EP0 vendor
// requests and the bridges' register commands, reads frames over the bulk-IN pipe,
// recovers from a failing device, and keeps the region of interest between the camera
// object and the model code. Bridge and model classes override its virtual operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "transport/FrameNode.h"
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

// One entry of a CCD register table: register 0xFFFF pauses `value` milliseconds.
struct CcdRegisterPair {
    std::uint32_t reg;
    std::uint32_t value;
};
struct CcdRegisterTable {
    const CcdRegisterPair* pairs = nullptr;
    std::size_t count = 0;
};
// A CCD model's four tables: the main and second table in 5-byte and in 2-word form.
struct CcdRegisterTables {
    CcdRegisterTable main5, main2, second5, second2;
};

// A table position whose pair the maker's data leaves open: bit 31 of the register code,
// the low 16 bits the register number where the table's layout fixes it (0xFFFF where it
// does not). The walker never sends such a pair; it counts it.
constexpr std::uint32_t kCcdUnknownPair = 0x80000000u;
constexpr bool CcdPairUnknown(const CcdRegisterPair& p) { return (p.reg & kCcdUnknownPair) != 0; }

// How a table walk writes each timing register.
enum class CcdWriteForm : std::uint8_t {
    FiveByte, // WriteRegisterEx, the whole 12-bit register code
    TwoWord,  // the 2-word request, the register cut to its low 8 bits
    ByFlag,   // the 5-byte form when the model flag byte is set, else the 2-word form
};

// A register a walk writes from the speed index: `fast` at the fast level, else `slow`.
struct CcdSpeedRule {
    bool on = false;
    std::uint32_t fast = 0, slow = 0;
};

// The rules a table walk applies. The defaults are the plain walk: pause 0xFFFF, register
// 48 as the pixel-clock select (0 at speed index 1, else 1), every other pair as stored.
struct CcdWalkRules {
    CcdWriteForm form = CcdWriteForm::ByFlag;
    std::uint32_t pauseCode = 0xFFFF;
    // The pixel-clock entry: written to register 48 as 0 at `fastLevel`, else 1; with
    // `clockStored` the stored value goes out instead. 0 = the table has none.
    std::uint32_t clockCode = 48;
    std::uint32_t fastLevel = 1;
    bool clockStored = false;
    CcdSpeedRule reg54, reg55;
    // The exposure and gain substitution codes of the full-readout tables of the first
    // revision (0xFF05/0xFF63 in the 5-byte form, 0xFF01/0xFF62 in the 2-word form).
    bool substitutions = false;
    // Control registers around the table: 8 := 0 first; after the table 0-7 := `controls`,
    // the latch (9 := 1, 10 ms, 9 := 0), 12 := `ctrl12` when `writeCtrl12`, 8 := `runMode`.
    // A control write with a bad status is traced and the walk goes on.
    bool controlFrame = false;
    std::uint16_t controls[8] = {};
    bool writeCtrl12 = false;
    std::uint16_t ctrl12 = 0;
    std::uint16_t runMode = 1;
};

// What the substitution codes write in place of the table's values.
struct CcdSubstitution {
    bool useTableValues = true;
    std::uint32_t wholePeriods = 0, shutterLines = 0, gainCode = 0;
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
    // `bytesMoved`. FALSE with LastError() on failure. The command lock is not held meanwhile.
    static constexpr std::uint32_t kPipeTimeoutMs = 3000; // as the control requests'
    BOOL PipeTransfer(std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* bytesMoved);
    BOOL bSystemInit(std::uint8_t value);
    std::uint8_t ReadFirmwareRevision();
    bool ReadFlag46();
    // `dest` holds 65,536 bytes; the block's length, 0 on any failure.
    std::uint32_t ReadInfoBlock(std::uint8_t* dest);
    int ReadEeprom(std::uint16_t offset, std::uint8_t* buffer, std::uint32_t length);
    float ReadTemperature();
    std::uint16_t GetRevision();
    bool ST4GuideState();
    HRESULT ResetPort();
    HRESULT ResetPipe();
    HRESULT AbortPipe(std::uint8_t pipe);
    void ResetDevice();
    std::int32_t QueryDriverState();
    void SetDriverMode();
    bool RecoverError31(std::uint32_t error);
    bool TryAutoRecover(std::uint32_t error);

    // Region of interest between the camera object and the model.
    RoiRect GetPendingRoi();
    void SetPendingRoi(const RoiRect& roi); // stores it and marks it new
    void ResetRoi();
    bool TakePendingRoi(RoiRect* applied, RoiRect* aligned, bool force);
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

    // ---- register commands ----
    BOOL bFX2WriteFPGA(std::uint16_t address, std::uint16_t value);
    BOOL bFX2WriteFPGAObscure(std::uint16_t address, std::uint16_t value);
    BOOL bFX2WriteFpga(std::uint16_t address, std::uint16_t value);
    BOOL bFX2ReadFPGA(std::uint16_t address, std::uint16_t* value);
    BOOL bFX2WriteFPGAV2(std::uint16_t address, std::uint16_t value);
    BOOL bFX2ReadFPGAV2(std::uint16_t address, std::uint16_t* value);
    BOOL bFX2WriteSony(std::uint16_t reg, std::uint16_t value);
    BOOL bFX2WriteSonyBitdepth(std::uint16_t ignored, std::uint16_t value);
    BOOL bFX2WriteSonyMode(std::uint16_t ignored, std::uint16_t value);
    BOOL bFX3WriteSonyI2C(std::uint16_t reg, std::uint16_t value);
    BOOL bFX3WriteSonySPI(std::uint16_t reg, std::uint16_t data);
    // A sensor register over the Sony I2C link (request 39, not scrambled): the register's
    // byte and the link's status byte. A failed transfer answers FALSE and leaves both
    // untouched; a status other than 8 is traced, and the byte is still handed over.
    BOOL bFX3ReadSonyI2C(std::uint16_t reg, std::uint8_t* value, std::uint8_t* status);
    BOOL bFX3WritePanasSPI(std::uint16_t reg, std::uint16_t data);
    BOOL bFX3WriteAD9928(std::uint16_t address, std::uint32_t value);
    BOOL bFX3DMAClear();
    // The trigger-mode change of the bridges with a DMA engine: free run (0xFFFF) in video
    // mode, else stopped (0), through the model's Trigger; 20 ms; DMA clear; 30 ms.
    void ApplyTriggerModeDmaClear();
    BOOL bFX2WriteResMode(std::uint16_t ignored, std::uint16_t mode);
    BOOL WriteRegister(std::uint32_t reg, std::uint32_t value);
    BOOL WriteRegisterEx(std::uint32_t reg, std::uint32_t value);
    void IspSetDebayer(int value);
    void IspSetBayer(int value);
    // The sensor default sequence of the reference sensor family (86 writes).
    bool WriteSensorDefaults();
    // Its two parts, each followed by 5 ms: the fixed group (39 writes) and the register list
    // (47 pairs), which some models write apart.
    bool WriteSensorDefaultsGroup();
    bool WriteSensorDefaultsList();
    bool LoadRegisterTable(bool useTableValues, std::uint32_t a, std::uint32_t b, std::uint32_t c);
    bool LoadRegisterTableB();
    // Walks a timing table under the command lock with `rules`: pauses, rule-driven entries,
    // the known pairs; unknown pairs are skipped and counted (trace under 0x200). The first
    // failed timing write ends the walk with false; nothing after it is sent.
    bool WalkRegisterTable(const CcdRegisterTable& table, const CcdWalkRules& rules, const CcdSubstitution& sub = {});
    // Unknown pairs the last walk skipped.
    std::uint32_t SkippedCcdPairs() const { return ccdSkipped_; }
    // The 2-word timing write (8-bit register, 24-bit value), whatever the flag byte says.
    BOOL WriteRegister2Word(std::uint32_t reg, std::uint32_t value);

    // Serialises commands: every request takes it, and models hold it around their
    // multi-command sequences. Recursive; never held across a bulk read.
    std::unique_lock<std::recursive_mutex> LockCommands() { return std::unique_lock<std::recursive_mutex>(cmdLock_); }

    // ---- state read and written by the camera object and the models ----
    bool IsHandleValid() const { return device_ != nullptr; }
    bool IsOpen() const { return openFlag_ != 0; }
    void SetOpenFlag(bool on) { openFlag_ = on ? 1 : 0; }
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
    std::uint8_t modelFlagByte_ = 0;
    // CCD models: their register tables and the speed index the walker reads.
    const CcdRegisterTables* ccdTables_ = nullptr;
    std::uint32_t ccdSpeedIndex_ = 0;

protected:
    // The bytes the slot's last read brought: its transfer buffer, or the frame itself when
    // the read went straight into place (BlockTarget).
    std::uint8_t* SlotBuffer(unsigned slot) const { return landing_[slot] ? landing_[slot] : buffers_[slot]; }
    // A status-byte command: request in with one reply byte, success on status 8.
    BOOL StatusCommand(const char* name, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       bool traceTransferFailure = true);
    std::uint16_t Mask() const;
    void ReleaseTransfers();

private:
    // Entries [first, end) of the sensor defaults, then 5 ms.
    bool WriteSensorDefaultsPart(int first, int end);
    int DrainReads(HANDLE stopEvent, std::uint32_t timeoutMs, bool* busy);
    int FinishNegative(int result, bool* busy);
    // Waits until no read in flight writes into the frame any more.
    void SettleFrameReads(const bool* busy);

    char deviceId_[260] = {};
    std::uint8_t error31Done_ = 0;
    std::uint32_t lastAutoRecovery_ = 0;
    std::uint8_t openFlag_ = 0;
    std::uint8_t timedOut_ = 0;
    std::uint16_t sessionWord_;
    std::uint16_t productId_ = 0;
    std::uint8_t driverMode_ = 1;
    std::unique_ptr<usbdev::Device> device_; // the file handle
    bool winUsbOpen_ = false;                // the WinUSB interface handle
    std::uint8_t* buffers_[usbdev::kMaxReadSlots] = {};
    // Where each slot's read puts its bytes: its buffer or a place in the frame being read.
    std::uint8_t* landing_[usbdev::kMaxReadSlots] = {};
    HANDLE events_[usbdev::kMaxReadSlots] = {};
    std::uint8_t roiDirty_ = 0;
    std::mutex roiLock_;
    RoiRect pendingRoi_, appliedRoi_, alignedRoi_;
    std::int32_t retryBudget_;
    std::uint32_t lastError_ = 0;
    std::atomic<std::uint32_t> ccdSkipped_{0};
    std::atomic<std::uint32_t> framesRead_{0};
    std::atomic<std::uint64_t> lastArrivalUs_{0};
    std::recursive_mutex cmdLock_;
    // Raw pipe transfers one at a time, and the device handle not replaced under one.
    std::mutex pipeLock_;
};
