// The angle shape: a three-point angle measured at its vertex, or the angle between two
// lines given by four points.
#pragma once

#include "measure/Shape.h"

enum AngleSubKind : std::uint8_t { ThreePointAngle = 0, TwoLineAngle = 1 };

class Angle : public Shape {
public:
    Angle(); // stream construction
    Angle(AngleSubKind kind, POINT at);
    ~Angle() override;

    void GetInfo(ShapeInfo* info) override;
    int GetLabelAnchor(POINT* anchor) override;
    bool IsValueShown() override;
    bool GetValueText(std::wstring& out) override;
    int GetHandleCount() override;
    void GetHandlePoint(DPoint* out, int index) override;
    bool HitTest(POINT p) override;
    bool IntersectsRect(const RECT& rect) override;
    bool ClampOffset(POINT* offset) override;
    void MoveHandleTo(int handle, int x, int y, int flags) override;
    void TrackCreatePoint(POINT p, int flags) override;
    bool AddCreatePoint(POINT p, int flags) override;
    void MoveBy(int dx, int dy) override;
    Shape* Clone(CLayer* layer) override;
    void Offset(int dx, int dy) override;
    bool Write(StreamWriter& out, int originX, int originY) override;
    bool Read(StreamReader& in, int recordSize, int version) override;
    int GetStreamSize() override;
    int GetPoints(DPoint* out) override;
    bool GetAngle(double* out) override;
    bool GetKeyPointA(DPoint* out) override;
    bool GetKeyPointB(DPoint* out) override;
    bool GetCenter(DPoint* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    bool IsComplete() const { return pointCount == (subKind == TwoLineAngle ? 4 : 3); }
    // The intersection of the two lines in image pixels (two-line angle with 4 points).
    bool Intersection(DPoint* out) const;

    POINT points[3]{};
    std::int32_t pointCount = 3;
    std::uint8_t subKind = ThreePointAngle;
    POINT fourthPoint{};

    // The points placed so far, in drawing order; their count.
    int placedPoints(POINT* out) const;
    // The dotted (dashed) extensions to the intersection, view pixels; count returned.
    int extensions(double num, double den, DPoint from[2], DPoint* to) const;

private:
    void setPoint(int index, POINT p);
};
