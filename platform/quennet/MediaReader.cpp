/*
 * Opens a file or network address and yields decoded video frames, one for each successful Next.
 * Most sources run through FFmpeg's demuxer: Begin makes the format context, the open fills it,
 * and Finish picks the video stream and opens its decoder. HTTP bodies arrive through HttpStream,
 * and a multipart answer skips the demuxer: MultipartReader cuts out the parts and DecodePart
 * decodes each as a JPEG. Blocking calls poll InterruptCallback, which looks at the abort flag and
 * at the deadline set by Arm.
 */
#include "quennet/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <chrono>
#include <cstring>

#include "quennet/HttpStream.h"
#include "quennet/Multipart.h"
#include "quennet/QuennetInternal.h"

namespace quennet {

namespace {

// The steady clock keeps deadlines unaffected when the system time is changed.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a network open may reach. No "file", "data", "crypto" or "concat": nothing a peer
// sends (a playlist, a redirect) can make the reader open a local file.
constexpr const char* NetworkProtocols = "rtsp,rtp,udp,tcp,http,https,tls,httpproxy";

constexpr int HttpBufferBytes = 32 * 1024;

bool IsHttp(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Ten characters is the length of "multipart/", so "Multipart/x-mixed-replace; boundary=x" matches
// whatever its subtype, while a shorter or empty type cannot.
bool IsMultipart(const std::string& contentType)
{
    std::string type = contentType.substr(0, 10);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "multipart/";
}

} // namespace

// A failed allocation is not reported here; Begin checks both pointers and refuses the open.
MediaReader::MediaReader()
{
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

MediaReader::~MediaReader()
{
    // The order matters. Closing the format may call CloseNested, which still needs m_nested, and
    // the demuxer must be gone before m_io is freed. m_http, which m_io reads from, goes last,
    // with the members. Each call accepts a null pointer, so a reader that failed halfway is
    // released the same way.
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    FreeHttpContext(m_io);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

// A nonzero result makes FFmpeg abandon the blocking call; HttpStream asks the same question
// through NewHttpStream. The deadline is loaded once so that the zero test and the comparison see
// the same value.
int MediaReader::InterruptCallback(void* self)
{
    auto* r = static_cast<MediaReader*>(self);
    if (r->m_abort.load()) return 1;
    const std::int64_t deadline = r->m_deadline.load();
    return deadline != 0 && NowMs() > deadline ? 1 : 0;
}

// Files get no deadline, however slow the disk. For a network, Arm(5000) at steady time 12000 sets
// 17000, and the callback fires from 17001 on.
void MediaReader::Arm(int ms) { m_deadline = m_network ? NowMs() + ms : 0; }

bool MediaReader::Begin(std::string& why)
{
    if (m_frame && m_packet) m_format = avformat_alloc_context();
    if (!m_format) {
        why = "out of memory";
        return false;
    }
    // Set before avformat_open_input runs, so that the open itself can be interrupted. The opaque
    // pointer below is how the static OpenNested and CloseNested find their reader.
    m_format->interrupt_callback = {&MediaReader::InterruptCallback, this};
    m_format->opaque = this;
    return true;
}

bool MediaReader::OpenFile(const std::string& path, std::string& why)
{
    m_network = false;
    if (!Begin(why)) return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // "file:" keeps a path with a colon from being read as another protocol.
    const std::string url = "file:" + path;
    // On failure this frees the context and sets m_format to null, which leaves the destructor
    // nothing to close.
    const int rc = avformat_open_input(&m_format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        why = "cannot open the file";
        return false;
    }
    // A text file probes as a text-art "video"; that is no picture source.
    if (m_format->iformat && std::strcmp(m_format->iformat->name, "tty") == 0) {
        why = "not a video file";
        return false;
    }
    return Finish(why);
}

bool MediaReader::OpenNetwork(const std::string& url, bool rtspOverTcp, std::string& why)
{
    m_network = true;
    if (!Begin(why)) return false;
    m_format->max_analyze_duration = 2 * AV_TIME_BASE;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", NetworkProtocols, 0);
    if (url.rfind("rtsp://", 0) == 0) av_dict_set(&options, "rtsp_transport", rtspOverTcp ? "tcp" : "udp", 0);
    // A TLS peer must prove who it is (FFmpeg checks nothing unless asked).
    av_dict_set(&options, "tls_verify", "1", 0);
    // For a demuxed stream this one deadline covers connecting, probing and Finish together.
    Arm(m_limits.openMs);
    if (IsHttp(url)) {
        const bool custom = OpenHttp(url, why);
        // Either the HTTP open failed or a multipart stream is already running with its own
        // decoder. In the remaining case m_format->pb is set, and avformat_open_input below reads
        // the body from it instead of connecting again.
        if (!custom || m_parts) {
            av_dict_free(&options);
            m_deadline = 0;
            return custom;
        }
    }
    const int rc = avformat_open_input(&m_format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        why = m_abort ? "stopped" : "cannot open the stream";
        return false;
    }
    const bool ok = Finish(why);
    m_deadline = 0;
    return ok;
}

std::unique_ptr<HttpStream> MediaReader::NewHttpStream()
{
    // The callback captures this, so a stream must not outlive its reader; m_http and m_nested
    // keep them as members.
    return std::make_unique<HttpStream>([this] { return InterruptCallback(this) != 0; });
}

// FFmpeg expects AVERROR_EOF at the end of the data rather than a plain 0, and a negative error
// code for a failure.
int MediaReader::ReadHttp(void* stream, std::uint8_t* data, int size)
{
    const int n = static_cast<HttpStream*>(stream)->Read(data, size);
    return n > 0 ? n : n == 0 ? AVERROR_EOF : AVERROR(EIO);
}

// The context borrows the stream. It takes over the buffer only if its allocation succeeds, so the
// buffer is freed by hand otherwise.
AVIOContext* MediaReader::NewHttpContext(HttpStream* stream)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(HttpBufferBytes));
    if (!buffer) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, HttpBufferBytes, 0, stream, &MediaReader::ReadHttp, nullptr, nullptr);
    if (!io) av_free(buffer);
    return io;
}

// avio_context_free leaves the buffer alone, and FFmpeg may have replaced the one first given, so
// the context's current pointer is freed. The reference is nulled, which makes a second call do
// nothing.
void MediaReader::FreeHttpContext(AVIOContext*& context)
{
    if (!context) return;
    av_freep(&context->buffer);
    avio_context_free(&context);
}

bool MediaReader::OpenHttp(const std::string& url, std::string& why)
{
    m_http = NewHttpStream();
    if (!m_http->Open(url, why)) {
        // A stop and a passed deadline both end the wait through the same callback; only m_abort
        // tells them apart.
        if (why == "interrupted") why = m_abort ? "stopped" : "no answer in time";
        return false;
    }
    if (IsMultipart(m_http->ContentType())) return OpenParts(why);
    // Other bodies (transport streams, playlists) go to FFmpeg's demuxers through this stream.
    m_io = NewHttpContext(m_http.get());
    if (!m_io) {
        why = "out of memory";
        return false;
    }
    m_format->pb = m_io;
    // This flag keeps avformat_close_input from closing m_io, which the destructor frees.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->io_open = &MediaReader::OpenNested;
    m_format->io_close2 = &MediaReader::CloseNested;
    return true;
}

int MediaReader::OpenNested(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**)
{
    auto* self = static_cast<MediaReader*>(s->opaque);
    // A playlist may name anything; only HTTP(S) is read, and never for writing.
    if (!self || !url || (flags & AVIO_FLAG_WRITE) || !IsHttp(url) || !UsableAddress(url, true)) return AVERROR(EPERM);
    std::unique_ptr<HttpStream> stream = self->NewHttpStream();
    std::string why;
    if (!stream->Open(url, why)) {
        Trace(TraceVerbose, std::string("quennet: ") + url + " not opened: " + why);
        return AVERROR(EIO);
    }
    *pb = NewHttpContext(stream.get());
    if (!*pb) return AVERROR(ENOMEM);
    // Kept only once the context exists; on the earlier returns the unique_ptr closes the stream.
    // The vector may grow freely, because moving a unique_ptr does not move the HttpStream that
    // the context points to.
    self->m_nested.push_back(std::move(stream));
    return 0;
}

int MediaReader::CloseNested(AVFormatContext* s, AVIOContext* pb)
{
    auto* self = static_cast<MediaReader*>(s->opaque);
    if (!pb) return 0;
    // Saved before the context is freed, as it is the only key to the matching entry in m_nested.
    // The stream is destroyed after the context that reads from it.
    void* stream = pb->opaque;
    FreeHttpContext(pb);
    if (self)
        std::erase_if(self->m_nested, [stream](const std::unique_ptr<HttpStream>& p) { return p.get() == stream; });
    return 0;
}

bool MediaReader::OpenParts(std::string& why)
{
    m_parts = std::make_unique<MultipartReader>(
        [this](std::uint8_t* data, int size) { return m_http->Read(data, size); }, m_http->ContentType());
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    m_codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!m_codec || avcodec_open2(m_codec, decoder, nullptr) < 0) {
        why = "no decoder";
        return false;
    }
    // The size is known once the first picture has decoded.
    AVFrame* first = nullptr;
    // Decoding one picture during the open gives Width and Height real values and rejects a stream
    // that brings none.
    if (NextPart(first) <= 0) {
        why = m_abort ? "stopped" : "no picture in the stream";
        return false;
    }
    // m_frame already holds that first picture, so Next must hand it over before decoding into the
    // frame again.
    m_primed = true;
    m_ended = false;
    return true;
}

bool MediaReader::DecodePart()
{
    // The picture's size is checked before the decoder allocates for it.
    int w = 0, h = 0;
    if (!JpegFrameSize(m_part.data(), m_part.size(), w, h) || !SanePictureSize(w, h)) return false;
    m_packet->data = m_part.data();
    m_packet->size = static_cast<int>(m_part.size());
    const int sent = avcodec_send_packet(m_codec, m_packet);
    // The bytes belong to m_part, which the next part overwrites, so the packet must not keep
    // pointing at them.
    m_packet->data = nullptr;
    m_packet->size = 0;
    return sent >= 0 && avcodec_receive_frame(m_codec, m_frame) == 0;
}

int MediaReader::NextPart(AVFrame*& frame)
{
    while (!m_ended) {
        // Armed anew for each part, so the limit applies to one wait and not to the whole stream.
        Arm(m_limits.stallMs);
        std::string why;
        const int rc = m_parts->Next(m_part, why);
        if (rc <= 0) {
            if (rc < 0 && !m_abort) Trace(TraceError, "quennet: stream ended: " + why);
            m_ended = true;
            break;
        }
        if (DecodePart()) {
            m_barrenParts = 0;
            frame = m_frame;
            return 1;
        }
        ++m_dropped;
        Trace(TraceVerbose, "quennet: a part that is no picture was dropped");
        // Only an unbroken run counts: with the default of 64, 63 bad parts followed by a picture
        // start again at zero, while the 64th in a row ends the stream.
        if (++m_barrenParts >= m_limits.partsWithoutPicture) {
            Trace(TraceError, "quennet: stream ended: too many parts without a picture");
            m_ended = true;
        }
    }
    return 0;
}

bool MediaReader::Finish(std::string& why)
{
    if (!m_network) m_deadline = 0;
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        why = "no stream information";
        return false;
    }
    const AVCodec* decoder = nullptr;
    // Also fills in the decoder; a video stream without one is refused like a missing stream.
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) {
        why = "no video stream";
        return false;
    }
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0) {
        why = "out of memory";
        return false;
    }
    // Streams decode frame by frame without a frame-threading delay.
    m_codec->thread_count = 0;
    m_codec->thread_type = m_network ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(m_codec, decoder, nullptr) < 0) {
        why = "no decoder";
        return false;
    }
    // Discarded streams are dropped inside the demuxer, so audio and the like do not reach Next as
    // packets.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (static_cast<int>(i) != m_stream) m_format->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

int MediaReader::Next(AVFrame*& frame)
{
    if (m_primed) {
        m_primed = false;
        frame = m_frame;
        return 1;
    }
    if (!m_codec || m_ended) return 0;
    if (m_parts) return NextPart(frame);
    // Frames are taken out before more data goes in, because one packet may release several frames
    // or none.
    for (;;) {
        const int got = avcodec_receive_frame(m_codec, m_frame);
        if (got == 0) {
            const AVStream* st = m_format->streams[m_stream];
            const std::int64_t pts = m_frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                // The position is the end of the picture, counted from the stream's start. With a
                // 1/90000 time base, pts 180000, duration 3600 and start 90000 give 93600 ticks,
                // or 1040 ms.
                std::int64_t end = pts + (m_frame->pkt_duration > 0 ? m_frame->pkt_duration : 0);
                if (st->start_time != AV_NOPTS_VALUE) end -= st->start_time;
                m_positionMs = av_rescale_q(end, st->time_base, AVRational{1, 1000});
            }
            frame = m_frame;
            return 1;
        }
        if (got == AVERROR_EOF || m_flushed) {
            m_ended = true;
            const std::int64_t d = DurationMs();
            // The last picture may end short of the stated length; a finished file reports its
            // full duration. For a network DurationMs is -1, so nothing changes.
            if (d > m_positionMs) m_positionMs = d;
            return 0;
        }
        // The decoder wants more data.
        Arm(m_limits.stallMs);
        const int rc = av_read_frame(m_format, m_packet);
        if (rc < 0) {
            if (m_abort || m_network) {
                // A stop or a lost peer: nothing more is delivered.
                m_ended = true;
                return 0;
            }
            // A null packet starts draining: the decoder still holds delayed pictures, which the
            // following rounds collect until it reports the end.
            avcodec_send_packet(m_codec, nullptr);
            m_flushed = true;
            continue;
        }
        if (m_packet->stream_index == m_stream && avcodec_send_packet(m_codec, m_packet) < 0) {
            // A corrupt picture is dropped and counted; the stream goes on.
            ++m_dropped;
            Trace(TraceVerbose, "quennet: a picture that does not decode was dropped");
        }
        // The packet is reused for each read, so its reference is dropped whether it was decoded,
        // refused or from another stream.
        av_packet_unref(m_packet);
    }
}

int MediaReader::Width() const { return m_codec ? m_codec->width : 0; }
int MediaReader::Height() const { return m_codec ? m_codec->height : 0; }

std::uint32_t MediaReader::Fourcc() const
{
    if (!m_codec) return 0;
    const char* text = nullptr;
    switch (m_codec->codec_id) {
    case AV_CODEC_ID_H264:
        text = "H264";
        break;
    case AV_CODEC_ID_HEVC:
        text = "HEVC";
        break;
    case AV_CODEC_ID_MJPEG:
        text = "MJPG";
        break;
    case AV_CODEC_ID_MPEG4:
        text = "MP4V";
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
        text = "MPG2";
        break;
    case AV_CODEC_ID_VP8:
        text = "VP80";
        break;
    case AV_CODEC_ID_VP9:
        text = "VP90";
        break;
    case AV_CODEC_ID_AV1:
        text = "AV01";
        break;
    default:
        // Other codecs report the tag held by the codec context, which may be 0.
        return m_codec->codec_tag;
    }
    // The first character goes into the lowest byte: "H264" becomes 0x34363248.
    return static_cast<std::uint32_t>(text[0]) | static_cast<std::uint32_t>(text[1]) << 8 |
           static_cast<std::uint32_t>(text[2]) << 16 | static_cast<std::uint32_t>(text[3]) << 24;
}

std::int64_t MediaReader::DurationMs() const
{
    if (!m_format || m_network) return -1;
    // The container's duration is in microseconds, so 12500000 gives 12500 ms. The video stream's
    // own duration, in its own time base, is used only when the container states none.
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        return av_rescale(m_format->duration, 1000, AV_TIME_BASE);
    const AVStream* st = m_stream >= 0 ? m_format->streams[m_stream] : nullptr;
    if (st && st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
    return -1;
}

} // namespace quennet
