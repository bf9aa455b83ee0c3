/*
 * Checks drawing, label texts and the clipboard form of shapes by their visible or stored results.
 * Drawing tests paint into an off-screen bitmap and read pixels back, label tests compare composed
 * text and measured boxes, and the clipboard test copies, pastes and parses damaged blocks. The
 * DrawTest fixture supplies a set with one layer to put shapes on.
 */
#include "MeasureTestSupport.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureText.h"
#include "measure/ShapePainter.h"
#include "ui/ScreenDpi.h"
#include "ui/testing/GuiTest.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/graphics.h>

#include <cstring>

namespace {

class DrawTest : public mtest::SetFixture {
protected:
    CLayer* layer = nullptr;
    void SetUp() override
    {
        // Has to run first, as the next line already needs the set.
        SetFixture::SetUp();
        layer = set->AddLayer(L"d");
    }
    static wxImage Paint(int w, int h, const std::function<void(wxDC&)>& f)
    {
        wxBitmap bmp(w, h, 24);
        {
            // The DC must be gone before the conversion below, because a bitmap should not be read
            // while it is selected into one.
            wxMemoryDC dc(bmp);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            f(dc);
        }
        return bmp.ConvertToImage();
    }
    static bool IsRed(const wxImage& img, int x, int y)
    {
        // The limits leave some margin for antialiased edges.
        return img.GetRed(x, y) > 200 && img.GetGreen(x, y) < 80 && img.GetBlue(x, y) < 80;
    }
};

TEST_F(DrawTest, LineHeadOnlyAtPointOne)
{
    auto* line = new Rect(RectSubKind::Line, POINT{20, 50});
    line->bounds = RECT{20, 50, 180, 50};
    // A COLORREF holds red in the low byte, so 0x0000FF is pure red.
    line->Style().logpen = LOGPEN{PS_SOLID, {1, 0}, 0x0000FF};
    line->headStart = 2;
    line->headEnd = 0;
    line->Label().mode = 0;
    layer->AddShape(line);
    // Both drawing routes must give the same three results: the plain DC first, then a graphics
    // context on top of it.
    for (int path = 0; path < 2; ++path) {
        wxImage img = Paint(200, 100, [&](wxDC& dc) {
            if (path == 0) {
                PainterOf(*line).Draw(*line, &dc, {1});
            } else {
                std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(static_cast<wxMemoryDC&>(dc)));
                SolidColorBrush brush;
                PainterOf(*line).DrawD2D(*line, gc.get(), &brush, 1);
            }
        });
        EXPECT_TRUE(IsRed(img, 30, 53)) << path;   // inside the triangle at point 1, off the line
        EXPECT_FALSE(IsRed(img, 170, 53)) << path; // no head at point 2
        EXPECT_TRUE(IsRed(img, 178, 50)) << path;  // the line still reaches point 2
    }
}

TEST_F(DrawTest, HandlesDrawnTwiceRestoreTheBitmapAndCoincideOnce)
{
    auto* r = new Rect(RectSubKind::Rectangle, POINT{40, 40});
    r->bounds = RECT{40, 40, 140, 90};
    layer->AddShape(r);
    wxBitmap bmp(200, 120, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(30, 120, 200)));
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(0, 40, 200, 40);
    dc.SelectObject(wxNullBitmap);
    wxImage before = bmp.ConvertToImage();
    dc.SelectObject(bmp);
    DrawShapeHandles(*r, &dc);
    dc.SelectObject(wxNullBitmap);
    wxImage once = bmp.ConvertToImage();
    // Without this, a call that drew nothing would pass the comparison further down.
    EXPECT_NE(0, std::memcmp(before.GetData(), once.GetData(), 200 * 120 * 3));
    EXPECT_GT(once.GetRed(37, 40), 200); // the black line under the outline turned white
    dc.SelectObject(bmp);
    DrawShapeHandles(*r, &dc);
    dc.SelectObject(wxNullBitmap);
    wxImage twice = bmp.ConvertToImage();
    // Handles invert the pixels under them, so drawing them a second time brings the old image
    // back.
    EXPECT_EQ(0, std::memcmp(before.GetData(), twice.GetData(), 200 * 120 * 3));
    // Reports at most five differing bytes. Index 24003, for example, is pixel 8001, that is x 1,
    // y 40, channel 0.
    for (int i = 0, shown = 0; i < 200 * 120 * 3 && shown < 5; ++i)
        if (before.GetData()[i] != twice.GetData()[i]) {
            ADD_FAILURE() << "pixel " << (i / 3) % 200 << "," << (i / 3) / 200 << " channel " << i % 3 << ": "
                          << int(before.GetData()[i]) << " -> " << int(once.GetData()[i]) << " -> "
                          << int(twice.GetData()[i]);
            ++shown;
        }

    // a zero-size rectangle has eight equal handle points: one square
    r->bounds = RECT{100, 60, 100, 60};
    // Inverting the same square eight times would cancel out and leave no dark pixel, so the count
    // also shows that equal points are drawn once.
    wxImage one = Paint(200, 120, [&](wxDC& d) { DrawShapeHandles(*r, &d); });
    int dark = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) dark += one.GetRed(x, y) < 128 ? 1 : 0;
    EXPECT_EQ(dark, 4 * 6); // the outline of one 7 x 7 square
}

TEST_F(DrawTest, LabelsComposeAndPlace)
{
    auto* r = new Rect(RectSubKind::Rectangle, POINT{0, 0});
    r->bounds = RECT{10, 10, 30, 20};
    // Mode 9 joins the name and the area, here 20 by 10 pixels.
    r->Label().mode = 9;
    layer->AddShape(r);
    std::wstring t;
    ASSERT_TRUE(r->Label().Compose(*r, t));
    EXPECT_EQ(t, L"R1=200.00px²");
    LabelName = 0;
    r->Label().Compose(*r, t);
    EXPECT_EQ(t, L"200.00px²");
    // Put back because it is a global that the next check reads.
    LabelName = 1;
    r->Label().mode = 11;
    r->Label().Compose(*r, t);
    EXPECT_EQ(t, L"R1");

    // code 9 centres the box; the text-format box equals the hit rectangle
    POINT anchor{100, 100};
    RECT box{};
    MeasureLabelRectD2D(r->Site(), &box, LabelFormat, L"Wide text", anchor, 9);
    SIZE s = MeasureLabelText(L"Wide text", LabelFormat);
    EXPECT_EQ(box.left, 100 - s.cx / 2);
    EXPECT_EQ(box.right, 100 + s.cx / 2);
    EXPECT_EQ(box.top, 100 - s.cy / 2);
    wxBitmap bmp(10, 10);
    wxMemoryDC dc(bmp);
    dc.SetFont(*LabelFont);
    wxCoord w, h;
    // Widths depend on the font, so a text of odd width is searched for; if none turns up, the
    // check below is skipped.
    std::wstring odd = L"i";
    for (std::wstring c : {L"i", L"ii", L"iii", L"W", L"Wi"}) {
        dc.GetTextExtent(c, &w, &h);
        if (w % 2) {
            odd = c;
            break;
        }
    }
    // Measured again, since w may still hold the width of the last candidate tried.
    dc.GetTextExtent(odd, &w, &h);
    MeasureLabelRect(r->Site(), &box, &dc, odd, anchor, 3);
    if (w % 2) {
        // An odd width loses a pixel when halved: 7 gives 3 on either side, a box of 6.
        EXPECT_EQ(box.right - box.left, w - 1);
    }
    EXPECT_EQ(MeasureLabelText(L"abc   ", LabelFormat).cx, MeasureLabelText(L"abc", LabelFormat).cx);
}

TEST(LabelFormat, SizesFollowTheDpi)
{
    mtest::EnsureMeasureSettings();
    SetScreenDpi(144, 144);
    // A negative height is already in pixels and ignores the DPI.
    EXPECT_FLOAT_EQ(CreateLabelTextFormat(L"Sans", 400, -20)->sizePx, 20);
    // A positive height is in points: 15 * 144 / 72 = 30.
    EXPECT_FLOAT_EQ(CreateLabelTextFormat(L"Sans", 400, 15)->sizePx, 30);
    SetScreenDpi(96, 96);
    EXPECT_FLOAT_EQ(CreateLabelTextFormat(L"Sans", 400, -20)->sizePx, 20);
}

TEST_F(DrawTest, ClipboardRoundTrip)
{
    auto* a = new Rect(RectSubKind::Rectangle, POINT{0, 0});
    a->bounds = RECT{5, 5, 50, 40};
    auto* b = new Rect(RectSubKind::Line3P, POINT{0, 0});
    b->bounds = RECT{10, 10, 90, 10};
    b->AddCreatePoint(POINT{50, 30}, 0);
    auto* other = new Point(POINT{7, 7});
    layer->AddShape(a);
    layer->AddShape(b);
    layer->AddShape(other);
    // 39 bytes and a 4-byte count come first, then records of 225 and 233: 43 + 458 = 501.
    EXPECT_EQ(BuildShapeClipboardBlock({a, b}).size(), 501u);
    CopyShapesToClipboard({a, b});
    // Selected beforehand to show that pasting replaces the selection.
    set->selection->Select(other, 0, 0);
    mtest::EventRecorder rec;
    layer->PasteFromClipboard();
    ASSERT_EQ(layer->GetShapeCount(), 5);
    auto* pa = static_cast<Rect*>(layer->GetShapeAt(3));
    auto* pb = static_cast<Rect*>(layer->GetShapeAt(4));
    EXPECT_EQ(std::memcmp(&pa->bounds, &a->bounds, sizeof(RECT)), 0);
    EXPECT_EQ(pb->thirdPoint.y, 30);
    EXPECT_EQ(set->selection->GetCount(), 2);
    EXPECT_FALSE(set->selection->Contains(other));
    EXPECT_EQ(rec.Codes(), (std::vector<int>{14, 10, 14}));

    auto* p = new Point(POINT{1, 1});
    p->Label().mode = 9; // written as is, corrected when pasted
    std::vector<std::uint8_t> block = BuildShapeClipboardBlock({p});
    std::vector<Shape*> parsed = ParseShapeClipboardBlock(block.data(), block.size(), layer);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]->Label().mode, 1);
    // The parsed shape was not added to the layer, so the test has to free it.
    delete parsed[0];
    // a count running past the block stops at its end; a truncated record is dropped
    StreamWriter(block.data() + 39).i32(1000);
    parsed = ParseShapeClipboardBlock(block.data(), block.size() - 3, layer);
    EXPECT_TRUE(parsed.empty());
    delete p;

    // another format name pastes nothing
    if (wxTheClipboard->Open()) {
        auto* data = new wxCustomDataObject(wxDataFormat("{00000000-0BE0-45aa-8801-4B731FD1F92C}"));
        data->SetData(block.size(), block.data());
        // The clipboard takes ownership of the data object, so it is not deleted here.
        wxTheClipboard->SetData(data);
        wxTheClipboard->Close();
    }
    layer->PasteFromClipboard();
    EXPECT_EQ(layer->GetShapeCount(), 5);
}

} // namespace
