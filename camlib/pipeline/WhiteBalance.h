// White and black balance of the pipeline: the mosaic stages, the one-push measurements
// and the conversion between RGB gains and colour temperature/tint. Levels and LUTs are
// given red, green, blue; mosaic class 2 (red) uses index 0, class 1 index 1, class 0 index 2.
#pragma once

#include <cstdint>
#include <mutex>

#include "pipeline/PipelineContext.h"

void PL_SubtractBlackLevels(int order, const std::uint8_t levels[3], int width, int height, std::uint8_t* data);
void PL_SubtractBlackLevels16(int order, const std::uint16_t levels[3], int width, int height, std::uint16_t* data);
void PL_ApplyWhiteBalanceLut(int order, const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                             int width, int height, std::uint8_t* data);
void PL_ApplyWhiteBalanceLut16(int order, const std::uint16_t* red, const std::uint16_t* green,
                               const std::uint16_t* blue, int width, int height, std::uint16_t* data);

// One-push measurements on a bottom-up raw frame of the processed size (or of the ROI's size
// when roi is given), whose tail follows the samples. k: software binning factor (1 = none).
// The result is stored at once; the outcome is for PLContext::ReportWhiteBalance
// (ReportBlackBalance), called once no lock is held. White balance runs with aeMutex held by
// the caller (settingsLock), as the frame road measures samples it took the black levels
// from the settings for; black balance takes aeMutex to store.
PLWhiteBalanceOutcome WhiteBalanceInit(PLContext* context, const std::uint8_t* data, const RECT* roi, unsigned k,
                                       const std::unique_lock<std::mutex>& settingsLock);
PLWhiteBalanceOutcome WhiteBalanceInit16(PLContext* context, const std::uint16_t* data, const RECT* roi, unsigned k,
                                         const std::unique_lock<std::mutex>& settingsLock);
// rgb: blue, green, red bytes, rows padded to 4 bytes; raw: the packed-YUV frame (its tail).
PLWhiteBalanceOutcome WhiteBalanceInitRgb(PLContext* context, const std::uint8_t* rgb, const RECT* roi, unsigned k,
                                          const std::uint8_t* raw, const std::unique_lock<std::mutex>& settingsLock);
PLBlackBalanceOutcome BlackBalanceInit(PLContext* context, const std::uint8_t* data, const RECT* roi, unsigned k);
PLBlackBalanceOutcome BlackBalanceInit16(PLContext* context, const std::uint16_t* data, const RECT* roi, unsigned k);
PLBlackBalanceOutcome BlackBalanceInitYuv(PLContext* context, const RECT* roi, unsigned k, const std::uint8_t* raw);
PLBlackBalanceOutcome BlackBalanceInitMono(PLContext* context, const std::uint8_t* data, const RECT* roi, unsigned k);
PLBlackBalanceOutcome BlackBalanceInitMono16(PLContext* context, const std::uint16_t* data, const RECT* roi,
                                             unsigned k);

// true when both results lie in 2000..15000 K and tint 200..2500; both are written always.
bool PL_GainsToTempTint(const std::int32_t gains[3], int* temperature, int* tint);

// The window a measurement covers: columns left..right-1, picture rows top..bottom-1 of a
// frame width x height. false: the measurement ends without a result.
struct PLMeasureWindow {
    int width, height, left, top, right, bottom;
};
bool PL_PrepareMeasureWindow(const PLContext& context, const RECT& window, const RECT* roi, unsigned k, bool software,
                             PLMeasureWindow& out);
