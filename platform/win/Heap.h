// Heap-block sizes for owners that copy whole malloc blocks (undo steps, the clipboard).
#pragma once

#include <malloc.h>

#include <cstddef>

// Usable bytes of a block from malloc/realloc; at least what was asked for. 0 for null.
inline std::size_t _msize(void* block) { return block ? malloc_usable_size(block) : 0; }
