// The light-source and colour-adjustment groups of capture devices (through their
// DirectShow-shaped controls, or the fbs family's property numbers) and of UVC-kind network
// cameras.
#pragma once

#include "camerapane/CameraBaseDlg.h"
#include "camerapane/CameraValueGroups.h"

class CCameraLsUvcDlg : public CCameraBaseDlg {
public:
    explicit CCameraLsUvcDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnNetworkParamChanged(int, int value) override { Check(ButtonOfNetwork(value)); }
    // The buttons of the device values (0 for a value outside the table).
    static int ButtonOfNetwork(int value);
    static int ButtonOfFbs(int value);
    static int ButtonOfUvc(int value);

protected:
    wxSize TemplateExtent() const override { return {200, 46}; }
    void BuildControls() override;

private:
    bool Fbs() const;
    bool ReadUvc(int* value) const;
    void Check(int button);
    void EnableButtons(bool enable);
    void OnPowerLine(int button);
};

// Hue, saturation, brightness, contrast and gamma of a capture device or a UVC-kind network
// camera.
class CCameraHSBUvcDlg : public CCameraBaseDlg {
public:
    explicit CCameraHSBUvcDlg(const CameraPanePointers& p);
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnNetworkParamChanged(int id, int value) override;
    void OnDefaults();
    bool Supported(int index) const { return m_supported[index]; }

protected:
    wxSize TemplateExtent() const override { return {200, 280}; }
    void BuildControls() override;

private:
    bool DirectShow() const;
    bool Network() const;
    bool Colour() const { return *m_colorMode != 0; }
    void RefreshUvc();
    void RefreshNetwork();
    void Show(int index, int value);
    void EnableAll();
    void OnHScroll(int index);
    void OnReleased(int index);
    bool m_supported[5] = {};
    int m_default[5] = {};
    bool m_dragged[5] = {};
};

// The fbs family's saturation, contrast and gamma.
class CCameraHSBFbsDlg : public CCameraBaseDlg {
public:
    explicit CCameraHSBFbsDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnDefaults();

protected:
    wxSize TemplateExtent() const override { return {200, 180}; }
    void BuildControls() override;

private:
    bool Fbs() const;
};
