// The grid's "Divide": a number of divisions, or with a calibrated image the spacing of the
// lines in a measurement unit.
#pragma once

#include <wx/dialog.h>

class wxChoice;
class wxTextCtrl;

class CDivideDlg : public wxDialog {
public:
    enum : int { Value = 1039, Unit = 1143 };
    // noUnits: astronomy mode or an uncalibrated image.
    CDivideDlg(wxWindow* parent, bool noUnits);

    bool m_bNoUnits;
    bool m_bCount = true;
    int m_nCount = 0;
    double m_dSpacing = 0; // metres

    // OK's work: true when the answer is taken (the dialog may close).
    bool Accept();
    void TextChanged();

private:
    bool Refuse(const char* key);
    wxTextCtrl* m_edit = nullptr;
    wxChoice* m_unit = nullptr;
};
