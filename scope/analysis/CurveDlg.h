// The Curve dialog: four tone curves (master, red, green, blue) edited as control points
// joined by a smooth curve or as freehand strokes, previewed after every edit.
#pragma once

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>

#include <cstdint>

#include "analysis/CurveRaster.h"
#include "win/PackedDib.h"

constexpr int CurvePointCapacity = CurveMaxPoints;

struct CurveParams {
    PackedDib image = nullptr;
    std::int32_t grey = 0;
    std::int32_t grid = 1;
    std::int32_t mode = 0;    // 0 control points, 1 freehand
    std::int32_t channel = 0; // 0 master, 1 red, 2 green, 3 blue
    std::int32_t freehand[4][256];
    CurvePixel* points[4] = {}; // heap arrays of CurvePointCapacity, sorted by x
    std::int32_t pointCount[4] = {};
    std::int32_t spline[4][256];
    void (*preview)(CurveParams* params) = nullptr;
    void (*apply)(CurveParams* params) = nullptr;
};

// Identity tables and {(0, 0), (255, 255)} per channel; false when memory runs out.
bool InitCurveParams(CurveParams& params, PackedDib image);
void FreeCurvePoints(CurveParams& params);
// The channel's spline in screen orientation (255 - output level) for levels 0..255;
// false when the chain cannot be drawn.
bool ComputeCurveSpline(const CurvePixel* points, int count, int out[256]);
// Before every preview, Apply and OK: in mode 0 the spline tables from the points (false,
// with no table changed after the failing channel, when one cannot be computed).
bool BuildCurveTables(CurveParams& params);
// The four tables of the current mode, as the curve operation takes them.
const int* CurveTables(const CurveParams& params);

// The off-screen bitmap of a paint: drawing goes to memory and is copied to the target
// rectangle when the object goes.
class CMemoryDC : public wxMemoryDC {
public:
    CMemoryDC(wxDC& target, const wxRect& area);
    ~CMemoryDC() override;

private:
    wxDC& m_target;
    wxRect m_area;
    wxBitmap m_bitmap;
};

// The curve area: x is the input level, y the output level.
class CCurve3Ctrl : public wxWindow {
public:
    CCurve3Ctrl(wxWindow* parent, int id, CurveParams* params);
    void SetGrid(bool on) { m_grid = on; }
    int Selected() const { return m_selected; }
    // Mouse handling in client coordinates (the window's handlers call these).
    void LeftDown(wxPoint p);
    void MouseMove(wxPoint p);
    void LeftUp();
    void RightUp(wxPoint p);
    void Draw(wxDC& dc);

private:
    int HitTest(int x, int y) const;
    void DeleteSelected();
    void Edited();

    CurveParams* m_params;
    int m_selected = -1;
    wxPoint m_last{0, 0};
    bool m_grid = true;
    bool m_captured = false;
};

// The base the image dialogs of this kind share; it has no operations.
class CDllXxDlg {};

class CCurve3Dlg : public wxDialog, public CDllXxDlg {
public:
    enum : int {
        Area = 1130,
        Grid = 1135,
        Master = 1266,
        Red = 1274,
        Green = 1284,
        Blue = 1293,
        PointsMode = 1092,
        FreehandMode = 1101,
        ApplyButton = 1191,
        Reset = 1019,
        Ok = 1401,
        Cancel = 1403
    };
    CCurve3Dlg(wxWindow* parent, CurveParams* params);
    ~CCurve3Dlg() override;
    CCurve3Ctrl* Curve() const { return m_curve; }
    void Command(int id);

private:
    void Refresh3();
    void BuildAndPreview();

    CurveParams* m_params;
    CCurve3Ctrl* m_curve = nullptr;
};
