// Value texts of shapes, their result rows, and the means and spreads of their segments and angles.
#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Shape.h"
#include "measure/Units.h"

#include <cmath>

#include <cstdlib>
#include <cwctype>

namespace {
// The number of values passed must match what the chosen ValueFormat expects: one for 0, two for 1
// and 2.
std::wstring valF1(double v) { return FormatWide(ValueFormat(0), v); }
std::wstring valF2(double x, double y) { return FormatWide(ValueFormat(1), x, y); }
std::wstring valF3(double a, double b) { return FormatWide(ValueFormat(2), a, b); }
// Clears out on failure, so a string reused between calls never keeps an earlier value.
bool valSet(std::wstring& out, bool ok, const std::wstring& text)
{
    out = ok ? text : std::wstring();
    return ok;
}
// Placeholder for a value the shape can't supply. The static lives for the whole run, so the
// returned reference stays valid.
const std::wstring& valNA()
{
    static const std::wstring na = L"NA";
    return na;
}
} // namespace

namespace {
// Averages whatever get delivers for the indexes 0 to count - 1. Count and getter are passed as
// callables so that segments and vertex angles share the loop. With no elements it returns false
// and leaves out untouched.
template <typename Count, typename Get> bool shapeMean(Count count, Get get, double* out)
{
    int n = count();
    if (n <= 0) return false;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        // Reset for each element, because the getter's result is not checked: an element that
        // writes nothing counts as 0 instead of repeating its predecessor.
        double v = 0;
        get(i, &v);
        sum += v;
    }
    *out = sum / n;
    return true;
}
// Sample standard deviation, dividing by n - 1, which is why fewer than two elements give false.
// For 2, 4 and 6 the mean is 4, the squared differences add up to 8, and the square root of 8 / 2
// is 2.
template <typename Count, typename Get> bool shapeStdDev(Count count, Get get, double* out)
{
    int n = count();
    if (n < 2) return false;
    double m = 0;
    // The result needs no check here: n is at least 2, and the mean fails only for an empty set.
    shapeMean(count, get, &m);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        double v = 0;
        get(i, &v);
        sum += (m - v) * (m - v);
    }
    *out = std::sqrt(sum / (n - 1));
    return true;
}
} // namespace

bool ShapeValues::GetMeanSegmentLength(double* out) const
{
    return shapeMean([this] { return shape_.GetSegmentCount(); },
                     [this](int i, double* v) { shape_.GetSegmentLength(i, v); }, out);
}
// The mean stays in the unit GetVertexAngle delivers; the conversion to the display unit happens
// when the row is built.
bool ShapeValues::GetMeanVertexAngle(double* out) const
{
    return shapeMean([this] { return shape_.GetVertexAngleCount(); },
                     [this](int i, double* v) { shape_.GetVertexAngle(i, v); }, out);
}
bool ShapeValues::GetSegmentLengthStdDev(double* out) const
{
    return shapeStdDev([this] { return shape_.GetSegmentCount(); },
                       [this](int i, double* v) { shape_.GetSegmentLength(i, v); }, out);
}
// Like the mean angle, this is unconverted, so a caller that displays it must apply
// AngleUnitFactor.
bool ShapeValues::GetVertexAngleStdDev(double* out) const
{
    return shapeStdDev([this] { return shape_.GetVertexAngleCount(); },
                       [this](int i, double* v) { shape_.GetVertexAngle(i, v); }, out);
}

// A shape that reports two areas gets both in one text; the single getter is asked only when
// GetTwoAreas declines.
bool ShapeValues::FormatArea(std::wstring& out) const
{
    double two[2], a;
    if (shape_.GetTwoAreas(two)) return valSet(out, true, valF3(two[0], two[1]));
    bool ok = shape_.GetArea(&a);
    // The value is formatted only when ok is set, since a is uninitialised until the getter has
    // filled it. The other texts built this way depend on the same test.
    return valSet(out, ok, ok ? valF1(a) : L"");
}

bool ShapeValues::FormatPerimeter(std::wstring& out) const
{
    // p starts at 0 because the two-value branch below ignores the result of GetPerimeter and
    // formats p regardless.
    double second, p = 0;
    if (shape_.GetSecondLength(&second)) {
        shape_.GetPerimeter(&p);
        return valSet(out, true, valF3(p, second));
    }
    bool ok = shape_.GetPerimeter(&p);
    return valSet(out, ok, ok ? valF1(p) : L"");
}

// Takes the unit as a parameter so that AddAngleRows can produce several units without touching
// the AngleUnit setting. The factor multiplies both angles of a two-angle shape. As with the
// perimeter, a starts at 0 because its getter's result is ignored in that branch.
bool ShapeValues::FormatAngleIn(std::wstring& out, int angleUnit) const
{
    double f = AngleUnitFactor(angleUnit), second, a = 0;
    if (shape_.GetSecondAngle(&second)) {
        shape_.GetAngle(&a);
        return valSet(out, true, valF3(a * f, second * f));
    }
    bool ok = shape_.GetAngle(&a);
    return valSet(out, ok, ok ? valF1(a * f) : L"");
}

bool ShapeValues::FormatAngle(std::wstring& out) const { return FormatAngleIn(out, AngleUnit); }

bool ShapeValues::FormatRadius(std::wstring& out) const
{
    double two[2], r;
    if (shape_.GetTwoRadii(two)) return valSet(out, true, valF3(two[0], two[1]));
    bool ok = shape_.GetRadius(&r);
    return valSet(out, ok, ok ? valF1(r) : L"");
}

// Derived from the radius getters, so a diameter exists exactly when a radius does. Radii 3 and 5
// are shown as 6 and 10.
bool ShapeValues::FormatDiameter(std::wstring& out) const
{
    double two[2], r;
    if (shape_.GetTwoRadii(two)) return valSet(out, true, valF3(2 * two[0], 2 * two[1]));
    bool ok = shape_.GetRadius(&r);
    return valSet(out, ok, ok ? valF1(2 * r) : L"");
}

// Generates the formatters that differ only in their getter. The getter is pasted in as an
// expression, so it can be a call on shape_ or one of this class's own methods, as for the mean
// segment length.
#define SHAPE_F1_TEXT(fn, getter)                                                                                      \
    bool ShapeValues::fn(std::wstring& out) const                                                                      \
    {                                                                                                                  \
        double v;                                                                                                      \
        bool ok = getter(&v);                                                                                          \
        return valSet(out, ok, ok ? valF1(v) : L"");                                                                   \
    }
SHAPE_F1_TEXT(FormatDistance, shape_.GetDistance)
SHAPE_F1_TEXT(FormatWidth, shape_.GetWidth)
SHAPE_F1_TEXT(FormatHeight, shape_.GetHeight)
SHAPE_F1_TEXT(FormatEccentricity, shape_.GetEccentricity)
SHAPE_F1_TEXT(FormatMeanSegmentLength, GetMeanSegmentLength)
#undef SHAPE_F1_TEXT

#define SHAPE_F2_TEXT(fn, getter)                                                                                      \
    bool ShapeValues::fn(std::wstring& out) const                                                                      \
    {                                                                                                                  \
        DPoint p;                                                                                                      \
        bool ok = getter(&p);                                                                                          \
        return valSet(out, ok, ok ? valF2(p.x, p.y) : L"");                                                            \
    }
SHAPE_F2_TEXT(FormatKeyPointA, shape_.GetKeyPointA)
SHAPE_F2_TEXT(FormatKeyPointB, shape_.GetKeyPointB)
SHAPE_F2_TEXT(FormatCenter, shape_.GetCenter)
#undef SHAPE_F2_TEXT

bool ShapeValues::FormatSegmentLength(std::wstring& out, int index) const
{
    double v;
    bool ok = shape_.GetSegmentLength(index, &v);
    return valSet(out, ok, ok ? valF1(v) : L"");
}

// Converts to the current AngleUnit, unlike GetMeanVertexAngle, which leaves that to its caller.
bool ShapeValues::FormatVertexAngle(std::wstring& out, int index) const
{
    double v;
    bool ok = shape_.GetVertexAngle(index, &v);
    return valSet(out, ok, ok ? valF1(v * AngleUnitFactor(AngleUnit)) : L"");
}

// The absolute value is needed because bounds may be inverted, with right less than left. The unit
// scale is in pixels per unit: 200 pixels at a scale of 50 give 4. Without calibration the plain
// pixel count is shown.
void ShapeValues::AddWidthRow(MeasureResults* r) const
{
    int v = std::abs(shape_.bounds.right - shape_.bounds.left);
    r->AddRow(MeasureString("ids_width"),
              shape_.Site().IsCalibrated() ? valF1(v / shape_.Site().GetUnitScale()) : FormatWide(L"%d", v), ColWidth);
}

void ShapeValues::AddHeightRow(MeasureResults* r) const
{
    int v = std::abs(shape_.bounds.bottom - shape_.bounds.top);
    r->AddRow(MeasureString("ids_height"),
              shape_.Site().IsCalibrated() ? valF1(v / shape_.Site().GetUnitScale()) : FormatWide(L"%d", v), ColHeight);
}

// Takes a whole-pixel point, so an uncalibrated position is printed as integers; AddPointRow is
// the counterpart for fractional points.
void ShapeValues::AddPositionRow(MeasureResults* r, const std::wstring& rowName, POINT p) const
{
    double s = shape_.Site().GetUnitScale();
    r->AddRow(rowName, shape_.Site().IsCalibrated() ? valF2(p.x / s, p.y / s) : FormatWide(L"(%d, %d)", p.x, p.y),
              ColPosition);
}

void ShapeValues::AddPointRow(MeasureResults* r, const std::wstring& rowName, DPoint p) const
{
    // A scale of 1 leaves uncalibrated coordinates in pixels while still using the decimal format,
    // so the fraction of a computed point is not lost.
    double s = shape_.Site().IsCalibrated() ? shape_.Site().GetUnitScale() : 1.0;
    r->AddRow(rowName, valF2(p.x / s, p.y / s), ColIntersection);
}

void ShapeValues::AddAreaRow(MeasureResults* r) const
{
    std::wstring t;
    r->AddRow(MeasureString("ids_sheet4"), FormatArea(t) ? t : valNA(), ColArea);
}

void ShapeValues::AddPerimeterRow(MeasureResults* r, const std::wstring& rowName) const
{
    std::wstring t;
    r->AddRow(rowName, FormatPerimeter(t) ? t : valNA(), ColLength);
}

// Passes -1 instead of a position from the list; which segment that selects is up to the shape's
// getter.
void ShapeValues::AddLastSegmentRow(MeasureResults* r, const std::wstring& rowName) const
{
    double v;
    r->AddRow(rowName, shape_.GetSegmentLength(-1, &v) ? valF1(v) : valNA(), ColSegmentLength);
}

// Shows only the first length, followed by an ellipsis that stands for the rest of the list. The
// ellipsis is added even when there is just one segment.
void ShapeValues::AddSegmentLengthsRow(MeasureResults* r, const std::wstring& rowName) const
{
    double v;
    r->AddRow(rowName, shape_.GetSegmentLength(0, &v) ? valF1(v) + L", ..." : valNA(), ColSegmentLengths);
}

void ShapeValues::AddVertexAnglesRow(MeasureResults* r) const
{
    std::wstring t;
    r->AddRow(MeasureString("ids_angle"), FormatVertexAngle(t, 0) ? t + L", ..." : valNA(), ColVertexAngles);
}

void ShapeValues::AddMeanSegmentLengthRow(MeasureResults* r, const std::wstring& rowName) const
{
    std::wstring t;
    r->AddRow(rowName, FormatMeanSegmentLength(t) ? t : valNA(), ColMeanLength);
}

// Converting after averaging gives the same result as averaging converted angles, because the unit
// change is a single multiplication.
void ShapeValues::AddMeanVertexAngleRow(MeasureResults* r) const
{
    double v;
    r->AddRow(MeasureString("ids_avgang"), GetMeanVertexAngle(&v) ? valF1(v * AngleUnitFactor(AngleUnit)) : valNA(),
              ColMeanAngle);
}

void ShapeValues::AddSegmentLengthStdDevRow(MeasureResults* r) const
{
    double v;
    r->AddRow(MeasureString("ids_starddev"), GetSegmentLengthStdDev(&v) ? valF1(v) : valNA(), ColStdDev);
}

// A spread scales by the same factor as the angles themselves, so the multiplication is valid here
// too.
void ShapeValues::AddVertexAngleStdDevRow(MeasureResults* r) const
{
    double v;
    r->AddRow(MeasureString("ids_starddev"), GetVertexAngleStdDev(&v) ? valF1(v * AngleUnitFactor(AngleUnit)) : valNA(),
              ColStdDev);
}

// Adds one row in the current unit, or with ShowAllAngle one row for each of the unit codes 0 to
// 2. The unit name goes into the row label, because the value texts carry no unit symbol.
void ShapeValues::AddAngleRows(MeasureResults* r) const
{
    std::wstring t;
    std::wstring base = MeasureString("ids_angle");
    if (!ShowAllAngle) {
        r->AddRow(base, FormatAngle(t) ? t : valNA(), ColAngle);
        return;
    }
    // The position in this table is the unit code handed to FormatAngleIn, so the order of the
    // keys matters.
    static const char* const keys[3] = {"ids_angle0", "ids_angle1", "ids_angle2"};
    for (int u = 0; u < 3; ++u) {
        // Unit 0 is radians, whatever factor FormatAngleIn gives other codes.
        bool ok = FormatAngleIn(t, u == 0 ? 0 : u);
        r->AddRow(FormatWide(L"%ls (%ls)", base.c_str(), MeasureString(keys[u]).c_str()), ok ? t : valNA(), ColAngle);
    }
}

void ShapeValues::AddCenterRow(MeasureResults* r, const std::wstring& rowName) const
{
    std::wstring t;
    r->AddRow(rowName, FormatCenter(t) ? t : valNA(), ColPoint);
}

void ShapeValues::AddDiameterRow(MeasureResults* r) const
{
    std::wstring t;
    r->AddRow(MeasureString("ids_sheet3"), FormatDiameter(t) ? t : valNA(), ColDiameter);
}

void ShapeValues::AddRadiusRow(MeasureResults* r) const
{
    std::wstring t;
    r->AddRow(MeasureString("ids_radius"), FormatRadius(t) ? t : valNA(), ColRadius);
}

void ShapeValues::AddDistanceRow(MeasureResults* r) const
{
    double v;
    r->AddRow(MeasureString("ids_sheet9"), shape_.GetDistance(&v) ? valF1(v) : valNA(), ColDistance);
}

// Joins a translated label and a number with a dot: a label reading Angle with n = 3 gives
// Angle.3.
std::wstring IndexedLabel(const char* key, int n) { return FormatWide(L"%ls.%d", MeasureString(key).c_str(), n); }

// Makes a short preview: up to four UTF-16 units stay as they are, and anything longer becomes its
// first character plus three dots. Test is kept, while Hello turns into H... instead. Empty text,
// including text that trimming has emptied, gives the dots alone.
std::wstring ShortenText(const std::wstring& text, bool trim)
{
    std::wstring t = text;
    if (trim) {
        // b and e close in on the text from both ends. The b < e tests stop them from crossing
        // when it is all white space, which leaves an empty range.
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

// Expects the difference between two points, not a position. The sign is flipped because image y
// grows downwards: d = (10, -5) rises to the right and gives 0.5.
void AddSlopeRow(MeasureResults* r, POINT d)
{
    std::wstring v;
    // Tested before d.x, so two coinciding points give 0 and not NA. Handling zero separately also
    // avoids the negative zero that the negated quotient would produce.
    if (d.y == 0)
        v = valF1(0.0);
    else if (d.x == 0)
        v = valNA();
    else
        v = valF1(-(static_cast<double>(d.y) / d.x));
    r->AddRow(MeasureString("ids_slope"), v, ColSlope);
}
