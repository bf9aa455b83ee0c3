// The cooler and fan of a camera of the camera library: cooler on/off, its target
// temperature in the user's unit, its drive level, and the fan speed.
#pragma once

#include <wx/timer.h>

#include "camerapane/CameraBaseDlg.h"

class CMFCEditWithReturn;
class wxSlider;

enum CoolControl : int {
    IDC_TEC_BOX = 1141,
    IDC_TEC_ON = 1215,
    IDC_TEC_TARGET_LABEL = 1182,
    IDC_TEC_TARGET = 1039,
    IDC_TEC_APPLY = 1092,
    IDC_TEC_OFF = 1140,
    IDC_TEC_POWER_LABEL = 1183,
    IDC_TEC_POWER = 1184,
    IDC_FAN_BOX = 1177,
    IDC_FAN_HIGH = 1314,
    IDC_FAN = 1409,
};

enum class CoolerTargetResult { Accepted, Empty, Invalid, OutOfRange };
// A typed target in the unit (Celsius or Fahrenheit) as tenths of a degree Celsius within
// -300..300. The number is range-checked before it is converted, so huge or non-finite input
// is simply out of range.
CoolerTargetResult ParseCoolerTarget(const wxString& text, bool celsius, int* tenths);

class CCameraCoolDlg : public CCameraBaseDlg {
public:
    explicit CCameraCoolDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }

    void UpdateTemperatureUnit();
    void ShowTargetTemperature();
    void ShowTecPower();
    LRESULT ApplyTargetTemperature();
    // The 2000-ms timer's work (tests call it in place of the timer).
    void OnTimer();

protected:
    wxSize TemplateExtent() const override { return {200, 150}; }
    void BuildControls() override;

private:
    bool Centigrade() const;
    ModelFlags Flags() const;
    void OnTecSwitch(bool on);
    void OnTargetEdited();
    void OnFanScroll();
    void ShowFan();

    wxString m_label;
    int m_targetEdited = 0;
    CMFCEditWithReturn* m_target = nullptr;
    wxSlider* m_fan = nullptr;
    wxTimer m_timer;
};
