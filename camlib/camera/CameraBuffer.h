// The three raw frame buffers of a camera object and the free and ready lists the grabber
// and the delivery thread pass them along.
#pragma once

#include <cstdint>
#include <mutex>

#include "transport/FrameNode.h"
#include "transport/RoiRect.h"
#include "win/WinTypes.h"

constexpr std::uint8_t kPixelFormatNone = 12;

class CameraBufferImpl {
public:
    static constexpr unsigned kNodeCount = 3;
    static constexpr std::size_t kAlignment = 1024;

    explicit CameraBufferImpl(std::uint32_t bufferSize);
    ~CameraBufferImpl();
    CameraBufferImpl(const CameraBufferImpl&) = delete;
    CameraBufferImpl& operator=(const CameraBufferImpl&) = delete;

    // False when a node buffer or an event could not be made.
    bool IsValid() const;

    // All three nodes free (0, 1, 2 in that order), nothing ready.
    void ResetNodes();
    FrameNode* TakeReady();
    // Every ready node, oldest first; the list is left empty.
    FrameNode* TakeAllReady();
    FrameNode* TakeFree();
    void ReturnFree(FrameNode* node);  // and sets the free event
    void PutFree(FrameNode* node);     // without the event
    void AppendReady(FrameNode* node); // and sets the ready event

    std::uint32_t bufferSize;
    std::mutex mutex;
    FrameNode* readyList = nullptr;
    FrameNode* freeList = nullptr;
    FrameNode nodes[kNodeCount];
    HANDLE freeEvent = nullptr;
    HANDLE readyEvent = nullptr;
};

// 1024-byte aligned, zeroed buffers of the camera object; null when the memory is not there.
std::uint8_t* AllocFrameBuffer(std::size_t bytes);
// The bytes a buffer of AllocFrameBuffer was made for (0 for null).
std::size_t FrameBufferBytes(const void* buffer);
void FreeFrameBuffer(void* buffer);
