/*
 * Works out white and black balance and applies them to raw mosaic data. PL_PrepareMeasureWindow
 * clips the window, then sums come from the pixels or, for camera-side work, from the frame's
 * tail; means become gains and lookup tables, or black levels. Results are stored under aeMutex,
 * which must not be taken twice: the WhiteBalanceInit functions expect the caller to hold it,
 * while the BlackBalanceInit functions and the Set methods lock it themselves. A one-push returns
 * an outcome for the matching Report method, to be called once the lock is released, so that hooks
 * run unlocked.
 */
#include "pipeline/WhiteBalance.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "pipeline/Demosaic.h"
#include "pipeline/FrameTail.h"
#include "pipeline/Statistics.h"
#include "services/LibraryEntry.h"

namespace {

template <typename T> struct WbTables;
template <> struct WbTables<std::uint8_t> {
    static std::uint8_t* Lut(PLContext& c, int i) { return c.wbLut8[i]; }
};
template <> struct WbTables<std::uint16_t> {
    static std::uint16_t* Lut(PLContext& c, int i) { return c.wbLut16[i].data(); }
};

// Device sums are whatever the camera sent: read them as signed 64-bit values.
double TailSum(const std::uint8_t* tail, std::size_t offset)
{
    std::int64_t v;
    // memcpy because the tail starts wherever the pixels end, which need not be a multiple of 8
    // bytes.
    std::memcpy(&v, tail + offset, sizeof v);
    return static_cast<double>(v);
}

// The camera's own white balance gets the gains at once, or, from a one-push on the frame
// thread, through the outcome once no lock is held.
void SendCameraGains(PLContext& c, const std::int32_t gains[3], PLWhiteBalanceOutcome* deferred)
{
    if (!c.onCameraIsp || !c.ispWhiteBalanceHook) return;
    if (deferred) {
        deferred->toCamera = true;
        for (int i = 0; i < 3; ++i) deferred->cameraGains[i] = gains[i];
    } else {
        c.ispWhiteBalanceHook(gains, c.hookContext);
    }
}

// Only the ratios of the products matter: the channel with the smallest one keeps its samples and
// the others are amplified. Gains 128, 64, 96 with equal initial gains turn sample 100 into 200,
// 100 and 150, and 512, 256, 384 go to the camera.
template <typename T> void BuildWbLutImpl(PLContext& c, PLWhiteBalanceOutcome* deferred)
{
    std::int64_t g[3];
    for (int i = 0; i < 3; ++i) g[i] = static_cast<std::int64_t>(c.wbGain[i]) * c.initialGain[i];
    const int maxv = c.SampleMax();
    if (g[0] == g[1] && g[1] == g[2]) {
        {
            PLTableWrite lock(c); // frames read the flag under the shared lock
            c.wbLutActive = 0;
        }
        // Equal gains need no table, but in oclMode identity tables are still written and marked
        // dirty, so that the previous gains do not stay in them.
        if (c.oclMode) {
            PLTableWrite lock(c);
            for (int i = 0; i < 3; ++i) {
                T* lut = WbTables<T>::Lut(c, i);
                for (int v = 0; v <= maxv; ++v) lut[v] = static_cast<T>(v);
            }
            c.wbLutDirty = 1;
        }
        const std::int32_t neutral[3] = {256, 256, 256};
        SendCameraGains(c, neutral, deferred);
        return;
    }
    const std::int64_t m = std::min(g[0], std::min(g[1], g[2]));
    std::vector<T> aside[3];
    for (int i = 0; i < 3; ++i) {
        aside[i].resize(static_cast<std::size_t>(maxv) + 1);
        for (int v = 0; v <= maxv; ++v) {
            // No positive minimum means no usable ratio: the tables become the identity and `sent`
            // below stays at 256, a gain of one.
            if (m <= 0) {
                aside[i][v] = static_cast<T>(v);
                continue;
            }
            const double e = v * (static_cast<double>(g[i]) / static_cast<double>(m));
            aside[i][v] = static_cast<T>(e > maxv ? maxv : (e < 0 ? 0 : static_cast<int>(e)));
        }
    }
    {
        PLTableWrite lock(c);
        for (int i = 0; i < 3; ++i) std::memcpy(WbTables<T>::Lut(c, i), aside[i].data(), aside[i].size() * sizeof(T));
        c.wbLutActive = 1;
        c.wbLutDirty = 1;
    }
    std::int32_t sent[3] = {256, 256, 256};
    if (m > 0) {
        std::int64_t n[3];
        bool fits = true;
        for (int i = 0; i < 3; ++i) {
            // Gains in 1/256 must fit 16 bits. One ratio of 256 or more fails the test for all
            // three, and the camera gets neutral gains rather than a set with one channel cut.
            n[i] = g[i] * 256 / m;
            fits = fits && n[i] <= 65535;
        }
        if (fits)
            for (int i = 0; i < 3; ++i) sent[i] = static_cast<std::int32_t>(n[i]);
    }
    SendCameraGains(c, sent, deferred);
}

void BuildWbLut(PLContext& c, PLWhiteBalanceOutcome* deferred)
{
    if (c.wide)
        BuildWbLutImpl<std::uint16_t>(c, deferred);
    else
        BuildWbLutImpl<std::uint8_t>(c, deferred);
}

// Channel index (0 red, 1 green, 2 blue) of each of the four positions of the 2 x 2 cell,
// indexed 2 (x & 1) + (y & 1) with y the memory row.
bool CellChannels(int order, int ch[4])
{
    if (order < 0 || order > 3) return false;
    // The table counts classes as blue 0, green 1, red 2, so 2 - class gives the red-first index
    // used here.
    for (int i = 0; i < 4; ++i) ch[i] = 2 - BayerClassTable[4 * order + i];
    return true;
}

// Takes the four positions of the 2 x 2 cell in turn, so the channel is constant through each
// pass. Rows are `width` samples apart without padding, and odd sizes work: 5 x 3 gives passes of
// 6, 4, 3 and 2 samples.
template <typename T, typename F> void ForEachCellClass(int order, int width, int height, T* data, F&& f)
{
    int ch[4];
    if (!data || width <= 0 || height <= 0 || !CellChannels(order, ch)) return;
    for (int py = 0; py < 2; ++py)
        for (int px = 0; px < 2; ++px) {
            const int channel = ch[2 * px + py];
            for (int y = py; y < height; y += 2) {
                T* row = data + static_cast<std::int64_t>(y) * width;
                for (int x = px; x < width; x += 2) row[x] = f(channel, row[x]);
            }
        }
}

template <typename T, typename L> void SubtractBlackImpl(int order, const L levels[3], int w, int h, T* data)
{
    if (!levels) return;
    ForEachCellClass(order, w, h, data, [levels](int ch, T s) -> T {
        const unsigned level = levels[ch];
        return static_cast<T>(s > level ? s - level : 0);
    });
}

template <typename T> void ApplyWbLutImpl(int order, const T* r, const T* g, const T* b, int w, int h, T* data)
{
    if (!r || !g || !b) return;
    const T* luts[3] = {r, g, b};
    // No clamp here, so each table needs an entry for every value the samples can take.
    ForEachCellClass(order, w, h, data, [&luts](int ch, T s) -> T { return luts[ch][s]; });
}

struct Sums {
    double s[3] = {0, 0, 0}; // red, green, blue
    std::uint32_t n[3] = {0, 0, 0};
};

template <typename T> Sums MeasureMosaic(const PLMeasureWindow& w, int order, const T* data)
{
    Sums r;
    int ch[4];
    if (!CellChannels(order & 3, ch)) return r;
    std::int64_t sums[3] = {0, 0, 0};
    std::uint64_t counts[3] = {0, 0, 0};
    for (int y = w.top; y < w.bottom; ++y) {
        // The window counts rows from the top while the frame is stored bottom-up, and the mosaic
        // phase follows the memory row: in a frame 480 high, y = 0 is row 479, an odd one.
        const int memRow = w.height - 1 - y;
        const T* row = data + static_cast<std::int64_t>(memRow) * w.width;
        for (int x = w.left; x < w.right; ++x) {
            const int c = ch[2 * (x & 1) + (memRow & 1)];
            sums[c] += row[x];
            ++counts[c];
        }
    }
    for (int i = 0; i < 3; ++i) {
        r.s[i] = static_cast<double>(sums[i]);
        r.n[i] = static_cast<std::uint32_t>(counts[i]);
    }
    return r;
}

Sums TailSums(const std::uint8_t* tail, std::size_t first, const PLMeasureWindow& w, const char* trace)
{
    Sums r;
    for (int i = 0; i < 3; ++i) r.s[i] = TailSum(tail, first + 8 * i);
    // The tail gives sums without counts, so all three channels get the full window area; in the
    // white balance this common divisor cancels out.
    const auto area = static_cast<std::uint32_t>(static_cast<std::int64_t>(w.right - w.left) * (w.bottom - w.top));
    r.n[0] = r.n[1] = r.n[2] = area;
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("%s, %f, %f, %f", trace, r.s[0], r.s[1], r.s[2]);
    return r;
}

// The tail begins right after width * height samples, so `w` must have the size of the frame as
// delivered. Camera-side callers therefore prepare the window with software = false, which leaves
// it undivided by k.
const std::uint8_t* TailOf(const void* data, const PLMeasureWindow& w, std::size_t bytesPerSample)
{
    return static_cast<const std::uint8_t*>(data) + static_cast<std::int64_t>(w.width) * w.height * bytesPerSample;
}

PLWhiteBalanceOutcome SetWbResultImpl(PLContext& c, const Sums& s);

template <typename T>
PLWhiteBalanceOutcome WhiteBalanceInitImpl(PLContext* c, const T* data, const RECT* roi, unsigned k)
{
    if (!c || !data) return {};
    PLMeasureWindow w;
    if (!PL_PrepareMeasureWindow(*c, c->Window(c->awbRect), roi, k, !c->onCameraIsp, w)) return {};
    const Sums s = c->onCameraIsp ? TailSums(TailOf(data, w, sizeof(T)), kTailAwbRedSum, w, "WhiteBalanceInit")
                                  : MeasureMosaic(w, static_cast<int>(c->bayerOrder), data);
    // The variant without locking: the caller already holds aeMutex, and SetWbResultLocking would
    // deadlock here.
    return SetWbResultImpl(*c, s);
}

// A one-push that measured nothing still answers, with the levels as they stand.
PLBlackBalanceOutcome LevelsAsTheyStand(PLContext& c)
{
    // Does not set `measured`; ReportBlackBalance looks at resultHook alone, so the listener still
    // gets its answer.
    std::lock_guard lock(c.aeMutex);
    PLBlackBalanceOutcome o;
    std::memcpy(o.levels, c.settings.blackLevel, sizeof o.levels);
    o.resultHook = c.blackBalanceResultHook;
    return o;
}

// Call without aeMutex: LevelsAsTheyStand and SetBlackBalanceResult both lock it. A null context
// gives a default outcome, while missing data or an unusable window answers with the current
// levels.
template <typename T>
PLBlackBalanceOutcome BlackBalanceInitImpl(PLContext* c, const T* data, const RECT* roi, unsigned k)
{
    if (!c) return {};
    PLMeasureWindow w;
    if (!data || !PL_PrepareMeasureWindow(*c, c->Window(c->abbRect), roi, k, !c->onCameraBlackBalance, w))
        return LevelsAsTheyStand(*c);
    Sums s;
    if (c->onCameraBlackBalance) {
        // Only tails that carry the black-balance sums have them; other bytes there are
        // ticks or sequence numbers.
        if (!c->tailCarriesAbbSums) return LevelsAsTheyStand(*c);
        s = TailSums(TailOf(data, w, sizeof(T)), kTailAbbRedSum, w, "BlackBalanceInit");
    } else {
        s = MeasureMosaic(w, static_cast<int>(c->bayerOrder), data);
    }
    return c->SetBlackBalanceResult(s.s[0], s.s[1], s.s[2], s.n[0], s.n[1], s.n[2]);
}

template <typename T>
PLBlackBalanceOutcome BlackBalanceInitMonoImpl(PLContext* c, const T* data, const RECT* roi, unsigned k)
{
    if (!c) return {};
    PLMeasureWindow w;
    if (!data || !PL_PrepareMeasureWindow(*c, c->Window(c->abbRect), roi, k, !c->onCameraBlackBalance, w))
        return LevelsAsTheyStand(*c);
    double sum = 0;
    std::uint64_t count = 0;
    if (c->onCameraBlackBalance) {
        sum = TailSum(TailOf(data, w, sizeof(T)), kTailAwbRedSum);
        count = static_cast<std::uint64_t>(w.right - w.left) * (w.bottom - w.top);
    } else {
        std::uint64_t s = 0;
        for (int y = w.top; y < w.bottom; ++y) {
            const T* row = data + static_cast<std::int64_t>(w.height - 1 - y) * w.width;
            for (int x = w.left; x < w.right; ++x) s += row[x];
        }
        sum = static_cast<double>(s);
        // Dividing by k can empty a small window: with k = 4, columns 10 to 13 become 2 to 2. The
        // count is then 0 and so is the level.
        count = static_cast<std::uint64_t>(w.right - w.left > 0 ? w.right - w.left : 0) *
                (w.bottom - w.top > 0 ? w.bottom - w.top : 0);
    }
    const double level = count ? sum / static_cast<double>(count) : 0.0;
    const int maxv = c->SampleMax();
    const auto v = static_cast<std::uint16_t>(!(level > 0) ? 0 : (level > maxv ? maxv : static_cast<int>(level)));
    const std::uint16_t levels[3] = {v, v, v};
    return c->SetBlackLevels(levels);
}

void SyncRgbWords(PLContext& c)
{
    // Outside temperature mode the two settings carry the gains: red in the low and green in the
    // high 16 bits of temperature, blue in tint. Gains 128, 100, 64 give 6553728 and 64.
    c.settings.temperature = (c.wbGain[0] & 0xFFFF) | (c.wbGain[1] << 16);
    c.settings.tint = c.wbGain[2];
}

// With aeMutex held; the camera's gains go into the outcome.
void ApplyGainsImpl(PLContext& c, std::int32_t gains[3], PLWhiteBalanceOutcome& outcome)
{
    outcome.measured = true;
    outcome.tempTint = c.wbMode != 0;
    // wbMode decides the scale of wbGain: as given or derived from the temperature in this branch,
    // at most 128 in the one after it. BuildWbLut uses only ratios, so it accepts both, but it
    // must run after wbGain is assigned.
    if (c.wbMode) {
        int temperature = 6503, tint = 1000;
        if (!PL_GainsToTempTint(gains, &temperature, &tint)) {
            // Out of reach: the clamped pair is stored and the gains follow from it, so the
            // two always agree.
            temperature = temperature < 2000 ? 2000 : (temperature > 15000 ? 15000 : temperature);
            tint = tint < 200 ? 200 : (tint > 2500 ? 2500 : tint);
            int g[3];
            PL_TempTintToGains(temperature, tint, g);
            for (int i = 0; i < 3; ++i) gains[i] = g[i];
        }
        c.settings.temperature = temperature;
        c.settings.tint = tint;
        outcome.temperature = temperature;
        outcome.tint = tint;
        for (int i = 0; i < 3; ++i) c.wbGain[i] = gains[i];
        BuildWbLut(c, &outcome);
        PL_RegWriteDword(c.registryPath, "WhiteBalanceTemp", static_cast<std::uint32_t>(temperature));
        PL_RegWriteDword(c.registryPath, "WhiteBalanceTint", static_cast<std::uint32_t>(tint));
        return;
    }
    if (gains[0] == gains[1] && gains[1] == gains[2]) {
        gains[0] = gains[1] = gains[2] = 128;
    } else {
        // Scales the largest gain to 128 and rounds the others: 400, 256, 300 become 128, 82, 96,
        // so the offsets are 0, -46 and -32. Negative gains end at 0, and with no positive gain
        // all become 128.
        const std::int64_t m = std::max<std::int64_t>(gains[0], std::max(gains[1], gains[2]));
        for (int i = 0; i < 3; ++i) {
            std::int64_t v = m > 0 ? (static_cast<std::int64_t>(gains[i]) * 128 + m / 2) / m : 128;
            v = v < 0 ? 0 : (v > 128 ? 128 : v);
            gains[i] = static_cast<std::int32_t>(v);
        }
    }
    for (int i = 0; i < 3; ++i) {
        c.wbGain[i] = gains[i];
        outcome.offsets[i] = gains[i] - 128;
    }
    SyncRgbWords(c);
    BuildWbLut(c, &outcome);
    PL_RegWriteDword(c.registryPath, "WBGainR", static_cast<std::uint32_t>(gains[0] - 128));
    PL_RegWriteDword(c.registryPath, "WBGainG", static_cast<std::uint32_t>(gains[1] - 128));
    PL_RegWriteDword(c.registryPath, "WBGainB", static_cast<std::uint32_t>(gains[2] - 128));
}

// With aeMutex held: the gains, the settings and the tables change together, and the result
// goes to the hooks the one-push was asked with.
PLWhiteBalanceOutcome SetWbResultImpl(PLContext& c, const Sums& s)
{
    // A count of 0 gives NaN or infinity here, and the range test below turns that into neutral
    // gains.
    double mR = s.s[0] / s.n[0], mG = s.s[1] / s.n[1], mB = s.s[2] / s.n[2];
    const double tiny = 1.0 / 8388608.0; // 2^-23
    // A red or blue mean near 0 makes red's divisor tiny: with a green mean of 1 and initial gains
    // of 256, red comes to 2.56e12 and fails the range test.
    if (mR <= tiny || mB <= tiny) mR = 1e-10;
    // Gains relative to green, in 1/256, with the initial gains counted in because BuildWbLut
    // multiplies by them again. Means 100, 200, 160 and initial gains of 256 give red 512 and blue
    // 320.
    const double t = mG * c.initialGain[1] / 256 * 256;
    const double red = t / (c.initialGain[0] * mR / 256);
    const double blue = t / (mB * c.initialGain[2] / 256);
    // Zero counts, a zero green mean or a huge quotient all end in the neutral result.
    const auto positive32 = [](double v) { return v >= 1.0 && v <= 2147483647.0; };
    std::int32_t gains[3] = {256, 256, 256};
    if (positive32(red) && positive32(blue)) {
        gains[0] = static_cast<std::int32_t>(red);
        gains[2] = static_cast<std::int32_t>(blue);
    }
    PLWhiteBalanceOutcome outcome;
    ApplyGainsImpl(c, gains, outcome);
    // The hooks are copied under the lock, so the report uses these even if they are replaced
    // before it runs.
    outcome.tempTintHook = c.tempTintResultHook;
    outcome.gainHook = c.whiteBalanceGainResultHook;
    return outcome;
}

PLWhiteBalanceOutcome SetWbResultLocking(PLContext& c, const Sums& s)
{
    std::lock_guard lock(c.aeMutex);
    return SetWbResultImpl(c, s);
}

Sums SumsOf(double sumR, double sumG, double sumB, std::uint32_t nR, std::uint32_t nG, std::uint32_t nB)
{
    Sums s;
    s.s[0] = sumR;
    s.s[1] = sumG;
    s.s[2] = sumB;
    s.n[0] = nR;
    s.n[1] = nG;
    s.n[2] = nB;
    return s;
}

void ApplyGainsLocking(PLContext& c, std::int32_t gains[3])
{
    PLWhiteBalanceOutcome outcome;
    {
        std::lock_guard lock(c.aeMutex);
        ApplyGainsImpl(c, gains, outcome);
    }
    c.ReportWhiteBalance(outcome); // no result hooks: only the camera's gains
}

} // namespace

void PLContext::BuildWhiteBalanceLut() { BuildWbLutImpl<std::uint8_t>(*this, nullptr); }
void PLContext::BuildWhiteBalanceLut16() { BuildWbLutImpl<std::uint16_t>(*this, nullptr); }

void PL_SubtractBlackLevels(int order, const std::uint8_t levels[3], int width, int height, std::uint8_t* data)
{
    SubtractBlackImpl(order, levels, width, height, data);
}
void PL_SubtractBlackLevels16(int order, const std::uint16_t levels[3], int width, int height, std::uint16_t* data)
{
    SubtractBlackImpl(order, levels, width, height, data);
}
void PL_ApplyWhiteBalanceLut(int order, const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
                             int width, int height, std::uint8_t* data)
{
    ApplyWbLutImpl(order, red, green, blue, width, height, data);
}
void PL_ApplyWhiteBalanceLut16(int order, const std::uint16_t* red, const std::uint16_t* green,
                               const std::uint16_t* blue, int width, int height, std::uint16_t* data)
{
    ApplyWbLutImpl(order, red, green, blue, width, height, data);
}

bool PL_PrepareMeasureWindow(const PLContext& c, const RECT& window, const RECT* roi, unsigned k, bool software,
                             PLMeasureWindow& w)
{
    w = {c.processedWidth, c.processedHeight, window.left, window.top, window.right, window.bottom};
    if (roi && roi->right > roi->left && roi->bottom > roi->top) {
        // The window must lie wholly inside a non-empty roi, otherwise nothing is measured. With a
        // roi from 100 to 500, columns 200 to 300 become 100 to 200 of a width of 400.
        if (w.left < roi->left || w.right > roi->right || w.top < roi->top || w.bottom > roi->bottom) return false;
        w.left -= roi->left;
        w.right -= roi->left;
        w.top -= roi->top;
        w.bottom -= roi->top;
        w.width = roi->right - roi->left;
        w.height = roi->bottom - roi->top;
    }
    if (w.left < 0) w.left = 0;
    if (w.top < 0) w.top = 0;
    if (w.right > w.width - 1) w.right = w.width - 1;
    if (w.bottom > w.height - 1) w.bottom = w.height - 1;
    if (w.right <= w.left || w.bottom <= w.top) return false;
    // For software measuring the frame size and the window are divided by k; camera sums refer to
    // the full frame. Rounding down to even numbers keeps the window on the 2 x 2 cell: 641 with k
    // = 3 gives 213, then 212.
    if (software && k > 1) {
        const auto down = [k](int& v) {
            v /= static_cast<int>(k);
            if (v & 1) v -= 1;
        };
        down(w.width);
        down(w.height);
        down(w.left);
        down(w.top);
        down(w.right);
        down(w.bottom);
    }
    return true;
}

PLWhiteBalanceOutcome WhiteBalanceInit(PLContext* c, const std::uint8_t* data, const RECT* roi, unsigned k,
                                       [[maybe_unused]] const std::unique_lock<std::mutex>& settingsLock)
{
    // The lock parameter only proves that aeMutex is held; the check disappears with NDEBUG.
    assert(!c || (settingsLock.owns_lock() && settingsLock.mutex() == &c->aeMutex));
    return WhiteBalanceInitImpl(c, data, roi, k);
}
PLWhiteBalanceOutcome WhiteBalanceInit16(PLContext* c, const std::uint16_t* data, const RECT* roi, unsigned k,
                                         [[maybe_unused]] const std::unique_lock<std::mutex>& settingsLock)
{
    assert(!c || (settingsLock.owns_lock() && settingsLock.mutex() == &c->aeMutex));
    return WhiteBalanceInitImpl(c, data, roi, k);
}

PLWhiteBalanceOutcome WhiteBalanceInitRgb(PLContext* c, const std::uint8_t* rgb, const RECT* roi, unsigned k,
                                          const std::uint8_t* raw,
                                          [[maybe_unused]] const std::unique_lock<std::mutex>& settingsLock)
{
    if (!c) return {};
    assert(settingsLock.owns_lock() && settingsLock.mutex() == &c->aeMutex);
    PLMeasureWindow w;
    if (!PL_PrepareMeasureWindow(*c, c->Window(c->awbRect), roi, k, !c->onCameraIsp, w)) return {};
    Sums s;
    if (c->onCameraIsp) {
        if (!raw) return {};
        // The camera's sums follow the raw frame, not the RGB picture, and raw is taken as 2 bytes
        // a pixel.
        s = TailSums(TailOf(raw, w, 2), kTailAwbRedSum, w, "WhiteBalanceInit");
    } else {
        if (!rgb) return {};
        // RGB rows are padded to 4 bytes (101 pixels take 304), stored bottom-up in blue, green,
        // red order. Every pixel has all three channels, so one count serves them.
        const std::int64_t pitch = (static_cast<std::int64_t>(w.width) * 3 + 3) & ~std::int64_t{3};
        std::uint64_t sums[3] = {0, 0, 0}, n = 0;
        for (int y = w.top; y < w.bottom; ++y) {
            const std::uint8_t* row = rgb + (w.height - 1 - y) * pitch;
            for (int x = w.left; x < w.right; ++x) {
                sums[0] += row[3 * x + 2];
                sums[1] += row[3 * x + 1];
                sums[2] += row[3 * x];
                ++n;
            }
        }
        for (int i = 0; i < 3; ++i) {
            s.s[i] = static_cast<double>(sums[i]);
            s.n[i] = static_cast<std::uint32_t>(n);
        }
    }
    return SetWbResultImpl(*c, s);
}

PLBlackBalanceOutcome BlackBalanceInit(PLContext* c, const std::uint8_t* data, const RECT* roi, unsigned k)
{
    return BlackBalanceInitImpl(c, data, roi, k);
}
PLBlackBalanceOutcome BlackBalanceInit16(PLContext* c, const std::uint16_t* data, const RECT* roi, unsigned k)
{
    return BlackBalanceInitImpl(c, data, roi, k);
}

PLBlackBalanceOutcome BlackBalanceInitYuv(PLContext* c, const RECT* roi, unsigned k, const std::uint8_t* raw)
{
    if (!c) return {};
    if (c->onCameraBlackBalance) {
        PLMeasureWindow w;
        if (!raw || !c->tailCarriesAbbSums || !PL_PrepareMeasureWindow(*c, c->Window(c->abbRect), roi, k, false, w))
            return LevelsAsTheyStand(*c);
        const Sums s = TailSums(TailOf(raw, w, 2), kTailAbbRedSum, w, "BlackBalanceInit");
        return c->SetBlackBalanceResult(s.s[0], s.s[1], s.s[2], s.n[0], s.n[1], s.n[2]);
    }
    // Without camera sums there is no mosaic to measure; zero counts set the three black levels to
    // 0.
    return c->SetBlackBalanceResult(0, 0, 0, 0, 0, 0);
}

PLBlackBalanceOutcome BlackBalanceInitMono(PLContext* c, const std::uint8_t* data, const RECT* roi, unsigned k)
{
    return BlackBalanceInitMonoImpl(c, data, roi, k);
}
PLBlackBalanceOutcome BlackBalanceInitMono16(PLContext* c, const std::uint16_t* data, const RECT* roi, unsigned k)
{
    return BlackBalanceInitMonoImpl(c, data, roi, k);
}

PLWhiteBalanceOutcome PLContext::SetWhiteBalanceResult(double sumR, double sumG, double sumB, std::uint32_t nR,
                                                       std::uint32_t nG, std::uint32_t nB)
{
    return SetWbResultLocking(*this, SumsOf(sumR, sumG, sumB, nR, nG, nB));
}
PLWhiteBalanceOutcome PLContext::SetWhiteBalanceResult16(double sumR, double sumG, double sumB, std::uint32_t nR,
                                                         std::uint32_t nG, std::uint32_t nB)
{
    return SetWbResultLocking(*this, SumsOf(sumR, sumG, sumB, nR, nG, nB));
}

PLBlackBalanceOutcome PLContext::SetBlackBalanceResult(double sumR, double sumG, double sumB, std::uint32_t nR,
                                                       std::uint32_t nG, std::uint32_t nB)
{
    const double sums[3] = {sumR, sumG, sumB};
    const std::uint32_t counts[3] = {nR, nG, nB};
    const int maxv = SampleMax();
    std::uint16_t levels[3];
    for (int i = 0; i < 3; ++i) {
        const double level = counts[i] ? sums[i] / counts[i] : 0.0;
        // !(level > 0) also catches NaN, so the cast sees only values within 0..maxv; fractions
        // are cut, 1000 / 300 becoming 3.
        levels[i] = static_cast<std::uint16_t>(!(level > 0) ? 0 : (level > maxv ? maxv : static_cast<int>(level)));
    }
    return SetBlackLevels(levels);
}

PLBlackBalanceOutcome PLContext::SetBlackLevels(const std::uint16_t levels[3])
{
    std::lock_guard lock(aeMutex);
    std::memcpy(settings.blackLevel, levels, sizeof settings.blackLevel);
    PLBlackBalanceOutcome o;
    o.measured = true;
    std::memcpy(o.levels, levels, sizeof o.levels);
    o.toCamera = onCameraBlackBalance != 0;
    o.resultHook = blackBalanceResultHook;
    return o;
}

// Call without aeMutex, since a hook that comes back into the context may need it. The camera gets
// the levels before the listener does.
void PLContext::ReportBlackBalance(const PLBlackBalanceOutcome& o)
{
    if (o.toCamera && ispBlackBalanceHook) ispBlackBalanceHook(o.levels, hookContext);
    if (o.resultHook.fn) o.resultHook.fn(o.levels, o.resultHook.context);
}

// One listener at most is told: temperature and tint, or the gain offsets, according to the mode
// at the time of measuring.
void PLContext::ReportWhiteBalance(const PLWhiteBalanceOutcome& o)
{
    if (o.toCamera && ispWhiteBalanceHook) ispWhiteBalanceHook(o.cameraGains, hookContext);
    if (!o.measured) return;
    if (o.tempTint) {
        if (o.tempTintHook.fn) o.tempTintHook.fn(o.temperature, o.tint, o.tempTintHook.context);
    } else if (o.gainHook.fn) {
        o.gainHook.fn(o.offsets, o.gainHook.context);
    }
}

// `gains` is changed in place: in gain mode the caller gets back values scaled to at most 128.
void PLContext::ApplyWhiteBalanceGains(std::int32_t gains[3])
{
    if (gains) ApplyGainsLocking(*this, gains);
}
void PLContext::ApplyWhiteBalanceGains16(std::int32_t gains[3])
{
    if (gains) ApplyGainsLocking(*this, gains);
}

// Searches the daylight temperature whose blue to red ratio matches the gains, then reads the tint
// from green. Outputs are written even when the result is false, because ApplyGainsImpl clamps
// them and carries on.
bool PL_GainsToTempTint(const std::int32_t gains[3], int* temperature, int* tint)
{
    int t = 6503, ti = 1000;
    bool ok = true;
    if (!gains) {
        ok = false;
    } else if (gains[0] == gains[1] && gains[1] == gains[2]) {
        ok = true;
    } else if (gains[0] <= 0 || gains[1] <= 0 || gains[2] <= 0) {
        ok = false;
    } else {
        // Gains are the inverse of the light's colour: a strong red gain stands for light poor in
        // red. Dividing by the smallest makes it 1.
        double r = 256.0 / gains[0], g = 256.0 / gains[1], b = 256.0 / gains[2];
        const double m = std::min(r, std::min(g, b));
        r /= m;
        g /= m;
        b /= m;
        const double target = b / r;
        double low = 2000, high = 15000, T = 8500;
        double rgb[3] = {1, 1, 1};
        // Bisection, relying on blue / red rising with temperature. The span of 13000 halves to
        // under 10 in 11 rounds; a target beyond the range ends just inside its limit, at 14996 or
        // 2003.
        do {
            PL_DaylightToRgb(T, rgb);
            if (rgb[2] / rgb[0] > target)
                high = T;
            else
                low = T;
            T = (low + high) / 2;
        } while (high - low > 10);
        t = static_cast<int>(T);
        // Daylight's green to red ratio over the measured one: 1.2 against 1.0 gives 1200. A value
        // the int cast could not take becomes 0, which fails the tint range.
        const double tintValue = (rgb[1] / rgb[0]) / (g / r) * 1000;
        ti = std::isfinite(tintValue) && std::fabs(tintValue) < 2e9 ? static_cast<int>(tintValue) : 0;
        ok = t >= 2000 && t <= 15000 && ti >= 200 && ti <= 2500;
    }
    if (temperature) *temperature = t;
    if (tint) *tint = ti;
    return ok;
}

void PLContext::RectFromRelative(RECT* out, const PLRelativeRect* in) const
{
    if (!out || !in) return;
    // Relative coordinates count in ten-millionths of the size and are rounded: 2500000 of 1920
    // gives 480. The full 10000000 would give 1920 and is held at the last index, 1919.
    const auto conv = [](std::int32_t rel, std::int32_t size) -> LONG {
        const std::uint64_t r = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(rel)) *
                                     static_cast<std::uint64_t>(static_cast<std::uint32_t>(size)) +
                                 5000000u) /
                                10000000u;
        auto v = r >= (std::uint64_t{1} << 32) ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
        if (v < 0) v = 0;
        if (v >= size) v = size - 1;
        return v;
    };
    out->left = conv(in->left, processedWidth);
    out->right = conv(in->right, processedWidth);
    out->top = conv(in->top, processedHeight);
    out->bottom = conv(in->bottom, processedHeight);
    // Swaps the edges if they come in reverse, so the result has left <= right and top <= bottom.
    if (out->right < out->left) std::swap(out->left, out->right);
    if (out->bottom < out->top) std::swap(out->top, out->bottom);
}
