/* Zarvix_StartPullModeWithCallback and Zarvix_Stop in a loop on the main thread while a second
 * thread calls into the same handle, as a program with a settings thread does. Every start
 * opens the device and every stop closes it under the other thread's calls: under the address
 * sanitizer a call that reaches a closed handle or freed transfer buffers ends the run, under
 * the thread sanitizer a field two threads use without a lock does, and a lock taken in two
 * orders hangs the run until its time limit. argv[1] names the other thread's calls:
 *   setters  exposure time, gain and colour mode, each written to the sensor at once;
 *   pipe     a write and a read back on a raw pipe, which open the device on demand;
 *   serial   the serial number, read from the device's information block when it opens.
 * Run with ZARVIX_SIMULATE naming one camera. Exit status 0 when every check held. */
#include <sched.h>
#include <stdatomic.h>
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { Cycles = 24 };

static IZarvix* camera;
static atomic_int done;
static atomic_int calls;
static atomic_int wrongAnswers;
static int frames;

static void OnEvent(uint32_t event, void* context)
{
    (void)context;
    if (event == ZARVIX_EVENT_FRAME_READY) Raise(&frames);
}

static void Wrong(const char* what, HRESULT r)
{
    if (atomic_fetch_add(&wrongAnswers, 1) < 10) fprintf(stderr, "%s answered 0x%08x\n", what, (unsigned)r);
}

static void* Setters(void* arg)
{
    (void)arg;
    for (unsigned n = 0; !atomic_load(&done); ++n) {
        HRESULT r = Zarvix_put_ExpoAGain(camera, (uint16_t)(100 + n % 100));
        if (r < 0) Wrong("Zarvix_put_ExpoAGain", r);
        r = Zarvix_put_ExpoTime(camera, 1000 + n % 20000);
        if (r < 0) Wrong("Zarvix_put_ExpoTime", r);
        r = Zarvix_put_Chrome(camera, (int)(n & 1));
        if (r < 0) Wrong("Zarvix_put_Chrome", r);
        atomic_fetch_add(&calls, 1);
    }
    return NULL;
}

/* What goes out on the pipe comes back (the simulated camera loops its raw pipes back). */
static void* Pipe(void* arg)
{
    (void)arg;
    for (unsigned n = 0; !atomic_load(&done); ++n) {
        const uint8_t out[4] = {(uint8_t)n, (uint8_t)(n >> 8), 0x5A, 0xA5};
        uint8_t back[4] = {0};
        HRESULT r = Zarvix_write_Pipe(camera, 2, out, sizeof out);
        if (r != (HRESULT)sizeof out) Wrong("Zarvix_write_Pipe", r);
        r = Zarvix_read_Pipe(camera, 2, back, sizeof back);
        if (r != (HRESULT)sizeof back || memcmp(out, back, sizeof out) != 0) Wrong("Zarvix_read_Pipe", r);
        atomic_fetch_add(&calls, 1);
    }
    return NULL;
}

static char firstSerial[32];
static void* Serial(void* arg)
{
    (void)arg;
    while (!atomic_load(&done)) {
        char serial[32] = {0};
        const HRESULT r = Zarvix_get_SerialNumber(camera, serial);
        if (r != ZARVIX_S_OK || memcmp(serial, firstSerial, sizeof serial) != 0) Wrong("Zarvix_get_SerialNumber", r);
        atomic_fetch_add(&calls, 1);
    }
    return NULL;
}

/* Lets the other thread make `count` more calls. */
static void CallsPass(int count)
{
    const int until = atomic_load(&calls) + count;
    while (atomic_load(&calls) < until) sched_yield();
}

int main(int argc, char** argv)
{
    static const struct {
        const char* name;
        void* (*body)(void*);
    } companions[] = {{"setters", Setters}, {"pipe", Pipe}, {"serial", Serial}};
    void* (*body)(void*) = NULL;
    for (unsigned i = 0; i < sizeof companions / sizeof companions[0]; ++i)
        if (argc > 1 && strcmp(argv[1], companions[i].name) == 0) body = companions[i].body;
    if (!body) {
        fprintf(stderr, "usage: %s setters|pipe|serial\n", argv[0]);
        return 2;
    }
    camera = Zarvix_Open(NULL);
    Check(camera != NULL, "the camera opens");
    if (!camera) return 1;
    Check(Zarvix_put_AutoExpoEnable(camera, 0) == ZARVIX_S_OK, "auto exposure goes off");
    Check(Zarvix_get_SerialNumber(camera, firstSerial) == ZARVIX_S_OK, "the camera has a serial number");

    pthread_t thread;
    pthread_create(&thread, NULL, body, NULL);
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        Check(Zarvix_StartPullModeWithCallback(camera, OnEvent, NULL) == ZARVIX_S_OK, "it streams");
        /* Calls beside the running stream, then beside the stop, then beside a stopped camera. */
        CallsPass(2);
        Check(Zarvix_Stop(camera) == ZARVIX_S_OK, "it stops");
        CallsPass(1);
    }
    atomic_store(&done, 1);
    pthread_join(thread, NULL);
    Check(atomic_load(&wrongAnswers) == 0, "every call beside the starts and stops answered as alone");

    /* The camera still works after all that. */
    Check(Zarvix_put_ExpoTime(camera, 2000) == ZARVIX_S_OK, "a short exposure is set");
    Check(Zarvix_StartPullModeWithCallback(camera, OnEvent, NULL) == ZARVIX_S_OK, "it streams again");
    const int seen = Read(&frames);
    Check(WaitCount(&frames, seen + 2), "frames come");
    Check(Zarvix_Stop(camera) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(camera);
    if (failures == 0) printf("start and stop beside %s: %d cycles\n", argv[1], Cycles);
    return failures ? 1 : 0;
}
