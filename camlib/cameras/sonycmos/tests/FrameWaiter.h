// The library's event counter under the name the Sony-CMOS tests first gave it; it lives with
// what every camera family's tests through the library share.
#pragma once

#include "testing/ThroughLibrary.h"

using FrameWaiter = LibraryEvents;
