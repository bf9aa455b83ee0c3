/* Raw bulk pipes of a simulated camera through the C interface, as a C program uses them:
 * what is written to an OUT pipe is read back from the IN pipe. Run with ZARVIX_SIMULATE
 * naming one camera. Exit status 0 when every check held. */
#include <stdio.h>
#include <string.h>

#include "zarvix.h"

static int failures = 0;

static void Check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    CameraEnumRecord list[4];
    unsigned n = Zarvix_EnumV2(NULL);
    Check(n <= 4, "only the cameras asked for are enumerated");
    if (n > 4) return 1;
    n = Zarvix_EnumV2(list);
    Check(n >= 1, "a simulated camera is enumerated");
    if (n < 1) return 1;
    IZarvix* h = Zarvix_Open(list[0].id);
    Check(h != NULL, "the camera opens");
    if (!h) return 1;

    unsigned char out[100], back[100];
    for (unsigned i = 0; i < sizeof out; ++i) out[i] = (unsigned char)(i * 7 + 3);
    memset(back, 0, sizeof back);
    Check(Zarvix_write_Pipe(h, 2, out, sizeof out) == (HRESULT)sizeof out, "write_Pipe moves every byte");
    Check(Zarvix_read_Pipe(h, 2, back, 40) == 40, "read_Pipe moves what was asked");
    Check(Zarvix_read_Pipe(h, 2, back + 40, 100) == 60, "read_Pipe moves what is left");
    Check(memcmp(out, back, sizeof out) == 0, "the bytes read are the bytes written, in order");
    Check(Zarvix_read_Pipe(h, 2, back, 0) == ZARVIX_E_INVALIDARG, "length 0 is refused");
    Check(Zarvix_read_Pipe(h, 2, NULL, 4) == ZARVIX_E_POINTER, "a null buffer is refused");
    Check(Zarvix_write_Pipe(h, 2, NULL, 4) == ZARVIX_E_POINTER, "a null buffer is refused on write");
    Zarvix_Close(h);
    if (failures == 0) printf("pipes: written and read back\n");
    return failures ? 1 : 0;
}
