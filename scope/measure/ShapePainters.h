// The painter of each class of shape (ShapePainter.h); PainterOf finds them by kind.
#pragma once

#include "measure/ShapePainter.h"

#include <string>

// Declarations are enough for the references below, but PainterOf_ needs the complete class for
// its dynamic_cast. Code that creates a painter therefore includes that class's header, as
// ShapePainter.cpp does.
class Angle;
class Circle;
class Line2;
class Point;
class Poly;
class Rect;
class Scalebar;
class Text;
class wxPen;

// What every painter of one class shares: the test of its class.
template <class S> class PainterOf_ : public ShapePainter {
public:
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, and it also
    // accepts classes derived from S. PainterOf relies on this answer before it returns a painter.
    // It is final so that a painter cannot loosen the test.
    bool Draws(const Shape& shape) const final { return dynamic_cast<const S*>(&shape) != nullptr; }
};

// Serves KindPoint alone and keeps the label drawing of ShapePainter.
class PointPainter final : public PainterOf_<Point> {
public:
    // The shape arrives as the base class; a caller that got the painter from PainterOf has
    // already had its class tested. Since one const painter serves many shapes, whatever must last
    // between calls belongs in the shape.
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    // ShapePainter::DrawLabel calls this with layoutOnly 0 when the shape's label is not combined
    // and its value is shown.
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    // The counterpart for ShapePainter::DrawLabelD2D, which passes on its own context and brush.
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;
};

// PainterOfKind returns this one painter for lines, rectangles, ellipses and arrows, so the kinds
// have to be told apart from the shape itself. The choice of painter does not carry the kind.
class RectPainter final : public PainterOf_<Rect> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;

private:
    // The GDI form takes two finished pens, one for the line and one for the heads, where the D2D
    // form takes a brush and a single width. A change to how a dimension looks has to be made in
    // both.
    void drawDimensionGdi(Rect& self, wxDC* dc, const wxPen& linePen, const wxPen& headPen) const;
    void drawDimensionD2D(Rect& self, wxGraphicsContext* gc, SolidColorBrush* brush, double width) const;
    // The text and anchor of value text i (0, 1) of a rectangle's sides or an ellipse's axes.
    bool valueTextPlaces(Rect& self, int i, std::wstring& text, POINT* anchor, int* code) const;
};

// Serves KindAngle alone; its name label comes from ShapePainter, its value texts from the two
// overrides below.
class AnglePainter final : public PainterOf_<Angle> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;
};

// Shared by circles, arcs, annuli and pairs of circles. An annulus has value texts for two
// circles, with a leader line for each, which is why it has a helper of its own.
class CirclePainter final : public PainterOf_<Circle> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;

private:
    // The text, anchor and leader line of the value text of an annulus's circle `which` (0, 1).
    bool annulusValueText(Circle& self, int which, std::wstring& text, POINT* anchor, POINT* leaderA,
                          POINT* leaderB) const;
};

// Shared by parallels, perpendiculars and pairs of parallels. These show a single value text, so
// one helper without an index can supply its text and place to both render paths.
class Line2Painter final : public PainterOf_<Line2> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;

private:
    // The text and anchor of the one value text the two-line shapes show.
    bool valueTextOne(Line2& self, std::wstring& text, POINT* anchor, int* code) const;
};

// Shared by polygons, curves, multi-curves and multi-lines. It is the one painter here that
// replaces the label drawing of ShapePainter.
class PolyPainter final : public PainterOf_<Poly> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    // Being an override, this is what a call through ShapePainter reaches for these shapes, so an
    // edit to ShapePainter::DrawLabel has to be checked against it.
    void DrawLabel(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    // Has to agree with DrawLabel above, or the label would differ between the two render paths.
    void DrawLabelD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;
};

// Serves KindText alone. The value text methods are pure virtual in the base, so a painter has to
// define them whether or not its class has such texts.
class TextPainter final : public PainterOf_<Text> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;
};

// Serves KindScalebar alone. GetLayoutRect is not part of the ShapePainter interface, so a caller
// needs this type to reach it; the reference from PainterOf is not enough.
class ScalebarPainter final : public PainterOf_<Scalebar> {
public:
    void Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const override;
    void DrawD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int plain) const override;
    void DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const override;
    void DrawValueTextsD2D(Shape& shape, wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                           int plain) const override;
    const wxCursor* HandleCursor(Shape& shape, int handle) const override;
    bool EditDialog(Shape& shape) const override;
    // The box the bar and its text take in the view, with dc measuring the text (without one,
    // the bar's box only).
    void GetLayoutRect(Scalebar& self, RECT* out, wxDC* dc) const;

private:
    // Takes the anchor from the caller, so the same elements can be drawn at different places, and
    // needs a wxDC; the D2D path has no such parameter to give.
    void drawElements(Scalebar& self, wxDC* dc, POINT anchor, bool printing) const;
};
