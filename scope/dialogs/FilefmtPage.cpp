/*
 * Shows a table of file types in a list and lets the user switch the browse flag of each row and
 * open save options for one selected row. The page copies the table it is given and seeds the
 * list's own switches from it, so clicks change just the list's copy and mark the page modified.
 * OnApply hands the switches to the preferences host and then brings the table into line.
 * Selection changes travel from the list back to the page, which enables or disables the options
 * button. Table and switches are matched by index, so both must keep the same length and order.
 */
#include "dialogs/FilefmtPage.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "dialogs/PreferencesSheet.h"
#include "dialogs/SaveDlg.h"
#include "graviel/Graviel.h"
#include "graviel/IoptDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/ScreenDpi.h"
#include "view/ImageWindows.h"
#include "win/Profile.h"

// ---- CFmtListCtrl ---------------------------------------------------------------------------

CFmtListCtrl::CFmtListCtrl(CFilefmtPage* page, wxWindow* parent)
    : CListCtrlCy(parent, CFilefmtPage::List, true), m_page(page)
{
}

// If two rows share an extension, the second shows the format texts of the first; column 0 still
// comes from the row itself. Column 3 yields an empty text because DrawCell paints it.
wxString CFmtListCtrl::OnGetItemText(int row, int column) const
{
    const auto& table = m_page->Table();
    if (row < 0 || row >= static_cast<int>(table.size())) return {};
    const FileTypeRow& r = table[static_cast<std::size_t>(row)];
    if (column == 0) return r.extension;
    // The texts of the first row with that extension.
    for (const FileTypeRow& first : table)
        if (first.extension == r.extension) return column == 1 ? first.format : column == 2 ? first.second : wxString();
    return {};
}

// Uses the same centring as DrawCell, so a click is tested against the box as painted. Being
// const, it can't store the size and measures it anew until the first paint has cached it.
wxRect CFmtListCtrl::CheckBoxRect(int row) const
{
    const wxSize size = m_checkSize == wxSize() ? GetCheckBoxSize(const_cast<CFmtListCtrl*>(this)) : m_checkSize;
    return CenterRectToSize(GetCellRect(row, 3), size);
}

bool CFmtListCtrl::DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected)
{
    if (column != 3) return false;
    if (m_checkSize == wxSize()) m_checkSize = GetCheckBoxSize(this);
    // A row without a switch is drawn unchecked instead of reading past the vector.
    const bool on = row < static_cast<int>(switches.size()) && switches[static_cast<std::size_t>(row)] == 1;
    DrawCheckBox(this, dc, CenterRectToSize(cell, m_checkSize), on, selected);
    return true;
}

void CFmtListCtrl::OnRowClick(int row, int, const wxPoint& areaPoint)
{
    if (row < 0 || row >= static_cast<int>(switches.size()) || !CheckBoxRect(row).Contains(areaPoint)) return;
    int& value = switches[static_cast<std::size_t>(row)];
    // Any value other than 1 counts as off, as in DrawCell: 1 becomes 0, while 0 or 2 becomes 1.
    value = value == 1 ? 0 : 1;
    m_page->SetModified();
    RefreshItem(row);
}

void CFmtListCtrl::OnSelectionChanged() { m_page->UpdateOptions(); }

// ---- CFilefmtPage ---------------------------------------------------------------------------

CFilefmtPage::CFilefmtPage(wxWindow* parent, win::Profile& profile, bool astronomy,
                           const std::vector<FileTypeRow>& table)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_astronomy(astronomy), m_table(table)
{
    SetName(Title());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_list = new CFmtListCtrl(this, this);
    m_list->InsertColumn(0, lingrel_string("ids_filefmtcol0"), ScaleByDpiX(90), CListCtrlCy::AlignLeft);
    m_list->InsertColumn(1, lingrel_string("ids_format"), ScaleByDpiX(180), CListCtrlCy::AlignLeft);
    m_list->InsertColumn(2, lingrel_string("ids_filefmtcol2"), ScaleByDpiX(80), CListCtrlCy::AlignLeft);
    m_list->InsertColumn(3, lingrel_string("ids_browse"), ScaleByDpiX(48), CListCtrlCy::AlignCentre);
    // Filled before the item count is set, so that each row has its switch once the list has rows.
    for (const FileTypeRow& r : m_table) m_list->switches.push_back(r.browse);
    m_list->SetItemCount(static_cast<int>(m_table.size()));
    // Every name and title whole, in any language: the list grows to its columns.
    m_list->SizeToColumns(FromDIP(wxSize(420, 320)));
    sizer->Add(m_list, 1, wxEXPAND | wxALL, FromDIP(10));
    auto* options = new wxButton(this, OptionsButton, "Options...");
    sizer->Add(options, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_FILEFMT");
    // Stays disabled until a selection change makes UpdateOptions run.
    options->Disable();
    options->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenOptions(); });
}

wxString CFilefmtPage::Title() const { return lingrel_string("ids_file"); }

// The comparisons are exact and case-sensitive. "lyr" in astronomy mode, or "fit" outside it,
// falls through to the general format lookup.
bool CFilefmtPage::HasOptions(const std::wstring& extension) const
{
    if (m_astronomy && (extension == L"fit" || extension == L"fits")) return true;
    if (!m_astronomy && extension == L"lyr") return true;
    const int format = FindFormatByExtension(extension.c_str());
    return format >= 0 && iopt_bDlg(format) != 0;
}

bool CFilefmtPage::OptionsOffered() const
{
    if (m_list->GetSelectedCount() != 1) return false;
    const int row = m_list->GetFirstSelected();
    // Rows past 127 get no options even when the table is longer: row 128 of 200 is refused.
    if (row < 0 || row > 127 || row >= static_cast<int>(m_table.size())) return false;
    const std::wstring& extension = m_table[static_cast<std::size_t>(row)].extension;
    return !extension.empty() && HasOptions(extension);
}

// Finds the button by its id, so it may run only after the constructor has created it.
void CFilefmtPage::UpdateOptions() { FindWindow(OptionsButton)->Enable(OptionsOffered()); }

void CFilefmtPage::OpenOptions()
{
    if (m_list->GetSelectedCount() != 1) return;
    const int row = m_list->GetFirstSelected();
    if (row < 0 || row > 127 || row >= static_cast<int>(m_table.size())) return;
    const std::wstring& extension = m_table[static_cast<std::size_t>(row)].extension;
    if (extension.empty()) return;
    // These branches must stay in step with HasOptions, or the button would be enabled for a type
    // that opens a different dialog.
    if (m_astronomy && (extension == L"fit" || extension == L"fits")) {
        CFitsDlg dialog(true, 16, this, m_profile);
        dialog.ShowModal();
    } else if (!m_astronomy && extension == L"lyr") {
        CLyrDlg dialog(true, this, m_profile);
        dialog.ShowModal();
    } else {
        const int format = FindFormatByExtension(extension.c_str());
        if (format < 0) return;
        GravielOptions current{};
        // The format's defaults are loaded first, as the dialog is handed them as its current
        // values.
        iopt_get_default(&current, format);
        iopt_Dlg(format, this, IOPT_MODE_DEFAULTS, current);
    }
}

bool CFilefmtPage::OnApply()
{
    ThePreferencesSheetHost->FileTypesApplied(m_list->switches);
    // Indexes the switches by table row without a check, relying on the equal lengths set up in
    // the constructor.
    for (std::size_t i = 0; i < m_table.size(); ++i) m_table[i].browse = m_list->switches[i];
    m_modified = false;
    return true;
}
