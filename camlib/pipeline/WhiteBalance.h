// White and black balance of the pipeline: the mosaic stages, the one-push measurements
// and the conversion between RGB gains and colour temperature/tint. Levels and LUTs are
// given red, green, blue; mosaic class 2 (red) uses index 0, class 1 index 1, class 0 index 2.
#pragma once

#include <cstdint>

#include "pipeline/PipelineContext.h"

void PL_SubtractBlackLevels(int order, const std::uint8_t levels[3], int width, int height, std::uint8_t* data);
void PL_SubtractBlackLevels16(int order, const std::uint16_t levels[3], int width, int height, std::uint16_t* data);
void PL_ApplyWhiteBalanceLut(int order, const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                             int width, int height, std::uint8_t* data);
void PL_ApplyWhiteBalanceLut16(int order, const std::uint16_t* red, const std::uint16_t* green,
                               const std::uint16_t* blue, int width, int height, std::uint16_t* data);

// One-push measurements on a bottom-up raw frame of the processed size (or of the ROI's size
// when roi is given), whose tail follows the samples. k: software binning factor (1 = none).
void WhiteBalanceInit(PLContext* context, const std::uint8_t* data, const RECT* roi, unsigned k);
void WhiteBalanceInit16(PLContext* context, const std::uint16_t* data, const RECT* roi, unsigned k);
// rgb: blue, green, red bytes, rows padded to 4 bytes; raw: the packed-YUV frame (its tail).
void WhiteBalanceInitRgb(PLContext* context, const std::uint8_t* rgb, const RECT* roi, unsigned k,
                         const std::uint8_t* raw);
void BlackBalanceInit(PLContext* context, const std::uint8_t* data, const RECT* roi, unsigned k);
void BlackBalanceInit16(PLContext* context, const std::uint16_t* data, const RECT* roi, unsigned k);
void BlackBalanceInitYuv(PLContext* context, const RECT* roi, unsigned k, const std::uint8_t* raw);
void BlackBalanceInitMono(PLContext* context, const std::uint8_t* data, const RECT* roi, unsigned k);
void BlackBalanceInitMono16(PLContext* context, const std::uint16_t* data, const RECT* roi, unsigned k);

// true when both results lie in 2000..15000 K and tint 200..2500; both are written always.
bool PL_GainsToTempTint(const std::int32_t gains[3], int* temperature, int* tint);

// The window a measurement covers: columns left..right-1, picture rows top..bottom-1 of a
// frame width x height. false: the measurement ends without a result.
struct PLMeasureWindow {
    int width, height, left, top, right, bottom;
};
bool PL_PrepareMeasureWindow(const PLContext& context, const RECT& window, const RECT* roi, unsigned k, bool software,
                             PLMeasureWindow& out);
