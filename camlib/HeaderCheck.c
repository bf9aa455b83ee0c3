/* Compiled as C into the library itself, so the public header stays valid C. */
#include "zarvix.h"
