/*
 * Checks the figures and texts that measuring yields: the rows a pair of shapes or one shape adds
 * to a MeasureResults, the shortened texts of a layer's row, and the geometry functions on plain
 * points. The fixture makes a new layer for each test; its helpers build a shape, add it to that
 * layer and return the pointer for the call under test. Row values are compared as text, which
 * pins rounding and decimals too. Tests that change ShowAllAngle, CurrentUnit or Decimals set them
 * back at their end.
 */
#include "MeasureTestSupport.h"
#include "measure/Geometry.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureText.h"

#include <cmath>

namespace {

class ValuesTest : public mtest::SetFixture {
protected:
    CLayer* layer = nullptr;
    void SetUp() override
    {
        // The base fixture provides set, so its SetUp runs before the layer is added.
        SetFixture::SetUp();
        layer = set->AddLayer(L"v");
    }
    Rect* Line(int x1, int y1, int x2, int y2)
    {
        auto* r = new Rect(RectSubKind::Line, POINT{x1, y1});
        // The ends go in as given, unsorted: Line(0, 10, 10, 0) keeps top 10 above bottom 0, which
        // is what makes it the other diagonal.
        r->bounds = RECT{x1, y1, x2, y2};
        layer->AddShape(r);
        return r;
    }
    Point* Pt(int x, int y)
    {
        auto* p = new Point(POINT{x, y});
        layer->AddShape(p);
        return p;
    }
    static std::wstring RowValue(const MeasureResults& r, const char* key)
    {
        // Rows are found by their displayed name; an absent one yields a marker that matches no
        // expected value.
        for (const auto& row : r.rows)
            if (row.name == MeasureString(key)) return row.value;
        return L"<missing>";
    }
};

// A circle-kind stand-in with a centre, for the mirrored pair lookup.
struct KindTenShape : Point {
    KindTenShape() { streamCode = 10; }
    bool GetCenter(DPoint* out) override
    {
        *out = {3, 4};
        return true;
    }
};

TEST_F(ValuesTest, PairMeasurements)
{
    MeasureResults r(4);
    ASSERT_TRUE(MeasureShapePair(&r, Pt(0, 0), Pt(3, 4)));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].name, MeasureString("ids_sheet9"));
    EXPECT_EQ(r.rows[0].value, L"5.00");

    MeasureResults none(4);
    // An arrow and a point have no pair measurement: the call returns false and adds no row.
    Rect* arrow = new Rect(RectSubKind::Arrow, POINT{0, 0});
    layer->AddShape(arrow);
    EXPECT_FALSE(MeasureShapePair(&none, arrow, Pt(1, 1)));
    EXPECT_TRUE(none.rows.empty());

    // Stays on the stack and out of the layer, since the pair lookup takes the shapes by pointer.
    KindTenShape ten;
    MeasureResults a(4), b(4);
    Point* p = Pt(0, 0);
    ASSERT_TRUE(MeasureShapePair(&a, &ten, p));
    ASSERT_TRUE(MeasureShapePair(&b, p, &ten));
    ASSERT_EQ(a.rows.size(), b.rows.size());
    EXPECT_EQ(a.rows[0].value, b.rows[0].value);

    MeasureResults v(4);
    ASSERT_TRUE(MeasureShapePair(&v, Line(10, 0, 10, 100), Pt(17, 50)));
    EXPECT_EQ(v.rows[0].value, L"7.00");
    // Compared exactly, without a tolerance, so the vertical case has to come out as the bare
    // difference in x.
    EXPECT_EQ(PointToLineDistance(17.3, 2, 10, 0, 10, 100), std::fabs(17.3 - 10));
}

TEST_F(ValuesTest, LinePairs)
{
    MeasureResults par(4);
    // Lengths 100 and 50 give the ratio 2.00; parallel lines have no crossing.
    ASSERT_TRUE(MeasureShapePair(&par, Line(0, 0, 100, 0), Line(0, 10, 50, 10)));
    EXPECT_EQ(RowValue(par, "ids_angle"), L"0.00");
    EXPECT_EQ(RowValue(par, "ids_intersection"), L"NA");
    EXPECT_EQ(RowValue(par, "ids_ratio"), L"2.00");
    MeasureResults beyond(4);
    // Extended, these lines would meet at (20, 0), but the first ends at x = 10, so no
    // intersection is reported.
    ASSERT_TRUE(MeasureShapePair(&beyond, Line(0, 0, 10, 0), Line(20, -5, 20, 5)));
    EXPECT_EQ(RowValue(beyond, "ids_intersection"), L"NA");
    MeasureResults cross(4);
    ASSERT_TRUE(MeasureShapePair(&cross, Line(0, 0, 10, 10), Line(0, 10, 10, 0)));
    EXPECT_EQ(RowValue(cross, "ids_intersection"), L"(5.00, 5.00)");
    EXPECT_EQ(RowValue(cross, "ids_angle"), L"90.00");
}

TEST_F(ValuesTest, ShowAllAngleAndSlopes)
{
    ShowAllAngle = 1;
    MeasureResults r(4);
    // One upright line shown three ways, in this order: radians, degrees and multiples of pi (1.57
    // / 3.14 = 0.50).
    Line(0, 0, 0, 10)->Values().AddAngleRows(&r);
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0].value, L"1.57");
    EXPECT_EQ(r.rows[1].value, L"90.00");
    EXPECT_EQ(r.rows[2].value, L"0.50");
    ShowAllAngle = 0;
    // A zero rise must show no minus sign, a zero run has no slope, and 10 over -10 must read
    // 1.00, not -1.00.
    const std::pair<POINT, const wchar_t*> slopes[] = {
        {POINT{-10, 0}, L"0.00"}, {POINT{0, -10}, L"NA"}, {POINT{0 - 10, 0 + 10}, L"1.00"}};
    for (const auto& [d, want] : slopes) {
        MeasureResults s(4);
        AddSlopeRow(&s, d);
        EXPECT_EQ(s.rows[0].value, want);
    }
}

TEST_F(ValuesTest, CalibratedWidthAndHeight)
{
    auto* r = new Rect(RectSubKind::Rectangle, POINT{0, 0});
    r->bounds = RECT{0, 0, 200, 100};
    layer->AddShape(r);
    MeasureResults px(4);
    r->AddResultRows(&px);
    EXPECT_EQ(RowValue(px, "ids_width"), L"200");
    EXPECT_EQ(RowValue(px, "ids_height"), L"100");
    // The same 200 by 100 pixels now divide by 100 to give 2.00 and 1.00.
    set->calibration = 100000; // 100 px/mm
    CurrentUnit = 3;
    MeasureResults mm(4);
    r->AddResultRows(&mm);
    EXPECT_EQ(RowValue(mm, "ids_width"), L"2.00");
    EXPECT_EQ(RowValue(mm, "ids_height"), L"1.00");
    CurrentUnit = 0;
}

TEST_F(ValuesTest, ShortTextsAndRows)
{
    EXPECT_EQ(ShortenText(L"Area", false), L"Area");
    // Six characters become one plus three dots, while the four of "Area" stay whole.
    EXPECT_EQ(ShortenText(L"Area 1", false), L"A...");
    EXPECT_EQ(ShortenText(L"", false), L"...");
    EXPECT_EQ(ShortenText(L"  ab  ", true), L"ab");
    // Two large areas with six decimals do not fit a column: the text is cut to 31 characters.
    struct TwoAreas : Point {
        bool GetTwoAreas(double* out) override
        {
            // Each number takes 19 characters with six decimals, so the pair with its separator
            // needs 40.
            out[0] = out[1] = 123456789012.0;
            return true;
        }
    };
    auto* t = new TwoAreas;
    layer->AddShape(t);
    Decimals = 6;
    ShapeRowText row{};
    ASSERT_TRUE(layer->FormatShapeRow(0, row));
    EXPECT_EQ(std::wstring(row[4].data()).size(), 31u);
    EXPECT_EQ(std::wstring(row[4].data()), std::wstring(L"123456789012.000000, 123456789012.000000").substr(0, 31));
    EXPECT_FALSE(layer->FormatShapeRow(5, row));
    Decimals = 2;
}

TEST(Geometry, TheFourCases)
{
    POINT one[1] = {{3, 3}};
    EXPECT_EQ(PolylineLength(one, 1, false), 0);
    POINT two[2] = {{0, 0}, {3, 4}};
    // Closing the line adds the way back: 5 + 5.
    EXPECT_EQ(PolylineLength(two, 2, true), 10);
    POINT sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    POINT rev[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    EXPECT_EQ(PolygonArea(sq, 4), 1);
    // The reversed order must give the same positive area.
    EXPECT_EQ(PolygonArea(rev, 4), 1);
    DPoint out;
    EXPECT_FALSE(IntersectLines({0, 0}, {1, 1}, {0, 1}, {1, 2}, &out));
    // All x are equal here, so y alone decides.
    EXPECT_TRUE(IsWithinSpan({5, 3}, {5, 0}, {5, 10}));
    EXPECT_FALSE(IsWithinSpan({5, 11}, {5, 0}, {5, 10}));
}

} // namespace
