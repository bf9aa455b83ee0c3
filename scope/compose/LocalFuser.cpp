/*
 * Merges frames taken at different focus into one running picture. Init must see the first frame;
 * after that Fuse compares a new frame with the state, blends the two, writes the picture and
 * keeps the blend as the new state, so the result depends on the order of the frames. CPyrFuser
 * decides per pyramid coefficient and rebuilds the image through Collapse. CStackFuser decides per
 * pixel from focus maps of both images. A frame of another type or size is refused and leaves the
 * state unchanged.
 */
#include "compose/LocalFuser.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The damping constant of the collapse: one unit in the last place above the nearest single
// to 0.05, which the fused images were tuned with.
float CollapseDamping()
{
    const std::uint32_t bits = 0x3D4CCCD0u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The per-pixel maximum over the channels' focus maps.
void ChannelFocus(const cv::Mat channels[3], cv::Mat& focus)
{
    CStackFuser::FocusMap(channels[0], focus);
    cv::Mat other;
    for (int c = 1; c < 3; ++c) {
        CStackFuser::FocusMap(channels[c], other);
        cv::max(focus, other, focus);
    }
}

} // namespace

void CPyrFuser::BuildPyramid(const cv::Mat& image, std::vector<cv::Mat>& levels)
{
    levels.clear();
    cv::Mat level0;
    image.convertTo(level0, CV_32F, 1.0 / 255.0);
    levels.push_back(level0);
    // For 640 x 480 the heights run 480, 240, 120, 60, 30, which gives five levels; the image of
    // 30 rows ends the loop and stays undifferenced as the residual.
    while (levels.back().rows > 32 && levels.back().cols > 32) {
        cv::Mat& last = levels.back();
        cv::Mat down, up;
        cv::pyrDown(last, down);
        // The target size is passed because halving rounds odd sides up: 75 rows become 38, and
        // plain doubling would give 76.
        cv::pyrUp(down, up, last.size());
        // Must happen before the push_back below, which may move the vector's elements and leave
        // `last` dangling.
        cv::subtract(last, up, last);
        levels.push_back(down);
    }
}

void CPyrFuser::Collapse(const std::vector<cv::Mat>& levels, cv::Mat& out)
{
    const int n = static_cast<int>(levels.size());
    if (n == 0) {
        out.release();
        return;
    }
    const float f = CollapseDamping();
    const float nf = static_cast<float>(n);
    cv::Mat cur = levels[n - 1].clone();
    for (int i = n - 1; i >= 1; --i) {
        const float fi = static_cast<float>(i);
        // Raises the finer details a little and damps the upsampled coarse part. With n = 5 the
        // detail weights are 1.1 for i = 3, 1.15 for i = 2 and 1.2 for i = 1, while i = 4 gets 1.0
        // for both parts.
        const float wd = i <= 3 ? 1.25f - (fi * 0.25f) / nf : 1.0f;
        const float wu = i == n - 1 ? 1.0f : 1.0f - (fi * fi * f) / (nf * nf);
        cv::Mat up;
        cv::pyrUp(cur, up, levels[i - 1].size());
        cv::addWeighted(up, wu, levels[i - 1], wd, 0.0, cur);
    }
    cur.convertTo(out, CV_8U, 255.0);
}

void CPyrFuser::Init(const cv::Mat& frame)
{
    for (auto& p : pyramids) p.clear();
    cv::Mat channels[3];
    cv::split(frame, channels);
    for (int k = 0; k < 3; ++k) BuildPyramid(channels[k], pyramids[k]);
}

bool CPyrFuser::Fuse(const cv::Mat& frame, cv::Mat& out)
{
    if (type != 0 && type != 1) return false;
    if (frame.type() != CV_8UC3 || pyramids[0].empty() || pyramids[0][0].size() != frame.size()) return false;
    const int cn = frame.channels();
    cv::Mat c[3];
    cv::split(frame, c);

    // The intensity as the 8-bit sum of thirds, rounded after each addition.
    cv::Mat pair, intensity;
    cv::addWeighted(c[0], 1.0 / cn, c[1], 1.0 / cn, 0.0, pair);
    cv::addWeighted(pair, 1.0, c[2], 1.0 / cn, 0.0, intensity);
    std::vector<cv::Mat> s;
    BuildPyramid(intensity, s);
    const std::size_t L = std::min(s.size(), pyramids[0].size());

    // Both magnitudes are taken before the channel loop, which overwrites the pyramids; computed
    // inside it, later channels would be weighted against a partly updated state.
    std::vector<cv::Mat> r(L), sAbs(L);
    for (std::size_t i = 0; i < L; ++i) {
        cv::Mat sum = cv::abs(pyramids[0][i]) + cv::abs(pyramids[1][i]) + cv::abs(pyramids[2][i]);
        r[i] = sum * (1.0 / cn);
        sAbs[i] = cv::abs(s[i]);
    }

    cv::Mat outChannels[3];
    std::vector<cv::Mat> q;
    for (int k = 0; k < 3; ++k) {
        BuildPyramid(c[k], q);
        std::vector<cv::Mat>& P = pyramids[k];
        for (std::size_t i = 0; i < L; ++i) {
            cv::Mat w;
            // Type 0 takes the new coefficient where its magnitude is strictly larger, so a tie
            // keeps the state. Type 1 uses one weight for the three channels: intensity detail
            // 0.03 against a stored mean of 0.01 gives 0.75 to the new frame. FLT_MIN keeps 0/0
            // out; where both are zero the weight is 0 and the state stays.
            if (type == 0) {
                cv::Mat diff = cv::abs(q[i]) - cv::abs(P[i]);
                cv::threshold(diff, w, 0.0, 1.0, cv::THRESH_BINARY);
            } else {
                cv::Mat denominator = sAbs[i] + r[i] + FLT_MIN;
                cv::divide(sAbs[i], denominator, w);
            }
            cv::Mat keep = 1.0 - w;
            cv::Mat fused = q[i].mul(w) + P[i].mul(keep);
            // The state stays in float, so the rounding to 8 bits in Collapse does not build up
            // from frame to frame.
            P[i] = fused;
        }
        Collapse(P, outChannels[k]);
    }
    cv::merge(outChannels, 3, out);
    return true;
}

// The clone keeps the state apart from the caller's pixel buffer, which may be reused.
void CStackFuser::Init(const cv::Mat& frame) { state = frame.clone(); }

void CStackFuser::FocusMap(const cv::Mat& image, cv::Mat& map)
{
    std::vector<cv::Mat> pyramid;
    cv::buildPyramid(image, pyramid, 7);
    cv::Mat acc = cv::Mat::zeros(pyramid[7].size(), CV_16S);
    for (int k = 7; k >= 0; --k) {
        cv::Mat lap;
        // This kernel yields at most 4 * 255 = 1020 in magnitude for 8-bit input, so eight levels
        // add up to 8160 at most and fit 16 bits.
        cv::Laplacian(pyramid[k], lap, CV_16S, 1, 1.0, 0.0);
        cv::Mat resized;
        cv::resize(acc, resized, pyramid[k].size(), 0.0, 0.0, cv::INTER_LINEAR);
        cv::Mat magnitude = cv::abs(lap);
        cv::add(resized, magnitude, acc);
    }
    map = acc;
}

int CStackFuser::ReferenceLevel(const cv::Mat& map)
{
    // Columns and rows left over by the division are not measured: with 100 columns the blocks are
    // 12 wide and the last 4 columns are ignored.
    const int bw = map.cols / 8, bh = map.rows / 8;
    // A grid without area has no texture to measure: the smallest level that still divides.
    if (bw == 0 || bh == 0) return 1;
    int largest = INT_MIN, smallest = INT_MAX;
    for (int by = 0; by < 8; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            const int mean = static_cast<int>(cv::mean(map(cv::Rect(bx * bw, by * bh, bw, bh)))[0]);
            largest = std::max(largest, mean);
            smallest = std::min(smallest, mean);
        }
    }
    int K;
    // Block means 8 and 50 have a ratio of 6.25 and give K = 8; means 3 and 50 exceed 10 and give
    // 50 / 10 = 5, so a nearly empty block does not pull the level down.
    const bool spread = smallest == 0 ? largest > 0 : static_cast<double>(largest) / smallest > 10.0;
    K = spread ? largest / 10 : smallest;
    // A level of 0 (a flat frame) would divide by zero in the steepness.
    return std::max(K, 1);
}

bool CStackFuser::Fuse(const cv::Mat& frame, cv::Mat& out)
{
    if (frame.type() != CV_8UC3 || state.size() != frame.size() || state.type() != frame.type()) return false;
    cv::Mat N[3], S[3];
    cv::split(frame, N);
    cv::split(state, S);
    cv::Mat Fn, Fs;
    ChannelFocus(N, Fn);
    ChannelFocus(S, Fs);
    cv::Mat T;
    cv::max(Fn, Fs, T);
    const int K = ReferenceLevel(Fn);

    cv::Mat R(frame.size(), CV_32F);
    for (int y = 0; y < frame.rows; ++y) {
        const std::int16_t* t = T.ptr<std::int16_t>(y);
        const std::int16_t* fn = Fn.ptr<std::int16_t>(y);
        const std::int16_t* fs = Fs.ptr<std::int16_t>(y);
        float* r = R.ptr<float>(y);
        for (int x = 0; x < frame.cols; ++x) {
            // Focus relative to K sets how hard the choice is. With K = 8, a focus of 10 gives v =
            // 2 and W = 8, and a focus of 12 gives v = 3 and W = 81. Weak texture gets 0.1, which
            // mixes the two images almost evenly.
            const int v = (2 * static_cast<int>(t[x])) / K;
            const float W = v <= 0 ? 0.1f : v < 3 ? static_cast<float>(v * v * v) : 81.0f;
            const std::int16_t d = cv::saturate_cast<std::int16_t>(static_cast<int>(fs[x]) - fn[x]);
            const float product = W * static_cast<float>(d);
            // Equal focus gives r = 0.5, and a sharper state drives r towards 0. A large product
            // overflows to infinity, which still yields r = 0.
            const float e = static_cast<float>(std::exp(static_cast<double>(product)));
            r[x] = static_cast<float>(1.0 / (1.0 + static_cast<double>(e)));
        }
    }
    // Smoothing the weights softens the seams between areas taken from different frames.
    cv::GaussianBlur(R, R, cv::Size(3, 3), 1.0, 1.0);

    out.create(frame.size(), CV_8UC3);
    for (int y = 0; y < frame.rows; ++y) {
        const float* r = R.ptr<float>(y);
        const std::uint8_t* n = frame.ptr<std::uint8_t>(y);
        const std::uint8_t* s = state.ptr<std::uint8_t>(y);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int i = x * 3 + c;
                const int a = cv::saturate_cast<std::uint8_t>(n[i] * r[x]);
                const int b = cv::saturate_cast<std::uint8_t>(s[i] * (1.0f - r[x]));
                // Both parts are rounded before the sum, so it can pass 255: two values of 255 at
                // r = 0.5 give 128 + 128 = 256, which is clamped.
                o[i] = cv::saturate_cast<std::uint8_t>(a + b);
            }
        }
    }
    state = out.clone();
    return true;
}
