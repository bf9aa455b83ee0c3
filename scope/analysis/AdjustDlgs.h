// The adjustment dialogs of the Image menu: brightness/contrast, colour, highlight/midtone/
// shadow and gamma preview on a copy of the view's picture that the view shows meanwhile; the
// colour-bits and channel choices are plain choices.
#pragma once

#include <wx/dialog.h>

#include <map>

#include "win/PackedDib.h"

class CScopeView;
class PictureEdit;
class wxSizer;
class wxSlider;

// The protocol the four previewing dialogs share: every slider event but thumb-tracking
// previews when that slider's value changed, starting again from the document's picture;
// OK stays disabled until the first change.
class CAdjustDlgBase : public wxDialog {
public:
    CAdjustDlgBase(wxWindow* parent, const wxString& caption, PictureEdit& edit);

    // The value the dialog last took from a slider.
    int Value(int sliderId) const;
    // What the slider events do; public so that tests and keyboard handlers reach it.
    void Preview(int sliderId);
    void OnOk();
    void OnCancel();

protected:
    // A labelled slider row with its value text; labelId < 0: no label control.
    wxSlider* AddSlider(wxSizer* sizer, int labelId, const wxString& label, int sliderId, int valueId, int min, int max,
                        int tic);
    // Buttons, translation under the dialog key, OK disabled.
    void Finish(wxSizer* body, const char* dialogKey);
    void SetValue(int sliderId, int value) { m_values[sliderId] = value; }
    virtual void ShowValue(int sliderId, int value);
    // Applies the adjustment with all current values; true when the view should be refreshed.
    virtual bool Apply() = 0;
    virtual bool ApplyFinal() { return Apply(); }
    void Restore();
    void RefreshView();

    PictureEdit& m_edit;
    PackedDibSlot m_slot;
    std::map<int, int> m_values;
    std::map<int, int> m_valueTexts; // slider id -> value text id
};

class CAdjustBCDlg : public CAdjustDlgBase {
public:
    enum : int { Brightness = 1389, Contrast = 1223, BrightnessText = 1405, ContrastText = 1407 };
    CAdjustBCDlg(wxWindow* parent, PictureEdit& edit);

protected:
    bool Apply() override;
};

class CAdjustColorDlg : public CAdjustDlgBase {
public:
    enum : int {
        Slider1 = 1421,
        Slider2 = 1423,
        Slider3 = 1425,
        Label1 = 1470,
        Label2 = 1473,
        Label3 = 1477,
        Text1 = 1483,
        Text2 = 1487,
        Text3 = 1491,
        Rgb = 1146,
        Cmyk = 1026,
        Hsi = 1159,
        Hls = 1165
    };
    CAdjustColorDlg(wxWindow* parent, PictureEdit& edit);
    int Model() const { return m_model; }
    // A model button: labels, ranges and values of that model, OK disabled; the image stays.
    void SwitchModel(int model);

protected:
    bool Apply() override;

private:
    int m_model = 0;
};

class CAdjustHmsDlg : public CAdjustDlgBase {
public:
    enum : int {
        Highlight = 1313,
        Midtone = 1320,
        Shadow = 1339,
        HighlightText = 1414,
        MidtoneText = 1415,
        ShadowText = 1416
    };
    CAdjustHmsDlg(wxWindow* parent, PictureEdit& edit);

protected:
    bool Apply() override;
    bool ApplyFinal() override;
};

class CAdjustGammaDlg : public CAdjustDlgBase {
public:
    enum : int { Slider = 1217, ValueText = 1408 };
    CAdjustGammaDlg(wxWindow* parent, PictureEdit& edit);
    double Gamma() const;

protected:
    void ShowValue(int sliderId, int value) override;
    bool Apply() override;
};

// The target bit count of Color Quantize (1, 4, 8 or 24).
class CClrQuantDlg : public wxDialog {
public:
    enum : int { Bits1 = 1231, Bits4 = 1221, Bits8 = 1210, Bits24 = 1196 };
    CClrQuantDlg(wxWindow* parent, int bits);
    int Bits() const { return m_bits; }

private:
    int m_bits;
};

// The channel of Extract Color and Filter Color: 1 red, 2 green, 3 blue.
class CColorDlg : public wxDialog {
public:
    enum : int { Red = 1091, Green = 1100, Blue = 1107 };
    explicit CColorDlg(wxWindow* parent);
    int Channel() const { return m_channel; }

private:
    int m_channel = 1;
};

// The clipping fractions of Auto Level and Auto Contrast (0 .. 0.0999), kept as DWORDs of
// ten-thousandths under "Adjust" of the dialogs' key and written only on OK.
class CAutoClippingDlg : public wxDialog {
public:
    enum : int {
        LevelLow = 1427,
        LevelLowSpin = 1469,
        LevelHigh = 1472,
        LevelHighSpin = 1475,
        ContrastLow = 1479,
        ContrastLowSpin = 1481,
        ContrastHigh = 1485,
        ContrastHighSpin = 1489
    };
    explicit CAutoClippingDlg(wxWindow* parent);
    // OK's data exchange and writes; false (dialog kept) when a value is refused.
    bool Accept();
};

// Runs the previewing dialog of the command (Brightness/Contrast, Color, HMS, Gamma) on the
// view's image and records its undo step after OK; true when the image changed.
bool RunAdjustDialog(CScopeView* view, int command, PictureEdit& edit);
// The gamma of a slider index: its table text ("0.0" .. "3.0") read as a number.
double GammaOfIndex(int index);
