/*
 * Forwards recording, playback-ratio and availability calls to a table of functions taken from a
 * module loaded at run time. Each writer class holds at most one object made by that module: Open
 * finishes the previous one first, Write and Flush answer false while none is held, and Close
 * gives it up. The pixel ratio travels as text, formatted on opening and parsed again by
 * ReadPixelRatio. Choosing a codec and a default bitrate needs no module.
 */
#include "strovid/VideoEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "strovid/VideoModule.h"
#include "win/LoadedModule.h"

namespace strovid {

win::LoadedModule& VideoModule()
{
    // Built on the first call and shared by every later one.
    static win::LoadedModule module(kVideoModule, "PellimoVideo_Table", kVideoModuleVersion, PELLIMO_VIDEO_BUILT);
    return module;
}

const VideoModuleTable* VideoModuleCalls(std::string* why)
{
    return win::TableOf<VideoModuleTable>(VideoModule(), why);
}

VideoCodec VideoCodecOf(std::uint32_t fourcc)
{
    // The first character sits in the lowest byte, so "mp4v" is 0x7634706D. The match is
    // case-sensitive: "xvid" falls through to MJPEG.
    const auto is = [fourcc](char a, char b, char c, char d) {
        return fourcc == (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
    };
    if (is('m', 'p', '4', 'v') || is('F', 'M', 'P', '4') || is('X', 'V', 'I', 'D') || is('D', 'I', 'V', 'X'))
        return VideoCodec::Mpeg4;
    if (is('a', 'v', 'c', '1') || is('H', '2', '6', '4') || is('X', '2', '6', '4') || is('h', '2', '6', '4'))
        return VideoCodec::H264;
    return VideoCodec::Mjpeg;
}

std::int64_t DefaultBitRate(VideoCodec codec, int width, int height, double fps)
{
    // Bits per pixel and frame at 100 %: intra-only JPEG pictures need several times what the
    // predicting codecs need for the same look.
    double bitsPerPixel = 1.0;
    if (codec == VideoCodec::Mpeg4) bitsPerPixel = 0.2;
    if (codec == VideoCodec::H264) bitsPerPixel = 0.15;
    // Written as a negation so that NaN also gets the default rate.
    if (!(fps > 0)) fps = 25.0;
    const double rate = bitsPerPixel * std::max(width, 0) * std::max(height, 0) * fps;
    // H.264 at 1920 x 1080 and 25 fps gives 0.15 * 2073600 * 25 = 7776000. A zero or negative size
    // gives 0, which is raised to 16000.
    return static_cast<std::int64_t>(std::clamp(rate, 16000.0, 800e6));
}

bool PixelRatio::Valid() const
{
    // Made of two picture sizes at most: anything larger is no ratio of ours.
    return numerator >= 1 && denominator >= 1 && numerator <= 65535 && denominator <= 65535;
}

std::string PixelRatioComment(PixelRatio ratio)
{
    if (!ratio.Valid()) return {};
    return "PixelRatio=" + std::to_string(ratio.numerator) + "/" + std::to_string(ratio.denominator);
}

PixelRatio PixelRatioOfComment(const std::string& comment)
{
    const std::size_t at = comment.find("PixelRatio=");
    if (at == std::string::npos) return {};
    int n = 0, d = 0;
    char end = 0;
    // The extra %c catches what follows the denominator: "2/1" reads two items, "2/1;" three and
    // passes, while "2/1.5" stops at the dot and is refused.
    const int read = std::sscanf(comment.c_str() + at, "PixelRatio=%d/%d%c", &n, &d, &end);
    if (read < 2 || (read == 3 && end != ' ' && end != ';')) return {};
    const PixelRatio ratio{n, d};
    return ratio.Valid() ? ratio : PixelRatio{};
}

PixelRatio ReadPixelRatio(const std::string& path)
{
    const VideoModuleTable* video = VideoModuleCalls();
    return video ? PixelRatioOfComment(video->readComment(path)) : PixelRatio{};
}

VideoEncoder::VideoEncoder() = default;
// Deleting the writer alone would leave the file unfinished. The result is lost here, so a caller
// who needs it calls Close first.
VideoEncoder::~VideoEncoder() { Close(); }

bool VideoEncoder::Available(VideoCodec codec)
{
    const VideoModuleTable* video = VideoModuleCalls();
    return video && video->available(codec);
}

bool VideoEncoder::Open(const VideoEncoderSettings& settings)
{
    Close();
    const VideoModuleTable* video = VideoModuleCalls();
    if (!video) return false;
    m_writer.reset(video->openEncoder(settings, PixelRatioComment(settings.pixelRatio)));
    return m_writer != nullptr;
}

bool VideoEncoder::Write(const std::uint8_t* bottomUpRows, std::size_t stride, std::uint64_t timeMs)
{
    return m_writer && m_writer->Write(bottomUpRows, stride, timeMs);
}

bool VideoEncoder::Flush() { return m_writer && m_writer->Flush(); }

bool VideoEncoder::Close()
{
    // Moving the writer out empties the member first, so a second Close finds nothing and returns
    // true. The local deletes the object on return, even when its Close fails.
    std::unique_ptr<EncodingWriter> writer = std::move(m_writer);
    return !writer || writer->Close();
}

JpegAviWriter::JpegAviWriter() = default;
JpegAviWriter::~JpegAviWriter() { Close(); }

bool JpegAviWriter::Open(const std::string& path, int width, int height, double fps, PixelRatio pixelRatio)
{
    Close();
    const VideoModuleTable* video = VideoModuleCalls();
    if (!video) return false;
    // No codec or bitrate is passed, since the pictures arrive already compressed.
    m_writer.reset(video->openJpegAvi(path, width, height, fps, PixelRatioComment(pixelRatio)));
    return m_writer != nullptr;
}

bool JpegAviWriter::Write(const std::uint8_t* jpeg, std::size_t size)
{
    return m_writer && m_writer->Write(jpeg, size);
}

bool JpegAviWriter::Flush() { return m_writer && m_writer->Flush(); }

bool JpegAviWriter::Close()
{
    std::unique_ptr<JpegFramesWriter> writer = std::move(m_writer);
    return !writer || writer->Close();
}

} // namespace strovid
