/*
 * Keeps frame statistics and a delivery filter side by side. Tick and CountSequence feed the
 * counters and a sparse sample ring that Read reports from, while Admit tests a frame's tick
 * against SetLimit's settings and records what it passes. SetLimit and Read lock the mutex
 * themselves, so they must not be called with it held.
 */
#include "camera/FrameRate.h"

#include <bit>

void CFrameRate::Reset()
{
    startTick = 0;
    frameCount = 0;
    lostFrames = 0;
    lastSequence = 0;
    sequenceSeen = 0;
    std::lock_guard<std::mutex> lock(mutex);
    readPos_ = writePos_ = count_ = 0;
}

void CFrameRate::Tick(std::uint32_t tick)
{
    if (startTick == 0) startTick = static_cast<std::int32_t>(tick);
    ++frameCount;
    const std::uint64_t sample = (static_cast<std::uint64_t>(frameCount) << 32) | tick;
    if (count_ != 0) {
        const std::uint32_t newestTick = static_cast<std::uint32_t>(ring_[(writePos_ + kRingSize - 1) % kRingSize]);
        // A new sample needs more than 3000 ms since the newest; the unsigned difference survives
        // tick wrap-around.
        if (tick - newestTick <= 3000) return;
    }
    ring_[writePos_] = sample;
    writePos_ = (writePos_ + 1) % kRingSize;
    // When full, the slot just overwritten was the oldest, so reading starts one further on.
    if (count_ == kRingSize)
        readPos_ = writePos_;
    else
        ++count_;
}

void CFrameRate::CountSequence(std::uint32_t sequence)
{
    if (sequenceSeen) {
        // Unsigned, so 0xFFFFFFFF followed by 0 gives 1: no gap.
        const std::uint32_t d = sequence - lastSequence;
        if (d != 0 && d != 1) lostFrames += d;
    } else {
        sequenceSeen = 1;
    }
    lastSequence = sequence;
}

bool CFrameRate::Admit(std::uint32_t tick)
{
    if (limiterOff != 0 || fpsLimit == 0) return true;
    const std::uint32_t s = tick / 10;
    if (fpsLimit <= 2) {
        // Due slots advance by whole periods, so the average rate is the limit itself.
        if (dueValid_ && static_cast<std::int32_t>(s - nextDueSlot_) < 0) return false;
        // With period 50 and due slot 100, a frame at slot 103 makes 150 next; one at 160 restarts
        // at 210.
        nextDueSlot_ = (dueValid_ && s - nextDueSlot_ < slotPeriod) ? nextDueSlot_ + slotPeriod : s + slotPeriod;
        dueValid_ = true;
        return true;
    }
    const std::uint32_t e = s - lastSlot;
    lastSlot = s;
    // Shifting a 64-bit mask by 64 or more is undefined, and such history has expired anyway.
    if (e >= 64) {
        deliveryMask = 1;
        return true;
    }
    deliveryMask <<= e;
    const std::uint32_t p = slotPeriod;
    const std::uint64_t lowP = p >= 64 ? ~0ull : ((1ull << p) - 1);
    if ((deliveryMask & lowP) == 0) {
        deliveryMask |= 1;
        return true;
    }
    const std::uint64_t lowP1 = (p - 1) >= 64 ? ~0ull : ((1ull << (p - 1)) - 1);
    if ((deliveryMask & lowP1) != 0) return false;
    // One slot early passes if the window holds a single delivery: at 10 fps, 9 clear slots and
    // one delivery within 17.
    const std::uint32_t window = 200 / fpsLimit - 3;
    const std::uint64_t lowW = window >= 64 ? ~0ull : ((1ull << window) - 1);
    if (std::popcount(deliveryMask & lowW) == 1) {
        deliveryMask |= 1;
        return true;
    }
    return false;
}

void CFrameRate::SetLimit(std::uint32_t fps)
{
    std::lock_guard<std::mutex> lock(mutex);
    fpsLimit = fps;
    slotPeriod = fps ? 100 / fps : 0;
    lastSlot = 0;
    deliveryMask = 0;
    dueValid_ = false;
}

void CFrameRate::Read(std::uint32_t now, unsigned* frames, unsigned* milliseconds, unsigned* total)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (total) *total = frameCount;
    // A single sample spans no time, so the count since the start serves instead.
    if (count_ >= 2) {
        const std::uint64_t oldest = ring_[readPos_];
        const std::uint64_t newest = ring_[(writePos_ + kRingSize - 1) % kRingSize];
        *frames = static_cast<unsigned>((newest >> 32) - (oldest >> 32));
        *milliseconds = static_cast<std::uint32_t>(newest) - static_cast<std::uint32_t>(oldest);
    } else {
        *frames = frameCount;
        *milliseconds = startTick ? now - static_cast<std::uint32_t>(startTick) : 0;
    }
}
