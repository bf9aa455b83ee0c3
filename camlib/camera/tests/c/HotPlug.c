/* A simulated camera unplugged in the middle of a stream and plugged in again, through the C
 * interface as a C program sees it: one device-lost event, the camera leaves the list and
 * comes back, and it opens and streams again. Run with ZARVIX_SIMULATE naming one camera,
 * ZARVIX_SIMULATE_UNPLUG_AFTER_READS and ZARVIX_SIMULATE_REPLUG_AFTER_ENUMS=2. Exit status 0
 * when every check held. */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zarvix.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int frames = 0, gone = 0, ended = 0;
static int failures = 0;

static void Check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void OnEvent(uint32_t event, void* context)
{
    (void)context;
    pthread_mutex_lock(&lock);
    if (event == ZARVIX_EVENT_FRAME_READY) ++frames;
    if (event == ZARVIX_EVENT_DEVICE_GONE) ++gone;
    if (event == ZARVIX_EVENT_DEVICE_GONE || event == ZARVIX_EVENT_STREAM_ERROR || event == ZARVIX_EVENT_NO_FRAME)
        ++ended;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

/* Waits until *counter reaches `count`, at most 30 s; 1 when it did. */
static int WaitCount(const int* counter, int count)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 30;
    pthread_mutex_lock(&lock);
    int r = 0;
    while (*counter < count && r != ETIMEDOUT) r = pthread_cond_timedwait(&changed, &lock, &until);
    const int reached = *counter >= count;
    pthread_mutex_unlock(&lock);
    return reached;
}

static int Read(const int* counter)
{
    pthread_mutex_lock(&lock);
    const int v = *counter;
    pthread_mutex_unlock(&lock);
    return v;
}

int main(void)
{
    CameraEnumRecord list[4];
    Check(Zarvix_EnumV2(NULL) == 1, "the camera is listed");
    Check(Zarvix_EnumV2(list) == 1, "the camera is listed with its record");
    IZarvix* h = Zarvix_Open(list[0].id);
    Check(h != NULL, "the camera opens");
    if (!h) return 1;
    Check(Zarvix_StartPullModeWithCallback(h, OnEvent, NULL) == 0, "the stream starts");
    Check(WaitCount(&gone, 1), "unplugged in the stream, the device-lost event comes");
    Check(Read(&frames) > 0, "frames came before the camera left");

    /* Gone: not listed at the first look; back at the second. */
    Check(Zarvix_EnumV2(NULL) == 0, "an unplugged camera leaves the list");
    Check(Zarvix_EnumV2(NULL) == 1, "a camera plugged in again is listed");
    Check(Zarvix_EnumV2(list) == 1, "it is listed with its record");
    Zarvix_Close(h);
    Check(Read(&gone) == 1 && Read(&ended) == 1, "one device-lost event and nothing else ended the stream");

    h = Zarvix_Open(list[0].id);
    Check(h != NULL, "the camera plugged in again opens");
    if (!h) return 1;
    Check(Zarvix_StartPullModeWithCallback(h, OnEvent, NULL) == 0, "it starts streaming");
    int width = 0, height = 0;
    Check(Zarvix_get_Size(h, &width, &height) == 0, "it has a size");
    unsigned char* image = (unsigned char*)malloc((size_t)width * height * 3 + 4096);
    int pulled = 0;
    while (image && pulled < 10) {
        const int seen = Read(&frames);
        int w = 0, hh = 0;
        if (Zarvix_PullImage(h, image, 24, &w, &hh) == 0) {
            ++pulled;
            continue;
        }
        if (!WaitCount(&frames, seen + 1)) break;
    }
    free(image);
    Check(pulled == 10, "ten frames come from it");
    Check(Zarvix_Stop(h) == 0, "it stops");
    Zarvix_Close(h);
    Check(Read(&gone) == 1, "no other device-lost event");
    if (failures == 0) printf("hot plug: lost once, listed again, streamed again\n");
    return failures ? 1 : 0;
}
