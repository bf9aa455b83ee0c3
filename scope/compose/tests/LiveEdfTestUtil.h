// Synthetic pictures for the live EDF tests: textures, their blurred copies and shifts.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace liveedftest {

// A deterministic 3-channel scene with detail at a fine, a middle and a coarse scale (the
// fine one for focus, the coarse ones for alignment), stretched to 0..255.
inline cv::Mat Texture(int width, int height, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat sum(height, width, CV_32FC3, cv::Scalar::all(0));
    for (double sigma : {1.5, 6.0, 20.0}) {
        cv::Mat noise(height, width, CV_32FC3);
        rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), sigma);
        cv::normalize(noise, noise, -1.0, 1.0, cv::NORM_MINMAX);
        sum += noise;
    }
    cv::Mat out;
    cv::normalize(sum, sum, 0, 255, cv::NORM_MINMAX);
    sum.convertTo(out, CV_8U);
    return out;
}

// The picture out of focus.
inline cv::Mat Blurred(const cv::Mat& image)
{
    cv::Mat out;
    cv::GaussianBlur(image, out, cv::Size(0, 0), 4.0);
    return out;
}

// Left half from a, right half from b.
inline cv::Mat Halves(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat out = b.clone();
    a(cv::Rect(0, 0, a.cols / 2, a.rows)).copyTo(out(cv::Rect(0, 0, a.cols / 2, a.rows)));
    return out;
}

// out(y, x) = image(y - dy, x - dx) where inside, the rest black.
inline cv::Mat Shifted(const cv::Mat& image, int dx, int dy)
{
    cv::Mat out(image.size(), image.type(), cv::Scalar::all(0));
    const cv::Rect all(0, 0, image.cols, image.rows);
    const cv::Rect dst = cv::Rect(dx, dy, image.cols, image.rows) & all;
    image(cv::Rect(dst.x - dx, dst.y - dy, dst.width, dst.height)).copyTo(out(dst));
    return out;
}

// Mean absolute difference per channel over an area.
inline double MeanAbsDiff(const cv::Mat& a, const cv::Mat& b, const cv::Rect& area)
{
    cv::Mat d;
    cv::absdiff(a(area), b(area), d);
    const cv::Scalar m = cv::mean(d);
    return (m[0] + m[1] + m[2] + m[3]) / a.channels();
}

} // namespace liveedftest
