// A measured picture printed: the real program's start-up, tools, layers and printout, its
// pages drawn on an A4 page of 300 dots per inch as a printer's device takes them, and
// measured.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/ShapeDialogs.h"
#include "measure/Units.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "ui/DlgItems.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewPrint.h"

namespace printtofile {
using namespace shelltest;
namespace fs = std::filesystem;

constexpr int LineTool = 31017, TextTool = 30858, ScaleBarCommand = 31439, SelectNone = 30777, Micrometre = 4;
constexpr int PictureWidth = 600, PictureHeight = 400;
const wxColour Background(90, 120, 150);

// A click on `from`, the mouse moved to `to` and a click there (picture pixels at zoom 1).
void ClickTwice(CScopeView* view, wxPoint from, wxPoint to)
{
    RECT r;
    view->GetImageRect(r);
    auto send = [&](wxEventType type, wxPoint at, bool down) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(r.left + at.x, r.top + at.y));
        e.m_leftDown = down;
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    };
    send(wxEVT_LEFT_DOWN, from, true);
    send(wxEVT_LEFT_UP, from, false);
    send(wxEVT_MOTION, (from + to) / 2, false);
    send(wxEVT_MOTION, to, false);
    send(wxEVT_LEFT_DOWN, to, true);
    send(wxEVT_LEFT_UP, to, false);
    wxTheApp->ProcessPendingEvents();
}

// Is the pixel something drawn over the grey picture (or the white paper)?
bool Ink(const wxImage& image, int x, int y, const wxColour& ground)
{
    return std::abs(image.GetRed(x, y) - ground.Red()) > 40 || std::abs(image.GetGreen(x, y) - ground.Green()) > 40 ||
           std::abs(image.GetBlue(x, y) - ground.Blue()) > 40;
}

// The box of the ink inside `within`; empty when there is none.
wxRect InkBox(const wxImage& image, const wxRect& within, const wxColour& ground)
{
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    const wxRect r = within.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
        for (int x = r.GetLeft(); x <= r.GetRight(); ++x)
            if (Ink(image, x, y, ground)) {
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

// Bands of rows that hold ink (with the white paper as ground), top to bottom.
std::vector<std::pair<int, int>> InkBands(const wxImage& page)
{
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = 0; y <= page.GetHeight(); ++y) {
        bool ink = false;
        for (int x = 0; y < page.GetHeight() && x < page.GetWidth() && !ink; ++x) ink = Ink(page, x, y, *wxWHITE);
        if (ink && start < 0) start = y;
        if (!ink && start >= 0) {
            bands.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return bands;
}

// Runs of ink across a band, split where at least `gap` columns hold none.
int InkRuns(const wxImage& page, std::pair<int, int> band, int gap)
{
    int runs = 0, empty = gap;
    for (int x = 0; x < page.GetWidth(); ++x) {
        bool ink = false;
        for (int y = band.first; y <= band.second && !ink; ++y) ink = Ink(page, x, y, *wxWHITE);
        if (ink) {
            if (empty >= gap) ++runs;
            empty = 0;
        } else {
            ++empty;
        }
    }
    return runs;
}

class PrintToFileRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartShownRoad(run, main);
    }
    void TearDown() override
    {
        SetCurrentUnit(0);
        DestroyStillViews();
    }
    CScopeView* OpenPicture(const char* name)
    {
        wxImage picture(PictureWidth, PictureHeight);
        picture.SetRGB(wxRect(0, 0, PictureWidth, PictureHeight), Background.Red(), Background.Green(),
                       Background.Blue());
        const auto path = folder.path / name;
        if (!picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG)) return nullptr;
        auto* frame = dynamic_cast<CScopeFrame*>(run->app->OpenFile(path.wstring()));
        wxTheApp->ProcessPendingEvents();
        return frame ? frame->View() : nullptr;
    }
    void Tool(int command)
    {
        wxToolBar* bar = main->GetToolBar();
        wxCommandEvent click(wxEVT_TOOL, command);
        click.SetEventObject(bar);
        bar->ProcessWindowEvent(click);
    }
    // The layers as the view draws them on screen at zoom 1, over the grey picture.
    static wxImage ScreenLayers(CScopeView* view)
    {
        wxBitmap bitmap(PictureWidth, PictureHeight, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(Background));
            dc.Clear();
            view->Document().Layers().Render(&dc, 0, 0, 0);
        }
        return bitmap.ConvertToImage();
    }
    // Page `page` of the view's print job on a white A4 page at 300 dots per inch (the screen at
    // 96); the job's page count out.
    static wxImage PrintPage(CScopeView* view, int page, int* pages)
    {
        const wxSize size(2480, 3508);
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            CScopePrintout printout(view);
            printout.SetDC(&dc);
            printout.SetPPIPrinter(300, 300);
            printout.SetPPIScreen(96, 96);
            printout.SetPageSizePixels(size.x, size.y);
            printout.SetPaperRectPixels(wxRect(0, 0, size.x, size.y));
            printout.OnPreparePrinting();
            printout.OnBeginPrinting();
            *pages = printout.PageCount();
            printout.OnPrintPage(page);
            printout.OnEndPrinting();
        }
        return bitmap.ConvertToImage();
    }

    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    TempFolder folder;
};

// Page 1 holds the picture with its shapes: a line's label and the scale bar with its label
// have the size they have on screen relative to the picture. Page 2 holds the table: each
// line's row has a text in every column, apart from its neighbours.
TEST_F(PrintToFileRoad, LabelsKeepTheirSizeOnThePictureAndTheTableColumnsHoldTheirTexts)
{
    CScopeView* view = OpenPicture("printed.png");
    ASSERT_NE(view, nullptr);
    view->SetResolution(2.5e6); // 2.5 pixels per micrometre
    SetCurrentUnit(Micrometre);
    view->SetZoom(1, 1);
    wxTheApp->ProcessPendingEvents();

    // Four lines down the left, a text box at the bottom right, a scale bar in the middle.
    Tool(LineTool);
    const int lineY[] = {40, 110, 180, 250};
    for (int y : lineY) ClickTwice(view, wxPoint(20, y), wxPoint(120 + y / 2, y));
    Tool(TextTool);
    const wxRect textBox(wxPoint(380, 300), wxPoint(580, 380));
    wxTheApp->CallAfter([] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CTextDlg*>(w)) {
                dialog->edit->ChangeValue("Sample A");
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(GetDlgItem(dialog, wxID_OK));
                dialog->ProcessWindowEvent(ok);
                return;
            }
    });
    ClickTwice(view, textBox.GetTopLeft(), textBox.GetBottomRight());
    const wxSize client = view->GetClientSize();
    POINT barAt{client.x / 2, client.y / 2};
    ASSERT_TRUE(view->ClientToImage(barAt));
    // A calibrated picture's scale bar asks for its length: 100 um.
    wxTheApp->CallAfter([] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CScalebarlenDlg*>(w)) {
                dialog->edit->ChangeValue("100");
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(GetDlgItem(dialog, wxID_OK));
                dialog->ProcessWindowEvent(ok);
                return;
            }
    });
    SendCommand(view->Frame(), ScaleBarCommand);
    SendCommand(view->Frame(), SelectNone);
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(view->Document().Layers().GetShapeCount(), 6);

    const wxImage screen = ScreenLayers(view);
    int pages = 0;
    const wxImage first = PrintPage(view, 1, &pages);
    EXPECT_EQ(pages, 2);

    // The picture on paper: the grey box in the middle of the page (below the header line and
    // above the footer); its pixels per picture pixel.
    const wxRect paper = InkBox(first, wxRect(0, 400, first.GetWidth(), first.GetHeight() - 800), *wxWHITE);
    ASSERT_GT(paper.width, PictureWidth / 4);
    const double scale = static_cast<double>(paper.width) / PictureWidth;
    EXPECT_NEAR(paper.height / scale, PictureHeight, 4.0) << "the picture keeps its shape";
    const auto onPaper = [&](const wxRect& r) {
        return wxRect(paper.x + static_cast<int>(r.x * scale), paper.y + static_cast<int>(r.y * scale),
                      static_cast<int>(r.width * scale), static_cast<int>(r.height * scale));
    };
    const struct {
        const char* what;
        wxRect region; // picture pixels
    } labels[] = {
        {"the first line and its label", wxRect(0, lineY[0] - 35, 260, 70)},
        {"the scale bar", wxRect(barAt.x - 150, barAt.y - 50, 300, 100)},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.what);
        const wxRect shown = InkBox(screen, l.region, Background);
        const wxRect printed = InkBox(first, onPaper(l.region), Background);
        ASSERT_FALSE(shown.IsEmpty());
        ASSERT_FALSE(printed.IsEmpty());
        const double height = printed.height / scale, width = printed.width / scale;
        std::printf("%s: on screen %d x %d, printed %.1f x %.1f picture pixels\n", l.what, shown.width, shown.height,
                    width, height);
        EXPECT_NEAR(height, shown.height, 0.2 * shown.height + 2);
        EXPECT_NEAR(width, shown.width, 0.2 * shown.width + 2);
    }

    // Page 2, top to bottom: the page's header line and its rule, the column titles, the
    // layer's title, the four lines, the text box, the scale bar, the footer's rule and line.
    const wxImage second = PrintPage(view, 2, &pages);
    const std::vector<std::pair<int, int>> bands = InkBands(second);
    ASSERT_EQ(bands.size(), 12u);
    const int textHeight = bands[2].second - bands[2].first + 1;
    const int columns = InkRuns(second, bands[2], textHeight);
    EXPECT_EQ(columns, 7); // number, name, centre, length, angle, start and end point
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(InkRuns(second, bands[4 + line], textHeight), columns) << "line row " << line + 1;
}

} // namespace printtofile
