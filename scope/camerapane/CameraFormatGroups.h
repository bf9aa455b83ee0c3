// The groups that choose what the device delivers: the capture device's own property pages,
// colour or grey (and negative for the fbs family), the sensor's conversion gain, the bit
// depth and the pixel format of native cameras.
#pragma once

#include <initializer_list>

#include "camerapane/CameraBaseDlg.h"
#include "res/CommandIds.h"

enum FormatControl : int {
    IDC_FMT_PROPERTIES = 1092,
    IDC_FMT_FORMAT = 1101,
    IDC_MODE_COLOR = 1016,
    IDC_MODE_GRAY = 1018,
    IDC_MODE_NEGATIVE = 1023,
    IDC_CG_HCG = 1562,
    IDC_CG_LCG = 1564,
    IDC_CG_HDR = 1594,
    IDC_PXF_RAW8 = 1442,
    IDC_PXF_HIGH = 1443,
    IDC_PXF_YUV411 = 1384,
    IDC_PXF_YUV422 = 1151,
    IDC_PXF_RGB888 = 1446,
};

// Radio rows set by hand: `checked` on, the others off (0 or an id outside the row checks
// none, as far as the toolkit can clear a radio button).
void CheckRadioIds(wxWindow* group, std::initializer_list<int> ids, int checked);
void EnableIds(wxWindow* group, std::initializer_list<int> ids, bool enable);
// One radio button per entry, in a column from template row `y`, `step` apart.
void AddRadioColumn(wxWindow* group, std::initializer_list<std::pair<int, const char*>> buttons, int x, int y, int step,
                    int width = 90);
// The bit-depth label of `bits` from the translated text: its placeholder filled, or the
// number put before a text that has none.
wxString BitsLabel(const wxString& text, unsigned bits);

class CCameraFormatDlg : public CCameraBaseDlg {
public:
    explicit CCameraFormatDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool, std::uint32_t) override { RefreshFromDevice(); }
    void OnProperties() { PostToFrame(cmd::DeviceProperties); }
    void OnFormat() { PostToFrame(cmd::DeviceFormat); }

protected:
    wxSize TemplateExtent() const override { return {200, 30}; }
    void BuildControls() override;

private:
    bool Usable() const;
    void PostToFrame(int command);
};

class CCameraModeDlg : public CCameraBaseDlg {
public:
    explicit CCameraModeDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnChrome(int grey);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;

private:
    bool DeviceNotFbs() const;
    void Show(int grey);
};

class CCameraModeFbsDlg : public CCameraBaseDlg {
public:
    explicit CCameraModeFbsDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void OnColorMode(int mode);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;

private:
    bool Fbs() const;
};

class CCameraCGDlg : public CCameraBaseDlg {
public:
    explicit CCameraCGDlg(const CameraPanePointers& p) : CCameraBaseDlg(p) {}
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnConversionGain(int value);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;
};

// The bit-depth and pixel-format groups tell the groups whose ranges follow the depth.
class CCameraFormatNotifier : public CCameraBaseDlg {
public:
    using CCameraBaseDlg::CCameraBaseDlg;
    // Black level, the two black balances, flat field, dark field (any may be null).
    void SetFormatWindows(std::initializer_list<wxWindow*> windows);
    void NotifyFormatChanged();

protected:
    bool Writable() const;

private:
    wxWindow* m_windows[5] = {};
};

class CCameraBitDepthDlg : public CCameraFormatNotifier {
public:
    explicit CCameraBitDepthDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnBitDepth(int high);

protected:
    wxSize TemplateExtent() const override { return {200, 26}; }
    void BuildControls() override;
};

class CCameraPixelFormatDlg : public CCameraFormatNotifier {
public:
    using CCameraFormatNotifier::CCameraFormatNotifier;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnPixelFormat(int button);
    // The option-26 code a button sets for the model (-1: none).
    static int CodeOfButton(ModelFlags flags, int button);

protected:
    wxSize TemplateExtent() const override { return {200, 66}; }
    void BuildControls() override;
};
