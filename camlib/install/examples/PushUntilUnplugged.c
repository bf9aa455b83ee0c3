/* Streams the first camera with a push callback until a number of frames came or the camera
 * was unplugged.
 *
 *   cc PushUntilUnplugged.c $(pkg-config --cflags --libs zarvix) -o push_until_unplugged
 *   ZARVIX_SIMULATE=1146 ZARVIX_SIMULATE_UNPLUG_AFTER_READS=20 ./push_until_unplugged 100
 *
 * The callback runs on the library's delivery thread. When the stream ends on an error or an
 * unplug it is called once more with a null frame and null info: a callback must test for that
 * before it reads either. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <zarvix.h>

typedef struct Stream {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    unsigned frames;
    unsigned lastSequence;
    int ended;
} Stream;

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    Stream* s = (Stream*)context;
    (void)still;
    pthread_mutex_lock(&s->lock);
    if (!frame || !info) {
        s->ended = 1; /* the stream is over: no frame and no info to read */
    } else {
        ++s->frames;
        s->lastSequence = info->sequence;
    }
    pthread_cond_broadcast(&s->changed);
    pthread_mutex_unlock(&s->lock);
}

int main(int argc, char** argv)
{
    const unsigned wanted = argc > 1 ? (unsigned)atoi(argv[1]) : 100;
    IZarvix* camera = Zarvix_Open(NULL); /* the first camera listed */
    if (!camera) {
        fprintf(stderr, "no camera\n");
        return 1;
    }
    Stream s = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0};
    if (Zarvix_StartPushModeV2(camera, OnFrame, &s) != ZARVIX_S_OK) {
        fprintf(stderr, "cannot start\n");
        Zarvix_Close(camera);
        return 1;
    }
    pthread_mutex_lock(&s.lock);
    while (s.frames < wanted && !s.ended) pthread_cond_wait(&s.changed, &s.lock);
    const unsigned frames = s.frames;
    const int ended = s.ended;
    pthread_mutex_unlock(&s.lock);

    /* After an unplug every call that would reach the camera answers ZARVIX_E_DEVICE_GONE; the
     * handle is still closed as usual. Stop and Close wait for the callback to return. */
    Zarvix_Stop(camera);
    Zarvix_Close(camera);
    printf("%u frame(s), last sequence %u: %s\n", frames, s.lastSequence,
           ended ? "the stream ended: camera unplugged or failed" : "stopped");
    return 0;
}
