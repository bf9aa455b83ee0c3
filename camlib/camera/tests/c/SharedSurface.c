/* The shared-surface start as a C caller drives it: surfaces the header forbids (row pitch
 * below 4 x width, a format other than 0, no pixels) are refused before the camera starts, a
 * surface smaller than the frame fails the start, and with a surface of the frame's size
 * every frame event finds the frame written into it: each pixel's fourth byte 255, the bytes
 * between the rows and past the last one the caller's. Run with ZARVIX_SIMULATE naming one
 * camera, on a machine with an OpenCL runtime. Exit status 0 when every check held. */
#include <stdlib.h>
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

enum { kPad = 16, kTail = 256 };

typedef struct Seen {
    ZarvixSurface* surface;
    unsigned char* pixels;
    int written;    /* frame events that found the whole frame in the surface */
    int notWritten; /* frame events that did not */
} Seen;

static void OnEvent(uint32_t event, void* context)
{
    if (event != ZARVIX_EVENT_FRAME_READY) return;
    Seen* seen = context;
    const ZarvixSurface* s = seen->surface;
    int whole = 1;
    for (uint32_t y = 0; y < s->height && whole; ++y) {
        const unsigned char* row = seen->pixels + (size_t)y * s->rowPitch;
        for (uint32_t x = 0; x < s->width; ++x) whole &= row[4 * x + 3] == 255;
        for (uint32_t k = 4 * s->width; k < s->rowPitch; ++k) whole &= row[k] == 0x5A;
    }
    const unsigned char* tail = seen->pixels + (size_t)s->rowPitch * s->height;
    for (int k = 0; k < kTail; ++k) whole &= tail[k] == 0x5A;
    Raise(whole ? &seen->written : &seen->notWritten);
}

/* A start with this surface; 1 when it answered `expected` and left the camera stopped
 * (a pull-mode start then succeeds). */
static int RefusedWith(IZarvix* h, ZarvixSurface surface, HRESULT expected)
{
    static unsigned char pixels[64];
    ZarvixSharedTexture texture = {&surface, pixels};
    const HRESULT hr = Zarvix_StartOclWithSharedTexture(h, &texture, NULL, NULL);
    if (hr != expected) {
        fprintf(stderr, "surface %ux%u pitch %u format %u answered 0x%08x\n", surface.width, surface.height,
                surface.rowPitch, surface.format, (unsigned)hr);
        if (hr == ZARVIX_S_OK) Zarvix_Stop(h);
        return 0;
    }
    const int stopped = Zarvix_StartPullModeWithCallback(h, NULL, NULL) == ZARVIX_S_OK;
    Zarvix_Stop(h);
    return stopped;
}

int main(void)
{
    Check(Zarvix_InitOcl() == ZARVIX_S_OK, "an OpenCL runtime is there");
    IZarvix* h = Zarvix_Open(NULL);
    Check(h != NULL, "the camera opens");
    if (!h || failures) return 1;
    unsigned resolutions = (unsigned)Zarvix_get_ResolutionNumber(h);
    Check(Zarvix_put_eSize(h, resolutions - 1) == ZARVIX_S_OK, "the smallest resolution is chosen");
    int width = 0, height = 0;
    Check(Zarvix_get_Size(h, &width, &height) == ZARVIX_S_OK && width > 0 && height > 0, "it has a size");
    const uint32_t w = (uint32_t)width, hh = (uint32_t)height;

    {
        static const struct {
            ZarvixSurface surface;
            const char* what;
        } forbidden[] = {
            {{1520, 1024, 1, 0}, "a row pitch of 1"}, {{1520, 1024, 4 * 1520 - 1, 0}, "a row pitch one byte short"},
            {{1520, 1024, 4 * 1520, 7}, "format 7"},  {{0, 0, 0, 0}, "a 0 x 0 surface"},
            {{0, 1024, 4 * 1520, 0}, "no columns"},   {{1520, 0, 4 * 1520, 0}, "no rows"},
        };
        for (size_t i = 0; i < sizeof forbidden / sizeof forbidden[0]; ++i)
            if (!RefusedWith(h, forbidden[i].surface, ZARVIX_E_INVALIDARG)) {
                fprintf(stderr, "  %s\n", forbidden[i].what);
                Check(0, "a forbidden surface is refused and the camera stays stopped");
            }
        ZarvixSurface small = {16, 16, 64, 0};
        Check(RefusedWith(h, small, ZARVIX_E_FAIL), "a surface smaller than the frame fails the start");
    }

    Seen seen;
    memset(&seen, 0, sizeof seen);
    ZarvixSurface surface = {w, hh, 4 * w + kPad, 0};
    const size_t bytes = (size_t)surface.rowPitch * hh + kTail;
    seen.surface = &surface;
    seen.pixels = malloc(bytes);
    if (!seen.pixels) return 1;
    memset(seen.pixels, 0x5A, bytes);
    ZarvixSharedTexture texture = {&surface, seen.pixels};
    Check(Zarvix_StartOclWithSharedTexture(h, &texture, OnEvent, &seen) == ZARVIX_S_OK, "it streams into the surface");
    Check(WaitCount(&seen.written, 3), "three frame events each find the frame in the surface");
    Check(Zarvix_Stop(h) == ZARVIX_S_OK, "it stops");
    Check(Read(&seen.notWritten) == 0, "no frame event came before its frame was in the surface");
    Zarvix_Close(h);
    free(seen.pixels);
    if (failures == 0) printf("shared surface: forbidden surfaces refused, frames written before their events\n");
    return failures ? 1 : 0;
}
