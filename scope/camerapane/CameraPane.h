// The camera side bar: the device list, the "capture and resolution" group and one
// collapsible group per camera feature of the attached device's variant.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "camerapane/CameraGroupSet.h"
#include "camerapane/CameraPaneState.h"
#include "camerapane/FactoryDlgs.h"
#include "ui/TasksPane.h"
#include "view/CameraSideBar.h"
#include "win/HostRef.h"

class CCameraExposureNtvDlg;
namespace win {
class Profile;
}

// What the camera side bar asks of the application; the shell sets it at start-up.
class CameraPaneHost {
public:
    virtual ~CameraPaneHost() = default;
    // The preferences sheet, modal over the main frame, with the capture format and the page
    // it starts at (counted in the mode's page order).
    virtual void OpenPreferences(wxWindow* mainFrame, int captureFormat, int startPage) = 0;
};
extern win::HostRef<CameraPaneHost> TheCameraPaneHost;

class CCameraPane : public ui::TasksPane, public CameraSideBar {
public:
    // `installationType` is the installation's device-type name (may be null). Messages for
    // the main frame go to `mainFrame`.
    CCameraPane(win::Profile& profile, bool astronomy, const wchar_t* installationType, bool rgbGain);
    ~CCameraPane() override;
    bool Create(wxWindow* parent, int id, wxWindow* mainFrame);
    // Called before Create: the pane makes every group of its mode as it is created and adds
    // each open before the stored states fold it, as the pane did before its groups were made
    // on first need; the layout a group made later must match.
    void MakeEveryGroupWithThePane() { m_everyGroupWithThePane = true; }
    void SetNetCameraCalls(const NetCameraCalls& calls) { m_net = calls; }
    const NetCameraCalls& NetCalls() const { return m_net; }
    wxWindow* MainFrame() const { return m_mainFrame; }
    win::Profile& Profile() const { return m_profile; }
    const CameraPaneState& State() const { return m_state; }

    // The side-bar interface.
    void Attach(StrovidSession* session, void* camera, int kind, int attachValue, const void* modelRecord) override;
    void BuildDeviceList(const CaptureDeviceEntry* devices) override;
    void RebuildGroups() override;
    void OnGroupStateChanged() override;
    void OnNetworkCameraEvent(int code, std::intptr_t value) override;
    int GetNetworkStreamParam() const override;
    void OnTriggerFrame(bool done) override;
    void CountDeliveredFrame() override;
    int TriggerMode() const override;
    bool NeedsStillResolution() const override;
    int TriggerState() const override;
    int TriggerSequenceLength() const override;
    bool TriggerSavesEveryFrame() const override;
    int NextTriggerNumber() override;
    void ShowActiveRoiSize() override;
    void RefreshCorrection(int event) override;
    void OnCorrectionProgress(unsigned done, unsigned total, bool hasData) override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    int DeviceType() const override { return m_state.DeviceType; }
    int CaptureFormat() const override;
    void UpdateTemperatureUnit() override;
    void* PreferencesCameraObject() override;
    // The factory and vendor-request dialogs, and the grey-calibration window.
    int ShowFactoryDialog() override;
    void ShowVendorRequestDialog() override;
    GreyCalibrationWindow* CreateGreyCalibrationDialog(const RECT& rect, StrovidSession* session,
                                                       CScopeView* view) override;
    void SetFactoryFlagCalls(const FactoryFlagCalls& calls) { m_factoryFlags = calls; }

    void RestoreGroupStates();
    void RefreshExposure();
    void PostAutoExposureOption();
    void PostFbsNxpRoiOption();
    void InvalidateGroups();
    bool IsSidebarFeatureShown(unsigned feature) const;
    bool SaveState() override;
    bool AddPaneMenuItems(wxMenu* menu) override;
    bool OnPaneMenuCommand(int command) override;

    // The groups shown in task groups from index 1 (their windows are camera groups), each
    // made.
    std::vector<CCameraBaseDlg*> ShownGroups() const;
    // The group that receives a network camera's event of `id`; null when none does.
    CCameraBaseDlg* NetworkEventReceiver(int id) const;
    // The feature numbers of the shown groups, in order (task user data).
    std::vector<int> ShownFeatures() const;
    // Every group the pane can show, the window of each group of the mode made.
    const CCameraGroupSet& Groups() const;
    // The group of the capture and resolution task: the trigger group for the trigger variant,
    // otherwise the preview group.
    CCameraBaseDlg* CaptureGroup() const;

protected:
    void OnAfterClick() override;
    void OnScrolled() override;

private:
    bool Collapsed(int index) const;
    int AddCapRes();
    void RunBuilder(int capres);
    void Add(int feature, CCameraBaseDlg* group, int* index = nullptr);
    void BuildGroupsNative(int capres, bool trigger);
    void BuildGroupsUvc(int capres);
    void BuildGroupsNetworkUvc(int capres);
    void BuildGroupsFbs(int capres);
    void BuildGroupsNxp(int capres);
    void BuildGroupsNetwork(int capres);
    void BuildGroupsNetworkCheck(int capres);
    void PostViewOption(bool show, int overlay);
    bool FbsNxpRoiChecked() const;
    bool WhiteBalanceSettable(StrovidSession* session) const;

    win::Profile& m_profile;
    bool m_astronomy;
    bool m_rgbGain;
    wxWindow* m_mainFrame = nullptr;
    NetCameraCalls m_net;
    FactoryFlagCalls m_factoryFlags;
    CameraPaneState m_state;
    // Mutable: a group's window is made on its first use, a query's too.
    mutable CCameraGroupSet m_groups;
    bool m_everyGroupWithThePane = false;
};
