// What a shape holds and hands out, on its own: the hit tests with a tolerance and a pen half
// width given outright, and the label.
#include "measure/Shape.h"

#include <gtest/gtest.h>

namespace {

struct HitCase {
    const char* what;
    double tolerance;
    int penHalfWidth;
    RECT outline;
    POINT p;
    bool frame, box, segment;
};

// Distances worked out by hand: on the 45-degree segment (0, 0)-(100, 100) a point (50, 50 + k)
// lies k / sqrt 2 from the line.
const HitCase cases[] = {
    {"inside the box, 4.24 from its diagonal", 4, 2, {10, 10, 20, 20}, {12, 18}, true, true, false},
    {"half the pen width beyond the box", 4, 2, {10, 10, 20, 20}, {22, 15}, true, false, false},
    {"one more pixel out", 4, 2, {10, 10, 20, 20}, {23, 15}, false, false, false},
    {"corners given the other way round", 4, 2, {20, 20, 10, 10}, {22, 15}, true, false, false},
    {"a flat box widened to the tolerance about its middle", 4, 0, {10, 10, 30, 10}, {20, 12}, true, true, true},
    {"just beyond the widened flat box", 4, 0, {10, 10, 30, 10}, {20, 13}, false, false, false},
    {"an upright one likewise", 4, 0, {10, 10, 10, 30}, {8, 20}, true, true, true},
    {"just beside the widened upright box", 4, 0, {10, 10, 10, 30}, {7, 20}, false, false, false},
    {"1.41 from the diagonal, within a tolerance of 2", 2, 0, {0, 0, 100, 100}, {50, 52}, true, true, true},
    {"2.12 from the diagonal, beyond a tolerance of 2", 2, 0, {0, 0, 100, 100}, {50, 53}, true, true, false},
    {"2.83 from the diagonal, within a pen half width of 3", 1, 3, {0, 0, 100, 100}, {50, 54}, true, true, true},
    {"3.54 from the diagonal, beyond a pen half width of 3", 1, 3, {0, 0, 100, 100}, {50, 55}, true, true, false},
    {"on the line past the segment's end", 2, 0, {0, 0, 100, 100}, {103, 103}, false, false, false},
    {"a segment of no length is never hit", 4, 2, {5, 5, 5, 5}, {5, 5}, true, true, false},
};

TEST(ShapeHitTest, FrameBoxAndSegmentAgainstHandWorkedDistances)
{
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShapeHitTest hits(c.tolerance, c.penHalfWidth);
        EXPECT_EQ(hits.Frame(c.outline, c.p), c.frame);
        EXPECT_EQ(hits.Box(c.outline, c.p), c.box);
        EXPECT_EQ(hits.Segment(c.outline, c.p), c.segment);
        const RECT& s = c.outline;
        EXPECT_EQ(hits.SegmentD(s.left, s.top, s.right, s.bottom, c.p), c.segment);
    }
}

TEST(ShapeHitTest, SegmentOffTheGridMeasuresFromItsExactLine)
{
    // The line y = x - 0.5: (20, 17) lies 1.77 below it and is hit, (20, 23) 2.47 above it and
    // is not; both lie 2.12 from the whole-pixel diagonal, so the half pixel decides.
    ShapeHitTest hits(2, 0);
    EXPECT_TRUE(hits.SegmentD(0.5, 0, 40.5, 40, POINT{20, 17}));
    EXPECT_TRUE(hits.SegmentD(0.5, 0, 40.5, 40, POINT{20, 22}));
    EXPECT_FALSE(hits.SegmentD(0.5, 0, 40.5, 40, POINT{20, 23}));
    EXPECT_FALSE(hits.SegmentD(0.5, 0, 40.5, 40, POINT{20, 16}));
}

TEST(ShapeLabel, HitTestTakesTheTopLeftEdgesAndLeavesTheBottomRightOnes)
{
    ShapeLabel label;
    label.rect = RECT{10, 20, 50, 40};
    const struct {
        POINT p;
        bool hit;
    } points[] = {{{10, 20}, true},  {{49, 39}, true}, {{50, 30}, false},
                  {{30, 40}, false}, {{9, 30}, false}, {{30, 19}, false}};
    for (const auto& c : points) {
        int index = 7;
        EXPECT_EQ(label.HitTest(c.p, &index), c.hit) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(index, c.hit ? 0 : 7) << c.p.x << ", " << c.p.y;
    }
    EXPECT_TRUE(label.HitTest(POINT{30, 30}, nullptr));
    label.rect = RECT{10, 20, 10, 40}; // no label shown
    EXPECT_FALSE(label.HitTest(POINT{10, 30}, nullptr));
}

TEST(ShapeLabel, ACopyTakesWhatIsStoredAndNotWhereTheLabelWasLaidOut)
{
    ShapeLabel from;
    from.mode = 9;
    from.offset = POINT{-4, 6};
    from.name[0] = u'Q';
    from.name[63] = u'z';
    from.rect = RECT{1, 2, 30, 40};
    ShapeLabel to;
    to.rect = RECT{5, 5, 9, 9};
    to.CopyFrom(from);
    EXPECT_EQ(to.mode, 9);
    EXPECT_EQ(to.offset.x, -4);
    EXPECT_EQ(to.offset.y, 6);
    EXPECT_EQ(to.name[0], u'Q');
    EXPECT_EQ(to.name[63], u'z');
    EXPECT_TRUE(IsRectEmpty(to.rect));
}

} // namespace
