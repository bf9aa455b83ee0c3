/* The frame information a V2 push callback gets, on every camera plugged in: the sequence is
 * marked valid (flag bit 0) and counts the frames one by one, and the time stamps never go
 * back. Run with ZARVIX_SIMULATE naming the cameras (at most 8). Exit status 0 when every
 * check held. */
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { Wanted = 6 };

typedef struct Seen {
    FrameDescriptor infos[Wanted];
    int count;
} Seen;

static void OnFrame(const void* frame, const FrameDescriptor* info, int still, void* context)
{
    Seen* seen = (Seen*)context;
    (void)still;
    /* A stream that ends on an error or an unplug says so with a null frame and info. */
    if (!frame || !info) return;
    pthread_mutex_lock(&counterLock);
    if (seen->count < Wanted) seen->infos[seen->count] = *info;
    pthread_mutex_unlock(&counterLock);
    if (seen->count < Wanted) Raise(&seen->count);
}

int main(void)
{
    CameraEnumRecord list[8];
    const unsigned n = Zarvix_EnumV2(NULL);
    Check(n >= 1 && n <= 8, "the cameras asked for are listed");
    if (n < 1 || n > 8 || Zarvix_EnumV2(list) != n) return 1;
    for (unsigned c = 0; c < n; ++c) {
        IZarvix* h = Zarvix_Open(list[c].id);
        Check(h != NULL, list[c].id);
        if (!h) continue;
        static Seen seen;
        memset(&seen, 0, sizeof seen);
        Check(Zarvix_StartPushModeV2(h, OnFrame, &seen) == ZARVIX_S_OK, "the stream starts");
        Check(WaitCount(&seen.count, Wanted), "frames come");
        Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
        for (int i = 0; i < Read(&seen.count); ++i) {
            const FrameDescriptor* f = &seen.infos[i];
            if (!(f->flag & 1u)) fprintf(stderr, "%s frame %d: flag %u\n", list[c].id, i, f->flag);
            Check((f->flag & 1u) != 0, "the sequence is marked valid");
            if (i == 0) continue;
            Check(f->sequence == seen.infos[i - 1].sequence + 1, "the sequence counts the frames one by one");
            Check(f->timestamp >= seen.infos[i - 1].timestamp, "the time stamps never go back");
        }
        Zarvix_Close(h);
    }
    if (failures == 0) printf("sequence: valid and consecutive on %u camera(s)\n", n);
    return failures ? 1 : 0;
}
