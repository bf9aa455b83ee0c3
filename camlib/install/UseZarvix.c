/* A program a user writes against the installed library: it lists the cameras. */
#include <stdio.h>

#include <zarvix.h>

int main(void)
{
    /* Zarvix_EnumV2 takes no capacity: the array holds the most it ever lists. */
    static CameraEnumRecord cameras[ZARVIX_MAX_CAMERAS];
    const unsigned n = Zarvix_EnumV2(cameras);
    printf("zarvix %s: %u camera(s)\n", Zarvix_Version(), n);
    for (unsigned i = 0; i < n; ++i) printf("%s %s\n", cameras[i].id, cameras[i].displayName);
    return 0;
}
