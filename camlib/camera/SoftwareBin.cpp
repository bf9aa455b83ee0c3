/*
 * Shrinks a raw mosaic frame by 2, 3 or 4 on each side inside the caller's own buffer. SoftwareBin
 * checks its arguments, derives the highest sample value from the bit count and picks a kernel
 * instance by sample type, factor and reduction, in places through a named wrapper. The kernel
 * reads samples of one colour two apart and packs its results from the start of the buffer.
 * Afterwards a row is SoftwareBinSize(width, factor) samples long, and whatever lies behind the
 * reduced frame is left over from the input.
 */
#include "camera/SoftwareBin.h"

namespace {

// What becomes of the sum of F x F samples: kept as it is, or divided by 4, 9 or 16. The shifts
// truncate like the division does, since the sum is unsigned.
enum class BinReduce { Sum, Shift2, Div9, Shift4 };

// One pass over the output, f x f reads per sample, all of one colour (two pixels apart).
// Output index y * W' + x never passes a source sample still to be read, so the frame is
// binned in place.
template <typename T, int F, BinReduce R> void BinKernelImpl(T* data, int width, int height, unsigned maxValue)
{
    const int outW = SoftwareBinSize(width, F);
    const int outH = SoftwareBinSize(height, F);
    T* out = data;
    for (int y = 0; y < outH; ++y) {
        // Two output rows share one group of 2F source rows, split by parity so the colours stay
        // apart. For F = 3, y = 0 reads rows 0, 2, 4, y = 1 reads 1, 3, 5, and y = 2 starts at row
        // 6.
        const int rowBase = 2 * F * (y / 2) + (y % 2);
        for (int x = 0; x < outW; ++x) {
            const int colBase = 2 * F * (x / 2) + (x % 2);
            std::uint64_t sum = 0;
            for (int i = 0; i < F; ++i) {
                // Widened to 64 bits before the multiplication, so the row offset of a large frame
                // does not overflow an int.
                const T* row = data + static_cast<std::int64_t>(rowBase + 2 * i) * width + colBase;
                for (int j = 0; j < F; ++j) sum += row[2 * j];
            }
            // A plain sum may pass the sample range and is clamped to maxValue at the store: four
            // bytes of 100 add to 400 and become 255.
            std::uint64_t v = sum;
            if constexpr (R == BinReduce::Shift2) v = sum >> 2;
            if constexpr (R == BinReduce::Div9) v = sum / 9;
            if constexpr (R == BinReduce::Shift4) v = sum >> 4;
            *out++ = static_cast<T>(v > maxValue ? maxValue : v);
        }
    }
}

} // namespace

int SoftwareBinSize(int side, int factor)
{
    // Also keeps a zero factor out of the division; the side comes back unrounded.
    if (factor <= 0) return side;
    int s = side / factor;
    // Clearing the low bit keeps whole 2 x 2 cells: 2051 by 2 is 1025 and becomes 1024.
    return s & ~1;
}

void BinAverage3x16(std::uint16_t* d, int w, int h, unsigned m)
{
    BinKernelImpl<std::uint16_t, 3, BinReduce::Div9>(d, w, h, m);
}
void BinSum3x16(std::uint16_t* d, int w, int h, unsigned m)
{
    BinKernelImpl<std::uint16_t, 3, BinReduce::Sum>(d, w, h, m);
}
void BinAverage4x8(std::uint8_t* d, int w, int h, unsigned m)
{
    BinKernelImpl<std::uint8_t, 4, BinReduce::Shift4>(d, w, h, m);
}
void BinAverage4x16(std::uint16_t* d, int w, int h, unsigned m)
{
    BinKernelImpl<std::uint16_t, 4, BinReduce::Shift4>(d, w, h, m);
}
void BinSum4x8(std::uint8_t* d, int w, int h, unsigned m)
{
    BinKernelImpl<std::uint8_t, 4, BinReduce::Sum>(d, w, h, m);
}
void BinSum4x16(std::uint16_t* d, int w, int h, unsigned m)
{
    BinKernelImpl<std::uint16_t, 4, BinReduce::Sum>(d, w, h, m);
}

void SoftwareBin(void* data, int width, int height, int factor, int mode, int sampleBits)
{
    // Refused input leaves the buffer untouched, and the caller gets no sign of it.
    if (!data || width <= 0 || height <= 0 || factor < 2 || factor > 4) return;
    // Every mode but 1 sums.
    const bool average = mode == 1;
    if (sampleBits <= 8) {
        // The highest value of the used bits: 8 gives 255, and 1 or less gives 1.
        const unsigned m = 255u >> (8 - (sampleBits < 1 ? 1 : sampleBits));
        auto* d = static_cast<std::uint8_t*>(data);
        switch (factor) {
        case 2:
            if (average)
                BinKernelImpl<std::uint8_t, 2, BinReduce::Shift2>(d, width, height, m);
            else
                BinKernelImpl<std::uint8_t, 2, BinReduce::Sum>(d, width, height, m);
            break;
        case 3:
            if (average)
                BinKernelImpl<std::uint8_t, 3, BinReduce::Div9>(d, width, height, m);
            else
                BinKernelImpl<std::uint8_t, 3, BinReduce::Sum>(d, width, height, m);
            break;
        default:
            if (average)
                BinAverage4x8(d, width, height, m);
            else
                BinSum4x8(d, width, height, m);
            break;
        }
    } else {
        // Twelve bits give 0xFFFF >> 4 = 4095; more than 16 count as 16.
        const unsigned m = 0xFFFFu >> (16 - (sampleBits > 16 ? 16 : sampleBits));
        auto* d = static_cast<std::uint16_t*>(data);
        switch (factor) {
        case 2:
            if (average)
                BinKernelImpl<std::uint16_t, 2, BinReduce::Shift2>(d, width, height, m);
            else
                BinKernelImpl<std::uint16_t, 2, BinReduce::Sum>(d, width, height, m);
            break;
        case 3:
            if (average)
                BinAverage3x16(d, width, height, m);
            else
                BinSum3x16(d, width, height, m);
            break;
        default:
            if (average)
                BinAverage4x16(d, width, height, m);
            else
                BinSum4x16(d, width, height, m);
            break;
        }
    }
}
