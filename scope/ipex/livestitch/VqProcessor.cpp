/*
 * Turns queued camera frames into placed canvas patches on one worker thread. PushFrame copies
 * frames into a queue guarded by m_queueLock; RunOnce picks the sharpest of the oldest few and
 * hands it to ProcessFrame, which has Register measure its shift from the reference frame and
 * Place put it on the canvas. Positions, scores and reference images have no lock and are written
 * by the worker's steps. Stop joins the worker before it ends the blend thread, because Place
 * still queues jobs there.
 */
#include "livestitch/VqProcessor.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

CVqProcessor::CVqProcessor(int width, int height, int canvasWidth, int canvasHeight, void* user,
                           VqComposeCallback compose, VqStatusCallback status)
    : W(width), H(height),
      m_blend(width, height, canvasWidth, canvasHeight, canvasWidth / 2, canvasHeight / 2, this, &RelayStatus),
      m_compose(compose), m_status(status), m_user(user)
{
    for (int i = 0; i < 256; ++i) m_gradient[i] = cv::saturate_cast<std::uint8_t>(i * i / 255.0);
    // M is a multiple of ten, so it divides evenly by kScale. For 640 x 480 the fourth root of the
    // area is about 23.5; half of that rounds to 12, giving M = 120 and T = 300.
    M = 10 * static_cast<int>(std::lround(std::sqrt(std::sqrt(static_cast<double>(W) * H)) * 0.5));
    T = M < 120 ? 200 : M < 300 ? 300 : 400;
    m_orb = cv::ORB::create(5000, 1.2f, 8);
    m_matcher = cv::DescriptorMatcher::create("BruteForce-Hamming");
}

CVqProcessor::~CVqProcessor()
{
    Stop();
    // The blend thread calls back into this object; it ends before any member goes.
    m_blend.StopBlendThread();
}

void CVqProcessor::Start()
{
    if (m_worker.joinable()) return;
    running = true;
    state = 1;
    m_blend.StartBlendThread();
    m_worker = std::thread([this] { Run(); });
}

void CVqProcessor::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        running = false;
    }
    m_queueChanged.notify_all();
    // A thread cannot join itself: when a callback on the worker calls Stop, the join is left to a
    // later call from another thread.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
    // The canvas is read once the processor has stopped: the job in hand is finished and
    // those still waiting are dropped.
    m_blend.StopBlendThread();
}

void CVqProcessor::PushFrame(const void* pixels, int width, int height)
{
    if (!pixels || width != W || height != H || !running) return;
    cv::Mat copy =
        cv::Mat(height, width, CV_8UC3, const_cast<void*>(pixels), static_cast<std::size_t>(width) * 3).clone();
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // The check comes before the push, so up to 21 frames can wait.
        if (m_queue.size() > 20) m_queue.pop_front();
        m_queue.push_back(std::move(copy));
    }
    m_queueChanged.notify_one();
}

std::size_t CVqProcessor::QueuedFrames()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

void CVqProcessor::RelayStatus(CVqProcessor* self, int code)
{
    if (code == 0)
        self->canvasChanged = true;
    else
        self->Raise(code);
}

void CVqProcessor::Raise(int code)
{
    if (m_status) m_status(m_user, code);
}

void CVqProcessor::Run()
{
    while (running) {
        try {
            RunOnce();
        } catch (const cv::Exception& e) {
            // Cleared before Raise, so the status callback already sees Running() as false. The cv
            // and bad_alloc handlers must stay ahead of std::exception, their common base.
            running = false;
            Raise(e.code == cv::Error::StsNoMem ? 2 : 1);
        } catch (const std::bad_alloc&) {
            running = false;
            Raise(2);
        } catch (const std::exception&) {
            running = false;
            Raise(1);
        }
    }
}

void CVqProcessor::RunOnce()
{
    cv::Mat chosen;
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        if (m_queue.empty()) {
            // The timeout brings control back to Run, which then tests running again even if a
            // notification was missed.
            m_queueChanged.wait_for(lock, std::chrono::milliseconds(20));
            return;
        }
        const std::size_t n = std::min<std::size_t>(m_queue.size(), 6);
        double best = -1;
        std::size_t index = 0;
        for (std::size_t i = 0; i < n; ++i) {
            cv::Mat small;
            cv::resize(m_queue[i], small, cv::Size(W / kScale, H / kScale), 0, 0, cv::INTER_LINEAR);
            const double s = Sharpness(small);
            if (s > best) {
                best = s;
                index = i;
            }
        }
        currentScore = best;
        chosen = m_queue[index];
        // Everything older than the chosen frame goes with it, which keeps frames in time order:
        // with index 3 of 8 waiting, four go and four stay. The pixels live on through chosen,
        // which shares them.
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
    if (!chosen.empty()) ProcessFrame(chosen);
}

// Root mean square of the gradient strength after the m_gradient curve, scaled to 0..1; a flat
// image gives 0. The squaring in the curve plays down weak gradients: a strength of 128 maps to
// 64.
double CVqProcessor::Sharpness(const cv::Mat& image) const
{
    if (image.empty()) return 0;
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image;
    cv::Mat gx, gy, ax, ay, sum, mapped;
    cv::Sobel(grey, gx, CV_16S, 1, 0, 3);
    cv::Sobel(grey, gy, CV_16S, 0, 1, 3);
    cv::convertScaleAbs(gx, ax);
    cv::convertScaleAbs(gy, ay);
    cv::add(ax, ay, sum);
    cv::LUT(sum, cv::Mat(1, 256, CV_8U, const_cast<std::uint8_t*>(m_gradient)), mapped);
    cv::Mat d;
    mapped.convertTo(d, CV_64F);
    return std::sqrt(cv::mean(d.mul(d))[0]) / 255.0;
}

void CVqProcessor::ProcessFrame(const cv::Mat& frame)
{
    if (frame.empty()) return;
    cv::Mat grey, greyF;
    if (frame.channels() == 3)
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    else
        grey = frame.clone();
    grey.convertTo(greyF, CV_32F);

    if (referenceImage.empty()) {
        referenceImage = frame.clone();
        referenceGrey = greyF;
        const cv::Rect centre =
            cv::Rect((frame.cols - T) / 2, (frame.rows - T) / 2, T, T) & cv::Rect(0, 0, frame.cols, frame.rows);
        referenceScore = Sharpness(frame(centre));
        Place(frame, static_cast<int>(std::lround(referencePosition.x)),
              static_cast<int>(std::lround(referencePosition.y)), 1, referenceScore);
        return;
    }

    const int stateBefore = state;
    if (faultProbe) faultProbe(1);
    double dx = 0, dy = 0;
    const int r = Register(greyF, referenceGrey, dx, dy);
    // Place has not yet run for this frame, so farJump still holds the verdict on the previous
    // one; after a far jump this frame is reported as 3 and cannot become the reference.
    const bool far = farJump;
    const int status = far ? 3 : r;
    Place(frame, static_cast<int>(std::lround(currentPosition.x + 0.05)),
          static_cast<int>(std::lround(currentPosition.y + 0.05)), status, currentScore);

    // The reference changes only after a move of more than 30 % of the frame, 192 pixels at a
    // width of 640, since each change adds its registration error to the later positions. The
    // overlap must also keep over three quarters of the old sharpness.
    if (!far && r == 1 && (std::abs(dx) > 0.3 * W || std::abs(dy) > 0.3 * H)) {
        const int ix = static_cast<int>(dx), iy = static_cast<int>(dy);
        const int ow = W - std::abs(ix), oh = H - std::abs(iy);
        if (ow > 0 && oh > 0) {
            const cv::Rect inReference(std::max(ix, 0), std::max(iy, 0), ow, oh);
            const cv::Rect inFrame(ix > 0 ? 0 : std::abs(ix), iy > 0 ? 0 : std::abs(iy), ow, oh);
            cv::Mat a, b;
            cv::resize(referenceImage(inReference), a, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
            cv::resize(frame(inFrame), b, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
            if (currentScore > 0.1 && Sharpness(b) > 0.75 * Sharpness(a)) {
                referenceImage = frame.clone();
                referenceGrey = greyF.clone();
                referenceScore = currentScore;
                referencePosition = currentPosition;
            }
        }
    }

    if (stateBefore == 2 && state == 2 && status == 1) {
        state = 1;
        Raise(8);
    }
}

void CVqProcessor::Place(const cv::Mat& frame, int x, int y, int status, double score)
{
    int cx = x, cy = y;
    bool far = false, needsGrowth = false;
    // Track turns cx and cy into canvas coordinates, while x and y stay as they were for the
    // comparison with the reference below.
    const bool candidate = m_blend.Track(cx, cy, far, needsGrowth);
    farJump = far;

    bool sharp = true;
    if (candidate && status == 1 && !referenceImage.empty()) {
        const int ox = x - static_cast<int>(std::lround(referencePosition.x));
        const int oy = y - static_cast<int>(std::lround(referencePosition.y));
        const int ow = std::min(T, W - std::abs(ox)), oh = std::min(T, H - std::abs(oy));
        const cv::Rect inReference = cv::Rect(std::max(ox, 0), std::max(oy, 0), ow, oh) &
                                     cv::Rect(0, 0, referenceImage.cols, referenceImage.rows);
        const cv::Rect inFrame = cv::Rect(ox < 1 ? std::abs(ox) : 0, oy < 1 ? std::abs(oy) : 0, ow, oh) &
                                 cv::Rect(0, 0, frame.cols, frame.rows);
        if (ow > 0 && oh > 0 && !inReference.empty() && !inFrame.empty()) {
            const double fs = Sharpness(frame(inFrame)), rs = Sharpness(referenceImage(inReference));
            sharp = fs > 0.95 * rs || ((std::abs(ox) > 0.8 * W || std::abs(oy) > 0.8 * H) && fs > 0.9 * rs);
        }
        m_blend.lastSharp = sharp;
    }

    if (!firstPlaced) {
        firstPlaced = true;
        m_blend.Enqueue(frame, cx, cy);
        stableCount = 0;
        referenceImage = frame.clone();
        referenceScore = currentScore;
        referencePosition = currentPosition;
    } else if (!farJump) {
        if (needsGrowth) {
            Raise(3);
            growing = true;
            try {
                if (faultProbe) faultProbe(2);
                // Grow moves cx and cy along with the canvas, so it comes before Enqueue. Its
                // exceptions are caught here; otherwise Run would end the worker.
                m_blend.Grow(cx, cy);
                Raise(5);
            } catch (const cv::Exception& e) {
                Raise(e.code == cv::Error::StsNoMem ? 2 : 4);
            } catch (const std::bad_alloc&) {
                Raise(2);
            } catch (const std::exception&) {
                Raise(4);
            }
        }
        if (sharp && candidate && status == 1) m_blend.Enqueue(frame, cx, cy);
    }

    const cv::Mat& canvas = m_blend.Canvas();
    // The exchange reads and clears in one step, so a change flagged meanwhile by the blend thread
    // is kept for the next callback. growing starts as true, so the first callback also reports
    // growth.
    const bool changed = canvasChanged.exchange(false);
    const bool grown = growing.exchange(false);
    if (m_compose)
        m_compose(m_user, canvas.data, canvas.step, m_blend.CanvasWidth(), m_blend.CanvasHeight(), W, H, frame.type(),
                  cx, cy, status, static_cast<float>(score), changed, grown);
}
