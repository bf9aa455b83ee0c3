/*
 * Changes the depth, colour table or channels of packed DIBs and measures their luminance. Where
 * an operation needs a new image, it builds that beside the old one and hands it to DibReplace
 * last, so a failure on the way leaves the slot as it was. Quantizing trains a QuantContext on the
 * pixels, writes its neurons to the new colour table, then sorts and indexes them, and only then
 * maps the pixels; sorting moves the neurons, so each carries its table index along. The luminance
 * row kernels share one formula, so the path taken does not change the result.
 */
#include "imageops/DibColorDepth.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imageops/DibPixel.h"
#include "win/SimdCap.h"

using dibpx::GetIndex;
using dibpx::SetIndex;

namespace {

// The depths DepthColour can read. It takes 24 bits as raw bytes and anything else as a palette
// index, so deeper images have to be turned away here first.
bool DepthTakes(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Colour of pixel x in a stored row, through the table for palette images.
inline RGBQUAD DepthColour(const BYTE* row, int x, int bits, const RGBQUAD* table, int count)
{
    if (bits == 24) return RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    return dibpx::Entry(table, count, GetIndex(row, x, bits));
}

// A 24-bit working copy of a palette image (the caller's block is left alone).
PackedDib DepthExpandTo24(ConstPackedDib src)
{
    PackedDib dst = DibAllocateLike(src, src->biWidth, src->biHeight, 24, 0);
    if (!dst) return nullptr;
    dst->biClrImportant = 0;
    const RGBQUAD* table = DibColorTable(src);
    const int count = DibColorCount(src);
    for (int y = 0; y < src->biHeight; ++y) {
        const BYTE* s = DibStoredRow(src, y);
        BYTE* d = DibStoredRow(dst, y);
        for (int x = 0; x < src->biWidth; ++x) {
            const RGBQUAD e = dibpx::Entry(table, count, GetIndex(s, x, src->biBitCount));
            d[3 * x] = e.rgbBlue;
            d[3 * x + 1] = e.rgbGreen;
            d[3 * x + 2] = e.rgbRed;
        }
    }
    return dst;
}

} // namespace

// The self-organising colour network; its tables live for one quantization only, so
// quantizations on different threads do not disturb each other.
struct QuantContext {
    // Neurons hold colour levels with 4 fraction bits, so level 200 is stored as 3200. QuantLearn
    // shifts its samples up by the same amount and DibQuantizeColors rounds the result back;
    // without the fraction more of the small corrections would be lost in the integer divisions.
    static constexpr int kNetBiasShift = 4;
    // Frequencies and biases are fractions of 65536. kBeta is 65536 >> 10 = 64, and because the
    // beta and gamma shifts are equal, kBetaGamma is the full 65536.
    static constexpr int kIntBiasShift = 16;
    static constexpr int kIntBias = 1 << kIntBiasShift;
    static constexpr int kGammaShift = 10;
    static constexpr int kBetaShift = 10;
    static constexpr int kBeta = kIntBias >> kBetaShift;
    static constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
    // The radius has 6 fraction bits so that it can shrink by a thirtieth at a time: 32 neurons
    // are 2048, and the first reduction takes off 2048 / 30 = 68.
    static constexpr int kRadiusBiasShift = 6;
    static constexpr int kRadiusBias = 1 << kRadiusBiasShift;
    static constexpr int kRadiusDec = 30;
    static constexpr int kAlphaBiasShift = 10;
    static constexpr int kInitAlpha = 1 << kAlphaBiasShift;
    static constexpr int kRadBias = 1 << 8;
    // The product of the two scales inside a radpower entry, 1 << 10 for alpha and 1 << 8 for the
    // falloff, so that one division in AlterNeighbours removes both.
    static constexpr int kAlphaRadBias = 1 << 18;
    static constexpr int kCycles = 100;

    int n;
    std::vector<std::array<int, 4>> network; // blue, green, red, colour index
    // radpower has one entry for each distance below the starting radius, n >> 3. The radius only
    // shrinks after that, so the size suffices for the whole training.
    std::vector<int> freq, bias, radpower;
    // For each green level, the position in the sorted network where QuantFindColor starts its
    // search. These are positions, not colour indices; the colour index is element 3 of the neuron
    // found there.
    int netindex[256] = {};

    explicit QuantContext(int size) : n(size), network(size), freq(size), bias(size), radpower(std::max(size >> 3, 1))
    {
        for (int j = 0; j < n; ++j) {
            // Spreads the neurons evenly along the grey diagonal: with n = 256 neuron j starts at
            // 16 * j, which is level j; with n = 2 they start at 0 and 2048, levels 0 and 128.
            const int v = (j << (kNetBiasShift + 8)) / n;
            network[j] = {v, v, v, 0};
            freq[j] = kIntBias / n;
            bias[j] = 0;
        }
    }

    // Finds two winners in one pass. The neuron nearest by L1 distance has its frequency raised
    // and its bias lowered; the one nearest after the bias is taken into account is returned for
    // training. Neurons that seldom win gather bias until they are chosen, so fewer of them stay
    // idle.
    int Contest(int b, int g, int r)
    {
        int bestd = 0x7FFFFFFF, bestbiasd = bestd, bestpos = -1, bestbiaspos = -1;
        for (int i = 0; i < n; ++i) {
            const auto& p = network[i];
            const int dist = std::abs(p[0] - b) + std::abs(p[1] - g) + std::abs(p[2] - r);
            if (dist < bestd) {
                bestd = dist;
                bestpos = i;
            }
            // The shift by 12 brings the bias to the scale of the neurons: a win lowers the bias
            // by 65536, which is 16 here, or one colour level of extra distance at the next
            // sample.
            const int biasdist = dist - (bias[i] >> (kIntBiasShift - kNetBiasShift));
            if (biasdist < bestbiasd) {
                bestbiasd = biasdist;
                bestbiaspos = i;
            }
            // The decay comes after the comparison, so a neuron is judged by its state before this
            // sample. A frequency of 2048 drops by 2, and the bias rises by 2 << 10 = 2048.
            const int betafreq = freq[i] >> kBetaShift;
            freq[i] -= betafreq;
            bias[i] += betafreq << kGammaShift;
        }
        // bestpos is set by now: a distance is at most 3 * 4080 = 12240, far below the starting
        // value, so the first neuron is accepted at once.
        freq[bestpos] += kBeta;
        bias[bestpos] -= kBetaGamma;
        return bestbiaspos;
    }

    void AlterSingle(int alpha, int i, int b, int g, int r)
    {
        auto& p = network[i];
        // Moves the neuron by alpha / 1024 of its gap to the sample. At the starting alpha of 1024
        // it lands on the sample; at 512 a neuron at 1000 with a sample at 600 goes to 800.
        p[0] -= (alpha * (p[0] - b)) / kInitAlpha;
        p[1] -= (alpha * (p[1] - g)) / kInitAlpha;
        p[2] -= (alpha * (p[2] - r)) / kInitAlpha;
    }

    void AlterNeighbours(int rad, int i, int b, int g, int r)
    {
        // Both limits are exclusive and cut to the ends of the network. With i = 1, rad = 4 and n
        // = 256 they are -1 and 5, so j visits 2, 3 and 4 while k visits only 0.
        const int lo = std::max(i - rad, -1);
        const int hi = std::min(i + rad, n);
        int j = i + 1, k = i - 1, m = 1;
        while (j < hi || k > lo) {
            // One entry serves both sides, since m is the distance of j and of k from i. It
            // advances even when one side has run out, so the other side still gets the weight for
            // its distance.
            const long long a = radpower[m++];
            auto move = [&](std::array<int, 4>& p) {
                p[0] -= static_cast<int>((a * (p[0] - b)) / kAlphaRadBias);
                p[1] -= static_cast<int>((a * (p[1] - g)) / kAlphaRadBias);
                p[2] -= static_cast<int>((a * (p[2] - r)) / kAlphaRadBias);
            };
            if (j < hi) move(network[j++]);
            if (k > lo) move(network[k--]);
        }
    }

    void SetRadPower(int alpha, int rad)
    {
        // The pull falls off with the square of the distance: for rad = 4 and i = 2 the factor is
        // (16 - 4) * 256 / 16 = 192, three quarters of full strength. With rad = 0 the loop does
        // not run, so nothing is divided by zero.
        for (int i = 0; i < rad; ++i) radpower[i] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
    }
};

// Trains the network on a sample of the 24-bit pixel area (length bytes, padding
// included).
static void QuantLearn(QuantContext& q, const BYTE* pixels, std::size_t length, int sampleFactor)
{
    const int alphadec = 30 + (sampleFactor - 1) / 3;
    // One pixel in sampleFactor is learned from. At a factor of 10 an area under 30 bytes gives no
    // samples, and the neurons keep their starting greys.
    const std::size_t samples = length / (3 * static_cast<std::size_t>(sampleFactor));
    // At least 1: below 3,000 bytes samples / 100 is 0.
    const std::size_t delta = std::max<std::size_t>(samples / QuantContext::kCycles, 1);
    int alpha = QuantContext::kInitAlpha;
    int radius = (q.n >> 3) * QuantContext::kRadiusBias;
    int rad = radius >> QuantContext::kRadiusBiasShift;
    // A radius of 1 leaves no neuron between the exclusive limits of AlterNeighbours, so it counts
    // as 0 and the call is skipped. With 16 colours the radius starts at 2, and its first
    // reduction, from 128 to 124, already ends the neighbour training.
    if (rad <= 1) rad = 0;
    q.SetRadPower(alpha, rad);

    // Looks for a stride of a prime number of pixels where the prime does not divide the length.
    // The wrapped walk then spreads its samples over the image instead of soon coming back to the
    // same few.
    std::size_t step;
    if (length % 499 != 0)
        step = 3 * 499;
    else if (length % 491 != 0)
        step = 3 * 491;
    else if (length % 487 != 0)
        step = 3 * 487;
    else
        step = 3 * 503;
    // Keeps the step below the length, so that one subtraction is enough at the wrap: for 900
    // bytes 1497 becomes 597, and pos runs 0, 597, 294. The inner test avoids a remainder by zero
    // for an empty area.
    step %= length ? length : 1;

    // Bytes past the end wrap to the start, so a sample at the last bytes reads no
    // further than the pixel area.
    auto at = [&](std::size_t i) { return pixels[i < length ? i : i - length]; };
    std::size_t pos = 0;
    for (std::size_t i = 0; i < samples;) {
        const int b = at(pos) << QuantContext::kNetBiasShift;
        const int g = at(pos + 1) << QuantContext::kNetBiasShift;
        const int r = at(pos + 2) << QuantContext::kNetBiasShift;
        const int j = q.Contest(b, g, r);
        q.AlterSingle(alpha, j, b, g, r);
        if (rad) q.AlterNeighbours(rad, j, b, g, r);
        pos += step;
        if (pos >= length) pos -= length;
        ++i;
        if (i % delta == 0) {
            // At a factor of 10 alphadec is 33, so alpha goes from 1024 to 993 in the first
            // reduction, and it stops falling once it is below 33, where the quotient is 0.
            // radpower combines alpha and radius, so it must be rebuilt whenever they change.
            alpha -= alpha / alphadec;
            radius -= radius / QuantContext::kRadiusDec;
            rad = radius >> QuantContext::kRadiusBiasShift;
            if (rad <= 1) rad = 0;
            q.SetRadPower(alpha, rad);
        }
    }
}

// Sorts the network by green and builds the green index.
static void QuantBuildIndex(QuantContext& q)
{
    // Greens 10, 10, 10, 20 show the result: levels 0 to 9 start at position 0, level 10 in the
    // middle of its run at (0 + 3) >> 1 = 1, and levels 11 and up at position 3. The greens must
    // already be 0..255, because they index netindex.
    int previous = 0, start = 0;
    const int maxpos = q.n - 1;
    for (int i = 0; i < q.n; ++i) {
        int smallpos = i;
        int smallval = q.network[i][1];
        for (int j = i + 1; j < q.n; ++j)
            if (q.network[j][1] < smallval) {
                smallpos = j;
                smallval = q.network[j][1];
            }
        // Swaps whole neurons, so that element 3 goes with its colour and still names the entry in
        // the colour table, which is not sorted.
        if (i != smallpos) std::swap(q.network[i], q.network[smallpos]);
        if (smallval != previous) {
            q.netindex[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < smallval; ++j) q.netindex[j] = i;
            previous = smallval;
            start = i;
        }
    }
    // The last run has no following green to close it inside the loop. Levels above the highest
    // green start at the last neuron.
    q.netindex[previous] = (start + maxpos) >> 1;
    for (int j = previous + 1; j < 256; ++j) q.netindex[j] = maxpos;
}

// Colour index of the neuron nearest to (b, g, r) by L1 distance.
static int QuantFindColor(const QuantContext& q, int b, int g, int r)
{
    // 1000 is more than the largest possible distance, 3 * 255 = 765, so the first neuron looked
    // at becomes the first best.
    int bestd = 1000, best = 0;
    int i = q.netindex[g], j = i - 1;
    // Searches upwards and downwards in turn from the start position. The network is sorted by
    // green, so once the green difference alone reaches the best distance, nothing further on that
    // side can be nearer and the side is closed. On a tie the neuron found first stays.
    while (i < q.n || j >= 0) {
        if (i < q.n) {
            const auto& p = q.network[i];
            int dist = p[1] - g;
            if (dist >= bestd) {
                i = q.n;
            } else {
                ++i;
                // The absolute value matters when g is above the highest green: the search then
                // starts at a neuron below g, and the difference is negative.
                dist = std::abs(dist) + std::abs(p[0] - b);
                if (dist < bestd) {
                    dist += std::abs(p[2] - r);
                    if (dist < bestd) {
                        bestd = dist;
                        best = p[3];
                    }
                }
            }
        }
        if (j >= 0) {
            const auto& p = q.network[j];
            int dist = g - p[1];
            if (dist >= bestd) {
                j = -1;
            } else {
                --j;
                dist = std::abs(dist) + std::abs(p[0] - b);
                if (dist < bestd) {
                    dist += std::abs(p[2] - r);
                    if (dist < bestd) {
                        bestd = dist;
                        best = p[3];
                    }
                }
            }
        }
    }
    return best;
}

int DibQuantizeColors(PackedDibSlot slot, int targetBits)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    ConstPackedDib src = *slot;
    const int bits = src->biBitCount;
    if (!DepthTakes(bits) || targetBits == bits) return 0;
    if (targetBits != 1 && targetBits != 4 && targetBits != 8 && targetBits != 24) return 0;
    // A palette source is worked on through a 24-bit copy that reaches the slot only
    // when the conversion succeeds.
    std::unique_ptr<BITMAPINFOHEADER, decltype(&std::free)> work(nullptr, &std::free);
    if (bits != 24) {
        work.reset(DepthExpandTo24(src));
        if (!work) return 0;
        if (targetBits == 24) {
            // release() gives up ownership, so the copy is not freed on return while the slot
            // holds it.
            DibReplace(slot, work.release());
            return 1;
        }
        // From here on src is the temporary copy, which work frees on each way out of the
        // function.
        src = work.get();
    }
    const int n = 1 << targetBits;
    PackedDib dst = DibAllocateLike(src, src->biWidth, src->biHeight, targetBits, static_cast<unsigned>(n));
    if (!dst) return 0;
    dst->biClrImportant = 0;
    // The vectors in QuantContext throw when memory runs out. The catch then frees dst and reports
    // failure with the slot unchanged.
    try {
        QuantContext q(n);
        QuantLearn(q, DibPixels(src), DibRowStride(src) * static_cast<std::size_t>(src->biHeight), 10);
        // Rounds the 4 fraction bits away: 2039 gives (2039 + 8) >> 4 = 127 and 2040 gives 128.
        // This has to come before QuantBuildIndex, which works with whole levels.
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < 3; ++c)
                q.network[j][c] = std::clamp((q.network[j][c] + (1 << (QuantContext::kNetBiasShift - 1))) >>
                                                 QuantContext::kNetBiasShift,
                                             0, 255);
            // Recorded before the sort, while position and colour table index are still the same.
            q.network[j][3] = j;
        }
        RGBQUAD* table = DibColorTable(dst);
        for (int j = 0; j < n; ++j)
            table[j] = RGBQUAD{static_cast<BYTE>(q.network[j][0]), static_cast<BYTE>(q.network[j][1]),
                               static_cast<BYTE>(q.network[j][2]), 0};
        QuantBuildIndex(q);
        for (int y = 0; y < src->biHeight; ++y) {
            const BYTE* s = DibStoredRow(src, y);
            BYTE* d = DibStoredRow(dst, y);
            for (int x = 0; x < src->biWidth; ++x)
                SetIndex(d, x, targetBits, QuantFindColor(q, s[3 * x], s[3 * x + 1], s[3 * x + 2]));
        }
    } catch (...) {
        std::free(dst);
        return 0;
    }
    DibReplace(slot, dst);
    return 1;
}

namespace {

constexpr bool RowLuminanceExact()
{
    // 25500 is the largest weighted sum, 100 * 255. The multiplier is just big enough: 100 * 5243
    // = 524300 passes 1 << 19 = 524288 and gives 1, while 99 * 5243 = 519057 gives 0.
    for (unsigned v = 0; v <= 25500; ++v)
        if (((v * 5243u) >> 19) != v / 100) return false;
    return true;
}
static_assert(RowLuminanceExact(), "DibRowLuminance must equal DibIntLuminance");

} // namespace

namespace {

// Also finishes the rows of the vector kernels, which pass it the pixels that do not fill a whole
// step. The output must not overlap the input, as __restrict promises.
void LuminanceRowPlain(const BYTE* __restrict bgr, BYTE* __restrict out, int w)
{
    for (int x = 0; x < w; ++x) out[x] = static_cast<BYTE>(DibRowLuminance(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
}

#if defined(__x86_64__)
// Thirty-two pixels a step: byte permutes pair each pixel's blue and green, and its red with a
// zero, in 16-bit lanes; two multiply-adds of bytes give 30 r + 59 g + 11 b (at most 25500, so
// no lane saturates) and a high multiply and a shift divide by 100 as DibRowLuminance does.
// The vectorised plain loop moved a third of a 24-bit image's bytes a step through lane-wide
// gathers and ran at about 1.3 times OpenCV's conversion.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LuminanceRowAvx512(const BYTE* __restrict bgr,
                                                                               BYTE* __restrict out, int w)
{
    alignas(64) std::uint8_t pairBG[64], pairR[64];
    for (int j = 0; j < 32; ++j) {
        // Indices 0 to 63 pick from the first register and 64 up from the second. Pixel 21 has its
        // blue at 63 and its green at 64, so a pair can straddle the two.
        pairBG[2 * j] = static_cast<std::uint8_t>(3 * j);
        pairBG[2 * j + 1] = static_cast<std::uint8_t>(3 * j + 1);
        pairR[2 * j] = static_cast<std::uint8_t>(3 * j + 2);
        pairR[2 * j + 1] = 0; // masked to zero below
    }
    const __m512i takeBG = _mm512_load_si512(pairBG), takeR = _mm512_load_si512(pairR);
    // The low byte of a lane weighs blue by 11 and the high byte green by 59. The multiply-add
    // reads the weights as signed bytes, so each has to stay below 128.
    const __m512i weightsBG = _mm512_set1_epi16(static_cast<short>(11 | 59 << 8)), weightsR = _mm512_set1_epi16(30);
    const __m512i by100 = _mm512_set1_epi16(5243);
    constexpr __mmask64 kEven = 0x5555555555555555ULL;
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const BYTE* s = bgr + 3 * x;
        // 96 bytes: a whole register and the first half of the next, read no further.
        const __m512i lo = _mm512_loadu_si512(s);
        const __m512i hi = _mm512_maskz_loadu_epi8(0xFFFFFFFFULL, s + 64);
        const __m512i bg = _mm512_permutex2var_epi8(lo, takeBG, hi);
        const __m512i r = _mm512_maskz_permutex2var_epi8(kEven, lo, takeR, hi);
        const __m512i sum = _mm512_add_epi16(_mm512_maddubs_epi16(bg, weightsBG), _mm512_maddubs_epi16(r, weightsR));
        // The high multiply drops 16 bits and the shift 3 more, together the 19 of
        // DibRowLuminance. The result is at most 255, so narrowing to bytes loses nothing.
        const __m512i y = _mm512_srli_epi16(_mm512_mulhi_epu16(sum, by100), 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm512_cvtepi16_epi8(y));
    }
    LuminanceRowPlain(bgr + 3 * x, out + x, w - x);
}

__attribute__((target("avx2"))) inline __m256i LoadTwoLanes(const BYTE* lo, const BYTE* hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// The luminance of sixteen pixels as words: lane 0 holds pixels 0-3 and 8-11, lane 1 pixels
// 4-7 and 12-15.
__attribute__((target("avx2"))) inline __m256i LuminanceSums16Avx2(const BYTE* s, __m256i atStart, __m256i skipped,
                                                                   __m256i weights, __m256i by100)
{
    const __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(LoadTwoLanes(s, s + 12), atStart), weights);
    // Both loads start 4 bytes early because one mask serves both lanes: 20 + 4 = 24 is where
    // pixel 8 begins and 32 + 4 = 36 is pixel 12. The second load ends at byte 47, the last of the
    // sixteen pixels.
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(LoadTwoLanes(s + 20, s + 32), skipped), weights);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_hadd_epi16(a, b), by100), 3);
}

// The same sums where a byte shuffle stays inside 16-byte lanes: each lane takes four pixels
// (loaded from 12 bytes apart, the last load of a step 4 bytes early so it ends on the step's
// last byte), spread to blue-green and red-zero pairs; adding neighbouring pairs gives the
// sums, and a dword permute puts the lanes' groups of four back in pixel order.
__attribute__((target("avx2"))) void LuminanceRowAvx2(const BYTE* __restrict bgr, BYTE* __restrict out, int w)
{
    alignas(32) std::int8_t spread[2][32];
    for (int lane = 0; lane < 2; ++lane)
        for (int skip = 0; skip < 2; ++skip)
            for (int j = 0; j < 4; ++j) {
                std::int8_t* o = spread[skip] + 16 * lane + 4 * j;
                // For skip = 1 and j = 2 this is 10, so the group takes bytes 10, 11 and 12 and a
                // zero. The numbers count within a lane, hence the same pattern for both lanes.
                const int b = 4 * skip + 3 * j;
                o[0] = static_cast<std::int8_t>(b);
                o[1] = static_cast<std::int8_t>(b + 1);
                o[2] = static_cast<std::int8_t>(b + 2);
                o[3] = -1; // zero
            }
    const __m256i atStart = _mm256_load_si256(reinterpret_cast<const __m256i*>(spread[0]));
    const __m256i skipped = _mm256_load_si256(reinterpret_cast<const __m256i*>(spread[1]));
    // Bytes 11, 59, 30 and 0 for each pixel: the multiply-add leaves 11 b + 59 g in one word and
    // 30 r in the next, and the horizontal add joins them.
    const __m256i weights = _mm256_set1_epi32(11 | 59 << 8 | 30 << 16);
    const __m256i by100 = _mm256_set1_epi16(5243);
    // After packing, lane 0 holds pixels 0-3, 8-11, 16-19 and 24-27, and lane 1 the groups
    // between. Taking dwords 0, 4, 1, 5 and so on interleaves them into pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const BYTE* s = bgr + 3 * x;
        const __m256i y = _mm256_packus_epi16(LuminanceSums16Avx2(s, atStart, skipped, weights, by100),
                                              LuminanceSums16Avx2(s + 48, atStart, skipped, weights, by100));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(y, order));
    }
    LuminanceRowPlain(bgr + 3 * x, out + x, w - x);
}

// The luminance of eight pixels as words, from two loads of four pixels each (12 bytes used).
__attribute__((target("ssse3"))) inline __m128i LuminanceSums8Ssse3(const BYTE* first, __m128i firstSpread,
                                                                    const BYTE* second, __m128i secondSpread,
                                                                    __m128i weights, __m128i by100)
{
    const __m128i a = _mm_maddubs_epi16(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), firstSpread), weights);
    const __m128i b = _mm_maddubs_epi16(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), secondSpread), weights);
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_hadd_epi16(a, b), by100), 3);
}

// The AVX2 kernel's sums sixteen pixels a step in one 16-byte register at a time: four pixels
// a load, 12 bytes apart, the last load 4 bytes early so a step reads none of the next one's
// bytes; the horizontal add keeps pixel order, so no permute follows.
__attribute__((target("ssse3"))) void LuminanceRowSsse3(const BYTE* __restrict bgr, BYTE* __restrict out, int w)
{
    const __m128i atStart = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i skipped = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m128i weights = _mm_set1_epi32(11 | 59 << 8 | 30 << 16);
    const __m128i by100 = _mm_set1_epi16(5243);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const BYTE* s = bgr + 3 * x;
        // Only the fourth load needs the skipped mask: it starts at byte 32 so that it ends at
        // byte 47, and its pixels begin at 32 + 4 = 36.
        const __m128i y = _mm_packus_epi16(LuminanceSums8Ssse3(s, atStart, s + 12, atStart, weights, by100),
                                           LuminanceSums8Ssse3(s + 24, atStart, s + 32, skipped, weights, by100));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), y);
    }
    LuminanceRowPlain(bgr + 3 * x, out + x, w - x);
}
#endif

} // namespace

void DibLuminanceRow(const BYTE* __restrict bgr, BYTE* __restrict out, int w)
{
#if defined(__x86_64__)
    // Each processor test runs once, at the first call that reaches it. The kernels are offered
    // widest first, and the SSSE3 one goes under the Sse4 level of the cap with a test of its own.
    static const bool wide =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    if (win::PellimoSimd().Takes(win::SimdPath::Avx512, wide)) return LuminanceRowAvx512(bgr, out, w);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (win::PellimoSimd().Takes(win::SimdPath::Avx2, avx2)) return LuminanceRowAvx2(bgr, out, w);
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (win::PellimoSimd().Takes(win::SimdPath::Sse4, ssse3)) return LuminanceRowSsse3(bgr, out, w);
#endif
    LuminanceRowPlain(bgr, out, w);
}

int DibToGrayscale(PackedDibSlot slot)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    PackedDib src = *slot;
    const int bits = src->biBitCount;
    // Only the table turns grey. The pixels keep their indices, so no new image is needed and the
    // depth stays.
    if (dibpx::IsPalette(bits)) {
        RGBQUAD* t = DibColorTable(src);
        for (int i = 0, n = DibColorCount(src); i < n; ++i) {
            const BYTE v = static_cast<BYTE>(DibIntLuminance(t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue));
            t[i].rgbBlue = t[i].rgbGreen = t[i].rgbRed = v;
        }
        return 1;
    }
    if (bits != 24) return 0;
    PackedDib dst = DibAllocateLike(src, src->biWidth, src->biHeight, 8, 0);
    if (!dst) return 0;
    dst->biClrImportant = 0;
    RGBQUAD* t = DibColorTable(dst);
    // An identity table, so the luminance written for a pixel is also its index. Filling 256
    // entries relies on the colour count of 0 above giving a full 8-bit table.
    for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < src->biHeight; ++y) {
        const BYTE* s = DibStoredRow(src, y);
        BYTE* d = DibStoredRow(dst, y);
        DibLuminanceRow(s, d, src->biWidth);
    }
    DibReplace(slot, dst);
    return 1;
}

int DibBinarize(PackedDibSlot slot, int threshold)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    ConstPackedDib src = *slot;
    const int bits = src->biBitCount;
    if (!DepthTakes(bits)) return 0;
    PackedDib dst = DibAllocateLike(src, src->biWidth, src->biHeight, 1, 2);
    if (!dst) return 0;
    dst->biClrImportant = 0;
    RGBQUAD* table = DibColorTable(dst);
    table[0] = RGBQUAD{0, 0, 0, 0};
    table[1] = RGBQUAD{255, 255, 255, 0};
    const float t = static_cast<float>(threshold);
    const RGBQUAD* st = DibColorTable(src);
    const int count = DibColorCount(src);
    // A 1-bit image keeps its bits and has only its table decided anew, so index 1 can become
    // black, or both entries the same colour.
    if (bits == 1) {
        for (int i = 0; i < std::min(count, 2); ++i) {
            const float l = DibFloatLuminance(st[i].rgbRed, st[i].rgbGreen, st[i].rgbBlue);
            const bool white = l > t || (l == t && threshold >= 128);
            table[i] = white ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 0, 0};
        }
        // Source and result have the same width and depth, hence the same row stride, so the pixel
        // area can be copied as one block.
        std::memcpy(DibPixels(dst), DibPixels(src), DibRowStride(src) * static_cast<std::size_t>(src->biHeight));
    } else {
        for (int y = 0; y < src->biHeight; ++y) {
            const BYTE* s = DibStoredRow(src, y);
            BYTE* d = DibStoredRow(dst, y);
            for (int x = 0; x < src->biWidth; ++x) {
                const RGBQUAD c = DepthColour(s, x, bits, st, count);
                const float l = DibFloatLuminance(c.rgbRed, c.rgbGreen, c.rgbBlue);
                // Only white pixels are written, which relies on DibAllocateLike returning cleared
                // pixels. The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in byte
                // 1.
                if (l > t || (l == t && threshold > 128)) d[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
            }
        }
    }
    DibReplace(slot, dst);
    return 1;
}

int DibAutoThreshold(ConstPackedDib dib)
{
    if (!DibHeaderValid(dib) || !DepthTakes(dib->biBitCount)) return 0;
    const int bits = dib->biBitCount;
    const RGBQUAD* table = DibColorTable(dib);
    const int count = DibColorCount(dib);
    unsigned long long hist[256] = {};
    for (int y = 0; y < dib->biHeight; ++y) {
        const BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            const RGBQUAD c = DepthColour(row, x, bits, table, count);
            hist[static_cast<int>(DibFloatLuminance(c.rgbRed, c.rgbGreen, c.rgbBlue))]++;
        }
    }
    const unsigned long long half = static_cast<unsigned long long>(dib->biWidth) * dib->biHeight / 2;
    unsigned long long cum[256];
    cum[0] = hist[0];
    for (int i = 1; i < 256; ++i) cum[i] = cum[i - 1] + hist[i];
    // Stops at the first level whose running count passes half the pixels and returns it or the
    // level before, whichever count is nearer to half. Of 100 pixels with 45 up to level 99 and 60
    // up to level 100, 45 is nearer to 50, so the answer is 99.
    for (int i = 1; i < 256; ++i)
        if (cum[i] > half) return (half - cum[i - 1] < cum[i] - half) ? i - 1 : i;
    return 255;
}

int DibSetPseudoColor(PackedDib dib, const RGBQUAD* table)
{
    if (!DibHeaderValid(dib) || !table || DibHasColor(dib)) return 0;
    RGBQUAD* t = DibColorTable(dib);
    // Entry i takes table[i] whatever grey it held before. The length of the caller's table cannot
    // be checked here, so it must cover DibColorCount(dib) entries.
    for (int i = 0, n = DibColorCount(dib); i < n; ++i)
        t[i] = RGBQUAD{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed, 0};
    return 1;
}

int DibInvert(PackedDib dib)
{
    if (!DibHeaderValid(dib)) return 0;
    const int bits = dib->biBitCount;
    if (dibpx::IsPalette(bits)) {
        RGBQUAD* t = DibColorTable(dib);
        for (int i = 0, n = DibColorCount(dib); i < n; ++i) {
            t[i].rgbBlue = static_cast<BYTE>(255 - t[i].rgbBlue);
            t[i].rgbGreen = static_cast<BYTE>(255 - t[i].rgbGreen);
            t[i].rgbRed = static_cast<BYTE>(255 - t[i].rgbRed);
        }
        return 1;
    }
    const int w = dib->biWidth;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        if (bits == 24) {
            // Flipping the bits of a byte equals 255 minus it. The loop ends at 3 * w, so the row
            // padding is left alone.
            for (int i = 0; i < 3 * w; ++i) row[i] = static_cast<BYTE>(~row[i]);
        } else if (bits == 32) {
            // Inverts the three colour bytes and keeps the fourth as it is.
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<BYTE>(~row[4 * x + c]);
        } else {
            // Deeper images hold three 16-bit samples a pixel, mirrored about the channel's
            // maximum instead of 255. This relies on no sample being above that maximum.
            const unsigned max = DibChannelMax(bits);
            auto* p = reinterpret_cast<std::uint16_t*>(row);
            for (int i = 0; i < 3 * w; ++i) p[i] = static_cast<std::uint16_t>(max - p[i]);
        }
    }
    return 1;
}

int DibFilterColor(PackedDib dib, int channel)
{
    if (!DibHeaderValid(dib) || channel < 1 || channel > 3) return 0;
    const int bits = dib->biBitCount;
    const int offset = 3 - channel; // byte/channel 2 red, 1 green, 0 blue
    if (dibpx::IsPalette(bits)) {
        RGBQUAD* t = DibColorTable(dib);
        // An RGBQUAD starts with blue, green and red in that order, so the offset used for pixel
        // bytes fits table entries too.
        for (int i = 0, n = DibColorCount(dib); i < n; ++i) reinterpret_cast<BYTE*>(&t[i])[offset] = 0;
        return 1;
    }
    const int w = dib->biWidth;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        if (bits == 24 || bits == 32) {
            const int bpp = bits / 8;
            for (int x = 0; x < w; ++x) row[bpp * x + offset] = 0;
        } else {
            auto* p = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < w; ++x) p[3 * x + offset] = 0;
        }
    }
    return 1;
}

int DibExtractColor(PackedDibSlot slot, int channel)
{
    if (!slot || !DibHeaderValid(*slot) || channel < 1 || channel > 3) return 0;
    PackedDib src = *slot;
    const int bits = src->biBitCount;
    const int offset = 3 - channel;
    if (dibpx::IsPalette(bits)) {
        RGBQUAD* t = DibColorTable(src);
        for (int i = 0, n = DibColorCount(src); i < n; ++i)
            for (int c = 0; c < 3; ++c)
                if (c != offset) reinterpret_cast<BYTE*>(&t[i])[c] = 0;
        return 1;
    }
    if (bits != 24) return 0;
    PackedDib dst = DibAllocateLike(src, src->biWidth, src->biHeight, 8, 0);
    if (!dst) return 0;
    dst->biClrImportant = 0;
    RGBQUAD* t = DibColorTable(dst);
    // A ramp in the chosen channel only, so the sample can serve as the index unchanged: for
    // channel 1 a red of 200 becomes index 200, whose entry is red 200 with no green or blue.
    for (int i = 0; i < 256; ++i) {
        t[i] = RGBQUAD{0, 0, 0, 0};
        reinterpret_cast<BYTE*>(&t[i])[offset] = static_cast<BYTE>(i);
    }
    for (int y = 0; y < src->biHeight; ++y) {
        const BYTE* s = DibStoredRow(src, y);
        BYTE* d = DibStoredRow(dst, y);
        for (int x = 0; x < src->biWidth; ++x) d[x] = s[3 * x + offset];
    }
    DibReplace(slot, dst);
    return 1;
}
