/*
 * Edits a private copy of the target list in a two-column list control. Each button's handler asks
 * its question, if it has one, and passes the answer to a method that changes m_targets, marks the
 * page modified and calls Fill to rebuild the rows. The vector is the truth and the rows only
 * mirror it, with the row number as the index into it. Nothing reaches the rest of the program
 * until OnApply hands the list to the sheet's host.
 */
#include "dialogs/TargetPage.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <algorithm>

#include "dialogs/PreferencesSheet.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NameDlg.h"

namespace {
constexpr const char* TargetFilter = "Target Files (*.tgt)|*.tgt|All Files (*.*)|*.*";
}

CTargetPage::CTargetPage(wxWindow* parent, const TargetList& targets) : wxPanel(parent, wxID_ANY), m_targets(targets)
{
    SetName(lingrel_string("ids_target"));
    m_list = new wxListCtrl(this, List, wxDefaultPosition, FromDIP(wxSize(320, 240)),
                            wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
    const int index = FromDIP(50);
    m_list->AppendColumn(lingrel_string("ids_index"), wxLIST_FORMAT_LEFT, index);
    // The name column takes what the index column, a scroll bar and a small margin leave free, but
    // at least 60 units, so that no horizontal scroll bar is needed at the start.
    m_list->AppendColumn(lingrel_string("ids_name"), wxLIST_FORMAT_LEFT,
                         std::max(FromDIP(60), m_list->GetClientSize().x - index -
                                                   wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) - FromDIP(8)));
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    const struct {
        int id;
        const char* label;
    } labels[] = {{AddButton, "Add..."}, {RemoveButton, "Remove"},    {UpButton, "Up"},
                  {DownButton, "Down"},  {ImportButton, "Import..."}, {ExportButton, "Export..."}};
    for (const auto& b : labels) buttons->Add(new wxButton(this, b.id, b.label), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_list, 1, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_TARGET");
    Fit();
    // Comes after the buttons are made, because Fill ends by setting their enabled state.
    Fill(-1);
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            CNameDlg dialog(this, wxString(), 128);
            dialog.SetTitle(lingrel_string("ids_target"));
            if (dialog.ShowModal() == wxID_OK) AddName(dialog.Name());
        },
        AddButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); }, RemoveButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Move(-1); }, UpButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Move(1); }, DownButton);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            wxFileDialog dialog(this, wxString(), wxString(), wxString(), TargetFilter, wxFD_OPEN);
            if (dialog.ShowModal() == wxID_OK) ImportFrom(dialog.GetPath().utf8_string());
        },
        ImportButton);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            wxFileDialog dialog(this, wxString(), wxString(), wxString(), TargetFilter,
                                wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            if (dialog.ShowModal() != wxID_OK) return;
            wxString path = dialog.GetPath();
            // The extension is added only under the target filter: "list" becomes "list.tgt",
            // "LIST.TGT" stays, and under the all-files filter the name is left as typed.
            if (dialog.GetFilterIndex() == 0 && !path.Lower().EndsWith(".tgt")) path += ".tgt";
            ExportTo(path.utf8_string());
        },
        ExportButton);
}

// The list allows several rows to be selected. Anything but exactly one gives -1, which Move and
// RemoveSelected take as nothing to do.
int CTargetPage::Selected() const
{
    if (m_list->GetSelectedItemCount() != 1) return -1;
    return static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void CTargetPage::UpdateButtons()
{
    const bool one = m_list->GetSelectedItemCount() == 1;
    EnableDlgItem(this, RemoveButton, one);
    // The position of the row is not looked at: Up stays enabled on the first row, and Move
    // ignores the step past the end.
    EnableDlgItem(this, UpButton, one && m_targets.size() >= 2);
    EnableDlgItem(this, DownButton, one && m_targets.size() >= 2);
}

// Rebuilds the rows from m_targets. The old selection goes with the rows, so a caller passes the
// row to select, or -1 for none. The index column counts from 1.
void CTargetPage::Fill(int selected)
{
    m_list->DeleteAllItems();
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        const long row = m_list->InsertItem(static_cast<long>(i), wxString::Format("%u", unsigned(i + 1)));
        m_list->SetItem(row, 1, wxString(m_targets[i]));
    }
    if (selected >= 0 && selected < m_list->GetItemCount()) {
        m_list->SetItemState(selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->EnsureVisible(selected);
    }
    UpdateButtons();
}

void CTargetPage::AddName(const wxString& typed)
{
    // A target becomes a folder of captures: a name that cannot be one is refused.
    const std::wstring name = CheckedTargetName(typed.ToStdWstring());
    if (name.empty()) {
        ui::MessageBoxKey(this, "ids_filenr", MB_ICONINFORMATION);
        return;
    }
    // Compares the checked name and not the typed text, and exactly, so names that differ in case
    // count as different.
    const auto same = std::find(m_targets.begin(), m_targets.end(), name);
    if (same != m_targets.end()) {
        ui::MessageBox(this, wxString::Format(wxString(lingrel_string("ids_sametarget")), wxString(*same)), wxString(),
                       MB_ICONINFORMATION);
        return;
    }
    m_targets.push_back(name);
    m_modified = true;
    Fill(-1);
}

void CTargetPage::Move(int step)
{
    const int row = Selected();
    const int other = row + step;
    // With no selection row is -1, and a step of 1 would give the valid index 0, so row needs its
    // own test. Row 2 moved by -1 swaps with row 1, and Fill(1) keeps the moved target selected.
    if (row < 0 || other < 0 || other >= static_cast<int>(m_targets.size())) return;
    std::swap(m_targets[static_cast<std::size_t>(row)], m_targets[static_cast<std::size_t>(other)]);
    m_modified = true;
    Fill(other);
}

void CTargetPage::RemoveSelected()
{
    const int row = Selected();
    if (row < 0 || row >= static_cast<int>(m_targets.size())) return;
    m_targets.erase(m_targets.begin() + row);
    m_modified = true;
    Fill(-1);
}

bool CTargetPage::ImportFrom(const std::string& path)
{
    // Read into a local list, so a file that fails to load leaves the current targets and the
    // modified flag as they were.
    TargetList read;
    if (!LoadTargetFile(path, read)) return false;
    m_targets = std::move(read);
    m_modified = true;
    Fill(-1);
    return true;
}

bool CTargetPage::ExportTo(const std::string& path) const { return SaveTargetFile(path, m_targets); }

bool CTargetPage::OnApply()
{
    ThePreferencesSheetHost->ApplyTargets(m_targets);
    m_modified = false;
    return true;
}
