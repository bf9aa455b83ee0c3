// The abstract measurement shape: its points, owner, kind, pen and fill, label, the virtual
// operations its classes override, naming, the stream record and factory. What it holds apart
// (style, label) and the views over it (site, values, handles) have headers of their own.
#pragma once

#include "measure/ShapeHandles.h"
#include "measure/ShapeLabel.h"
#include "measure/ShapeSite.h"
#include "measure/ShapeStream.h"
#include "measure/ShapeStyle.h"
#include "measure/ShapeValues.h"
#include "win/Gdi.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

class CLayer;
class MeasureResults;
struct PropertyItem;
struct ResultPoint;

struct DPoint {
    double x;
    double y;
};
struct DRect {
    double left, top, right, bottom;
};

// Kind codes of GetKind.
enum ShapeKind : int {
    KindPoint = 0,
    KindAngle = 1,
    KindLine = 2,
    KindRectangle = 3,
    KindEllipse = 5,
    KindPolygon = 6,
    KindText = 7,
    KindParallel = 8,
    KindPerpendicular = 9,
    KindCircle = 10,
    KindArc = 11,
    KindAnnulus = 12,
    KindTwoCircles = 13,
    KindTwoParallels = 14,
    KindScalebar = 15,
    KindCurve = 16,
    KindMultiCurve = 17,
    KindArrow = 18,
    KindMultiLine = 19,
};

// Summary of the selected shape for the image view.
struct ShapeInfo {
    std::int32_t kind = -1;
    union {
        struct {
            std::int32_t x, y;
        } point;
        RECT rect;
        struct {
            std::int32_t count;
            POINT* points; // heap array owned by the record (kinds 6, 16, 17, 19)
        } poly;
        double values[9];
    } geometry{};
    std::wstring name;

    static void Clear(ShapeInfo* info);
    ~ShapeInfo() { Clear(this); }
};

class Shape {
public:
    explicit Shape(std::int32_t streamCode);
    Shape(std::int32_t streamCode, const RECT& bounds);
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    virtual ~Shape();
    virtual void FreeData();
    virtual int GetKind() const;
    virtual void GetInfo(ShapeInfo* info);
    virtual int GetLabelAnchor(POINT* anchor);
    virtual bool IsNameShown();
    virtual bool IsValueShown();
    virtual bool GetValueText(std::wstring& out);
    virtual bool IsLabelCombined();
    virtual void ResetLabelRects();
    virtual int GetHandleCount();
    virtual void GetHandlePoint(DPoint* out, int index);
    virtual void GetHandleRect(DRect* out, int index);
    virtual bool HitTest(POINT p);
    virtual bool IntersectsRect(const RECT& rect);
    virtual bool HitTestLabel(POINT client, int* labelIndex);
    virtual int HitTestPart(POINT p);
    virtual bool ClampOffset(POINT* offset);
    virtual void BeginHandleDrag(std::intptr_t, std::intptr_t);
    virtual void MoveHandleTo(int handle, int x, int y, int flags);
    virtual void TrackCreatePoint(POINT p, int flags);
    virtual bool AddCreatePoint(POINT p, int flags);
    virtual void MoveBy(int dx, int dy);
    virtual void MovePartBy(int dx, int dy, int part);
    virtual void MoveLabelBy(int dx, int dy, int labelIndex);
    virtual Shape* Clone(CLayer* layer) = 0;
    virtual void Offset(int dx, int dy);
    virtual bool Write(StreamWriter& out, int originX, int originY);
    virtual bool Read(StreamReader& in, int recordSize, int version);
    virtual int GetStreamSize() = 0;
    virtual int GetPoints(DPoint* out); // room for 4
    virtual bool GetTwoAreas(double* out);
    virtual bool GetArea(double* out);
    virtual bool GetPerimeter(double* out);
    virtual bool GetAngle(double* out);
    virtual bool GetKeyPointA(DPoint* out);
    virtual bool GetKeyPointB(DPoint* out);
    virtual bool GetCenter(DPoint* out);
    virtual bool GetTwoCenters(DPoint* out1, DPoint* out2);
    virtual bool GetRadius(double* out);
    virtual bool GetTwoRadii(double* out);
    virtual bool GetSecondLength(double* out);
    virtual bool GetSecondAngle(double* out);
    virtual bool GetDistance(double* out);
    virtual bool GetWidth(double* out);
    virtual bool GetHeight(double* out);
    virtual bool GetEccentricity(double* out);
    virtual int GetSegmentCount();
    virtual bool GetSegmentLength(int index, double* out);
    virtual int GetVertexAngleCount();
    virtual bool GetVertexAngle(int index, double* out);
    virtual bool AddResultRows(MeasureResults* results);
    virtual bool SetPointFromProperty(int index, const POINT& edited, int axis);
    virtual bool ApplyProperty(const PropertyItem* item);

    // The shape's display name: its own, or with automatic naming its kind's prefix and its
    // ordinal among the shapes of that prefix in its layer; false and empty when it has none.
    bool GetName(std::wstring& out);
    // Sets the owner and brings the label mode within those of the kind.
    void AttachToLayer(CLayer* layer);
    // Everything stored of another shape, its owner too (after FreeData).
    void CopyFrom(const Shape& source);

    ShapeStyle& Style() { return style_; }
    const ShapeStyle& Style() const { return style_; }
    ShapeLabel& Label() { return label_; }
    const ShapeLabel& Label() const { return label_; }
    ShapeSite Site() const { return ShapeSite(*this); }
    ShapeValues Values() { return ShapeValues(*this); }
    ShapeHandles Handles() { return ShapeHandles(*this); }

    // Where the shape's drawing reached when the view last painted it, in the view's logical
    // pixels (client pixels without the scroll origin) at the zoom of that paint. A paint of
    // part of the view leaves out the shapes known to stay clear of it; every redraw request
    // of the shape forgets it.
    struct PaintedExtent {
        RECT box{};
        std::int32_t zoomNum = 0, zoomDen = 0;
        bool known = false;
    };
    PaintedExtent painted;

    // The record holds the stream code, the points, the style and the label, in that order.
    RECT bounds{};
    CLayer* owner = nullptr;
    std::int32_t streamCode = 0;

    static constexpr int CommonPartSize = 24 + ShapeStyle::StreamSize + ShapeLabel::StreamSize;
    static constexpr int OldCommonPartSize = 24 + ShapeStyle::StreamSize;

private:
    friend class ShapeNamingPass;
    ShapeStyle style_;
    ShapeLabel label_;
    // The ordinal a naming pass of the owner layer gave the shape, valid while the pass whose
    // serial it carries is open.
    std::uint32_t passSerial_ = 0;
    std::int32_t passOrdinal_ = 0;
};

// Numbers the automatically named shapes of a layer in one walk of its list and keeps the
// numbers while it lives, so that naming every shape of a paint or an export costs one walk
// instead of a count of the earlier shapes for each. The layer's list must not change while
// a pass is open; a pass opened inside another on the same layer uses the outer numbers.
class ShapeNamingPass {
public:
    explicit ShapeNamingPass(CLayer* layer);
    ~ShapeNamingPass();
    ShapeNamingPass(const ShapeNamingPass&) = delete;
    ShapeNamingPass& operator=(const ShapeNamingPass&) = delete;

private:
    CLayer* layer_;
    bool outer_;
};
static_assert(Shape::CommonPartSize == 197 && Shape::OldCommonPartSize == 60);

// The factory: one shape from the record at the reader's position, or null.
Shape* CreateShapeFromStream(StreamReader& in, int version);

struct LabelModeList {
    const std::uint8_t* modes;
    int count;
};
LabelModeList GetAcceptedLabelModes(int kind);
void ValidateLabelMode(std::uint8_t* mode, int kind);
bool ClampOffsetInRect(POINT* offset, const RECT& moving, const RECT& limits);
void WritePoints(StreamWriter& out, const POINT* points, int originX, int originY, int count, bool asInt16);
double LineInclination(POINT p1, POINT p2);
double AngleBetweenLines(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                         double by2);
// The index of a kind's name prefix, 0 for a kind without one.
int ShapeNameIndex(int kind);
// The name prefix of a prefix index 1..13 (empty for 0).
const wchar_t* ShapeNamePrefix(int nameIndex);
// What keeps a shape outside its layer: the drawing tools hold the shape the user is placing.
class ShapeHolder {
public:
    // The shape is going: the holder lets go of it.
    virtual void Release(const Shape* shape) = 0;
    // The holder still places the shape.
    virtual bool Holds(const Shape* shape) const = 0;

protected:
    ~ShapeHolder() = default;
};
// The drawing tools register their holder once, when the program loads them.
void AddShapeHolder(ShapeHolder* holder);
// Tells every holder that the shape goes.
void DetachShapeFromTools(Shape* shape);
// True while a holder places the shape as its unfinished shape.
bool IsShapePending(const Shape* shape);
inline bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// A coordinate, offset or length read from a file, brought within 2^17 either way (twice the
// largest image's side): the geometry adds and subtracts a few of them and scales the result
// by the zoom in 32 bits, which numbers near the int32 limits would overflow, and the drawing
// library takes coordinates of up to 2^23 only (a shape far beyond the view wrapped round
// into it).
constexpr std::int32_t MaxFileCoordinate = 1 << 17;
inline std::int32_t ClampFileCoordinate(std::int32_t v)
{
    return v < -MaxFileCoordinate ? -MaxFileCoordinate : v > MaxFileCoordinate ? MaxFileCoordinate : v;
}
// A point of two 32-bit coordinates read from a file, x first, each brought within range.
inline POINT ReadFilePoint(StreamReader& in)
{
    POINT p;
    p.x = ClampFileCoordinate(in.i32());
    p.y = ClampFileCoordinate(in.i32());
    return p;
}
inline RECT NormalizedRect(const RECT& r)
{
    RECT n = r;
    if (n.left > n.right) std::swap(n.left, n.right);
    if (n.top > n.bottom) std::swap(n.top, n.bottom);
    return n;
}
// The smallest rectangle holding both.
inline RECT BoundingUnion(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
