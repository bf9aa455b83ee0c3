// The range and threshold controls: dragging, edits, markers and the shared plot.
#include <wx/textctrl.h>

#include <cstring>

#include "AnalysisTestSupport.h"
#include "analysis/RangeDlg.h"

using namespace analysistest;

namespace {
int Changes = 0;
} // namespace

struct RangeFixture : ::testing::Test {
    void SetUp() override
    {
        host = std::make_unique<viewtest::TestHost>();
        for (int v = 0; v < 256; ++v) params.luminance[v] = v;
        params.grey = 1;
        params.change = [](RangeParams*) { ++Changes; };
        Changes = 0;
        dialog = new CRangeDlg(host->main, &params);
        dialog->SetSize(700, 320);
        dialog->Layout();
        control = dialog->Control3();
        control->SetSize(600, 200);
        dialog->Show();
        ui::test::PumpUntil([this] { return dialog->IsShownOnScreen(); }, 2000);
        control->SetSize(600, 200);
    }
    void TearDown() override
    {
        dialog->Destroy();
        wxTheApp->ProcessIdle();
    }
    // The first client x that maps to level v.
    wxPoint At(int v) const
    {
        int x = control->Plot().X(v);
        while (control->Plot().Value(x) < v) ++x;
        return wxPoint(x, control->Plot().plot.y + 10);
    }
    std::unique_ptr<viewtest::TestHost> host;
    RangeParams params;
    CRangeDlg* dialog = nullptr;
    CRangeCtrl* control = nullptr;
};

TEST_F(RangeFixture, DraggingEditsAndSwaps)
{
    control->Render(); // lays the plot out for the client size
    // The low marker dragged past high swaps and keeps dragging the new high.
    SetDlgItemText(dialog, CRangeDlg::HighEdit, "120");
    control->MouseDown(At(0));
    EXPECT_EQ(control->DragKind(), 1);
    control->MouseMove(At(150));
    EXPECT_EQ(control->Low(), 120);
    EXPECT_EQ(control->High(), 150);
    EXPECT_EQ(control->DragKind(), 2);
    control->MouseMove(At(170));
    EXPECT_EQ(control->High(), 170);
    control->MouseUp();
    EXPECT_EQ(params.low, 120);
    EXPECT_EQ(params.high, 170);
    EXPECT_EQ(GetDlgItemText(dialog, CRangeDlg::LowEdit), "120");

    // The band dragged left stops at 0 with its width kept.
    control->MouseDown(At(140));
    EXPECT_EQ(control->DragKind(), 3);
    control->MouseMove(At(0) - wxPoint(200, 0));
    EXPECT_EQ(control->Low(), 0);
    EXPECT_EQ(control->High(), 50);
    control->MouseUp();

    // Values outside 0..255 are put back.
    SetDlgItemText(dialog, CRangeDlg::LowEdit, "300");
    EXPECT_EQ(GetDlgItemText(dialog, CRangeDlg::LowEdit), "0");
    const int before = Changes;
    SetDlgItemText(dialog, CRangeDlg::LowEdit, "60");
    EXPECT_EQ(Changes, before + 1);
    EXPECT_EQ(control->Low(), 50) << "low above high swaps";
    EXPECT_EQ(control->High(), 60);
    SetDlgItemText(dialog, CRangeDlg::HighEdit, "40");
    EXPECT_EQ(control->Low(), 40) << "high below low swaps";
    EXPECT_EQ(control->High(), 50);
    EXPECT_EQ(GetDlgItemText(dialog, CRangeDlg::HighEdit), "50");
    EXPECT_EQ(params.low, 40);
}

TEST_F(RangeFixture, MarkersFollowTheNotXorRule)
{
    SetDlgItemText(dialog, CRangeDlg::LowEdit, "100");
    SetDlgItemText(dialog, CRangeDlg::HighEdit, "100");
    const wxImage with = control->Render();
    ASSERT_GT(control->Plot().xs, 1.0) << "the markers of 100 and 101 need their own columns";
    // The same plot without markers: the markers' columns are the background negated per
    // the pen (green keeps green, blue keeps blue).
    HistogramPlot plot = control->Plot();
    wxBitmap bare(control->GetClientSize());
    {
        wxMemoryDC dc(bare);
        const int* h[4] = {params.luminance, params.red, params.green, params.blue};
        ASSERT_TRUE(plot.Draw(dc, control->GetClientSize(), 1, h));
    }
    const wxImage background = bare.ConvertToImage();
    const int y = plot.plot.y + 5;
    auto check = [&](int x, bool green) {
        const unsigned char r = background.GetRed(x, y), g = background.GetGreen(x, y), b = background.GetBlue(x, y);
        EXPECT_EQ(with.GetRed(x, y), 255 - r) << x;
        EXPECT_EQ(with.GetGreen(x, y), green ? g : 255 - g) << x;
        EXPECT_EQ(with.GetBlue(x, y), green ? 255 - b : b) << x;
    };
    check(plot.X(100) - 2, true);
    check(plot.X(100) + 1, false);
    // Low = high draws the high marker at 101.
    check(plot.X(101) - 2, true);
    check(plot.X(101) + 1, false);
}

TEST(RangePlot, EmptyHistogramsByMode)
{
    viewtest::TestHost host;
    int zero[256] = {};
    const int* h[4] = {zero, zero, zero, zero};
    HistogramPlot plot;
    plot.Layout(wxSize(400, 200));
    wxBitmap bitmap(400, 200);
    wxMemoryDC dc(bitmap);
    EXPECT_FALSE(plot.Draw(dc, wxSize(400, 200), 4, h)) << "mode 4 with nothing counted draws nothing";
    EXPECT_TRUE(plot.Draw(dc, wxSize(400, 200), 1, h)) << "mode 1 draws its labels and a flat curve";
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    const int bottom = plot.plot.GetBottom() + 1;
    EXPECT_EQ(image.GetRed(plot.X(128), bottom), 255);
    EXPECT_EQ(image.GetGreen(plot.X(128), bottom), 0) << "the flat red curve lies on the bottom";
}

TEST(ThresholdDialog, OpensAtTheAutomaticThresholdAndRefusesBadValues)
{
    viewtest::TestHost host;
    ThresholdParams params;
    params.color = 1;
    params.automatic = [](ThresholdParams* p) { p->threshold = 77; };
    static int applied;
    applied = 0;
    params.apply = [](ThresholdParams*) { ++applied; };
    auto* dialog = new CThresholdDlg(host.main, &params);
    EXPECT_EQ(dialog->Control3()->Mode(), 4) << "a colour image shows four histograms";
    EXPECT_EQ(GetDlgItemText(dialog, CThresholdDlg::Edit), "77");
    EXPECT_EQ(dialog->Control3()->Threshold(), 77);
    SetDlgItemText(dialog, CThresholdDlg::Edit, "256");
    EXPECT_EQ(GetDlgItemText(dialog, CThresholdDlg::Edit), "77");
    EXPECT_EQ(applied, 0);
    SetDlgItemText(dialog, CThresholdDlg::Edit, "0");
    EXPECT_EQ(params.threshold, 0);
    EXPECT_EQ(applied, 1);
    dialog->Destroy();
    wxTheApp->ProcessIdle();
}
