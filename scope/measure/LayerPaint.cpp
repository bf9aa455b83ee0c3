// How layers show in a window: their shapes drawn through the painters, the labels laid out and
// drawn, the handles of the selection, and the layer data read from and written to a file.
#include "measure/Layer.h"
#include "measure/Line2.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePainter.h"
#include "ui/ScreenDpi.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/file.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
// Lays out and draws the shapes, labels and selection handles of a layer set, and moves the set's
// data block to and from a file. Label layout and label drawing share the same box arithmetic, so
// the rectangles kept for a label match where its text appears. The full render notes the box each
// shape painted together with the zoom, and the partial render uses these notes to pass over
// shapes outside its area. Most of it exists twice, for a wxDC and for a wxGraphicsContext, and
// the two must stay in step.
RECT labelBoxAt(POINT a, int w, int h, int code)
{
    // Halves are cut to whole pixels, so a centred box of odd size is one pixel short: a width of
    // 7 gives 3 on both sides, 6 in all.
    int w2 = w / 2, h2 = h / 2;
    // The code tells which point of the box lies on the anchor. Code 5 puts the bottom right
    // corner there: anchor (100, 50) with a text of 40 by 12 gives left 60, top 38, right 100,
    // bottom 50.
    switch (code) {
    case 1:
        return RECT{a.x, a.y, a.x + w, a.y + h};
    case 2:
        return RECT{a.x - w, a.y, a.x, a.y + h};
    case 3:
        return RECT{a.x - w2, a.y, a.x + w2, a.y + h};
    case 4:
        return RECT{a.x, a.y - h, a.x + w, a.y};
    case 5:
        return RECT{a.x - w, a.y - h, a.x, a.y};
    case 6:
        return RECT{a.x - w2, a.y - h, a.x + w2, a.y};
    case 7:
        return RECT{a.x, a.y - h2, a.x + w, a.y + h2};
    case 8:
        return RECT{a.x - w, a.y - h2, a.x, a.y + h2};
    default:
        return RECT{a.x - w2, a.y - h2, a.x + w2, a.y + h2};
    }
}
// Horizontal: 0 left, 1 right, 2 centre. Vertical: 0 top, 1 bottom, 2 centre.
void labelAlignOf(int code, int* horizontal, int* vertical)
{
    // Indexed by the codes of labelBoxAt, so text sits against the box edge that touches the
    // anchor: code 5 gives 1 and 1, right and bottom. Entry 0 is not reached.
    static const int h[10] = {0, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    static const int v[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    // Codes outside 1 to 9 count as 9, centred both ways, just as labelBoxAt's default case does.
    int c = code >= 1 && code <= 9 ? code : 9;
    *horizontal = h[c];
    *vertical = v[c];
}

// The scroll origin, which turns the logical pixels used for drawing into client pixels. Without a
// selection object it is 0, 0.
void labelOrigin(const ShapeSite& site, int* ox, int* oy)
{
    CShapeSelection* sel = site.GetSelection();
    *ox = sel ? sel->originX : 0;
    *oy = sel ? sel->originY : 0;
}
} // namespace

// Gives the rectangle in client pixels, while DrawLabelText draws the same box without the origin.
// The font must already be selected in dc, as the extent depends on it. Empty text leaves an empty
// rectangle.
void MeasureLabelRect(const ShapeSite& site, RECT* out, wxDC* dc, const std::wstring& text, POINT anchor, int alignment)
{
    *out = RECT{};
    wxCoord w = 0, h = 0;
    dc->GetTextExtent(text, &w, &h);
    if (w <= 0 || h <= 0) return;
    RECT box = labelBoxAt(anchor, w, h, alignment);
    int ox, oy;
    labelOrigin(site, &ox, &oy);
    *out = RECT{box.left + ox, box.top + oy, box.right + ox, box.bottom + oy};
}

void MeasureLabelRectD2D(const ShapeSite& site, RECT* out, const LabelTextFormat* format, const std::wstring& text,
                         POINT anchor, int alignment)
{
    *out = RECT{};
    SIZE s = MeasureLabelText(text, format);
    if (s.cx < 1) return;
    RECT box = labelBoxAt(anchor, s.cx, s.cy, alignment);
    int ox, oy;
    labelOrigin(site, &ox, &oy);
    *out = RECT{box.left + ox, box.top + oy, box.right + ox, box.bottom + oy};
}

// The box is computed again from the anchor rather than taken from the stored label rectangle,
// which has the origin added. A nonzero plain leaves out the dotted frame of a selected shape.
void DrawLabelText(const ShapeSite& site, wxDC* dc, const std::wstring& text, POINT anchor, int alignment, int plain)
{
    wxCoord w = 0, h = 0;
    dc->GetTextExtent(text, &w, &h);
    if (w <= 0 || h <= 0) return;
    RECT box = labelBoxAt(anchor, w, h, alignment);
    int hor, ver;
    labelAlignOf(alignment, &hor, &ver);
    int x = box.left, y = box.top;
    if (hor == 1) x = box.right - w;
    if (hor == 2) x = box.left + (box.right - box.left - w) / 2;
    if (ver == 1) y = box.bottom - h;
    if (ver == 2) y = box.top + (box.bottom - box.top - h) / 2;
    dc->DrawText(text, x, y);
    if (!plain && site.IsSelectedInSet()) {
        wxPen old = dc->GetPen();
        dc->SetPen(MakeGdiPen(PS_DOT, 0, 0xFF0000));
        // The first corner is repeated at the end because DrawLines does not close the outline.
        wxPoint pts[5] = {{box.left, box.top},
                          {box.right, box.top},
                          {box.right, box.bottom},
                          {box.left, box.bottom},
                          {box.left, box.top}};
        dc->DrawLines(5, pts);
        dc->SetPen(old);
    }
}

// Leaves the brush in the label colour, or in blue after framing a selected shape, so whoever
// draws next with it has to set its own colour.
void DrawLabelTextD2D(const ShapeSite& site, wxGraphicsContext* gc, SolidColorBrush* brush,
                      const LabelTextFormat* format, const std::wstring& text, POINT anchor, int alignment, int plain)
{
    SIZE s = MeasureLabelText(text, format);
    if (s.cx < 1) return;
    brush->SetColor(LabelColor);
    RECT box = labelBoxAt(anchor, s.cx, s.cy, alignment);
    int hor, ver;
    labelAlignOf(alignment, &hor, &ver);
    // Works on a copy, since the alignment changes with the label while the format passed in is
    // shared by others.
    LabelTextFormat f = *format;
    f.textAlignment = hor;
    f.paragraphAlignment = ver; // top, bottom or centre of the box, as on the other path
    DrawTextD2D(gc, brush, &f, text, box.left, box.top, box.right, box.bottom);
    if (!plain && site.IsSelectedInSet()) {
        brush->SetColor(0, 0, 1, 1);
        double l = box.left, t = box.top, r = box.right, b = box.bottom;
        StrokeLineD2D(gc, brush, l, t, r, t, 1.0, 1);
        StrokeLineD2D(gc, brush, r, t, r, b, 1.0, 1);
        StrokeLineD2D(gc, brush, r, b, l, b, 1.0, 1);
        StrokeLineD2D(gc, brush, l, b, l, t, 1.0, 1);
    }
}

// Inverts the pixels under the handles, so a second call with the same handles and zoom removes
// them. Brush, pen, raster operation and antialiasing are put back at the end.
void DrawShapeHandles(Shape& shape, wxDC* dc)
{
    int count = shape.GetHandleCount();
    if (count <= 0) return;
    int n, d;
    shape.Site().GetZoom(&n, &d);
    int s = HandleHalfSize;
    bool prepared = false;
    wxRasterOperationMode oldMode = dc->GetLogicalFunction();
    wxBrush oldBrush = dc->GetBrush();
    wxPen oldPen = dc->GetPen();
    // Whole pixels only: a partly covered pixel would not come back on the second pass.
    wxGraphicsContext* gc = dc->GetGraphicsContext();
    wxAntialiasMode oldAntialias = gc ? gc->GetAntialiasMode() : wxANTIALIAS_NONE;
    if (gc) gc->SetAntialiasMode(wxANTIALIAS_NONE);
    std::vector<wxPoint> done;
    for (int i = 1; i <= count; ++i) {
        DPoint p{0, 0};
        shape.GetHandlePoint(&p, i);
        wxPoint c(static_cast<int>(p.x * n / d), static_cast<int>(p.y * n / d));
        // Two handles on the same pixel would invert it twice and vanish. The test comes after
        // scaling, so at zoom 1/4 handles at 100 and 103 both fall on 25 and are drawn once.
        if (std::find(done.begin(), done.end(), c) != done.end()) continue;
        done.push_back(c);
        if (!prepared) {
            // Inverting with white is its own inverse, so drawing twice restores the image.
            // The outline is laid as four one-pixel bars, each pixel covered exactly once.
            dc->SetBrush(*wxWHITE_BRUSH);
            dc->SetPen(*wxTRANSPARENT_PEN);
            dc->SetLogicalFunction(wxINVERT);
            prepared = true;
        }
        int side = 2 * s + 1;
        // With a half size of 3 the side is 7: two bars of 7 and two of 5 make the 24 pixels of
        // the outline. The upright bars leave out the corners, which the level bars have already
        // inverted.
        dc->DrawRectangle(c.x - s, c.y - s, side, 1);
        if (side > 1) dc->DrawRectangle(c.x - s, c.y + s, side, 1);
        if (side > 2) {
            dc->DrawRectangle(c.x - s, c.y - s + 1, 1, side - 2);
            dc->DrawRectangle(c.x + s, c.y - s + 1, 1, side - 2);
        }
    }
    if (gc) gc->SetAntialiasMode(oldAntialias);
    if (prepared) {
        dc->SetLogicalFunction(oldMode);
        dc->SetBrush(oldBrush);
        dc->SetPen(oldPen);
    }
}

// Strokes in the shape's own pen colour instead of inverting, so drawing again does not remove the
// handles.
void DrawShapeHandlesD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush)
{
    int count = shape.GetHandleCount();
    if (count < 1) return;
    brush->SetColor(shape.Style().logpen.lopnColor);
    int n, d;
    shape.Site().GetZoom(&n, &d);
    double s = HandleHalfSize;
    std::vector<DPoint> done;
    for (int i = 1; i <= count; ++i) {
        DPoint p{0, 0};
        shape.GetHandlePoint(&p, i);
        DPoint c{static_cast<float>(n * p.x / d), static_cast<float>(n * p.y / d)};
        bool seen = false;
        for (const DPoint& q : done)
            if (q.x == c.x && q.y == c.y) seen = true;
        if (seen) continue;
        done.push_back(c);
        // The extra 1 at the right and bottom gives the rectangle a side of 2 * s + 1, as on the
        // wxDC path.
        StrokeRectD2D(gc, brush, c.x - s, c.y - s, c.x + s + 1, c.y + s + 1, 1.0, 0);
    }
}

namespace {
// Clears the old rectangles and the stale mark first, so a shape whose label is now hidden keeps
// no leftover area and is not laid out again. A combined label gets one rectangle; otherwise the
// name has its own and the painter deals with the values.
void layoutLabel(Shape* s, wxDC* dc)
{
    s->Label().rect = RECT{};
    s->Label().stale = false;
    s->ResetLabelRects();
    if (!((LabelName && s->IsNameShown()) || s->IsValueShown())) return;
    POINT anchor{0, 0};
    if (s->IsLabelCombined()) {
        std::wstring text;
        if (s->Label().Compose(*s, text)) {
            // An anchor code of 0 means there is no place for the label, and its rectangle stays
            // empty.
            int code = s->GetLabelAnchor(&anchor);
            if (code != 0) MeasureLabelRect(s->Site(), &s->Label().rect, dc, text, anchor, code);
        }
    } else {
        std::wstring n;
        if (LabelName && s->IsNameShown() && s->GetName(n)) {
            int code = s->GetLabelAnchor(&anchor);
            if (code != 0) MeasureLabelRect(s->Site(), &s->Label().rect, dc, n, anchor, code);
        }
        if (s->IsValueShown()) PainterOf(*s).DrawValueTexts(*s, dc, 1, 0);
    }
}
} // namespace

// The label font goes into dc before anything is measured, and the caller's font is put back
// afterwards. One naming pass stays open over the whole loop, so all shapes of the layer are named
// within it.
void LayoutLabels(CLayer& layer, wxDC* dc)
{
    wxFont oldFont = dc->GetFont();
    if (LabelFont) dc->SetFont(*LabelFont);
    const ShapeNamingPass naming(&layer);
    for (Shape* s : layer.shapes) layoutLabel(s, dc);
    dc->SetFont(oldFont);
}

// Does the same for marked shapes alone and leaves the other rectangles as they are. The set's
// labelsStale flag is not touched here.
void LayoutStaleLabels(CLayer& layer, wxDC* dc)
{
    wxFont oldFont = dc->GetFont();
    if (LabelFont) dc->SetFont(*LabelFont);
    const ShapeNamingPass naming(&layer);
    for (Shape* s : layer.shapes)
        if (s->Label().stale) layoutLabel(s, dc);
    dc->SetFont(oldFont);
}

void LayoutLabelsD2D(CLayer& layer)
{
    const ShapeNamingPass naming(&layer);
    for (Shape* s : layer.shapes) {
        s->Label().rect = RECT{};
        s->ResetLabelRects();
        // Tested after the rectangles are cleared, so without a format no old ones are left
        // behind.
        if (!LabelFormat) continue;
        if (!((LabelName && s->IsNameShown()) || s->IsValueShown())) continue;
        POINT anchor{0, 0};
        if (s->IsLabelCombined()) {
            std::wstring text;
            if (s->Label().Compose(*s, text)) {
                int code = s->GetLabelAnchor(&anchor);
                if (code != 0) MeasureLabelRectD2D(s->Site(), &s->Label().rect, LabelFormat, text, anchor, code);
            }
        } else {
            std::wstring n;
            if (LabelName && s->IsNameShown() && s->GetName(n)) {
                int code = s->GetLabelAnchor(&anchor);
                if (code != 0) MeasureLabelRectD2D(s->Site(), &s->Label().rect, LabelFormat, n, anchor, code);
            }
            // No context or brush is passed, so this call serves the layout and cannot draw.
            if (s->IsValueShown()) PainterOf(*s).DrawValueTextsD2D(*s, nullptr, nullptr, 1, 0);
        }
    }
}

// MulDiv rounds to the nearest whole number: a width of 3 at zoom 1/2 gives 2, and a width of 1 at
// zoom 1/4 gives 0.
wxPen ScaledPen(const Shape& shape)
{
    int n, d;
    shape.Site().GetZoom(&n, &d);
    const LOGPEN& pen = shape.Style().logpen;
    return MakeGdiPen(pen.lopnStyle, MulDiv(pen.lopnWidth.x, n, d), pen.lopnColor);
}

// Needs a dc whose bounding box was reset just before this shape was drawn; otherwise the points
// of earlier shapes count too.
RECT PaintedBoxFromRecord(const Shape& shape, wxDC* dc)
{
    const ShapeSite site = shape.Site();
    const wxCoord x0 = dc->MinX(), y0 = dc->MinY(), x1 = dc->MaxX(), y1 = dc->MaxY();
    RECT box{x0, y0, x1, y1};
    int n, d;
    site.GetZoom(&n, &d);
    // The record holds the points drawn through, not the ink: wide pens (with mitred
    // corners), round-off and smoothing reach past them.
    int pen = std::max(shape.Style().logpen.lopnWidth.x, 0);
    if (const auto* line2 = dynamic_cast<const Line2*>(&shape)) pen = std::max(pen, line2->logpenX.lopnWidth.x);
    // The margin does not shrink below the unscaled pen: a width of 4 gives 8 + 3 = 11 at zoom
    // 2/1, but 4 + 3 = 7 at zoom 1/4.
    const int reach = std::max(MulDiv(pen, n, d), pen) + 3;
    // The added 1 turns the last recorded point into an exclusive right and bottom edge.
    box = RECT{box.left - reach, box.top - reach, box.right + reach + 1, box.bottom + reach + 1};
    CShapeSelection* sel = site.GetSelection();
    // Handles are drawn after the record is read, so their squares are added by calculation, with
    // 2 pixels to spare around them.
    if (sel && sel->showHandles && sel->Contains(&shape)) {
        const int count = const_cast<Shape&>(shape).GetHandleCount();
        const int h = HandleHalfSize + 2;
        for (int i = 1; i <= count; ++i) {
            DPoint p{0, 0};
            const_cast<Shape&>(shape).GetHandlePoint(&p, i);
            const int x = static_cast<int>(p.x * n / d), y = static_cast<int>(p.y * n / d);
            box.left = std::min<LONG>(box.left, x - h);
            box.top = std::min<LONG>(box.top, y - h);
            box.right = std::max<LONG>(box.right, x + h + 1);
            box.bottom = std::max<LONG>(box.bottom, y + h + 1);
        }
    }
    return box;
}

// Finds the box of a shape as it is now without touching the window, for instance where no earlier
// paint has noted it. It leaves the shape's painted record alone.
RECT MeasurePaintedBox(const Shape& shape)
{
    // Drawn where it shows nowhere: the library notes each point drawn through all the same.
    static wxBitmap* const canvas = new wxBitmap(1, 1, 24);
    wxMemoryDC dc(*canvas);
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.ResetBoundingBox();
    Shape& drawn = const_cast<Shape&>(shape);
    PainterOf(drawn).Draw(drawn, &dc, ShapePaint{});
    return PaintedBoxFromRecord(shape, &dc);
}

namespace {
// The box is in zoomed pixels and holds for this zoom alone, which is why the zoom is stored with
// it. The selection must not be null.
void notePainted(Shape& s, wxDC* dc, const CShapeSelection* selection)
{
    s.painted.box = PaintedBoxFromRecord(s, dc);
    s.painted.zoomNum = selection->zoomNum;
    s.painted.zoomDen = selection->zoomDen;
    s.painted.known = true;
}
} // namespace

// Serves three uses: the view's own paint, printing, and drawing with a font the caller chooses.
// Layer visibility, selection handles and the noting of painted boxes belong to the first alone.
void RenderLayerSet(CLayerSet& set, wxDC* dc, int useGivenFont, int fontPoints, int weight, double printScale)
{
    if (!set.selection || !dc || !dc->IsOk()) return;
    wxCoord cx, cy, cw, ch;
    dc->GetClippingBox(&cx, &cy, &cw, &ch);
    wxSize size = dc->GetSize();
    if ((cw <= 0 || ch <= 0) && (size.x <= 0 || size.y <= 0)) return;
    bool printing = printScale > 0 || dc->IsKindOf(wxCLASSINFO(wxPrinterDC));
    wxColour oldText = dc->GetTextForeground();
    std::unique_ptr<wxFont> labelFont;
    if (printing || useGivenFont) {
        InitScreenDpi();
        int points = useGivenFont ? fontPoints : LabelFontSize;
        const double scale = printScale > 0 ? printScale : 1.0;
        // Points become pixels at the screen's resolution and are then scaled: 9 points at 96 dpi
        // give 12, and a print scale of 2.5 makes that 30. The result is at least 1, as a font of
        // height 0 has no usable size.
        const int pixels = std::max(1, static_cast<int>(std::lround(MulDiv(points, ScreenDpiY, 72) * scale)));
        wxFontWeight w = wxFONTWEIGHT_NORMAL;
        if (useGivenFont && weight == 1) w = wxFONTWEIGHT_BOLD;
        if (useGivenFont && weight == 2) w = wxFONTWEIGHT_MAX;
        wxFont ui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        wxString face = ui.IsOk() ? ui.GetFaceName() : wxString(U16ToWide(TextDefaults.logfont.lfFaceName, 32));
        labelFont =
            std::make_unique<wxFont>(wxSize(0, pixels), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, w, false, face);
    }
    // Holds a bare pointer to labelFont, which therefore has to live until the last shape is
    // drawn; it is null on the view's own paint.
    const ShapePaint paint{useGivenFont, labelFont.get()};
    // On the view's own paint each shape's reach is noted for the paints of part of it.
    const bool noteReach = !printing && !useGivenFont;
    for (CLayer* l : set.layers) {
        if (!l->visible && !printing && !useGivenFont) continue;
        const ShapeNamingPass naming(l);
        for (Shape* s : l->shapes) {
            if (noteReach) dc->ResetBoundingBox();
            PainterOf(*s).Draw(*s, dc, paint);
            // Read before the handles are drawn, so the record holds the points of the shape
            // itself; the handles' reach is worked out separately.
            if (noteReach) notePainted(*s, dc, set.selection);
            if (!useGivenFont && !printing && set.selection->showHandles && set.selection->Contains(s))
                DrawShapeHandles(*s, dc);
        }
    }
    dc->SetTextForeground(oldText);
}

// The area is compared with the noted boxes as they stand, so it must be in the same logical
// pixels. The caller has to clip dc to it: shapes that touch it are drawn whole, and inverted
// handles outside it would be switched off.
void RenderLayerSetArea(CLayerSet& set, wxDC* dc, const RECT& area)
{
    if (!set.selection || !dc || !dc->IsOk()) return;
    wxColour oldText = dc->GetTextForeground();
    for (CLayer* l : set.layers) {
        if (!l->visible) continue;
        const ShapeNamingPass naming(l);
        for (Shape* s : l->shapes) {
            const Shape::PaintedExtent& p = s->painted;
            // A shape is passed over when its box was noted at the present zoom and lies fully
            // outside. Edges are exclusive: a box ending at 50 does not touch an area starting at
            // 50. With no record or another zoom it is drawn and noted anew.
            if (p.known && p.zoomNum == set.selection->zoomNum && p.zoomDen == set.selection->zoomDen &&
                (p.box.right <= area.left || p.box.left >= area.right || p.box.bottom <= area.top ||
                 p.box.top >= area.bottom))
                continue;
            dc->ResetBoundingBox();
            PainterOf(*s).Draw(*s, dc, ShapePaint{});
            notePainted(*s, dc, set.selection);
            if (set.selection->showHandles && set.selection->Contains(s)) DrawShapeHandles(*s, dc);
        }
    }
    dc->SetTextForeground(oldText);
}

// Builds the whole block in memory first, so a failed Serialize writes nothing to the file. The
// block goes to the current file position.
bool SaveLayerSetToFile(CLayerSet& set, wxFile* file)
{
    if (!file || !file->IsOpened()) return false;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(set.GetBlobSize()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!set.Serialize(buffer.data())) return false;
    return file->Write(buffer.data(), buffer.size()) == buffer.size();
}

// Reads the 36-byte head to learn the size, then the rest, and leaves the file just behind the
// block. Failed reads return false without a message, while short or inconsistent data shows one.
bool LoadLayerSetFromFile(CLayerSet& set, wxFile* file)
{
    if (!file || !file->IsOpened()) return false;
    std::uint8_t head[36];
    ssize_t got = file->Read(head, 36);
    if (got == wxInvalidOffset) return false;
    wxFileOffset position = file->Tell(), length = file->Length();
    if (position == wxInvalidOffset || length == wxInvalidOffset) return false;
    if (got < 36) {
        ShowDataErrorMessage();
        return false;
    }
    std::uint32_t size = LayerBlobSize(head);
    // The size is held against what the file still has before memory is taken for it: with 964
    // bytes left after the head, up to 1000 pass. Testing length against position first keeps the
    // difference from going negative before the cast.
    if (length < position || size < 36 || static_cast<unsigned long long>(length - position) + 36 < size) {
        ShowDataErrorMessage();
        return false;
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        ShowDataErrorMessage();
        return false;
    }
    std::memcpy(buffer.data(), head, 36);
    if (size > 36) {
        ssize_t rest = file->Read(buffer.data() + 36, size - 36);
        if (rest == wxInvalidOffset) return false;
        if (static_cast<std::uint32_t>(rest) < size - 36) {
            ShowDataErrorMessage();
            return false;
        }
    }
    // GUID and digest are checked in there, with messages of their own, so a failure needs none
    // here.
    return set.Deserialize(buffer.data(), buffer.size());
}
