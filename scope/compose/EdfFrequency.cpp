/*
 * Fuses the frames in one pass over running sums, so memory does not grow with their number. For
 * each frame that takes part, LowPassPixels makes a blurred copy, the difference between frame and
 * copy becomes a weight map, SmoothFocusMap spreads that map, and the toned colours join the sums
 * under their weight. The quotient of colour sums and weight totals finally passes through the
 * same filter into the output. One filter and its single plane serve the channels in turn, so the
 * transforms run one after another while EdfRowBands splits the row loops between them.
 */
#include "compose/EdfFrequency.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "win/PackedDib.h"

#include "ipex/FftwLock.h"
#include "ipex/Ipex.h"

namespace {

// Runs fn(first, end) over row bands on up to four threads; every row's values depend only on
// planes no band writes, so the result does not depend on the split.
template <class Fn> void EdfRowBands(int rows, Fn fn)
{
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    if (threads == 1 || rows < 64) {
        fn(0, rows);
        return;
    }
    std::vector<std::thread> helpers;
    // Rounded up so the bands cover every row: 65 rows on 4 threads give bands of 17, 17, 17 and
    // 14.
    const int band = (rows + threads - 1) / threads;
    // Starting a thread can throw. Helpers already running keep their bands; the first band
    // without one is helpers.size() + 1, because band 0 belongs to the calling thread.
    try {
        for (int t = 1; t < threads && t * band < rows; ++t)
            helpers.emplace_back([&fn, t, band, rows] { fn(t * band, std::min(rows, (t + 1) * band)); });
    } catch (...) {
        // Bands without a thread run here.
        for (int t = static_cast<int>(helpers.size()) + 1; t < threads && t * band < rows; ++t)
            fn(t * band, std::min(rows, (t + 1) * band));
    }
    fn(0, std::min(rows, band));
    for (std::thread& h : helpers) h.join();
}

// The tone table compresses the brightest values before averaging (255 becomes 247).
int Tone(int v) { return v <= 191 ? v : v - (v - 184) / 8; }

// The low-pass filter: frequency weights and the real-to-complex plans of one size. The
// weights are symmetric in frequency, so the half spectrum of a real plane carries all the
// filter needs and the inverse is real.
class EdfSpectralFilter {
public:
    // Only stores the sizes; Create must return 0 before Plane or LowPass is used.
    EdfSpectralFilter(int columns, int rows, EdfRunFlag* runFlag)
        : m_columns(columns), m_rows(rows), m_half(columns / 2 + 1), m_runFlag(runFlag)
    {
    }
    ~EdfSpectralFilter()
    {
        // FFTW's planner is not thread safe, and destroying a plan counts as planner work, so it
        // runs under the guard. The plans are null when Create stopped early, and fftwf_free
        // accepts null.
        FftwPlannerGuard hold;
        if (m_forward) fftwf_destroy_plan(m_forward);
        if (m_inverse) fftwf_destroy_plan(m_inverse);
        fftwf_free(m_spatial);
        fftwf_free(m_spectral);
    }
    // 0, or -1 when a plane or a plan could not be made.
    int Create()
    {
        const std::size_t n = static_cast<std::size_t>(m_rows) * m_columns;
        const std::size_t h = static_cast<std::size_t>(m_rows) * m_half;
        m_spatial = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
        m_spectral = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * h));
        try {
            m_weights.resize(h);
        } catch (...) {
            return -1;
        }
        if (!m_spatial || !m_spectral) return -1;
        {
            // Rows come first because FFTW takes the slowest-varying dimension first, matching the
            // index y * columns + x. FFTW_ESTIMATE plans without touching the arrays.
            FftwPlannerGuard hold;
            m_forward = fftwf_plan_dft_r2c_2d(m_rows, m_columns, m_spatial, m_spectral, FFTW_ESTIMATE);
            m_inverse = fftwf_plan_dft_c2r_2d(m_rows, m_columns, m_spectral, m_spatial, FFTW_ESTIMATE);
        }
        if (!m_forward || !m_inverse) return -1;
        for (int r = 0; r < m_rows; ++r)
            for (int c = 0; c < m_half; ++c) {
                // The spectrum is not shifted, so frequency zero sits at r = 0, c = 0, where M = N
                // = 1, rho = 1 - 0.65 = 0.35 and w = 1 - cos(0.35 * pi / 2), about 0.147. Squaring
                // M gives rows r and m_rows - r the same weight. Where sqrt(M * M + N * N) falls
                // below about 0.92, rho is negative and the weight is 0.
                const float M = 1.0f - static_cast<float>(r) * (2.0f / static_cast<float>(m_rows));
                const float N = 1.0f - static_cast<float>(c) * (2.0f / static_cast<float>(m_columns));
                const float rho = std::sqrt(M * M + N * N) / 1.4142135f - 0.65f;
                const float J = std::clamp(rho, 0.0f, 1.0f);
                float w = std::cos(J / 1.0f * 1.5707964f - 3.14159265f) + 1.0f;
                if (w < 0 || J > 1.0f) w = 0;
                m_weights[static_cast<std::size_t>(r) * m_half + c] = w;
            }
        // Dividing by the weight of frequency zero, about 0.147 at any size, keeps a plane's mean
        // brightness, apart from FFTW's rows x columns factor.
        const float w0 = m_weights[0];
        m_gain = w0 > 0.0009765625f ? 1.0f / w0 : 1.0f;
        return 0;
    }
    bool Running() const { return !m_runFlag || m_runFlag->load() != 0; }
    float* Plane() { return m_spatial; }
    // Replaces the plane by its low-pass copy times rows x columns; false when cancelled.
    bool LowPass()
    {
        // The inverse transform overwrites the plane, so the caller must refill Plane() before
        // each call. After a false return the plane may still hold the unfiltered values.
        fftwf_execute_dft_r2c(m_forward, m_spatial, m_spectral);
        if (!Running()) return false;
        const std::size_t h = static_cast<std::size_t>(m_rows) * m_half;
        for (std::size_t i = 0; i < h; ++i) {
            const float w = m_weights[i] * m_gain;
            m_spectral[i][0] *= w;
            m_spectral[i][1] *= w;
        }
        fftwf_execute_dft_c2r(m_inverse, m_spectral, m_spatial);
        return Running();
    }
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }

private:
    int m_columns, m_rows, m_half;
    EdfRunFlag* m_runFlag;
    float* m_spatial = nullptr;
    fftwf_complex* m_spectral = nullptr;
    fftwf_plan m_forward = nullptr;
    fftwf_plan m_inverse = nullptr;
    std::vector<float> m_weights;
    float m_gain = 1.0f;
};

// The low-pass copy of three channel planes (R, G, B per pixel) written as 24-bit pixels.
template <class Source> bool LowPassPixels(EdfSpectralFilter& filter, Source channel, std::uint8_t* out, int stride)
{
    const int w = filter.Columns(), h = filter.Rows();
    const float scale = 1.0f / static_cast<float>(static_cast<double>(w) * h);
    for (int ch = 0; ch < 3; ++ch) {
        float* plane = filter.Plane();
        // channel is called from several threads at once, so it may only read shared data.
        EdfRowBands(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) plane[static_cast<std::size_t>(y) * w + x] = channel(x, y, ch);
        });
        if (!filter.LowPass()) return false;
        // R, G, B into bytes 2, 1, 0.
        EdfRowBands(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < w; ++x) {
                    // Rounds to the nearest integer, 99.6 becoming 100; overshoot above 255 is
                    // clamped, and a negative value counts by its size.
                    const float v = std::fabs(plane[static_cast<std::size_t>(y) * w + x]) * scale + 0.5f;
                    row[3 * x + 2 - ch] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
                }
            }
        });
    }
    return true;
}

// Five passes of the 3 x 3 mean; border pixels take the mean of their part of the window,
// with the interior already replaced in this pass.
void SmoothFocusMap(std::vector<std::int32_t>& map, int w, int h)
{
    std::vector<std::int32_t> old(map.size());
    auto at = [w](std::vector<std::int32_t>& v, int x, int y) -> std::int32_t& {
        return v[static_cast<std::size_t>(y) * w + x];
    };
    for (int pass = 0; pass < 5; ++pass) {
        // After the swap `old` holds the last pass and `map` outdated values, which are all
        // replaced: the border by the copy below, the interior by the bands.
        old.swap(map);
        // The border's old values stay in `map` until the border pass below replaces them.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y == 0 || y == h - 1 || x == 0 || x == w - 1) at(map, x, y) = at(old, x, y);
        // Band row 0 stands for y = 1, so only interior rows are split. For h below 3 the range is
        // empty.
        EdfRowBands(h - 2, [&](int r0, int r1) {
            // Column sums of three rows, then three of them: the same nine values as the window.
            std::vector<std::int64_t> columns(static_cast<std::size_t>(w));
            for (int y = r0 + 1; y < r1 + 1; ++y) {
                for (int x = 0; x < w; ++x)
                    columns[static_cast<std::size_t>(x)] =
                        static_cast<std::int64_t>(at(old, x, y - 1)) + at(old, x, y) + at(old, x, y + 1);
                for (int x = 1; x < w - 1; ++x)
                    at(map, x, y) = static_cast<std::int32_t>((columns[static_cast<std::size_t>(x) - 1] +
                                                               columns[static_cast<std::size_t>(x)] +
                                                               columns[static_cast<std::size_t>(x) + 1]) /
                                                              9);
            }
        });
        // Reading from a copy makes the result independent of the order in which border pixels are
        // visited. With at least two pixels each way, a corner averages 4 values and an edge pixel
        // 6.
        std::vector<std::int32_t> mixed = map; // interior new, border old
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (y > 0 && y < h - 1 && x > 0 && x < w - 1) continue;
                std::int64_t s = 0;
                int n = 0;
                for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
                    for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx, ++n) s += at(mixed, xx, yy);
                at(map, x, y) = static_cast<std::int32_t>(s / n);
            }
    }
}

} // namespace

bool EdfFuseFrequency(const std::uint8_t* const* frames, std::uint32_t count, int width, int height,
                      std::uint8_t* output, EdfProgressCallback callback, void* context, EdfRunFlag* runFlag, int span)
{
    auto report = [&](int code) {
        if (callback) callback(nullptr, 0, 0, context, code);
    };
    // Maps steps onto the last `span` per cent of the bar. With 2 frames and span 90, x = 100
    // gives 90 * 100 / 1000 - 90 + 100 = 19.
    auto progress = [&](long long x) { report(static_cast<int>(span * x / (300LL * count + 400) - span + 100)); };
    auto running = [&] { return !runFlag || runFlag->load() != 0; };
    if (count == 0 || width <= 0 || height <= 0) {
        report(EdfCodeFailed);
        return false;
    }
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    const int stride = static_cast<int>(DibRowStride(width, 24));
    if (pixels >= (std::int64_t(1) << 30) || static_cast<std::int64_t>(stride) * height >= (std::int64_t(1) << 30)) {
        report(EdfCodeOutOfMemory);
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(pixels);
    const std::size_t blockBytes = static_cast<std::size_t>(stride) * height;
    std::vector<std::int32_t> map, total;
    std::vector<float> sums[3];
    std::vector<std::uint8_t> lowPass, aligned;
    std::unique_ptr<EdfSpectralFilter> filter;
    try {
        map.assign(n, 0);
        total.assign(n, 0);
        for (auto& s : sums) s.assign(n, 0.0f);
        lowPass.assign(blockBytes, 0);
        aligned.assign(blockBytes, 0);
        filter = std::make_unique<EdfSpectralFilter>(width, height, runFlag);
    } catch (...) {
        report(EdfCodeOutOfMemory);
        return false;
    }
    if (filter->Create() != 0) {
        report(EdfCodeOutOfMemory);
        return false;
    }
    if (!running()) {
        report(EdfCodeCancelled);
        return false;
    }
    progress(100);
    std::uint32_t alignedCount = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        if (!running()) {
            report(EdfCodeCancelled);
            return false;
        }
        const std::uint8_t* frame = frames[j];
        // Frame 0 is the reference and is read in place. The others are copied first, so
        // registration works on the copy and the caller's pixels stay as they were.
        if (j > 0) {
            std::memcpy(aligned.data(), frames[j], blockBytes);
            // A frame that cannot be registered is left out of sums and totals, and the loop goes
            // on with the next.
            if (IpexAlignToReference(aligned.data(), frames[0], width, height) < 0) continue;
            ++alignedCount;
            frame = aligned.data();
        }
        const auto own = [&](int x, int y, int ch) {
            return static_cast<float>(frame[static_cast<std::size_t>(y) * stride + 3 * x + 2 - ch]);
        };
        if (!LowPassPixels(*filter, own, lowPass.data(), stride)) {
            report(EdfCodeCancelled);
            return false;
        }
        progress(300LL * j + 200);
        progress(300LL * j + 300);
        EdfRowBands(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* a = frame + static_cast<std::size_t>(y) * stride;
                const std::uint8_t* l = lowPass.data() + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < width; ++x) {
                    std::int32_t e = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int v = a[3 * x + c], d = v - l[3 * x + c];
                        // Roughly the squared detail, lowered where a bright pixel exceeds its
                        // blurred copy and raised where it falls short. v = 100 against 90 gives
                        // 10 * (10 - 1) = 90; against 98 it gives 2 * 1 = 2, which is under the
                        // threshold and adds nothing.
                        const int ec = d * (d - v / 64);
                        if (ec >= 4) e += ec;
                    }
                    map[static_cast<std::size_t>(y) * width + x] = e;
                }
            }
        });
        if (!running()) {
            report(EdfCodeCancelled);
            return false;
        }
        SmoothFocusMap(map, width, height);
        EdfRowBands(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* a = frame + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < width; ++x) {
                    const std::size_t k = static_cast<std::size_t>(y) * width + x;
                    // A weight of at least 1 keeps total above 0 where no frame shows detail, so
                    // the division in `average` is always defined.
                    const std::int32_t m = map[k] == 0 ? 1 : map[k];
                    total[k] += m;
                    sums[0][k] += static_cast<float>(Tone(a[3 * x + 2]) * static_cast<std::int64_t>(m));
                    sums[1][k] += static_cast<float>(Tone(a[3 * x + 1]) * static_cast<std::int64_t>(m));
                    sums[2][k] += static_cast<float>(Tone(a[3 * x]) * static_cast<std::int64_t>(m));
                }
            }
        });
        progress(300LL * j + 400);
    }
    // Nothing was registered onto frame 0, which is also the case when count is 1, so the call
    // ends as failed.
    if (alignedCount == 0) {
        report(EdfCodeFailed);
        return false;
    }
    const auto average = [&](int x, int y, int ch) {
        const std::size_t k = static_cast<std::size_t>(y) * width + x;
        return sums[ch][k] / static_cast<float>(total[k]);
    };
    // The average goes through the same low-pass step as the frames. A cancel between channels
    // leaves `output` partly written.
    if (!LowPassPixels(*filter, average, output, stride)) {
        report(EdfCodeCancelled);
        return false;
    }
    // Success sends only 100 here; the final code 0 with the result is left to the caller.
    report(100);
    return true;
}
