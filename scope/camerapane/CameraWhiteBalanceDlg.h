// The white-balance groups: one per white-balance model a device can have (temperature and
// tint, RGB gains, a capture device's temperature, the fbs/nxp red and blue gains, and the
// network cameras' variants).
#pragma once

#include <wx/timer.h>

#include "camerapane/CameraBaseDlg.h"

class wxSlider;

enum WhiteBalanceControl : int {
    IDC_WB_TEMP = 1170,
    IDC_WB_TEMP_TEXT = 1180,
    IDC_WB_TINT = 1183,
    IDC_WB_TINT_TEXT = 1188,
    IDC_WB_RED = 1451,
    IDC_WB_GREEN = 1452,
    IDC_WB_BLUE = 1453,
    IDC_WB_RED_TEXT = 1454,
    IDC_WB_GREEN_TEXT = 1455,
    IDC_WB_BLUE_TEXT = 1456,
    IDC_WB_ONEPUSH = 1158,
    IDC_WB_DEFAULTS = 1164,
    IDC_WB_GAIN_DEFAULTS = 1460,
    IDC_WB_AUTO = 1347,
    IDC_WB_GLOBAL = 1162,
    IDC_WB_MANUAL = 1461,
    IDC_WB_ROI = 1463,
    IDC_WB_HELP = 1138,
};
// To a white-balance group from the camera library: the one-push balance ended with the
// temperature and tint, or (gains) with new gains to read.
struct TempTintDone {
    int temperature = 0;
    int tint = 0;
};
struct WbGainDone {};
constexpr int WbDefaultTemperature = 6503;
constexpr int WbDefaultTint = 1000;

// Temperature and tint: the native camera's one-push group and the network cameras' one-push
// and check-box groups.
class CCameraWBBaseDlg : public CCameraBaseDlg {
public:
    enum Kind { Native, NetOnePush, NetCheck };
    CCameraWBBaseDlg(const CameraPanePointers& p, Kind kind);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override;
    void OnNetworkParamChanged(int id, int value) override;
    void OnDefaults();
    static void TempTintCallback(int temperature, int tint, void* groupWindow);
    bool Usable() const { return m_usable; }

protected:
    wxSize TemplateExtent() const override { return {200, m_kind == Native ? m_nativeHeight : 110}; }
    void BuildControls() override;
    void SetNativeHeight(int height) { m_nativeHeight = height; }

private:
    bool Network() const;
    void UpdateEnables();
    void Show(int temperature, int tint);
    void OnHScroll(bool tint);
    void OnReleased(bool tint);
    void OnOnePush();
    void OnAuto();

    Kind m_kind;
    int m_nativeHeight = 150;
    bool m_usable = true;
    bool m_draggingTemp = false, m_draggingTint = false;
};

class CCameraWBNtvTemptintDlg : public CCameraWBBaseDlg {
public:
    // The templates differ only in the height of the help text (longer in some languages).
    CCameraWBNtvTemptintDlg(const CameraPanePointers& p, int helpLines = 6) : CCameraWBBaseDlg(p, Native)
    {
        SetNativeHeight(108 + 14 * helpLines);
    }
};

class CCameraNetOnePushWBDlg : public CCameraWBBaseDlg {
public:
    explicit CCameraNetOnePushWBDlg(const CameraPanePointers& p) : CCameraWBBaseDlg(p, NetOnePush) {}
};

class CCameraNetCheckWBDlg : public CCameraWBBaseDlg {
public:
    explicit CCameraNetCheckWBDlg(const CameraPanePointers& p) : CCameraWBBaseDlg(p, NetCheck) {}
};

// The native camera's red, green and blue gains.
class CCameraWBNtvRgbgainDlg : public CCameraBaseDlg {
public:
    explicit CCameraWBNtvRgbgainDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override;
    void OnDefaults();
    static void WbGainCallback(const std::int32_t gains[3], void* groupWindow);

protected:
    wxSize TemplateExtent() const override { return {200, 140}; }
    void BuildControls() override;

private:
    void Show(const std::int32_t gains[3]);
    void OnHScroll(int id);
};

// A network camera's red, green and blue gains, with a one-push button or an auto check box.
class CCameraNetGainWBDlg : public CCameraBaseDlg {
public:
    CCameraNetGainWBDlg(const CameraPanePointers& p, bool checkBox);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnNetworkParamChanged(int id, int value) override;

protected:
    wxSize TemplateExtent() const override { return {200, 140}; }
    void BuildControls() override;

private:
    bool Usable() const;
    void RefreshGains();
    void Show(int index, int value);
    void OnHScroll(int index);
    void OnReleased(int index);
    void OnDefaults();
    bool m_checkBox;
    bool m_dragging[3] = {};
    bool m_supported[3] = {};
};

class CCameraNetOnePushGainWBDlg : public CCameraNetGainWBDlg {
public:
    explicit CCameraNetOnePushGainWBDlg(const CameraPanePointers& p) : CCameraNetGainWBDlg(p, false) {}
};

class CCameraNetCheckGainWBDlg : public CCameraNetGainWBDlg {
public:
    explicit CCameraNetCheckGainWBDlg(const CameraPanePointers& p) : CCameraNetGainWBDlg(p, true) {}
};

// A capture device's (or a temperature-only network camera's) colour temperature.
class CCameraWBUvcDlg : public CCameraBaseDlg {
public:
    explicit CCameraWBUvcDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void OnNetworkParamChanged(int, int value) override { OnNetworkTemp(value); }
    void OnNetworkTemp(int value);
    // One tick of the one-second poll (the timer calls it).
    void OnTimerTick();
    int Capabilities() const { return m_caps; }

protected:
    wxSize TemplateExtent() const override { return {200, 76}; }
    void BuildControls() override;

private:
    bool DirectShow() const;
    bool NetworkUvc() const;
    void RefreshDirectShow();
    void RefreshNetwork();
    void Show(int value);
    void OnAuto();
    void OnHScroll();
    void OnReleased();
    void OnDefaults();
    int m_caps = 0;
    bool m_dragging = false;
    wxTimer m_timer;
};

// The fbs and nxp capture devices' red and blue gains with their Global Auto, Manual and ROI
// modes.
class CCameraWBFbsNxpDlg : public CCameraBaseDlg {
public:
    explicit CCameraWBFbsNxpDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnTimerTick();
    // A trigger frame of the attached nxp device (the ROI balance polls over the first frames).
    void CountFrame() { ++m_frames; }
    bool RoiChecked() const;
    unsigned Polls() const { return m_polls; }

protected:
    wxSize TemplateExtent() const override { return {200, 130}; }
    void BuildControls() override;

private:
    bool Fbs() const;
    bool Nxp() const;
    long Get(unsigned property, long fallback) const;
    void Put(unsigned property, long value) const;
    void PutMode(int mode);
    void OnMode(int mode);
    void OnHScroll(bool red);
    void OnReleased();
    void OnDefaults();
    void Poll();
    void ShowGain(bool red, int value);
    long Packed() const { return (m_blue & 0xFF) << 8 | (m_red & 0xFF); }
    int m_red = 18, m_blue = 20;
    std::uint8_t m_range[6] = {}; // red minimum, maximum, default; blue minimum, maximum, default
    bool m_rangeKnown = false;
    std::uint32_t m_frames = 0, m_polls = 0;
    wxTimer m_timer;
};
