/*
 * Builds the measurement options sheet and carries its choices into the global settings. Each page
 * copies the globals into its controls or into a working copy when it is constructed, and writes
 * them back in OnApply, so edits that were never applied are lost on Cancel. ApplyAll runs the
 * pages in order and stops at the first that refuses. The pages then tell the rest of the program
 * through layer events, a rebuilt measurement list or a refresh of the layer sets. CAddunitDlg
 * checks a new unit against the unit page's working table before that page stores it.
 */
#include "measure/MeasureOptions.h"

#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureSamples.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/PropPage.h"
#include "ui/ColorButton.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "win/Registry.h"

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dcscreen.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

namespace {

// A COLORREF keeps red in its low byte, so this is pure red. A label colour equal to it is shown
// as the automatic choice when the page opens.
constexpr COLORREF AutomaticLabelColor = 0x0000FF;

// Entries come from numbered keys: prefix "ids_decimal" with count 7 reads ids_decimal0 to
// ids_decimal6. The index of an entry is therefore the setting's value, which the pages rely on
// when they read the selection.
wxChoice* KeyedChoice(wxWindow* parent, int id, const char* prefix, int count)
{
    auto* choice = new wxChoice(parent, id);
    for (int i = 0; i < count; ++i)
        choice->Append(wxString(MeasureString((std::string(prefix) + std::to_string(i)).c_str())));
    return choice;
}

wxSizer* Row(wxWindow* parent, const wxString& label, wxWindow* control)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    row->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

void RedrawAllRows()
{
    if (MeasurementPaneWindow) MeasurementPaneWindow->List()->RefreshAll();
}

// Compares all slots byte by byte, unused ones included.
bool SameTables(const UnitEntry* a, const UnitEntry* b)
{
    return std::memcmp(a, b, sizeof(UnitEntry) * UnitSlotCount) == 0;
}

std::wstring LowerText(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring Trimmed(const wxString& text)
{
    wxString t = text;
    t.Trim(true).Trim(false);
    return t.ToStdWstring();
}

} // namespace

void WriteMeasureSettingDword(const wchar_t* name, unsigned value)
{
    // The key is created if it does not exist. A failure is silent: the value then holds for this
    // run only, through the global the caller has set.
    const std::wstring path = L"SOFTWARE\\" + CompanyName + L"\\" + ApplicationName + L"\\rezevore";
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD v = value;
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    RegCloseKey(key);
}

// ---- CGeneralPage ----

CGeneralPage::CGeneralPage(wxWindow* parent) : COptionPage(parent, 534)
{
    decimals = KeyedChoice(this, 1143, "ids_decimal", 7);
    // Clamping keeps a stored value outside the list from leaving the box without a selection.
    decimals->SetSelection(std::clamp(Decimals, 0, 6));
    fontSize = new wxTextCtrl(this, 1039, wxString::Format("%d", LabelFontSize), wxDefaultPosition,
                              wxSize(ScaleByDpiX(50), -1));
    fontSize->SetMaxLength(3);
    auto* spin = new wxSpinButton(this, 1149, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(4, 144);
    spin->SetValue(std::clamp(LabelFontSize, 4, 144));
    // The spin button only writes into the text field, and OnApply reads only that field. SetValue
    // raises a text event, so spinning marks the page as modified as well.
    spin->Bind(wxEVT_SPIN,
               [this, spin](wxSpinEvent&) { fontSize->SetValue(wxString::Format("%d", spin->GetValue())); });
    colour = new CColorButton(this, 1071);
    colour->EnableAutomaticButton(wxString(MeasureString("ids_default")), ColourFromRef(AutomaticLabelColor));
    colour->EnableOtherButton(wxString(MeasureString("ids_colorbuttonother")));
    if (LabelColor == AutomaticLabelColor)
        colour->SelectAutomatic();
    else
        colour->SetColor(ColourFromRef(LabelColor));
    showUnits = new wxCheckBox(this, 1066, "Dimensions with unit");
    showUnits->SetValue(ShowUnits != 0);
    labelName = new wxCheckBox(this, 1172, "Label with name");
    labelName->SetValue(LabelName != 0);
    autoName = new wxCheckBox(this, 1559, "Name the measurement object automatically");
    autoName->SetValue(AutoName != 0);
    exportTo = KeyedChoice(this, 1147, "ids_expseglen", 3);
    exportTo->SetSelection(std::clamp(ExportSeglength, 0, 2));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Row(this, MeasureString("ids_decimal"), decimals), 0, wxALL, 6);
    auto* size = new wxBoxSizer(wxHORIZONTAL);
    size->Add(fontSize, 0, wxALIGN_CENTER_VERTICAL);
    size->Add(spin, 0, wxEXPAND);
    auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
    sizeRow->Add(new wxStaticText(this, wxID_ANY, wxString(MeasureString("ids_labelsize"))), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    sizeRow->Add(size);
    sizer->Add(sizeRow, 0, wxALL, 6);
    sizer->Add(Row(this, MeasureString("ids_labelcolor"), colour), 0, wxALL, 6);
    sizer->Add(showUnits, 0, wxALL, 6);
    sizer->Add(labelName, 0, wxALL, 6);
    sizer->Add(autoName, 0, wxALL, 6);
    sizer->Add(Row(this, MeasureString("ids_expseglen"), exportTo), 0, wxALL, 6);
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_GENERAL");

    // The handlers are bound after the controls have their starting values, so filling the page
    // does not mark it as modified. Skip lets the event go on to other handlers.
    auto modified = [this](wxCommandEvent& e) {
        SetModified();
        e.Skip();
    };
    for (wxWindow* w : {static_cast<wxWindow*>(decimals), static_cast<wxWindow*>(exportTo)})
        w->Bind(wxEVT_CHOICE, modified);
    for (wxCheckBox* c : {showUnits, labelName, autoName}) c->Bind(wxEVT_CHECKBOX, modified);
    fontSize->Bind(wxEVT_TEXT, modified);
    // Only an event that carries client data counts as a change of colour here.
    colour->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetClientData()) SetModified();
        e.Skip();
    });
}

// The label size is checked before any setting is touched, so a refused page changes nothing.
// After that, decimals and label size trigger their follow-up work only when they differ from the
// current value.
bool CGeneralPage::OnApply()
{
    long size = 0;
    wxString text = fontSize->GetValue();
    text.Trim(true).Trim(false);
    // The whole text must be a number: "12" passes, "12a", an empty field and 3 do not.
    if (!text.ToLong(&size) || size < 4 || size > 144) {
        const std::wstring format =
            CheckedFormatString("ids_intminmax", L"dd", L"Please enter an integer between %d and %d.");
        ui::MessageBox(this, wxString(FormatWide(format.c_str(), 4, 144)), wxString(), MB_OK | MB_ICONWARNING);
        fontSize->SetFocus();
        return false;
    }
    const int decimalsChoice = std::clamp(decimals->GetSelection(), 0, 6);
    if (decimalsChoice != Decimals) {
        Decimals = decimalsChoice;
        BroadcastLayerEvent(LayerEventDecimals, ActiveLayerSet);
    }
    if (size != LabelFontSize) {
        // The new size must be stored before the call, since CreateLabelFonts reads LabelFontSize.
        LabelFontSize = static_cast<std::int32_t>(size);
        CreateLabelFonts();
    }
    LabelColor = colour->IsAutomatic() ? AutomaticLabelColor : RefFromColour(colour->GetColor());
    LabelName = labelName->GetValue() ? 1 : 0;
    AutoName = autoName->GetValue() ? 1 : 0;
    ShowUnits = showUnits->GetValue() ? 1 : 0;
    ExportSeglength = std::clamp(exportTo->GetSelection(), 0, 2);
    // This is the only value the method itself writes to the registry; the others are just stored
    // in their globals.
    WriteMeasureSettingDword(L"ExportSeglength", static_cast<unsigned>(ExportSeglength));
    RefreshAllLayerSets();
    SetModified(false);
    return true;
}

// ---- CAunitPage ----

CAunitPage::CAunitPage(wxWindow* parent) : COptionPage(parent, 532)
{
    unit = KeyedChoice(this, 1143, "ids_angle", 3);
    unit->SetSelection(std::clamp(AngleUnit, 0, 2));
    showAll = new wxCheckBox(this, 1059, "Show all the angle units in the measurement sidebar.");
    showAll->SetValue(ShowAllAngle != 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Row(this, MeasureString("ids_angleunit"), unit), 0, wxALL, 6);
    sizer->Add(showAll, 0, wxALL, 6);
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_AUNIT");
    unit->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(); });
    showAll->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
}

// Each setting is compared first and stored before its event goes out, so receivers that read the
// global see the new value, and an unchanged page sends nothing.
bool CAunitPage::OnApply()
{
    const int chosen = std::clamp(unit->GetSelection(), 0, 2);
    if (chosen != AngleUnit) {
        AngleUnit = chosen;
        BroadcastLayerEvent(LayerEventAngleUnit, ActiveLayerSet);
    }
    const int all = showAll->GetValue() ? 1 : 0;
    if (all != ShowAllAngle) {
        ShowAllAngle = all;
        BroadcastLayerEvent(LayerEventShowAllAngle, ActiveLayerSet);
    }
    SetModified(false);
    return true;
}

// ---- CUnitPage ----

namespace {

// "%g" of the factor, printed with "." in every locale.
wxString FactorText(double factor)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", factor);
    return wxString(buffer);
}

// A virtual list that keeps no rows of its own: text and check marks are read from the page's
// working table at drawing time. After a change to that table the page only has to set the row
// count and refresh.
class UnitList : public CListCtrlCy {
public:
    explicit UnitList(CUnitPage* page) : CListCtrlCy(page, 1136, true), m_page(page)
    {
        static const int widths[5] = {120, 70, 56, 70, 80};
        for (int c = 0; c < 5; ++c) {
            // The type column has its own key; the other four are numbered by column: ids_lunit0,
            // 1, 2 and 4.
            const std::string key = c == 3 ? std::string("ids_type") : "ids_lunit" + std::to_string(c);
            InsertColumn(c, MeasureString(key.c_str()), ScaleByDpiX(widths[c]), c == 0 ? AlignLeft : AlignCentre);
        }
    }
    wxString OnGetItemText(int row, int column) const override
    {
        if (row < 0 || row >= UnitSlotCount || !m_page->table[row].used) return wxString();
        const UnitEntry& e = m_page->table[row];
        switch (column) {
        case 0:
            return wxString(U16ToWide(e.name, 64));
        case 2:
            return wxString(U16ToWide(e.abbreviation, 16));
        case 3:
            return wxString(MeasureString(e.builtIn ? "ids_sysunit" : "ids_userunit"));
        case 4:
            // A factor of zero or less is no usable ratio and shows as "NA".
            return e.factor > 0 ? FactorText(e.factor) : wxString("NA");
        default:
            return wxString();
        }
    }

protected:
    bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected) override
    {
        // Column 1 has no text, only a box that is ticked on the row of the current unit.
        // Returning true reports the cell as drawn; the other columns return false and leave the
        // drawing to the base class.
        if (column != 1) return false;
        DrawCheckBox(GetRowArea(), dc, CenterRectToSize(cell, GetCheckBoxSize(GetRowArea())), row == m_page->current,
                     selected);
        return true;
    }
    void OnRowClick(int row, int column, const wxPoint&) override { m_page->OnListClick(row, column); }
    void OnSelectionChanged() override { m_page->OnItemChanged(); }

private:
    CUnitPage* m_page;
};

} // namespace

CUnitPage::CUnitPage(wxWindow* parent) : COptionPage(parent, 1360)
{
    // The page edits this copy and its own current index. UnitTable and CurrentUnit stay as they
    // are until OnApply.
    std::copy(UnitTable, UnitTable + UnitSlotCount, table);
    current = CurrentUnit;
    list = new UnitList(this);
    auto* add = new wxButton(this, 1092, "&Add...");
    auto* remove = new wxButton(this, 1101, "&Remove");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(add, 0, wxRIGHT, 6);
    buttons->Add(remove);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 6);
    sizer->Add(buttons, 0, wxALL, 6);
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_UNIT");
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddUnit(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveUnit(); });
    // Passing false fills the list without marking the new page as modified.
    RefillList(false);
    // The units' names and the titles whole, in any language.
    list->SizeToColumns(wxSize(ScaleByDpiX(400), ScaleByDpiX(260)));
    remove->Enable(false);
}

// The row count stops at the first unused slot, so used slots must lie together from slot 0.
// AddUnit and OnRemoveUnit keep it that way, and a row number is therefore also a slot number.
void CUnitPage::RefillList(bool markModified)
{
    if (markModified) SetModified();
    int rows = 0;
    while (rows < UnitSlotCount && table[rows].used) ++rows;
    list->SetItemCount(rows);
    list->RefreshAll();
}

void CUnitPage::OnItemChanged()
{
    const int r = list->GetFirstSelected();
    // Built-in units cannot be removed, so the button is enabled for user units only. OnRemoveUnit
    // repeats the test before it changes the table.
    const bool removable = r >= 0 && r < UnitSlotCount && table[r].used && !table[r].builtIn;
    if (wxWindow* remove = FindWindow(1101)) remove->Enable(removable);
}

void CUnitPage::OnListClick(int row, int column)
{
    // Only a click in the check column picks a unit. The boxes act like radio buttons: a click on
    // the ticked row does nothing, so one unit stays current.
    if (column != 1 || row < 0 || row >= UnitSlotCount || !table[row].used || row == current) return;
    const int old = current;
    current = row;
    // The tick moves between two rows, so only the old and the new one are redrawn.
    list->RefreshItem(old);
    list->RefreshItem(row);
    SetModified();
}

void CUnitPage::OnAddUnit()
{
    // The dialog gets the working table, so it also finds duplicates of units that were added but
    // not yet applied.
    CAddunitDlg dialog(this, table);
    if (dialog.ShowModal() != wxID_OK) return;
    AddUnit(dialog.name, dialog.ratio, dialog.symbol);
}

void CUnitPage::AddUnit(const std::wstring& name, double factor, const std::wstring& symbol)
{
    // The first free slot follows directly after the used ones, so the new unit becomes the last
    // row. With no free slot the user gets a message and the table stays unchanged.
    int slot = 0;
    while (slot < UnitSlotCount && table[slot].used) ++slot;
    if (slot >= UnitSlotCount) {
        ui::MessageBoxKey(this, "ids_toomanyunit", MB_OK | MB_ICONINFORMATION);
        return;
    }
    UnitEntry& e = table[slot];
    e = UnitEntry{};
    // At most 63 characters are kept, leaving room for the terminator in the 64 places; the symbol
    // likewise keeps 15 of 16.
    WideToU16(name.substr(0, 63), e.name, 64);
    e.used = 1;
    e.factor = factor;
    e.builtIn = 0;
    WideToU16(symbol.substr(0, 15), e.abbreviation, 16);
    WideToU16(symbol.substr(0, 15), e.abbreviationKey, 16);
    RefillList(true);
}

void CUnitPage::OnRemoveUnit()
{
    const int r = list->GetFirstSelected();
    if (r < 0 || r >= UnitSlotCount || !table[r].used || table[r].builtIn) return;
    if (wxWindow* remove = FindWindow(1101)) remove->Enable(false);
    // Keeps the choice on the same unit after the rows move up: with current 5, removing row 3
    // makes it 4. If the current unit itself is removed, the choice falls back to slot 0.
    if (current == r)
        current = 0;
    else if (current > r)
        --current;
    // Moving the later slots down closes the gap that RefillList would otherwise take for the end
    // of the table. The last slot is then cleared, as it would hold a second copy of its
    // neighbour.
    for (int i = r; i + 1 < UnitSlotCount; ++i) table[i] = table[i + 1];
    table[UnitSlotCount - 1] = UnitEntry{};
    list->ClearSelection();
    RefillList(true);
}

bool CUnitPage::OnApply()
{
    if (current == CurrentUnit && SameTables(table, UnitTable)) return true;
    // Table and index change together, before the redraw and the event, so that neither works with
    // an index into the old table.
    std::copy(table, table + UnitSlotCount, UnitTable);
    CurrentUnit = current;
    SetModified(false);
    // While LayerBlobLoading is set, the new units are stored but no redraw or event follows.
    if (LayerBlobLoading) return true;
    RedrawAllRows();
    SendUnitEvent(LayerEventUnitTableChanged);
    return true;
}

// ---- CMeasureListPage ----

CMeasureListPage::CMeasureListPage(wxWindow* parent) : COptionPage(parent, 540)
{
    // Both arrays are working copies indexed by slot: order holds the column id shown there, shown
    // its visibility.
    for (int s = 0; s < 13; ++s) {
        order[s] = MeasureListColumns.order[s];
        shown[s] = MeasureListColumns.visible[s];
    }
    list = new wxCheckListBox(this, 1136, wxDefaultPosition, wxSize(ScaleByDpiX(220), ScaleByDpiX(260)));
    auto* up = new wxButton(this, 1092, "Move &Up");
    auto* down = new wxButton(this, 1101, "Move &Down");
    auto* reset = new wxButton(this, 1131, "&Reset");
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    for (wxButton* b : {up, down, reset}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 6);
    sizer->Add(buttons, 0, wxALL, 6);
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_MEASURELIST");
    up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMoveUp(); });
    down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMoveDown(); });
    reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnResetColumns(); });
    list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnSelChange(); });
    list->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) {
        // Items 0 and 1 (number and name) are always shown.
        const int item = e.GetInt();
        // The box has already toggled when this event arrives, so the tick is put back; these two
        // items never mark the page as modified.
        if (item == 0 || item == 1)
            list->Check(static_cast<unsigned>(item), true);
        else
            SetModified();
    });
    RefillList(true);
}

// Rebuilds the box from order and shown. With keep true, shown is taken as it is, for the first
// fill and for a reset; with false, the ticks in the box are read into shown first, because clicks
// change only the box.
void CMeasureListPage::RefillList(bool keep)
{
    // The id the box shows at the selection (its item data, not the working order).
    const int selected = list->GetSelection();
    const int selectedId =
        selected >= 0 && selected < static_cast<int>(list->GetCount())
            ? static_cast<int>(reinterpret_cast<std::intptr_t>(list->GetClientData(static_cast<unsigned>(selected))))
            : -1;
    // The count test skips a box that has not been filled yet and has no ticks to read.
    if (!keep && list->GetCount() == 13)
        for (int s = 2; s < 13; ++s) shown[s] = list->IsChecked(static_cast<unsigned>(s)) ? 1 : 0;
    list->Clear();
    for (int s = 0; s < 13; ++s) {
        const int id = std::clamp(order[s], 0, 12);
        // The client data is the column id itself, stored in the pointer's bits. It points to
        // nothing and must not be dereferenced or freed.
        list->Append(wxString(MeasureListColumns.caption[id]), reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
        list->Check(static_cast<unsigned>(s), shown[s] != 0 || s < 2);
    }
    // The selection is restored by id, so it follows a column that has changed its slot. Without
    // an earlier selection, selectedId is -1.
    for (int s = 0; s < 13; ++s)
        if (order[s] == selectedId) list->SetSelection(s);
    OnSelChange();
}

void CMeasureListPage::OnSelChange()
{
    const int s = list->GetSelection();
    const int d = s >= 0 && s < 13 ? order[s] : -1;
    // Slot 2 is the highest place for a movable column, since 0 and 1 are fixed, so Up needs a
    // slot above 2. Down ends at slot 11, and columns 0 and 1 move in neither direction.
    if (wxWindow* up = FindWindow(1092)) up->Enable(s > 2 && d > 1);
    if (wxWindow* down = FindWindow(1101)) down->Enable(s >= 0 && s < 12 && d > 1);
}

// Both slots must lie in 0..12; the callers check this and pass neighbours.
void CMeasureListPage::Move(int from, int to)
{
    // The two slots swap ids and their check states; the selection follows the moved id.
    const bool fromChecked = list->IsChecked(static_cast<unsigned>(from));
    const bool toChecked = list->IsChecked(static_cast<unsigned>(to));
    std::swap(order[from], order[to]);
    shown[to] = fromChecked ? 1 : 0;
    shown[from] = toChecked ? 1 : 0;
    // The box must show the swapped ticks before RefillList(false), which reads them back into
    // shown and would otherwise undo the swap.
    list->Check(static_cast<unsigned>(to), fromChecked);
    list->Check(static_cast<unsigned>(from), toChecked);
    RefillList(false);
    SetModified();
}

void CMeasureListPage::OnMoveUp()
{
    const int s = list->GetSelection();
    // Repeats the condition of the Up button, so a call without a valid selection does nothing.
    // From slot 5 the column trades places with slot 4.
    if (s > 2 && s < 13 && order[s] > 1) Move(s, s - 1);
}

void CMeasureListPage::OnMoveDown()
{
    const int s = list->GetSelection();
    if (s >= 2 && s < 12 && order[s] > 1) Move(s, s + 1);
}

void CMeasureListPage::OnResetColumns()
{
    // Each slot gets the column of its own number, all visible. RefillList must keep these values,
    // as the ticks still in the box are the old ones. The pane's list changes only with OnApply.
    for (int k = 0; k < 13; ++k) {
        order[k] = k;
        shown[k] = 1;
    }
    RefillList(true);
    SetModified();
}

bool CMeasureListPage::OnApply()
{
    // The widths are saved while the pane still has its old columns; the code below replaces them.
    if (MeasurementPaneWindow) MeasurementPaneWindow->List()->SaveColumnWidths();
    // Visibility is read from the box, not from shown, which does not follow single clicks. Slots
    // 0 and 1 are left out, so their columns stay as they were.
    for (int s = 2; s < 13; ++s) {
        MeasureListColumns.visible[s] = list->IsChecked(static_cast<unsigned>(s)) ? 1 : 0;
        MeasureListColumns.order[s] = order[s];
    }
    if (MeasurementPaneWindow) {
        CMeasureList* measureList = MeasurementPaneWindow->List();
        // The order matters: the rows go first, then the columns are built from the new layout,
        // and Rebuild fills the list again.
        measureList->DeleteAllItems();
        measureList->BuildColumns();
        measureList->Rebuild();
    }
    SetModified(false);
    return true;
}

// ---- CAddunitDlg ----

CAddunitDlg::CAddunitDlg(wxWindow* parent, const UnitEntry* table) : wxDialog(parent, 533, "Add Unit"), m_table(table)
{
    nameEdit = new wxTextCtrl(this, 1039);
    // The limit is one above what fits: 63 characters pass, and the 64th can be typed but is
    // refused by ValidateEntry.
    nameEdit->SetMaxLength(64);
    ratioEdit = new wxTextCtrl(this, 1041, "1");
    symbolEdit = new wxTextCtrl(this, 1050);
    symbolEdit->SetMaxLength(16);
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->Add(new wxStaticText(this, wxID_ANY, "Name:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(nameEdit, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Units per metre:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(ratioEdit, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Symbol:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(symbolEdit, 1, wxEXPAND);
    grid->AddGrowableCol(1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, 1141, wxString(MeasureString("ids_addunit"))), 0, wxALL, 10);
    sizer->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_ADDUNIT");
    // OK stays disabled until a text change makes the quiet check succeed.
    FindWindow(wxID_OK)->Enable(false);
    for (wxTextCtrl* edit : {nameEdit, ratioEdit, symbolEdit})
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { FindWindow(wxID_OK)->Enable(ValidateEntry(true)); });
    // The handler does not skip the event, so wxDialog's own OK handling does not close the dialog
    // when OnOK refuses the entry.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

// Runs quietly on each text change to enable the OK button, and aloud from OnOK, where fail shows
// the message and moves the focus to the field. The members name, symbol and ratio are filled on
// the way, and the unit page reads them after the dialog has closed.
bool CAddunitDlg::ValidateEntry(bool quiet)
{
    auto fail = [&](const char* key, wxTextCtrl* focus) {
        if (quiet) return false;
        ui::MessageBoxKey(this, key, MB_OK | MB_ICONINFORMATION);
        focus->SetFocus();
        return false;
    };
    // The number is read with "." in every locale and must be read whole.
    const std::wstring ratioText = Trimmed(ratioEdit->GetValue());
    double value = 0;
    if (!ratioText.empty() && !wxString(ratioText).ToCDouble(&value)) {
        ui::MessageBoxKey(this, "ids_enternumber", MB_OK | MB_ICONWARNING);
        return false;
    }
    name = Trimmed(nameEdit->GetValue());
    symbol = Trimmed(symbolEdit->GetValue());
    if (name.empty()) return fail("ids_unitname", nameEdit);
    if (name.size() >= 64) return fail("ids_nametolong", nameEdit);
    if (symbol.empty()) return fail("ids_unitsymbol", symbolEdit);
    if (symbol.size() >= 16) return fail("ids_symboltolong", symbolEdit);
    // The ends of the range are excluded, and zero and negative ratios are refused. Written as a
    // negated test it also catches NaN, for which both comparisons are false.
    if (ratioText.empty() || !(value > 1e-36 && value < 1e36)) return fail("ids_invalidratio", ratioEdit);
    ratio = value;
    // Duplicates are looked for only when OK is pressed, so a name that is taken leaves the button
    // enabled and gets its message then.
    if (quiet) return true;
    // Stops at the first unused slot, as the used ones have no gaps. Upper and lower case count as
    // equal, so "Inch" clashes with "inch".
    for (int u = 0; u < UnitSlotCount && m_table[u].used; ++u) {
        if (LowerText(U16ToWide(m_table[u].name, 64)) == LowerText(name)) return fail("ids_sameunit", nameEdit);
        if (LowerText(U16ToWide(m_table[u].abbreviation, 16)) == LowerText(symbol))
            return fail("ids_samesymbol", symbolEdit);
    }
    return true;
}

bool CAddunitDlg::OnOK()
{
    if (!ValidateEntry(false)) {
        nameEdit->ChangeValue(wxString(name));
        symbolEdit->ChangeValue(wxString(symbol));
        return false;
    }
    // EndModal is valid only for a dialog run by ShowModal; otherwise just the result is recorded.
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
    return true;
}

// ---- The sheet ----

CDefOptionSheet::CDefOptionSheet(wxWindow* parent, int startPage)
{
    // The style must be set before Create, which builds the book control from it; GetBookCtrl has
    // nothing to return until then.
    SetSheetStyle(wxPROPSHEET_LISTBOOK);
    Create(parent, wxID_ANY, wxString(MeasureString("ids_measurement")), wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);
    wxBookCtrlBase* book = GetBookCtrl();
    // The order of the pages fixes the meaning of startPage and must match the captions below: 0
    // general, 1 length units, 2 angle units, 3 the list columns, 4 objects.
    m_pages[0] = new CGeneralPage(book);
    m_pages[1] = new CUnitPage(book);
    m_pages[2] = new CAunitPage(book);
    m_pages[3] = new CMeasureListPage(book);
    m_pages[4] = new CPropPage(book);
    static const char* const captions[5] = {"ids_general", "ids_lengthunit", "ids_angleunit", "ids_measurelist",
                                            "ids_object"};
    // The caption list: the widest caption (64..256 pixels) plus a margin.
    int widest = 0;
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    for (int i = 0; i < 5; ++i) {
        const wxString caption(MeasureString(captions[i]));
        book->AddPage(m_pages[i], caption);
        widest = std::max(widest, dc.GetTextExtent(caption).x);
    }
    // At 96 dpi, a widest caption of 300 pixels gives 256 + 8 + 20 = 284, and one of 40 gives 64 +
    // 8 + 20 = 92.
    if (auto* listbook = dynamic_cast<wxListbook*>(book))
        listbook->GetListView()->SetMinSize(wxSize(std::clamp(widest, 64, 256) + MulDiv(8, ScreenDpiY, 96) + 20, -1));
    book->SetSelection(static_cast<std::size_t>(std::clamp(startPage, 0, 4)));
    LayoutDialog();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyAll(); }, wxID_APPLY);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The sheet closes only when every page has accepted; otherwise it stays open on the
            // page that refused.
            if (ApplyAll()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// Pages before the refusing one have already stored their settings and keep them. That page is
// brought to the front, so the user sees the field in question.
bool CDefOptionSheet::ApplyAll()
{
    for (COptionPage* page : m_pages)
        if (!page->OnApply()) {
            GetBookCtrl()->SetSelection(static_cast<std::size_t>(GetBookCtrl()->FindPage(page)));
            return false;
        }
    return true;
}

void ShowMeasureOptions(int startPage)
{
    CDefOptionSheet sheet(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, startPage);
    // Runs once more after OK, so the layer sets also show the changes of pages that do not
    // refresh them themselves.
    if (sheet.ShowModal() == wxID_OK) RefreshAllLayerSets();
}
