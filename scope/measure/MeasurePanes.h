// The three docking panes of the measurement module in the main frame.
#pragma once

#include "win/WinTypes.h"

class wxAuiNotebook;
class wxWindow;

// Creates the measurement pane (a bottom pane of the frame's AUI manager) and the layer and
// property panes (tabs of the partner group after its current pages); a pane that fails is
// left out without a message. Returns true.
bool CreateMeasurementPanes(wxAuiNotebook* partner, wxWindow* frame, int width);
// Colours of the lists and the grid after a change of the visual style; line colour -1 keeps
// the grid's group colours.
void SetMeasureListColors(COLORREF text, COLORREF background, COLORREF line);
// The panes follow the active layer set (ActiveLayerSet, null for none): the layer list and
// the measurement list are rebuilt, the latter's selected row brought into view, and the
// property grid shows the set's selection when its pane is shown.
void RebuildMeasurePanes();
