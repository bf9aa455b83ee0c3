/* A demosaic callback, which the library runs inside the frame it processes, calls setters and
 * getters of its own camera while another thread changes the camera's settings tables in a
 * loop. The other thread's setter holds the camera's locks while it waits for the frame's
 * tables, and the callback's setter asks for those locks: if the library let the frame keep its
 * tables while the callback calls in, neither would ever go on, and the waits below would wait
 * until the test's time limit. Run with ZARVIX_SIMULATE naming one colour camera that sends raw
 * mosaics. Exit status 0 when every check held. */
#include "CTestSupport.h"
#include "zarvix.h"

enum { Demosaics = 12 };

static IZarvix* camera;
static int frames = 0, demosaics = 0, done = 0, refusals = 0;

static void NoteAt(HRESULT r, const char* call)
{
    if (r < 0) {
        if (Read(&refusals) < 10) fprintf(stderr, "%s answered 0x%08x\n", call, (unsigned)r);
        Raise(&refusals);
    }
}
#define Note(call) NoteAt(call, #call)

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    (void)still;
    if (frame && info) Raise((int*)context);
}

/* Changes a tone table and the hue from inside the frame, reads one back, and leaves the
 * mosaic to the library's own demosaic. */
static int OnDemosaic(uint32_t fourcc, int width, int height, const void* input, void* output, unsigned bits,
                      void* context)
{
    (void)fourcc;
    (void)width;
    (void)height;
    (void)input;
    (void)output;
    (void)bits;
    (void)context;
    const int n = Read(&demosaics);
    Note(Zarvix_put_Gamma(camera, 20 + n * 37 % 160));
    Note(Zarvix_put_Hue(camera, n * 29 % 360 - 180));
    int gamma = 0;
    Note(Zarvix_get_Gamma(camera, &gamma));
    Raise(&demosaics);
    return 0;
}

/* Rebuilds the tables the frames read, again and again, until the main thread is done. */
static void* ChangeTables(void* arg)
{
    (void)arg;
    for (int k = 0; !Read(&done); ++k) {
        Note(Zarvix_put_Contrast(camera, k * 13 % 200 - 100));
        Note(Zarvix_put_Brightness(camera, k * 7 % 128 - 64));
        uint16_t low[4] = {(uint16_t)(k % 20), 0, 0, 0}, high[4] = {255, 255, 255, (uint16_t)(235 + k % 20)};
        Note(Zarvix_put_LevelRange(camera, low, high));
        /* The factory settings, which rebuild every table at once. */
        if (k % 8 == 0) Note(Zarvix_put_Option(camera, ZARVIX_OPTION_FACTORY, 0));
    }
    return NULL;
}

int main(void)
{
    static CameraEnumRecord list[ZARVIX_MAX_CAMERAS];
    Check(Zarvix_EnumV2(list) >= 1, "a camera is listed");
    camera = Zarvix_Open(list[0].id);
    Check(camera != NULL, "the camera opens");
    if (!camera) return 1;
    Check(Zarvix_put_Demosaic(camera, OnDemosaic, NULL) == ZARVIX_S_OK, "the demosaic callback is installed");
    Check(Zarvix_StartPushModeV2(camera, OnFrame, &frames) == ZARVIX_S_OK, "it streams");
    pthread_t changer;
    pthread_create(&changer, NULL, ChangeTables, NULL);
    /* Frames whose callbacks called in beside the other thread's table changes, and a frame
     * delivered after them. */
    WaitUntilCount(&demosaics, Demosaics);
    const int now = Read(&frames);
    WaitUntilCount(&frames, now + 1);
    Raise(&done);
    pthread_join(changer, NULL);
    Check(Read(&refusals) == 0, "every call from the callback and the other thread succeeded");
    Check(Zarvix_Stop(camera) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(camera);
    if (failures == 0) printf("callback setters: %d frames called setters beside a table writer\n", Demosaics);
    return failures ? 1 : 0;
}
