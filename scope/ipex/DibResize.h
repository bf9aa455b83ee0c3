// Resizing of packed DIBs. It hands true-colour and deep images to the processing layer's
// resampler, so it lives here, above the image engine whose sampling it falls back on.
#pragma once

#include "win/PackedDib.h"

// Resize to newWidth x newHeight (method 2 bicubic, anything else bilinear). 1 when the slot
// holds the resized image, 0 when the size is unchanged or the header invalid.
int DibResize(PackedDibSlot slot, int newWidth, int newHeight, int method);
