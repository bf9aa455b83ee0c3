// A shape's measurements as texts and result rows, the means and spreads of its segments and
// vertex angles, and their export. Every value comes from the shape's own getters; a view over
// the shape, made on demand.
#pragma once

#include "win/WinTypes.h"

#include <string>

class MeasureResults;
class Shape;
struct DPoint;

class ShapeValues {
public:
    explicit ShapeValues(Shape& shape) : shape_(shape) {}

    // Computed from the segment lengths and vertex angles; false without any (a spread needs two).
    bool GetMeanSegmentLength(double* out) const;
    bool GetMeanVertexAngle(double* out) const;
    bool GetSegmentLengthStdDev(double* out) const;
    bool GetVertexAngleStdDev(double* out) const;

    // Value texts (no unit symbols); empty and false when the shape lacks the value.
    bool FormatArea(std::wstring& out) const;
    bool FormatPerimeter(std::wstring& out) const;
    bool FormatAngle(std::wstring& out) const;
    bool FormatAngleIn(std::wstring& out, int angleUnit) const;
    bool FormatRadius(std::wstring& out) const;
    bool FormatDiameter(std::wstring& out) const;
    bool FormatDistance(std::wstring& out) const;
    bool FormatWidth(std::wstring& out) const;
    bool FormatHeight(std::wstring& out) const;
    bool FormatEccentricity(std::wstring& out) const;
    bool FormatKeyPointA(std::wstring& out) const;
    bool FormatKeyPointB(std::wstring& out) const;
    bool FormatCenter(std::wstring& out) const;
    bool FormatSegmentLength(std::wstring& out, int index) const;
    bool FormatVertexAngle(std::wstring& out, int index) const;
    bool FormatMeanSegmentLength(std::wstring& out) const;

    // Result rows
    void AddWidthRow(MeasureResults* results) const;
    void AddHeightRow(MeasureResults* results) const;
    void AddPositionRow(MeasureResults* results, const std::wstring& name, POINT p) const;
    void AddPointRow(MeasureResults* results, const std::wstring& name, DPoint p) const;
    void AddAreaRow(MeasureResults* results) const;
    void AddPerimeterRow(MeasureResults* results, const std::wstring& name) const;
    void AddLastSegmentRow(MeasureResults* results, const std::wstring& name) const;
    void AddSegmentLengthsRow(MeasureResults* results, const std::wstring& name) const;
    void AddVertexAnglesRow(MeasureResults* results) const;
    void AddMeanSegmentLengthRow(MeasureResults* results, const std::wstring& name) const;
    void AddMeanVertexAngleRow(MeasureResults* results) const;
    void AddSegmentLengthStdDevRow(MeasureResults* results) const;
    void AddVertexAngleStdDevRow(MeasureResults* results) const;
    void AddAngleRows(MeasureResults* results) const;
    void AddCenterRow(MeasureResults* results, const std::wstring& name) const;
    void AddDiameterRow(MeasureResults* results) const;
    void AddRadiusRow(MeasureResults* results) const;
    void AddDistanceRow(MeasureResults* results) const;

    // Segment lengths, respectively vertex angles, to the place "ExportSeglength" names.
    void ExportSegmentLengths() const;
    void ExportVertexAngles() const;

private:
    // Segment lengths (selector 1) or vertex angles (0).
    void ExportMultiValues(int selector) const;

    Shape& shape_;
};
