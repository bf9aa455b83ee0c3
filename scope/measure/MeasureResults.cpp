/*
 * Turns the geometry of shapes into rows of text and collects them with points and property items.
 * MeasureShapePair looks up the two kinds in TwoShapeMeasureTable and calls the measure function
 * found there with the shapes in table order; that function reads centres, points, areas or angles
 * and appends rows. Numbers are formatted as they are appended, so a later change of format or
 * angle unit does not alter existing rows. A false result means that the pair has no table row or
 * that a shape lacked some geometry; rows appended before that stay.
 */
#include "measure/MeasureResults.h"

#include "measure/Geometry.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Shape.h"
#include "measure/Units.h"

#include <cmath>

// A null label is stored as empty text.
void MeasureResults::AddPoint(const wchar_t* label, const POINT& p)
{
    ResultPoint r;
    r.kind = 0;
    r.label = label ? label : L"";
    r.x = p.x;
    r.y = p.y;
    points.push_back(std::move(r));
}

void MeasureResults::AddRow(const std::wstring& name, const std::wstring& value, int kind)
{
    rows.push_back(ResultRow{kind, name, value});
}

// The forms with one and two values end in AddPropertyTriple with zeros for the rest, so all three
// words are set in each case.
void MeasureResults::AddPropertyValue(int id, std::int32_t value) { AddPropertyTriple(id, value, 0, 0); }
void MeasureResults::AddPropertyPair(int id, std::int32_t a, std::int32_t b) { AddPropertyTriple(id, a, b, 0); }
void MeasureResults::AddPropertyTriple(int id, std::int32_t a, std::int32_t b, std::int32_t c)
{
    PropertyItem item;
    item.id = id;
    item.payload.words[0] = a;
    item.payload.words[1] = b;
    item.payload.words[2] = c;
    propertyItems.push_back(item);
}
void MeasureResults::AddPropertyText(int id, const std::wstring& text)
{
    PropertyItem item;
    item.id = id;
    WideToU16(text, item.payload.text, 46);
    propertyItems.push_back(item);
}

namespace {
const char* const resultAngleUnitKeys[3] = {"ids_angle0", "ids_angle1", "ids_angle2"};

// Takes radians and converts them only for the text: one row in the current AngleUnit, or with
// ShowAllAngle three rows, one per unit, with the unit's name in brackets after the base label.
void resultAngleRowsNamed(MeasureResults* r, const std::wstring& base, double radians)
{
    if (!ShowAllAngle) {
        r->AddRow(base, FormatWide(ValueFormat(0), radians * AngleUnitFactor(AngleUnit)), ColAngle);
        return;
    }
    for (int u = 0; u < 3; ++u)
        r->AddRow(FormatWide(L"%ls (%ls)", base.c_str(), MeasureString(resultAngleUnitKeys[u]).c_str()),
                  FormatWide(ValueFormat(0), radians * AngleUnitFactor(u)), ColAngle);
}

std::wstring resultF1(double v) { return FormatWide(ValueFormat(0), v); }
double resultDistance(DPoint a, DPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Copies the first need points and leaves p untouched when the shape has fewer. The buffer holds
// four points, so need must not exceed 4 and GetPoints must not deliver more.
bool resultLine(Shape* s, DPoint* p, int need)
{
    DPoint pts[4];
    int n = s->GetPoints(pts);
    if (n < need) return false;
    for (int i = 0; i < need; ++i) p[i] = pts[i];
    return true;
}

// Kinds whose points are read as two lines: points 0 and 1, then points 2 and 3.
bool isTwoLineKind(int k) { return k == 8 || k == 9 || k == 14; }

bool measureD(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint ca, cb;
    if (!a->GetCenter(&ca) || !b->GetCenter(&cb)) return false;
    r->AddRow(MeasureString("ids_sheet9"), resultF1(resultDistance(ca, cb)), ColDistance);
    return true;
}

// The distance row is added before the areas are asked for, so it remains even when a missing area
// makes the result false. Areas of 50 and 20 give a mean of 35 and a ratio of 2.5.
bool measureDA(MeasureResults* r, Shape* a, Shape* b)
{
    if (!measureD(r, a, b)) return false;
    double areaA, areaB;
    if (!a->GetArea(&areaA) || !b->GetArea(&areaB)) return false;
    r->AddRow(IndexedLabel("ids_sheet4", 1), resultF1(areaA), ColArea);
    r->AddRow(IndexedLabel("ids_sheet4", 2), resultF1(areaB), ColArea);
    r->AddRow(MeasureString("ids_avg"), resultF1((areaA + areaB) * 0.5), ColMeanArea);
    r->AddRow(MeasureString("ids_ratio"), resultF1(areaA / areaB), ColRatio);
    return true;
}

// The line may be either argument, since kind 2 stands second in the table beside kind 0 but first
// beside the higher kinds. The distance is to the endless line through the two points, not to the
// segment.
bool measureCL(MeasureResults* r, Shape* a, Shape* b)
{
    Shape* line = a->GetKind() == 2 ? a : b;
    Shape* other = line == a ? b : a;
    DPoint c, l[2];
    if (!other->GetCenter(&c) || !resultLine(line, l, 2)) return false;
    r->AddRow(MeasureString("ids_sheet9"), resultF1(PointToLineDistance(c.x, c.y, l[0].x, l[0].y, l[1].x, l[1].y)),
              ColDistance);
    return true;
}

// Either argument may hold the two lines. The first distance needs only two points and is added
// before the second line is checked, so a shape with two or three points leaves one row and a
// false result.
bool measureC2L(MeasureResults* r, Shape* a, Shape* b)
{
    Shape* lines = isTwoLineKind(a->GetKind()) ? a : b;
    Shape* other = lines == a ? b : a;
    DPoint c, l[4];
    if (!other->GetCenter(&c) || !resultLine(lines, l, 2)) return false;
    r->AddRow(IndexedLabel("ids_sheet9", 1), resultF1(PointToLineDistance(c.x, c.y, l[0].x, l[0].y, l[1].x, l[1].y)),
              ColDistance);
    if (!resultLine(lines, l, 4)) return false;
    r->AddRow(IndexedLabel("ids_sheet9", 2), resultF1(PointToLineDistance(c.x, c.y, l[2].x, l[2].y, l[3].x, l[3].y)),
              ColDistance);
    return true;
}

// There is no swap here: b must be the shape with two centres. This holds because kind 13 stands
// second in each table row that uses this function.
bool measureC2C(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint c, c1, c2;
    if (!a->GetCenter(&c) || !b->GetTwoCenters(&c1, &c2)) return false;
    r->AddRow(IndexedLabel("ids_sheet9", 1), resultF1(resultDistance(c, c1)), ColDistance);
    r->AddRow(IndexedLabel("ids_sheet9", 2), resultF1(resultDistance(c, c2)), ColDistance);
    return true;
}

bool measureL2C(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint l[2], c1, c2;
    if (!resultLine(a, l, 2) || !b->GetTwoCenters(&c1, &c2)) return false;
    r->AddRow(IndexedLabel("ids_sheet9", 1), resultF1(PointToLineDistance(c1.x, c1.y, l[0].x, l[0].y, l[1].x, l[1].y)),
              ColDistance);
    r->AddRow(IndexedLabel("ids_sheet9", 2), resultF1(PointToLineDistance(c2.x, c2.y, l[0].x, l[0].y, l[1].x, l[1].y)),
              ColDistance);
    return true;
}

bool measure2C2L(MeasureResults* r, Shape* a, Shape* b)
{
    Shape* circles = a->GetKind() == 13 ? a : b;
    Shape* lines = circles == a ? b : a;
    DPoint c[2], l[4];
    if (!circles->GetTwoCenters(&c[0], &c[1]) || !resultLine(lines, l, 4)) return false;
    int n = 1;
    // Labels run by centre, then by line: 1 and 2 are the first centre to either line, 3 and 4 the
    // second centre. With j = 1 the line runs through l[2] and l[3].
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            r->AddRow(
                IndexedLabel("ids_sheet9", n++),
                resultF1(PointToLineDistance(c[i].x, c[i].y, l[2 * j].x, l[2 * j].y, l[2 * j + 1].x, l[2 * j + 1].y)),
                ColDistance);
    return true;
}

// Centres are paired by their order, first with first and second with second; crosswise distances
// are not measured.
bool measureCC(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint a1, a2, b1, b2;
    if (!a->GetTwoCenters(&a1, &a2) || !b->GetTwoCenters(&b1, &b2)) return false;
    r->AddRow(IndexedLabel("ids_sheet9", 1), resultF1(resultDistance(a1, b1)), ColDistance);
    r->AddRow(IndexedLabel("ids_sheet9", 2), resultF1(resultDistance(a2, b2)), ColDistance);
    return true;
}

// The mean is taken in radians and converted on output, while the ratio needs no conversion
// because the unit cancels out. With ShowAllAngle this makes ten rows: three for each angle, three
// for the mean and one ratio.
bool measureAP(MeasureResults* r, Shape* a, Shape* b)
{
    double a1, a2;
    if (!a->GetAngle(&a1) || !b->GetAngle(&a2)) return false;
    AddIndexedAngleRows(r, 1, a1);
    AddIndexedAngleRows(r, 2, a2);
    resultAngleRowsNamed(r, MeasureString("ids_avg"), (a1 + a2) * 0.5);
    r->AddRow(MeasureString("ids_ratio"), resultF1(a1 / a2), ColRatio);
    return true;
}

double resultLineAngle(const DPoint* la, const DPoint* lb)
{
    return AngleBetweenLines(la[0].x, la[0].y, la[1].x, la[1].y, lb[0].x, lb[0].y, lb[1].x, lb[1].y);
}

bool measureLP(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint la[2], lb[2];
    if (!resultLine(a, la, 2) || !resultLine(b, lb, 2)) return false;
    r->AddAngleRows(resultLineAngle(la, lb));
    double lenA, lenB;
    // Lengths are optional: if either shape has none, these four rows are left out and the
    // measurement goes on.
    if (a->GetPerimeter(&lenA) && b->GetPerimeter(&lenB)) {
        r->AddRow(IndexedLabel("ids_sheet5", 1), resultF1(lenA), ColLength);
        r->AddRow(IndexedLabel("ids_sheet5", 2), resultF1(lenB), ColLength);
        r->AddRow(MeasureString("ids_avg"), resultF1((lenA + lenB) * 0.5), ColMeanLength);
        r->AddRow(MeasureString("ids_ratio"), resultF1(lenA / lenB), ColRatio);
    }
    DPoint p;
    // IntersectLines has to come first because it fills p. The point counts only when it lies
    // within both segments; otherwise the row is still added, with NA as its value.
    if (IntersectLines(la[0], la[1], lb[0], lb[1], &p) && IsWithinSpan(p, la[0], la[1]) &&
        IsWithinSpan(p, lb[0], lb[1]))
        r->AddRow(MeasureString("ids_intersection"), FormatWide(ValueFormat(1), p.x, p.y), ColIntersection);
    else
        r->AddRow(MeasureString("ids_intersection"), L"NA", ColIntersection);
    return true;
}

// Only the first line of each shape counts, also for the kinds that are read as two lines.
bool measureLA(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint la[2], lb[2];
    if (!resultLine(a, la, 2) || !resultLine(b, lb, 2)) return false;
    r->AddAngleRows(resultLineAngle(la, lb));
    return true;
}

// Compares the first line of a with both lines of b, so the order of the arguments matters.
bool measureL2A(MeasureResults* r, Shape* a, Shape* b)
{
    DPoint la[2], lb[4];
    if (!resultLine(a, la, 2) || !resultLine(b, lb, 2)) return false;
    AddIndexedAngleRows(r, 1, resultLineAngle(la, lb));
    if (!resultLine(b, lb, 4)) return false;
    AddIndexedAngleRows(r, 2, resultLineAngle(la, lb + 2));
    return true;
}
} // namespace

void MeasureResults::AddAngleRows(double radians) { resultAngleRowsNamed(this, MeasureString("ids_angle"), radians); }

void AddIndexedAngleRows(MeasureResults* r, int index, double radians)
{
    resultAngleRowsNamed(r, IndexedLabel("ids_angle", index), radians);
}

bool IsFiniteValue(double v) { return std::isfinite(v); }

// Lines that are vertical or horizontal within LineEpsilon need just one coordinate. Otherwise n
// is squared, which drops the sign, so both sides of the line give a positive distance. For the
// point (4, 0) and the line from (0, 0) to (4, 3), n is -12 and the result is sqrt(144 / 25) =
// 2.4.
double PointToLineDistance(double px, double py, double x1, double y1, double x2, double y2)
{
    if (std::fabs(x1 - x2) < LineEpsilon) return std::fabs(px - x1);
    if (std::fabs(y1 - y2) < LineEpsilon) return std::fabs(py - y1);
    double n = (px - x1) * (y1 - y2) + (py - y1) * (x2 - x1);
    return std::sqrt(n * n / ((x2 - x1) * (x2 - x1) + (y1 - y2) * (y1 - y2)));
}

#define TS(a, b, f)                                                                                                    \
    {                                                                                                                  \
        a, b, f                                                                                                        \
    }
// Each pair of kinds is listed once, with kindA never above kindB. Functions that do not sort
// their arguments rely on this order, so a new row must put the kinds where its function expects
// them, and the array size must grow with it.
const TwoShapeRow TwoShapeMeasureTable[79] = {
    TS(0, 0, measureD),     TS(0, 2, measureCL),     TS(0, 3, measureD),     TS(0, 5, measureD),
    TS(0, 6, measureD),     TS(0, 8, measureC2L),    TS(0, 9, measureC2L),   TS(0, 10, measureD),
    TS(0, 11, measureD),    TS(0, 12, measureD),     TS(0, 13, measureC2C),  TS(0, 14, measureC2L),
    TS(1, 1, measureAP),    TS(1, 11, measureAP),    TS(2, 2, measureLP),    TS(2, 3, measureCL),
    TS(2, 5, measureCL),    TS(2, 6, measureCL),     TS(2, 8, measureLA),    TS(2, 9, measureL2A),
    TS(2, 10, measureCL),   TS(2, 11, measureCL),    TS(2, 12, measureCL),   TS(2, 13, measureL2C),
    TS(2, 14, measureLA),   TS(3, 3, measureDA),     TS(3, 5, measureDA),    TS(3, 6, measureDA),
    TS(3, 8, measureC2L),   TS(3, 9, measureC2L),    TS(3, 10, measureDA),   TS(3, 11, measureD),
    TS(3, 12, measureD),    TS(3, 13, measureC2C),   TS(3, 14, measureC2L),  TS(5, 5, measureDA),
    TS(5, 6, measureDA),    TS(5, 8, measureC2L),    TS(5, 9, measureC2L),   TS(5, 10, measureDA),
    TS(5, 11, measureD),    TS(5, 12, measureD),     TS(5, 13, measureC2C),  TS(5, 14, measureC2L),
    TS(6, 6, measureDA),    TS(6, 8, measureC2L),    TS(6, 9, measureC2L),   TS(6, 10, measureDA),
    TS(6, 11, measureD),    TS(6, 12, measureD),     TS(6, 13, measureC2C),  TS(6, 14, measureC2L),
    TS(8, 8, measureLA),    TS(8, 9, measureL2A),    TS(8, 10, measureC2L),  TS(8, 11, measureC2L),
    TS(8, 12, measureC2L),  TS(8, 13, measure2C2L),  TS(8, 14, measureLA),   TS(9, 10, measureC2L),
    TS(9, 11, measureC2L),  TS(9, 12, measureC2L),   TS(9, 13, measure2C2L), TS(9, 14, measureL2A),
    TS(10, 10, measureDA),  TS(10, 11, measureD),    TS(10, 12, measureD),   TS(10, 13, measureC2C),
    TS(10, 14, measureC2L), TS(11, 11, measureAP),   TS(11, 12, measureAP),  TS(11, 13, measureC2C),
    TS(11, 14, measureC2L), TS(12, 12, measureD),    TS(12, 13, measureC2C), TS(12, 14, measureC2L),
    TS(13, 13, measureCC),  TS(13, 14, measure2C2L), TS(14, 14, measureLA),
};
#undef TS

// The table order decides which shape is number 1 in the labels and on top in ratios, not the
// order of the call. Kinds 13 and 0 match the row 0, 13 in the second test, so the shapes are
// swapped and measureC2C gets the two centres from kind 13. For equal kinds the first test matches
// and the caller's order stays.
bool MeasureShapePair(MeasureResults* r, Shape* s1, Shape* s2)
{
    int k1 = s1->GetKind(), k2 = s2->GetKind();
    for (const TwoShapeRow& row : TwoShapeMeasureTable) {
        if (k1 == row.kindA && k2 == row.kindB) return row.measure(r, s1, s2);
        if (k2 == row.kindA && k1 == row.kindB) return row.measure(r, s2, s1);
    }
    return false;
}
