/*
 * Sharpens, smooths, equalises or deinterlaces a bitmap in place, and converts colour to a new
 * 8-bit grey bitmap. The entry functions refuse bit counts they do not take before touching
 * pixels, then work inside a guard on a matrix wrapped round the image. Filters that read
 * neighbouring pixels get a copy as their source, since their output goes over the original. Deep
 * images take one of three roads: directly as 16-bit words, as scaled floats, or through an 8-bit
 * copy whose change is added back.
 */
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "ipex/IpexMat.h"

namespace {

// 8-bit grey, 24-bit and deep images: the counts the view hands to the sharpeners and
// the deinterlacer. Others would be wrapped with a layout they do not have.
bool EnhanceTakesGreyColourDeep(int bits) { return bits == 8 || bits == 24 || DibIsDeep(bits); }

// The photo module filters 8-bit colour only. A deep image is filtered through an 8-bit
// working copy and only the change the filter made is carried back to its words, so
// what the filter leaves alone keeps its full precision.
template <class Filter> void EnhanceDeepThrough8Bit(PackedDib dib, Filter&& filter)
{
    cv::Mat pixels = IpexWrapDib(dib);
    const double max = DibChannelMax(dib->biBitCount);
    cv::Mat copy8, filtered;
    pixels.convertTo(copy8, CV_8UC3, 255.0 / max);
    filter(copy8, filtered);
    cv::Mat change;
    // The float result keeps negative differences; an 8-bit subtraction would clip them to 0 and
    // lose all darkening.
    cv::subtract(filtered, copy8, change, cv::noArray(), CV_32FC3);
    cv::Mat words;
    pixels.convertTo(words, CV_32FC3);
    // A change of 2 in the 8-bit copy adds 2 * max / 255 to the word, about 8 where max is 1023. A
    // change of 0 leaves the word exactly as it was.
    words += change * (max / 255.0);
    // Below 16 bits per channel a value over max still fits the word, so the saturation of the
    // final conversion would not stop it.
    cv::min(words, max, words);
    words.convertTo(pixels, CV_16UC3); // rounds, and clamps below at 0
}

} // namespace

IpexResult IpexBilateralFilter(PackedDib dib, int diameter, int sigma)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 8 && bits != 24 && !DibIsDeep(bits)) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        const double sigmaColor = 2.0 * sigma, sigmaSpace = sigma;
        // For 8 and 24 bits target shares the bitmap's memory and the filter's output lands there
        // directly; for deep images it is a separate float matrix that has to be copied back.
        cv::Mat target = DibIsDeep(bits) ? IpexDeepToFloat(pixels, bits) : pixels;
        if (IpexOpenClAvailable()) {
            cv::UMat device;
            target.copyTo(device);
            cv::bilateralFilter(device, target, diameter, sigmaColor, sigmaSpace);
        } else {
            // cv::bilateralFilter does not work in place, so it needs a source apart from its
            // target.
            const cv::Mat copy = target.clone();
            cv::bilateralFilter(copy, target, diameter, sigmaColor, sigmaSpace);
        }
        // copyTo fills the existing pixels; assigning to the matrix would only point it at other
        // memory and leave the bitmap unchanged.
        if (DibIsDeep(bits)) IpexFloatToDeep(target, bits).copyTo(pixels);
        return IpexOk;
    });
}

PackedDib IpexDecolor(ConstPackedDib dib, IpexResult* status)
{
    IpexResult local = IpexOk;
    // With no status pointer the reference falls to a local, so the code below can set it without
    // asking.
    IpexResult& st = status ? *status : local;
    if (!DibHeaderValid(dib) || dib->biBitCount != 24) {
        st = IpexFailed;
        return nullptr;
    }
    // Set before the body runs, so success is reported unless a failure or the guard overwrites
    // it.
    st = IpexOk;
    return IpexGuardPtr(
        [&]() -> PackedDib {
            const cv::Mat pixels = IpexWrapDib(const_cast<PackedDib>(dib));
            cv::Mat grey, boost;
            cv::decolor(pixels, grey, boost);
            if (grey.empty() || grey.type() != CV_8UC1) {
                st = IpexFailed;
                return nullptr;
            }
            const std::size_t stride = DibRowStride(dib->biWidth, 8);
            // The header is counted at its own biSize because it is copied whole; the 1024 bytes
            // are 256 table entries of 4 bytes each.
            const std::size_t bytes = dib->biSize + 1024 + stride * static_cast<std::size_t>(dib->biHeight);
            auto* out = static_cast<PackedDib>(IpexAlloc(bytes));
            if (!out) {
                st = IpexFailed;
                return nullptr;
            }
            std::memcpy(out, dib, dib->biSize);
            out->biBitCount = 8;
            // Zero stands for the full 256 colours at 8 bits, which matches the table reserved
            // above.
            out->biClrUsed = 0;
            out->biClrImportant = 0;
            RGBQUAD* table = DibColorTable(out);
            // Entry i is grey level i, so the grey matrix can be stored as palette indexes without
            // translation.
            for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
            IpexMatToBits(grey, DibPixels(out));
            return out;
        },
        &st);
}

IpexResult IpexEdgePreservingFilter(PackedDib dib, int flags, int spatialSigma, int rangeSigma)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 24 && !DibIsDeep(bits)) return IpexFailed;
    // The range sigma arrives in hundredths: 40 becomes 0.4.
    const float sigmaS = static_cast<float>(spatialSigma), sigmaR = static_cast<float>(rangeSigma) / 100.0f;
    return IpexGuard([&] {
        auto filter = [&](const cv::Mat& in, cv::Mat& out) {
            cv::edgePreservingFilter(in, out, flags, sigmaS, sigmaR);
        };
        if (bits == 24) {
            cv::Mat pixels = IpexWrapDib(dib);
            filter(pixels.clone(), pixels);
        } else {
            EnhanceDeepThrough8Bit(dib, filter);
        }
        return IpexOk;
    });
}

IpexResult IpexDetailEnhance(PackedDib dib, int spatialSigma, int rangeSigma)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 24 && !DibIsDeep(bits)) return IpexFailed;
    const float sigmaS = static_cast<float>(spatialSigma), sigmaR = static_cast<float>(rangeSigma) / 100.0f;
    return IpexGuard([&] {
        // The same callable serves both branches, so 24-bit and deep images are filtered with
        // equal settings.
        auto filter = [&](const cv::Mat& in, cv::Mat& out) { cv::detailEnhance(in, out, sigmaS, sigmaR); };
        if (bits == 24) {
            cv::Mat pixels = IpexWrapDib(dib);
            filter(pixels.clone(), pixels);
        } else {
            EnhanceDeepThrough8Bit(dib, filter);
        }
        return IpexOk;
    });
}

IpexResult IpexClahe(PackedDib dib, int strength)
{
    if (!DibHeaderValid(dib)) return IpexFailed;
    const int bits = dib->biBitCount;
    if (bits != 8 && bits != 24) return IpexFailed;
    return IpexGuard([&] {
        cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(40.0, cv::Size(8, 8));
        // Replaces the limit given at creation: a strength of 40 gives a clip limit of 2.0.
        clahe->setClipLimit(strength / 20.0);
        cv::Mat pixels = IpexWrapDib(dib);
        // Only the lightness plane is equalised and the two colour planes pass through; equalising
        // blue, green and red separately would shift the hues.
        if (bits == 24) {
            cv::Mat lab;
            cv::cvtColor(pixels, lab, cv::COLOR_BGR2Lab);
            std::vector<cv::Mat> planes;
            cv::split(lab, planes);
            cv::Mat lightness;
            clahe->apply(planes[0], lightness);
            planes[0] = lightness;
            cv::merge(planes, lab);
            cv::cvtColor(lab, pixels, cv::COLOR_Lab2BGR);
        } else {
            clahe->apply(pixels.clone(), pixels);
        }
        return IpexOk;
    });
}

IpexResult IpexUnsharpMask(PackedDib dib, int radius, int threshold, int amount)
{
    if (!DibHeaderValid(dib) || !EnhanceTakesGreyColourDeep(dib->biBitCount)) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        const cv::Mat s = pixels.clone();
        cv::Mat blurred, diff, keep;
        // The kernel size of 0 x 0 makes OpenCV derive it from sigma, which must then be positive,
        // so a radius of 0 or less counts as 1.
        const double sigma = std::max(radius, 1);
        cv::GaussianBlur(s, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
        cv::absdiff(s, blurred, diff);
        // The mask is made per channel: with a threshold of 5, a channel that differs from its
        // blur by 4 is kept and one that differs by 5 is sharpened.
        cv::compare(diff, cv::Scalar::all(threshold), keep, cv::CMP_LT);
        // With amount 1 this is 2 * s - blurred, so 100 over a blur of 90 becomes 110. Results are
        // saturated to the element type.
        cv::addWeighted(s, amount + 1.0, blurred, -static_cast<double>(amount), 0.0, pixels);
        // Has to follow the sharpening, which overwrites every pixel; the original values are put
        // back where the mask is set.
        s.copyTo(pixels, keep);
        return IpexOk;
    });
}

IpexResult IpexLaplacianSharpen(PackedDib dib)
{
    if (!DibHeaderValid(dib) || !EnhanceTakesGreyColourDeep(dib->biBitCount)) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        // The weights sum to 1, so flat areas stay as they are, while 100 among four neighbours of
        // 90 becomes 500 - 360 = 140.
        const cv::Mat kernel = (cv::Mat_<schar>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
        cv::filter2D(pixels.clone(), pixels, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
        return IpexOk;
    });
}

IpexResult IpexDeinterlace(PackedDib dib)
{
    if (!DibHeaderValid(dib) || !EnhanceTakesGreyColourDeep(dib->biBitCount)) return IpexFailed;
    return IpexGuard([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        // Holds the even stored rows only: 5 rows give a field of rows 0 and 2. A single-row image
        // gives an empty field, which resize rejects, and the guard reports the failure.
        cv::Mat field(pixels.rows / 2, pixels.cols, pixels.type());
        for (int f = 0; f < field.rows; ++f) pixels.row(2 * f).copyTo(field.row(f));
        cv::Mat full;
        cv::resize(field, full, pixels.size(), 0.0, 0.0, cv::INTER_LINEAR);
        full.copyTo(pixels);
        return IpexOk;
    });
}
