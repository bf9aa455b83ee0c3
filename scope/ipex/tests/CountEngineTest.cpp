/*
 * Tests the counting engine on small drawn pictures whose object counts, areas and colours can be
 * worked out by hand. A test draws a cv::Mat, copies it into a packed 24-bit DIB, creates an
 * engine from that with a selection type, and then runs the count or changes the selection. Result
 * images and row arrays belong to the caller, who frees them, while the engine keeps its mask,
 * parameters, colour boxes and cut lines from one call to the next. The tests that edit boxes or
 * cut lines therefore depend on the order of their calls.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <set>

#include <opencv2/imgproc.hpp>

#include "IpexTestUtil.h"
#include "ipex/CountEngine.h"

using namespace ipextest;

namespace {

// Lets a unique_ptr end an engine through IpexCountFree, so that an early return from a failed
// ASSERT still releases it.
struct EngineFree {
    void operator()(CountEngine* e) const { IpexCountFree(e); }
};
using EnginePtr = std::unique_ptr<CountEngine, EngineFree>;
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, FreeDib>;

PackedDib CountDib(const cv::Mat& picture)
{
    PackedDib d = MakeDib(picture.cols, picture.rows, 24);
    // The picture must be CV_8UC3 and of the DIB's size, because the copy has to land in the DIB's
    // own memory and not in a newly allocated matrix.
    picture.copyTo(Pixels(d));
    return d;
}

CountParams CountDefaults(int approximation = 1)
{
    // The braces zero every field, so the lower limits start at 0 and the upper limits have to be
    // lifted to FLT_MAX below. The outline colour is neither black nor white, so a drawn outline
    // changes these pictures.
    CountParams p{};
    p.approximation = approximation;
    p.outlineColor[1] = 255;
    p.areaMax = FLT_MAX;
    p.perimeterMax = FLT_MAX;
    return p;
}

// Dark discs of radius 10 on white, in plane coordinates.
cv::Mat CountDiscs()
{
    cv::Mat m(120, 200, CV_8UC3, cv::Scalar(255, 255, 255));
    // i % 3 gives the column and i / 3 the row: disc 4 is centred at (90, 90). Centres are 60
    // apart, which leaves 40 pixels between discs and at least 20 to the picture's edge.
    for (int i = 0; i < 6; ++i)
        cv::circle(m, cv::Point(30 + 60 * (i % 3), 30 + 60 * (i / 3)), 10, cv::Scalar(0, 0, 0), -1);
    return m;
}

// Two overlapping dark discs (one object) whose neck a vertical cut at x = 51 splits.
cv::Mat CountTwins()
{
    cv::Mat m(80, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    // The centres are 22 apart with radius 12, so the discs share only columns 50 to 52. A cut
    // down column 51 is enough to part them.
    cv::circle(m, cv::Point(40, 40), 12, cv::Scalar(0, 0, 0), -1);
    cv::circle(m, cv::Point(62, 40), 12, cv::Scalar(0, 0, 0), -1);
    return m;
}

// Fetches the rows only for their number. The pointer starts as null because a count of 0 leaves
// it unwritten, and freeing null does nothing.
int CountRows(CountEngine* e)
{
    CountResultRow* rows = nullptr;
    const int n = IpexCountGetResults(e, &rows);
    std::free(rows);
    return n;
}

// Two points as x, y pairs, (51, 15) and (51, 65). The line runs past the discs, which span y = 28
// to 52, at both ends.
const std::int32_t kCut[] = {51, 15, 51, 65};

} // namespace

TEST(CountEngine, OtsuDiscsCircleMode)
{
    for (int type : {CountOtsuDark, CountOtsuBright}) {
        HookScope hook;
        cv::Mat pic = CountDiscs();
        // Inverting the picture gives bright discs on black, so both selection types have to find
        // the same six objects.
        if (type == CountOtsuBright) pic = cv::Scalar(255, 255, 255) - pic;
        DibPtr src(CountDib(pic));
        EnginePtr e(IpexCountCreate(src.get(), static_cast<CountSelectionType>(type)));
        ASSERT_TRUE(e);
        DibPtr result(IpexCountRun(e.get(), CountDefaults(1)));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->biBitCount, 24);
        CountResultRow* rows = nullptr;
        ASSERT_EQ(IpexCountGetResults(e.get(), &rows), 6) << type;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(rows[i].number, i + 1);
            // The expected area is pi * 10 * 10, about 314, with 47 either way for the stepped
            // edge of a drawn disc.
            EXPECT_NEAR(rows[i].area, M_PI * 100, 0.15 * M_PI * 100);
            EXPECT_NEAR(rows[i].halfAxisX, 10.0, 1.5);
            EXPECT_EQ(rows[i].reserved, 0);
        }
        std::free(rows);
    }
}

TEST(CountEngine, WatershedNeverSelectsTheFrame)
{
    DibPtr src(CountDib(CountDiscs()));
    EnginePtr e(IpexCountCreate(src.get(), CountWatershed));
    ASSERT_TRUE(e);
    const cv::Mat& m = e->selectionMask;
    // Six discs of about 314 pixels make roughly 1885, so 1200 shows that the discs were selected
    // without fixing their exact edge.
    EXPECT_GT(cv::countNonZero(m), 6 * 200);
    // The counts cannot be negative, so a sum of 0 means that all four edges are empty. Corners
    // are counted twice, which does not matter here.
    EXPECT_EQ(cv::countNonZero(m.row(0)) + cv::countNonZero(m.row(m.rows - 1)) + cv::countNonZero(m.col(0)) +
                  cv::countNonZero(m.col(m.cols - 1)),
              0);
}

TEST(CountEngine, ChannelRangesAndPreview)
{
    // A width of 33 gives rows of 99 bytes padded to 100, so code that ignores the row stride
    // would go wrong.
    cv::Mat pic(30, 33, CV_8UC3);
    cv::RNG(31).fill(pic, cv::RNG::UNIFORM, 0, 256);
    DibPtr src(CountDib(pic));
    EnginePtr e(IpexCountCreate(src.get(), CountRgbRanges));
    ASSERT_TRUE(e);
    PackedDib target = MakeDib(33, 30, 24);
    CountParams p = CountDefaults();
    // Here a range runs upward from channel to channel + spread. 0 with 255 covers the whole scale
    // in all three channels, which counts as no selection: the preview is the plain picture and
    // the parameters are not taken over.
    p.channel[0] = p.channel[1] = p.channel[2] = 0;
    p.spread[0] = p.spread[1] = p.spread[2] = 255;
    p.selectionColor[2] = 255;
    IpexCountSelectChannelRanges(e.get(), target, p);
    EXPECT_TRUE(MatsEqual(Pixels(target), pic));
    EXPECT_EQ(e->params.selectionColor[2], 0); // not stored
    EXPECT_TRUE(GuardIntact(target));

    // Narrows the first channel to 10 up to 10 + 245 = 255. The other two stay at full range, so
    // this channel alone decides.
    p.channel[0] = 10;
    p.spread[0] = 245;
    IpexCountSelectChannelRanges(e.get(), target, p);
    EXPECT_EQ(e->params.channel[0], 10);
    std::vector<cv::Mat> ch;
    cv::split(pic, ch);
    // Channel 0 of the parameters is red, which is plane 2 of the BGR picture. Both masks hold 0
    // or 255, so a single differing pixel would be counted.
    EXPECT_EQ(cv::countNonZero(e->selectionMask != (ch[2] >= 10)), 0);
    // Selected pixels in the overlay colour, a 0 component drawn as 1; others unchanged.
    const cv::Mat out = Pixels(target);
    for (int y = 0; y < pic.rows; ++y)
        for (int x = 0; x < pic.cols; ++x) {
            const cv::Vec3b want = pic.at<cv::Vec3b>(y, x)[2] >= 10 ? cv::Vec3b(1, 1, 255) : pic.at<cv::Vec3b>(y, x);
            ASSERT_EQ(out.at<cv::Vec3b>(y, x), want);
        }
    EXPECT_TRUE(GuardIntact(target));
    std::free(target);
}

TEST(CountEngine, HsvSamplingHistogramsAndPeaks)
{
    // Pure blue has hue 240 of 360 degrees, which is 170 on a 0-255 scale; OpenCV's 8-bit 0-179
    // scale would give 120.
    cv::Mat blue(10, 10, CV_8UC3, cv::Scalar(255, 0, 0));
    DibPtr src(CountDib(blue));
    EnginePtr e(IpexCountCreate(src.get(), CountHsvRanges));
    std::int32_t c[3] = {0, 0, 0};
    IpexCountSampleColor(e.get(), 5, 5, 1, &c[0], &c[1], &c[2]);
    EXPECT_EQ(c[0], 255);      // value
    EXPECT_EQ(c[1], 255);      // saturation
    EXPECT_NEAR(c[2], 170, 1); // hue on 0-255, not 0-179
    // The plane stores hue first, while the sampling call returns it last.
    EXPECT_EQ(e->hsvPlane.at<cv::Vec3b>(0, 0)[0], c[2]);

    // Picture (0, 0) is the top-left: plane rows from the bottom of the plane.
    cv::Mat pic(6, 5, CV_8UC3);
    cv::RNG(32).fill(pic, cv::RNG::UNIFORM, 0, 256);
    pic.row(0).setTo(cv::Scalar(10, 10, 10)); // two equal peaks in each channel
    pic.row(1).setTo(cv::Scalar(3, 3, 3));
    pic.row(2).setTo(cv::Scalar(200, 200, 200));
    DibPtr src2(CountDib(pic));
    EnginePtr rgb(IpexCountCreate(src2.get(), CountRgbRanges));
    // A reach of 2 around the corner would cover x and y from -2 to 2. Only 0 to 2 lies inside the
    // picture, so nine pixels are averaged.
    IpexCountSampleColor(rgb.get(), 0, 0, 2, &c[0], &c[1], &c[2]);
    int sum[3] = {0, 0, 0};
    // The plane has six rows stored from the bottom up, so the picture's top three rows are plane
    // rows 3 to 5.
    for (int y = 3; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) sum[k] += pic.at<cv::Vec3b>(y, x)[k];
    // The outputs come in red, green, blue order against the plane's blue, green, red, and the
    // mean is cut to a whole number.
    EXPECT_EQ(c[0], sum[2] / 9);
    EXPECT_EQ(c[1], sum[1] / 9);
    EXPECT_EQ(c[2], sum[0] / 9);
    // A negative reach selects no pixels, which is reported as -1 in each output.
    IpexCountSampleColor(rgb.get(), 0, 0, -1, &c[0], &c[1], &c[2]);
    EXPECT_EQ(c[0], -1);
    EXPECT_EQ(c[1], -1);
    EXPECT_EQ(c[2], -1);

    // Three tables of 256 bins in a row. The -1 and -5 fillers cannot come from counting, so they
    // show which entries were written.
    std::vector<float> hist(768, -1.0f);
    std::int32_t peaks[3] = {-5, -5, -5};
    pic.row(3).setTo(cv::Scalar(10, 10, 10)); // now 10 and 200 tie only if counts equal
    pic.row(4).setTo(cv::Scalar(200, 200, 200));
    pic.row(5).setTo(cv::Scalar(50, 60, 70));
    DibPtr src3(CountDib(pic));
    EnginePtr tie(IpexCountCreate(src3.get(), CountRgbRanges));
    IpexCountRgbHistograms(tie.get(), hist.data(), peaks);
    // Grey 10 fills rows 0 and 3, grey 200 rows 2 and 4, five pixels a row. Both bins hold 10, and
    // the lower value wins the tie.
    EXPECT_EQ(peaks[0], 10);
    EXPECT_EQ(hist[10], 10.0f);
    EXPECT_EQ(hist[200], 10.0f);
    EXPECT_EQ(hist[70], 5.0f);       // red of the last row, first table
    EXPECT_EQ(hist[512 + 50], 5.0f); // blue, third table

    // An RGB engine has no HSV plane: nothing is written.
    std::fill(hist.begin(), hist.end(), -1.0f);
    IpexCountHsvHistograms(tie.get(), hist.data(), peaks);
    EXPECT_EQ(hist[0], -1.0f);
}

TEST(CountEngine, ColourCubeBoxes)
{
    cv::Mat pic(20, 20, CV_8UC3, cv::Scalar(128, 5, 250)); // blue, green, red
    pic(cv::Rect(0, 0, 10, 20)).setTo(cv::Scalar(10, 10, 10));
    DibPtr src(CountDib(pic));
    EnginePtr e(IpexCountCreate(src.get(), CountColorCube));
    PackedDib target = MakeDib(20, 20, 24);

    CountParams p = CountDefaults();
    // Mode -1 takes a colour away. With no box to take it from, none is stored and the preview
    // stays plain.
    p.boxMode = -1;
    IpexCountPickColor(e.get(), target, p);
    EXPECT_TRUE(e->colorBoxes.empty());
    EXPECT_TRUE(MatsEqual(Pixels(target), pic));

    // The channels are given as red, green, blue, and here the spread goes both ways: 250 gives
    // 240 to 255 after clamping, 5 gives 0 to 15, and 128 gives 118 to 138.
    p.channel[0] = 250, p.channel[1] = 5, p.channel[2] = 128;
    p.spread[0] = p.spread[1] = p.spread[2] = 10;
    p.boxMode = 1;
    p.selectionColor[0] = 7;
    IpexCountPickColor(e.get(), target, p);
    ASSERT_EQ(e->colorBoxes.size(), 1u);
    const ColorBox b = e->colorBoxes[0];
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.low[0], 240);
    EXPECT_EQ(b.low[1], 0);
    EXPECT_EQ(b.low[2], 118);
    EXPECT_EQ(b.high[0], 255);
    EXPECT_EQ(b.high[1], 15);
    EXPECT_EQ(b.high[2], 138);
    // The box matches the right half only, 10 columns of 20 rows.
    EXPECT_EQ(cv::countNonZero(e->selectionMask), 200);
    EXPECT_EQ(Pixels(target).at<cv::Vec3b>(0, 15), cv::Vec3b(7, 1, 1));

    // Checkpoint, two more boxes, revert: the checkpoint's boxes are left.
    p.boxMode = 3;
    // Mode 3 sets the checkpoint. Without a target the engine's state still changes, only no
    // preview is drawn.
    IpexCountPickColor(e.get(), nullptr, p);
    p.boxMode = 1;
    p.channel[0] = p.channel[1] = p.channel[2] = 10;
    IpexCountPickColor(e.get(), nullptr, p);
    // The removal is stored as a third box after the two adding ones instead of erasing the
    // second. Boxes take effect in order, so the dark half is added and then taken out.
    p.boxMode = -1;
    IpexCountPickColor(e.get(), nullptr, p);
    EXPECT_EQ(e->colorBoxes.size(), 3u);
    EXPECT_EQ(cv::countNonZero(e->selectionMask), 200); // the remove box took the dark half out again
    p.boxMode = 4;
    IpexCountPickColor(e.get(), nullptr, p);
    ASSERT_EQ(e->colorBoxes.size(), 1u);
    EXPECT_EQ(e->colorBoxes[0].low[0], 240);

    // Mode 0 puts the plain image back.
    p.boxMode = 0;
    IpexCountPickColor(e.get(), target, p);
    EXPECT_TRUE(MatsEqual(Pixels(target), pic));
    std::free(target);
}

TEST(CountEngine, FiltersAndApproximations)
{
    cv::Mat pic(60, 60, CV_8UC3, cv::Scalar(255, 255, 255));
    pic(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(0, 0, 0)); // a 4-point contour, area 361
    DibPtr src(CountDib(pic));
    EnginePtr e(IpexCountCreate(src.get(), CountOtsuDark));
    // One picture and one engine serve all cases, so each run has to start from its own limits and
    // not from what an earlier run left.
    struct Case {
        int approximation;
        double areaMin, perimeterMax;
        int rows;
    };
    // Contours pass through pixel centres, so the square measures 19 x 19 = 361 with a perimeter
    // of 76. Ellipse mode (2) finds nothing because a fit needs five points and the contour has
    // four. The area limit is strict: a minimum of 361 drops the square, 360 keeps it. A perimeter
    // limit of 50 drops it in modes 0 and 1.
    for (const Case& c : {Case{2, 0, FLT_MAX, 0}, Case{1, 0, FLT_MAX, 1}, Case{0, 0, FLT_MAX, 1},
                          Case{1, 361, FLT_MAX, 0}, Case{1, 360, FLT_MAX, 1}, Case{1, 0, 50, 0}, Case{0, 0, 50, 0}}) {
        CountParams p = CountDefaults(c.approximation);
        p.areaMin = c.areaMin;
        p.perimeterMax = c.perimeterMax;
        DibPtr r(IpexCountRun(e.get(), p));
        EXPECT_EQ(CountRows(e.get()), c.rows) << c.approximation << " " << c.areaMin << " " << c.perimeterMax;
    }

    // Ellipse mode ignores the perimeter limits.
    DibPtr discs(CountDib(CountDiscs()));
    EnginePtr d(IpexCountCreate(discs.get(), CountOtsuDark));
    CountParams p = CountDefaults(2);
    // A disc's outline is about 63 long, so a limit of 5 would drop all six if it were applied.
    p.perimeterMax = 5;
    DibPtr r(IpexCountRun(d.get(), p));
    EXPECT_EQ(CountRows(d.get()), 6);
}

TEST(CountEngine, HolesAndOutlineStyles)
{
    cv::Mat pic(60, 60, CV_8UC3, cv::Scalar(255, 255, 255));
    // A ring has an outer and an inner contour, which makes two rows with holes and one without.
    cv::circle(pic, cv::Point(30, 30), 15, cv::Scalar(0, 0, 0), 5);
    DibPtr src(CountDib(pic));
    EnginePtr e(IpexCountCreate(src.get(), CountOtsuDark));
    CountParams p = CountDefaults(0);
    p.withHoles = 1;
    DibPtr a(IpexCountRun(e.get(), p));
    EXPECT_EQ(CountRows(e.get()), 2);
    p.withHoles = 0;
    DibPtr b(IpexCountRun(e.get(), p));
    EXPECT_EQ(CountRows(e.get()), 1);
    EXPECT_FALSE(MatsEqual(Pixels(b.get()), pic));
    // Style 2 draws no outline, so the result equals the engine's display plane while the count
    // stays the same.
    p.outlineStyle = 2;
    DibPtr c(IpexCountRun(e.get(), p));
    EXPECT_EQ(CountRows(e.get()), 1);
    EXPECT_TRUE(MatsEqual(Pixels(c.get()), e->displayPlane));
}

TEST(CountEngine, CutLinesUndoRedoDelete)
{
    DibPtr src(CountDib(CountTwins()));
    EnginePtr e(IpexCountCreate(src.get(), CountOtsuDark));
    DibPtr r0(IpexCountRun(e.get(), CountDefaults()));
    EXPECT_EQ(CountRows(e.get()), 1);

    // No saved selection yet: undo, redo and delete give null and change nothing.
    EXPECT_EQ(IpexCountSetCutLineCount(e.get(), 0), nullptr);
    const std::int32_t zero = 0;
    EXPECT_EQ(IpexCountDeleteCutLines(e.get(), &zero, 1), nullptr);

    // The last argument is the number of points, not of coordinates. Adding a line recounts by
    // itself, so no further run is needed.
    DibPtr r1(IpexCountAddCutLine(e.get(), kCut, 2));
    ASSERT_TRUE(r1);
    EXPECT_EQ(CountRows(e.get()), 2);
    // Undo only lowers the number of lines in force. The line stays stored, which is what lets the
    // next call bring it back.
    DibPtr r2(IpexCountSetCutLineCount(e.get(), 0));
    ASSERT_TRUE(r2);
    EXPECT_EQ(CountRows(e.get()), 1);
    DibPtr r3(IpexCountSetCutLineCount(e.get(), 1));
    ASSERT_TRUE(r3);
    EXPECT_EQ(CountRows(e.get()), 2);
    EXPECT_EQ(IpexCountSetCutLineCount(e.get(), 1), nullptr); // current count
    EXPECT_EQ(IpexCountSetCutLineCount(e.get(), 2), nullptr); // more than stored
    EXPECT_EQ(e->appliedCutLines, 1);

    // Three lines, undo to one, add: two lines stored, both in force.
    const std::int32_t other[] = {5, 5, 6, 6};
    DibPtr a(IpexCountAddCutLine(e.get(), other, 2));
    DibPtr b(IpexCountAddCutLine(e.get(), other, 2));
    EXPECT_EQ(e->cutLines.size(), 3u);
    DibPtr c(IpexCountSetCutLineCount(e.get(), 1));
    // Adding after an undo first drops the two undone lines, then appends: 1 + 1 = 2.
    DibPtr d(IpexCountAddCutLine(e.get(), other, 2));
    EXPECT_EQ(e->cutLines.size(), 2u);
    EXPECT_EQ(e->appliedCutLines, 2);

    // Out-of-range indices (at their turn) change nothing.
    const std::int32_t bad[] = {0, 1};
    const std::int32_t negative[] = {-1};
    const std::int32_t far[] = {2};
    EXPECT_EQ(IpexCountDeleteCutLines(e.get(), bad, 2), nullptr);
    EXPECT_EQ(IpexCountDeleteCutLines(e.get(), negative, 1), nullptr);
    EXPECT_EQ(IpexCountDeleteCutLines(e.get(), far, 1), nullptr);
    EXPECT_EQ(IpexCountDeleteCutLines(e.get(), nullptr, 1), nullptr);
    EXPECT_EQ(e->cutLines.size(), 2u);
    EXPECT_EQ(e->appliedCutLines, 2);

    // Deleting index 0 (the neck cut) leaves one line in force and the twins joined.
    DibPtr del(IpexCountDeleteCutLines(e.get(), &zero, 1));
    ASSERT_TRUE(del);
    EXPECT_EQ(e->cutLines.size(), 1u);
    EXPECT_EQ(e->appliedCutLines, 1);
    EXPECT_EQ(CountRows(e.get()), 1);
}

TEST(CountEngine, SplitModeDrawsRedLines)
{
    DibPtr src(CountDib(CountTwins()));
    EnginePtr e(IpexCountCreate(src.get(), CountOtsuDark));
    CountParams p = CountDefaults();
    // The cut and split calls take no parameters of their own, so the style has to be set by this
    // run.
    p.outlineStyle = 2;
    DibPtr r0(IpexCountRun(e.get(), p));
    DibPtr cut(IpexCountAddCutLine(e.get(), kCut, 2));
    // Equal lower and upper bounds make inRange count exact red only.
    auto redPixels = [](ConstPackedDib d) {
        const cv::Mat m = IpexDibToMat(d);
        cv::Mat red;
        cv::inRange(m, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
        return cv::countNonZero(red);
    };
    EXPECT_EQ(redPixels(cut.get()), 0);
    DibPtr on(IpexCountSplitObjects(e.get(), 1));
    ASSERT_TRUE(on);
    // The cut covers y = 15 to 65 with both ends, 51 pixels.
    EXPECT_EQ(redPixels(on.get()), 51);
    EXPECT_EQ(IpexDibToMat(on.get()).at<cv::Vec3b>(40, 51), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(CountRows(e.get()), 2);
    DibPtr off(IpexCountSplitObjects(e.get(), 0));
    EXPECT_EQ(redPixels(off.get()), 0);
    EXPECT_EQ(CountRows(e.get()), 2);
}

TEST(CountEngine, ResultsAllocationAndNoObjects)
{
    // A lambda that converts to a plain function pointer cannot capture, so the set has to be
    // static. It is cleared in case the test runs more than once in one process.
    static std::set<void*> handedOut;
    handedOut.clear();
    HookScope hook(+[](std::size_t n) -> void* {
        void* p = std::malloc(n);
        handedOut.insert(p);
        return p;
    });
    DibPtr src(CountDib(CountDiscs()));
    EnginePtr e(IpexCountCreate(src.get(), CountOtsuDark));
    DibPtr r(IpexCountRun(e.get(), CountDefaults()));
    CountResultRow* rows = nullptr;
    ASSERT_EQ(IpexCountGetResults(e.get(), &rows), 6);
    EXPECT_TRUE(handedOut.count(r.get()));
    EXPECT_TRUE(handedOut.count(rows));
    // The hook takes its blocks from malloc, so free is the matching release.
    std::free(rows);

    CountParams none = CountDefaults();
    // No object reaches this area, yet a result image is still made. The marker address below
    // shows that the row pointer is not written when the count is 0.
    none.areaMin = 1e9;
    DibPtr r2(IpexCountRun(e.get(), none));
    EXPECT_TRUE(handedOut.count(r2.get()));
    CountResultRow* untouched = reinterpret_cast<CountResultRow*>(0x1234);
    EXPECT_EQ(IpexCountGetResults(e.get(), &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<CountResultRow*>(0x1234));

    // Without memory there is no result image and no row array.
    HookScope noMemory(nullptr);
    EXPECT_EQ(IpexCountRun(e.get(), CountDefaults()), nullptr);
    rows = nullptr;
    EXPECT_EQ(IpexCountGetResults(e.get(), &rows), 0);
    EXPECT_EQ(rows, nullptr);

    // Null engines answer at once.
    EXPECT_EQ(IpexCountRun(nullptr, CountDefaults()), nullptr);
    EXPECT_EQ(IpexCountGetResults(nullptr, &rows), 0);
    IpexCountFree(nullptr);
}

// Only 24-bit images make an engine, and previews go only into 24-bit targets of the
// engine's size, at the image's real pixel offset.
TEST(CountEngine, CreationAndTargetsAreChecked)
{
    for (int bits : {8, 32, 48}) {
        PackedDib d = MakeDib(20, 20, bits);
        EXPECT_EQ(IpexCountCreate(d, CountOtsuDark), nullptr) << bits;
        std::free(d);
    }
    cv::Mat pic(20, 21, CV_8UC3, cv::Scalar(9, 99, 199));
    DibPtr src(CountDib(pic));
    EnginePtr e(IpexCountCreate(src.get(), CountRgbRanges));
    CountParams p = CountDefaults();
    // Channels at 0 with spread 255 would show the plain picture, so any write into a refused
    // target would change its bytes.
    p.spread[0] = p.spread[1] = p.spread[2] = 255;
    // Two targets have the wrong depth, one is a column too narrow and one a row too short.
    for (auto [w, h, bits, colors] : {std::tuple{21, 20, 8, 0u}, std::tuple{21, 20, 32, 0u}, std::tuple{20, 20, 24, 0u},
                                      std::tuple{21, 19, 24, 0u}}) {
        PackedDib t = MakeDib(w, h, bits, colors);
        const auto before = Bytes(t);
        IpexCountSelectChannelRanges(e.get(), t, p);
        IpexCountPickColor(e.get(), t, p);
        EXPECT_EQ(Bytes(t), before) << w << "x" << h << "x" << bits;
        EXPECT_TRUE(GuardIntact(t));
        std::free(t);
    }
    // A 24-bit target with a colour table: the preview lands behind the table.
    PackedDib t = MakeDib(21, 20, 24, 3);
    IpexCountSelectChannelRanges(e.get(), t, p);
    EXPECT_TRUE(MatsEqual(Pixels(t), pic));
    EXPECT_TRUE(GuardIntact(t));
    std::free(t);
}

TEST(CountEngine, DrawLineOnlyIntoThreeChannelImages)
{
    PackedDib d24 = MakeDib(33, 10, 24, 2);
    Pixels(d24).setTo(cv::Scalar(200, 200, 200));
    const std::int32_t line[] = {0, 5, 32, 5};
    IpexDrawLine(d24, line);
    // reshape(1) gives every colour component its own element, so 33 black pixels count as 99
    // zeros. Both end points are drawn.
    EXPECT_EQ(cv::countNonZero(Pixels(d24).reshape(1) == 0), 33 * 3);
    EXPECT_EQ(Pixels(d24).at<cv::Vec3b>(5, 32), cv::Vec3b(0, 0, 0));
    EXPECT_TRUE(GuardIntact(d24));

    PackedDib d48 = MakeDib(33, 10, 48);
    Pixels(d48).setTo(cv::Scalar(5000, 5000, 5000));
    IpexDrawLine(d48, line);
    EXPECT_EQ(Pixels(d48).at<cv::Vec3w>(5, 20), cv::Vec3w(0, 0, 0));
    EXPECT_TRUE(GuardIntact(d48));

    for (int bits : {8, 32, 1}) {
        PackedDib d = MakeDib(33, 10, bits);
        FillRandom(d, 41, 1, 256);
        const auto before = Bytes(d);
        IpexDrawLine(d, line);
        EXPECT_EQ(Bytes(d), before) << bits;
        EXPECT_TRUE(GuardIntact(d));
        std::free(d);
    }
    // A null line draws nothing and must not be read.
    IpexDrawLine(d24, nullptr);
    std::free(d24);
    std::free(d48);
}
