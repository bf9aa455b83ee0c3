/*
 * Simulates USB cameras in memory behind the Device interface. SimBus holds the cameras,
 * SimCamera::Open hands out a Handle, and the handle passes control requests, reads and pipe
 * operations back to its camera. Requests change register maps; once the registers or the profile
 * say the stream runs, SimFillRead builds frames and cuts them into reads, and CompleteSlot
 * finishes each slot by setting the caller's event. A SimProfile supplies what differs between
 * models through callbacks. One mutex per camera guards its state; methods ending in Locked, and
 * the profile's callbacks, run with it already held.
 */
#include "usbdev/SimCamera.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <random>

#include "usbdev/SimExposure.h"
#include "usbdev/SimFrames.h"
#include "win/Clock.h"
#include "win/Events.h"

namespace usbdev {

namespace {

std::uint64_t SimNow() { return win::CurrentClock().NowMs(); }

// Whether the reference camera's trailer sends each statistics sum as two 64-bit words (low
// and high halves): only its two-byte-a-sample frames do.
bool SimTrailerSplitsSums(const SimFrameGeometry& g) { return g.bytesPerSample == 2; }

// The lock and the table below are function statics, built on first use, so a registration made
// during static initialisation finds them ready whatever the order of the source files.
std::mutex& ProfileLock()
{
    static std::mutex m;
    return m;
}
std::map<std::uint16_t, std::function<SimProfile()>>& ProfileTable()
{
    static std::map<std::uint16_t, std::function<SimProfile()>> table;
    return table;
}

// Layout: bytes 0-3 hold L, the offset of the id; byte 4 is '2'; bytes 5-8 hold the unpacked size
// of the defect data; the bzip2 data runs from byte 9 up to L; 31 id characters and a zero byte
// follow. With two tables the defect data is 3 + 4 * 2 = 11 bytes.
std::vector<std::uint8_t> MakeSimInfoBlock(unsigned serial, unsigned tableCount)
{
    // Defect data: version, table count, then an empty table per resolution row.
    std::vector<char> defects{'2', static_cast<char>(tableCount & 0xFF), static_cast<char>(tableCount >> 8)};
    defects.resize(defects.size() + 4u * tableCount, 0);
    // bzip2 can make a small input larger, so the output has 600 bytes to spare: 611 for the 11
    // bytes of two tables. Should packing fail, the length drops to 0 and the block keeps its
    // header and id, with L = 9.
    std::vector<char> packed(defects.size() + 600);
    unsigned packedLen = static_cast<unsigned>(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packedLen, defects.data(), static_cast<unsigned>(defects.size()), 9, 0,
                                 0) != BZ_OK)
        packedLen = 0;
    std::uint32_t L = 9 + packedLen;
    std::vector<std::uint8_t> block(L + 32, 0);
    std::memcpy(block.data(), &L, 4);
    block[4] = '2';
    auto U = static_cast<std::uint32_t>(defects.size());
    std::memcpy(block.data() + 5, &U, 4);
    std::memcpy(block.data() + 9, packed.data(), packedLen);
    char id[40];
    // 14 fixed characters and 17 hex digits make the 31 that are copied; a change to this format
    // must keep that length or change the copy and the 32 bytes added to L.
    std::snprintf(id, sizeof id, "SM240101120000%017X", serial);
    std::memcpy(block.data() + L, id, 31);
    return block;
}

} // namespace

// One outstanding read. A submit makes it Pending, CompleteSlot makes it Done, and a Done slot can
// be submitted again. The buffer and the event belong to the caller and have to last until the
// read is done, since the data may be copied in by a later request that starts the stream.
struct SimSlot {
    enum State { Idle, Pending, Done } state = Idle;
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    std::uint32_t timeoutMs = 0;
    std::uint32_t transferred = 0;
    std::uint32_t error = kOk;
    HANDLE event = nullptr;
};

// A fault set for a later read. `after` goes down by one with each read that takes frame data, and
// the plan applies to the read that finds it at 0: with after = 2, two reads pass unchanged and
// the third gets at most `bytes`. Zero-length reads that close a frame do not count.
struct ReadPlan {
    int after;
    std::uint32_t bytes;
    bool truncate; // else split
};

// An open camera as the transport sees it. The shared pointer keeps the camera alive after the bus
// has dropped it, and the generation, copied at open, tells whether the camera has been plugged in
// again since.
struct SimCamera::Handle : Device {
    std::shared_ptr<SimCamera> cam;
    unsigned generation = 0;
    bool closed = false;
    SimSlot slots[kMaxReadSlots];

    // The camera holds raw pointers to its handles, in the handle list and among the waiting
    // reads, so the handle has to be taken out of both before its slots go.
    ~Handle() override
    {
        if (cam) cam->HandleClosed(*this);
    }
    std::uint32_t Control(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, void* data,
                          std::uint16_t length, std::uint32_t* transferred) override
    {
        return cam->DoControl(*this, in, request, value, index, data, length, transferred);
    }
    // A profile endpoint of 0 takes reads on any endpoint. A refusal here comes before the slot is
    // touched, so the event is not signalled and the error is the return value.
    std::uint32_t SubmitRead(unsigned slot, std::uint8_t endpoint, void* buffer, std::uint32_t length,
                             std::uint32_t timeoutMs, HANDLE done) override
    {
        // A camera that streams on one endpoint only has no frames on the others.
        if (cam->profile().bulkEndpoint && endpoint != cam->profile().bulkEndpoint) return kErrIoDevice;
        return cam->DoSubmitRead(*this, slot, buffer, length, timeoutMs, done);
    }
    std::uint32_t ReadResult(unsigned slot, std::uint32_t* transferred) override
    {
        return cam->DoReadResult(*this, slot, transferred);
    }
    // The endpoint is not looked at: an abort ends the pending reads of the whole handle.
    std::uint32_t AbortPipe(std::uint8_t) override { return cam->DoAbort(*this); }
    // DoOperation recognises this by the start of the text and ResetPort by the whole of it, so
    // the wording here is part of the behaviour as well as of the log.
    std::uint32_t ResetPipe(std::uint8_t endpoint) override
    {
        return cam->DoOperation(*this, "ResetPipe " + std::to_string(endpoint));
    }
    std::uint32_t ResetPort() override { return cam->DoOperation(*this, "ResetPort"); }
    std::uint32_t SetAltSetting(std::uint8_t iface, std::uint8_t alt) override
    {
        return cam->DoOperation(*this, "SetAltSetting " + std::to_string(iface) + " " + std::to_string(alt));
    }
    std::uint32_t GetDeviceDescriptor(std::uint8_t d[18]) override { return cam->DoDescriptor(*this, d); }
    std::uint32_t BulkTransfer(std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* transferred,
                               std::uint32_t timeoutMs) override
    {
        return cam->DoBulk(*this, pipe, data, length, transferred, timeoutMs);
    }
    bool Gone() const override { return cam->HandleDead(*this); }
};

// The state behind the camera's mutex. The mutex is not recursive: a profile callback that called
// a locking getter such as Fpga() instead of FpgaLocked() would deadlock.
struct SimCamera::Impl {
    mutable std::mutex lock;
    bool plugged = true;
    // Starts at 1 while a fresh Handle has 0, so a handle matches no camera until Open has set it
    // up. Replug raises it.
    unsigned generation = 1;
    int openHandles = 0;
    // Handles stay listed after an unplug until they are destroyed; Open tells the stale ones by
    // their generation.
    std::vector<Handle*> handles;

    // Registers by address. One that was never written has no entry and reads as 0.
    std::map<std::uint16_t, std::uint16_t> fpga;
    // Registers the host cannot change: a write to one is logged but not stored.
    std::set<std::uint16_t> readOnlyFpga;
    std::map<std::uint16_t, std::uint8_t> sensor;
    std::map<std::uint32_t, std::uint32_t> ccd;
    std::map<std::uint32_t, std::uint32_t> frontEnd;
    // The high half of a front-end value, left by request 13 until request 14 brings the low half
    // for the same index.
    std::map<std::uint16_t, std::uint16_t> frontEndHigh;
    // The memories and the noise table are made when the camera is first opened or looked
    // into (MakeMemories): a process that simulates every model lists hundreds of cameras at
    // start-up and opens one or two.
    bool memoriesMade = false;
    std::vector<std::uint16_t> lut;
    std::vector<std::uint8_t> eeprom;
    // Bytes written by request 236 or to a raw out pipe, in order, until request 235 or a raw in
    // pipe takes them.
    std::deque<std::uint8_t> uart;
    std::uint8_t led = 0;
    std::uint16_t session = 0;
    bool sessionKnown = false;
    bool sensorReady = false;
    // Clock time in milliseconds at which the guide pulse ends; it runs while the clock is below
    // this, so nothing has to switch it off.
    std::uint64_t st4End = 0;
    std::vector<std::uint8_t> infoBlock;
    std::vector<SimLogEntry> log;
    bool logging = true;

    // faults
    int failReads = 0;
    SimReadFault failKind = SimReadFault::None;
    std::vector<ReadPlan> plans;
    // -1 is off, 0 unplugs at the next submitted read, and a larger count goes down with each read
    // filled at its submit.
    int unplugAfter = -1;
    bool silentPipes = false;
    std::condition_variable pipeWake; // an unplug ends a silent pipe's wait
    // The first is the setting, the second the count still to go; each unplug loads the count from
    // the setting again.
    int replugAfterLooks = 0, looksLeft = 0;
    // By request number. Looking one up with [] adds it as false, which is the normal behaviour.
    std::map<std::uint8_t, bool> stall, badStatus;
    bool probeNever = false, sensorNever = false, failPortReset = false;
    int ignoreAborts = 0;

    // streaming
    std::uint32_t fixedLength = 0;
    bool pacing = true;
    bool noiseOn = true;
    SimScene scene;
    SimFrameSource frame;
    // What the frames sent were made with, one record for each run of frames [first, end)
    // made with one geometry and level, so a test can ask for a frame the model programmed
    // over since, however many frames came after it (an unpaced stream starts hundreds while
    // a starved test thread waits, and the library may hand out the oldest queued one).
    struct Sent {
        std::uint64_t first, end;
        SimFrameGeometry geo;
        double level;
    };
    // Sorted by `first` and free of overlaps, which the binary search in SimFrameAt relies on.
    // Gaps are possible, because fixed-length frames use up indices without a record.
    std::deque<Sent> sent;
    std::size_t framePos = 0;
    // The frame's transfers where the profile cuts them (empty: one run), the one being
    // sent and the bytes of it sent.
    std::vector<std::vector<std::uint8_t>> wire;
    std::size_t wireIndex = 0, wirePos = 0;
    bool frameActive = false;
    // The frame just sent still owes the host a zero-length read, which is given before another
    // frame starts.
    bool zlpPending = false;
    // The index of the frame being sent, or of the next one. It goes up when a frame ends, is
    // truncated or is aborted, but not on a pipe reset or a replug, after which the same index is
    // built again.
    std::uint64_t frameCounter = 0;
    std::uint64_t nextFrameDue = 0;
    std::vector<std::uint16_t> noise;
    std::vector<std::uint64_t> lastSums;
    // Oldest first. The handles are raw pointers, so closing a handle must take its entries out.
    std::deque<std::pair<Handle*, unsigned>> waiting; // reads that wait for streaming

    // Call with the lock held and before anything reads or replaces these memories; later calls do
    // nothing. The generator is seeded with the serial, so a serial gives the same noise, values 0
    // to 8, each time.
    void MakeMemories(unsigned serial)
    {
        if (memoriesMade) return;
        memoriesMade = true;
        lut.assign(1u << 16, 0);
        eeprom.assign(65536, 0xFF);
        infoBlock = MakeSimInfoBlock(serial, 2);
        std::mt19937 rng(serial);
        noise.resize(65536);
        for (auto& n : noise) n = static_cast<std::uint16_t>(rng() % 9);
    }
};

// The profile's registers are copied in as the power-on state; Replug copies them again.
SimCamera::SimCamera(SimProfile profile) : profile_(std::move(profile)), impl_(std::make_unique<Impl>())
{
    // Counted over the whole process, so cameras of one model still differ in their id and noise.
    static std::atomic<unsigned> next{1};
    serial_ = next++;
    impl_->fpga = profile_.fpga;
    impl_->readOnlyFpga = profile_.readOnlyFpga;
}

// Defined here because the unique pointer needs the complete Impl to destroy it, and Impl is
// complete only in this source file.
SimCamera::~SimCamera() = default;

// Gives null with kErrNotFound while unplugged and with kErrBusy while a current handle exists.
// The camera has to be owned by a shared pointer, as SimBus::Plug makes it, since the handle takes
// a share through shared_from_this.
std::unique_ptr<Device> SimCamera::Open(std::uint32_t* error)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (!impl_->plugged) {
        if (error) *error = kErrNotFound;
        return nullptr;
    }
    impl_->MakeMemories(serial_);
    // One claim of the interface at a time, as libusb answers a second claim (busy);
    // handles left from before an unplug hold nothing.
    for (const Handle* other : impl_->handles)
        if (other->generation == impl_->generation) {
            if (error) *error = kErrBusy;
            return nullptr;
        }
    auto h = std::make_unique<Handle>();
    h->cam = shared_from_this();
    h->generation = impl_->generation;
    ++impl_->openHandles;
    impl_->handles.push_back(h.get());
    if (error) *error = kOk;
    return h;
}

int SimCamera::OpenHandles() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->openHandles;
}

// Called from the handle's destructor. The waiting reads go as well, or the next start of the
// stream would write through a slot that no longer exists.
void SimCamera::HandleClosed(Handle& h)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    auto it = std::find(impl_->handles.begin(), impl_->handles.end(), &h);
    if (it != impl_->handles.end()) {
        impl_->handles.erase(it);
        --impl_->openHandles;
    }
    std::erase_if(impl_->waiting, [&](auto& w) { return w.first == &h; });
}

// The generation counts as well as the plug: a handle opened in generation 1 stays dead when the
// camera is back in generation 2, and the host has to open it anew.
bool SimCamera::HandleDead(const Handle& h) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return !impl_->plugged || h.generation != impl_->generation;
}

namespace {
// Call with the camera's lock held. The event is set last, so whoever it wakes finds the result in
// place; DoReadResult then waits for the lock.
void CompleteSlot(SimSlot& s, std::uint32_t error, std::uint32_t bytes)
{
    s.state = SimSlot::Done;
    s.error = error;
    s.transferred = bytes;
    SetEvent(s.event);
}
} // namespace

// Pending reads end with kErrDeviceGone and raw-pipe waits are woken, so no thread is left blocked
// on a camera that is gone. The handles stay listed until their owners close them.
void SimCamera::Unplug()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->plugged = false;
    impl_->looksLeft = impl_->replugAfterLooks;
    impl_->pipeWake.notify_all();
    for (Handle* h : impl_->handles)
        for (auto& s : h->slots)
            if (s.state == SimSlot::Pending) CompleteSlot(s, kErrDeviceGone, 0);
    impl_->waiting.clear();
}

// Comes back as after power-on: FPGA registers from the profile, sensor registers empty, sensor
// not ready, no frame half sent. The EEPROM, lookup table, frame counter and log are kept. Raising
// the generation is what keeps the old handles dead.
void SimCamera::Replug()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->plugged = true;
    ++impl_->generation;
    impl_->fpga = profile_.fpga;
    impl_->readOnlyFpga = profile_.readOnlyFpga;
    impl_->sensor.clear();
    impl_->sessionKnown = false;
    impl_->sensorReady = false;
    impl_->frameActive = false;
    impl_->zlpPending = false;
    impl_->unplugAfter = -1;
}

bool SimCamera::Plugged() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->plugged;
}

// With 3, three reads are filled as usual and the fourth submit pulls the plug, ending that read
// too with kErrDeviceGone. Reads that had to wait for the stream to start are not counted. -1
// turns it off.
void SimCamera::UnplugAfterReads(int reads)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->unplugAfter = reads;
}

// Acts on raw bulk transfers alone, not on frame reads. Turning it off does not wake a wait
// already begun: that one lasts until its time-out or an unplug.
void SimCamera::SilencePipes(bool silent)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->silentPipes = silent;
}

// Sets the running count as well as the setting, so it also works on a camera that is already
// unplugged. 0 leaves it unplugged.
void SimCamera::ReplugAfterLooks(int looks)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->replugAfterLooks = looks;
    impl_->looksLeft = looks;
}

// With 3 looks, the first two lower the count to 2 and 1 and the third brings it to 0 and replugs.
// The inner block lets go of the lock first, because Replug takes the same mutex itself.
void SimCamera::NoteLook()
{
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        if (impl_->plugged || impl_->looksLeft <= 0 || --impl_->looksLeft > 0) return;
    }
    Replug();
}

// The next `count` submitted reads end with this fault before any frame data is touched, so the
// stream loses nothing by them. With SimReadFault::None the count is used up but the reads go
// through.
void SimCamera::FailReads(int count, SimReadFault fault)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->failReads = count;
    impl_->failKind = fault;
}

// The frame's remaining bytes are dropped. With frames of 1000 bytes, reads of 400 and
// TruncateRead(1, 100), the reads give 400 and 100, and the next one starts a new frame.
void SimCamera::TruncateRead(int after, std::uint32_t bytes)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->plans.push_back({after, bytes, true});
}

// The frame goes on after the short read: with frames of 1000 bytes, reads of 400 and SplitRead(1,
// 100), the reads give 400, 100, 400 and 100.
void SimCamera::SplitRead(int after, std::uint32_t bytes)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->plans.push_back({after, bytes, false});
}

// A stalled request fails with kErrIoDevice and changes nothing, but is still logged, marked as
// stalled.
void SimCamera::StallRequest(std::uint8_t request, bool stall)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->stall[request] = stall;
}

// The request itself succeeds, but its status byte is 0 instead of 8 and the register writes of
// requests 11, 13, 14 and 38 are not carried out.
void SimCamera::BadStatus(std::uint8_t request, bool bad)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->badStatus[request] = bad;
}

void SimCamera::ProbeNeverReady(bool never)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->probeNever = never;
}

// The reset is logged even when it fails, so a test can still see that it was tried.
void SimCamera::FailPortReset(bool fail)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->failPortReset = fail;
}

// The next `count` aborts are logged and answered with kOk while the reads stay pending.
void SimCamera::IgnoreAborts(int count)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->ignoreAborts = count;
}

// Takes effect at the next request 37; a sensor that is already ready stays so until then.
void SimCamera::SensorNeverReady(bool never)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->sensorNever = never;
}

// The memories are made first, since a later first open would otherwise put the default block over
// this one.
void SimCamera::SetInfoBlock(std::vector<std::uint8_t> block)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->MakeMemories(serial_);
    impl_->infoBlock = std::move(block);
}

void SimCamera::CorruptInfoBlock()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->MakeMemories(serial_);
    auto& b = impl_->infoBlock;
    // Room for the length word, however short a block a test had set.
    if (b.size() < 16) b.resize(16);
    const std::uint32_t bad = 0x00F00000u; // length word far beyond any block
    std::memcpy(b.data(), &bad, 4);
    for (std::size_t i = 4; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37);
}

void SimCamera::SetFixedFrameLength(std::uint32_t bytes)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->fixedLength = bytes;
}

void SimCamera::SetPacing(bool on)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->pacing = on;
}

// Goes through the register write the host would cause, so it is logged and wakes waiting reads.
// 0xFFFF streams without end, another count goes down by one with each frame started, and 0 starts
// no further frame.
void SimCamera::SetStreaming(std::uint16_t frames)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    WriteFpgaLocked(0x0A00, frames);
}

std::uint16_t SimCamera::Fpga(std::uint16_t reg) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    auto it = impl_->fpga.find(reg);
    return it == impl_->fpga.end() ? 0 : it->second;
}

// Sets the register behind the host's back: no log entry, no read-only check, and no waking of
// waiting reads even for 0x0A00.
void SimCamera::SetFpga(std::uint16_t reg, std::uint16_t value)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->fpga[reg] = value;
}

// Holds until the next Replug, which restores the profile's values and its read-only set.
void SimCamera::SetReadOnlyFpga(std::uint16_t reg, std::uint16_t value)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->fpga[reg] = value;
    impl_->readOnlyFpga.insert(reg);
}

// For callers that already hold the lock, the profile's callbacks above all; Fpga() is the same
// lookup for everyone else.
std::uint16_t SimCamera::FpgaLocked(std::uint16_t reg) const
{
    auto it = impl_->fpga.find(reg);
    return it == impl_->fpga.end() ? 0 : it->second;
}

std::uint8_t SimCamera::SensorLocked(std::uint16_t reg) const
{
    auto it = impl_->sensor.find(reg);
    return it == impl_->sensor.end() ? 0 : it->second;
}

std::uint8_t SimCamera::Sensor(std::uint16_t reg) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    auto it = impl_->sensor.find(reg);
    return it == impl_->sensor.end() ? 0 : it->second;
}

std::uint32_t SimCamera::CcdRegister(std::uint32_t reg) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    auto it = impl_->ccd.find(reg);
    return it == impl_->ccd.end() ? 0 : it->second;
}

std::uint32_t SimCamera::FrontEnd(std::uint32_t reg) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    auto it = impl_->frontEnd.find(reg);
    return it == impl_->frontEnd.end() ? 0 : it->second;
}

std::uint16_t SimCamera::SessionWordLocked() const { return impl_->session; }

std::uint16_t SimCamera::SessionWord() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->session;
}

bool SimCamera::St4PulseRunning() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return SimNow() < impl_->st4End;
}

// Stops at the end of the memory: offset 65530 and length 10 give 6 bytes.
std::vector<std::uint8_t> SimCamera::Eeprom(std::uint32_t offset, std::uint32_t length) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->MakeMemories(serial_);
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < length && offset + i < impl_->eeprom.size(); ++i)
        out.push_back(impl_->eeprom[offset + i]);
    return out;
}

std::uint8_t SimCamera::Led() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->led;
}

std::vector<std::uint16_t> SimCamera::Lut() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->MakeMemories(serial_);
    return impl_->lut;
}

SimFrameGeometry SimCamera::Geometry() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return profile_.frame ? profile_.frame(*this) : SimFrameGeometry{};
}

// A fixed length wins over the profile's geometry; with neither the answer is 0. The reference
// profile's default gives 3080 * 2048 * 1 + 132 = 6307972 bytes.
std::uint32_t SimCamera::FrameLength() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (impl_->fixedLength) return impl_->fixedLength;
    if (!profile_.frame) return 0;
    SimFrameGeometry geo = profile_.frame(*this);
    return geo.headerBytes + geo.width * geo.height * geo.bytesPerSample + geo.trailerBytes;
}

std::vector<std::uint64_t> SimCamera::LastTrailerSums() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->lastSums;
}

std::vector<SimLogEntry> SimCamera::Log() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->log;
}

std::vector<SimLogEntry> SimCamera::Requests() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    std::vector<SimLogEntry> out;
    for (auto& e : impl_->log)
        if (e.kind == SimLogEntry::Request) out.push_back(e);
    return out;
}

std::vector<SimLogEntry> SimCamera::Writes(SimSpace space) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    std::vector<SimLogEntry> out;
    for (auto& e : impl_->log)
        if (e.kind == SimLogEntry::Write && e.space == space) out.push_back(e);
    return out;
}

void SimCamera::ClearLog()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->log.clear();
}

void SimCamera::SetLogging(bool on)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->logging = on;
    // Swapping with an empty vector gives the memory back, which clear() would not be bound to do.
    if (!on) std::vector<SimLogEntry>().swap(impl_->log);
}

void SimCamera::LogWriteLocked(SimSpace space, std::uint32_t reg, std::uint32_t value)
{
    SimLogEntry e;
    e.kind = SimLogEntry::Write;
    e.timeMs = SimNow();
    e.space = space;
    e.reg = reg;
    e.regValue = value;
    if (impl_->logging) impl_->log.push_back(std::move(e));
}

// The exposure level of the pattern (0..1) from the programmed shutter and frame length
// and the gain registers: the reference sensor's layout, which a profile without a level
// rule of its own keeps.
static double SimLevel(const SimCamera::Impl& d)
{
    auto f = [&](std::uint16_t r) -> std::uint32_t {
        auto it = d.fpga.find(r);
        return it == d.fpga.end() ? 0 : it->second;
    };
    auto s = [&](std::uint16_t r) -> std::uint32_t {
        auto it = d.sensor.find(r);
        return it == d.sensor.end() ? 0 : it->second;
    };
    // The frame length has its high 16 bits in 0x4000 and its low 16 in 0x5000; the shutter is 17
    // bits over three sensor registers. The shutter counts the lines not exposed, so a larger
    // value means a darker picture.
    std::uint32_t frameLines = (f(0x4000) << 16) | f(0x5000);
    std::uint32_t shutter = s(0x3034) | (s(0x3035) << 8) | ((s(0x3036) & 1) << 16);
    std::uint32_t lineLength = f(0x8000);
    // The comparison keeps the unsigned difference from wrapping. With 2100 lines, shutter 100 and
    // line length 720 the exposure is 2000 * 720 / 36 = 40000 microseconds.
    if (frameLines > shutter && lineLength) {
        double us = double(frameLines - shutter) * lineLength / 36.0;
        double x = double(s(0x301F) | ((s(0x3020) & 1) << 8));
        // The register holds tenths of a decibel. At 0 the 3 dB offset gives 10^0.15 = 1.41, which
        // the division by 1.42 brings back to about 1.
        double gain = std::pow(10.0, (x / 10.0 + 3.0) / 20.0) / 1.42;
        return SimLevelOf(us, gain);
    }
    // Registers not yet programmed, or a shutter as long as the frame, still give a visible
    // mid-level picture.
    return 0.5;
}

// The geometry and level frame `index` was sent with (one of the last frames sent), or those
// the programmed registers give now.
static SimFrameGeometry SimFrameAt(const SimCamera& cam, const SimCamera::Impl& d, const SimProfile& p,
                                   std::uint64_t index, double* level)
{
    // Finds the first record that starts after `index`, so the one before it is the only
    // candidate. With [0, 5) and [5, 9), index 6 stops at the end and the candidate is [5, 9). Its
    // end is checked too, because there can be gaps.
    const auto f = std::upper_bound(d.sent.begin(), d.sent.end(), index,
                                    [](std::uint64_t i, const SimCamera::Impl::Sent& s) { return i < s.first; });
    if (f != d.sent.begin() && index < std::prev(f)->end) {
        if (level) *level = std::prev(f)->level;
        return std::prev(f)->geo;
    }
    if (level) *level = p.level ? p.level(cam) : SimLevel(d);
    return p.frame ? p.frame(cam) : SimFrameGeometry{};
}

// Sets `source` to frame `index` for the programmed registers: a moving pattern with
// noise and a colour cast, its level set by the exposure and gain, and (`framing`) its header
// and trailer.
static void SimStartFrame(const SimCamera& cam, const SimCamera::Impl& d, const SimProfile& p, std::uint64_t index,
                          SimFrameSource& source, bool framing = true)
{
    // Static so that Start gets a reference to something that lasts. Since `d` is const, both arms
    // of the choice below are const lvalues and the noise table is not copied.
    static const std::vector<std::uint16_t> kNoNoise;
    double level = 0;
    const SimFrameGeometry geo = SimFrameAt(cam, d, p, index, &level);
    source.Start(geo, level, index, d.noiseOn ? d.noise : kNoNoise, &d.scene);
    if (p.ispWhiteBalance) {
        const auto f = [&](std::uint16_t r, std::uint16_t fallback) {
            const auto it = d.fpga.find(r);
            return it == d.fpga.end() ? fallback : it->second;
        };
        // The balance applies while register 0xFC00 is not 0; a gain that was never written counts
        // as 256.
        if (f(0xFC00, 0) != 0) source.SetBalance(f(0xD400, 256), f(0xD600, 256), f(0xD800, 256));
    }
    if (!framing) return;
    if (p.writeHeader && geo.headerBytes) p.writeHeader(cam, geo, source.Header().data());
    if (p.writeTrailer && geo.trailerBytes) p.writeTrailer(cam, geo, source.Unbalanced(), source.Trailer().data());
}

// Starts the next frame of the stream.
static void SimBuildFrame(SimCamera& cam, SimCamera::Impl& d, const SimProfile& p, std::uint32_t fixedLength)
{
    if (fixedLength) {
        // Fixed-length frames leave no record of geometry or level, and their index becomes a gap
        // in `sent`.
        d.frame.StartFixed(fixedLength, d.frameCounter);
        return;
    }
    // A frame made again under its index replaces what was recorded from it on.
    const std::uint64_t index = d.frameCounter;
    while (!d.sent.empty() && d.sent.back().first >= index) d.sent.pop_back();
    // A run that reaches past the index is cut there: [3, 8) with index 5 becomes [3, 5). Runs
    // that start at or after the index were removed just before.
    if (!d.sent.empty() && d.sent.back().end > index) d.sent.back().end = index;
    // Comes after the removal above: SimFrameAt would otherwise find the old record of this index
    // and build the frame with its former geometry instead of the registers as they stand.
    SimStartFrame(cam, d, p, index, d.frame);
    const SimCamera::Impl::Sent made{index, index + 1, p.frame ? p.frame(cam) : SimFrameGeometry{},
                                     p.level ? p.level(cam) : SimLevel(d)};
    if (!d.sent.empty() && d.sent.back().end == index && d.sent.back().geo == made.geo &&
        d.sent.back().level == made.level) {
        // Nothing changed since the frame before, so its run grows by one instead of a new record
        // being added.
        d.sent.back().end = index + 1;
    } else {
        // A record a change: only a stream whose every frame changes (a long auto exposure)
        // comes near the bound.
        if (d.sent.size() >= 65536) d.sent.pop_front();
        d.sent.push_back(made);
    }
    const auto& trailer = d.frame.Trailer();
    if (p.writeTrailer && !trailer.empty()) {
        // Reads the sums back out of the finished trailer, so LastTrailerSums gives what was
        // really sent. In split form a low word of 5 and a high word of 1 become 0x100000005. At
        // most six are taken, fewer if the trailer is short.
        d.lastSums.clear();
        const bool split = SimTrailerSplitsSums(made.geo);
        const std::size_t step = split ? 16 : 8;
        for (std::size_t k = 0; k < 6 && step * k + step <= trailer.size(); ++k) {
            std::uint64_t lo, hi = 0;
            std::memcpy(&lo, trailer.data() + step * k, 8);
            if (split) {
                std::memcpy(&hi, trailer.data() + step * k + 8, 8);
                lo = (hi << 32) | (lo & 0xFFFFFFFFu);
            }
            d.lastSums.push_back(lo);
        }
    }
}

void SimCamera::SetScene(const SimScene& scene)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->scene = scene;
}

SimScene SimCamera::Scene() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->scene;
}

void SimCamera::SetNoise(bool on)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->noiseOn = on;
}

// The counter moves on when a frame ends, so the one under way is added: during frame 0 this is 0
// + 1, and after it 1 + 0.
std::uint64_t SimCamera::FramesStarted() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->frameCounter + (impl_->frameActive ? 1 : 0);
}

std::size_t SimCamera::ReadsWaitingForData() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->waiting.size();
}

// A frame still on record gets the geometry and level it was sent with, but the scene, noise
// switch and white balance are those set now, so changing them between sending and comparing
// changes the expected pixels.
std::vector<std::uint8_t> SimCamera::ExpectedFrame(std::uint64_t frame, SimFrameGeometry* geometry) const
{
    // Held while the frame is made: the camera's own thread waits meanwhile. A test that
    // searches on the virtual clock otherwise let a paced camera run many frames ahead of its
    // search (a first-revision stream row went from 0.5 s to a minute, and past CTest's limit
    // on a busy machine). The header and trailer are left out, so their writers (a trailer
    // sums the whole frame) are not run.
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->MakeMemories(serial_);
    SimFrameSource source;
    SimStartFrame(*this, *impl_, profile_, frame, source, false);
    std::vector<std::uint8_t> pixels(source.PixelBytes());
    source.CopyImage(pixels.data());
    if (geometry) *geometry = source.Geometry();
    return pixels;
}

SimFrameGeometry SimCamera::ExpectedGeometry(std::uint64_t frame) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return SimFrameAt(*this, *impl_, profile_, frame, nullptr);
}

std::unique_ptr<SimFrameRows> SimCamera::ExpectedRows(std::uint64_t frame, SimFrameGeometry* geometry) const
{
    // The source itself is handed out, so the caller takes rows from it after the lock is
    // released, and a whole frame need not be held in memory here.
    auto source = std::make_unique<SimFrameSource>();
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->MakeMemories(serial_);
        SimStartFrame(*this, *impl_, profile_, frame, *source, false);
    }
    if (geometry) *geometry = source->Geometry();
    return source;
}

// Fills a read from the frame stream; false when no data can come now.
static bool SimFillRead(SimCamera& cam, SimCamera::Impl& d, const SimProfile& p, SimSlot& s, std::uint32_t* bytes)
{
    // Call with the lock held. The owed zero-length read comes first, so the host sees the end of
    // one frame before any data of the next.
    if (d.zlpPending) {
        d.zlpPending = false;
        *bytes = 0;
        return true;
    }
    if (!d.frameActive) {
        auto it = d.fpga.find(0x0A00);
        std::uint16_t mode = it == d.fpga.end() ? 0 : it->second;
        // A profile with its own rule for running decides instead of register 0x0A00, and its
        // stream counts as endless, so the count further down is left alone.
        if (p.running) mode = p.running(cam) ? 0xFFFF : 0;
        if (mode == 0 || (p.gate && !p.gate(cam))) return false;
        if (!d.fixedLength && !p.frame) return false;
        if (p.frameRead) p.frameRead(cam, s.length);
        if (d.pacing) {
            // Frames come no faster than one per frame time (the profile's exposure).
            std::uint64_t now = SimNow();
            if (d.nextFrameDue > now) {
                std::uint64_t wait = d.nextFrameDue - now;
                // The sleep must not hold up other requests, so the mutex is released underneath
                // the caller's guard. It has to be taken again before returning, because that
                // guard will unlock it.
                d.lock.unlock();
                win::CurrentClock().SleepMs(static_cast<std::uint32_t>(wait));
                d.lock.lock();
            }
            // Asked for after the sleep, so registers written meanwhile count. A frame time of
            // 33333 microseconds puts the next frame 33 ms on; the minimum of 1 keeps the clock
            // moving for times below a millisecond.
            SimFrameGeometry geo = p.frame ? p.frame(cam) : SimFrameGeometry{};
            d.nextFrameDue = SimNow() + std::max<std::uint32_t>(1, geo.frameTimeUs / 1000);
        }
        SimBuildFrame(cam, d, p, d.fixedLength);
        d.framePos = 0;
        d.wire.clear();
        // A profile may cut the frame into transfers of its own. The lists are emptied first, so a
        // frame without cuts goes out as one run.
        if (p.transfers && !d.fixedLength) d.wire = p.transfers(cam, d.frame.Geometry(), d.frame);
        d.wireIndex = d.wirePos = 0;
        d.frameActive = true;
        if (p.frameStarted) p.frameStarted(cam);
        // The count falls when a frame starts, not when it ends: written as 2, it is 1 after the
        // first start and 0 after the second. The second frame is still sent whole, since the
        // register is not looked at while a frame is active.
        if (mode != 0xFFFF) d.fpga[0x0A00] = static_cast<std::uint16_t>(mode - 1);
    }
    const bool wired = !d.wire.empty();
    // With transfers, what remains is counted to the end of the current one, so a read never spans
    // two of them.
    std::uint32_t remaining = wired ? static_cast<std::uint32_t>(d.wire[d.wireIndex].size() - d.wirePos)
                                    : static_cast<std::uint32_t>(d.frame.Size() - d.framePos);
    std::uint32_t take = std::min(s.length, remaining);
    bool truncate = false;
    for (auto it = d.plans.begin(); it != d.plans.end(); ++it) {
        if (it->after == 0) {
            take = std::min(take, it->bytes);
            truncate = it->truncate;
            d.plans.erase(it);
            break;
        }
    }
    // The plans left over move one read closer. A plan just used has already been erased.
    for (auto& plan : d.plans) --plan.after;
    *bytes = take;
    if (wired) {
        const auto& t = d.wire[d.wireIndex];
        // A transfer may be empty: the read then completes with 0 bytes and moves on to the next
        // transfer. That is how a profile places its own zero-length reads, and no extra one is
        // added after a frame cut this way.
        if (take) std::memcpy(s.buffer, t.data() + d.wirePos, take);
        d.wirePos += take;
        if (d.wirePos == t.size()) {
            ++d.wireIndex;
            d.wirePos = 0;
        }
        if (truncate || d.wireIndex == d.wire.size()) {
            // The frame is done, or the rest of it is lost.
            d.wire.clear();
            d.frameActive = false;
            ++d.frameCounter;
        }
        return true;
    }
    d.frame.Copy(d.framePos, take, s.buffer);
    d.framePos += take;
    if (truncate) {
        d.frameActive = false; // the rest of this frame is lost
        // The lost frame still uses up its index, so the next one shows a later picture, and no
        // zero-length read marks the end.
        ++d.frameCounter;
        return true;
    }
    if (d.framePos == d.frame.Size()) {
        d.frameActive = false;
        ++d.frameCounter;
        // A last read filled to the brim does not show the host that the frame is over: 1000 bytes
        // in reads of 500 need a third read of 0 bytes. With bridge2630 a short last read is
        // followed by one too, unless its size is a multiple of 16384.
        if (take == s.length)
            d.zlpPending = true;
        else if (p.bridge2630 && take % 16384 != 0)
            d.zlpPending = true;
    }
    return true;
}

// The value is stored before the waiting reads are woken, as SimFillRead looks at the register to
// see whether the stream runs.
void SimCamera::WriteFpgaLocked(std::uint16_t reg, std::uint16_t value)
{
    if (!impl_->readOnlyFpga.count(reg)) impl_->fpga[reg] = value;
    LogWriteLocked(SimSpace::Fpga, reg, value);
    if (reg == 0x0A00 && value != 0) WakeWaitingReadsLocked();
}

void SimCamera::WakeWaitingReadsLocked()
{
    // Streaming starts: reads that were waiting for data get it now, in order.
    auto waiting = std::move(impl_->waiting);
    impl_->waiting.clear();
    for (auto& [h, slot] : waiting) {
        SimSlot& s = h->slots[slot];
        if (s.state != SimSlot::Pending) continue;
        std::uint32_t bytes = 0;
        if (SimFillRead(*this, *impl_, profile_, s, &bytes))
            CompleteSlot(s, kOk, bytes);
        else
            impl_->waiting.emplace_back(h, slot);
    }
}

// Unlike a pipe reset this moves the counter on, so the dropped frame's index is not used again.
// The next read starts a new frame.
void SimCamera::AbortFrameLocked()
{
    if (impl_->frameActive) ++impl_->frameCounter;
    impl_->frameActive = false;
    impl_->zlpPending = false;
}

// For several changes that must be seen as one. The function may call the Locked methods only; a
// method that locks for itself would deadlock.
void SimCamera::WithLock(const std::function<void()>& f)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    f();
}

void SimCamera::WriteSensorLocked(std::uint16_t reg, std::uint8_t value)
{
    impl_->sensor[reg] = value;
    LogWriteLocked(SimSpace::Sensor, reg, value);
}

// The return value tells whether the read was accepted. Its outcome comes through the slot and the
// event, even when it is complete before this returns.
std::uint32_t SimCamera::DoSubmitRead(Handle& h, unsigned slot, void* buffer, std::uint32_t length,
                                      std::uint32_t timeoutMs, HANDLE done)
{
    std::unique_lock<std::mutex> g(impl_->lock);
    // 87 and, below, 170 are the Win32 codes for an invalid parameter and for busy. A slot still
    // pending is refused because its buffer is in use.
    if (slot >= kMaxReadSlots) return 87;
    if (!impl_->plugged || h.generation != impl_->generation) return kErrDeviceGone;
    SimSlot& s = h.slots[slot];
    if (s.state == SimSlot::Pending) return 170;
    s = SimSlot{};
    s.state = SimSlot::Pending;
    s.buffer = static_cast<std::uint8_t*>(buffer);
    s.length = length;
    s.timeoutMs = timeoutMs;
    s.event = done;
    // Reset before any path that can complete the read; done later it would wipe out the signal
    // and leave the caller waiting.
    ResetEvent(done);

    // The same steps as Unplug, which cannot be called here because the lock is held. The new read
    // is already pending, so the loop ends it with the others.
    if (impl_->unplugAfter == 0) {
        impl_->unplugAfter = -1;
        impl_->plugged = false;
        impl_->looksLeft = impl_->replugAfterLooks;
        impl_->pipeWake.notify_all();
        for (Handle* other : impl_->handles)
            for (auto& os : other->slots)
                if (os.state == SimSlot::Pending) CompleteSlot(os, kErrDeviceGone, 0);
        impl_->waiting.clear();
        return kOk;
    }
    if (impl_->failReads > 0) {
        --impl_->failReads;
        switch (impl_->failKind) {
        case SimReadFault::Timeout:
            // The read gives up after its time-out; the clock moves on by that much.
            if (timeoutMs != INFINITE) {
                // The lock is released so other threads can use the camera while the time-out
                // passes.
                g.unlock();
                win::CurrentClock().SleepMs(timeoutMs);
                g.lock();
            }
            CompleteSlot(s, kErrTimeout, 0);
            return kOk;
        case SimReadFault::Stall:
            CompleteSlot(s, kErrIoDevice, 0);
            return kOk;
        case SimReadFault::NoDevice:
            CompleteSlot(s, kErrDeviceGone, 0);
            return kOk;
        case SimReadFault::None:
            break;
        }
    }
    std::uint32_t bytes = 0;
    // While others wait, a new read joins them instead of being filled, so data reaches the reads
    // in the order they were submitted.
    if (impl_->waiting.empty() && SimFillRead(*this, *impl_, profile_, s, &bytes)) {
        if (impl_->unplugAfter > 0) --impl_->unplugAfter;
        CompleteSlot(s, kOk, bytes);
        return kOk;
    }
    if (timeoutMs != INFINITE && win::CurrentClock().IsVirtual()) {
        // Nothing streams: under virtual time the read's time-out passes at once.
        g.unlock();
        win::CurrentClock().SleepMs(timeoutMs);
        g.lock();
        // An abort or an unplug may have completed the read while the lock was free; that result
        // stands.
        if (s.state == SimSlot::Pending) CompleteSlot(s, kErrTimeout, 0);
        return kOk;
    }
    // Left pending until a start of the stream fills it, or an abort, an unplug or the closing of
    // the handle takes it off the list.
    impl_->waiting.emplace_back(&h, slot);
    return kOk;
}

// Does not ask whether the camera is plugged in, so reads ended by an unplug can still be
// collected. Asking again gives the same result until the slot is submitted anew, and a slot never
// used gives kOk with 0 bytes. While pending, `transferred` is not touched.
std::uint32_t SimCamera::DoReadResult(Handle& h, unsigned slot, std::uint32_t* transferred)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (slot >= kMaxReadSlots) return 87;
    SimSlot& s = h.slots[slot];
    if (s.state == SimSlot::Pending) return kErrPending;
    if (transferred) *transferred = s.transferred;
    std::uint32_t e = s.error;
    return e;
}

// Ends this handle's reads and leaves the frame alone: the next read goes on where the frame
// stopped. Use a pipe reset or request 42 to drop what is left of it.
std::uint32_t SimCamera::DoAbort(Handle& h)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (!impl_->plugged || h.generation != impl_->generation) return kErrDeviceGone;
    SimLogEntry e;
    e.kind = SimLogEntry::Operation;
    e.timeMs = SimNow();
    e.operation = "AbortPipe";
    if (impl_->logging) impl_->log.push_back(e);
    if (impl_->ignoreAborts > 0) {
        --impl_->ignoreAborts;
        return kOk;
    }
    for (auto& s : h.slots)
        if (s.state == SimSlot::Pending) CompleteSlot(s, kErrAborted, 0);
    std::erase_if(impl_->waiting, [&](auto& w) { return w.first == &h; });
    return kOk;
}

std::uint32_t SimCamera::DoOperation(Handle& h, const std::string& op)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (!impl_->plugged || h.generation != impl_->generation) return kErrDeviceGone;
    SimLogEntry e;
    e.kind = SimLogEntry::Operation;
    e.timeMs = SimNow();
    e.operation = op;
    if (impl_->logging) impl_->log.push_back(e);
    if (op == "ResetPort" && impl_->failPortReset) return kErrIoDevice;
    if (op.rfind("ResetPipe", 0) == 0) {
        // A cleared halt starts the stream again at a frame boundary.
        impl_->frameActive = false;
        impl_->zlpPending = false;
    }
    return kOk;
}

// The standard 18-byte USB device descriptor, with two-byte fields low byte first: a bcdDevice of
// 0x0317 goes out as 0x17, 0x03. Fields not set, such as the string indices, stay 0.
std::uint32_t SimCamera::DoDescriptor(Handle& h, std::uint8_t d[18])
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (!impl_->plugged || h.generation != impl_->generation) return kErrDeviceGone;
    std::memset(d, 0, 18);
    d[0] = 18;
    d[1] = 1;
    d[2] = 0x00;
    d[3] = 0x02;
    d[7] = 64;
    d[8] = static_cast<std::uint8_t>(profile_.vendorId);
    d[9] = static_cast<std::uint8_t>(profile_.vendorId >> 8);
    d[10] = static_cast<std::uint8_t>(profile_.productId);
    d[11] = static_cast<std::uint8_t>(profile_.productId >> 8);
    d[12] = static_cast<std::uint8_t>(profile_.bcdDevice);
    d[13] = static_cast<std::uint8_t>(profile_.bcdDevice >> 8);
    d[17] = 1;
    return kOk;
}

std::uint32_t SimCamera::DoBulk(Handle& h, std::uint8_t pipe, void* data, std::uint32_t length,
                                std::uint32_t* transferred, std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> g(impl_->lock);
    if (!impl_->plugged || h.generation != impl_->generation) return kErrDeviceGone;
    if (impl_->silentPipes) {
        // Nothing comes: the wait lets go of the device, so its other requests go on.
        if (transferred) *transferred = 0;
        // The generation is tested too: if the camera is unplugged and plugged in again before
        // this thread wakes, `plugged` is true once more but the handle is dead all the same.
        const auto gone = [&] { return !impl_->plugged || h.generation != impl_->generation; };
        if (timeoutMs == INFINITE)
            impl_->pipeWake.wait(g, gone);
        else
            impl_->pipeWake.wait_for(g, std::chrono::milliseconds(timeoutMs), gone);
        return gone() ? kErrDeviceGone : kErrTimeout;
    }
    // Raw pipes loop back through the UART buffer: what is written can be read again.
    std::uint32_t n = 0;
    // Bit 7 of a USB endpoint address means device to host. Reading an empty buffer succeeds at
    // once with 0 bytes.
    if (pipe & 0x80) {
        auto* out = static_cast<std::uint8_t*>(data);
        while (n < length && !impl_->uart.empty()) {
            out[n++] = impl_->uart.front();
            impl_->uart.pop_front();
        }
    } else {
        auto* in = static_cast<const std::uint8_t*>(data);
        for (; n < length; ++n) impl_->uart.push_back(in[n]);
    }
    if (transferred) *transferred = n;
    return kOk;
}

// Unmasks the request, logs it, offers it to the profile and otherwise runs the switch, which sets
// `err` and `n`. A stalled or refused request reports 0 bytes. The lock is held throughout except
// where a started stream sleeps for its frame time.
std::uint32_t SimCamera::DoControl(Handle& h, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                   void* dataPtr, std::uint16_t length, std::uint32_t* transferred)
{
    std::unique_lock<std::mutex> g(impl_->lock);
    auto* data = static_cast<std::uint8_t*>(dataPtr);
    if (transferred) *transferred = 0;
    if (!impl_->plugged || h.generation != impl_->generation) return kErrDeviceGone;
    Impl& d = *impl_;
    // Taken from the session word as it was before this request; a new word from request 22 first
    // counts for the next one.
    const std::uint16_t mask = CommandMask(d.session);

    SimLogEntry e;
    e.kind = SimLogEntry::Request;
    e.timeMs = SimNow();
    e.in = in;
    e.request = request;
    e.wireValue = value;
    e.wireIndex = index;
    // Unmask the scrambled forms before anything reads them.
    bool masked = profile_.scrambled ? profile_.scrambled(request, length)
                                     : request == 10 || request == 11 || request == 14 || request == 38 ||
                                           (request == 13 && profile_.request13Masked) || (request == 8 && length != 5);
    // XOR with the same mask undoes the scrambling. The log keeps both forms, wireValue and
    // wireIndex as they came and value and index in clear.
    if (masked) {
        value ^= mask;
        index ^= mask;
    }
    e.value = value;
    e.index = index;
    // Handlers read this copy, so the caller's buffer is not changed. The five-byte form of
    // request 8 is masked in its data instead of in value and index, each byte with the mask's low
    // byte.
    std::vector<std::uint8_t> outData;
    if (!in && data && length) {
        outData.assign(data, data + length);
        if (request == 8 && length == 5)
            for (auto& b : outData) b ^= static_cast<std::uint8_t>(mask & 0xFF);
    }

    auto finish = [&](std::uint32_t err, std::uint32_t n) {
        if (!err && in && data)
            e.data.assign(data, data + n);
        else if (!in)
            e.data = outData;
        e.stalled = err != kOk;
        if (transferred) *transferred = err ? 0 : n;
        // The log entry goes before the writes it caused.
        return err;
    };
    if (d.stall[request]) {
        finish(kErrIoDevice, 0);
        if (d.logging) d.log.push_back(std::move(e));
        return kErrIoDevice;
    }
    const std::uint8_t status = d.badStatus[request] ? 0 : 8;
    // The entry goes in now and is replaced by the finished one at the end, so the writes this
    // request causes stand after it in the log.
    const std::size_t logPos = d.log.size();
    if (d.logging) d.log.push_back(e);
    std::uint32_t err = kOk, n = 0;
    // Cuts the answer to the length asked for: request 10 with length 1 gets just the high byte.
    auto reply = [&](std::initializer_list<std::uint8_t> bytes) {
        n = 0;
        for (auto b : bytes) {
            if (n >= length) break;
            data[n++] = b;
        }
    };
    // The direction must fit, and an in request needs a buffer unless it asks for 0 bytes.
    auto needIn = [&](bool wantIn) { return wantIn == in && (!in || data || length == 0); };
    auto fpgaValue = [&](std::uint16_t reg) -> std::uint16_t {
        // Reads of 0x7200 give the profile's value where it has one, whatever was written; the
        // written value is still stored and is what the trailer's window uses.
        if (reg == 0x7200 && profile_.fpga.count(0x7200)) return profile_.fpga.at(0x7200);
        auto it = d.fpga.find(reg);
        return it == d.fpga.end() ? 0 : it->second;
    };

    std::optional<std::uint32_t> early;
    // A value returned here is the request's error code and skips the switch; -1 cannot clash with
    // a request number, which is an unsigned byte. An empty answer leaves the request to the
    // switch.
    if (profile_.firstRequest) early = profile_.firstRequest(*this, in, request, value, index, data, length, &n);
    if (early) err = *early;
    switch (early ? -1 : request) {
    case -1: // the profile answered
        break;
    case 1:
        if (!needIn(false) || index != 15) err = kErrIoDevice;
        break;
    case 8:
        if (in) {
            err = kErrIoDevice;
        } else if (length == 5) {
            // Twelve bits of register, then 28 bits of value, low byte first. Bytes 34 52 01 00 00
            // (hex) give register 0x234 and value 0x15.
            std::uint32_t reg = outData[0] | ((outData[1] & 0x0F) << 8);
            std::uint32_t v = (outData[1] >> 4) | (outData[2] << 4) | (outData[3] << 12) | (outData[4] << 20);
            d.ccd[reg] = v;
            LogWriteLocked(SimSpace::CcdRegister, reg, v);
        } else {
            // The short form has an 8-bit register and a 24-bit value: value 0x1234 with index
            // 0x0756 sets register 7 to 0x123456.
            std::uint32_t reg = index >> 8;
            std::uint32_t v = (static_cast<std::uint32_t>(value) << 8) | (index & 0xFF);
            d.ccd[reg] = v;
            LogWriteLocked(SimSpace::CcdRegister, reg, v);
        }
        break;
    case 10: {
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        std::uint16_t v = fpgaValue(index);
        reply({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        break;
    }
    case 11:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        if (status == 8) {
            if ((index & 0xFF00) == 0x1000) {
                // An index of 0x10xx leads to the sensor: index 0x1030 with value 0x3455 writes
                // 0x55 to sensor register 0x3034. FPGA registers 0x1000 to 0x10FF can therefore
                // not be written by this request.
                std::uint16_t reg = static_cast<std::uint16_t>(((index & 0xFF) << 8) | (value >> 8));
                if (profile_.sonySpiPort) {
                    d.sensor[reg] = static_cast<std::uint8_t>(value);
                    LogWriteLocked(SimSpace::SonySpi, reg, static_cast<std::uint8_t>(value));
                } else {
                    WriteSensorLocked(reg, static_cast<std::uint8_t>(value));
                }
            } else {
                WriteFpgaLocked(index, value);
            }
        }
        reply({status});
        break;
    case 12: {
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        std::uint16_t v = fpgaValue(index);
        // The wide form carries the value in its last two bytes and no status; the other has the
        // value first, then the status.
        if (profile_.request12Wide)
            reply({0, 0, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        else
            reply({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), status, 7});
        break;
    }
    case 13:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        if (status == 8) {
            d.frontEndHigh[index] = value;
            WriteFpgaLocked(index, value);
        }
        reply({status});
        break;
    case 14:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        if (status == 8) {
            // Request 13 with 0x0012 followed by this one with 0x3456 on the same index gives
            // 0x00123456. The high half is kept, so a later low half alone combines with it again.
            std::uint32_t v = (static_cast<std::uint32_t>(d.frontEndHigh[index]) << 16) | value;
            d.frontEnd[index] = v;
            LogWriteLocked(SimSpace::FrontEnd, index, v);
        }
        reply({status});
        break;
    case 16:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        reply({profile_.revisionByte});
        break;
    case 22:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        // Stored even when the probe is set to answer that it is not ready.
        d.session = value;
        d.sessionKnown = true;
        reply({static_cast<std::uint8_t>(d.probeNever ? 0 : 8), 0});
        break;
    case 23:
        if (in) reply({status, 0});
        break;
    case 30:
    case 31: {
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        char text[17];
        std::snprintf(text, sizeof text, request == 30 ? "FW-%04X-SIM     " : "HW-%04X-SIM     ", profile_.productId);
        // The text is 16 characters without its terminating zero, which is not sent.
        n = std::min<std::uint32_t>(16, length);
        std::memcpy(data, text, n);
        break;
    }
    case 32: {
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        const auto& b = d.infoBlock;
        // `value` is the offset into the block. With 100 bytes, offset 96 and length 64 give 4
        // bytes; an offset at or past the end fails.
        n = value < b.size() ? std::min<std::uint32_t>(length, static_cast<std::uint32_t>(b.size() - value)) : 0;
        if (n)
            std::memcpy(data, b.data() + value, n);
        else
            err = kErrIoDevice;
        break;
    }
    case 37:
        if (in) {
            err = kErrIoDevice;
            break;
        }
        d.sensorReady = !d.sensorNever;
        break;
    case 38:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        if (status == 8) WriteSensorLocked(index, static_cast<std::uint8_t>(value));
        reply({status});
        break;
    case 39: {
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        std::uint8_t v = 0;
        // The ready register does not show what was written to it: it gives the profile's ready
        // value after request 37 and 0 before.
        if (index == profile_.readyRegister) {
            v = d.sensorReady ? static_cast<std::uint8_t>(profile_.readyValue) : 0;
        } else {
            auto it = d.sensor.find(index);
            v = it == d.sensor.end() ? 0 : it->second;
        }
        reply({v, status});
        break;
    }
    case 40:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        reply({0x19, 0x00}); // 25.0 degrees
        break;
    case 42:
    case 47:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        // Clearing the bridge's DMA drops the frame it was sending.
        if (request == 42) AbortFrameLocked();
        reply({status});
        break;
    case 46:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        reply({profile_.deviceFlag});
        break;
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
        if (in) {
            n = length;
            if (data) std::memset(data, 0, length);
        }
        break;
    case 129:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        reply({static_cast<std::uint8_t>(SimNow() < d.st4End ? 1 : 0)});
        break;
    case 130:
    case 131:
    case 132:
    case 133:
    case 134:
        if (in) {
            err = kErrIoDevice;
            break;
        }
        // Value 2 and index 5 make a pulse of 2 * 30 + 5 = 65 ms. Request 134 sets the end to now,
        // which stops it at once, and a new pulse replaces one still running.
        d.st4End = request == 134 ? SimNow() : SimNow() + static_cast<std::uint64_t>(value) * 30 + index;
        break;
    case 217: {
        if (in || index < 0x2200) {
            err = kErrIoDevice;
            break;
        }
        // Index 0x2200 is the start of the table and each step of the index is two entries, so
        // 0x2201 starts at entry 2. Entries are two bytes, low byte first; data past the end of
        // the table and an odd last byte are ignored.
        std::uint32_t offset = (index - 0x2200u) * 2;
        for (std::uint32_t i = 0; i + 1 < outData.size() && offset + i / 2 < d.lut.size(); i += 2) {
            d.lut[offset + i / 2] = static_cast<std::uint16_t>(outData[i] | (outData[i + 1] << 8));
        }
        LogWriteLocked(SimSpace::Lut, offset, static_cast<std::uint32_t>(outData.size() / 2));
        break;
    }
    case 218:
        if (in) {
            err = kErrIoDevice;
            break;
        }
        // Groups of four bytes, register then value, low byte first; an incomplete last group is
        // ignored. Each goes through WriteFpgaLocked, so read-only registers hold and a write to
        // 0x0A00 can start the stream.
        for (std::size_t i = 0; i + 3 < outData.size(); i += 4)
            WriteFpgaLocked(static_cast<std::uint16_t>(outData[i] | (outData[i + 1] << 8)),
                            static_cast<std::uint16_t>(outData[i + 2] | (outData[i + 3] << 8)));
        break;
    case 235:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        while (n < length && !d.uart.empty()) {
            data[n++] = d.uart.front();
            d.uart.pop_front();
        }
        break;
    case 236:
        if (in) {
            err = kErrIoDevice;
            break;
        }
        for (auto b : outData) d.uart.push_back(b);
        break;
    case 237:
        if (in)
            reply({d.led});
        else
            d.led = static_cast<std::uint8_t>(value);
        break;
    case 238:
        if (in) {
            err = kErrIoDevice;
            break;
        }
        // Writing stops at the end of the memory: offset 65534 with 4 bytes stores 2.
        for (std::size_t i = 0; i < outData.size() && value + i < d.eeprom.size(); ++i)
            d.eeprom[value + i] = outData[i];
        break;
    case 239:
        if (!needIn(true)) {
            err = kErrIoDevice;
            break;
        }
        // `value` is at most 65535 and the memory has 65536 bytes, so the difference is at least 1
        // and cannot wrap.
        n = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(d.eeprom.size() - value));
        std::memcpy(data, d.eeprom.data() + value, n);
        break;
    default:
        if (!(profile_.extraRequest && profile_.extraRequest(*this, in, request, value, index, data, length, &n)))
            err = kErrIoDevice;
        break;
    }
    // An out request that succeeds has taken its whole data, whatever the handler used of it.
    if (!in && !err) n = length;
    finish(err, n);
    if (d.logging) d.log[logPos] = std::move(e);
    return err;
}

// Each step, an XOR or a rotation, can be undone, so different session words give different masks.
// Word 0, in force until request 22 is first seen, goes 0x5A3C, 0x478B, 0xD9BC, 0xBCD9 and ends as
// 0xA3F4. The casts drop the bits that integer promotion keeps above the 16th.
std::uint16_t CommandMask(std::uint16_t sessionWord)
{
    std::uint16_t m = sessionWord ^ 0x5A3Cu;
    m = static_cast<std::uint16_t>((m << 5) | (m >> 11));
    m ^= 0x9E37u;
    m = static_cast<std::uint16_t>((m << 8) | (m >> 8));
    m ^= 0x1F2Du;
    return m;
}

SimProfile ReferenceSimProfile(std::uint16_t productId)
{
    SimProfile p;
    p.name = "reference";
    p.productId = productId;
    p.bcdDevice = 0x0317;
    p.revisionByte = 60;
    p.fpga = {{0xFFFF, 0x230B}, {0xFEFF, 0x0107}, {0x7200, 0x0021}, {0xCB00, 1}};
    p.ispWhiteBalance = true;
    // Window from FPGA 0xA200 (width / 4) and 0xA400, depth from 0x0200.
    p.frame = [](const SimCamera& cam) {
        SimFrameGeometry g;
        // The register counts columns of 4 pixels: 770 stands for 3080. With either size still 0
        // the full default picture is used, so a stream started before the window is programmed
        // has frames.
        g.width = cam.FpgaLocked(0xA200) * 4u;
        g.height = cam.FpgaLocked(0xA400);
        if (!g.width || !g.height) {
            g.width = 3080;
            g.height = 2048;
        }
        std::uint16_t depth = cam.FpgaLocked(0x0200);
        g.bytesPerSample = (depth == 1 || depth == 3 || depth == 4) ? 2 : 1;
        g.trailerBytes = 132;
        g.bayer = 1;
        // The sensor's own crop window, when it is on.
        if (cam.SensorLocked(0x31A5) == 1) {
            g.originX = cam.SensorLocked(0x319C) | (cam.SensorLocked(0x319D) << 8);
            g.originY = cam.SensorLocked(0x31A0) | (cam.SensorLocked(0x31A1) << 8);
        }
        std::uint64_t lines = (static_cast<std::uint32_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000);
        // Whole microseconds from a 64-bit product: 2200 lines of length 540 give 33000. Without
        // both registers the geometry's default time stays.
        if (lines && cam.FpgaLocked(0x8000))
            g.frameTimeUs = static_cast<std::uint32_t>(lines * cam.FpgaLocked(0x8000) / 36);
        return g;
    };
    p.writeTrailer = [](const SimCamera& cam, const SimFrameGeometry& g, const SimFrameRows& rows, std::uint8_t* tail) {
        // The AE window's red, green and blue sums first, then the AWB window's: at two bytes a
        // sample twelve 64-bit words, each sum's low and high 32 bits in words 2k and 2k+1 (the
        // library folds them); at one byte six 64-bit sums, read where they lie.
        // The AE window and the AWB window, each the whole frame when it is not a window in it:
        // left (in 4-pixel columns), top, width (in 4-pixel columns) and height.
        auto window = [&](std::uint16_t xr, std::uint16_t yr, std::uint16_t wr, std::uint16_t hr) {
            const std::uint32_t x = cam.FpgaLocked(xr) * 4u, y = cam.FpgaLocked(yr);
            // The edges are left, top, right and bottom, with right and bottom outside the window.
            // The power-on 0x0021 in 0x7200 with no width gives a left and right of 132, which is
            // empty, so the whole frame is summed.
            std::array<std::uint32_t, 4> w{x, y, x + cam.FpgaLocked(wr) * 4u, y + cam.FpgaLocked(hr)};
            if (w[2] <= w[0] || w[3] <= w[1] || w[2] > g.width || w[3] > g.height) w = {0, 0, g.width, g.height};
            return w;
        };
        // Each sum is of a colour over every pixel of the window, as the camera's own
        // interpolation sees it: a red or blue site stands for the four pixels of its cell, a
        // green site for two. The camera sums its sensor's 12-bit samples before a frame of one
        // byte a sample keeps their top 8 bits, so the sums are 16 times the bytes' (the
        // library's brightness divides them by 16 whatever the frame's depth).
        const std::uint64_t depth = g.bytesPerSample == 1 ? 16 : 1;
        auto sums = [&](const std::array<std::uint32_t, 4>& w) {
            std::vector<std::uint64_t> rgb(3, 0);
            SumBayerWindow(rows, g.bytesPerSample, w[0], w[1], w[2], w[3], rgb.data());
            rgb[0] *= 4 * depth;
            rgb[1] *= 2 * depth;
            rgb[2] *= 4 * depth;
            return rgb;
        };
        const auto aeWindow = window(0x7200, 0x7400, 0x7600, 0x7800);
        const auto awbWindow = window(0x3200, 0x3400, 0x3600, 0x3800);
        std::vector<std::uint64_t> all = sums(aeWindow);
        // Most frames have both windows whole: their sums are one pass over the frame.
        const std::vector<std::uint64_t> awb = awbWindow == aeWindow ? all : sums(awbWindow);
        all.insert(all.end(), awb.begin(), awb.end());
        std::memset(tail, 0, g.trailerBytes);
        // Six sums take 48 bytes whole or 96 bytes split, both within the trailer's 132; the
        // remainder stays zero. SimBuildFrame reads this layout back, so the two have to change
        // together.
        for (std::size_t k = 0; k < all.size(); ++k) {
            if (!SimTrailerSplitsSums(g)) {
                std::memcpy(tail + 8 * k, &all[k], 8);
                continue;
            }
            std::uint64_t lo = all[k] & 0xFFFFFFFFu, hi = all[k] >> 32;
            std::memcpy(tail + 16 * k, &lo, 8);
            std::memcpy(tail + 16 * k + 8, &hi, 8);
        }
    };
    return p;
}

// Has no frame rule, so frame reads get data only once a fixed frame length is set and register
// 0x0A00 is not 0.
SimProfile CcdTestSimProfile(std::uint16_t productId)
{
    SimProfile p;
    p.name = "ccd-test";
    p.productId = productId;
    p.bcdDevice = 0x0200;
    p.revisionByte = 1;
    p.request12Wide = true;
    p.fpga = {{0xFFFF, 0x9928}, {0xFFF0, 0x0102}};
    return p;
}

// Keeps the maker, not a profile, so each lookup builds a fresh one. Registering an id again
// replaces its maker.
void RegisterSimProfile(std::uint16_t productId, std::function<SimProfile()> make)
{
    std::lock_guard<std::mutex> g(ProfileLock());
    ProfileTable()[productId] = std::move(make);
}

// An unregistered id still gets a working camera, the reference one under the name "generic". The
// maker runs with the table's lock held and must not register or look up profiles itself.
SimProfile SimProfileFor(std::uint16_t productId)
{
    {
        std::lock_guard<std::mutex> g(ProfileLock());
        auto it = ProfileTable().find(productId);
        if (it != ProfileTable().end()) {
            SimProfile p = it->second();
            // A sensor whose shutter and gain sit in its own registers: the picture follows them.
            if (const SimShutterRegisters* registers = SimShutterRegistersOf(productId); registers && !p.level)
                p.level = SimShutterLevel(*registers, p.frame);
            return p;
        }
    }
    if (productId == 0x1146 || productId == 0x1147) return ReferenceSimProfile(productId);
    SimProfile p = ReferenceSimProfile(productId);
    p.name = "generic";
    return p;
}

SimBus& SimBus::Instance()
{
    // The bus sits in the module's own storage and is never destroyed: destructors that run
    // after the release below may still reach it. On the heap it would be lost whenever the
    // library is unloaded, its one pointer going with the module (and the release below makes
    // it during unload when nothing had looked at the bus before).
    alignas(SimBus) static unsigned char storage[sizeof(SimBus)];
    static SimBus* const bus = new (storage) SimBus;
    return *bus;
}

namespace {
// When the library is unloaded (or the program ends) the cameras still on the bus go with
// it: a program that loads and unloads the library with every model simulated would keep a
// bus of cameras a cycle. The bus itself stays for whatever destructor still reaches it.
struct SimBusRelease {
    ~SimBusRelease() { SimBus::Instance().Clear(); }
} const kSimBusRelease;
} // namespace

std::shared_ptr<SimCamera> SimBus::Plug(SimProfile profile)
{
    auto cam = std::make_shared<SimCamera>(std::move(profile));
    std::lock_guard<std::mutex> g(lock_);
    cameras_.push_back(cam);
    return cam;
}

// The list is copied under the bus lock and the cameras are asked after it is released, so the bus
// lock is never held while a camera's is taken. NoteLook and Clear do the same.
std::vector<std::shared_ptr<SimCamera>> SimBus::Present() const
{
    std::vector<std::shared_ptr<SimCamera>> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        all = cameras_;
    }
    std::erase_if(all, [](auto& c) { return !c->Plugged(); });
    return all;
}

void SimBus::NoteLook()
{
    std::vector<std::shared_ptr<SimCamera>> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        all = cameras_;
    }
    for (auto& c : all) c->NoteLook();
}

// The bus is empty before the first camera is unplugged. A camera with an open handle lives on
// through that handle, which then reports it as gone.
void SimBus::Clear()
{
    std::vector<std::shared_ptr<SimCamera>> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        all.swap(cameras_);
    }
    for (auto& c : all) c->Unplug();
}

} // namespace usbdev
