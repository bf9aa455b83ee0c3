// A measured picture printed: the real program's start-up, tools, layers and printout, its
// pages drawn on an A4 page of 300 dots per inch as a printer's device takes them, and
// measured.
#include <dlfcn.h>
#include <glib-object.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/ShapeDialogs.h"
#include "measure/ShapePainter.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "ui/DlgItems.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewPreview.h"
#include "view/ViewPrint.h"

namespace printtofile {
using namespace shelltest;
namespace fs = std::filesystem;

constexpr int LineTool = cmd::ToolArbitraryLine, TextTool = cmd::ToolText, ScaleBarCommand = cmd::ScaleBar,
              SelectNone = cmd::SelectNone, Micrometre = 4;
constexpr int PictureWidth = 600, PictureHeight = 400;
const wxColour Background(90, 120, 150);

// Once the program shows a dialog of this kind (modal: its loop runs what is queued), its
// edit takes `text` and OK is pressed.
template <class Dialog> void AnswerWhenShown(const char* text)
{
    wxTheApp->CallAfter([text] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<Dialog*>(w)) {
                dialog->edit->ChangeValue(text);
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(GetDlgItem(dialog, wxID_OK));
                dialog->ProcessWindowEvent(ok);
                return;
            }
    });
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

// Ink shown on screen and printed (`scale` paper pixels a picture pixel) has one size, in
// picture pixels, within a fifth and two pixels.
void ExpectSizeKept(const char* what, const wxRect& shown, const wxRect& printed, double scale)
{
    ASSERT_FALSE(shown.IsEmpty());
    ASSERT_FALSE(printed.IsEmpty());
    const double height = printed.height / scale, width = printed.width / scale;
    std::printf("%s: on screen %d x %d, printed %.1f x %.1f picture pixels\n", what, shown.width, shown.height, width,
                height);
    EXPECT_NEAR(height, shown.height, 0.2 * shown.height + 2);
    EXPECT_NEAR(width, shown.width, 0.2 * shown.width + 2);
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

// The toolkit's print dialog, answered as a user answers it: with a file named, the user picks
// the printer and types the file's name; without, the dialog must come up with the printer
// already chosen. Once it shows the printer selected, Print. The few toolkit calls are taken
// from the toolkit the program runs on.
class PrintDialogAnswer {
public:
    PrintDialogAnswer(std::string printer, std::string uri) : m_printer(std::move(printer)), m_uri(std::move(uri))
    {
        m_toplevels = reinterpret_cast<GList* (*)()>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
        m_dialogType = reinterpret_cast<GType (*)()>(dlsym(RTLD_DEFAULT, "gtk_print_unix_dialog_get_type"));
        m_selected =
            reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_print_unix_dialog_get_selected_printer"));
        m_name = reinterpret_cast<const char* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_printer_get_name"));
        m_respond = reinterpret_cast<void (*)(void*, int)>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        m_newSettings = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gtk_print_settings_new"));
        m_set =
            reinterpret_cast<void (*)(void*, const char*, const char*)>(dlsym(RTLD_DEFAULT, "gtk_print_settings_set"));
        m_choose = reinterpret_cast<void (*)(void*, void*)>(dlsym(RTLD_DEFAULT, "gtk_print_unix_dialog_set_settings"));
        if (Loaded()) m_source = g_timeout_add(50, &PrintDialogAnswer::Tick, this);
    }
    ~PrintDialogAnswer()
    {
        if (m_source) g_source_remove(m_source);
    }
    bool Loaded() const
    {
        return m_toplevels && m_dialogType && m_selected && m_name && m_respond && m_newSettings && m_set && m_choose;
    }
    bool Answered() const { return m_answered; }

private:
    static gboolean Tick(gpointer self)
    {
        constexpr int ResponseOk = -5, ResponseCancel = -6;
        constexpr int GiveUp = 30 * 20; // ticks: half a minute
        auto* answer = static_cast<PrintDialogAnswer*>(self);
        const bool late = ++answer->m_ticks > GiveUp;
        bool closed = false;
        GList* windows = answer->m_toplevels();
        for (GList* w = windows; w; w = w->next) {
            if (!g_type_check_instance_is_a(static_cast<GTypeInstance*>(w->data), answer->m_dialogType())) continue;
            if (!answer->m_uri.empty() && !answer->m_chosen) {
                void* choice = answer->m_newSettings();
                answer->m_set(choice, "printer", answer->m_printer.c_str());
                answer->m_set(choice, "output-uri", answer->m_uri.c_str());
                answer->m_set(choice, "output-file-format", "pdf");
                answer->m_choose(w->data, choice);
                g_object_unref(choice);
                answer->m_chosen = true;
            }
            void* printer = answer->m_selected(w->data);
            const bool ready = printer && answer->m_printer == answer->m_name(printer);
            if (!ready && !late) continue;
            // A dialog that never offers the printer is cancelled, so that the test ends.
            answer->m_respond(w->data, ready ? ResponseOk : ResponseCancel);
            answer->m_answered = ready;
            closed = true;
        }
        g_list_free(windows);
        if (!closed && !late) return G_SOURCE_CONTINUE;
        answer->m_source = 0;
        return G_SOURCE_REMOVE;
    }
    std::string m_printer, m_uri;
    GList* (*m_toplevels)() = nullptr;
    GType (*m_dialogType)() = nullptr;
    void* (*m_selected)(void*) = nullptr;
    const char* (*m_name)(void*) = nullptr;
    void (*m_respond)(void*, int) = nullptr;
    void* (*m_newSettings)() = nullptr;
    void (*m_set)(void*, const char*, const char*) = nullptr;
    void (*m_choose)(void*, void*) = nullptr;
    guint m_source = 0;
    int m_ticks = 0;
    bool m_chosen = false;
    bool m_answered = false;
};

class PrintToFileRoad : public ::testing::Test {
protected:
    void SetUp() override { StartShownRoad(run, main); }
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
    // A calibrated picture measured as a user does: four lines down the left, a text box
    // "Sample A" at the bottom right and a 100 um scale bar in the middle, nothing selected.
    struct MeasuredPicture {
        CScopeView* view = nullptr;
        int lineY[4] = {40, 110, 180, 250};
        wxRect textBox{wxPoint(380, 250), wxPoint(580, 330)}; // inside the view's client
        POINT barAt{};
    };
    void DrawMeasuredPicture(MeasuredPicture& picture)
    {
        CScopeView* view = picture.view = OpenPicture("printed.png");
        ASSERT_NE(view, nullptr);
        view->SetResolution(2.5e6); // 2.5 pixels per micrometre
        SetCurrentUnit(Micrometre);
        view->SetZoom(1, 1);
        wxTheApp->ProcessPendingEvents();

        Tool(LineTool);
        for (int y : picture.lineY) ClickLine(view, wxPoint(20, y), wxPoint(120 + y / 2, y));
        Tool(TextTool);
        AnswerWhenShown<CTextDlg>("Sample A");
        ClickLine(view, picture.textBox.GetTopLeft(), picture.textBox.GetBottomRight());
        const wxSize client = view->GetClientSize();
        picture.barAt = POINT{client.x / 2, client.y / 2};
        ASSERT_TRUE(view->ClientToImage(picture.barAt));
        // A calibrated picture's scale bar asks for its length: 100 um.
        AnswerWhenShown<CScalebarlenDlg>("100");
        SendCommand(view->Frame(), ScaleBarCommand);
        SendCommand(view->Frame(), SelectNone);
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(view->Document().Layers().GetShapeCount(), 6);
    }
    // File > Print Preview: the preview it opened, null when none.
    CPreviewFrame2* PreviewFromMenu()
    {
        const std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        wxCommandEvent command(wxEVT_MENU, ShellCommandId(cmd::FilePrintPreview));
        main->ProcessWindowEvent(command);
        for (wxWindow* w : wxTopLevelWindows)
            if (!before.count(w))
                if (auto* frame = dynamic_cast<CPreviewFrame2*>(w)) return frame;
        return nullptr;
    }
    // The layers as the view draws them on screen at zoom 1, over the grey picture.
    static wxImage ScreenLayers(CScopeView* view)
    {
        wxBitmap bitmap(PictureWidth, PictureHeight, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(Background));
            dc.Clear();
            RenderLayerSet(view->Document().Layers(), &dc, 0, 0, 0, 0);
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
    MeasuredPicture picture;
    ASSERT_NO_FATAL_FAILURE(DrawMeasuredPicture(picture));
    CScopeView* view = picture.view;
    const int* lineY = picture.lineY;
    const POINT barAt = picture.barAt;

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
        ExpectSizeKept(l.what, shown, printed, scale);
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

// The measured picture's preview from the File menu: two pages (the picture, then the
// table); Next Page takes it to the table's page and Prev Page back, and the bar and the
// status bar follow. The program ran with no idle time between the steps: the preview must
// not wait for one to show the page or to set its buttons.
TEST_F(PrintToFileRoad, ThePreviewStepsToEveryPage)
{
    MeasuredPicture picture;
    ASSERT_NO_FATAL_FAILURE(DrawMeasuredPicture(picture));
    CPreviewFrame2* frame = PreviewFromMenu();
    ASSERT_NE(frame, nullptr) << "Print Preview opened no preview";
    wxTheApp->ProcessPendingEvents();
    CPrintPreview2* preview = frame->Preview();

    // The canvas as it paints: its pixels of the picture's grey-blue, and the bands of rows
    // with ink on the paper (inside the page's shadow).
    struct Canvas {
        int picture = 0, bands = 0;
    };
    const auto paint = [&] {
        wxPreviewCanvas* canvas = preview->GetCanvas();
        const wxSize size = canvas->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(0, 160, 0)));
            dc.Clear();
            preview->PaintPage(canvas, dc);
        }
        const wxImage image = bitmap.ConvertToImage();
        const wxRect paper = InkBox(image, wxRect(size), wxColour(0, 160, 0));
        Canvas out;
        bool inBand = false;
        for (int y = paper.GetTop() + 2; y <= paper.GetBottom() - 6; ++y) {
            bool ink = false;
            for (int x = paper.GetLeft() + 2; x <= paper.GetRight() - 6; ++x) {
                const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
                out.picture += std::abs(r - Background.Red()) < 12 && std::abs(g - Background.Green()) < 12 &&
                               std::abs(b - Background.Blue()) < 12;
                ink = ink || Ink(image, x, y, *wxWHITE);
            }
            out.bands += ink && !inBand;
            inBand = ink;
        }
        return out;
    };
    const struct {
        const char* step;
        int button; // clicked first; 0 none
        int page;
        bool next, prev;
    } steps[] = {
        {"opened", 0, 1, true, false},
        {"Next Page", cmd::PreviewNext, 2, false, true},
        {"Prev Page", cmd::PreviewPrev, 1, true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.button) {
            wxButton* button = frame->Bar()->Button(s.button);
            ASSERT_TRUE(button->IsEnabled());
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->ProcessWindowEvent(click);
        }
        const Canvas shown = paint();
        EXPECT_EQ(preview->GetMaxPage(), 2);
        EXPECT_EQ(preview->GetCurrentPage(), s.page);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), PreviewPageDescription(s.page, 1));
        EXPECT_EQ(frame->Bar()->Button(cmd::PreviewNext)->IsEnabled(), s.next);
        EXPECT_EQ(frame->Bar()->Button(cmd::PreviewPrev)->IsEnabled(), s.prev);
        EXPECT_EQ(frame->Bar()->Button(cmd::PreviewNumPage)->IsEnabled(), true) << "two pages to show side by side";
        const wxSize canvas = preview->GetCanvas()->GetClientSize();
        if (s.page == 1) {
            EXPECT_GT(shown.picture, canvas.x * canvas.y / 20) << "page 1 shows the picture";
            EXPECT_EQ(shown.bands, 3) << "header, picture, footer";
        } else {
            EXPECT_EQ(shown.picture, 0) << "page 2 holds the table alone";
            // Header, column titles, the layer's title, six shapes' rows, footer.
            EXPECT_EQ(shown.bands, 10);
        }
    }
    frame->Close(true);
    wxTheApp->ProcessIdle();
}

// File > Print of the measured picture, with the print dialog's "Print to File" printer (and
// again, where the dialog keeps that printer and file, and likewise from the preview): the
// PDF written, rendered at 300 dots per inch and measured. Labels, the text box's text and the
// scale bar's label keep the size they have on screen relative to the picture; the table's
// rows hold a text in every column, apart from its neighbours.
TEST_F(PrintToFileRoad, APrintedPdfKeepsLabelsInProportionAndTheTableInColumns)
{
    MeasuredPicture picture;
    ASSERT_NO_FATAL_FAILURE(DrawMeasuredPicture(picture));
    CScopeView* view = picture.view;
    const fs::path pdf = folder.path / "measured.pdf";
    struct Restore {
        ~Restore() { AppPrintData() = wxPrintData(); }
    } restore;
    // The file is written as the program goes on; complete when it ends its trailer.
    const auto complete = [&] {
        std::ifstream in(pdf, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find("%%EOF") != std::string::npos;
    };
    // Each print's dialog: picked by the user, or coming up with the printer and file of the
    // print before it. A choice made in the preview's print is kept as File > Print's is.
    const struct {
        const char* how;
        bool preview; // the preview's Print button, else File > Print
        bool choose;  // the user picks printer and file, else they must be there
        bool fresh;   // the session's first print
    } prints[] = {
        {"File > Print", false, true, true},
        {"File > Print again", false, false, false},
        {"the preview's Print", true, true, true},
        {"File > Print after the preview's", false, false, false},
    };
    for (const auto& p : prints) {
        SCOPED_TRACE(p.how);
        if (p.fresh) AppPrintData() = wxPrintData();
        fs::remove(pdf);
        PrintDialogAnswer answer("Print to File", p.choose ? "file://" + pdf.string() : std::string());
        ASSERT_TRUE(answer.Loaded());
        if (p.preview) {
            CPreviewFrame2* frame = PreviewFromMenu();
            ASSERT_NE(frame, nullptr);
            wxButton* button = frame->Bar()->Button(cmd::PreviewPrint);
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->ProcessWindowEvent(click);
            frame->Close(true);
            wxTheApp->ProcessIdle();
        } else {
            wxCommandEvent command(wxEVT_MENU, ShellCommandId(cmd::FilePrint));
            main->ProcessWindowEvent(command);
        }
        ASSERT_TRUE(answer.Answered());
        for (int i = 0; i < 600 && !complete(); ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(50);
        }
        ASSERT_TRUE(complete()) << pdf;
    }
    const std::string render = "pdftoppm -r 300 -png '" + pdf.string() + "' '" + (folder.path / "page").string() + "'";
    ASSERT_EQ(std::system(render.c_str()), 0);
    wxImage first, second;
    ASSERT_TRUE(first.LoadFile((folder.path / "page-1.png").string(), wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(second.LoadFile((folder.path / "page-2.png").string(), wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(fs::exists(folder.path / "page-3.png"));
    // Page 1 at 300 dots per inch: the picture at its screen size (96 dots per inch), centred.
    const wxRect paper = InkBox(first, wxRect(0, 400, first.GetWidth(), first.GetHeight() - 800), *wxWHITE);
    EXPECT_NEAR(paper.width, PictureWidth * 300 / 96, 3);
    EXPECT_NEAR(paper.height, PictureHeight * 300 / 96, 3);
    EXPECT_NEAR(paper.GetLeft(), first.GetWidth() - 1 - paper.GetRight(), 3);
    const double scale = static_cast<double>(paper.width) / PictureWidth;
    const auto onPaper = [&](const wxRect& r) {
        return wxRect(paper.x + static_cast<int>(r.x * scale), paper.y + static_cast<int>(r.y * scale),
                      static_cast<int>(r.width * scale), static_cast<int>(r.height * scale));
    };
    // Each label's ink on screen and on paper (in picture pixels): a line's label (with its
    // line), the scale bar's label (its first band of rows, above the bar) and the text box's
    // text.
    const wxImage screen = ScreenLayers(view);
    const struct {
        const char* what;
        wxRect region; // picture pixels
        bool firstBand;
    } labels[] = {
        {"the first line's label", wxRect(0, picture.lineY[0] - 35, 260, 70), false},
        {"the scale bar's label", wxRect(picture.barAt.x - 150, picture.barAt.y - 50, 300, 100), true},
        {"the text box's text", picture.textBox, false},
    };
    const auto labelBox = [&](const wxImage& image, const wxRect& region, bool firstBand) {
        wxRect box = InkBox(image, region, Background);
        if (!firstBand || box.IsEmpty()) return box;
        int bottom = box.GetTop();
        while (bottom + 1 <= box.GetBottom() &&
               !InkBox(image, wxRect(box.x, bottom + 1, box.width, 1), Background).IsEmpty())
            ++bottom;
        return InkBox(image, wxRect(box.x, box.y, box.width, bottom - box.y + 1), Background);
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.what);
        const wxRect shown = labelBox(screen, l.region, l.firstBand);
        const wxRect printed = labelBox(first, onPaper(l.region), l.firstBand);
        ExpectSizeKept(l.what, shown, printed, scale);
    }

    // Page 2, top to bottom: the header line and its rule, the column titles, the layer's
    // title, the four lines, the text box, the scale bar, the footer's rule and line. The
    // titles and every line's row stand in seven columns apart from each other.
    const std::vector<std::pair<int, int>> bands = InkBands(second);
    ASSERT_EQ(bands.size(), 12u);
    const int textHeight = bands[2].second - bands[2].first + 1;
    EXPECT_EQ(InkRuns(second, bands[2], textHeight), 7); // number, name, centre, length, angle, start, end
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(InkRuns(second, bands[4 + line], textHeight), 7) << "line row " << line + 1;
}

} // namespace printtofile
