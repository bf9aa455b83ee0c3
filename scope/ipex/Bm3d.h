// Block-matching and 3-D filtering (BM3D) denoiser on matrices. The library's own BM3D
// is missing from the distribution's build (a non-free option), so the layer carries
// this one: hard thresholding of Haar-transformed groups of similar blocks, then Wiener
// shrinkage piloted by that first estimate; colour images are grouped on luminance of
// an orthonormal luminance-chrominance transform and filtered in all three channels.
#pragma once

#include <opencv2/core.hpp>

enum class Bm3dSteps {
    All,       // hard thresholding, then Wiener filtering
    BasicOnly, // the hard-thresholding estimate alone
};

// sigma > 0, block a power of two from 2 to 32, search window larger than the block.
bool Bm3dParamsValid(float sigma, int blockSize, int searchWindow);
// src: 8-bit, one or three channels, at least blockSize in each direction. dst gets the
// same type and size (it may share src's pixels). The result does not depend on the
// number of threads. Bad arguments throw cv::Exception (StsBadArg).
void Bm3dDenoise(const cv::Mat& src, cv::Mat& dst, float sigma, int blockSize, int searchWindow,
                 Bm3dSteps steps = Bm3dSteps::All);

// Orthonormal multi-level Haar transforms, exposed for their tests. n is a power of two;
// tmp holds n floats.
void Bm3dHaarForward(float* data, int n, int stride, float* tmp);
void Bm3dHaarInverse(float* data, int n, int stride, float* tmp);
// Rows then columns of an n x n block stored contiguously (n from 1 to 32); the inverse
// runs columns, then rows. Bit for bit the 1-D transforms above in that order.
void Bm3dHaar2dForward(float* block, int n);
void Bm3dHaar2dInverse(float* block, int n);
