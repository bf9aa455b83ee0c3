// EDF method 2: every frame weighted, pixel by pixel, by its fine detail against a low-pass
// copy made in the frequency domain; frames after the first are registered onto it first.
#pragma once

#include <cstdint>

#include "compose/EdfProgress.h"

// Fuses `count` 24-bit frames (bottom-up rows padded to 4 bytes) into `output`; the frames are
// not changed. `span` is the share of the progress bar the method owns (100, or 90 after the
// file job's opening). False after exactly one negative code through the callback.
bool EdfFuseFrequency(const std::uint8_t* const* frames, std::uint32_t count, int width, int height,
                      std::uint8_t* output, EdfProgressCallback callback, void* context, EdfRunFlag* runFlag, int span);
