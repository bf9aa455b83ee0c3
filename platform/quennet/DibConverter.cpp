// The conversion of decoded frames through swscale: part of the media module, which alone
// links FFmpeg.
#include "quennet/FrameConvert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace quennet {

namespace {
constexpr std::size_t SwsSlack = 256;
}

DibConverter::~DibConverter() { sws_freeContext(m_sws); }

bool DibConverter::Convert(const AVFrame& frame, const Effects& effects)
{
    const int w = frame.width;
    const int h = frame.height;
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || frame.format < 0) return false;
    m_sws = sws_getCachedContext(m_sws, w, h, static_cast<AVPixelFormat>(frame.format), w, h, AV_PIX_FMT_BGR24,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    const std::size_t stride = DibStride(w);
    if (m_header.biWidth != w || m_header.biHeight != h) {
        // A new size is a new header; the buffer's padding bytes stay zero.
        m_header = QuennetBitmapInfoHeader{};
        m_header.biSize = sizeof(QuennetBitmapInfoHeader);
        m_header.biWidth = w;
        m_header.biHeight = h;
        m_header.biPlanes = 1;
        m_header.biBitCount = 24;
        m_header.biSizeImage = static_cast<std::uint32_t>(stride * h);
        // swscale's vector paths may write up to a block of pixels past a row's end; the
        // slack keeps the picture's last row in memory from reaching past the buffer.
        m_pixels.assign(stride * h + SwsSlack, 0);
    }
    // Bottom-up rows: the picture's top row is written last in memory, unless the vertical
    // flip asks for the picture the other way up.
    std::uint8_t* dst[4] = {effects.vflip ? m_pixels.data() : m_pixels.data() + stride * (h - 1), nullptr, nullptr,
                            nullptr};
    int dstStride[4] = {effects.vflip ? static_cast<int>(stride) : -static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(m_sws, frame.data, frame.linesize, 0, h, dst, dstStride) != h) return false;
    if (effects.grey || effects.negative || effects.hflip) ApplyEffects(m_pixels.data(), w, h, stride, effects);
    return true;
}

} // namespace quennet
