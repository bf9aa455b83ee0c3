// Converters that bring raw frames into the pipeline's form: packed 4:2:2 YUV to 24-bit
// blue, green, red; the mosaic re-encoders; the in-place window cut.
#pragma once

#include <cstdint>

// Format 6 groups are Cb, Cr, Y2, Y1; format 11 groups are Cr, Y1, Cb, Y2. Output is
// blue, green, red, 3 bytes a pixel, in rows padded to 4 bytes (the pipeline's pitch);
// width x height / 2 groups, running on across row ends.
void PL_ConvertYuvFormat6(const std::uint8_t* input, std::uint8_t* output, int width, int height);
void PL_ConvertYuvFormat11(const std::uint8_t* input, std::uint8_t* output, int width, int height);
// Format 11 into rows of exactly 3 x width bytes, the stand-alone de-Bayer's YUV output.
void PL_ConvertYuvFormat11Packed(const std::uint8_t* input, std::uint8_t* output, int width, int height);

// Frames under 4 rows or 3 columns are copied unchanged.
void PL_ConvertRawMosaic8(const std::uint8_t* input, std::uint8_t* output, int width, int height);
void PL_ConvertRawMosaic12(const std::uint16_t* input, std::uint16_t* output, int width, int height);

// Moves the window's rows to the start of the buffer; then trailerBytes behind the full
// frame (0, or the tail's kTailStatsSize / kTailStatsSizeWithAbb statistics bytes of
// pipeline/FrameTail.h) follow the moved rows.
void PL_CutWindowInPlace(std::uint8_t* buffer, int width, int height, int roiWidth, int roiHeight, int x, int y,
                         std::uint8_t bytesPerPixel, std::uint8_t trailerBytes);
