// Compressed recordings written through FFmpeg's own encoders and muxers: MJPEG, MPEG-4 part 2
// and H.264 in AVI or MP4, each at a bitrate asked in bits per second. The encoders are in a
// module loaded on first use (strovid/VideoModule.h): without it nothing here opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace strovid {

class EncodingWriter;
class JpegFramesWriter;

enum class VideoCodec { Mjpeg, Mpeg4, H264 };

// The codec a FourCC names (MJPG, mp4v/FMP4/XVID/DIVX, avc1/H264/X264); MJPEG for any other.
VideoCodec VideoCodecOf(std::uint32_t fourcc);

// The bitrate of a recording at 100 %: what the codec needs for a picture of this size and
// rate to look like its source. The record dialog's percent scales it.
std::int64_t DefaultBitRate(VideoCodec codec, int width, int height, double fps);

// What one pixel of a recording spans on the camera's sensor, in sensor pixels (2/1: a picture
// binned by 2). A recording keeps it in its comment, so that played back it measures as the
// live picture it was taken from did.
struct PixelRatio {
    int numerator = 0;
    int denominator = 0;
    bool Valid() const;
};
// "PixelRatio=n/d"; empty for a ratio that is not valid.
std::string PixelRatioComment(PixelRatio ratio);
// The ratio a comment holds; not valid when it holds none.
PixelRatio PixelRatioOfComment(const std::string& comment);
// The ratio a recording's file carries; not valid when it carries none or cannot be read.
PixelRatio ReadPixelRatio(const std::string& path);

struct VideoEncoderSettings {
    std::string path;
    bool mp4 = false; // else AVI
    VideoCodec codec = VideoCodec::Mjpeg;
    int width = 0;
    int height = 0;
    double fps = 25.0;
    std::int64_t bitRate = 0; // bits per second
    PixelRatio pixelRatio;    // stored when valid
};

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // True when this FFmpeg has an encoder for the codec that opens (false without the module).
    static bool Available(VideoCodec codec);

    // Creates the file and writes its header. False (and nothing left open) when the codec,
    // the container or the file cannot be had.
    bool Open(const VideoEncoderSettings& settings);
    // One 8-bit BGR picture of the opened size, rows bottom-up `stride` bytes apart, taken at
    // `timeMs` of the session clock. MP4 keeps the time stamps (on the frame-rate grid, always
    // rising); AVI has one rate, so its frames follow one another in order.
    bool Write(const std::uint8_t* bottomUpRows, std::size_t stride, std::uint64_t timeMs);
    // Hands what the muxer holds to the file, so that a process killed now leaves every frame
    // written so far on disk. False when the file cannot take it.
    bool Flush();
    // Drains the encoder, writes the trailer and closes the file. False when any of it failed.
    bool Close();

private:
    std::unique_ptr<EncodingWriter> m_writer;
};

// An AVI file of JPEG pictures encoded elsewhere: each picture is stored as it is, as one
// frame of an MJPEG stream, at one rate for the whole file.
class JpegAviWriter {
public:
    JpegAviWriter();
    ~JpegAviWriter();
    JpegAviWriter(const JpegAviWriter&) = delete;
    JpegAviWriter& operator=(const JpegAviWriter&) = delete;

    // Creates the file and writes its header. False (and nothing left open) when it cannot.
    bool Open(const std::string& path, int width, int height, double fps, PixelRatio pixelRatio);
    // One JPEG picture of the opened size, the next frame.
    bool Write(const std::uint8_t* jpeg, std::size_t size);
    // As VideoEncoder::Flush.
    bool Flush();
    // Writes the index and closes the file. False when any of it failed.
    bool Close();

private:
    std::unique_ptr<JpegFramesWriter> m_writer;
};

} // namespace strovid
