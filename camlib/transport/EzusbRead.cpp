// Frame reads of the transport: several bulk reads in flight, completed in issue order,
// each block checked by Grab, re-synchronised on a block of the wrong length.
#include <algorithm>
#include <chrono>
#include <vector>

#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"
#include "win/Events.h"

namespace {

constexpr std::uint32_t kReadTraceErrors = PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE;
// How long a stop waits for each remaining block of a frame already arriving: the rest of a
// frame being read out comes within its readout, which no camera stretches this far.
constexpr std::uint32_t kFinishWaitMs = 2000;
// Each round of waiting for reads into the frame that outlived their abort.
constexpr std::uint32_t kSettleWaitMs = 5000;

void SetUpBlocks(GrabState& s, bool mode2630, std::uint32_t requestedCount)
{
    const std::uint32_t q = s.frameLength / s.blockSize;
    const std::uint32_t rem = s.frameLength % s.blockSize;
    s.lastBlockLength = rem;
    s.bytesCopied = 0;
    if (!mode2630) {
        s.flags = 0;
        s.blockCount = requestedCount ? requestedCount : q + 1;
        return;
    }
    const bool trace = TraceOn(PRIVFLAG_TRACE);
    if (rem == 0) {
        s.flags = 1;
        s.blockCount = q + 1;
        if (trace) PrintMessage("Calc2630: a, BlockNumsAll = %u", s.blockCount);
    } else if (rem % 16384 == 0) {
        s.flags = 2;
        s.blockCount = q + 1;
        if (trace) PrintMessage("Calc2630: b, BlockNumsAll = %u", s.blockCount);
    } else {
        s.flags = 4;
        s.blockCount = q + 2;
        if (trace) PrintMessage("Calc2630: c, BlockNumsAll = %u", s.blockCount);
    }
}

} // namespace

int CEzusb::DrainReads(HANDLE stopEvent, std::uint32_t timeoutMs, bool* busy)
{
    bool aborted = false;
    for (;;) {
        std::vector<HANDLE> waits;
        std::vector<unsigned> slots;
        if (stopEvent) waits.push_back(stopEvent);
        for (unsigned i = 0; i < slotCount_; ++i)
            if (busy[i]) {
                waits.push_back(events_[i]);
                slots.push_back(i);
            }
        if (slots.empty()) return 0;
        if (timeoutMs > 5000 && !aborted) {
            AbortPipe(endpoint_);
            aborted = true;
        }
        DWORD w = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeoutMs);
        const DWORD first = stopEvent ? 1 : 0;
        if (stopEvent && w == WAIT_OBJECT_0) {
            AbortPipe(endpoint_);
            return FinishNegative(-2, busy);
        }
        if (w >= WAIT_OBJECT_0 + first && w < WAIT_OBJECT_0 + waits.size()) {
            busy[slots[w - WAIT_OBJECT_0 - first]] = false;
            continue;
        }
        AbortPipe(endpoint_);
        return FinishNegative(-1, busy);
    }
}

int CEzusb::FinishNegative(int result, bool* busy)
{
    std::vector<HANDLE> waits;
    for (unsigned i = 0; i < slotCount_; ++i)
        if (busy[i]) waits.push_back(events_[i]);
    if (!waits.empty() &&
        WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, 5000) != WAIT_OBJECT_0) {
        SettleFrameReads(busy);
        return -1;
    }
    for (unsigned i = 0; i < slotCount_; ++i) busy[i] = false;
    return result;
}

void CEzusb::SettleFrameReads(const bool* busy)
{
    // A read left running into a slot's own buffer harms nothing; one into the frame would
    // write into the caller's buffer after the call has given it back.
    for (;;) {
        std::vector<HANDLE> waits;
        for (unsigned i = 0; i < slotCount_; ++i)
            if (busy[i] && landing_[i] && WaitForSingleObject(events_[i], 0) != WAIT_OBJECT_0)
                waits.push_back(events_[i]);
        if (waits.empty()) return;
        if (TraceOn(kReadTraceErrors))
            PrintMessage("grab: %u reads into the frame still running", static_cast<unsigned>(waits.size()));
        AbortPipe(endpoint_);
        if (WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, kSettleWaitMs) == WAIT_FAILED)
            return;
    }
}

int CEzusb::ReadFrameData(std::uint8_t* destination, HANDLE stopEvent, std::uint32_t blockSize,
                          std::uint32_t frameLength, std::uint32_t timeoutMs, std::uint32_t blockCount, void* context,
                          std::size_t capacity)
{
    // A frame that would not fit its buffer is refused before a byte moves.
    if (!destination || frameLength > capacity) return 0;
    if (!device_ || slotCount_ == 0 || blockSize == 0 || blockSize > transferBlockSize_) return 0;

    std::uint32_t returned[usbdev::kMaxReadSlots] = {};
    bool busy[usbdev::kMaxReadSlots] = {};
    GrabState s{destination, 0, 0, 0, frameLength, 0, blockSize, 0, returned, capacity};
    const bool is2630 = mode2630_ != 0;
    SetUpBlocks(s, is2630, blockCount);
    const int limit = GetField() * (is2630 ? 3 : 1);
    int retries = 0;
    std::vector<unsigned> queue; // slot of each issued block, from block `blocksDone` on
    std::size_t head = 0;        // queue position of block `blocksDone`
    std::uint32_t issued = 0;
    // A stop that comes once the frame's bytes have begun to arrive lets the frame finish:
    // aborted there, the device would go on with the rest of it, and the next read (after a
    // restart at another pixel format, say) would take that rest for a frame of its own.
    bool finishing = false;
    // Reads go straight into the frame until a restart: blocks that came before it then lie
    // further on in the frame than their new place, and only Grab moves them there.
    bool restarted = false;

    auto errorPath = [&](std::uint32_t e, int line) -> int {
        if (TraceOn(kReadTraceErrors)) PrintMessage("grab error, err = %u, line = %d", e, line);
        if (e == 995) return DrainReads(stopEvent, timeoutMs, busy);
        if (RecoverError31(e)) {
            AbortPipe(endpoint_);
            return FinishNegative(-3, busy);
        }
        if (retryBudget_ > 0) {
            --retryBudget_;
            AbortPipe(endpoint_);
            Sleep(20);
            ResetPipe();
            Sleep(50);
            if (RecoverError31(e)) {
                AbortPipe(endpoint_);
                return FinishNegative(-3, busy);
            }
            return DrainReads(stopEvent, timeoutMs, busy);
        }
        bool r = TryAutoRecover(e);
        AbortPipe(endpoint_);
        return FinishNegative(r ? -4 : -1, busy);
    };
    auto timeoutPath = [&]() -> int {
        if (TraceOn(kReadTraceErrors)) PrintMessage("grab error, err = %u, line = %d", 258u, 2596);
        if (timedOut_) {
            AbortPipe(endpoint_);
            return FinishNegative(-1, busy);
        }
        timedOut_ = 1;
        AbortPipe(endpoint_);
        Sleep(20);
        if (TraceOn(kReadTraceErrors)) PrintMessage("ResetPipe");
        ResetPipe();
        Sleep(30);
        return DrainReads(stopEvent, timeoutMs, busy);
    };

    while (s.blocksDone < s.blockCount) {
        for (unsigned slot = 0; slot < slotCount_ && issued < s.blockCount; ++slot) {
            if (busy[slot]) continue;
            returned[slot] = 0;
            landing_[slot] = restarted ? nullptr : BlockTarget(s, issued, context);
            std::uint32_t e =
                device_->SubmitRead(slot, endpoint_, SlotBuffer(slot), blockSize, timeoutMs, events_[slot]);
            if (e) return errorPath(e, 2556);
            busy[slot] = true;
            queue.push_back(slot);
            ++issued;
        }
        const unsigned cur = queue[head];
        HANDLE waits[2] = {stopEvent, events_[cur]};
        const bool watchStop = stopEvent && !finishing;
        DWORD w = watchStop ? WaitForMultipleObjects(2, waits, FALSE, timeoutMs)
                            : WaitForMultipleObjects(1, waits + 1, FALSE, finishing ? kFinishWaitMs : timeoutMs);
        const DWORD slotResult = watchStop ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
        if (w == WAIT_TIMEOUT) {
            if (finishing) {
                AbortPipe(endpoint_);
                return FinishNegative(-2, busy);
            }
            return timeoutPath();
        }
        if (watchStop && w == WAIT_OBJECT_0) {
            if (s.blocksDone > 0 || WaitForSingleObject(events_[cur], 0) == WAIT_OBJECT_0) {
                finishing = true;
                continue;
            }
            AbortPipe(endpoint_);
            return FinishNegative(-2, busy);
        }
        if (w != slotResult) {
            AbortPipe(endpoint_);
            return FinishNegative(-1, busy);
        }
        std::uint32_t e = device_->ReadResult(cur, &returned[cur]);
        busy[cur] = false;
        if (e == usbdev::kErrTimeout) return timeoutPath();
        if (e) return errorPath(e, 2635);
        retryBudget_ = static_cast<std::int32_t>(slotCount_) + 1;
        timedOut_ = 0;
        if (Grab(s, cur, context)) {
            ++head;
            continue;
        }
        if (finishing) {
            // The frame ended early: the stream stands at a frame's end already.
            AbortPipe(endpoint_);
            return FinishNegative(-2, busy);
        }
        if (retries < limit) {
            ++retries;
            restarted = true;
            if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("Grab retry: %d", retries);
            // The frame starts again with the reads already on their way, in their order.
            std::vector<unsigned> inFlight(queue.begin() + static_cast<std::ptrdiff_t>(head) + 1, queue.end());
            queue = inFlight;
            head = 0;
            s.blocksDone = 0;
            issued = static_cast<std::uint32_t>(inFlight.size());
            if (is2630) SetUpBlocks(s, true, blockCount);
            s.bytesCopied = 0;
            continue;
        }
        if (TraceOn(kReadTraceErrors)) PrintMessage("Grab retry give up: %d >= %d", retries, limit);
        return DrainReads(stopEvent, timeoutMs, busy);
    }
    if (finishing) return -2;
    lastArrivalUs_.store(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()));
    framesRead_.fetch_add(1);
    return 1;
}
