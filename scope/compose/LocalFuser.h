// The fusion rules of live EDF: each accepted camera frame is fused into a running result.
// CPyrFuser keeps the result as one Laplacian pyramid per channel and selects detail per
// coefficient (type 0 by magnitude, type 1 weighted by the intensity's detail); CStackFuser
// keeps the result as an image and mixes per pixel by a focus measure over eight scales with
// a soft logistic weight. Frames are 8-bit, 3-channel images of one size.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

class CLocalFuser {
public:
    virtual ~CLocalFuser() = default;
    // Fuses the frame into the state and writes the fused 8-bit, 3-channel image into out.
    virtual bool Fuse(const cv::Mat& frame, cv::Mat& out) = 0;
    // Starts the state from the first frame.
    virtual void Init(const cv::Mat& frame) = 0;
};

class CPyrFuser : public CLocalFuser {
public:
    // 0 maximum selection, 1 weighted selection.
    explicit CPyrFuser(int type) : type(type) {}
    bool Fuse(const cv::Mat& frame, cv::Mat& out) override;
    void Init(const cv::Mat& frame) override;

    // Laplacian pyramid of an 8-bit single-channel image as 32-bit float levels (level 0 full
    // size, the last the low-pass residual); it stops once a side is 32 pixels or less.
    static void BuildPyramid(const cv::Mat& image, std::vector<cv::Mat>& levels);
    // The weighted collapse into an 8-bit image.
    static void Collapse(const std::vector<cv::Mat>& levels, cv::Mat& out);

    std::vector<cv::Mat> pyramids[3];
    int type;
};

class CStackFuser : public CLocalFuser {
public:
    bool Fuse(const cv::Mat& frame, cv::Mat& out) override;
    void Init(const cv::Mat& frame) override;

    // The absolute Laplacian summed over an 8-level Gaussian pyramid (16-bit signed).
    static void FocusMap(const cv::Mat& image, cv::Mat& map);
    // The smallest of the 8 x 8 block means, but at least a tenth of the largest, and at least 1.
    static int ReferenceLevel(const cv::Mat& map);

    cv::Mat state;
};
