// Convolution kernels and structure elements, and the built-in table of 45 of them.
#pragma once

#include <cstdint>

struct Kernel {
    std::int32_t width;    // columns of the frame
    std::int32_t height;   // rows of the frame
    std::int32_t anchorX;  // column of the anchor, from the left
    std::int32_t anchorY;  // row of the anchor, from the top of the frame
    std::int32_t count;    // entries
    std::int32_t bias;     // added to every convolution result
    std::int32_t* offsets; // count (dx, dy) pairs; dy counts stored rows, +1 is one row up
    const wchar_t* name;
    std::int32_t* weights; // count weights (0 for structure elements)
};

// The static built-in record for index 0..44; null outside.
const Kernel* BuiltinKernel(int index);
// The Enhance page's "gauss 3x3", "gauss 5x5", "gauss 7x7" for size 0, 1, 2; null otherwise.
const Kernel* GaussKernel(int size);
// An owned copy (null for null or no memory); released only by KernelFree.
Kernel* KernelClone(const Kernel* kernel);
void KernelFree(Kernel* kernel);
// A kernel the filters can use: positive frame, anchor inside it, every offset inside
// the frame, arrays present when count > 0.
bool KernelValid(const Kernel* kernel);
