/*
 * Plots integer samples as lines over an index axis, with zoom, pan and wheel scrolling.
 * CGraphBase holds the samples, the visible window of each axis and the tick steps; zooming,
 * panning and scrolling change a window, then recompute the ticks and call Repaint. CGraphImpl
 * turns Repaint into a window refresh, and its paint handler draws through Render into a bitmap
 * first. Layout2 has to run before Render, because it sets the plot rectangle and label sizes that
 * Render reads; the constructor and the size handler call it. BeginDrag has to come before Pan,
 * which works from the ranges saved there.
 */
#include "analysis/Graph.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ui/ScreenDpi.h"

// Picks a round step that puts grid lines at most about 100 pixels apart at 96 dpi. For 200 pixels
// over a span of 255, c is 100 * 200 / 255 = 78, the first limit not below it is 100, and so the
// step is 100 units, or about 78 pixels. The result -1 means that no grid can be laid out.
int TickStep(int pixels, int span, int dpiY)
{
    if (span <= 0 || dpiY <= 0) return -1;
    // Pixels per unit in hundredths, scaled back to 96 dpi. The product is taken in 64 bits so
    // that a large pixel count cannot overflow it.
    const long long c = static_cast<long long>(MulDiv(100, 96, dpiY)) * pixels / span;
    // In each row upTo * step is 10000, which is what holds the spacing near 100 pixels. The
    // limits must stay in ascending order because the first match wins.
    static const struct {
        long long upTo;
        int step;
    } steps[] = {{1, 10000}, {2, 5000}, {5, 2000}, {10, 1000}, {20, 500}, {50, 200},
                 {100, 100}, {200, 50}, {500, 20}, {1000, 10}, {2000, 5}, {5000, 2}};
    for (const auto& s : steps)
        if (c <= s.upTo) return s.step;
    return 1;
}

CGraphBase::CGraphBase()
{
    for (auto& s : m_samples) s.assign(GraphMaxSamples, 0);
}

void CGraphBase::SetPlot(const RECT& plot)
{
    m_plot = plot;
    UpdateTicks();
}

// Steps of -1 mark a plot too small or a window that is empty or reversed. Render then skips the
// grid, and both CanZoomIn and CanZoomOut answer false, so this has to follow each change of a
// window or of the plot.
void CGraphBase::UpdateTicks()
{
    const int w = m_plot.right - m_plot.left, h = m_plot.bottom - m_plot.top;
    if (w > 4 && h > 4 && xStart < xEnd && yStart < yEnd) {
        xStep = TickStep(w, xEnd - xStart, dpiY);
        yStep = TickStep(h, yEnd - yStart, dpiY);
    } else {
        xStep = yStep = -1;
    }
}

// Copies the samples in and returns 1 when the visible window was reset, 0 when it was kept or the
// count was refused. A null series keeps its earlier samples, and a maximum of 0 keeps the earlier
// yMaximum.
int CGraphBase::SetData(const int* red, const int* green, const int* blue, const int* luminance, int count, int maximum)
{
    // The buffers hold GraphMaxSamples values each, so this check is what keeps the copies below
    // within them.
    if (count < 0 || count > GraphMaxSamples) return 0;
    // Only the low 16 bits of the previous count and maximum are compared, as before.
    const auto oldCount = static_cast<std::uint16_t>(m_count);
    const auto oldMaximum = static_cast<std::uint16_t>(yMaximum);
    m_count = count;
    if (maximum) yMaximum = maximum;
    const int* sources[4] = {red, green, blue, luminance};
    for (int s = 0; s < 4; ++s)
        if (sources[s] && count > 0) std::memcpy(m_samples[s].data(), sources[s], sizeof(int) * count);
    // New samples with the same count and maximum leave the zoom and pan position alone, so a
    // graph that is fed repeatedly does not jump back to the full view.
    if (oldCount == count && oldMaximum == yMaximum) {
        Repaint();
        return 0;
    }
    xStart = 0;
    xEnd = count;
    yEnd = yMaximum;
    UpdateTicks();
    Repaint();
    return 1;
}

// Brings the x window back into order, to a minimum width of about 1% of the samples, and inside
// 0..m_count. With 1000 samples, 2..6 is 4 wide where 10 is wanted, so it widens by 3 on both
// sides to -1..9 and is then shifted to 0..10.
void CGraphBase::NormaliseX()
{
    if (xEnd < xStart) std::swap(xStart, xEnd);
    const int minimum = m_count / 100;
    if (xEnd - xStart < minimum) {
        const int widen = (minimum - (xEnd - xStart)) / 2;
        xStart -= widen;
        xEnd += widen;
    }
    // Moves the opposite end by the same amount, so the window is shifted rather than cut and
    // keeps its width.
    if (xStart < 0) xEnd -= xStart, xStart = 0;
    if (xEnd > m_count) xStart -= xEnd - m_count, xEnd = m_count;
}

void CGraphBase::NormaliseY()
{
    if (yEnd < yStart) std::swap(yStart, yEnd);
    const int minimum = (yMaximum - yMinimum) / 100;
    if (yEnd - yStart < minimum) {
        const int widen = (minimum - (yEnd - yStart)) / 2;
        yStart -= widen;
        yEnd += widen;
    }
    if (yStart < yMinimum) yEnd += yMinimum - yStart, yStart = yMinimum;
    if (yEnd > yMaximum) yStart -= yEnd - yMaximum, yEnd = yMaximum;
}

// A nonzero axis selects x, zero selects y. Both ends move a quarter of the way to the middle:
// 0..1000 becomes 125..875. The normalising step then stops the window from shrinking away to
// nothing.
void CGraphBase::ZoomIn(int axis)
{
    int& start = axis ? xStart : yStart;
    int& end = axis ? xEnd : yEnd;
    const int mid = (start + end) / 2;
    start += (mid - start) / 4;
    end -= (end - mid) / 4;
    axis ? NormaliseX() : NormaliseY();
    UpdateTicks();
    Repaint();
}

void CGraphBase::ZoomOut(int axis)
{
    if (axis) {
        // Grows by a quarter of the width, but by no more than what is still hidden. With 1000
        // samples, 125..875 gives min(187, 250) = 187, so each end moves out by 93 to 32..968.
        const int f = std::min((xEnd - xStart) / 4, m_count - (xEnd - xStart));
        // The lower bound of 2 makes each end move by at least 1, so a very narrow window still
        // widens.
        const int g = std::max(f, 2) / 2;
        xStart = std::max(0, xStart - g);
        xEnd = std::min(m_count, xEnd + g);
        NormaliseX();
    } else {
        // The value axis grows by half its span instead of a quarter. In a range of 0..255,
        // 31..223 gives min(96, 63) = 63, so each end moves by 31 to 0..254.
        const int h = std::min((yEnd - yStart) / 2, (yMaximum - yMinimum) - (yEnd - yStart));
        const int m = std::max(h, 2) / 2;
        yStart = std::max(yMinimum, yStart - m);
        yEnd = std::min(yMaximum, yEnd + m);
        NormaliseY();
    }
    UpdateTicks();
    Repaint();
}

bool CGraphBase::CanZoomIn(int axis) const
{
    return m_count > 0 && xStep > 0 && yStep > 0 && (axis ? xEnd - xStart : yEnd - yStart) >= 3;
}

bool CGraphBase::CanZoomOut(int axis) const
{
    if (xStep <= 0 || yStep <= 0) return false;
    return axis ? xStart > 0 || xEnd < m_count : yStart > 0 || yEnd < yMaximum;
}

void CGraphBase::ZoomToFit()
{
    xStart = 0, xEnd = m_count, yStart = yMinimum, yEnd = yMaximum;
    UpdateTicks();
    Repaint();
}

// Appends to out without clearing it. Only red, green and blue are handed over, each cut to its
// low 16 bits; luminance is left out.
int CGraphBase::GetSamples(std::vector<COLORREF16>& out, int* maximum) const
{
    for (int i = 0; i < m_count; ++i)
        out.push_back(COLORREF16{static_cast<std::uint16_t>(m_samples[0][i]),
                                 static_cast<std::uint16_t>(m_samples[1][i]),
                                 static_cast<std::uint16_t>(m_samples[2][i])});
    if (maximum) *maximum = yMaximum;
    return yMaximum;
}

// Pan measures from this point and these ranges instead of from the previous move, so rounding
// does not add up over a long drag.
void CGraphBase::BeginDrag(POINT p)
{
    m_start = p;
    m_saved[0] = xStart, m_saved[1] = xEnd, m_saved[2] = yStart, m_saved[3] = yEnd;
}

void CGraphBase::Pan(POINT current)
{
    const int dx = current.x - m_start.x, dy = current.y - m_start.y;
    const int w = m_plot.right - m_plot.left, h = m_plot.bottom - m_plot.top;
    if ((dx == 0 && dy == 0) || w <= 0 || h <= 0) return;
    const int xSpan = m_saved[1] - m_saved[0], ySpan = m_saved[3] - m_saved[2];
    // Pixels to samples at the saved scale: a plot 500 pixels wide showing 200..400 and dragged 50
    // pixels to the right gives 50 * 200 / 500 = 20, so the window becomes 180..380.
    const int sx = static_cast<int>(static_cast<long long>(dx) * xSpan / w);
    const int sy = static_cast<int>(static_cast<long long>(dy) * ySpan / h);
    // The end that could leave the data is clamped and the other is derived from it, so the span
    // survives a drag against the border.
    if (sx > 0) {
        xStart = std::max(0, m_saved[0] - sx);
        xEnd = xStart + xSpan;
    } else if (sx < 0) {
        xEnd = std::min(m_count, m_saved[1] - sx);
        xStart = xEnd - xSpan;
    }
    // Screen y grows downwards, so dragging down brings higher values into view.
    if (sy > 0) {
        yEnd = std::min(yMaximum, m_saved[3] + sy);
        yStart = yEnd - ySpan;
    } else if (sy < 0) {
        yStart = std::max(yMinimum, m_saved[2] + sy);
        yEnd = yStart + ySpan;
    }
    UpdateTicks();
    Repaint();
}

// Uses only the sign of delta and moves by a tenth of the span: a positive delta takes 100..200 to
// 90..190. With a span below 10 the step is 0 and the window stays where it is.
void CGraphBase::Wheel(int delta)
{
    if (delta == 0) return;
    const int span = yEnd - yStart, step = span / 10;
    if (delta > 0) {
        yStart = std::max(yMinimum, yStart - step);
        yEnd = std::min(yMaximum, yStart + span);
    } else {
        yEnd = std::min(yMaximum, yEnd + step);
        yStart = std::max(yMinimum, yEnd - span);
    }
    UpdateTicks();
    Repaint();
}

// Linear mapping with xStart on the left edge and yStart on the bottom. Results are not clamped,
// so values outside the window land outside the plot and Render has to clip them. The divisor of
// at least 1 covers an empty window.
POINT CGraphBase::Map(int i, int value) const
{
    const long long w = m_plot.right - m_plot.left, h = m_plot.bottom - m_plot.top;
    return POINT{
        static_cast<LONG>(m_plot.left + (i - xStart) * w / std::max(1, xEnd - xStart)),
        static_cast<LONG>(m_plot.bottom - (static_cast<long long>(value) - yStart) * h / std::max(1, yEnd - yStart))};
}

namespace {
wxColour Colour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
} // namespace

CGraphImpl::CGraphImpl(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size)
{
    // Tells the library not to erase the background itself; the paint handler covers the whole
    // client area, which avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Has to be set before Layout2 at the end of the constructor, because the tick steps depend on
    // it.
    dpiY = wxScreenDC().GetPPI().y > 0 ? wxScreenDC().GetPPI().y : 96;
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxSize client = GetClientSize();
        const int m = ScaleByDpiX(2);
        if (2 * m < client.x && 2 * m < client.y) {
            wxBitmap buffer(client);
            {
                // The inner scope ends the memory DC and so releases the bitmap before it is drawn
                // to the window.
                wxMemoryDC memory(buffer);
                Render(memory, client);
            }
            dc.DrawBitmap(buffer, 0, 0);
        } else {
            dc.SetBrush(wxBrush(Colour(m_back)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(wxRect(client));
        }
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Layout2();
        e.Skip();
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        SetFocus();
        const wxPoint p = e.GetPosition();
        // A press on the axes or labels only takes the focus. As a drag starts only inside the
        // plot, the handlers below can clamp the pointer to it.
        if (p.x < m_plot.left || p.x > m_plot.right || p.y < m_plot.top || p.y > m_plot.bottom) return;
        BeginDrag(POINT{p.x, p.y});
        // Capturing keeps the moves and the release coming when the pointer leaves the window.
        if (!HasCapture()) CaptureMouse();
        m_dragging = true;
        SetCursor(wxCursor(wxCURSOR_HAND));
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (!m_dragging) return;
        const wxPoint p = e.GetPosition();
        Pan(POINT{std::clamp<LONG>(p.x, m_plot.left, m_plot.right), std::clamp<LONG>(p.y, m_plot.top, m_plot.bottom)});
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (HasCapture()) ReleaseMouse();
        if (!m_dragging) return;
        m_dragging = false;
        const wxPoint p = e.GetPosition();
        Pan(POINT{std::clamp<LONG>(p.x, m_plot.left, m_plot.right), std::clamp<LONG>(p.y, m_plot.top, m_plot.bottom)});
    });
    // The library requires a window that captures the mouse to handle this event; without it a
    // later move would still count as dragging.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_dragging = false;
        Refresh(false);
    });
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { Wheel(e.GetWheelRotation()); });
    Layout2();
}

// Reserves room for the labels on the left and below, and for the arrowheads above and on the
// right. Render derives its axis positions with the same arithmetic, so a margin changed here must
// change there too.
void CGraphImpl::Layout2()
{
    wxClientDC dc(this);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    m_labelWidth = std::max(dc.GetTextExtent("65535").x + ScaleByDpiX(8), 3 * dc.GetCharWidth() + 2);
    m_textHeight = dc.GetCharHeight() + 4;
    const wxSize c = GetClientSize();
    const int m = ScaleByDpiX(2), arrow = ScaleByDpiX(5);
    SetPlot(RECT{m + m_labelWidth, m + 2 * arrow, c.x - 2 * arrow - m, c.y - m_textHeight - m});
    Refresh(false);
}

void CGraphImpl::Render(wxDC& dc, wxSize size)
{
    const int m = ScaleByDpiX(2), arrow = ScaleByDpiX(5), gap = ScaleByDpiX(5);
    dc.SetBrush(wxBrush(Colour(m_back)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    const int innerLeft = m, innerTop = m + 2 * arrow, innerRight = size.x - 2 * arrow - m, innerBottom = size.y - m;
    const int x0 = innerLeft + m_labelWidth, y0 = innerBottom - m_textHeight;
    if (!(x0 < innerRight && innerTop < y0)) return;
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(x0, y0, innerRight + arrow, y0);
    // Draws the arrowhead as shrinking vertical lines. With an arrow of 5 they are 10, 8, 6, 4 and
    // 2 pixels long.
    for (int k = 0; k < arrow; ++k) dc.DrawLine(innerRight + k, y0 - arrow + k, innerRight + k, y0 + arrow - k);
    dc.DrawLine(x0, y0, x0, innerTop - arrow);
    // The end point of a line is not drawn, so the + 1 gives rows of 1, 3, 5 pixels and so on;
    // without it the tip would be missing.
    for (int k = 0; k < arrow; ++k) dc.DrawLine(x0 - k, innerTop - arrow + k, x0 + k + 1, innerTop - arrow + k);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // This rectangle includes its bottom right corner, so its width is one more than right - left;
    // the tick arithmetic takes that one off again.
    const wxRect plot(wxPoint(m_plot.left, m_plot.top), wxPoint(m_plot.right, m_plot.bottom));
    if (xStep > 0 && yStep > 0) {
        dc.SetPen(wxPen(wxColour(150, 150, 150), 1, wxPENSTYLE_DOT));
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        // Starts at the multiple of the step at or below xStart: for 130 and a step of 50 that is
        // 100, which falls left of the plot and is skipped, so 150 is the first line drawn. The
        // loop ends only by passing the right edge, which is why the step must be positive.
        for (long long v = xStart - xStart % xStep;; v += xStep) {
            const int px = m_plot.left + MulDiv(static_cast<int>(v - xStart), plot.width - 1, xEnd - xStart);
            if (px > m_plot.right) break;
            if (px < m_plot.left) continue;
            const wxString label = wxString::Format("%hu", static_cast<unsigned short>(v));
            const int w = dc.GetTextExtent(label).x;
            dc.DrawLabel(label, wxRect(px - w / 2 - 2, m_plot.bottom + gap, w + 2, m_textHeight),
                         wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL);
            dc.DrawLine(px, m_plot.bottom, px, m_plot.top);
        }
        for (long long v = yStart - yStart % yStep;; v += yStep) {
            const int py = m_plot.bottom - MulDiv(static_cast<int>(v - yStart), plot.height - 1, yEnd - yStart);
            if (py < m_plot.top) break;
            if (py > m_plot.bottom) continue;
            const wxString label = wxString::Format("%hu", static_cast<unsigned short>(v));
            dc.DrawLabel(label,
                         wxRect(m_plot.left - gap - m_labelWidth, py - m_textHeight / 2, m_labelWidth, m_textHeight),
                         wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
            dc.DrawLine(m_plot.left, py, m_plot.right, py);
        }
    }
    if (m_count > 0 && xStart >= 0 && xStart < xEnd && yStart < yEnd) {
        wxDCClipper clip(dc, wxRect(plot.x, plot.y, plot.width + 1, plot.height + 1));
        static const wxColour pens[4] = {wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255), *wxBLACK};
        std::vector<wxPoint> line;
        for (int s = 0; s < 4; ++s) {
            line.clear();
            for (int i = xStart; i < xEnd && i < m_count; ++i) {
                const POINT p = Map(i, m_samples[s][i]);
                line.emplace_back(p.x, p.y);
                // One point beyond the right edge is kept so that the line reaches the border; the
                // clipper cuts the rest.
                if (p.x > m_plot.right) break;
            }
            dc.SetPen(wxPen(pens[s]));
            if (line.size() > 1) dc.DrawLines(static_cast<int>(line.size()), line.data());
        }
    }
}

// Draws through Render, so the picture matches the window. Returns null for an empty client area
// or a failed allocation, and keeps no reference to the image it returns.
PackedDib CGraphImpl::RenderToDib()
{
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return nullptr;
    wxBitmap buffer(size);
    {
        wxMemoryDC memory(buffer);
        Render(memory, size);
    }
    const wxImage image = buffer.ConvertToImage();
    PackedDib dib = DibAllocate(size.x, size.y, 24);
    if (!dib) return nullptr;
    const unsigned char* data = image.GetData();
    for (int y = 0; y < size.y; ++y) {
        // The image has its top row first and red first, while the stored rows run from the bottom
        // up with blue first, so both orders are turned round.
        BYTE* row = DibStoredRow(dib, size.y - 1 - y);
        for (int x = 0; x < size.x; ++x) {
            const unsigned char* p = data + (static_cast<std::size_t>(y) * size.x + x) * 3;
            row[3 * x] = p[2], row[3 * x + 1] = p[1], row[3 * x + 2] = p[0];
        }
    }
    return dib;
}
