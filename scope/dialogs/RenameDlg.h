// The rename questions of the quick save and of a recording: a name in, the typed name out.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

class CRenameDlg : public wxDialog {
public:
    CRenameDlg(wxWindow* parent, const std::wstring& name);
    const std::wstring& Name() const { return m_name; }
    // True when "Don't show the rename dialog later" was checked on OK.
    bool DontShowAgain() const { return m_dontShow; }

protected:
    void OnOK(wxCommandEvent& event);
    void OnTextChanged(wxCommandEvent& event);

    std::wstring m_name;
    bool m_dontShow = false;
};

// Both rename questions check the typed name the same way: a name that cannot be a file name
// keeps the dialog open with "ids_filenr". The quick save's also keeps the file's extension.
class CQuicksaveRenameDlg : public CRenameDlg {
public:
    CQuicksaveRenameDlg(wxWindow* parent, const std::wstring& name, const std::wstring& extension)
        : CRenameDlg(parent, name), m_extension(extension)
    {
    }
    const std::wstring& Extension() const { return m_extension; }

private:
    std::wstring m_extension;
};

class CRecordRenameDlg : public CRenameDlg {
public:
    using CRenameDlg::CRenameDlg;
};
