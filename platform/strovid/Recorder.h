// A recording of one session: SER through our own writer, AVI/MP4 through FFmpeg's encoders
// (or, when FFmpeg is not preferred, JPEG pictures of the image codecs stored in an AVI), on
// a writer thread fed by reference from the frame road.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "strovid/FramePool.h"
#include "strovid/VideoEncoder.h"
#include "win/WinTypes.h"

namespace strovid {

enum class RecordingKind { Ser, Avi, Mp4 };

struct RecordingOptions {
    std::wstring path;
    RecordingKind kind = RecordingKind::Avi;
    std::uint32_t codec = 0; // FourCC for AVI/MP4 (0: MJPG for AVI, mp4v for MP4)
    bool ffmpeg = true;      // FFmpeg's encoders, else JPEG pictures of the image codecs (AVI only)
    int quality = 90;        // percent: JPEG quality of those pictures
    int bitRatePercent = 90; // percent of the codec's default bitrate for the picture (FFmpeg)
    int frameStep = 1;       // every n-th frame
    DWORD timeLimitMs = 0;   // 0: none
    DWORD frameLimit = 0;    // 0: none
    double fps = 0;          // 0: the rate the session delivers at (the session fills it in)
    bool useRaw = false;     // SER from the raw copy
    bool overlays = false;   // blend Strovid's overlays (capture-after)
    std::string instrument;
    PixelRatio pixelRatio; // AVI and MP4 keep it when valid
};

struct RecordingFigures {
    DWORD startTick = 0;
    DWORD timeLimitMs = 0;
    DWORD frameLimit = 0;
    DWORD frameCount = 0;
    std::uint64_t bytes = 0;
    std::wstring path;
    double fps = 0;           // what the written frames came at (the asked rate until two are written)
    std::int64_t bitRate = 0; // what the encoder was asked for (bits per second; 0: none)
    double encoderFps = 0;    // the rate the encoder was opened with, which its bitrate is for
    bool failed = false;
};

class OverlayState;
class SerWriter;

class Recorder {
public:
    // `limitReached` runs on the writer thread when a limit or a write failure ends it.
    Recorder(RecordingOptions options, OverlayState* overlays, std::function<void(bool failed)> ended);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the file. Negative when it cannot be made (nothing is left behind);
    // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when a module it needs cannot be loaded
    // (MissingModule() then says which and why) or the codec is not there.
    HRESULT Open();
    const std::string& MissingModule() const { return m_missingModule; }
    // From the frame road; never waits. A full queue drops the frame.
    void Push(const FrameRef& frame);
    // How many frames of this size the writer may hold behind the camera.
    static std::size_t Backlog(int width, int height, int bitCount);
    // Writes what is queued, closes the file and joins the writer.
    void Finish();
    RecordingFigures Figures();
    std::uint64_t Dropped() const { return m_dropped.load(); }

private:
    void Run();
    bool WriteOne(const FrameRef& frame);
    bool KeepFileCurrent(std::uint64_t nowMs);
    void Written(std::uint64_t timeMs); // under m_lock
    bool FfmpegRoad() const;
    std::string m_missingModule;
    std::uint32_t DefaultFourCC() const;

    RecordingOptions m_options;
    OverlayState* m_overlays;
    std::function<void(bool)> m_ended;
    std::unique_ptr<SerWriter> m_ser;
    struct Video;
    std::unique_ptr<Video> m_video;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<FrameRef> m_queue;
    bool m_stop = false;
    bool m_full = false;    // a limit is reached: nothing more is taken
    bool m_endSent = false; // the end was told (all taken is written, or a write failed)
    std::size_t m_queueLimit = 32;
    std::uint64_t m_taken = 0;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_offered{0};
    RecordingFigures m_figures;
    std::uint64_t m_lastFlushMs = 0;
    std::uint64_t m_startMs = 0;
    std::uint64_t m_firstWrittenMs = 0;
    std::uint64_t m_lastWrittenMs = 0;
};

} // namespace strovid
