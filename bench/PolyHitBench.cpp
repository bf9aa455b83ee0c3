// Hit test of a filled 32,768-point polygon at 10,000 points against OpenCV's
// pointPolygonTest (no distance) on the same contour and points; the ratio is printed as a
// counter (target: at most 2).
#include "measure/Poly.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {
constexpr int polyBenchVertices = 32768;
constexpr int polyBenchQueries = 10000;

struct PolyBenchData {
    Poly poly{PolyPolygon};
    std::vector<cv::Point> contour;
    std::vector<POINT> queries;
    std::vector<cv::Point2f> cvQueries;
    PolyBenchData()
    {
        // A wavy star around (5000, 5000): concave everywhere, so the test does real work.
        poly.points = new POINT[polyBenchVertices];
        poly.pointCount = poly.capacity = polyBenchVertices;
        for (int i = 0; i < polyBenchVertices; ++i) {
            double a = 2 * M_PI * i / polyBenchVertices;
            double r = 3000 + 1200 * std::sin(37 * a) + 300 * std::cos(11 * a);
            POINT p{static_cast<LONG>(5000 + r * std::cos(a)), static_cast<LONG>(5000 + r * std::sin(a))};
            poly.points[i] = p;
            contour.emplace_back(p.x, p.y);
        }
        poly.Style().bBrush = 1;
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> coord(500, 9500);
        for (int i = 0; i < polyBenchQueries; ++i) {
            POINT q{coord(rng), coord(rng)};
            queries.push_back(q);
            cvQueries.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
        }
    }
};

PolyBenchData& polyBenchData()
{
    static PolyBenchData d;
    return d;
}

int polyHits(PolyBenchData& d)
{
    int hits = 0;
    for (const POINT& q : d.queries) hits += d.poly.HitTest(q) ? 1 : 0;
    return hits;
}

int cvHits(PolyBenchData& d)
{
    int hits = 0;
    for (const cv::Point2f& q : d.cvQueries) hits += cv::pointPolygonTest(d.contour, q, false) > 0 ? 1 : 0;
    return hits;
}

void BM_PolyHitTest(benchmark::State& state)
{
    auto& d = polyBenchData();
    for (auto _ : state) benchmark::DoNotOptimize(polyHits(d));
    state.SetItemsProcessed(state.iterations() * polyBenchQueries);
}

void BM_OpenCvPointPolygonTest(benchmark::State& state)
{
    auto& d = polyBenchData();
    for (auto _ : state) benchmark::DoNotOptimize(cvHits(d));
    state.SetItemsProcessed(state.iterations() * polyBenchQueries);
}

// Queries off the outline on which the two answers differ (points on an edge may go
// either way).
int polyMismatches(PolyBenchData& d)
{
    int n = 0;
    for (std::size_t i = 0; i < d.queries.size(); ++i) {
        double cv = cv::pointPolygonTest(d.contour, d.cvQueries[i], false);
        if (cv != 0 && (cv > 0) != d.poly.HitTest(d.queries[i])) ++n;
    }
    return n;
}

// Our time over OpenCV's for the same queries.
void BM_PolyHitRatioToOpenCv(benchmark::State& state)
{
    auto& d = polyBenchData();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(polyHits(d));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cvHits(d));
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["mismatch"] = polyMismatches(d);
}
} // namespace

BENCHMARK(BM_PolyHitTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvPointPolygonTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolyHitRatioToOpenCv)->Unit(benchmark::kMillisecond)->Iterations(5);
