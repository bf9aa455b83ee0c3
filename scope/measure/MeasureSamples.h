// Samples of pen styles and arrow ends, painted into owner-drawn boxes and grid cells.
#pragma once

#include "win/Gdi.h"

class wxColour;
class wxDC;
class wxRect;

// The wx colour of a COLORREF and back.
wxColour ColourFromRef(COLORREF color);
COLORREF RefFromColour(const wxColour& colour);

// Fills the rectangle and draws the arrow end 0..5 at its right on a horizontal shaft.
void DrawArrowSample(wxDC& dc, const wxRect& rect, COLORREF color, COLORREF background, int arrowEnd);
// Fills the rectangle and draws a line of the pen style 0..4; a style above 4 paints nothing.
void DrawLineStyleSample(COLORREF color, wxDC& dc, COLORREF background, int style, const wxRect& rect);
