// One FFmpeg reader for video files and network streams. Every blocking step runs under an
// interrupt callback, which is what bounds an open, a stalled peer and a stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace quennet {

class HttpStream;
class MultipartReader;

struct ReaderLimits {
    int openMs = 5000;  // networks: the whole open
    int stallMs = 5000; // networks: the longest wait for the next packet
    // Parts in a row that bring no picture before a multipart stream is given up: data
    // keeps coming, so the stall limit would never end such a stream.
    int partsWithoutPicture = 64;
};

class MediaReader {
public:
    MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;
    ~MediaReader();

    // A local file (only the file protocol) or a network address (only the network
    // protocols; RTSP over TCP when `rtspOverTcp`). False with a reason that names no
    // credentials.
    bool OpenFile(const std::string& path, std::string& why);
    bool OpenNetwork(const std::string& url, bool rtspOverTcp, std::string& why);

    // The next decoded picture (owned by the reader, valid until the next call): 1, or 0 at
    // the end of the stream (end of file, closed or stalled peer, stop, read failure).
    int Next(AVFrame*& frame);
    // Makes every blocking call return soon; any thread.
    void Interrupt() { m_abort = true; }

    bool IsNetwork() const { return m_network; }
    int Width() const;
    int Height() const;
    std::uint32_t Fourcc() const;
    // Milliseconds; negative when unknown (streams).
    std::int64_t DurationMs() const;
    std::int64_t PositionMs() const { return m_positionMs.load(); }
    // Packets that did not decode.
    std::uint64_t Dropped() const { return m_dropped.load(); }

private:
    // The format context with the interrupt callback, before either open.
    bool Begin(std::string& why);
    bool Finish(std::string& why);
    static int InterruptCallback(void* self);
    void Arm(int ms);
    // HTTP(S) is read through the library's own client, which bounds the answer's head: a
    // multipart body part by part, anything else through FFmpeg's demuxers.
    bool OpenHttp(const std::string& url, std::string& why);
    bool OpenParts(std::string& why);
    int NextPart(AVFrame*& frame);
    bool DecodePart();
    std::unique_ptr<HttpStream> NewHttpStream();
    static int ReadHttp(void* stream, std::uint8_t* data, int size);
    static AVIOContext* NewHttpContext(HttpStream* stream);
    static void FreeHttpContext(AVIOContext*& context);
    // Opens the demuxers make for themselves (playlist segments) take the same road.
    static int OpenNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
    static int CloseNested(AVFormatContext* s, AVIOContext* pb);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_stream = -1;
    bool m_network = false;
    bool m_flushed = false;
    bool m_ended = false;
    ReaderLimits m_limits;
    std::unique_ptr<HttpStream> m_http;
    AVIOContext* m_io = nullptr;
    std::vector<std::unique_ptr<HttpStream>> m_nested;
    std::unique_ptr<MultipartReader> m_parts;
    std::vector<std::uint8_t> m_part;
    int m_barrenParts = 0;
    bool m_primed = false; // the first picture, decoded at open, is still to be handed over
    std::atomic<bool> m_abort{false};
    std::atomic<std::int64_t> m_deadline{0}; // steady milliseconds, 0 = none
    std::atomic<std::int64_t> m_positionMs{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace quennet
