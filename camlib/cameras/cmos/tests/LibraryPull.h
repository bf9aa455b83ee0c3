// The through-library pull helpers under the names the CMOS tests first gave them; they live
// with what every camera family's tests through the library share.
#pragma once

#include "testing/ThroughLibrary.h"

using EventCounter = LibraryEvents;
