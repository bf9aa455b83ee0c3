/* Zarvix_Close on one thread while other threads call into the same handle, twenty times
 * over a streaming camera: a call already running keeps the object alive until it returns,
 * and a call made once Close has returned answers E_INVALIDARG. Under the address sanitizer
 * a call running through the freed object ends the run. Run with ZARVIX_SIMULATE naming one
 * camera. Exit status 0 when every check held. */
#include <sched.h>
#include <stdatomic.h>

#include "CTestSupport.h"
#include "zarvix.h"

static IZarvix* handle;
static atomic_int calls;
static atomic_int closed;
static atomic_int lateAnswers;

static void OnEvent(uint32_t event, void* context)
{
    (void)event;
    (void)context;
}

static void* Caller(void* arg)
{
    unsigned n = (unsigned)(uintptr_t)arg;
    for (;;) {
        /* Read before the call: a call begun after Close returned must be refused. */
        const int afterClose = atomic_load(&closed);
        int16_t tenths = 0;
        unsigned time = 0;
        HRESULT r;
        switch (n++ % 3) {
        case 0:
            r = Zarvix_get_Temperature(handle, &tenths);
            break;
        case 1:
            r = Zarvix_get_ExpoTime(handle, &time);
            break;
        default:
            r = Zarvix_put_ExpoTime(handle, 1000 + n % 1000);
            break;
        }
        atomic_fetch_add(&calls, 1);
        if (afterClose) {
            if (r != ZARVIX_E_INVALIDARG) atomic_fetch_add(&lateAnswers, 1);
            return NULL;
        }
    }
}

int main(void)
{
    enum { Cycles = 10, Callers = 3 };
    for (int cycle = 0; cycle < Cycles && failures == 0; ++cycle) {
        handle = Zarvix_Open(NULL);
        Check(handle != NULL, "the camera opens");
        if (!handle) break;
        Check(Zarvix_StartPullModeWithCallback(handle, OnEvent, NULL) == ZARVIX_S_OK, "it streams");
        atomic_store(&calls, 0);
        atomic_store(&closed, 0);
        pthread_t threads[Callers];
        for (int i = 0; i < Callers; ++i) pthread_create(&threads[i], NULL, Caller, (void*)(uintptr_t)i);
        /* Close while the callers are in full flow. */
        while (atomic_load(&calls) < 30 * (cycle % 4 + 1)) sched_yield();
        Zarvix_Close(handle);
        atomic_store(&closed, 1);
        for (int i = 0; i < Callers; ++i) pthread_join(threads[i], NULL);
        int16_t tenths = 0;
        Check(Zarvix_get_Temperature(handle, &tenths) == ZARVIX_E_INVALIDARG, "a closed handle is refused");
        Zarvix_Close(handle); /* a second close does nothing */
    }
    Check(atomic_load(&lateAnswers) == 0, "every call made after Close returned answered E_INVALIDARG");
    if (failures == 0) printf("close race: %d cycles, no call outlived its object\n", Cycles);
    return failures ? 1 : 0;
}
