// Memory for whole pictures and transform buffers in pages of 2 MB, where the system hands
// them out on request: memory of that size first touched in 4 KB pages costs a page fault
// for every page, which on the machines this runs on came to some 45 ms for one 2048 x 2048
// colour frame against about 1 ms in large pages.
#pragma once

#include <cstddef>

#include <opencv2/core/mat.hpp>

// At least `bytes` bytes on a 2 MB boundary (nullptr when the system has none); the
// same byte count gives it back.
void* LargePagesAllocate(std::size_t bytes);
void LargePagesFree(void* memory, std::size_t bytes);

// An allocator for matrices (set a matrix's `allocator` before it is made): matrices of 2 MB
// or more in large pages, smaller ones as OpenCV makes them.
cv::MatAllocator* LargePagesMatAllocator();
