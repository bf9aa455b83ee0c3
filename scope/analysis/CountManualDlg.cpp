/*
 * Runs the manual count window: a class list that paints its own check boxes and colour swatches,
 * the dialog around it, and small dialogs for adding a class and managing presets. Dialog and list
 * work on one class vector, the one handed in or the dialog's own, so edits in the list reach the
 * view's data directly. Picking a current class and erasing exclude each other, and the tool
 * handle reports both states. Adding, deleting and loading classes pass through FillList, which
 * renews the row count and buttons. On closing, names and colours are remembered first, then the
 * dialog turns to its own vector before it is destroyed.
 */
#include "analysis/CountManualDlg.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureExport.h"
#include "office/Workbook.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NameDlg.h"
#include "view/ScopeView.h"
#include "win/Trace.h"

// A COLORREF holds 0x00BBGGRR, so the first entry is red and the third is blue.
const COLORREF ManualClassColors[20] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000080, 0xFFFF00, 0x008000, 0xFF00FF,
                                        0x008080, 0x800000, 0x00FFFF, 0x800080, 0x808000, 0xC0DCC0, 0xF0CAA6,
                                        0x8080C0, 0x0080C0, 0x8000C0, 0x80C000, 0xFFC000, 0x00C0A8};

COLORREF ManualClassDefaultColor(std::size_t index) { return ManualClassColors[std::min<std::size_t>(index, 19)]; }

// The static lives as long as the program and is shared by the dialogs. Remember replaces its
// contents on closing, and the constructor copies from it into an empty class vector.
std::vector<ManualCountClass>& RememberedManualClasses()
{
    static std::vector<ManualCountClass> remembered;
    return remembered;
}

namespace {
// Keeps the order of the default colours, so the popup's swatches follow the class indices; with
// five columns the 20 colours fill four rows.
std::vector<wxColour> ManualPalette()
{
    std::vector<wxColour> colours;
    for (COLORREF c : ManualClassColors) colours.push_back(CountColour(c));
    return colours;
}

// The menu text of a preset name: "&" shows as itself.
wxString ManualMenuText(const std::wstring& name)
{
    wxString text(name);
    // A single "&" in a menu text marks the next letter as the shortcut, so "R&D" has to go in as
    // "R&&D".
    text.Replace("&", "&&");
    return text;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The list

CCountManualListCtrl::CCountManualListCtrl(CCountManualDlg* owner, int id) : CListCtrlCy(owner, id), m_owner(owner)
{
    // Drawing and hit testing share this size, so the box that is clicked is the box that was
    // painted.
    m_checkSize = GetCheckBoxSize(this);
}

CCountManualListCtrl::~CCountManualListCtrl()
{
    // A popup still open holds this list as its sink. The sink is taken away before the popup is
    // destroyed, so that its closing cannot call back into a list that is going away.
    if (m_popup) {
        CMFCColorPopupMenuEx* popup = m_popup;
        m_popup = nullptr;
        popup->Bar()->SetSink(nullptr);
        popup->Destroy();
    }
}

// Columns 0 and 2 give no text because DrawCell paints them.
wxString CCountManualListCtrl::OnGetItemText(int row, int column) const
{
    auto& classes = m_owner->Classes();
    const bool total = row == static_cast<int>(classes.size());
    // The row equal to the class count is let through as the total row: with three classes, rows 0
    // to 2 are classes and row 3 is the total. The check also covers a paint that comes after the
    // dialog has switched to its own, possibly empty, vector.
    if (row < 0 || row > static_cast<int>(classes.size())) return {};
    switch (column) {
    case 1:
        return total ? wxString(lingrel_string("ids_total")) : wxString(classes[static_cast<std::size_t>(row)].name);
    case 3:
        return wxString::Format("%zu",
                                total ? m_owner->TotalMarks() : classes[static_cast<std::size_t>(row)].points.size());
    case 4:
        return m_owner->ShareText(total ? -1 : row);
    default:
        return {};
    }
}

// Uses the same placement as DrawCell; the two must stay alike or clicks would miss the painted
// box.
wxRect CCountManualListCtrl::CheckBoxRect(int row) const { return PlaceCheckBoxRect(GetCellRect(row, 0), m_checkSize); }

// Returns true for a cell painted here and false for the rest. The total row is refused, so it
// gets neither a check box nor a swatch.
bool CCountManualListCtrl::DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected)
{
    auto& classes = m_owner->Classes();
    if (row < 0 || row >= static_cast<int>(classes.size())) return false;
    if (column == 0) {
        // The tick is derived from the dialog's current index and not stored per class, so at most
        // one row can show it. This is why SetCurrent refreshes the whole list.
        DrawCheckBox(GetRowArea(), dc, PlaceCheckBoxRect(cell, m_checkSize), row == m_owner->current, selected);
        return true;
    }
    if (column == 2) {
        const int margin = FromDIP(2);
        wxRect swatch = cell;
        swatch.Deflate(FromDIP(3), margin);
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(wxBrush(CountColour(classes[static_cast<std::size_t>(row)].color)));
        dc.DrawRectangle(swatch);
        return true;
    }
    return false;
}

void CCountManualListCtrl::OnRowClick(int row, int column, const wxPoint& areaPoint) { Click(row, column, areaPoint); }

// The column decides the action: the check box picks the current class, the name opens an editor
// on a second click, and the colour cell opens the palette. Clicks on the total row do nothing.
void CCountManualListCtrl::Click(int row, int column, const wxPoint& point)
{
    auto& classes = m_owner->Classes();
    if (row < 0 || row >= static_cast<int>(classes.size())) return;
    if (column == 0) {
        if (!CheckBoxRect(row).Contains(point)) return;
        // Clicking the ticked box again passes -1, which leaves no class current.
        m_owner->SetCurrent(row == m_owner->current ? -1 : row);
        return;
    }
    if (column == 1) {
        // A further click in the name column gives up the open editor without storing its text.
        // CloseNameEditor also resets the remembered row, so the next click counts as a first one.
        if (m_editor) {
            CloseNameEditor(false);
            return;
        }
        // The first click on a name just remembers the row. Clicks on rows 2, 3 and 3 open the
        // editor at the third click, on row 3. A click in the colour cell sets the remembered row
        // too, so a name click after it opens the editor at once.
        if (m_clickedRow != row) {
            m_clickedRow = row;
            return;
        }
        const wxRect cell = GetCellRect(row, 1);
        m_editRow = row;
        m_editor = new wxTextCtrl(GetRowArea(), wxID_ANY, classes[static_cast<std::size_t>(row)].name,
                                  cell.GetPosition(), cell.GetSize(), wxTE_PROCESS_ENTER);
        m_editor->SetFont(GetFont());
        m_editor->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { CloseNameEditor(true); });
        m_editor->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            // Escape is taken here and not skipped; passed on, it would reach the dialog, which
            // treats it as its Close button.
            if (e.GetKeyCode() == WXK_ESCAPE) {
                CloseNameEditor(false);
                return;
            }
            e.Skip();
        });
        m_editor->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            wxWindow* to = e.GetWindow();
            // Focus that moves within the list, or to no window of this program, leaves the editor
            // open. Otherwise the text is kept, but through CallAfter, because closing destroys
            // the editor whose focus handler is still running.
            if (!to || (to != this && !IsDescendant(to))) CallAfter([this] { CloseNameEditor(true); });
        });
        m_editor->SetFocus();
        return;
    }
    if (column == 2) {
        m_clickedRow = row;
        // A click on a colour cell while the palette is open closes it. The pointer is not cleared
        // here; OnColorBarClosed does that.
        if (m_popup) {
            m_popup->ClosePopup();
            return;
        }
        // The choice arrives later in OnColorBarChosen, which has no row argument, so the row is
        // kept here.
        m_colorRow = row;
        ColorPopupChoices choices;
        choices.automaticLabel = lingrel_string("ids_default");
        choices.otherLabel = lingrel_string("ids_colorbuttonother");
        choices.current = CountColour(classes[static_cast<std::size_t>(row)].color);
        choices.columns = 5;
        choices.sink = this;
        choices.automaticColour = ManualClassDefaultColor(static_cast<std::size_t>(row));
        choices.colours = ManualPalette();
        m_popup = new CMFCColorPopupMenuEx(this, choices);
        wxRect cell = GetCellRect(row, 2);
        // The cell rectangle is relative to the row area, while the popup is placed in screen
        // coordinates.
        cell.SetPosition(GetRowArea()->ClientToScreen(cell.GetPosition()));
        m_popup->PopupBelow(cell);
    }
}

// Single way out for the editor, whether the text is kept or dropped; without an open editor it
// does nothing, so late or repeated calls do no harm.
void CCountManualListCtrl::CloseNameEditor(bool keep)
{
    if (!m_editor) return;
    wxTextCtrl* editor = m_editor;
    // Cleared before the editor is hidden: hiding can take the focus away and queue another call,
    // which then finds no editor and returns.
    m_editor = nullptr;
    auto& classes = m_owner->Classes();
    // The row is checked again because the classes may have changed while the editor was open.
    if (keep && m_editRow >= 0 && m_editRow < static_cast<int>(classes.size())) {
        wxString text = editor->GetValue();
        text.Trim(true).Trim(false);
        const std::wstring name = text.ToStdWstring();
        // Outer blanks are cut, so "  Iron " is stored as "Iron"; a name left blank keeps the old
        // one.
        if (!name.empty() && name != classes[static_cast<std::size_t>(m_editRow)].name) {
            classes[static_cast<std::size_t>(m_editRow)].name = name;
            RefreshItem(m_editRow);
        }
    }
    m_editRow = -1;
    m_clickedRow = -1;
    editor->Hide();
    editor->Destroy();
}

void CCountManualListCtrl::OnColorBarChosen(COLORREF colour)
{
    auto& classes = m_owner->Classes();
    if (m_colorRow < 0 || m_colorRow >= static_cast<int>(classes.size())) return;
    // The value -1 stands for the automatic choice and becomes the default colour of the row's
    // index. It has to be resolved before the comparison below, which works on real colours.
    if (colour == static_cast<COLORREF>(-1)) colour = ManualClassDefaultColor(static_cast<std::size_t>(m_colorRow));
    ManualCountClass& c = classes[static_cast<std::size_t>(m_colorRow)];
    if (c.color == colour) return;
    c.color = colour;
    RefreshItem(m_colorRow);
    m_owner->Repaint();
}

void CCountManualListCtrl::OnColorBarClosed() { m_popup = nullptr; }

// ---------------------------------------------------------------------------------------
// The dialog

CCountManualDlg::CCountManualDlg(CScopeView* view, std::vector<ManualCountClass>* classes)
    : wxDialog(view, wxID_ANY, "Manual Count", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_view(view), m_classes(classes ? classes : &m_ownClasses)
{
    // The handle's methods all go through this pointer, so it must be set before the handle is
    // given out.
    m_tool.dialog = this;
    // Only an empty vector is filled from the remembered classes, and without marks; a vector that
    // already holds classes keeps them together with their points.
    if (m_classes->empty())
        for (const ManualCountClass& c : RememberedManualClasses()) m_classes->push_back({c.name, c.color, {}});

    auto* top = new wxBoxSizer(wxVERTICAL);
    m_list = new CCountManualListCtrl(this, List);
    m_list->SetMinSize(wxSize(FromDIP(420), FromDIP(220)));
    top->Add(m_list, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, Add, "Add..."), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(this, Delete, "Delete"), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(this, Preset, "Preset"), 0, wxRIGHT, 4);
    buttons->Add(new wxToggleButton(this, Erase, "Erase"), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(this, Export, "Export"), 0, wxRIGHT, 4);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COUNT_MANUAL");
    LoadManualCountPresets(presets);
    EnableDlgItem(this, Delete, FALSE);

    const int width = m_list->GetClientSize().x;
    m_list->InsertColumn(0, wxString(lingrel_string("ids_current")), FromDIP(50), CListCtrlCy::AlignLeft);
    // The name column takes what the others leave: 228 is 50 + 50 + 64 + 64. With a client width
    // of 420 at normal scale and a 16 pixel scroll bar it gets 420 - 228 - 16 - 8 = 168, and it
    // does not go below 60.
    m_list->InsertColumn(
        1, wxString(lingrel_string("ids_type")),
        std::max(FromDIP(60), width - FromDIP(228) - wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) - 8),
        CListCtrlCy::AlignRight);
    m_list->InsertColumn(2, wxString(lingrel_string("ids_color")), FromDIP(50), CListCtrlCy::AlignRight);
    m_list->InsertColumn(3, wxString(lingrel_string("ids_count")), FromDIP(64), CListCtrlCy::AlignRight);
    m_list->InsertColumn(4, wxString(lingrel_string("ids_perct")), FromDIP(64), CListCtrlCy::AlignRight);
    FillList();

    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case Add:
            OnAdd();
            return;
        case Delete:
            DeleteCurrent();
            return;
        case Preset:
        case Export: {
            wxMenu* menu = e.GetId() == Preset ? BuildPresetMenu() : BuildExportMenu();
            // With no classes there is nothing to export, so the menu just built is freed
            // unopened.
            if (e.GetId() == Export && m_classes->empty()) {
                delete menu;
                return;
            }
            wxWindow* button = GetDlgItem(this, e.GetId());
            // Waits for the choice and returns its id, or wxID_NONE when the menu is dismissed.
            // The menu can therefore be deleted before the command runs, which may change the
            // presets it was built from. The button's height as y opens it right below the button.
            const int chosen = button->GetPopupMenuSelectionFromUser(*menu, 0, button->GetSize().y);
            delete menu;
            if (chosen != wxID_NONE) RunCommand(chosen);
            return;
        }
        case wxID_CANCEL:
            CloseSelf();
            return;
        default:
            e.Skip();
        }
    });
    Bind(
        wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& e) { SetErase(e.IsChecked()); }, Erase);
    // The event is not skipped, so the window's close box takes the same path as the Close button.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseSelf(); });
}

CCountManualDlg::~CCountManualDlg() = default;

void CCountManualDlg::FillList()
{
    m_list->CloseNameEditor(true);
    const std::size_t n = m_classes->size();
    // No classes give 0 rows, one class gives 1, two give 3 with the total. OnGetItemText relies
    // on the extra row being the last.
    m_list->SetItemCount(static_cast<int>(n >= 2 ? n + 1 : n));
    m_list->RefreshAll();
    UpdateButtons();
}

void CCountManualDlg::UpdateButtons()
{
    EnableDlgItem(this, Export, !m_classes->empty());
    EnableDlgItem(this, Delete, current >= 0 && current < static_cast<int>(m_classes->size()));
}

// An index outside the classes means none is current. Together with SetErase this keeps erasing
// and a current class from being on at the same time: picking a class releases the Erase button.
void CCountManualDlg::SetCurrent(int index)
{
    current = index >= 0 && index < static_cast<int>(m_classes->size()) ? index : -1;
    if (current >= 0 && erase) {
        erase = false;
        CheckDlgButton(this, Erase, BST_UNCHECKED);
    }
    UpdateButtons();
    m_list->RefreshAll();
}

// Turning erasing on drops the current class; turning it off does not bring that class back, so
// the user has to tick one again.
void CCountManualDlg::SetErase(bool on)
{
    erase = on;
    CheckDlgButton(this, Erase, on ? BST_CHECKED : BST_UNCHECKED);
    if (on) {
        current = -1;
        UpdateButtons();
        m_list->RefreshAll();
    }
}

void CCountManualDlg::AddClass(const std::wstring& name, COLORREF colour)
{
    // Taken before the class is appended, when the size still equals the new index: with three
    // classes present the new one gets colour 3.
    if (colour == static_cast<COLORREF>(-1)) colour = ManualClassDefaultColor(m_classes->size());
    m_classes->push_back({name, colour, {}});
    FillList();
    SetCurrent(static_cast<int>(m_classes->size()) - 1);
}

void CCountManualDlg::OnAdd()
{
    CCountManualAddDlg add(this, ManualClassDefaultColor(m_classes->size()));
    if (add.ShowModal() != wxID_OK) return;
    AddClass(add.name, add.colour);
}

void CCountManualDlg::DeleteCurrent()
{
    if (current < 0 || current >= static_cast<int>(m_classes->size())) return;
    m_classes->erase(m_classes->begin() + current);
    // After the erase the next class has moved into this index; without the reset it would become
    // current unasked.
    current = -1;
    FillList();
    Repaint(); // the deleted class's marks go from the picture at once
}

// The caller owns the returned menu and deletes it.
wxMenu* CCountManualDlg::BuildPresetMenu() const
{
    auto* menu = new wxMenu;
    menu->Append(cmd::CountManualSave, "&Save...");
    menu->Append(cmd::CountManualManagement, "&Management...");
    menu->AppendSeparator();
    // Runs before the presets are appended, so it handles the fixed items and leaves the user's
    // own preset names alone.
    lingrel_menu(menu);
    menu->Enable(cmd::CountManualSave, !m_classes->empty());
    // The limit keeps the ids inside the range that RunCommand maps back to preset indices.
    const int n = std::min<int>(static_cast<int>(presets.size()), ManualCountPresetLimit);
    for (int i = 0; i < n; ++i)
        menu->Append(cmd::CountManualLoadFirst + i, ManualMenuText(presets[static_cast<std::size_t>(i)].name));
    return menu;
}

wxMenu* CCountManualDlg::BuildExportMenu() const
{
    auto* menu = new wxMenu;
    menu->Append(cmd::CountManualExcel, "Export to Microsoft &Excel");
    menu->Append(cmd::CountManualClipboard, "Export to &Clipboard");
    lingrel_menu(menu);
    return menu;
}

// Checks the conditions again, since a command can also come from a caller that did not go through
// the menus. For load commands the distance from the first id is the preset index: first id + 2
// loads preset 2.
void CCountManualDlg::RunCommand(int id)
{
    if (id == cmd::CountManualExcel) {
        if (!m_classes->empty()) ExportToExcel();
    } else if (id == cmd::CountManualClipboard) {
        if (!m_classes->empty()) ExportToClipboard();
    } else if (id == cmd::CountManualSave) {
        if (static_cast<int>(presets.size()) >= ManualCountPresetLimit || m_classes->empty()) return;
        wxString name;
        if (RunNameDialog(this, name, 64)) SavePreset(name.ToStdWstring());
    } else if (id == cmd::CountManualManagement) {
        RunManagement();
    } else if (id >= cmd::CountManualLoadFirst && id < cmd::CountManualLoadFirst + ManualCountPresetLimit) {
        LoadPreset(id - cmd::CountManualLoadFirst);
    }
}

// Stores names and colours but no marks. Names are not compared, so saving under one already in
// use adds a second entry.
void CCountManualDlg::SavePreset(const std::wstring& name)
{
    if (static_cast<int>(presets.size()) >= ManualCountPresetLimit || m_classes->empty()) return;
    ManualCountPreset preset;
    preset.name = name;
    for (const ManualCountClass& c : *m_classes) preset.items.push_back({c.name, c.color});
    presets.push_back(std::move(preset));
    SaveManualCountPresets(presets);
}

void CCountManualDlg::LoadPreset(int index)
{
    if (index < 0 || index >= static_cast<int>(presets.size())) return;
    // This clears the vector shared with the view, so the marks of the old classes go too; the
    // loaded classes start without any.
    m_classes->clear();
    for (const ManualCountPresetItem& item : presets[static_cast<std::size_t>(index)].items)
        m_classes->push_back({item.name, item.color, {}});
    // The old current index may lie past the new classes: none is current.
    current = -1;
    FillList();
    Repaint();
}

// The dialog edits a list freshly read from the store, not the one in memory. After OK the store
// holds the result, and reading it back brings the preset menu in line; after Cancel nothing
// changes.
void CCountManualDlg::RunManagement()
{
    std::vector<ManualCountPreset> copy;
    LoadManualCountPresets(copy);
    CCountManualManagementDlg management(this, copy);
    if (management.ShowModal() != wxID_OK) return;
    presets.clear();
    LoadManualCountPresets(presets);
}

std::size_t CCountManualDlg::TotalMarks() const
{
    std::size_t sum = 0;
    for (const ManualCountClass& c : *m_classes) sum += c.points.size();
    return sum;
}

// Without marks the text is empty, which also avoids a division by zero. With marks, 3 of 8 give
// "37.50%". Three equal classes show 33.33% each, while the total is a fixed "100%" and not the
// sum of the rounded shares. A class index must lie within the vector; just the negative case is
// handled.
wxString CCountManualDlg::ShareText(int classIndex) const
{
    const std::size_t sum = TotalMarks();
    if (sum == 0) return {};
    if (classIndex < 0) return "100%";
    const double share = static_cast<double>((*m_classes)[static_cast<std::size_t>(classIndex)].points.size()) * 100.0 /
                         static_cast<double>(sum);
    return wxString::Format("%.2f%%", share);
}

// Line breaks go before each line after the header, so the text ends without one. A class with 3
// of 4 marks gives its name, 3 and 75.00%, parted by tabs. Without marks the share stays empty and
// the total line is left out.
std::wstring CCountManualDlg::ClipboardText() const
{
    std::wstring text = std::wstring(lingrel_string("ids_type")) + L"\t" + lingrel_string("ids_count") + L"\t" +
                        lingrel_string("ids_perct");
    const std::size_t sum = TotalMarks();
    for (std::size_t i = 0; i < m_classes->size(); ++i) {
        const ManualCountClass& c = (*m_classes)[i];
        text += L"\r\n" + c.name + L"\t" + std::to_wstring(c.points.size()) + L"\t";
        if (sum) text += ShareText(static_cast<int>(i)).ToStdWstring();
    }
    if (sum && m_classes->size() >= 2)
        text += std::wstring(L"\r\n") + lingrel_string("ids_total") + L"\t" + std::to_wstring(sum) + L"\t100%";
    return text;
}

bool CCountManualDlg::WriteWorkbook(const std::filesystem::path& path, std::string& error) const
{
    office::Workbook book(path.string());
    office::Worksheet* sheet = book.AddSheet();
    if (!sheet) {
        // Closing may supply the reason for the failure; the fixed text stands in when it gives
        // none.
        book.Close(error);
        if (error.empty()) error = "The workbook could not be created.";
        return false;
    }
    std::size_t widths[3] = {0, 0, 0};
    // Writes a text cell and notes its length in characters, from which the column widths are set
    // at the end. The column must be 0 to 2, the size of the array.
    const auto text = [&](int row, int column, const std::wstring& value) {
        const wxString w(value);
        sheet->WriteString(row, column, w.utf8_string());
        widths[column] = std::max(widths[column], w.length());
    };
    text(0, 0, lingrel_string("ids_type"));
    text(0, 1, lingrel_string("ids_count"));
    text(0, 2, lingrel_string("ids_perct"));
    const std::size_t sum = TotalMarks();
    int row = 1;
    for (std::size_t i = 0; i < m_classes->size(); ++i, ++row) {
        const ManualCountClass& c = (*m_classes)[i];
        text(row, 0, c.name);
        // Counts are written as numbers so that the workbook can calculate with them. They bypass
        // the text helper, so the next line measures their digits.
        sheet->WriteNumber(row, 1, static_cast<double>(c.points.size()));
        widths[1] = std::max(widths[1], std::to_string(c.points.size()).size());
        if (sum) text(row, 2, ShareText(static_cast<int>(i)).ToStdWstring());
    }
    if (sum && m_classes->size() >= 2) {
        text(row, 0, lingrel_string("ids_total"));
        sheet->WriteNumber(row, 1, static_cast<double>(sum));
        text(row, 2, L"100%");
    }
    // Two characters of room are added: a longest entry of 9 characters gives a width of 11.
    for (int c = 0; c < 3; ++c)
        if (widths[c]) sheet->SetColumnWidth(c, static_cast<double>(widths[c]) + 2.0);
    // The book is closed first, then asked for its first error, so a failed cell write counts as
    // failure even when closing succeeds.
    return book.Close(error) && book.FirstError().empty();
}

void CCountManualDlg::ExportToExcel()
{
    if (m_classes->empty()) return;
    wxBusyCursor wait;
    std::filesystem::path path;
    // Gives an open descriptor and fills in the path. The descriptor is closed again before
    // writing, because the workbook takes the path and not the descriptor.
    const int fd = CreateReportFile(".xlsx", path);
    if (fd < 0) {
        OutputDebugStringA(("manual count export: no report file, errno " + std::to_string(errno)).c_str());
        return;
    }
    ::close(fd);
    std::string error;
    if (!WriteWorkbook(path, error)) {
        OutputDebugStringA(("manual count export: " + error).c_str());
        return;
    }
    if (!TheDocumentLauncher->Launch(path.string(), false))
        OutputDebugStringA(("manual count export: nothing opened " + path.string()).c_str());
}

void CCountManualDlg::ExportToClipboard()
{
    if (m_classes->empty()) return;
    CopyTextToClipboard(ClipboardText(), this);
}

// The view pointer is null once the dialog is closing, and then there is nothing to redraw.
void CCountManualDlg::Repaint()
{
    if (m_view) m_view->Refresh(false);
}

// Points are left out: they belong to one picture, while the names and colours serve as the start
// for the next view without classes.
void CCountManualDlg::Remember()
{
    auto& remembered = RememberedManualClasses();
    remembered.clear();
    for (const ManualCountClass& c : *m_classes) remembered.push_back({c.name, c.color, {}});
}

void CCountManualDlg::CloseSelf()
{
    // An edit still open is stored first, so that Remember sees the new name.
    m_list->CloseNameEditor(true);
    Remember();
    if (CScopeView* view = m_view) {
        m_view = nullptr;
        // The handle is a member of this dialog and dies with it, so the view has to drop its
        // pointer before the dialog goes.
        view->Counting().ForgetCountDialog(&m_tool);
        view->Refresh(false);
    }
    // Destroying a top-level window is put off until later, and the list may still paint until
    // then. Its reads now go to the dialog's own vector and no longer depend on the view's.
    m_classes = &m_ownClasses;
    wxDialog::Destroy();
}

// The way out when the tool handle is told to destroy the dialog; unlike CloseSelf it makes no
// call back to the view. Remember has to run before the switch to the own vector, while the class
// pointer still leads to the counted classes, so that vector must still exist at the call.
void CCountManualDlg::CloseForView()
{
    Remember();
    m_view = nullptr;
    m_classes = &m_ownClasses;
    wxDialog::Destroy();
}

// ---------------------------------------------------------------------------------------
// Add and management dialogs

CCountManualAddDlg::CCountManualAddDlg(wxWindow* parent, COLORREF defaultColour)
    : wxDialog(parent, wxID_ANY, "Add"), colour(defaultColour)
{
    auto* body = new wxFlexGridSizer(2, 4, 6);
    body->Add(new wxStaticText(this, wxID_ANY, "Type:"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(new wxTextCtrl(this, Name, "", wxDefaultPosition, wxSize(FromDIP(180), -1)), 1, wxEXPAND);
    // Fills the label cell of the second row, so the colour button lands below the name field.
    body->AddSpacer(1);
    m_colour = new CColorButton(this, Colour, CountColour(defaultColour), 5);
    m_colour->SetColor(CountColour(defaultColour));
    m_colour->SelectAutomatic();
    body->Add(m_colour);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND | wxALL, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COUNT_MANUAL_ADD");
    CentreOnParent();
    // The name starts empty, and the text handler below runs on changes only, so the first state
    // is set here.
    EnableDlgItem(this, IDOK, FALSE);
    Bind(
        wxEVT_TEXT,
        [this](wxCommandEvent&) {
            wxString t = GetDlgItemText(this, Name);
            EnableDlgItem(this, IDOK, !t.Trim(true).Trim(false).empty());
        },
        Name);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// Writes the two result fields only when the trimmed name is not empty; the caller reads them
// after wxID_OK.
bool CCountManualAddDlg::Accept()
{
    wxString t = GetDlgItemText(this, Name);
    t.Trim(true).Trim(false);
    if (t.empty()) return false;
    name = t.ToStdWstring();
    colour = CountColorref(m_colour->GetColor());
    return true;
}

CCountManualManagementDlg::CCountManualManagementDlg(wxWindow* parent, std::vector<ManualCountPreset> given)
    : wxDialog(parent, wxID_ANY, "Management", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      presets(std::move(given))
{
    auto* list = new wxListView(this, List, wxDefaultPosition, wxSize(FromDIP(300), FromDIP(200)),
                                wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(list, 1, wxEXPAND | wxRIGHT, 6);
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(new wxButton(this, Rename, "Rename..."), 0, wxBOTTOM, 4);
    side->Add(new wxButton(this, Remove, "Remove"), 0);
    row->Add(side, 0);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 1, wxEXPAND | wxALL, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COUNT_MANUAL_MAN");
    CentreOnParent();
    const int first = FromDIP(50);
    list->AppendColumn(wxString(lingrel_string("ids_index")), wxLIST_FORMAT_LEFT, first);
    list->AppendColumn(wxString(lingrel_string("ids_name")), wxLIST_FORMAT_LEFT,
                       std::max(FromDIP(60), list->GetClientSize().x - first -
                                                 wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) - 8));
    FillList();
    Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
    Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == Rename)
            RenameSelected();
        else if (e.GetId() == Remove)
            RemoveSelected();
        else if (e.GetId() == wxID_OK) {
            // If saving the presets fails, the dialog stays open with the edits still in it.
            if (Accept()) EndModal(wxID_OK);
        } else
            e.Skip();
    });
}

// Rows are inserted in vector order, so a row's index is also its preset index; renaming and
// removing depend on this. The number shown starts at 1.
void CCountManualManagementDlg::FillList()
{
    auto* list = static_cast<wxListView*>(GetDlgItem(this, List));
    list->DeleteAllItems();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const long item = list->InsertItem(static_cast<long>(i), wxString::Format("%u", static_cast<unsigned>(i + 1)));
        list->SetItem(item, 1, wxString(presets[i].name));
    }
    UpdateButtons();
}

void CCountManualManagementDlg::UpdateButtons()
{
    auto* list = static_cast<wxListView*>(GetDlgItem(this, List));
    const bool one = list->GetSelectedItemCount() == 1;
    EnableDlgItem(this, Rename, one);
    EnableDlgItem(this, Remove, one);
}

// The position does not change, so updating the one cell is enough and the selection stays.
void CCountManualManagementDlg::RenameSelected()
{
    auto* list = static_cast<wxListView*>(GetDlgItem(this, List));
    const long item = list->GetFirstSelected();
    if (item < 0 || item >= static_cast<long>(presets.size())) return;
    wxString name(presets[static_cast<std::size_t>(item)].name);
    if (!RunNameDialog(this, name, 64)) return;
    presets[static_cast<std::size_t>(item)].name = name.ToStdWstring();
    list->SetItem(item, 1, name);
}

void CCountManualManagementDlg::RemoveSelected()
{
    auto* list = static_cast<wxListView*>(GetDlgItem(this, List));
    const long item = list->GetFirstSelected();
    if (item < 0 || item >= static_cast<long>(presets.size())) return;
    presets.erase(presets.begin() + item);
    // Refills the list because the numbers after the removed preset shift down by one; the
    // selection goes with the old rows, which disables both buttons.
    FillList();
}

// The edits reach the store here and nowhere else in the dialog, so Cancel drops them.
bool CCountManualManagementDlg::Accept() { return SaveManualCountPresets(presets); }
