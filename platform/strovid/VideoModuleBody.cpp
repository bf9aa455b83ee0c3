// The loaded module behind strovid/VideoModule.h: the one place that links FFmpeg's encoders
// and muxers and OpenCV's video module.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "strovid/VideoModule.h"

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

void QuietOnce()
{
    // The encoders' statistics and notes would go to stderr with every recording.
    static const bool quiet = [] {
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}

// Both containers keep a comment among their tags (AVI's ICMT, MP4's udta).
bool PutComment(AVFormatContext* format, const std::string& comment)
{
    return comment.empty() || av_dict_set(&format->metadata, "comment", comment.c_str(), 0) >= 0;
}

bool FlushToFile(AVFormatContext* format)
{
    if (!format || !format->pb) return false;
    avio_flush(format->pb);
    return format->pb->error >= 0;
}

bool Available(VideoCodec codec)
{
    QuietOnce();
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

class Encoder final : public EncodingWriter {
public:
    ~Encoder() override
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

    bool Open(const VideoEncoderSettings& s, const std::string& comment);
    bool Write(const std::uint8_t* bottomUpRows, std::size_t stride, std::uint64_t timeMs) override;
    bool Flush() override { return !failed && FlushToFile(format); }
    bool Close() override
    {
        if (closed) return true;
        closed = true;
        bool ok = !failed && Drain(nullptr);
        if (headerWritten && av_write_trailer(format) < 0) ok = false;
        return ok;
    }

private:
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
    bool closed = false;
    std::int64_t nextPts = 0;
    std::int64_t lastPts = -1;
    std::uint64_t firstMs = 0;
    bool haveFirst = false;
};

bool Encoder::Open(const VideoEncoderSettings& s, const std::string& comment)
{
    settings = s;
    // Every codec here stores 4:2:0 chroma, which takes even sizes.
    width = settings.width & ~1;
    height = settings.height & ~1;
    if (width <= 0 || height <= 0) return false;

    const AVCodec* encoder = avcodec_find_encoder(CodecId(settings.codec));
    if (!encoder) return false;
    if (avformat_alloc_output_context2(&format, nullptr, settings.mp4 ? "mp4" : "avi", settings.path.c_str()) < 0 ||
        !format)
        return false;
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(encoder);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!stream || !codec || !frame || !packet) return false;

    const AVRational rate = Rate(settings.fps);
    AVCodecContext* c = codec;
    c->width = width;
    c->height = height;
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
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(stream->codecpar, c) < 0) return false;
    stream->time_base = settings.mp4 ? AVRational{1, 1000 * rate.num} : c->time_base;
    stream->avg_frame_rate = rate;
    stream->r_frame_rate = rate;

    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    scale = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, c->pix_fmt, SWS_POINT, nullptr, nullptr,
                           nullptr);
    if (!scale) return false;

    if (!PutComment(format, comment)) return false;
    if (avio_open(&format->pb, settings.path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    fileOpen = true;
    if (avformat_write_header(format, nullptr) < 0) return false;
    headerWritten = true;
    return true;
}

bool Encoder::Write(const std::uint8_t* bottomUpRows, std::size_t stride, std::uint64_t timeMs)
{
    if (failed || closed || !bottomUpRows) return false;
    if (av_frame_make_writable(frame) < 0) {
        failed = true;
        return false;
    }
    // Read from the top row down: the last stored row first, stepping back one stride a row.
    // An odd row or column at the picture's bottom or right is left out.
    const std::uint8_t* top = bottomUpRows + (static_cast<std::size_t>(settings.height) - 1) * stride;
    const std::uint8_t* src[1] = {top};
    const int srcStride[1] = {-static_cast<int>(stride)};
    sws_scale(scale, src, srcStride, 0, height, frame->data, frame->linesize);

    std::int64_t pts = nextPts;
    if (settings.mp4) {
        if (!haveFirst) {
            firstMs = timeMs;
            haveFirst = true;
        }
        const double elapsed = timeMs >= firstMs ? static_cast<double>(timeMs - firstMs) / 1000.0 : 0.0;
        pts = std::max<std::int64_t>(lastPts + 1, std::llround(elapsed / av_q2d(codec->time_base)));
    }
    frame->pts = pts;
    lastPts = pts;
    nextPts = pts + 1;
    if (!Drain(frame)) {
        failed = true;
        return false;
    }
    return true;
}

EncodingWriter* OpenEncoder(const VideoEncoderSettings& settings, const std::string& comment)
{
    QuietOnce();
    auto e = std::make_unique<Encoder>();
    return e->Open(settings, comment) ? e.release() : nullptr;
}

class JpegAvi final : public JpegFramesWriter {
public:
    ~JpegAvi() override
    {
        av_packet_free(&packet);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool Open(const std::string& path, int width, int height, double fps, const std::string& comment)
    {
        if (width <= 0 || height <= 0) return false;
        if (avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str()) < 0 || !format) return false;
        stream = avformat_new_stream(format, nullptr);
        packet = av_packet_alloc();
        if (!stream || !packet) return false;
        AVCodecParameters* p = stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_MJPEG;
        p->codec_tag = MKTAG('M', 'J', 'P', 'G');
        p->width = width;
        p->height = height;
        p->format = AV_PIX_FMT_YUVJ420P;
        const AVRational rate = Rate(fps);
        stream->time_base = av_inv_q(rate);
        stream->avg_frame_rate = rate;
        stream->r_frame_rate = rate;
        if (!PutComment(format, comment)) return false;
        if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
        fileOpen = true;
        if (avformat_write_header(format, nullptr) < 0) return false;
        headerWritten = true;
        return true;
    }

    bool Write(const std::uint8_t* jpeg, std::size_t size) override
    {
        if (failed || closed || !jpeg || size == 0 || size > INT32_MAX) return false;
        // The muxer keeps the bytes it is handed only while it writes them: they stay the caller's.
        av_packet_unref(packet);
        packet->data = const_cast<std::uint8_t*>(jpeg);
        packet->size = static_cast<int>(size);
        packet->stream_index = stream->index;
        packet->flags = AV_PKT_FLAG_KEY;
        packet->pts = packet->dts = next;
        packet->duration = 1;
        av_packet_rescale_ts(packet, av_inv_q(stream->avg_frame_rate), stream->time_base);
        const bool ok = av_write_frame(format, packet) >= 0;
        packet->data = nullptr;
        packet->size = 0;
        ++next;
        failed = !ok;
        return ok;
    }

    bool Flush() override { return !failed && FlushToFile(format); }

    bool Close() override
    {
        if (closed) return true;
        closed = true;
        bool ok = !failed;
        if (headerWritten && av_write_trailer(format) < 0) ok = false;
        return ok;
    }

private:
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    bool fileOpen = false;
    bool headerWritten = false;
    bool failed = false;
    bool closed = false;
    std::int64_t next = 0;
};

JpegFramesWriter* OpenJpegAvi(const std::string& path, int width, int height, double fps, const std::string& comment)
{
    auto w = std::make_unique<JpegAvi>();
    return w->Open(path, width, height, fps, comment) ? w.release() : nullptr;
}

std::string ReadComment(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return {};
    const AVDictionaryEntry* comment = av_dict_get(format->metadata, "comment", nullptr, 0);
    std::string text = comment && comment->value ? comment->value : "";
    avformat_close_input(&format);
    return text;
}

cv::VideoWriter* OpenWriter(const std::string& path, int api, int fourcc, double fps, int width, int height,
                            const std::vector<int>& params, bool color)
{
    auto writer = std::make_unique<cv::VideoWriter>();
    std::vector<int> all = params;
    all.insert(all.end(), {cv::VIDEOWRITER_PROP_IS_COLOR, color ? 1 : 0});
    if (!writer->open(path, api, fourcc, fps, cv::Size(width, height), all) || !writer->isOpened()) return nullptr;
    return writer.release();
}

cv::VideoCapture* OpenReader(const std::string& path, int api)
{
    auto reader = std::make_unique<cv::VideoCapture>();
    if (!reader->open(path, api) || !reader->isOpened()) return nullptr;
    return reader.release();
}

const VideoModuleTable kTable{kVideoModuleVersion, Available,  OpenEncoder, OpenJpegAvi,
                              ReadComment,         OpenWriter, OpenReader};

} // namespace

} // namespace strovid

extern "C" __attribute__((visibility("default"))) const strovid::VideoModuleTable* PellimoVideo_Table()
{
    return &strovid::kTable;
}
