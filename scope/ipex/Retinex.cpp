/*
 * Applies three tone and noise filters to a packed DIB in place: a multi-scale retinex, a local
 * gamma correction and an adaptive Wiener smoothing. Each entry function checks the header and bit
 * depth, wraps the DIB's pixels as a cv::Mat, runs its Impl into a separate matrix and copies back
 * only once that has finished. For colour input the filters rework a single brightness plane, V of
 * HSV or Y of YCrCb, and merge it with the untouched colour planes. The retinex also relies on
 * helpers for the log ratio, the percentile stretch and the tone weights.
 */
#include "ipex/Retinex.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ipex/IpexMat.h"

// Result is log(x) minus log(local Gaussian average): 0 where a pixel equals its surroundings,
// positive where it is brighter. The empty Size lets OpenCV derive the kernel from sigma. Both
// inputs are floored at 1 so that black pixels never reach log(0).
cv::Mat SingleScaleRetinex(const cv::Mat& x, double sigma)
{
    cv::Mat blurred, a, b;
    cv::GaussianBlur(x, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::log(cv::max(x, 1.0), a);
    cv::log(cv::max(blurred, 1.0), b);
    return a - b;
}

// Gaussian bell over the pixel value, 1 at mu and falling with distance: with s = 32, a value 32
// away from mu gets exp(-0.5), about 0.61.
cv::Mat RetinexWeight(const cv::Mat& x, double mu, double s)
{
    const float k = static_cast<float>(1.0 / (2.0 * s * s));
    cv::Mat d = x - mu, out;
    cv::multiply(d, d, d);
    cv::exp(d * -static_cast<double>(k), out);
    return out;
}

// Maps the range between two percentiles linearly to 0..255 and clips the rest; low and high are
// percentages cut from the bottom and the top. All channels share one sorted list and so one
// range. x must be non-empty and continuous, because reshape to one row fails otherwise.
cv::Mat StretchPercentiles(const cv::Mat& x, double low, double high)
{
    cv::Mat flat = x.reshape(1, 1).clone();
    cv::Mat sorted;
    cv::sort(flat, sorted, cv::SORT_EVERY_ROW | cv::SORT_ASCENDING);
    sorted.convertTo(sorted, CV_64F);
    const int n = static_cast<int>(sorted.total());
    // With n = 1000 and both cuts at 1 percent, iLo is 10 and iHi is 989, leaving ten samples
    // outside at each end.
    const int iLo = static_cast<int>(std::floor(static_cast<float>(n) * static_cast<float>(low) / 100.0f));
    const int iHi = n - static_cast<int>(std::floor(static_cast<float>(n) * static_cast<float>(high) / 100.0f)) - 1;
    const double lo = sorted.at<double>(std::clamp(iLo, 0, n - 1));
    const double hi = sorted.at<double>(std::clamp(iHi, 0, n - 1));
    cv::Mat out(x.size(), CV_64FC(x.channels()));
    // A flat plane, or cuts that meet or cross, leaves no range to divide by, so the output is the
    // constant hi, unscaled.
    if (lo >= hi) {
        out.setTo(hi);
        return out;
    }
    cv::Mat xd;
    x.convertTo(xd, CV_64F);
    out = (xd - lo) * (255.0 / (hi - lo));
    out.setTo(0.0, xd < lo);
    out.setTo(255.0, xd > hi);
    return out;
}

// Expects brightness on a 0..255 scale, in 8-bit or float, since the weight centres below are
// fixed on it.
void AmsrRetinexImpl(const cv::Mat& src, cv::Mat& dst)
{
    const bool colour = src.channels() == 3;
    std::vector<cv::Mat> planes;
    cv::Mat v;
    if (colour) {
        cv::Mat hsv;
        cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
        hsv.convertTo(hsv, CV_64FC3);
        cv::split(hsv, planes);
        v = planes[2];
    } else {
        src.convertTo(v, CV_64F);
    }
    const cv::Mat n1 = StretchPercentiles(SingleScaleRetinex(v, 15.0));
    const cv::Mat n2 = StretchPercentiles(SingleScaleRetinex(v, 80.0));
    const cv::Mat n3 = StretchPercentiles(SingleScaleRetinex(v, 250.0));
    const cv::Mat wa = RetinexWeight(v, 32, 32), wb = RetinexWeight(v, 96, 32), wc = RetinexWeight(v, 160, 32);
    // The widest scale serves both ends of the tone range, centred on 32 and 224.
    const cv::Mat wd = cv::max(wa, RetinexWeight(v, 224, 32));
    // The 1.0 is the weight of the original v, which also keeps the divisor at 1 or more. At v =
    // 96, wb is 1 and wc and wd are about 0.14 each, so v and n1 contribute about 44 percent each.
    const cv::Mat sum = 1.0 + wb + wc + wd;
    cv::Mat out = v / sum + wb.mul(n1) / sum + wc.mul(n2) / sum + wd.mul(n3) / sum;
    if (colour) {
        planes[2] = out;
        cv::Mat hsv;
        cv::merge(planes, hsv);
        // Must return to the depth of src: 8-bit and float HSV use different hue and saturation
        // ranges, and these planes still hold the ones made by the first conversion.
        hsv.convertTo(hsv, src.depth() == CV_8U ? CV_8UC3 : CV_32FC3);
        cv::cvtColor(hsv, dst, cv::COLOR_HSV2BGR);
    } else {
        out.convertTo(dst, CV_8U);
    }
}

void LocalColorCorrectionImpl(const cv::Mat& src, cv::Mat& dst, int p)
{
    const bool colour = src.channels() == 3;
    std::vector<cv::Mat> planes;
    cv::Mat v;
    if (colour) {
        cv::Mat hsv;
        cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
        cv::split(hsv, planes);
        planes[2].convertTo(v, CV_32F, 1.0 / 255.0);
    } else {
        src.convertTo(v, CV_32F, 1.0 / 255.0);
    }
    // Always odd, as GaussianBlur requires, for p of 0 or more. With p = 10 and a shorter side of
    // 401 it is 20 * 2 + 1 = 41; p = 0 gives 1, which means no blur.
    const int k = (p * (std::min(src.cols, src.rows) - 1) / 200) * 2 + 1;
    cv::Mat m;
    cv::GaussianBlur(v, m, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
    // Moves the local mean from 0..1 to -1..1, so the exponent 2^m below runs from 0.5 in dark
    // surroundings to 2 in bright ones. A pixel of 0.25 becomes 0.5 in the first case and 0.0625
    // in the second.
    m = 2.0 * m - 1.0;
    for (int y = 0; y < v.rows; ++y) {
        float* pv = v.ptr<float>(y);
        const float* pm = m.ptr<float>(y);
        for (int x = 0; x < v.cols; ++x) {
            const float e = static_cast<float>(std::pow(2.0, static_cast<double>(pm[x])));
            pv[x] = std::pow(pv[x], e);
        }
    }
    cv::Mat v8;
    cv::Mat(cv::min(cv::max(v, 0.0), 1.0)).convertTo(v8, CV_8U, 255.0);
    if (colour) {
        planes[2] = v8;
        cv::Mat hsv;
        cv::merge(planes, hsv);
        cv::cvtColor(hsv, dst, cv::COLOR_HSV2BGR);
    } else {
        v8.copyTo(dst);
    }
}

void AdaptiveWienerImpl(const cv::Mat& src, int bitCount, cv::Mat& dst)
{
    const bool colour = src.channels() == 3;
    std::vector<cv::Mat> planes;
    cv::Mat x;
    // Bits per channel: 24 gives 8, hence a scale of 256.
    const int bits = colour ? bitCount / 3 : bitCount;
    const double scale = static_cast<double>(1u << bits);
    if (colour) {
        // A converted copy: the caller's pixels stay as they were until a whole result exists.
        cv::Mat ycc;
        cv::cvtColor(src, ycc, cv::COLOR_BGR2YCrCb);
        cv::split(ycc, planes);
        planes[0].convertTo(x, CV_32F, 1.0 / scale);
    } else {
        src.convertTo(x, CV_32F, 1.0 / scale);
    }
    const cv::Mat kernel = cv::Mat::ones(5, 5, CV_32F);
    cv::Mat mean, meanSq;
    cv::filter2D(x, mean, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
    mean /= 25.0;
    cv::filter2D(x.mul(x), meanSq, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
    meanSq /= 25.0;
    // Local variance over the 5x5 window, as the mean of squares minus the square of the mean.
    const cv::Mat var = meanSq - mean.mul(mean);
    // The noise level is estimated as the average local variance of the whole plane, so detail is
    // kept only where variance is above that average.
    const float noise = static_cast<float>(cv::mean(var)[0]);
    cv::Mat out(x.size(), CV_32F);
    for (int r = 0; r < x.rows; ++r) {
        const float *px = x.ptr<float>(r), *pm = mean.ptr<float>(r), *pq = var.ptr<float>(r);
        float* po = out.ptr<float>(r);
        for (int c = 0; c < x.cols; ++c) {
            // With variance 0.04, noise 0.01, mean 0.5 and pixel 0.7, the deviation 0.2 is scaled
            // by 0.03 / 0.04, giving 0.65.
            const float q = std::max(pq[c], noise);
            const float p = std::max(q - noise, 0.0f);
            // Where the local variance does not exceed the noise the pixel is its local
            // mean; this also covers a flat plane, where q is 0 and the quotient 0/0.
            po[c] = p > 0.0f ? p * ((px[c] - pm[c]) / q) + pm[c] : pm[c];
        }
    }
    cv::Mat o;
    cv::Mat(cv::min(cv::max(out, 0.0), 1.0)).convertTo(o, src.depth(), scale);
    // 2^bits itself does not fit a channel of `bits` bits.
    if (src.depth() == CV_16U) cv::min(o, scale - 1.0, o);
    if (colour) {
        planes[0] = o;
        cv::Mat ycc;
        cv::merge(planes, ycc);
        cv::cvtColor(ycc, dst, cv::COLOR_YCrCb2BGR);
        // Rebuilding the colour from a smoothed luma can push a channel past the image's
        // bit count (a 10-bit channel of 1049); the 16-bit type alone does not bound it.
        if (src.depth() == CV_16U) cv::min(dst, scale - 1.0, dst);
    } else {
        dst = o;
    }
}

// ---- Entries ----------------------------------------------------------------------

IpexResult IpexAmsrRetinex(PackedDib dib)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 8 && bits != 24 && !DibIsDeep(bits)) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        cv::Mat out;
        if (DibIsDeep(bits)) {
            // The body's constants are set for 0..255: work on that scale in float.
            const double max = DibChannelMax(bits);
            cv::Mat f;
            pixels.convertTo(f, CV_32FC3, 255.0 / max);
            AmsrRetinexImpl(f, out);
            // Writes straight into the DIB, because convertTo reuses the destination buffer when
            // size and type already match.
            cv::Mat(cv::min(cv::max(out * (max / 255.0), 0.0), max)).convertTo(pixels, CV_16UC3);
        } else {
            AmsrRetinexImpl(pixels, out);
            out.copyTo(pixels);
        }
        return IpexOk;
    });
}

IpexResult IpexLocalColorCorrection(PackedDib dib, int radiusPercent)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    // Deep images are refused here: the filter divides by 255 and produces 8-bit output.
    if (bits != 8 && bits != 24) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        cv::Mat out;
        LocalColorCorrectionImpl(pixels.clone(), out, radiusPercent);
        out.copyTo(pixels);
        return IpexOk;
    });
}

IpexResult IpexAdaptiveWiener(PackedDib dib)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 8 && bits != 24 && !DibIsDeep(bits)) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        cv::Mat out;
        AdaptiveWienerImpl(pixels, bits, out);
        // copyTo would reallocate pixels on a mismatch, leaving the DIB unchanged while success
        // was reported.
        if (out.type() != pixels.type() || out.size() != pixels.size()) return IpexFailed;
        out.copyTo(pixels);
        return IpexOk;
    });
}
