/*
 * Fills the shared BT.601 product tables as soon as the binary is loaded, so that per-pixel code
 * can add looked-up terms instead of multiplying. It also converts one RGB pixel at a time to
 * studio-range YCbCr; that path computes from its own coefficients and reads none of the tables.
 */
#include "pipeline/ColourTables.h"

YuvToRgbTables g_yuvToRgb;
LumaTables g_luma;

namespace {

// The tables must be ready before any camera opens or export runs: fill them when the
// library (or a program linking the pipeline) is loaded.
__attribute__((constructor)) void ColourTablesAtLoad()
{
    InitYuvToRgbTables();
    InitLumaTables();
}

// The cast drops the fraction toward zero, so the products are symmetric about d = 0: 1.596 x 3
// gives 4 and 1.596 x -3 gives -4.
std::int32_t TruncProduct(float coefficient, int d)
{
    return static_cast<std::int32_t>(coefficient * static_cast<float>(d));
}

template <typename T> void RgbToYCbCrImpl(double r, double g, double b, T* y, T* cb, T* cr, unsigned bits)
{
    if (bits < 8) bits = 8;
    if (bits > 16) bits = 16;
    const double maxValue = static_cast<double>((1u << bits) - 1);
    // Scales the 8-bit offsets to the depth by integer division: 1 at 8 bits, 4 at 10 (1023 /
    // 255), 257 at 16. The luma offset at 10 bits is therefore 64.
    const double s = static_cast<double>(((1u << bits) - 1) / 255u);
    auto fit = [maxValue](double v) -> T {
        if (v > maxValue) return static_cast<T>(maxValue);
        if (v < 0) return 0;
        return static_cast<T>(v);
    };
    // Each output may be null. The weights of either chroma row sum to zero, so greys land at
    // about 128 s.
    if (y) *y = fit(16 * s + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    if (cb) *cb = fit(128 * s + (-37.797 * r - 74.203 * g + 112 * b) / 255);
    if (cr) *cr = fit(128 * s + (112 * r - 93.786 * g - 18.214 * b) / 255);
}

} // namespace

void InitYuvToRgbTables()
{
    for (int i = 0; i < 256; ++i) {
        g_yuvToRgb.luma[i] = TruncProduct(1.164f, i - 16);
        g_yuvToRgb.cbToGreen[i] = TruncProduct(0.391f, i - 128);
        g_yuvToRgb.crToGreen[i] = TruncProduct(0.813f, i - 128);
        g_yuvToRgb.crToRed[i] = TruncProduct(1.596f, i - 128);
        g_yuvToRgb.cbToBlue[i] = TruncProduct(2.018f, i - 128);
    }
}

void InitLumaTables()
{
    for (int i = 0; i < 256; ++i) {
        g_luma.red[i] = 0.299 * i;
        g_luma.green[i] = 0.587 * i;
        g_luma.blue[i] = 0.114 * i;
        // Each byte entry is truncated on its own, so the three for white add up to 76 + 149 + 29
        // = 254, not 255.
        g_luma.redByte[i] = static_cast<std::uint8_t>(g_luma.red[i]);
        g_luma.greenByte[i] = static_cast<std::uint8_t>(g_luma.green[i]);
        g_luma.blueByte[i] = static_cast<std::uint8_t>(g_luma.blue[i]);
    }
}

void PL_RgbToYCbCr(unsigned r, unsigned g, unsigned b, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                   unsigned bits)
{
    RgbToYCbCrImpl<std::uint8_t>(r & 0xFF, g & 0xFF, b & 0xFF, y, cb, cr, bits);
}

void PL_RgbToYCbCr16(unsigned r, unsigned g, unsigned b, std::uint16_t* y, std::uint16_t* cb, std::uint16_t* cr,
                     unsigned bits)
{
    RgbToYCbCrImpl<std::uint16_t>(r & 0xFFFF, g & 0xFFFF, b & 0xFFFF, y, cb, cr, bits);
}
