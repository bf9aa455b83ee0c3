/* A raw pipe that never answers, as a C program meets it: the read ends with a time-out
 * (ERROR_SEM_TIMEOUT as an HRESULT) instead of waiting for ever, and while it waits the
 * camera's control calls on another thread go on. Run with ZARVIX_SIMULATE naming one camera
 * and ZARVIX_SIMULATE_SILENT_PIPES=1. Exit status 0 when every check held. */
#include <sched.h>
#include <stdatomic.h>

#include "CTestSupport.h"
#include "zarvix.h"

static IZarvix* camera;
static atomic_int reading;
static atomic_int answered;
static HRESULT readAnswer;

static void* ReadSilentPipe(void* arg)
{
    (void)arg;
    unsigned char buffer[64];
    atomic_store(&reading, 1);
    readAnswer = Zarvix_read_Pipe(camera, 2, buffer, sizeof buffer);
    atomic_store(&answered, 1);
    return NULL;
}

int main(void)
{
    camera = Zarvix_Open(NULL);
    Check(camera != NULL, "the camera opens");
    if (!camera) return 1;
    unsigned time = 0;
    Check(Zarvix_get_ExpoTime(camera, &time) == ZARVIX_S_OK, "a control call answers");
    pthread_t reader;
    pthread_create(&reader, NULL, ReadSilentPipe, NULL);
    while (!atomic_load(&reading)) sched_yield();
    /* Requests that go to the device, answered while the pipe read waits. */
    int besides = 0;
    while (!atomic_load(&answered)) {
        uint8_t eeprom[4];
        if (Zarvix_read_EEPROM(camera, 0, eeprom, sizeof eeprom) >= 0) ++besides;
    }
    pthread_join(reader, NULL);
    Check(besides > 1, "control requests go on while a pipe waits");
    Check(readAnswer == (HRESULT)0x80070079u, "the silent pipe's read ends with a time-out");
    Zarvix_Close(camera);
    if (failures == 0) printf("silent pipe: timed out, %d control requests answered meanwhile\n", besides);
    return failures ? 1 : 0;
}
