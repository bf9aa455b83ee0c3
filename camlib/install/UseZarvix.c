/* A program a user writes against the installed library: it lists the cameras. */
#include <stdio.h>

#include <zarvix.h>

int main(void)
{
    CameraEnumRecord cameras[16];
    const unsigned n = Zarvix_EnumV2(cameras);
    printf("zarvix %s: %u camera(s)\n", Zarvix_Version(), n);
    for (unsigned i = 0; i < n && i < 16; ++i) printf("%s %s\n", cameras[i].id, cameras[i].displayName);
    return 0;
}
