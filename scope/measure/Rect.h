// The rectangle family: rectangle, ellipse, lines, arrow and three-point dimension lines,
// all defined by two image points (dimension lines add an offset point).
#pragma once

#include "measure/Shape.h"

enum class RectSubKind : std::uint32_t {
    Rectangle = 0,
    Ellipse = 2,
    Line = 3,
    VLine = 4,
    HLine = 5,
    Arrow = 6,
    Line3P = 7,
    VLine3P = 8,
    HLine3P = 9,
};

class Rect : public Shape {
public:
    Rect(RectSubKind kind, POINT at);
    ~Rect() override;

    int GetKind() const override;
    void GetInfo(ShapeInfo* info) override;
    int GetLabelAnchor(POINT* anchor) override;
    bool IsValueShown() override;
    bool GetValueText(std::wstring& out) override;
    bool IsLabelCombined() override;
    void ResetLabelRects() override;
    int GetHandleCount() override;
    void GetHandlePoint(DPoint* out, int index) override;
    bool HitTest(POINT p) override;
    bool IntersectsRect(const RECT& rect) override;
    bool HitTestLabel(POINT client, int* labelIndex) override;
    bool ClampOffset(POINT* offset) override;
    void MoveHandleTo(int handle, int x, int y, int flags) override;
    void TrackCreatePoint(POINT p, int flags) override;
    bool AddCreatePoint(POINT p, int flags) override;
    void MoveBy(int dx, int dy) override;
    void MoveLabelBy(int dx, int dy, int labelIndex) override;
    Shape* Clone(CLayer* layer) override;
    void Offset(int dx, int dy) override;
    bool Write(StreamWriter& out, int originX, int originY) override;
    bool Read(StreamReader& in, int recordSize, int version) override;
    int GetStreamSize() override;
    int GetPoints(DPoint* out) override;
    bool GetArea(double* out) override;
    bool GetPerimeter(double* out) override;
    bool GetAngle(double* out) override;
    bool GetKeyPointA(DPoint* out) override;
    bool GetKeyPointB(DPoint* out) override;
    bool GetCenter(DPoint* out) override;
    bool GetTwoRadii(double* out) override;
    bool GetWidth(double* out) override;
    bool GetHeight(double* out) override;
    bool GetEccentricity(double* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;
    virtual bool GetAxisDifference(double* out); // 73

    bool IsLineKind() const; // Line, VLine, HLine
    bool IsDimensionKind() const;
    // Feet q1, q2 of the dimension line (pointCount 3), image pixels.
    void DimensionEnds(DPoint* q1, DPoint* q2) const;

    std::uint32_t subKind;
    // Head style at the bounds.left/top end: 0 draws none, 1 to 5 select a form. Arrow ignores it.
    std::int32_t headStart = 0;
    // Head style at the bounds.right/bottom end. Arrow draws style headEnd + 1, so a stored 0
    // still gives an open head.
    std::int32_t headEnd = 0;
    // Image-pixel shifts of the two value texts, added before zooming.
    POINT valueOffset[2]{};
    // Filled by the layout-only pass. Index 0 belongs to the width text on a rectangle but to the
    // height text on an ellipse.
    RECT valueRect[2]{};
    POINT thirdPoint{};
    // Below 2 a dimension line draws nothing; at 2 it draws guides across the image and thirdPoint
    // is not read.
    std::int32_t pointCount = 0;

private:
};
