// A shape's handles as the view shows them and the mouse finds them: the handle points and
// squares come from the shape's class. A view over the shape, made on demand.
#pragma once

#include "win/WinTypes.h"

class Shape;

class ShapeHandles {
public:
    explicit ShapeHandles(Shape& shape) : shape_(shape) {}

    // The 1-based handle under an image point, 0 for none; with handles hidden, 1
    // anywhere within the bounds.
    int HitTest(POINT p, int handlesShown) const;

private:
    Shape& shape_;
};
