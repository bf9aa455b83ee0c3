#include "analysis/CompositeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imageops/DibClones.h"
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

namespace {
// A channel as it is drawn: its grey pixels (an adjusted copy when it has an adjustment),
// the tint's blue, green and red, and the total shift.
struct Layer {
    ConstPackedDib image = nullptr;
    unsigned tint[3] = {0, 0, 0};
    int dx = 0, dy = 0;
};

// Adds trunc(t s / 255 + 0.5) of one row of a channel to one colour plane's sums. t s + 128
// is at most 65153, and for every t and s in 0..255 the shift form below rounds t s / 255 to
// the nearest whole number as the double-precision rule does (t s / 255 is never a half).
DIB_PATH_BODY void BodyAddTintedRow(std::uint16_t* __restrict sums, const BYTE* __restrict in, int n,
                                    std::uint16_t tint)
{
    for (int i = 0; i < n; ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(tint * in[i] + 128);
        sums[i] = static_cast<std::uint16_t>(sums[i] + ((v + (v >> 8)) >> 8));
    }
}

// Interleaves the three planes' sums into the 24-bit row, saturated. Adding saturated values
// one channel at a time gives min(255, their sum): the values are never negative.
DIB_PATH_BODY void BodyStoreRow(BYTE* __restrict out, const std::uint16_t* __restrict b,
                                const std::uint16_t* __restrict g, const std::uint16_t* __restrict r, int w)
{
    for (int x = 0; x < w; ++x) {
        out[3 * x] = static_cast<BYTE>(std::min<std::uint16_t>(b[x], 255));
        out[3 * x + 1] = static_cast<BYTE>(std::min<std::uint16_t>(g[x], 255));
        out[3 * x + 2] = static_cast<BYTE>(std::min<std::uint16_t>(r[x], 255));
    }
}

DIB_PATHS(AddTintedRow, BodyAddTintedRow, (std::uint16_t * sums, const BYTE* in, int n, std::uint16_t tint),
          (sums, in, n, tint))
DIB_PATHS(StoreRow, BodyStoreRow,
          (BYTE * out, const std::uint16_t* b, const std::uint16_t* g, const std::uint16_t* r, int w),
          (out, b, g, r, w))

void SaturateSums(std::uint16_t* sums, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) sums[i] = std::min<std::uint16_t>(sums[i], 255);
}

// What the background adds to each component, per composite luminance K and background value
// s: trunc(t s w(K) / 255 + 0.5). Since the old component value is a whole number, the rule's
// trunc(t s w / 255 + old + 0.5) is old + that, unless t s w / 255 lies so near a half that
// the order of the additions can tip it (t s w / 255 is exactly a half for some weights, e.g.
// t 255, s 50, K 140); such entries are marked and their pixels follow the rule itself.
struct BackgroundTable {
    std::vector<BYTE> add; // [K][s]: blue, green and red to add, and 1 where the rule decides
    double tint[3];

    explicit BackgroundTable(const Layer& layer) : add(256 * 256 * 4)
    {
        for (int c = 0; c < 3; ++c) tint[c] = layer.tint[c];
        for (int k = 0; k < 256; ++k) {
            const double wgt = BackgroundWeight(k);
            for (int s = 0; s < 256; ++s) {
                BYTE* e = &add[(static_cast<std::size_t>(k) * 256 + static_cast<std::size_t>(s)) * 4];
                for (int c = 0; c < 3; ++c) {
                    const double v = tint[c] * static_cast<double>(s) * wgt / 255.0 + 0.5;
                    if (std::fabs(v - std::round(v)) < 1e-6) e[3] = 1;
                    e[c] = Clamp255(v);
                }
            }
        }
    }
};

// The luminance trunc(0.587 G + 0.299 R + 0.114 B + 0.5) in whole numbers: the sum in
// thousandths truncates the same except where it is a whole number exactly, where the
// double-precision sum may fall just below it.
inline int Luminance(const BYTE* p)
{
    const int n = 587 * p[1] + 299 * p[2] + 114 * p[0] + 500;
    if (n % 1000 != 0) return std::min(255, n / 1000);
    return Clamp255(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0] + 0.5);
}

void AddBackgroundRow(BYTE* out, const BYTE* in, int x0, int x1, int dx, const BackgroundTable& table)
{
    for (int x = x0; x < x1; ++x) {
        const unsigned s = in[x - dx];
        if (s == 0) continue; // adds nothing
        BYTE* p = out + 3 * x;
        const int k = Luminance(p);
        const BYTE* add = &table.add[(static_cast<std::size_t>(k) * 256 + s) * 4];
        if (add[3]) {
            const double wgt = BackgroundWeight(k);
            for (int c = 2; c >= 0; --c) p[c] = Clamp255(table.tint[c] * s * wgt / 255.0 + p[c] + 0.5);
        } else {
            for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>(std::min(255, p[c] + add[c]));
        }
    }
}

bool Drawable(ConstPackedDib composite, ConstPackedDib channel)
{
    return channel && channel->biWidth == composite->biWidth && channel->biHeight == composite->biHeight &&
           channel->biBitCount == 8;
}

// The channel's pixels as drawn: with its adjustment, a copy kept in `adjusted`.
ConstPackedDib LayerPixels(const CompositeChannel& c, bool fitting, OwnedDib& adjusted)
{
    if (fitting || AdjustmentIsNeutral(c.brightness, c.contrast, c.gamma)) return c.image.get();
    adjusted.reset(DibDuplicate(c.image.get()));
    if (!adjusted) return nullptr;
    ApplyAdjustment(adjusted.get(), c.brightness, c.contrast, c.gamma);
    return adjusted.get();
}

Layer MakeLayer(ConstPackedDib image, const CompositeChannel& c, const CompositeGlobals& g)
{
    Layer layer;
    layer.image = image;
    layer.tint[0] = GetBValue(c.color);
    layer.tint[1] = GetGValue(c.color);
    layer.tint[2] = GetRValue(c.color);
    layer.dx = c.offsetX + g.offsetX;
    layer.dy = c.offsetY + g.offsetY;
    return layer;
}

// The columns [x0, x1) a layer covers in a row of width w.
inline void Columns(const Layer& layer, int w, int& x0, int& x1)
{
    x0 = std::max(0, layer.dx);
    x1 = std::min(w, w + layer.dx);
}

// Draws every row once: the plain layers summed in 16-bit planes, stored saturated, then the
// background by its table, so the composite is written once rather than once per channel.
void DrawLayers(PackedDib composite, const std::vector<Layer>& plain, const Layer* background)
{
    const int w = composite->biWidth, h = composite->biHeight;
    const std::size_t stride = DibRowStride(composite);
    std::unique_ptr<BackgroundTable> table;
    if (background) table = std::make_unique<BackgroundTable>(*background);
    std::vector<std::uint16_t> sums(3 * static_cast<std::size_t>(w));
    std::uint16_t* planes[3] = {sums.data(), sums.data() + w, sums.data() + 2 * static_cast<std::size_t>(w)};
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), std::uint16_t{0});
        int pending = 0; // layers summed since the last saturation (each adds at most 255)
        for (const Layer& layer : plain) {
            const int sy = y - layer.dy;
            int x0, x1;
            Columns(layer, w, x0, x1);
            if (sy < 0 || sy >= h || x1 <= x0) continue;
            if (++pending == 256) {
                SaturateSums(sums.data(), sums.size());
                pending = 1;
            }
            const BYTE* in = DibStoredRow(layer.image, sy) + (x0 - layer.dx);
            for (int c = 0; c < 3; ++c)
                if (layer.tint[c] != 0)
                    AddTintedRow(planes[c] + x0, in, x1 - x0, static_cast<std::uint16_t>(layer.tint[c]));
        }
        BYTE* out = DibStoredRow(composite, y);
        StoreRow(out, planes[0], planes[1], planes[2], w);
        std::memset(out + 3 * static_cast<std::size_t>(w), 0, stride - 3 * static_cast<std::size_t>(w));
        if (!table) continue;
        const int sy = y - background->dy;
        int x0, x1;
        Columns(*background, w, x0, x1);
        if (sy >= 0 && sy < h && x0 < x1)
            AddBackgroundRow(out, DibStoredRow(background->image, sy), x0, x1, background->dx, *table);
    }
}
} // namespace

double ComposeChannels(PackedDib composite, const std::vector<CompositeChannel>& channels,
                       const CompositeGlobals& globals, bool fitting)
{
    if (!composite) return 0;
    double resolution = 0;
    bool first = true;
    std::vector<OwnedDib> adjusted;
    std::vector<Layer> plain;
    for (const CompositeChannel& c : channels) {
        if (!c.inComposite || !c.enabled || c.isBackground) continue;
        if (first) resolution = c.resolution, first = false;
        if (!Drawable(composite, c.image.get())) continue;
        adjusted.emplace_back();
        if (ConstPackedDib pixels = LayerPixels(c, fitting, adjusted.back()))
            plain.push_back(MakeLayer(pixels, c, globals));
    }
    Layer background;
    bool hasBackground = false;
    for (const CompositeChannel& c : channels) {
        if (!c.inComposite || !c.enabled || !c.isBackground) continue;
        if (first) resolution = c.resolution, first = false;
        if (Drawable(composite, c.image.get())) {
            adjusted.emplace_back();
            if (ConstPackedDib pixels = LayerPixels(c, fitting, adjusted.back())) {
                background = MakeLayer(pixels, c, globals);
                hasBackground = true;
            }
        }
        break;
    }
    if (composite->biBitCount == 24)
        DrawLayers(composite, plain, hasBackground ? &background : nullptr);
    else
        std::memset(DibPixels(composite), 0, PixelBytes(composite));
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
