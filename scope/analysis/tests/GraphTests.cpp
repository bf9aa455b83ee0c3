// The line graph: ticks, zoom, pan and the samples without a window, then the window's
// rendering.
#include <cstdlib>
#include <vector>

#include "AnalysisTestSupport.h"
#include "analysis/Graph.h"

using namespace analysistest;

TEST(Graph, TickStepTableAndWideSpans)
{
    const struct {
        int pixels, span, step;
    } cases[] = {{1, 100, 10000}, {2, 100, 5000}, {3, 100, 2000},  {5, 100, 2000}, {6, 100, 1000},
                 {100, 100, 100}, {101, 100, 50}, {1000, 100, 10}, {5000, 100, 2}, {5001, 100, 1}};
    for (const auto& c : cases) EXPECT_EQ(TickStep(c.pixels, c.span), c.step) << c.pixels;
    // 65,536 and 131,072 samples keep their span.
    EXPECT_EQ(TickStep(300, 65536), 10000);
    EXPECT_EQ(TickStep(30000, 131072), 200);
    EXPECT_EQ(TickStep(300, 0), -1);
}

TEST(Graph, SetDataZoomAndPan)
{
    auto graph = std::make_unique<CGraphBase>();
    graph->SetPlot(RECT{10, 10, 510, 310});
    std::vector<int> a(70000), b(70000, 7);
    for (int i = 0; i < 70000; ++i) a[i] = i % 300;
    EXPECT_EQ(graph->SetData(a.data(), a.data(), a.data(), a.data(), 1000, 255), 1);
    EXPECT_EQ(graph->SetData(b.data(), b.data(), b.data(), b.data(), 1000, 255), 0) << "same count and maximum";
    EXPECT_EQ(graph->Sample(0, 5), 7);
    EXPECT_EQ(graph->SetData(a.data(), a.data(), a.data(), a.data(), GraphMaxSamples + 1, 255), 0);
    EXPECT_EQ(graph->Count(), 1000) << "a refused count keeps the old samples";
    EXPECT_EQ(graph->Sample(0, 5), 7);
    // 70,000 samples: only the low 16 bits were kept, so every SetData resets the zoom.
    EXPECT_EQ(graph->SetData(a.data(), a.data(), a.data(), a.data(), 70000, 300), 1);
    graph->ZoomIn(1);
    EXPECT_EQ(graph->SetData(a.data(), a.data(), a.data(), a.data(), 70000, 300), 1);
    EXPECT_EQ(graph->xEnd, 70000);

    // Zooming in on x stops at count / 100.
    for (int i = 0; i < 60; ++i) graph->ZoomIn(1);
    EXPECT_GE(graph->xEnd - graph->xStart, 700 - 1);
    EXPECT_LE(graph->xEnd - graph->xStart, 700 + 1);

    // A narrow y window near the top widened past the maximum ends at the maximum.
    graph->yStart = 298, graph->yEnd = 299;
    graph->ZoomIn(0);
    EXPECT_EQ(graph->yEnd, 300);
    EXPECT_GE(graph->yEnd - graph->yStart, 2);

    // Pan from the saved ranges, clamped at 0 and the count.
    graph->ZoomToFit();
    graph->xStart = 100, graph->xEnd = 1100;
    graph->BeginDrag(POINT{200, 100});
    graph->Pan(POINT{400, 100}); // right: towards 0
    EXPECT_EQ(graph->xStart, 0);
    EXPECT_EQ(graph->xEnd, 1000);
    graph->xStart = 68000, graph->xEnd = 69000;
    graph->BeginDrag(POINT{400, 100});
    graph->Pan(POINT{-1000, 100}); // left, further than the samples go
    EXPECT_EQ(graph->xEnd, 70000);
    EXPECT_EQ(graph->xStart, 69000);

    // Samples are handed back by their low 16 bits.
    std::vector<int> big(3, 70000);
    graph->SetData(big.data(), big.data(), big.data(), big.data(), 3, 0);
    std::vector<COLORREF16> samples;
    int maximum = 0;
    graph->GetSamples(samples, &maximum);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].red, 70000 - 65536);
    EXPECT_EQ(maximum, 300);
}

TEST(Graph, WindowRendersWhatItPaintsAndOnlyBackgroundWhenTooSmall)
{
    viewtest::TestHost host;
    auto* graph = new CGraphImpl(host.main, wxID_ANY, wxPoint(0, 0), wxSize(400, 240));
    std::vector<int> v(500);
    for (int i = 0; i < 500; ++i) v[i] = 70000 + i * 100;
    graph->SetData(v.data(), v.data(), v.data(), v.data(), 500, 140000);
    PackedDib dib = graph->RenderToDib();
    ASSERT_NE(dib, nullptr);
    wxBitmap buffer(400, 240);
    {
        wxMemoryDC dc(buffer);
        graph->Render(dc, wxSize(400, 240));
    }
    const wxImage image = buffer.ConvertToImage();
    int differences = 0, dark = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 400; ++x) {
            const BYTE* p = DibStoredRow(dib, 239 - y) + 3 * x;
            differences += p[2] != image.GetRed(x, y) || p[1] != image.GetGreen(x, y) || p[0] != image.GetBlue(x, y);
            dark += p[0] < 100 && p[1] < 100 && p[2] < 100;
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(dark, 100) << "axes, labels and the luminance series were drawn";
    std::free(dib);
    // Labels above 65535 wrap.
    EXPECT_EQ(wxString::Format("%hu", static_cast<unsigned short>(70000)), "4464");
    graph->SetClientSize(3, 3);
    PackedDib tiny = graph->RenderToDib();
    ASSERT_NE(tiny, nullptr);
    const BYTE* px = DibStoredRow(tiny, 1) + 3;
    EXPECT_TRUE(px[0] == 255 && px[1] == 255 && px[2] == 255) << "only the background";
    std::free(tiny);
    graph->Destroy();
}
