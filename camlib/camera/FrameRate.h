// Frame counting and the frame-rate limit of a camera object: lost frames from the
// device's sequence numbers, a ring of (frame number, tick) samples for the rate the
// caller reads, and the limiter that drops frames on 10-ms slots before any conversion.
#pragma once

#include <cstdint>
#include <mutex>

class CFrameRate {
public:
    static constexpr unsigned kRingSize = 10;

    CFrameRate() = default;

    // Counters and ring emptied; the limit and its history stay.
    void Reset();
    // Under `mutex`: one frame taken from the ready list at `tick`.
    void Tick(std::uint32_t tick);
    // Under `mutex`: the sequence number of a frame whose flags carry bit 0.
    void CountSequence(std::uint32_t sequence);
    // Under `mutex`: true when the frame at `tick` may be delivered.
    bool Admit(std::uint32_t tick);
    // Takes `mutex`: option 17 (0 = no limit, 1..63 frames per second).
    void SetLimit(std::uint32_t fps);
    // Takes `mutex`: frames and milliseconds over the ring (or since the start), total.
    void Read(std::uint32_t now, unsigned* frames, unsigned* milliseconds, unsigned* total);

    std::mutex mutex;
    std::uint8_t limiterOff = 0;
    std::uint8_t sequenceSeen = 0;
    std::uint32_t fpsLimit = 0;
    std::uint32_t slotPeriod = 0;
    std::uint32_t lastSlot = 0;
    std::uint64_t deliveryMask = 0;
    std::int32_t startTick = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t lostFrames = 0;
    std::uint32_t lastSequence = 0;

private:
    std::uint64_t ring_[kRingSize] = {};
    unsigned readPos_ = 0;
    unsigned writePos_ = 0;
    unsigned count_ = 0;
    // Limits of 1 and 2 frames per second reach past the 64-slot history: they keep the
    // slot at which the next frame is due instead.
    std::uint32_t nextDueSlot_ = 0;
    bool dueValid_ = false;
};
