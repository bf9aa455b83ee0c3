// The rows of a large pulled image, written by the caller's thread and a few helper threads
// side by side. One core's stream of stores fills only part of the memory's bandwidth, and
// while the grabber streams frames in beside it, a pull on one thread got the smaller share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class PullBands {
public:
    // Writes rows [y0, y1) of the image `context` describes.
    using RowJob = void (*)(const void* context, int y0, int y1);

    PullBands() = default;
    ~PullBands() { Stop(); }
    PullBands(const PullBands&) = delete;
    PullBands& operator=(const PullBands&) = delete;

    // Runs `job` over rows [0, rows) in blocks of `block` rows on this thread, joined by each
    // of `helpers` helper threads (started on the first such call) that wakes while blocks
    // are left; returns once every block is written. A helper the scheduler wakes late costs
    // the image nothing: this thread takes every block no helper took. A second caller while
    // one image is being written writes its own alone.
    void Run(RowJob job, const void* context, int rows, int block, unsigned helpers);
    // Ends the helper threads (after an image being written); a later Run starts them again.
    void Stop();

    // The helper threads an image gets on this machine: as many as the band workers of a
    // colour frame (none below four processors).
    static unsigned HelpersForThisMachine();

private:
    void HelperLoop();
    void TakeBlocks();

    std::mutex runMutex_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
    // The image being handed out: written while the gate is shut and no helper is inside;
    // a helper reads it only after getting in.
    RowJob job_ = nullptr;
    const void* context_ = nullptr;
    int rows_ = 0, block_ = 1;
    std::atomic<int> nextBlock_{0};
    // kGateOpen while helpers may join, and how many are inside.
    static constexpr std::uint32_t kGateOpen = 0x80000000u;
    std::atomic<std::uint32_t> gate_{0};
};
