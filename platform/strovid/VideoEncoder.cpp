#include "strovid/VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "win/WinTypes.h"

namespace strovid {

namespace {

AVCodecID CodecId(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::Mpeg4:
        return AV_CODEC_ID_MPEG4;
    case VideoCodec::H264:
        return AV_CODEC_ID_H264;
    case VideoCodec::Mjpeg:
        break;
    }
    return AV_CODEC_ID_MJPEG;
}

AVPixelFormat PixelFormat(VideoCodec codec)
{
    // MJPEG takes full-range samples; the others the video range.
    return codec == VideoCodec::Mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
}

// The frame rate as an exact fraction (29.97 stays 30000/1001), within what MPEG-4's 16-bit
// time resolution holds.
AVRational Rate(double fps)
{
    if (!(fps > 0.1) || !(fps < 10000)) fps = 25.0;
    return av_d2q(fps, 60000);
}

} // namespace

VideoCodec VideoCodecOf(std::uint32_t fourcc)
{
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
    if (!(fps > 0)) fps = 25.0;
    const double rate = bitsPerPixel * std::max(width, 0) * std::max(height, 0) * fps;
    return static_cast<std::int64_t>(std::clamp(rate, 16000.0, 800e6));
}

struct VideoEncoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    VideoEncoderSettings settings;
    int width = 0; // the encoded size: even for the 4:2:0 codecs
    int height = 0;
    bool fileOpen = false;
    bool headerWritten = false;
    bool failed = false;
    std::int64_t nextPts = 0;
    std::int64_t lastPts = -1;
    std::uint64_t firstMs = 0;
    bool haveFirst = false;

    ~State()
    {
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends a frame (or the end, with null) and writes every packet that comes out.
    bool Drain(AVFrame* in)
    {
        if (avcodec_send_frame(codec, in) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

VideoEncoder::VideoEncoder()
{
    // The encoders' statistics and notes would go to stderr with every recording.
    static const bool quiet = [] {
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}
VideoEncoder::~VideoEncoder() { Close(); }

bool VideoEncoder::Available(VideoCodec codec)
{
    const AVCodec* c = avcodec_find_encoder(CodecId(codec));
    if (!c) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(c);
    if (!ctx) return false;
    ctx->width = 64;
    ctx->height = 64;
    ctx->pix_fmt = PixelFormat(codec);
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->bit_rate = 400000;
    const bool ok = avcodec_open2(ctx, c, nullptr) >= 0;
    avcodec_free_context(&ctx);
    return ok;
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
    const int read = std::sscanf(comment.c_str() + at, "PixelRatio=%d/%d%c", &n, &d, &end);
    if (read < 2 || (read == 3 && end != ' ' && end != ';')) return {};
    const PixelRatio ratio{n, d};
    return ratio.Valid() ? ratio : PixelRatio{};
}

PixelRatio ReadPixelRatio(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return {};
    const AVDictionaryEntry* comment = av_dict_get(format->metadata, "comment", nullptr, 0);
    const PixelRatio ratio = comment && comment->value ? PixelRatioOfComment(comment->value) : PixelRatio{};
    avformat_close_input(&format);
    return ratio;
}

namespace {
// Both containers keep a comment among their tags (AVI's ICMT, MP4's udta).
bool PutComment(AVFormatContext* format, PixelRatio ratio)
{
    const std::string comment = PixelRatioComment(ratio);
    return comment.empty() || av_dict_set(&format->metadata, "comment", comment.c_str(), 0) >= 0;
}
} // namespace

bool VideoEncoder::Open(const VideoEncoderSettings& settings)
{
    Close();
    auto s = std::make_unique<State>();
    s->settings = settings;
    // Every codec here stores 4:2:0 chroma, which takes even sizes.
    s->width = settings.width & ~1;
    s->height = settings.height & ~1;
    if (s->width <= 0 || s->height <= 0) return false;

    const AVCodec* encoder = avcodec_find_encoder(CodecId(settings.codec));
    if (!encoder) return false;
    if (avformat_alloc_output_context2(&s->format, nullptr, settings.mp4 ? "mp4" : "avi", settings.path.c_str()) < 0 ||
        !s->format)
        return false;
    s->stream = avformat_new_stream(s->format, nullptr);
    s->codec = avcodec_alloc_context3(encoder);
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->stream || !s->codec || !s->frame || !s->packet) return false;

    const AVRational rate = Rate(settings.fps);
    AVCodecContext* c = s->codec;
    c->width = s->width;
    c->height = s->height;
    c->pix_fmt = PixelFormat(settings.codec);
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    c->bit_rate = std::max<std::int64_t>(settings.bitRate, 16000);
    // A rate buffer of one second caps what a busy stretch may take above the asked rate.
    // The predicting codecs run at a constant rate (a quiet picture is padded up to it), as a
    // recording at a set bitrate is expected to; JPEG pictures have no padding, so MJPEG keeps
    // the average and stays below the cap. Frames further apart than a second (a long
    // exposure) get a buffer of one frame's share: the codecs refuse to open with less.
    c->rc_max_rate = c->bit_rate;
    const double bufferSeconds = std::max(1.0, 1.0 / av_q2d(rate));
    c->rc_buffer_size = static_cast<int>(std::min<double>(std::ceil(c->bit_rate * bufferSeconds), INT32_MAX));
    // MPEG's own rate control lets the total drift by its tolerance, 4 Mbit by default: far more
    // than a recording of a few seconds holds.
    if (settings.codec != VideoCodec::H264) {
        c->bit_rate_tolerance = static_cast<int>(std::min<std::int64_t>(c->bit_rate / 8, INT32_MAX));
        c->qmin = 1; // a quiet picture may take the finest steps to use the rate it is given
    }
    if (settings.codec == VideoCodec::H264) av_opt_set(c->priv_data, "nal-hrd", "cbr", 0);
    c->gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(rate) * 2)));
    c->max_b_frames = 0; // frames leave the encoder in the order they came
    if (settings.codec == VideoCodec::H264) av_opt_set(c->priv_data, "preset", "veryfast", 0);
    // One thread cannot keep up with a large picture at the camera's rate; slices on every
    // core add no delay (frames still leave in the order they came). x264 threads itself.
    if (settings.codec != VideoCodec::H264) {
        c->thread_type = FF_THREAD_SLICE;
        c->thread_count = 0;
    }
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(s->stream->codecpar, c) < 0) return false;
    s->stream->time_base = settings.mp4 ? AVRational{1, 1000 * rate.num} : c->time_base;
    s->stream->avg_frame_rate = rate;
    s->stream->r_frame_rate = rate;

    s->frame->format = c->pix_fmt;
    s->frame->width = c->width;
    s->frame->height = c->height;
    if (av_frame_get_buffer(s->frame, 0) < 0) return false;
    s->scale = sws_getContext(s->width, s->height, AV_PIX_FMT_BGR24, s->width, s->height, c->pix_fmt, SWS_POINT,
                              nullptr, nullptr, nullptr);
    if (!s->scale) return false;

    if (!PutComment(s->format, settings.pixelRatio)) return false;
    if (avio_open(&s->format->pb, settings.path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    s->fileOpen = true;
    if (avformat_write_header(s->format, nullptr) < 0) return false;
    s->headerWritten = true;
    m_state = std::move(s);
    return true;
}

bool VideoEncoder::Write(const std::uint8_t* bottomUpRows, std::size_t stride, std::uint64_t timeMs)
{
    State* s = m_state.get();
    if (!s || s->failed || !bottomUpRows) return false;
    if (av_frame_make_writable(s->frame) < 0) {
        s->failed = true;
        return false;
    }
    // Read from the top row down: the last stored row first, stepping back one stride a row.
    // An odd row or column at the picture's bottom or right is left out.
    const std::uint8_t* top = bottomUpRows + (static_cast<std::size_t>(s->settings.height) - 1) * stride;
    const std::uint8_t* src[1] = {top};
    const int srcStride[1] = {-static_cast<int>(stride)};
    sws_scale(s->scale, src, srcStride, 0, s->height, s->frame->data, s->frame->linesize);

    std::int64_t pts = s->nextPts;
    if (s->settings.mp4) {
        if (!s->haveFirst) {
            s->firstMs = timeMs;
            s->haveFirst = true;
        }
        const double elapsed = timeMs >= s->firstMs ? static_cast<double>(timeMs - s->firstMs) / 1000.0 : 0.0;
        pts = std::max<std::int64_t>(s->lastPts + 1, std::llround(elapsed / av_q2d(s->codec->time_base)));
    }
    s->frame->pts = pts;
    s->lastPts = pts;
    s->nextPts = pts + 1;
    if (!s->Drain(s->frame)) {
        s->failed = true;
        return false;
    }
    return true;
}

namespace {
bool FlushToFile(AVFormatContext* format)
{
    if (!format || !format->pb) return false;
    avio_flush(format->pb);
    return format->pb->error >= 0;
}
} // namespace

bool VideoEncoder::Flush()
{
    State* s = m_state.get();
    return s && !s->failed && FlushToFile(s->format);
}

bool VideoEncoder::Close()
{
    std::unique_ptr<State> s = std::move(m_state);
    if (!s) return true;
    bool ok = !s->failed && s->Drain(nullptr);
    if (s->headerWritten && av_write_trailer(s->format) < 0) ok = false;
    return ok;
}

struct JpegAviWriter::State {
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    bool fileOpen = false;
    bool headerWritten = false;
    bool failed = false;
    std::int64_t next = 0;

    ~State()
    {
        av_packet_free(&packet);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

JpegAviWriter::JpegAviWriter() = default;
JpegAviWriter::~JpegAviWriter() { Close(); }

bool JpegAviWriter::Open(const std::string& path, int width, int height, double fps, PixelRatio pixelRatio)
{
    Close();
    if (width <= 0 || height <= 0) return false;
    auto s = std::make_unique<State>();
    if (avformat_alloc_output_context2(&s->format, nullptr, "avi", path.c_str()) < 0 || !s->format) return false;
    s->stream = avformat_new_stream(s->format, nullptr);
    s->packet = av_packet_alloc();
    if (!s->stream || !s->packet) return false;
    AVCodecParameters* p = s->stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_MJPEG;
    p->codec_tag = MKTAG('M', 'J', 'P', 'G');
    p->width = width;
    p->height = height;
    p->format = AV_PIX_FMT_YUVJ420P;
    const AVRational rate = Rate(fps);
    s->stream->time_base = av_inv_q(rate);
    s->stream->avg_frame_rate = rate;
    s->stream->r_frame_rate = rate;
    if (!PutComment(s->format, pixelRatio)) return false;
    if (avio_open(&s->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    s->fileOpen = true;
    if (avformat_write_header(s->format, nullptr) < 0) return false;
    s->headerWritten = true;
    m_state = std::move(s);
    return true;
}

bool JpegAviWriter::Write(const std::uint8_t* jpeg, std::size_t size)
{
    State* s = m_state.get();
    if (!s || s->failed || !jpeg || size == 0 || size > INT32_MAX) return false;
    // The muxer keeps the bytes it is handed only while it writes them: they stay the caller's.
    av_packet_unref(s->packet);
    s->packet->data = const_cast<std::uint8_t*>(jpeg);
    s->packet->size = static_cast<int>(size);
    s->packet->stream_index = s->stream->index;
    s->packet->flags = AV_PKT_FLAG_KEY;
    s->packet->pts = s->packet->dts = s->next;
    s->packet->duration = 1;
    av_packet_rescale_ts(s->packet, av_inv_q(s->stream->avg_frame_rate), s->stream->time_base);
    const bool ok = av_write_frame(s->format, s->packet) >= 0;
    s->packet->data = nullptr;
    s->packet->size = 0;
    ++s->next;
    s->failed = !ok;
    return ok;
}

bool JpegAviWriter::Flush()
{
    State* s = m_state.get();
    return s && !s->failed && FlushToFile(s->format);
}

bool JpegAviWriter::Close()
{
    std::unique_ptr<State> s = std::move(m_state);
    if (!s) return true;
    bool ok = !s->failed;
    if (s->headerWritten && av_write_trailer(s->format) < 0) ok = false;
    return ok;
}

} // namespace strovid
