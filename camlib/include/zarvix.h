/* zarvix: the camera library's C interface.
 *
 * This header is the only one a user of the library needs. It compiles as C and as C++.
 * Strings are UTF-8 (the Windows build took wide strings); every function that can fail
 * answers an HRESULT (0 = S_OK, negative = failure). No exception ever leaves the library.
 */
#ifndef ZARVIX_H
#define ZARVIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZARVIX_BUILDING)
#define ZARVIX_API __attribute__((visibility("default")))
#else
#define ZARVIX_API
#endif

/* ---- Model records ------------------------------------------------------------------
 * What the library knows of a camera model, one record per registry row. Enumeration
 * entries point at a record (or, for Zarvix_Enum, a short record) and the camera object
 * hands its record out; records live as long as the process and are never written after
 * the library has loaded. The layouts are those of the Windows build, field by field. */
#include "zarvix_flags.h"

typedef struct ModelResolution {
    uint32_t width;
    uint32_t height;
} ModelResolution;

#define ZARVIX_MAX_RESOLUTIONS 16

typedef struct ModelRecord {
    const char* name; /* display name, UTF-8 (ASCII in every row) */
    /* With the bits registration derives. 8-aligned on 32-bit builds too, as on Windows,
     * so both builds have 176 bytes (4 carry nothing: after name on 32-bit, at the end on
     * 64-bit). */
    ModelFlags flags __attribute__((aligned(8)));
    uint32_t maxSpeed;     /* speed levels 0..maxSpeed */
    uint32_t previewCount; /* preview resolutions, the first entries of resolutions */
    uint32_t stillCount;   /* still resolutions (the first stillCount entries); 0: none */
    uint32_t maxFanSpeed;  /* 0: no fan */
    uint32_t ioCount;      /* I/O control codes 0..ioCount-1 */
    float pixelSizeX;      /* micrometres */
    float pixelSizeY;
    ModelResolution resolutions[ZARVIX_MAX_RESOLUTIONS]; /* entries past previewCount are 0 */
} ModelRecord;

typedef struct ModelRecordShort {
    const char* name; /* the record's name pointer */
    uint32_t flags;   /* the low 32 bits of the record's flags */
    uint32_t maxSpeed;
    uint32_t previewCount;
    uint32_t stillCount;
    ModelResolution resolutions[ZARVIX_MAX_RESOLUTIONS];
} ModelRecordShort;

#ifdef __cplusplus
#define ZARVIX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZARVIX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
ZARVIX_STATIC_ASSERT(offsetof(ModelRecord, flags) == 8 && offsetof(ModelRecord, maxSpeed) == 16 &&
                         offsetof(ModelRecord, previewCount) == 20 && offsetof(ModelRecord, stillCount) == 24 &&
                         offsetof(ModelRecord, maxFanSpeed) == 28 && offsetof(ModelRecord, ioCount) == 32 &&
                         offsetof(ModelRecord, pixelSizeX) == 36 && offsetof(ModelRecord, pixelSizeY) == 40 &&
                         offsetof(ModelRecord, resolutions) == 44 && sizeof(ModelRecord) == 176,
                     "ModelRecord layout (64-bit)");
ZARVIX_STATIC_ASSERT(offsetof(ModelRecordShort, flags) == 8 && offsetof(ModelRecordShort, maxSpeed) == 12 &&
                         offsetof(ModelRecordShort, previewCount) == 16 &&
                         offsetof(ModelRecordShort, stillCount) == 20 &&
                         offsetof(ModelRecordShort, resolutions) == 24 && sizeof(ModelRecordShort) == 152,
                     "ModelRecordShort layout (64-bit)");
#else
ZARVIX_STATIC_ASSERT(offsetof(ModelRecord, flags) == 8 && offsetof(ModelRecord, maxSpeed) == 16 &&
                         offsetof(ModelRecord, resolutions) == 44 && sizeof(ModelRecord) == 176,
                     "ModelRecord layout (32-bit)");
ZARVIX_STATIC_ASSERT(offsetof(ModelRecordShort, flags) == 4 && offsetof(ModelRecordShort, maxSpeed) == 8 &&
                         offsetof(ModelRecordShort, previewCount) == 12 &&
                         offsetof(ModelRecordShort, stillCount) == 16 &&
                         offsetof(ModelRecordShort, resolutions) == 20 && sizeof(ModelRecordShort) == 148,
                     "ModelRecordShort layout (32-bit)");
#endif
ZARVIX_STATIC_ASSERT(sizeof(ModelResolution) == 8, "ModelResolution layout");
/* ---- end of model records ---------------------------------------------------------- */

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text; the same constant pointer on every call, not to be freed. */
ZARVIX_API const char* Zarvix_Version(void);

/* Process-wide trace and behaviour mask (0x4 at load; 0x100 error traces, 0x200 all
 * traces). The mask becomes setBits | (mask & ~clearBits): a bit named in both ends set.
 * Answers 0. */
ZARVIX_API unsigned DllputPrivateFlag(unsigned setBits, unsigned clearBits);
ZARVIX_API unsigned DllgetPrivateFlag(void);

/* Stand-alone de-Bayer: a raw frame (rows top-down, no padding) into a bitmap with rows
 * top-down, samples blue, green, red (then a fourth for 32 and 64 bits, which the Bayer
 * paths leave as the buffer held it). fourcc holds four ASCII letters, the first in the
 * lowest byte: "RGGB", "BGGR", "GRBG" and every other value ("GBRG" included) are Bayer
 * mosaics; "YYYY" is grey; "YUY2" and "YUYV" are packed 4:2:2 in the byte order
 * Cr, Y1, Cb, Y2 and always give 24 bits a pixel without row padding. bits is the input
 * depth (8: bytes; 9..16: 16-bit samples, right-aligned); obpp is 24, 32, 48 or 64.
 * Unsupported combinations, null buffers and sizes <= 0 write nothing. */
ZARVIX_API void Zarvix_deBayerV2(unsigned fourcc, int width, int height, const void* input, void* output,
                                 uint8_t bits, uint8_t obpp);
/* Zarvix_deBayerV2 with 24 output bits. */
ZARVIX_API void Zarvix_deBayer(unsigned fourcc, int width, int height, const void* input, void* output,
                               uint8_t bits);
/* Focus measure of an 8, 24 or 32-bit bitmap (rows padded to 4 bytes): the variance of
 * the luma over the central fifth; larger is sharper, 0.0 for invalid input. */
ZARVIX_API double Zarvix_calc_ClarityFactor(const void* image, int bitsPerPixel, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIX_H */
