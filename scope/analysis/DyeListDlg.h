// The dye list editor: names, excitation and emission wavelengths and display colours of the
// dyes the colour composite offers, kept in the user's copy of the dye file.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/DyeFile.h"

class wxChoice;
class wxSlider;
class wxTextCtrl;
class CGradient;
class CExtraColorButton;

class CDialogDyeList : public wxDialog {
public:
    enum : int {
        NameCombo = 1003,
        Excitation = 1005,
        ExcitationSpin = 1008,
        Emission = 1011,
        EmissionSpin = 1013,
        Hue = 1264,
        Strip = 1118,
        ColorButton = 1020,
        RgbText = 1272,
        NewButton = 1022,
        DeleteButton = 1025,
        SaveButton = 1028,
        ResetButton = 1032,
        ReloadButton = 1037
    };
    explicit CDialogDyeList(wxWindow* parent);

    // Reads the user copy (else the default) or the default only; false when none opens.
    bool LoadDyes(bool defaultsOnly);
    bool SaveDyes();

    std::string m_header;
    std::vector<DyeRecord> m_dyes; // file order; the combo lists them sorted
    std::vector<int> m_order;      // combo position -> m_dyes index
    int m_nSel = -1;
    int m_nExcitation = 546, m_nEmission = 647;
    COLORREF m_crColor = 0x0000FF;
    bool m_bModified = false, m_bReady = false;
    int m_nHue = 0;

    // The handlers, as the controls run them.
    void OnSelChange(int selection);
    void OnEditDone(bool excitation);
    void OnHue(int position);
    void OnColorChosen(COLORREF colour);
    void OnNew();
    void OnDelete();
    void OnSave();
    void OnReset();
    void OnReloadAll();
    void OnClose();
    void Refresh2();

    // The next proposal, "New Dye %d", counting for the whole run.
    static wxString NextProposal();

private:
    // The two wavelength edits into the members; false (message shown) on a value out of range.
    bool ReadControls();
    void ShowValues();
    void FillCombo(int select);
    void StoreShown();
    wxChoice* m_combo = nullptr;
    wxTextCtrl *m_excitation = nullptr, *m_emission = nullptr;
    wxSlider* m_hue = nullptr;
    CGradient* m_strip = nullptr;
    CExtraColorButton* m_color = nullptr;
};

// The main frame's Edit Dye List command.
void RunDyeListDialog(wxWindow* parent);
