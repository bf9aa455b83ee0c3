// The line profile window: samples into the graph, the exports, the toolbar's rules and the
// window over a real view's profile line.
#include <wx/clipbrd.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <fstream>

#include "AnalysisTestSupport.h"
#include "analysis/Graph.h"
#include "analysis/ProfileDlg.h"
#include "graviel/Graviel.h"
#include "measure/Layer.h"
#include "measure/Poly.h"
#include "office/testing/ReadBack.h"
#include "res/CommandIds.h"

using namespace analysistest;

namespace {
std::vector<COLORREF16> Ramp(int n, int maximum)
{
    std::vector<COLORREF16> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] = COLORREF16{static_cast<std::uint16_t>(i * 7 % (maximum + 1)),
                                                    static_cast<std::uint16_t>(i * 3 % (maximum + 1)),
                                                    static_cast<std::uint16_t>(maximum - i % (maximum + 1))};
    return s;
}

// A line from (10, row) to (310, row) on the view's current layer, selected alone: the view's
// profile line over 300 pixels.
Poly* SelectLine(CScopeView* view, int row)
{
    auto* line = new Poly(PolyLineMulti, POINT{10, row});
    view->Document().Layers().currentLayer->AddShape(line);
    for (POINT p : {POINT{10, row}, POINT{310, row}}) EXPECT_TRUE(line->AddCreatePoint(p, 0));
    view->Document().Layers().selection->Clear();
    view->Document().Layers().selection->Select(line, 0, 0);
    return line;
}
// Answers Save As with one path; the channel choice is not part of Save As.
struct FixedPathChooser final : ProfileChoosers {
    explicit FixedPathChooser(std::wstring p) : path(std::move(p)) {}
    std::wstring AskPath(wxWindow*, bool textExport) override
    {
        textExports.push_back(textExport);
        return path;
    }
    bool AskChannels(wxWindow*, bool[4]) override
    {
        ADD_FAILURE() << "Save As asked for channels";
        return false;
    }
    std::wstring path;
    std::vector<bool> textExports;
};
} // namespace

TEST(ProfileSamples, LuminanceLargeCountsAndTheCap)
{
    CGraphBase small, large;
    const auto samples = Ramp(10000, 65535);
    ASSERT_EQ(SetProfileSamples(&small, samples.data(), 100, 65535), 1);
    ASSERT_EQ(SetProfileSamples(&large, samples.data(), 10000, 65535), 1);
    for (int i = 0; i < 100; ++i) {
        const COLORREF16& s = samples[static_cast<std::size_t>(i)];
        ASSERT_EQ(small.Sample(3, i), static_cast<std::uint16_t>(s.green * 0.587 + s.red * 0.299 + s.blue * 0.114));
        for (int k = 0; k < 4; ++k) ASSERT_EQ(small.Sample(k, i), large.Sample(k, i)) << i;
    }
    EXPECT_EQ(large.yMaximum, 65535);
    const std::vector<COLORREF16> tooMany(GraphMaxSamples + 1, COLORREF16{1, 1, 1});
    EXPECT_EQ(SetProfileSamples(&small, tooMany.data(), GraphMaxSamples + 1, 255), 0);
    EXPECT_EQ(small.Count(), 100) << "the graph is left as it was";
    EXPECT_EQ(small.Sample(0, 5), samples[5].red);
}

TEST(ProfileSamples, TextAndWorkbookExports)
{
    const std::vector<COLORREF16> samples{{10, 20, 30}, {255, 255, 255}, {0, 0, 9}};
    const bool lumOnly[4] = {false, false, false, true}, all[4] = {true, true, true, true};
    EXPECT_EQ(ProfileText(samples, 255, lumOnly), "18\r\n255\r\n1\r\n");
    EXPECT_EQ(ProfileText(samples, 200, all), "10\t20\t30\t18\r\n255\t255\t255\t200\r\n0\t0\t9\t1\r\n");

    viewtest::TempDir dir;
    const auto path = dir.path / "p.xlsx";
    std::string error;
    ASSERT_TRUE(WriteProfileWorkbook(path, samples, 255, error)) << error;
    const auto cells = office::test::ReadSheetCells(path.string());
    EXPECT_EQ(cells.size(), 12u) << "A..D of three rows, no header";
    const struct {
        const char* cell;
        const char* value;
    } expect[] = {{"A1", "10"}, {"B1", "20"}, {"C1", "30"}, {"D1", "18"}, {"D2", "255"}, {"C3", "9"}};
    for (const auto& e : expect) {
        auto it = cells.find(e.cell);
        ASSERT_NE(it, cells.end()) << e.cell;
        EXPECT_EQ(it->second.text, e.value) << e.cell;
        EXPECT_NE(it->second.type, "s") << e.cell << " is a number";
        EXPECT_FALSE(it->second.formula);
    }
}

TEST(ProfileWindow, FollowsTheViewToolbarRulesAndPictures)
{
    ImageWindow w(viewtest::MakeImage(320, 30, 48));
    if (!w.view->Document().Layers().currentLayer) {
        w.view->Document().Layers().AddLayer(L"profile");
        w.view->Document().Layers().SetCurrentLayer(0);
    }
    SelectLine(w.view, 5);
    CProfileDlg::ShowFor(w.view);
    CProfileDlg* d = CProfileDlg::Instance();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->BoundView(), w.view);
    ui::test::PumpUntil([d] { return d->GraphWindow()->IsShownOnScreen(); }, 2000);
    CGraphImpl* graph = d->GraphWindow();
    ASSERT_EQ(graph->Count(), 300);
    EXPECT_EQ(graph->yMaximum, 65535) << "a 48-bit image's range";
    // Pixel (10 + i, 5) of the test image: blue 700 x, green 500 y, red 300 (x + y).
    for (int i : {0, 1, 150, 299}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(graph->Sample(0, i), static_cast<std::uint16_t>((10 + i + 5) * 300));
        EXPECT_EQ(graph->Sample(1, i), 5 * 500);
        EXPECT_EQ(graph->Sample(2, i), static_cast<std::uint16_t>((10 + i) * 700));
    }
    wxToolBar* bar = d->ToolBar();
    EXPECT_EQ(bar->GetToolEnabled(cmd::ProfileXZoomIn), graph->CanZoomIn(1));
    EXPECT_EQ(bar->GetToolEnabled(cmd::ProfileXZoomOut), graph->CanZoomOut(1));
    EXPECT_TRUE(bar->GetToolEnabled(cmd::ProfileExport));
    d->RunCommand(cmd::ProfileXZoomIn);
    const int zoomedEnd = graph->xEnd;
    EXPECT_LT(zoomedEnd, 300);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(bar->GetToolEnabled(cmd::ProfileXZoomOut), graph->CanZoomOut(1));
    EXPECT_TRUE(graph->CanZoomOut(1));
    // Another line of the same length: the zoom stays, the samples are the new line's.
    SelectLine(w.view, 20);
    CProfileDlg::RefreshIfShowing(w.view);
    EXPECT_EQ(graph->xEnd, zoomedEnd);
    EXPECT_EQ(graph->Sample(1, 0), 20 * 500);

    // Save As: a PNG of the graph's size.
    viewtest::TempDir dir;
    const std::wstring png = dir.File(L"graph.png");
    {
        FixedPathChooser chooser(png);
        win::HostRef<ProfileChoosers>::Scoped installed(TheProfileChoosers, &chooser);
        d->RunCommand(cmd::ProfileSaveAs);
        EXPECT_EQ(chooser.textExports, std::vector<bool>{false});
    }
    ImageInfo info{};
    PackedDib saved = Graviel_Open(png.c_str(), &info);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->biWidth, graph->GetClientSize().x);
    EXPECT_EQ(saved->biHeight, graph->GetClientSize().y);
    Graviel_Free(saved);

    // Copy: an image of the graph's size on the clipboard; Capture: a new image window.
    d->RunCommand(cmd::ProfileCopy);
    PackedDib copied = viewtest::ClipboardBitmap();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->biWidth, graph->GetClientSize().x);
    EXPECT_EQ(copied->biHeight, graph->GetClientSize().y);
    std::free(copied);
    const std::size_t before = OpenStillViews().size();
    d->RunCommand(cmd::ProfileCapture);
    EXPECT_EQ(OpenStillViews().size(), before + 1);

    // No line selected: the graph empties and the data commands go grey.
    w.view->Document().Layers().selection->Clear();
    CProfileDlg::RefreshIfShowing(w.view);
    EXPECT_FALSE(graph->HasData());
    EXPECT_FALSE(bar->GetToolEnabled(cmd::ProfileExport));
    EXPECT_FALSE(bar->GetToolEnabled(cmd::ProfileExportExcel));
    // Closing hides; the window stays for the next Profile command.
    d->Close();
    EXPECT_FALSE(d->IsShown());
    EXPECT_EQ(CProfileDlg::Instance(), d);
    CProfileDlg::DestroyInstance();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(CProfileDlg::Instance(), nullptr);
    for (CScopeView* v : OpenStillViews()) v->Document().SetModified(false);
}
