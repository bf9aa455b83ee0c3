/* Loads the camera library by file name, opens and closes a simulated camera and unloads the
 * library, twenty times. Built with the address sanitizer, whose leak check at exit reports
 * every block an unload left behind: once the library is unmapped nothing points at such a
 * block any more. Argument: the library's path. Run with ZARVIX_SIMULATE naming one camera.
 * Exit status 0 when every cycle opened the camera (and, through the sanitizer, nothing
 * leaked). */
#include <dlfcn.h>
#include <stdio.h>

#include "zarvix.h"

static int Cycle(const char* path)
{
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "FAILED: %s\n", dlerror());
        return 0;
    }
    IZarvix* (*open)(const char*) = (IZarvix * (*)(const char*)) dlsym(lib, "Zarvix_Open");
    void (*close)(IZarvix*) = (void (*)(IZarvix*))dlsym(lib, "Zarvix_Close");
    HRESULT (*getSize)(IZarvix*, int*, int*) = (HRESULT(*)(IZarvix*, int*, int*))dlsym(lib, "Zarvix_get_Size");
    int ok = open && close && getSize;
    if (ok) {
        IZarvix* h = open(NULL);
        int width = 0, height = 0;
        ok = h && getSize(h, &width, &height) == ZARVIX_S_OK && width > 0;
        if (h) close(h);
    }
    if (!ok) fprintf(stderr, "FAILED: the camera did not open through the loaded library\n");
    if (dlclose(lib) != 0) {
        fprintf(stderr, "FAILED: %s\n", dlerror());
        return 0;
    }
    return ok;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s libzarvix.so\n", argv[0]);
        return 2;
    }
    for (int i = 0; i < 20; ++i)
        if (!Cycle(argv[1])) return 1;
    printf("20 load/unload cycles\n");
    return 0;
}
