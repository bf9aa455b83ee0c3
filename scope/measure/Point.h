// The point shape: one image position marked with a cross.
#pragma once

#include "measure/Shape.h"

// There is no position field here: the point lives in the bounds inherited from Shape.
class Point : public Shape {
public:
    Point(); // stream construction: code 0 and the point label default
    explicit Point(POINT at);
    ~Point() override;

    void GetInfo(ShapeInfo* info) override;
    int GetLabelAnchor(POINT* anchor) override;
    bool GetValueText(std::wstring& out) override;
    int GetHandleCount() override;
    void GetHandleRect(DRect* out, int index) override;
    bool HitTest(POINT p) override;
    bool IntersectsRect(const RECT& rect) override;
    void MoveHandleTo(int handle, int x, int y, int flags) override;
    Shape* Clone(CLayer* layer) override;
    bool Write(StreamWriter& out, int originX, int originY) override;
    bool Read(StreamReader& in, int recordSize, int version) override;
    int GetStreamSize() override;
    int GetPoints(DPoint* out) override;
    bool GetCenter(DPoint* out) override;
    bool AddResultRows(MeasureResults* results) override;
    // index and axis are ignored; edited replaces the whole position.
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    // Length of one arm of the cross from the centre, in image units, so it grows with the zoom.
    // It is also the hit distance and half the handle's size, and it is stored in the record after
    // the common part.
    std::int32_t markerLength = 8;
};
