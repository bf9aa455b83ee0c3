/*
 * Maps a stream code to a newly allocated shape that the caller owns, or null for a code not
 * handled here.
 */
#include "measure/ShapeClasses.h"

#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Line2.h"
#include "measure/Poly.h"
#include "measure/Scalebar.h"
#include "measure/Text.h"

Shape* CreateMeasureShapeClass(std::int32_t code)
{
    switch (code) {
    case 1:
        return new Angle();
    case 6:
    case 16:
    case 17:
    case 19:
        // Poly is told which of its codes was asked for; Line2 and Circle start in one default
        // state for all of theirs.
        return new Poly(code);
    case 7:
        return new Text();
    case 8:
    case 9:
        return new Line2();
    case 10:
    case 11:
    case 12:
    case 13:
        return new Circle();
    case 15:
        return new Scalebar();
    default:
        return nullptr;
    }
}
