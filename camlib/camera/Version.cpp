#include "zarvix.h"

// Kept in step with the Windows build, whose version callers compare; the header's macro is
// the one place the text is written, read by the build for the package's version too.
extern "C" const char* Zarvix_Version(void) { return ZARVIX_VERSION; }
