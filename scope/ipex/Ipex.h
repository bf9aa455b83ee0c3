// The processing layer: image work over the computer-vision library, reached with plain
// C++ types only. Entries take PackedDib images and plain values and answer an
// IpexResult, a new image or an index; no exception and no library type crosses this
// header. Images the layer returns come from TheIpexAllocator and are freed by their owner
// with free(), like every other PackedDib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "win/PackedDib.h"
#include "win/HostRef.h"

// 0 success; -1 a bit count the entry does not take, a bad header or parameter, or any
// library failure; -2 the library (or the heap) ran out of memory.
using IpexResult = std::int32_t;
inline constexpr IpexResult IpexOk = 0;
inline constexpr IpexResult IpexFailed = -1;
inline constexpr IpexResult IpexNoMemory = -2;

// Where every image and row array the layer hands out comes from (size in bytes in, block or
// null out); their owners free them with free(). The program takes them from the heap; tests
// put an allocator in place that records or fails.
class IpexAllocator {
public:
    virtual ~IpexAllocator() = default;
    virtual void* Allocate(std::size_t bytes) = 0;
};
extern win::HostRef<IpexAllocator> TheIpexAllocator;
// OpenCL switch of the application; entries with an OpenCL path take it only when this
// is set and the library can use OpenCL on the calling thread.
extern bool IpexOpenClEnabled;

// Start-up of the layer, called by the shell before any worker thread exists with the
// values of its settings: a non-empty device text ("Settings"/"OpenclDev") becomes the
// library's OPENCV_OPENCL_DEVICE, then the OpenCL flag is set (here and in the library).
void IpexStartup(const char* openclDevice, bool openclEnabled);

// ---- Frame entries -----------------------------------------------------------------

// One GPU device: its name and the selector text ":GPU:<name>" for OPENCV_OPENCL_DEVICE.
struct IpexOpenClDevice {
    char* name;
    char* selector;
};

// Index of the frame whose grey entropy lies nearest the stack's mean entropy (lowest
// index on ties; 0 with fewer than two frames), or -1/-2. Frames are bottom-up 24-bit
// rows padded to 4 bytes, all width x height; they are only read.
IpexResult IpexEdfReference(const BYTE* const* frames, unsigned count, int width, int height);
// Non-local-means denoising in place: 24-bit as colour, 8-bit index bytes as grey.
IpexResult IpexNlMeansDenoise(PackedDib dib, int templateWindowSize, float h, float hColor, int searchWindowSize);
// BM3D denoising in place of an 8-bit (index bytes as grey) or 24-bit image: the block
// size is templateWindowSize (a power of two, 2 to 32), h the noise deviation in grey
// levels, searchWindowSize (larger than the block) the side of the region searched for
// similar blocks.
IpexResult IpexBm3dDenoise(PackedDib dib, int templateWindowSize, float h, int searchWindowSize);
// Resamples src into dst (same bit count, sized and headed by the caller): area
// averaging when shrinking or keeping the size, bicubic when enlarging. 24, 32 and deep
// images; palette images give 0 with nothing done.
IpexResult IpexResize(ConstPackedDib src, PackedDib dst);
bool IpexOpenClAvailable();
// GPU devices of every OpenCL platform, ended by a {null, null} entry; the array and
// every string are C-heap blocks for the caller to free. Null when there is none.
IpexOpenClDevice* IpexOpenClDevices();

// ---- Enhancement filters (in place unless said otherwise) --------------------------

IpexResult IpexBilateralFilter(PackedDib dib, int diameter, int sigma);
// New 8-bit grey image of a 24-bit image (contrast-preserving decolorization), or null;
// the status goes to *status when status is not null.
PackedDib IpexDecolor(ConstPackedDib dib, IpexResult* status);
// flags: 1 recursive, 2 normalised convolution; rangeSigma in hundredths.
IpexResult IpexEdgePreservingFilter(PackedDib dib, int flags, int spatialSigma, int rangeSigma);
IpexResult IpexDetailEnhance(PackedDib dib, int spatialSigma, int rangeSigma);
IpexResult IpexClahe(PackedDib dib, int strength);
IpexResult IpexUnsharpMask(PackedDib dib, int radius, int threshold, int amount);
IpexResult IpexLaplacianSharpen(PackedDib dib);
IpexResult IpexDeinterlace(PackedDib dib);
IpexResult IpexAmsrRetinex(PackedDib dib);
// radiusPercent = 101 - the dialog's strength: smaller is stronger.
IpexResult IpexLocalColorCorrection(PackedDib dib, int radiusPercent);
IpexResult IpexAdaptiveWiener(PackedDib dib);

// ---- Counting engine ---------------------------------------------------------------

enum CountSelectionType : std::int32_t {
    CountWatershed = 0,
    CountOtsuDark = 1,
    CountOtsuBright = 2,
    CountRgbRanges = 3,
    CountHsvRanges = 4,
    CountColorCube = 5,
};

// 24 words passed by value; the last eight hold four doubles. Callers fill it from zero.
struct CountParams {
    std::int32_t channel[3];        // range lower bounds (plane channels 2, 1, 0) or picked red, green, blue
    std::int32_t spread[3];         // range widths or colour-cube tolerances, same order
    std::int32_t outlineStyle;      // 0 outline, 1 filled, other: nothing drawn
    std::int32_t withHoles;         // non-zero: hole boundaries count as objects too
    std::int32_t approximation;     // 0 contour, 1 enclosing circle, 2 fitted ellipse
    std::int32_t boxMode;           // colour cube: 1 add, -1 remove, 3 checkpoint, 4 revert, 0 plain
    std::int32_t outlineColor[3];   // blue, green, red
    std::int32_t selectionColor[3]; // blue, green, red of the selection preview
    double areaMax;
    double areaMin;
    double perimeterMax;
    double perimeterMin;
};
static_assert(sizeof(CountParams) == 96);
static_assert(offsetof(CountParams, outlineStyle) == 6 * 4);
static_assert(offsetof(CountParams, boxMode) == 9 * 4);
static_assert(offsetof(CountParams, selectionColor) == 13 * 4);
static_assert(offsetof(CountParams, areaMax) == 16 * 4);
static_assert(offsetof(CountParams, areaMin) == 18 * 4);
static_assert(offsetof(CountParams, perimeterMax) == 20 * 4);
static_assert(offsetof(CountParams, perimeterMin) == 22 * 4);

// One counted object. Coordinates are plane coordinates: row 0 is the bottom row.
struct CountResultRow {
    float centerX;
    float centerY;
    float halfAxisX;
    float halfAxisY;
    double area;
    double perimeter;
    std::int32_t number;   // 1-based, in acceptance order
    std::int32_t reserved; // always 0
};
static_assert(sizeof(CountResultRow) == 40);
static_assert(offsetof(CountResultRow, area) == 16);
static_assert(offsetof(CountResultRow, number) == 32);

// Opaque; created by IpexCountCreate and released only by IpexCountFree.
class CountEngine;

// Engine over a copy of a 24-bit image (anything else gives null).
CountEngine* IpexCountCreate(ConstPackedDib dib, CountSelectionType type);
// histograms: 768 floats (plane channels 2, 1, 0); peaks: 3 ints, same order.
void IpexCountRgbHistograms(CountEngine* engine, float* histograms, std::int32_t* peaks);
void IpexCountHsvHistograms(CountEngine* engine, float* histograms, std::int32_t* peaks);
// The target must be 24-bit of the engine's size, else nothing is written to it.
void IpexCountSelectChannelRanges(CountEngine* engine, PackedDib target, CountParams params);
void IpexCountPickColor(CountEngine* engine, PackedDib target, CountParams params);
// Mean colour around (x, y from the top of the picture): red/value, green/saturation,
// blue/hue; all three -1 when no pixel is covered.
void IpexCountSampleColor(CountEngine* engine, int x, int y, int radius, std::int32_t* c0, std::int32_t* c1,
                          std::int32_t* c2);
PackedDib IpexCountRun(CountEngine* engine, CountParams params);
// Number of rows; a new array from TheIpexAllocator goes to *rows (untouched when 0).
int IpexCountGetResults(CountEngine* engine, CountResultRow** rows);
// points: count (x, y) pairs of int32 in plane coordinates.
PackedDib IpexCountAddCutLine(CountEngine* engine, const std::int32_t* points, int count);
PackedDib IpexCountDeleteCutLines(CountEngine* engine, const std::int32_t* indices, int count);
PackedDib IpexCountSetCutLineCount(CountEngine* engine, int count);
PackedDib IpexCountSplitObjects(CountEngine* engine, int splitOn);
// Black one-pixel line x1, y1, x2, y2 (plane coordinates) into a 24-bit or deep image.
void IpexDrawLine(PackedDib dib, const std::int32_t* line);
void IpexCountFree(CountEngine* engine);

// ---- Composition entries -----------------------------------------------------------

// Receives the stitcher's percentages on its thread (the caller posts them on).
using IpexProgress = std::function<void(int percent)>;
// One panorama of two or more overlapping images, in the user's order; the images are only
// read. Kinds: warp 0 plane, 1 cylindrical, 3 fisheye, 4 stereographic, 5 Mercator,
// 6 transverse Mercator, others spherical; feature 0 (ORB, the one kind); seam 0 none,
// 1 Voronoi, 3 graph cut on colour and gradient, others graph cut on colour; exposure 0 none,
// 1 gain, others block gains; adjuster 1 reprojection, others ray. Match confidence and
// confidence threshold are percent, wave direction 0 horizontal, 1 vertical, others none.
// A non-zero *cancel ends the call with null at its next check. The result keeps a deep
// first source's bit count and is 24-bit otherwise; null when fewer than two images
// overlap, on cancel, on any library failure and when memory runs out, with the reason in
// *failure when given (a cancel leaves it None).
// Sources whose every match is a shift in the picture's plane (tiles of one flat scene, as a
// moving stage gives them) are placed by those shifts on a plane, whatever projection and
// straightening are chosen: a rotating camera's model would bend or lose them.
struct IpexStitchFailure {
    enum Reason : int {
        None,
        FewFeatures,   // a source shows too little structure to be matched
        FewMatches,    // no two sources share enough features
        LowConfidence, // matches below the confidence threshold
        NoLayout,      // the sources' placement gives no sound panorama
        NoMemory,      // the panorama does not fit in memory
        Failed,        // the image library failed
    };
    Reason reason = None;
    int confidence = 0;        // LowConfidence: the best pair's, in percent as the threshold
    int width = 0, height = 0; // once placed: the panorama's size (0 before)
};
PackedDib IpexStitch(int warpKind, int featureKind, int seamKind, int exposureKind, int adjusterKind,
                     int matchConfidence, int confidenceThreshold, int blendStrength, int matchStrength,
                     const ConstPackedDib* images, unsigned count, int waveDirection, const IpexProgress& progress,
                     std::int32_t* cancel, IpexStitchFailure* failure = nullptr);
// Exposure fusion of equally sized images of one scene (contrast and saturation weights),
// on the OpenCL device when one is usable. Deep first sources give a deep result of their
// bit count, everything else 24 bits. Null for fewer than two images, sizes that differ,
// any failure.
PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count);
// Registers width x height 24-bit pixels (rows padded to 4 bytes) onto the reference's and
// writes them back in place: 0. On any failure -1 and the frame is unchanged.
IpexResult IpexAlignToReference(BYTE* frame, const BYTE* reference, int width, int height);
// The same for a frame of a video stacked onto its first: a star field is registered by its
// stars, any other picture by its features. -1, the frame unchanged, when neither brings it
// onto the reference by a motion a camera makes between two frames.
IpexResult IpexAlignVideoFrame(BYTE* frame, const BYTE* reference, int width, int height);
