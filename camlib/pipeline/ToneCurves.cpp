/*
 * Builds the lookup tables for tone, curve and level range and runs rows of pixels through them.
 * The logic sits in templates over the sample type; the PL_ functions choose 8 or 16 bits and take
 * plain table pointers, so applying a table needs no context. The PLContext methods build in
 * private memory first and publish what the context keeps under PLTableWrite, which keeps that
 * lock short. Tables meant for the camera go to ispCurveHook with no such lock held.
 */
#include "pipeline/ToneCurves.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "pipeline/PipelineContext.h"
#include "pipeline/StageRows.h"

namespace {

const std::uint8_t kBuiltinCurve8[256] = {
    0,   0,   1,   1,   3,   4,   6,   8,   10,  12,  14,  16,  19,  21,  23,  25,  27,  29,  31,  33,  35,  38,
    40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,  63,  65,  67,  69,  71,  73,  75,  76,  78,  80,
    82,  84,  85,  87,  89,  91,  92,  94,  96,  97,  99,  101, 102, 104, 106, 107, 109, 110, 112, 114, 115, 117,
    118, 120, 121, 123, 124, 126, 127, 129, 130, 131, 133, 134, 136, 137, 138, 140, 141, 143, 144, 145, 147, 148,
    149, 150, 152, 153, 154, 156, 157, 158, 159, 161, 162, 163, 164, 165, 166, 168, 169, 170, 171, 172, 173, 174,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197,
    198, 199, 200, 200, 201, 202, 203, 204, 205, 206, 206, 207, 208, 209, 210, 211, 211, 212, 213, 214, 214, 215,
    216, 217, 217, 218, 219, 220, 220, 221, 222, 222, 223, 224, 224, 225, 226, 226, 227, 227, 228, 229, 229, 230,
    230, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239, 240, 240, 241, 241,
    241, 242, 242, 243, 243, 243, 244, 244, 245, 245, 245, 246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249,
    249, 249, 250, 250, 250, 250, 251, 251, 251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253, 253, 254,
    254, 254, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255};

// The wider curves follow the 8-bit one through a monotone cubic (Fritsch-Butland slopes),
// so they rise wherever it rises and stay flat wherever it is flat.
std::vector<std::uint16_t> MakeWideCurve(unsigned bits)
{
    double slope[256];
    slope[0] = kBuiltinCurve8[1] - kBuiltinCurve8[0];
    slope[255] = kBuiltinCurve8[255] - kBuiltinCurve8[254];
    for (int i = 1; i < 255; ++i) {
        const double a = kBuiltinCurve8[i] - kBuiltinCurve8[i - 1], b = kBuiltinCurve8[i + 1] - kBuiltinCurve8[i];
        // Harmonic mean of the steps on both sides: around entry 4 the curve goes 1, 3, 4, so a =
        // 2, b = 1 and the slope is 4 / 3. A flat or turning point gets slope 0, which also keeps
        // a + b = 0 out of the division.
        slope[i] = a * b <= 0 ? 0 : 2 * a * b / (a + b);
    }
    const std::uint32_t n = 1u << bits;
    const double maxv = n - 1;
    std::vector<std::uint16_t> t(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Position on the 8-bit curve: at 10 bits, i = 512 gives x = 127.62, so the cubic runs
        // between entries 127 and 128 with u = 0.62.
        const double x = i * 255.0 / maxv;
        double y;
        // The last index lands exactly on 255, where k + 1 would read past the end of the 8-bit
        // curve.
        if (x >= 255) {
            y = 255;
        } else {
            const int k = static_cast<int>(x);
            const double u = x - k, u2 = u * u, u3 = u2 * u;
            y = (1 - 3 * u2 + 2 * u3) * kBuiltinCurve8[k] + (3 * u2 - 2 * u3) * kBuiltinCurve8[k + 1] +
                (u3 - 2 * u2 + u) * slope[k] + (u3 - u2) * slope[k + 1];
        }
        const double v = std::floor(y * maxv / 255 + 0.5);
        t[i] = static_cast<std::uint16_t>(v < 0 ? 0 : (v > maxv ? maxv : v));
    }
    return t;
}

template <typename T> T ClampSample(double v, int maxv)
{
    return static_cast<T>(v > maxv ? maxv : (v < 0 ? 0 : static_cast<int>(v)));
}

// Chains three full tables, contrast C, brightness B and gamma G, into one, so that a pixel later
// costs a single read. A depth outside 1..16 or a null table changes nothing; `table` and, when
// given, `curve` need 2^bits entries.
template <typename T>
void ComputeToneCurveImpl(T* table, unsigned bits, int contrast, int brightness, int gamma, const T* curve)
{
    if (!table || bits < 1 || bits > 16) return;
    const int maxv = static_cast<int>((1u << bits) - 1);
    const int n = maxv + 1;
    std::vector<int> C(n), B(n), G(n);
    const double M = (maxv + 1) * 0.5;
    // Contrast stretches around mid-scale M and leaves M itself where it is. At 8 bits with
    // contrast 51 the distance from 128 grows by a fifth: 200 becomes 214 and 100 becomes 94.
    for (int i = 0; i < n; ++i) C[i] = ClampSample<int>(i + (i - M) * contrast / 255.0, maxv);
    for (int j = 0; j < n; ++j) {
        if (brightness > 0) {
            // Raising brightness multiplies by 255 / (255 - 2 * brightness), so black stays black
            // and highlights clip at maxv; 51 gives a factor of 5/3. The divisor is positive only
            // up to brightness 127.
            B[j] = ClampSample<int>((255.0 / (255 - 2 * brightness) - 1) * j + j, maxv);
        } else {
            // Zero or negative brightness scales down linearly in integers: at -51, sample 100
            // becomes 100 - 40 = 60. Zero leaves the sample unchanged.
            const long long v = j + (static_cast<long long>(j) * 2 * brightness) / 255;
            B[j] = static_cast<int>(v > maxv ? maxv : (v < 0 ? 0 : v));
        }
    }
    // Gamma is an exponent in hundredths on the sample scaled to 0..1: with gamma 50 at 8 bits, 64
    // becomes 127.
    for (int k = 0; k < n; ++k)
        G[k] = ClampSample<int>(maxv * std::pow(static_cast<double>(k) / maxv, gamma / 100.0), maxv);
    for (int i = 0; i < n; ++i) {
        const int v = G[B[C[i]]];
        table[i] = curve ? curve[v] : static_cast<T>(v);
    }
}

template <typename T> int Channels(int bpp) { return bpp == 1 ? 1 : 3; }

template <typename T, typename F> void ForEachPixel(int width, int height, T* pixels, int bpp, F&& f)
{
    if (!pixels || width <= 0 || height <= 0 || bpp <= 0) return;
    // The pitch counts in units of T, since it is added to a T pointer: 5 pixels of 3 samples take
    // 16 bytes or 16 ushorts a row. Padding is skipped, never altered.
    const long long pitch = sizeof(T) == 1 ? PL_Pitch8(width, bpp) : PL_Pitch16(width, bpp);
    for (int y = 0; y < height; ++y) {
        T* p = pixels + y * pitch;
        for (int x = 0; x < width; ++x, p += bpp) f(p);
    }
}

template <typename T> void ApplyToneGreyImpl(const T* table, int w, int h, T* pixels, int bpp)
{
    if (!table) return;
    ForEachPixel(w, h, pixels, bpp, [table, bpp](T* p) {
        if (bpp == 1) {
            p[0] = table[p[0]];
        } else {
            // Only red is read. The index is not clamped, so the table must cover every value a
            // sample can hold.
            const T v = table[p[2]];
            p[0] = p[1] = p[2] = v;
        }
    });
}

template <typename T> void ApplyCurveImpl(const T* table, unsigned top, int w, int h, T* pixels, int bpp)
{
    if (!table) return;
    if constexpr (sizeof(T) == 1) {
        // Every byte is within an 8-bit table: whole rows through the table look-up kernel.
        if (top >= 255 && (bpp == 1 || bpp == 3) && pixels && w > 0 && h > 0) {
            // The kernel takes a table per channel, so one curve is given three times. Pixels of
            // four samples stay out of this path because whole rows go through it and the fourth
            // sample would be changed too.
            const std::uint8_t* const tables[3] = {table, table, table};
            const long long pitch = PL_Pitch8(w, bpp);
            for (int y = 0; y < h; ++y)
                PL_LookUp8(pixels + y * pitch, static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp), tables);
            return;
        }
    }
    const int ch = Channels<T>(bpp);
    ForEachPixel(w, h, pixels, bpp, [table, top, ch](T* p) {
        for (int c = 0; c < ch; ++c) p[c] = table[p[c] > top ? top : p[c]];
    });
}

// Grey output needs greyT, plus the luma tables for colour pixels; colour output needs rT, gT and
// bT. If a needed table is null, the pixels stay as they are.
template <typename T>
void ApplyLevelRangeImpl(bool grey, const T* greyT, const double* lr, const double* lg, const double* lb, const T* rT,
                         const T* gT, const T* bT, int w, int h, T* pixels, int bpp)
{
    if (grey || bpp == 1) {
        if (!greyT) return;
        if (bpp == 1) {
            if constexpr (sizeof(T) == 1) {
                if (w > 0 && h > 0 && pixels) {
                    const std::uint8_t* const tables[3] = {greyT, greyT, greyT};
                    const long long pitch = PL_Pitch8(w, 1);
                    for (int y = 0; y < h; ++y) PL_LookUp8(pixels + y * pitch, static_cast<std::size_t>(w), tables);
                }
                return;
            }
            ForEachPixel(w, h, pixels, bpp, [greyT](T* p) { p[0] = greyT[p[0]]; });
            return;
        }
        if (!lr || !lg || !lb) return;
        ForEachPixel(w, h, pixels, bpp, [=](T* p) {
            // The luma tables already hold each channel's weighted share, so luma is a plain sum,
            // cut to an integer. The mask keeps the index within the 256 or 65536 entries of
            // greyT.
            const auto y = static_cast<unsigned>(lr[p[2]] + lg[p[1]] + lb[p[0]]);
            const T v = greyT[sizeof(T) == 1 ? (y & 0xFF) : (y & 0xFFFF)];
            p[0] = p[1] = p[2] = v;
        });
        return;
    }
    if (!rT || !gT || !bT) return;
    if constexpr (sizeof(T) == 1) {
        if (bpp == 3 && w > 0 && h > 0 && pixels) {
            const std::uint8_t* const tables[3] = {bT, gT, rT};
            const long long pitch = PL_Pitch8(w, bpp);
            for (int y = 0; y < h; ++y) PL_LookUp8(pixels + y * pitch, static_cast<std::size_t>(3) * w, tables);
            return;
        }
    }
    ForEachPixel(w, h, pixels, bpp, [=](T* p) {
        p[0] = bT[p[0]];
        p[1] = gT[p[1]];
        p[2] = rT[p[2]];
    });
}

// Mirrors a sample within its depth: at 12 bits maxv is 4095 and 100 becomes 3995.
template <typename T> void NegativeImpl(T* pixels, int w, int h, int bpp, unsigned maxv)
{
    const int ch = Channels<T>(bpp);
    ForEachPixel(w, h, pixels, bpp, [ch, maxv](T* p) {
        for (int c = 0; c < ch; ++c) p[c] = static_cast<T>(maxv - p[c]);
    });
}

// Level bytes are on the 8-bit scale, so the low one is shifted up by s to the sample's depth. n
// may exceed what the depth needs; the surplus entries saturate at maxv.
template <typename T> void BuildLevelTables(PLContext& c, T* const out[4], int n)
{
    const unsigned bits = c.sampleBits;
    const int maxv = c.SampleMax();
    const unsigned s = bits > 8 ? bits - 8 : 0;
    // Table order grey, red, green, blue; level bytes are blue, green, red, grey.
    static const int kLevelIndex[4] = {3, 2, 1, 0};
    std::vector<T> aside[4];
    for (int t = 0; t < 4; ++t) {
        const int L = c.settings.levelLow[kLevelIndex[t]], H = c.settings.levelHigh[kLevelIndex[t]];
        const int span = H > L ? H - L : 1; // unordered pairs from outside: no division by zero
        aside[t].resize(n);
        const long long offset = static_cast<long long>(L) << s;
        for (int v = 0; v < n; ++v) {
            const long long d = v - offset > 0 ? v - offset : 0;
            // At 12 bits with levels 16 and 235, offset is 256 and span 219: sample 2000 gives
            // 1744 * 255 / 219 = 2030. The high level itself, 3760, gives 4080, and samples
            // further up run on to the clamp at 4095.
            const long long e = d * 255 / span;
            aside[t][v] = static_cast<T>(e > maxv ? maxv : e);
        }
    }
    // All four tables and the dirty flag change under one lock, so a reader holding the shared
    // side finds them from the same levels.
    PLTableWrite lock(c);
    for (int t = 0; t < 4; ++t) std::memcpy(out[t], aside[t].data(), n * sizeof(T));
    c.levelRangeDirty = 1;
}

} // namespace

const std::uint8_t* BuiltinToneCurve8() { return kBuiltinCurve8; }

const std::uint16_t* BuiltinToneCurve(unsigned bits)
{
    // The first call at any depth builds all four curves; C++ makes that initialisation
    // thread-safe, and the pointers handed out stay valid until program exit.
    static const std::vector<std::uint16_t> c10 = MakeWideCurve(10), c12 = MakeWideCurve(12), c14 = MakeWideCurve(14),
                                            c16 = MakeWideCurve(16);
    switch (bits) {
    case 10:
        return c10.data();
    case 12:
        return c12.data();
    case 14:
        return c14.data();
    default:
        return c16.data();
    }
}

void PL_ComputeToneCurve(std::uint8_t* table, unsigned bits, int contrast, int brightness, int gamma,
                         const std::uint8_t* curve)
{
    ComputeToneCurveImpl(table, bits > 8 ? 8 : bits, contrast, brightness, gamma, curve);
}
void PL_ComputeToneCurve16(std::uint16_t* table, unsigned bits, int contrast, int brightness, int gamma,
                           const std::uint16_t* curve)
{
    ComputeToneCurveImpl(table, bits, contrast, brightness, gamma, curve);
}

void PL_ApplyToneCurveGrey(const std::uint8_t* table, int w, int h, std::uint8_t* pixels, int bpp)
{
    ApplyToneGreyImpl(table, w, h, pixels, bpp);
}
void PL_ApplyToneCurveGrey16(const std::uint16_t* table, int w, int h, std::uint16_t* pixels, int bpp)
{
    ApplyToneGreyImpl(table, w, h, pixels, bpp);
}
void PL_ApplyCurve(const std::uint8_t* table, int w, int h, std::uint8_t* pixels, int bpp)
{
    ApplyCurveImpl(table, 255, w, h, pixels, bpp);
}
void PL_ApplyCurve16(const std::uint16_t* table, unsigned bits, int w, int h, std::uint16_t* pixels, int bpp)
{
    if (bits < 1 || bits > 16) return;
    ApplyCurveImpl(table, (1u << bits) - 1, w, h, pixels, bpp);
}

void PL_ApplyLevelRange(bool grey, const std::uint8_t* greyTable, const double* lumaRed, const double* lumaGreen,
                        const double* lumaBlue, const std::uint8_t* redTable, const std::uint8_t* greenTable,
                        const std::uint8_t* blueTable, int width, int height, std::uint8_t* pixels, int bpp)
{
    ApplyLevelRangeImpl(grey, greyTable, lumaRed, lumaGreen, lumaBlue, redTable, greenTable, blueTable, width, height,
                        pixels, bpp);
}
void PL_ApplyLevelRangeThenCurve(bool levels, bool grey, const std::uint8_t* greyTable, const double* lumaRed,
                                 const double* lumaGreen, const double* lumaBlue, const std::uint8_t* redTable,
                                 const std::uint8_t* greenTable, const std::uint8_t* blueTable,
                                 const std::uint8_t* curve, int width, int height, std::uint8_t* pixels, int bpp)
{
    const bool greyRoad = grey || bpp == 1;
    // The level stage runs only with the tables it reads.
    const bool levelRuns = levels && (greyRoad ? greyTable && (bpp == 1 || (lumaRed && lumaGreen && lumaBlue))
                                               : redTable && greenTable && blueTable);
    if (!levelRuns || !curve) {
        if (levelRuns)
            ApplyLevelRangeImpl(grey, greyTable, lumaRed, lumaGreen, lumaBlue, redTable, greenTable, blueTable, width,
                                height, pixels, bpp);
        if (curve) PL_ApplyCurve(curve, width, height, pixels, bpp);
        return;
    }
    // Every sample the level stage writes is one of its table's values, which the curve
    // then maps; the samples it leaves (a fourth one) the curve leaves too.
    std::uint8_t g[256], r[256], gr[256], b[256];
    // The curve is read at the level table's output: if redTable maps 40 to 50, the built-in curve
    // makes r[40] = 92. Only the tables of the road in use are filled; the callee picks its road
    // by the same test and does not read the others.
    for (int i = 0; i < 256; ++i) {
        if (greyRoad) {
            g[i] = curve[greyTable[i]];
        } else {
            r[i] = curve[redTable[i]];
            gr[i] = curve[greenTable[i]];
            b[i] = curve[blueTable[i]];
        }
    }
    ApplyLevelRangeImpl(grey, greyRoad ? g : greyTable, lumaRed, lumaGreen, lumaBlue, r, gr, b, width, height, pixels,
                        bpp);
}
void PL_ApplyLevelRange16(bool grey, const std::uint16_t* greyTable, const double* lumaRed, const double* lumaGreen,
                          const double* lumaBlue, const std::uint16_t* redTable, const std::uint16_t* greenTable,
                          const std::uint16_t* blueTable, int width, int height, std::uint16_t* pixels, int bpp)
{
    ApplyLevelRangeImpl(grey, greyTable, lumaRed, lumaGreen, lumaBlue, redTable, greenTable, blueTable, width, height,
                        pixels, bpp);
}

void PL_Negative(std::uint8_t* pixels, int width, int height, int bpp)
{
    NegativeImpl(pixels, width, height, bpp, 255);
}
void PL_Negative16(std::uint16_t* pixels, int width, int height, int bpp, unsigned bits)
{
    const unsigned b = bits < 1 ? 1 : (bits > 16 ? 16 : bits);
    NegativeImpl(pixels, width, height, bpp, (1u << b) - 1);
}

// With the camera's ISP the table has the model curve folded in and goes to ispCurveHook; above 8
// bits the context keeps no copy. Otherwise toneCurve8 is filled without that curve.
void PLContext::BuildToneCurve()
{
    const PLSettings& s = settings;
    if (onCameraIsp) {
        if (maxBitDepth > 8) {
            std::vector<std::uint16_t> t(std::size_t{1} << maxBitDepth);
            const auto* curve =
                modelCurve ? static_cast<const std::uint16_t*>(GetCurveTable(settings, maxBitDepth)) : nullptr;
            PL_ComputeToneCurve16(t.data(), maxBitDepth, s.contrast, s.brightness, s.gamma, curve);
            if (ispCurveHook) ispCurveHook(t.data(), maxBitDepth, hookContext);
        } else {
            const auto* curve = modelCurve ? static_cast<const std::uint8_t*>(GetCurveTable(settings, 8)) : nullptr;
            std::uint8_t t[256];
            PL_ComputeToneCurve(t, 8, s.contrast, s.brightness, s.gamma, curve);
            {
                PLTableWrite lock(*this);
                std::memcpy(toneCurve8, t, sizeof t);
            }
            if (ispCurveHook) ispCurveHook(toneCurve8, 8, hookContext);
        }
        return;
    }
    std::uint8_t t[256];
    PL_ComputeToneCurve(t, 8, s.contrast, s.brightness, s.gamma, nullptr);
    PLTableWrite lock(*this);
    std::memcpy(toneCurve8, t, sizeof t);
    toneCurveDirty = 1;
}

void PLContext::BuildToneCurve16()
{
    const PLSettings& s = settings;
    const unsigned bits = sampleBits;
    const std::size_t n = std::size_t{1} << bits;
    std::vector<std::uint16_t> t(65536);
    const auto* curve =
        onCameraIsp && modelCurve ? static_cast<const std::uint16_t*>(GetCurveTable(settings, bits)) : nullptr;
    PL_ComputeToneCurve16(t.data(), bits, s.contrast, s.brightness, s.gamma, curve);
    // Samples above the depth take the last result: at 12 bits, entries 4096 to 65535 repeat
    // t[4095]. This makes any 16-bit sample a valid index.
    for (std::size_t v = n; v < t.size(); ++v) t[v] = t[n - 1];
    {
        PLTableWrite lock(*this);
        // The swap avoids copying 128 KB under the lock. The old buffer ends with t when the
        // method returns, so no pointer into toneCurve16 may outlive the lock it was read under.
        toneCurve16.swap(t);
        toneCurveDirty = 1;
    }
    if (onCameraIsp && ispCurveHook) ispCurveHook(toneCurve16.data(), bits, hookContext);
}

// An installed curve wins, then the model's curve if PLFLAG_TONEMAP2 is set, then the built-in
// one. The result points to bytes for 8 bits and to 16-bit values for any other depth, and the
// caller casts accordingly.
const void* PLContext::GetCurveTable(const PLSettings& s, unsigned bits) const
{
    if (bits == 8) {
        if (installedCurve8) return installedCurve8;
        if (s.flags & PLFLAG_TONEMAP2) return modelCurve8;
        return BuiltinToneCurve8();
    }
    if (installedCurveWide) return installedCurveWide;
    if ((s.flags & PLFLAG_TONEMAP2) && !modelCurveWide.empty() && bits <= maxBitDepth) return modelCurveWide.data();
    return BuiltinToneCurve(bits);
}

void PLContext::BuildLevelRangeLut()
{
    std::uint8_t* out[4] = {levelLut8[0], levelLut8[1], levelLut8[2], levelLut8[3]};
    BuildLevelTables(*this, out, 256);
}

// Sized for every 16-bit value, since the level stage indexes with the raw sample and does not
// clamp it.
void PLContext::BuildLevelRangeLut16()
{
    std::uint16_t* out[4];
    for (int t = 0; t < 4; ++t) {
        if (levelLut16[t].size() < 65536) levelLut16[t].resize(65536);
        out[t] = levelLut16[t].data();
    }
    BuildLevelTables(*this, out, 65536);
}
