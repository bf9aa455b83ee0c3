// Where a frame lies relative to the reference frame: phase correlation and a 25-candidate
// search at a tenth of the size, then a textured template located by ORB features (checked
// by normalised template matching) or by template matching with a weighted centroid.
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <random>

#include "livestitch/VqMath.h"
#include "livestitch/VqProcessor.h"

using vq::ClampLow;
using vq::Inside;

// Grades the match: 1 is firm, 2 good but not yet firm, 3 lost, 4 a miss. currentPosition moves
// only on a good match, so after 3 or 4 it keeps the last good place.
int CVqProcessor::Register(const cv::Mat& grey, const cv::Mat& reference, double& dx, double& dy)
{
    double background = 0;
    const double p = Match(grey, reference, dx, dy, background);
    // The bar is higher after a bad match. With p = 0.85 and background = 0.15 the gap of 0.70
    // passes after a good match, but after a bad one the frame fails because p must also exceed
    // 0.9.
    const bool good = previousMatchGood ? ((p - background > 0.65 || p > 0.9) && currentScore > 0.07)
                                        : (p - background > 0.5 && p > 0.9);
    previousMatchGood = good;
    if (good) {
        currentPosition = referencePosition + cv::Point2d(dx, dy);
        ++stableCount;
        // A weaker or ambiguous match turns firm at the eleventh good one since the last status 1.
        // Misses in between do not reset the count.
        if (((p > 0.88 && unambiguous) || stableCount > 10) && currentScore > 0.08) {
            stableCount = 0;
            missCount = 0;
            return 1;
        }
        return 2;
    }
    // A match that measured nothing leaves dx at kMatchFailure, far past 0.6 W, but with p = 0;
    // the test p > 0.35 keeps that from counting as a jump. It counts as a miss instead, and after
    // nine of those the next poor frame is lost.
    const bool jump = ((std::abs(dx) > 0.6 * W || std::abs(dy) > 0.6 * H) && p > 0.35) || missCount > 8;
    if (state != 2 && jump) {
        state = 2;
        Raise(7);
    }
    if (jump) return 3;
    if (p < 0.3) ++missCount;
    return 4;
}

// Finds the shift in stages: CoarseSearch predicts it in steps of ten pixels, MatchFeatures
// refines it between two patches, and weightedCentroid takes over when the features fail or the
// prediction lies outside the reference. The return value is the correlation peak, 0 when nothing
// could be measured.
double CVqProcessor::Match(const cv::Mat& grey, const cv::Mat& reference, double& dx, double& dy, double& background)
{
    dx = dy = kMatchFailure;
    background = 0;
    cv::Mat small;
    cv::resize(reference, small, cv::Size(W / kScale, H / kScale), 0, 0, cv::INTER_LINEAR);
    int cx = 0, cy = 0;
    CoarseSearch(grey, small, cx, cy);

    unambiguous = true;
    const cv::Rect templ(m_best.tx, m_best.ty, T, T);
    const int px = kScale * cx + m_best.tx, py = kScale * cy + m_best.ty;
    int qx = px, qy = py;
    if (qx + T > W) qx = W - 3 * M - 1;
    if (qy + T > H) qy = H - 3 * M - 1;
    qx = std::max(qx, 0);
    qy = std::max(qy, 0);
    const cv::Rect patch(qx, qy, T, T);

    double fx = 0, fy = 0;
    bool featured = false;
    if (Inside(templ, grey) && Inside(patch, reference)) {
        cv::Mat a, b;
        grey(templ).convertTo(a, CV_8U);
        reference(patch).convertTo(b, CV_8U);
        featured = MatchFeatures(a, b, fx, fy);
    }
    const bool outside = px < 0 || px > W || py < 0 || py > H;
    if (outside || !featured) {
        double peak = weightedCentroid(grey, reference, m_best, dx, dy, background);
        // ChooseTemplate gives tx and ty of at least 5, so two zeros mean that no second candidate
        // was set. The retry replaces dx, dy, background and peak.
        if (peak < 0.5 && (m_second.tx != 0 || m_second.ty != 0)) {
            m_best = m_second;
            peak = weightedCentroid(grey, reference, m_best, dx, dy, background);
        }
        return peak;
    }

    // The features measure from the patch as it was cut, which the clamp above may have moved
    // away from the predicted place.
    dx = qx - m_best.tx + fx;
    dy = qy - m_best.ty + fy;
    const int wx = ClampLow(static_cast<int>(m_best.tx + dx - kFineMargin), 0, W - 2 * kFineMargin - T - 1);
    const int wy = ClampLow(static_cast<int>(m_best.ty + dy - kFineMargin), 0, H - 2 * kFineMargin - T - 1);
    const cv::Rect window(wx, wy, T + 2 * kFineMargin, T + 2 * kFineMargin);
    if (!Inside(window, reference)) return 0;
    cv::Mat result;
    cv::matchTemplate(reference(window), grey(templ), result, cv::TM_CCOEFF_NORMED);
    double peak = 0;
    cv::minMaxLoc(result, nullptr, &peak);
    // The sum is divided by M squared rather than by the 41 x 41 cells of the map, so this
    // background stays small: at M = 120 it cannot pass 0.04.
    background = cv::sum(result)[0] * 1.3 / M / M * 0.25;
    return peak;
}

void CVqProcessor::CoarseSearch(const cv::Mat& grey, const cv::Mat& smallReference, int& cx, int& cy)
{
    m_best = {};
    m_second = {};
    cv::Mat small;
    cv::resize(grey, small, cv::Size(W / kScale, H / kScale), 0, 0, cv::INTER_LINEAR);
    // Padding to a size that the Fourier transform handles fast repeats the border pixels, since a
    // black margin would add false edges to the correlation.
    const int wd = cv::getOptimalDFTSize(small.cols), hd = cv::getOptimalDFTSize(small.rows);
    cv::Mat a = small, b = smallReference;
    if (wd != small.cols || hd != small.rows) {
        cv::copyMakeBorder(small, a, 0, hd - small.rows, 0, wd - small.cols, cv::BORDER_REPLICATE);
        cv::copyMakeBorder(smallReference, b, 0, hd - small.rows, 0, wd - small.cols, cv::BORDER_REPLICATE);
    }
    const cv::Point2d shift = cv::phaseCorrelate(a, b);
    const int sx = static_cast<int>(std::lround(shift.x)), sy = static_cast<int>(std::lround(shift.y));

    double best = 0, second = 0;
    cv::Point bestShift(sx, sy), secondShift(sx, sy);
    // Phase correlation knows a shift only up to whole periods of the transform size, so the true
    // one may lie a period away. Steps of half a period are scored around it: with wd = 64 the
    // offsets are -64, -32, 0, 32 and 64.
    const int stepX = std::max(1, wd / 2), stepY = std::max(1, hd / 2);
    for (int i = -wd; i <= wd; i += stepX)
        for (int j = -hd; j <= hd; j += stepY) {
            const cv::Point c(sx + i, sy + j);
            const double score = ScoreShift(smallReference, small, c.x, c.y);
            if (score > best) {
                second = best;
                secondShift = bestShift;
                best = score;
                bestShift = c;
            } else if (score > second) {
                second = score;
                secondShift = c;
            }
        }
    cx = bestShift.x;
    cy = bestShift.y;

    cv::Mat lap, sums;
    cv::Laplacian(small, lap, CV_32F, 1);
    lap = lap.mul(lap);
    cv::integral(lap, sums, CV_64F);
    ChooseTemplate(sums, bestShift.x, bestShift.y, m_best);
    if (best < 0.8) ChooseTemplate(sums, secondShift.x, secondShift.y, m_second);
}

double CVqProcessor::ScoreShift(const cv::Mat& a, const cv::Mat& b, int x, int y) const
{
    const int ow = b.cols - std::abs(x), oh = b.rows - std::abs(y);
    if (ow <= 0 || oh <= 0 || std::min(ow, oh) < std::max(a.cols / 10, a.rows / 10)) return 0;
    const cv::Rect ra(std::max(x, 0), std::max(y, 0), ow, oh), rb(std::max(-x, 0), std::max(-y, 0), ow, oh);
    if (!Inside(ra, a) || !Inside(rb, b)) return 0;
    cv::Mat a8, b8;
    cv::subtract(a(ra), cv::mean(a(ra)), a8, cv::noArray(), CV_32F);
    cv::subtract(b(rb), cv::mean(b(rb)), b8, cv::noArray(), CV_32F);
    // Converting to unsigned cuts the values below the mean to 0, so only the brighter parts are
    // compared and the score lies between 0 and 1.
    a8.convertTo(a8, CV_8U);
    b8.convertTo(b8, CV_8U);
    const double ab = a8.dot(b8), aa = a8.dot(a8), bb = b8.dot(b8);
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Picks the k x k square with the most texture among those that, moved by (bx, by), still lie
// inside the reference. With 65 columns in the integral image and k = 30, x runs from 1 to 23 for
// bx = 10 and from 11 to 33 for bx = -10. If the range is empty, wx and wy stay 0 and the clamp
// gives 5.
void CVqProcessor::ChooseTemplate(const cv::Mat& integral, int bx, int by, Candidate& out) const
{
    const int k = std::max(T, M) / kScale;
    const int x0 = bx < 1 ? 1 - bx : 1, y0 = by < 1 ? 1 - by : 1;
    const int x1 = (bx < 1 ? integral.cols - 2 : integral.cols - bx - 2) - k;
    const int y1 = (by < 1 ? integral.rows - 2 : integral.rows - by - 2) - k;
    double best = -1;
    int wx = 0, wy = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double e = std::abs(integral.at<double>(y + k, x + k) - integral.at<double>(y, x + k) -
                                      integral.at<double>(y + k, x) + integral.at<double>(y, x));
            if (e > best) {
                best = e;
                wx = x;
                wy = y;
            }
        }
    out.tx = ClampLow(kScale * wx, 5, W - kScale * k - 6);
    out.ty = ClampLow(kScale * wy, 5, H - kScale * k - 6);
    out.sx = ClampLow(out.tx + kScale * bx - M, 0, W - 3 * M - 1);
    out.sy = ClampLow(out.ty + kScale * by - M, 0, H - 3 * M - 1);
}

double CVqProcessor::weightedCentroid(const cv::Mat& grey, const cv::Mat& reference, const Candidate& c, double& dx,
                                      double& dy, double& background)
{
    dx = dy = kMatchFailure;
    background = 0;
    const cv::Rect templ(c.tx, c.ty, M, M), search(c.sx, c.sy, 3 * M, 3 * M);
    if (!Inside(templ, grey) || !Inside(search, reference)) return 0;
    cv::Mat map;
    cv::matchTemplate(reference(search), grey(templ), map, cv::TM_CCOEFF_NORMED);
    if (map.type() != CV_32FC1)
        cv::error(cv::Error::StsAssert, "CV_32FC1 == src.type()", "CVqProcessor::weightedCentroid", __FILE__, __LINE__);
    double peak = 0;
    cv::Point at;
    cv::minMaxLoc(map, nullptr, &peak, nullptr, &at);

    // A tiny non-zero start keeps the division below defined. Weighting the 5 x 5 cells around the
    // peak by their scores gives a position finer than one pixel.
    double sw = 2.220446049250313e-16, sx = 0, sy = 0;
    for (int y = std::max(0, at.y - 2); y <= std::min(map.rows - 1, at.y + 2); ++y)
        for (int x = std::max(0, at.x - 2); x <= std::min(map.cols - 1, at.x + 2); ++x) {
            const double w = map.at<float>(y, x);
            sw += w;
            sx += x * w;
            sy += y * w;
        }
    dx = c.sx - c.tx + sx / sw;
    dy = c.sy - c.ty + sy / sw;

    double positive = 0;
    int count = 0;
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x)
            if (map.at<float>(y, x) > 0) {
                positive += map.at<float>(y, x);
                ++count;
            }
    background = count ? positive / count : 0;

    // The peak's surroundings are erased to find the next best place, which must come after the
    // centroid and the background have been read from the map. Near an edge the 40-pixel square
    // shifts inward: at.x = 230 in 241 columns gives left = 201.
    const int left = at.x - 20 < 0 ? 0 : at.x + 20 > map.cols ? map.cols - 40 : at.x - 20;
    const int top = at.y - 20 < 0 ? 0 : at.y + 20 > map.rows ? map.rows - 40 : at.y - 20;
    const cv::Rect hole = cv::Rect(left, top, 40, 40) & cv::Rect(0, 0, map.cols, map.rows);
    map(hole).setTo(0);
    double next = 0;
    cv::minMaxLoc(map, nullptr, &next);
    // A peak of 0.90 with a rival at 0.80 is ambiguous, as on a repeating pattern, because the gap
    // is not above 0.12. Register then waits for more good matches.
    if (peak - next <= 0.12 && peak < 0.96) unambiguous = false;
    return peak;
}

// Derives the FAST threshold from the patch's own contrast, so dull patches still yield corners
// and busy ones do not flood the matcher. The mean difference over three pixels is the start; a
// low mean is refined to the midpoint between the averages of the weak and the strong differences.
int CVqProcessor::FeatureThreshold(const cv::Mat& patch)
{
    const int s = std::min(patch.cols, patch.rows);
    if (s <= 3) return 3;
    std::vector<double> hist(256, 0.0);
    double total = 0;
    const int n = s - 3;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float p = patch.at<std::uint8_t>(y, x);
            const float gx = std::abs(patch.at<std::uint8_t>(y, x + 3) - p);
            const float gy = std::abs(patch.at<std::uint8_t>(y + 3, x) - p);
            const float m = 0.5f * gx + 0.5f * gy;
            total += m;
            if (m < 255.0f) hist[std::min(255, static_cast<int>(m * 256.0f / 255.0f))] += 1;
        }
    int t = static_cast<int>(std::lround(total / (static_cast<double>(n) * n)));
    if (t < 30) {
        for (int guard = 0; guard < 256; ++guard) {
            // The tiny start values make an empty class average 1 instead of 0 / 0. A flat patch
            // then settles at t = 1 and ends at the minimum of 3.
            double aboveSum = FLT_MIN, aboveCount = FLT_MIN, belowSum = FLT_MIN, belowCount = FLT_MIN;
            for (int i = 0; i < 256; ++i) {
                if (i > t) {
                    aboveSum += i * hist[i];
                    aboveCount += hist[i];
                } else {
                    belowSum += i * hist[i];
                    belowCount += hist[i];
                }
            }
            const int next = static_cast<int>(std::lround((aboveSum / aboveCount + belowSum / belowCount) / 2));
            const bool done = next == t || next >= 30;
            t = next;
            if (done) break;
        }
    }
    return std::clamp(static_cast<int>(std::lround(0.7 * t)), 3, 30);
}

bool CVqProcessor::MatchFeatures(const cv::Mat& a, const cv::Mat& b, double& fx, double& fy, int* survivors)
{
    if (survivors) *survivors = 0;
    if (a.empty() || b.empty()) return false;
    cv::Mat a8 = a, b8 = b;
    if (a8.depth() != CV_8U) a.convertTo(a8, CV_8U);
    if (b8.depth() != CV_8U) b.convertTo(b8, CV_8U);

    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    cv::FAST(a8, ka, FeatureThreshold(a8), true, cv::FastFeatureDetector::TYPE_9_16);
    cv::FAST(b8, kb, FeatureThreshold(b8), true, cv::FastFeatureDetector::TYPE_9_16);
    if (ka.empty() || kb.empty()) return false;
    // compute drops keypoints it cannot describe and edits ka and kb, so queryIdx and trainIdx fit
    // only the trimmed lists.
    m_orb->compute(a8, ka, da);
    m_orb->compute(b8, kb, db);
    if (da.empty() || db.empty()) return false;

    std::vector<std::vector<cv::DMatch>> knn;
    m_matcher->knnMatch(da, db, knn, 2);
    std::vector<cv::Point2f> pa, pb;
    for (const auto& m : knn) {
        if (m.size() < 2 || m[1].distance <= 0 || m[0].distance > 0.65f * m[1].distance) continue;
        pa.push_back(ka[m[0].queryIdx].pt);
        pb.push_back(kb[m[0].trainIdx].pt);
    }
    const int n = static_cast<int>(pa.size());
    if (survivors) *survivors = n;
    const double reject = 1.0 - static_cast<double>(n) / da.rows;
    if (n <= 20) return false;
    if (n >= 250) return EstimateTranslation(pa, pb, pa, pb, 30, reject, fx, fy);

    // Pairs of matches whose two point differences do not point the same way are
    // inconsistent; a match with most of its pairs inconsistent goes.
    std::vector<cv::Point2f> sa, sb;
    for (int i = 0; i < n; ++i) {
        int bad = 0;
        for (int k = 1; k <= 7; ++k) {
            const int j = i + k >= n ? k : i + k;
            if (j >= n) continue;
            const cv::Point2f v1 = pa[i] - pa[j], v2 = pb[i] - pb[j];
            const double l = std::max(cv::norm(v1), cv::norm(v2));
            // Differing lengths also count against a pair: parallel differences of 10 and 6 pixels
            // give 60 / 100 = 0.6, which is bad.
            if (l > 0 && v1.dot(v2) / (l * l) <= 0.7) ++bad;
        }
        if (bad < 4) {
            sa.push_back(pa[i]);
            sb.push_back(pb[i]);
        }
    }
    if (sa.size() < 20) return false;
    return EstimateTranslation(sa, sb, pa, pb, 20, reject, fx, fy);
}

// Draws 80 random chains of k matches, keeps the one whose point distances agree best and takes
// its mean shift. A pure translation leaves the distances between points equal in both patches, so
// a chain of correct matches has an error near 0. fx and fy are written only on success.
bool CVqProcessor::EstimateTranslation(const std::vector<cv::Point2f>& sampleA, const std::vector<cv::Point2f>& sampleB,
                                       const std::vector<cv::Point2f>& allA, const std::vector<cv::Point2f>& allB,
                                       int k, double rejectRatio, double& fx, double& fy)
{
    const int n = static_cast<int>(sampleA.size());
    // With a single match the redraw below would never find a different index.
    if (n < 2 || k < 1 || allA.empty()) return false;
    const std::uint32_t seed =
        seedSource ? seedSource()
                   : static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);

    double bestError = 4294967295.0, bx = 0, by = 0;
    for (int iteration = 0; iteration < 80; ++iteration) {
        int previous = pick(generator);
        cv::Point2d sum = cv::Point2d(sampleB[previous] - sampleA[previous]);
        double error = 0;
        for (int d = 1; d < k; ++d) {
            int j = pick(generator);
            while (j == previous) j = pick(generator);
            error += std::abs(cv::norm(sampleA[j] - sampleA[previous]) - cv::norm(sampleB[j] - sampleB[previous]));
            sum += cv::Point2d(sampleB[j] - sampleA[j]);
            previous = j;
        }
        if (error < bestError) {
            bestError = error;
            bx = sum.x / k;
            by = sum.y / k;
        }
    }
    if (bestError > 0.7 * k) return false;

    cv::Point2d mean(0, 0);
    for (std::size_t i = 0; i < allA.size(); ++i) mean += cv::Point2d(allB[i] - allA[i]);
    mean /= static_cast<double>(allA.size());
    const double ex = std::abs(mean.x - bx), ey = std::abs(mean.y - by);
    const double rx = ex > 0.6 ? ex / (std::abs(bx) + 1.1754944e-38) : 0;
    const double ry = ey > 0.6 ? ey / (std::abs(by) + 1.1754944e-38) : 0;
    const double r = std::max(rx, ry);
    // With rejectRatio = 0.6, r = 0.05 gives 0.76 + 0.08 = 0.84 and passes, while r = 0.15 gives
    // 0.68 + 0.08 = 0.76 and fails. Deviations of up to 0.6 pixels leave r at 0.
    if (0.8 * (1 - r) + 0.2 * (1 - rejectRatio) < 0.8) return false;
    fx = bx;
    fy = by;
    return true;
}
