#include "camera/CameraBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "win/Events.h"

// calloc, not aligned_alloc and a memset: a large block comes zeroed from fresh pages, so the
// three frame buffers a camera object makes for its largest resolution cost nothing until
// frames fill them (the memset touched every page: 100 camera objects took half a minute).
// The block's own address sits just before the aligned start, and the size asked for before
// it: a buffer handed round the queues says what it can hold.
namespace {
constexpr std::size_t kFrameBufferHead = sizeof(void*) + sizeof(std::size_t);
}

std::uint8_t* AllocFrameBuffer(std::size_t bytes)
{
    constexpr std::size_t a = CameraBufferImpl::kAlignment;
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - 2 * a - kFrameBufferHead) return nullptr;
    const std::size_t rounded = (bytes + a - 1) / a * a;
    void* raw = std::calloc(1, rounded + a + kFrameBufferHead);
    if (!raw) return nullptr;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + kFrameBufferHead + a - 1) & ~(a - 1);
    reinterpret_cast<void**>(start)[-1] = raw;
    std::memcpy(reinterpret_cast<void*>(start - kFrameBufferHead), &bytes, sizeof bytes);
    return reinterpret_cast<std::uint8_t*>(start);
}

std::size_t FrameBufferBytes(const void* buffer)
{
    if (!buffer) return 0;
    std::size_t bytes = 0;
    std::memcpy(&bytes, static_cast<const std::uint8_t*>(buffer) - kFrameBufferHead, sizeof bytes);
    return bytes;
}

void FreeFrameBuffer(void* buffer)
{
    if (buffer) std::free(static_cast<void**>(buffer)[-1]);
}

CameraBufferImpl::CameraBufferImpl(std::uint32_t size) : bufferSize(size)
{
    freeEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    readyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (FrameNode& node : nodes) {
        node.buffer = AllocFrameBuffer(bufferSize);
        node.data = node.buffer;
    }
}

CameraBufferImpl::~CameraBufferImpl()
{
    if (freeEvent) CloseHandle(freeEvent);
    if (readyEvent) CloseHandle(readyEvent);
    for (FrameNode& node : nodes) FreeFrameBuffer(node.buffer);
}

bool CameraBufferImpl::IsValid() const
{
    if (!freeEvent || !readyEvent) return false;
    for (const FrameNode& node : nodes)
        if (!node.buffer) return false;
    return true;
}

void CameraBufferImpl::ResetNodes()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (unsigned i = 0; i < kNodeCount; ++i) {
        FrameNode& node = nodes[i];
        node.next = i + 1 < kNodeCount ? &nodes[i + 1] : nullptr;
        node.pixelFormat = kPixelFormatNone;
        node.hasRoi = 0;
        node.roi = RoiRect{};
        node.window = RoiRect{};
        node.clBuffer = nullptr;
    }
    freeList = &nodes[0];
    readyList = nullptr;
}

FrameNode* CameraBufferImpl::TakeReady()
{
    std::lock_guard<std::mutex> lock(mutex);
    FrameNode* node = readyList;
    if (node) {
        readyList = node->next;
        node->next = nullptr;
    }
    return node;
}

FrameNode* CameraBufferImpl::TakeAllReady()
{
    std::lock_guard<std::mutex> lock(mutex);
    FrameNode* all = readyList;
    readyList = nullptr;
    return all;
}

FrameNode* CameraBufferImpl::TakeFree()
{
    std::lock_guard<std::mutex> lock(mutex);
    FrameNode* node = freeList;
    if (node) {
        freeList = node->next;
        node->next = nullptr;
    }
    return node;
}

void CameraBufferImpl::PutFree(FrameNode* node)
{
    std::lock_guard<std::mutex> lock(mutex);
    node->next = freeList;
    freeList = node;
}

void CameraBufferImpl::ReturnFree(FrameNode* node)
{
    PutFree(node);
    SetEvent(freeEvent);
}

void CameraBufferImpl::AppendReady(FrameNode* node)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        node->next = nullptr;
        FrameNode** tail = &readyList;
        while (*tail) tail = &(*tail)->next;
        *tail = node;
    }
    SetEvent(readyEvent);
}
