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
    float ScaledPenWidthD2D(int width) const;
    ShapeHitTest HitTests() const;

    // Repaints the part of the view the shape's drawing covers when its layer is visible, has
    // its label laid out again, and tells the host of the change.
    void InvalidateView() const;
    // Broadcasts the event with this one shape as its argument.
    void NotifyChanged(LayerEventCode code) const;

private:
    const Shape& shape_;
};
