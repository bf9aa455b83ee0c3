// Moving and resizing the view's rectangles (the selection, the camera areas, the grey
// rectangle) and the calibration line, sending the camera areas back to the camera, and
// drawing the live marks over the picture.
#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureSettings.h"
#include "quennet/Quennet.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "view/CalibrationLine.h"
#include "view/CameraSideBar.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

namespace {
// The text found under the key is a printf-style format, so the arguments must match its
// placeholders in number, order and type. The result is the message box's answer, which callers
// compare with IDYES.
template <typename... Args> int AskFormatted(wxWindow* parent, const char* key, UINT flags, Args... args)
{
    return ui::MessageBox(parent, wxString::Format(wxString(lingrel_string(key)), args...), wxString(), flags);
}

// The smallest width and height ResizeAreaRect leaves, in the rectangle's own pixels.
// ResizeAreaRectFlipping does not apply them.
constexpr float MinWidth = 48, MinHeight = 32;

// Red sits in the lowest byte and blue in the third, so 0x0000FF is red and 0xFF0000 is blue.
wxColour FromColorRef(std::uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Which edges a handle holds: left, top, right, bottom.
void HandleEdges(int handle, bool& l, bool& t, bool& r, bool& b)
{
    // Handles run clockwise from the top left corner: 1 top left, 2 top, 3 top right, 4 right, 5
    // bottom right, 6 bottom, 7 bottom left, 8 left. Handle 0, the inside, holds no edge.
    l = handle == 1 || handle == 7 || handle == 8;
    r = handle == 3 || handle == 4 || handle == 5;
    t = handle == 1 || handle == 2 || handle == 3;
    b = handle == 5 || handle == 6 || handle == 7;
}

// Renumbers a handle after its edge has crossed the opposite one. Handle 5 crossing both ways
// becomes h[5] = 7 and then v[7] = 1, bottom right turned into top left. Values outside 1 to 8
// come back unchanged, which also keeps the table index in range.
int MirrorHandle(int handle, bool horizontal, bool vertical)
{
    static const int h[9] = {0, 3, 2, 1, 8, 7, 6, 5, 4};
    static const int v[9] = {0, 7, 6, 5, 4, 3, 2, 1, 8};
    if (handle < 1 || handle > 8) return handle;
    if (horizontal) handle = h[handle];
    if (vertical) handle = v[handle];
    return handle;
}

FloatRect ToFloatRect(const float r[4]) { return FloatRect{r[0], r[1], r[2], r[3]}; }
void FromFloatRect(float r[4], const FloatRect& f) { r[0] = f.left, r[1] = f.top, r[2] = f.right, r[3] = f.bottom; }

// Null without a frame as well as for a frame without a camera object, so callers need only one
// test.
IZarvix* CameraOfFrame(CScopeFrame* frame) { return frame ? static_cast<IZarvix*>(frame->CameraObject()) : nullptr; }

wxPenStyle GridPenStyle()
{
    switch (ViewDrawing.gridStyle) {
    case 1:
        return wxPENSTYLE_SHORT_DASH;
    case 2:
        return wxPENSTYLE_DOT;
    case 3:
        return wxPENSTYLE_DOT_DASH;
    default:
        return wxPENSTYLE_SOLID;
    }
}
} // namespace

wxPen GridPen() { return wxPen(FromColorRef(ViewDrawing.gridColour), 1, GridPenStyle()); }

// Opposite corners and opposite sides share a cursor. Callers take 0 as "no cursor to set".
int RectHandleCursor(int handle)
{
    switch (handle) {
    case 0:
        return wxCURSOR_SIZING;
    case 1:
    case 5:
        return wxCURSOR_SIZENWSE;
    case 2:
    case 6:
        return wxCURSOR_SIZENS;
    case 3:
    case 7:
        return wxCURSOR_SIZENESW;
    case 4:
    case 8:
        return wxCURSOR_SIZEWE;
    default:
        return 0;
    }
}

// Measures the distance to the endless line through the two points; it does not stop at the ends.
// With a line from (0, 0) to (30, 40) and the point (5, 0), cross is -200 and 40000 / 2500 = 16, a
// distance of exactly 4, which still hits.
bool LineHitTest(double px, double py, double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1, dy = y2 - y1;
    // Upright and level lines compare one coordinate. Coinciding end points return here too, so
    // the division below has no zero length to deal with.
    if (std::fabs(dx) < 1.1920928955078125e-07) return std::fabs(px - x1) <= 4;
    if (std::fabs(dy) < 1.1920928955078125e-07) return std::fabs(py - y1) <= 4;
    const double cross = dx * (py - y1) - dy * (px - x1);
    return cross * cross / (dx * dx + dy * dy) <= 16;
}

// Inverts the pixels under the cross, so drawing the same cross a second time takes it away again;
// position, gap and rectangle must then be the same. A negative gap draws nothing, 0 draws one
// line each way, and a gap of 5 at x = 100 draws uprights at 95 and 105.
void DrawCrossFeedback(wxDC& dc, POINT p, const RECT& c)
{
    if (CrossGap < 0) return;
    const wxRasterOperationMode old = dc.GetLogicalFunction();
    dc.SetLogicalFunction(wxINVERT);
    dc.SetPen(*wxWHITE_PEN);
    if (CrossGap == 0) {
        dc.DrawLine(p.x, c.top, p.x, c.bottom);
        dc.DrawLine(c.left, p.y, c.right, p.y);
    } else {
        for (int d : {-CrossGap, CrossGap}) {
            dc.DrawLine(p.x + d, c.top, p.x + d, c.bottom);
            dc.DrawLine(c.left, p.y + d, c.right, p.y + d);
        }
    }
    dc.SetLogicalFunction(old);
}

// ---------------------------------------------------------------------------------------
// Rectangles

bool CCameraAreas::LiveAreaSize(bool displayed, float& w, float& h) const
{
    // Gives the bounds the rectangles must stay in. A still view uses its image, `displayed`
    // selects the live frame as shown, and otherwise the camera's own picture counts: the ROI when
    // active, else the full video size. False means there is no usable size, and callers then
    // leave their rectangle alone.
    if (!IsLiveMode(m_view.Mode())) {
        w = m_view.Document().Image() ? static_cast<float>(m_view.Document().Image()->biWidth) : 0;
        h = m_view.Document().Image() ? static_cast<float>(m_view.Document().Image()->biHeight) : 0;
    } else if (displayed) {
        w = static_cast<float>(LiveFrameWidth());
        h = static_cast<float>(LiveFrameHeight());
    } else {
        const LiveGeometryRecord& g = LiveGeometry;
        w = static_cast<float>(g.roiActive ? g.roiWidth : g.videoWidth);
        h = static_cast<float>(g.roiActive ? g.roiHeight : g.videoHeight);
        // A quarter turn exchanges the sides: a 1920 x 1080 video at 90 degrees is bounded by 1080
        // x 1920.
        if (g.rotation == 90 || g.rotation == 270) std::swap(w, h);
    }
    return w > 0 && h > 0;
}

// Answers 1 to 8 for a handle, 0 for the inside, which moves the rectangle, and -1 for no hit.
// Both p and the two rectangles must be in the same coordinates. On a rectangle so small that
// handles overlap, the lowest number wins.
int CCameraAreas::HitTestRectHandles(POINT p, const RECT& r, const RECT& image, int kind) const
{
    const int e = ViewCommandLength;
    const int mx = r.left + (r.right - r.left) / 2, my = r.top + (r.bottom - r.top) / 2;
    const POINT points[8] = {{r.left, r.top},     {mx, r.top},    {r.right, r.top},   {r.right, my},
                             {r.right, r.bottom}, {mx, r.bottom}, {r.left, r.bottom}, {r.left, my}};
    for (int i = 0; i < 8; ++i)
        if (std::abs(p.x - points[i].x) <= e && std::abs(p.y - points[i].y) <= e) return i + 1;
    // A rectangle that fills the picture has nowhere to move, so its inside does not count as a
    // hit; its handles were tested before and still work.
    if (r.right - r.left >= image.right - image.left && r.bottom - r.top >= image.bottom - image.top) return -1;
    // The strip along the edges between the handles belongs to nothing. With edges at 0 and 100
    // and e = 4, x from 4 to 95 is inside.
    if (p.x < r.left + e || p.x >= r.right - e || p.y < r.top + e || p.y >= r.bottom - e) return -1;
    float o[4];
    // The same full-size test in the area's own units, because the screen rectangle was cut to
    // whole pixels and may look smaller than the picture. A negative kind skips it.
    if (kind >= 0 && GetOverlayRect(kind, o)) {
        float w = 0, h = 0;
        if (LiveAreaSize(kind == OverlayGrey, w, h) && o[2] - o[0] + 1.1920929e-07f >= w &&
            o[3] - o[1] + 1.1920929e-07f >= h)
            return -1;
    }
    return 0;
}

// Cuts the shift at the border so the rectangle keeps its size. In a width of 100, a rectangle
// from 70 to 90 moved by 25 gets only 10 and ends at 80 to 100. Returns 0 when nothing moved.
int CCameraAreas::MoveAreaRect(float dx, float dy, float r[4], bool displayed) const
{
    float w = 0, h = 0;
    if (!LiveAreaSize(displayed, w, h)) return 0;
    if (dx < 0 && r[0] + dx < 0) dx = -r[0];
    if (dx > 0 && r[2] + dx > w) dx = w - r[2];
    if (dy < 0 && r[1] + dy < 0) dy = -r[1];
    if (dy > 0 && r[3] + dy > h) dy = h - r[3];
    if (dx == 0 && dy == 0) return 0;
    r[0] += dx, r[2] += dx, r[1] += dy, r[3] += dy;
    return 1;
}

// Moves only the edges the handle holds and stops them short of the opposite edge. With edges at
// 100 and 200, pulling the right one by -80 gives 120, which the minimum width raises to 148. The
// handle stays the same, unlike in ResizeAreaRectFlipping.
int CCameraAreas::ResizeAreaRect(float dx, float dy, int handle, float r[4], bool displayed) const
{
    float w = 0, h = 0;
    if (!LiveAreaSize(displayed, w, h)) return 0;
    bool l, t, rt, b;
    HandleEdges(handle, l, t, rt, b);
    if (l) r[0] = std::min(std::clamp(r[0] + dx, 0.0f, w), r[2] - MinWidth);
    if (rt) r[2] = std::max(std::clamp(r[2] + dx, 0.0f, w), r[0] + MinWidth);
    if (t) r[1] = std::min(std::clamp(r[1] + dy, 0.0f, h), r[3] - MinHeight);
    if (b) r[3] = std::max(std::clamp(r[3] + dy, 0.0f, h), r[1] + MinHeight);
    return 1;
}

// Lets an edge pass the opposite one. With edges at 100 and 200, handle 8 pulled by 130 puts the
// left edge at 230; the swap gives 200 to 230 and the handle becomes 4, so the next move still
// pulls the edge under the mouse. The rectangle may shrink to nothing on the way.
int CCameraAreas::ResizeAreaRectFlipping(float dx, float dy, int& handle, float r[4], bool displayed) const
{
    float w = 0, h = 0;
    if (!LiveAreaSize(displayed, w, h)) return 0;
    bool l, t, rt, b;
    HandleEdges(handle, l, t, rt, b);
    if (l) r[0] = std::clamp(r[0] + dx, 0.0f, w);
    if (rt) r[2] = std::clamp(r[2] + dx, 0.0f, w);
    if (t) r[1] = std::clamp(r[1] + dy, 0.0f, h);
    if (b) r[3] = std::clamp(r[3] + dy, 0.0f, h);
    const bool crossX = r[0] > r[2], crossY = r[1] > r[3];
    if (crossX) std::swap(r[0], r[2]);
    if (crossY) std::swap(r[1], r[3]);
    handle = MirrorHandle(handle, crossX, crossY);
    return 1;
}

// Turns a mouse move into image pixels: at zoom 1:2, 10 screen pixels are 20 image pixels. The
// point must include the scroll position, as dragLast does.
bool CScopeView::ImageDragDelta(POINT p, double& dx, double& dy)
{
    dx = static_cast<double>(p.x - m_ia.dragLast.x) * m_zoomDen / m_zoomNum;
    dy = static_cast<double>(p.y - m_ia.dragLast.y) * m_zoomDen / m_zoomNum;
    // Moves below a hundredth of an image pixel change nothing.
    if (std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01) return false;
    // Moves on only for an accepted step, so movements too small to count add up until they do.
    m_ia.dragLast = p;
    return true;
}

// The handle is the caller's stored drag state, updated in place so that the next move goes on
// with the flipped handle. The cursor is set only when the handle has changed.
void CCameraAreas::ResizeFollowingCursor(float dx, float dy, int& handle, float rect[4], bool displayed)
{
    const int before = handle;
    ResizeAreaRectFlipping(dx, dy, handle, rect, displayed);
    if (handle != before)
        if (const int c = RectHandleCursor(handle)) m_view.SetCursor(wxCursor(static_cast<wxStockCursor>(c)));
}

// ---------------------------------------------------------------------------------------
// The calibration line

void CCalibrationLine::Move(double dx, double dy, int which)
{
    // The line is held as x1, y1, x2, y2 in image pixels. `which` 0 or 1 moves that end alone, and
    // any other value shifts the whole line.
    float fw = 0, fh = 0;
    if (!m_view.CameraAreas().LiveAreaSize(true, fw, fh)) return;
    const double w = fw, h = fh;
    double* l = m_line;
    if (which == 0 || which == 1) {
        l[2 * which] = std::clamp(l[2 * which] + dx, 0.0, w);
        l[2 * which + 1] = std::clamp(l[2 * which + 1] + dy, 0.0, h);
        return;
    }
    // Limits the shift by the end nearest the border, so length and angle survive. With ends at x
    // 30 and 80 in a width of 100, a shift of 50 becomes 20 and gives 50 and 100.
    if (dx < 0) dx = std::max(dx, -std::min(l[0], l[2]));
    if (dx > 0) dx = std::min(dx, w - std::max(l[0], l[2]));
    if (dy < 0) dy = std::max(dy, -std::min(l[1], l[3]));
    if (dy > 0) dy = std::min(dy, h - std::max(l[1], l[3]));
    // Even entries are x and odd ones y, each held to its own bound.
    for (int i = 0; i < 4; ++i) l[i] = std::clamp(l[i] + (i % 2 ? dy : dx), 0.0, i % 2 ? h : w);
}

// Lays a level line over the middle 80 percent of the visible picture. With a window 1000 wide,
// scrolled by 200 over a wider picture at zoom 1:2, f is 2 and the ends are (100 + 200) * 2 = 600
// and (900 + 200) * 2 = 2200.
void CCalibrationLine::Init()
{
    RECT picture;
    m_view.GetImageRect(picture);
    const POINT s = m_view.ScrollPosition();
    const wxSize c = m_view.GetClientSize();
    const double f = static_cast<double>(m_view.ZoomDenominator()) / m_view.ZoomNumerator();
    const int pw = picture.right - picture.left, ph = picture.bottom - picture.top;
    // A picture taller than the window takes the scroll position into account; otherwise its top
    // offset in the window is taken off instead.
    const double y = c.y < ph ? (s.y + c.y / 2) * f : (c.y / 2 - picture.top) * f;
    double x1, x2;
    if (c.x < pw) {
        x1 = (c.x * 0.1 + s.x) * f;
        x2 = (c.x * 0.9 + s.x) * f;
    } else {
        x1 = pw * 0.1 * f;
        x2 = pw * 0.9 * f;
    }
    m_line[0] = x1, m_line[1] = y, m_line[2] = x2, m_line[3] = y;
}

// Whole screen pixels counted from the picture's corner; Draw adds the corner itself.
void CCalibrationLine::Screen(int out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int>(m_line[i] * m_view.ZoomNumerator() / m_view.ZoomDenominator());
}

void CCalibrationLine::Start()
{
    if (m_dialog || !m_view.HasContent()) return;
    const int num = m_view.ZoomNumerator(), den = m_view.ZoomDenominator();
    if (IsLiveMode(m_view.Mode())) {
        const LiveGeometryRecord& g = LiveGeometry;
        // The live video must run at the sensor's full, known size; a smaller video size or a
        // missing sensor size ends with a message.
        if (g.videoWidth != g.sensorWidth || g.videoHeight != g.sensorHeight || g.sensorWidth <= 0 ||
            g.sensorHeight <= 0) {
            AskFormatted(&m_view, "ids_videocalibratemax1", MB_ICONINFORMATION, g.videoWidth, g.videoHeight,
                         g.sensorWidth, g.sensorHeight);
            return;
        }
        // Binning makes one picture pixel cover several sensor pixels, so it too ends the start
        // with a message.
        const int divisor = SaneBinningDivisor(g.binning);
        if (divisor > 1) {
            AskFormatted(&m_view, "ids_calibratebin", MB_ICONINFORMATION, divisor);
            return;
        }
        const int percent = GetLiveZoomPercent();
        if (percent < 100 &&
            AskFormatted(&m_view, "ids_videozoomint", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, percent) != IDYES)
            return;
    } else if (num < den) {
        // A still view shown reduced asks first, with No as the default: zoom 1:4 is reported as
        // 25 percent.
        const float q = static_cast<float>(num) / static_cast<float>(den);
        if (AskFormatted(&m_view, "ids_videozoomfloat", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                         static_cast<double>(q * 100.0f)) != IDYES)
            return;
    }
    // The line must be set before the dialog exists, since its first values are handed over right
    // after creation.
    Init();
    m_view.Interaction().calibrationHandle = -1;
    // Closed while m_dialog is still null, so this call cannot touch the dialog created next.
    m_view.ToolWindows().Close();
    m_dialog = TheViewToolHost->CreateCalibrationDialog(&m_view);
    // The host may return no dialog; Draw then shows no line, and Start can be tried again.
    if (m_dialog) TheViewToolHost->SetCalibrationLine(m_dialog, m_line);
    m_view.Refresh(false);
}

// Takes client coordinates. The handle chosen before the drag decides in Move whether one end or
// the whole line follows, and the open dialog is told of each accepted step.
void CCalibrationLine::Drag(int x, int y)
{
    const POINT s = m_view.ScrollPosition();
    double dx = 0, dy = 0;
    if (!m_view.ImageDragDelta(POINT{x + s.x, y + s.y}, dx, dy)) return;
    Move(dx, dy, m_view.Interaction().calibrationHandle);
    if (m_dialog) TheViewToolHost->SetCalibrationLine(m_dialog, m_line);
    m_view.Refresh(false);
}

// The step is already in image pixels and skips the zoom conversion that Drag makes.
void CCalibrationLine::Nudge(int handle, int dx, int dy)
{
    Move(dx, dy, handle);
    if (m_dialog) TheViewToolHost->SetCalibrationLine(m_dialog, m_line);
    m_view.Refresh(false);
}

void CCalibrationLine::Draw(wxDC& dc, const RECT& picture) const
{
    if (!m_dialog) return;
    int l[4];
    Screen(l);
    const int x1 = l[0] + picture.left, y1 = l[1] + picture.top, x2 = l[2] + picture.left, y2 = l[3] + picture.top;
    const wxColour red(255, 0, 0);
    dc.SetPen(wxPen(red, 1));
    dc.DrawLine(x1, y1, x2, y2);
    // End point style 1 draws dotted lines across the picture at both ends; any other style draws
    // small squares.
    if (ViewDrawing.endPoint == 1) {
        dc.SetPen(wxPen(red, 1, wxPENSTYLE_DOT));
        // Coinciding ends fall into this branch, so the general case below has a direction that is
        // never zero.
        if (y1 == y2) {
            dc.DrawLine(x1, picture.top, x1, picture.bottom);
            dc.DrawLine(x2, picture.top, x2, picture.bottom);
        } else if (x1 == x2) {
            dc.DrawLine(picture.left, y1, picture.right, y1);
            dc.DrawLine(picture.left, y2, picture.right, y2);
        } else {
            // A perpendicular through each end, from border to border of the picture.
            const double dx = x2 - x1, dy = y2 - y1;
            for (const auto& [ex, ey] : {std::pair<int, int>{x1, y1}, std::pair<int, int>{x2, y2}}) {
                // Direction (-dy, dx): step to the first border each way.
                auto reach = [&](double sx, double sy) {
                    // Finds the smallest step that meets a border. For ends (50, 20) and (60, 30)
                    // in a 100 x 100 picture at 0, 0, the direction (-10, 10) meets the left
                    // border at t = 5 and the bottom at 7.9, so the line from the first end stops
                    // at (0, 70).
                    double t = 1e18;
                    if (sx > 0) t = std::min(t, (picture.right - 1 - ex) / sx);
                    if (sx < 0) t = std::min(t, (picture.left - ex) / sx);
                    if (sy > 0) t = std::min(t, (picture.bottom - 1 - ey) / sy);
                    if (sy < 0) t = std::min(t, (picture.top - ey) / sy);
                    return wxPoint(static_cast<int>(std::lround(ex + sx * t)),
                                   static_cast<int>(std::lround(ey + sy * t)));
                };
                dc.DrawLine(reach(-dy, dx), reach(dy, -dx));
            }
        }
    } else {
        const wxRasterOperationMode old = dc.GetLogicalFunction();
        dc.SetLogicalFunction(wxINVERT);
        dc.SetPen(*wxWHITE_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // Each square is 2e + 1 wide so that the end point is its middle pixel. The drawing mode
        // is put back afterwards because the label uses the same DC.
        const int e = HandleHalfSize;
        for (const auto& [x, y] : {std::pair<int, int>{x1, y1}, std::pair<int, int>{x2, y2}})
            dc.DrawRectangle(x - e, y - e, 2 * e + 1, 2 * e + 1);
        dc.SetLogicalFunction(old);
    }
    {
        const std::wstring label = TheViewToolHost->CalibrationLineLabel(m_dialog);
        // The text box is 800 x 80 at 96 dpi and 1600 x 160 at 192. Its bottom edge lies at the
        // line's middle, so the text stands above the line.
        const int bw = MulDiv(800, ScreenDpiX, 96), bh = MulDiv(80, ScreenDpiX, 96);
        const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
        dc.SetTextForeground(red);
        dc.SetBackgroundMode(wxTRANSPARENT);
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        dc.DrawLabel(wxString(label), wxRect(mx - bw / 2, my - bh, bw, bh), wxALIGN_CENTER_HORIZONTAL | wxALIGN_BOTTOM);
    }
}

void CCalibrationLine::CloseDialog()
{
    // A busy dialog stays open and m_dialog keeps pointing to it, so callers cannot count on it
    // being gone. Clearing the pointer stops the drawing and allows a new start.
    if (m_dialog && !m_dialog->IsBusy()) {
        m_dialog->Destroy();
        m_dialog = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Camera areas

bool CCameraAreas::GetOverlayRect(int kind, float out[4]) const
{
    if (m_view.Mode() != ViewModeLive) return false;
    // The grey rectangle is served before the option and camera tests and depends on live mode
    // alone; callers check that its dialog is open.
    if (kind == OverlayGrey) {
        std::copy(m_greyRect, m_greyRect + 4, out);
        return true;
    }
    if (kind < 0 || kind > 3 || !Option(kind)) return false;
    const bool camera = CameraOfFrame(m_view.Frame()) != nullptr;
    // A device session without a camera object can show the white balance area, but none of the
    // others.
    const bool device = m_view.Frame() && m_view.Frame()->SessionKind() == SessionKindDevice &&
                        (m_view.Frame()->Session().fbs || m_view.Frame()->Session().nxpLevel);
    bool shown = false;
    switch (kind) {
    case OverlayExposure:
    case OverlayBlackBalance:
        shown = camera;
        break;
    case OverlayWhiteBalance:
        shown = camera || device;
        break;
    case OverlayRoi:
        // The ROI lives in the view's selection edges, the other areas in CameraRect.
        if (!camera) return false;
        std::copy(m_view.Selection().Edges(), m_view.Selection().Edges() + 4, out);
        return true;
    default:
        break;
    }
    if (!shown) return false;
    FromFloatRect(out, CameraRect(kind));
    return true;
}

bool CCameraAreas::GetOverlayScreenRect(int kind, RECT& out) const
{
    float r[4];
    if (!GetOverlayRect(kind, r)) return false;
    // Zoom parts that are not positive count as 1, which keeps the division defined. Camera areas
    // are also divided by the binning: at zoom 1:1 with a divisor of 2, an edge at 400 is drawn at
    // 200. The grey rectangle is already in pixels of the shown frame. The result is relative to
    // the picture's corner.
    const LiveGeometryRecord& g = LiveGeometry;
    const double num = g.zoomNumerator > 0 ? g.zoomNumerator : 1, den0 = g.zoomDenominator > 0 ? g.zoomDenominator : 1;
    const double d = kind == OverlayGrey ? den0 : den0 * SaneBinningDivisor(g.binning);
    auto edge = [&](float v) { return static_cast<LONG>(v * num / d); };
    out = RECT{edge(r[0]), edge(r[1]), edge(r[2]), edge(r[3])};
    return true;
}

// One step of dragging a camera area: the mouse move is converted to the area's units, applied to
// a copy of the rectangle, stored, and then sent on. `commit` marks the end of the drag.
void CCameraAreas::DragCameraArea(int x, int y, bool commit)
{
    const POINT s = m_view.ScrollPosition();
    const POINT p{x + s.x, y + s.y};
    const bool nxp = m_view.Frame() && m_view.Frame()->Session().nxpLevel;
    int kind = -1;
    // A handle of 0 or more marks the area being dragged; if several were set, the last kind would
    // win.
    for (int k = 0; k < 4; ++k)
        if (m_view.Interaction().areaHandle[k] >= 0) kind = k;
    if (kind < 0) return;
    // With nxpLevel set, white balance is held back during the drag, so a release at the last
    // position must still send it.
    if (p.x == m_view.Interaction().dragLast.x && p.y == m_view.Interaction().dragLast.y) {
        if (commit && nxp && kind == OverlayWhiteBalance) ApplyWhiteBalanceArea();
        return;
    }
    const LiveGeometryRecord& g = LiveGeometry;
    const float num = static_cast<float>(g.zoomNumerator > 0 ? g.zoomNumerator : 1);
    // Binning belongs in the scale because areas count unbinned pixels: at zoom 1:1 with a divisor
    // of 2, 10 screen pixels move the area by 20.
    const float den =
        static_cast<float>((g.zoomDenominator > 0 ? g.zoomDenominator : 1) * SaneBinningDivisor(g.binning));
    const float dx = (p.x - m_view.Interaction().dragLast.x) * den / num,
                dy = (p.y - m_view.Interaction().dragLast.y) * den / num;
    if (std::fabs(dx) < 0.01f && std::fabs(dy) < 0.01f) return;
    m_view.Interaction().dragLast = p;
    float r[4];
    // Null stands for the ROI, whose edges are read from the selection and written back there.
    FloatRect* stored = Area(kind);
    if (stored)
        FromFloatRect(r, *stored);
    else
        std::copy(m_view.Selection().Edges(), m_view.Selection().Edges() + 4, r);
    // A reference, so a handle flipped during the resize is kept for the next move.
    int& handle = m_view.Interaction().areaHandle[kind];
    if (handle == 0) {
        MoveAreaRect(dx, dy, r, false);
    } else {
        ResizeFollowingCursor(dx, dy, handle, r, false);
    }
    if (stored)
        *stored = ToFloatRect(r);
    else
        std::copy(r, r + 4, m_view.Selection().Edges());
    // Without nxpLevel both balance areas are sent at each step, with it only on commit. The
    // exposure area is sent at each step in both cases.
    if (kind == OverlayWhiteBalance && (commit || !nxp)) ApplyWhiteBalanceArea();
    if (kind == OverlayBlackBalance && (commit || !nxp)) ApplyBlackBalanceArea();
    if (kind == OverlayExposure) ApplyExposureArea();
    // Moving leaves the size as it was, so only a resize updates the side bar.
    if (kind == OverlayRoi && handle != 0) TheCameraSideBar->ShowActiveRoiSize();
    m_view.Refresh(false);
}

// Works in pixels of the shown frame, so it uses the view's zoom without binning and passes
// `displayed` as true.
void CCameraAreas::DragGreyRect(int x, int y)
{
    const POINT s = m_view.ScrollPosition();
    double dx = 0, dy = 0;
    if (!m_view.ImageDragDelta(POINT{x + s.x, y + s.y}, dx, dy)) return;
    if (m_view.Interaction().greyHandle == 0)
        MoveAreaRect(static_cast<float>(dx), static_cast<float>(dy), m_greyRect, true);
    else
        ResizeFollowingCursor(static_cast<float>(dx), static_cast<float>(dy), m_view.Interaction().greyHandle,
                              m_greyRect, true);
    if (m_view.ToolWindows().GreyCalibration()) {
        // The dialog and the camera session get whole pixels, while m_greyRect keeps its fractions
        // so that slow drags do not lose movement.
        const RECT r{static_cast<LONG>(m_greyRect[0]), static_cast<LONG>(m_greyRect[1]),
                     static_cast<LONG>(m_greyRect[2]), static_cast<LONG>(m_greyRect[3])};
        m_view.ToolWindows().GreyCalibration()->StoreRect(r);
        strovid_set_greycalibration(m_view.LiveSession(), &r, m_view.ToolWindows().GreyCalibration()->MessageWindow(),
                                    WMU_GREYCAL_PROGRESS);
    }
    m_view.Refresh(false);
}

bool CCameraAreas::SetGreyRectCursor()
{
    // False means no cursor was set, and the caller may try other candidates.
    if (m_view.Mode() != ViewModeLive || !m_view.ToolWindows().GreyCalibration()) return false;
    return SetCameraAreaCursor(OverlayGrey);
}

bool CCameraAreas::SetCameraAreaCursor(int kind)
{
    RECT r;
    if (!GetOverlayScreenRect(kind, r)) return false;
    RECT image;
    m_view.GetImageRect(image);
    const wxPoint c = m_view.ScreenToClient(wxGetMousePosition());
    const POINT s = m_view.ScrollPosition();
    // The overlay rectangle starts at the picture's corner; adding that corner brings it into the
    // coordinates of the mouse point with the scroll added.
    r = RECT{r.left + image.left, r.top + image.top, r.right + image.left, r.bottom + image.top};
    const int handle = HitTestRectHandles(POINT{c.x + s.x, c.y + s.y}, r, image, kind);
    const int cursor = handle >= 0 ? RectHandleCursor(handle) : 0;
    if (!cursor) return false;
    m_view.SetCursor(wxCursor(static_cast<wxStockCursor>(cursor)));
    return true;
}

// ---------------------------------------------------------------------------------------
// Drawing the live marks

namespace {
void DrawOverlayRect(wxDC& dc, const RECT& picture, std::uint32_t colour, const wxString& label, RECT r)
{
    // The right and bottom of the picture are exclusive, so the outline is held one pixel inside
    // and stays visible for an area that fills the picture.
    r.left = std::max(r.left, picture.left);
    r.top = std::max(r.top, picture.top);
    r.right = std::min(r.right, picture.right - 1);
    r.bottom = std::min(r.bottom, picture.bottom - 1);
    const wxColour c = FromColorRef(colour);
    dc.SetPen(wxPen(c, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // DrawLines does not close a shape, so the first corner is repeated.
    const wxPoint outline[5] = {
        {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    dc.DrawLines(5, outline);
    const wxRasterOperationMode old = dc.GetLogicalFunction();
    dc.SetLogicalFunction(wxINVERT);
    dc.SetPen(*wxWHITE_PEN);
    const int s = HandleHalfSize;
    const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    // The same points in the same order as in HitTestRectHandles, so the squares appear where the
    // mouse finds them.
    const POINT handles[8] = {{r.left, r.top},     {mx, r.top},    {r.right, r.top},   {r.right, my},
                              {r.right, r.bottom}, {mx, r.bottom}, {r.left, r.bottom}, {r.left, my}};
    for (const POINT& h : handles) dc.DrawRectangle(h.x - s, h.y - s, 2 * s + 1, 2 * s + 1);
    dc.SetLogicalFunction(old);
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetTextForeground(c);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Extra width lets a long label run past a narrow rectangle. The box ends at the rectangle's
    // top, which puts the text above it.
    const int extra = MulDiv(512, ScreenDpiX, 96);
    dc.DrawLabel(label, wxRect(r.left, 0, std::max(0, r.right + extra - r.left), std::max(0, r.top)),
                 wxALIGN_LEFT | wxALIGN_BOTTOM);
}

wxString Key(const char* key) { return wxString(lingrel_string(key)); }
} // namespace

void CCameraAreas::DrawCameraOverlays(wxDC& dc, const RECT& picture)
{
    if (m_view.Mode() != ViewModeLive) return;
    auto offset = [&](RECT r) {
        return RECT{r.left + picture.left, r.top + picture.top, r.right + picture.left, r.bottom + picture.top};
    };
    RECT r;
    const struct {
        int kind;
        std::uint32_t colour;
        const char* label;
    } areas[3] = {{OverlayWhiteBalance, 0x0000FF, "ids_whitebalance"},
                  {OverlayBlackBalance, 0x8000FF, "ids_blackbalance"},
                  {OverlayExposure, 0x00FF00, "ids_exposure"}};
    for (const auto& a : areas)
        if (GetOverlayScreenRect(a.kind, r)) DrawOverlayRect(dc, picture, a.colour, Key(a.label), offset(r));
    RECT roi;
    if (LiveGeometry.roiSupported && GetOverlayScreenRect(OverlayRoi, r) && GetRoiFromSelection(roi)) {
        unsigned w = static_cast<unsigned>(roi.right - roi.left), h = static_cast<unsigned>(roi.bottom - roi.top);
        // The selection follows the turned picture, while the label gives the size before
        // rotation.
        if (LiveGeometry.rotation == 90 || LiveGeometry.rotation == 270) std::swap(w, h);
        const unsigned divisor = static_cast<unsigned>(SaneBinningDivisor(LiveGeometry.binning));
        // The label shows the binned size rounded down to even numbers: 1002 with a divisor of 2
        // is 501 and is shown as 500.
        if (divisor > 1) w = w / divisor & ~1u, h = h / divisor & ~1u;
        const wxString label = wxString::Format("%s (%u%s%u)", Key("ids_roi"), w, Key("ids_mul"), h);
        DrawOverlayRect(dc, picture, 0xFF0000, label, offset(r));
    }
    if (m_view.ToolWindows().GreyCalibration() && GetOverlayScreenRect(OverlayGrey, r))
        DrawOverlayRect(dc, picture, 0x8080FF, Key("ids_toolbargray"), offset(r));
}

namespace {
// The reticule's centre in DC coordinates, the picture's size, and the gap left on each side of
// the centre.
struct Reticule {
    int cx, cy, w, h, gx, gy;
};
} // namespace

static bool ReticuleGeometry(const CLiveMarks& marks, const RECT& picture, Reticule& out)
{
    const POINT c = marks.ReticuleCentre();
    // The centre is kept in image pixels, and a negative coordinate means there is none to draw.
    // `out` is then left unset, so callers must test the result.
    if (c.x < 0 || c.y < 0) return false;
    const LiveGeometryRecord& g = LiveGeometry;
    const int num = g.zoomNumerator > 0 ? g.zoomNumerator : 1, den = g.zoomDenominator > 0 ? g.zoomDenominator : 1;
    out = Reticule{
        MulDiv(c.x, num, den) + picture.left, MulDiv(c.y, num, den) + picture.top, picture.right - picture.left,
        picture.bottom - picture.top,         MulDiv(3, ScreenDpiX, 96),           MulDiv(3, ScreenDpiY, 96)};
    return true;
}

// Outside astronomy mode the colour is 255, plain red in this byte order.
static wxPen ReticulePen() { return wxPen(FromColorRef(AstronomyMode ? ViewDrawing.reticuleColour : 255), 1); }

void CLiveMarks::PlaceReticule(POINT client)
{
    m_reticuleCentre = client;
    // Converts in place. Storing image pixels keeps the reticule on the same spot of the picture
    // when the zoom or the scroll position changes.
    m_view.ClientToImage(m_reticuleCentre);
}

void CLiveMarks::DrawCrosshairs(wxDC& dc, const RECT& picture)
{
    Reticule r;
    if (!ReticuleGeometry(*this, picture, r)) return;
    dc.SetPen(ReticulePen());
    // Lines of slope +1 and -1 through (cx -+ g, cy), from the top edge to the bottom edge.
    for (int x0 : {r.cx - r.gx, r.cx + r.gx}) {
        const int up = r.cy - picture.top, down = picture.bottom - r.cy;
        dc.DrawLine(x0 - up, picture.top, x0 + down, picture.bottom);
        dc.DrawLine(x0 + up, picture.top, x0 - down, picture.bottom);
    }
}

// Four arms reach a quarter of the picture's size out from the centre and stop at the gap; with a
// gap of 0 they meet. The circles depend on the shorter side: 960 gives radii of 60 and 80.
static void DrawCircles(wxDC& dc, const Reticule& r, int gapX, int gapY)
{
    dc.SetPen(ReticulePen());
    dc.DrawLine(r.cx - r.w / 4, r.cy, r.cx - gapX, r.cy);
    dc.DrawLine(r.cx + gapX, r.cy, r.cx + r.w / 4, r.cy);
    dc.DrawLine(r.cx, r.cy - r.h / 4, r.cx, r.cy - gapY);
    dc.DrawLine(r.cx, r.cy + gapY, r.cx, r.cy + r.h / 4);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const int m = std::min(r.w, r.h);
    dc.DrawCircle(r.cx, r.cy, m / 16);
    dc.DrawCircle(r.cx, r.cy, m / 12);
}

void CLiveMarks::DrawCircleReticule(wxDC& dc, const RECT& picture)
{
    Reticule r;
    if (ReticuleGeometry(*this, picture, r)) DrawCircles(dc, r, 0, 0);
}

void CLiveMarks::DrawHoleReticule(wxDC& dc, const RECT& picture)
{
    Reticule r;
    if (ReticuleGeometry(*this, picture, r)) DrawCircles(dc, r, r.gx, r.gy);
}

void CLiveMarks::DrawNetworkZone(wxDC& dc, const RECT& picture)
{
    // The zone is shown for three seconds after zoneTick. The unsigned difference stays right when
    // the tick counter wraps to 0.
    if (m_view.Interaction().networkZone < 0 ||
        static_cast<std::uint32_t>(GetTickCount()) - m_view.Interaction().zoneTick >= 3000)
        return;
    if (!m_view.Frame() || m_view.Frame()->SessionKind() != SessionKindNetwork) return;
    NetCameraInfo info{};
    // Copies as many bytes as NetCameraInfo has, so the session's record must be at least that
    // large.
    std::memcpy(&info, m_view.Frame()->Session().networkRecord, sizeof info);
    // Columns are in the upper 16 bits and rows in the lower: 0x00040003 is 4 columns by 3 rows,
    // where zone 6 lies in column 2, row 1, counted from 0.
    const int columns = static_cast<int>(info.zoneGrid >> 16), rows = static_cast<int>(info.zoneGrid & 0xFFFF);
    if (columns <= 0 || rows <= 0) return;
    // Whole pixels only; a remainder at the right or bottom belongs to no zone. A frame smaller
    // than the grid gives 0 and draws nothing.
    const int cw = LiveFrameWidth() / columns, ch = LiveFrameHeight() / rows;
    if (cw <= 0 || ch <= 0) return;
    const int column = m_view.Interaction().networkZone % columns, row = m_view.Interaction().networkZone / columns;
    const LiveGeometryRecord& g = LiveGeometry;
    const int num = g.zoomNumerator > 0 ? g.zoomNumerator : 1, den = g.zoomDenominator > 0 ? g.zoomDenominator : 1;
    const int l = MulDiv(column * cw, num, den) + picture.left, t = MulDiv(row * ch, num, den) + picture.top;
    // The far edges are scaled from the next zone's start, not from a scaled width, so
    // neighbouring zones meet without rounding gaps.
    const int r = MulDiv((column + 1) * cw, num, den) + picture.left,
              b = MulDiv((row + 1) * ch, num, den) + picture.top;
    dc.SetPen(wxPen(wxColour(255, 0, 0), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(l, t, r - l, b - t);
}

bool CScopeView::InteractionNeedsBuffer() const
{
    if (m_grids.Feedback() != INT_MIN || m_crossDrawn) return true;
    if (m_mode != ViewModeLive) return false;
    // The same three-second test as in DrawNetworkZone; the two must change together.
    if (m_ia.networkZone >= 0 && static_cast<std::uint32_t>(GetTickCount()) - m_ia.zoneTick < 3000) return true;
    float r[4];
    for (int kind = 0; kind < 4; ++kind)
        if (m_areas.GetOverlayRect(kind, r)) return true;
    return false;
}

void CScopeView::PaintInteraction(wxDC& dc, const RECT& picture)
{
    // Later marks cover earlier ones. These first two calls stand before the mode test because the
    // calibration line also appears over still images, and the overlays check for live mode
    // themselves.
    m_areas.DrawCameraOverlays(dc, picture);
    m_calibration.Draw(dc, picture);
    if (m_mode != ViewModeLive) return;
    switch (m_marks.ReticuleKind()) {
    case 1:
        m_marks.DrawCrosshairs(dc, picture);
        break;
    case 2:
        m_marks.DrawCircleReticule(dc, picture);
        break;
    case 3:
        m_marks.DrawHoleReticule(dc, picture);
        break;
    default:
        break;
    }
    m_marks.DrawNetworkZone(dc, picture);
}
