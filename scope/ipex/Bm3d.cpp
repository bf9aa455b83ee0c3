#include "ipex/Bm3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kBm3dThresholdStep1 = 2500.0f; // mean squared difference per pixel
constexpr float kBm3dThresholdStep2 = 400.0f;
constexpr float kBm3dHardThreshold = 2.7f; // times sigma
constexpr int kBm3dMaxGroup = 8;
constexpr double kBm3dKaiserBeta = 2.0;
// Reference rows per stripe of work; fixed so the summation order never depends on
// how many threads run.
constexpr int kBm3dStripeRefRows = 16;
const float kBm3dInvSqrt2 = static_cast<float>(1.0 / std::sqrt(2.0));

bool Bm3dIsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

double Bm3dBesselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

std::vector<float> Bm3dKaiser2d(int n)
{
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) {
        const double r = n > 1 ? 2.0 * i / (n - 1) - 1.0 : 0.0;
        w[i] = Bm3dBesselI0(kBm3dKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / Bm3dBesselI0(kBm3dKaiserBeta);
    }
    std::vector<float> k(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) k[i * n + j] = static_cast<float>(w[i] * w[j]);
    return k;
}

// Reference positions along one axis: every step pixels, plus the last possible one.
std::vector<int> Bm3dGrid(int extent, int block, int step)
{
    std::vector<int> g;
    const int last = extent - block;
    for (int p = 0; p < last; p += step) g.push_back(p);
    g.push_back(last);
    return g;
}

struct Bm3dGroup {
    int count = 0;
    int x[kBm3dMaxGroup];
    int y[kBm3dMaxGroup];
};

struct Bm3dContext {
    int width, height, channels, block, search;
    float sigma;
    std::vector<int> refX, refY;
    std::vector<float> kaiser;
};

// Gathers the reference block and its most similar blocks within the search window
// (shifted inward at the borders), ordered by distance with earlier candidates winning
// ties, and cut to a power of two. A candidate qualifies by its distance in the
// qualifying plane; it is ranked by its distance in the ranking plane. The second step
// qualifies on the smooth first estimate, which keeps edges apart, but ranks on the
// noisy image: ranked on the estimate, the closest blocks are nearly always the
// one-pixel shifts of the reference, whose noise overlaps it, and averaging them removes
// less noise than the first step did.
void Bm3dMatch(const Bm3dContext& c, const cv::Mat& qualify, const cv::Mat& rank, int rx, int ry, float tau,
               Bm3dGroup& g)
{
    const int n = c.block, span = c.search - n;
    const int x0 = std::max(0, std::min(rx - span / 2, c.width - c.search));
    const int y0 = std::max(0, std::min(ry - span / 2, c.height - c.search));
    const int x1 = std::min(c.width - n, x0 + span), y1 = std::min(c.height - n, y0 + span);
    const float limit = tau * static_cast<float>(n * n);
    const bool separate = qualify.data != rank.data;
    float dist[kBm3dMaxGroup];
    g.count = 1;
    g.x[0] = rx;
    g.y[0] = ry;
    dist[0] = 0.0f;
    // Eight independent lane sums per row chunk let the compiler vectorise the
    // distance; the order of additions is fixed, so results stay reproducible.
    auto ssdOf = [&](const cv::Mat& plane, int cx, int cy, float stopAt) {
        float ssd = 0.0f;
        if (n >= 8) {
            float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (int i = 0; i < n; ++i) {
                const float* a = plane.ptr<float>(ry + i) + rx;
                const float* b = plane.ptr<float>(cy + i) + cx;
                for (int j = 0; j < n; j += 8)
                    for (int l = 0; l < 8; ++l) {
                        const float d = a[j + l] - b[j + l];
                        lane[l] += d * d;
                    }
                if (i % 2 == 1) {
                    ssd = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
                    if (ssd > stopAt) return ssd;
                }
            }
            return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
        }
        for (int i = 0; i < n && ssd <= stopAt; ++i) {
            const float* a = plane.ptr<float>(ry + i) + rx;
            const float* b = plane.ptr<float>(cy + i) + cx;
            for (int j = 0; j < n; ++j) {
                const float d = a[j] - b[j];
                ssd += d * d;
            }
        }
        return ssd;
    };
    for (int cy = y0; cy <= y1; ++cy)
        for (int cx = x0; cx <= x1; ++cx) {
            if (cx == rx && cy == ry) continue;
            const bool full = g.count == kBm3dMaxGroup;
            // A candidate joins only below the worst kept one (ties stay with the earlier).
            const float worst = full ? dist[kBm3dMaxGroup - 1] : std::numeric_limits<float>::max();
            float score;
            if (separate) {
                // Ranking first: once the group is full it usually stops within rows.
                score = ssdOf(rank, cx, cy, worst);
                if (full && score >= worst) continue;
                if (ssdOf(qualify, cx, cy, limit) > limit) continue;
            } else {
                score = ssdOf(rank, cx, cy, std::min(limit, worst));
                if (score > limit) continue;
            }
            if (full && score >= worst) continue;
            int pos = full ? kBm3dMaxGroup - 1 : g.count++;
            while (pos > 1 && dist[pos - 1] > score) {
                dist[pos] = dist[pos - 1];
                g.x[pos] = g.x[pos - 1];
                g.y[pos] = g.y[pos - 1];
                --pos;
            }
            dist[pos] = score;
            g.x[pos] = cx;
            g.y[pos] = cy;
        }
    int k = 1;
    while (k * 2 <= g.count) k *= 2;
    g.count = k;
}

struct Bm3dStripe {
    int row0 = 0, rows = 0;
    std::vector<float> num, den; // rows x width x channels
};

// One step over one stripe of reference rows. noisy/basic/out: one float plane per
// channel; basic is null in the first step.
void Bm3dRunStripe(const Bm3dContext& c, const std::vector<cv::Mat>& noisy, const std::vector<cv::Mat>* basic,
                   int refRow0, int refRow1, Bm3dStripe& s)
{
    const int n = c.block, nn = n * n, ch = c.channels;
    const int span = c.search - n;
    s.row0 = std::max(0, c.refY[refRow0] - span);
    const int rowEnd = std::min(c.height, c.refY[refRow1 - 1] + n + span);
    s.rows = rowEnd - s.row0;
    s.num.assign(static_cast<std::size_t>(s.rows) * c.width * ch, 0.0f);
    s.den.assign(s.num.size(), 0.0f);

    const bool wiener = basic != nullptr;
    const cv::Mat& matchPlane = wiener ? (*basic)[0] : noisy[0];
    const float tau = wiener ? kBm3dThresholdStep2 : kBm3dThresholdStep1;
    const float sigma2 = c.sigma * c.sigma;
    const float hard = kBm3dHardThreshold * c.sigma;

    std::vector<float> group(static_cast<std::size_t>(kBm3dMaxGroup) * nn);
    std::vector<float> pilot(group.size());
    std::vector<float> tmp(std::max(n, kBm3dMaxGroup));
    Bm3dGroup g;
    for (int jr = refRow0; jr < refRow1; ++jr)
        for (int rx : c.refX) {
            const int ry = c.refY[jr];
            Bm3dMatch(c, matchPlane, noisy[0], rx, ry, tau, g);
            const int k = g.count;
            for (int chn = 0; chn < ch; ++chn) {
                for (int b = 0; b < k; ++b) {
                    float* dst = &group[b * nn];
                    for (int i = 0; i < n; ++i) {
                        const float* src = noisy[chn].ptr<float>(g.y[b] + i) + g.x[b];
                        std::copy(src, src + n, dst + i * n);
                    }
                    Bm3dHaar2dForward(dst, n, tmp.data());
                    if (wiener) {
                        float* pd = &pilot[b * nn];
                        for (int i = 0; i < n; ++i) {
                            const float* src = (*basic)[chn].ptr<float>(g.y[b] + i) + g.x[b];
                            std::copy(src, src + n, pd + i * n);
                        }
                        Bm3dHaar2dForward(pd, n, tmp.data());
                    }
                }
                for (int t = 0; t < nn; ++t) {
                    Bm3dHaarForward(&group[t], k, nn, tmp.data());
                    if (wiener) Bm3dHaarForward(&pilot[t], k, nn, tmp.data());
                }
                float weight;
                if (wiener) {
                    double norm = 0.0;
                    for (int t = 0; t < k * nn; ++t) {
                        const float p2 = pilot[t] * pilot[t];
                        const float w = p2 / (p2 + sigma2);
                        group[t] *= w;
                        norm += static_cast<double>(w) * w;
                    }
                    weight = norm > 0.0 ? static_cast<float>(1.0 / (sigma2 * norm)) : 1.0f;
                } else {
                    int kept = 0;
                    for (int t = 0; t < k * nn; ++t) {
                        if (std::fabs(group[t]) > hard)
                            ++kept;
                        else
                            group[t] = 0.0f;
                    }
                    weight = kept > 0 ? 1.0f / (sigma2 * static_cast<float>(kept)) : 1.0f;
                }
                for (int t = 0; t < nn; ++t) Bm3dHaarInverse(&group[t], k, nn, tmp.data());
                for (int b = 0; b < k; ++b) {
                    float* blk = &group[b * nn];
                    Bm3dHaar2dInverse(blk, n, tmp.data());
                    for (int i = 0; i < n; ++i) {
                        const std::size_t base =
                            (static_cast<std::size_t>(g.y[b] + i - s.row0) * c.width + g.x[b]) * ch + chn;
                        for (int j = 0; j < n; ++j) {
                            const float wk = weight * c.kaiser[i * n + j];
                            s.num[base + static_cast<std::size_t>(j) * ch] += wk * blk[i * n + j];
                            s.den[base + static_cast<std::size_t>(j) * ch] += wk;
                        }
                    }
                }
            }
        }
}

// One whole step: stripes in parallel, then summed in stripe order.
std::vector<cv::Mat> Bm3dRunStep(const Bm3dContext& c, const std::vector<cv::Mat>& noisy,
                                 const std::vector<cv::Mat>* basic)
{
    const int refRows = static_cast<int>(c.refY.size());
    const int stripes = (refRows + kBm3dStripeRefRows - 1) / kBm3dStripeRefRows;
    std::vector<Bm3dStripe> parts(stripes);
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s)
            Bm3dRunStripe(c, noisy, basic, s * kBm3dStripeRefRows, std::min(refRows, (s + 1) * kBm3dStripeRefRows),
                          parts[s]);
    });
    const int ch = c.channels;
    std::vector<float> num(static_cast<std::size_t>(c.width) * c.height * ch, 0.0f), den(num.size(), 0.0f);
    for (auto& p : parts) {
        const std::size_t offset = static_cast<std::size_t>(p.row0) * c.width * ch;
        for (std::size_t i = 0; i < p.num.size(); ++i) {
            num[offset + i] += p.num[i];
            den[offset + i] += p.den[i];
        }
        p.num = {};
        p.den = {};
    }
    std::vector<cv::Mat> out(ch);
    for (int chn = 0; chn < ch; ++chn) {
        out[chn].create(c.height, c.width, CV_32F);
        for (int y = 0; y < c.height; ++y) {
            float* row = out[chn].ptr<float>(y);
            const float* src = noisy[chn].ptr<float>(y);
            for (int x = 0; x < c.width; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * c.width + x) * ch + chn;
                row[x] = den[i] > 0.0f ? num[i] / den[i] : src[x];
            }
        }
    }
    return out;
}

// Orthonormal opponent transform: sigma stays sigma in every channel.
void Bm3dToOpponent(const cv::Mat& bgr, std::vector<cv::Mat>& planes)
{
    const float a = static_cast<float>(1.0 / std::sqrt(3.0)), b = static_cast<float>(1.0 / std::sqrt(2.0)),
                c = static_cast<float>(1.0 / std::sqrt(6.0));
    planes.assign(3, cv::Mat());
    for (auto& p : planes) p.create(bgr.rows, bgr.cols, CV_32F);
    for (int y = 0; y < bgr.rows; ++y) {
        const uchar* s = bgr.ptr<uchar>(y);
        float *p0 = planes[0].ptr<float>(y), *p1 = planes[1].ptr<float>(y), *p2 = planes[2].ptr<float>(y);
        for (int x = 0; x < bgr.cols; ++x, s += 3) {
            const float B = s[0], G = s[1], R = s[2];
            p0[x] = a * (R + G + B);
            p1[x] = b * (R - B);
            p2[x] = c * (R - 2.0f * G + B);
        }
    }
}

void Bm3dFromOpponent(const std::vector<cv::Mat>& planes, cv::Mat& bgr)
{
    const float a = static_cast<float>(1.0 / std::sqrt(3.0)), b = static_cast<float>(1.0 / std::sqrt(2.0)),
                c = static_cast<float>(1.0 / std::sqrt(6.0));
    for (int y = 0; y < bgr.rows; ++y) {
        uchar* d = bgr.ptr<uchar>(y);
        const float *p0 = planes[0].ptr<float>(y), *p1 = planes[1].ptr<float>(y), *p2 = planes[2].ptr<float>(y);
        for (int x = 0; x < bgr.cols; ++x, d += 3) {
            const float R = a * p0[x] + b * p1[x] + c * p2[x];
            const float G = a * p0[x] - 2.0f * c * p2[x];
            const float B = a * p0[x] - b * p1[x] + c * p2[x];
            d[0] = cv::saturate_cast<uchar>(B);
            d[1] = cv::saturate_cast<uchar>(G);
            d[2] = cv::saturate_cast<uchar>(R);
        }
    }
}

} // namespace

bool Bm3dParamsValid(float sigma, int blockSize, int searchWindow)
{
    return sigma > 0.0f && std::isfinite(sigma) && blockSize >= 2 && blockSize <= 32 && Bm3dIsPowerOfTwo(blockSize) &&
           searchWindow > blockSize;
}

void Bm3dHaarForward(float* data, int n, int stride, float* tmp)
{
    for (int len = n; len > 1; len /= 2) {
        const int half = len / 2;
        for (int i = 0; i < half; ++i) {
            const float a = data[2 * i * stride], b = data[(2 * i + 1) * stride];
            tmp[i] = (a + b) * kBm3dInvSqrt2;
            tmp[half + i] = (a - b) * kBm3dInvSqrt2;
        }
        for (int i = 0; i < len; ++i) data[i * stride] = tmp[i];
    }
}

void Bm3dHaarInverse(float* data, int n, int stride, float* tmp)
{
    for (int len = 2; len <= n; len *= 2) {
        const int half = len / 2;
        for (int i = 0; i < half; ++i) {
            const float a = data[i * stride], d = data[(half + i) * stride];
            tmp[2 * i] = (a + d) * kBm3dInvSqrt2;
            tmp[2 * i + 1] = (a - d) * kBm3dInvSqrt2;
        }
        for (int i = 0; i < len; ++i) data[i * stride] = tmp[i];
    }
}

void Bm3dHaar2dForward(float* block, int n, float* tmp)
{
    for (int i = 0; i < n; ++i) Bm3dHaarForward(block + i * n, n, 1, tmp);
    for (int j = 0; j < n; ++j) Bm3dHaarForward(block + j, n, n, tmp);
}

void Bm3dHaar2dInverse(float* block, int n, float* tmp)
{
    for (int j = 0; j < n; ++j) Bm3dHaarInverse(block + j, n, n, tmp);
    for (int i = 0; i < n; ++i) Bm3dHaarInverse(block + i * n, n, 1, tmp);
}

void Bm3dDenoise(const cv::Mat& src, cv::Mat& dst, float sigma, int blockSize, int searchWindow, Bm3dSteps steps)
{
    if (!Bm3dParamsValid(sigma, blockSize, searchWindow)) CV_Error(cv::Error::StsBadArg, "BM3D parameters");
    if (src.type() != CV_8UC1 && src.type() != CV_8UC3) CV_Error(cv::Error::StsBadArg, "BM3D takes 8-bit images");
    if (src.cols < blockSize || src.rows < blockSize) CV_Error(cv::Error::StsBadArg, "image smaller than the block");

    Bm3dContext c;
    c.width = src.cols;
    c.height = src.rows;
    c.channels = src.channels();
    c.block = blockSize;
    c.search = searchWindow;
    c.sigma = sigma;
    const int step = std::max(1, blockSize / 4);
    c.refX = Bm3dGrid(c.width, blockSize, step);
    c.refY = Bm3dGrid(c.height, blockSize, step);
    c.kaiser = Bm3dKaiser2d(blockSize);

    std::vector<cv::Mat> noisy;
    if (c.channels == 1) {
        noisy.resize(1);
        src.convertTo(noisy[0], CV_32F);
    } else {
        Bm3dToOpponent(src, noisy);
    }
    std::vector<cv::Mat> result = Bm3dRunStep(c, noisy, nullptr);
    if (steps == Bm3dSteps::All) result = Bm3dRunStep(c, noisy, &result);

    dst.create(src.rows, src.cols, src.type());
    if (c.channels == 1)
        result[0].convertTo(dst, CV_8U);
    else
        Bm3dFromOpponent(result, dst);
}
