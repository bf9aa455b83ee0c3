/*
 * Lends frame buffers up to a set capacity and takes them back through the deleter of the shared
 * pointer it hands out. The counters and the free list sit in one block behind a mutex, which that
 * deleter reaches through a weak pointer. A returned buffer is kept for reuse while it fits the
 * capacity and is deleted otherwise.
 */
#include "strovid/FramePool.h"

namespace strovid {

std::size_t RowStride(int width, int bitCount)
{
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes.
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
}

struct FramePool::Shared {
    std::mutex lock;
    std::vector<std::unique_ptr<Frame>> free;
    int inUse = 0;
    int capacity = 0;
};

FramePool::FramePool(int capacity) : m_shared(std::make_shared<Shared>()) { m_shared->capacity = capacity; }

int FramePool::Capacity() const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->capacity;
}

void FramePool::SetCapacity(int capacity)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->capacity = capacity;
    // Buffers above the new capacity are freed as they come back.
    while (!m_shared->free.empty() && m_shared->inUse + static_cast<int>(m_shared->free.size()) > capacity)
        m_shared->free.pop_back();
}

FramePool::~FramePool() = default;

FrameRef FramePool::Acquire(int width, int height, int bitCount)
{
    if (width <= 0 || height <= 0 || (bitCount != 24 && bitCount != 48)) return nullptr;
    std::unique_ptr<Frame> frame;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->inUse >= m_shared->capacity) return nullptr;
        // The slot is claimed under the lock, so two threads can't both take the last one; shaping
        // the buffer then runs outside it.
        ++m_shared->inUse;
        if (!m_shared->free.empty()) {
            frame = std::move(m_shared->free.back());
            m_shared->free.pop_back();
        }
    }
    if (!frame) frame = std::make_unique<Frame>();
    frame->width = width;
    frame->height = height;
    frame->bitCount = bitCount;
    frame->significantBits = bitCount == 24 ? 8 : 16;
    frame->stride = RowStride(width, bitCount);
    // A recycled vector keeps its memory, so a frame of the same size needs no new allocation.
    frame->pixels.resize(frame->stride * static_cast<std::size_t>(height));
    frame->rawBits = 0;
    frame->raw.clear();
    frame->mono = false;
    // The buffer goes back to the pool when the last holder lets go, even after the pool
    // itself is gone (the shared state outlives it).
    std::weak_ptr<Shared> home = m_shared;
    return FrameRef(frame.release(), [home](Frame* f) {
        // Once the pool is gone, lock() fails and the buffer is deleted below.
        if (auto shared = home.lock()) {
            std::lock_guard<std::mutex> guard(shared->lock);
            --shared->inUse;
            if (shared->inUse + static_cast<int>(shared->free.size()) < shared->capacity) {
                shared->free.emplace_back(f);
                return;
            }
        }
        delete f;
    });
}

int FramePool::InUse() const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->inUse;
}

void FramePool::Trim()
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->free.clear();
}

} // namespace strovid
