// The default colour matrix and white-balance gains of the models that leave both to the
// pipeline: all zero, which the pipeline reads as "no camera default".
#pragma once

#include <cstdint>

void ZeroDefaultColorMatrix(double matrix[9]);
void ZeroDefaultWBGain(std::int32_t gains[3]);
