/*
 * Formats, measures, hit-tests, stores and edits a bar that stands for a physical length or a
 * count of pixels. A positive lengthPixels takes precedence; otherwise lengthMetres is turned into
 * pixels by the layer set's calibration, and BarLength gives 0 when neither works. The geometry
 * hangs on one anchor, the top-left of bounds, around which GetBarRect and textRect build the
 * rectangles that HitTest and IntersectsRect test. The text's size reaches them through textWidth
 * and textHeight, which drawing fills in. Write, Read and GetStreamSize share one field layout and
 * must change together, as must AddResultRows and ApplyProperty.
 */
#include "measure/Scalebar.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"
#include "win/ScreenDpi.h"

#include <cwchar>

#include <algorithm>
#include <cmath>
#include <memory>

// The text needs a fractional part: "1.50" becomes "1.5" and "2.00" becomes "2", but a bare "100"
// would shrink to "1".
void TrimTrailingZeros(std::wstring& t)
{
    while (!t.empty() && t.back() == L'0') t.pop_back();
    if (!t.empty() && t.back() == DecimalSeparator) t.pop_back();
}

// A value below 1 is scaled up by tens until it reaches 1, formatted, and then written behind the
// zeros that the scaling removed. So 0.00123 becomes 1.23 in three steps, loses its separator to
// give "123", and comes out as "0.", two zeros and "123". Small lengths keep their leading digits
// this way instead of printing as "0.00".
void FormatScaleBarNumber(std::wstring& out, double metres)
{
    out.clear();
    int u = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? CurrentUnit : 0;
    double factor = UnitTable[u].factor;
    const double e = MeasureEpsilon;
    // Written as negated comparisons so that a NaN factor or length also leaves the text empty.
    if (!(factor > e) || !(metres > e)) return;
    double v = metres * factor;
    int i = 0;
    // The epsilon lets a product that falls a rounding error short of 1 count as 1 and saves it a
    // needless step.
    while (v + e < 1 && i < 400) {
        v *= 10;
        ++i;
    }
    const wchar_t* format = Decimals > 2 ? ValueFormat(0) : L"%.2f";
    std::wstring s = FormatWide(format, v + e);
    // Rounding can carry the scaled value up to 10 (0.9999 prints as "10.00"); one
    // step less of scaling then prints it as "1" at the right magnitude.
    if (i > 0 && std::wcstod(s.c_str(), nullptr) >= 10.0) {
        v /= 10;
        --i;
        s = FormatWide(format, v + e);
    }
    // The C runtime prints '.', the settings may show another separator.
    std::replace(s.begin(), s.end(), L'.', DecimalSeparator);
    TrimTrailingZeros(s);
    if (i == 0) {
        out = s;
        return;
    }
    auto sep = s.find(DecimalSeparator);
    if (sep != std::wstring::npos) s.erase(sep, 1);
    out = L"0";
    out += DecimalSeparator;
    // One of the i steps brought the first digit in front of the separator, so i - 1 zeros are
    // due: 0.05 takes two steps and gets one zero.
    out += std::wstring(static_cast<std::size_t>(i - 1), L'0');
    out += s;
}

Scalebar::Scalebar() : Shape(15)
{
    orientation = static_cast<std::uint32_t>(ScalebarDefaults.rotate);
    fontSize = ScalebarDefaults.fontSize;
    textColor = ScalebarDefaults.color;
    backColor = ScalebarDefaults.bkColor;
    // Bits 2, 4 and 8 hold the font weight and one of them is set here; WeightChoice reads them
    // back as 0, 1 and 2. Bit 1 means no background box.
    std::uint32_t weightBit = ScalebarDefaults.fnWeight == 1 ? 4 : ScalebarDefaults.fnWeight == 2 ? 8 : 2;
    flags = (ScalebarDefaults.bkMode != 0 ? 1u : 0u) | weightBit;
    Style().logpen.lopnStyle = PS_SOLID;
    Style().logpen.lopnWidth.x = ScalebarDefaults.logpen.lopnWidth.x;
    Style().logpen.lopnColor = ScalebarDefaults.logpen.lopnColor;
}

// ~Shape makes the same call, but by then virtual calls no longer reach this class; here the
// holders still see a whole Scalebar.
Scalebar::~Scalebar() { DetachShapeFromTools(this); }

// The metre length is rounded to the nearest pixel: 0.0001 m at a calibration of 1000000 gives
// 100.5 before the cast and 100 after it. A length under half a pixel fails the lower limit and
// gives 0, which the callers take as no bar.
int Scalebar::BarLength() const
{
    if (lengthPixels > 0) return lengthPixels;
    CLayerSet* set = Site().GetLayerSet();
    if (lengthMetres > 0 && set && set->calibration > MeasureEpsilon) {
        // The bar's ends are found by adding its length to a file coordinate in 32 bits: a
        // length from metres is held to what a length in pixels read from a file may be.
        double a = lengthMetres * set->calibration + 0.5;
        // Tested as a double, because casting a value outside the range of int is undefined; NaN
        // fails both comparisons.
        if (a >= 1 && a <= MaxFileCoordinate) return static_cast<int>(a);
    }
    return 0;
}

// The text is left empty whenever this returns false, so AddResultRows can use it without looking
// at the result.
bool Scalebar::GetText(std::wstring& out) const
{
    out.clear();
    if (lengthPixels > 0) {
        out =
            FormatWide(L"%u%ls", static_cast<unsigned>(lengthPixels), U16ToWide(UnitTable[0].abbreviation, 16).c_str());
        return true;
    }
    int u = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? CurrentUnit : 0;
    CLayerSet* set = Site().GetLayerSet();
    if (lengthMetres > 0 && set && set->calibration > MeasureEpsilon && UnitTable[u].factor > 0) {
        FormatScaleBarNumber(out, lengthMetres);
        if (out.empty()) return false;
        out += U16ToWide(UnitTable[u].abbreviation, 16);
        return true;
    }
    return false;
}

// A pixel bar reports its length while the image is uncalibrated and fails once it is calibrated.
// A metre bar reports metres times the unit's factor, so 0.002 m at a factor of 1000 gives 2. In
// unit slot 0 it reports BarLength, and succeeds even when that is 0.
bool Scalebar::GetPerimeter(double* out)
{
    int u = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? CurrentUnit : 0;
    bool inPixels = !Site().IsCalibrated();
    if (lengthPixels >= 1) {
        if (!inPixels) return false;
        *out = lengthPixels;
        return true;
    }
    if (u != 0) {
        if (!Site().IsCalibrated() || !(UnitTable[u].factor > 0)) return false;
        *out = lengthMetres * UnitTable[u].factor;
        return true;
    }
    *out = BarLength();
    return true;
}

// Three colours can rule out at most three greys, so the loop returns by g = 3. With black text on
// RGB(1, 1, 1) and a red pen the result is RGB(2, 2, 2).
COLORREF Scalebar::KeyColour() const
{
    for (int g = 0; g < 255; ++g) {
        COLORREF c = RGB(g, g, g);
        if (c != textColor && c != backColor && c != Style().logpen.lopnColor) return c;
    }
    return RGB(255, 255, 255);
}

// The anchor is the middle of the bar, and half a pen width is added at each side. Length 100 and
// width 4 at (200, 50) give 148, 48, 252, 52 when horizontal. The far end is counted as -h + a
// rather than +h so that an odd length keeps its last pixel.
bool Scalebar::GetBarRect(RECT* out) const
{
    int a = BarLength();
    if (a <= 0) return false;
    int x = bounds.left, y = bounds.top, T = Style().logpen.lopnWidth.x, h = a / 2;
    if (DrawnOrientation() == 0 || DrawnOrientation() == 2)
        *out = RECT{x - h - T / 2, y - T / 2, x - h + T / 2 + a, y + T / 2};
    else
        *out = RECT{x - T / 2, y - h - T / 2, x + T / 2, y - h + T / 2 + a};
    return true;
}

// textWidth and textHeight are in zoomed pixels, so they are scaled back by d / n: a width of 80
// at zoom 2/1 covers 40 image pixels. Width and height swap axes for the upright orientations 1
// and 3. False until a drawing or Clone has set both sizes.
bool Scalebar::textRect(RECT* out) const
{
    if (textWidth <= 0 || textHeight <= 0) return false;
    int n, d;
    Site().GetZoom(&n, &d);
    int w = MulDiv(textWidth, d, n), h = MulDiv(textHeight, d, n);
    int x = bounds.left, y = bounds.top, T = Style().logpen.lopnWidth.x;
    switch (DrawnOrientation()) {
    case 2:
        *out = RECT{x - w / 2, y + T, x - w / 2 + w, y + T + h};
        break;
    case 1:
        *out = RECT{x + T, y - w / 2, x + T + h, y - w / 2 + w};
        break;
    case 3:
        *out = RECT{x - T - h, y - w / 2, x - T, y - w / 2 + w};
        break;
    default:
        *out = RECT{x - w / 2, y - T - h, x - w / 2 + w, y - T};
        break;
    }
    return true;
}

bool Scalebar::HitTest(POINT p)
{
    RECT bar;
    if (!GetBarRect(&bar)) return false;
    RECT text;
    bool hasText = textRect(&text);
    bool along = DrawnOrientation() == 0 || DrawnOrientation() == 2;
    int m = ScreenLengthX(3), T = Style().logpen.lopnWidth.x;
    // Without a background box, just the bar's frame and the text can be hit; with one, the whole
    // area that encloses them counts.
    if (flags & 1) return Site().HitTests().Frame(bar, p) || (hasText && Site().HitTests().Box(text, p));
    RECT box{bar.left - m - T / 2, bar.top - m - T / 2, bar.right + m + T / 2, bar.bottom + m + T / 2};
    if (hasText) {
        RECT t = NormalizedRect(text);
        if (along)
            t.left -= m, t.right += m;
        else
            t.top -= m, t.bottom += m;
        box = BoundingUnion(box, t);
    }
    return Site().HitTests().Box(box, p);
}

// Despite the name, the bar and its text must lie wholly inside the rectangle; a partial overlap
// gives false.
bool Scalebar::IntersectsRect(const RECT& rect)
{
    RECT bar;
    if (!GetBarRect(&bar)) return false;
    RECT band = NormalizedRect(rect);
    int T = Style().logpen.lopnWidth.x, m = (flags & 1) ? 0 : ScreenLengthX(3);
    RECT b{bar.left - T / 2 - m, bar.top - T / 2 - m, bar.right + T / 2 + m, bar.bottom + T / 2 + m};
    auto inside = [&](const RECT& r) {
        return r.left >= band.left && r.right <= band.right && r.top >= band.top && r.bottom <= band.bottom;
    };
    if (!inside(b)) return false;
    RECT t;
    if (textRect(&t)) {
        t = NormalizedRect(t);
        if (DrawnOrientation() == 0 || DrawnOrientation() == 2)
            t.left -= m, t.right += m;
        else
            t.top -= m, t.bottom += m;
        if (!inside(t)) return false;
    }
    return true;
}

// Replaces the base class's eight handles, since the length is changed by dialog or by property
// and not by dragging.
int Scalebar::GetHandleCount() { return 0; }

// The measured text size is copied too, so the clone's text can be hit before its first drawing.
// With a null layer the new shape is in no layer's list and is left to the caller.
Shape* Scalebar::Clone(CLayer* layer)
{
    auto* s = new Scalebar();
    s->CopyFrom(*this);
    s->Label().rect = Label().rect;
    s->fontSize = fontSize;
    s->textColor = textColor;
    s->backColor = backColor;
    s->lengthMetres = lengthMetres;
    s->lengthPixels = lengthPixels;
    s->orientation = orientation;
    s->flags = flags;
    s->textWidth = textWidth;
    s->textHeight = textHeight;
    if (layer) layer->AddShape(s);
    return s;
}

bool Scalebar::Write(StreamWriter& out, int ox, int oy)
{
    Shape::Write(out, ox, oy);
    out.i32(fontSize);
    out.u32(textColor);
    out.u32(backColor);
    out.f64(lengthMetres);
    out.i32(lengthPixels);
    out.u32(flags);
    out.u32(orientation);
    return true;
}

// The fields go into locals first, so a short record leaves this class's own members alone, though
// Shape::Read has by then replaced the common part. Before version 7 no orientation is stored and
// the current one stays.
bool Scalebar::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    std::int32_t fs = in.i32();
    COLORREF tc = in.u32(), bc = in.u32();
    double metres = in.f64();
    const std::int32_t px = ClampFileCoordinate(in.i32());
    std::uint32_t f = in.u32();
    if (!in.ok()) return false;
    std::uint32_t o = orientation;
    if (version >= 7) {
        o = in.u32();
        if (!in.ok()) return false;
    }
    fontSize = fs;
    textColor = tc;
    backColor = bc;
    lengthMetres = metres;
    lengthPixels = px;
    flags = f;
    orientation = o; // kept as stored; drawing treats values above 3 as 0
    return true;
}

// The 32 bytes are six 4-byte fields and one 8-byte double, as Write emits them.
int Scalebar::GetStreamSize() { return CommonPartSize + 32; }

bool Scalebar::AddResultRows(MeasureResults* r)
{
    if (r->requestFlags & 1) {
        r->AddPropertyTriple(1, Style().logpen.lopnWidth.x, 2, 64);
        r->AddPropertyPair(2, static_cast<std::int32_t>(Style().logpen.lopnColor),
                           static_cast<std::int32_t>(ScalebarDefaults.logpen.lopnColor));
        r->AddPropertyTriple(18, fontSize, 4, 144);
        r->AddPropertyTriple(22, WeightChoice(), 0, 2);
        r->AddPropertyPair(9, static_cast<std::int32_t>(textColor), static_cast<std::int32_t>(ScalebarDefaults.color));
        r->AddPropertyValue(21, static_cast<std::int32_t>(flags & 1));
        r->AddPropertyPair(20, static_cast<std::int32_t>(backColor),
                           static_cast<std::int32_t>(ScalebarDefaults.bkColor));
        r->AddPropertyTriple(26, static_cast<std::int32_t>(orientation), 0, 3);
        std::wstring t;
        GetText(t);
        r->AddPropertyText(19, t);
    }
    if (r->requestFlags & 2) r->AddPoint(MeasureString("ids_sheet7").c_str(), POINT{bounds.left, bounds.top});
    return true;
}

// Left and right, like top and bottom, are set together to keep bounds a single point. The base
// version would move one corner and stretch it.
bool Scalebar::SetPointFromProperty(int index, const POINT& edited, int axis)
{
    if (index != 0) return false;
    bool isX = axis == 'X' || axis == 'x';
    LONG v = isX ? edited.x : edited.y;
    LONG& cur = isX ? bounds.left : bounds.top;
    if (v != cur) {
        Site().InvalidateView();
        if (isX)
            bounds.left = bounds.right = v;
        else
            bounds.top = bounds.bottom = v;
    }
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
    return true;
}

bool Scalebar::ApplyProperty(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    bool changed = true;
    switch (item->id) {
    case 9:
        changed = static_cast<COLORREF>(v) != textColor;
        textColor = static_cast<COLORREF>(v);
        break;
    case 18:
        changed = v != fontSize;
        fontSize = v;
        break;
    case 20:
        changed = static_cast<COLORREF>(v) != backColor;
        backColor = static_cast<COLORREF>(v);
        break;
    case 26:
        changed = static_cast<std::uint32_t>(v) != orientation;
        orientation = static_cast<std::uint32_t>(v);
        break;
    case 21: {
        std::uint32_t f = v ? (flags | 1u) : (flags & ~1u);
        changed = f != flags;
        flags = f;
        break;
    }
    case 22: {
        // 14 masks all three weight bits, so exactly one is set afterwards: flags 5 with v = 2
        // becomes 1 and then 9.
        std::uint32_t f = (flags & ~14u) | (v == 1 ? 4u : v == 2 ? 8u : 2u);
        changed = f != flags;
        flags = f;
        break;
    }
    default:
        // Pen items return from here and so skip the notification below.
        return Style().ApplyPenItem(item, *this);
    }
    if (changed) {
        Site().NotifyChanged(LayerEventShapeStyle);
        Site().InvalidateView();
    }
    return true;
}
