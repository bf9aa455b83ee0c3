/*
 * Lists the Word report templates as full paths in a sorted choice and works on the selected file.
 * The constructor fills the list from the data folder and picks the template named in the profile;
 * the buttons then read the selection afresh for each action. Copying and deleting take effect on
 * disk at once, while the chosen name reaches the profile in OnApply. The name dialog checks a
 * clone's name before the page copies the selected template under it.
 */
#include "dialogs/ReportPage.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/CaptureNaming.h"
#include "dialogs/WordReport.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"
#include "win/Utf8.h"

namespace fs = std::filesystem;

CReportNameDlg::CReportNameDlg(wxWindow* parent, const fs::path& folder)
    : CNameDlg(parent, wxString(), 256), m_folder(folder)
{
    // Bound after the base's handler, so it runs in its place.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (AcceptReportName()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// Trims the entry, then refuses in turn an empty name (without a message), one that cannot be a
// file name and one already taken. Each refusal returns false, which keeps the dialog open with
// the typed text; a name that passes goes on to the base's Accept.
bool CReportNameDlg::AcceptReportName()
{
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_NAME_EDIT));
    if (!edit) return false;
    wxString text = edit->GetValue();
    text.Trim(true).Trim(false);
    if (text.empty()) return false;
    if (!IsValidFileName(text.ToStdWstring())) {
        edit->SetFocus();
        ui::MessageBoxKey(this, "ids_filenr", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (text.length() > 255) text.Truncate(255);
    if (ReportTemplateNameTaken(m_folder, ReportTemplateFileName(text.ToStdWstring()))) {
        ui::MessageBoxKey(this, "ids_errsamename", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return Accept();
}

CReportPage::CReportPage(wxWindow* parent, win::Profile& profile) : wxPanel(parent, 1575), m_profile(profile)
{
    SetName(lingrel_string("ids_report"));
    auto* templateBox = new wxStaticBoxSizer(wxVERTICAL, this, "Template");
    m_list = new wxChoice(templateBox->GetStaticBox(), TemplateList, wxDefaultPosition, FromDIP(wxSize(360, -1)), 0,
                          nullptr, wxCB_SORT);
    templateBox->Add(m_list, 0, wxEXPAND | wxALL, FromDIP(6));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const std::pair<int, const char*> labels[] = {
        {EditButton, "Edit"}, {CloneButton, "Clone..."}, {DeleteButton, "Delete"}, {ResetButton, "Reset"}};
    for (const auto& [id, label] : labels)
        buttons->Add(new wxButton(templateBox->GetStaticBox(), id, label), 0, wxRIGHT, FromDIP(6));
    templateBox->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(6));
    auto* tipBox = new wxStaticBoxSizer(wxVERTICAL, this, "Tips");
    auto* tip = new wxStaticText(tipBox->GetStaticBox(), TipText, "<<TIP>>");
    tipBox->Add(tip, 1, wxEXPAND | wxALL, FromDIP(6));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(templateBox, 0, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(tipBox, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_REPORT");
    // Wrap breaks the text the label holds at that moment, so the tip has to be set first.
    tip->SetLabel(lingrel_string("ids_reporttip"));
    tip->Wrap(FromDIP(360));

    if (GetAppDataFilePath(m_folder, nullptr)) {
        for (const fs::path& p : ReportTemplateFiles(m_folder)) m_list->Append(p.wstring());
        if (m_list->GetCount() > 0) {
            std::wstring name = m_profile.GetProfileString(L"Settings", L"Report", ApplicationName.c_str());
            SelectTemplateByName(name.empty() ? ApplicationName : name);
        } else if (fs::path user; EnsureDefaultReportTemplate(user)) {
            Select(m_list->Append(user.wstring()));
        }
    } else {
        // An empty folder marks that there is no data folder; Clone then does nothing.
        m_folder.clear();
    }
    Fit();

    // SetSelection sends no choice event, so the selection made above does not mark the page as
    // modified; a pick by the user does.
    m_list->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_modified = true;
        UpdateButtons();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Edit(); }, EditButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Clone(); }, CloneButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); }, DeleteButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Reset(); }, ResetButton);
    UpdateButtons();
}

std::vector<fs::path> CReportPage::Templates() const
{
    std::vector<fs::path> paths;
    for (unsigned i = 0; i < m_list->GetCount(); ++i) paths.emplace_back(m_list->GetString(i).ToStdWstring());
    return paths;
}

fs::path CReportPage::SelectedTemplate() const
{
    const int i = m_list->GetSelection();
    return i == wxNOT_FOUND ? fs::path() : fs::path(m_list->GetString(static_cast<unsigned>(i)).ToStdWstring());
}

void CReportPage::Select(int index)
{
    m_list->SetSelection(index);
    UpdateButtons();
}

// Compares stems, letter case included: first with the wanted name, then with the application's
// name, and last falls back on the first entry. With stems "Core" and "Lab", asking for "Lab"
// selects index 1; asking for "lab" selects index 0 unless "Lab" is the application's name. An
// empty list ends with no selection.
void CReportPage::SelectTemplateByName(const std::wstring& name)
{
    const std::vector<fs::path> paths = Templates();
    for (const std::wstring& wanted : {name, ApplicationName})
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i].stem().wstring() == wanted) return Select(static_cast<int>(i));
    Select(paths.empty() ? wxNOT_FOUND : 0);
}

void CReportPage::UpdateButtons()
{
    const bool selected = m_list->GetSelection() != wxNOT_FOUND;
    // Delete goes by the count because one template has to remain; the other buttons need a
    // selection.
    FindWindow(DeleteButton)->Enable(m_list->GetCount() > 1);
    for (int id : {EditButton, CloneButton, ResetButton}) FindWindow(id)->Enable(selected);
}

// Writes the stem, which is what SelectTemplateByName compares when the page is next built.
// Without a selection the stored name stays, and the page still counts as applied.
bool CReportPage::OnApply()
{
    const fs::path selected = SelectedTemplate();
    if (!selected.empty()) m_profile.WriteProfileString(L"Settings", L"Report", selected.stem().wstring().c_str());
    m_modified = false;
    return true;
}

void CReportPage::Edit()
{
    const fs::path selected = SelectedTemplate();
    if (!selected.empty()) OpenDocumentInWord(selected, this);
}

void CReportPage::Clone()
{
    if (m_folder.empty()) return;
    CReportNameDlg dialog(this, m_folder);
    if (dialog.ShowModal() == wxID_OK) CloneAs(dialog.Name().ToStdWstring());
    UpdateButtons();
}

// Can be called without the name dialog, so it checks for a taken name itself. It needs m_folder
// to be set, which Clone checks first: with an empty folder the target would be relative to the
// working directory. The clone is listed but not selected, and the page is not marked as modified.
void CReportPage::CloneAs(const std::wstring& name)
{
    const std::wstring file = ReportTemplateFileName(name);
    if (ReportTemplateNameTaken(m_folder, file)) {
        ui::MessageBoxKey(this, "ids_errsamename", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const fs::path selected = SelectedTemplate();
    if (selected.empty()) return;
    const fs::path target = m_folder / file;
    // A copy that fails adds nothing and opens nothing.
    std::error_code ec;
    if (!fs::copy_file(selected, target, fs::copy_options::overwrite_existing, ec)) {
        ShowLastErrorMessage(ec.value(), this);
        return;
    }
    m_list->Append(target.wstring());
    UpdateButtons();
    OpenDocumentInWord(target, this);
}

void CReportPage::Delete()
{
    if (m_list->GetCount() <= 1) return;
    const int index = m_list->GetSelection();
    if (index == wxNOT_FOUND) return;
    if (ui::MessageBoxKey(this, "ids_deleteitem", MB_YESNO | MB_ICONINFORMATION) != IDYES) return;
    // A file that cannot be deleted keeps its entry.
    std::error_code ec;
    // remove returns false without an error when the file is already gone; the entry is then
    // dropped as well.
    if (!fs::remove(SelectedTemplate(), ec) && ec) {
        ShowLastErrorMessage(ec.value(), this);
        return;
    }
    m_list->Delete(static_cast<unsigned>(index));
    // The count check above leaves at least one entry, so index 0 exists.
    Select(0);
    m_modified = true;
}

void CReportPage::Reset()
{
    const fs::path selected = SelectedTemplate();
    if (selected.empty()) return;
    if (ui::MessageBoxKey(this, "ids_reportres", MB_YESNO | MB_ICONINFORMATION) != IDYES) return;
    const fs::path installed = TheReportTemplateHost->InstalledTemplatePath();
    std::error_code ec;
    // With no installed template the error is set by hand, so the copy is skipped and the message
    // below is still shown.
    if (installed.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec || !fs::copy_file(installed, selected, fs::copy_options::overwrite_existing, ec))
        ShowLastErrorMessage(ec.value(), this);
}
