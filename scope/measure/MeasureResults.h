// Result container of measurements: property items, point rows and value rows, and the
// measurements between two selected shapes.
#pragma once

#include "win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class Shape;

enum ResultColumnKind : int {
    ColLength = 0,
    ColArea,
    ColAngle,
    ColSlope,
    ColWidth,
    ColHeight,
    ColPoint,
    ColRadius,
    ColDiameter,
    ColEccentricity,
    ColDistance,
    ColAxes,
    ColPosition,
    ColIntersection,
    ColSegmentLength,
    ColSegmentLengths,
    ColVertexAngles,
    ColMeanLength,
    ColMeanAngle,
    ColMeanArea,
    ColMeanDiameter,
    ColMeanRadius,
    ColStdDev,
    ColRatio,
    ColCount,
};

struct ResultRow {
    std::int32_t kind;
    std::wstring name;
    std::wstring value;
};

struct ResultPoint {
    std::int32_t kind = 0;     // 0 single labelled point, 1 point list
    std::wstring label;        // kind 0
    std::int32_t x = 0, y = 0; // kind 0
    std::vector<POINT> points; // kind 1, owned by the row
};

// One editable property: id and 23 words, or a text of up to 45 UTF-16 units.
struct PropertyItem {
    std::int32_t id = 0;
    union {
        std::int32_t words[23];
        char16_t text[46];
    } payload{};
};
static_assert(sizeof(PropertyItem) == 96);

class MeasureResults {
public:
    explicit MeasureResults(std::uint32_t flags = 0) : requestFlags(flags) {}

    void AddPoint(const wchar_t* label, const POINT& p);
    void AddRow(const std::wstring& name, const std::wstring& value, int kind);
    void AddPropertyValue(int id, std::int32_t value);
    void AddPropertyPair(int id, std::int32_t a, std::int32_t b);
    void AddPropertyTriple(int id, std::int32_t a, std::int32_t b, std::int32_t c);
    void AddPropertyText(int id, const std::wstring& text);
    void AddAngleRows(double radians);

    std::uint32_t requestFlags;
    std::vector<PropertyItem> propertyItems;
    std::vector<ResultPoint> points;
    std::vector<ResultRow> rows;
};

void AddIndexedAngleRows(MeasureResults* results, int index, double radians);
bool MeasureShapePair(MeasureResults* results, Shape* s1, Shape* s2);
bool IsFiniteValue(double v);
// "%s.%d" of the translation of key and n.
std::wstring IndexedLabel(const char* key, int n);
// The short text of the name item: room for 12 characters.
std::wstring ShortenText(const std::wstring& text, bool trim);
void AddSlopeRow(MeasureResults* results, POINT delta);
// Distance of a point to the infinite line through two points.
double PointToLineDistance(double px, double py, double x1, double y1, double x2, double y2);

struct TwoShapeRow {
    std::int32_t kindA;
    std::int32_t kindB;
    bool (*measure)(MeasureResults*, Shape*, Shape*);
};
extern const TwoShapeRow TwoShapeMeasureTable[79];
