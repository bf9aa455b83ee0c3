/* Takes frames one at a time by software trigger: each Zarvix_Trigger(camera, 1) gives one
 * frame, announced by the event callback and then pulled.
 *
 *   cc SoftwareTrigger.c $(pkg-config --cflags --libs zarvix) -o software_trigger
 *   ZARVIX_SIMULATE=1146 ./software_trigger 3
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <zarvix.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t announced = PTHREAD_COND_INITIALIZER;
static unsigned frames = 0;
static int ended = 0;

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
    const int shots = argc > 1 ? atoi(argv[1]) : 3;
    IZarvix* camera = Zarvix_Open(NULL);
    if (!camera) {
        fprintf(stderr, "no camera\n");
        return 1;
    }
    /* Trigger mode 1 (software) is chosen before the stream starts; mode 0 is free-running video. */
    if (Zarvix_put_Option(camera, ZARVIX_OPTION_TRIGGER, 1) < 0 ||
        Zarvix_StartPullModeWithCallback(camera, OnEvent, NULL) != ZARVIX_S_OK) {
        fprintf(stderr, "no software trigger on this camera\n");
        Zarvix_Close(camera);
        return 1;
    }
    int width = 0, height = 0;
    Zarvix_get_Size(camera, &width, &height);
    const size_t stride = ((size_t)width * 24 + 31) / 32 * 4;
    unsigned char* image = malloc(stride * (size_t)height);
    int taken = 0;
    for (int shot = 0; image && shot < shots; ++shot) {
        pthread_mutex_lock(&lock);
        const unsigned before = frames;
        pthread_mutex_unlock(&lock);
        if (Zarvix_Trigger(camera, 1) != ZARVIX_S_OK) break;
        pthread_mutex_lock(&lock);
        while (frames == before && !ended) pthread_cond_wait(&announced, &lock);
        const int stop = ended;
        pthread_mutex_unlock(&lock);
        if (stop) break;
        FrameDescriptor info;
        if (Zarvix_PullImageV2(camera, image, 24, &info) != ZARVIX_S_OK) break;
        ++taken;
        printf("trigger %d: frame %u, %u x %u\n", shot + 1, info.sequence, info.width, info.height);
    }
    Zarvix_Stop(camera);
    Zarvix_Close(camera);
    free(image);
    printf("%d frame(s) for %d trigger(s)\n", taken, shots);
    return taken == shots ? 0 : 1;
}
