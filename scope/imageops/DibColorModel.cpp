/*
 * Converts colours between RGB and the CMYK, HSI and HLS models and adjusts images through them.
 * DibAdjustColor runs ModelAdjust over the table entries of a palette image or the pixels of a 24-
 * or 32-bit one; ModelAdjust converts to the chosen model, applies the three amounts and converts
 * back. Hues are in degrees, the other HSI and HLS values run from 0 to 1, and a grey is reported
 * with hue -1 and saturation 0.
 */
#include "imageops/DibColorModel.h"

#include <algorithm>
#include <cmath>

#include "imageops/DibPixel.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308238;

inline BYTE ModelClamp(long long v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline double ModelClamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }
// Cuts the fraction off, so callers add 0.5 first. The clamp has to precede the cast, because
// converting a double outside the range of BYTE is undefined.
inline BYTE ModelRound(double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 255.0)); }

} // namespace

void RgbToCmyk(BYTE red, BYTE green, BYTE blue, BYTE* cyan, BYTE* magenta, BYTE* yellow, BYTE* black)
{
    // Black takes the part the three inks share, so at least one of them ends at 0: red 200, green
    // 100, blue 50 give black 55, cyan 0, magenta 100 and yellow 150.
    const int k = 255 - std::max({red, green, blue});
    *black = static_cast<BYTE>(k);
    *cyan = static_cast<BYTE>((255 - red) - k);
    *magenta = static_cast<BYTE>((255 - green) - k);
    *yellow = static_cast<BYTE>((255 - blue) - k);
}

void RgbToHsi(BYTE red, BYTE green, BYTE blue, double* hue, double* saturation, double* intensity)
{
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double i = (r + g + b) / 3.0;
    const double mn = std::min({r, g, b}), mx = std::max({r, g, b});
    // The test for black avoids dividing zero by zero.
    double s = i < 1e-5 ? 0.0 : 1.0 - 3.0 * mn / (r + g + b);
    double h;
    if (mx == mn) {
        s = 0.0;
        h = -1.0;
    } else {
        const double x = 0.5 * ((r - g) + (r - b)) / std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
        // Rounding can push x slightly past 1 or -1, where acos would return NaN.
        const double theta = x > 1.0 ? 0.0 : x < -1.0 ? 3.1415926535 : std::acos(x);
        h = theta * kDegreesPerRadian;
        // acos only covers 0 to 180 degrees, so more blue than green selects the other half: pure
        // blue gives 120 and becomes 240.
        if (g < b) h = 360.0 - h;
    }
    *hue = h;
    *saturation = s;
    *intensity = i;
}

void HsiToRgb(double hue, double saturation, double intensity, BYTE* red, BYTE* green, BYTE* blue)
{
    if (saturation == 0.0) {
        // No saturation is grey whatever the hue says, so full desaturation takes effect.
        const BYTE v = ModelRound(intensity * 255.0 + 0.5);
        *red = *green = *blue = v;
        return;
    }
    double h = hue;
    if (h > 360.0)
        h -= 360.0;
    else if (h < 0.0)
        h += 360.0;
    const double s = saturation;
    // The share of the sector's first primary in r + g + b. The lowest channel gets (1 - s) / 3
    // and the third what is left of 1.
    auto w = [s](double a) {
        return (1.0 + s * std::cos(a / kDegreesPerRadian) / std::cos((60.0 - a) / kDegreesPerRadian)) / 3.0;
    };
    const double q = (1.0 - s) / 3.0;
    double r, g, b;
    if (h > 0.0 && h <= 120.0) {
        b = q;
        r = w(h);
        g = 1.0 - (r + b);
    } else if (h > 120.0 && h <= 240.0) {
        r = q;
        g = w(h - 120.0);
        b = 1.0 - (r + g);
    } else {
        g = q;
        b = w(h - 240.0);
        r = 1.0 - (g + b);
    }
    double i = intensity;
    const double mx = std::max({r, g, b});
    // Lowers the intensity until the largest channel just reaches 255, which keeps the ratio of
    // the channels: pure red at intensity 0.5 is brought down to 1/3.
    if (i * 3.0 * mx > 1.0) i = 1.0 / (3.0 * mx);
    *red = ModelRound(r * 255.0 * 3.0 * i + 0.5);
    *green = ModelRound(g * 255.0 * 3.0 * i + 0.5);
    *blue = ModelRound(b * 255.0 * 3.0 * i + 0.5);
}

void RgbToHls(BYTE red, BYTE green, BYTE blue, double* hue, double* lightness, double* saturation)
{
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2.0;
    *lightness = l;
    if (mx == mn) {
        *saturation = 0.0;
        *hue = -1.0;
        return;
    }
    const double d = mx - mn;
    *saturation = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    double h;
    // Red is tested first, so it wins a tie: magenta gives (0 - 1) / 1 = -1, or -60 degrees, which
    // wraps to 300.
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = 2.0 + (b - r) / d;
    else
        h = 4.0 + (r - g) / d;
    h *= 60.0;
    if (h < 0.0)
        h += 360.0;
    else if (h > 360.0)
        h -= 360.0;
    *hue = h;
}

int HlsValue(double m1, double m2, double hue)
{
    double h = hue;
    if (h > 360.0)
        h -= 360.0;
    else if (h < 0.0)
        h += 360.0;
    double v;
    // The channel climbs from m1 to m2 over the first 60 degrees, stays there until 180, falls
    // back by 240 and then rests at m1. At 30 degrees with m1 = 0 and m2 = 1 it is 0.5, returned
    // as 128.
    if (h < 60.0)
        v = m1 + (m2 - m1) * h / 60.0;
    else if (h < 180.0)
        v = m2;
    else if (h < 240.0)
        v = m1 + (m2 - m1) * (240.0 - h) / 60.0;
    else
        v = m1;
    return ModelRound(v * 255.0 + 0.5);
}

void HlsToRgb(double hue, double lightness, double saturation, BYTE* red, BYTE* green, BYTE* blue)
{
    if (saturation == 0.0) {
        *red = *green = *blue = ModelRound(lightness * 255.0 + 0.5);
        return;
    }
    // m2 is the largest channel and m1 the smallest, with the lightness halfway between.
    const double m2 =
        lightness <= 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
    const double m1 = 2.0 * lightness - m2;
    *red = static_cast<BYTE>(HlsValue(m1, m2, hue + 120.0));
    *green = static_cast<BYTE>(HlsValue(m1, m2, hue));
    *blue = static_cast<BYTE>(HlsValue(m1, m2, hue - 120.0));
}

namespace {

void ModelAdjust(BYTE* bgr, int mode, double p1, double p2, double p3)
{
    BYTE& b = bgr[0];
    BYTE& g = bgr[1];
    BYTE& r = bgr[2];
    // Only the two hue modes use the shift; a turn of -30 becomes 330.
    const double shift = p1 < 0.0 ? p1 + 360.0 : p1;
    switch (mode) {
    case 0:
        r = ModelClamp(r + static_cast<long long>(p1));
        g = ModelClamp(g + static_cast<long long>(p2));
        b = ModelClamp(b + static_cast<long long>(p3));
        break;
    case 1: {
        BYTE c, m, y, k;
        RgbToCmyk(r, g, b, &c, &m, &y, &k);
        // Black stays as it was: with red 200, c = 0 and k = 55, raising cyan by 20 gives 255 - 20
        // - 55 = 180.
        r = ModelClamp(255 - (c + static_cast<long long>(p1)) - k);
        g = ModelClamp(255 - (m + static_cast<long long>(p2)) - k);
        b = ModelClamp(255 - (y + static_cast<long long>(p3)) - k);
        break;
    }
    case 2: {
        double h, s, i;
        RgbToHsi(r, g, b, &h, &s, &i);
        i = ModelClamp01(i + p3 / 100.0);
        // Negative amounts scale and positive ones add, so a saturation of 0.4 becomes 0.2 at -50
        // and 0.9 at 50.
        s = ModelClamp01(p2 < 0.0 ? s * (1.0 + p2 / 100.0) : s + p2 / 100.0);
        HsiToRgb(h + shift, s, i, &r, &g, &b);
        break;
    }
    default: {
        double h, l, s;
        RgbToHls(r, g, b, &h, &l, &s);
        // Lightness is scaled, so black stays black whatever p2 is.
        l = ModelClamp01(l * (1.0 + p2 / 100.0));
        s = ModelClamp01(p3 < 0.0 ? s * (1.0 + p3 / 100.0) : s + p3 / 100.0);
        HlsToRgb(h + shift, l, s, &r, &g, &b);
        break;
    }
    }
}

} // namespace

int DibAdjustColor(PackedDib dib, int mode, double p1, double p2, double p3)
{
    if (!DibHeaderValid(dib)) return 0;
    // Returning early spares the pixels a round trip through a model and its rounding.
    if (p1 == 0.0 && p2 == 0.0 && p3 == 0.0) return 1;
    if (mode < 0 || mode > 3) return 0;
    const int bits = dib->biBitCount;
    if (dibpx::IsPalette(bits)) {
        RGBQUAD* t = DibColorTable(dib);
        for (int i = 0, n = DibColorCount(dib); i < n; ++i)
            ModelAdjust(reinterpret_cast<BYTE*>(&t[i]), mode, p1, p2, p3);
        return 1;
    }
    if (bits != 24 && bits != 32) return 0;
    const int bpp = bits / 8;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* p = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x, p += bpp) ModelAdjust(p, mode, p1, p2, p3);
    }
    return 1;
}
