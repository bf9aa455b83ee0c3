// The camera object's side of the shared-texture mode: the bodies of the pipeline slots
// 168, 170, 172, 174 and 175 over the pipeline helper's active context, and the rule of the
// delivery thread's queue of uploaded frames. The camera object calls these from its slots.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "transport/FrameNode.h"
#include "win/WinTypes.h"

struct PLContext;

// Slot 168: the active context runs the OpenCL back end; false without a context.
bool OclGetPipelineFlag(const PLContext* active);
// Slot 172: PL_RunOclFrame on the 8-bit context, else PL_RunOclFrame16; false without a
// context or back end.
bool OclProcessFrame(PLContext* active, void* clBuffer, const RECT* rect);
// Slot 174: blocking upload of width x height samples into a frame buffer of the back end.
// false when there is no back end or the frame does not fit the buffer.
bool OclUploadFrame(PLContext* active, const void* host, void* device, int width, int height);
// Slot 175: frame buffer 0, 1 or 2 of the back end; null otherwise.
void* OclGetPipelineTable(const PLContext* active, int index);
// A stage the back end lacks is on: the frame takes the CPU road (false without a context).
bool OclNeedsCpuRoad(const PLContext* active);
// The CPU road's image of a frame into the surface; false without a back end.
bool OclShowCpuImage(PLContext* active, const std::vector<std::uint8_t>& image, int width, int height);

// One uploaded frame waiting for the application. The node goes back to the grabber as soon
// as its frame is on the device and is refilled there, so the entry keeps its own copy of
// what the application's call needs: the device buffer and the rectangle of the frame.
struct OclQueueEntry {
    void* clBuffer = nullptr;
    RECT rect{};
    // A frame that took the CPU road: its finished image, width x height, which the
    // application's call puts into the surface. Empty for a frame on the device.
    std::vector<std::uint8_t> image;
    int imageWidth = 0, imageHeight = 0;
};

// oclQueue holds at most one entry per device buffer, in upload order: a frame delivered
// while its buffer is still queued drops the older entry and goes to the back. The rectangle
// is the node's region when it has one, else the preview size. Called by the delivery
// thread, which owns the node at that moment. `image` is the CPU road's image of a frame
// that took it (then width x height), else empty. Answers the image memory of a dropped
// entry, for reuse.
std::vector<std::uint8_t> OclQueueAppend(std::deque<OclQueueEntry>& queue, const FrameNode& node, int previewWidth,
                                         int previewHeight, std::vector<std::uint8_t> image = {}, int width = 0,
                                         int height = 0);
// Slot 170's first half: takes the oldest entry. false when the queue is empty.
bool OclTakeNext(std::deque<OclQueueEntry>& queue, OclQueueEntry& entry);
