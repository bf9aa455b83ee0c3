// The three dialogs the shapes open: the text of a text annotation and the scale-bar length
// in pixels or in a calibrated unit; and the provider that hands them to the shapes.
#pragma once

#include "measure/MeasureDialogs.h"

#include <wx/dialog.h>

#include <string>

class wxChoice;
class wxSpinCtrl;
class wxTextCtrl;

class CTextDlg : public wxDialog {
public:
    explicit CTextDlg(wxWindow* parent);
    int ShowModal() override;
    std::wstring Text;
    wxTextCtrl* edit = nullptr;
};

class CScalebarpxdlg : public wxDialog {
public:
    explicit CScalebarpxdlg(wxWindow* parent);
    int ShowModal() override;
    // OK: a whole number in 10..10000 ends the dialog; otherwise the range message.
    bool OnOK();
    int Length = 100;
    wxTextCtrl* edit = nullptr;
};

class CScalebarlenDlg : public wxDialog {
public:
    explicit CScalebarlenDlg(wxWindow* parent);
    // Fills the unit combo and the edit (the length in the current unit).
    void OnInitDialog();
    int ShowModal() override;
    void OnInputChanged();
    // OK: the number in the chosen unit, converted to metres, ends the dialog.
    bool OnOK();
    double Length = 0; // metres
    wxChoice* combo = nullptr;
    wxTextCtrl* edit = nullptr;
};

// The provider the shapes reach through MeasureDialogs.
class ShapeDialogProvider : public MeasureDialogProvider {
public:
    bool EditText(wxWindow* parent, std::wstring& text) override;
    bool AskPixelLength(wxWindow* parent, int& pixels) override;
    bool AskMetricLength(wxWindow* parent, double& metres) override;
};

// Installs the provider (start-up, with the other hosts).
void InstallShapeDialogs();
