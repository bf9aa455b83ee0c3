/* The pulls' row pitch as a C caller passes it: 0 (rows padded to 4 bytes) and a pitch of
 * its own are taken; a negative pitch has no meaning and is refused with E_INVALIDARG
 * before a byte is written.
 * Run with ZARVIX_SIMULATE naming one camera. Exit status 0 when every check held. */
#include <stdlib.h>
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

static int frames = 0;

static void OnEvent(uint32_t event, void* context)
{
    (void)context;
    if (event == ZARVIX_EVENT_FRAME_READY) Raise(&frames);
}

static int Untouched(const unsigned char* buffer, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (buffer[i] != 0xA5) return 0;
    return 1;
}

int main(void)
{
    IZarvix* h = Zarvix_Open(NULL);
    Check(h != NULL, "the camera opens");
    if (!h) return 1;
    int width = 0, height = 0;
    Check(Zarvix_get_Size(h, &width, &height) == ZARVIX_S_OK && width > 0 && height > 0, "it has a size");
    const size_t size = (size_t)width * height * 4 + 4096;
    unsigned char* buffer = malloc(size);
    if (!buffer) return 1;
    Check(Zarvix_StartPullModeWithCallback(h, OnEvent, NULL) == ZARVIX_S_OK, "it streams");
    Check(WaitCount(&frames, 1), "a frame is announced");

    static const int pitches[] = {-1, -4, -(1 << 30), (int)0x80000000u};
    for (size_t i = 0; i < sizeof pitches / sizeof pitches[0]; ++i) {
        memset(buffer, 0xA5, size);
        FrameDescriptor info;
        int w = 0, hh = 0;
        Check(Zarvix_PullImageWithRowPitchV2(h, buffer, 24, pitches[i], &info) == ZARVIX_E_INVALIDARG,
              "PullImageWithRowPitchV2 refuses a negative pitch");
        Check(Zarvix_PullImageWithRowPitch(h, buffer, 24, pitches[i], &w, &hh) == ZARVIX_E_INVALIDARG,
              "PullImageWithRowPitch refuses a negative pitch");
        Check(Zarvix_PullStillImageWithRowPitchV2(h, buffer, 24, pitches[i], &info) == ZARVIX_E_INVALIDARG,
              "PullStillImageWithRowPitchV2 refuses a negative pitch");
        Check(Zarvix_PullStillImageWithRowPitch(h, buffer, 24, pitches[i], &w, &hh) == ZARVIX_E_INVALIDARG,
              "PullStillImageWithRowPitch refuses a negative pitch");
        Check(Untouched(buffer, size), "a refused pull writes nothing");
    }

    /* A pitch of the caller's own places the rows that far apart. */
    const int pitch = width * 3 + 12;
    memset(buffer, 0xA5, size);
    FrameDescriptor info;
    memset(&info, 0, sizeof info);
    Check(Zarvix_PullImageWithRowPitchV2(h, buffer, 24, pitch, &info) == ZARVIX_S_OK,
          "a frame is pulled with a pitch of the caller's own");
    Check(info.width == (uint32_t)width && info.height == (uint32_t)height, "the frame has the camera's size");
    Check(Untouched(buffer + (size_t)width * 3, 12), "the bytes between the rows are the caller's");
    Check(Untouched(buffer + (size_t)pitch * height, size - (size_t)pitch * height), "nothing past the last row");
    Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(h);
    free(buffer);
    if (failures == 0) printf("row pitch: negative pitches refused, the frame pulled after them\n");
    return failures ? 1 : 0;
}
