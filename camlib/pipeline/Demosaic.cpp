#include "pipeline/Demosaic.h"

#include <cstdlib>

const int BayerClassTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

namespace {

template <typename T> struct DemosaicFrame {
    const T* mosaic;
    T* out;
    int width;
    int height;
    int stride; // in samples
    int spp;
    bool topDown;
    int maxValue;

    const T* Row(int y) const { return mosaic + static_cast<std::int64_t>(y) * width; }
    T* OutPixel(int x, int y) const
    {
        const int row = topDown ? y : height - 1 - y;
        return out + static_cast<std::int64_t>(row) * stride + static_cast<std::int64_t>(x) * spp;
    }
};

template <typename T>
DemosaicFrame<T> MakeDemosaicFrame(const T* mosaic, T* out, int width, int height, unsigned bits, int spp, bool topDown)
{
    const int stride = sizeof(T) == 1 ? DemosaicStride8(width, spp) : DemosaicStride16(width, spp);
    const int maxValue = sizeof(T) == 1 ? (255 >> (8 - (bits > 8 ? 8 : bits)))
                                        : (65535 >> (16 - (bits > 16 ? 16 : (bits < 1 ? 1 : bits))));
    return {mosaic, out, width, height, stride, spp, topDown, maxValue};
}

template <typename T> void RingPixel(const DemosaicFrame<T>& f, int order, int x, int y)
{
    const int c = BayerClassAt(order, x, y);
    std::int64_t sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= f.height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx;
            if ((dx == 0 && dy == 0) || xx < 0 || xx >= f.width) continue;
            const int k = BayerClassAt(order, xx, yy);
            if (k == c) continue;
            sum[k] += f.Row(yy)[xx];
            ++count[k];
        }
    }
    T* o = f.OutPixel(x, y);
    for (int k = 0; k < 3; ++k) {
        if (k == c) {
            o[k] = f.Row(y)[x];
        } else if (count[k] > 0) {
            auto v = static_cast<std::int64_t>(static_cast<double>(sum[k]) / count[k]);
            o[k] = static_cast<T>(v < 0 ? 0 : (v > f.maxValue ? f.maxValue : v));
        }
    }
}

template <typename T> void RingFill(const DemosaicFrame<T>& f, int order, int ring)
{
    for (int y = 0; y < f.height; ++y) {
        if (y < ring || y >= f.height - ring) {
            for (int x = 0; x < f.width; ++x) RingPixel(f, order, x, y);
        } else {
            for (int x = 0; x < ring; ++x) RingPixel(f, order, x, y);
            for (int x = f.width - ring; x < f.width; ++x) RingPixel(f, order, x, y);
        }
    }
}

template <typename T>
int DemosaicBorderImpl(int order, const T* mosaic, T* out, int width, int height, int ring, unsigned bits, int spp,
                       bool topDown)
{
    if (!mosaic || !out || width < 2 * ring || height < 2 * ring) return 0;
    RingFill(MakeDemosaicFrame(mosaic, out, width, height, bits, spp, topDown), order, ring);
    return 0;
}

// Bilinear: the interior walks each row two pixels at a time with the site kinds and
// sample slots fixed at compile time, so there is no per-pixel class branch and the
// compiler can keep the row loop tight.
template <typename T, int HC> inline void BilinearGreen(const T* up, const T* row, const T* down, int x, T* o)
{
    o[1] = static_cast<T>((static_cast<unsigned>(up[x - 1]) + row[x]) >> 1);
    o[HC] = static_cast<T>((static_cast<unsigned>(row[x - 1]) + row[x + 1]) >> 1);
    o[2 - HC] = static_cast<T>((static_cast<unsigned>(up[x]) + down[x]) >> 1);
}

template <typename T, int OWN> inline void BilinearColour(const T* up, const T* row, const T* down, int x, T* o)
{
    o[OWN] = row[x];
    o[1] = static_cast<T>((static_cast<unsigned>(up[x]) + down[x] + row[x - 1] + row[x + 1]) >> 2);
    o[2 - OWN] = static_cast<T>((static_cast<unsigned>(up[x - 1]) + up[x + 1] + down[x - 1] + down[x + 1]) >> 2);
}

// One interior row whose even columns are green (GreenFirst) or colour. OWN is the class
// of the row's colour sites; a green site's horizontal colour is then OWN too.
template <typename T, bool GreenFirst, int OWN, int SPP>
void BilinearRow(const T* up, const T* row, const T* down, T* o, int width)
{
    int x = 2;
    for (; x + 1 < width - 2; x += 2, o += 2 * SPP) {
        if constexpr (GreenFirst) {
            BilinearGreen<T, OWN>(up, row, down, x, o);
            BilinearColour<T, OWN>(up, row, down, x + 1, o + SPP);
        } else {
            BilinearColour<T, OWN>(up, row, down, x, o);
            BilinearGreen<T, OWN>(up, row, down, x + 1, o + SPP);
        }
    }
    if (x < width - 2) {
        if constexpr (GreenFirst)
            BilinearGreen<T, OWN>(up, row, down, x, o);
        else
            BilinearColour<T, OWN>(up, row, down, x, o);
    }
}

template <typename T, int SPP> void BilinearInterior(const DemosaicFrame<T>& f, int order)
{
    for (int y = 2; y < f.height - 2; ++y) {
        const T* up = f.Row(y - 1);
        const T* row = f.Row(y);
        const T* down = f.Row(y + 1);
        T* o = f.OutPixel(2, y);
        const bool greenFirst = BayerClassAt(order, 2, y) == 1;
        const int own = greenFirst ? BayerClassAt(order, 3, y) : BayerClassAt(order, 2, y);
        if (greenFirst) {
            if (own == 0)
                BilinearRow<T, true, 0, SPP>(up, row, down, o, f.width);
            else
                BilinearRow<T, true, 2, SPP>(up, row, down, o, f.width);
        } else {
            if (own == 0)
                BilinearRow<T, false, 0, SPP>(up, row, down, o, f.width);
            else
                BilinearRow<T, false, 2, SPP>(up, row, down, o, f.width);
        }
    }
}

template <typename T>
int DemosaicBilinearImpl(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp,
                         bool topDown)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    const auto f = MakeDemosaicFrame(mosaic, out, width, height, bits, spp, topDown);
    RingFill(f, order, 2);
    if (spp == 4)
        BilinearInterior<T, 4>(f, order);
    else
        BilinearInterior<T, 3>(f, order);
    return 0;
}

// Variable number of gradients on integers, one pixel at a time.
template <typename T, bool Green> inline void VngPixel(const DemosaicFrame<T>& f, int order, int x, int y)
{
    const T* base = f.Row(y) + x;
    const int w = f.width;
    auto P = [base, w](int dx, int dy) -> int { return base[dy * w + dx]; };
    auto A = [&](int ax, int ay, int bx, int by) { return std::abs(P(ax, ay) - P(bx, by)); };
    auto H = [&](int ax, int ay, int bx, int by) { return std::abs(P(ax, ay) - P(bx, by)) >> 1; };
    const int C = P(0, 0);

    int g[8];
    g[0] = A(0, -1, 0, 1) + A(0, -2, 0, 0) + H(-1, -1, -1, 1) + H(1, -1, 1, 1) + H(-1, -2, -1, 0) + H(1, -2, 1, 0);
    g[1] = A(-1, 0, 1, 0) + A(0, 0, 2, 0) + H(-1, -1, 1, -1) + H(-1, 1, 1, 1) + H(0, -1, 2, -1) + H(0, 1, 2, 1);
    g[2] = A(-1, 0, 1, 0) + A(-2, 0, 0, 0) + H(-1, -1, 1, -1) + H(-1, 1, 1, 1) + H(-2, -1, 0, -1) + H(-2, 1, 0, 1);
    g[3] = A(0, -1, 0, 1) + A(0, 0, 0, 2) + H(-1, -1, -1, 1) + H(1, -1, 1, 1) + H(-1, 0, -1, 2) + H(1, 0, 1, 2);
    if constexpr (Green) {
        g[4] = A(1, -1, -1, 1) + A(2, -2, 0, 0) + A(1, -2, -1, 0) + A(2, -1, 0, 1);
        g[5] = A(-1, -1, 1, 1) + A(0, 0, 2, 2) + A(-1, 0, 1, 2) + A(0, -1, 2, 1);
        g[6] = A(-1, -1, 1, 1) + A(-2, -2, 0, 0) + A(-1, -2, 1, 0) + A(-2, -1, 0, 1);
        g[7] = A(1, -1, -1, 1) + A(0, 0, -2, 2) + A(1, 0, -1, 2) + A(0, -1, -2, 1);
    } else {
        g[4] = A(1, -1, -1, 1) + A(2, -2, 0, 0) + H(0, -1, -1, 0) + H(1, 0, 0, 1) + H(1, -2, 0, -1) + H(2, -1, 1, 0);
        g[5] = A(-1, -1, 1, 1) + A(0, 0, 2, 2) + H(0, -1, 1, 0) + H(-1, 0, 0, 1) + H(1, 0, 2, 1) + H(0, 1, 1, 2);
        g[6] =
            A(-1, -1, 1, 1) + A(-2, -2, 0, 0) + H(-1, 0, 0, 1) + H(0, -1, 1, 0) + H(-1, -2, 0, -1) + H(-2, -1, -1, 0);
        g[7] = A(1, -1, -1, 1) + A(0, 0, -2, 2) + H(0, -1, -1, 0) + H(1, 0, 0, 1) + H(-1, 0, -2, 1) + H(0, 1, -1, 2);
    }
    int gmin = g[0], gmax = g[0];
    for (int i = 1; i < 8; ++i) gmin = g[i] < gmin ? g[i] : gmin, gmax = g[i] > gmax ? g[i] : gmax;
    const int threshold = gmin + (gmax >> 1);

    // Three sums: the pixel's own colour first, then the two it lacks.
    int s0 = 0, s1 = 0, s2 = 0, n = 0;
    auto take = [&](int i, int a, int b, int c) {
        if (g[i] <= threshold) s0 += a, s1 += b, s2 += c, ++n;
    };
    if constexpr (Green) {
        // own green, horizontal colour, vertical colour
        take(0, (P(0, -2) + C) >> 1, (P(-1, -2) + P(1, -2) + P(-1, 0) + P(1, 0)) >> 2, P(0, -1));
        take(1, (P(2, 0) + C) >> 1, P(1, 0), (P(0, -1) + P(2, -1) + P(0, 1) + P(2, 1)) >> 2);
        take(2, (P(-2, 0) + C) >> 1, P(-1, 0), (P(-2, -1) + P(0, -1) + P(-2, 1) + P(0, 1)) >> 2);
        take(3, (P(0, 2) + C) >> 1, (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)) >> 2, P(0, 1));
        take(4, P(1, -1), (P(1, -2) + P(1, 0)) >> 1, (P(0, -1) + P(2, -1)) >> 1);
        take(5, P(1, 1), (P(1, 0) + P(1, 2)) >> 1, (P(0, 1) + P(2, 1)) >> 1);
        take(6, P(-1, -1), (P(-1, -2) + P(-1, 0)) >> 1, (P(-2, -1) + P(0, -1)) >> 1);
        take(7, P(-1, 1), (P(-1, 0) + P(-1, 2)) >> 1, (P(-2, 1) + P(0, 1)) >> 1);
    } else {
        // own colour, green, other colour
        take(0, (P(0, -2) + C) >> 1, P(0, -1), (P(-1, -1) + P(1, -1)) >> 1);
        take(1, (P(2, 0) + C) >> 1, P(1, 0), (P(1, -1) + P(1, 1)) >> 1);
        take(2, (P(-2, 0) + C) >> 1, P(-1, 0), (P(-1, -1) + P(-1, 1)) >> 1);
        take(3, (P(0, 2) + C) >> 1, P(0, 1), (P(-1, 1) + P(1, 1)) >> 1);
        take(4, (P(2, -2) + C) >> 1, (P(1, -2) + P(0, -1) + P(2, -1) + P(1, 0)) >> 2, P(1, -1));
        take(5, (P(2, 2) + C) >> 1, (P(1, 0) + P(2, 1) + P(0, 1) + P(1, 2)) >> 2, P(1, 1));
        take(6, (P(-2, -2) + C) >> 1, (P(-1, -2) + P(-2, -1) + P(0, -1) + P(-1, 0)) >> 2, P(-1, -1));
        take(7, (P(-2, 2) + C) >> 1, (P(-1, 0) + P(-2, 1) + P(0, 1) + P(-1, 2)) >> 2, P(-1, 1));
    }
    auto clampv = [&](int v) { return static_cast<T>(v < 0 ? 0 : (v > f.maxValue ? f.maxValue : v)); };
    T* o = f.OutPixel(x, y);
    if constexpr (Green) {
        o[1] = static_cast<T>(C);
        o[BayerClassAt(order, x + 1, y)] = clampv(C + (s1 - s0) / n);
        o[BayerClassAt(order, x, y + 1)] = clampv(C + (s2 - s0) / n);
    } else {
        const int own = BayerClassAt(order, x, y);
        o[own] = static_cast<T>(C);
        o[1] = clampv(C + (s1 - s0) / n);
        o[2 - own] = clampv(C + (s2 - s0) / n);
    }
}

template <typename T>
int DemosaicVngImpl(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp, bool topDown)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    const auto f = MakeDemosaicFrame(mosaic, out, width, height, bits, spp, topDown);
    RingFill(f, order, 2);
    for (int y = 2; y < height - 2; ++y) {
        const bool evenIsGreen = BayerClassAt(order, 2, y) == 1;
        int x = 2;
        for (; x + 1 < width - 2; x += 2) {
            if (evenIsGreen) {
                VngPixel<T, true>(f, order, x, y);
                VngPixel<T, false>(f, order, x + 1, y);
            } else {
                VngPixel<T, false>(f, order, x, y);
                VngPixel<T, true>(f, order, x + 1, y);
            }
        }
        if (x < width - 2) {
            if (evenIsGreen)
                VngPixel<T, true>(f, order, x, y);
            else
                VngPixel<T, false>(f, order, x, y);
        }
    }
    return 0;
}

} // namespace

int PL_DemosaicBorder(int order, const std::uint8_t* mosaic, std::uint8_t* out, int width, int height, int ringWidth,
                      std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBorderImpl(order, mosaic, out, width, height, ringWidth, bits, spp, topDown);
}
int PL_DemosaicBorder16(int order, const std::uint16_t* mosaic, std::uint16_t* out, int width, int height,
                        int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBorderImpl(order, mosaic, out, width, height, ringWidth, bits, spp, topDown);
}
int PL_DemosaicBilinear(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                        std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown);
}
int PL_DemosaicBilinear16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                          std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown);
}
int PL_DemosaicVng(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out, std::uint8_t bits,
                   std::uint8_t spp, bool topDown)
{
    return DemosaicVngImpl(order, width, height, mosaic, out, bits, spp, topDown);
}
int PL_DemosaicVng16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                     std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicVngImpl(order, width, height, mosaic, out, bits, spp, topDown);
}
