#include "analysis/CompositeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imageops/DibTone.h"

void DibFree::operator()(BITMAPINFOHEADER* dib) const { std::free(dib); }

void CompositeChannel::Reset()
{
    brightness = contrast = gamma = 50;
    inComposite = 0;
    color = 0xFFFFFF;
    offsetX = offsetY = 0;
    isBackground = 0;
    enabled = 1;
}

namespace {
// The pixel bytes of an image (DibImageSize counts the header and table too).
std::size_t PixelBytes(ConstPackedDib dib) { return DibRowStride(dib) * static_cast<std::size_t>(dib->biHeight); }

BYTE Clamp255(double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 255.0)); }
} // namespace

PackedDib MakeCompositeGrey(ConstPackedDib source)
{
    if (!source || !DibHeaderValid(source)) return nullptr;
    if (DibIsGray8(source)) return DibDuplicate(source);
    if (source->biBitCount != 24) return nullptr;
    PackedDib grey = DibAllocateLike(source, source->biWidth, source->biHeight, 8, 256);
    if (!grey) return nullptr;
    grey->biSizeImage = static_cast<DWORD>(PixelBytes(grey));
    RGBQUAD* table = DibColorTable(grey);
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < source->biHeight; ++y) {
        const BYTE* in = DibStoredRow(source, y);
        BYTE* out = DibStoredRow(grey, y);
        for (int x = 0; x < source->biWidth; ++x, in += 3)
            out[x] = Clamp255(0.587 * in[1] + 0.299 * in[2] + 0.114 * in[0] + 0.5);
    }
    return grey;
}

PackedDib AllocateComposite(ConstPackedDib first)
{
    if (!first) return nullptr;
    PackedDib dib = DibAllocate(first->biWidth, first->biHeight, 24);
    if (!dib) return nullptr;
    dib->biSizeImage = static_cast<DWORD>(PixelBytes(dib));
    dib->biXPelsPerMeter = first->biXPelsPerMeter;
    dib->biYPelsPerMeter = first->biYPelsPerMeter;
    return dib;
}

bool AdjustmentIsNeutral(int b, int c, int g) { return b == 50 && c == 50 && g == 50; }

void BuildAdjustmentTable(int b, int c, int g, BYTE table[256])
{
    const double f = (c - 50) * 96.0 / 50.0;
    const double e = 0.00062 * g * g - 0.111 * g + 5.0;
    BYTE t2[256];
    for (int i = 0; i < 256; ++i) t2[i] = Clamp255(std::pow(i / 255.0, e) * 255.0 + 0.5);
    for (int i = 0; i < 256; ++i) {
        const BYTE t1 = Clamp255((i + (b - 50) * 128.0 / 50.0 - f) * 255.0 / (255.0 - 2.0 * f) + 0.5);
        table[i] = t2[t1];
    }
}

void ApplyAdjustment(PackedDib dib, int b, int c, int g)
{
    if (!dib) return;
    const bool grey = DibIsGray8(dib);
    if (!grey && dib->biBitCount != 24) return;
    BYTE table[256];
    BuildAdjustmentTable(b, c, g, table);
    const std::size_t bytes = static_cast<std::size_t>(dib->biWidth) * (grey ? 1 : 3);
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (std::size_t i = 0; i < bytes; ++i) row[i] = table[row[i]];
    }
}

double BackgroundWeight(int k)
{
    if (k <= 9) return 1.0;
    if (k <= 24) return std::pow(k / 10.0, std::log(0.4) / std::log(50.0));
    return (255 - k) * 0.02 / 230.0;
}

void AddCompositeChannel(PackedDib composite, ConstPackedDib channel, COLORREF tint, int dx, int dy, bool weighted)
{
    if (!composite || !channel) return;
    const int w = composite->biWidth, h = composite->biHeight;
    if (channel->biWidth != w || channel->biHeight != h || channel->biBitCount != 8) return;
    const double tr = GetRValue(tint), tg = GetGValue(tint), tb = GetBValue(tint);
    // The background's weight per luminance, worked out once.
    double weight[256];
    for (int k = 0; k < 256; ++k) weight[k] = weighted ? BackgroundWeight(k) : 1.0;
    const int y0 = std::max(0, dy), y1 = std::min(h, h + dy);
    const int x0 = std::max(0, dx), x1 = std::min(w, w + dx);
    if (!weighted) {
        // old + t s / 255 + 0.5 truncated is old + trunc(t s / 255 + 0.5), since old is a whole
        // number: one table per colour and a saturating add give the same bytes.
        BYTE lut[3][256];
        for (int s = 0; s < 256; ++s) {
            lut[0][s] = Clamp255(tb * s / 255.0 + 0.5);
            lut[1][s] = Clamp255(tg * s / 255.0 + 0.5);
            lut[2][s] = Clamp255(tr * s / 255.0 + 0.5);
        }
        for (int y = y0; y < y1; ++y) {
            BYTE* out = DibStoredRow(composite, y) + 3 * x0;
            const BYTE* in = DibStoredRow(channel, y - dy) + (x0 - dx);
            for (int x = x0; x < x1; ++x, out += 3, ++in)
                for (int c = 0; c < 3; ++c) out[c] = static_cast<BYTE>(std::min(255, out[c] + lut[c][*in]));
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        BYTE* out = DibStoredRow(composite, y);
        const BYTE* in = DibStoredRow(channel, y - dy);
        for (int x = x0; x < x1; ++x) {
            BYTE* p = out + 3 * x;
            const double s = in[x - dx];
            double wgt = 1.0;
            if (weighted) wgt = weight[Clamp255(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0] + 0.5)];
            p[2] = Clamp255(tr * s * wgt / 255.0 + p[2] + 0.5);
            p[1] = Clamp255(tg * s * wgt / 255.0 + p[1] + 0.5);
            p[0] = Clamp255(tb * s * wgt / 255.0 + p[0] + 0.5);
        }
    }
}

namespace {
void AddRecord(PackedDib composite, const CompositeChannel& c, const CompositeGlobals& g, bool fitting, bool weighted)
{
    ConstPackedDib source = c.image.get();
    OwnedDib adjusted;
    if (!fitting && !AdjustmentIsNeutral(c.brightness, c.contrast, c.gamma)) {
        adjusted.reset(DibDuplicate(source));
        if (!adjusted) return;
        ApplyAdjustment(adjusted.get(), c.brightness, c.contrast, c.gamma);
        source = adjusted.get();
    }
    AddCompositeChannel(composite, source, c.color, c.offsetX + g.offsetX, c.offsetY + g.offsetY, weighted);
}
} // namespace

double ComposeChannels(PackedDib composite, const std::vector<CompositeChannel>& channels,
                       const CompositeGlobals& globals, bool fitting)
{
    if (!composite) return 0;
    std::memset(DibPixels(composite), 0, PixelBytes(composite));
    double resolution = 0;
    bool first = true;
    for (const CompositeChannel& c : channels) {
        if (!c.inComposite || !c.enabled || c.isBackground) continue;
        if (first) resolution = c.resolution, first = false;
        AddRecord(composite, c, globals, fitting, false);
    }
    for (const CompositeChannel& c : channels) {
        if (!c.inComposite || !c.enabled || !c.isBackground) continue;
        if (first) resolution = c.resolution, first = false;
        AddRecord(composite, c, globals, fitting, true);
        break;
    }
    if (!fitting && !AdjustmentIsNeutral(globals.brightness, globals.contrast, globals.gamma))
        ApplyAdjustment(composite, globals.brightness, globals.contrast, globals.gamma);
    return resolution;
}

void BestFitFromHistogram(const int bins[256], int width, int height, int& brightness, int& contrast)
{
    const long long t = static_cast<long long>(width * 0.01 * height);
    int lo = 0, hi = 255;
    long long sum = 0;
    for (lo = 0; lo < 256; ++lo)
        if ((sum += bins[lo]) > t) break;
    sum = 0;
    for (hi = 255; hi >= 0; --hi)
        if ((sum += bins[hi]) > t) break;
    if (lo > 255) lo = 255;
    if (hi < 0) hi = 0;
    if (hi - lo < 10) lo = 0, hi = 255;
    brightness = std::clamp(static_cast<int>(((255 - lo - hi) / 2) * 50.0 / 128.0 + 50.0), 0, 100);
    contrast = std::clamp(static_cast<int>(((lo - hi + 255) / 2) * 50.0 / 96.0 + 50.0), 0, 100);
}
