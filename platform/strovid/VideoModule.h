// Compressed recordings go through FFmpeg's encoders and muxers, video files through OpenCV's
// video readers, and those bring some eighty libraries with them. They live in a module of ours
// loaded with the first recording or video file (or the first question about one), so that a
// start that records and plays nothing loads none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "strovid/VideoEncoder.h"

namespace cv {
class VideoCapture;
class VideoWriter;
} // namespace cv

namespace win {
class LoadedModule;
}

namespace strovid {

// The module's file name; it lies beside the program.
inline constexpr const char* kVideoModule = "libpellimo_video.so";
// Raised whenever the table below changes (see win/LoadedModule.h).
inline constexpr int kVideoModuleVersion = 1;

// A file the module opened for writing. Close() drains and finishes it; deleting an object
// not closed leaves the file as it stands.
class VideoFileWriter {
public:
    virtual ~VideoFileWriter() = default;
    virtual bool Flush() = 0;
    virtual bool Close() = 0;
};
// Pictures to encode (VideoEncoder::Write).
class EncodingWriter : public VideoFileWriter {
public:
    virtual bool Write(const std::uint8_t* bottomUpRows, std::size_t stride, std::uint64_t timeMs) = 0;
};
// JPEG pictures encoded elsewhere, stored as they are (JpegAviWriter::Write).
class JpegFramesWriter : public VideoFileWriter {
public:
    virtual bool Write(const std::uint8_t* jpeg, std::size_t size) = 0;
};

struct VideoModuleTable {
    int version;
    // VideoEncoder::Available
    bool (*available)(VideoCodec codec);
    // The file made and its header written, `comment` among the container's tags (none when
    // empty); null (nothing left open) when the codec, the container or the file cannot be had.
    EncodingWriter* (*openEncoder)(const VideoEncoderSettings& settings, const std::string& comment);
    JpegFramesWriter* (*openJpegAvi)(const std::string& path, int width, int height, double fps,
                                     const std::string& comment);
    // The comment tag of a video file's container; empty when it has none or cannot be read.
    std::string (*readComment)(const std::string& path);
    // OpenCV's video writer and reader, made and opened in the module; null when they could not
    // be opened. The caller uses their virtual members (read, write, get, set, release) and
    // deletes them. OpenCV's exceptions pass through unchanged.
    cv::VideoWriter* (*openWriter)(const std::string& path, int api, int fourcc, double fps, int width, int height,
                                   const std::vector<int>& params, bool color);
    cv::VideoCapture* (*openReader)(const std::string& path, int api);
};

// The module, found the way every module of ours is (win/LoadedModule.h).
win::LoadedModule& VideoModule();
// Its table, loaded on the first call; null with the reason in `why` when it cannot be.
const VideoModuleTable* VideoModuleCalls(std::string* why = nullptr);

} // namespace strovid
