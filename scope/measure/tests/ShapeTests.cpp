/*
 * Exercises the measuring shapes through their layer: automatic naming, label modes, reading and
 * writing records, moving, hit testing, geometry and creation by mouse. Tests that need a layer
 * get an empty one from a shared fixture, add shapes to it and then read back bounds, names, hits
 * or the events a recorder caught. The stream tests instead build byte records, by hand or with
 * Write, and pass them to CreateShapeFromStream together with a format version. Several tests lean
 * on global state such as AutoName and the measuring defaults, so it has to be put back or reset
 * for the next one.
 */
#include "MeasureTestSupport.h"
#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Line2.h"
#include "measure/MeasureText.h"
#include "measure/Poly.h"
#include "measure/Scalebar.h"
#include "measure/Text.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace {

// Gives each test a layer "A" in the fixture's set; tests reach the shapes through it and change
// the zoom through the set.
class ShapeTest : public mtest::SetFixture {
protected:
    CLayer* layer = nullptr;
    // The base SetUp has to run first, because the layer is added to the set it provides.
    void SetUp() override
    {
        SetFixture::SetUp();
        layer = set->AddLayer(L"A");
    }
    // Writes the second corner straight into the bounds, so nothing orders the corners or holds
    // them inside the image. Tests use this to start from shapes of no size or ones that begin at
    // a negative x.
    Rect* AddRect(RectSubKind k, POINT a, POINT b)
    {
        auto* r = new Rect(k, a);
        r->bounds.right = b.x;
        r->bounds.bottom = b.y;
        layer->AddShape(r);
        return r;
    }
};

TEST_F(ShapeTest, AutomaticNames)
{
    Rect* l1 = AddRect(RectSubKind::Line, {0, 0}, {10, 10});
    Rect* r1 = AddRect(RectSubKind::Rectangle, {0, 0}, {10, 10});
    Rect* l2 = AddRect(RectSubKind::Line, {0, 0}, {20, 10});
    Rect* l3 = AddRect(RectSubKind::Line, {0, 0}, {30, 10});
    std::wstring n;
    l1->GetName(n);
    EXPECT_EQ(n, L"L1");
    r1->GetName(n);
    EXPECT_EQ(n, L"R1");
    l2->GetName(n);
    EXPECT_EQ(n, L"L2");
    // A shape with its own name still uses up its number: l2 becomes X, yet l3 stays L3 and does
    // not move up to L2.
    WideToU16(L"X", l2->Label().name, 64);
    l3->GetName(n);
    EXPECT_EQ(n, L"L3");
    // With the switch off only a shape's own name counts, so GetName succeeds for X alone and
    // returns false for the two unnamed lines.
    AutoName = 0;
    EXPECT_FALSE(l1->GetName(n));
    EXPECT_TRUE(l2->GetName(n));
    EXPECT_EQ(n, L"X");
    EXPECT_FALSE(l3->GetName(n));
    // AutoName is global and would otherwise stay off for the tests that run after this one.
    AutoName = 1;
}

namespace namingcases {
// A shape of the kind a token stands for; `name` gives it its own name.
Shape* MakeShape(const std::string& token)
{
    // One position serves for all, since names depend on kind and list order and not on place.
    const POINT at{10, 10};
    if (token == "L") return new Rect(RectSubKind::Line, at);
    if (token == "V") return new Rect(RectSubKind::VLine, at);
    if (token == "R") return new Rect(RectSubKind::Rectangle, at);
    if (token == "E") return new Rect(RectSubKind::Ellipse, at);
    if (token == "Ar") return new Rect(RectSubKind::Arrow, at);
    if (token == "Pt") return new Point(at);
    if (token == "Cv") return new Poly(16, at);
    if (token == "Cm") return new Poly(17, at);
    if (token == "Ml") return new Poly(19, at);
    if (token == "P") return new Line2(Line2SubKind::Parallel, at);
    if (token == "PP") return new Line2(Line2SubKind::TwoParallels, at);
    if (token == "C") return new Circle(CircleSubKind::CenterCircle, at);
    if (token == "T") return new Text(at);
    if (token == "S") return new Scalebar();
    ADD_FAILURE() << "no shape for " << token;
    return nullptr;
}

// Steps: "+K" adds a shape of token K, "-i" deletes the shape at index i, "=i:X" names the
// shape at index i X.
struct Case {
    // An index means the position at the moment of its step, so a deletion shifts the ones after
    // it: "-0", "-0" removes the first two shapes.
    std::vector<std::string> steps;
    // The length of this list is also the number of shapes that must be left after the steps.
    std::vector<std::wstring> names; // expected, in list order; empty for none
};
} // namespace namingcases

// Tokens are kinds and not prefixes: L, Ml and V all count under L, Cv and Cm under Cv, P and PP
// under P, while T, S and Ar get no automatic name. In the third case the line at index 1 is
// deleted, which leaves the one named X as the first of its prefix; the next two lines are
// therefore L2 and L3.
TEST_F(ShapeTest, AutomaticNamesInAndOutsideANamingPassAfterDeletesAndReAdds)
{
    using namingcases::Case;
    // Expected names worked out by hand from the rule: a prefix's ordinal counts every earlier
    // shape of the same prefix, named or not, in this layer only.
    const Case cases[] = {
        {{"+L", "+R", "+L", "+L", "+Pt", "-1", "+R"}, {L"L1", L"L2", L"L3", L"Pt1", L"R1"}},
        {{"+L", "+Ml", "+V", "+Cv", "+Cm", "+P", "+PP", "-0", "+L"},
         {L"L1", L"L2", L"Cv1", L"Cv2", L"P1", L"P2", L"L3"}},
        {{"+T", "+L", "+S", "+Ar", "+L", "=4:X", "+L", "+E", "-1", "+L"}, {L"", L"", L"", L"X", L"L2", L"E1", L"L3"}},
        {{"+C", "+C", "+C", "-0", "-0", "+C", "+Pt", "=0:C1", "+C"}, {L"C1", L"C2", L"Pt1", L"C3"}},
        {{"+R", "+E", "-1", "-0"}, {}},
    };
    // Another layer of the set with shapes of the same prefixes numbers on its own.
    CLayer* other = set->AddLayer(L"B");
    // The circle goes in second, so index 1 below asks for it, and it must answer C1 however many
    // circles the tested layer holds.
    other->AddShape(namingcases::MakeShape("L"));
    other->AddShape(namingcases::MakeShape("C"));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        // The cases share one layer, and their indexes count from an empty list.
        layer->DeleteAllShapes();
        for (const std::string& step : cases[c].steps) {
            if (step[0] == '+') {
                layer->AddShape(namingcases::MakeShape(step.substr(1)));
            } else if (step[0] == '-') {
                layer->RemoveShape(layer->GetShapeAt(std::stoi(step.substr(1))));
            } else {
                const std::size_t colon = step.find(':');
                Shape* s = layer->GetShapeAt(std::stoi(step.substr(1, colon - 1)));
                // The characters are widened one by one, which is enough for the plain ASCII names
                // in the steps; 64 is the length of the name field.
                WideToU16(std::wstring(step.begin() + static_cast<long>(colon) + 1, step.end()), s->Label().name, 64);
            }
        }
        // This must stop the test on a mismatch, because the loop below indexes the expected names
        // by shape and would run past their end.
        ASSERT_EQ(layer->GetShapeCount(), static_cast<int>(cases[c].names.size()));
        std::vector<std::wstring> outside, inside, nested;
        for (Shape* s : layer->shapes) {
            std::wstring n = L"?";
            // The size of outside is the index of the current shape, since its name is appended
            // only afterwards. Starting from "?" shows that a shape without a name clears the
            // string: an untouched one would not match the expected empty name.
            EXPECT_EQ(s->GetName(n), !cases[c].names[outside.size()].empty());
            outside.push_back(n);
        }
        {
            // The pass is in force for as long as the object lives, so the braces decide which
            // GetName calls fall inside it.
            const ShapeNamingPass pass(layer);
            for (Shape* s : layer->shapes) {
                std::wstring n = L"?";
                s->GetName(n);
                inside.push_back(n);
            }
            // A second pass on the same layer while the first is still open must give the same
            // names.
            const ShapeNamingPass again(layer);
            for (Shape* s : layer->shapes) {
                std::wstring n = L"?";
                s->GetName(n);
                nested.push_back(n);
            }
        }
        EXPECT_EQ(outside, cases[c].names);
        EXPECT_EQ(inside, cases[c].names);
        EXPECT_EQ(nested, cases[c].names);
        std::wstring n;
        // Asked after both passes have ended, so neither may leave anything behind that changes
        // another layer's numbers.
        other->GetShapeAt(1)->GetName(n);
        EXPECT_EQ(n, L"C1");
    }
    // A pass numbers the layer as it was: once closed, the names follow the layer again.
    layer->DeleteAllShapes();
    Shape* first = namingcases::MakeShape("L");
    Shape* second = namingcases::MakeShape("L");
    layer->AddShape(first);
    layer->AddShape(second);
    {
        const ShapeNamingPass pass(layer);
    }
    // With the first line gone the second one moves up from L2 to L1; a number kept from the
    // closed pass would still say L2.
    layer->RemoveShape(first);
    std::wstring n;
    second->GetName(n);
    EXPECT_EQ(n, L"L1");
}

namespace {
// A point that counts how often its kind is asked, which every naming walk does per shape.
class KindCountingPoint : public Point {
public:
    using Point::Point;
    // Counts the call and then gives the real answer, so the shape is still named and drawn as a
    // point.
    int GetKind() const override
    {
        ++calls;
        return Point::GetKind();
    }
    // Shared by all instances, so a test sets it to zero just before the part it measures. Being
    // static, it can also be raised from the const GetKind.
    static inline long calls = 0;
};
} // namespace

TEST_F(ShapeTest, NamingEveryShapeOfALayerWalksItOnce)
{
    constexpr int count = 2000;
    // The coordinates stay within x 0 to 899 and y 0 to 666, inside the 1000 by 800 bitmap used
    // further down.
    for (int i = 0; i < count; ++i) layer->AddShape(new KindCountingPoint(POINT{i % 900, i / 3}));
    // A walk per name would ask about count * count / 2 kinds; one walk a pass asks a few per shape.
    KindCountingPoint::calls = 0;
    {
        const ShapeNamingPass pass(layer);
        std::wstring n;
        for (Shape* s : layer->shapes) s->GetName(n);
        // The string still holds the name of the last shape, which shows that the numbering
        // reached the end of the list.
        EXPECT_EQ(n, L"Pt2000");
    }
    // The limit is 6000 calls for 2000 shapes, against about 2,000,000 for a walk per name.
    EXPECT_LT(KindCountingPoint::calls, 3L * count);

    // The paint lays the labels out and draws every shape with its label.
    wxBitmap bitmap(1000, 800, 24);
    wxMemoryDC dc(bitmap);
    KindCountingPoint::calls = 0;
    LayoutLabels(*layer, &dc);
    RenderLayerSet(*set, &dc, 0, 0, 0, 0);
    // Layout and drawing ask more often, but 80,000 calls are still 25 times below the cost of a
    // walk per name.
    EXPECT_LT(KindCountingPoint::calls, 40L * count);
    // A label rectangle that is not empty proves the layout really ran, so the low count does not
    // come from skipped work.
    EXPECT_FALSE(IsRectEmpty(layer->GetShapeAt(count - 1)->Label().rect));
}

// Adding a shape replaces a label mode that its kind does not take and leaves the others alone: 9
// becomes 1 on a point and 11 on an arrow, while 14 on a rectangle and 0 on a point stay.
TEST_F(ShapeTest, LabelModeRuleOnAdd)
{
    auto* p = new Point(POINT{5, 5});
    p->Label().mode = 9;
    layer->AddShape(p);
    EXPECT_EQ(p->Label().mode, 1);
    Rect* arrow = AddRect(RectSubKind::Arrow, {0, 0}, {5, 5});
    arrow->Label().mode = 9;
    // The arrow is already in the layer when its mode is set, so attaching it again is what
    // applies the rule to the new value.
    arrow->AttachToLayer(layer);
    EXPECT_EQ(arrow->Label().mode, 11);
    auto* r = new Rect(RectSubKind::Rectangle, POINT{1, 1});
    r->Label().mode = 14;
    layer->AddShape(r);
    EXPECT_EQ(r->Label().mode, 14);
    auto* z = new Point(POINT{1, 1});
    z->Label().mode = 0;
    layer->AddShape(z);
    EXPECT_EQ(z->Label().mode, 0);
    std::uint8_t m = 9;
    ValidateLabelMode(&m, 7);
    EXPECT_EQ(m, 0);
    m = 9;
    ValidateLabelMode(&m, 15);
    EXPECT_EQ(m, 0);
}

TEST(ShapeFactory, UnknownCodesAreSkippedBySize)
{
    mtest::ResetMeasureDefaults();
    // Each record states 40 bytes, a size that includes its own two leading words. The reader must
    // end exactly at byte 40 and stay usable, so that one unknown shape does not cost the ones
    // after it.
    for (std::uint32_t code : {2u, 4u, 5u, 14u, 18u, 20u}) {
        std::vector<std::uint8_t> b(40 + 8, 0xEE);
        StreamWriter w(b.data());
        w.u32(40);
        w.u32(code);
        StreamReader in(b.data(), b.size());
        EXPECT_EQ(CreateShapeFromStream(in, 7), nullptr) << code;
        EXPECT_TRUE(in.ok());
        EXPECT_EQ(in.pos(), b.data() + 40) << code;
    }
    // A stated size of zero yields no shape, and the reader stops after the 4 bytes of the size
    // word.
    std::vector<std::uint8_t> zero(16, 0);
    StreamReader in(zero.data(), zero.size());
    EXPECT_EQ(CreateShapeFromStream(in, 7), nullptr);
    EXPECT_EQ(in.pos(), zero.data() + 4);
}

TEST(ShapeFactory, VersionThreeRecordKeepsDefaults)
{
    // A version 3 record carries no label mode or name, so both must keep what a fresh point has.
    // The fields written add up to 4 + 4 + 16 + 4 + 16 + 4 + 12 = 60 bytes, and the marker length
    // brings them to the stated 64.
    mtest::ResetMeasureDefaults();
    std::vector<std::uint8_t> b(64, 0);
    StreamWriter w(b.data());
    w.u32(64);
    w.u32(0);
    for (int v : {1, 2, 3, 4}) w.i32(v);
    w.i32(0);
    w.u32(0), w.i32(0), w.i32(0), w.u32(0xFF);
    w.i32(0);
    w.u32(0), w.u32(0), w.u32(0);
    w.i32(12); // markerLength right after the 60-byte common part
    StreamReader in(b.data(), b.size());
    std::unique_ptr<Shape> s(CreateShapeFromStream(in, 3));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Label().mode, KindStyles[StylePoint].label);
    EXPECT_EQ(s->Label().name[0], 0);
    EXPECT_EQ(static_cast<Point*>(s.get())->markerLength, 12);
    EXPECT_EQ(s->bounds.right, 3);
}

TEST(ShapeFactory, TruncatedRecordFailsAndNameEndsInField)
{
    mtest::ResetMeasureDefaults();
    Point p(POINT{3, 4});
    // Fills the name field to its last place, leaving no room for a terminator; after the round
    // trip the last character must have given way to a zero and the one before it must survive.
    for (int i = 0; i < 64; ++i) p.Label().name[i] = u'a';
    std::vector<std::uint8_t> b(201);
    StreamWriter w(b.data());
    p.Write(w, 0, 0);
    StreamReader in(b.data(), b.size());
    std::unique_ptr<Shape> s(CreateShapeFromStream(in, 7));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Label().name[63], 0);
    EXPECT_EQ(s->Label().name[62], u'a');
    // The cuts fall inside the second header word, in the middle of the record and one byte short
    // of its 201 bytes. Each must give no shape at all, not a partly filled one.
    for (std::size_t cut : {std::size_t(6), std::size_t(100), std::size_t(200)}) {
        StreamReader shortIn(b.data(), cut);
        EXPECT_EQ(CreateShapeFromStream(shortIn, 7), nullptr) << cut;
    }
}

TEST_F(ShapeTest, MovesStopAtTheBorderButOutsideShapesStayFree)
{
    Rect* r = AddRect(RectSubKind::Rectangle, {10, 10}, {110, 60});
    // The axes are limited separately: left would go to -40 and stops at 0, while top still makes
    // its full step from 10 to 5.
    r->MoveBy(-50, -5);
    EXPECT_EQ(r->bounds.left, 0);
    EXPECT_EQ(r->bounds.top, 5);
    Rect* out = AddRect(RectSubKind::Rectangle, {-50, 10}, {20, 40});
    out->MoveBy(5, 0);
    EXPECT_EQ(out->bounds.left, -45);
    out->MoveBy(-10, 0);
    EXPECT_EQ(out->bounds.left, -45); // cannot go further out
    mtest::EventRecorder rec;
    // A move by nothing must not tell the host of a change.
    r->MoveBy(0, 0);
    EXPECT_TRUE(rec.hostEvents.empty());
    // Handle 1 carries the left and top edges, and the target is brought to the image border, here
    // (0, 800). Top now lies below bottom, and the bounds are left in that order.
    r->MoveHandleTo(1, -100, 5000, 0);
    EXPECT_EQ(r->bounds.left, 0);
    EXPECT_EQ(r->bounds.top, 800);
    int right = r->bounds.right;
    // Handle 2 moves the top edge alone, so the 999 is ignored.
    r->MoveHandleTo(2, 999, 30, 0);
    EXPECT_EQ(r->bounds.right, right);
    EXPECT_EQ(r->bounds.left, 0);
    EXPECT_EQ(r->bounds.top, 30);
}

TEST_F(ShapeTest, SegmentHitToleranceFollowsZoom)
{
    Rect* h = AddRect(RectSubKind::Line, {100, 100}, {200, 100});
    // With a pen of no width the tolerance alone decides these hits. A flat line is hit within
    // half of it, because its box is widened to the tolerance about its middle: one pixel off hits
    // and two miss. The diagonal is measured by its distance instead, so 2.83 hits and 6 / sqrt 2
    // = 4.24 does not.
    h->Style().logpen.lopnWidth.x = 0;
    EXPECT_TRUE(h->HitTest(POINT{150, 101}));
    EXPECT_FALSE(h->HitTest(POINT{150, 102}));
    Rect* d = AddRect(RectSubKind::Line, {300, 300}, {400, 400});
    d->Style().logpen.lopnWidth.x = 0;
    EXPECT_TRUE(d->HitTest(POINT{348, 352})); // 2.83 beside the 45-degree line
    EXPECT_FALSE(d->HitTest(POINT{347, 353}));
    set->SetZoom(4, 1);
    EXPECT_FALSE(h->HitTest(POINT{150, 101})); // tolerance is 0.8 image pixels
    EXPECT_TRUE(h->HitTest(POINT{150, 100}));
    DRect hr;
    h->GetHandleRect(&hr, 1);
    // Handles keep their size on screen: 1.5 image pixels at zoom 4 are 6 screen pixels.
    EXPECT_DOUBLE_EQ(hr.right - hr.left, 1.5);
    EXPECT_EQ(h->Handles().HitTest(POINT{100, 100}, 1), 1);
}

TEST(ShapeGeometry, AngleBetweenLines)
{
    // Lines have no direction here: as vectors these two stand 135 degrees apart, but the answer
    // is the 45 degrees between the lines, and swapping the ends of one changes nothing.
    EXPECT_NEAR(AngleBetweenLines(0, 0, 0, 10, 0, 0, 10, -10), M_PI / 4, 1e-12);
    EXPECT_NEAR(AngleBetweenLines(0, 0, 0, 10, 10, -10, 0, 0), M_PI / 4, 1e-12);
    EXPECT_NEAR(AngleBetweenLines(0, 0, 10, 10, 0, 0, 10, -10), M_PI / 2, 1e-12);
    // Two upright lines are parallel and must give exactly 0, although neither has a finite slope.
    EXPECT_EQ(AngleBetweenLines(0, 0, 0, 5, 3, 0, 3, 9), 0);
    // Image y grows downwards, so a line going up to the right has a positive inclination.
    EXPECT_DOUBLE_EQ(LineInclination(POINT{0, 0}, POINT{10, -10}), M_PI / 4);
}

TEST_F(ShapeTest, MeansAndStandardDeviationOfSegments)
{
    // Supplies segment lengths directly, so the statistics can be checked without coordinates or a
    // layer.
    struct Segs : Point {
        std::vector<double> v;
        int GetSegmentCount() override { return static_cast<int>(v.size()); }
        bool GetSegmentLength(int i, double* out) override
        {
            *out = v[static_cast<std::size_t>(i)];
            return true;
        }
    } s;
    double m;
    EXPECT_FALSE(s.Values().GetMeanSegmentLength(&m));
    s.v = {1};
    // One value has a mean but no spread, as the deviation divides by the count less one.
    EXPECT_FALSE(s.Values().GetSegmentLengthStdDev(&m));
    s.v = {1, 2, 3};
    ASSERT_TRUE(s.Values().GetSegmentLengthStdDev(&m));
    // The mean is 2 and the squared differences sum to 2; divided by 3 - 1 that gives 1. Dividing
    // by 3 would give about 0.82.
    EXPECT_DOUBLE_EQ(m, 1);
}

TEST_F(ShapeTest, PointHitAndDrag)
{
    auto* p = new Point(POINT{100, 100});
    p->markerLength = 8;
    layer->AddShape(p);
    // The marker's reach is in image pixels and includes its end, so 8 hits and 9 misses at either
    // zoom.
    for (int zoom : {1, 3}) {
        set->SetZoom(zoom, 1);
        EXPECT_TRUE(p->HitTest(POINT{108, 100}));
        EXPECT_FALSE(p->HitTest(POINT{109, 100}));
    }
    mtest::EventRecorder rec;
    // A drag to where the point already is reports nothing; the next one is stopped at x 1000 and
    // reports once.
    p->MoveHandleTo(1, 100, 100, 0);
    EXPECT_TRUE(rec.hostEvents.empty());
    p->MoveHandleTo(1, 2000, 50, 0);
    EXPECT_EQ(p->bounds.left, 1000);
    EXPECT_EQ(p->bounds.right, 1000);
    EXPECT_EQ(rec.Codes(), std::vector<int>{12});
}

TEST_F(ShapeTest, RectFamilyEditsAndCreation)
{
    Rect* hl = AddRect(RectSubKind::HLine, {10, 10}, {10, 10});
    hl->TrackCreatePoint(POINT{50, 70}, 0);
    EXPECT_EQ(hl->bounds.bottom, 10);
    mtest::EventRecorder rec;
    // Only y is to be taken, so the 60 is ignored and right stays 50. A horizontal line keeps its
    // height too, yet the call succeeds and reports one change.
    EXPECT_TRUE(hl->SetPointFromProperty(1, POINT{60, 90}, 'Y'));
    EXPECT_EQ(hl->bounds.right, 50);
    EXPECT_EQ(hl->bounds.bottom, 10);
    EXPECT_EQ(rec.Codes(), std::vector<int>{12});
    Rect* r = AddRect(RectSubKind::Rectangle, {10, 10}, {10, 10});
    // Control holds the new side level and Shift holds it upright. Each call works from the
    // starting corner, which is why right falls back from 50 to 10 in the second.
    r->TrackCreatePoint(POINT{50, 70}, MK_CONTROL);
    EXPECT_EQ(r->bounds.bottom, 10);
    EXPECT_EQ(r->bounds.right, 50);
    r->TrackCreatePoint(POINT{60, 70}, MK_SHIFT);
    EXPECT_EQ(r->bounds.right, 10);
    EXPECT_EQ(r->bounds.bottom, 70);

    Rect* e = AddRect(RectSubKind::Ellipse, {10, 10}, {10, 60});
    double v;
    ASSERT_TRUE(e->GetPerimeter(&v));
    EXPECT_DOUBLE_EQ(v, 100);
    EXPECT_FALSE(e->GetEccentricity(&v));
    ASSERT_TRUE(e->GetArea(&v));
    EXPECT_EQ(v, 0);
}

TEST_F(ShapeTest, OutlineAndFilledHits)
{
    Rect* r = AddRect(RectSubKind::Rectangle, {100, 100}, {200, 200});
    Rect* e = AddRect(RectSubKind::Ellipse, {300, 100}, {500, 300});
    r->Style().logpen.lopnWidth.x = 0;
    e->Style().logpen.lopnWidth.x = 0;
    // Without a brush only the outline can be hit; with one the inside counts as well.
    r->Style().bBrush = e->Style().bBrush = 0;
    EXPECT_TRUE(r->HitTest(POINT{101, 150}));
    EXPECT_FALSE(r->HitTest(POINT{150, 150}));
    EXPECT_TRUE(e->HitTest(POINT{301, 200}));
    EXPECT_FALSE(e->HitTest(POINT{400, 200}));
    r->Style().bBrush = e->Style().bBrush = 1;
    EXPECT_TRUE(r->HitTest(POINT{150, 150}));
    EXPECT_TRUE(e->HitTest(POINT{400, 200}));
    // This point is inside the bounding box but about 134 from the centre, beyond the radius of
    // 100, so a filled ellipse must not go by its box.
    EXPECT_FALSE(e->HitTest(POINT{305, 105}));
}

TEST_F(ShapeTest, DimensionLineOnItsMeasuredLineAndOutsideTheImage)
{
    Rect* d = AddRect(RectSubKind::Line3P, {100, 100}, {200, 200});
    d->Style().logpen.lopnWidth.x = 0;
    // The third point completes the shape, and a further one is refused. It lies on the measured
    // line itself, so the dimension line coincides with it.
    EXPECT_TRUE(d->AddCreatePoint(POINT{150, 150}, 0));
    EXPECT_FALSE(d->AddCreatePoint(POINT{1, 1}, 0));
    EXPECT_EQ(d->GetHandleCount(), 3);
    EXPECT_TRUE(d->HitTest(POINT{150, 150}));
    EXPECT_FALSE(d->HitTest(POINT{100, 80})); // no extension lines
    // With the third point outside the image the move is not held at the border: both the bounds
    // and this point shift by the full 500.
    d->thirdPoint = POINT{2000, 100};
    d->MoveBy(-500, 0);
    EXPECT_EQ(d->bounds.left, -400);
    EXPECT_EQ(d->thirdPoint.x, 1500);
}

} // namespace

TEST(ShapeFactory, CoordinatesAtTheInt32LimitsAreBroughtWithinRangeOnRead)
{
    // A damaged or made-up layer file with a point and an ellipse at the limits of 32 bits:
    // their label anchors and hit tests added and halved such numbers and overflowed.
    mtest::ResetMeasureDefaults();
    constexpr std::int32_t hi = INT32_MAX, lo = INT32_MIN, m = MaxFileCoordinate;
    Point point(POINT{0, 0});
    point.bounds = {hi, lo, hi, lo};
    point.Label().offset = {hi, lo};
    point.markerLength = hi;
    Rect ellipse(RectSubKind::Ellipse, POINT{0, 0});
    ellipse.bounds = {hi - 1, lo, hi, lo + 1};
    ellipse.Label().offset = {hi, hi};
    std::vector<std::uint8_t> b(512);
    StreamWriter w(b.data());
    point.Write(w, 0, 0);
    ellipse.Write(w, 0, 0);
    StreamReader in(b.data(), b.size());
    // The two declarators are evaluated from left to right, so the point is read before the
    // ellipse, in the order they were written.
    std::unique_ptr<Shape> p(CreateShapeFromStream(in, 7)), e(CreateShapeFromStream(in, 7));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(e, nullptr);

    EXPECT_EQ(p->bounds.left, m);
    EXPECT_EQ(p->bounds.top, -m);
    EXPECT_EQ(p->Label().offset.y, -m);
    EXPECT_EQ(static_cast<Point*>(p.get())->markerLength, m);
    POINT anchor{};
    EXPECT_EQ(p->GetLabelAnchor(&anchor), 6);
    EXPECT_EQ(anchor.x, 2 * m);           // bounds.left + labelOffset.x, at zoom 1
    EXPECT_EQ(anchor.y, -3 * m);          // bounds.top + labelOffset.y - markerLength
    // The origin is m away on each axis, so the hit goes by the axes and not by the straight
    // distance, which would be m times sqrt 2.
    EXPECT_TRUE(p->HitTest(POINT{0, 0})); // within the marker's length of the clamped centre
    EXPECT_FALSE(p->HitTest(POINT{-m - 1, 0}));

    // hi - 1 and hi both come back as m, so the ellipse shrinks to no size and its centre is (m,
    // -m).
    EXPECT_EQ(e->bounds.left, m);
    EXPECT_EQ(e->bounds.right, m);
    EXPECT_EQ(e->bounds.top, -m);
    EXPECT_EQ(e->bounds.bottom, -m);
    EXPECT_EQ(e->GetLabelAnchor(&anchor), 5);
    EXPECT_EQ(anchor.x, 2 * m); // the centre plus the offset
    EXPECT_EQ(anchor.y, 0);
    EXPECT_FALSE(e->HitTest(POINT{0, 0}));

    // The shapes of many points: each point, offset and length at a limit. Their anchors and
    // hit tests add, average and subtract these; every coordinate read must come back within
    // the bound, and the anchors computed by hand below are what the clamped points make.
    const POINT hiLo{hi, lo}, hiHi{hi, hi}, loLo{lo, lo};
    Angle threePoint(ThreePointAngle, POINT{0, 0});
    threePoint.points[0] = hiHi;
    threePoint.points[1] = hiLo;
    threePoint.points[2] = loLo;
    threePoint.Label().offset = hiLo;
    Angle twoLine(TwoLineAngle, POINT{0, 0});
    std::fill(std::begin(twoLine.points), std::end(twoLine.points), hiLo);
    twoLine.fourthPoint = loLo;
    twoLine.pointCount = 4;
    twoLine.Label().offset = hiHi;
    Circle diameter(CircleSubKind::DiameterCircle, POINT{0, 0});
    diameter.points[0] = diameter.points[1] = diameter.points[2] = hiHi;
    diameter.pointCount = 2;
    diameter.Label().offset = loLo;
    Circle pair(CircleSubKind::TwoCircles3P, POINT{0, 0});
    pair.points[0] = pair.points2[0] = hiLo;
    pair.points[1] = pair.points2[1] = hiHi;
    pair.points[2] = pair.points2[2] = loLo;
    pair.pointCount = 6;
    pair.valueOffsets[0] = pair.valueOffsets[1] = hiLo;
    Line2 parallels(Line2SubKind::TwoParallels, POINT{0, 0});
    for (int i = 0; i < 8; ++i) parallels.points[i] = i % 2 ? loLo : hiHi;
    parallels.pointCount = 8;
    parallels.valueOffset = hiHi;
    parallels.logpenX.lopnWidth = hiHi;
    Poly polygon(PolyPolygon, POINT{0, 0});
    // The point array is separate from the shape object, so count and capacity have to match the
    // three entries placed in it.
    polygon.points = new POINT[3]{hiLo, hiHi, loLo};
    polygon.pointCount = polygon.capacity = 3;
    polygon.Label().offset = hiHi;
    Scalebar bar;
    bar.bounds = {hi, lo, hi, lo};
    bar.lengthPixels = hi;
    // The order here is the order of the records, and the casts by index below depend on it.
    Shape* const written[] = {&threePoint, &twoLine, &diameter, &pair, &parallels, &polygon, &bar};
    std::vector<std::uint8_t> many(4096);
    StreamWriter mw(many.data());
    for (Shape* s : written) s->Write(mw, 0, 0);
    StreamReader min(many.data(), many.size());
    std::vector<std::unique_ptr<Shape>> read;
    for (Shape* s : written) {
        read.emplace_back(CreateShapeFromStream(min, 7));
        // Stops on a missing shape, since the code below casts and uses all seven by index.
        ASSERT_NE(read.back(), nullptr) << "kind " << s->GetKind();
    }
    const auto inBound = [m](POINT q) { return q.x >= -m && q.x <= m && q.y >= -m && q.y <= m; };
    const auto* a3 = static_cast<Angle*>(read[0].get());
    const auto* a4 = static_cast<Angle*>(read[1].get());
    const auto* cd = static_cast<Circle*>(read[2].get());
    const auto* c2 = static_cast<Circle*>(read[3].get());
    const auto* l2 = static_cast<Line2*>(read[4].get());
    const auto* pg = static_cast<Poly*>(read[5].get());
    const auto* sb = static_cast<Scalebar*>(read[6].get());
    std::vector<POINT> all(std::begin(a3->points), std::end(a3->points));
    all.insert(all.end(), std::begin(a4->points), std::end(a4->points));
    all.push_back(a4->fourthPoint);
    for (const Circle* c : {cd, c2}) {
        all.insert(all.end(), std::begin(c->points), std::end(c->points));
        all.insert(all.end(), std::begin(c->points2), std::end(c->points2));
        all.insert(all.end(), std::begin(c->valueOffsets), std::end(c->valueOffsets));
    }
    all.insert(all.end(), std::begin(l2->points), std::end(l2->points));
    all.push_back(l2->valueOffset);
    all.push_back(l2->logpenX.lopnWidth);
    // Must hold before three points are taken from the array that was read.
    ASSERT_EQ(pg->pointCount, 3);
    all.insert(all.end(), pg->points, pg->points + 3);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(inBound(all[i])) << "point " << i << ": " << all[i].x << ", " << all[i].y;
    // Exact values with their signs, because a coordinate wrongly set to 0 would also pass the
    // range check above.
    EXPECT_EQ(a3->points[1].x, m);
    EXPECT_EQ(a3->points[1].y, -m);
    EXPECT_EQ(a4->fourthPoint.x, -m);
    EXPECT_EQ(c2->points2[1].y, m);
    EXPECT_EQ(l2->points[7].x, -m);
    EXPECT_EQ(pg->points[2].y, -m);
    EXPECT_EQ(sb->lengthPixels, m);

    EXPECT_EQ(read[0]->GetLabelAnchor(&anchor), 3);
    EXPECT_EQ(anchor.x, 2 * m); // the vertex plus the offset
    EXPECT_EQ(anchor.y, -2 * m);
    EXPECT_EQ(read[2]->GetLabelAnchor(&anchor), 6);
    EXPECT_EQ(anchor.x, 0); // the diameter's middle (m, m) plus the offset (-m, -m)
    EXPECT_EQ(anchor.y, 0);
    EXPECT_EQ(read[5]->GetLabelAnchor(&anchor), 2);
    EXPECT_EQ(anchor.x, 2 * m); // the first point plus the offset
    EXPECT_EQ(anchor.y, 0);
    // A click far from every clamped point hits none; the anchors and part tests of the
    // others run to their end.
    for (const auto& s : read) {
        POINT at{};
        s->GetLabelAnchor(&at);
        // Only that these calls finish matters, so their results are dropped; the label anchor can
        // lie as far out as twice the bound.
        s->HitTest(at);
        s->HitTestPart(POINT{m, m});
        // The extra 7 puts the point off the line y = -x, which runs through the clamped corner
        // (m, -m).
        EXPECT_FALSE(s->HitTest(POINT{-m / 2, m / 2 + 7})) << "kind " << s->GetKind();
    }
}
