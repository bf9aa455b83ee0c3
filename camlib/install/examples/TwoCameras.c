/* Two cameras at once: the first camera deeper than 8 bits delivers raw 16-bit frames of a
 * region of interest, pulled; another camera pushes its processed frames to a V2 callback
 * while a thread of the program changes its exposure and gain. The pushing camera is closed
 * in the middle of its stream.
 *
 *   cc TwoCameras.c $(pkg-config --cflags --libs zarvix) -o two_cameras
 *   ZARVIX_SIMULATE=all ./two_cameras 10
 *
 * Sizes come from the header's layouts: a raw frame is width x height samples of
 * (bits + 7) / 8 bytes, packed rows, bits from Zarvix_get_RawFormat; a pull with a null image
 * reports the width and height of the frame it would take. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zarvix.h>

typedef struct Counter {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    unsigned count;
    int ended;
} Counter;

static void Count(Counter* c, int ended)
{
    pthread_mutex_lock(&c->lock);
    if (ended)
        c->ended = 1;
    else
        ++c->count;
    pthread_cond_broadcast(&c->changed);
    pthread_mutex_unlock(&c->lock);
}

/* Waits until the counter reaches `count`; the count reached, or 0 when its stream ended
 * before. */
static unsigned WaitFor(Counter* c, unsigned count)
{
    pthread_mutex_lock(&c->lock);
    while (c->count < count && !c->ended) pthread_cond_wait(&c->changed, &c->lock);
    const unsigned reached = c->count >= count ? c->count : 0;
    pthread_mutex_unlock(&c->lock);
    return reached;
}

/* The raw camera's events: frames to pull, or the end of its stream. */
static void OnRawEvent(uint32_t event, void* context)
{
    if (event == ZARVIX_EVENT_FRAME_READY) Count(context, 0);
    if (event == ZARVIX_EVENT_STREAM_ERROR || event == ZARVIX_EVENT_DEVICE_GONE || event == ZARVIX_EVENT_NO_FRAME)
        Count(context, 1);
}

/* The pushing camera's frames; a null frame ends its stream. */
static void OnPushed(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    (void)still;
    Count(context, !frame || !info);
}

typedef struct Settings {
    IZarvix* camera;
    pthread_mutex_t lock;
    int stop;
    unsigned changes;
} Settings;

/* Changes exposure and gain within their ranges until told to stop. */
static void* ChangeSettings(void* context)
{
    Settings* s = context;
    unsigned tMin = 0, tMax = 0, tDef = 0;
    uint16_t gMin = 0, gMax = 0, gDef = 0;
    Zarvix_get_ExpTimeRange(s->camera, &tMin, &tMax, &tDef);
    Zarvix_get_ExpoAGainRange(s->camera, &gMin, &gMax, &gDef);
    for (unsigned i = 0;; ++i) {
        pthread_mutex_lock(&s->lock);
        const int stop = s->stop;
        pthread_mutex_unlock(&s->lock);
        if (stop) break;
        const unsigned t = tMin + (i * 997u) % (tDef > tMin ? tDef - tMin + 1 : 1);
        Zarvix_put_ExpoTime(s->camera, t);
        Zarvix_put_ExpoAGain(s->camera, (uint16_t)(gMin + i % (unsigned)(gMax - gMin + 1)));
        pthread_mutex_lock(&s->lock);
        ++s->changes;
        pthread_mutex_unlock(&s->lock);
    }
    return NULL;
}

int main(int argc, char** argv)
{
    const unsigned wanted = argc > 1 ? (unsigned)atoi(argv[1]) : 10;
    static CameraEnumRecord cameras[ZARVIX_MAX_CAMERAS];
    const unsigned n = Zarvix_EnumV2(cameras);
    IZarvix* raw = NULL;
    IZarvix* pushed = NULL;
    for (unsigned i = 0; i < n && (!raw || !pushed); ++i) {
        IZarvix* c = Zarvix_Open(cameras[i].id);
        if (!c) continue;
        unsigned tMin = 0, tMax = 0, tDefault = 0;
        Zarvix_get_ExpTimeRange(c, &tMin, &tMax, &tDefault);
        if (!raw && Zarvix_get_MaxBitDepth(c) > 8 && Zarvix_get_MonoMode(c) == ZARVIX_S_FALSE)
            raw = c;
        else if (!pushed && tDefault <= 100000) /* a camera whose frames come quickly */
            pushed = c;
        else
            Zarvix_Close(c);
    }
    if (!raw || !pushed) {
        fprintf(stderr, "two cameras are needed, one deeper than 8 bits\n");
        return 1;
    }

    /* The raw camera: deepest samples, raw output, the smallest resolution, a region. */
    Zarvix_put_AutoExpoEnable(raw, 0);
    if (Zarvix_put_Option(raw, ZARVIX_OPTION_BITDEPTH, 1) < 0 ||
        Zarvix_put_Option(raw, ZARVIX_OPTION_RAW_OUTPUT, 1) < 0)
        return 1;
    Zarvix_put_eSize(raw, (unsigned)Zarvix_get_ResolutionNumber(raw) - 1);
    if (Zarvix_put_Roi(raw, 32, 16, 128, 64) != ZARVIX_S_OK) return 1;
    uint32_t fourcc = 0, bits = 0;
    if (Zarvix_get_RawFormat(raw, &fourcc, &bits) != ZARVIX_S_OK) return 1;
    Counter rawFrames = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
    Counter pushedFrames = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
    if (Zarvix_StartPullModeWithCallback(raw, OnRawEvent, &rawFrames) != ZARVIX_S_OK) return 1;
    Zarvix_put_AutoExpoEnable(pushed, 0);
    if (Zarvix_StartPushModeV2(pushed, OnPushed, &pushedFrames) != ZARVIX_S_OK) return 1;
    Settings settings = {pushed, PTHREAD_MUTEX_INITIALIZER, 0, 0};
    pthread_t settingsThread;
    if (pthread_create(&settingsThread, NULL, ChangeSettings, &settings) != 0) return 1;

    unsigned pulled = 0, above = 0, announced = 0;
    while (pulled < wanted && (announced = WaitFor(&rawFrames, announced + 1)) != 0) {
        FrameDescriptor info;
        if (Zarvix_PullImageV2(raw, NULL, 0, &info) != ZARVIX_S_OK) continue; /* a peek: the size */
        const size_t bytesPerSample = (bits + 7) / 8;
        const size_t size = (size_t)info.width * info.height * bytesPerSample;
        unsigned char* frame = malloc(size);
        if (!frame) return 1;
        if (Zarvix_PullImageV2(raw, frame, 16, &info) == ZARVIX_S_OK) {
            ++pulled;
            for (size_t k = 0; k + 1 < size; k += 2) above += (unsigned)(frame[k] | frame[k + 1] << 8) >> bits != 0;
        }
        free(frame);
    }
    const unsigned pushedSeen = WaitFor(&pushedFrames, wanted);
    /* Closed while it streams and the settings thread still calls it: Zarvix_Close waits for
     * those calls, and every later one answers ZARVIX_E_INVALIDARG. */
    Zarvix_Close(pushed);
    pthread_mutex_lock(&settings.lock);
    settings.stop = 1;
    pthread_mutex_unlock(&settings.lock);
    pthread_join(settingsThread, NULL);
    Zarvix_Stop(raw);
    Zarvix_Close(raw);
    printf("%u raw frame(s) of %u bits at 128x64 pulled (%u sample(s) above the depth), %u pushed frame(s), "
           "%u setting change(s)\n",
           pulled, bits, above, pushedSeen, settings.changes);
    return pulled == wanted && pushedSeen >= wanted && above == 0 ? 0 : 1;
}
