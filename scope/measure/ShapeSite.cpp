/*
 * Answers a shape's questions about its surroundings by following its owner layer to the layer set
 * and on to the selection record, which holds the zoom. Any link may be missing, and the queries
 * then fall back to neutral values such as zoom 1/1 or an empty rectangle. Nothing is cached, so
 * an answer reflects the state at the call. HitTests turns zoom and pen width into a ShapeHitTest,
 * whose tests then work in image pixels without the site. Changes go the other way, as repaint
 * requests to the set and as broadcast events.
 */
#include "measure/ShapeSite.h"

#include "measure/Layer.h"
#include "measure/LayerEvents.h"
#include "measure/MeasureSettings.h"
#include "measure/Shape.h"
#include "measure/Units.h"

#include <algorithm>

CLayerSet* ShapeSite::GetLayerSet() const { return shape_.owner ? shape_.owner->layerSet : nullptr; }

CShapeSelection* ShapeSite::GetSelection() const
{
    CLayerSet* s = GetLayerSet();
    return s ? s->selection : nullptr;
}

void ShapeSite::GetZoom(int* num, int* den) const
{
    // Both numbers are taken or neither, so a broken pair never mixes with the default and callers
    // can divide by *den.
    CShapeSelection* sel = GetSelection();
    *num = sel && sel->zoomNum > 0 && sel->zoomDen > 0 ? sel->zoomNum : 1;
    *den = sel && sel->zoomNum > 0 && sel->zoomDen > 0 ? sel->zoomDen : 1;
}

RECT ShapeSite::GetImageRect() const
{
    CLayerSet* s = GetLayerSet();
    return s ? s->imageRect : RECT{};
}

bool ShapeSite::IsSelectedInSet() const
{
    CLayerSet* s = GetLayerSet();
    return s && s->currentLayer && s->selection && s->selection->Contains(&shape_);
}

bool ShapeSite::IsCalibrated() const
{
    CLayerSet* set = GetLayerSet();
    return set && set->IsCalibrated();
}

double ShapeSite::GetUnitScale() const
{
    if (!IsCalibrated()) return 1.0;
    // IsCalibrated is true only with a layer set, so the pointer is not null here. A calibration
    // of 300 and a unit factor of 2 give 150.
    return GetLayerSet()->calibration / UnitTable[CurrentUnit].factor;
}

int ShapeSite::ClampXToImage(std::int32_t* x) const
{
    // Comparing the returned value with *x tells the caller whether it was moved: in an image of
    // 0..640, 700 becomes 640 and 700 is returned.
    int before = *x;
    RECT r = GetImageRect();
    if (*x < r.left) *x = r.left;
    if (*x > r.right) *x = r.right;
    return before;
}

float ShapeSite::ScaledPenWidthD2D(int width) const
{
    if (width <= 0) return 1.0f;
    int n, d;
    GetZoom(&n, &d);
    // Width 3 at zoom 1/2 gives 1.5; width 1 at zoom 1/4 would give 0.25 and is raised to 1.
    return std::max(1.0f, static_cast<float>(width) * static_cast<float>(n) / static_cast<float>(d));
}

// The tolerance is a few window pixels, so it shrinks in image pixels as the zoom grows.
ShapeHitTest ShapeSite::HitTests() const
{
    int n, d;
    GetZoom(&n, &d);
    // At zoom 4/1 a tolerance of 8 becomes 2 image pixels. The half width is an integer division,
    // so a pen of 3 counts as 1.
    return ShapeHitTest(HitTolerance / (static_cast<double>(n) / d), shape_.Style().logpen.lopnWidth.x / 2);
}

void ShapeSite::InvalidateView() const
{
    CLayer* owner = shape_.owner;
    if (!owner) return;
    CLayerSet* set = owner->layerSet;
    if (!set) return;
    if (owner->visible) set->InvalidateShape(const_cast<Shape&>(shape_));
    // Called for a hidden layer too: the data changed even if there is nothing to repaint.
    set->CallChangeCallback();
}

void ShapeSite::NotifyChanged(LayerEventCode code) const
{
    CLayer* owner = shape_.owner;
    CLayerSet* set = GetLayerSet();
    std::int32_t position = owner ? owner->IndexOfShape(&shape_) : -1;
    // The argument points at the local position, so a receiver must not keep the pointer after the
    // broadcast. An index of -1 stands for a shape without a layer or set.
    ShapeEventArg arg{1, set && owner ? set->IndexOfLayer(owner) : -1, &position};
    BroadcastLayerEvent(code, set, arg);
}

namespace {
// Needs l <= r and t <= b. For 10..12 and a tolerance of 6, the missing 4 is split evenly, giving
// 8..14.
bool inWidenedBox(double l, double t, double r, double b, double tol, POINT p)
{
    double w = r - l, h = b - t;
    if (tol > w) {
        l -= (tol - w) * 0.5;
        r += (tol - w) * 0.5;
    }
    if (tol > h) {
        t -= (tol - h) * 0.5;
        b += (tol - h) * 0.5;
    }
    return p.x >= l && p.x <= r && p.y >= t && p.y <= b;
}
} // namespace

bool ShapeHitTest::Frame(const RECT& box, POINT p) const
{
    RECT n = NormalizedRect(box);
    int hw = penHalfWidth_;
    return inWidenedBox(n.left - hw, n.top - hw, n.right + hw, n.bottom + hw, tolerance_, p);
}

bool ShapeHitTest::Box(const RECT& box, POINT p) const
{
    RECT n = NormalizedRect(box);
    return inWidenedBox(n.left, n.top, n.right, n.bottom, tolerance_, p);
}

bool ShapeHitTest::Segment(const RECT& s, POINT p) const
{
    // The distance below is to the endless line, so this box test is what stops hits beyond the
    // ends.
    if (!Frame(s, p)) return false;
    double x1 = s.left, y1 = s.top, x2 = s.right, y2 = s.bottom;
    double den = (x2 - x1) * (x2 - x1) + (y1 - y2) * (y1 - y2);
    // A segment of no length has no direction to measure from and is never hit.
    if (den == 0) return false;
    double n = (y1 - y2) * (p.x - x1) + (x2 - x1) * (p.y - y1);
    double t = tolerance_;
    double hw = penHalfWidth_;
    // n * n / den is the squared distance, which saves a root: from (0, 0)-(10, 0) to (5, 3), n =
    // 30 and 900 / 100 = 9, a distance of 3.
    return n * n / den <= std::max(t * t, hw * hw);
}

// The same test as Segment for ends that are not whole pixels; min and max sort the corners, which
// Frame does with NormalizedRect.
bool ShapeHitTest::SegmentD(double x1, double y1, double x2, double y2, POINT p) const
{
    int hw = penHalfWidth_;
    double t = tolerance_;
    if (!inWidenedBox(std::min(x1, x2) - hw, std::min(y1, y2) - hw, std::max(x1, x2) + hw, std::max(y1, y2) + hw, t, p))
        return false;
    double den = (x2 - x1) * (x2 - x1) + (y1 - y2) * (y1 - y2);
    if (den == 0) return false;
    double n = (y1 - y2) * (p.x - x1) + (x2 - x1) * (p.y - y1);
    double hwd = hw;
    return n * n / den <= std::max(t * t, hwd * hwd);
}
