// Value texts of shapes, their result rows and property items, and the pen and fill edits.
#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Shape.h"
#include "measure/Units.h"

#include <cstdlib>
#include <cwctype>

namespace {
std::wstring valF1(double v) { return FormatWide(ValueFormat(0), v); }
std::wstring valF2(double x, double y) { return FormatWide(ValueFormat(1), x, y); }
std::wstring valF3(double a, double b) { return FormatWide(ValueFormat(2), a, b); }
bool valSet(std::wstring& out, bool ok, const std::wstring& text)
{
    out = ok ? text : std::wstring();
    return ok;
}
const std::wstring& valNA()
{
    static const std::wstring na = L"NA";
    return na;
}
} // namespace

bool Shape::FormatArea(std::wstring& out)
{
    double two[2], a;
    if (GetTwoAreas(two)) return valSet(out, true, valF3(two[0], two[1]));
    bool ok = GetArea(&a);
    return valSet(out, ok, ok ? valF1(a) : L"");
}

bool Shape::FormatPerimeter(std::wstring& out)
{
    double second, p = 0;
    if (GetSecondLength(&second)) {
        GetPerimeter(&p);
        return valSet(out, true, valF3(p, second));
    }
    bool ok = GetPerimeter(&p);
    return valSet(out, ok, ok ? valF1(p) : L"");
}

bool Shape::FormatAngleIn(std::wstring& out, int angleUnit)
{
    double f = AngleUnitFactor(angleUnit), second, a = 0;
    if (GetSecondAngle(&second)) {
        GetAngle(&a);
        return valSet(out, true, valF3(a * f, second * f));
    }
    bool ok = GetAngle(&a);
    return valSet(out, ok, ok ? valF1(a * f) : L"");
}

bool Shape::FormatAngle(std::wstring& out) { return FormatAngleIn(out, AngleUnit); }

bool Shape::FormatRadius(std::wstring& out)
{
    double two[2], r;
    if (GetTwoRadii(two)) return valSet(out, true, valF3(two[0], two[1]));
    bool ok = GetRadius(&r);
    return valSet(out, ok, ok ? valF1(r) : L"");
}

bool Shape::FormatDiameter(std::wstring& out)
{
    double two[2], r;
    if (GetTwoRadii(two)) return valSet(out, true, valF3(2 * two[0], 2 * two[1]));
    bool ok = GetRadius(&r);
    return valSet(out, ok, ok ? valF1(2 * r) : L"");
}

#define SHAPE_F1_TEXT(fn, getter)                                                                                      \
    bool Shape::fn(std::wstring& out)                                                                                  \
    {                                                                                                                  \
        double v;                                                                                                      \
        bool ok = getter(&v);                                                                                          \
        return valSet(out, ok, ok ? valF1(v) : L"");                                                                   \
    }
SHAPE_F1_TEXT(FormatDistance, GetDistance)
SHAPE_F1_TEXT(FormatWidth, GetWidth)
SHAPE_F1_TEXT(FormatHeight, GetHeight)
SHAPE_F1_TEXT(FormatEccentricity, GetEccentricity)
SHAPE_F1_TEXT(FormatMeanSegmentLength, GetMeanSegmentLength)
#undef SHAPE_F1_TEXT

#define SHAPE_F2_TEXT(fn, getter)                                                                                      \
    bool Shape::fn(std::wstring& out)                                                                                  \
    {                                                                                                                  \
        DPoint p;                                                                                                      \
        bool ok = getter(&p);                                                                                          \
        return valSet(out, ok, ok ? valF2(p.x, p.y) : L"");                                                            \
    }
SHAPE_F2_TEXT(FormatKeyPointA, GetKeyPointA)
SHAPE_F2_TEXT(FormatKeyPointB, GetKeyPointB)
SHAPE_F2_TEXT(FormatCenter, GetCenter)
#undef SHAPE_F2_TEXT

bool Shape::FormatSegmentLength(std::wstring& out, int index)
{
    double v;
    bool ok = GetSegmentLength(index, &v);
    return valSet(out, ok, ok ? valF1(v) : L"");
}

bool Shape::FormatVertexAngle(std::wstring& out, int index)
{
    double v;
    bool ok = GetVertexAngle(index, &v);
    return valSet(out, ok, ok ? valF1(v * AngleUnitFactor(AngleUnit)) : L"");
}

void Shape::AddLabelModeItem(MeasureResults* r) { r->AddPropertyPair(17, GetKind(), label); }

void Shape::AddPenItems(MeasureResults* r, COLORREF defaultColor)
{
    r->AddPropertyTriple(1, logpen.lopnWidth.x, 0, 8);
    r->AddPropertyPair(2, static_cast<std::int32_t>(logpen.lopnColor), static_cast<std::int32_t>(defaultColor));
    r->AddPropertyTriple(3, static_cast<std::int32_t>(logpen.lopnStyle), 0, 4);
}

void Shape::AddBrushItems(MeasureResults* r, COLORREF defaultColor)
{
    r->AddPropertyValue(4, bBrush);
    r->AddPropertyPair(5, static_cast<std::int32_t>(logbrush.lbColor), static_cast<std::int32_t>(defaultColor));
}

void Shape::AddWidthRow(MeasureResults* r)
{
    int v = std::abs(bounds.right - bounds.left);
    r->AddRow(MeasureString("ids_width"), IsCalibrated() ? valF1(v / GetUnitScale()) : FormatWide(L"%d", v), ColWidth);
}

void Shape::AddHeightRow(MeasureResults* r)
{
    int v = std::abs(bounds.bottom - bounds.top);
    r->AddRow(MeasureString("ids_height"), IsCalibrated() ? valF1(v / GetUnitScale()) : FormatWide(L"%d", v),
              ColHeight);
}

void Shape::AddPositionRow(MeasureResults* r, const std::wstring& rowName, POINT p)
{
    double s = GetUnitScale();
    r->AddRow(rowName, IsCalibrated() ? valF2(p.x / s, p.y / s) : FormatWide(L"(%d, %d)", p.x, p.y), ColPosition);
}

void Shape::AddPointRow(MeasureResults* r, const std::wstring& rowName, DPoint p)
{
    double s = IsCalibrated() ? GetUnitScale() : 1.0;
    r->AddRow(rowName, valF2(p.x / s, p.y / s), ColIntersection);
}

void Shape::AddAreaRow(MeasureResults* r)
{
    std::wstring t;
    r->AddRow(MeasureString("ids_sheet4"), FormatArea(t) ? t : valNA(), ColArea);
}

void Shape::AddPerimeterRow(MeasureResults* r, const std::wstring& rowName)
{
    std::wstring t;
    r->AddRow(rowName, FormatPerimeter(t) ? t : valNA(), ColLength);
}

void Shape::AddLastSegmentRow(MeasureResults* r, const std::wstring& rowName)
{
    double v;
    r->AddRow(rowName, GetSegmentLength(-1, &v) ? valF1(v) : valNA(), ColSegmentLength);
}

void Shape::AddSegmentLengthsRow(MeasureResults* r, const std::wstring& rowName)
{
    double v;
    r->AddRow(rowName, GetSegmentLength(0, &v) ? valF1(v) + L", ..." : valNA(), ColSegmentLengths);
}

void Shape::AddVertexAnglesRow(MeasureResults* r)
{
    std::wstring t;
    r->AddRow(MeasureString("ids_angle"), FormatVertexAngle(t, 0) ? t + L", ..." : valNA(), ColVertexAngles);
}

void Shape::AddMeanSegmentLengthRow(MeasureResults* r, const std::wstring& rowName)
{
    std::wstring t;
    r->AddRow(rowName, FormatMeanSegmentLength(t) ? t : valNA(), ColMeanLength);
}

void Shape::AddMeanVertexAngleRow(MeasureResults* r)
{
    double v;
    r->AddRow(MeasureString("ids_avgang"), GetMeanVertexAngle(&v) ? valF1(v * AngleUnitFactor(AngleUnit)) : valNA(),
              ColMeanAngle);
}

void Shape::AddSegmentLengthStdDevRow(MeasureResults* r)
{
    double v;
    r->AddRow(MeasureString("ids_starddev"), GetSegmentLengthStdDev(&v) ? valF1(v) : valNA(), ColStdDev);
}

void Shape::AddVertexAngleStdDevRow(MeasureResults* r)
{
    double v;
    r->AddRow(MeasureString("ids_starddev"), GetVertexAngleStdDev(&v) ? valF1(v * AngleUnitFactor(AngleUnit)) : valNA(),
              ColStdDev);
}

void Shape::AddAngleRows(MeasureResults* r)
{
    std::wstring t;
    std::wstring base = MeasureString("ids_angle");
    if (!ShowAllAngle) {
        r->AddRow(base, FormatAngle(t) ? t : valNA(), ColAngle);
        return;
    }
    static const char* const keys[3] = {"ids_angle0", "ids_angle1", "ids_angle2"};
    for (int u = 0; u < 3; ++u) {
        // Unit 0 is radians, whatever factor FormatAngleIn gives other codes.
        bool ok = FormatAngleIn(t, u == 0 ? 0 : u);
        r->AddRow(FormatWide(L"%ls (%ls)", base.c_str(), MeasureString(keys[u]).c_str()), ok ? t : valNA(), ColAngle);
    }
}

void Shape::AddCenterRow(MeasureResults* r, const std::wstring& rowName)
{
    std::wstring t;
    r->AddRow(rowName, FormatCenter(t) ? t : valNA(), ColPoint);
}

void Shape::AddDiameterRow(MeasureResults* r)
{
    std::wstring t;
    r->AddRow(MeasureString("ids_sheet3"), FormatDiameter(t) ? t : valNA(), ColDiameter);
}

void Shape::AddRadiusRow(MeasureResults* r)
{
    std::wstring t;
    r->AddRow(MeasureString("ids_radius"), FormatRadius(t) ? t : valNA(), ColRadius);
}

void Shape::AddDistanceRow(MeasureResults* r)
{
    double v;
    r->AddRow(MeasureString("ids_sheet9"), GetDistance(&v) ? valF1(v) : valNA(), ColDistance);
}

bool Shape::ApplyPenItem(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    bool changed = false;
    switch (item->id) {
    case 1:
        if (v != logpen.lopnWidth.x) {
            InvalidateView();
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
        NotifyChanged(LayerEventShapeStyle);
        InvalidateView();
    }
    return true;
}

bool Shape::ApplyBrushItem(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    bool changed = false;
    if (item->id == 4) {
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
        NotifyChanged(LayerEventShapeStyle);
        InvalidateView();
    }
    return true;
}

std::wstring IndexedLabel(const char* key, int n) { return FormatWide(L"%ls.%d", MeasureString(key).c_str(), n); }

std::wstring ShortenText(const std::wstring& text, bool trim)
{
    std::wstring t = text;
    if (trim) {
        std::size_t b = 0, e = t.size();
        while (b < e && std::iswspace(t[b])) ++b;
        while (e > b && std::iswspace(t[e - 1])) --e;
        t = t.substr(b, e - b);
    }
    if (t.empty()) return L"...";
    // Lengths count UTF-16 units, as stored.
    auto units = [](wchar_t c) { return static_cast<char32_t>(c) >= 0x10000 ? 2 : 1; };
    std::size_t n = 0;
    for (wchar_t c : t) n += units(c);
    if (n <= 4) return t;
    return std::wstring(1, t[0]) + L"...";
}

void AddSlopeRow(MeasureResults* r, POINT d)
{
    std::wstring v;
    if (d.y == 0)
        v = valF1(0.0);
    else if (d.x == 0)
        v = valNA();
    else
        v = valF1(-(static_cast<double>(d.y) / d.x));
    r->AddRow(MeasureString("ids_slope"), v, ColSlope);
}
