/*
 * Filters and turns whole images held in memory, and picks out the hot pixels of dark frames. The
 * work sits in templates over the sample type; the PL_ functions pass their pointers on, so 8-bit
 * and 16-bit images run the same code with a different row pitch. Sharpening blurs first and then
 * compares each pixel with its blurred copy, while mirroring top to bottom reuses the row flip.
 * The PLContext methods read the stored dark fields, replace hotPixelList, and size the scratch
 * buffer for rotation.
 */
#include "pipeline/PixelKernels.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "pipeline/Demosaic.h"
#include "pipeline/PipelineContext.h"
#include "pipeline/ToneCurves.h"

namespace {

// The pitch counts samples of T, not bytes: callers add it straight to T pointers and multiply by
// sizeof(T) only for memcpy.
template <typename T> long long KernelPitch(int width, int spp)
{
    return sizeof(T) == 1 ? PL_Pitch8(width, spp) : PL_Pitch16(width, spp);
}

// Separable blur of `channels` samples of each pixel, stepping spp samples a pixel.
template <typename T> void BlurImpl(const T* src, T* dst, T* tmp, int spp, int width, int height, int k, int channels)
{
    // An even k is refused here because PL_GaussianWeights would then write nothing, leaving zero
    // weights and a division by zero below.
    if (!src || !dst || !tmp || width <= 0 || height <= 0 || spp <= 0 || k < 1 || !(k & 1)) return;
    std::vector<double> w(static_cast<std::size_t>(k));
    PL_GaussianWeights(w.data(), k);
    const int r = k / 2;
    const long long pitch = KernelPitch<T>(width, spp);
    // The row pass finishes tmp before dst is touched, so src and dst may be the same image. tmp
    // must be separate from both, since each pass still reads neighbours of samples it has already
    // written.
    for (int y = 0; y < height; ++y) {
        const T* row = src + y * pitch;
        T* out = tmp + y * pitch;
        for (int x = 0; x < width; ++x) {
            // Taps t0..t1 are those that land inside the row. With width 10 and k = 5 (r = 2), x =
            // 0 uses taps 2..4 and x = 9 uses taps 0..2; either way V is 0.6875, and dividing by
            // it keeps a flat area flat up to the border.
            const int t0 = x - r < 0 ? r - x : 0;
            const int t1 = x + r >= width ? r + (width - 1 - x) : k - 1;
            double V = 0;
            for (int t = t0; t <= t1; ++t) V += w[t];
            for (int c = 0; c < channels; ++c) {
                double S = 0;
                for (int t = t0; t <= t1; ++t) S += w[t] * row[(x + t - r) * spp + c];
                // Weights and samples are not negative, so adding 0.5 before the truncating cast
                // rounds to the nearest value.
                out[x * spp + c] = static_cast<T>(S / V + 0.5);
            }
        }
    }
    // The column pass does the same clipping vertically. V depends only on y, so it is summed once
    // per row. Samples from index `channels` upwards are written in neither tmp nor dst.
    for (int y = 0; y < height; ++y) {
        const int t0 = y - r < 0 ? r - y : 0;
        const int t1 = y + r >= height ? r + (height - 1 - y) : k - 1;
        double V = 0;
        for (int t = t0; t <= t1; ++t) V += w[t];
        T* out = dst + y * pitch;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double S = 0;
                for (int t = t0; t <= t1; ++t) S += w[t] * tmp[(y + t - r) * pitch + x * spp + c];
                out[x * spp + c] = static_cast<T>(S / V + 0.5);
            }
    }
}

// Adds amount percent of the difference between a sample and its blurred value. blur is complete
// before dst is written and each output needs only its own position in orig and blur, so dst may
// be orig. A fourth sample is not written and keeps what dst held.
template <typename T>
void UnsharpImpl(const T* orig, T* dst, T* blur, T* tmp, int spp, unsigned bits, int width, int height, int amount,
                 int radius, unsigned threshold)
{
    if (!orig || !dst || !blur || !tmp || width <= 0 || height <= 0 || spp <= 0) return;
    BlurImpl(orig, blur, tmp, spp, width, height, 2 * radius + 1, spp < 3 ? spp : 3);
    // `bits` matters only for 16-bit samples, where it sets the clamp: 10 bits give maxv 1023. For
    // 8-bit samples the limit is 255 whatever is passed.
    const unsigned b = sizeof(T) == 1 ? 8 : (bits < 1 ? 1 : (bits > 16 ? 16 : bits));
    const int maxv = static_cast<int>((1u << b) - 1);
    const long long pitch = KernelPitch<T>(width, spp);
    const int channels = spp < 3 ? spp : 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const long long i = y * pitch + static_cast<long long>(x) * spp + c;
                const int o = orig[i];
                const int d = o - blur[i];
                // Differences up to and including the threshold leave the sample alone. With o =
                // 100, blur 90, amount 150 and threshold 5, d = 10 and the result is 115; with
                // threshold 10 it stays 100. The product is taken in long long because amount * d
                // may not fit an int.
                const int v = (d > 0 ? d : -d) > static_cast<int>(threshold)
                                  ? o + static_cast<int>(static_cast<long long>(amount) * d / 100)
                                  : o;
                dst[i] = static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v));
            }
}

// Swaps rows from the outside in through a one-row buffer, padding included. With height 5, rows 0
// and 4 and rows 1 and 3 change places and row 2 stays.
template <typename T> void FlipRowsImpl(int width, int height, T* image, int spp)
{
    if (!image || width <= 0 || height <= 1 || spp <= 0) return;
    const long long pitch = KernelPitch<T>(width, spp);
    std::vector<T> row(static_cast<std::size_t>(pitch));
    for (int i = 0; i < height / 2; ++i) {
        T* a = image + i * pitch;
        T* b = image + (height - 1 - i) * pitch;
        std::memcpy(row.data(), a, pitch * sizeof(T));
        std::memcpy(a, b, pitch * sizeof(T));
        std::memcpy(b, row.data(), pitch * sizeof(T));
    }
}

// The two flag bits act independently, and with both set the left-right pass runs first. That pass
// moves at most three samples a pixel, so a fourth stays in its column, whereas the row flip
// carries it along.
template <typename T> void MirrorImpl(int flags, int width, int height, T* image, int spp)
{
    if (!image || width <= 0 || height <= 0 || spp <= 0) return;
    if (flags & 1) {
        const long long pitch = KernelPitch<T>(width, spp);
        const int channels = spp < 3 ? spp : 3;
        for (int y = 0; y < height; ++y) {
            T* row = image + y * pitch;
            for (int j = 0; j < width / 2; ++j)
                for (int c = 0; c < channels; ++c) std::swap(row[j * spp + c], row[(width - 1 - j) * spp + c]);
        }
    }
    if (flags & 2) FlipRowsImpl(width, height, image, spp);
}

// Turns the image by writing it back from scratch under a new pitch. Callers must treat width and
// height as exchanged afterwards. The image buffer has to hold the larger of both layouts: a 4 x 3
// image of single bytes takes 12 bytes before the turn and 16 after it, as rows of 3 are padded to
// 4.
template <typename T> void QuarterImpl(T* image, T* scratch, int width, int height, int spp, bool right)
{
    if (!image || !scratch || width <= 0 || height <= 0 || spp <= 0) return;
    const long long pitch = KernelPitch<T>(width, spp);
    const long long outPitch = KernelPitch<T>(height, spp);
    // The copy must come first: old and new layouts share the same memory, so direct writes would
    // overwrite pixels not yet read.
    std::memcpy(scratch, image, static_cast<std::size_t>(pitch * height) * sizeof(T));
    for (int i = 0; i < height; ++i) {
        const T* src = scratch + i * pitch;
        for (int j = 0; j < width; ++j) {
            // For a 3 x 2 image, pixel (row 0, column 0) goes to row 2, column 0 on a right turn
            // and to row 0, column 1 on a left turn. Padding of the new rows is not written.
            const long long row = right ? width - 1 - j : j;
            const long long col = right ? i : height - 1 - i;
            std::memcpy(image + row * outPitch + col * spp, src + static_cast<long long>(j) * spp, spp * sizeof(T));
        }
    }
}

// Exchanges each pixel with its opposite through the centre, all spp samples of it, so no scratch
// is needed and the row layout stays the same.
template <typename T> void HalfImpl(T* image, int width, int height, int spp)
{
    if (!image || width <= 0 || height <= 0 || spp <= 0) return;
    const long long pitch = KernelPitch<T>(width, spp);
    const auto swapPixel = [spp](T* a, T* b) {
        for (int c = 0; c < spp; ++c) std::swap(a[c], b[c]);
    };
    for (int i = 0; i < height / 2; ++i) {
        T* a = image + i * pitch;
        T* b = image + (height - 1 - i) * pitch;
        for (int j = 0; j < width; ++j) swapPixel(a + j * spp, b + (width - 1 - j) * spp);
    }
    // With an odd height the middle row is its own partner. It is reversed over half its width
    // only, as going on would swap the pixels back.
    if (height & 1) {
        T* m = image + (height / 2) * pitch;
        for (int j = 0; j < width / 2; ++j) swapPixel(m + j * spp, m + (width - 1 - j) * spp);
    }
}

// Hot pixels of a raw dark frame: interior samples whose weighted value stands more than
// 16 (in 8-bit units) above the frame's weighted mean.
template <typename T> void BuildHotListImpl(PLContext& c, int width, int height, const T* dark)
{
    // Each build replaces the list: pixels that healed drop out, and repeated one-pushes
    // do not pile up copies.
    c.hotPixelList.clear();
    // The list is already empty here, so a missing dark frame means no hot pixels rather than the
    // previous ones.
    if (!dark || width <= 0 || height <= 0) return;
    // Weights are indexed by 2 * (x & 1) + (y & 1), the position in the 2 x 2 colour cell. A
    // monochrome sensor keeps weight 1 throughout.
    double weight[4] = {1, 1, 1, 1};
    if (c.colour) {
        static const double kClassWeight[3] = {0.114, 0.587, 0.299};
        for (int i = 0; i < 4; ++i) weight[i] = kClassWeight[BayerClassTable[4 * (c.bayerOrder & 3) + i]];
    }
    // Brings deeper samples to 8-bit units: 12 bits give 16, so an unweighted sample of 480 counts
    // as 30 and is listed when the mean is below 14.
    const double scale = c.sampleBits > 8 ? static_cast<double>(1u << (c.sampleBits - 8)) : 1.0;
    double S = 0;
    // Raw rows are addressed as y * width + x, without the padding that image rows have.
    for (int y = 2; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x)
            S += weight[2 * (x & 1) + (y & 1)] * dark[static_cast<long long>(y) * width + x];
    const double mean = S / (static_cast<double>(width) * height) / scale;
    // A mean above 64 is too bright for this test, and the list stays empty.
    if (mean > 64 || height <= 4) return;
    for (int y = 2; y < height - 2; ++y)
        for (int x = 2; x < width - 2; ++x)
            if (weight[2 * (x & 1) + (y & 1)] * dark[static_cast<long long>(y) * width + x] / scale > mean + 16) {
                // The list is flat, x followed by y, so it holds two entries per pixel.
                // Coordinates have to fit 16 bits.
                c.hotPixelList.push_back(static_cast<std::uint16_t>(x));
                c.hotPixelList.push_back(static_cast<std::uint16_t>(y));
            }
}

} // namespace

// Uses fixed tables up to 7 taps and a sampled Gaussian beyond, then scales by the sum.
void PL_GaussianWeights(double* weights, int n)
{
    if (!weights || n <= 0 || !(n & 1)) return;
    static const double k3[] = {0.25, 0.5, 0.25};
    static const double k5[] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
    static const double k7[] = {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125};
    if (n == 1) {
        weights[0] = 1;
        return;
    }
    if (n <= 7) {
        const double* fixed = n == 3 ? k3 : (n == 5 ? k5 : k7);
        std::memcpy(weights, fixed, sizeof(double) * n);
    } else {
        // sigma grows with the kernel: n = 9 gives c = 4 and sigma = 1.7, so the outermost weight
        // is about 0.063 of the centre one.
        const double c = (n - 1) * 0.5, sigma = (c - 1) * 0.3 + 0.8;
        const double f = -0.5 / (sigma * sigma);
        for (int i = 0; i < n; ++i) weights[i] = std::exp((i - c) * f * (i - c));
    }
    // The fixed tables already sum to exactly 1 and pass through unchanged; the exponentials need
    // the scaling.
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += weights[i];
    const double inv = 1 / sum;
    for (int i = 0; i < n; ++i) weights[i] *= inv;
}

// Needs spp of at least 3, because samples 0..2 of each pixel are read and written.
void PL_GaussianBlurRgb(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* tmp, int spp, int width, int height,
                        int k)
{
    BlurImpl(src, dst, tmp, spp, width, height, k, 3);
}
void PL_GaussianBlurRgb16(const std::uint16_t* src, std::uint16_t* dst, std::uint16_t* tmp, int spp, int width,
                          int height, int k)
{
    BlurImpl(src, dst, tmp, spp, width, height, k, 3);
}
void PL_GaussianBlurGrey(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* tmp, int spp, int width, int height,
                         int k)
{
    BlurImpl(src, dst, tmp, spp, width, height, k, 1);
}
void PL_GaussianBlurGrey16(const std::uint16_t* src, std::uint16_t* dst, std::uint16_t* tmp, int spp, int width,
                           int height, int k)
{
    BlurImpl(src, dst, tmp, spp, width, height, k, 1);
}

void PL_UnsharpMaskRgb(const std::uint8_t* orig, std::uint8_t* dst, std::uint8_t* blur, std::uint8_t* tmp, int spp,
                       unsigned bits, int width, int height, int amount, int radius, unsigned threshold)
{
    UnsharpImpl(orig, dst, blur, tmp, spp, bits, width, height, amount, radius, threshold);
}
void PL_UnsharpMaskRgb16(const std::uint16_t* orig, std::uint16_t* dst, std::uint16_t* blur, std::uint16_t* tmp,
                         int spp, unsigned bits, int width, int height, int amount, int radius, unsigned threshold)
{
    UnsharpImpl(orig, dst, blur, tmp, spp, bits, width, height, amount, radius, threshold);
}

void PL_ApplyMirror(int flags, int width, int height, std::uint8_t* image, int spp)
{
    MirrorImpl(flags, width, height, image, spp);
}
void PL_ApplyMirror16(int flags, int width, int height, std::uint16_t* image, int spp)
{
    MirrorImpl(flags, width, height, image, spp);
}
void PL_FlipRows(int width, int height, std::uint8_t* image, int spp) { FlipRowsImpl(width, height, image, spp); }
void PL_FlipRows16(int width, int height, std::uint16_t* image, int spp) { FlipRowsImpl(width, height, image, spp); }

void PL_RotateQuarterRight(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int spp)
{
    QuarterImpl(image, scratch, width, height, spp, true);
}
void PL_RotateQuarterRight16(std::uint16_t* image, std::uint16_t* scratch, int width, int height, int spp)
{
    QuarterImpl(image, scratch, width, height, spp, true);
}
void PL_RotateQuarterLeft(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int spp)
{
    QuarterImpl(image, scratch, width, height, spp, false);
}
void PL_RotateQuarterLeft16(std::uint16_t* image, std::uint16_t* scratch, int width, int height, int spp)
{
    QuarterImpl(image, scratch, width, height, spp, false);
}
void PL_RotateHalf(std::uint8_t* image, int width, int height, int spp) { HalfImpl(image, width, height, spp); }
void PL_RotateHalf16(std::uint16_t* image, int width, int height, int spp) { HalfImpl(image, width, height, spp); }

// Reserves room for the largest of the processed, current and maximum frame sizes in either
// orientation. The sizes, bytesPerPixel and wide must be set before the first call, since a buffer
// that exists is not resized here.
void PLContext::AllocRotateScratch()
{
    if (!rotateScratch.empty()) return;
    const int bpp = bytesPerPixel;
    // Row padding makes the two orientations differ: 5 x 3 with one sample a pixel needs 6 * 3 =
    // 18 samples upright and 4 * 5 = 20 turned, so 20 is taken.
    const auto image = [bpp](long long w, long long h) {
        const long long a = PL_Pitch16(static_cast<int>(w), bpp) * h, b = PL_Pitch16(static_cast<int>(h), bpp) * w;
        return a > b ? a : b;
    };
    long long n = image(processedWidth, processedHeight);
    n = std::max(n, image(frameWidth, frameHeight));
    n = std::max(n, image(maxWidth, maxHeight));
    // Samples: bytes in the 8-bit form, 16-bit values in the other (PL_Pitch16 is never
    // smaller than the byte pitch's need in samples).
    rotateScratch.resize(static_cast<std::size_t>(n + 4) * (wide ? 2 : 1));
}

void PLContext::BuildHotPixelList(int width, int height)
{
    if (wide) {
        BuildHotPixelList16(width, height);
        return;
    }
    // A dark field smaller than the frame is passed on as null, which clears the list instead of
    // reading past the buffer.
    const bool enough =
        darkField1.size() >= static_cast<std::size_t>(width > 0 && height > 0 ? width : 0) * (height > 0 ? height : 0);
    BuildHotListImpl(*this, width, height, enough ? darkField1.data() : nullptr);
}

void PLContext::BuildHotPixelList16(int width, int height)
{
    // darkField1 is a byte buffer, hence the factor 2: a 640 x 480 frame needs 614400 bytes.
    const std::size_t need = static_cast<std::size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 2;
    const bool enough = darkField1.size() >= need;
    BuildHotListImpl(*this, width, height,
                     enough ? reinterpret_cast<const std::uint16_t*>(darkField1.data()) : nullptr);
}

// Works on three consecutive planes, red, green and blue, not on interleaved pixels. Too small a
// buffer leaves the list empty.
void PLContext::BuildHotPixelListRgb(int width, int height)
{
    hotPixelList.clear();
    if (width <= 0 || height <= 0) return;
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    if (darkField3.size() < 3 * plane) return;
    const std::uint8_t* red = darkField3.data();
    const std::uint8_t* green = red + plane;
    const std::uint8_t* blue = green + plane;
    const auto luma = [&](std::size_t i) { return 0.299 * red[i] + 0.587 * green[i] + 0.114 * blue[i]; };
    double S = 0;
    // Only a one-pixel border is skipped here, against two for raw frames.
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) S += luma(static_cast<std::size_t>(y) * width + x);
    double mean = S / static_cast<double>(plane);
    if (sampleBits > 8) mean /= static_cast<double>(1u << (sampleBits - 8));
    if (mean > 64) return;
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
            if (luma(static_cast<std::size_t>(y) * width + x) > mean + 16) {
                hotPixelList.push_back(static_cast<std::uint16_t>(x));
                hotPixelList.push_back(static_cast<std::uint16_t>(y));
            }
}
