/*
 * Runs a posted job from its arguments to its last callback. EdfRunJob copies the job and picks
 * the memory or the file road by command. Each road loads its frames into an EdfEngine, lets
 * FuseLoaded align and fuse them and writes the result, while method 2 bypasses the engine and
 * calls EdfFuseFrequency. News goes out through the callback as progress, and the job ends with a
 * failure code or with 0 and the result. The run flag is polled between steps, so a cancel takes
 * effect at the next check.
 */
#include "compose/EdfJobs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "compose/EdfEngine.h"
#include "compose/EdfFrequency.h"
#include "graviel/Graviel.h"
#include "ipex/Ipex.h"
#include "win/PackedDib.h"

win::HostRef<EdfJobThreadHost> TheEdfJobThread("EdfJobThreadHost");

namespace {

// Passes news to the callback and returns its answer, which matters for EdfCodeAllocResult: the
// answer is the block for the result. Without a callback the answer is null, so a file job then
// ends for want of a block.
struct Reporter {
    EdfProgressCallback callback;
    void* context;
    EdfRunFlag* runFlag;
    void* operator()(void* item, int code, int width = 0, int height = 0) const
    {
        return callback ? callback(item, width, height, context, code) : nullptr;
    }
    bool Running() const { return !runFlag || runFlag->load() != 0; }
};

// The index travels as the pointer's value and is never a real address; index 0 is therefore the
// same as a null item.
void* IndexItem(std::uint32_t index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)); }

// Optional alignment, prepare, per-frame and final steps: 0, or the code that ends the job.
int FuseLoaded(EdfEngine& engine, const Reporter& report, std::int32_t methodWord, const EdfParams& params,
               std::uint32_t count)
{
    // The low byte is the method and the next four bits the alignment: 0x201 means method 1 with
    // alignment 2.
    const int method = methodWord & 0xFF, alignMode = (methodWord >> 8) & 0xF;
    int base = 20;
    report(nullptr, base);
    if (alignMode != 0) {
        // The wizard's maximum angle is in tenths of a degree, the engine's in hundredths.
        if (const int rc = engine.Align(alignMode, params.p5 * 10); rc != 0) return rc;
        if (!report.Running()) return EdfCodeCancelled;
        base = 30;
        report(nullptr, base);
    }
    // Prepare zeroes the accumulation planes, so it must run once before the first FuseFrame;
    // alignment comes earlier because it changes the frames in place.
    engine.Prepare(method);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!engine.FuseFrame(method, static_cast<int>(i)) || !report.Running()) return EdfCodeCancelled;
        // i counts from 0, so the bar stays below 95 until Finish: i = 3 of 4 from base 20 gives
        // 75 * 3 / 4 + 20 = 76.
        report(nullptr, static_cast<int>((95 - base) * i / count + base));
    }
    return engine.Finish(method, params.p0, params.p1, params.p2) && report.Running() ? 0 : EdfCodeCancelled;
}

// One open image file, freed with the file layer's own free.
using OpenImage = std::unique_ptr<BITMAPINFOHEADER, void (*)(void*)>;

OpenImage OpenFile(const wchar_t* path)
{
    ImageInfo info{};
    return OpenImage(path ? Graviel_Open(path, &info) : nullptr, &Graviel_Free);
}

bool Is24Bit(ConstPackedDib dib) { return DibHeaderValid(dib) && dib->biBitCount == 24; }

// The automatic reference: the chosen frame moves to the front (a failed choice keeps the order).
void ChooseReference(std::vector<const std::uint8_t*>& items, int width, int height)
{
    // Only an index above 0 and inside the list moves anything. It is a swap, not a rotation: A,
    // B, C with index 2 becomes C, B, A.
    const IpexResult index = IpexEdfReference(items.data(), static_cast<unsigned>(items.size()), width, height);
    if (index > 0 && static_cast<std::size_t>(index) < items.size())
        std::swap(items[0], items[static_cast<std::size_t>(index)]);
}

// Job 257 on the frequency road: every file stays open until the fusion ends, since the method
// reads their pixels in place.
void EdfRunFileFrequency(const wchar_t* const* paths, std::uint32_t count, const EdfParams& params,
                         const Reporter& report)
{
    // items points into the pixel memory that images owns. Growing the vector moves only the
    // owners, so those pointers stay valid.
    std::vector<OpenImage> images;
    std::vector<const std::uint8_t*> items;
    for (std::uint32_t i = 0; i < count; ++i) {
        images.push_back(OpenFile(paths[i]));
        ConstPackedDib image = images.back().get();
        if (!image) {
            report(IndexItem(i), EdfCodeCannotOpen);
            return;
        }
        if (!Is24Bit(image) || image->biHeight <= 0) {
            report(IndexItem(0), EdfCodeNot24Bit);
            return;
        }
        if (i > 0 && (image->biWidth != images[0]->biWidth || image->biHeight != images[0]->biHeight)) {
            report(IndexItem(i), EdfCodeSizeDiffers);
            return;
        }
        items.push_back(DibPixels(image));
        if (!report.Running()) {
            report(nullptr, EdfCodeCancelled);
            return;
        }
        // Opening fills the first 10 per cent, which is why the fusion below gets a span of 90;
        // four files give 2, 5, 7 and 10.
        report(nullptr, static_cast<int>(10 * (i + 1) / count));
    }
    // Needs at least one image; EdfRunFileJob turns away an empty list before calling.
    const int width = images[0]->biWidth, height = images[0]->biHeight;
    // The job owns the result block until it hands it over; every other way out frees it.
    std::unique_ptr<std::uint8_t, void (*)(void*)> block(
        static_cast<std::uint8_t*>(report(nullptr, EdfCodeAllocResult, width, height)), &std::free);
    // The callback must return memory that std::free can release, since a failed fusion frees it
    // here.
    if (!block) {
        report(nullptr, EdfCodeOutOfMemory);
        return;
    }
    BITMAPINFOHEADER header{};
    std::memcpy(&header, images[0].get(), sizeof header);
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biClrUsed = 0;
    std::memcpy(block.get(), &header, sizeof header);
    if (params.p0 != 0) ChooseReference(items, width, height);
    // On false EdfFuseFrequency has already sent its code, so nothing is reported here and the
    // block is freed on leaving.
    if (EdfFuseFrequency(items.data(), count, width, height, block.get() + sizeof header, report.callback,
                         report.context, report.runFlag, 90))
        report(block.release(), 0, width, height);
}

} // namespace

void EdfRunMemoryJob(const std::uint8_t* const* items, std::uint32_t count, int width, int height,
                     std::uint8_t* resultPixels, std::int32_t methodWord, const EdfParams& params,
                     EdfProgressCallback callback, void* context, EdfRunFlag* runFlag)
{
    const Reporter report{callback, context, runFlag};
    const int method = methodWord & 0xFF;
    if (method == 2) {
        // A copy of the pointer list, so that choosing a reference does not reorder the caller's
        // array. For this method p0 switches that choice on; in FuseLoaded the same field goes to
        // Finish as the brightness.
        std::vector<const std::uint8_t*> frames(items, items + count);
        if (params.p0 != 0) ChooseReference(frames, width, height);
        if (EdfFuseFrequency(frames.data(), count, width, height, resultPixels, callback, context, runFlag, 100))
            report(resultPixels, 0, width, height);
        return;
    }
    if (method != 0 && method != 1) {
        report(nullptr, EdfCodeFailed);
        return;
    }
    EdfEngine engine(callback, context, runFlag);
    // Count and size must be set before Allocate, which works out the padded sizes and the pool.
    engine.SetFrameCount(static_cast<int>(count));
    engine.SetSize(width, height);
    if (!engine.Allocate()) {
        report(nullptr, EdfCodeOutOfMemory);
        return;
    }
    if (!report.Running()) {
        report(nullptr, EdfCodeCancelled);
        return;
    }
    report(nullptr, 2);
    // The workers start before the frames load: a frame's first writes take fresh memory from
    // the system, which several threads take faster than one.
    engine.StartWorkers();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (engine.LoadFrame(static_cast<int>(i), items[i]) != 0) {
            report(nullptr, EdfCodeOutOfMemory);
            return;
        }
        report(IndexItem(i), EdfCodeFrameTaken);
        if (!report.Running()) {
            report(nullptr, EdfCodeCancelled);
            return;
        }
        // Loading moves the bar from 2 to below 18, short of the 20 at which FuseLoaded starts: i
        // = 3 of 4 gives 12 + 2 = 14.
        report(nullptr, static_cast<int>(16 * i / count + 2));
    }
    const int rc = report.Running() ? FuseLoaded(engine, report, methodWord, params, count) : EdfCodeCancelled;
    if (rc != 0) {
        report(nullptr, rc);
        return;
    }
    report(nullptr, 100);
    engine.WriteOutput(resultPixels);
    report(resultPixels, 0, width, height);
}

void EdfRunFileJob(const wchar_t* const* paths, std::uint32_t count, std::int32_t methodWord, const EdfParams& params,
                   EdfProgressCallback callback, void* context, EdfRunFlag* runFlag)
{
    const Reporter report{callback, context, runFlag};
    const int method = methodWord & 0xFF;
    if (method > 2) {
        report(nullptr, EdfCodeFailed);
        return;
    }
    if (count == 0) {
        report(nullptr, EdfCodeCannotOpen);
        return;
    }
    if (method == 2) {
        EdfRunFileFrequency(paths, count, params, report);
        return;
    }
    EdfEngine engine(callback, context, runFlag);
    engine.SetFrameCount(static_cast<int>(count));
    BITMAPINFOHEADER header{};
    // Only one file is open at a time on this road.
    {
        OpenImage first = OpenFile(paths[0]);
        if (!first) {
            report(IndexItem(0), EdfCodeCannotOpen);
            return;
        }
        if (!Is24Bit(first.get())) {
            report(nullptr, EdfCodeNot24Bit);
            return;
        }
        if (!report.Running()) {
            report(nullptr, EdfCodeCancelled);
            return;
        }
        report(nullptr, 1);
        engine.SetSize(first->biWidth, std::abs(first->biHeight));
        // The sign test comes first, so a top-down or empty picture never reaches Allocate; the
        // report repeats the test to choose the code.
        if (first->biHeight <= 0 || !engine.Allocate()) {
            report(nullptr, first->biHeight <= 0 ? EdfCodeNot24Bit : EdfCodeOutOfMemory);
            return;
        }
        if (!report.Running()) {
            report(nullptr, EdfCodeCancelled);
            return;
        }
        report(nullptr, 3);
        if (engine.LoadFrame(0, DibPixels(first.get())) != 0) {
            report(nullptr, EdfCodeOutOfMemory);
            return;
        }
        std::memcpy(&header, first.get(), sizeof header);
    }
    if (!report.Running()) {
        report(nullptr, EdfCodeCancelled);
        return;
    }
    report(nullptr, 4);
    for (std::uint32_t b = 1; b < count; ++b) {
        OpenImage image = OpenFile(paths[b]);
        if (!image) {
            report(IndexItem(b), EdfCodeCannotOpen);
            return;
        }
        if (!Is24Bit(image.get())) {
            report(IndexItem(0), EdfCodeNot24Bit);
            return;
        }
        if (image->biWidth != header.biWidth || image->biHeight != header.biHeight) {
            report(IndexItem(b), EdfCodeSizeDiffers);
            return;
        }
        if (engine.LoadFrame(static_cast<int>(b), DibPixels(image.get())) != 0) {
            report(IndexItem(0), EdfCodeOutOfMemory);
            return;
        }
        image.reset();
        if (!report.Running()) {
            report(nullptr, EdfCodeCancelled);
            return;
        }
        report(nullptr, static_cast<int>(16 * b / count + 4));
    }
    // Also sets the image rectangle, so it must precede FuseLoaded even for a stack that gets no
    // workers.
    engine.StartWorkers();
    const int rc = report.Running() ? FuseLoaded(engine, report, methodWord, params, count) : EdfCodeCancelled;
    if (rc != 0 || !report.Running()) {
        report(nullptr, rc != 0 ? rc : EdfCodeCancelled);
        return;
    }
    report(nullptr, 100);
    // The block is asked for only after the fusion succeeded, so no early return has to free it;
    // the last report hands it over with code 0.
    const int width = engine.Width(), height = engine.Height();
    auto* block = static_cast<std::uint8_t*>(report(nullptr, EdfCodeAllocResult, width, height));
    if (!block) {
        report(nullptr, EdfCodeOutOfMemory);
        return;
    }
    // The block holds a plain 40-byte header followed by the rows.
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biClrUsed = 0;
    header.biCompression = 0;
    // Rows are padded to 4 bytes: 5 pixels take 16 bytes, so 5 x 3 pixels make 48.
    header.biSizeImage = static_cast<DWORD>(DibRowStride(width, 24) * static_cast<std::size_t>(height));
    std::memcpy(block, &header, sizeof header);
    engine.WriteOutput(block + sizeof header);
    report(block, 0, width, height);
}

void EdfRunJob(std::int32_t command, void* job)
{
    if (!job) return;
    // The poster may post again once this job ended; the job reads its own copy.
    const auto copy = std::make_unique<EdfJob>(*static_cast<const EdfJob*>(job));
    // The copy is shallow, so the items, the pixels and the flag must outlive the job. items holds
    // pixel pointers for the memory job and file paths for the file job; another command does
    // nothing and reports nothing.
    if (command == kEdfMemoryJob)
        EdfRunMemoryJob(reinterpret_cast<const std::uint8_t* const*>(copy->items), copy->itemCount, copy->width,
                        copy->height, copy->resultPixels, copy->methodWord, copy->params, copy->callback,
                        copy->replyWindow, copy->runFlag);
    else if (command == kEdfFileJob)
        EdfRunFileJob(reinterpret_cast<const wchar_t* const*>(copy->items), copy->itemCount, copy->methodWord,
                      copy->params, copy->callback, copy->replyWindow, copy->runFlag);
}
