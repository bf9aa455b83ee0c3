// A view printed on a memory DC of chosen size and resolution through its printout.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <cstdlib>
#include <vector>

#include "ViewTestSupport.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "res/CommandIds.h"
#include "view/ViewPrint.h"

using namespace viewtest;

namespace {
// The box of the pixels that are not white; empty when there are none.
wxRect InkBox(const wxBitmap& bitmap, const wxRect& within = wxRect())
{
    const wxImage image = bitmap.ConvertToImage();
    int left = image.GetWidth(), top = image.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (!within.IsEmpty() && !within.Contains(x, y)) continue;
            if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255) continue;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

PackedDib Solid(int w, int h, BYTE v)
{
    PackedDib dib = DibAllocate(w, h, 24);
    std::memset(DibPixels(dib), v, DibRowStride(dib) * h);
    return dib;
}

// Prints page `page` of the view on a white page of `size` at `ppi` (screen 96).
wxBitmap PrintPage(CScopeView* view, wxSize size, int ppi, int page, int* pages = nullptr)
{
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    CScopePrintout printout(view);
    printout.SetDC(&dc);
    printout.SetPPIPrinter(ppi, ppi);
    printout.SetPPIScreen(96, 96);
    printout.SetPageSizePixels(size.x, size.y);
    printout.SetPaperRectPixels(wxRect(0, 0, size.x, size.y));
    printout.OnPreparePrinting();
    printout.OnBeginPrinting();
    if (pages) *pages = printout.PageCount();
    printout.OnPrintPage(page);
    printout.OnEndPrinting();
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
} // namespace

TEST(PrintRoad, ASmallPictureIsPrintedAtItsScreenSizeCentred)
{
    TestHost host;
    host.services.slots.PrintSettings = [] { return ViewPrintSettings{L"", L"", 10, true, true, 0}; };
    CScopeView* view = host.NewView();
    view->InitNewImage(Solid(40, 30, 10), nullptr, 1, 1, host.main, nullptr, 0, 0);
    int pages = 0;
    const wxBitmap page = PrintPage(view, wxSize(1000, 800), 192, 1, &pages);
    EXPECT_EQ(pages, 1); // no shapes: no table
    EXPECT_EQ(InkBox(page), wxRect((1000 - 80) / 2, (800 - 60) / 2, 80, 60));
    // A picture larger than the page is scaled down to fit, one line kept free.
    CScopeView* large = host.NewView();
    large->InitNewImage(Solid(800, 600, 10), nullptr, 1, 1, host.main, nullptr, 0, 0);
    const wxRect box = InkBox(PrintPage(large, wxSize(1000, 800), 192, 1));
    EXPECT_LE(box.height, 800);
    EXPECT_NEAR(static_cast<double>(box.width) / box.height, 4.0 / 3.0, 0.02);
    EXPECT_NEAR(box.x + box.width / 2, 500, 2);
}

TEST(PrintRoad, ShapesOnPaperAndTheTableOnItsOwnPage)
{
    TestHost host;
    ViewPrintSettings settings{L"Page &p of &P", L"", 10, true, true, 0};
    const MeasureListColumnSet columns = MeasureListColumns;
    for (int p = 0; p < 13; ++p) {
        MeasureListColumns.order[p] = p, MeasureListColumns.visible[p] = 1, MeasureListColumns.width[p] = 10;
        MeasureListColumns.caption[p] = L"column";
    }
    host.services.slots.PrintSettings = [&] { return settings; };
    CScopeView* view = host.NewView();
    view->InitNewImage(Solid(100, 80, 240), nullptr, 1, 1, host.main, nullptr, 0, 0);
    view->Document().Layers().AddLayer(L"first")->AddShape(new Point(POINT{50, 40}));
    view->Document().Layers().GetLayer(0)->AddShape(new Point(POINT{20, 10}));
    ASSERT_EQ(view->Document().PrintTableRows(), 4); // header, title, two shapes
    int pages = 0;
    const wxBitmap first = PrintPage(view, wxSize(800, 1000), 96, 1, &pages);
    EXPECT_EQ(pages, 2); // placement 0: the table from page 2
    // The picture (light grey) sits centred below the header; the points are drawn on it in
    // black, clipped to it; without measurements nothing dark is on it.
    settings.drawMeasurements = false;
    const wxBitmap bare = PrintPage(view, wxSize(800, 1000), 96, 1);
    const wxRect below(0, 40, 800, 960);
    const wxRect picture = InkBox(bare, below);
    EXPECT_EQ(picture.width, 100);
    EXPECT_EQ(picture.height, 80);
    EXPECT_EQ(picture.x, 350);
    const auto darkPixels = [](const wxBitmap& bitmap, const wxRect& area, bool inside) {
        const wxImage image = bitmap.ConvertToImage();
        int n = 0;
        for (int y = area.y; y < area.GetBottom(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (area.Contains(x, y) == inside && image.GetRed(x, y) < 100 && image.GetBlue(x, y) < 100) ++n;
        return n;
    };
    EXPECT_EQ(darkPixels(bare, picture, true), 0);
    EXPECT_GT(darkPixels(first, picture, true), 10);
    EXPECT_EQ(darkPixels(first, wxRect(0, picture.y, 800, picture.height), false), 0);
    // Page 2 holds the table: ink across the page width below the header.
    const wxBitmap second = PrintPage(view, wxSize(800, 1000), 96, 2);
    const wxRect table = InkBox(second, wxRect(0, 60, 800, 940));
    ASSERT_FALSE(table.IsEmpty());
    EXPECT_GT(table.height, 40);
    MeasureListColumns = columns;
}

TEST(PrintRoad, RowsLayersAndFilledColumns)
{
    TestHost host;
    CScopeView* view = host.NewView();
    view->InitNewImage(Solid(100, 80, 128), nullptr, 1, 1, host.main, nullptr, 0, 0);
    view->Document().Layers().AddLayer(L"a");
    view->Document().Layers().GetLayer(0)->AddShape(new Point(POINT{1, 1}));
    view->Document().Layers().GetLayer(0)->AddShape(new Point(POINT{2, 2}));
    view->Document().Layers().AddLayer(L"b");
    view->Document().Layers().GetLayer(1)->AddShape(new Point(POINT{3, 3}));
    // Rows from 1: title a, two shapes, title b, one shape; beyond: layer 0, title.
    const int expected[][2] = {{0, -1}, {0, 0}, {0, 1}, {1, -1}, {1, 0}, {0, -1}};
    for (int row = 1; row <= 6; ++row) {
        int layer = -5, shape = -5;
        view->Document().RowToLayerShape(row, layer, shape);
        EXPECT_EQ(layer, expected[row - 1][0]) << row;
        EXPECT_EQ(shape, expected[row - 1][1]) << row;
    }
    std::vector<MeasureRowTable> tables;
    view->Document().CollectMeasurementRows(tables);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].rows.size(), 3u);

    // Columns: one filled, one empty everywhere; slot 0 is never touched.
    MeasureListColumnSet source{};
    for (int p = 0; p < 13; ++p) source.order[p] = p, source.visible[p] = 1, source.width[p] = 10;
    std::vector<MeasureRowTable> synthetic(2);
    ShapeRowText row{};
    row[3][0] = L'x';
    synthetic[1].rows.push_back(row);
    synthetic[0].rows.push_back(ShapeRowText{});
    MeasureListColumnSet out;
    CountFilledColumns(out, source, synthetic);
    EXPECT_EQ(out.visible[0], 1);
    EXPECT_EQ(out.visible[3], 1);
    for (int p : {1, 2, 4, 12}) EXPECT_EQ(out.visible[p], 0) << p;
    source.visible[0] = 0;
    CountFilledColumns(out, source, synthetic);
    EXPECT_EQ(out.visible[0], 0);
}

TEST(PrintRoad, PreviewRunsOnceAtATime)
{
    TestHost host;
    CScopeView* empty = host.NewView();
    bool enabled = true;
    ASSERT_TRUE(PrintCommandState(empty, ShellCommandId(cmd::FilePrintPreview), enabled));
    EXPECT_FALSE(enabled); // no content
    CScopeView* view = host.NewView();
    view->InitNewImage(Solid(100, 80, 90), nullptr, 1, 1, host.main, nullptr, 0, 0);
    ASSERT_TRUE(PrintCommandState(view, ShellCommandId(cmd::FilePrintPreview), enabled));
    ASSERT_TRUE(enabled);
    ASSERT_TRUE(view->RunCommand(ShellCommandId(cmd::FilePrintPreview)));
    wxWindow* preview = RunningPrintPreview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->IsShown());
    PrintCommandState(view, ShellCommandId(cmd::FilePrintPreview), enabled);
    EXPECT_FALSE(enabled);
    PrintCommandState(view, ShellCommandId(cmd::FilePrint), enabled);
    EXPECT_TRUE(enabled);
    // Closed as a user closes it: the frame's close handler also ends its window disabler.
    preview->Close(true);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(RunningPrintPreview());
    PrintCommandState(view, ShellCommandId(cmd::FilePrintPreview), enabled);
    EXPECT_TRUE(enabled);
}
