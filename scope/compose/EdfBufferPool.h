// The stripe engine's memory: numbered buffers of one size backed by lazily allocated,
// 16-byte aligned blocks, locked while in use and released with or without their content
// marked as kept. Used by the job thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EdfBufferPool {
public:
    static constexpr int kEntries = 548;
    // The block allocator (mappings of their own unless a test counts them).
    struct Allocator {
        void* (*alloc)(std::size_t) = nullptr;
        void (*release)(void*) = nullptr;
    };

    EdfBufferPool();
    ~EdfBufferPool() { FreeAll(); }
    EdfBufferPool(const EdfBufferPool&) = delete;
    EdfBufferPool& operator=(const EdfBufferPool&) = delete;

    // Frees what exists and sets up `slotCount` slots for buffers of `bufferSize` bytes.
    void Setup(int slotCount, std::size_t bufferSize);
    void SetAllocator(Allocator allocator) { m_allocator = allocator; }

    // The buffer of `id`, locked once more; null when no slot can back it.
    void* Acquire(int id);
    void Release(int id);
    void ReleaseKeep(int id);
    void FreeAll();

    std::size_t BufferSize() const { return m_bufferSize; }
    int SlotCount() const { return static_cast<int>(m_slots.size()); }
    int Locks(int id) const { return m_entries[static_cast<std::size_t>(id)].locks; }
    // Whether `id` still has its data (a take-over loses it).
    bool HasData(int id) const { return m_entries[static_cast<std::size_t>(id)].data != nullptr; }

private:
    struct Entry {
        std::uint8_t* data = nullptr;
        int slot = -1;
        int locks = 0;
        std::uint32_t age = 0;
        std::uint8_t kept = 0;
    };
    struct Slot {
        std::uint8_t* data = nullptr;
        // What frees the block: the allocator that made it, whichever is set later.
        void (*release)(void*) = nullptr;
        int owner = -1;
        bool notAllocated = true;
    };
    int FindSlot();
    int TakeOver(bool ignoreKept);
    void Unlock(int id, bool keep);

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
    std::size_t m_bufferSize = 0;
    Allocator m_allocator;
};
