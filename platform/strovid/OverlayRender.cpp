// Renders the overlays into a frame-sized RGBA layer with wx (user-interface thread only).
#include <wx/brush.h>
#include <wx/datetime.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/pen.h>

#include <cmath>

#include "strovid/Overlay.h"

namespace strovid {

namespace {

// A COLORREF keeps red in its lowest byte, so 0x000000FF is pure red.
wxColour OverlayColour(COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void DrawMarker(wxGraphicsContext& gc, const MarkerGeometry& g, POINT moved, int w, int h)
{
    if (g.type == 0) return;
    // The offset is a percentage of half the width: at w = 1000, g.x = 50 puts the centre at 500 +
    // 50 * 500 / 100 = 750, before the pixel shift in moved.
    const double cx = w / 2.0 + g.x * (w / 2.0) / 100.0 + moved.x;
    const double cy = h / 2.0 + g.y * (h / 2.0) / 100.0 + moved.y;
    // One unit is a hundredth of the height on both axes, so equal sizes give a square whatever
    // the frame's proportions.
    const double unit = h / 100.0;
    gc.PushState();
    // With the origin at the marker's centre, the shapes below are drawn around 0,0 and the
    // rotation turns them about their own middle. A lone circle looks the same at any angle and
    // skips it.
    gc.Translate(cx, cy);
    if (g.type != 3) gc.Rotate(g.rotation / 1000.0 * M_PI / 180.0);
    gc.SetPen(wxPen(OverlayColour(g.color), std::max(1, h / 400)));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    auto cross = [&](double cw, double ch) {
        gc.StrokeLine(-cw * unit / 2, 0, cw * unit / 2, 0);
        gc.StrokeLine(0, -ch * unit / 2, 0, ch * unit / 2);
        if (g.flags & 1) {
            // Graduated scale: a tick every tenth of the arm.
            for (int i = -5; i <= 5; ++i) {
                // For i = 5 this is half the line's length, so the outer ticks sit on its ends and
                // the middle one on the centre.
                const double x = i * cw * unit / 10;
                gc.StrokeLine(x, -unit, x, unit);
                const double y = i * ch * unit / 10;
                gc.StrokeLine(-unit, y, unit, y);
            }
        }
    };
    auto rect = [&](double rw, double rh) { gc.DrawRectangle(-rw * unit / 2, -rh * unit / 2, rw * unit, rh * unit); };
    // The size is a radius here, but a full length in cross and rect: 20 gives a circle 40 units
    // across and a rectangle side of 20.
    auto circle = [&](double r) { gc.DrawEllipse(-r * unit, -r * unit, 2 * r * unit, 2 * r * unit); };
    switch (g.type) {
    case 1:
        cross(g.size1, g.size2);
        break;
    case 2:
        rect(g.size1, g.size2);
        break;
    case 3:
        circle(g.size1);
        break;
    case 4:
        cross(g.size1, g.size2);
        rect(g.size3, g.size4);
        break;
    case 5:
        cross(g.size1, g.size2);
        circle(g.size3);
        break;
    default:
        break;
    }
    gc.PopState();
}

} // namespace

std::shared_ptr<OverlayLayer> RenderOverlay(const OverlaySettings& s, int w, int h, double clarity)
{
    // A new layer counts as empty, so the early returns below hand back one that BlendOverlay
    // skips.
    auto layer = std::make_shared<OverlayLayer>();
    layer->width = w;
    layer->height = h;
    layer->rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    if (w <= 0 || h <= 0) return layer;

    wxImage image(w, h, true);
    image.InitAlpha();
    // Alpha starts at zero so that pixels nothing is drawn on stay transparent.
    std::fill(image.GetAlpha(), image.GetAlpha() + static_cast<std::size_t>(w) * h, 0);
    {
        // The context may write its drawing back to the image as late as its destruction, so it
        // lives in this inner block and is gone before the pixels are read.
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        if (!gc) return layer;
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
        // Drawn first, so the marker and the text lie on top of it.
        if (s.watermark) {
            const Watermark& wm = *s.watermark;
            wxImage pic(wm.width, wm.height, false);
            for (int y = 0; y < wm.height; ++y)
                for (int x = 0; x < wm.width; ++x) {
                    const std::uint8_t* p = wm.bgr.data() + (static_cast<std::size_t>(y) * wm.width + x) * 3;
                    pic.SetRGB(x, y, p[2], p[1], p[0]);
                }
            pic.InitAlpha();
            // The whole picture gets one opacity: a transparency of 30 gives 255 * 70 / 100 = 178.
            const unsigned char a = static_cast<unsigned char>(255 * (100 - wm.transparency) / 100);
            std::fill(pic.GetAlpha(), pic.GetAlpha() + static_cast<std::size_t>(wm.width) * wm.height, a);
            gc->PushState();
            // The offset names the top left corner of the unrotated picture; moving on to its
            // middle makes it turn about its own centre.
            gc->Translate(wm.offset.x + wm.width / 2.0, wm.offset.y + wm.height / 2.0);
            gc->Rotate(wm.angle / 1000.0 * M_PI / 180.0);
            gc->DrawBitmap(gc->CreateBitmapFromImage(pic), -wm.width / 2.0, -wm.height / 2.0, wm.width, wm.height);
            gc->PopState();
        }
        DrawMarker(*gc, s.marker, s.markerOffset, w, h);

        // Text lines in the chosen corner.
        std::vector<std::pair<wxString, COLORREF>> lines;
        const MarkerTextSettings& t = s.text;
        const wxDateTime now = wxDateTime::Now();
        if (t.dateTimeType == 1) lines.emplace_back(now.Format("%x %X"), t.dateTimeColor);
        if (t.dateTimeType == 2) lines.emplace_back(now.Format("%A, %d %B %Y %X"), t.dateTimeColor);
        if (t.dateTimeType == 3) lines.emplace_back(now.Format("%y-%m-%d %H:%M:%S"), t.dateTimeColor);
        if (t.showClarity) lines.emplace_back(wxString::Format("%.2f", clarity), t.clarityColor);
        if (t.showMagnification && !s.magnification.empty())
            lines.emplace_back(wxString(s.magnification), t.scaleColor);
        if (t.showScale && s.liveLength > 0) lines.emplace_back(wxString(s.liveText), t.scaleColor);
        const int points = 8 + t.fontSize * 3;
        // Text grows with the frame: fontSize 3 gives 17 points, which is 17 pixels at a height of
        // 600 and 34 at 1200. Small frames stop at 8 pixels.
        const int px = std::max(8, points * h / 600);
        wxFont font(wxFontInfo(wxSize(0, px))
                        .Weight(t.fontWeight == 0 ? wxFONTWEIGHT_NORMAL
                                                  : (t.fontWeight == 1 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_HEAVY)));
        double lineH = px * 1.3;
        // Positions 1 and 2 start at the top, 3 and 4 at the bottom; 1 and 3 are on the left. At
        // the bottom the block is measured first: two lines of 22.1 pixels in a height of 600
        // start at 551.8, or 8 higher with a scale bar below them.
        double y = (t.position <= 2) ? 4 : h - 4 - lineH * lines.size() - (t.showScale && s.liveLength > 0 ? 8 : 0);
        for (const auto& [text, colour] : lines) {
            gc->SetFont(font, OverlayColour(colour));
            double tw, th;
            gc->GetTextExtent(text, &tw, &th);
            // Right-hand lines are placed by their own measured width, so they end 4 pixels from
            // the edge.
            const double x = (t.position == 1 || t.position == 3) ? 4 : w - 4 - tw;
            if (t.background) {
                gc->SetPen(*wxTRANSPARENT_PEN);
                gc->SetBrush(wxBrush(t.background == 1 ? *wxBLACK : *wxWHITE));
                gc->DrawRectangle(x - 2, y, tw + 4, th);
            }
            gc->DrawText(text, x, y);
            y += lineH;
        }
        if (t.showScale && s.liveLength > 0) {
            // y has moved past the last text line by now, so the bar lies under the text. Its
            // length is used as layer pixels, without scaling.
            const double x = (t.position == 1 || t.position == 3) ? 4 : w - 4 - s.liveLength;
            gc->SetPen(wxPen(OverlayColour(t.scaleColor), 2 + t.scaleSize));
            gc->StrokeLine(x, y + 4, x + s.liveLength, y + 4);
            // A tick of zero must not enter the loop, which would then never advance.
            if (s.tick > 0)
                for (int i = 0; i <= s.liveLength; i += s.tick) gc->StrokeLine(x + i, y, x + i, y + 8);
        }
    }
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.GetAlpha();
    bool any = false;
    // wxImage keeps colour and alpha in separate arrays; they are interleaved here into the four
    // bytes a pixel that BlendOverlay reads.
    for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
        layer->rgba[i * 4] = rgb[i * 3];
        layer->rgba[i * 4 + 1] = rgb[i * 3 + 1];
        layer->rgba[i * 4 + 2] = rgb[i * 3 + 2];
        layer->rgba[i * 4 + 3] = alpha[i];
        any = any || alpha[i] != 0;
    }
    // One pixel with some opacity is enough to make the layer count as drawn; otherwise blending
    // can skip the frame altogether.
    layer->empty = !any;
    return layer;
}

} // namespace strovid
