#include "compose/EdfEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imageops/DibClones.h"
#include "win/PackedDib.h"

namespace {
std::atomic<int> g_forcedWorkers{-1};

// The reflection of i into [lo, hi] that never repeats the edge (period 2 (hi - lo)).
int Reflect(int i, int lo, int hi)
{
    if (hi <= lo) return lo;
    const int period = 2 * (hi - lo);
    int t = (i - lo) % period;
    if (t < 0) t += period;
    return lo + (t <= hi - lo ? t : period - t);
}

// The row kernels below are integer arithmetic only, each built for every level of the
// application's cap (DIB_PATHS: any x86-64 processor, SSE4.1, AVX2) and run as the widest
// build the processor and PELLIMO_SIMD allow. Every build gives the same values.
#define EDF_ROW_BODY DIB_PATH_BODY

// The weighted column sums (1 2 1) of three rows.
EDF_ROW_BODY void BodyColumnSumRow(const std::int32_t* __restrict a, const std::int32_t* __restrict b,
                                   const std::int32_t* __restrict d, int count, std::int32_t* __restrict out)
{
    for (int c = 0; c < count; ++c) out[c] = a[c] + 2 * b[c] + d[c];
}

// The 3 x 3 binomial sums (1 2 1 / 2 4 2 / 1 2 1) of a row, divided by 16, for columns
// 1 ... w - 2, from the weighted column sums of the rows above, at and below: the same
// integers as the plain window. `detail` subtracts them from `out` (squared for activity);
// otherwise they are written there.
EDF_ROW_BODY void BodyBinomialRow(const std::int32_t* __restrict columns, int w, std::int32_t* __restrict out,
                                  bool detail, bool activity)
{
    if (!detail) {
        for (int c = 1; c < w - 1; ++c) out[c] = (columns[c - 1] + 2 * columns[c] + columns[c + 1]) / 16;
    } else if (activity) {
        for (int c = 1; c < w - 1; ++c) {
            const int e = out[c] - (columns[c - 1] + 2 * columns[c] + columns[c + 1]) / 16;
            out[c] = e * e;
        }
    } else {
        for (int c = 1; c < w - 1; ++c) out[c] = out[c] - (columns[c - 1] + 2 * columns[c] + columns[c + 1]) / 16;
    }
}

// The 5 x 5 box mean of the row whose five rows are given, for columns 2 ... w - 3: column
// sums of the five rows, then the sum of five of them.
EDF_ROW_BODY void BodyBoxRow(const std::int32_t* const* rows, int w, std::int32_t* __restrict columns,
                             std::int32_t* __restrict out)
{
    const std::int32_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    for (int c = 0; c < w; ++c) columns[c] = r0[c] + r1[c] + r2[c] + r3[c] + r4[c];
    for (int c = 2; c < w - 2; ++c)
        out[c] = (columns[c - 2] + columns[c - 1] + columns[c] + columns[c + 1] + columns[c + 2] + 12) / 25;
}

// The 2 x 2 means of two rows into `count` values.
EDF_ROW_BODY void BodyHalveRow(const std::int32_t* __restrict s0, const std::int32_t* __restrict s1, int count,
                               std::int32_t* __restrict out)
{
    for (int j = 0; j < count; ++j) out[j] = (s0[2 * j] + s0[2 * j + 1] + s1[2 * j] + s1[2 * j + 1]) / 4;
}

// Each value of `from` twice, into `count` values.
EDF_ROW_BODY void BodyDoubleRow(const std::int32_t* __restrict from, int count, std::int32_t* __restrict out)
{
    for (int c = 0; c < count; ++c) out[c] = from[c / 2];
}

// Method 0's choice: where this frame's activity A is greater than the best so far (B), its
// value V becomes the fused one (F) and A the best.
EDF_ROW_BODY void BodyKeepSharperRow(std::int32_t* __restrict F, std::int32_t* __restrict B,
                                     const std::int32_t* __restrict V, const std::int32_t* __restrict A, int w)
{
    for (int c = 0; c < w; ++c) {
        const bool sharper = std::abs(B[c]) < A[c];
        F[c] = sharper ? V[c] : F[c];
        B[c] = sharper ? A[c] : B[c];
    }
}

// The same choice for a channel that leaves B to a later one.
EDF_ROW_BODY void BodyTakeSharperRow(std::int32_t* __restrict F, const std::int32_t* __restrict B,
                                     const std::int32_t* __restrict V, const std::int32_t* __restrict A, int w)
{
    for (int c = 0; c < w; ++c) F[c] = std::abs(B[c]) < A[c] ? V[c] : F[c];
}

// A pixel row as a level-0 row: the grey value (whose squared detail is the activity) or the
// channel at `shift` scaled by 16.
EDF_ROW_BODY void BodyLevelRow(const std::uint32_t* __restrict in, int w, int shift, std::int32_t* __restrict out)
{
    if (shift < 0) {
        for (int c = 0; c < w; ++c)
            out[c] = static_cast<std::int32_t>((in[c] & 0xFF) + ((in[c] >> 8) & 0xFF) + ((in[c] >> 16) & 0xFF)) / 3;
    } else {
        for (int c = 0; c < w; ++c) out[c] = static_cast<std::int32_t>((in[c] >> shift) & 0xFF) * 16;
    }
}

#define EDF_ROW_PATHS(Name, Params, Args) DIB_PATHS(Name, Body##Name, Params, Args)

EDF_ROW_PATHS(ColumnSumRow,
              (const std::int32_t* a, const std::int32_t* b, const std::int32_t* d, int count, std::int32_t* out),
              (a, b, d, count, out))
EDF_ROW_PATHS(BinomialRow, (const std::int32_t* columns, int w, std::int32_t* out, bool detail, bool activity),
              (columns, w, out, detail, activity))
EDF_ROW_PATHS(BoxRow, (const std::int32_t* const* rows, int w, std::int32_t* columns, std::int32_t* out),
              (rows, w, columns, out))
EDF_ROW_PATHS(HalveRow, (const std::int32_t* s0, const std::int32_t* s1, int count, std::int32_t* out),
              (s0, s1, count, out))
EDF_ROW_PATHS(DoubleRow, (const std::int32_t* from, int count, std::int32_t* out), (from, count, out))
EDF_ROW_PATHS(KeepSharperRow, (std::int32_t * F, std::int32_t* B, const std::int32_t* V, const std::int32_t* A, int w),
              (F, B, V, A, w))
EDF_ROW_PATHS(TakeSharperRow,
              (std::int32_t * F, const std::int32_t* B, const std::int32_t* V, const std::int32_t* A, int w),
              (F, B, V, A, w))
EDF_ROW_PATHS(LevelRow, (const std::uint32_t* in, int w, int shift, std::int32_t* out), (in, w, shift, out))
} // namespace

std::int64_t EdfPaddedSize(std::int64_t size)
{
    // A power of two times 4 always qualifies, so the search always ends.
    for (std::int64_t n = ((size + 4 + 3) / 4) * 4;; n += 4) {
        std::int64_t odd = n;
        while (odd % 2 == 0) odd /= 2;
        switch (odd) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 9:
        case 15:
        case 21:
        case 25:
        case 27:
            return n;
        default:
            break;
        }
    }
}

void EdfEngine::ForceWorkerCount(int count) { g_forcedWorkers = count; }

EdfEngine::EdfEngine(EdfProgressCallback callback, void* context, EdfRunFlag* runFlag)
    : m_callback(callback), m_context(context), m_runFlag(runFlag)
{
}

EdfEngine::~EdfEngine()
{
    StopWorkers();
    m_pool.FreeAll();
}

void EdfEngine::Report(void* item, int code) const
{
    if (m_callback) m_callback(item, 0, 0, m_context, code);
}

bool EdfEngine::Allocate()
{
    if (m_width <= 0 || m_height <= 0 || m_frameCount <= 0 || m_frameCount > 512) return false;
    const std::int64_t pw = EdfPaddedSize(m_width);
    const std::int64_t ph = EdfPaddedSize(m_height);
    const std::int64_t bytes64 = (ph + 16) * (pw + 16) * 4;
    if (pw > std::numeric_limits<int>::max() - 16 || ph > std::numeric_limits<int>::max() - 16 ||
        static_cast<std::uint64_t>(bytes64) > std::numeric_limits<std::size_t>::max() / 2)
        return false;
    m_pw = static_cast<int>(pw);
    m_ph = static_cast<int>(ph);
    m_margin = std::min((m_ph - m_height) / 2, (m_pw - m_width) / 2);
    m_rect = {m_margin, m_margin, m_margin + m_width - 1, m_margin + m_height - 1};
    m_pool.Setup(m_frameCount + 64, static_cast<std::size_t>(bytes64));
    auto* result = static_cast<std::uint32_t*>(m_pool.Acquire(kResult));
    if (!result) return false;
    std::fill(result, result + static_cast<std::size_t>(m_pw) * m_ph, 0x02000000u);
    m_pool.ReleaseKeep(kResult);
    return true;
}

void EdfEngine::MirrorMargins(std::uint32_t* frame)
{
    const int l = m_rect.left, r = m_rect.right, t = m_rect.top, b = m_rect.bottom;
    // On the workers where they run, each a band of rows of its own: first the side margins
    // of the image rows, then the rows above and below, which read image rows only. The rows
    // above and below are mostly fresh memory, whose pages each thread then takes alone.
    const auto band = [](int count, int first, int step, int& from, int& to) {
        from = static_cast<int>(std::int64_t(count) * first / step);
        to = static_cast<int>(std::int64_t(count) * (first + 1) / step);
    };
    const int inside = b - t + 1, outside = m_ph - inside;
    Dispatch(inside, [&](int first, int step) {
        int from = 0, to = 0;
        band(inside, first, step, from, to);
        for (int y = t + from; y < t + to; ++y) {
            std::uint32_t* row = frame + static_cast<std::size_t>(y) * m_pw;
            for (int x = 0; x < l; ++x)
                row[x] = (row[Reflect(x, l, r)] & 0x00FFFFFFu) | (std::uint32_t(kEdfFlagOutside) << 24);
            for (int x = r + 1; x < m_pw; ++x)
                row[x] = (row[Reflect(x, l, r)] & 0x00FFFFFFu) | (std::uint32_t(kEdfFlagOutside) << 24);
        }
    });
    Dispatch(outside, [&](int first, int step) {
        int from = 0, to = 0;
        band(outside, first, step, from, to);
        for (int i = from; i < to; ++i) {
            const int y = i < t ? i : b + 1 + (i - t);
            const std::uint32_t* src = frame + static_cast<std::size_t>(Reflect(y, t, b)) * m_pw;
            std::uint32_t* row = frame + static_cast<std::size_t>(y) * m_pw;
            for (int x = 0; x < m_pw; ++x) row[x] = (src[x] & 0x00FFFFFFu) | (std::uint32_t(kEdfFlagOutside) << 24);
        }
    });
}

int EdfEngine::LoadFrame(int index, const std::uint8_t* pixels)
{
    auto* frame = static_cast<std::uint32_t*>(m_pool.Acquire(index));
    if (!frame) return EdfCodeOutOfMemory;
    const int stride = static_cast<int>(DibRowStride(m_width, 24));
    // On the workers where they run, each a band of its own: most of the cost is the first
    // writes into a fresh frame, which the system hands out page by page, so that each thread
    // takes pages no other one waits on.
    Dispatch(m_height, [&](int first, int step) {
        const int top = static_cast<int>(std::int64_t(m_height) * first / step);
        const int end = static_cast<int>(std::int64_t(m_height) * (first + 1) / step);
        for (int y = top; y < end; ++y) {
            const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * stride;
            std::uint32_t* dst = Pixel(frame, m_pw, m_margin, m_margin + y);
            for (int x = 0; x < m_width; ++x, src += 3)
                dst[x] = src[0] | (std::uint32_t(src[1]) << 8) | (std::uint32_t(src[2]) << 16) |
                         (std::uint32_t(kEdfFlagImage) << 24);
        }
    });
    const Rect whole = m_rect;
    m_rect = {m_margin, m_margin, m_margin + m_width - 1, m_margin + m_height - 1};
    MirrorMargins(frame);
    m_rect = whole;
    m_pool.ReleaseKeep(index);
    return 0;
}

// ---- workers ----

void EdfEngine::StartWorkers()
{
    m_rect = {m_margin, m_margin, m_margin + m_width - 1, m_margin + m_height - 1};
    if (!m_workers.empty()) return;
    int n = 0;
    const int forced = g_forcedWorkers.load();
    if (forced >= 0) {
        n = std::min(forced, 4);
    } else {
        const std::uint32_t area = static_cast<std::uint32_t>(m_pw) * static_cast<std::uint32_t>(m_ph);
        const std::uint64_t q = static_cast<std::uint64_t>(area) * static_cast<std::uint64_t>(m_frameCount) / 0x400000u;
        const int processors = static_cast<int>(std::thread::hardware_concurrency());
        if (m_frameCount < 4 || q < 2 || m_width < 128 || m_height < 128 || processors < 2) return;
        n = std::min(processors, 4);
        if (q < static_cast<std::uint64_t>(n)) n = static_cast<int>(q);
    }
    if (n % 2) --n;
    if (n <= 1) return;
    m_workers = std::vector<Worker>(static_cast<std::size_t>(n));
    m_quit = false;
    for (int i = 0; i < n; ++i) {
        try {
            m_workers[static_cast<std::size_t>(i)].thread = std::thread(&EdfEngine::WorkerLoop, this, i);
        } catch (...) {
            // The engine works with the workers made so far.
            m_workers.resize(static_cast<std::size_t>(i));
            break;
        }
    }
}

void EdfEngine::WorkerLoop(int index)
{
    Worker& me = m_workers[static_cast<std::size_t>(index)];
    for (;;) {
        const std::function<void(int, int)>* task = nullptr;
        int first = 0, step = 1;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_startCv.wait(hold, [&] { return me.start || m_quit; });
            if (m_quit) return;
            task = m_task;
            first = me.first;
            step = me.step;
        }
        (*task)(first, step);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            me.start = false;
            --m_activeWorkers;
        }
        m_doneCv.notify_all();
    }
}

void EdfEngine::Dispatch(int rows, const std::function<void(int, int)>& task, bool small)
{
    if (rows <= 0) return;
    const int n = static_cast<int>(m_workers.size());
    if (n < 2) {
        task(0, 1);
        return;
    }
    // A small step runs here: handing it to a worker and waiting cost more than the step, and
    // on a busy machine every hand-over waits for a worker the system may have paused. A task
    // gives the same result whichever thread runs its rows.
    if (rows <= n || rows < kOwnThreadRows || small) {
        task(0, 1);
        return;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_task = &task;
    m_activeWorkers = n;
    for (int i = 0; i < n; ++i) {
        Worker& w = m_workers[static_cast<std::size_t>(i)];
        w.first = i;
        w.step = n;
        w.start = true;
    }
    m_startCv.notify_all();
    m_doneCv.wait(hold, [&] { return m_activeWorkers == 0; });
    m_task = nullptr;
}

void EdfEngine::StopWorkers()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    m_startCv.notify_all();
    for (Worker& w : m_workers)
        if (w.thread.joinable()) w.thread.join();
    m_workers.clear();
}

// ---- planes and pyramids ----

std::int32_t* EdfEngine::Plane(int id) { return static_cast<std::int32_t*>(m_pool.Acquire(id)); }

void EdfEngine::ReleasePlane(int id, bool keep)
{
    if (keep)
        m_pool.ReleaseKeep(id);
    else
        m_pool.Release(id);
}

void EdfEngine::Prepare(int method)
{
    // Level 0 is a plane of its own; levels 1 … L + 1 lie at their offsets in a pyramid plane.
    m_level.assign(kMaxLevels + 3, Level{});
    m_level[0] = {m_pw + 4, m_ph + 4, m_pw, m_ph, 0};
    m_level[1] = {m_pw / 2 + 4, m_ph / 2 + 4, m_pw / 2, m_ph / 2, 0};
    std::int64_t end = 0;
    int k = 1;
    for (;; ++k) {
        Level& cur = m_level[static_cast<std::size_t>(k)];
        end = static_cast<std::int64_t>(cur.w) * cur.h + cur.offset;
        const int iw = (cur.w - 4) / 2, ih = (cur.h - 4) / 2;
        Level next{iw + (iw & 1) + 4, ih + (ih & 1) + 4, std::max(iw, 1), std::max(ih, 1), end};
        m_level[static_cast<std::size_t>(k) + 1] = next;
        if ((next.w == 6 && next.h == 6) || k == kMaxLevels) break;
    }
    m_levels = k + 1;
    const Level& top = m_level[static_cast<std::size_t>(m_levels)];
    const std::int64_t topEnd = static_cast<std::int64_t>(top.w) * top.h + top.offset;
    m_level[static_cast<std::size_t>(m_levels) + 1] = {top.w, top.h, std::max((top.w - 4) / 2, 1),
                                                       std::max((top.h - 4) / 2, 1), topEnd};
    m_p1 = topEnd + static_cast<std::int64_t>(top.w) * top.h;
    m_p2 = 2 * m_p1;
    // The accumulation planes, zeroed where the method reads them before it writes them: level
    // 0, the pyramid's levels 1 … L, the top level's low-pass copy and (method 1) the weights
    // of levels 1 … L. The rest of each buffer is never touched, so the system never has to
    // hand it out; and method 0 keeps one best activity for the three channels (it is the same
    // for each). The zeroing runs on the workers: most of its cost is the system's clearing of
    // fresh memory, which runs side by side on several threads.
    const std::int64_t area0 = static_cast<std::int64_t>(m_level[0].w) * m_level[0].h;
    const std::int64_t levels = m_level[static_cast<std::size_t>(m_levels) + 1].offset;
    const std::int64_t topLow = m_p1 + m_level[static_cast<std::size_t>(m_levels)].offset;
    struct Span {
        int id;
        std::int64_t from, to;
    };
    std::vector<Span> spans;
    for (int ch = 0; ch < 3; ++ch) {
        spans.push_back({524 + ch, 0, area0});
        spans.push_back({527 + ch, 0, levels});
        spans.push_back({527 + ch, topLow, m_p1 + levels});
        if (method == 1) {
            spans.push_back({527 + ch, m_p2, m_p2 + levels});
            spans.push_back({530 + ch, 0, area0});
        }
    }
    if (method == 0) {
        spans.push_back({533, 0, area0});
        spans.push_back({536, 0, levels});
    }
    // Parts of at most 256 KB, spread over the workers.
    constexpr std::int64_t kPart = 65536;
    struct Part {
        std::int32_t* at;
        std::int64_t count;
    };
    std::vector<Part> parts;
    for (const Span& span : spans) {
        std::int32_t* plane = Plane(span.id);
        if (!plane) continue;
        for (std::int64_t i = span.from; i < span.to; i += kPart)
            parts.push_back({plane + i, std::min(kPart, span.to - i)});
    }
    Dispatch(static_cast<int>(parts.size()), [&](int first, int step) {
        for (std::size_t i = static_cast<std::size_t>(first); i < parts.size(); i += static_cast<std::size_t>(step))
            std::memset(parts[i].at, 0, sizeof(std::int32_t) * static_cast<std::size_t>(parts[i].count));
    });
    for (const Span& span : spans) ReleasePlane(span.id);
}

void EdfEngine::Replicate(std::int32_t* p, int k, int border) const
{
    const Level& lv = m_level[static_cast<std::size_t>(k)];
    const int w = lv.w, h = lv.h;
    if (border == 1) {
        for (int r = 1; r < h - 1; ++r) {
            std::int32_t* row = p + static_cast<std::ptrdiff_t>(r) * w;
            row[0] = row[1];
            row[w - 1] = row[w - 2];
        }
        std::memcpy(p, p + w, sizeof(std::int32_t) * static_cast<std::size_t>(w));
        std::memcpy(p + static_cast<std::ptrdiff_t>(h - 1) * w, p + static_cast<std::ptrdiff_t>(h - 2) * w,
                    sizeof(std::int32_t) * static_cast<std::size_t>(w));
        return;
    }
    const int lastC = 2 + lv.iw - 1, lastR = 2 + lv.ih - 1;
    for (int r = 2; r <= lastR; ++r) {
        std::int32_t* row = p + static_cast<std::ptrdiff_t>(r) * w;
        row[0] = row[1] = row[2];
        for (int c = lastC + 1; c < w; ++c) row[c] = row[lastC];
    }
    for (int r = 0; r < h; ++r) {
        if (r >= 2 && r <= lastR) continue;
        std::memcpy(p + static_cast<std::ptrdiff_t>(r) * w, p + static_cast<std::ptrdiff_t>(r < 2 ? 2 : lastR) * w,
                    sizeof(std::int32_t) * static_cast<std::size_t>(w));
    }
}

void EdfEngine::BlurExpansion(const std::int32_t* upper, int a, std::int32_t* out, bool detail, bool activity)
{
    // The expansion repeats each upper value in a 2 x 2 block and replicates its border (a row
    // takes the upper row of the nearest inner row, a border column the nearest inner value), so
    // the column sums of three of its rows are those of three upper rows, expanded: they are
    // summed at the upper level's width and expanded once, in rows of the task's own, without
    // an expanded plane written and read back. The same integers as the plain window.
    const Level& lo = m_level[static_cast<std::size_t>(a) - 1];
    const Level& up = m_level[static_cast<std::size_t>(a)];
    const int w = lo.w, h = lo.h;
    const int lastC = 2 + lo.iw - 1, lastR = 2 + lo.ih - 1, count = (lastC - 2) / 2 + 1;
    const auto upperRow = [&](int r) {
        return upper + static_cast<std::ptrdiff_t>(2 + (std::clamp(r, 2, lastR) - 2) / 2) * up.w + 2;
    };
    Dispatch(h - 2, [&](int first, int step) {
        std::vector<std::int32_t> rows(static_cast<std::size_t>(count) + static_cast<std::size_t>(w));
        std::int32_t *sums = rows.data(), *columns = sums + count;
        for (int i = first; i < h - 2; i += step) {
            const int r = i + 1;
            ColumnSumRow(upperRow(r - 1), upperRow(r), upperRow(r + 1), count, sums);
            columns[0] = columns[1] = sums[0];
            DoubleRow(sums, lastC - 1, columns + 2);
            for (int c = lastC + 1; c < w; ++c) columns[c] = columns[lastC];
            BinomialRow(columns, w, out + static_cast<std::ptrdiff_t>(r) * w, detail, activity);
        }
    });
    Replicate(out, a - 1, 1);
}

void EdfEngine::BuildNext(std::int32_t* level0, std::int32_t* pyramid, int k, bool box, bool activity)
{
    const Level& cur = m_level[static_cast<std::size_t>(k)];
    const Level& next = m_level[static_cast<std::size_t>(k) + 1];
    std::int32_t* src = k == 0 ? level0 : pyramid + cur.offset;
    std::int32_t* dst = pyramid + next.offset;
    std::int32_t* low = pyramid + m_p1 + next.offset;
    const int w = cur.w, h = cur.h;
    // 2 x 2 mean into the next level: of the 5 x 5 box mean, whose two rows each next row needs
    // are made where they are halved (column sums of five rows, then sums of five of them: the
    // same 25 values as the plain window), on this thread while the level is small; or
    // (activity) of the level itself, which stays as it is until its detail step below.
    Dispatch(
        next.ih,
        [&](int first, int step) {
            std::vector<std::int32_t> rows(box ? static_cast<std::size_t>(w) * 3 : 0);
            std::int32_t *b0 = rows.data(), *b1 = b0 + (box ? w : 0), *columns = b1 + (box ? w : 0);
            for (int i = first; i < next.ih; i += step) {
                const int e = i + 2;
                const std::int32_t* s0 = src + static_cast<std::ptrdiff_t>(2 * e - 2) * w;
                const std::int32_t* s1 = s0 + w;
                if (box) {
                    for (int half = 0; half < 2; ++half) {
                        const std::int32_t* five[5];
                        for (int dy = 0; dy < 5; ++dy)
                            five[dy] = src + static_cast<std::ptrdiff_t>(2 * e - 2 + half + dy - 2) * w;
                        BoxRow(five, w, columns, half == 0 ? b0 : b1);
                    }
                    s0 = b0;
                    s1 = b1;
                }
                HalveRow(s0 + 2, s1 + 2, next.iw, dst + static_cast<std::ptrdiff_t>(e) * next.w + 2);
            }
        },
        box && h + 2 <= 512);
    Replicate(dst, k + 1, 2);
    // The low-pass copy: the rebuild reads that of the top level L only, so only it is made.
    if (!activity && k + 1 == m_levels)
        std::memcpy(low, dst,
                    sizeof(std::int32_t) * static_cast<std::size_t>(next.w) * static_cast<std::size_t>(next.h));
    // The detail: this level less the binomial blur of the next level's expansion by repetition
    // (squared for activity).
    BlurExpansion(dst, k + 1, src, true, activity);
}

void EdfEngine::BuildPyramid(const std::uint32_t* frame, int shift, std::int32_t* level0, std::int32_t* pyramid)
{
    // A channel (its byte at `shift`) scaled by 16, or with a negative shift the grey value
    // whose squared detail is the activity.
    const bool activity = shift < 0;
    const int w0 = m_level[0].w;
    Dispatch(m_ph, [&](int first, int step) {
        for (int r = first; r < m_ph; r += step) {
            LevelRow(frame + static_cast<std::size_t>(r) * m_pw, m_pw, activity ? -1 : shift,
                     level0 + static_cast<std::ptrdiff_t>(r + 2) * w0 + 2);
        }
    });
    Replicate(level0, 0, 2);
    for (int k = 0; k <= m_levels; ++k) BuildNext(level0, pyramid, k, !activity, activity);
}

bool EdfEngine::FuseFrame(int method, int frameIndex)
{
    auto* frame = static_cast<std::uint32_t*>(m_pool.Acquire(frameIndex));
    std::int32_t* level0 = Plane(540);
    std::int32_t* pyramid = Plane(541);
    std::int32_t* act0 = Plane(544);
    std::int32_t* actPyr = Plane(545);
    BuildPyramid(frame, -1, act0, actPyr);
    bool ok = Running();
    for (int ch = 0; ch < 3 && ok; ++ch) {
        // R, G, B in that order: bytes 2, 1, 0 of the pixel.
        BuildPyramid(frame, 16 - 8 * ch, level0, pyramid);
        std::int32_t* fused0 = Plane(524 + ch);
        std::int32_t* fusedPyr = Plane(527 + ch);
        // Method 0: the best activity, one for the three channels, takes this frame's where it
        // is sharper once the last channel has been chosen by it.
        std::int32_t* aux0 = Plane(method == 0 ? 533 : 530 + ch);
        std::int32_t* auxPyr = method == 0 ? Plane(536) : nullptr;
        const bool lastChannel = ch == 2;
        for (int k = m_levels; k >= 0; --k) {
            const Level& lv = m_level[static_cast<std::size_t>(k)];
            const std::ptrdiff_t off = k == 0 ? 0 : lv.offset;
            std::int32_t* F = (k == 0 ? fused0 : fusedPyr) + off;
            const std::int32_t* V = (k == 0 ? level0 : pyramid) + off;
            const std::int32_t* A = (k == 0 ? act0 : actPyr) + off;
            std::int32_t* B = method == 0 ? (k == 0 ? aux0 : auxPyr) + off : nullptr;
            std::int32_t* N = method == 1 ? (k == 0 ? aux0 : fusedPyr + m_p2 + off) : nullptr;
            // The low-pass copy of the top level, the only one the rebuild reads.
            std::int32_t* FL = k == m_levels ? fusedPyr + m_p1 + off : nullptr;
            const std::int32_t* VL = k == m_levels ? pyramid + m_p1 + off : nullptr;
            const int w = lv.w;
            Dispatch(lv.h, [&](int first, int step) {
                for (int r = first; r < lv.h; r += step) {
                    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r) * w;
                    if (method == 0) {
                        if (lastChannel)
                            KeepSharperRow(F + base, B + base, V + base, A + base, w);
                        else
                            TakeSharperRow(F + base, B + base, V + base, A + base, w);
                        if (FL) std::memcpy(FL + base, VL + base, sizeof(std::int32_t) * static_cast<std::size_t>(w));
                        continue;
                    }
                    for (int c = 0; c < w; ++c) {
                        const std::ptrdiff_t i = base + c;
                        std::int64_t wgt = A[i];
                        std::int64_t s = F[i] + wgt * (V[i] >> 4);
                        std::int64_t n = N[i];
                        // Sums halve with their weights rather than overflow.
                        if (s > std::numeric_limits<std::int32_t>::max() ||
                            s < std::numeric_limits<std::int32_t>::min()) {
                            s /= 2;
                            n /= 2;
                            wgt /= 2;
                        }
                        F[i] = static_cast<std::int32_t>(s);
                        N[i] = static_cast<std::int32_t>(
                            std::min<std::int64_t>(n + wgt, std::numeric_limits<std::int32_t>::max()));
                        if (FL) FL[i] = VL[i] >> 4;
                    }
                }
            });
        }
        ReleasePlane(524 + ch);
        ReleasePlane(527 + ch);
        ReleasePlane(method == 0 ? 533 : 530 + ch);
        if (method == 0) ReleasePlane(536);
        ok = Running();
    }
    for (int id : {540, 541, 544, 545}) ReleasePlane(id, false);
    m_pool.ReleaseKeep(frameIndex);
    return ok;
}

bool EdfEngine::Finish(int method, int b, int g, int k)
{
    // Each channel is rebuilt in its fused planes themselves, which no later step reads as
    // they were: copies of them into work planes cost two plane copies a channel and fresh
    // memory the system first has to clear. The frame step's activity plane (level-0 size)
    // takes the blurred expansion.
    std::int32_t* expanded = Plane(544);
    const int L = m_levels;
    for (int ch = 0; ch < 3 && Running(); ++ch) {
        std::int32_t* result = Plane(524 + ch);
        std::int32_t* work = Plane(527 + ch);
        const std::int32_t* weight0 = method == 1 ? Plane(530 + ch) : nullptr;
        {
            const Level& top = m_level[static_cast<std::size_t>(L)];
            std::int32_t* v = work + top.offset;
            const std::int32_t* low = work + m_p1 + top.offset;
            const std::int32_t* n = work + m_p2 + top.offset;
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(top.w) * top.h; ++i) {
                if (method == 0)
                    v[i] = v[i] + low[i] * k / 100;
                else
                    v[i] = low[i] * k / 100 + (n[i] != 0 ? v[i] / n[i] : 0);
            }
        }
        for (int a = L; a >= 1; --a) {
            const Level& lo = m_level[static_cast<std::size_t>(a) - 1];
            BlurExpansion(work + m_level[static_cast<std::size_t>(a)].offset, a, expanded, false, false);
            std::int32_t* q = a == 1 ? result : work + lo.offset;
            const std::int32_t* n = method == 1 ? (a == 1 ? weight0 : work + m_p2 + lo.offset) : nullptr;
            const int h = a < 4 ? 100 + (g - 100) * (12 - a) / 6 : 100;
            int e = 100;
            if (method == 0 && std::abs(a - L) >= 4) e = a * (k - 100) * a / (L * L) + 100;
            if (method == 1 && std::abs(a - L) >= 2) e = a * (k - 100) / (L * 8) + 100;
            Dispatch(lo.h, [&](int first, int step) {
                for (int r = first; r < lo.h; r += step) {
                    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r) * lo.w;
                    for (int c = 0; c < lo.w; ++c) {
                        const std::ptrdiff_t i = base + c;
                        const std::int64_t x = expanded[i];
                        if (method == 0) {
                            q[i] = static_cast<std::int32_t>(a == 1 ? h * static_cast<std::int64_t>(q[i]) / 100 + x
                                                                    : e * x / 100 +
                                                                          h * static_cast<std::int64_t>(q[i]) / 100);
                        } else {
                            const std::int64_t d = h != 0 ? static_cast<std::int64_t>(n[i]) * 100 / h : 0;
                            if (a == 1)
                                q[i] = static_cast<std::int32_t>(d != 0 ? q[i] / d + x : x);
                            else
                                q[i] = static_cast<std::int32_t>(d != 0 ? q[i] / d + e * x / 100 : e * x / 100);
                        }
                    }
                }
            });
        }
        if (method == 1) ReleasePlane(530 + ch);
        ReleasePlane(527 + ch, false);
        ReleasePlane(524 + ch);
    }
    const bool ok = Running();
    if (ok) {
        auto* out = static_cast<std::uint32_t*>(m_pool.Acquire(kResult));
        const std::int32_t* planes[3] = {Plane(524), Plane(525), Plane(526)};
        const int w0 = m_level[0].w;
        const std::int64_t scale = method == 1 ? 16 : 1;
        Dispatch(m_ph, [&](int first, int step) {
            for (int r = first; r < m_ph; r += step) {
                std::uint32_t* row = out + static_cast<std::size_t>(r) * m_pw;
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r + 2) * w0 + 2;
                for (int c = 0; c < m_pw; ++c) {
                    std::uint32_t px = std::uint32_t(kEdfFlagImage) << 24;
                    for (int ch = 0; ch < 3; ++ch) {
                        const std::int64_t v = std::clamp<std::int64_t>(planes[ch][at + c] * scale * b / 1600, 0, 255);
                        px |= static_cast<std::uint32_t>(v) << (16 - 8 * ch);
                    }
                    row[c] = px;
                }
            }
        });
        for (int id : {524, 525, 526}) ReleasePlane(id);
        m_pool.ReleaseKeep(kResult);
    }
    ReleasePlane(544, false);
    return ok;
}

void EdfEngine::WriteOutput(std::uint8_t* pixels)
{
    // Straight from the result: a copy of it first would be one more plane of fresh memory
    // for nothing the output needs. Rows on the workers where they run.
    const auto* result = static_cast<const std::uint32_t*>(m_pool.Acquire(kResult));
    const int stride = static_cast<int>(DibRowStride(m_width, 24));
    Dispatch(m_height, [&](int first, int step) {
        for (int y = first; y < m_height; y += step) {
            const std::uint32_t* src = result + static_cast<std::size_t>(m_margin + y) * m_pw + m_margin;
            std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < m_width; ++x, dst += 3) {
                dst[0] = static_cast<std::uint8_t>(src[x]);
                dst[1] = static_cast<std::uint8_t>(src[x] >> 8);
                dst[2] = static_cast<std::uint8_t>(src[x] >> 16);
            }
        }
    });
    m_pool.ReleaseKeep(kResult);
}
