// Mirroring of the live picture for every kind of device, and the rotation of a camera of
// the camera library.
#pragma once

#include "camerapane/CameraBaseDlg.h"

enum FlipRotateControl : int {
    IDC_FLIP_H = 1396,
    IDC_FLIP_V = 1398,
    IDC_ROTATE_0 = 1197,
    IDC_ROTATE_90 = 1207,
    IDC_ROTATE_180 = 1206,
    IDC_ROTATE_270 = 1029,
};

class CCameraFlipDlg : public CCameraBaseDlg {
public:
    explicit CCameraFlipDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool) override;
    void OnFlip(bool vertical);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;

private:
    // The device's mirror flags by kind; false when it cannot be read.
    bool Read(bool vertical, int* on) const;
    // Writes one flag; true when the main frame is to mirror the live geometry.
    bool Write(bool vertical, int on) const;
    void ReadDevice();
};

class CCameraRotateDlg : public CCameraBaseDlg {
public:
    explicit CCameraRotateDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool) override;
    void OnAngle(int degrees);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;

private:
    int Angle() const;
};
