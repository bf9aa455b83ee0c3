/*
 * Edits four tone curves and turns them into 256-entry lookup tables. The dialog and the curve
 * area share one CurveParams owned by the caller: mouse edits change the points or the freehand
 * table, BuildCurveTables turns points into spline tables, and the preview callback then receives
 * the whole struct. Points hold output levels growing upwards, while the rasterizer works in
 * screen rows growing downwards, so values are flipped on the way in and back again for the
 * tables. InitCurveParams must succeed before the dialog is made.
 */
#include "analysis/CurveDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"

namespace {

// The index is the channel number in all three arrays. Master has a black curve but a white button
// face.
const wxColour ChannelColours[4] = {wxColour(0, 0, 0), wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};
const wxColour ChannelBrushes[4] = {wxColour(255, 255, 255), wxColour(255, 0, 0), wxColour(0, 255, 0),
                                    wxColour(0, 0, 255)};
const int ChannelIds[4] = {CCurve3Dlg::Master, CCurve3Dlg::Red, CCurve3Dlg::Green, CCurve3Dlg::Blue};
} // namespace

// Allocates the points without freeing earlier ones, so params must hold none on entry. The
// pointers have to start null as well: when an allocation fails, FreeCurvePoints runs over all
// four channels, including those not reached yet.
bool InitCurveParams(CurveParams& params, PackedDib image)
{
    params.image = image;
    params.grey = DibHasColor(image) ? 0 : 1;
    params.grid = 1;
    params.mode = 0;
    params.channel = 0;
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 256; ++i) params.freehand[c][i] = params.spline[c][i] = i;
        params.points[c] = static_cast<CurvePixel*>(std::malloc(sizeof(CurvePixel) * CurvePointCapacity));
        if (!params.points[c]) {
            FreeCurvePoints(params);
            return false;
        }
        params.points[c][0] = CurvePixel{0, 0};
        params.points[c][1] = CurvePixel{255, 255};
        params.pointCount[c] = 2;
    }
    return true;
}

void FreeCurvePoints(CurveParams& params)
{
    for (int c = 0; c < 4; ++c) {
        std::free(params.points[c]);
        // With the pointer cleared, a second call passes null to free, which ignores it.
        params.points[c] = nullptr;
        params.pointCount[c] = 0;
    }
}

// Draws the curve as a pixel chain and reduces it to one row per column. Columns before the chain
// take its first row, columns after it the last one. The points (0, 0) and (255, 255) become (0,
// 255) and (255, 0) on screen, so out[j] is 255 - j.
bool ComputeCurveSpline(const CurvePixel* points, int count, int out[256])
{
    if (count < 1 || count > CurveMaxPoints) return false;
    CurvePixel screen[CurveMaxPoints];
    for (int i = 0; i < count; ++i) screen[i] = CurvePixel{points[i].x, 255 - points[i].y};
    if (!RasterizeCurve(screen, count)) return false;
    // The next RasterizeCurve call overwrites this chain, so it is reduced to out before
    // returning.
    const CurvePixel* chain = CurvePixels();
    const int n = CurvePixelCount();
    long sum[256] = {};
    int hits[256] = {};
    for (int i = 0; i < n; ++i) {
        const int x = ClampLevel(chain[i].x), y = ClampLevel(chain[i].y);
        // A steep curve puts several pixels into one column; their mean row is used, rounded down:
        // rows 10 and 11 give 21 / 2 = 10.
        sum[x] += y;
        ++hits[x];
    }
    const int firstX = ClampLevel(chain[0].x), lastX = ClampLevel(chain[n - 1].x);
    const int firstY = ClampLevel(chain[0].y), lastY = ClampLevel(chain[n - 1].y);
    const int lo = std::min(firstX, lastX), hi = std::max(firstX, lastX);
    for (int j = 0; j < 256; ++j) {
        if (j < lo) {
            out[j] = firstY;
        } else if (j > hi) {
            out[j] = lastY;
        } else {
            int k = j;
            while (k >= 0 && hits[k] == 0) --k;
            out[j] = k < 0 ? firstY : static_cast<int>(sum[k] / hits[k]);
        }
    }
    return true;
}

// The freehand tables are the edited data themselves, so mode 1 needs no work. In mode 0 the rows
// are flipped back to levels: for the straight curve s[100] = 155 gives 255 - 155 = 100.
bool BuildCurveTables(CurveParams& params)
{
    if (params.mode == 1) return true;
    for (int c = 0; c < 4; ++c) {
        int s[256];
        if (!ComputeCurveSpline(params.points[c], params.pointCount[c], s)) return false;
        for (int j = 0; j < 256; ++j) params.spline[c][j] = 255 - s[j];
    }
    return true;
}

// The pointer leads into params, so it lasts only as long as params and must be asked for again
// after a mode change. The channels lie one after another: level 10 of green is entry 2 * 256 + 10
// = 522.
const int* CurveTables(const CurveParams& params)
{
    return params.mode == 1 ? &params.freehand[0][0] : &params.spline[0][0];
}

// The shifted origin lets the caller draw in the target's coordinates although the bitmap starts
// at the area's corner. The lower bound of 1 keeps the bitmap valid for an empty area.
CMemoryDC::CMemoryDC(wxDC& target, const wxRect& area)
    : m_target(target), m_area(area), m_bitmap(std::max(1, area.width), std::max(1, area.height))
{
    SelectObject(m_bitmap);
    SetDeviceOrigin(-area.x, -area.y);
}

// The origin goes back first so that (0, 0) in the Blit is the bitmap's corner. The target must
// still exist here; in the paint handler it is declared earlier and so destroyed later. The bitmap
// is deselected because this member is destroyed before the wxMemoryDC base.
CMemoryDC::~CMemoryDC()
{
    SetDeviceOrigin(0, 0);
    m_target.Blit(m_area.x, m_area.y, m_area.width, m_area.height, this, 0, 0);
    SelectObject(wxNullBitmap);
}

// The 260 pixels are the 256 levels plus a border of 2 on either side. The background style leaves
// all painting to the buffered handler, which avoids flicker.
CCurve3Ctrl::CCurve3Ctrl(wxWindow* parent, int id, CurveParams* params)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(260, 260)), m_params(params)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_grid = params->grid != 0;
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        CMemoryDC memory(dc, wxRect(GetClientSize()));
        Draw(memory);
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { LeftDown(e.GetPosition()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (e.LeftIsDown()) MouseMove(e.GetPosition());
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { LeftUp(); });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { RightUp(e.GetPosition()); });
    // wxWidgets expects a window that captures the pointer to handle its loss; clearing the flag
    // ends the drag.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_captured = false; });
}

void CCurve3Ctrl::Draw(wxDC& dc)
{
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    if (m_grid) {
        dc.SetPen(wxPen(wxColour(128, 128, 128)));
        for (int i = 1; i < 8; ++i) {
            dc.DrawLine(size.x * i / 8, 0, size.x * i / 8, size.y);
            dc.DrawLine(0, size.y * i / 8, size.x, size.y * i / 8);
        }
    }
    // Both modes put a level on the same row: with a height of 260, freehand level 255 lands on
    // 258 - 255 - 1 = 2, and so does spline row 0 at top + 0.
    const int left = 2, top = 2, bottom = size.y - 2;
    const int c = m_params->channel;
    dc.SetPen(wxPen(ChannelColours[c]));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    if (m_params->mode == 0) {
        for (int i = 0; i < m_params->pointCount[c]; ++i) {
            const CurvePixel p = m_params->points[c][i];
            dc.DrawRectangle(left + p.x - 2, top + 256 - p.y - 2, 4, 4);
        }
        // Computed afresh from the points, since params.spline is rebuilt only when an edit is
        // finished and would lag behind a drag.
        int s[256];
        if (ComputeCurveSpline(m_params->points[c], m_params->pointCount[c], s))
            for (int i = 0; i < 256; ++i) dc.DrawPoint(left + i, top + s[i]);
    } else {
        wxPoint line[256];
        for (int i = 0; i < 256; ++i) line[i] = wxPoint(left + i, bottom - m_params->freehand[c][i] - 1);
        dc.DrawLines(256, line);
    }
}

// Works in levels, not pixels. The first point less than 5 columns away decides: its index when it
// is also less than 5 rows away, otherwise -2 for a taken column; -1 means free. With a point at
// (100, 50), (103, 90) gives -2, so LeftDown adds nothing.
int CCurve3Ctrl::HitTest(int x, int y) const
{
    const int c = m_params->channel;
    for (int i = 0; i < m_params->pointCount[c]; ++i) {
        const CurvePixel p = m_params->points[c][i];
        if (std::abs(p.x - x) < 5) return std::abs(p.y - y) < 5 ? i : -2;
    }
    return -1;
}

void CCurve3Ctrl::LeftDown(wxPoint p)
{
    if (m_captured) return;
    const int x = ClampLevel(p.x - 2), y = ClampLevel(255 - p.y);
    if (m_params->mode == 0) {
        const int c = m_params->channel;
        CurvePixel* points = m_params->points[c];
        int& count = m_params->pointCount[c];
        const int hit = HitTest(x, y);
        m_selected = hit >= 0 ? hit : -1;
        if (hit == -1) {
            // A click beyond either end moves that end point there instead of adding one.
            if (x < points[0].x) {
                points[0] = CurvePixel{x, y};
            } else if (x > points[count - 1].x) {
                points[count - 1] = CurvePixel{x, y};
            } else if (count < CurvePointCapacity) {
                // The new point goes behind those with an equal or smaller x, which keeps the
                // array sorted. With x values 0 and 255, a click at 100 gives at = 1; the entry
                // for 255 moves to index 2 and the new point is selected for a following drag.
                int at = 0;
                while (at < count && points[at].x <= x) ++at;
                std::memmove(points + at + 1, points + at, sizeof(CurvePixel) * (count - at));
                points[at] = CurvePixel{x, y};
                ++count;
                m_selected = at;
            }
        }
        Refresh(false);
    } else {
        // Only the start of the stroke is remembered; MouseMove writes the table. The y kept here
        // is a screen row, not an output level.
        m_last = wxPoint(x, p.y);
    }
    // The pointer is held by the capture; moves outside are clamped in software.
    if (!HasCapture()) CaptureMouse();
    m_captured = true;
}

void CCurve3Ctrl::MouseMove(wxPoint p)
{
    if (!m_captured) return;
    const int x = ClampLevel(p.x), v = ClampLevel(p.y), y = 255 - v;
    const int c = m_params->channel;
    if (m_params->mode == 0) {
        if (m_selected < 0) return;
        CurvePixel* points = m_params->points[c];
        const int count = m_params->pointCount[c];
        int nx = x;
        if (m_selected > 0) nx = std::max(nx, points[m_selected - 1].x);
        if (m_selected + 1 < count) nx = std::min(nx, points[m_selected + 1].x);
        // A point brought within 8 columns of another is removed: next to a point at 100, column
        // 91 is kept and 92 deletes. End points are not deleted, so for them the move is just
        // dropped. The return is needed because a deletion sets m_selected to -1.
        for (int i = 0; i < count; ++i)
            if (i != m_selected && std::abs(points[i].x - nx) < 9) {
                DeleteSelected();
                return;
            }
        points[m_selected] = CurvePixel{nx, y};
        Refresh(false);
    } else {
        int* table = m_params->freehand[c];
        const int lx = m_last.x, lv = m_last.y;
        if (x == lx) {
            table[x] = 255 - v;
        } else {
            // Moves can skip columns, so the row is interpolated between the last position and
            // this one. From (10, 100) to (14, 120), columns 10 to 13 get rows 100, 105, 110 and
            // 115, stored as levels 155, 150, 145 and 140.
            const int from = std::min(x, lx), to = std::max(x, lx);
            for (int col = from; col < to; ++col) {
                const double value = lv + static_cast<double>(v - lv) * (col - lx) / (x - lx);
                table[col] = ClampLevel(255 - static_cast<int>(value));
            }
        }
        m_last = wxPoint(x, v);
        Refresh(false);
    }
}

// m_selected is cleared last, because in mode 0 it decides whether an edit is reported. After a
// deletion during the drag it is already -1 and DeleteSelected has reported the edit itself.
void CCurve3Ctrl::LeftUp()
{
    if (!m_captured) return;
    if (HasCapture()) ReleaseMouse();
    m_captured = false;
    if (m_params->mode == 1 || m_selected >= 0) Edited();
    m_selected = -1;
}

void CCurve3Ctrl::RightUp(wxPoint p)
{
    if (m_params->mode != 0) return;
    const int hit = HitTest(p.x - 2, 255 - p.y);
    if (hit < 0) return;
    m_selected = hit;
    DeleteSelected();
    // DeleteSelected leaves an end point in place with the selection still set, so it is cleared
    // here.
    m_selected = -1;
}

void CCurve3Ctrl::DeleteSelected()
{
    const int c = m_params->channel;
    int& count = m_params->pointCount[c];
    if (m_params->mode != 0 || m_selected < 0 || count < 3) return;
    // The two ends stay: a channel keeps its whole input range.
    if (m_selected == 0 || m_selected == count - 1) return;
    CurvePixel* points = m_params->points[c];
    // With 4 points and index 1 selected, 4 - 1 - 1 = 2 entries move down by one.
    std::memmove(points + m_selected, points + m_selected + 1, sizeof(CurvePixel) * (count - m_selected - 1));
    --count;
    m_selected = -1;
    Refresh(false);
    Edited();
}

// A curve that cannot be computed reaches no preview, so the callback does not see half-built
// tables.
void CCurve3Ctrl::Edited()
{
    if (BuildCurveTables(*m_params) && m_params->preview) m_params->preview(m_params);
}

namespace {
// An owner-drawn push button of the curve dialog: a channel brush or a mode glyph in a frame
// that looks pressed while it is the current choice.
class CCurveButton : public wxWindow {
public:
    // m_checked is asked at each paint, so a button shows a new choice only once it is repainted;
    // Refresh3 does this for the whole group.
    CCurveButton(wxWindow* parent, int id, wxSize size, std::function<void(wxDC&, const wxRect&)> face,
                 std::function<bool()> checked)
        : wxWindow(parent, id, wxDefaultPosition, size), m_face(std::move(face)), m_checked(std::move(checked))
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            const wxRect r(GetClientSize());
            const bool down = m_pressed || m_checked();
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
            dc.SetPen(wxPen(wxSystemSettings::GetColour(down ? wxSYS_COLOUR_BTNSHADOW : wxSYS_COLOUR_BTNHIGHLIGHT)));
            dc.DrawRectangle(r);
            dc.SetPen(wxPen(wxSystemSettings::GetColour(down ? wxSYS_COLOUR_BTNHIGHLIGHT : wxSYS_COLOUR_BTNSHADOW)));
            // DrawLine leaves out its end point, hence the + 1 here and below.
            dc.DrawLine(r.GetRight(), r.GetTop(), r.GetRight(), r.GetBottom() + 1);
            dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetRight() + 1, r.GetBottom());
            m_face(dc, r);
        });
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
            m_pressed = true;
            Refresh(false);
        });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
            if (!m_pressed) return;
            m_pressed = false;
            Refresh(false);
            // Sent as an ordinary button event with this window's id, so the dialog can bind it
            // like a wxButton.
            wxCommandEvent click(wxEVT_BUTTON, GetId());
            click.SetEventObject(this);
            ProcessWindowEvent(click);
        });
    }

private:
    std::function<void(wxDC&, const wxRect&)> m_face;
    std::function<bool()> m_checked;
    bool m_pressed = false;
};
} // namespace

CCurve3Dlg::CCurve3Dlg(wxWindow* parent, CurveParams* params) : wxDialog(parent, wxID_ANY, "Curve"), m_params(params)
{
    const int margin = 8;
    m_curve = new CCurve3Ctrl(this, Area, params);
    m_curve->SetClientSize(260, 260);
    m_curve->Move(margin, margin);
    auto* grid = new wxCheckBox(this, Grid, "Grid");
    const wxSize gridSize = grid->GetBestSize();
    grid->Move(margin, margin + 260 + 4);
    const int rowY = margin + 260 + 4;
    for (int c = 0; c < 4; ++c) {
        // The callbacks take c by value, because they run long after the loop has ended.
        auto* button = new CCurveButton(
            this, ChannelIds[c], wxSize(16, 16),
            [c](wxDC& dc, const wxRect& r) {
                dc.SetBrush(wxBrush(ChannelBrushes[c]));
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.DrawRectangle(wxRect(r).Deflate(3));
            },
            [this, c] { return m_params->channel == c; });
        button->Move(margin + gridSize.x + 12 + 16 * c, rowY);
    }
    // The mode glyphs: dots joined by a curve, and a freehand stroke.
    auto* points = new CCurveButton(
        this, PointsMode, wxSize(20, 20),
        [](wxDC& dc, const wxRect& r) {
            const wxPoint c = r.GetTopLeft() + wxPoint(2, 2);
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawSpline(c.x + 1, c.y + 14, c.x + 8, c.y + 4, c.x + 15, c.y + 1);
            dc.SetBrush(*wxBLACK_BRUSH);
            dc.DrawRectangle(c.x, c.y + 13, 3, 3);
            dc.DrawRectangle(c.x + 7, c.y + 3, 3, 3);
        },
        [this] { return m_params->mode == 0; });
    auto* freehand = new CCurveButton(
        this, FreehandMode, wxSize(20, 20),
        [](wxDC& dc, const wxRect& r) {
            const wxPoint c = r.GetTopLeft() + wxPoint(2, 2);
            dc.SetPen(*wxBLACK_PEN);
            wxPoint stroke[5] = {
                {c.x + 1, c.y + 14}, {c.x + 4, c.y + 6}, {c.x + 8, c.y + 11}, {c.x + 11, c.y + 3}, {c.x + 15, c.y + 5}};
            dc.DrawLines(5, stroke);
        },
        [this] { return m_params->mode == 1; });
    freehand->Move(margin + 260 - 20, rowY);
    points->Move(margin + 260 - 40, rowY);
    // The push buttons right of the area, each the size of OK.
    auto* ok = new wxButton(this, Ok, "OK");
    const wxSize buttonSize = ok->GetBestSize();
    const int buttonX = margin + 260 + 6;
    int y = margin;
    for (auto [id, label] :
         {std::pair<int, const char*>{Reset, "Reset"}, {ApplyButton, "Apply"}, {Ok, nullptr}, {Cancel, "Cancel"}}) {
        wxButton* button = id == Ok ? ok : new wxButton(this, id, label);
        button->SetSize(buttonX, y, buttonSize.x, buttonSize.y);
        y += buttonSize.y + 6;
    }
    SetClientSize(buttonX + buttonSize.x + margin, rowY + 20 + margin);
    SetDefaultItem(ok);
    // Escape and the close box act as the Cancel button, whose id is not wxID_CANCEL.
    SetEscapeId(Cancel);
    SetAffirmativeId(Ok);
    if (!params->apply) ShowDlgItem(this, ApplyButton, FALSE);
    m_curve->SetGrid(params->grid != 0);
    lingrel_dialog(this, "IDD_CURVE");
    CheckDlgButton(this, Grid, params->grid ? BST_CHECKED : BST_UNCHECKED);
    for (int id : {Grid, Master, Red, Green, Blue, PointsMode, FreehandMode, ApplyButton, Reset, Ok, Cancel})
        Bind(
            id == Grid ? wxEVT_CHECKBOX : wxEVT_BUTTON, [this, id](wxCommandEvent&) { Command(id); }, id);
    CentreOnParent();
}

// After this the caller can still read the tables, but must run InitCurveParams again before
// another dialog uses params.
CCurve3Dlg::~CCurve3Dlg() { FreeCurvePoints(*m_params); }

void CCurve3Dlg::Refresh3()
{
    for (int id : {Master, Red, Green, Blue, PointsMode, FreehandMode})
        if (wxWindow* w = GetDlgItem(this, id)) w->Refresh(false);
    m_curve->Refresh(false);
}

void CCurve3Dlg::BuildAndPreview()
{
    if (BuildCurveTables(*m_params) && m_params->preview) m_params->preview(m_params);
}

void CCurve3Dlg::Command(int id)
{
    switch (id) {
    case Master:
    case Red:
    case Green:
    case Blue:
        // A grey image has no colour channels to choose from, so the channel stays as it was.
        if (m_params->grey) return;
        m_params->channel = id == Master ? 0 : id == Red ? 1 : id == Green ? 2 : 3;
        Refresh3();
        BuildAndPreview();
        break;
    case PointsMode:
    case FreehandMode:
        // Each mode keeps its own data, so switching back brings the earlier curve. The preview
        // has to run because CurveTables now picks the other set.
        m_params->mode = id == PointsMode ? 0 : 1;
        Refresh3();
        BuildAndPreview();
        break;
    case Grid:
        m_params->grid = !m_params->grid;
        m_curve->SetGrid(m_params->grid != 0);
        m_curve->Refresh(false);
        break;
    case Reset:
        // All four channels are reset, but only for the current mode. In freehand mode the control
        // points survive, and a switch to points builds the spline tables from them again.
        for (int c = 0; c < 4; ++c) {
            if (m_params->mode == 0) {
                m_params->points[c][0] = CurvePixel{0, 0};
                m_params->points[c][1] = CurvePixel{255, 255};
                m_params->pointCount[c] = 2;
            } else {
                for (int i = 0; i < 256; ++i) m_params->freehand[c][i] = m_params->spline[c][i] = i;
            }
        }
        Refresh3();
        BuildAndPreview();
        break;
    case ApplyButton:
        if (BuildCurveTables(*m_params) && m_params->apply) m_params->apply(m_params);
        break;
    case Ok:
        // The tables are built before closing, since the caller cannot build them once the
        // destructor has freed the points.
        BuildCurveTables(*m_params);
        EndModal(wxID_OK);
        break;
    case Cancel:
        // Cancel restores nothing in params; the caller has to go by the return value.
        EndModal(wxID_CANCEL);
        break;
    }
}
