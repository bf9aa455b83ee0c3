// The one pass from a decoded frame to what Quennet hands out: 24-bit BGR rows, bottom-up,
// padded to 4 bytes, with the instance's grey, negative and flips applied.
#pragma once

#include <cstdint>
#include <vector>

#include "quennet/Quennet.h"

struct AVFrame;
struct SwsContext;

namespace quennet {

struct Effects {
    bool grey = false;
    bool negative = false;
    bool hflip = false;
    bool vflip = false;
};

class DibConverter {
public:
    DibConverter() = default;
    DibConverter(const DibConverter&) = delete;
    DibConverter& operator=(const DibConverter&) = delete;
    ~DibConverter();

    // False when the frame has no size or its pixel format cannot be converted.
    bool Convert(const AVFrame& frame, const Effects& effects);
    const std::uint8_t* Pixels() const { return m_pixels.data(); }
    const QuennetBitmapInfoHeader& Header() const { return m_header; }

private:
    SwsContext* m_sws = nullptr;
    std::vector<std::uint8_t> m_pixels;
    QuennetBitmapInfoHeader m_header{};
};

// Bytes of one 24-bit row padded to 4.
inline std::size_t DibStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

// Grey, negative and the horizontal flip over rows already in place.
void ApplyEffects(std::uint8_t* pixels, int width, int height, std::size_t stride, const Effects& effects);

} // namespace quennet
