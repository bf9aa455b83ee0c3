// Registration of the stripe engine's frames before fusion: brightness equalisation to the
// last frame, a coarse-to-fine search of every neighbouring pair on 2 x 2 reductions, and
// the warps that bring every frame into the last frame's geometry.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compose/EdfEngine.h"

namespace {

// Pool ids of the alignment's work planes.
constexpr int kReferenceChain = 513; // reductions of frame v - 1
// Swaps roles with the reference plane after every pair, so the ids name the planes' first use
// only.
constexpr int kFrameChain = 514;     // reductions of frame v
// The two uses do not overlap in time: the angle search is finished for all pairs before the first
// warp starts.
constexpr int kWork = 515;           // turned preview, later the copy a warp reads
constexpr int kTurnedChain = 516;    // reductions of the turned preview

constexpr double kPi = 3.14159265358979323846;

// Channels 0 to 2 are the low three bytes. The top byte holds the pixel's flags and takes no part
// in the colour arithmetic.
std::uint32_t Channel(std::uint32_t px, int c) { return (px >> (8 * c)) & 0xFF; }

// The clamped source index of a target index for a shift and scale about the centre.
int SourceIndex(int i, int shift, double inverse, int size, int lo, int hi)
{
    // The added 0.5 makes the cast round to the nearest index. With size 100, shift 3 and inverse
    // 1, index 60 gives (60 - 3 - 50) + 50 + 0.5 = 57.5, hence 57.
    const double v = (i - shift - size / 2) * inverse + size / 2 + 0.5;
    return std::clamp(static_cast<int>(v), lo, hi);
}

} // namespace

// p -> (m00 x + m01 y + tx, m10 x + m11 y + ty).
struct EdfEngine::Affine {
    // The default is the identity, which Align relies on when it starts its chain of maps at the
    // last frame.
    double m00 = 1, m01 = 0, m10 = 0, m11 = 1, tx = 0, ty = 0;
    void Apply(double x, double y, double& ox, double& oy) const
    {
        ox = m00 * x + m01 * y + tx;
        oy = m10 * x + m11 * y + ty;
    }
    // This after `inner`.
    Affine After(const Affine& inner) const
    {
        // The inner translation passes through this matrix before this one's own is added. An
        // inner shift of 3 under a scale of 2 and an outer shift of 1 gives 2 * 3 + 1 = 7.
        Affine r;
        r.m00 = m00 * inner.m00 + m01 * inner.m10;
        r.m01 = m00 * inner.m01 + m01 * inner.m11;
        r.m10 = m10 * inner.m00 + m11 * inner.m10;
        r.m11 = m10 * inner.m01 + m11 * inner.m11;
        r.tx = m00 * inner.tx + m01 * inner.ty + tx;
        r.ty = m10 * inner.tx + m11 * inner.ty + ty;
        return r;
    }
    // The maps built in Align are a rotation times a scale s, whose determinant is s squared, so
    // the root gives s back whatever the angle.
    double Scale() const { return std::sqrt(std::fabs(m00 * m11 - m01 * m10)); }
};

namespace {

// The sampling grid of the difference measure for one candidate: the column map, the sampled
// rows and columns, and the sum over a share of the sampled rows.
struct MeasureGrid {
    // Both views are held by reference, so they must outlive the grid.
    const EdfPlaneView& frame;
    const EdfPlaneView& reference;
    int dy;
    double inverse;
    std::int64_t radius2;
    // Members are initialised in declaration order, and d, the steps and `rows` are computed from
    // n, m and rowStep; moving a declaration can make them read an unset value. For m = 480 the
    // step is 2, the first row 15 and the count 225, so the last sampled row is 463.
    int n, m, d, rowStep, columnStep, firstRow, rows;
    std::vector<int> columns;

    MeasureGrid(const EdfPlaneView& f, const EdfPlaneView& r, int dx, int dyShift, double scale, std::int64_t disc)
        : frame(f), reference(r), dy(dyShift), inverse(1.0 / scale), radius2(disc), n(r.width), m(r.height),
          d(n - n / 32), rowStep(std::max(2, m / 1000)), columnStep(std::max(2, n / 1000)), firstRow(m / 32),
          rows(std::max(0, (m - m / 32 - m / 32 + rowStep - 1) / rowStep)), columns(static_cast<std::size_t>(n))
    {
        // The column map is the same for every row, so it is worked out once per candidate. For n
        // = 640, d is 620 and the source columns are held within 38 to 581.
        for (int i = 0; i < n; ++i)
            columns[static_cast<std::size_t>(i)] = SourceIndex(i, dx, inverse, n, d / 16, d * 15 / 16);
    }
    static bool OutOfRange(int n, int m, int dx, int dy, double scale)
    {
        const double inverse = 1.0 / scale;
        // Shifts may reach an eighth of the size, 80 for a width of 640. The scale test is written
        // as a negated range so that a NaN is rejected as well.
        return std::abs(dx) > n / 8 || std::abs(dy) > m / 8 || !(inverse >= 0.95 && inverse <= 1.05);
    }
    // Adds up the sampled rows first, first + step and so on. Shares with the same step and
    // different starts do not overlap, which lets workers run them side by side.
    std::uint64_t Sum(int first, int step) const
    {
        std::uint64_t sum = 0;
        for (int i = first; i < rows; i += step) {
            const int y = firstRow + i * rowStep;
            const int r = SourceIndex(y, dy, inverse, m, m / 16, m * 15 / 16);
            const std::uint32_t* f = frame.pixels + static_cast<std::size_t>(r) * frame.stride;
            const std::uint32_t* g = reference.pixels + static_cast<std::size_t>(y) * reference.stride;
            const std::int64_t ry = static_cast<std::int64_t>(y - m / 2) * (y - m / 2);
            for (int x = n / 32; x < d; x += columnStep) {
                // The disc lies about the centre of the reference, not of the shifted frame, so
                // shift and scale do not change which pixels count. A negative radius2 turns the
                // test off.
                if (radius2 >= 0 && ry + static_cast<std::int64_t>(x - n / 2) * (x - n / 2) > radius2) continue;
                const std::uint32_t a = f[columns[static_cast<std::size_t>(x)]], b = g[x];
                for (int c = 0; c < 3; ++c) {
                    const int e = static_cast<int>(Channel(a, c)) - static_cast<int>(Channel(b, c));
                    // The shift is applied to each square before adding, so small noise drops out:
                    // a difference of 3 gives 9 >> 4 = 0, one of 4 gives 1 and one of 10 gives 6.
                    sum += static_cast<std::uint64_t>(e * e) >> 4;
                }
            }
        }
        return sum;
    }
};

} // namespace

std::uint64_t EdfAlignMeasure(const EdfPlaneView& frame, const EdfPlaneView& reference, int dx, int dy, double scale,
                              std::int64_t radius2)
{
    if (MeasureGrid::OutOfRange(reference.width, reference.height, dx, dy, scale)) return kEdfAlignPenalty;
    // A single share that starts at 0 with step 1 covers every sampled row, so the result equals
    // that of EdfEngine::Measure for the same arguments.
    return MeasureGrid(frame, reference, dx, dy, scale, radius2).Sum(0, 1);
}

std::uint64_t EdfEngine::Measure(const EdfPlaneView& frame, const EdfPlaneView& reference, int dx, int dy, double scale,
                                 std::int64_t radius2)
{
    if (MeasureGrid::OutOfRange(reference.width, reference.height, dx, dy, scale)) return kEdfAlignPenalty;
    const MeasureGrid grid(frame, reference, dx, dy, scale, radius2);
    // Each worker sums its own share of the rows; the total does not depend on the shares.
    std::array<std::uint64_t, 4> partial{};
    // The share's start index picks its slot, so Dispatch must not split the work into more than
    // four shares. Separate slots spare the workers a lock.
    Dispatch(grid.rows, [&](int first, int step) { partial[static_cast<std::size_t>(first)] = grid.Sum(first, step); });
    return partial[0] + partial[1] + partial[2] + partial[3];
}

// Sums the channels on a sparse grid in every frame, then scales each frame so that its sums match
// the last frame's. The sums are all taken before any pixel changes.
int EdfEngine::Equalise()
{
    const int count = m_frameCount;
    std::vector<std::array<std::int64_t, 3>> sums(static_cast<std::size_t>(count));
    // Gives about a hundred samples per axis at most; a width of 640 has step 7 and 92 columns.
    // The added 1 keeps the step above zero for small frames.
    const int columnStep = m_pw / 100 + 1, rowStep = m_ph / 100 + 1;
    for (int f = 0; f < count; ++f) {
        const auto* frame = static_cast<const std::uint32_t*>(m_pool.Acquire(f));
        if (!frame) return EdfCodeOutOfMemory;
        std::array<std::int64_t, 3> s{};
        for (int y = 0; y < m_ph; y += rowStep)
            for (int x = 0; x < m_pw; x += columnStep) {
                const std::uint32_t px = frame[static_cast<std::size_t>(y) * m_pw + x];
                for (int c = 0; c < 3; ++c) s[static_cast<std::size_t>(c)] += Channel(px, c);
            }
        for (auto& v : s)
            if (v == 0) v = 1;
        sums[static_cast<std::size_t>(f)] = s;
        m_pool.ReleaseKeep(f);
    }
    // The last frame is its own target, so its gains come out as exactly 64 and its pixels keep
    // their values.
    const std::array<std::int64_t, 3> target = sums.back();
    for (int f = 0; f < count; ++f) {
        if (!Running()) return EdfCodeCancelled;
        std::array<std::int64_t, 3> gain{};
        std::array<std::array<std::uint8_t, 256>, 3> table{};
        for (int c = 0; c < 3; ++c) {
            // Gains are in 1/64 and rounded down. A target of 12000 over a sum of 10000 gives 76,
            // and a channel value of 100 then becomes 118.
            gain[static_cast<std::size_t>(c)] = target[static_cast<std::size_t>(c)] * 64 /
                                                sums[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)];
            for (int v = 0; v < 256; ++v)
                table[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] =
                    static_cast<std::uint8_t>(std::min<std::int64_t>(v * gain[static_cast<std::size_t>(c)] / 64, 255));
        }
        auto* frame = static_cast<std::uint32_t*>(m_pool.Acquire(f));
        if (!frame) return EdfCodeOutOfMemory;
        Dispatch(m_ph, [&](int first, int step) {
            for (int y = first; y < m_ph; y += step) {
                std::uint32_t* row = frame + static_cast<std::size_t>(y) * m_pw;
                for (int x = 0; x < m_pw; ++x) {
                    const std::uint32_t px = row[x];
                    std::array<std::int64_t, 3> t{};
                    bool saturated = false;
                    // The table already caps at 255, so a product of exactly 255 and one far above
                    // it look alike here; both take the exact path below.
                    for (int c = 0; c < 3; ++c) {
                        t[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(c)][Channel(px, c)];
                        saturated = saturated || t[static_cast<std::size_t>(c)] == 255;
                    }
                    if (saturated) {
                        // Keep the hue: the largest product becomes 255.
                        std::int64_t top = 1;
                        for (int c = 0; c < 3; ++c) {
                            t[static_cast<std::size_t>(c)] = Channel(px, c) * gain[static_cast<std::size_t>(c)] / 64;
                            top = std::max(top, t[static_cast<std::size_t>(c)]);
                        }
                        // With gains of 128, the pixel 200, 100, 50 gives 400, 200, 100 and so
                        // becomes 255, 127, 63. Cutting each channel alone would give 255, 200,
                        // 100 and shift the colour.
                        for (auto& v : t) v = std::min<std::int64_t>(v * 255 / top, 255);
                    }
                    row[x] = (px & 0xFF000000u) | static_cast<std::uint32_t>(t[0]) |
                             (static_cast<std::uint32_t>(t[1]) << 8) | (static_cast<std::uint32_t>(t[2]) << 16);
                }
            }
        });
        m_pool.ReleaseKeep(f);
    }
    return 0;
}

// Level 0 is a view of the frame itself, not a copy, so the chain is usable only while the frame
// is held and `store` is not written again.
std::vector<EdfPlaneView> EdfEngine::ReduceChain(const std::uint32_t* frame, std::uint32_t* store)
{
    // The reductions lie one after another in `store`; together they take less than a third
    // of a frame buffer.
    std::vector<EdfPlaneView> chain{{frame, m_pw, m_ph, m_pw}};
    std::size_t used = 0;
    // Halving goes on while both sides are at least 33. A 640 x 480 frame gives 320 x 240, 160 x
    // 120, 80 x 60 and 40 x 30, five levels with the frame itself.
    while (chain.back().width >= 33 && chain.back().height >= 33) {
        const EdfPlaneView from = chain.back();
        EdfPlaneView to{store + used, from.width / 2, from.height / 2, from.width / 2};
        auto* out = const_cast<std::uint32_t*>(to.pixels);
        Dispatch(to.height, [&](int first, int step) {
            for (int y = first; y < to.height; y += step) {
                const std::uint32_t* a = from.pixels + static_cast<std::size_t>(2 * y) * from.stride;
                const std::uint32_t* b = a + from.stride;
                std::uint32_t* row = out + static_cast<std::size_t>(y) * to.stride;
                // With an odd width or height the last column or row of the larger level has no
                // partner and is left out.
                for (int x = 0; x < to.width; ++x) {
                    std::uint32_t px = 0;
                    for (int c = 0; c < 3; ++c) {
                        const std::uint32_t s = Channel(a[2 * x], c) + Channel(a[2 * x + 1], c) + Channel(b[2 * x], c) +
                                                Channel(b[2 * x + 1], c);
                        // Adding 2 before the shift rounds the mean: 1 + 2 + 2 + 2 = 7 gives 2,
                        // not 1. The flag byte of the reductions stays zero.
                        px |= ((s + 2) >> 2) << (8 * c);
                    }
                    row[x] = px;
                }
            }
        });
        used += static_cast<std::size_t>(to.width) * to.height;
        chain.push_back(to);
    }
    return chain;
}

bool EdfEngine::SearchPair(const std::vector<EdfPlaneView>& frame, const std::vector<EdfPlaneView>& reference,
                           bool disc, EdfPairTransform& found, std::uint64_t& measure)
{
    // Searches from the smallest level to the full frame, each level refining the result of the
    // one before. Both chains need the same number of levels. On cancellation `found` and
    // `measure` are left as they were.
    int dx = 0, dy = 0;
    double s = 1;
    std::uint64_t best = kEdfAlignPenalty;
    const int top = static_cast<int>(reference.size()) - 1;
    for (int lv = top; lv >= 0; --lv) {
        if (!Running()) return false;
        if (lv < top) {
            // A shift counts pixels of its level, so it doubles on the next larger one; 3 pixels
            // become 6. The scale is a ratio and carries over unchanged.
            dx *= 2;
            dy *= 2;
        }
        const EdfPlaneView& f = frame[static_cast<std::size_t>(lv)];
        const EdfPlaneView& r = reference[static_cast<std::size_t>(lv)];
        std::int64_t radius2 = -1;
        if (disc) {
            // For 1920 x 480 the radius is 210. The disc leaves out the corners, where a turned
            // preview holds pixels wrapped in from the opposite side.
            const std::int64_t radius = std::min(r.width, r.height) * 7 / 16;
            radius2 = radius * radius;
        }
        auto measureOf = [&](int x, int y, double scale) { return Measure(f, r, x, y, scale, radius2); };
        // Sums of different levels cover different numbers of samples and cannot be compared, so
        // the best value is measured anew on each level.
        best = measureOf(dx, dy, s);
        const int side = std::max(r.width, r.height);
        // One step of the scale moves the outer edge by a pixel: for a side of 640, q is 2 / 640 =
        // 0.003125, and half the side times q is 1.
        const double q = static_cast<double>(side + 2) / side - 1;
        // Shifts, then the scale up and down, until a whole round finds nothing better.
        for (bool improved = true; improved;) {
            improved = false;
            for (bool moved = true; moved;) {
                moved = false;
                // The four candidates are fixed when the pass begins. An accepted move does not
                // shift the remaining ones, so the pass ends on the best neighbour of its starting
                // point.
                for (const auto& [cx, cy] :
                     {std::pair{dx - 1, dy}, std::pair{dx + 1, dy}, std::pair{dx, dy - 1}, std::pair{dx, dy + 1}}) {
                    const std::uint64_t v = measureOf(cx, cy, s);
                    // The comparison is strict. Equal values do not count as progress, and since
                    // `best` falls with every accepted step the loops must end.
                    if (v < best) {
                        best = v;
                        dx = cx;
                        dy = cy;
                        moved = improved = true;
                    }
                }
            }
            bool up = false;
            for (std::uint64_t v; (v = measureOf(dx, dy, s + q)) < best;) {
                best = v;
                s += q;
                up = improved = true;
            }
            // Smaller scales are tried only if no larger one helped in this round, as a step back
            // would return to a scale already measured.
            if (!up)
                for (std::uint64_t v; (v = measureOf(dx, dy, s - q)) < best;) {
                    best = v;
                    s -= q;
                    improved = true;
                }
            if (!Running()) return false;
        }
    }
    found.dx = dx;
    found.dy = dy;
    found.scale = s;
    found.levels = top + 1;
    // This is the sum of level 0, the full frame, so results for different angles can be compared
    // with each other.
    measure = best;
    return true;
}

void EdfEngine::RotatePreview(const std::uint32_t* frame, std::uint32_t* out, double radians)
{
    // Nearest neighbour with 11-bit fixed-point sine and cosine; the plane wraps around.
    const int cs = static_cast<int>(std::lround(std::cos(radians) * 2048));
    const int sn = static_cast<int>(std::lround(std::sin(radians) * 2048));
    const int cx = m_pw / 2, cy = m_ph / 2;
    Dispatch(m_ph, [&](int first, int step) {
        for (int y = first; y < m_ph; y += step) {
            std::uint32_t* row = out + static_cast<std::size_t>(y) * m_pw;
            const std::int64_t ry = y - cy;
            for (int x = 0; x < m_pw; ++x) {
                const std::int64_t rx = x - cx;
                // The loop runs over target pixels and looks up the source of each, so the turned
                // plane has no holes.
                std::int64_t sx = ((rx * cs - ry * sn + 1024) >> 11) + cx;
                std::int64_t sy = ((rx * sn + ry * cs + 1024) >> 11) + cy;
                // The remainder of a negative number is negative in C++, so the size is added
                // before the second remainder: column -3 of 640 becomes 637.
                sx = ((sx % m_pw) + m_pw) % m_pw;
                sy = ((sy % m_ph) + m_ph) % m_ph;
                row[x] = frame[static_cast<std::size_t>(sy) * m_pw + static_cast<std::size_t>(sx)];
            }
        }
    });
}

void EdfEngine::WarpShiftScale(std::uint32_t* frame, const std::uint32_t* source, const Affine& map)
{
    // A table per axis: the source index, its fraction in 1/2048 and whether it was clamped;
    // clamped rows and columns move the image rectangle inwards.
    struct Entry {
        int index = 0, fraction = 0;
        bool clamped = false;
    };
    // Limits are inclusive. The tables are built for the old rectangle while `now` gathers the new
    // one, so every pixel of the old rectangle still gets a value and a flag.
    const Rect old = m_rect;
    Rect now = m_rect;
    auto table = [](int lo, int hi, double scale, double shift, int& newLo, int& newHi) {
        std::vector<Entry> t(static_cast<std::size_t>(hi - lo + 1));
        for (int i = lo; i <= hi; ++i) {
            const double g = scale * i + shift;
            Entry& e = t[static_cast<std::size_t>(i - lo)];
            if (g < lo) {
                e = {lo, 0, true};
                // Each clamped index pushes the edge past itself. With a low edge of 0, scale 1
                // and shift -5, indices 0 to 4 are clamped and the new edge is 5.
                newLo = std::max(newLo, i + 1);
            } else if (g > hi) {
                e = {hi, 0, true};
                newHi = std::min(newHi, i - 1);
            } else {
                e.index = static_cast<int>(std::floor(g));
                // At the upper edge the fraction is forced to 0, so the blend does not reach for a
                // pixel beyond the rectangle.
                e.fraction = e.index == hi ? 0 : static_cast<int>((g - e.index) * 2048);
            }
        }
        return t;
    };
    // Just the diagonal and the shifts of the map are used, so this warp suits maps without
    // rotation, the ones mode 1 produces.
    const std::vector<Entry> rows = table(old.top, old.bottom, map.m11, map.ty, now.top, now.bottom);
    const std::vector<Entry> columns = table(old.left, old.right, map.m00, map.tx, now.left, now.right);
    Dispatch(old.bottom - old.top + 1, [&](int first, int step) {
        for (int i = first; i <= old.bottom - old.top; i += step) {
            const Entry& ry = rows[static_cast<std::size_t>(i)];
            const std::int64_t fy = ry.fraction;
            const std::uint32_t* a = source + static_cast<std::size_t>(ry.index) * m_pw;
            // With a zero fraction both rows are the same one, which keeps the last row from
            // reading past the plane. Columns are handled alike below.
            const std::uint32_t* b = fy ? a + m_pw : a;
            std::uint32_t* out = frame + static_cast<std::size_t>(old.top + i) * m_pw;
            for (int j = 0; j <= old.right - old.left; ++j) {
                const Entry& cx = columns[static_cast<std::size_t>(j)];
                const std::int64_t fx = cx.fraction;
                const int c0 = cx.index, c1 = fx ? c0 + 1 : c0;
                // The four weights add up to 2048 * 2048 = 4194304, the divisor used below.
                const std::int64_t w00 = (2048 - fx) * (2048 - fy), w01 = fx * (2048 - fy), w10 = (2048 - fx) * fy,
                                   w11 = fx * fy;
                std::uint32_t px = 0;
                for (int c = 0; c < 3; ++c) {
                    std::int64_t v = (w00 * Channel(a[c0], c) + w01 * Channel(a[c1], c) + w10 * Channel(b[c0], c) +
                                      w11 * Channel(b[c1], c)) /
                                     4194304;
                    v = (v & 0x200) ? 0 : std::min<std::int64_t>(v, 255);
                    px |= static_cast<std::uint32_t>(v) << (8 * c);
                }
                // A flag on any of the contributing pixels passes to the result, so areas already
                // marked stay marked after resampling.
                std::uint32_t flag = (a[c0] | a[c1] | b[c0] | b[c1]) >> 24;
                if (ry.clamped || cx.clamped) flag |= kEdfFlagOutside;
                out[old.left + j] = px | (flag << 24);
            }
        }
    });
    // If the warp leaves no covered area, the old rectangle stays, so later steps do not have to
    // deal with an empty one.
    if (now.left <= now.right && now.top <= now.bottom) m_rect = now;
}

void EdfEngine::WarpRotate(std::uint32_t* frame, const std::uint32_t* source, const Affine& map)
{
    // Bilinear in double precision; sources outside the plane wrap around, sources outside the
    // image rectangle mark the pixel uncovered and push the rectangle inwards on their side.
    const Rect old = m_rect;
    const int rows = old.bottom - old.top + 1;
    // Each row records its own limits, so the workers share no variable; the rows are merged once
    // all of them are done.
    struct Push {
        int left = -1, right = std::numeric_limits<int>::max();
        bool top = false, bottom = false;
    };
    std::vector<Push> push(static_cast<std::size_t>(rows));
    auto wrap = [](std::int64_t v, int size) { return static_cast<std::size_t>(((v % size) + size) % size); };
    Dispatch(rows, [&](int first, int step) {
        for (int i = first; i < rows; i += step) {
            const int y = old.top + i;
            Push& p = push[static_cast<std::size_t>(i)];
            std::uint32_t* out = frame + static_cast<std::size_t>(y) * m_pw;
            for (int x = old.left; x <= old.right; ++x) {
                double sx = 0, sy = 0;
                map.Apply(x, y, sx, sy);
                // floor, unlike a cast, also rounds negative positions down, so the fractions stay
                // in 0 to 1: -0.25 gives pixel -1 and fraction 0.75.
                const double fx0 = std::floor(sx), fy0 = std::floor(sy);
                const double fx = sx - fx0, fy = sy - fy0;
                const std::int64_t ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
                const std::uint32_t* r0 = source + wrap(iy, m_ph) * m_pw;
                const std::uint32_t* r1 = source + wrap(iy + 1, m_ph) * m_pw;
                const std::uint32_t n[4] = {r0[wrap(ix, m_pw)], r0[wrap(ix + 1, m_pw)], r1[wrap(ix, m_pw)],
                                            r1[wrap(ix + 1, m_pw)]};
                const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                std::uint32_t px = 0, flag = 0;
                for (int c = 0; c < 3; ++c) {
                    double v = 0;
                    for (int k = 0; k < 4; ++k) v += w[k] * Channel(n[k], c);
                    px |= static_cast<std::uint32_t>(std::clamp(static_cast<int>(v + 0.5), 0, 255)) << (8 * c);
                }
                for (int k = 0; k < 4; ++k)
                    if (w[k] > 0) flag |= n[k] >> 24;
                bool uncovered = false;
                // A source left of the rectangle rules out this column and those before it: if it
                // happens at x = 7, the new left edge is at least 8.
                if (sx < old.left) uncovered = true, p.left = std::max(p.left, x + 1);
                if (sx > old.right) uncovered = true, p.right = std::min(p.right, x - 1);
                if (sy < old.top) uncovered = p.top = true;
                if (sy > old.bottom) uncovered = p.bottom = true;
                if (uncovered) flag |= kEdfFlagOutside;
                out[x] = px | (flag << 24);
            }
        }
    });
    Rect now = old;
    for (int i = 0; i < rows; ++i) {
        const Push& p = push[static_cast<std::size_t>(i)];
        now.left = std::max(now.left, p.left);
        now.right = std::min(now.right, p.right);
        // Unlike the columns, a miss above or below rules out the whole row, even if a single
        // pixel caused it.
        if (p.top) now.top = std::max(now.top, old.top + i + 1);
        if (p.bottom) now.bottom = std::min(now.bottom, old.top + i - 1);
    }
    if (now.left <= now.right && now.top <= now.bottom) m_rect = now;
}

// Mode 1 finds shift and scale, mode 2 a rotation as well; other modes only reset the result
// lists. Neighbouring pairs are measured first, then the pair maps are chained and the frames
// warped.
int EdfEngine::Align(int mode, int maxAngle)
{
    const int count = m_frameCount;
    // Entry v describes frame v against frame v - 1, so entry 0 keeps its defaults.
    m_pairs.assign(static_cast<std::size_t>(std::max(count, 0)), EdfPairTransform{});
    m_warped.assign(static_cast<std::size_t>(std::max(count, 0)), false);
    if (mode != 1 && mode != 2) return 0;
    if (count < 2) return Running() ? 0 : EdfCodeCancelled;
    // Must come before the search, because the measure compares raw channel values and would take
    // a brightness change for misalignment.
    if (const int rc = Equalise(); rc != 0) return rc;
    if (!Running()) return EdfCodeCancelled;

    // Work planes are released however the alignment ends.
    struct Planes {
        EdfBufferPool& pool;
        ~Planes()
        {
            for (int id : {kReferenceChain, kFrameChain, kWork, kTurnedChain})
                while (pool.Locks(id) > 0) pool.Release(id);
        }
    } planes{m_pool};
    auto* referenceStore = static_cast<std::uint32_t*>(m_pool.Acquire(kReferenceChain));
    auto* frameStore = static_cast<std::uint32_t*>(m_pool.Acquire(kFrameChain));
    auto* work = static_cast<std::uint32_t*>(m_pool.Acquire(kWork));
    // Mode 1 makes no turned previews; the alias merely keeps the null check below valid without
    // taking a fourth plane.
    auto* turnedStore = mode == 2 ? static_cast<std::uint32_t*>(m_pool.Acquire(kTurnedChain)) : frameStore;
    if (!referenceStore || !frameStore || !work || !turnedStore) return EdfCodeOutOfMemory;

    // The maximum angle in radians and the first step of the angle search.
    const double range = maxAngle * kPi / 18000.0;
    // `maxAngle` is in hundredths of a degree. A value of 500 means 5 degrees, a range of 0.0873
    // and a first step of 0.1012, so the first candidates lie outside the range and the step is
    // halved.
    const double firstStep = maxAngle * 7.284 / 36000.0;
    // The integer division is deliberate in effect: it gives the same centre as the measure and
    // the preview use, so their shifts and angles fit these maps.
    const double cx = m_pw / 2, cy = m_ph / 2;
    // toPrevious[v] maps a position of frame v's geometry into frame v - 1.
    std::vector<Affine> toPrevious(static_cast<std::size_t>(count));
    auto* previous = static_cast<const std::uint32_t*>(m_pool.Acquire(0));
    if (!previous) return EdfCodeOutOfMemory;
    std::vector<EdfPlaneView> referenceChain = ReduceChain(previous, referenceStore);
    m_pool.ReleaseKeep(0);
    for (int v = 1; v < count; ++v) {
        auto* frame = static_cast<const std::uint32_t*>(m_pool.Acquire(v));
        if (!frame) return EdfCodeOutOfMemory;
        // The reference chain's level 0 is frame v - 1 itself, kept in the pool.
        auto* reference = static_cast<const std::uint32_t*>(m_pool.Acquire(v - 1));
        // Frame v - 1 was given back after the previous pair, so its address is taken afresh. The
        // smaller levels lie in referenceStore, which stays locked.
        referenceChain[0].pixels = reference;
        std::vector<EdfPlaneView> frameChain = ReduceChain(frame, frameStore);
        EdfPairTransform found;
        std::uint64_t best = 0;
        bool ok = true;
        double angle = 0;
        if (mode == 1) {
            ok = SearchPair(frameChain, referenceChain, false, found, best);
        } else {
            // Each angle is judged by the shift-and-scale search on a turned preview.
            auto evaluate = [&](double radians, EdfPairTransform& t, std::uint64_t& m) {
                RotatePreview(frame, work, radians);
                return SearchPair(ReduceChain(work, turnedStore), referenceChain, true, t, m);
            };
            ok = evaluate(0, found, best);
            // Without the `range > 0` test a maximum angle of 0 would give a step of 0 that
            // satisfies the other condition for good. If no candidate wins, the search ends after
            // 11 halvings.
            for (double step = firstStep; ok && step >= range / 1000 && range > 0;) {
                bool moved = false;
                for (double candidate : {angle - step, angle + step}) {
                    if (std::fabs(candidate) > range) continue;
                    EdfPairTransform t;
                    std::uint64_t m = 0;
                    if (!(ok = evaluate(candidate, t, m))) break;
                    if (m < best) {
                        best = m;
                        found = t;
                        angle = candidate;
                        moved = true;
                        // The first better side is taken at once and the step is kept, so the next
                        // pass searches around the new angle; only a pass without progress halves
                        // it.
                        break;
                    }
                }
                if (!moved) step /= 2;
            }
            found.angle = angle * 18000.0 / kPi;
            // The frame's own reductions serve as the next pair's reference.
            if (ok) frameChain = ReduceChain(frame, frameStore);
        }
        m_pool.ReleaseKeep(v - 1);
        m_pool.ReleaseKeep(v);
        if (!ok || !Running()) return EdfCodeCancelled;
        m_pairs[static_cast<std::size_t>(v)] = found;
        // Position p of frame v - 1 is found in frame v at R(angle) ((p - d - c) / s) + c; its
        // inverse takes frame v's geometry into frame v - 1.
        const double s = found.scale, co = std::cos(angle), si = std::sin(angle);
        Affine inverse;
        inverse.m00 = s * co;
        inverse.m01 = s * si;
        inverse.m10 = -s * si;
        inverse.m11 = s * co;
        // The translation is chosen so that the centre maps to itself plus the found shift. With
        // scale 1, angle 0 and dx = 4, it is 4.
        inverse.tx = cx + found.dx - (inverse.m00 * cx + inverse.m01 * cy);
        inverse.ty = cy + found.dy - (inverse.m10 * cx + inverse.m11 * cy);
        toPrevious[static_cast<std::size_t>(v)] = inverse;
        // Frame v becomes the next reference, so its reductions must survive the next pair; after
        // the swap the older plane is the one overwritten.
        std::swap(referenceStore, frameStore);
        if (mode == 1) turnedStore = frameStore;
        referenceChain = frameChain;
        // The search takes the progress from 20 towards 30: with five frames the four pairs report
        // 22, 24, 26 and 28.
        Report(nullptr, 20 + 10 * v / count);
    }

    // From the last frame downwards: each frame's map from the last frame's geometry.
    Affine map;
    for (int f = count - 2; f >= 0; --f) {
        // With three frames, frame 1 uses toPrevious[2], and frame 0 uses toPrevious[1] after
        // toPrevious[2]. The last frame stays as it is and sets the geometry.
        map = toPrevious[static_cast<std::size_t>(f) + 1].After(map);
        const double sc = map.Scale();
        double ox = 0, oy = 0;
        map.Apply(cx, cy, ox, oy);
        const bool turned = std::fabs(map.m01) > 1e-9 || std::fabs(map.m10) > 1e-9;
        // A map this close to the identity is not applied, which spares the frame a needless
        // resampling. It still remains in `map` for the frames before it. Rotation is tested
        // apart, since neither the centre nor the scale reveals it.
        if (!turned && std::fabs(ox - cx) < 1e-6 && std::fabs(oy - cy) < 1e-6 && sc > 0.9999 && sc < 1.0001) continue;
        if (!Running()) return EdfCodeCancelled;
        auto* frame = static_cast<std::uint32_t*>(m_pool.Acquire(f));
        if (!frame) return EdfCodeOutOfMemory;
        // The warps write into the frame itself and therefore have to read from a copy.
        std::memcpy(work, frame, static_cast<std::size_t>(m_pw) * m_ph * 4);
        // The warps fill just the current rectangle, so everything is first marked as outside and
        // the margin keeps that mark.
        std::fill(frame, frame + static_cast<std::size_t>(m_pw) * m_ph, std::uint32_t(kEdfFlagOutside) << 24);
        if (mode == 1)
            WarpShiftScale(frame, work, map);
        else
            WarpRotate(frame, work, map);
        m_warped[static_cast<std::size_t>(f)] = true;
        m_pool.ReleaseKeep(f);
    }
    // Margins mirror about the rectangle the warps left.
    for (int f = 0; f < count; ++f) {
        // This needs a loop of its own, because each warp can shrink the shared rectangle and the
        // margins of all frames, the last included, depend on its final size.
        auto* frame = static_cast<std::uint32_t*>(m_pool.Acquire(f));
        if (!frame) return EdfCodeOutOfMemory;
        MirrorMargins(frame);
        m_pool.ReleaseKeep(f);
    }
    return Running() ? 0 : EdfCodeCancelled;
}
