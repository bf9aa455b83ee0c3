// The painters found by kind, and what the painters of every class share: the label.
#include "measure/ShapePainter.h"

#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Line2.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "measure/Poly.h"
#include "measure/Rect.h"
#include "measure/Scalebar.h"
#include "measure/ShapePainters.h"
#include "measure/Text.h"

#include <wx/dc.h>
#include <wx/font.h>

#include <cstdio>
#include <cstdlib>

// A kind added to ShapeKind without a painter here fails the build.
#pragma GCC diagnostic error "-Wswitch"

const ShapePainter* PainterOfKind(int kind)
{
    // Function-local statics are built on the first call and live until the program ends, so
    // callers may keep the pointers and must not delete them. One object serves all shapes of its
    // kinds; the painters hold no data of their own.
    static const PointPainter point;
    static const AnglePainter angle;
    static const RectPainter rect;
    static const PolyPainter poly;
    static const TextPainter text;
    static const Line2Painter line2;
    static const CirclePainter circle;
    static const ScalebarPainter scalebar;
    // The switch has no default on purpose: with one, -Wswitch would no longer report a kind that
    // lacks a case.
    switch (static_cast<ShapeKind>(kind)) {
    case KindPoint:
        return &point;
    case KindAngle:
        return &angle;
    case KindLine:
    case KindRectangle:
    case KindEllipse:
    case KindArrow:
        return &rect;
    case KindPolygon:
    case KindCurve:
    case KindMultiCurve:
    case KindMultiLine:
        return &poly;
    case KindText:
        return &text;
    case KindParallel:
    case KindPerpendicular:
    case KindTwoParallels:
        return &line2;
    case KindCircle:
    case KindArc:
    case KindAnnulus:
    case KindTwoCircles:
        return &circle;
    case KindScalebar:
        return &scalebar;
    }
    // Reached by codes that match no case, since the cast accepts numbers that are not
    // enumerators.
    return nullptr;
}

// By the record's code, which names the shape's class for every shape (a rectangle of an
// unknown sub-kind has no kind but is still a rectangle).
const ShapePainter& PainterOf(const Shape& shape)
{
    const ShapePainter* painter = PainterOfKind(shape.streamCode);
    // The code and the object's real class must agree. Without the Draws test, a wrong code would
    // hand the shape to a painter written for another class.
    if (!painter || !painter->Draws(shape)) {
        std::fprintf(stderr, "pellimo: no painter for a shape of code %d\n", static_cast<int>(shape.streamCode));
        std::fflush(stderr);
        std::abort();
    }
    return *painter;
}

// DrawLabel decides what is shown, Compose or GetName supplies the text, and GetLabelAnchor
// supplies the place. A combined label is one text; otherwise the name and the value texts are
// drawn separately.
void ShapePainter::DrawLabel(Shape& self, wxDC* dc, const ShapePaint& paint) const
{
    if (!((LabelName && self.IsNameShown()) || self.IsValueShown())) return;
    const wxFont* font = paint.labelFont ? paint.labelFont : LabelFont;
    if (!font) return;
    // Restored at the end. The early returns stand before this line, so they leave the DC's font
    // alone.
    wxFont oldFont = dc->GetFont();
    dc->SetFont(*font);
    dc->SetTextForeground(wxColour(GetRValue(LabelColor), GetGValue(LabelColor), GetBValue(LabelColor)));
    POINT anchor{0, 0};
    if (self.IsLabelCombined()) {
        std::wstring text;
        if (self.Label().Compose(self, text)) {
            // The code is the text's alignment at the anchor; 0 means there is no place for the
            // label, and it is left out.
            int code = self.GetLabelAnchor(&anchor);
            if (code != 0) DrawLabelText(self.Site(), dc, text, anchor, code, paint.plain);
        }
    } else {
        std::wstring n;
        if (LabelName && self.IsNameShown() && self.GetName(n)) {
            int code = self.GetLabelAnchor(&anchor);
            if (code != 0) DrawLabelText(self.Site(), dc, n, anchor, code, paint.plain);
        }
        // The 0 is layoutOnly, so the texts are drawn and not just laid out. Values do not depend
        // on LabelName, which governs names.
        if (self.IsValueShown()) DrawValueTexts(self, dc, 0, paint.plain);
    }
    dc->SetFont(oldFont);
}

// Makes the same choices as DrawLabel, so a change to one belongs in the other too. The format is
// LabelFormat throughout: this path takes no ShapePaint and so no replacement font.
void ShapePainter::DrawLabelD2D(Shape& self, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    if (!((LabelName && self.IsNameShown()) || self.IsValueShown())) return;
    if (!LabelFormat) return;
    POINT anchor{0, 0};
    if (self.IsLabelCombined()) {
        std::wstring text;
        if (self.Label().Compose(self, text)) {
            int code = self.GetLabelAnchor(&anchor);
            if (code != 0) DrawLabelTextD2D(self.Site(), gc, brush, LabelFormat, text, anchor, code, plain);
        }
    } else {
        std::wstring n;
        if (LabelName && self.IsNameShown() && self.GetName(n)) {
            int code = self.GetLabelAnchor(&anchor);
            if (code != 0) DrawLabelTextD2D(self.Site(), gc, brush, LabelFormat, n, anchor, code, plain);
        }
        if (self.IsValueShown()) DrawValueTextsD2D(self, gc, brush, 0, plain);
    }
}
