// Per-sample corrections of raw frames before white balance: listed defect pixels, the
// flat-field gain, the dark-field subtraction and the repair of hot pixels. Raw buffers are
// width x height samples without row padding; the RGB forms work on blue, green, red pixels
// with rows padded to 4 bytes. Every repair reads and writes inside the frame it is given:
// a pixel whose neighbourhood leaves the frame falls back to the neighbours inside, or is
// left alone.
#pragma once

#include <cstdint>

#include "win/WinTypes.h"

struct PLContext;

// One entry of a defect table of the device information block. usable: 1 = repair the
// pixel, 0 = leave it (set when the row is prepared for the frame size).
struct DefectPixelEntry {
    std::int32_t x;
    std::int32_t y;
    std::int32_t usable;
};
static_assert(sizeof(DefectPixelEntry) == 12);

// Bayer mosaics use the neighbours of the same colour (distance 2), monochrome frames the
// direct ones. With an ROI (right and bottom exclusive) the samples are the ROI's; entries
// outside it are skipped and the others are moved into it.
void PL_CorrectDefectsBayer(int count, const DefectPixelEntry* entries, int width, int height, std::uint8_t* samples,
                            const RECT* roi);
void PL_CorrectDefectsBayer16(int count, const DefectPixelEntry* entries, int width, int height, std::uint16_t* samples,
                              const RECT* roi);
void PL_CorrectDefectsMono(int count, const DefectPixelEntry* entries, int width, int height, std::uint8_t* samples,
                           const RECT* roi);
void PL_CorrectDefectsMono16(int count, const DefectPixelEntry* entries, int width, int height, std::uint16_t* samples,
                             const RECT* roi);
// Packed 4:2:2 frames, two bytes a pixel; the first byte of a pixel is repaired.
void PL_CorrectDefectPixelsPacked(int count, const DefectPixelEntry* entries, int width, int height,
                                  std::uint8_t* samples);

// sample = min(max, sample x gain >> 16), gains in 16.16 fixed point.
void PL_ApplyFlatField(int width, int height, std::uint8_t* samples, unsigned bits, const std::uint32_t* gains);
void PL_ApplyFlatField16(int width, int height, std::uint16_t* samples, unsigned bits, const std::uint32_t* gains);

// sample = sample - dark, floored at 0.
void PL_SubtractDarkField(int width, int height, std::uint8_t* samples, const std::uint8_t* dark);
void PL_SubtractDarkField16(int width, int height, std::uint16_t* samples, const std::uint16_t* dark);

// The context's hot-pixel list on a frame of width x height (colour mosaics at distance 2).
void PL_RepairHotPixels(int width, int height, std::uint8_t* samples, const PLContext* context);
void PL_RepairHotPixels16(int width, int height, std::uint16_t* samples, const PLContext* context);
void PL_RepairHotPixelsRgb(int width, int height, std::uint8_t* pixels, const PLContext* context);
