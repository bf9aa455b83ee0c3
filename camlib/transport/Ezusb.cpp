/*
 * Opens a camera's USB device, brings it up and down, and sends the requests that the default
 * operation bodies and the model classes build on. Open runs OpenHandle, creates the events and
 * buffers, waits in WaitReady and then toggles the system init; Close sends its farewell requests
 * while the handle still exists. VenReq takes the recursive command lock itself, so a method may
 * hold that lock around a sequence and still call it. The handle changes only in ReplaceDevice,
 * which also waits for a transfer started by PipeTransfer. Grab and BlockTarget share one frame
 * layout and have to change together.
 */
#include "transport/Ezusb.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "services/LibraryEntry.h"
#include "usbdev/DeviceList.h"
#include "win/Events.h"

namespace {

constexpr std::uint32_t kTraceErrors = PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE;
constexpr std::uint32_t kTraceAll = PRIVFLAG_TRACE;

// The session word: low 16 bits of the first MT19937 output seeded with the time in
// 100-nanosecond units.
std::uint16_t DrawSessionWord()
{
    // Only the low 32 bits of this count reach the seed, and they wrap about every 429 seconds
    // (2^32 × 100 ns). The word therefore varies from object to object but is not guaranteed
    // unique.
    auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() /
        100;
    std::mt19937 gen(static_cast<std::uint32_t>(ticks));
    return static_cast<std::uint16_t>(gen());
}

bool ParsePathIds(const char* id, unsigned* vid, unsigned* pid)
{
    unsigned short v = 0, p = 0;
    if (std::sscanf(id, "\\\\?\\usb#vid_%4hx&pid_%4hx", &v, &p) == 2 ||
        std::sscanf(id, "\\\\?\\USB#VID_%4hx&PID_%4hx", &v, &p) == 2) {
        *vid = v;
        *pid = p;
        return true;
    }
    return false;
}

} // namespace

// Touches no device. The slot count is clamped because events_, buffers_ and landing_ are fixed
// arrays of kMaxReadSlots. slotCount_ is declared before retryBudget_ and so is ready when the
// budget is computed from it: 4 slots give 5.
CEzusb::CEzusb(std::uint32_t transferBlockSize, std::uint8_t endpoint, const ModelRecord* record, const char* deviceId,
               std::uint32_t slotCount, std::uint8_t mode2630)
    : modelRecord_(record), transferBlockSize_(transferBlockSize),
      slotCount_(std::min<std::uint32_t>(slotCount, usbdev::kMaxReadSlots)), endpoint_(endpoint), mode2630_(mode2630),
      sessionWord_(DrawSessionWord()), retryBudget_(static_cast<std::int32_t>(slotCount_) + 1)
{
    // An id longer than 259 characters is cut. A null id leaves the field empty, which
    // OpenDeviceById later answers with kErrNotFound.
    if (deviceId) std::snprintf(deviceId_, sizeof deviceId_, "%s", deviceId);
}

// By now the derived parts are gone, so Close reaches this class's bSysFini and no override. A
// class that needs its own version to run must call Close in its own destructor.
CEzusb::~CEzusb() { Close(); }

// ---- default bodies ----
HRESULT CEzusb::Trigger(std::uint16_t) { return E_NOTIMPL; }
void CEzusb::ApplyTriggerMode() {}
void CEzusb::ModelHookA(void*) {}
HRESULT CEzusb::GetTemperature(std::int16_t*) { return E_NOTIMPL; }
HRESULT CEzusb::SetTemperature(std::int16_t) { return E_NOTIMPL; }
std::uint8_t CEzusb::GetStatusWord() { return deviceFlag_; }
int CEzusb::GetField() { return 1; }
bool CEzusb::IsSpeedDeferred() { return false; }
void CEzusb::ModelHookB(void*) {}
// Answers a value-initialised rectangle whatever was requested, and the default ApplyRoi programs
// nothing, so a model with a region of interest overrides both.
RoiRect CEzusb::AlignRoi(const RoiRect&) { return RoiRect{}; }
int CEzusb::ApplyRoi(const RoiRect&) { return 0; }
void CEzusb::OnRoiChanged() {}

void CEzusb::IspEnWB(bool on)
{
    if (TraceOn(kTraceAll)) PrintMessage("IspEnWB = %s", on ? "true" : "false");
    Commands().bFX2WriteFPGAV2(0xFC00, on ? 1 : 0);
}

// Only traces: like IspSetBB and IspSetABBRect, it sends nothing to the device unless a class
// overrides it.
void CEzusb::IspEnBB(bool on)
{
    if (TraceOn(kTraceAll)) PrintMessage("IspEnBB = %s", on ? "true" : "false");
}

void CEzusb::IspSetWB(std::int32_t r, std::int32_t g, std::int32_t b)
{
    if (TraceOn(kTraceAll)) PrintMessage("IspSetWB = %d, %d, %d", r, g, b);
    // Keeps the three gains together, with no other thread's command between them. Each gain is
    // reduced to its low 16 bits, so -1 goes out as 0xFFFF.
    auto lock = LockCommands();
    Commands().bFX2WriteFPGAV2(0xD400, static_cast<std::uint16_t>(r));
    Commands().bFX2WriteFPGAV2(0xD600, static_cast<std::uint16_t>(g));
    Commands().bFX2WriteFPGAV2(0xD800, static_cast<std::uint16_t>(b));
}

void CEzusb::IspSetBB(std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    if (TraceOn(kTraceAll)) PrintMessage("IspSetBB = %hu, %hu, %hu", r, g, b);
}

void CEzusb::IspEnMatrix(bool on)
{
    if (TraceOn(kTraceAll)) PrintMessage("IspEnMatrix = %s", on ? "true" : "false");
    Commands().bFX2WriteFPGAV2(0xF800, on ? 1 : 0);
}

void CEzusb::IspSetMatrix(const double m[9])
{
    if (TraceOn(kTraceAll))
        PrintMessage("IspSetMatrix = %f, %f, %f, %f, %f, %f, %f, %f, %f", m[0], m[1], m[2], m[3], m[4], m[5], m[6],
                     m[7], m[8]);
    auto lock = LockCommands();
    // Coefficients are scaled by 1023, truncated toward zero and sent as 16-bit two's complement:
    // 1.5 becomes 1534 and -0.5 becomes -511, sent as 0xFE01. The registers run from 0x6000 to
    // 0x7000 in steps of 0x200.
    for (int i = 0; i < 9; ++i)
        Commands().bFX2WriteFPGAV2(static_cast<std::uint16_t>(0x6000 + 0x200 * i),
                                   static_cast<std::uint16_t>(static_cast<std::int32_t>(m[i] * 1023)));
}

namespace {
// Shared by the AWB and AE windows, which differ only in their base register. The values go out in
// the order a, c, b, d, with a and b divided by four. For base 0x3200 and (640, 480, 320, 240),
// register 0x3200 gets 160, 0x3400 gets 320, 0x3600 gets 120 and 0x3800 gets 240.
BOOL IspWindow(CEzusb& t, const char* name, std::uint16_t base, std::uint16_t a, std::uint16_t b, std::uint16_t c,
               std::uint16_t d)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("%s = %hu, %hu, %hu, %hu", name, a, b, c, d);
    const std::uint16_t regs[4] = {base, static_cast<std::uint16_t>(base + 0x200),
                                   static_cast<std::uint16_t>(base + 0x400), static_cast<std::uint16_t>(base + 0x600)};
    const std::uint16_t vals[4] = {static_cast<std::uint16_t>(a >> 2), c, static_cast<std::uint16_t>(b >> 2), d};
    // This threshold is separate from HasNewFirmware, which starts at 56: revisions 51 to 55 take
    // the single request although HasNewFirmware answers false.
    if (t.firmwareRevision_ > 50) {
        // Newer firmware takes the four pairs in one request.
        std::uint8_t data[16];
        // Register first, then value, both low byte first: register 0x3200 with value 160 becomes
        // 00 32 A0 00.
        for (int i = 0; i < 4; ++i) {
            data[4 * i] = static_cast<std::uint8_t>(regs[i]);
            data[4 * i + 1] = static_cast<std::uint8_t>(regs[i] >> 8);
            data[4 * i + 2] = static_cast<std::uint8_t>(vals[i]);
            data[4 * i + 3] = static_cast<std::uint8_t>(vals[i] >> 8);
        }
        return t.VenReq({0, 218, 0, 0}, data, 16, nullptr);
    }
    auto lock = t.LockCommands();
    BOOL r = FALSE;
    for (int i = 0; i < 4; ++i) r = t.Commands().bFX2WriteFPGAV2(regs[i], vals[i]);
    return r;
}
} // namespace

BOOL CEzusb::IspSetAWBRect(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    return IspWindow(*this, "IspSetAWBRect", 0x3200, a, b, c, d);
}

BOOL CEzusb::IspSetAERect(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    return IspWindow(*this, "IspSetAERect", 0x7200, a, b, c, d);
}

void CEzusb::IspSetABBRect(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    if (TraceOn(kTraceAll)) PrintMessage("IspSetABBRect = %hu, %hu, %hu, %hu", a, b, c, d);
}

// Uploads the table in 1024-entry pieces, the index growing by 512 per piece. With 12 bits there
// are 4096 entries, sent as four pieces at 0x2200, 0x2400, 0x2600 and 0x2800. Below 10 bits one
// full piece still goes out, which is why the table may never be shorter than 1024 entries. A null
// table or more than 24 bits is ignored without an error.
void CEzusb::IspSetLut(const std::uint16_t* table, unsigned bits)
{
    if (!table || bits > 24) return;
    auto lock = LockCommands();
    const std::uint64_t entries = 1ull << bits;
    for (std::uint64_t offset = 0; offset < entries; offset += 1024) {
        // Each piece is 1024 little-endian entries.
        std::uint8_t piece[2048];
        for (int i = 0; i < 1024; ++i) {
            std::uint16_t v = table[offset + i];
            piece[2 * i] = static_cast<std::uint8_t>(v);
            piece[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        VenReq({0, 217, 0, static_cast<std::uint16_t>(0x2200 + offset / 2)}, piece, sizeof piece, nullptr);
    }
}

bool CEzusb::HasNewFirmware() { return firmwareRevision_ >= 56; }
HRESULT CEzusb::IoControl(unsigned, unsigned, unsigned, unsigned*) { return E_NOTIMPL; }

int CEzusb::IspReset()
{
    // The reset is a pulse, 1 then 0; the lock keeps other threads' commands from arriving while
    // it is raised.
    auto lock = LockCommands();
    Commands().bFX2WriteFPGAV2(0xB200, 1);
    Commands().bFX2WriteFPGAV2(0xB200, 0);
    return 0;
}

int CEzusb::IspSetMode(std::uint8_t mode)
{
    Commands().bFX2WriteFPGAV2(0xB000, mode);
    return 0;
}

int CEzusb::QueryParam(int) { return 1; }
HRESULT CEzusb::GetFpgaVersion(std::uint16_t*) { return E_NOTIMPL; }
std::uint32_t CEzusb::GetFpgaRevision() { return 0xFFFFFFFFu; }
std::uint8_t CEzusb::EepromWriteRequest() { return 238; }
// ReadEeprom asks for this number at each call, so a class that overrides it keeps the rest of the
// read unchanged.
std::uint8_t CEzusb::EepromReadRequest() { return 239; }

HRESULT CEzusb::ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    // Only the guide directions and the stop (4): anything else would go out as another
    // request (174 as a device reset, 108 as an EEPROM write).
    if (direction > 4) return E_INVALIDARG;
    // The duration travels as whole 30 ms units in the value and the remainder in the index: 1000
    // ms gives 33 and 10. The units must fit 16 bits, so 1,966,079 ms is the longest accepted.
    // Directions 0 to 4 become requests 130 to 134.
    if (durationMs / 30 > 0xFFFF) return E_INVALIDARG;
    BOOL ok = VenReq({0, static_cast<std::uint8_t>(direction + 130), static_cast<std::uint16_t>(durationMs / 30),
                      static_cast<std::uint16_t>(durationMs % 30)},
                     nullptr, 0, nullptr);
    return ok ? S_OK : E_FAIL;
}

// Needs the open handle, so Close calls it before releasing the device. The two reply bytes are
// read and dropped.
BOOL CEzusb::bSysFini()
{
    if (TraceOn(kTraceErrors)) PrintMessage("bSysFini");
    std::uint8_t reply[2];
    return VenReq({1, 23, 0, 0}, reply, 2, nullptr);
}

// Asks with the session word until the first reply byte is 8; a failed request counts as not ready
// yet. With quick answers there are about six tries, 200 ms apart. The limit is checked only
// between tries, so a slow request can stretch the wait beyond a second.
bool CEzusb::WaitReady()
{
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero.
    while (GetTickCount() - start < 1001) {
        std::uint8_t reply[2] = {0, 0};
        std::uint32_t n = 0;
        if (VenReq({1, 22, sessionWord_, 0}, reply, 2, &n) && n >= 1 && reply[0] == 8) {
            Sleep(10);
            return true;
        }
        Sleep(200);
    }
    return false;
}

void CEzusb::ApplyTriggerModeDmaClear()
{
    // Held through both sleeps, so other threads' commands wait 50 ms or more instead of reaching
    // the bridge between the trigger change and the DMA clear.
    auto lock = LockCommands();
    Trigger(triggerMode_ == 0 ? 0xFFFF : 0);
    Sleep(20);
    Commands().bFX3DMAClear();
    Sleep(30);
}

// Appends the slot's block to the frame. The position comes from blocksDone, not from the slot
// number, so slots must be handed in in frame order. With block size 1000, three blocks and a last
// length of 500, the third call expects exactly 500 bytes and puts them at offset 2000.
bool CEzusb::Grab(GrabState& s, std::uint32_t slot, void*)
{
    const std::uint32_t n = s.blocksDone + 1;
    const std::uint32_t expected = n == s.blockCount ? s.lastBlockLength : s.blockSize;
    const std::uint32_t returned = s.bytesReturned[slot];
    const std::size_t offset = static_cast<std::size_t>(s.blocksDone) * s.blockSize;
    // Any other length is refused, short or long, and so is a block that would pass the
    // destination's capacity. blocksDone then stays as it was.
    if (returned != expected || offset + returned > s.capacity) {
        if (TraceOn(kTraceErrors))
            PrintMessage("Grab: bad, nReaded = %u, nLength = %u, nBytesReturned = %u", n, expected, returned);
        return false;
    }
    // A block read straight into place is there already; one that came ahead of a restart
    // sits further on in the frame and moves back to its new place.
    const std::uint8_t* bytes = SlotBuffer(slot);
    // Source and destination can both lie in the frame, hence memmove rather than memcpy.
    if (returned && bytes != s.destination + offset) std::memmove(s.destination + offset, bytes, returned);
    s.blocksDone = n;
    if (TraceOn(kTraceAll))
        PrintMessage("Grab: ok, nReaded = %u, nLength = %u, nBytesReturned = %u", n, expected, returned);
    return true;
}

std::uint8_t* CEzusb::BlockTarget(const GrabState& s, std::uint32_t block, void* context)
{
    if (context) return nullptr;
    // Only blocks the frame holds whole: the device may send a full block where the frame's
    // last one is short, and those bytes must never land past the frame.
    const std::uint64_t end = (static_cast<std::uint64_t>(block) + 1) * s.blockSize;
    if (end > s.frameLength || end > s.capacity) return nullptr;
    return s.destination + static_cast<std::size_t>(block) * s.blockSize;
}

// ---- opening and closing ----
std::unique_ptr<usbdev::Device> CEzusb::OpenDeviceById(const char* id, std::uint32_t* error, std::uint16_t* productId,
                                                       std::uint8_t* driverMode)
{
    // Preset because a malformed id never reaches an open call that could report an error. A
    // leading backslash selects the device-path form, anything else the driver-id form.
    if (error) *error = usbdev::kErrNotFound;
    if (!id) return nullptr;
    std::unique_ptr<usbdev::Device> device;
    if (id[0] == '\\') {
        unsigned vid = 0, pid = 0;
        if (ParsePathIds(id, &vid, &pid)) {
            // Written as soon as the id parses, even if the open then fails; the driver mode is
            // written only after a successful open.
            if (productId) *productId = static_cast<std::uint16_t>(pid);
            device = usbdev::OpenByPath(id, error);
            if (device && driverMode) *driverMode = 0;
        }
    } else if (id[0]) {
        unsigned instance = 0;
        unsigned short pid = 0;
        char tail = 0;
        // The %c catches anything after the product id: "3-12ab" converts two fields and is
        // accepted, while "3-12abx" converts three and is refused.
        if (std::sscanf(id, "%u-%4hx%c", &instance, &pid, &tail) == 2) {
            if (productId) *productId = pid;
            device = usbdev::OpenByDriverId(instance, pid, error);
            if (device && driverMode) *driverMode = 1;
        }
    }
    return device;
}

bool CEzusb::OpenHandle()
{
    auto lock = LockCommands();
    // The recovery state belongs to one handle. Without this reset, an error31Done_ left from
    // before would make RecoverError31 answer at once without resetting the new device's port.
    timedOut_ = 0;
    lastAutoRecovery_ = 0;
    error31Done_ = 0;
    // A handle left by an earlier open is released first, never leaked.
    if (device_) CloseInternalHandle();
    std::uint32_t error = usbdev::kErrNotFound;
    std::unique_ptr<usbdev::Device> device = OpenDeviceById(deviceId_, &error, &productId_, &driverMode_);
    if (!device) {
        lastError_ = error;
        if (TraceOn(kTraceErrors)) PrintMessage("open error, %u", error);
        CloseInternalHandle();
        return false;
    }
    ReplaceDevice(std::move(device));
    return true;
}

void CEzusb::ReplaceDevice(std::unique_ptr<usbdev::Device> device)
{
    std::unique_ptr<usbdev::Device> old;
    {
        std::unique_lock<std::mutex> use(pipeUseLock_);
        // The caller holds the command lock during this wait. That cannot deadlock, because a
        // running PipeTransfer clears the flag without taking the command lock.
        pipeUseDone_.wait(use, [&] { return !pipeInUse_; });
        old = std::move(device_);
        device_ = std::move(device);
        // Reads driverMode_, so OpenHandle has to set the mode before it passes the new device in.
        winUsbOpen_ = device_ && !driverMode_;
        handleValid_.store(device_ != nullptr);
    }
    // The old handle closes here, outside the pipes' lock.
}

// Walks all the slots and clears what it frees, so it copes with a half-finished Open and with
// repeated calls. No read may be in flight, since its buffer would be freed beneath it.
void CEzusb::ReleaseTransfers()
{
    for (auto& e : events_) {
        if (e) CloseHandle(e);
        e = nullptr;
    }
    for (auto& b : buffers_) {
        std::free(b);
        b = nullptr;
    }
    // These pointers own nothing, so they are only cleared. A stale one would make SlotBuffer
    // return freed memory instead of the slot's new buffer.
    for (auto& l : landing_) l = nullptr;
}

bool CEzusb::Open(bool systemInit)
{
    auto lock = LockCommands();
    retryBudget_ = static_cast<std::int32_t>(slotCount_) + 1;
    // Whatever an earlier Open left (a failed bring-up, an identity time-out) goes first.
    ReleaseTransfers();
    if (!OpenHandle()) return false;
    for (std::uint32_t i = 0; i < slotCount_; ++i) {
        // Manual reset, initially unsignalled: once set, an event stays set until it is reset
        // explicitly.
        events_[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!events_[i]) {
            CloseInternalHandle();
            return false;
        }
    }
    if (transferBlockSize_) {
        // Rounded up to a multiple of 1024, because aligned_alloc wants a size that is a multiple
        // of the alignment: 5000 becomes 5120.
        const std::size_t size = (transferBlockSize_ + 1023u) & ~std::size_t(1023);
        for (std::uint32_t i = 0; i < slotCount_; ++i) {
            buffers_[i] = static_cast<std::uint8_t*>(std::aligned_alloc(1024, size));
            if (!buffers_[i]) {
                CloseInternalHandle();
                return false;
            }
        }
    }
    // A failure from here on leaves the handle, events and buffers in place; the next Open or a
    // Close releases them. openFlag_ is not set here but through SetOpenFlag.
    if (!WaitReady()) return false;
    if (systemInit && !(Commands().bSystemInit(1) && Commands().bSystemInit(0) && Commands().bSystemInit(1)))
        return false;
    return true;
}

void CEzusb::Close()
{
    auto lock = LockCommands();
    openFlag_ = 0;
    // Even without a device there may be events and buffers, left by an Open that failed partway.
    if (!device_) {
        ReleaseTransfers();
        return;
    }
    // Both requests need the handle, so they precede its release. Their results are ignored: a
    // device that no longer answers must still be let go.
    Commands().bSystemInit(0);
    bSysFini();
    if (TraceOn(kTraceErrors)) PrintMessage("Close");
    ReleaseTransfers();
    CloseInternalHandle();
}

void CEzusb::CloseInternalHandle()
{
    auto lock = LockCommands();
    if (TraceOn(kTraceErrors)) PrintMessage("CloseInternalHandle");
    ReplaceDevice(nullptr);
}

BOOL CEzusb::VenReq(const VendorRequest& r, void* data, std::uint32_t length, std::uint32_t* bytesReturned)
{
    auto lock = LockCommands();
    if (TraceOn(kTraceAll)) PrintMessage("VenReq: %hhu", r.request);
    std::uint32_t local = 0;
    std::uint32_t& got = bytesReturned ? *bytesReturned : local;
    // Cleared before any check, so a failed request never leaves an old count with the caller.
    // lastError_ works the other way: success does not clear it, so it means something only after
    // FALSE.
    got = 0;
    // The length limit comes from the 16-bit length of a control transfer. An oversized request
    // gets the same error code as a missing handle.
    if (!device_ || (!driverMode_ && !winUsbOpen_) || length > 0xFFFF) {
        lastError_ = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // WinUSB's retry through an aligned buffer after ERROR_NOACCESS has no counterpart here:
    // libusb copies control data itself.
    std::uint32_t err =
        device_->Control(r.direction == 1, r.request, r.value, r.index, data, static_cast<std::uint16_t>(length), &got);
    if (err) {
        lastError_ = err;
        if (TraceOn(kTraceErrors)) PrintMessage("VenReq: err = %u", err);
        return FALSE;
    }
    return TRUE;
}

BOOL CEzusb::PipeTransfer(std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* bytesMoved,
                          const std::function<HRESULT()>& open, HRESULT* openFailure)
{
    // A raw pipe may never answer: the transfer ends at the bulk time-out and holds no command
    // lock meanwhile. It is marked in use while the command lock is still held from the open,
    // so a stop on another thread cannot close the device between the open and the transfer.
    std::lock_guard<std::mutex> pipes(pipeLock_);
    if (TraceOn(kTraceAll)) PrintMessage("PipeTransfer: %02x, %u", pipe, length);
    *bytesMoved = 0;
    *openFailure = S_OK;
    usbdev::Device* device = nullptr;
    {
        auto commands = LockCommands();
        if (const HRESULT hr = open(); FAILED(hr)) {
            *openFailure = hr;
            return FALSE;
        }
        std::lock_guard<std::mutex> use(pipeUseLock_);
        if (device_ && (driverMode_ || winUsbOpen_)) {
            // The plain pointer stays valid after both locks are dropped, because ReplaceDevice
            // waits for pipeInUse_ to clear before it takes the old device away.
            device = device_.get();
            pipeInUse_ = true;
        }
    }
    if (!device) {
        lastError_ = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    const std::uint32_t err = device->BulkTransfer(pipe, data, length, bytesMoved, kPipeTimeoutMs);
    {
        std::lock_guard<std::mutex> use(pipeUseLock_);
        // Cleared before the result is examined, so a failed transfer releases a waiting close
        // too. `device` must not be used after this point.
        pipeInUse_ = false;
    }
    pipeUseDone_.notify_all();
    if (err) {
        lastError_ = err;
        if (TraceOn(kTraceErrors)) PrintMessage("PipeTransfer: err = %u", err);
        return FALSE;
    }
    return TRUE;
}

std::uint32_t CEzusb::ReadInfoBlock(std::uint8_t* dest)
{
    if (!dest) return 0;
    std::uint8_t head[4];
    std::uint32_t n = 0;
    // The first four bytes hold the block's length, low byte first. They are only peeked at: the
    // loop below reads again from offset 0.
    if (!VenReq({1, 32, 0, 0}, head, 4, &n) || n != 4) return 0;
    const std::uint32_t L = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    if (L < 1 || L > 65536) return 0;
    // Takes 32 bytes beyond the stated length, capped at the 65,536 that `dest` holds. A length of
    // 5000 gives a total of 5032, read as pieces of 4096 and 936.
    const std::uint32_t total = std::min<std::uint32_t>(L + 32, 65536);
    std::uint32_t offset = 0;
    while (offset < total) {
        const std::uint32_t piece = std::min<std::uint32_t>(total - offset, 4096);
        std::uint32_t got = 0;
        if (!VenReq({1, 32, static_cast<std::uint16_t>(offset), 0}, dest + offset, piece, &got)) return 0;
        if (got < 1 || got > piece) return 0;
        offset += piece;
    }
    return offset == total ? total : 0;
}

int CEzusb::ReadEeprom(std::uint16_t offset, std::uint8_t* buffer, std::uint32_t length)
{
    std::uint32_t got = 0;
    // Fewer bytes than asked for still count as success, so callers compare the result with
    // `length`.
    if (VenReq({1, EepromReadRequest(), offset, 0}, buffer, length, &got)) return static_cast<int>(got);
    // Every failure is a negative HRESULT, never 0 that would read as "no bytes".
    HRESULT hr = HRESULT_FROM_WIN32(lastError_);
    return hr < 0 ? hr : E_FAIL;
}

std::uint16_t CEzusb::GetRevision()
{
    std::uint8_t d[18] = {};
    std::uint16_t rev = 0;
    if (device_) {
        auto lock = LockCommands();
        // Bytes 12 and 13 of the standard USB device descriptor are the device release number, low
        // byte first. The answer stays 0 without a device or when the read fails.
        if (device_->GetDeviceDescriptor(d) == 0) rev = static_cast<std::uint16_t>(d[12] | (d[13] << 8));
    }
    if (TraceOn(kTraceAll)) PrintMessage("GetRevision, %hu", rev);
    return rev;
}

HRESULT CEzusb::ResetPort()
{
    if (!driverMode_ || !device_) return E_UNEXPECTED;
    if (TraceOn(kTraceErrors)) PrintMessage("ResetPort");
    std::uint32_t e = device_->ResetPort();
    return e ? HRESULT_FROM_WIN32(e) : S_OK;
}

HRESULT CEzusb::ResetPipe()
{
    if (!device_) return E_UNEXPECTED;
    std::uint32_t e = device_->ResetPipe(endpoint_);
    return e ? HRESULT_FROM_WIN32(e) : S_OK;
}

// Takes no command lock, so a long command on another thread does not delay the abort.
HRESULT CEzusb::AbortPipe(std::uint8_t pipe)
{
    if (!device_ || (!driverMode_ && !winUsbOpen_)) return E_UNEXPECTED;
    std::uint32_t e = device_->AbortPipe(pipe);
    if (e && TraceOn(kTraceErrors)) PrintMessage("AbortPipe: %08x", static_cast<unsigned>(HRESULT_FROM_WIN32(e)));
    return e ? HRESULT_FROM_WIN32(e) : S_OK;
}

// Despite its name this sends no reset: in driver mode it selects an alternate setting, otherwise
// it does nothing.
void CEzusb::ResetDevice()
{
    if (driverMode_ && device_) device_->SetAltSetting(0, 1);
}

std::int32_t CEzusb::QueryDriverState() { return 1; }

void CEzusb::SetDriverMode() {}

// The first error 31 resets the port in driver mode and sets error31Done_. After that every error
// is answered true with no further reset, until OpenHandle clears the flag. A failed reset leaves
// the flag clear, so the next error 31 tries again.
bool CEzusb::RecoverError31(std::uint32_t error)
{
    if (error31Done_) return true;
    if (error != 31) return false;
    // A device that has left needs no recovery call: it is gone in either mode.
    if (driverMode_ && device_ && !device_->Gone() && device_->ResetPort() != 0) return false;
    error31Done_ = 1;
    return true;
}

bool CEzusb::TryAutoRecover(std::uint32_t error)
{
    if (!driverMode_ || !autoRecoveryEnabled_ || error != 31) return false;
    const DWORD now = GetTickCount();
    // Limits attempts to one in 30 seconds. The time is stored before the attempt, so an
    // unsuccessful one also starts the pause.
    if (now - lastAutoRecovery_ <= 30000) return false;
    lastAutoRecovery_ = now;
    Sleep(200);
    return !RecoverError31(31);
}

// ---- region of interest ----
void CEzusb::TakeRoiIntoNode(FrameNode* node)
{
    RoiRect requested, aligned;
    const bool changed = roi_.Take(&requested, &aligned, false);
    if (changed) {
        aligned = AlignRoi(requested);
        roi_.SetAligned(aligned);
    }
    // Runs for an unchanged region too. A null node skips only the copy, and a new region is still
    // programmed below.
    if (node) {
        node->roi = requested;
        node->window = aligned;
    }
    if (changed) ApplyRoi(aligned);
}

// Unlike TakeRoiIntoNode, this does not ask whether the region changed: it aligns, stores and
// programs it on every call, and hands back ApplyRoi's result.
int CEzusb::UpdateRoi()
{
    RoiRect applied;
    roi_.Take(&applied, nullptr, true);
    RoiRect aligned = AlignRoi(applied);
    roi_.SetAligned(aligned);
    return ApplyRoi(aligned);
}
