#include "ipex/LiveStack.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <opencv2/core/utility.hpp>

#include "ipex/LargePages.h"

LiveStackImpl::LiveStackImpl(int mode, int kind, LiveStackFrameCallback callback, void* user)
    : callback(callback), user(user), stackMode(mode), kind(kind)
{
}

ipex_livestack::ipex_livestack(int mode, int kind, LiveStackFrameCallback callback, void* user)
    : impl(std::make_unique<LiveStackImpl>(mode, kind, callback, user))
{
}

ipex_livestack::~ipex_livestack() = default;

void ipex_livestack::PushFrame(const void* data, int width, int height, int bits, int stride)
{
    LiveStackImpl& s = *impl;
    if (!s.running || !data || width <= 0 || height <= 0) return;
    const int type = bits == 8 ? CV_8UC3 : CV_16UC3;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (bits == 8 ? 3 : 6);
    const std::size_t step = stride > 0 ? static_cast<std::size_t>(stride) : (rowBytes + 3) / 4 * 4;
    if (step < rowBytes) return;
    const cv::Mat wrapped(height, width, type, const_cast<void*>(data), step);
    if (s.referenceWidth == 0) {
        std::lock_guard<std::mutex> lock(s.referenceLock);
        if (s.reference.empty()) {
            // The first frame is the base of the run; it is never stacked itself.
            s.reference.allocator = LargePagesMatAllocator();
            wrapped.copyTo(s.reference);
            s.referenceType = type;
            s.referenceHeight = height;
            s.referenceWidth = width;
            return;
        }
    }
    if (width != s.referenceWidth || height != s.referenceHeight || type != s.referenceType) return;
    // Into the memory of a frame the worker is done with, when there is one: fresh memory of a
    // frame's size costs a page fault for every page of it.
    cv::Mat copy;
    {
        std::lock_guard<std::mutex> lock(s.intakeLock);
        copy = std::move(s.spare);
    }
    if (copy.empty()) copy.allocator = LargePagesMatAllocator();
    wrapped.copyTo(copy);
    {
        std::lock_guard<std::mutex> lock(s.intakeLock);
        if (static_cast<int>(s.intake.size()) > s.intakeLimit) s.intake.pop_front();
        s.intake.push_back(std::move(copy));
    }
    s.intakeReady.notify_one();
}

void LiveStackInPieces(int count, int piece, const std::function<void(int first, int end)>& body)
{
    const int pieces = (count + piece - 1) / piece;
    // The pool hands the pieces out and takes them back inside its own library, where the
    // thread sanitizer cannot see it: these two carry the same order where it can (what the
    // caller wrote before is seen by every piece, what every piece wrote by the caller after).
    std::atomic<int> handedOut{0}, handedBack{0};
    handedOut.store(1, std::memory_order_release);
    cv::parallel_for_(
        cv::Range(0, pieces),
        [&](const cv::Range& range) {
            (void)handedOut.load(std::memory_order_acquire);
            for (int i = range.start; i < range.end; ++i) body(i * piece, std::min(count, (i + 1) * piece));
            handedBack.fetch_add(1, std::memory_order_release);
        },
        pieces);
    (void)handedBack.load(std::memory_order_acquire);
}

namespace {

// A band of a picture in the working memory of the thread that makes it, kept with the thread.
cv::Mat BandMemory(int rows, int cols, int type)
{
    thread_local cv::Mat band;
    band.create(rows, cols, type);
    return band;
}

} // namespace

void LiveStackAccumulate(LiveStackImpl& s, const cv::Mat& registered,
                         const std::function<void(int, int, cv::Mat&)>& fill)
{
    const auto fillAll = [&] {
        if (!fill) return;
        LiveStackInPieces(registered.rows, kBandRows, [&](int first, int end) {
            cv::Mat rows = registered.rowRange(first, end);
            fill(first, end, rows);
        });
    };
    if (s.stackMode == LiveStackAdditive) {
        fillAll();
        // The window's sum is kept from frame to frame: the frame that leaves the window is
        // taken out of it and the new one added (whole numbers, so exactly the sum of the frames
        // in the window), band by band on every thread. 32 bits hold the sum of more 8-bit
        // frames than any memory holds; 16-bit frames sum in doubles.
        const int depth = registered.depth() == CV_8U ? CV_32S : CV_64F;
        if (s.window.empty()) {
            s.windowSum.allocator = LargePagesMatAllocator();
            s.windowSum.create(registered.size(), CV_MAKETYPE(depth, registered.channels()));
            s.windowSum.setTo(cv::Scalar::all(0));
        }
        cv::Mat leaving;
        if (static_cast<int>(s.window.size()) > s.frameCount) {
            leaving = s.window.front();
            s.window.pop_front();
        }
        s.window.push_back(registered);
        if (s.output.empty()) s.output.allocator = LargePagesMatAllocator();
        s.output.create(registered.size(), registered.type());
        LiveStackInPieces(registered.rows, kBandRows, [&](int first, int end) {
            cv::Mat sum = s.windowSum.rowRange(first, end);
            if (!leaving.empty()) cv::subtract(sum, leaving.rowRange(first, end), sum, cv::noArray(), depth);
            cv::add(sum, registered.rowRange(first, end), sum, cv::noArray(), depth);
            sum.convertTo(s.output.rowRange(first, end), registered.type());
        });
    } else if (s.stackMode == LiveStackAverage) {
        bool filled = false;
        if (!s.averageStarted) {
            fillAll();
            filled = true;
            s.output = cv::Mat();
            s.output.allocator = LargePagesMatAllocator();
            registered.copyTo(s.output);
            s.mean = cv::Mat();
            s.mean.allocator = LargePagesMatAllocator();
            registered.convertTo(s.mean, CV_MAKETYPE(CV_32F, registered.channels()));
            s.averageCount = 0;
            s.averageStarted = true;
        }
        const int n = ++s.averageCount;
        // Pixel by pixel, so band by band on every thread, each band of the registered frame
        // made in the thread's own memory and averaged while it is in the cache.
        LiveStackInPieces(s.output.rows, kBandRows, [&](int first, int end) {
            cv::Mat band = registered.rowRange(first, end);
            if (fill && !filled) {
                band = BandMemory(end - first, registered.cols, registered.type());
                fill(first, end, band);
            }
            cv::Mat mean = s.mean.rowRange(first, end);
            cv::addWeighted(mean, static_cast<double>(n) / (n + 1), band, 1.0 / (n + 1), 0.0, mean, CV_32F);
            mean.convertTo(s.output.rowRange(first, end), s.output.type());
        });
        // The stack is the next frame's reference, in the same memory: a registration reads
        // the reference before the stack changes, and a band of it (the paste) only before the
        // same band of the stack is written.
        std::lock_guard<std::mutex> lock(s.referenceLock);
        s.reference = s.output;
    } else {
        return;
    }
    if (s.running && s.callback && !s.output.empty()) {
        const cv::Mat& out = s.output;
        s.callback(s.user, out.cols, out.rows, out.type(), LiveStackDelivered, out.data);
    }
}

bool LiveStackTakeOne(LiveStackImpl& s, std::chrono::milliseconds wait)
{
    cv::Mat frame;
    {
        std::unique_lock<std::mutex> lock(s.intakeLock);
        if (s.intake.empty()) {
            // Waiting with the lock released, so a push never waits for the worker; a stop is
            // seen within 100 ms.
            if (wait.count() > 0) s.intakeReady.wait_for(lock, wait);
            if (s.intake.empty()) return false;
        }
        frame = std::move(s.intake.front());
        s.intake.pop_front();
    }
    int status = LiveStackDelivered;
    try {
        if (s.kind == LiveStackPlanet)
            status = RegisterPlanetFrame(s, frame);
        else if (s.kind == LiveStackDeepSky)
            status = RegisterDeepSkyFrame(s, frame);
        else
            return true;
    } catch (const std::exception&) {
        // OpenCV errors and a failed allocation alike: the frame is dropped, the stack stays.
        status = s.kind == LiveStackPlanet ? LiveStackPlanetFailed : LiveStackTooFewMatches;
    }
    if (status != LiveStackDelivered && s.callback) s.callback(s.user, 0, 0, 0, status, nullptr);
    if (frame.u && frame.u->refcount == 1) {
        std::lock_guard<std::mutex> lock(s.intakeLock);
        s.spare = std::move(frame);
    }
    return true;
}

int LiveStackWorker(LiveStackImpl* impl)
{
    while (impl->running) LiveStackTakeOne(*impl);
    return 0;
}
