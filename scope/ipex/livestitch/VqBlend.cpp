/*
 * Builds a panorama by merging frames into one large canvas with a Laplacian pyramid blend, while
 * a mask of the same size records which pixels hold picture. Track turns a relative position into
 * canvas coordinates and tells whether the frame is a candidate, Grow enlarges the canvas, and
 * Enqueue leaves a private copy of the frame in the queue. The blend thread takes each job, reads
 * its region, corrects the position by optical flow, blends, and writes the result back. Canvas,
 * mask, offset and queue share one mutex, which is released while pixels are blended. A growth can
 * shift the canvas in that gap, so a position travels with the offset it was taken at.
 */
#include "livestitch/VqBlend.h"

#include "livestitch/VqMath.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using vq::ClampLow;

// Floor of the base-2 logarithm, so 199 gives 7; zero and negative values give -1 instead of an
// undefined conversion from infinity or NaN.
int Log2Floor(double v) { return v > 0 ? static_cast<int>(std::floor(std::log2(v))) : -1; }

} // namespace

cv::Mat CVqBlend::Checkerboard(int width, int height)
{
    cv::Mat board(height, width, CV_8UC3);
    for (int r = 0; r < height; ++r) {
        auto* row = board.ptr<std::uint8_t>(r);
        for (int c = 0; c < width; ++c) {
            // Squares of 128 pixels alternate between 204 and 255, starting with 204 at (0, 0).
            // This background is not picture: only the mask tells the two apart.
            const std::uint8_t v = ((r / 128 + c / 128) & 1) ? 255 : 204;
            row[3 * c] = row[3 * c + 1] = row[3 * c + 2] = v;
        }
    }
    return board;
}

CVqBlend::CVqBlend(int width, int height, int canvasWidth, int canvasHeight, int originX, int originY,
                   CVqProcessor* owner, StatusRelay relay)
    : W(width), H(height), m_originX(originX), m_originY(originY), m_halfW(width / 2), m_halfH(height / 2),
      m_lastX(originX), m_lastY(originY), m_contentRight(originX + width), m_contentLeft(originX),
      m_contentBottom(originY + height), m_contentTop(originY), m_canvasWidth(canvasWidth),
      m_canvasHeight(canvasHeight), m_relay(relay), m_owner(owner)
{
    const int side = std::min(W, H);
    // The upper bound on pyramid levels grows with the shorter side: 480 gives log2 of about 8.9,
    // less 4, cut to 4. Tiny frames can give zero or less, which SeamLevels raises to one level.
    m_levels = std::min(7, side > 0 ? static_cast<int>(std::log2(side) - 4) : 0);
    m_mask = cv::Mat::zeros(canvasHeight, canvasWidth, CV_8UC1);
    m_canvas = Checkerboard(canvasWidth, canvasHeight);
}

CVqBlend::~CVqBlend()
{
    // The thread uses the members through this object, so it has to be joined before any of them
    // is destroyed.
    StopBlendThread();
    std::lock_guard<std::mutex> lock(m_canvasLock);
    m_jobs.clear();
}

void CVqBlend::StartBlendThread()
{
    // A second start does nothing; assigning over a joinable std::thread would end the program.
    if (m_blendThread.joinable()) return;
    // Set before the thread exists, since BlendLoop leaves at once if it finds the flag false.
    m_blendRunning = true;
    m_blendThread = std::thread([this] { BlendLoop(); });
}

void CVqBlend::StopBlendThread()
{
    {
        // Changing the flag under the lock keeps it from slipping in between the loop's test of
        // the flag and its wait. A job already being blended is finished; waiting jobs stay in the
        // queue.
        std::lock_guard<std::mutex> lock(m_canvasLock);
        m_blendRunning = false;
    }
    m_jobsChanged.notify_all();
    if (m_blendThread.joinable()) m_blendThread.join();
}

// Updates the content box and the travelled distance, then returns whether the frame is a
// candidate for blending. Every call counts as a step, so frames must be passed in order and once
// each.
bool CVqBlend::Track(int& x, int& y, bool& farJump, bool& needsGrowth)
{
    x += m_originX;
    y += m_originY;
    // The box is kept in origin coordinates, before the canvas offset is added below, so a growth
    // need not touch it.
    m_contentLeft = std::min(m_contentLeft, x);
    m_contentRight = std::max(m_contentRight, x + W);
    m_contentTop = std::min(m_contentTop, y);
    m_contentBottom = std::max(m_contentBottom, y + H);

    const int sx = x - m_lastX, sy = y - m_lastY;
    m_lastX = x;
    m_lastY = y;
    // Absolute steps are summed, so this is the length of the path and not the displacement:
    // moving 50 right and 50 left counts as 100.
    m_moveX += std::abs(sx);
    m_moveY += std::abs(sy);

    bool candidate;
    // Half a frame of travel on either axis makes a candidate. With W = 640, steps of 100 reach
    // the limit of 320 on the fourth, and the surplus of 80 is dropped. The other axis keeps its
    // sum unless it has reached its own limit too.
    if (m_moveX >= m_halfW) {
        m_moveX = 0;
        if (m_moveY >= m_halfH) m_moveY = 0;
        candidate = true;
    } else if (m_moveY >= m_halfH) {
        m_moveY = 0;
        candidate = true;
    } else {
        const bool moved = sx != 0 || sy != 0;
        const bool movedBefore = m_lastStepX != 0 || m_lastStepY != 0;
        const bool settled = moved || !movedBefore;
        // Short of that distance, a frame is a candidate when motion has just stopped, when the
        // last blend failed, or when lastSharp is false. The steps start at -1, which counts as
        // earlier motion, so a first frame with no step is a candidate.
        candidate = !(settled && !lastBlendFailed && lastSharp);
    }
    m_lastStepX = sx;
    m_lastStepY = sy;

    {
        std::lock_guard<std::mutex> lock(m_canvasLock);
        // For the first frame the last queued place is set just beyond Enqueue's limit: with W =
        // 640 it lies 65 away, where 64 would be refused as too near.
        if (m_lastQueuedX == -1 && m_lastQueuedY == -1) {
            m_lastQueuedX = x + 1 + W / 10;
            m_lastQueuedY = y + 1 + H / 10;
        }
        x += m_offsetX;
        y += m_offsetY;
        // More than one full frame width or height from the last queued place means the two frames
        // cannot overlap.
        farJump = std::abs(static_cast<float>(m_lastQueuedX - x)) / static_cast<float>(W) > 1.0f ||
                  std::abs(static_cast<float>(m_lastQueuedY - y)) / static_cast<float>(H) > 1.0f;
    }
    needsGrowth = x < 0 || x + W > m_canvasWidth || y < 0 || y + H > m_canvasHeight;
    return candidate;
}

void CVqBlend::Grow(int& x, int& y)
{
    // Raised before the new images are made, so that region reads and writes are refused from here
    // on. The guard clears it on each way out, an exception included, and wakes a blend thread
    // waiting to retry.
    growing = true;
    struct ClearGrowing {
        std::atomic<bool>& flag;
        std::condition_variable& done;
        ~ClearGrowing()
        {
            flag = false;
            done.notify_all();
        }
    } clear{growing, m_jobsChanged};

    // Each call adds at most one step of four frame sizes per axis. Growth at the left or top also
    // shifts the old content: with W = 640, x = -20 adds 2560 columns and x becomes 2540.
    const int stepX = 4 * W, stepY = 4 * H;
    int newWidth = m_canvasWidth, newHeight = m_canvasHeight;
    int shiftX = 0, shiftY = 0;
    if (x < 0) {
        newWidth += stepX;
        shiftX = stepX;
    } else if (x + W > m_canvasWidth) {
        newWidth += stepX;
    }
    if (y < 0) {
        newHeight += stepY;
        shiftY = stepY;
    } else if (y + H > m_canvasHeight) {
        newHeight += stepY;
    }

    // Both new images are made before anything changes, so a failed allocation leaves the
    // canvas as it was.
    cv::Mat mask = cv::Mat::zeros(newHeight, newWidth, CV_8UC1);
    cv::Mat canvas = Checkerboard(newWidth, newHeight);
    {
        std::lock_guard<std::mutex> lock(m_canvasLock);
        // The old pixels land at the shifted place; the rest stays checkerboard with an empty
        // mask. Images, sizes and offsets change under one lock, so no reader holding it sees a
        // mixture.
        m_mask.copyTo(mask(cv::Rect(shiftX, shiftY, m_canvasWidth, m_canvasHeight)));
        m_canvas.copyTo(canvas(cv::Rect(shiftX, shiftY, m_canvasWidth, m_canvasHeight)));
        m_mask = mask;
        m_canvas = canvas;
        m_canvasWidth = newWidth;
        m_canvasHeight = newHeight;
        m_offsetX += shiftX;
        m_offsetY += shiftY;
        // Jobs already waiting hold positions on the old canvas.
        for (Job& job : m_jobs) {
            job.x += shiftX;
            job.y += shiftY;
        }
        // The last queued place moves too, otherwise the distance tests in Track and Enqueue would
        // compare positions on two different canvases.
        m_lastQueuedX += shiftX;
        m_lastQueuedY += shiftY;
    }
    x += shiftX;
    y += shiftY;
}

void CVqBlend::Enqueue(const cv::Mat& frame, int x, int y)
{
    // The blend thread gets pixels of its own: a buffer shared with the worker would be freed
    // by whichever thread drops it last, through a reference count the sanitizer cannot see.
    cv::Mat own = frame.clone();
    {
        std::lock_guard<std::mutex> lock(m_canvasLock);
        // Bounds memory when blending falls behind: the oldest job gives way once eleven are
        // waiting.
        if (m_jobs.size() > 10) m_jobs.pop_front();
        // Normally a frame within a tenth of the frame size on both axes of the last queued one is
        // not queued: at 640 x 480 a move of (64, 48) is refused and (65, 0) accepted. After a
        // failed blend the next frame is taken wherever it lies, and that uses up the flag.
        if (!lastBlendFailed) {
            if (std::abs(x - m_lastQueuedX) <= W / 10 && std::abs(y - m_lastQueuedY) <= H / 10) return;
        } else {
            lastBlendFailed = false;
        }
        m_jobs.push_back({std::move(own), x, y});
        m_lastQueuedX = x;
        m_lastQueuedY = y;
    }
    m_jobsChanged.notify_one();
}

std::size_t CVqBlend::QueuedJobs()
{
    std::lock_guard<std::mutex> lock(m_canvasLock);
    return m_jobs.size();
}

std::deque<cv::Point> CVqBlend::QueuedPositions()
{
    std::lock_guard<std::mutex> lock(m_canvasLock);
    std::deque<cv::Point> out;
    for (const Job& job : m_jobs) out.emplace_back(job.x, job.y);
    return out;
}

void CVqBlend::BlendLoop()
{
    std::unique_lock<std::mutex> lock(m_canvasLock);
    while (m_blendRunning) {
        if (m_jobs.empty()) {
            // The lock is given up while waiting; the timeout makes the loop look at the queue and
            // the running flag again even without a notification.
            m_jobsChanged.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The job's position holds for the canvas as it is now; a growth may come before
        // its region is read.
        const cv::Point at(m_offsetX, m_offsetY);
        // TryBlend locks the same non-recursive mutex for its canvas accesses, so holding it here
        // would deadlock. It also leaves the other threads free to track, queue and render during
        // the slow part.
        lock.unlock();
        int result = 0;
        for (;;) {
            try {
                // Position and offset go in by value, so a retry starts from the job's original
                // place and applies the whole shift afresh.
                result = TryBlend(job.frame, job.x, job.y, at);
            } catch (const std::exception&) {
                // A frame that cannot be blended (an allocation failure among them) is
                // skipped, as one outside the canvas is.
                result = 0;
            }
            // A job met by a growth is not lost: it is blended at its moved place once the
            // canvas has grown.
            if (result != 2 || !m_blendRunning) break;
            std::unique_lock<std::mutex> wait(m_canvasLock);
            m_jobsChanged.wait_for(wait, std::chrono::milliseconds(20), [this] { return !growing || !m_blendRunning; });
        }
        const bool blended = result == 1;
        // Makes Track offer the next frame as a candidate and Enqueue accept it without the
        // distance test, so a gap can be filled soon.
        if (!blended) lastBlendFailed = true;
        // Called without the lock, and for failed jobs as well as blended ones.
        if (m_relay) m_relay(m_owner, 0);
        lock.lock();
    }
}

cv::Point CVqBlend::OffsetNow()
{
    std::lock_guard<std::mutex> lock(m_canvasLock);
    return {m_offsetX, m_offsetY};
}

bool CVqBlend::AccessRegion(cv::Mat& image, cv::Mat& mask, int& x, int& y, bool write, cv::Point& at)
{
    // Tested before locking so as not to wait on a growth, and again under the lock because one
    // may have begun in between.
    if (growing) return false;
    std::lock_guard<std::mutex> lock(m_canvasLock);
    if (growing || m_canvas.empty() || m_mask.empty()) return false;
    // A place x = 100 taken at offset 0 becomes 2660 once the offset is 2560. Storing the new
    // offset in `at` keeps a later call with the same variables from shifting it twice.
    x += m_offsetX - at.x;
    y += m_offsetY - at.y;
    at = {m_offsetX, m_offsetY};
    // The far edges are exclusive: a region whose right or bottom end coincides with the canvas
    // end is refused.
    if (x < 0 || y < 0 || x + W >= m_canvasWidth || y + H >= m_canvasHeight) return false;
    const cv::Rect r(x, y, W, H);
    if (write) {
        image.copyTo(m_canvas(r));
        mask.copyTo(m_mask(r));
    } else {
        // Deep copies, so that the caller can work on them unlocked while the canvas changes.
        m_canvas(r).copyTo(image);
        m_mask(r).copyTo(mask);
    }
    return true;
}

bool CVqBlend::BlendFrame(const cv::Mat& frame, int x, int y) { return BlendFrame(frame, x, y, OffsetNow()); }

bool CVqBlend::BlendFrame(const cv::Mat& frame, int x, int y, cv::Point at) { return TryBlend(frame, x, y, at) == 1; }

int CVqBlend::TryBlend(const cv::Mat& frame, int x, int y, cv::Point at)
{
    if (frame.empty() || frame.cols != W || frame.rows != H) return 0;
    // Tells a refusal worth retrying (2) from a final one (0) by whether a growth is running at
    // that moment.
    auto refused = [this] { return growing ? 2 : 0; };
    cv::Mat region, mask;
    if (!AccessRegion(region, mask, x, y, false, at)) return refused();

    bool moved = false;
    if (!RefinePosition(region, frame, mask, x, y, moved)) return 0;
    // After a correction the region read earlier no longer lies under the frame, so canvas and
    // mask are read again at the new place.
    if (moved && !AccessRegion(region, mask, x, y, false, at)) return refused();

    cv::Mat result = Blend(region, frame, mask);
    // The whole frame rectangle counts as picture after the write, whatever share of each pixel
    // came from the canvas.
    cv::Mat full(H, W, CV_8UC1, cv::Scalar(255));
    // Blended unlocked: the write-back follows a growth made meanwhile.
    return AccessRegion(result, full, x, y, true, at) ? 1 : refused();
}

// Finds the square of the covered area with the most texture, searching at a tenth of the scale.
// An x of -1 means that there is none.
cv::Rect CVqBlend::TexturedWindow(const cv::Mat& grey, const cv::Mat& mask) const
{
    // The side is ten times the rounded half of the fourth root of the area: 640 x 480 gives 23.5,
    // half of it 11.8, so 12 small pixels or 120 full ones.
    const int q = 10 * static_cast<int>(std::lround(std::sqrt(std::sqrt(static_cast<double>(W) * H)) * 0.5));
    const int side = q / 10;
    const cv::Size smallSize(W / 10, H / 10);
    cv::Mat small, smallMask;
    cv::resize(grey, small, smallSize, 0, 0, cv::INTER_LINEAR);
    cv::resize(mask, smallMask, smallSize, 0, 0, cv::INTER_LINEAR);
    if (small.empty() || side <= 0 || side > small.cols || side > small.rows) return {-1, -1, q, q};
    cv::Mat lap;
    cv::Laplacian(small, lap, CV_32F);
    // Squaring keeps positive and negative responses from cancelling. The integral image then
    // gives each window's sum from four corner values, whatever its size.
    lap = lap.mul(lap);
    cv::Mat sums, covered;
    cv::integral(lap, sums, CV_64F);
    // Only windows wholly inside the content: the edge of the content is no texture of the
    // picture, and corners on it have no counterpart in the frame.
    cv::erode(smallMask == 255, smallMask, cv::Mat());
    cv::integral(smallMask / 255, covered, CV_32S);
    auto box = [side](const cv::Mat& m, int x, int y, auto type) {
        using T = decltype(type);
        return m.at<T>(y + side, x + side) - m.at<T>(y, x + side) - m.at<T>(y + side, x) + m.at<T>(y, x);
    };
    double best = -1;
    int bx = -1, by = -1;
    for (int y = 0; y + side <= small.rows; ++y)
        for (int x = 0; x + side <= small.cols; ++x) {
            if (box(covered, x, y, int()) < side * side) continue;
            const double s = box(sums, x, y, double());
            // Starting from -1 lets a covered but flat window with a sum of 0 be chosen; among
            // equals the first one found stays.
            if (s > best) {
                best = s;
                bx = x;
                by = y;
            }
        }
    if (bx < 0) return {-1, -1, q, q};
    const int wx = ClampLow(10 * bx, 10, 10 * small.cols - q - 6);
    const int wy = ClampLow(10 * by, 10, 10 * small.rows - q - 6);
    return {wx, wy, q, q};
}

// Corrects (x, y) by the mean shift between canvas content and frame. Too little content, texture
// or tracking leaves the position alone and still returns true; false means only that points were
// tracked but matched badly.
bool CVqBlend::RefinePosition(const cv::Mat& canvasRegion, const cv::Mat& frame, const cv::Mat& mask, int& x, int& y,
                              bool& moved)
{
    moved = false;
    cv::Mat grey;
    cv::cvtColor(canvasRegion, grey, cv::COLOR_BGR2GRAY);
    cv::Mat content = cv::Mat::zeros(grey.size(), CV_8UC1);
    // Pixels outside the mask become black, so the checkerboard pattern offers no texture or
    // corners to follow.
    grey.copyTo(content, mask);

    const cv::Rect window = TexturedWindow(content, mask);
    if (window.x < 0 || window.y < 0 || window.width > W || window.height > H || window.x + window.width > W ||
        window.y + window.height > H || cv::countNonZero(mask(window)) < window.area())
        return true;

    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(content(window), corners, 30, 0.01, 10);
    if (corners.size() < 11) return true;

    cv::Mat frameGrey;
    cv::cvtColor(frame, frameGrey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point2f> next;
    std::vector<std::uint8_t> status;
    // Both images are cut with the same window, so corner coordinates share an origin and their
    // difference is directly the misplacement in pixels.
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(content(window), frameGrey(window), corners, next, status, error, cv::Size(21, 21), 3,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    double fx = 0, fy = 0, err = 0;
    int tracked = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (!status[i]) continue;
        fx += next[i].x - corners[i].x;
        fy += next[i].y - corners[i].y;
        err += error[i];
        ++tracked;
    }
    if (tracked == 0) return true;
    if (err / tracked > 35) return false;
    const int mx = static_cast<int>(std::lround(fx / tracked));
    const int my = static_cast<int>(std::lround(fy / tracked));
    if (mx == 0 && my == 0) return true;
    // The flow runs from canvas to frame, hence the minus: content at 50 in the region and at 53
    // in the frame gives mx = 3, and the frame must lie 3 further left to match.
    x -= mx;
    y -= my;
    moved = true;
    return true;
}

int CVqBlend::SeamLevels(const cv::Mat& mask, int brightnessOffset, bool& touches, int& kernel) const
{
    cv::Mat eroded;
    // Subtracting the eroded mask leaves the content's outermost pixels. OpenCV's default border
    // does not erode from the image edge, so a fully covered region has no seam at all.
    cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::Mat seam = mask - eroded;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(seam, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    const int w = mask.cols, h = mask.rows;
    int edgeX = INT_MAX, edgeY = INT_MAX;
    int leftmost = INT_MAX, rightmost = INT_MIN, topmost = INT_MAX, bottommost = INT_MIN;
    touches = false;
    auto on = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < w && py < h && mask.at<std::uint8_t>(py, px) == 255;
    };
    for (const auto& contour : contours)
        for (const cv::Point& p : contour) {
            edgeX = std::min(edgeX, std::min(p.x, w - p.x));
            edgeY = std::min(edgeY, std::min(p.y, h - p.y));
            // Corners are left out, as they belong to two borders. Where the content goes on to
            // the left of a seam point, p.x tells how far it reaches from the left border; the
            // other three sides are measured alike.
            if ((p.y == 0 || p.y == h - 1) && p.x > 0 && p.x < w - 1) {
                touches = true;
                if (on(p.x - 1, p.y)) leftmost = std::min(leftmost, p.x);
                if (on(p.x + 1, p.y)) rightmost = std::max(rightmost, p.x);
            }
            if ((p.x == 0 || p.x == w - 1) && p.y > 0 && p.y < h - 1) {
                touches = true;
                if (on(p.x, p.y - 1)) topmost = std::min(topmost, p.y);
                if (on(p.x, p.y + 1)) bottommost = std::max(bottommost, p.y);
            }
        }

    int n;
    if (touches) {
        // The narrowest such extent limits the depth, as coarse levels need content to blend over.
        // A d of 199 gives 7 - 2 = 5; with m_levels 4 and no brightness difference it is capped at
        // 3, and the kernel becomes 32.
        long long d = std::min(w, h);
        if (leftmost != INT_MAX) d = std::min<long long>(d, leftmost);
        if (rightmost != INT_MIN) d = std::min<long long>(d, w - rightmost + 1);
        if (topmost != INT_MAX) d = std::min<long long>(d, topmost);
        if (bottommost != INT_MIN) d = std::min<long long>(d, h - bottommost + 1);
        n = Log2Floor(static_cast<double>(d)) - 2;
        if (brightnessOffset < -1) n -= 1;
        n = std::min(n, std::abs(brightnessOffset) <= 1 ? m_levels - 1 : m_levels);
        n = std::max(n, 1);
    } else {
        // Without seam points the content covers the region (or is absent): the region's
        // own size bounds the levels.
        const int edge = edgeX == INT_MAX ? std::min(w, h) : std::min(edgeX, edgeY);
        n = std::min(Log2Floor(edge) - 2, m_levels);
        n = std::max(n, 1); // a seam within 3 pixels of the border still blends over one level
    }
    // The kernel doubles with each level, so the mask is cut back further as the coarser levels
    // spread the transition wider.
    kernel = 1 << (n + 2);
    return n;
}

// The mask weighs the canvas: 255 keeps it, 0 takes the frame. The mask parameter shares its
// pixels with the caller's matrix and is changed in place, so pass one that is not needed
// afterwards; the canvas argument's pixels are left as they were.
cv::Mat CVqBlend::Blend(cv::Mat canvas, const cv::Mat& frame, cv::Mat mask)
{
    int offset = 0;
    if (cv::countNonZero(mask) > 0) {
        cv::Mat hf, hc;
        cv::cvtColor(frame, hf, cv::COLOR_BGR2HSV);
        cv::cvtColor(canvas, hc, cv::COLOR_BGR2HSV);
        // Mean brightness (V) of the frame less that of the canvas, over the content only;
        // negative when the new frame is darker.
        offset = static_cast<int>(cv::mean(hf, mask)[2] - cv::mean(hc, mask)[2]);
    }
    bool touches = false;
    int k = 1;
    const int n = SeamLevels(mask, offset, touches, k);

    if (touches) {
        cv::Mat keep;
        cv::cvtColor(mask, keep, cv::COLOR_GRAY2BGR);
        // Blackens the checkerboard outside the content. The erosion then moves the transition
        // inwards, to where the canvas has picture to give.
        canvas = canvas.mul(keep, 1.0 / 255);
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
    } else {
        const int w = mask.cols, h = mask.rows;
        // With all four corners empty the frame simply replaces the region; this also covers an
        // empty mask.
        if (mask.at<std::uint8_t>(0, 0) == 0 && mask.at<std::uint8_t>(0, w - 1) == 0 &&
            mask.at<std::uint8_t>(h - 1, 0) == 0 && mask.at<std::uint8_t>(h - 1, w - 1) == 0)
            return frame.clone();
        // Otherwise only a rim of canvas is kept and the frame fills the middle: 640 x 480 with k
        // = 64 clears 576 x 416 pixels from (32, 32).
        const cv::Rect inner(k / 2, k / 2, w - k, h - k);
        if (inner.width > 0 && inner.height > 0) mask(inner).setTo(0);
    }

    cv::Mat c, f, m;
    // Floating point is needed because the Laplacian levels hold negative differences.
    canvas.convertTo(c, CV_32FC3, 1.0 / 255);
    frame.convertTo(f, CV_32FC3, 1.0 / 255);
    cv::Mat m3;
    cv::cvtColor(mask, m3, cv::COLOR_GRAY2BGR);
    m3.convertTo(m, CV_32FC3, 1.0 / 255);

    // Laplacian pyramids of canvas and frame, a Gaussian one of the mask; each level mixed
    // by the mask, then collapsed.
    std::vector<cv::Mat> gc{c}, gf{f}, gm{m};
    for (int i = 0; i < n; ++i) {
        cv::Mat a, b, d;
        cv::pyrDown(gc.back(), a);
        cv::pyrDown(gf.back(), b);
        cv::pyrDown(gm.back(), d);
        gc.push_back(a);
        gf.push_back(b);
        gm.push_back(d);
    }
    cv::Mat ones(gm.back().size(), CV_32FC3, cv::Scalar::all(1));
    cv::Mat out = gc.back().mul(gm.back()) + gf.back().mul(ones - gm.back());
    for (int i = n - 1; i >= 0; --i) {
        cv::Mat uc, uf, up;
        // The size is given explicitly because pyrDown rounds odd sizes up: 15 becomes 8, which
        // would come back as 16 and not match its level.
        cv::pyrUp(gc[i + 1], uc, gc[i].size());
        cv::pyrUp(gf[i + 1], uf, gf[i].size());
        const cv::Mat lc = gc[i] - uc, lf = gf[i] - uf;
        cv::Mat level1(gm[i].size(), CV_32FC3, cv::Scalar::all(1));
        const cv::Mat level = lc.mul(gm[i]) + lf.mul(level1 - gm[i]);
        cv::pyrUp(out, up, gc[i].size());
        out = up + level;
    }
    cv::Mat result;
    // The conversion saturates, so overshoot from the recombined levels is clipped to 0..255.
    out.convertTo(result, CV_8UC3, 255.0);
    return result;
}

bool CVqBlend::RenderCanvas(std::uint8_t* destination, int width, int height, int x, int y, int w, int h)
{
    if (growing || !destination || width <= 0 || height <= 0) return false;
    // Rows are padded to whole 4-byte units: a width of 101 takes 303 bytes of pixels and a stride
    // of 304.
    const std::size_t stride = static_cast<std::size_t>((width * 24 + 31) / 32) * 4;
    // A header over the caller's buffer, which must hold stride * height bytes; resize writes
    // straight into it because size and type already match.
    cv::Mat target(height, width, CV_8UC3, destination, stride);
    std::lock_guard<std::mutex> lock(m_canvasLock);
    if (growing || m_canvas.empty()) return false;
    cv::Rect source = w == 0 ? cv::Rect(0, 0, m_canvasWidth, m_canvasHeight) : cv::Rect(x, y, w, h);
    // Clipping comes first, as taking a submatrix that reaches outside the canvas would throw.
    source &= cv::Rect(0, 0, m_canvasWidth, m_canvasHeight);
    if (source.empty()) return false;
    const bool larger = static_cast<double>(width) * height >= static_cast<double>(source.area());
    cv::resize(m_canvas(source), target, target.size(), 0, 0, larger ? cv::INTER_AREA : cv::INTER_CUBIC);
    return true;
}

namespace {
// The largest rectangle inside `within` whose every pixel the mask holds: down each column the
// run of held pixels ending at the row, and under those runs the widest rectangle of each
// height (a stack of rising runs).
cv::Rect LargestHeldRect(const cv::Mat& mask, const cv::Rect& within)
{
    const int w = within.width;
    std::vector<int> run(static_cast<std::size_t>(w) + 1, 0), stack;
    stack.reserve(run.size());
    long long best = 0;
    cv::Rect rect;
    for (int y = within.y; y < within.y + within.height; ++y) {
        const std::uint8_t* held = mask.ptr<std::uint8_t>(y) + within.x;
        for (int x = 0; x < w; ++x) run[x] = held[x] ? run[x] + 1 : 0;
        stack.clear();
        for (int x = 0; x <= w; ++x) { // run[w] stays 0 and empties the stack
            // A run ends as soon as a lower or equal one follows. Runs 2, 3, 1 show it: at the 1,
            // the 3 closes with area 3, then the 2 spans two columns with area 4, which stays the
            // best.
            while (!stack.empty() && run[stack.back()] >= run[x]) {
                const int height = run[stack.back()];
                stack.pop_back();
                // The run left below on the stack is the nearest lower one, so the rectangle
                // starts just right of it, or at column 0 if none is left.
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const long long area = static_cast<long long>(height) * (x - left);
                if (area > best) {
                    best = area;
                    rect = cv::Rect(within.x + left, y - height + 1, x - left, height);
                }
            }
            stack.push_back(x);
        }
    }
    return rect;
}
} // namespace

cv::Rect CVqBlend::ResultRect(bool crop)
{
    const cv::Rect canvas(0, 0, m_canvasWidth, m_canvasHeight);
    if (!crop) return canvas;
    {
        // The content box takes in every tracked place, also those of frames never blended (the
        // last ones of a pan, a place a lost registration gave): cropped to it, the panorama kept
        // black bands where no picture went. The pixels blended are what the crop keeps, and
        // only where picture is everywhere: a pan that drifts leaves no black corners.
        std::lock_guard<std::mutex> lock(m_canvasLock);
        if (m_mask.rows == m_canvasHeight && m_mask.cols == m_canvasWidth) {
            // The bounding box only narrows the search; it may still enclose unblended pixels,
            // which the held rectangle leaves out.
            const cv::Rect blended = cv::boundingRect(m_mask);
            if (!blended.empty()) return LargestHeldRect(m_mask, blended);
        }
    }
    // Nothing blended: the content box, which may reach past a canvas that could not grow.
    return cv::Rect(m_contentLeft + m_offsetX, m_contentTop + m_offsetY, m_contentRight - m_contentLeft,
                    m_contentBottom - m_contentTop) &
           canvas;
}
