/* Values outside the ranges the header gives, as a C caller passes them: each answers
 * ZARVIX_E_INVALIDARG and the value read back afterwards is the one before. The switches the
 * header calls "0 off, any other value on" take -1, INT_MIN and INT_MAX as on and read back
 * 1; the vignetting values the header says are clamped read back at their bounds.
 * Run with ZARVIX_SIMULATE naming a colour camera deeper than 8 bits with anti-flicker
 * (the reference model). Exit status 0 when every check held. */
#include <limits.h>
#include <stdlib.h>

#include "CTestSupport.h"
#include "zarvix.h"

/* Rows of Case pair a put and a get of one common shape with the values to try, and Refused runs
   such a table against an open handle; Switches does the same for on/off options, given by number
   alone. Small adapters bring the differing setters and getters to the two function types. The
   option adapters take their option number from a file-level variable, so it has to be set before
   they are called. main runs the first tables on an idle camera, starts the stream, waits for a
   frame, then runs the streaming tables and the direct checks of exposure, gain and vignetting. */
typedef HRESULT (*Put)(IZarvix*, int);
typedef HRESULT (*Get)(IZarvix*, int*);

/* Carries the option number to PutOption and GetOption, because the Put and Get signatures have no
   room for it. Refused sets it for each row; PROP rows set it to 0 and their adapters do not read
   it. */
static unsigned option;
static HRESULT PutOption(IZarvix* h, int v) { return Zarvix_put_Option(h, option, v); }
static HRESULT GetOption(IZarvix* h, int* v) { return Zarvix_get_Option(h, option, v); }
static HRESULT PutHue(IZarvix* h, int v) { return Zarvix_put_Hue(h, v); }
static HRESULT GetHue(IZarvix* h, int* v) { return Zarvix_get_Hue(h, v); }
static HRESULT PutSaturation(IZarvix* h, int v) { return Zarvix_put_Saturation(h, v); }
static HRESULT GetSaturation(IZarvix* h, int* v) { return Zarvix_get_Saturation(h, v); }
static HRESULT PutBrightness(IZarvix* h, int v) { return Zarvix_put_Brightness(h, v); }
static HRESULT GetBrightness(IZarvix* h, int* v) { return Zarvix_get_Brightness(h, v); }
static HRESULT PutContrast(IZarvix* h, int v) { return Zarvix_put_Contrast(h, v); }
static HRESULT GetContrast(IZarvix* h, int* v) { return Zarvix_get_Contrast(h, v); }
static HRESULT PutGamma(IZarvix* h, int v) { return Zarvix_put_Gamma(h, v); }
static HRESULT GetGamma(IZarvix* h, int* v) { return Zarvix_get_Gamma(h, v); }
static HRESULT PutHz(IZarvix* h, int v) { return Zarvix_put_HZ(h, v); }
static HRESULT GetHz(IZarvix* h, int* v) { return Zarvix_get_HZ(h, v); }
/* Temperature and tint go in through one call, so each adapter holds the other value fixed well
   inside the limits tried below (tint 1000 lies between 199 and 2501, temperature 6503 between
   1999 and 15001). A refusal then comes from the value under test. */
static HRESULT PutTemp(IZarvix* h, int v) { return Zarvix_put_TempTint(h, v, 1000); }
static HRESULT PutTint(IZarvix* h, int v) { return Zarvix_put_TempTint(h, 6503, v); }
static HRESULT GetTemp(IZarvix* h, int* v) { return Zarvix_get_TempTint(h, v, NULL); }
static HRESULT GetTint(IZarvix* h, int* v) { return Zarvix_get_TempTint(h, NULL, v); }
/* The cast keeps only the low 16 bits: 65656 would arrive as 120. The values tried for the target
   must therefore fit in 16 bits, or another number than the one listed is tested. */
static HRESULT PutTarget(IZarvix* h, int v) { return Zarvix_put_AutoExpoTarget(h, (uint16_t)v); }
static HRESULT GetTarget(IZarvix* h, int* v)
{
    /* The getter writes 16 bits, so it needs a variable of that width. If it writes nothing, *v
       becomes 0 and the caller's marker is lost. */
    uint16_t t = 0;
    const HRESULT hr = Zarvix_get_AutoExpoTarget(h, &t);
    *v = t;
    return hr;
}

/* One row of a table: what to call, and up to six values that must be refused. */
typedef struct Case {
    const char* name;
    unsigned option; /* for PutOption / GetOption */
    Put put;
    Get get;
    int values[6];
    /* Says how many entries of values are in use. The unused ones are zero-filled, and 0 can
       itself be a value to try, as in the binning row, so no end marker would work. */
    int count;
} Case;

/* #n turns the option's name into the text printed on failure, while the plain n gives its number.
   The sizeof of an unevaluated array literal counts the values: 3, -1, INT_MIN, INT_MAX gives 4. */
#define OPT(n, ...)                                                                                                    \
    {                                                                                                                  \
#n, n, PutOption, GetOption, {__VA_ARGS__ }, sizeof((int[]){__VA_ARGS__}) / sizeof(int)                        \
    }
#define PROP(name, put, get, ...)                                                                                      \
    {                                                                                                                  \
        name, 0, put, get, {__VA_ARGS__}, sizeof((int[]){__VA_ARGS__}) / sizeof(int)                                   \
    }

/* Every value refused, and nothing changed. */
static void Refused(IZarvix* h, const Case* c, int count)
{
    for (int i = 0; i < count; ++i) {
        /* Must come before the first get, since GetOption already reads it. */
        option = c[i].option;
        /* A marker, so that a get which writes nothing can be told from one that reads 0. */
        int before = 0x5EED;
        /* Read once per row, so every value is compared with the state before the first put. When
           this read fails, only the put's answer is checked. */
        const HRESULT got = c[i].get(h, &before);
        for (int k = 0; k < c[i].count; ++k) {
            const HRESULT hr = c[i].put(h, c[i].values[k]);
            int after = 0x5EED;
            c[i].get(h, &after);
            if (hr != ZARVIX_E_INVALIDARG || (got >= 0 && after != before)) {
                fprintf(stderr, "%s(%d) answered 0x%08x, read %d before and %d after\n", c[i].name, c[i].values[k],
                        (unsigned)hr, before, after);
                Check(0, "a value out of range is refused and changes nothing");
            }
        }
    }
}

/* A switch: any nonzero value is on and reads back 1; 0 reads back 0. */
static void Switches(IZarvix* h, const unsigned* options, int count)
{
    /* INT_MIN has all its low bits clear, so a switch stored by cutting the value to 8 or 16 bits
       would read as off; 2 does the same to one that keeps just the lowest bit. */
    static const int on[] = {-1, INT_MIN, INT_MAX, 2};
    for (int i = 0; i < count; ++i) {
        int before = 0;
        Zarvix_get_Option(h, options[i], &before);
        for (size_t k = 0; k < sizeof on / sizeof on[0]; ++k) {
            /* Neither 0 nor 1, so a get that succeeds without writing still fails the check. */
            int v = -7;
            const HRESULT hr = Zarvix_put_Option(h, options[i], on[k]);
            /* The put may answer any non-negative code, but the read must answer exactly
               ZARVIX_S_OK. After a failed put the read is skipped and the message shows -7. */
            if (hr < 0 || Zarvix_get_Option(h, options[i], &v) != ZARVIX_S_OK || v != 1) {
                fprintf(stderr, "option %u with %d answered 0x%08x and reads %d\n", options[i], on[k], (unsigned)hr, v);
                Check(0, "a switch takes any nonzero value as on");
            }
        }
        int v = -7;
        Check(Zarvix_put_Option(h, options[i], 0) >= 0 && Zarvix_get_Option(h, options[i], &v) == ZARVIX_S_OK && v == 0,
              "a switch set to 0 reads 0");
        /* Puts the earlier setting back so that one switch does not affect the checks after it. */
        Zarvix_put_Option(h, options[i], before);
    }
}

static int frames = 0;
static void OnEvent(uint32_t event, void* context)
{
    (void)context;
    if (event == ZARVIX_EVENT_FRAME_READY) Raise(&frames);
}

int main(void)
{
    IZarvix* h = Zarvix_Open(NULL);
    Check(h != NULL, "the camera opens");
    if (!h) return 1;

    /* Before streaming: what needs no processing context, and what is refused while
     * streaming. */
    static const Case stopped[] = {
        OPT(ZARVIX_OPTION_WORKER_PRIORITY, 3, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_TRIGGER, 3, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_RGB, 5, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_FPS_LIMIT, 64, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_BINNING, 0, 5, 0x80, 0x85, -1, INT_MIN),
        OPT(ZARVIX_OPTION_ROTATE, 45, -90, 360, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_TRANSFER_FORMAT, 12, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_CAMERA_ISP_MODE, 2, -2, INT_MIN, INT_MAX),
    };
    Refused(h, stopped, sizeof stopped / sizeof stopped[0]);
    static const unsigned stoppedSwitches[] = {ZARVIX_OPTION_FRAME_WAIT_LIMIT,
                                               ZARVIX_OPTION_RAW_OUTPUT,
                                               ZARVIX_OPTION_HISTOGRAM_MODE,
                                               ZARVIX_OPTION_MATRIX_SWITCH,
                                               ZARVIX_OPTION_INITIAL_GAINS,
                                               ZARVIX_OPTION_BAND_WORKERS,
                                               ZARVIX_UPSIDE_DOWN};
    Switches(h, stoppedSwitches, sizeof stoppedSwitches / sizeof stoppedSwitches[0]);
    /* 0x80000016 does not fit a signed int, so it is cast here and cast back to unsigned in the
       calls, which restores the same number. */
    static const int unknown[] = {0, 36, (int)0x80000016u};
    for (size_t i = 0; i < sizeof unknown / sizeof unknown[0]; ++i) {
        int v = 0;
        Check(Zarvix_put_Option(h, (unsigned)unknown[i], 0) == ZARVIX_E_INVALIDARG &&
                  Zarvix_get_Option(h, (unsigned)unknown[i], &v) == ZARVIX_E_INVALIDARG,
              "an unknown option is refused both ways");
    }

    /* Streaming: the processing context's values. */
    Check(Zarvix_StartPullModeWithCallback(h, OnEvent, NULL) == ZARVIX_S_OK, "it streams");
    Check(WaitCount(&frames, 1), "a frame is announced");
    /* The unsharp mask row tries both halves of a packed value: 501 sits in the low 16 bits alone,
       while 11 << 16 | 100 has a smaller low half and 11 above it. The target row has no INT_MIN
       or INT_MAX because PutTarget would cut them to 16 bits. */
    static const Case streaming[] = {
        OPT(ZARVIX_AUTOEXP_POLICY, 4, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_DEMOSAIC_BOTH, 4, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_DEMOSAIC_LIVE, 4, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_DEMOSAIC_SNAP, 4, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_TONE_CURVE, 3, -1, INT_MIN, INT_MAX),
        OPT(ZARVIX_OPTION_UNSHARP_MASK, 501, 11 << 16 | 100, 0xFFFF, -1),
        OPT(ZARVIX_OPTION_FACTORY, 1, -1, INT_MIN, INT_MAX),
        PROP("Zarvix_put_Hue", PutHue, GetHue, 181, -181, INT_MIN, INT_MAX),
        PROP("Zarvix_put_Saturation", PutSaturation, GetSaturation, 256, -1, INT_MIN, INT_MAX),
        PROP("Zarvix_put_Brightness", PutBrightness, GetBrightness, 65, -65, INT_MIN, INT_MAX),
        PROP("Zarvix_put_Contrast", PutContrast, GetContrast, 101, -101, INT_MIN, INT_MAX),
        PROP("Zarvix_put_Gamma", PutGamma, GetGamma, 19, 181, INT_MIN, INT_MAX),
        PROP("Zarvix_put_HZ", PutHz, GetHz, 3, -1, INT_MIN, INT_MAX),
        PROP("Zarvix_put_TempTint (temperature)", PutTemp, GetTemp, 1999, 15001, INT_MIN, INT_MAX),
        PROP("Zarvix_put_TempTint (tint)", PutTint, GetTint, 199, 2501, INT_MIN, INT_MAX),
        PROP("Zarvix_put_AutoExpoTarget", PutTarget, GetTarget, 15, 221, 0xFF, 0x100),
    };
    Refused(h, streaming, sizeof streaming / sizeof streaming[0]);
    static const unsigned streamingSwitches[] = {ZARVIX_OPTION_LINEAR_TABLE};
    /* The count is written out here, so it must grow with the array. */
    Switches(h, streamingSwitches, 1);

    /* The exposure time and gain outside the ranges the camera reports. */
    unsigned tMin = 0, tMax = 0, tDefault = 0, t = 0, tAfter = 0;
    uint16_t gMin = 0, gMax = 0, gDefault = 0, g = 0, gAfter = 0;
    /* The upper limit must be below UINT_MAX, or tMax + 1 further down would wrap to 0 and test
       the wrong end of the range. */
    Check(Zarvix_get_ExpTimeRange(h, &tMin, &tMax, &tDefault) == ZARVIX_S_OK && tMax < UINT_MAX,
          "the exposure range is reported");
    Check(Zarvix_get_ExpoAGainRange(h, &gMin, &gMax, &gDefault) == ZARVIX_S_OK && gMax < UINT16_MAX,
          "the gain range is reported");
    /* With auto exposure left on, the time and gain could change by themselves between the two
       readings that are compared below. */
    Zarvix_put_AutoExpoEnable(h, 0);
    Zarvix_get_ExpoTime(h, &t);
    Zarvix_get_ExpoAGain(h, &g);
    Check(Zarvix_put_ExpoTime(h, tMax + 1) == ZARVIX_E_INVALIDARG, "an exposure above the range is refused");
    /* With a minimum of 0 nothing lies below the range and tMin - 1 would wrap to UINT_MAX, so the
       check passes without a call. */
    Check(tMin == 0 || Zarvix_put_ExpoTime(h, tMin - 1) == ZARVIX_E_INVALIDARG,
          "an exposure below the range is refused");
    Check(Zarvix_put_ExpoAGain(h, (uint16_t)(gMax + 1)) == ZARVIX_E_INVALIDARG, "a gain above the range is refused");
    Check(gMin == 0 || Zarvix_put_ExpoAGain(h, (uint16_t)(gMin - 1)) == ZARVIX_E_INVALIDARG,
          "a gain below the range is refused");
    Zarvix_get_ExpoTime(h, &tAfter);
    Zarvix_get_ExpoAGain(h, &gAfter);
    Check(tAfter == t && gAfter == g, "refused exposures and gains change nothing");

    /* Clamped, as the header says. */
    int v = 0;
    /* v is not reset between these checks. Each expects a value different from the one before
       (-9549, 9549, about -50, 0, 100), so a get that leaves v alone is noticed. */
    Check(Zarvix_put_VignetAmountInt(h, INT_MIN) == ZARVIX_S_OK && Zarvix_get_VignetAmountInt(h, &v) == ZARVIX_S_OK &&
              v == -9549,
          "the vignetting amount is clamped at its lower bound");
    Check(Zarvix_put_VignetAmountInt(h, INT_MAX) == ZARVIX_S_OK && Zarvix_get_VignetAmountInt(h, &v) == ZARVIX_S_OK &&
              v == 9549,
          "the vignetting amount is clamped at its upper bound");
    /* The amount need not read back exactly: one step nearer zero is accepted. */
    Check(Zarvix_put_VignetAmountInt(h, -50) == ZARVIX_S_OK && Zarvix_get_VignetAmountInt(h, &v) == ZARVIX_S_OK &&
              (v == -50 || v == -49),
          "an amount inside the range is kept");
    Check(Zarvix_put_VignetMidPointInt(h, INT_MIN) == ZARVIX_S_OK &&
              Zarvix_get_VignetMidPointInt(h, &v) == ZARVIX_S_OK && v == 0,
          "the vignetting mid point is clamped at 0");
    Check(Zarvix_put_VignetMidPointInt(h, 101) == ZARVIX_S_OK && Zarvix_get_VignetMidPointInt(h, &v) == ZARVIX_S_OK &&
              v == 100,
          "the vignetting mid point is clamped at 100");

    Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(h);
    if (failures == 0) printf("ranges: every value out of range refused, switches and clamps as documented\n");
    return failures ? 1 : 0;
}
