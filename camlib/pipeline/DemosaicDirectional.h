// Demosaic methods 2 (directional green with colour-ratio chroma) and 3 (homogeneity-
// directed choice between a horizontal and a vertical candidate, refined by medians). The
// second is an operation of the context, whose eight scratch planes it keeps; its steps are
// exposed for tests on a scratch record of their own.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/Demosaic.h"

int PL_DemosaicDirectional(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                           std::uint8_t bits, std::uint8_t spp, bool topDown);
int PL_DemosaicDirectional16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                             std::uint8_t bits, std::uint8_t spp, bool topDown);
// Phase 0 (ring and green) and phase 1 (chroma, which reads phase 0 of the rows next to
// it) on raw rows [y0, y1).
int PL_DemosaicDirectionalRows(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                               std::uint8_t bits, std::uint8_t spp, bool topDown, int phase, int y0, int y1);
int PL_DemosaicDirectionalRows16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                                 std::uint8_t bits, std::uint8_t spp, bool topDown, int phase, int y0, int y1);

// Chroma of a pixel with green g0 between neighbours (g1, c1) and (g2, c2); not clamped.
long long PL_InterpolateChroma(long long g1, long long g0, long long g2, long long c1, long long c2);

// Planes of method 3: candidate images H and V, their YCbCr images (top-down rows, spp
// samples a pixel), and four width x height maps.
template <typename T> struct HomogeneityPlanes {
    int width = 0, height = 0, spp = 3, stride = 0; // stride in samples
    unsigned bits = 8;
    T* hc = nullptr;
    T* vc = nullptr;
    T* hy = nullptr;
    T* vy = nullptr;
    T* lumaThreshold = nullptr;
    T* chromaThreshold = nullptr;
    T* homH = nullptr;
    T* homV = nullptr;
};

void PL_HomogeneityCandidates(int order, const std::uint8_t* mosaic, HomogeneityPlanes<std::uint8_t>& p);
void PL_HomogeneityCandidates16(int order, const std::uint16_t* mosaic, HomogeneityPlanes<std::uint16_t>& p);
void PL_HomogeneityThresholdsAndMaps(HomogeneityPlanes<std::uint8_t>& p);
void PL_HomogeneityThresholdsAndMaps16(HomogeneityPlanes<std::uint16_t>& p);
// Copies per interior pixel the more homogeneous candidate into out (rows by topDown).
void PL_HomogeneityChoose(HomogeneityPlanes<std::uint8_t>& p, std::uint8_t* out, bool topDown);
void PL_HomogeneityChoose16(HomogeneityPlanes<std::uint16_t>& p, std::uint16_t* out, bool topDown);
// Median refinement of the colour differences of out, in place, in raster order.
void PL_MedianRefine(HomogeneityPlanes<std::uint8_t>& p, std::uint8_t* out, bool topDown);
void PL_MedianRefine16(HomogeneityPlanes<std::uint16_t>& p, std::uint16_t* out, bool topDown);

struct PLContext;
// Method 3 as a band job on the context's planes (the refinement, which reads rows it has
// refined, runs as a wave over all bands); null when the planes cannot be had.
std::unique_ptr<PLBandDemosaic> PL_HomogeneityBands(PLContext& context, int order, int width, int height,
                                                    const std::uint8_t* mosaic, std::uint8_t* out, std::uint8_t spp,
                                                    bool topDown);
std::unique_ptr<PLBandDemosaic> PL_HomogeneityBands16(PLContext& context, int order, int width, int height,
                                                      const std::uint16_t* mosaic, std::uint16_t* out, std::uint8_t spp,
                                                      bool topDown);
