/* Zarvix_deBayerV2 into a buffer of exactly the size the header gives for each output: every
 * input kind (Bayer, grey, packed YUV) at 8 and 12 bits, every output depth, at a size whose
 * rows need padding (6 x 2, 1366 x 768) and at one whose rows need none (8 x 4). The bytes past
 * the stated size hold a pattern that must survive; the address sanitizer's build also sees a
 * write past the buffer's end itself. Exit status 0 when every check held. */
#include <stdlib.h>
#include <string.h>

#include "CTestSupport.h"
#include "zarvix.h"

#define FOURCC(a, b, c, d) ((unsigned)(a) | ((unsigned)(b) << 8) | ((unsigned)(c) << 16) | ((unsigned)(d) << 24))

enum { kGuard = 4096 };

/* The header's rule: packed YUV is 3 bytes a pixel without padding; otherwise 24 and 48 bits
 * pad each row to a multiple of 4 bytes and 32 and 64 bits need none. */
static size_t StatedSize(unsigned fourcc, int w, int h, int obpp)
{
    if (fourcc == FOURCC('Y', 'U', 'Y', '2') || fourcc == FOURCC('Y', 'U', 'Y', 'V')) return (size_t)3 * w * h;
    const size_t row = (size_t)w * obpp / 8;
    return (obpp == 24 || obpp == 48 ? (row + 3) / 4 * 4 : row) * h;
}

static int Intact(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0x5A) return 0;
    return 1;
}

/* The packed rows of a YUV frame: row 0 black (luma 16), row 1 white (luma 255), neutral
 * chroma; row 1's first pixel must start 3 x width bytes in. */
static void CheckYuvRowsArePacked(unsigned fourcc)
{
    const int w = 6, h = 2;
    unsigned char in[6 * 2 * 2];
    for (int p = 0; p < w * h; p += 2) {
        unsigned char* g = in + p * 2; /* Cr, Y1, Cb, Y2 */
        const unsigned char y = p < w ? 16 : 255;
        g[0] = 128, g[1] = y, g[2] = 128, g[3] = y;
    }
    unsigned char out[3 * 6 * 2];
    memset(out, 0x5A, sizeof out);
    Zarvix_deBayerV2(fourcc, w, h, in, out, 8, 24);
    Check(out[3 * w - 1] == 0 && out[3 * w] == 255 && out[3 * w + 2] == 255 && out[sizeof out - 1] == 255,
          "packed YUV: the second row starts right after the first");
}

int main(void)
{
    static const unsigned fourccs[] = {FOURCC('R', 'G', 'G', 'B'), FOURCC('G', 'B', 'R', 'G'),
                                       FOURCC('Y', 'Y', 'Y', 'Y'), FOURCC('Y', 'U', 'Y', '2'),
                                       FOURCC('Y', 'U', 'Y', 'V')};
    static const int depths[] = {8, 12};
    static const int outputs[] = {24, 32, 48, 64};
    static const int sizes[][2] = {{6, 2}, {8, 4}, {1366, 768}};
    int runs = 0;
    for (size_t s = 0; s < sizeof sizes / sizeof sizes[0]; ++s) {
        const int w = sizes[s][0], h = sizes[s][1];
        const size_t inBytes = (size_t)w * h * 2;
        unsigned char* in = malloc(inBytes);
        if (!in) return 1;
        for (size_t i = 0; i < inBytes; ++i) in[i] = (unsigned char)(i * 37 + 11);
        /* 12-bit samples keep their top 4 bits clear. */
        unsigned char* in12 = malloc(inBytes);
        if (!in12) return 1;
        memcpy(in12, in, inBytes);
        for (size_t i = 1; i < inBytes; i += 2) in12[i] &= 0x0F;
        for (size_t f = 0; f < sizeof fourccs / sizeof fourccs[0]; ++f)
            for (size_t d = 0; d < sizeof depths / sizeof depths[0]; ++d)
                for (size_t o = 0; o < sizeof outputs / sizeof outputs[0]; ++o) {
                    const size_t size = StatedSize(fourccs[f], w, h, outputs[o]);
                    unsigned char* out = malloc(size + kGuard);
                    if (!out) return 1;
                    memset(out, 0x5A, size + kGuard);
                    Zarvix_deBayerV2(fourccs[f], w, h, depths[d] == 8 ? in : in12, out, (uint8_t)depths[d],
                                     (uint8_t)outputs[o]);
                    if (!Intact(out + size, kGuard)) {
                        fprintf(stderr, "%.4s, %d bits, %d-bit output, %d x %d: written past %zu bytes\n",
                                (const char*)&fourccs[f], depths[d], outputs[o], w, h, size);
                        Check(0, "nothing is written past the stated size");
                    }
                    free(out);
                    ++runs;
                }
        free(in);
        free(in12);
    }
    CheckYuvRowsArePacked(FOURCC('Y', 'U', 'Y', '2'));
    CheckYuvRowsArePacked(FOURCC('Y', 'U', 'Y', 'V'));
    if (failures == 0) printf("deBayerV2: %d conversions stayed inside their stated sizes\n", runs);
    return failures ? 1 : 0;
}
