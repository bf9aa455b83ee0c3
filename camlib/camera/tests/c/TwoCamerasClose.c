/* Two cameras stream while a settings thread changes both of them in a loop, and the main
 * thread closes the first one in the middle of its stream (no stop first), opens it again and
 * starts it, five times over: the settings thread's calls on the closed handle answer
 * E_INVALIDARG once Zarvix_Close has returned, every other call answers as it would alone, and
 * the second camera streams on throughout. Under the sanitizers a call that runs into the
 * closed camera or a field shared without a lock ends the run. Run with ZARVIX_SIMULATE naming
 * two cameras. Exit status 0 when every check held. */
#include <sched.h>
#include <stdatomic.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { Cameras = 2, Cycles = 5 };

static _Atomic(IZarvix*) cameras[Cameras];
static atomic_int closing; /* 1 from just before the first camera's close until it is open again */
static atomic_int closedCalls;
static atomic_int done;
static atomic_int rounds;
static atomic_int wrongAnswers;
static int frames[Cameras];

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    (void)still;
    if (frame && info) Raise((int*)context);
}

static void Wrong(const char* what, int camera, HRESULT r)
{
    if (atomic_fetch_add(&wrongAnswers, 1) < 10)
        fprintf(stderr, "%s on camera %d answered 0x%08x\n", what, camera, (unsigned)r);
}

/* One round of settings on camera c. `mayBeClosed`: its handle may be closed under the calls. */
static void SetRound(int c, unsigned k)
{
    IZarvix* h = atomic_load(&cameras[c]);
    const HRESULT r[] = {
        Zarvix_put_ExpoTime(h, 1000 + k % 5000),  Zarvix_put_ExpoAGain(h, (uint16_t)(100 + k % 50)),
        Zarvix_put_Chrome(h, (int)(k & 1)),       Zarvix_put_Gamma(h, 50 + (int)(k % 100)),
        Zarvix_put_HFlip(h, (int)((k >> 1) & 1)),
    };
    /* Read after the calls: a close that refused one of them began after `closing` was set,
     * and the main thread clears it only rounds later. */
    const int mayBeClosed = c == 0 && atomic_load(&closing);
    for (unsigned i = 0; i < sizeof r / sizeof r[0]; ++i) {
        if (mayBeClosed && r[i] == ZARVIX_E_INVALIDARG)
            atomic_fetch_add(&closedCalls, 1);
        else if (r[i] < 0 && r[i] != ZARVIX_E_NOTIMPL) /* a monochrome camera has no colour mode */
            Wrong("a setter", c, r[i]);
    }
}

static void* Settings(void* arg)
{
    (void)arg;
    for (unsigned k = 0; !atomic_load(&done); ++k) {
        for (int c = 0; c < Cameras; ++c) SetRound(c, k);
        atomic_fetch_add(&rounds, 1);
    }
    return NULL;
}

static void RoundsPass(int count)
{
    const int until = atomic_load(&rounds) + count;
    while (atomic_load(&rounds) < until) sched_yield();
}

static IZarvix* OpenAndStream(const char* id, int c)
{
    IZarvix* h = Zarvix_Open(id);
    Check(h != NULL, "the camera opens");
    if (!h) return NULL;
    Check(Zarvix_put_AutoExpoEnable(h, 0) == ZARVIX_S_OK, "auto exposure goes off");
    Check(Zarvix_put_ExpoTime(h, 2000) == ZARVIX_S_OK, "a short exposure is set");
    Check(Zarvix_StartPushModeV2(h, OnFrame, &frames[c]) == ZARVIX_S_OK, "it streams");
    Check(WaitCount(&frames[c], Read(&frames[c]) + 1), "frames come");
    return h;
}

int main(void)
{
    CameraEnumRecord list[Cameras];
    Check(Zarvix_EnumV2(NULL) == Cameras, "two cameras are listed");
    if (Zarvix_EnumV2(NULL) != Cameras || Zarvix_EnumV2(list) != Cameras) return 1;
    for (int c = 0; c < Cameras; ++c) {
        atomic_store(&cameras[c], OpenAndStream(list[c].id, c));
        if (!atomic_load(&cameras[c])) return 1;
    }
    pthread_t thread;
    pthread_create(&thread, NULL, Settings, NULL);
    for (int cycle = 0; cycle < Cycles && failures == 0; ++cycle) {
        RoundsPass(3);
        atomic_store(&closing, 1);
        /* Closed while it streams and while the settings thread is inside its calls. */
        Zarvix_Close(atomic_load(&cameras[0]));
        /* No round may still hold the closed handle when the camera opens again: a new object
         * at the same address would take the calls meant for the closed one. */
        atomic_store(&cameras[0], NULL);
        const int calls = atomic_load(&closedCalls);
        RoundsPass(2);
        Check(atomic_load(&closedCalls) > calls, "calls across the close answer E_INVALIDARG");
        const int second = Read(&frames[1]);
        Check(WaitCount(&frames[1], second + 2), "the second camera streams on");
        IZarvix* again = OpenAndStream(list[0].id, 0);
        if (!again) break;
        atomic_store(&cameras[0], again);
        /* A round that took the closed handle (or none) before this store may still be in its
         * calls: it must read `closing` set, so the flag stays until two rounds have passed. */
        RoundsPass(2);
        atomic_store(&closing, 0);
    }
    atomic_store(&done, 1);
    pthread_join(thread, NULL);
    Check(atomic_load(&wrongAnswers) == 0, "every call on an open camera answered as it would alone");
    for (int c = 0; c < Cameras; ++c) {
        Check(Zarvix_Stop(atomic_load(&cameras[c])) == ZARVIX_S_OK, "it stops");
        Zarvix_Close(atomic_load(&cameras[c]));
    }
    if (failures == 0) printf("two cameras: the first closed mid-stream %d times beside a settings thread\n", Cycles);
    return failures ? 1 : 0;
}
