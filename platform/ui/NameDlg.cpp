/*
 * Asks for a name in a modal dialog and passes back the accepted text. RunNameDialog builds the
 * dialog and calls ShowModal, which hands it to the runner set in TheNameDlgRunner. OK ends the
 * loop only once Accept has stored a name; any other result leaves the caller's string unchanged.
 */
#include "ui/NameDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "lingrel/Lingrel.h"

namespace {
class ModalNameDlgRunner final : public NameDlgRunner {
public:
    // The qualified call skips CNameDlg's override, which would come straight back to this runner
    // without end.
    int Run(CNameDlg& dialog) override { return dialog.wxDialog::ShowModal(); }
};
} // namespace

win::HostRef<NameDlgRunner> TheNameDlgRunner("NameDlgRunner");

void InstallNameDlgRunner()
{
    static ModalNameDlgRunner runner;
    TheNameDlgRunner.Set(&runner);
}

// A limit below 2 becomes 2, so limit - 1 keeps at least one character.
CNameDlg::CNameDlg(wxWindow* parent, const wxString& initial, int limit)
    : wxDialog(parent, 524, "Name"), m_limit(limit > 1 ? limit : 2)
{
    m_edit = new wxTextCtrl(this, IDC_NAME_EDIT, initial, wxDefaultPosition, wxSize(FromDIP(240), -1));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_edit, 0, wxALL | wxEXPAND, FromDIP(8));
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxALIGN_RIGHT, FromDIP(8));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_NAME");
    m_edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
    // The initial text was set before the binding, so OK's first state is worked out here.
    UpdateOk();
    m_edit->SetFocus();
}

void CNameDlg::UpdateOk()
{
    wxString text = m_edit->GetValue();
    text.Trim(true).Trim(false);
    if (auto* ok = FindWindow(wxID_OK)) ok->Enable(!text.empty());
}

bool CNameDlg::Accept()
{
    wxString text = m_edit->GetValue();
    text.Trim(true).Trim(false);
    if (text.empty()) return false;
    // With limit 128, a text of 130 characters is cut to 127.
    if (static_cast<int>(text.length()) >= m_limit) text.Truncate(static_cast<std::size_t>(m_limit - 1));
    m_name = text;
    return true;
}

int CNameDlg::ShowModal() { return TheNameDlgRunner->Run(*this); }

bool RunNameDialog(wxWindow* parent, wxString& name, int limit)
{
    CNameDlg dialog(parent, name, limit);
    if (dialog.ShowModal() != wxID_OK) return false;
    name = dialog.Name();
    return true;
}
