// The measurement options sheet: general display options, length units, angle unit and the
// columns of the measurement list; and the dialog that defines a length unit.
#pragma once

#include "measure/Units.h"
#include "ui/ListCtrlCy.h"

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <string>

class CColorButton;
class wxCheckBox;
class wxCheckListBox;
class wxChoice;
class wxTextCtrl;

// A page of the sheet: applied on OK and Apply; false keeps the sheet open.
class COptionPage : public wxPanel {
public:
    using wxPanel::wxPanel;
    virtual bool OnApply() = 0;
    void SetModified(bool modified = true) { m_modified = modified; }
    bool IsModified() const { return m_modified; }

private:
    bool m_modified = false;
};

class CGeneralPage : public COptionPage {
public:
    explicit CGeneralPage(wxWindow* parent);
    bool OnApply() override;
    wxChoice* decimals = nullptr;    // 1143
    wxTextCtrl* fontSize = nullptr;  // 1039
    CColorButton* colour = nullptr;  // 1071
    wxCheckBox* showUnits = nullptr; // 1066
    wxCheckBox* labelName = nullptr; // 1172
    wxCheckBox* autoName = nullptr;  // 1559
    wxChoice* exportTo = nullptr;    // 1147
};

class CAunitPage : public COptionPage {
public:
    explicit CAunitPage(wxWindow* parent);
    bool OnApply() override;
    wxChoice* unit = nullptr;      // 1143
    wxCheckBox* showAll = nullptr; // 1059
};

class CUnitPage : public COptionPage {
public:
    explicit CUnitPage(wxWindow* parent);
    bool OnApply() override;
    void RefillList(bool markModified);
    void OnItemChanged();
    void OnListClick(int row, int column);
    void OnAddUnit();
    // Adds the entry the add-unit dialog accepted (texts cut to 63 and 15 characters).
    void AddUnit(const std::wstring& name, double factor, const std::wstring& symbol);
    void OnRemoveUnit();

    UnitEntry table[UnitSlotCount];
    int current = 0;
    CListCtrlCy* list = nullptr; // 1136
};

class CMeasureListPage : public COptionPage {
public:
    explicit CMeasureListPage(wxWindow* parent);
    bool OnApply() override;
    void RefillList(bool keep);
    void OnSelChange();
    void OnMoveUp();
    void OnMoveDown();
    void OnResetColumns();

    int order[13];
    int shown[13];
    wxCheckListBox* list = nullptr; // 1136

private:
    void Move(int from, int to);
};

class CAddunitDlg : public wxDialog {
public:
    CAddunitDlg(wxWindow* parent, const UnitEntry* table);
    // The checks: quietly (no message but the number message, no focus change, no duplicate
    // check) or with messages; true when the entry passes.
    bool ValidateEntry(bool quiet);
    bool OnOK();

    std::wstring name;
    double ratio = 1.0;
    std::wstring symbol;
    wxTextCtrl* nameEdit = nullptr;   // 1039
    wxTextCtrl* ratioEdit = nullptr;  // 1041
    wxTextCtrl* symbolEdit = nullptr; // 1050

private:
    const UnitEntry* m_table;
};

class CDefOptionSheet : public wxPropertySheetDialog {
public:
    CDefOptionSheet(wxWindow* parent, int startPage);
    // Applies every page; false when one refuses.
    bool ApplyAll();
    COptionPage* Page(int i) const { return m_pages[i]; }

private:
    COptionPage* m_pages[5] = {};
};

// Runs the sheet at a start page (0 general, 1 length units, 2 angle unit, 3 list, 4 shape
// defaults) and refreshes the sets after OK.
void ShowMeasureOptions(int startPage);
// Writes one REG_DWORD under the measurement settings key.
void WriteMeasureSettingDword(const wchar_t* name, unsigned value);
