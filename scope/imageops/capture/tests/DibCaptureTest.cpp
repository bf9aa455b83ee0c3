/*
 * Checks captures of windows, screen rectangles and bitmaps against colours the tests draw
 * themselves. In the window tests a CaptureFrame paints one flat colour, CaptureSettle pumps
 * events until it is on the screen, and only then is the capture taken and its bytes read through
 * CapturePx. The results are malloc blocks, held by CapturePtr or given to std::free, while frames
 * belong to wx and end with Destroy.
 */
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/palette.h>
#include <wx/panel.h>

#include <cstdlib>
#include <memory>

#include "imageops/DibCapture.h"
#include "ui/testing/GuiTest.h"

namespace {

// Packed DIBs are released with std::free; the default deleter of unique_ptr would call delete on
// memory that did not come from new.
struct CaptureFree {
    void operator()(BITMAPINFOHEADER* d) const { std::free(d); }
};
using CapturePtr = std::unique_ptr<BITMAPINFOHEADER, CaptureFree>;

// pictureY counts from the top of the picture and is turned into a stored row here. The step of 3
// bytes fits 24-bit images only, with blue at [0], green at [1] and red at [2].
const BYTE* CapturePx(ConstPackedDib d, int x, int pictureY)
{
    return DibStoredRow(d, DibPictureRow(d, pictureY)) + 3 * x;
}

// A frame whose client area is one colour, shown at pos with the given client size.
class CaptureFrame : public wxFrame {
public:
    CaptureFrame(const wxPoint& pos, const wxSize& client, const wxColour& colour)
        : wxFrame(nullptr, wxID_ANY, "capture", pos, wxDefaultSize, wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP)
    {
        SetBackgroundColour(colour);
        SetClientSize(client);
        // The flag is set after the clear, so a waiting CaptureSettle cannot see it before the
        // colour has been drawn.
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.SetBackground(wxBrush(GetBackgroundColour()));
            dc.Clear();
            painted = true;
        });
        Show();
        // A window manager may choose its own place for a new window, so the position is asked for
        // again once the frame is shown.
        Move(pos);
        Refresh();
        Update();
    }
    bool painted = false;
};

// Waits until the window is shown where asked and has been painted.
void CaptureSettle(CaptureFrame* f, const wxPoint& pos)
{
    // All three conditions count: a shown window may still be unpainted, and a painted one may not
    // have reached its place.
    ui::test::PumpUntil([&] { return f->IsShownOnScreen() && f->painted && f->GetScreenPosition() == pos; }, 3000);
    // The condition is never true, so this only keeps events running for a while. The painted flag
    // says that drawing was issued, not that the pixels are on the screen yet.
    ui::test::PumpUntil([] { return false; }, 300);
}

} // namespace

TEST(DibCapture, ClientAreaInOneColour)
{
    const wxPoint pos(100, 80);
    auto* f = new CaptureFrame(pos, wxSize(64, 40), wxColour(200, 40, 10));
    CaptureSettle(f, pos);
    CapturePtr d(CaptureWindowToDib(f));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->biBitCount, 24);
    EXPECT_EQ(d->biWidth, f->GetClientSize().GetWidth());
    EXPECT_EQ(d->biHeight, f->GetClientSize().GetHeight());
    // Two opposite corners of the 64 x 40 area and a point inside: a capture shifted by one pixel
    // would miss the colour at a corner.
    for (auto [x, y] : {std::pair{0, 0}, {63, 39}, {30, 20}}) {
        const BYTE* p = CapturePx(d.get(), x, y);
        EXPECT_EQ(p[2], 200);
        EXPECT_EQ(p[1], 40);
        EXPECT_EQ(p[0], 10);
    }
    f->Destroy();
    EXPECT_EQ(CaptureWindowToDib(nullptr), nullptr);
}

// A capture shows what is on the screen now, not what an earlier capture of the process saw.
TEST(DibCapture, ASecondCaptureSeesWindowsShownSinceTheFirst)
{
    const wxPoint pos(300, 200);
    const RECT r{pos.x, pos.y, pos.x + 32, pos.y + 24};
    // Its pixels are not compared, but the capture must happen before the frame exists: a picture
    // kept from it would lack the frame and fail the colour checks below.
    CapturePtr before(CaptureScreenRectToDib(r));
    ASSERT_TRUE(before);
    auto* f = new CaptureFrame(pos, wxSize(32, 24), wxColour(20, 220, 90));
    CaptureSettle(f, pos);
    const wxPoint origin = f->ClientToScreen(wxPoint(0, 0));
    CapturePtr after(CaptureScreenRectToDib(RECT{origin.x, origin.y, origin.x + 32, origin.y + 24}));
    ASSERT_TRUE(after);
    const BYTE* p = CapturePx(after.get(), 16, 12);
    EXPECT_EQ(p[2], 20);
    EXPECT_EQ(p[1], 220);
    EXPECT_EQ(p[0], 90);
    f->Destroy();
}

TEST(DibCapture, ClippedToTheScreen)
{
    // Left and top are cut to 0, so -30..50 leaves 50 columns and -20..40 leaves 40 rows.
    RECT r{-30, -20, 50, 40};
    CapturePtr d(CaptureScreenRectToDib(r));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->biWidth, 50);
    EXPECT_EQ(d->biHeight, 40);
    const wxRect screen = wxDisplay(0u).GetGeometry();
    // After clipping, right becomes the screen width while left stays 10 beyond it, so nothing
    // remains.
    RECT off{screen.GetWidth() + 10, 10, screen.GetWidth() + 80, 60};
    EXPECT_EQ(CaptureScreenRectToDib(off), nullptr);
    RECT left{-100, 10, -10, 60};
    EXPECT_EQ(CaptureScreenRectToDib(left), nullptr);
    RECT empty{10, 10, 10, 60};
    EXPECT_EQ(CaptureScreenRectToDib(empty), nullptr);
}

TEST(DibCapture, BitmapsToPackedDibs)
{
    for (int depth : {24, 32}) {
        wxBitmap bmp(5, 3, depth);
        {
            wxMemoryDC dc(bmp);
            dc.SetBackground(*wxBLUE_BRUSH);
            dc.Clear();
        }
        CapturePtr d(DibFromBitmap(bmp, nullptr));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->biBitCount, 24);
        // Five pixels take 15 bytes, padded to a row of 16, times 3 rows.
        EXPECT_EQ(d->biSizeImage, 16u * 3u);
        EXPECT_EQ(CapturePx(d.get(), 4, 2)[0], 255);
        EXPECT_EQ(CapturePx(d.get(), 4, 2)[2], 0);
    }
    // Nine columns need a second byte in each row.
    wxBitmap mono(9, 2, 1);
    {
        wxMemoryDC dc(mono);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawPoint(0, 0);
    }
    CapturePtr m(DibFromBitmap(mono, nullptr));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->biBitCount, 1);
    EXPECT_EQ(DibColorCount(m.get()), 2);
    // Without a palette a 1-bit image gets black as entry 0 and white as entry 1.
    EXPECT_EQ(DibColorTable(m.get())[1].rgbGreen, 255);
    EXPECT_EQ(DibStoredRow(m.get(), 0)[0] & 0x80, 0x80); // picture row 1: white
    EXPECT_EQ(DibStoredRow(m.get(), 1)[0] & 0x80, 0);    // picture (0, 0): black
    EXPECT_EQ(DibFromBitmap(wxBitmap(), nullptr), nullptr);
}

TEST(DibCapture, PaletteOfPaletteImagesOnly)
{
    PackedDib d8 = DibAllocate(2, 2, 8, 16);
    DibColorTable(d8)[3] = RGBQUAD{1, 2, 3, 0};
    wxPalette pal = DibCreatePalette(d8);
    ASSERT_TRUE(pal.IsOk());
    // The table was allocated with 16 entries, and the palette takes that length instead of the
    // 256 that 8 bits allow.
    EXPECT_EQ(pal.GetColoursCount(), 16);
    unsigned char r, g, b;
    ASSERT_TRUE(pal.GetRGB(3, &r, &g, &b));
    EXPECT_EQ(r, 3);
    EXPECT_EQ(b, 1);
    PackedDib d24 = DibAllocate(2, 2, 24);
    EXPECT_FALSE(DibCreatePalette(d24).IsOk());
    std::free(d8);
    std::free(d24);
}

TEST(DibCapture, WindowPartlyOrWhollyOffScreen)
{
    const wxPoint pos(-20, -15);
    auto* f = new CaptureFrame(pos, wxSize(60, 50), wxColour(0, 128, 255));
    CaptureSettle(f, pos);
    const wxPoint origin = f->ClientToScreen(wxPoint(0, 0));
    const wxSize client = f->GetClientSize();
    CapturePtr d(CaptureWindowToDib(f));
    ASSERT_TRUE(d);
    // The origin is negative, so adding it removes the hidden part: at (-20, -15) a 60 x 50 client
    // leaves 40 x 35.
    EXPECT_EQ(d->biWidth, client.GetWidth() + origin.x);
    EXPECT_EQ(d->biHeight, client.GetHeight() + origin.y);
    EXPECT_EQ(CapturePx(d.get(), 0, 0)[0], 255);
    EXPECT_EQ(CapturePx(d.get(), 0, 0)[1], 128);
    f->Move(-500, 20);
    ui::test::PumpUntil([&] { return f->GetScreenPosition().x == -500; }, 3000);
    EXPECT_EQ(CaptureWindowToDib(f), nullptr);
    f->Destroy();
}
