// The light-source and colour-adjustment groups of cameras of the camera library and of
// network cameras.
#pragma once

#include <functional>
#include <initializer_list>

#include "camerapane/CameraBaseDlg.h"

class wxSlider;

enum LightSourceControl : int { IDC_LS_50HZ = 1124, IDC_LS_60HZ = 1127, IDC_LS_DC = 1121, IDC_LS_TEXT = 1104 };

class CCameraLsNtvDlg : public CCameraBaseDlg {
public:
    explicit CCameraLsNtvDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void SetExposureWindow(wxWindow* exposure) { m_exposure = exposure; }
    // The radio button of a camera mode (1 50 Hz, 0 60 Hz, 2 DC); 0 for another value.
    static int ButtonOfMode(int mode);

protected:
    wxSize TemplateExtent() const override { return {200, 112}; }
    void BuildControls() override;

private:
    void OnPowerLine(int mode);
    LRESULT OnCameraDlgUpdate();
    wxWindow* m_exposure = nullptr;
};

enum ColourControl : int {
    IDC_HUE = 1388,
    IDC_HUE_TEXT = 1391,
    IDC_SATURATION = 1227,
    IDC_SATURATION_TEXT = 1211,
    IDC_BRIGHTNESS = 1389,
    IDC_BRIGHTNESS_TEXT = 1393,
    IDC_CONTRAST = 1223,
    IDC_CONTRAST_TEXT = 1208,
    IDC_GAMMA = 1217,
    IDC_GAMMA_TEXT = 1203,
    IDC_HSB_DEFAULTS = 1024,
};

class CCameraHSBNtvDlg : public CCameraBaseDlg {
public:
    explicit CCameraHSBNtvDlg(const CameraPanePointers& p);
    void RefreshFromDevice() override;
    void ApplyDefaults(bool factory) override;
    void OnNetworkParamChanged(int id, int value) override;
    void OnDefaults();

    struct Value {
        int slider, text, min, max, neutral, param;
        bool colour;
    };
    static const Value Values[5];
    // The rows of the given values (indices into Values), one under the other, and Defaults
    // below them; the callbacks get the value's index.
    static void AddValueRows(wxWindow* group, std::initializer_list<int> values, const std::function<void(int)>& moved,
                             const std::function<void(int)>& released);

protected:
    wxSize TemplateExtent() const override { return {200, 280}; }
    void BuildControls() override;

private:
    void Show(const Value& v, int position);
    void OnHScroll(int index);
    void OnReleased(int index);
    bool Colour() const { return *m_colorMode != 0; }
    wxSlider* Slider(const Value& v) const;
    bool m_dragged[5] = {};
};

enum BlackBalanceControl : int {
    IDC_ABB_RED = 1451,
    IDC_ABB_GREEN = 1452,
    IDC_ABB_BLUE = 1453,
    IDC_ABB_RED_TEXT = 1454,
    IDC_ABB_GREEN_TEXT = 1455,
    IDC_ABB_BLUE_TEXT = 1456,
    IDC_ABB_ONEPUSH = 1566,
    IDC_ABB_DEFAULTS = 1568,
};
// To the black-balance group from the camera library: the automatic balance ended.
struct BlackBalanceDone {};

// The camera's black-balance offsets: one per colour, or one for a monochrome camera.
class CCameraAbbBaseDlg : public CCameraBaseDlg {
public:
    CCameraAbbBaseDlg(const CameraPanePointers& p, bool colour);
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    // The sliders' maximum for the camera's sample depth.
    int SliderMaximum() const;
    static void BlackBalanceCallback(const std::uint16_t levels[3], void* groupWindow);

protected:
    wxSize TemplateExtent() const override { return {200, m_colour ? 140 : 68}; }
    void BuildControls() override;

private:
    void Show(const std::uint16_t values[3]);
    void OnHScroll(int id);
    int Slider(int id) const;
    bool m_colour;
};

class CCameraAbbRgbDlg : public CCameraAbbBaseDlg {
public:
    explicit CCameraAbbRgbDlg(const CameraPanePointers& p) : CCameraAbbBaseDlg(p, true) {}
};

class CCameraAbbMonoDlg : public CCameraAbbBaseDlg {
public:
    explicit CCameraAbbMonoDlg(const CameraPanePointers& p) : CCameraAbbBaseDlg(p, false) {}
};
