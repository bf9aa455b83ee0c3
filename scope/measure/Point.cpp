/*
 * Implements the shape that marks a single position. The position is kept in the base class's
 * bounds as a rectangle without extent, with left equal to right and top equal to bottom, and code
 * that moves the point must write all four sides. markerLength adds the arms of the cross around
 * it and also serves hit tests and handles. Coordinates are in image units; the zoom is applied
 * for the label anchor and the unit scale for the reported centre. Moves test for a real change
 * first, invalidate the view before and after writing, then notify the layer.
 */
#include "measure/Point.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"

#include <algorithm>
#include <cstdlib>

Point::Point() : Shape(0) { Label().mode = KindStyles[StylePoint].label; }

// A point drawn by the user takes arm length, label mode and colour from the current settings; the
// default constructor sets just the label mode and leaves the arm length at its default.
Point::Point(POINT at) : Shape(0, RECT{at.x, at.y, at.x, at.y})
{
    Label().mode = KindStyles[StylePoint].label;
    markerLength = PointLen;
    Style().logpen.lopnColor = KindStyles[StylePoint].logpen.lopnColor;
}

Point::~Point() { DetachShapeFromTools(this); }

void Point::GetInfo(ShapeInfo* info)
{
    info->kind = 0;
    info->geometry.point.x = bounds.left;
    info->geometry.point.y = bounds.top;
    GetName(info->name);
}

// The anchor is in zoomed coordinates and sits one arm length above the point. For a point at
// (100, 50) with no label offset, arm length 8 and zoom 2/1 it is (200, 84).
int Point::GetLabelAnchor(POINT* anchor)
{
    int n, d;
    Site().GetZoom(&n, &d);
    anchor->x = MulDiv(bounds.left + Label().offset.x, n, d);
    anchor->y = MulDiv(bounds.top + Label().offset.y - markerLength, n, d);
    return 6;
}

bool Point::GetValueText(std::wstring& out)
{
    DPoint c;
    GetCenter(&c);
    out = FormatWide(ValueFormat(1), c.x, c.y);
    AppendLengthUnitSuffix(out, Site().IsCalibrated());
    return true;
}

int Point::GetHandleCount() { return 1; }

void Point::GetHandleRect(DRect* out, int index)
{
    // h starts at the point itself, so it has a value even if GetHandlePoint leaves it unchanged.
    DPoint h{static_cast<double>(bounds.left), static_cast<double>(bounds.top)};
    GetHandlePoint(&h, index);
    *out = {h.x - markerLength, h.y - markerLength, h.x + markerLength, h.y + markerLength};
}

// The hit area is a square with its border included: at x = 100 and arm length 8, x from 92 to 108
// hits.
bool Point::HitTest(POINT p)
{
    return std::abs(p.x - bounds.left) <= markerLength && std::abs(p.y - bounds.top) <= markerLength;
}

// True only when the whole cross lies within the rectangle; a partial overlap does not count.
bool Point::IntersectsRect(const RECT& rect)
{
    RECT r = NormalizedRect(rect);
    return bounds.left - markerLength >= r.left && bounds.left + markerLength <= r.right &&
           bounds.top - markerLength >= r.top && bounds.top + markerLength <= r.bottom;
}

void Point::MoveHandleTo(int, int x, int y, int)
{
    // The rectangle is normalized because std::clamp requires the lower limit not to exceed the
    // upper one.
    RECT img = NormalizedRect(Site().GetImageRect());
    x = std::clamp<int>(x, img.left, img.right);
    y = std::clamp<int>(y, img.top, img.bottom);
    if (x == bounds.left && y == bounds.top) return;
    Site().InvalidateView();
    bounds = RECT{x, y, x, y};
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

Shape* Point::Clone(CLayer* layer)
{
    auto* p = new Point();
    p->CopyFrom(*this);
    // The new object starts with the default arm length, so the field is copied by name. With a
    // null layer the clone belongs to the caller.
    p->markerLength = markerLength;
    if (layer) layer->AddShape(p);
    return p;
}

// The arm length follows the common part and is not shifted by the origin, being a length and not
// a position. Read and GetStreamSize depend on the same layout.
bool Point::Write(StreamWriter& out, int originX, int originY)
{
    Shape::Write(out, originX, originY);
    out.i32(markerLength);
    return true;
}

bool Point::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    // Read into a local first, so a stream that ends early leaves markerLength as it was.
    const std::int32_t l = ClampFileCoordinate(in.i32());
    if (!in.ok()) return false;
    markerLength = l;
    return true;
}

int Point::GetStreamSize() { return CommonPartSize + 4; }

int Point::GetPoints(DPoint* out)
{
    GetCenter(out);
    return 1;
}

bool Point::GetCenter(DPoint* out)
{
    // The scale is image units per measuring unit: x = 300 at a scale of 100 gives 3.
    double s = Site().GetUnitScale();
    *out = {bounds.left / s, bounds.top / s};
    return true;
}

// Each bit of requestFlags asks for one part: 1 for editable properties, 4 for value rows, 2 for
// the point itself. Property ids 0 and 2 are the ones ApplyProperty takes back.
bool Point::AddResultRows(MeasureResults* r)
{
    if (r->requestFlags & 1) {
        r->AddPropertyText(23, ShortenText(U16ToWide(Label().name, 64), false));
        Label().AddModeItem(r, GetKind());
        r->AddPropertyTriple(0, markerLength, 2, 16);
        r->AddPropertyPair(2, static_cast<std::int32_t>(Style().logpen.lopnColor),
                           static_cast<std::int32_t>(KindStyles[StylePoint].logpen.lopnColor));
    }
    if (r->requestFlags & 4) Values().AddPositionRow(r, MeasureString("ids_position"), POINT{bounds.left, bounds.top});
    if (r->requestFlags & 2) r->AddPoint(nullptr, POINT{bounds.left, bounds.top});
    return true;
}

// Returns true only if the point moved; the index and axis arguments play no part because there is
// just one point.
bool Point::SetPointFromProperty(int, const POINT& p, int)
{
    if (p.x == bounds.left && p.y == bounds.top) return false;
    Site().InvalidateView();
    bounds = RECT{p.x, p.y, p.x, p.y};
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
    return true;
}

// True means the item belongs to this shape, even if its value is already set; false means the id
// is unknown here. An unchanged value returns early, without repaint or notice.
bool Point::ApplyProperty(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    switch (item->id) {
    case 17:
        if (v == Label().mode) return true;
        Site().InvalidateView();
        Label().mode = static_cast<std::uint8_t>(v);
        break;
    case 0:
        if (v == markerLength) return true;
        Site().InvalidateView();
        markerLength = v;
        break;
    case 2:
        if (static_cast<COLORREF>(v) == Style().logpen.lopnColor) return true;
        Style().logpen.lopnColor = static_cast<COLORREF>(v);
        break;
    default:
        return false;
    }
    Site().NotifyChanged(LayerEventShapeStyle);
    Site().InvalidateView();
    return true;
}
