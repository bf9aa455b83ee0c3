#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "ipex/FftwLock.h"
#include "ipex/LargePages.h"
#include "ipex/LiveStack.h"

namespace {

// (border distance, key point size): the size given to a star by its distance from the border.
struct StarSizeRow {
    int distance;
    float size;
};
constexpr StarSizeRow StarSizeTable[] = {
    {13, 7.4f},     {14, 8.3f},     {15, 8.69f},    {16, 9.32f},    {17, 9.65f},   {18, 10.73f},   {19, 11.32f},
    {20, 11.93f},   {21, 12.58f},   {22, 13.27f},   {24, 14.0f},    {25, 14.76f},  {26, 15.56f},   {27, 16.41f},
    {29, 17.31f},   {30, 18.25f},   {32, 19.25f},   {33, 20.3f},    {35, 21.41f},  {37, 22.58f},   {39, 23.81f},
    {41, 25.11f},   {43, 26.48f},   {45, 27.92f},   {48, 29.45f},   {50, 31.05f},  {53, 32.75f},   {56, 34.53f},
    {59, 36.42f},   {62, 38.41f},   {65, 40.5f},    {69, 42.71f},   {72, 45.04f},  {76, 47.5f},    {80, 50.1f},
    {85, 52.83f},   {89, 55.71f},   {94, 58.75f},   {99, 61.96f},   {104, 65.34f}, {110, 68.91f},  {116, 72.67f},
    {122, 76.63f},  {129, 80.82f},  {136, 85.23f},  {143, 89.88f},  {151, 94.78f}, {159, 99.96f},  {168, 104.41f},
    {177, 112.17f}, {186, 117.24f}, {196, 123.72f}, {207, 130.38f}, {218, 137.5f}, {230, 145.01f}, {242, 152.92f},
    {256, 161.26f}, {269, 170.15f}, {284, 179.35f}, {299, 189.13f}, {316, 200.0f},
};

float StarSize(double distance)
{
    float size = StarSizeTable[0].size;
    for (std::size_t i = 1; i < std::size(StarSizeTable); ++i)
        if (StarSizeTable[i].distance <= distance) size = StarSizeTable[i].size;
    return size;
}

// Grey of the stored channels in their order; 16-bit frames are brought to 8 bits first, so
// both kinds register any frame the engine takes.
// `into`, where given, lends its memory to the grey image (one of the size is written over).
cv::Mat Grey8(const cv::Mat& image, cv::Mat* into = nullptr)
{
    cv::Mat src = image;
    if (src.depth() != CV_8U) src.convertTo(src, CV_8U, 1.0 / 256.0);
    if (src.channels() == 1) return src;
    cv::Mat grey = into ? *into : cv::Mat();
    cv::cvtColor(src, grey, cv::COLOR_RGB2GRAY);
    if (into) *into = grey;
    return grey;
}

cv::Mat ReferenceOf(LiveStackImpl& s)
{
    std::lock_guard<std::mutex> lock(s.referenceLock);
    return s.reference;
}

// Stars that must agree with a homography before a frame is warped by it (fewer when the
// frames have fewer stars): the four that fix it and two that confirm it.
constexpr std::size_t kConfirmingStars = 6;

// Pairs each frame star with the reference star nearest to where the homography puts it, when
// that is within two pixels and no other frame star lands nearer to the same reference star.
void PairByPosition(const std::vector<cv::KeyPoint>& frameStars, const std::vector<cv::KeyPoint>& refStars,
                    const cv::Mat& homography, std::vector<cv::Point2f>& source, std::vector<cv::Point2f>& destination)
{
    constexpr double kReach = 2.0;
    std::vector<cv::Point2f> from, to;
    cv::KeyPoint::convert(frameStars, from);
    cv::perspectiveTransform(from, to, homography);
    std::vector<int> partner(refStars.size(), -1);
    std::vector<double> distance(refStars.size(), kReach);
    for (std::size_t i = 0; i < to.size(); ++i)
        for (std::size_t j = 0; j < refStars.size(); ++j) {
            const double d = cv::norm(to[i] - refStars[j].pt);
            if (d < distance[j]) {
                distance[j] = d;
                partner[j] = static_cast<int>(i);
            }
        }
    source.clear();
    destination.clear();
    for (std::size_t j = 0; j < refStars.size(); ++j)
        if (partner[j] >= 0) {
            source.push_back(from[static_cast<std::size_t>(partner[j])]);
            destination.push_back(refStars[j].pt);
        }
}

} // namespace

// Between frames of one camera the sky shifts and turns: the warped frame keeps its
// orientation, stays convex and keeps roughly its area. A homography from wrong pairs folds,
// flips or stretches it.
bool PlausibleCameraMotion(const cv::Mat& homography, cv::Size size)
{
    cv::Matx33d h;
    homography.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
    for (double v : h.val)
        if (!std::isfinite(v)) return false;
    const cv::Vec3d corners[4] = {
        {0, 0, 1}, {size.width - 1.0, 0, 1}, {size.width - 1.0, size.height - 1.0, 1}, {0, size.height - 1.0, 1}};
    cv::Point2d q[4];
    double w0 = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d p = h * corners[i];
        if (i == 0) w0 = p[2];
        // One sign of the projective scale over the frame, and little perspective.
        if (w0 == 0 || p[2] / w0 < 0.9 || p[2] / w0 > 1.1) return false;
        q[i] = {p[0] / p[2], p[1] / p[2]};
    }
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d a = q[(i + 1) % 4] - q[i], b = q[(i + 2) % 4] - q[(i + 1) % 4];
        if (a.cross(b) <= 0) return false; // folded or mirrored
        area += q[i].cross(q[(i + 1) % 4]) / 2;
    }
    const double ratio = area / ((size.width - 1.0) * (size.height - 1.0));
    return ratio > 0.8 && ratio < 1.25;
}

namespace {

// Brightest stars of each list that form triangles (the work grows with the cube of it).
constexpr std::size_t kPatternStars = 25;
// A few tenths of a pixel of centroid noise change the shape of a smaller triangle too much.
constexpr float kShortestSide = 15.0f;
// Sides closer than this in length leave the order of the corners in doubt.
constexpr float kSideGap = 1.5f;
// Shapes (side ratios) that differ by less than this are taken for the same triangle.
constexpr float kShapeTolerance = 0.01f;
// A star lands on a reference star when it comes this near.
constexpr double kPatternReach = 2.0;

// A triangle of stars by its shape: the shortest and the middle side over the longest, and
// the corners opposite the shortest, the middle and the longest side. `turn` is the sense in
// which those corners follow one another; a mirrored copy has the same ratios and the other
// sense, and no camera mirrors the sky.
struct StarTriangle {
    float shortRatio, middleRatio;
    bool turn;
    int corner[3];
};

std::vector<StarTriangle> Triangles(const std::vector<cv::Point2f>& stars)
{
    const int n = static_cast<int>(std::min(stars.size(), kPatternStars));
    std::vector<StarTriangle> out;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                std::pair<float, int> side[3] = {{static_cast<float>(cv::norm(stars[j] - stars[k])), i},
                                                 {static_cast<float>(cv::norm(stars[i] - stars[k])), j},
                                                 {static_cast<float>(cv::norm(stars[i] - stars[j])), k}};
                std::sort(std::begin(side), std::end(side));
                if (side[0].first < kShortestSide || side[1].first - side[0].first < kSideGap ||
                    side[2].first - side[1].first < kSideGap)
                    continue;
                StarTriangle t;
                t.shortRatio = side[0].first / side[2].first;
                t.middleRatio = side[1].first / side[2].first;
                for (int c = 0; c < 3; ++c) t.corner[c] = side[c].second;
                const cv::Point2f a = stars[t.corner[1]] - stars[t.corner[0]],
                                  b = stars[t.corner[2]] - stars[t.corner[0]];
                t.turn = a.cross(b) > 0;
                out.push_back(t);
            }
    std::sort(out.begin(), out.end(),
              [](const StarTriangle& a, const StarTriangle& b) { return a.shortRatio < b.shortRatio; });
    return out;
}

// Shift, turn and scale (frame -> reference) that fit the pairs best in least squares.
cv::Matx23d FitSimilarity(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to)
{
    cv::Point2d fc, tc;
    for (std::size_t i = 0; i < from.size(); ++i) {
        fc += cv::Point2d(from[i]);
        tc += cv::Point2d(to[i]);
    }
    fc /= static_cast<double>(from.size());
    tc /= static_cast<double>(from.size());
    // As complex numbers: to = a · from + b.
    double re = 0, im = 0, norm = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const cv::Point2d f = cv::Point2d(from[i]) - fc, t = cv::Point2d(to[i]) - tc;
        re += t.x * f.x + t.y * f.y;
        im += t.y * f.x - t.x * f.y;
        norm += f.dot(f);
    }
    if (norm <= 0) return cv::Matx23d::zeros();
    re /= norm;
    im /= norm;
    return {re, -im, tc.x - (re * fc.x - im * fc.y), im, re, tc.y - (im * fc.x + re * fc.y)};
}

// Pairs each of the first `count` frame stars with the nearest of the first `count`
// reference stars within reach of where the motion puts it (each reference star once).
std::size_t PairUnder(const cv::Matx23d& m, const std::vector<cv::Point2f>& frameStars,
                      const std::vector<cv::Point2f>& refStars, std::size_t count, std::vector<cv::Point2f>* from,
                      std::vector<cv::Point2f>* to)
{
    const std::size_t nf = std::min(frameStars.size(), count), nr = std::min(refStars.size(), count);
    std::vector<int> partner(nr, -1);
    std::vector<double> distance(nr, kPatternReach);
    for (std::size_t i = 0; i < nf; ++i) {
        const cv::Point2f& f = frameStars[i];
        const cv::Point2d p(m(0, 0) * f.x + m(0, 1) * f.y + m(0, 2), m(1, 0) * f.x + m(1, 1) * f.y + m(1, 2));
        for (std::size_t j = 0; j < nr; ++j) {
            const double d = cv::norm(p - cv::Point2d(refStars[j]));
            if (d < distance[j]) {
                distance[j] = d;
                partner[j] = static_cast<int>(i);
            }
        }
    }
    std::size_t paired = 0;
    for (std::size_t j = 0; j < nr; ++j)
        if (partner[j] >= 0) {
            ++paired;
            if (from) from->push_back(frameStars[static_cast<std::size_t>(partner[j])]);
            if (to) to->push_back(refStars[j]);
        }
    return paired;
}

} // namespace

cv::Mat MatchStarPattern(const std::vector<cv::Point2f>& frameStars, const std::vector<cv::Point2f>& refStars,
                         std::size_t least)
{
    least = std::max<std::size_t>(least, 4);
    if (frameStars.size() < 3 || refStars.size() < 3) return {};
    const std::vector<StarTriangle> frameShapes = Triangles(frameStars), refShapes = Triangles(refStars);
    // Every pair of triangles of one shape proposes the motion that lays one on the other; the
    // proposal that brings the most bright stars together wins. Chance shapes propose motions
    // under which hardly a fourth star lands on a reference star.
    std::size_t bestCount = 0;
    double bestSpread = 0;
    cv::Matx23d best;
    std::vector<cv::Point2f> from(3), to(3);
    for (const StarTriangle& f : frameShapes) {
        auto r = std::lower_bound(refShapes.begin(), refShapes.end(), f.shortRatio - kShapeTolerance,
                                  [](const StarTriangle& t, float v) { return t.shortRatio < v; });
        for (; r != refShapes.end() && r->shortRatio <= f.shortRatio + kShapeTolerance; ++r) {
            if (r->turn != f.turn || std::abs(r->middleRatio - f.middleRatio) > kShapeTolerance) continue;
            for (int c = 0; c < 3; ++c) {
                from[c] = frameStars[static_cast<std::size_t>(f.corner[c])];
                to[c] = refStars[static_cast<std::size_t>(r->corner[c])];
            }
            const cv::Matx23d m = FitSimilarity(from, to);
            const double scale = std::hypot(m(0, 0), m(1, 0));
            if (scale < 0.9 || scale > 1.1) continue;
            const std::size_t count = PairUnder(m, frameStars, refStars, kPatternStars, nullptr, nullptr);
            // Of equal counts, the larger triangle fixes the motion better far from it.
            const double spread = cv::norm(from[2] - from[0]) + cv::norm(from[1] - from[0]);
            if (count > bestCount || (count == bestCount && spread > bestSpread)) {
                bestCount = count;
                bestSpread = spread;
                best = m;
            }
        }
    }
    if (bestCount < 3) return {};
    // The motion measured on every pair it brings together, then once more on the pairs that gives.
    for (int round = 0; round < 2; ++round) {
        std::vector<cv::Point2f> a, b;
        PairUnder(best, frameStars, refStars, kPatternStars, &a, &b);
        if (a.size() < 3) return {};
        best = FitSimilarity(a, b);
    }
    if (PairUnder(best, frameStars, refStars, kPatternStars, nullptr, nullptr) < least) return {};
    return cv::Mat(best, true);
}

namespace {

// The stars' positions, brightest first (by the sum of the grey 5 x 5 about each).
std::vector<cv::Point2f> BrightestFirst(const std::vector<cv::KeyPoint>& stars, const cv::Mat& grey)
{
    std::vector<std::pair<double, cv::Point2f>> ranked;
    const cv::Rect whole(0, 0, grey.cols, grey.rows);
    for (const cv::KeyPoint& k : stars) {
        const cv::Rect box = cv::Rect(cvRound(k.pt.x) - 2, cvRound(k.pt.y) - 2, 5, 5) & whole;
        ranked.emplace_back(box.empty() ? 0.0 : cv::sum(grey(box))[0], k.pt);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<cv::Point2f> out;
    for (const auto& r : ranked) out.push_back(r.second);
    return out;
}

cv::Mat AsHomography(const cv::Mat& affine)
{
    if (affine.empty()) return {};
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    affine.convertTo(h.rowRange(0, 2), CV_64F);
    return h;
}

cv::Mat PatternProposal(const std::vector<cv::KeyPoint>& frameStars, const std::vector<cv::KeyPoint>& refStars,
                        const cv::Mat& frameGrey, const cv::Mat& refGrey, std::size_t needed)
{
    return AsHomography(
        MatchStarPattern(BrightestFirst(frameStars, frameGrey), BrightestFirst(refStars, refGrey), needed));
}

// The nearest descriptors pair the stars; a shift and turn fitted to those pairs with RANSAC
// (two pairs fix it), or nothing when too few pairs came.
std::vector<cv::Mat> DescriptorProposal(const cv::Mat& frameGrey, const cv::Mat& refGrey,
                                        std::vector<cv::KeyPoint> frameStars, std::vector<cv::KeyPoint> refStars)
{
    cv::Ptr<cv::BRISK> brisk = cv::BRISK::create(30, 3, 1.0f);
    cv::Mat frameDesc, refDesc;
    brisk->compute(frameGrey, frameStars, frameDesc);
    brisk->compute(refGrey, refStars, refDesc);
    std::vector<cv::DMatch> matches;
    if (!frameDesc.empty() && !refDesc.empty())
        cv::BFMatcher(cv::NORM_HAMMING, true).match(frameDesc, refDesc, matches);
    if (matches.size() < 4) return {};
    std::vector<cv::Point2f> source, destination;
    for (const cv::DMatch& m : matches) {
        source.push_back(frameStars[static_cast<std::size_t>(m.queryIdx)].pt);
        destination.push_back(refStars[static_cast<std::size_t>(m.trainIdx)].pt);
    }
    const cv::Mat turn = cv::estimateAffinePartial2D(source, destination, cv::noArray(), cv::RANSAC, 2.0);
    if (turn.empty()) return {};
    return {AsHomography(turn)};
}

// The homography measured on the stars a proposed motion pairs (RANSAC, 1 px), after pairing
// them again under it; empty when fewer than `needed` stars agree with it or it moves the frame
// as no camera does. Four pairs fit some homography whatever they are.
cv::Mat HomographyFrom(const cv::Mat& proposal, const std::vector<cv::KeyPoint>& frameStars,
                       const std::vector<cv::KeyPoint>& refStars, cv::Size size, std::size_t needed,
                       std::size_t* agreeing = nullptr)
{
    if (proposal.empty() || !PlausibleCameraMotion(proposal, size)) return {};
    cv::Mat h = proposal;
    std::vector<unsigned char> inliers;
    std::vector<cv::Point2f> source, destination;
    for (int round = 0; round < 2; ++round) {
        PairByPosition(frameStars, refStars, h, source, destination);
        if (source.size() < std::max<std::size_t>(needed, 4)) return {};
        h = cv::findHomography(source, destination, cv::RANSAC, 1.0, inliers);
        if (h.empty()) return {};
    }
    const auto count = static_cast<std::size_t>(std::count(inliers.begin(), inliers.end(), 1));
    if (count < needed || !PlausibleCameraMotion(h, size)) return {};
    if (agreeing) *agreeing = count;
    return h;
}

} // namespace

namespace {

// Counts rounded up so that every row and column of the transform buffers starts on the same
// alignment as the arrays the plans were made on (64 bytes).
std::size_t Padded(std::size_t count, std::size_t multiple) { return (count + multiple - 1) / multiple * multiple; }

// Rows in one share of a row pass, columns in one share of the column pass: many small shares,
// so that threads the machine runs late leave theirs to the others.
constexpr int kRowsPerShare = 32;
constexpr int kColumnsPerShare = 16;

// Working memory of the thread that runs a share, kept with the thread: made anew for every
// share it would cost a page fault for every page of it.
// A complex value moved as one piece.
struct Complex {
    float re, im;
};
static_assert(sizeof(Complex) == sizeof(fftwf_complex));
Complex* AsComplex(fftwf_complex* p) { return reinterpret_cast<Complex*>(p); }

void* ShareScratch(std::size_t bytes)
{
    struct Scratch {
        void* memory = nullptr;
        std::size_t bytes = 0;
        ~Scratch() { fftwf_free(memory); }
    };
    thread_local Scratch scratch;
    if (scratch.bytes < bytes) {
        fftwf_free(scratch.memory);
        scratch.memory = fftwf_malloc(bytes);
        scratch.bytes = scratch.memory ? bytes : 0;
        if (!scratch.memory) throw std::bad_alloc();
    }
    return scratch.memory;
}

} // namespace

// The 2-D transforms are done as FFTW does them, rows then columns, but by one-dimensional
// plans shared out over the library's worker threads: the estimated 2-D plans of this size walk
// the columns in place with a stride that misses the cache, and their own threads barely help.
// Two real rows go through one complex transform (the reference's row as the real part, the
// frame's as the imaginary part; two rows of the correlation on the way back), which costs
// what one real transform costs here. The row passes store the spectra column by column, so
// that the column pass reads each column in one run. Every row and every column goes through
// the same plan whatever the sharing, so a frame gives the same correlation on any number of
// threads.
struct CrossCorrelationBuffers {
    int H = 0, W = 0;
    std::size_t halfW = 0;         // complex values of a real row's spectrum
    std::size_t rowPitch = 0;      // floats between a share's real rows; complex values of a paired row
    std::size_t spectrumPitch = 0; // complex values between a share's spectrum rows
    std::size_t columnPitch = 0;   // complex values between columns of the stored spectra
    fftwf_complex *rHat = nullptr, *fHat = nullptr; // halfW columns of H values each
    fftwf_plan pairForward = nullptr, pairBackward = nullptr, rowBackward = nullptr, columnForward = nullptr,
               columnBackward = nullptr;

    CrossCorrelationBuffers(int h, int w)
        : H(h), W(w), halfW(static_cast<std::size_t>(w) / 2 + 1), rowPitch(Padded(static_cast<std::size_t>(w), 16)),
          spectrumPitch(Padded(halfW, 8)), columnPitch(Padded(static_cast<std::size_t>(h), 8))
    {
        rHat = static_cast<fftwf_complex*>(LargePagesAllocate(SpectraBytes()));
        fHat = static_cast<fftwf_complex*>(LargePagesAllocate(SpectraBytes()));
        float* row = fftwf_alloc_real(rowPitch);
        fftwf_complex* pair = fftwf_alloc_complex(rowPitch);
        fftwf_complex* transformed = fftwf_alloc_complex(rowPitch);
        fftwf_complex* column = fftwf_alloc_complex(columnPitch);
        if (rHat && fHat && row && pair && transformed && column) {
            FftwPlannerGuard guard;
            // One thread a plan: the rows and columns are what is shared out.
            const int threads = fftwf_planner_nthreads();
            if (threads > 1) fftwf_plan_with_nthreads(1);
            // Out of place, into the thread's working memory and back: in place, FFTW's plans
            // of these sizes copy every transform through a buffer of their own.
            pairForward = fftwf_plan_dft_1d(W, pair, transformed, FFTW_FORWARD, FFTW_ESTIMATE);
            pairBackward = fftwf_plan_dft_1d(W, pair, transformed, FFTW_BACKWARD, FFTW_ESTIMATE);
            rowBackward = fftwf_plan_dft_c2r_1d(W, pair, row, FFTW_ESTIMATE);
            columnForward = fftwf_plan_dft_1d(H, rHat, column, FFTW_FORWARD, FFTW_ESTIMATE);
            columnBackward = fftwf_plan_dft_1d(H, column, rHat, FFTW_BACKWARD, FFTW_ESTIMATE);
            if (threads > 1) fftwf_plan_with_nthreads(threads);
        }
        fftwf_free(row);
        fftwf_free(pair);
        fftwf_free(transformed);
        fftwf_free(column);
    }
    ~CrossCorrelationBuffers()
    {
        {
            FftwPlannerGuard guard;
            for (fftwf_plan p : {pairForward, pairBackward, rowBackward, columnForward, columnBackward})
                if (p) fftwf_destroy_plan(p);
        }
        LargePagesFree(rHat, SpectraBytes());
        LargePagesFree(fHat, SpectraBytes());
    }
    std::size_t SpectraBytes() const { return halfW * columnPitch * sizeof(fftwf_complex); }
    CrossCorrelationBuffers(const CrossCorrelationBuffers&) = delete;
    CrossCorrelationBuffers& operator=(const CrossCorrelationBuffers&) = delete;
    bool Ready() const { return pairForward && pairBackward && rowBackward && columnForward && columnBackward; }

    // A share's working rows (kept with the thread): one paired row and its transform, the
    // real rows of both images, the spectra of both and the grey rows of a colour image.
    struct RowScratch {
        fftwf_complex *pair, *transformed;
        float *realR, *realF;
        fftwf_complex *spectrumR, *spectrumF;
        std::uint8_t* grey;
    };
    RowScratch RowsScratch(int rows) const
    {
        const std::size_t n = static_cast<std::size_t>(rows);
        const std::size_t pairBytes = rowPitch * sizeof(fftwf_complex);
        const std::size_t realBytes = n * rowPitch * sizeof(float);
        const std::size_t spectrumBytes = n * spectrumPitch * sizeof(fftwf_complex);
        auto* memory =
            static_cast<char*>(ShareScratch(2 * pairBytes + 2 * realBytes + 2 * spectrumBytes + n * rowPitch));
        char* real = memory + 2 * pairBytes;
        char* spectra = real + 2 * realBytes;
        return {reinterpret_cast<fftwf_complex*>(memory),
                reinterpret_cast<fftwf_complex*>(memory + pairBytes),
                reinterpret_cast<float*>(real),
                reinterpret_cast<float*>(real + realBytes),
                reinterpret_cast<fftwf_complex*>(spectra),
                reinterpret_cast<fftwf_complex*>(spectra + spectrumBytes),
                reinterpret_cast<std::uint8_t*>(spectra + 2 * spectrumBytes)};
    }

    // The share's rows of a column some columns after x, asked for ahead of their use: the
    // columns lie further apart than the processor's own prefetching reaches, so each column
    // otherwise waits for the memory on its own.
    void AheadInColumns(const fftwf_complex* spectra, std::size_t x, int first, std::size_t rows, bool write) const
    {
        constexpr std::size_t kAhead = 8, kLine = 64;
        if (x + kAhead >= halfW) return;
        const char* at = reinterpret_cast<const char*>(spectra + (x + kAhead) * columnPitch + first);
        for (std::size_t b = 0; b < rows * sizeof(fftwf_complex); b += kLine) {
            if (write)
                __builtin_prefetch(at + b, 1);
            else
                __builtin_prefetch(at + b, 0);
        }
    }

    // The rows [first, end) of a grey image, or the grey of the rows of a colour image, as floats.
    void RealRows(const cv::Mat& image, int first, int end, float* real, std::uint8_t* grey) const
    {
        cv::Mat out(end - first, W, CV_32F, real, rowPitch * sizeof(float));
        if (image.channels() == 1) {
            image.rowRange(first, end).convertTo(out, CV_32F);
            return;
        }
        cv::Mat greyRows(end - first, W, CV_8U, grey, rowPitch);
        cv::cvtColor(image.rowRange(first, end), greyRows, cv::COLOR_RGB2GRAY);
        greyRows.convertTo(out, CV_32F);
    }

    // Spectra of the rows [first, end) of both images, into their columns.
    void ForwardRows(const cv::Mat& reference, const cv::Mat& frame, int first, int end) const
    {
        const RowScratch scratch = RowsScratch(end - first);
        const std::size_t rows = static_cast<std::size_t>(end - first), width = static_cast<std::size_t>(W);
        RealRows(reference, first, end, scratch.realR, scratch.grey);
        RealRows(frame, first, end, scratch.realF, scratch.grey);
        for (std::size_t k = 0; k < rows; ++k) {
            const float* a = scratch.realR + k * rowPitch;
            const float* b = scratch.realF + k * rowPitch;
            Complex* paired = AsComplex(scratch.pair);
            for (std::size_t x = 0; x < width; ++x) paired[x] = {a[x], b[x]};
            fftwf_execute_dft(pairForward, scratch.pair, scratch.transformed);
            const Complex* z = AsComplex(scratch.transformed);
            // Z = A + iB with A and B the spectra of the real rows a and b:
            // A[x] = (Z[x] + conj Z[-x]) / 2, B[x] = (Z[x] - conj Z[-x]) / 2i.
            Complex* toR = AsComplex(scratch.spectrumR + k * spectrumPitch);
            Complex* toF = AsComplex(scratch.spectrumF + k * spectrumPitch);
            for (std::size_t x = 0; x < halfW; ++x) {
                const Complex p = z[x], q = z[x == 0 ? 0 : width - x];
                toR[x] = {0.5f * (p.re + q.re), 0.5f * (p.im - q.im)};
                toF[x] = {0.5f * (p.im + q.im), 0.5f * (q.re - p.re)};
            }
        }
        // Each column gets the share's rows in one run, written past the cache where they fill
        // whole lines: the column pass reads them only after every share is done, and the
        // processor would otherwise read every line from memory before writing it.
        for (const auto& [spectrum, spectra] : {std::pair{scratch.spectrumR, rHat}, std::pair{scratch.spectrumF, fHat}})
            for (std::size_t x = 0; x < halfW; ++x) {
                Complex* to = AsComplex(spectra + x * columnPitch + first);
                std::size_t k = 0;
#if defined(__SSE2__)
                if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0)
                    for (; k + 2 <= rows; k += 2) {
                        const __m128i a =
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(spectrum + k * spectrumPitch + x));
                        const __m128i b =
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(spectrum + (k + 1) * spectrumPitch + x));
                        _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), _mm_unpacklo_epi64(a, b));
                    }
#endif
                for (; k < rows; ++k) to[k] = AsComplex(spectrum + k * spectrumPitch)[x];
            }
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }

    // The columns [first, end) of both spectra through their transforms, R̂ × conj(F̂) and
    // the backward column transform of that product, left in rHat.
    void Columns(std::size_t first, std::size_t end) const
    {
        const std::size_t height = static_cast<std::size_t>(H);
        // Both columns' transforms in the thread's working memory.
        auto* r = static_cast<fftwf_complex*>(ShareScratch(2 * columnPitch * sizeof(fftwf_complex)));
        fftwf_complex* f = r + columnPitch;
        for (std::size_t x = first; x < end; ++x) {
            fftwf_execute_dft(columnForward, rHat + x * columnPitch, r);
            fftwf_execute_dft(columnForward, fHat + x * columnPitch, f);
            float* a = &r[0][0];
            const float* b = &f[0][0];
            for (std::size_t i = 0; i < 2 * height; i += 2) {
                const float re = a[i] * b[i] + a[i + 1] * b[i + 1];
                const float im = a[i + 1] * b[i] - a[i] * b[i + 1];
                a[i] = re;
                a[i + 1] = im;
            }
            fftwf_execute_dft(columnBackward, r, rHat + x * columnPitch);
        }
    }

    // The correlation's rows [first, end) (times H·W, which moves no peak): the largest value
    // of each row and the first column where it stands.
    void BackwardRows(int first, int end, float* top, int* at) const
    {
        const RowScratch scratch = RowsScratch(end - first);
        const std::size_t rows = static_cast<std::size_t>(end - first), width = static_cast<std::size_t>(W);
        for (std::size_t x = 0; x < halfW; ++x) {
            const Complex* from = AsComplex(rHat + x * columnPitch + first);
            AheadInColumns(rHat, x, first, rows, false);
            for (std::size_t k = 0; k < rows; ++k) AsComplex(scratch.spectrumR + k * spectrumPitch)[x] = from[k];
        }
        // A real row's spectrum has real terms at 0 and W/2 (W even); what rounding left in
        // their imaginary parts is dropped, as a real backward transform drops it.
        const std::size_t nyquist = width % 2 == 0 ? width / 2 : 0;
        for (std::size_t k = 0; k < rows; ++k) {
            Complex* spectrum = AsComplex(scratch.spectrumR + k * spectrumPitch);
            spectrum[0].im = 0;
            spectrum[nyquist].im = 0;
        }
        Complex* z = AsComplex(scratch.pair);
        std::size_t k = 0;
        for (; k + 1 < rows; k += 2) {
            // Z = A + iB over the whole row, the upper half from A[-x] = conj A[x]: the
            // backward transform gives row k as its real part and row k + 1 as its imaginary.
            const Complex* a = AsComplex(scratch.spectrumR + k * spectrumPitch);
            const Complex* b = AsComplex(scratch.spectrumR + (k + 1) * spectrumPitch);
            for (std::size_t x = 0; x < halfW; ++x) z[x] = {a[x].re - b[x].im, a[x].im + b[x].re};
            for (std::size_t x = halfW; x < width; ++x) {
                const Complex p = a[width - x], q = b[width - x];
                z[x] = {p.re + q.im, q.re - p.im};
            }
            fftwf_execute_dft(pairBackward, scratch.pair, scratch.transformed);
            const Complex* back = AsComplex(scratch.transformed);
            float* rowA = scratch.realR + k * rowPitch;
            float* rowB = scratch.realR + (k + 1) * rowPitch;
            for (std::size_t x = 0; x < width; ++x) {
                rowA[x] = back[x].re;
                rowB[x] = back[x].im;
            }
        }
        if (k < rows)
            fftwf_execute_dft_c2r(rowBackward, scratch.spectrumR + k * spectrumPitch, scratch.realR + k * rowPitch);
        for (k = 0; k < rows; ++k) {
            const float* c = scratch.realR + k * rowPitch;
            // The largest value first (a pass the vector units take), then where it first stands.
            constexpr int kLanes = 16;
            float lanes[kLanes];
            std::fill(lanes, lanes + kLanes, c[0]);
            int x = 0;
            for (; x + kLanes <= W; x += kLanes)
                for (int j = 0; j < kLanes; ++j) lanes[j] = lanes[j] < c[x + j] ? c[x + j] : lanes[j];
            float largest = *std::max_element(lanes, lanes + kLanes);
            for (; x < W; ++x) largest = std::max(largest, c[x]);
            const std::size_t y = static_cast<std::size_t>(first) + k;
            top[y] = largest;
            at[y] = static_cast<int>(std::find(c, c + W, largest) - c);
        }
    }
};

void CrossCorrelationBuffersFree::operator()(CrossCorrelationBuffers* buffers) const { delete buffers; }

cv::Point2d CrossCorrelationShift(const cv::Mat& referenceGrey, const cv::Mat& frameGrey, CrossCorrelationKeep* keep)
{
    const auto usable = [](const cv::Mat& m) { return m.channels() == 1 || m.type() == CV_8UC3; };
    CV_Assert(referenceGrey.size() == frameGrey.size() && usable(referenceGrey) && usable(frameGrey) &&
              !referenceGrey.empty());
    const int H = referenceGrey.rows, W = referenceGrey.cols;
    CrossCorrelationKeep local;
    CrossCorrelationKeep& held = keep ? *keep : local;
    if (!held || held->H != H || held->W != W) {
        held.reset();
        held.reset(new CrossCorrelationBuffers(H, W));
    }
    if (!held->Ready()) {
        held.reset();
        throw std::bad_alloc();
    }
    const CrossCorrelationBuffers& k = *held;
    LiveStackInPieces(H, kRowsPerShare,
                      [&](int first, int end) { k.ForwardRows(referenceGrey, frameGrey, first, end); });
    LiveStackInPieces(static_cast<int>(k.halfW), kColumnsPerShare, [&](int first, int end) {
        k.Columns(static_cast<std::size_t>(first), static_cast<std::size_t>(end));
    });
    std::vector<float> top(static_cast<std::size_t>(H));
    std::vector<int> at(static_cast<std::size_t>(H));
    LiveStackInPieces(H, kRowsPerShare, [&](int first, int end) { k.BackwardRows(first, end, top.data(), at.data()); });
    // The first maximum in row order: the first row holding the largest value, and in it the
    // first column.
    int py = 0;
    for (int y = 1; y < H; ++y)
        if (top[static_cast<std::size_t>(y)] > top[static_cast<std::size_t>(py)]) py = y;
    const int px = at[static_cast<std::size_t>(py)];
    const double dx = px >= W / 2 ? px - W : px;
    const double dy = py >= H / 2 ? py - H : py;
    return {dx, dy};
}

int RegisterPlanetFrame(LiveStackImpl& s, const cv::Mat& frame)
{
    if (!s.align) {
        LiveStackAccumulate(s, frame.clone());
        return LiveStackDelivered;
    }
    cv::Mat reference = ReferenceOf(s);
    // Colour frames of 8 bits go to the correlation as they are: it takes their grey band by
    // band.
    const auto correlated = [](const cv::Mat& image, cv::Mat* grey) {
        return image.type() == CV_8UC3 ? image : Grey8(image, grey);
    };
    const cv::Point2d shift =
        CrossCorrelationShift(correlated(reference, &s.greyReference), correlated(frame, &s.greyFrame), &s.correlation);
    const int dx = static_cast<int>(shift.x), dy = static_cast<int>(shift.y);
    // The frame pasted shifted onto the reference: the strip it leaves keeps the reference.
    // The average's first frame is made here (later ones band by band in working memory), so
    // its memory is kept; the additive window keeps each one.
    cv::Mat registered;
    if (s.stackMode == LiveStackAverage) {
        if (s.pasted.empty()) s.pasted.allocator = LargePagesMatAllocator();
        s.pasted.create(reference.size(), reference.type());
        registered = s.pasted;
    } else {
        registered.allocator = LargePagesMatAllocator();
        registered.create(reference.size(), reference.type());
    }
    const cv::Rect target = cv::Rect(dx, dy, frame.cols, frame.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
    LiveStackAccumulate(s, registered, [&](int first, int end, cv::Mat& rows) {
        const cv::Rect band(0, first, frame.cols, end - first);
        reference(band).copyTo(rows);
        const cv::Rect covered = target & band;
        if (!covered.empty()) frame(covered - cv::Point(dx, dy)).copyTo(rows(covered - cv::Point(0, first)));
    });
    return LiveStackDelivered;
}

std::vector<cv::KeyPoint> DetectStars(const cv::Mat& grey, int boxSize, float detectorFactor)
{
    CV_Assert(grey.channels() == 1 && !grey.empty());
    const bool eight = grey.depth() == CV_8U;
    const int bins = eight ? 256 : 65536;
    std::vector<double> h(static_cast<std::size_t>(bins), 0.0);
    cv::Mat g16;
    if (!eight) grey.convertTo(g16, CV_16U);
    const cv::Mat& g = eight ? grey : g16;
    for (int y = 0; y < g.rows; ++y) {
        if (eight) {
            const auto* row = g.ptr<std::uint8_t>(y);
            for (int x = 0; x < g.cols; ++x) h[row[x]] += 1;
        } else {
            const auto* row = g.ptr<std::uint16_t>(y);
            for (int x = 0; x < g.cols; ++x) h[row[x]] += 1;
        }
    }
    const int mode = static_cast<int>(std::max_element(h.begin(), h.end()) - h.begin());
    // Otsu over the bins from the background's mode upwards: the stars against the sky.
    double total = 0, sum = 0;
    for (int i = mode; i < bins; ++i) {
        total += h[i];
        sum += i * h[i];
    }
    const double q = 1.0 / total, mu = q * sum;
    const double eps = 1.1920928955078125e-07;
    double p1 = 0, mu1 = 0, bestSigma = -1;
    int threshold = 0;
    for (int i = mode; i < bins; ++i) {
        mu1 *= p1;
        p1 += h[i] * q;
        const double p2 = 1.0 - p1;
        if (std::min(p1, p2) < eps || std::max(p1, p2) > 1.0 - eps) continue;
        mu1 = (mu1 + i * h[i] * q) / p1;
        const double mu2 = (mu - p1 * mu1) / p2;
        const double sigma = p1 * p2 * (mu1 - mu2) * (mu1 - mu2);
        if (sigma > bestSigma) {
            bestSigma = sigma;
            threshold = i;
        }
    }
    const int box = std::max(1, boxSize);
    cv::Mat background;
    cv::blur(grey, background, cv::Size(box, box));
    const double mean = cv::mean(background)[0];
    cv::Mat level;
    background.convertTo(level, CV_32F, detectorFactor, detectorFactor * (threshold - mean));
    cv::Mat levelClipped;
    level.convertTo(levelClipped, grey.depth()); // rounds and clips to the image's range
    cv::Mat mask;
    cv::compare(grey, levelClipped, mask, cv::CMP_GT);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const int W = grey.cols, H = grey.rows;
    const int minBorder = std::min(H / 20, W / 20);
    std::vector<cv::KeyPoint> stars;
    // The samples of each star's box, read where they lie (a double holds each of 8 or 16
    // bits exactly); other depths through a double copy of the whole image.
    const int depth = grey.depth();
    cv::Mat g64;
    if (depth != CV_8U && depth != CV_16U) grey.convertTo(g64, CV_64F);
    const auto sample = [&grey, &g64, depth](int y, int x) -> double {
        if (depth == CV_8U) return grey.ptr<std::uint8_t>(y)[x];
        if (depth == CV_16U) return grey.ptr<std::uint16_t>(y)[x];
        return g64.ptr<double>(y)[x];
    };
    for (const auto& contour : contours) {
        const cv::Rect r = cv::boundingRect(contour);
        double sw = 0, sx = 0, sy = 0;
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) {
                const double v = sample(y, x);
                const double w = v * v;
                sw += w;
                sx += w * x;
                sy += w * y;
            }
        }
        if (sw <= 0) continue;
        const float cx = static_cast<float>(sx / sw), cy = static_cast<float>(sy / sw);
        const double d = std::min({static_cast<double>(cx), static_cast<double>(cy), W - 1.0 - cx, H - 1.0 - cy});
        if (d < minBorder) continue;
        stars.emplace_back(cx, cy, StarSize(d), -1.0f, 0.0f, 0, -1);
    }
    return stars;
}

cv::Mat StarHomography(const cv::Mat& frameGrey, const std::vector<cv::KeyPoint>& frameStars, const cv::Mat& refGrey,
                       const std::vector<cv::KeyPoint>& refStars, CrossCorrelationKeep* keep, std::size_t* agreeing)
{
    if (frameStars.size() < 4 || refStars.size() < 4) return {};
    const std::size_t needed = std::min({kConfirmingStars, frameStars.size(), refStars.size()});
    // The stars are paired by the pattern they form: the motion that lays the triangles of the
    // brightest frame stars on those of the reference. Should the sky show no such pattern,
    // the descriptor pairs and the shift of the whole pictures each propose a motion instead.
    // A proposal is then measured on every star it pairs.
    std::size_t mostPairs = 0;
    cv::Mat homography = HomographyFrom(PatternProposal(frameStars, refStars, frameGrey, refGrey, needed), frameStars,
                                        refStars, frameGrey.size(), needed, &mostPairs);
    if (homography.empty()) {
        std::vector<cv::Mat> proposals = DescriptorProposal(frameGrey, refGrey, frameStars, refStars);
        const cv::Point2d shift = CrossCorrelationShift(refGrey, frameGrey, keep);
        proposals.push_back((cv::Mat_<double>(3, 3) << 1, 0, shift.x, 0, 1, shift.y, 0, 0, 1));
        for (const cv::Mat& proposal : proposals) {
            std::size_t pairs = 0;
            cv::Mat h = HomographyFrom(proposal, frameStars, refStars, frameGrey.size(), needed, &pairs);
            if (!h.empty() && pairs > mostPairs) {
                mostPairs = pairs;
                homography = h;
            }
        }
    }
    if (agreeing) *agreeing = homography.empty() ? 0 : mostPairs;
    return homography;
}

int RegisterDeepSkyFrame(LiveStackImpl& s, const cv::Mat& frame)
{
    if (!s.align) {
        LiveStackAccumulate(s, frame.clone());
        return LiveStackDelivered;
    }
    const cv::Mat reference = ReferenceOf(s);
    const cv::Mat refGrey = Grey8(reference), frameGrey = Grey8(frame);
    std::vector<cv::KeyPoint> frameStars = DetectStars(frameGrey, s.boxSize, s.detectorFactor);
    std::vector<cv::KeyPoint> refStars = DetectStars(refGrey, s.boxSize, s.detectorFactor);
    if (frameStars.size() < 4 || refStars.size() < 4) return LiveStackTooFewStars;
    const cv::Mat homography = StarHomography(frameGrey, frameStars, refGrey, refStars, &s.correlation);
    if (homography.empty()) return LiveStackTooFewMatches;
    // The frame warped onto the reference: where it does not reach, the reference stays, as the
    // planet road's strip does (black there would darken the average along the drift edge).
    cv::Mat warped;
    warped.allocator = LargePagesMatAllocator();
    reference.copyTo(warped);
    cv::warpPerspective(frame, warped, homography, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    LiveStackAccumulate(s, warped);
    return LiveStackDelivered;
}
