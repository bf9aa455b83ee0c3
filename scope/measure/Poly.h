// Shapes of a variable number of points: the polygon, the freehand curve, the multipoint
// curve and the multipoint line.
#pragma once

#include "measure/Shape.h"

#include <vector>

enum PolyKind : std::int32_t { PolyPolygon = 6, PolyCurve1 = 16, PolyCurve2 = 17, PolyLineMulti = 19 };

// Most points a record may hold; the editor keeps to the same limit.
constexpr std::int32_t MaxPolyPoints = 1 << 15;

class Poly : public Shape {
public:
    explicit Poly(std::int32_t kind);  // stream construction
    Poly(std::int32_t kind, POINT at); // tool construction
    ~Poly() override;

    void FreeData() override;
    void GetInfo(ShapeInfo* info) override;
    int GetLabelAnchor(POINT* anchor) override;
    bool IsNameShown() override;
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
    bool GetArea(double* out) override;
    bool GetPerimeter(double* out) override;
    bool GetAngle(double* out) override;
    bool GetCenter(DPoint* out) override;
    int GetSegmentCount() override;
    bool GetSegmentLength(int index, double* out) override;
    int GetVertexAngleCount() override;
    bool GetVertexAngle(int index, double* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    // Point list edits of the polygon tool: removes point i (later points move down) and
    // recomputes the bounds when the point lay outside them.
    void RemovePointAt(int i);
    // The even-odd region test of the points, image pixels.
    bool ContainsPoint(POINT p) const;
    // Replaces the whole point list (a property edit of the point list).
    bool SetPointList(const std::vector<POINT>& list);

    POINT* points = nullptr;
    std::int32_t pointCount = 0;
    std::int32_t capacity = 0;

private:
    bool appendPoint(POINT p);
    void updateBoundsFor(POINT p);
    void recomputeBounds(bool invalidate);
    POINT constrained(POINT p, int k, int flags) const;
    POINT projected(POINT p) const;
    bool beingDrawn() const;
    bool clampCurveOffset(POINT* offset) const;
};
