// The name-entry dialog: an initial text, a length limit (in characters, counting a
// terminator), OK only while the trimmed text is not empty.
#pragma once

#include <wx/dialog.h>

#include <functional>

class wxTextCtrl;

enum NameDlgControl : int { IDC_NAME_EDIT = 1039 };

class CNameDlg : public wxDialog {
public:
    CNameDlg(wxWindow* parent, const wxString& initial, int limit);

    // The trimmed name, cut to limit - 1 characters, once OK was pressed.
    const wxString& Name() const { return m_name; }
    int ShowModal() override;

    // Tests run the dialog by a function of their own (empty: the real modal loop).
    using Runner = std::function<int(CNameDlg& dialog)>;
    static Runner SetRunner(Runner runner);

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
