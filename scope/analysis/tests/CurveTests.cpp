// The curve rasterizer and the curve control's editing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "AnalysisTestSupport.h"
#include "analysis/CurveDlg.h"
#include "analysis/CurveRaster.h"

using namespace analysistest;

namespace {
bool Connected()
{
    const CurvePixel* p = CurvePixels();
    for (int i = 1; i < CurvePixelCount(); ++i)
        if (std::abs(p[i].x - p[i - 1].x) > 1 || std::abs(p[i].y - p[i - 1].y) > 1) return false;
    return CurvePixelCount() > 0;
}

// The spline through the points sampled densely, built the plain way (the tridiagonal system
// with end derivatives equal to the end chords, solved by elimination).
std::vector<std::pair<double, double>> DenseSpline(const CurvePixel* d, int n)
{
    std::vector<double> diag(n, 4), upper(n, 1), lower(n, 1), rx(n), ry(n);
    for (int i = 0; i < n; ++i) rx[i] = 6.0 * d[i].x, ry[i] = 6.0 * d[i].y;
    upper[0] = 2, lower[n - 1] = 2;
    rx[0] += 2.0 * (d[1].x - d[0].x), ry[0] += 2.0 * (d[1].y - d[0].y);
    rx[n - 1] -= 2.0 * (d[n - 1].x - d[n - 2].x), ry[n - 1] -= 2.0 * (d[n - 1].y - d[n - 2].y);
    for (int i = 1; i < n; ++i) {
        const double m = lower[i] / diag[i - 1];
        diag[i] -= m * upper[i - 1], rx[i] -= m * rx[i - 1], ry[i] -= m * ry[i - 1];
    }
    std::vector<double> px(n + 2), py(n + 2);
    px[n] = rx[n - 1] / diag[n - 1], py[n] = ry[n - 1] / diag[n - 1];
    for (int i = n - 2; i >= 0; --i)
        px[i + 1] = (rx[i] - upper[i] * px[i + 2]) / diag[i], py[i + 1] = (ry[i] - upper[i] * py[i + 2]) / diag[i];
    px[0] = 6.0 * d[0].x - 4 * px[1] - px[2], py[0] = 6.0 * d[0].y - 4 * py[1] - py[2];
    px[n + 1] = 6.0 * d[n - 1].x - 4 * px[n] - px[n - 1], py[n + 1] = 6.0 * d[n - 1].y - 4 * py[n] - py[n - 1];
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k + 1 < n; ++k)
        for (int s = 0; s <= 400; ++s) {
            const double t = s / 400.0, u = 1 - t;
            auto at = [&](const std::vector<double>& p) {
                return (u * u * u * p[k] + (3 * t * t * t - 6 * t * t + 4) * p[k + 1] +
                        (-3 * t * t * t + 3 * t * t + 3 * t + 1) * p[k + 2] + t * t * t * p[k + 3]) /
                       6;
            };
            out.emplace_back(at(px), at(py));
        }
    return out;
}

// Every pixel of the chain lies within `tolerance` of the dense spline.
bool FollowsSpline(const std::vector<std::pair<double, double>>& dense, double tolerance)
{
    for (int i = 0; i < CurvePixelCount(); ++i) {
        double best = 1e9;
        for (const auto& [x, y] : dense)
            best = std::min(best, std::max(std::fabs(x - CurvePixels()[i].x), std::fabs(y - CurvePixels()[i].y)));
        if (best > tolerance) return false;
    }
    return true;
}

bool Passes(CurvePixel q)
{
    for (int i = 0; i < CurvePixelCount(); ++i)
        if (std::abs(CurvePixels()[i].x - q.x) <= 1 && std::abs(CurvePixels()[i].y - q.y) <= 1) return true;
    return false;
}
} // namespace

TEST(CurveRaster, LinesRepeatsAndOverflow)
{
    const CurvePixel diagonal[] = {{0, 0}, {255, 255}};
    ASSERT_TRUE(RasterizeCurve(diagonal, 2));
    ASSERT_EQ(CurvePixelCount(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(CurvePixels()[i].x == i && CurvePixels()[i].y == i) << i;

    const CurvePixel repeated[] = {{0, 0}, {0, 0}, {255, 255}};
    ASSERT_TRUE(RasterizeCurve(repeated, 3));
    EXPECT_EQ(CurvePixelCount(), 256) << "a repeated point counts once";

    const CurvePixel collinear[] = {{0, 0}, {100, 50}, {200, 100}};
    ASSERT_TRUE(RasterizeCurve(collinear, 3));
    EXPECT_TRUE(Connected());
    for (int i = 0; i < CurvePixelCount(); ++i)
        EXPECT_LE(std::abs(CurvePixels()[i].y * 2 - CurvePixels()[i].x), 2) << "off the straight chain at " << i;

    // A bent curve follows the spline, not a corner walk to its middle point.
    const CurvePixel bent[] = {{0, 255}, {128, 65}, {255, 0}};
    ASSERT_TRUE(RasterizeCurve(bent, 3));
    EXPECT_TRUE(FollowsSpline(DenseSpline(bent, 3), 1.0));

    const CurvePixel single[] = {{7, 9}};
    ASSERT_TRUE(RasterizeCurve(single, 1));
    EXPECT_EQ(CurvePixelCount(), 1);

    // A chain longer than the list fails and leaves no pixels.
    const CurvePixel huge[] = {{0, 0}, {20000, 10}};
    EXPECT_FALSE(RasterizeCurve(huge, 2));
    EXPECT_EQ(CurvePixelCount(), 0);
    const CurvePixel wild[] = {{0, 0}, {3000, 9000}, {6000, 0}, {9000, 9000}};
    EXPECT_FALSE(RasterizeCurve(wild, 4));
    EXPECT_EQ(CurvePixelCount(), 0);
}

TEST(CurveRaster, RandomChainsAreConnectedAndPassEveryPoint)
{
    std::mt19937 random(12345);
    for (int run = 0; run < 300; ++run) {
        const int n = 3 + static_cast<int>(random() % 8);
        CurvePixel points[16];
        for (int i = 0; i < n; ++i)
            points[i] = CurvePixel{static_cast<int>(random() % 256), static_cast<int>(random() % 256)};
        ASSERT_TRUE(RasterizeCurve(points, n)) << run;
        ASSERT_TRUE(Connected()) << run;
        for (int i = 0; i < n; ++i) EXPECT_TRUE(Passes(points[i])) << "run " << run << " point " << i;
        // Distinct neighbours only, as the rasterizer keeps them.
        CurvePixel kept[16];
        int m = 0;
        for (int i = 0; i < n; ++i)
            if (m == 0 || kept[m - 1].x != points[i].x || kept[m - 1].y != points[i].y) kept[m++] = points[i];
        if (run % 10 == 0 && m >= 3) {
            EXPECT_TRUE(FollowsSpline(DenseSpline(kept, m), 1.0)) << "run " << run;
        }
    }
}

struct CurveFixture : ::testing::Test {
    void SetUp() override
    {
        host = std::make_unique<viewtest::TestHost>();
        image = viewtest::MakeImage(8, 8, 24);
        ASSERT_TRUE(InitCurveParams(params, image));
        params.preview = [](CurveParams*) { ++Previews; };
        Previews = 0;
        dialog = new CCurve3Dlg(host->main, &params);
        curve = dialog->Curve();
        dialog->Show(); // the mouse is captured only by a shown window
        ui::test::PumpUntil([this] { return dialog->IsShownOnScreen(); }, 2000);
    }
    void TearDown() override
    {
        dialog->Destroy();
        wxTheApp->ProcessIdle();
        std::free(image);
    }
    int Count() const { return params.pointCount[params.channel]; }
    std::unique_ptr<viewtest::TestHost> host;
    PackedDib image = nullptr;
    CurveParams params;
    CCurve3Dlg* dialog = nullptr;
    CCurve3Ctrl* curve = nullptr;
    static inline int Previews = 0;
};

TEST_F(CurveFixture, PointsAreAddedMovedAndDeletedAsTheMouseSays)
{
    // The ends stay: right-clicks on them do nothing.
    curve->RightUp(wxPoint(2, 255));
    curve->RightUp(wxPoint(257, 0));
    EXPECT_EQ(Count(), 2);
    // A click 4 px beside a point but far from it vertically adds nothing.
    curve->LeftDown(wxPoint(4 + 2, 255 - 200));
    curve->LeftUp();
    EXPECT_EQ(Count(), 2);
    // A new middle point, then a drag within 8 levels of a neighbour deletes it.
    curve->LeftDown(wxPoint(100 + 2, 255 - 120));
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(curve->Selected(), 1);
    curve->MouseMove(wxPoint(180, 255 - 120));
    EXPECT_EQ(params.points[0][1].x, 180);
    curve->MouseMove(wxPoint(250, 255 - 120));
    EXPECT_EQ(Count(), 2) << "a point within 8 levels of a neighbour goes";
    curve->LeftUp();
    EXPECT_GT(Previews, 0);
    // The spline table is the identity again.
    ASSERT_TRUE(BuildCurveTables(params));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(params.spline[0][i], i);
    // Coordinates are clamped in software while the mouse is held.
    curve->LeftDown(wxPoint(60 + 2, 255 - 60));
    curve->MouseMove(wxPoint(90, -40));
    EXPECT_EQ(params.points[0][1].y, 255);
    curve->LeftUp();
}

TEST_F(CurveFixture, GreyImagesFreehandStrokesAndReset)
{
    params.grey = 1;
    dialog->Command(CCurve3Dlg::Red);
    EXPECT_EQ(params.channel, 0) << "grey images have only the master curve";
    params.grey = 0;
    dialog->Command(CCurve3Dlg::Green);
    EXPECT_EQ(params.channel, 2);
    dialog->Command(CCurve3Dlg::Master);

    // A fast stroke across 100 columns fills all of them along the line.
    dialog->Command(CCurve3Dlg::FreehandMode);
    curve->LeftDown(wxPoint(50 + 2, 200));
    curve->MouseMove(wxPoint(150, 100));
    curve->LeftUp();
    for (int x = 50; x < 150; ++x) {
        const double v = 200 + (100.0 - 200) * (x - 50) / 100;
        EXPECT_EQ(params.freehand[0][x], 255 - static_cast<int>(v)) << x;
    }
    // Reset in freehand mode resets the tables, not the points.
    dialog->Command(CCurve3Dlg::PointsMode);
    curve->LeftDown(wxPoint(128 + 2, 255 - 30));
    curve->LeftUp();
    ASSERT_EQ(Count(), 3);
    dialog->Command(CCurve3Dlg::FreehandMode);
    params.spline[1][10] = 99;
    dialog->Command(CCurve3Dlg::Reset);
    EXPECT_EQ(params.freehand[0][100], 100);
    EXPECT_EQ(params.spline[1][10], 10);
    EXPECT_EQ(params.pointCount[0], 3) << "the points stay";
}
