// Row kernels of the 8-bit stages written for the compiler's vector loops (built also for
// AVX2, picked at load time).
#pragma once

#include <cstdint>

struct PLVignetteFast {
    const float* factor; // per distance
    int last;            // the last distance (larger ones read it)
};

// Writes the transformed samples of `width` pixels (bpp 1 or 3) from `p` into `o` and
// sets flag[x] where pixel x must be worked out in double precision instead.
void PL_VignetteRow8(const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                     const PLVignetteFast& v, int width, int bpp);

// A pixel the in-place row kernel left for double precision: its column and the samples it
// had (blue, green, red; one sample in the first for one sample a pixel).
struct PLVignetteFlagged {
    std::int32_t x;
    std::uint8_t s[3];
};

// The vignetting of `width` pixels (bpp 1 or 3) in place, with gains[|x - centre|] the float
// factor of pixel x (0 <= centre < width). Pixels whose float result might differ from the
// double one keep their samples and are listed in `flagged` (room for `width`); returns how
// many.
int PL_VignetteRowInPlace8(std::uint8_t* p, const float* gains, int centre, int width, int bpp,
                           PLVignetteFlagged* flagged);

// Two rows of the same gains (as far below the centre row as above it) in one pass, each as
// PL_VignetteRowInPlace8 does it: returns how many pixels of p are listed in `flagged`, and
// puts how many of p2 are listed in `flagged2` into *n2.
int PL_VignetteRowPairInPlace8(std::uint8_t* p, std::uint8_t* p2, const float* gains, int centre, int width, int bpp,
                               PLVignetteFlagged* flagged, PLVignetteFlagged* flagged2, int* n2);

// The double transform of the n pixels listed for a row dy rows from the centre row of a
// distance table built with centre column `half`, each pixel's factor that of the build's
// distance (factors[min(distance, last)]), written into the row p. Returns n where it did so
// (in vector doubles), 0 where the caller must (no such kernel, or coordinates too large).
int PL_VignetteFixUp8(std::uint8_t* p, const PLVignetteFlagged* list, int n, int half, int dy, const double* factors,
                      int last, int bpp);

// The vignetting of `width` 16-bit pixels (bpp 1 or 3) in place, on the row dy rows from the
// centre row of a distance table built with centre column `half`: per pixel the table's
// distance, then the double transform of factors[min(distance, last)] clamped to
// [0, maxv]. Equal to the transform written pixel by pixel.
void PL_VignetteRow16(std::uint16_t* p, int width, int bpp, int half, int dy, const double* factors, int last,
                      double maxv);
// Two rows of the same distances (as far below the centre row as above it), each as
// PL_VignetteRow16 does it, the per-distance work done once for both.
void PL_VignetteRowPair16(std::uint16_t* p, std::uint16_t* p2, int width, int bpp, int half, int dy,
                          const double* factors, int last, double maxv);

// Sample i of the n samples at p becomes tables[i % 3][sample] (blue, green, red tables of
// a row of pixels; the same table three times for one table).
void PL_LookUp8(std::uint8_t* p, std::size_t n, const std::uint8_t* const tables[3]);

// A grey row of `width` samples into `width` pixels of `bpp` samples: each pixel's first
// sample takes the grey value, and for bpp above 1 its second and third too; a fourth
// sample and any past it keep what they held. `in` and `out` do not overlap.
void PL_ExpandMonoRow8(const std::uint8_t* in, std::uint8_t* out, int width, int bpp);
void PL_ExpandMonoRow16(const std::uint16_t* in, std::uint16_t* out, int width, int bpp);
// PL_ExpandMonoRow8 at three samples a pixel, written past the caches; PL_StreamedRowsDone
// after the last row orders those writes before what follows.
void PL_ExpandMonoRow8Streamed(const std::uint8_t* in, std::uint8_t* out, int width);
void PL_StreamedRowsDone();
// memcpy of `n` bytes written past the caches (for an image larger than they hold).
void PL_CopyStreamed(void* dst, const void* src, std::size_t n);

// Tests cap the library's vector paths (win::ZarvixSimd, as ZARVIX_SIMD does): 0 plain code,
// 1 at most eight lanes (AVX2), 2 at most four (SSE4.1), -1 the widest the processor has.
void PL_VignetteKernelForTesting(int widest);

// The colour matrix on `width` 8-bit pixels (blue, green, red) in place: red from
// coefficients 0-2, green 3-5, blue 6-8 (each times red, green, blue), the sum shifted
// down by 14 and clamped, in 32-bit sums (the caller checks that they cannot overflow).
void PL_ColourMatrixRow8(std::uint8_t* p, int width, const std::int32_t* coefficients);

// Luminances of `width` 8-bit pixels (blue, green, red) into `out`: the low byte of
// red x k[0] + green x k[1] + blue x k[2] in double, added in that order and truncated
// (the caller checks the sums are not negative and fit in 31 bits).
void PL_LumaRow8(const std::uint8_t* p, std::uint8_t* out, int width, const double* k);
