// Demosaic of raw Bayer mosaics into blue, green, red pixels (a fourth sample is never
// written). Every method has an 8-bit and a 16-bit form; rows go out top-down when
// topDown is set, else bottom row first as in a bottom-up bitmap.
#pragma once

#include <climits>
#include <cstdint>

// Colour class (0 blue, 1 green, 2 red) of the sample at (x, y) under order code k:
// BayerClassTable[4k + 2 (x mod 2) + (y mod 2)].
extern const int BayerClassTable[16];
inline int BayerClassAt(int order, int x, int y) { return BayerClassTable[4 * (order & 3) + 2 * (x & 1) + (y & 1)]; }

// Every method writes raw rows [y0, y1) only (the whole frame by default): the pixels of
// those rows are the ones the whole-frame call writes, whoever writes the other rows, so
// bands of rows may run on several threads at once.

// Row strides of the demosaic output: bytes (8-bit) and samples (16-bit).
inline int DemosaicStride8(int width, int spp) { return (width * spp + 3) & ~3; }
inline int DemosaicStride16(int width, int spp) { return (width * spp + 1) & ~1; }

int PL_DemosaicBorder(int order, const std::uint8_t* mosaic, std::uint8_t* out, int width, int height, int ringWidth,
                      std::uint8_t bits, std::uint8_t spp, bool topDown);
int PL_DemosaicBorderRows(int order, const std::uint8_t* mosaic, std::uint8_t* out, int width, int height,
                          int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);
int PL_DemosaicBorder16(int order, const std::uint16_t* mosaic, std::uint16_t* out, int width, int height,
                        int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown);
int PL_DemosaicBorderRows16(int order, const std::uint16_t* mosaic, std::uint16_t* out, int width, int height,
                            int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);

int PL_DemosaicBilinear(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                        std::uint8_t bits, std::uint8_t spp, bool topDown);
int PL_DemosaicBilinearRows(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                            std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);
// The rows of PL_DemosaicBilinearRows, the same bytes, written past the caches where the
// 32-pixel kernel runs (non-temporal stores of whole lines): for an output far larger than the
// caches that is not read again soon, this saves reading each line in before it is overwritten.
int PL_DemosaicBilinearRowsStreamed(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                                    std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);
int PL_DemosaicBilinear16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                          std::uint8_t bits, std::uint8_t spp, bool topDown);
int PL_DemosaicBilinearRows16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                              std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);
int PL_DemosaicVng(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out, std::uint8_t bits,
                   std::uint8_t spp, bool topDown);
int PL_DemosaicVngRows(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                       std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);
int PL_DemosaicVng16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                     std::uint8_t bits, std::uint8_t spp, bool topDown);
int PL_DemosaicVngRows16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                         std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1);

// A demosaic split over bands of raw rows run by several threads: phase k of every band
// runs after phase k - 1 of every band has finished; bands are numbered 0 .. bands - 1.
class PLBandDemosaic {
public:
    virtual ~PLBandDemosaic() = default;
    virtual int Phases() const = 0;
    virtual void Run(int phase, int band, int bands, int y0, int y1) = 0;
};

// True when a demosaic output of `bytes` is far larger than the caches, so that its rows are
// out of the caches before a later pass over the frame comes back to them.
bool PL_DemosaicOutputPassesTheCaches(long long bytes);
// Test seam: outputs of at least `bytes` count as far larger than the caches (negative: the
// default line).
void PL_DemosaicStreamFromBytesForTesting(long long bytes);

// Test seam over the library's vector cap (win::ZarvixSimd, ZARVIX_SIMD): false caps it at the
// plain code, which makes the bilinear and VNG methods take their plain rows and the
// homogeneity refinement its pixel-by-pixel road (true: vector rows where the processor
// has them, rows at once, the merged refinement).
void PL_DemosaicAllowSimdForTesting(bool allowed);
// False while the cap (a test, or ZARVIX_SIMD=scalar) keeps the vector and merged roads off.
bool PL_DemosaicSimdAllowed();
