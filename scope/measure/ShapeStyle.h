// A shape's pen and fill: the part of its stored record that follows the two points, and the
// property items that show and edit them. The pen at the view's zoom comes from ShapeSite.
#pragma once

#include "measure/ShapeStream.h"
#include "win/Gdi.h"

#include <cstdint>

class MeasureResults;
class Shape;
struct PropertyItem;

class ShapeStyle {
public:
    // In the order of the record.
    std::int32_t bPen = 0; // frame flag (drawn by texts only; kept and stored by every kind)
    LOGPEN logpen{};
    std::int32_t bBrush = 0; // fill flag of the closed kinds
    LOGBRUSH logbrush{};

    static constexpr int StreamSize = 36;
    void Write(StreamWriter& out) const;
    // Reads the stored pen and fill; the caller keeps them only when the whole record was read.
    void Read(StreamReader& in);

    void AddPenItems(MeasureResults* results, COLORREF defaultColor) const;
    void AddBrushItems(MeasureResults* results, COLORREF defaultColor) const;
    // An edited pen item (1 width, 2 colour, 3 style) or fill item (4 flag, 5 colour): a change
    // is redrawn and announced as a style change of the shape that holds this style. False for
    // an item of another kind.
    bool ApplyPenItem(const PropertyItem* item, Shape& shape);
    bool ApplyBrushItem(const PropertyItem* item, Shape& shape);
};
