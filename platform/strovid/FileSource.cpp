// Kind 4: a video file decoded by OpenCV's FFmpeg reader on a reader thread, paced by the
// file's frame rate on the session clock (tests install a virtual clock).
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp> // property and back-end names: the reader comes from the loaded module

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "strovid/StrovidInternal.h"
#include "strovid/VideoEncoder.h"
#include "strovid/VideoModule.h"
#include "win/Clock.h"
#include "win/Utf8.h"

namespace strovid {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// An AVI's video streams must state a frame its file can hold before the reader is opened on
// it: the reader makes its decoder and frames at the stated size first (16000 x 16000 had
// cost 218 MB for a file of a few kilobytes). Uncompressed: one frame's rows are in the file.
// Run-length coding: a run of at most 255 pixels from two bytes. Motion JPEG: a frame's luminance blocks take two bits
// each at least. Any other coding: the most any coding gives (32768-fold), a frame of up to 8 MB always tried. Files of
// other containers are left to the reader.
bool AviFramesFitFile(const std::string& path, std::uint64_t fileSize)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<std::uint8_t> head(64 * 1024);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    const std::size_t n = head.size();
    if (n < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(&head[8], "AVI ", 4) != 0) return true;
    bool video = false;
    // The stream headers lie in LIST 'hdrl' and its LIST 'strl's; walk every chunk of the
    // header, going into lists, until the frames ('movi') begin.
    for (std::size_t i = 12; i + 8 <= n;) {
        const std::uint32_t len = Le32(&head[i + 4]);
        if (std::memcmp(&head[i], "LIST", 4) == 0) {
            if (i + 12 <= n && std::memcmp(&head[i + 8], "movi", 4) == 0) break;
            i += 12;
            continue;
        }
        if (std::memcmp(&head[i], "strh", 4) == 0 && i + 12 <= n) video = std::memcmp(&head[i + 8], "vids", 4) == 0;
        if (std::memcmp(&head[i], "strf", 4) == 0 && video) {
            if (len < 20 || i + 8 + 20 > n) return false;
            const std::uint8_t* b = &head[i + 8];
            const std::int64_t w = static_cast<std::int32_t>(Le32(b + 4)), hs = static_cast<std::int32_t>(Le32(b + 8));
            const std::int64_t h = hs < 0 ? -hs : hs;
            const std::uint64_t bits = b[14] | b[15] << 8;
            const std::uint32_t coding = Le32(b + 16);
            if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || std::uint64_t(w) * std::uint64_t(h) > (1u << 28))
                return false;
            const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
            if (coding == 0 || coding == 3) { // rows as stored
                if ((std::uint64_t(w) * std::max<std::uint64_t>(bits, 1) + 31) / 32 * 4 * std::uint64_t(h) > fileSize)
                    return false;
            } else if (coding == 1 || coding == 2 || std::memcmp(b + 16, "mrle", 4) == 0) { // RLE8, RLE4
                if (pixels / 128 > fileSize) return false;
            } else if (std::memcmp(b + 16, "MJPG", 4) == 0 || std::memcmp(b + 16, "mjpg", 4) == 0) {
                if (pixels / 256 > fileSize) return false;
            } else if (pixels * 3 > (std::uint64_t(8) << 20) && pixels * 3 / 32768 > fileSize) {
                return false;
            }
        }
        i += 8 + std::size_t(len) + (len & 1);
    }
    return true;
}

// The frames of an AVI's first video stream, found by walking its chunks: a recording cut short
// (the program killed mid-way) has headers that count no frame and no index, yet holds every
// frame written before the cut. A chunk the cut went through is no frame. -1 for a file that
// is no AVI or has no video stream.
long long AviFramesOnDisk(const std::string& path, std::uint64_t fileSize)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return -1;
    std::uint8_t head[12];
    if (std::fread(head, 1, 12, f.get()) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "AVI ", 4) != 0)
        return -1;
    int streams = 0, video = -1;
    bool frames = false; // past the start of the frames ('movi')
    long long count = 0;
    for (std::uint64_t at = 12; at + 8 <= fileSize;) {
        std::uint8_t chunk[12];
        if (std::fseek(f.get(), static_cast<long>(at), SEEK_SET) != 0 || std::fread(chunk, 1, 12, f.get()) < 8) break;
        const std::uint32_t len = Le32(chunk + 4);
        // Lists (and the extension parts of a large file) are gone into, whatever size they
        // state: a cut recording never wrote the sizes of its last ones.
        if (std::memcmp(chunk, "LIST", 4) == 0 || std::memcmp(chunk, "RIFF", 4) == 0) {
            if (at + 12 > fileSize) break;
            if (std::memcmp(chunk + 8, "movi", 4) == 0) {
                if (video < 0) return -1;
                frames = true;
            }
            at += 12;
            continue;
        }
        if (at + 8 + len > fileSize) break;
        if (!frames && std::memcmp(chunk, "strh", 4) == 0) {
            if (len >= 4 && std::memcmp(chunk + 8, "vids", 4) == 0 && video < 0) video = streams;
            ++streams;
        } else if (frames && video < 100 && chunk[0] == '0' + video / 10 && chunk[1] == '0' + video % 10 &&
                   chunk[2] == 'd' && (chunk[3] == 'c' || chunk[3] == 'b')) {
            ++count;
        }
        at += 8 + std::uint64_t(len) + (len & 1);
    }
    return frames ? count : -1;
}

class FileSource final : public Source {
public:
    explicit FileSource(std::wstring path) : m_path(std::move(path)) {}
    ~FileSource() override { Stop(); }

    HRESULT Start(SourceHost& host) override
    {
        const std::string path = win::ToUtf8(m_path);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return STROVID_E_NOT_FOUND;
        const VideoModuleTable* video = VideoModuleCalls();
        if (!video) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        if (!AviFramesFitFile(path, static_cast<std::uint64_t>(st.st_size))) return STROVID_E_NOT_VIDEO;
        try {
            m_capture.reset(video->openReader(path, cv::CAP_FFMPEG));
            if (!m_capture) return STROVID_E_NOT_VIDEO;
            cv::Mat probe;
            if (!m_capture->read(probe) || probe.empty()) return STROVID_E_NOT_VIDEO;
            m_width = probe.cols;
            m_height = probe.rows;
            m_fps = m_capture->get(cv::CAP_PROP_FPS);
            if (!(m_fps > 0 && m_fps < 1000)) m_fps = 25.0;
            m_frames = static_cast<long long>(m_capture->get(cv::CAP_PROP_FRAME_COUNT));
            m_unindexed = false;
            if (m_frames <= 0) {
                m_frames = std::max(0LL, AviFramesOnDisk(path, static_cast<std::uint64_t>(st.st_size)));
                m_unindexed = m_frames > 0;
            }
            if (m_unindexed) {
                m_capture.reset(video->openReader(path, cv::CAP_FFMPEG));
                if (!m_capture) return STROVID_E_NOT_VIDEO;
            } else {
                m_capture->set(cv::CAP_PROP_POS_FRAMES, 0);
            }
        } catch (const cv::Exception&) {
            return STROVID_E_NOT_VIDEO;
        }
        m_ratio = ReadPixelRatio(path);
        m_host = &host;
        m_quit = false;
        m_paused = false;
        m_position = 0;
        m_thread = std::thread([this] { Run(); });
        return S_OK;
    }

    void Stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Pause(bool pause) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_paused = pause;
        }
        m_wake.notify_all();
    }

    bool Restart() override
    {
        if (!m_host) return false;
        Stop();
        // Opened anew: a reader that has hit the end does not always seek back reliably.
        try {
            m_capture.reset();
            const VideoModuleTable* video = VideoModuleCalls();
            if (video) m_capture.reset(video->openReader(win::ToUtf8(m_path), cv::CAP_FFMPEG));
            if (!m_capture) return false;
        } catch (const cv::Exception&) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seekTo = -1;
            m_quit = false;
            m_paused = false;
        }
        m_position = 0;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    bool VideoSize(int& w, int& h) override
    {
        if (m_width <= 0) return false;
        w = m_width;
        h = m_height;
        return true;
    }

    // A recording that says what its pixels span stands for the sensor it was taken on: a
    // picture binned by 2 measures as the live picture did, not as a full-sensor one.
    std::vector<StrovidCapability> Capabilities(bool still) override
    {
        if (still || !m_ratio.Valid() || m_width <= 0) return {};
        StrovidCapability c{};
        c.width = static_cast<std::int32_t>(static_cast<long long>(m_width) * m_ratio.numerator / m_ratio.denominator);
        c.height =
            static_cast<std::int32_t>(static_cast<long long>(m_height) * m_ratio.numerator / m_ratio.denominator);
        c.bitCount = 24;
        if (c.width <= 0 || c.height <= 0) return {};
        return {c};
    }

    LONGLONG Duration() override
    {
        if (m_frames <= 0) return 0;
        return static_cast<LONGLONG>(m_frames * 10000000.0 / m_fps + 0.5);
    }
    LONGLONG Position() override { return static_cast<LONGLONG>(m_position.load() * 10000000.0 / m_fps + 0.5); }
    HRESULT Seek(LONGLONG position) override
    {
        if (position < 0) return E_INVALIDARG;
        const long long frame = static_cast<long long>(position * m_fps / 10000000.0 + 0.5);
        if (m_frames > 0 && frame >= m_frames) return E_INVALIDARG;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seekTo = frame;
        }
        m_wake.notify_all();
        return S_OK;
    }

    std::wstring Describe() override
    {
        return L"file " + m_path + L", " + std::to_wstring(m_width) + L"x" + std::to_wstring(m_height) + L", " +
               std::to_wstring(m_fps) + L" fps";
    }

    double Fps() override { return m_fps; }

private:
    void MoveTo(long long frame)
    {
        if (!m_unindexed) {
            m_capture->set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(frame));
            return;
        }
        // A file with no index (a recording cut short) cannot be sought in: its frames are read
        // up to the one asked, from the start when it lies behind.
        long long at = m_position.load();
        if (frame < at) {
            const VideoModuleTable* video = VideoModuleCalls();
            std::unique_ptr<cv::VideoCapture> again(video ? video->openReader(win::ToUtf8(m_path), cv::CAP_FFMPEG)
                                                          : nullptr);
            if (!again) return;
            m_capture = std::move(again);
            at = 0;
        }
        for (; at < frame && m_capture->grab(); ++at) {
        }
    }

    void Run()
    {
        win::Clock& clock = win::CurrentClock();
        std::uint64_t next = clock.NowMs();
        cv::Mat picture;
        for (;;) {
            long long seek = -1;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_quit || !m_paused || m_seekTo >= 0; });
                if (m_quit) return;
                seek = m_seekTo;
                m_seekTo = -1;
            }
            try {
                if (seek >= 0) {
                    MoveTo(seek);
                    m_position = seek;
                    next = clock.NowMs();
                }
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    if (m_paused) continue; // a seek while paused moves without playing
                }
                if (!m_capture->read(picture) || picture.empty()) {
                    m_host->Ended();
                    return;
                }
            } catch (const cv::Exception&) {
                m_host->Ended();
                return;
            }
            ++m_position;
            if (picture.cols != m_width || picture.rows != m_height) {
                m_width = picture.cols;
                m_height = picture.rows;
            }
            if (picture.type() == CV_8UC3 || picture.type() == CV_8UC1) {
                if (FrameRef f = m_host->AcquireFrame(picture.cols, picture.rows, 24)) {
                    Processing p = m_host->BeginProcessing();
                    StorePicture(picture.data, picture.cols, picture.rows, picture.step, picture.channels(), *f, p);
                    m_host->EndProcessing();
                    m_host->Deliver(std::move(f));
                }
            } else {
                m_host->CountDropped();
            }
            // Paced by the file's rate; waits end early for stop, pause or seek.
            next += static_cast<std::uint64_t>(1000.0 / m_fps);
            const std::uint64_t now = clock.NowMs();
            if (next > now) {
                if (clock.IsVirtual()) {
                    clock.SleepMs(static_cast<std::uint32_t>(next - now));
                } else {
                    std::unique_lock<std::mutex> lock(m_lock);
                    m_wake.wait_for(lock, std::chrono::milliseconds(next - now),
                                    [this] { return m_quit || m_seekTo >= 0; });
                }
            } else {
                next = now;
            }
        }
    }

    std::wstring m_path;
    std::unique_ptr<cv::VideoCapture> m_capture;
    SourceHost* m_host = nullptr;
    int m_width = 0;
    int m_height = 0;
    double m_fps = 25.0;
    long long m_frames = 0;
    bool m_unindexed = false; // frames counted in the file, which has no index to seek by
    PixelRatio m_ratio;
    std::atomic<long long> m_position{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_paused = false;
    long long m_seekTo = -1;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<Source> MakeFileSource(const std::wstring& path) { return std::make_unique<FileSource>(path); }

} // namespace strovid
