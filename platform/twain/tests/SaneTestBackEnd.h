// The scanner tests run on SANE's `test` back end. SANE unloads a back end at sane_exit, and
// strings the back end kept are then reported by the leak check with no library to name; the
// tests keep it mapped for the life of the process so that the check can name (and skip) them.
#pragma once

#include <dlfcn.h>

inline void KeepSaneTestBackEndMapped()
{
    static const bool done = [] {
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "/usr/lib/sane/libsane-test.so.1"})
            if (dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) return true;
        return false;
    }();
    (void)done;
}
