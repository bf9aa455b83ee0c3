/*
 * Backs big OpenCV matrices with anonymous memory aligned to 2 MiB, for which the kernel is asked
 * to use huge pages. The matrix allocator sends small or caller-supplied buffers to OpenCV's
 * default allocator and maps the others itself. Freeing recomputes the mapped length from the byte
 * count, so it needs the same count the allocation was given.
 */
#include "ipex/LargePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Rounds up to whole 2 MiB pages, at least one: 5 MiB becomes 6 MiB, and 0 becomes 2 MiB.
std::size_t Rounded(std::size_t bytes)
{
    return std::max<std::size_t>(1, (bytes + kLargePage - 1) / kLargePage) * kLargePage;
}

class LargePagesAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i) total *= static_cast<std::size_t>(sizes[i]);
        // Buffers delegated here carry the default allocator in their UMatData, so their release
        // goes there and not to this class's munmap.
        if (data || total < kLargePage)
            return cv::Mat::getDefaultAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
        // Rows one after another, as OpenCV's own allocator lays them.
        std::size_t stride = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) step[i] = stride;
            stride *= static_cast<std::size_t>(sizes[i]);
        }
        void* memory = LargePagesAllocate(total);
        if (!memory) throw std::bad_alloc();
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(memory);
        // The unrounded size is kept; LargePagesFree rounds it again to the same length.
        u->size = total;
        return u;
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getDefaultAllocator()->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override
    {
        if (!u) return;
        LargePagesFree(u->origdata, u->size);
        delete u;
    }
};

} // namespace

void* LargePagesAllocate(std::size_t bytes)
{
    const std::size_t size = Rounded(bytes);
    // One page more than asked, so that a whole number of large pages starts on a boundary;
    // what lies outside them goes back at once.
    void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // With 4 MiB wanted and a mapping from 3 to 9 MiB, this gives 4 MiB; the ranges 3 to 4 and 8
    // to 9 are unmapped.
    const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + size, mappedEnd = start + size + kLargePage;
    if (mappedEnd > tail) munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    // Advice only: without large pages the memory still works, in small pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void LargePagesFree(void* memory, std::size_t bytes)
{
    if (memory) munmap(memory, Rounded(bytes));
}

cv::MatAllocator* LargePagesMatAllocator()
{
    static LargePagesAllocator allocator;
    return &allocator;
}
