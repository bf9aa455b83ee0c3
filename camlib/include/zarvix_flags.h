/* zarvix: the feature bits of a camera model (ModelFlags).
 *
 * Included by zarvix.h. A model record's flags field (ModelRecord.flags; the low 32 bits in
 * ModelRecordShort.flags) carries these bits: test one with (flags & FLAG_...) != 0. The names
 * compile as C (macros) and as C++ (typed constants); both give the same values.
 */
#ifndef ZARVIX_FLAGS_H
#define ZARVIX_FLAGS_H

#include <stdint.h>

/* The 64 capability bits of a model record. */
typedef uint64_t ModelFlags;

/* One named bit of ModelFlags: a constant in C++, a macro in C (below). */
#ifdef __cplusplus
#define ZARVIX_MODEL_FLAG(name, bit) constexpr ModelFlags name = static_cast<ModelFlags>(1) << (bit);
ZARVIX_MODEL_FLAG(FLAG_ANTIFLICKER, 0)     /* exposure rounded to the mains period */
ZARVIX_MODEL_FLAG(FLAG_CCD_KIND1, 1)       /* CCD sensor of the first kind */
ZARVIX_MODEL_FLAG(FLAG_CCD_KIND2, 2)       /* CCD sensor of the second kind; option 28 */
ZARVIX_MODEL_FLAG(FLAG_ROI_HW, 3)          /* the camera programs the ROI itself; option 28 */
ZARVIX_MODEL_FLAG(FLAG_MONO, 4)            /* monochrome sensor */
ZARVIX_MODEL_FLAG(FLAG_MODE, 5)            /* bin/skip sampling mode */
ZARVIX_MODEL_FLAG(FLAG_USB3, 6)            /* full-speed row of a two-row model: fast timings */
ZARVIX_MODEL_FLAG(FLAG_TEC, 7)             /* thermoelectric cooler present */
ZARVIX_MODEL_FLAG(FLAG_USB2_ROW, 8)        /* the USB2.0 row (set at registration instead of bit 6) */
ZARVIX_MODEL_FLAG(FLAG_ST4, 9)             /* ST4 guide port */
ZARVIX_MODEL_FLAG(FLAG_GETTEMPERATURE, 10) /* sensor temperature readable */
ZARVIX_MODEL_FLAG(FLAG_PUTTEMPERATURE, 11) /* cooler target through the transport's command */
ZARVIX_MODEL_FLAG(FLAG_RAW10, 12)          /* pixel format 1 */
ZARVIX_MODEL_FLAG(FLAG_RAW12, 13)          /* pixel format 2 */
ZARVIX_MODEL_FLAG(FLAG_RAW14, 14)          /* pixel format 3 */
ZARVIX_MODEL_FLAG(FLAG_RAW16, 15)          /* pixel format 4 */
ZARVIX_MODEL_FLAG(FLAG_FAN, 16)            /* fan */
ZARVIX_MODEL_FLAG(FLAG_TEC_ONOFF, 17)      /* cooler switchable, with a target temperature */
ZARVIX_MODEL_FLAG(FLAG_ISP, 18)            /* on-camera ISP */
ZARVIX_MODEL_FLAG(FLAG_TRIGGER1, 19)       /* camera-side trigger mode 1 */
ZARVIX_MODEL_FLAG(FLAG_TRIGGER2, 20)       /* camera-side trigger mode 2 (external) */
ZARVIX_MODEL_FLAG(FLAG_TRIGGER_SINGLE, 21) /* a trigger request asks for one frame at most */
ZARVIX_MODEL_FLAG(FLAG_BLACKLEVEL, 22)     /* hardware black level */
ZARVIX_MODEL_FLAG(FLAG_AF, 23)             /* autofocus (the application reads it) */
ZARVIX_MODEL_FLAG(FLAG_NO_CPU_LATENCY, 24) /* stays out of the CPU-latency registration */
ZARVIX_MODEL_FLAG(FLAG_HW_MODE, 25)        /* the library drives the camera's mode byte and latch */
ZARVIX_MODEL_FLAG(FLAG_CG, 26)             /* conversion gain, two levels */
ZARVIX_MODEL_FLAG(FLAG_YUV411, 27)         /* pixel format 5 */
ZARVIX_MODEL_FLAG(FLAG_VUYY, 28)           /* pixel format 6 */
ZARVIX_MODEL_FLAG(FLAG_YUV444, 29)         /* pixel format 7 */
ZARVIX_MODEL_FLAG(FLAG_RGB888, 30)         /* pixel format 8 */
ZARVIX_MODEL_FLAG(FLAG_RAW8, 31)           /* pixel format 0 */
ZARVIX_MODEL_FLAG(FLAG_CMY8, 32)           /* pixel format 9, 8-bit complementary-colour mosaic */
ZARVIX_MODEL_FLAG(FLAG_CMY12, 33)          /* pixel format 10, 12-bit complementary-colour mosaic */
ZARVIX_MODEL_FLAG(FLAG_UYVY, 34)           /* pixel format 11 */
ZARVIX_MODEL_FLAG(FLAG_CG3, 35)            /* conversion gain, three levels */
ZARVIX_MODEL_FLAG(FLAG_SENSOR_CLASS, 36)   /* sensor-class mark; tested nowhere */
#undef ZARVIX_MODEL_FLAG
#else
#define FLAG_ANTIFLICKER ((ModelFlags)1 << 0)
#define FLAG_CCD_KIND1 ((ModelFlags)1 << 1)
#define FLAG_CCD_KIND2 ((ModelFlags)1 << 2)
#define FLAG_ROI_HW ((ModelFlags)1 << 3)
#define FLAG_MONO ((ModelFlags)1 << 4)
#define FLAG_MODE ((ModelFlags)1 << 5)
#define FLAG_USB3 ((ModelFlags)1 << 6)
#define FLAG_TEC ((ModelFlags)1 << 7)
#define FLAG_USB2_ROW ((ModelFlags)1 << 8)
#define FLAG_ST4 ((ModelFlags)1 << 9)
#define FLAG_GETTEMPERATURE ((ModelFlags)1 << 10)
#define FLAG_PUTTEMPERATURE ((ModelFlags)1 << 11)
#define FLAG_RAW10 ((ModelFlags)1 << 12)
#define FLAG_RAW12 ((ModelFlags)1 << 13)
#define FLAG_RAW14 ((ModelFlags)1 << 14)
#define FLAG_RAW16 ((ModelFlags)1 << 15)
#define FLAG_FAN ((ModelFlags)1 << 16)
#define FLAG_TEC_ONOFF ((ModelFlags)1 << 17)
#define FLAG_ISP ((ModelFlags)1 << 18)
#define FLAG_TRIGGER1 ((ModelFlags)1 << 19)
#define FLAG_TRIGGER2 ((ModelFlags)1 << 20)
#define FLAG_TRIGGER_SINGLE ((ModelFlags)1 << 21)
#define FLAG_BLACKLEVEL ((ModelFlags)1 << 22)
#define FLAG_AF ((ModelFlags)1 << 23)
#define FLAG_NO_CPU_LATENCY ((ModelFlags)1 << 24)
#define FLAG_HW_MODE ((ModelFlags)1 << 25)
#define FLAG_CG ((ModelFlags)1 << 26)
#define FLAG_YUV411 ((ModelFlags)1 << 27)
#define FLAG_VUYY ((ModelFlags)1 << 28)
#define FLAG_YUV444 ((ModelFlags)1 << 29)
#define FLAG_RGB888 ((ModelFlags)1 << 30)
#define FLAG_RAW8 ((ModelFlags)1 << 31)
#define FLAG_CMY8 ((ModelFlags)1 << 32)
#define FLAG_CMY12 ((ModelFlags)1 << 33)
#define FLAG_UYVY ((ModelFlags)1 << 34)
#define FLAG_CG3 ((ModelFlags)1 << 35)
#define FLAG_SENSOR_CLASS ((ModelFlags)1 << 36)
#endif

#endif /* ZARVIX_FLAGS_H */
