#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "ipex/FftwLock.h"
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
cv::Mat Grey8(const cv::Mat& image)
{
    cv::Mat src = image;
    if (src.depth() != CV_8U) src.convertTo(src, CV_8U, 1.0 / 256.0);
    if (src.channels() == 1) return src;
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

cv::Mat ReferenceOf(LiveStackImpl& s)
{
    std::lock_guard<std::mutex> lock(s.referenceLock);
    return s.reference;
}

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T> using FftwBuffer = std::unique_ptr<T, FftwFree>;

class FftwPlan {
public:
    explicit FftwPlan(fftwf_plan plan) : m_plan(plan) {}
    ~FftwPlan()
    {
        if (!m_plan) return;
        FftwPlannerGuard guard;
        fftwf_destroy_plan(m_plan);
    }
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;
    fftwf_plan get() const { return m_plan; }

private:
    fftwf_plan m_plan;
};

// Rows of a one-channel image into a float buffer of rows × cols values.
void CopyRows(const cv::Mat& image, float* out)
{
    cv::Mat wrap(image.rows, image.cols, CV_32F, out);
    image.convertTo(wrap, CV_32F);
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

} // namespace

cv::Point2d CrossCorrelationShift(const cv::Mat& referenceGrey, const cv::Mat& frameGrey)
{
    CV_Assert(referenceGrey.size() == frameGrey.size() && referenceGrey.channels() == 1 && frameGrey.channels() == 1 &&
              !referenceGrey.empty());
    const int H = referenceGrey.rows, W = referenceGrey.cols;
    const int halfW = W / 2 + 1;
    const std::size_t realCount = static_cast<std::size_t>(H) * W;
    const std::size_t complexCount = static_cast<std::size_t>(H) * halfW;
    FftwBuffer<float> r(fftwf_alloc_real(realCount)), f(fftwf_alloc_real(realCount));
    FftwBuffer<fftwf_complex> rHat(fftwf_alloc_complex(complexCount)), fHat(fftwf_alloc_complex(complexCount));
    if (!r || !f || !rHat || !fHat) throw std::bad_alloc();
    fftwf_plan forwardR, forwardF, backward;
    {
        // Planning overwrites the arrays, so it comes before they are filled.
        FftwPlannerGuard guard;
        forwardR = fftwf_plan_dft_r2c_2d(H, W, r.get(), rHat.get(), FFTW_ESTIMATE);
        forwardF = fftwf_plan_dft_r2c_2d(H, W, f.get(), fHat.get(), FFTW_ESTIMATE);
        backward = fftwf_plan_dft_c2r_2d(H, W, rHat.get(), r.get(), FFTW_ESTIMATE);
    }
    const FftwPlan planR(forwardR), planF(forwardF), planBack(backward);
    if (!forwardR || !forwardF || !backward) throw std::bad_alloc();
    CopyRows(referenceGrey, r.get());
    CopyRows(frameGrey, f.get());
    fftwf_execute(planR.get());
    fftwf_execute(planF.get());
    // R̂ × conj(F̂), in place of R̂; the inverse then leaves the correlation in r.
    fftwf_complex* a = rHat.get();
    const fftwf_complex* b = fHat.get();
    for (std::size_t i = 0; i < complexCount; ++i) {
        const float re = a[i][0] * b[i][0] + a[i][1] * b[i][1];
        const float im = a[i][1] * b[i][0] - a[i][0] * b[i][1];
        a[i][0] = re;
        a[i][1] = im;
    }
    fftwf_execute(planBack.get());
    // The first maximum in row order; the scale 1/(H·W) moves no peak.
    const float* c = r.get();
    std::size_t best = 0;
    for (std::size_t i = 1; i < realCount; ++i)
        if (c[i] > c[best]) best = i;
    const int px = static_cast<int>(best % W), py = static_cast<int>(best / W);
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
    const cv::Mat reference = ReferenceOf(s);
    const cv::Point2d shift = CrossCorrelationShift(Grey8(reference), Grey8(frame));
    const int dx = static_cast<int>(shift.x), dy = static_cast<int>(shift.y);
    // The frame pasted shifted onto the reference: the strip it leaves keeps the reference.
    cv::Mat registered = reference.clone();
    const cv::Rect target = cv::Rect(dx, dy, frame.cols, frame.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (!target.empty()) frame(target - cv::Point(dx, dy)).copyTo(registered(target));
    LiveStackAccumulate(s, registered);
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
    cv::Mat g64;
    grey.convertTo(g64, CV_64F);
    for (const auto& contour : contours) {
        const cv::Rect r = cv::boundingRect(contour);
        double sw = 0, sx = 0, sy = 0;
        for (int y = r.y; y < r.y + r.height; ++y) {
            const double* row = g64.ptr<double>(y);
            for (int x = r.x; x < r.x + r.width; ++x) {
                const double w = row[x] * row[x];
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
    cv::Ptr<cv::BRISK> brisk = cv::BRISK::create(30, 3, 1.0f);
    cv::Mat frameDesc, refDesc;
    brisk->compute(frameGrey, frameStars, frameDesc);
    brisk->compute(refGrey, refStars, refDesc);
    std::vector<cv::DMatch> matches;
    if (!frameDesc.empty() && !refDesc.empty())
        cv::BFMatcher(cv::NORM_HAMMING, true).match(frameDesc, refDesc, matches);
    if (matches.size() < 4) return LiveStackTooFewMatches;
    std::vector<cv::Point2f> source, destination;
    for (const cv::DMatch& m : matches) {
        source.push_back(frameStars[static_cast<std::size_t>(m.queryIdx)].pt);
        destination.push_back(refStars[static_cast<std::size_t>(m.trainIdx)].pt);
    }
    // Star descriptors look much alike, and on a noisy sky few of the pairs above are right;
    // a homography needs four right pairs at once, which chance rarely draws from them. So the
    // pairs only propose a first motion (a shift and turn, which two pairs fix), the whole-pixel
    // shift of the two pictures proposes another, and the one that puts more frame stars on
    // reference stars is measured on those stars. Four pairs fit some homography whatever they
    // are: it is trusted only when further stars agree and it moves the frame as a camera can.
    const std::size_t needed = std::min({kConfirmingStars, frameStars.size(), refStars.size()});
    std::vector<cv::Mat> proposals;
    const cv::Mat turn = cv::estimateAffinePartial2D(source, destination, cv::noArray(), cv::RANSAC, 2.0);
    if (!turn.empty()) {
        cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
        turn.copyTo(h.rowRange(0, 2));
        proposals.push_back(h);
    }
    const cv::Point2d shift = CrossCorrelationShift(refGrey, frameGrey);
    proposals.push_back((cv::Mat_<double>(3, 3) << 1, 0, shift.x, 0, 1, shift.y, 0, 0, 1));
    std::size_t mostPairs = 0;
    cv::Mat homography;
    for (const cv::Mat& proposal : proposals) {
        if (!PlausibleCameraMotion(proposal, frame.size())) continue;
        // Pairs near the turn's centre first, then all stars under the warp they give.
        cv::Mat h = proposal;
        std::vector<unsigned char> inliers;
        for (int round = 0; round < 2 && !h.empty(); ++round) {
            PairByPosition(frameStars, refStars, h, source, destination);
            if (source.size() < std::max<std::size_t>(needed, 4)) {
                h.release();
                break;
            }
            h = cv::findHomography(source, destination, cv::RANSAC, 1.0, inliers);
        }
        if (h.empty() || !PlausibleCameraMotion(h, frame.size())) continue;
        const auto agreeing = static_cast<std::size_t>(std::count(inliers.begin(), inliers.end(), 1));
        if (agreeing >= needed && agreeing > mostPairs) {
            mostPairs = agreeing;
            homography = h;
        }
    }
    if (homography.empty()) return LiveStackTooFewMatches;
    cv::Mat warped;
    cv::warpPerspective(frame, warped, homography, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    LiveStackAccumulate(s, warped);
    return LiveStackDelivered;
}
