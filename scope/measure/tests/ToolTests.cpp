// The drawing tools driven by synthetic presses, moves and keys on a plain window as the view.
#include "MeasureTestSupport.h"
#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Line2.h"
#include "measure/MeasureDialogs.h"
#include "measure/MeasureText.h"
#include "measure/Poly.h"
#include "measure/Scalebar.h"
#include "measure/ShapePainter.h"
#include "measure/Text.h"
#include "measure/Tool.h"
#include "ui/testing/GuiTest.h"

#include <wx/cursor.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <deque>

namespace {

// Answers the three dialogs from a script.
struct ScriptedDialogs : MeasureDialogProvider {
    // Each queue is consumed from the front, one entry per dialog shown. The bool is the dialog's
    // answer (true for OK) and the second value is what it hands back. An empty queue answers
    // false, the same as Cancel.
    std::deque<std::pair<bool, std::wstring>> texts;
    std::deque<std::pair<bool, int>> pixels;
    std::deque<std::pair<bool, double>> metres;
    // The value each dialog opened with, recorded before the answer overwrites it, so a test can
    // check the preset as well as the result.
    std::vector<int> pixelPresets;
    std::vector<double> metrePresets;
    int textCalls = 0;
    bool EditText(wxWindow*, std::wstring& t) override
    {
        ++textCalls;
        if (texts.empty()) return false;
        auto a = texts.front();
        texts.pop_front();
        // The text is written even when the answer is false, so a caller that used the value after
        // a Cancel would show up in a test.
        t = a.second;
        return a.first;
    }
    bool AskPixelLength(wxWindow*, int& v) override
    {
        pixelPresets.push_back(v);
        if (pixels.empty()) return false;
        auto a = pixels.front();
        pixels.pop_front();
        v = a.second;
        return a.first;
    }
    bool AskMetricLength(wxWindow*, double& v) override
    {
        metrePresets.push_back(v);
        if (metres.empty()) return false;
        auto a = metres.front();
        metres.pop_front();
        v = a.second;
        return a.first;
    }
};

// Bit 1 is the left button, bit 2 is Ctrl and bit 4 is Shift. These bits are separate from the
// flags given to Press and Move: a test that needs a key or button polled as held must set them
// itself.
std::uint32_t keysDown = 0; // bit per virtual key of interest
struct ScriptedKeyboard final : KeyStateSource {
    bool IsDown(UINT vk) override
    {
        switch (vk) {
        case VK_LBUTTON:
            return keysDown & 1;
        case VK_CONTROL:
            return keysDown & 2;
        case VK_SHIFT:
            return keysDown & 4;
        default:
            return false;
        }
    }
};

// Gives each test a layer set with one current layer, a shown window to draw on, and scripted keys
// and dialogs. Events go straight to the tool object and not through the window's message queue,
// so a test controls their exact order.
class ToolTest : public mtest::SetFixture {
protected:
    void SetUp() override
    {
        mtest::SetFixture::SetUp();
        layer = set->AddLayer(L"L");
        set->SetCurrentLayer(0);
        view = frame;
        frame->SetClientSize(400, 300);
        frame->Show();
        // Pumps events until the window is really on screen, waiting at most 2000 ms.
        ui::test::PumpUntil([this] { return frame->IsShownOnScreen(); }, 2000);
        // The key bits and the tool number are globals that outlive a test, so each test starts
        // with no key down and the select tool.
        keysDown = 0;
        ToolNumber = 0;
    }
    void TearDown() override
    {
        // A test may end with a button still pressed or a shape unfinished. Capture and tool state
        // are dropped here while the view and the set can still be passed, before the base class
        // tears down.
        if (view->HasCapture()) view->ReleaseMouse();
        ResetDrawingTools(view, *set);
        mtest::SetFixture::TearDown();
    }
    ScriptedKeyboard keyboard;
    // Members are destroyed in reverse order, so this link goes away before the keyboard it points
    // to. Keep it declared after the keyboard.
    win::HostRef<KeyStateSource>::Scoped keys{TheKeyState, &keyboard};
    // The tool is looked up again for every event, so assigning ToolNumber between two calls is
    // enough to switch tools.
    CTool* Tool() { return GetToolForNumber(ToolNumber); }
    void Press(POINT p, UINT flags = 0) { Tool()->OnLButtonDown(view, *set, MK_LBUTTON | flags, p); }
    void Move(POINT p, UINT flags = 0) { Tool()->OnMouseMove(view, *set, flags, p); }
    void Up() { Tool()->OnLButtonUp(view, *set); }
    void Right(POINT p) { Tool()->OnRButtonDown(view, *set, MK_RBUTTON, p); }
    std::int32_t Key(UINT k, UINT repeat = 1) { return Tool()->OnKeyDown(view, *set, k, repeat, 0); }
    // New shapes are appended, so the last entry is the one drawn most recently.
    Shape* Last() { return layer->shapes.empty() ? nullptr : layer->shapes.back(); }
    CShapeSelection* Sel() { return set->selection; }
    // Select-tool press and release at a point.
    void Click(POINT p, UINT flags = 0)
    {
        // Leaves the select tool active afterwards; a test that goes on drawing must set its tool
        // number again.
        ToolNumber = 0;
        Press(p, flags);
        Up();
    }
    // One shape of each of the 28 tool kinds, made by the tools (the polygon tools finish
    // with the right button; the text tool's dialog answers "note").
    void CreateAllKinds()
    {
        // The order in which the kinds are made. The press counts below are indexed by tool number
        // and not by position here, so presses[19] = 6 belongs to tool 19; entry 0 is unused.
        static const int order[28] = {1,  4,  5,  6,  17, 18, 24, 25, 26, 27, 2, 3,  9,  10,
                                      16, 21, 12, 13, 11, 14, 15, 20, 19, 8,  7, 22, 23, 28};
        static const int presses[29] = {0, 1, 3, 4, 2, 2, 2, 0, 2, 4, 4, 3, 2, 2, 3,
                                        3, 3, 2, 2, 6, 4, 8, 0, 0, 2, 3, 3, 3, 0};
        for (int tool : order) {
            ToolNumber = tool;
            if (tool == 8) dialogs.texts.push_back({true, L"note"});
            // A count of 0 marks a tool that takes points until the right button ends it. Four
            // points are enough for each of them to survive the finishing press.
            int n = presses[tool] ? presses[tool] : 4;
            // Tool 22 takes points from moves only while the left button is reported down.
            if (tool == 22) keysDown = 1;
            for (int i = 0; i < n; ++i) {
                // Gives (20,30), (43,47), (66,64), (89,30) and so on. Neighbouring points always
                // differ, which matters because the polygon tool ignores a second press on the
                // same point, and eight presses still fit the 400 by 300 window.
                POINT p{20 + 23 * i, 30 + 17 * (i % 3)};
                Move(p);
                Press(p);
            }
            keysDown = 0;
            if (!presses[tool]) Right(POINT{5, 5});
        }
    }
    CLayer* layer = nullptr;
    wxWindow* view = nullptr;
    ScriptedDialogs dialogs;
    // Declared after the dialogs it points to, for the same destruction order as the keyboard
    // link.
    win::HostRef<MeasureDialogProvider>::Scoped installedDialogs{MeasureDialogs, &dialogs};
};

// ---------------- creating ----------------

TEST_F(ToolTest, EveryToolNumberCreatesItsShape)
{
    // One row per tool. The press count is exact: the shape must still be unfinished one press
    // earlier and finished after the last one.
    struct Case {
        int tool;
        int presses; // 0: finished by the right button
        int kind;    // GetKind of the result
        int sub;     // the class's sub-kind or stream code, -1 to skip
    } cases[] = {
        {1, 1, 0, -1},  {4, 2, 2, 3},    {5, 2, 3, 0},    {6, 2, 5, 2},    {17, 2, 2, 4},  {18, 2, 2, 5},
        {24, 2, 18, 6}, {25, 3, 2, 7},   {26, 3, 2, 8},   {27, 3, 2, 9},   {2, 3, 1, 0},   {3, 4, 1, 1},
        {9, 4, 8, 0},   {10, 4, 9, 1},   {16, 3, 9, 2},   {21, 8, 14, 3},  {12, 2, 10, 0}, {13, 2, 10, 1},
        {11, 3, 11, 3}, {14, 3, 10, 2},  {15, 3, 12, 4},  {20, 4, 13, 5},  {19, 6, 13, 6}, {8, 2, 7, -1},
        {7, 0, 6, 6},   {22, 0, 16, 16}, {23, 0, 17, 17}, {28, 0, 19, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ToolNumber = c.tool;
        int before = layer->GetShapeCount();
        if (c.tool == 8) dialogs.texts.push_back({true, L"note"});
        int presses = c.presses ? c.presses : 4;
        if (c.tool == 22) keysDown = 1;
        for (int i = 0; i < presses; ++i) {
            POINT p{20 + 23 * i, 30 + 17 * (i % 3)};
            Move(p);
            Press(p);
            // Tool 1 finishes with its first press, so it has no in-between state. For the others
            // DrawingWindow must name the view until the shape is done.
            if (c.tool != 1 && i + 1 < presses) {
                EXPECT_EQ(DrawingWindow, view) << i;
            }
        }
        keysDown = 0;
        if (!c.presses) Right(POINT{5, 5});
        EXPECT_EQ(DrawingWindow, nullptr);
        ASSERT_EQ(layer->GetShapeCount(), before + 1);
        Shape* s = Last();
        EXPECT_EQ(s->GetKind(), c.kind);
        EXPECT_FALSE(IsShapePending(s));
        // The casts pick the check that fits the class of the result, as the sub-kind is stored
        // under a different member or type in each. A shape that matches none of them is judged by
        // its kind alone.
        if (auto* r = dynamic_cast<Rect*>(s)) {
            EXPECT_EQ(static_cast<int>(r->subKind), c.sub);
        }
        if (auto* a = dynamic_cast<Angle*>(s)) {
            EXPECT_EQ(a->subKind, c.sub);
        }
        if (auto* l = dynamic_cast<Line2*>(s)) {
            EXPECT_EQ(static_cast<int>(l->subKind), c.sub);
        }
        if (auto* ci = dynamic_cast<Circle*>(s)) {
            EXPECT_EQ(ci->subKind, c.sub);
            EXPECT_TRUE(ci->IsComplete());
        }
        if (auto* po = dynamic_cast<Poly*>(s)) {
            EXPECT_EQ(po->streamCode, c.sub);
        }
        if (auto* t = dynamic_cast<Text*>(s)) {
            EXPECT_EQ(t->GetText(), L"note");
        }
        // Contains hands back the shape itself when it is selected, so this shows that a finished
        // shape becomes the selection.
        EXPECT_EQ(Sel()->Contains(s), s);
    }
    EXPECT_EQ(layer->GetShapeCount(), 28);
}

TEST_F(ToolTest, RightButtonDropsPendingOrLeavesDrawing)
{
    ToolNumber = 9;
    // Tool 9 needs four presses, so two leave the shape unfinished, though it is already in the
    // layer.
    Press(POINT{20, 20});
    Press(POINT{80, 20});
    ASSERT_EQ(layer->GetShapeCount(), 1);
    Right(POINT{50, 50});
    EXPECT_EQ(layer->GetShapeCount(), 0);
    EXPECT_EQ(DrawingWindow, nullptr);
    // Dropping an unfinished shape keeps the tool, so the user can start again at once. Only a
    // right press with nothing pending, as below, clears the selection and goes back to tool 0.
    EXPECT_EQ(ToolNumber, 9);
    ToolNumber = 1;
    Press(POINT{20, 20});
    ASSERT_EQ(Sel()->GetCount(), 1);
    Right(POINT{50, 50});
    EXPECT_EQ(Sel()->GetCount(), 0);
    EXPECT_EQ(ToolNumber, 0);
}

TEST_F(ToolTest, RightButtonDropsAPendingShapeThroughItsOwnLayer)
{
    ToolNumber = 12;
    Press(POINT{20, 20});
    Shape* pending = Last();
    CLayer* other = set->AddLayer(L"Other");
    // The current layer changes while the shape is half drawn. The right press must remove it from
    // the layer it was started in, not look for it in the new current one.
    set->SetCurrentLayer(1);
    ASSERT_EQ(set->currentLayer, other);
    Right(POINT{50, 50});
    EXPECT_EQ(layer->GetShapeCount(), 0);
    EXPECT_EQ(other->GetShapeCount(), 0);
    EXPECT_FALSE(IsShapePending(pending));
}

TEST_F(ToolTest, RectPressesWithoutMoveLeaveZeroSize)
{
    ToolNumber = 5;
    Press(POINT{40, 40});
    // The second press only ends the rectangle; the moving corner is set by Move. Without a move
    // both corners stay at (40,40), although this press is at (90,90).
    Press(POINT{90, 90});
    auto* r = static_cast<Rect*>(Last());
    EXPECT_EQ(r->bounds.left, r->bounds.right);
    EXPECT_EQ(r->bounds.top, r->bounds.bottom);
}

TEST_F(ToolTest, PolygonPressesAndFinishing)
{
    ToolNumber = 7;
    Press(POINT{10, 10});
    Move(POINT{60, 10});
    Press(POINT{60, 10});
    Press(POINT{60, 10}); // the same client point again: ignored
    auto* p = static_cast<Poly*>(Last());
    // Two placed vertices plus a trailing one that follows the mouse. The repeated press would
    // otherwise have made it 4.
    EXPECT_EQ(p->pointCount, 3);
    // Finishing takes off the trailing vertex, which leaves two, too few for a polygon.
    Right(POINT{5, 5}); // two vertices: removed
    EXPECT_EQ(layer->GetShapeCount(), 0);

    Press(POINT{10, 10});
    Press(POINT{60, 10});
    Press(POINT{60, 60});
    p = static_cast<Poly*>(Last());
    Right(POINT{5, 5});
    ASSERT_EQ(layer->GetShapeCount(), 1);
    // Three presses gave 4 points with the trailing one; the right press brings the count back to
    // the three that were placed.
    EXPECT_EQ(p->pointCount, 3);

    // Right press on a vertex of the selected polygon with more than 3 points deletes it.
    Sel()->Select(p, 1, 0);
    // A polygon keeps at least 3 vertices. This press also leaves tool 7 active, which the presses
    // that follow rely on to draw the next polygon.
    Right(POINT{60, 60}); // only 3 points: nothing
    EXPECT_EQ(p->pointCount, 3);
    Press(POINT{100, 100});
    Press(POINT{150, 100});
    Press(POINT{150, 150});
    Press(POINT{100, 150});
    Right(POINT{5, 5});
    auto* quad = static_cast<Poly*>(Last());
    ASSERT_EQ(quad->pointCount, 4);
    Sel()->Select(quad, 1, 0);
    // Hits the third vertex of the four-point polygon, so one can go and 3 remain.
    Right(POINT{150, 150});
    EXPECT_EQ(quad->pointCount, 3);
}

TEST_F(ToolTest, FreehandCurveFollowsTheButton)
{
    ToolNumber = 22;
    Press(POINT{10, 10});
    auto* c = static_cast<Poly*>(Last());
    // The button state comes from the scripted keyboard, not from the move's flags. The move is 20
    // pixels long, so distance is not what stops it.
    Move(POINT{30, 10}); // button reported up: nothing
    EXPECT_EQ(c->pointCount, 1);
    keysDown = 1;
    Move(POINT{15, 10}); // 5 pixels: too close
    EXPECT_EQ(c->pointCount, 1);
    // Each of these moves ends 20 pixels from the last stored point, so both add one: 1 + 2 = 3.
    Move(POINT{30, 10});
    Move(POINT{50, 10});
    EXPECT_EQ(c->pointCount, 3);
    keysDown = 0;
    Up();
    // Letting go of the button only pauses the curve; a further press continues it.
    EXPECT_TRUE(IsShapePending(c));
    Press(POINT{80, 10});
    EXPECT_EQ(c->pointCount, 4);
    Right(POINT{5, 5});
    // The right press finishes the curve and takes its last point off, so 4 becomes 3.
    EXPECT_EQ(c->pointCount, 3);
    EXPECT_FALSE(IsShapePending(c));
}

TEST_F(ToolTest, DeleteKeyByTool)
{
    ToolNumber = 1;
    Press(POINT{20, 20});
    Shape* pt = Last();
    ToolNumber = 7;
    Press(POINT{50, 50});
    Press(POINT{90, 50});
    // The finished point is selected while the polygon is still open, so the next Delete has two
    // candidates. The unfinished shape goes first and the selection is left alone.
    Sel()->Select(pt, 1, 0);
    EXPECT_EQ(Key(VK_DELETE), 1);
    EXPECT_EQ(layer->GetShapeCount(), 1); // the unfinished polygon went
    EXPECT_EQ(Sel()->Contains(pt), pt);
    ToolNumber = 5;
    {
        // With nothing pending, Delete asks before it removes the selected shapes. The scripted
        // Yes stands in for the message box, and its count shows that it was asked exactly once.
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        EXPECT_EQ(Key(VK_DELETE), 1);
        EXPECT_EQ(yes.Count(), 1);
    }
    EXPECT_EQ(layer->GetShapeCount(), 0);
}

TEST_F(ToolTest, ArrowKeysAndHighToolNumbers)
{
    ToolNumber = 1;
    Press(POINT{20, 20});
    Press(POINT{40, 40});
    auto* a = static_cast<Point*>(layer->shapes.front());
    Sel()->Clear();
    // A number above the drawing tools behaves as the select tool: the press below adds no shape,
    // and the keys act on the selection.
    ToolNumber = 40;
    EXPECT_EQ(Key(VK_RIGHT, 3), 0); // nothing selected: not consumed
    Press(POINT{60, 60});
    EXPECT_EQ(layer->GetShapeCount(), 2);
    keysDown = 2;
    // Ctrl+A selects both points yet returns 0, so the return value does not tell whether the key
    // had an effect.
    EXPECT_EQ(Key('A'), 0);
    keysDown = 0;
    EXPECT_EQ(Sel()->GetCount(), 2);
    EXPECT_EQ(Key(VK_RIGHT, 3), 1);
    // The repeat count is the distance in pixels: 20 + 3 = 23. A repeat of 0 moves nothing and
    // counts as not consumed.
    EXPECT_EQ(a->bounds.left, 23);
    EXPECT_EQ(Key(VK_UP, 0), 0);
    EXPECT_EQ(a->bounds.top, 20);
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        EXPECT_EQ(Key(VK_DELETE), 1);
    }
    EXPECT_EQ(layer->GetShapeCount(), 0);
}

TEST_F(ToolTest, PressOutsideImageOrClientCreatesNothing)
{
    set->SetImageRect(RECT{0, 0, 100, 100});
    ToolNumber = 12;
    // This point is inside the window but outside the 100 by 100 image. The next two lie outside
    // the 400 pixel wide window, to the left and to the right.
    Press(POINT{150, 50});
    Press(POINT{-5, 50});
    Press(POINT{1000, 50});
    EXPECT_EQ(layer->GetShapeCount(), 0);
    EXPECT_EQ(DrawingWindow, nullptr);
}

TEST_F(ToolTest, TextDialogCancelOrEmptyRemovesText)
{
    ToolNumber = 8;
    // One Cancel that carries text and one OK with empty text. Both must take the text shape out
    // again, which shows that the answer and the content are each checked.
    for (auto answer : {std::pair<bool, std::wstring>{false, L"x"}, {true, L""}}) {
        dialogs.texts.push_back(answer);
        Press(POINT{20, 20});
        Move(POINT{80, 60});
        Press(POINT{80, 60});
        EXPECT_EQ(layer->GetShapeCount(), 0);
    }
    EXPECT_EQ(dialogs.textCalls, 2);
}

TEST(MeasureDialogsUnset, EachDialogStopsTheProgramInsteadOfAnsweringCancel)
{
    // This test does without the fixture, because the fixture would install scripted dialogs.
    // EXPECT_DEATH runs each call in a child process, so the stop does not end the test run.
    ASSERT_FALSE(MeasureDialogs.IsSet());
    std::wstring text = L"note";
    const char* const message = "MeasureDialogProvider was used before start-up set it";
    EXPECT_DEATH(RunTextDialog(nullptr, text), message);
    EXPECT_DEATH(RunPixelLengthDialog(nullptr, 100), message);
    EXPECT_DEATH(RunMetricLengthDialog(nullptr, 0), message);
}

TEST_F(ToolTest, ResetKeepsPendingShapeOfAnotherLayer)
{
    ToolNumber = 12;
    Press(POINT{20, 20});
    Shape* s = Last();
    set->AddLayer(L"Other");
    set->SetCurrentLayer(1);
    // Set again so that the 0 expected below can only come from the reset.
    ToolNumber = 12;
    ResetDrawingTools(view, *set);
    EXPECT_EQ(ToolNumber, 0);
    // The reset gives up an unfinished shape only when it belongs to the current layer. Once layer
    // 0 is current again, the same call removes it.
    EXPECT_TRUE(IsShapePending(s));
    set->SetCurrentLayer(0);
    ResetDrawingTools(view, *set);
    EXPECT_FALSE(IsShapePending(s));
    EXPECT_EQ(layer->GetShapeCount(), 0);
}

// ---------------- selecting ----------------

TEST_F(ToolTest, BandAndShiftPresses)
{
    ToolNumber = 1;
    Press(POINT{20, 20});
    Press(POINT{150, 150});
    Shape* first = layer->shapes.front();
    Sel()->Select(first, 1, 0);
    ToolNumber = 0;
    // The band runs from (120,120) to (180,180) and encloses only the second point. With Shift,
    // the release adds it to the selected first point, which makes 2.
    Press(POINT{120, 120}, MK_SHIFT); // empty image with Shift: the selection stays
    EXPECT_EQ(SelectState, SelectBand);
    EXPECT_EQ(Sel()->GetCount(), 1);
    Move(POINT{180, 180});
    Up();
    EXPECT_EQ(Sel()->GetCount(), 2);
    Click(POINT{300, 100}); // plain press on empty image clears
    EXPECT_EQ(Sel()->GetCount(), 0);
}

TEST_F(ToolTest, PressOnOneOfSeveralSelectedMovesAll)
{
    ToolNumber = 1;
    Press(POINT{20, 20});
    Press(POINT{100, 100});
    auto* a = static_cast<Point*>(layer->shapes.front());
    auto* b = static_cast<Point*>(layer->shapes.back());
    layer->SelectAllShapes();
    ToolNumber = 0;
    // A plain press on a shape that is already among several selected ones keeps the selection, so
    // the drag by (10,5) moves both points.
    Press(POINT{100, 100});
    EXPECT_EQ(SelectState, SelectMoveShapes);
    Move(POINT{110, 105});
    Up();
    EXPECT_EQ(a->bounds.left, 30);
    EXPECT_EQ(b->bounds.top, 105);
    EXPECT_EQ(Sel()->GetCount(), 2);
}

TEST_F(ToolTest, CtrlPressSelectsAPart)
{
    ToolNumber = 20;
    // Two circles of radius 20 around (50,50) and (150,50), made by four presses as one shape.
    Press(POINT{50, 50});
    Press(POINT{70, 50});
    Press(POINT{150, 50});
    Press(POINT{170, 50});
    auto* pair = static_cast<Circle*>(Last());
    ToolNumber = 1;
    Press(POINT{250, 250});
    ToolNumber = 0;
    Press(POINT{150, 70}, MK_CONTROL); // on circle 2
    EXPECT_EQ(SelectState, SelectMovePart);
    // Parts count from 0, so 1 is the second circle. The drag by (10,10) must move its points
    // only: 150 becomes 160, and the first circle stays at 50.
    EXPECT_EQ(Sel()->hitPart, 1);
    Move(POINT{160, 80}, MK_CONTROL);
    Up();
    EXPECT_EQ(pair->points2[0].x, 160);
    EXPECT_EQ(pair->points[0].x, 50);
    // A Ctrl press on a shape without parts continues as a plain press.
    Press(POINT{250, 250}, MK_CONTROL);
    EXPECT_EQ(SelectState, SelectMoveShapes);
    EXPECT_EQ(Sel()->GetCount(), 1);
    Up();
}

TEST_F(ToolTest, LabelsDragOnlyInVisibleLayers)
{
    ToolNumber = 1;
    Press(POINT{100, 100});
    auto* p = static_cast<Point*>(Last());
    p->Label().mode = 1;
    // The label rectangle is placed by hand, away from the point at (100,100), so a press at
    // (160,160) can hit only the label.
    p->Label().rect = RECT{150, 150, 190, 170};
    Sel()->Clear();
    ToolNumber = 0;
    Press(POINT{160, 160});
    EXPECT_EQ(SelectState, SelectMoveLabel);
    Move(POINT{165, 162});
    Up();
    EXPECT_EQ(p->Label().offset.x, 5);
    layer->visible = 0;
    Press(POINT{160, 160});
    // The place is still within the label, even after its shift by (5,2), but labels of a hidden
    // layer are not hit, so a band starts instead.
    EXPECT_EQ(SelectState, SelectBand);
    Up();
    Press(POINT{100, 100}); // shapes of the hidden current layer are still hit and moved
    EXPECT_EQ(SelectState, SelectMoveShapes);
    Move(POINT{104, 100});
    Up();
    EXPECT_EQ(p->bounds.left, 104);
}

TEST_F(ToolTest, HandleOfTheSelectedShapeWins)
{
    ToolNumber = 5;
    Press(POINT{50, 50});
    Move(POINT{150, 150});
    Press(POINT{150, 150});
    auto* under = static_cast<Rect*>(Last());
    // The second rectangle is newer and covers (150,150), the corner of the first one. Since the
    // first is selected, its handle must win over the shape lying on top.
    Press(POINT{140, 140});
    Move(POINT{200, 200});
    Press(POINT{200, 200});
    Sel()->Select(under, 1, 0);
    ToolNumber = 0;
    Press(POINT{150, 150});
    EXPECT_EQ(SelectState, SelectDragHandle);
    // Handle 5 is the bottom right corner: dragging it to (170,160) changes right and bottom.
    EXPECT_EQ(dragHandle, 5);
    Move(POINT{170, 160});
    Up();
    EXPECT_EQ(under->bounds.right, 170);
    EXPECT_EQ(under->bounds.bottom, 160);
}

TEST_F(ToolTest, CursorsFollowModeAndHover)
{
    for (int mode = 0; mode < 4; ++mode) {
        CursorMode = mode;
        ToolNumber = 12;
        Move(POINT{30, 30});
        static const int want[4] = {CursorCross, CursorCrosshair555, CursorDot273, CursorNull272};
        // IsSameAs compares the shared data, so this passes only for the very same cursor object,
        // not for one that merely looks alike.
        EXPECT_TRUE(view->GetCursor().IsSameAs(*MeasureCursor(want[mode]))) << mode;
    }
    CursorMode = 0;
    ToolNumber = 5;
    Press(POINT{50, 50});
    Move(POINT{150, 150});
    Press(POINT{150, 150});
    auto* r = static_cast<Rect*>(Last());
    ToolNumber = 1;
    Press(POINT{300, 250});
    auto* pt = static_cast<Point*>(Last());
    pt->Label().mode = 1;
    pt->Label().rect = RECT{320, 200, 360, 220};
    Sel()->Select(r, 1, 0);
    ToolNumber = 0;
    // The hover checks run from a handle of the selected shape to a shape, a label and empty
    // image. No button is pressed, so each move only picks a cursor.
    Move(POINT{150, 150});
    EXPECT_TRUE(view->GetCursor().IsSameAs(*PainterOf(*r).HandleCursor(*r, 5)));
    Move(POINT{300, 250});
    EXPECT_TRUE(view->GetCursor().IsSameAs(*MeasureCursor(CursorMove194)));
    Move(POINT{330, 210});
    EXPECT_TRUE(view->GetCursor().IsSameAs(*MeasureCursor(CursorLabel536)));
    Move(POINT{380, 100});
    EXPECT_TRUE(view->GetCursor().IsSameAs(*MeasureCursor(CursorArrow)));
}

// ---------------- layer data and clipboard ----------------

TEST_F(ToolTest, EveryKindRoundTripsThroughBlobAndClipboard)
{
    CreateAllKinds();
    ASSERT_EQ(layer->GetShapeCount(), 28);
    // Vary names, label modes and styles.
    int i = 0;
    for (Shape* s : layer->shapes) {
        // Every third shape gets a name and the rest stay as they were, so named and unnamed
        // shapes are both stored. The colour steps per shape, for example 0x1B3651 for i = 27, so
        // a mix-up between shapes would show.
        if (i % 3 == 0) WideToU16(L"n" + std::to_wstring(i), s->Label().name, 64);
        LabelModeList modes = GetAcceptedLabelModes(s->GetKind());
        if (modes.count > 0) s->Label().mode = modes.modes[i % modes.count];
        s->Style().logpen.lopnWidth.x = 1 + i % 4;
        s->Style().logpen.lopnStyle = static_cast<UINT>(i % 5);
        s->Style().logpen.lopnColor = static_cast<COLORREF>(0x010203 * i);
        s->Label().offset = POINT{i, -i};
        ++i;
    }
    Sel()->Clear();
    auto blob = mtest::SerializeSet(*set);
    CLayerSet copy;
    ASSERT_TRUE(copy.Deserialize(blob.data(), blob.size()));
    ASSERT_EQ(copy.GetShapeCount(), 28);
    // Writing the copy again must give the same bytes, so a value that is written but not read
    // back correctly is noticed without comparing shapes field by field.
    EXPECT_EQ(mtest::SerializeSet(copy), blob);

    std::vector<Shape*> all(layer->shapes.begin(), layer->shapes.end());
    auto block = BuildShapeClipboardBlock(all);
    CLayer* target = set->AddLayer(L"Paste");
    auto pasted = ParseShapeClipboardBlock(block.data(), block.size(), target);
    ASSERT_EQ(pasted.size(), 28u);
    EXPECT_EQ(BuildShapeClipboardBlock(pasted), block);
    // The shapes parsed from the block belong to the caller, which has to delete them.
    for (Shape* s : pasted) delete s;
}

TEST_F(ToolTest, PastingAScalebarAndAnotherShape)
{
    dialogs.pixels.push_back({true, 120});
    set->InsertScalebar(POINT{100, 100});
    ToolNumber = 1;
    Press(POINT{40, 40});
    std::vector<Shape*> two(layer->shapes.begin(), layer->shapes.end());
    ASSERT_EQ(two.size(), 2u);
    CopyShapesToClipboard(two);
    CLayer* target = set->AddLayer(L"Paste");
    target->PasteFromClipboard();
    ASSERT_EQ(target->GetShapeCount(), 2);
    // The order survives the clipboard: the scale bar was made first and comes first, followed by
    // the point, which is kind 0.
    EXPECT_EQ(static_cast<Scalebar*>(target->shapes.front())->lengthPixels, 120);
    EXPECT_EQ(target->shapes.back()->GetKind(), 0);
}

TEST_F(ToolTest, BandIsDrawnByThePaint)
{
    ToolNumber = 0;
    Press(POINT{20, 20});
    Move(POINT{120, 90});
    EXPECT_EQ(SelectToolObject.bandInPaint, 1);
    wxBitmap bmp(200, 150, 24);
    {
        // The inner block ends the memory DC before the bitmap is converted, because a bitmap
        // should not be read while it is selected into a DC.
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        SelectToolObject.DrawFeedback(&dc);
    }
    wxImage img = bmp.ConvertToImage();
    int dark = 0;
    // The top edge spans 101 pixels from x = 20 to 120. The line is dotted, so more than 20 dark
    // ones are enough, whatever the exact pattern.
    for (int x = 20; x <= 120; ++x) dark += img.GetRed(x, 20) < 100 ? 1 : 0;
    EXPECT_GT(dark, 20);                // the dotted top edge shows on white
    EXPECT_GT(img.GetRed(70, 55), 200); // the inside is untouched
    Up();
    EXPECT_EQ(SelectToolObject.bandInPaint, 0);
}

TEST_F(ToolTest, ScalebarEditDialogKeepsToTheRange)
{
    dialogs.pixels.push_back({true, 100});
    set->InsertScalebar(POINT{100, 100});
    auto* bar = static_cast<Scalebar*>(Last());
    dialogs.pixels.push_back({true, 300});
    EXPECT_TRUE(PainterOf(*bar).EditDialog(*bar));
    EXPECT_EQ(bar->lengthPixels, 300);
    EXPECT_EQ(dialogs.pixelPresets.back(), 100); // the dialog starts at the current length
    dialogs.pixels.push_back({true, 5});
    // 5 is below the smallest length of 10, so the edit is refused although the dialog said OK.
    // The next check shows that this dialog opened at 300.
    EXPECT_FALSE(PainterOf(*bar).EditDialog(*bar));
    EXPECT_EQ(dialogs.pixelPresets.back(), 300);
    dialogs.pixels.push_back({false, 400});
    EXPECT_FALSE(PainterOf(*bar).EditDialog(*bar));
    EXPECT_EQ(bar->lengthPixels, 300);
}

// ---------------- scale bar insertion ----------------

TEST_F(ToolTest, InsertScalebarAsksByCalibration)
{
    dialogs.pixels.push_back({true, 250});
    set->InsertScalebar(POINT{100, 100});
    ASSERT_EQ(layer->GetShapeCount(), 1);
    // Without a calibration the length is asked in pixels, starting at 100.
    EXPECT_EQ(dialogs.pixelPresets.back(), 100);
    EXPECT_EQ(static_cast<Scalebar*>(Last())->lengthPixels, 250);

    set->SetCalibration(1000);
    CurrentUnit = 3;
    dialogs.metres.push_back({true, 0.002});
    set->InsertScalebar(POINT{100, 100});
    ASSERT_EQ(layer->GetShapeCount(), 2);
    EXPECT_EQ(dialogs.metrePresets.back(), 0);
    EXPECT_EQ(static_cast<Scalebar*>(Last())->lengthMetres, 0.002);
    // A bar given in metres stores -1 as its pixel length, so only one of the two lengths is in
    // use.
    EXPECT_EQ(static_cast<Scalebar*>(Last())->lengthPixels, -1);

    // Three attempts that must add nothing: a Cancel, a length too small to accept, and, once the
    // calibration is off again, a pixel length that is too large. The count stays at 2.
    dialogs.metres.push_back({false, 0.5});
    set->InsertScalebar(POINT{100, 100});
    dialogs.metres.push_back({true, 1e-17});
    set->InsertScalebar(POINT{100, 100});
    CurrentUnit = 0;
    set->SetCalibration(0);
    dialogs.pixels.push_back({true, 20000}); // outside 10..10000
    set->InsertScalebar(POINT{100, 100});
    EXPECT_EQ(layer->GetShapeCount(), 2);
}

} // namespace
