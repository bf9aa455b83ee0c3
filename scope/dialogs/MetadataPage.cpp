/*
 * Shows the metadata fields and, in astronomy mode, the user's FITS keywords as rows of a list,
 * and edits them in the MetadataList the page was given by reference. Fill builds rows that hold
 * an index or a number, not a copy, so CellText reads the live item for each cell while Click,
 * DoubleClick and DeleteKey change it. Rows must be filled again when an item is added or removed.
 * The two dialogs check their input in Accept and close with OK when it passes. Edits reach the
 * list at once and mark the page modified; OnApply writes the list to the profile.
 */
#include "dialogs/MetadataPage.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cwchar>

#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

// Works on a copy, since Trim changes its string: true cuts the right end, false the left. Blanks
// inside stay, so "  a b " gives "a b".
std::wstring Trimmed(const wxString& text)
{
    wxString t = text;
    t.Trim(true).Trim(false);
    return t.ToStdWstring();
}

// wcstod reports where it stopped, and the text counts as a number only if that is its end: "1.5"
// passes, "1.5x" does not. Empty text is refused first, because there the stop is the end as well.
// The value is written even when the result is false.
bool WholeReal(const std::wstring& text, double& value)
{
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    value = std::wcstod(text.c_str(), &end);
    return end && *end == L'\0';
}

// The same test as WholeReal with base 10 fixed: "010" reads as ten, and "0x10" stops at the x and
// is refused.
bool WholeInt(const std::wstring& text, long& value)
{
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    value = std::wcstol(text.c_str(), &end, 10);
    return end && *end == L'\0';
}

// A null type matches no name, so callers need not test it first.
bool Is(const wchar_t* type, const wchar_t* name) { return type && std::wcscmp(type, name) == 0; }

// The error of a check: its message, and the focus back on the control.
bool Refuse(wxWindow* dialog, int control, const char* key)
{
    if (wxWindow* w = GetDlgItem(dialog, control)) w->SetFocus();
    ui::MessageBoxKey(dialog, key, MB_ICONERROR);
    // A constant false lets a check end with a single return of Refuse.
    return false;
}

// The stretch spacer takes the free width and so pushes both buttons to the right. wxID_OK is the
// id the dialogs bind their own handler to; wxID_CANCEL is left to wxDialog, which closes without
// calling Accept.
wxBoxSizer* OkCancel(wxDialog* dialog)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    row->Add(new wxButton(dialog, wxID_OK, "OK"), 0, wxRIGHT, dialog->FromDIP(6));
    row->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"));
    return row;
}

int Run(wxDialog& dialog) { return dialog.ShowModal(); }

} // namespace

// ---- CEditDlg -------------------------------------------------------------------------------

CEditDlg::CEditDlg(wxWindow* parent, const std::wstring& value, const wchar_t* type, const wchar_t* minimum,
                   const wchar_t* maximum)
    : wxDialog(parent, wxID_ANY, "Edit"), m_value(value), m_type(type), m_minimum(minimum), m_maximum(maximum)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxTextCtrl(this, ValueEdit, value, wxDefaultPosition, FromDIP(wxSize(280, -1))), 0, wxEXPAND | wxALL,
               FromDIP(10));
    sizer->Add(OkCancel(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_EDIT");
    // The event is not skipped, so wxDialog's own OK handling does not run and a refused value
    // leaves the dialog open.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// Parses the text by the type, then tests the range, and changes m_value only when both pass. With
// a null type or an empty text neither test is made, so a value can be cleared even if it has a
// minimum.
bool CEditDlg::Accept()
{
    const std::wstring text = Trimmed(GetDlgItemText(this, ValueEdit));
    if (m_type && !text.empty()) {
        double number = 0;
        long integer = 0;
        bool reads = true;
        // Coordinates go through their own parser, told by 1 or 0 whether it reads a latitude or a
        // longitude.
        if (Is(m_type, L"latitude") || Is(m_type, L"longitude"))
            reads = ParseMetadataNumber(text, number, Is(m_type, L"latitude") ? 1 : 0);
        else if (Is(m_type, L"real"))
            reads = WholeReal(text, number);
        else if (Is(m_type, L"int")) {
            // The integer is also kept as a double, so that one range comparison below serves both
            // kinds of number.
            reads = WholeInt(text, integer);
            number = static_cast<double>(integer);
        } else {
            // A type with no parser here takes any text, and its range is not looked at.
            m_value = text;
            return true;
        }
        if (!reads) return Refuse(this, ValueEdit, "ids_inputv");
        // Either bound may be null, which leaves that side open. Both are inclusive: with "0" and
        // "100", the values 0 and 100 pass and 101 is refused.
        if (m_minimum || m_maximum) {
            const bool asInt = Is(m_type, L"int");
            // The bounds are texts and are read the way the value is: for an "int" a bound of
            // "2.5" counts as 2.
            auto bound = [asInt](const wchar_t* t) {
                return asInt ? static_cast<double>(std::wcstol(t, nullptr, 10)) : std::wcstod(t, nullptr);
            };
            if ((m_minimum && number < bound(m_minimum)) || (m_maximum && number > bound(m_maximum)))
                return Refuse(this, ValueEdit, "ids_outofrange");
        }
    }
    // The text is kept as typed apart from outer blanks, not rebuilt from the number, so "1.50"
    // keeps its last zero.
    m_value = text;
    return true;
}

// ---- CFitsAddDlg ----------------------------------------------------------------------------

CFitsAddDlg::CFitsAddDlg(wxWindow* parent, const MetadataList& list) : wxDialog(parent, wxID_ANY, "Add"), m_list(list)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    grid->Add(new wxStaticText(this, wxID_ANY, "Keyword:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxTextCtrl(this, KeywordEdit, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(200, -1))));
    // Fills the label column of the second row, so that the hint below lands under the keyword
    // edit.
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(this, wxID_ANY, "(1~8 alphabets or digits, A~Z, a~z, 0~9)"));
    grid->Add(new wxStaticText(this, wxID_ANY, "Type:"), 0, wxALIGN_CENTER_VERTICAL);
    // Accept tells the types apart by their position, 0 text, 1 real, 2 integer, so the order of
    // the entries must match it.
    auto* types = new wxChoice(this, TypeList);
    for (const char* key : {"ids_str", "ids_real", "ids_int"}) types->Append(lingrel_string(key));
    types->SetSelection(0);
    grid->Add(types);
    grid->Add(new wxStaticText(this, wxID_ANY, "Value:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxTextCtrl(this, ValueEdit, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(200, -1))));
    sizer->Add(grid, 0, wxALL, FromDIP(10));
    sizer->Add(OkCancel(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_FITSADD");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// Checks the keyword's form, then whether the list would take it, then the value. The members are
// set only after all three, so the getters never return a half-checked entry.
bool CFitsAddDlg::Accept()
{
    const std::wstring keyword = Trimmed(GetDlgItemText(this, KeywordEdit));
    // The characters are compared with plain ASCII ranges rather than with iswalnum, which could
    // accept accented letters depending on the locale.
    bool valid = !keyword.empty() && keyword.size() <= 8;
    for (wchar_t c : keyword)
        valid = valid && ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'));
    if (!valid) return Refuse(this, KeywordEdit, "ids_inputv");
    // A keyword the list would refuse says so here, instead of seeming to be taken.
    if (!m_list.CanAddFitsKeyword(keyword)) return Refuse(this, KeywordEdit, "ids_fitssame");
    const std::wstring value = Trimmed(GetDlgItemText(this, ValueEdit));
    const int type = static_cast<wxChoice*>(GetDlgItem(this, TypeList))->GetSelection();
    // These are the names CEditDlg compares with when the value is edited later; "str" has no
    // parser there, so it takes any text. No selection also ends as "str".
    const wchar_t* typeName = type == 1 ? L"real" : type == 2 ? L"int" : L"str";
    double real = 0;
    long integer = 0;
    // An empty value is accepted for each type. The parsed numbers are only a test and are
    // dropped; the text is what is kept.
    if (!value.empty() && ((type == 2 && !WholeInt(value, integer)) || (type == 1 && !WholeReal(value, real))))
        return Refuse(this, ValueEdit, "ids_inputv");
    m_keyword = MetadataList::UpperKeyword(keyword);
    m_value = value;
    m_type = typeName;
    return true;
}

// ---- the page -------------------------------------------------------------------------------

namespace {

// Holds no row data: it asks the page for each text and passes clicks and keys on to it, so the
// rows have one owner.
class MetadataListCtrl : public CListCtrlCy {
public:
    MetadataListCtrl(CMetadataPage* page, wxWindow* parent)
        : CListCtrlCy(parent, CMetadataPage::List, true), m_page(page)
    {
    }
    wxString OnGetItemText(int row, int column) const override { return m_page->CellText(row, column); }

protected:
    // Returns true when the cell has been drawn here. Cells outside the enabled column, and the
    // "-" of the add row, are left to the base class.
    bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected) override
    {
        if (column != m_page->EnabledColumn() || m_page->CellText(row, column) == "-") return false;
        // Measured when the first box is drawn and then kept, as painting comes here for each row.
        if (m_checkSize == wxSize()) m_checkSize = GetCheckBoxSize(this);
        DrawCheckBox(this, dc, CenterRectToSize(cell, m_checkSize), m_page->CellText(row, column) == "1", selected);
        return true;
    }
    void OnRowClick(int row, int column, const wxPoint&) override { m_page->Click(row, column); }
    void OnRowDoubleClick(int row, int column) override { m_page->DoubleClick(row, column); }
    // Delete counts as handled even when the page declines to remove the row.
    bool OnListKey(wxKeyEvent& event) override
    {
        if (event.GetKeyCode() != WXK_DELETE) return false;
        m_page->DeleteKey();
        return true;
    }

private:
    // Not owned; the page is also the parent window of this control.
    CMetadataPage* m_page;
    wxSize m_checkSize;
};

} // namespace

// The profile and the list are held by reference and must outlive the page.
CMetadataPage::CMetadataPage(wxWindow* parent, win::Profile& profile, MetadataList& list, bool astronomy)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_metadata(list), m_astronomy(astronomy)
{
    SetName(Title());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_list = new MetadataListCtrl(this, this);
    m_list->SetMinSize(FromDIP(wxSize(440, 300)));
    sizer->Add(m_list, 1, wxEXPAND | wxALL, FromDIP(10));
    auto* description =
        new wxStaticText(this, Description, lingrel_string(astronomy ? "ids_metadescascom" : "ids_metadescmicro"));
    sizer->Add(description, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_METADATA");
    // Wrap puts line breaks into the label as it is now, so the text must already be set.
    description->Wrap(FromDIP(440));

    // The percentages are shares of this width and add up to more than 100, so the columns
    // together are wider than the list's minimum. Unscaled, 15 percent of 434 gives 65 after
    // integer division.
    const int width = FromDIP(440) - FromDIP(6);
    struct Column {
        const char* key;
        int percent;
        CListCtrlCy::Align align;
    };
    // Both sets keep the same order; astronomy only puts the FITS column in front. CellText and
    // EnabledColumn rely on this shift by one.
    const std::vector<Column> columns = astronomy ? std::vector<Column>{{"ids_fits", 15, CListCtrlCy::AlignLeft},
                                                                        {"ids_exif", 20, CListCtrlCy::AlignLeft},
                                                                        {"ids_en", 10, CListCtrlCy::AlignCentre},
                                                                        {"ids_value", 50, CListCtrlCy::AlignLeft},
                                                                        {"ids_desc", 80, CListCtrlCy::AlignLeft}}
                                                  : std::vector<Column>{{"ids_exif", 20, CListCtrlCy::AlignLeft},
                                                                        {"ids_en", 10, CListCtrlCy::AlignCentre},
                                                                        {"ids_value", 60, CListCtrlCy::AlignLeft},
                                                                        {"ids_desc", 80, CListCtrlCy::AlignLeft}};
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_list->InsertColumn(static_cast<int>(i), lingrel_string(columns[i].key), width * columns[i].percent / 100,
                             columns[i].align);
    // The rows must exist before the columns are fitted to their texts.
    Fill();
    // Each field's name whole, however long its tag.
    m_list->FitColumnsToText();
}

wxString CMetadataPage::Title() const { return lingrel_string("ids_meta"); }

// Rebuilds the rows in the order fields, user keywords, add row. DeleteKey and DoubleClick depend
// on the add row being last.
void CMetadataPage::Fill()
{
    m_rows.clear();
    const auto& fields = m_metadata.Fields();
    // Microscope mode leaves out fields without an Exif tag, so a row's position can differ from
    // its field's index; the row therefore stores the index.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (m_astronomy || fields[i].hasExifTag) m_rows.push_back(Row{static_cast<int>(i), 0, false});
    if (m_astronomy) {
        // Keywords are numbered from 1, because 0 means that the row has none; number n is element
        // n - 1.
        for (std::size_t k = 0; k < m_metadata.Keywords().size(); ++k)
            m_rows.push_back(Row{-1, static_cast<unsigned>(k + 1), false});
        m_rows.push_back(Row{-1, 0, true});
    }
    m_list->SetItemCount(RowCount());
    m_list->RefreshAll();
}

// A row is a field, a keyword or the add row, tested in that order; the add row has no state and
// gives false.
bool CMetadataPage::RowEnabled(const Row& row) const
{
    if (row.field >= 0) return m_metadata.Fields()[static_cast<std::size_t>(row.field)].enabled;
    if (row.number > 0) return m_metadata.Keywords()[row.number - 1].enabled;
    return false;
}

// The drawn text and the check box state both come from here. A row out of range gives an empty
// text.
wxString CMetadataPage::CellText(int r, int column) const
{
    if (r < 0 || r >= RowCount()) return {};
    const Row& row = m_rows[static_cast<std::size_t>(r)];
    const int c = m_astronomy ? column : column + 1; // microscope mode has no FITS column
    auto trimmed = [](const std::wstring& s) { return Trimmed(s); };
    if (row.add) {
        if (c == 0) return wxString::Format("[%s]", lingrel_string("ids_add"));
        if (c == 4) return lingrel_string("ids_fitsadd");
        // The dash tells DrawCell to leave out the check box.
        return c == 2 ? wxString("-") : wxString();
    }
    if (c == 2) return RowEnabled(row) ? "1" : "0"; // drawn as the check box
    if (row.number > 0) {
        const FitsKeyword& k = m_metadata.Keywords()[row.number - 1];
        return c == 0 ? wxString(trimmed(k.keyword)) : c == 3 ? wxString(k.value) : wxString();
    }
    const MetadataField& f = m_metadata.Fields()[static_cast<std::size_t>(row.field)];
    switch (c) {
    case 0:
        return trimmed(f.fitsKeyword);
    case 1:
        return f.exifTag;
    case 3:
        // A field the program fills shows a marker instead of its stored value, and DoubleClick
        // will not edit it.
        return f.ProgramFilled() ? wxString::Format("[%s]", lingrel_string("ids_auto")) : wxString(f.value);
    case 4:
        return f.label.empty() ? wxString() : wxString(lingrel_string(wxString(f.label).ToStdString()));
    default:
        return {};
    }
}

// Toggles the item of a row, only in the enabled column. The set of rows stays the same, so one
// row is redrawn and Fill is not needed.
void CMetadataPage::Click(int r, int column)
{
    if (r < 0 || r >= RowCount() || column != EnabledColumn()) return;
    const Row& row = m_rows[static_cast<std::size_t>(r)];
    if (row.add) return;
    if (row.field >= 0)
        m_metadata.Fields()[static_cast<std::size_t>(row.field)].enabled = !RowEnabled(row);
    else
        m_metadata.SetKeywordEnabled(row.number, !RowEnabled(row));
    m_list->RefreshItem(r);
    m_modified = true;
}

void CMetadataPage::DoubleClick(int r, int column)
{
    if (r < 0 || r >= RowCount()) return;
    // A copy, so that nothing below depends on m_rows while a dialog runs or Fill rebuilds it.
    const Row row = m_rows[static_cast<std::size_t>(r)];
    // Tested before the column, so the add row opens its dialog from any column.
    if (m_astronomy && row.add) {
        CFitsAddDlg dialog(this, m_metadata);
        if (Run(dialog) != wxID_OK) return;
        if (!m_metadata.AddFitsKeyword(dialog.Keyword(), dialog.Value(), dialog.Type(), true)) return;
        m_modified = true;
        Fill();
        // Shows the last keyword, just above the add row: 10 fields and 3 keywords make 14 rows,
        // and row 12 is shown.
        m_list->EnsureVisible(RowCount() - 2);
        return;
    }
    if (column == EnabledColumn() || row.add) return;
    if (row.field >= 0) {
        const MetadataField& f = m_metadata.Fields()[static_cast<std::size_t>(row.field)];
        if (f.ProgramFilled()) return;
        CEditDlg dialog(this, f.value, f.valueType, f.minimum, f.maximum);
        if (Run(dialog) != wxID_OK) return;
        m_metadata.SetValue(f.key, dialog.Value().c_str());
    } else {
        const FitsKeyword& k = m_metadata.Keywords()[row.number - 1];
        // User keywords carry a type but no range, hence the two null bounds.
        CEditDlg dialog(this, k.value, k.valueType, nullptr, nullptr);
        if (Run(dialog) != wxID_OK) return;
        m_metadata.SetKeywordValue(row.number, dialog.Value().c_str());
    }
    m_list->RefreshItem(r);
    m_modified = true;
}

// Removes the one selected user keyword after a question; fields and the add row are passed over.
void CMetadataPage::DeleteKey()
{
    if (!m_astronomy || m_list->GetSelectedCount() != 1) return;
    const int r = m_list->GetFirstSelected();
    // Leaves out the first row, the add row at the end and a negative index; it also keeps r - 1
    // below from going under 0.
    if (r <= 0 || r >= RowCount() - 1) return;
    const Row row = m_rows[static_cast<std::size_t>(r)];
    // Field rows have number 0 and stop here, so only user keywords can be deleted.
    if (row.number < 1 || row.number > 254) return;
    if (ui::MessageBoxKey(this, "ids_deleteitem", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    m_metadata.RemoveFitsKeyword(row.number);
    // Keywords are numbered by position, so those behind the removed one need new numbers in their
    // rows.
    Fill();
    m_list->ClearSelection();
    m_list->EnsureVisible(r - 1);
    m_modified = true;
}

// The live list already holds the edits; this writes both of its parts to the profile and then
// clears the flag.
bool CMetadataPage::OnApply()
{
    m_metadata.SaveFields(m_profile);
    m_metadata.SaveFitsKeywords(m_profile);
    m_modified = false;
    return true;
}
