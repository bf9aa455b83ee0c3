/*
 * Hands a region between threads under one lock: a setter stores it and raises the mark, and Take
 * clears the mark as it copies the region out.
 */
#include "transport/RoiExchange.h"

RoiRect RoiExchange::Pending()
{
    std::lock_guard<std::mutex> g(lock_);
    return pending_;
}

void RoiExchange::SetPending(const RoiRect& roi)
{
    std::lock_guard<std::mutex> g(lock_);
    pending_ = roi;
    dirty_ = 1;
}

void RoiExchange::Reset()
{
    std::lock_guard<std::mutex> g(lock_);
    dirty_ = 0;
    pending_ = applied_ = aligned_ = RoiRect{};
}

bool RoiExchange::Take(RoiRect* applied, RoiRect* aligned, bool force)
{
    // Checked under the lock: a setter on another thread may be writing the region now.
    std::lock_guard<std::mutex> g(lock_);
    // Nothing new: the caller gets the earlier pair. On the other path `aligned` stays unwritten,
    // because the model has yet to compute it.
    if (!force && !dirty_) {
        if (applied) *applied = applied_;
        if (aligned) *aligned = aligned_;
        return false;
    }
    dirty_ = 0;
    applied_ = pending_;
    if (applied) *applied = applied_;
    return true;
}

void RoiExchange::SetAligned(const RoiRect& aligned)
{
    std::lock_guard<std::mutex> g(lock_);
    aligned_ = aligned;
}
