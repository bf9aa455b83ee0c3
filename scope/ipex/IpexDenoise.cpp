/*
 * Picks the reference frame of a focus stack by entropy, and denoises or resizes bitmaps through
 * OpenCV and Bm3dDenoise. The entry functions check their arguments first and then work inside
 * IpexGuard, which turns exceptions into status codes. The image functions write into a matrix
 * wrapped round the bitmap's pixels. That reaches the bitmap only while the output keeps the
 * wrapper's size and type, because OpenCV would otherwise give the matrix new memory.
 */
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "ipex/Bm3d.h"
#include "ipex/IpexMat.h"

// Computes the Shannon entropy of each frame's grey histogram and answers the index of the frame
// nearest the mean. Entropies of 5.0, 6.0 and 7.6 have the mean 6.2, so index 1 is chosen.
int IpexEdfReferenceImpl(const BYTE* const* frames, unsigned count, int width, int height)
{
    if (count < 2) return 0;
    std::vector<double> entropy(count);
    const float pixels = static_cast<float>(width) * static_cast<float>(height);
    for (unsigned i = 0; i < count; ++i) {
        cv::Mat bgr = IpexBitsToMat(frames[i], width, height);
        cv::Mat grey, hist;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        const int channels[] = {0};
        const int bins[] = {256};
        const float range[] = {0.0f, 256.0f};
        const float* ranges[] = {range};
        cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, bins, ranges);
        // Turns counts into probabilities that sum to 1, which the entropy formula needs.
        hist /= pixels;
        double e = 0.0;
        for (int b = 0; b < 256; ++b) {
            const float p = hist.at<float>(b);
            // Empty bins are skipped because 0 * log(0) would make the sum NaN. Two bins of 0.5
            // each give an entropy of 1 bit.
            if (p > 0.0f) e += -static_cast<double>(p) * std::log(p) / std::log(2.0);
        }
        entropy[i] = e;
    }
    double mean = 0.0;
    for (double e : entropy) mean += e;
    mean /= count;
    unsigned best = 0;
    // The strict comparison keeps the earliest frame when two are equally near the mean.
    for (unsigned i = 1; i < count; ++i)
        if (std::fabs(mean - entropy[i]) < std::fabs(mean - entropy[best])) best = i;
    return static_cast<int>(best);
}

IpexResult IpexEdfReference(const BYTE* const* frames, unsigned count, int width, int height)
{
    // This comes before the pointer checks, so fewer than two frames answer index 0 even when
    // frames is null.
    if (count < 2) return 0;
    if (!frames || width < 1 || height < 1) return IpexFailed;
    for (unsigned i = 0; i < count; ++i)
        if (!frames[i]) return IpexFailed;
    return IpexGuard([&] { return IpexEdfReferenceImpl(frames, count, width, height); });
}

IpexResult IpexNlMeansDenoise(PackedDib dib, int templateWindowSize, float h, float hColor, int searchWindowSize)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 8 && bits != 24) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        if (IpexOpenClAvailable()) {
            cv::UMat device;
            pixels.copyTo(device);
            if (bits == 24)
                cv::fastNlMeansDenoisingColored(device, pixels, h, hColor, templateWindowSize, searchWindowSize);
            else
                cv::fastNlMeansDenoising(device, pixels, h, templateWindowSize, searchWindowSize);
        } else {
            // The wrapper shares the bitmap's memory, so a separate source keeps already filtered
            // pixels from being read as input.
            const cv::Mat copy = pixels.clone();
            if (bits == 24)
                cv::fastNlMeansDenoisingColored(copy, pixels, h, hColor, templateWindowSize, searchWindowSize);
            else
                cv::fastNlMeansDenoising(copy, pixels, h, templateWindowSize, searchWindowSize);
        }
        return IpexOk;
    });
}

IpexResult IpexBm3dDenoise(PackedDib dib, int templateWindowSize, float h, int searchWindowSize)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    // Deep images are refused rather than turned grey through their first channel.
    if (dib->biBitCount != 8 && dib->biBitCount != 24) return IpexFailed;
    if (!Bm3dParamsValid(h, templateWindowSize, searchWindowSize)) return IpexFailed;
    // At least one whole template must fit: a template of 8 refuses an image 7 pixels wide.
    if (dib->biWidth < templateWindowSize || dib->biHeight < templateWindowSize) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        // Works from its own float copy and writes the pixels only at the very end.
        Bm3dDenoise(pixels, pixels, h, templateWindowSize, searchWindowSize, Bm3dSteps::All);
        return IpexOk;
    });
}

IpexResult IpexResize(ConstPackedDib src, PackedDib dst)
{
    if (!DibHeaderValid(src) || !DibHeaderValid(dst)) return IpexFailed;
    const int bits = src->biBitCount;
    // Success here means that dst was left untouched, whatever its own bit count is.
    if (bits == 1 || bits == 4 || bits == 8) return IpexOk; // palette images resample themselves
    if (dst->biBitCount != bits) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat from = IpexWrapDib(const_cast<PackedDib>(src));
        cv::Mat to = IpexWrapDib(dst);
        const long long srcPixels = static_cast<long long>(src->biWidth) * src->biHeight;
        const long long dstPixels = static_cast<long long>(dst->biWidth) * dst->biHeight;
        // The total pixel counts decide: 400 x 300 to 200 x 150 averages areas, the reverse
        // interpolates cubically, and equal counts take the area filter.
        const int interpolation = srcPixels >= dstPixels ? cv::INTER_AREA : cv::INTER_CUBIC;
        // Equal bit counts give both wrappers the same type, so resize writes straight into the
        // pixels of dst.
        cv::resize(from, to, to.size(), 0.0, 0.0, interpolation);
        return IpexOk;
    });
}
