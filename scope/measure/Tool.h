// The drawing tools: one object per tool class, chosen by the view's tool number, turning
// mouse and key input of an image view into shapes, and the select tool that selects,
// moves and reshapes them.
#pragma once

#include "measure/Shape.h"
#include "win/HostRef.h"

class wxWindow;
class CLayerSet;
class wxDC;
class wxGraphicsContext;
struct SolidColorBrush;

class CTool {
public:
    // The tool objects are static and never destroyed through a base pointer.
    virtual void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point);                  // 0
    virtual void OnLButtonUp(wxWindow* view, CLayerSet& set);                                             // 1
    virtual void OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point);                    // 2
    virtual void OnRButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point);                  // 3
    virtual void OnLButtonDblClk(wxWindow* view, CLayerSet& set, UINT flags, POINT point);                // 4
    virtual std::int32_t OnKeyDown(wxWindow* view, CLayerSet& set, UINT key, UINT repeat, UINT keyFlags); // 5
    virtual void DrawFeedbackD2D(wxGraphicsContext* target, SolidColorBrush* brush, int strokeStyle);     // 6
    virtual void DrawFeedback(wxDC* dc);                                                                  // 7

    Shape* pendingShape = nullptr;
};

class CSelectTool : public CTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    void OnLButtonUp(wxWindow* view, CLayerSet& set) override;
    void OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    void DrawFeedbackD2D(wxGraphicsContext* target, SolidColorBrush* brush, int strokeStyle) override;
    void DrawFeedback(wxDC* dc) override;
    std::int32_t buttonDown = 0;
    std::int32_t bandInPaint = 0;
};

// The shared move handler of the tools that create by clicks.
class CCreatingTool : public CTool {
public:
    void OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;

protected:
    // Creates the pending shape at the press (image point p), or feeds it the press.
    void PressFeedsShape(wxWindow* view, CLayerSet& set, UINT flags, POINT imagePoint);
    virtual Shape* NewShape(POINT imagePoint) = 0;
    ~CCreatingTool() = default;
};

class CPointTool : public CTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    void OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
};

class CAngleTool : public CCreatingTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;

protected:
    Shape* NewShape(POINT p) override;
};

class CRectTool : public CCreatingTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;

protected:
    Shape* NewShape(POINT p) override;
};

class CPolyTool : public CTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    void OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    void OnRButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    // A double click on the corner just taken ends the shape as the right button does.
    void OnLButtonDblClk(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    std::int32_t OnKeyDown(wxWindow* view, CLayerSet& set, UINT key, UINT repeat, UINT keyFlags) override;
    POINT lastClick{0, 0};

private:
    void FinishPending();
};

class CTextTool : public CCreatingTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;

protected:
    Shape* NewShape(POINT p) override;
};

class CLine2Tool : public CCreatingTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    void OnMouseMove(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;

protected:
    Shape* NewShape(POINT p) override;
};

class CCircleTool : public CCreatingTool {
public:
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;

protected:
    Shape* NewShape(POINT p) override;
};

class CLine3pTool : public CCreatingTool {
public:
    explicit CLine3pTool(std::int32_t o = 0) : orientation(o) {}
    void OnLButtonDown(wxWindow* view, CLayerSet& set, UINT flags, POINT point) override;
    std::int32_t orientation;

protected:
    Shape* NewShape(POINT p) override;
};

class CHLine3pTool : public CLine3pTool {
public:
    CHLine3pTool() : CLine3pTool(1) {}
};

class CVLine3pTool : public CLine3pTool {
public:
    CVLine3pTool() : CLine3pTool(2) {}
};

enum SelectStateCode : std::int32_t {
    SelectIdle = 0,
    SelectBand = 1,
    SelectMoveShapes = 2,
    SelectDragHandle = 3,
    SelectMovePart = 4,
    SelectMoveLabel = 5,
};

extern CSelectTool SelectToolObject;
extern CPointTool PointToolObject;
extern CAngleTool AngleToolObject;
extern CRectTool RectToolObject;
extern CPolyTool PolyToolObject;
extern CTextTool TextToolObject;
extern CLine2Tool Line2ToolObject;
extern CCircleTool CircleToolObject;
extern CLine3pTool Line3pToolObject;
extern CHLine3pTool HLine3pToolObject;
extern CVLine3pTool VLine3pToolObject;
extern CTool PlainToolObject;

extern std::int32_t ToolNumber;
extern wxWindow* DrawingWindow;
extern std::int32_t LiveOverlay;
extern std::int32_t SelectState;
extern POINT bandAnchor;
extern POINT bandCurrent;
extern POINT lastImagePoint;
extern UINT pressFlags;
extern std::int32_t dragHandle;
extern std::int32_t dragLabel;

// The tool object serving a tool number.
CTool* GetToolForNumber(int toolNumber);

// Drops the unfinished shapes of the set's current layer and ends a selection drag in the view.
void ResetDrawingTools(wxWindow* view, CLayerSet& set);
// Drops every tool's unfinished shape from the layer that holds it, whichever layer is current,
// and frees the drawing window.
void DropUnfinishedShapes();
// Shows the drawing cursor of CursorMode in the view (the drawing window, or the active
// set's view, when none is given).
void SetDrawingCursor(wxWindow* view = nullptr);
std::int32_t SetMeasureCursor(const std::int32_t* newMode);
bool IsPointInImage(POINT client, wxWindow* view, const CLayerSet& set);
// Client point of the view to image point through the set's selection record.
POINT ClientToImagePoint(const CLayerSet& set, POINT client);

// Whether a key or mouse button (virtual-key code) is down now. The program asks the toolkit;
// tests put their own keyboard in place.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    virtual bool IsDown(UINT virtualKey) = 0;
};
extern win::HostRef<KeyStateSource> TheKeyState;
