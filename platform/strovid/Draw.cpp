// Drawing the latest frame into a wx DC: one pass (scale, BGR to RGB, row order, overlay
// blend) into a reused bitmap through raw pixel access, covering only the part of the
// rectangle inside the DC's clip box.
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/rawbmp.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "strovid/Session.h"
#include "strovid/StrovidInternal.h"

namespace strovid {

namespace {
struct DrawCache {
    wxBitmap bitmap;
    std::vector<int> columns;
};
std::map<const Session*, DrawCache>& DrawCaches()
{
    static std::map<const Session*, DrawCache> caches;
    return caches;
}
// Drawn areas above this many pixels (twice a 4K screen) convert in bands on worker threads.
constexpr long long kBandedPixels = 2LL * 3840 * 2160;
} // namespace

void ForgetDrawCache(const Session* session) { DrawCaches().erase(session); }

bool ConvertForDraw(const Frame& f, const OverlayLayer* layer, const RECT& r, int x0, int y0,
                    const std::vector<int>& columns, wxBitmap& bitmap)
{
    const int rw = r.right - r.left;
    const int rh = r.bottom - r.top;
    const int aw = bitmap.GetWidth();
    const int ah = bitmap.GetHeight();
    const int shift = f.bitCount == 48 ? std::max(0, f.significantBits - 8) : 0;
    // 1:1 with the bitmap at the rectangle's origin: columns map straight through.
    const bool straight = f.bitCount == 24 && !layer && rw == f.width && x0 == r.left;
    wxNativePixelData data(bitmap);
    if (!data) return false;
    unsigned char* base = &wxNativePixelData::Iterator(data).Red();
    const std::ptrdiff_t pitch = data.GetRowStride();
    // Rows are independent. A view-sized picture takes a few milliseconds on this thread;
    // split into bands, the paint would wait for worker threads, and on a busy processor those
    // come late (tens to hundreds of milliseconds). Only pictures far larger than a screen
    // are worth the workers.
    const auto pass = [&](const cv::Range& band) {
        for (int y = band.start; y < band.end; ++y) {
            const int sy = static_cast<int>(static_cast<long long>(y0 - r.top + y) * f.height / rh);
            const std::uint8_t* src = f.TopRow(sy);
            unsigned char* out = base + pitch * y;
            if (straight) {
                // Red first in the bitmap, blue first in the frame.
                for (int x = 0; x < aw; ++x) {
                    out[3 * x] = src[3 * x + 2];
                    out[3 * x + 1] = src[3 * x + 1];
                    out[3 * x + 2] = src[3 * x];
                }
                continue;
            }
            if (f.bitCount == 24 && !layer) {
                // Scaled, with nothing to blend: each column's pixel, in the bitmap's order.
                for (int x = 0; x < aw; ++x, out += 3) {
                    const std::uint8_t* p = src + static_cast<std::size_t>(columns[x]) * 3;
                    out[0] = p[2];
                    out[1] = p[1];
                    out[2] = p[0];
                }
                continue;
            }
            const std::uint8_t* over =
                layer ? layer->rgba.data() + static_cast<std::size_t>(sy) * f.width * 4 : nullptr;
            for (int x = 0; x < aw; ++x, out += 3) {
                const int sx = columns[x];
                unsigned b, g, rd;
                if (f.bitCount == 24) {
                    const std::uint8_t* p = src + static_cast<std::size_t>(sx) * 3;
                    b = p[0];
                    g = p[1];
                    rd = p[2];
                } else {
                    const auto* p = reinterpret_cast<const std::uint16_t*>(src + static_cast<std::size_t>(sx) * 6);
                    b = std::min(255u, static_cast<unsigned>(p[0] >> shift));
                    g = std::min(255u, static_cast<unsigned>(p[1] >> shift));
                    rd = std::min(255u, static_cast<unsigned>(p[2] >> shift));
                }
                if (over) {
                    const std::uint8_t* o = over + static_cast<std::size_t>(sx) * 4;
                    const unsigned a = o[3];
                    if (a) {
                        rd = (o[0] * a + rd * (255 - a) + 127) / 255;
                        g = (o[1] * a + g * (255 - a) + 127) / 255;
                        b = (o[2] * a + b * (255 - a) + 127) / 255;
                    }
                }
                out[0] = static_cast<unsigned char>(rd);
                out[1] = static_cast<unsigned char>(g);
                out[2] = static_cast<unsigned char>(b);
            }
        }
    };
    if (static_cast<long long>(aw) * ah > kBandedPixels)
        cv::parallel_for_(cv::Range(0, ah), pass);
    else
        pass(cv::Range(0, ah));
    return true;
}

bool DrawFrame(const Session* session, const Frame& f, const OverlayLayer* layer, wxDC& dc, const RECT& r)
{
    const int rw = r.right - r.left;
    const int rh = r.bottom - r.top;
    if (rw <= 0 || rh <= 0 || f.width <= 0 || f.height <= 0) return false;
    // The part of the rectangle inside the clip box.
    wxCoord cx, cy, cw, ch;
    dc.GetClippingBox(&cx, &cy, &cw, &ch);
    int x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    if (cw > 0 && ch > 0) {
        x0 = std::max<int>(x0, cx);
        y0 = std::max<int>(y0, cy);
        x1 = std::min<int>(x1, cx + cw);
        y1 = std::min<int>(y1, cy + ch);
    }
    if (x0 >= x1 || y0 >= y1) return true;
    const int aw = x1 - x0;
    const int ah = y1 - y0;

    DrawCache& cache = DrawCaches()[session];
    if (!cache.bitmap.IsOk() || cache.bitmap.GetWidth() != aw || cache.bitmap.GetHeight() != ah)
        cache.bitmap = wxBitmap(aw, ah, 24);
    cache.columns.resize(static_cast<std::size_t>(aw));
    for (int x = 0; x < aw; ++x)
        cache.columns[x] = static_cast<int>(static_cast<long long>(x0 - r.left + x) * f.width / rw);
    const bool blend = layer && !layer->empty && layer->width == f.width && layer->height == f.height;

    if (!ConvertForDraw(f, blend ? layer : nullptr, r, x0, y0, cache.columns, cache.bitmap)) return false;
    dc.DrawBitmap(cache.bitmap, x0, y0, false);
    return true;
}

} // namespace strovid
