// The groups of the camera side bar: every group the pane can show, each with its template,
// caption key and the mode it is made for, and its height once its window is made. The pane
// picks from them for each variant. A group's window is made when first needed (its group
// opened in the pane, a camera attached, something asking for it), not with the pane: most
// groups stand collapsed, and making all of them was most of the main window's creation.
#pragma once

#include <vector>

#include "camerapane/CameraGroups.h"
#include "camerapane/CameraPaneState.h"
#include "ui/TasksPane.h"

class CCameraPane;
namespace win {
class Profile;
}

class CCameraGroupSet : public ui::TaskWindowMaker {
public:
    CCameraGroupSet(CameraPaneState& state, win::Profile& profile);
    // Groups whose windows were made go with the pane's children; the others here.
    ~CCameraGroupSet() override;
    CCameraGroupSet(const CCameraGroupSet&) = delete;
    CCameraGroupSet& operator=(const CCameraGroupSet&) = delete;

    void SetPane(CCameraPane* pane);
    // The pane the windows are made on and the mode, which chooses the groups that have one.
    // Nothing is made yet.
    void SetMode(CCameraPane& pane, bool astronomy, bool rgbGain);
    // Whether `group` has a window in this mode (made or not yet).
    bool ForMode(const CCameraBaseDlg* group) const;
    // Makes the window of `group` if the mode has one and it is not made yet, with the groups
    // that hear of it; answers whether it has a window.
    bool Make(CCameraBaseDlg* group);
    // Makes the window of every group of the mode.
    void MakeAll();
    // The pane's road: makes `window` (one of the groups) and answers its height.
    int MakeTaskWindow(wxWindow* window) override;
    // The height a group's window was made with; 0 for a group without one.
    int HeightOf(CCameraBaseDlg* group) const;
    // Repaints every group that has a window.
    void RefreshWindows();

    CCameraPreviewDlg* PreviewGroup() const { return m_preview; }
    CCameraTriggerDlg* TriggerGroup() const { return m_trigger; }
    CCameraExposureNtvDlg* ExposureNtv() const { return m_exposureNtv; }
    CCameraRoiDlg* RoiGroup() const { return m_roi; }
    CCameraWBNtvRgbgainDlg* WbRgbgainGroup() const { return m_wbRgbgain; }
    CCameraWBNtvTemptintDlg* WbTemptintGroup() const { return m_wbTemptint; }
    CCameraMiscAstroDlg* MiscAstroGroup() const { return m_miscAstro; }
    CCameraMiscMicroDlg* MiscMicroGroup() const { return m_miscMicro; }
    CCameraCGDlg* CGGroup() const { return m_cg; }
    CCameraLiveStackDlg* LiveStackGroup() const { return m_liveStack; }
    CCameraBlackLevelDlg* BlackLevelGroup() const { return m_blackLevel; }
    CCameraExposureUvcDlg* ExposureUvcGroup() const { return m_exposureUvc; }
    CCameraExposureFbsNxpDlg* ExposureFbsNxpGroup() const { return m_exposureFbsNxp; }
    CCameraWBUvcDlg* WbUvcGroup() const { return m_wbUvc; }
    CCameraWBFbsNxpDlg* WbFbsNxpGroup() const { return m_wbFbsNxp; }
    CCameraNetOnePushWBDlg* NetOnePushGroup() const { return m_netOnePush; }
    CCameraLsUvcDlg* LsUvcGroup() const { return m_lsUvc; }
    CCameraLsNtvDlg* LsNtvGroup() const { return m_lsNtv; }
    CCameraMiscFbsDlg* MiscFbsGroup() const { return m_miscFbs; }
    CCameraMiscUvcNetDlg* MiscUvcNetGroup() const { return m_miscUvcNet; }
    CCameraNetCheckWBDlg* NetCheckGroup() const { return m_netCheck; }
    CCameraNetOnePushGainWBDlg* NetOnePushGainGroup() const { return m_netOnePushGain; }
    CCameraNetCheckGainWBDlg* NetCheckGainGroup() const { return m_netCheckGain; }
    CCameraHSBUvcDlg* HsbUvcGroup() const { return m_hsbUvc; }
    CCameraHSBFbsDlg* HsbFbsGroup() const { return m_hsbFbs; }
    CCameraModeFbsDlg* ModeFbsGroup() const { return m_modeFbs; }
    CCameraFormatDlg* FormatGroup() const { return m_format; }
    CCameraAbbRgbDlg* AbbRgbGroup() const { return m_abbRgb; }
    CCameraAbbMonoDlg* AbbMonoGroup() const { return m_abbMono; }
    CCameraHSBNtvDlg* HsbNtvGroup() const { return m_hsbNtv; }
    CCameraSpeedDlg* SpeedGroup() const { return m_speed; }
    CCameraBpsDlg* BpsGroup() const { return m_bps; }
    CCameraModeDlg* ModeGroup() const { return m_mode; }
    CCameraFlipDlg* FlipGroup() const { return m_flip; }
    CCameraRotateDlg* RotateGroup() const { return m_rotate; }
    CCameraSampleDlg* SampleGroup() const { return m_sample; }
    CCameraBitDepthDlg* BitDepthGroup() const { return m_bitDepth; }
    CCameraPixelFormatDlg* PixelFormatGroup() const { return m_pixelFormat; }
    CCameraHistogramDlg* HistogramGroup() const { return m_histogram; }
    CCameraDfcDlg* DfcGroup() const { return m_dfc; }
    CCameraFfcDlg* FfcGroup() const { return m_ffc; }
    CCameraPgtDlg* PgtGroup() const { return m_pgt; }
    CCameraCoolDlg* CoolGroup() const { return m_cool; }
    CCameraBinningDlg* BinningGroup() const { return m_binning; }
    CCameraUsmDlg* UsmGroup() const { return m_usm; }
    CCameraAfDlg* AfGroup() const { return m_af; }

private:
    struct Slot {
        CCameraBaseDlg* group;
        int resource;
        const char* key;
        int when; // 0 always, 1 astronomy, 2 microscope, 3 RGB gains, 4 not RGB gains
        int height = 0;
    };
    template <class G> G* Add(int resource, const char* key, int when);
    template <class G, class... Args> G* AddWith(int resource, const char* key, int when, Args... args);
    Slot* SlotOf(const CCameraBaseDlg* group);
    const Slot* SlotOf(const CCameraBaseDlg* group) const;
    bool ForMode(const Slot& slot) const;
    // Makes one slot's window, placed among the made windows in the slots' order.
    void MakeWindow(Slot& slot);

    CameraPaneState& m_state;
    std::vector<Slot> m_slots;
    CCameraPane* m_pane = nullptr; // set by SetMode
    bool m_astronomy = false;
    bool m_rgbGain = false;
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
