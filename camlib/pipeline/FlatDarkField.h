// Flat-field and dark-field correction data of a pipeline context: the one-push summing
// and its builders, and the .ffc / .dfc files. Everything of one kind runs under that
// kind's mutex; the kind's hook is called after the mutex is released.
#pragma once

#include <cstdint>

#include "win/WinTypes.h"

struct PLContext;

// One frame of a flat-field one-push of the raw and monochrome roads (W x H samples);
// the last frame builds the gains (by colour class, or one class on monochrome cameras).
void PL_AccumulateFlatField(PLContext* context, const std::uint8_t* samples, int width, int height);
void PL_AccumulateFlatField16(PLContext* context, const std::uint16_t* samples, int width, int height);
// One frame of a dark-field one-push; the last frame builds the dark plane and its
// hot-pixel list.
void PL_AccumulateDarkField(PLContext* context, const std::uint8_t* samples, int width, int height);
void PL_AccumulateDarkField16(PLContext* context, const std::uint16_t* samples, int width, int height);
// The three-channel forms on blue, green, red pixels with rows padded to 4 bytes.
void PL_AccumulateFlatFieldRgb(PLContext* context, const std::uint8_t* pixels, int width, int height);
void PL_AccumulateDarkFieldRgb(PLContext* context, const std::uint8_t* pixels, int width, int height);

// Gains in 16.16 from the sums of w x h samples (caller holds the flat-field mutex). A sum
// set whose class totals are not all above 0 builds nothing and keeps the old data.
void PL_BuildFlatField(PLContext* context, int width, int height);
void PL_BuildFlatFieldMono(PLContext* context, int width, int height);
void PL_BuildFlatFieldRgb(PLContext* context, int width, int height);

// Files: 16-byte kind tag, width, height, depth byte, then the planes (red, green, blue for
// three). Paths are UTF-8. Imports answer 0 (new data), 1 (replaced data) or an error, and
// leave the data untouched on any error.
HRESULT PL_DfcExport(PLContext* context, const char* path, int width, int height);
HRESULT PL_DfcExport16(PLContext* context, const char* path, int width, int height);
HRESULT PL_DfcImport(PLContext* context, const char* path, int width, int height);
HRESULT PL_DfcImport16(PLContext* context, const char* path, int width, int height);
HRESULT PL_FfcExport(PLContext* context, const char* path, int width, int height);
HRESULT PL_FfcImport(PLContext* context, const char* path, int width, int height);

// The kind tags as stored in the files.
extern const std::uint8_t kDfcFileTag[16];
extern const std::uint8_t kFfcFileTag[16];
