/*
 * Turns mouse and key events into measuring shapes and into edits of the current selection.
 * GetToolForNumber picks one of the static tool objects, whose handlers take client points and
 * convert them with ClientToImagePoint. A tool that needs several presses adds its shape to the
 * current layer at the first one and holds it in pendingShape while moves and later presses shape
 * it; DrawingWindow is set and cleared along with that hold. The select tool instead runs a cycle
 * of press, move and release, with SelectState chosen at the press and reset at the release. This
 * state is global, so all views share it.
 */
#include "measure/Tool.h"

#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "measure/Line2.h"
#include "measure/MeasureDialogs.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "measure/Poly.h"
#include "measure/Rect.h"
#include "measure/ShapePainter.h"
#include "measure/Text.h"

#include <wx/cursor.h>
#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/pen.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>

namespace {
// Answers for four virtual-key codes; any other code reads as not down, so a handler that needs
// another key must have it added here.
class ToolkitKeyState final : public KeyStateSource {
public:
    bool IsDown(UINT vk) override
    {
        switch (vk) {
        case VK_LBUTTON:
            return wxGetMouseState().LeftIsDown();
        case VK_RBUTTON:
            return wxGetMouseState().RightIsDown();
        case VK_SHIFT:
            return wxGetKeyState(WXK_SHIFT);
        case VK_CONTROL:
            return wxGetKeyState(WXK_CONTROL);
        default:
            return false;
        }
    }
} toolkitKeyState;
} // namespace

// Constant initialization sets this up before any dynamic initializer runs, so static start-up
// code in other sources can already use it.
constinit win::HostRef<KeyStateSource> TheKeyState("KeyStateSource", &toolkitKeyState);

CSelectTool SelectToolObject;
CPointTool PointToolObject;
CAngleTool AngleToolObject;
CRectTool RectToolObject;
CPolyTool PolyToolObject;
CTextTool TextToolObject;
CLine2Tool Line2ToolObject;
CCircleTool CircleToolObject;
CLine3pTool Line3pToolObject;
CHLine3pTool HLine3pToolObject;
CVLine3pTool VLine3pToolObject;
CTool PlainToolObject;

// Selects the tool through GetToolForNumber, and is read again by tools that serve several numbers
// to choose the shape's kind. 0 is the select tool.
std::int32_t ToolNumber = 0;
wxWindow* DrawingWindow = nullptr;
std::int32_t LiveOverlay = 0;
std::int32_t SelectState = SelectIdle;
// The band's two corners are client points, while lastImagePoint is in image coordinates; the two
// must not be mixed when the view is zoomed or scrolled.
POINT bandAnchor{0, 0};
POINT bandCurrent{0, 0};
POINT lastImagePoint{0, 0};
// The flags of the press that began a drag. Handle moves use these and not the flags of the move,
// so a modifier pressed halfway through does not alter the drag.
UINT pressFlags = 0;
// The handle taken at the last press of the select tool; 0 means that no handle was hit.
std::int32_t dragHandle = -1;
std::int32_t dragLabel = -1;

namespace {
// Release, ResetDrawingTools and DropUnfinishedShapes all walk this list. A new tool object that
// can hold a shape must be entered here, or its pendingShape would outlive the shape.
CTool* const allTools[] = {&SelectToolObject, &PointToolObject,   &AngleToolObject,   &RectToolObject,
                           &PolyToolObject,   &TextToolObject,    &Line2ToolObject,   &CircleToolObject,
                           &Line3pToolObject, &HLine3pToolObject, &VLine3pToolObject, &PlainToolObject};

// The tools' hold on the shapes they place: a shape that goes is dropped, and frees the window.
class ToolsShapeHolder final : public ShapeHolder {
public:
    // Compares pointers and does not look into the shape. DrawingWindow is cleared just when a
    // tool held this shape, so the removal of another shape does not disturb a drawing in
    // progress.
    void Release(const Shape* shape) override
    {
        for (CTool* t : allTools) {
            if (t->pendingShape == shape) {
                t->pendingShape = nullptr;
                DrawingWindow = nullptr;
            }
        }
    }
    bool Holds(const Shape* shape) const override
    {
        for (const CTool* t : allTools)
            if (t->pendingShape == shape) return true;
        return false;
    }
};
ToolsShapeHolder toolsShapeHolder;
// The variable exists for its initializer: the comma expression registers the holder during static
// initialization and then yields true.
const bool toolsShapeHolderAdded = (AddShapeHolder(&toolsShapeHolder), true);
} // namespace

namespace {
bool toolInClient(wxWindow* view, POINT p)
{
    if (!view) return false;
    wxSize s = view->GetClientSize();
    // The right and bottom edges are excluded: a client area 200 wide accepts x from 0 to 199.
    return p.x >= 0 && p.y >= 0 && p.x < s.x && p.y < s.y;
}

// The shape leaves its own layer, which is not always the current one.
void toolDropShape(Shape* s)
{
    // A null shape or one without an owner is passed over, so callers need not check first.
    if (s && s->owner) s->owner->RemoveShape(s);
}

void toolSetCursor(wxWindow* view, const wxCursor* c)
{
    if (view && c) view->SetCursor(*c);
}
} // namespace

// Several numbers share one tool object, which reads ToolNumber later to tell them apart; 25 to 27
// have an object each instead. An unlisted number gets the plain tool, which ignores left presses
// and moves but still handles the right button and keys.
CTool* GetToolForNumber(int n)
{
    switch (n) {
    case 0:
        return &SelectToolObject;
    case 1:
        return &PointToolObject;
    case 2:
    case 3:
        return &AngleToolObject;
    case 4:
    case 5:
    case 6:
    case 17:
    case 18:
    case 24:
        return &RectToolObject;
    case 7:
    case 22:
    case 23:
    case 28:
        return &PolyToolObject;
    case 8:
        return &TextToolObject;
    case 9:
    case 10:
    case 16:
    case 21:
        return &Line2ToolObject;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 19:
    case 20:
        return &CircleToolObject;
    case 25:
        return &Line3pToolObject;
    case 26:
        return &VLine3pToolObject;
    case 27:
        return &HLine3pToolObject;
    default:
        return &PlainToolObject;
    }
}

POINT ClientToImagePoint(const CLayerSet& set, POINT c)
{
    CShapeSelection* sel = set.selection;
    // Without a selection record, or with a zero zoom numerator that would be a divisor below, the
    // client point is returned as it came.
    if (!sel || sel->zoomNum == 0) return c;
    // Undoes the view's origin and zoom: with originX 10 and zoom 2/1, client x 30 becomes (30 -
    // 10) * 1 / 2 = 10.
    return POINT{MulDiv(c.x - sel->originX, sel->zoomDen, sel->zoomNum),
                 MulDiv(c.y - sel->originY, sel->zoomDen, sel->zoomNum)};
}

bool IsPointInImage(POINT client, wxWindow* view, const CLayerSet& set)
{
    POINT p = ClientToImagePoint(set, client);
    RECT r = NormalizedRect(set.imageRect);
    // All four edges count as inside, unlike in toolInClient. A point outside also sets the arrow
    // cursor, so this test has a visible effect as well as a result.
    if (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom) return true;
    toolSetCursor(view, MeasureCursor(CursorArrow));
    return false;
}

void SetDrawingCursor(wxWindow* view)
{
    static const int byMode[4] = {CursorCross, CursorCrosshair555, CursorDot273, CursorNull272};
    // A CursorMode outside 0 to 3 falls back to the first entry, which keeps the table index in
    // range.
    int mode = CursorMode >= 0 && CursorMode < 4 ? CursorMode : 0;
    const wxCursor* c = MeasureCursor(byMode[mode]);
    // The view is tried first, then the drawing window, then the active set's dialog parent. If
    // none exists the cursor is set for the whole application.
    wxWindow* target = view ? view : DrawingWindow;
    if (!target && ActiveLayerSet) target = ActiveLayerSet->DialogParent();
    if (c) {
        if (target)
            target->SetCursor(*c);
        else
            wxSetCursor(*c);
    }
}

std::int32_t SetMeasureCursor(const std::int32_t* newMode)
{
    // Returns the mode that was in force before, so a caller can put it back later; a null pointer
    // just reads it.
    std::int32_t old = CursorMode;
    if (newMode) CursorMode = *newMode;
    return old;
}

void ResetDrawingTools(wxWindow* view, CLayerSet& set)
{
    if (!set.currentLayer) return;
    for (CTool* t : allTools) {
        // The plain tool is skipped, as its handlers never begin a shape.
        if (t == &PlainToolObject) continue;
        Shape* s = t->pendingShape;
        // A pending shape that sits in another layer is left alone here; DropUnfinishedShapes is
        // the call that reaches every layer.
        if (s && set.currentLayer->IndexOfShape(s) >= 0) {
            t->pendingShape = nullptr;
            DrawingWindow = nullptr;
            set.currentLayer->RemoveShape(s);
        }
    }
    // Ends any drag through the normal release path, which also sets ToolNumber to 0. Without a
    // current layer the early return above skips this too.
    SelectToolObject.OnLButtonUp(view, set);
}

void DropUnfinishedShapes()
{
    for (CTool* t : allTools) {
        Shape* s = t->pendingShape;
        // The hold is cleared before the shape leaves its layer, so the tool does not point at a
        // shape that is going away.
        t->pendingShape = nullptr;
        toolDropShape(s);
    }
    DrawingWindow = nullptr;
}

// ---- base tool ----

void CTool::OnLButtonDown(wxWindow*, CLayerSet&, UINT, POINT) {}
void CTool::OnLButtonUp(wxWindow*, CLayerSet&) {}
void CTool::OnMouseMove(wxWindow*, CLayerSet&, UINT, POINT) {}
void CTool::OnLButtonDblClk(wxWindow*, CLayerSet&, UINT, POINT) {}
void CTool::DrawFeedbackD2D(wxGraphicsContext*, SolidColorBrush*, int) {}
void CTool::DrawFeedback(wxDC*) {}

void CTool::OnRButtonDown(wxWindow* view, CLayerSet& set, UINT, POINT point)
{
    if (!toolInClient(view, point)) return;
    // The right button works in two stages: the first click drops the unfinished shape and keeps
    // the tool, and a click with nothing pending clears the selection and returns to the select
    // tool.
    if (pendingShape) {
        Shape* s = pendingShape;
        pendingShape = nullptr;
        DrawingWindow = nullptr;
        toolDropShape(s);
        return;
    }
    if (set.selection) set.selection->Select(nullptr, 1, 0);
    ToolNumber = 0;
}

// Returns 1 when the key was used up and 0 otherwise. The repeat count is the distance of an arrow
// key in one step: left with a repeat of 3 moves the selection by -3 in x.
std::int32_t CTool::OnKeyDown(wxWindow*, CLayerSet& set, UINT key, UINT repeat, UINT)
{
    if (repeat == 0) return 0;
    if (!set.currentLayer) return 0;
    // The cap keeps the count within LONG, so that both r and -r can be represented.
    const LONG r = static_cast<LONG>(std::min<UINT>(repeat, 0x7FFFFFFF));
    switch (key) {
    case VK_DELETE:
        DeleteSelectedShapes(*set.currentLayer, false, true);
        return 1;
    case 'A':
        // Selecting everything still returns 0, so the key counts as not handled.
        if (TheKeyState->IsDown(VK_CONTROL)) set.currentLayer->SelectAllShapes();
        return 0;
    case VK_LEFT:
        return MoveSelectionBy(set, POINT{-r, 0}) ? 1 : 0;
    case VK_RIGHT:
        return MoveSelectionBy(set, POINT{r, 0}) ? 1 : 0;
    case VK_UP:
        return MoveSelectionBy(set, POINT{0, -r}) ? 1 : 0;
    case VK_DOWN:
        return MoveSelectionBy(set, POINT{0, r}) ? 1 : 0;
    default:
        return 0;
    }
}

// ---- tools that create by clicks ----

void CCreatingTool::PressFeedsShape(wxWindow* view, CLayerSet& set, UINT flags, POINT p)
{
    // The first press creates the shape, adds it to the layer and selects it. With no current
    // layer nothing is created, and neither pendingShape nor DrawingWindow changes.
    if (!pendingShape) {
        if (!set.currentLayer) return;
        DrawingWindow = view;
        Shape* s = NewShape(p);
        pendingShape = s;
        set.currentLayer->AddShape(s);
        set.CallChangeCallback();
        if (set.selection) set.selection->Select(s, 1, 0);
        return;
    }
    Shape* s = pendingShape;
    // A false result means the shape has taken its last point. The tool then lets go of it, but
    // the shape stays in its layer as a finished one.
    if (!s->AddCreatePoint(p, static_cast<int>(flags))) {
        DrawingWindow = nullptr;
        s->Site().InvalidateView();
        pendingShape = nullptr;
    } else {
        s->Site().InvalidateView();
    }
}

void CCreatingTool::OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    if (!toolInClient(view, point) || !IsPointInImage(point, view, set)) return;
    SetDrawingCursor(view);
    if (!pendingShape) return;
    pendingShape->TrackCreatePoint(ClientToImagePoint(set, point), static_cast<int>(flags));
    // The hold is read again, because ToolsShapeHolder::Release clears it if the shape is dropped
    // during the tracking call.
    if (pendingShape) pendingShape->Site().InvalidateView();
}

namespace {
// The guard every drawing tool applies to a press; the image point when it passes.
bool toolPressGuard(wxWindow* view, const CLayerSet& set, POINT point, POINT* image)
{
    // A press outside the client area is refused silently, while one inside the view but off the
    // image also sounds the bell. The image point is written just on success, so callers must not
    // read it after a false result.
    if (!toolInClient(view, point)) return false;
    if (!IsPointInImage(point, view, set)) {
        wxBell();
        return false;
    }
    *image = ClientToImagePoint(set, point);
    return true;
}
} // namespace

void CPointTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT, POINT point)
{
    POINT p;
    // One press completes a point, so pendingShape and DrawingWindow stay untouched and there is
    // nothing to cancel later.
    if (!toolPressGuard(view, set, point, &p)) return;
    if (!set.currentLayer) return;
    auto* s = new Point(p);
    set.currentLayer->AddShape(s);
    set.CallChangeCallback();
    if (set.selection) set.selection->Select(s, 1, 0);
}

void CPointTool::OnMouseMove(wxWindow* view, CLayerSet& set, UINT, POINT point)
{
    // No shape is in progress between presses of this tool, so a move has just the cursor to
    // update.
    if (toolInClient(view, point) && IsPointInImage(point, view, set)) SetDrawingCursor(view);
}

void CAngleTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    POINT p;
    if (toolPressGuard(view, set, point, &p)) PressFeedsShape(view, set, flags, p);
}

// GetToolForNumber sends 2 and 3 here; 3 gives the two-line angle and 2 the three-point one.
Shape* CAngleTool::NewShape(POINT p) { return new Angle(ToolNumber == 3 ? TwoLineAngle : ThreePointAngle, p); }

namespace {
RectSubKind toolRectKind(int number)
{
    switch (number) {
    case 4:
        return RectSubKind::Line;
    case 6:
        return RectSubKind::Ellipse;
    case 17:
        return RectSubKind::VLine;
    case 18:
        return RectSubKind::HLine;
    case 24:
        return RectSubKind::Arrow;
    // Number 5 arrives here as the plain rectangle, along with any number not listed.
    default:
        return RectSubKind::Rectangle;
    }
}
} // namespace

void CRectTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT, POINT point)
{
    POINT p;
    if (!toolPressGuard(view, set, point, &p)) return;
    RectSubKind kind = toolRectKind(ToolNumber);
    // The second press ends the shape without feeding its own point: the geometry stays as the
    // last mouse move tracked it.
    if (pendingShape) {
        Shape* s = pendingShape;
        DrawingWindow = nullptr;
        s->Site().InvalidateView();
        pendingShape = nullptr;
        return;
    }
    if (!set.currentLayer) return;
    DrawingWindow = view;
    auto* s = new Rect(kind, p);
    pendingShape = s;
    AddShapeToSet(set, s);
    SelectShapeInSet(set, s, 0);
}

Shape* CRectTool::NewShape(POINT p) { return new Rect(toolRectKind(ToolNumber), p); }

void CLine3pTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    POINT p;
    if (toolPressGuard(view, set, point, &p)) PressFeedsShape(view, set, flags, p);
}

Shape* CLine3pTool::NewShape(POINT p)
{
    // The kind comes from the orientation fixed in the constructor, not from ToolNumber: 1 is
    // horizontal, 2 is vertical and anything else is free.
    return new Rect(orientation == 1   ? RectSubKind::HLine3P
                    : orientation == 2 ? RectSubKind::VLine3P
                                       : RectSubKind::Line3P,
                    p);
}

void CLine2Tool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    POINT p;
    if (toolPressGuard(view, set, point, &p)) PressFeedsShape(view, set, flags, p);
}

void CLine2Tool::OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    // Unlike the shared handler this one does not ask for a point within the client area, so a
    // move beyond the view's edge still tracks as long as it maps into the image.
    if (!IsPointInImage(point, view, set)) return;
    SetDrawingCursor(view);
    if (!pendingShape) return;
    pendingShape->TrackCreatePoint(ClientToImagePoint(set, point), static_cast<int>(flags));
    if (pendingShape) pendingShape->Site().InvalidateView();
}

Shape* CLine2Tool::NewShape(POINT p)
{
    // Number 9 has no test of its own and takes the last branch, Parallel.
    Line2SubKind k = ToolNumber == 10   ? Line2SubKind::Vertical4P
                     : ToolNumber == 16 ? Line2SubKind::Vertical3P
                     : ToolNumber == 21 ? Line2SubKind::TwoParallels
                                        : Line2SubKind::Parallel;
    return new Line2(k, p);
}

void CCircleTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    POINT p;
    if (toolPressGuard(view, set, point, &p)) PressFeedsShape(view, set, flags, p);
}

Shape* CCircleTool::NewShape(POINT p)
{
    CircleSubKind k;
    switch (ToolNumber) {
    case 11:
        k = CircleSubKind::Arc3P;
        break;
    case 13:
        k = CircleSubKind::DiameterCircle;
        break;
    case 14:
        k = CircleSubKind::Circle3P;
        break;
    case 15:
        k = CircleSubKind::Annulus;
        break;
    case 19:
        k = CircleSubKind::TwoCircles3P;
        break;
    case 20:
        k = CircleSubKind::TwoCircles;
        break;
    // Number 12 lands here and gives the circle drawn from its centre.
    default:
        k = CircleSubKind::CenterCircle;
        break;
    }
    return new Circle(k, p);
}

void CTextTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    POINT p;
    if (!toolPressGuard(view, set, point, &p)) return;
    // The first press goes the common way. The second does not: it fixes the frame with
    // TrackCreatePoint and opens the dialog, so AddCreatePoint is not used to end a text shape.
    if (!pendingShape) {
        PressFeedsShape(view, set, flags, p);
        return;
    }
    auto* t = static_cast<Text*>(pendingShape);
    t->TrackCreatePoint(p, static_cast<int>(flags));
    t->Site().InvalidateView();
    // The tool lets go before the dialog opens, so an event that reaches it while the dialog is up
    // finds no unfinished shape to move or drop.
    pendingShape = nullptr;
    DrawingWindow = nullptr;
    std::wstring edited = t->GetText();
    if (RunTextDialog(view, edited)) {
        if (edited != t->GetText()) {
            t->SetText(edited);
            t->Site().InvalidateView();
        }
        // A text shape needs text to stay: accepting an empty text removes the shape just as
        // cancelling does.
        if (t->text.empty()) toolDropShape(t);
    } else {
        toolDropShape(t);
    }
}

Shape* CTextTool::NewShape(POINT p) { return new Text(p); }

// ---- polygon tool ----

namespace {
std::int32_t toolPolyCode(int number)
{
    switch (number) {
    case 22:
        return PolyCurve1;
    case 23:
        return PolyCurve2;
    case 28:
        return PolyLineMulti;
    // Number 7 falls through to the closed polygon.
    default:
        return PolyPolygon;
    }
}
} // namespace

void CPolyTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    POINT p;
    if (!toolPressGuard(view, set, point, &p)) return;
    if (!pendingShape) {
        if (!set.currentLayer) return;
        // Kept in client pixels, so later comparisons tell whether the mouse itself moved,
        // whatever the zoom.
        lastClick = point;
        std::int32_t code = toolPolyCode(ToolNumber);
        DrawingWindow = view;
        auto* s = new Poly(code, p);
        pendingShape = s;
        set.currentLayer->AddShape(s);
        set.CallChangeCallback();
        if (set.selection) set.selection->Select(s, 1, 0);
        s->AddCreatePoint(p, static_cast<int>(flags));
        // For every code but PolyCurve1 a second point starts on top of the first. It is the
        // moving point that OnMouseMove drags until the next press fixes it.
        if (code != PolyCurve1) s->AddCreatePoint(p, static_cast<int>(flags));
        s->Site().InvalidateView();
        return;
    }
    // A press on the pixel of the last one adds nothing, which prevents two equal corners in a
    // row.
    if (point.x == lastClick.x && point.y == lastClick.y) return;
    Shape* s = pendingShape;
    // PolyCurve1 has no moving point, so the press is added as it stands, and lastClick advances
    // just when the shape accepts it.
    if (s->streamCode == PolyCurve1) {
        if (!s->AddCreatePoint(p, static_cast<int>(flags))) return;
        lastClick = point;
        s->Site().InvalidateView();
        return;
    }
    // The order matters: the moving point is first settled at the press, then a new one is added
    // on the same spot to follow the mouse. Added first, the new point would be the one tracked
    // and the corner would stay at the last move.
    s->TrackCreatePoint(p, static_cast<int>(flags));
    lastClick = point;
    s->AddCreatePoint(p, static_cast<int>(flags));
    s->Site().InvalidateView();
}

void CPolyTool::OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    if (!toolInClient(view, point) || !IsPointInImage(point, view, set)) return;
    SetDrawingCursor(view);
    if (!pendingShape || (point.x == lastClick.x && point.y == lastClick.y)) return;
    POINT p = ClientToImagePoint(set, point);
    Shape* s = pendingShape;
    if (s->streamCode == PolyCurve1) {
        // This curve grows while the left button is held; moves with the button up add nothing.
        if (!TheKeyState->IsDown(VK_LBUTTON)) return;
        // lastClick follows each accepted point, so the test above drops further moves on the same
        // pixel.
        if (s->AddCreatePoint(p, static_cast<int>(flags))) {
            lastClick = point;
            s->Site().InvalidateView();
        }
        return;
    }
    s->TrackCreatePoint(p, static_cast<int>(flags));
    s->Site().InvalidateView();
}

// Ends the shape in progress; callers must make sure that pendingShape is not null.
void CPolyTool::FinishPending()
{
    DrawingWindow = nullptr;
    auto* s = static_cast<Poly*>(pendingShape);
    pendingShape = nullptr;
    // The count includes the moving point, so 4 means three real corners. Anything shorter is
    // taken out of its layer.
    if (s->pointCount < 4) {
        toolDropShape(s);
        return;
    }
    // The last point is the moving one, not a corner: a count of 5 leaves 4 corners.
    s->RemovePointAt(s->pointCount - 1);
    s->Site().InvalidateView();
    s->Site().NotifyChanged(LayerEventShapeGeometry);
}

void CPolyTool::OnLButtonDblClk(wxWindow* view, CLayerSet&, UINT, POINT point)
{
    // The toolkit turns a double click's second press into this event. The first press took
    // the corner and began a moving point on it; that copy is no corner. A shape too short to
    // keep is not thrown away by a double click: it stays being drawn.
    if (!pendingShape || pendingShape->streamCode == PolyCurve1 || !toolInClient(view, point)) return;
    // Both coordinates must match the corner just taken; a double click anywhere else does not end
    // the shape.
    if (point.x != lastClick.x || point.y != lastClick.y) return;
    if (static_cast<Poly*>(pendingShape)->pointCount < 4) return;
    FinishPending();
}

void CPolyTool::OnRButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    if (!toolInClient(view, point)) return;
    DrawingWindow = nullptr;
    if (pendingShape) {
        FinishPending();
        return;
    }
    CShapeSelection* sel = set.selection;
    // With nothing being drawn, the right button can remove a corner, but just from a polygon that
    // is the sole selected shape.
    if (sel && sel->shapes.size() == 1 && sel->shapes.front()->streamCode == PolyPolygon) {
        auto* poly = static_cast<Poly*>(sel->shapes.front());
        int h = poly->Handles().HitTest(ClientToImagePoint(set, point), 1);
        if (h > 0) {
            // Handles count from 1 and points from 0, so handle 3 removes point 2. A polygon of
            // three points keeps them all, and handles beyond the point count are no corners.
            if (poly->pointCount > 3 && h <= poly->pointCount) {
                poly->RemovePointAt(h - 1);
                poly->Site().InvalidateView();
                poly->Site().NotifyChanged(LayerEventShapeGeometry);
            }
            // A click on a handle ends here even if no corner was removed; otherwise the base
            // handler would clear the selection and leave the tool.
            return;
        }
    }
    CTool::OnRButtonDown(view, set, flags, point);
}

std::int32_t CPolyTool::OnKeyDown(wxWindow* view, CLayerSet& set, UINT key, UINT repeat, UINT keyFlags)
{
    // Delete abandons the drawing instead of deleting the selected shapes as the base class does.
    // It also returns to the select tool, since ResetDrawingTools ends with that tool's release.
    if (key == VK_DELETE) {
        ResetDrawingTools(view, set);
        return 1;
    }
    return CTool::OnKeyDown(view, set, key, repeat, keyFlags);
}

// ---- select tool ----

void CSelectTool::OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point)
{
    if (!toolInClient(view, point)) return;
    if (!set.selection) return;
    CShapeSelection* sel = set.selection;
    POINT p = ClientToImagePoint(set, point);
    SelectState = SelectIdle;
    bool done = false;
    // The press is tried against the handles of a single selected shape, then shape bodies, then
    // labels, and starts a band if all fail. Handles come first because they can lie over a body,
    // which would otherwise take the press.
    if (sel->shapes.size() == 1) {
        Shape* only = sel->shapes.front();
        dragHandle = only->Handles().HitTest(p, 1);
        if (dragHandle != 0) {
            SelectState = SelectDragHandle;
            only->BeginHandleDrag(dragHandle, static_cast<std::intptr_t>(flags));
            done = true;
        }
    } else {
        dragHandle = 0;
    }
    if (!done) {
        Shape* hit = HitTestShapes(set, p);
        // With Ctrl held the press tries to pick a part of the shape. If it finds none, hitPart is
        // negative and the whole shape is moved instead.
        if (hit && (flags & MK_CONTROL)) {
            sel->SelectPart(hit, p);
            if (sel->hitPart >= 0) {
                SelectState = SelectMovePart;
                done = true;
            }
        }
        if (!done && hit) {
            SelectState = SelectMoveShapes;
            // A shape that is already selected leaves the selection as it is, so a group can be
            // dragged by any of its members.
            if (!sel->Contains(hit)) sel->Select(hit, 1, (flags & MK_SHIFT) ? 1 : 0);
            done = true;
        }
        if (!done) {
            int label = -1;
            // Labels are tested with the client point, whereas handles and shapes take the image
            // point.
            Shape* labelled = HitTestLabels(set, point, &label);
            if (labelled) {
                dragLabel = label;
                SelectState = SelectMoveLabel;
                if (!sel->Contains(labelled)) sel->Select(labelled, 1, 0);
                done = true;
            }
        }
        if (!done) {
            // Shift keeps the present selection when a band is begun on empty ground.
            if (!(flags & MK_SHIFT)) sel->Select(nullptr, 1, 0);
            SelectState = SelectBand;
        }
    }
    lastImagePoint = p;
    pressFlags = flags;
    bandAnchor = bandCurrent = point;
    buttonDown = 1;
    // Capture brings the release to this view even if the button goes up outside it. The check
    // avoids a second capture, which would need a second release.
    if (!view->HasCapture()) view->CaptureMouse();
}

namespace {
void toolRefreshBand(wxWindow* view, POINT a, POINT b)
{
    RECT r = NormalizedRect(RECT{a.x, a.y, b.x, b.y});
    if (IsRectEmpty(r)) return;
    // The area grows by a pixel on each side to take in the outline: a band from 10 to 20
    // refreshes 9 to 21.
    view->RefreshRect(wxRect(r.left - 1, r.top - 1, r.right - r.left + 3, r.bottom - r.top + 3), false);
}
} // namespace

void CSelectTool::OnMouseMove(wxWindow* view, CLayerSet& set, UINT, POINT point)
{
    if (!toolInClient(view, point)) return;
    if (!set.selection) return;
    CShapeSelection* sel = set.selection;
    POINT p = ClientToImagePoint(set, point);
    // With no button down just the cursor changes, testing handles, shapes and labels in the same
    // order as a press, so it shows what a press would take.
    if (!buttonDown) {
        if (sel->shapes.size() == 1) {
            int h = sel->shapes.front()->Handles().HitTest(p, 1);
            if (h) {
                toolSetCursor(view, PainterOf(*sel->shapes.front()).HandleCursor(*sel->shapes.front(), h));
                return;
            }
        }
        int label = -1;
        if (HitTestShapes(set, p))
            toolSetCursor(view, MeasureCursor(CursorMove194));
        else if (HitTestLabels(set, point, &label))
            toolSetCursor(view, MeasureCursor(CursorLabel536));
        else
            toolSetCursor(view, MeasureCursor(CursorArrow));
        return;
    }
    // The step is measured between converted image points, so the steps add up to the full
    // distance and rounding does not build up. At zoom 2/1 some one-pixel moves give 0 and others
    // 1.
    POINT delta{p.x - lastImagePoint.x, p.y - lastImagePoint.y};
    switch (SelectState) {
    case SelectBand:
        // GTK cannot draw the XOR band between paints: the paint draws it.
        bandInPaint = 1;
        // The old band is refreshed to erase it and the new one to draw it, so bandCurrent must
        // not change until both calls are made.
        toolRefreshBand(view, bandAnchor, bandCurrent);
        toolRefreshBand(view, bandAnchor, point);
        bandCurrent = point;
        return;
    case SelectMoveShapes:
        MoveSelectionBy(set, delta);
        toolSetCursor(view, MeasureCursor(CursorMove194));
        break;
    case SelectMovePart:
        if (sel->hitPart >= 0 && !sel->shapes.empty()) sel->shapes.front()->MovePartBy(delta.x, delta.y, sel->hitPart);
        toolSetCursor(view, MeasureCursor(CursorMove194));
        break;
    case SelectMoveLabel:
        if ((delta.x != 0 || delta.y != 0) && sel->shapes.size() == 1)
            sel->shapes.front()->MoveLabelBy(delta.x, delta.y, dragLabel);
        toolSetCursor(view, MeasureCursor(CursorLabel536));
        break;
    case SelectDragHandle:
        if (dragHandle != 0) {
            // The loop runs over a copy, so it stays valid if moving a handle changes the
            // selection.
            std::vector<Shape*> selected(sel->shapes.begin(), sel->shapes.end());
            // Handles go to an absolute image point, not by a step like the other drags, and every
            // selected shape receives the same handle number.
            for (Shape* s : selected) s->MoveHandleTo(dragHandle, p.x, p.y, static_cast<int>(pressFlags));
            if (!sel->shapes.empty())
                toolSetCursor(view, PainterOf(*sel->shapes.front()).HandleCursor(*sel->shapes.front(), dragHandle));
        }
        break;
    default:
        break;
    }
    // The next move measures from here; without this the whole distance so far would be applied
    // again on each event.
    lastImagePoint = p;
    bandCurrent = point;
}

void CSelectTool::OnLButtonUp(wxWindow* view, CLayerSet& set)
{
    if (SelectState == SelectBand) {
        bandInPaint = 0;
        RECT band = NormalizedRect(RECT{bandAnchor.x, bandAnchor.y, bandCurrent.x, bandCurrent.y});
        if (!IsRectEmpty(band) && view) toolRefreshBand(view, bandAnchor, bandCurrent);
        // The band goes over in client coordinates, and an empty one is passed as well.
        if (set.currentLayer) set.currentLayer->SelectInRect(band);
    } else if (SelectState != SelectIdle && view) {
        view->Refresh();
    }
    // Each release returns to tool 0, including one called by ResetDrawingTools while nothing was
    // being dragged.
    ToolNumber = 0;
    SelectState = SelectIdle;
    buttonDown = 0;
    // The view may be null when called from a reset, and releasing a mouse that was not captured
    // is an error in wxWidgets.
    if (view && view->HasCapture()) view->ReleaseMouse();
}

void CSelectTool::DrawFeedback(wxDC* dc)
{
    // The flag is set by the first band move and cleared at the release, so a press without
    // movement draws no band.
    if (!bandInPaint) return;
    RECT r = NormalizedRect(RECT{bandAnchor.x, bandAnchor.y, bandCurrent.x, bandCurrent.y});
    if (IsRectEmpty(r)) return;
    wxRasterOperationMode old = dc->GetLogicalFunction();
    wxPen oldPen = dc->GetPen();
    wxBrush oldBrush = dc->GetBrush();
    // Inverting what lies beneath keeps the outline visible on light and dark images alike. The
    // old mode has to return afterwards, or later drawing on this dc would invert too.
    dc->SetLogicalFunction(wxINVERT);
    dc->SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_DOT));
    dc->SetBrush(*wxTRANSPARENT_BRUSH);
    dc->DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
    dc->SetLogicalFunction(old);
    dc->SetPen(oldPen);
    dc->SetBrush(oldBrush);
}

void CSelectTool::DrawFeedbackD2D(wxGraphicsContext* gc, SolidColorBrush* brush, int strokeStyle)
{
    if (!bandInPaint) return;
    RECT r = NormalizedRect(RECT{bandAnchor.x, bandAnchor.y, bandCurrent.x, bandCurrent.y});
    if (IsRectEmpty(r)) return;
    // This path strokes in opaque white with the caller's stroke style and does not invert the
    // image as DrawFeedback does.
    brush->SetColor(1, 1, 1, 1);
    StrokeRectD2D(gc, brush, r.left, r.top, r.right, r.bottom, 1.0, strokeStyle);
}
