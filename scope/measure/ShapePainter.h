// How a shape shows in a window: its drawing on both render paths, its label and value texts,
// the cursor over its handles and its own edit dialog. The shapes themselves are data; each
// class of shape has one painter here, found by the shape's kind.
#pragma once

#include "measure/Shape.h"

class wxCursor;
class wxDC;
class wxFont;
class wxGraphicsContext;
struct SolidColorBrush;

// How one drawing call draws a shape. plain leaves out what only the screen shows (a selected
// label's frame); labelFont, when given, is the labels' font (a printout's, or the one chosen
// for a copy) in place of the screen's.
struct ShapePaint {
    int plain = 0;
    const wxFont* labelFont = nullptr;
};

class ShapePainter {
public:
    virtual ~ShapePainter() = default;

    // Whether the shape is of the class this painter draws.
    virtual bool Draws(const Shape& shape) const = 0;
    virtual void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const = 0;
    virtual void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const = 0;
    // The name and value label at the anchor of the shape's class.
    virtual void DrawLabel(Shape& shape, wxDC* dc, const ShapePaint& paint) const;
    virtual void DrawLabelD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const;
    // The value texts a class shows apart from its label; layoutOnly sets their rectangles
    // without drawing.
    virtual void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const = 0;
    virtual void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                                   int plain) const = 0;
    virtual const wxCursor* HandleCursor(Shape& shape, int handle) const = 0;
    // The class's own edit dialog; true when the shape was changed.
    virtual bool EditDialog(Shape& shape) const = 0;
};

// The painter of the shape's kind. A kind the table does not name stops the program: a shape
// nobody draws would vanish from the view without a word.
const ShapePainter& PainterOf(const Shape& shape);

// The painter of a kind code (ShapeKind), null for a code no shape has.
const ShapePainter* PainterOfKind(int kind);

// The shape's value texts laid out again (label rectangles set, nothing drawn).
void LayoutShapeLabel(Shape& shape, wxDC* dc);
