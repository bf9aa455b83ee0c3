#include "camera/CameraBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include <sanitizer/asan_interface.h>

#include "pipeline/PipelineContext.h"
#include "win/Events.h"

// calloc (under the address sanitizer the pipeline's zeroed storage for frame-sized tables,
// so its allocator does not write the shadow of every such block), not aligned_alloc and a
// memset: a large block comes zeroed from fresh pages, so the three frame buffers a camera
// object makes for its largest resolution cost nothing until frames fill them (the memset
// touched every page: 100 camera objects took half a minute). The block's own address sits
// just before the aligned start, and the size asked for before it: a buffer handed round the
// queues says what it can hold; it may be written up to the alignment past that size, and
// what lies beyond is marked unaddressable for the sanitizer.
namespace {
constexpr std::size_t kFrameBufferHead = sizeof(void*) + sizeof(std::size_t);
constexpr std::size_t kAlign = CameraBufferImpl::kAlignment;

std::size_t Rounded(std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }
std::size_t BlockBytes(std::size_t bytes) { return Rounded(bytes) + kAlign + kFrameBufferHead; }

// A frame-sized block comes as fresh pages: at 4 KB a page, the first frames written into a
// new stream's pull buffers took one fault per page (about 15,000 a 20 MP frame), enough to
// slow the first second of every stream. Asked for huge pages, the kernel faults it in 2 MB
// at a time; where it gives none the block is as before.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
[[maybe_unused]] void AdviseHugePages(void* raw, std::size_t total) // the sanitizer builds allocate otherwise
{
    if (total < 4 * kHugePage) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(raw) + total) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
} // namespace

std::uint8_t* AllocFrameBuffer(std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - 2 * kAlign - kFrameBufferHead) return nullptr;
    const std::size_t total = BlockBytes(bytes);
#if defined(__SANITIZE_ADDRESS__)
    void* raw = nullptr;
    try {
        raw = PL_AllocateZeroed(total);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
#else
    void* raw = std::calloc(1, total);
    if (!raw) return nullptr;
    AdviseHugePages(raw, total);
#endif
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(raw) + kFrameBufferHead + kAlign - 1) & ~(kAlign - 1);
    reinterpret_cast<void**>(start)[-1] = raw;
    std::memcpy(reinterpret_cast<void*>(start - kFrameBufferHead), &bytes, sizeof bytes);
    char* end = reinterpret_cast<char*>(start) + Rounded(bytes);
    ASAN_POISON_MEMORY_REGION(end, static_cast<char*>(raw) + total - end);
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
    if (!buffer) return;
    const std::size_t bytes = FrameBufferBytes(buffer);
    const std::size_t total = BlockBytes(bytes);
    char* raw = static_cast<char*>(static_cast<void**>(buffer)[-1]);
    char* end = static_cast<char*>(buffer) + Rounded(bytes);
    ASAN_UNPOISON_MEMORY_REGION(end, raw + total - end);
#if defined(__SANITIZE_ADDRESS__)
    PL_FreeZeroed(raw, total);
#else
    std::free(raw);
#endif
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
