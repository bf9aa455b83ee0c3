#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/slider.h>

#include <algorithm>
#include <functional>

#include "ViewTestSupport.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/Rect.h"
#include "res/CommandIds.h"
#include "view/ViewCommands.h"

using namespace viewtest;

TEST(InitialZoom, BothLaddersAndTheTenthSteps)
{
    struct Case {
        int room, size;
        bool rounding, tenth;
        std::pair<int, int> zoom;
    } cases[] = {
        {1900, 4000, false, false, {4, 10}}, {1900, 4000, true, false, {1, 2}}, {1900, 1900, false, false, {1, 1}},
        {1900, 2000, true, false, {1, 1}},   {100, 1100, false, false, {1, 5}}, {100, 1100, true, false, {1, 5}},
        {100, 1100, false, true, {1, 10}},   {100, 1100, true, true, {1, 10}},  {100, 2100, true, true, {1, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeInitialZoomForRoom(c.room, 100000, c.size, 10, c.rounding, c.tenth), c.zoom)
            << c.room << " " << c.size << " " << c.rounding << c.tenth;
    EXPECT_EQ(ComputeInitialZoomForRoom(0, 10, 10, 10, true, false), (std::pair<int, int>{1, 1}));
}

TEST(Frames, LayoutSliderAndCloseRules)
{
    TestHost host;
    for (ChildFrameKind kind : {ChildFrameKind::Image, ChildFrameKind::Video, ChildFrameKind::Playback}) {
        auto* frame = static_cast<CScopeFrame*>(host.CreateChildFrame(kind));
        ASSERT_NE(frame, nullptr);
        frame->SetSize(600, 400);
        frame->RecalcLayout();
        const wxSize c = frame->GetClientSize();
        const wxRect v = frame->View()->GetRect();
        EXPECT_EQ(v.x, RulerThickness);
        EXPECT_EQ(v.y, RulerThickness);
        EXPECT_EQ(v.width, c.x - RulerThickness);
        if (kind == ChildFrameKind::Playback) {
            ASSERT_NE(frame->FrameSlider(), nullptr);
            frame->ShowFrameSlider(10);
            // The slider has the layout's strip, or the height the toolkit's slider needs where
            // that is more (squeezed, it is an empty bar); the view takes the rest.
            const int needs = frame->FrameSlider()->GetBestSize().y;
            EXPECT_GE(frame->FrameSlider()->GetSize().y, needs);
            EXPECT_EQ(frame->FrameSlider()->GetRect().GetBottom(), c.y - 1);
            EXPECT_EQ(frame->View()->GetRect().height, c.y - RulerThickness - std::max(ChildFrameLayoutLength, needs));
        } else {
            EXPECT_EQ(frame->FrameSlider(), nullptr);
            EXPECT_EQ(v.height, c.y - RulerThickness);
        }
    }
    // A playback frame not taller than the slider keeps the view at full height.
    auto* playback = static_cast<CScopeFrame*>(host.CreateChildFrame(ChildFrameKind::Playback));
    playback->ShowFrameSlider(5);
    playback->SetClientSize(300, ChildFrameLayoutLength);
    playback->RecalcLayout();
    EXPECT_EQ(playback->View()->GetRect().height, std::max(0, ChildFrameLayoutLength - RulerThickness));
    // A locked view refuses to close with the lock message.
    CScopeView* view = host.NewView();
    view->Document().SetFileLocked(true);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    EXPECT_FALSE(view->Frame()->CloseAsked());
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_filelock")));
}

TEST(ViewTitle, UntitledNumberUrlAndReticule)
{
    TestHost host;
    AppSaveDestination.untitledCounter = 0;
    CScopeView* view = host.NewView();
    view->InitNewImage(MakeImage(20, 10, 24), nullptr, 1, 1, host.main, nullptr, 0, 0);
    EXPECT_EQ(view->Frame()->GetTitle(), "0001*");
    EXPECT_EQ(view->Document().Path(), L"0001");
    EXPECT_EQ(AppSaveDestination.untitledCounter, 1);

    CScopeView* web = host.NewView();
    // The download itself is not wanted here: the title is set before it.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    web->OpenPath(L"file:///nonexistent/a/b%20c.png?x=1");
    EXPECT_EQ(web->Document().BuildTitle().substr(0, 7), L"b c.png");

    // A remembered pipette does not carry into a live view.
    CViewTools::RememberedToolState() = 6;
    CScopeView live(nullptr, ViewModeLive);
    EXPECT_EQ(live.Tools().ToolState(), 0);
    CScopeView still(nullptr, ViewModeImage);
    EXPECT_EQ(still.Tools().ToolState(), 6);
    CViewTools::RememberedToolState() = 0;

    // Astronomy live view stores a placed reticule at destruction, a negative one not.
    AstronomyMode = true;
    {
        CScopeView reticule(nullptr, ViewModeLive);
        reticule.LiveMarks().SetReticule(1, POINT{-1, 40});
    }
    EXPECT_EQ(host.profile.GetProfileInt(L"Settings", L"ptxDrawCrossCircle", -7), -7u);
    {
        CScopeView reticule(nullptr, ViewModeLive);
        reticule.LiveMarks().SetReticule(1, POINT{30, 40});
    }
    EXPECT_EQ(host.profile.GetProfileInt(L"Settings", L"ptxDrawCrossCircle", -7), 30u);
    EXPECT_EQ(host.profile.GetProfileInt(L"Settings", L"ptyDrawCrossCircle", -7), 40u);
    AstronomyMode = false;
}

namespace {
// The view's window painted into a bitmap of its client size.
wxImage Paint(CScopeView* view)
{
    const wxSize size = view->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
    dc.Clear();
    view->PaintTo(dc);
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

bool IsWorkspace(const wxImage& im, int x, int y)
{
    return im.GetRed(x, y) == 171 && im.GetGreen(x, y) == 171 && im.GetBlue(x, y) == 171;
}

class InsetView : public CScopeView {
public:
    using CScopeView::CScopeView;
    int GetInsetRect(RECT& r) const override
    {
        r = inset;
        return 4;
    }
    RECT inset{0, 0, 0, 0};
};
} // namespace

TEST(ViewPainting, CacheRulesAndBufferedCopy)
{
    TestHost host;
    ImageMemoryBudget = 1 << 30;
    CScopeView* view = host.NewView();
    view->GetParent()->SetSize(400 + RulerThickness, 300 + RulerThickness);
    static_cast<CScopeFrame*>(view->GetParent())->RecalcLayout();
    view->SetClientSize(400, 300);
    // Without content the whole client area is erased.
    wxImage empty = Paint(view);
    for (int y = 0; y < empty.GetHeight(); y += 7)
        for (int x = 0; x < empty.GetWidth(); x += 7) ASSERT_TRUE(IsWorkspace(empty, x, y)) << x << "," << y;

    // A 24-bit image at 100% draws straight from the image.
    view->SetImage(MakeImage(100, 50, 24), nullptr, -1);
    view->SetZoom(1, 1);
    wxImage direct = Paint(view);
    EXPECT_EQ(view->DisplayCache(), nullptr);
    RECT r;
    view->GetImageRect(r);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 125);
    // Pixel (10, 4) of the image: blue 70, green 20, red 42.
    EXPECT_EQ(direct.GetRed(150 + 10, 125 + 4), 42);
    EXPECT_EQ(direct.GetGreen(150 + 10, 125 + 4), 20);
    EXPECT_EQ(direct.GetBlue(150 + 10, 125 + 4), 70);
    EXPECT_TRUE(IsWorkspace(direct, 149, 125));

    // A reduced 24-bit image goes through a cache of the drawn size; past the budget none.
    view->SetZoom(1, 2);
    Paint(view);
    ASSERT_NE(view->DisplayCache(), nullptr);
    EXPECT_EQ(view->DisplayCache()->biWidth, 50);
    ImageMemoryBudget = 100;
    view->FreeDisplayCache();
    Paint(view);
    EXPECT_EQ(view->DisplayCache(), nullptr);
    ImageMemoryBudget = 1 << 30;

    // A 48-bit image at 300% is drawn from a 24-bit copy at its own size.
    view->SetImage(MakeImage(40, 30, 48), nullptr, -1);
    view->SetZoom(3, 1);
    wxImage deep = Paint(view);
    ASSERT_NE(view->DisplayCache(), nullptr);
    EXPECT_EQ(view->DisplayCache()->biBitCount, 24);
    EXPECT_EQ(view->DisplayCache()->biWidth, 40);
    view->GetImageRect(r);
    // Image pixel (5, 2) covers screen pixels 3x3 from (r.left + 15, r.top + 6): red = 7 * 300 / 256.
    EXPECT_EQ(deep.GetRed(r.left + 16, r.top + 7), (7 * 300) >> 8);

    // A selection makes the paint buffered; dropping it returns to direct drawing.
    view->Selection().Set(2, 2, 20, 20);
    EXPECT_TRUE(view->NeedsBufferedPaint());
    wxImage buffered = Paint(view);
    EXPECT_EQ(buffered.GetRed(r.left + 16, r.top + 7), (7 * 300) >> 8);
    view->Selection().SetActive(false);
    EXPECT_FALSE(view->NeedsBufferedPaint());
}

namespace {
// A view that notes each redraw request: the rectangle, or the whole window.
class RefreshNotingView : public CScopeView {
public:
    using CScopeView::CScopeView;
    void Refresh(bool erase, const wxRect* rect) override
    {
        requests.push_back(rect ? *rect : wxRect());
        CScopeView::Refresh(erase, rect);
    }
    std::vector<wxRect> requests; // empty rectangle: the whole window
};
} // namespace

TEST(ViewPainting, ADraggedShapeRepaintsItsOldAndNewPlaceAlone)
{
    TestHost host;
    ImageMemoryBudget = 1 << 30;
    auto* frame = static_cast<CScopeFrame*>(host.CreateChildFrame(ChildFrameKind::Image));
    auto* view = new RefreshNotingView(frame, ViewModeImage);
    ASSERT_TRUE(view->Create(frame, wxID_ANY));
    view->SetSize(0, 0, 400, 300);
    view->SetImage(MakeImage(400, 300, 24), nullptr, -1);
    view->SetZoom(1, 1);
    CLayerSet& set = view->Document().Layers();
    set.AddLayer(nullptr);
    set.SetCurrentLayer(0);
    // Labelled lines and rectangles over the image; the dragged line crosses some of them.
    for (int i = 0; i < 48; ++i) {
        const POINT a{10 + (i % 8) * 48, 10 + (i / 8) * 48};
        auto* r = new Rect(i % 2 ? RectSubKind::Rectangle : RectSubKind::Line, a);
        r->bounds.right = a.x + 40, r->bounds.bottom = a.y + 30;
        r->Label().mode = 255;
        set.currentLayer->AddShape(r);
    }
    auto* dragged = new Rect(RectSubKind::Line, POINT{100, 100});
    dragged->bounds.right = 180, dragged->bounds.bottom = 160;
    dragged->Label().mode = 255;
    set.currentLayer->AddShape(dragged);
    // Labels and handles drawn as in the program.
    if (!LabelFont) CreateLabelFonts();
    set.selection->showHandles = 1;
    view->RunCommand(cmd::ToolObjectSelect); // Object Select
    const auto send = [&](wxEventType type, POINT p) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(p.x, p.y));
        e.m_leftDown = type != wxEVT_LEFT_UP;
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    };
    RECT image;
    view->GetImageRect(image);
    // After each step the old picture with only the asked part painted again is the new
    // picture, and the part asked for is the shape's old and new place, not the whole window.
    const auto step = [&](const char* what, const std::function<void()>& act) {
        SCOPED_TRACE(what);
        const wxImage before = Paint(view);
        view->requests.clear();
        act();
        ASSERT_FALSE(view->requests.empty());
        wxRect asked;
        for (const wxRect& r : view->requests) {
            EXPECT_FALSE(r.IsEmpty()) << "the whole window was asked for";
            asked.Union(r);
        }
        EXPECT_LT(asked.width * asked.height, 400 * 300 / 4);
        const wxImage after = Paint(view);
        wxBitmap bitmap(before);
        {
            wxMemoryDC dc(bitmap);
            dc.SetClippingRegion(asked);
            view->PaintTo(dc, RECT{asked.x, asked.y, asked.GetRight() + 1, asked.GetBottom() + 1});
        }
        const wxImage patched = bitmap.ConvertToImage();
        int differing = 0, changed = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const bool same = patched.GetRed(x, y) == after.GetRed(x, y) &&
                                  patched.GetGreen(x, y) == after.GetGreen(x, y) &&
                                  patched.GetBlue(x, y) == after.GetBlue(x, y);
                differing += same ? 0 : 1;
                changed += before.GetRed(x, y) != after.GetRed(x, y) || before.GetBlue(x, y) != after.GetBlue(x, y);
            }
        EXPECT_GT(changed, 20);
        EXPECT_EQ(differing, 0);
    };
    send(wxEVT_LEFT_DOWN, POINT{image.left + 140, image.top + 130});
    ASSERT_TRUE(set.selection->Contains(dragged));
    step("drag", [&] { send(wxEVT_MOTION, POINT{image.left + 155, image.top + 140}); });
    ASSERT_EQ(dragged->bounds.left, 115);
    send(wxEVT_LEFT_UP, POINT{image.left + 155, image.top + 140});
}

TEST(ViewPainting, TopRightInsetStaysUntouched)
{
    TestHost host;
    ImageMemoryBudget = 1 << 30;
    auto* frame = static_cast<CScopeFrame*>(host.CreateChildFrame(ChildFrameKind::Image));
    // A view of our own that keeps an inset: placed where the frame's view would be.
    auto* view = new InsetView(frame, ViewModeImage);
    ASSERT_TRUE(view->Create(frame, wxID_ANY));
    view->SetSize(0, 0, 200, 100);
    view->SetImage(MakeImage(200, 100, 24), nullptr, -1);
    view->SetZoom(1, 1);
    view->inset = RECT{150, 0, 200, 30};
    view->Selection().Set(0, 0, 10, 10); // buffered road
    wxImage im = Paint(view);
    int untouched = 0, copied = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inInset = x >= 150 && y < 30;
            const bool background = im.GetRed(x, y) == 1 && im.GetGreen(x, y) == 2 && im.GetBlue(x, y) == 3;
            if (inInset) {
                untouched += background;
            } else if (x > 14 || y > 14) { // away from the selection's outline and handles
                copied +=
                    im.GetRed(x, y) == static_cast<BYTE>((x + y) * 3) && im.GetBlue(x, y) == static_cast<BYTE>(x * 7);
            }
        }
    EXPECT_EQ(untouched, 50 * 30);
    EXPECT_EQ(copied, 200 * 100 - 50 * 30 - 15 * 15);
    view->Destroy();
}

namespace {
// A dark picture with one bright block near a corner: top left (0) or bottom right (1).
PackedDib MarkedImage(int w, int h, int corner)
{
    PackedDib dib = DibAllocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - y);
        for (int x = 0; x < w; ++x) {
            const bool mark = corner == 0 ? x >= 5 && x < 25 && y >= 5 && y < 15
                                          : x >= w - 25 && x < w - 5 && y >= h - 15 && y < h - 5;
            row[3 * x] = mark ? 250 : static_cast<BYTE>(x % 40);
            row[3 * x + 1] = mark ? 240 : 10;
            row[3 * x + 2] = mark ? 230 : static_cast<BYTE>(y % 30);
        }
    }
    return dib;
}
} // namespace

TEST(ViewPainting, EachBufferedPaintShowsTheCurrentPictureWhateverWasComposedBefore)
{
    TestHost host;
    ImageMemoryBudget = 1 << 30;
    CScopeView* view = host.NewView();
    view->GetParent()->SetSize(200 + RulerThickness, 100 + RulerThickness);
    static_cast<CScopeFrame*>(view->GetParent())->RecalcLayout();
    view->SetClientSize(200, 100);
    // A part, whole paints of one size, a part, and whole again: the mark moves from corner to
    // corner.
    const struct {
        const char* name;
        int corner;
        RECT area; // empty: the whole window
    } rows[] = {
        {"a part first, bottom right", 1, {100, 50, 200, 100}},
        {"top left", 0, {}},
        {"bottom right, same size", 1, {}},
        {"top left again", 0, {}},
        {"a part, bottom right", 1, {100, 50, 200, 100}},
        {"whole after the part", 1, {}},
        {"top left after the part", 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view->SetImage(MarkedImage(200, 100, row.corner), nullptr, -1);
        view->SetZoom(1, 1);
        // A selection in the far corner of neither mark keeps the paint buffered.
        view->Selection().Set(150, 2, 190, 20);
        ASSERT_TRUE(view->NeedsBufferedPaint());
        const bool part = row.area.right > row.area.left;
        const wxSize size = view->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
            dc.Clear();
            if (part) {
                dc.SetClippingRegion(wxRect(row.area.left, row.area.top, row.area.right - row.area.left,
                                            row.area.bottom - row.area.top));
                view->PaintTo(dc, row.area);
            } else {
                view->PaintTo(dc);
            }
        }
        const wxImage im = bitmap.ConvertToImage();
        RECT r;
        view->GetImageRect(r);
        int wrong = 0, checked = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                if (x >= 145 && y < 25) continue; // the selection's outline and handles
                if (part && (x < row.area.left || y < row.area.top)) continue;
                const bool mark = row.corner == 0 ? x >= 5 && x < 25 && y >= 5 && y < 15
                                                  : x >= 175 && x < 195 && y >= 85 && y < 95;
                const int red = mark ? 230 : y % 30, green = mark ? 240 : 10, blue = mark ? 250 : x % 40;
                ++checked;
                wrong += im.GetRed(r.left + x, r.top + y) != red || im.GetGreen(r.left + x, r.top + y) != green ||
                         im.GetBlue(r.left + x, r.top + y) != blue;
            }
        EXPECT_GT(checked, part ? 4000 : 17000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ViewZoom, StepsLimitsCommandsAndRulers)
{
    TestHost host;
    CScopeView* view = host.NewView();
    view->SetImage(MakeImage(10, 10, 24), nullptr, -1);
    auto* frame = view->Frame();
    view->SetZoom(1, 50);
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(1, 20));
    view->SetZoom(40, 2);
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(16, 1));
    EXPECT_FALSE(view->ZoomIn());
    view->SetZoom(1, 20);
    EXPECT_FALSE(view->ZoomOut());
    view->SetZoom(5, 8);
    EXPECT_TRUE(view->ZoomIn());
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(2, 3));
    view->SetZoom(5, 8);
    EXPECT_TRUE(view->ZoomOut());
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(6, 10));
    view->SetZoom(1, 2);
    EXPECT_TRUE(view->ZoomOut());
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(4, 10));
    EXPECT_EQ(frame->HorizontalRuler()->Scale(), std::make_pair(4, 10));
    EXPECT_EQ(host.zoomText, "40%");
    // Commands store p/100; Actual Size is disabled at equal terms.
    EXPECT_TRUE(view->RunCommand(cmd::Zoom75));
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(75, 100));
    EXPECT_EQ(frame->VerticalRuler()->Scale(), std::make_pair(75, 100));
    bool handled = false;
    view->RunCommand(cmd::Zoom100);
    EXPECT_FALSE(view->CommandEnabled(cmd::ActualSize, &handled));
    EXPECT_TRUE(handled);
    view->ZoomIn();
    EXPECT_EQ(std::make_pair(view->ZoomNumerator(), view->ZoomDenominator()), std::make_pair(3, 2));
    EXPECT_TRUE(view->CommandEnabled(cmd::ActualSize, &handled));
    // 1/20 and 1/10 of 10 pixels both draw 1 pixel: the layout stays, the rulers follow.
    view->SetZoom(1, 20);
    RECT before;
    view->GetImageRect(before);
    view->SetZoom(1, 10);
    RECT after;
    view->GetImageRect(after);
    EXPECT_EQ(before.right - before.left, 1);
    EXPECT_EQ(after.right - after.left, 1);
    EXPECT_EQ(frame->HorizontalRuler()->Scale(), std::make_pair(1, 10));
}

TEST(ViewZoom, FitToWindowAndLargeScrollPositions)
{
    TestHost host;
    CScopeView* view = host.NewView();
    auto* frame = view->Frame();
    frame->SetClientSize(1000 + RulerThickness, 600 + RulerThickness);
    frame->RecalcLayout();
    view->SetImage(MakeImage(4000, 3000, 8), nullptr, -1);
    view->SetZoom(1, 10);
    view->SetClientSize(1000, 600);
    view->FitZoom(-3);
    EXPECT_EQ(view->ZoomNumerator(), 20);
    EXPECT_EQ(view->ZoomDenominator(), 100);
    // At 16x the scroll space is 64000 x 48000: a position past 65535 is reached and maps back.
    view->SetZoom(16, 1);
    view->ScrollToPosition(POINT{63000, 40000});
    ui::test::PumpUntil([&] { return view->ScrollPosition().x >= 63000; }, 2000);
    const POINT s = view->ScrollPosition();
    EXPECT_GT(s.x, 60000);
    POINT client{0, 0};
    ASSERT_TRUE(view->ClientToImage(client));
    EXPECT_EQ(client.x, MulDiv(s.x, 1, 16));
    EXPECT_EQ(client.y, MulDiv(s.y, 1, 16));
}
