// The report page of the preferences sheet: the Word report templates of the data folder,
// the chosen one (kept on Apply), and editing, cloning, deleting and resetting templates.
// Clone, Delete and Reset change files at once; only the choice waits for Apply.
#pragma once

#include <wx/panel.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/NameDlg.h"

class wxChoice;
namespace win {
class Profile;
}

// The clone name dialog: the name entry whose OK also refuses names that cannot be file
// names or that a template of the data folder has already (letter case ignored).
class CReportNameDlg : public CNameDlg {
public:
    CReportNameDlg(wxWindow* parent, const std::filesystem::path& folder);
    // OK's checks; true when the dialog may close with the name in Name().
    bool AcceptReportName();

private:
    std::filesystem::path m_folder;
};

class CReportPage : public wxPanel {
public:
    enum : int {
        TemplateList = 1143,
        EditButton = 1092,
        CloneButton = 1101,
        DeleteButton = 1131,
        ResetButton = 1093,
        TipText = 1141
    };
    CReportPage(wxWindow* parent, win::Profile& profile);

    bool IsModified() const { return m_modified; }
    // Writes the chosen template's title to Settings/Report.
    bool OnApply();

    void SelectTemplateByName(const std::wstring& name);
    // The listed paths in list order, and the selected one (empty for none).
    std::vector<std::filesystem::path> Templates() const;
    std::filesystem::path SelectedTemplate() const;

    // The buttons' work after their questions.
    void Edit();
    void CloneAs(const std::wstring& name);
    void Clone();
    void Delete();
    void Reset();

private:
    void UpdateButtons();
    void Select(int index);

    win::Profile& m_profile;
    std::filesystem::path m_folder;
    wxChoice* m_list = nullptr;
    bool m_modified = false;
};
