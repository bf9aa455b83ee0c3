/* A stop, a close and a setting that restarts the stream (the bit depth), each while a long
 * exposure is under way, on every camera ZARVIX_SIMULATE names: each ends the exposure in
 * progress and returns within a frame read, however long the exposure still had to run. The
 * bound is half the exposure, far above what the stop costs on any build and far below what
 * waiting the exposure out would take. Exit status 0 when every check held. */
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { ExposureUs = 20000000, AtLeastUs = 10000000 };

static int frames;

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    (void)still;
    (void)context;
    if (frame && info) Raise(&frames);
}

static double NowSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

typedef enum { Stop, Close, Restart } Action;

/* Opens the camera and starts it on a long exposure; NULL when it does not come up. The first
 * frame comes at once; the camera then exposes the next one. */
static IZarvix* StartLongExposure(const char* id, unsigned* exposure)
{
    IZarvix* h = Zarvix_Open(id);
    Check(h != NULL, "the camera opens");
    if (!h) return NULL;
    unsigned longest = 0;
    Check(Zarvix_get_ExpTimeRange(h, NULL, &longest, NULL) == ZARVIX_S_OK, "it has an exposure range");
    Check(longest >= AtLeastUs, "its exposures reach 10 s");
    *exposure = longest < ExposureUs ? longest : ExposureUs;
    Check(Zarvix_put_AutoExpoEnable(h, 0) == ZARVIX_S_OK, "auto exposure goes off");
    Check(Zarvix_put_ExpoTime(h, *exposure) == ZARVIX_S_OK, "the long exposure is set");
    const int seen = Read(&frames);
    Check(Zarvix_StartPushModeV2(h, OnFrame, NULL) == ZARVIX_S_OK, "it streams");
    Check(WaitCount(&frames, seen + 1), "the first frame comes");
    /* Time for the grabber to begin the next frame's read; the checks below hold either way. */
    sleep(1);
    return h;
}

int main(void)
{
    static const struct {
        Action action;
        const char* name;
    } cases[] = {{Stop, "Zarvix_Stop"}, {Close, "Zarvix_Close"}, {Restart, "a bit depth switch"}};
    CameraEnumRecord list[ZARVIX_MAX_CAMERAS];
    const unsigned n = Zarvix_EnumV2(list);
    Check(n > 0, "cameras are listed");
    for (unsigned c = 0; c < n; ++c) {
        for (unsigned k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
            unsigned exposure = 0;
            IZarvix* h = StartLongExposure(list[c].id, &exposure);
            if (!h) continue;
            int depth = 0;
            if (cases[k].action == Restart)
                Check(Zarvix_get_Option(h, ZARVIX_OPTION_BITDEPTH, &depth) == ZARVIX_S_OK, "the bit depth reads");
            const double begin = NowSeconds();
            switch (cases[k].action) {
            case Stop:
                Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
                break;
            case Close:
                Zarvix_Close(h);
                break;
            case Restart:
                Check(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, !depth) == ZARVIX_S_OK, "the bit depth switches");
                break;
            }
            const double took = NowSeconds() - begin;
            if (took * 2e6 >= exposure) {
                fprintf(stderr, "%s: %s took %.1f s of a %.1f s exposure\n", list[c].displayName, cases[k].name, took,
                        exposure / 1e6);
                Check(0, "the exposure in progress ends within a frame read");
            }
            if (cases[k].action != Close) {
                Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
                Zarvix_Close(h);
            }
        }
    }
    if (failures == 0) printf("long exposures: stop, close and restart returned at once on %u camera(s)\n", n);
    return failures ? 1 : 0;
}
