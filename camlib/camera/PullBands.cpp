#include "camera/PullBands.h"

#include <algorithm>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "services/LibraryEntry.h"

namespace {

// Stores past the caches are ordered before the helper says it is done.
void StoresDone()
{
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// A helper inside is writing its last block (a megabyte or so): spun for, then yielded to, as
// one the scheduler put aside must get its processor back to finish.
void Relax(unsigned& spins)
{
    if (++spins < 4096) {
#if defined(__x86_64__)
        _mm_pause();
#endif
        return;
    }
    std::this_thread::yield();
}

} // namespace

unsigned PullBands::HelpersForThisMachine()
{
    const std::uint32_t processors = GetProcessorCount();
    if (processors < 4) return 0;
    return processors < 8 ? 1 : 3;
}

void PullBands::TakeBlocks()
{
    const int blocks = (rows_ + block_ - 1) / block_;
    for (;;) {
        const int b = nextBlock_.fetch_add(1, std::memory_order_relaxed);
        if (b >= blocks) return;
        job_(context_, b * block_, std::min(rows_, (b + 1) * block_));
    }
}

void PullBands::HelperLoop()
{
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        std::uint32_t g = gate_.load(std::memory_order_acquire);
        while (g & kGateOpen) {
            if (gate_.compare_exchange_weak(g, g + 1, std::memory_order_acq_rel)) {
                TakeBlocks();
                StoresDone();
                gate_.fetch_sub(1, std::memory_order_release);
                break;
            }
        }
    }
}

void PullBands::Run(RowJob job, const void* context, int rows, int block, unsigned helpers)
{
    if (rows <= 0) return;
    block = std::max(block, 1);
    std::unique_lock<std::mutex> run(runMutex_, std::try_to_lock);
    if (helpers == 0 || rows <= block || !run.owns_lock()) {
        job(context, 0, rows);
        return;
    }
    if (helpers_.size() < helpers) {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopping_ = false;
        try {
            while (helpers_.size() < helpers) helpers_.emplace_back(&PullBands::HelperLoop, this);
        } catch (const std::system_error&) {
            // The helpers that started take part; with none this thread writes it all.
        }
    }
    job_ = job;
    context_ = context;
    rows_ = rows;
    block_ = block;
    nextBlock_.store(0, std::memory_order_relaxed);
    gate_.store(kGateOpen, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++generation_;
    }
    wake_.notify_all();
    TakeBlocks();
    // Shut: a helper not yet in stays out; one inside is writing its last block.
    gate_.fetch_and(~kGateOpen, std::memory_order_acq_rel);
    unsigned spins = 0;
    while (gate_.load(std::memory_order_acquire) != 0) Relax(spins);
}

void PullBands::Stop()
{
    std::lock_guard<std::mutex> run(runMutex_);
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
}
