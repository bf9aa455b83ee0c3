// The camera pane as start-up built it (a device list in pane 21) behind the side-bar
// interface: it lists the devices, records the sessions attached to it and has no groups.
#pragma once

#include <cstdint>

#include "view/CameraSideBar.h"

class wxListBox;
namespace win {
class Profile;
}

class CDeviceListBar : public CameraSideBar {
public:
    CDeviceListBar(wxListBox* list, win::Profile* profile) : m_list(list), m_profile(profile) {}

    void Attach(StrovidSession* session, void* camera, int kind, int attachValue, const void* modelRecord) override;
    void BuildDeviceList(const CaptureDeviceEntry* devices) override;
    void RebuildGroups() override {}
    void OnGroupStateChanged() override {}
    void OnNetworkCameraEvent(int, std::intptr_t) override {}
    int GetNetworkStreamParam() const override { return 0; }
    void OnTriggerFrame(bool) override {}
    int TriggerMode() const override { return 0; }
    bool NeedsStillResolution() const override { return false; }
    void ShowActiveRoiSize() override {}
    void RefreshCorrection(int) override {}
    void OnCameraStateChanged(bool, std::uint32_t) override {}
    int DeviceType() const override { return 0; }
    // "CameraPreview"/"eCapture" (0..2, else 0).
    int CaptureFormat() const override;
    void UpdateTemperatureUnit() override {}
    void* PreferencesCameraObject() override { return nullptr; }

    // What was attached last and how often (a detach is an attach of nulls).
    struct AttachRecord {
        StrovidSession* session = nullptr;
        void* camera = nullptr;
        int kind = 0;
        int attachValue = 0;
        bool withModel = false;
    };
    const AttachRecord& LastAttach() const { return m_last; }
    int AttachCount() const { return m_attaches; }
    int DetachCount() const { return m_detaches; }

private:
    wxListBox* m_list;
    win::Profile* m_profile;
    AttachRecord m_last;
    int m_attaches = 0;
    int m_detaches = 0;
};
