/* Lists the cameras, opens the first one and pulls frames from it.
 *
 *   cc ListAndPull.c $(pkg-config --cflags --libs zarvix) -o list_and_pull
 *   ZARVIX_SIMULATE=1146 ./list_and_pull 5
 *
 * The library announces each frame on its own thread (the event callback); the program
 * waits for the announcement on its main thread and pulls the frame there, as 24-bit BGR
 * rows padded to 4 bytes. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <zarvix.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t announced = PTHREAD_COND_INITIALIZER;
static unsigned frames = 0;
static int ended = 0;

/* Runs on the library's thread: only note what happened (no Stop or Close from here). */
static void OnEvent(uint32_t event, void* context)
{
    (void)context;
    pthread_mutex_lock(&lock);
    if (event == ZARVIX_EVENT_FRAME_READY) ++frames;
    if (event == ZARVIX_EVENT_STREAM_ERROR || event == ZARVIX_EVENT_DEVICE_GONE || event == ZARVIX_EVENT_NO_FRAME)
        ended = 1;
    pthread_cond_broadcast(&announced);
    pthread_mutex_unlock(&lock);
}

int main(int argc, char** argv)
{
    const int wanted = argc > 1 ? atoi(argv[1]) : 5;
    /* Zarvix_EnumV2 takes no capacity: the array holds the most it ever lists. */
    static CameraEnumRecord cameras[ZARVIX_MAX_CAMERAS];
    const unsigned n = Zarvix_EnumV2(cameras);
    printf("zarvix %s: %u camera(s)\n", Zarvix_Version(), n);
    for (unsigned i = 0; i < n; ++i) printf("  %s  %s\n", cameras[i].id, cameras[i].displayName);
    if (n == 0) return 1;

    IZarvix* camera = Zarvix_Open(cameras[0].id);
    if (!camera) {
        fprintf(stderr, "cannot open %s\n", cameras[0].id);
        return 1;
    }
    int width = 0, height = 0;
    Zarvix_get_Size(camera, &width, &height);
    /* 24 bits a pixel, each row padded to a multiple of 4 bytes (row pitch 0). */
    const size_t stride = ((size_t)width * 24 + 31) / 32 * 4;
    unsigned char* image = malloc(stride * (size_t)height);
    if (!image || Zarvix_StartPullModeWithCallback(camera, OnEvent, NULL) != ZARVIX_S_OK) {
        fprintf(stderr, "cannot start %s\n", cameras[0].id);
        Zarvix_Close(camera);
        free(image);
        return 1;
    }
    int pulled = 0;
    unsigned seen = 0;
    while (pulled < wanted) {
        pthread_mutex_lock(&lock);
        while (frames == seen && !ended) pthread_cond_wait(&announced, &lock);
        seen = frames;
        const int stop = ended;
        pthread_mutex_unlock(&lock);
        if (stop) break;
        FrameDescriptor info;
        /* Several announcements may have come for one queued frame: "no frame" is E_FAIL. */
        if (Zarvix_PullImageV2(camera, image, 24, &info) != ZARVIX_S_OK) continue;
        ++pulled;
        printf("frame %u: %u x %u, time %llu us, first pixel B %u G %u R %u\n", info.sequence, info.width, info.height,
               (unsigned long long)info.timestamp, image[0], image[1], image[2]);
    }
    Zarvix_Stop(camera);
    Zarvix_Close(camera);
    free(image);
    return pulled == wanted ? 0 : 1;
}
