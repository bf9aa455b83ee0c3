// The camera side bar: the device list, the "capture and resolution" group and one
// collapsible group per camera feature of the attached device's variant.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "camerapane/CameraGroups.h"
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

enum CameraPaneCommand : int {
    ID_EXPANDALL = 30240,
    ID_COLLAPSEALL = 30241,
    ID_CAMERA_SETTINGS = 30242,
    ID_FIRST_DEVICE = 31201,
};

class CCameraPane : public ui::TasksPane, public CameraSideBar {
public:
    // `installationType` is the installation's device-type name (may be null). Messages for
    // the main frame go to `mainFrame`.
    CCameraPane(win::Profile& profile, bool astronomy, const wchar_t* installationType, bool rgbGain);
    ~CCameraPane() override;
    bool Create(wxWindow* parent, int id, wxWindow* mainFrame);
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
    ViewOwnedDialog* CreateGreyCalibrationDialog(const RECT& rect, StrovidSession* session, CScopeView* view) override;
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

    // The groups shown in task groups from index 1 (their windows are camera groups).
    std::vector<CCameraBaseDlg*> ShownGroups() const;
    // The group that receives a network camera's event of `id`; null when none does.
    CCameraBaseDlg* NetworkEventReceiver(int id) const;
    CCameraExposureNtvDlg* ExposureNtv() const { return m_exposureNtv; }
    CCameraTriggerDlg* TriggerGroup() const { return m_trigger; }
    CCameraBaseDlg* PreviewGroup() const { return m_preview; }
    CCameraCoolDlg* CoolGroup() const { return m_cool; }
    CCameraPgtDlg* PgtGroup() const { return m_pgt; }
    CCameraDfcDlg* DfcGroup() const { return m_dfc; }
    CCameraFfcDlg* FfcGroup() const { return m_ffc; }
    // format, settings, region-of-interest, flip and rotate groups
    CCameraFormatDlg* FormatGroup() const { return m_format; }
    CCameraModeDlg* ModeGroup() const { return m_mode; }
    CCameraModeFbsDlg* ModeFbsGroup() const { return m_modeFbs; }
    CCameraCGDlg* CGGroup() const { return m_cg; }
    CCameraBitDepthDlg* BitDepthGroup() const { return m_bitDepth; }
    CCameraPixelFormatDlg* PixelFormatGroup() const { return m_pixelFormat; }
    CCameraSampleDlg* SampleGroup() const { return m_sample; }
    CCameraSpeedDlg* SpeedGroup() const { return m_speed; }
    CCameraBpsDlg* BpsGroup() const { return m_bps; }
    CCameraBlackLevelDlg* BlackLevelGroup() const { return m_blackLevel; }
    CCameraUsmDlg* UsmGroup() const { return m_usm; }
    CCameraBinningDlg* BinningGroup() const { return m_binning; }
    CCameraRoiDlg* RoiGroup() const { return m_roi; }
    CCameraFlipDlg* FlipGroup() const { return m_flip; }
    CCameraRotateDlg* RotateGroup() const { return m_rotate; }
    // The feature numbers of the shown groups, in order (task user data).
    std::vector<int> ShownFeatures() const;

protected:
    void OnAfterClick() override;
    void OnScrolled() override;

private:
    struct Slot {
        CCameraBaseDlg* group;
        int resource;
        const char* key;
        int when; // 0 always, 1 astronomy, 2 microscope, 3 RGB gains, 4 not RGB gains
        int height = 0;
    };
    template <class G> G* Make(int resource, const char* key, int when);
    template <class G, class... Args> G* MakeWith(int resource, const char* key, int when, Args... args);
    void CreateGroups();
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
    int HeightOf(CCameraBaseDlg* group) const;
    bool WhiteBalanceSettable(StrovidSession* session) const;

    win::Profile& m_profile;
    bool m_astronomy;
    bool m_rgbGain;
    wxWindow* m_mainFrame = nullptr;
    NetCameraCalls m_net;
    FactoryFlagCalls m_factoryFlags;
    CameraPaneState m_state;
    std::vector<Slot> m_slots;

    CCameraPreviewDlg* m_preview = nullptr;
    CCameraTriggerDlg* m_trigger = nullptr;
    CCameraExposureNtvDlg* m_exposureNtv = nullptr;
    CCameraRoiDlg* m_roi = nullptr;
    CCameraWBNtvRgbgainDlg* m_wbRgbgain = nullptr;
    CCameraWBNtvTemptintDlg* m_wbTemptint = nullptr;
    CCameraMiscAstroDlg* m_miscAstro = nullptr;
    CCameraMiscMicroDlg* m_miscMicro = nullptr;
    CCameraCGDlg* m_cg = nullptr;
    CCameraLiveStackDlg* m_liveStack = nullptr;
    CCameraBlackLevelDlg* m_blackLevel = nullptr;
    CCameraExposureUvcDlg* m_exposureUvc = nullptr;
    CCameraExposureFbsNxpDlg* m_exposureFbsNxp = nullptr;
    CCameraWBUvcDlg* m_wbUvc = nullptr;
    CCameraWBFbsNxpDlg* m_wbFbsNxp = nullptr;
    CCameraNetOnePushWBDlg* m_netOnePush = nullptr;
    CCameraLsUvcDlg* m_lsUvc = nullptr;
    CCameraLsNtvDlg* m_lsNtv = nullptr;
    CCameraMiscFbsDlg* m_miscFbs = nullptr;
    CCameraMiscUvcNetDlg* m_miscUvcNet = nullptr;
    CCameraNetCheckWBDlg* m_netCheck = nullptr;
    CCameraNetOnePushGainWBDlg* m_netOnePushGain = nullptr;
    CCameraNetCheckGainWBDlg* m_netCheckGain = nullptr;
    CCameraHSBUvcDlg* m_hsbUvc = nullptr;
    CCameraHSBFbsDlg* m_hsbFbs = nullptr;
    CCameraModeFbsDlg* m_modeFbs = nullptr;
    CCameraFormatDlg* m_format = nullptr;
    CCameraAbbRgbDlg* m_abbRgb = nullptr;
    CCameraAbbMonoDlg* m_abbMono = nullptr;
    CCameraHSBNtvDlg* m_hsbNtv = nullptr;
    CCameraSpeedDlg* m_speed = nullptr;
    CCameraBpsDlg* m_bps = nullptr;
    CCameraModeDlg* m_mode = nullptr;
    CCameraFlipDlg* m_flip = nullptr;
    CCameraRotateDlg* m_rotate = nullptr;
    CCameraSampleDlg* m_sample = nullptr;
    CCameraBitDepthDlg* m_bitDepth = nullptr;
    CCameraPixelFormatDlg* m_pixelFormat = nullptr;
    CCameraHistogramDlg* m_histogram = nullptr;
    CCameraDfcDlg* m_dfc = nullptr;
    CCameraFfcDlg* m_ffc = nullptr;
    CCameraPgtDlg* m_pgt = nullptr;
    CCameraCoolDlg* m_cool = nullptr;
    CCameraBinningDlg* m_binning = nullptr;
    CCameraUsmDlg* m_usm = nullptr;
    CCameraAfDlg* m_af = nullptr;
};
