// The block a live frame is grabbed into.
#pragma once

#include <cstddef>

// The zeroed block CScopeFrame::GrabFrame grabs a frame into, freed with std::free: a large one
// in 2 MiB pages where the system gives them.
void* CallocFrameBlock(std::size_t bytes);
