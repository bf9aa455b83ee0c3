// The miscellaneous groups: sharpness, denoise and negative of capture devices and network
// cameras, the fbs family's sharpness and denoise, and the native cameras' negative and
// tone-mapping curve.
#pragma once

#include "camerapane/CameraBaseDlg.h"

enum MiscControl : int {
    IDC_MISC_SHARPNESS = 1233,
    IDC_MISC_SHARPNESS_TEXT = 1235,
    IDC_MISC_DENOISE = 1238,
    IDC_MISC_DENOISE_TEXT = 1241,
    IDC_MISC_NEGATIVE = 1351,
    IDC_MISC_DEFAULTS = 1352,
    IDC_MISC_TONEMAPPING = 1143,
};

// One class serves several variants: the pane adds it for device types 1, 2, 4, 6, 9 and 10, so a
// change here has to hold for capture devices, network cameras and nxp devices alike. A network
// camera's parameter 18 arrives through OnNetworkParamChanged, except in astronomy mode, where the
// pane names no receiver for it.
class CCameraMiscUvcNetDlg : public CCameraBaseDlg {
public:
    explicit CCameraMiscUvcNetDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnNetworkParamChanged(int id, int value) override;
    void OnDefaults();

protected:
    wxSize TemplateExtent() const override { return {200, 140}; }
    void BuildControls() override;

private:
    bool Uvc() const;
    bool Nxp() const;
    bool Fbs() const;
    void RefreshSharpness();
    void RefreshNxpDenoise();
    void RefreshNetwork();
    void OnHScroll(int id);
    void OnReleased(int id);
    void OnNegative();
    bool m_sharpDragged = false, m_denoiseDragged = false;
    bool m_sharpSupported = false, m_denoiseSupported = false;
    int m_sharpDefault = 0, m_denoiseDefault = 0, m_denoise = 0;
};

// The pane adds this group for device type 5 alone; the other capture devices use
// CCameraMiscUvcNetDlg under the same feature number, 18.
class CCameraMiscFbsDlg : public CCameraBaseDlg {
public:
    explicit CCameraMiscFbsDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool, std::uint32_t bits) override;
    void OnDefaults();

protected:
    wxSize TemplateExtent() const override { return {200, 110}; }
    void BuildControls() override;

private:
    bool Fbs() const;
};

// Negative (and in microscope mode the tone-mapping curve) of native and network cameras.
class CCameraMiscMicroDlg : public CCameraBaseDlg {
public:
    CCameraMiscMicroDlg(const CameraPanePointers& p, bool toneMapping = true);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override;
    void OnDefaults();

protected:
    // The height follows the constructor's choice: 80 with the tone-mapping curve, 56 with the
    // negative alone. m_toneMapping therefore has to hold its value before the extent is asked
    // for.
    wxSize TemplateExtent() const override { return {200, m_toneMapping ? 80 : 56}; }
    void BuildControls() override;

private:
    bool Usable() const;
    void OnNegative();
    void OnToneMapping();
    bool m_toneMapping;
};

// Passing false drops the curve and gives the 56-high template; all other behaviour is inherited,
// so a change to the base class changes astronomy mode too.
class CCameraMiscAstroDlg : public CCameraMiscMicroDlg {
public:
    explicit CCameraMiscAstroDlg(const CameraPanePointers& p) : CCameraMiscMicroDlg(p, false) {}
};
