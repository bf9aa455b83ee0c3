// The name-entry dialog: an initial text, a length limit (in characters, counting a
// terminator), OK only while the trimmed text is not empty.
#pragma once

#include <wx/dialog.h>

#include "win/HostRef.h"

class wxTextCtrl;
class CNameDlg;

// How the name dialog runs: the program's is the toolkit's modal loop; tests answer the dialog
// in place of a user. Returns wxID_OK or wxID_CANCEL.
class NameDlgRunner {
public:
    virtual ~NameDlgRunner() = default;
    virtual int Run(CNameDlg& dialog) = 0;
};

extern win::HostRef<NameDlgRunner> TheNameDlgRunner;
// Puts the toolkit's modal loop in place (start-up, once).
void InstallNameDlgRunner();

enum NameDlgControl : int { IDC_NAME_EDIT = 1039 };

class CNameDlg : public wxDialog {
public:
    CNameDlg(wxWindow* parent, const wxString& initial, int limit);

    // The trimmed name, cut to limit - 1 characters, once OK was pressed.
    const wxString& Name() const { return m_name; }
    // Runs the dialog through TheNameDlgRunner.
    int ShowModal() override;

    // OK's work: false (and the dialog stays) while the trimmed text is empty.
    bool Accept();

private:
    void UpdateOk();

    int m_limit;
    wxString m_name;
    wxTextCtrl* m_edit = nullptr;
};

// Runs the dialog: true on OK with the name in `name`.
bool RunNameDialog(wxWindow* parent, wxString& name, int limit = 128);
