/*
 * Supplies the behaviour shared by all shapes: handles, moving, naming, label modes and the common
 * part of a stream record, together with the geometry helpers they use. Subclasses override what
 * differs, and the measuring methods here report that there is no value. Changes to bounds by
 * dragging, moving or property invalidate the view before and after the assignment and then notify
 * the layer. Loading starts in CreateShapeFromStream, which reads a record's size and code,
 * creates the object and hands the rest to its Read. On destruction a shape is released from each
 * registered ShapeHolder.
 */
#include "measure/Shape.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Point.h"
#include "measure/Rect.h"
#include "measure/ShapeClasses.h"
#include "measure/Units.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// The modes each group of kinds accepts. The first entry matters most, as ValidateLabelMode falls
// back on it.
const std::uint8_t modesPoint[] = {1, 11};
const std::uint8_t modesAngle[] = {8, 11};
const std::uint8_t modesLine[] = {2, 11};
const std::uint8_t modesRectangle[] = {9, 3, 10, 11, 14};
const std::uint8_t modesEllipse[] = {9, 3, 5, 11, 12, 14};
const std::uint8_t modesPolygon[] = {9, 3, 11, 14};
const std::uint8_t modesPair[] = {4, 11};
const std::uint8_t modesCircle[] = {9, 3, 7, 6, 11, 14};
const std::uint8_t modesArc[] = {2, 7, 6, 8, 11};
const std::uint8_t modesMulti[] = {16, 13, 15, 17, 18, 19, 11};
const std::uint8_t modesArrow[] = {11};

template <std::size_t N> LabelModeList shapeModeList(const std::uint8_t (&m)[N]) { return {m, static_cast<int>(N)}; }

// Indexed by the result of ShapeNameIndex, so the order must follow that function. Slot 0 stands
// for kinds without automatic names, and the length of 14 recurs in ShapeNamePrefix and
// ShapeNamingPass.
const wchar_t* const shapeNamePrefixes[14] = {L"",  L"Pt", L"A", L"L",  L"R",  L"E",  L"Py",
                                              L"P", L"V",  L"C", L"Ar", L"An", L"Tc", L"Cv"};

} // namespace

const wchar_t* ShapeNamePrefix(int nameIndex)
{
    return nameIndex >= 0 && nameIndex < 14 ? shapeNamePrefixes[nameIndex] : L"";
}

LabelModeList GetAcceptedLabelModes(int kind)
{
    switch (kind) {
    case 0:
        return shapeModeList(modesPoint);
    case 1:
        return shapeModeList(modesAngle);
    case 2:
    case 9:
    case 16:
        return shapeModeList(modesLine);
    case 3:
        return shapeModeList(modesRectangle);
    case 5:
        return shapeModeList(modesEllipse);
    case 6:
        return shapeModeList(modesPolygon);
    case 8:
    case 13:
    case 14:
        return shapeModeList(modesPair);
    case 10:
    case 12:
        return shapeModeList(modesCircle);
    case 11:
        return shapeModeList(modesArc);
    case 17:
    case 19:
        return shapeModeList(modesMulti);
    case 18:
        return shapeModeList(modesArrow);
    default:
        return {nullptr, 0};
    }
}

// Mode 0 hides the label and is kept for every kind. Another mode that the kind does not accept
// becomes the first in its list: for kind 3, mode 10 stays while mode 5 becomes 9. Kinds without a
// list end up with 0.
void ValidateLabelMode(std::uint8_t* mode, int kind)
{
    if (*mode == 0) return;
    LabelModeList l = GetAcceptedLabelModes(kind);
    for (int i = 0; i < l.count; ++i)
        if (l.modes[i] == *mode) return;
    *mode = l.count > 0 ? l.modes[0] : 0;
}

// These four kinds own a point array. Resetting the pointer lets Clear run twice on the same info
// without freeing the array again.
void ShapeInfo::Clear(ShapeInfo* info)
{
    if (info->kind == 6 || info->kind == 16 || info->kind == 17 || info->kind == 19) {
        delete[] info->geometry.poly.points;
        info->geometry.poly.points = nullptr;
        info->geometry.poly.count = 0;
    }
    info->name.clear();
}

namespace {
// A static inside a function is built on first use, so holders can register during static
// initialisation in any order.
std::vector<ShapeHolder*>& shapeHolders()
{
    static std::vector<ShapeHolder*> holders;
    return holders;
}
} // namespace

// The raw pointer is kept and nothing takes it out again, so a holder must outlive every shape
// that may still be destroyed.
void AddShapeHolder(ShapeHolder* holder) { shapeHolders().push_back(holder); }

void DetachShapeFromTools(Shape* shape)
{
    for (ShapeHolder* h : shapeHolders()) h->Release(shape);
}

bool IsShapePending(const Shape* shape)
{
    if (!shape) return false;
    for (const ShapeHolder* h : shapeHolders())
        if (h->Holds(shape)) return true;
    return false;
}

Shape::Shape(std::int32_t code) : streamCode(code) {}
Shape::Shape(std::int32_t code, const RECT& r) : bounds(r), streamCode(code) {}
Shape::~Shape() { DetachShapeFromTools(this); }

// Read and CopyFrom call this before they replace the contents. ~Shape does not, so a subclass
// that owns memory has to free it in its own destructor.
void Shape::FreeData() {}
int Shape::GetKind() const { return streamCode; }
void Shape::GetInfo(ShapeInfo* info) { GetName(info->name); }
int Shape::GetLabelAnchor(POINT*) { return 0; }
// Kind 7 shows neither name nor value, whatever its label mode.
bool Shape::IsNameShown() { return GetKind() != 7 && label_.mode != 0; }
bool Shape::IsValueShown() { return GetKind() != 7 && label_.mode != 0; }
bool Shape::GetValueText(std::wstring& out)
{
    out.clear();
    return false;
}
bool Shape::IsLabelCombined() { return true; }
void Shape::ResetLabelRects() {}
int Shape::GetHandleCount() { return 8; }

// Handles run clockwise from 1 at the top-left corner, with even numbers at the edge midpoints, so
// 4 is the middle of the right edge. Any other index leaves the output untouched, which is why
// GetHandleRect sets its point first.
void Shape::GetHandlePoint(DPoint* out, int index)
{
    double l = bounds.left, t = bounds.top, r = bounds.right, b = bounds.bottom;
    double cx = l + (r - l) * 0.5, cy = t + (b - t) * 0.5;
    switch (index) {
    case 1:
        *out = {l, t};
        break;
    case 2:
        *out = {cx, t};
        break;
    case 3:
        *out = {r, t};
        break;
    case 4:
        *out = {r, cy};
        break;
    case 5:
        *out = {r, b};
        break;
    case 6:
        *out = {cx, b};
        break;
    case 7:
        *out = {l, b};
        break;
    case 8:
        *out = {l, cy};
        break;
    default:
        break;
    }
}

void Shape::GetHandleRect(DRect* out, int index)
{
    DPoint p{0, 0};
    GetHandlePoint(&p, index);
    int n, d;
    Site().GetZoom(&n, &d);
    // Dividing by the zoom keeps a handle the same size on screen: at 2/1 it covers half as many
    // image pixels each way.
    double e = HandleHalfSize / (static_cast<double>(n) / d);
    *out = {p.x - e, p.y - e, p.x + e, p.y + e};
}

bool Shape::HitTest(POINT p) { return Site().HitTests().Frame(bounds, p); }

// True when the bounds lie wholly within the rectangle, in whichever direction either was dragged.
bool Shape::IntersectsRect(const RECT& rect)
{
    RECT b = NormalizedRect(bounds), r = NormalizedRect(rect);
    return b.left >= r.left && b.right <= r.right && b.top >= r.top && b.bottom <= r.bottom;
}

bool Shape::HitTestLabel(POINT client, int* labelIndex) { return label_.HitTest(client, labelIndex); }

int Shape::HitTestPart(POINT) { return -1; }
bool Shape::ClampOffset(POINT* offset) { return ClampOffsetInRect(offset, bounds, Site().GetImageRect()); }

void Shape::BeginHandleDrag(std::intptr_t, std::intptr_t) {}

// Handle 1 and unknown numbers move the top-left corner. Dragging past the opposite edge is
// allowed and leaves bounds inverted, so code that needs ordered edges normalises them first.
void Shape::MoveHandleTo(int handle, int x, int y, int)
{
    RECT img = Site().GetImageRect();
    // std::clamp needs its lower limit not above the upper one, hence the min and max on an image
    // rectangle that may be inverted.
    x = std::clamp(x, std::min(img.left, img.right), std::max(img.left, img.right));
    y = std::clamp(y, std::min(img.top, img.bottom), std::max(img.top, img.bottom));
    RECT nb = bounds;
    switch (handle) {
    case 2:
        nb.top = y;
        break;
    case 3:
        nb.right = x, nb.top = y;
        break;
    case 4:
        nb.right = x;
        break;
    case 5:
        nb.right = x, nb.bottom = y;
        break;
    case 6:
        nb.bottom = y;
        break;
    case 7:
        nb.left = x, nb.bottom = y;
        break;
    case 8:
        nb.left = x;
        break;
    default:
        nb.left = x, nb.top = y;
        break;
    }
    if (nb.left == bounds.left && nb.top == bounds.top && nb.right == bounds.right && nb.bottom == bounds.bottom) {
        // A drag that changes nothing still notifies, but the view is not invalidated.
        Site().NotifyChanged(LayerEventShapeGeometry);
        return;
    }
    Site().InvalidateView();
    bounds = nb;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

void Shape::TrackCreatePoint(POINT, int) {}
bool Shape::AddCreatePoint(POINT, int) { return false; }

void Shape::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    POINT off{dx, dy};
    if (!ClampOffset(&off)) return;
    Site().InvalidateView();
    bounds.left += off.x;
    bounds.right += off.x;
    bounds.top += off.y;
    bounds.bottom += off.y;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

void Shape::MovePartBy(int, int, int) {}

// Works in client coordinates, unlike MoveBy, so the image's limits are converted first. The
// offset changes while label_.rect stays as it is; an empty rect means there is nothing to move.
void Shape::MoveLabelBy(int dx, int dy, int labelIndex)
{
    if (labelIndex != 0 || IsRectEmpty(label_.rect)) return;
    CLayerSet* set = Site().GetLayerSet();
    if (!set) return;
    RECT limits = set->imageRect;
    set->ImageToClientRect(limits);
    POINT off{dx, dy};
    if (!ClampOffsetInRect(&off, label_.rect, limits)) return;
    Site().InvalidateView();
    label_.offset.x += off.x;
    label_.offset.y += off.y;
    Site().InvalidateView();
}

// Subtracts, unlike MoveBy: the arguments are an origin to be taken off, so a left edge of 100
// with dx = 30 becomes 70. It neither clamps to the image nor notifies.
void Shape::Offset(int dx, int dy)
{
    bounds.left -= dx;
    bounds.right -= dx;
    bounds.top -= dy;
    bounds.bottom -= dy;
}

// The size comes first and must match the bytes that the whole class writes, because a reader that
// cannot create the class skips the record by it. Coordinates are stored relative to the origin
// passed in.
bool Shape::Write(StreamWriter& out, int originX, int originY)
{
    out.u32(static_cast<std::uint32_t>(GetStreamSize()));
    out.u32(static_cast<std::uint32_t>(streamCode));
    out.i32(bounds.left - originX);
    out.i32(bounds.top - originY);
    out.i32(bounds.right - originX);
    out.i32(bounds.bottom - originY);
    style_.Write(out);
    label_.Write(out);
    return true;
}

// Expects the size and code to have been read already. Bounds and style are taken over together
// once both are in; a failure in the label after that returns false but leaves them replaced.
bool Shape::Read(StreamReader& in, int, int version)
{
    FreeData();
    RECT b;
    b.left = ClampFileCoordinate(in.i32());
    b.top = ClampFileCoordinate(in.i32());
    b.right = ClampFileCoordinate(in.i32());
    b.bottom = ClampFileCoordinate(in.i32());
    ShapeStyle style;
    style.Read(in);
    if (!in.ok()) return false;
    bounds = b;
    style_ = style;
    // Records up to version 3 carry no label, so the current one stays.
    if (version <= 3) return true;
    ShapeLabel label;
    label.Read(in);
    if (!in.ok()) return false;
    // The rectangle is kept from the present label rather than taken from the one just read.
    label.rect = label_.rect;
    label_ = label;
    return true;
}

// From here on, zero or false means the shape has no such measurement; the output arguments are
// left unset.
int Shape::GetPoints(DPoint*) { return 0; }
bool Shape::GetTwoAreas(double*) { return false; }
bool Shape::GetArea(double*) { return false; }
bool Shape::GetPerimeter(double*) { return false; }
bool Shape::GetAngle(double*) { return false; }
bool Shape::GetKeyPointA(DPoint*) { return false; }
bool Shape::GetKeyPointB(DPoint*) { return false; }
bool Shape::GetCenter(DPoint*) { return false; }
bool Shape::GetTwoCenters(DPoint*, DPoint*) { return false; }
bool Shape::GetRadius(double*) { return false; }
bool Shape::GetTwoRadii(double*) { return false; }
bool Shape::GetSecondLength(double*) { return false; }
bool Shape::GetSecondAngle(double*) { return false; }
bool Shape::GetDistance(double*) { return false; }
bool Shape::GetWidth(double*) { return false; }
bool Shape::GetHeight(double*) { return false; }
bool Shape::GetEccentricity(double*) { return false; }
int Shape::GetSegmentCount() { return 0; }
bool Shape::GetSegmentLength(int, double*) { return false; }
int Shape::GetVertexAngleCount() { return 0; }
bool Shape::GetVertexAngle(int, double*) { return false; }

bool Shape::AddResultRows(MeasureResults*) { return false; }

// Index 0 is the left-top corner and index 1 the right-bottom one. The axis is ignored, as both
// coordinates are taken from the edited point. Unchanged bounds give false.
bool Shape::SetPointFromProperty(int index, const POINT& edited, int)
{
    RECT nb = bounds;
    if (index == 0)
        nb.left = edited.x, nb.top = edited.y;
    else if (index == 1)
        nb.right = edited.x, nb.bottom = edited.y;
    else
        return false;
    if (nb.left == bounds.left && nb.top == bounds.top && nb.right == bounds.right && nb.bottom == bounds.bottom)
        return false;
    Site().InvalidateView();
    bounds = nb;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
    return true;
}

bool Shape::ApplyProperty(const PropertyItem*) { return false; }

// ---- non-virtual ----

bool Shape::GetName(std::wstring& out)
{
    // A stored name wins over an automatic one. The latter is a prefix and the shape's place among
    // those with the same name index: rectangle, ellipse, rectangle become R1, E1, R2.
    if (label_.name[0]) {
        out = U16ToWide(label_.name, 64);
        return true;
    }
    int index = ShapeNameIndex(GetKind());
    if (AutoName && index != 0) {
        int ordinal = 1;
        // During a naming pass the number is ready. A shape added after the pass began does not
        // carry its serial and falls through to the count below.
        if (owner && owner->namingPass != 0 && passSerial_ == owner->namingPass) {
            ordinal = passOrdinal_;
        } else if (owner) {
            // Walks the layer up to this shape, so naming every shape this way takes quadratic
            // time; ShapeNamingPass avoids that.
            for (Shape* s : owner->shapes) {
                if (s == this) break;
                if (ShapeNameIndex(s->GetKind()) == index) ++ordinal;
            }
        }
        out = FormatWide(L"%ls%d", ShapeNamePrefix(index), ordinal);
        return true;
    }
    out.clear();
    return false;
}

// Numbers all shapes of a layer in one walk. A pass opened while another runs on the same layer
// does nothing, so its end does not switch off the outer one. Reordering or removing shapes during
// a pass leaves the numbers stale.
ShapeNamingPass::ShapeNamingPass(CLayer* layer) : layer_(layer), outer_(layer && layer->namingPass == 0)
{
    if (!outer_) return;
    static std::uint32_t lastSerial = 0;
    // 0 means that no pass is running, so it is skipped when the counter wraps.
    if (++lastSerial == 0) ++lastSerial;
    layer->namingPass = lastSerial;
    int counts[14] = {};
    for (Shape* s : layer->shapes) {
        const int index = ShapeNameIndex(s->GetKind());
        s->passSerial_ = lastSerial;
        s->passOrdinal_ = ++counts[index];
    }
}

ShapeNamingPass::~ShapeNamingPass()
{
    if (outer_) layer_->namingPass = 0;
}

// Kinds that share an index are also numbered together: 2 and 19 both count as "L", 8 and 14 as
// "V".
int ShapeNameIndex(int kind)
{
    switch (kind) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
    case 19:
        return 3;
    case 3:
        return 4;
    case 5:
        return 5;
    case 6:
        return 6;
    case 8:
    case 14:
        return 7;
    case 9:
        return 8;
    case 10:
        return 9;
    case 11:
        return 10;
    case 12:
        return 11;
    case 13:
        return 12;
    case 16:
    case 17:
        return 13;
    default:
        return 0;
    }
}

void Shape::AttachToLayer(CLayer* layer)
{
    owner = layer;
    // The mode is checked on attaching, when the object is complete and GetKind gives the
    // subclass's answer.
    ValidateLabelMode(&label_.mode, GetKind());
}

// Copies the common part; subclass fields are up to the caller, as in Scalebar::Clone. The owner
// is copied as well, although the layer's list does not yet hold the new shape.
void Shape::CopyFrom(const Shape& s)
{
    FreeData();
    bounds = s.bounds;
    owner = s.owner;
    streamCode = s.streamCode;
    style_ = s.style_;
    label_.CopyFrom(s.label_);
}

// ---- free functions ----

bool ClampOffsetInRect(POINT* offset, const RECT& movingIn, const RECT& limitsIn)
{
    RECT m = NormalizedRect(movingIn), l = NormalizedRect(limitsIn);
    // Limits joined with the moving rectangle let one that already sticks out stay where it is but
    // go no further out. Moving 10 to 30 within 0 to 100 allows offsets from -10 to 70; 90 to 120
    // allows -90 to 0.
    RECT u{std::min(m.left, l.left), std::min(m.top, l.top), std::max(m.right, l.right), std::max(m.bottom, l.bottom)};
    // 64-bit arithmetic, since the difference of two 32-bit coordinates may not fit in 32 bits.
    long long loX =
        std::max<long long>(static_cast<long long>(u.left) - m.left, static_cast<long long>(u.left) - m.right);
    long long hiX =
        std::min<long long>(static_cast<long long>(u.right) - m.left, static_cast<long long>(u.right) - m.right);
    long long loY =
        std::max<long long>(static_cast<long long>(u.top) - m.top, static_cast<long long>(u.top) - m.bottom);
    long long hiY =
        std::min<long long>(static_cast<long long>(u.bottom) - m.top, static_cast<long long>(u.bottom) - m.bottom);
    long long dx = offset->x, dy = offset->y;
    if (dx < loX) dx = loX;
    if (dx > hiX) dx = hiX;
    if (dy < loY) dy = loY;
    if (dy > hiY) dy = hiY;
    offset->x = static_cast<LONG>(dx);
    offset->y = static_cast<LONG>(dy);
    return dx != 0 || dy != 0;
}

// The 16-bit form keeps the low half of each difference, so callers must choose it just for points
// within -32768 to 32767 of the origin.
void WritePoints(StreamWriter& out, const POINT* points, int originX, int originY, int count, bool asInt16)
{
    for (int i = 0; i < count; ++i) {
        if (asInt16) {
            out.i16(static_cast<std::int16_t>(points[i].x - originX));
            out.i16(static_cast<std::int16_t>(points[i].y - originY));
        } else {
            out.i32(points[i].x - originX);
            out.i32(points[i].y - originY);
        }
    }
}

// The angle to the horizontal from 0 up to pi, counted upwards on a y axis that points down, and
// the same for either order of the points. From (0, 0) to (10, -10) atan2 gives 3pi/4 and the
// result is pi/4; to (10, 10) it is 3pi/4. Two equal points count as vertical.
double LineInclination(POINT p1, POINT p2)
{
    if (p1.x == p2.x) return 1.5707963267948966;
    if (p1.y == p2.y) return 0;
    double a = std::atan2(static_cast<double>(p1.y) - p2.y, static_cast<double>(p1.x) - p2.x);
    return a > 0 ? M_PI - a : -a;
}

// Gives the smaller angle between the lines, from 0 to pi/2, out of their slopes: slopes 1 and 0
// give q = 1 and atan(1) = pi/4. Vertical lines have no slope and are handled first, and a line of
// no length counts as vertical.
double AngleBetweenLines(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2, double by2)
{
    const double eps = LineEpsilon;
    double dxA = ax2 - ax1, dyA = ay2 - ay1, dxB = bx2 - bx1, dyB = by2 - by1;
    bool vA = std::fabs(dxA) < eps, vB = std::fabs(dxB) < eps;
    if (vA && vB) return 0;
    if (vA) return M_PI / 2 - std::atan(std::fabs(dyB / dxB));
    if (vB) return M_PI / 2 - std::atan(std::fabs(dyA / dxA));
    double mA = dyA / dxA, mB = dyB / dxB, q = mA * mB + 1;
    // The product of perpendicular slopes is -1, which would make the division below one by almost
    // zero.
    if (std::fabs(q) < eps) return 1.5707963267948966;
    double e = std::atan(std::fabs((mB - mA) / q));
    return e > M_PI / 2 ? M_PI - e : e;
}

// The caller owns the returned shape. For a known class the stream is not moved to the record's
// end afterwards, so its Read must consume exactly the bytes its Write produced.
Shape* CreateShapeFromStream(StreamReader& in, int version)
{
    const std::uint8_t* start = in.pos();
    std::uint32_t size = in.u32();
    if (!in.ok() || size < 4) return nullptr;
    std::uint32_t code = in.u32();
    if (!in.ok()) return nullptr;
    Shape* shape = nullptr;
    try {
        switch (code) {
        case 0:
            shape = new Point();
            break;
        case 3:
            shape = new Rect(RectSubKind::Rectangle, POINT{0, 0});
            break;
        default:
            shape = CreateMeasureShapeClass(static_cast<std::int32_t>(code));
            break;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!shape) {
        // The size counts from its own field, and 8 bytes of the record have been read, so a
        // 100-byte record needs 92 more. After the skip the stream stands at the next record and
        // is still good, so a null result alone need not mean a damaged stream.
        if (size > in.remaining() + 8 || !in.seek(start + size)) in.fail();
        return nullptr;
    }
    if (!shape->Read(in, static_cast<int>(size), version) || !in.ok()) {
        delete shape;
        return nullptr;
    }
    return shape;
}
