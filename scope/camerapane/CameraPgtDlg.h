// Named parameter sets of a camera of the camera library: the side-bar group that saves,
// loads and overwrites them, and the manager that edits the whole list on a working copy
// (rename, remove, reorder, import and export as a .pgt file).
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "camerapane/CameraBaseDlg.h"
#include "camerapane/PgtFile.h"
#include "win/HostRef.h"

class CVisualManagerComboBox;
class wxListCtrl;
struct IZarvixPgt;

enum PgtControl : int {
    IDC_PGT_LIST = 1143,
    IDC_PGT_SAVE = 1324,
    IDC_PGT_LOAD = 1326,
    IDC_PGT_OVERWRITE = 1330,
    IDC_PGT_MANAGEMENT = 1335,
    IDC_PGTMAN_LIST = 1136,
    IDC_PGTMAN_RENAME = 1340,
    IDC_PGTMAN_REMOVE = 1343,
    IDC_PGTMAN_UP = 1346,
    IDC_PGTMAN_DOWN = 1350,
    IDC_PGTMAN_IMPORT = 1334,
    IDC_PGTMAN_EXPORT = 1329,
};

// The set name of a record as text, and a text as a record's name (at most 127 units).
wxString PgtSetName(const ParameterSet& set);
void SetPgtSetName(ParameterSet& set, const wxString& name);
std::u16string PgtUtf16(const wxString& text);
// The factory entry's text ("ids_fset") as UTF-16.
std::u16string PgtFactoryName();
// Shows the warning of a parameter-set result.
void ReportPgtError(wxWindow* parent, int result);

class CCameraPgtDlg : public CCameraBaseDlg {
public:
    explicit CCameraPgtDlg(const CameraPanePointers& p);
    void RefreshFromDevice() override { ResetControls(0); }
    void OnCameraStateChanged(bool set, std::uint32_t bits) override;

    void ResetControls(int selection);
    void FillSetList(int selection);
    void OnSelChange();
    void OnSave();
    void OnLoad();
    void OnOverwrite();
    void OnManagement();

protected:
    wxSize TemplateExtent() const override { return {200, 86}; }
    void BuildControls() override;

private:
    IZarvixPgt* Pgt() const; // not owned: released at once, the camera keeps it
    int Selection() const;
    CVisualManagerComboBox* m_list = nullptr;
};

class CPgtManDlg : public wxDialog {
public:
    CPgtManDlg(wxWindow* parent, IZarvixPgt* pgt, const char16_t owner[32], std::vector<ParameterSet> sets);

    // Runs the manager through ThePgtManagerDialogs.
    int ShowModal() override;

    void FillList(int selection);
    void OnItemChanged();
    void OnRename();
    void OnRemove();
    void OnUp();
    void OnDown();
    void OnImport();
    void OnExport();
    void OnOK();

    const std::vector<ParameterSet>& Sets() const { return m_sets; }
    wxListCtrl* List() const { return m_list; }
    // The single selected row, or -1.
    int SingleSelection() const;

private:
    std::wstring ChooseFile(bool save);

    IZarvixPgt* m_pgt;
    char16_t m_owner[32] = {};
    std::vector<ParameterSet> m_sets;
    wxListCtrl* m_list = nullptr;
};

// How the manager meets its user: the program's runs it in the toolkit's modal loop and asks
// for the .pgt file of Import and Export in the toolkit's file chooser (the chosen path, or
// empty on Cancel); tests work the manager and answer the chooser in place of a user.
class PgtManagerDialogs {
public:
    virtual ~PgtManagerDialogs() = default;
    virtual int Run(CPgtManDlg& dialog) = 0;
    virtual std::wstring ChooseFile(CPgtManDlg& dialog, bool save) = 0;
};

extern win::HostRef<PgtManagerDialogs> ThePgtManagerDialogs;
// Puts the toolkit's modal loop and file chooser in place (start-up, once).
void InstallPgtManagerDialogs();
