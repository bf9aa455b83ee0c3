/*
 * Fills a caller's matrix or gain triple with zeros and ignores null.
 */
#include "camera/ZeroDefaults.h"

void ZeroDefaultColorMatrix(double matrix[9])
{
    if (!matrix) return;
    for (int i = 0; i < 9; ++i) matrix[i] = 0.0;
}

void ZeroDefaultWBGain(std::int32_t gains[3])
{
    if (!gains) return;
    gains[0] = gains[1] = gains[2] = 0;
}
