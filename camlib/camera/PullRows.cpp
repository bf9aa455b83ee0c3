#include "camera/PullRows.h"

#include <cstring>

namespace {

// Grey 16 to grey 8: the high byte of each sample.
void GreyHighBytes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = src[2 * x + 1];
}

// A mono model's colour output to grey: its channels are equal, the first one is taken.
template <std::uint32_t Step> void GreyFirstChannel(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = src[Step * x];
}

// The integer luma tables: entry i is i times the weight, truncated.
struct LumaTables {
    std::uint8_t red[256], green[256], blue[256];
    constexpr LumaTables() : red(), green(), blue()
    {
        for (unsigned i = 0; i < 256; ++i) {
            red[i] = static_cast<std::uint8_t>(i * 299 / 1000);
            green[i] = static_cast<std::uint8_t>(i * 587 / 1000);
            blue[i] = static_cast<std::uint8_t>(i * 114 / 1000);
        }
    }
};
constexpr LumaTables kLuma;

// Colour to grey by luma weights, each product truncated to a byte before the sum, which
// wraps at a byte (white gives 254).
template <std::uint32_t Step> void GreyLuma(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = src + Step * x;
        dst[x] = static_cast<std::uint8_t>(kLuma.red[p[2]] + kLuma.green[p[1]] + kLuma.blue[p[0]]);
    }
}

void Bgr24FromBgr32(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
}

void Bgr32FromBgr24(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        std::memcpy(dst + 4 * x, src + 3 * x, 3);
        dst[4 * x + 3] = 0;
    }
}

} // namespace

PullRowConversion PullRowConversionFor(int bits, std::uint32_t mode, bool mono)
{
    switch (bits) {
    case 8:
        if (mode == 4) return GreyHighBytes;
        if (mode == 0) return mono ? GreyFirstChannel<3> : GreyLuma<3>;
        if (mode == 2) return mono ? GreyFirstChannel<4> : GreyLuma<4>;
        return nullptr;
    case 24:
        return mode == 2 ? Bgr24FromBgr32 : nullptr;
    case 32:
        return mode == 0 ? Bgr32FromBgr24 : nullptr;
    default:
        return nullptr;
    }
}
