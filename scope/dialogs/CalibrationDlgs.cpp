/*
 * Keeps a table of named magnifications and works out new ones from a line laid over a picture.
 * The list dialog changes a private copy of the table, while the entry editor writes straight into
 * the table it is handed, once its checks have passed. The calibration dialog is modeless: the
 * view hands it a line, and line, length, unit and name changes run through one calculation that
 * also switches OK and Apply. OK adds an entry to the host's table and, where the view's mode
 * holds a resolution, sets it there too. Its ways out meet in one routine that detaches it from
 * the view before destroying it.
 */
#include "dialogs/CalibrationDlgs.h"

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <malloc.h>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "dialogs/DialogParts.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "ui/ListCtrlCy.h"
#include "ui/MessageBox.h"
#include "view/ViewInteraction.h"

win::HostRef<CalibrationHost> TheCalibrationHost("CalibrationHost");

// Gives a malloc copy that the caller has to free. A size of 0 means the length is asked of the
// allocator, so the pointer must then be the start of a malloc block, and the copy may be longer
// than what was first requested. The result is null for a null block, a length that stays 0 or a
// failed allocation.
void* DuplicateHeapBlock(const void* block, std::size_t size)
{
    if (!block) return nullptr;
    if (size == 0) size = malloc_usable_size(const_cast<void*>(block));
    if (size == 0) return nullptr;
    void* copy = std::malloc(size);
    if (copy) std::memcpy(copy, block, size);
    return copy;
}

// Includes the SER mode, which TakesResolution further down leaves out.
bool IsStillViewMode(int viewMode)
{
    return viewMode == ViewModeImage || viewMode == ViewModeSer || viewMode == ViewModeStitch ||
           viewMode == ViewModeEdf;
}

// Gives plain numbers one spelling, so that "10", " 10x " and "10X" end up as the same name "10X".
// Other texts, such as "oil 10x", are only trimmed, because what stands before the x is not a
// number.
std::wstring NormalizeMagnificationName(const std::wstring& typed)
{
    const std::wstring text = TrimmedText(typed);
    double value = 0;
    if (ParseWholeNumber(text, value)) return text + L"X";
    // The length test keeps a lone "x" from being treated as a number with its suffix.
    if (text.size() >= 2 && text.back() == L'x' && ParseWholeNumber(text.substr(0, text.size() - 1), value))
        return text.substr(0, text.size() - 1) + L"X";
    return text;
}

// A chosen row takes precedence over the text in the edit field. Without a combo box the name is
// empty, which NameProblem refuses.
std::wstring ReadMagnificationName(wxComboBox* combo)
{
    if (!combo) return {};
    const int selected = combo->GetSelection();
    const wxString text = selected != wxNOT_FOUND ? combo->GetString(selected) : combo->GetValue();
    return NormalizeMagnificationName(text.ToStdWstring());
}

// Falls back to the key when the entry has no abbreviation of its own. An index outside the table
// gives an empty text instead of reading past the array.
std::wstring UnitDisplayAbbreviation(int unit)
{
    if (unit < 0 || unit >= UnitSlotCount) return {};
    const UnitEntry& e = UnitTable[unit];
    return U16ToWide(e.abbreviation[0] ? e.abbreviation : e.abbreviationKey, 16);
}

// Row i of the choice stands for unit i + 1, because slot 0 is skipped; the dialogs rely on this
// when they turn a selection into a unit. Filling stops at the first unused slot, so used units
// must lie without gaps to be offered. Returns the number of rows added.
int FillLengthUnits(wxChoice* choice)
{
    choice->Clear();
    const std::wstring format = CheckedFormatString("ids_unitandabbr", L"ss", L"%s (%s)");
    int count = 0;
    for (int unit = 1; unit < UnitSlotCount && UnitTable[unit].used; ++unit, ++count)
        choice->Append(wxString::Format(wxString(format), wxString(U16ToWide(UnitTable[unit].name, 64)),
                                        wxString(UnitDisplayAbbreviation(unit))));
    return count;
}

namespace {

const wchar_t* const PresetNames[] = {L"4X", L"10X", L"20X", L"40X", L"100X"};

// The style leaves the edit field writable, so the presets are suggestions and other names can be
// typed.
wxComboBox* MakeNameBox(wxWindow* parent)
{
    auto* box =
        new wxComboBox(parent, IDC_CAL_NAME, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    for (const wchar_t* name : PresetNames) box->Append(name);
    return box;
}

std::wstring ResolutionText(double value) { return FormatWide(ValueFormat(0), value); }

// Ignores case, so "Oil" and "OIL" count as the same name. The row given as except is passed over,
// which lets an entry keep its own name while being edited; -1 exempts no row.
bool NameTaken(const MagnificationRecords& table, const std::wstring& name, int except)
{
    const int count = table.Count();
    for (int i = 0; i < count; ++i)
        if (i != except && wxString(U16ToWide(table.entries[i].name, 32)).IsSameAs(wxString(name), false)) return true;
    return false;
}

// 0: fine; else the key of the name's message.
const char* NameProblem(const MagnificationRecords* table, const std::wstring& name, int except)
{
    // The name field has 32 units including the terminating zero, so 31 characters are the longest
    // that fit.
    if (name.empty() || name.size() >= 32) return "ids_calibratedlgmagnification";
    // Without a table there is nothing to clash with, and just the length is checked.
    if (table && NameTaken(*table, name, except)) return "ids_calibratedlgmagnificationexists";
    return nullptr;
}

wxString NameMessage(const char* key, const std::wstring& name)
{
    // The message about an existing name is the one with a place for the name; the other text is
    // shown as it stands.
    if (std::strcmp(key, "ids_calibratedlgmagnificationexists") != 0) return lingrel_string(key);
    return wxString::Format(wxString(CheckedFormatString(key, L"s", L"The magnification \"%s\" already exists.")),
                            wxString(name));
}

// The calibration picture: a measured line with its two end marks (no text, so one picture
// serves every language).
wxBitmap CalibrationPicture(wxWindow* window)
{
    const wxSize size = window->FromDIP(wxSize(120, 60));
    wxBitmap bitmap(size);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // The marks keep an eighth of the width free on both sides: at 120 by 60 the line runs from 15
    // to 105 at height 30.
    const int y = size.y / 2, left = size.x / 8, right = size.x - size.x / 8;
    dc.SetPen(wxPen(wxColour(255, 0, 0), 2));
    dc.DrawLine(left, y, right, y);
    dc.SetPen(wxPen(wxColour(255, 0, 0), 1, wxPENSTYLE_DOT));
    dc.DrawLine(left, 4, left, size.y - 4);
    dc.DrawLine(right, 4, right, size.y - 4);
    // The bitmap must be released from the drawing context before it is handed on for use
    // elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

} // namespace

// ---- the list -------------------------------------------------------------------------------

class MagList : public CListCtrlCy {
public:
    explicit MagList(CMagDlg* dialog) : CListCtrlCy(dialog, IDC_MAG_LIST, true), m_dialog(dialog) {}
    // The list stores no texts and asks for them here, straight from the dialog's table. After an
    // edit a repaint is therefore enough, but a change in the number of entries must go through
    // Fill, so that no row is requested beyond the table's end.
    wxString OnGetItemText(int row, int column) const override
    {
        const MagnificationEntry& e = m_dialog->m_table->entries[row];
        return column == 0 ? wxString(U16ToWide(e.name, 32)) : wxString(ResolutionText(e.resolution));
    }

protected:
    void OnSelectionChanged() override { m_dialog->UpdateListButtons(); }
    void OnRowDoubleClick(int, int) override { m_dialog->EditSelected(); }

private:
    CMagDlg* m_dialog;
};

// Copies the table, so the one passed in stays as it was whatever is done here. The current index
// is kept in step with deletions and moves, and becomes -1 when its entry is gone.
CMagDlg::CMagDlg(wxWindow* parent, const MagnificationRecords& table, int current)
    : wxDialog(parent, wxID_ANY, "Magnification", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_table(std::make_unique<MagnificationRecords>(table)), m_current(current)
{
    m_list = new MagList(this);
    m_list->SetMinSize(FromDIP(wxSize(300, 220)));
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxButton(this, wxID_OK, "OK"), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    top->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND);
    auto* bottom = new wxBoxSizer(wxVERTICAL);
    const struct {
        int id;
        const char* label;
    } buttons[] = {{IDC_MAG_EDIT, "&Edit..."},    {IDC_MAG_DELETE, "&Delete"}, {IDC_MAG_CLEARALL, "&Clear All"},
                   {IDC_MAG_UP, "&Up"},           {IDC_MAG_DOWN, "Do&wn"},     {IDC_MAG_IMPORT, "&Import..."},
                   {IDC_MAG_EXPORT, "E&xport..."}};
    for (const auto& b : buttons) bottom->Add(new wxButton(this, b.id, b.label), 0, wxEXPAND | wxTOP, FromDIP(4));
    // OK and Cancel stay at the top right, the other buttons at the bottom right.
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(top);
    side->AddStretchSpacer();
    side->Add(bottom);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_list, 1, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(side, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_MAG");

    // Leaves room for the vertical scroll bar, so that its appearance does not cover the columns.
    // A width of 300 is split into 120 and 180, while 200, being under 240, is split into two
    // halves of 100.
    const int w = m_list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) - 6;
    m_list->InsertColumn(0, lingrel_string("ids_name"), w < 240 ? w / 2 : 120, CListCtrlCy::AlignLeft);
    m_list->InsertColumn(1, lingrel_string("ids_res"), w < 240 ? w / 2 : w - 120, CListCtrlCy::AlignCentre);
    for (int id : {IDC_MAG_DELETE, IDC_MAG_UP, IDC_MAG_DOWN, IDC_MAG_EDIT}) EnableDlgItem(this, id, FALSE);
    Fill();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EditSelected(); }, IDC_MAG_EDIT);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteSelected(); }, IDC_MAG_DELETE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MoveSelected(-1); }, IDC_MAG_UP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { MoveSelected(1); }, IDC_MAG_DOWN);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ClearAll(); }, IDC_MAG_CLEARALL);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // An empty list has nothing to lose, so the question is skipped for it.
            if (m_table->Count() > 0 && ui::MessageBoxKey(this, "ids_magimport", MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            wxFileDialog dialog(this, wxString(), wxString(), wxString(), MagnificationFilter, wxFD_OPEN);
            if (dialog.ShowModal() == wxID_OK) ImportFrom(dialog.GetPath().utf8_string());
        },
        IDC_MAG_IMPORT);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            wxFileDialog dialog(this, wxString(), wxString(), wxString(ApplicationName), MagnificationFilter,
                                wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            if (dialog.ShowModal() != wxID_OK) return;
            wxString path = dialog.GetPath();
            // The ending is compared in lower case, so "a.MAGN" stays as typed and "a" becomes
            // "a.magn". With another filter chosen the path is left alone.
            if (dialog.GetFilterIndex() == 0 && !path.Lower().EndsWith(".magn")) path += ".magn";
            ExportTo(path.utf8_string());
        },
        IDC_MAG_EXPORT);
}

CMagDlg::~CMagDlg() = default;

// Gives -1 both for no selection and for several rows, so the commands for a single entry do
// nothing in either case.
int CMagDlg::Selected() const { return m_list->GetSelectedCount() == 1 ? m_list->GetFirstSelected() : -1; }

// A row outside the list, such as -1, just clears the selection. The buttons are brought up to
// date either way.
void CMagDlg::Select(int row)
{
    m_list->ClearSelection();
    if (row >= 0 && row < m_list->GetItemCount()) {
        m_list->SelectItem(row);
        m_list->EnsureVisible(row);
    }
    UpdateListButtons();
}

// Brings the list and buttons back in line with the table after entries were removed, moved or
// loaded. It drops the selection, so a caller that wants a row kept must select it afterwards, as
// MoveSelected does.
void CMagDlg::Fill()
{
    m_list->ClearSelection();
    m_list->SetItemCount(m_table->Count());
    m_list->RefreshAll();
    UpdateButtons();
    UpdateListButtons();
}

void CMagDlg::UpdateButtons()
{
    const bool any = m_table->Count() > 0;
    EnableDlgItem(this, IDC_MAG_EXPORT, any);
    // Goes by the rows of the list rather than the table, so the item count must be set before
    // this runs.
    EnableDlgItem(this, IDC_MAG_CLEARALL, m_list->GetItemCount() > 0);
}

// Up and Down go off at the ends: with three rows, row 0 allows Down only, row 1 both and row 2 Up
// only. With no single row selected all four buttons are off.
void CMagDlg::UpdateListButtons()
{
    const int row = Selected(), rows = m_list->GetItemCount();
    EnableDlgItem(this, IDC_MAG_DELETE, row >= 0);
    EnableDlgItem(this, IDC_MAG_EDIT, row >= 0);
    EnableDlgItem(this, IDC_MAG_UP, row >= 0 && rows >= 2 && row > 0);
    EnableDlgItem(this, IDC_MAG_DOWN, row >= 0 && rows >= 2 && row < rows - 1);
}

// The editor works on this dialog's copy and changes the row in place, so repainting that one row
// is enough.
void CMagDlg::EditSelected()
{
    const int row = Selected();
    if (row < 0) return;
    CMagEditDlg dialog(this, *m_table, row);
    if (dialog.ShowModal() == wxID_OK) m_list->RefreshItem(row);
}

// Closes the gap in the table and adjusts the current index. With 5 as current, deleting row 3
// makes it 4, deleting row 5 makes it -1, and deleting row 7 leaves it.
void CMagDlg::DeleteSelected()
{
    const int row = Selected();
    if (row < 0 || ui::MessageBoxKey(this, "ids_deleteitem", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    MagnificationEntry* e = m_table->entries;
    // Nothing follows the last row, so blanking its two texts is enough; its resolution stays in
    // the slot.
    if (row == m_list->GetItemCount() - 1) {
        e[row].name[0] = 0;
        e[row].unit[0] = 0;
    } else {
        // Source and target overlap, which memmove allows and memcpy does not. The shift covers
        // the table up to its capacity, so the last slot would remain as a double of the one
        // before it and has its texts blanked.
        std::memmove(&e[row], &e[row + 1], sizeof(MagnificationEntry) * (MagnificationRecords::Capacity - 1 - row));
        MagnificationEntry& last = e[MagnificationRecords::Capacity - 1];
        last.name[0] = 0;
        last.unit[0] = 0;
    }
    // The current index keeps naming the same calibration.
    if (m_current == row)
        m_current = -1;
    else if (m_current > row)
        --m_current;
    Fill();
}

// Swaps the row with its neighbour, and the current index follows its entry. If row 2 moves up, a
// current index of 2 becomes 1 and one of 1 becomes 2. A step past either end is ignored.
void CMagDlg::MoveSelected(int step)
{
    const int row = Selected(), other = row + step, count = m_table->Count();
    if (row < 0 || other < 0 || other >= count) return;
    std::swap(m_table->entries[row], m_table->entries[other]);
    if (m_current == row)
        m_current = other;
    else if (m_current == other)
        m_current = row;
    Fill();
    // Fill has cleared the selection, so the moved entry is selected again at its new place, and a
    // further press moves the same entry on.
    Select(other);
    m_list->SetFocus();
}

void CMagDlg::ClearAll()
{
    if (ui::MessageBoxKey(this, "ids_deleteallitem", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Clears the slots beyond the used entries as well, so no remains of deleted ones are left.
    std::memset(static_cast<void*>(m_table.get()), 0, sizeof(MagnificationRecords));
    m_current = -1;
    Fill();
}

void CMagDlg::ImportFrom(const std::string& path)
{
    int scratch = -1;
    LoadMagnificationFile(*m_table, scratch, path);
    // The old index referred to the table before loading. The index received from the loader goes
    // into a scratch variable and is dropped.
    m_current = -1;
    Fill();
}

bool CMagDlg::ExportTo(const std::string& path) const { return SaveMagnificationFile(*m_table, 0, path); }

// ---- the entry editor -------------------------------------------------------------------

CMagEditDlg::CMagEditDlg(wxWindow* parent, MagnificationRecords& table, int index)
    : wxDialog(parent, wxID_ANY, "Edit"), m_table(table), m_index(index)
{
    // Edits a row that already exists in the caller's table. The reference is kept for Accept, so
    // the table must outlive this dialog.
    const MagnificationEntry& e = table.entries[index];
    auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(8, 6)));
    grid->Add(new wxStaticText(this, wxID_ANY, "Magnification:"), 0, wxALIGN_CENTER_VERTICAL);
    wxComboBox* name = MakeNameBox(this);
    name->SetValue(wxString(U16ToWide(e.name, 32)));
    grid->Add(name, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Resolution:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxTextCtrl(this, IDC_CAL_RESOLUTION, wxString(ResolutionText(e.resolution))), 1);
    row->Add(new wxStaticText(this, wxID_ANY, "Pixel/Meter"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(4));
    grid->Add(row, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Unit:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* unit = new wxChoice(this, IDC_CAL_UNIT);
    grid->Add(unit, 1, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_CALIBRATE");
    const int units = FillLengthUnits(unit);
    // An entry stores its unit as an abbreviation, not as an index, so the row is found by
    // comparing texts. Without a match nothing is selected, and Accept then asks for a choice.
    const std::wstring stored = U16ToWide(e.unit, 16);
    for (int i = 0; i < units; ++i)
        if (UnitDisplayAbbreviation(i + 1) == stored) {
            unit->SetSelection(i);
            break;
        }
    EndOnAccept(this, [this] { return Accept(); });
}

// Checks the name, unit and resolution in turn and writes after the last check has passed, so a
// refused input leaves the entry as it was. Returning false keeps the dialog open with the focus
// on the field concerned.
bool CMagEditDlg::Accept()
{
    auto* nameBox = dynamic_cast<wxComboBox*>(GetDlgItem(this, IDC_CAL_NAME));
    const std::wstring name = ReadMagnificationName(nameBox);
    // Passing the entry's own index keeps an unchanged name from counting as a duplicate.
    if (const char* key = NameProblem(&m_table, name, m_index)) {
        nameBox->SetFocus();
        ui::MessageBox(this, NameMessage(key, name), wxString(), MB_ICONERROR);
        return false;
    }
    auto* unit = dynamic_cast<wxChoice*>(GetDlgItem(this, IDC_CAL_UNIT));
    if (unit->GetSelection() == wxNOT_FOUND) {
        unit->SetFocus();
        return false;
    }
    wxWindow* edit = GetDlgItem(this, IDC_CAL_RESOLUTION);
    double value = 0;
    if (!ParseWholeNumber(TrimmedText(GetDlgItemText(this, IDC_CAL_RESOLUTION).ToStdWstring()), value)) {
        edit->SetFocus();
        ui::MessageBoxKey(this, "ids_inputv", MB_ICONERROR);
        return false;
    }
    // The limits themselves are refused too, as in the calibration dialog's Recompute.
    if (value >= FloatMax || value <= FloatMin) {
        edit->SetFocus();
        ui::MessageBoxKey(this, "ids_outofrange", MB_ICONERROR);
        return false;
    }
    MagnificationEntry& e = m_table.entries[m_index];
    // The number is in pixels per meter whichever unit is picked, so a new unit changes the stored
    // abbreviation and does not convert the value.
    e.resolution = value;
    const std::wstring abbreviation = UnitDisplayAbbreviation(unit->GetSelection() + 1);
    WideToU16(abbreviation, e.unit, 16);
    WideToU16(name, e.name, 32);
    return true;
}

// ---- the end-point button ---------------------------------------------------------------

CMFCMenuButtonCalibrate::CMFCMenuButtonCalibrate(wxWindow* parent, int id, const wxString& label)
    : wxButton(parent, id, label)
{
    Bind(wxEVT_BUTTON, &CMFCMenuButtonCalibrate::OnShowMenu, this);
}

// Built anew for each press, so the check marks show the end-point style in force at that moment.
std::unique_ptr<wxMenu> CMFCMenuButtonCalibrate::BuildMenu() const
{
    auto menu = std::make_unique<wxMenu>();
    menu->AppendCheckItem(cmd::EndPointNormal, "&Normal");
    menu->AppendCheckItem(cmd::EndPointHStyle, "&H Style");
    lingrel_menu(menu.get());
    menu->Check(cmd::EndPointHStyle, ViewDrawing.endPoint == 1);
    menu->Check(cmd::EndPointNormal, ViewDrawing.endPoint == 0);
    return menu;
}

void CMFCMenuButtonCalibrate::OnShowMenu(wxCommandEvent&)
{
    std::unique_ptr<wxMenu> menu = BuildMenu();
    // Opens the menu along the button's lower edge and waits for the choice. Dismissing it gives
    // wxID_NONE, and then the callback is not run.
    const int command = GetPopupMenuSelectionFromUser(*menu, wxPoint(0, GetSize().y));
    if (command != wxID_NONE && chosen) chosen(command);
}

// ---- the calibration dialog -------------------------------------------------------------

namespace {
// Image, live stitching and EDF pictures hold a resolution of their own.
bool TakesResolution(int mode) { return mode == ViewModeImage || mode == ViewModeStitch || mode == ViewModeEdf; }
} // namespace

// Builds the dialog and shows it at once without blocking. It belongs to no caller's scope: End
// destroys it, so it has to be created with new.
CCalibrateDlg::CCalibrateDlg(CScopeView* view)
    : wxDialog(view, wxID_ANY, "Calibrate", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE), m_view(view)
{
    // The handle is what the view keeps; FromHandle uses this pointer to get back to the dialog.
    m_handle.dialog = this;
    auto* grid = new wxFlexGridSizer(3, FromDIP(wxSize(8, 6)));
    grid->AddGrowableCol(1);
    auto label = [&](const char* text) {
        grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    };
    label("Magnification:");
    m_nameBox = MakeNameBox(this);
    grid->Add(m_nameBox, 1, wxEXPAND);
    // The grid has three columns, so a row with two controls needs a filler, or the next label
    // would slide up into its third cell.
    grid->AddSpacer(0);
    label("Actual Length:");
    grid->Add(new wxTextCtrl(this, IDC_CAL_LENGTH, wxString(), wxDefaultPosition, FromDIP(wxSize(140, -1))), 1,
              wxEXPAND);
    m_unit = new wxChoice(this, IDC_CAL_UNIT);
    grid->Add(m_unit, 0, wxEXPAND);
    label("Pixel:");
    grid->Add(new wxTextCtrl(this, IDC_CAL_PIXELS, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY), 1,
              wxEXPAND);
    grid->AddSpacer(0);
    label("Resolution:");
    grid->Add(new wxTextCtrl(this, IDC_CAL_RESOLUTION, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY), 1,
              wxEXPAND);
    label("Pixel/Meter");
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    m_endPoint = new CMFCMenuButtonCalibrate(this, IDC_CAL_ENDPOINT, "End Point");
    buttons->Add(m_endPoint, 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    buttons->Add(new wxButton(this, IDC_CAL_APPLY, "&Apply"), 0, wxEXPAND);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(grid, 0, wxEXPAND);
    left->Add(new wxStaticBitmap(this, IDC_CAL_PICTURE, CalibrationPicture(this)), 0, wxALIGN_CENTER | wxTOP,
              FromDIP(8));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(left, 1, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_CALIBRATE");

    const int units = FillLengthUnits(m_unit);
    int unit = CurrentUnit;
    // Without a current unit the one last used here is taken from the profile, and 4 stands in for
    // a missing or unusable value.
    if (unit < 1) {
        unit = 4;
        unit = static_cast<int>(TheAppHost->Profile().GetProfileInt(L"Settings", L"Man2DlgCombo", 4));
        if (unit < 1) unit = 4;
    }
    // Keeps the unit within the rows that were filled in: 4 with three units becomes 3, which is
    // row 2. If there are none, nothing is selected.
    unit = std::min(unit, units);
    if (unit >= 1) m_unit->SetSelection(unit - 1);
    EnableDlgItem(this, wxID_OK, FALSE);
    // In modes without a resolution of their own the button is hidden rather than disabled,
    // because Recompute enables it again on valid input. A missing view is treated as live.
    if (TakesResolution(view ? view->Mode() : ViewModeLive))
        EnableDlgItem(this, IDC_CAL_APPLY, FALSE);
    else
        ShowDlgItem(this, IDC_CAL_APPLY, FALSE);

    m_endPoint->chosen = [this](int command) { ChooseEndPoint(command); };
    GetDlgItem(this, IDC_CAL_LENGTH)->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Changed(); });
    m_unit->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { Changed(); });
    m_nameBox->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Changed(); });
    m_nameBox->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { Changed(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); }, IDC_CAL_APPLY);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // A refused input leaves the dialog open, so that it can be corrected.
            if (Accept()) End();
        },
        wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
    // The close box takes the same way as Cancel, so the view is detached here too.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
    CentreOnParent();
    Show();
}

CCalibrateDlg::~CCalibrateDlg() = default;

// Gives null for a null handle and for a window of another kind, so callers have to test the
// result.
CCalibrateDlg* CCalibrateDlg::FromHandle(CalibrationWindow* handle)
{
    auto* h = dynamic_cast<Handle*>(handle);
    return h ? h->dialog : nullptr;
}

// The view is repainted because the line's label depends on the length and unit typed here. The
// focus is left alone, as the user may still be typing.
void CCalibrateDlg::Changed()
{
    if (m_view) m_view->Refresh(false);
    Recompute(nullptr, false);
}

// Takes the end points as x, y, x, y. A line from 10, 20 to 40, 60 has sides of 30 and 40 and so a
// length of 50.000 pixels. The resolution is worked out again, since it depends on this length.
void CCalibrateDlg::SetLine(const double line[4])
{
    std::copy(line, line + 4, m_line);
    m_length = std::hypot(line[2] - line[0], line[3] - line[1]);
    SetDlgItemText(this, IDC_CAL_PIXELS, wxString::Format("%.3f", m_length));
    if (m_view) m_view->Refresh(false);
    Recompute(nullptr, false);
}

// Puts the length in pixels beside the typed one. A length that cannot be read is shown as 0.000,
// so the label stays while the user types; without a unit it is empty.
std::wstring CCalibrateDlg::FormatLineLabel() const
{
    const int unit = m_unit->GetSelection();
    if (unit == wxNOT_FOUND) return {};
    double length = 0;
    if (!ParseWholeNumber(TrimmedText(GetDlgItemText(const_cast<CCalibrateDlg*>(this), IDC_CAL_LENGTH).ToStdWstring()),
                          length))
        length = 0;
    return FormatWide(L"%.3f %ls, %.3f %ls", m_length, lingrel_string("ids_calibratedlgpixels"), length,
                      UnitDisplayAbbreviation(unit + 1).c_str());
}

// Divides the line's pixels by the typed length and multiplies by the unit's factor to get pixels
// per meter: 200 pixels for a length of 50 give 4, and a factor of 1000 makes that 4000. On
// success it returns and stores the result; otherwise both are -1. It also switches OK and Apply,
// so changes to the inputs should end here.
double CCalibrateDlg::Recompute(std::wstring* unitText, bool moveFocus)
{
    // The common way out for unusable input. A null key blanks the result, which is meant for
    // fields not filled in yet; a key shows its message in the result field instead. The focus
    // moves just when the caller asks for it.
    auto fail = [&](const char* key, int focus) {
        SetDlgItemText(this, IDC_CAL_RESOLUTION, key ? wxString(lingrel_string(key)) : wxString());
        if (moveFocus) GetDlgItem(this, focus)->SetFocus();
        EnableDlgItem(this, wxID_OK, FALSE);
        EnableDlgItem(this, IDC_CAL_APPLY, FALSE);
        m_resolution = -1;
        return -1.0;
    };
    const int unit = m_unit->GetSelection();
    if (unit == wxNOT_FOUND) return fail(nullptr, IDC_CAL_UNIT);
    // Saved before the length is checked, so the unit is remembered even if the dialog is
    // cancelled later. The constructor reads the same key.
    TheAppHost->Profile().WriteProfileInt(L"Settings", L"Man2DlgCombo", unit + 1);
    double length = 0;
    if (!ParseWholeNumber(TrimmedText(GetDlgItemText(this, IDC_CAL_LENGTH).ToStdWstring()), length))
        return fail(nullptr, IDC_CAL_LENGTH);
    if (length < 0) return fail("ids_calibratedlgtoosmall", IDC_CAL_LENGTH);
    // The resolution grows without limit as the length nears 0, hence the message for a value that
    // is too large. Leaving here also avoids the division by zero below.
    if (length == 0) return fail("ids_calibratedlgtoobig", IDC_CAL_LENGTH);
    const double q = m_length / length;
    // Refuses infinity, not-a-number and values too small for full precision, and also the 0 that
    // a line without length gives.
    if (!(std::isnormal(q) && q > 0)) return fail("ids_calibratedlgtoobig", IDC_CAL_LENGTH);
    const double r = q * UnitTable[unit + 1].factor;
    if (r >= FloatMax) return fail("ids_calibratedlgtoobig", IDC_CAL_LENGTH);
    if (r <= FloatMin) return fail("ids_calibratedlgtoosmall", IDC_CAL_LENGTH);
    SetDlgItemText(this, IDC_CAL_RESOLUTION, wxString(ResolutionText(r)));
    // OK stores a named entry and so needs a name as well; Apply just sets the view's resolution
    // and does without one.
    EnableDlgItem(this, wxID_OK, !ReadMagnificationName(m_nameBox).empty());
    EnableDlgItem(this, IDC_CAL_APPLY, TRUE);
    // Filled in on success alone, so a caller must look at the returned value before using the
    // text.
    if (unitText) *unitText = UnitDisplayAbbreviation(unit + 1);
    m_resolution = r;
    return r;
}

// Calculates afresh instead of using the stored value, so that bad input also moves the focus to
// its field.
void CCalibrateDlg::Apply()
{
    const double r = Recompute(nullptr, true);
    if (r > 0 && m_view && TakesResolution(m_view->Mode())) m_view->SetResolution(r);
}

// Commands other than the H style count as normal. The style is shared drawing state, so the view
// is repainted, and it is saved at once, independent of OK or Cancel.
void CCalibrateDlg::ChooseEndPoint(int command)
{
    ViewDrawing.endPoint = command == cmd::EndPointHStyle ? 1 : 0;
    if (m_view) m_view->Refresh(false);
    TheAppHost->Profile().WriteProfileInt(L"Settings", L"EndPoint", ViewDrawing.endPoint);
}

int CCalibrateDlg::MessageBoxBusy(const wxString& text, UINT flags)
{
    // The view leaves the dialog alone while its box is up.
    m_busy = true;
    const int answer = ui::MessageBox(this, text, wxString(), flags);
    m_busy = false;
    return answer;
}

// Returns true when the dialog may end, which includes the cases of no table and a full one: the
// view has its resolution by then, and just the list entry is missing.
bool CCalibrateDlg::Accept()
{
    const std::wstring name = ReadMagnificationName(m_nameBox);
    MagnificationRecords* table = TheCalibrationHost->Table();
    // The entry is new, so -1 compares its name with the whole table.
    if (const char* key = NameProblem(table, name, -1)) {
        m_nameBox->SetFocus();
        MessageBoxBusy(NameMessage(key, name), MB_ICONERROR);
        return false;
    }
    std::wstring unit;
    const double r = Recompute(&unit, true);
    if (r <= 0) return false;
    // Set after both checks have passed, so a refused attempt does not leave a name behind.
    m_name = name;
    // The picture the line was laid on is calibrated with it, as Apply would.
    if (m_view && TakesResolution(m_view->Mode())) m_view->SetResolution(r);
    if (!table) return true;
    // The entries lie without gaps, so their number is also the index of the first free slot.
    const int position = table->Count();
    if (position >= MagnificationRecords::Capacity) {
        // Nothing is stored; the user is told why the calibration is not in the list.
        MessageBoxBusy(lingrel_string("ids_magtablefull"), MB_ICONINFORMATION);
        return true;
    }
    MagnificationEntry& e = table->entries[position];
    // A deleted entry can leave its resolution in the slot, so it is reset before being filled.
    e = MagnificationEntry{};
    WideToU16(name, e.name, 32);
    WideToU16(unit, e.unit, 16);
    // The table counts the camera's full-resolution pixels: a picture captured binned or at
    // a reduced size has fewer, larger ones, and later captures are scaled back from this.
    e.resolution = m_view ? m_view->Document().TableResolution(r) : r;
    // Told last, when the entry is complete and can be read at this position.
    TheCalibrationHost->Added(position);
    return true;
}

// Accept sets a name that is not empty, so an empty one marks a dialog that was cancelled.
void CCalibrateDlg::Cancel()
{
    m_name.clear();
    End();
}

// However the dialog ends (OK, Cancel, the close box, the view), the view forgets it and its
// line.
void CCalibrateDlg::End()
{
    // Destroying a top-level window is put off until pending events are handled, so another close
    // or button event can still arrive. The flag makes that second call do nothing.
    if (m_going) return;
    m_going = true;
    if (m_view) {
        // Clears the view's reference just if it still points here, so a dialog registered in the
        // meantime keeps its place.
        if (m_view->Calibration().Dialog() == &m_handle) m_view->Calibration().SetDialog(nullptr);
        m_view->Interaction().calibrationHandle = -1;
        m_view->Refresh(false);
    }
    // Comes last, after the view has let go of the handle, which is a member of this dialog and
    // goes with it.
    wxDialog::Destroy();
}
