/*
 * Changes the tone of a packed DIB in place and counts its levels. The table-driven adjustments
 * work out a 256-byte lookup table first, then run it over the colour table of a palette image or
 * the pixel bytes of a deeper one. The automatic ones go from ToneCount's histograms through a low
 * and a high cut point to a stretch table. Highlight and shadow offsets depend on a pixel's
 * channel sum, so they call a rule per triple instead. Nothing is kept between calls.
 */
#include "imageops/DibTone.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imageops/DibColorDepth.h"
#include "imageops/DibPixel.h"

namespace {

using ToneLut = BYTE[256];

bool ToneTakes(int bits) { return dibpx::IsPalette(bits) || bits == 24; }

// Applies one table to blue, green and red of every colour-table entry or 24-bit pixel.
void ToneApply(PackedDib dib, const ToneLut lut)
{
    if (dibpx::IsPalette(dib->biBitCount)) {
        RGBQUAD* t = DibColorTable(dib);
        for (int i = 0, n = DibColorCount(dib); i < n; ++i) {
            t[i].rgbBlue = lut[t[i].rgbBlue];
            t[i].rgbGreen = lut[t[i].rgbGreen];
            t[i].rgbRed = lut[t[i].rgbRed];
        }
        return;
    }
    // 3 bytes for 24-bit images and 4 for the 32-bit ones DibGamma passes, whose fourth byte is
    // stepped over.
    const int bpp = dib->biBitCount / 8;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* p = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x, p += bpp) {
            p[0] = lut[p[0]];
            p[1] = lut[p[1]];
            p[2] = lut[p[2]];
        }
    }
}

// Per-channel tables (blue, green, red).
void ToneApply3(PackedDib dib, const ToneLut b, const ToneLut g, const ToneLut r)
{
    if (dibpx::IsPalette(dib->biBitCount)) {
        RGBQUAD* t = DibColorTable(dib);
        for (int i = 0, n = DibColorCount(dib); i < n; ++i) {
            t[i].rgbBlue = b[t[i].rgbBlue];
            t[i].rgbGreen = g[t[i].rgbGreen];
            t[i].rgbRed = r[t[i].rgbRed];
        }
        return;
    }
    // The step is fixed at 3 bytes, so callers must let no non-palette depth but 24 through.
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* p = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x, p += 3) {
            p[0] = b[p[0]];
            p[1] = g[p[1]];
            p[2] = r[p[2]];
        }
    }
}

inline BYTE ToneClamp(long long v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Scales low..high to 0..255 with truncation: for 50 and 200, level 125 gives 75 * 255 / 150 =
// 127. Equal points would divide by zero at v == low, so callers widen or reject them first. With
// low above high the division is never reached and the table is a step at low.
void ToneStretchLut(ToneLut lut, int low, int high)
{
    for (int v = 0; v < 256; ++v) {
        if (v < low)
            lut[v] = 0;
        else if (v > high)
            lut[v] = 255;
        else
            lut[v] = ToneClamp(static_cast<long long>(v - low) * 255 / (high - low));
    }
}

// Histograms of blue, green and red: palette entries once each (byEntry) or every pixel.
unsigned long long ToneCount(ConstPackedDib dib, bool byEntry, unsigned long long hist[3][256])
{
    std::fill(&hist[0][0], &hist[0][0] + 3 * 256, 0ull);
    const int bits = dib->biBitCount;
    const RGBQUAD* t = DibColorTable(dib);
    const int n = DibColorCount(dib);
    if (dibpx::IsPalette(bits) && byEntry) {
        for (int i = 0; i < n; ++i) {
            hist[0][t[i].rgbBlue]++;
            hist[1][t[i].rgbGreen]++;
            hist[2][t[i].rgbRed]++;
        }
        // Each channel's bins add up to this total, which callers scale into cut counts.
        return static_cast<unsigned long long>(n);
    }
    for (int y = 0; y < dib->biHeight; ++y) {
        const BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            BYTE c[3];
            if (bits == 24) {
                c[0] = row[3 * x];
                c[1] = row[3 * x + 1];
                c[2] = row[3 * x + 2];
            } else {
                const RGBQUAD e = dibpx::Entry(t, n, dibpx::GetIndex(row, x, bits));
                c[0] = e.rgbBlue;
                c[1] = e.rgbGreen;
                c[2] = e.rgbRed;
            }
            for (int k = 0; k < 3; ++k) hist[k][c[k]]++;
        }
    }
    return static_cast<unsigned long long>(dib->biWidth) * static_cast<unsigned long long>(dib->biHeight);
}

// First level with C[k] > lowCount (0 when none).
int ToneLowPoint(const unsigned long long h[256], unsigned long long lowCount)
{
    unsigned long long c = 0;
    for (int k = 0; k < 256; ++k) {
        c += h[k];
        if (c > lowCount) return k;
    }
    return 0;
}

// Last level from 255 down with C[k] <= highCount (strict: C[k] < highCount); 255 when none.
int ToneHighPoint(const unsigned long long h[256], unsigned long long highCount, bool strict)
{
    // Cumulative counts never fall as k rises, so the first hit from the top is the largest match.
    // If all samples sit at level 100, C[100] is the full total and a smaller highCount gives 99,
    // one below the low point: that is how cut points cross.
    unsigned long long cum[256];
    unsigned long long c = 0;
    for (int k = 0; k < 256; ++k) cum[k] = (c += h[k]);
    for (int k = 255; k >= 0; --k)
        if (strict ? cum[k] < highCount : cum[k] <= highCount) return k;
    return 255;
}

// Truncates, so 256 samples give 1 for 0.005 and 254 for 0.995; a zero or negative fraction gives
// 0.
unsigned long long ToneFractionCount(unsigned long long n, double fraction)
{
    const double v = static_cast<double>(n) * fraction;
    return v <= 0.0 ? 0ull : static_cast<unsigned long long>(v);
}

// Offsets selected triples (blue, green, red) of the palette, 24-bit or 32-bit pixels.
template <typename Rule> void ToneForEachTriple(PackedDib dib, Rule rule)
{
    const int bits = dib->biBitCount;
    if (dibpx::IsPalette(bits)) {
        RGBQUAD* t = DibColorTable(dib);
        // RGBQUAD starts with blue, green, red like a stored pixel, so one rule serves both. The
        // rule must not touch a fourth byte, which 24-bit pixels lack.
        for (int i = 0, n = DibColorCount(dib); i < n; ++i) rule(reinterpret_cast<BYTE*>(&t[i]));
        return;
    }
    if (bits != 24 && bits != 32) return;
    const int bpp = bits / 8;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* p = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x, p += bpp) rule(p);
    }
}

} // namespace

// Adds the offset when the channel mean is above 170: 200, 180, 140 sum to 520, and +20 gives 220,
// 200, 160. Each channel is clamped by itself, so hue can shift near the limits.
void AdjustHighlightPixel(BYTE* bgr, int offset)
{
    if (bgr[0] + bgr[1] + bgr[2] <= 510) return;
    for (int c = 0; c < 3; ++c) bgr[c] = ToneClamp(static_cast<long long>(bgr[c]) + offset);
}

// The sum is tested before any channel changes: 10, 20, 30 with -15 becomes 0, 5, 15.
void AdjustShadowPixel(BYTE* bgr, int offset)
{
    if (bgr[0] + bgr[1] + bgr[2] > 254) return;
    for (int c = 0; c < 3; ++c) bgr[c] = ToneClamp(static_cast<long long>(bgr[c]) + offset);
}

// Scales levels instead of shifting them, so 0 stays 0. A positive offset multiplies by 255 / (255
// - offset): 51 means a gain of 1.25, taking 100 to 125 and 204 to 255. A negative one multiplies
// by (255 + offset) / 255: -51 takes 100 to 80, and -255 or less gives black.
void DibAdjustBrightness(PackedDib dib, int offset)
{
    if (!DibHeaderValid(dib) || !ToneTakes(dib->biBitCount) || offset == 0) return;
    ToneLut lut;
    for (int i = 0; i < 256; ++i) {
        long long v;
        if (offset >= 255)
            v = i > 0 ? 255 : 0; // no finite gain: every lit level saturates
        else if (offset > 0)
            v = i - static_cast<long long>(((-255.0 / (255.0 - offset)) + 1.0) * i);
        else
            v = i + (static_cast<long long>(i) * offset) / 255;
        lut[i] = ToneClamp(v);
    }
    ToneApply(dib, lut);
}

// Moves each level away from or towards 128 by amount / 255 of its distance: with 51, level 178
// gains 51 * 50 / 255 = 10 and 78 loses 10. At -255 every level lands on 128.
void DibAdjustContrast(PackedDib dib, int amount)
{
    if (!DibHeaderValid(dib) || !ToneTakes(dib->biBitCount) || amount == 0) return;
    ToneLut lut;
    for (int i = 0; i < 256; ++i) lut[i] = ToneClamp(i + (static_cast<long long>(amount) * (i - 128)) / 255);
    ToneApply(dib, lut);
}

// Maps level i to 255 * (i / 255) ^ exponent, rounded: with 2, level 128 gives 16384 / 255 + 0.5,
// cut to 64. Exponents above 1 darken the middle levels. One within 1e-8 of 1 returns 0 with the
// image unchanged.
int DibGamma(PackedDib dib, double exponent)
{
    if (!DibHeaderValid(dib) || std::fabs(exponent - 1.0) < 1e-8) return 0;
    const int bits = dib->biBitCount;
    if (!ToneTakes(bits) && bits != 32) return 0;
    const double s = std::pow(255.0, exponent) / 255.0;
    ToneLut lut;
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(static_cast<double>(i), exponent) / s + 0.5;
        // A negative exponent makes pow(0) infinite, and converting that or a huge value to an
        // integer is undefined, hence the finite test and the 1e9 cap before the clamp.
        lut[i] = ToneClamp(std::isfinite(v) ? static_cast<long long>(std::min(v, 1e9)) : 255);
    }
    ToneApply(dib, lut);
    return 1;
}

void DibAdjustHighlights(PackedDib dib, int offset)
{
    if (!DibHeaderValid(dib) || offset == 0) return;
    ToneForEachTriple(dib, [offset](BYTE* p) { AdjustHighlightPixel(p, offset); });
}

void DibAdjustShadows(PackedDib dib, int offset)
{
    if (!DibHeaderValid(dib) || offset == 0) return;
    ToneForEachTriple(dib, [offset](BYTE* p) { AdjustShadowPixel(p, offset); });
}

// Each pass tests the values the previous one left, so the order matters: 60, 60, 60 with midtone
// 30 becomes 90, 90, 90, whose sum of 270 then escapes the shadow pass.
int DibAdjustHms(PackedDib dib, int highlight, int midtone, int shadow)
{
    if (highlight == 0 && midtone == 0 && shadow == 0) return 0;
    if (!DibHeaderValid(dib)) return 0;
    DibAdjustHighlights(dib, highlight);
    DibAdjustShadows(dib, midtone);
    DibAdjustShadows(dib, shadow);
    return 1;
}

// Runs levels through the master curve and then the channel's own. 1- and 4-bit colour tables get
// the master only, and an 8-bit table is changed only if it has 256 entries.
int DibApplyCurve(PackedDib dib, const int* tables)
{
    if (!DibHeaderValid(dib) || !tables) return 0;
    ToneLut m, r, g, b;
    for (int i = 0; i < 256; ++i) {
        // The cast keeps the low byte, so 256 wraps to 0 instead of being clamped.
        m[i] = static_cast<BYTE>(tables[i]);
        r[i] = static_cast<BYTE>(tables[256 + i]);
        g[i] = static_cast<BYTE>(tables[512 + i]);
        b[i] = static_cast<BYTE>(tables[768 + i]);
    }
    const int bits = dib->biBitCount;
    if (bits == 1 || bits == 4) {
        ToneApply(dib, m);
    } else if (bits == 8) {
        if (DibColorCount(dib) != 256) return 1;
        RGBQUAD* t = DibColorTable(dib);
        // A table with colour is mapped from its old entries. One without is rebuilt from the
        // index: entry j becomes m[j] three times, and the channel curves are not used.
        if (DibHasColor(dib)) {
            for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{b[m[t[i].rgbBlue]], g[m[t[i].rgbGreen]], r[m[t[i].rgbRed]], 0};
        } else {
            for (int j = 0; j < 256; ++j) t[j] = RGBQUAD{m[j], m[j], m[j], 0};
        }
    } else if (bits == 24) {
        ToneApply(dib, m);
        // Must follow the master pass, so that a blue byte v ends as b[m[v]], the same nesting as
        // in the 8-bit case.
        ToneApply3(dib, b, g, r);
    }
    return 1;
}

int DibApplyRange(PackedDib dib, int* low, int* high)
{
    if (!DibHeaderValid(dib) || !low || !high || !ToneTakes(dib->biBitCount)) return 0;
    // Avoids a zero divisor in ToneStretchLut; the caller gets the widened value back.
    if (*high == *low) *high = *low + 1;
    ToneLut lut;
    ToneStretchLut(lut, *low, *high);
    ToneApply(dib, lut);
    return 1;
}

int DibAutoRange(PackedDib dib, int* low, int* high)
{
    if (!DibHeaderValid(dib) || !low || !high || !ToneTakes(dib->biBitCount)) return 0;
    unsigned long long hist[3][256];
    // Counts palette entries, not their use by pixels. A full grey ramp has C[k] = k + 1, lowCount
    // 1 and highCount 254, so 1 to 253 is stretched.
    const unsigned long long n = ToneCount(dib, true, hist);
    const unsigned long long lowCount = ToneFractionCount(n, 0.5 / 100);
    const unsigned long long highCount = ToneFractionCount(n, 99.5 / 100);
    int lo = 255, hi = 255;
    // One range serves all channels, and both ends take the lowest of the three: high points of
    // 253, 240 and 200 give 200, above which each channel saturates.
    for (int c = 0; c < 3; ++c) {
        lo = std::min(lo, ToneLowPoint(hist[c], lowCount));
        hi = std::min(hi, ToneHighPoint(hist[c], highCount, false));
    }
    if (hi < lo) {
        // Crossed cut points: a (near-)uniform image has no range to stretch.
        *low = 0;
        *high = 255;
        return 0;
    }
    if (hi == lo) hi = lo + 1;
    ToneLut lut;
    ToneStretchLut(lut, lo, hi);
    ToneApply(dib, lut);
    *low = lo;
    *high = hi;
    return 1;
}

int DibHistogram(ConstPackedDib dib, int* bins, int channel)
{
    if (!DibHeaderValid(dib) || !bins || !ToneTakes(dib->biBitCount)) return 0;
    std::fill(bins, bins + 256, 0);
    // For any other channel number the bins come back all zero with result 1.
    if (channel < 1 || channel > 4) return 1;
    const int bits = dib->biBitCount;
    if (bits == 24) {
        // Four tables taken in turn, so consecutive equal samples do not wait on each other.
        std::vector<int> part(4 * 256, 0);
        const int w = dib->biWidth;
        const int sample = channel == 1 ? 2 : channel == 2 ? 1 : 0;
        std::vector<BYTE> luma(channel == 4 ? static_cast<std::size_t>(w) : 0);
        for (int y = 0; y < dib->biHeight; ++y) {
            const BYTE* row = DibStoredRow(dib, y);
            if (channel == 4) {
                // The row's luminances first (a vector loop), then their counts.
                DibLuminanceRow(row, luma.data(), w);
                const BYTE* l = luma.data();
                int *t0 = part.data(), *t1 = t0 + 256, *t2 = t0 + 512, *t3 = t0 + 768;
                int x = 0;
                for (; x + 4 <= w; x += 4) {
                    t0[l[x]]++;
                    t1[l[x + 1]]++;
                    t2[l[x + 2]]++;
                    t3[l[x + 3]]++;
                }
                for (; x < w; ++x) t0[l[x]]++;
            } else {
                // x & 3 picks the table: pixel 6 counts in table 2, which starts at part[512]. The
                // four are summed below, so the choice does not affect the result.
                for (int x = 0; x < w; ++x) part[(x & 3) * 256 + row[3 * x + sample]]++;
            }
        }
        for (int v = 0; v < 256; ++v) bins[v] = part[v] + part[256 + v] + part[512 + v] + part[768 + v];
        return 1;
    }
    const RGBQUAD* t = DibColorTable(dib);
    const int n = DibColorCount(dib);
    for (int y = 0; y < dib->biHeight; ++y) {
        const BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            int r, g, b;
            if (bits == 24) {
                b = row[3 * x];
                g = row[3 * x + 1];
                r = row[3 * x + 2];
            } else {
                const RGBQUAD e = dibpx::Entry(t, n, dibpx::GetIndex(row, x, bits));
                b = e.rgbBlue;
                g = e.rgbGreen;
                r = e.rgbRed;
            }
            const int v = channel == 1 ? r : channel == 2 ? g : channel == 3 ? b : DibIntLuminance(r, g, b);
            bins[v]++;
        }
    }
    return 1;
}

// Stretches one range, from the lowest low point to the highest high point of the channels,
// counted by pixel. The fractions are shares such as 0.005 and 0.995, not percentages. 24-bit
// pixels go through the table; a palette image keeps its colour table and has its pixels
// re-indexed.
int DibAutoContrast(PackedDib dib, double lowFraction, double highFraction)
{
    if (!DibHeaderValid(dib) || !ToneTakes(dib->biBitCount)) return 0;
    const int bits = dib->biBitCount;
    const bool palette = dibpx::IsPalette(bits);
    unsigned long long hist[3][256];
    const unsigned long long n = ToneCount(dib, false, hist);
    const unsigned long long lowCount = ToneFractionCount(n, lowFraction);
    const unsigned long long highCount = ToneFractionCount(n, highFraction);
    int lo = 255, hi = 0;
    for (int c = 0; c < 3; ++c) {
        lo = std::min(lo, ToneLowPoint(hist[c], lowCount));
        hi = std::max(hi, ToneHighPoint(hist[c], highCount, palette));
    }
    // Equal cut points leave nothing to stretch; crossed ones mean a uniform image.
    if (hi <= lo) return 0;
    ToneLut lut;
    ToneStretchLut(lut, lo, hi);
    if (!palette) {
        ToneApply(dib, lut);
        return 1;
    }
    const RGBQUAD* t = DibColorTable(dib);
    const int count = DibColorCount(dib);
    // The cache keeps a pointer to the image's own colour table and remembers results per colour,
    // which holds because the loop changes indices only.
    auto cache = std::make_unique<dibpx::NearestCache>(t, dibpx::LogicalPaletteCount(dib));
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            const RGBQUAD e = dibpx::Entry(t, count, dibpx::GetIndex(row, x, bits));
            // The stretched colour goes to the nearest existing entry, so pixels with different
            // indices can end up sharing one.
            dibpx::SetIndex(row, x, bits, cache->Find(lut[e.rgbRed], lut[e.rgbGreen], lut[e.rgbBlue]));
        }
    }
    return 1;
}

// Stretches each channel between its own cut points, which can shift the colour balance. Tables
// are indexed blue, green, red, as ToneCount fills its histograms and ToneApply3 expects them.
int DibAutoLevel(PackedDib dib, double lowFraction, double highFraction)
{
    if (!DibHeaderValid(dib) || !ToneTakes(dib->biBitCount)) return 0;
    unsigned long long hist[3][256];
    const unsigned long long n = ToneCount(dib, true, hist);
    const unsigned long long lowCount = ToneFractionCount(n, lowFraction);
    const unsigned long long highCount = ToneFractionCount(n, highFraction);
    ToneLut luts[3];
    for (int c = 0; c < 3; ++c) {
        const int lo = ToneLowPoint(hist[c], lowCount);
        int hi = ToneHighPoint(hist[c], highCount, false);
        if (hi < lo) {
            // Crossed cut points (a uniform channel): the channel stays as it is.
            for (int v = 0; v < 256; ++v) luts[c][v] = static_cast<BYTE>(v);
            continue;
        }
        if (hi == lo) hi = lo + 1;
        ToneStretchLut(luts[c], lo, hi);
    }
    ToneApply3(dib, luts[0], luts[1], luts[2]);
    return 1;
}

// Beyond the null test the header is taken as valid, so callers check it first. The count test
// guards the loop, which reads 256 entries.
bool DibIsGray8(ConstPackedDib dib)
{
    if (!dib || dib->biBitCount != 8 || DibColorCount(dib) < 256) return false;
    const RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < 256; ++i)
        if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
    return true;
}

bool DibLumaHistogram(ConstPackedDib dib, int* bins)
{
    if (!bins || !DibHeaderValid(dib)) return false;
    const bool grey = DibIsGray8(dib);
    if (!grey && dib->biBitCount != 24) return false;
    std::fill(bins, bins + 256, 0);
    for (int y = 0; y < dib->biHeight; ++y) {
        const BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            if (grey) {
                bins[row[x]]++;
                continue;
            }
            const BYTE* p = row + 3 * x;
            // Bytes lie blue, green, red: 10, 200, 100 gives 117.4 + 29.9 + 1.14 + 0.5 = 148.94,
            // counted at 148. The clamp keeps the index within the 256 bins.
            const double l = 0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0] + 0.5;
            bins[static_cast<int>(std::clamp(l, 0.0, 255.0))]++;
        }
    }
    return true;
}
