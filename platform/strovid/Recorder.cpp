#include "strovid/Recorder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp> // the quality's name: the encoder comes from the loaded module
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "strovid/Overlay.h"
#include "strovid/SerWriter.h"
#include "strovid/VideoEncoder.h"
#include "strovid/VideoModule.h"
#include "win/Clock.h"
#include "win/OpenCvFiles.h"
#include "win/Utf8.h"

namespace strovid {

struct Recorder::Video {
    std::unique_ptr<VideoEncoder> encoder;
    std::unique_ptr<JpegAviWriter> jpegs;
    std::vector<std::uint8_t> jpeg;
    cv::Mat topDown;
    cv::Mat eight;
    int width = 0;
    int height = 0;
};

namespace {
constexpr std::size_t kRecorderQueue = 32;
// What a writer that falls behind may hold of the camera's frames at most.
constexpr std::uint64_t kRecorderBacklogBytes = 256ull << 20;

// An AVI file holds one frame rate for all its frames, written into its headers before the
// first frame: the rate the written frames really came at is known only at the end. This puts
// it into the main header (the frame time) and the video stream's header (rate / scale), in
// place; the index and the frames stay as they are.
bool StampAviRate(const std::string& path, double fps)
{
    if (!(fps > 0.01) || !(fps < 100000)) return false;
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    std::vector<std::uint8_t> head(64 * 1024);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    const auto find = [&head](const char* tag, std::size_t from) {
        for (std::size_t i = from; i + 4 <= head.size(); ++i)
            if (std::memcmp(head.data() + i, tag, 4) == 0) return i;
        return head.size();
    };
    // The headers come before the frames ("movi"): nothing past it is looked at.
    head.resize(find("movi", 0));
    const auto put = [&](std::size_t at, std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        return std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
    };
    constexpr std::uint32_t scale = 1000;
    const auto rate = static_cast<std::uint32_t>(std::lround(fps * scale));
    bool ok = false;
    const std::size_t main = find("avih", 0);
    // avih: tag, size, then the frame time in microseconds.
    if (main + 12 <= head.size()) ok = put(main + 8, static_cast<std::uint32_t>(std::lround(1e6 / fps)));
    // strh of the video stream: tag, size, "vids", handler, flags, priority and language,
    // initial frames, then scale and rate.
    bool stream = false;
    for (std::size_t at = find("strh", 0); at + 40 <= head.size(); at = find("strh", at + 4)) {
        if (std::memcmp(head.data() + at + 8, "vids", 4) != 0) continue;
        stream = put(at + 28, scale) && put(at + 32, rate);
        break;
    }
    return std::fclose(file) == 0 && ok && stream;
}

std::uint64_t FileBytes(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}
} // namespace

std::uint32_t Recorder::DefaultFourCC() const
{
    return static_cast<std::uint32_t>(m_options.kind == RecordingKind::Mp4 ? win::VideoFourCC('m', 'p', '4', 'v')
                                                                           : win::VideoFourCC('M', 'J', 'P', 'G'));
}

Recorder::Recorder(RecordingOptions options, OverlayState* overlays, std::function<void(bool)> ended)
    : m_options(std::move(options)), m_overlays(overlays), m_ended(std::move(ended))
{
}

Recorder::~Recorder() { Finish(); }

bool Recorder::FfmpegRoad() const { return m_options.ffmpeg || m_options.kind == RecordingKind::Mp4; }

HRESULT Recorder::Open()
{
    const std::string path = win::ToUtf8(m_options.path);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return E_ACCESSDENIED;
    if (m_options.kind == RecordingKind::Ser) {
        m_ser = std::make_unique<SerWriter>();
        if (!m_ser->Open(path, m_options.instrument)) {
            m_ser.reset();
            return E_ACCESSDENIED;
        }
    } else {
        // The video writer opens with the first frame, when the size is known. Check now that
        // it can be had and that the file can be made.
        // Every video file is written by the video module; OpenCV's writer road takes its
        // pictures from the image codecs as well.
        if (!VideoModuleCalls(&m_missingModule) || (!FfmpegRoad() && !win::OpenCvFilesModule(&m_missingModule)))
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        m_missingModule.clear();
        if (FfmpegRoad() && !VideoEncoder::Available(VideoCodecOf(m_options.codec ? m_options.codec : DefaultFourCC())))
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        FILE* probe = std::fopen(path.c_str(), "wb");
        if (!probe) return E_ACCESSDENIED;
        std::fclose(probe);
        m_video = std::make_unique<Video>();
    }
    m_startMs = win::CurrentClock().NowMs();
    m_figures.startTick = GetTickCount();
    m_figures.timeLimitMs = m_options.timeLimitMs;
    m_figures.frameLimit = m_options.frameLimit;
    m_figures.path = m_options.path;
    m_figures.fps = m_options.fps;
    m_thread = std::thread([this] { Run(); });
    return S_OK;
}

std::size_t Recorder::Backlog(int width, int height, int bitCount)
{
    const std::uint64_t bytes =
        RowStride(std::max(width, 1), bitCount) * static_cast<std::uint64_t>(std::max(height, 1));
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(kRecorderBacklogBytes / bytes, 2, kRecorderQueue));
}

void Recorder::Push(const FrameRef& frame)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stop || m_full) return;
        if (m_offered == 0) m_queueLimit = Backlog(frame->width, frame->height, frame->bitCount);
        // The limits are judged by the camera's clock, when the frame was delivered, not when
        // the writer gets to it: a writer behind the camera still writes every frame of the
        // span, and none delivered after it.
        if (m_options.timeLimitMs && frame->timeMs >= m_startMs + m_options.timeLimitMs) {
            m_full = true; // the writer ends once it has written what it holds
        } else {
            const std::uint64_t n = m_offered++;
            if (m_options.frameStep > 1 && n % static_cast<std::uint64_t>(m_options.frameStep) != 0) return;
            if (m_queue.size() >= m_queueLimit) {
                ++m_dropped;
                return;
            }
            m_queue.push_back(frame);
            if (m_options.frameLimit && ++m_taken >= m_options.frameLimit) m_full = true;
        }
    }
    m_wake.notify_one();
}

void Recorder::Run()
{
    for (;;) {
        FrameRef frame;
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // A time limit ends the recording even when no frame comes.
            m_wake.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return m_stop || !m_queue.empty() || (m_full && !m_endSent); });
            if (m_queue.empty()) {
                if (m_stop) break;
                if (!m_full && m_options.timeLimitMs &&
                    win::CurrentClock().NowMs() - m_startMs >= m_options.timeLimitMs)
                    m_full = true;
                // Everything taken is written: the end is told once.
                ended = m_full && !m_endSent;
                m_endSent = m_endSent || ended;
            } else {
                frame = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (ended && m_ended) m_ended(false);
        if (!frame) continue;
        const std::uint64_t now = win::CurrentClock().NowMs();
        if (!WriteOne(frame) || !KeepFileCurrent(now)) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_full = true;
                m_queue.clear();
                m_figures.failed = true;
                m_endSent = true;
            }
            if (m_ended) m_ended(true);
            continue;
        }
    }
}

bool Recorder::KeepFileCurrent(std::uint64_t nowMs)
{
    // A recording cut short (the program killed, the power gone) keeps what reached the file:
    // the muxer's buffer goes to it about once a second. A SER file's header counts every
    // frame as it is written.
    if (!m_video || nowMs - m_lastFlushMs < 1000) return true;
    m_lastFlushMs = nowMs;
    if (m_video->encoder) return m_video->encoder->Flush();
    if (m_video->jpegs) return m_video->jpegs->Flush();
    return true;
}

bool Recorder::WriteOne(const FrameRef& frame)
{
    const Frame* f = frame.get();
    Frame blended;
    if (m_options.overlays && m_overlays) {
        auto layer = m_overlays->Layer();
        if (layer && !layer->empty && layer->width == f->width && layer->height == f->height) {
            blended = *f;
            BlendOverlay(*layer, blended);
            f = &blended;
        }
    }
    if (m_ser) {
        if (!m_ser->Write(*f, m_options.useRaw)) return false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_figures.frameCount = m_ser->Count();
        m_figures.bytes = m_ser->Bytes();
        return true;
    }
    Video& v = *m_video;
    const std::string path = win::ToUtf8(m_options.path);
    try {
        cv::Mat stored(f->height, f->width, f->bitCount == 48 ? CV_16UC3 : CV_8UC3,
                       const_cast<std::uint8_t*>(f->pixels.data()), f->stride);
        const cv::Mat* src = &stored;
        if (f->bitCount == 48) {
            stored.convertTo(v.eight, CV_8UC3, 255.0 / ((1 << f->significantBits) - 1));
            src = &v.eight;
        }
        const std::uint32_t fourcc = m_options.codec ? m_options.codec : DefaultFourCC();
        if (FfmpegRoad()) {
            if (!v.encoder) {
                VideoEncoderSettings settings;
                settings.path = path;
                settings.mp4 = m_options.kind == RecordingKind::Mp4;
                settings.codec = VideoCodecOf(fourcc);
                settings.width = f->width;
                settings.height = f->height;
                settings.fps = m_options.fps > 0 ? m_options.fps : 25.0;
                settings.bitRate = DefaultBitRate(settings.codec, f->width, f->height, settings.fps) *
                                   std::clamp(m_options.bitRatePercent, 1, 200) / 100;
                settings.pixelRatio = m_options.pixelRatio;
                v.encoder = std::make_unique<VideoEncoder>();
                if (!v.encoder->Open(settings)) return false;
                v.width = f->width;
                v.height = f->height;
                std::lock_guard<std::mutex> lock(m_lock);
                m_figures.bitRate = settings.bitRate;
                m_figures.encoderFps = settings.fps;
            }
            // A frame of another size (a resolution change) is left out: one file, one size.
            if (f->width != v.width || f->height != v.height) return true;
            if (!v.encoder->Write(src->data, src->step, f->timeMs)) return false;
            std::lock_guard<std::mutex> lock(m_lock);
            Written(f->timeMs);
            m_figures.bytes = FileBytes(path);
            return true;
        }
        cv::flip(*src, v.topDown, 0);
        const win::OpenCvFiles* files = win::OpenCvFilesModule();
        if (!files) return false;
        if (!v.jpegs) {
            // JPEG pictures of a quality in place of a bitrate, from the image codecs, stored as
            // they are. (OpenCV's own MJPEG video writer took the same quality, but its encoder
            // damaged the last block of an occasional frame.)
            v.jpegs = std::make_unique<JpegAviWriter>();
            if (!v.jpegs->Open(path, f->width, f->height, m_options.fps > 0 ? m_options.fps : 25.0,
                               m_options.pixelRatio))
                return false;
            v.width = f->width;
            v.height = f->height;
        }
        // A frame of another size (a resolution change) is left out: one file, one size.
        if (f->width != v.width || f->height != v.height) return true;
        const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, std::clamp(m_options.quality, 1, 100)};
        if (!files->encode(".jpg", v.topDown, v.jpeg, params) || !v.jpegs->Write(v.jpeg.data(), v.jpeg.size()))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    Written(f->timeMs);
    m_figures.bytes = FileBytes(path);
    return true;
}

void Recorder::Written(std::uint64_t timeMs)
{
    if (m_figures.frameCount++ == 0) m_firstWrittenMs = timeMs;
    m_lastWrittenMs = timeMs;
    // The rate of what is written: the frames' own arrival times, every n-th of them with a
    // frame step.
    if (m_figures.frameCount >= 2 && m_lastWrittenMs > m_firstWrittenMs)
        m_figures.fps = (m_figures.frameCount - 1) * 1000.0 / static_cast<double>(m_lastWrittenMs - m_firstWrittenMs);
}

void Recorder::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_ser) {
        m_ser->Close();
        std::lock_guard<std::mutex> lock(m_lock);
        m_figures.frameCount = m_ser->Count();
        m_figures.bytes = m_ser->Bytes();
        m_ser.reset();
    }
    if (m_video) {
        if (m_video->encoder && !m_video->encoder->Close()) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_figures.failed = true;
        }
        if (m_video->jpegs && !m_video->jpegs->Close()) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_figures.failed = true;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_options.kind == RecordingKind::Avi && m_figures.frameCount >= 2 && m_lastWrittenMs > m_firstWrittenMs &&
            (m_video->encoder || m_video->jpegs) && !StampAviRate(win::ToUtf8(m_options.path), m_figures.fps))
            m_figures.failed = true;
        m_figures.bytes = FileBytes(win::ToUtf8(m_options.path));
        m_video.reset();
    }
}

RecordingFigures Recorder::Figures()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_figures;
}

} // namespace strovid
