// A textured colour scene for the live stitching tests, and crops of it as camera frames.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vqtest {

// Texture at several scales (so it is textured at a tenth of the size too), in colour.
inline cv::Mat Scene(int width, int height, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat sum(height, width, CV_32FC3, cv::Scalar::all(0));
    const double sigmas[] = {1.5, 4, 12, 30};
    const double weights[] = {0.6, 1.0, 1.6, 2.0};
    for (int i = 0; i < 4; ++i) {
        // Coarse layers are made small and enlarged (the same look, a fraction of the time).
        const int f = sigmas[i] >= 8 ? 4 : 1;
        cv::Mat noise(height / f + 1, width / f + 1, CV_32FC3);
        rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::GaussianBlur(noise, noise, cv::Size(), sigmas[i] / f);
        if (f > 1) cv::resize(noise, noise, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        noise = noise(cv::Rect(0, 0, width, height));
        cv::Scalar mean, dev;
        cv::meanStdDev(noise.reshape(1), mean, dev);
        cv::Mat layer;
        noise.convertTo(layer, CV_32FC3, weights[i] / dev[0], -mean[0] * weights[i] / dev[0]);
        sum += layer;
    }
    cv::Mat out;
    sum.convertTo(out, CV_8UC3, 32, 128);
    return out;
}

// The frame whose first pixel shows the scene at (x, y).
inline cv::Mat Crop(const cv::Mat& scene, int x, int y, int width, int height)
{
    return scene(cv::Rect(x, y, width, height)).clone();
}

inline cv::Mat Grey32(const cv::Mat& frame)
{
    cv::Mat g, f;
    cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
    g.convertTo(f, CV_32F);
    return f;
}

} // namespace vqtest
