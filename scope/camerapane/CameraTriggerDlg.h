// The exposure-and-capture group of cameras with a trigger input: video mode (free running,
// with automatic exposure, exposure time and gain) and trigger mode (software or external
// source, a typed trigger exposure, Single, Loop, Sequence and a software record loop), with
// the small state machine that delivered frames and the watchdog advance.
#pragma once

#include <wx/timer.h>

#include <cstdint>
#include <functional>

#include "camerapane/CameraBaseDlg.h"
#include "camerapane/CameraExposureNtvDlg.h"
#include "win/HostRef.h"

class wxControlWithItems;
class wxSlider;
struct IZarvixInternal;

enum TriggerControl : int {
    IDC_TRG_SNAP = 1092,
    IDC_TRG_RECORD = 1101,
    IDC_TRG_RESOLUTION = 1147,
    IDC_TRG_FORMAT = 1166,
    IDC_TRG_VIDEO = 1162,
    IDC_TRG_VIDEO_BOX = 1465,
    IDC_TRG_TRIGGER = 1461,
    IDC_TRG_TRIGGER_BOX = 1466,
    IDC_TRG_SOURCE = 1496,
    IDC_TRG_MIN = 1433,
    IDC_TRG_SEC = 1434,
    IDC_TRG_MS = 1480,
    IDC_TRG_US = 1435,
    IDC_TRG_MIN_SPIN = 1430,
    IDC_TRG_SEC_SPIN = 1431,
    IDC_TRG_MS_SPIN = 1436,
    IDC_TRG_US_SPIN = 1154,
    IDC_TRG_MIN_LABEL = 1484,
    IDC_TRG_SEC_LABEL = 1486,
    IDC_TRG_MS_LABEL = 1488,
    IDC_TRG_US_LABEL = 1490,
    IDC_TRG_SINGLE = 1467,
    IDC_TRG_LOOP = 1468,
    IDC_TRG_SEQUENCE = 1471,
    IDC_TRG_COUNT = 1474,
    IDC_TRG_COUNT_SPIN = 1476,
    IDC_TRG_OPTIONS = 1478,
    // Labels the group sizes to their (translated) text.
    IDC_TRG_RESOLUTION_LABEL = 1960,
    IDC_TRG_FORMAT_LABEL = 1961,
    IDC_TRG_SOURCE_LABEL = 1962,
    IDC_TRG_EXPOTIME_LABEL = 1963,
};

// The trigger time of the four fields (minutes, seconds, milliseconds, microseconds); each
// is trimmed and an empty one counts 0. Invalid: `field` names the first field (in the order
// us, ms, m, s) with characters left after its number. The sum is range-checked as a double
// before any conversion.
struct TriggerTimeFields {
    wxString minutes, seconds, milliseconds, microseconds;
};
enum class TriggerTimeResult { Accepted, Invalid, OutOfRange, Below };
TriggerTimeResult ParseTriggerTime(const TriggerTimeFields& fields, std::uint32_t min, std::uint32_t max,
                                   std::uint32_t* us, int* field);
// The fields of a time; minutes blank when the maximum is below one minute.
TriggerTimeFields SplitTriggerTime(std::uint32_t us, std::uint32_t max);
// The watchdog's time-out (ms) for a trigger time (us).
std::uint64_t TriggerWatchdogTimeout(std::uint32_t us);
// The clock of the watchdog, in milliseconds; the shell sets the system's tick count at
// start-up, tests a clock they move themselves.
class TriggerClock {
public:
    virtual ~TriggerClock() = default;
    virtual std::uint32_t Milliseconds() = 0;
};
extern win::HostRef<TriggerClock> TheTriggerClock;

class CCameraTriggerDlg : public CCameraBaseDlg {
public:
    explicit CCameraTriggerDlg(const CameraPanePointers& p);
    void SetupControls();
    void OnDeviceAttached() override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool factory) override;
    void Relayout() override;
    void SetLightSourceWindow(wxWindow* window) { m_lightSource = window; }

    void UpdateTriggerButtons();
    void UpdateTriggerControls();
    void UpdateModeControls();
    void UpdateAutoExposureEnables();
    void ShowTriggerExposure(std::uint32_t us);
    // 0 when the typed time is invalid or out of range (with messages unless silent).
    std::uint32_t ParseTriggerExposure(bool silent);
    void StoreModeTimes();
    void RefreshValues(bool reapplyVideoTime);
    void ReloadRanges();
    void FillFormatCombo();
    void OnTriggerFrame(bool delivered);
    // The 500-ms watchdog's work.
    void OnTimer();
    void FitLabels();

    void OnVideoMode();
    void OnTriggerMode();
    void OnTriggerSourceChanged();
    void OnSingle();
    void OnLoop();
    void OnSequence();
    void OnRecord();
    // Options: the sequence options for the active camera frame's capture format; on OK its
    // frames go to the chosen folder.
    void OnOptions();

    int SequenceLength() const { return m_seqNum; }
    int SequenceCounter() const { return m_seqCounter; }
    // The number of the next saved frame of the running sequence (0: numbering off); counts on.
    int NextFileNumber() { return m_seqFileNumber > 0 ? m_seqFileNumber++ : 0; }
    int CaptureFormat() const { return m_eCapture; }

protected:
    wxSize TemplateExtent() const override { return {200, 380}; }
    void BuildControls() override;

private:
    IZarvixInternal* Internal() const;
    ModelFlags Flags() const { return NativeCamera() ? m_model->flags : 0; }
    void PutTrigger(int mode, int state);
    void PutModeTime(bool trigger, std::uint32_t us);
    bool GetModeTime(bool trigger, std::uint32_t* us);
    void CameraTrigger(std::uint16_t frames);
    void Now();
    void RefreshStatus();
    void NotifyTriggerState();
    void RestoreCaptions();
    void StartRun(int state, int button, std::uint16_t frames, std::uint32_t t);
    void StopRun(int button);
    bool ReadCount(std::uint16_t* count);
    void OnAutoExposure();
    void OnAutoExposureChanged();
    void OnHScroll(int id);
    void OnExposureButton();
    void OnResolutionChanged();
    void OnFormatChanged();
    LRESULT OnCameraDlgRefresh();
    void ShowGain(std::uint16_t gain);
    void ReadTarget(IZarvix* cam);
    void ReadRealExposure(IZarvix* cam, bool placeSlider);
    void ReadGain(IZarvix* cam);
    void UpdateExposureButtonText();
    void SetExposureSlider(std::uint32_t us);
    wxSlider* Slider(int id) const;
    wxControlWithItems* Choice(int id) const;

    std::uint16_t m_gainMin = 0, m_gainMax = 0, m_gainDef = 0;
    std::uint32_t m_expoMin = 0, m_expoMax = 0, m_expoDef = 0, m_sliderMax = 0;
    std::uint32_t m_video = 0, m_shown = 0, m_triggerTime = 0;
    std::uint16_t m_seqCounter = 0, m_seqNum = 1;
    int m_seqFileNumber = 0;
    int m_eCapture = 0;
    wxString m_captionSingle = "Single", m_captionLoop = "Loop", m_captionSequence = "Sequence";
    bool m_suppress = false, m_recordPosted = false, m_suspended = false;
    wxWindow* m_lightSource = nullptr;
    CExposureButton* m_button = nullptr;
    wxTimer m_timer;
};
