/*
 * Converts colours between RGB bytes and hue, lightness and saturation, and builds gradients by
 * stepping through the latter. HlsColor keeps both forms with a flag for each: a setter fills one
 * form and marks the other stale, and ToHls or ToRgb must run before the stale one is read.
 * Interpolate does the stepping for both the painted strip and the 256-entry colour table.
 */
#include "analysis/HlsColor.h"

#include "analysis/ImagePaint.h"

#include <wx/dcclient.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>

void HlsColor::SetRgb(COLORREF c)
{
    red = GetRValue(c), green = GetGValue(c), blue = GetBValue(c);
    rgbCurrent = 1;
    hlsCurrent = 0;
}

void HlsColor::SetHls(float h, float l, float s)
{
    hue = h, lightness = l, saturation = s;
    hlsCurrent = 1;
    rgbCurrent = 0;
}

void HlsColor::ToHls()
{
    // Already current values are kept, so a hue given to SetHls is not recomputed from rounded
    // bytes.
    if (hlsCurrent) return;
    const int r = red, g = green, b = blue;
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    lightness = static_cast<float>(max + min) / 510.0f;
    // Greys have no hue and would divide by a zero delta; they get hue 0, so a gradient from black
    // to blue moves the hue from 0 to 240.
    if (max == min) {
        saturation = 0;
        hue = 0;
    } else {
        const float delta = static_cast<float>(max - min);
        saturation =
            lightness <= 0.5f ? delta / static_cast<float>(max + min) : delta / static_cast<float>(510 - max - min);
        const float rc = (max - r) / delta, gc = (max - g) / delta, bc = (max - b) / delta;
        // Red as maximum gives 300 to 420, folded back below. Pure red gives 60 * (1 + 6 - 1) =
        // 360 and stays 360, not 0. On a tie the later line wins with the same angle: yellow gives
        // 420, then 60.
        if (r == max) hue = 60.0f * (bc + 6.0f - gc);
        if (g == max) hue = 60.0f * (rc + 2.0f - bc);
        if (b == max) hue = 60.0f * (gc + 4.0f - rc);
        if (hue > 360.0f) hue -= 360.0f;
    }
    hlsCurrent = 1;
}

namespace {
float Component(float m1, float m2, float h)
{
    if (h < 0) h += 360;
    if (h > 360) h -= 360;
    if (h < 60) return m1 + (m2 - m1) * h / 60;
    if (h < 180) return m2;
    if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
    return m1;
}
} // namespace

void HlsColor::ToRgb()
{
    if (rgbCurrent) return;
    if (saturation == 0) {
        red = green = blue = static_cast<BYTE>(lightness * 255);
    } else {
        const float m2 =
            lightness <= 0.5f ? lightness + lightness * saturation : lightness + saturation - lightness * saturation;
        const float m1 = 2 * lightness - m2;
        // Hue 120, lightness 0.5 and saturation 1 give m2 = 1 and m1 = 0; the thirds at 240, 120
        // and 0 degrees yield 0, 255, 0, which is green.
        red = static_cast<BYTE>(255 * Component(m1, m2, hue + 120));
        green = static_cast<BYTE>(255 * Component(m1, m2, hue));
        blue = static_cast<BYTE>(255 * Component(m1, m2, hue - 120));
    }
    rgbCurrent = 1;
}

namespace {
// Walks from the left colour in `steps` equal HLS steps; `put` gets each colour.
template <class Put> void Interpolate(COLORREF left, COLORREF right, int count, int steps, Put put)
{
    HlsColor a, b;
    a.SetRgb(left);
    b.SetRgb(right);
    a.ToHls();
    b.ToHls();
    const float div = steps > 0 ? static_cast<float>(steps) : 1.0f;
    const float dh = (b.hue - a.hue) / div, dl = (b.lightness - a.lightness) / div,
                ds = (b.saturation - a.saturation) / div;
    float h = a.hue, l = a.lightness, s = a.saturation;
    for (int i = 0; i < count; ++i) {
        HlsColor c;
        c.SetHls(h, l, s);
        c.ToRgb();
        put(i, c);
        // Rounding errors add up over the steps; without the clamps a value just above 1 could
        // leave the byte range in ToRgb.
        h = std::clamp(h + dh, 0.0f, 360.0f);
        l = std::clamp(l + dl, 0.0f, 1.0f);
        s = std::clamp(s + ds, 0.0f, 1.0f);
    }
}
} // namespace

CPddllGradient::CPddllGradient(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size)
{
    BindImagePaint(this, [this] { return Render(GetClientSize()); });
}

wxImage CPddllGradient::Render(wxSize size) const
{
    if (size.x <= 0 || size.y <= 0) return wxImage();
    wxImage image(size.x, size.y, false);
    unsigned char* data = image.GetData();
    Interpolate(leftColor, rightColor, size.x, size.x - 1, [&](int x, const HlsColor& c) {
        for (int y = 0; y < size.y; ++y) {
            unsigned char* p = data + (static_cast<std::size_t>(y) * size.x + x) * 3;
            p[0] = c.red, p[1] = c.green, p[2] = c.blue;
        }
    });
    return image;
}

RGBQUAD* BuildHlsColorTable(COLORREF left, COLORREF right, int n)
{
    if (n <= 0 || n > 256) n = 256;
    auto* table = static_cast<RGBQUAD*>(std::calloc(256, sizeof(RGBQUAD)));
    // Zeroed memory leaves the entries from n on black.
    if (!table) return nullptr;
    Interpolate(left, right, n, n - 1, [&](int i, const HlsColor& c) {
        table[i] = RGBQUAD{c.blue, c.green, c.red, 0};
    });
    return table;
}

RGBQUAD* CPddllGradient::BuildColorTable(int n) const { return BuildHlsColorTable(leftColor, rightColor, n); }
