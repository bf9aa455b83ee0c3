// Manual counting: classes (a type name and a colour) whose marks the user clicks on the
// picture; the list shows counts and shares, and the tally goes to a workbook or the
// clipboard. Class sets are kept as named presets.
#pragma once

#include <wx/dialog.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/CountCommon.h"
#include "analysis/CountManualPresets.h"
#include "ui/ColorButton.h"
#include "ui/ListCtrlCy.h"

class CScopeView;
class CCountManualDlg;
class wxTextCtrl;

// The default class colours by class index; index 20 and above take the last.
extern const COLORREF ManualClassColors[20];
COLORREF ManualClassDefaultColor(std::size_t index);

// The class list without marks that a view without classes starts from.
std::vector<ManualCountClass>& RememberedManualClasses();

class CCountManualListCtrl : public CListCtrlCy, public IColorBar {
public:
    CCountManualListCtrl(CCountManualDlg* owner, int id);
    ~CCountManualListCtrl() override;

    wxString OnGetItemText(int row, int column) const override;
    // The check box of a class row (row-area coordinates).
    wxRect CheckBoxRect(int row) const;
    // A click as the mouse gives it (row-area coordinates).
    void Click(int row, int column, const wxPoint& point);
    void CloseNameEditor(bool keep);
    wxTextCtrl* NameEditor() const { return m_editor; }
    CMFCColorPopupMenuEx* Popup() const { return m_popup; }

    void OnColorBarChosen(COLORREF colour) override;
    void OnColorBarClosed() override;

protected:
    bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected) override;
    void OnRowClick(int row, int column, const wxPoint& areaPoint) override;

private:
    CCountManualDlg* m_owner;
    wxTextCtrl* m_editor = nullptr;
    int m_editRow = -1;
    int m_clickedRow = -1;
    int m_colorRow = -1;
    CMFCColorPopupMenuEx* m_popup = nullptr;
    wxSize m_checkSize;
};

class CCountManualDlg : public wxDialog {
public:
    enum : int {
        List = 1136,
        Add = 1092,
        Delete = 1101,
        Preset = 1131,
        Erase = 1093,
        Export = 1097,
    };

    CCountManualDlg(CScopeView* view, std::vector<ManualCountClass>* classes);
    ~CCountManualDlg() override;

    ManualCountWindow* Tool() { return &m_tool; }
    CCountManualListCtrl* ListCtrl() const { return m_list; }

    std::vector<ManualCountClass>& Classes() { return *m_classes; }
    int current = -1;
    bool erase = false;
    std::vector<ManualCountPreset> presets;

    // The list rows: one per class, and the total row with two classes or more.
    void FillList();
    void SetCurrent(int index);
    void SetErase(bool on);
    // Appends a class (the default colour of its index when `colour` is -1) and makes it current.
    void AddClass(const std::wstring& name, COLORREF colour);
    void DeleteCurrent();
    void RunCommand(int id);
    // Runs the add dialog (its modal loop can be replaced by tests through RunAddDialog).
    void OnAdd();
    // The menus of the two menu buttons as they open (built each time).
    wxMenu* BuildPresetMenu() const;
    wxMenu* BuildExportMenu() const;
    void SavePreset(const std::wstring& name);
    void LoadPreset(int index);
    void RunManagement();

    std::size_t TotalMarks() const;
    // Column 4's text of a class row or (-1) the total row.
    wxString ShareText(int classIndex) const;
    // The clipboard text: header, a line per class, the total line; lines by CR LF.
    std::wstring ClipboardText() const;
    bool WriteWorkbook(const std::filesystem::path& path, std::string& error) const;
    void ExportToExcel();
    void ExportToClipboard();
    void Repaint();

private:
    struct ToolHandle final : ManualCountWindow {
        CCountManualDlg* dialog = nullptr;
        void Destroy() override { dialog->CloseForView(); }
        bool DeletingMode() const override { return dialog->erase; }
        int SelectedClass() const override { return dialog->current; }
        void RefreshDialog() override { dialog->m_list->RefreshAll(); }
    };
    void Remember();
    void CloseSelf();
    void CloseForView();
    void UpdateButtons();

    CScopeView* m_view;
    std::vector<ManualCountClass>* m_classes;
    std::vector<ManualCountClass> m_ownClasses; // used when no view gave a vector
    CCountManualListCtrl* m_list = nullptr;
    ToolHandle m_tool;
};

// The add dialog: a type name (OK only while the trimmed name is not empty) and a colour.
class CCountManualAddDlg : public wxDialog {
public:
    enum : int { Name = 1039, Colour = 1071 };
    CCountManualAddDlg(wxWindow* parent, COLORREF defaultColour);
    bool Accept();
    std::wstring name;
    COLORREF colour;

private:
    CColorButton* m_colour;
};

// The preset management dialog: rename and remove on its own copy; OK writes the value.
class CCountManualManagementDlg : public wxDialog {
public:
    enum : int { List = 1136, Rename = 1340, Remove = 1343 };
    CCountManualManagementDlg(wxWindow* parent, std::vector<ManualCountPreset> presets);
    void FillList();
    void RenameSelected();
    void RemoveSelected();
    bool Accept();
    std::vector<ManualCountPreset> presets;

private:
    void UpdateButtons();
};
