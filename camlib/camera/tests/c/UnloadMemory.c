/* Loads the camera library by file name, enumerates every simulated model and unloads it,
 * three times: the resident memory after each later cycle stays within 2 MB of the first.
 * Argument: the library's path. Run with ZARVIX_SIMULATE=all. Exit status 0 when it held. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "zarvix.h"

/* Resident bytes of this process. */
static long ResidentBytes(void)
{
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s libzarvix.so\n", argv[0]);
        return 2;
    }
    long first = 0;
    int failures = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            fprintf(stderr, "FAILED: %s\n", dlerror());
            return 1;
        }
        unsigned (*enumV2)(CameraEnumRecord*) = (unsigned (*)(CameraEnumRecord*))dlsym(lib, "Zarvix_EnumV2");
        if (!enumV2) {
            fprintf(stderr, "FAILED: no Zarvix_EnumV2\n");
            return 1;
        }
        /* The count first, then every camera's record. */
        const unsigned count = enumV2(NULL);
        CameraEnumRecord* list = (CameraEnumRecord*)calloc(count ? count : 1, sizeof *list);
        const unsigned n = list ? enumV2(list) : 0;
        free(list);
        if (n < 200 || n != count) {
            fprintf(stderr, "FAILED: cycle %d enumerated %u cameras\n", cycle, n);
            ++failures;
        }
        if (dlclose(lib) != 0) {
            fprintf(stderr, "FAILED: %s\n", dlerror());
            return 1;
        }
        const long rss = ResidentBytes();
        printf("cycle %d: %u cameras, resident %ld KB\n", cycle, n, rss / 1024);
        if (cycle == 0)
            first = rss;
        else if (rss - first > 2L * 1024 * 1024) {
            fprintf(stderr, "FAILED: cycle %d keeps %ld KB more than the first\n", cycle, (rss - first) / 1024);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
