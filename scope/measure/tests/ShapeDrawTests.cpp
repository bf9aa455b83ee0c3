// Pixels of the new shapes on both render paths, in memory bitmaps.
#include "MeasureTestSupport.h"
#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Line2.h"
#include "measure/MeasureDraw.h"
#include "measure/Poly.h"
#include "measure/Scalebar.h"
#include "measure/ShapePainters.h"
#include "measure/Text.h"
#include "ui/testing/GuiTest.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <typeinfo>

namespace {

class ShapeDrawTest : public mtest::SetFixture {
protected:
    void SetUp() override
    {
        SetFixture::SetUp();
        layer = set->AddLayer(L"d");
        set->SetCurrentLayer(0);
    }
    // Paints on white with the GDI path (d2d false) or the graphics-context path.
    static wxImage Paint(int w, int h, bool d2d, const std::function<void(wxDC&, wxGraphicsContext*)>& f)
    {
        wxBitmap bmp(w, h, 24);
        {
            wxMemoryDC dc(bmp);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            if (d2d) {
                std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
                f(dc, gc.get());
            } else {
                f(dc, nullptr);
            }
        }
        return bmp.ConvertToImage();
    }
    static bool Dark(const wxImage& img, int x, int y)
    {
        return img.GetRed(x, y) < 160 || img.GetGreen(x, y) < 160 || img.GetBlue(x, y) < 160;
    }
    static int CountDark(const wxImage& img, int l, int t, int r, int b)
    {
        int n = 0;
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x) n += Dark(img, x, y) ? 1 : 0;
        return n;
    }
    CLayer* layer = nullptr;
};

TEST_F(ShapeDrawTest, TwoLineAngleExtensionsReachTheIntersection)
{
    auto* a = new Angle(TwoLineAngle, POINT{50, 100});
    layer->AddShape(a);
    a->points[1] = POINT{100, 100};
    a->AddCreatePoint(POINT{150, 150}, 0);
    a->AddCreatePoint(POINT{150, 200}, 0);
    a->Style().logpen = LOGPEN{PS_SOLID, {1, 0}, 0x0000FF};
    a->Label().mode = 0;
    auto paint = [&] {
        return Paint(300, 300, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*a).Draw(*a, &dc, {1}); });
    };
    wxImage img = paint();
    EXPECT_GT(CountDark(img, 105, 99, 145, 101), 5);  // line 1 extended to x 150
    EXPECT_GT(CountDark(img, 149, 105, 151, 145), 5); // line 2 extended up to y 100
    EXPECT_EQ(CountDark(img, 160, 99, 299, 101), 0);  // not beyond the intersection

    // Crossing segments: no extension.
    a->points[0] = POINT{50, 100};
    a->points[1] = POINT{250, 100};
    a->points[2] = POINT{150, 50};
    a->fourthPoint = POINT{150, 200};
    img = paint();
    EXPECT_EQ(CountDark(img, 0, 0, 299, 45), 0);

    // Intersection outside the image: none either.
    a->points[1] = POINT{100, 100};
    a->points[2] = POINT{150, 150};
    set->SetImageRect(RECT{0, 0, 120, 300});
    img = paint();
    EXPECT_EQ(CountDark(img, 105, 99, 145, 101), 0);
}

TEST_F(ShapeDrawTest, TextRectangleClipsOnlyOnTheGdiPath)
{
    auto* t = new Text(POINT{50, 50});
    layer->AddShape(t);
    t->SetText(L"WWW");
    t->logfont.lfHeight = -20;
    t->textColor = 0;
    t->Style().bPen = 0;
    t->Style().bBrush = 0;
    for (bool d2d : {false, true}) {
        wxImage img = Paint(200, 120, d2d, [&](wxDC& dc, wxGraphicsContext* gc) {
            if (gc) {
                SolidColorBrush b;
                PainterOf(*t).DrawD2D(*t, gc, &b, 1);
            } else {
                PainterOf(*t).Draw(*t, &dc, {1});
            }
        });
        if (d2d)
            EXPECT_GT(CountDark(img, 40, 40, 199, 119), 20);
        else
            EXPECT_EQ(CountDark(img, 0, 0, 199, 119), 0);
    }
}

TEST_F(ShapeDrawTest, TextLinesAlignAndFrameFollowsThePen)
{
    auto* t = new Text(POINT{10, 10});
    layer->AddShape(t);
    t->bounds = RECT{10, 10, 190, 110};
    t->SetText(L"I\r\nIIIIIIII");
    t->logfont.lfHeight = -16;
    t->textColor = 0;
    t->textFormat = 2;
    t->Style().bBrush = 0;
    t->Style().bPen = 0;
    t->Style().logpen = LOGPEN{PS_SOLID, {1, 0}, 0xFF0000};
    auto rightmost = [](const wxImage& img, int t0, int b0) {
        int best = -1;
        for (int y = t0; y <= b0; ++y)
            for (int x = 0; x < img.GetWidth(); ++x)
                if (Dark(img, x, y)) best = std::max(best, x);
        return best;
    };
    wxImage img = Paint(200, 120, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*t).Draw(*t, &dc, {1}); });
    // No frame without the pen flag, but the text keeps the inset of 2.
    EXPECT_EQ(CountDark(img, 10, 10, 190, 10), 0);
    int lineHeight = 0;
    for (int y = 12; y < 60 && !lineHeight; ++y)
        if (CountDark(img, 12, y, 188, y) == 0 && CountDark(img, 12, 12, 188, y) > 0) lineHeight = y - 12;
    ASSERT_GT(lineHeight, 0);
    int r1 = rightmost(img, 12, 12 + lineHeight - 1), r2 = rightmost(img, 12 + lineHeight + 2, 60);
    EXPECT_LE(r1, 188);
    EXPECT_GE(r1, 180);
    EXPECT_NEAR(r1, r2, 3); // both lines end at the right edge
    t->Style().bPen = 1;
    img = Paint(200, 120, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*t).Draw(*t, &dc, {1}); });
    EXPECT_GT(CountDark(img, 20, 10, 180, 10), 100);
}

TEST_F(ShapeDrawTest, RotatedScalebarStandsAboutItsAnchor)
{
    auto* s = new Scalebar();
    layer->AddShape(s);
    s->lengthPixels = 100;
    s->bounds = RECT{150, 150, 150, 150};
    s->flags = 1 | 2; // transparent, normal weight
    s->Style().logpen = LOGPEN{PS_SOLID, {2, 0}, 0x0000FF};
    s->textColor = 0xFF0000;
    s->fontSize = 10;
    s->orientation = 1;
    EXPECT_FALSE(s->HitTest(POINT{165, 150})); // no text extent before a paint
    wxImage img = Paint(300, 300, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*s).Draw(*s, &dc, {1}); });
    auto red = [&](int x, int y) { return img.GetRed(x, y) > 200 && img.GetGreen(x, y) < 80; };
    int vertical = 0, horizontal = 0;
    for (int y = 105; y <= 195; ++y) vertical += red(150, y) || red(149, y) || red(151, y);
    for (int x = 105; x <= 140; ++x) horizontal += red(x, 150);
    EXPECT_GT(vertical, 80);
    EXPECT_EQ(horizontal, 0);
    EXPECT_GT(s->textWidth, 0);
    // The text sits to the right of a bar turned clockwise and is now hittable.
    EXPECT_TRUE(s->HitTest(POINT{150 + 2 + s->textHeight / 2, 150}));
}

TEST_F(ShapeDrawTest, ArcRunsThroughItsMiddlePointOnBothPaths)
{
    auto* arc = new Circle(CircleSubKind::Arc3P, POINT{200, 110});
    layer->AddShape(arc);
    arc->AddCreatePoint(POINT{110, 200}, 0);
    arc->AddCreatePoint(POINT{20, 110}, 0);
    arc->Label().mode = 0;
    arc->Style().logpen = LOGPEN{PS_SOLID, {2, 0}, 0x000000};
    for (bool d2d : {false, true}) {
        wxImage img = Paint(230, 230, d2d, [&](wxDC& dc, wxGraphicsContext* gc) {
            if (gc) {
                SolidColorBrush b;
                PainterOf(*arc).DrawD2D(*arc, gc, &b, 1);
            } else {
                PainterOf(*arc).Draw(*arc, &dc, {1});
            }
        });
        EXPECT_GT(CountDark(img, 105, 195, 115, 202), 0) << d2d; // through point 2 below the centre
        EXPECT_EQ(CountDark(img, 30, 0, 190, 100), 0) << d2d;    // not over the top
    }
}

TEST_F(ShapeDrawTest, GuideLinesAndFallbackPolylines)
{
    // A perpendicular whose foot falls beyond line 1 gets a guide line to its nearer end.
    auto* v = new Line2(Line2SubKind::Vertical3P, POINT{50, 100});
    layer->AddShape(v);
    v->AddCreatePoint(POINT{100, 100}, 0);
    v->AddCreatePoint(POINT{200, 160}, 0);
    ASSERT_EQ(v->points[3].x, 200);
    v->Label().mode = 0;
    v->bPenX = 1;
    v->logpenX = LOGPEN{PS_SOLID, {1, 0}, 0xFF0000};
    v->Style().logpen = LOGPEN{PS_SOLID, {1, 0}, 0x0000FF};
    wxImage img = Paint(300, 300, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*v).Draw(*v, &dc, {1}); });
    auto blue = [&](int x, int y) { return img.GetBlue(x, y) > 200 && img.GetRed(x, y) < 80; };
    int guide = 0;
    for (int x = 110; x <= 190; ++x) guide += blue(x, 100);
    EXPECT_GT(guide, 70);
    v->bPenX = 0;
    img = Paint(300, 300, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*v).Draw(*v, &dc, {1}); });
    guide = 0;
    for (int x = 110; x <= 190; ++x) guide += blue(x, 100);
    EXPECT_EQ(guide, 0);

    // Collinear points of a three-point circle draw the polyline through them.
    auto* c = new Circle(CircleSubKind::Circle3P, POINT{20, 20});
    layer->AddShape(c);
    c->AddCreatePoint(POINT{60, 60}, 0);
    c->AddCreatePoint(POINT{100, 100}, 0);
    c->Label().mode = 0;
    c->Style().bBrush = 0;
    c->Style().logpen = LOGPEN{PS_SOLID, {1, 0}, 0x000000};
    img = Paint(150, 150, false, [&](wxDC& dc, wxGraphicsContext*) { PainterOf(*c).Draw(*c, &dc, {1}); });
    EXPECT_TRUE(Dark(img, 40, 40));
    EXPECT_TRUE(Dark(img, 80, 80));
    EXPECT_EQ(CountDark(img, 0, 110, 149, 149), 0);
}

TEST_F(ShapeDrawTest, ShapesReadAtTheInt32LimitsDrawNothingIntoTheView)
{
    // Shapes at the right-hand end of 32 bits, read from a layer file: the ends of a point and
    // a line had wrapped round to the far left, across the whole view.
    Point point(POINT{0, 0});
    point.bounds = {INT32_MAX - 5, 50, INT32_MAX - 5, 50};
    point.markerLength = 16;
    Rect line(RectSubKind::Line, POINT{0, 0});
    line.bounds = {INT32_MAX - 2, 100, INT32_MAX, 100};
    // The shapes of many points there too, with their labels: an angle, a circle through
    // three points, a pair of parallels, a polygon and a scale bar.
    const POINT near[] = {{INT32_MAX - 5, 50}, {INT32_MAX, 100}, {INT32_MAX - 5, 140}, {INT32_MAX - 1, 60}};
    Angle angle(TwoLineAngle, POINT{0, 0});
    std::copy(near, near + 3, angle.points);
    angle.fourthPoint = near[3];
    angle.pointCount = 4;
    Circle circle(CircleSubKind::Circle3P, POINT{0, 0});
    std::copy(near, near + 3, circle.points);
    circle.pointCount = 3;
    Line2 parallels(Line2SubKind::TwoParallels, POINT{0, 0});
    for (int i = 0; i < 8; ++i) parallels.points[i] = near[i % 4];
    parallels.pointCount = 8;
    Poly polygon(PolyPolygon, POINT{0, 0});
    polygon.points = new POINT[3]{near[0], near[1], near[2]};
    polygon.pointCount = polygon.capacity = 3;
    Scalebar bar;
    bar.bounds = {INT32_MAX - 4, 70, INT32_MAX - 4, 70};
    bar.lengthPixels = INT32_MAX;
    Shape* const written[] = {&point, &line, &angle, &circle, &parallels, &polygon, &bar};
    for (Shape* s : written) s->Label().mode = 1;
    std::vector<std::uint8_t> b(4096);
    StreamWriter w(b.data());
    for (Shape* s : written) s->Write(w, 0, 0);
    StreamReader in(b.data(), b.size());
    for (int i = 0; i < int(std::size(written)); ++i) {
        Shape* s = CreateShapeFromStream(in, 7);
        ASSERT_NE(s, nullptr);
        layer->AddShape(s);
        for (bool d2d : {false, true}) {
            const wxImage img = Paint(200, 150, d2d, [&](wxDC& dc, wxGraphicsContext* gc) {
                if (gc) {
                    SolidColorBrush brush;
                    PainterOf(*s).DrawD2D(*s, gc, &brush, 1);
                } else {
                    PainterOf(*s).Draw(*s, &dc, {1});
                }
            });
            EXPECT_EQ(CountDark(img, 0, 0, 199, 149), 0) << "shape " << i << (d2d ? ", graphics context" : ", GDI");
        }
    }
}

TEST_F(ShapeDrawTest, PaintedBoxHoldsEveryPixelTheShapeDraws)
{
    // A paint of part of the view leaves out shapes by the box noted at their last paint, and
    // an edit repaints the box measured before and after it: a pixel outside it would stay
    // behind on the screen. Every class, labelled with name and value, wide pens, selected
    // with handles shown, at two zooms.
    set->calibration = 0;
    auto* point = new Point(POINT{300, 200});
    auto* line = new Rect(RectSubKind::Line, POINT{120, 90});
    line->bounds.right = 330, line->bounds.bottom = 260;
    auto* arrow = new Rect(RectSubKind::Arrow, POINT{80, 300});
    arrow->bounds.right = 200, arrow->bounds.bottom = 200;
    auto* box = new Rect(RectSubKind::Rectangle, POINT{200, 120});
    box->bounds.right = 260, box->bounds.bottom = 180;
    auto* ellipse = new Rect(RectSubKind::Ellipse, POINT{100, 120});
    ellipse->bounds.right = 190, ellipse->bounds.bottom = 170;
    auto* angle = new Angle(TwoLineAngle, POINT{0, 0});
    const POINT near[] = {{150, 150}, {250, 200}, {150, 250}, {260, 120}};
    std::copy(near, near + 3, angle->points);
    angle->fourthPoint = near[3];
    angle->pointCount = 4;
    auto* circle = new Circle(CircleSubKind::Circle3P, POINT{0, 0});
    std::copy(near, near + 3, circle->points);
    circle->pointCount = 3;
    auto* parallels = new Line2(Line2SubKind::TwoParallels, POINT{0, 0});
    for (int i = 0; i < 8; ++i) parallels->points[i] = POINT{near[i % 4].x + 10 * i, near[i % 4].y};
    parallels->pointCount = 8;
    parallels->logpenX.lopnWidth.x = 11;
    auto* polygon = new Poly(PolyPolygon, POINT{0, 0});
    polygon->points = new POINT[3]{{60, 60}, {140, 80}, {90, 150}};
    polygon->pointCount = polygon->capacity = 3;
    auto* text = new Text(POINT{220, 240});
    text->bounds.right = 300, text->bounds.bottom = 290;
    text->SetText(L"Wide text\r\nand a second line");
    text->Style().bPen = 1;
    auto* bar = new Scalebar;
    bar->bounds = {40, 280, 40, 280};
    bar->lengthPixels = 120;
    Shape* const shapes[] = {point, line, arrow, box, ellipse, angle, circle, parallels, polygon, text, bar};
    // Each in a layer of its own, only its layer shown while it is drawn.
    std::vector<CLayer*> layers;
    for (Shape* s : shapes) {
        s->Style().logpen.lopnWidth.x = 7;
        layers.push_back(set->AddLayer(nullptr));
        layers.back()->AddShape(s);
    }
    set->selection->showHandles = 1;
    for (auto [n, d] : {std::pair{1, 1}, std::pair{2, 1}}) {
        set->SetZoom(n, d);
        for (Shape* s : shapes) {
            SCOPED_TRACE(testing::Message() << "zoom " << n << "/" << d << ", kind " << s->GetKind());
            set->selection->Select(s, 0, 0);
            for (CLayer* l : set->layers) l->visible = l == s->owner;
            // Drawn at an offset, so that ink left of and above the image shows too.
            constexpr int shift = 60;
            const wxImage img =
                Paint(800 * n + 2 * shift, 700 * n + 2 * shift, false, [&](wxDC& dc, wxGraphicsContext*) {
                    dc.SetDeviceOrigin(shift, shift);
                    RenderLayerSet(*set, &dc, 0, 0, 0, 0);
                });
            ASSERT_TRUE(s->painted.known);
            const RECT noted = s->painted.box;
            const RECT measured = MeasurePaintedBox(*s);
            EXPECT_EQ(measured.left, noted.left);
            EXPECT_EQ(measured.bottom, noted.bottom);
            int inked = 0;
            RECT ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (int y = 0; y < img.GetHeight(); ++y)
                for (int x = 0; x < img.GetWidth(); ++x) {
                    if (img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 255 && img.GetBlue(x, y) == 255) continue;
                    ++inked;
                    ink.left = std::min<LONG>(ink.left, x - shift);
                    ink.top = std::min<LONG>(ink.top, y - shift);
                    ink.right = std::max<LONG>(ink.right, x - shift + 1);
                    ink.bottom = std::max<LONG>(ink.bottom, y - shift + 1);
                }
            ASSERT_GT(inked, 0);
            EXPECT_LE(noted.left, ink.left);
            EXPECT_LE(noted.top, ink.top);
            EXPECT_GE(noted.right, ink.right);
            EXPECT_GE(noted.bottom, ink.bottom);
            // ... and not much more than the ink: a box of the whole view would repaint it all.
            // (A text box notes its lines whole where it shows them cut at its frame.)
            if (s == text) continue;
            const int slack = 7 * n + 3 + HandleHalfSize + 12;
            EXPECT_GE(noted.left, ink.left - slack);
            EXPECT_GE(noted.top, ink.top - slack);
            EXPECT_LE(noted.right, ink.right + slack);
            EXPECT_LE(noted.bottom, ink.bottom + slack);
        }
    }
}

TEST_F(ShapeDrawTest, ScaleBarLongerThanAFileCoordinateIsNotLaidOut)
{
    // A scale bar's length from metres and the layer's calibration (both read from a file):
    // its ends are found by adding that length to its place in 32 bits, which a length near
    // 2^31 overflowed. One within the bound is laid out as long as it is.
    set->calibration = 1e6; // pixels a metre
    auto* bar = new Scalebar;
    bar->bounds = {MaxFileCoordinate, 50, MaxFileCoordinate, 50};
    bar->lengthPixels = 0;
    layer->AddShape(bar);
    RECT r{1, 1, 1, 1};
    bar->lengthMetres = 2147.4; // 2,147,400,000 pixels, 2^31 less 83,648
    ScalebarPainter().GetLayoutRect(*bar, &r, nullptr);
    EXPECT_TRUE(IsRectEmpty(r));
    bar->lengthMetres = 0.001; // 1000 pixels
    ScalebarPainter().GetLayoutRect(*bar, &r, nullptr);
    EXPECT_GE(r.right - r.left, 1000);
    EXPECT_LT(r.right - r.left, 1100);
}

} // namespace

// A shape of a code no class draws: what a new class would be before its painter is written.
class UnpaintedShape final : public Shape {
public:
    UnpaintedShape() : Shape(4) {}
    Shape* Clone(CLayer*) override { return nullptr; }
    int GetStreamSize() override { return CommonPartSize; }
};

TEST(ShapePainterTable, EveryKindFindsThePainterOfItsClassAndNoOtherCodeHasOne)
{
    const POINT at{10, 10};
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.emplace_back(new Point(at));
    for (RectSubKind k :
         {RectSubKind::Rectangle, RectSubKind::Ellipse, RectSubKind::Line, RectSubKind::VLine, RectSubKind::HLine,
          RectSubKind::Arrow, RectSubKind::Line3P, RectSubKind::VLine3P, RectSubKind::HLine3P})
        shapes.emplace_back(new Rect(k, at));
    for (AngleSubKind k : {ThreePointAngle, TwoLineAngle}) shapes.emplace_back(new Angle(k, at));
    for (int k = 0; k <= 6; ++k) shapes.emplace_back(new Circle(static_cast<CircleSubKind>(k), at));
    for (int k = 0; k <= 3; ++k) shapes.emplace_back(new Line2(static_cast<Line2SubKind>(k), at));
    for (PolyKind k : {PolyPolygon, PolyCurve1, PolyCurve2, PolyLineMulti}) shapes.emplace_back(new Poly(k, at));
    shapes.emplace_back(new Text(at));
    shapes.emplace_back(new Scalebar());

    std::set<int> kindsSeen;
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << "kind " << s->GetKind() << ", code " << s->streamCode);
        kindsSeen.insert(s->GetKind());
        const ShapePainter* byKind = PainterOfKind(s->GetKind());
        ASSERT_NE(byKind, nullptr);
        EXPECT_TRUE(byKind->Draws(*s));
        EXPECT_EQ(&PainterOf(*s), byKind);
        // A painter of another class refuses the shape.
        for (const auto& other : shapes)
            if (typeid(*other) != typeid(*s)) EXPECT_FALSE(PainterOf(*other).Draws(*s));
    }
    // Every kind a shape can have was made above, and only those have a painter.
    const std::set<int> kinds{KindPoint,   KindAngle,      KindLine,       KindRectangle,     KindEllipse,
                              KindPolygon, KindText,       KindParallel,   KindPerpendicular, KindCircle,
                              KindArc,     KindAnnulus,    KindTwoCircles, KindTwoParallels,  KindScalebar,
                              KindCurve,   KindMultiCurve, KindArrow,      KindMultiLine};
    EXPECT_EQ(kindsSeen, kinds);
    for (int code = -2; code <= 21; ++code) EXPECT_EQ(PainterOfKind(code) != nullptr, kinds.count(code) == 1) << code;
}

TEST(ShapePainterTable, AShapeOfACodeWithoutAPainterStopsTheProgram)
{
    UnpaintedShape s;
    EXPECT_DEATH(PainterOf(s), "no painter for a shape of code 4");
}
