/* A raw pull as the header describes it: with raw output on and the deep bit depth chosen, a
 * caller peeks at the next frame (its width and height) and reads the raw format (bits a
 * sample), sizes a buffer by the header's rule, width x height x ((bits + 7) / 8) bytes, and
 * pulls into it with any bits value, here 8, which raw output ignores. The frame is taken at
 * a region of interest and whole. Bytes past the stated size hold a pattern that must
 * survive (the address sanitizer's build also sees a write past the buffer's end itself).
 * Run with ZARVIX_SIMULATE naming a camera deeper than 8 bits. Exit status 0 when every check
 * held. */
#include <stdlib.h>
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { kGuard = 4096 };

static int frames = 0;

static void OnEvent(uint32_t event, void* context)
{
    (void)context;
    if (event == ZARVIX_EVENT_FRAME_READY) Raise(&frames);
}

/* Pulls the next frame into a buffer of the stated size; the expected width and height. */
static void PullAtStatedSize(IZarvix* h, uint32_t width, uint32_t height, const char* what)
{
    fprintf(stderr, "-- %s\n", what);
    Check(WaitCount(&frames, Read(&frames) + 1), "a frame is announced");
    FrameDescriptor peek;
    memset(&peek, 0, sizeof peek);
    Check(Zarvix_PullImageV2(h, NULL, 8, &peek) == ZARVIX_S_OK, "a peek reports the next frame");
    Check(peek.width == width && peek.height == height, "the peeked frame has the expected size");
    uint32_t fourcc = 0, bits = 0;
    Check(Zarvix_get_RawFormat(h, &fourcc, &bits) == ZARVIX_S_OK && bits > 8 && bits <= 16,
          "the raw format is deeper than 8 bits");
    const size_t size = (size_t)peek.width * peek.height * ((bits + 7) / 8);
    unsigned char* buffer = malloc(size + kGuard);
    if (!buffer) return;
    memset(buffer, 0x5A, size + kGuard);
    FrameDescriptor info;
    memset(&info, 0, sizeof info);
    Check(Zarvix_PullImageV2(h, buffer, 8, &info) == ZARVIX_S_OK, "the raw frame is pulled with bits 8");
    Check(info.width == peek.width && info.height == peek.height, "the pulled frame is the peeked one's size");
    int intact = 1;
    for (size_t i = size; i < size + kGuard; ++i) intact &= buffer[i] == 0x5A;
    Check(intact, "nothing is written past width x height x 2 bytes");
    /* Two bytes a sample, little-endian, right-aligned: no sample above the raw depth, and
     * the frame is not blank. */
    const unsigned limit = (1u << bits) - 1;
    unsigned above = 0, nonzero = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const unsigned v = buffer[i] | (unsigned)buffer[i + 1] << 8;
        above += v > limit;
        nonzero += v != 0;
    }
    Check(above == 0, "every sample holds at most the raw depth's bits");
    Check(nonzero > 0, "the frame carries samples");
    free(buffer);
}

int main(void)
{
    IZarvix* h = Zarvix_Open(NULL);
    Check(h != NULL, "the camera opens");
    if (!h) return 1;
    Check(Zarvix_get_MaxBitDepth(h) > 8, "the camera is deeper than 8 bits");
    Check(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1) >= 0, "the deep bit depth is chosen");
    Check(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1) == ZARVIX_S_OK, "raw output is on");
    unsigned resolutions = (unsigned)Zarvix_get_ResolutionNumber(h);
    Check(Zarvix_put_eSize(h, resolutions - 1) == ZARVIX_S_OK, "the smallest resolution is chosen");
    int width = 0, height = 0;
    Check(Zarvix_get_Size(h, &width, &height) == ZARVIX_S_OK && width >= 64 && height >= 64, "it has a size");
    Check(Zarvix_put_Roi(h, 16, 8, 48, 32) == ZARVIX_S_OK, "a region of interest is set");
    Check(Zarvix_StartPullModeWithCallback(h, OnEvent, NULL) == ZARVIX_S_OK, "it streams");
    PullAtStatedSize(h, 48, 32, "at the region of interest");
    Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
    Check(Zarvix_put_Roi(h, 0, 0, 0, 0) == ZARVIX_S_OK, "the whole frame again");
    Check(Zarvix_StartPullModeWithCallback(h, OnEvent, NULL) == ZARVIX_S_OK, "it streams again");
    PullAtStatedSize(h, (uint32_t)width, (uint32_t)height, "the whole frame");
    Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
    Zarvix_Close(h);
    if (failures == 0) printf("raw pull: frames fit width x height x bytes a sample\n");
    return failures ? 1 : 0;
}
