// Where a shape lands: its layer set (zoom and scroll origin, image rectangle, calibration,
// selection), the redraw and change notices it sends there, the hit tests at the view's zoom,
// and the label rectangles and texts in client pixels. A view over the shape, made on demand.
#pragma once

#include "win/WinTypes.h"

#include <cstdint>
#include <string>

enum LayerEventCode : int;

class CLayerSet;
class CShapeSelection;
class Shape;
struct LabelTextFormat;
struct SolidColorBrush;
class wxDC;
class wxGraphicsContext;
class wxPen;

// Hit tests of image points against a shape's outlines: a box narrower or lower than the
// tolerance is widened to it about its centre, and a frame or segment counts half the pen width
// on either side.
class ShapeHitTest {
public:
    ShapeHitTest(double tolerance, int penHalfWidth) : tolerance_(tolerance), penHalfWidth_(penHalfWidth) {}
    // Inside the box grown by half the pen width.
    bool Frame(const RECT& box, POINT p) const;
    // Inside the box itself.
    bool Box(const RECT& box, POINT p) const;
    // Near the segment from (left, top) to (right, bottom): within the frame of its end points
    // and no farther from its line than the tolerance or half the pen width.
    bool Segment(const RECT& segment, POINT p) const;
    bool SegmentD(double x1, double y1, double x2, double y2, POINT p) const;

private:
    double tolerance_;
    int penHalfWidth_;
};

class ShapeSite {
public:
    explicit ShapeSite(const Shape& shape) : shape_(shape) {}

    CLayerSet* GetLayerSet() const;
    CShapeSelection* GetSelection() const;
    // The view's zoom, 1/1 without one.
    void GetZoom(int* num, int* den) const;
    RECT GetImageRect() const;
    bool IsSelectedInSet() const;
    bool IsCalibrated() const;
    // Image pixels per display unit; 1 when the image is not calibrated.
    double GetUnitScale() const;
    // Limits *x to the image's left..right; returns the value before.
    int ClampXToImage(std::int32_t* x) const;
    // The shape's pen for the GDI path: geometric with flat ends when the zoomed width exceeds 1.
    wxPen ScaledPen() const;
    float ScaledPenWidthD2D(int width) const;
    ShapeHitTest HitTests() const;

    // Repaints the part of the view the shape's drawing covers when its layer is visible, has
    // its label laid out again, and tells the host of the change.
    void InvalidateView() const;
    // What the shape draws now in its view (outline, label, value texts and, when shown, its
    // handles), in the view's logical pixels; empty when it draws nothing there. The shape
    // must belong to a set with a selection record.
    RECT MeasurePaintedBox() const;
    // The drawing library's record of what was drawn since its last reset, widened by the
    // shape's pens and its shown handles: the shape's painted box.
    RECT PaintedBoxFromRecord(wxDC* dc) const;
    // Broadcasts the event with this one shape as its argument.
    void NotifyChanged(LayerEventCode code) const;

    // A label's rectangle in client pixels, scroll origin included, for a text at an anchor and
    // alignment code (1..9).
    void MeasureLabelRect(RECT* out, wxDC* dc, const std::wstring& text, POINT anchor, int alignment) const;
    void MeasureLabelRectD2D(RECT* out, const LabelTextFormat* format, const std::wstring& text, POINT anchor,
                             int alignment) const;
    // A label text; outside plain drawing a selected shape's label gets a frame.
    void DrawLabelText(wxDC* dc, const std::wstring& text, POINT anchor, int alignment, int plain) const;
    void DrawLabelTextD2D(wxGraphicsContext* target, SolidColorBrush* brush, const LabelTextFormat* format,
                          const std::wstring& text, POINT anchor, int alignment, int plain) const;

private:
    const Shape& shape_;
};
