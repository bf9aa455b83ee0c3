#include "ipex/Bm3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
// References of one row handled together, so the in-order sums of their Wiener weights
// can run side by side (three channels each at most).
constexpr int kBm3dBatch = 2;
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

// (a + b) / sqrt(2) and (a - b) / sqrt(2) of W pairs; the four lines never overlap.
template <int W>
inline void Bm3dButterfly(const float* __restrict a, const float* __restrict b, float* __restrict sum,
                          float* __restrict diff)
{
    const float c = kBm3dInvSqrt2;
    for (int j = 0; j < W; ++j) {
        sum[j] = (a[j] + b[j]) * c;
        diff[j] = (a[j] - b[j]) * c;
    }
}

// Haar transforms over "lines": count vectors of W contiguous floats, transformed
// along the count axis, every one of the W positions at once, from in to out (which must
// not overlap). Each output is the same (a +- b) / sqrt(2) of the same inputs as in the
// one-at-a-time transform, so results are bit for bit those of Bm3dHaarForward/Inverse;
// only the loops vectorise, and the levels pass between two halves of tmp (count lines)
// instead of copying back.
template <int W> void Bm3dLinesForward(const float* in, int count, float* out, float* tmp)
{
    if (count == 1) {
        std::copy(in, in + W, out);
        return;
    }
    const float* src = in;
    float* const halves[2] = {tmp, tmp + (count / 2) * W};
    for (int len = count, level = 0; len > 1; len /= 2, ++level) {
        const int half = len / 2;
        // Detail lines go straight to their final place; the averages feed the next level.
        float* lo = half == 1 ? out : halves[level & 1];
        for (int i = 0; i < half; ++i)
            Bm3dButterfly<W>(src + 2 * i * W, src + (2 * i + 1) * W, lo + i * W, out + (half + i) * W);
        src = lo;
    }
}

template <int W> void Bm3dLinesInverse(const float* in, int count, float* out, float* tmp)
{
    if (count == 1) {
        std::copy(in, in + W, out);
        return;
    }
    const float* lo = in;
    float* const halves[2] = {tmp, tmp + (count / 2) * W};
    for (int len = 2, level = 0; len <= count; len *= 2, ++level) {
        const int half = len / 2;
        float* dst = len == count ? out : halves[level & 1];
        for (int i = 0; i < half; ++i)
            Bm3dButterfly<W>(lo + i * W, in + (half + i) * W, dst + 2 * i * W, dst + (2 * i + 1) * W);
        lo = dst;
    }
}

// Four float lanes; GCC and Clang map it to SSE (or whatever the target has) and fall
// back to scalar code elsewhere. Lane-wise arithmetic, so sums keep their order.
typedef float Bm3dLanes __attribute__((vector_size(16)));

inline Bm3dLanes Bm3dLoadLanes(const float* p)
{
    Bm3dLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Bm3dStoreLanes(float* p, Bm3dLanes v) { std::memcpy(p, &v, sizeof v); }

// The 1-D transform of one row of N floats (N a multiple of 4) held in N / 4 lane
// vectors: each level splits the running averages into even and odd members by shuffles
// and forms the same (a +- b) / sqrt(2) as Bm3dHaarForward, so no transpose is needed.
template <int N> inline void Bm3dRowForward(Bm3dLanes* v)
{
    const float c = kBm3dInvSqrt2;
    Bm3dLanes lo[N / 8 > 0 ? N / 8 : 1], hi[N / 8 > 0 ? N / 8 : 1];
    for (int m = N / 4; m >= 2; m /= 2) {
        for (int p = 0; p < m / 2; ++p) {
            const Bm3dLanes e = __builtin_shufflevector(v[2 * p], v[2 * p + 1], 0, 2, 4, 6);
            const Bm3dLanes o = __builtin_shufflevector(v[2 * p], v[2 * p + 1], 1, 3, 5, 7);
            lo[p] = (e + o) * c;
            hi[p] = (e - o) * c;
        }
        for (int p = 0; p < m / 2; ++p) {
            v[p] = lo[p];
            v[m / 2 + p] = hi[p];
        }
    }
    // Four averages (x0..x3): (x0 + x1, x2 + x3, x0 - x1, x2 - x3) / sqrt(2).
    const Bm3dLanes x = v[0];
    const Bm3dLanes e = __builtin_shufflevector(x, x, 0, 2, 0, 2);
    const Bm3dLanes o = __builtin_shufflevector(x, x, 1, 3, 1, 3);
    const Bm3dLanes y = __builtin_shufflevector((e + o) * c, (e - o) * c, 0, 1, 6, 7);
    // Two averages (y0, y1): (y0 + y1, y0 - y1) / sqrt(2); y2, y3 stay.
    const Bm3dLanes a = __builtin_shufflevector(y, y, 0, 0, 0, 0);
    const Bm3dLanes b = __builtin_shufflevector(y, y, 1, 1, 1, 1);
    const Bm3dLanes z = __builtin_shufflevector((a + b) * c, (a - b) * c, 0, 4, 0, 0);
    v[0] = __builtin_shufflevector(z, y, 0, 1, 6, 7);
}

// Inverse of Bm3dRowForward, level by level as Bm3dHaarInverse.
template <int N> inline void Bm3dRowInverse(Bm3dLanes* v)
{
    const float c = kBm3dInvSqrt2;
    {
        const Bm3dLanes y = v[0];
        const Bm3dLanes a = __builtin_shufflevector(y, y, 0, 0, 0, 0);
        const Bm3dLanes d = __builtin_shufflevector(y, y, 1, 1, 1, 1);
        const Bm3dLanes z = __builtin_shufflevector((a + d) * c, (a - d) * c, 0, 4, 0, 0);
        const Bm3dLanes x = __builtin_shufflevector(z, y, 0, 1, 6, 7);
        // (a0, a1, d0, d1) -> (a0 + d0, a0 - d0, a1 + d1, a1 - d1) / sqrt(2)
        const Bm3dLanes a4 = __builtin_shufflevector(x, x, 0, 0, 1, 1);
        const Bm3dLanes d4 = __builtin_shufflevector(x, x, 2, 2, 3, 3);
        v[0] = __builtin_shufflevector((a4 + d4) * c, (a4 - d4) * c, 0, 4, 2, 6);
    }
    Bm3dLanes out[N / 4];
    for (int m = 2; m <= N / 4; m *= 2) {
        for (int p = 0; p < m / 2; ++p) {
            const Bm3dLanes a = v[p], d = v[m / 2 + p];
            const Bm3dLanes sum = (a + d) * c, diff = (a - d) * c;
            out[2 * p] = __builtin_shufflevector(sum, diff, 0, 4, 1, 5);
            out[2 * p + 1] = __builtin_shufflevector(sum, diff, 2, 6, 3, 7);
        }
        for (int p = 0; p < m; ++p) v[p] = out[p];
    }
}

template <int N> void Bm3dTranspose(const float* src, float* dst)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) dst[j * N + i] = src[i * N + j];
}

// The column pass of a block held as N rows of N / 4 lane vectors: averages stay in m
// (row i is written only after rows 2i and 2i + 1 were read), details go to their rows
// of out.
template <int N> inline void Bm3dColumnsForward(Bm3dLanes (*m)[N / 4], float* out)
{
    const float c = kBm3dInvSqrt2;
    for (int len = N; len > 1; len /= 2) {
        const int half = len / 2;
        for (int i = 0; i < half; ++i)
            for (int q = 0; q < N / 4; ++q) {
                const Bm3dLanes a = m[2 * i][q], b = m[2 * i + 1][q];
                m[i][q] = (a + b) * c;
                Bm3dStoreLanes(out + (half + i) * N + 4 * q, (a - b) * c);
            }
    }
    for (int q = 0; q < N / 4; ++q) Bm3dStoreLanes(out + 4 * q, m[0][q]);
}

// Inverse column pass from the coefficients in block into m. Going down from the last
// pair, rows 2i and 2i + 1 are written only after row i was read.
template <int N> inline void Bm3dColumnsInverse(const float* block, Bm3dLanes (*m)[N / 4])
{
    const float c = kBm3dInvSqrt2;
    for (int q = 0; q < N / 4; ++q) m[0][q] = Bm3dLoadLanes(block + 4 * q);
    for (int len = 2; len <= N; len *= 2) {
        const int half = len / 2;
        for (int i = half - 1; i >= 0; --i)
            for (int q = 0; q < N / 4; ++q) {
                const Bm3dLanes a = m[i][q], d = Bm3dLoadLanes(block + (half + i) * N + 4 * q);
                m[2 * i][q] = (a + d) * c;
                m[2 * i + 1][q] = (a - d) * c;
            }
    }
}

// 2-D transform of the N x N block at image rows (stride floats apart) into out, rows
// first, then columns. tmp holds 3 N^2 floats; out may be the image block itself when
// stride is N.
template <int N> void Bm3dBlockForward(const float* image, std::size_t stride, float* out, float* tmp)
{
    if constexpr (N % 4 == 0) {
        (void)tmp;
        Bm3dLanes m[N][N / 4];
        for (int i = 0; i < N; ++i) {
            for (int q = 0; q < N / 4; ++q) m[i][q] = Bm3dLoadLanes(image + i * stride + 4 * q);
            Bm3dRowForward<N>(m[i]);
        }
        Bm3dColumnsForward<N>(m, out);
    } else {
        // Tiny blocks: rows loaded transposed, so both passes run down columns.
        float* t = tmp + N * N;
        float* u = t + N * N;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) t[j * N + i] = image[i * stride + j];
        Bm3dLinesForward<N>(t, N, u, tmp);
        Bm3dTranspose<N>(u, t);
        Bm3dLinesForward<N>(t, N, out, tmp);
    }
}

// In-place inverse of Bm3dBlockForward: columns, then rows. tmp holds 3 N^2 floats.
template <int N> void Bm3dBlockInverse(float* block, float* tmp)
{
    if constexpr (N % 4 == 0) {
        (void)tmp;
        Bm3dLanes m[N][N / 4];
        Bm3dColumnsInverse<N>(block, m);
        for (int i = 0; i < N; ++i) {
            Bm3dRowInverse<N>(m[i]);
            for (int q = 0; q < N / 4; ++q) Bm3dStoreLanes(block + i * N + 4 * q, m[i][q]);
        }
    } else {
        float* t = tmp + N * N;
        float* u = t + N * N;
        Bm3dLinesInverse<N>(block, N, u, tmp);
        Bm3dTranspose<N>(u, t);
        Bm3dLinesInverse<N>(t, N, u, tmp);
        Bm3dTranspose<N>(u, block);
    }
}

// Sum of squared differences between the reference block at (rx, ry) and the block at
// (cx, cy). For blocks of 8 and more, eight lane sums (lane l takes columns l, l + 8, ...
// of every row in turn) added up in a fixed tree; halfway, the partial sum is returned
// if it already exceeds stopAt. Sums of non-negative terms only grow, so callers use a
// partial sum to reject and never see one for a block they keep.
template <int N> float Bm3dSsd(const float* plane, std::size_t stride, int rx, int ry, int cx, int cy, float stopAt)
{
    const float* a = plane + ry * stride + rx;
    const float* b = plane + cy * stride + cx;
    if constexpr (N >= 8) {
        Bm3dLanes lo = {0, 0, 0, 0}, hi = {0, 0, 0, 0};
        const auto total = [&] { return ((lo[0] + lo[1]) + (lo[2] + lo[3])) + ((hi[0] + hi[1]) + (hi[2] + hi[3])); };
        for (int i = 0; i < N; ++i, a += stride, b += stride) {
            for (int j = 0; j < N; j += 8) {
                const Bm3dLanes d0 = Bm3dLoadLanes(a + j) - Bm3dLoadLanes(b + j);
                const Bm3dLanes d1 = Bm3dLoadLanes(a + j + 4) - Bm3dLoadLanes(b + j + 4);
                lo += d0 * d0;
                hi += d1 * d1;
            }
            // One look halfway: most candidates run to the end, and a look after every
            // other row costs more than the rows it saves.
            if (i == N / 2 - 1) {
                const float ssd = total();
                if (ssd > stopAt) return ssd;
            }
        }
        return total();
    } else {
        float ssd = 0.0f;
        for (int i = 0; i < N && ssd <= stopAt; ++i, a += stride, b += stride)
            for (int j = 0; j < N; ++j) {
                const float d = a[j] - b[j];
                ssd += d * d;
            }
        return ssd;
    }
}

// Gathers the reference block and its most similar blocks within the search window
// (shifted inward at the borders), ordered by distance with earlier candidates winning
// ties, and cut to a power of two. A candidate qualifies by its distance in the
// qualifying plane; it is ranked by its distance in the ranking plane. The second step
// qualifies on the smooth first estimate, which keeps edges apart, but ranks on the
// noisy image: ranked on the estimate, the closest blocks are nearly always the
// one-pixel shifts of the reference, whose noise overlaps it, and averaging them removes
// less noise than the first step did.
template <int N>
void Bm3dMatch(const Bm3dContext& c, const cv::Mat& qualify, const cv::Mat& rank, int rx, int ry, float tau,
               Bm3dGroup& g)
{
    const int span = c.search - N;
    const int x0 = std::max(0, std::min(rx - span / 2, c.width - c.search));
    const int y0 = std::max(0, std::min(ry - span / 2, c.height - c.search));
    const int x1 = std::min(c.width - N, x0 + span), y1 = std::min(c.height - N, y0 + span);
    const float limit = tau * static_cast<float>(N * N);
    const bool separate = qualify.data != rank.data;
    const float* qp = qualify.ptr<float>();
    const float* rp = rank.ptr<float>();
    const std::size_t qs = qualify.step1(), rs = rank.step1();
    float dist[kBm3dMaxGroup];
    g.count = 1;
    g.x[0] = rx;
    g.y[0] = ry;
    dist[0] = 0.0f;
    for (int cy = y0; cy <= y1; ++cy)
        for (int cx = x0; cx <= x1; ++cx) {
            if (cx == rx && cy == ry) continue;
            const bool full = g.count == kBm3dMaxGroup;
            // A candidate joins only below the worst kept one (ties stay with the earlier).
            const float worst = full ? dist[kBm3dMaxGroup - 1] : std::numeric_limits<float>::max();
            float score;
            if (separate) {
                // Ranking first: once the group is full it usually stops within rows.
                score = Bm3dSsd<N>(rp, rs, rx, ry, cx, cy, worst);
                if (full && score >= worst) continue;
                if (Bm3dSsd<N>(qp, qs, rx, ry, cx, cy, limit) > limit) continue;
            } else {
                score = Bm3dSsd<N>(rp, rs, rx, ry, cx, cy, std::min(limit, worst));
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

// Sums of squares in double of `chains` rows of len floats, each summed in order; the
// chains are independent, so they run side by side instead of one after another.
template <int C> void Bm3dSumSquaresOf(const float* const* rows, int len, double* out)
{
    double acc[C] = {};
    for (int t = 0; t < len; ++t)
        for (int q = 0; q < C; ++q) acc[q] += static_cast<double>(rows[q][t]) * rows[q][t];
    for (int q = 0; q < C; ++q) out[q] = acc[q];
}

void Bm3dSumSquares(const float* const* rows, int chains, int len, double* out)
{
    switch (chains) {
    case 1:
        Bm3dSumSquaresOf<1>(rows, len, out);
        break;
    case 2:
        Bm3dSumSquaresOf<2>(rows, len, out);
        break;
    case 3:
        Bm3dSumSquaresOf<3>(rows, len, out);
        break;
    case 4:
        Bm3dSumSquaresOf<4>(rows, len, out);
        break;
    case 5:
        Bm3dSumSquaresOf<5>(rows, len, out);
        break;
    case 6:
        Bm3dSumSquaresOf<6>(rows, len, out);
        break;
    default:
        CV_Error(cv::Error::StsInternal, "BM3D norm chains");
    }
}

struct Bm3dStripe {
    int row0 = 0, rows = 0;
    std::vector<float> num, den; // one rows x width plane per channel
};

// One step over one stripe of reference rows. noisy/basic/out: one float plane per
// channel; basic is null in the first step.
template <int N>
void Bm3dRunStripe(const Bm3dContext& c, const std::vector<cv::Mat>& noisy, const std::vector<cv::Mat>* basic,
                   int refRow0, int refRow1, Bm3dStripe& s)
{
    constexpr int nn = N * N;
    const int ch = c.channels;
    const int span = c.search - N;
    s.row0 = std::max(0, c.refY[refRow0] - span);
    const int rowEnd = std::min(c.height, c.refY[refRow1 - 1] + N + span);
    s.rows = rowEnd - s.row0;
    const std::size_t planeSize = static_cast<std::size_t>(s.rows) * c.width;
    s.num.assign(planeSize * ch, 0.0f);
    s.den.assign(s.num.size(), 0.0f);

    const bool wiener = basic != nullptr;
    const cv::Mat& matchPlane = wiener ? (*basic)[0] : noisy[0];
    const float tau = wiener ? kBm3dThresholdStep2 : kBm3dThresholdStep1;
    const float sigma2 = c.sigma * c.sigma;
    const float hard = kBm3dHardThreshold * c.sigma;

    // Per reference of a batch and channel: the group spectrum and its Wiener weights.
    // tmp serves the group transforms (up to kBm3dMaxGroup lines) and the block
    // transforms (3 nn).
    const std::size_t groupSize = static_cast<std::size_t>(kBm3dMaxGroup) * nn;
    const int slotsMax = kBm3dBatch * ch;
    std::vector<float> spectra(groupSize * slotsMax), shrinks(groupSize * slotsMax), blocks(groupSize),
        pilotBlocks(groupSize), pilot(groupSize), tmp(std::max<std::size_t>(groupSize, 3 * nn));
    float weights[kBm3dBatch * 3];
    float weighted[nn];
    Bm3dGroup groups[kBm3dBatch];
    const int refCols = static_cast<int>(c.refX.size());
    for (int jr = refRow0; jr < refRow1; ++jr) {
        const int ry = c.refY[jr];
        for (int xi = 0; xi < refCols; xi += kBm3dBatch) {
            const int batch = std::min(kBm3dBatch, refCols - xi);
            int maxCoeffs = 0;
            for (int r = 0; r < batch; ++r) {
                Bm3dGroup& g = groups[r];
                Bm3dMatch<N>(c, matchPlane, noisy[0], c.refX[xi + r], ry, tau, g);
                const int k = g.count;
                const int coeffs = k * nn;
                maxCoeffs = std::max(maxCoeffs, coeffs);
                for (int chn = 0; chn < ch; ++chn) {
                    float* group = &spectra[(r * ch + chn) * groupSize];
                    const std::size_t stride = noisy[chn].step1();
                    for (int b = 0; b < k; ++b) {
                        Bm3dBlockForward<N>(noisy[chn].ptr<float>(g.y[b]) + g.x[b], stride, &blocks[b * nn],
                                            tmp.data());
                        if (wiener)
                            Bm3dBlockForward<N>((*basic)[chn].ptr<float>(g.y[b]) + g.x[b], (*basic)[chn].step1(),
                                                &pilotBlocks[b * nn], tmp.data());
                    }
                    Bm3dLinesForward<nn>(blocks.data(), k, group, tmp.data());
                    if (wiener) {
                        Bm3dLinesForward<nn>(pilotBlocks.data(), k, pilot.data(), tmp.data());
                        float* shrink = &shrinks[(r * ch + chn) * groupSize];
                        for (int t = 0; t < coeffs; ++t) {
                            const float p2 = pilot[t] * pilot[t];
                            const float w = p2 / (p2 + sigma2);
                            group[t] *= w;
                            shrink[t] = w;
                        }
                    } else {
                        int kept = 0;
                        for (int t = 0; t < coeffs; ++t) {
                            const bool keep = std::fabs(group[t]) > hard;
                            kept += keep;
                            group[t] = keep ? group[t] : 0.0f;
                        }
                        weights[r * ch + chn] = kept > 0 ? 1.0f / (sigma2 * static_cast<float>(kept)) : 1.0f;
                    }
                }
            }
            if (wiener) {
                // The squared norms of the Wiener weights are summed in order, in double,
                // as they always were: a chain of dependent additions. The chains of the
                // whole batch run side by side; zeros padding the shorter ones add nothing.
                const int chains = batch * ch;
                const float* rows[kBm3dBatch * 3];
                for (int q = 0; q < chains; ++q) {
                    float* shrink = &shrinks[q * groupSize];
                    std::fill(shrink + groups[q / ch].count * nn, shrink + maxCoeffs, 0.0f);
                    rows[q] = shrink;
                }
                double norms[kBm3dBatch * 3];
                Bm3dSumSquares(rows, chains, maxCoeffs, norms);
                for (int q = 0; q < chains; ++q)
                    weights[q] = norms[q] > 0.0 ? static_cast<float>(1.0 / (sigma2 * norms[q])) : 1.0f;
            }
            for (int r = 0; r < batch; ++r) {
                const Bm3dGroup& g = groups[r];
                const int k = g.count;
                for (int chn = 0; chn < ch; ++chn) {
                    Bm3dLinesInverse<nn>(&spectra[(r * ch + chn) * groupSize], k, blocks.data(), tmp.data());
                    const float weight = weights[r * ch + chn];
                    for (int t = 0; t < nn; ++t) weighted[t] = weight * c.kaiser[t];
                    float* numPlane = s.num.data() + chn * planeSize;
                    float* denPlane = s.den.data() + chn * planeSize;
                    for (int b = 0; b < k; ++b) {
                        float* blk = &blocks[b * nn];
                        Bm3dBlockInverse<N>(blk, tmp.data());
                        for (int i = 0; i < N; ++i) {
                            const std::size_t base = static_cast<std::size_t>(g.y[b] + i - s.row0) * c.width + g.x[b];
                            float* nr = numPlane + base;
                            float* dr = denPlane + base;
                            const float* wr = weighted + i * N;
                            const float* br = blk + i * N;
                            for (int j = 0; j < N; ++j) {
                                nr[j] += wr[j] * br[j];
                                dr[j] += wr[j];
                            }
                        }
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
    auto stripeFn = &Bm3dRunStripe<8>;
    switch (c.block) {
    case 2:
        stripeFn = &Bm3dRunStripe<2>;
        break;
    case 4:
        stripeFn = &Bm3dRunStripe<4>;
        break;
    case 8:
        stripeFn = &Bm3dRunStripe<8>;
        break;
    case 16:
        stripeFn = &Bm3dRunStripe<16>;
        break;
    case 32:
        stripeFn = &Bm3dRunStripe<32>;
        break;
    default:
        CV_Error(cv::Error::StsBadArg, "BM3D block size");
    }
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s)
            stripeFn(c, noisy, basic, s * kBm3dStripeRefRows, std::min(refRows, (s + 1) * kBm3dStripeRefRows),
                     parts[s]);
    });
    const int ch = c.channels;
    const std::size_t imageSize = static_cast<std::size_t>(c.width) * c.height;
    std::vector<cv::Mat> out(ch);
    std::vector<float> num(imageSize), den(imageSize);
    for (int chn = 0; chn < ch; ++chn) {
        std::fill(num.begin(), num.end(), 0.0f);
        std::fill(den.begin(), den.end(), 0.0f);
        for (const auto& p : parts) {
            const std::size_t planeSize = static_cast<std::size_t>(p.rows) * c.width;
            const std::size_t offset = static_cast<std::size_t>(p.row0) * c.width;
            const float* pn = p.num.data() + chn * planeSize;
            const float* pd = p.den.data() + chn * planeSize;
            for (std::size_t i = 0; i < planeSize; ++i) {
                num[offset + i] += pn[i];
                den[offset + i] += pd[i];
            }
        }
        out[chn].create(c.height, c.width, CV_32F);
        for (int y = 0; y < c.height; ++y) {
            float* row = out[chn].ptr<float>(y);
            const float* src = noisy[chn].ptr<float>(y);
            const std::size_t base = static_cast<std::size_t>(y) * c.width;
            for (int x = 0; x < c.width; ++x) row[x] = den[base + x] > 0.0f ? num[base + x] / den[base + x] : src[x];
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

void Bm3dHaar2dForward(float* block, int n)
{
    float tmp[3 * 32 * 32];
    switch (n) {
    case 2:
        Bm3dBlockForward<2>(block, 2, block, tmp);
        break;
    case 4:
        Bm3dBlockForward<4>(block, 4, block, tmp);
        break;
    case 8:
        Bm3dBlockForward<8>(block, 8, block, tmp);
        break;
    case 16:
        Bm3dBlockForward<16>(block, 16, block, tmp);
        break;
    case 32:
        Bm3dBlockForward<32>(block, 32, block, tmp);
        break;
    default:
        break; // a single coefficient is its own transform
    }
}

void Bm3dHaar2dInverse(float* block, int n)
{
    float tmp[3 * 32 * 32];
    switch (n) {
    case 2:
        Bm3dBlockInverse<2>(block, tmp);
        break;
    case 4:
        Bm3dBlockInverse<4>(block, tmp);
        break;
    case 8:
        Bm3dBlockInverse<8>(block, tmp);
        break;
    case 16:
        Bm3dBlockInverse<16>(block, tmp);
        break;
    case 32:
        Bm3dBlockInverse<32>(block, tmp);
        break;
    default:
        break;
    }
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
