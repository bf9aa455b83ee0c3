// A picture for the composition tests and benchmarks: smooth colour fields that correlate
// well, shapes and fine noise on which features are found.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ipextest {

inline cv::Mat ComposeScene(int w, int h, unsigned seed, double fineNoise = 6.0)
{
    cv::RNG rng(seed);
    cv::Mat coarse(h / 16 + 1, w / 16 + 1, CV_8UC3), scene;
    rng.fill(coarse, cv::RNG::UNIFORM, 30, 220);
    cv::resize(coarse, scene, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < w * h / 900; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        if (i % 2)
            cv::circle(scene, c, rng.uniform(3, 14), colour, -1);
        else
            cv::rectangle(scene, cv::Rect(c, cv::Size(rng.uniform(4, 24), rng.uniform(4, 24))), colour, -1);
    }
    if (fineNoise > 0) {
        cv::Mat fine(h, w, CV_8UC3);
        rng.fill(fine, cv::RNG::NORMAL, 0, fineNoise);
        cv::add(scene, fine, scene, cv::noArray(), CV_8UC3);
    }
    return scene;
}

} // namespace ipextest
