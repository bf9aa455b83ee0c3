// The abstract measurement shape: common fields, the 73 virtual operations in slot order,
// naming, change notifications, hit tests, clamps, pens, the stream record and factory.
#pragma once

#include "measure/ShapeStream.h"
#include "win/Gdi.h"

#include <cstdint>
#include <string>
#include <utility>

enum LayerEventCode : int;

class CLayer;
class CLayerSet;
class CShapeSelection;
class MeasureResults;
struct PropertyItem;
struct ResultPoint;
struct SolidColorBrush;
struct LabelTextFormat;
class wxDC;
class wxGraphicsContext;
class wxCursor;
class wxPen;

struct DPoint {
    double x;
    double y;
};
struct DRect {
    double left, top, right, bottom;
};

// Kind codes of GetKind.
enum ShapeKind : int {
    KindPoint = 0,
    KindAngle = 1,
    KindLine = 2,
    KindRectangle = 3,
    KindEllipse = 5,
    KindPolygon = 6,
    KindText = 7,
    KindParallel = 8,
    KindPerpendicular = 9,
    KindCircle = 10,
    KindArc = 11,
    KindAnnulus = 12,
    KindTwoCircles = 13,
    KindTwoParallels = 14,
    KindScalebar = 15,
    KindCurve = 16,
    KindMultiCurve = 17,
    KindArrow = 18,
    KindMultiLine = 19,
};

// Summary of the selected shape for the image view.
struct ShapeInfo {
    std::int32_t kind = -1;
    union {
        struct {
            std::int32_t x, y;
        } point;
        RECT rect;
        struct {
            std::int32_t count;
            POINT* points; // heap array owned by the record (kinds 6, 16, 17, 19)
        } poly;
        double values[9];
    } geometry{};
    std::wstring name;

    static void Clear(ShapeInfo* info);
    ~ShapeInfo() { Clear(this); }
};

class Shape {
public:
    explicit Shape(std::int32_t streamCode);
    Shape(std::int32_t streamCode, const RECT& bounds);
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    // slot 0
    virtual ~Shape();
    virtual void FreeData();                                                                 // 1
    virtual int GetKind() const;                                                             // 2
    virtual void GetInfo(ShapeInfo* info);                                                   // 3
    virtual void DrawD2D(wxGraphicsContext* target, SolidColorBrush* brush, int plain) = 0;  // 4
    virtual void Draw(wxDC* dc, int plain) = 0;                                              // 5
    virtual void DrawHandlesD2D(wxGraphicsContext* target, SolidColorBrush* brush);          // 6
    virtual void DrawHandles(wxDC* dc);                                                      // 7
    virtual int GetLabelAnchor(POINT* anchor);                                               // 8
    virtual bool IsNameShown();                                                              // 9
    virtual bool IsValueShown();                                                             // 10
    virtual void DrawLabelD2D(wxGraphicsContext* target, SolidColorBrush* brush, int plain); // 11
    virtual void DrawLabel(wxDC* dc, int plain);                                             // 12
    virtual bool GetValueText(std::wstring& out);                                            // 13
    virtual bool IsLabelCombined();                                                          // 14
    virtual void DrawValueTextsD2D(wxGraphicsContext* target, SolidColorBrush* brush, int layoutOnly,
                                   int plain);                                   // 15
    virtual void DrawValueTexts(wxDC* dc, int layoutOnly, int plain);            // 16
    virtual void ResetLabelRects();                                              // 17
    virtual void EmptyHookA(std::intptr_t);                                      // 18
    virtual void EmptyHookB(std::intptr_t);                                      // 19
    virtual int GetHandleCount();                                                // 20
    virtual void GetHandlePoint(DPoint* out, int index);                         // 21
    virtual void GetHandleRect(DRect* out, int index);                           // 22
    virtual bool HitTest(POINT p);                                               // 23
    virtual bool IntersectsRect(const RECT& rect);                               // 24
    virtual bool HitTestLabel(POINT client, int* labelIndex);                    // 25
    virtual int HitTestPart(POINT p);                                            // 26
    virtual bool ClampOffset(POINT* offset);                                     // 27
    virtual int HitTestHandle(POINT p, int handlesShown);                        // 28
    virtual void BeginHandleDrag(std::intptr_t, std::intptr_t);                  // 29
    virtual void MoveHandleTo(int handle, int x, int y, int flags);              // 30
    virtual void TrackCreatePoint(POINT p, int flags);                           // 31
    virtual bool AddCreatePoint(POINT p, int flags);                             // 32
    virtual void MoveBy(int dx, int dy);                                         // 33
    virtual void MovePartBy(int dx, int dy, int part);                           // 34
    virtual void MoveLabelBy(int dx, int dy, int labelIndex);                    // 35
    virtual const wxCursor* GetHandleCursor(int handle);                         // 36
    virtual Shape* Clone(CLayer* layer) = 0;                                     // 37
    virtual void Offset(int dx, int dy);                                         // 38
    virtual bool Write(StreamWriter& out, int originX, int originY);             // 39
    virtual bool Read(StreamReader& in, int recordSize, int version);            // 40
    virtual int GetStreamSize() = 0;                                             // 41
    virtual bool EditDialog();                                                   // 42
    virtual void ExportSegmentLengths();                                         // 43
    virtual void ExportVertexAngles();                                           // 44
    virtual int GetPoints(DPoint* out);                                          // 45 (room for 4)
    virtual bool GetTwoAreas(double* out);                                       // 46
    virtual bool GetArea(double* out);                                           // 47
    virtual bool GetPerimeter(double* out);                                      // 48
    virtual bool GetAngle(double* out);                                          // 49
    virtual bool GetKeyPointA(DPoint* out);                                      // 50
    virtual bool GetKeyPointB(DPoint* out);                                      // 51
    virtual bool GetCenter(DPoint* out);                                         // 52
    virtual bool GetTwoCenters(DPoint* out1, DPoint* out2);                      // 53
    virtual bool GetRadius(double* out);                                         // 54
    virtual bool GetTwoRadii(double* out);                                       // 55
    virtual bool GetSecondLength(double* out);                                   // 56
    virtual bool GetSecondAngle(double* out);                                    // 57
    virtual bool GetDistance(double* out);                                       // 58
    virtual bool GetWidth(double* out);                                          // 59
    virtual bool GetHeight(double* out);                                         // 60
    virtual bool GetEccentricity(double* out);                                   // 61
    virtual int GetSegmentCount();                                               // 62
    virtual bool GetSegmentLength(int index, double* out);                       // 63
    virtual int GetVertexAngleCount();                                           // 64
    virtual bool GetVertexAngle(int index, double* out);                         // 65
    virtual bool GetMeanSegmentLength(double* out);                              // 66
    virtual bool GetMeanVertexAngle(double* out);                                // 67
    virtual bool GetSegmentLengthStdDev(double* out);                            // 68
    virtual bool GetVertexAngleStdDev(double* out);                              // 69
    virtual bool AddResultRows(MeasureResults* results);                         // 70
    virtual bool SetPointFromProperty(int index, const POINT& edited, int axis); // 71
    virtual bool ApplyProperty(const PropertyItem* item);                        // 72

    // Non-virtual operations
    // Segment lengths (selector 1) or vertex angles (0) to the place "ExportSeglength" names.
    void ExportMultiValues(int selector);
    bool GetName(std::wstring& out);
    int GetNameIndex() const;
    void InvalidateView();
    void NotifyChanged(LayerEventCode code);
    void AttachToLayer(CLayer* layer);
    void CopyFrom(const Shape& source);
    double GetUnitScale() const;
    bool IsCalibrated() const;
    int ClampXToImage(std::int32_t* x) const;
    // A pen for the GDI path: geometric with flat ends when the zoomed width exceeds 1.
    wxPen CreateScaledPen() const;
    float ScaledPenWidthD2D(int width) const;
    bool HitTestFrame(const RECT& box, POINT p) const;
    bool HitTestBox(const RECT& box, POINT p) const;
    bool HitTestSegment(const RECT& segment, POINT p) const;
    bool HitTestSegmentD(double x1, double y1, double x2, double y2, POINT p) const;

    // Labels and handles
    bool ComposeLabelText(std::wstring& out);
    void MeasureLabelRect(RECT* out, wxDC* dc, const std::wstring& text, POINT anchor, int alignment);
    void MeasureLabelRectD2D(RECT* out, const LabelTextFormat* format, const std::wstring& text, POINT anchor,
                             int alignment);
    void DrawLabelText(wxDC* dc, const std::wstring& text, POINT anchor, int alignment, int plain);
    void DrawLabelTextD2D(wxGraphicsContext* target, SolidColorBrush* brush, const LabelTextFormat* format,
                          const std::wstring& text, POINT anchor, int alignment, int plain);

    // Value texts (no unit symbols)
    bool FormatArea(std::wstring& out);
    bool FormatPerimeter(std::wstring& out);
    bool FormatAngle(std::wstring& out);
    bool FormatAngleIn(std::wstring& out, int angleUnit);
    bool FormatRadius(std::wstring& out);
    bool FormatDiameter(std::wstring& out);
    bool FormatDistance(std::wstring& out);
    bool FormatWidth(std::wstring& out);
    bool FormatHeight(std::wstring& out);
    bool FormatEccentricity(std::wstring& out);
    bool FormatKeyPointA(std::wstring& out);
    bool FormatKeyPointB(std::wstring& out);
    bool FormatCenter(std::wstring& out);
    bool FormatSegmentLength(std::wstring& out, int index);
    bool FormatVertexAngle(std::wstring& out, int index);
    bool FormatMeanSegmentLength(std::wstring& out);

    // Result rows and property items
    void AddLabelModeItem(MeasureResults* results);
    void AddPenItems(MeasureResults* results, COLORREF defaultColor);
    void AddBrushItems(MeasureResults* results, COLORREF defaultColor);
    void AddWidthRow(MeasureResults* results);
    void AddHeightRow(MeasureResults* results);
    void AddPositionRow(MeasureResults* results, const std::wstring& name, POINT p);
    void AddPointRow(MeasureResults* results, const std::wstring& name, DPoint p);
    void AddAreaRow(MeasureResults* results);
    void AddPerimeterRow(MeasureResults* results, const std::wstring& name);
    void AddLastSegmentRow(MeasureResults* results, const std::wstring& name);
    void AddSegmentLengthsRow(MeasureResults* results, const std::wstring& name);
    void AddVertexAnglesRow(MeasureResults* results);
    void AddMeanSegmentLengthRow(MeasureResults* results, const std::wstring& name);
    void AddMeanVertexAngleRow(MeasureResults* results);
    void AddSegmentLengthStdDevRow(MeasureResults* results);
    void AddVertexAngleStdDevRow(MeasureResults* results);
    void AddAngleRows(MeasureResults* results);
    void AddCenterRow(MeasureResults* results, const std::wstring& name);
    void AddDiameterRow(MeasureResults* results);
    void AddRadiusRow(MeasureResults* results);
    void AddDistanceRow(MeasureResults* results);
    bool ApplyPenItem(const PropertyItem* item);
    bool ApplyBrushItem(const PropertyItem* item);

    // Owner's context
    CLayerSet* GetLayerSet() const;
    CShapeSelection* GetSelection() const;
    void GetZoom(int* num, int* den) const;
    RECT GetImageRect() const;
    bool IsSelectedInSet() const;

    // Fields, in the order of the record
    RECT bounds{};
    CLayer* owner = nullptr;
    std::int32_t streamCode = 0;
    std::int32_t bPen = 0;
    LOGPEN logpen{};
    std::int32_t bBrush = 0;
    LOGBRUSH logbrush{};
    POINT labelOffset{};
    std::uint8_t label = 0;
    char16_t name[64]{};
    RECT labelRect{};

    static constexpr int CommonPartSize = 197;
    static constexpr int OldCommonPartSize = 60;
};

// The factory: one shape from the record at the reader's position, or null.
Shape* CreateShapeFromStream(StreamReader& in, int version);

struct LabelModeList {
    const std::uint8_t* modes;
    int count;
};
LabelModeList GetAcceptedLabelModes(int kind);
void ValidateLabelMode(std::uint8_t* mode, int kind);
bool ClampOffsetInRect(POINT* offset, const RECT& moving, const RECT& limits);
void WritePoints(StreamWriter& out, const POINT* points, int originX, int originY, int count, bool asInt16);
double LineInclination(POINT p1, POINT p2);
double AngleBetweenLines(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                         double by2);
// The name prefix of a prefix index 1..13 (empty for 0).
const wchar_t* ShapeNamePrefix(int nameIndex);
// Drops every pointer a drawing tool keeps to the shape (defined with the tools).
void DetachShapeFromTools(Shape* shape);
inline bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// A coordinate, offset or length read from a file, brought within 2^17 either way (twice the
// largest image's side): the geometry adds and subtracts a few of them and scales the result
// by the zoom in 32 bits, which numbers near the int32 limits would overflow, and the drawing
// library takes coordinates of up to 2^23 only (a shape far beyond the view wrapped round
// into it).
constexpr std::int32_t MaxFileCoordinate = 1 << 17;
inline std::int32_t ClampFileCoordinate(std::int32_t v)
{
    return v < -MaxFileCoordinate ? -MaxFileCoordinate : v > MaxFileCoordinate ? MaxFileCoordinate : v;
}
// A point of two 32-bit coordinates read from a file, x first, each brought within range.
inline POINT ReadFilePoint(StreamReader& in)
{
    POINT p;
    p.x = ClampFileCoordinate(in.i32());
    p.y = ClampFileCoordinate(in.i32());
    return p;
}
inline RECT NormalizedRect(const RECT& r)
{
    RECT n = r;
    if (n.left > n.right) std::swap(n.left, n.right);
    if (n.top > n.bottom) std::swap(n.top, n.bottom);
    return n;
}
