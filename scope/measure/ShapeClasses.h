// The shape classes beyond points and rectangles, by stream code, for the factory.
#pragma once

#include "measure/Shape.h"

// A new shape of the stream code in its default state (before Read), or null.
Shape* CreateMeasureShapeClass(std::int32_t streamCode);
