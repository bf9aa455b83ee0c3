// The tools of a view and their commands: the tool state (0 track, 1 image selection, 2 a
// measurement tool, 3..5 a reticule being placed, 6 pipette) and the application's
// remembered one, the Measure and context menu commands over the tools, the layers' order,
// the grids, the reticules and the calibration line, and the zoom steps of the keys and
// buttons. The canvas owns one; its mouse handlers read the state.
#pragma once

#include <wx/gdicmn.h>

#include "win/WinTypes.h"

class CImageDocument;
class CScopeView;
class wxMenu;

class CViewTools {
public:
    explicit CViewTools(CScopeView& view);

    int ToolState() const { return m_toolState; }
    void SetToolState(int state) { m_toolState = state; }
    // The tool state of the application, which a new view starts with.
    static int& RememberedToolState();

    void OnTrack();
    void OnImageSelect();
    void OnPipette();
    void OnSelectAll();
    void OnSelectNone();
    void SelectTool(int toolNumber);
    bool HasCurrentLayer() const;
    // A layer event of the view's set (8 current layer changed, 6 layer removed).
    void OnToolEvent(int code);
    // The interaction commands: false when the id is not one of them.
    bool RunInteractionCommand(int id);
    // A toolbar button that stands for a group of tools (its drop-down lists them).
    static bool IsToolGroup(int id);
    bool InteractionCommandState(int id, bool& enabled, int& checked) const;
    // In the drawing state: the current tool's command with the others of its group.
    void AppendCurrentToolRows(wxMenu* menu) const;
    // The context menu: the current tool's commands, the tools, the clipboard, the selected
    // shape's order, the selection and the grids, at a client point.
    void ShowContextMenu(wxPoint at);
    // A right button press that is for the context menu: not one that ends a shape being drawn.
    bool RightClickOpensMenu() const;
    // A right click on a shape of the selection keeps the selection for the menu's commands.
    bool RightClickOnSelection(POINT client);
    // One zoom step in or out, about the picture's centre; the live steps in a live view.
    bool ZoomInCommand();
    bool ZoomOutCommand();

private:
    bool StepZoomCommand(bool in);

    CScopeView& m_view;
    CImageDocument& m_doc;
    int m_toolState = 0;
};
