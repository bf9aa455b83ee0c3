// Measurements of two or four straight lines with tied directions: two parallels, a
// perpendicular by four or three points, and two pairs of parallels.
#pragma once

#include "measure/Shape.h"

enum class Line2SubKind : std::uint32_t { Parallel = 0, Vertical4P = 1, Vertical3P = 2, TwoParallels = 3 };

class Line2 : public Shape {
public:
    Line2(); // stream construction
    Line2(Line2SubKind kind, POINT at);
    ~Line2() override;

    int GetKind() const override;
    void GetInfo(ShapeInfo* info) override;
    bool IsNameShown() override;
    bool IsLabelCombined() override;
    void ResetLabelRects() override;
    int GetHandleCount() override;
    void GetHandlePoint(DPoint* out, int index) override;
    bool HitTest(POINT p) override;
    bool IntersectsRect(const RECT& rect) override;
    bool HitTestLabel(POINT client, int* labelIndex) override;
    int HitTestPart(POINT p) override;
    bool ClampOffset(POINT* offset) override;
    void BeginHandleDrag(std::intptr_t handle, std::intptr_t flags) override;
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
    int GetPoints(DPoint* out) override;
    bool GetPerimeter(double* out) override;
    bool GetAngle(double* out) override;
    bool GetKeyPointA(DPoint* out) override;
    bool GetKeyPointB(DPoint* out) override;
    bool GetSecondLength(double* out) override;
    bool GetSecondAngle(double* out) override;
    bool GetDistance(double* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    // Foot of the perpendicular from q on the line through a parallel to l1-l2.
    static POINT ProjectOnParallel(POINT q, POINT a, POINT l1, POINT l2);
    // True when pa pairs with pc (and pb with pd), false when pa pairs with pd.
    static bool PairEnds(POINT pa, POINT pb, POINT pc, POINT pd);
    // Where line 2, extended, meets line 1 (Vertical4P), image pixels.
    DPoint CrossingPoint() const;
    // The dimension line S-E of the parallels; false when there is none.
    bool DimensionLine(POINT* s, POINT* e, bool* offsetUsed) const;
    // Limits an offset so the given points stay inside the image.
    bool ClampPointsOffset(const int* indexes, int count, POINT* offset) const;

    Line2SubKind Sub() const { return static_cast<Line2SubKind>(subKind); }
    int CompleteCount() const { return subKind == 3 ? 8 : 4; }

    POINT points[8]{};
    std::int32_t pointCount = 0;
    std::uint32_t subKind = 0;
    std::int32_t bPenX = 0;
    LOGPEN logpenX{};
    POINT valueOffset{};
    RECT valueRect{};

private:
    void computeFoot();
    void centreLine(int pair, DPoint* a, DPoint* b) const;
    bool hitLine(int k, POINT p) const;
    POINT dragCopy[8]{};
    bool dragWithCtrl = false;
};
