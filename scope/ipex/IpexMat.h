// The layer's side that speaks cv::Mat: the bridges between PackedDib pixels and
// matrices, the in-place pixel wrapper, the exception guard and the bodies that other
// modules call with matrices. Rows travel in stored order (matrix row 0 is the bottom
// picture row).
#pragma once

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ipex/Ipex.h"
#include "win/HostRef.h"

// ---- Guard -------------------------------------------------------------------------

// Maps what a body threw to the layer's status: the library's out-of-memory code and
// std::bad_alloc give -2, everything else -1.
IpexResult IpexStatusOfCurrentException() noexcept;

// Runs a body that answers an IpexResult (or an index); nothing escapes.
template <class Body> IpexResult IpexGuard(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return IpexStatusOfCurrentException();
    }
}

// Runs a body that answers a pointer; any exception gives null, and its status goes to
// *status when asked for.
template <class Body> auto IpexGuardPtr(Body&& body, IpexResult* status = nullptr) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        if (status) *status = IpexStatusOfCurrentException();
        return nullptr;
    }
}

// Runs a body with no result; exceptions end it silently.
template <class Body> void IpexGuardVoid(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// A block from the layer's allocator (TheIpexAllocator), or null when it fails.
void* IpexAlloc(std::size_t bytes) noexcept;

// ---- Bridges -----------------------------------------------------------------------

// Three-channel copy: 8-bit for 1, 4, 8 (expanded through the colour table), 24 and 32
// (fourth byte dropped) bits, 16-bit for deep images. Empty for null or a bad header.
cv::Mat IpexDibToMat(ConstPackedDib dib);
// New PackedDib (40-byte header, no colour table) from IpexAlloc: only an 8-bit
// three-channel matrix at 24 bits or a 16-bit three-channel one at 30/36/42/48 bits;
// anything else, an empty matrix or a failed allocation gives null. The resolution comes
// from ref when it is given.
PackedDib IpexMatToDib(const cv::Mat& mat, ConstPackedDib ref, int bitCount);
// The same image of the given size and pixel type with its header written and its pixels
// left to the caller (row padding included); null where IpexMatToDib would give null.
PackedDib IpexNewDib(cv::Size size, int type, ConstPackedDib ref, int bitCount);
// Copies the matrix rows into a pixel area whose rows are padded to 4 bytes.
void IpexMatToBits(const cv::Mat& mat, BYTE* pixels);
// 8-bit three-channel copy of width x height 24-bit pixels in rows padded to 4 bytes.
cv::Mat IpexBitsToMat(const BYTE* pixels, int width, int height);
// First word (blue) of every pixel of a deep image, 16-bit single channel.
cv::Mat IpexDibToGray16(ConstPackedDib dib);
// Deep counts (27 bits or more): float 3-channel scaled by 1 / 2^(bits/3); otherwise the
// input itself.
cv::Mat IpexDeepToFloat(const cv::Mat& mat, int bitCount);
cv::Mat IpexFloatToDeep(const cv::Mat& mat, int bitCount);

// Matrix header over the image's own pixels (no copy), at the pixel offset with the
// image's row stride. The element type must fit the row (checked).
cv::Mat IpexWrapPixels(PackedDib dib, int type);
// The natural wrap of an image: 8-bit grey for 8 bits, 8-bit three- or four-channel for
// 24 and 32 bits, 16-bit three-channel for deep images; empty for 1 and 4 bits.
cv::Mat IpexWrapDib(PackedDib dib);

// ---- OpenCL ------------------------------------------------------------------------

struct IpexOpenClCandidate {
    std::string name;
    int type; // cv::ocl::Device type
};
// Keeps GPU, discrete and integrated GPU devices (types 4, 0x10004, 0x20004) in order
// and builds the caller-owned list; null when none is kept.
IpexOpenClDevice* IpexBuildOpenClDeviceList(const std::vector<IpexOpenClCandidate>& devices);

// ---- Bodies used with matrices -------------------------------------------------------

// Reference frame of a focus stack; library exceptions pass through to the caller.
int IpexEdfReferenceImpl(const BYTE* const* frames, unsigned count, int width, int height);

// ---- Stitcher's components ----------------------------------------------------------

enum : int { IpexWarpSpherical = 2 };
// What the stitcher's arguments chose.
struct IpexStitchComponents {
    int warper = IpexWarpSpherical; // the warp kinds of IpexStitch, 2 for every unknown one
    int seamFinder = 2;             // 0 none, 1 Voronoi, 2 graph cut colour, 3 graph cut colour + gradient
    int exposure = 0;               // cv::detail::ExposureCompensator kind
    int adjuster = 0;               // 0 ray, 1 reprojection
    float matchConfidence = 0.65f;
    float confidenceThreshold = 1.f;
    float blendStrength = 5.f;
    int features = 1625; // ORB feature count
    int wave = -1;       // cv::detail::WaveCorrectKind, -1 none
};
IpexStitchComponents IpexStitchChoose(int warpKind, int seamKind, int exposureKind, int adjusterKind,
                                      int matchConfidence, int confidenceThreshold, int blendStrength,
                                      int matchStrength, int waveDirection);
// Multi-band levels for a panorama of that area, or -1 where the blend width is below one
// pixel and the images are laid down without blending.
int IpexStitchBands(double panoramaArea, float blendStrength);
// The features of one work-scale image for the stitcher: `features` (the ORB count) shared
// among a 3 x 1 grid of cells as the grid finder of the stitching pipeline shared it (each
// cell features x 1.02 / 3), keypoints in image coordinates.
namespace cv::detail {
struct ImageFeatures;
}
void IpexStitchFindFeatures(const cv::Mat& image, int features, cv::detail::ImageFeatures& out);
// Told, once per stitch that reaches composition, the components and band count in use. The
// program watches nothing (this module's own watcher); tests put one of their own in place.
class IpexStitchWatch {
public:
    virtual ~IpexStitchWatch() = default;
    virtual void Composing(const IpexStitchComponents& components, int bands) = 0;
};
extern win::HostRef<IpexStitchWatch> TheIpexStitchWatch;
