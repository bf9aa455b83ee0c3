/*
 * Connects the camera object to the OpenCL pipeline of a context and keeps the queue between
 * upload and display. Frames are uploaded, appended with OclQueueAppend, taken oldest first by
 * OclTakeNext, then run on the device or shown from their CPU image. The queue functions take no
 * lock, so their caller must serialize access to the deque.
 */
#include "camera/OclSlots.h"

#include <algorithm>
#include <utility>

#include "pipeline/OclPipeline.h"
#include "pipeline/PipelineContext.h"

bool OclGetPipelineFlag(const PLContext* active) { return PL_OclPipelineOf(active) != nullptr; }

bool OclProcessFrame(PLContext* active, void* clBuffer, const RECT* rect)
{
    if (!active || !clBuffer) return false;
    const auto frame = static_cast<cl_mem>(clBuffer);
    return (active->wide ? PL_RunOclFrame16(active, frame, rect) : PL_RunOclFrame(active, frame, rect)) == 1;
}

bool OclUploadFrame(PLContext* active, const void* host, void* device, int width, int height)
{
    OclPipeline* p = PL_OclPipelineOf(active);
    if (!p || width <= 0 || height <= 0) return false;
    // Both factors are widened before multiplying, so a large frame cannot overflow int; the size
    // check above keeps negatives out of the cast.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * p->EntryBytes();
    return p->UploadFrame(static_cast<cl_mem>(device), host, bytes);
}

void* OclGetPipelineTable(const PLContext* active, int index)
{
    OclPipeline* p = PL_OclPipelineOf(active);
    if (!p || index < 0 || index > 2) return nullptr;
    return p->frameBuffers[index];
}

bool OclNeedsCpuRoad(const PLContext* active) { return PL_OclNeedsCpuRoad(active); }

bool OclShowCpuImage(PLContext* active, const std::vector<std::uint8_t>& image, int width, int height)
{
    return !image.empty() && PL_OclShowCpuImage(active, image.data(), width, height);
}

std::vector<std::uint8_t> OclQueueAppend(std::deque<OclQueueEntry>& queue, const FrameNode& node, int previewWidth,
                                         int previewHeight, std::vector<std::uint8_t> image, int width, int height)
{
    OclQueueEntry entry;
    entry.clBuffer = node.clBuffer;
    // An empty region counts as none, so the entry still gets the full preview rectangle.
    if (node.hasRoi && !node.roi.IsEmpty())
        entry.rect = {node.roi.left, node.roi.top, node.roi.right, node.roi.bottom};
    else
        entry.rect = {0, 0, previewWidth, previewHeight};
    entry.image = std::move(image);
    entry.imageWidth = width;
    entry.imageHeight = height;
    std::vector<std::uint8_t> dropped;
    // With A and B queued, appending A again leaves B, A. Erasing invalidates deque iterators, so
    // the walk resumes from the one erase returns.
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->clBuffer != entry.clBuffer) {
            ++it;
            continue;
        }
        // Moved out before the erase destroys the entry; an empty image leaves room for a later
        // match's memory.
        if (dropped.empty()) dropped = std::move(it->image);
        it = queue.erase(it);
    }
    queue.push_back(std::move(entry));
    return dropped;
}

bool OclTakeNext(std::deque<OclQueueEntry>& queue, OclQueueEntry& entry)
{
    if (queue.empty()) return false;
    // Moving hands over the image memory without copying pixels, and must precede the pop.
    entry = std::move(queue.front());
    queue.pop_front();
    return true;
}
