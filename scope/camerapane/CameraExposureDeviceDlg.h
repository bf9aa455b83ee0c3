// The exposure groups of devices that are not cameras of the camera library: a capture device
// through its DirectShow-shaped controls or a UVC-kind network camera, and the fbs and nxp
// device families through the capture layer's property numbers.
#pragma once

#include <wx/timer.h>

#include "camerapane/CameraBaseDlg.h"
#include "camerapane/CameraExposureNtvDlg.h"

constexpr int IDC_LOWLIGHT = 1411;

// Settings can reach the device in two ways, and DirectShow() and Network() tell which applies.
// One set of range fields serves both, so the meaning of a stored number depends on the device in
// use.
class CCameraExposureUvcDlg : public CCameraBaseDlg {
public:
    explicit CCameraExposureUvcDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnNetworkParamChanged(int id, int value) override;
    void OnTimerTick();
    void OnDefaults();
    // Gives the stored flag without asking the device; it is false in a new dialog.
    bool ExposureAvailable() const { return m_expoAvailable; }
    // The exposure text of a DirectShow exposure (log2 seconds).
    static wxString DirectShowExposureText(int value);

protected:
    wxSize TemplateExtent() const override { return {200, 160}; }
    void BuildControls() override;

private:
    bool DirectShow() const;
    bool Network() const;
    void RefreshDirectShow();
    void RefreshNetwork();
    void ShowAll();
    void UpdateEnables();
    void ShowExposure();
    void OnAutoExposure();
    void OnLowLight();
    void OnHScroll(int id);
    void OnReleased(int id);
    bool Checked(int id) const;
    // Being const, this cannot update m_expo, so a caller that wants the field to follow the
    // device must set it itself. A negative HRESULT means the write failed.
    HRESULT WriteExposure(int value, long flags) const;
    HRESULT WriteGain(int value, long flags) const;

    int m_gainMin = 0, m_gainMax = 0, m_gainDef = 0, m_gain = 0;
    // Signed because DirectShow exposures are log2 seconds: -3 stands for 1/8 s and 0 for 1 s.
    int m_expoMin = 0, m_expoMax = 0, m_expoDef = 0, m_expo = 0;
    bool m_expoAvailable = false, m_gainAvailable = false, m_lowLightAvailable = false;
    bool m_auto = false, m_lowLight = false;
    bool m_gainDragged = false, m_expoDragged = false;
    bool m_suspended = false;
    // Held by value, so destroying the dialog also stops the timer.
    wxTimer m_timer;
};

class CCameraExposureFbsNxpDlg : public CCameraBaseDlg {
public:
    explicit CCameraExposureFbsNxpDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnTimerTick();
    void OnDefaults();
    void OnExposureButton();
    int Exposure() const { return m_expo; }

protected:
    wxSize TemplateExtent() const override { return {200, 206}; }
    void BuildControls() override;

private:
    bool Fbs() const;
    bool Nxp() const;
    void Refresh();
    void UpdateEnables();
    void ShowExposure();
    int ExposureSliderPosition(int ms) const;
    void OnAutoExposure();
    void OnHScroll(int id);
    void OnReleased(int id);
    bool ReadGain(int* gain) const;
    // Returns nothing and is const: the caller learns of no failure, and m_gain stays as it was.
    void WriteGain(int gain, long flags) const;

    int m_expo = 0, m_gain = 0;
    int m_expoMin = 1, m_expoMax = 999, m_expoDef = 16;
    int m_targetDef = 9, m_gainDef = 0;
    bool m_suspended = false;
    // Not owned here: wxWidgets deletes a window's children along with it. Null until the control
    // has been created.
    CExposureButton* m_button = nullptr;
    wxTimer m_timer;
};
