// The exposure group of a camera of the camera library or a network camera: automatic
// exposure and its target, the exposure time (slider and typed) and the analogue gain.
#pragma once

#include <functional>

#include "camerapane/CameraBaseDlg.h"

class wxSlider;

// The live-job rule: automatic exposure goes off while a job that forbids it runs, and comes
// back afterwards when it was this rule that switched it off (the handler applies the box).
void ApplyLiveJobRule(wxWindow* group, std::uint32_t bits, std::uint32_t state, bool& suspended,
                      const std::function<void()>& onAutoExposure);

// The exposure time as a label that turns into a push button under the mouse.
class CExposureButton : public ui::HoverLabelButton {
public:
    using ui::HoverLabelButton::HoverLabelButton;
};

enum ExposureControl : int {
    IDC_AUTOEXPO = 1129,
    IDC_EXPOTARGET = 1132,
    IDC_EXPOTIME = 1137,
    IDC_EXPOTARGET_VALUE = 1139,
    IDC_AGAIN = 1142,
    IDC_EXPOTIME_BUTTON = 1144,
    IDC_AGAIN_VALUE = 1157,
    IDC_EXPO_DEFAULTS = 1316,
};

class CCameraExposureNtvDlg : public CCameraBaseDlg {
public:
    explicit CCameraExposureNtvDlg(const CameraPanePointers& p);

    void OnDeviceAttached() override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool factory) override;

    void UpdateAutoExposureEnables();
    void OnNetworkParamChanged(int id, int value) override;
    void OnDefaults();
    void SetLightSourceWindow(wxWindow* window) { m_lightSource = window; }
    void KeepInitialButtonRect() { m_initialButton = FindLayoutEntry(IDC_EXPOTIME_BUTTON).rect; }
    bool AutoExposureChecked() const;
    std::uint32_t CurrentExposure() const { return m_current; }
    // Gain as its label shows it.
    wxString GainText(std::uint16_t gain) const;

protected:
    wxSize TemplateExtent() const override { return {200, 202}; }
    void BuildControls() override;

private:
    void ReloadRanges();
    void OnAutoExposureChanged(bool on);
    void OnAutoExposure();
    void OnHScroll(int id);
    void OnReleased(int id);
    void OnExposureButton();
    LRESULT OnCameraDlgRefresh(const CameraDlgRefresh& refresh);
    void UpdateExposureButtonText();
    bool ReadRealExposure(std::uint32_t* real) const;
    void ReadTarget();
    void ReadGain();
    void RestartExposureProgress(std::uint32_t previous);
    void ShowGain(std::uint16_t gain);
    void ShowTarget(int target);
    void SetExposureSlider(std::uint32_t value);
    void EnableManual(bool exposure, bool gain);
    bool HasDevice() const { return *m_camera != nullptr; }
    wxSlider* Slider(int id) const;

    std::uint16_t m_gainMin = 0, m_gainMax = 0, m_gainDef = 0;
    std::uint32_t m_expoMin = 0, m_expoMax = 0, m_expoDef = 0;
    std::uint32_t m_current = 0;
    std::uint32_t m_shown = 0;
    bool m_suspended = false;
    bool m_gainDragged = false, m_expoDragged = false, m_targetDragged = false;
    bool m_editable = true;
    wxWindow* m_lightSource = nullptr;
    wxRect m_initialButton;
    CExposureButton* m_button = nullptr;
};
