/*
 * Stores a shape's pen and fill as a fixed run of 32-bit fields and exchanges the same values with
 * a property list. Write and Read must keep one field order. The item numbers given out by the Add
 * methods are the ones the Apply methods switch on, so both sides change together. An accepted
 * edit goes into the fields first, and then the shape's site is notified and repainted.
 */
#include "measure/ShapeStyle.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/Shape.h"

// Nine fields of four bytes make the 36 of StreamSize; a field added here must be added to Read
// and to that constant.
void ShapeStyle::Write(StreamWriter& out) const
{
    out.i32(bPen);
    out.u32(logpen.lopnStyle);
    out.i32(logpen.lopnWidth.x);
    out.i32(logpen.lopnWidth.y);
    out.u32(logpen.lopnColor);
    out.i32(bBrush);
    out.u32(logbrush.lbStyle);
    out.u32(logbrush.lbColor);
    out.u32(static_cast<std::uint32_t>(logbrush.lbHatch));
}

void ShapeStyle::Read(StreamReader& in)
{
    bPen = in.i32();
    logpen.lopnStyle = in.u32();
    logpen.lopnWidth = ReadFilePoint(in);
    logpen.lopnColor = in.u32();
    bBrush = in.i32();
    logbrush.lbStyle = in.u32();
    logbrush.lbColor = in.u32();
    logbrush.lbHatch = in.u32();
}

void ShapeStyle::AddPenItems(MeasureResults* r, COLORREF defaultColor) const
{
    r->AddPropertyTriple(1, logpen.lopnWidth.x, 0, 8);
    r->AddPropertyPair(2, static_cast<std::int32_t>(logpen.lopnColor), static_cast<std::int32_t>(defaultColor));
    r->AddPropertyTriple(3, static_cast<std::int32_t>(logpen.lopnStyle), 0, 4);
}

void ShapeStyle::AddBrushItems(MeasureResults* r, COLORREF defaultColor) const
{
    r->AddPropertyValue(4, bBrush);
    r->AddPropertyPair(5, static_cast<std::int32_t>(logbrush.lbColor), static_cast<std::int32_t>(defaultColor));
}

// True means the item number was recognised, even if the value was equal and nothing was
// announced. Width edits touch only lopnWidth.x.
bool ShapeStyle::ApplyPenItem(const PropertyItem* item, Shape& shape)
{
    std::int32_t v = item->payload.words[0];
    bool changed = false;
    switch (item->id) {
    case 1:
        if (v != logpen.lopnWidth.x) {
            // The old width's extent is repainted too.
            shape.Site().InvalidateView();
            logpen.lopnWidth.x = v;
            changed = true;
        }
        break;
    case 2:
        if (static_cast<COLORREF>(v) != logpen.lopnColor) {
            logpen.lopnColor = static_cast<COLORREF>(v);
            changed = true;
        }
        break;
    case 3:
        if (static_cast<UINT>(v) != logpen.lopnStyle) {
            logpen.lopnStyle = static_cast<UINT>(v);
            changed = true;
        }
        break;
    default:
        return false;
    }
    if (changed) {
        shape.Site().NotifyChanged(LayerEventShapeStyle);
        shape.Site().InvalidateView();
    }
    return true;
}

bool ShapeStyle::ApplyBrushItem(const PropertyItem* item, Shape& shape)
{
    std::int32_t v = item->payload.words[0];
    bool changed = false;
    if (item->id == 4) {
        // Flags are compared as truth values: with bBrush 1, an incoming 5 is no change and sends
        // no notification.
        if ((v != 0) != (bBrush != 0)) {
            bBrush = v ? 1 : 0;
            changed = true;
        }
    } else if (item->id == 5) {
        if (static_cast<COLORREF>(v) != logbrush.lbColor) {
            logbrush.lbColor = static_cast<COLORREF>(v);
            changed = true;
        }
    } else {
        return false;
    }
    if (changed) {
        shape.Site().NotifyChanged(LayerEventShapeStyle);
        shape.Site().InvalidateView();
    }
    return true;
}
