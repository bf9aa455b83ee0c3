#include "compose/EdfBufferPool.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Room in front of the data and for the alignment: the block start is kept just before the
// first 16-byte boundary after it, and the data begins 4096 bytes after that boundary.
constexpr std::size_t kFront = 4096;
constexpr std::size_t kExtra = kFront + 16;

std::uint8_t* DataOfBlock(void* block)
{
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t boundary = (start + 16) & ~std::uintptr_t(15);
    std::memcpy(reinterpret_cast<void*>(boundary - sizeof(void*)), &block, sizeof(void*));
    return reinterpret_cast<std::uint8_t*>(boundary + kFront);
}

void* BlockOfData(std::uint8_t* data)
{
    void* block = nullptr;
    std::memcpy(&block, data - kFront - sizeof(void*), sizeof(void*));
    return block;
}
// Blocks are mappings of their own, returned to the system when the job ends, in ordinary
// pages: a fresh huge page comes from a free 2 MB block of physical memory, which a virtual
// machine's host has often taken back, so that the first write into it waits on the host page
// by page; ordinary pages come first from those the system freed last. The mapping's length
// sits in front of the block.
constexpr std::size_t kMapHead = 64;

void* MapBlock(std::size_t bytes)
{
    constexpr std::size_t page = 4096;
    if (bytes > SIZE_MAX - page - kMapHead) return nullptr;
    const std::size_t length = (bytes + kMapHead + page - 1) / page * page;
    void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    std::memcpy(map, &length, sizeof length);
    return static_cast<std::uint8_t*>(map) + kMapHead;
}

void UnmapBlock(void* block)
{
    if (!block) return;
    void* map = static_cast<std::uint8_t*>(block) - kMapHead;
    std::size_t length = 0;
    std::memcpy(&length, map, sizeof length);
    ::munmap(map, length);
}
} // namespace

EdfBufferPool::EdfBufferPool() : m_entries(kEntries) { m_allocator = {&MapBlock, &UnmapBlock}; }

void EdfBufferPool::Setup(int slotCount, std::size_t bufferSize)
{
    FreeAll();
    m_slots.assign(static_cast<std::size_t>(slotCount > 0 ? slotCount : 0), Slot{});
    m_bufferSize = bufferSize;
}

void EdfBufferPool::FreeAll()
{
    for (Slot& slot : m_slots) {
        if (slot.data) slot.release(BlockOfData(slot.data));
        slot = Slot{};
    }
    for (Entry& entry : m_entries) entry = Entry{};
    m_slots.clear();
    m_bufferSize = 0;
}

int EdfBufferPool::FindSlot()
{
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        if (!slot.notAllocated) continue;
        // Only the first slot never allocated is tried; a failure means no slot.
        if (m_bufferSize > SIZE_MAX - kExtra) return -1;
        void* block = m_allocator.alloc(m_bufferSize + kExtra);
        if (!block) return -1;
        slot.data = DataOfBlock(block);
        slot.release = m_allocator.release;
        slot.notAllocated = false;
        return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].owner < 0) return static_cast<int>(i);
    int slot = TakeOver(false);
    if (slot < 0) slot = TakeOver(true);
    return slot;
}

int EdfBufferPool::TakeOver(bool ignoreKept)
{
    int best = -1;
    std::uint32_t bestAge = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].owner < 0) continue;
        const Entry& owner = m_entries[static_cast<std::size_t>(m_slots[i].owner)];
        if (owner.locks != 0 || (!ignoreKept && owner.kept)) continue;
        if (owner.age > bestAge) {
            bestAge = owner.age;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0) {
        Entry& old = m_entries[static_cast<std::size_t>(m_slots[static_cast<std::size_t>(best)].owner)];
        old.data = nullptr;
        old.slot = -1;
    }
    return best;
}

void* EdfBufferPool::Acquire(int id)
{
    if (id < 0 || id >= kEntries) return nullptr;
    for (int i = 0; i < kEntries - 1; ++i) {
        Entry& e = m_entries[static_cast<std::size_t>(i)];
        if (!e.data) continue;
        if (i >= 512 && e.age != 0xFFFFFFFFu) ++e.age;
        if (i < 512 && e.age != 0) --e.age;
    }
    Entry& entry = m_entries[static_cast<std::size_t>(id)];
    if (!entry.data) {
        const int slot = FindSlot();
        if (slot < 0) return nullptr;
        Slot& s = m_slots[static_cast<std::size_t>(slot)];
        entry.data = s.data;
        entry.slot = slot;
        entry.locks = 0;
        entry.kept = 0;
        s.owner = id;
    }
    ++entry.locks;
    entry.age = id < 512 ? 0xFFFFFFFFu : 0;
    return entry.data;
}

void EdfBufferPool::Unlock(int id, bool keep)
{
    if (id < 0 || id >= kEntries) return;
    Entry& entry = m_entries[static_cast<std::size_t>(id)];
    if (entry.locks > 0) --entry.locks;
    entry.kept = keep ? 1 : 0;
}

void EdfBufferPool::Release(int id) { Unlock(id, false); }

void EdfBufferPool::ReleaseKeep(int id) { Unlock(id, true); }
