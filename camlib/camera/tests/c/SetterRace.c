/* Every setter and one-push of the header, the ones that install a callback too, called in a
 * loop from two threads on each of two cameras while both stream through push callbacks: each
 * change reaches the frame road whole. Built with the thread sanitizer, a setter that writes
 * what the frame thread reads without the settings' lock ends the run; in every build the
 * cameras keep streaming and answer every call. Run with ZARVIX_SIMULATE naming two cameras.
 * Exit status 0 when every check held.
 *
 * The setters go on until their camera has delivered frames since they started, so frames
 * really pass the road beside them however much slower a sanitizer's build runs; a road that
 * stalls keeps them going, and the waits below waiting, until the test's time limit. */
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { Cameras = 2, Rounds = 12, FramesBeside = 3 };

static int frames[Cameras];
static int refusals = 0;
static int balanceResults[Cameras];
/* Tables the library reads while the test runs: a linear table and tone curve that leave
 * samples as they are. */
static uint8_t linear8[256];
static uint16_t linear16[65536];

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    (void)still;
    /* A null frame and info end a stream that failed. */
    if (frame && info) Raise((int*)context);
}

static void OnTempTint(int temperature, int tint, void* context)
{
    (void)temperature;
    (void)tint;
    Raise((int*)context);
}
static void OnGains(const int32_t gains[3], void* context)
{
    (void)gains;
    Raise((int*)context);
}
static void OnBlackLevels(const uint16_t levels[3], void* context)
{
    (void)levels;
    Raise((int*)context);
}

/* What the callbacks the setters install saw, per camera. */
static int callbacksHeard[Cameras];
static void OnExposure(void* context) { Raise((int*)context); }
static void OnChrome(void* context) { Raise((int*)context); }
static void OnHistogram(const float* luma, const float* red, const float* green, const float* blue, void* context)
{
    (void)luma;
    (void)red;
    (void)green;
    (void)blue;
    Raise((int*)context);
}
/* Leaves every mosaic to the library's own demosaic. */
static int OnDemosaic(uint32_t fourcc, int width, int height, const void* input, void* output, unsigned bits,
                      void* context)
{
    (void)fourcc;
    (void)width;
    (void)height;
    (void)input;
    (void)output;
    (void)bits;
    Raise((int*)context);
    return 0;
}

typedef struct Setter {
    IZarvix* camera;
    int* frames;
    int framesBefore;
    int* results;
    int* heard;
    int seed;
} Setter;

/* Every answer is a success, S_FALSE, or the camera's refusal of a capability it lacks (or of
 * a white-balance form of the other mode). */
static void NoteAt(HRESULT r, const char* call)
{
    if (r < 0 && r != ZARVIX_E_NOTIMPL) {
        if (Read(&refusals) < 10) fprintf(stderr, "%s answered 0x%08x\n", call, (unsigned)r);
        Raise(&refusals);
    }
}
#define Note(call) NoteAt(call, #call)
/* A setter the header refuses while streaming: ZARVIX_E_UNEXPECTED is its answer then. */
#define NoteRefusedWhileStreaming(call)                                                                                \
    do {                                                                                                               \
        const HRESULT r_ = (call);                                                                                     \
        NoteAt(r_ == ZARVIX_E_UNEXPECTED ? ZARVIX_S_OK : r_, #call);                                                   \
    } while (0)

/* The options of Zarvix_put_Option not set one by one below, with a value for round k. The ones
 * the header refuses while streaming are listed apart. ZARVIX_DEVICE_RESET is left out: it is no
 * setting, it resets the device, which ends both streams. */
static const unsigned refusedWhileStreaming[] = {ZARVIX_OPTION_FRAME_WAIT_LIMIT, ZARVIX_OPTION_WORKER_PRIORITY,
                                                 ZARVIX_OPTION_RAW_OUTPUT,       ZARVIX_OPTION_RGB,
                                                 ZARVIX_OPTION_BAND_WORKERS,     ZARVIX_UPSIDE_DOWN};
typedef struct OptionValue {
    unsigned option;
    int (*value)(int k);
    int notYet; /* ZARVIX_E_UNEXPECTED is its answer while there is nothing to switch on */
} OptionValue;
static int Zero(int k)
{
    (void)k;
    return 0;
}
static int Bit0(int k) { return k & 1; }
static int AePolicy(int k) { return k % 4; }
static int Method(int k) { return k % 4; }
static int CoolerTarget(int k) { return k % 600 - 300; }
static int BlackOffset(int k) { return k % 8; }
static int FpsLimit(int k) { return (k & 1) ? 63 : 0; }
static int IspMode(int k) { return k % 3 - 1; }
static const OptionValue otherOptions[] = {
    {ZARVIX_OPTION_PROCESSING_KIND, Zero, 0},     {ZARVIX_OPTION_FAN_LEVEL, Bit0, 0},
    {ZARVIX_OPTION_COOLER_ON, Bit0, 0},           {ZARVIX_OPTION_COOLER_TARGET, CoolerTarget, 0},
    {ZARVIX_AUTOEXP_POLICY, AePolicy, 0},         {ZARVIX_OPTION_FPS_LIMIT, FpsLimit, 0},
    {ZARVIX_OPTION_DEMOSAIC_BOTH, Method, 0},     {ZARVIX_OPTION_DEMOSAIC_SNAP, Method, 0},
    {ZARVIX_OPTION_BLACK_OFFSET, BlackOffset, 0}, {ZARVIX_OPTION_RAW_BLACK_OFFSET, BlackOffset, 0},
    {ZARVIX_OPTION_CONVERSION_GAIN, Bit0, 0},     {ZARVIX_OPTION_FLAT_FIELD, Bit0, 1}, /* no flat field taken yet */
    {ZARVIX_OPTION_DARK_FIELD, Bit0, 1},                                               /* no dark field taken yet */
    {ZARVIX_OPTION_CAMERA_ISP_MODE, IspMode, 0},
};

static void* SetEverything(void* arg)
{
    Setter* s = (Setter*)arg;
    IZarvix* h = s->camera;
    for (int i = 0; i < Rounds || Read(s->frames) < s->framesBefore + FramesBeside; ++i) {
        const int k = s->seed + i;
        Note(Zarvix_put_Gamma(h, 20 + k * 37 % 160));
        Note(Zarvix_put_Contrast(h, k * 13 % 200 - 100));
        Note(Zarvix_put_Brightness(h, k * 7 % 128 - 64));
        Note(Zarvix_put_Hue(h, k * 29 % 360 - 180));
        Note(Zarvix_put_Saturation(h, k * 11 % 256));
        Note(Zarvix_put_HFlip(h, k & 1));
        Note(Zarvix_put_VFlip(h, (k >> 1) & 1));
        Note(Zarvix_put_Negative(h, (k >> 2) & 1));
        Note(Zarvix_put_Chrome(h, (k >> 3) & 1));
        Note(Zarvix_put_AutoExpoEnable(h, k & 1));
        Note(Zarvix_put_AutoExpoTarget(h, (uint16_t)(16 + k * 17 % 200)));
        Note(Zarvix_put_ExpoTime(h, 1000 + (unsigned)(k * 997 % 30000)));
        Note(Zarvix_put_ExpoAGain(h, 100));
        Note(Zarvix_put_MaxAutoExpoTimeAGain(h, 200000 + (unsigned)k, 300));
        Note(Zarvix_put_MinAutoExpoTimeAGain(h, 100, 100));
        /* The getters of what the setters store, beside the other thread's stores. */
        unsigned maxTime = 0;
        uint16_t maxGain = 0;
        Note(Zarvix_get_MaxAutoExpoTimeAGain(h, &maxTime, &maxGain));
        int fan = 0;
        Note(Zarvix_get_Option(h, ZARVIX_OPTION_FAN_LEVEL, &fan));
        Note(Zarvix_put_TempTint(h, 2000 + k * 101 % 13000, 200 + k * 53 % 2300));
        int32_t gains[3] = {k % 64 - 32, 0, (k * 5) % 64 - 32};
        Note(Zarvix_put_WhiteBalanceGain(h, gains));
        const uint16_t initial[3] = {(uint16_t)(256 + k % 32), 256, (uint16_t)(256 + k % 16)};
        Note(Zarvix_put_InitWBGain(h, initial));
        Note(Zarvix_AwbOnePush(h, OnTempTint, s->results));
        Note(Zarvix_AwbInit(h, OnGains, s->results));
        Note(Zarvix_AbbOnePush(h, OnBlackLevels, s->results));
        Note(Zarvix_put_VignetEnable(h, k & 1));
        Note(Zarvix_put_VignetAmountInt(h, k * 19 % 200 - 100));
        Note(Zarvix_put_VignetMidPointInt(h, k * 3 % 100));
        uint16_t low[4] = {(uint16_t)(k % 20), 0, 0, 0}, high[4] = {255, 255, 255, (uint16_t)(235 + k % 20)};
        Note(Zarvix_put_LevelRange(h, low, high));
        uint16_t black[3] = {(uint16_t)(k % 8), (uint16_t)(k % 8), (uint16_t)(k % 8)};
        Note(Zarvix_put_BlackBalance(h, black));
        const ZarvixRect rect = {16 * (k % 4), 16 * (k % 3), 16 * (k % 4) + 256, 16 * (k % 3) + 256};
        Note(Zarvix_put_AEAuxRect(h, &rect));
        Note(Zarvix_put_AWBAuxRect(h, &rect));
        Note(Zarvix_put_ABBAuxRect(h, &rect));
        Note(Zarvix_put_Linear(h, (k & 1) ? linear8 : NULL, (k & 1) ? linear16 : NULL));
        Note(Zarvix_put_Curve(h, (k & 2) ? linear8 : NULL, (k & 2) ? linear16 : NULL));
        const double matrix[9] = {1.0 + (k % 5) * 0.01, 0, 0, 0, 1, 0, 0, 0, 1};
        Note(Zarvix_put_ColorMatrix(h, matrix));
        Note(Zarvix_put_Speed(h, (uint16_t)(k & 1)));
        Note(Zarvix_put_HZ(h, k % 3));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_TONE_CURVE, k % 3));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_UNSHARP_MASK, k % 2));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_LINEAR_TABLE, k & 1));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_MATRIX_SWITCH, (k >> 1) & 1));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_INITIAL_GAINS, (k >> 2) & 1));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_DEMOSAIC_LIVE, k % 4));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_HISTOGRAM_MODE, k & 1));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_ROTATE, (k & 2) ? 180 : 0));
        /* A switch of bit depth replaces the camera's pipeline under the other thread's calls. */
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, (k >> 3) & 1));
        Note(Zarvix_put_Roi(h, (k & 1) ? 0 : 16, (k & 1) ? 0 : 16, (k & 1) ? 0 : 320, (k & 1) ? 0 : 240));
        /* The setters that install a callback the frame road or the processing thread calls. */
        Note(Zarvix_put_ExpoCallback(h, (k & 1) ? OnExposure : NULL, s->heard));
        Note(Zarvix_put_ChromeCallback(h, (k & 2) ? OnChrome : NULL, s->heard));
        Note(Zarvix_GetHistogram(h, OnHistogram, s->heard));
        Note(Zarvix_put_Demosaic(h, (k & 4) ? OnDemosaic : NULL, s->heard));
        Note(Zarvix_put_TempTintInit(h, OnTempTint, s->results));
        Note(Zarvix_LevelRangeAuto(h));
        Note(Zarvix_FfcOnePush(h));
        Note(Zarvix_DfcOnePush(h));
        /* Back to the factory settings from whatever depth the other thread's switch left: the
         * one-push black balance that ends the test is answered by a frame of the depth it set. */
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_FACTORY, 0));
        Note(Zarvix_put_RealTime(h, k & 1));
        Note(Zarvix_put_ProcessMode(h, 0));
        Note(Zarvix_put_Mode(h, k & 1));
        Note(Zarvix_put_RoiMode(h, k & 1, 0, 0));
        Note(Zarvix_put_Temperature(h, (int16_t)(k % 400 - 200)));
        Note(Zarvix_put_LEDState(h, 0, (uint16_t)(k % 3), 500));
        Note(Zarvix_put_Option(h, ZARVIX_OPTION_HISTOGRAM_MODE, (k >> 1) & 1));
        for (unsigned o = 0; o < sizeof otherOptions / sizeof otherOptions[0]; ++o) {
            char call[64];
            snprintf(call, sizeof call, "Zarvix_put_Option(h, %u, ...)", otherOptions[o].option);
            const HRESULT r = Zarvix_put_Option(h, otherOptions[o].option, otherOptions[o].value(k));
            NoteAt(r == ZARVIX_E_UNEXPECTED && otherOptions[o].notYet ? ZARVIX_S_OK : r, call);
        }
        int width = 0, height = 0;
        Note(Zarvix_get_Resolution(h, 0, &width, &height));
        NoteRefusedWhileStreaming(Zarvix_put_Size(h, width, height));
        NoteRefusedWhileStreaming(Zarvix_put_eSize(h, 0));
        for (unsigned o = 0; o < sizeof refusedWhileStreaming / sizeof refusedWhileStreaming[0]; ++o)
            NoteRefusedWhileStreaming(Zarvix_put_Option(h, refusedWhileStreaming[o], 0));
        /* The settings that restart the stream, every fourth round: a software trigger and back
         * to video, a binning, a transfer format. */
        if (k % 4 == 0) {
            Note(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1));
            Note(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 0));
            Note(Zarvix_put_Option(h, ZARVIX_OPTION_BINNING, (k & 4) ? 2 : 1));
            Note(Zarvix_put_Option(h, ZARVIX_OPTION_TRANSFER_FORMAT, 0));
        }
    }
    /* Video mode, unbinned, no callback of this round left for the frames that follow. */
    Note(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 0));
    Note(Zarvix_put_Option(h, ZARVIX_OPTION_BINNING, 1));
    Note(Zarvix_put_Demosaic(h, NULL, NULL));
    return NULL;
}

int main(void)
{
    for (int v = 0; v < 65536; ++v) {
        if (v < 256) linear8[v] = (uint8_t)v;
        linear16[v] = (uint16_t)v;
    }
    CameraEnumRecord list[Cameras];
    Check(Zarvix_EnumV2(NULL) == Cameras, "two cameras are listed");
    if (Zarvix_EnumV2(NULL) != Cameras || Zarvix_EnumV2(list) != Cameras) return 1;
    IZarvix* cameras[Cameras];
    for (int c = 0; c < Cameras; ++c) {
        cameras[c] = Zarvix_Open(list[c].id);
        Check(cameras[c] != NULL, "the camera opens");
        if (!cameras[c]) return 1;
        Check(Zarvix_StartPushModeV2(cameras[c], OnFrame, &frames[c]) == ZARVIX_S_OK, "it streams");
        WaitUntilCount(&frames[c], 1);
    }
    pthread_t threads[2 * Cameras];
    Setter setters[2 * Cameras];
    for (int t = 0; t < 2 * Cameras; ++t) {
        const int c = t / 2;
        setters[t].camera = cameras[c];
        setters[t].frames = &frames[c];
        setters[t].framesBefore = Read(&frames[c]);
        setters[t].results = &balanceResults[c];
        setters[t].heard = &callbacksHeard[c];
        setters[t].seed = t * 1000;
        pthread_create(&threads[t], NULL, SetEverything, &setters[t]);
    }
    for (int t = 0; t < 2 * Cameras; ++t) pthread_join(threads[t], NULL);
    Check(Read(&refusals) == 0, "no setter failed");
    for (int c = 0; c < Cameras; ++c)
        Check(Read(&callbacksHeard[c]) > 0, "the callbacks the setters installed were called");
    for (int c = 0; c < Cameras; ++c) {
        /* A one-push asked now is answered with the frames that follow. */
        const int results = Read(&balanceResults[c]);
        Check(Zarvix_AbbOnePush(cameras[c], OnBlackLevels, &balanceResults[c]) == ZARVIX_S_OK,
              "black balance is asked for");
        WaitUntilCount(&balanceResults[c], results + 1);
        const int now = Read(&frames[c]);
        WaitUntilCount(&frames[c], now + 1);
        Check(Zarvix_Stop(cameras[c]) == ZARVIX_S_OK, "it stops");
        Zarvix_Close(cameras[c]);
    }
    if (failures == 0) printf("setters: %d or more rounds from two threads on each of two streaming cameras\n", Rounds);
    return failures ? 1 : 0;
}
