// The camera frame's series (timed auto capture, triggered sequences, recordings and batch
// recording), its timers, the status texts and the live scale bar.
#include <wx/slider.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/CameraSideBar.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

// StartStopRecording hands this to the capture layer as a byte, so just its low eight bits arrive.
int LiveRecordFlag = 0;

namespace liveseries {
int ProfileValue(const wchar_t* section, const wchar_t* key, int fallback)
{
    return static_cast<int>(TheAppHost->Profile().GetProfileInt(section, key, fallback));
}

void SetStateBit(bool on, std::uint32_t bit) { TheAppHost->SetCameraStateFlag(on, bit); }

void SetPane(int id, const std::wstring& text) { TheAppHost->SetPaneText(id, text); }

std::wstring Text(const char* key) { return wxString(lingrel_string(key)).ToStdWstring(); }

// Free bytes of the file system holding `path`, in MiB; -1 when unknown.
int FreeMiB(const std::wstring& path)
{
    struct statvfs fs {};
    if (path.empty() || statvfs(wxString(path).utf8_string().c_str(), &fs) != 0) return -1;
    // The available blocks are counted in units of f_frsize. Widening before the multiplication
    // avoids a 32-bit overflow on large disks: 1048576 blocks of 4096 bytes give 4096 MiB.
    const unsigned long long bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return static_cast<int>(std::min<unsigned long long>(bytes >> 20, INT_MAX));
}

std::wstring FolderOf(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    // The slash is kept: /a/b.avi gives /a/. A bare name and an empty path both give the current
    // directory, so the result is never empty.
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

// An index outside the table gives 0, which LiveUsesPixelUnits takes as not calibrated. Callers
// that divide by the factor must have checked that first.
double UnitFactor() { return CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? UnitTable[CurrentUnit].factor : 0; }

std::wstring UnitName()
{
    if (CurrentUnit < 0 || CurrentUnit >= UnitSlotCount) return std::wstring();
    const UnitEntry& u = UnitTable[CurrentUnit];
    // The abbreviation is preferred and the full name used when it is empty. The copy below stops
    // at the terminator or after 64 characters.
    const char16_t* name = u.abbreviation[0] ? u.abbreviation : u.name;
    std::wstring out;
    for (int i = 0; i < 64 && name[i]; ++i) out += static_cast<wchar_t>(name[i]);
    return out;
}

// The scale bar over a picture `width` pixels wide of a `full`-pixel sensor: its length in
// picture pixels and its text ("%d/%lld(%s)" below one unit, else "%lld%s").
double ScaleBar(int width, int full, int height, double resolution, std::wstring& text)
{
    // `full` and the unit factor are divisors below, so both must be non-zero; UpdateLiveScale
    // asks for a bar only when that holds.
    const double factor = UnitFactor();
    int decade = 0;
    int mantissa =
        ComputeScaleBar(factor, &decade, width, full, resolution, std::max(1.0, static_cast<double>(height) / 768));
    // Trailing zeros move into the decade without changing the value. A mantissa of 50 with decade
    // -1 becomes 5 with decade 0 and prints as a whole number, not as a fraction.
    while (mantissa > 9 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++decade;
    }
    // Length in units times picture pixels per unit. For 50 units, width 1000, full 2000, factor 1
    // and resolution 4 this is 50 * 1000 / 2000 * 4 = 100 pixels.
    const double length = mantissa * std::pow(10.0, decade) * width / (full * factor) * resolution;
    wchar_t buffer[128];
    // A negative decade is written as a fraction: mantissa 2 with decade -2 gives 2/100 followed
    // by the unit in brackets.
    if (decade < 0)
        std::swprintf(buffer, 128, L"%d/%lld(%ls)", mantissa,
                      static_cast<long long>(std::llround(std::pow(10, -decade))), UnitName().c_str());
    else
        std::swprintf(buffer, 128, L"%lld%ls", static_cast<long long>(mantissa) * std::llround(std::pow(10, decade)),
                      UnitName().c_str());
    text = buffer;
    return length;
}

// The translated read-out format of cmd::ReadoutPane when it holds exactly four integers and one
// floating value in that order; otherwise the built-in English one.
std::wstring MarkerFormat()
{
    std::wstring format = Text("ids_videomarker");
    std::wstring kinds;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        // A doubled percent sign prints one character and takes no argument, so both are skipped.
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() && (std::iswdigit(format[j]) || format[j] == L'.' || format[j] == L'-')) ++j;
        // Only digits, points and minus signs are passed over. A length modifier such as l is
        // taken as the kind, and a percent sign at the end gives a question mark; either way the
        // comparison fails and the built-in format is used.
        kinds += j < format.size() ? format[j] : L'?';
        i = j;
    }
    return kinds == L"ddddf" ? format : std::wstring(L"Marker %d, %d; watermark %d, %d, %.1f");
}
} // namespace liveseries

// ---- recording status text ----------------------------------------------------------------

std::wstring FormatRecordingStatus(const RecordingFigures& f)
{
    wchar_t buffer[512];
    const std::wstring timeLabel = liveseries::Text("ids_time"), freeLabel = liveseries::Text("ids_free");
    if (f.batch && !f.recording) {
        // Capped so that a late timer does not show more than the full wait, for example 12/10.
        const unsigned waited = std::min(f.waited, f.interval);
        // The interval picks the layout for both figures: 75 seconds waited of 90 reads
        // 01:15/01:30.
        if (f.interval < 60)
            std::swprintf(buffer, 512, L"%ls: %u/%u; %ls=%02u/%02u; %ls=%.1fG",
                          liveseries::Text("ids_batchrecord").c_str(), f.done, f.total, timeLabel.c_str(), waited,
                          f.interval, freeLabel.c_str(), f.freeGiB);
        else
            std::swprintf(buffer, 512, L"%ls: %u/%u; %ls=%02u:%02u/%02u:%02u; %ls=%.1fG",
                          liveseries::Text("ids_batchrecord").c_str(), f.done, f.total, timeLabel.c_str(), waited / 60,
                          waited % 60, f.interval / 60, f.interval % 60, freeLabel.c_str(), f.freeGiB);
        return buffer;
    }
    // The time part: seconds, minutes or hours as the larger of the two figures needs.
    wchar_t time[64];
    // Elapsed time and limit share one layout, so 50 seconds of a 90-second limit reads
    // 00:50/01:30. A limit of 0 means none, and then the elapsed time stands alone.
    const unsigned e = f.elapsed, l = f.timeLimit;
    if (l) {
        if (e < 60 && l < 60)
            std::swprintf(time, 64, L"%02u/%02u", e, l);
        else if (e < 3600 && l < 3600)
            std::swprintf(time, 64, L"%02u:%02u/%02u:%02u", e / 60, e % 60, l / 60, l % 60);
        else
            std::swprintf(time, 64, L"%02u:%02u:%02u/%02u:%02u:%02u", e / 3600, e / 60 % 60, e % 60, l / 3600,
                          l / 60 % 60, l % 60);
    } else if (e < 3600) {
        std::swprintf(time, 64, L"%02u:%02u", e / 60, e % 60);
    } else {
        std::swprintf(time, 64, L"%02u:%02u:%02u", e / 3600, e / 60 % 60, e % 60);
    }
    std::wstring frames;
    // The frame part is left out when there is no frame limit, no batch, no time limit and no
    // frame counted yet.
    if (f.frameLimit)
        frames = std::to_wstring(f.frames) + L"/" + std::to_wstring(f.frameLimit);
    else if (f.batch || l || f.frames)
        frames = std::to_wstring(f.frames);
    std::wstring head = f.batch ? liveseries::Text("ids_batchrecord") + L": " + std::to_wstring(f.done) + L"/" +
                                      std::to_wstring(f.total) + L"; "
                                : liveseries::Text("ids_record") + L": ";
    std::wstring out = head + timeLabel + L"=" + time;
    if (!frames.empty()) out += L"; " + liveseries::Text("ids_frame") + L"=" + frames;
    std::swprintf(buffer, 512, L"; %ls=%.1fM; %ls=%.1fG", liveseries::Text("ids_file").c_str(), f.fileMiB,
                  freeLabel.c_str(), f.freeGiB);
    return out + buffer;
}

// ---- live scale -------------------------------------------------------------------------------

bool LiveUsesPixelUnits()
{
    const LiveGeometryRecord& g = LiveGeometry;
    return AstronomyMode || CurrentUnit == 0 || liveseries::UnitFactor() <= 0 || g.sensorWidth == 0 ||
           g.sensorHeight == 0 || g.videoWidth == 0 || g.videoHeight == 0 || g.resolution <= 0;
}

// The zoom is folded into the two widths as a fraction, which keeps them whole numbers. The result
// is a mantissa, with its power of ten in `exponent`.
int LiveRulerStep(int* exponent)
{
    const LiveGeometryRecord& g = LiveGeometry;
    return ComputeScaleBar(liveseries::UnitFactor(), exponent, g.videoWidth * g.zoomNumerator,
                           g.sensorWidth * g.zoomDenominator, g.resolution / SaneBinningDivisor(g.binning), 1);
}

// The counterpart of LiveRulerStep, computed from the heights.
int ComputeLiveScaleBar(int* exponent)
{
    const LiveGeometryRecord& g = LiveGeometry;
    return ComputeScaleBar(liveseries::UnitFactor(), exponent, g.videoHeight * g.zoomNumerator,
                           g.sensorHeight * g.zoomDenominator, g.resolution / SaneBinningDivisor(g.binning), 1);
}

bool IsQuarterRotation() { return LiveGeometry.rotation == 90 || LiveGeometry.rotation == 270; }

int GetLiveZoomPercent()
{
    const LiveGeometryRecord& g = LiveGeometry;
    // Whole percent, rounded down: 1/3 gives 33. A zero denominator counts as 100.
    return g.zoomDenominator ? g.zoomNumerator * 100 / g.zoomDenominator : 100;
}

// Hands the resolution to the rulers, then works out the scale bars for the live and still
// pictures and the tick spacing for the session.
void CScopeFrame::UpdateLiveScale()
{
    const LiveGeometryRecord& g = LiveGeometry;
    for (CScopeRuler* r : {m_hRuler, m_vRuler}) r->SetResolution(g.resolution);
    // A zoom term that is zero or negative counts as 1, which keeps the division below defined.
    const int num = g.zoomNumerator > 0 ? g.zoomNumerator : 1, den = g.zoomDenominator > 0 ? g.zoomDenominator : 1;
    const double zoom = static_cast<double>(num) / den;
    const double divided = g.resolution / SaneBinningDivisor(g.binning);
    const bool calibrated = !LiveUsesPixelUnits();
    int tick = 0;
    int liveLength = 0, stillLength = 0;
    std::wstring liveText, stillText;
    if (calibrated) {
        int e = 0;
        const int m = LiveRulerStep(&e);
        // The tick is a tenth of the ruler step in zoomed pixels. With step 50, divided resolution
        // 4, video width 1000 of sensor width 2000, factor 1 and zoom 2 it is 5 * 4 * 1000 / 2000
        // * 2 = 20.
        tick = static_cast<int>(std::lround(m / 10.0 * std::pow(10.0, e) * divided * g.videoWidth /
                                            (g.sensorWidth * liveseries::UnitFactor()) * zoom));
        liveLength =
            static_cast<int>(liveseries::ScaleBar(g.videoWidth, g.sensorWidth, g.videoHeight, divided, liveText));
        // The still has its own sizes and uses the resolution without the binning divisor. Without
        // them its length stays 0 and its text empty.
        if (g.stillWidth > 0 && g.stillCapWidth > 0)
            stillLength = static_cast<int>(std::lround(
                liveseries::ScaleBar(g.stillWidth, g.stillCapWidth, g.stillHeight, g.resolution, stillText)));
    } else {
        tick = static_cast<int>(std::lround(ChooseRulerStep(num, den) * zoom));
    }
    // The rulers above are updated even without a session; the calls below need one.
    if (!m_session.session) return;
    // An empty text is passed as null together with length 0, as happens when the picture is not
    // calibrated.
    strovid_set_scale(m_session.session, liveLength, liveText.empty() ? nullptr : liveText.c_str(), stillLength,
                      stillText.empty() ? nullptr : stillText.c_str(), nullptr);
    strovid_set_tick(m_session.session, tick);
}

// ---- timed auto capture -----------------------------------------------------------------------

void CLiveSeries::StopAutoCapture()
{
    m_autoCapture = false;
    m_frame.Timers().Stop(3);
    if (m_frame.Session().session) strovid_announce_every_frame(m_frame.Session().session, 0);
    liveseries::SetStateBit(false, 8);
}

void CLiveSeries::StartStopAutoCapture()
{
    if (m_autoCapture) {
        StopAutoCapture();
        return;
    }
    if (m_frame.StillPending() || m_series.batchRunning) return;
    AutoCaptureSettings settings;
    // In astronomy mode the naming host supplies the settings; otherwise the dialog does, and
    // cancelling it changes nothing. Numbering and first number are taken over only from the
    // dialog.
    if (AstronomyMode) {
        if (!TheViewNamingHost->GetCaptureNamingSettings(settings)) return;
    } else {
        if (!TheViewCameraHost->AutoDialog(&m_frame, m_frame.GrabFormat() != STROVID_FORMAT_RGB24,
                                           TheCameraSideBar->DeviceType(), settings))
            return;
        m_series.sequenceNumber = settings.firstNumber;
        m_series.numbering = settings.numbering;
    }
    m_series.saveFolder = settings.folder;
    m_series.everyFrame = settings.everyFrame ? 1 : 0;
    m_series.interval = settings.interval;
    // A series without a limit counts down from INT_MAX, so the steps need no separate case for
    // it.
    m_series.limit = settings.limited ? settings.limit : INT_MAX;
    m_series.framesLeft = m_series.limit;
    if (!m_series.everyFrame) {
        // Seconds become milliseconds, and an interval of 0 becomes 1 ms so that the timer has a
        // valid period.
        m_frame.Timers().Start(3, std::max(1, m_series.interval * 1000));
    } else {
        // Each step saves the frame it was told about, and none is skipped while the saver is
        // behind the camera.
        strovid_announce_every_frame(m_frame.Session().session, 1);
    }
    // Set once the settings are accepted and the trigger is in place. OnFrameDelivered tests it
    // before it runs a step.
    m_autoCapture = true;
    liveseries::SetStateBit(true, 8);
}

// One step of the series, run by timer 3 or by OnFrameDelivered when every frame is saved.
void CLiveSeries::AutoCaptureStep()
{
    const int format = m_frame.GrabFormat();
    // The count goes down before anything is tried. With a limit of 3 the steps see 3, 2 and 1,
    // and the save of the third finds 0 left and ends the series.
    const int left = m_series.framesLeft--;
    if (left <= 0 || !strovid_can_grabber(m_frame.Session().session, format)) {
        StopAutoCapture();
        return;
    }
    // A step that meets a pending still saves nothing but has already been counted. If it was the
    // last one, the next step finds 0 and stops the series.
    if (m_frame.StillPending()) return;
    CaptureInfo info{};
    PackedDib image = m_frame.GrabFrame(false, format, &info, true);
    AutoCaptureSave(image, info, format);
    // The grabbed image belongs to this method, since AutoCaptureSave does not free it. Freeing
    // null does nothing.
    std::free(image);
}

bool CLiveSeries::AutoCaptureSave(PackedDib image, const CaptureInfo& info, int format)
{
    // The number is used up even if the save then fails; without numbering it is 0.
    const int number = m_series.numbering ? m_series.sequenceNumber++ : 0;
    const std::wstring& folder = m_series.saveFolder;
    bool ok = false;
    if (image) {
        if (format == STROVID_FORMAT_RAW) {
            ok = AstronomyMode ? SaveCapturedFits(info, image, folder, true, number, nullptr, &m_frame)
                               : SaveCapturedImage(image, info, folder, true, number, nullptr, &m_frame);
        } else {
            // The extension is compared in lower case and accepted with or without its dot.
            const std::wstring ext = LowerText(TheAppHost->TitleExtExt());
            if (AstronomyMode && (ext == L"fit" || ext == L"fits" || ext == L".fit" || ext == L".fits")) {
                ok = SaveCapturedFits(info, image, folder, true, number, nullptr, &m_frame);
            } else {
                ImageInfo meta{};
                ImageInfoFromCaptureInfo(meta, info);
                const auto [n, d] = m_frame.GetVideoSize();
                ok = SaveToAutoPath(image, n, d, &meta, folder, number);
            }
        }
    }
    // Reaching 0 ends the series right after the last save, without waiting for another step.
    if (ok) {
        if (m_series.framesLeft == 0) StopAutoCapture();
        return true;
    }
    // A missing image ends up here as well. The series stops before the message appears, so no
    // further step can run and fail while the box is open.
    StopAutoCapture();
    ui::MessageBoxKey(&m_frame, "ids_videoautofail", MB_ICONINFORMATION);
    return false;
}

// Runs for a delivered frame and does three independent things in turn: save it for a triggered
// sequence, count it for the side bar, and take a step of an every-frame series.
void CLiveSeries::OnFrameDelivered()
{
    CameraSideBar& bar = *TheCameraSideBar;
    const int trigger = bar.TriggerMode();
    if (m_frame.Session().kind == SessionKindCamera && (trigger == 1 || trigger == 2) && bar.TriggerState() == 4) {
        ++m_series.triggeredFrames;
        const int format = m_frame.CurrentCaptureFormat();
        // This frame goes through the normal capture command when the sequence does not save every
        // frame and the format is not raw. Otherwise it is grabbed and saved here under the
        // sequence's number.
        if (!bar.TriggerSavesEveryFrame() && format != STROVID_FORMAT_RAW) {
            m_frame.Capture();
        } else {
            CaptureInfo info{};
            if (PackedDib image = m_frame.GrabFrame(false, format, &info, true)) {
                // The number is taken after the grab has succeeded, so a failed grab leaves no gap
                // in the numbering.
                const int number = bar.NextTriggerNumber();
                if (format == STROVID_FORMAT_RAW) {
                    if (AstronomyMode)
                        SaveCapturedFits(info, image, m_series.saveFolder, true, number, nullptr, &m_frame);
                    else
                        SaveCapturedImage(image, info, m_series.saveFolder, true, number, nullptr, &m_frame);
                } else {
                    ImageInfo meta{};
                    ImageInfoFromCaptureInfo(meta, info);
                    const auto [n, d] = m_frame.GetVideoSize();
                    SaveToAutoPath(image, n, d, &meta, m_series.saveFolder, number);
                }
                std::free(image);
            }
            UpdateCaptureStatus();
        }
    }
    // Counting does not depend on saving: a camera counts in any trigger mode, other sessions when
    // they have an nxpLevel.
    if ((m_frame.Session().kind == SessionKindCamera && trigger) ||
        (m_frame.Session().kind != SessionKindCamera && m_frame.Session().nxpLevel)) {
        bar.OnTriggerFrame(true);
        bar.CountDeliveredFrame();
    }
    if (m_autoCapture && m_series.everyFrame) AutoCaptureStep();
}

// ---- recording and batch recording ------------------------------------------------------------

void CLiveSeries::SetRecordingBit() { liveseries::SetStateBit(strovid_fcapturing(m_frame.Session().session) != 0, 1); }

// Starts one recording under a name from the naming host. It serves each recording of a batch and
// also the single recording of astronomy mode.
void CLiveSeries::StartBatchRecording()
{
    // The negative value makes UpdateRecordingStatus read the free space on its next run instead
    // of showing the figure of an earlier recording.
    m_series.freeSpace = -1;
    m_series.statusTick = 0;
    std::wstring name;
    unsigned seconds = 0, frames = 0;
    if (TheViewNamingHost->NextRecordFileName(name, seconds, frames, 0))
        strovid_start_capture_astro(m_frame.Session().session, name.c_str(), seconds, frames);
    // The bit follows the capture state itself, so it stays off when no name was given or the
    // start failed.
    SetRecordingBit();
}

void CLiveSeries::StartStopRecording()
{
    StrovidSession* s = m_frame.Session().session;
    if (strovid_fcapturing(s)) {
        // The capture layer reports the end as capture state 1, which also moves a batch on.
        strovid_stop_capture(s);
    } else {
        // A new recording needs a live, running preview, and it is refused while a still, an auto
        // capture or a broadcast is going on. UpdateSeriesCommand greys the item by the same
        // conditions.
        if (m_frame.Mode() != ViewModeLive || !strovid_fpreviewing(s) || m_frame.StillPending() || m_autoCapture ||
            strovid_fbroadcasting(s))
            return;
        if (AstronomyMode) {
            StartBatchRecording();
            return;
        }
        m_series.freeSpace = -1;
        m_series.statusTick = 0;
        // The start call may change showRename through the pointer. The earlier value is kept so
        // that the setting is written back only after a successful start that changed it.
        const BYTE before = liveseries::ProfileValue(L"Record", L"ShowRenameDlg", 1) ? 1 : 0;
        BYTE showRename = before;
        const BYTE quick = static_cast<BYTE>(liveseries::ProfileValue(L"Record", L"QuickRecord", 0));
        // Until the user picks one, recordings go where the naming settings put captures.
        std::wstring folder;
        if (TheViewNamingHost->PrepareRecordFolder(folder)) strovid_put_default_record_folder(folder.c_str());
        // The file keeps the live picture's pixel ratio, so that played back it measures alike.
        const auto [n, d] = m_frame.GetVideoSize();
        strovid_put_pixel_ratio(s, n, d);
        if (strovid_start_capture_micro(s, static_cast<BYTE>(LiveRecordFlag), quick, &showRename) >= 0 &&
            showRename != before)
            TheAppHost->Profile().WriteProfileInt(L"Record", L"ShowRenameDlg", showRename ? 1 : 0);
    }
    SetRecordingBit();
}

void CLiveSeries::StartStopBatchRecord()
{
    StrovidSession* s = m_frame.Session().session;
    if (m_series.batchRunning) {
        // Cleared before the capture is stopped, so that ScheduleTimelapse ignores the end
        // reported by that stop and does not plan another recording.
        m_series.batchRunning = 0;
        m_frame.Timers().Stop(66);
        if (strovid_fcapturing(s)) strovid_stop_capture(s);
        SetRecordingBit();
        return;
    }
    if (m_frame.Mode() != ViewModeLive || m_frame.Session().kind != SessionKindCamera || !strovid_fpreviewing(s) ||
        m_frame.StillPending() || m_autoCapture || strovid_fbroadcasting(s))
        return;
    m_series.batchRunning = 1;
    m_series.batchDone = 0;
    m_series.batchTick = 0;
    // Settings outside the range are pulled to its ends. The longest wait, 36000 seconds, still
    // fits an int as milliseconds.
    m_series.batchTotal = std::clamp(liveseries::ProfileValue(L"BatchRecord", L"Number", 10), 2, 10000);
    m_series.batchInterval = std::clamp(liveseries::ProfileValue(L"BatchRecord", L"Inteval", 10), 0, 36000);
    // The first recording starts at once; the interval is waited out only between recordings, on
    // timer 66.
    StartBatchRecording();
}

// Moves the batch on when a recording ends. Other states are ignored, and so is an end reported
// while a capture is running.
void CLiveSeries::ScheduleTimelapse(int state)
{
    if (!m_series.batchRunning || state != STROVID_CAPTURE_ENDED || strovid_fcapturing(m_frame.Session().session))
        return;
    ++m_series.batchDone;
    if (m_series.batchDone < m_series.batchTotal) {
        // The start of the wait is noted for the status text, which shows how much of the interval
        // has passed.
        m_series.batchTick = GetTickCount();
        m_frame.Timers().Start(66, std::max(1, m_series.batchInterval * 1000));
        return;
    }
    // The last recording has ended. With a total of 10 the timer is started after recordings 1 to
    // 9, and the tenth end arrives here.
    m_series.batchRunning = 0;
    m_series.batchTick = 0;
    m_series.batchInterval = 0;
    m_series.batchTotal = 0;
}

// ---- status texts ---------------------------------------------------------------------------

void CLiveSeries::UpdateCaptureStatus()
{
    CameraSideBar& bar = *TheCameraSideBar;
    const int mode = bar.TriggerMode();
    const int state = bar.TriggerState();
    std::wstring text;
    // Mode 1 in state 4 shows frames against the sequence length. Mode 0, states 0 and 1, and mode
    // 1 in states 2 and 3 show the frame rate. What remains, for example mode 2 in state 4, leaves
    // the text empty.
    if (mode && state != 0 && state != 1 && (mode != 1 || (state != 2 && state != 3))) {
        if (mode == 1 && state == 4) {
            wchar_t buffer[128];
            std::swprintf(buffer, 128, L"%ls: %u / %u", liveseries::Text("ids_frame").c_str(),
                          static_cast<unsigned>(m_series.triggeredFrames),
                          static_cast<unsigned>(bar.TriggerSequenceLength()));
            text = buffer;
        }
    } else {
        wchar_t frames[32] = {}, rate[32] = {};
        strovid_get_property(m_frame.Session().session, frames, rate);
        // The last characters are set to zero so that the buffers are terminated strings whatever
        // was written into them.
        frames[31] = rate[31] = 0;
        // Both figures are needed; if either is missing the pane is cleared.
        if (frames[0] && rate[0])
            text = liveseries::Text("ids_framerate") + L": " + rate + L"; " + liveseries::Text("ids_frame") + L": " +
                   frames;
    }
    m_series.statusText = text;
    liveseries::SetPane(173, text);
}

void CLiveSeries::UpdateRecordingStatus()
{
    StrovidSession* s = m_frame.Session().session;
    const bool recording = strovid_fcapturing(s) != 0;
    RecordingFigures f;
    f.recording = recording;
    // Free space and file size are read from the file system on every second run, or at once while
    // the space is unknown. In that case the counter does not advance, because the second operand
    // is not evaluated.
    const bool reread = m_series.freeSpace < 0 || ++m_series.statusTick % 2 == 0;
    if (m_series.batchRunning) {
        f.batch = true;
        f.total = static_cast<unsigned>(m_series.batchTotal);
        if (reread) {
            std::wstring folder;
            if (TheViewNamingHost->GetSaveFolder(&m_frame, folder, L"Record")) {
                const int free = liveseries::FreeMiB(folder);
                // A failed reading keeps the last known figure.
                if (free >= 0) m_series.freeSpace = free;
            }
        }
        if (recording) {
            // The recording in progress counts as well: with two finished, the text shows 3.
            f.done = static_cast<unsigned>(m_series.batchDone + 1);
            f.elapsed = (GetTickCount() - strovid_lcapstarttime(s)) / 1000;
            f.timeLimit = strovid_dwtimelimit(s);
            f.frameLimit = strovid_dwframelimit(s);
            f.frames = strovid_dwframecount(s);
            f.fileMiB = strovid_filesize(s) / 1024.0;
        } else {
            f.done = static_cast<unsigned>(m_series.batchDone);
            f.interval = static_cast<unsigned>(m_series.batchInterval);
            // The tick is 0 until the first wait of a batch begins, and the waited time is then 0.
            f.waited = m_series.batchTick ? (GetTickCount() - m_series.batchTick) / 1000 : 0;
        }
    } else {
        // With neither a batch nor a recording the pane goes back to the session's name.
        if (!recording) {
            liveseries::SetPane(140, m_frame.Session().shownName);
            return;
        }
        f.elapsed = (GetTickCount() - strovid_lcapstarttime(s)) / 1000;
        f.timeLimit = strovid_dwtimelimit(s);
        f.frameLimit = strovid_dwframelimit(s);
        f.frames = strovid_dwframecount(s);
        // Astronomy mode asks the capture layer for the size on each run. Otherwise the file
        // itself is measured, on a reread or while the size is still 0.
        if (AstronomyMode) m_series.fileKiB = strovid_filesize(s);
        if (reread || m_series.fileKiB == 0) {
            const wchar_t* path = strovid_filepath(s);
            const std::wstring file = path ? path : L"";
            if (!AstronomyMode && !file.empty()) {
                struct stat st {};
                // Whole KiB, rounded down: 5000000 bytes give 4882. If the file cannot be examined
                // the earlier size stays.
                if (stat(wxString(file).utf8_string().c_str(), &st) == 0)
                    m_series.fileKiB = static_cast<std::uint32_t>(st.st_size / 1024);
            }
            const int free = liveseries::FreeMiB(liveseries::FolderOf(file));
            if (free >= 0) m_series.freeSpace = free;
        }
        f.fileMiB = m_series.fileKiB / 1024.0;
    }
    // An unknown space of -1 is shown as 0.0.
    f.freeGiB = std::max(0, m_series.freeSpace) / 1024.0;
    liveseries::SetPane(140, FormatRecordingStatus(f));
}

void CLiveSeries::ShowTemperature()
{
    auto* camera = static_cast<IZarvix*>(m_frame.CameraObject());
    std::int16_t t = 0;
    if (!camera || camera->get_Temperature(&t) < 0) return;
    const bool celsius = liveseries::ProfileValue(L"Settings", L"Centigrade", 1) != 0;
    wchar_t buffer[64];
    // The camera's value is in tenths of a degree Celsius: 235 gives 23.5, or 23.5 * 1.8 + 32 =
    // 74.3 in Fahrenheit.
    std::swprintf(buffer, 64, L"%.1f%ls", celsius ? t / 10.0 : t / 10.0 * 1.8 + 32,
                  liveseries::Text(celsius ? "ids_ucelsius" : "ids_ufahrenheit").c_str());
    liveseries::SetPane(cmd::TemperaturePane, buffer);
}

// Gives position and length for a file, and the positions of marker and watermark for a running
// picture. A file without a known length can still get the second text, and a session that neither
// previews nor records gets an empty one.
std::wstring CLiveSeries::PlaybackStatusText() const
{
    StrovidSession* s = m_frame.Session().session;
    wchar_t buffer[160];
    if (m_frame.Session().kind == SessionKindFile) {
        const LONGLONG duration = strovid_get_seek(s);
        if (duration > 0) {
            // Positions count in units of 100 nanoseconds, so dividing by 10000000 gives seconds;
            // 3661 seconds read 1:01:01.
            const long long p = strovid_get_pos(s) / 10000000, d = duration / 10000000;
            std::swprintf(buffer, 160, L"%d:%02d:%02d/%d:%02d:%02d", static_cast<int>(p / 3600),
                          static_cast<int>(p / 60 % 60), static_cast<int>(p % 60), static_cast<int>(d / 3600),
                          static_cast<int>(d / 60 % 60), static_cast<int>(d % 60));
            return buffer;
        }
    }
    if (strovid_fpreviewing(s) || strovid_fcapturing(s)) {
        // Moves and turns by zero serve to read the current values. The angle comes in
        // thousandths, so 1500 reads 1.5.
        const POINT marker = strovid_markergeo_move(s, 0, 0);
        const POINT water = strovid_water_move(s, 0, 0);
        const double angle = strovid_water_rotate(s, 0) / 1000.0;
        // The argument order must match the kinds that MarkerFormat accepts, four integers and
        // then one floating value.
        std::swprintf(buffer, 160, liveseries::MarkerFormat().c_str(), static_cast<int>(marker.x),
                      static_cast<int>(marker.y), static_cast<int>(water.x), static_cast<int>(water.y), angle);
        return buffer;
    }
    return std::wstring();
}

// ---- playback ----------------------------------------------------------------------------------

bool CLiveSeries::StartPauseEnabled() const
{
    StrovidSession* s = m_frame.Session().session;
    // Astronomy mode can pause only a recording; elsewhere a running preview is enough.
    if (AstronomyMode) return strovid_fcapturing(s) != 0;
    return strovid_fpreviewing(s) || strovid_fcapturing(s);
}

bool CLiveSeries::StartPauseChecked() const
{
    return strovid_get_state(m_frame.Session().session) == STROVID_STATE_PAUSED;
}

// Switches between running and paused. A session that has ended is started again only if it plays
// a file, and in other states nothing happens.
void CLiveSeries::StartPause()
{
    StrovidSession* s = m_frame.Session().session;
    const int state = strovid_get_state(s);
    if (state == STROVID_STATE_RUNNING) {
        strovid_set_state(s, STROVID_STATE_PAUSED);
        if (wxWindow* main = TheAppHost->MainWindow()) ui::Post(main, UpdateUi{});
    } else if (state == STROVID_STATE_PAUSED ||
               (state == STROVID_STATE_ENDED && m_frame.Session().kind == SessionKindFile)) {
        strovid_set_state(s, STROVID_STATE_RUNNING);
    }
}

void CLiveSeries::OnVideoSliderScroll(int type, int position)
{
    if (!m_frame.FrameSlider()) return;
    // Dragging only marks the drag; the release (and every other step, whose size the
    // slider keeps: line 1, page 10, the ends 0 and 100) seeks to where the thumb is.
    if (type == wxEVT_SCROLL_THUMBTRACK) {
        // While this is set FollowPlayback leaves the slider alone, so the timer does not pull the
        // thumb away from the mouse.
        m_series.sliderDragging = 1;
        return;
    }
    if (type == wxEVT_SCROLL_THUMBRELEASE) m_series.sliderDragging = 0;
    const int next = std::clamp(position, 0, 100);
    m_frame.FrameSlider()->SetValue(next);
    const LONGLONG duration = strovid_get_seek(m_frame.Session().session);
    // Dividing first keeps the product from exceeding the duration. For 600000000 units, one
    // minute, position 25 seeks to 150000000, a quarter of it.
    if (duration > 0) strovid_set_pos(m_frame.Session().session, duration / 100 * next);
}

// Opens the folder that belongs to what is going on, with a running series before a recording.
// When neither runs, a camera or device gets its own command instead, and a file the folder it
// lies in.
void CLiveSeries::OnSessionPaneCommand()
{
    std::wstring folder;
    if (m_autoCapture) {
        folder = m_series.saveFolder;
        if (folder.empty()) return;
        TheViewNamingHost->AppendDateFolder(folder, TheAppHost->AutoSubdir());
    } else if (AstronomyMode && m_series.batchRunning) {
        if (!TheViewNamingHost->PrepareRecordFolder(folder)) return;
    } else if (strovid_fcapturing(m_frame.Session().session)) {
        // Without a path the folder stays empty and nothing is opened.
        const wchar_t* path = strovid_filepath(m_frame.Session().session);
        if (path) folder = liveseries::FolderOf(path);
    } else if (m_frame.Session().kind == SessionKindCamera) {
        // Posted rather than handled here, so the command runs from the event queue after this one
        // has returned.
        wxPostEvent(&m_frame, wxCommandEvent(wxEVT_MENU, cmd::Diagnose));
        return;
    } else if (m_frame.Session().kind == SessionKindDevice) {
        wxPostEvent(&m_frame, wxCommandEvent(wxEVT_MENU, cmd::DeviceProperties));
        return;
    } else if (m_frame.Session().kind == SessionKindFile && m_frame.Session().path) {
        folder = liveseries::FolderOf(m_frame.Session().path);
    }
    if (!folder.empty()) wxLaunchDefaultApplication(wxString(folder));
}

// ---- commands ----------------------------------------------------------------------------------

bool CLiveSeries::RunSeriesCommand(int id)
{
    switch (id) {
    case cmd::StartAutoCapture:
        StartStopAutoCapture();
        return true;
    case cmd::StartRecord:
        StartStopRecording();
        return true;
    case cmd::BatchRecord:
        StartStopBatchRecord();
        return true;
    case cmd::StartPause:
        // Tested again here, because the command can arrive without the menu item having been
        // refreshed first.
        if (StartPauseEnabled()) StartPause();
        return true;
    // This is also the id of the pane that UpdateRecordingStatus writes to.
    case 140:
        OnSessionPaneCommand();
        return true;
    default:
        return false;
    }
}

// Refreshes the menu items of the commands that RunSeriesCommand handles and returns false for ids
// it does not know.
bool CLiveSeries::UpdateSeriesCommand(wxUpdateUIEvent& event)
{
    StrovidSession* s = m_frame.Session().session;
    switch (event.GetId()) {
    case cmd::StartAutoCapture: {
        const bool fullScreen = TheAppHost->FullScreenMode();
        // A running series keeps its item enabled whatever else holds, full screen included, so
        // that it can be stopped.
        if (m_autoCapture) {
            event.Enable(true);
            event.SetText(lingrel_string(AstronomyMode ? "ids_stopacapture" : "ids_videostoptimelapse"));
        } else {
            event.Enable(!m_series.batchRunning && !m_frame.StillPending() && !fullScreen && s &&
                         strovid_can_grabber(s, m_frame.GrabFormat()) != 0);
            event.SetText(lingrel_string(AstronomyMode ? "ids_startacapture" : "ids_videostarttimelapse"));
        }
        event.Check(m_autoCapture);
        return true;
    }
    case cmd::StartRecord: {
        const bool recording = strovid_fcapturing(s) != 0;
        // A recording in progress can be stopped at any time; the other conditions apply to
        // starting one.
        event.Enable(recording || (m_frame.Mode() == ViewModeLive && strovid_fpreviewing(s) &&
                                   !m_frame.StillPending() && !m_autoCapture && !strovid_fbroadcasting(s)));
        // In wxWidgets menu texts the part after the tab is the accelerator, so it has to be added
        // again each time the text changes.
        event.SetText(wxString(lingrel_string(recording ? "ids_videostoprecord" : "ids_videostartrecord")) + "\tF9");
        return true;
    }
    case cmd::BatchRecord:
        event.Enable(m_series.batchRunning ||
                     (m_frame.Mode() == ViewModeLive && m_frame.Session().kind == SessionKindCamera &&
                      strovid_fpreviewing(s) && !strovid_fbroadcasting(s) && !strovid_fcapturing(s) &&
                      !m_frame.StillPending() && !m_autoCapture));
        event.Check(m_series.batchRunning != 0);
        return true;
    case cmd::StartPause:
        event.Enable(StartPauseEnabled());
        event.Check(StartPauseChecked());
        return true;
    default:
        return false;
    }
}

void CLiveSeries::FollowPlayback()
{
    wxSlider* slider = m_frame.FrameSlider();
    // Nothing is moved during a drag; the release clears the flag and seeks.
    if (m_series.sliderDragging || !slider) return;
    const LONGLONG duration = strovid_get_seek(m_frame.Session().session);
    // Multiplying before dividing keeps the percentage from collapsing to 0: 30 seconds of 120
    // give 25.
    if (duration > 0) slider->SetValue(static_cast<int>(strovid_get_pos(m_frame.Session().session) * 100 / duration));
}

void CLiveSeries::NextBatchRecording()
{
    StrovidSession* s = m_frame.Session().session;
    // The conditions are tested again because the user may have started something else, or the
    // preview may have ended, during the wait.
    if (m_series.batchRunning && m_series.batchDone < m_series.batchTotal && m_frame.Mode() == ViewModeLive &&
        m_frame.Session().kind == SessionKindCamera && strovid_fpreviewing(s) && !m_frame.StillPending() &&
        !m_autoCapture && !strovid_fcapturing(s) && !strovid_fbroadcasting(s))
        StartBatchRecording();
}

// Clears the flags and makes no call on the session. A timer 66 that still fires then finds no
// batch and starts nothing.
void CLiveSeries::EndWithSession()
{
    m_autoCapture = false;
    m_series.batchRunning = 0;
}

// ---- timers ---------------------------------------------------------------------------------

void CScopeFrame::OnFrameTimer(int id)
{
    switch (id) {
    case 3:
        m_liveSeries.AutoCaptureStep();
        break;
    case 62:
        KeepAwakeTick();
        break;
    case 63:
        m_liveSeries.FollowPlayback();
        break;
    case 64:
        // The status methods pass the session on without testing it, so the test is made here.
        if (!m_session.session) break;
        m_liveSeries.UpdateCaptureStatus();
        m_liveSeries.UpdateRecordingStatus();
        // Pane 147 shows the live size.
        TheAppHost->SetPaneText(
            147, wxString::Format("%u %s %u", LiveFrameWidth(), wxString(lingrel_string("ids_mul")), LiveFrameHeight())
                     .ToStdWstring());
        break;
    case 65:
        m_liveSeries.ShowTemperature();
        break;
    case 66:
        // Stopped first, which makes it fire once per wait; ScheduleTimelapse starts it again
        // after the next recording.
        m_timers.Stop(66);
        m_liveSeries.NextBatchRecording();
        break;
    default:
        break;
    }
}
