/* Lists the connected cameras with what each model offers.
 *
 *   cc ListCameras.c $(pkg-config --cflags --libs zarvix) -o list_cameras
 *   ZARVIX_SIMULATE=1146,11d2 ./list_cameras
 *
 * Listing touches no camera: the model's record (ModelRecord) says what it offers, without
 * opening it. */
#include <stdio.h>

#include <zarvix.h>

int main(void)
{
    /* Zarvix_EnumV2 takes no capacity: the array holds the most it ever lists. */
    static CameraEnumRecord cameras[ZARVIX_MAX_CAMERAS];
    const unsigned n = Zarvix_EnumV2(cameras);
    printf("zarvix %s: %u camera(s)\n", Zarvix_Version(), n);
    for (unsigned i = 0; i < n; ++i) {
        const ModelRecord* m = cameras[i].model;
        printf("%s %s: %s, %ux%u", cameras[i].id, cameras[i].displayName,
               (m->flags & FLAG_MONO) ? "monochrome" : "colour", m->resolutions[0].width, m->resolutions[0].height);
        for (unsigned r = 1; r < m->previewCount && r < ZARVIX_MAX_RESOLUTIONS; ++r)
            printf(" %ux%u", m->resolutions[r].width, m->resolutions[r].height);
        printf(", pixels %.2f x %.2f um\n", m->pixelSizeX, m->pixelSizeY);
    }
    return 0;
}
