// The region of interest on its way from the camera object to the model: the caller's
// setters store a pending region, the grabber takes it as the applied one before a frame
// and stores what the model aligned it to. One lock guards the three regions and the mark.
#pragma once

#include <cstdint>
#include <mutex>

#include "transport/RoiRect.h"

class RoiExchange {
public:
    RoiRect Pending();
    void SetPending(const RoiRect& roi); // stores it and marks it new
    // Back to the whole frame, nothing new.
    void Reset();
    // A new region (or any with `force`) becomes the applied one and is handed back in
    // `applied` (true); otherwise the applied and the aligned region are (false).
    bool Take(RoiRect* applied, RoiRect* aligned, bool force);
    void SetAligned(const RoiRect& aligned);

private:
    std::mutex lock_;
    std::uint8_t dirty_ = 0;
    RoiRect pending_, applied_, aligned_;
};
