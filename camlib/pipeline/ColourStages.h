// Stages on the RGB image after demosaic: colour (hue, saturation, colour matrix, grey
// output and the tone curve), histograms and the demosaic dispatch. The stages bound to a
// context (vignetting, expansion, unsharp mask, AE marker, output geometry) are members of
// PLContext.
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/Demosaic.h"

#include "pipeline/PipelineContext.h"

// Colour stage on `rows` rows of `width` pixels. colourTables: the context's nine tables
// (row-major, each 2^bits entries of v x coefficient in units of 2^-14).
void PL_ApplyColour(bool grey, bool isp, bool matrixInstalled, const double* lumaRed, const double* lumaGreen,
                    const double* lumaBlue, const double hueSat[9], const std::uint8_t* tone,
                    const std::int64_t* const colourTables[9], int width, int rows, std::uint8_t* pixels, int contrast,
                    int gamma, int hue, int saturation, int brightness, unsigned bits, int bpp);
void PL_ApplyColour16(bool grey, bool isp, bool matrixInstalled, const double* lumaRed, const double* lumaGreen,
                      const double* lumaBlue, const double hueSat[9], const std::uint16_t* tone,
                      const std::int64_t* const colourTables[9], int width, int rows, std::uint16_t* pixels,
                      int contrast, int gamma, int hue, int saturation, int brightness, unsigned bits, int bpp);

// False when PL_ApplyColour with these settings leaves every pixel as it is.
bool PL_ColourStageActive(bool grey, bool isp, bool matrixInstalled, int contrast, int gamma, int hue, int saturation,
                          int brightness);

// Counts of 256 bins (luma, red, green, blue); with normalise the context's float
// histograms are set from them.
void PL_CollectHistogram(PLContext* context, bool grey, const std::uint8_t* pixels, int width, int rows, bool normalise,
                         std::uint32_t* luma, std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue);
void PL_CollectHistogram16(PLContext* context, bool grey, const std::uint16_t* pixels, int width, int rows,
                           bool normalise, std::uint32_t* luma, std::uint32_t* red, std::uint32_t* green,
                           std::uint32_t* blue);

// Demosaic by method code (1 VNG, 2 directional, 3 homogeneity-directed, other bilinear)
// after the context's DemosaicHook has had its turn.
void PL_Demosaic(PLContext* context, unsigned method, int order, int width, int height, const std::uint8_t* mosaic,
                 std::uint8_t* out);
void PL_Demosaic16(PLContext* context, unsigned method, int order, int width, int height, const std::uint16_t* mosaic,
                   std::uint16_t* out);
// The same demosaic as a job for the band workers, writing the same pixels; null when it
// must run whole (a DemosaicHook is installed, or method 3 has no planes).
// stream: the output is far larger than the caches and nothing reads its rows soon after
// they are made; the bilinear method then writes them past the caches.
std::unique_ptr<PLBandDemosaic> PL_BandDemosaic(PLContext* context, unsigned method, int order, int width, int height,
                                                const std::uint8_t* mosaic, std::uint8_t* out, bool stream = false);
std::unique_ptr<PLBandDemosaic> PL_BandDemosaic16(PLContext* context, unsigned method, int order, int width, int height,
                                                  const std::uint16_t* mosaic, std::uint16_t* out);
