// The round measurements: circles by centre, diameter or three points, the arc, the
// annulus and the two pairs of circles.
#pragma once

#include "measure/Shape.h"

enum class CircleSubKind : std::int32_t {
    CenterCircle = 0,
    DiameterCircle = 1,
    Circle3P = 2,
    Arc3P = 3,
    Annulus = 4,
    TwoCircles = 5,
    TwoCircles3P = 6,
};

struct CircleGeom {
    double cx, cy, r;
};

// The circle through three integer points; false for collinear points or a non-finite result.
bool CircleThroughPoints(POINT a, POINT b, POINT c, CircleGeom* out);

struct ArcGeom {
    CircleGeom circle;
    int startIndex, endIndex; // 0 or 2: which of points 1 and 3 starts and ends the arc
    double startAngle, endAngle, sweep;
};
// The arc through three points running from start to end through the middle point, in the
// direction of increasing angle.
bool ArcThroughPoints(POINT p1, POINT p2, POINT p3, ArcGeom* out);

class Circle : public Shape {
public:
    Circle(); // stream construction
    Circle(CircleSubKind kind, POINT at);
    ~Circle() override;

    int GetKind() const override;
    void GetInfo(ShapeInfo* info) override;
    int GetLabelAnchor(POINT* anchor) override;
    bool IsNameShown() override;
    bool IsValueShown() override;
    bool GetValueText(std::wstring& out) override;
    bool IsLabelCombined() override;
    void ResetLabelRects() override;
    int GetHandleCount() override;
    void GetHandlePoint(DPoint* out, int index) override;
    bool HitTest(POINT p) override;
    bool IntersectsRect(const RECT& rect) override;
    bool HitTestLabel(POINT client, int* labelIndex) override;
    int HitTestPart(POINT p) override;
    bool ClampOffset(POINT* offset) override;
    void MoveHandleTo(int handle, int x, int y, int flags) override;
    void TrackCreatePoint(POINT p, int flags) override;
    bool AddCreatePoint(POINT p, int flags) override;
    void MoveBy(int dx, int dy) override;
    void MovePartBy(int dx, int dy, int part) override;
    void MoveLabelBy(int dx, int dy, int labelIndex) override;
    Shape* Clone(CLayer* layer) override;
    void Offset(int dx, int dy) override;
    bool Write(StreamWriter& out, int originX, int originY) override;
    bool Read(StreamReader& in, int recordSize, int version) override;
    int GetStreamSize() override;
    bool GetTwoAreas(double* out) override;
    bool GetArea(double* out) override;
    bool GetPerimeter(double* out) override;
    bool GetAngle(double* out) override;
    bool GetKeyPointA(DPoint* out) override;
    bool GetKeyPointB(DPoint* out) override;
    bool GetCenter(DPoint* out) override;
    bool GetTwoCenters(DPoint* out1, DPoint* out2) override;
    bool GetRadius(double* out) override;
    bool GetTwoRadii(double* out) override;
    bool GetSecondLength(double* out) override;
    bool GetDistance(double* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    // Centre and radius of the single circle, pixels.
    bool GetCircle(CircleGeom* out) const;
    // Circle 1 and 2 of a pair; for the annulus the centre with radius r1 and r2.
    bool GetFirstCircle(CircleGeom* out) const;
    bool GetSecondCircle(CircleGeom* out) const;
    bool IsComplete() const;
    CircleSubKind Sub() const { return static_cast<CircleSubKind>(subKind); }
    bool IsPair() const { return subKind == 5 || subKind == 6; }
    // Points that take part in moves and clamps (image pixels); count returned.
    int MovingPoints(POINT* out, int* indexes) const;
    // Points 1..6 as indexes 0..5.
    POINT& P(int i) { return i < 3 ? points[i] : points2[i - 3]; }
    const POINT& P(int i) const { return i < 3 ? points[i] : points2[i - 3]; }

    std::int32_t subKind = 0;
    POINT points[3]{};
    std::int32_t pointCount = 0;
    POINT points2[3]{};
    POINT valueOffsets[2]{};
    RECT valueRects[2]{};

    // Whether the handle is a centre handle (which moves its circle whole): its centre and
    // which circle (0, 1).
    bool centerHandle(int handle, DPoint* centre, int* circleIndex);

private:
    // Key point A (first arc end or first centre) or B (second).
    bool KeyPoint(bool second, DPoint* out);
    bool hitCircle(const CircleGeom& c, POINT p, double tol) const;
    bool hitPolyline(const int* indexes, int count, POINT p) const;
    double hitTolerance() const;
    void setPointIndex(int i, POINT p);
};
