// Drawing objects of the two render paths: the solid-colour brush of the graphics-context
// path, the five stroke styles, label text formats and their measurement.
#pragma once

#include "win/Gdi.h"

#include <memory>
#include <string>

class wxGraphicsContext;
class wxDC;
class wxFont;
class wxPen;

// The one brush a shape draws with on the graphics-context path; its colour changes per
// stroke or fill.
struct SolidColorBrush {
    float r = 0, g = 0, b = 0, a = 1;
    void SetColor(COLORREF c)
    {
        r = GetRValue(c) / 255.0f;
        g = GetGValue(c) / 255.0f;
        b = GetBValue(c) / 255.0f;
        a = 1.0f;
    }
    void SetColor(float rr, float gg, float bb, float aa)
    {
        r = rr;
        g = gg;
        b = bb;
        a = aa;
    }
};

// A label text format: face, weight, size in pixels and the alignment used for drawing.
struct LabelTextFormat {
    std::wstring face;
    int weight = 400;
    float sizePx = 12;
    int textAlignment = 0;      // 0 leading, 1 trailing, 2 centre
    int paragraphAlignment = 0; // 0 near, 1 far, 2 centre
};

// Pen styles 0..4 as strokes: solid, dash, dot, dash-dot, dash-dot-dot.
struct StrokeStyle {
    int count;            // number of dash entries, 0 for solid
    const double* dashes; // on/off lengths in stroke widths
};
extern const StrokeStyle PenStrokeStyles[5];
// Desktop DPI used for text formats (the horizontal screen DPI by default).
std::unique_ptr<LabelTextFormat> CreateLabelTextFormat(const std::wstring& face, int weight, float size);
// Width (without trailing blanks) and height of the text in the format, rounded up;
// (0, 0) on failure.
SIZE MeasureLabelText(const std::wstring& text, const LabelTextFormat* format);

// Graphics-context strokes in the brush colour.
void StrokeLineD2D(wxGraphicsContext* gc, const SolidColorBrush* brush, double x1, double y1, double x2, double y2,
                   double width, int penStyle);
void StrokeRectD2D(wxGraphicsContext* gc, const SolidColorBrush* brush, double l, double t, double r, double b,
                   double width, int penStyle);
void FillRectD2D(wxGraphicsContext* gc, const SolidColorBrush* brush, double l, double t, double r, double b);
void StrokeEllipseD2D(wxGraphicsContext* gc, const SolidColorBrush* brush, double cx, double cy, double rx, double ry,
                      double width, int penStyle);
void FillEllipseD2D(wxGraphicsContext* gc, const SolidColorBrush* brush, double cx, double cy, double rx, double ry);
// Closed path of integer points, optionally filled in fillColor (brush colour restored),
// then outlined with the brush.
void FillAndOutlinePolygonD2D(wxGraphicsContext* gc, SolidColorBrush* brush, const POINT* points, int count,
                              const COLORREF* fillColor, double width, int penStyle);
void DrawTextD2D(wxGraphicsContext* gc, const SolidColorBrush* brush, const LabelTextFormat* format,
                 const std::wstring& text, double l, double t, double r, double b);

class wxPen;
// A pen of the GDI path: geometric pens (flat ends) for widths above 1, cosmetic ones
// (one pixel) otherwise; style 0..4 as PenStrokeStyles.
wxPen MakeGdiPen(UINT style, int width, COLORREF color);

// Pixels of a font drawn with the picture (text boxes, scale-bar labels) at the zoom n / d:
// its points count the screen's pixels of the picture, which the zoom takes to any device,
// a printer's page included (the device's own resolution would count them twice).
int PictureFontPixels(int points, int n, int d);

// A line from p1 to p2 with heads of the given styles (window pixels).
void DrawLineWithHeads(wxDC* dc, POINT p1, POINT p2, const wxPen& linePen, const wxPen& headPen, COLORREF color,
                       int headAtStart, int headAtEnd);
void DrawLineWithHeadsD2D(wxGraphicsContext* gc, SolidColorBrush* brush, POINT p1, POINT p2, COLORREF color,
                          double width, int penStyle, int headAtStart, int headAtEnd);

// The font of a LOGFONTW at a pixel height (negative: character height, positive: cell).
wxFont FontFromLogFont(const LOGFONTW& lf, int height);
