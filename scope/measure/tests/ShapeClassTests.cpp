// The angle, circle, polygon, line-pair, text and scale-bar shapes: geometry, values,
// creation constraints, records and the faults their records could carry.
#include "MeasureTestSupport.h"
#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Line2.h"
#include "measure/Md5.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureText.h"
#include "measure/Poly.h"
#include "measure/Scalebar.h"
#include "measure/ShapeClasses.h"
#include "measure/ShapePainter.h"
#include "measure/Text.h"
#include "ui/testing/GuiTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Gives each test a set with one current layer, and helpers that turn a shape into record bytes
// and back. Shapes created for the layer are handed over as raw pointers and are not deleted by
// the tests, while shapes read back from a record belong to the returned unique_ptr and join no
// layer.
class ShapeClassTest : public mtest::SetFixture {
protected:
    void SetUp() override
    {
        mtest::SetFixture::SetUp();
        layer = set->AddLayer(L"L");
        set->SetCurrentLayer(0);
    }
    // Returns the pointer with its concrete type, so that a test can create, add and keep a shape
    // in one expression.
    template <typename T> T* Add(T* s)
    {
        layer->AddShape(s);
        return s;
    }
    std::vector<std::uint8_t> Record(Shape* s)
    {
        // GetStreamSize can exceed what is written: a four-point PolyCurve1 announces 233 bytes
        // and writes 217. The buffer therefore starts zeroed with 64 spare bytes and is cut to the
        // writer's final position, which makes size checks see the real record.
        std::vector<std::uint8_t> b(static_cast<std::size_t>(s->GetStreamSize()) + 64, 0);
        StreamWriter w(b.data());
        s->Write(w, 0, 0);
        b.resize(static_cast<std::size_t>(w.pos() - b.data()));
        return b;
    }
    // Reads a record back through the factory at the given version.
    std::unique_ptr<Shape> Reload(const std::vector<std::uint8_t>& rec, int version = 7)
    {
        // A refused record gives a null pointer, which is what the tests of damaged records look
        // for.
        StreamReader in(rec.data(), rec.size());
        return std::unique_ptr<Shape>(CreateShapeFromStream(in, version));
    }
    // The record in the layout of versions 1-3: the 60-byte common part, then the first
    // classBytes bytes of the class part.
    static std::vector<std::uint8_t> OldRecord(const std::vector<std::uint8_t>& rec, std::size_t classBytes)
    {
        std::vector<std::uint8_t> r(rec.begin(), rec.begin() + 60);
        // The class part of a current record starts at byte 197, so bytes 60 to 196 are dropped.
        // The record passed in must hold at least 197 + classBytes bytes.
        r.insert(r.end(), rec.begin() + 197, rec.begin() + 197 + static_cast<std::ptrdiff_t>(classBytes));
        std::uint32_t size = static_cast<std::uint32_t>(r.size());
        // The first four bytes of a record hold its length, which has to follow the cut: 56 class
        // bytes give 116.
        std::memcpy(r.data(), &size, 4);
        return r;
    }
    std::wstring RowValue(Shape* s, const char* key, int flags = 4)
    {
        // The flags decide what is gathered: the tests use 4 to get rows and 1 to get property
        // items.
        MeasureResults r(static_cast<std::uint32_t>(flags));
        s->AddResultRows(&r);
        for (auto& row : r.rows)
            if (row.name == MeasureString(key)) return row.value;
        // A text of its own for a row that was not produced, so that it cannot be confused with a
        // row whose value is "NA".
        return L"<none>";
    }
    CLayer* layer = nullptr;
};

// ---------------- Angle ----------------

TEST_F(ShapeClassTest, ThreePointAngleValues)
{
    // The angle is measured at p2. From (10, 0) the arms to (0, 0) and (10, 10) are perpendicular,
    // those to (0, 0) and (20, 0) are opposite, and a third point lying on p2 itself has no
    // direction and must still give 0 rather than fail.
    struct Case {
        POINT p1, p2, p3;
        double want;
    } cases[] = {
        {{0, 0}, {10, 0}, {10, 10}, M_PI / 2}, {{0, 0}, {10, 0}, {20, 0}, M_PI}, {{0, 0}, {10, 0}, {10, 0}, 0}};
    for (const Case& c : cases) {
        auto* a = Add(new Angle(ThreePointAngle, c.p1));
        // The second point is written directly, in place of the mouse move that would set it, so
        // the next click supplies the third.
        a->points[1] = c.p2;
        ASSERT_TRUE(a->AddCreatePoint(c.p3, 0));
        EXPECT_FALSE(a->AddCreatePoint(POINT{1, 1}, 0)); // the third click ends it
        // Starts at -1 so that a call reporting success without writing a value cannot pass the
        // case that expects 0.
        double v = -1;
        ASSERT_TRUE(a->GetAngle(&v));
        EXPECT_NEAR(v, c.want, 1e-12);
    }
}

TEST_F(ShapeClassTest, AngleShiftAtSecondClickIsRight)
{
    auto* a = Add(new Angle(ThreePointAngle, POINT{100, 100}));
    // The mouse move puts the vertex at (200, 160). The click at (130, 400) would by itself make
    // an angle of about 105 degrees there, so a right angle can only come from Shift. The
    // tolerance of 0.01 allows for the point being rounded to whole pixels.
    a->TrackCreatePoint(POINT{200, 160}, 0);
    ASSERT_TRUE(a->AddCreatePoint(POINT{130, 400}, MK_SHIFT));
    double v;
    ASSERT_TRUE(a->GetAngle(&v));
    EXPECT_NEAR(v, M_PI / 2, 0.01);
}

TEST_F(ShapeClassTest, TwoLineAngleParallelAndCrossing)
{
    auto* a = Add(new Angle(TwoLineAngle, POINT{100, 100}));
    a->points[1] = POINT{200, 100};
    a->AddCreatePoint(POINT{100, 150}, 0);
    a->AddCreatePoint(POINT{200, 150}, 0);
    EXPECT_FALSE(a->AddCreatePoint(POINT{1, 1}, 0));
    ASSERT_EQ(a->pointCount, 4);
    double v = -1;
    ASSERT_TRUE(a->GetAngle(&v));
    // The lines y = 100 and y = 150 never meet, yet the angle is still defined as 0. Only the
    // intersection row has no value.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(RowValue(a, "ids_intersection"), L"NA");
    a->Label().mode = 8;
    // Parallel lines offer no crossing to place the label at. The anchor is then the first point,
    // (100, 100), plus the label's own offset.
    POINT anchor;
    EXPECT_EQ(a->GetLabelAnchor(&anchor), 6);
    EXPECT_EQ(anchor.x, 100 + a->Label().offset.x);
    EXPECT_EQ(anchor.y, 100 + a->Label().offset.y);
    // Crossing lines: the intersection inside the image is a row.
    a->fourthPoint = POINT{150, 50};
    // The fourth point is kept outside the points array, so the second line now runs from
    // points[2] at (150, 150) to fourthPoint at (150, 50). It crosses y = 100 at x = 150.
    a->points[2] = POINT{150, 150};
    EXPECT_EQ(RowValue(a, "ids_intersection"), L"(150.00, 100.00)");
}

TEST_F(ShapeClassTest, AngleRecordsBySize)
{
    auto* three = Add(new Angle(ThreePointAngle, POINT{1, 2}));
    three->AddCreatePoint(POINT{5, 6}, 0);
    auto rec = Record(three);
    // 197 bytes before the class part plus three points of 8 bytes. The two-line angle below takes
    // 9 bytes more, 230 in all.
    EXPECT_EQ(rec.size(), 221u);
    auto back = Reload(rec);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Angle*>(back.get())->subKind, ThreePointAngle);
    EXPECT_EQ(static_cast<Angle*>(back.get())->pointCount, 3);

    auto* two = Add(new Angle(TwoLineAngle, POINT{1, 2}));
    two->AddCreatePoint(POINT{5, 6}, 0);
    two->AddCreatePoint(POINT{9, 9}, 0);
    rec = Record(two);
    EXPECT_EQ(rec.size(), 230u);
    back = Reload(rec);
    ASSERT_TRUE(back);
    auto* b2 = static_cast<Angle*>(back.get());
    EXPECT_EQ(b2->subKind, TwoLineAngle);
    EXPECT_EQ(b2->pointCount, 4);
    EXPECT_EQ(b2->fourthPoint.x, 9);
    // Writing the reloaded shape again must give identical bytes, which also covers the fields not
    // compared one by one.
    EXPECT_EQ(Record(b2), rec);

    // An old record: 60-byte common part plus the three points.
    std::vector<std::uint8_t> old(84, 0);
    StreamWriter w(old.data());
    // The header is the record length, 60 + 3 * 8 = 84, followed by the class code.
    w.u32(84);
    w.u32(1);
    old[60 + 0] = 7; // point 1 x
    back = Reload(old, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Angle*>(back.get())->subKind, ThreePointAngle);
    EXPECT_EQ(static_cast<Angle*>(back.get())->points[0].x, 7);
}

// ---------------- Circle ----------------

TEST_F(ShapeClassTest, CircleThroughPointsAndArcs)
{
    CircleGeom c;
    // The corner at (0, 0) is a right angle, so the side from (10, 0) to (0, 10) is a diameter.
    // Its middle is (5, 5) and half its length is the root of 50. Points on one line have no such
    // circle and make the call return false.
    ASSERT_TRUE(CircleThroughPoints(POINT{0, 0}, POINT{10, 0}, POINT{0, 10}, &c));
    EXPECT_NEAR(c.cx, 5, 1e-12);
    EXPECT_NEAR(c.cy, 5, 1e-12);
    EXPECT_NEAR(c.r, std::sqrt(50.0), 1e-12);
    EXPECT_FALSE(CircleThroughPoints(POINT{0, 0}, POINT{5, 5}, POINT{10, 10}, &c));

    ArcGeom a;
    // The indices tell which input point begins and ends the sweep. Moving the middle point from
    // (0, 10) to (0, -10) selects the other half of the circle; the sweep stays positive at half a
    // turn and the two ends change places instead.
    ASSERT_TRUE(ArcThroughPoints(POINT{10, 0}, POINT{0, 10}, POINT{-10, 0}, &a));
    EXPECT_EQ(a.startIndex, 0);
    EXPECT_EQ(a.endIndex, 2);
    EXPECT_NEAR(a.sweep, M_PI, 1e-12);
    ASSERT_TRUE(ArcThroughPoints(POINT{10, 0}, POINT{0, -10}, POINT{-10, 0}, &a));
    EXPECT_EQ(a.startIndex, 2);
    EXPECT_EQ(a.endIndex, 0);
    EXPECT_NEAR(a.sweep, M_PI, 1e-12);
}

TEST_F(ShapeClassTest, CircleSubKindsGiveTheirValues)
{
    auto* d = Add(new Circle(CircleSubKind::DiameterCircle, POINT{0, 0}));
    // The two points are the ends of a diameter, so (0, 0) and (3, 0) give a centre and a radius
    // of 1.5. Half pixels must not be rounded away.
    d->points[1] = POINT{3, 0};
    CircleGeom g;
    ASSERT_TRUE(d->GetCircle(&g));
    EXPECT_DOUBLE_EQ(g.cx, 1.5);
    EXPECT_DOUBLE_EQ(g.cy, 0);
    EXPECT_DOUBLE_EQ(g.r, 1.5);

    // Three points on one line complete the shape but define no circle. The value rows must then
    // show "NA", and all three handles remain so that a point can be dragged off the line.
    auto* line = Add(new Circle(CircleSubKind::Circle3P, POINT{0, 0}));
    line->AddCreatePoint(POINT{5, 5}, 0);
    line->AddCreatePoint(POINT{10, 10}, 0);
    ASSERT_EQ(line->pointCount, 3);
    EXPECT_FALSE(line->GetCircle(&g));
    EXPECT_EQ(RowValue(line, "ids_radius"), L"NA");
    EXPECT_EQ(RowValue(line, "ids_sheet4"), L"NA");
    EXPECT_EQ(line->GetHandleCount(), 3);

    set->SetCalibration(2.0 * 1000); // 2 pixels per mm
    CurrentUnit = 3;
    auto* ring = Add(new Circle(CircleSubKind::Annulus, POINT{100, 100}));
    ring->AddCreatePoint(POINT{110, 100}, 0);
    EXPECT_FALSE(ring->AddCreatePoint(POINT{105, 100}, 0));
    double area;
    ASSERT_TRUE(ring->GetArea(&area));
    // Radii of 10 and 5 pixels enclose (100 - 25) * pi square pixels. At 2 pixels per mm, one
    // square mm holds 4 of them.
    EXPECT_NEAR(area, 75 * M_PI / 4, 1e-9);
    // With the two radius points exchanged the area must stay the same and positive, so neither
    // point is tied to being the outer one.
    std::swap(ring->points[1], ring->points[2]);
    ASSERT_TRUE(ring->GetArea(&area));
    EXPECT_NEAR(area, 75 * M_PI / 4, 1e-9);
    // The unit is a global, so it goes back to 0 before the next shape is measured.
    CurrentUnit = 0;

    auto* pair = Add(new Circle(CircleSubKind::TwoCircles, POINT{50, 50}));
    pair->AddCreatePoint(POINT{60, 50}, 0);
    pair->AddCreatePoint(POINT{50, 200}, 0);
    EXPECT_FALSE(pair->AddCreatePoint(POINT{55, 200}, 0));
    // The centres (50, 50) and (50, 200) lie on a vertical line, which has no finite slope but
    // does have an angle.
    EXPECT_EQ(RowValue(pair, "ids_slope"), L"NA");
    double angle;
    ASSERT_TRUE(pair->GetAngle(&angle));
    EXPECT_NEAR(angle, M_PI / 2, 1e-12);
}

TEST_F(ShapeClassTest, CircleHitTests)
{
    // Outline tolerance at 96 DPI and zoom 1: 3 pixels off hits, 4 misses.
    auto* c = Add(new Circle(CircleSubKind::CenterCircle, POINT{200, 200}));
    c->points[1] = POINT{250, 200};
    // Without a brush only the outline can be hit, so the centre at (200, 200) misses. The radius
    // is 50, and the pen width of 8 does not extend the reach: 4 pixels off the circle is still a
    // miss.
    c->Style().bBrush = 0;
    c->Style().logpen.lopnWidth.x = 8;
    EXPECT_TRUE(c->HitTest(POINT{253, 200}));
    EXPECT_FALSE(c->HitTest(POINT{254, 200}));
    EXPECT_FALSE(c->HitTest(POINT{200, 200}));

    // The radii are 40 and 20. The point at distance 30 lies in the band and hits only while the
    // brush is on, the point at distance 5 lies in the hole, and (540, 401) is almost exactly on
    // the outer outline.
    auto* ring = Add(new Circle(CircleSubKind::Annulus, POINT{500, 400}));
    ring->AddCreatePoint(POINT{540, 400}, 0);
    ring->AddCreatePoint(POINT{520, 400}, 0);
    ring->Style().bBrush = 1;
    EXPECT_TRUE(ring->HitTest(POINT{530, 400}));
    EXPECT_FALSE(ring->HitTest(POINT{505, 400}));
    ring->Style().bBrush = 0;
    EXPECT_FALSE(ring->HitTest(POINT{530, 400}));
    EXPECT_TRUE(ring->HitTest(POINT{540, 401}));

    // The arc has its centre at (700, 400) and radius 10, and runs from (710, 400) through (700,
    // 410) to (690, 400).
    auto* arc = Add(new Circle(CircleSubKind::Arc3P, POINT{710, 400}));
    arc->AddCreatePoint(POINT{700, 410}, 0);
    arc->AddCreatePoint(POINT{690, 400}, 0);
    EXPECT_TRUE(arc->HitTest(POINT{700, 410}));
    EXPECT_FALSE(arc->HitTest(POINT{700, 390})); // on the circle, outside the sweep
}

TEST_F(ShapeClassTest, TwoCirclesCentreHandleMovesCircleOneWithinImage)
{
    auto* pair = Add(new Circle(CircleSubKind::TwoCircles, POINT{100, 100}));
    pair->AddCreatePoint(POINT{120, 100}, 0);
    pair->AddCreatePoint(POINT{300, 300}, 0);
    pair->AddCreatePoint(POINT{330, 300}, 0);
    EXPECT_EQ(PainterOf(*pair).HandleCursor(*pair, 1), MeasureCursor(CursorMove194));
    EXPECT_EQ(PainterOf(*pair).HandleCursor(*pair, 2), MeasureCursor(CursorSizeAll));
    // Handle 1 is circle one's centre. Both of that circle's points move by 50 in x, from 100 and
    // 120 to 150 and 170, so its radius of 20 is kept while circle two stays put.
    pair->MoveHandleTo(1, 150, 130, 0);
    EXPECT_EQ(pair->points[0].x, 150);
    EXPECT_EQ(pair->points[1].x, 170);
    EXPECT_EQ(pair->points2[0].x, 300);
    // Far to the right: the move stops where any point of the shape would leave the image
    // (circle 2's point at 330 limits it to 670 pixels), and circle 2 stays.
    pair->MoveHandleTo(1, 990, 130, 0);
    EXPECT_EQ(pair->points[0].x, 150 + 670);
    EXPECT_EQ(pair->points[1].x, 170 + 670);
    EXPECT_EQ(pair->points2[0].x, 300);
    EXPECT_EQ(pair->points2[1].x, 330);
}

TEST_F(ShapeClassTest, CircleRecordsByVersionAndBadCounts)
{
    auto* pair = Add(new Circle(CircleSubKind::TwoCircles3P, POINT{1, 2}));
    for (POINT p : {POINT{3, 4}, POINT{5, 9}, POINT{11, 12}, POINT{13, 14}, POINT{15, 19}}) pair->AddCreatePoint(p, 0);
    pair->valueOffsets[0] = POINT{7, 8};
    auto rec = Record(pair);
    // 197 plus a class part of 72 bytes: the sub-kind, three points, the count at offset 28, three
    // more points, and 16 bytes of value offsets. The shorter layouts below cut this at 56 and at
    // 32 bytes.
    ASSERT_EQ(rec.size(), 269u);
    auto back = Reload(rec);
    ASSERT_TRUE(back);
    EXPECT_EQ(Record(back.get()), rec);
    EXPECT_EQ(back->GetKind(), 13);

    // Version 3: no value offsets; version 1: no points 4..6 either.
    back = Reload(OldRecord(rec, 56), 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Circle*>(back.get())->valueOffsets[0].x, 0);
    EXPECT_EQ(static_cast<Circle*>(back.get())->points2[0].x, 11);
    back = Reload(OldRecord(rec, 32), 1);
    ASSERT_TRUE(back);
    // Points that an old record does not carry must read as 0 and not as whatever bytes come next.
    EXPECT_EQ(static_cast<Circle*>(back.get())->points2[0].x, 0);
    EXPECT_EQ(static_cast<Circle*>(back.get())->points2[2].y, 0);

    // A sub-kind outside 0..6 or a point count beyond the sub-kind's complete count is refused.
    struct Bad {
        // Each pair is written into a fresh copy of a valid record, so nothing else can cause the
        // refusal. {6, 7} is one more than the six points a circle shape can hold, and {2, 4}
        // shows that a lower sub-kind has a lower limit even though 4 would fit elsewhere.
        std::int32_t sub, count;
    } bads[] = {{7, 3}, {-1, 3}, {2, 4}, {2, -1}, {5, 5}, {6, 7}, {4, 1000000}};
    for (const Bad& b : bads) {
        auto r = rec;
        std::memcpy(r.data() + 197, &b.sub, 4);
        std::memcpy(r.data() + 197 + 28, &b.count, 4);
        EXPECT_FALSE(Reload(r)) << b.sub << " " << b.count;
    }
    // The two-point circles do not use the count.
    auto r = rec;
    std::int32_t sub = 0, count = 99;
    std::memcpy(r.data() + 197, &sub, 4);
    std::memcpy(r.data() + 197 + 28, &count, 4);
    EXPECT_TRUE(Reload(r));
}

// ---------------- Poly ----------------

Poly* MakePoly(CLayer* layer, std::int32_t kind, std::initializer_list<POINT> pts)
{
    // The first point is given twice, to the constructor and again as the first click, and still
    // counts once: four points in the list give a pointCount of 4. The list must not be empty,
    // because its first element is read here.
    auto* p = new Poly(kind, *pts.begin());
    layer->AddShape(p);
    for (POINT q : pts) p->AddCreatePoint(q, 0);
    return p;
}

TEST_F(ShapeClassTest, PolygonSegmentsAndAngles)
{
    Poly* two = MakePoly(layer, PolyPolygon, {{0, 0}, {30, 40}});
    // A polygon of two vertices is closed by going there and back, so it has two segments of
    // length 50 (a 30-40-50 triangle) and a perimeter of 100, but neither an area nor a vertex
    // angle.
    EXPECT_EQ(two->GetSegmentCount(), 2);
    double v;
    ASSERT_TRUE(two->GetPerimeter(&v));
    EXPECT_DOUBLE_EQ(v, 100);
    EXPECT_FALSE(two->GetArea(&v));
    EXPECT_EQ(two->GetVertexAngleCount(), 0);

    for (auto pts : {std::initializer_list<POINT>{{0, 0}, {100, 0}, {30, 60}},
                     std::initializer_list<POINT>{{0, 0}, {100, 0}, {100, 100}, {50, 20}, {0, 100}}}) {
        // The second outline is concave at (50, 20), where the inner angle exceeds half a turn.
        // GetVertexAngle reports the smaller angle between the two sides, so each value stays
        // within 0 to pi and the sum is compared only for the triangle.
        Poly* p = MakePoly(layer, PolyPolygon, pts);
        double sum = 0;
        for (int i = 0; i < p->GetVertexAngleCount(); ++i) {
            ASSERT_TRUE(p->GetVertexAngle(i, &v));
            EXPECT_GE(v, 0);
            EXPECT_LE(v, M_PI);
            sum += v;
        }
        if (p->pointCount == 3) {
            EXPECT_NEAR(sum, M_PI, 1e-12);
        }
    }
    Poly* c2 = MakePoly(layer, PolyCurve2, {{0, 0}, {10, 0}, {20, 10}, {30, 0}});
    // An open curve has one segment fewer than points, and angles only at its inner points: 4
    // points give 3 segments and 2 angles.
    EXPECT_EQ(c2->GetSegmentCount(), 3);
    EXPECT_EQ(c2->GetVertexAngleCount(), 2);
}

TEST_F(ShapeClassTest, PolygonConstraintsAndLineMulti)
{
    auto* p = Add(new Poly(PolyPolygon, POINT{100, 100}));
    // After these two clicks on the start point, points[1] is the vertex that follows the mouse.
    // Each later click fixes the current vertex and starts the next.
    p->AddCreatePoint(POINT{100, 100}, 0);
    p->AddCreatePoint(POINT{100, 100}, 0);
    p->TrackCreatePoint(POINT{180, 300}, MK_SHIFT); // second vertex: vertical
    EXPECT_EQ(p->points[1].x, 100);
    // Shift must be passed with the click too, since the click carries its own position: (180,
    // 300) is again brought to x = 100.
    p->AddCreatePoint(POINT{180, 300}, MK_SHIFT);
    p->TrackCreatePoint(POINT{250, 100}, MK_SHIFT); // perpendicular to a vertical segment
    EXPECT_EQ(p->points[2].y, p->points[1].y);
    p->TrackCreatePoint(POINT{250, 100}, MK_CONTROL); // continues the previous direction
    EXPECT_EQ(p->points[2].x, 100);

    auto* m = Add(new Poly(PolyLineMulti, POINT{0, 0}));
    m->AddCreatePoint(POINT{0, 0}, 0);
    m->AddCreatePoint(POINT{0, 0}, 0);
    m->TrackCreatePoint(POINT{100, 50}, 0);
    m->AddCreatePoint(POINT{100, 50}, 0);
    m->TrackCreatePoint(POINT{300, 90}, 0);
    m->AddCreatePoint(POINT{300, 90}, 0);
    // The first stretch, from (0, 0) to (100, 50), sets the line y = x / 2, and every later point
    // is brought onto it. One pixel of slack covers the rounding of stored points and the integer
    // division here.
    auto onLine = [&](POINT q) { return std::abs(q.y - q.x / 2) <= 1; };
    for (int i = 0; i < m->pointCount; ++i) EXPECT_TRUE(onLine(m->points[i])) << i;
    // (500, 400) is far off the line. The dragged point must land on the line and not turn it, so
    // the same check applies afterwards.
    m->MoveHandleTo(3, 500, 400, 0);
    for (int i = 0; i < m->pointCount; ++i) EXPECT_TRUE(onLine(m->points[i])) << i;
}

TEST_F(ShapeClassTest, FilledPolygonHitIsEvenOdd)
{
    // A pentagram: its centre is covered twice and so lies outside by the alternate rule.
    Poly* star = MakePoly(layer, PolyPolygon, {{500, 100}, {620, 480}, {300, 240}, {700, 240}, {380, 480}});
    // The brush makes the inside count. At (500, 150) the top spike is about 30 pixels wide and
    // covered once, so the point is inside and well away from the outline tolerance.
    star->Style().bBrush = 1;
    EXPECT_FALSE(star->HitTest(POINT{500, 300}));
    EXPECT_TRUE(star->HitTest(POINT{500, 150}));
    EXPECT_FALSE(star->HitTest(POINT{100, 100}));
}

TEST_F(ShapeClassTest, Curve1RecordAndCounts)
{
    Poly* c = MakePoly(layer, PolyCurve1, {{10, 10}, {30, 10}, {30, 40}, {32000, -32000}});
    ASSERT_EQ(c->pointCount, 4);
    // The announced size allows 8 bytes per point after the 4-byte count, while the record written
    // takes only 4. Size and record length therefore differ for this kind.
    EXPECT_EQ(c->GetStreamSize(), 201 + 8 * 4);
    auto rec = Record(c);
    EXPECT_EQ(rec.size(), 201u + 4 * 4); // 16-bit points
    auto back = Reload(rec);
    ASSERT_TRUE(back);
    auto* b = static_cast<Poly*>(back.get());
    ASSERT_EQ(b->pointCount, 4);
    EXPECT_EQ(b->points[3].x, 32000);
    EXPECT_EQ(b->points[3].y, -32000);

    // A point the 16-bit record cannot hold is not taken; moves keep every point storable.
    EXPECT_FALSE(c->AddCreatePoint(POINT{40000, 10}, 0));
    EXPECT_EQ(c->pointCount, 4);
    // The image is made far larger than the 16-bit range, so that only the range of the record can
    // stop the move. With one point at x = 32000, a move by 5000 ends after 767 pixels, at 32767.
    set->SetImageRect(RECT{-100000, -100000, 100000, 100000});
    c->MoveBy(5000, 0);
    for (int i = 0; i < c->pointCount; ++i) EXPECT_LE(c->points[i].x, 32767);
    EXPECT_EQ(c->points[3].x, 32767);

    // Counts: 40000 is refused, 0 gives an empty shape.
    auto bad = rec;
    std::uint32_t n = 40000;
    // The point count is the first field of the class part, at byte 197.
    std::memcpy(bad.data() + 197, &n, 4);
    EXPECT_FALSE(Reload(bad));
    n = 1000; // runs past the block
    std::memcpy(bad.data() + 197, &n, 4);
    EXPECT_FALSE(Reload(bad));
    n = 0;
    std::memcpy(bad.data() + 197, &n, 4);
    // With no points the block ends right after the count, at 197 + 4 bytes.
    bad.resize(201);
    back = Reload(bad);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Poly*>(back.get())->pointCount, 0);
}

TEST_F(ShapeClassTest, Curve1StaysStorableUnderLayerWideOffsets)
{
    Poly* c = MakePoly(layer, PolyCurve1, {{100, 100}, {32000, -32000}, {200, 300}});
    Poly* p = MakePoly(layer, PolyPolygon, {{0, 0}, {10, 0}, {10, 10}});
    // The whole set moves by -1000/+1000 (Offset subtracts): the curve moves only as far
    // as its points stay in the 16-bit record, keeping its shape; other shapes move fully.
    set->OffsetAll(-1000, 1000);
    // The point (32000, -32000) leaves room for 767 to the right and 768 upwards, and that one
    // offset applies to all points: (100, 100) goes to (867, -668) and (200, 300) to (967, -468).
    const POINT want[] = {{867, -668}, {32767, -32768}, {967, -468}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->points[i].x, want[i].x) << i;
        EXPECT_EQ(c->points[i].y, want[i].y) << i;
    }
    EXPECT_EQ(p->points[0].x, 1000);
    EXPECT_EQ(p->points[0].y, -1000);

    // Going through a whole set shows that the limited coordinates survive storage without
    // wrapping round.
    auto blob = mtest::SerializeSet(*set);
    CLayerSet back;
    ASSERT_TRUE(back.Deserialize(blob.data(), blob.size()));
    ASSERT_FALSE(back.layers.empty());
    ASSERT_FALSE(back.layers[0]->shapes.empty());
    auto* r = static_cast<Poly*>(back.layers[0]->shapes.front());
    ASSERT_EQ(r->streamCode, PolyCurve1);
    ASSERT_EQ(r->pointCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->points[i].x, want[i].x) << i;
        EXPECT_EQ(r->points[i].y, want[i].y) << i;
    }
}

TEST_F(ShapeClassTest, OversizedPolygonCountMakesTheSetUnreadable)
{
    MakePoly(layer, PolyPolygon, {{10, 10}, {50, 10}, {50, 50}});
    auto blob = mtest::SerializeSet(*set);
    // The record's count follows its 197-byte common part; find the record by size and code.
    std::uint8_t head[8] = {201 + 24, 0, 0, 0, 6, 0, 0, 0};
    // The eight bytes are the record's length, 201 + 3 * 8 = 225, and its class code 6, both with
    // the low byte first. Searching for them avoids depending on what the set writes before the
    // shape.
    auto at = std::search(blob.begin(), blob.end(), head, head + 8);
    ASSERT_NE(at, blob.end());
    std::size_t countAt = static_cast<std::size_t>(at - blob.begin()) + 197;
    std::uint32_t n = 40000;
    std::memcpy(blob.data() + countAt, &n, 4);
    // Re-seal the digest the reader checks, so only the record is at fault.
    MD5Context md5;
    MD5Init(&md5);
    // The digest is stored in bytes 16 to 31 and covers everything from byte 32 on, so it does not
    // include itself. It has to be computed after the count is patched, or the digest could be the
    // reason for the failure.
    MD5Update(&md5, blob.data() + 32, static_cast<unsigned>(blob.size() - 32));
    MD5Final(blob.data() + 16, &md5);
    CLayerSet other;
    std::vector<wxString> boxes;
    {
        // Answers the error box, so the read does not wait for a user, and records its text for
        // the check below.
        ui::test::ScopedMessageBoxAnswer ok([&](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        });
        EXPECT_FALSE(other.Deserialize(blob.data(), blob.size()));
    }
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), wxString(MeasureString("ids_errorfile")));
    // A failed read must leave no partly filled layers behind.
    EXPECT_EQ(other.GetLayerCount(), 0);
}

TEST_F(ShapeClassTest, PolyStopsAtTheStoredPointLimit)
{
    auto* p = Add(new Poly(PolyCurve2, POINT{0, 0}));
    // The first click repeats the constructor's point at (0, 0), so MaxPolyPoints clicks give
    // exactly MaxPolyPoints points. The coordinates wrap every 1000 to stay small.
    for (int i = 0; i < MaxPolyPoints; ++i) p->AddCreatePoint(POINT{i % 1000, i / 1000}, 0);
    ASSERT_EQ(p->pointCount, MaxPolyPoints);
    EXPECT_FALSE(p->AddCreatePoint(POINT{5, 5}, 0));
    EXPECT_EQ(p->pointCount, MaxPolyPoints);
    // The limit for drawing must not exceed the one for reading, so a full shape has to come back
    // from its record.
    auto back = Reload(Record(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Poly*>(back.get())->pointCount, MaxPolyPoints);
}

// ---------------- Scalebar ----------------

TEST_F(ShapeClassTest, ScalebarTextsAndLengths)
{
    auto* px = Add(new Scalebar());
    // A length set in pixels is shown in pixels whatever the unit or calibration, and offers no
    // perimeter value.
    px->lengthPixels = 100;
    set->SetCalibration(10000);
    CurrentUnit = 3;
    std::wstring t;
    ASSERT_TRUE(px->GetText(t));
    EXPECT_EQ(t, L"100px");
    double v;
    EXPECT_FALSE(px->GetPerimeter(&v));

    auto* m = Add(new Scalebar());
    // A pixel length of -1 makes the length in metres count instead: 0.0005 m is shown as 0.5 mm.
    m->lengthPixels = -1;
    m->lengthMetres = 0.0005;
    Decimals = 2;
    ASSERT_TRUE(m->GetText(t));
    EXPECT_EQ(t, L"0.5mm");
    m->lengthMetres = 0.00005;
    ASSERT_TRUE(m->GetText(t));
    EXPECT_EQ(t, L"0.05mm");
    CurrentUnit = 0; // the pixel unit: the bar's rounded pixel length
    // At 10000 pixels per metre this is 12.3 pixels, which is rounded to 12.
    m->lengthMetres = 0.00123;
    ASSERT_TRUE(m->GetPerimeter(&v));
    EXPECT_EQ(v, 12);

    CurrentUnit = 1; // metres
    // Decimals is still 2 here, yet 0.125 and 0.000001 keep their digits, so the format follows
    // the size of the number and drops trailing zeros.
    struct Case {
        double v;
        const wchar_t* want;
    } cases[] = {{2.5, L"2.5"},
                 {100, L"100"},
                 {0.05, L"0.05"},
                 {0.125, L"0.125"},
                 {0.000001, L"0.000001"},
                 // Rounding that carries to the next power of ten keeps the magnitude.
                 {0.9999, L"1"},
                 {0.09999, L"0.1"},
                 {0.0099999, L"0.01"},
                 {9.999, L"10"}};
    for (const Case& c : cases) {
        // The string still holds the previous text, so the function must replace it and not
        // append.
        FormatScaleBarNumber(t, c.v);
        EXPECT_EQ(t, c.want) << c.v;
    }
    CurrentUnit = 0;
}

TEST_F(ShapeClassTest, ScalebarRecordsColoursAndWeights)
{
    auto* s = Add(new Scalebar());
    s->lengthPixels = 50;
    s->orientation = 2;
    auto rec = Record(s);
    EXPECT_EQ(rec.size(), 229u);
    auto back = Reload(rec);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Scalebar*>(back.get())->orientation, 2u);
    // A version-6 record has no orientation: the default applies.
    std::vector<std::uint8_t> old(rec.begin(), rec.end() - 4);
    // The orientation is the last 4 bytes of the record, so without it the length field drops from
    // 229 to 225.
    std::uint32_t size = 225;
    std::memcpy(old.data(), &size, 4);
    back = Reload(old, 6);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Scalebar*>(back.get())->orientation, static_cast<std::uint32_t>(ScalebarDefaults.rotate));

    s->textColor = s->backColor = s->Style().logpen.lopnColor = 0;
    // With all three colours of the bar at 0, the key colour has to be one the bar itself does not
    // use.
    EXPECT_EQ(s->KeyColour(), RGB(1, 1, 1));
    s->flags = 5;
    EXPECT_EQ(s->WeightChoice(), 1);
    s->flags = 3;
    EXPECT_EQ(s->WeightChoice(), 0);
    // At a zoom of one half, a pen width of 2 is drawn 1 wide.
    set->SetZoom(1, 2);
    EXPECT_EQ(s->Site().ScaledPenWidthD2D(2), 1.0f);
}

// ---------------- Line2 ----------------

TEST_F(ShapeClassTest, Line2CreationConstraints)
{
    // Ctrl holds the first line horizontal and Shift vertical, and Ctrl wins when both are down.
    // The mouse goes 100 across and 70 down, so the Shift case shows that the key decides the
    // direction and not the longer side of the movement.
    struct Case {
        UINT flags;
        bool horizontal;
    } cases[] = {{MK_CONTROL, true}, {MK_SHIFT, false}, {MK_CONTROL | MK_SHIFT, true}};
    for (const Case& c : cases) {
        auto* l = Add(new Line2(Line2SubKind::Parallel, POINT{100, 100}));
        // Tracking and clicking get the same flags, because each applies the constraint to the
        // position it is given.
        l->TrackCreatePoint(POINT{200, 170}, static_cast<int>(c.flags));
        ASSERT_TRUE(l->AddCreatePoint(POINT{200, 170}, static_cast<int>(c.flags)));
        if (c.horizontal)
            EXPECT_EQ(l->points[1].y, 100);
        else
            EXPECT_EQ(l->points[1].x, 100);
        // Between the second and third click nothing follows the mouse.
        POINT before = l->points[2];
        l->TrackCreatePoint(POINT{300, 300}, 0);
        EXPECT_EQ(l->points[2].x, before.x);
        EXPECT_EQ(l->points[2].y, before.y);
    }
}

TEST_F(ShapeClassTest, ParallelWithVerticalFirstLine)
{
    auto* l = Add(new Line2(Line2SubKind::Parallel, POINT{100, 100}));
    l->AddCreatePoint(POINT{100, 300}, 0);
    l->AddCreatePoint(POINT{160, 120}, 0);
    EXPECT_FALSE(l->AddCreatePoint(POINT{190, 260}, 0));
    // The first line is vertical and has no finite slope. The fourth point, clicked at x = 190,
    // must still be brought to the third point's x of 160.
    EXPECT_EQ(l->points[3].x, 160);
    set->SetCalibration(2000);
    CurrentUnit = 3;
    double d;
    ASSERT_TRUE(l->GetDistance(&d));
    // The lines are 60 pixels apart, and 2000 pixels per metre is 2 per mm.
    EXPECT_DOUBLE_EQ(d, 60 / 2.0);
    CurrentUnit = 0;
    // Dragging an end keeps both parallel; with Ctrl at the press both lines turn.
    l->BeginHandleDrag(2, 0);
    l->MoveHandleTo(2, 140, 300, 0);
    // Without Ctrl the first line keeps its direction, so the sideways part of the drag to x = 140
    // is dropped.
    EXPECT_EQ(l->points[1].x, 100);
    l->BeginHandleDrag(2, MK_CONTROL);
    l->MoveHandleTo(2, 300, 300, MK_CONTROL);
    EXPECT_EQ(l->points[1].x, 300);
    // One operand is a double to avoid integer division. The slopes may differ by 0.02 because the
    // end points are whole pixels.
    double s1 = (l->points[1].y - l->points[0].y) / double(l->points[1].x - l->points[0].x);
    double s2 = (l->points[3].y - l->points[2].y) / double(l->points[3].x - l->points[2].x);
    EXPECT_NEAR(s1, s2, 0.02);
}

TEST_F(ShapeClassTest, DraggingTheDimensionLineKeepsTheDistance)
{
    auto* l = Add(new Line2(Line2SubKind::Parallel, POINT{100, 100}));
    l->AddCreatePoint(POINT{300, 200}, 0);
    l->AddCreatePoint(POINT{100, 300}, 0);
    l->AddCreatePoint(POINT{300, 400}, 0);
    l->Label().mode = 4;
    double before, after;
    ASSERT_TRUE(l->GetDistance(&before));
    POINT s0, e0, s1, e1;
    bool used;
    ASSERT_TRUE(l->DimensionLine(&s0, &e0, &used));
    // The last argument tells whether a dragged position is in effect: false at first, true once
    // the label has been moved.
    EXPECT_FALSE(used);
    l->MoveLabelBy(40, 0, 1);
    ASSERT_TRUE(l->DimensionLine(&s1, &e1, &used));
    EXPECT_TRUE(used);
    EXPECT_EQ(s1.x, s0.x + 40);
    EXPECT_EQ(s1.y, s0.y + 20); // slid along line 1 (slope 1/2)
    ASSERT_TRUE(l->GetDistance(&after));
    // Sliding the dimension line leaves the four measured points alone, so the distance is exactly
    // equal. The drawn ends are rounded to pixels, which is why their length is only compared
    // within 1.5.
    EXPECT_EQ(before, after);
    EXPECT_NEAR(std::hypot(e1.x - s1.x, e1.y - s1.y), before, 1.5);
}

TEST_F(ShapeClassTest, Vertical3PFootAndGuide)
{
    auto* l = Add(new Line2(Line2SubKind::Vertical3P, POINT{100, 100}));
    l->AddCreatePoint(POINT{200, 100}, 0);
    EXPECT_FALSE(l->AddCreatePoint(POINT{300, 150}, 0)); // complete after three clicks
    // The foot of the perpendicular is computed and kept as the fourth point. For (300, 150) it is
    // (300, 100), beyond the first line's end at x = 200, so the line counts as unlimited here.
    EXPECT_EQ(l->points[3].x, 300);
    EXPECT_EQ(l->points[3].y, 100);
    double len;
    ASSERT_TRUE(l->GetPerimeter(&len));
    EXPECT_DOUBLE_EQ(len, 50);
    // Dragging the foot carries P2 along; dragging P2 moves the foot.
    l->MoveHandleTo(4, 150, 130, 0);
    // Handles count from 1, so handle 4 is points[3]. The mouse was at y = 130, but only its
    // position along the line counts, and P2 keeps its height of 50 above the foot.
    EXPECT_EQ(l->points[3].x, 150);
    EXPECT_EQ(l->points[2].x, 150);
    EXPECT_EQ(l->points[2].y, 150);
    l->MoveHandleTo(3, 120, 40, 0);
    // P2 may cross to the other side of the line; the foot simply follows to x = 120.
    EXPECT_EQ(l->points[3].x, 120);
    EXPECT_EQ(l->points[3].y, 100);
}

TEST_F(ShapeClassTest, Line2IntersectsRectAndSlopes)
{
    auto* pa = Add(new Line2(Line2SubKind::Parallel, POINT{100, 100}));
    pa->AddCreatePoint(POINT{200, 100}, 0);
    pa->AddCreatePoint(POINT{100, 200}, 0);
    pa->AddCreatePoint(POINT{200, 200}, 0);
    // The fourth point is placed outside the rectangle by hand. A Parallel still counts as meeting
    // the rectangle, whereas a Vertical4P with the same kind of outlying point does not.
    pa->points[3] = POINT{900, 200};
    EXPECT_TRUE(pa->IntersectsRect(RECT{50, 50, 250, 250}));
    auto* v4 = Add(new Line2(Line2SubKind::Vertical4P, POINT{100, 100}));
    v4->AddCreatePoint(POINT{100, 200}, 0);
    v4->AddCreatePoint(POINT{150, 150}, 0);
    v4->AddCreatePoint(POINT{220, 170}, 0);
    EXPECT_EQ(v4->points[3].y, 150); // perpendicular to the vertical line 1
    v4->points[3] = POINT{900, 150};
    EXPECT_FALSE(v4->IntersectsRect(RECT{50, 50, 250, 250}));
    v4->points[3] = POINT{220, 150};
    // One row holds both slopes: the vertical first line has none, and the second is horizontal.
    EXPECT_EQ(RowValue(v4, "ids_slope"), L"NA, 0.00");
}

TEST_F(ShapeClassTest, Line2RecordsAndBadCounts)
{
    auto* two = Add(new Line2(Line2SubKind::TwoParallels, POINT{10, 10}));
    // The constructor takes the first point and seven clicks add the rest. The uneven steps of 7
    // and 13 give each point its own coordinates, so a mix-up of points would show in the record.
    for (int i = 1; i < 8; ++i) two->AddCreatePoint(POINT{10 + 7 * i, 10 + 13 * i}, 0);
    EXPECT_FALSE(two->AddCreatePoint(POINT{99, 99}, 0));
    ASSERT_EQ(two->pointCount, 8);
    auto rec = Record(two);
    ASSERT_EQ(rec.size(), 297u);
    auto back = Reload(rec);
    ASSERT_TRUE(back);
    EXPECT_EQ(Record(back.get()), rec);
    // Version 1 keeps only P0..P3 and the PARALLEL second pen.
    std::vector<std::uint8_t> v1 = OldRecord(rec, 40);
    // The source record is a TwoParallels with eight points. The 40 bytes kept hold the sub-kind,
    // the count and four points, so the first two fields must be set to match.
    v1[60] = 0; // Parallel
    std::int32_t four = 4;
    std::memcpy(v1.data() + 64, &four, 4);
    back = Reload(v1, 1);
    ASSERT_TRUE(back);
    auto* b = static_cast<Line2*>(back.get());
    EXPECT_EQ(b->points[4].x, 0);
    EXPECT_EQ(b->points[7].y, 0);
    // The second pen is not part of the old record, so it must come from the current style for
    // parallels.
    EXPECT_EQ(b->logpenX.lopnColor, KindStyles[StyleParallel].logpenx.lopnColor);
    // Counts outside 0..4 (0..8 for TwoParallels) and sub-kinds above 3 are refused.
    struct Bad {
        // {2, 8} would be a valid count for sub-kind 3 alone, so the limit must depend on the
        // sub-kind. {4, 4} has an acceptable count and fails on the sub-kind only.
        std::uint32_t sub;
        std::int32_t count;
    } bads[] = {{0, 5}, {1, -1}, {2, 8}, {3, 9}, {4, 4}};
    for (const Bad& bd : bads) {
        auto r = rec;
        std::memcpy(r.data() + 197, &bd.sub, 4);
        std::memcpy(r.data() + 201, &bd.count, 4);
        EXPECT_FALSE(Reload(r)) << bd.sub << " " << bd.count;
    }
}

// ---------------- Text ----------------

TEST_F(ShapeClassTest, TextRecordsAndLimits)
{
    auto* t = Add(new Text(POINT{10, 10}));
    t->SetText(L"abc");
    auto rec = Record(t);
    // 197 bytes, then 100 bytes before the text count, 4 for the count itself and 4 units of 2
    // bytes: the three letters and a terminator.
    EXPECT_EQ(rec.size(), 309u);
    auto back = Reload(rec);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<Text*>(back.get())->GetText(), L"abc");
    EXPECT_EQ(Record(back.get()), rec);

    // The stored limit: longer texts are cut at a character boundary, so they read back.
    std::wstring big(9000, L'x');
    // This character is one wchar_t but two 16-bit units when stored. 8190 units plus the pair
    // plus the terminator would make 8193, one above the limit, so the whole pair is dropped and
    // 8190 characters remain.
    big[8190] = static_cast<wchar_t>(0x1F600); // a pair across the limit
    t->SetText(big);
    EXPECT_EQ(t->text.size(), 8190u);
    EXPECT_TRUE(Reload(Record(t)));

    // Counts of 0 and above 8192 are refused.
    for (std::uint32_t n : {0u, 8193u}) {
        auto r = rec;
        // The count includes the terminator, so even an empty text has no use for 0.
        std::memcpy(r.data() + 197 + 100, &n, 4);
        EXPECT_FALSE(Reload(r)) << n;
    }

    MeasureResults items(1);
    t->SetText(L"Hello");
    t->AddResultRows(&items);
    // Finds the first item with id 16 and returns a text of its own if there is none, so a missing
    // item differs from an empty one.
    auto item16 = [&](MeasureResults& r) {
        for (auto& i : r.propertyItems)
            if (i.id == 16) return std::u16string(i.payload.text);
        return std::u16string(u"<none>");
    };
    EXPECT_EQ(item16(items), u"H...");
    t->SetText(L"Hi");
    // A fresh collector is needed, since the first still holds the item for "Hello" and the lookup
    // returns the first match.
    MeasureResults items2(1);
    t->AddResultRows(&items2);
    EXPECT_EQ(item16(items2), u"Hi");
}

TEST_F(ShapeClassTest, TextVersionTwoIsAnsi)
{
    auto* t = Add(new Text(POINT{10, 10}));
    t->SetText(L"x");
    auto rec = Record(t);
    // Rebuild the class part as LOGFONTA + ANSI text of a version-2 record (60-byte common part).
    std::vector<std::uint8_t> old(60, 0);
    // The numeric fields of LOGFONTA take 28 bytes and are followed by 32 single-byte characters
    // for the face name.
    std::vector<std::uint8_t> lf(28, 0);
    lf[0] = 0xF4, lf[1] = 0xFF, lf[2] = 0xFF, lf[3] = 0xFF; // height -12
    old.insert(old.end(), lf.begin(), lf.end());
    const char face[32] = "Caf\xe9";
    old.insert(old.end(), face, face + 32);
    for (int i = 0; i < 8; ++i) old.push_back(0); // colour, format
    // In Windows-1252 the byte 0x80 is the euro sign, while 0x81 has no character and must come
    // through as U+0081. The length taken from sizeof is 5, as it counts the terminator.
    const char text[] = "\x80 \x81!";
    std::uint32_t n = sizeof(text);
    for (int i = 0; i < 4; ++i) old.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    old.insert(old.end(), text, text + n);
    // Taken only after the text is appended, because the length field covers the whole record: 60
    // + 60 + 8 + 4 + 5 = 137.
    std::uint32_t size = static_cast<std::uint32_t>(old.size());
    std::memcpy(old.data(), &size, 4);
    std::uint32_t code = 7;
    std::memcpy(old.data() + 4, &code, 4);
    auto back = Reload(old, 2);
    ASSERT_TRUE(back);
    auto* b = static_cast<Text*>(back.get());
    EXPECT_EQ(b->GetText(), std::wstring(L"\u20AC \u0081!"));
    EXPECT_EQ(U16ToWide(b->logfont.lfFaceName, LF_FACESIZE), L"Caf\u00e9");
    EXPECT_EQ(b->logfont.lfHeight, -12);
}

// ---------------- factory and pairs ----------------

TEST_F(ShapeClassTest, FactoryCreatesEveryClassCode)
{
    for (std::int32_t code : {0, 1, 3, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19}) {
        // Codes 0 and 3 are in the list but are skipped without a call. The pointer returned for
        // the other codes belongs to the caller.
        std::unique_ptr<Shape> s(code == 0 || code == 3 ? nullptr : CreateMeasureShapeClass(code));
        if (code == 0 || code == 3) continue;
        ASSERT_TRUE(s) << code;
    }
    // Codes that no class uses must give null and not some default shape.
    EXPECT_EQ(CreateMeasureShapeClass(2), nullptr);
    EXPECT_EQ(CreateMeasureShapeClass(14), nullptr);
}

TEST_F(ShapeClassTest, PairsOfRealShapes)
{
    auto* c1 = Add(new Circle(CircleSubKind::CenterCircle, POINT{100, 100}));
    c1->points[1] = POINT{110, 100};
    auto* c2 = Add(new Circle(CircleSubKind::CenterCircle, POINT{200, 100}));
    c2->points[1] = POINT{220, 100};
    MeasureResults r(4);
    ASSERT_TRUE(MeasureShapePair(&r, c1, c2));
    // A lower bound only, so further rows for two circles do not break the test.
    EXPECT_GE(r.rows.size(), 5u);

    auto* rect = Add(new Rect(RectSubKind::Rectangle, POINT{10, 10}));
    rect->bounds = RECT{10, 10, 50, 50};
    auto* arc = Add(new Circle(CircleSubKind::Arc3P, POINT{310, 300}));
    arc->AddCreatePoint(POINT{300, 310}, 0);
    arc->AddCreatePoint(POINT{290, 300}, 0);
    MeasureResults r2(4);
    ASSERT_TRUE(MeasureShapePair(&r2, rect, arc));
    EXPECT_EQ(r2.rows.size(), 1u);

    // Makes the pair of angles list 10 rows. It is a global and is set back to 0 at the end.
    ShowAllAngle = 1;
    auto* a1 = Add(new Angle(ThreePointAngle, POINT{0, 0}));
    a1->points[1] = POINT{10, 0};
    a1->AddCreatePoint(POINT{10, 10}, 0);
    auto* a2 = Add(new Angle(ThreePointAngle, POINT{0, 0}));
    a2->points[1] = POINT{10, 0};
    a2->AddCreatePoint(POINT{20, 0}, 0);
    MeasureResults r3(4);
    ASSERT_TRUE(MeasureShapePair(&r3, a1, a2));
    EXPECT_EQ(r3.rows.size(), 10u);
    ShowAllAngle = 0;
}

TEST_F(ShapeClassTest, PairsWithLineAndCirclePairs)
{
    // A line is a Rect whose bounds hold its two end points, here a horizontal one.
    auto* line = Add(new Rect(RectSubKind::Line, POINT{0, 0}));
    line->bounds = RECT{0, 0, 100, 0};
    auto* v4 = Add(new Line2(Line2SubKind::Vertical4P, POINT{10, 10}));
    v4->AddCreatePoint(POINT{110, 10}, 0);
    // The second line starts at (50, 50) and its end is held perpendicular to the horizontal first
    // line, so the click at (60, 90) lands on x = 50. The angles to the plain line are therefore 0
    // and 90 degrees.
    v4->AddCreatePoint(POINT{50, 50}, 0);
    v4->AddCreatePoint(POINT{60, 90}, 0);
    auto* par = Add(new Line2(Line2SubKind::Parallel, POINT{0, 100}));
    par->AddCreatePoint(POINT{200, 100}, 0);
    par->AddCreatePoint(POINT{0, 300}, 0);
    par->AddCreatePoint(POINT{200, 300}, 0);
    auto* circle = Add(new Circle(CircleSubKind::CenterCircle, POINT{100, 150}));
    circle->points[1] = POINT{110, 150};
    // Both circles get a radius of 5, so the expected values depend on the centres alone.
    auto makePair = [&](POINT c1, POINT c2) {
        auto* p = Add(new Circle(CircleSubKind::TwoCircles, c1));
        p->AddCreatePoint(POINT{c1.x + 5, c1.y}, 0);
        p->AddCreatePoint(c2, 0);
        p->AddCreatePoint(POINT{c2.x + 5, c2.y}, 0);
        return p;
    };
    auto* pairA = makePair(POINT{100, 120}, POINT{100, 280});
    auto* pairB = makePair(POINT{130, 120}, POINT{100, 200});
    // The lines of par lie at y = 100 and y = 300. The circle at y = 150 is 50 and 150 away from
    // them; the centres of pairA at y = 120 and 280 give 20 and 180, then 180 and 20. For two
    // pairs, first is measured against first and second against second: 30 from x = 100 to 130,
    // and 80 from y = 280 to 200.
    struct Case {
        Shape* a;
        Shape* b;
        std::vector<std::wstring> values;
    } cases[] = {
        {line, v4, {L"0.00", L"90.00"}},                          // L2A, in degrees
        {circle, par, {L"50.00", L"150.00"}},                     // C2L
        {pairA, par, {L"20.00", L"180.00", L"180.00", L"20.00"}}, // 2C2L
        {pairA, pairB, {L"30.00", L"80.00"}},                     // CC
    };
    for (const Case& c : cases) {
        MeasureResults r(4);
        ASSERT_TRUE(MeasureShapePair(&r, c.a, c.b));
        std::vector<std::wstring> got;
        for (auto& row : r.rows) got.push_back(row.value);
        // Compares the whole list, so the number of rows and their order count as well as the
        // values.
        EXPECT_EQ(got, c.values);
    }
}

} // namespace
