/* Compiled as C into the library itself, so the one public header stays valid C. */
#include "Quennet.h"
