// Mouse, keys, rectangles, tools, grids, rulers and the live marks of the view, driven with
// synthetic wx events through the real view and its frame.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <climits>

#include "InputDoubles.h"
#include "ViewTestSupport.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerEvents.h"
#include "measure/LayerPane.h"
#include "measure/MeasureSettings.h"
#include "measure/Tool.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "view/LiveGeometry.h"
#include "view/ViewInteraction.h"

using namespace viewtest;

namespace {
// Keeps what the view writes to the status panes so that a test can read it back by pane number.
// Only the last text of a pane survives.
class PaneHost : public TestHost {
public:
    void SetPaneText(int pane, const std::wstring& text) override { panes[pane] = text; }
    std::map<int, std::wstring> panes;
};

// Modifier keys as the tools read them.
bool ShiftHeld = false, CtrlHeld = false;
// Answers for Shift and Ctrl alone; every other key reads as up. This is the polled key state,
// apart from the modifier flags that Send puts on a mouse event, so a test that needs both has to
// set both.
bool ScriptedKeys(UINT vk) { return (vk == VK_SHIFT && ShiftHeld) || (vk == VK_CONTROL && CtrlHeld); }
// Written by a test's dragOut function. DragOutLive starts true, so reading false afterwards
// proves that the function ran and was passed false.
int DragOuts = 0;
bool DragOutLive = true;
// Put one in each test that uses tools or grids: it installs the keyboard and loop doubles and, at
// its end, clears the state that outlives a view. The destructor body runs before the members go,
// so the doubles are still in place during the clean-up.
struct ScriptedKeyState {
    ScriptedKeyboard keyboard{&ScriptedKeys};
    ScriptedModalLoops loops;
    ~ScriptedKeyState()
    {
        // The remembered tool state is the application's: the next test starts afresh.
        CViewTools::RememberedToolState() = 0;
        ShiftHeld = CtrlHeld = false;
        // The preset list is global. Left at 20 entries by the preset test, it would disable the
        // add command for a test that runs later in the same process.
        GridPresets.clear();
    }
};

// Hands the view one mouse event at client point p. ProcessEvent runs the handlers before it
// returns, so the caller can check the result on its next line.
void Send(CScopeView* view, wxEventType type, POINT p, bool shift = false, bool ctrl = false)
{
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(p.x, p.y));
    // Motion is reported with the left button held, even for the pipette's hover and the move
    // between ClickRect's two clicks. A test that depends on a move with the button up has to
    // build its own event.
    e.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
    e.SetShiftDown(shift);
    e.SetControlDown(ctrl);
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
}

// A rectangle tool's shape: a press, a move, a second press.
void ClickRect(CScopeView* view, POINT from, POINT to)
{
    // The release at the starting point comes before the move, so the shape must stay open between
    // the clicks. Drag differs in that its button goes up only at the far end.
    Send(view, wxEVT_LEFT_DOWN, from);
    Send(view, wxEVT_LEFT_UP, from);
    Send(view, wxEVT_MOTION, to);
    Send(view, wxEVT_LEFT_DOWN, to);
    Send(view, wxEVT_LEFT_UP, to);
}

// One continuous stroke. The move to the midpoint puts an intermediate position before the last
// one, so the result must depend on where the stroke ends and not on a single jump.
void Drag(CScopeView* view, POINT from, POINT to, bool shift = false)
{
    Send(view, wxEVT_LEFT_DOWN, from, shift);
    Send(view, wxEVT_MOTION, POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}, shift);
    Send(view, wxEVT_MOTION, to, shift);
    Send(view, wxEVT_LEFT_UP, to, shift);
}

// The client point of an image pixel at the view's zoom (no scrolling in these tests).
POINT At(CScopeView* view, int x, int y)
{
    // The image rectangle is read on each call, so a point holds only until the zoom, scroll
    // position or image changes; compute it again after any of these. At 1:1 it is the picture's
    // corner plus (x, y). Pixels outside the image are allowed and give points beyond its edge.
    RECT r;
    view->GetImageRect(r);
    return POINT{r.left + MulDiv(x, view->ZoomNumerator(), view->ZoomDenominator()),
                 r.top + MulDiv(y, view->ZoomNumerator(), view->ZoomDenominator())};
}

// Makes a view whose frame is larger than the default 400 x 300 picture, so that it is wholly
// visible at 1:1. Tests that need scrolling pass a larger size.
CScopeView* ImageView(TestHost& host, int w = 400, int h = 300, int bits = 24)
{
    CScopeView* view = host.NewView();
    view->GetParent()->SetSize(900, 700);
    // The layout is recomputed directly, so the view has its final size before the image goes in
    // and does not depend on a size event being delivered.
    static_cast<CScopeFrame*>(view->GetParent())->RecalcLayout();
    view->SetImage(MakeImage(w, h, bits), nullptr, -1);
    // Set after the image, so that one image pixel is one client pixel whatever zoom the view had
    // with its new picture. The distances in the tests count on this.
    view->SetZoom(1, 1);
    return view;
}

// Copies the selection's integer edges as left, top, right, bottom. It does not tell whether a
// selection exists; check Active for that.
void Selection(CScopeView* view, float out[4])
{
    RECT r;
    view->Selection().Rect(r);
    out[0] = static_cast<float>(r.left), out[1] = static_cast<float>(r.top), out[2] = static_cast<float>(r.right),
    out[3] = static_cast<float>(r.bottom);
}

// Stands in for the calibration dialog. Destroy only counts and frees nothing, because the object
// lives on the test's stack.
class FakeDialog final : public CalibrationWindow {
public:
    void Destroy() override { ++destroyed; }
    bool IsBusy() const override { return false; }
    int destroyed = 0;
};
} // namespace

TEST(Interaction, RectangleEditing)
{
    PaneHost host;
    CScopeView* view = ImageView(host);
    // In the first case corner 1, the top left, goes from (100, 100) to (250, 250), past the fixed
    // corner at (200, 200); the rectangle becomes 200 to 250 both ways and the grip turns into
    // handle 5, the opposite corner. Without flipping it stops 48 x 32 short of the fixed corner,
    // at (152, 168). In the third the top edge goes from 100 to 230, past the bottom at 200, and
    // handle 2 becomes 6.
    struct Case {
        const char* name;
        float rect[4];
        int handle;
        float dx, dy;
        bool flipping;
        float want[4];
        int wantHandle;
    } cases[] = {
        {"flipping past the opposite corner", {100, 100, 200, 200}, 1, 150, 150, true, {200, 200, 250, 250}, 5},
        {"the same without flipping", {100, 100, 200, 200}, 1, 150, 150, false, {152, 168, 200, 200}, 1},
        {"a vertical crossing of the top edge", {100, 100, 200, 200}, 2, 0, 130, true, {100, 200, 200, 230}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float r[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        // Passed to the flipping call as a variable because that call changes it: a drag in
        // progress must go on with the new handle after a crossing.
        int handle = c.handle;
        if (c.flipping)
            EXPECT_EQ(view->CameraAreas().ResizeAreaRectFlipping(c.dx, c.dy, handle, r, false), 1);
        else
            EXPECT_EQ(view->CameraAreas().ResizeAreaRect(c.dx, c.dy, handle, r), 1);
        EXPECT_EQ(handle, c.wantHandle);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.want[i]) << i;
    }
    // A move against the border stops there with the size kept.
    float r[4] = {350, 10, 398, 50};
    // The rectangle is 48 x 40. Moved by 20 its right edge would be at 418, so it stops at 400
    // with the left at 352; moved by -30 its top would be at -20, so it stops at 0 with the bottom
    // at 40.
    EXPECT_EQ(view->CameraAreas().MoveAreaRect(20, -30, r, false), 1);
    EXPECT_FLOAT_EQ(r[0], 352);
    EXPECT_FLOAT_EQ(r[2], 400);
    EXPECT_FLOAT_EQ(r[1], 0);
    EXPECT_FLOAT_EQ(r[3], 40);
    // The right edge already touches the border, so nothing can move and the result is 0 instead
    // of 1.
    EXPECT_EQ(view->CameraAreas().MoveAreaRect(5, 0, r, false), 0);
    // A calibration end dragged outside is clamped to the image.
    double* line = view->Calibration().Line();
    // Line gives the calibration's own four numbers, x and y of one end and then of the other, so
    // these writes place the line and the later checks see it move.
    line[0] = 10, line[1] = 10, line[2] = 100, line[3] = 20;
    // Part 1 is the second end alone: (100 + 1000, 20 + 900) is cut to the image corner (400,
    // 300).
    view->Calibration().Move(1000, 900, 1);
    EXPECT_DOUBLE_EQ(line[2], 400);
    EXPECT_DOUBLE_EQ(line[3], 300);
    // Part 2 is the whole line. The first end has only 10 pixels to the left border, so both ends
    // shift by 10 and not by 50: 10 becomes 0 and 400 becomes 390, which keeps the line's length.
    view->Calibration().Move(-50, 0, 2);
    EXPECT_DOUBLE_EQ(line[0], 0);
    EXPECT_DOUBLE_EQ(line[2], 390);

    // A selection covering the whole image: dragged from inside it stays, by a handle it resizes.
    ScriptedKeyState keys;
    view->RunCommand(cmd::ImageSelect);
    ASSERT_EQ(view->Tools().ToolState(), 1);
    view->Selection().Set(0, 0, 400, 300);
    RECT client, image;
    view->Selection().ClientRect(client);
    view->GetImageRect(image);
    // A selection as large as the image has nowhere to go, so its inside gives -1, no hit, while
    // its corners still answer. The smaller selection below gives 0, the inside, which can be
    // dragged.
    EXPECT_EQ(view->CameraAreas().HitTestRectHandles(At(view, 200, 150), client, image, -1), -1);
    EXPECT_EQ(view->CameraAreas().HitTestRectHandles(At(view, 400, 300), client, image, -1), 5);
    view->Selection().Set(0, 0, 300, 200);
    view->Selection().ClientRect(client);
    EXPECT_EQ(view->CameraAreas().HitTestRectHandles(At(view, 150, 100), client, image, -1), 0);
    view->Selection().Set(0, 0, 400, 300);
    float s[4];
    // The press lands on handle 5, so only the right and bottom edges follow, by -100 and -50. The
    // left edge staying at 0 shows that this was a resize and not a new band or a move.
    Drag(view, At(view, 400, 300), At(view, 300, 250));
    Selection(view, s);
    EXPECT_EQ(s[2], 300);
    EXPECT_EQ(s[3], 250);
    EXPECT_EQ(s[0], 0);
}

TEST(Interaction, SelectionBandAndPipette)
{
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host);
    view->RunCommand(cmd::ImageSelect);
    // Dragged out past the picture: clipped to it.
    Drag(view, At(view, 300, 200), At(view, 480, 360));
    float s[4];
    // The drag ended at (480, 360), 80 pixels right of the picture and 60 below it.
    ASSERT_TRUE(view->Selection().Active());
    Selection(view, s);
    EXPECT_EQ(s[0], 300);
    EXPECT_EQ(s[1], 200);
    EXPECT_EQ(s[2], 400);
    EXPECT_EQ(s[3], 300);
    // A band of zero width leaves none.
    view->RunCommand(cmd::SelectNone);
    // 100 pixels high but 0 wide: height alone does not make a selection.
    Drag(view, At(view, 50, 20), At(view, 50, 120));
    EXPECT_FALSE(view->Selection().Active());

    // The pipette reads red, green, blue of the pixel under the mouse.
    struct Case {
        int bits;
        const wchar_t* text;
    } cases[] = {{24, L"30, 20, 10"}, {48, L"3000, 2000, 1000"}, {8, L"3, 248, 7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        PackedDib image = MakeImage(40, 30, c.bits);
        // Rows are stored from the bottom up, so row 5 from the top of a 30-row image is stored
        // row 24.
        BYTE* row = DibStoredRow(image, 30 - 1 - 5);
        // Pixel 4 starts at byte 12 and its bytes are blue, green, red. Writing 10, 20, 30 must
        // therefore read as 30, 20, 10 in the pane, which also catches swapped channels.
        if (c.bits == 24) row[3 * 4] = 10, row[3 * 4 + 1] = 20, row[3 * 4 + 2] = 30;
        if (c.bits == 48) {
            // The same pixel counted in 16-bit units, again with blue first. The pane shows the
            // full 16-bit values, not ones scaled down to 8 bits.
            auto* p = reinterpret_cast<std::uint16_t*>(row) + 3 * 4;
            p[0] = 1000, p[1] = 2000, p[2] = 3000;
        }
        // With 8 bits the stored byte is a palette index; the expected text is the colour of entry
        // 7 in the image's palette.
        if (c.bits == 8) row[4] = 7;
        view->SetImage(image, nullptr, -1);
        view->SetZoom(1, 1);
        view->RunCommand(cmd::Pipette);
        ASSERT_EQ(view->Tools().ToolState(), 6);
        Send(view, wxEVT_MOTION, At(view, 4, 5));
        EXPECT_EQ(host.panes[179], c.text);
        // Column 60 lies outside the 40-pixel image. The pane was filled by the move before, so an
        // empty text here means that it was cleared.
        Send(view, wxEVT_MOTION, At(view, 60, 5));
        EXPECT_EQ(host.panes[179], L"");
    }
}

TEST(Interaction, SelectionFromEveryDragDirectionAndSetEdges)
{
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host);
    view->RunCommand(cmd::ImageSelect);
    // A band dragged towards any corner selects the same rectangle, edges in order.
    const POINT corners[4] = {At(view, 100, 50), At(view, 200, 150), At(view, 200, 50), At(view, 100, 150)};
    // Indices into corners: 0 with 1 is one diagonal and 2 with 3 the other, each dragged both
    // ways.
    const std::pair<int, int> drags[] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}};
    for (const auto& [from, to] : drags) {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        // Without this, the next press would fall on a corner of the rectangle just selected and
        // take hold of its handle instead of starting a band.
        view->RunCommand(cmd::SelectNone);
        Drag(view, corners[from], corners[to]);
        float s[4];
        Selection(view, s);
        EXPECT_EQ(s[0], 100);
        EXPECT_EQ(s[1], 50);
        EXPECT_EQ(s[2], 200);
        EXPECT_EQ(s[3], 150);
    }
    // Edges set from outside are kept inside the 400 x 300 picture; an empty one is none.
    float e[4] = {};
    view->Selection().Set(-20, 10, 450, 280);
    ASSERT_TRUE(view->Selection().Get(e));
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 10);
    EXPECT_EQ(e[2], 400);
    EXPECT_EQ(e[3], 280);
    // Left and right are equal, so the rectangle is empty: it replaces the earlier selection with
    // none, and Get reports that by returning false.
    view->Selection().Set(30, 30, 30, 90);
    EXPECT_FALSE(view->Selection().Get(e));
    // At 2:1 the client rectangle is the rounded edges doubled from the picture's corner.
    view->SetZoom(2, 1);
    // Rounding comes before zooming: 10.4 becomes 10 and then 20, 20.6 becomes 21 and then 42.
    // Zooming first would give 20.8 and 41.2, that is 21 and 41, and the client rectangle would no
    // longer sit on whole image pixels.
    view->Selection().Set(10.4f, 20.6f, 30, 40);
    RECT image, client;
    view->GetImageRect(image);
    view->Selection().ClientRect(client);
    EXPECT_EQ(client.left - image.left, 20);
    EXPECT_EQ(client.top - image.top, 42);
    EXPECT_EQ(client.right - image.left, 60);
    EXPECT_EQ(client.bottom - image.top, 80);
}

TEST(Interaction, ClickPrecedenceAndCancel)
{
    // Declared before the host so that it is destroyed after it: the host's view is given a
    // pointer to this dialog.
    FakeDialog dialog;
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host);
    view->RunCommand(cmd::ImageSelect);
    // An open count histogram takes the click before everything else, and the moves with it.
    struct Histogram final : CountHistogramWindow {
        void Destroy() override {}
        bool KeepOpen() const override { return false; }
        CountEngine* Engine() const override { return nullptr; }
        CountDialogValues Values() const override { return {}; }
        bool RgbMode() const override { return true; }
        void SelectionPoints(std::int32_t[3], std::int32_t[3]) const override {}
        void ShowPixelValue(std::uint32_t) override { ++shown; }
        int shown = 0;
    } histogram;
    // The view reaches the histogram through this plain pointer to a local object, so it has to be
    // set back to null before the test goes on to other clicks.
    view->Counting().CountState().histogram = &histogram;
    Drag(view, At(view, 10, 10), At(view, 100, 100));
    EXPECT_GT(histogram.shown, 0);
    // The selection tool is active, so the same drag would have made a selection had the histogram
    // not taken it.
    EXPECT_FALSE(view->Selection().Active());
    view->Counting().CountState().histogram = nullptr;

    // Shift: a click that does not move starts nothing; past the drag distance the drag-out
    // leaves with the image.
    DragOuts = 0;
    // Replaces the drag-out loop, which would wait for a person to drop. This one notes the call
    // and returns at once, so the motion event that started it can finish.
    keys.loops.dragOut = [](CScopeView*, bool live, bool) { ++DragOuts, DragOutLive = live; };
    const POINT p = At(view, 50, 50);
    Send(view, wxEVT_LEFT_DOWN, p, true);
    Send(view, wxEVT_LEFT_UP, p, true);
    EXPECT_EQ(DragOuts, 0);
    EXPECT_FALSE(view->Selection().Active() || view->Selection().Banding());
    Send(view, wxEVT_LEFT_DOWN, p, true);
    // 40 pixels are well past the drag distance. The button is still down, so this single move
    // starts the drag-out, and the release after it must not start another.
    Send(view, wxEVT_MOTION, POINT{p.x + 40, p.y}, true);
    Send(view, wxEVT_LEFT_UP, POINT{p.x + 40, p.y}, true);
    EXPECT_EQ(DragOuts, 1);
    EXPECT_FALSE(DragOutLive);

    // With a drawing tool and no layer the first click makes one and the shape lands in it.
    ASSERT_EQ(view->Document().Layers().GetLayerCount(), 0);
    view->RunCommand(cmd::ToolRectangle); // rectangle
    ASSERT_EQ(view->Tools().ToolState(), 2);
    ClickRect(view, At(view, 20, 20), At(view, 120, 90));
    ASSERT_EQ(view->Document().Layers().GetLayerCount(), 1);
    EXPECT_EQ(view->Document().Layers().GetShapeCount(), 1);

    // The calibration dialog owns the line before the tool; arrow keys without Ctrl or Shift
    // scroll the view.
    int lines = 0;
    host.services.slots.CreateCalibrationDialog = [&](CScopeView*) -> CalibrationWindow* { return &dialog; };
    host.services.slots.SetCalibrationLine = [&](CalibrationWindow*, const double*) { ++lines; };
    view->RunCommand(cmd::Track);
    view->RunCommand(cmd::Calibrate);
    ASSERT_EQ(view->Calibration().Dialog(), &dialog);
    const double* line = view->Calibration().Line();
    // Copied by value before the drag, because line points at the live numbers and changes with
    // each move.
    const double x1 = line[0];
    Send(view, wxEVT_LEFT_DOWN, At(view, static_cast<int>(line[0]), static_cast<int>(line[1])));
    Send(view, wxEVT_MOTION, At(view, static_cast<int>(line[0]) + 30, static_cast<int>(line[1])));
    // A tolerance of 1, since the press and the move were made at whole pixels while the line
    // holds fractions.
    EXPECT_NEAR(line[0], x1 + 30, 1);
    // A cancel ends the drag without the last move.
    ui::Send(view, CancelTool{});
    // -1 means that no end is held. The move to +80 that follows still reports the button down, so
    // only this reset keeps the line at +30.
    EXPECT_EQ(view->Interaction().calibrationHandle, -1);
    Send(view, wxEVT_MOTION, At(view, static_cast<int>(x1) + 80, static_cast<int>(line[1])));
    EXPECT_NEAR(line[0], x1 + 30, 1);

    // 3000 x 2000 does not fit the 900 x 700 frame, so there is room to scroll to the right.
    PackedDib big = MakeImage(3000, 2000, 24);
    view->SetImage(big, nullptr, -1);
    view->SetZoom(1, 1);
    view->Calibration().SetDialog(&dialog);
    view->Document().Layers().SetCurrentLayer(-1);
    const POINT before = view->ScrollPosition();
    // A new key event has no modifiers set, which makes this a plain arrow key.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RIGHT;
    view->GetEventHandler()->ProcessEvent(key);
    EXPECT_GT(view->ScrollPosition().x, before.x);
    view->Calibration().SetDialog(nullptr);

    // A cancel drops a half-drawn rubber band.
    view->RunCommand(cmd::ImageSelect);
    // Press and move without a release leave the band open, the one state in which there is
    // something for the cancel to drop.
    Send(view, wxEVT_LEFT_DOWN, At(view, 10, 10));
    Send(view, wxEVT_MOTION, At(view, 200, 200));
    ASSERT_TRUE(view->Selection().Banding());
    ui::Send(view, CancelTool{});
    EXPECT_FALSE(view->Selection().Banding() || view->Selection().Active());
    // The mouse has to be let go as well, or later events would still be sent to this view.
    EXPECT_FALSE(view->HasCapture());
}

namespace {
// Stands in for the layer pane and keeps the codes it is told, in order, so that a test can count
// notifications even when the layer itself did not change.
struct OrderEvents : LayerListEvents {
    void OnLayerEvent(const LayerEvent& event) override { codes.push_back(event.code); }
    std::vector<int> codes;
};
} // namespace

TEST(Interaction, ToolCommandsAndOrder)
{
    PaneHost host;
    ScriptedKeyState keys;
    // A view without an image, beside one that has one: the same commands must be refused by the
    // first and work on the second.
    CScopeView* empty = host.NewView();
    CScopeView* view = ImageView(host);
    // The position in this list is the tool number its command sets; the loop below and the group
    // buttons index it that way. An entry put in the wrong place shifts every number after it.
    const int commands[29] = {cmd::ToolObjectSelect,
                              cmd::ToolPoint,
                              cmd::ToolAngle3Points,
                              cmd::ToolAngle4Points,
                              cmd::ToolArbitraryLine,
                              cmd::ToolRectangle,
                              cmd::ToolEllipse,
                              cmd::ToolPolygon,
                              cmd::ToolText,
                              cmd::ToolParallel,
                              cmd::ToolVerticalFourPoints,
                              cmd::ToolArc,
                              cmd::ToolCircleCenterRadius,
                              cmd::ToolCircleTwoPoints,
                              cmd::ToolCircleThreePoints,
                              cmd::ToolAnnulus,
                              cmd::ToolVerticalThreePoints,
                              cmd::ToolVerticalLine,
                              cmd::ToolHorizontalLine,
                              cmd::ToolTwoCirclesThreePoints,
                              cmd::ToolTwoCirclesCenterRadius,
                              cmd::ToolTwoParallels,
                              cmd::ToolRandomCurve,
                              cmd::ToolMultipointCurve,
                              cmd::ToolArrow,
                              cmd::ToolArbitraryLine3Points,
                              cmd::ToolVerticalLine3Points,
                              cmd::ToolHorizontalLine3Points,
                              cmd::ToolMultipointLine};
    bool handled = false;
    // Without content: disabled, and a command that arrives anyway changes nothing.
    ToolNumber = 7;
    const int state = empty->Tools().ToolState();
    for (int id : commands) {
        EXPECT_FALSE(empty->CommandEnabled(id, &handled)) << id;
        empty->RunCommand(id);
    }
    EXPECT_EQ(empty->Tools().ToolState(), state);
    EXPECT_EQ(ToolNumber, 7);
    // Object Select needs a layer.
    EXPECT_FALSE(view->CommandEnabled(cmd::ToolObjectSelect, &handled));
    // Starts at 1 because entry 0, Object Select, is disabled until there is a layer. The others
    // need only an image, and they share the drawing state 2 and differ in ToolNumber.
    for (int n = 1; n < 29; ++n) {
        view->RunCommand(commands[n]);
        EXPECT_EQ(ToolNumber, n);
        EXPECT_EQ(view->Tools().ToolState(), 2);
    }
    view->Document().Layers().AddLayer(nullptr);
    view->Document().Layers().AddLayer(nullptr);
    view->Document().Layers().SetCurrentLayer(-1);
    // With layers present but none current, the command itself picks one: index 0.
    view->RunCommand(cmd::ToolObjectSelect);
    EXPECT_EQ(ToolNumber, 0);
    EXPECT_EQ(view->Document().Layers().currentIndex, 0);
    // Group buttons follow the tool number alone.
    const std::pair<int, int> groups[] = {{cmd::ToolGroupAngle, 3},
                                          {cmd::ToolGroupPerpendicular, 16},
                                          {cmd::ToolGroupCircle, 13},
                                          {cmd::ToolGroupTwoCircles, 20}};
    // Each button is paired with one member of its group, so the tool number is an index into
    // commands: 3 is the four-point angle, for instance. The second query asks a button of another
    // group, which must stay unchecked.
    for (auto [button, tool] : groups) {
        view->RunCommand(commands[tool]);
        wxUpdateUIEvent update(button);
        view->GetEventHandler()->ProcessEvent(update);
        EXPECT_TRUE(update.GetChecked()) << button;
        wxUpdateUIEvent other(button == cmd::ToolGroupAngle ? cmd::ToolGroupPerpendicular : cmd::ToolGroupAngle);
        view->GetEventHandler()->ProcessEvent(other);
        EXPECT_FALSE(other.GetChecked()) << button;
    }

    // Top on the last shape keeps the order and still tells the panes.
    CLayer* layer = view->Document().Layers().currentLayer;
    view->RunCommand(cmd::ToolRectangle);
    // The two rectangles lie apart, so the first press for the second one does not land on the
    // first.
    ClickRect(view, At(view, 20, 20), At(view, 80, 80));
    ClickRect(view, At(view, 120, 120), At(view, 200, 200));
    ASSERT_EQ(layer->GetShapeCount(), 2);
    Shape* first = layer->GetShapeAt(0);
    Shape* last = layer->GetShapeAt(1);
    view->Document().Layers().selection->Select(last, 1, 0);
    OrderEvents events;
    // The pane hook is global and points at a local object, so it is set back to null at the end
    // of this part.
    LayerListPane = &events;
    view->RunCommand(cmd::ShapeTop);
    EXPECT_EQ(layer->GetShapeAt(1), last);
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), LayerEventShapeOrder), 1);
    // Index 0 is the bottom of the order and the highest index the top, so last goes from 1 to 0
    // and first moves up to 1.
    view->RunCommand(cmd::ShapeBottom);
    EXPECT_EQ(layer->GetShapeAt(0), last);
    view->RunCommand(cmd::ShapeMoveDown); // down at the front: unchanged, still told
    EXPECT_EQ(layer->GetShapeAt(0), last);
    view->RunCommand(cmd::ShapeMoveUp);
    EXPECT_EQ(layer->GetShapeAt(0), first);
    // Four commands, four notices: Top and MoveDown left the order as it was and were still
    // reported.
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), LayerEventShapeOrder), 4);
    LayerListPane = nullptr;

    // Removing the current layer while drawing ends the drawing state.
    view->RunCommand(cmd::ToolRectangle);
    view->Document().Layers().SetCurrentLayer(-1);
    view->Tools().OnToolEvent(8);
    EXPECT_EQ(view->Tools().ToolState(), 0);
}

TEST(Grids, LinesDraggedFromTheRulers)
{
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host);
    auto* frame = static_cast<CScopeFrame*>(view->GetParent());
    view->RunCommand(cmd::ManualGrids);
    ASSERT_EQ(view->Grids().Mode(), 2);
    CScopeRuler* ruler = frame->HorizontalRuler();
    // Sends an event in the ruler's own coordinates. No button flag is set on the moves, so the
    // drag has to be remembered by the ruler between press and release.
    auto rulerSend = [](CScopeRuler* r, wxEventType type, int x, int y) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetEventObject(r);
        r->GetEventHandler()->ProcessEvent(e);
    };
    const int y = RulerThickness - 2;
    // From the origin box onto the image: a vertical line at that column.
    const POINT target = At(view, 123, 10);
    rulerSend(ruler, wxEVT_LEFT_DOWN, RulerThickness + 1, y);
    rulerSend(ruler, wxEVT_MOTION, target.x + RulerThickness, y);
    // The ruler starts RulerThickness pixels to the left of the view, which is why that width is
    // added to the point sent; the feedback is back in the view's coordinates.
    EXPECT_EQ(view->Grids().Feedback(), target.x);
    rulerSend(ruler, wxEVT_LEFT_UP, target.x + RulerThickness, y);
    ASSERT_EQ(view->Grids().Lines().size(), 1u);
    // Flag 1 marks a vertical line and its position is an image column, not a client point, so it
    // stays right when the zoom changes.
    EXPECT_EQ(view->Grids().Lines()[0].flags, 1u);
    EXPECT_EQ(view->Grids().Lines()[0].position, 123);
    std::vector<BYTE> blob;
    // The release also saves the lines to the profile, as one 16-byte record for each.
    ASSERT_TRUE(host.profile.GetProfileBinary(L"Ruler", L"GridLineV2", blob));
    EXPECT_EQ(blob.size(), 16u);
    // Released outside the image: nothing is added.
    rulerSend(ruler, wxEVT_LEFT_DOWN, RulerThickness + 1, y);
    rulerSend(ruler, wxEVT_MOTION, At(view, 0, 0).x + RulerThickness - 5, y);
    rulerSend(ruler, wxEVT_LEFT_UP, At(view, 0, 0).x + RulerThickness - 5, y);
    EXPECT_EQ(view->Grids().Lines().size(), 1u);
    // An existing horizontal line dragged below the image goes.
    view->Grids().Lines().push_back(GridLine{0, 100, 0});
    CScopeRuler* vertical = frame->VerticalRuler();
    const int markerY = At(view, 0, 100).y;
    // The vertical ruler shows markers for horizontal lines only, so the line at column 123 is not
    // among them.
    ASSERT_EQ(vertical->MarkerPositions(), std::vector<int>{markerY});
    // One pixel off the marker still takes hold of it. The release 20 pixels below the picture
    // then removes that line and leaves the vertical one.
    rulerSend(vertical, wxEVT_LEFT_DOWN, RulerThickness - 2, markerY + 1);
    rulerSend(vertical, wxEVT_MOTION, RulerThickness - 2, At(view, 0, 300).y + 20);
    rulerSend(vertical, wxEVT_LEFT_UP, RulerThickness - 2, At(view, 0, 300).y + 20);
    ASSERT_EQ(view->Grids().Lines().size(), 1u);
    EXPECT_EQ(view->Grids().Lines()[0].flags, 1u);

    // The line is drawn at its column in the grid colour.
    wxBitmap bitmap(900, 700, 24);
    {
        // The inner block ends the DC before the bitmap is converted; a bitmap should not be read
        // while it is still selected into a DC.
        wxMemoryDC dc(bitmap);
        view->PaintTo(dc);
    }
    const wxImage shot = bitmap.ConvertToImage();
    const POINT c = At(view, 123, 150);
    EXPECT_EQ(shot.GetRed(c.x, c.y), 255);
    EXPECT_EQ(shot.GetGreen(c.x, c.y), 0);
    EXPECT_NE(shot.GetGreen(c.x + 3, c.y) + shot.GetBlue(c.x + 3, c.y), 0);
}

TEST(Grids, ModesDivideAndPresets)
{
    PaneHost host;
    ScriptedKeyState keys;
    TempDir data;
    // Preset files go to the user's data directory. Pointing it at a temporary one keeps the test
    // from reading or overwriting real presets.
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    CScopeView* view = ImageView(host);
    bool handled = false;
    EXPECT_TRUE(view->CommandEnabled(cmd::DivideGrid, &handled)) << "an image can be divided";
    // Plays the dialog: it fills in 50 pixels and returns true, as if accepted. The image has no
    // calibration, and the view has to pass that on.
    host.services.slots.GridDivideDialog = [](CScopeView*, bool uncalibrated, bool& byPixels, int& pixels, double&) {
        EXPECT_TRUE(uncalibrated);
        byPixels = true;
        pixels = 50;
        return true;
    };
    view->RunCommand(cmd::DivideGrid);
    EXPECT_EQ(view->Grids().Mode(), 3);
    ASSERT_EQ(view->Grids().Lines().size(), 1u);
    // Flag 2 marks a repeating line: one record with spacing 50 describes the whole divided grid.
    EXPECT_EQ(view->Grids().Lines()[0].flags, 2u);
    EXPECT_EQ(view->Grids().Lines()[0].position, 50);
    EXPECT_EQ(view->Grids().Lines()[0].value, 0.0);
    std::vector<BYTE> blob;
    ASSERT_TRUE(host.profile.GetProfileBinary(L"Ruler", L"GridLineV2", blob));
    EXPECT_EQ(blob.size(), 16u);
    // A profile blob that is not whole records gives no lines.
    EXPECT_TRUE(GridLinesFromBlob(blob.data(), 15).empty());
    EXPECT_EQ(GridLinesFromBlob(blob.data(), 16).size(), 1u);
    // A view opened in manual mode while the profile holds the divided grid starts empty.
    host.profile.WriteProfileInt(L"Ruler", L"Grid", 2);
    // The saved record is still the repeating one from the divide command, and it does not belong
    // in mode 2. With 3 in the profile the same record is taken up.
    EXPECT_TRUE(ImageView(host)->Grids().Lines().empty());
    host.profile.WriteProfileInt(L"Ruler", L"Grid", 3);
    EXPECT_EQ(ImageView(host)->Grids().Lines().size(), 1u);
    // Manual mode empties a divided grid.
    view->RunCommand(cmd::ManualGrids);
    EXPECT_TRUE(view->Grids().Lines().empty());

    // Presets: a duplicate name is refused; at 20 the command is disabled.
    view->Grids().Lines() = {GridLine{1, 30, 0}};
    // The dialog slot below holds this by reference, so changing it here changes the name of the
    // next preset.
    std::wstring name = L"first";
    host.services.slots.GridNameDialog = [&](CScopeView*, std::wstring& out) {
        out = name;
        return true;
    };
    view->RunCommand(cmd::AddGridPreset);
    ASSERT_EQ(GridPresets.size(), 1u);
    {
        // In place before the command runs, since a real message box would wait for someone to
        // press a button.
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        view->RunCommand(cmd::AddGridPreset);
        EXPECT_EQ(box.Count(), 1);
        EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_errsamename")));
    }
    EXPECT_EQ(GridPresets.size(), 1u);
    // Nineteen more after the first one make 20, the limit.
    for (int i = 1; i < 20; ++i) {
        name = L"p" + std::to_wstring(i);
        view->RunCommand(cmd::AddGridPreset);
    }
    EXPECT_EQ(GridPresets.size(), 20u);
    EXPECT_FALSE(view->CommandEnabled(cmd::AddGridPreset, &handled));
    std::vector<GridPreset> read;
    std::filesystem::path file;
    ASSERT_TRUE(GetAppDataFilePath(file, L".grid"));
    // Read back from disk, so this shows that adding a preset also saves it and that the list in
    // memory is not the only copy.
    ASSERT_EQ(ReadGridFile(file, read), 0);
    EXPECT_EQ(read.size(), 20u);
    // A preset whose first line repeats switches to the divided grid.
    GridPresets[3].lines = {GridLine{2, 25, 0}};
    // Preset commands are numbered from GridPresetFirst by index in the list. The mode comes from
    // the preset's first line: flag 2 gives the divided grid, the flag 1 line of the first preset
    // gives manual mode.
    view->RunCommand(cmd::GridPresetFirst + 3);
    EXPECT_EQ(view->Grids().Mode(), 3);
    EXPECT_EQ(view->Grids().Lines()[0].position, 25);
    view->RunCommand(cmd::GridPresetFirst);
    EXPECT_EQ(view->Grids().Mode(), 2);
    unsetenv("XDG_DATA_HOME");
}

TEST(Grids, BurntAndDrawnLines)
{
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host, 60, 40);
    view->RunCommand(cmd::ManualGrids);
    // Two lines that show, at column 7 and row 5, and two that must not: column 0, at the very
    // edge, and column 80, outside the 60-pixel width.
    view->Grids().Lines() = {GridLine{1, 7, 0}, GridLine{0, 5, 0}, GridLine{1, 0, 0}, GridLine{1, 80, 0}};
    PackedDib image = DibAllocate(60, 40, 24);
    std::memset(DibPixels(image), 0, DibRowStride(image) * 40);
    ViewDrawing.gridColour = 0x00FF8040; // blue FF, green 80, red 40
    // The second argument is the resolution in pixels per metre; 0 means uncalibrated, so
    // positions are taken as pixels.
    view->Grids().BurnIntoImage(image, 0);
    int marked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const BYTE* p = DibStoredRow(image, 39 - y) + 3 * x;
            const bool on = x == 7 || y == 5;
            marked += on;
            if (on)
                EXPECT_TRUE(p[0] == 0xFF && p[1] == 0x80 && p[2] == 0x40) << x << "," << y;
            else
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
        }
    // 40 pixels of the column and 60 of the row, less the one at (7, 5) where they cross: 99. It
    // also shows that the loop met both lines.
    EXPECT_EQ(marked, 40 + 60 - 1);
    // A repeating grid burns every multiple of its spacing but 0; one under a pixel burns none.
    view->RunCommand(cmd::NoGrids);
    view->Grids().SetMode(3);
    view->Grids().Lines() = {GridLine{2, 20, 0}};
    std::memset(DibPixels(image), 0, DibRowStride(image) * 40);
    view->Grids().BurnIntoImage(image, 0);
    // Stored row 39 is the top row; byte 2 of a pixel is red, 0x40 in the grid colour. Column 20
    // is hit, column 21 is not, and the next check finds the horizontal line at row 20.
    EXPECT_EQ(DibStoredRow(image, 39)[3 * 20 + 2], 0x40);
    EXPECT_EQ(DibStoredRow(image, 39)[3 * 21 + 2], 0);
    EXPECT_EQ(DibStoredRow(image, 39 - 20)[3 * 3 + 2], 0x40);
    view->Grids().Lines() = {GridLine{2, 0, 0}};
    std::memset(DibPixels(image), 0, DibRowStride(image) * 40);
    view->Grids().BurnIntoImage(image, 0);
    EXPECT_EQ(std::count(DibPixels(image), DibPixels(image) + DibRowStride(image) * 40, 0),
              static_cast<long>(DibRowStride(image) * 40));
    // A calibrated spacing under 2 pixels is not drawn (1 mm at 1500 pixels per metre).
    view->Grids().Lines() = {GridLine{2 | 4, 0, 0.001}};
    view->Document().Layers().SetCalibration(1500);
    // Flag 4 takes the spacing from the value in metres instead of the position: 0.001 x 1500 is
    // 1.5 pixels, below the limit, so nothing is burnt. At 20000 the same line gives 20 pixels.
    view->Grids().BurnIntoImage(image, 1500);
    EXPECT_EQ(std::count(DibPixels(image), DibPixels(image) + DibRowStride(image) * 40, 0),
              static_cast<long>(DibRowStride(image) * 40));
    view->Grids().BurnIntoImage(image, 20000); // 20 pixels
    EXPECT_EQ(DibStoredRow(image, 39)[3 * 20 + 2], 0x40);
    std::free(image);
    // The drawing settings are global, so the changed grid colour would carry over into later
    // tests.
    ViewDrawing = ViewDrawSettings{};
}

TEST(Overlays, ReticulesAndTheNetworkZoneCell)
{
    PaneHost host;
    CScopeView* view = ImageView(host);
    ResetLiveGeometry();
    // Half the gap between the double lines: 3 pixels at 96 dpi, scaled with the screen so that
    // the checks hold on denser displays.
    const int g = MulDiv(3, ScreenDpiX, 96);
    // Draws one reticule on a black 200 x 120 bitmap and returns the picture. The kind both sets
    // the state and chooses the drawing call, so the two agree.
    auto draw = [&](int kind, POINT centre) {
        view->LiveMarks().SetReticule(kind, centre);
        wxBitmap bitmap(200, 120, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            const RECT picture{0, 0, 200, 120};
            if (kind == 1) view->LiveMarks().DrawCrosshairs(dc, picture);
            if (kind == 2) view->LiveMarks().DrawCircleReticule(dc, picture);
            if (kind == 3) view->LiveMarks().DrawHoleReticule(dc, picture);
        }
        return bitmap.ConvertToImage();
    };
    // Lines are smoothed: a pixel counts as red when it or a neighbour in the row is mostly red.
    auto red = [](const wxImage& i, int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if (i.GetRed(x + dx, y) >= 100 && i.GetGreen(x + dx, y) < 60) return true;
        return false;
    };
    // No reticule while the centre is unset.
    const wxImage none = draw(1, POINT{-1, -1});
    // Columns 0 and 199 are left out because red also reads the neighbours on both sides, which
    // would fall outside the image.
    for (int x = 1; x < 199; ++x) EXPECT_FALSE(red(none, x, 60));
    // Crosshairs: an X of double lines 2g apart.
    const wxImage cross = draw(1, POINT{100, 60});
    // The offset d runs along both diagonals. With g = 3 and d = 20 the lines are hit at (117, 80)
    // and (123, 80), while (120, 80) between them must stay dark.
    for (int d : {-30, -5, 20}) {
        EXPECT_TRUE(red(cross, 100 - g + d, 60 + d)) << d;
        EXPECT_TRUE(red(cross, 100 + g + d, 60 + d)) << d;
        EXPECT_TRUE(red(cross, 100 - g - d, 60 + d)) << d;
        EXPECT_TRUE(red(cross, 100 + g - d, 60 + d)) << d;
        EXPECT_FALSE(red(cross, 100 + d, 60 + d)) << d;
    }
    // Circles of radius min(W, H)/16 and /12 (7 and 10 here), the arms reaching the centre.
    const wxImage circle = draw(2, POINT{100, 60});
    // (105, 65) is about 7.1 from the centre and (107, 67) about 9.9, so they lie on the two
    // circles; the points at about 17 and 4.2 lie outside and inside them.
    EXPECT_TRUE(red(circle, 105, 65));
    EXPECT_TRUE(red(circle, 107, 67));
    EXPECT_FALSE(red(circle, 112, 72));
    EXPECT_FALSE(red(circle, 103, 63));
    EXPECT_TRUE(red(circle, 100 + 2, 60));
    // Each arm is a quarter of the width long: 50 pixels, so it is lit at 149 and dark at 153.
    EXPECT_TRUE(red(circle, 100 + 200 / 4 - 1, 60));
    EXPECT_FALSE(red(circle, 100 + 200 / 4 + 3, 60));
    // With a hole the arms stop g short.
    const wxImage hole = draw(3, POINT{100, 60});
    // Read directly and not through red, whose look at the neighbours would blur the edge of the
    // hole.
    EXPECT_FALSE(hole.GetRed(100, 60) >= 100 || hole.GetRed(101, 60) >= 100);
    EXPECT_TRUE(red(hole, 100 + g + 2, 60));
    EXPECT_TRUE(red(hole, 107, 67));

    // The zone under a click: the cells outlined, never past the last column or row.
    struct Case {
        int x, y, w, h;
        // Columns in the high half, rows in the low half: here 4 x 3. In a 1002 x 752 image a cell
        // is 250 x 250, so (250, 250) is column 1, row 1, zone 1 x 4 + 1 = 5. (1001, 751) would be
        // column 4, row 3 and is held at 3 and 2, giving 11. A cell of width 0 or a count of 0
        // gives -1.
        std::uint32_t grid;
        int zone;
    } cases[] = {{1001, 751, 1002, 752, 4u << 16 | 3, 11},
                 {0, 0, 1002, 752, 4u << 16 | 3, 0},
                 {250, 250, 1002, 752, 4u << 16 | 3, 5},
                 {2, 1, 3, 752, 4u << 16 | 3, -1},
                 {10, 10, 100, 100, 0u << 16 | 3, -1}};
    for (const Case& c : cases) EXPECT_EQ(NetworkZoneIndex(c.x, c.y, c.w, c.h, c.grid), c.zone) << c.x << "," << c.w;
}

TEST(Calibration, QuestionsDefaultLineAndGuides)
{
    FakeDialog dialog;
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host, 600, 400);
    int created = 0;
    host.services.slots.CreateCalibrationDialog = [&](CScopeView*) -> CalibrationWindow* {
        ++created;
        return &dialog;
    };
    view->SetZoom(1, 2);
    {
        // Away from 100% the view asks first, naming the zoom: 1:2 is 50. The answer No must stop
        // the command before a dialog is created.
        ui::test::ScopedMessageBoxAnswer box(IDNO);
        view->RunCommand(cmd::Calibrate);
        EXPECT_EQ(box.Count(), 1);
        EXPECT_EQ(box.Last().text, wxString::Format(wxString(lingrel_string("ids_videozoomfloat")), 50.0));
    }
    EXPECT_EQ(created, 0);
    view->SetZoom(1, 1);
    view->RunCommand(cmd::Calibrate); // no box at 100%
    ASSERT_EQ(created, 1);
    // The default line: 10% to 90% of the visible width, through the middle.
    const double* line = view->Calibration().Line();
    EXPECT_DOUBLE_EQ(line[0], 60);
    EXPECT_DOUBLE_EQ(line[2], 540);
    EXPECT_EQ(line[1], line[3]);
    RECT image;
    view->GetImageRect(image);
    // The middle is that of the visible client area, turned into image coordinates by taking off
    // the image's top; at 1:1 no scaling is needed.
    EXPECT_NEAR(line[1], (view->GetClientSize().y / 2 - image.top), 1);
    // A vertical line in H style: horizontal guides through both ends.
    ViewDrawing.endPoint = 1;
    double* l = view->Calibration().Line();
    // Vertical at column 300 from row 100 to row 300, so the guides are expected in those two
    // rows.
    l[0] = l[2] = 300, l[1] = 100, l[3] = 300;
    wxBitmap bitmap(600, 400, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        view->Calibration().Draw(dc, RECT{0, 0, 600, 400});
    }
    const wxImage shot = bitmap.ConvertToImage();
    int guide100 = 0, guide300 = 0, other = 0;
    // Dotted and smoothed: a column counts when the row or a neighbour is mostly red.
    auto lit = [&](int x, int y) {
        return std::max({shot.GetRed(x, y - 1), shot.GetRed(x, y), shot.GetRed(x, y + 1)}) >= 100;
    };
    for (int x = 0; x < 600; ++x) {
        guide100 += lit(x, 100);
        guide300 += lit(x, 300);
        // Row 200 crosses the line itself at column 300, so that column and its neighbours are
        // left out; anything else lit there would be a stray guide.
        other += lit(x, 200) && std::abs(x - 300) > 1;
    }
    // The guides are dotted, so only part of the 600 columns can be lit; 150 asks for a line
    // across the picture without fixing the dot pattern.
    EXPECT_GT(guide100, 150);
    EXPECT_GT(guide300, 150);
    EXPECT_EQ(other, 0);
    ViewDrawing = ViewDrawSettings{};
    view->Calibration().SetDialog(nullptr);
}

TEST(Rulers, LabelsUnitTextAndStatus)
{
    struct Case {
        // The label is v times ten to the power e: 15 with -2 is 0.15, 2 with 2 is 200. With 5 or
        // -4 the exponent is left out and only the number is shown.
        int v, e;
        const wchar_t* text;
    } cases[] = {{0, 0, L"0"},   {10, 0, L"10"}, {20, 0, L"20"}, {15, -2, L"0.15"}, {3, -1, L"0.3"},
                 {2, 2, L"200"}, {7, 5, L"7"},   {0, 5, L"0"},   {4, -4, L"4"}};
    for (const Case& c : cases) EXPECT_EQ(RulerLabelText(c.v, c.e), c.text) << c.v << "e" << c.e;

    PaneHost host;
    CScopeView* view = ImageView(host);
    EXPECT_EQ(StatusPaneText(*view, 154), std::wstring(L"400 ") + lingrel_string("ids_mul") + L" 300");
    const std::wstring res = StatusPaneText(*view, 158);
    EXPECT_EQ(res.substr(res.size() - 2), L"NA");
    // The unit button: the pixel unit while uncalibrated.
    auto* frame = static_cast<CScopeFrame*>(view->GetParent());
    // The table's names are char16_t strings, which a wstring cannot take directly; the pair of
    // pointers copies them one unit at a time up to the terminator.
    const std::wstring pixel(UnitTable[0].name,
                             UnitTable[0].name + std::char_traits<char16_t>::length(UnitTable[0].name));
    EXPECT_EQ(frame->UnitButtonText(), pixel);
    // Calibrated in millimetres: the multiplier follows the rulers' exponent.
    int mm = -1;
    // Entry 0 is the pixel, so the search starts at 1. The factor is units per metre, hence 1000
    // for millimetres.
    for (int u = 1; u < UsedUnitCount(); ++u)
        if (UnitTable[u].factor == 1000) mm = u;
    ASSERT_GT(mm, 0);
    // The current unit is global and is put back at the end of the test.
    const int unit = CurrentUnit;
    CurrentUnit = mm;
    const std::wstring name(UnitTable[mm].name,
                            UnitTable[mm].name + std::char_traits<char16_t>::length(UnitTable[mm].name));
    const struct {
        double resolution;
        std::wstring text;
    } units[] = {{100000, name}, {100, name + L" x1000"}, {1e8, name + L" 1/1000"}};
    // Resolutions are in pixels per metre. 100000 is 100 pixels to the millimetre and needs no
    // multiplier; 100 is a tenth of a pixel to the millimetre, so the rulers count in thousands;
    // 1e8 is 100000 pixels, so they count in thousandths.
    for (const auto& u : units) {
        view->SetResolution(u.resolution);
        EXPECT_EQ(frame->UnitButtonText(), u.text) << u.resolution;
    }
    CurrentUnit = unit;
}

TEST(Activation, ASecondViewSwitchesTheListsAndTheSameViewRebuildsNothing)
{
    PaneHost host;
    auto* layers = new CLayerPane(host.main);
    CScopeView* a = ImageView(host);
    CScopeView* b = ImageView(host);
    a->Document().Layers().AddLayer(L"a1");
    for (const wchar_t* name : {L"b1", L"b2", L"b3"}) b->Document().Layers().AddLayer(name);
    ActiveLayerSet = nullptr;
    LiveOverlay = 1;
    a->OnActivated();
    EXPECT_EQ(UndoCurrentView, a);
    EXPECT_EQ(layers->List()->GetItemCount(), 2) << "the background and a's layer";
    b->OnActivated();
    EXPECT_EQ(layers->List()->GetItemCount(), 4);
    // Activated again, b's list is not rebuilt: its selected row stays.
    layers->List()->SelectItem(2);
    // The selected row serves as a probe: a rebuilt list would have lost it. Row 2 exists only in
    // b's list of four, the background and three layers.
    b->OnActivated();
    EXPECT_TRUE(layers->List()->IsSelected(2));
    EXPECT_EQ(UndoCurrentView, b);
    EXPECT_EQ(ActiveLayerSet, &b->Document().Layers());
    layers->Destroy();
    EXPECT_EQ(LiveOverlay, 0);
    EXPECT_EQ(host.zoomText, "100%");
}

TEST(Interaction, HandPanningAndFrameEvents)
{
    PaneHost host;
    ScriptedKeyState keys;
    CScopeView* view = ImageView(host, 3000, 2000);
    view->RunCommand(cmd::Track);
    ASSERT_EQ(view->Tools().ToolState(), 0);
    // Away from the edges, so that the first drag has room in both directions and is not cut
    // short.
    view->ScrollToPosition(POINT{500, 400});
    const POINT before = view->ScrollPosition();
    // The picture follows the hand: dragged left and up by 100 and 50, it scrolls by as much.
    Drag(view, POINT{300, 300}, POINT{200, 250});
    EXPECT_EQ(view->ScrollPosition().x, before.x + 100);
    EXPECT_EQ(view->ScrollPosition().y, before.y + 50);
    // Never below 0.
    Drag(view, POINT{100, 100}, POINT{900, 100});
    // The view stood at 600 and the drag to the right asks for 800 less, so the position stops at
    // 0 instead of -200.
    EXPECT_EQ(view->ScrollPosition().x, 0);

    // The frame re-runs the count on a unit change only.
    int reruns = 0;
    // Counts a call only if it names this view, so the 1 below also proves that the frame passed
    // on its own view.
    host.services.slots.CountUnitChanged = [&](CScopeView* v) { reruns += v == view; };
    auto* frame = static_cast<CScopeFrame*>(view->GetParent());
    ui::Send(frame, LayerUnitEvent{LayerEventUnitTableChanged});
    ui::Send(frame, LayerUnitEvent{LayerEventCurrentUnitChanged});
    EXPECT_EQ(reruns, 1);
}
