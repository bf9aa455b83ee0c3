// What the view and the shell ask of the camera side bar. The side bar's module implements
// it, and the main frame installs its pane for as long as the frame lives: every camera
// window stands in that frame, so nothing asks the bar before it or after it.
#pragma once

#include "res/CommandIds.h"
#include <cstdint>

#include "win/HostRef.h"

struct StrovidSession;
struct CaptureDeviceEntry;
struct RECT;
class CScopeView;
class GreyCalibrationWindow;

constexpr int FactoryDeviceListingChanged = 1;
constexpr int FactoryDemosaicChanged = 2;

class CameraSideBar {
public:
    virtual ~CameraSideBar() = default;
    // Attaches the bar to a session (all nulls detach).
    virtual void Attach(StrovidSession* session, void* camera, int kind, int attachValue, const void* modelRecord) = 0;
    // The application's device list (commands cmd::DeviceFirst upward); the records stay the caller's.
    virtual void BuildDeviceList(const CaptureDeviceEntry* devices) = 0;
    virtual void RebuildGroups() = 0;
    virtual void OnGroupStateChanged() = 0;
    virtual void OnNetworkCameraEvent(int code, std::intptr_t value) = 0;
    virtual int GetNetworkStreamParam() const = 0;
    virtual void OnTriggerFrame(bool done) = 0;
    // The trigger mode of the trigger group: 0 off, 1, 2.
    virtual int TriggerMode() const = 0;
    virtual bool NeedsStillResolution() const = 0;
    virtual void ShowActiveRoiSize() = 0;
    // Flat-field (9) and dark-field (10) groups re-read their state.
    virtual void RefreshCorrection(int event) = 0;
    // Every camera group hears a change of the camera-state word.
    virtual void OnCameraStateChanged(bool on, std::uint32_t bits) = 0;
    // 0 standard, 8 trigger variant.
    virtual int DeviceType() const = 0;
    // The capture format (0 RGB24, 1 RAW, 2 RGB48) of the preview group.
    virtual int CaptureFormat() const = 0;
    virtual void UpdateTemperatureUnit() = 0;
    virtual void* PreferencesCameraObject() = 0;
    // The trigger group's sequence: its state (4: a sequence runs) and length; whether the
    // trigger options save every frame, and the next number of a saved frame (0: numbering
    // off; counts on).
    virtual int TriggerState() const = 0;
    virtual int TriggerSequenceLength() const = 0;
    virtual bool TriggerSavesEveryFrame() const = 0;
    virtual int NextTriggerNumber() = 0;
    // A delivered frame of a triggering camera, told right after OnTriggerFrame(true): the bar
    // counts it when its counter is on.
    virtual void CountDeliveredFrame() = 0;
    // The hidden factory settings dialog, modal; after OK the changes the caller must follow:
    // FactoryDeviceListingChanged, FactoryDemosaicChanged.
    virtual int ShowFactoryDialog() = 0;
    // The vendor-request dialog of a camera of the camera library, modal.
    virtual void ShowVendorRequestDialog() = 0;
    // Progress of a dark- or flat-field capture (total 0: finished, `hasData` tells whether
    // the session now holds correction data).
    virtual void OnCorrectionProgress(unsigned done, unsigned total, bool hasData) = 0;
    // The grey-calibration window (modeless, shown) averaging the grey level inside `rect`
    // (displayed live pixels); null when it cannot be made. It calls the view's
    // ToolWindows().Forget when it goes.
    virtual GreyCalibrationWindow* CreateGreyCalibrationDialog(const RECT& rect, StrovidSession* session,
                                                               CScopeView* view) = 0;
};

extern win::HostRef<CameraSideBar> TheCameraSideBar;

// The live histogram pane of astronomy mode, installed by the main frame: every attach of a
// session hands it the camera object (or null) and the session kind as well.
class LiveHistogramSink {
public:
    virtual ~LiveHistogramSink() = default;
    virtual void AttachCamera(void* camera, int kind) = 0;
};
LiveHistogramSink* TheLiveHistogramPane();
void SetLiveHistogramPane(LiveHistogramSink* pane);
