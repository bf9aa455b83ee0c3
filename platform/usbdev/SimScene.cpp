/*
 * Paints synthetic camera frames as raw 16-bit samples, from nothing but a scene, a frame geometry
 * and a frame index, so the same inputs give the same picture. RenderSimScene clears the output,
 * wraps it in a Writer that handles scaling and the colour mosaic, and hands it to one renderer
 * chosen by the scene kind. Motion, focus and depth come from small public functions that the
 * renderers call too, so a caller can compute where the content of a given frame lies. The
 * textured slides are the one shared state: they are built once per seed and kept in a locked
 * cache.
 */
#include "usbdev/SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "usbdev/SimCamera.h"

namespace usbdev {

namespace {

// Wrapping with this mask is right only while SimSlideSize is a power of two. It also wraps
// negative coordinates: -1 becomes the last row or column.
constexpr int kSlideMask = SimSlideSize - 1;
// Blur radii of the focus scene's levels, sharp to most out of focus.
constexpr int kBlurRadii[] = {0, 2, 5, 9};
// Sizes Slide::levels and scales the blur range in RenderSlide, so a radius added to the table
// brings its own level.
constexpr int kBlurLevels = static_cast<int>(std::size(kBlurRadii));

// Stateless replacement for a random generator: a value depends only on its four inputs, not on
// the order of calls. Callers pass a different constant as b or c for each property they draw,
// which keeps size, colour and position independent; reusing a constant would tie two properties
// together.
std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    std::uint32_t h =
        a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du ^ d * 0x27D4EB2Fu;
    // The shifts feed high bits back into the low ones, which Unit and the masks below read; a
    // product's low bits depend only on its factors' low bits.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Takes the low 24 bits, so both ends are reachable: 0 gives 0.0 and 0xFFFFFF gives exactly 1.0.
double Unit(std::uint32_t h) { return (h & 0xFFFFFF) / 16777215.0; }

// Smooth value noise of one octave, periodic over the slide: lattice values at multiples of
// `period` pixels, eased between. Added into `lum` with the weight given.
void AddValueNoise(std::uint32_t seed, std::uint32_t octave, int period, double weight, std::vector<double>& lum)
{
    // The period must divide the slide size. With a remainder, y / period would reach cells in the
    // last rows and index past the lattice.
    const int n = SimSlideSize, cells = n / period;
    std::vector<double> lattice(static_cast<std::size_t>(cells) * cells);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            lattice[static_cast<std::size_t>(j) * cells + i] =
                Unit(Hash(seed, octave, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)));
    std::vector<double> ease(static_cast<std::size_t>(period));
    for (int k = 0; k < period; ++k) {
        const double f = static_cast<double>(k) / period;
        // Smoothstep has zero slope at both ends, so neighbouring cells join without a visible
        // crease. With period 4 the weights are 0, 0.15625, 0.5 and 0.84375.
        ease[static_cast<std::size_t>(k)] = f * f * (3 - 2 * f);
    }
    for (int y = 0; y < n; ++y) {
        // The modulo makes the last cell ease back to the first lattice row, which lets the slide
        // repeat without a seam.
        const int j0 = y / period, j1 = (j0 + 1) % cells;
        const double sy = ease[static_cast<std::size_t>(y % period)];
        const double* r0 = &lattice[static_cast<std::size_t>(j0) * cells];
        const double* r1 = &lattice[static_cast<std::size_t>(j1) * cells];
        double* out = &lum[static_cast<std::size_t>(y) * n];
        for (int x = 0; x < n; ++x) {
            const int i0 = x / period, i1 = (i0 + 1) % cells;
            const double sx = ease[static_cast<std::size_t>(x % period)];
            const double top = r0[i0] + (r0[i1] - r0[i0]) * sx;
            const double bottom = r1[i0] + (r1[i1] - r1[i0]) * sx;
            out[x] += weight * (top + (bottom - top) * sy);
        }
    }
}

struct Slide {
    // Interleaved red, green, blue; level 0 is sharp, the others blurred (made on demand).
    std::vector<std::uint8_t> levels[kBlurLevels];
    // Guards levels 1 and up, which stay empty until SlideFor is called with blur. Read them only
    // through a slide obtained that way.
    std::once_flag blurred;
};

// Box blur of radius r along rows then columns (a square aperture out of focus), wrapping at
// the slide's edges as the slide repeats. Columns are summed a whole row at a time.
std::vector<std::uint8_t> Blur(const std::vector<std::uint8_t>& src, int r)
{
    if (r == 0) return src;
    const int n = SimSlideSize;
    const std::size_t row = static_cast<std::size_t>(n) * 3;
    // The row pass goes from a to b and the column pass from b back to a, so neither pass
    // overwrites samples it still has to read.
    std::vector<float> a(src.begin(), src.end()), b(a.size()), sum(row);
    const float norm = 1.0f / (2 * r + 1);
    {
        for (int y = 0; y < n; ++y) {
            const float* in = &a[y * row];
            float* out = &b[y * row];
            for (int c = 0; c < 3; ++c) {
                float s = 0;
                // Primes the window for x = 0, with its left half taken from the far edge of the
                // slide. From there each step adds one sample and drops one, so the cost does not
                // grow with the radius.
                for (int k = -r; k <= r; ++k) s += in[(k & kSlideMask) * 3 + c];
                for (int x = 0; x < n; ++x) {
                    out[x * 3 + c] = s * norm;
                    s += in[((x + r + 1) & kSlideMask) * 3 + c] - in[((x - r) & kSlideMask) * 3 + c];
                }
            }
        }
        // One running sum per column and channel, primed for y = 0. Working through whole rows
        // keeps memory access sequential.
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int k = -r; k <= r; ++k) {
            const float* in = &b[(k & kSlideMask) * row];
            for (std::size_t i = 0; i < row; ++i) sum[i] += in[i];
        }
        for (int y = 0; y < n; ++y) {
            float* out = &a[y * row];
            const float* add = &b[((y + r + 1) & kSlideMask) * row];
            const float* drop = &b[((y - r) & kSlideMask) * row];
            for (std::size_t i = 0; i < row; ++i) {
                out[i] = sum[i] * norm;
                // Must follow the output of this row: the sum then moves from rows y-r..y+r to
                // y-r+1..y+r+1.
                sum[i] += add[i] - drop[i];
            }
        }
    }
    std::vector<std::uint8_t> out(a.size());
    // The running float sums gather small rounding errors, so a value may end slightly outside
    // 0..255; clamping first keeps the narrowing cast valid.
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(a[i], 0.0f, 255.0f)));
    return out;
}

// The slide of a seed: coarse to fine value noise for texture, a slowly changing tint, and
// discs and bars of their own colour, so every part of it has structure to register on.
std::shared_ptr<Slide> SlideFor(std::uint32_t seed, bool withBlur)
{
    static std::mutex lock;
    static std::map<std::uint32_t, std::shared_ptr<Slide>> slides;
    std::shared_ptr<Slide> slide;
    {
        // Held while a new slide is painted, so two threads asking for the same seed cannot both
        // build it. Callers with other seeds wait as well. Entries are not evicted: every seed
        // used keeps its slide for the life of the process.
        std::lock_guard<std::mutex> hold(lock);
        auto& entry = slides[seed];
        if (!entry) {
            entry = std::make_shared<Slide>();
            const int n = SimSlideSize;
            auto& px = entry->levels[0];
            const std::size_t count = static_cast<std::size_t>(n) * n;
            px.resize(count * 3);
            std::vector<double> lum(count, 0.0), t1(count, 0.0), t2(count, 0.0);
            // The four weights add up to 1, which keeps lum within 0..1. The octave number goes
            // into the hash, so each layer has its own lattice.
            AddValueNoise(seed, 1, 256, 0.40, lum);
            AddValueNoise(seed, 2, 64, 0.30, lum);
            AddValueNoise(seed, 3, 16, 0.20, lum);
            AddValueNoise(seed, 4, 4, 0.10, lum);
            AddValueNoise(seed, 5, 512, 1.0, t1);
            AddValueNoise(seed, 6, 512, 1.0, t2);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * n + x;
                    // Green carries the plain luminance while red and blue vary by 0.75 to 1.25
                    // around it. The gain of 1.1 can overshoot: lum 0.8 with t1 at 1 gives red
                    // 1.0, then 280.5, which is clamped to 255.
                    const double rgb[3] = {lum[i] * (0.75 + 0.5 * t1[i]), lum[i], lum[i] * (0.75 + 0.5 * t2[i])};
                    for (int c = 0; c < 3; ++c)
                        px[(static_cast<std::size_t>(y) * n + x) * 3 + c] =
                            static_cast<std::uint8_t>(std::clamp(rgb[c] * 1.1 * 255.0, 0.0, 255.0));
                }
            for (int i = 0; i < 600; ++i) {
                const std::uint32_t h = Hash(seed, 7, static_cast<std::uint32_t>(i), 0);
                // One hash supplies three fields: the column from bit 0 up, the row from bit 11
                // up, and the shape from bit 22.
                const int cx = static_cast<int>(h & kSlideMask), cy = static_cast<int>((h >> 11) & kSlideMask);
                // Radius 3 to 30 pixels.
                const int r = 3 + static_cast<int>(Hash(seed, 8, static_cast<std::uint32_t>(i), 0) % 28);
                const bool bar = (h >> 22) & 1;
                const std::uint32_t col = Hash(seed, 9, static_cast<std::uint32_t>(i), 0);
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        // A bar spans the full width but only a quarter of the radius up and down:
                        // r = 12 gives 25 by 7 pixels. Later shapes paint over earlier ones, so
                        // the loop order is part of the picture.
                        if (bar ? std::abs(dy) > r / 4 : dx * dx + dy * dy > r * r) continue;
                        const std::size_t at =
                            (static_cast<std::size_t>((cy + dy) & kSlideMask) * n + ((cx + dx) & kSlideMask)) * 3;
                        for (int c = 0; c < 3; ++c) px[at + c] = static_cast<std::uint8_t>(col >> (8 * c));
                    }
            }
        }
        slide = entry;
    }
    // Runs after the cache lock is released, so the slow blurring does not hold up other seeds.
    // call_once makes concurrent callers for this slide wait until all levels are filled.
    if (withBlur)
        std::call_once(slide->blurred, [&] {
            for (int k = 1; k < kBlurLevels; ++k) slide->levels[k] = Blur(slide->levels[0], kBlurRadii[k]);
        });
    return slide;
}

// Bilinear sample of channel c of a slide level at (x, y), 0..255.
double Sample(const std::vector<std::uint8_t>& px, double x, double y, int c)
{
    // floor, not truncation, keeps the fraction in 0..1 for negative positions: -0.25 lies between
    // columns -1 and 0 with weight 0.75 on column 0. Pan paths do go negative.
    const double fx = std::floor(x), fy = std::floor(y);
    const double ax = x - fx, ay = y - fy;
    const int x0 = static_cast<int>(static_cast<long long>(fx) & kSlideMask),
              y0 = static_cast<int>(static_cast<long long>(fy) & kSlideMask);
    const int x1 = (x0 + 1) & kSlideMask, y1 = (y0 + 1) & kSlideMask;
    // Returns a byte, but the subtractions below promote to int, so a falling edge gives a proper
    // negative difference.
    auto at = [&](int xx, int yy) { return px[(static_cast<std::size_t>(yy) * SimSlideSize + xx) * 3 + c]; };
    const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * ax;
    const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * ax;
    return top + (bottom - top) * ay;
}

// Colour of a mosaic site: 0 red, 1 green, 2 blue; [bayer code][row parity][column parity].
constexpr int kMosaic[4][2][2] = {
    {{1, 2}, {0, 1}}, // GBRG
    {{0, 1}, {1, 2}}, // RGGB
    {{2, 1}, {1, 0}}, // BGGR
    {{1, 0}, {2, 1}}, // GRBG
};

// Writes the sample of colour `rgb` (0..1) for image pixel (x, y).
struct Writer {
    // Holds references, so the geometry and the output must outlive the writer, and the output
    // must already have width x height elements.
    const SimFrameGeometry& geo;
    double scale;
    std::uint32_t maxValue;
    std::vector<std::uint16_t>& out;
    int Site(std::uint32_t x, std::uint32_t y) const
    {
        // Parity is that of the image pixel, not the sensor position, so moving the crop origin
        // does not change the mosaic's phase. A negative bayer code means mono and gives -1.
        return geo.bayer >= 0 ? kMosaic[geo.bayer & 3][y & 1][x & 1] : -1;
    }
    void Put(std::uint32_t x, std::uint32_t y, double value)
    {
        // Light above full scale saturates at maxValue instead of wrapping. maxValue itself has to
        // fit in 16 bits.
        out[static_cast<std::size_t>(y) * geo.width + x] =
            static_cast<std::uint16_t>(std::clamp(value * scale, 0.0, static_cast<double>(maxValue)));
    }
};

void RenderSlide(const SimScene& scene, const SimFrameGeometry& geo, std::uint64_t index, Writer& w)
{
    const bool focus = scene.kind == SimSceneKind::FocusSlide;
    // Blurred levels are requested only for the focus scene; a panning scene never indexes past
    // level 0.
    const auto slide = SlideFor(scene.seed, focus);
    double px = 0, py = 0;
    // The focus scene stands still unless it is given a path.
    if (!focus || !scene.path.empty()) SimScenePanPosition(scene, index, &px, &py);
    const double f = focus ? SimSceneFocus(index) : 0.0;
    for (std::uint32_t y = 0; y < geo.height; ++y)
        for (std::uint32_t x = 0; x < geo.width; ++x) {
            // One image pixel covers one slide pixel. Adding the crop origin makes a cropped frame
            // show the matching part of the full view.
            const double sx = px + geo.originX + x, sy = py + geo.originY + y;
            const int site = w.Site(x, y);
            // A mosaic pixel samples just its own colour, while a mono pixel takes a weighted
            // luminance of all three.
            auto level = [&](const std::vector<std::uint8_t>& lv) {
                if (site >= 0) return Sample(lv, sx, sy, site) / 255.0;
                return (0.299 * Sample(lv, sx, sy, 0) + 0.587 * Sample(lv, sx, sy, 1) + 0.114 * Sample(lv, sx, sy, 2)) /
                       255.0;
            };
            if (!focus) {
                w.Put(x, y, level(slide->levels[0]));
                continue;
            }
            // Out of focus by the distance between the region's depth and the focus.
            const double blur = std::abs(SimSceneDepth(x, geo.width) - f) * (kBlurLevels - 1);
            // Capped so that k + 1 stays a valid level: the largest blur, 3, becomes k = 2 with a
            // = 1, which is purely level 3. A depth of 1 with focus 0.5 gives blur 1.5, an equal
            // mix of levels 1 and 2.
            const int k = std::min(static_cast<int>(blur), kBlurLevels - 2);
            const double a = blur - k;
            w.Put(x, y, level(slide->levels[k]) * (1 - a) + level(slide->levels[k + 1]) * a);
        }
}

void RenderStars(const SimScene& scene, const SimFrameGeometry& geo, std::uint64_t index, Writer& w)
{
    constexpr int kCell = 48;
    constexpr float kSky = 0.05f;
    // Each pixel's own colour only (its mosaic site, or grey).
    std::vector<float> image(static_cast<std::size_t>(geo.width) * geo.height, kSky);
    double dx = 0, dy = 0;
    SimSceneStarDrift(index, &dx, &dy);
    // Sensor area of the frame in the field's own coordinates, with room for a star's halo.
    const double x0 = geo.originX - dx - 8, y0 = geo.originY - dy - 8;
    // The margin of 8 on either side matches the widest halo: sigma is at most 2.0 and the reach
    // below is 4 sigma. A larger sigma needs a larger margin, or stars would pop in at the edges.
    const double x1 = x0 + geo.width + 16, y1 = y0 + geo.height + 16;
    for (long long cy = static_cast<long long>(std::floor(y0 / kCell)); cy * kCell < y1; ++cy)
        for (long long cx = static_cast<long long>(std::floor(x0 / kCell)); cx * kCell < x1; ++cx) {
            // Cell numbers may be negative; the cast wraps them to distinct hash inputs. As a star
            // depends only on its cell and the seed, it stays the same star from frame to frame
            // while the drift moves it.
            const auto ux = static_cast<std::uint32_t>(cx), uy = static_cast<std::uint32_t>(cy);
            // About two cells in five hold a star, and none holds more than one.
            if (Unit(Hash(scene.seed, 20, ux, uy)) > 0.4) continue;
            const double fx = cx * kCell + 4 + Unit(Hash(scene.seed, 21, ux, uy)) * (kCell - 8);
            const double fy = cy * kCell + 4 + Unit(Hash(scene.seed, 22, ux, uy)) * (kCell - 8);
            // The cube favours faint stars: a draw of 0.5 gives a peak of only about 0.26.
            const double peak = 0.15 + 0.85 * std::pow(Unit(Hash(scene.seed, 23, ux, uy)), 3.0);
            const double sigma = 0.9 + 1.1 * Unit(Hash(scene.seed, 24, ux, uy));
            const double tint = Unit(Hash(scene.seed, 25, ux, uy)) - 0.5;
            // Entry 3 is the grey value for mono, made with the same luminance weights as the
            // slide scenes.
            const double colour[4] = {1.0 + 0.3 * tint, 1.0, 1.0 - 0.3 * tint,
                                      0.299 * (1.0 + 0.3 * tint) + 0.587 + 0.114 * (1.0 - 0.3 * tint)};
            // Its centre in image pixels.
            const double ix = fx + dx - geo.originX, iy = fy + dy - geo.originY;
            const int reach = static_cast<int>(std::ceil(4 * sigma));
            for (int yy = static_cast<int>(iy) - reach; yy <= static_cast<int>(iy) + reach; ++yy) {
                if (yy < 0 || yy >= static_cast<int>(geo.height)) continue;
                for (int xx = static_cast<int>(ix) - reach; xx <= static_cast<int>(ix) + reach; ++xx) {
                    if (xx < 0 || xx >= static_cast<int>(geo.width)) continue;
                    const double d2 = (xx - ix) * (xx - ix) + (yy - iy) * (yy - iy);
                    const int site = w.Site(static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yy));
                    // Adds to the sky, so overlapping halos sum up. The floats may exceed 1 here;
                    // clipping waits until Put.
                    image[static_cast<std::size_t>(yy) * geo.width + xx] +=
                        static_cast<float>(peak * std::exp(-d2 / (2 * sigma * sigma)) * colour[site >= 0 ? site : 3]);
                }
            }
        }
    for (std::uint32_t y = 0; y < geo.height; ++y)
        for (std::uint32_t x = 0; x < geo.width; ++x) w.Put(x, y, image[static_cast<std::size_t>(y) * geo.width + x]);
}

void RenderPlanet(const SimScene& scene, const SimFrameGeometry& geo, std::uint64_t index, Writer& w)
{
    double jx = 0, jy = 0;
    SimScenePlanetJitter(scene.seed, index, &jx, &jy);
    const double cx = geo.width / 2.0 + jx, cy = geo.height / 2.0 + jy;
    // The disc is a fifth of the shorter side and is centred on the frame, not the sensor, so the
    // crop origin has no effect. A 1000 x 800 frame gives a radius of 160.
    const double radius = std::max(4.0, std::min(geo.width, geo.height) / 5.0);
    const double colour[3] = {1.0, 0.82, 0.58};
    const double phase = Unit(Hash(scene.seed, 30, 0, 0)) * 6.283;
    for (std::uint32_t y = 0; y < geo.height; ++y)
        for (std::uint32_t x = 0; x < geo.width; ++x) {
            // Offsets are measured from pixel centres in units of the radius, so r = 1 is the limb
            // whatever the frame size.
            const double ux = (x + 0.5 - cx) / radius, uy = (y + 0.5 - cy) / radius;
            const double r = std::sqrt(ux * ux + uy * uy);
            // Edge coverage over about one pixel, limb darkening and cloud bands inside.
            const double cover = std::clamp((1.0 - r) * radius + 0.5, 0.0, 1.0);
            double v = 0.02;
            if (cover > 0) {
                // Cosine of the angle between the surface and the line of sight. Pixels just
                // outside the limb still have partial coverage, so r is capped at 1 to keep the
                // root's argument from going negative.
                const double mu = std::sqrt(std::max(0.0, 1.0 - std::min(r, 1.0) * std::min(r, 1.0)));
                const double bands = 1.0 + 0.18 * std::sin(uy * 11.0 + phase) + 0.08 * std::sin(uy * 29.0 + ux * 2.0);
                v = 0.02 + cover * 0.8 * (0.35 + 0.65 * mu) * bands;
            }
            const int site = w.Site(x, y);
            // Only the light above the 0.02 background is tinted, so the sky stays neutral.
            const double tinted = site >= 0 ? (v > 0.02 ? 0.02 + (v - 0.02) * colour[site] : v)
                                            : (v > 0.02 ? 0.02 + (v - 0.02) * 0.86 : v);
            w.Put(x, y, tinted);
        }
}

void RenderMark(const SimFrameGeometry& geo, Writer& w)
{
    // Indexed by SimMarkPart's result, so the rows must stay in the order of its codes:
    // background, white, red, blue.
    static const double colours[4][3] = {{0, 0, 0}, {1.0, 1.0, 1.0}, {1.0, 0.1, 0.1}, {0.1, 0.1, 1.0}};
    for (std::uint32_t y = 0; y < geo.height; ++y) {
        // The sensor's first row is the picture's bottom row.
        const double v = (geo.height - 1 - y + 0.5) / geo.height;
        for (std::uint32_t x = 0; x < geo.width; ++x) {
            const int part = SimMarkPart((x + 0.5) / geo.width, v);
            const int site = w.Site(x, y);
            const double* c = colours[part];
            const double lit = site >= 0 ? c[site] : 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
            w.Put(x, y, 0.06 + 0.8 * lit);
        }
    }
}

} // namespace

// Maps a point, as fractions of the picture with y running down from the top, to a part of an
// F-like shape. The shape has no symmetry, so a flipped or rotated image can be told from an
// upright one.
int SimMarkPart(double x, double y)
{
    // Tested first because this bar overlaps the upright: (0.35, 0.25) lies in both and counts as
    // part 2.
    if (x >= 0.30 && x < 0.70 && y >= 0.20 && y < 0.30) return 2;
    if (x >= 0.30 && x < 0.40 && y >= 0.20 && y < 0.80) return 1;
    if (x >= 0.40 && x < 0.58 && y >= 0.45 && y < 0.53) return 3;
    return 0;
}

std::optional<SimScene> ParseSimScene(const std::string& text)
{
    // Without a colon, find returns npos and substr yields the whole text, so a bare name is
    // accepted and keeps the default seed.
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    SimScene scene;
    if (name == "pan")
        scene.kind = SimSceneKind::PanningSlide;
    else if (name == "focus")
        scene.kind = SimSceneKind::FocusSlide;
    else if (name == "stars")
        scene.kind = SimSceneKind::StarField;
    else if (name == "planet")
        scene.kind = SimSceneKind::Planet;
    else if (name == "mark")
        scene.kind = SimSceneKind::Mark;
    else
        return std::nullopt;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        // Nine digits at most stay below 2^32 and contain nothing stoul could reject, so the
        // conversion cannot throw. A colon with nothing after it, as in "pan:", is refused.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        scene.seed = static_cast<std::uint32_t>(std::stoul(digits));
    }
    return scene;
}

// Uses the renderer's own sampling of the sharp level, so it gives the colour before scaling and
// mosaic. The coordinates are slide positions: pan position plus crop origin plus image pixel.
void SimSlideColour(std::uint32_t seed, double x, double y, double rgb[3])
{
    const auto slide = SlideFor(seed, false);
    for (int c = 0; c < 3; ++c) rgb[c] = Sample(slide->levels[0], x, y, c) / 255.0;
}

void SimScenePanPosition(const SimScene& scene, std::uint64_t index, double* x, double* y)
{
    // The default loop: 240 frames left at 5.25 px a frame, 40 down at 2.5, back right and up.
    static const std::vector<SimPathPoint> loop = {
        {0, 0, 0}, {240, -1260, 0}, {280, -1260, 100}, {520, 0, 100}, {560, 0, 0}};
    // Points must be in ascending frame order. A path given by the scene does not repeat: it holds
    // its first point before the start and its last after the end.
    const std::vector<SimPathPoint>& path = scene.path.empty() ? loop : scene.path;
    double t = static_cast<double>(index);
    // Only the built-in loop wraps; its first and last points coincide, so frame 560 continues as
    // frame 0 without a jump.
    if (scene.path.empty()) t = std::fmod(t, loop.back().frame);
    if (t <= path.front().frame) {
        *x = path.front().x;
        *y = path.front().y;
        return;
    }
    // Takes the first segment whose end has not been passed. Frame 260 falls in the one from 240
    // to 280, so u = 0.5 and the position is (-1260, 50).
    for (std::size_t i = 1; i < path.size(); ++i)
        if (t <= path[i].frame) {
            const SimPathPoint& a = path[i - 1];
            const SimPathPoint& b = path[i];
            const double u = b.frame > a.frame ? (t - a.frame) / (b.frame - a.frame) : 1.0;
            *x = a.x + (b.x - a.x) * u;
            *y = a.y + (b.y - a.y) * u;
            return;
        }
    *x = path.back().x;
    *y = path.back().y;
}

double SimSceneFocus(std::uint64_t index)
{
    // Steps through the four depths and back; it rests 8 frames on each and moves over 4.
    static const double stops[] = {0.0, 1.0 / 3, 2.0 / 3, 1.0, 2.0 / 3, 1.0 / 3};
    constexpr std::uint64_t kRest = 8, kMove = 4, kStep = kRest + kMove;
    const std::uint64_t n = std::size(stops);
    // The six stops of 12 frames repeat every 72 frames, and the modulo on step + 1 below leads
    // the last stop back to the first.
    const std::uint64_t step = (index / kStep) % n, within = index % kStep;
    const double from = stops[step], to = stops[(step + 1) % n];
    if (within < kRest) return from;
    // The + 1 makes the move start at once and arrive on its last frame: frames 8 to 11 lie at
    // 1/4, 1/2, 3/4 and all of the way, so frame 9 is at focus 1/6.
    return from + (to - from) * static_cast<double>(within - kRest + 1) / kMove;
}

double SimSceneDepth(std::uint32_t x, std::uint32_t width)
{
    if (width == 0) return 0.0;
    // Four equal vertical bands with depths 0, 1/3, 2/3 and 1: at width 1000, x = 250 opens the
    // second. The product is taken in 64 bits so a large x cannot overflow, and the cap covers x
    // at or beyond the width.
    const std::uint32_t band = std::min<std::uint32_t>(3, static_cast<std::uint32_t>(std::uint64_t{x} * 4 / width));
    return band / 3.0;
}

// The drift grows without wrapping, reaching (15, 8) pixels at frame 100; RenderStars finds new
// cells wherever it leads.
void SimSceneStarDrift(std::uint64_t index, double* dx, double* dy)
{
    *dx = 0.15 * static_cast<double>(index);
    *dy = 0.08 * static_cast<double>(index);
}

void SimScenePlanetJitter(std::uint32_t seed, std::uint64_t index, double* dx, double* dy)
{
    // Offsets are drawn anew for each frame within -4..4 pixels, so consecutive frames jump
    // instead of drifting. Only the low 32 bits of the index count.
    const auto i = static_cast<std::uint32_t>(index);
    *dx = (Unit(Hash(seed, 31, i, 0)) - 0.5) * 8.0;
    *dy = (Unit(Hash(seed, 32, i, 0)) - 0.5) * 8.0;
}

void RenderSimScene(const SimScene& scene, const SimFrameGeometry& geo, std::uint64_t index, double level,
                    std::uint32_t maxValue, std::vector<std::uint16_t>& out)
{
    // Sizing comes before the early return, so the caller's old contents are replaced even for an
    // empty frame. The return then keeps the renderers from dividing by a zero width or height.
    out.assign(static_cast<std::size_t>(geo.width) * geo.height, 0);
    if (geo.width == 0 || geo.height == 0) return;
    // A scene value of 1 becomes level x maxValue: level 0.5 with 4095 gives 2047 after
    // truncation. Levels above 1 drive bright parts into saturation.
    Writer w{geo, level * maxValue, maxValue, out};
    switch (scene.kind) {
    case SimSceneKind::PanningSlide:
    case SimSceneKind::FocusSlide:
        RenderSlide(scene, geo, index, w);
        break;
    case SimSceneKind::StarField:
        RenderStars(scene, geo, index, w);
        break;
    case SimSceneKind::Planet:
        RenderPlanet(scene, geo, index, w);
        break;
    case SimSceneKind::Mark:
        RenderMark(geo, w);
        break;
    // Nothing is drawn for this kind; the samples stay zero.
    case SimSceneKind::Pattern:
        break;
    }
}

} // namespace usbdev
