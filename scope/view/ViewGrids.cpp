// The grids over the picture (automatic, manual lines, divided), the lines burnt into
// captures, and the rulers beside the view: their ticks, labels and the grid lines dragged
// out of them.
#include <wx/dc.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureSettings.h"
#include "measure/Units.h"
#include "res/Icons.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "view/LiveSeries.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewFile.h"
#include "view/ViewGrids.h"
#include "win/PackedDib.h"
#include "win/Profile.h"

wxPen GridPen();

namespace {
win::Profile& GridProfile() { return TheAppHost->Profile(); }

// Zero doubles as the sign for no calibrated unit: slot 0 and an index outside the table both give
// it, and the still ruler and the unit button then fall back to pixels.
double UnitFactorNow() { return CurrentUnit > 0 && CurrentUnit < UnitSlotCount ? UnitTable[CurrentUnit].factor : 0; }

// The pixel spacing of a repeating line; 0 when it cannot be drawn (below 1 pixel, or a
// calibrated spacing outside 2..INT16_MAX pixels).
double RepeatSpacing(const GridLine& line, double calibration)
{
    // Flag 4 marks a spacing given in units, which the calibration turns into pixels: a value of 2
    // at a calibration of 15 gives 30 pixels, while at 0.5 it gives 1 and is refused. Astronomy
    // mode takes the pixel position instead.
    if (line.flags & 4) {
        if (AstronomyMode) return line.position >= 1 ? line.position : 0;
        if (calibration <= MeasureEpsilon) return 0;
        const double s = line.value * calibration;
        return s >= 2 && s <= INT16_MAX ? s : 0;
    }
    return line.position >= 1 ? line.position : 0;
}

// Every line position of the array on one axis (image pixels), repeating lines expanded.
template <typename F>
void ForEachGridPosition(const std::vector<GridLine>& lines, double calibration, int width, int height, F&& f)
{
    // Flag 2 marks a repeating line, which yields vertical lines over the width and then
    // horizontal ones over the height. Flag 1 gives the orientation of a single line.
    for (const GridLine& line : lines) {
        if (line.flags & 2) {
            const double s = RepeatSpacing(line, calibration);
            // Without this test a spacing of 0 would keep the position at 0 and the loops below
            // would not end.
            if (s < 1) continue;
            for (int k = 0;; ++k) {
                // Rounding the product, not a running sum, keeps the error under a pixel: a
                // spacing of 33.4 gives 0, 33, 67, 100. The 0 is passed on as well, and both
                // callers drop it.
                const long p = std::lround(k * s);
                if (p >= width) break;
                f(static_cast<int>(p), true);
            }
            for (int k = 0;; ++k) {
                const long p = std::lround(k * s);
                if (p >= height) break;
                f(static_cast<int>(p), false);
            }
        } else {
            f(line.position, (line.flags & 1) != 0);
        }
    }
}
} // namespace

// Reads back what SaveLines stored. A size that is not a whole number of records gives an empty
// list. The bytes are copied straight into the structure, so a change to the layout of GridLine
// changes the meaning of stored lines.
std::vector<GridLine> GridLinesFromBlob(const std::uint8_t* data, std::size_t size)
{
    std::vector<GridLine> lines;
    if (!data || size == 0 || size % sizeof(GridLine)) return lines;
    lines.resize(size / sizeof(GridLine));
    std::memcpy(lines.data(), data, size);
    return lines;
}

// Draws nothing for a picture that is not 24 bits deep, for position 0 and for positions past the
// edge, so callers may pass computed positions unchecked.
void BurnGridLine(BITMAPINFOHEADER* image, int position, bool vertical, std::uint32_t colour)
{
    if (!image || image->biBitCount != 24 || position <= 0) return;
    const int w = image->biWidth, h = std::abs(image->biHeight);
    if (position >= (vertical ? w : h)) return;
    // The colour value keeps red in its low byte, while the pixels are stored blue, green, red. A
    // colour of 0x0000FF thus sets the third byte of a pixel to 255.
    const BYTE b = static_cast<BYTE>(colour >> 16), g = static_cast<BYTE>(colour >> 8), r = static_cast<BYTE>(colour);
    if (vertical) {
        // A vertical line touches the same column in all rows, so the order in which rows are
        // stored does not matter. The stride includes the row padding, which three times the width
        // would miss.
        const std::size_t stride = DibRowStride(image);
        BYTE* p = DibPixels(image) + 3 * static_cast<std::size_t>(position);
        for (int y = 0; y < h; ++y, p += stride) p[0] = b, p[1] = g, p[2] = r;
    } else {
        // Positions count from the top, stored rows from the bottom: in a picture of 480 rows
        // position 100 is stored row 379.
        BYTE* p = DibStoredRow(image, h - 1 - position);
        for (int x = 0; x < w; ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
    }
}

// A stored mode outside 0 to 3 is pulled to the nearer end, so 7 becomes 3. The lines are not read
// here; LoadLines does that and depends on the mode set here.
CViewGrids::CViewGrids(CScopeView& view)
    : m_view(view), m_mode(std::clamp(static_cast<int>(GridProfile().GetProfileInt(L"Ruler", L"Grid", 0)), 0, 3))
{
}

void CViewGrids::SetMode(int mode)
{
    m_mode = mode;
    // Mode 2 works with single lines, mode 3 with repeating ones. The first element speaks for the
    // whole array. The stored copy is not rewritten here, just the one in memory is emptied.
    if (mode == 2 && !m_lines.empty() && (m_lines.front().flags & 2)) m_lines.clear();
    GridProfile().WriteProfileInt(L"Ruler", L"Grid", mode);
    if (CScopeFrame* frame = m_view.Frame()) {
        frame->Refresh();
        // The rulers show line markers in mode 2 alone, so a change of mode changes them as well
        // as the picture.
        frame->VerticalRuler()->Repaint();
    }
    if (m_view.GetHandle()) m_view.Refresh(false);
}

void CViewGrids::SaveLines() const
{
    GridProfile().WriteProfileBinary(L"Ruler", L"GridLineV2", reinterpret_cast<const BYTE*>(m_lines.data()),
                                     static_cast<UINT>(m_lines.size() * sizeof(GridLine)));
}

// Takes the stored lines only if their kind fits the current mode. Both modes share one profile
// entry, so lines saved in mode 3 are discarded when the program loads them in mode 2, and the
// other way round.
void CViewGrids::LoadLines()
{
    if (m_mode != 2 && m_mode != 3) return;
    std::vector<BYTE> blob;
    if (GridProfile().GetProfileBinary(L"Ruler", L"GridLineV2", blob))
        m_lines = GridLinesFromBlob(blob.data(), blob.size());
    if (m_lines.empty()) return;
    const bool repeating = m_lines.front().flags & 2;
    if ((m_mode == 2 && repeating) || (m_mode == 3 && !repeating)) m_lines.clear();
}

// The automatic grid needs no stored lines; the other two modes show nothing until there is at
// least one.
bool CViewGrids::Drawn() const { return m_mode == 1 || ((m_mode == 2 || m_mode == 3) && !m_lines.empty()); }

// The single lines of one orientation that lie inside the picture: their indexes in the array.
static std::vector<int> SingleLineIndexes(const std::vector<GridLine>& lines, bool vertical, int extent)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const GridLine& l = lines[i];
        // Lines beyond the extent stay in the array but are not counted, so a place in the result
        // is not an array index. Vertical lines at 50, 900 and 200 in a picture 800 wide give the
        // indexes 0 and 2. ScreenPositions and LineIndex both rely on this order.
        if (!(l.flags & 2) && ((l.flags & 1) != 0) == vertical && l.position < extent)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

// Goes from image pixels to client coordinates by zoom, picture origin and scroll: position 200 at
// zoom 1/2, with the picture's left at 10 and a scroll of 30, lands at 100 + 10 - 30 = 80.
// MoveLine does the reverse.
std::vector<int> CViewGrids::ScreenPositions(bool vertical) const
{
    RECT image;
    m_view.GetImageRect(image);
    const POINT s = m_view.ScrollPosition();
    std::vector<int> out;
    for (int i : SingleLineIndexes(m_lines, vertical, Extent(vertical)))
        out.push_back(
            MulDiv(m_lines[static_cast<std::size_t>(i)].position, m_view.ZoomNumerator(), m_view.ZoomDenominator()) +
            (vertical ? image.left - s.x : image.top - s.y));
    return out;
}

// The width for vertical lines, the height for horizontal ones. With no still picture it is 0,
// which ends the loops over repeating lines at once.
int CViewGrids::Extent(bool vertical) const
{
    if (IsLiveMode(m_view.Mode())) return vertical ? LiveFrameWidth() : LiveFrameHeight();
    const PackedDib image = m_view.Document().Image();
    return image ? (vertical ? image->biWidth : image->biHeight) : 0;
}

// Turns the number of a ruler marker into an index of the line array; -1 for a number that matches
// no line inside the picture.
int CViewGrids::LineIndex(int ordinal, bool vertical) const
{
    const std::vector<int> indexes = SingleLineIndexes(m_lines, vertical, Extent(vertical));
    return ordinal >= 0 && ordinal < static_cast<int>(indexes.size()) ? indexes[static_cast<std::size_t>(ordinal)] : -1;
}

// Shows a line during a drag without touching the array. The client coordinate stays in force
// until MoveLine sets it back to INT_MIN.
void CViewGrids::TrackLine(int coordinate, bool vertical)
{
    // Client DCs cannot draw between paints: the paint draws the stored line.
    m_feedback = coordinate;
    m_feedbackVertical = vertical;
    m_view.Refresh(false);
}

// Ends a drag. A negative index adds a line if it was dropped inside the picture; a valid index
// moves its line, or deletes it when dropped outside.
void CViewGrids::MoveLine(int coordinate, int index, bool vertical)
{
    // Cleared before anything else, since a new line dropped outside returns early and its trace
    // must vanish too.
    m_feedback = INT_MIN;
    RECT image;
    m_view.GetImageRect(image);
    const POINT s = m_view.ScrollPosition();
    const int c = coordinate + (vertical ? s.x : s.y);
    // Both comparisons are strict, so a line dropped exactly on the picture's border counts as
    // outside.
    const bool inside = vertical ? image.left < c && c < image.right : image.top < c && c < image.bottom;
    // The reverse of ScreenPositions: client 80 with a scroll of 30 and a left edge of 10 gives
    // 100, which at zoom 1/2 is image pixel 200.
    int position = MulDiv(c - (vertical ? image.left : image.top), m_view.ZoomDenominator(), m_view.ZoomNumerator());
    if (IsLiveMode(m_view.Mode()) && LiveGeometry.roiActive) {
        // A quarter turn swaps the axes, so a vertical line then takes its offset from roiY and a
        // horizontal one from roiX.
        const bool quarter = LiveGeometry.rotation == 90 || LiveGeometry.rotation == 270;
        position += (vertical != quarter) ? LiveGeometry.roiX : LiveGeometry.roiY;
    }
    if (index < 0) {
        if (!inside) {
            m_view.Refresh(false);
            return;
        }
        m_lines.push_back(GridLine{vertical ? 1u : 0u, position, 0});
    } else if (index < static_cast<int>(m_lines.size())) {
        // Erasing shifts the indexes of later lines, so an index from LineIndex is good for one
        // drag and must be looked up anew for the next.
        if (inside)
            m_lines[static_cast<std::size_t>(index)].position = position;
        else
            m_lines.erase(m_lines.begin() + index);
    }
    SaveLines();
    m_view.Refresh(false);
}

namespace {
// The tick positions of a ruler or an automatic grid: f(k) is the distance of tick k from the
// origin in screen pixels; a label value and exponent for the major ticks.
struct TickScale {
    bool calibrated = false;
    int step = 10;    // uncalibrated: image pixels per tick
    int mantissa = 1; // calibrated: M (still) or s (live)
    int exponent = 0; // E
    double pixelsPerTick = 0;
    int num = 1, den = 1;
    // Computed from the tick number so that rounding does not add up. With a step of 10 at zoom
    // 3/4, tick 1 is 7.5 rounded to 8, yet tick 10 stands at 75 and not at 80. Calibrated offsets
    // stay fractional and are rounded by the caller.
    double Offset(int k) const
    {
        if (!calibrated) return MulDiv(k * step, num, den);
        return k * pixelsPerTick;
    }
    int Label(int k) const
    {
        // Calibrated ticks, live or still, stand a tenth of the step apart.
        if (!calibrated) return k * step;
        // The division is exact for the labelled ticks, whose number is a multiple of ten:
        // mantissa 5 and tick 20 give 10. The exponent is applied later, by RulerLabelText.
        return k * mantissa / 10;
    }
};

// Falls back to pixel steps when the picture has no resolution or no unit is chosen; the guard
// also keeps the factor from being a zero divisor below.
TickScale StillScale(int num, int den, double resolution)
{
    TickScale t;
    t.num = num, t.den = den;
    const double factor = UnitFactorNow();
    if (resolution <= 0 || CurrentUnit == 0 || factor <= 0) {
        t.step = ChooseRulerStep(num, den);
        return t;
    }
    t.calibrated = true;
    t.mantissa = ComputeScaleBar(factor, &t.exponent, num, den, resolution, 1);
    // The step in units is turned into screen pixels by zoom and by resolution over factor.
    // Mantissa 5, exponent 1, zoom 1/2, resolution 2 and factor 1 give 0.5 * 10 * 0.5 * 2 = 5
    // pixels, so the label 50 stands 50 pixels from the origin.
    t.pixelsPerTick = t.mantissa / 10.0 * std::pow(10.0, t.exponent) * num / den * resolution / factor;
    return t;
}

// Here `vertical` means the axis the ticks run along, not the direction of a grid line. Vertical
// grid lines are spread over the width, which is why callers placing them pass false.
TickScale LiveScale(bool vertical)
{
    TickScale t;
    const LiveGeometryRecord& g = LiveGeometry;
    // The zoom serves as multiplier and divisor below, so values that are not positive are
    // replaced by 1.
    t.num = g.zoomNumerator > 0 ? g.zoomNumerator : 1;
    t.den = g.zoomDenominator > 0 ? g.zoomDenominator : 1;
    if (LiveUsesPixelUnits()) {
        t.step = ChooseRulerStep(t.num, t.den);
        return t;
    }
    t.calibrated = true;
    t.mantissa = vertical ? ComputeLiveScaleBar(&t.exponent) : LiveRulerStep(&t.exponent);
    const double video = vertical ? g.videoHeight : g.videoWidth, sensor = vertical ? g.sensorHeight : g.sensorWidth;
    // The ratio of video to sensor size carries the resolution over to the delivered frame.
    // Mantissa 5, exponent 2, resolution, divisor, factor and zoom of 1 and a 1920 wide video from
    // a 3840 wide sensor give 500 * 0.5 / 10 = 25 pixels per tick.
    t.pixelsPerTick = t.mantissa * std::pow(10.0, t.exponent) * g.resolution / SaneBinningDivisor(g.binning) * video /
                      (sensor * UnitFactorNow()) * t.num / t.den / 10.0;
    return t;
}

} // namespace

// Writes value times power of ten as a plain number where that stays short: 5 with exponent 2
// becomes 500, with exponent -2 it becomes 0.05. From an exponent of 4 in size the value stands
// alone, and the horizontal ruler shows the power beside its zero.
std::wstring RulerLabelText(int v, int e)
{
    wchar_t text[64];
    if (e == 0 || v == 0 || std::abs(e) >= 4) {
        std::swprintf(text, 64, L"%d", v);
    } else if (e > 0) {
        std::swprintf(text, 64, L"%d", v * static_cast<int>(std::pow(10, e)));
    } else {
        wchar_t format[16];
        // Builds the format first, so that an exponent of -2 gives two decimals.
        std::swprintf(format, 16, L"%%.%df", -e);
        std::swprintf(text, 64, format, v / std::pow(10.0, -e));
    }
    return text;
}

void CViewGrids::DrawFixed(wxDC& dc, const RECT& picture) const
{
    const bool live = IsLiveMode(m_view.Mode());
    if (!live && !m_view.Document().Image()) return;
    dc.SetPen(GridPen());
    for (bool vertical : {true, false}) {
        const TickScale t =
            live ? LiveScale(!vertical)
                 : StillScale(m_view.ZoomNumerator(), m_view.ZoomDenominator(), m_view.Document().Info().resolution);
        const int start = vertical ? picture.left : picture.top, end = vertical ? picture.right : picture.bottom;
        // The labelled ticks of the rulers, without the zero line.
        for (int k = 10;; k += 10) {
            const double d = t.Offset(k);
            // Ends the loop for a spacing of zero or nearly so, where the position would not reach
            // the end of the picture.
            if (d < 1) break;
            const int p = start + static_cast<int>(std::lround(d));
            if (p >= end) break;
            if (vertical)
                dc.DrawLine(p, picture.top, p, picture.bottom);
            else
                dc.DrawLine(picture.left, p, picture.right, p);
        }
    }
}

void CViewGrids::Draw(wxDC& dc, const RECT& picture) const
{
    dc.SetBackgroundMode(wxTRANSPARENT);
    if (m_mode == 1) {
        DrawFixed(dc, picture);
        return;
    }
    if (m_mode != 2 && m_mode != 3) return;
    const wxPen pen = GridPen();
    dc.SetPen(pen);
    const POINT s = m_view.ScrollPosition();
    RECT image;
    m_view.GetImageRect(image);
    if (m_feedback != INT_MIN) {
        // The client coordinate of the dragged line, in the DC's coordinates of the picture.
        const int c = m_feedback + (m_feedbackVertical ? s.x - image.left : s.y - image.top);
        // While the mouse is outside the picture no dragged line is drawn, a sign that dropping it
        // there adds none or deletes the old one.
        if (m_feedbackVertical && c > 0 && c < picture.right - picture.left)
            dc.DrawLine(picture.left + c, picture.top, picture.left + c, picture.bottom);
        if (!m_feedbackVertical && c > 0 && c < picture.bottom - picture.top)
            dc.DrawLine(picture.left, picture.top + c, picture.right, picture.top + c);
    }
    const int num = m_view.ZoomNumerator(), den = m_view.ZoomDenominator();
    // The array is unchanged during a drag, so a line being moved is still drawn at its old place
    // as well.
    ForEachGridPosition(m_lines, m_view.Document().Layers().calibration, Extent(true), Extent(false),
                        [&](int position, bool vertical) {
                            // Repeating lines start at position 0, which is the picture's own
                            // edge.
                            if (position <= 0) return;
                            const int d = MulDiv(position, num, den);
                            if (vertical)
                                dc.DrawLine(picture.left + d, picture.top, picture.left + d, picture.bottom);
                            else
                                dc.DrawLine(picture.left, picture.top + d, picture.right, picture.top + d);
                        });
}

// Works on the pixels of a capture, not on the screen, so the size comes from the image and the
// spacing of repeating lines from the resolution passed in.
void CViewGrids::BurnIntoImage(PackedDib image, double resolution) const
{
    if (!image || image->biBitCount != 24) return;
    const int w = image->biWidth, h = std::abs(image->biHeight);
    const std::uint32_t colour = ViewDrawing.gridColour;
    if (m_mode == 1) {
        const LiveGeometryRecord& g = LiveGeometry;
        // The automatic grid takes its spacing from the live geometry; without a video size there
        // is none to compute.
        if (g.videoWidth <= 0 || g.videoHeight <= 0) return;
        for (bool vertical : {true, false}) {
            const int extent = vertical ? w : h;
            if (LiveUsesPixelUnits()) {
                // In pixel units the lines stand at fixed image positions, 100, 200 and so on,
                // whatever the zoom of the view.
                for (int p = 100; p < extent; p += 100) BurnGridLine(image, p, vertical, colour);
                continue;
            }
            const TickScale t = LiveScale(!vertical);
            for (int k = 10;; k += 10) {
                const long p = std::lround(t.Offset(k));
                // Two cases give 0 here. A tiny positive spacing such as 0.04 gives 0.4 for tick
                // 10, rounded to 0 and skipped, while tick 20 already reaches 1. A spacing that is
                // not positive would never get further, so it ends the loop.
                if (p <= 0) {
                    if (t.pixelsPerTick <= 0) break;
                    continue;
                }
                if (p >= extent) break;
                BurnGridLine(image, static_cast<int>(p), vertical, colour);
            }
        }
        return;
    }
    if (m_mode != 2 && m_mode != 3) return;
    ForEachGridPosition(m_lines, resolution, w, h,
                        [&](int position, bool vertical) { BurnGridLine(image, position, vertical, colour); });
}

// ---------------------------------------------------------------------------------------
// Rulers

void CScopeRuler::BindRulerEvents()
{
    // The buffered paint DC requires this style: the background is then painted in Paint and not
    // erased beforehand, which avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        Paint(dc);
    });
    Bind(wxEVT_LEFT_DOWN, &CScopeRuler::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CScopeRuler::OnMotion, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { EndDrag(); });
    // The system can take the capture away in mid-drag, and wxWidgets demands a handler for that
    // from windows that capture the mouse. It ends the drag like a button release; EndDrag ignores
    // a second call.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { EndDrag(); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        if (wxWindow* view = GetParent() ? GetParent()->FindWindow(ShellCommandId(0xE903)) : nullptr) view->SetFocus();
        // Menu 221 (the length units, the angle unit and the grids) or, in astronomy mode, 461
        // (the grids).
        wxMenu menu;
        AppendMenuPlace(&menu, RulerMenuPlace, AstronomyMode);
        lingrel_menu(&menu);
        // The checks and enables are the view's update rules (and the main frame's for its own).
        if (CScopeView* view = View()) UpdateMenuItems(&menu, view->GetEventHandler());
        TheViewModalLoops->PopupMenu(this, &menu, e.GetPosition());
    });
}

// Null when the parent is no scope frame or has no view, so callers must test the result.
CScopeView* CScopeRuler::View() const
{
    auto* frame = dynamic_cast<CScopeFrame*>(GetParent());
    return frame ? frame->View() : nullptr;
}

// The horizontal ruler begins RulerThickness to the left of the view, so its markers are shifted
// by that much; the vertical one starts level with the view and needs no shift.
std::vector<int> CScopeRuler::MarkerPositions() const
{
    CScopeView* view = View();
    if (!view || view->Grids().Mode() != 2) return {};
    std::vector<int> out = m_kind == 0 ? view->Grids().LinesX() : view->Grids().LinesY();
    if (m_kind == 0)
        for (int& x : out) x += RulerThickness;
    return out;
}

// Three kinds of answer: INT_MIN for nothing, -1 for the origin box from which new lines are
// dragged, and otherwise the marker's number, which LineIndex turns into an array index.
int CScopeRuler::GrabAt(int x, int y) const
{
    const int along = m_kind == 0 ? x : y, across = m_kind == 0 ? y : x;
    // Three pixels at 96 dpi, scaled to the screen: at 144 dpi 4.5 is rounded to 5.
    const int reach = m_kind == 0 ? MulDiv(3, ScreenDpiX, 96) : MulDiv(3, ScreenDpiY, 96);
    if (across <= 6 || across > RulerThickness) return INT_MIN;
    const int origin = m_kind == 0 ? RulerThickness : 0;
    // Tested ahead of the markers, so a line lying at the origin does not block the dragging of
    // new ones. Among overlapping markers the first in array order wins.
    if (along >= origin && along <= origin + reach) return -1;
    const std::vector<int> markers = MarkerPositions();
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (along >= markers[i] && along <= markers[i] + reach) return static_cast<int>(i);
    return INT_MIN;
}

void CScopeRuler::OnLeftDown(wxMouseEvent& e)
{
    CScopeView* view = View();
    if (view) view->SetFocus();
    if (!view || view->Grids().Mode() != 2) return;
    const int grab = GrabAt(e.GetX(), e.GetY());
    if (grab == INT_MIN) return;
    m_dragIndex = grab < 0 ? -1 : view->Grids().LineIndex(grab, m_kind == 0);
    // An index of -1 would otherwise be taken for a new line when the drag ends.
    if (grab >= 0 && m_dragIndex < 0) return;
    const int along = m_kind == 0 ? e.GetX() : e.GetY();
    m_dragging = true;
    // An existing line starts from its marker and not from the mouse, which may be a few pixels
    // off, so a press without movement does not shift it by that distance.
    m_dragPos = grab < 0 ? along : MarkerPositions()[static_cast<std::size_t>(grab)];
    CaptureMouse();
    view->Grids().TrackLine(m_dragPos - (m_kind == 0 ? RulerThickness : 0), m_kind == 0);
    Refresh();
}

void CScopeRuler::OnMotion(wxMouseEvent& e)
{
    const int grab = GrabAt(e.GetX(), e.GetY());
    if (!m_dragging) {
        SetCursor(grab != INT_MIN ? wxCursor(m_kind == 0 ? wxCURSOR_SIZEWE : wxCURSOR_SIZENS) : wxNullCursor);
        return;
    }
    const int along = m_kind == 0 ? e.GetX() : e.GetY();
    // Coordinates ahead of the view's start are ignored; the last accepted position stays and is
    // the one used if the button is released there.
    if ((m_kind == 0 && along < RulerThickness) || (m_kind == 1 && along < 0)) return;
    m_dragPos = along;
    if (CScopeView* view = View()) view->Grids().TrackLine(m_dragPos - (m_kind == 0 ? RulerThickness : 0), m_kind == 0);
    Refresh();
}

void CScopeRuler::EndDrag()
{
    if (!m_dragging) return;
    m_dragging = false;
    // After a lost capture there is nothing to release, and wxWidgets asserts on a release without
    // capture.
    if (HasCapture()) ReleaseMouse();
    if (CScopeView* view = View())
        view->Grids().MoveLine(m_dragPos - (m_kind == 0 ? RulerThickness : 0), m_dragIndex, m_kind == 0);
    Refresh();
}

// Gives the ticks inside the window in ruler coordinates, in the order of their distance from the
// origin; minor ones carry no label.
std::vector<CScopeRuler::RulerTick> CScopeRuler::Ticks() const
{
    std::vector<RulerTick> ticks;
    const wxSize size = GetClientSize();
    const int R = RulerThickness;
    const bool horizontal = m_kind == 0;
    const int length = horizontal ? size.x : size.y;
    const TickScale t =
        IsLiveMode(m_mode) ? LiveScale(!horizontal) : StillScale(m_scale.first, m_scale.second, m_resolution);
    const int base = (horizontal ? m_origin.x + R : m_origin.y);
    const double per = t.calibrated ? t.pixelsPerTick : static_cast<double>(t.step) * t.num / t.den;
    int k = 0;
    // Skips the ticks scrolled out ahead of the window: a base of -1000 with 10 pixels per tick
    // starts at tick 100. The number keeps counting from the origin, so labels and major ticks
    // stay right.
    if (per > 0 && base < 0) k = static_cast<int>(-base / per);
    // A spacing that is not positive yields no ticks; without the condition the position would
    // never reach the length.
    for (; per > 0; ++k) {
        const int p = base + static_cast<int>(t.calibrated ? std::lround(t.Offset(k)) : t.Offset(k));
        if (p >= length) break;
        // On the horizontal ruler the first RulerThickness pixels are the corner above the
        // vertical ruler and stay free of ticks.
        if (p < 0 || (horizontal && p < R)) continue;
        RulerTick tick{p, k % 10 == 0, t.calibrated, 0, t.calibrated ? t.exponent : 0, {}};
        if (tick.major) {
            tick.value = t.Label(k);
            tick.label = RulerLabelText(tick.value, tick.exponent);
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

void CScopeRuler::Paint(wxDC& dc)
{
    // The skin's ruler face: the Office 2007 styles have their own, the others the button face.
    const ui::SkinPalette& skin = ui::CurrentSkinPalette();
    static const wxColour OfficeFaces[] = {{191, 219, 255}, {83, 83, 83}, {196, 202, 217}, {208, 212, 221}};
    // Styles 3 to 6 map to the four faces, so style 4 takes the second one; other values use the
    // system colour.
    const int office = skin.style - 3;
    dc.SetBackground(wxBrush(skin.office2007 && office >= 0 && office < 4
                                 ? OfficeFaces[office]
                                 : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    auto* frame = dynamic_cast<CScopeFrame*>(GetParent());
    if (!frame || !frame->Created()) return;
    const wxSize size = GetClientSize();
    const int R = RulerThickness;
    const bool horizontal = m_kind == 0;
    const int thick = horizontal ? size.y : size.x;
    const wxColour text = skin.office2007 ? GetSkinTextColor() : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    dc.SetPen(wxPen(text, 1));
    dc.SetTextForeground(text);
    dc.SetBackgroundMode(wxTRANSPARENT);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPixelSize(wxSize(0, MulDiv(12, ScreenDpiY, 96)));
    dc.SetFont(font);
    const int minorEnd = MulDiv(15, ScreenDpiY, 96);
    for (const RulerTick& tick : Ticks()) {
        const int p = tick.position;
        const int inner = thick - 1;
        // Lines run from the inner edge outwards, the labelled ones almost across the ruler. The
        // minimum below keeps a minor tick from pointing the wrong way in a ruler thinner than its
        // end mark.
        const int outer = tick.major ? 1 : minorEnd;
        // A tick right at the corner moves one pixel left to meet the start of the border line
        // drawn last at R - 1.
        const int at = horizontal && p == R ? p - 1 : p;
        if (horizontal)
            dc.DrawLine(at, inner, at, std::min(outer, inner));
        else
            dc.DrawLine(inner, at, std::min(outer, inner), at);
        if (!tick.major) continue;
        const wxString label(tick.label);
        if (horizontal) {
            dc.DrawText(label, p + RulerLabelGap, 1);
            // From an exponent of 4 in size the labels leave out the power, so it is written once,
            // beside the zero: with exponent 5 a label 2 stands for 200000.
            if (tick.value == 0 && tick.calibrated && std::abs(tick.exponent) >= 4) {
                int x = p + RulerLabelGap + dc.GetTextExtent(label).x + 2;
                const wxString head = wxString::Format("(%s10", lingrel_string("ids_mul"));
                dc.DrawText(head, x, 1);
                x += dc.GetTextExtent(head).x;
                wxFont small = font;
                small.SetPixelSize(wxSize(0, MulDiv(7, ScreenDpiY, 96)));
                dc.SetFont(small);
                const wxString power = wxString::Format("%d", tick.exponent);
                dc.DrawText(power, x, 0);
                x += dc.GetTextExtent(power).x;
                dc.SetFont(font);
                dc.DrawText(")", x, 1);
            }
        } else {
            // Turned by 270 degrees the text runs downwards and extends to the left of its anchor,
            // hence the text height as x.
            dc.DrawRotatedText(label, dc.GetTextExtent(label).y + 1, p + RulerLabelGap, 270);
        }
    }
    // Grid-line markers in manual grid mode: the origin box, the dragged line and each line.
    if (CScopeView* view = View(); view && view->Grids().Mode() == 2) {
        const int side = MulDiv(16, ScreenDpiY, 96);
        const wxBitmap icon = ResourceIcon(horizontal ? 215 : 216).GetBitmap(wxSize(side, side));
        // The marker's point sits on the line, at the ruler's inner edge.
        auto marker = [&](int p) {
            if (horizontal)
                dc.DrawBitmap(icon, p - side / 2, thick - side, true);
            else
                dc.DrawBitmap(icon, thick - side, p - side / 2, true);
        };
        marker(horizontal ? R : 0);
        for (int p : MarkerPositions()) marker(p);
        if (m_dragging) marker(m_dragPos);
    }
    // A negative coordinate means there is no cursor mark to show.
    if (m_cursor.x >= 0 && m_cursor.y >= 0) {
        dc.SetPen(wxPen(wxColour(255, 0, 0), 1, wxPENSTYLE_DOT));
        const int c = horizontal ? m_cursor.x : m_cursor.y;
        if (horizontal)
            dc.DrawLine(c, 8, c, thick);
        else
            dc.DrawLine(8, c, thick, c);
    }
    dc.SetPen(wxPen(text, 1));
    if (horizontal)
        dc.DrawLine(R - 1, size.y - 1, size.x, size.y - 1);
    else
        dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
}

// Names the unit of the ruler labels together with the power of ten they leave out. The scale
// functions are called here for their exponent; the step they return is not used.
std::wstring CScopeFrame::UnitButtonText() const
{
    auto name = [](int unit) {
        const char16_t* n = UnitTable[unit].name;
        return std::wstring(n, n + std::char_traits<char16_t>::length(n));
    };
    const double factor = UnitFactorNow();
    int e = 0;
    if (IsLiveMode(m_mode)) {
        if (LiveUsesPixelUnits()) return name(0);
        LiveRulerStep(&e);
        if (std::abs(e) < 4) return name(CurrentUnit);
    } else {
        // The same conditions under which StillScale falls back to pixels, so the button and the
        // ruler agree.
        if (CurrentUnit == 0 || factor <= 0 || m_hRuler->Resolution() <= 0) return name(0);
        const auto [n, d] = m_hRuler->Scale();
        ComputeScaleBar(factor, &e, n, d, m_hRuler->Resolution(), 1);
        if (std::abs(e) < 3) return name(CurrentUnit);
    }
    wchar_t text[160];
    const long long power = static_cast<long long>(std::llround(std::pow(10.0, std::abs(e))));
    // Exponent 5 gives the unit name followed by x100000, exponent -4 the name followed by
    // 1/10000. The power is rounded to a whole number first, since pow may fall just short of it.
    std::swprintf(text, 160, e >= 1 ? L"%ls x%lld" : L"%ls 1/%lld", name(CurrentUnit).c_str(), power);
    return text;
}
