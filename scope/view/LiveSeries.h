// What a camera frame keeps for its series (timed auto capture, triggered sequences, batch
// recording) and the helpers the stills, the series and the status texts share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ImageHelpers.h"
#include "quennet/Quennet.h"
#include "res/CommandIds.h"
#include "win/PackedDib.h"

class CScopeFrame;
class wxUpdateUIEvent;
class wxWindow;

struct LiveSeriesState {
    int sliderDragging = 0;
    int everyFrame = 0;
    int framesLeft = 0;
    int limit = 0;
    int interval = 0;
    int sequenceNumber = 1;
    bool numbering = false;
    std::wstring saveFolder;
    std::wstring statusText; // pane 173
    int triggeredFrames = 0;
    int sequenceLength = 0;
    int batchRunning = 0;
    int batchDone = 0;
    int batchTotal = 0;
    int batchInterval = 0;
    std::uint32_t batchTick = 0;
    int freeSpace = -1; // MiB, -1 unknown
    int statusTick = 0;
    std::uint32_t fileKiB = 0; // the recording's size as last read (microscope mode)
};

// A camera frame's series: timed auto capture (timer 3 or every frame), triggered sequences,
// recordings and batch recording (timer 66 between recordings), their status texts (panes
// 173, 140, cmd::TemperaturePane, cmd::ReadoutPane), playback's start and pause and the video slider. The frame holds
// one and runs its timers; the session is the frame's.
class CLiveSeries {
public:
    explicit CLiveSeries(CScopeFrame& frame) : m_frame(frame) {}
    CLiveSeries(const CLiveSeries&) = delete;
    CLiveSeries& operator=(const CLiveSeries&) = delete;

    const LiveSeriesState& State() const { return m_series; }
    // Where the frames of a series are saved (the trigger sequence's options set it).
    void SetSeriesFolder(const std::wstring& folder) { m_series.saveFolder = folder; }
    bool AutoCaptureRunning() const { return m_autoCapture; }
    const std::wstring& CaptureStatusText() const { return m_series.statusText; }
    // The session closed: no series goes on.
    void EndWithSession();

    void StartStopAutoCapture();
    void AutoCaptureStep();
    bool AutoCaptureSave(PackedDib image, const CaptureInfo& info, int format);
    // Called by the view for every delivered frame.
    void OnFrameDelivered();
    void StartStopRecording();
    void StartStopBatchRecord();
    // The capture state of the capture layer: ends one recording of a batch.
    void ScheduleTimelapse(int state);
    // Timer 66: the next recording of a batch, when nothing else runs.
    void NextBatchRecording();
    void UpdateCaptureStatus();
    void UpdateRecordingStatus();
    void ShowTemperature();
    // Status cmd::ReadoutPane: the playback position or the overlay offsets; empty when neither.
    std::wstring PlaybackStatusText() const;
    // Start/Pause (cmd::StartPause).
    void StartPause();
    bool StartPauseEnabled() const;
    bool StartPauseChecked() const;
    // The frame slider of a video file: a scroll of the given kind (wxEVT_SCROLL_*) to pos.
    void OnVideoSliderScroll(int type, int position);
    // Timer 63: the slider follows the playback unless it is being dragged.
    void FollowPlayback();
    // Command 140 (the session's status pane): opens the folder of interest.
    void OnSessionPaneCommand();
    // The series commands of a live frame (cmd::StartAutoCapture, cmd::StartRecord, cmd::BatchRecord, cmd::StartPause,
    // 140) and their update rules; false for other ids.
    bool RunSeriesCommand(int id);
    bool UpdateSeriesCommand(wxUpdateUIEvent& event);

private:
    void StopAutoCapture();
    void StartBatchRecording();
    void SetRecordingBit();

    CScopeFrame& m_frame;
    LiveSeriesState m_series;
    bool m_autoCapture = false;
};

// What the time-lapse dialog and the astronomy capture naming settings give a series.
struct AutoCaptureSettings {
    std::wstring folder;
    bool everyFrame = false;
    int interval = 10; // seconds
    bool limited = false;
    int limit = 0;
    int firstNumber = 1;
    bool numbering = false;
};

// The record flag of the factory dialog (first argument of the microscope recording).
extern int LiveRecordFlag;

// Saves a captured image under an automatic name in `folder` or through the Save As
// dialog; the written path to `outPath` when given. True when written.
bool SaveCapturedImage(PackedDib image, const CaptureInfo& info, const std::wstring& folder, bool automatic, int number,
                       std::wstring* outPath, wxWindow* parent = nullptr);
// The same as FITS (raw frames as Bayer FITS).
bool SaveCapturedFits(const CaptureInfo& info, PackedDib image, const std::wstring& folder, bool automatic, int number,
                      std::wstring* outPath, wxWindow* parent = nullptr);

// The still answer of a network camera, as posted to the main frame (C heap, owned by the
// receiver).
struct NetStillRecord {
    void* data;
    std::uint32_t size;
    BITMAPINFOHEADER* header;
};
// Frees a posted record with its two buffers.
void FreeNetStillRecord(NetStillRecord* record);
struct FreeNetStillBlock {
    void operator()(NetStillRecord* record) const { FreeNetStillRecord(record); }
};
// To the main window from a network camera's thread: the still answer and its code.
struct NetStillImage {
    std::unique_ptr<NetStillRecord, FreeNetStillBlock> record;
    int code = 0;
};
// Runs on a network-camera thread: copies what it is given and posts NetStillImage to the
// main window (the context).
void NetStillCallback(void* context, const void* data, std::uint32_t size, const QuennetBitmapInfoHeader* header,
                      std::int32_t code);

// Live helpers of the rulers and the scale bar.
bool LiveUsesPixelUnits();
int LiveRulerStep(int* exponent);
bool IsQuarterRotation();
int GetLiveZoomPercent();
int ComputeLiveScaleBar(int* exponent);

// The figures of the recording status (pane 140).
struct RecordingFigures {
    bool batch = false;
    bool recording = false;
    unsigned done = 0, total = 0;        // batch
    unsigned waited = 0, interval = 0;   // batch, between recordings (seconds)
    unsigned elapsed = 0, timeLimit = 0; // seconds
    unsigned frames = 0, frameLimit = 0;
    double fileMiB = 0, freeGiB = 0;
};
std::wstring FormatRecordingStatus(const RecordingFigures& f);
