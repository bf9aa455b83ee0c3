/*
 * Asks for a new name in a small modal dialog and hands back the accepted text. The constructor
 * fills the entry and runs the text handler once; each edit then switches OK on or off, and OK
 * checks the name again before storing it and closing. A cancelled dialog still reports the name
 * it was given.
 */
#include "dialogs/RenameDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/AppText.h"
#include "dialogs/CaptureNaming.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"

namespace {
constexpr int NameEdit = 1412, DontShowBox = 1059;
}

CRenameDlg::CRenameDlg(wxWindow* parent, const std::wstring& name) : wxDialog(parent, wxID_ANY, "Rename"), m_name(name)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* edit = new wxTextCtrl(this, NameEdit, wxString(name), wxDefaultPosition, wxSize(FromDIP(280), -1));
    sizer->Add(edit, 0, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(new wxCheckBox(this, DontShowBox, "Don't show the rename dialog later"), 0, wxLEFT | wxRIGHT | wxBOTTOM,
               FromDIP(10));
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_QUICKSAVERENAME");
    Bind(wxEVT_BUTTON, &CRenameDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_TEXT, &CRenameDlg::OnTextChanged, this, NameEdit);
    wxCommandEvent initial;
    // Sets OK's state for the name passed in: the handler was bound after the entry got its text,
    // so an empty name would otherwise open with OK enabled.
    OnTextChanged(initial);
    edit->SetFocus();
    edit->SelectAll();
}

void CRenameDlg::OnTextChanged(wxCommandEvent&)
{
    const std::wstring text = shellsettings::TrimBlanks(GetDlgItemText(this, NameEdit).ToStdWstring());
    EnableDlgItem(this, IDOK, !text.empty());
}

void CRenameDlg::OnOK(wxCommandEvent&)
{
    const std::wstring text = shellsettings::TrimBlanks(GetDlgItemText(this, NameEdit).ToStdWstring());
    // The name is one file in the chosen folder: no separator, and not "." or "..".
    if (text.empty() || !IsValidFileName(text) || text == L"." || text == L"..") {
        if (wxWindow* edit = GetDlgItem(this, NameEdit)) edit->SetFocus();
        ui::MessageBoxKey(this, "ids_filenr", MB_ICONINFORMATION);
        return;
    }
    // Both results are written past the checks, so Cancel or a refused name leaves the old name
    // and a false check box result.
    m_name = text;
    m_dontShow = IsDlgButtonChecked(this, DontShowBox) == BST_CHECKED;
    EndModal(wxID_OK);
}
