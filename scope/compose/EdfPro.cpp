/*
 * Merges a live stream of frames into one growing picture. The capturing thread and the worker
 * meet at a short queue: PushFrame copies a frame in, Run takes one out at a time, and
 * ProcessFrame sends it through the gate to Accumulate. The first accepted frame becomes the
 * result; later ones are matched in brightness, registered by a coarse-to-fine search of shift and
 * scale, warped and given to the fuser. One mutex guards the queue, the frame size and writes to
 * the result, while gate and fuser are used by the worker without a lock.
 */
#include "compose/EdfPro.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <vector>

namespace {

// The single-channel case clones because HasChanged keeps the grey image as previous after the
// call, so it must not share pixels with the caller's frame.
void ToGrey(const cv::Mat& image, cv::Mat& grey)
{
    if (image.channels() > 1)
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    else
        grey = image.clone();
}

// Source index of a destination index under the shift and the scale about the centre,
// truncated toward zero.
inline int SourceIndex(int i, int shift, int half, float s)
{
    // With i 10, shift 2, half 50 and s 1.1 this gives -42 * 1.1 + 50 = 3.8, so index 3.
    // Truncation also turns -0.5 into 0, so such a source still counts as inside.
    return static_cast<int>(static_cast<float>((i - shift) - half) * s + static_cast<float>(half));
}

} // namespace

bool EdfFrameGate::HasChanged(const cv::Mat& frame)
{
    cv::Mat grey;
    ToGrey(frame, grey);
    if (previous.empty() || previous.size() != grey.size()) {
        previous = grey;
        return true;
    }
    cv::Mat D;
    cv::absdiff(grey, previous, D);
    const int nonZero = cv::countNonZero(D);
    // No pixel differs: no mean difference either.
    const double m = nonZero > 0 ? cv::sum(D)[0] / nonZero : 0.0;
    double largest = 0;
    cv::minMaxLoc(D, nullptr, &largest);
    // Keeps only differences that stand out. With a mean of 4 over the differing pixels and a
    // largest of 40 the limit is 4 + 9 + 1 = 14, and everything up to it becomes 0.
    cv::threshold(D, D, m + 0.25 * (largest - m) + 1.0, 0.0, cv::THRESH_TOZERO);

    const int bw = D.cols >> 3, bh = D.rows >> 3;
    const long long area = std::max<long long>(1, (static_cast<long long>(D.rows) * D.cols) >> 6);
    long long score = 0;
    if (bw > 0 && bh > 0) {
        // Each block adds its mean remaining difference, cut to a whole number. At 640 x 480 a
        // block is 80 x 60 and area is 4800, so a block sum of 14399 adds 2, and a block averaging
        // below 1 adds nothing however many such blocks there are.
        for (int by = 0; by < 8; ++by)
            for (int bx = 0; bx < 8; ++bx)
                score += static_cast<long long>(cv::sum(D(cv::Rect(bx * bw, by * bh, bw, bh)))[0] / area);
    } else {
        // A grid without area: the frame is one block.
        score = static_cast<long long>(cv::sum(D)[0] / area);
    }
    // previous stays as it is here, so a slow drift adds up against the last change until it
    // counts as one.
    if (score < 3) return false;
    previous = grey;
    return true;
}

bool EdfFrameGate::Accept(cv::Mat& frame)
{
    // The first frame passes without a comparison, so previous is still empty and the second frame
    // counts as a change. If the picture then holds still, frames 3 to 8 are averaged and the
    // eighth is fused.
    if (!started) {
        started = true;
        return true;
    }
    if (HasChanged(frame)) {
        changed = true;
        average = frame.clone();
        stillCount = 0;
        return false;
    }
    if (!changed) return false;
    // A running average that favours recent frames: after six of them the last weighs 1/2 and the
    // change frame only 1/64.
    cv::addWeighted(average, 0.5, frame, 0.5, 0.0, average);
    if (++stillCount < 6) return false;
    frame = average.clone();
    stillCount = 0;
    changed = false;
    return true;
}

// Both images must be single-channel, 8-bit and of equal size, since columns are indexed as bytes
// and the frame's limits serve for the result too. Samples whose source lies outside the frame add
// nothing.
double EdfShiftCost(const cv::Mat& frame, const cv::Mat& result, int dx, int dy, float s)
{
    const int rows = frame.rows, cols = frame.cols;
    const int sx = cols < 300 ? 2 : cols / 100;
    const int sy = rows < 300 ? 2 : rows / 100;
    const int halfRows = rows / 2, halfCols = cols / 2;
    double sum = 0;
    for (int y = 0; y < rows - sy; y += sy) {
        const int sr = SourceIndex(y, dy, halfRows, s);
        if (sr < 0 || sr >= rows) continue;
        const std::uint8_t* r = result.ptr<std::uint8_t>(y);
        const std::uint8_t* f = frame.ptr<std::uint8_t>(sr);
        for (int x = 0; x < cols - sx; x += sx) {
            const int sc = SourceIndex(x, dx, halfCols, s);
            if (sc < 0 || sc >= cols) continue;
            const double d = static_cast<double>(r[x]) - static_cast<double>(f[sc]);
            sum += d * d;
        }
    }
    return sum;
}

void SearchShiftScale(const cv::Mat& frame, const cv::Mat& result, int& dx, int& dy, float& s)
{
    std::vector<cv::Mat> F(1), R(1);
    ToGrey(frame, F[0]);
    ToGrey(result, R[0]);
    // Halves both images until one side is 32 or less. A 640 x 480 picture gives five levels, the
    // last 40 x 30, where one pixel of shift stands for 16 at full size.
    while (F.back().cols > 32 && F.back().rows > 32) {
        cv::Mat f, r;
        cv::pyrDown(F.back(), f);
        cv::pyrDown(R.back(), r);
        F.push_back(f);
        R.push_back(r);
    }
    int k = static_cast<int>(F.size()) - 1;
    const float upper = 1.1f, lower = 0.9f;
    for (;;) {
        const cv::Mat& f = F[k];
        const cv::Mat& r = R[k];
        double best = EdfShiftCost(f, r, dx, dy, s);
        // About one pixel's width at this level: 0.025 at 40 columns, but never finer than 0.01.
        const float step = std::max(0.01f, 1.0f / static_cast<float>(f.cols));
        bool improved = false;

        // Candidates are counted in steps from s rather than summed, so a scale that steps
        // away and back returns exactly (a few units in the last place off 1.0 make the
        // truncating warp move half the picture by a pixel).
        // Upwards, then downwards from the best scale so far.
        for (const int direction : {1, -1}) {
            float bestScale = s;
            for (int i = 0;; ++i) {
                const float u = static_cast<float>(static_cast<double>(s) + direction * i * static_cast<double>(step));
                const bool inside = direction > 0 ? u < std::min(upper, s + 0.1f) : u > std::max(lower, s - 0.1f);
                if (!inside) break;
                const double c = EdfShiftCost(f, r, dx, dy, u);
                if (c < best) {
                    best = c;
                    bestScale = u;
                    improved = true;
                }
            }
            s = bestScale;
        }

        int bx = dx, by = dy;
        for (int j = -1; j <= 1; ++j) {
            for (int i = -1; i <= 1; ++i) {
                if (i == 0 && j == 0) continue;
                // All eight neighbours are measured from the same dx and dy, which move only after
                // the loops, so a pass shifts by at most one pixel each way.
                const double c = EdfShiftCost(f, r, dx + j, dy + i, s);
                if (c < best) {
                    best = c;
                    bx = dx + j;
                    by = dy + i;
                    improved = true;
                }
            }
        }
        dx = bx;
        dy = by;

        // Stay on this level while anything helped, because a new shift can make another scale
        // better. Each repeat needs a strictly lower cost, so the search cannot circle.
        if (improved) continue;
        if (k == 0) break;
        // The shift is in pixels of the current level, so 3 at 40 columns becomes 6 at 80. The
        // scale has no unit and carries over unchanged.
        dx *= 2;
        dy *= 2;
        --k;
    }
    s = std::clamp(s, lower, upper);
}

void EdfWarp(cv::Mat& frame, int dx, int dy, float s)
{
    // The frame is rewritten in place, so the source must be a copy; otherwise later pixels would
    // be read from ones already moved. With dx 3 and s 1, column 10 takes column 7, and columns 0
    // to 2 keep their value.
    const cv::Mat source = frame.clone();
    const int rows = frame.rows, cols = frame.cols;
    const int halfRows = rows / 2, halfCols = cols / 2;
    const std::size_t pixel = frame.elemSize();
    std::vector<int> sourceColumn(cols);
    for (int j = 0; j < cols; ++j) sourceColumn[j] = SourceIndex(j, dx, halfCols, s);
    for (int t = 0; t < rows; ++t) {
        const int sr = SourceIndex(t, dy, halfRows, s);
        if (sr < 0 || sr >= rows) continue;
        std::uint8_t* out = frame.ptr<std::uint8_t>(t);
        const std::uint8_t* in = source.ptr<std::uint8_t>(sr);
        for (int j = 0; j < cols; ++j) {
            const int sc = sourceColumn[j];
            if (sc < 0 || sc >= cols) continue;
            std::copy_n(in + sc * pixel, pixel, out + j * pixel);
        }
    }
}

CEdfPro::CEdfPro(int method, void* user, EdfResultCallback onResult, EdfErrorCallback onError)
    : onResult(onResult), onError(onError), user(user)
{
    if (method == 0 || method == 1)
        fuser = std::make_unique<CPyrFuser>(method);
    else if (method == 2)
        fuser = std::make_unique<CStackFuser>();
}

CEdfPro::~CEdfPro()
{
    // The worker must be joined before queue and result are cleared, and destroying a std::thread
    // that is still joinable would end the program.
    Stop();
    std::lock_guard<std::mutex> hold(lock);
    queue.clear();
    result.release();
}

void CEdfPro::Start()
{
    // After a failure the ended thread is still joinable, so Start does nothing until Stop has
    // joined it.
    if (thread.joinable()) return;
    running = true;
    thread = std::thread([this] { Run(); });
}

void CEdfPro::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        // Run tests the flag before it takes the lock, so a stop can slip in just ahead of its
        // wait; the thread then notices after the time-out. Neither callback may call Stop, as the
        // thread cannot join itself.
        running = false;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool CEdfPro::PushFrame(const void* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0) return false;
    // Only a view of the caller's bytes; the other overload clones it before returning, so the
    // buffer may be reused afterwards.
    const cv::Mat view(height, width, CV_8UC3, const_cast<void*>(pixels), static_cast<std::size_t>(width) * 3);
    return PushFrame(view);
}

bool CEdfPro::PushFrame(const cv::Mat& frame)
{
    if (frame.empty() || frame.type() != CV_8UC3 || !running) return false;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (frameWidth != 0 && (frame.cols != frameWidth || frame.rows != frameHeight)) return false;
    }
    // The copy is made outside the lock so that it holds up neither the worker nor a reader of the
    // result. The size is therefore checked again below, as another push may have set it
    // meanwhile.
    cv::Mat copy = frame.clone();
    {
        std::lock_guard<std::mutex> hold(lock);
        if (frameWidth == 0) {
            frameWidth = frame.cols;
            frameHeight = frame.rows;
        } else if (frame.cols != frameWidth || frame.rows != frameHeight) {
            return false;
        }
        while (queue.size() > 2) queue.pop_front();
        // At most three frames wait: with three queued, the oldest has just been dropped for this
        // one.
        queue.push_back(std::move(copy));
    }
    wake.notify_one();
    return true;
}

std::size_t CEdfPro::QueuedFrames()
{
    std::lock_guard<std::mutex> hold(lock);
    return queue.size();
}

cv::Mat CEdfPro::CopyResult()
{
    std::lock_guard<std::mutex> hold(lock);
    return result.clone();
}

void CEdfPro::Run()
{
    while (running) {
        cv::Mat frame;
        {
            std::unique_lock<std::mutex> hold(lock);
            if (queue.empty()) {
                // Woken by a frame or by the stop; the time-out only bounds a missed wake.
                wake.wait_for(hold, std::chrono::milliseconds(20));
                continue;
            }
            frame = std::move(queue.front());
            queue.pop_front();
        }
        if (frame.empty()) continue;
        int code = 0;
        try {
            if (faultProbe) faultProbe();
            ProcessFrame(frame);
        } catch (const cv::Exception& e) {
            // cv::Exception derives from std::exception, so it has to be caught first for its
            // out-of-memory code to be told apart.
            code = e.code == cv::Error::StsNoMem ? 2 : 1;
        } catch (const std::bad_alloc&) {
            code = 2;
        } catch (const std::exception&) {
            code = 1;
        }
        if (code != 0) {
            // Cleared before the callback, so the handler already finds Running() false and new
            // frames are refused.
            running = false;
            if (onError) onError(user, code);
            break;
        }
    }
}

void CEdfPro::ProcessFrame(cv::Mat& frame)
{
    if (!frame.empty() && gate.Accept(frame)) Accumulate(frame);
}

void CEdfPro::Accumulate(cv::Mat& frame)
{
    if (result.empty()) {
        if (fuser) fuser->Init(frame);
        std::lock_guard<std::mutex> hold(lock);
        result = frame.clone();
    } else {
        // Only frames of the result's size can be aligned and fused.
        if (frame.size() != result.size() || frame.type() != result.type()) return;
        AlignToResult(frame);
        cv::Mat out;
        // Without a fuser, or when Fuse returns false, the result keeps its content, though
        // AlignToResult may have changed its brightness, and the callback still runs.
        if (fuser && fuser->Fuse(frame, out)) {
            std::lock_guard<std::mutex> hold(lock);
            result = out;
        }
    }
    if (!onResult) return;
    // The fields are read under the lock but the callback runs after its release: the mutex is not
    // recursive, so a callback that called CopyResult would otherwise deadlock.
    const std::uint8_t* pixels;
    std::size_t step;
    int columns, rows, type;
    {
        std::lock_guard<std::mutex> hold(lock);
        pixels = result.data;
        step = result.step;
        columns = result.cols;
        rows = result.rows;
        type = result.type();
    }
    onResult(user, 0, pixels, step, columns, rows, type);
}

void CEdfPro::AlignToResult(cv::Mat& frame)
{
    // Only this thread writes the result, so it reads it unlocked; the pixels change under
    // the lock, so the view never copies a half-adjusted result.
    const int rows = frame.rows, cols = frame.cols;
    const int sx = std::max(1, cols / 100), sy = std::max(1, rows / 100);
    // Starting at 1 keeps both totals above zero, so an all-black picture cannot cause a division
    // by zero below.
    long long frameSum[3] = {1, 1, 1}, resultSum[3] = {1, 1, 1};
    for (int y = 0; y < rows - sy; y += sy) {
        const std::uint8_t* f = frame.ptr<std::uint8_t>(y);
        const std::uint8_t* r = result.ptr<std::uint8_t>(y);
        for (int x = 0; x < cols - sx; x += sx) {
            for (int c = 0; c < 3; ++c) {
                frameSum[c] += f[x * 3 + c];
                resultSum[c] += r[x * 3 + c];
            }
        }
    }
    const long long Tf = frameSum[0] + frameSum[1] + frameSum[2];
    const long long Tr = resultSum[0] + resultSum[1] + resultSum[2];
    const long long avg = (Tf + Tr) / 2;
    cv::Mat frameTable(1, 256, CV_8U), resultTable(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        // Both pictures move to their common mean. With Tf 300 and Tr 500 avg is 400, so 90
        // becomes 120 in the frame and 72 in the result, while 200 in the frame would be 266 and
        // stops at 255.
        frameTable.at<std::uint8_t>(i) = static_cast<std::uint8_t>(std::min<long long>(255, (i * avg) / Tf));
        resultTable.at<std::uint8_t>(i) = static_cast<std::uint8_t>(std::min<long long>(255, (i * avg) / Tr));
    }
    cv::LUT(frame, frameTable, frame);
    {
        std::lock_guard<std::mutex> hold(lock);
        cv::LUT(result, resultTable, result);
    }

    int dx = 0, dy = 0;
    float s = 1.0f;
    // Brightness is matched first because the search compares squared differences, which an
    // exposure difference would otherwise dominate.
    SearchShiftScale(frame, result, dx, dy, s);
    EdfWarp(frame, dx, dy, s);
}
