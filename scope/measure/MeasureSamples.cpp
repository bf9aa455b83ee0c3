/*
 * Paints small previews of arrow ends and pen styles on a wxDC and converts between COLORREF and
 * wxColour on the way. Both painters save the pen and brush, fill the rectangle, draw at mid
 * height and put the saved pair back, so the caller's drawing state survives.
 */
#include "measure/MeasureSamples.h"

#include "measure/MeasureDraw.h"

#include <wx/dc.h>

wxColour ColourFromRef(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF RefFromColour(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

void DrawArrowSample(wxDC& dc, const wxRect& rect, COLORREF color, COLORREF background, int arrowEnd)
{
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourFromRef(background)));
    dc.DrawRectangle(rect);
    dc.SetPen(wxPen(ColourFromRef(color), 1));
    // GetRight is x + width - 1, so the tip lies 4 pixels inside the edge: x 0 and width 60 give
    // 56.
    const int tip = rect.GetRight() + 1 - 4;
    const int y = rect.y + rect.height / 2;
    dc.DrawLine(rect.x, y, tip, y);
    if (arrowEnd == 1 || arrowEnd == 4) {
        dc.DrawLine(tip - 16, y - 4, tip, y);
        dc.DrawLine(tip - 16, y + 4, tip, y);
    } else if (arrowEnd == 2 || arrowEnd == 5) {
        const wxPoint corners[3] = {{tip, y}, {tip - 16, y - 4}, {tip - 16, y + 4}};
        dc.SetBrush(wxBrush(ColourFromRef(color)));
        dc.DrawPolygon(3, corners);
    }
    // DrawLine leaves out its end pixel, so y + 5 lets the bar reach y + 4 and stay symmetric.
    if (arrowEnd >= 3 && arrowEnd <= 5) dc.DrawLine(tip, y - 4, tip, y + 5);
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

void DrawLineStyleSample(COLORREF color, wxDC& dc, COLORREF background, int style, const wxRect& rect)
{
    if (style < 0 || style > 4) return;
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourFromRef(background)));
    dc.DrawRectangle(rect);
    dc.SetPen(MakeGdiPen(static_cast<UINT>(style), 0, color));
    const int y = rect.y + rect.height / 2;
    dc.DrawLine(rect.x, y, rect.GetRight() + 1 - 4, y);
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}
