// The groups of one camera setting each: sampling of reduced resolutions, frame-rate level,
// a network camera's bit rate, black level, sharpening and sensor binning. The device is the
// only store of each value.
#pragma once

#include "camerapane/CameraBaseDlg.h"

enum SettingsControl : int {
    IDC_SET_SLIDER = 1409,
    IDC_SAMPLE_BIN = 1394,
    IDC_SAMPLE_SKIP = 1395,
    IDC_SPEED_HIGH = 1314,
    IDC_SPEED_HINT = 1104,
    IDC_BPS_MIN = 1337,
    IDC_BPS_MAX = 1341,
    IDC_BPS_VALUE = 1576,
    IDC_BPS_DEFAULTS = 1344,
    IDC_LEVEL_MIN = 1141,
    IDC_LEVEL_MAX = 1554,
    IDC_LEVEL_VALUE = 1552,
    IDC_BIN_METHOD_BOX = 1141,
    IDC_BIN_NUMBER_BOX = 1177,
    IDC_BIN_ADDITIVE = 1557,
    IDC_BIN_AVERAGE = 1558,
    IDC_BIN_1 = 1197,
    IDC_BIN_2 = 1207,
    IDC_BIN_3 = 1206,
    IDC_BIN_4 = 1029,
};

// A network bit rate as the group shows it: v / 1024 with one decimal, "0" for 0.
wxString BitRateText(int value);
// The black level's slider maximum: 31, or 31 x 2^(bits - 8) while a deep model runs at its
// high bit depth.
int BlackLevelMaximum(ModelFlags flags, bool highBitDepth);
// The binning value of a click: `button` one of the six radios, `factor` the checked factor
// (1..4), `average` whether "Average" is checked.
int BinningValue(int button, int factor, bool average);

class CCameraSampleDlg : public CCameraBaseDlg {
public:
    explicit CCameraSampleDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnNetworkParamChanged(int, int value) override;
    void OnSampling(int skip);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;

private:
    bool NetworkSampling() const;
};

class CCameraSpeedDlg : public CCameraBaseDlg {
public:
    explicit CCameraSpeedDlg(const CameraPanePointers& p);
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override;
    void OnHScroll(int);

protected:
    wxSize TemplateExtent() const override { return {200, 150}; }
    void BuildControls() override;
};

class CCameraBpsDlg : public CCameraBaseDlg {
public:
    explicit CCameraBpsDlg(const CameraPanePointers& p);
    void RefreshFromDevice() override;
    void OnNetworkParamChanged(int, int value) override { ShowNetworkBitRate(value); }
    void ShowNetworkBitRate(int value);
    void OnHScroll(int);
    void OnReleased(int);
    void OnDefaults();
    bool Dragging() const { return m_dragging; }

protected:
    wxSize TemplateExtent() const override { return {200, 70}; }
    void BuildControls() override;

private:
    bool Usable() const;
    void Show(int value);
    bool m_dragging = false;
};

// The slider groups of a camera option (black level 21, sharpening 30).
class CCameraBlackLevelDlg : public CCameraBaseDlg {
public:
    explicit CCameraBlackLevelDlg(const CameraPanePointers& p);
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnHScroll(int);

protected:
    wxSize TemplateExtent() const override { return {200, 50}; }
    void BuildControls() override;

private:
    int Maximum() const;
};

class CCameraUsmDlg : public CCameraBaseDlg {
public:
    explicit CCameraUsmDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnHScroll(int);

protected:
    wxSize TemplateExtent() const override { return {200, 50}; }
    void BuildControls() override;
};

class CCameraBinningDlg : public CCameraBaseDlg {
public:
    explicit CCameraBinningDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool factory) override;
    void OnButton(int button);

protected:
    wxSize TemplateExtent() const override { return {200, 86}; }
    void BuildControls() override;

private:
    void Show(int value);
    int CheckedFactor() const;
};

// The main frame's active camera frame (null when none is open).
class CScopeFrame* ActiveScopeFrame();
