/*
 * Turns one raw frame into colour or grey pixels for the exported C entry points. Zarvix_deBayerV2
 * picks a road by FourCC first and sample depth second: packed YUV goes to a converter, grey is
 * copied into the colour samples, and whatever remains is demosaiced as a Bayer mosaic. Mosaics
 * deeper than 8 bits with 8-bit output take two passes, a 16-bit demosaic into a temporary buffer
 * and then a narrowing shift. No state is kept between calls.
 */
#include "pipeline/DeBayer.h"

#include <cstring>
#include <new>
#include <vector>

#include "pipeline/Converters.h"
#include "pipeline/Demosaic.h"
#include "pipeline/Statistics.h"
#include "zarvix.h"

std::uint32_t BayerOrderFourCC(int order)
{
    switch (order) {
    case 0:
        return MakeFourCC('G', 'B', 'R', 'G');
    case 1:
        return MakeFourCC('R', 'G', 'G', 'B');
    case 2:
        return MakeFourCC('B', 'G', 'G', 'R');
    default:
        return MakeFourCC('G', 'R', 'B', 'G');
    }
}

// An unknown code yields 0, the same as GBRG, so a caller cannot tell the two apart from the
// result.
int BayerOrderFromFourCC(std::uint32_t fourcc)
{
    if (fourcc == MakeFourCC('R', 'G', 'G', 'B')) return 1;
    if (fourcc == MakeFourCC('B', 'G', 'G', 'R')) return 2;
    if (fourcc == MakeFourCC('G', 'R', 'B', 'G')) return 3;
    return 0;
}

// Rows come out top-down (the final true). A frame under 4 pixels in either direction leaves the
// output untouched, and with spp 4 the fourth sample keeps what the buffer held.
void PL_DeBayer(int order, int width, int height, const std::uint8_t* input, std::uint8_t* output, std::uint8_t bits,
                std::uint8_t spp)
{
    PL_DemosaicBilinear(order, width, height, input, output, bits, spp, true);
}

void PL_DeBayer16(int order, int width, int height, const std::uint16_t* input, std::uint16_t* output,
                  std::uint8_t bits, std::uint8_t spp)
{
    PL_DemosaicBilinear16(order, width, height, input, output, bits, spp, true);
}

// Keeps the top 8 of `bits` significant bits: at 12 bits the shift is 4 and 4095 becomes 255.
// Depths under 8 are refused because the unsigned shift would wrap. outBpp counts bytes per pixel;
// a fourth byte is not written.
void PL_NarrowRgb48(const std::uint16_t* input, std::uint8_t* output, int width, int height, std::uint8_t outBpp,
                    std::uint8_t bits)
{
    if (!input || !output || width <= 0 || height <= 0 || bits < 8) return;
    const unsigned shift = bits - 8u;
    const std::int64_t inStride = DemosaicStride16(width, 3);
    const std::int64_t outStride = DemosaicStride8(width, outBpp);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = input + y * inStride;
        std::uint8_t* out = output + y * outStride;
        for (int x = 0; x < width; ++x, in += 3, out += outBpp) {
            out[0] = static_cast<std::uint8_t>(in[0] >> shift);
            out[1] = static_cast<std::uint8_t>(in[1] >> shift);
            out[2] = static_cast<std::uint8_t>(in[2] >> shift);
        }
    }
}

namespace {

// Input rows are unpadded. rowAlign counts output samples, not bytes, so 4 for 8-bit and 2 for
// 16-bit output both pad to 4 bytes: width 5 at 3 samples gives 15, rounded up to 16. Unlike the
// demosaic, this sets a fourth sample to 0.
template <typename In, typename Out>
void ReplicateGrey(const In* in, Out* out, std::int64_t width, std::int64_t height, int spp, int rowAlign,
                   unsigned shift)
{
    std::int64_t stride = width * spp;
    stride = (stride + rowAlign - 1) / rowAlign * rowAlign;
    for (std::int64_t y = 0; y < height; ++y) {
        Out* o = out + y * stride;
        const In* i = in + y * width;
        for (std::int64_t x = 0; x < width; ++x, o += spp) {
            const Out v = static_cast<Out>(i[x] >> shift);
            o[0] = o[1] = o[2] = v;
            if (spp == 4) o[3] = 0;
        }
    }
}

} // namespace

// Combinations of depth and obpp that no branch matches return silently with the output untouched.
// obpp is bits per output pixel, so dividing by 8 or 16 gives samples per pixel.
extern "C" ZARVIX_API void Zarvix_deBayerV2(unsigned fourcc, int width, int height, const void* input, void* output,
                                            uint8_t bits, uint8_t obpp)
{
    if (!input || !output || width <= 0 || height <= 0) return;
    try {
        // Tested before any depth: bits and obpp play no part for packed YUV.
        if (fourcc == MakeFourCC('Y', 'U', 'Y', '2') || fourcc == MakeFourCC('Y', 'U', 'Y', 'V')) {
            PL_ConvertYuvFormat11Packed(static_cast<const std::uint8_t*>(input), static_cast<std::uint8_t*>(output),
                                        width, height);
            return;
        }
        if (fourcc == MakeFourCC('Y', 'Y', 'Y', 'Y')) {
            if (bits <= 8) {
                // 8-bit rows of 3 samples are padded to 4 bytes; 4-sample rows need none.
                if (obpp == 24 || obpp == 32)
                    ReplicateGrey(static_cast<const std::uint8_t*>(input), static_cast<std::uint8_t*>(output), width,
                                  height, obpp / 8, 4, 0);
            } else if (bits < 16) {
                const auto* in = static_cast<const std::uint16_t*>(input);
                // Only 8-bit output is scaled; 48 and 64 bit output keeps the raw values, so
                // 12-bit white stays 4095.
                if (obpp == 24 || obpp == 32)
                    ReplicateGrey(in, static_cast<std::uint8_t*>(output), width, height, obpp / 8, 4, bits - 8u);
                else if (obpp == 48 || obpp == 64)
                    ReplicateGrey(in, static_cast<std::uint16_t*>(output), width, height, obpp / 16, 2, 0);
            }
            return;
        }
        // Any FourCC not recognised up to here is demosaiced as GBRG.
        const int order = BayerOrderFromFourCC(fourcc);
        if (bits >= 9 && bits <= 16) {
            const auto* in = static_cast<const std::uint16_t*>(input);
            if (obpp == 48 || obpp == 64) {
                PL_DeBayer16(order, width, height, in, static_cast<std::uint16_t*>(output), bits, obpp / 16);
            } else if (obpp == 24 || obpp == 32) {
                // The demosaic skips such small frames, so without this return the zero-filled
                // buffer would be narrowed over the caller's output.
                if (width < 4 || height < 4) return;
                std::vector<std::uint16_t> rgb48(static_cast<std::size_t>(DemosaicStride16(width, 3)) *
                                                 static_cast<std::size_t>(height));
                PL_DeBayer16(order, width, height, in, rgb48.data(), bits, 3);
                PL_NarrowRgb48(rgb48.data(), static_cast<std::uint8_t*>(output), width, height, obpp / 8, bits);
            }
        } else if (bits == 8) {
            if (obpp == 24 || obpp == 32)
                PL_DeBayer(order, width, height, static_cast<const std::uint8_t*>(input),
                           static_cast<std::uint8_t*>(output), 8, obpp / 8);
        }
    } catch (const std::bad_alloc&) {
        // No result to report it through: the output is left as it was.
    }
}

extern "C" ZARVIX_API void Zarvix_deBayer(unsigned fourcc, int width, int height, const void* input, void* output,
                                          uint8_t bits)
{
    Zarvix_deBayerV2(fourcc, width, height, input, output, bits, 24);
}

extern "C" ZARVIX_API double Zarvix_calc_ClarityFactor(const void* image, int bitsPerPixel, int width, int height)
{
    // Checked before the casts, which would turn a negative size into a huge unsigned one.
    if (width <= 0 || height <= 0) return 0.0;
    return PL_CalcClarityFactor(image, bitsPerPixel, static_cast<unsigned>(width), static_cast<unsigned>(height));
}
