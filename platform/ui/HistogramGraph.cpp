/*
 * Draws a 256-bin histogram into an off-screen bitmap, with an axis below it and limit lines that
 * the mouse can move. A press picks the line under the pointer, motion stores the pointer's column
 * and asks for a repaint, and the release turns the column into a value from 0 to 255 and hands it
 * to the host. The control keeps no copy of the limits: hit tests, drops and paints read them from
 * the host afresh. Until the release, the picture shows the stored mouse column in place of the
 * host's value.
 */
#include "ui/HistogramGraph.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ui/ScreenDpi.h"
#include "ui/Skin.h"

namespace {
wxFont SmallFont()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(7);
    return font;
}

} // namespace

// Adds up the same tick length and font that DrawHistogramAxis uses; if one changes, the other
// must follow or the labels no longer fit the band.
int HistogramTextBand(wxWindow* window)
{
    wxClientDC dc(window);
    dc.SetFont(SmallFont());
    return ScaleByDpiX(4) + dc.GetCharHeight();
}

void DrawHistogramAxis(wxDC& dc, const wxRect& area, int clientHeight, const unsigned* values, int count,
                       unsigned divisor, unsigned last)
{
    const int W = area.width;
    // A zero divisor must leave here, since the tick positions below divide by it.
    if (W <= ScaleByDpiX(100) || divisor == 0) return;
    const wxColour text = GetSkinTextColor();
    dc.SetPen(wxPen(text));
    dc.SetTextForeground(text);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetFont(SmallFont());
    const int tick = ScaleByDpiX(4);
    const int bottom = area.GetBottom() + 1;
    // The label band is what remains of the client height under the ticks, which holds for an area
    // that starts at the top of the window.
    const wxRect band(area.x, bottom + tick, W, clientHeight - area.height - tick);
    for (int i = 0; i < count; ++i) {
        // The product is taken in 64 bits so that a large value cannot overflow. With W 510 and
        // divisor 255, the value 50 lands at column 100.
        const int x = area.x + static_cast<int>(static_cast<unsigned long long>(W) * values[i] / divisor);
        dc.DrawLine(x, bottom, x, bottom + tick);
        // A rectangle reaching 100 pixels to each side of the tick centres the label on it,
        // whatever the text's width.
        dc.DrawLabel(wxString::Format("%u", values[i]), wxRect(x - 100, band.y, 200, band.height),
                     wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
    }
    dc.DrawLabel("0", wxRect(area.x + 2, band.y, W, band.height), wxALIGN_LEFT | wxALIGN_TOP);
    dc.DrawLabel(wxString::Format("%u", last), wxRect(area.x, band.y, W - 2, band.height), wxALIGN_RIGHT | wxALIGN_TOP);
}

namespace {
// Maps a value to a column, rounding down. In an area 510 wide at 0, 128 gives 256, but 255 gives
// 510, one past the last column, so Render pulls the high line back inside.
int XOf(const wxRect& area, int v) { return area.x + static_cast<int>(v * static_cast<double>(area.width) / 255.0); }

// The values drawn for a table: as stored, or log10 of each over the smallest value above 0.
void Transform(const float* in, bool linear, float* out)
{
    if (linear) {
        std::memcpy(out, in, 256 * sizeof(float));
        return;
    }
    // If no value is above 0, m stays FLT_MAX, no bin exceeds it and the whole output is 0.
    float m = FLT_MAX;
    for (int i = 0; i < 256; ++i)
        if (in[i] > 0 && in[i] < m) m = in[i];
    // The smallest positive value comes out as 0, just like an empty bin. With m = 2, a bin of 200
    // becomes log10(100) = 2.
    for (int i = 0; i < 256; ++i) out[i] = in[i] > m ? std::log10(in[i] / m) : 0.0f;
}

// Spreads an equal pair by one as a dropped line does.
void Spread(std::uint16_t& low, std::uint16_t& high)
{
    // Moves both ends outward but stays within 0..255: 100/100 becomes 99/101, 0/0 becomes 0/1 and
    // 255/255 becomes 254/255.
    if (low != high) return;
    low = low < 1 ? 0 : low - 1;
    high = std::min<std::uint16_t>(255, high + 1);
}
} // namespace

CHistogramGraph::CHistogramGraph(wxWindow* parent, int id, const wxPoint& position, const wxSize& size,
                                 IHistogramGraph* h)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), host(h)
{
    // With this style the system does not erase the background, so Render has to fill the whole
    // client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Measuring the text needs a created window, so this waits until the base class is built.
    // GraphArea depends on it.
    textBand = HistogramTextBand(this);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.DrawBitmap(Render(GetClientSize()), 0, 0);
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { ButtonDown(e.GetPosition()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { ButtonUp(e.GetPosition()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        const wxPoint p = e.GetPosition();
        // A pointer outside the client width leaves mouseX alone, so the dragged line stays at the
        // last column seen inside.
        if (m_captured && active && p.x >= 0 && p.x < GetClientSize().x) {
            mouseX = p.x;
            mouseY = p.y;
            if (draggingLow || draggingHigh) Refresh(false);
        }
        // Over a marker that may not be dragged, neither branch runs and the cursor stays as it
        // was.
        const int hit = HitTest(p);
        if (hit && MayDrag())
            SetCursor(wxCursor(wxCURSOR_SIZEWE));
        else if (!hit)
            SetCursor(wxNullCursor);
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_captured = false; });
}

void CHistogramGraph::SetData(const void* data)
{
    std::memcpy(tables, data, sizeof(tables));
    Refresh(false);
}

// Does not ask for a repaint, unlike SetData; the old picture stays until the next paint.
void CHistogramGraph::ClearTables() { std::memset(tables, 0, sizeof(tables)); }

wxRect CHistogramGraph::GraphArea(const wxSize& size) const
{
    // A window lower than the label band gets a graph height of 0, not a negative one.
    return wxRect(0, 0, size.x, std::max(size.y - textBand, 0));
}

int CHistogramGraph::HitTest(const wxPoint& point) const
{
    const wxRect area = GraphArea(GetClientSize());
    std::uint16_t low[4], high[4];
    if (!active || area.width <= 15 || !host || !host->GetLimits(low, high)) return 0;
    // With the colour channels together, the markers are the outermost limits: lows of 10, 20 and
    // 5 put the low marker at 5.
    const int lo = channel == 4 ? std::min({low[0], low[1], low[2]}) : low[channel];
    const int hi = channel == 4 ? std::max({high[0], high[1], high[2]}) : high[channel];
    const int bottom = GetClientSize().y - 20;
    // A marker can be caught two columns to either side. This also keeps the limit 255 within
    // reach: at width 510 its column is 510, and 508 and 509 still hit.
    auto inside = [&](int x) { return point.x >= x - 2 && point.x <= x + 2 && point.y >= 0 && point.y <= bottom; };
    // The low marker is tested first and wins where the two overlap.
    if (inside(XOf(area, lo))) return 1;
    return inside(XOf(area, hi)) ? 2 : 0;
}

void CHistogramGraph::ButtonDown(const wxPoint& point)
{
    const int hit = HitTest(point);
    if (!hit || !MayDrag()) return;
    (hit == 1 ? draggingLow : draggingHigh) = true;
    mouseX = point.x;
    mouseY = point.y;
    // The mouse is captured only for a visible control, but m_captured is set either way, so
    // ButtonUp also completes a drag on a hidden one.
    if (IsShownOnScreen() && !HasCapture()) CaptureMouse();
    m_captured = true;
}

void CHistogramGraph::ButtonUp(const wxPoint& point)
{
    if (!m_captured) return;
    m_captured = false;
    if (HasCapture()) ReleaseMouse();
    if (!active) return;
    const wxRect area = GraphArea(GetClientSize());
    // The inverse of XOf, clamped because a captured mouse can be released outside. At width 510,
    // column 256 gives 128 and column 600 gives 255.
    const int v = std::clamp(static_cast<int>((point.x - area.x) * 255.0 / std::max(area.width, 1)), 0, 255);
    for (bool lowLine : {true, false}) {
        bool& dragging = lowLine ? draggingLow : draggingHigh;
        if (!dragging) continue;
        // The full range stands in for limits when there is no host to fill them.
        std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
        if (host) host->GetLimits(low, high);
        if (channel == 4) {
            // The three colour channels take the same value; the grey entry goes back as the host
            // gave it.
            for (int c = 0; c < 3; ++c) (lowLine ? low[c] : high[c]) = static_cast<std::uint16_t>(v);
        } else {
            std::uint16_t& moved = lowLine ? low[channel] : high[channel];
            std::uint16_t& other = lowLine ? high[channel] : low[channel];
            moved = static_cast<std::uint16_t>(v);
            // A line dragged past the other changes roles with it: low dropped at 200 with high at
            // 150 gives 150/200.
            if (lowLine ? moved > other : moved < other) std::swap(moved, other);
            Spread(low[channel], high[channel]);
        }
        // Cleared before the host is told, so a paint from then on takes the line from the host's
        // limits and not from mouseX.
        dragging = false;
        if (host) host->SetLimits(low, high);
        Refresh(false);
    }
}

wxBitmap CHistogramGraph::Render(const wxSize& size) const
{
    // A bitmap needs at least one pixel each way, even when the window has no size yet.
    wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
    const wxRect area = GraphArea(size);
    const int W = area.width, H = area.height;
    std::vector<int> inverted; // columns of the inverting lines
    {
        wxMemoryDC dc(bitmap);
        dc.SetBrush(wxBrush(GetSkinBackColor()));
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawRectangle(0, 0, size.x, size.y);
        const wxColour text = GetSkinTextColor();
        static const unsigned ticks[] = {50, 100, 150, 200};
        DrawHistogramAxis(dc, area, size.y, ticks, 4, 255, 255);
        if (active && W >= ScaleByDpiX(16)) {
            auto curve = [&](const float* table, const wxColour& colour) {
                float values[256];
                Transform(table, linear, values);
                // Each curve is scaled by its own peak, so heights cannot be compared between
                // channels. With H 104, a bin at half the peak is drawn at row 51.
                float M = 0;
                for (float v : values) M = std::max(M, v);
                // Also true in log mode when all positive bins are equal, since Transform then
                // gives only zeros.
                if (!(M > 0)) return false;
                wxPoint points[256];
                for (int i = 0; i < 256; ++i)
                    points[i] = wxPoint(area.x + static_cast<int>(i * (W / 255.0f)),
                                        area.GetBottom() + 1 - static_cast<int>(values[i] / M * H) - 1);
                dc.SetPen(wxPen(colour));
                dc.DrawLines(256, points);
                return true;
            };
            // Tables are grey, red, green, blue; channels 0 blue, 1 green, 2 red, 3 grey.
            static const int tableOf[4] = {3, 2, 1, 0};
            static const wxColour colours[3] = {wxColour(0, 0, 255), wxColour(0, 255, 0), wxColour(255, 0, 0)};
            auto lines = [&](std::uint16_t lo, std::uint16_t hi) {
                int xl = draggingLow ? mouseX : XOf(area, lo);
                // Keeps the line off the first column, where the frame is drawn last.
                if (xl == area.x) xl = area.x + 1;
                int xh = draggingHigh ? mouseX : XOf(area, hi);
                xh = std::min(xh, area.GetRight() - 1);
                return std::pair<int, int>(xl, xh);
            };
            if (!showAll && channel >= 0 && channel <= 3) {
                if (curve(tables[tableOf[channel]], channel == 3 ? text : colours[channel])) {
                    std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
                    if (host) host->GetLimits(low, high);
                    // Ordering and spreading work on copies, so painting does not change the
                    // host's limits.
                    std::uint16_t lo = low[channel], hi = high[channel];
                    if (hi < lo) std::swap(lo, hi);
                    Spread(lo, hi);
                    const auto [xl, xh] = lines(lo, hi);
                    dc.SetPen(wxPen(wxColour(255, 0, 255)));
                    dc.DrawLine(xl, area.GetBottom(), xl, area.y - 1);
                    dc.DrawLine(xh, area.GetBottom(), xh, area.y - 1);
                }
            } else {
                for (int c = 0; c < 3; ++c) curve(tables[tableOf[c]], colours[c]);
                for (int c = 0; c < 3; ++c) {
                    const float* t = tables[tableOf[c]];
                    if (!std::any_of(t, t + 256, [](float v) { return v > 0; })) continue;
                    // With showAll and one colour selected, all curves are drawn but only that
                    // colour's lines; with grey selected there are none.
                    if (channel != 4 && channel != c) continue;
                    std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
                    if (host) host->GetLimits(low, high);
                    const auto [xl, xh] = lines(low[c], high[c]);
                    inverted.push_back(xl);
                    inverted.push_back(xh);
                }
            }
        }
        // The bitmap must be out of the device context before its pixels are accessed directly
        // below.
        dc.SelectObject(wxNullBitmap);
    }
    // Inverting lines: each column of the graph area is inverted in place, so two lines on
    // one column cancel (cairo has no raster operations).
    if (!inverted.empty()) {
        wxNativePixelData data(bitmap);
        if (data) {
            for (int x : inverted) {
                // The pixel iterator does not check bounds, so columns outside the bitmap are
                // skipped here.
                if (x < 0 || x >= size.x) continue;
                wxNativePixelData::Iterator p(data);
                for (int y = area.y; y <= area.GetBottom() && y < size.y; ++y) {
                    p.MoveTo(data, x, y);
                    p.Red() = 255 - p.Red();
                    p.Green() = 255 - p.Green();
                    p.Blue() = 255 - p.Blue();
                }
            }
        }
    }
    // The frame comes after the inversion so that it keeps its own colour.
    wxMemoryDC dc(bitmap);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(GetSkinTextColor()));
    dc.DrawRectangle(area);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
