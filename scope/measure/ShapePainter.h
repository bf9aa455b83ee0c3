// How a shape shows in a window: its drawing on both render paths, its label and value texts,
// the cursor over its handles and its own edit dialog. The shapes themselves are data; each
// class of shape has one painter here, found by the shape's kind.
#pragma once

#include "measure/Shape.h"

#include <string>

class wxCursor;
class wxDC;
class wxFile;
class wxFont;
class wxGraphicsContext;
class wxPen;
class CLayer;
class CLayerSet;
struct LabelTextFormat;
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

// The shape's pen for the GDI path: geometric with flat ends when the zoomed width exceeds 1.
wxPen ScaledPen(const Shape& shape);
// What the shape draws now in its view (outline, label, value texts and, when shown, its handles),
// in the view's logical pixels; empty when it draws nothing there. The shape must belong to a set
// with a selection record.
RECT MeasurePaintedBox(const Shape& shape);
// The drawing library's record of what was drawn since its last reset, widened by the shape's pens
// and its shown handles: the shape's painted box.
RECT PaintedBoxFromRecord(const Shape& shape, wxDC* dc);

// A label's rectangle in client pixels, scroll origin included, for a text at an anchor and
// alignment code (1..9).
void MeasureLabelRect(const ShapeSite& site, RECT* out, wxDC* dc, const std::wstring& text, POINT anchor,
                      int alignment);
void MeasureLabelRectD2D(const ShapeSite& site, RECT* out, const LabelTextFormat* format, const std::wstring& text,
                         POINT anchor, int alignment);
// A label text; outside plain drawing a selected shape's label gets a frame.
void DrawLabelText(const ShapeSite& site, wxDC* dc, const std::wstring& text, POINT anchor, int alignment, int plain);
void DrawLabelTextD2D(const ShapeSite& site, wxGraphicsContext* target, SolidColorBrush* brush,
                      const LabelTextFormat* format, const std::wstring& text, POINT anchor, int alignment, int plain);

// The shape's handles as inverted squares, so that drawing twice restores the image.
void DrawShapeHandles(Shape& shape, wxDC* dc);
void DrawShapeHandlesD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush);

// The labels of a layer's shapes laid out again in the DC's label font (all, or only those of
// shapes changed since their last layout).
void LayoutLabels(CLayer& layer, wxDC* dc);
void LayoutStaleLabels(CLayer& layer, wxDC* dc);
void LayoutLabelsD2D(CLayer& layer);

// useGivenFont set: the label font is fontPoints in the weight code (1 bold, 2 heavy). printScale,
// while a printout draws the set (on paper or in its preview): the paper's pixels per screen pixel
// of the picture as its view shows it, so that labels keep their size relative to the picture; 0
// otherwise.
void RenderLayerSet(CLayerSet& set, wxDC* dc, int useGivenFont, int fontPoints, int weight, double printScale);
// Draws the shapes of the visible layers whose drawing may reach into `area` (logical pixels of the
// DC): a paint of part of the view.
void RenderLayerSetArea(CLayerSet& set, wxDC* dc, const RECT& area);

// The set's layer data written to or read from an open file at its position.
bool SaveLayerSetToFile(CLayerSet& set, wxFile* file);
bool LoadLayerSetFromFile(CLayerSet& set, wxFile* file);
