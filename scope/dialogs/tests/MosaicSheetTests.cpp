/*
 * Tests the mosaic print in two layers. The MosaicLayout tests call the plain functions for
 * arrangement, paper size, limits and drawing with worked numbers. The MosaicTest fixture runs the
 * whole sheet through RunMosaicPrintSheet, with a function in place of the user, and collects the
 * composed pages in a MosaicReceiver and the message texts in `messages`. Images are chosen on one
 * page and parameters on the other; Apply composes what is pending and sends each page to the
 * receiver, which then owns it.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

#include "app/AppMessages.h"
#include "dialogs/MosaicSheet.h"
#include "lingrel/Lingrel.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/testing/GuiTest.h"

namespace {

// A 24-bit image of one colour.
PackedDib Flat(int width, int height, BYTE b, BYTE g, BYTE r)
{
    // The caller owns the result and releases it with std::free.
    PackedDib dib = DibAllocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        // All rows are alike, so it does not matter whether the rows are stored from the top or
        // the bottom.
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return dib;
}

// The colour of picture pixel (x, y) (y from the top) as 0xRRGGBB.
unsigned Pixel(ConstPackedDib dib, int x, int y)
{
    // Works for 24 bits only, at three bytes a pixel. DibPictureRow turns the row counted from the
    // top into the stored one. The bytes lie as blue, green, red, so 0, 0, 255 reads as 0xFF0000.
    const BYTE* p = DibPixels(dib) + DibRowStride(dib) * static_cast<std::size_t>(DibPictureRow(dib, y)) + 3 * x;
    return static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[0];
}

} // namespace

// The main window's part: receives the pages and owns them.
class MosaicReceiver : public wxFrame, public ui::MessageTarget {
public:
    MosaicReceiver() : wxFrame(nullptr, wxID_ANY, "main"), ui::MessageTarget(this)
    {
        // release() takes the image out of the message, so from here on the receiver must free it.
        ui::BindMessage<OpenImageDib>(
            this, [this](const OpenImageDib& message) { pages.push_back(message.image.release()); });
    }
    ~MosaicReceiver() override
    {
        for (PackedDib p : pages) std::free(p);
    }
    std::vector<PackedDib> pages;
};

// Holds five red images of 40 x 30 named a.bmp to e.bmp, and puts back the process-wide state that
// a sheet run can change.
class MosaicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            dibs.push_back(Flat(40, 30, 0, 0, 255));
            std::wstring text = L"/images/";
            text += wxString(name).ToStdWstring();
            input.emplace_back(text + L".bmp", nullptr);
        }
        // input[i] and dibs[i] are the same image. The sheet gets only const pointers, and the
        // fixture keeps the ownership until TearDown.
        for (std::size_t i = 0; i < dibs.size(); ++i) input[i].second = dibs[i];
        // An entry with no name and no image ends the input; the sheet must offer five images, not
        // six.
        input.emplace_back(std::wstring(), nullptr);
        // Answers every box with OK and keeps its text. The previous handler is kept for TearDown,
        // since this one captures the fixture.
        saved = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            messages.push_back(r.text);
            return IDOK;
        });
        // These values outlive a sheet, as ApplyPaper shows by changing them, so they are copied
        // here and restored after the test.
        savedValues = MosaicApplicationValues();
    }
    void TearDown() override
    {
        ui::SetMessageBoxHandler(saved);
        MosaicApplicationValues() = savedValues;
        for (PackedDib d : dibs) std::free(d);
        receiver->Destroy();
    }
    // Runs the sheet through the command's entry with `drive` in place of the user.
    void Run(const std::function<void(CMosaicSheet&)>& drive)
    {
        // The dialog always ends with Cancel, so the pages that arrive come from the Apply calls
        // inside `drive` and not from closing the sheet.
        ui::test::ScopedModalAnswer modal([&](wxDialog& dialog) {
            auto* sheet = dynamic_cast<CMosaicSheet*>(&dialog);
            if (!sheet) return static_cast<int>(wxID_NONE);
            drive(*sheet);
            return static_cast<int>(wxID_CANCEL);
        });
        RunMosaicPrintSheet(receiver, input, receiver);
        // If the sheet never opened, `drive` would not run and its checks would be skipped in
        // silence; this makes that a failure.
        EXPECT_EQ(modal.Count(), 1);
    }
    static void SelectIn(CMosaicSheet& sheet, int list, std::initializer_list<int> rows)
    {
        auto* box = dynamic_cast<wxListBox*>(sheet.ImagePage()->FindWindow(list));
        // Selecting from code raises no event in wxWidgets, so a test that depends on the buttons
        // calls UpdateButtons afterwards.
        box->DeselectAll();
        for (int r : rows) box->SetSelection(r);
    }

    std::vector<PackedDib> dibs;
    std::vector<std::pair<std::wstring, ConstPackedDib>> input;
    MosaicReceiver* receiver = new MosaicReceiver;
    std::vector<wxString> messages;
    ui::MessageBoxHandler saved;
    MosaicParameters savedValues;
};

TEST(MosaicLayout, AutomaticArrangementAndPaperArithmetic)
{
    // The expected columns are the whole part of the square root plus one, with as many rows as
    // the images then need. 10 images give 3 + 1 = 4 columns and 3 rows. A square number gets a
    // spare column too: 9 gives 4 x 3, not 3 x 3.
    const struct {
        int images, columns, rows;
    } cases[] = {{1, 2, 1}, {4, 3, 2}, {10, 4, 3}, {9, 4, 3}, {16, 5, 4}};
    for (const auto& c : cases) {
        int columns = 0, rows = 0;
        MosaicAutoArrange(c.images, columns, rows);
        EXPECT_EQ(columns, c.columns) << c.images;
        EXPECT_EQ(rows, c.rows) << c.images;
    }
    int w = 0, h = 0;
    // Paper is in thousandths of an inch: 8267 at 600 dpi is 4960 pixels, and a quarter of that is
    // 1240. The height is 7015 pixels, whose quarter of 1753.75 is cut to 1753.
    MosaicPrinterPageSize(8267, 11692, 600, 600, true, w, h);
    EXPECT_EQ(w, 1240);
    EXPECT_EQ(h, 1753);
    // Full size with a different resolution for each direction: 11.692 inches at 300 dpi is
    // 3507.6, cut to 3507.
    MosaicPrinterPageSize(8267, 11692, 600, 300, false, w, h);
    EXPECT_EQ(w, 4960);
    EXPECT_EQ(h, 3507);
    EXPECT_EQ(MosaicPageNumberText(2, 2), "Pg.   2/2");
}

TEST(MosaicLayout, FiveImagesOnTwoByTwoMakeTwoPagesFilledRowByRow)
{
    // The images have names but no pixels, since the layout only shares them out.
    std::vector<MosaicImage> images(5);
    for (int i = 0; i < 5; ++i)
        images[static_cast<std::size_t>(i)].name = std::wstring(1, static_cast<wchar_t>(L'a' + i));
    MosaicParameters p;
    p.automatic = false;
    p.columns = p.rows = 2;
    p.pageWidth = 1024;
    p.pageHeight = 1280;
    const std::vector<MosaicPageLayout> pages = LayoutMosaicPages(images, p, 20);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].images.size(), 4u);
    ASSERT_EQ(pages[1].images.size(), 1u);
    EXPECT_EQ(pages[1].images[0].name, L"e");
    // w = (1024 - 3 x 10) / 2 = 497, h = (1280 - 40 - 30 - 20) / 2 = 595.
    EXPECT_EQ(pages[0].cells[0], wxRect(10, 40, 497, 595));
    // One cell and one spacing further right: 10 + 497 + 10 = 517. The second row starts at 40 +
    // 595 + 10 = 645.
    EXPECT_EQ(pages[0].cells[1], wxRect(517, 40, 497, 595));
    EXPECT_EQ(pages[0].cells[3], wxRect(517, 645, 497, 595));
    // The single image on the last page keeps the normal cell size and is not enlarged to fill the
    // page.
    EXPECT_EQ(pages[1].cells[0], pages[0].cells[0]);
    // Automatic: one page, the arrangement stored back.
    p.automatic = true;
    EXPECT_EQ(LayoutMosaicPages(images, p, 20).size(), 1u);
    EXPECT_EQ(p.columns, 3);
    EXPECT_EQ(p.rows, 2);
}

TEST(MosaicLayout, ColumnsAndRowsBeyondThePageAreCutSoEveryCellKeepsAPixel)
{
    std::vector<MosaicImage> images(3);
    // The large pairs have products beyond a 32-bit int: 65536 x 65536 is 2 to the power 32, and
    // 46341 is the first number whose square passes 2147483647. Cutting each count to its limit
    // before multiplying avoids that. The pair 92 x 106 is already within the limits.
    const struct {
        int columns, rows;
        bool automatic;
    } cases[] = {{65536, 65536, false}, {100000, 100000, false}, {5000, 3, false},
                 {3, 5000, false},      {46341, 46341, false},   {92, 106, false}};
    for (const auto& c : cases) {
        MosaicParameters p;
        p.automatic = c.automatic;
        p.columns = c.columns;
        p.rows = c.rows;
        int maxColumns = 0, maxRows = 0;
        MosaicLimits(p, 20, maxColumns, maxRows);
        // (1024 - 10) / 11 and (1280 - 40 - 20 - 10) / 11.
        EXPECT_EQ(maxColumns, 92);
        EXPECT_EQ(maxRows, 110);
        const auto pages = LayoutMosaicPages(images, p, 20);
        ASSERT_EQ(pages.size(), 1u) << c.columns << "x" << c.rows;
        EXPECT_LE(p.columns, maxColumns);
        EXPECT_LE(p.rows, maxRows);
        // At the limit a cell still has a pixel: 92 columns with 93 spacings of 10 take 930 of
        // 1024, which leaves 94 pixels for 92 cells.
        for (const wxRect& cell : pages[0].cells) {
            EXPECT_GE(cell.width, 1) << c.columns << "x" << c.rows;
            EXPECT_GE(cell.height, 1) << c.columns << "x" << c.rows;
            EXPECT_LE(cell.GetRight(), p.pageWidth);
            EXPECT_LE(cell.GetBottom(), p.pageHeight);
        }
    }
    // A tiny page still gets one cell of a pixel or more; many images on an automatic
    // arrangement that the page cannot hold run onto further pages.
    MosaicParameters tiny;
    // The spacings alone are wider than this page, so the plain arithmetic would give no column at
    // all; the limit stops at 1.
    tiny.pageWidth = tiny.pageHeight = 5;
    int maxColumns = 0, maxRows = 0;
    MosaicLimits(tiny, 20, maxColumns, maxRows);
    EXPECT_EQ(maxColumns, 1);
    EXPECT_EQ(maxRows, 1);
    // 20000 images would need 142 columns and 141 rows, but a page takes at most 92 x 110 = 10120
    // cells.
    std::vector<MosaicImage> many(20000);
    MosaicParameters small;
    const auto pages = LayoutMosaicPages(many, small, 20);
    ASSERT_GT(pages.size(), 1u);
    EXPECT_GE(pages[0].cells[0].width, 1);
    // The sum over the pages shows that cutting the arrangement loses no image and places none
    // twice.
    std::size_t placed = 0;
    for (const auto& page : pages) placed += page.images.size();
    EXPECT_EQ(placed, many.size());
}

TEST(MosaicLayout, AWideImageFillsTheCellWidthVerticallyCentred)
{
    PackedDib wide = Flat(200, 50, 0, 0, 255);
    MosaicPageLayout page;
    // The cell covers x from 10 to 309 and y from 40 to 355, and its lowest rows are kept for the
    // name.
    page.cells.emplace_back(10, 40, 300, 316);
    page.images.push_back({L"wide", wide});
    MosaicParameters p;
    p.pageWidth = 320;
    p.pageHeight = 400;
    p.title = L"";
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPixelSize(wxSize(0, 16));
    PackedDib drawn = DrawMosaicPage(page, p, font, 1, 1);
    // The drawn page is a separate image, so the source can go now; page.images still holds its
    // address and must not be drawn again.
    std::free(wide);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->biBitCount, 24);
    // The area is the cell less the font's height; the picture is as wide as the cell and
    // a quarter as high, in the middle of the area.
    const int fontHeight = std::abs(font.GetPixelSize().GetHeight());
    ASSERT_GT(fontHeight, 0);
    // The scale is 300 / 200 = 1.5, so 50 rows become 75. With a font height of 16 the area is 300
    // high and the picture starts at 40 + 225 / 2 = 152.
    const wxRect r = MosaicImageRect(wxRect(10, 40, 300, 316 - fontHeight), 200, 50);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 75);
    EXPECT_EQ(r.y, 40 + (316 - fontHeight - 75) / 2);
    // The first, a middle and the last column of the cell. In each, the first and last picture
    // rows are red and the rows just outside them are white, so a shift by one pixel fails.
    for (int x : {10, 160, 309}) {
        EXPECT_EQ(Pixel(drawn, x, r.y), 0xFF0000u) << x;
        EXPECT_EQ(Pixel(drawn, x, r.y + 74), 0xFF0000u) << x;
        EXPECT_EQ(Pixel(drawn, x, r.y - 1), 0xFFFFFFu) << x;
        EXPECT_EQ(Pixel(drawn, x, r.y + 75), 0xFFFFFFu) << x;
    }
    EXPECT_EQ(Pixel(drawn, 9, 190), 0xFFFFFFu);
    EXPECT_EQ(Pixel(drawn, 311, 190), 0xFFFFFFu);
    // The name sits at the cell's bottom, under the picture: something dark in the last rows.
    bool inked = false;
    for (int y = 356 - fontHeight; y < 356 && !inked; ++y)
        for (int x = 10; x < 310 && !inked; ++x) inked = Pixel(drawn, x, y) != 0xFFFFFFu;
    EXPECT_TRUE(inked);
    std::free(drawn);
}

TEST_F(MosaicTest, OkTwiceComposesOnceAndEveryPageArrivesOnce)
{
    Run([&](CMosaicSheet& sheet) {
        EXPECT_EQ(sheet.Available().size(), 5u);
        EXPECT_EQ(sheet.Available()[0].name, L"a.bmp");
        EXPECT_FALSE(sheet.Pending());
        sheet.ImagePage()->Add(true);
        EXPECT_TRUE(sheet.Pending());
        EXPECT_TRUE(sheet.ImagePage()->IsModified());
        // Five images in automatic arrangement: 3 x 2 on one page.
        EXPECT_EQ(sheet.Parameters().columns, 3);
        EXPECT_EQ(sheet.Parameters().rows, 2);
        EXPECT_TRUE(sheet.Apply());
        // Nothing is pending after the first apply, so this one succeeds without composing a page
        // again.
        EXPECT_TRUE(sheet.Apply());
        EXPECT_FALSE(sheet.Pending());
        EXPECT_EQ(receiver->pages.size(), 1u);
        // By hand at 2 x 2: two pages.
        sheet.ParameterPage()->ToggleAuto();
        // SetValue raises the text event as typing does, which is how the new count reaches the
        // sheet's parameters and makes the print pending again.
        dynamic_cast<wxTextCtrl*>(sheet.ParameterPage()->FindWindow(CPagePageset::Columns))->SetValue("2");
        dynamic_cast<wxTextCtrl*>(sheet.ParameterPage()->FindWindow(CPagePageset::Rows))->SetValue("2");
        EXPECT_TRUE(sheet.Pending());
        EXPECT_TRUE(sheet.Apply());
        EXPECT_EQ(sheet.ImagePage()->Layouts().size(), 2u);
    });
    // One page came from the automatic arrangement and two from 2 x 2. They are checked after the
    // sheet has closed, so they do not depend on it.
    ASSERT_EQ(receiver->pages.size(), 3u);
    for (PackedDib page : receiver->pages) {
        EXPECT_EQ(page->biSize, 40u);
        EXPECT_EQ(page->biBitCount, 24);
        EXPECT_EQ(page->biPlanes, 1);
        EXPECT_EQ(page->biCompression, 0u);
        EXPECT_EQ(page->biWidth, 1024);
        EXPECT_EQ(page->biHeight, 1280);
        // A row of 1024 pixels takes 3072 bytes, already a multiple of four, so the pixels come to
        // 3072 x 1280 = 3932160 bytes. The whole image adds only the 40-byte header, as 24 bits
        // need no colour table.
        EXPECT_EQ(page->biSizeImage, DibRowStride(page) * 1280);
        EXPECT_EQ(DibImageSize(page), 40 + DibRowStride(page) * 1280);
    }
}

TEST_F(MosaicTest, ListsAddRemoveAndClear)
{
    Run([&](CMosaicSheet& sheet) {
        CPageImgList* page = sheet.ImagePage();
        auto* available = dynamic_cast<wxListBox*>(page->FindWindow(CPageImgList::Available));
        auto* selected = dynamic_cast<wxListBox*>(page->FindWindow(CPageImgList::Selected));
        wxArrayInt chosen;
        // The second available entry starts selected; Remove and Clear start disabled.
        ASSERT_EQ(available->GetSelections(chosen), 1);
        EXPECT_EQ(chosen[0], 1);
        EXPECT_FALSE(page->FindWindow(CPageImgList::RemoveButton)->IsEnabled());
        EXPECT_FALSE(page->FindWindow(CPageImgList::ClearButton)->IsEnabled());
        SelectIn(sheet, CPageImgList::Available, {0, 1, 2});
        // False adds the selected entries, here a, b and c, while true adds the whole list.
        page->Add(false);
        EXPECT_EQ(available->GetSelections(chosen), 0);
        EXPECT_FALSE(page->FindWindow(CPageImgList::AddButton)->IsEnabled());
        // Removing the second of three keeps the first and the third, in the list and the print.
        SelectIn(sheet, CPageImgList::Selected, {1});
        page->UpdateButtons();
        EXPECT_TRUE(page->FindWindow(CPageImgList::RemoveButton)->IsEnabled());
        page->Remove();
        ASSERT_EQ(selected->GetCount(), 2u);
        EXPECT_EQ(selected->GetString(0), "a.bmp");
        EXPECT_EQ(selected->GetString(1), "c.bmp");
        // The list box and ToPrint run in parallel by index, so a removal must take the same entry
        // out of both, or a wrong image would be printed under a name.
        ASSERT_EQ(sheet.ToPrint().size(), 2u);
        EXPECT_EQ(sheet.ToPrint()[1].image, dibs[2]);
        EXPECT_TRUE(sheet.Apply());
        ASSERT_EQ(page->Layouts().size(), 1u);
        EXPECT_EQ(page->Layouts()[0].images[1].name, L"c.bmp");
        // Clear empties both and ends what is pending.
        page->Add(true);
        EXPECT_TRUE(sheet.Pending());
        page->Clear();
        EXPECT_EQ(selected->GetCount(), 0u);
        EXPECT_TRUE(sheet.ToPrint().empty());
        EXPECT_FALSE(sheet.Pending());
        // With no images the automatic arrangement falls back to 1 x 1, never to zero columns or
        // rows.
        EXPECT_EQ(sheet.Parameters().columns, 1);
        EXPECT_EQ(sheet.Parameters().rows, 1);
    });
    // The single apply made this page; the images added later were cleared before they could be
    // composed.
    EXPECT_EQ(receiver->pages.size(), 1u);
}

TEST_F(MosaicTest, ParametersRefuseBadNumbersAndFollowThePaper)
{
    Run([&](CMosaicSheet& sheet) {
        CPagePageset* page = sheet.ParameterPage();
        // Images have to be waiting, or Apply would have nothing to compose. The automatic
        // arrangement is then switched off so that the typed counts apply.
        sheet.ImagePage()->Add(true);
        page->ToggleAuto();
        auto* columns = dynamic_cast<wxTextCtrl*>(page->FindWindow(CPagePageset::Columns));
        auto* rows = dynamic_cast<wxTextCtrl*>(page->FindWindow(CPagePageset::Rows));
        // The default page of 1024 x 1280 with spacings of 10: (1024 - 10) / 11 = 92 columns
        // keep a cell of one pixel; the message says so.
        ASSERT_EQ(sheet.Parameters().pageWidth, 1024);
        const wxString refused = wxString::Format(wxString(lingrel_string("ids_intminmax")), 1, 92);
        // The texts cover both sides of the range (0 and 93), numbers far beyond it, a number with
        // letters behind it, a negative one and an empty field. Each must give exactly one message
        // and send no page.
        for (const char* typed : {"0", "93", "65536", "100001", "12abc", "-3", ""}) {
            messages.clear();
            columns->SetValue(typed);
            EXPECT_FALSE(sheet.Apply()) << typed;
            ASSERT_EQ(messages.size(), 1u) << typed;
            EXPECT_EQ(messages[0], refused);
        }
        EXPECT_TRUE(receiver->pages.empty());
        // The limit itself is accepted, so the range includes 92.
        columns->SetValue("92");
        EXPECT_TRUE(page->TransferDataFromWindow());
        messages.clear();
        rows->SetValue("65536");
        EXPECT_FALSE(page->TransferDataFromWindow());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0], refused); // the rows' own limit, below the columns'
        // The rows' upper limit is not fixed here, so only the first 20 characters of the message
        // are compared with the same text built for other numbers.
        EXPECT_TRUE(messages[0].StartsWith(wxString::Format(wxString(lingrel_string("ids_intminmax")), 1, 1).Left(20)));
        // A valid count again, so that the refused one does not hold up the steps below.
        rows->SetValue("1");
        // Quarter size is on: a paper of 8267 x 11692 at 600 dpi gives 1240 x 1753, kept for
        // the next run; switching quarter size off makes it four times as large.
        page->ApplyPaper(8267, 11692, 600, 600);
        EXPECT_EQ(sheet.Parameters().pageWidth, 1240);
        EXPECT_EQ(sheet.Parameters().pageHeight, 1753);
        EXPECT_EQ(MosaicApplicationValues().pageWidth, 1240);
        page->ToggleQuarter();
        EXPECT_EQ(sheet.Parameters().pageWidth, 4960);
        // Four times the height already cut to 1753, which gives 7012; working from the paper
        // again would give 7015.
        EXPECT_EQ(sheet.Parameters().pageHeight, 7012);
        page->UseDefaultSize();
        EXPECT_EQ(sheet.Parameters().pageWidth, 1024);
        // At the default size the paper cannot be changed, but the width can be typed by hand.
        EXPECT_FALSE(page->FindWindow(CPagePageset::Change)->IsEnabled());
        EXPECT_TRUE(page->FindWindow(CPagePageset::Width)->IsEnabled());
        // The title keeps at most 259 characters.
        dynamic_cast<wxTextCtrl*>(page->FindWindow(CPagePageset::Title))->SetValue(wxString(300, 'T'));
        EXPECT_LE(sheet.Parameters().title.size(), MosaicTextLimit);
    });
}
