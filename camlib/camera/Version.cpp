#include "zarvix.h"

namespace {
// Kept in step with the Windows build, whose version callers compare.
constexpr char kZarvixVersion[] = "33.13814.2019.0120";
} // namespace

extern "C" const char* Zarvix_Version(void) { return kZarvixVersion; }
