// The print preview's own control bar: the one/two-page button's text and rules, two pages
// side by side, the page description in the status bar, and the translated and widened bar.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/statusbr.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ViewTestSupport.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "res/CommandIds.h"
#include "view/ViewPreview.h"
#include "view/ViewPrint.h"

using namespace viewtest;

namespace {

// A 24-bit image with every byte set to v, row padding included, which makes it an even grey.
PackedDib PreviewImage(int w, int h, BYTE v)
{
    PackedDib dib = DibAllocate(w, h, 24);
    std::memset(DibPixels(dib), v, DibRowStride(dib) * h);
    return dib;
}

// Opens the preview through the view's command, as the menu would, and then fetches the running
// frame. Null if the command is refused or the frame is of another type, so callers assert on the
// result.
CPreviewFrame2* OpenPreview(CScopeView* view)
{
    if (!view->RunCommand(ShellCommandId(cmd::FilePrintPreview))) return nullptr;
    return dynamic_cast<CPreviewFrame2*>(RunningPrintPreview());
}

// The forced close cannot be vetoed. wxWidgets puts off deleting a closed frame until idle time,
// so the idle pass is what really removes it; the pointer must not be used afterwards.
void ClosePreview(CPreviewFrame2* frame)
{
    frame->Close(true);
    wxTheApp->ProcessIdle();
}

// Paints the preview as its canvas does, on a grey bitmap of the canvas's size; the white
// runs (paper) along the row at three quarters of the canvas's height, below the centred
// picture and the table and above the footer.
int PaperCount(CPreviewFrame2* frame)
{
    CPrintPreview2* preview = frame->Preview();
    wxPreviewCanvas* canvas = preview->GetCanvas();
    const wxSize size = canvas->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The DC has its own block because the bitmap must be released from it before
        // ConvertToImage reads the pixels.
        wxMemoryDC dc(bitmap);
        // Grey keeps the surroundings of the pages, and the gap between two of them, from counting
        // as paper.
        dc.SetBackground(*wxGREY_BRUSH);
        dc.Clear();
        preview->PaintPage(canvas, dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    const int y = size.y * 3 / 4;
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.GetWidth(); ++x) {
        const bool white = image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
        // A run is counted where it starts: grey, white, white, grey, white makes 2. A page that
        // touches the left edge counts too, as inRun begins false.
        if (white && !inRun) ++runs;
        inRun = white;
    }
    return runs;
}

wxString StatusText(CPreviewFrame2* frame) { return frame->GetStatusBar()->GetStatusText(); }

TEST(PreviewBar, AOnePageImageDisablesTheTwoPageButtonAndShowsTheOnePageForm)
{
    TestHost host;
    // Fixed print settings, put in place before the preview opens, keep the page layout the same
    // on every run.
    host.services.slots.PrintSettings = [] { return ViewPrintSettings{L"", L"", 10, true, true, 0}; };
    CScopeView* view = host.NewView();
    view->InitNewImage(PreviewImage(100, 80, 90), nullptr, 1, 1, host.main, nullptr, 0, 0);
    CPreviewFrame2* frame = OpenPreview(view);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->Bar());
    EXPECT_EQ(frame->Bar()->Buttons().size(), 7u);
    wxButton* numPage = frame->Bar()->Button(cmd::PreviewNumPage);
    EXPECT_EQ(numPage->GetId(), ShellCommandId(58113));
    EXPECT_EQ(frame->Preview()->ZoomState(), 0);
    EXPECT_EQ(PaperCount(frame), 1);
    // The buttons and the status text are brought up to date in idle time, so they are checked
    // after this.
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(numPage->IsEnabled());
    // The label names the form a click would switch to, not the one on show.
    EXPECT_EQ(numPage->GetLabel(), wxString(lingrel_string("ids_pptwop")));
    EXPECT_EQ(StatusText(frame), PreviewPageDescription(1, 1));
    EXPECT_EQ(StatusText(frame), "Page 1");
    EXPECT_FALSE(frame->Bar()->Button(cmd::PreviewNext)->IsEnabled());
    EXPECT_FALSE(frame->Bar()->Button(cmd::PreviewZoomOut)->IsEnabled());
    ClosePreview(frame);
}

TEST(PreviewBar, TwoPagesStandSideBySideWhenZoomedOutOnly)
{
    TestHost host;
    host.services.slots.PrintSettings = [] { return ViewPrintSettings{L"", L"", 10, true, true, 0}; };
    // The column set is a global shared with other tests; this copy is put back at the end.
    const MeasureListColumnSet columns = MeasureListColumns;
    for (int p = 0; p < 13; ++p) {
        // All thirteen columns are made visible and narrow, so the table does not depend on what
        // the global held before.
        MeasureListColumns.order[p] = p, MeasureListColumns.visible[p] = 1, MeasureListColumns.width[p] = 10;
        MeasureListColumns.caption[p] = L"column";
    }
    CScopeView* view = host.NewView();
    view->InitNewImage(PreviewImage(100, 80, 200), nullptr, 1, 1, host.main, nullptr, 0, 0);
    view->Document().Layers().AddLayer(L"first")->AddShape(new Point(POINT{50, 40}));
    view->Document().Layers().GetLayer(0)->AddShape(new Point(POINT{20, 10}));
    ASSERT_EQ(view->Document().PrintTableRows(), 4); // header, title, two shapes
    CPreviewFrame2* frame = OpenPreview(view);
    ASSERT_TRUE(frame);
    CPrintPreview2* preview = frame->Preview();
    EXPECT_EQ(PaperCount(frame), 1);
    wxTheApp->ProcessIdle();             // the bar follows the preview's state
    ASSERT_EQ(preview->GetMaxPage(), 2); // picture, then the table
    wxButton* numPage = frame->Bar()->Button(cmd::PreviewNumPage);
    EXPECT_TRUE(numPage->IsEnabled());
    EXPECT_EQ(numPage->GetLabel(), wxString(lingrel_string("ids_pptwop")));

    // The click is sent straight to the button's handlers, without the mouse. It carries the
    // button's id and object, as a real click does.
    wxCommandEvent click(wxEVT_BUTTON, numPage->GetId());
    click.SetEventObject(numPage);
    numPage->ProcessWindowEvent(click);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(preview->PagesShown(), 2);
    EXPECT_EQ(PaperCount(frame), 2);
    EXPECT_EQ(StatusText(frame), "Pages 1-2");
    EXPECT_EQ(numPage->GetLabel(), wxString(lingrel_string("ids_pponep")));
    EXPECT_FALSE(frame->Bar()->Button(cmd::PreviewNext)->IsEnabled()); // both pages are shown

    // Zoomed in: one page, the button disabled and naming the zoomed-out state's other form.
    wxButton* zoomIn = frame->Bar()->Button(cmd::PreviewZoomIn);
    wxCommandEvent in(wxEVT_BUTTON, zoomIn->GetId());
    in.SetEventObject(zoomIn);
    zoomIn->ProcessWindowEvent(in);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(preview->ZoomState(), 1);
    EXPECT_EQ(preview->PagesShown(), 1);
    EXPECT_EQ(StatusText(frame), "Page 1");
    EXPECT_FALSE(numPage->IsEnabled());
    // Zooming in shows one page but does not forget the two-page choice, so the label still offers
    // one page.
    EXPECT_EQ(numPage->GetLabel(), wxString(lingrel_string("ids_pponep")));
    // Page 2 is out of sight again, so there is a page to go on to.
    EXPECT_TRUE(frame->Bar()->Button(cmd::PreviewNext)->IsEnabled());
    ClosePreview(frame);
    MeasureListColumns = columns;
}

TEST(PreviewBar, ThePageDescriptionHasTheOnePageAndTheRangeForm)
{
    // The second argument is the number of pages shown, not the last page: 3 and 2 give 3 + 2 - 1
    // = 4 as the end of the range.
    EXPECT_EQ(PreviewPageDescription(1, 1), "Page 1");
    EXPECT_EQ(PreviewPageDescription(3, 2), "Pages 3-4");
    EXPECT_EQ(PreviewPageDescription(12, 1), "Page 12");
}

TEST(PreviewBar, OutsideEnglishTheBarIsTranslatedAndPolishWidensIt)
{
    TestHost host;
    host.services.slots.PrintSettings = [] { return ViewPrintSettings{L"", L"", 10, true, true, 0}; };
    CScopeView* view = host.NewView();
    view->InitNewImage(PreviewImage(100, 80, 90), nullptr, 1, 1, host.main, nullptr, 0, 0);
    // The process id in the name keeps test runs at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("previewbar-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The doubled backslash writes a literal \n into the file, where it parts the one-page form
    // from the range form; the single one ends the line. Each stream is a temporary, so its file
    // is closed before lingrel_init reads the folder.
    std::ofstream(folder / "en.lang") << "@name=English\nids_pagedesc=Page %u\\nPages %u-%u\n";
    std::ofstream(folder / "pl.lang") << "@name=Polski\nids_ppprint=&Drukuj...\nids_close=&Zamknij\nids_zoomin=\n";
    std::ofstream(folder / "de.lang") << "@name=Deutsch\nids_ppprint=&Drucken...\n";

    // Labels and rectangles are copied out, since the buttons are gone once the preview closes.
    struct Bar {
        wxString print, close, zoomIn;
        std::vector<wxRect> rects;
    };
    // Loads a language, opens a preview in it and records the bar. The language has to be set
    // first, because the labels are read from a bar that opens under it.
    auto barIn = [&](const wchar_t* language) {
        lingrel_init(folder.wstring(), language);
        Bar bar;
        CPreviewFrame2* frame = OpenPreview(view);
        // ASSERT_TRUE cannot be used in a lambda that returns a value, hence the check and the
        // early return.
        EXPECT_TRUE(frame);
        if (!frame) return bar;
        bar.print = frame->Bar()->Button(cmd::PreviewPrint)->GetLabel();
        bar.close = frame->Bar()->Button(cmd::PreviewClose)->GetLabel();
        bar.zoomIn = frame->Bar()->Button(cmd::PreviewZoomIn)->GetLabel();
        for (wxButton* b : frame->Bar()->Buttons()) bar.rects.push_back(b->GetRect());
        ClosePreview(frame);
        return bar;
    };
    const Bar en = barIn(L"en"), de = barIn(L"de"), pl = barIn(L"pl");
    // The usual language and the disk are restored before the first comparison, so a failed
    // assertion below leaves nothing behind.
    lingrel_init(L"..\\lingrel", L"en");
    std::filesystem::remove_all(folder);

    EXPECT_EQ(en.print, "&Print...");
    EXPECT_EQ(de.print, "&Drucken...");
    EXPECT_EQ(de.close, en.close); // no translation: the built-in text stays
    EXPECT_EQ(pl.print, "&Drukuj...");
    EXPECT_EQ(pl.close, "&Zamknij");
    EXPECT_EQ(pl.zoomIn, en.zoomIn); // an empty translation leaves the button as it is
    ASSERT_EQ(en.rects.size(), 7u);
    ASSERT_EQ(pl.rects.size(), 7u);
    int enWidth = 0, plWidth = 0;
    for (int n = 0; n < 7; ++n) {
        enWidth += en.rects[n].width;
        plWidth += pl.rects[n].width;
        EXPECT_EQ(pl.rects[n].width, en.rects[n].width + 48) << n;
        // Each button is pushed right by the widening of those before it: the first stays put, the
        // seventh moves 6 * 48 = 288. German shows that a translation alone changes no rectangle.
        EXPECT_EQ(pl.rects[n].x, en.rects[n].x + 48 * n) << n;
        EXPECT_EQ(de.rects[n], en.rects[n]) << n;
    }
    EXPECT_EQ(plWidth, enWidth + 7 * 48);
}

// The preview holds every other window disabled while it is up. Destroyed with its parent
// rather than closed (the program ending under it), it must still give them back.
TEST(PreviewBar, APreviewDestroyedWithoutClosingEnablesTheOtherWindowsAgain)
{
    TestHost host;
    host.services.slots.PrintSettings = [] { return ViewPrintSettings{L"", L"", 10, true, true, 0}; };
    CScopeView* view = host.NewView();
    view->InitNewImage(PreviewImage(100, 80, 90), nullptr, 1, 1, host.main, nullptr, 0, 0);
    // Created before the preview, so that it is among the windows the preview disables.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other");
    other->Show();
    CPreviewFrame2* frame = OpenPreview(view);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(other->IsEnabled());
    // Deleting skips the close event, so the window can be enabled again only by the frame's
    // destruction. The check follows at once, with no idle pass to help.
    delete frame;
    EXPECT_TRUE(other->IsEnabled());
    other->Destroy();
    wxTheApp->ProcessIdle();
}

} // namespace
