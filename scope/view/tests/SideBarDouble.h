// The camera side bar in the tests of the windows that use it: it answers as a bar over no
// camera does (trigger off, standard device, RGB24) and records what the view tells it.
#pragma once

#include <cstdint>
#include <vector>

#include "view/CameraSideBar.h"

namespace viewtest {

// A side bar that records what the view tells it.
class RecordingSideBar : public CameraSideBar {
public:
    void Attach(StrovidSession*, void*, int, int, const void*) override {}
    void BuildDeviceList(const CaptureDeviceEntry*) override {}
    void RebuildGroups() override {}
    void OnGroupStateChanged() override {}
    void OnNetworkCameraEvent(int code, std::intptr_t) override { network.push_back(code); }
    int GetNetworkStreamParam() const override { return focusStatus; }
    void OnTriggerFrame(bool done) override { triggers.push_back(done); }
    int TriggerMode() const override { return trigger; }
    bool NeedsStillResolution() const override { return false; }
    void ShowActiveRoiSize() override { ++roiShown; }
    void RefreshCorrection(int event) override { corrections.push_back(event); }
    void OnCameraStateChanged(bool, std::uint32_t bits) override { states.push_back(bits); }
    int DeviceType() const override { return 0; }
    int CaptureFormat() const override { return 0; }
    void UpdateTemperatureUnit() override {}
    void* PreferencesCameraObject() override { return nullptr; }
    int TriggerState() const override { return triggerState; }
    // No trigger options, dialogs or grey calibration in this bar.
    int TriggerSequenceLength() const override { return 0; }
    bool TriggerSavesEveryFrame() const override { return false; }
    int NextTriggerNumber() override { return 0; }
    int ShowFactoryDialog() override { return 0; }
    void ShowVendorRequestDialog() override {}
    void OnCorrectionProgress(unsigned, unsigned, bool) override {}
    GreyCalibrationWindow* CreateGreyCalibrationDialog(const RECT&, StrovidSession*, CScopeView*) override
    {
        return nullptr;
    }
    void CountDeliveredFrame() override { ++counted; }
    int trigger = 0;
    int triggerState = 0;
    int counted = 0;
    int focusStatus = 0;
    int roiShown = 0;
    std::vector<int> network, corrections;
    std::vector<bool> triggers;
    std::vector<std::uint32_t> states;
};

} // namespace viewtest
