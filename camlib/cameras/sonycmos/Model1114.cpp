#include "sonycmos/Model1114.h"

using namespace sonycmos;

const ModelConstants& CModel1114::Constants1114()
{
    // The twin's record (the same four rows, speeds, ranges, identity and buffer) with the
    // colour filter and the flags without FLAG_MONO; the colour matrix and white balance
    // keep the zero defaults.
    static const ModelConstants c = [] {
        ModelConstants k = CModel11D2::Constants11D2();
        k.name = "1114";
        k.bayer = 1;
        k.storedFlags = 0x836B24C9ull;
        return k;
    }();
    return c;
}
